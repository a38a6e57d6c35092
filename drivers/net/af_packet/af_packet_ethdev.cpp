/*
 * The packet-socket port: an existing kernel interface seen through raw
 * packet sockets with memory-mapped rings, one socket per queue pair.
 *
 *   socket q ── one mapping of 2 × block size × block count bytes:
 *
 *     ┌──────────── receive ring ────────────┬──────────── transmit ring ───────────┐
 *     │ block 0: frame 0 | frame 1 | ...     │ block 0: frame 0 | ...               │
 *     │ block 1: ...                         │ ...                                  │
 *     └──────────────────────────────────────┴──────────────────────────────────────┘
 *
 *   every frame starts with the kernel's 32-byte frame header; its status
 *   word passes the frame between the kernel and this process:
 *     receive:  0 kernel's, bit 0 ours (bit 4: VLAN fields valid)
 *     transmit: 0 free, 1 send request (kernel clears it once sent)
 *
 * The sockets of a port form one fanout group, so the kernel spreads the
 * interface's incoming frames over the queue pairs. Receive copies out of
 * the ring without a system call; transmit copies in and kicks the kernel
 * once per burst.
 *
 * Stop closes the sockets and unmaps their rings; start opens them again,
 * so a port can be stopped and started as often as its users need (bonded
 * restarts, fail-safe re-synchronisation). Each queue pair is driven by one
 * lcore at a time, and never while the port is being stopped or started.
 *
 * The port keeps its data record in a private heap copy; secondaries cannot
 * find it.
 */
#include <errno.h>
#include <limits.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_kvargs.h"
#include "ovx_kvargs_table.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"

#define AFP_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

