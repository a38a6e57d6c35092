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
#include "ethdev_private_copy.h"
#include "ovx_ethdev_driver.h"
#include "ovx_kvargs.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"

namespace {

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

const ovx_eth_link pmd_link = {
	.link_speed = OVX_ETH_SPEED_NUM_10G,
	.link_duplex = OVX_ETH_LINK_FULL_DUPLEX,
	.link_autoneg = OVX_ETH_LINK_FIXED,
	.link_status = OVX_ETH_LINK_DOWN,
};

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
	uint64_t rx_packets;
	uint64_t rx_bytes;
};

struct afp_tx_queue {
	int sock;
	unsigned int max_data;   /* the largest packet a frame holds */
	iovec *frames;
	uint8_t *map;            /* start of the transmit ring */
	unsigned int frame_count;
	unsigned int next_frame;
	uint64_t tx_packets;
	uint64_t tx_errors;
	uint64_t tx_bytes;
};

struct afp_port_private {
	unsigned queue_pairs;
	unsigned ifindex;
	char *ifname;
	ovx_ether_addr mac;
	tpacket_req ring_req;
	afp_rx_queue rx[AFP_MAX_QUEUE_PAIRS];
	afp_tx_queue tx[AFP_MAX_QUEUE_PAIRS];
	/* What start needs to open the sockets again. */
	int qdisc_bypass;
	uint32_t fanout_arg;
	char dev_name[OVX_ETH_NAME_MAX_LEN];
};

afp_port_private *priv_of(const ovx_eth_dev *dev)
{
	return static_cast<afp_port_private *>(dev->data->dev_private);
}

void counter_add(uint64_t *c, uint64_t n)
{
	__atomic_store_n(c, __atomic_load_n(c, __ATOMIC_RELAXED) + n, __ATOMIC_RELAXED);
}

uint64_t counter_read(const uint64_t *c)
{
	return __atomic_load_n(c, __ATOMIC_RELAXED);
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
	counter_add(&pkt_q->rx_packets, num_rx);
	counter_add(&pkt_q->rx_bytes, num_rx_bytes);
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
	counter_add(&pkt_q->tx_packets, num_tx);
	counter_add(&pkt_q->tx_errors, i - num_tx);
	counter_add(&pkt_q->tx_bytes, num_tx_bytes);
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

int set_packet_option(int fd, int opt, const void *val, socklen_t len, const char *what,
		      const afp_port_private *p)
{
	if (setsockopt(fd, SOL_PACKET, opt, val, len) == -1) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
			"PMD: %s: could not set %s on AF_PACKET socket for %s\n", p->dev_name, what,
			p->ifname);
		return -1;
	}
	return 0;
}

/*
 * Opens pair q: a new socket with both rings mapped, bound to the interface
 * and joined to the port's fanout group. Frame arrays are allocated on first
 * use. On failure the pair is left closed; -1.
 */
