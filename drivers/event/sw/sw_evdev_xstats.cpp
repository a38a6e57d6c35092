/*
 * Extended statistics of the software event device: a table of named
 * counters built at start, read without locks while the scheduler and the
 * workers run (so values may be mutually inconsistent), reset by keeping
 * a baseline.
 */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "ovx_malloc.h"
#include "sw_evdev.h"

namespace ovx::event_sw {

namespace {

// These numbers are stored in each entry and compared directly with the caller's
// OVX_EVENT_DEV_XSTATS_* mode in sw_xstats_get(), so the two enumerations must keep equal values.
enum xstats_mode : uint32_t { MODE_DEV = 0, MODE_PORT = 1, MODE_QUEUE = 2 };

// One list serves the three readers, and each answers only the kinds that exist for its object: RX
// means something for all three, IQ_SIZE only for a queue. A kind given to the wrong reader yields
// UINT64_MAX.
enum xstats_kind : uint32_t {
	RX,
	TX,
	DROP,
	SCHED_CALLS,
	SCHED_NO_IQ_ENQ,
	SCHED_NO_CQ_ENQ,
	INFLIGHT,
	AVG_PKT_CYCLES,
	CREDITS,
	RX_RING_USED,
	RX_RING_FREE,
	CQ_RING_USED,
	CQ_RING_FREE,
	DEQUEUE_CALLS,
	DEQUEUES_RETURNING_0,
	BURST_BUCKET,
	IQ_SIZE,
	IQ_USED,
	PINNED_FLOWS,
	PORT_PACKETS,
};

using read_fn_t = uint64_t (*)(const sw_evdev *sw, uint32_t object, uint32_t kind, uint32_t arg);

} // namespace

// A row holds no current value, only what is needed to fetch it: read_fn is called with object,
// kind and arg on every query. The row's index in the table is the id callers use.
struct sw_xstat_entry {
	char name[OVX_EVENT_DEV_XSTATS_NAME_SIZE];
	read_fn_t read_fn;
	uint32_t object;
	uint32_t kind;
	uint32_t mode;
	uint32_t arg;
	// Zero for levels such as credits or ring occupancy, which describe the present state; a reset
	// leaves those entries as they are.
	uint8_t resettable;
	// Reading taken at the last reset, 0 until then.
	uint64_t baseline;
};

namespace {

// The device is a single object, so object and arg are ignored.
uint64_t get_dev_stat(const sw_evdev *sw, uint32_t, uint32_t kind, uint32_t)
{
	switch (kind) {
	case RX: return sw->totals.rx;
	case TX: return sw->totals.tx;
	case DROP: return sw->totals.dropped;
	case SCHED_CALLS: return sw->sched_calls;
	case SCHED_NO_IQ_ENQ: return sw->sched_no_iq_enq;
	case SCHED_NO_CQ_ENQ: return sw->sched_no_cq_enq;
	default: return UINT64_MAX;
	}
}

// object indexes port_table without a check; the entries made by sw_xstats_init() carry only ports
// below nb_ports. arg matters for BURST_BUCKET alone.
uint64_t get_port_stat(const sw_evdev *sw, uint32_t object, uint32_t kind, uint32_t arg)
{
	const sw_port *p = &sw->port_table[object];
	switch (kind) {
	case RX: return p->counters.rx;
	case TX: return p->counters.tx;
	case DROP: return p->counters.dropped;
	case INFLIGHT: return p->inflight;
	case AVG_PKT_CYCLES: return p->avg_pkt_cycles;
	case CREDITS: return p->credits;
	case RX_RING_USED: return sw_ring_used(p->rx_worker_ring);
	case RX_RING_FREE: return sw_ring_free(p->rx_worker_ring);
	case CQ_RING_USED: return sw_ring_used(p->cq_worker_ring);
	case CQ_RING_FREE: return sw_ring_free(p->cq_worker_ring);
	case DEQUEUE_CALLS: return p->dequeue_calls;
	case DEQUEUES_RETURNING_0: return p->empty_dequeues;
	// The number of buckets named at init follows the completion ring's capacity, not the
	// histogram's size, so a bucket past the array reads as 0 instead of memory beyond it.
	case BURST_BUCKET: return arg < SW_BURST_BUCKETS ? p->burst_histogram[arg] : 0;
	default: return UINT64_MAX;
	}
}

// The meaning of arg depends on the kind: an IQ index for IQ_USED, a port number for PINNED_FLOWS
// and PORT_PACKETS, unused otherwise.
uint64_t get_queue_stat(const sw_evdev *sw, uint32_t object, uint32_t kind, uint32_t arg)
{
	const sw_queue *q = &sw->queue_table[object];
	switch (kind) {
	case RX: return q->counters.rx;
	case TX: return q->counters.tx;
	case DROP: return q->counters.dropped;
	case INFLIGHT: return sw_queue_inflight(q);
	case IQ_SIZE: return SW_IQ_SIZE;
	case IQ_USED: return q->iq[arg] != nullptr ? iq_count(q->iq[arg]) : 0;
	case PINNED_FLOWS: return sw_pinned_flows(q, arg);
	case PORT_PACKETS: return q->sent_to_port[arg];
	default: return UINT64_MAX;
	}
}

// With a counter at 150 and a baseline of 100 left by a reset, the caller sees 50.
uint64_t value_of(const sw_evdev *sw, const sw_xstat_entry &e)
{
	return e.read_fn(sw, e.object, e.kind, e.arg) - e.baseline;
}

// The counter itself is not touched, because the scheduler or a worker may be updating it; only
// the baseline moves up to the current reading.
void reset_entry(const sw_evdev *sw, sw_xstat_entry &e)
{
	if (e.resettable)
		e.baseline = e.read_fn(sw, e.object, e.kind, e.arg);
}

// Appends entries in order; n is both the next free slot and the id that the next entry will get.
struct builder {
	sw_evdev *sw;
	unsigned n = 0;

