/*
 * The event device class: the 16-byte event, the configuration and
 * information records, the control calls and the inline enqueue and
 * dequeue calls.
 *
 * An application configures a device, sets up each of its event queues and
 * ports, links queues to ports, starts the device and then moves events
 * with the burst calls below, one port per lcore:
 *
 *     ovx_event_dev_configure(dev, &conf);
 *     ovx_event_queue_setup(dev, q, NULL);        for every queue
 *     ovx_event_port_setup(dev, p, NULL);         for every port
 *     ovx_event_port_link(dev, p, NULL, NULL, 0); every queue, priority 128
 *     ovx_event_dev_start(dev);
 *
 * Control calls return 0 or a negative errno value; link and unlink return
 * the number of links made or removed and report a refusal by returning 0
 * with ovx_errno set to the negative errno value (-EINVAL, -ENOTSUP).
 */
#ifndef OVX_EVENTDEV_H
#define OVX_EVENTDEV_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_device;

#define OVX_EVENT_MAX_DEVS 16
#define OVX_EVENT_MAX_QUEUES_PER_DEV 64
#define OVX_EVENTDEV_NAME_MAX_LEN 64

/* Operations. */
#define OVX_EVENT_OP_NEW 0
#define OVX_EVENT_OP_FORWARD 1
#define OVX_EVENT_OP_RELEASE 2

/* Schedule types. */
#define OVX_SCHED_TYPE_ORDERED 0
#define OVX_SCHED_TYPE_ATOMIC 1
#define OVX_SCHED_TYPE_PARALLEL 2

/* Event types. */
#define OVX_EVENT_TYPE_ETHDEV 0x0
#define OVX_EVENT_TYPE_CRYPTODEV 0x1
#define OVX_EVENT_TYPE_ETH_RX_ADAPTER 0x4

#define OVX_EVENT_DEV_PRIORITY_NORMAL 128

/*
 * The event. Word 1 (`event`) packs, from the least significant bit: flow
 * id (20), sub event type (8), event type (4), operation (2), 4 reserved
 * bits, schedule type (2), queue id (8), priority (8) and a byte private to
 * the driver. Word 2 is the payload.
 */
struct ovx_event {
	union {
		uint64_t event;
		struct {
			uint32_t flow_id : 20;
			uint32_t sub_event_type : 8;
			uint32_t event_type : 4;
			uint8_t op : 2;
			uint8_t rsvd : 4;
			uint8_t sched_type : 2;
			uint8_t queue_id;
			uint8_t priority;
			uint8_t impl_opaque;
		};
	};
	union {
		uint64_t u64;
		void *event_ptr;
		struct ovx_mbuf *mbuf;
	};
};
OVX_STATIC_ASSERT(sizeof(struct ovx_event) == 16, "an event is 16 bytes");
OVX_STATIC_ASSERT(offsetof(struct ovx_event, u64) == 8, "payload in word 2");

/* Capability flags of ovx_event_dev_info. */
#define OVX_EVENT_DEV_CAP_QUEUE_QOS 0x1
#define OVX_EVENT_DEV_CAP_EVENT_QOS 0x2
#define OVX_EVENT_DEV_CAP_BURST_MODE 0x10

struct ovx_event_dev_info {
	const char *driver_name;
	struct ovx_device *dev;
	uint32_t min_dequeue_timeout_ns;
	uint32_t max_dequeue_timeout_ns;
	uint32_t dequeue_timeout_ns; /* the class puts the configured one here */
	uint8_t max_event_queues;
	uint32_t max_event_queue_flows;
	uint8_t max_event_queue_priority_levels;
	uint8_t max_event_priority_levels;
	uint8_t max_event_ports;
	uint8_t max_event_port_dequeue_depth;
	uint32_t max_event_port_enqueue_depth;
	int32_t max_num_events;
	uint32_t event_dev_cap;
};

/* Each dequeue call brings its own timeout. */
#define OVX_EVENT_DEV_CFG_PER_DEQUEUE_TIMEOUT 0x1

