/* The queue-manager core: queues, channels, pools and their accounting. */
#include <errno.h>
#include <string.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qm_engine.h"
#include "qm_gen2.h"

using namespace ovx;

namespace {

qm::Frame frame(uint16_t bpid, uint64_t buf, uint32_t bytes = 64)
{
	qm::Frame f;
	f.bpid = bpid;
	f.buf = buf;
	f.bytes = bytes;
	f.fd[0] = uint8_t(buf);
	return f;
}

} // namespace

TEST(QmEngine, PoolsGiveAllOrNothingAndCatchADoubleRelease)
{
	qm::Engine e;
	ASSERT_EQ(e.bp_create(5, 8), 0);
	EXPECT_EQ(e.bp_create(5, 8), -EEXIST);
	EXPECT_EQ(e.bp_create(0, 8), -EINVAL);
	const uint64_t a[7] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000};
	EXPECT_EQ(e.release(5, a, 0), -EINVAL);
	EXPECT_EQ(e.release(5, a, 8), -EINVAL);
	ASSERT_EQ(e.release(5, a, 7), 0);
	const uint64_t b = 0x8000;
	ASSERT_EQ(e.release(5, &b, 1), 0);
	EXPECT_EQ(e.bp_free(5), 8);

	/* The same buffer again, alone or inside a batch: refused, counted, none taken. */
	const uint64_t again[2] = {0x9000, 0x3000};
	EXPECT_EQ(e.release(5, again, 2), -EEXIST);
	const uint64_t twice[2] = {0xA000, 0xA000};
	EXPECT_EQ(e.release(5, twice, 2), -EEXIST);
	EXPECT_EQ(e.violations().double_release, 2u);
	EXPECT_EQ(e.bp_free(5), 8);

	uint64_t out[7] = {};
	ASSERT_EQ(e.acquire(5, out, 7), 7);
	EXPECT_EQ(out[0], 0x1000u);
	EXPECT_EQ(out[6], 0x7000u);
	EXPECT_EQ(e.acquire(5, out, 3), 0);
	EXPECT_EQ(e.bp_free(5), 1);
	EXPECT_EQ(e.acquire(9, out, 1), -ENOENT);
	EXPECT_EQ(e.release(9, a, 1), -ENOENT);
	EXPECT_EQ(e.violations().unknown_bpid, 2u);
	EXPECT_TRUE(e.account(5, 7));
	EXPECT_FALSE(e.account(5, 6));
}

TEST(QmEngine, FramesInQueuesCountTowardsTheirPool)
{
	qm::Engine e;
	ASSERT_EQ(e.bp_create(3, 4), 0);
	ASSERT_EQ(e.fq_create(0x100, {}), 0);
	EXPECT_EQ(e.fq_create(0x100, {}), -EEXIST);
	EXPECT_EQ(e.fq_create(0x1000000, {}), -EINVAL);
	for (uint64_t i = 0; i < 3; i++)
		ASSERT_EQ(e.enqueue(0x100, frame(3, 0x1000 * (i + 1))), qm::RC_OK);
	EXPECT_EQ(e.enqueue(0x999, frame(3, 0x9000)), qm::RC_NO_FQ);
	EXPECT_EQ(e.violations().unknown_fq, 1u);
	EXPECT_TRUE(e.account(3, 1));
	uint32_t frames = 0, bytes = 0;
	ASSERT_TRUE(e.fq_query(0x100, &frames, &bytes));
	EXPECT_EQ(frames, 3u);
	EXPECT_EQ(bytes, 192u);

	std::vector<qm::Dequeued> out;
	ASSERT_EQ(e.dequeue_fq(0x100, 2, out), 2u);
	EXPECT_EQ(out[0].frame.buf, 0x1000u);
	EXPECT_EQ(out[1].frame.buf, 0x2000u);
	EXPECT_EQ(out[1].fq_frames, 1u);
	EXPECT_TRUE(e.account(3, 3));

	/* A frame nobody keeps: its buffer goes home; an event frame or one
	 * marked "invalid pool" is dropped and counted instead. */
	e.discard(out[0].frame);
	EXPECT_EQ(e.bp_free(3), 1);
	e.discard(frame(0, 0x5000));
	qm::Frame marked = frame(3, 0x6000);
	marked.no_release = true;
	e.discard(marked);
	EXPECT_EQ(e.discarded(), 2u);
	EXPECT_EQ(e.bp_free(3), 1);
}

