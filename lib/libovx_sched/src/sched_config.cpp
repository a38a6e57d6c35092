/* Port, subport and pipe configuration, the block layout, packet metadata
 * and statistics. */
#include <errno.h>
#include <string.h>

#include "ovx_approx.h"
#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_sched_clock.h"

#include "sched_private.h"

namespace ovx::sched {

// Converts byte rates and millisecond periods into the integer credits and byte periods the
// scheduler runs on, and places everything a port owns in one memory block. Parameters are checked
// in full before anything is allocated or written, so the conversions that follow cannot fail and
// a refused call leaves existing state alone. The port comes first, then its subports, then their
// pipes: a pipe is refused while its subport still has a zero bucket period. New buckets and class
// periods start at the port's current time.
uint64_t (*clock_read)();
namespace {
uint64_t clock_hz_override;
}

void set_clock(cycle_reader read, uint64_t hz)
{
	// Ports configured earlier keep the divisor computed from the old frequency, while the reader
	// changes for them at once.
	clock_read = read;
	clock_hz_override = hz;
}

uint64_t clock_hz()
{
	return clock_hz_override != 0 ? clock_hz_override : ovx_get_tsc_hz();
}

} // namespace ovx::sched

using namespace ovx::sched;

namespace {

// This also bounds the usable rates: on a port of 1250000000 bytes per second, a bucket rate of
// 100 is a ratio of 8e-8, below the tolerance, and is refused.
constexpr double tb_tolerance = 1e-7;
constexpr uint32_t tc = OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE;

/* Credits per period and period of a bucket of rate `tb_rate` on a port of
 * rate `rate`: false when no fraction within the tolerance exists. */
bool bucket_rate(uint32_t tb_rate, uint32_t rate, uint32_t *credits, uint32_t *period)
{
	// ovx_approx accepts only ratios strictly between 0 and 1, so equal rates are answered here. A
	// quarter of the port's rate goes through it and gives 1 credit per 4 bytes of time.
	if (tb_rate == rate) {
		*credits = 1;
		*period = 1;
		return true;
	}
	return ovx_approx((double)tb_rate / (double)rate, tb_tolerance, credits, period) == 0;
}

/* Milliseconds of port time in bytes; above UINT32_MAX when they do not
 * fit the 32-bit period. */
uint64_t ms_to_bytes(uint32_t ms, uint32_t rate)
{
	// The product of two 32-bit values fits 64 bits, and dividing last keeps the precision: 10 ms
	// at 1250000000 bytes per second is 12500000 bytes. The result is rounded down.
	return (uint64_t)ms * rate / 1000;
}

uint32_t gcd(uint32_t a, uint32_t b)
{
	// Euclid's algorithm; with b = 0 it returns a, so the result is 0 only when both arguments are
	// 0.
	while (b != 0) {
		uint32_t t = a % b;
		a = b;
		b = t;
	}
	return a;
}

uint64_t lcm(uint64_t a, uint64_t b)
{
	// Dividing before multiplying keeps the intermediate value small. Both arguments must be
	// non-zero and fit 32 bits, since gcd takes them narrowed.
	return a / gcd((uint32_t)a, (uint32_t)b) * b;
}

/* The round-robin costs of one class (weights not 0); false when a cost
 * does not fit 8 bits. */
bool wrr_costs(const uint8_t *w, uint8_t *cost)
{
	/* The lcm of four 8-bit weights fits 32 bits, gcd's argument width. */
	const uint64_t l = lcm(lcm(w[0], w[1]), lcm(w[2], w[3]));
	for (int q = 0; q < 4; q++) {
		// A cost is inversely proportional to its weight: weights 1, 2, 4, 8 have lcm 8 and get
		// costs 8, 4, 2, 1. Weights 1, 1, 3, 127 have lcm 381, so weight 1 would cost 381 and the
		// set is refused.
		const uint64_t c = l / w[q];
		if (c > UINT8_MAX)
			return false;
		cost[q] = (uint8_t)c;
	}
	return true;
}

// A dry run of convert_pipe_profile: it calls the same helpers and throws their results away. A
// conversion step that can fail needs its test here, because the conversion ignores return values.
int check_pipe_profile(const struct ovx_sched_pipe_params *p, uint32_t rate)
{
	uint32_t credits, period;
	if (p->tb_rate == 0 || p->tb_rate > rate || !bucket_rate(p->tb_rate, rate, &credits, &period))
		return OVX_SCHED_PORT_ERR_PROFILE_RATE;
	if (p->tb_size == 0)
		return OVX_SCHED_PORT_ERR_PROFILE_SIZE;
	// Each class is compared with the pipe's rate on its own; the four rates together may exceed
	// it.
	for (uint32_t c = 0; c < tc; c++)
		if (p->tc_rate[c] == 0 || p->tc_rate[c] > p->tb_rate)
			return OVX_SCHED_PORT_ERR_PROFILE_TC_RATE;
	// The period is measured at the port's rate, not the profile's, because port time advances in
	// bytes of the port's rate.
	if (p->tc_period == 0 || ms_to_bytes(p->tc_period, rate) > UINT32_MAX)
		return OVX_SCHED_PORT_ERR_PROFILE_TC_PERIOD;
	uint8_t cost[OVX_SCHED_QUEUES_PER_PIPE];
	// Zero weights must be ruled out before wrr_costs runs, since it divides by each weight.
	for (uint32_t q = 0; q < OVX_SCHED_QUEUES_PER_PIPE; q++)
		if (p->wrr_weights[q] == 0)
			return OVX_SCHED_PORT_ERR_PROFILE_WRR;
	for (uint32_t c = 0; c < tc; c++)
		if (!wrr_costs(&p->wrr_weights[4 * c], &cost[4 * c]))
			return OVX_SCHED_PORT_ERR_PROFILE_WRR;
	return 0;
}

// The order matters: the port's rate is known to be non-zero before the profiles are checked, and
// they divide by it. The first failing test decides the code.
int check_params(const struct ovx_sched_port_params *p)
{
	if (p == nullptr)
		return OVX_SCHED_PORT_ERR_PARAMS;
	if (p->socket != 0)
		return OVX_SCHED_PORT_ERR_SOCKET;
	if (p->rate == 0)
		return OVX_SCHED_PORT_ERR_RATE;
	if (p->mtu == 0)
		return OVX_SCHED_PORT_ERR_MTU;
	// A packet's place keeps 16 bits for the subport, which is where the limit of 65536 comes
	// from.
	if (!OVX_IS_POWER_OF_2(p->n_subports) || p->n_subports > OVX_SCHED_SUBPORTS_MAX)
		return OVX_SCHED_PORT_ERR_SUBPORTS;
	/* Queue indexes are 32-bit. */
	if (!OVX_IS_POWER_OF_2(p->n_pipes_per_subport) ||
	    (uint64_t)p->n_subports * p->n_pipes_per_subport * OVX_SCHED_QUEUES_PER_PIPE > UINT32_MAX)
		return OVX_SCHED_PORT_ERR_PIPES;
	for (uint32_t c = 0; c < tc; c++)
		if (!OVX_IS_POWER_OF_2(p->qsize[c]))
			return OVX_SCHED_PORT_ERR_QSIZE;
	if (p->pipe_profiles == nullptr || p->n_pipe_profiles == 0 ||
	    p->n_pipe_profiles > OVX_SCHED_PIPE_PROFILES_PER_PORT)
		return OVX_SCHED_PORT_ERR_PROFILES;
	for (uint32_t i = 0; i < p->n_pipe_profiles; i++) {
		// The code of the first bad profile is returned as it is, without its index.
		int ret = check_pipe_profile(&p->pipe_profiles[i], p->rate);
		if (ret != 0)
			return ret;
	}
	return 0;
}

int check_params_logged(const struct ovx_sched_port_params *p)
{
	int ret = check_params(p);
	if (ret != 0)
		OVX_LOG(NOTICE, SCHED, "Port scheduler params check failed (%d)\n", ret);
	return ret;
}

/* Byte offsets of the arrays inside the block, and its size. */
struct layout {
	uint64_t subport, pipe, queue, queue_extra, pipe_profiles, bmp_array, queue_array, total;
};

// Packet slots of one pipe: four queues for each class, so class sizes of 64 each give 4 * 256 =
// 1024. It must agree with the qsize_sum that the port configuration computes.
uint32_t pipe_slots(const struct ovx_sched_port_params *p)
{
	uint32_t sum = 0;
	for (uint32_t c = 0; c < tc; c++)
		sum += p->qsize[c];
	return OVX_SCHED_QUEUES_PER_TRAFFIC_CLASS * sum;
}

// The single source of the block's shape: the footprint query and the port configuration both use
// it, so the reported size is the allocated one. Sizes are computed in 64 bits and compared with
// SIZE_MAX by the caller.
layout layout_of(const struct ovx_sched_port_params *p)
{
	const uint64_t n_pipes = (uint64_t)p->n_subports * p->n_pipes_per_subport;
	const uint64_t n_queues = n_pipes * OVX_SCHED_QUEUES_PER_PIPE;
	auto lines = [](uint64_t bytes) { return OVX_CACHE_LINE_ROUNDUP(bytes); };
	layout l;
	l.subport = lines(sizeof(struct ovx_sched_port));
	l.pipe = l.subport + lines(p->n_subports * sizeof(struct ovx_sched_subport));
	// This size is not rounded, so the arrays after it stay line-aligned only while struct
	// ovx_sched_pipe is a whole number of cache lines. bitmap_init refuses an unaligned area.
	l.queue = l.pipe + n_pipes * sizeof(struct ovx_sched_pipe);
	l.queue_extra = l.queue + lines(n_queues * sizeof(struct ovx_sched_queue));
	l.pipe_profiles = l.queue_extra + lines(n_queues * sizeof(struct ovx_sched_queue_stats));
	// Room is reserved for the maximum of 256 profiles, however many the parameters give.
	l.bmp_array = l.pipe_profiles +
		      lines(OVX_SCHED_PIPE_PROFILES_PER_PORT * sizeof(struct ovx_sched_pipe_profile));
	l.queue_array = l.bmp_array + bitmap_footprint((uint32_t)n_queues);
	l.total = l.queue_array + lines(n_pipes * pipe_slots(p) * sizeof(struct ovx_mbuf *));
	return l;
}

void convert_pipe_profile(const struct ovx_sched_pipe_params *src,
			  struct ovx_sched_pipe_profile *dst, uint32_t rate)
{
	/* The parameter check has shown that every step succeeds. */
	bucket_rate(src->tb_rate, rate, &dst->tb_credits_per_period, &dst->tb_period);
	dst->tb_size = src->tb_size;
	dst->tc_period = (uint32_t)ms_to_bytes(src->tc_period, rate);
	// With a 10 ms period, a class of 125000000 bytes per second on a port of 1250000000 gets
	// 1250000 credits per 12500000 bytes of time. Class rates never exceed the port's, so once the
	// period fits 32 bits the credits do too.
	for (uint32_t c = 0; c < tc; c++)
		dst->tc_credits_per_period[c] = (uint32_t)ms_to_bytes(src->tc_period, src->tc_rate[c]);
	dst->tc_ov_weight = 0;
	for (uint32_t c = 0; c < tc; c++)
		wrr_costs(&src->wrr_weights[4 * c], &dst->wrr_cost[4 * c]);
}

void log_pipe_profile(const struct ovx_sched_pipe_profile *p, uint32_t i)
{
	const uint8_t *w = p->wrr_cost;
	OVX_LOG(DEBUG, SCHED,
		"Low level config for pipe profile %u:\n"
		"    Token bucket: period = %u, credits per period = %u, size = %u\n"
		"    Traffic classes: period = %u, credits per period = [%u, %u, %u, %u]\n"
		"    Traffic class 3 oversubscription: weight = %hhu\n"
		"    WRR cost: [%hhu, %hhu, %hhu, %hhu], [%hhu, %hhu, %hhu, %hhu], "
		"[%hhu, %hhu, %hhu, %hhu], [%hhu, %hhu, %hhu, %hhu]\n",
		i, p->tb_period, p->tb_credits_per_period, p->tb_size, p->tc_period,
		p->tc_credits_per_period[0], p->tc_credits_per_period[1],
		p->tc_credits_per_period[2], p->tc_credits_per_period[3], p->tc_ov_weight, w[0],
		w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13],
		w[14], w[15]);
}

