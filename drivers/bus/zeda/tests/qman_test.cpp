/*
 * The queue manager's portals against the zeda board's QMan: enqueue and
 * the dequeue loops, frame queues through their states, congestion
 * groups, portal set-up and its checks, and the bounded waits.
 */
#include <errno.h>
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qbman_fixture.h"
#include "qbman_plain.h"
#include "qman.h"
#include "qman_regs.h"
#include "process.h"
#include "qm_engine.h"
#include "qm_gen1.h"

namespace {

using zeda_test::QbmanFixture;

// Checks the queue manager driver in two settings. Tests on this fixture run against the board's
// model: they call up() first, then use hw() to stall, hold or inspect a block while the driver
// works. The plain-memory tests create a PlainQman instead, write ring entries themselves and read
// back the registers the driver wrote. Callbacks report through globals in this file, so a test
// resets the ones it uses before frames reach it.
class QmanTest : public QbmanFixture {
protected:
	/* A queue on fqid, scheduled to this portal's channel, callbacks set. */
	void sched_fq(qman_fq *fq, uint32_t fqid, uint32_t flags = 0)
	{
		ASSERT_EQ(qman_create_fq(fqid, flags, fq), 0);
		// LOCAL sends the queue to the calling thread's own channel, so its frames come back
		// through that thread's dequeue calls. Null options leave all other settings to the
		// driver.
		ASSERT_EQ(qman_init_fq(fq, QMAN_INITFQ_FLAG_SCHED | QMAN_INITFQ_FLAG_LOCAL, nullptr), 0);
	}
	void no_violations()
	{
		// The counters are summed, so a single breach of any kind fails the test, and the model's
		// last message tells which one it was.
		const auto v = hw().violations();
		EXPECT_EQ(v.unknown_fq + v.unknown_bpid + v.dca_unheld + v.out_of_phase + v.second_vdq + v.unknown_verb +
				  v.bad_access,
			  0u)
			<< hw().last_violation();
	}
};

// Addresses in the order of delivery, appended by take() and hold(). There is no lock: one thread
// polls at a time, and another may read only after joining it.
std::vector<uint64_t> got_addrs;

// Returning consume lets the poll loop acknowledge the entry as soon as the callback is done.
qman_cb_dqrr_result take(qman_portal *, qman_fq *, const qm_dqrr_entry *dq)
{
	// An entry can come without a frame, for example when a volatile dequeue expires; its address
	// field then means nothing.
	if (dq->stat & QM_DQRR_STAT_FD_VALID)
		got_addrs.push_back(qm_fd_addr(&dq->fd));
	return qman_cb_dqrr_consume;
}

// The queue object is made by the main thread, but its callback runs on the receiving thread,
// because only that portal subscribes to the pool channel.
TEST_F(QmanTest, EnqueueToAPoolChannelIsDequeuedByTheSubscribedPortal)
{
	ASSERT_TRUE(up());
	got_addrs.clear();
	std::atomic<int> stage{0};
	std::atomic<unsigned> rx_portal{~0U};
	std::thread rx([&] {
		ASSERT_TRUE(zeda_test::pin_to_one_cpu());
		ASSERT_EQ(qman_thread_init(), 0);
		rx_portal = qman_get_portal_index();
		// A pool channel reaches a portal only after this subscription, so stage is raised after
		// it and the main thread waits for that before it enqueues.
		qman_static_dequeue_add(QM_SDQCR_CHANNELS_POOL(1), nullptr);
		stage = 1;
		// The callback runs inside this poll, on this same thread, so testing the vector's size
		// here needs no lock.
		while (got_addrs.size() < 3)
			qman_poll_dqrr(8);
		// A portal belongs to the thread that set it up, so this thread has to give it back before
		// it ends.
		qman_thread_finish();
	});
	while (stage.load() == 0)
		std::this_thread::yield();
	qman_fq fq{};
	fq.dqrr = take;
	ASSERT_EQ(qman_create_fq(0x300, 0, &fq), 0);
	qm_mcc_initfq o{};
	o.we_mask = QM_INITFQ_WE_DESTWQ;
	// The channel sits above a three-bit work queue number. With pool channel 0x401 and work queue
	// 3 this gives 0x2008 | 3 = 0x200B.
	o.fqd.dest_wq = static_cast<uint16_t>(qm_channel_pool1 << QM_FQD_CHAN_SHIFT | 3);
	// LOCAL is left out on purpose: it would point the queue at this thread's channel instead of
	// the pool.
	ASSERT_EQ(qman_init_fq(&fq, QMAN_INITFQ_FLAG_SCHED, &o), 0);
	// Gives 0x1000, 0x2000 and 0x3000: three frames, the number the receiving loop waits for. With
	// fewer, the join below would not return.
	for (uint64_t a = 0x1000; a < 0x4000; a += 0x1000) {
		const qm_fd fd = fd_of(a, 64);
		ASSERT_EQ(qman_enqueue(&fq, &fd, 0), 0);
	}
	rx.join();
	EXPECT_NE(rx_portal.load(), qp());
	EXPECT_EQ(got_addrs, (std::vector<uint64_t>{0x1000, 0x2000, 0x3000}));
	no_violations();
}

TEST_F(QmanTest, AFullRingRefusesSingleEnqueuesAndShortensMultiOnes)
{
	ASSERT_TRUE(up());
	qman_fq fq{};
	fq.dqrr = take;
	sched_fq(&fq, 0x310);
	std::vector<qm_fd> fds;
	for (unsigned i = 0; i < 10; i++)
		fds.push_back(fd_of(0x10000 + 0x100 * i, 60 + i));
	// With the consumer stopped its index stands still, so the count of free slots depends only on
	// what the driver writes.
	hw().stall_eqcr(qp(), true);
	// Seven fill the 8-entry ring, as one slot stays unused. From here a single enqueue reports
	// -EBUSY, while the multi form reports 0 frames taken and no error.
	EXPECT_EQ(qman_enqueue_multi(&fq, fds.data(), nullptr, 7), 7);
	EXPECT_EQ(qman_enqueue(&fq, &fds[0], 0), -EBUSY);
	EXPECT_EQ(qman_enqueue_multi(&fq, fds.data(), nullptr, 3), 0);
	EXPECT_EQ(qman_eqcr_is_empty(), 0);
	/* The consumer takes what was flushed: 7 free again; 3 more in
	 * flight leave 4. */
	hw().stall_eqcr(qp(), false);
	EXPECT_EQ(qman_eqcr_is_empty(), 1);
	hw().stall_eqcr(qp(), true);
	EXPECT_EQ(qman_enqueue_multi(&fq, fds.data(), nullptr, 3), 3);
	// Three of the seven usable slots are in flight, so a request for ten is cut to four. The
	// caller has to look at the count and keep the rest.
	EXPECT_EQ(qman_enqueue_multi(&fq, fds.data(), nullptr, 10), 4);
	hw().stall_eqcr(qp(), false);
	/* 14 frames went through the 8-entry ring twice: any phase fault would
	 * show as an entry out of phase or a frame lost. */
	got_addrs.clear();
	while (qman_poll_dqrr(16) != 0) {
	}
	// 7 + 3 + 4 accepted frames. The refused ones must not appear.
	EXPECT_EQ(got_addrs.size(), 14u);
	EXPECT_EQ(hw().fq(0x310).frames, 0u);
	no_violations();
}

// Each ring entry carries a phase bit that tells new from old. It has to change exactly when the
// producer passes the end of the ring, or the consumer would skip new entries or take old ones.
TEST_F(QmanTest, ThePhaseFlipsForTheEntriesAfterTheWrapOnly)
{
	ASSERT_TRUE(up());
	qman_fq fq{};
	fq.dqrr = take;
	sched_fq(&fq, 0x311);
	/* 5 entries, then 5 more across the end of the ring. */
	for (unsigned round = 0; round < 2; round++) {
		for (unsigned i = 0; i < 5; i++) {
			// The addresses run on over both rounds: the last one is round 1, i = 4, so 0x1000 *
			// (5 + 4 + 1) = 0xA000.
			const qm_fd fd = fd_of(0x1000 * (round * 5 + i + 1), 64);
			ASSERT_EQ(qman_enqueue(&fq, &fd, 0), 0);
		}
	}
	const uint32_t pi = hw().qman_reg(qp(), QM_REG_EQCR_PI_CINH);
	// Ten entries in a ring of eight leave the producer index at 10 - 8 = 2.
	EXPECT_EQ(pi & QM_EQCR_PI_MASK, 2u);
	// The phase starts at 1, so one wrap leaves it at 0. Slots 0 and 1 now hold the new phase and
	// slots 2 to 7 the old one.
	EXPECT_EQ(pi & QM_EQCR_PI_VB, 0u) << "the phase flipped once";
	got_addrs.clear();
	while (qman_poll_dqrr(16) != 0) {
	}
	ASSERT_EQ(got_addrs.size(), 10u);
	EXPECT_EQ(got_addrs[9], 0xA000u);
	no_violations();
}

// Defer makes the poll loop pass the entry without acknowledging it; it stays held until someone
// does so explicitly.
qman_cb_dqrr_result hold(qman_portal *, qman_fq *, const qm_dqrr_entry *dq)
{
	got_addrs.push_back(qm_fd_addr(&dq->fd));
	return qman_cb_dqrr_defer;
}

// An enqueue can carry the acknowledgement (DCA) of a held dequeue entry. The ring slot is used
// again later, so a DCA byte left in it would acknowledge an entry that nobody holds.
TEST_F(QmanTest, AnEnqueueConsumesAHeldEntryAndLeavesNoStaleDcaInItsSlot)
{
	ASSERT_TRUE(up());
	got_addrs.clear();
	qman_fq in{}, out{};
	in.dqrr = hold;
	sched_fq(&in, 0x315);
	ASSERT_EQ(qman_create_fq(0x316, 0, &out), 0);
	ASSERT_EQ(qman_init_fq(&out, QMAN_INITFQ_FLAG_LOCAL, nullptr), 0); /* parked: frames stay */
	const qm_fd fd = fd_of(0x8000, 64);
	ASSERT_EQ(qman_enqueue(&in, &fd, 0), 0);
	ASSERT_EQ(qman_poll_dqrr(1), 1);
	ASSERT_EQ(got_addrs.size(), 1u);
	// The consumer index already stands one past the held entry. The mask handles the wrap: with
	// ci = 0 the entry is 15.
	const unsigned idx = static_cast<unsigned>(qman_get_affine_portal()->dqrr.ci - 1) & 15;
	EXPECT_EQ(hw().dqrr_held(qp()), 1u);
	ASSERT_EQ(qman_enqueue(&out, &fd, QMAN_ENQUEUE_FLAG_DCA | idx << QMAN_ENQUEUE_FLAG_DCA_IDX_SHIFT), 0);
	EXPECT_EQ(hw().dqrr_held(qp()), 0u) << "the enqueue acknowledged it";
	/* The ring comes round to the same slot with enqueues asking nothing. */
	for (unsigned i = 0; i < 8; i++)
		ASSERT_EQ(qman_enqueue(&out, &fd, 0), 0) << i;
	// One frame from the enqueue with DCA and eight from the loop. Eight is a full turn of the
	// ring, so the last one lands in the slot that carried the DCA; a leftover byte would show up
	// as dca_unheld in no_violations().
	EXPECT_EQ(hw().fq(0x316).frames, 9u);
	no_violations();
}

TEST_F(QmanTest, DequeueLoopsConsumeWhatTheyShouldAndAcknowledgeOnce)
{
	ASSERT_TRUE(up());
	/* A volatile dequeue of a parked queue: two frames, then the frameless
	 * expiry entry, which qman_dequeue consumes itself. */
	qman_fq fq{};
	ASSERT_EQ(qman_create_fq(0x320, 0, &fq), 0);
	ASSERT_EQ(qman_init_fq(&fq, QMAN_INITFQ_FLAG_LOCAL, nullptr), 0);
	for (uint64_t a = 1; a <= 2; a++) {
		const qm_fd fd = fd_of(a << 12, 64);
		uint8_t raw[16];
		qm_fd_to_ring(raw, &fd);
		// The frame goes straight into the model, past the portal's enqueue ring, so only the
		// dequeue side is under test.
		ASSERT_EQ(hw().enqueue(0x320, raw), ovx::qm::RC_OK);
	}
	// The driver fills in the queue number itself, so a command word that already has bits there
	// is refused. The refusal starts nothing: the next command is accepted.
	EXPECT_EQ(qman_volatile_dequeue(&fq, 0, 0x320 | 3U << 24), -EINVAL) << "FQID bits in the command word";
	// Three frames are asked for and only two are there, so the command ends by running the queue
	// empty. Until then a second command gets -EBUSY.
	ASSERT_EQ(qman_set_vdq(&fq, 3, 0), 0);
	EXPECT_EQ(qman_set_vdq(&fq, 3, 0), -EBUSY);
	std::vector<uint64_t> seen;
	// A null result may mean that nothing has arrived yet or that the expiry entry was just
	// consumed, so the flag ends the loop and not the null. The spin limit keeps a lost expiry
	// from hanging the test.
	for (int spins = 0; spins < 100 && (fq.flags & QMAN_FQ_VDQCR_ACTIVE); spins++) {
		qm_dqrr_entry *dq = qman_dequeue(&fq);
		if (dq == nullptr)
			continue;
		seen.push_back(qm_fd_addr(&dq->fd));
		// An entry that qman_dequeue returns belongs to the caller and stays held until it is
		// consumed here.
		qman_dqrr_consume(&fq, dq);
	}
	EXPECT_EQ(seen, (std::vector<uint64_t>{0x1000, 0x2000}));
	EXPECT_FALSE(fq.flags & QMAN_FQ_VDQCR_ACTIVE) << "the expiry entry ended the command";
	EXPECT_EQ(hw().dqrr_held(qp()), 0u);

	/* Pool channels in the static dequeue command, limited to the portal's. */
	EXPECT_EQ(QM_SDQCR_CHANNELS_POOL(qm_channel_pool1 + 2 - qm_channel_pool1 + 1), 0x1000u);
	// Pool n is the bit 0x8000 >> n: pool 1 gives 0x4000, pool 2 gives 0x2000 and pool 3, in the
	// line above, gives 0x1000.
	EXPECT_EQ(QM_SDQCR_CHANNELS_POOL(1), 0x4000u);
	qman_static_dequeue_add(0x2000, nullptr);
	// Checks the driver's own copy of the command; the next line checks that the register was
	// written as well.
	EXPECT_EQ(qman_static_dequeue_get(nullptr), QM_SDQCR_DEFAULT | 0x2000);
	EXPECT_EQ(hw().qman_reg(qp(), QM_REG_DQRR_SDQCR), QM_SDQCR_DEFAULT | 0x2000);
	qman_static_dequeue_del(0x2000, nullptr);
	EXPECT_EQ(qman_static_dequeue_get(nullptr), QM_SDQCR_DEFAULT);
	qman_destroy_fq(&fq);
	no_violations();
}

/* The batch receive: one callback for the batch, one DCAP for all. */
int batch_calls, batch_n;
// Stores each frame's address as the buffer pointer, so the caller can tell from bufs which frames
// came and in what order.
void batch(qman_fq **, qm_dqrr_entry **dq, void **bufs, int n)
{
	batch_calls++;
	batch_n = n;
	for (int i = 0; i < n; i++)
		bufs[i] = reinterpret_cast<void *>(static_cast<uintptr_t>(qm_fd_addr(&dq[i]->fd)));
}

TEST_F(QmanTest, BatchReceiveTakesEveryEntryAndDropsUnknownTags)
{
	ASSERT_TRUE(up());
	qman_fq fq{};
	fq.dqrr_batch = batch;
	sched_fq(&fq, 0x330);
	/* A queue whose context B the caller sets to a tag no queue has. */
	qman_fq stray{};
	ASSERT_EQ(qman_create_fq(0x331, QMAN_FQ_DC_PORTAL, &stray), 0);
	qm_mcc_initfq o{};
	o.we_mask = QM_INITFQ_WE_CONTEXTB;
	o.fqd.context_b = 40000;
	ASSERT_EQ(qman_init_fq(&stray, QMAN_INITFQ_FLAG_SCHED | QMAN_INITFQ_FLAG_LOCAL, &o), 0);
	const qm_fd a = fd_of(0x5000, 64), b = fd_of(0x6000, 64);
	// The stray frame is enqueued between two good ones, so the receive loop has to carry on after
	// dropping it.
	ASSERT_EQ(qman_enqueue(&fq, &a, 0), 0);
	ASSERT_EQ(qman_enqueue(&stray, &b, 0), 0);
	ASSERT_EQ(qman_enqueue(&fq, &b, 0), 0);
	// The counter runs for the whole process, so tests compare it with a value taken beforehand.
	const uint64_t dropped = qman_dropped_entries();
	void *bufs[16] = {};
	testing::internal::CaptureStdout();
	int n = 0;
	// A poll may bring only part of the frames. Each call therefore appends at bufs + n, and the
	// loop gives up after ten tries.
	for (int spins = 0; spins < 10 && n < 2; spins++)
		n += qman_portal_poll_rx(16, bufs + n, qman_get_affine_portal());
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_EQ(n, 2);
	EXPECT_EQ(bufs[0], reinterpret_cast<void *>(0x5000));
	EXPECT_EQ(bufs[1], reinterpret_cast<void *>(0x6000));
	EXPECT_EQ(qman_dropped_entries(), dropped + 1);
	EXPECT_NE(out.find("CRIT:"), std::string::npos) << out;
	// The dropped entry must be acknowledged too, or it would take up a place in the ring for
	// good.
	EXPECT_EQ(hw().dqrr_held(qp()), 0u);
	no_violations();
}

TEST_F(QmanTest, QueueTagsInitAndItsRefusals)
{
	ASSERT_TRUE(up());
	qman_fq a{}, b{};
	ASSERT_EQ(qman_create_fq(0, QMAN_FQ_DYNAMIC_FQID, &a), 0);
	EXPECT_EQ(a.tag, 1u);
	const uint32_t fqid = a.fqid;
	qman_destroy_fq(&a);
	ASSERT_EQ(qman_create_fq(0, QMAN_FQ_DYNAMIC_FQID, &b), 0);
	// The lowest free slot is handed out again, so a tag names a queue only until that queue is
	// destroyed.
	EXPECT_EQ(b.tag, 1u) << "the slot is reused";
	EXPECT_EQ(qman_fq_lookup_table_get(1), &b);
	// Valid tags run from 1 to QMAN_FQ_TABLE_SIZE. 0 means no queue, and the first value past the
	// end gives null as well.
	EXPECT_EQ(qman_fq_lookup_table_get(0), nullptr);
	EXPECT_EQ(qman_fq_lookup_table_get(QMAN_FQ_TABLE_SIZE + 1), nullptr);
	(void)fqid;

	qm_mcc_initfq o{};
	o.we_mask = QM_INITFQ_WE_OAC | QM_INITFQ_WE_TDTHRESH;
	// The phase bit of the management command changes with each command sent, so an equal value
	// afterwards proves that the refusal came before the hardware was involved.
	const uint8_t vbit = qman_get_affine_portal()->mc.vbit;
	EXPECT_EQ(qman_init_fq(&b, 0, &o), -EINVAL);
	EXPECT_EQ(qman_get_affine_portal()->mc.vbit, vbit) << "no command was sent";
	// Set by hand to stand for a state change still under way, during which a queue must not be
	// initialised again.
	b.flags |= QMAN_FQ_CHANGING;
	EXPECT_EQ(qman_init_fq(&b, 0, nullptr), -EBUSY);
	b.flags &= ~QMAN_FQ_CHANGING;
	ASSERT_EQ(qman_init_fq(&b, QMAN_INITFQ_FLAG_SCHED | QMAN_INITFQ_FLAG_LOCAL, nullptr), 0);
	EXPECT_EQ(b.state, static_cast<uint32_t>(qman_fq_state_sched));
	// A scheduled queue cannot be initialised again, even with valid options.
	EXPECT_EQ(qman_init_fq(&b, 0, nullptr), -EINVAL);
	/* Context B holds the tag, the channel is this portal's, work queue 4. */
	qm_fqd fqd{};
	ASSERT_EQ(qman_query_fq(&b, &fqd), 0);
	EXPECT_EQ(fqd.context_b, b.tag);
	EXPECT_EQ(fqd.dest_wq, static_cast<uint16_t>(qman_get_affine_portal()->config.channel << 3 | 4));
	no_violations();
}

TEST_F(QmanTest, RetirementPendingDoubleAndOutOfService)
{
	ASSERT_TRUE(up());
	qman_fq fq{}, twin{};
	sched_fq(&fq, 0x340);
	// Keeps the engine from completing, so the retire call returns 1 for pending instead of 0 for
	// done.
	hw().hold_retirement(0x340, true);
	uint32_t flags = 0;
	EXPECT_EQ(qman_retire_fq(&fq, &flags), 1);
	EXPECT_TRUE(fq.flags & QMAN_FQ_CHANGING);
	// The same object is stopped by its own CHANGING flag.
	EXPECT_EQ(qman_retire_fq(&fq, &flags), -EBUSY);
	ASSERT_EQ(qman_create_fq(0x340, QMAN_FQ_NO_MODIFY, &twin), 0);
	// The second object for the same queue has no CHANGING flag, and its state is set by hand to
	// pass as scheduled. The double retirement is then found only when the command is tried. 0x340
	// is the 832 in the message.
	twin.state = qman_fq_state_sched;
	testing::internal::CaptureStdout();
	EXPECT_EQ(qman_retire_fq(&twin, &flags), -EBUSY);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR:ERROR: double FQ-retirement 832\n");
	/* The notification completes the retirement through the message ring. */
	hw().hold_retirement(0x340, false);
	// The final state arrives as a message that qman_poll handles, so the object changes only
	// while someone polls. The bound ends the test if the message never comes.
	for (int i = 0; i < 1000 && fq.state != qman_fq_state_retired; i++)
		qman_poll();
	EXPECT_EQ(fq.state, static_cast<uint32_t>(qman_fq_state_retired));
	EXPECT_FALSE(fq.flags & QMAN_FQ_CHANGING);
	EXPECT_EQ(qman_oos_fq(&fq), 0);

	/* A queue retired with frames cannot go out of service. */
	qman_fq full{};
	sched_fq(&full, 0x341);
	// With delivery stopped the frame stays in the queue, which is what makes the retirement
	// report NOT_EMPTY.
	hw().stall_dqrr(qp(), true);
	const qm_fd fd = fd_of(0x7000, 64);
	ASSERT_EQ(qman_enqueue(&full, &fd, 0), 0);
	ASSERT_EQ(qman_retire_fq(&full, &flags), 0);
	EXPECT_TRUE(flags & QMAN_FQ_NOT_EMPTY);
	EXPECT_EQ(qman_oos_fq(&full), -EBUSY);

	qman_cgr cgr{};
	// Group ids fit in eight bits, so 256 is the first value out of range.
	cgr.cgrid = 256;
	EXPECT_EQ(qman_create_cgr(&cgr, 0, nullptr), -EINVAL);
	no_violations();
}

TEST_F(QmanTest, AsIsTakesTheHardwareStateAndShutdownTakesAnyQueueOut)
{
	ASSERT_TRUE(up());
	// Puts the hardware in a state the driver did not bring about. AS_IS has to read it back,
	// including the pending change, instead of assuming a fresh queue.
	hw().set_fq(0x350, 5, true);
	qman_fq fq{};
	ASSERT_EQ(qman_create_fq(0x350, QMAN_FQ_AS_IS, &fq), 0);
	EXPECT_EQ(fq.state, static_cast<uint32_t>(qman_fq_state_sched));
	EXPECT_TRUE(fq.flags & QMAN_FQ_CHANGING);

	/* A scheduled queue holding frames, retired, drained, out of service. */
	qman_fq full{};
	sched_fq(&full, 0x351);
	// Delivery is stopped while the frames are enqueued, so all five are still in the queue, and
	// is let go again so that the shutdown can drain them.
	hw().stall_dqrr(qp(), true);
	for (uint64_t a = 1; a <= 5; a++) {
		const qm_fd fd = fd_of(a << 12, 64);
		ASSERT_EQ(qman_enqueue(&full, &fd, 0), 0);
	}
	hw().stall_dqrr(qp(), false);
	// Takes only the queue number: the shutdown works on the hardware state and needs no queue
	// object.
	EXPECT_EQ(qman_shutdown_fq(0x351), 0);
	EXPECT_EQ(hw().fq(0x351).state, 0u);
	EXPECT_EQ(hw().fq(0x351).frames, 0u);
	EXPECT_EQ(qman_shutdown_fq(0x351), 0) << "out of service already";
	no_violations();
}

TEST_F(QmanTest, ShutdownOfAQueueOnADirectConnectChannelWaitsForItsRetirement)
{
	ASSERT_TRUE(up());
	qman_fq fq{};
	ASSERT_EQ(qman_create_fq(0x352, 0, &fq), 0);
	qm_mcc_initfq o{};
	o.we_mask = QM_INITFQ_WE_DESTWQ;
	o.fqd.dest_wq = static_cast<uint16_t>(qm_channel_caam << QM_FQD_CHAN_SHIFT);
	ASSERT_EQ(qman_init_fq(&fq, QMAN_INITFQ_FLAG_SCHED, &o), 0);
	// The retirement stays pending until the timer set below lets it go. Waiting moves the virtual
	// clock on, so the timer fires inside the shutdown call, on this one thread.
	hw().hold_retirement(0x352, true);
	/* The engine finishes the retirement while the shutdown waits. */
	clock.after(5000, [&] { hw().hold_retirement(0x352, false); });
	EXPECT_EQ(qman_shutdown_fq(0x352), 0);
	EXPECT_EQ(hw().fq(0x352).state, 0u);
	// The portal is left with no static dequeue command after the shutdown.
	EXPECT_EQ(hw().qman_reg(qp(), QM_REG_DQRR_SDQCR), 0u);
	no_violations();
}

int congested_calls, congested_last;
void on_congestion(qman_portal *, qman_cgr *, int congested)
{
	congested_calls++;
	congested_last = congested;
}

int rejections;
uint64_t rejected_addr;
// Called for a frame the hardware refused after the enqueue call had already returned 0.
void on_ern(qman_portal *, qman_fq *, const qm_mr_entry *msg)
{
	rejections++;
	rejected_addr = qm_fd_addr(&msg->fd);
}

TEST_F(QmanTest, CongestionTailDropRejectsAndTheStateChangeReachesTheCallback)
{
	ASSERT_TRUE(up());
	namespace g1 = ovx::qm::gen1;
	uint32_t cgrid;
	ASSERT_EQ(qman_alloc_cgrid_range(&cgrid, 1, 0, 0), 1);
	qman_cgr cgr{};
	cgr.cgrid = cgrid;
	cgr.cb = on_congestion;
	qm_mcc_initcgr o{};
	o.we_mask = g1::CGR_WE_CSCN_EN | g1::CGR_WE_CSTD_EN | g1::CGR_WE_CS_THRES;
	o.cscn_en = 1;
	o.cstd_en = 1;
	// The threshold is a mantissa above a five-bit exponent: 128 * 2^0 = 128.
	o.cs_thres = 128 << 5; /* 128 bytes */
	congested_calls = 0;
	ASSERT_EQ(qman_create_cgr(&cgr, QMAN_CGR_FLAG_USE_INIT, &o), 0);
	// One bit for each portal channel, counted from the top: channel 1 would be 0x40000000. It
	// tells the hardware whom to notify.
	EXPECT_EQ(hw().cgr(static_cast<uint8_t>(cgrid)).cscn_targ, 0x80000000U >> qman_get_affine_portal()->config.channel);

	qman_fq fq{};
	fq.ern = on_ern;
	ASSERT_EQ(qman_create_fq(0x380, 0, &fq), 0);
	qm_mcc_initfq fo{};
	fo.we_mask = QM_INITFQ_WE_FQCTRL | QM_INITFQ_WE_CGID;
	fo.fqd.fq_ctrl = QM_FQCTRL_CGE;
	fo.fqd.cgid = static_cast<uint8_t>(cgrid);
	ASSERT_EQ(qman_init_fq(&fq, QMAN_INITFQ_FLAG_LOCAL, &fo), 0); /* parked: frames stay */
	EXPECT_TRUE(fq.flags & QMAN_FQ_CGR_ENABLED);
	EXPECT_EQ(fq.cgr_groupid, cgrid);
	rejections = 0;
	for (uint64_t a = 1; a <= 3; a++) {
		// Each frame has 100 bytes. The second is taken because the group holds 100, below 128;
		// that brings it to 200, so the third is rejected.
		const qm_fd fd = fd_of(a << 12, 100);
		// Returns 0 for the rejected frame too: the call reports only that the ring took it.
		ASSERT_EQ(qman_enqueue(&fq, &fd, 0), 0);
	}
	EXPECT_EQ(hw().fq(0x380).frames, 2u) << "the third frame met tail drop";
	// The rejection and the state change reach the driver separately, so the loop waits until both
	// callbacks have run.
	for (int i = 0; i < 2000 && (rejections == 0 || congested_calls == 0); i++)
		qman_poll();
	EXPECT_EQ(rejections, 1);
	EXPECT_EQ(rejected_addr, 0x3000u);
	EXPECT_EQ(congested_calls, 1);
	EXPECT_EQ(congested_last, 1);

	// The group is deleted before its id is released; otherwise the id could be handed out again
	// while the group still notifies this portal.
	EXPECT_EQ(qman_delete_cgr(&cgr), 0);
	EXPECT_EQ(hw().cgr(static_cast<uint8_t>(cgrid)).cscn_targ, 0u);
	qman_release_cgrid_range(cgrid, 1);
	no_violations();
}

/* ---- Entries from the ring as they come, on plain memory ---- */

uint8_t *dq_entry(uint8_t *e, uint8_t stat, uint32_t tag, uint32_t fqid, uint64_t addr)
{
	memset(e, 0, 64);
	e[QM_DQRR_STAT] = stat;
	zeda_test::plain_put_be32(e + QM_DQRR_FQID, fqid);
	// The tag is copied in the CPU's byte order, unlike the queue number above, which is
	// big-endian in the ring.
	memcpy(e + QM_DQRR_CONTEXTB, &tag, 4);
	qm_fd fd{};
	qm_fd_addr_set64(&fd, addr);
	qm_fd_to_ring(e + QM_DQRR_FD, &fd);
	return e;
}

TEST(QmanPlain, FrameDescriptorBytesBothWays)
{
	qm_fd fd{};
	// Setting the address afterwards must leave these three low bytes alone, as they share a word
	// with the top address byte.
	fd.opaque_addr = 0xA1 | 0x07 << 8 | 0xC3 << 16; /* bytes 0-2 as they are, bpid 7 */
	qm_fd_addr_set64(&fd, 0x12345678ABULL);
	// The three fields are packed into one word: 4 << 29 for the format, 0x140 << 20 for the
	// offset and 0x5DC for the length, together 0x940005DC.
	qm_fd_format_set(&fd, QM_FD_SG, 0x140, 0x5DC);
	fd.cmd = 0xDEADBEEF;
	uint8_t ring[16];
	qm_fd_to_ring(ring, &fd);
	const uint8_t want[16] = {0xA1, 0x07, 0xC3, 0x12, 0x34, 0x56, 0x78, 0xAB,
				  0x94, 0x00, 0x05, 0xDC, 0xDE, 0xAD, 0xBE, 0xEF};
	EXPECT_EQ(memcmp(ring, want, 16), 0);
	qm_fd back{};
	// Decodes the expected bytes and not the encoder's output, so a mistake made the same way in
	// both directions cannot cancel out.
	qm_fd_from_ring(&back, want);
	EXPECT_EQ(back.opaque_addr, fd.opaque_addr);
	EXPECT_EQ(qm_fd_bpid(&back), 7);
	EXPECT_EQ(qm_fd_addr(&back), 0x12345678ABULL);
	EXPECT_EQ(qm_fd_format(&back), static_cast<uint32_t>(QM_FD_SG));
	EXPECT_EQ(qm_fd_offset(&back), 0x140u);
	EXPECT_EQ(qm_fd_length20(&back), 0x5DCu);
	// cmd and status are two names for the same last word.
	EXPECT_EQ(back.status, 0xDEADBEEFu);
}

TEST(QmanPlain, OrderRestorationEntriesCarryTheirVerbAndSequenceBits)
{
	zeda_test::PlainQman q;
	ASSERT_NE(q.p, nullptr);
	qman_fq fq{}, orp{};
	ASSERT_EQ(qman_create_fq(0x410, QMAN_FQ_NO_MODIFY, &fq), 0);
	ASSERT_EQ(qman_create_fq(0x411, QMAN_FQ_NO_MODIFY, &orp), 0);
	struct Case {
		uint32_t flags;
		uint8_t verb;
		uint16_t seq;
	};
	// The sequence number has 14 bits and the two above it are flags: NLIS adds 0x4000 and NESN
	// 0x8000. HOLE and NESN carry no frame, hence ORP_ONLY. In the last case 5 << 8 is the entry
	// to acknowledge and 0x04 goes into the verb.
	const Case cases[] = {
		{0, QM_EQCR_VERB_ORP_ENQUEUE, 0x0123},
		{QMAN_ENQUEUE_FLAG_NLIS, QM_EQCR_VERB_ORP_ENQUEUE, 0x4123},
		{QMAN_ENQUEUE_FLAG_HOLE, QM_EQCR_VERB_ORP_ONLY, 0x0123},
		{QMAN_ENQUEUE_FLAG_NESN, QM_EQCR_VERB_ORP_ONLY, 0x8123},
		{QMAN_ENQUEUE_FLAG_DCA | QMAN_ENQUEUE_FLAG_DCA_PARK | 5 << 8 | 0x04, QM_EQCR_VERB_ORP_ENQUEUE | 0x04, 0x0123},
	};
	const qm_fd fd{};
	for (const Case &c : cases) {
		// Cursor and phase are read before the call, because the enqueue moves on to the next
		// slot.
		const uint8_t *e = q.p->eqcr.cursor;
		const uint8_t vbit = q.p->eqcr.vbit;
		ASSERT_EQ(qman_enqueue_orp(&fq, &fd, c.flags, &orp, 0x4123 & 0x3FFF), 0);
		EXPECT_EQ(e[0], c.verb | vbit) << c.flags;
		EXPECT_EQ(zeda_test::plain_be32(e + QM_EQCR_SEQNUM) >> 16, c.seq) << c.flags;
		EXPECT_EQ(zeda_test::plain_be32(e + QM_EQCR_ORP), 0x411u);
		EXPECT_EQ(zeda_test::plain_be32(e + QM_EQCR_FQID), 0x410u);
		EXPECT_EQ(zeda_test::plain_be32(e + QM_EQCR_TAG), fq.tag);
		// 0x80 asks for the acknowledgement, 0x40 for parking, and 5 is the entry's index: 0xC5.
		// Without the flag the byte has to be zero.
		EXPECT_EQ(e[QM_EQCR_DCA], (c.flags & QMAN_ENQUEUE_FLAG_DCA) ? 0xC5 : 0) << c.flags;
		q.eqcr_catch_up();
	}
	qman_destroy_fq(&fq);
	qman_destroy_fq(&orp);
}

TEST(QmanPlain, BatchReceiveAcknowledgesEveryEntryWithOneMask)
{
	zeda_test::PlainQman q;
	ASSERT_NE(q.p, nullptr);
	// Null is enough for the buffers here, as an empty ring stores nothing in them.
	EXPECT_EQ(qman_portal_poll_rx(8, nullptr, q.p), 0);
	EXPECT_EQ(q.reg(QM_REG_DQRR_DCAP), QM_DCAP_MASK_MODE) << "nothing taken, one write";
	batch_calls = 0;
	qman_fq fq{};
	fq.dqrr_batch = batch;
	ASSERT_EQ(qman_create_fq(0x400, QMAN_FQ_NO_MODIFY, &fq), 0);
	uint8_t e[64];
	// One scratch buffer serves for all entries, since dqrr_put copies it into the ring.
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, fq.tag, 0x400, 0x1000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, fq.tag, 0x400, 0x2000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, fq.tag, 0x400, 0x3000));
	void *bufs[16];
	EXPECT_EQ(qman_portal_poll_rx(2, bufs, q.p), 2);
	// Entry i is bit 31 - i, and 0x100 selects mask mode: entries 0 and 1 give 0xC0000000.
	EXPECT_EQ(q.reg(QM_REG_DQRR_DCAP), 0xC0000100u);
	EXPECT_EQ(qman_portal_poll_rx(8, bufs, q.p), 1);
	// Only entry 2 was left, so the mask is bit 29 alone; entries acknowledged before must not be
	// named again.
	EXPECT_EQ(q.reg(QM_REG_DQRR_DCAP), 0x20000100u);
	EXPECT_EQ(bufs[0], reinterpret_cast<void *>(0x3000));
	EXPECT_EQ(batch_calls, 2);
	qman_destroy_fq(&fq);
}

