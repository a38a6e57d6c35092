/*
 * The vhost port: a vhost-user socket served by the vhost library becomes
 * an Ethernet port. Receive queue q dequeues from the guest's transmit ring
 * 2q + 1, transmit queue q enqueues into its receive ring 2q. The link
 * follows the library's device callbacks; bursts run only while the port is
 * started and a device is attached, and every change of that waits for the
 * bursts in flight.
 *
 * The port keeps its data record in a private heap copy; releasing it
 * clears the shared record of its id as well.
 */
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/queue.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_eth_vhost.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_kvargs.h"
#include "ovx_kvargs_table.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_pmd_info.h"
#include "ovx_spinlock.h"
#include "ovx_vhost.h"

// Connects the vhost library, which reports devices through vhost_ops, with the application, which
// calls the operations in ops and the bursts. Probe parses the arguments, builds the port, puts it
// on internal_list and only then starts the socket, since callbacks find their port through that
// list by socket path. Both sides share the atomic fields of the private record;
// update_queuing_status turns started and attached into a flag per queue that each burst checks.
// Ring changes are kept in vring_states until ovx_eth_vhost_get_queue_event fetches them. Close
// stops the bursts first, then unregisters, unlinks and frees.
#define VHOST_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

namespace {

using ovx::ethdev::priv_of;
using ovx::ethdev::queue_counter;

constexpr const char ETH_VHOST_IFACE_ARG[] = "iface";
constexpr const char ETH_VHOST_QUEUES_ARG[] = "queues";
constexpr const char ETH_VHOST_CLIENT_ARG[] = "client";
constexpr const char ETH_VHOST_DEQUEUE_ZERO_COPY[] = "dequeue-zero-copy";
constexpr const char ETH_VHOST_IOMMU_SUPPORT[] = "iommu-support";
constexpr const char ETH_VHOST_GUEST_MEM_MAX[] = "guest-mem-max";
constexpr uint32_t VHOST_MAX_QUEUE_PAIRS = 1024;
constexpr uint16_t VHOST_MAX_PKT_BURST = 32;
// Two rings for each of the VHOST_MAX_QUEUE_PAIRS pairs: 2 * 1024.
constexpr unsigned MAX_VRINGS = 2048;

const char *const valid_arguments[] = {ETH_VHOST_IFACE_ARG,         ETH_VHOST_QUEUES_ARG,
				       ETH_VHOST_CLIENT_ARG,        ETH_VHOST_DEQUEUE_ZERO_COPY,
				       ETH_VHOST_IOMMU_SUPPORT,     ETH_VHOST_GUEST_MEM_MAX,
				       nullptr};

constexpr ovx_ether_addr base_eth_addr = {{0x56, 0x48, 0x4F, 0x53, 0x54, 0x00}};
constexpr ovx_eth_link pmd_link = ovx::ethdev::software_link();

/* Extended statistics, in the order of their names. */
enum vhost_xstat {
	// The values index both a queue's stats array and vhost_rxport_stat_strings, so a new entry or
	// a change of order must be made in both. update_stats_per_packet also needs the four size
	// classes from 65 to 1023 to be consecutive.
	VHOST_PKT,
	VHOST_BYTE,
	VHOST_MISSED_PKT,
	VHOST_BROADCAST_PKT,
	VHOST_MULTICAST_PKT,
	VHOST_UNICAST_PKT,
	VHOST_UNDERSIZE_PKT,
	VHOST_64_PKT,
	VHOST_65_TO_127_PKT,
	VHOST_128_TO_255_PKT,
	VHOST_256_TO_511_PKT,
	VHOST_512_TO_1023_PKT,
	VHOST_1024_TO_1522_PKT,
	VHOST_1523_TO_MAX_PKT,
	VHOST_ERRORS_PKT,
	VHOST_ERRORS_FRAGMENTED,
	VHOST_ERRORS_JABBER,
	VHOST_UNKNOWN_PROTOCOL,
	VHOST_XSTATS_MAX,
};
// Receive reports all 18 counters, transmit the first 15, up to VHOST_ERRORS_PKT. That makes 33,
// with the transmit entries at 18 to 32.
constexpr unsigned VHOST_NB_RXQ_XSTATS = 18;
constexpr unsigned VHOST_NB_TXQ_XSTATS = 15;
constexpr unsigned VHOST_NB_XSTATS = VHOST_NB_RXQ_XSTATS + VHOST_NB_TXQ_XSTATS;

const char *const vhost_rxport_stat_strings[VHOST_NB_RXQ_XSTATS] = {
	"good_packets",           "total_bytes",
	"missed_pkts",            "broadcast_packets",
	"multicast_packets",      "unicast_packets",
	"undersize_packets",      "size_64_packets",
	"size_65_to_127_packets", "size_128_to_255_packets",
	"size_256_to_511_packets", "size_512_to_1023_packets",
	"size_1024_to_1522_packets", "size_1523_to_max_packets",
	"errors_with_bad_CRC",    "fragmented_errors",
	"jabber_errors",          "unknown_protos_packets",
};
/* The transmit names are the first 15 receive names. */
const char *const *const vhost_txport_stat_strings = vhost_rxport_stat_strings;

struct vhost_port_private;

// One receive or transmit queue, as handed to the burst functions. allow_queuing is written by
// update_queuing_status and read by the bursts; while_queuing is the burst's own mark that it is
// at work. A queue has a single mark, so two threads must not run bursts on the same queue at
// once.
struct vhost_port_queue {
	int vid;
	int allow_queuing;
	int while_queuing;
	vhost_port_private *internal;
	ovx_mempool *mb_pool;
	uint16_t port;
	uint16_t virtqueue_id;
	queue_counter stats[VHOST_XSTATS_MAX];
};

struct vhost_port_private {
	int attached;
	/* In the record (the shared heap), not copies on the process heap that
	 * other processes cannot reach and an exit without removal leaves. */
	char dev_name[OVX_ETH_NAME_MAX_LEN];
	char iface_name[PATH_MAX];
	uint16_t max_queues;
	int vid;
	int started;
	ovx_ether_addr mac;
	/* The device of the one front end connected (-1 none): the port
	 * serves a single guest, and a second connection is refused rather
	 * than allowed to take the port over. */
	int conn_vid;
};

// Links a port into internal_list. Allocated by eth_dev_vhost_create, freed by unlink_port.
struct vhost_port_list_entry {
	TAILQ_ENTRY(vhost_port_list_entry) next;
	ovx_eth_dev *eth_dev;
};
TAILQ_HEAD(vhost_port_list, vhost_port_list_entry);

vhost_port_list internal_list = TAILQ_HEAD_INITIALIZER(internal_list);
// Held for each walk and change of internal_list. The library callbacks take it too, so a caller
// must not hold it while it calls into the library and waits for a callback.
pthread_mutex_t internal_list_lock = PTHREAD_MUTEX_INITIALIZER;

// Ring states of one port. cur is the last state the library reported, seen the last one handed to
// the application; an event is pending where they differ. Both start as false, so a ring counts as
// disabled at first, and a ring switched on and off again between two reads gives no event.
struct vring_state_rec {
	ovx_spinlock_t lock;
	bool cur[MAX_VRINGS];
	bool seen[MAX_VRINGS];
	// Where the next scan goes on, so that the rings take turns.
	unsigned int index;
	unsigned int max_vring;
};
vring_state_rec *vring_states[OVX_MAX_ETHPORTS];

vhost_port_private *vhost_priv(const ovx_eth_dev *dev)
{
	return dev->data == nullptr ? nullptr : priv_of<vhost_port_private>(dev);
}

/* The port whose socket path is the device's name. */
ovx_eth_dev *find_internal_resource(const char *ifname)
{
	ovx::mutex_guard g(internal_list_lock);
	vhost_port_list_entry *e;
	TAILQ_FOREACH(e, &internal_list, next)
	{
		vhost_port_private *p = vhost_priv(e->eth_dev);
		if (p != nullptr && strcmp(p->iface_name, ifname) == 0)
			return e->eth_dev;
	}
	return nullptr;
}

/* ---- bursts ---------------------------------------------------------- */

void count_address(vhost_port_queue *q, const ovx_mbuf *m)
{
	if (m->data_len < 6)
		return;
	const uint8_t *d = ovx_pktmbuf_mtod(m, const uint8_t *);
	// The lowest bit of the first byte marks a group address. Unicast is not counted here;
	// vhost_dev_xstats_get derives it.
	if (!(d[0] & 1))
		return;
	static const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	q->stats[memcmp(d, bcast, 6) == 0 ? VHOST_BROADCAST_PKT : VHOST_MULTICAST_PKT].add(1);
}

// Puts the frame into one size class. From 65 to 1023, 31 - clz is the exponent of the highest
// power of two in the length: 65 and 127 give 6, so offset 0; 128 gives 7, offset 1; 1023 gives 9,
// offset 3, which is VHOST_512_TO_1023_PKT. A length of 64 would give 6 as well and is therefore
// tested first. The test for less than 64 also keeps 0 away from __builtin_clz, which is undefined
// for it.
void update_stats_per_packet(vhost_port_queue *q, const ovx_mbuf *m)
{
	uint32_t len = m->pkt_len;
	if (len == 64)
		q->stats[VHOST_64_PKT].add(1);
	else if (len < 64)
		q->stats[VHOST_UNDERSIZE_PKT].add(1);
	else if (len < 1024)
		q->stats[VHOST_65_TO_127_PKT + (31 - __builtin_clz(len)) - 6].add(1);
	else if (len <= 1522)
		q->stats[VHOST_1024_TO_1522_PKT].add(1);
	else
		q->stats[VHOST_1523_TO_MAX_PKT].add(1);
	count_address(q, m);
}

// Enters a burst; after true the caller must clear while_queuing when done. The first load is a
// cheap way out. The mark is then set and the flag read again, as update_queuing_status may have
// cleared it in between. Both sides write their own variable before they read the other's, in
// sequentially consistent order, so either the burst sees 0 and backs out or the updater sees the
// mark and waits. With weaker orders each could miss the other.
bool bursts_allowed(vhost_port_queue *q)
{
	if (__atomic_load_n(&q->allow_queuing, __ATOMIC_ACQUIRE) == 0)
		return false;
	__atomic_store_n(&q->while_queuing, 1, __ATOMIC_SEQ_CST);
	if (__atomic_load_n(&q->allow_queuing, __ATOMIC_SEQ_CST) == 0) {
		__atomic_store_n(&q->while_queuing, 0, __ATOMIC_RELEASE);
		return false;
	}
	return true;
}

// Polls the ring in steps of at most 32 and ends at the first short step. Asked for 70 frames with
// 40 waiting, it gets 32, then 8 of the next 32, and returns 40. A null queue, or one that may not
// run bursts, gives 0.
uint16_t eth_vhost_rx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *r = static_cast<vhost_port_queue *>(q);
	if (r == nullptr || !bursts_allowed(r))
		return 0;
	uint16_t nb_rx = 0;
	while (nb_rx < nb_bufs) {
		uint16_t want = uint16_t(OVX_MIN(nb_bufs - nb_rx, int(VHOST_MAX_PKT_BURST)));
		uint16_t got = ovx_vhost_dequeue_burst(r->vid, r->virtqueue_id, r->mb_pool, &bufs[nb_rx], want);
		nb_rx = uint16_t(nb_rx + got);
		if (got < want)
			break;
	}
	r->stats[VHOST_PKT].add(nb_rx);
	for (uint16_t i = 0; i < nb_rx; i++) {
		bufs[i]->port = r->port;
		r->stats[VHOST_BYTE].add(bufs[i]->pkt_len);
		update_stats_per_packet(r, bufs[i]);
	}
	// Cleared only after the last use of the queue: once the mark is 0, a waiting stop or teardown
	// goes on and the queue may be freed.
	__atomic_store_n(&r->while_queuing, 0, __ATOMIC_RELEASE);
	return nb_rx;
}