/* The cycles-per-byte divisor, times 256; 0 when it does not fit 32 bits
 * or is 0 (a counter too slow for the rate). */
uint32_t cycles_per_byte_of(uint32_t rate)
{
	// The factor 256 keeps 8 fraction bits: 2 GHz at 1250000000 bytes per second is 1.6 cycles per
	// byte, stored as 409.
	const uint64_t d = clock_hz() * 256 / rate;
	return d > UINT32_MAX ? 0 : (uint32_t)d;
}

} // namespace

uint64_t ovx_sched_port_get_memory_footprint(const struct ovx_sched_port_params *params)
{
	if (check_params_logged(params) != 0)
		return 0;
	return layout_of(params).total;
}

struct ovx_sched_port *ovx_sched_port_config(const struct ovx_sched_port_params *params)
{
	if (check_params_logged(params) != 0)
		return nullptr;
	// Computed before the allocation, so that this failure has nothing to free; a zero must not
	// reach ovx_reciprocal_value, which needs at least 1.
	const uint32_t cpb = cycles_per_byte_of(params->rate);
	if (cpb == 0) {
		OVX_LOG(ERR, SCHED, "Port rate %u not expressible at %llu cycles per second\n",
			params->rate, (unsigned long long)clock_hz());
		return nullptr;
	}
	const layout l = layout_of(params);
	// Matters where size_t is 32 bits: the cast in the allocation would otherwise cut the size
	// short.
	if (l.total > SIZE_MAX)
		return nullptr;
	// The block has to start zeroed: a zero tb_period marks a subport as not configured, and equal
	// read and write indexes mark a queue as empty.
	auto *base = static_cast<uint8_t *>(ovx_zmalloc("qos_params", (size_t)l.total,
							 OVX_CACHE_LINE_SIZE));
	if (base == nullptr)
		return nullptr;
	// The port sits at offset 0, which is why ovx_sched_port_free can release the whole block
	// through the port pointer.
	auto *port = reinterpret_cast<struct ovx_sched_port *>(base);

