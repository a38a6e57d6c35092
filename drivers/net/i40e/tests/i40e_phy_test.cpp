/*
 * Link and PHY commands on the controller model, and the MDIO register
 * path checked step by step by the scripted fake.
 */
#include "i40e_fixture.h"
#include "i40e_model_regs.h"
#include "model_script.h"

namespace {

using namespace i40e_test;
using ovx::model::Cmd;
using ovx::model::Script;
using ovx::model::ScriptStep;
namespace R = ovx::model::i40e_regs;

using I40ePhy = Model;

// Runs the shared-code link and PHY calls against a controller model and judges them by what
// reaches the hardware side. Settings are planted in function 0 of the card, a driver call is
// made, and the last admin queue descriptor is then read back by byte offset, parameters starting
// at byte 16. Injected return codes exercise the failure paths. Where registers are driven
// directly, a Script lists the expected accesses in order and must be fully consumed before its
// scope ends.
TEST_F(I40ePhy, LinkInfoQuirksAndFlowControlMode)
{
	struct Case {
		uint16_t fw_major, fw_minor;
		// In an_flags 0x40 stands for mode bit 1 and 0x20 for mode bit 2, so 0x60 gives 3. Type
		// 0x0E is stored as 0x16 at firmware 4.33 but unchanged at 4.40 and 5.0.
		uint8_t phy_type, an_flags;
		u32 stored, fc, media;
	} cases[] = {
		{4, 33, 0x0E, 0x60, 0x16, 3, 0}, /* media from the type as reported */
		{4, 40, 0x0E, 0x40, 0x0E, 1, 0},
		{5, 0, 0x0E, 0x20, 0x0E, 2, 0},
		{5, 0, 0x03, 0x00, 0x03, 0, 3},
	};
	for (const Case &c : cases) {
		make();
		// Version and PHY are planted before the init calls, so whatever the driver reads while
		// coming up already belongs to this row.
		card_->function(0).fw_major = c.fw_major;
		card_->function(0).fw_minor = c.fw_minor;
		card_->function(0).phy.phy_type = c.phy_type;
		card_->function(0).phy.an_flags = c.an_flags;
		ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
		ASSERT_EQ(i40e_init_adminq(&hw_), 0);
		struct i40e_link_status li {};
		ASSERT_EQ(i40e_aq_get_link_info(&hw_, true, &li, nullptr), 0);
		EXPECT_EQ(li.phy_type, c.stored) << c.fw_major << "." << c.fw_minor;
		EXPECT_EQ(hw_.fc_current_mode, c.fc) << int(c.an_flags);
		EXPECT_EQ(hw_.phy.media_type, c.media);
		EXPECT_EQ(li.max_frame, 9728);
		EXPECT_EQ(li.lse_on, 1);
		EXPECT_EQ(li.cfg_low, 3);
		EXPECT_EQ(li.cfg_flag, 1);
		EXPECT_FALSE(hw_.phy.get_link_info);
		// Each row builds its own controller with make(), so the previous one has to go first. The
		// framework calls TearDown() once more after the loop, which must therefore tolerate a
		// second call.
		TearDown();
	}
}

TEST_F(I40ePhy, LinkStatusRefreshAndFailure)
{
	bring_up();
	card_->function(0).set_link(true, 0x10);
	bool up = false;
	ASSERT_EQ(i40e_get_link_status(&hw_, &up), 0);
	EXPECT_TRUE(up);
	EXPECT_EQ(aq().last(R::opc::get_link_status).u16(16), 0x3);
	/* Events were enabled: a change posts 0x0607 on the receive ring. */
	card_->function(0).set_link(false);
	struct i40e_aq_event e {};
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, nullptr), 0);
	EXPECT_EQ(e.desc.opcode, 0x0607);
	/* A failed query leaves both records as they were. */
	hw_.phy.get_link_info = true;
	// A full copy is taken so that memcmp catches a partial update of the record, not just a
	// changed link state.
	const struct i40e_link_status before = hw_.phy.link_info;
	aq().inject(R::opc::get_link_status, R::rc::eio);
	EXPECT_EQ(i40e_get_link_status(&hw_, &up), I40E_ERR_ADMIN_QUEUE_ERROR);
	// The model's link is down by now; up still reads true because a failing call leaves its
	// output alone.
	EXPECT_TRUE(up);
	EXPECT_EQ(memcmp(&before, &hw_.phy.link_info, sizeof(before)), 0);
	// The flag stays set after a failure, so the next caller asks the firmware again instead of
	// using the old record.
	EXPECT_TRUE(hw_.phy.get_link_info);
	EXPECT_EQ(i40e_get_link_speed(&hw_), 0u);
	/* The module information is read when the gate bit is set. */
	card_->function(0).phy.link_flags = 0x40;
	ASSERT_EQ(i40e_update_link_info(&hw_), 0);
	EXPECT_EQ(hw_.phy.link_info.ability_bits, 0x0C);
	EXPECT_EQ(hw_.phy.link_info.module_bytes[1], 0x22);
}