TEST(QmEngine, ChannelsServeTheirLowestWorkQueueFirstAndSkipXoff)
{
	qm::Engine e;
	qm::FqConfig hi{}, lo{}, lo2{};
	hi.channel = lo.channel = lo2.channel = 7;
	hi.wq = 1;
	lo.wq = lo2.wq = 4;
	hi.ctx = 0xAA;
	ASSERT_EQ(e.fq_create(1, lo), 0);
	ASSERT_EQ(e.fq_create(2, lo2), 0);
	ASSERT_EQ(e.fq_create(3, hi), 0);
	for (uint32_t q : {1u, 1u, 2u, 2u, 3u})
		ASSERT_EQ(e.enqueue(q, frame(0, q)), qm::RC_OK);
	std::vector<uint32_t> order;
	qm::Dequeued d;
	ASSERT_TRUE(e.fq_xoff(2, true));
	while (e.dequeue_channel(7, d))
		order.push_back(d.fqid);
	EXPECT_EQ(order, (std::vector<uint32_t>{3, 1, 1}));
	ASSERT_TRUE(e.fq_xoff(2, false));
	ASSERT_TRUE(e.enqueue(1, frame(0, 1)) == qm::RC_OK);
	order.clear();
	while (e.dequeue_channel(7, d))
		order.push_back(d.fqid);
	/* Queues of one work queue take turns. */
	EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 2}));
	EXPECT_FALSE(e.dequeue_channel(8, d));
}

TEST(QmEngine, TailDropRefusesWhatWouldPassTheByteLimit)
{
	qm::Engine e;
	qm::FqConfig c{};
	c.td_bytes = 200;
	ASSERT_EQ(e.fq_create(9, c), 0);
	EXPECT_EQ(e.enqueue(9, frame(0, 1, 100)), qm::RC_OK);
	EXPECT_EQ(e.enqueue(9, frame(0, 2, 100)), qm::RC_OK);
	EXPECT_EQ(e.enqueue(9, frame(0, 3, 1)), qm::RC_TAIL_DROP);
	qm::FqCounters cnt;
	ASSERT_TRUE(e.fq_counters(9, &cnt));
	EXPECT_EQ(cnt.enqueued, 2u);
	EXPECT_EQ(cnt.rejected, 1u);
}

TEST(QmEngine, Gen2DescriptorDecodesAddressLengthAndPool)
{
	uint8_t fd[32] = {};
	fd[0] = 0x40;
	fd[5] = 0x12;
	fd[8] = 0x3C;
	fd[12] = 0x07;
	fd[13] = 0x40; /* bpid 7 with bit 14: do not release */
	const qm::Frame f = qm::gen2::frame_from_fd(fd);
	EXPECT_EQ(f.buf, 0x120000000040ull);
	EXPECT_EQ(f.bytes, 0x3Cu);
	EXPECT_EQ(f.bpid, 7u);
	EXPECT_TRUE(f.no_release);
}

/* Threads releasing and acquiring at once never lose or double a buffer. */
TEST(QmEngine, ConcurrentReleaseAndAcquireStayBalanced)
{
	qm::Engine e;
	constexpr unsigned per_thread = 64, threads = 4;
	ASSERT_EQ(e.bp_create(1, per_thread * threads), 0);
	std::vector<std::thread> ts;
	for (unsigned t = 0; t < threads; t++)
		ts.emplace_back([&, t] {
			std::vector<uint64_t> mine;
			for (unsigned i = 0; i < per_thread; i++)
				mine.push_back((uint64_t(t) << 32) | (i + 1) * 64);
			for (int round = 0; round < 200; round++) {
				for (size_t i = 0; i < mine.size(); i += 4)
					ASSERT_EQ(e.release(1, &mine[i], 4), 0);
				mine.clear();
				uint64_t got[4];
				while (mine.size() < per_thread)
					if (e.acquire(1, got, 4) == 4)
						mine.insert(mine.end(), got, got + 4);
			}
		});
	for (auto &t : ts)
		t.join();
	EXPECT_TRUE(e.account(1, per_thread * threads));
	EXPECT_EQ(e.violations().double_release, 0u);
}