	port->n_subports = params->n_subports;
	port->n_pipes_per_subport = params->n_pipes_per_subport;
	port->rate = params->rate;
	// The stored mtu already includes the overhead: 1500 with 24 bytes of overhead becomes 1524.
	port->mtu = params->mtu + params->frame_overhead;
	port->frame_overhead = params->frame_overhead;
	memcpy(port->qsize, params->qsize, sizeof(port->qsize));
	port->n_pipe_profiles = params->n_pipe_profiles;

	// Port time starts at 0 bytes from this reading, so cycles that passed before the
	// configuration are not counted.
	port->time_cpu_cycles = clock_now();
	port->time_cpu_bytes = 0;
	port->time = 0;
	port->cycles_per_byte = cpb;
	port->inv_cycles_per_byte = ovx_reciprocal_value(cpb);
	port->time_cpu_frac = 0;
	port->pipe_loop = none;
	port->pipe_exhaustion = 0;
	port->busy_grinders = 0;
	port->pkts_out = nullptr;
	port->n_pkts_out = 0;

	uint32_t offset = 0;
	// Running sum of the queue sizes, giving each queue's first slot within its pipe. With 64 for
	// class 0 and 32 for class 1, queue 4 starts at 256 and queue 5 at 288.
	for (uint32_t q = 0; q < OVX_SCHED_QUEUES_PER_PIPE; q++) {
		port->qsize_add[q] = offset;
		offset += params->qsize[q / OVX_SCHED_QUEUES_PER_TRAFFIC_CLASS];
	}
	port->qsize_sum = offset;

