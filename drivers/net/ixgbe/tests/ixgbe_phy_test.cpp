/*
 * The 10 GbE PHY layer against the 82599 model's MDIO master and PHY table
 * on a routed register window, in virtual time: the address scan and the id
 * table, MDIO busy handling, the PHY semaphore, copper advertisement, the
 * nl PHY's EEPROM script, resets, over-temperature, power and the
 * management veto.
 */
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model_mdio.h"
#include "ixgbe_phy.h"
#include "model_clock.h"
#include "model_nvm.h"
#include "model_script.h"

namespace {

using ovx::model::IxgbeMdio;
using ovx::model::RegFile;
using ovx::model::RegKind;
using ovx::model::RegWindow;
using ovx::model::VirtualClock;

constexpr u32 EEC = 0x10010, EERD = 0x10014, SWSM = 0x10140, SWFW = 0x10160, FWSM = 0x10148, MMNGC = 0x42D0;

class IxgbePhy : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(win_.ok());
		words_.assign(256, 0xFFFF);
		r().set(EEC, IXGBE_EEC_PRES | (2u << IXGBE_EEC_SIZE_SHIFT));
		ovx::model::declare_word_read(r(), EERD, "EERD", {}, words_);
		r().declare({SWSM, 0, RegKind::sor, 1, 4, IXGBE_SW_SEMAPHORE_DRIVER});
		mdio_.declare(r());
		hw_.reg_base = win_.view();
		hw_.vendor_id = 0x8086;
		hw_.device_id = 0x10F8;
		ASSERT_EQ(ixgbe_init_shared_code(&hw_), 0);
		ASSERT_EQ(ixgbe_init_phy_ops_generic(&hw_), 0);
		hw_.eeprom.ops.read_eeprom = ixgbe_read_eerd_generic;
	}
	RegFile &r() { return win_.regs(); }

	VirtualClock clock_;
	RegWindow win_{0x20000};
	IxgbeMdio mdio_;
	std::vector<u16> words_;
	ixgbe_hw hw_ = {};
};

TEST_F(IxgbePhy, ScanFindsTheFirstAnsweringAddressAndTypesItsId)
{
	struct Case {
		u32 id;
		u16 ext;
		u32 type;
	} cases[] = {
		{0x00A19410, 0, IXGBE_PHY_TYPE_TN},
		{0x01540200, 0, IXGBE_PHY_TYPE_COPPER_10G},
		{0x01540250, 0, IXGBE_PHY_TYPE_EXT_T_X550EM},
		{0x01410EA0, 0, IXGBE_PHY_TYPE_EXT_1G_COPPER},
		{0x0043A400, 0, IXGBE_PHY_TYPE_ID_0043A400},
		{0x03429050, 0, IXGBE_PHY_TYPE_NL},
		{0x01540222, 0x0004, IXGBE_PHY_TYPE_COPPER_OTHER}, /* not in the table: abilities decide */
		{0x01540222, 0x0020, IXGBE_PHY_TYPE_COPPER_OTHER},
		{0x01540222, 0x0080, IXGBE_PHY_TYPE_GENERIC},
	};
	for (const Case &c : cases) {
		mdio_.clear();
		auto &phy = mdio_.phy(5);
		phy.set_id(c.id | 0x3); /* revision 3 in the low nibble */
		phy.regs[{1, 0xB}] = c.ext;
		hw_.phy.type = 0;
		hw_.phy.id = 0;
		EXPECT_EQ(ixgbe_identify_phy_generic(&hw_), 0) << std::hex << c.id;
		EXPECT_EQ(hw_.phy.mdio_addr, 5u);
		EXPECT_EQ(hw_.phy.id, c.id & ~0xFu) << "the revision nibble masked off";
		EXPECT_EQ(hw_.phy.revision, 3u);
		EXPECT_EQ(hw_.phy.type, c.type) << std::hex << c.id << " ext " << c.ext;
	}
	EXPECT_EQ(hw_.phy.semaphore_mask, IXGBE_SWFW_PHY0) << "LAN id 0";
	/* Ids of the table with a low nibble: the table answers them, the scan
	 * (which masks the revision off) never presents them. */
	EXPECT_EQ(ixgbe_get_phy_type_from_id(0x01540221), (u32)IXGBE_PHY_TYPE_COPPER_10G);
	EXPECT_EQ(ixgbe_get_phy_type_from_id(0x01540223), (u32)IXGBE_PHY_TYPE_COPPER_10G);
	EXPECT_EQ(ixgbe_get_phy_type_from_id(0x01540222), (u32)IXGBE_PHY_TYPE_UNKNOWN);
	EXPECT_EQ(r().get(SWFW), 0u) << "every access released the semaphore";

	/* Identified once: a second call reads nothing. */
	const size_t cycles = mdio_.cycles.size();
	EXPECT_EQ(ixgbe_identify_phy_generic(&hw_), 0);
	EXPECT_EQ(mdio_.cycles.size(), cycles);

	/* Nobody answers: all 32 addresses tried, then address 0. */
	mdio_.clear();
	mdio_.cycles.clear();
	hw_.phy.type = 0;
	EXPECT_EQ(ixgbe_identify_phy_generic(&hw_), IXGBE_STATUS_PHY_ADDR_INVALID);
	EXPECT_EQ(hw_.phy.mdio_addr, 0u);
	EXPECT_EQ(mdio_.reads_started(), 32u);

	/* An address given by the interface selection, and one that is empty there. */
	mdio_.phy(9).set_id(0x00A19410);
	hw_.phy.interface_select = 9 << 3;
	EXPECT_EQ(ixgbe_identify_phy_generic(&hw_), 0);
	EXPECT_EQ(hw_.phy.mdio_addr, 9u);
	hw_.phy.type = 0;
	hw_.phy.interface_select = 8 << 3;
	EXPECT_EQ(ixgbe_identify_phy_generic(&hw_), IXGBE_STATUS_PHY_ADDR_INVALID);
}

