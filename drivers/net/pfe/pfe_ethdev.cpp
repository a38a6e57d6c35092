/*
 * The packet-forwarding engine's Ethernet ports (pfe_ethdev.h): probe from
 * the device tree, the operations, the bursts over the host interface, and
 * the release of the last port, which stops the HIF and frees g_pfe.
 */
#include "pfe_ethdev.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <unistd.h>

#include "of.h"
#include "ovx_bus_vdev.h"
#include "ovx_devfile.h"
#include "ovx_io.h"
#include "ovx_kvargs.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_platform.h"
#include "ovx_pmd_info.h"

namespace ovx::pfe {

// Runs the Ethernet ports that share one engine record. The first probe creates it from the device
// tree, maps the registers and starts the host interface; later probes add ports, and releasing
// the last one tears it down. A probed port is stopped with dummy bursts; the first receive queue
// setup brings up the shared rings, and the start operation registers the port as a client and
// installs the real bursts. Receive goes through the shared ring to a client queue and on to the
// caller; sent buffers come back through pfe_eth_event_handler(), which frees them. Probe and
// release take no lock on this pointer, so their callers must not overlap.
pfe_dev *g_pfe;

namespace {

constexpr const char PFE_VDEV_GEM_ID_ARG[] = "intf";
const char *const valid_arguments[] = {PFE_VDEV_GEM_ID_ARG, nullptr};
constexpr uint16_t PFE_MAX_RX_PKT_LEN = 10258;
constexpr uint16_t PFE_MAX_MTU = 10240;
constexpr unsigned PFE_RX_BURST_DRAIN = 32;
// Fixed depths for the client queues; the queue setup operations ignore the size they are given.
constexpr unsigned RX_QUEUE_DEPTH = 64, TX_QUEUE_DEPTH = 2048;
/* MTU to maximum frame: Ethernet header, a tag and the check sequence. */
constexpr int PFE_ETH_OVERHEAD = 18;
// An exclusive end, 0x80000000: a buffer may end exactly there. It is 64 bits wide so that sums of
// IO addresses are compared without wrapping.
const uint64_t PFE_DMA_LIMIT = uint64_t(HIF_ADDR_MASK) + 1;

// The list is handed out as a bare pointer, so the closing 0 has to stay last to mark its end.
const uint32_t pfe_ptypes[] = {
	OVX_PTYPE_L2_ETHER, OVX_PTYPE_L3_IPV4, OVX_PTYPE_L3_IPV4_EXT, OVX_PTYPE_L3_IPV6, OVX_PTYPE_L3_IPV6_EXT,
	OVX_PTYPE_L4_TCP,   OVX_PTYPE_L4_UDP,  OVX_PTYPE_L4_SCTP,     0,
};

pfe_eth_priv *priv_of(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<pfe_eth_priv>(dev);
}

// The flush makes a printed message appear at once even when standard output is a pipe or a file.
void hal_log(int level, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	if (level == PFE_HAL_PRINT) {
		vprintf(fmt, ap);
		fflush(stdout);
	} else {
		ovx_vlog(OVX_LOG_ERR, OVX_LOGTYPE_PMD, fmt, ap);
	}
	va_end(ap);
}

/* ---- bursts ----------------------------------------------------------- */

uint16_t pfe_dummy_recv_pkts(void *, ovx_mbuf **, uint16_t)
{
	// Lets a stopped port keep a callable burst pointer, so a polling thread gets zero packets
	// instead of touching a disabled port.
	return 0;
}

uint16_t pfe_dummy_xmit_pkts(void *, ovx_mbuf **, uint16_t)
{
	return 0;
}

// The polling receive plus a bounded sleep: when there is nothing to do, the call waits up to 1 ms
// for an interrupt before it returns.
uint16_t pfe_recv_pkts_on_intr(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *queue = static_cast<hif_client_queue *>(rxq);
	pfe_eth_priv *priv = queue->priv;
	pfe_dev *pfe = priv->pfe;
	pfe_tx_do_cleanup(pfe);
	const int work = pfe_hif_rx_process(pfe, nb_pkts);
	const int got = hif_lib_receive_pkt(queue, pfe->hif.shm->pool, rx_pkts, nb_pkts);
	// Either zero leads to the wait: the ring may have given work with nothing for this queue, or
	// the queue may have held older frames while the ring was idle. In the latter case the frames
	// already taken are still returned after the wait.
	if (work == 0 || got == 0) {
		// Written before the wait, so that new frames can raise the interrupt that ends it. The
		// value 5 covers the HIF_INT and HIF_RXPKT_INT bits.
		ovx_io_write32(CBUS_ADDR(HIF_BASE_ADDR + HIF_INT_SRC), HIF_INT_REARM);
		epoll_event ev;
		// A signal is an ordinary early wake-up, hence no message for EINTR.
		if (epoll_wait(pfe->hif.epoll_fd, &ev, 1, 1) < 0 && errno != EINTR)
			PFE_LOG(ERR, "%s(): epoll_wait fails with %d\n\n", __func__, errno);
		uint64_t n;
		// Reading resets the event counter; left as it is, it would make the next wait return at
		// once. EAGAIN is what a non-blocking eventfd gives when the wait merely timed out.
		if (read(pfe->hif.event_fd, &n, sizeof(n)) < 0 && errno != EAGAIN)
			PFE_LOG(ERR, "%s(): eventfd read fails with %d\n\n", __func__, errno);
	}
	return uint16_t(got);
}

/* Whether the segments of `m` can go out: the first has room for the
 * header in front, each buffer's IO address fits 31 bits and its length
 * (the header's included) the descriptor's 14-bit field. */
bool pkt_fits(const ovx_mbuf *m)
{
	if (ovx_pktmbuf_headroom(m) < HIF_TX_HDR_SIZE)
		return false;
	// Only the first buffer carries the 6-byte header, so the loop step drops the extra to 0 after
	// it. The first buffer may hold 16383 - 6 = 16377 bytes, later ones 16383.
	uint32_t extra = HIF_TX_HDR_SIZE;
	for (const ovx_mbuf *s = m; s != nullptr; s = s->next, extra = 0)
		if (s->buf_iova + s->data_off + s->data_len > PFE_DMA_LIMIT || s->data_len + extra > BD_CTRL_BUFLEN_MASK)
			return false;
	return true;
}

/* Room for a packet of `segs` buffers in the HIF ring and the client queue. */
bool tx_room(const pfe_hif *hif, const hif_client_queue *q, unsigned segs)
{
	return hif_tx_avail(hif) >= segs && hif_lib_tx_free(q) >= segs;
}

// Must run with tx_lock held and after pkt_fits() and tx_room() have passed, since nothing is
// checked here and a chain cannot be half posted.
void xmit_one(pfe_eth_priv *priv, hif_client_queue *queue, ovx_mbuf *m)
{
	const unsigned qid = queue->queue_id;
	if (m->nb_segs == 1) {
		hif_lib_xmit_pkt(&priv->client, qid, m->buf_iova + m->data_off, ovx_pktmbuf_mtod(m, void *), m->pkt_len,
				 0, HIF_FIRST_BUFFER | HIF_DATA_VALID | HIF_LAST_BUFFER, m);
		return;
	}
	// A three-buffer packet is posted with HIF_FIRST_BUFFER, then 0, then HIF_DATA_VALID |
	// HIF_LAST_BUFFER.
	uint16_t flags = HIF_FIRST_BUFFER;
	for (ovx_mbuf *s = m; s != nullptr;) {
		// Read before posting: once posted, the buffer belongs to the completion path, which
		// clears its next pointer and frees it.
		ovx_mbuf *next = s->next;
		if (next == nullptr)
			flags = HIF_DATA_VALID | HIF_LAST_BUFFER;
		// Each segment is posted as its own token, so each one is completed and freed separately.
		hif_lib_xmit_pkt(&priv->client, qid, s->buf_iova + s->data_off, ovx_pktmbuf_mtod(s, void *),
				 s->data_len, 0, flags, s);
		flags = 0;
		s = next;
	}
}

} // namespace

// Reclaims sent buffers first, then lets the host interface process up to nb_pkts, and only then
// empties this queue into rx_pkts. The processing step takes the whole engine, not this queue, so
// the result may be smaller than the work done.
uint16_t pfe_recv_pkts(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	auto *queue = static_cast<hif_client_queue *>(rxq);
	pfe_dev *pfe = queue->priv->pfe;
	pfe_tx_do_cleanup(pfe);
	pfe_hif_rx_process(pfe, nb_pkts);
	return uint16_t(hif_lib_receive_pkt(queue, pfe->hif.shm->pool, rx_pkts, nb_pkts));
}

/*
 * Posts each packet whole, or stops: a packet goes only when the HIF ring
 * and the client queue hold all its buffers (the hardware still owns the
 * others) and every buffer's IO address fits 31 bits. The number posted.
 */
uint16_t pfe_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	auto *queue = static_cast<hif_client_queue *>(tx_queue);
	pfe_eth_priv *priv = queue->priv;
	pfe_dev *pfe = priv->pfe;
	pfe_hif *hif = &pfe->hif;
	uint16_t i = 0;
	// Allows one reclaim per burst. A second shortage ends the loop, so a full ring cannot keep
	// the caller spinning under the lock.
	bool cleaned = false;
	ovx_spinlock_lock(&hif->tx_lock);
	while (i < nb_pkts) {
		ovx_mbuf *m = tx_pkts[i];
		// Ends the burst rather than skipping the packet: the return value is a count from the
		// front of tx_pkts, so the packet at that index and those behind it stay with the caller.
		if (!pkt_fits(m))
			break;
		if (!tx_room(hif, queue, m->nb_segs)) {
			if (cleaned)
				break;
			// The lock is given up for the reclaim. The continue then tests the same packet again,
			// because another sender may have used the room in the meantime.
			ovx_spinlock_unlock(&hif->tx_lock);
			pfe_tx_do_cleanup(pfe);
			ovx_spinlock_lock(&hif->tx_lock);
			cleaned = true;
			continue;
		}
		xmit_one(priv, queue, m);
		pfe_count(&priv->stats.obytes, m->pkt_len);
		// Sets the start bit that hif_tx_enable() leaves out, so the engine walks the descriptors
		// just posted.
		ovx_io_write32(CBUS_ADDR(HIF_BASE_ADDR + HIF_TX_CTRL), HIF_CTRL_WALK);
		i++;
	}
	ovx_spinlock_unlock(&hif->tx_lock);
	pfe_count(&priv->stats.opackets, i);
	pfe_tx_do_cleanup(pfe);
	return i;
}

