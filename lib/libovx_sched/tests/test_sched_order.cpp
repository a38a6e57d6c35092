/* The dequeue order of the port against a plain model of the scheduler:
 * the same 8 grinders stepped in turn, written without prefetches,
 * pipelining or packed state, over per-queue FIFOs and a round-robin slab
 * scan. A random load with shaped pipes and subports (so that classes
 * give up their turn, pipes starve and calls end on loop detection) must
 * leave the port in exactly the order, call by call, the model gives. */
#include <algorithm>
#include <deque>
#include <random>

#include "sched_fixture.h"

namespace {

using SchedOrder = SchedTest;

// Means "no position" in base_pos and "no pipe" in pipe_loop. Slab positions are multiples of 64,
// so UINT32_MAX cannot be one.
constexpr uint32_t none = UINT32_MAX;

// The model keeps its own queues, credits, clocks and grinder state, and after construction reads
// the port only for its configuration. The two sides therefore advance independently and are
// compared by the packet ids they put out.
struct Model {
	struct Packet {
		uint32_t id, len;
	};
	struct Subport {
		uint64_t tb_time, tc_time;
		uint32_t tb_period, tb_cpp, tb_size, tb_credits, tc_period;
		uint32_t tc_cpp[4], tc_credits[4];
	};
	// saved holds the WRR tokens of the pipe's 16 queues between visits, in units of 8 tokens.
	struct Pipe {
		uint64_t tb_time, tc_time;
		uint32_t tb_credits, profile, tc_credits[4];
		uint8_t saved[16];
		bool configured;
	};
	// A grinder works through the pipes of one bitmap slab (pcache) and the classes of the current
	// pipe (tccache). State 0 has no pipe, 1 loads one, 2 waits a turn and 3 tries to send a
	// packet.
	struct Grinder {
		std::vector<std::pair<uint32_t, uint16_t>> pcache, tccache; /* first queue, mask */
		size_t pcache_r = 0, tccache_r = 0;
		uint32_t state = 0, productive = 0, pindex = 0, tc = 0, qindex = 0, qmask = 0, qpos = 0;
		uint16_t tokens[4] = {}, mask[4] = {};
		uint8_t cost[4] = {};
	};

	const struct ovx_sched_port *cfg;
	std::vector<std::deque<Packet>> queues;
	std::vector<uint64_t> slabs;
	int64_t last_slab = -1;
	std::vector<Subport> subports;
	std::vector<Pipe> pipes;
	Grinder g[8];
	uint32_t base_pos[8];
	// busy counts the grinders that hold a pipe. pipe_loop is the first pipe left without sending
	// anything since the last packet went out; meeting it again sets exhaustion. frac carries the
	// part of a byte left over from the clock conversion.
	uint32_t busy = 0, pipe_loop = none, exhaustion = 0, frac = 0;
	uint64_t cycles_at = 0, cpu_bytes = 0, time = 0;

	/* The records the port holds right after its configuration. */
	explicit Model(const struct ovx_sched_port *port) : cfg(port)
	{
		const uint32_t n_pipes = port->n_subports * port->n_pipes_per_subport;
		queues.resize(16 * n_pipes);
		// One 64-bit slab covers four pipes of 16 queues, so the pipe count has to be a multiple
		// of 4; the test uses 64.
		slabs.assign(16 * n_pipes / 64, 0);
		for (uint32_t s = 0; s < port->n_subports; s++) {
			const struct ovx_sched_subport &r = port->subport[s];
			Subport m = {r.tb_time, r.tc_time, r.tb_period, r.tb_credits_per_period,
				     r.tb_size, r.tb_credits, r.tc_period, {}, {}};
			std::copy_n(r.tc_credits_per_period, 4, m.tc_cpp);
			std::copy_n(r.tc_credits, 4, m.tc_credits);
			subports.push_back(m);
		}
		for (uint32_t p = 0; p < n_pipes; p++) {
			const struct ovx_sched_pipe &r = port->pipe[p];
			Pipe m = {r.tb_time, r.tc_time, r.tb_credits, r.profile, {}, {}, r.configured != 0};
			std::copy_n(r.tc_credits, 4, m.tc_credits);
			std::copy_n(r.wrr_tokens, 16, m.saved);
			pipes.push_back(m);
		}
		std::fill_n(base_pos, 8, none);
		cycles_at = port->time_cpu_cycles;
	}

