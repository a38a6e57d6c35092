/*
 * The null port: receive hands out freshly allocated packets of a fixed
 * size, transmit frees what it is given (optionally touching the bytes
 * first, to measure that cost). The RSS controls are emulated and change
 * nothing on the data path.
 *
 * The port keeps its data record in a private heap copy, so secondaries
 * cannot find it; releasing the port clears the shared record of its id as
 * well (the class does that), so ids are reused.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ethdev_private_copy.h"
#include "ovx_bus_vdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_kvargs.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"
#include "ovx_spinlock.h"

namespace {

// Builds and drives a virtual Ethernet port with no hardware behind it. Probe parses the device
// arguments, then the create step allocates the port's records, fills them and picks one of two
// burst pairs. Queue set-up later ties a slot of the private record to the port's queue array; a
// receive queue needs this before its first burst, since its pool arrives there. The bursts are
// given the slot alone and reach the packet size and port id through its back pointer. Counters
// are shared through relaxed atomics, while the RSS key and table are shared under a spinlock.
// Remove frees the queue buffers before giving up the port.
constexpr const char ETH_NULL_PACKET_SIZE_ARG[] = "size";
constexpr const char ETH_NULL_PACKET_COPY_ARG[] = "copy";
constexpr unsigned DEFAULT_PACKET_SIZE = 64;
constexpr unsigned DEFAULT_PACKET_COPY = 0;
constexpr uint16_t NULL_MAX_QUEUES = OVX_MAX_QUEUES_PER_PORT;
constexpr uint64_t NULL_RSS_OFFLOADS = 0x3FFFFC; /* every protocol hash type */
// Keep this a multiple of OVX_ETH_RETA_GROUP_SIZE: the table is both sized and walked in whole
// groups, so a remainder would get no storage and no visit.
constexpr uint16_t NULL_RETA_SIZE = OVX_ETH_RSS_RETA_SIZE_64 * 2;
constexpr uint8_t NULL_RSS_KEY_LEN = 40;

// The closing nullptr ends the list; the parser is given no length.
const char *const valid_arguments[] = {ETH_NULL_PACKET_SIZE_ARG, ETH_NULL_PACKET_COPY_ARG, nullptr};

/* The standard 40-byte default key of the Toeplitz RSS hash. */
constexpr uint8_t default_rss_key[NULL_RSS_KEY_LEN] = {
	0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
	0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
	0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

// Copied into the port's record at creation. Start and stop change the status alone, so the speed
// and duplex given here hold for the port's whole life.
const ovx_eth_link pmd_link = {
	.link_speed = OVX_ETH_SPEED_NUM_10G,
	.link_duplex = OVX_ETH_LINK_FULL_DUPLEX,
	.link_autoneg = OVX_ETH_LINK_FIXED,
	.link_status = OVX_ETH_LINK_DOWN,
};

// Declared ahead because the two types refer to each other: a queue points to its port, and the
// port holds its queues by value.
struct null_port_private;

/* Counters are written by the queue's lcore and read by any thread. */
struct null_port_queue {
	// Set for every slot at creation. The bursts follow it without a check.
	null_port_private *port_private;
	ovx_mempool *pool;     /* receive only */
	// Copying receive reads from this buffer and copying transmit writes into it, so each queue
	// has its own, and a transmit queue's does not stay zero.
	uint8_t *dummy_packet; /* packet_size zero bytes (at least one) */
	uint64_t rx_pkts;
	uint64_t tx_pkts;
	uint64_t err_pkts;     /* never incremented: the port drops nothing */
};

// The port's queue arrays and its MAC table pointer refer to places inside this block, so it must
// neither move nor be freed while the port is in use, and none of those parts may be freed
// separately.
struct null_port_private {
	uint32_t packet_size;
	uint32_t packet_copy;
	uint16_t port_id;
	null_port_queue rx_queues[NULL_MAX_QUEUES];
	null_port_queue tx_queues[NULL_MAX_QUEUES];
	uint64_t rss_offloads;
	ovx_spinlock_t rss_lock; /* guards reta_size, reta and rss_key */
	uint16_t reta_size;
	ovx_eth_rss_reta_entry64 reta[NULL_RETA_SIZE / OVX_ETH_RETA_GROUP_SIZE];
	uint8_t rss_key[NULL_RSS_KEY_LEN];
	ovx_ether_addr eth_addr; /* the port's one-entry MAC table (all zero) */
};

null_port_private *priv_of(const ovx_eth_dev *dev)
{
	return static_cast<null_port_private *>(dev->data->dev_private);
}

// Relaxed order is enough because no other data is published through a count. The addition must
// still be one atomic step: with a separate load and store, a reset landing between the two would
// be undone by the store.
void counter_add(uint64_t *c, uint64_t n)
{
	__atomic_fetch_add(c, n, __ATOMIC_RELAXED);
}

uint64_t counter_read(const uint64_t *c)
{
	return __atomic_load_n(c, __ATOMIC_RELAXED);
}

void counter_zero(uint64_t *c)
{
	__atomic_store_n(c, 0, __ATOMIC_RELAXED);
}

/* ---- bursts ---------------------------------------------------------- */

uint16_t eth_null_rx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *h = static_cast<null_port_queue *>(q);
	if (h == nullptr || bufs == nullptr)
		return 0;
	const uint32_t size = h->port_private->packet_size;
	uint16_t i;
	for (i = 0; i < nb_bufs; i++) {
		// An empty pool ends the burst early rather than failing it: if 32 packets are asked for
		// and the pool yields 5, the result is 5 and bufs[5] is left null.
		bufs[i] = ovx_pktmbuf_alloc(h->pool);
		if (bufs[i] == nullptr)
			break;
		// Only the lengths are set, so the payload is whatever the buffer held before. The
		// narrowing to 16 bits loses nothing, as queue set-up has already held the size to the
		// pool's 16-bit data room.
		bufs[i]->data_len = uint16_t(size);
		bufs[i]->pkt_len = size;
		bufs[i]->port = h->port_private->port_id;
	}
	counter_add(&h->rx_pkts, i);
	return i;
}