TEST_F(I40ePhy, SetFlowControl)
{
	bring_up();
	/* Both pause bits are already on: nothing is configured, the link is refreshed. */
	hw_.fc_requested_mode = 3;
	// Primed with a nonzero value, so reading 0 afterwards proves that the call wrote it.
	u8 failures = 0xFF;
	const unsigned links = aq().count(R::opc::get_link_status);
	EXPECT_EQ(i40e_set_fc(&hw_, &failures, true), 0);
	EXPECT_EQ(failures, 0);
	EXPECT_EQ(card_->function(0).phy_configs, 0u);
	EXPECT_EQ(aq().count(R::opc::get_link_status), links + 1);
	/* Receive pause only: the configuration carries 0x2 and the restart bit. */
	hw_.fc_requested_mode = 1;
	EXPECT_EQ(i40e_set_fc(&hw_, &failures, true), 0);
	Cmd c = aq().last(R::opc::set_phy_config);
	// 0x22 is receive pause 0x2 plus the restart bit 0x20, requested by the last argument being
	// true.
	EXPECT_EQ(c.u8(21), 0x22);
	EXPECT_EQ(c.u32(16), 1u << 6);
	EXPECT_EQ(c.u8(30), 0x0C);
	/* A refused configuration is a failure bit, not the status. */
	hw_.fc_requested_mode = 2;
	aq().inject(R::opc::set_phy_config, R::rc::einval);
	EXPECT_EQ(i40e_set_fc(&hw_, &failures, false), 0);
	EXPECT_EQ(failures, I40E_SET_FC_AQ_FAIL_SET);
	/* Abilities refused with EIO: unknown PHY. */
	aq().inject(R::opc::get_phy_abilities, R::rc::eio);
	EXPECT_EQ(i40e_set_fc(&hw_, &failures, false), I40E_ERR_UNKNOWN_PHY);
	// The value is exactly the read failure: the set failure left by the previous call does not
	// linger.
	EXPECT_EQ(failures, I40E_SET_FC_AQ_FAIL_GET);
}

