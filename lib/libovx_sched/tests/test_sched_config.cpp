/* Scheduler configuration: the parameter check and its codes, the
 * conversion of rates into credits, subport and pipe configuration, packet
 * metadata, statistics and release. */
#include <string>

#include "log_capture.h"
#include "sched_fixture.h"

namespace {

using SchedConfig = SchedTest;

TEST_F(SchedConfig, ParameterCheckCodes)
{
	// One profile more than the limit of 256, each a copy of the valid one, so the "257 profiles"
	// case can fail on the count alone. The same array passes below with a count of 256.
	struct ovx_sched_pipe_params many[257];
	for (auto &p : many)
		p = profile_;
	// Each case changes otherwise valid parameters. The callback gets the port parameters, the
	// single profile they point to, and the array of 257.
	struct {
		const char *what;
		void (*change)(struct ovx_sched_port_params &, struct ovx_sched_pipe_params &,
			       struct ovx_sched_pipe_params *);
		// The code is visible only in the log, since the two calls report a refusal as 0 and as a
		// null pointer.
		int code;
	} cases[] = {
		{"socket", [](auto &p, auto &, auto *) { p.socket = 1; }, -3},
		{"rate", [](auto &p, auto &, auto *) { p.rate = 0; }, -4},
		{"mtu", [](auto &p, auto &, auto *) { p.mtu = 0; }, -5},
		{"subports 0", [](auto &p, auto &, auto *) { p.n_subports = 0; }, -6},
		{"subports 3", [](auto &p, auto &, auto *) { p.n_subports = 3; }, -6},
		{"subports 131072", [](auto &p, auto &, auto *) { p.n_subports = 131072; }, -6},
		{"pipes 0", [](auto &p, auto &, auto *) { p.n_pipes_per_subport = 0; }, -7},
		{"pipes 6", [](auto &p, auto &, auto *) { p.n_pipes_per_subport = 6; }, -7},
		/* 2^32 queues do not fit a 32-bit queue index. */
		{"2^32 queues", [](auto &p, auto &, auto *) { p.n_subports = 65536; p.n_pipes_per_subport = 4096; }, -7},
		{"pipes 2^31", [](auto &p, auto &, auto *) { p.n_pipes_per_subport = 1U << 31; }, -7},
		{"qsize 0", [](auto &p, auto &, auto *) { p.qsize[2] = 0; }, -8},
		{"qsize 48", [](auto &p, auto &, auto *) { p.qsize[3] = 48; }, -8},
		{"no profiles", [](auto &p, auto &, auto *) { p.pipe_profiles = nullptr; }, -9},
		{"0 profiles", [](auto &p, auto &, auto *) { p.n_pipe_profiles = 0; }, -9},
		{"257 profiles", [](auto &p, auto &, auto *m) { p.pipe_profiles = m; p.n_pipe_profiles = 257; }, -9},
		{"tb_rate 0", [](auto &, auto &f, auto *) { f.tb_rate = 0; }, -10},
		{"tb_rate high", [](auto &p, auto &f, auto *) { f.tb_rate = p.rate + 1; }, -10},
		/* Ratios that no fraction within 1e-7 expresses. */
		{"tb_rate tiny", [](auto &, auto &f, auto *) { f.tb_rate = 100; }, -10},
		{"tb_rate near", [](auto &p, auto &f, auto *) { f.tb_rate = p.rate - 100; }, -10},
		{"tb_size", [](auto &, auto &f, auto *) { f.tb_size = 0; }, -11},
		{"tc_rate 0", [](auto &, auto &f, auto *) { f.tc_rate[1] = 0; }, -12},
		{"tc_rate high", [](auto &, auto &f, auto *) { f.tb_rate /= 2; }, -12},
		{"tc_period 0", [](auto &, auto &f, auto *) { f.tc_period = 0; }, -13},
		/* 4 s at 10 GbE is more than 2^32 bytes of port time. */
		{"tc_period long", [](auto &, auto &f, auto *) { f.tc_period = 4000; }, -13},
		{"weight 0", [](auto &, auto &f, auto *) { f.wrr_weights[9] = 0; }, -15},
		/* Costs 2431, 1547, 1309, 1001 do not fit 8 bits. */
		{"cost 2431", [](auto &, auto &f, auto *) { uint8_t w[4] = {7, 11, 13, 17}; memcpy(&f.wrr_weights[4], w, 4); }, -15},
	};
	for (auto &c : cases) {
		struct ovx_sched_port_params p = params_;
		struct ovx_sched_pipe_params f = profile_;
		// The copied parameters must point at the local profile before the change runs; otherwise
		// what a case does to f would never reach the check.
		p.pipe_profiles = &f;
		c.change(p, f, many);
		// A new capture for each case keeps the message of an earlier case from satisfying this
		// one.
		LogCapture log(OVX_LOG_DEBUG);
		EXPECT_EQ(ovx_sched_port_get_memory_footprint(&p), 0U) << c.what;
		EXPECT_EQ(ovx_sched_port_config(&p), nullptr) << c.what;
		EXPECT_TRUE(log.has("SCHED: Port scheduler params check failed (" + std::to_string(c.code) + ")\n"))
			<< c.what << ": " << log.text();
	}
	EXPECT_EQ(ovx_sched_port_get_memory_footprint(nullptr), 0U);

	/* The limits themselves pass. */
	struct ovx_sched_port_params p = params_;
	// The largest subport count is legal as long as the total number of queues stays within 2^31;
	// here it is 65536 * 1 * 16 = 2^20.
	p.n_subports = 65536;
	p.n_pipes_per_subport = 1;
	EXPECT_GT(ovx_sched_port_get_memory_footprint(&p), 0U);
	p = params_;
	p.pipe_profiles = many;
	p.n_pipe_profiles = 256;
	EXPECT_GT(ovx_sched_port_get_memory_footprint(&p), 0U);
	p = params_;
	p.n_subports = 65536;
	p.n_pipes_per_subport = 2048; /* 2^31 queues */
	// 65536 * 2048 * 16 = 2^31 queues need more than 4 GiB, so the size has to be computed in 64
	// bits. Only the footprint is asked for; no port of this size is created.
	EXPECT_GT(ovx_sched_port_get_memory_footprint(&p), 1ULL << 32);
	p = params_;
	p.frame_overhead = UINT32_MAX; /* not checked */
	EXPECT_GT(ovx_sched_port_get_memory_footprint(&p), 0U);
}

TEST_F(SchedConfig, FootprintCoversTheArrays)
{
	params_.n_subports = 4;
	params_.n_pipes_per_subport = 64;
	const uint64_t bytes = ovx_sched_port_get_memory_footprint(&params_);
	ASSERT_NE(make_port(false), nullptr);
	const auto *base = reinterpret_cast<const uint8_t *>(port_);
	// 4 subports of 64 pipes make 256 pipes, each with qsize_sum pointer slots.
	const uint64_t slots = 256ULL * port_->qsize_sum * sizeof(void *);
	// queue_array is the last array, so its offset plus its slots must be exactly the footprint: a
	// smaller figure would let the last queues run past the memory, a larger one would waste it.
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(port_->queue_array) - base + slots, bytes);
	EXPECT_EQ(port_->qsize_sum, 16U * 64);
	// Each array has to start on a 64-byte boundary, whatever the size of the one before it.
	for (auto *a : {(const void *)port_->subport, (const void *)port_->pipe,
			(const void *)port_->queue, (const void *)port_->queue_extra,
			(const void *)port_->pipe_profiles, (const void *)port_->bmp_array,
			(const void *)port_->queue_array})
		EXPECT_EQ((uintptr_t)a % 64, 0U);
	// The port keeps the MTU with the frame overhead already added: 1522 + 24 = 1546.
	EXPECT_EQ(port_->mtu, 1522U + 24);
}