// Takes back what xmit_one() posted: the tokens are the mbufs themselves. Other events are
// ignored.
int pfe_eth_event_handler(void *data, int event, int)
{
	auto *priv = static_cast<pfe_eth_priv *>(data);
	if (event != EVENT_TXDONE_IND)
		return 0;
	// The second bound is the number of queues the client was registered with, so queues that were
	// never set up are not visited.
	for (unsigned q = 0; q < emac_txq_cnt && q < priv->client.tx_qn; q++) {
		unsigned flags;
		void *token;
		while ((token = hif_lib_tx_get_next_complete(&priv->client, q, &flags)) != nullptr) {
			auto *m = static_cast<ovx_mbuf *>(token);
			// The segment is cut from its chain before the free. ovx_pktmbuf_free() follows the
			// chain and would otherwise release later segments, which have completions of their
			// own.
			m->next = nullptr;
			m->nb_segs = 1;
			ovx_pktmbuf_free(m);
		}
	}
	hif_lib_event_handler_start(&priv->client, EVENT_TXDONE_IND, 0);
	return 0;
}

namespace {

// Polling threads may read these pointers at any time, so they are stored atomically to be seen
// whole. The two stores are separate and do not wait for a burst already running.
void set_bursts(ovx_eth_dev *dev, eth_rx_burst_t rx, eth_tx_burst_t tx)
{
	__atomic_store_n(&dev->rx_burst, rx, __ATOMIC_RELAXED);
	__atomic_store_n(&dev->tx_burst, tx, __ATOMIC_RELAXED);
}

// One bit per port id: port 1 tests 0x2. The bit outlasts a stop, which lets pfe_eth_open() tell a
// restart from a first start.
bool client_registered(const pfe_eth_priv *priv)
{
	return priv->pfe->hif.shm->g_client_status[0] & (1u << priv->id);
}

/* ---- operations ------------------------------------------------------- */

int pfe_eth_configure(ovx_eth_dev *)
{
	return 0;
}

// The bursts are installed last, when the client is registered and the hardware enabled; a poll
// before that still meets the dummies.
int pfe_eth_open(ovx_eth_dev *dev)
{
	pfe_eth_priv *priv = priv_of(dev);
	hif_client *client = &priv->client;
	if (client_registered(priv)) {
		/* What arrived while the port was stopped is stale. */
		ovx_mbuf *pkts[PFE_RX_BURST_DRAIN];
		int n;
		// Takes up to 32 frames at a time until the queue is empty. Without this, a restarted port
		// would first deliver frames from before the stop.
		while ((n = hif_lib_receive_pkt(&client->rx_q[0], priv->pfe->hif.shm->pool, pkts,
						PFE_RX_BURST_DRAIN)) > 0)
			for (int k = 0; k < n; k++)
				ovx_pktmbuf_free(pkts[k]);
	} else {
		// Filled in before registration, which takes the client as its only argument. A restart
		// skips this branch and keeps the values.
		client->id = priv->id;
		client->tx_qn = emac_txq_cnt;
		client->rx_qn = 1;
		client->tx_qsize = TX_QUEUE_DEPTH;
		client->rx_qsize = RX_QUEUE_DEPTH;
		client->port_id = dev->data->port_id;
		client->priv = priv;
		client->pfe = priv->pfe;
		client->event_handler = pfe_eth_event_handler;
		// A failure returns before the hardware is enabled, so the port stays stopped with its
		// dummy bursts.
		const int rc = hif_lib_client_register(client);
		if (rc != 0) {
			PFE_LOG(ERR, "%s(): hif_lib_client_register(%d) failed\n", __func__, client->id);
			return rc;
		}
	}
	// The packet interface is enabled ahead of the MAC that feeds it; pfe_eth_stop() goes in the
	// opposite order.
	gpi_enable(priv->GPI_baseaddr);
	gemac_enable(priv->EMAC_baseaddr);
	// Only the presence of the variable counts: an empty value or "0" also selects the interrupt
	// mode. It is looked up at each start.
	if (getenv("PPFE_INTR_SUPPORT") != nullptr) {
		PFE_LOG(INFO, "PMD: PPFE INTERRUPT Mode enabled\n");
		set_bursts(dev, pfe_recv_pkts_on_intr, pfe_xmit_pkts);
	} else {
		set_bursts(dev, pfe_recv_pkts, pfe_xmit_pkts);
	}
	return 0;
}

// The client stays registered, and frames still in its queue are left for the next pfe_eth_open()
// to discard.
void pfe_eth_stop(ovx_eth_dev *dev)
{
	pfe_eth_priv *priv = priv_of(dev);
	gemac_disable(priv->EMAC_baseaddr);
	gpi_disable(priv->GPI_baseaddr);
	set_bursts(dev, pfe_dummy_recv_pkts, pfe_dummy_xmit_pkts);
}

int pfe_link_up(ovx_eth_dev *dev)
{
	pfe_eth_priv *priv = priv_of(dev);
	gpi_enable(priv->GPI_baseaddr);
	gemac_enable(priv->EMAC_baseaddr);
	return 0;
}

int pfe_link_down(ovx_eth_dev *dev)
{
	pfe_eth_stop(dev);
	return 0;
}

void pfe_eth_close(ovx_eth_dev *dev);

// Returns 0 when the state changed and was stored, -1 when it is the same as before. With no
// control device, or when its ioctl fails, the link counts as up.
int pfe_eth_link_update(ovx_eth_dev *dev, int)
{
	pfe_eth_priv *priv = priv_of(dev);
	ovx_eth_link old;
	ovx_eth_link_load(dev, &old);
	int status = 1;
	if (priv->link_fd >= 0) {
		const unsigned long req = priv->id == 0   ? PFE_CDEV_ETH0_STATE_GET
					  : priv->id == 1 ? PFE_CDEV_ETH1_STATE_GET
							  : 0;
		int st = 1;
		if (ovx_devfile_ioctl(priv->link_fd, req, &st) < 0)
			PFE_LOG(ERR, "%s(): Unable to fetch link status (ioctl)\n\n", __func__);
		else
			status = st != 0;
		PFE_LOG(DEBUG, "%s(): Fetched link state (%d) for dev %d.\n\n", __func__, status, priv->id);
	}
	// Only the up or down state is compared; speed and duplex are constants here, so they cannot
	// differ between two updates.
	if (old.link_status == unsigned(status)) {
		PFE_LOG(DEBUG, "%s(): No change in link status; Not updating.\n\n", __func__);
		return -1;
	}
	ovx_eth_link link{};
	link.link_speed = OVX_ETH_SPEED_NUM_1G;
	link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
	link.link_autoneg = OVX_ETH_LINK_AUTONEG;
	link.link_status = uint16_t(status);
	ovx_eth_link_store(dev, &link);
	PFE_LOG(INFO, "PMD: Port (%d) link is %s\n\n", dev->data->port_id, status ? "up" : "down");
	return 0;
}

void pfe_promiscuous_enable(ovx_eth_dev *dev)
{
	pfe_eth_priv *priv = priv_of(dev);
	priv->promisc = 1;
	dev->data->promiscuous = 1;
	gemac_enable_copy_all(priv->EMAC_baseaddr);
}

void pfe_promiscuous_disable(ovx_eth_dev *dev)
{
	pfe_eth_priv *priv = priv_of(dev);
	priv->promisc = 0;
	dev->data->promiscuous = 0;
	gemac_disable_copy_all(priv->EMAC_baseaddr);
}

void pfe_allmulticast_enable(ovx_eth_dev *dev)
{
	// With all 64 filter bits set, every group address matches, whichever bit it hashes to.
	const uint32_t all[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
	gemac_set_hash(priv_of(dev)->EMAC_baseaddr, all);
	dev->data->all_multicast = 1;
}

void pfe_allmulticast_disable(ovx_eth_dev *) {}

int pfe_dev_add_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *addr, uint32_t index, uint32_t)
{
	if (index >= 1 && index <= 4)
		gemac_set_laddrN(priv_of(dev)->EMAC_baseaddr, addr->addr_bytes, index);
	return 0;
}

// Programs slot 1 of the MAC and then the stored copy, so both EMAC_baseaddr and mac_addrs must be
// set before the call.
void pfe_dev_set_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *addr)
{
	gemac_set_laddrN(priv_of(dev)->EMAC_baseaddr, addr->addr_bytes, 1);
	memcpy(&dev->data->mac_addrs[0], addr, sizeof(*addr));
}

