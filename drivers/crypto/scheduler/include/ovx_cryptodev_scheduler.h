/*
 * The crypto scheduler ("crypto_scheduler"): a crypto device that spreads
 * the operations enqueued on it over up to eight other crypto devices, its
 * slaves, in one of four modes. Everything here is a control call, made
 * while the scheduler is stopped; each takes the scheduler's device id and
 * answers -ENOTSUP for a device of another driver and -EBUSY for a started
 * scheduler where it would change it.
 *
 *     --vdev=crypto_scheduler0,slave=crypto_null0,slave=crypto_null1,mode=round-robin
 *
 * or at run time:
 *
 *     ovx_cryptodev_scheduler_slave_attach(sched, slave);
 *     ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_ROUNDROBIN);
 */
#ifndef OVX_CRYPTODEV_SCHEDULER_H
#define OVX_CRYPTODEV_SCHEDULER_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_cryptodev;

#define OVX_CRYPTODEV_SCHEDULER_MAX_NB_SLAVES 8
#define OVX_CRYPTODEV_SCHEDULER_MAX_NB_WORKER_CORES 16
#define OVX_CRYPTODEV_SCHEDULER_NAME_MAX_LEN 64
#define OVX_CRYPTODEV_SCHEDULER_DESC_MAX_LEN 256

/* Mode numbers. */
#define CDEV_SCHED_MODE_NOT_SET 0
#define CDEV_SCHED_MODE_USERDEFINED 1
#define CDEV_SCHED_MODE_ROUNDROBIN 2
#define CDEV_SCHED_MODE_PKT_SIZE_DISTR 3
#define CDEV_SCHED_MODE_FAILOVER 4
#define CDEV_SCHED_MODE_MULTICORE 5

/* Option types; the threshold option points at a uint32_t. */
#define CDEV_SCHED_OPTION_NOT_SET 0
#define CDEV_SCHED_OPTION_THRESHOLD 1

/* The packet-size mode's default threshold (a power of two). */
#define CDEV_SCHED_PS_DEFAULT_THRESHOLD 128

typedef int (*ovx_cryptodev_scheduler_slave_attach_t)(struct ovx_cryptodev *dev, uint8_t slave_id);
typedef int (*ovx_cryptodev_scheduler_slave_detach_t)(struct ovx_cryptodev *dev, uint8_t slave_id);
typedef int (*ovx_cryptodev_scheduler_start_t)(struct ovx_cryptodev *dev);
typedef int (*ovx_cryptodev_scheduler_stop_t)(struct ovx_cryptodev *dev);
typedef int (*ovx_cryptodev_scheduler_config_queue_pair)(struct ovx_cryptodev *dev, uint16_t qp_id);
typedef int (*ovx_cryptodev_scheduler_create_private_ctx)(struct ovx_cryptodev *dev);
typedef int (*ovx_cryptodev_scheduler_config_option_set)(struct ovx_cryptodev *dev, uint32_t option_type,
							 void *option);
typedef int (*ovx_cryptodev_scheduler_config_option_get)(struct ovx_cryptodev *dev, uint32_t option_type,
							 void *option);

/* A mode's hooks, any of them empty; a negative result is a failure. */
struct ovx_cryptodev_scheduler_mode_ops {
	ovx_cryptodev_scheduler_slave_attach_t slave_attach;
	ovx_cryptodev_scheduler_slave_detach_t slave_detach;
	ovx_cryptodev_scheduler_start_t scheduler_start;
	ovx_cryptodev_scheduler_stop_t scheduler_stop;
	ovx_cryptodev_scheduler_config_queue_pair config_qp;
	ovx_cryptodev_scheduler_create_private_ctx create_private_ctx;
	ovx_cryptodev_scheduler_config_option_set option_set;
	ovx_cryptodev_scheduler_config_option_get option_get;
};

/* A mode descriptor. */
struct ovx_cryptodev_scheduler_mode_desc {
	const char *name;
	const char *description;
	uint32_t mode;
	struct ovx_cryptodev_scheduler_mode_ops *ops;
};

/* The built-in modes. */
extern struct ovx_cryptodev_scheduler_mode_desc *roundrobin_scheduler;
extern struct ovx_cryptodev_scheduler_mode_desc *pkt_size_based_distr_scheduler;
extern struct ovx_cryptodev_scheduler_mode_desc *failover_scheduler;
extern struct ovx_cryptodev_scheduler_mode_desc *multicore_scheduler;

/* 0; -ENOMEM with eight slaves; -ENOTSUP a slave already there or whose
 * capabilities leave nothing in common; -EINVAL an id that is no crypto
 * device (or the scheduler itself). */
int ovx_cryptodev_scheduler_slave_attach(uint8_t scheduler_id, uint8_t slave_id);
/* 0; -ENOTSUP not a slave, or the mode refused. */
int ovx_cryptodev_scheduler_slave_detach(uint8_t scheduler_id, uint8_t slave_id);
/* 0; -ENOTSUP for a number other than 2 to 5; -1 the mode cannot load. */
int ovx_cryptodev_scheduler_mode_set(uint8_t scheduler_id, uint32_t mode);
int ovx_cryptodev_scheduler_mode_get(uint8_t scheduler_id);
/* The low 8 bits are the flag; it takes effect at the next start. */
int ovx_cryptodev_scheduler_ordering_set(uint8_t scheduler_id, uint32_t enable_reorder);
int ovx_cryptodev_scheduler_ordering_get(uint8_t scheduler_id);
/* 0; -EINVAL a name of 64 characters or more, or a description of 256. */
int ovx_cryptodev_scheduler_load_user_scheduler(uint8_t scheduler_id, struct ovx_cryptodev_scheduler_mode_desc *scheduler);
/* The slave count; the slaves' ids into `slaves` (8 entries) when given. */
int ovx_cryptodev_scheduler_slaves_get(uint8_t scheduler_id, uint8_t *slaves);
/* -EINVAL a type other than the threshold or a null option; else the mode's result. */
int ovx_cryptodev_scheduler_option_set(uint8_t scheduler_id, uint32_t option_type, void *option);
int ovx_cryptodev_scheduler_option_get(uint8_t scheduler_id, uint32_t option_type, void *option);

OVX_EXTERN_C_END

#endif /* OVX_CRYPTODEV_SCHEDULER_H */