namespace {

using ovx::ethdev::queue_counter;

constexpr const char ETH_AF_PACKET_IFACE_ARG[] = "iface";
constexpr const char ETH_AF_PACKET_NUM_Q_ARG[] = "qpairs";
constexpr const char ETH_AF_PACKET_BLOCKSIZE_ARG[] = "blocksz";
constexpr const char ETH_AF_PACKET_FRAMESIZE_ARG[] = "framesz";
constexpr const char ETH_AF_PACKET_FRAMECOUNT_ARG[] = "framecnt";
constexpr const char ETH_AF_PACKET_QDISC_BYPASS_ARG[] = "qdisc_bypass";

constexpr int DFLT_BLOCK_SIZE = 1 << 12;
constexpr int DFLT_FRAME_SIZE = 1 << 11;
constexpr int DFLT_FRAME_COUNT = 1 << 9;
constexpr unsigned AFP_MAX_QUEUE_PAIRS = 16;

/* Bytes of the frame header in front of transmit data. */
constexpr unsigned TX_DATA_OFFSET = 32;
/* The MTU leaves room for the frame header, the Ethernet header and the
 * kernel's alignment of the network header. */
constexpr unsigned MTU_FRAME_OVERHEAD = 72;
/* The longest a transmit burst waits for the kernel to free a frame. */
constexpr int TX_POLL_TIMEOUT_MS = 1;

constexpr uint32_t RX_STATUS_USER = 0x1;
constexpr uint32_t RX_STATUS_VLAN_VALID = 0x10;
constexpr uint32_t TX_STATUS_AVAILABLE = 0;
constexpr uint32_t TX_STATUS_SEND_REQUEST = 1;

constexpr uint32_t FANOUT_HASH = 0;
constexpr uint32_t FANOUT_FLAG_DEFRAG = 0x8000;
constexpr uint32_t FANOUT_FLAG_ROLLOVER = 0x1000;


const char *const valid_arguments[] = {
	ETH_AF_PACKET_IFACE_ARG,      ETH_AF_PACKET_NUM_Q_ARG,        ETH_AF_PACKET_BLOCKSIZE_ARG,
	ETH_AF_PACKET_FRAMESIZE_ARG,  ETH_AF_PACKET_FRAMECOUNT_ARG,   ETH_AF_PACKET_QDISC_BYPASS_ARG,
	nullptr,
};

constexpr ovx_eth_link pmd_link = ovx::ethdev::software_link();

/* The kernel's frame header of this ring version. */
static_assert(sizeof(tpacket2_hdr) == 32, "32-byte frame header");
static_assert(offsetof(tpacket2_hdr, tp_status) == 0, "status word first");
static_assert(offsetof(tpacket2_hdr, tp_mac) == 12, "MAC offset at 12");
static_assert(offsetof(tpacket2_hdr, tp_vlan_tci) == 24, "VLAN TCI at 24");
static_assert(sizeof(tpacket_req) == 16, "ring request of four words");

/*
 * Receive side of a pair. Written by the pair's lcore (next_frame and the
 * counters) and by the control thread while the port is stopped (the rest);
 * the counters are read by any thread.
 */
struct afp_rx_queue {
	int sock;                /* shared with the pair's transmit side; -1 when closed */
	iovec *frames;           /* frame_count entries: address and length of each frame */
	uint8_t *map;            /* start of the socket's mapping; MAP_FAILED when unmapped */
	unsigned int frame_count;
	unsigned int next_frame; /* next frame to look at */
	ovx_mempool *pool;
	uint16_t port_id;
	bool receives;           /* the socket is in the port's fanout group */
	queue_counter rx_packets;
	queue_counter rx_bytes;
};

struct afp_tx_queue {
	int sock;
	unsigned int max_data;   /* the largest packet a frame holds */
	iovec *frames;
	uint8_t *map;            /* start of the transmit ring */
	unsigned int frame_count;
	unsigned int next_frame;
	queue_counter tx_packets;
	queue_counter tx_errors;
	queue_counter tx_bytes;
};

struct afp_port_private {
	unsigned queue_pairs;
	unsigned ifindex;
	/* Kept in the record (the shared heap): a copy on the process heap would
	 * be out of reach of other processes and left behind by every exit that
	 * does not remove the port. */
	char ifname[IFNAMSIZ];
	ovx_ether_addr mac;
	tpacket_req ring_req;
	afp_rx_queue rx[AFP_MAX_QUEUE_PAIRS];
	afp_tx_queue tx[AFP_MAX_QUEUE_PAIRS];
	/* What start needs to open the sockets again. */
	int qdisc_bypass;
	uint32_t fanout_arg;
	char dev_name[OVX_ETH_NAME_MAX_LEN];
};

afp_port_private *afp_priv(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<afp_port_private>(dev);
}

uint32_t frame_status(const tpacket2_hdr *h)
{
	return __atomic_load_n(&h->tp_status, __ATOMIC_ACQUIRE);
}

void frame_status_set(tpacket2_hdr *h, uint32_t status)
{
	__atomic_store_n(&h->tp_status, status, __ATOMIC_RELEASE);
}

/* ---- bursts ---------------------------------------------------------- */

uint16_t eth_af_packet_rx(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *pkt_q = static_cast<afp_rx_queue *>(queue);
	if (unlikely(nb_pkts == 0 || pkt_q == nullptr || pkt_q->sock < 0))
		return 0;

	const unsigned frame_count = pkt_q->frame_count;
	unsigned next_frame = pkt_q->next_frame;
	uint16_t num_rx = 0;
	uint64_t num_rx_bytes = 0;
	for (uint16_t i = 0; i < nb_pkts; i++) {
		auto *ppd = static_cast<tpacket2_hdr *>(pkt_q->frames[next_frame].iov_base);
		const uint32_t status = frame_status(ppd);
		if ((status & RX_STATUS_USER) == 0)
			break;
		ovx_mbuf *mbuf = ovx_pktmbuf_alloc(pkt_q->pool);
		if (unlikely(mbuf == nullptr))
			break; /* the frame stays for the next burst */

		const uint16_t len = uint16_t(ppd->tp_snaplen);
		memcpy(ovx_pktmbuf_mtod(mbuf, void *), reinterpret_cast<uint8_t *>(ppd) + ppd->tp_mac, len);
		mbuf->data_len = len;
		mbuf->pkt_len = len;
		if (status & RX_STATUS_VLAN_VALID) {
			mbuf->vlan_tci = ppd->tp_vlan_tci;
			mbuf->ol_flags |= PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;
		}

		frame_status_set(ppd, 0);
		if (++next_frame >= frame_count)
			next_frame = 0;
		mbuf->port = pkt_q->port_id;
		bufs[i] = mbuf;
		num_rx++;
		num_rx_bytes += len;
	}
	pkt_q->next_frame = next_frame;
	pkt_q->rx_packets.add(num_rx);
	pkt_q->rx_bytes.add(num_rx_bytes);
	return num_rx;
}

/* Copies the packet's segments behind the frame header; never more than
 * `room` bytes, whatever the chain claims. */
void copy_to_frame(const ovx_mbuf *mbuf, uint8_t *dst, unsigned room)
{
	for (const ovx_mbuf *seg = mbuf; seg != nullptr && room > 0; seg = seg->next) {
		unsigned n = OVX_MIN(unsigned(seg->data_len), room);
		memcpy(dst, ovx_pktmbuf_mtod(seg, const void *), n);
		dst += n;
		room -= n;
	}
}

uint16_t eth_af_packet_tx(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *pkt_q = static_cast<afp_tx_queue *>(queue);
	if (unlikely(nb_pkts == 0 || pkt_q == nullptr || pkt_q->sock < 0))
		return 0;

	const unsigned frame_count = pkt_q->frame_count;
	unsigned next_frame = pkt_q->next_frame;
	auto *ppd = static_cast<tpacket2_hdr *>(pkt_q->frames[next_frame].iov_base);
	uint16_t num_tx = 0;
	uint64_t num_tx_bytes = 0;
	uint16_t i;
	for (i = 0; i < nb_pkts; i++) {
		/* The kernel has not sent this frame yet: wait for it, but only
		 * briefly, so a stalled interface cannot hold the lcore; what is
		 * left stays with the caller, untouched (waiting before the VLAN
		 * insertion keeps a packet handed back from being tagged twice). */
		if (frame_status(ppd) != TX_STATUS_AVAILABLE) {
			pollfd pfd = {.fd = pkt_q->sock, .events = POLLOUT, .revents = 0};
			if (poll(&pfd, 1, TX_POLL_TIMEOUT_MS) < 0 || (pfd.revents & (POLLERR | POLLNVAL)) ||
			    frame_status(ppd) != TX_STATUS_AVAILABLE)
				break;
		}
		ovx_mbuf *mbuf = bufs[i];
		if (mbuf->ol_flags & PKT_TX_VLAN_PKT) {
			if (ovx_vlan_insert(&mbuf) != 0) {
				ovx_pktmbuf_free(mbuf);
				continue;
			}
		}
		if (mbuf->pkt_len > pkt_q->max_data) {
			ovx_pktmbuf_free(mbuf);
			continue;
		}

		copy_to_frame(mbuf, reinterpret_cast<uint8_t *>(ppd) + TX_DATA_OFFSET, pkt_q->max_data);
		ppd->tp_len = mbuf->pkt_len;
		ppd->tp_snaplen = mbuf->pkt_len;
		frame_status_set(ppd, TX_STATUS_SEND_REQUEST);

		if (++next_frame >= frame_count)
			next_frame = 0;
		ppd = static_cast<tpacket2_hdr *>(pkt_q->frames[next_frame].iov_base);
		num_tx++;
		num_tx_bytes += mbuf->pkt_len;
		ovx_pktmbuf_free(mbuf);
	}

	/* Kick the kernel; should that fail, nothing counts as sent, although
	 * the frames stay marked and leave with the next kick. */
	if (sendto(pkt_q->sock, nullptr, 0, MSG_DONTWAIT, nullptr, 0) == -1) {
		num_tx = 0;
		num_tx_bytes = 0;
	}

	pkt_q->next_frame = next_frame;
	pkt_q->tx_packets.add(num_tx);
	pkt_q->tx_errors.add(i - num_tx);
	pkt_q->tx_bytes.add(num_tx_bytes);
	return i;
}

/* ---- sockets and rings ----------------------------------------------- */

/* Frame i of a ring that starts at `ring`. */
uint8_t *frame_addr(uint8_t *ring, const tpacket_req &req, unsigned i)
{
	const unsigned per_block = req.tp_block_size / req.tp_frame_size;
	return ring + size_t(i / per_block) * req.tp_block_size + size_t(i % per_block) * req.tp_frame_size;
}

size_t ring_bytes(const tpacket_req &req)
{
	return size_t(req.tp_block_size) * req.tp_block_nr;
}

/* Closes pair q's socket and unmaps its rings; the frame arrays stay. */
void close_queue_pair(afp_port_private *p, unsigned q)
{
	afp_rx_queue *rx = &p->rx[q];
	afp_tx_queue *tx = &p->tx[q];
	if (rx->sock >= 0)
		close(rx->sock);
	if (tx->sock >= 0 && tx->sock != rx->sock)
		close(tx->sock);
	rx->sock = -1;
	tx->sock = -1;
	if (rx->map != MAP_FAILED)
		munmap(rx->map, 2 * ring_bytes(p->ring_req));
	rx->map = static_cast<uint8_t *>(MAP_FAILED);
	tx->map = static_cast<uint8_t *>(MAP_FAILED);
}

void close_all_pairs(afp_port_private *p)
{
	for (unsigned q = 0; q < p->queue_pairs; q++)
		close_queue_pair(p, q);
}

bool set_packet_option(int fd, int opt, const void *val, socklen_t len, const char *what,
		       const afp_port_private *p)
{
	if (setsockopt(fd, SOL_PACKET, opt, val, len) == -1) {
		AFP_LOG(ERR, "%s: could not set %s on AF_PACKET socket for %s\n", p->dev_name, what,
			p->ifname);
		return false;
	}
	return true;
}

/*
 * Opens pair q: a new socket with both rings mapped, bound to the interface
 * and, when it is to receive, joined to the port's fanout group. Frame
 * arrays are allocated on first use. On failure the pair is left closed.
 *
 * The kernel hashes every incoming frame to one socket of the group, so a
 * socket whose receive queue nobody polls would swallow its share of the
 * traffic (the slow-protocol frames of a bond, say, all hash alike). Pairs
 * beyond the configured receive queues therefore get a socket of protocol 0:
 * it transmits and receives nothing.
 */
bool open_queue_pair(afp_port_private *p, unsigned q, int numa, bool receives = true)
{
	afp_rx_queue *rx = &p->rx[q];
	afp_tx_queue *tx = &p->tx[q];
	const tpacket_req &req = p->ring_req;

	int fd = socket(AF_PACKET, SOCK_RAW, receives ? htons(ETH_P_ALL) : 0);
	if (fd == -1) {
		AFP_LOG(ERR, "%s: could not open AF_PACKET socket\n", p->dev_name);
		return false;
	}
	rx->sock = fd; /* from here on, close_queue_pair() undoes everything */
	auto undo = ovx::scope_exit([p, q] { close_queue_pair(p, q); });

	int version = TPACKET_V2;
	int loss = 1;
	int bypass = p->qdisc_bypass;
	if (!set_packet_option(fd, PACKET_VERSION, &version, sizeof(version), "PACKET_VERSION", p) ||
	    !set_packet_option(fd, PACKET_LOSS, &loss, sizeof(loss), "PACKET_LOSS", p) ||
	    !set_packet_option(fd, PACKET_QDISC_BYPASS, &bypass, sizeof(bypass), "PACKET_QDISC_BYPASS", p) ||
	    !set_packet_option(fd, PACKET_RX_RING, &req, sizeof(req), "PACKET_RX_RING", p) ||
	    !set_packet_option(fd, PACKET_TX_RING, &req, sizeof(req), "PACKET_TX_RING", p))
		return false;

	rx->map = static_cast<uint8_t *>(
		mmap(nullptr, 2 * ring_bytes(req), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd, 0));
	if (rx->map == MAP_FAILED) {
		AFP_LOG(ERR, "%s: call to mmap failed on AF_PACKET socket for %s\n", p->dev_name, p->ifname);
		return false;
	}
	tx->map = rx->map + ring_bytes(req);

	if (rx->frames == nullptr)
		rx->frames = static_cast<iovec *>(ovx_zmalloc_socket(p->dev_name, req.tp_frame_nr * sizeof(iovec), 0, numa));
	if (tx->frames == nullptr)
		tx->frames = static_cast<iovec *>(ovx_zmalloc_socket(p->dev_name, req.tp_frame_nr * sizeof(iovec), 0, numa));
	if (rx->frames == nullptr || tx->frames == nullptr)
		return false;
	for (unsigned i = 0; i < req.tp_frame_nr; i++) {
		rx->frames[i] = {frame_addr(rx->map, req, i), req.tp_frame_size};
		tx->frames[i] = {frame_addr(tx->map, req, i), req.tp_frame_size};
	}
	rx->frame_count = req.tp_frame_nr;
	rx->next_frame = 0;
	tx->max_data = req.tp_frame_size - TX_DATA_OFFSET;
	tx->frame_count = req.tp_frame_nr;
	tx->next_frame = 0;
	tx->sock = fd;

	sockaddr_ll sll{};
	sll.sll_family = AF_PACKET;
	sll.sll_protocol = receives ? htons(ETH_P_ALL) : 0;
	sll.sll_ifindex = int(p->ifindex);
	if (bind(fd, reinterpret_cast<const sockaddr *>(&sll), sizeof(sll)) == -1) {
		AFP_LOG(ERR, "%s: could not bind AF_PACKET socket to %s\n", p->dev_name, p->ifname);
		return false;
	}
	if (receives &&
	    !set_packet_option(fd, PACKET_FANOUT, &p->fanout_arg, sizeof(p->fanout_arg), "PACKET_FANOUT", p))
		return false;
	rx->receives = receives;
	undo.release();
	return true;
}

/* Opens every pair; on failure none stays open. */
bool open_all_pairs(afp_port_private *p, int numa)
{
	for (unsigned q = 0; q < p->queue_pairs; q++) {
		if (!open_queue_pair(p, q, numa)) {
			close_all_pairs(p);
			return false;
		}
	}
	return true;
}

/*
 * The fanout group of a port: the same for all its sockets, different for
 * every port of this process, even two on one interface (their traffic must
 * not be split between them). The port id goes into the top bits, where
 * the process id and interface index change least.
 */
uint32_t fanout_arg_of(unsigned ifindex, uint16_t port_id)
{
	uint32_t group = (uint32_t(getpid()) ^ ifindex ^ (uint32_t(port_id) << 11)) & 0xFFFF;
	return group | ((FANOUT_HASH | FANOUT_FLAG_DEFRAG | FANOUT_FLAG_ROLLOVER) << 16);
}

/* ---- operations ------------------------------------------------------ */

int eth_dev_start(ovx_eth_dev *dev)
{
	afp_port_private *p = afp_priv(dev);
	/* A stopped port closed its sockets; bring them back. Only the pairs of
	 * configured receive queues stay in (or join) the fanout group. */
	for (unsigned q = 0; q < p->queue_pairs; q++) {
		const bool receives = q < dev->data->nb_rx_queues;
		if (p->rx[q].sock >= 0 && p->rx[q].receives == receives)
			continue;
		close_queue_pair(p, q);
		if (!open_queue_pair(p, q, dev->data->numa_node, receives)) {
			close_all_pairs(p);
			return -EIO;
		}
	}
	return ovx::ethdev::link_up(dev);
}

void eth_dev_stop(ovx_eth_dev *dev)
{
	close_all_pairs(afp_priv(dev));
	ovx::ethdev::link_down(dev);
}

void eth_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	afp_port_private *p = afp_priv(dev);
	info->if_index = p->ifindex;
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = ETH_FRAME_LEN;
	info->max_rx_queues = uint16_t(p->queue_pairs);
	info->max_tx_queues = uint16_t(p->queue_pairs);
	info->min_rx_bufsize = 0;
}