int pfe_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	if (mtu > PFE_MAX_MTU)
		return -EINVAL;
	// An MTU of 1500 becomes a frame of 1518 bytes, and the largest, 10240, gives exactly the
	// 10258 of JUMBO_FRAME_SIZE. Revision 1 refuses above 1878, and nothing passes below 46, as 46
	// + 18 is the 64-byte minimum. The stored MTU changes only if the MAC took the length.
	const int ret = gemac_set_rx(priv_of(dev)->EMAC_baseaddr, mtu + PFE_ETH_OVERHEAD);
	if (ret == 0)
		dev->data->mtu = mtu;
	return ret;
}

int pfe_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	if (stats == nullptr)
		return -1;
	const pfe_eth_priv *priv = priv_of(dev);
	memset(stats, 0, sizeof(*stats));
	// The loads match counters that the bursts update without a lock. Each value is read whole,
	// but the set is not a snapshot of one moment.
	stats->ipackets = __atomic_load_n(&priv->stats.ipackets, __ATOMIC_RELAXED);
	stats->opackets = __atomic_load_n(&priv->stats.opackets, __ATOMIC_RELAXED);
	stats->ibytes = __atomic_load_n(&priv->stats.ibytes, __ATOMIC_RELAXED);
	stats->obytes = __atomic_load_n(&priv->stats.obytes, __ATOMIC_RELAXED);
	/* Packets the host interface cut short are no packets. */
	stats->ierrors = __atomic_load_n(&priv->rx_dropped, __ATOMIC_RELAXED);
	return 0;
}