struct ovx_event_dev_config {
	uint32_t dequeue_timeout_ns; /* 0: the driver's default */
	int32_t nb_events_limit;
	uint8_t nb_event_queues;     /* at most OVX_EVENT_MAX_QUEUES_PER_DEV */
	uint8_t nb_event_ports;
	uint32_t nb_event_queue_flows;
	uint32_t nb_event_port_dequeue_depth;
	uint32_t nb_event_port_enqueue_depth;
	uint32_t event_dev_cfg;
};

/* Queue flags. */
#define OVX_EVENT_QUEUE_CFG_ALL_TYPES 0x1
#define OVX_EVENT_QUEUE_CFG_SINGLE_LINK 0x2

struct ovx_event_queue_conf {
	uint32_t nb_atomic_flows;
	uint32_t nb_atomic_order_sequences;
	uint32_t event_queue_cfg;
	uint8_t schedule_type;
	uint8_t priority;
};

struct ovx_event_port_conf {
	int32_t new_event_threshold;
	uint16_t dequeue_depth;
	uint16_t enqueue_depth;
};

/* Attributes. */
#define OVX_EVENT_DEV_ATTR_PORT_COUNT 0
#define OVX_EVENT_DEV_ATTR_QUEUE_COUNT 1
#define OVX_EVENT_DEV_ATTR_STARTED 2
#define OVX_EVENT_PORT_ATTR_ENQ_DEPTH 0
#define OVX_EVENT_PORT_ATTR_DEQ_DEPTH 1
#define OVX_EVENT_PORT_ATTR_NEW_EVENT_THRESHOLD 2
#define OVX_EVENT_QUEUE_ATTR_PRIORITY 0
#define OVX_EVENT_QUEUE_ATTR_NB_ATOMIC_FLOWS 1
#define OVX_EVENT_QUEUE_ATTR_NB_ATOMIC_ORDER_SEQUENCES 2
#define OVX_EVENT_QUEUE_ATTR_EVENT_QUEUE_CFG 3
#define OVX_EVENT_QUEUE_ATTR_SCHEDULE_TYPE 4

/* Receive adapter capabilities. */
#define OVX_EVENT_ETH_RX_ADAPTER_CAP_INTERNAL_PORT 0x1
#define OVX_EVENT_ETH_RX_ADAPTER_CAP_MULTI_EVENTQ 0x2
#define OVX_EVENT_ETH_RX_ADAPTER_CAP_OVERRIDE_FLOW_ID 0x4

/* Extended-statistics modes; names are 64-byte entries. */
enum ovx_event_dev_xstats_mode {
	OVX_EVENT_DEV_XSTATS_DEVICE = 0,
	OVX_EVENT_DEV_XSTATS_PORT = 1,
	OVX_EVENT_DEV_XSTATS_QUEUE = 2,
};
#define OVX_EVENT_DEV_XSTATS_NAME_SIZE 64
struct ovx_event_dev_xstats_name {
	char name[OVX_EVENT_DEV_XSTATS_NAME_SIZE];
};

/* ---- queries ---------------------------------------------------------- */

uint8_t ovx_event_dev_count(void);
/* The id of the attached device of that name; -EINVAL null name, -ENODEV none. */
int ovx_event_dev_get_dev_id(const char *name);
/* The device's socket; -EINVAL invalid device. */
int ovx_event_dev_socket_id(uint8_t dev_id);
/* 0; -EINVAL invalid device or null record; -ENOTSUP without the driver's info. */
int ovx_event_dev_info_get(uint8_t dev_id, struct ovx_event_dev_info *dev_info);
/* Flags 0 when the driver has no receive adapter support; -EINVAL invalid device, port or out. */
int ovx_event_eth_rx_adapter_caps_get(uint8_t dev_id, uint8_t eth_port_id, uint32_t *caps);
/* -EINVAL invalid event or crypto device, or null out. */
int ovx_event_crypto_adapter_caps_get(uint8_t dev_id, uint8_t cdev_id, uint32_t *caps);
/* 0; -EINVAL invalid device, id or attribute, or null out. */
int ovx_event_dev_attr_get(uint8_t dev_id, uint32_t attr_id, uint32_t *attr_value);
int ovx_event_port_attr_get(uint8_t dev_id, uint8_t port_id, uint32_t attr_id, uint32_t *attr_value);
/* As above; -EOVERFLOW for the schedule type of a queue that takes all types. */
int ovx_event_queue_attr_get(uint8_t dev_id, uint8_t queue_id, uint32_t attr_id, uint32_t *attr_value);
/* The port's links in queue order (arrays of OVX_EVENT_MAX_QUEUES_PER_DEV
 * entries); the count, or -EINVAL. */
