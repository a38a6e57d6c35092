/*
 * The crypto adapter: completed operations of crypto queue pairs come back
 * as events on one event device.
 *
 *   ovx_event_crypto_adapter_create(id, evdev, &port_conf);
 *   ovx_event_crypto_adapter_queue_pair_add(id, cdev, -1, &qp_conf);
 *   ovx_event_crypto_adapter_start(id);
 *   ...
 *   ovx_event_crypto_adapter_stop(id);
 *   ovx_event_crypto_adapter_queue_pair_del(id, cdev, -1);
 *   ovx_event_crypto_adapter_free(id);
 *
 * Only event devices that bind crypto queue pairs themselves
 * (OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND from
 * ovx_event_crypto_adapter_caps_get) take queue pairs: the adapter hands
 * them to the event driver and moves no operation itself, so it has no
 * service.
 *
 * Every call answers 0 or a negative errno value; -EINVAL for an adapter
 * id of OVX_EVENT_CRYPTO_ADAPTER_MAX_INSTANCE or more (logged) or an
 * adapter that does not exist.
 */
#ifndef OVX_EVENT_CRYPTO_ADAPTER_H
#define OVX_EVENT_CRYPTO_ADAPTER_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_eventdev.h"

OVX_EXTERN_C_BEGIN

#define OVX_EVENT_CRYPTO_ADAPTER_MAX_INSTANCE 32
/* Capability: the event device binds crypto queue pairs to event queues. */
#define OVX_EVENT_CRYPTO_ADAPTER_CAP_QP_BIND 0x8

/* A queue pair's configuration: the event template's queue id, schedule
 * type and priority go to the event driver; flags and weight are kept for
 * the form's sake. */
typedef struct ovx_event_eth_rx_adapter_queue_conf ovx_event_crypto_adapter_queue_conf;

/* What a configuration callback gives the adapter. */
struct ovx_event_crypto_adapter_conf {
	uint8_t event_port_id;
	uint32_t max_nb; /* operations per service call */
};

/* Operations counted on their way from events to the crypto device and back. */
struct ovx_event_crypto_adapter_stats {
	uint64_t event_poll_count;  /* event dequeue calls */
	uint64_t event_deq_count;   /* events dequeued */
	uint64_t crypto_enq_count;  /* operations enqueued to crypto devices */
	uint64_t crypto_enq_fail;   /* operations the crypto devices refused */
	uint64_t crypto_deq_count;  /* operations completed */
	uint64_t event_enq_count;   /* completions enqueued as events */
};

typedef int (*ovx_event_crypto_adapter_conf_cb)(uint8_t id, uint8_t dev_id,
						struct ovx_event_crypto_adapter_conf *conf, void *arg);

/* -EINVAL bad id, invalid event device or null callback; -EEXIST; -ENOMEM;
 * the negated error of the adapter table's reservation. */
int ovx_event_crypto_adapter_create_ext(uint8_t id, uint8_t dev_id, ovx_event_crypto_adapter_conf_cb conf_cb,
					void *conf_arg);
/* -EINVAL null configuration; otherwise as the extended form, with a
 * callback that adds an event port of this configuration to the device. */
int ovx_event_crypto_adapter_create(uint8_t id, uint8_t dev_id, const struct ovx_event_port_conf *port_conf);
/* -EBUSY while queue pairs remain. */
int ovx_event_crypto_adapter_free(uint8_t id);
/* queue_pair_id -1: every queue pair of the device. -EINVAL invalid crypto
 * device, queue pair or null configuration; -ENOTSUP the event device
 * cannot bind queue pairs; -ENOMEM; the capability query's or the event
 * driver's error. */
int ovx_event_crypto_adapter_queue_pair_add(uint8_t id, uint8_t cdev_id, int32_t queue_pair_id,
					    const ovx_event_crypto_adapter_queue_conf *conf);
/* As add; a queue pair that is not in the adapter is left alone. */
int ovx_event_crypto_adapter_queue_pair_del(uint8_t id, uint8_t cdev_id, int32_t queue_pair_id);
/* The event driver's error for a device it bound, else 0. */
int ovx_event_crypto_adapter_start(uint8_t id);
int ovx_event_crypto_adapter_stop(uint8_t id);
/* -EINVAL null record. */
int ovx_event_crypto_adapter_stats_get(uint8_t id, struct ovx_event_crypto_adapter_stats *stats);
int ovx_event_crypto_adapter_stats_reset(uint8_t id);
/* -EINVAL null out; -ESRCH while the adapter has no service. */
int ovx_event_crypto_adapter_service_id_get(uint8_t id, uint32_t *service_id);

OVX_EXTERN_C_END

#endif /* OVX_EVENT_CRYPTO_ADAPTER_H */