void pfe_eth_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	info->if_index = unsigned(priv_of(dev)->id);
	info->max_mac_addrs = 1;
	info->min_rx_bufsize = 64;
	info->max_rx_pktlen = PFE_MAX_RX_PKT_LEN;
	info->max_rx_queues = dev->data->nb_rx_queues;
	info->max_tx_queues = dev->data->nb_tx_queues;
}

const uint32_t *pfe_supported_ptypes_get(ovx_eth_dev *dev)
{
	// A stopped port has the dummy burst installed and therefore reports no packet types.
	const eth_rx_burst_t rx = __atomic_load_n(&dev->rx_burst, __ATOMIC_RELAXED);
	return rx == pfe_recv_pkts || rx == pfe_recv_pkts_on_intr ? pfe_ptypes : nullptr;
}

/* Every buffer of the pool must have a 31-bit IO address. */
void pool_below_limit(ovx_mempool *, void *opaque, ovx_mempool_memhdr *memhdr, unsigned)
{
	bool *ok = static_cast<bool *>(opaque);
	// The flag is only ever cleared, so one bad chunk condemns the pool whatever the order of the
	// visits. A chunk ending exactly at 2 GiB passes.
	if (memhdr->iova == OVX_BAD_IOVA || memhdr->iova + memhdr->len > PFE_DMA_LIMIT)
		*ok = false;
}

// The pool is checked and the receive buffers are in place before any register is enabled, so the
// engine never runs on an empty or unreachable ring. setuped is set last: after a failure the next
// queue setup tries again from the start.
int hif_rx_bring_up(pfe_dev *pfe, ovx_mempool *pool)
{
	bool below = true;
	ovx_mempool_mem_iter(pool, pool_below_limit, &below);
	if (!below) {
		PFE_LOG(ERR, "%s(): pool %s lies not below 2 GiB of IO addresses\n", __func__, pool->name);
		return -EINVAL;
	}
	if (pfe_hif_shm_init(pfe->hif.shm, pool) != 0) {
		PFE_LOG(ERR, "%s(): Could not allocate buffer descriptors\n", __func__);
		return -1;
	}
	if (pfe_hif_init_buffers(&pfe->hif) != 0) {
		// Undoes pfe_hif_shm_init(), so a later attempt can begin afresh.
		pfe_hif_shm_clean(pfe->hif.shm);
		PFE_LOG(ERR, "%s(): Could not initialize buffer descriptors\n", __func__);
		return -1;
	}
	hif_init();
	hif_rx_enable();
	hif_tx_enable();
	pfe->hif.setuped = 1;
	return 0;
}