// Sends in steps of at most 32 and ends at the first short one. If the ring takes 32 and then 5 of
// 40 frames, the result is 37 and 3 count as missed; those 3 stay with the caller, and are counted
// again if offered again. While bursts are not allowed it returns 0 and counts nothing.
uint16_t eth_vhost_tx(void *q, ovx_mbuf **bufs, uint16_t nb_bufs)
{
	auto *r = static_cast<vhost_port_queue *>(q);
	if (r == nullptr || !bursts_allowed(r))
		return 0;
	uint16_t nb_tx = 0;
	while (nb_tx < nb_bufs) {
		uint16_t want = uint16_t(OVX_MIN(nb_bufs - nb_tx, int(VHOST_MAX_PKT_BURST)));
		uint16_t sent = ovx_vhost_enqueue_burst(r->vid, r->virtqueue_id, &bufs[nb_tx], want);
		nb_tx = uint16_t(nb_tx + sent);
		if (sent < want)
			break;
	}
	r->stats[VHOST_PKT].add(nb_tx);
	r->stats[VHOST_MISSED_PKT].add(nb_bufs - nb_tx);
	for (uint16_t i = 0; i < nb_tx; i++) {
		r->stats[VHOST_BYTE].add(bufs[i]->pkt_len);
		update_stats_per_packet(r, bufs[i]);
	}
	/* Broadcast and multicast are counted for what was offered. */
	for (uint16_t i = nb_tx; i < nb_bufs; i++)
		count_address(r, bufs[i]);
	// The enqueue leaves the mbufs to this function. They are freed last because the counting
	// above reads their length and data.
	for (uint16_t i = 0; i < nb_tx; i++)
		ovx_pktmbuf_free(bufs[i]);
	__atomic_store_n(&r->while_queuing, 0, __ATOMIC_RELEASE);
	return nb_tx;
}