int open_queue_pair(afp_port_private *p, unsigned q, int numa)
{
	afp_rx_queue *rx = &p->rx[q];
	afp_tx_queue *tx = &p->tx[q];
	const tpacket_req &req = p->ring_req;

	int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (fd == -1) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: could not open AF_PACKET socket\n",
			p->dev_name);
		return -1;
	}
	rx->sock = fd; /* from here on, close_queue_pair() undoes everything */

	int version = TPACKET_V2;
	int loss = 1;
	int bypass = p->qdisc_bypass;
	if (set_packet_option(fd, PACKET_VERSION, &version, sizeof(version), "PACKET_VERSION", p) ||
	    set_packet_option(fd, PACKET_LOSS, &loss, sizeof(loss), "PACKET_LOSS", p) ||
	    set_packet_option(fd, PACKET_QDISC_BYPASS, &bypass, sizeof(bypass), "PACKET_QDISC_BYPASS", p) ||
	    set_packet_option(fd, PACKET_RX_RING, &req, sizeof(req), "PACKET_RX_RING", p) ||
	    set_packet_option(fd, PACKET_TX_RING, &req, sizeof(req), "PACKET_TX_RING", p))
		goto fail;

	rx->map = static_cast<uint8_t *>(
		mmap(nullptr, 2 * ring_bytes(req), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_LOCKED, fd, 0));
	if (rx->map == MAP_FAILED) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: call to mmap failed on AF_PACKET socket for %s\n",
			p->dev_name, p->ifname);
		goto fail;
	}
	tx->map = rx->map + ring_bytes(req);

	if (rx->frames == nullptr)
		rx->frames = static_cast<iovec *>(ovx_zmalloc_socket(p->dev_name, req.tp_frame_nr * sizeof(iovec), 0, numa));
	if (tx->frames == nullptr)
		tx->frames = static_cast<iovec *>(ovx_zmalloc_socket(p->dev_name, req.tp_frame_nr * sizeof(iovec), 0, numa));
	if (rx->frames == nullptr || tx->frames == nullptr)
		goto fail;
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

	{
		sockaddr_ll sll{};
		sll.sll_family = AF_PACKET;
		sll.sll_protocol = htons(ETH_P_ALL);
		sll.sll_ifindex = int(p->ifindex);
		if (bind(fd, reinterpret_cast<const sockaddr *>(&sll), sizeof(sll)) == -1) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: could not bind AF_PACKET socket to %s\n",
				p->dev_name, p->ifname);
			goto fail;
		}
	}
	if (set_packet_option(fd, PACKET_FANOUT, &p->fanout_arg, sizeof(p->fanout_arg), "PACKET_FANOUT", p))
		goto fail;
	return 0;

fail:
	close_queue_pair(p, q);
	return -1;
}

/* Opens every pair; on failure none stays open. */
int open_all_pairs(afp_port_private *p, int numa)
{
	for (unsigned q = 0; q < p->queue_pairs; q++) {
		if (open_queue_pair(p, q, numa) != 0) {
			close_all_pairs(p);
			return -1;
		}
	}
	return 0;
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

void set_link_status(ovx_eth_dev *dev, uint16_t status)
{
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	link.link_status = status & 1;
	ovx_eth_link_store(dev, &link);
}

int eth_dev_configure(ovx_eth_dev *)
{
	return 0;
}

int eth_dev_start(ovx_eth_dev *dev)
{
	afp_port_private *p = priv_of(dev);
	/* A stopped port closed its sockets; bring them back. */
	for (unsigned q = 0; q < p->queue_pairs; q++) {
		if (p->rx[q].sock >= 0)
			continue;
		if (open_queue_pair(p, q, dev->data->numa_node) != 0) {
			close_all_pairs(p);
			return -5;
		}
	}
	set_link_status(dev, OVX_ETH_LINK_UP);
	return 0;
}

void eth_dev_stop(ovx_eth_dev *dev)
{
	close_all_pairs(priv_of(dev));
	set_link_status(dev, OVX_ETH_LINK_DOWN);
}

void eth_dev_close(ovx_eth_dev *)
{
}

int eth_link_update(ovx_eth_dev *, int)
{
	return 0;
}

void eth_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	afp_port_private *p = priv_of(dev);
	info->if_index = p->ifindex;
	info->max_mac_addrs = 1;
	info->max_rx_pktlen = ETH_FRAME_LEN;
	info->max_rx_queues = uint16_t(p->queue_pairs);
	info->max_tx_queues = uint16_t(p->queue_pairs);
	info->min_rx_bufsize = 0;
}

int eth_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	afp_port_private *p = priv_of(dev);
	const unsigned imax = OVX_MIN(p->queue_pairs, unsigned(OVX_ETHDEV_QUEUE_STAT_CNTRS));
	for (unsigned i = 0; i < imax; i++) {
		stats->q_ipackets[i] = counter_read(&p->rx[i].rx_packets);
		stats->q_ibytes[i] = counter_read(&p->rx[i].rx_bytes);
		stats->ipackets += stats->q_ipackets[i];
		stats->ibytes += stats->q_ibytes[i];
		stats->q_opackets[i] = counter_read(&p->tx[i].tx_packets);
		stats->q_obytes[i] = counter_read(&p->tx[i].tx_bytes);
		stats->q_errors[i] = counter_read(&p->tx[i].tx_errors);
		stats->opackets += stats->q_opackets[i];
		stats->obytes += stats->q_obytes[i];
		stats->oerrors += stats->q_errors[i];
	}
	return 0;
}