TEST_F(IxgbePhy, MdioBusyBitAndTheSemaphore)
{
	mdio_.phy(0).regs[{7, 0x20}] = 0xBEEF;
	hw_.phy.mdio_addr = 0;
	hw_.phy.semaphore_mask = IXGBE_SWFW_PHY0;

	/* Clearing on the 100th poll of each cycle still succeeds. */
	mdio_.busy_reads = 99;
	u16 v = 0;
	EXPECT_EQ(ixgbe_read_phy_reg_mdi(&hw_, 0x20, 7, &v), 0);
	EXPECT_EQ(v, 0xBEEF);
	mdio_.busy_reads = 100;
	EXPECT_EQ(ixgbe_read_phy_reg_mdi(&hw_, 0x20, 7, &v), IXGBE_STATUS_PHY);

	/* Never clearing: 1 ms of polls and no read cycle after the address cycle. */
	mdio_.busy_reads = -1;
	mdio_.cycles.clear();
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_read_phy_reg_mdi(&hw_, 0x20, 7, &v), IXGBE_STATUS_PHY);
	EXPECT_EQ(clock_.now_us() - t0, 1000u);
	ASSERT_EQ(mdio_.cycles.size(), 1u);
	EXPECT_EQ(mdio_.cycles[0].op, 0u) << "the address cycle only";
	EXPECT_EQ(ixgbe_write_phy_reg_mdi(&hw_, 0x20, 7, 1), IXGBE_STATUS_PHY);
	mdio_.busy_reads = 0;

	/* The locked pair: the firmware holding the PHY bit stops it before MDIO. */
	r().set(SWFW, IXGBE_SWFW_PHY0 << IXGBE_SWFW_FW_SHIFT);
	mdio_.cycles.clear();
	EXPECT_EQ(ixgbe_read_phy_reg_generic(&hw_, 0x20, 7, &v), IXGBE_STATUS_SWFW_SYNC);
	r().set(SWFW, IXGBE_SWFW_PHY0 << IXGBE_SWFW_FW_SHIFT); /* the wait forced it out: held again */
	EXPECT_EQ(ixgbe_write_phy_reg_generic(&hw_, 0x20, 7, 1), IXGBE_STATUS_SWFW_SYNC);
	EXPECT_TRUE(mdio_.cycles.empty());
	r().set(SWFW, 0);
	EXPECT_EQ(ixgbe_write_phy_reg_generic(&hw_, 0x20, 7, 0x1234), 0);
	EXPECT_EQ(mdio_.phy(0).get(7, 0x20), 0x1234);
	EXPECT_EQ(r().get(SWFW), 0u);
}

