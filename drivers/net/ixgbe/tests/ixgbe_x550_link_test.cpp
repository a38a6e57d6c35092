/*
 * The X550 family's link against its variant models on routed register
 * windows (no root, no hugepages), in virtual time: PHY set-up and reset
 * per device id, the internal PHY's sideband values for KR, SGMII, XFI and
 * SFI, the SFP set-ups, the firmware PHY's activities, the retimer reset two
 * ports agree on, and the external 10GBASE-T PHY's checks.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model_regs.h"
#include "ixgbe_phy.h"
#include "ixgbe_variant_model.h"
#include "ixgbe_x540.h"
#include "ixgbe_x550.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ovx::model::IxgbeVariantModel;
using ovx::model::RegWindow;
using ovx::model::VirtualClock;
namespace mx5 = ovx::model::x550;

/* A port on the variant row of `row`, driven as device `device` (a device
 * id without a row of its own borrows one that has its MAC type). */
struct Port {
	explicit Port(u16 row, unsigned lan = 0, u16 device = 0)
		: win(ovx::model::ixgbe_variant(row)->bar_len), model(win.regs(), row, lan)
	{
		hw.reg_base = win.view();
		hw.vendor_id = IXGBE_INTEL_VENDOR_ID;
		hw.device_id = device ? device : row;
		hw.bus.lan_id = (u8)lan;
		EXPECT_EQ(ixgbe_init_shared_code(&hw), 0);
	}
	u32 held() const { return model.sync() & 0x1C0F; }
	u32 sb(u32 reg) { return model.sideband[reg]; }

	RegWindow win;
	IxgbeVariantModel model;
	ixgbe_hw hw = {};
};

template <typename F> bool is(F *slot, F *fn) { return slot == fn; }

TEST(IxgbeX550Link, SetUpAndResetPerDeviceId)
{
	struct Case {
		u16 device;
		u32 phy_type;
		ixgbe_link_speed caps;
		bool autoneg;
		u64 layers;
	} cases[] = {
		{0x15AB, IXGBE_PHY_TYPE_X550EM_KR, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, true, 0xA00},
		{0x15AC, IXGBE_PHY_TYPE_UNKNOWN, IXGBE_LINK_SPEED_10GB_FULL, false, 0},
		{0x15C2, IXGBE_PHY_TYPE_X550EM_KR, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, true, 0xA00},
		{0x15C6, IXGBE_PHY_TYPE_SGMII, IXGBE_LINK_SPEED_1GB_FULL, true, 0x200},
		{0x15C7, IXGBE_PHY_TYPE_SGMII, IXGBE_LINK_SPEED_1GB_FULL, true, 0x200},
		{0x15E4, IXGBE_PHY_TYPE_FW, 0, true, 0x8006},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.device);
		VirtualClock clock;
		Port p(c.device);
		ixgbe_hw &hw = p.hw;
		EXPECT_TRUE(is(hw.mac.ops.reset_hw, ixgbe_reset_hw_X550em));
		EXPECT_TRUE(is(hw.mac.ops.get_link_capabilities, ixgbe_get_link_capabilities_X550em));
		EXPECT_TRUE(is(hw.mac.ops.get_supported_physical_layer, ixgbe_get_supported_physical_layer_X550em));
		EXPECT_TRUE(is(hw.mac.ops.setup_sfp_modules, ixgbe_setup_sfp_modules_X550em));
		EXPECT_TRUE(is(hw.phy.ops.init_phy_ops, ixgbe_init_phy_ops_X550em));
		EXPECT_TRUE(c.device == 0x15E4 ? is(hw.phy.ops.identify_phy, ixgbe_identify_phy_fw)
					       : is(hw.phy.ops.identify_phy, ixgbe_identify_phy_x550em));
		ASSERT_EQ(ixgbe_reset_hw(&hw), 0);
		EXPECT_EQ(p.model.resets, 1u);
		EXPECT_EQ(p.model.last_reset, (u32)IXGBE_CTRL_LNK_RST); /* the link was up: kept */
		EXPECT_EQ(hw.mac.rar_count, 128u);
		EXPECT_EQ(p.held(), 0u);
		EXPECT_FALSE(p.model.token_held);
		EXPECT_EQ(hw.phy.type, c.phy_type);
		ixgbe_link_speed speed = 0;
		bool autoneg = false;
		ASSERT_EQ(ixgbe_get_link_capabilities(&hw, &speed, &autoneg), 0);
		EXPECT_EQ(speed, c.device == 0x15E4 ? hw.phy.speeds_supported : c.caps);
		EXPECT_EQ(autoneg, c.autoneg);
		if (c.device != 0x15AC) {
			EXPECT_EQ(ixgbe_get_supported_physical_layer(&hw), c.layers);
		}
		/* The whole initialisation (reset again, then start) on the same row. */
		EXPECT_EQ(ixgbe_init_hw(&hw), 0);
		EXPECT_EQ(p.held(), 0u);
		switch (c.device) {
		case 0x15AB:
		case 0x15C2:
			EXPECT_TRUE(is(hw.phy.ops.setup_phy_link, ixgbe_setup_kr_x550em));
			EXPECT_TRUE(is(hw.phy.ops.read_phy_reg, ixgbe_read_phy_reg_x550em));
			break;
		case 0x15AC:
			EXPECT_EQ(hw.phy.semaphore_mask, 0x1806u);
			EXPECT_TRUE(is(hw.phy.ops.identify_module, ixgbe_identify_sfp_module_X550em));
			EXPECT_TRUE(is(hw.mac.ops.setup_link, ixgbe_setup_mac_link_multispeed_fiber));
			EXPECT_TRUE(is(hw.mac.ops.setup_mac_link, ixgbe_setup_mac_link_sfp_x550em));
			EXPECT_TRUE(is(hw.mac.ops.set_rate_select_speed, ixgbe_set_soft_rate_select_speed));
			EXPECT_EQ(hw.mac.ops.disable_tx_laser, nullptr);
			EXPECT_EQ(hw.phy.ops.reset_phy, nullptr);
			EXPECT_EQ(p.model.retimer()->resets, 1u);
			EXPECT_EQ(p.model.retimer()->dev->regs[2], 0x5AA5);
			EXPECT_EQ(hw.phy.sfp_type, (u32)IXGBE_SFP_TYPE_NOT_PRESENT);
			break;
		case 0x15C6:
		case 0x15C7:
			EXPECT_TRUE(is(hw.mac.ops.setup_link, ixgbe_setup_sgmii));
			EXPECT_EQ(hw.phy.ops.setup_phy_link, nullptr);
			break;
		case 0x15E4: {
			EXPECT_TRUE(is(hw.mac.ops.setup_link, ixgbe_setup_sgmii_fw));
			EXPECT_TRUE(is(hw.mac.ops.check_link, ixgbe_check_mac_link_generic));
			EXPECT_TRUE(is(hw.phy.ops.setup_phy_link, ixgbe_setup_fw_link));
			EXPECT_TRUE(is(hw.phy.ops.reset_phy, ixgbe_reset_phy_fw));
			EXPECT_TRUE(is(hw.phy.ops.check_overtemp, ixgbe_check_overtemp_fw));
			EXPECT_TRUE(is(hw.phy.ops.read_phy_reg_mdi, ixgbe_read_phy_reg_mdi_22));
			EXPECT_EQ(hw.phy.ops.read_phy_reg, nullptr);
			EXPECT_EQ(hw.phy.id, 0x03A1B300u);
			EXPECT_EQ(hw.phy.revision, 2u);
			/* identify (7), the PHY reset (software reset, initialise, link
			 * set-up), identify again for the physical layers; the
			 * initialisation's reset again, and its start's flow control
			 * (a link set-up carrying the pause bits) */
			const std::vector<u16> acts = {7, 5, 1, 2, 7, 7, 5, 1, 2, 2};
			EXPECT_EQ(p.model.fw_phy.activities, acts);
			EXPECT_EQ(p.win.regs().get(IXGBE_HLREG0) & IXGBE_HLREG0_MDCSPD, IXGBE_HLREG0_MDCSPD);
			break;
		}
		default:
			break;
		}
	}
}

