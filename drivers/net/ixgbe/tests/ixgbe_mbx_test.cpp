/*
 * Both ends of the 10 GbE PF/VF mailbox on the 82599 mailbox model, and
 * the VF's MAC layer against a scripted PF, in virtual time: messages and
 * acknowledgements both ways, ownership, sizes, the posted forms' polls,
 * the VFs' reset events on the PF, the VF's sticky read-to-clear bits;
 * every request and reply word of the VF layer, the reset handshake and
 * its failures, the link check with its clear-to-send rule, and the
 * hypervisor variant.
 */
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_mbx.h"
#include "ixgbe_mbx_model.h"
#include "ixgbe_vf.h"
#include "model_clock.h"

namespace {

using ovx::model::IxgbeMailboxPair;
using ovx::model::VirtualClock;
using Words = std::vector<u32>;

// Drives the PF and VF mailbox code against each other through one modelled pair of register
// windows. pf_ and vf_ are separate hw structs sharing pair_, so a write at one end raises the
// bits that the other end's checks read and clear. The plain mailbox tests call both ends in turn.
// IxgbeVfLayer adds a PF that answers from clock callbacks while a VF call is waiting. Time is
// virtual, so polls and delays are counted exactly.
class IxgbeMailbox : public testing::Test {
protected:
	void SetUp() override
	{
		// The MAC type has to be set first: ixgbe_init_mbx_params_pf fills in nothing for a type
		// without a PF mailbox.
		pf_.mac.type = IXGBE_MAC_82599;
		pf_.reg_base = pair_.pf_view();
		ixgbe_init_mbx_params_pf(&pf_);
		vf_.mac.type = IXGBE_MAC_82599_VF;
		// The VF under test is number 1, so PF calls pass 1 while the VF's own calls pass 0. VF 0
		// stays idle and shows up a mix-up of the two.
		vf_.reg_base = pair_.vf_view(1);
		ASSERT_EQ(ixgbe_init_ops_vf(&vf_), 0);
		// ixgbe_init_ops_vf only installs this hook; the call fills in the mailbox ops, size and
		// poll delay. The poll count stays 0, so posted messages fail until a test or the reset
		// handshake raises it.
		vf_.mbx.ops.init_mbx_params(&vf_);
	}
	// Counts reads and writes in the PF's window and VF 1's, so a test can show that a refused
	// call touched no register.
	uint64_t accesses() { return pair_.pf_regs().reads() + pair_.pf_regs().writes() + pair_.vf_regs(1).reads() + pair_.vf_regs(1).writes(); }
	VirtualClock clock_;
	IxgbeMailboxPair pair_{2};
	ixgbe_hw pf_ = {};
	ixgbe_hw vf_ = {};
};

TEST_F(IxgbeMailbox, MessagesAndAcksBothWaysShortOnesZeroTheRest)
{
	u32 fill[16];
	// All ones in every word first, so that anything the shorter messages fail to clear stands
	// out.
	memset(fill, 0xFF, sizeof(fill));
	ASSERT_EQ(ixgbe_write_mbx(&vf_, fill, 16, 0), 0);
	u32 req[3] = {0x2, 0xa1b2c3d4, 0x5};
	ASSERT_EQ(ixgbe_write_mbx(&vf_, req, 3, 0), 0);
	EXPECT_EQ(pair_.word(1, 1), 0xa1b2c3d4u) << "VF 1's buffer is the PF's second one";
	EXPECT_EQ(pair_.word(0, 1), 0u);
	for (unsigned i = 3; i < 16; i++)
		EXPECT_EQ(pair_.word(1, i), 0u) << "word " << i << " of a 3-word message";
	EXPECT_FALSE(pair_.vf_owns(1)) << "raising the request releases the buffer";
	EXPECT_NE(ixgbe_check_for_msg(&pf_, 0), 0);
	// Causes are kept per VF: the check for VF 0 just above finds nothing, while this one finds
	// the request and consumes it.
	ASSERT_EQ(ixgbe_check_for_msg(&pf_, 1), 0);
	EXPECT_NE(ixgbe_check_for_msg(&pf_, 1), 0) << "the check cleared the cause bit";

	u32 got[16] = {};
	ASSERT_EQ(ixgbe_read_mbx(&pf_, got, 3, 1), 0);
	EXPECT_EQ(got[0], 0x2u);
	EXPECT_EQ(got[2], 0x5u);
	// The PF's read raised this acknowledgement. Like a message, it is reported once and then
	// gone.
	EXPECT_EQ(ixgbe_check_for_ack(&vf_, 0), 0);
	EXPECT_NE(ixgbe_check_for_ack(&vf_, 0), 0);

	ASSERT_EQ(ixgbe_write_mbx(&pf_, fill, 16, 1), 0);
	// Consumes the notice of the 16-word message, so that the later check can succeed only because
	// of the reply.
	ASSERT_EQ(ixgbe_check_for_msg(&vf_, 0), 0);
	// The reply repeats request 0x2 with the top bit set as its acknowledgement.
	u32 reply[2] = {0x80000002, 7};
	ASSERT_EQ(ixgbe_write_mbx(&pf_, reply, 2, 1), 0);
	EXPECT_FALSE(pair_.pf_owns(1));
	for (unsigned i = 2; i < 16; i++)
		EXPECT_EQ(pair_.word(1, i), 0u) << "word " << i << " of the PF's 2-word reply";
	ASSERT_EQ(ixgbe_check_for_msg(&vf_, 0), 0);
	ASSERT_EQ(ixgbe_read_mbx(&vf_, got, 2, 0), 0);
	EXPECT_EQ(got[0], 0x80000002u);
	EXPECT_EQ(got[1], 7u);
	EXPECT_EQ(ixgbe_check_for_ack(&pf_, 1), 0);
	// Completed writes and reads are counted, the checks are not. The PF never read the first
	// message, so two were sent but one received.
	EXPECT_EQ(vf_.mbx.tx_messages, 2u);
	EXPECT_EQ(vf_.mbx.rx_messages, 1u);
	EXPECT_EQ(pf_.mbx.tx_messages, 2u);
	EXPECT_EQ(pf_.mbx.rx_messages, 1u);
}

TEST_F(IxgbeMailbox, SizesAndEmptySlots)
{
	// One word more than the 16 the buffer holds.
	u32 msg[17] = {};
	const uint64_t before = accesses();
	EXPECT_EQ(ixgbe_write_mbx(&vf_, msg, 17, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_write_mbx(&pf_, msg, 17, 1), IXGBE_STATUS_MBX);
	EXPECT_EQ(accesses(), before) << "a message longer than the buffer touches no register";

	// VF 1's buffer starts 64 bytes, or 16 words, after VF 0's. The words are put straight into
	// the registers, with no message sent.
	for (unsigned i = 0; i < 16; i++)
		pair_.pf_regs().set(ovx::model::x82599::PFMBMEM0 + 64 + 4 * i, 100 + i);
	// A guard word: an over-long read is cut to 16 words and reports success, so the caller's last
	// word must survive. An over-long write is refused instead.
	msg[16] = 0xDEADBEEF;
	ASSERT_EQ(ixgbe_read_mbx(&vf_, msg, 17, 0), 0);
	EXPECT_EQ(msg[15], 115u);
	EXPECT_EQ(msg[16], 0xDEADBEEFu) << "a 17-word read reads 16";

	ixgbe_hw bare = {};
	// The size is set so that a one-word message passes the length check and the result depends on
	// the empty op slots alone.
	bare.mbx.size = 16;
	EXPECT_EQ(ixgbe_read_mbx(&bare, msg, 1, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_write_mbx(&bare, msg, 1, 0), 0) << "no write slot: nothing to do";
	EXPECT_EQ(ixgbe_check_for_msg(&bare, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_check_for_ack(&bare, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_check_for_rst(&bare, 0), IXGBE_STATUS_MBX);

	ixgbe_hw x598 = {};
	x598.mac.type = IXGBE_MAC_82598;
	ixgbe_init_mbx_params_pf(&x598);
	EXPECT_EQ(x598.mbx.ops.read_mbx, nullptr) << "only the 82599 and later have a PF mailbox";
}

TEST_F(IxgbeMailbox, PostedFormsPollAndWait)
{
	vf_.mbx.timeout = 3;
	// Baselines for reads, time and delays; the checks below look at differences.
	const uint64_t reads = pair_.vf_regs(1).reads(), t0 = clock_.now_us(), d0 = clock_.delays();
	u32 msg[2] = {};
	EXPECT_EQ(ixgbe_read_posted_mbx(&vf_, msg, 2, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(pair_.vf_regs(1).reads() - reads, 3u) << "three polls";
	EXPECT_EQ(clock_.delays() - d0, 2u) << "two waits";
	// Three polls with a 500 us wait between them make 1000 us; there is no wait after the last
	// poll.
	EXPECT_EQ(clock_.now_us() - t0, 1000u);
	EXPECT_EQ(ixgbe_read_posted_mbx(&vf_, msg, 2, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(clock_.now_us() - t0, 2000u) << "a failure leaves the count as it was";

	// With no polls allowed, a posted write cannot wait for its acknowledgement and fails.
	vf_.mbx.timeout = 0;
	EXPECT_EQ(ixgbe_write_posted_mbx(&vf_, msg, 2, 0), IXGBE_STATUS_MBX);
	const uint64_t before = accesses(), d1 = clock_.delays();
	// The PF's poll count and delay are both 0 after set-up, so neither form polls, waits or
	// sends.
	EXPECT_EQ(ixgbe_read_posted_mbx(&pf_, msg, 2, 1), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_write_posted_mbx(&pf_, msg, 2, 1), IXGBE_STATUS_MBX);
	EXPECT_EQ(accesses(), before) << "the PF's posted forms fail at once";
	EXPECT_EQ(clock_.delays(), d1);
}

TEST_F(IxgbeMailbox, EachEndIsRefusedWhileTheOtherHoldsTheBuffer)
{
	// The PF's mailbox registers are 4 bytes apart, so +4 is VF 1's. Setting the bit by hand keeps
	// the buffer in the PF's hands across calls, which a finished write does not do.
	pair_.pf_regs().write(ovx::model::x82599::PFMAILBOX0 + 4, IXGBE_PFMAILBOX_PFU, 4);
	u32 msg[1] = {1};
	EXPECT_EQ(ixgbe_write_mbx(&vf_, msg, 1, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_read_mbx(&vf_, msg, 1, 0), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_write_mbx(&pf_, msg, 1, 0), 0) << "VF 0's buffer is free";
	// Writing 0 gives the buffer back; without it the VF could not take ownership on the next
	// line.
	pair_.pf_regs().write(ovx::model::x82599::PFMAILBOX0 + 4, 0, 4);
	pair_.vf_regs(1).write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_VFU, 4);
	EXPECT_EQ(ixgbe_write_mbx(&pf_, msg, 1, 1), IXGBE_STATUS_MBX);
	EXPECT_EQ(ixgbe_read_mbx(&pf_, msg, 1, 1), IXGBE_STATUS_MBX);
	// Only the write to VF 0 counted; the refused one did not.
	EXPECT_EQ(pf_.mbx.tx_messages, 1u);
}

TEST_F(IxgbeMailbox, FunctionResetOfAVfIsAnEventOnThePf)
{
	EXPECT_NE(ixgbe_check_for_rst(&pf_, 1), 0);
	// A function reset by VF 1 is recorded for that VF alone, so the check for VF 0 must still
	// find nothing.
	IXGBE_WRITE_REG(&vf_, IXGBE_VFCTRL, IXGBE_VFCTRL_RST);
	EXPECT_NE(ixgbe_check_for_rst(&pf_, 0), 0);
	ASSERT_EQ(ixgbe_check_for_rst(&pf_, 1), 0);
	EXPECT_NE(ixgbe_check_for_rst(&pf_, 1), 0) << "cleared through 0x700";
	EXPECT_EQ(pf_.mbx.reset_events, 1u);
	/* The VF sees the PF's reset-done bit once (it clears on read), kept by the layer. */
	EXPECT_EQ(ixgbe_check_for_rst(&vf_, 0), 0);
	EXPECT_NE(ixgbe_check_for_rst(&vf_, 0), 0);
	pair_.pf_reset(true);
	EXPECT_EQ(ixgbe_check_for_rst(&vf_, 0), 0) << "reset in progress";

	// The copy uses the same registers and differs in MAC type only, so the error comes from the
	// type having no reset-event register to look at.
	ixgbe_hw other = pf_;
	other.mac.type = IXGBE_MAC_82598;
	EXPECT_EQ(ixgbe_check_for_rst(&other, 1), IXGBE_STATUS_MBX);
}

TEST_F(IxgbeMailbox, VfKeepsTheBitsItsReadsClear)
{
	// Reading the VF's mailbox register clears several indications at once. The layer has to
	// remember those it was not asked about, or a reset check would swallow a message.
	u32 msg[1] = {IXGBE_MBX_PF_PING};
	ASSERT_EQ(ixgbe_write_mbx(&pf_, msg, 1, 1), 0);
	/* The reset check's read clears the PF-message bit in the register... */
	EXPECT_NE(ixgbe_check_for_rst(&vf_, 0), 0);
	EXPECT_EQ(pair_.vf_regs(1).get(IXGBE_VFMAILBOX) & IXGBE_VFMAILBOX_PFSTS, 0u);
	/* ...but the message check still sees it, once. */
	EXPECT_EQ(ixgbe_check_for_msg(&vf_, 0), 0);
	EXPECT_NE(ixgbe_check_for_msg(&vf_, 0), 0);
}

/* ---- the VF layer against a scripted PF ---------------------------------------------- */

/* Answers VF 1's messages through the PF's mailbox layer, 100 us after
 * each poll of the virtual clock, with what `reply` makes of them. */
class IxgbeVfLayer : public IxgbeMailbox {
protected:
	void SetUp() override
	{
		IxgbeMailbox::SetUp();
		memcpy(vf_.mac.perm_addr, perm_, 6);
		// The first call finds no message and just starts the chain of callbacks.
		tick();
	}
	// One poll by the scripted PF. It runs while the VF's own delays advance the clock, so a
	// single-threaded test can have a blocking VF call answered. At 100 us per poll it is quicker
	// than the VF's 500 us.
	void tick()
	{
		u32 msg[16];
		if (ixgbe_check_for_msg(&pf_, 1) == 0 && ixgbe_read_mbx(&pf_, msg, 16, 1) == 0) {
			// Keeps the whole 16-word buffer, not just the message. The writer zeroes unused
			// words, so tests can also check that nothing extra was sent.
			seen_.emplace_back(msg, msg + 16);
			// Without a reply function, or with an empty result, the PF reads the message, and so
			// acknowledges it, but stays silent.
			Words r = reply_ ? reply_(seen_.back()) : Words{};
			if (!r.empty())
				(void)ixgbe_write_mbx(&pf_, r.data(), u16(r.size()), 1);
		}
		// Re-arms itself last, after the reply has been written. The clock belongs to the same
		// fixture as `this`.
		clock_.after(100, [this] { tick(); });
	}
	/* Replies with word 0 = request | flags, then `rest`. */
	void answer(u32 flags, Words rest = {})
	{
		// Both values are captured by copy, because the function runs later, from the clock, after
		// answer() has returned.
		reply_ = [flags, rest](const Words &m) {
			Words r{m[0] | flags};
			r.insert(r.end(), rest.begin(), rest.end());
			return r;
		};
	}
	// Stands in for the reset handshake: gives the mailbox a poll count, without which posted
	// calls fail at once, and sets the API version the next call will see.
	void ready(int api)
	{
		vf_.mbx.timeout = 2000;
		vf_.api_version = api;
	}
	const u8 perm_[6] = {0x02, 0x09, 0xC0, 0x11, 0x22, 0x33};
	// Empty until a test sets it, which makes the PF silent by default.
	std::function<Words(const Words &)> reply_;
	std::vector<Words> seen_;
};

TEST_F(IxgbeVfLayer, ResetHandshakeReplies)
{
	struct Case {
		const char *what;
		Words reply;
		s32 status;
		bool takes_address;
		s32 filter_type;
	};
	// The address is packed low byte first: 0x55443302 and 0x1166 give 02:33:44:55:66:11. A NACK
	// still counts as a completed reset and its filter type is taken, but the address is not. An
	// unexpected word 0 changes neither.
	const Case cases[] = {
		{"ACK with an address", {0x80000001, 0x55443302, 0x00001166, 2}, 0, true, 2},
		{"NACK keeps the address", {0x40000001, 0x55443302, 0x00001166, 3}, 0, false, 3},
		{"a filter type above 3 is taken as 0", {0x80000001, 0x55443302, 0x00001166, 7}, 0, true, 0},
		{"another word 0", {0x80000002, 0x55443302, 0x00001166, 1}, IXGBE_STATUS_INVALID_MAC_ADDR, false, -1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		memcpy(vf_.mac.perm_addr, perm_, 6);
		// These start at values the reset must replace: -1 shows whether the filter type was
		// written, while API 3 and a poll count of 0 must become API 0 and 2000.
		vf_.mac.mc_filter_type = -1;
		vf_.api_version = IXGBE_MBX_API_3;
		vf_.mbx.timeout = 0;
		seen_.clear();
		reply_ = [&c](const Words &) { return c.reply; };
		// Queue 3 stands for the receive queues; clearing its register first shows that the reset
		// writes the value checked below.
		IXGBE_WRITE_REG(&vf_, IXGBE_VFSRRCTL(3), 0);
		EXPECT_EQ(ixgbe_reset_hw_vf(&vf_), c.status);
		ASSERT_EQ(seen_.size(), 1u);
		EXPECT_EQ(seen_[0][0], IXGBE_MBX_RESET);
		EXPECT_EQ(vf_.api_version, IXGBE_MBX_API_0);
		EXPECT_EQ(vf_.mbx.timeout, 2000);
		EXPECT_EQ(IXGBE_READ_REG(&vf_, IXGBE_VFSRRCTL(3)), 0x402u);
		// The event is still pending here because tick() looks at messages only.
		EXPECT_EQ(ixgbe_check_for_rst(&pf_, 1), 0) << "the function reset reached the PF";
		const u8 given[6] = {0x02, 0x33, 0x44, 0x55, 0x66, 0x11};
		EXPECT_EQ(memcmp(vf_.mac.perm_addr, c.takes_address ? given : perm_, 6), 0);
		EXPECT_EQ(vf_.mac.mc_filter_type, c.filter_type);
	}
}

TEST_F(IxgbeVfLayer, ResetWithoutResetDoneFailsBeforeSending)
{
	// The model never reports the PF's reset as done, so the VF uses up its polls. It must give up
	// without sending, as the mailbox is not usable yet.
	pair_.hold_reset_done(true);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_reset_hw_vf(&vf_), IXGBE_STATUS_RESET_FAILED);
	/* 2 ms of stop, 50 ms after the function reset, 200 polls 5 us apart. */
	EXPECT_EQ(clock_.now_us() - t0, 2000u + 50000u + 200u * 5u);
	EXPECT_TRUE(seen_.empty());
	EXPECT_EQ(vf_.mbx.tx_messages, 0u);
}

TEST_F(IxgbeVfLayer, RequestsAndTheirReplies)
{
	struct Case {
		const char *what;
		int api;
		// Or-ed into the request word to form the reply. Zero means neither ACK nor NACK.
		u32 flags;
		std::function<s32()> call;
		Words sent; /* empty: nothing may be sent */
		s32 status;
	};
	u8 addr[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
	// `addr` in message form, low byte first: 02 AA BB CC becomes 0xCCBBAA02, and DD EE becomes
	// 0x0000EEDD.
	const u32 w1 = 0xCCBBAA02, w2 = 0x0000EEDD;
	ixgbe_hw *hw = &vf_;
	// Word 0 carries a small argument above bit 16: unicast index 2 gives 0x20006 and VLAN on
	// gives 0x10004. The pool number 9 is never sent. A NACK becomes a different error for each
	// call. Receive modes the API version lacks are refused locally, such as mode 3 before API 4,
	// so the ACK waiting there must not be asked for.
	const Case cases[] = {
		{"set MAC, ACK", 0, IXGBE_MBX_ACK, [&] { return ixgbe_set_rar_vf(hw, 0, addr, 0, 0); }, {0x2, w1, w2}, 0},
		{"set MAC, NACK", 0, IXGBE_MBX_NACK, [&] { return ixgbe_set_rar_vf(hw, 0, addr, 0, 0); }, {0x2, w1, w2},
		 IXGBE_STATUS_MBX},
		{"unicast add", 0, IXGBE_MBX_ACK, [&] { return ixgbevf_set_uc_addr_vf(hw, 2, addr); }, {0x20006, w1, w2}, 0},
		{"unicast clear", 0, IXGBE_MBX_ACK, [&] { return ixgbevf_set_uc_addr_vf(hw, 0, nullptr); }, {0x6, 0, 0}, 0},
		{"unicast, no room", 0, IXGBE_MBX_NACK, [&] { return ixgbevf_set_uc_addr_vf(hw, 2, addr); },
		 {0x20006, w1, w2}, IXGBE_STATUS_OUT_OF_MEM},
		{"VLAN on, ACK", 0, IXGBE_MBX_ACK, [&] { return ixgbe_set_vfta_vf(hw, 100, 9, true, true); }, {0x10004, 100}, 0},
		{"VLAN off, NACK is negative", 0, IXGBE_MBX_NACK, [&] { return ixgbe_set_vfta_vf(hw, 100, 0, false, false); },
		 {0x4, 100}, IXGBE_STATUS_PARAM},
		{"VLAN, neither flag", 0, 0, [&] { return ixgbe_set_vfta_vf(hw, 5, 0, true, false); }, {0x10004, 5}, 0},
		{"max frame, NACK", 0, IXGBE_MBX_NACK, [&] { return ixgbevf_rlpml_set_vf(hw, 9018); }, {0x5, 9018},
		 IXGBE_STATUS_MBX},
		{"max frame, ACK", 0, IXGBE_MBX_ACK, [&] { return ixgbevf_rlpml_set_vf(hw, 1518); }, {0x5, 1518}, 0},
		{"API 3 accepted", 0, IXGBE_MBX_ACK, [&] { return ixgbevf_negotiate_api_version(hw, 3); }, {0x8, 3, 0}, 0},
		{"API 4 refused", 0, IXGBE_MBX_NACK, [&] { return ixgbevf_negotiate_api_version(hw, 4); }, {0x8, 4, 0},
		 IXGBE_STATUS_INVALID_ARGUMENT},
		{"mode 3 on API 3", 3, IXGBE_MBX_ACK, [&] { return ixgbevf_update_xcast_mode(hw, 3); }, {},
		 IXGBE_STATUS_FEATURE_NOT_SUPPORTED},
		{"mode 2 on API 0", 0, IXGBE_MBX_ACK, [&] { return ixgbevf_update_xcast_mode(hw, 2); }, {},
		 IXGBE_STATUS_FEATURE_NOT_SUPPORTED},
		{"mode 2 on API 3", 3, IXGBE_MBX_ACK, [&] { return ixgbevf_update_xcast_mode(hw, 2); }, {0xC, 2}, 0},
		{"mode 1 refused", 3, IXGBE_MBX_NACK, [&] { return ixgbevf_update_xcast_mode(hw, 1); }, {0xC, 1},
		 IXGBE_STATUS_FEATURE_NOT_SUPPORTED},
		{"mode 3 on API 4", 4, IXGBE_MBX_ACK, [&] { return ixgbevf_update_xcast_mode(hw, 3); }, {0xC, 3}, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		memcpy(vf_.mac.perm_addr, perm_, 6);
		// Restored for each row, since a refused address replaces mac.addr with the permanent one.
		memcpy(vf_.mac.addr, addr, 6);
		ready(c.api);
		seen_.clear();
		// Clear-to-send is added to every reply, so the layer has to ignore that bit when it looks
		// for ACK or NACK.
		answer(c.flags | IXGBE_MBX_CLEAR_TO_SEND);
		EXPECT_EQ(c.call(), c.status);
		if (c.sent.empty()) {
			EXPECT_TRUE(seen_.empty());
			continue;
		}
		ASSERT_EQ(seen_.size(), 1u);
		// Compares all 16 words, so anything sent beyond the expected ones fails.
		for (size_t i = 0; i < 16; i++)
			EXPECT_EQ(seen_[0][i], i < c.sent.size() ? c.sent[i] : 0u) << "word " << i;
	}
	EXPECT_EQ(vf_.api_version, 4) << "set by the case run last";
}

TEST_F(IxgbeVfLayer, RefusedAddressFallsBackToThePermanentOne)
{
	ready(0);
	u8 addr[6] = {0x02, 1, 2, 3, 4, 5};
	memcpy(vf_.mac.addr, addr, 6);
	answer(IXGBE_MBX_NACK);
	EXPECT_EQ(ixgbe_set_rar_vf(&vf_, 0, addr, 0, 0), IXGBE_STATUS_MBX);
	// The PF goes on using the address it knows, so the driver's copy must not keep the refused
	// one.
	EXPECT_EQ(memcmp(vf_.mac.addr, perm_, 6), 0);
	vf_.api_version = 3;
	EXPECT_EQ(ixgbevf_negotiate_api_version(&vf_, 2), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(vf_.api_version, 3) << "a refused version is not stored";
}

TEST_F(IxgbeVfLayer, QueueQueryCorrections)
{
	struct Case {
		const char *what;
		Words reply; /* words 1-4 */
		u32 tx, rx, tcs, def;
	};
	// Queue counts of 0 or above 8 become 8. More classes than receive queues become 1, and a
	// default queue that is not below the receive count becomes 0. With 4 receive queues, 5
	// classes turn into 1 and default queue 4 into 0. A class count of 0 is passed on as given.
	const Case cases[] = {
		{"as given", {4, 4, 1, 3}, 4, 4, 1, 3},
		{"0 transmit queues", {0, 2, 1, 0}, 8, 2, 1, 0},
		{"too many queues", {9, 9, 0, 0}, 8, 8, 0, 0},
		{"more classes than receive queues", {4, 4, 5, 0}, 4, 4, 1, 0},
		{"default queue = count", {4, 4, 1, 4}, 4, 4, 1, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ready(IXGBE_MBX_API_3);
		seen_.clear();
		answer(IXGBE_MBX_ACK | IXGBE_MBX_CLEAR_TO_SEND, c.reply);
		// 99 is a value no reply gives, so an output that was not written is noticed.
		unsigned tcs = 99, def = 99;
		ASSERT_EQ(ixgbevf_get_queues(&vf_, &tcs, &def), 0);
		ASSERT_EQ(seen_.size(), 1u);
		EXPECT_EQ(seen_[0][0], IXGBE_MBX_QUERY_QUEUES);
		EXPECT_EQ(vf_.mac.max_tx_queues, c.tx);
		EXPECT_EQ(vf_.mac.max_rx_queues, c.rx);
		EXPECT_EQ(tcs, c.tcs);
		EXPECT_EQ(def, c.def);
	}
	unsigned tcs = 99, def = 99;
	answer(IXGBE_MBX_NACK);
	EXPECT_EQ(ixgbevf_get_queues(&vf_, &tcs, &def), IXGBE_STATUS_MBX);
	ready(IXGBE_MBX_API_0);
	// Drops the refused query just recorded, so that an empty list means API 0 sent nothing. That
	// call succeeds and leaves its outputs alone.
	seen_.clear();
	EXPECT_EQ(ixgbevf_get_queues(&vf_, &tcs, &def), 0);
	EXPECT_TRUE(seen_.empty()) << "API 0 has no queue query";
	EXPECT_EQ(tcs, 99u);
}

// A global, because the callback is a plain function with no argument for test data. It must be
// zeroed before each run.
unsigned g_fetched;

// Hands out one 6-byte address and moves the cursor to the next. It does not know where the list
// ends; the caller's count is the only bound.
u8 *next_addr(ixgbe_hw *, u8 **cursor, u32 *pool)
{
	g_fetched++;
	u8 *a = *cursor;
	*cursor += 6;
	*pool = 0;
	return a;
}

TEST_F(IxgbeVfLayer, MulticastListSendsAtMostThirtyHashes)
{
	// One address more than the 40 passed to the call, so a fetch just past the count would still
	// stay inside the vector.
	std::vector<u8> list(41 * 6, 0);
	for (unsigned i = 0; i < 41; i++) {
		list[6 * i] = 0x01;
		// The hash is built from bytes 4 and 5. The low four bits are set so that the different
		// shifts give different results.
		list[6 * i + 4] = u8(0x10 * i + 0x0F);
		list[6 * i + 5] = u8(i);
	}
	for (s32 type = 0; type < 4; type++) {
		SCOPED_TRACE(type);
		ready(0);
		vf_.mac.mc_filter_type = type;
		seen_.clear();
		// The PF takes the message but sends no reply, so the call has to succeed on the
		// acknowledgement alone.
		reply_ = nullptr;
		g_fetched = 0;
		ASSERT_EQ(ixgbe_update_mc_addr_list_vf(&vf_, list.data(), 40, next_addr, true), 0);
		EXPECT_EQ(g_fetched, 30u) << "only the addresses sent are fetched";
		ASSERT_EQ(seen_.size(), 1u);
		const Words &m = seen_[0];
		// The number of hashes goes above bit 16 and is cut to 30, as two per word fill the 15
		// words left after word 0.
		EXPECT_EQ(m[0], (30u << 16) | IXGBE_MBX_SET_MC_HASHES);
		for (unsigned i = 0; i < 30; i++) {
			const u32 b4 = list[6 * i + 4], b5 = list[6 * i + 5];
			// Each filter type takes another 12-bit slice of the two bytes. For i = 1 they are
			// 0x1F and 0x01, which gives 0x011, 0x023, 0x047 and 0x11F for types 0 to 3.
			const u32 want = (type == 0 ? (b4 >> 4) | (b5 << 4)
				       : type == 1 ? (b4 >> 3) | (b5 << 5)
				       : type == 2 ? (b4 >> 2) | (b5 << 6)
						   : b4 | (b5 << 8)) & 0xFFF;
			// Even hashes go in the low half of a word and odd ones in the high half: hash 3 is
			// the upper half of word 2.
			EXPECT_EQ((m[1 + i / 2] >> (16 * (i % 2))) & 0xFFFF, want) << "hash " << i;
		}
	}
}

TEST_F(IxgbeVfLayer, LinkCheckAndClearToSend)
{
	uint32_t links = IXGBE_VFLINKS_UP | (3u << IXGBE_VFLINKS_SPEED_SHIFT);
	unsigned link_reads = 0;
	// The read hook counts accesses, which shows whether a check asked the hardware or used what
	// it already knew.
	pair_.vf_regs(1).declare({IXGBE_VFLINKS, 0, ovx::model::RegKind::ro}, [&](ovx::model::RegFile &, uint32_t, uint32_t) {
		link_reads++;
		return links;
	});
	ready(0);
	vf_.mac.need_link_check = true;
	ixgbe_link_speed speed = 0;
	bool up = true;
	/* No word from the PF: the read finds nothing new, link down, status 0. */
	EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), 0);
	EXPECT_FALSE(up);
	EXPECT_EQ(link_reads, 6u) << "one read and five re-reads on the 82599 VF";
	// The speed is filled in from the link register even though the missing PF message makes the
	// link count as down.
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_10GB_FULL);

	u32 word[1] = {IXGBE_MBX_NACK};
	ASSERT_EQ(ixgbe_write_mbx(&pf_, word, 1, 1), 0);
	EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), -1) << "NACK without clear-to-send";
	EXPECT_FALSE(up);

	// Clear-to-send is what lets the link be reported up. It also ends the need for a full check,
	// so the calls below answer without reading the link register.
	word[0] = IXGBE_MBX_PF_PING | IXGBE_MBX_CLEAR_TO_SEND;
	ASSERT_EQ(ixgbe_write_mbx(&pf_, word, 1, 1), 0);
	EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), 0);
	EXPECT_TRUE(up);
	EXPECT_FALSE(vf_.mac.need_link_check);
	link_reads = 0;
	const uint64_t writes = pair_.vf_regs(1).writes();
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), 0);
		EXPECT_TRUE(up);
	}
	// Writes are compared too: the short path must not send or acknowledge anything.
	EXPECT_EQ(link_reads, 0u) << "after clear-to-send only the reset indication is read";
	EXPECT_EQ(pair_.vf_regs(1).writes(), writes);

	/* The PF resets and pings without clear-to-send until the handshake. */
	pair_.pf_reset(false);
	word[0] = IXGBE_MBX_PF_PING;
	ASSERT_EQ(ixgbe_write_mbx(&pf_, word, 1, 1), 0);
	EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), 0);
	EXPECT_FALSE(up) << "a PF reset makes the link be asked for again";
	// The counter was 0 before this call, so the six reads show that the full check ran again.
	EXPECT_EQ(link_reads, 6u);
	word[0] = IXGBE_MBX_PF_PING | IXGBE_MBX_CLEAR_TO_SEND;

	/* The link bit drops during the re-reads. */
	link_reads = 0;
	// Replaces the hook with one that drops the link on its third read. A single lost reading must
	// end the re-reads at once and report the link as down, although clear-to-send is waiting.
	pair_.vf_regs(1).declare({IXGBE_VFLINKS, 0, ovx::model::RegKind::ro}, [&](ovx::model::RegFile &, uint32_t, uint32_t) {
		return ++link_reads == 3 ? 0u : IXGBE_VFLINKS_UP | (3u << IXGBE_VFLINKS_SPEED_SHIFT);
	});
	ASSERT_EQ(ixgbe_write_mbx(&pf_, word, 1, 1), 0);
	EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), 0);
	EXPECT_FALSE(up);
	EXPECT_EQ(link_reads, 3u);
	// Takes the notice of the message sent above if it is still pending, so the next step depends
	// on its own message.
	ixgbe_check_for_msg(&vf_, 0);

	/* Clear-to-send while the mailbox is not usable yet. */
	vf_.mbx.timeout = 0;
	ASSERT_EQ(ixgbe_write_mbx(&pf_, word, 1, 1), 0);
	EXPECT_EQ(ixgbe_check_mac_link_vf(&vf_, &speed, &up, false), -1);
	EXPECT_FALSE(up);
}

