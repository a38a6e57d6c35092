/*
 * Both ends of the PF/VF mailbox on a modelled PF + VF pair, in virtual
 * time: message and acknowledge in both directions, buffer ownership,
 * reset notification, the VF's sticky copy of its status bits, sizes and
 * the posted forms' time-outs.
 */
#include <gtest/gtest.h>

#include "e1000_api.h"
#include "e1000_mbx.h"
#include "e1000_mbx_model.h"
#include "model_clock.h"

namespace {

using ovx::model::E1000MailboxPair;

// Binds two hardware records to the two ends of one modelled mailbox pair, so whatever one end
// writes the other end can observe. The VF end is number 1 rather than 0, which lets the tests
// catch a PF that indexes the wrong buffer or status bit.
class E1000Mailbox : public testing::Test {
protected:
	void SetUp() override
	{
		pf_.mac.type = e1000_i350;
		pf_.hw_addr = pair_.pf_view();
		e1000_init_mbx_ops_generic(&pf_);
		ASSERT_EQ(e1000_init_mbx_params_pf(&pf_), E1000_SUCCESS);
		vf_.mac.type = e1000_vfadapt_i350;
		vf_.hw_addr = pair_.vf_view(1);
		e1000_init_mbx_ops_generic(&vf_);
		ASSERT_EQ(e1000_init_mbx_params_vf(&vf_), E1000_SUCCESS);
	}
	/* The PF holds VF 1's buffer, as while it writes. */
	void pf_holds(bool hold) { pair_.pf_regs().write(E1000MailboxPair::pf_ctrl + 4, hold ? 0x8 : 0, 4); }
	// gtest builds a new fixture for each test, so virtual time starts at 0 and the tests can
	// compare absolute times such as 11000.
	ovx::model::VirtualClock clock_;
	E1000MailboxPair pair_{2};
	e1000_hw pf_ = {};
	e1000_hw vf_ = {};
};

// One full round trip: VF request, PF read, PF reply, VF read. Reading a message is what raises
// the acknowledge for its sender, so each ack check comes after the other end's read.
TEST_F(E1000Mailbox, MessagesAndAcksBothWays)
{
	u32 req[3] = {0x1, 0xa1b2c3d4, 0x5};
	ASSERT_EQ(e1000_write_mbx(&vf_, req, 3, 0), E1000_SUCCESS);
	EXPECT_EQ(pair_.word(1, 1), 0xa1b2c3d4u) << "VF 1's buffer is the PF's second one";
	EXPECT_EQ(pair_.word(0, 1), 0u);
	EXPECT_FALSE(pair_.vf_owns(1)) << "raising the request releases the buffer";
	// Mailbox 0 is asked first to show that VF 1's request is not reported for another VF. The
	// first successful check on mailbox 1 consumes the request.
	EXPECT_NE(e1000_check_for_msg(&pf_, 0), E1000_SUCCESS);
	ASSERT_EQ(e1000_check_for_msg(&pf_, 1), E1000_SUCCESS);
	EXPECT_NE(e1000_check_for_msg(&pf_, 1), E1000_SUCCESS) << "the request bit was cleared";

	u32 got[3] = {};
	ASSERT_EQ(e1000_read_mbx(&pf_, got, 3, 1), E1000_SUCCESS);
	EXPECT_EQ(got[1], 0xa1b2c3d4u);
	EXPECT_EQ(e1000_check_for_ack(&vf_, 0), E1000_SUCCESS);
	EXPECT_NE(e1000_check_for_ack(&vf_, 0), E1000_SUCCESS);

	u32 reply[2] = {0x80000001, 7};
	ASSERT_EQ(e1000_write_mbx(&pf_, reply, 2, 1), E1000_SUCCESS);
	EXPECT_FALSE(pair_.pf_owns(1));
	ASSERT_EQ(e1000_check_for_msg(&vf_, 0), E1000_SUCCESS);
	ASSERT_EQ(e1000_read_mbx(&vf_, got, 2, 0), E1000_SUCCESS);
	EXPECT_EQ(got[0], 0x80000001u);
	EXPECT_EQ(got[1], 7u);
	EXPECT_EQ(e1000_check_for_ack(&pf_, 1), E1000_SUCCESS);

	// Only successful checks count: the PF asked for a message three times, but found one, so reqs
	// is 1. Reads and writes have their own counters, msgs_rx and msgs_tx.
	EXPECT_EQ(pf_.mbx.stats.msgs_rx, 1u);
	EXPECT_EQ(pf_.mbx.stats.msgs_tx, 1u);
	EXPECT_EQ(pf_.mbx.stats.reqs, 1u);
	EXPECT_EQ(pf_.mbx.stats.acks, 1u);
	EXPECT_EQ(vf_.mbx.stats.msgs_tx, 1u);
	EXPECT_EQ(vf_.mbx.stats.msgs_rx, 1u);
	EXPECT_EQ(vf_.mbx.stats.reqs, 1u);
	EXPECT_EQ(vf_.mbx.stats.acks, 1u);
	EXPECT_EQ(clock_.now_us(), 0u) << "nothing waited";
}

TEST_F(E1000Mailbox, BufferOwnership)
{
	u32 msg[1] = {0x11};
	// Sets 0x8 in VF 1's control register, the second 4-byte one after pf_ctrl, so that the VF
	// cannot take the buffer.
	pf_holds(true);
	EXPECT_EQ(e1000_write_mbx(&vf_, msg, 1, 0), E1000_ERR_MBX);
	EXPECT_EQ(clock_.now_us(), 11000u) << "11 attempts, 1 ms after each";
	EXPECT_EQ(pair_.word(1, 0), 0u) << "nothing written without the buffer";
	EXPECT_NE(e1000_check_for_msg(&pf_, 1), E1000_SUCCESS);
	EXPECT_EQ(e1000_read_mbx(&vf_, msg, 1, 0), E1000_ERR_MBX);

	/* The PF gets the buffer back 3 ms into the VF's attempts. */
	clock_.after(3000, [&] { pf_holds(false); });
	// The release is due 3000 us after the call starts, well within the 11000 us that the attempts
	// may last, so this write has to wait and then succeeds.
	ASSERT_EQ(e1000_write_mbx(&vf_, msg, 1, 0), E1000_SUCCESS);
	EXPECT_EQ(pair_.word(1, 0), 0x11u);

	/* And the other way: the VF holding its buffer keeps the PF out. */
	pair_.vf_regs(1).write(E1000MailboxPair::vf_ctrl, 0x4, 4);
	EXPECT_EQ(e1000_write_mbx(&pf_, msg, 1, 1), E1000_ERR_MBX);
	// A failed attempt must not leave the PF marked as owner, or the VF would be locked out later.
	EXPECT_FALSE(pair_.pf_owns(1));
}

TEST_F(E1000Mailbox, VfKeepsStatusBitsItsReadsCleared)
{
	u32 msg[2] = {0x3, 0x4};
	ASSERT_EQ(e1000_write_mbx(&pf_, msg, 2, 1), E1000_SUCCESS);
	/* Taking the buffer reads the register, which clears PF-wrote-a-message. */
	u32 got[2] = {};
	ASSERT_EQ(e1000_read_mbx(&vf_, got, 2, 0), E1000_SUCCESS);
	// With bit 0x10 gone from the register, the successful check below can only come from the copy
	// the VF keeps in its record.
	EXPECT_EQ(pair_.vf_regs(1).get(E1000MailboxPair::vf_ctrl) & 0x10, 0u);
	EXPECT_EQ(e1000_check_for_msg(&vf_, 0), E1000_SUCCESS) << "kept in the copy";
	EXPECT_NE(e1000_check_for_msg(&vf_, 0), E1000_SUCCESS) << "consumed once";

	/* A VF write drops notifications that predate it, counting them. */
	ASSERT_EQ(e1000_write_mbx(&pf_, msg, 2, 1), E1000_SUCCESS);
	// Taken as a baseline because the check above has already counted one request.
	const u32 reqs = vf_.mbx.stats.reqs;
	ASSERT_EQ(e1000_write_mbx(&vf_, msg, 2, 0), E1000_SUCCESS);
	// The dropped notification is counted by the write itself, with no check in between. The check
	// that follows finds nothing, since the write also removed it from the copy.
	EXPECT_EQ(vf_.mbx.stats.reqs, reqs + 1);
	EXPECT_NE(e1000_check_for_msg(&vf_, 0), E1000_SUCCESS);
}

// Each end sees the other's reset. The PF's indication is per VF and is consumed by the check that
// finds it, so the second check on mailbox 1 fails.
TEST_F(E1000Mailbox, ResetNotification)
{
	pair_.vf_function_reset(1);
	EXPECT_NE(e1000_check_for_rst(&pf_, 0), E1000_SUCCESS);
	EXPECT_EQ(e1000_check_for_rst(&pf_, 1), E1000_SUCCESS);
	EXPECT_NE(e1000_check_for_rst(&pf_, 1), E1000_SUCCESS);
	EXPECT_EQ(pf_.mbx.stats.rsts, 1u);

	EXPECT_NE(e1000_check_for_rst(&vf_, 0), E1000_SUCCESS);
	pair_.pf_reset(true);
	EXPECT_EQ(e1000_check_for_rst(&vf_, 0), E1000_SUCCESS) << "reset in progress";
	pair_.pf_reset(false);
	EXPECT_EQ(e1000_check_for_rst(&vf_, 0), E1000_SUCCESS) << "reset done";
	EXPECT_NE(e1000_check_for_rst(&vf_, 0), E1000_SUCCESS) << "reset done clears on read";
	// One PF reset counts twice at the VF, once while in progress and once when done.
	EXPECT_EQ(vf_.mbx.stats.rsts, 2u);
}

TEST_F(E1000Mailbox, SizesAndMailboxIds)
{
	u32 big[18] = {};
	for (u32 i = 0; i < 18; i++)
		big[i] = 0x100 + i;
	// An oversized write is refused whole, whereas an oversized read is shortened. Here 17 words
	// exceed the 16-word buffer, so neither data nor request reaches the PF.
	EXPECT_EQ(e1000_write_mbx(&vf_, big, 17, 0), E1000_ERR_MBX);
	EXPECT_EQ(pair_.word(1, 0), 0u);
	EXPECT_NE(e1000_check_for_msg(&pf_, 1), E1000_SUCCESS) << "no request raised";

	ASSERT_EQ(e1000_write_mbx(&vf_, big, 16, 0), E1000_SUCCESS);
	u32 got[18] = {};
	// A marker just past the 16 words a read may fill. It would be overwritten if all 17 requested
	// words were copied.
	got[16] = 0xdead;
	ASSERT_EQ(e1000_read_mbx(&pf_, got, 17, 1), E1000_SUCCESS);
	EXPECT_EQ(got[15], 0x10fu);
	EXPECT_EQ(got[16], 0xdeadu) << "cut to 16 words";

	/* The posted forms reach the operations without the dispatcher's bound. */
	pf_.mbx.timeout = 1;
	// A time-out of 0 would refuse the call outright, so it is set to 1 to reach the size check in
	// the operation. A 17th word spilling into the next buffer would replace 0x100 there with
	// big[16], which is 0x110.
	EXPECT_EQ(e1000_write_posted_mbx(&pf_, big, 17, 0), E1000_ERR_MBX);
	EXPECT_EQ(pair_.word(1, 0), 0x100u) << "VF 1's buffer untouched by a long write to VF 0";
	vf_.mbx.timeout = 1;
	got[16] = 0xdead;
	// The message is placed before the posted read, so the single poll allowed finds it and the
	// length limit is what gets tested.
	ASSERT_EQ(e1000_write_mbx(&pf_, big, 16, 1), E1000_SUCCESS);
	ASSERT_EQ(e1000_read_posted_mbx(&vf_, got, 17, 0), E1000_SUCCESS);
	EXPECT_EQ(got[16], 0xdeadu);

	/* A VF number past the PF's mailboxes would address its control registers. */
	EXPECT_EQ(e1000_write_mbx(&pf_, big, 1, E1000_MAX_VF_MBX), E1000_ERR_MBX);
	EXPECT_EQ(e1000_read_mbx(&pf_, got, 1, E1000_MAX_VF_MBX), E1000_ERR_MBX);
	EXPECT_EQ(e1000_check_for_msg(&pf_, E1000_MAX_VF_MBX), E1000_ERR_MBX);
	EXPECT_EQ(e1000_check_for_ack(&pf_, 40), E1000_ERR_MBX);
	EXPECT_EQ(e1000_check_for_rst(&pf_, 40), E1000_ERR_MBX);
}

TEST_F(E1000Mailbox, PostedFormsTimeOutWithinTheBound)
{
	u32 msg[2] = {0x9, 0xa};
	/* Both ends come up with posted operations off. */
	EXPECT_EQ(e1000_write_posted_mbx(&vf_, msg, 2, 0), E1000_ERR_MBX);
	EXPECT_EQ(e1000_read_posted_mbx(&pf_, msg, 2, 1), E1000_ERR_MBX);
	EXPECT_EQ(pair_.word(1, 0), 0u);
	EXPECT_EQ(clock_.now_us(), 0u);

	/* Nobody acknowledges: 5 polls 100 us apart, then off. */
	vf_.mbx.timeout = 5;
	vf_.mbx.usec_delay = 100;
	EXPECT_EQ(e1000_write_posted_mbx(&vf_, msg, 2, 0), E1000_ERR_MBX);
	// Five polls have four waits between them: 4 * 100 us = 400 us. Running out also sets the
	// time-out to 0, so the posted read after it fails without adding any time.
	EXPECT_EQ(clock_.now_us(), 400u);
	EXPECT_EQ(vf_.mbx.timeout, 0u);
	EXPECT_EQ(e1000_read_posted_mbx(&vf_, msg, 2, 0), E1000_ERR_MBX);
	EXPECT_EQ(clock_.now_us(), 400u);

	/* The PF's ack arriving inside the bound. */
	vf_.mbx.timeout = 5;
	u32 got[2] = {};
	// The read falls between the polls at 100 us and 200 us, so the acknowledge it raises is seen
	// before the 400 us are used up.
	clock_.after(150, [&] { e1000_read_mbx(&pf_, got, 2, 1); });
	// The write that timed out had still delivered its message. This consumes its request, which
	// no one had checked for.
	ASSERT_EQ(e1000_check_for_msg(&pf_, 1), E1000_SUCCESS);
	EXPECT_EQ(e1000_write_posted_mbx(&vf_, msg, 2, 0), E1000_SUCCESS);
	EXPECT_EQ(got[1], 0xau);
	// Success leaves the time-out as it was, so posted operations stay on for the next call.
	EXPECT_EQ(vf_.mbx.timeout, 5u);

	/* A posted read waits for the PF's message. */
	clock_.after(250, [&] { e1000_write_mbx(&pf_, msg, 2, 1); });
	// The buffer still holds 0x9 from the PF's read above, so without clearing it the comparison
	// below would pass even if nothing were copied.
	got[0] = 0;
	EXPECT_EQ(e1000_read_posted_mbx(&vf_, got, 2, 0), E1000_SUCCESS);
	EXPECT_EQ(got[0], 0x9u);
	EXPECT_EQ(e1000_check_for_ack(&pf_, 1), E1000_SUCCESS);
}

TEST(E1000MailboxSetUp, PfEndOnlyOnSrIovControllers)
{
	struct Case {
		const char *what;
		u16 id;
		bool pf;
	} cases[] = {
		{"82575", 0x10A7, false}, {"82576", 0x10C9, true}, {"82580", 0x150E, false},
		{"i350", 0x1521, true},   {"i354", 0x1F40, true},
	};
	// 64 KiB of plain zeroed memory serves as the register window. It is shared by all the cases,
	// but each case gets its own hardware record.
	u32 regs[0x4000] = {};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = {};
		hw.hw_addr = reinterpret_cast<u8 *>(regs);
		hw.device_id = c.id;
		ASSERT_EQ(e1000_setup_init_funcs(&hw, false), E1000_SUCCESS);
		ASSERT_EQ(hw.mbx.ops.init_params, e1000_init_mbx_params_pf);
		// Marker values that show whether the parameter set-up ran in full: the PF version resets
		// them to 0, while on the other controllers 3 and 77 survive.
		hw.mbx.stats.acks = 3;
		hw.mbx.usec_delay = 77;
		EXPECT_EQ(e1000_init_mbx_params(&hw), E1000_SUCCESS);
		EXPECT_EQ(hw.mbx.ops.read == e1000_read_mbx_pf, c.pf);
		EXPECT_EQ(hw.mbx.ops.check_for_rst == e1000_check_for_rst_pf, c.pf);
		EXPECT_EQ(hw.mbx.stats.acks, c.pf ? 0u : 3u);
		EXPECT_EQ(hw.mbx.usec_delay, c.pf ? 0u : 77u);
		EXPECT_EQ(hw.mbx.size, c.pf ? 16 : 0);
		EXPECT_EQ(hw.mbx.ops.read_posted, e1000_read_posted_mbx);
		EXPECT_EQ(hw.mbx.ops.write_posted, e1000_write_posted_mbx);
		if (!c.pf) {
			/* Generic defaults: the null operations answer 0, posted forms are off. */
			u32 w = 0;
			EXPECT_EQ(e1000_check_for_msg(&hw, 0), E1000_SUCCESS);
			EXPECT_EQ(e1000_read_posted_mbx(&hw, &w, 1, 0), E1000_ERR_MBX);
		}
	}
	// The null operation must answer without looking at its arguments, since even the hardware
	// record is null here.
	EXPECT_EQ(e1000_null_rar_set(nullptr, nullptr, 0), E1000_SUCCESS);
}

} // namespace
