/*
 * LLDP, DCB, bandwidth, alternate RAM and debug commands against the
 * firmware model.
 */
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"

namespace {

using namespace i40e_test;
using ovx::model::Cmd;
namespace R = ovx::model::i40e_regs;

using I40eDcbCmds = Model;

// Each step sends a command through the driver, then reads back the descriptor the model recorded
// under that opcode. Since last() returns the latest command of an opcode, a check has to come
// before the next command of the same opcode.
TEST_F(I40eDcbCmds, LldpMibAndAgent)
{
	bring_up();
	std::vector<u8> mib(1500);
	u16 local = 0, remote = 0;
	/* No MIB yet: ENOENT, which DCB start-up takes for "none". */
	EXPECT_EQ(i40e_aq_get_lldp_mib(&hw_, 0, 1, mib.data(), 1500, &local, &remote, nullptr),
		  I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(hw_.aq.asq_last_rc, u32(I40E_AQ_RC_ENOENT));
	Cmd c = aq().last(R::opc::lldp_get_mib);
	EXPECT_EQ(c.u8(16), 0x01);
	// The 0x0200 bit goes with buffers over 512 bytes: it is set here for 1500 and for the
	// 516-byte alternate RAM write, and clear for that test's 512-byte read.
	EXPECT_EQ(c.flags, 0x2000 | 0x1200);
	card_->function(0).remote_mib = {1, 2, 3, 4};
	ASSERT_EQ(i40e_aq_get_lldp_mib(&hw_, 0, 1, mib.data(), 1500, &local, &remote, nullptr), 0);
	EXPECT_EQ(remote, 4);
	EXPECT_EQ(mib[3], 4);
	EXPECT_EQ(i40e_aq_get_lldp_mib(&hw_, 0, 1, nullptr, 1500, &local, &remote, nullptr), I40E_ERR_PARAM);

	// The driver's argument says "enable" but the byte in the descriptor says "disable": true
	// gives 0 and false gives 1.
	ASSERT_EQ(i40e_aq_cfg_lldp_mib_change_event(&hw_, true, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::lldp_mib_change_event).u8(16), 0);
	ASSERT_EQ(i40e_aq_cfg_lldp_mib_change_event(&hw_, false, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::lldp_mib_change_event).u8(16), 1);
	EXPECT_FALSE(card_->function(0).mib_events);

	ASSERT_EQ(i40e_aq_stop_lldp(&hw_, true, nullptr), 0);
	EXPECT_FALSE(card_->function(0).lldp_running);
	ASSERT_EQ(i40e_aq_start_lldp(&hw_, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::lldp_start).u8(16), 1);
	ASSERT_EQ(i40e_aq_start_stop_dcbx(&hw_, false, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::lldp_start_stop_dcbx).u8(16), 0);
	u8 cee[32];
	// The return value says merely that the firmware refused; the cause is in asq_last_rc, which
	// has to be read before another command overwrites it.
	EXPECT_EQ(i40e_aq_get_cee_dcb_config(&hw_, cee, sizeof(cee), nullptr), I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(hw_.aq.asq_last_rc, u32(I40E_AQ_RC_ENOENT));
	u8 tlv[8] = {2, 6};
	u16 mib_len = 0;
	// Both calls are refused over a zero among the length and offset arguments, although the
	// buffer and its size of 8 are good.
	EXPECT_EQ(i40e_aq_update_lldp_tlv(&hw_, 0, tlv, 8, 4, 4, 0, &mib_len, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_add_lldp_tlv(&hw_, 0, tlv, 8, 0, &mib_len, nullptr), I40E_ERR_PARAM);
	ASSERT_EQ(i40e_aq_add_lldp_tlv(&hw_, 1, tlv, 8, 4, &mib_len, nullptr), 0);
	c = aq().last(R::opc::lldp_add_tlv);
	// The first argument, 1, arrives as 0x4, moved two bits up, which leaves the low bits to the
	// MIB type seen in the query above. The 4 at byte 18 is the TLV length.
	EXPECT_EQ(c.u8(16), 0x4);
	EXPECT_EQ(c.u16(18), 4);
	EXPECT_EQ(c.flags & 0x1400, 0x1400);
	ASSERT_EQ(i40e_aq_set_lldp_mib(&hw_, 0, tlv, 8, nullptr), 0);
	EXPECT_EQ(card_->function(0).local_mib.size(), 8u);
	u8 tc = 0;
	ASSERT_EQ(i40e_aq_dcb_ignore_pfc(&hw_, 0x5, true, &tc, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::dcb_ignore_pfc).u8(17), 0x80);
}

// Checks how the bandwidth wrappers turn a plain record pointer into a command: the opcode, the
// buffer length and the direction flags are chosen by the driver, not by the caller.
TEST_F(I40eDcbCmds, BandwidthRecords)
{
	bring_up();
	u8 data[128] = {};
	/* Only the opcodes of the family pass; 0x0412 is refused unsent. */
	const unsigned before = aq().commands();
	EXPECT_EQ(i40e_aq_config_switch_comp_ets(&hw_, 5, data, 0x0412, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_config_switch_comp_ets(&hw_, 5, data, 0x0409, nullptr), I40E_ERR_PARAM);
	// Bring-up sends commands of its own, so the test compares with a count taken after it instead
	// of with zero.
	EXPECT_EQ(aq().commands(), before);
	data[0] = 0x3C;
	ASSERT_EQ(i40e_aq_config_switch_comp_ets(&hw_, 5, data, 0x0414, nullptr), 0);
	Cmd c = aq().last(0x0414);
	EXPECT_EQ(c.flags & 0x1600, 0x1400);
	EXPECT_EQ(c.buf.size(), 128u);
	// The same helper takes a query opcode too. The 0x0400 bit, set for records the driver hands
	// to the firmware, must then be clear, since here the firmware fills the buffer.
	ASSERT_EQ(i40e_aq_config_switch_comp_ets(&hw_, 5, data, 0x0418, nullptr), 0);
	EXPECT_EQ(aq().last(0x0418).flags & 0x1400, 0x1000);

	// The wrappers share one signature, so a table of function pointers can drive them. The size
	// column is what the wrapper must choose itself: data is 128 bytes, more than the largest
	// record of 68.
	struct Case {
		int (*fn)(struct i40e_hw *, u16, void *, struct i40e_aq_cmd_opts *);
		u16 opcode, size, flags;
	} cases[] = {
		{i40e_aq_config_vsi_ets_sla_bw_limit, 0x0406, 64, 0x1400},
		{i40e_aq_config_vsi_tc_bw, 0x0407, 32, 0x1400},
		{i40e_aq_query_vsi_bw_config, 0x0408, 64, 0x1000},
		{i40e_aq_query_vsi_ets_sla_config, 0x040A, 32, 0x1000},
		{i40e_aq_config_switch_comp_ets_bw_limit, 0x0416, 64, 0x1400},
		{i40e_aq_config_switch_comp_bw_config, 0x0417, 32, 0x1400},
		{i40e_aq_query_switch_comp_ets_config, 0x0418, 64, 0x1000},
		{i40e_aq_query_port_ets_config, 0x0419, 68, 0x1000},
		{i40e_aq_query_switch_comp_bw_config, 0x041A, 32, 0x1000},
	};
	for (const Case &k : cases) {
		ASSERT_EQ(k.fn(&hw_, 9, data, nullptr), 0) << std::hex << k.opcode;
		c = aq().last(k.opcode);
		EXPECT_EQ(c.buf.size(), k.size) << std::hex << k.opcode;
		EXPECT_EQ(c.flags & 0x1600, k.flags) << std::hex << k.opcode;
		EXPECT_EQ(c.u16(16), 9);
	}
	ASSERT_EQ(i40e_aq_config_vsi_bw_limit(&hw_, 9, 100, 3, nullptr), 0);
	c = aq().last(0x0400);
	EXPECT_EQ(c.u16(20), 100);
	EXPECT_EQ(c.u8(24), 3);
	ASSERT_EQ(i40e_aq_configure_partition_bw(&hw_, data, nullptr), 0);
	EXPECT_EQ(aq().last(0x041D).buf.size(), 34u);
	ASSERT_EQ(i40e_aq_resume_port_tx(&hw_, nullptr), 0);
}

// Writes and reads the alternate RAM through the driver, compares with the model's own array, and
// then does the same for the debug register commands. The steps share that RAM, so their order
// matters.
TEST_F(I40eDcbCmds, AlternateRamAndDebug)
{
	bring_up();
	// 129 double words are 516 bytes, one word past 512, which makes the write a large-buffer
	// command; the read of 128 words below is exactly 512 bytes and must stay without that flag.
	std::vector<u32> dw(129);
	for (unsigned i = 0; i < dw.size(); i++)
		dw[i] = 0x1000 + i;
	ASSERT_EQ(i40e_aq_alternate_write_indirect(&hw_, 100, 129, dw.data()), 0);
	Cmd c = aq().last(R::opc::alternate_write_indirect);
	EXPECT_EQ(c.buf.size(), 516u);
	EXPECT_EQ(c.flags & 0x1600, 0x1600);
	std::vector<u32> back(128);
	ASSERT_EQ(i40e_aq_alternate_read_indirect(&hw_, 100, 128, back.data()), 0);
	EXPECT_EQ(aq().last(R::opc::alternate_read_indirect).flags & 0x0200, 0);
	EXPECT_EQ(back[127], 0x1000u + 127);

	/* PF 2: maximum at double word 143, minimum at 142; bit 31 marks each valid. */
	hw_.pf_id = 2;
	// Double words 142 and 143 lie inside the range 100 to 228 written above, so these values have
	// to be set after that write.
	card_->function(0).alt_ram[143] = 0x80000064;
	card_->function(0).alt_ram[142] = 0x00000010;
	u32 max = 0, min = 0;
	// The flags start as the opposite of what is expected, so the test fails if the driver leaves
	// either one unwritten.
	bool min_valid = true, max_valid = false;
	ASSERT_EQ(i40e_read_bw_from_alt_ram(&hw_, &max, &min, &min_valid, &max_valid), 0);
	c = aq().last(R::opc::alternate_read);
	EXPECT_EQ(c.u32(16), 143u);
	EXPECT_EQ(c.u32(24), 142u);
	// The value comes back raw, with the valid bit 31 still in it; a caller that wants the number
	// alone has to mask it off.
	EXPECT_EQ(max, 0x80000064u);
	EXPECT_EQ(min, 0x10u);
	EXPECT_TRUE(max_valid);
	EXPECT_FALSE(min_valid);
	EXPECT_EQ(i40e_aq_alternate_read(&hw_, 1, nullptr, 2, nullptr), I40E_ERR_PARAM);
	bool reset = true;
	ASSERT_EQ(i40e_aq_alternate_write_done(&hw_, 1, &reset), 0);
	EXPECT_FALSE(reset);
	ASSERT_EQ(i40e_aq_alternate_write(&hw_, 7, 70, 8, 80), 0);
	EXPECT_EQ(card_->function(0).alt_ram[8], 80u);
	ASSERT_EQ(i40e_aq_alternate_clear(&hw_), 0);
	ASSERT_EQ(i40e_aq_set_oem_mode(&hw_, 1), 0);

	/* The debug register read joins the two halves. */
	aq().handle(R::opc::debug_read_reg, [](Cmd &k) {
		// Bytes 24 to 27 hold the high half and 28 to 31 the low one: 1 << 32 | 0x80000000 gives
		// 0x180000000. The low half has its top bit set, so a sign extension while joining would
		// show.
		k.set32(24, 0x00000001);
		k.set32(28, 0x80000000);
	});
	u64 v = 0;
	ASSERT_EQ(i40e_aq_debug_read_register(&hw_, 0x1234, &v, nullptr), 0);
	EXPECT_EQ(v, 0x0000000180000000ull);
	EXPECT_EQ(i40e_aq_debug_read_register(&hw_, 0x1234, nullptr, nullptr), I40E_ERR_PARAM);
	ASSERT_EQ(i40e_aq_debug_write_register(&hw_, 0x88100, 0x0000000200000003ull, nullptr), 0);
	// The register is 32 bits wide: of 0x0000000200000003 the low half, 3, is what it holds.
	EXPECT_EQ(regs().get(0x88100), 3u);

	u8 dump[256];
	u16 size = 0;
	u8 next_table = 0;
	u32 next_index = 0;
	ASSERT_EQ(i40e_aq_debug_dump(&hw_, 1, 2, 0, sizeof(dump), dump, &size, &next_table, &next_index, nullptr), 0);
	EXPECT_EQ(size, 64);
	EXPECT_EQ(next_table, 0xFF);
	EXPECT_EQ(i40e_aq_debug_dump(&hw_, 1, 2, 0, 0, dump, &size, &next_table, &next_index, nullptr), I40E_ERR_PARAM);
}

} // namespace