TEST_F(IxgbeVfLayer, LinkSpeeds)
{
	struct Case {
		ixgbe_mac_type type;
		u32 links;
		ixgbe_link_speed speed;
	};
	constexpr u32 UP = IXGBE_VFLINKS_UP, NS = IXGBE_VFLINKS_NON_STD;
	// The non-standard bit matters only on some types: speed field 3 with it is 2.5 Gb on the X550
	// but stays 10 Gb on the 82599. A speed field of 0 is likewise unknown on the 82599 and 10 Mb
	// on the X550EM_X.
	const Case cases[] = {
		{IXGBE_MAC_82599_VF, UP | (3u << 28), IXGBE_LINK_SPEED_10GB_FULL},
		{IXGBE_MAC_82599_VF, UP | (3u << 28) | NS, IXGBE_LINK_SPEED_10GB_FULL},
		{IXGBE_MAC_X550_VF, UP | (3u << 28) | NS, IXGBE_LINK_SPEED_2_5GB_FULL},
		{IXGBE_MAC_X540_VF, UP | (2u << 28), IXGBE_LINK_SPEED_1GB_FULL},
		{IXGBE_MAC_X550EM_A_VF, UP | (1u << 28) | NS, IXGBE_LINK_SPEED_100_FULL},
		{IXGBE_MAC_82599_VF, UP, IXGBE_LINK_SPEED_UNKNOWN},
		{IXGBE_MAC_X550EM_X_VF, UP, IXGBE_LINK_SPEED_10_FULL},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.type << " " << std::hex << c.links);
		// Works on a copy, so that the hypervisor ops and the row's MAC type do not reach vf_.
		ixgbe_hw hv = vf_;
		ixgbevf_hv_init_ops_vf(&hv);
		hv.mac.type = c.type;
		hv.mbx.timeout = 2000;
		hv.mac.need_link_check = true;
		pair_.vf_regs(1).set(IXGBE_VFLINKS, c.links);
		// A value no row expects, so even the unknown speed has to be written by the call.
		ixgbe_link_speed speed = 0xFFFF;
		bool up = false;
		EXPECT_EQ(hv.mac.ops.check_link(&hv, &speed, &up, false), 0);
		EXPECT_TRUE(up) << "the hypervisor variant takes the link register alone";
		EXPECT_FALSE(hv.mac.need_link_check);
		EXPECT_EQ(speed, c.speed);
	}
}

