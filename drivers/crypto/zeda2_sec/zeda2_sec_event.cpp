/*
 * The queue pairs of the zeda2 security-engine device bound to event
 * queues: the receive queue of a pair delivers to a DPCON channel, and the
 * event device's dequeue turns each completed frame into an event with the
 * callbacks here. The event device calls attach and detach for the crypto
 * adapter's binding.
 */
#include <stdlib.h>
#include <string.h>

#include "mc_dpseci.h"
#include "ovx_eventdev.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "zeda2_fd.h"
#include "zeda2_rxtx.h"
#include "zeda2_sec_priv.h"

namespace ovx::zeda2_sec {

namespace {

/* dpseci_set_rx_queue options and destinations */
constexpr uint32_t QUEUE_OPT_USER_CTX = 1, QUEUE_OPT_DEST = 2, QUEUE_OPT_ORDER_PRESERVATION = 4;
constexpr uint32_t DEST_NONE = 0, DEST_DPCON = 2;
constexpr uint8_t OPR_OPT_CREATE = 1;
/* The crypto adapter's queue-pair record: the event template 8 bytes in. */
constexpr size_t BINDING_EVENT_OFFSET = 8;

/* The event of a completed frame from the queue's template. */
void fill_event(const qbman_fd *fd, zeda2_queue *rxq, ovx_event *ev)
{
	ev->flow_id = rxq->ev.flow_id;
	ev->sub_event_type = rxq->ev.sub_event_type;
	ev->event_type = OVX_EVENT_TYPE_CRYPTODEV;
	ev->op = OVX_EVENT_OP_NEW;
	ev->sched_type = rxq->ev.sched_type;
	ev->queue_id = rxq->ev.queue_id;
	ev->priority = rxq->ev.priority;
	ovx_crypto_op *op = sec_fd_to_mbuf(fd);
	ev->event_ptr = op;
	if (op == nullptr)
		return;
	if (fd->frc != 0) {
		ZEDA2_SEC_LOG(ERR, "SEC returned Error - %x\n", fd->frc);
		op->status = SEC_OP_STATUS_ERROR;
	} else if (op->status == OVX_CRYPTO_OP_STATUS_NOT_PROCESSED) {
		op->status = OVX_CRYPTO_OP_STATUS_SUCCESS;
	}
}

zeda2_sec_dev_private *priv_of(const ovx_cryptodev *dev)
{
	return static_cast<zeda2_sec_dev_private *>(dev->data->dev_private);
}

/* The order restoration point of an ordered queue pair: 0 or the command's result. */
int set_opr(zeda2_sec_dev_private *priv, zeda2_sec_qp *qp, int qp_id)
{
	opr_cfg cfg{};
	cfg.bytes[0] = zeda2_svr_family == ZEDA2_FAMILY_QV2280 ? 4 : 3;
	cfg.bytes[1] = 1;
	cfg.bytes[4] = 1; /* loose ordering */
	priv->en_loose_ordered = 1;
	if (getenv("ZEDA2_STRICT_ORDERING_ENABLE") != nullptr) {
		cfg.bytes[4] = 0;
		priv->en_loose_ordered = 0;
	}
	const int r = dpseci_set_opr(priv->mc_io, 0, priv->token, uint8_t(qp_id), OPR_OPT_CREATE, &cfg);
	if (r != 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Error setting opr: ret: %d\n", r);
		return r;
	}
	qp->tx_vq.free_eqresp_buf = zeda2_sec_free_eqresp_buf;
	priv->en_ordered = 1;
	return 0;
}

} // namespace

void zeda2_sec_process_parallel_event(qbman_swp *swp, const qbman_fd *fd, const qbman_result *dq, zeda2_queue *rxq,
				      ovx_event *ev)
{
	fill_event(fd, rxq, ev);
	qbman_swp_dqrr_consume(swp, dq);
}

void zeda2_sec_process_atomic_event(qbman_swp *, const qbman_fd *fd, const qbman_result *dq, zeda2_queue *rxq,
				    ovx_event *ev)
{
	fill_event(fd, rxq, ev);
	auto *op = static_cast<ovx_crypto_op *>(ev->event_ptr);
	if (op == nullptr)
		return;
	/* the entry stays held until the enqueue that carries its packet */
	const uint8_t h = qbman_get_dqrr_idx(dq);
	op->sym->m_src->seqn = uint32_t(h) + 1;
	ZEDA2_PER_LCORE_DQRR_MBUF(h) = op->sym->m_src;
	ZEDA2_PER_LCORE_DQRR_HELD |= 1ull << h;
	ZEDA2_PER_LCORE_DQRR_SIZE++;
}

void zeda2_sec_process_ordered_event(qbman_swp *swp, const qbman_fd *fd, const qbman_result *dq, zeda2_queue *rxq,
				     ovx_event *ev)
{
	fill_event(fd, rxq, ev);
	auto *op = static_cast<ovx_crypto_op *>(ev->event_ptr);
	if (op != nullptr)
		op->sym->m_src->seqn = ZEDA2_ENQUEUE_ORP_MARK | uint32_t(qbman_result_DQ_odpid(dq)) << 16 |
				       qbman_result_DQ_seqnum(dq);
	qbman_swp_dqrr_consume(swp, dq);
}

int zeda2_sec_eventq_attach(const ovx_cryptodev *dev, int qp_id, uint16_t dpcon_id, const void *binding)
{
	zeda2_sec_dev_private *priv = priv_of(dev);
	auto *qp = static_cast<zeda2_sec_qp *>(dev->data->queue_pairs[qp_id]);
	ovx_event ev;
	memcpy(&ev, static_cast<const uint8_t *>(binding) + BINDING_EVENT_OFFSET, sizeof(ev));
	dpseci_rx_queue_cfg cfg{};
	cfg.options = QUEUE_OPT_USER_CTX | QUEUE_OPT_DEST;
	switch (ev.sched_type) {
	case OVX_SCHED_TYPE_PARALLEL:
		qp->rx_vq.process_event = zeda2_sec_process_parallel_event;
		break;
	case OVX_SCHED_TYPE_ATOMIC:
		qp->rx_vq.process_event = zeda2_sec_process_atomic_event;
		cfg.options |= QUEUE_OPT_ORDER_PRESERVATION;
		cfg.order_preservation_en = 1;
		break;
	case OVX_SCHED_TYPE_ORDERED: {
		qp->rx_vq.process_event = zeda2_sec_process_ordered_event;
		const int r = set_opr(priv, qp, qp_id);
		if (r != 0)
			return r;
		break;
	}
	default:
		return -EINVAL;
	}
	cfg.user_ctx = uint64_t(uintptr_t(qp));
	cfg.dest_cfg.dest_type = DEST_DPCON;
	cfg.dest_cfg.dest_id = dpcon_id;
	cfg.dest_cfg.priority = ev.priority;
	const int r = dpseci_set_rx_queue(priv->mc_io, 0, priv->token, uint8_t(qp_id), &cfg);
	if (r != 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Error in dpseci_set_queue: ret: %d\n", r);
		return r;
	}
	qp->rx_vq.ev = ev;
	return 0;
}

int zeda2_sec_eventq_detach(const ovx_cryptodev *dev, int qp_id)
{
	zeda2_sec_dev_private *priv = priv_of(dev);
	dpseci_rx_queue_cfg cfg{};
	cfg.options = QUEUE_OPT_DEST;
	cfg.dest_cfg.dest_type = DEST_NONE;
	const int r = dpseci_set_rx_queue(priv->mc_io, 0, priv->token, uint8_t(qp_id), &cfg);
	if (r != 0)
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Error in dpseci_set_queue: ret: %d\n", r);
	return r;
}

void zeda2_sec_free_eqresp_buf(uint16_t index)
{
	struct zeda2_dpio_dev *dpio = ZEDA2_PER_LCORE_DPIO;
	if (dpio == nullptr || dpio->eqresp == nullptr || index >= ZEDA2_EQRESP_RING)
		return;
	ovx_crypto_op *op = sec_fd_to_mbuf(qbman_result_eqresp_fd(&dpio->eqresp[index]));
	if (op != nullptr)
		ovx_pktmbuf_free(op->sym->m_src);
}

} // namespace ovx::zeda2_sec
