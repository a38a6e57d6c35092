/* Enqueue and dequeue: queue limits and burst shapes, places outside the
 * port, strict priority, weighted round robin, starvation and recovery,
 * and shaping against a simulated clock. */
#include <map>
#include <random>
#include <set>

#include "sched_fixture.h"

namespace {

using SchedQueue = SchedTest;

constexpr uint32_t overhead = 24;

/* seqn of every packet stored in queue qi, head first. */
std::vector<uint32_t> queue_ids(const struct ovx_sched_port *port, uint32_t qi)
{
	std::vector<uint32_t> ids;
	const struct ovx_sched_queue *q = &port->queue[qi];
	const uint16_t mask = ovx::sched::queue_size(port, qi) - 1;
	for (uint16_t r = q->qr; r != q->qw; r++)
		ids.push_back(ovx::sched::queue_base(port, qi)[r & mask]->seqn);
	return ids;
}

uint32_t qidx(uint32_t pipe, uint32_t tc, uint32_t q)
{
	return pipe * 16 + tc * 4 + q;
}

TEST_F(SchedQueue, FullQueueDropsAndFrees)
{
	params_.qsize[1] = 4;
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t i = 0; i < 65; i++)
		pkts.push_back(packet(100, 0, 1, 0, 2, i));
	const unsigned avail = ovx_mempool_avail_count(pool_);
	EXPECT_EQ(enqueue(pkts), 64);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail + 1);

	pkts.clear();
	for (uint32_t i = 0; i < 7; i++)
		pkts.push_back(packet(100, 0, 3, 1, 0, 100 + i));
	EXPECT_EQ(enqueue(pkts), 4);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail + 1 - 7 + 3);
	EXPECT_EQ(queue_ids(port_, qidx(3, 1, 0)), (std::vector<uint32_t>{100, 101, 102, 103}));
	EXPECT_NE(ovx::sched::bitmap_get(port_->bmp, qidx(3, 1, 0)), 0U);
}

/* Every burst length through both enqueue paths gives the queue contents
 * of one call per packet, repeated queues included. */
TEST_F(SchedQueue, BurstShapesMatchSingleCalls)
{
	params_.n_subports = 2;
	params_.qsize[0] = 8;
	ASSERT_NE(make_port(), nullptr);
	struct ovx_sched_port *single = ovx_sched_port_config(&params_);
	ASSERT_NE(single, nullptr);
	const uint32_t places[][3] = {{0, 1, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}, {1, 15, 3},
				      {0, 2, 1}, {0, 1, 0}, {1, 1, 0}, {0, 2, 1}, {1, 15, 3},
				      {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
	const uint32_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 8, 13};
	uint32_t id = 0;
	for (uint32_t n : lengths) {
		std::vector<struct ovx_mbuf *> burst;
		for (uint32_t i = 0; i < n; i++) {
			const uint32_t *p = places[i];
			burst.push_back(packet(64, p[0], p[1], p[2] & 3, p[2], id));
			struct ovx_mbuf *one = packet(64, p[0], p[1], p[2] & 3, p[2], id);
			ovx_sched_port_enqueue(single, &one, 1);
			id++;
		}
		ovx_sched_port_enqueue(port_, burst.data(), n);
		for (uint32_t qi = 0; qi < 2 * 16 * 16; qi++)
			ASSERT_EQ(queue_ids(port_, qi), queue_ids(single, qi)) << "burst " << n << " queue " << qi;
	}
	ovx_sched_port_free(single);
}

/* Metadata may come from classifying outside traffic: a place outside the
 * port is dropped, in either enqueue path, and writes nothing. */
TEST_F(SchedQueue, PlaceOutsideThePortIsDropped)
{
	ASSERT_NE(make_port(), nullptr);
	const unsigned avail = ovx_mempool_avail_count(pool_);
	for (uint32_t n : {1U, 8U}) {
		std::vector<struct ovx_mbuf *> pkts;
		for (uint32_t i = 0; i < n; i++) {
			pkts.push_back(packet(64, 1, 0, 0, 0));          /* subport 1 of 1 */
			pkts.push_back(packet(64, 0, 16, 0, 0));         /* pipe 16 of 16 */
			pkts.push_back(packet(64, 0, 0xFFFFFFF0U, 0, 0)); /* wraps onto queue 0 */
		}
		pkts.push_back(packet(64, 0, 0, 0, 1, 42));
		EXPECT_EQ(enqueue(pkts), 1);
	}
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail - 2);
	EXPECT_TRUE(queue_ids(port_, 0).empty());
	EXPECT_EQ(queue_ids(port_, 1), (std::vector<uint32_t>{42, 42}));
}