TEST_F(SchedConfig, QueueSizesPerClass)
{
	const uint16_t sizes[4] = {8, 16, 32, 4};
	memcpy(params_.qsize, sizes, sizeof(sizes));
	ASSERT_NE(make_port(false), nullptr);
	// Running sums of the queue sizes, four queues to a class. Class 0 takes 4 * 8 slots, so class
	// 1 starts at 32 and steps by 16; class 2 starts at 96 and class 3 at 224. The last queue
	// begins at 236 and has 4 slots, which gives the total of 240.
	const uint32_t want[16] = {0, 8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 228, 232, 236};
	for (int q = 0; q < 16; q++)
		EXPECT_EQ(port_->qsize_add[q], want[q]) << q;
	EXPECT_EQ(port_->qsize_sum, 240U);
}

TEST_F(SchedConfig, ProfileConversion)
{
	struct ovx_sched_pipe_params prof[3] = {profile_, profile_, profile_};
	prof[1].tb_rate = rate / 2;
	// The class rates go down with the pipe rate, because a class rate above tb_rate is refused
	// with -12.
	for (auto &r : prof[1].tc_rate)
		r = rate / 4;
	const uint8_t w[16] = {1, 2, 4, 8, 3, 3, 3, 3, 1, 1, 2, 2, 5, 1, 1, 1};
	memcpy(prof[1].wrr_weights, w, sizeof(w));
	prof[2].tb_rate = rate / 100;
	for (auto &r : prof[2].tc_rate)
		r = rate / 100;
	params_.pipe_profiles = prof;
	params_.n_pipe_profiles = 3;
	ASSERT_NE(make_port(false), nullptr);

	const struct ovx_sched_pipe_profile *p = port_->pipe_profiles;
	EXPECT_EQ(p[0].tb_period, 1U);
	EXPECT_EQ(p[0].tb_credits_per_period, 1U);
	// A rate becomes a reduced fraction of the port rate, credits over period. Half the port rate
	// is 1/2: one credit for every 2 bytes of port time.
	EXPECT_EQ(p[1].tb_period, 2U);
	EXPECT_EQ(p[1].tb_credits_per_period, 1U);
	EXPECT_EQ(p[2].tb_period, 100U);
	EXPECT_EQ(p[2].tb_credits_per_period, 1U);
	EXPECT_EQ(p[1].tb_size, profile_.tb_size);
	EXPECT_EQ(p[0].tc_period, 12500000U); /* 10 ms of 10 GbE */
	// Class credits are the bytes the class may send in one period: a quarter of 1.25e9 bytes a
	// second over 10 ms is 3125000.
	EXPECT_EQ(p[1].tc_credits_per_period[3], 3125000U);
	// The cost is the least common multiple of a class's four weights divided by the queue's own
	// weight, so heavier queues pay less per byte. Weights 1, 2, 4, 8 give 8, 4, 2, 1; weights 5,
	// 1, 1, 1 give 1, 5, 5, 5.
	const uint8_t cost[16] = {8, 4, 2, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1, 5, 5, 5};
	for (int q = 0; q < 16; q++)
		EXPECT_EQ(p[1].wrr_cost[q], cost[q]) << q;
	EXPECT_EQ(p[0].wrr_cost[7], 1);
	EXPECT_EQ(p[0].tc_ov_weight, 0);
}