TEST(IxgbeX550Link, X550ResetFindsItsCopperPhy)
{
	VirtualClock clock;
	Port p(0x1563);
	ASSERT_EQ(ixgbe_reset_hw(&p.hw), 0);
	ASSERT_EQ(ixgbe_identify_phy(&p.hw), 0);
	EXPECT_EQ(p.hw.phy.type, (u32)IXGBE_PHY_TYPE_COPPER_10G);
	EXPECT_EQ(p.hw.phy.id, 0x01540200u);
	EXPECT_EQ(p.hw.phy.revision, 1u);
	EXPECT_EQ(p.held(), 0u);
}

TEST(IxgbeX550Link, ResetKindAndItsFailures)
{
	VirtualClock clock;
	Port p(0x15AB);
	ixgbe_hw &hw = p.hw;
	/* A forced full reset, and a link that is down, reset the whole function. */
	hw.full_reset_forced = true;
	ASSERT_EQ(ixgbe_reset_hw(&hw), 0);
	EXPECT_EQ(p.model.last_reset, (u32)IXGBE_CTRL_RST);
	hw.full_reset_forced = false;
	p.win.regs().set(ovx::model::x82599::LINKS, 0);
	ASSERT_EQ(ixgbe_reset_hw(&hw), 0);
	EXPECT_EQ(p.model.last_reset, (u32)IXGBE_CTRL_RST);
	/* A reset that never completes, and a double reset request. */
	p.model.knobs.reset_stuck = true;
	EXPECT_EQ(ixgbe_reset_hw(&hw), IXGBE_STATUS_RESET_FAILED);
	p.model.knobs.reset_stuck = false;
	const unsigned before = p.model.resets;
	hw.mac.mac_flags |= IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
	ASSERT_EQ(ixgbe_reset_hw(&hw), 0);
	EXPECT_EQ(p.model.resets - before, 2u);
	/* Another driver keeps the register lock: the reset step cannot take its mask. */
	p.win.regs().set(ovx::model::x540::SW_SEMAPHORE, 1);
	EXPECT_EQ(ixgbe_reset_hw(&hw), IXGBE_STATUS_SWFW_SYNC);
	p.win.regs().set(ovx::model::x540::SW_SEMAPHORE, 0);
	EXPECT_EQ(p.held(), 0u);
}