int pfe_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t, unsigned int, const ovx_eth_rxconf *,
		       ovx_mempool *pool)
{
	pfe_eth_priv *priv = priv_of(dev);
	pfe_dev *pfe = priv->pfe;
	if (queue_idx >= 1) {
		PFE_LOG(ERR, "%s(): Invalid queue idx = %d, Max queues = %d\n", __func__, queue_idx, 1);
		return -1;
	}
	if (pool == nullptr)
		return -EINVAL;
	// The host interface is shared, so only the first queue set up on any port brings it up, and
	// its pool supplies the buffers. The pool of a later port is only checked for null.
	if (!pfe->hif.setuped) {
		const int ret = hif_rx_bring_up(pfe, pool);
		if (ret != 0)
			return ret;
	}
	// The queue is part of the port's private data, not an allocation of its own; this is why the
	// release operation has nothing to free and the queue lives until the port is released.
	dev->data->rx_queues[queue_idx] = &priv->client.rx_q[queue_idx];
	priv->client.rx_q[queue_idx].queue_id = queue_idx;
	priv->client.rx_q[queue_idx].priv = priv;
	return 0;
}

void pfe_rx_queue_release(void *)
{
	PFE_LOG(DEBUG, "PMD: %s\n", __func__);
}

void pfe_tx_queue_release(void *)
{
	PFE_LOG(DEBUG, "PMD: %s\n", __func__);
}

int pfe_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t, unsigned int, const ovx_eth_txconf *)
{
	pfe_eth_priv *priv = priv_of(dev);
	if (queue_idx >= emac_txq_cnt) {
		PFE_LOG(ERR, "%s(): Invalid queue idx = %d, Max queues = %d\n", __func__, queue_idx, emac_txq_cnt);
		return -1;
	}
	dev->data->tx_queues[queue_idx] = &priv->client.tx_q[queue_idx];
	priv->client.tx_q[queue_idx].queue_id = queue_idx;
	priv->client.tx_q[queue_idx].priv = priv;
	return 0;
}

eth_dev_ops make_ops()
{
	eth_dev_ops o{};
	o.dev_configure = pfe_eth_configure;
	o.dev_start = pfe_eth_open;
	o.dev_stop = pfe_eth_stop;
	o.dev_set_link_up = pfe_link_up;
	o.dev_set_link_down = pfe_link_down;
	o.dev_close = pfe_eth_close;
	o.link_update = pfe_eth_link_update;
	o.promiscuous_enable = pfe_promiscuous_enable;
	o.promiscuous_disable = pfe_promiscuous_disable;
	o.allmulticast_enable = pfe_allmulticast_enable;
	o.allmulticast_disable = pfe_allmulticast_disable;
	o.mac_addr_add = pfe_dev_add_mac_addr;
	o.mac_addr_set = pfe_dev_set_mac_addr;
	o.mtu_set = pfe_mtu_set;
	o.stats_get = pfe_stats_get;
	o.dev_info_get = pfe_eth_info;
	o.dev_supported_ptypes_get = pfe_supported_ptypes_get;
	o.rx_queue_setup = pfe_rx_queue_setup;
	o.rx_queue_release = pfe_rx_queue_release;
	o.tx_queue_setup = pfe_tx_queue_setup;
	o.tx_queue_release = pfe_tx_queue_release;
	return o;
}

// One table serves all ports and must outlive them, as each port keeps a pointer to it.
const eth_dev_ops ops = make_ops();


/* ---- probe ------------------------------------------------------------ */

/* "intf": a decimal gem id; anything else is refused with a message. */
int parse_integer_arg(const char *key, const char *value, void *extra)
{
	char *end = nullptr;
	// strtol() sets errno only on failure, so an old value has to be cleared to make the test
	// below meaningful.
	errno = 0;
	const long v = strtol(value, &end, 10);
	// The number must reach the end of the string: "1" passes, "1x" and "" do not. Values from
	// -255 to -1 get past here to receive their own message.
	if (value[0] == '\0' || end == nullptr || *end != '\0' || errno != 0 || v > 255 || v < -255) {
		PFE_LOG(ERR, "%s(): invalid value \"%s\" for %s\n", __func__, value, key);
		return -1;
	}
	if (v < 0) {
		PFE_LOG(ERR, "%s(): argument has to be positive.\n", __func__);
		return -1;
	}
	*static_cast<int *>(extra) = int(v);
	return 0;
}

} // namespace

int pfe_parse_vdev_args(const char *args, int *gem_id)
{
	// No arguments is a success that leaves *gem_id alone, so the -1 set by pmd_pfe_probe()
	// survives and means "choose one".
	if (args == nullptr || args[0] == '\0')
		return 0;
	ovx_kvargs *kvlist = ovx_kvargs_parse(args, valid_arguments);
	if (kvlist == nullptr)
		return -EINVAL;
	const int ret = ovx_kvargs_process(kvlist, PFE_VDEV_GEM_ID_ARG, parse_integer_arg, gem_id);
	ovx_kvargs_free(kvlist);
	return ret < 0 ? -EINVAL : 0;
}