TEST_F(SchedConfig, SubportConfig)
{
	// The port is configured directly because the test needs subport 0 still unconfigured.
	port_ = ovx_sched_port_config(&params_);
	ASSERT_NE(port_, nullptr);
	// The "id" case leaves the parameters valid and asks for subport 1, which this port does not
	// have. "tc_period long" is 3500 ms: 1.25e9 * 3.5 = 4.375e9 bytes, more than 32 bits hold.
	struct {
		const char *what;
		void (*change)(struct ovx_sched_subport_params &);
		uint32_t id;
		int code;
	} cases[] = {
		{"id", [](auto &) {}, 1, -1},
		{"tb_rate 0", [](auto &s) { s.tb_rate = 0; }, 0, -2},
		{"tb_rate high", [](auto &s) { s.tb_rate = rate + 1; }, 0, -2},
		/* Within a ten-millionth of the port rate, or below it. */
		{"tb_rate near", [](auto &s) { s.tb_rate = rate - 100; s.tc_rate[0] = 1; }, 0, -2},
		{"tb_rate tiny", [](auto &s) { s.tb_rate = 5; for (auto &r : s.tc_rate) r = 5; }, 0, -2},
		{"tb_size", [](auto &s) { s.tb_size = 0; }, 0, -3},
		{"tc_rate 0", [](auto &s) { s.tc_rate[2] = 0; }, 0, -4},
		{"tc_rate high", [](auto &s) { s.tb_rate = rate / 2; }, 0, -4},
		{"tc_period 0", [](auto &s) { s.tc_period = 0; }, 0, -5},
		{"tc_period long", [](auto &s) { s.tc_period = 3500; }, 0, -5},
	};
	for (auto &c : cases) {
		struct ovx_sched_subport_params s = subport_;
		c.change(s);
		EXPECT_EQ(ovx_sched_subport_config(port_, c.id, &s), c.code) << c.what;
	}
	EXPECT_EQ(ovx_sched_subport_config(nullptr, 0, &subport_), -1);
	EXPECT_EQ(ovx_sched_subport_config(port_, 0, nullptr), -1);
	/* A refused subport stays unconfigured: its pipes cannot be set up. */
	EXPECT_EQ(port_->subport[0].tb_period, 0U);
	// Pipes depend on their subport, so the order is port, subport, pipe; a pipe of an
	// unconfigured subport gets -2.
	EXPECT_EQ(ovx_sched_pipe_config(port_, 0, 0, 0), -2);

	subport_.tb_rate = rate / 2;
	// An odd size shows the rounding: the bucket starts half full, 3001 / 2 = 1500 credits.
	subport_.tb_size = 3001;
	for (uint32_t c = 0; c < 4; c++)
		subport_.tc_rate[c] = rate / 4 / (c + 1);
	ASSERT_EQ(ovx_sched_subport_config(port_, 0, &subport_), 0);
	const struct ovx_sched_subport *s = &port_->subport[0];
	EXPECT_EQ(s->tb_period, 2U);
	EXPECT_EQ(s->tb_credits_per_period, 1U);
	EXPECT_EQ(s->tb_credits, 1500U);
	EXPECT_EQ(s->tc_period, 12500000U);
	// The first class refill is due one full period after the current port time. Until then the
	// class lives on the credits of one period that it starts with.
	EXPECT_EQ(s->tc_time, port_->time + 12500000U);
	// Class 1 has rate / 4 / 2 = 156250000 bytes a second, which is 1562500 bytes in 10 ms.
	EXPECT_EQ(s->tc_credits_per_period[1], 1562500U);
	EXPECT_EQ(s->tc_credits[1], 1562500U);
}

