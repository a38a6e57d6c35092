/*
 * The driver side of the event device class: the operation table a driver
 * fills (33 slots, any of them may be empty) and the allocation helpers.
 *
 * A virtual event driver's probe:
 *
 *     struct ovx_eventdev *dev = ovx_event_pmd_vdev_init(name, sizeof(priv), socket);
 *     dev->dev_ops = &my_ops;
 *     dev->enqueue = ...; dev->dequeue_burst = ...;   all six functions
 *
 * and its remove: ovx_event_pmd_vdev_uninit(name).
 */
#ifndef OVX_EVENTDEV_PMD_H
#define OVX_EVENTDEV_PMD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_common.h"
#include "ovx_eventdev.h"

OVX_EXTERN_C_BEGIN

struct ovx_eth_dev;
struct ovx_cryptodev;
struct ovx_event_eth_rx_adapter_queue_conf;
struct ovx_event_eth_rx_adapter_stats;
struct ovx_event_crypto_adapter_stats;

typedef void (*eventdev_info_get_t)(struct ovx_eventdev *dev, struct ovx_event_dev_info *dev_info);
typedef int (*eventdev_configure_t)(const struct ovx_eventdev *dev);
typedef int (*eventdev_start_t)(struct ovx_eventdev *dev);
typedef void (*eventdev_stop_t)(struct ovx_eventdev *dev);
typedef int (*eventdev_close_t)(struct ovx_eventdev *dev);
typedef void (*eventdev_queue_default_conf_get_t)(struct ovx_eventdev *dev, uint8_t queue_id,
						  struct ovx_event_queue_conf *queue_conf);
typedef int (*eventdev_queue_setup_t)(struct ovx_eventdev *dev, uint8_t queue_id,
				      const struct ovx_event_queue_conf *queue_conf);
typedef void (*eventdev_queue_release_t)(struct ovx_eventdev *dev, uint8_t queue_id);
typedef void (*eventdev_port_default_conf_get_t)(struct ovx_eventdev *dev, uint8_t port_id,
						 struct ovx_event_port_conf *port_conf);
typedef int (*eventdev_port_setup_t)(struct ovx_eventdev *dev, uint8_t port_id,
				     const struct ovx_event_port_conf *port_conf);
typedef void (*eventdev_port_release_t)(void *port);
typedef int (*eventdev_port_link_t)(struct ovx_eventdev *dev, void *port, const uint8_t queues[],
				    const uint8_t priorities[], uint16_t nb_links);
typedef int (*eventdev_port_unlink_t)(struct ovx_eventdev *dev, void *port, uint8_t queues[],
				      uint16_t nb_unlinks);
typedef int (*eventdev_dequeue_timeout_ticks_t)(struct ovx_eventdev *dev, uint64_t ns, uint64_t *timeout_ticks);
typedef void (*eventdev_dump_t)(struct ovx_eventdev *dev, FILE *f);
typedef int (*eventdev_xstats_get_t)(const struct ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode,
				     uint8_t queue_port_id, const unsigned int ids[], uint64_t values[],
				     unsigned int n);
typedef int (*eventdev_xstats_get_names_t)(const struct ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode,
					   uint8_t queue_port_id, struct ovx_event_dev_xstats_name *xstats_names,
					   unsigned int *ids, unsigned int size);
typedef uint64_t (*eventdev_xstats_get_by_name_t)(const struct ovx_eventdev *dev, const char *name,
						  unsigned int *id);
typedef int (*eventdev_xstats_reset_t)(struct ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode,
				       int16_t queue_port_id, const uint32_t ids[], uint32_t nb_ids);
typedef int (*eventdev_eth_rx_adapter_caps_get_t)(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev,
						  uint32_t *caps);
typedef int (*eventdev_eth_rx_adapter_queue_add_t)(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev,
						   int32_t rx_queue_id,
						   const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf);
typedef int (*eventdev_eth_rx_adapter_queue_del_t)(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev,
						   int32_t rx_queue_id);
typedef int (*eventdev_eth_rx_adapter_start_t)(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev);
typedef int (*eventdev_eth_rx_adapter_stop_t)(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev);
typedef int (*eventdev_eth_rx_adapter_stats_get_t)(const struct ovx_eventdev *dev, const struct ovx_eth_dev *eth_dev,
						   struct ovx_event_eth_rx_adapter_stats *stats);
typedef int (*eventdev_eth_rx_adapter_stats_reset_t)(const struct ovx_eventdev *dev,
						     const struct ovx_eth_dev *eth_dev);
typedef int (*eventdev_crypto_adapter_caps_get_t)(const struct ovx_eventdev *dev,
						  const struct ovx_cryptodev *cdev, uint32_t *caps);
/* The queue-pair configuration has the form of the receive adapter's queue configuration. */
typedef int (*eventdev_crypto_adapter_queue_pair_add_t)(const struct ovx_eventdev *dev,
							const struct ovx_cryptodev *cdev, int32_t queue_pair_id,
							const struct ovx_event_eth_rx_adapter_queue_conf *conf);
typedef int (*eventdev_crypto_adapter_queue_pair_del_t)(const struct ovx_eventdev *dev,
							const struct ovx_cryptodev *cdev, int32_t queue_pair_id);