int eth_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	afp_port_private *p = afp_priv(dev);
	const unsigned imax = ovx::ethdev::stats_queues(p->queue_pairs);
	for (unsigned i = 0; i < imax; i++) {
		ovx::ethdev::stats_rx_queue(stats, i, p->rx[i].rx_packets.read(), p->rx[i].rx_bytes.read());
		ovx::ethdev::stats_tx_queue(stats, i, p->tx[i].tx_packets.read(), p->tx[i].tx_bytes.read(),
					    p->tx[i].tx_errors.read());
	}
	return 0;
}

void eth_stats_reset(ovx_eth_dev *dev)
{
	afp_port_private *p = afp_priv(dev);
	for (unsigned i = 0; i < p->queue_pairs; i++) {
		p->rx[i].rx_packets.zero();
		p->rx[i].rx_bytes.zero();
		p->tx[i].tx_packets.zero();
		p->tx[i].tx_errors.zero();
		p->tx[i].tx_bytes.zero();
	}
}

/* Sets or clears interface flag bits; failures are not reported. */
void eth_dev_change_flags(const char *ifname, unsigned flags, unsigned mask)
{
	int s = socket(PF_INET, SOCK_DGRAM, 0);
	if (s < 0)
		return;
	ifreq ifr{};
	snprintf(ifr.ifr_name, IFNAMSIZ, "%s", ifname);
	if (ioctl(s, SIOCGIFFLAGS, &ifr) == 0) {
		ifr.ifr_flags = short((unsigned(ifr.ifr_flags) & mask) | flags);
		ioctl(s, SIOCSIFFLAGS, &ifr);
	}
	close(s);
}