TEST_F(SchedConfig, PipeConfig)
{
	// With one profile and 16 pipes, profile 1 and pipe 16 are the first indices out of range.
	params_.n_pipe_profiles = 1;
	ASSERT_NE(make_port(false), nullptr);
	EXPECT_EQ(ovx_sched_pipe_config(nullptr, 0, 0, 0), -1);
	EXPECT_EQ(ovx_sched_pipe_config(port_, 1, 0, 0), -1);
	EXPECT_EQ(ovx_sched_pipe_config(port_, 0, 16, 0), -1);
	EXPECT_EQ(ovx_sched_pipe_config(port_, 0, 0, 1), -1);

	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 3, 0), 0);
	struct ovx_sched_pipe *p = &port_->pipe[3];
	EXPECT_EQ(p->configured, 1);
	/* Whatever it had, reconfiguration starts it afresh. */
	p->tb_credits = 7;
	p->tc_credits[2] = 9;
	memset(p->wrr_tokens, 0x55, sizeof(p->wrr_tokens));
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 3, 0), 0);
	// A fresh pipe starts with half a bucket, one full period of class credits and no WRR tokens.
	EXPECT_EQ(p->tb_credits, profile_.tb_size / 2);
	EXPECT_EQ(p->tc_credits[2], port_->pipe_profiles[0].tc_credits_per_period[2]);
	for (auto t : p->wrr_tokens)
		EXPECT_EQ(t, 0);
	EXPECT_EQ(p->tc_time, port_->time + port_->pipe_profiles[0].tc_period);

	// A negative profile takes the pipe out of use: the call succeeds, and the pipe's credits are
	// cleared along with its configured flag.
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 3, -1), 0);
	EXPECT_EQ(p->configured, 0);
	EXPECT_EQ(p->tb_credits, 0U);
}

TEST_F(SchedConfig, PacketMetadata)
{
	struct ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
	ASSERT_NE(m, nullptr);
	// All bits are set beforehand, so bits the write does not own can be seen to survive.
	m->hash.sched.lo = 0xFFFFFFFF;
	// Values too wide for their field are cut, not refused: subport 0x12345 keeps 16 bits and
	// reads 0x2345, class 6 and queue 5 keep two bits and read 2 and 1. The pipe has a full 32
	// bits.
	ovx_sched_port_pkt_write(m, 0x12345, 0xDEADBEEF, 6, 5, 2);
	uint32_t s, p, tc, q;
	ovx_sched_port_pkt_read_tree_path(m, &s, &p, &tc, &q);
	EXPECT_EQ(s, 0x2345U);
	EXPECT_EQ(p, 0xDEADBEEFU);
	EXPECT_EQ(tc, 2U);
	EXPECT_EQ(q, 1U);
	EXPECT_EQ(ovx_sched_port_pkt_read_color(m), 2U);
	EXPECT_EQ(m->hash.sched.lo & 0xFFC0U, 0xFFC0U); /* unused bits kept */
	ovx_sched_port_pkt_write(m, 1, 2, 3, 0, 7);
	EXPECT_EQ(ovx_sched_port_pkt_read_color(m), 3U);
	ovx_pktmbuf_free(m);
}