typedef int (*eventdev_crypto_adapter_start_t)(const struct ovx_eventdev *dev, const struct ovx_cryptodev *cdev);
typedef int (*eventdev_crypto_adapter_stop_t)(const struct ovx_eventdev *dev, const struct ovx_cryptodev *cdev);
typedef int (*eventdev_crypto_adapter_stats_get_t)(const struct ovx_eventdev *dev, const struct ovx_cryptodev *cdev,
						   struct ovx_event_crypto_adapter_stats *stats);
typedef int (*eventdev_crypto_adapter_stats_reset_t)(const struct ovx_eventdev *dev,
						     const struct ovx_cryptodev *cdev);

/* The driver's constant table; the class answers -ENOTSUP for an empty slot
 * (or does nothing, for the operations without a result). */
struct ovx_eventdev_ops {
	eventdev_info_get_t dev_info_get;
	eventdev_configure_t dev_configure;
	eventdev_start_t dev_start;
	eventdev_stop_t dev_stop;
	eventdev_close_t dev_close;
	eventdev_queue_default_conf_get_t queue_def_conf;
	eventdev_queue_setup_t queue_setup;
	eventdev_queue_release_t queue_release;
	eventdev_port_default_conf_get_t port_def_conf;
	eventdev_port_setup_t port_setup;
	eventdev_port_release_t port_release;
	eventdev_port_link_t port_link;
	eventdev_port_unlink_t port_unlink;
	eventdev_dequeue_timeout_ticks_t timeout_ticks;
	eventdev_dump_t dump;
	eventdev_xstats_get_t xstats_get;
	eventdev_xstats_get_names_t xstats_get_names;
	eventdev_xstats_get_by_name_t xstats_get_by_name;
	eventdev_xstats_reset_t xstats_reset;
	eventdev_eth_rx_adapter_caps_get_t eth_rx_adapter_caps_get;
	eventdev_eth_rx_adapter_queue_add_t eth_rx_adapter_queue_add;
	eventdev_eth_rx_adapter_queue_del_t eth_rx_adapter_queue_del;
	eventdev_eth_rx_adapter_start_t eth_rx_adapter_start;
	eventdev_eth_rx_adapter_stop_t eth_rx_adapter_stop;
	eventdev_eth_rx_adapter_stats_get_t eth_rx_adapter_stats_get;
	eventdev_eth_rx_adapter_stats_reset_t eth_rx_adapter_stats_reset;
	eventdev_crypto_adapter_caps_get_t crypto_adapter_caps_get;
	eventdev_crypto_adapter_queue_pair_add_t crypto_adapter_queue_pair_add;
	eventdev_crypto_adapter_queue_pair_del_t crypto_adapter_queue_pair_del;
	eventdev_crypto_adapter_start_t crypto_adapter_start;
	eventdev_crypto_adapter_stop_t crypto_adapter_stop;
	eventdev_crypto_adapter_stats_get_t crypto_adapter_stats_get;
	eventdev_crypto_adapter_stats_reset_t crypto_adapter_stats_reset;
};
OVX_STATIC_ASSERT(sizeof(struct ovx_eventdev_ops) == 33 * sizeof(void *), "33 operation slots");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_ops, port_setup) == 9 * sizeof(void *), "slot 9");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_ops, dump) == 14 * sizeof(void *), "slot 14");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_ops, eth_rx_adapter_caps_get) == 19 * sizeof(void *), "slot 19");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_ops, crypto_adapter_caps_get) == 26 * sizeof(void *), "slot 26");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev_ops, crypto_adapter_stats_reset) == 32 * sizeof(void *), "slot 32");

/* The table of 16 records (cache aligned) and the attached count. */
extern struct ovx_eventdev ovx_event_devices[OVX_EVENT_MAX_DEVS];
struct ovx_eventdev_global {
	uint8_t nb_devs;
};
extern struct ovx_eventdev_global *ovx_eventdev_globals;

/* The attached device whose data name is `name`, or null. */
struct ovx_eventdev *ovx_event_pmd_get_named_dev(const char *name);
/* 1 when the id names an attached device. */
int ovx_event_pmd_is_valid_dev(uint8_t dev_id);

/*
 * Takes the lowest free record and binds it to its data block (primary:
 * the zone is reserved, or reused when a released device left it, and
 * zeroed; secondary: the primary's zone). Null for a name in use, a full
 * table or no zone (ovx_errno ENOMEM in a primary, ENODEV in a secondary).
 */
struct ovx_eventdev *ovx_event_pmd_allocate(const char *name, int socket_id);
/* Detaches the record; the primary also frees the private data, the
 * arrays and the zone. 0; -EINVAL null; -ENOMEM zone not found. */
int ovx_event_pmd_release(struct ovx_eventdev *eventdev);

/* A virtual device with zeroed private data (primary); null on failure,
 * with ovx_errno ENOMEM when its data or private data found no memory
 * (logged). */
struct ovx_eventdev *ovx_event_pmd_vdev_init(const char *name, size_t dev_private_size, int socket_id);
/* Closes and releases the named device: 0, -EINVAL, -ENODEV or the close result. */
int ovx_event_pmd_vdev_uninit(const char *name);

OVX_EXTERN_C_END

#endif /* OVX_EVENTDEV_PMD_H */