TEST_F(IxgbeVfLayer, HypervisorVariantSendsNothing)
{
	ASSERT_EQ(ixgbevf_hv_init_ops_vf(&vf_), 0);
	// A working poll count and a recent API version, so that the refusals below cannot be blamed
	// on an unusable mailbox.
	ready(3);
	u8 addr[6] = {0x02, 1, 2, 3, 4, 5};
	std::vector<u8> list(6, 1);
	EXPECT_EQ(vf_.mac.ops.reset_hw(&vf_), IXGBE_STATUS_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(vf_.mac.ops.set_rar(&vf_, 0, addr, 0, 0), IXGBE_STATUS_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(vf_.mac.ops.set_uc_addr(&vf_, 2, addr), IXGBE_STATUS_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(vf_.mac.ops.update_mc_addr_list(&vf_, list.data(), 1, next_addr, false),
		  IXGBE_STATUS_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(vf_.mac.ops.set_vfta(&vf_, 1, 0, true, false), IXGBE_STATUS_FEATURE_NOT_SUPPORTED);
	EXPECT_EQ(vf_.mac.ops.update_xcast_mode(&vf_, 1), IXGBE_STATUS_FEATURE_NOT_SUPPORTED);
	// Version 0 is the one accepted. Neither call changes api_version, which stays at the 3 set
	// above.
	EXPECT_EQ(vf_.mac.ops.negotiate_api_version(&vf_, IXGBE_MBX_API_0), 0);
	EXPECT_EQ(vf_.mac.ops.negotiate_api_version(&vf_, IXGBE_MBX_API_3), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(vf_.api_version, 3) << "nothing stored";
	IXGBE_WRITE_REG(&vf_, IXGBE_VFRXDCTL(0), 0x1);
	EXPECT_EQ(vf_.mac.ops.set_rlpml(&vf_, 1518), 0);
	// The length is set in the VF's own register instead of being asked of the PF. The enable bit
	// is kept and 4 is added to the length: 0x1 | 1522 | 0x8000 = 0x85F3.
	EXPECT_EQ(IXGBE_READ_REG(&vf_, IXGBE_VFRXDCTL(0)), 0x1u | (1518 + 4) | 0x8000);
	EXPECT_TRUE(seen_.empty());
	// seen_ grows only when the clock runs, so the send counter is checked as well to catch a
	// message the PF had not polled for yet.
	EXPECT_EQ(vf_.mbx.tx_messages, 0u);
	EXPECT_EQ(vf_.mbx.ops.init_mbx_params, ixgbe_init_mbx_params_vf);
}

TEST_F(IxgbeMailbox, SetUpsFillAndEmptyTheSlots)
{
	ixgbe_hw hw = {};
	// Non-null markers that are never called. They show that the set-up writes null into slots the
	// VF does not support, instead of leaving what was there.
	hw.mac.ops.clear_hw_cntrs = reinterpret_cast<s32 (*)(ixgbe_hw *)>(1);
	hw.mac.ops.clear_vfta = reinterpret_cast<s32 (*)(ixgbe_hw *)>(1);
	ASSERT_EQ(ixgbe_init_ops_vf(&hw), 0);
	EXPECT_EQ(hw.mac.ops.clear_hw_cntrs, nullptr);
	EXPECT_EQ(hw.mac.ops.clear_vfta, nullptr);
	EXPECT_EQ(hw.mac.ops.reset_hw, ixgbe_reset_hw_vf);
	EXPECT_EQ(hw.mac.ops.set_rlpml, ixgbevf_rlpml_set_vf);
	// One queue of each kind until a queue query reports more.
	EXPECT_EQ(hw.mac.max_tx_queues, 1u);
	EXPECT_EQ(hw.mac.max_rx_queues, 1u);
	ixgbe_init_mbx_params_vf(&hw);
	// Zero polls keep posted messages from being sent before the reset handshake, which raises the
	// count to 2000.
	EXPECT_EQ(hw.mbx.timeout, 0);
	EXPECT_EQ(hw.mbx.poll_delay_us, 500u);
	EXPECT_EQ(hw.mbx.size, 16);

	ixgbe_hw pf = {};
	pf.reg_base = pair_.pf_view();
	pf.vendor_id = 0x8086;
	pf.device_id = 0x10FB;
	ASSERT_EQ(ixgbe_init_shared_code(&pf), 0);
	// Checked with ASSERT because the next line calls through this slot.
	ASSERT_EQ(pf.mbx.ops.init_mbx_params, ixgbe_init_mbx_params_pf) << "the 82599 set-up installs the PF mailbox";
	pf.mbx.ops.init_mbx_params(&pf);
	EXPECT_EQ(pf.mbx.ops.read_mbx, ixgbe_read_mbx_pf);
	// No delay and no polls: this is why the PF's posted forms fail at once.
	EXPECT_EQ(pf.mbx.poll_delay_us, 0u);
	EXPECT_EQ(pf.mbx.timeout, 0);

	ixgbe_hw x540 = {};
	x540.reg_base = pair_.pf_view();
	x540.vendor_id = 0x8086;
	x540.device_id = 0x1528;
	ASSERT_EQ(ixgbe_init_shared_code(&x540), 0);
	ASSERT_EQ(x540.mac.type, IXGBE_MAC_X540);
	EXPECT_EQ(x540.mbx.ops.init_mbx_params, ixgbe_init_mbx_params_pf) << "so does the X540's";
}

} // namespace
