/*
 * The HIF client library (pfe_hif.h): the shared receive-buffer pool,
 * client registration, receive from and transmit into the client queues,
 * transmit completions and events.
 */
#include <string.h>

#include "ovx_malloc.h"
#include "pfe_ethdev.h"
#include "pfe_hif.h"

namespace ovx::pfe {

unsigned emac_txq_cnt;
hif_shm ghif_shm;

namespace {

uint32_t load_ctrl(const volatile uint32_t *p)
{
	return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void store_ctrl(volatile uint32_t *p, uint32_t v)
{
	__atomic_store_n(p, v, __ATOMIC_RELEASE);
}

} // namespace

int pfe_hif_lib_init(pfe_dev *pfe)
{
	emac_txq_cnt = HIF_CLIENT_QUEUES_MAX;
	pfe->hif.shm = &ghif_shm;
	return 0;
}

void pfe_hif_lib_exit(pfe_dev *)
{
	PFE_LOG(DEBUG, "PMD: %s\n", __func__);
}

int pfe_hif_shm_init(hif_shm *shm, ovx_mempool *pool)
{
	memset(shm, 0, sizeof(*shm));
	shm->pool = pool;
	shm->rx_buf_pool_cnt = HIF_RX_DESC_NT;
	for (unsigned i = 0; i < HIF_RX_DESC_NT; i++) {
		shm->rx_buf_pool[i] = ovx_pktmbuf_alloc(pool);
		if (shm->rx_buf_pool[i] == nullptr) {
			PFE_LOG(ERR, "%s(): Low memory\n", __func__);
			pfe_hif_shm_clean(shm);
			return -ENOMEM;
		}
	}
	return 0;
}

void pfe_hif_shm_clean(hif_shm *shm)
{
	for (unsigned i = 0; i < HIF_RX_DESC_NT; i++) {
		if (shm->rx_buf_pool[i] != nullptr)
			ovx_pktmbuf_free(shm->rx_buf_pool[i]);
		shm->rx_buf_pool[i] = nullptr;
	}
}

/* ---- registration ----------------------------------------------------- */

namespace {

int client_init_queues(hif_client *client)
{
	const size_t rx_len = size_t(client->rx_qn) * client->rx_qsize * sizeof(rx_queue_desc);
	const size_t tx_len = size_t(client->tx_qn) * client->tx_qsize * sizeof(tx_queue_desc);
	client->rx_qbase = ovx_zmalloc("pfe_rx_queues", rx_len, OVX_CACHE_LINE_SIZE);
	client->tx_qbase = ovx_zmalloc("pfe_tx_queues", tx_len, OVX_CACHE_LINE_SIZE);
	if (client->rx_qbase == nullptr || client->tx_qbase == nullptr) {
		ovx_free(client->rx_qbase);
		ovx_free(client->tx_qbase);
		client->rx_qbase = client->tx_qbase = nullptr;
		return -ENOMEM;
	}
	auto *rx = static_cast<rx_queue_desc *>(client->rx_qbase);
	for (unsigned i = 0; i < client->rx_qn; i++) {
		hif_client_queue &q = client->rx_q[i];
		q = {};
		q.base = rx + i * client->rx_qsize;
		q.size = client->rx_qsize;
		q.queue_id = uint16_t(i);
		q.port_id = client->port_id;
		q.priv = static_cast<pfe_eth_priv *>(client->priv);
		for (unsigned k = 0; k < q.size; k++)
			q.base[k].ctrl = CL_DESC_OWN;
	}
	auto *tx = static_cast<tx_queue_desc *>(client->tx_qbase);
	for (unsigned i = 0; i < client->tx_qn; i++) {
		hif_client_queue &q = client->tx_q[i];
		q = {};
		q.base = tx + i * client->tx_qsize;
		q.size = client->tx_qsize;
		q.queue_id = uint16_t(i);
		q.port_id = client->port_id;
		q.priv = static_cast<pfe_eth_priv *>(client->priv);
		PFE_LOG(DEBUG, "%s(): tx queue: %d, base: %p, size: %d\n", "hif_lib_client_init_tx_buffers", i,
			static_cast<void *>(q.base), q.size);
	}
	return 0;
}

} // namespace

int hif_lib_client_register(hif_client *client)
{
	pfe_dev *pfe = client->pfe;
	if (client->id < 0 || client->id >= int(HIF_CLIENTS_MAX) || client->rx_qn > HIF_CLIENT_QUEUES_MAX ||
	    client->tx_qn > HIF_CLIENT_QUEUES_MAX || client->rx_qsize == 0 || client->tx_qsize == 0)
		return -EINVAL;
	const int ret = client_init_queues(client);
	if (ret < 0)
		return ret;
	pfe_hif *hif = &pfe->hif;
	ovx_spinlock_lock(&hif->lock);
	if (pfe->clients[client->id] != nullptr) {
		ovx_spinlock_unlock(&hif->lock);
		ovx_free(client->rx_qbase);
		ovx_free(client->tx_qbase);
		client->rx_qbase = client->tx_qbase = nullptr;
		return -EEXIST;
	}
	if (client->event_handler == nullptr)
		client->event_handler = hif_lib_event_dummy;
	hif_client_shm &c = hif->shm->client[client->id];
	c.ctrl = client->rx_qn | client->tx_qn << 8;
	c.rx_qbase = client->rx_qbase;
	c.rx_qsize = client->rx_qsize;
	c.tx_qbase = client->tx_qbase;
	c.tx_qsize = client->tx_qsize;
	memset(client->queue_mask, 0, sizeof(client->queue_mask));
	hif_process_client_req(hif, REQUEST_CL_REGISTER, client->id);
	pfe->clients[client->id] = client;
	PFE_LOG(DEBUG, "%s(): client: %p, client_id: %d, tx_qsize: %d, rx_qsize: %d\n", __func__,
		static_cast<void *>(client), client->id, client->tx_qsize, client->rx_qsize);
	ovx_spinlock_unlock(&hif->lock);
	return 0;
}

int hif_lib_client_unregister(hif_client *client)
{
	pfe_dev *pfe = client->pfe;
	PFE_LOG(INFO, "PMD: client: %p, client_id: %d, txQ_depth: %d, rxQ_depth: %d\n", static_cast<void *>(client),
		client->id, client->tx_qsize, client->rx_qsize);
	ovx_spinlock_lock(&pfe->hif.lock);
	hif_process_client_req(&pfe->hif, REQUEST_CL_UNREGISTER, client->id);
	for (unsigned i = 0; i < client->tx_qn; i++)
		if (client->tx_q[i].tx_pending != 0)
			PFE_LOG(ERR, "%s(): pending transmit packet\n", __func__);
	ovx_free(client->tx_qbase);
	for (unsigned i = 0; i < client->rx_qn; i++) {
		hif_client_queue &q = client->rx_q[i];
		for (unsigned k = 0; k < q.size; k++)
			if (!(q.base[k].ctrl & CL_DESC_OWN) && q.base[k].data != nullptr) {
				const unsigned back = ovx_pktmbuf_priv_size(pfe->hif.shm->pool) + PFE_MBUF_HDR_SIZE +
						      PFE_PKT_HEADROOM - HIF_RX_HDR_SIZE;
				ovx_pktmbuf_free(reinterpret_cast<ovx_mbuf *>(static_cast<uint8_t *>(q.base[k].data) - back));
			}
	}
	ovx_free(client->rx_qbase);
	client->rx_qbase = client->tx_qbase = nullptr;
	pfe->clients[client->id] = nullptr;
	ovx_spinlock_unlock(&pfe->hif.lock);
	return 0;
}

/* ---- receive ---------------------------------------------------------- */

namespace {

/* The slots of the packet at the read index, up to its last buffer; 0
 * while the packet is not all there. `broken`: the slots hold no packet
 * that can ever be read (it does not start with a first buffer, or fills
 * the whole queue without its last one): they are to be dropped. */
unsigned packet_slots(const hif_client_queue *q, bool *broken)
{
	*broken = false;
	for (uint32_t n = 0, at = q->read_index; n < q->size; n++, at = ring_next(at, q->size)) {
		const uint32_t ctrl = load_ctrl(&q->base[at].ctrl);
		if (ctrl & CL_DESC_OWN) {
			*broken = n > 0 && !(load_ctrl(&q->base[q->read_index].ctrl) & CL_DESC_FIRST);
			return *broken ? n : 0;
		}
		if (n == 0 && !(ctrl & CL_DESC_FIRST))
			*broken = true;
		if (ctrl & CL_DESC_LAST)
			return n + 1;
	}
	*broken = true;
	return q->size;
}

void slot_give_back(hif_client_queue *q)
{
	rx_queue_desc *slot = q->base + q->read_index;
	slot->data = nullptr;
	store_ctrl(&slot->ctrl, CL_DESC_OWN);
	q->read_index = ring_next(q->read_index, q->size);
}

} // namespace

int hif_lib_receive_pkt(hif_client_queue *queue, ovx_mempool *pool, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	const unsigned back = ovx_pktmbuf_priv_size(pool) + PFE_MBUF_HDR_SIZE + PFE_PKT_HEADROOM - HIF_RX_HDR_SIZE;
	pfe_eth_priv *priv = queue->priv;
	int taken = 0;
	uint64_t bytes = 0;
	while (taken < nb_pkts) {
		/* Only whole packets: a chain is never left half-read. */
		bool drop = false;
		const unsigned n = packet_slots(queue, &drop);
		if (n == 0)
			break;
		ovx_mbuf *first = nullptr, *prev = nullptr;
		uint64_t pkt_bytes = 0;
		for (unsigned k = 0; k < n; k++) {
			rx_queue_desc *slot = queue->base + queue->read_index;
			const uint32_t ctrl = load_ctrl(&slot->ctrl);
			auto *m = reinterpret_cast<ovx_mbuf *>(static_cast<uint8_t *>(slot->data) - back);
			const uint32_t len = ctrl & CL_DESC_BUF_LEN_MASK;
			drop |= (ctrl & CL_DESC_DROP) != 0;
			m->next = nullptr;
			if (first == nullptr) {
				first = m;
				m->nb_segs = 1;
				m->data_len = uint16_t(len >= HIF_RX_HDR_SIZE ? len - HIF_RX_HDR_SIZE : 0);
				m->pkt_len = m->data_len;
				m->port = queue->port_id;
				memcpy(&m->packet_type, static_cast<uint8_t *>(slot->data) + HIF_RX_HDR_PTYPE,
				       sizeof(m->packet_type));
			} else {
				prev->next = m;
				m->data_len = uint16_t(len);
				m->data_off = uint16_t(m->data_off - HIF_RX_HDR_SIZE);
				first->pkt_len += len;
				first->nb_segs++;
			}
			pkt_bytes += m->data_len;
			prev = m;
			slot_give_back(queue);
		}
		if (drop) {
			ovx_pktmbuf_free(first);
			if (priv != nullptr)
				pfe_count(&priv->rx_dropped, 1);
			continue;
		}
		bytes += pkt_bytes;
		rx_pkts[taken++] = first;
	}
	if (priv != nullptr) {
		pfe_count(&priv->stats.ibytes, bytes);
		pfe_count(&priv->stats.ipackets, unsigned(taken));
	}
	return taken;
}

/* ---- transmit --------------------------------------------------------- */

void hif_lib_xmit_pkt(hif_client *client, unsigned qno, uint64_t data, void *vaddr, uint32_t len,
		      uint32_t client_ctrl, uint16_t flags, void *token)
{
	if (flags & HIF_FIRST_BUFFER) {
		uint8_t *hdr = static_cast<uint8_t *>(vaddr) - HIF_TX_HDR_SIZE;
		const uint16_t first = uint16_t(client->id | qno << 8);
		const uint16_t ctrl = uint16_t(client_ctrl);
		if (reinterpret_cast<uintptr_t>(hdr) & 3) {
			__atomic_store_n(reinterpret_cast<uint16_t *>(hdr), first, __ATOMIC_RELAXED);
			__atomic_store_n(reinterpret_cast<uint16_t *>(hdr + 2), ctrl, __ATOMIC_RELAXED);
		} else {
			__atomic_store_n(reinterpret_cast<uint32_t *>(hdr), uint32_t(first) | uint32_t(ctrl) << 16,
					 __ATOMIC_RELAXED);
		}
		data -= HIF_TX_HDR_SIZE;
		len += HIF_TX_HDR_SIZE;
	}
	hif_client_queue *q = &client->tx_q[qno];
	tx_queue_desc *slot = q->base + q->write_index;
	slot->data = token;
	store_ctrl(&slot->ctrl, uint32_t(flags & CL_DESC_FLAGS_MASK) << CL_DESC_FLAGS_SHIFT | CL_DESC_OWN);
	q->write_index = ring_next(q->write_index, q->size);
	q->tx_pending++;
	hif_xmit_pkt(&client->pfe->hif, unsigned(client->id), qno, data, len, flags);
}

void *hif_lib_tx_get_next_complete(hif_client *client, unsigned qno, unsigned *flags)
{
	hif_client_queue *q = &client->tx_q[qno];
	if (q->tx_pending == 0)
		return nullptr;
	tx_queue_desc *slot = q->base + q->read_index;
	const uint32_t ctrl = load_ctrl(&slot->ctrl);
	if (ctrl & CL_DESC_OWN)
		return nullptr;
	q->read_index = ring_next(q->read_index, q->size);
	q->tx_pending--;
	*flags = (ctrl >> CL_DESC_FLAGS_SHIFT) & CL_DESC_FLAGS_MASK;
	return slot->data;
}

/* ---- events ----------------------------------------------------------- */

int hif_lib_event_dummy(void *, int, int)
{
	return 0;
}

void hif_lib_indicate_client(hif_client *client, int event, int qno)
{
	if (client == nullptr || event < 0 || event >= HIF_EVENT_MAX || qno < 0 || qno >= int(HIF_CLIENT_QUEUES_MAX))
		return;
	const uint32_t bit = 1u << qno;
	const uint32_t before = __atomic_fetch_or(&client->queue_mask[event], bit, __ATOMIC_ACQ_REL);
	if (!(before & bit))
		client->event_handler(client->priv, event, qno);
}

int hif_lib_event_handler_start(hif_client *client, int event, int qno)
{
	if (event < 0 || event >= HIF_EVENT_MAX || qno < 0 || qno >= int(HIF_CLIENT_QUEUES_MAX)) {
		PFE_LOG(WARNING, "%s(): Unsupported event : %d  queue number : %d\n", __func__, event, qno);
		return -1;
	}
	const uint32_t bit = 1u << qno;
	__atomic_fetch_and(&client->queue_mask[event], ~bit, __ATOMIC_ACQ_REL);
	if (event == EVENT_RX_PKT_IND && unsigned(qno) < client->rx_qn) {
		const hif_client_queue &q = client->rx_q[qno];
		if (q.base != nullptr && !(load_ctrl(&q.base[q.read_index].ctrl) & CL_DESC_OWN)) {
			__atomic_fetch_or(&client->queue_mask[event], bit, __ATOMIC_ACQ_REL);
			client->event_handler(client->priv, event, qno);
		}
	}
	return 0;
}

void dump_parseresults(uint32_t ptype)
{
	PFE_LOG(INFO, "PMD: \nptype is %x \n", ptype);
	if ((ptype & 0xF) == 1)
		PFE_LOG(INFO, "PMD: l2 ether\n\n");
	if (((ptype >> 4) & 0xF) == 1)
		PFE_LOG(INFO, "PMD: l3 ipv4\n\n");
	const bool v6 = (ptype & 0xF0) == 0x40;
	switch ((ptype >> 8) & 0xF) {
	case 6:
		PFE_LOG(INFO, "PMD: l4 nonfrag\n\n");
		break;
	case 1:
		PFE_LOG(INFO, "PMD: TCP\n\n");
		break;
	case 2:
		PFE_LOG(INFO, "PMD: UDP\n\n");
		break;
	case 5:
		if (v6)
			PFE_LOG(INFO, "PMD: \nICMPV6\n\n");
		else if ((ptype & 0xF0) == 0x10)
			PFE_LOG(INFO, "PMD: ICMP\n\n");
		break;
	case 3:
		if (v6)
			PFE_LOG(INFO, "PMD: \nFRAGV6\n");
		else if ((ptype & 0xF0) == 0x10)
			PFE_LOG(INFO, "PMD: \nFRAG\n\n");
		break;
	default:
		break;
	}
	if ((ptype & 0x6) == 0x6)
		PFE_LOG(INFO, "PMD: \nVLAN\n");
}

} // namespace ovx::pfe