	// All arrays are pointers into the same block, so none is freed by itself and the block cannot
	// be copied elsewhere as plain bytes.
	port->subport = reinterpret_cast<struct ovx_sched_subport *>(base + l.subport);
	port->pipe = reinterpret_cast<struct ovx_sched_pipe *>(base + l.pipe);
	port->queue = reinterpret_cast<struct ovx_sched_queue *>(base + l.queue);
	port->queue_extra = reinterpret_cast<struct ovx_sched_queue_stats *>(base + l.queue_extra);
	port->pipe_profiles = reinterpret_cast<struct ovx_sched_pipe_profile *>(base + l.pipe_profiles);
	port->bmp_array = base + l.bmp_array;
	port->queue_array = reinterpret_cast<struct ovx_mbuf **>(base + l.queue_array);

	for (uint32_t i = 0; i < params->n_pipe_profiles; i++) {
		convert_pipe_profile(&params->pipe_profiles[i], &port->pipe_profiles[i], port->rate);
		log_pipe_profile(&port->pipe_profiles[i], i);
	}

	// The parameter check keeps this product below 2^32, so 32-bit arithmetic is enough here and
	// in ovx_sched_port_free.
	const uint32_t n_queues = params->n_subports * params->n_pipes_per_subport *
				  OVX_SCHED_QUEUES_PER_PIPE;
	port->bmp = bitmap_init(n_queues, port->bmp_array);
	if (port->bmp == nullptr) {
		OVX_LOG(ERR, SCHED, "Bitmap init error\n");
		ovx_free(base);
		return nullptr;
	}