void eth_dev_promiscuous_enable(ovx_eth_dev *dev)
{
	eth_dev_change_flags(afp_priv(dev)->ifname, IFF_PROMISC, ~0U);
}

void eth_dev_promiscuous_disable(ovx_eth_dev *dev)
{
	eth_dev_change_flags(afp_priv(dev)->ifname, 0, ~unsigned(IFF_PROMISC));
}

int eth_dev_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	afp_port_private *p = afp_priv(dev);
	/* Signed: a frame size below the overhead allows no MTU at all. */
	if (int(mtu) > int(p->ring_req.tp_frame_size) - int(MTU_FRAME_OVERHEAD))
		return -EINVAL;
	int s = socket(PF_INET, SOCK_DGRAM, 0);
	if (s < 0)
		return -EINVAL;
	ifreq ifr{};
	snprintf(ifr.ifr_name, IFNAMSIZ, "%s", p->ifname);
	ifr.ifr_mtu = mtu;
	int ret = ioctl(s, SIOCSIFMTU, &ifr);
	close(s);
	return ret < 0 ? -EINVAL : 0;
}

int eth_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_rxconf *, ovx_mempool *mb_pool)
{
	afp_port_private *p = afp_priv(dev);
	if (rx_queue_id >= p->queue_pairs || mb_pool == nullptr)
		return -EINVAL;
	afp_rx_queue *pkt_q = &p->rx[rx_queue_id];
	pkt_q->pool = mb_pool;

	const int buf_size = int(ovx_pktmbuf_data_room_size(mb_pool)) - OVX_PKTMBUF_HEADROOM;
	const int data_size = int(p->ring_req.tp_frame_size) - int(TX_DATA_OFFSET);
	if (data_size > buf_size) {
		AFP_LOG(ERR, "%s: %d bytes will not fit in mbuf (%d bytes)\n",
			dev->data->name, data_size, buf_size);
		return -ENOMEM;
	}
	dev->data->rx_queues[rx_queue_id] = pkt_q;
	pkt_q->port_id = dev->data->port_id;
	return 0;
}