TEST_F(SchedQueue, DequeueDrainsAndClearsTheBit)
{
	ASSERT_NE(make_port(), nullptr);
	ASSERT_EQ(enqueue({packet(100, 0, 9, 2, 1, 1), packet(100, 0, 9, 2, 1, 2),
			   packet(100, 0, 9, 2, 1, 3)}),
		  3);
	EXPECT_NE(ovx::sched::bitmap_get(port_->bmp, qidx(9, 2, 1)), 0U);
	auto out = dequeue(10);
	ASSERT_EQ(out.size(), 3U);
	for (uint32_t i = 0; i < 3; i++)
		EXPECT_EQ(out[i]->seqn, i + 1);
	EXPECT_EQ(ovx::sched::bitmap_get(port_->bmp, qidx(9, 2, 1)), 0U);
	free_all(out);
	EXPECT_TRUE(dequeue(10).empty());
}

TEST_F(SchedQueue, StrictPriorityInsideAPipe)
{
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t tc = 4; tc-- > 0;)
		for (uint32_t i = 0; i < 5; i++)
			pkts.push_back(packet(200, 0, 4, tc, i & 3, tc));
	ASSERT_EQ(enqueue(pkts), 20);
	std::vector<uint32_t> classes;
	for (int call = 0; call < 20 && classes.size() < 20; call++) {
		auto out = dequeue(3);
		for (auto *m : out)
			classes.push_back(m->seqn);
		free_all(out);
	}
	ASSERT_EQ(classes.size(), 20U);
	EXPECT_TRUE(std::is_sorted(classes.begin(), classes.end()));
}

/* The queues a pipe sent from, in order, until `n` packets are out. */
std::vector<uint32_t> send_order(SchedTest *t, struct ovx_sched_port *port, size_t n)
{
	std::vector<uint32_t> order;
	for (int call = 0; call < 1000 && order.size() < n; call++) {
		std::vector<struct ovx_mbuf *> out(8);
		int got = ovx_sched_port_dequeue(port, out.data(), 8);
		for (int i = 0; i < got; i++) {
			uint32_t s, p, tc, q;
			ovx_sched_port_pkt_read_tree_path(out[i], &s, &p, &tc, &q);
			order.push_back(q);
			ovx_pktmbuf_free(out[i]);
		}
	}
	(void)t;
	return order;
}

TEST_F(SchedQueue, WeightedRoundRobinRatios)
{
	profile_.wrr_weights[0] = 1;
	profile_.wrr_weights[1] = 2;
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t i = 0; i < 30; i++) {
		pkts.push_back(packet(500, 0, 0, 0, 0));
		pkts.push_back(packet(500, 0, 0, 0, 1));
	}
	ASSERT_EQ(enqueue(pkts), 60);
	auto order = send_order(this, port_, 60);
	ASSERT_EQ(order.size(), 60U);
	/* Two of the second queue for each of the first, the second first. */
	const std::vector<uint32_t> head(order.begin(), order.begin() + 9);
	EXPECT_EQ(head, (std::vector<uint32_t>{1, 0, 1, 1, 0, 1, 1, 0, 1}));
	EXPECT_EQ(std::count(order.begin(), order.begin() + 45, 1U), 30);
}