	// No grinder holds a bitmap position yet, and each begins in the state that looks for a pipe.
	for (uint32_t g = 0; g < OVX_SCHED_PORT_N_GRINDERS; g++) {
		port->grinder_base_bmp_pos[g] = none;
		port->grinders[g].state = GRINDER_PREFETCH_PIPE;
	}
	return port;
}

void ovx_sched_port_free(struct ovx_sched_port *port)
{
	if (port == nullptr)
		return;
	const uint32_t n_queues = port->n_subports * port->n_pipes_per_subport *
				  OVX_SCHED_QUEUES_PER_PIPE;
	for (uint32_t qi = 0; qi < n_queues; qi++) {
		struct ovx_sched_queue *q = &port->queue[qi];
		// Queue sizes are powers of two, so the mask maps a running index to its slot.
		const uint16_t mask = queue_size(port, qi) - 1;
		struct ovx_mbuf **slots = queue_base(port, qi);
		// The indexes run freely over 16 bits and wrap, so the loop tests for inequality and r
		// must stay uint16_t. From qr = 65534 to qw = 2 it visits four packets; in a queue of 64
		// these are slots 62, 63, 0 and 1.
		for (uint16_t r = q->qr; r != q->qw; r++) {
			struct ovx_mbuf *m = slots[r & mask];
			if (m != nullptr)
				ovx_pktmbuf_free(m);
		}
	}
	ovx_free(port);
}

int ovx_sched_subport_config(struct ovx_sched_port *port, uint32_t subport_id,
			     const struct ovx_sched_subport_params *params)
{
	// Everything is validated before the first write, so a failed reconfiguration leaves the
	// subport running on its old settings.
	if (port == nullptr || params == nullptr || subport_id >= port->n_subports)
		return OVX_SCHED_SUBPORT_ERR_PARAMS;
	uint32_t credits, period;
	if (params->tb_rate == 0 || params->tb_rate > port->rate ||
	    !bucket_rate(params->tb_rate, port->rate, &credits, &period))
		return OVX_SCHED_SUBPORT_ERR_RATE;
	if (params->tb_size == 0)
		return OVX_SCHED_SUBPORT_ERR_SIZE;
	for (uint32_t c = 0; c < tc; c++)
		if (params->tc_rate[c] == 0 || params->tc_rate[c] > params->tb_rate)
			return OVX_SCHED_SUBPORT_ERR_TC_RATE;
	if (params->tc_period == 0 || ms_to_bytes(params->tc_period, port->rate) > UINT32_MAX)
		return OVX_SCHED_SUBPORT_ERR_TC_PERIOD;

	struct ovx_sched_subport *s = &port->subport[subport_id];
	s->tb_time = port->time;
	s->tb_period = period;
	s->tb_credits_per_period = credits;
	s->tb_size = params->tb_size;
	// The bucket starts half full, and reconfiguring resets it to that level whatever it held.
	s->tb_credits = params->tb_size / 2;
	s->tc_period = (uint32_t)ms_to_bytes(params->tc_period, port->rate);
	// End of the current class period; the credits for that period are granted in full below.
	s->tc_time = port->time + s->tc_period;
	for (uint32_t c = 0; c < tc; c++) {
		s->tc_credits_per_period[c] = (uint32_t)ms_to_bytes(params->tc_period, params->tc_rate[c]);
		s->tc_credits[c] = s->tc_credits_per_period[c];
	}
	OVX_LOG(DEBUG, SCHED,
		"Low level config for subport %u:\n"
		"    Token bucket: period = %u, credits per period = %u, size = %u\n"
		"    Traffic classes: period = %u, credits per period = [%u, %u, %u, %u]\n"
		"    Traffic class 3 oversubscription: wm min = %u, wm max = %u\n",
		subport_id, s->tb_period, s->tb_credits_per_period, s->tb_size, s->tc_period,
		s->tc_credits_per_period[0], s->tc_credits_per_period[1],
		s->tc_credits_per_period[2], s->tc_credits_per_period[3], s->tc_ov_wm_min,
		s->tc_ov_wm_max);
	return 0;
}