int eth_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int, const ovx_eth_txconf *)
{
	afp_port_private *p = afp_priv(dev);
	if (tx_queue_id >= p->queue_pairs)
		return -EINVAL;
	dev->data->tx_queues[tx_queue_id] = &p->tx[tx_queue_id];
	return 0;
}

const eth_dev_ops ops = [] {
	eth_dev_ops o = ovx::ethdev::software_ops();
	o.dev_start = eth_dev_start;
	o.dev_stop = eth_dev_stop;
	o.dev_close = ovx::ethdev::close_nothing;
	o.promiscuous_enable = eth_dev_promiscuous_enable;
	o.promiscuous_disable = eth_dev_promiscuous_disable;
	o.mtu_set = eth_dev_mtu_set;
	o.stats_get = eth_stats_get;
	o.stats_reset = eth_stats_reset;
	o.dev_info_get = eth_dev_info;
	o.rx_queue_setup = eth_rx_queue_setup;
	o.tx_queue_setup = eth_tx_queue_setup;
	return o;
}();

/* ---- probe and remove ------------------------------------------------ */

struct probe_args {
	const char *name;
	int ctrl_sock = -1;
	int qpairs = 1;
	int blocksize = DFLT_BLOCK_SIZE;
	int framesize = DFLT_FRAME_SIZE;
	int frame_count = DFLT_FRAME_COUNT;
	int qdisc_bypass = 1;
	const char *iface = nullptr;
};

