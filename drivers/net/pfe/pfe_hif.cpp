/*
 * The HIF layer (pfe_hif.h): ring set-up, receive processing into the
 * client queues, transmit posting and the transmit-done pass, client
 * requests, and the idle sequence of the receive DMA.
 */
#include "pfe_hif.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <initializer_list>

#include "ovx_cycles.h"
#include "ovx_devfile.h"
#include "ovx_io.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "pfe_ethdev.h"

namespace ovx::pfe {

namespace {

uint32_t load_ctrl(const volatile uint32_t *p)
{
	return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void store_ctrl(volatile uint32_t *p, uint32_t v)
{
	__atomic_store_n(p, v, __ATOMIC_RELEASE);
}

uint32_t hif_reg(uint32_t off)
{
	return ovx_io_read32(CBUS_ADDR(HIF_BASE_ADDR + off));
}

void hif_reg_write(uint32_t off, uint32_t v)
{
	ovx_io_write32(CBUS_ADDR(HIF_BASE_ADDR + off), v);
}

/* The header address, IO address and usable length of a receive buffer. */
void rx_buf_record(pfe_hif *hif, unsigned i, ovx_mbuf *m)
{
	hif->rx_buf_vaddr[i] = static_cast<uint8_t *>(m->buf_addr) + m->data_off - HIF_RX_HDR_SIZE;
	hif->rx_buf_addr[i] = m->buf_iova + m->data_off - HIF_RX_HDR_SIZE;
	hif->rx_buf_len[i] = m->buf_len - PFE_PKT_HEADROOM;
}

void rx_desc_arm(pfe_hif *hif, unsigned i)
{
	bufDesc *d = &hif->rx_base[i];
	d->data = uint32_t(hif->rx_buf_addr[i] & HIF_ADDR_MASK);
	d->status = 0;
	store_ctrl(&d->ctrl, hif->rx_buf_len[i] | BD_RX_ARM);
}

/* The packet buffer whose receive header is at `hdr`. */
ovx_mbuf *rx_buf_of(const hif_shm *shm, uint8_t *hdr)
{
	const unsigned back = ovx_pktmbuf_priv_size(shm->pool) + PFE_MBUF_HDR_SIZE + PFE_PKT_HEADROOM -
			      HIF_RX_HDR_SIZE;
	return reinterpret_cast<ovx_mbuf *>(hdr - back);
}

/* The 16-byte header and the 64-byte frame (an ARP reply) of the dummy
 * frame that lets a busy receive DMA finish. */
const uint8_t dummy_frame[64] = {
	0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0x08, 0x06, 0x00, 0x01,
	0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0xC0, 0xA8, 0x00, 0x02,
	0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x00, 0xC0, 0xA8, 0x00, 0x01,
};

} // namespace

/* ---- idle ------------------------------------------------------------- */

namespace {

void send_dummy_pkt_to_hif(void)
{
	const uint32_t ddr = ovx_io_read32(CBUS_ADDR(BMU2_BASE_ADDR + BMU_ALLOC_CTRL));
	const uint32_t lmem = ovx_io_read32(CBUS_ADDR(BMU1_BASE_ADDR + BMU_ALLOC_CTRL));
	if (ddr == 0 || lmem == 0)
		return;
	/* The buffer is written through the window: it and its frame must lie in it. */
	const uint64_t window = g_pfe != nullptr ? g_pfe->cbus_size : CBUS_SIZE;
	if (lmem < CBUS_BASE_ENGINE || uint64_t(lmem - CBUS_BASE_ENGINE) + 16 + sizeof(dummy_frame) > window) {
		PFE_LOG(ERR, "%s(): local buffer 0x%x outside the CBUS window\n", __func__, lmem);
		return;
	}
	PFE_LOG(INFO, "PMD: Sending a dummy pkt to HIF %p %p\n", reinterpret_cast<void *>(uintptr_t(ddr)),
		reinterpret_cast<void *>(uintptr_t(lmem)));
	const uint64_t phys = uint64_t(ddr) - reinterpret_cast<uintptr_t>(ddr_base_addr) + ddr_phys_base_addr;
	uint32_t header[4];
	header[0] = __builtin_bswap32(uint32_t(phys & HIF_ADDR_MASK));
	const uint16_t halves[2] = {0x4000, 0};
	memcpy(&header[1], halves, sizeof(halves));
	header[2] = __builtin_bswap32(0x0F800000);
	header[3] = 0;
	auto *dst = static_cast<volatile uint32_t *>(CBUS_ADDR(lmem - CBUS_BASE_ENGINE));
	copy_to_lmem(dst, header, sizeof(header));
	uint32_t frame[16];
	memcpy(frame, dummy_frame, sizeof(frame));
	copy_to_lmem(dst + 4, frame, sizeof(frame));
	ovx_io_write32(CBUS_ADDR(CLASS_BASE_ADDR + CLASS_INQ_PKTPTR), lmem);
}

} // namespace

void pfe_hif_rx_idle(pfe_hif *hif)
{
	if (hif->rx_base != nullptr)
		for (unsigned i = 0; i < hif->rx_ring_size; i++)
			store_ctrl(&hif->rx_base[i].ctrl, load_ctrl(&hif->rx_base[i].ctrl) | BD_CTRL_RX_IDLE);
	PFE_LOG(INFO, "PMD: Bringing hif to idle state...\n");
	hif_reg_write(HIF_INT_ENABLE, 0);
	for (unsigned i = 0; i < 128; i++) {
		if (hif_reg(HIF_RX_STATUS) & BDP_CSR_RX_DMA_ACTV)
			send_dummy_pkt_to_hif();
		ovx_delay_ms(1);
	}
	if (hif_reg(HIF_RX_STATUS) & BDP_CSR_RX_DMA_ACTV)
		PFE_LOG(ERR, "%s(): Failed\n\n", __func__);
	else
		PFE_LOG(INFO, "PMD: Done\n\n");
}

/* ---- set-up and stop -------------------------------------------------- */

namespace {

/* Interrupt mode: the kernel signals an eventfd the receive burst waits on. */
int hif_intr_init(pfe_hif *hif)
{
	hif->shm_fd = ovx_devfile_open("/dev/pfe_us_cdev", O_RDWR);
	if (hif->shm_fd < 0) {
		PFE_LOG(WARNING, "%s(): Unable to open PFE device file (%s).\n\n", __func__, strerror(errno));
		return -1;
	}
	hif->event_fd = eventfd(0, EFD_NONBLOCK);
	int ret = ovx_devfile_ioctl(hif->shm_fd, PFE_CDEV_HIF_INTR_EN, &hif->event_fd);
	if (ret < 0) {
		PFE_LOG(ERR, "%s(): \nioctl failed for intr enable err: %d\n\n", __func__, ret);
		return ret;
	}
	hif->epoll_fd = epoll_create(1);
	epoll_event ev{};
	ev.events = EPOLLIN | EPOLLPRI | EPOLLET;
	ev.data.fd = hif->event_fd;
	ret = epoll_ctl(hif->epoll_fd, EPOLL_CTL_ADD, hif->event_fd, &ev);
	if (ret < 0) {
		PFE_LOG(ERR, "%s(): epoll_ctl failed with err = %d\n\n", __func__, errno);
		return -1;
	}
	return 0;
}

void hif_intr_close(pfe_hif *hif)
{
	for (int *fd : {&hif->epoll_fd, &hif->event_fd})
		if (*fd >= 0) {
			close(*fd);
			*fd = -1;
		}
	if (hif->shm_fd >= 0) {
		ovx_devfile_close(hif->shm_fd);
		hif->shm_fd = -1;
	}
}

} // namespace

int pfe_hif_init(pfe_dev *pfe)
{
	pfe_hif *hif = &pfe->hif;
	hif->event_fd = hif->epoll_fd = hif->shm_fd = -1;
	pfe_hif_rx_idle(hif);
	void *block = ovx_zmalloc("PFEdummy", HIF_DESCR_BLOCK, 64);
	const uint64_t iova = block != nullptr ? ovx_mem_virt2iova(block) : OVX_BAD_IOVA;
	/* Descriptor addresses are 31 bits. */
	if (block == nullptr || iova == OVX_BAD_IOVA || iova + HIF_DESCR_BLOCK > HIF_ADDR_MASK + 1ULL) {
		ovx_free(block);
		PFE_LOG(ERR, "%s(): Could not allocate buffer descriptors!\n", __func__);
		return -ENOMEM;
	}
	hif->descr_baseaddr_v = block;
	hif->descr_baseaddr_p = iova;
	hif->rx_ring_size = HIF_RX_DESC_NT;
	hif->tx_ring_size = HIF_TX_DESC_NT;
	ovx_spinlock_init(&hif->lock);
	ovx_spinlock_init(&hif->tx_lock);
	gpi_enable(CBUS_ADDR(HGPI_BASE_ADDR));
	if (getenv("PPFE_INTR_SUPPORT") != nullptr) {
		const int ret = hif_intr_init(hif);
		if (ret < 0) {
			hif_intr_close(hif);
			ovx_free(block);
			hif->descr_baseaddr_v = nullptr;
			return ret;
		}
	}
	return 0;
}

int pfe_hif_init_buffers(pfe_hif *hif)
{
	hif_shm *shm = hif->shm;
	if (shm->rx_buf_pool_cnt < hif->rx_ring_size)
		return -ENOMEM;
	auto *desc = static_cast<bufDesc *>(hif->descr_baseaddr_v);
	hif->rx_base = desc;
	memset(desc, 0, hif->rx_ring_size * sizeof(bufDesc));
	for (unsigned i = 0; i < hif->rx_ring_size; i++) {
		ovx_mbuf *m = shm->rx_buf_pool[i];
		shm->rx_buf_pool[i] = nullptr;
		rx_buf_record(hif, i, m);
		desc[i].next = uint32_t((hif->descr_baseaddr_p + ((i + 1) % hif->rx_ring_size) * sizeof(bufDesc)) &
					HIF_ADDR_MASK);
		rx_desc_arm(hif, i);
	}
	hif->rxtoclean_index = 0;
	hif->started = 0;
	hif_reg_write(HIF_RX_BDP_ADDR, uint32_t(hif->descr_baseaddr_p & HIF_ADDR_MASK));

	hif->tx_base = desc + hif->rx_ring_size;
	const uint64_t tx_p = hif->descr_baseaddr_p + hif->rx_ring_size * sizeof(bufDesc);
	memset(hif->tx_base, 0, hif->tx_ring_size * sizeof(bufDesc));
	for (unsigned i = 0; i < hif->tx_ring_size; i++)
		hif->tx_base[i].next = uint32_t((tx_p + ((i + 1) % hif->tx_ring_size) * sizeof(bufDesc)) & HIF_ADDR_MASK);
	hif->txavail = hif->tx_ring_size;
	hif->txtosend = hif->txtoclean = hif->txtoflush = 0;
	hif_reg_write(HIF_TX_BDP_ADDR, uint32_t(tx_p & HIF_ADDR_MASK));
	return 0;
}

void pfe_hif_exit(pfe_dev *pfe)
{
	pfe_hif *hif = &pfe->hif;
	ovx_spinlock_lock(&hif->lock);
	hif->shm->g_client_status[0] = 0;
	hif->shm->g_client_status[1] = 0;
	if (hif->setuped) {
		pfe_hif_rx_idle(hif);
		hif_rx_disable();
		hif_tx_disable();
		for (unsigned i = 0; i < hif->rx_ring_size; i++) {
			ovx_mbuf *m = rx_buf_of(hif->shm, hif->rx_buf_vaddr[i]);
			if (hif->shm->rx_buf_pool[i] != nullptr || hif->rx_buf_vaddr[i] == nullptr)
				PFE_LOG(ERR, "%s(): buffer pool already full\n", __func__);
			else
				hif->shm->rx_buf_pool[i] = m;
			hif->rx_buf_vaddr[i] = nullptr;
		}
		memset(hif->descr_baseaddr_v, 0, HIF_DESCR_BLOCK);
		pfe_hif_shm_clean(hif->shm);
		hif->setuped = 0;
	}
	ovx_free(hif->descr_baseaddr_v);
	hif->descr_baseaddr_v = nullptr;
	hif->rx_base = hif->tx_base = nullptr;
	hif_intr_close(hif);
	gpi_disable(CBUS_ADDR(HGPI_BASE_ADDR));
	ovx_spinlock_unlock(&hif->lock);
}

/* ---- client requests -------------------------------------------------- */

void hif_process_client_req(pfe_hif *hif, int req, int client_id)
{
	if (client_id < 0 || client_id > 1) {
		PFE_LOG(ERR, "%s(): client id %d out of bounds\n", __func__, client_id);
		return;
	}
	ovx_spinlock_lock(&hif->tx_lock);
	const uint32_t bit = 1u << client_id;
	if (req == REQUEST_CL_REGISTER) {
		PFE_LOG(INFO, "PMD: register client_id %d\n", client_id);
		if (hif->shm->g_client_status[0] & bit) {
			PFE_LOG(ERR, "%s(): client %d already registered\n", __func__, client_id);
		} else {
			const hif_client_shm &c = hif->shm->client[client_id];
			hif_client_view &v = hif->client[client_id];
			v.rx_qn = OVX_MIN(c.ctrl & 0xFF, HIF_CLIENT_QUEUES_MAX);
			v.tx_qn = OVX_MIN((c.ctrl >> 8) & 0xFF, HIF_CLIENT_QUEUES_MAX);
			for (unsigned k = 0; k < v.rx_qn; k++)
				v.rx_q[k] = {static_cast<rx_queue_desc *>(c.rx_qbase) + k * c.rx_qsize, c.rx_qsize, 0};
			for (unsigned k = 0; k < v.tx_qn; k++)
				v.tx_q[k] = {static_cast<tx_queue_desc *>(c.tx_qbase) + k * c.tx_qsize, c.tx_qsize, 0};
			hif->shm->g_client_status[0] |= bit;
		}
	} else if (req == REQUEST_CL_UNREGISTER) {
		PFE_LOG(INFO, "PMD: unregister client_id %d\n", client_id);
		if (!(hif->shm->g_client_status[0] & bit))
			PFE_LOG(ERR, "%s(): client %d not registered\n", __func__, client_id);
		hif->shm->g_client_status[0] &= ~bit;
	} else {
		PFE_LOG(ERR, "%s(): unsupported request %d\n", __func__, req);
	}
	ovx_spinlock_unlock(&hif->tx_lock);
}

/* ---- transmit --------------------------------------------------------- */

void hif_xmit_pkt(pfe_hif *hif, unsigned client_id, unsigned q_no, uint64_t data, uint32_t len, uint16_t flags)
{
	bufDesc *d = &hif->tx_base[hif->txtosend];
	hif_desc_sw *sw = &hif->tx_sw_queue[hif->txtosend];
	sw->len = uint16_t(len);
	sw->client_id = uint8_t(client_id);
	sw->q_no = uint8_t(q_no);
	sw->flags = flags;
	d->data = uint32_t(data & HIF_ADDR_MASK);
	d->status = 0;
	hif->txtosend = (hif->txtosend + 1) & (hif->tx_ring_size - 1);
	hif->txavail--;
	if ((flags & (HIF_DATA_VALID | HIF_LAST_BUFFER)) != (HIF_DATA_VALID | HIF_LAST_BUFFER))
		return;
	/* The packet is complete: hand its descriptors over, first to last. */
	__atomic_thread_fence(__ATOMIC_RELEASE);
	while (hif->txtoflush != hif->txtosend) {
		const hif_desc_sw *s = &hif->tx_sw_queue[hif->txtoflush];
		const uint32_t ctrl = s->len | ((s->flags & HIF_DATA_VALID) ? BD_TX_DATA_VALID : BD_TX_NO_DATA);
		store_ctrl(&hif->tx_base[hif->txtoflush].ctrl, ctrl);
		hif->txtoflush = (hif->txtoflush + 1) & (hif->tx_ring_size - 1);
	}
}

namespace {

/* The transmit-done pass; the transmit lock is held. */
void hif_tx_done_process(pfe_dev *pfe)
{
	pfe_hif *hif = &pfe->hif;
	unsigned acked[HIF_CLIENTS_MAX] = {};
	for (unsigned n = 0; hif->txavail < hif->tx_ring_size && n < hif->tx_ring_size; n++) {
		bufDesc *d = &hif->tx_base[hif->txtoclean];
		if (load_ctrl(&d->ctrl) & BD_CTRL_DESC_EN)
			break;
		const hif_desc_sw *sw = &hif->tx_sw_queue[hif->txtoclean];
		if (sw->client_id > 2)
			PFE_LOG(ERR, "%s(): Invalid cl id %d\n", "__hif_tx_done_process", sw->client_id);
		if (sw->client_id < HIF_CLIENTS_MAX && sw->q_no < hif->client[sw->client_id].tx_qn) {
			auto &q = hif->client[sw->client_id].tx_q[sw->q_no];
			tx_queue_desc *slot = q.base + q.ack_idx;
			if (load_ctrl(&slot->ctrl) & CL_DESC_OWN) {
				store_ctrl(&slot->ctrl, load_ctrl(&slot->ctrl) & ~CL_DESC_OWN);
				q.ack_idx = ring_next(q.ack_idx, q.size);
				acked[sw->client_id]++;
			} else {
				PFE_LOG(ERR, "%s(): %d %d %d %d %d %p %d\n", "client_ack_txpacket", sw->client_id,
					sw->q_no, q.ack_idx, hif->txtoclean, hif->txavail, static_cast<void *>(slot),
					load_ctrl(&slot->ctrl));
			}
		}
		d->ctrl = 0;
		hif->txtoclean = (hif->txtoclean + 1) & (hif->tx_ring_size - 1);
		hif->txavail++;
	}
	for (unsigned c = 0; c < HIF_CLIENTS_MAX; c++)
		if (acked[c] != 0 && pfe->clients[c] != nullptr)
			hif_lib_indicate_client(pfe->clients[c], EVENT_TXDONE_IND, 0);
}

} // namespace

void pfe_tx_do_cleanup(pfe_dev *pfe)
{
	ovx_spinlock_lock(&pfe->hif.tx_lock);
	hif_tx_done_process(pfe);
	ovx_spinlock_unlock(&pfe->hif.tx_lock);
}

/* ---- receive ---------------------------------------------------------- */

namespace {

enum class rx_step { next, stop, retry };

/* Hands descriptor i's buffer to the client queue and puts a fresh one in
 * its place; `drop`: the buffer ends a frame the client must drop. */
rx_step rx_hand_over(pfe_hif *hif, unsigned i, uint32_t len, bool first, bool last, bool drop)
{
	auto &q = hif->client[hif->client_id].rx_q[hif->qno];
	rx_queue_desc *slot = q.base + q.write_idx;
	if (!(load_ctrl(&slot->ctrl) & CL_DESC_OWN))
		return rx_step::retry;
	ovx_mbuf *nb = ovx_pktmbuf_alloc(hif->shm->pool);
	if (nb == nullptr) {
		PFE_LOG(WARNING, "%s(): Buffer allocation failure\n\n", __func__);
		return rx_step::retry;
	}
	slot->data = hif->rx_buf_vaddr[i];
	slot->client_ctrl = hif->client_ctrl;
	uint32_t ctrl = drop ? (CL_DESC_DROP | CL_DESC_LAST) : (len & CL_DESC_BUF_LEN_MASK);
	ctrl |= (first ? CL_DESC_FIRST : 0) | (last ? CL_DESC_LAST : 0);
	store_ctrl(&slot->ctrl, ctrl);
	q.write_idx = ring_next(q.write_idx, q.size);
	rx_buf_record(hif, i, nb);
	return rx_step::next;
}

/* One descriptor the hardware has given back. */
rx_step rx_one(pfe_hif *hif, unsigned i, uint32_t ctrl)
{
	const uint32_t len = ctrl & BD_CTRL_BUFLEN_MASK;
	const bool last = ctrl & BD_CTRL_LIFM;
	const bool first = !hif->started;
	const bool bad = (first && len < HIF_RX_HDR_SIZE) || len > hif->rx_buf_len[i];
	if (first) {
		const uint8_t *h = hif->rx_buf_vaddr[i];
		hif->started = 1;
		if (bad) {
			hif->client_id = HIF_CLIENT_NONE;
		} else {
			hif->client_id = h[HIF_RX_HDR_CLIENT];
			hif->qno = h[HIF_RX_HDR_QNO];
			memcpy(&hif->client_ctrl, h + HIF_RX_HDR_CTRL, sizeof(hif->client_ctrl));
		}
	}
	hif->rx_bad_len += bad;
	const unsigned cid = hif->client_id;
	if (cid >= HIF_CLIENTS_MAX || !(hif->shm->g_client_status[0] & (1u << cid))) {
		if (cid != HIF_CLIENT_NONE)
			PFE_LOG(INFO, "PMD: packet with invalid client id %d qnum %d\n", cid, hif->qno);
		return rx_step::next;
	}
	if (hif->qno >= hif->client[cid].rx_qn)
		hif->qno = 0;
	const rx_step s = rx_hand_over(hif, i, len, first, last || bad, bad);
	if (s == rx_step::retry && first)
		hif->started = 0; /* the header is read again next time */
	if (s == rx_step::next && bad && !last)
		hif->client_id = HIF_CLIENT_NONE; /* the rest of the frame goes back to the ring */
	return s;
}

} // namespace

int pfe_hif_rx_process(pfe_dev *pfe, int budget)
{
	pfe_hif *hif = &pfe->hif;
	int processed = 0;
	bool cleaned = false;
	unsigned rereads = 0;
	ovx_spinlock_lock(&hif->lock);
	while (processed < budget) {
		const unsigned i = hif->rxtoclean_index;
		bufDesc *d = &hif->rx_base[i];
		const uint32_t ctrl = load_ctrl(&d->ctrl);
		if (ctrl & BD_CTRL_DESC_EN) {
			/* The rest of a frame in progress may be on its way; not for ever. */
			if (!hif->started || ++rereads > HIF_RX_REREADS)
				break;
			continue;
		}
		rereads = 0;
		const rx_step s = rx_one(hif, i, ctrl);
		if (s == rx_step::retry) {
			if (cleaned)
				break;
			cleaned = true;
			pfe_tx_do_cleanup(pfe);
			continue;
		}
		rx_desc_arm(hif, i);
		hif->rxtoclean_index = ring_next(i, hif->rx_ring_size);
		if (ctrl & BD_CTRL_LIFM) {
			const bool counted = hif->client_id == HIF_CLIENT_NONE || !(hif->client_ctrl & HIF_CTRL_RX_NOT_COUNTED);
			hif->started = 0;
			processed += counted;
		}
	}
	ovx_spinlock_unlock(&hif->lock);
	hif_reg_write(HIF_RX_CTRL, HIF_CTRL_WALK);
	return processed;
}

} // namespace ovx::pfe