void eth_stats_reset(ovx_eth_dev *dev)
{
	afp_port_private *p = priv_of(dev);
	for (unsigned i = 0; i < p->queue_pairs; i++) {
		__atomic_store_n(&p->rx[i].rx_packets, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&p->rx[i].rx_bytes, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&p->tx[i].tx_packets, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&p->tx[i].tx_errors, 0, __ATOMIC_RELAXED);
		__atomic_store_n(&p->tx[i].tx_bytes, 0, __ATOMIC_RELAXED);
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
	eth_dev_change_flags(priv_of(dev)->ifname, IFF_PROMISC, ~0U);
}

void eth_dev_promiscuous_disable(ovx_eth_dev *dev)
{
	eth_dev_change_flags(priv_of(dev)->ifname, 0, ~unsigned(IFF_PROMISC));
}

int eth_dev_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	afp_port_private *p = priv_of(dev);
	/* Signed: a frame size below the overhead allows no MTU at all. */
	if (int(mtu) > int(p->ring_req.tp_frame_size) - int(MTU_FRAME_OVERHEAD))
		return -22;
	int s = socket(PF_INET, SOCK_DGRAM, 0);
	if (s < 0)
		return -22;
	ifreq ifr{};
	snprintf(ifr.ifr_name, IFNAMSIZ, "%s", p->ifname);
	ifr.ifr_mtu = mtu;
	int ret = ioctl(s, SIOCSIFMTU, &ifr);
	close(s);
	return ret < 0 ? -22 : 0;
}

int eth_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_rxconf *, ovx_mempool *mb_pool)
{
	afp_port_private *p = priv_of(dev);
	if (rx_queue_id >= p->queue_pairs || mb_pool == nullptr)
		return -22;
	afp_rx_queue *pkt_q = &p->rx[rx_queue_id];
	pkt_q->pool = mb_pool;

	const int buf_size = int(ovx_pktmbuf_data_room_size(mb_pool)) - OVX_PKTMBUF_HEADROOM;
	const int data_size = int(p->ring_req.tp_frame_size) - int(TX_DATA_OFFSET);
	if (data_size > buf_size) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: %d bytes will not fit in mbuf (%d bytes)\n",
			dev->data->name, data_size, buf_size);
		return -12;
	}
	dev->data->rx_queues[rx_queue_id] = pkt_q;
	pkt_q->port_id = dev->data->port_id;
	return 0;
}

int eth_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int, const ovx_eth_txconf *)
{
	afp_port_private *p = priv_of(dev);
	if (tx_queue_id >= p->queue_pairs)
		return -22;
	dev->data->tx_queues[tx_queue_id] = &p->tx[tx_queue_id];
	return 0;
}

void eth_queue_release(void *)
{
}

const eth_dev_ops ops = [] {
	eth_dev_ops o{};
	o.dev_configure = eth_dev_configure;
	o.dev_start = eth_dev_start;
	o.dev_stop = eth_dev_stop;
	o.dev_close = eth_dev_close;
	o.link_update = eth_link_update;
	o.promiscuous_enable = eth_dev_promiscuous_enable;
	o.promiscuous_disable = eth_dev_promiscuous_disable;
	o.mtu_set = eth_dev_mtu_set;
	o.stats_get = eth_stats_get;
	o.stats_reset = eth_stats_reset;
	o.dev_info_get = eth_dev_info;
	o.rx_queue_setup = eth_rx_queue_setup;
	o.rx_queue_release = eth_queue_release;
	o.tx_queue_setup = eth_tx_queue_setup;
	o.tx_queue_release = eth_queue_release;
	return o;
}();

/* ---- probe and remove ------------------------------------------------ */

struct probe_args {
	const char *name;
	int ctrl_sock = -1;
	unsigned qpairs = 1;
	int blocksize = DFLT_BLOCK_SIZE;
	int framesize = DFLT_FRAME_SIZE;
	int frame_count = DFLT_FRAME_COUNT;
	int qdisc_bypass = 1;
	const char *iface = nullptr;
};

int open_packet_iface(const char *, const char *, void *extra_args)
{
	int *sock = static_cast<int *>(extra_args);
	*sock = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
	if (*sock == -1) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Could not open AF_PACKET socket\n");
		return -1;
	}
	return 0;
}

