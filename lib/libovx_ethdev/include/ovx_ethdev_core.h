/*
 * The fast path of the Ethernet class: the two port records, the callback
 * entries the burst calls run, the inline burst calls and the transmit
 * buffer. A forwarding loop needs nothing else of the class.
 *
 * Every port has two records:
 *
 *   ovx_eth_devices[port]  (per process)        "ovx_eth_dev_data" zone (shared)
 *   +------------------------+                 +-----------------------------+
 *   | rx_burst / tx_burst    |  data --------> | name, queues, conf, link,   |
 *   | tx_prepare             |                 | MAC table, mode bits, ...   |
 *   | dev_ops, device, intr  |                 +-----------------------------+
 *   | callback lists, state  |                   32 records, indexed by port
 *   +------------------------+
 *
 * The device record holds function and heap pointers that only mean something
 * in the process that filled them; the data record is written by the primary
 * (the class and the driver) and read by every process of the group.
 */
#ifndef OVX_ETHDEV_CORE_H
#define OVX_ETHDEV_CORE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "ovx_common.h"
#include "ovx_ether.h"
#include "ovx_ethdev_conf.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_device;
struct ovx_intr_handle;
struct ovx_security_ctx;
struct eth_dev_ops;

/* ---- events and callbacks -------------------------------------------- */

enum ovx_eth_event_type {
	OVX_ETH_EVENT_UNKNOWN = 0,
	OVX_ETH_EVENT_INTR_LSC = 1,
	OVX_ETH_EVENT_QUEUE_STATE = 2,
	OVX_ETH_EVENT_INTR_RESET = 3,
	OVX_ETH_EVENT_VF_MBOX = 4,
	OVX_ETH_EVENT_MACSEC = 5,
	OVX_ETH_EVENT_INTR_RMV = 6,
	OVX_ETH_EVENT_MAX,
};

typedef int (*ovx_eth_dev_cb_fn)(uint16_t port_id, enum ovx_eth_event_type event, void *cb_arg,
				 void *ret_param);

/* An event callback entry; the argument all ones matches any on unregister. */
#define OVX_ETH_CB_ARG_ANY ((void *)-1)

struct ovx_eth_dev_callback {
	TAILQ_ENTRY(ovx_eth_dev_callback) next;
	ovx_eth_dev_cb_fn cb_fn;
	void *cb_arg;
	void *ret_param;
	enum ovx_eth_event_type event;
	uint32_t active; /* 1 while the callback runs */
};
TAILQ_HEAD(ovx_eth_dev_cb_list, ovx_eth_dev_callback);

typedef uint16_t (*ovx_rx_callback_fn)(uint16_t port_id, uint16_t queue, struct ovx_mbuf *pkts[],
				       uint16_t nb_pkts, uint16_t max_pkts, void *user_param);
typedef uint16_t (*ovx_tx_callback_fn)(uint16_t port_id, uint16_t queue, struct ovx_mbuf *pkts[],
				       uint16_t nb_pkts, void *user_param);

/*
 * One entry of a post-receive or pre-transmit list. Lists are read by the
 * data path without a lock: `next` is published with release order and read
 * with acquire order, and a removed entry keeps its `next`.
 */
struct ovx_eth_rxtx_callback {
	struct ovx_eth_rxtx_callback *next;
	union {
		ovx_rx_callback_fn rx;
		ovx_tx_callback_fn tx;
	} fn;
	void *param;
};

/* ---- the two port records -------------------------------------------- */

typedef uint16_t (*eth_rx_burst_t)(void *rxq, struct ovx_mbuf **rx_pkts, uint16_t nb_pkts);
typedef uint16_t (*eth_tx_burst_t)(void *txq, struct ovx_mbuf **tx_pkts, uint16_t nb_pkts);
typedef uint16_t (*eth_tx_prep_t)(void *txq, struct ovx_mbuf **tx_pkts, uint16_t nb_pkts);

enum ovx_eth_dev_state {
	OVX_ETH_DEV_UNUSED = 0,
	OVX_ETH_DEV_ATTACHED = 1,
	OVX_ETH_DEV_DEFERRED = 2,
};
OVX_STATIC_ASSERT(sizeof(enum ovx_eth_dev_state) == 4, "port state is 32-bit");

/* dev_flags */
#define OVX_ETH_DEV_INTR_LSC 0x0002
#define OVX_ETH_DEV_BONDED_SLAVE 0x0004
#define OVX_ETH_DEV_INTR_RMV 0x0008

/* rx_queue_state / tx_queue_state */
#define OVX_ETH_QUEUE_STATE_STOPPED 0
#define OVX_ETH_QUEUE_STATE_STARTED 1