	// Returns 1 if the packet was stored and 0 if the queue is full. Bits 2 and 3 of the index are
	// the class: queue 39 gives (39 >> 2) & 3 = 1.
	uint32_t enqueue(uint32_t qi, Packet p)
	{
		if (queues[qi].size() >= cfg->qsize[(qi >> 2) & 3])
			return 0;
		queues[qi].push_back(p);
		slabs[qi / 64] |= 1ULL << (qi % 64);
		return 1;
	}

	/* The port's scan for a bitmap of at most 64 lines (one slab of line
	 * bits), as here: after an empty scan the next starts from the first
	 * line again. */
	bool scan(uint32_t *pos, uint64_t *slab)
	{
		const int64_t n = (int64_t)slabs.size();
		// Visits each slab once, ending with the one handed out last. With 16 slabs and last_slab
		// = 14 the order is 15, 0, 1, up to 14.
		for (int64_t k = 0; k < n; k++) {
			/* On from the slab handed out last, then from the start. */
			const int64_t i = last_slab + 1 + k < n ? last_slab + 1 + k : k - (n - last_slab - 1);
			if (slabs[i] != 0) {
				last_slab = i;
				*pos = (uint32_t)i * 64;
				*slab = slabs[i];
				return true;
			}
		}
		last_slab = -1;
		return false;
	}

	bool next_tc(Grinder &x)
	{
		if (x.tccache_r == x.tccache.size())
			return false;
		x.qindex = x.tccache[x.tccache_r].first;
		x.qmask = x.tccache[x.tccache_r].second;
		x.tc = (x.qindex >> 2) & 3;
		x.tccache_r++;
		return true;
	}

	bool next_pipe(Grinder &x, uint32_t gi)
	{
		std::pair<uint32_t, uint16_t> e;
		if (x.pcache_r < x.pcache.size()) {
			e = x.pcache[x.pcache_r++];
		} else {
			// The grinder gives up its own slab before the scan, so the test below finds only
			// slabs held by others and it may get the same one again. Keeping a slab to one
			// grinder ensures that no other grinder empties the queues in its cached masks.
			base_pos[gi] = none;
			uint32_t pos;
			uint64_t slab;
			if (!scan(&pos, &slab) || std::count(base_pos, base_pos + 8, pos) != 0)
				return false;
			base_pos[gi] = pos;
			x.pcache.clear();
			// Splits the slab into pipes, then the pipe into classes, skipping empty ones. If only
			// bit 39 is set in the slab at position 0, the pipe entry is {32, 1 << 7} and the
			// class entry {36, 8}.
			for (uint32_t k = 0; k < 4; k++)
				if ((uint16_t)(slab >> (16 * k)) != 0)
					x.pcache.push_back({pos + 16 * k, (uint16_t)(slab >> (16 * k))});
			e = x.pcache[0];
			x.pcache_r = 1;
		}
		x.pindex = e.first >> 4;
		x.productive = 0;
		x.tccache.clear();
		for (uint32_t c = 0; c < 4; c++)
			if ((e.second >> (4 * c)) & 0xF)
				x.tccache.push_back({e.first + 4 * c, (uint16_t)((e.second >> (4 * c)) & 0xF)});
		x.tccache_r = 0;
		next_tc(x);
		// Coming back to the marked pipe with no packet sent in between means that a full round
		// achieved nothing, so the call should end.
		if (x.pindex == pipe_loop) {
			exhaustion = 1;
			pipe_loop = none;
		}
		return true;
	}