TEST_F(I40ePhy, CommandFields)
{
	bring_up();
	EXPECT_EQ(i40e_aq_set_mac_config(&hw_, 9728, true, 0x13, nullptr), 0);
	Cmd c = aq().last(R::opc::set_mac_config);
	EXPECT_EQ(c.u16(16), 9728);
	// The pacing argument 0x13 is wider than its field: 0x3 remains, shifted to bit 3, and with
	// 0x04 for the true argument the byte is 0x1C.
	EXPECT_EQ(c.u8(18), 0x04 | 0x3 << 3);
	EXPECT_EQ(i40e_aq_set_mac_config(&hw_, 0, true, 0, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_set_link_restart_an(&hw_, true, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::set_link_restart_an).u8(16), 0x06);
	EXPECT_EQ(i40e_aq_set_phy_int_mask(&hw_, 0xABCD, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::set_phy_int_mask).u16(24), 0xABCD);
	// The two 32-bit halves differ, so swapping them on either the write or the read would show.
	EXPECT_EQ(i40e_aq_set_local_advt_reg(&hw_, 0x0000A5A5DEADBEEFull, nullptr), 0);
	u64 v = 0;
	EXPECT_EQ(i40e_aq_get_local_advt_reg(&hw_, &v, nullptr), 0);
	EXPECT_EQ(v, 0x0000A5A5DEADBEEFull);
	EXPECT_EQ(i40e_aq_get_partner_advt(&hw_, &v, nullptr), 0);
	EXPECT_EQ(v, 0x0000123400005678ull);
	struct i40e_aq_get_phy_abilities_resp ab {};
	EXPECT_EQ(i40e_aq_get_phy_capabilities(&hw_, true, true, &ab, nullptr), 0);
	c = aq().last(R::opc::get_phy_abilities);
	EXPECT_EQ(c.u32(16), 3u);
	// 0x1000 announces an attached buffer and 0x200 a large one, needed because the 536-byte reply
	// is over 512 bytes.
	EXPECT_EQ(c.flags & 0x1200, 0x1200);
	EXPECT_EQ(c.buf.size(), 536u);
	EXPECT_EQ(hw_.phy.phy_types, 1ull << 6);
	EXPECT_EQ(i40e_aq_get_phy_capabilities(&hw_, false, false, nullptr, nullptr), I40E_ERR_PARAM);
}

TEST_F(I40ePhy, MdioRegistersAsTheScriptWants)
{
	bring_up();
	hw_.func_caps.mdio_port_num = 1;
	// These registers are repeated per port, 4 bytes apart; the + 4 follows from mdio_port_num
	// being 1.
	const u32 msca = R::GLGEN_MSCA + 4, msrwd = R::GLGEN_MSRWD + 4, sel = R::GLGEN_MDIO_I2C_SEL + 4;
	{
		/* Clause 22 on 0x37D1: the device argument plays no part. */
		Script s(regs(), {
			ScriptStep::write(msca, 0x58000000 | 5u << 16 | 3u << 21),
			ScriptStep::read(msca, 0, 0x40000000),
			ScriptStep::read(msrwd, 0xBEEF0000, 0xFFFF0000),
		});
		hw_.device_id = 0x37D1;
		u16 v = 0;
		// Register 5 goes to bit 16 and PHY address 3 to bit 21, making the command 0x58650000;
		// 0x1F appears nowhere in it. The result comes from the upper half of the data register.
		EXPECT_EQ(i40e_read_phy_register(&hw_, 0x1F, 5, 3, &v), 0);
		EXPECT_EQ(v, 0xBEEF);
		EXPECT_TRUE(s.done()) << s.report();
	}
	hw_.device_id = 0x1583;
	u16 v = 0;
	// The generic read picks its clause by device id and refuses this one, although the LED call
	// below works with the same id.
	EXPECT_EQ(i40e_read_phy_register(&hw_, 0x1E, 5, 3, &v), I40E_ERR_UNKNOWN_PHY);
	{
		/* API 1.5: the PHY's LED register by clause 45 through the MDIO registers. */
		Script s(regs(), {
			ScriptStep::read(sel, 7u << 5, ~0u),
			ScriptStep::write(msca, 0xC0000000 | 0x1Eu << 16 | 0xC430 | 7u << 21),
			ScriptStep::read(msca, 0, 0x40000000),
			ScriptStep::write(msca, 0xCC000000 | 0x1Eu << 16 | 7u << 21),
			ScriptStep::read(msca, 0, 0x40000000),
			ScriptStep::read(msrwd, 0x0010u << 16, 0xFFFF0000),
		});
		u16 reg = 0;
		// The PHY address is not passed in: the select register yields 7, which both commands
		// carry at bit 21. Clause 45 needs an address cycle first and then a read cycle, each
		// waiting for the busy bit to clear.
		EXPECT_EQ(i40e_led_get_phy(&hw_, &reg, &v), 0);
		EXPECT_EQ(reg, 0xC430);
		EXPECT_EQ(v, 0x0010);
		EXPECT_TRUE(s.done()) << s.report();
	}
	EXPECT_EQ(aq().count(R::opc::get_phy_register), 0u);
	/* A busy bit that never falls: -37 after 1000 polls. */
	regs().hold(msca, 0x40000000);
	hw_.device_id = 0x1589;
	EXPECT_EQ(i40e_read_phy_register(&hw_, 0x1E, 5, 3, &v), I40E_ERR_TIMEOUT);
	regs().clear_knobs();
}

TEST_F(I40ePhy, FirmwarePhyAccessFromApiOneSeven)
{
	bring_up(I40eVariant::xl710_api17);
	// The model keys its PHY registers by device address in the upper half and register number in
	// the lower, here 0x1EC430.
	card_->function(0).phy.regs[0x1E << 16 | 0xC430] = 0x00F0;
	u16 reg = 0, v = 0;
	EXPECT_EQ(i40e_led_get_phy(&hw_, &reg, &v), 0);
	EXPECT_EQ(v, 0x00F0);
	Cmd c = aq().last(R::opc::get_phy_register);
	EXPECT_EQ(c.u8(16), 1);
	EXPECT_EQ(c.u8(17), 0x1E);
	EXPECT_EQ(c.u32(20), 0xC430u);
	// Bit 31 marks a saved value to be put back, so the low 16 bits, 0x0041, are written as they
	// are. Without that bit, the call below switches the LED on by hand and the register becomes
	// 0x0100.
	EXPECT_EQ(i40e_led_set_phy(&hw_, true, 0xC430, 0x80000041), 0);
	EXPECT_EQ(card_->function(0).phy.regs[0x1E << 16 | 0xC430], 0x0041u);
	EXPECT_EQ(i40e_led_set_phy(&hw_, true, 0xC430, 0x41), 0);
	EXPECT_EQ(card_->function(0).phy.regs[0x1E << 16 | 0xC430], 0x0100u);
}

} // namespace