namespace {

bool read_u32(const of_node *n, const char *name, uint32_t *v)
{
	size_t len = 0;
	const void *p = of_get_property(n, name, &len);
	if (p == nullptr || len < 4)
		return false;
	// Device tree cells are big-endian: the bytes 00 00 00 02 load as 0x02000000 on a
	// little-endian CPU and swap to 2. The memcpy avoids assuming that the property is aligned.
	uint32_t be;
	memcpy(&be, p, 4);
	*v = __builtin_bswap32(be);
	return true;
}

// A missing property is logged and does not stop the probe; its field keeps the zero from the
// record's allocation.
void pfe_get_gemac_if_proprties(const of_node *child, int port, ls1012a_pfe_platform_data *pdata)
{
	ls1012a_eth_platform_data *e = &pdata->ls1012a_eth_pdata[port];
	e->gem_id = port;
	if (const void *mac = of_get_mac_address(child))
		memcpy(e->mac_addr, mac, 6);
	if (!read_u32(child, "kyr,gemac-bus-id", &e->bus_id))
		PFE_LOG(ERR, "%s(): Invalid gemac-bus-id....\n", "pfe_get_gemac_if_proprties");
	// A PHY that is present has its bit cleared in the mask: id 2 turns 0xFFFFFFFF into
	// 0xFFFFFFFB.
	if (!read_u32(child, "kyr,gemac-phy-id", &e->phy_id))
		PFE_LOG(ERR, "%s(): Invalid gemac-phy-id....\n", "pfe_get_gemac_if_proprties");
	else
		pdata->phy_mask &= ~(1u << (e->phy_id % 32));
	if (!read_u32(child, "kyr,mdio-mux-val", &e->mdio_muxval))
		PFE_LOG(ERR, "%s(): Invalid mdio-mux-val....\n", "pfe_get_gemac_if_proprties");
	else if (e->phy_id < 32)
		pdata->mdio_muxval[e->phy_id] = e->mdio_muxval;
	if (!read_u32(child, "kyr,pfe-phy-if-flags", &e->phy_flags))
		PFE_LOG(ERR, "%s(): Invalid pfe-phy-if-flags....\n", "pfe_get_gemac_if_proprties");
	// With flag bit 0 clear, the first child node describes the PHY and its "reg" is read as the
	// enable value.
	if (!(e->phy_flags & 1)) {
		const of_node *phy = of_get_next_child(child, nullptr);
		if (phy == nullptr || !read_u32(phy, "reg", &pdata->ls1012a_mdio_enable[port]))
			PFE_LOG(ERR, "%s(): Invalid phy enable flag....\n", "pfe_get_gemac_if_proprties");
	}
}

/* The interfaces: child "reg" i is interface i. */
void pfe_read_interfaces(pfe_dev *pfe, const of_node *np, uint32_t count)
{
	pfe->platform_data.phy_mask = 0xFFFFFFFF;
	// Each index searches the children from the start, so their order in the tree does not matter.
	// The second bound keeps the index within the client limit.
	for (uint32_t i = 0; i < count && i < HIF_CLIENTS_MAX; i++) {
		const of_node *child = nullptr;
		uint32_t seen = 0, reg = 0;
		while ((child = of_get_next_child(np, child)) != nullptr && seen < count) {
			seen++;
			if (read_u32(child, "reg", &reg) && reg == i)
				break;
		}
		if (child == nullptr || reg != i) {
			PFE_LOG(ERR, "%s(): Failed to find interface = %d\n", __func__, count);
			continue;
		}
		pfe_get_gemac_if_proprties(child, int(i), &pfe->platform_data);
	}
}

/* One "reg" entry of the node, translated. */
int node_region(const of_node *np, size_t idx, uint64_t *pa, uint64_t *size)
{
	const uint32_t *addr = of_get_address(np, idx, size, nullptr);
	if (addr == nullptr)
		return -EINVAL;
	*pa = of_translate_address(np, addr);
	if (*pa == 0) {
		PFE_LOG(ERR, "%s(): of_translate_address failed\n\n", "pmd_pfe_probe");
		return -EINVAL;
	}
	return 0;
}

// The descriptor can be closed at once, because a mapping outlives it. A window shorter than
// CBUS_SIZE is unmapped and refused, since block offsets are added to its base without a range
// check.
int pfe_map_cbus(pfe_dev *pfe, uint64_t pa, uint64_t size)
{
	const int fd = ovx_devfile_open("/dev/mem", O_RDWR);
	void *va = fd < 0 ? MAP_FAILED : ovx_devfile_mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(pa));
	if (fd >= 0)
		ovx_devfile_close(fd);
	/* The hardware layer reaches every block from here. */
	if (va == MAP_FAILED || size < CBUS_SIZE) {
		if (va != MAP_FAILED)
			ovx_devfile_munmap(va, size);
		PFE_LOG(ERR, "%s(): Can not map cbus base\n", "pmd_pfe_probe");
		return -EINVAL;
	}
	pfe->cbus_baseaddr = va;
	pfe->cbus_size = size;
	return 0;
}

// Region 0 of the node is the register window, region 1 the DDR. Errors after the mapping return
// without unmapping it; pfe_create() then calls pfe_free_record(), which does.
int pfe_read_tree(pfe_dev *pfe)
{
	int ret = of_init_path("/proc/device-tree");
	if (ret != 0) {
		PFE_LOG(ERR, "%s(): of_init failed with ret: %d\n", "pmd_pfe_probe", ret);
		return ret;
	}
	const of_node *np = of_find_compatible_node(nullptr, nullptr, "kyr,pfe");
	if (np == nullptr) {
		PFE_LOG(ERR, "%s(): Invalid device node\n", "pmd_pfe_probe");
		return -EINVAL;
	}
	uint64_t cbus_pa, cbus_size;
	if (node_region(np, 0, &cbus_pa, &cbus_size) != 0 ||
	    node_region(np, 1, &pfe->ddr_phys_baseaddr, &pfe->ddr_size) != 0)
		return -EINVAL;
	pfe->ddr_baseaddr = ovx_io_dma_virt(pfe->ddr_phys_baseaddr);
	if (pfe_map_cbus(pfe, cbus_pa, cbus_size) != 0)
		return -EINVAL;
	uint32_t count = 0;
	if (!read_u32(np, "kyr,pfe-num-interfaces", &count)) {
		PFE_LOG(ERR, "%s(): Failed to read number of interfaces\n", "pmd_pfe_probe");
		return -ENXIO;
	}
	if (count == 0) {
		PFE_LOG(ERR, "%s(): No ethernet interface count : %d\n", "pmd_pfe_probe", count);
		return -ENXIO;
	}
	PFE_LOG(INFO, "PMD: num interfaces = %d \n", count);
	pfe->max_intf = uint8_t(count);
	pfe_read_interfaces(pfe, np, count);
	return 0;
}

// Each failure leaves pfe_svr at its former value, at first revision 1 with its lower frame limit.
// The text "svr:87040010" is read as 0x87040010.
void pfe_soc_version_get(void)
{
	char path[512];
	if (ovx_sys_path(path, sizeof(path), "/sys/devices/soc0/soc_id") < 0)
		return;
	FILE *f = fopen(path, "r");
	if (f == nullptr) {
		PFE_LOG(ERR, "%s(): Unable to open SoC device\n", __func__);
		return;
	}
	unsigned svr;
	if (fscanf(f, "svr:%x", &svr) == 1)
		pfe_svr = svr;
	else
		PFE_LOG(ERR, "%s(): Unable to read SoC device\n", __func__);
	fclose(f);
}