int ovx_event_port_links_get(uint8_t dev_id, uint8_t port_id, uint8_t queues[], uint8_t priorities[]);
/* -EINVAL invalid device or null out; -ENOTSUP without the driver's conversion. */
int ovx_event_dequeue_timeout_ticks(uint8_t dev_id, uint64_t ns, uint64_t *timeout_ticks);
/* 0; -EINVAL invalid device or null out; -ESRCH no scheduler service. */
int ovx_event_dev_service_id_get(uint8_t dev_id, uint32_t *service_id);
/* 0; -EINVAL invalid device; -ENOTSUP without the driver's dump. */
int ovx_event_dev_dump(uint8_t dev_id, FILE *f);

/* Extended statistics: -ENODEV invalid device, -ENOTSUP without the driver's support. */
int ovx_event_dev_xstats_names_get(uint8_t dev_id, enum ovx_event_dev_xstats_mode mode,
				   uint8_t queue_port_id, struct ovx_event_dev_xstats_name *xstats_names,
				   unsigned int *ids, unsigned int size);
int ovx_event_dev_xstats_get(uint8_t dev_id, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
			     const unsigned int ids[], uint64_t values[], unsigned int n);
/* The value; 0 for an invalid device, -ENOTSUP without support. *id is -1 unless found. */
uint64_t ovx_event_dev_xstats_by_name_get(uint8_t dev_id, const char *name, unsigned int *id);
/* queue_port_id -1: all. */
int ovx_event_dev_xstats_reset(uint8_t dev_id, enum ovx_event_dev_xstats_mode mode, int16_t queue_port_id,
			       const uint32_t ids[], uint32_t nb_ids);

/* ---- configuration and life cycle --------------------------------------- */

/* 0; -EINVAL invalid device or configuration; -EBUSY started; -ENOTSUP; -ENOMEM. */
int ovx_event_dev_configure(uint8_t dev_id, const struct ovx_event_dev_config *dev_conf);
int ovx_event_queue_default_conf_get(uint8_t dev_id, uint8_t queue_id, struct ovx_event_queue_conf *queue_conf);
/* A null configuration takes the driver's default. */
int ovx_event_queue_setup(uint8_t dev_id, uint8_t queue_id, const struct ovx_event_queue_conf *queue_conf);
int ovx_event_port_default_conf_get(uint8_t dev_id, uint8_t port_id, struct ovx_event_port_conf *port_conf);
/* A null configuration takes the driver's default; the port is left linked to no queue. */
int ovx_event_port_setup(uint8_t dev_id, uint8_t port_id, const struct ovx_event_port_conf *port_conf);
/* Null queues: every configured queue; null priorities: 128 each. */
int ovx_event_port_link(uint8_t dev_id, uint8_t port_id, const uint8_t queues[], const uint8_t priorities[],
			uint16_t nb_links);
int ovx_event_port_unlink(uint8_t dev_id, uint8_t port_id, uint8_t queues[], uint16_t nb_unlinks);
/* 0 also for a started device; -EINVAL; -ENOTSUP; or the driver's result. */
int ovx_event_dev_start(uint8_t dev_id);
void ovx_event_dev_stop(uint8_t dev_id);
/* -EBUSY for a started device. */
int ovx_event_dev_close(uint8_t dev_id);