/*
 * Pairs are read in argument order, a later pair overriding an earlier one;
 * the first bad value ends the probe with its message. Sizes and counts are
 * positive (a negative or overflowing size never reaches the ring
 * arithmetic). The parser accepts only the exact keys of valid_arguments,
 * none of which contains another, so matching a key exactly is the same as
 * recognising a key that contains the key's text.
 */
const ovx::kvargs::row arg_rows[] = {
	{ETH_AF_PACKET_NUM_Q_ARG, ovx::kvargs::parse_decimal, 1, AFP_MAX_QUEUE_PAIRS, offsetof(probe_args, qpairs),
	 "%s: invalid qpairs value\n"},
	{ETH_AF_PACKET_BLOCKSIZE_ARG, ovx::kvargs::parse_decimal, 1, INT_MAX, offsetof(probe_args, blocksize),
	 "%s: invalid blocksize value\n"},
	{ETH_AF_PACKET_FRAMESIZE_ARG, ovx::kvargs::parse_decimal, 1, INT_MAX, offsetof(probe_args, framesize),
	 "%s: invalid framesize value\n"},
	{ETH_AF_PACKET_FRAMECOUNT_ARG, ovx::kvargs::parse_decimal, 1, INT_MAX, offsetof(probe_args, frame_count),
	 "%s: invalid framecount value\n"},
	{ETH_AF_PACKET_QDISC_BYPASS_ARG, ovx::kvargs::parse_decimal_or_zero, 0, 1,
	 offsetof(probe_args, qdisc_bypass), "%s: invalid bypass value\n"},
	{ETH_AF_PACKET_IFACE_ARG, ovx::kvargs::parse_string, 0, 0, offsetof(probe_args, iface), nullptr},
};