// pfe_lib_init() comes first because CBUS_ADDR() depends on it. The SoC version is read before any
// port exists, as gemac_set_config() chooses its truncation length by it.
int pfe_start_hw(pfe_dev *pfe)
{
	pfe_lib_init(pfe->cbus_baseaddr, pfe->ddr_baseaddr, pfe->ddr_phys_baseaddr, pfe->ddr_size);
	struct {
		const char *fmt;
		uint32_t block;
	} const versions[] = {
		{"PMD: CLASS version: %x\n", CLASS_BASE_ADDR}, {"PMD: TMU version: %x\n", TMU_BASE_ADDR},
		{"PMD: BMU1 version: %x\n", BMU1_BASE_ADDR},   {"PMD: BMU2 version: %x\n", BMU2_BASE_ADDR},
		{"PMD: EGPI1 version: %x\n", EGPI1_BASE_ADDR}, {"PMD: EGPI2 version: %x\n", EGPI2_BASE_ADDR},
		{"PMD: HGPI version: %x\n", HGPI_BASE_ADDR},   {"PMD: HIF version: %x\n", HIF_BASE_ADDR},
		{"PMD: HIF NOPCY version: %x\n", HIF_NOCPY_BASE_ADDR},
	};
	for (const auto &v : versions)
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, v.fmt, ovx_io_read32(CBUS_ADDR(v.block + BLOCK_VERSION)));
	pfe_hif_lib_init(pfe);
	const int ret = pfe_hif_init(pfe);
	if (ret != 0) {
		pfe_hif_lib_exit(pfe);
		return ret;
	}
	pfe_soc_version_get();
	return 0;
}

// Fits a record at any stage of creation: the window address is null until mapped. Clearing g_pfe
// makes the next probe build a new record.
void pfe_free_record(pfe_dev *pfe)
{
	if (pfe->cbus_baseaddr != nullptr)
		ovx_devfile_munmap(pfe->cbus_baseaddr, pfe->cbus_size);
	ovx_free(pfe);
	g_pfe = nullptr;
}

// A missing device file is no error: the port works without it, and link_fd = -1 tells
// pfe_eth_link_update() to assume the link is up.
int pfe_eth_open_cdev(pfe_eth_priv *priv)
{
	priv->link_fd = ovx_devfile_open("/dev/pfe_us_cdev", O_RDONLY);
	if (priv->link_fd < 0) {
		PFE_LOG(WARNING, "%s(): Unable to open PFE device file (%s).\n\n", __func__, "/dev/pfe_us_cdev");
		PFE_LOG(WARNING, "%s(): Link status update will not be available.\n\n", __func__);
		priv->link_fd = -1;
	}
	return 0;
}

// The port is stopped first, so the MAC is disabled while its settings change and the dummy bursts
// are in place from the beginning. The 1536-byte limit leaves room for the default MTU, 1500 + 18
// = 1518.
void pfe_eth_start_config(ovx_eth_dev *eth_dev, pfe_eth_priv *priv)
{
	pfe_eth_stop(eth_dev);
	const gemac_cfg cfg = {SPEED_1000M, DUPLEX_FULL};
	gemac_set_config(priv->EMAC_baseaddr, &cfg);
	gemac_allow_broadcast(priv->EMAC_baseaddr);
	gemac_enable_1536_rx(priv->EMAC_baseaddr);
	gemac_enable_pause_rx(priv->EMAC_baseaddr);
}

int pfe_eth_init(ovx_vdev_device *vdev, pfe_dev *pfe, int id)
{
	const char *name = ovx_vdev_device_name(vdev);
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocate(name);
	if (eth_dev == nullptr)
		return -ENOMEM;
	int numa = vdev->device.numa_node;
	if (numa < 0)
		numa = int(ovx_socket_id());
	auto *priv = static_cast<pfe_eth_priv *>(ovx_zmalloc_socket(name, sizeof(pfe_eth_priv), OVX_CACHE_LINE_SIZE, numa));
	auto *macs = static_cast<ovx_ether_addr *>(ovx_zmalloc("mac_addr", sizeof(ovx_ether_addr), 0));
	// The two allocations are checked together, so either failure releases the other block and the
	// device slot.
	if (priv == nullptr || macs == nullptr) {
		if (priv != nullptr && macs == nullptr)
			PFE_LOG(ERR, "%s(): Failed to allocate mem %d to store MAC addresses\n", __func__,
				int(sizeof(ovx_ether_addr)));
		ovx_free(priv);
		ovx_free(macs);
		ovx_eth_dev_release_port(eth_dev);
		return -ENOMEM;
	}
	eth_dev->device = &vdev->device;
	eth_dev->intr_handle = nullptr;
	eth_dev->data->dev_private = priv;
	eth_dev->data->mac_addrs = macs;
	eth_dev->data->numa_node = numa;
	priv->pfe = pfe;
	priv->ndev = eth_dev;
	priv->einfo = &pfe->platform_data.ls1012a_eth_pdata[id];
	priv->id = priv->einfo->gem_id;
	priv->EMAC_baseaddr = CBUS_ADDR(priv->id == 0 ? EMAC1_BASE_ADDR : EMAC2_BASE_ADDR);
	priv->PHY_baseaddr = priv->EMAC_baseaddr;
	priv->GPI_baseaddr = CBUS_ADDR(priv->id == 0 ? EGPI1_BASE_ADDR : EGPI2_BASE_ADDR);
	pfe->eth_priv[id] = priv;
	ovx_ether_addr addr;
	memcpy(addr.addr_bytes, priv->einfo->mac_addr, 6);
	eth_dev->dev_ops = &ops;
	// Has to follow the assignments above: it uses dev_private, EMAC_baseaddr and mac_addrs.
	pfe_dev_set_mac_addr(eth_dev, &addr);
	eth_dev->data->mtu = 1500;
	pfe_eth_start_config(eth_dev, priv);
	eth_dev->data->nb_rx_queues = 1;
	eth_dev->data->nb_tx_queues = 1;
	pfe_eth_open_cdev(priv);
	// Counted once nothing can fail any more; pfe_release_port() takes it back, and the engine is
	// torn down when the count reaches zero.
	pfe->nb_devs++;
	return 0;
}