	static void refill(uint64_t now, uint64_t &t, uint32_t &credits, uint32_t period, uint32_t cpp,
			   uint32_t size)
	{
		if (period == 0)
			return;
		// Only whole periods count, and t moves by just those, so the remainder is not lost: with
		// a period of 2 and 7 bytes elapsed, 3 periods are credited and 1 byte stays for next
		// time.
		const uint64_t k = (now - t) / period;
		credits = (uint32_t)std::min<uint64_t>(credits + k * cpp, size);
		t += k * period;
	}

	void credits(Grinder &x)
	{
		Subport &s = subports[x.pindex / cfg->n_pipes_per_subport];
		Pipe &p = pipes[x.pindex];
		refill(time, s.tb_time, s.tb_credits, s.tb_period, s.tb_cpp, s.tb_size);
		// Unlike the bucket, class credits do not add up: they are reset to one period's worth,
		// and the next reset is counted from now, not from the missed deadline.
		if (s.tc_time <= time) {
			std::copy_n(s.tc_cpp, 4, s.tc_credits);
			s.tc_time = time + s.tc_period;
		}
		if (!p.configured)
			return;
		const struct ovx_sched_pipe_profile &f = cfg->pipe_profiles[p.profile];
		refill(time, p.tb_time, p.tb_credits, f.tb_period, f.tb_credits_per_period, f.tb_size);
		if (p.tc_time <= time) {
			std::copy_n(f.tc_credits_per_period, 4, p.tc_credits);
			p.tc_time = time + f.tc_period;
		}
	}

	void wrr_load(Grinder &x)
	{
		const struct ovx_sched_pipe_profile &f = cfg->pipe_profiles[pipes[x.pindex].profile];
		for (uint32_t j = 0; j < 4; j++) {
			x.mask[j] = (x.qmask >> j) & 1 ? 0xFFFF : 0;
			// Saved tokens are scaled back by 8. A queue with nothing to send gets 0xFFFF so that
			// it loses against the active ones.
			x.tokens[j] = (uint16_t)((pipes[x.pindex].saved[4 * x.tc + j] << 3) | (uint16_t)~x.mask[j]);
			x.cost[j] = f.wrr_cost[4 * x.tc + j];
		}
	}

	// Picks the queue with the fewest tokens and subtracts that minimum from all four. Ties go to
	// the higher queue, so four equal counts pick queue 3. Tokens 40 and 24 with two inactive
	// queues pick queue 1 and leave 16 and 0.
	static void wrr_pick(Grinder &x)
	{
		uint16_t *t = x.tokens;
		// The subtraction also lowers the inactive entries, so they are raised to 0xFFFF again
		// before each comparison.
		for (uint32_t j = 0; j < 4; j++)
			t[j] |= (uint16_t)~x.mask[j];
		const uint32_t a = t[1] <= t[0] ? 1 : 0, b = t[3] <= t[2] ? 3 : 2;
		x.qpos = t[a] < t[b] ? a : b;
		const uint16_t least = t[x.qpos];
		for (uint32_t j = 0; j < 4; j++)
			t[j] = (uint16_t)(t[j] - least);
	}

	// Saving drops the low three bits and caps at 255: 1007 tokens are stored as 125 and come back
	// as 1000, while 3000 is stored as 255. Inactive queues are stored as 0.
	void wrr_store(Grinder &x)
	{
		for (uint32_t j = 0; j < 4; j++)
			pipes[x.pindex].saved[4 * x.tc + j] =
				(uint8_t)std::min((x.tokens[j] & x.mask[j]) >> 3, 0xFF);
	}