TEST_F(SchedConfig, StatisticsReads)
{
	ASSERT_NE(make_port(), nullptr);
	ASSERT_EQ(enqueue({packet(100, 0, 2, 1, 3), packet(100, 0, 2, 1, 3)}), 2);
	struct ovx_sched_queue_stats qs;
	uint16_t len = 0;
	// Queue index: 16 queues per pipe, 4 per class, so pipe 2, class 1, queue 3 is 32 + 4 + 3 =
	// 39.
	const uint32_t qi = 2 * 16 + 1 * 4 + 3;
	ASSERT_EQ(ovx_sched_queue_read_stats(port_, qi, &qs, &len), 0);
	// Both packets are still queued, so they show up in the length but not in the packet and byte
	// counters.
	EXPECT_EQ(len, 2);
	EXPECT_EQ(qs.n_pkts, 0U);
	EXPECT_EQ(qs.n_bytes, 0U);
	EXPECT_EQ(ovx_sched_queue_read_stats(port_, 16 * 16, &qs, &len), -1);
	EXPECT_EQ(ovx_sched_queue_read_stats(port_, qi, nullptr, &len), -1);
	EXPECT_EQ(ovx_sched_queue_read_stats(nullptr, qi, &qs, &len), -1);

	struct ovx_sched_subport_stats ss;
	// A non-zero start shows that the read really writes the value.
	uint32_t ov = 9;
	port_->subport[0].stats.n_pkts_tc[1] = 5;
	ASSERT_EQ(ovx_sched_subport_read_stats(port_, 0, &ss, &ov), 0);
	EXPECT_EQ(ss.n_pkts_tc[1], 5U);
	EXPECT_EQ(ov, 0U);
	ASSERT_EQ(ovx_sched_subport_read_stats(port_, 0, &ss, &ov), 0);
	EXPECT_EQ(ss.n_pkts_tc[1], 0U); /* cleared by the read */
	EXPECT_EQ(ovx_sched_subport_read_stats(port_, 1, &ss, &ov), -1);
	EXPECT_EQ(ovx_sched_subport_read_stats(port_, 0, &ss, nullptr), -1);
}

TEST_F(SchedConfig, ReleaseFreesQueuedPackets)
{
	// Four slots per queue, so the four packets sent to each class 0 queue below fill it exactly.
	params_.qsize[0] = 4;
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t pipe = 0; pipe < 16; pipe++)
		for (uint32_t q = 0; q < 4; q++)
			for (int i = 0; i < 4; i++)
				pkts.push_back(packet(64, 0, pipe, 0, q));
	ASSERT_EQ(enqueue(pkts), 16 * 4 * 4);
	/* Wrap the read counter of one queue around its slots. */
	auto got = dequeue(3);
	free_all(got);
	ASSERT_EQ(got.size(), 3U);
	// This queue was full, so one more packet fits only because the dequeue took one out of it.
	ASSERT_EQ(enqueue({packet(64, 0, 0, 0, 3)}), 1);
	EXPECT_LT(ovx_mempool_avail_count(pool_), pool_size);
	ovx_sched_port_free(port_);
	port_ = nullptr;
	// Each packet still queued must go back to the pool with the port; any left behind would keep
	// the count below pool_size.
	EXPECT_EQ(ovx_mempool_avail_count(pool_), pool_size);
	ovx_sched_port_free(nullptr);
}

TEST_F(SchedConfig, RateBeyondTheCounter)
{
	/* 256 counter cycles a second cannot express 1000 bytes a second... */
	ovx::sched::set_clock([] { return now_; }, 1);
	// The pipe and class rates drop with the port rate. Left above it, the parameter check would
	// refuse them first and the message looked for below would not appear.
	params_.rate = 1000;
	profile_.tb_rate = 1000;
	for (auto &r : profile_.tc_rate)
		r = 1000;
	LogCapture log(OVX_LOG_DEBUG);
	EXPECT_EQ(ovx_sched_port_config(&params_), nullptr);
	EXPECT_TRUE(log.has("SCHED: Port rate 1000 not expressible")) << log.text();
	/* ...nor can 2^32 or more cycles per byte be kept. */
	ovx::sched::set_clock([] { return now_; }, 1ULL << 40);
	// 2^40 cycles a second at 1 byte a second is 2^40 cycles per byte, far beyond the limit.
	params_.rate = 1;
	profile_.tb_rate = 1;
	for (auto &r : profile_.tc_rate)
		r = 1;
	EXPECT_EQ(ovx_sched_port_config(&params_), nullptr);
}

} // namespace