TEST_F(IxgbePhy, CopperAdvertisementAndCapabilities)
{
	auto &phy = mdio_.phy(1);
	phy.set_id(0x01540200);
	phy.regs[{1, 4}] = 0x0031; /* 10G, 1G, 100M */
	phy.regs[{7, 0x10}] = 0x0180;
	ASSERT_EQ(ixgbe_identify_phy_generic(&hw_), 0);

	EXPECT_EQ(ixgbe_setup_phy_link_speed_generic(&hw_, 0x0FFF, false), 0);
	EXPECT_EQ(hw_.phy.autoneg_advertised, 0x0CAAu);
	EXPECT_EQ(hw_.phy.speeds_supported, 0xA8u);
	EXPECT_EQ(phy.get(7, 0x20), 0x1000);
	EXPECT_EQ(phy.get(7, 0xC400), 0x8000);
	EXPECT_EQ(phy.get(7, 0x10), 0x0100) << "bit 7 cleared, bit 8 for 100 Mb/s";
	EXPECT_EQ(phy.get(7, 0), 0x0200) << "negotiation restarted";

	ixgbe_link_speed speed = 0;
	bool an = false;
	EXPECT_EQ(ixgbe_get_copper_link_capabilities_generic(&hw_, &speed, &an), 0);
	EXPECT_EQ(speed, 0xA8u);
	EXPECT_TRUE(an);

	/* 1 Gb/s alone; with the veto set nothing restarts the negotiation. */
	phy.regs[{7, 0}] = 0;
	r().set(MMNGC, 1);
	EXPECT_EQ(ixgbe_setup_phy_link_speed_generic(&hw_, IXGBE_LINK_SPEED_1GB_FULL, false), 0);
	EXPECT_EQ(phy.get(7, 0x20), 0);
	EXPECT_EQ(phy.get(7, 0xC400), 0x8000);
	EXPECT_EQ(phy.get(7, 0x10), 0);
	EXPECT_EQ(phy.get(7, 0), 0);
	EXPECT_TRUE(ixgbe_check_reset_blocked(&hw_));
	hw_.mac.type = IXGBE_MAC_82598;
	EXPECT_FALSE(ixgbe_check_reset_blocked(&hw_)) << "the 82598 has no veto";
	hw_.mac.type = IXGBE_MAC_82599;
	r().set(MMNGC, 0);

	/* An X550EM_x port never advertises 100 Mb/s. */
	hw_.mac.type = IXGBE_MAC_X550EM_X;
	hw_.phy.speeds_supported = 0;
	EXPECT_EQ(ixgbe_setup_phy_link_speed_generic(&hw_, 0x0FFF, false), 0);
	EXPECT_EQ(hw_.phy.speeds_supported, 0xA0u);
	EXPECT_EQ(phy.get(7, 0x10) & 0x0100, 0);
}

TEST_F(IxgbePhy, TnxLinkCheckAndSetUp)
{
	auto &phy = mdio_.phy(0);
	phy.set_id(0x00A19410);
	phy.regs[{1, 4}] = 0x0011;
	phy.regs[{0x1E, 0xB}] = 0x0123;
	ASSERT_EQ(ixgbe_identify_phy_generic(&hw_), 0);
	hw_.phy.autoneg_advertised = IXGBE_LINK_SPEED_1GB_FULL;
	EXPECT_EQ(ixgbe_setup_phy_link_tnx(&hw_), 0);
	EXPECT_EQ(phy.get(7, 0x20), 0);
	EXPECT_EQ(phy.get(7, 0x17), 0x4000);
	EXPECT_EQ(phy.get(7, 0x10), 0) << "100 Mb/s not supported: left alone";

	ixgbe_link_speed speed = 0;
	bool up = true;
	EXPECT_EQ(ixgbe_check_phy_link_tnx(&hw_, &speed, &up), 0);
	EXPECT_FALSE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_10GB_FULL);
	phy.regs[{0x1E, 1}] = 0x0018;
	EXPECT_EQ(ixgbe_check_phy_link_tnx(&hw_, &speed, &up), 0);
	EXPECT_TRUE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_1GB_FULL);
	u16 fw = 0;
	EXPECT_EQ(ixgbe_get_phy_firmware_version_tnx(&hw_, &fw), 0);
	EXPECT_EQ(fw, 0x0123);
}