// Same contract as the plain receive, including the short count on an empty pool, but each
// packet's bytes are written from the queue's dummy packet.
uint16_t eth_null_copy_rx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *h = static_cast<null_port_queue *>(q);
	if (h == nullptr || bufs == nullptr)
		return 0;
	const uint32_t size = h->port_private->packet_size;
	uint16_t i;
	for (i = 0; i < nb_bufs; i++) {
		bufs[i] = ovx_pktmbuf_alloc(h->pool);
		if (bufs[i] == nullptr)
			break;
		/* The size fits the pool's room: queue set-up refuses anything larger. */
		memcpy(ovx_pktmbuf_mtod(bufs[i], void *), h->dummy_packet, size);
		bufs[i]->data_len = uint16_t(size);
		bufs[i]->pkt_len = size;
		bufs[i]->port = h->port_private->port_id;
	}
	counter_add(&h->rx_pkts, i);
	return i;
}

uint16_t eth_null_tx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *h = static_cast<null_port_queue *>(q);
	if (h == nullptr || bufs == nullptr)
		return 0;
	for (uint16_t i = 0; i < nb_bufs; i++)
		ovx_pktmbuf_free(bufs[i]);
	// The whole burst is always accepted, so the count returned equals the count given and the
	// caller has nothing left to free or retry.
	counter_add(&h->tx_pkts, nb_bufs);
	return nb_bufs;
}

uint16_t eth_null_copy_tx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *h = static_cast<null_port_queue *>(q);
	if (h == nullptr || bufs == nullptr)
		return 0;
	const uint32_t size = h->port_private->packet_size;
	for (uint16_t i = 0; i < nb_bufs; i++) {
		/* Never read past what the first segment holds. */
		uint32_t len = OVX_MIN(size, uint32_t(bufs[i]->data_len));
		// The other bound, the packet size, protects the destination, which is only that long.
		// With size 64, a 1500-byte segment copies 64 bytes and a 40-byte one copies 40. The copy
		// has to precede the free, after which the buffer is no longer ours.
		memcpy(h->dummy_packet, ovx_pktmbuf_mtod(bufs[i], void *), len);
		ovx_pktmbuf_free(bufs[i]);
	}
	counter_add(&h->tx_pkts, nb_bufs);
	return nb_bufs;
}

/* ---- operations ------------------------------------------------------ */

int eth_dev_configure(ovx_eth_dev *)
{
	return 0;
}

// Loads the whole link record, changes the status and stores it back, so speed, duplex and
// autonegotiation survive. The mask keeps the status to its lowest bit.
void set_link_status(ovx_eth_dev *dev, uint16_t status)
{
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	link.link_status = status & 1;
	ovx_eth_link_store(dev, &link);
}