/*
 * A positive decimal number (sizes and counts); what is not one is refused,
 * so a negative or overflowing size cannot pass the checks and reach the
 * ring arithmetic.
 */
bool parse_positive(const char *value, long max, int *out)
{
	errno = 0;
	char *end = nullptr;
	long v = strtol(value, &end, 10);
	if (errno != 0 || end == value || v <= 0 || v > max)
		return false;
	*out = int(v);
	return true;
}

/* Reads the numeric keys in argument order (a later pair overrides an
 * earlier one); -1 after the message of the first bad value. */
int read_numeric_args(const ovx_kvargs *kvlist, probe_args *a)
{
	for (unsigned k = 0; k < kvlist->count; k++) {
		const ovx_kvargs_pair *pair = &kvlist->pairs[k];
		int v = 0;
		if (strstr(pair->key, ETH_AF_PACKET_NUM_Q_ARG) != nullptr) {
			if (!parse_positive(pair->value, AFP_MAX_QUEUE_PAIRS, &v)) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: invalid qpairs value\n", a->name);
				return -1;
			}
			a->qpairs = unsigned(v);
		} else if (strstr(pair->key, ETH_AF_PACKET_BLOCKSIZE_ARG) != nullptr) {
			if (!parse_positive(pair->value, INT_MAX, &v)) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: invalid blocksize value\n", a->name);
				return -1;
			}
			a->blocksize = v;
		} else if (strstr(pair->key, ETH_AF_PACKET_FRAMESIZE_ARG) != nullptr) {
			if (!parse_positive(pair->value, INT_MAX, &v)) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: invalid framesize value\n", a->name);
				return -1;
			}
			a->framesize = v;
		} else if (strstr(pair->key, ETH_AF_PACKET_FRAMECOUNT_ARG) != nullptr) {
			if (!parse_positive(pair->value, INT_MAX, &v)) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: invalid framecount value\n", a->name);
				return -1;
			}
			a->frame_count = v;
		} else if (strstr(pair->key, ETH_AF_PACKET_QDISC_BYPASS_ARG) != nullptr) {
			long b = strtol(pair->value, nullptr, 10);
			if (b != 0 && b != 1) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: invalid bypass value\n", a->name);
				return -1;
			}
			a->qdisc_bypass = int(b);
		} else if (strstr(pair->key, ETH_AF_PACKET_IFACE_ARG) != nullptr) {
			a->iface = pair->value;
		}
	}
	return 0;
}

void free_port_memory(afp_port_private *p)
{
	if (p == nullptr)
		return;
	for (unsigned q = 0; q < AFP_MAX_QUEUE_PAIRS; q++) {
		ovx_free(p->rx[q].frames);
		ovx_free(p->tx[q].frames);
	}
	free(p->ifname);
	ovx_free(p);
}

void release_port(ovx_eth_dev *eth_dev)
{
	char name[OVX_ETH_NAME_MAX_LEN];
	memcpy(name, eth_dev->data->name, sizeof(name));
	const uint16_t port_id = eth_dev->data->port_id;
	ovx_eth_dev_release_port(eth_dev);
	ovx_ethdev_private_copy::release_shared_record(port_id, name);
}