/* ---- queuing state --------------------------------------------------- */

/* The library's thread (connection changes) and the application's (start,
 * stop) both update the flags: each reads the state and applies it whole,
 * so the last update leaves the flags as the state stands. No burst takes
 * this lock, so waiting for bursts under it cannot block one. */
pthread_mutex_t queuing_lock = PTHREAD_MUTEX_INITIALIZER;

// Derives the flag from started and attached, sets it in each existing queue and waits for that
// queue's burst in flight. When the flag went to 0, no burst uses the device or the queue after
// the return; stop and teardown rely on this. It must not be called from inside a burst, which
// would then wait for itself.
void update_queuing_status(ovx_eth_dev *dev)
{
	vhost_port_private *p = vhost_priv(dev);
	if (p == nullptr || dev->data->rx_queues == nullptr || dev->data->tx_queues == nullptr)
		return;
	ovx::mutex_guard g(queuing_lock);
	// Read under the lock: a value read before it could be out of date and overwrite a newer one.
	int allow = __atomic_load_n(&p->started, __ATOMIC_ACQUIRE) && __atomic_load_n(&p->attached, __ATOMIC_ACQUIRE);
	auto apply = [&](void **queues, unsigned n) {
		for (unsigned i = 0; i < n; i++) {
			auto *q = static_cast<vhost_port_queue *>(queues[i]);
			if (q == nullptr)
				continue;
			__atomic_store_n(&q->allow_queuing, allow, __ATOMIC_SEQ_CST);
			while (__atomic_load_n(&q->while_queuing, __ATOMIC_SEQ_CST))
				sched_yield();
		}
	};
	apply(dev->data->rx_queues, dev->data->nb_rx_queues);
	apply(dev->data->tx_queues, dev->data->nb_tx_queues);
}

// Gives each existing queue its device, its owner and the port id that received mbufs are marked
// with. Both callers run it before update_queuing_status, which lets the bursts in.
void queue_setup(ovx_eth_dev *dev, vhost_port_private *p)
{
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		if (auto *q = static_cast<vhost_port_queue *>(dev->data->rx_queues[i])) {
			__atomic_store_n(&q->vid, __atomic_load_n(&p->vid, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
			q->internal = p;
			q->port = dev->data->port_id;
		}
	}
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		if (auto *q = static_cast<vhost_port_queue *>(dev->data->tx_queues[i])) {
			__atomic_store_n(&q->vid, __atomic_load_n(&p->vid, __ATOMIC_ACQUIRE), __ATOMIC_RELEASE);
			q->internal = p;
			q->port = dev->data->port_id;
		}
	}
}

/* ---- library callbacks ----------------------------------------------- */

ovx_eth_dev *port_of_device(int vid, char *ifname, size_t len)
{
	if (ovx_vhost_get_ifname(vid, ifname, len) < 0)
		return nullptr;
	return find_internal_resource(ifname);
}

/* Whether vid is the device of the port's connected front end; a callback
 * for any other is refused or ignored with a log line. */
bool current_device(vhost_port_private *p, int vid, const char *what)
{
	int cur = __atomic_load_n(&p->conn_vid, __ATOMIC_ACQUIRE);
	if (cur == vid)
		return true;
	VHOST_LOG(ERR, "%s: %s of device %d ignored: the port serves device %d\n", p->iface_name, what, vid, cur);
	return false;
}

