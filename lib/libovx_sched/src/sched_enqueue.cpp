/* Enqueue: the packets of a burst go through three passes, each a stage
 * that prefetches what the next reads (the packet header, then the queue
 * record, then the write slot), and a fourth that writes them: a packet's
 * write slot, a line of a large array, is fetched a whole burst before the
 * packet is written rather than one pair before. */
#include "ovx_mbuf.h"
#include "ovx_prefetch.h"

#include "sched_private.h"

using namespace ovx::sched;

namespace {

/* Packets of a burst taken through the passes at once. */
constexpr uint32_t chunk = 64;

/* The queue index of every packet of the chunk; `none` for a place outside
 * the port. */
struct in_flight {
	uint32_t qindex[chunk];
};

inline void stage0(struct ovx_mbuf **pkts, uint32_t i)
{
	ovx_prefetch0(pkts[i]);
}

inline void stage1(const struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t i,
		   in_flight &f)
{
	const struct ovx_mbuf *m = pkts[i];
	const uint32_t lo = m->hash.sched.lo;
	const uint32_t subport = lo >> 16, pipe = m->hash.sched.hi;
	/* Metadata may come from classification of outside traffic: one
	 * predictable test keeps every write inside the port. */
	if (unlikely((subport >= port->n_subports) | (pipe >= port->n_pipes_per_subport))) {
		f.qindex[i] = none;
		return;
	}
	const uint32_t qi = qindex_of(port, subport, pipe, (lo >> 2) & 3, lo & 3);
	f.qindex[i] = qi;
	ovx_prefetch0(&port->queue[qi]);
}

/* The bitmap's slab is not prefetched: the bitmap (one bit per queue) is
 * small enough to stay in the cache, and its lines are the ones the
 * packets just before wrote; a prefetch of a line with stores still
 * pending measured as a stall on every packet. */
inline void stage2(const struct ovx_sched_port *port, uint32_t i, const in_flight &f)
{
	const uint32_t qi = f.qindex[i];
	if (unlikely(qi == none))
		return;
	const uint16_t size = queue_size(port, qi);
	ovx_prefetch0(queue_base(port, qi) + (port->queue[qi].qw & (size - 1)));
}

/* 1 when the packet was stored, 0 when it was freed. */
inline int write_one(struct ovx_sched_port *port, struct ovx_mbuf *m, uint32_t qi)
{
	if (unlikely(qi == none)) {
		ovx_pktmbuf_free(m);
		return 0;
	}
	struct ovx_sched_queue *q = &port->queue[qi];
	const uint16_t size = queue_size(port, qi);
	/* qw is read again here, so two packets of one queue close together
	 * in the burst land in consecutive slots. */
	if (unlikely((uint16_t)(q->qw - q->qr) >= size)) {
		ovx_pktmbuf_free(m);
		return 0;
	}
	queue_base(port, qi)[q->qw & (size - 1)] = m;
	q->qw++;
	bitmap_set(port->bmp, qi);
	return 1;
}

/* n at most chunk */
int enqueue_chunk(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n)
{
	in_flight f;
	for (uint32_t i = 0; i < n; i++)
		stage0(pkts, i);
	for (uint32_t i = 0; i < n; i++)
		stage1(port, pkts, i, f);
	for (uint32_t i = 0; i < n; i++)
		stage2(port, i, f);
	int stored = 0;
	for (uint32_t i = 0; i < n; i++)
		stored += write_one(port, pkts[i], f.qindex[i]);
	return stored;
}

} // namespace

int ovx_sched_port_enqueue(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n_pkts)
{
	int stored = 0;
	for (uint32_t at = 0; at < n_pkts; at += chunk)
		stored += enqueue_chunk(port, pkts + at, n_pkts - at < chunk ? n_pkts - at : chunk);
	return stored;
}