/* A burst from two queues with an unknown tag between them: each entry is
 * prepared by its own queue (the receive loop reads a queue's slot again
 * whenever the tag changes), the unknown one is dropped, and one mask
 * acknowledges all five. */
namespace {

// Gets one letter for each prepared entry, which records both the order and the queue chosen.
std::string prepared;
void prep_a(qm_dqrr_entry *dq, void **buf)
{
	prepared += 'a';
	*buf = reinterpret_cast<void *>(static_cast<uintptr_t>(qm_fd_addr(&dq->fd)));
}
void prep_b(qm_dqrr_entry *dq, void **buf)
{
	prepared += 'b';
	*buf = reinterpret_cast<void *>(static_cast<uintptr_t>(qm_fd_addr(&dq->fd)));
}

} // namespace

TEST(QmanPlain, BatchReceivePreparesEachEntryWithItsOwnQueue)
{
	zeda_test::PlainQman q;
	ASSERT_NE(q.p, nullptr);
	qman_fq a{}, b{};
	a.dqrr_prepare = prep_a;
	b.dqrr_prepare = prep_b;
	b.dqrr_batch = batch;
	ASSERT_EQ(qman_create_fq(0x402, QMAN_FQ_NO_MODIFY, &a), 0);
	ASSERT_EQ(qman_create_fq(0x403, QMAN_FQ_NO_MODIFY, &b), 0);
	const uint64_t dropped = qman_dropped_entries();
	prepared.clear();
	batch_calls = 0;
	uint8_t e[64];
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, a.tag, 0x402, 0x1000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, a.tag, 0x402, 0x2000));
	// The tag after b's belongs to a slot not in use, so this entry has no queue.
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, b.tag + 1, 0x404, 0x3000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, b.tag, 0x403, 0x4000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, a.tag, 0x402, 0x5000));
	void *bufs[16];
	const unsigned first = unsigned(q.p->dqrr.ci);
	EXPECT_EQ(qman_portal_poll_rx(16, bufs, q.p), 4);
	EXPECT_EQ(prepared, "aaba");
	// The dropped third entry leaves no gap: the frame behind it takes the next place in bufs.
	EXPECT_EQ(bufs[2], reinterpret_cast<void *>(0x4000));
	EXPECT_EQ(bufs[3], reinterpret_cast<void *>(0x5000));
	EXPECT_EQ(qman_dropped_entries(), dropped + 1);
	EXPECT_EQ(batch_calls, 0) << "the batch callback is the last entry's queue's, which has none";
	uint32_t mask = 0;
	// Rebuilds the expected mask from the index read before the poll. From 0 the five bits are
	// 0xF8000000; from 14 the entries would be 14, 15, 0, 1 and 2. The dropped entry is included.
	for (unsigned i = 0; i < 5; i++)
		mask |= 1U << (31 - ((first + i) & 15));
	EXPECT_EQ(q.reg(QM_REG_DQRR_DCAP), QM_DCAP_MASK_MODE | mask);
	EXPECT_EQ(qman_portal_poll_rx(16, bufs, q.p), 0) << "all taken";
	qman_destroy_fq(&a);
	qman_destroy_fq(&b);
}