TEST(IxgbeX550Link, InternalPhySidebandValues)
{
	VirtualClock clock;
	constexpr u32 CTRL = 0x420C, FLX = 0x5054;
	/* KR by register sideband (port 1: 0x4000 above) and by firmware (with the lane mode). */
	for (unsigned lan : {0u, 1u}) {
		Port x(0x15AB, lan);
		const u32 off = lan ? 0x4000 : 0;
		x.model.sideband[CTRL + off] = 0x00010000; /* KX advertised before */
		x.hw.phy.autoneg_advertised = IXGBE_LINK_SPEED_10GB_FULL;
		ASSERT_EQ(ixgbe_setup_kr_x550em(&x.hw), 0);
		EXPECT_EQ(x.sb(CTRL + off), 0xA0040000u) << lan; /* restart, negotiation, KR only */
		EXPECT_EQ(x.held(), 0u);
	}
	Port a(0x15C2);
	a.model.sideband[FLX] = 0x76000001;
	a.hw.phy.autoneg_advertised = IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL;
	ASSERT_EQ(ixgbe_setup_kr_x550em(&a.hw), 0);
	EXPECT_EQ(a.sb(CTRL), 0xA0050000u);
	EXPECT_EQ(a.sb(FLX), 0xC8000001u);
	/* 2.5 Gb/s advertised: nothing written. */
	const unsigned sb_before = a.model.sb_accesses;
	a.hw.phy.autoneg_advertised = IXGBE_LINK_SPEED_2_5GB_FULL;
	EXPECT_EQ(ixgbe_setup_kr_x550em(&a.hw), 0);
	EXPECT_EQ(a.model.sb_accesses, sb_before);
	/* XFI only on X550EM_x, at exactly one speed. */
	EXPECT_EQ(ixgbe_setup_ixfi_x550em(&a.hw, IXGBE_LINK_SPEED_10GB_FULL), IXGBE_STATUS_LINK_SETUP);
	Port x(0x15AB);
	x.model.sideband[CTRL] = 0x20000700;
	x.model.sideband[0x4634] = 0x00018041;
	EXPECT_EQ(ixgbe_setup_ixfi_x550em(&x.hw, IXGBE_LINK_SPEED_2_5GB_FULL), IXGBE_STATUS_LINK_SETUP);
	ASSERT_EQ(ixgbe_setup_ixfi_x550em(&x.hw, IXGBE_LINK_SPEED_10GB_FULL), 0);
	EXPECT_EQ(x.sb(CTRL), 0x80000400u);
	EXPECT_EQ(x.sb(0x4B00), 0x10u);
	EXPECT_EQ(x.sb(0x4634), 0x1u);
	EXPECT_EQ(x.sb(0x5520), 0x8000000Eu);
	/* A sideband error on the way is returned, mask 6 released. */
	x.model.knobs.sb_error = true;
	EXPECT_EQ(ixgbe_setup_ixfi_x550em(&x.hw, IXGBE_LINK_SPEED_1GB_FULL), IXGBE_STATUS_PHY);
	EXPECT_EQ(x.held(), 0u);
	/* SGMII on the register sideband of 0x15C6. */
	Port s(0x15C6);
	s.model.sideband[CTRL] = 0x20000700;
	ASSERT_EQ(ixgbe_reset_hw(&s.hw), 0);
	ASSERT_EQ(ixgbe_setup_link(&s.hw, IXGBE_LINK_SPEED_1GB_FULL, false), 0);
	EXPECT_EQ(s.sb(CTRL), 0x80003200u);
	EXPECT_EQ(s.sb(0x42A0), 0x81000u);
	EXPECT_EQ(s.sb(FLX), 0xA6000000u);
	/* Loopback: forced 10 Gb/s and the three loop bits. */
	ASSERT_EQ(ixgbe_setup_phy_loopback_x550em(&x.hw), IXGBE_STATUS_PHY);
	x.model.knobs.sb_error = false;
	ASSERT_EQ(ixgbe_setup_phy_loopback_x550em(&x.hw), 0);
	EXPECT_EQ(x.sb(CTRL) & 0x20000700, 0x400u);
	EXPECT_EQ(x.sb(0x4010), 0xA00u);
	EXPECT_EQ(x.sb(0x4E00), 0x30000u);
	EXPECT_EQ(x.sb(0x4B00), 0x14u);
}

TEST(IxgbeX550Link, SfpSetUps)
{
	VirtualClock clock;
	constexpr u32 FLX = 0x5054;
	/* No module: both succeed touching nothing. */
	Port n(0x15C2, 0, 0x15C4);
	n.hw.phy.sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
	Port x(0x15AC);
	x.hw.phy.sfp_type = IXGBE_SFP_TYPE_NOT_PRESENT;
	const unsigned cmds = n.model.hostif().commands(), sbx = x.model.sb_accesses;
	const size_t written = x.model.retimer()->dev->written.size();
	EXPECT_EQ(ixgbe_setup_mac_link_sfp_x550a(&n.hw, IXGBE_LINK_SPEED_10GB_FULL, false), 0);
	EXPECT_EQ(ixgbe_setup_mac_link_sfp_x550em(&x.hw, IXGBE_LINK_SPEED_10GB_FULL, false), 0);
	EXPECT_EQ(n.model.hostif().commands(), cmds);
	EXPECT_EQ(x.model.sb_accesses, sbx);
	EXPECT_EQ(x.model.retimer()->dev->written.size(), written);
	/* An unsupported module (1 Gb/s copper). */
	n.hw.phy.sfp_type = IXGBE_SFP_TYPE_1G_CU_PORT0;
	EXPECT_EQ(ixgbe_setup_mac_link_sfp_x550a(&n.hw, IXGBE_LINK_SPEED_1GB_FULL, false),
		  IXGBE_STATUS_SFP_NOT_SUPPORTED);
	/* Native SFI: exactly one speed; the equaliser by module kind. */
	struct Sfi {
		u32 sfp;
		ixgbe_link_speed speed;
		s32 status;
		u32 flx;
	} sfi[] = {
		{IXGBE_SFP_TYPE_SRLR_PORT0, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL,
		 IXGBE_STATUS_LINK_SETUP, 0},
		{IXGBE_SFP_TYPE_SRLR_PORT0, IXGBE_LINK_SPEED_10GB_FULL, 0, 0xB0100000},
		{IXGBE_SFP_TYPE_DA_CU_PORT0, IXGBE_LINK_SPEED_1GB_FULL, 0, 0xA0000000},
	};
	for (const Sfi &c : sfi) {
		n.model.sideband[FLX] = 0x7E300000;
		n.hw.phy.sfp_type = c.sfp;
		EXPECT_EQ(ixgbe_setup_mac_link_sfp_x550a(&n.hw, c.speed, false), c.status);
		if (c.status == 0) {
			EXPECT_EQ(n.sb(FLX), c.flx) << c.sfp;
		}
	}
	/* X550EM_x: the retimer's line side of the port, 9 for optics, 5 for copper. */
	for (unsigned lan : {0u, 1u}) {
		Port r(0x15AC, lan);
		r.hw.phy.sfp_type = lan ? IXGBE_SFP_TYPE_DA_CU_PORT1 : IXGBE_SFP_TYPE_SRLR_PORT0;
		ASSERT_EQ(ixgbe_setup_mac_link_sfp_x550em(&r.hw, IXGBE_LINK_SPEED_10GB_FULL, false), 0);
		EXPECT_EQ(r.model.retimer()->dev->regs[lan ? 0x22B0 : 0x12B0], lan ? 5 : 9);
		EXPECT_EQ(r.sb(0x420C + (lan ? 0x4000 : 0)), 0xA0040000u);
		EXPECT_EQ(r.held(), 0u);
	}
}