struct ovx_eth_dev_sriov {
	uint8_t active;          /* pools in use, 0 when off */
	uint8_t queues_per_pool;
	uint16_t default_vmdq_index;
	uint16_t default_pool_queue_base;
};

/*
 * The shared part of a port: 32 records back to back in the zone
 * "ovx_eth_dev_data", indexed by port id. An empty name marks a free record.
 *
 *   field                      written by                    read by
 *   name, port_id, mtu         class (allocate, set_mtu)     everyone
 *   rx/tx_queues, nb_*_queues  class (arrays), driver (objs) burst calls, driver
 *   conf                       class (configure, VLAN calls) driver, class
 *   link                       driver (64-bit CAS)           any thread, atomically
 *   mac_addrs, mac_pool_sel    driver allocates, class fills control thread
 *   mode bits                  class; scattered_rx/lro driver control thread
 *   dev_started                class (start/stop/close,      any thread: acquire
 *                              release stores)               load (own byte)
 *   rx/tx_queue_state          driver                        class
 *   rx_mbuf_alloc_failed       driver's receive path         statistics
 *   dev_flags, kdrv, numa_node driver at probe               class
 *
 * Only the primary writes it (secondaries bind to it by name); every
 * pointer in it leads to hugepage memory.
 */
struct __ovx_cache_aligned ovx_eth_dev_data {
	char name[OVX_ETH_NAME_MAX_LEN];
	void **rx_queues;               /* class: array; driver: its queue objects */
	void **tx_queues;
	uint16_t nb_rx_queues;
	uint16_t nb_tx_queues;
	struct ovx_eth_dev_sriov sriov;
	void *dev_private;              /* driver */
	struct ovx_eth_link link;       /* driver's link_update; atomic 64-bit */
	struct ovx_eth_conf conf;       /* class: last configure */
	uint16_t mtu;
	uint32_t min_rx_buf_size;
	uint64_t rx_mbuf_alloc_failed;  /* driver's receive path */
	struct ovx_ether_addr *mac_addrs; /* driver allocates max_mac_addrs entries */
	uint64_t mac_pool_sel[OVX_ETH_MAC_POOL_SEL_WORDS];
	struct ovx_ether_addr *hash_mac_addrs;
	uint16_t port_id;
	uint8_t promiscuous : 1,
		scattered_rx : 1,
		all_multicast : 1,
		lro : 1;
	uint8_t dev_started;            /* 0 or 1; a byte of its own, atomic */
	uint8_t rx_queue_state[OVX_MAX_QUEUES_PER_PORT];
	uint8_t tx_queue_state[OVX_MAX_QUEUES_PER_PORT];
	uint32_t dev_flags;
	uint32_t kdrv;                  /* enum ovx_kernel_driver (ovx_dev.h) */
	int numa_node;
	uint64_t vlan_filter_ids[64];
};
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev_data, name) == 0, "port name first");
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev_data, rx_queues) == 64, "queue arrays after the name");
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev_data, link) % 8 == 0, "the link word is aligned");

/*
 * The per-process part of a port. The burst functions come first so that
 * the data path touches one cache line before the queue's callback head.
 * rx_burst/tx_burst are set by the driver at probe; a driver that replaces
 * them while lcores burst stores them atomically, and the bursts load them
 * atomically (relaxed).
 */
struct __ovx_cache_aligned ovx_eth_dev {
	eth_rx_burst_t rx_burst;
	eth_tx_burst_t tx_burst;
	eth_tx_prep_t tx_prepare;
	struct ovx_eth_dev_data *data;
	const struct eth_dev_ops *dev_ops;
	struct ovx_device *device;
	struct ovx_intr_handle *intr_handle;
	struct ovx_eth_dev_cb_list event_callbacks;
	struct ovx_eth_rxtx_callback *rx_callbacks[OVX_MAX_QUEUES_PER_PORT];
	struct ovx_eth_rxtx_callback *tx_callbacks[OVX_MAX_QUEUES_PER_PORT];
	enum ovx_eth_dev_state state;
	struct ovx_security_ctx *security_ctx;
};
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev, rx_burst) == 0, "burst functions first");
OVX_STATIC_ASSERT(offsetof(struct ovx_eth_dev, data) == 24, "data after the burst functions");

extern struct ovx_eth_dev ovx_eth_devices[OVX_MAX_ETHPORTS];

/* ---- burst calls ----------------------------------------------------- */

/*
 * Receives up to nb_pkts packets from a queue and runs the queue's
 * post-receive callbacks over them. No checks: port and queue must be valid
 * and set up.
 */