TEST(QmanPlain, EntriesWithoutAQueueAreConsumedAndCounted)
{
	zeda_test::PlainQman q;
	ASSERT_NE(q.p, nullptr);
	got_addrs.clear();
	qman_fq fq{};
	fq.dqrr = take;
	ASSERT_EQ(qman_create_fq(0x401, QMAN_FQ_NO_MODIFY, &fq), 0);
	const uint64_t before = qman_dropped_entries();
	uint8_t e[64];
	/* Tag 0, one past the table, a free slot, and an unscheduled entry
	 * with no volatile dequeue outstanding. */
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, 0, 1, 0x1000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, QMAN_FQ_TABLE_SIZE + 1, 1, 0x2000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, fq.tag + 1, 1, 0x3000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID | QM_DQRR_STAT_UNSCHEDULED, fq.tag, 0x401, 0x4000));
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_FD_VALID, fq.tag, 0x401, 0x5000));
	// Dropped entries count towards the result as well: four dropped and one delivered.
	EXPECT_EQ(qman_poll_dqrr(16), 5);
	EXPECT_EQ(qman_dropped_entries(), before + 4);
	EXPECT_EQ(got_addrs, std::vector<uint64_t>{0x5000});
	// Here each entry is acknowledged by its own index, so the register keeps the last one
	// written: 4 for the fifth entry.
	EXPECT_EQ(q.reg(QM_REG_DQRR_DCAP), 4u) << "each entry acknowledged";
	/* A frameless entry inside qman_dequeue: consumed there, null. */
	q.dqrr_put(dq_entry(e, QM_DQRR_STAT_DQCR_EXPIRED, fq.tag, 0x401, 0));
	EXPECT_EQ(qman_dequeue(&fq), nullptr);
	EXPECT_EQ(q.reg(QM_REG_DQRR_DCAP), 5u);
	/* A park notification for a freed queue is dropped too. */
	uint8_t m[64] = {};
	m[0] = QM_MR_VERB_FQPN;
	const uint32_t gone = fq.tag + 7;
	memcpy(m + QM_MR_TAG, &gone, 4);
	q.mr_put(m);
	// mr_put has raised the message ring's interrupt bit, which sends this poll to the ring. The
	// message is consumed although its queue is unknown, so the index moves to 1.
	qman_poll();
	EXPECT_EQ(qman_dropped_entries(), before + 5);
	EXPECT_EQ(q.reg(QM_REG_MR_CI_CINH), 1u);
	qman_destroy_fq(&fq);
}