// Claims the port for a new front end. The exchange succeeds only while conn_vid is -1, so one of
// two simultaneous connections wins. On failure it writes the present owner into none, which the
// log line then prints.
int connection_open(int vid)
{
	char ifname[PATH_MAX];
	ovx_eth_dev *dev = port_of_device(vid, ifname, sizeof(ifname));
	if (dev == nullptr) {
		VHOST_LOG(INFO, "Invalid device name: %s\n", ifname);
		return -1;
	}
	vhost_port_private *p = vhost_priv(dev);
	int none = -1;
	if (!__atomic_compare_exchange_n(&p->conn_vid, &none, vid, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
		VHOST_LOG(ERR, "%s: second front end refused: device %d is connected\n", ifname, none);
		return -1;
	}
	return 0;
}

/* The library has released the device by now, so its name is gone: the
 * port is the one whose front end it was. */
void connection_close(int vid)
{
	ovx::mutex_guard g(internal_list_lock);
	vhost_port_list_entry *e;
	TAILQ_FOREACH(e, &internal_list, next)
	{
		vhost_port_private *p = vhost_priv(e->eth_dev);
		// A device that connection_open refused matches no port here, so closing it leaves the
		// real owner in place.
		int mine = vid;
		if (p != nullptr &&
		    __atomic_compare_exchange_n(&p->conn_vid, &mine, -1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
			return;
	}
}

// Attaches a ready device to its port. The vid goes into the private record, and into the queues
// of a started port, before attached is set and update_queuing_status opens the queues. A device
// of an unknown path or of a front end that does not own the port gets -1.
int new_device(int vid)
{
	char ifname[PATH_MAX];
	ovx_eth_dev *dev = port_of_device(vid, ifname, sizeof(ifname));
	if (dev == nullptr) {
		VHOST_LOG(INFO, "Invalid device name: %s\n", ifname);
		return -1;
	}
	vhost_port_private *p = vhost_priv(dev);
	if (!current_device(p, vid, "start"))
		return -1;
	__atomic_store_n(&p->vid, vid, __ATOMIC_RELEASE);
	if (__atomic_load_n(&p->started, __ATOMIC_ACQUIRE))
		queue_setup(dev, p);
	else
		VHOST_LOG(INFO, "RX/TX queues not exist yet\n");
	// The bursts poll the rings, so the guest need not signal new buffers.
	for (uint16_t i = 0; i < ovx_vhost_get_vring_num(vid); i++)
		ovx_vhost_enable_guest_notification(vid, i, 0);
	uint16_t mtu;
	if (ovx_vhost_get_mtu(vid, &mtu) == 0)
		dev->data->mtu = mtu;
	__atomic_store_n(&p->attached, 1, __ATOMIC_RELEASE);
	update_queuing_status(dev);
	/* The link goes up only once the queues take bursts: a caller that
	 * waits for it and starts the port (or sends) at once is served. */
	ovx::ethdev::set_link(dev, true);
	VHOST_LOG(INFO, "New connection established\n");
	_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
	return 0;
}

// Undoes new_device. attached is cleared and the bursts are waited for before the queues lose
// their vid; set earlier, the -1 could reach the library in the middle of a burst. The application
// is told last, when it already finds the link down.
void destroy_device(int vid)
{
	char ifname[PATH_MAX];
	ovx_eth_dev *dev = port_of_device(vid, ifname, sizeof(ifname));
	if (dev == nullptr) {
		VHOST_LOG(ERR, "Invalid interface name: %s\n", ifname);
		return;
	}
	vhost_port_private *p = vhost_priv(dev);
	if (!current_device(p, vid, "teardown"))
		return;
	__atomic_store_n(&p->attached, 0, __ATOMIC_RELEASE);
	/* Returns once no burst touches the device any more. */
	update_queuing_status(dev);
	ovx::ethdev::set_link(dev, false);
	if (dev->data->rx_queues != nullptr && dev->data->tx_queues != nullptr) {
		for (unsigned i = 0; i < dev->data->nb_rx_queues; i++)
			if (auto *q = static_cast<vhost_port_queue *>(dev->data->rx_queues[i]))
				__atomic_store_n(&q->vid, -1, __ATOMIC_RELEASE);
		for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
			if (auto *q = static_cast<vhost_port_queue *>(dev->data->tx_queues[i]))
				__atomic_store_n(&q->vid, -1, __ATOMIC_RELEASE);
	}
	// Clears both arrays up to the highest ring used, so that no event is left over and the next
	// device starts with all rings disabled.
	if (vring_state_rec *s = vring_states[dev->data->port_id]) {
		ovx::spinlock_guard g(s->lock);
		for (unsigned i = 0; i <= s->max_vring && i < MAX_VRINGS; i++) {
			s->cur[i] = false;
			s->seen[i] = false;
		}
		s->max_vring = 0;
	}
	VHOST_LOG(INFO, "Connection closed\n");
	_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
}

// Records the new state and raises an event that carries no details; the application fetches them
// with ovx_eth_vhost_get_queue_event.
int vring_state_changed(int vid, uint16_t vring, int enable)
{
	char ifname[PATH_MAX];
	ovx_eth_dev *dev = port_of_device(vid, ifname, sizeof(ifname));
	if (dev == nullptr) {
		VHOST_LOG(ERR, "Invalid interface name: %s\n", ifname);
		return -1;
	}
	if (!current_device(vhost_priv(dev), vid, "ring state change"))
		return -1;
	vring_state_rec *s = vring_states[dev->data->port_id];
	if (s != nullptr && vring < MAX_VRINGS) {
		ovx::spinlock_guard g(s->lock);
		s->cur[vring] = enable != 0;
		if (vring > s->max_vring)
			s->max_vring = vring;
	}
	VHOST_LOG(INFO, "vring%u is %s\n", vring, enable ? "enabled" : "disabled");
	_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_QUEUE_STATE, nullptr, nullptr);
	return 0;
}

const ovx_vhost_callbacks vhost_ops = {
	.new_device = new_device,
	.destroy_device = destroy_device,
	.vring_state_changed = vring_state_changed,
	.features_update = nullptr,
	.connection_open = connection_open,
	.connection_close = connection_close,
	.reserved = {},
};

/* ---- operations ------------------------------------------------------ */

int eth_dev_start(ovx_eth_dev *dev)
{
	vhost_port_private *p = vhost_priv(dev);
	if (p == nullptr)
		return -EINVAL;
	queue_setup(dev, p);
	/* Frames from the guest are held to what the port may receive. */
	ovx_vhost_driver_set_max_pkt_len(p->iface_name, dev->data->conf.rxmode.max_rx_pkt_len);
	// Set before the update, which reads it. With no front end attached the queues stay shut, and
	// new_device opens them later.
	__atomic_store_n(&p->started, 1, __ATOMIC_RELEASE);
	update_queuing_status(dev);
	return 0;
}

void eth_dev_stop(ovx_eth_dev *dev)
{
	vhost_port_private *p = vhost_priv(dev);
	if (p == nullptr)
		return;
	__atomic_store_n(&p->started, 0, __ATOMIC_RELEASE);
	update_queuing_status(dev);
}

// Each slot is nulled after the free, so a second run does not free a queue twice. The bursts must
// have ended, as they work on bare pointers to the queues.
void free_queues(ovx_eth_dev *dev)
{
	for (unsigned i = 0; dev->data->rx_queues != nullptr && i < dev->data->nb_rx_queues; i++) {
		ovx_free(dev->data->rx_queues[i]);
		dev->data->rx_queues[i] = nullptr;
	}
	for (unsigned i = 0; dev->data->tx_queues != nullptr && i < dev->data->nb_tx_queues; i++) {
		ovx_free(dev->data->tx_queues[i]);
		dev->data->tx_queues[i] = nullptr;
	}
}

// For the failure path of eth_dev_vhost_create: takes the entry off the list but leaves its memory
// to free_extra.
void unlink_port_entry(vhost_port_list_entry *entry)
{
	ovx::mutex_guard g(internal_list_lock);
	TAILQ_REMOVE(&internal_list, entry, next);
}

void unlink_port(ovx_eth_dev *dev)
{
	ovx::mutex_guard g(internal_list_lock);
	vhost_port_list_entry *e;
	TAILQ_FOREACH(e, &internal_list, next)
	{
		if (e->eth_dev == dev) {
			TAILQ_REMOVE(&internal_list, e, next);
			ovx_free(e);
			return;
		}
	}
}

// Shuts the port down in an order that must be kept. The socket is unregistered while the port is
// still on the list and has its queues, because destroy_device looks the port up by path and
// writes to the queues. internal_list_lock is not held during that call, since the callbacks take
// it. The path is cleared only after its last use. The data record stays until
// ovx_pmd_vhost_remove releases it.
void eth_dev_close(ovx_eth_dev *dev)
{
	vhost_port_private *p = vhost_priv(dev);
	if (p == nullptr)
		return;
	eth_dev_stop(dev);
	/* Ends any connection; destroy_device runs for a running device. */
	ovx_vhost_driver_unregister(p->iface_name);
	unlink_port(dev);
	free_queues(dev);
	p->dev_name[0] = '\0';
	p->iface_name[0] = '\0';
	// The address is p->mac inside the private record, not an allocation of its own.
	dev->data->mac_addrs = nullptr;
}

void eth_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	vhost_port_private *p = dev == nullptr ? nullptr : vhost_priv(dev);
	if (p == nullptr) {
		VHOST_LOG(ERR, "Invalid device specified\n");
		return;
	}
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = 0xFFFFFFFFU;
	info->max_rx_queues = p->max_queues;
	info->max_tx_queues = p->max_queues;
	info->min_rx_bufsize = 0;
}

// The queue is zeroed, so allow_queuing is 0 and no burst runs on it before the next
// update_queuing_status. Ring numbers follow the guest's view: for queue 1, receive uses ring 3,
// where the guest transmits, and transmit uses ring 2. The caller owns the result.
template <bool rx> vhost_port_queue *alloc_queue(ovx_eth_dev *dev, uint16_t qid, unsigned socket)
{
	auto *q = static_cast<vhost_port_queue *>(
		ovx_zmalloc_socket(nullptr, sizeof(vhost_port_queue), OVX_CACHE_LINE_SIZE, int(socket)));
	if (q == nullptr) {
		if (rx)
			VHOST_LOG(ERR, "Failed to allocate memory for rx queue\n");
		else
			VHOST_LOG(ERR, "Failed to allocate memory for tx queue\n");
		return nullptr;
	}
	vhost_port_private *p = vhost_priv(dev);
	q->vid = __atomic_load_n(&p->vid, __ATOMIC_ACQUIRE);
	q->internal = p;
	q->port = dev->data->port_id;
	q->virtqueue_id = uint16_t(rx ? qid * 2 + 1 : qid * 2);
	return q;
}

// The new queue is allocated before the old one is freed, so a setup that runs out of memory
// leaves the old queue in place.
int eth_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned int socket_id,
		       const ovx_eth_rxconf *, ovx_mempool *mb_pool)
{
	if (dev == nullptr || mb_pool == nullptr || rx_queue_id >= dev->data->nb_rx_queues)
		return -EINVAL;
	vhost_port_queue *q = alloc_queue<true>(dev, rx_queue_id, socket_id);
	if (q == nullptr)
		return -ENOMEM;
	q->mb_pool = mb_pool;
	ovx_free(dev->data->rx_queues[rx_queue_id]);
	dev->data->rx_queues[rx_queue_id] = q;
	return 0;
}