int open_packet_iface(const char *, const char *, void *extra_args)
{
	int *sock = static_cast<int *>(extra_args);
	*sock = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (*sock == -1) {
		AFP_LOG(ERR, "Could not open AF_PACKET socket\n");
		return -1;
	}
	return 0;
}

/* What the private record owns besides itself: the frame arrays. */
void free_owned(afp_port_private *p)
{
	for (unsigned q = 0; q < AFP_MAX_QUEUE_PAIRS; q++) {
		ovx_free(p->rx[q].frames);
		ovx_free(p->tx[q].frames);
		p->rx[q].frames = nullptr;
		p->tx[q].frames = nullptr;
	}
}

/* The interface's index, name and address into the private record. */
bool read_interface(afp_port_private *p, const probe_args &a)
{
	ifreq ifr{};
	if (strlen(a.iface) >= IFNAMSIZ) {
		AFP_LOG(ERR, "%s: I/F name too long (%s)\n", a.name, a.iface);
		return false;
	}
	memcpy(ifr.ifr_name, a.iface, strlen(a.iface) + 1);
	if (ioctl(a.ctrl_sock, SIOCGIFINDEX, &ifr) == -1) {
		AFP_LOG(ERR, "%s: ioctl failed (SIOCGIFINDEX)\n", a.name);
		return false;
	}
	p->ifindex = unsigned(ifr.ifr_ifindex);
	memcpy(p->ifname, a.iface, strlen(a.iface) + 1);
	if (ioctl(a.ctrl_sock, SIOCGIFHWADDR, &ifr) == -1) {
		AFP_LOG(ERR, "%s: ioctl failed (SIOCGIFHWADDR)\n", a.name);
		return false;
	}
	memcpy(p->mac.addr_bytes, ifr.ifr_hwaddr.sa_data, OVX_ETHER_ADDR_LEN);
	return true;
}

int init_internals(ovx_vdev_device *dev, const probe_args &a, int numa)
{
	const char *name = a.name;
	AFP_LOG(INFO, "%s: creating AF_PACKET-backed ethdev on numa socket %u\n", name, unsigned(numa));

	const unsigned qpairs = unsigned(a.qpairs);
	ovx::ethdev::private_copy<afp_port_private> pc;
	if (!pc.alloc_data(name, numa) || !pc.alloc_private(name, numa) || !pc.alloc_queue_arrays(qpairs, qpairs, numa))
		return -1;
	afp_port_private *p = pc.priv;
	/* Runs before the private record goes: its sockets, rings and arrays. */
	auto undo = ovx::scope_exit([p] {
		close_all_pairs(p);
		free_owned(p);
	});

	p->queue_pairs = qpairs;
	p->qdisc_bypass = a.qdisc_bypass;
	snprintf(p->dev_name, sizeof(p->dev_name), "%s", name);
	for (unsigned q = 0; q < AFP_MAX_QUEUE_PAIRS; q++) {
		p->rx[q].sock = -1;
		p->tx[q].sock = -1;
		p->rx[q].map = static_cast<uint8_t *>(MAP_FAILED);
		p->tx[q].map = static_cast<uint8_t *>(MAP_FAILED);
	}
	p->ring_req.tp_block_size = unsigned(a.blocksize);
	p->ring_req.tp_block_nr = unsigned(a.frame_count / (a.blocksize / a.framesize));
	p->ring_req.tp_frame_size = unsigned(a.framesize);
	p->ring_req.tp_frame_nr = unsigned(a.frame_count);
	if (!read_interface(p, a))
		return -1;

	/* The port id goes into the fanout group, so the port comes first. */
	if (!pc.allocate(name))
		return -1;
	p->fanout_arg = fanout_arg_of(p->ifindex, pc.dev->data->port_id);
	if (!open_all_pairs(p, numa))
		return -1;

	ovx_eth_dev_data *data = pc.copy_shared();
	data->nb_rx_queues = uint16_t(qpairs);
	data->nb_tx_queues = uint16_t(qpairs);
	data->link = pmd_link;
	data->mac_addrs = &p->mac;
	data->numa_node = numa;
	data->dev_flags = 0;
	undo.release();
	ovx_eth_dev *eth_dev = pc.publish(&ops, eth_af_packet_rx, eth_af_packet_tx);
	eth_dev->device = &dev->device;
	eth_dev->intr_handle = nullptr;
	return 0;
}