// Starting touches nothing but the link status; the burst functions do not consult it.
int eth_dev_start(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return -22;
	set_link_status(dev, OVX_ETH_LINK_UP);
	return 0;
}

void eth_dev_stop(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return;
	set_link_status(dev, OVX_ETH_LINK_DOWN);
}

// Start and stop are what move the link, so there is nothing to poll, whether or not the caller is
// willing to wait.
int eth_link_update(ovx_eth_dev *, int)
{
	return 0;
}

void eth_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	if (dev == nullptr || info == nullptr)
		return;
	null_port_private *p = priv_of(dev);
	info->max_mac_addrs = 1;
	// The port itself sets no length limit. The working limit is the pool's data room, checked
	// against the packet size when a receive queue is set up.
	info->max_rx_pktlen = 0xFFFFFFFFU;
	info->max_rx_queues = NULL_MAX_QUEUES;
	info->max_tx_queues = NULL_MAX_QUEUES;
	info->min_rx_bufsize = 0;
	info->reta_size = p->reta_size;
	info->hash_key_size = NULL_RSS_KEY_LEN;
	info->flow_type_rss_offloads = p->rss_offloads;
}

/* The dummy packet of a queue, freshly zeroed; false without memory. */
bool alloc_dummy(null_port_queue *q, const ovx_eth_dev *dev)
{
	// Setting up the same queue again must not leak its earlier buffer. If the new allocation
	// fails, the pointer ends up null, which a later release accepts.
	ovx_free(q->dummy_packet);
	// A packet size of 0 still asks for one byte, because a zero-length allocation yields null and
	// would be taken for lack of memory.
	size_t len = OVX_MAX(q->port_private->packet_size, 1U);
	q->dummy_packet = static_cast<uint8_t *>(
		ovx_zmalloc_socket(dev->data->name, len, 0, dev->data->numa_node));
	return q->dummy_packet != nullptr;
}

int eth_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_rxconf *, ovx_mempool *mb_pool)
{
	if (dev == nullptr || mb_pool == nullptr)
		return -22;
	null_port_private *p = priv_of(dev);
	// The bound is the configured queue count, not the number of slots in the private record,
	// because the pointer array written below is sized by the configuration.
	if (rx_queue_id >= dev->data->nb_rx_queues)
		return -19;
	/* Every received packet is packet_size bytes long: it must fit behind
	 * the headroom of one buffer of this pool. */
	uint16_t room = ovx_pktmbuf_data_room_size(mb_pool);
	// Clamping the headroom keeps the subtraction from going below zero. With 128 bytes of
	// headroom, a room of 2176 leaves 2048, so size 2048 passes and 2049 is refused; a room of 100
	// leaves 0, and only size 0 passes.
	uint16_t headroom = OVX_MIN(uint16_t(OVX_PKTMBUF_HEADROOM), room);
	if (p->packet_size > uint32_t(room - headroom)) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
			"PMD: packet size %u does not fit the pool's data room of %u bytes\n",
			p->packet_size, unsigned(room - headroom));
		return -22;
	}
	// The slot is first touched here, after every check, so a refused set-up leaves the queue as
	// it was.
	null_port_queue *q = &p->rx_queues[rx_queue_id];
	q->pool = mb_pool;
	dev->data->rx_queues[rx_queue_id] = q;
	if (!alloc_dummy(q, dev))
		return -12;
	return 0;
}

// Transmit needs no pool and no size check: its buffer is scratch space of the port's own, and the
// copy into it is cut to fit.
int eth_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_txconf *)
{
	if (dev == nullptr)
		return -22;
	null_port_private *p = priv_of(dev);
	if (tx_queue_id >= dev->data->nb_tx_queues)
		return -19;
	null_port_queue *q = &p->tx_queues[tx_queue_id];
	dev->data->tx_queues[tx_queue_id] = q;
	if (!alloc_dummy(q, dev))
		return -12;
	return 0;
}

// Frees the buffer but not the queue, which is part of the private record. Clearing the pointer
// makes a second call harmless, which remove relies on when it sweeps every slot.
void eth_queue_release(void *q)
{
	auto *nq = static_cast<null_port_queue *>(q);
	if (nq == nullptr)
		return;
	ovx_free(nq->dummy_packet);
	nq->dummy_packet = nullptr;
}