int eth_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int socket_id,
		       const ovx_eth_txconf *)
{
	if (dev == nullptr || tx_queue_id >= dev->data->nb_tx_queues)
		return -EINVAL;
	vhost_port_queue *q = alloc_queue<false>(dev, tx_queue_id, socket_id);
	if (q == nullptr)
		return -ENOMEM;
	ovx_free(dev->data->tx_queues[tx_queue_id]);
	dev->data->tx_queues[tx_queue_id] = q;
	return 0;
}

void eth_queue_release(void *q)
{
	ovx_free(q);
}

uint32_t eth_rx_queue_count(ovx_eth_dev *dev, uint16_t rx_queue_id)
{
	if (dev == nullptr || rx_queue_id >= dev->data->nb_rx_queues)
		return 0;
	auto *q = static_cast<vhost_port_queue *>(dev->data->rx_queues[rx_queue_id]);
	if (q == nullptr)
		return 0;
	return ovx_vhost_rx_queue_count(q->vid, q->virtqueue_id);
}

// Nothing is left to clean up: eth_vhost_tx frees the sent mbufs before it returns.
int eth_tx_done_cleanup(void *, uint32_t)
{
	return 0;
}

// new_device and destroy_device set the link as it changes, so there is nothing to poll.
int eth_link_update(ovx_eth_dev *, int)
{
	return 0;
}

int eth_dev_configure(ovx_eth_dev *)
{
	return 0;
}

// Calls f with the index and the queue of each slot in use. A missing array or an empty slot is
// passed over, so statistics can be read before the queues are set up.
template <class F> void for_each_queue(void **queues, unsigned n, F f)
{
	for (unsigned i = 0; queues != nullptr && i < n; i++)
		if (queues[i] != nullptr)
			f(i, static_cast<vhost_port_queue *>(queues[i]));
}

