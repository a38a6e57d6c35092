/*
 * The driver side of the raw device class: the device record, the
 * operation table (23 slots, any may be empty) and allocation.
 *
 *     struct ovx_rawdev *dev = ovx_rawdev_pmd_allocate(name, sizeof(priv), socket);
 *     dev->dev_ops = &my_ops;
 *     dev->device = &vdev->device;
 *     dev->driver_name = vdev->device.driver->name;
 *
 * Records are process-local; the private data comes from the heap of the
 * given socket.
 */
#ifndef OVX_RAWDEV_PMD_H
#define OVX_RAWDEV_PMD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_common.h"
#include "ovx_rawdev.h"

OVX_EXTERN_C_BEGIN

struct ovx_rawdev;

typedef void (*rawdev_info_get_t)(struct ovx_rawdev *dev, ovx_rawdev_obj_t dev_info);
typedef int (*rawdev_configure_t)(const struct ovx_rawdev *dev, ovx_rawdev_obj_t config);
typedef int (*rawdev_start_t)(struct ovx_rawdev *dev);
typedef void (*rawdev_stop_t)(struct ovx_rawdev *dev);
typedef int (*rawdev_close_t)(struct ovx_rawdev *dev);
typedef int (*rawdev_reset_t)(struct ovx_rawdev *dev);
typedef void (*rawdev_queue_conf_get_t)(struct ovx_rawdev *dev, uint16_t queue_id, ovx_rawdev_obj_t queue_conf);
typedef int (*rawdev_queue_setup_t)(struct ovx_rawdev *dev, uint16_t queue_id, ovx_rawdev_obj_t queue_conf);
typedef int (*rawdev_queue_release_t)(struct ovx_rawdev *dev, uint16_t queue_id);
typedef int (*rawdev_enqueue_bufs_t)(struct ovx_rawdev *dev, struct ovx_rawdev_buf **buffers, unsigned int count,
				     ovx_rawdev_obj_t context);
typedef int (*rawdev_dequeue_bufs_t)(struct ovx_rawdev *dev, struct ovx_rawdev_buf **buffers, unsigned int count,
				     ovx_rawdev_obj_t context);
typedef int (*rawdev_dump_t)(struct ovx_rawdev *dev, FILE *f);
typedef int (*rawdev_get_attr_t)(struct ovx_rawdev *dev, const char *attr_name, uint64_t *attr_value);
typedef int (*rawdev_set_attr_t)(struct ovx_rawdev *dev, const char *attr_name, const uint64_t attr_value);
typedef int (*rawdev_xstats_get_t)(const struct ovx_rawdev *dev, const unsigned int ids[], uint64_t values[],
				   unsigned int n);
typedef int (*rawdev_xstats_get_names_t)(const struct ovx_rawdev *dev, struct ovx_rawdev_xstats_name *xstats_names,
					 unsigned int size);
typedef uint64_t (*rawdev_xstats_get_by_name_t)(const struct ovx_rawdev *dev, const char *name, unsigned int *id);
typedef int (*rawdev_xstats_reset_t)(struct ovx_rawdev *dev, const uint32_t ids[], uint32_t nb_ids);
typedef int (*rawdev_firmware_status_get_t)(struct ovx_rawdev *dev, ovx_rawdev_obj_t status_info);
typedef int (*rawdev_firmware_version_get_t)(struct ovx_rawdev *dev, ovx_rawdev_obj_t version_info);
typedef int (*rawdev_firmware_load_t)(struct ovx_rawdev *dev, ovx_rawdev_obj_t firmware_image);
typedef int (*rawdev_firmware_unload_t)(struct ovx_rawdev *dev);
typedef int (*rawdev_selftest_t)(void);

struct ovx_rawdev_ops {
	rawdev_info_get_t dev_info_get;
	rawdev_configure_t dev_configure;
	rawdev_start_t dev_start;
	rawdev_stop_t dev_stop;
	rawdev_close_t dev_close;
	rawdev_reset_t dev_reset;
	rawdev_queue_conf_get_t queue_def_conf;
	rawdev_queue_setup_t queue_setup;
	rawdev_queue_release_t queue_release;
	rawdev_enqueue_bufs_t enqueue_bufs;
	rawdev_dequeue_bufs_t dequeue_bufs;
	rawdev_dump_t dump;
	rawdev_get_attr_t get_attr;
	rawdev_set_attr_t set_attr;
	rawdev_xstats_get_t xstats_get;
	rawdev_xstats_get_names_t xstats_get_names;
	rawdev_xstats_get_by_name_t xstats_get_by_name;
	rawdev_xstats_reset_t xstats_reset;
	rawdev_firmware_status_get_t firmware_status_get;
	rawdev_firmware_version_get_t firmware_version_get;
	rawdev_firmware_load_t firmware_load;
	rawdev_firmware_unload_t firmware_unload;
	rawdev_selftest_t dev_selftest;
};
OVX_STATIC_ASSERT(sizeof(struct ovx_rawdev_ops) == 23 * sizeof(void *), "23 operation slots");
OVX_STATIC_ASSERT(offsetof(struct ovx_rawdev_ops, enqueue_bufs) == 9 * sizeof(void *), "slot 9");
OVX_STATIC_ASSERT(offsetof(struct ovx_rawdev_ops, xstats_get) == 14 * sizeof(void *), "slot 14");
OVX_STATIC_ASSERT(offsetof(struct ovx_rawdev_ops, dev_selftest) == 22 * sizeof(void *), "slot 22");

/* The per-process device record. */
struct __ovx_cache_aligned ovx_rawdev {
	int socket_id;
	uint16_t dev_id;
	const struct ovx_rawdev_ops *dev_ops;
	struct ovx_device *device;  /* set by the driver */
	const char *driver_name;    /* set by the driver */
	uint8_t attached : 1;
	uint8_t started : 1;
	ovx_rawdev_obj_t dev_private;
	char name[OVX_RAWDEV_NAME_MAX_LEN];
};

/* The table of 64 records and the attached count. */
extern struct ovx_rawdev ovx_rawdevices[OVX_RAWDEV_MAX_DEVS];
extern struct ovx_rawdev *ovx_rawdevs;
struct ovx_rawdev_global {
	uint16_t nb_devs;
};
extern struct ovx_rawdev_global *ovx_rawdev_globals;

/* 1 when the id names an attached device. */
int ovx_rawdev_pmd_is_valid_dev(uint16_t dev_id);

/* The lowest free record with zeroed private data on `socket_id`; null
 * for a name in use, a full table or no memory. */
struct ovx_rawdev *ovx_rawdev_pmd_allocate(const char *name, size_t dev_private_size, int socket_id);
/* Closes the device (its refusal is returned and the record stays), then
 * detaches the record and frees its private data. 0 or negative. */
int ovx_rawdev_pmd_release(struct ovx_rawdev *rawdev);

OVX_EXTERN_C_END

#endif /* OVX_RAWDEV_PMD_H */