/* A new PFE record from the device tree: mapped, the HIF started. */
int pfe_create(void)
{
	auto *pfe = static_cast<pfe_dev *>(ovx_zmalloc(nullptr, sizeof(pfe_dev), OVX_CACHE_LINE_SIZE));
	if (pfe == nullptr)
		return -EINVAL;
	g_pfe = pfe;
	// The record is zeroed, and 0 is a valid descriptor, so "not open" has to be written
	// explicitly.
	pfe->hif.event_fd = pfe->hif.epoll_fd = pfe->hif.shm_fd = -1;
	pfe_hal_log = hal_log;
	int ret = pfe_read_tree(pfe);
	if (ret == 0)
		ret = pfe_start_hw(pfe);
	if (ret != 0)
		pfe_free_record(pfe);
	return ret;
}

int pmd_pfe_probe(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	int gem_id = -1;
	if (pfe_parse_vdev_args(ovx_vdev_device_args(vdev), &gem_id) != 0)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(vdev);
	PFE_LOG(INFO, "PMD: Initializing pmd_pfe for %s Given gem-id %d\n", name, gem_id);
	bool created = false;
	if (g_pfe != nullptr) {
		if (g_pfe->nb_devs >= g_pfe->max_intf) {
			PFE_LOG(ERR, "%s(): PPFE %d dev already created Max is %d\n", __func__, g_pfe->nb_devs,
				g_pfe->max_intf);
			return -EINVAL;
		}
	} else {
		const int ret = pfe_create();
		if (ret != 0)
			return ret;
		created = true;
	}
	// Without an "intf" argument the id is the number of ports present: 0 for the first, 1 for the
	// second.
	const int id = gem_id < 0 ? g_pfe->nb_devs : gem_id;
	PFE_LOG(INFO, "PMD: Init pmd_pfe for %s gem-id %d(given =%d)\n", name, id, gem_id);
	int ret = 0;
	if (id >= g_pfe->max_intf || id >= int(HIF_CLIENTS_MAX)) {
		PFE_LOG(ERR, "%s(): Requested intf (gemid) %d not supported Max is %d\n", __func__, id, g_pfe->max_intf);
		ret = -EINVAL;
	} else if (g_pfe->eth_priv[id] != nullptr) {
		PFE_LOG(ERR, "%s(): gem id %d already has a port\n", __func__, id);
		ret = -EEXIST;
	} else {
		ret = pfe_eth_init(vdev, g_pfe, id);
	}
	// Only a record made by this very call is torn down; an older one still serves other ports.
	if (ret != 0 && created) {
		pfe_hif_exit(g_pfe);
		pfe_hif_lib_exit(g_pfe);
		pfe_free_record(g_pfe);
	}
	return ret;
}

void pfe_release_port(ovx_eth_dev *dev)
{
	pfe_eth_priv *priv = priv_of(dev);
	pfe_dev *pfe = priv->pfe;
	PFE_LOG(DEBUG, "PMD: %s\n", __func__);
	if (priv->link_fd >= 0)
		ovx_devfile_close(priv->link_fd);
	/* The HIF must not hand frames or completions to a port that is gone. */
	if (pfe->clients[priv->id] == &priv->client)
		hif_lib_client_unregister(&priv->client);
	// Frees the id, so that a later probe can use it again.
	pfe->eth_priv[priv->id] = nullptr;
	ovx_eth_dev_data *data = dev->data;
	ovx_free(data->mac_addrs);
	ovx_free(data->rx_queues);
	ovx_free(data->tx_queues);
	data->mac_addrs = nullptr;
	data->rx_queues = data->tx_queues = nullptr;
	// A later pfe_eth_close() on the same device sees this null and returns without releasing the
	// port twice.
	data->dev_private = nullptr;
	ovx_eth_dev_release_port(dev);
	// Freed only after the client, which lies inside it, is unregistered; the engine pointer was
	// copied out earlier because it is still needed below.
	ovx_free(priv);
	if (--pfe->nb_devs == 0) {
		// The same teardown order as in the failed probe: host interface, its library, then the
		// mapping and the record, which the first two still use.
		pfe_hif_exit(pfe);
		pfe_hif_lib_exit(pfe);
		pfe_free_record(pfe);
	}
}

void pfe_eth_close(ovx_eth_dev *dev)
{
	if (dev == nullptr || g_pfe == nullptr || dev->data->dev_private == nullptr)
		return;
	pfe_release_port(dev);
}

int pmd_pfe_remove(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (vdev == nullptr || name == nullptr)
		return -EINVAL;
	PFE_LOG(INFO, "PMD: Closing pmd_pfe for %s\n", name);
	// Closing the last port has already freed the engine, so removing the device afterwards is a
	// success with nothing to do.
	if (g_pfe == nullptr)
		return 0;
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(name);
	if (eth_dev == nullptr)
		return -ENODEV;
	pfe_release_port(eth_dev);
	return 0;
}

ovx_vdev_driver pmd_pfe_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_pfe"},
	.probe = pmd_pfe_probe,
	.remove = pmd_pfe_remove,
};

} // namespace

} // namespace ovx::pfe

using ovx::pfe::pmd_pfe_drv;
OVX_PMD_REGISTER_VDEV(PFE_PMD, pmd_pfe_drv)
OVX_PMD_INFO_PARAMS(PFE_PMD, "intf=<int> ");