/* A hold-active queue with an unconsumed entry in portal 0 goes to portal
 * 0 only, pulls included, until portal 0 consumed every entry it holds. */
TEST(QmEngine, HoldActiveKeepsAQueueWithThePortalThatHoldsAnEntry)
{
	qm::Engine e;
	qm::FqConfig held{1};
	held.hold_active = true;
	ASSERT_EQ(e.fq_create(0x10, held), 0);
	ASSERT_EQ(e.fq_create(0x11, {1}), 0);
	for (unsigned i = 0; i < 3; i++)
		ASSERT_EQ(e.enqueue(0x10, frame(0, 0x100 + i)), qm::RC_OK);
	qm::Dequeued d;
	ASSERT_TRUE(e.dequeue_channel(1, d, 0));
	EXPECT_TRUE(d.held);
	EXPECT_EQ(e.fq_holder(0x10), 0);
	EXPECT_FALSE(e.dequeue_channel(1, d, 1)) << "another portal";
	EXPECT_FALSE(e.dequeue_channel(1, d)) << "a pull into storage";
	ASSERT_EQ(e.enqueue(0x11, frame(0, 0x200)), qm::RC_OK);
	ASSERT_TRUE(e.dequeue_channel(1, d, 1));
	EXPECT_EQ(d.fqid, 0x11u) << "the other queues of the channel still serve portal 1";
	EXPECT_FALSE(d.held);
	ASSERT_TRUE(e.dequeue_channel(1, d, 0));
	EXPECT_EQ(d.fqid, 0x10u) << "the holder gets more";

	e.hold_release(0x10, 1); /* not the holder: nothing */
	e.hold_release(0x10, 0);
	EXPECT_EQ(e.fq_holder(0x10), 0) << "one entry still unconsumed";
	e.hold_release(0x10, 0);
	EXPECT_EQ(e.fq_holder(0x10), qm::NO_PORTAL);
	ASSERT_TRUE(e.dequeue_channel(1, d, 1));
	EXPECT_EQ(d.fqid, 0x10u);
	EXPECT_EQ(e.fq_holder(0x10), 1);
}

/* Order restoration with a window of 4, strict and loose: the frames that
 * reach the queue, in the order they reach it, for a sequence of
 * enqueues {number, incomplete}; holes and late numbers counted. */