int eth_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	if (dev == nullptr || stats == nullptr)
		return -22;
	null_port_private *p = priv_of(dev);
	unsigned n = OVX_MIN(unsigned(dev->data->nb_rx_queues), unsigned(OVX_ETHDEV_QUEUE_STAT_CNTRS));
	for (unsigned i = 0; i < n; i++) {
		stats->q_ipackets[i] = counter_read(&p->rx_queues[i].rx_pkts);
		// Per-queue values are assigned but the totals are added to, so the structure must arrive
		// zeroed. Two queues with 10 and 5 packets then give a total of 15.
		stats->ipackets += stats->q_ipackets[i];
	}
	n = OVX_MIN(unsigned(dev->data->nb_tx_queues), unsigned(OVX_ETHDEV_QUEUE_STAT_CNTRS));
	for (unsigned i = 0; i < n; i++) {
		stats->q_opackets[i] = counter_read(&p->tx_queues[i].tx_pkts);
		stats->q_errors[i] = counter_read(&p->tx_queues[i].err_pkts);
		stats->opackets += stats->q_opackets[i];
		stats->oerrors += stats->q_errors[i];
	}
	return 0;
}

void eth_stats_reset(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return;
	null_port_private *p = priv_of(dev);
	// Every slot is cleared, not just the configured ones, so old counts do not reappear if more
	// queues are configured later.
	for (unsigned i = 0; i < NULL_MAX_QUEUES; i++) {
		counter_zero(&p->rx_queues[i].rx_pkts);
		counter_zero(&p->tx_queues[i].tx_pkts);
		counter_zero(&p->tx_queues[i].err_pkts);
	}
}

// Holds the RSS lock for a scope, so each return path releases it. Copying is deleted because a
// second guard on the same lock would unlock it twice.
struct rss_guard {
	explicit rss_guard(null_port_private *p) : lock(&p->rss_lock) { ovx_spinlock_lock(lock); }
	~rss_guard() { ovx_spinlock_unlock(lock); }
	rss_guard(const rss_guard &) = delete;
	rss_guard &operator=(const rss_guard &) = delete;
	ovx_spinlock_t *lock;
};

int eth_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (dev == nullptr || rss_conf == nullptr)
		return -22;
	/* The key is read in full: a caller's key of another length would be
	 * over-read or silently padded with what follows it. */
	if (rss_conf->rss_key != nullptr && rss_conf->rss_key_len != NULL_RSS_KEY_LEN)
		return -22;
	null_port_private *p = priv_of(dev);
	rss_guard g(p);
	// Unsupported hash types are dropped. If none of the requested ones is supported, or none is
	// requested, the current selection stays, and a key given in the same call is still taken.
	if ((rss_conf->rss_hf & p->rss_offloads) != 0)
		dev->data->conf.rx_adv_conf.rss_conf.rss_hf = rss_conf->rss_hf & p->rss_offloads;
	if (rss_conf->rss_key != nullptr)
		memcpy(p->rss_key, rss_conf->rss_key, NULL_RSS_KEY_LEN);
	return 0;
}

int eth_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *rss_conf)
{
	if (dev == nullptr || rss_conf == nullptr)
		return -22;
	null_port_private *p = priv_of(dev);
	rss_guard g(p);
	rss_conf->rss_hf = dev->data->conf.rx_adv_conf.rss_conf.rss_hf;
	// A null key pointer asks for the hash types alone. Otherwise the buffer must have room for
	// the full 40 bytes, since the length field is filled in here and not consulted.
	if (rss_conf->rss_key != nullptr) {
		memcpy(rss_conf->rss_key, p->rss_key, NULL_RSS_KEY_LEN);
		rss_conf->rss_key_len = NULL_RSS_KEY_LEN;
	}
	return 0;
}

int eth_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	if (dev == nullptr || reta_conf == nullptr)
		return -22;
	null_port_private *p = priv_of(dev);
	if (reta_size != p->reta_size)
		return -22;
	rss_guard g(p);
	for (unsigned i = 0; i < unsigned(reta_size) / OVX_ETH_RETA_GROUP_SIZE; i++) {
		p->reta[i].mask = reta_conf[i].mask;
		for (unsigned j = 0; j < OVX_ETH_RETA_GROUP_SIZE; j++) {
			// Bit j of a group's mask selects entry j: mask 0x5 changes entries 0 and 2 and leaves
			// the others as they were.
			if ((reta_conf[i].mask >> j) & 1U)
				p->reta[i].reta[j] = reta_conf[i].reta[j];
		}
	}
	return 0;
}