/* ---- Set-up ---- */

TEST_F(QmanTest, RevisionsGiveTheirChannels)
{
	ASSERT_TRUE(up(false));
	EXPECT_EQ(qman_ip_rev, 0x0301);
	EXPECT_EQ(qm_channel_pool1, 0x401);
	EXPECT_EQ(qm_channel_caam, 0x840);
	EXPECT_EQ(qm_channel_pme, 0x860);
}

TEST_F(QmanTest, AnUnknownRevisionIsTheFirstSupportedOne)
{
	// Has to be set before up(), which builds the board and reads the revision from it.
	topo.qman_portal_rev = "9.9.9";
	ASSERT_TRUE(up(false));
	EXPECT_EQ(qman_ip_rev, 0x0101);
	EXPECT_EQ(qm_channel_pool1, 0x21);
	EXPECT_EQ(qm_channel_caam, 0x80);
}

TEST_F(QmanTest, AThreadOnTwoCpusHasNoPortal)
{
	ASSERT_TRUE(up(false));
	cpu_set_t two;
	CPU_ZERO(&two);
	CPU_SET(0, &two);
	CPU_SET(1, &two);
	// Replaces the single CPU that up() chose. up() has already saved the former set, and TearDown
	// restores it.
	ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(two), &two), 0);
	testing::internal::CaptureStdout();
	EXPECT_EQ(qman_thread_init(), -EINVAL);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERR:Thread is not affine to 1 cpu\n");
}