int init_internals(ovx_vdev_device *dev, const probe_args &a, int numa)
{
	const char *name = a.name;
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s: creating AF_PACKET-backed ethdev on numa socket %u\n",
		name, unsigned(numa));

	auto *data = static_cast<ovx_eth_dev_data *>(ovx_zmalloc_socket(name, sizeof(ovx_eth_dev_data), 0, numa));
	auto *p = static_cast<afp_port_private *>(
		ovx_zmalloc_socket(name, sizeof(afp_port_private), OVX_CACHE_LINE_SIZE, numa));
	auto **rxq = static_cast<void **>(ovx_zmalloc_socket("ethdev->rx_queues", a.qpairs * sizeof(void *), 0, numa));
	auto **txq = static_cast<void **>(ovx_zmalloc_socket("ethdev->tx_queues", a.qpairs * sizeof(void *), 0, numa));
	ovx_eth_dev *eth_dev = nullptr;
	if (data == nullptr || p == nullptr || rxq == nullptr || txq == nullptr)
		goto fail;

	p->queue_pairs = a.qpairs;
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

	{
		ifreq ifr{};
		if (strlen(a.iface) >= IFNAMSIZ) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: I/F name too long (%s)\n", name, a.iface);
			goto fail;
		}
		memcpy(ifr.ifr_name, a.iface, strlen(a.iface) + 1);
		if (ioctl(a.ctrl_sock, SIOCGIFINDEX, &ifr) == -1) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: ioctl failed (SIOCGIFINDEX)\n", name);
			goto fail;
		}
		p->ifindex = unsigned(ifr.ifr_ifindex);
		p->ifname = strdup(a.iface);
		if (p->ifname == nullptr)
			goto fail;
		if (ioctl(a.ctrl_sock, SIOCGIFHWADDR, &ifr) == -1) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: ioctl failed (SIOCGIFHWADDR)\n", name);
			goto fail;
		}
		memcpy(p->mac.addr_bytes, ifr.ifr_hwaddr.sa_data, OVX_ETHER_ADDR_LEN);
	}

	/* The port id goes into the fanout group, so the port comes first. */
	eth_dev = ovx_eth_dev_allocate(name);
	if (eth_dev == nullptr)
		goto fail;
	p->fanout_arg = fanout_arg_of(p->ifindex, eth_dev->data->port_id);
	if (open_all_pairs(p, numa) != 0)
		goto fail;

	memcpy(data, eth_dev->data, sizeof(*data));
	data->rx_queues = rxq;
	data->tx_queues = txq;
	data->nb_rx_queues = uint16_t(a.qpairs);
	data->nb_tx_queues = uint16_t(a.qpairs);
	data->dev_private = p;
	data->link = pmd_link;
	data->mac_addrs = &p->mac;
	data->kdrv = OVX_KDRV_NONE;
	data->numa_node = numa;
	data->dev_flags = 0;
	eth_dev->data = data;
	eth_dev->dev_ops = &ops;
	eth_dev->device = &dev->device;
	eth_dev->intr_handle = nullptr;
	eth_dev->rx_burst = eth_af_packet_rx;
	eth_dev->tx_burst = eth_af_packet_tx;
	return 0;

fail:
	if (eth_dev != nullptr)
		release_port(eth_dev);
	if (p != nullptr)
		close_all_pairs(p);
	free_port_memory(p);
	ovx_free(txq);
	ovx_free(rxq);
	ovx_free(data);
	return -1;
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

	if (read_numeric_args(kvlist, a) != 0)
		return -1;
	if (a->framesize > a->blocksize) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: AF_PACKET MMAP frame size exceeds block size!\n",
			a->name);
		return -1;
	}
	if (a->frame_count / (a->blocksize / a->framesize) == 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: invalid AF_PACKET MMAP parameters\n", a->name);
		return -1;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s: AF_PACKET MMAP parameters:\n", a->name);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s:\tblock size %d\n", a->name, a->blocksize);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s:\tblock count %d\n", a->name,
		a->frame_count / (a->blocksize / a->framesize));
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s:\tframe size %d\n", a->name, a->framesize);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s:\tframe count %d\n", a->name, a->frame_count);

	return init_internals(dev, *a, numa);
}

int ovx_pmd_af_packet_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -1;
	probe_args a;
	a.name = ovx_vdev_device_name(dev);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Initializing pmd_af_packet for %s\n", a.name);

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
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Closing AF_PACKET ethdev on numa socket %u\n",
		ovx_socket_id());
	if (dev == nullptr)
		return -1;
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(ovx_vdev_device_name(dev));
	if (eth_dev == nullptr)
		return -1;

	ovx_eth_dev_data *data = eth_dev->data;
	auto *p = static_cast<afp_port_private *>(data->dev_private);
	/* A port removed while running still holds its sockets and rings. */
	close_all_pairs(p);
	/* The queue arrays are the class's once configured and gone once
	 * closed; a port removed before that still holds its own. */
	void **rxq = data->rx_queues;
	void **txq = data->tx_queues;
	release_port(eth_dev);
	ovx_free(rxq);
	ovx_free(txq);
	free_port_memory(p);
	ovx_free(data);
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