TEST(IxgbeX550Link, FirmwarePhyActivities)
{
	VirtualClock clock;
	Port p(0x15E4, 1);
	ixgbe_hw &hw = p.hw;
	ovx::model::IxgbeFwPhy &phy = p.model.fw_phy;
	/* The command's layout. */
	u32 data[4] = {0x11223344, 0, 0, 0x55667788};
	ASSERT_EQ(ixgbe_fw_phy_activity(&hw, 0x0102, &data), 0);
	const std::vector<u8> &c = p.model.hostif().last_command();
	ASSERT_GE(c.size(), 24u);
	EXPECT_EQ(c[0], 0x05);
	EXPECT_EQ(c[1], 20);
	EXPECT_EQ(c[3], 0xFF);
	EXPECT_EQ(c[4], 1);
	EXPECT_EQ(c[6], 0x02);
	EXPECT_EQ(c[7], 0x01);
	EXPECT_EQ(c[8], 0x11);
	EXPECT_EQ(c[23], 0x88);

	/* Status other than 1 fifty times: -33 after at least 50 x 20 us; 49 times: the 50th succeeds. */
	for (int busy : {50, 49}) {
		VirtualClock t;
		Port q(0x15E4);
		q.model.knobs.fw_phy_busy = busy;
		u32 d[4] = {};
		EXPECT_EQ(ixgbe_fw_phy_activity(&q.hw, 3, &d), busy == 50 ? IXGBE_STATUS_HOST_INTERFACE_COMMAND : 0);
		EXPECT_EQ(q.model.fw_phy.activities.size(), 50u);
		EXPECT_GE(t.now_us(), 49u * 20u);
	}

	/* Over-temperature: the force-down sent, -26. */
	phy.activities.clear();
	phy.link_info = mx5::LINK_INFO_OVERTEMP;
	EXPECT_EQ(ixgbe_check_overtemp_fw(&hw), IXGBE_STATUS_OVERTEMP);
	EXPECT_EQ(phy.activities, (std::vector<u16>{3, 4}));
	EXPECT_EQ(phy.force_down_word, 1u);
	phy.link_info = 0;
	EXPECT_EQ(ixgbe_check_overtemp_fw(&hw), 0);

	/* The link set-up word: pause, speeds, bits 19 and 22, EEE. */
	hw.fc.requested_mode = IXGBE_FC_FULL;
	hw.phy.autoneg_advertised = IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_100_FULL;
	hw.phy.eee_speeds_advertised = IXGBE_LINK_SPEED_1GB_FULL;
	ASSERT_EQ(ixgbe_setup_fw_link(&hw), 0);
	EXPECT_EQ(phy.setup_word, (3u << 16) | 0x6u | 0x480000u | 0x100000u);
	hw.fc.requested_mode = IXGBE_FC_TX_PAUSE;
	hw.phy.eee_speeds_advertised = 0;
	ASSERT_EQ(ixgbe_setup_fw_link(&hw), 0);
	EXPECT_EQ(phy.setup_word, (1u << 16) | 0x6u | 0x480000u);
	phy.down_for_temp = true;
	EXPECT_EQ(ixgbe_setup_fw_link(&hw), IXGBE_STATUS_OVERTEMP);
	phy.down_for_temp = false;
	/* Strict IEEE refuses receive pause alone, sending nothing. */
	const size_t sent = phy.activities.size();
	hw.fc.strict_ieee = true;
	hw.fc.requested_mode = IXGBE_FC_RX_PAUSE;
	EXPECT_EQ(ixgbe_setup_fw_link(&hw), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	EXPECT_EQ(phy.activities.size(), sent);

	/* Identification: no PHY behind the firmware. */
	for (u32 id : {0u, 0xFFFFFFF0u}) {
		phy.id = id;
		phy.revision = 0;
		EXPECT_EQ(ixgbe_identify_phy_fw(&hw), IXGBE_STATUS_PHY_ADDR_INVALID) << std::hex << id;
	}
	phy.id = 0x12345670;
	phy.speeds = 0x24; /* 1 and 10 Gb/s */
	hw.phy.autoneg_advertised = 0;
	ASSERT_EQ(ixgbe_identify_phy_fw(&hw), 0);
	EXPECT_EQ(hw.phy.semaphore_mask, (u32)IXGBE_SWFW_PHY1);
	EXPECT_EQ(hw.phy.speeds_supported, IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_10GB_FULL);
	EXPECT_EQ(hw.phy.autoneg_advertised, hw.phy.speeds_supported);
	/* The firmware never answering: the transport's status at once. */
	p.model.hostif().knobs.never = true;
	phy.activities.clear();
	EXPECT_EQ(ixgbe_shutdown_fw_phy(&hw), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_TRUE(phy.activities.empty());
}

TEST(IxgbeX550Link, RetimerResetOnceForBothPorts)
{
	VirtualClock clock;
	Port p0(0x15AC, 0), p1(0x15AC, 1);
	p1.model.share_retimer(p0.model.retimer());
	std::shared_ptr<ovx::model::IxgbeRetimer> rt = p0.model.retimer();
	/* Register 2 as it changes, sampled each millisecond of virtual time. */
	std::vector<u16> seen;
	std::function<void()> sample = [&] {
		const u16 v = rt->dev->regs[2];
		if (seen.empty() || seen.back() != v)
			seen.push_back(v);
		clock.after(1000, sample);
	};
	clock.after(1000, sample);
	rt->dev->regs[2] = 0x1234; /* power-on contents */
	ASSERT_EQ(ixgbe_identify_phy(&p0.hw), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(rt->resets, 1u);
	EXPECT_EQ(rt->dev->regs[2], 0x5AA5);
	const std::vector<u16> passes = {0x1234, 0, 0x1357, 0x5AA5};
	EXPECT_EQ(seen, passes);
	EXPECT_EQ(p0.held(), 0u);
	/* The second port finds the reset done. */
	ASSERT_EQ(ixgbe_identify_phy(&p1.hw), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(rt->resets, 1u);
	/* While the other port resets it (0x1357), this one waits and then
	 * finds it done, resetting nothing. */
	rt->dev->regs[2] = 0x1357;
	const uint64_t t0 = clock.now_us();
	clock.after(100000, [&] { rt->dev->regs[2] = 0x5AA5; });
	ASSERT_EQ(ixgbe_identify_phy(&p1.hw), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_GE(clock.now_us() - t0, 90000u);
	EXPECT_EQ(rt->resets, 1u);
	EXPECT_EQ(p1.held(), 0u);
	/* A retimer that does not come back: not reported, identification still runs. */
	rt->dev->regs[2] = 0;
	rt->expander->on_write = nullptr;
	rt->dev->regs[0x181] = 0;
	EXPECT_EQ(ixgbe_identify_phy(&p0.hw), IXGBE_STATUS_SFP_NOT_PRESENT);
	EXPECT_EQ(rt->dev->regs[2], 0);
	EXPECT_EQ(p0.held(), 0u);
}

/* The external 10GBASE-T PHY of 0x15AD (on the X550EM_x row, MDIO PHY 0). */
struct ExtT : Port {
	ExtT() : Port(0x15AB, 0, 0x15AD)
	{
		hw.phy.type = IXGBE_PHY_TYPE_EXT_T_X550EM;
		hw.phy.mdio_addr = 0;
		hw.phy.semaphore_mask = IXGBE_SWFW_PHY0;
		ixgbe_init_mac_link_ops_X550em(&hw);
		hw.phy.ops.setup_phy_link_speed = setup_counted;
		hw.mac.ops.setup_link = setup_counted;
		setups = 0;
	}
	u16 &reg(unsigned dev, unsigned r) { return model.mdio().phy(0).regs[{dev, r}]; }
	static s32 setup_counted(ixgbe_hw *, ixgbe_link_speed speed, bool)
	{
		setups++;
		last_speed = speed;
		return 0;
	}
	static inline unsigned setups = 0;
	static inline ixgbe_link_speed last_speed = 0;
};

TEST(IxgbeX550Link, ExternalTenGigabitPhy)
{
	VirtualClock clock;
	ExtT p;
	ixgbe_hw &hw = p.hw;
	ASSERT_TRUE(is(hw.mac.ops.check_link, ixgbe_check_link_t_X550em));
	/* The MAC sees link; the PHY's latched bit decides. */
	ixgbe_link_speed speed = 0;
	bool up = false;
	p.reg(7, 1) = 0;
	ASSERT_EQ(ixgbe_check_link(&hw, &speed, &up, false), 0);
	EXPECT_FALSE(up);
	p.reg(7, 1) = 0x4;
	ASSERT_EQ(ixgbe_check_link(&hw, &speed, &up, false), 0);
	EXPECT_TRUE(up);
	/* Low-power link up, already at the lowest common speed: nothing changes. */
	hw.wol_enabled = true;
	p.model.eeprom()[0x38] = 0x0008;
	p.reg(7, 0xE820) = 0x8000; /* the partner does 1000BASE-T */
	p.reg(7, 0xC800) = 0x2 << 1;
	const size_t writes = p.model.mdio().writes().size();
	hw.phy.autoneg_advertised = IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL;
	ASSERT_EQ(ixgbe_enter_lplu_t_x550em(&hw), 0);
	EXPECT_EQ(ExtT::setups, 0u);
	EXPECT_EQ(p.model.mdio().writes().size(), writes);
	/* At 10 Gb/s: set up at 1 Gb/s, the advertised speeds kept. */
	p.reg(7, 0xC800) = 0x3 << 1;
	ASSERT_EQ(ixgbe_enter_lplu_t_x550em(&hw), 0);
	EXPECT_EQ(ExtT::setups, 1u);
	EXPECT_EQ(ExtT::last_speed, IXGBE_LINK_SPEED_1GB_FULL);
	EXPECT_EQ(hw.phy.autoneg_advertised, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL);
	/* No common speed (10 Gb/s barred on every port): the PHY is powered down. */
	p.reg(7, 0xE820) = 0;
	p.model.eeprom()[0x38] = 0x0048;
	ASSERT_EQ(ixgbe_enter_lplu_t_x550em(&hw), 0);
	EXPECT_EQ(ExtT::setups, 1u);
	EXPECT_EQ(p.reg(0x1E, 0) & 0x0800, 0x0800);
	/* The internal PHY follows the external one's speed (XFI forced). */
	p.reg(7, 0xC800) = 0x5;
	ASSERT_EQ(ixgbe_setup_internal_phy_t_x550em(&hw), 0);
	EXPECT_EQ(p.sb(0x420C) & 0x700, 0x200u);
	p.reg(7, 0xC800) = 0x1;
	EXPECT_EQ(ixgbe_setup_internal_phy_t_x550em(&hw), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	/* Link alarm: high temperature powers down and reports it. */
	p.reg(0x1E, 0xFC00) = 1;
	p.reg(0x1E, 0xFC01) = 0x4;
	p.reg(0x1E, 0xCC00) = 0x4000;
	p.reg(0x1E, 0) = 0;
	EXPECT_EQ(ixgbe_handle_lasi_ext_t_x550em(&hw), IXGBE_STATUS_OVERTEMP);
	EXPECT_EQ(p.reg(0x1E, 0) & 0x0800, 0x0800);
	/* LEDs 0-2 through the PHY's manual bit. */
	EXPECT_EQ(ixgbe_led_on_t_X550em(&hw, 3), IXGBE_STATUS_PARAM);
	ASSERT_EQ(ixgbe_led_on_t_X550em(&hw, 1), 0);
	EXPECT_EQ(p.reg(0x1E, 0xC431), 0x100);
	ASSERT_EQ(ixgbe_led_off_t_X550em(&hw, 1), 0);
	EXPECT_EQ(p.reg(0x1E, 0xC431), 0);
	/* Copper checks on other media. */
	Port kr(0x15AB);
	EXPECT_EQ(ixgbe_check_link_t_X550em(&kr.hw, &speed, &up, false), IXGBE_STATUS_CONFIG);
	EXPECT_EQ(ixgbe_setup_internal_phy_t_x550em(&kr.hw), IXGBE_STATUS_CONFIG);
}

} // namespace

namespace {

TEST(IxgbeX550Fc, AdvertisementOverTheInternalPhy)
{
	VirtualClock clock;
	constexpr u32 AN1 = 0x422C, SYM = 1u << 28, ASM = 1u << 29;
	/* KX4: the default becomes full, nothing touched; XFI only marks negotiation off. */
	Port kx4(0x15AB, 0, 0x15AA);
	kx4.hw.fc.requested_mode = IXGBE_FC_DEFAULT;
	const unsigned sb = kx4.model.sb_accesses;
	ASSERT_EQ(ixgbe_setup_fc_X550em(&kx4.hw), 0);
	EXPECT_EQ(kx4.hw.fc.requested_mode, IXGBE_FC_FULL);
	EXPECT_EQ(kx4.model.sb_accesses, sb);
	EXPECT_FALSE(kx4.hw.fc.autoneg_disabled);
	Port xfi(0x15AB, 0, 0x15B0);
	xfi.hw.fc.requested_mode = IXGBE_FC_FULL;
	ASSERT_EQ(ixgbe_setup_fc_X550em(&xfi.hw), 0);
	EXPECT_TRUE(xfi.hw.fc.autoneg_disabled);
	EXPECT_EQ(xfi.model.sb_accesses, sb);
	/* KR: the pause bits by mode, the others kept. */
	struct Mode {
		ixgbe_fc_mode mode;
		bool strict;
		s32 status;
		u32 bits;
	} modes[] = {
		{IXGBE_FC_NONE, false, 0, 0},
		{IXGBE_FC_TX_PAUSE, false, 0, ASM},
		{IXGBE_FC_RX_PAUSE, false, 0, SYM | ASM},
		{IXGBE_FC_FULL, false, 0, SYM | ASM},
		{IXGBE_FC_RX_PAUSE, true, IXGBE_STATUS_INVALID_LINK_SETTINGS, 0x5},
		{(ixgbe_fc_mode)7, false, IXGBE_STATUS_CONFIG, 0x5},
	};
	for (u16 dev : {(u16)0x15AB, (u16)0x15C2}) {
		Port kr(dev);
		for (const Mode &m : modes) {
			SCOPED_TRACE(testing::Message() << std::hex << dev << " mode " << m.mode);
			kr.model.sideband[AN1] = SYM | 0x5;
			kr.model.sideband[0x420C] = 0;
			kr.hw.fc.requested_mode = m.mode;
			kr.hw.fc.strict_ieee = m.strict;
			EXPECT_EQ(ixgbe_setup_fc(&kr.hw), m.status);
			EXPECT_EQ(kr.sb(AN1), m.status ? (SYM | 0x5) : (m.bits | 0x5));
			/* X550EM_a restarts the negotiation after it. */
			if (dev == 0x15C2 && m.status == 0) {
				EXPECT_EQ(kr.sb(0x420C), 0x80000000u);
			}
		}
		EXPECT_EQ(kr.held(), 0u);
	}
}

TEST(IxgbeX550Fc, ResolutionBackplaneFirmwareAndFibre)
{
	VirtualClock clock;
	/* Backplane: negotiated from the own and the partner's pages when complete. */
	Port kr(0x15C2);
	kr.hw.fc.requested_mode = IXGBE_FC_FULL;
	kr.model.sideband[0x4200] = 1u << 28;
	kr.model.sideband[0x422C] = 3u << 28;
	kr.model.sideband[0x436C] = 0x400;
	kr.hw.mac.ops.fc_autoneg(&kr.hw);
	EXPECT_TRUE(kr.hw.fc.autonegotiated);
	EXPECT_EQ(kr.hw.fc.current_mode, IXGBE_FC_FULL);
	/* Negotiation not complete, or the link down: the requested mode as it is. */
	kr.model.sideband[0x4200] = 0;
	kr.hw.fc.requested_mode = IXGBE_FC_TX_PAUSE;
	kr.hw.mac.ops.fc_autoneg(&kr.hw);
	EXPECT_FALSE(kr.hw.fc.autonegotiated);
	EXPECT_EQ(kr.hw.fc.current_mode, IXGBE_FC_TX_PAUSE);
	/* The firmware PHY: activity 3's word, own and partner bits. */
	Port fw(0x15E4);
	fw.hw.fc.requested_mode = IXGBE_FC_FULL;
	fw.model.fw_phy.link_info = (1u << 24) | (1u << 21) | (1u << 29);
	fw.hw.mac.ops.fc_autoneg(&fw.hw);
	EXPECT_TRUE(fw.hw.fc.autonegotiated);
	EXPECT_EQ(fw.hw.fc.current_mode, IXGBE_FC_FULL);
	fw.model.knobs.fw_phy_busy = -1;
	fw.hw.mac.ops.fc_autoneg(&fw.hw);
	EXPECT_FALSE(fw.hw.fc.autonegotiated);
	/* Fibre on X550EM_a: always the requested mode. */
	Port sfp(0x15C2, 0, 0x15CE);
	EXPECT_TRUE(is(sfp.hw.mac.ops.fc_autoneg, ixgbe_fc_autoneg_fiber_x550em_a));
	sfp.hw.fc.requested_mode = IXGBE_FC_RX_PAUSE;
	sfp.hw.fc.autonegotiated = true;
	ixgbe_fc_autoneg_fiber_x550em_a(&sfp.hw);
	EXPECT_FALSE(sfp.hw.fc.autonegotiated);
	EXPECT_EQ(sfp.hw.fc.current_mode, IXGBE_FC_RX_PAUSE);
	/* The firmware PHY's set-up: the default mode becomes full, in the link word. */
	fw.model.knobs.fw_phy_busy = 0;
	fw.hw.fc.requested_mode = IXGBE_FC_DEFAULT;
	ASSERT_EQ(ixgbe_setup_fc(&fw.hw), 0);
	EXPECT_EQ(fw.hw.fc.requested_mode, IXGBE_FC_FULL);
	EXPECT_EQ((fw.model.fw_phy.setup_word >> 16) & 3, 3u);
}

TEST(IxgbeX550Fc, EeeOnTheFirmwarePhy)
{
	VirtualClock clock;
	Port fw(0x15E4);
	ixgbe_hw &hw = fw.hw;
	ASSERT_EQ(ixgbe_reset_hw(&hw), 0);
	const size_t sent = fw.model.fw_phy.activities.size();
	/* Already on: nothing sent. */
	ASSERT_EQ(ixgbe_setup_eee(&hw, true), 0);
	EXPECT_EQ(fw.model.fw_phy.activities.size(), sent);
	ASSERT_EQ(ixgbe_setup_eee(&hw, false), 0);
	EXPECT_EQ(hw.phy.eee_speeds_advertised, 0u);
	EXPECT_EQ(fw.model.fw_phy.setup_word & (1u << 20), 0u);
	ASSERT_EQ(ixgbe_setup_eee(&hw, true), 0);
	EXPECT_EQ(hw.phy.eee_speeds_advertised, 0x28u);
	EXPECT_EQ(fw.model.fw_phy.setup_word & (1u << 20), 1u << 20);
	EXPECT_EQ(fw.model.fw_phy.activities.size(), sent + 2);
}

TEST(IxgbeX550Fc, DmaCoalescing)
{
	VirtualClock clock;
	Port p(0x1563);
	ovx::model::RegFile &r = p.win.regs();
	ixgbe_hw &hw = p.hw;
	constexpr u32 DMACR = 0x2400, MHADD = 0x4268;
	auto dmcth = [](u32 t) { return 0x3300 + 4 * t; };
	auto pb = [](u32 t) { return 0x3C00 + 4 * t; };
	r.set(MHADD, 9u << 26);
	/* 512 KB at 10 Gb/s: 427; 16 KB at 1 Gb/s: 9; 80 KB at 10 Gb/s (below the headroom): 9. */
	struct Tc {
		u32 pb_kb;
		u32 speed;
		u32 threshold;
	} tcs[] = {{512, IXGBE_LINK_SPEED_10GB_FULL, 427}, {16, IXGBE_LINK_SPEED_1GB_FULL, 9},
		   {80, IXGBE_LINK_SPEED_10GB_FULL, 9}, {20, IXGBE_LINK_SPEED_100_FULL, 19}};
	for (const Tc &c : tcs) {
		r.set(pb(0), c.pb_kb << 10);
		r.set(dmcth(0), 0xFFFFFE00);
		hw.mac.dmac = {};
		hw.mac.dmac.link_speed = c.speed;
		hw.mac.dmac.num_tcs = 1;
		ASSERT_EQ(ixgbe_dmac_config_tcs(&hw), 0);
		EXPECT_EQ(r.get(dmcth(0)), 0xFFFFFE00 | c.threshold) << c.pb_kb;
	}
	/* No classes: every threshold 0, the other bits kept. */
	for (u32 t = 0; t < 8; t++)
		r.set(dmcth(t), 0xABC00000 | 0x1FF);
	hw.mac.dmac.num_tcs = 0;
	ASSERT_EQ(ixgbe_dmac_config_tcs(&hw), 0);
	for (u32 t = 0; t < 8; t++)
		EXPECT_EQ(r.get(dmcth(t)), 0xABC00000u) << t;
	/* Watchdog 4096 gives field 100, FCoE on class 3, enable and bit 28; bits 24-27, 29-30 kept. */
	r.set(DMACR, 0x6F00FFFF);
	hw.mac.dmac.watchdog_timer = 4096;
	hw.mac.dmac.fcoe_enabled = true;
	hw.mac.dmac.fcoe_tc = 3;
	ASSERT_EQ(ixgbe_dmac_config(&hw), 0);
	EXPECT_EQ(r.get(DMACR), 0xFF000000u | (1u << 19) | 100u);
	/* A zero watchdog leaves coalescing off. */
	hw.mac.dmac.watchdog_timer = 0;
	ASSERT_EQ(ixgbe_dmac_config(&hw), 0);
	EXPECT_EQ(r.get(DMACR) & 0x80000000u, 0u);
	ASSERT_EQ(ixgbe_dmac_update_tcs(&hw), 0);
	EXPECT_EQ(r.get(DMACR) & 0x80000000u, 0x80000000u);
}

TEST(IxgbeX550Fc, MaliciousDriverDetection)
{
	VirtualClock clock;
	Port p(0x1563);
	ovx::model::RegFile &r = p.win.regs();
	ixgbe_hw &hw = p.hw;
	constexpr u32 TX_DMA_CTL = 0x4A80, RDRXCTL = 0x2F00, MRQC = 0x5818;
	auto tmdd = [](u32 i) { return 0x8130 + 4 * i; };
	auto rmdd = [](u32 i) { return 0x2FB0 + 4 * i; };
	r.set(TX_DMA_CTL, 1);
	r.set(RDRXCTL, 2);
	ixgbe_enable_mdd(&hw);
	EXPECT_EQ(r.get(TX_DMA_CTL), 0x61u);
	EXPECT_EQ(r.get(RDRXCTL), 0x30000002u);
	ixgbe_disable_mdd(&hw);
	EXPECT_EQ(r.get(TX_DMA_CTL), 1u);
	EXPECT_EQ(r.get(RDRXCTL), 2u);
	/* Restore: the VF's queue bits written (not merged) to both event registers. */
	struct Restore {
		u32 mrqc, vf, index, value;
	} restores[] = {{0xC, 3, 0, 0xFF000000}, {0xA, 9, 1, 0x000000F0}, {0x0, 17, 1, 0x0000000C},
			{0xD, 31, 3, 0xF0000000}};
	for (const Restore &c : restores) {
		r.set(MRQC, c.mrqc);
		for (u32 i = 0; i < 4; i++) {
			r.set(tmdd(i), 0x11111111);
			r.set(rmdd(i), 0x11111111);
		}
		ixgbe_restore_mdd_vf(&hw, c.vf);
		for (u32 i = 0; i < 4; i++) {
			EXPECT_EQ(r.get(tmdd(i)), i == c.index ? c.value : 0x11111111u) << c.vf;
			EXPECT_EQ(r.get(rmdd(i)), i == c.index ? c.value : 0x11111111u) << c.vf;
		}
	}
	/* A VF past the last queue touches nothing beyond the event registers. */
	r.set(MRQC, 0xC);
	r.set(tmdd(4), 0x5A5A);
	ixgbe_restore_mdd_vf(&hw, 16);
	ixgbe_restore_mdd_vf(&hw, 0xFFFFFFFF);
	EXPECT_EQ(r.get(tmdd(4)), 0x5A5Au);
	/* Events: 4 queues per pool; queue 5 (VF 1) transmit, queue 70 (VF 17) and 127 (VF 31) receive. */
	r.set(MRQC, 0xA);
	for (u32 i = 0; i < 4; i++) {
		r.set(tmdd(i), 0);
		r.set(rmdd(i), 0);
	}
	r.set(tmdd(0), 1u << 5);
	r.set(rmdd(2), 1u << 6);
	r.set(rmdd(3), 1u << 31);
	u32 bitmap[4] = {0x100, 0, 0, 0};
	ixgbe_mdd_event(&hw, bitmap);
	EXPECT_EQ(bitmap[0], 0x100u | (1u << 1) | (1u << 17) | (1u << 31));
	EXPECT_EQ(bitmap[1], 0u);
	EXPECT_EQ(r.get(tmdd(0)), 1u << 5); /* not cleared */
}

} // namespace