// Queues beyond the stats_queues count have no per-queue entry and are added to the port totals
// directly. Missed transmit frames of all queues are reported as oerrors.
int eth_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	if (dev == nullptr || stats == nullptr)
		return -EINVAL;
	uint64_t missed = 0;
	for_each_queue(dev->data->rx_queues, dev->data->nb_rx_queues, [&](unsigned i, vhost_port_queue *q) {
		if (i < ovx::ethdev::stats_queues(dev->data->nb_rx_queues))
			ovx::ethdev::stats_rx_queue(stats, i, q->stats[VHOST_PKT].read(), q->stats[VHOST_BYTE].read());
		else {
			stats->ipackets += q->stats[VHOST_PKT].read();
			stats->ibytes += q->stats[VHOST_BYTE].read();
		}
	});
	for_each_queue(dev->data->tx_queues, dev->data->nb_tx_queues, [&](unsigned i, vhost_port_queue *q) {
		missed += q->stats[VHOST_MISSED_PKT].read();
		if (i < ovx::ethdev::stats_queues(dev->data->nb_tx_queues))
			ovx::ethdev::stats_tx_queue(stats, i, q->stats[VHOST_PKT].read(), q->stats[VHOST_BYTE].read(), 0);
		else {
			stats->opackets += q->stats[VHOST_PKT].read();
			stats->obytes += q->stats[VHOST_BYTE].read();
		}
	});
	stats->oerrors = missed;
	return 0;
}

void eth_stats_reset(ovx_eth_dev *dev)
{
	if (dev == nullptr)
		return;
	for_each_queue(dev->data->rx_queues, dev->data->nb_rx_queues, [](unsigned, vhost_port_queue *q) {
		q->stats[VHOST_PKT].zero();
		q->stats[VHOST_BYTE].zero();
	});
	for_each_queue(dev->data->tx_queues, dev->data->nb_tx_queues, [](unsigned, vhost_port_queue *q) {
		q->stats[VHOST_PKT].zero();
		q->stats[VHOST_BYTE].zero();
		q->stats[VHOST_MISSED_PKT].zero();
	});
}

void vhost_dev_xstats_reset(ovx_eth_dev *dev)
{
	auto zero = [](unsigned, vhost_port_queue *q) {
		for (queue_counter &c : q->stats)
			c.zero();
	};
	for_each_queue(dev->data->rx_queues, dev->data->nb_rx_queues, zero);
	for_each_queue(dev->data->tx_queues, dev->data->nb_tx_queues, zero);
}

// A null array asks for the number of entries, 33. The order must match vhost_dev_xstats_get,
// which uses the position as the id: tx_good_packets is 18.
int vhost_dev_xstats_get_names(ovx_eth_dev *, ovx_eth_xstat_name *names, unsigned)
{
	if (names == nullptr)
		return int(VHOST_NB_XSTATS);
	for (unsigned i = 0; i < VHOST_NB_RXQ_XSTATS; i++)
		snprintf(names[i].name, sizeof(names[i].name), "rx_%s", vhost_rxport_stat_strings[i]);
	for (unsigned i = 0; i < VHOST_NB_TXQ_XSTATS; i++)
		snprintf(names[VHOST_NB_RXQ_XSTATS + i].name, sizeof(names[0].name), "tx_%s",
			 vhost_txport_stat_strings[i]);
	return int(VHOST_NB_XSTATS);
}

// Sums each counter over the queues of one direction. If the array is too small, nothing is
// written and the needed size, 33, is returned.
int vhost_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	if (n < VHOST_NB_XSTATS || xstats == nullptr)
		return int(VHOST_NB_XSTATS);
	uint64_t rx[VHOST_XSTATS_MAX] = {}, tx[VHOST_XSTATS_MAX] = {};
	for_each_queue(dev->data->rx_queues, dev->data->nb_rx_queues, [&](unsigned, vhost_port_queue *q) {
		for (unsigned k = 0; k < VHOST_XSTATS_MAX; k++)
			rx[k] += q->stats[k].read();
		// Unicast is what is neither broadcast nor multicast: 10 received frames with 1 broadcast
		// and 2 multicast give 7.
		rx[VHOST_UNICAST_PKT] += q->stats[VHOST_PKT].read() - q->stats[VHOST_BROADCAST_PKT].read() -
					 q->stats[VHOST_MULTICAST_PKT].read();
	});
	for_each_queue(dev->data->tx_queues, dev->data->nb_tx_queues, [&](unsigned, vhost_port_queue *q) {
		for (unsigned k = 0; k < VHOST_XSTATS_MAX; k++)
			tx[k] += q->stats[k].read();
		// Missed frames are added because eth_vhost_tx classifies the addresses of all frames
		// offered. With 8 sent, 2 missed and 1 broadcast among the 10, the result is 8 + 2 - 1 =
		// 9.
		tx[VHOST_UNICAST_PKT] += q->stats[VHOST_PKT].read() + q->stats[VHOST_MISSED_PKT].read() -
					 q->stats[VHOST_BROADCAST_PKT].read() - q->stats[VHOST_MULTICAST_PKT].read();
	});
	for (unsigned i = 0; i < VHOST_NB_RXQ_XSTATS; i++)
		xstats[i] = {i, rx[i]};
	for (unsigned j = 0; j < VHOST_NB_TXQ_XSTATS; j++)
		xstats[VHOST_NB_RXQ_XSTATS + j] = {VHOST_NB_RXQ_XSTATS + j, tx[j]};
	return int(VHOST_NB_XSTATS);
}

const eth_dev_ops ops = [] {
	eth_dev_ops o = ovx::ethdev::software_ops();
	o.dev_configure = eth_dev_configure;
	o.dev_start = eth_dev_start;
	o.dev_stop = eth_dev_stop;
	o.dev_close = eth_dev_close;
	o.link_update = eth_link_update;
	o.stats_get = eth_stats_get;
	o.stats_reset = eth_stats_reset;
	o.xstats_get = vhost_dev_xstats_get;
	o.xstats_reset = vhost_dev_xstats_reset;
	o.xstats_get_names = vhost_dev_xstats_get_names;
	o.dev_info_get = eth_dev_info;
	o.rx_queue_setup = eth_rx_queue_setup;
	o.rx_queue_release = eth_queue_release;
	o.tx_queue_setup = eth_tx_queue_setup;
	o.tx_queue_release = eth_queue_release;
	o.rx_queue_count = eth_rx_queue_count;
	o.tx_done_cleanup = eth_tx_done_cleanup;
	return o;
}();