int eth_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	if (dev == nullptr || reta_conf == nullptr)
		return -22;
	null_port_private *p = priv_of(dev);
	if (reta_size != p->reta_size)
		return -22;
	rss_guard g(p);
	for (unsigned i = 0; i < unsigned(reta_size) / OVX_ETH_RETA_GROUP_SIZE; i++) {
		for (unsigned j = 0; j < OVX_ETH_RETA_GROUP_SIZE; j++) {
			// Selection follows the mask in the caller's request, not the one stored by the last
			// update. Unselected entries of the caller's array are not written.
			if ((reta_conf[i].mask >> j) & 1U)
				reta_conf[i].reta[j] = p->reta[i].reta[j];
		}
	}
	return 0;
}

const eth_dev_ops ops = [] {
	// Starts zeroed, so an operation not assigned below is a null pointer.
	eth_dev_ops o{};
	o.dev_configure = eth_dev_configure;
	o.dev_start = eth_dev_start;
	o.dev_stop = eth_dev_stop;
	o.link_update = eth_link_update;
	o.stats_get = eth_stats_get;
	o.stats_reset = eth_stats_reset;
	o.dev_info_get = eth_dev_info;
	o.rx_queue_setup = eth_rx_queue_setup;
	o.rx_queue_release = eth_queue_release;
	o.tx_queue_setup = eth_tx_queue_setup;
	o.tx_queue_release = eth_queue_release;
	o.rss_hash_update = eth_rss_hash_update;
	o.rss_hash_conf_get = eth_rss_hash_conf_get;
	o.rss_reta_update = eth_rss_reta_update;
	o.rss_reta_query = eth_rss_reta_query;
	return o;
}();

/* ---- probe and remove ------------------------------------------------ */

/*
 * One unsigned 32-bit value, any base prefix. A text that is not a whole
 * number, or that does not fit, is refused (so is all ones).
 */
int parse_u32_arg(const char *value, unsigned *out)
{
	// The minus sign is refused up front because strtoul accepts it and returns the negated value
	// as an unsigned number.
	if (value == nullptr || *value == '\0' || *value == '-')
		return -1;
	char *end = nullptr;
	// strtoul sets errno on overflow but never clears it, so a stale value would otherwise reject
	// a good number.
	errno = 0;
	unsigned long v = strtoul(value, &end, 0);
	// "0x40" gives 64 and "010" gives 8. "64k" is refused because parsing stops at the k, and the
	// largest value accepted is 4294967294.
	if (errno != 0 || end == value || *end != '\0' || v >= 0xFFFFFFFFUL)
		return -1;
	*out = unsigned(v);
	return 0;
}

int get_packet_size_arg(const char *, const char *value, void *extra_args)
{
	return parse_u32_arg(value, static_cast<unsigned *>(extra_args));
}

int get_packet_copy_arg(const char *, const char *value, void *extra_args)
{
	return parse_u32_arg(value, static_cast<unsigned *>(extra_args));
}