	bool send(Grinder &x, std::vector<uint32_t> &out)
	{
		const uint32_t qi = x.qindex + x.qpos;
		const Packet p = queues[qi].front();
		const uint32_t len = p.len + cfg->frame_overhead;
		Subport &s = subports[x.pindex / cfg->n_pipes_per_subport];
		Pipe &pp = pipes[x.pindex];
		// All four credit counts must cover the whole frame including overhead; otherwise nothing
		// is changed and the packet stays at the head of its queue.
		if (len > s.tb_credits || len > s.tc_credits[x.tc] || len > pp.tb_credits ||
		    len > pp.tc_credits[x.tc])
			return false;
		s.tb_credits -= len;
		s.tc_credits[x.tc] -= len;
		pp.tb_credits -= len;
		pp.tc_credits[x.tc] -= len;
		// Sending uses up port time, one unit per byte, which is also what the credit refills are
		// measured in.
		time += len;
		out.push_back(p.id);
		queues[qi].pop_front();
		// The cap keeps an active queue below 0xFFFF, the inactive value: 1000 bytes at cost 80
		// would be 80000 and become 65534.
		x.tokens[x.qpos] = (uint16_t)std::min<uint32_t>(x.tokens[x.qpos] + len * x.cost[x.qpos], 0xFFFE);
		if (queues[qi].empty()) {
			slabs[qi / 64] &= ~(1ULL << (qi % 64));
			x.qmask &= ~(1U << x.qpos);
			x.mask[x.qpos] = 0;
		}
		// A packet went out, so the search for an idle round starts over.
		pipe_loop = none;
		x.productive = 1;
		return true;
	}

	uint32_t step(uint32_t gi, std::vector<uint32_t> &out)
	{
		Grinder &x = g[gi];
		switch (x.state) {
		case 0:
			if (next_pipe(x, gi)) {
				busy++;
				x.state = 1;
			}
			return 0;
		case 1:
			wrr_load(x);
			wrr_pick(x);
			// Credits are refreshed once per pipe visit; moving on to the next class goes straight
			// to state 2 without another refill.
			credits(x);
			x.state = 2;
			return 0;
		// This state does nothing but use up a turn, which matters because the order in which the
		// eight grinders send depends on the number of steps each takes.
		case 2:
			x.state = 3;
			return 0;
		default: {
			const bool sent = send(x, out);
			if (sent && x.qmask != 0) {
				wrr_pick(x);
				return 1;
			}
			// Tokens must be saved before next_tc and next_pipe, which overwrite the class and
			// pipe that say where they belong.
			wrr_store(x);
			if (next_tc(x)) {
				wrr_load(x);
				wrr_pick(x);
				x.state = 2;
				return sent;
			}
			if (!x.productive && pipe_loop == none)
				pipe_loop = x.pindex;
			// Moving straight to another pipe leaves busy alone; only a grinder that finds none
			// becomes idle.
			if (next_pipe(x, gi)) {
				x.state = 1;
				return sent;
			}
			busy--;
			x.state = 0;
			return sent;
		}
		}
	}