TEST(QmEngine, OrderRestorationWindowHolesAndLateNumbers)
{
	struct Step {
		uint16_t seq;
		bool incomplete = false;
	};
	struct Case {
		const char *what;
		bool loose;
		std::vector<Step> steps;
		std::vector<unsigned> order; /* step indexes, as they reach the queue */
		uint64_t holes, late;
		unsigned refused;
	};
	const Case cases[] = {
		{"in order", false, {{0}, {1}, {2}}, {0, 1, 2}, 0, 0, 0},
		{"restored", false, {{2}, {1}, {0}, {3}}, {2, 1, 0, 3}, 0, 0, 0},
		{"incomplete number", false, {{0, true}, {1}, {0}}, {0, 2, 1}, 0, 0, 0},
		/* 5 is beyond the window of 0: 0 and 1 become holes, 5 waits for 2 to 4. */
		{"holes", false, {{5}, {3}, {2}, {4}}, {2, 1, 3, 0}, 2, 0, 0},
		/* A held number is sent on when the window moves past the hole before it. */
		{"held past a hole", false, {{1}, {4}}, {0}, 1, 0, 0},
		{"late, strict", false, {{5}, {0}}, {}, 2, 1, 1},
		{"late, loose", true, {{5}, {0}}, {1}, 2, 1, 0},
		/* Numbers wrap at 14 bits: 0x3FFE, 0x3FFF, 0 and 1 follow each other. */
		{"wrap",
		 false,
		 {{0x1000}, {0x2000}, {0x3000}, {0x3FFF}, {0x0001}, {0x3FFE}, {0x0000}},
		 {0, 1, 2, 5, 3, 6, 4},
		 0x3FFB,
		 0,
		 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		qm::Engine e;
		ASSERT_EQ(e.fq_create(0x20, {}), 0);
		ASSERT_EQ(e.orp_create(7, {4, c.loose}), 0);
		unsigned refused = 0;
		for (size_t i = 0; i < c.steps.size(); i++) {
			const uint8_t rc = e.enqueue_ordered(0x20, 7, c.steps[i].seq, c.steps[i].incomplete,
							     frame(0, i));
			if (rc != qm::RC_OK) {
				refused++;
				EXPECT_EQ(rc, qm::RC_LATE);
			}
		}
		std::vector<qm::Dequeued> out;
		e.dequeue_fq(0x20, 32, out);
		std::vector<unsigned> got;
		for (const qm::Dequeued &d : out)
			got.push_back(d.frame.buf);
		EXPECT_EQ(got, c.order);
		qm::OrpCounters n;
		ASSERT_TRUE(e.orp_counters(7, &n));
		EXPECT_EQ(n.holes, c.holes);
		EXPECT_EQ(n.late, c.late);
		EXPECT_EQ(refused, c.refused);
	}
	/* The drivers' configuration bytes: 3 (4 on the larger part), 1, 0, 0, loose. */
	const uint8_t loose[5] = {3, 1, 0, 0, 1}, strict_big[5] = {4, 1, 0, 0, 0};
	EXPECT_EQ(qm::gen2::orp_config(loose).window, 256u);
	EXPECT_TRUE(qm::gen2::orp_config(loose).loose);
	EXPECT_EQ(qm::gen2::orp_config(strict_big).window, 512u);
	EXPECT_FALSE(qm::gen2::orp_config(strict_big).loose);
	qm::Engine e;
	EXPECT_EQ(e.orp_create(1, {3, false}), -EINVAL) << "window not a power of two";
	EXPECT_EQ(e.enqueue_ordered(0x20, 1, 0, false, frame(0, 0)), qm::RC_NO_ORP);
	EXPECT_EQ(e.violations().unknown_orp, 1u);
}

/* A congestion group of two queues, entry 3 frames and exit 1: one message
 * on entering and one on leaving, none in between; the second-generation
 * message is 64 bytes with verb 0x27 and the state in byte 2. */
TEST(QmEngine, CongestionGroupSendsStateChangesOnEnteringAndLeaving)
{
	qm::Engine e;
	std::vector<qm::CgChange> seen;
	e.set_cg_notify([&](const qm::CgChange &c) { seen.push_back(c); });
	qm::CgConfig cg;
	cg.entry = 3;
	cg.exit = 1;
	cg.msg_iova = 0xABC000;
	cg.ctx = 0x1122334455667788;
	ASSERT_EQ(e.cg_create(9, cg), 0);
	EXPECT_EQ(e.cg_create(9, cg), -EEXIST);
	qm::CgConfig bad = cg;
	bad.exit = 4;
	EXPECT_EQ(e.cg_create(10, bad), -EINVAL);
	qm::FqConfig a{}, b{};
	a.cgid = b.cgid = 9;
	ASSERT_EQ(e.fq_create(0x30, a), 0);
	ASSERT_EQ(e.fq_create(0x31, b), 0);

	ASSERT_EQ(e.enqueue(0x30, frame(0, 1)), qm::RC_OK);
	ASSERT_EQ(e.enqueue(0x31, frame(0, 2)), qm::RC_OK);
	EXPECT_TRUE(seen.empty());
	ASSERT_EQ(e.enqueue(0x31, frame(0, 3)), qm::RC_OK);
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_TRUE(seen[0].congested);
	EXPECT_TRUE(e.cg_congested(9));
	ASSERT_EQ(e.enqueue(0x30, frame(0, 4)), qm::RC_OK);
	std::vector<qm::Dequeued> out;
	e.dequeue_fq(0x30, 2, out);
	EXPECT_EQ(seen.size(), 1u) << "2 frames: above the exit threshold";
	e.dequeue_fq(0x31, 1, out);
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_FALSE(seen[1].congested);
	EXPECT_EQ(seen[1].cgid, 9u);
	EXPECT_EQ(seen[1].msg_iova, 0xABC000u);

	uint8_t msg[64];
	memset(msg, 0xEE, sizeof(msg));
	qm::gen2::write_cscn(msg, seen[0]);
	EXPECT_EQ(msg[0], 0x27);
	EXPECT_EQ(msg[2], 1) << "congested";
	EXPECT_EQ(qm::gen2::le32(msg + 4), 9u);
	EXPECT_EQ(qm::gen2::le64(msg + 8), 0x1122334455667788u);
	EXPECT_EQ(msg[63], 0);
	qm::gen2::write_cscn(msg, seen[1]);
	EXPECT_EQ(msg[2], 0) << "left congestion";
}

/* Holds marked by the portal model (every first-generation entry holds its
 * queue): two portals holding entries keep the queue from a third until
 * both consumed theirs; a release by a portal that holds nothing changes
 * nothing. */
TEST(QmEngine, HoldsOfSeveralPortalsAllKeepTheQueue)
{
	qm::Engine e;
	qm::FqConfig c{};
	c.channel = 4;
	ASSERT_EQ(e.fq_create(0x40, c), 0);
	for (uint64_t i = 0; i < 4; i++)
		ASSERT_EQ(e.enqueue(0x40, frame(0, i)), qm::RC_OK);
	e.hold(0x40, 1);
	e.hold(0x40, 2);
	e.hold(0x40, 2);
	qm::Dequeued d;
	EXPECT_FALSE(e.dequeue_channel(4, d, 3));
	EXPECT_FALSE(e.dequeue_channel(4, d, 1)) << "held by portal 2 as well";
	e.hold_release(0x40, 1);
	e.hold_release(0x40, 3);
	EXPECT_EQ(e.fq_holder(0x40), 2);
	EXPECT_TRUE(e.dequeue_channel(4, d, 2)) << "its own holder";
	e.hold_release(0x40, 2);
	EXPECT_FALSE(e.dequeue_channel(4, d, 3)) << "one entry of portal 2 left";
	e.hold_release(0x40, 2);
	EXPECT_EQ(e.fq_holder(0x40), qm::NO_PORTAL);
	EXPECT_TRUE(e.dequeue_channel(4, d, 3));
	e.hold(0x99, 1);
	EXPECT_EQ(e.violations().unknown_fq, 1u);
}

/* A queue moved between channels keeps its frames and leaves the old
 * channel's turn intact; parked it answers pulls only. Moved between
 * congestion groups, its frames leave one count and join the other, and a
 * new threshold changes a group's state at once (entry 0: never). */
TEST(QmEngine, QueuesChangeChannelAndCongestionGroupWithTheirFrames)
{
	qm::Engine e;
	std::vector<qm::CgChange> seen;
	e.set_cg_notify([&](const qm::CgChange &c) { seen.push_back(c); });
	qm::FqConfig c{};
	c.channel = 1;
	ASSERT_EQ(e.fq_create(0x50, c), 0);
	ASSERT_EQ(e.fq_create(0x51, c), 0);
	ASSERT_EQ(e.fq_create(0x52, c), 0);
	for (uint32_t q = 0x50; q <= 0x52; q++)
		ASSERT_EQ(e.enqueue(q, frame(0, q, 100)), qm::RC_OK);
	qm::Dequeued d;
	ASSERT_TRUE(e.dequeue_channel(1, d));
	EXPECT_EQ(d.fqid, 0x50u);
	ASSERT_TRUE(e.fq_set_dest(0x51, 2, 3));
	ASSERT_TRUE(e.dequeue_channel(1, d));
	EXPECT_EQ(d.fqid, 0x52u) << "the turn moves on past the queue that left";
	ASSERT_TRUE(e.dequeue_channel(2, d));
	EXPECT_EQ(d.fqid, 0x51u);
	ASSERT_EQ(e.enqueue(0x51, frame(0, 9, 100)), qm::RC_OK);
	ASSERT_TRUE(e.fq_set_dest(0x51, qm::NO_CHANNEL, 0));
	EXPECT_FALSE(e.dequeue_channel(2, d));
	EXPECT_FALSE(e.fq_set_dest(0x51, 2, 8));
	EXPECT_FALSE(e.fq_set_dest(0x77, 2, 0));

	qm::CgConfig g;
	g.bytes = true;
	g.entry = 150;
	g.exit = 100;
	ASSERT_EQ(e.cg_modify(7, g), 0) << "created";
	qm::CgConfig never;
	never.bytes = true;
	ASSERT_EQ(e.cg_modify(8, never), 0);
	ASSERT_EQ(e.enqueue(0x51, frame(0, 10, 100)), qm::RC_OK);
	ASSERT_TRUE(e.fq_set_cg(0x51, 7));
	EXPECT_EQ(e.cg_level(7), 200u);
	ASSERT_EQ(seen.size(), 1u);
	EXPECT_TRUE(seen[0].congested);
	ASSERT_TRUE(e.fq_set_cg(0x51, 8));
	EXPECT_EQ(e.cg_level(7), 0u);
	EXPECT_EQ(e.cg_level(8), 200u);
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_FALSE(seen[1].congested);
	EXPECT_FALSE(e.cg_congested(8)) << "entry 0: never congested";
	g.entry = 200;
	g.exit = 199;
	ASSERT_EQ(e.cg_modify(8, g), 0);
	EXPECT_TRUE(e.cg_congested(8)) << "the new threshold applies at once";
	ASSERT_EQ(e.cg_modify(8, never), 0);
	EXPECT_FALSE(e.cg_congested(8));
	EXPECT_EQ(seen.size(), 4u);
	g.exit = 300;
	EXPECT_EQ(e.cg_modify(8, g), -EINVAL);
	std::vector<qm::Dequeued> taken;
	ASSERT_EQ(e.dequeue_fq(0x51, 2, taken), 2u);
	EXPECT_EQ(e.cg_level(8), 0u);
}

/* A point named by a 24-bit queue ID whose frames go back to the caller
 * in order: held ones come out when the hole is filled, a restart makes a
 * later number the expected one, and what waits is reported. */
TEST(QmEngine, OrderRestorationHandsFramesBackInOrder)
{
	qm::Engine e;
	ASSERT_EQ(e.orp_create(0x123456, {0x2000, true}), 0);
	std::vector<qm::Released> out;
	qm::Frame f1 = frame(0, 1), f2 = frame(0, 2), f3 = frame(0, 3);
	f2.cookie = 0xC00C1E;
	EXPECT_EQ(e.enqueue_ordered(0x60, 0x123456, 1, false, f2, &out), qm::RC_OK);
	EXPECT_EQ(e.enqueue_ordered(0x61, 0x123456, 2, false, f3, &out), qm::RC_OK);
	EXPECT_TRUE(out.empty());
	EXPECT_TRUE(e.orp_waiting(0x123456));
	EXPECT_EQ(e.enqueue_ordered(0x60, 0x123456, 0, true, f1, &out), qm::RC_OK) << "an unknown queue is the caller's";
	ASSERT_EQ(out.size(), 1u) << "number 0 is not done yet";
	EXPECT_EQ(e.orp_skip(0x123456, 0, false, &out), qm::RC_OK);
	ASSERT_EQ(out.size(), 3u);
	EXPECT_EQ(out[1].fqid, 0x60u);
	EXPECT_EQ(out[1].frame.cookie, 0xC00C1Eu);
	EXPECT_EQ(out[2].fqid, 0x61u);
	EXPECT_FALSE(e.orp_waiting(0x123456));

	out.clear();
	ASSERT_TRUE(e.orp_restart(0x123456, 100));
	EXPECT_EQ(e.enqueue_ordered(0x60, 0x123456, 101, false, f1, &out), qm::RC_OK);
	EXPECT_TRUE(out.empty()) << "waits for 100";
	EXPECT_EQ(e.enqueue_ordered(0x60, 0x123456, 50, false, f2, &out), qm::RC_OK);
	ASSERT_EQ(out.size(), 1u) << "late with loose ordering: at once";
	EXPECT_EQ(e.orp_skip(0x123456, 100, false, &out), qm::RC_OK);
	EXPECT_EQ(out.size(), 2u);
	EXPECT_FALSE(e.orp_restart(0x999, 0));
}