int eth_dev_null_create(ovx_vdev_device *dev, unsigned packet_size, unsigned packet_copy)
{
	int numa = dev->device.numa_node;
	if (numa == -1)
		numa = int(ovx_socket_id());
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Creating null ethdev on numa socket %u\n",
		unsigned(numa));

	const char *name = ovx_vdev_device_name(dev);
	// Allocated before the port is claimed, so a failure here has nothing to undo.
	auto *data = static_cast<ovx_eth_dev_data *>(
		ovx_zmalloc_socket(name, sizeof(ovx_eth_dev_data), 0, numa));
	if (data == nullptr)
		return -12;
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocate(name);
	if (eth_dev == nullptr) {
		ovx_free(data);
		return -12;
	}
	auto *p = static_cast<null_port_private *>(
		ovx_zmalloc_socket(name, sizeof(null_port_private), OVX_CACHE_LINE_SIZE, numa));
	/* The port starts with one queue each way, so it has the arrays for
	 * them: queue set-up may come before any configure. */
	auto **rxq = static_cast<void **>(ovx_zmalloc_socket("ethdev->rx_queues", sizeof(void *), 0, numa));
	auto **txq = static_cast<void **>(ovx_zmalloc_socket("ethdev->tx_queues", sizeof(void *), 0, numa));
	// The three allocations are checked together, as freeing a null pointer does nothing. The
	// private data record is not attached to the port yet, so it needs a free of its own.
	if (p == nullptr || rxq == nullptr || txq == nullptr) {
		ovx_free(txq);
		ovx_free(rxq);
		ovx_free(p);
		ovx_eth_dev_release_port(eth_dev);
		ovx_free(data);
		return -12;
	}

	eth_dev->device = &dev->device;
	eth_dev->intr_handle = nullptr;

	p->packet_size = packet_size;
	p->packet_copy = packet_copy;
	p->port_id = eth_dev->data->port_id;
	// All slots get their back pointer now, so configuring more queues later needs no further
	// preparation.
	for (unsigned i = 0; i < NULL_MAX_QUEUES; i++) {
		p->rx_queues[i].port_private = p;
		p->tx_queues[i].port_private = p;
	}
	p->rss_offloads = NULL_RSS_OFFLOADS;
	ovx_spinlock_init(&p->rss_lock);
	p->reta_size = NULL_RETA_SIZE;
	memcpy(p->rss_key, default_rss_key, sizeof(p->rss_key));

	// The copy comes first to carry over what port allocation filled in, such as the port id; made
	// after the assignments below, it would overwrite them.
	memcpy(data, eth_dev->data, sizeof(*data));
	data->rx_queues = rxq;
	data->tx_queues = txq;
	data->nb_rx_queues = 1;
	data->nb_tx_queues = 1;
	data->dev_private = p;
	data->link = pmd_link;
	data->mac_addrs = &p->eth_addr;
	data->kdrv = OVX_KDRV_NONE;
	data->numa_node = numa;
	eth_dev->data = data;
	eth_dev->dev_ops = &ops;

	// The choice is made once per port, which spares the bursts a test for each packet. Any value
	// but 0 selects the copying pair.
	if (packet_copy != 0) {
		eth_dev->rx_burst = eth_null_copy_rx;
		eth_dev->tx_burst = eth_null_copy_tx;
	} else {
		eth_dev->rx_burst = eth_null_rx;
		eth_dev->tx_burst = eth_null_tx;
	}
	return 0;
}

int ovx_pmd_null_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -22;
	const char *name = ovx_vdev_device_name(dev);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Initializing pmd_null for %s\n", name);

	unsigned packet_size = DEFAULT_PACKET_SIZE;
	unsigned packet_copy = DEFAULT_PACKET_COPY;
	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(dev), valid_arguments);
	if (kvlist == nullptr)
		return -1;
	// A key counts only when given exactly once: "size=128,size=256" is not processed and leaves
	// the default of 64. A single value that does not parse fails the probe.
	if (ovx_kvargs_count(kvlist, ETH_NULL_PACKET_SIZE_ARG) == 1 &&
	    ovx_kvargs_process(kvlist, ETH_NULL_PACKET_SIZE_ARG, get_packet_size_arg,
			       &packet_size) < 0) {
		ovx_kvargs_free(kvlist);
		return -1;
	}
	if (ovx_kvargs_count(kvlist, ETH_NULL_PACKET_COPY_ARG) == 1 &&
	    ovx_kvargs_process(kvlist, ETH_NULL_PACKET_COPY_ARG, get_packet_copy_arg,
			       &packet_copy) < 0) {
		ovx_kvargs_free(kvlist);
		return -1;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD,
		"PMD: Configure pmd_null: packet size is %d, packet copy is %s\n", int(packet_size),
		packet_copy ? "enabled" : "disabled");

	int ret = eth_dev_null_create(dev, packet_size, packet_copy);
	ovx_kvargs_free(kvlist);
	return ret;
}

int ovx_pmd_null_remove(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -22;
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Closing null ethdev on numa socket %u\n",
		ovx_socket_id());
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(ovx_vdev_device_name(dev));
	if (eth_dev == nullptr)
		return -1;

	auto *p = static_cast<null_port_private *>(eth_dev->data->dev_private);
	/* Queues never released through the class still hold their buffers. */
	for (unsigned i = 0; i < NULL_MAX_QUEUES; i++) {
		// This has to come before the port's release, because the queues live inside its private
		// record. Slots never set up hold a null buffer and pass through unharmed.
		eth_queue_release(&p->rx_queues[i]);
		eth_queue_release(&p->tx_queues[i]);
	}
	ovx_ethdev_private_copy::release_port(eth_dev);
	return 0;
}

ovx_vdev_driver pmd_null_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_null"},
	.probe = ovx_pmd_null_probe,
	.remove = ovx_pmd_null_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_null, pmd_null_drv)
OVX_PMD_INFO_PARAMS(net_null, "size=<int> copy=<int>");