/* ---- fast path ---------------------------------------------------------- */

typedef uint16_t (*event_enqueue_t)(void *port, const struct ovx_event *ev);
typedef uint16_t (*event_enqueue_burst_t)(void *port, const struct ovx_event ev[], uint16_t nb_events);
typedef uint16_t (*event_dequeue_t)(void *port, struct ovx_event *ev, uint64_t timeout_ticks);
typedef uint16_t (*event_dequeue_burst_t)(void *port, struct ovx_event ev[], uint16_t nb_events,
					  uint64_t timeout_ticks);

struct ovx_eventdev_data;
struct ovx_eventdev_ops;

/*
 * The per-process device record: the driver's fast-path functions first,
 * then the shared data block ("ovx_eventdev_data_%u"), the driver's
 * operations and the bus device. Function and heap pointers here mean
 * something only in the process that filled them.
 */
struct __ovx_cache_aligned ovx_eventdev {
	event_enqueue_t enqueue;
	event_enqueue_burst_t enqueue_burst;
	event_enqueue_burst_t enqueue_new_burst;
	event_enqueue_burst_t enqueue_forward_burst;
	event_dequeue_t dequeue;
	event_dequeue_burst_t dequeue_burst;
	struct ovx_eventdev_data *data;
	const struct ovx_eventdev_ops *dev_ops;
	struct ovx_device *dev;
	uint8_t attached : 1;
};
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev, enqueue) == 0, "fast path first");
OVX_STATIC_ASSERT(offsetof(struct ovx_eventdev, data) == 48, "data after the fast path");

extern struct ovx_eventdev *ovx_eventdevs;

OVX_EXTERN_C_END

/* The inline calls read the ports array of the shared data block. */
#include "ovx_eventdev_data.h"

OVX_EXTERN_C_BEGIN

/* A single event goes to the driver's single-event function, more to `burst`. */
static inline uint16_t ovx_event_enqueue_with_(uint8_t dev_id, uint8_t port_id, const struct ovx_event ev[],
					       uint16_t nb_events, event_enqueue_burst_t burst)
{
	const struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	void *port = dev->data->ports[port_id];

	if (nb_events == 1)
		return dev->enqueue(port, ev);
	return burst(port, ev, nb_events);
}

/* No checks: the device must be started and the port set up. */
static inline uint16_t ovx_event_enqueue_burst(uint8_t dev_id, uint8_t port_id, const struct ovx_event ev[],
					       uint16_t nb_events)
{
	return ovx_event_enqueue_with_(dev_id, port_id, ev, nb_events, ovx_eventdevs[dev_id].enqueue_burst);
}

/* Every event's operation is new. */
static inline uint16_t ovx_event_enqueue_new_burst(uint8_t dev_id, uint8_t port_id, const struct ovx_event ev[],
						   uint16_t nb_events)
{
	return ovx_event_enqueue_with_(dev_id, port_id, ev, nb_events, ovx_eventdevs[dev_id].enqueue_new_burst);
}

/* Every event's operation is forward. */
static inline uint16_t ovx_event_enqueue_forward_burst(uint8_t dev_id, uint8_t port_id,
						       const struct ovx_event ev[], uint16_t nb_events)
{
	return ovx_event_enqueue_with_(dev_id, port_id, ev, nb_events, ovx_eventdevs[dev_id].enqueue_forward_burst);
}

/* The timeout is in device ticks (ovx_event_dequeue_timeout_ticks()). */
static inline uint16_t ovx_event_dequeue_burst(uint8_t dev_id, uint8_t port_id, struct ovx_event ev[],
					       uint16_t nb_events, uint64_t timeout_ticks)
{
	const struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	void *port = dev->data->ports[port_id];

	if (nb_events == 1)
		return dev->dequeue(port, ev, timeout_ticks);
	return dev->dequeue_burst(port, ev, nb_events, timeout_ticks);
}

OVX_EXTERN_C_END

#endif /* OVX_EVENTDEV_H */