TEST_F(SchedQueue, WeightedRoundRobinFourQueues)
{
	const uint8_t w[4] = {1, 2, 4, 8};
	memcpy(&profile_.wrr_weights[8], w, 4);
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t i = 0; i < 60; i++)
		for (uint32_t q = 0; q < 4; q++)
			pkts.push_back(packet(300, 0, 2, 2, q));
	ASSERT_EQ(enqueue(pkts), 240);
	auto order = send_order(this, port_, 60);
	ASSERT_GE(order.size(), 60U);
	const int want[4] = {4, 8, 16, 32};
	for (uint32_t q = 0; q < 4; q++) {
		const int got = (int)std::count(order.begin(), order.begin() + 60, q);
		EXPECT_NEAR(got, want[q], 1) << "queue " << q;
	}
	send_order(this, port_, 180); /* drain */
}

/* Costs of 255 with jumbo frames overflow 16-bit tokens: they saturate,
 * so the heavy queue still sends less, and a queue that is alone in its
 * class with a full token never loses its turn to an empty queue. */
TEST_F(SchedQueue, RoundRobinTokensSaturate)
{
	const uint8_t w[4] = {1, 255, 255, 255}; /* costs 255, 1, 1, 1 */
	memcpy(&profile_.wrr_weights[0], w, 4);
	memcpy(&profile_.wrr_weights[4], w, 4);
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t i = 0; i < 20; i++) {
		pkts.push_back(packet(9000, 0, 0, 0, 0));
		pkts.push_back(packet(9000, 0, 0, 0, 1));
	}
	ASSERT_EQ(enqueue(pkts), 40);
	auto order = send_order(this, port_, 24);
	ASSERT_GE(order.size(), 24U);
	EXPECT_LE(std::count(order.begin(), order.begin() + 24, 0U), 4);
	send_order(this, port_, 16);

	/* 233 + 24 bytes at cost 255 make a token of exactly 0xFFFF. */
	ASSERT_EQ(enqueue({packet(233, 0, 1, 1, 0, 1), packet(233, 0, 1, 1, 0, 2),
			   packet(233, 0, 1, 1, 0, 3)}),
		  3);
	auto out = dequeue(10);
	ASSERT_EQ(out.size(), 3U);
	for (uint32_t i = 0; i < 3; i++)
		EXPECT_EQ(out[i]->seqn, i + 1);
	free_all(out);
}

TEST_F(SchedQueue, StarvedPipeWaitsAndRecovers)
{
	struct ovx_sched_pipe_params prof[2] = {profile_, profile_};
	prof[1].tb_rate = rate / 100;
	prof[1].tb_size = 4000; /* 2000 credits to start with */
	for (auto &r : prof[1].tc_rate)
		r = rate / 100;
	params_.pipe_profiles = prof;
	params_.n_pipe_profiles = 2;
	ASSERT_NE(make_port(), nullptr);
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 0, 1), 0);

	ASSERT_EQ(enqueue({packet(1500, 0, 0, 0, 0, 1), packet(1500, 0, 0, 0, 0, 2)}), 2);
	auto out = dequeue(8);
	ASSERT_EQ(out.size(), 1U);
	EXPECT_EQ(out[0]->seqn, 1U);
	free_all(out);
	/* The second needs 1524 credits with 476 left: the call ends. */
	EXPECT_TRUE(dequeue(8).empty());

	/* Other pipes are not held up (a call may end early when a grinder
	 * comes back to the starved pipe, but the next goes on). */
	ASSERT_EQ(enqueue({packet(1500, 0, 1, 0, 0, 10), packet(1500, 0, 7, 3, 3, 11)}), 2);
	size_t others = 0;
	for (int call = 0; call < 4; call++) {
		out = dequeue(8);
		others += out.size();
		free_all(out);
	}
	EXPECT_EQ(others, 2U);

	now_ += 10000; /* 10 us: 125 bytes at 1 % */
	EXPECT_TRUE(dequeue(8).empty());
	now_ += 200000;
	out = dequeue(8);
	ASSERT_EQ(out.size(), 1U);
	EXPECT_EQ(out[0]->seqn, 2U);
	free_all(out);
}

/* Packets of a pipe without a profile wait; removing a pipe's profile
 * stops it. */