	// There is no bounds check on the table, so the size computed in sw_xstats_init() must cover
	// every call. The format attribute counts the implicit this as argument 1, which makes fmt the
	// eighth. An overlong name is cut but stays terminated.
	void add(read_fn_t fn, uint32_t mode, uint32_t object, uint32_t kind, uint32_t arg, bool resettable,
		 const char *fmt, ...) __attribute__((format(printf, 8, 9)))
	{
		sw_xstat_entry &e = sw->xstat_table[n++];
		va_list ap;
		va_start(ap, fmt);
		vsnprintf(e.name, sizeof(e.name), fmt, ap);
		va_end(ap);
		e.read_fn = fn;
		e.mode = mode;
		e.object = object;
		e.kind = kind;
		e.arg = arg;
		e.resettable = resettable;
		e.baseline = 0;
	}
};

struct named_kind {
	const char *name;
	uint32_t kind;
	bool resettable;
};

// Adding a row here, or to the two tables below, requires raising the matching constant in the
// size formula of sw_xstats_init().
constexpr named_kind dev_stats[] = {
	{"rx", RX, true},
	{"tx", TX, true},
	{"drop", DROP, true},
	{"sched_calls", SCHED_CALLS, true},
	{"sched_no_iq_enq", SCHED_NO_IQ_ENQ, true},
	{"sched_no_cq_enq", SCHED_NO_CQ_ENQ, true},
};

constexpr named_kind port_stats[] = {
	{"rx", RX, true},
	{"tx", TX, true},
	{"drop", DROP, true},
	{"inflight", INFLIGHT, false},
	{"avg_pkt_cycles", AVG_PKT_CYCLES, true},
	{"credits", CREDITS, false},
	{"rx_ring_used", RX_RING_USED, false},
	{"rx_ring_free", RX_RING_FREE, false},
	{"cq_ring_used", CQ_RING_USED, false},
	{"cq_ring_free", CQ_RING_FREE, false},
	{"dequeue_calls", DEQUEUE_CALLS, true},
	{"dequeues_returning_0", DEQUEUES_RETURNING_0, true},
};

constexpr named_kind queue_stats[] = {
	{"rx", RX, true},
	{"tx", TX, true},
	{"drop", DROP, true},
	{"inflight", INFLIGHT, false},
	{"iq_size", IQ_SIZE, false},
};

/* The count and first id of a mode's object; false for an unknown mode. */
bool mode_range(const sw_evdev *sw, int mode, unsigned id, unsigned *count, unsigned *first)
{
	*count = 0;
	*first = 0;
	switch (mode) {
	// The first id stays 0, since the device entries are placed at the head of the table.
	case OVX_EVENT_DEV_XSTATS_DEVICE:
		*count = sw->nb_dev_xstats;
		return true;
	case OVX_EVENT_DEV_XSTATS_PORT:
		// An object out of range leaves the count at 0 but is not an unknown mode, so the result
		// is still true. sw_xstats_get() tests the object itself to turn this into an error.
		if (id < sw->nb_ports) {
			*count = sw->port_xstat_count[id];
			*first = sw->port_xstat_first[id];
		}
		return true;
	case OVX_EVENT_DEV_XSTATS_QUEUE:
		if (id < sw->nb_queues) {
			*count = sw->queue_xstat_count[id];
			*first = sw->queue_xstat_first[id];
		}
		return true;
	default:
		return false;
	}
}

/* Resets an object's entries (all, or those of `ids` in its range); the
 * number of entries of its range that were named. */
unsigned reset_range(sw_evdev *sw, unsigned first, unsigned count, const uint32_t ids[], uint32_t nb_ids)
{
	if (ids == nullptr) {
		for (unsigned i = first; i < first + count; i++)
			reset_entry(sw, sw->xstat_table[i]);
		return count;
	}
	unsigned done = 0;
	for (uint32_t i = 0; i < nb_ids; i++) {
		// With first 6 and count 45 the range is 6 to 50: of the ids 5, 6, 50 and 51, the middle
		// two are reset and the result is 2. An entry that is not resettable still counts as
		// named.
		if (ids[i] >= first && ids[i] < first + count) {
			reset_entry(sw, sw->xstat_table[ids[i]]);
			done++;
		}
	}
	return done;
}

// The firsts and counts arrays are parallel and indexed by port or queue number; an id of -1
// stands for all objects.
int reset_objects(sw_evdev *sw, int16_t id, unsigned nb_objects, const uint16_t *firsts, const uint16_t *counts,
		  const uint32_t ids[], uint32_t nb_ids)
{
	if (id == -1) {
		for (unsigned o = 0; o < nb_objects; o++) {
			unsigned done = reset_range(sw, firsts[o], counts[o], ids, nb_ids);
			if (ids != nullptr && done < nb_ids)
				return -EINVAL;
		}
		return 0;
	}
	// Any other id outside the objects resets nothing and still returns 0.
	if (id >= 0 && unsigned(id) < nb_objects)
		reset_range(sw, firsts[id], counts[id], ids, nb_ids);
	return 0;
}

} // namespace

// Lays the table out as device entries, then each port's block, then each queue's, and records
// where every block starts. Port and queue counts and ring capacities are read once here, so they
// must be settled before the call.
int sw_xstats_init(sw_evdev *sw)
{
	// The 6 are dev_stats. The 45 are the 12 port_stats plus room for 33 burst buckets, which a
	// completion ring of capacity 128 needs (128 / 4 + 1). The 9 are the 5 queue_stats plus four
	// IQ entries, and each queue adds two entries per port.
	const unsigned size = 6 + 45 * sw->nb_ports + sw->nb_queues * (9 + 2 * sw->nb_ports);
	sw->xstat_table = static_cast<sw_xstat_entry *>(ovx_zmalloc_socket(
		"sw_xstats", sizeof(sw_xstat_entry) * size, OVX_CACHE_LINE_SIZE, sw->dev_data->socket_id));
	if (sw->xstat_table == nullptr)
		return -ENOMEM;

	builder b{sw};
	for (const named_kind &k : dev_stats)
		b.add(get_dev_stat, MODE_DEV, 0, k.kind, 0, k.resettable, "dev_%s", k.name);
	sw->nb_dev_xstats = b.n;

	for (unsigned p = 0; p < sw->nb_ports; p++) {
		sw->port_xstat_first[p] = uint16_t(b.n);
		for (const named_kind &k : port_stats)
			b.add(get_port_stat, MODE_PORT, p, k.kind, 0, k.resettable, "port_%u_%s", p, k.name);
		const ovx_event_ring *cq = sw->port_table[p].cq_worker_ring;
		const unsigned cap = cq != nullptr ? ovx_ring_get_capacity(&cq->r) : 0;
		// Bucket numbers match the (k - 1) >> 2 used by the dequeue: a burst of 5 falls in bucket
		// 1, named 5-8. A port without a ring has capacity 0 and still gets bucket 0.
		for (unsigned bkt = 0; bkt <= cap / 4; bkt++)
			b.add(get_port_stat, MODE_PORT, p, BURST_BUCKET, bkt, true, "port_%u_%s_%u-%u", p,
			      "dequeues_returning", bkt * 4 + 1, bkt * 4 + 4);
		sw->port_xstat_count[p] = uint16_t(b.n - sw->port_xstat_first[p]);
	}
	// Ports follow the device entries directly, so a subtraction gives their total.
	sw->nb_port_xstats = b.n - sw->nb_dev_xstats;

	for (unsigned q = 0; q < sw->nb_queues; q++) {
		sw->queue_xstat_first[q] = uint16_t(b.n);
		for (const named_kind &k : queue_stats)
			b.add(get_queue_stat, MODE_QUEUE, q, k.kind, 0, k.resettable, "qid_%u_%s", q, k.name);
		for (unsigned iq = 0; iq < SW_IQS_MAX; iq++)
			b.add(get_queue_stat, MODE_QUEUE, q, IQ_USED, iq, false, "qid_%u_iq_%u_%s", q, iq, "used");
		for (unsigned p = 0; p < sw->nb_ports; p++) {
			b.add(get_queue_stat, MODE_QUEUE, q, PINNED_FLOWS, p, false, "qid_%u_port_%u_%s", q, p,
			      "pinned_flows");
			b.add(get_queue_stat, MODE_QUEUE, q, PORT_PACKETS, p, true, "qid_%u_port_%u_%s", q, p,
			      "packets");
		}
		sw->queue_xstat_count[q] = uint16_t(b.n - sw->queue_xstat_first[q]);
	}
	sw->nb_queue_xstats = b.n - sw->nb_dev_xstats - sw->nb_port_xstats;
	sw->nb_xstats = b.n;
	return 0;
}

void sw_xstats_uninit(sw_evdev *sw)
{
	ovx_free(sw->xstat_table);
	sw->xstat_table = nullptr;
	sw->nb_xstats = 0;
	/* Without a table no mode names an entry. */
	sw->nb_dev_xstats = sw->nb_port_xstats = sw->nb_queue_xstats = 0;
	// The recorded first ids may stay stale, because a block with count 0 matches no id.
	memset(sw->port_xstat_count, 0, sizeof(sw->port_xstat_count));
	memset(sw->queue_xstat_count, 0, sizeof(sw->queue_xstat_count));
}

int sw_xstats_get_names(const ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
			ovx_event_dev_xstats_name *xstats_names, unsigned int *ids, unsigned int size)
{
	const sw_evdev *sw = sw_pmd_priv(dev);
	unsigned count, first;
	if (!mode_range(sw, mode, queue_port_id, &count, &first)) {
		SW_LOG_ERR("Invalid mode received in sw_xstats_get_names()\n\n");
		return -EINVAL;
	}
	// Too small a buffer, or a missing array, writes nothing and returns the number needed, so a
	// caller can ask for the size first.
	if (count > size || xstats_names == nullptr || ids == nullptr)
		return int(count);
	unsigned n = 0;
	for (unsigned i = first; i < first + count && i < sw->nb_xstats; i++, n++) {
		memcpy(xstats_names[n].name, sw->xstat_table[i].name, sizeof(xstats_names[n].name));
		// The id handed out is the table index, which sw_xstats_get() and sw_xstats_reset() take
		// back.
		ids[n] = i;
	}
	return int(n);
}

int sw_xstats_get(const ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode, uint8_t queue_port_id,
		  const unsigned int ids[], uint64_t values[], unsigned int n)
{
	const sw_evdev *sw = sw_pmd_priv(dev);
	unsigned count, first;
	if (!mode_range(sw, mode, queue_port_id, &count, &first)) {
		SW_LOG_ERR("Invalid mode received in sw_xstats_get()\n\n");
		return -EINVAL;
	}
	// mode_range() accepts such an object with an empty block; here it is an error.
	if ((mode == OVX_EVENT_DEV_XSTATS_PORT && queue_port_id >= sw->nb_ports) ||
	    (mode == OVX_EVENT_DEV_XSTATS_QUEUE && queue_port_id >= sw->nb_queues))
		return -EINVAL;
	// Values are packed: an unknown id or one of another object is skipped without leaving a gap.
	// If the second of three ids is rejected, the third one's value lands in values[1] and the
	// result is 2.
	unsigned stored = 0;
	for (unsigned i = 0; i < n && stored < count; i++) {
		if (ids[i] >= sw->nb_xstats)
			continue;
		const sw_xstat_entry &e = sw->xstat_table[ids[i]];
		// The object is not compared for the device mode, where queue_port_id has no meaning.
		if (e.mode != uint32_t(mode) || (mode != OVX_EVENT_DEV_XSTATS_DEVICE && e.object != queue_port_id))
			continue;
		values[stored++] = value_of(sw, e);
	}
	return int(stored);
}

// Linear search over the whole table, comparing names as stored. The id output is optional; on a
// miss it becomes UINT32_MAX and the value UINT64_MAX.
uint64_t sw_xstats_get_by_name(const ovx_eventdev *dev, const char *name, unsigned int *id)
{
	const sw_evdev *sw = sw_pmd_priv(dev);
	for (unsigned i = 0; i < sw->nb_xstats; i++) {
		const sw_xstat_entry &e = sw->xstat_table[i];
		if (strncmp(e.name, name, OVX_EVENT_DEV_XSTATS_NAME_SIZE) == 0) {
			if (id != nullptr)
				*id = i;
			return value_of(sw, e);
		}
	}
	if (id != nullptr)
		*id = UINT32_MAX;
	return UINT64_MAX;
}

int sw_xstats_reset(ovx_eventdev *dev, enum ovx_event_dev_xstats_mode mode, int16_t queue_port_id,
		    const uint32_t ids[], uint32_t nb_ids)
{
	sw_evdev *sw = sw_pmd_priv(dev);
	switch (mode) {
	case OVX_EVENT_DEV_XSTATS_DEVICE:
		if (ids == nullptr) {
			// Device ids start at 0, so the loop index is the id.
			for (unsigned i = 0; i < sw->nb_dev_xstats; i++)
				reset_entry(sw, sw->xstat_table[i]);
		} else {
			for (uint32_t i = 0; i < nb_ids && ids[i] < sw->nb_dev_xstats; i++)
				reset_entry(sw, sw->xstat_table[ids[i]]);
		}
		return 0;
	case OVX_EVENT_DEV_XSTATS_PORT:
		return reset_objects(sw, queue_port_id, sw->nb_ports, sw->port_xstat_first, sw->port_xstat_count,
				     ids, nb_ids);
	case OVX_EVENT_DEV_XSTATS_QUEUE:
		return reset_objects(sw, queue_port_id, sw->nb_queues, sw->queue_xstat_first, sw->queue_xstat_count,
				     ids, nb_ids);
	default:
		return 0;
	}
}

} // namespace ovx::event_sw