int ovx_sched_pipe_config(struct ovx_sched_port *port, uint32_t subport_id, uint32_t pipe_id,
			  int32_t pipe_profile)
{
	// The sign is tested before the cast, since a negative profile is a valid request to remove
	// the configuration.
	if (port == nullptr || subport_id >= port->n_subports ||
	    pipe_id >= port->n_pipes_per_subport ||
	    (pipe_profile >= 0 && (uint32_t)pipe_profile >= port->n_pipe_profiles))
		return OVX_SCHED_PIPE_ERR_PARAMS;
	// A configured subport has a period of at least 1, so 0 means it was never configured. The
	// test applies to removals as well.
	if (port->subport[subport_id].tb_period == 0)
		return OVX_SCHED_PIPE_ERR_SUBPORT;

	/* Whatever the pipe had (even when configured at port time 0, when
	 * its bucket time cannot tell) goes. */
	struct ovx_sched_pipe *p = &port->pipe[subport_id * port->n_pipes_per_subport + pipe_id];
	memset(p, 0, sizeof(*p));
	if (pipe_profile < 0)
		return 0;

	const struct ovx_sched_pipe_profile *prof = &port->pipe_profiles[pipe_profile];
	// The pipe keeps only the profile's index, while its own credits and times start afresh.
	p->profile = (uint32_t)pipe_profile;
	p->tb_time = port->time;
	p->tb_credits = prof->tb_size / 2;
	p->tc_time = port->time + prof->tc_period;
	for (uint32_t c = 0; c < tc; c++)
		p->tc_credits[c] = prof->tc_credits_per_period[c];
	// An explicit mark is needed because tb_time is legitimately 0 for a pipe configured at port
	// time 0.
	p->configured = 1;
	return 0;
}

void ovx_sched_port_pkt_write(struct ovx_mbuf *pkt, uint32_t subport, uint32_t pipe,
			      uint32_t traffic_class, uint32_t queue, uint32_t color)
{
	// Subport 3, class 2, queue 1, colour 0 on a zero field gives 0x00030009. Values too large are
	// cut to their bits, so queue 5 becomes 1, while the pipe is stored whole and left for enqueue
	// to check.
	pkt->hash.sched.lo = (pkt->hash.sched.lo & 0xFFC0U) | (queue & 3) | (traffic_class & 3) << 2 |
			     (color & 3) << 4 | (subport & 0xFFFFU) << 16;
	pkt->hash.sched.hi = pipe;
}

void ovx_sched_port_pkt_read_tree_path(const struct ovx_mbuf *pkt, uint32_t *subport,
				       uint32_t *pipe, uint32_t *traffic_class, uint32_t *queue)
{
	const uint32_t lo = pkt->hash.sched.lo;
	*queue = lo & 3;
	*traffic_class = (lo >> 2) & 3;
	*subport = lo >> 16;
	*pipe = pkt->hash.sched.hi;
}

uint32_t ovx_sched_port_pkt_read_color(const struct ovx_mbuf *pkt)
{
	return (pkt->hash.sched.lo >> 4) & 3;
}

int ovx_sched_subport_read_stats(struct ovx_sched_port *port, uint32_t subport_id,
				 struct ovx_sched_subport_stats *stats, uint32_t *tc_ov)
{
	if (port == nullptr || stats == nullptr || tc_ov == nullptr || subport_id >= port->n_subports)
		return OVX_SCHED_STATS_ERR_PARAMS;
	struct ovx_sched_subport *s = &port->subport[subport_id];
	*stats = s->stats;
	// The copy and the clearing are separate plain steps: a count added between them by another
	// thread would be lost.
	memset(&s->stats, 0, sizeof(s->stats));
	*tc_ov = s->tc_ov;
	return 0;
}

int ovx_sched_queue_read_stats(struct ovx_sched_port *port, uint32_t queue_id,
			       struct ovx_sched_queue_stats *stats, uint16_t *qlen)
{
	if (port == nullptr || stats == nullptr || qlen == nullptr ||
	    (uint64_t)queue_id >= (uint64_t)port->n_subports * port->n_pipes_per_subport *
					   OVX_SCHED_QUEUES_PER_PIPE)
		return OVX_SCHED_STATS_ERR_PARAMS;
	*stats = port->queue_extra[queue_id];
	memset(&port->queue_extra[queue_id], 0, sizeof(*stats));
	// Only the counters are cleared; the indexes belong to the live queue. Their 16-bit difference
	// stays right across the wrap: qw = 2 and qr = 65534 give 4.
	const struct ovx_sched_queue *q = &port->queue[queue_id];
	*qlen = (uint16_t)(q->qw - q->qr);
	return 0;
}