TEST_F(IxgbePhy, ResetsOverTemperatureAndPower)
{
	auto &phy = mdio_.phy(0);
	phy.set_id(0x00A19410);
	hw_.device_id = 0x151C;
	ASSERT_EQ(ixgbe_identify_phy_generic(&hw_), 0);

	/* The alarm set and no reset asked for: nothing written. */
	phy.regs[{1, 0x9005}] = 0x0008;
	EXPECT_EQ(ixgbe_tn_check_overtemp(&hw_), IXGBE_STATUS_OVERTEMP);
	hw_.phy.reset_if_overtemp = 0;
	EXPECT_EQ(ixgbe_reset_phy_generic(&hw_), 0);
	EXPECT_TRUE(mdio_.writes().empty());
	hw_.device_id = 0x10F8;
	EXPECT_EQ(ixgbe_tn_check_overtemp(&hw_), 0) << "only the copper device has the alarm";

	/* A reset that completes, and one whose bit stays: 30 polls of 100 ms. */
	EXPECT_EQ(ixgbe_reset_phy_generic(&hw_), 0);
	ASSERT_EQ(mdio_.writes().size(), 1u);
	EXPECT_EQ(mdio_.writes()[0].dev, 4u);
	EXPECT_EQ(mdio_.writes()[0].data, 0x8000);
	phy.reset_stuck = true;
	uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_reset_phy_generic(&hw_), IXGBE_STATUS_RESET_FAILED);
	EXPECT_GE(clock_.now_us() - t0, 3000000u) << "30 x 100 ms";
	EXPECT_LT(clock_.now_us() - t0, 3100000u);
	phy.reset_stuck = false;

	/* No PHY type: reset does nothing. */
	hw_.phy.type = IXGBE_PHY_TYPE_NONE;
	mdio_.cycles.clear();
	EXPECT_EQ(ixgbe_reset_phy_generic(&hw_), 0);
	EXPECT_TRUE(mdio_.cycles.empty());
	hw_.phy.type = IXGBE_PHY_TYPE_TN;

	/* Power: on clears the low-power bit; off with manageability present changes nothing. */
	phy.regs[{0x1E, 0}] = 0x0800;
	EXPECT_EQ(ixgbe_set_copper_phy_power(&hw_, true), 0);
	EXPECT_EQ(phy.get(0x1E, 0), 0);
	r().set(FWSM, IXGBE_FW_STATUS_MODE_PASS_THROUGH);
	mdio_.cycles.clear();
	EXPECT_EQ(ixgbe_set_copper_phy_power(&hw_, false), 0);
	EXPECT_TRUE(mdio_.cycles.empty());
	r().set(FWSM, 0);
	r().set(MMNGC, 1);
	EXPECT_EQ(ixgbe_set_copper_phy_power(&hw_, false), 0);
	EXPECT_EQ(phy.get(0x1E, 0), 0) << "the veto keeps it powered";
	r().set(MMNGC, 0);
	EXPECT_EQ(ixgbe_set_copper_phy_power(&hw_, false), 0);
	EXPECT_EQ(phy.get(0x1E, 0), 0x0800);
}

TEST_F(IxgbePhy, NlResetRunsTheEepromScript)
{
	mdio_.phy(0).set_id(0x03429050);
	ASSERT_EQ(ixgbe_identify_phy_generic(&hw_), 0);
	ASSERT_EQ(hw_.phy.type, (u32)IXGBE_PHY_TYPE_NL);
	hw_.phy.sfp_type = IXGBE_SFP_TYPE_SRLR_PORT0;
	words_[0x2B] = 0x80;
	words_[0x81] = 5; /* module type 5 ... */
	words_[0x82] = 0x90; /* ... its data */
	words_[0x83] = 0xFFFF;
	const std::vector<u16> script = {0x0000, 0x1002, 0xC000, 0x1111, 0x2222, 0x0005, 0xF000, 0xFFFF};
	for (size_t i = 0; i < script.size(); i++)
		words_[0x90 + i] = script[i];

	mdio_.cycles.clear();
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(ixgbe_reset_phy_nl(&hw_), 0);
	const auto w = mdio_.writes();
	ASSERT_EQ(w.size(), 3u);
	EXPECT_EQ(w[0].dev, 4u) << "the reset first";
	EXPECT_EQ(w[1].dev, 1u);
	EXPECT_EQ(w[1].reg, 0xC000u);
	EXPECT_EQ(w[1].data, 0x1111);
	EXPECT_EQ(w[2].reg, 0xC001u);
	EXPECT_EQ(w[2].data, 0x2222);
	EXPECT_GE(clock_.now_us() - t0, 5000u) << "the 5 ms wait word";

	/* A bad control nibble, an end code other than 0 or 0xFFF, a script that runs off the image. */
	for (u16 bad : {u16(0x2000), u16(0xF123)}) {
		words_[0x91] = bad;
		EXPECT_EQ(ixgbe_reset_phy_nl(&hw_), IXGBE_STATUS_PHY) << std::hex << bad;
	}
	for (size_t i = 0x91; i < words_.size(); i++)
		words_[i] = 0x0000;
	EXPECT_EQ(ixgbe_reset_phy_nl(&hw_), IXGBE_STATUS_PHY) << "the image ends before the end word";

	/* No sequence for the module: the lookup's status. */
	hw_.phy.sfp_type = IXGBE_SFP_TYPE_UNKNOWN;
	EXPECT_EQ(ixgbe_reset_phy_nl(&hw_), IXGBE_STATUS_SFP_NOT_SUPPORTED);
	/* The reset bit stuck: 100 reads, then -3. */
	mdio_.phy(0).reset_stuck = true;
	EXPECT_EQ(ixgbe_reset_phy_nl(&hw_), IXGBE_STATUS_PHY);
	/* Resets vetoed: nothing at all. */
	r().set(MMNGC, 1);
	mdio_.cycles.clear();
	EXPECT_EQ(ixgbe_reset_phy_nl(&hw_), 0);
	EXPECT_TRUE(mdio_.cycles.empty());
}

} // namespace