static inline uint16_t ovx_eth_rx_burst(uint16_t port_id, uint16_t queue_id, struct ovx_mbuf **rx_pkts,
					const uint16_t nb_pkts)
{
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	/* A driver may swap its burst functions while lcores call them (one
	 * variant for another, both valid for the same queues): a relaxed
	 * load, a plain load on every target, reads one or the other whole. */
	eth_rx_burst_t rx = __atomic_load_n(&dev->rx_burst, __ATOMIC_RELAXED);
	uint16_t nb_rx = (*rx)(dev->data->rx_queues[queue_id], rx_pkts, nb_pkts);
	struct ovx_eth_rxtx_callback *cb = __atomic_load_n(&dev->rx_callbacks[queue_id], __ATOMIC_ACQUIRE);

	if (__builtin_expect(cb != NULL, 0)) {
		do {
			nb_rx = cb->fn.rx(port_id, queue_id, rx_pkts, nb_rx, nb_pkts, cb->param);
			cb = __atomic_load_n(&cb->next, __ATOMIC_ACQUIRE);
		} while (cb != NULL);
	}
	return nb_rx;
}

/*
 * Runs the queue's pre-transmit callbacks and hands the packets to the
 * driver; returns how many it accepted (the rest stay the caller's).
 */
static inline uint16_t ovx_eth_tx_burst(uint16_t port_id, uint16_t queue_id, struct ovx_mbuf **tx_pkts,
					uint16_t nb_pkts)
{
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	struct ovx_eth_rxtx_callback *cb = __atomic_load_n(&dev->tx_callbacks[queue_id], __ATOMIC_ACQUIRE);

	if (__builtin_expect(cb != NULL, 0)) {
		do {
			nb_pkts = cb->fn.tx(port_id, queue_id, tx_pkts, nb_pkts, cb->param);
			cb = __atomic_load_n(&cb->next, __ATOMIC_ACQUIRE);
		} while (cb != NULL);
	}
	eth_tx_burst_t tx = __atomic_load_n(&dev->tx_burst, __ATOMIC_RELAXED); /* as in ovx_eth_rx_burst */
	return (*tx)(dev->data->tx_queues[queue_id], tx_pkts, nb_pkts);
}

/* ---- transmit buffer ------------------------------------------------- */

typedef void (*buffer_tx_error_fn)(struct ovx_mbuf **unsent, uint16_t count, void *userdata);

struct ovx_eth_dev_tx_buffer {
	buffer_tx_error_fn error_callback;
	void *error_userdata;
	uint16_t size;   /* capacity */
	uint16_t length; /* packets held */
	struct ovx_mbuf *pkts[];
};

#define OVX_ETH_TX_BUFFER_SIZE(sz) (sizeof(struct ovx_eth_dev_tx_buffer) + (sz) * sizeof(struct ovx_mbuf *))

int ovx_eth_tx_buffer_init(struct ovx_eth_dev_tx_buffer *buffer, uint16_t size);
int ovx_eth_tx_buffer_set_err_callback(struct ovx_eth_dev_tx_buffer *buffer, buffer_tx_error_fn callback,
				       void *userdata);
void ovx_eth_tx_buffer_drop_callback(struct ovx_mbuf **pkts, uint16_t unsent, void *userdata);
void ovx_eth_tx_buffer_count_callback(struct ovx_mbuf **pkts, uint16_t unsent, void *userdata);

/* Sends what the buffer holds; packets the driver refuses go to the error
 * callback. Returns the number sent. */
static inline uint16_t ovx_eth_tx_buffer_flush(uint16_t port_id, uint16_t queue_id,
					       struct ovx_eth_dev_tx_buffer *buffer)
{
	uint16_t to_send = buffer->length;

	if (to_send == 0)
		return 0;
	uint16_t sent = ovx_eth_tx_burst(port_id, queue_id, buffer->pkts, to_send);
	buffer->length = 0;
	if (__builtin_expect(sent != to_send, 0))
		buffer->error_callback(&buffer->pkts[sent], (uint16_t)(to_send - sent), buffer->error_userdata);
	return sent;
}

/* Adds one packet; flushes when the buffer is full. Returns the number sent. */
static inline uint16_t ovx_eth_tx_buffer(uint16_t port_id, uint16_t queue_id,
					 struct ovx_eth_dev_tx_buffer *buffer, struct ovx_mbuf *tx_pkt)
{
	buffer->pkts[buffer->length++] = tx_pkt;
	if (buffer->length < buffer->size)
		return 0;
	return ovx_eth_tx_buffer_flush(port_id, queue_id, buffer);
}

OVX_EXTERN_C_END

#endif /* OVX_ETHDEV_CORE_H */