TEST_F(QmanTest, TheNinthSharedPortalFails)
{
	ASSERT_TRUE(up());
	std::vector<qman_portal *> shared;
	for (int i = 0; i < QMAN_SHARED_PORTALS; i++) {
		qman_portal *p = kyr_qman_portal_create();
		ASSERT_NE(p, nullptr) << i;
		shared.push_back(p);
	}
	testing::internal::CaptureStdout();
	EXPECT_EQ(kyr_qman_portal_create(), nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("ERR:No portal available (8)\n"), std::string::npos) << out;
	for (qman_portal *p : shared)
		EXPECT_EQ(kyr_qman_portal_destroy(p), 0);
	// Works only if the destroy calls returned their records, since all eight were in use a moment
	// ago.
	qman_portal *again = kyr_qman_portal_create();
	ASSERT_NE(again, nullptr) << "records come back";
	EXPECT_EQ(kyr_qman_portal_destroy(again), 0);
	no_violations();
}

/* A mapped portal as qman_thread_init() has it before creation. */
struct MappedPortal {
	// Zeroed, so the destructor can tell from the null address that nothing was mapped.
	zeda_ioctl_portal_map map{};
	qm_portal_config cfg{};
	bool map_it()
	{
		map.type = zeda_portal_qman;
		// Any free portal will do; the index actually given comes back in map.index, which the
		// tests pass to the model.
		map.index = ZEDA_PORTAL_ANY;
		if (process_portal_map(&map) != 0)
			return false;
		cfg.addr_cena = map.addr.cena;
		cfg.addr_cinh = map.addr.cinh;
		cfg.index = map.index;
		cfg.channel = map.channel;
		cfg.pools = map.pools;
		cfg.irq = -1;
		return true;
	}
	~MappedPortal()
	{
		if (map.addr.cinh != nullptr)
			process_portal_unmap(&map.addr);
	}
};