/* ---- probe and remove ------------------------------------------------ */

/* Device arguments as the port reads them. */
struct vhost_args {
	const char *iface = nullptr;
	uint16_t queues = 1;
	uint16_t client = 0;
	uint16_t dequeue_zero_copy = 0;
	uint16_t iommu_support = 0;
	/* MiB of guest memory a front end may map (0: no limit). */
	uint32_t guest_mem_max = 0;
};

/* An integer with automatic base detection that must fit 16 bits; the
 * whole text must be the number. */
bool parse_auto_u16(const char *value, const ovx::kvargs::row &r, void *field)
{
	// strtoul would accept a minus sign and wrap the value, so it is refused here. "0x10" gives 16
	// and "010" gives 8; "4k" fails below because the k is left over.
	if (value == nullptr || *value == '\0' || *value == '-')
		return false;
	char *end;
	errno = 0;
	unsigned long v = strtoul(value, &end, 0);
	// A row maximum of 0 sets no limit below 65535. For queues, 1024 passes and 1025 fails.
	if (errno != 0 || *end != '\0' || v > UINT16_MAX || (r.max != 0 && v > (unsigned long)r.max))
		return false;
	*static_cast<uint16_t *>(field) = uint16_t(v);
	return true;
}

/* A decimal count of MiB that fits 32 bits; the whole text is the number. */
bool parse_mib(const char *value, const ovx::kvargs::row &, void *field)
{
	// strtoull would also take a sign or leading spaces, so the first character must be a digit.
	// Base 10 makes "010" mean 10, unlike in parse_auto_u16.
	if (value == nullptr || *value < '0' || *value > '9')
		return false;
	char *end;
	errno = 0;
	unsigned long long v = strtoull(value, &end, 10);
	if (errno != 0 || *end != '\0' || v > UINT32_MAX)
		return false;
	*static_cast<uint32_t *>(field) = uint32_t(v);
	return true;
}

// Each row ties an argument to its parser, its limit and the offset of its field. The parsers
// write through a void pointer, so the field's type must fit: uint16_t for parse_auto_u16,
// uint32_t for parse_mib.
const ovx::kvargs::row arg_rows[] = {
	{ETH_VHOST_IFACE_ARG, ovx::kvargs::parse_string, 0, 0, offsetof(vhost_args, iface), nullptr},
	{ETH_VHOST_QUEUES_ARG, parse_auto_u16, 0, VHOST_MAX_QUEUE_PAIRS, offsetof(vhost_args, queues),
	 "%s: invalid queues value\n"},
	{ETH_VHOST_CLIENT_ARG, parse_auto_u16, 0, 0, offsetof(vhost_args, client), "%s: invalid client value\n"},
	{ETH_VHOST_DEQUEUE_ZERO_COPY, parse_auto_u16, 0, 0, offsetof(vhost_args, dequeue_zero_copy),
	 "%s: invalid dequeue-zero-copy value\n"},
	{ETH_VHOST_IOMMU_SUPPORT, parse_auto_u16, 0, 0, offsetof(vhost_args, iommu_support),
	 "%s: invalid iommu-support value\n"},
	{ETH_VHOST_GUEST_MEM_MAX, parse_mib, 0, 0, offsetof(vhost_args, guest_mem_max),
	 "%s: invalid guest-mem-max value\n"},
};

// Builds the port and opens its socket last. A front end may connect as soon as
// ovx_vhost_driver_start runs, so the list entry, the ring states and the callbacks have to be in
// place by then. On failure the scope guards run in reverse order of declaration: the socket is
// unregistered, the port unlinked, and the entry and ring states freed. They are released only
// after the start has succeeded.
int eth_dev_vhost_create(ovx_vdev_device *vdev, const vhost_args &a, uint64_t flags, int numa)
{
	const char *name = ovx_vdev_device_name(vdev);
	VHOST_LOG(INFO, "Creating VHOST-USER backend on numa socket %u\n", unsigned(numa));
	ovx::ethdev::private_copy<vhost_port_private> pc;
	if (!pc.alloc_data(name, numa) || !pc.allocate(name) || !pc.alloc_private(name, numa) ||
	    !pc.alloc_queue_arrays(a.queues, a.queues, numa))
		return -1;
	auto *entry = static_cast<vhost_port_list_entry *>(ovx_zmalloc_socket(name, sizeof(vhost_port_list_entry), 0, numa));
	auto *state = static_cast<vring_state_rec *>(ovx_zmalloc_socket(name, sizeof(vring_state_rec), 0, numa));
	auto free_extra = ovx::scope_exit([&] {
		ovx_free(entry);
		ovx_free(state);
	});
	vhost_port_private *p = pc.priv;
	if (entry == nullptr || state == nullptr)
		return -1;
	// snprintf returns the length of the whole text, so a result of at least the buffer size means
	// it was cut. A cut path would not match the one the library reports for a device.
	if (snprintf(p->dev_name, sizeof(p->dev_name), "%s", name) >= (int)sizeof(p->dev_name) ||
	    snprintf(p->iface_name, sizeof(p->iface_name), "%s", a.iface) >= (int)sizeof(p->iface_name)) {
		VHOST_LOG(ERR, "%s: name or iface path too long\n", name);
		return -1;
	}
	uint16_t port_id = pc.dev->data->port_id;
	p->max_queues = a.queues;
	p->vid = -1;
	// connection_open can claim the port only from -1, so the field must not stay 0.
	p->conn_vid = -1;
	p->mac = base_eth_addr;
	p->mac.addr_bytes[5] = uint8_t(port_id);
	ovx_spinlock_init(&state->lock);

	ovx_eth_dev_data *data = pc.copy_shared();
	data->nb_rx_queues = a.queues;
	data->nb_tx_queues = a.queues;
	data->link = pmd_link;
	data->mac_addrs = &p->mac;
	data->dev_flags = OVX_ETH_DEV_INTR_LSC;
	data->numa_node = numa;
	ovx_eth_dev *eth_dev = pc.install(&ops, eth_vhost_rx, eth_vhost_tx);
	eth_dev->device = &vdev->device;
	eth_dev->intr_handle = nullptr;

	entry->eth_dev = eth_dev;
	{
		ovx::mutex_guard g(internal_list_lock);
		TAILQ_INSERT_TAIL(&internal_list, entry, next);
	}
	vring_states[port_id] = state;
	auto unlink = ovx::scope_exit([&] {
		unlink_port_entry(entry);
		vring_states[port_id] = nullptr;
	});

	if (ovx_vhost_driver_register(a.iface, flags) < 0)
		return -1;
	// Widened before the shift: 4096 MiB are 2^32 bytes, one more than 32 bits can hold.
	ovx_vhost_driver_set_max_mem(a.iface, uint64_t(a.guest_mem_max) << 20);
	/* A socket the port cannot serve is not left registered. */
	auto unregister = ovx::scope_exit([&] { ovx_vhost_driver_unregister(a.iface); });
	if (ovx_vhost_driver_callback_register(a.iface, &vhost_ops) < 0) {
		VHOST_LOG(ERR, "Can't register callbacks\n");
		return -1;
	}
	if (ovx_vhost_driver_start(a.iface) < 0) {
		VHOST_LOG(ERR, "Failed to start driver for %s\n", a.iface);
		return -1;
	}
	unregister.release();
	unlink.release();
	free_extra.release();
	pc.commit();
	return 0;
}