TEST_F(SchedQueue, UnconfiguredPipesWait)
{
	ASSERT_NE(make_port(false), nullptr);
	ASSERT_EQ(enqueue({packet(100, 0, 5, 0, 0, 1), packet(100, 0, 5, 0, 0, 2)}), 2);
	now_ += 1000000;
	EXPECT_TRUE(dequeue(8).empty());
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 5, 0), 0);
	auto out = dequeue(1);
	ASSERT_EQ(out.size(), 1U);
	free_all(out);
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 5, -1), 0);
	now_ += 1000000;
	EXPECT_TRUE(dequeue(8).empty());
}

/* After a long idle time the bucket is full, not wrapped round. */
TEST_F(SchedQueue, BucketRefillSaturates)
{
	ASSERT_NE(make_port(), nullptr);
	struct ovx_sched_pipe *p = &port_->pipe[0];
	struct ovx_sched_subport *s = &port_->subport[0];
	p->tb_credits = 500;
	s->tb_credits = 500;
	/* 32-bit sums would leave 10 credits. */
	port_->time = p->tb_time + (1ULL << 32) - 500 + 10;
	ASSERT_EQ(enqueue({packet(1000, 0, 0, 0, 0)}), 1);
	auto out = dequeue(1);
	ASSERT_EQ(out.size(), 1U);
	free_all(out);
	EXPECT_EQ(p->tb_credits, profile_.tb_size - 1024);
	EXPECT_EQ(s->tb_credits, subport_.tb_size - 1024);
}

/* Idle gaps beyond 2^24 cycles still count in full. */
TEST_F(SchedQueue, LongIdleGapAdvancesPortTime)
{
	ASSERT_NE(make_port(), nullptr);
	EXPECT_TRUE(dequeue(1).empty());
	const uint64_t t0 = port_->time;
	now_ += 3 * hz; /* 3 s */
	EXPECT_TRUE(dequeue(1).empty());
	/* 256 / 204 bytes per cycle: the divisor is 1e9 * 256 / 1.25e9 rounded down. */
	EXPECT_EQ(port_->time - t0, 3 * hz * 256 / 204);
}

/* n = 0 takes nothing, and a grinder about to send keeps its packet. */
TEST_F(SchedQueue, ZeroCountTakesNothing)
{
	ASSERT_NE(make_port(), nullptr);
	std::vector<struct ovx_mbuf *> pkts;
	for (uint32_t i = 0; i < 10; i++)
		pkts.push_back(packet(100, 0, 0, 0, 0, i));
	ASSERT_EQ(enqueue(pkts), 10);
	auto out = dequeue(1);
	ASSERT_EQ(out.size(), 1U);
	free_all(out);
	EXPECT_EQ(ovx_sched_port_dequeue(port_, nullptr, 0), 0);
	out = dequeue(20);
	ASSERT_EQ(out.size(), 9U);
	for (uint32_t i = 0; i < 9; i++)
		EXPECT_EQ(out[i]->seqn, i + 1);
	free_all(out);
}

/* Random traffic over many pipes: every packet leaves exactly once, in
 * order within its queue, and nothing is lost. */