TEST_F(QmanTest, StaleDqrrIsAcknowledgedAndAForeignMrFailsCreation)
{
	ASSERT_TRUE(up(false));
	{
		MappedPortal m;
		ASSERT_TRUE(m.map_it());
		// These entries are in the ring before the driver knows the portal. Creation has to
		// acknowledge them, or they would stay held.
		hw().stale_dqrr(m.map.index, 3);
		EXPECT_EQ(hw().dqrr_held(m.map.index), 3u);
		testing::internal::CaptureStdout();
		ASSERT_NE(qman_create_affine_portal(&m.cfg, nullptr, 0), nullptr);
		EXPECT_NE(testing::internal::GetCapturedStdout().find("ERR:Qman DQRR unclean\n"), std::string::npos);
		EXPECT_EQ(hw().dqrr_held(m.map.index), 0u);
		// The portal goes before m does, because m's destructor unmaps the memory the portal works
		// on.
		qman_destroy_affine_portal(nullptr);
	}
	MappedPortal m;
	ASSERT_TRUE(m.map_it());
	uint8_t msg[64] = {};
	msg[0] = QM_MR_VERB_FQRNI;
	hw().put_mr(m.map.index, msg);
	msg[0] = QM_MR_VERB_FQRN;
	hw().put_mr(m.map.index, msg);
	testing::internal::CaptureStdout();
	EXPECT_EQ(qman_create_affine_portal(&m.cfg, nullptr, 1), nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("ERR:Found verb 0x"), std::string::npos) << out;
	/* The failed record went back: all eight shared ones are still there. */
	std::vector<qman_portal *> shared;
	for (int i = 0; i < QMAN_SHARED_PORTALS; i++) {
		// Checked without stopping, so the loop below can still give back the portals that were
		// created.
		shared.push_back(kyr_qman_portal_create());
		EXPECT_NE(shared.back(), nullptr) << i;
	}
	for (qman_portal *p : shared)
		if (p != nullptr)
			kyr_qman_portal_destroy(p);
}