int ovx_pmd_vhost_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -1;
	const char *name = ovx_vdev_device_name(dev);
	VHOST_LOG(INFO, "Initializing pmd_vhost for %s\n", name);
	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(dev), valid_arguments);
	if (kvlist == nullptr)
		return -1;
	// Runs when probe returns, after eth_dev_vhost_create has copied the socket path into the
	// port's record.
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
	if (ovx_kvargs_count(kvlist, ETH_VHOST_IFACE_ARG) != 1)
		return -1;
	vhost_args a;
	if (ovx::kvargs::apply(kvlist, arg_rows, &a, {OVX_LOGTYPE_PMD, OVX_LOG_ERR, "PMD: ", name}) < 0)
		return -1;
	uint64_t flags = 0;
	if (a.client)
		flags |= OVX_VHOST_USER_CLIENT;
	if (a.dequeue_zero_copy)
		flags |= OVX_VHOST_USER_DEQUEUE_ZERO_COPY;
	if (a.iommu_support)
		flags |= OVX_VHOST_USER_IOMMU_SUPPORT;
	if (dev->device.numa_node == -1)
		dev->device.numa_node = int(ovx_socket_id());
	return eth_dev_vhost_create(dev, a, flags, dev->device.numa_node);
}

// Close comes first, as it ends the connection and the bursts; the ring states are freed after
// that. The data record goes last because port_id is read from it.
int ovx_pmd_vhost_remove(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(dev);
	VHOST_LOG(INFO, "Un-Initializing pmd_vhost for %s\n", name);
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(name);
	if (eth_dev == nullptr)
		return -ENODEV;
	eth_dev_close(eth_dev);
	uint16_t port_id = eth_dev->data->port_id;
	ovx_free(vring_states[port_id]);
	vring_states[port_id] = nullptr;
	ovx::ethdev::release_private_copy(eth_dev);
	return 0;
}

ovx_vdev_driver pmd_vhost_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_vhost"},
	.probe = ovx_pmd_vhost_probe,
	.remove = ovx_pmd_vhost_remove,
};

} // namespace

extern "C" {

// Hands out one ring whose state differs from the one last handed out and marks it as seen, or
// returns -1 if there is none; calling it until -1 drains all changes. Ring 3 gives queue_id 1
// with rx set, ring 2 gives queue_id 1 with rx clear. The scan goes on where the last one ended
// and looks at each ring once at most: with max_vring 3 and index 6 it starts at 6 % 4 = 2.
int ovx_eth_vhost_get_queue_event(uint16_t port_id, struct ovx_eth_vhost_qstate_event *event)
{
	if (port_id >= OVX_MAX_ETHPORTS) {
		VHOST_LOG(ERR, "Invalid port id\n");
		return -1;
	}
	vring_state_rec *s = vring_states[port_id];
	if (s == nullptr) {
		VHOST_LOG(ERR, "Unused port\n");
		return -1;
	}
	ovx::spinlock_guard g(s->lock);
	for (unsigned i = 0; i <= s->max_vring; i++) {
		unsigned idx = s->index++ % (s->max_vring + 1);
		if (s->cur[idx] != s->seen[idx]) {
			s->seen[idx] = s->cur[idx];
			event->queue_id = uint16_t(idx / 2);
			event->rx = idx & 1;
			event->enable = s->cur[idx];
			return 0;
		}
	}
	return -1;
}

// Takes the vid from receive queue 0, so the result is -1 until that queue is set up. A port of
// another driver is not on the list and gives -1 too.
int ovx_eth_vhost_get_vid_from_port_id(uint16_t port_id)
{
	if (!ovx_eth_dev_is_valid_port(port_id))
		return -1;
	ovx::mutex_guard g(internal_list_lock);
	vhost_port_list_entry *e;
	TAILQ_FOREACH(e, &internal_list, next)
	{
		ovx_eth_dev *dev = e->eth_dev;
		if (dev->data->port_id != port_id)
			continue;
		if (dev->data->rx_queues == nullptr || dev->data->rx_queues[0] == nullptr)
			return -1;
		/* Set by the library's thread as devices come and go. */
		return __atomic_load_n(&static_cast<vhost_port_queue *>(dev->data->rx_queues[0])->vid, __ATOMIC_ACQUIRE);
	}
	return -1;
}

} // extern "C"

/* The constructor vdrvinitfn_pmd_vhost_drv registers the driver before main. */
OVX_PMD_REGISTER_VDEV(net_vhost, pmd_vhost_drv)
OVX_PMD_INFO_PARAMS(net_vhost, "iface=<ifc> queues=<int>");