TEST_F(SchedQueue, EveryPacketLeavesOnceInQueueOrder)
{
	params_.n_subports = 4;
	params_.n_pipes_per_subport = 64;
	params_.qsize[0] = params_.qsize[1] = params_.qsize[2] = params_.qsize[3] = 8;
	ASSERT_NE(make_port(), nullptr);
	std::mt19937 rng(5);
	std::map<uint32_t, uint32_t> next_in, next_out; /* per queue */
	uint32_t id = 0, inside = 0;
	for (int round = 0; round < 300; round++) {
		std::vector<struct ovx_mbuf *> pkts;
		const uint32_t n = rng() % 24;
		for (uint32_t i = 0; i < n && inside + pkts.size() < pool_size - 64; i++) {
			const uint32_t s = rng() % 4, p = rng() % 8 * 8, tc = rng() % 4, q = rng() % 4;
			pkts.push_back(packet(64 + rng() % 1400, s, p, tc, q, id++));
		}
		/* Queue of each packet, to know which were stored. */
		std::vector<uint32_t> qs;
		for (auto *m : pkts) {
			uint32_t s, p, tc, q;
			ovx_sched_port_pkt_read_tree_path(m, &s, &p, &tc, &q);
			qs.push_back(((s * 64 + p) * 16) + tc * 4 + q);
		}
		std::vector<uint32_t> ids;
		for (auto *m : pkts)
			ids.push_back(m->seqn);
		std::map<uint32_t, uint32_t> room;
		for (uint32_t qi : qs)
			room[qi] = 8 - (uint32_t)queue_ids(port_, qi).size();
		std::map<uint32_t, std::vector<uint32_t>> want_stored;
		for (size_t i = 0; i < qs.size(); i++)
			if (room[qs[i]] > 0) {
				room[qs[i]]--;
				want_stored[qs[i]].push_back(ids[i]);
			}
		const int stored = enqueue(pkts);
		inside += stored;
		int expected = 0;
		for (auto &[qi, v] : want_stored) {
			expected += (int)v.size();
			auto have = queue_ids(port_, qi);
			ASSERT_GE(have.size(), v.size());
			EXPECT_TRUE(std::equal(v.begin(), v.end(), have.end() - v.size()));
		}
		ASSERT_EQ(stored, expected);

		now_ += rng() % 2000;
		auto out = dequeue(rng() % 40);
		std::map<uint32_t, uint32_t> last;
		for (auto *m : out) {
			uint32_t s, p, tc, q;
			ovx_sched_port_pkt_read_tree_path(m, &s, &p, &tc, &q);
			const uint32_t qi = ((s * 64 + p) * 16) + tc * 4 + q;
			if (last.count(qi)) {
				EXPECT_GT(m->seqn, last[qi]);
			}
			last[qi] = m->seqn;
		}
		inside -= (uint32_t)out.size();
		free_all(out);
	}
	/* The rest drains. */
	for (int i = 0; i < 1000 && inside > 0; i++) {
		now_ += 100000;
		auto out = dequeue(64);
		inside -= (uint32_t)out.size();
		free_all(out);
	}
	EXPECT_EQ(inside, 0U);
}

/* Two pipes shaped to 1 % and 50 % of the port, kept backlogged: each
 * delivers its rate within 1 % over 200 ms of simulated time. */
TEST_F(SchedQueue, ShapedPipesDeliverTheirRate)
{
	struct ovx_sched_pipe_params prof[2] = {profile_, profile_};
	const double share[2] = {0.01, 0.5};
	for (int i = 0; i < 2; i++) {
		prof[i].tb_rate = (uint32_t)(rate * share[i]);
		/* Room for the credits of one call (10 us), and at least two
		 * packets. */
		prof[i].tb_size = std::max(3000U, prof[i].tb_rate / 25000);
		for (auto &r : prof[i].tc_rate)
			r = prof[i].tb_rate;
		prof[i].tc_period = 40;
	}
	params_.pipe_profiles = prof;
	params_.n_pipe_profiles = 2;
	ASSERT_NE(make_port(false), nullptr);
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 0, 0), 0);
	ASSERT_EQ(ovx_sched_pipe_config(port_, 0, 1, 1), 0);

	const uint32_t len = 1000;
	const uint64_t step = 10000, steps = 20000; /* 10 us, 200 ms */
	uint64_t bytes[2] = {0, 0};
	for (uint64_t i = 0; i < steps; i++) {
		for (uint32_t pipe = 0; pipe < 2; pipe++) {
			std::vector<struct ovx_mbuf *> top;
			const uint32_t have = (uint32_t)queue_ids(port_, qidx(pipe, 0, 0)).size();
			for (uint32_t k = have; k < 16; k++)
				top.push_back(packet(len, 0, pipe, 0, 0));
			enqueue(top);
		}
		now_ += step;
		auto out = dequeue(64);
		for (auto *m : out)
			bytes[m->hash.sched.hi] += m->pkt_len + overhead;
		free_all(out);
	}
	const double seconds = (double)(step * steps) / (double)hz;
	for (int i = 0; i < 2; i++) {
		const double want = prof[i].tb_rate * seconds;
		EXPECT_NEAR((double)bytes[i] / want, 1.0, 0.01) << "pipe at " << share[i] * 100 << " %";
	}
}

} // namespace
