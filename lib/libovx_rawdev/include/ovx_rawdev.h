/*
 * The raw device class: devices that fit no other class. Every object the
 * calls carry (configuration, queue configuration, buffers, firmware
 * images, the driver-private part of ovx_rawdev_info) is defined by the
 * driver and passed through untouched.
 *
 * A device id is valid when it is below 64 and its record is attached;
 * otherwise a call logs "Invalid dev_id" and answers -EINVAL (or as said).
 * An empty driver slot answers -ENOTSUP. Raw devices have no shared data
 * block: they are not visible to secondary processes.
 */
#ifndef OVX_RAWDEV_H
#define OVX_RAWDEV_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_device;

#define OVX_RAWDEV_MAX_DEVS 64
#define OVX_RAWDEV_NAME_MAX_LEN 64

typedef void *ovx_rawdev_obj_t;

/* Read with ovx_rawdev_info_get(), given to ovx_rawdev_configure(). */
struct ovx_rawdev_info {
	const char *driver_name;
	struct ovx_device *device;
	int socket_id;                 /* not filled by the class */
	ovx_rawdev_obj_t dev_private;  /* the driver's object */
};

/* One buffer of an enqueue or dequeue. */
struct ovx_rawdev_buf {
	void *buf_addr;
};

#define OVX_RAW_DEV_XSTATS_NAME_SIZE 64
struct ovx_rawdev_xstats_name {
	char name[OVX_RAW_DEV_XSTATS_NAME_SIZE];
};

uint16_t ovx_rawdev_count(void);
/* The id; as a 16-bit value -EINVAL for a null name, -ENODEV when no attached device has it. */
uint16_t ovx_rawdev_get_dev_id(const char *name);
/* The device's socket, or -EINVAL. */
int ovx_rawdev_socket_id(uint16_t dev_id);
int ovx_rawdev_info_get(uint16_t dev_id, struct ovx_rawdev_info *dev_info);
/* -EBUSY for a started device. */
int ovx_rawdev_configure(uint16_t dev_id, struct ovx_rawdev_info *dev_conf);

int ovx_rawdev_queue_conf_get(uint16_t dev_id, uint16_t queue_id, ovx_rawdev_obj_t queue_conf);
int ovx_rawdev_queue_setup(uint16_t dev_id, uint16_t queue_id, ovx_rawdev_obj_t queue_conf);
int ovx_rawdev_queue_release(uint16_t dev_id, uint16_t queue_id);

/* 0 also for a started device; or the driver's result. */
int ovx_rawdev_start(uint16_t dev_id);
void ovx_rawdev_stop(uint16_t dev_id);
/* -EBUSY for a started device. */
int ovx_rawdev_close(uint16_t dev_id);
int ovx_rawdev_reset(uint16_t dev_id);

int ovx_rawdev_get_attr(uint16_t dev_id, const char *attr_name, uint64_t *attr_value);
int ovx_rawdev_set_attr(uint16_t dev_id, const char *attr_name, const uint64_t attr_value);

/* The number of buffers taken or given, or a negative errno value. */
int ovx_rawdev_enqueue_buffers(uint16_t dev_id, struct ovx_rawdev_buf **buffers, unsigned int count,
			       ovx_rawdev_obj_t context);
int ovx_rawdev_dequeue_buffers(uint16_t dev_id, struct ovx_rawdev_buf **buffers, unsigned int count,
			       ovx_rawdev_obj_t context);

int ovx_rawdev_dump(uint16_t dev_id, FILE *f);

/* -ENODEV for an invalid device. */
int ovx_rawdev_xstats_names_get(uint16_t dev_id, struct ovx_rawdev_xstats_name *xstats_names, unsigned int size);
int ovx_rawdev_xstats_get(uint16_t dev_id, const unsigned int ids[], uint64_t values[], unsigned int n);
/* The value; 0 for an invalid device. *id is -1 unless the driver finds it. */
uint64_t ovx_rawdev_xstats_by_name_get(uint16_t dev_id, const char *name, unsigned int *id);
int ovx_rawdev_xstats_reset(uint16_t dev_id, const uint32_t ids[], uint32_t nb_ids);

int ovx_rawdev_firmware_status_get(uint16_t dev_id, ovx_rawdev_obj_t status_info);
int ovx_rawdev_firmware_version_get(uint16_t dev_id, ovx_rawdev_obj_t version_info);
/* -EINVAL for a null image. */
int ovx_rawdev_firmware_load(uint16_t dev_id, ovx_rawdev_obj_t firmware_image);
int ovx_rawdev_firmware_unload(uint16_t dev_id);

/* Runs the driver's self-test: 0 when it passed. */
int ovx_rawdev_selftest(uint16_t dev_id);

OVX_EXTERN_C_END

#endif /* OVX_RAWDEV_H */