	std::vector<uint32_t> dequeue(uint64_t now, uint32_t n)
	{
		const uint64_t cycles = now - cycles_at;
		cycles_at = now;
		// Cycles carry 8 fractional bits, and what the division leaves over goes into the next
		// call, so many short calls do not lose time.
		const uint64_t scaled = (cycles << 8) + frac;
		const uint64_t bytes = scaled / cfg->cycles_per_byte;
		frac = (uint32_t)(scaled - bytes * cfg->cycles_per_byte);
		cpu_bytes += bytes;
		// Port time may run ahead of the clock after sending, but never falls behind it.
		time = std::max(time, cpu_bytes);
		pipe_loop = none;
		exhaustion = 0;
		std::vector<uint32_t> out;
		uint32_t count = 0;
		for (uint32_t i = 0;; i++) {
			count += step(i % 8, out);
			if (count == n)
				break;
			// Idleness is believed only after each grinder has had a turn, since at the start of a
			// call all of them may still be without a pipe.
			if ((i >= 8 && busy == 0) || exhaustion) {
				exhaustion = 0;
				break;
			}
		}
		return out;
	}
};

TEST_F(SchedOrder, DequeueOrderMatchesThePlainModel)
{
	/* Pipes at the port rate with uneven weights, pipes shaped well below
	 * it, and a second subport that is itself shaped. */
	struct ovx_sched_pipe_params prof[3] = {profile_, profile_, profile_};
	const uint8_t w[16] = {1, 2, 4, 8, 3, 3, 1, 7, 1, 1, 1, 1, 16, 1, 5, 2};
	memcpy(prof[0].wrr_weights, w, 16);
	prof[1].tb_rate = rate / 50;
	prof[1].tb_size = 6000;
	for (auto &r : prof[1].tc_rate)
		r = rate / 100;
	prof[1].tc_rate[0] = rate / 50;
	prof[2].tb_rate = rate / 400;
	prof[2].tb_size = 3000;
	for (auto &r : prof[2].tc_rate)
		r = rate / 400;
	// rate / 400 over 1 ms is 3125 bytes, enough for the largest frame here; with less than one
	// frame per period such a packet could never leave.
	prof[2].tc_period = 1;
	params_.pipe_profiles = prof;
	params_.n_pipe_profiles = 3;
	params_.n_subports = 2;
	params_.n_pipes_per_subport = 32;
	params_.qsize[0] = 16;
	params_.qsize[1] = params_.qsize[2] = 8;
	params_.qsize[3] = 32;
	ASSERT_NE(make_port(false), nullptr);
	struct ovx_sched_subport_params slow = subport_;
	slow.tb_rate = rate / 8;
	slow.tb_size = 20000;
	for (auto &r : slow.tc_rate)
		r = rate / 8;
	ASSERT_EQ(ovx_sched_subport_config(port_, 1, &slow), 0);
	for (uint32_t s = 0; s < 2; s++)
		for (uint32_t p = 0; p < 32; p++)
			ASSERT_EQ(ovx_sched_pipe_config(port_, s, p, (int32_t)((p * 7 + s) % 3)), 0);

	// The model copies credits and times and starts with empty queues, so it has to be built after
	// the last configuration call and before the first packet.
	Model model(port_);
	std::mt19937 rng(11);
	uint32_t id = 0, inside = 0;
	for (int round = 0; round < 3000; round++) {
		/* A few busy pipes get most of the packets, so queues grow long
		 * and fill up. */
		std::vector<struct ovx_mbuf *> pkts;
		uint32_t stored = 0;
		const uint32_t n = rng() % 28;
		// The fill limit leaves a reserve of 200 buffers in the pool.
		for (uint32_t i = 0; i < n && inside + i < pool_size - 200; i++) {
			const uint32_t s = rng() % 2, p = rng() % 2 != 0 ? rng() % 6 : rng() % 32;
			const uint32_t tc = rng() % 4, q = rng() % 4, len = 60 + rng() % 1460;
			pkts.push_back(packet(len, s, p, tc, q, id));
			stored += model.enqueue(((s * 32 + p) << 4) | (tc << 2) | q, {id, len});
			// Refused packets use up an id too, so the ids coming out also show that both sides
			// dropped the same packets, not just equally many.
			id++;
		}
		ASSERT_EQ(enqueue(pkts), (int)stored) << "call " << round;
		inside += stored;
		// Mostly short steps, with a long one about every fourth call, so credits are sometimes
		// scarce and sometimes refilled.
		now_ += rng() % 4 == 0 ? rng() % 200000 : rng() % 3000;
		const uint32_t want_n = 1 + rng() % 48;
		const std::vector<uint32_t> want = model.dequeue(now_, want_n);
		std::vector<struct ovx_mbuf *> out = dequeue(want_n);
		std::vector<uint32_t> got;
		for (auto *m : out)
			got.push_back(m->seqn);
		free_all(out);
		// A mismatch ends the test at once, because the two states have parted and later calls
		// would say nothing.
		ASSERT_EQ(got, want) << "call " << round;
		inside -= (uint32_t)got.size();
	}
	/* The rest leaves in the model's order too. */
	for (int call = 0; call < 5000 && inside > 0; call++) {
		now_ += 50000;
		const std::vector<uint32_t> want = model.dequeue(now_, 32);
		std::vector<struct ovx_mbuf *> out = dequeue(32);
		std::vector<uint32_t> got;
		for (auto *m : out)
			got.push_back(m->seqn);
		free_all(out);
		ASSERT_EQ(got, want) << "draining call " << call;
		inside -= (uint32_t)got.size();
	}
	EXPECT_EQ(inside, 0U);
}

} // namespace