int probe_with_kvlist(ovx_vdev_device *dev, const ovx_kvargs *kvlist, probe_args *a)
{
	/* The control socket exists only with exactly one interface. */
	if (ovx_kvargs_count(kvlist, ETH_AF_PACKET_IFACE_ARG) == 1) {
		if (ovx_kvargs_process(kvlist, ETH_AF_PACKET_IFACE_ARG, open_packet_iface, &a->ctrl_sock) < 0)
			return -1;
	}
	int numa = dev->device.numa_node;
	if (numa == -1)
		numa = int(ovx_socket_id());
	if (a->ctrl_sock < 0)
		return -1;

	if (ovx::kvargs::apply(kvlist, arg_rows, a, {OVX_LOGTYPE_PMD, OVX_LOG_ERR, "PMD: ", a->name}) < 0)
		return -1;
	if (a->framesize > a->blocksize) {
		AFP_LOG(ERR, "%s: AF_PACKET MMAP frame size exceeds block size!\n", a->name);
		return -1;
	}
	const int block_count = a->frame_count / (a->blocksize / a->framesize);
	if (block_count == 0) {
		AFP_LOG(ERR, "%s: invalid AF_PACKET MMAP parameters\n", a->name);
		return -1;
	}
	AFP_LOG(INFO, "%s: AF_PACKET MMAP parameters:\n", a->name);
	AFP_LOG(INFO, "%s:\tblock size %d\n", a->name, a->blocksize);
	AFP_LOG(INFO, "%s:\tblock count %d\n", a->name, block_count);
	AFP_LOG(INFO, "%s:\tframe size %d\n", a->name, a->framesize);
	AFP_LOG(INFO, "%s:\tframe count %d\n", a->name, a->frame_count);

	return init_internals(dev, *a, numa);
}

int ovx_pmd_af_packet_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -1;
	probe_args a;
	a.name = ovx_vdev_device_name(dev);
	AFP_LOG(INFO, "Initializing pmd_af_packet for %s\n", a.name);

	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(dev), valid_arguments);
	if (kvlist == nullptr)
		return -1;
	int ret = probe_with_kvlist(dev, kvlist, &a);
	if (a.ctrl_sock >= 0)
		close(a.ctrl_sock);
	ovx_kvargs_free(kvlist);
	return ret;
}

int ovx_pmd_af_packet_remove(ovx_vdev_device *dev)
{
	AFP_LOG(INFO, "Closing AF_PACKET ethdev on numa socket %u\n", ovx_socket_id());
	if (dev == nullptr)
		return -1;
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(ovx_vdev_device_name(dev));
	if (eth_dev == nullptr)
		return -1;

	afp_port_private *p = afp_priv(eth_dev);
	/* A port removed while running still holds its sockets and rings. */
	close_all_pairs(p);
	free_owned(p);
	ovx::ethdev::release_private_copy(eth_dev);
	return 0;
}

ovx_vdev_driver pmd_af_packet_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_af_packet"},
	.probe = ovx_pmd_af_packet_probe,
	.remove = ovx_pmd_af_packet_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_af_packet, pmd_af_packet_drv)
OVX_PMD_INFO_PARAMS(net_af_packet,
		    "iface=<string> qpairs=<int> blocksz=<int> framesz=<int> framecnt=<int> qdisc_bypass=<0|1>");
