/*
 * A port's event mode: the event device points a receive queue at one of
 * its DPCON channels, and each frame the queue delivers there becomes an
 * event in that device's dequeue, through the queue's callback: parallel
 * (the entry consumed at once), atomic (the entry held, in the lcore's held
 * set, until the packet is sent on) or ordered (the packet carries
 * its order restoration data to the ordered transmit).
 */
#include <errno.h>
#include <stdlib.h>

#include "mc_dpni.h"
#include "ovx_event_eth_rx_adapter.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "zeda2_ethdev.h"
#include "zeda2_fd.h"
#include "zeda2_rxtx.h"

namespace {

constexpr uint32_t DPNI_DEST_NONE = 0, DPNI_DEST_DPCON = 2;
constexpr uint8_t OPR_CREATE = 1;

/* The event of one frame from the queue's template; false when the frame
 * made no packet (the conversion counted why). */
inline bool fill_event(const struct qbman_fd *fd, struct zeda2_queue *q, struct ovx_event *ev)
{
	const auto *data = static_cast<const struct ovx_eth_dev_data *>(q->eth_data);
	struct ovx_mbuf *m = zeda2_fd_to_mbuf_by_format(fd);
	ev->flow_id = q->ev.flow_id;
	ev->sub_event_type = q->ev.sub_event_type;
	ev->event_type = OVX_EVENT_TYPE_ETHDEV;
	ev->op = OVX_EVENT_OP_NEW;
	ev->sched_type = q->ev.sched_type;
	ev->queue_id = q->ev.queue_id;
	ev->priority = q->ev.priority;
	ev->mbuf = m;
	if (m == nullptr) {
		q->err_pkts++;
		return false;
	}
	m->port = data->port_id;
	q->rx_pkts++;
	return true;
}

/* The port's first ordered queue makes its order restoration point. */
int make_opr(struct zeda2_dev_priv *priv, const struct zeda2_queue *q)
{
	struct opr_cfg cfg = {};
	cfg.bytes[0] = zeda2_svr_family == ZEDA2_FAMILY_QV2280 ? 4 : 3;
	cfg.bytes[1] = 1;
	cfg.bytes[4] = getenv("ZEDA2_STRICT_ORDERING_ENABLE") != nullptr ? 0 : 1; /* loose ordering */
	const int r = dpni_set_opr(priv->dpni, 0, priv->token, q->tc_index, uint8_t(q->flow_id), OPR_CREATE, &cfg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error setting opr: ret: %d\n\n", r);
		return r;
	}
	priv->en_loose_ordered = cfg.bytes[4];
	priv->en_ordered = 1;
	return 0;
}

} // namespace

extern "C" {

void zeda2_dev_process_parallel_event(struct qbman_swp *swp, const struct qbman_fd *fd,
				      const struct qbman_result *dq, struct zeda2_queue *rxq, struct ovx_event *ev)
{
	(void)fill_event(fd, rxq, ev);
	qbman_swp_dqrr_consume(swp, dq);
}

void zeda2_dev_process_atomic_event(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				    struct zeda2_queue *rxq, struct ovx_event *ev)
{
	const uint8_t h = qbman_get_dqrr_idx(dq);
	if (!fill_event(fd, rxq, ev) || h >= 32 || (ZEDA2_PER_LCORE_DQRR_HELD & (1ull << h))) {
		qbman_swp_dqrr_consume(swp, dq); /* nothing to hold the entry for */
		return;
	}
	ev->mbuf->seqn = uint32_t(h) + 1;
	ZEDA2_PER_LCORE_DQRR_SIZE++;
	ZEDA2_PER_LCORE_DQRR_HELD |= 1ull << h;
	ZEDA2_PER_LCORE_DQRR_MBUF(h) = ev->mbuf;
}

void zeda2_dev_process_ordered_event(struct qbman_swp *swp, const struct qbman_fd *fd, const struct qbman_result *dq,
				     struct zeda2_queue *rxq, struct ovx_event *ev)
{
	if (fill_event(fd, rxq, ev))
		ev->mbuf->seqn = ZEDA2_ENQUEUE_ORP_MARK | uint32_t(qbman_result_DQ_odpid(dq)) << 16 |
				 (qbman_result_DQ_seqnum(dq) & 0xFFFFu);
	qbman_swp_dqrr_consume(swp, dq);
}

int zeda2_eth_eventq_attach(const struct ovx_eth_dev *dev, int rx_queue_id, uint16_t dpcon_id,
			    const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf)
{
	auto *priv = static_cast<struct zeda2_dev_priv *>(dev->data->dev_private);
	if (priv == nullptr || queue_conf == nullptr || rx_queue_id < 0 || rx_queue_id >= priv->nb_rx_queues ||
	    priv->rxqs[rx_queue_id] == nullptr)
		return -EINVAL;
	struct zeda2_queue *q = priv->rxqs[rx_queue_id];
	struct dpni_queue cfg = {};
	uint8_t options = ZEDA2_QUEUE_OPT_USER_CTX | ZEDA2_QUEUE_OPT_DEST;
	zeda2_queue_cb_dqrr_t cb;
	switch (queue_conf->ev.sched_type) {
	case OVX_SCHED_TYPE_PARALLEL:
		cb = zeda2_dev_process_parallel_event;
		break;
	case OVX_SCHED_TYPE_ATOMIC:
		cb = zeda2_dev_process_atomic_event;
		options |= ZEDA2_QUEUE_OPT_HOLD_ACTIVE;
		cfg.destination.hold_active = 1;
		break;
	case OVX_SCHED_TYPE_ORDERED:
		cb = zeda2_dev_process_ordered_event;
		break;
	default:
		return -EINVAL;
	}
	if (queue_conf->ev.sched_type == OVX_SCHED_TYPE_ORDERED && !priv->en_ordered) {
		const int r = make_opr(priv, q);
		if (r != 0)
			return r;
	}
	cfg.destination.id = dpcon_id;
	cfg.destination.type = DPNI_DEST_DPCON;
	cfg.destination.priority = queue_conf->ev.priority;
	cfg.user_context = uint64_t(uintptr_t(q));
	const int r = dpni_set_queue(priv->dpni, 0, priv->token, DPNI_QUEUE_RX, q->tc_index, uint8_t(q->flow_id), options,
				     &cfg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Error in dpni_set_queue: ret: %d\n", r);
		return r;
	}
	q->ev = queue_conf->ev;
	q->process_event = cb;
	return 0;
}

int zeda2_eth_eventq_detach(const struct ovx_eth_dev *dev, int rx_queue_id)
{
	auto *priv = static_cast<struct zeda2_dev_priv *>(dev->data->dev_private);
	if (priv == nullptr || rx_queue_id < 0 || rx_queue_id >= priv->nb_rx_queues || priv->rxqs[rx_queue_id] == nullptr)
		return -EINVAL;
	const struct zeda2_queue *q = priv->rxqs[rx_queue_id];
	struct dpni_queue cfg = {};
	cfg.destination.type = DPNI_DEST_NONE;
	const int r = dpni_set_queue(priv->dpni, 0, priv->token, DPNI_QUEUE_RX, q->tc_index, uint8_t(q->flow_id),
				     ZEDA2_QUEUE_OPT_DEST, &cfg);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Error in dpni_set_queue: ret: %d\n", r);
	return r;
}

} /* extern "C" */