TEST_F(QmanTest, StopsNestAndOnlyTheLastStartResumes)
{
	ASSERT_TRUE(up());
	auto maxfill = [&] { return (hw().qman_reg(qp(), QM_REG_CFG) >> QM_CFG_DQRR_MF_SHIFT) & 0xF; };
	EXPECT_EQ(maxfill(), 15u);
	// Stops are counted: after two of them the first start leaves the fill limit at 0, and only
	// the second brings back 15.
	qman_stop_dequeues();
	qman_stop_dequeues();
	qman_start_dequeues();
	EXPECT_EQ(maxfill(), 0u);
	qman_start_dequeues();
	EXPECT_EQ(maxfill(), 15u);
}

/* ---- Bounded waits ---- */

TEST_F(QmanTest, AManagementCommandNeverAnsweredEndsInATimeOut)
{
	ASSERT_TRUE(up());
	qman_fq fq{};
	ASSERT_EQ(qman_create_fq(0x360, 0, &fq), 0);
	hw().never_answer(qp(), true);
	const uint64_t t0 = clock.now_us();
	testing::internal::CaptureStdout();
	EXPECT_EQ(qman_init_fq(&fq, QMAN_INITFQ_FLAG_SCHED, nullptr), -ETIMEDOUT);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("ERR:QMan management command 0x41"), std::string::npos);
	// Measured on the virtual clock: the call must wait the whole limit before giving up, yet
	// costs almost no real time.
	EXPECT_GE(clock.now_us() - t0, static_cast<uint64_t>(QMAN_WAIT_TIMEOUT_US));
	// The state moves only after an answer, so the queue still counts as out of service.
	EXPECT_EQ(fq.state, static_cast<uint32_t>(qman_fq_state_oos));
}

TEST_F(QmanTest, AShutdownDrainThatNeverEndsTimesOut)
{
	ASSERT_TRUE(up());
	qman_fq full{};
	sched_fq(&full, 0x370);
	// The queue can be retired, but its one frame is never delivered, so the drain has nothing to
	// end it except the time limit.
	hw().stall_dqrr(qp(), true);
	const qm_fd fd = fd_of(0x9000, 64);
	ASSERT_EQ(qman_enqueue(&full, &fd, 0), 0);
	testing::internal::CaptureStdout();
	EXPECT_EQ(qman_shutdown_fq(0x370), -ETIMEDOUT);
	EXPECT_NE(testing::internal::GetCapturedStdout().find("did not end within"), std::string::npos);
	// Delivery is let go again before TearDown finishes the portal.
	hw().stall_dqrr(qp(), false);
}

} // namespace
