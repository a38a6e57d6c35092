/*
 * The 82598 and X540 MAC types against their variant models on routed
 * register windows (no root, no hugepages), in virtual time: the set-up's
 * slots and sizes per device id, reset, start and link as the scripted
 * fakes want them, and the edge cases of each type.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_82598.h"
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model_module.h"
#include "ixgbe_model_regs.h"
#include "ixgbe_phy.h"
#include "ixgbe_variant_model.h"
#include "ixgbe_x540.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ovx::model::IxgbeVariantModel;
using ovx::model::RegWindow;
using ovx::model::Script;
using ovx::model::ScriptStep;
using ovx::model::VirtualClock;
namespace m8 = ovx::model::x82598;
namespace mx = ovx::model::x540;

/* One function of a variant on its own window, with a hardware record. */
struct Variant {
	explicit Variant(u16 device, unsigned lan = 0, const ovx::model::IxgbeImageOptions &image = {})
		: win(ovx::model::ixgbe_variant(device)->bar_len), model(win.regs(), device, lan, image)
	{
		ovx::model::sfp_module(*model.module(), ovx::model::SfpKind::sr, IXGBE_SFF_VENDOR_OUI_MAKER);
		hw.reg_base = win.view();
		hw.vendor_id = IXGBE_INTEL_VENDOR_ID;
		hw.device_id = device;
	}
	s32 setup() { return ixgbe_init_shared_code(&hw); }
	u32 rd(u32 off) { return win.regs().get(off); }

	VirtualClock clock;
	RegWindow win;
	IxgbeVariantModel model;
	ixgbe_hw hw = {};
};

template <typename F> bool is(F *slot, F *fn) { return slot == fn; }

TEST(IxgbeVariants, SetUpResetAndInitPerDeviceId)
{
	struct Case {
		u16 device;
		ixgbe_mac_type type;
		ixgbe_media_type media;
		u32 rar_count; /* after reset */
		u32 rx_pb_size, max_tx, max_rx;
	} cases[] = {
		{0x10C6, IXGBE_MAC_82598, IXGBE_MEDIA_FIBER, 16, 512, 32, 64},
		{0x10DD, IXGBE_MAC_82598, IXGBE_MEDIA_CX4, 16, 512, 32, 64},
		{0x10C8, IXGBE_MAC_82598, IXGBE_MEDIA_COPPER, 16, 512, 32, 64},
		{0x1528, IXGBE_MAC_X540, IXGBE_MEDIA_COPPER, 127, 384, 128, 128}, /* one entry for the storage address */
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.device);
		Variant v(c.device);
		ASSERT_TRUE(v.win.ok() && v.model.ok());
		ASSERT_EQ(v.setup(), 0);
		ixgbe_hw &hw = v.hw;
		EXPECT_EQ(hw.mac.type, c.type);
		EXPECT_EQ(hw.mac.mc_table_size, 128u);
		EXPECT_EQ(hw.mac.vlan_table_size, 128u);
		EXPECT_EQ(hw.mac.rx_pb_size, c.rx_pb_size);
		EXPECT_EQ(hw.mac.max_tx_queues, c.max_tx);
		EXPECT_EQ(hw.mac.max_rx_queues, c.max_rx);
		/* Kept from the generic set-up. */
		EXPECT_TRUE(is(hw.mac.ops.stop_adapter, ixgbe_stop_adapter_generic));
		EXPECT_TRUE(is(hw.mac.ops.init_hw, ixgbe_init_hw_generic));
		EXPECT_TRUE(is(hw.mac.ops.set_rar, ixgbe_set_rar_generic));
		if (c.type == IXGBE_MAC_82598) {
			EXPECT_EQ(hw.mac.rar_count, 16u);
			EXPECT_TRUE(is(hw.mac.ops.reset_hw, ixgbe_reset_hw_82598));
			EXPECT_TRUE(is(hw.mac.ops.start_hw, ixgbe_start_hw_82598));
			EXPECT_TRUE(is(hw.mac.ops.fc_enable, ixgbe_fc_enable_82598));
			EXPECT_TRUE(is(hw.mac.ops.set_vfta, ixgbe_set_vfta_82598));
			EXPECT_TRUE(is(hw.mac.ops.set_vmdq, ixgbe_set_vmdq_82598));
			EXPECT_TRUE(is(hw.mac.ops.set_rxpba, ixgbe_set_rxpba_82598));
			EXPECT_TRUE(is(hw.mac.ops.set_lan_id, ixgbe_set_lan_id_multi_port_pcie_82598));
			EXPECT_TRUE(is(hw.mac.ops.read_analog_reg8, ixgbe_read_analog_reg8_82598));
			EXPECT_TRUE(is(hw.mac.ops.check_link, ixgbe_check_mac_link_82598));
			EXPECT_TRUE(is(hw.phy.ops.init_phy_ops, ixgbe_init_phy_ops_82598));
			EXPECT_TRUE(is(hw.phy.ops.read_i2c_eeprom, ixgbe_read_i2c_eeprom_82598));
			EXPECT_TRUE(is(hw.mac.ops.acquire_swfw_semaphore, ixgbe_acquire_swfw_sync));
			/* Emptied. */
			EXPECT_EQ(hw.mac.ops.set_vlvf, nullptr);
			EXPECT_EQ(hw.mac.ops.flap_tx_laser, nullptr);
			EXPECT_EQ(hw.mac.ops.set_fw_drv_ver, nullptr);
			EXPECT_EQ(hw.mac.ops.dcb_get_rtrup2tc, nullptr);
		} else {
			EXPECT_TRUE(is(hw.mac.ops.reset_hw, ixgbe_reset_hw_X540));
			EXPECT_TRUE(is(hw.mac.ops.acquire_swfw_semaphore, ixgbe_acquire_swfw_sync_X540));
			EXPECT_TRUE(is(hw.mac.ops.init_swfw_semaphore, ixgbe_init_swfw_sync_X540));
			EXPECT_TRUE(is(hw.mac.ops.blink_led_start, ixgbe_blink_led_start_X540));
			EXPECT_TRUE(is(hw.mac.ops.setup_link, ixgbe_setup_mac_link_X540));
			EXPECT_TRUE(is(hw.mac.ops.check_link, ixgbe_check_mac_link_generic));
			EXPECT_TRUE(is(hw.mac.ops.get_link_capabilities, ixgbe_get_copper_link_capabilities_generic));
			EXPECT_TRUE(is(hw.mac.ops.set_vlvf, ixgbe_set_vlvf_generic));
			EXPECT_TRUE(is(hw.eeprom.ops.read_eeprom, ixgbe_read_eerd_X540));
			EXPECT_TRUE(is(hw.eeprom.ops.update_eeprom_checksum, ixgbe_update_eeprom_checksum_X540));
			EXPECT_TRUE(is(hw.phy.ops.set_phy_power, ixgbe_set_copper_phy_power));
			EXPECT_EQ(hw.phy.ops.reset_phy, nullptr);
			EXPECT_EQ(hw.mac.ops.read_analog_reg8, nullptr);
			EXPECT_EQ(hw.mac.ops.write_analog_reg8, nullptr);
			EXPECT_EQ(hw.mac.rar_count, 128u);
		}
		EXPECT_EQ(ixgbe_reset_hw(&hw), 0);
		EXPECT_EQ(v.model.resets, 1u);
		EXPECT_EQ(hw.mac.rar_count, c.rar_count);
		EXPECT_EQ(ixgbe_get_media_type(&hw), c.media);
		EXPECT_EQ(ixgbe_init_hw(&hw), 0);
		EXPECT_EQ(v.model.sync(), 0u) << "every resource given back";
		EXPECT_EQ(v.rd(0x10140) & 1, 0u) << "the driver semaphore given back";
	}
}

/* The 82598's reset with the analog front end powered down, as the fake wants it. */
TEST(IxgbeVariants, Reset82598PowersTheAnalogLanesUpInOrder)
{
	constexpr u32 A = m8::ATLASCTL, R = m8::ATLASCTL_READ, CTRL = 0;
	Variant v(0x10DD);
	ASSERT_EQ(v.setup(), 0);
	std::vector<ScriptStep> steps = {
		ScriptStep::write(CTRL, IXGBE_CTRL_GIO_DIS), /* the master disable of stop_adapter */
		ScriptStep::write(A, R | 0x2400), ScriptStep::delay(10), ScriptStep::read(A, 0x10, 0xFF),
		ScriptStep::write(A, 0x2400), /* bit 4 of 0x24 cleared */
	};
	for (u32 reg : {0x0Bu, 0x0Cu, 0x0Du}) {
		steps.push_back(ScriptStep::write(A, R | reg << 8));
		steps.push_back(ScriptStep::delay(10));
		steps.push_back(ScriptStep::read(A, 0xFF, 0xFF));
		steps.push_back(ScriptStep::write(A, reg << 8 | 0x0F)); /* bits 4-7 cleared */
	}
	steps.push_back(ScriptStep::read(CTRL, 0, IXGBE_CTRL_RST));
	steps.push_back(ScriptStep::write(CTRL, IXGBE_CTRL_RST, IXGBE_CTRL_RST));
	steps.push_back(ScriptStep::read(CTRL, 0, IXGBE_CTRL_RST));
	{
		Script s(v.win.regs(), steps);
		EXPECT_EQ(ixgbe_reset_hw(&v.hw), 0);
		EXPECT_TRUE(s.done()) << s.report();
	}

	/* The same on the model: 0x24 = 0x10 is written back as 0; lanes as above. */
	Variant w(0x10DD);
	ASSERT_EQ(w.setup(), 0);
	w.model.analog = {{0x24, 0x10}, {0x0B, 0xF3}, {0x0C, 0xFF}, {0x0D, 0x50}};
	EXPECT_EQ(ixgbe_reset_hw(&w.hw), 0);
	EXPECT_EQ(w.model.analog[0x24], 0x00);
	EXPECT_EQ(w.model.analog[0x0B], 0x03);
	EXPECT_EQ(w.model.analog[0x0C], 0x0F);
	EXPECT_EQ(w.model.analog[0x0D], 0x00);
	/* Lanes already up: one read of 0x24 and nothing written. */
	w.model.analog_writes.clear();
	EXPECT_EQ(ixgbe_reset_hw(&w.hw), 0);
	EXPECT_EQ(w.model.analog_writes.size(), 1u);

	/* A reset bit that never clears: the Part's status, the rest done. */
	Variant x(0x10DD);
	ASSERT_EQ(x.setup(), 0);
	{
		Script s(x.win.regs(), {
			ScriptStep::write(CTRL, IXGBE_CTRL_GIO_DIS),
			ScriptStep::read(CTRL, 0, IXGBE_CTRL_RST),
			ScriptStep::write(CTRL, IXGBE_CTRL_RST, IXGBE_CTRL_RST),
			ScriptStep::read(CTRL, IXGBE_CTRL_RST, IXGBE_CTRL_RST, 10),
		});
		EXPECT_EQ(ixgbe_reset_hw(&x.hw), IXGBE_STATUS_RESET_FAILED);
		EXPECT_TRUE(s.done()) << s.report();
	}
}

TEST(IxgbeVariants, Reset82598KeepsTheSavedAutocAndClearsTheEccBits)
{
	Variant v(0x10C6);
	ASSERT_EQ(v.setup(), 0);
	ASSERT_EQ(ixgbe_reset_hw(&v.hw), 0);
	const u32 saved = v.rd(IXGBE_AUTOC);
	EXPECT_TRUE(v.hw.mac.autoc_saved);
	EXPECT_EQ(v.hw.mac.saved_autoc, saved);
	EXPECT_EQ(v.rd(IXGBE_HW_ECC_CTRL) & 0x00240240, 0u);
	EXPECT_EQ(v.rd(IXGBE_HW_ECC_CTRL), ~0x00240240u) << "only bits 6, 9, 18 and 21";
	/* The EEPROM defaults change AUTOC in between: the next reset restores the saved value. */
	v.win.regs().set_reset(IXGBE_AUTOC, (4u << IXGBE_AUTOC_LMS_SHIFT) | IXGBE_AUTOC_KX4_SUPP);
	ASSERT_EQ(ixgbe_reset_hw(&v.hw), 0);
	EXPECT_EQ(v.model.resets, 2u);
	EXPECT_EQ(v.rd(IXGBE_AUTOC), saved);
}

/* The module behind the nl PHY decides how far the 82598's reset goes. */
TEST(IxgbeVariants, Reset82598WithTheModuleAbsentOrUnsupported)
{
	struct Case {
		u16 bridge_status; /* 1: the module answers */
		bool unknown;      /* a module the layer does not know */
		s32 reset;
		unsigned mac_resets;
	} cases[] = {
		{1, false, 0, 1},
		{2, false, IXGBE_STATUS_SFP_NOT_PRESENT, 1}, /* absent: the reset goes on, its result says so */
		{1, true, IXGBE_STATUS_SFP_NOT_SUPPORTED, 0}, /* stopped before the MAC reset */
	};
	for (const Case &c : cases) {
		Variant v(0x10C6);
		if (c.unknown)
			ovx::model::sfp_module(*v.model.module(), ovx::model::SfpKind::none, 0);
		v.model.knobs.bridge_status = c.bridge_status;
		ASSERT_EQ(v.setup(), 0);
		EXPECT_EQ(ixgbe_reset_hw(&v.hw), c.reset) << c.bridge_status << " " << c.unknown;
		EXPECT_EQ(v.model.resets, c.mac_resets) << c.bridge_status << " " << c.unknown;
		EXPECT_EQ(v.model.sync(), 0u);
		if (c.reset == IXGBE_STATUS_SFP_NOT_PRESENT) {
			EXPECT_EQ(ixgbe_init_hw(&v.hw), IXGBE_STATUS_OK) << "an empty cage is a working port";
		}
	}
}

TEST(IxgbeVariants, MediaAndPhysicalLayers82598)
{
	struct Case {
		u16 device;
		bool tn;
		ixgbe_media_type media;
		u64 layers;
	} cases[] = {
		{0x10C6, false, IXGBE_MEDIA_FIBER, IXGBE_PHYSICAL_LAYER_10GBASE_SR}, /* the id's override */
		{0x10DD, false, IXGBE_MEDIA_CX4, IXGBE_PHYSICAL_LAYER_10GBASE_CX4},
		{0x10C8, true, IXGBE_MEDIA_COPPER, IXGBE_PHYSICAL_LAYER_10GBASE_T | IXGBE_PHYSICAL_LAYER_1000BASE_T},
		{0x10DD, true, IXGBE_MEDIA_COPPER, IXGBE_PHYSICAL_LAYER_10GBASE_T | IXGBE_PHYSICAL_LAYER_1000BASE_T},
		{0x10C6, true, IXGBE_MEDIA_COPPER, IXGBE_PHYSICAL_LAYER_10GBASE_T | IXGBE_PHYSICAL_LAYER_1000BASE_T},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.device << " tn " << c.tn);
		Variant v(c.device);
		if (c.tn) {
			v.model.mdio().clear();
			auto &phy = v.model.mdio().phy(0);
			phy.set_id(m8::TN_PHY_ID);
			phy.regs[{1, 0xB}] = 0x0024;
		}
		ASSERT_EQ(v.setup(), 0);
		EXPECT_EQ(ixgbe_get_supported_physical_layer(&v.hw), c.layers);
		EXPECT_EQ(ixgbe_get_media_type(&v.hw), c.media);
	}
	/* Media by id alone, for the ids without a model. */
	const struct {
		u16 id;
		ixgbe_media_type media;
	} ids[] = {{0x10B6, IXGBE_MEDIA_BACKPLANE}, {0x1508, IXGBE_MEDIA_BACKPLANE}, {0x10F4, IXGBE_MEDIA_FIBER},
		   {0x150B, IXGBE_MEDIA_COPPER}, {0x10EC, IXGBE_MEDIA_CX4}, {0x1234, IXGBE_MEDIA_UNKNOWN}};
	for (const auto &i : ids) {
		ixgbe_hw hw = {};
		hw.device_id = i.id;
		EXPECT_EQ(ixgbe_get_media_type_82598(&hw), i.media) << std::hex << i.id;
	}
}

TEST(IxgbeVariants, LinkCapabilitiesAndSetUp82598)
{
	struct Case {
		u32 autoc;
		s32 status;
		ixgbe_link_speed speed;
		bool autoneg;
	} cases[] = {
		{6u << 13 | IXGBE_AUTOC_KX4_SUPP | IXGBE_AUTOC_KX_SUPP, 0,
		 IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, true},
		{4u << 13 | IXGBE_AUTOC_KX_SUPP, 0, IXGBE_LINK_SPEED_1GB_FULL, true},
		{0u << 13, 0, IXGBE_LINK_SPEED_1GB_FULL, false},
		{1u << 13, 0, IXGBE_LINK_SPEED_10GB_FULL, false},
		{2u << 13, 0, IXGBE_LINK_SPEED_1GB_FULL, true},
		{3u << 13, IXGBE_STATUS_LINK_SETUP, 0, false},
		{5u << 13, IXGBE_STATUS_LINK_SETUP, 0, false},
	};
	for (const Case &c : cases) {
		Variant v(0x10DD);
		ASSERT_EQ(v.setup(), 0);
		v.win.regs().set(IXGBE_AUTOC, c.autoc);
		ixgbe_link_speed speed = 0;
		bool autoneg = false;
		EXPECT_EQ(ixgbe_get_link_capabilities(&v.hw, &speed, &autoneg), c.status) << std::hex << c.autoc;
		if (c.status == 0) {
			EXPECT_EQ(speed, c.speed) << std::hex << c.autoc;
			EXPECT_EQ(autoneg, c.autoneg) << std::hex << c.autoc;
		}
	}

	/* 1 Gb/s alone in mode 4: bit 30 set, bit 31 cleared, then the restart, as the fake wants. */
	Variant v(0x10DD);
	ASSERT_EQ(v.setup(), 0);
	const u32 mode4 = 4u << 13 | IXGBE_AUTOC_KX4_SUPP | IXGBE_AUTOC_KX_SUPP;
	const u32 kx = 4u << 13 | IXGBE_AUTOC_KX_SUPP;
	{
		Script s(v.win.regs(), {
			ScriptStep::read(IXGBE_AUTOC, mode4),                   /* capabilities */
			ScriptStep::read(IXGBE_AUTOC, mode4),
			ScriptStep::write(IXGBE_AUTOC, kx),
			ScriptStep::read(IXGBE_AUTOC, kx),
			ScriptStep::write(IXGBE_AUTOC, kx | IXGBE_AUTOC_AN_RESTART),
			ScriptStep::read(IXGBE_LINKS, IXGBE_LINKS_KX_AN_COMP, IXGBE_LINKS_KX_AN_COMP),
			ScriptStep::delay(50000),
		});
		EXPECT_EQ(ixgbe_setup_link(&v.hw, IXGBE_LINK_SPEED_1GB_FULL, true), 0);
		EXPECT_TRUE(s.done()) << s.report();
	}
	/* Negotiation that never completes: 45 polls 100 ms apart, then the Part's status. */
	{
		Script s(v.win.regs(), {
			ScriptStep::read(IXGBE_AUTOC, mode4),
			ScriptStep::read(IXGBE_AUTOC, mode4), /* both speeds already: nothing to write */
			ScriptStep::read(IXGBE_AUTOC, mode4),
			ScriptStep::write(IXGBE_AUTOC, mode4 | IXGBE_AUTOC_AN_RESTART),
			ScriptStep::read(IXGBE_LINKS, 0, IXGBE_LINKS_KX_AN_COMP, 45),
		});
		const uint64_t t0 = v.clock.now_us();
		EXPECT_EQ(ixgbe_setup_link(&v.hw, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, true),
			  IXGBE_STATUS_AUTONEG_NOT_COMPLETE);
		EXPECT_TRUE(s.done()) << s.report();
		EXPECT_GE(v.clock.now_us() - t0, 4550000u);
	}
	/* A speed the mode cannot give: refused, AUTOC not written. */
	v.win.regs().set(IXGBE_AUTOC, 0u << 13);
	const u64 writes = v.win.regs().writes();
	EXPECT_EQ(ixgbe_setup_link(&v.hw, IXGBE_LINK_SPEED_10GB_FULL, false), IXGBE_STATUS_LINK_SETUP);
	EXPECT_EQ(v.win.regs().writes(), writes);
}

TEST(IxgbeVariants, FlowControl82598AtOneGigabitSendsNoPauseRequestedOfIt)
{
	Variant v(0x10DD);
	ASSERT_EQ(v.setup(), 0);
	v.hw.fc.pause_time = 0x680;
	v.hw.fc.high_water[0] = 0x40;
	v.hw.fc.low_water[0] = 0x20;
	v.hw.fc.requested_mode = IXGBE_FC_FULL;
	v.hw.fc.current_mode = IXGBE_FC_FULL;
	v.win.regs().set(IXGBE_LINKS, IXGBE_LINKS_UP); /* up at 1 Gb/s */
	v.win.regs().set(IXGBE_FCTRL, IXGBE_FCTRL_RFCE | IXGBE_FCTRL_RPFCE);
	EXPECT_EQ(ixgbe_fc_enable(&v.hw), 0);
	EXPECT_EQ(v.hw.fc.requested_mode, IXGBE_FC_TX_PAUSE);
	EXPECT_EQ(v.hw.fc.current_mode, IXGBE_FC_TX_PAUSE) << "CX4 negotiates nothing";
	EXPECT_EQ(v.rd(IXGBE_FCTRL), IXGBE_FCTRL_DPF) << "receive pause off, pause frames discarded";
	EXPECT_EQ(v.rd(IXGBE_RMCS) & IXGBE_RMCS_TX_PAUSE, IXGBE_RMCS_TX_PAUSE);
	EXPECT_EQ(v.rd(IXGBE_FCRTL_82598(0)), 0x20u << 10 | IXGBE_FCRTL_XONE);
	EXPECT_EQ(v.rd(IXGBE_FCRTH_82598(0)), 0x40u << 10 | IXGBE_FCRTH_FCEN);
	EXPECT_EQ(v.rd(IXGBE_FCRTH_82598(1)), 0u);
	EXPECT_EQ(v.rd(IXGBE_FC_REFRESH), 0x340u);

	/* At 10 Gb/s, full stays full: both directions. */
	v.hw.fc.requested_mode = IXGBE_FC_FULL;
	v.win.regs().set(IXGBE_LINKS, IXGBE_LINKS_UP | IXGBE_LINKS_SPEED_10G_82598);
	EXPECT_EQ(ixgbe_fc_enable(&v.hw), 0);
	EXPECT_EQ(v.rd(IXGBE_FCTRL), IXGBE_FCTRL_DPF | IXGBE_FCTRL_RFCE);
	/* Rx-pause at 1 Gb/s becomes none; a zero pause time is refused with nothing written. */
	v.hw.fc.requested_mode = IXGBE_FC_RX_PAUSE;
	v.win.regs().set(IXGBE_LINKS, IXGBE_LINKS_UP);
	EXPECT_EQ(ixgbe_fc_enable(&v.hw), 0);
	EXPECT_EQ(v.hw.fc.current_mode, IXGBE_FC_NONE);
	v.hw.fc.pause_time = 0;
	const u64 writes = v.win.regs().writes();
	EXPECT_EQ(ixgbe_fc_enable(&v.hw), IXGBE_STATUS_INVALID_LINK_SETTINGS);
	EXPECT_EQ(v.win.regs().writes(), writes);
}

TEST(IxgbeVariants, PacketBuffers82598)
{
	struct Case {
		int num_pb, strategy;
		u32 rx_low, rx_high; /* buffers 0-3, 4-7 */
	} cases[] = {
		{4, PBA_STRATEGY_EQUAL, 0x10000, 0x10000}, /* the number of buffers changes no size */
		{8, PBA_STRATEGY_WEIGHTED, 0x14000, 0xC000},
		{1, 7, 0x10000, 0x10000},
	};
	for (const Case &c : cases) {
		Variant v(0x10DD);
		ASSERT_EQ(v.setup(), 0);
		v.hw.mac.ops.set_rxpba(&v.hw, c.num_pb, 99, c.strategy);
		for (u32 i = 0; i < 8; i++) {
			EXPECT_EQ(v.rd(IXGBE_RXPBSIZE(i)), i < 4 ? c.rx_low : c.rx_high) << i;
			EXPECT_EQ(v.rd(IXGBE_TXPBSIZE(i)), 0xA000u) << i;
		}
	}
	Variant v(0x10DD);
	ASSERT_EQ(v.setup(), 0);
	const u64 writes = v.win.regs().writes();
	v.hw.mac.ops.set_rxpba(&v.hw, 0, 0, PBA_STRATEGY_EQUAL);
	EXPECT_EQ(v.win.regs().writes(), writes) << "no buffers: nothing written";
}

TEST(IxgbeVariants, VlanQueueIndexAndPools82598)
{
	Variant v(0x10DD);
	ASSERT_EQ(v.setup(), 0);
	ASSERT_EQ(ixgbe_clear_vfta(&v.hw), 0);
	EXPECT_EQ(ixgbe_set_vfta(&v.hw, 100, 3, true, false), 0);
	EXPECT_EQ(v.rd(IXGBE_VLAN_QUEUE_INDEX(0, 3)), 3u << 16) << "VLAN 100: array 0, word 3, nibble 4";
	EXPECT_EQ(v.rd(IXGBE_VLAN_TABLE(3)), 1u << 4);
	EXPECT_EQ(ixgbe_set_vfta(&v.hw, 101, 15, true, false), 0);
	EXPECT_EQ(v.rd(IXGBE_VLAN_QUEUE_INDEX(0, 3)), 3u << 16 | 15u << 20);

	/* Bad input: nothing of the tables changes. */
	std::vector<u32> before;
	for (u32 i = 0; i < 4 * 128; i++)
		before.push_back(v.rd(m8::VLAN_QUEUE_INDEX0 + 4 * i));
	const u32 vfta3 = v.rd(IXGBE_VLAN_TABLE(3));
	const struct {
		u32 vlan, pool;
	} refused[] = {{100, 16}, {101, 63}, {4096, 0}};
	for (const auto &r : refused)
		EXPECT_EQ(ixgbe_set_vfta(&v.hw, r.vlan, r.pool, true, false), IXGBE_STATUS_PARAM) << r.vlan << " " << r.pool;
	for (u32 i = 0; i < 4 * 128; i++)
		ASSERT_EQ(v.rd(m8::VLAN_QUEUE_INDEX0 + 4 * i), before[i]) << "word " << i;
	EXPECT_EQ(v.rd(IXGBE_VLAN_TABLE(3)), vfta3);

	EXPECT_EQ(ixgbe_set_vfta(&v.hw, 100, 3, false, false), 0);
	EXPECT_EQ(v.rd(IXGBE_VLAN_TABLE(3)), 1u << 5) << "VLAN 101 stays";
	ASSERT_EQ(ixgbe_clear_vfta(&v.hw), 0);
	EXPECT_EQ(v.rd(IXGBE_VLAN_QUEUE_INDEX(0, 3)), 0u);

	/* Pools: bits 18-21 of the address entry; entries past the 16 refused. */
	v.win.regs().set(IXGBE_RAH(2), IXGBE_RAH_AV | 0x1234);
	EXPECT_EQ(ixgbe_set_vmdq(&v.hw, 2, 5), 0);
	EXPECT_EQ(v.rd(IXGBE_RAH(2)), IXGBE_RAH_AV | 0x1234 | 5u << 18);
	EXPECT_EQ(ixgbe_clear_vmdq(&v.hw, 2, 0), 0);
	EXPECT_EQ(v.rd(IXGBE_RAH(2)), IXGBE_RAH_AV | 0x1234);
	const u64 writes = v.win.regs().writes();
	EXPECT_EQ(ixgbe_set_vmdq(&v.hw, 16, 1), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(ixgbe_clear_vmdq(&v.hw, 16, 1), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(v.win.regs().writes(), writes);
}

TEST(IxgbeVariants, ModuleThroughTheNlBridge82598)
{
	Variant v(0x10C6, 1);
	ASSERT_EQ(v.setup(), 0);
	v.model.module()->mem[0x14] = 0x5A;
	v.model.diagnostics()->mem[0x60] = 0x21;
	v.hw.phy.type = IXGBE_PHY_TYPE_NL;
	u8 byte = 0;
	EXPECT_EQ(ixgbe_read_i2c_eeprom(&v.hw, 0x14, &byte), 0);
	EXPECT_EQ(byte, 0x5A);
	EXPECT_EQ(v.hw.phy.ops.read_i2c_sff8472(&v.hw, 0x60, &byte), 0);
	EXPECT_EQ(byte, 0x21);
	const auto w = v.model.mdio().writes();
	ASSERT_FALSE(w.empty());
	EXPECT_EQ(w.back().reg, m8::NL_I2C_ADDR);
	EXPECT_EQ(w.back().data, 0xA260 | m8::NL_I2C_READ);

	struct Case {
		u16 status;
		u32 phy_type;
		s32 result;
	} cases[] = {
		{2, IXGBE_PHY_TYPE_NL, IXGBE_STATUS_SFP_NOT_PRESENT},
		{3, IXGBE_PHY_TYPE_NL, IXGBE_STATUS_SFP_NOT_PRESENT}, /* never done: 100 polls */
		{1, IXGBE_PHY_TYPE_TN, IXGBE_STATUS_PHY},
	};
	for (const Case &c : cases) {
		v.model.knobs.bridge_status = c.status;
		v.hw.phy.type = c.phy_type;
		EXPECT_EQ(ixgbe_read_i2c_eeprom(&v.hw, 0x14, &byte), c.result) << c.status;
		EXPECT_EQ(v.model.sync(), 0u) << "the PHY's sync bit released";
	}
	/* The PHY of port 1 is the one taken: firmware holding it makes the read fail. */
	v.hw.phy.type = IXGBE_PHY_TYPE_NL;
	v.model.fw_hold(IXGBE_SWFW_PHY1 << IXGBE_SWFW_FW_SHIFT);
	EXPECT_EQ(ixgbe_read_i2c_eeprom(&v.hw, 0x14, &byte), IXGBE_STATUS_SWFW_SYNC);
	v.model.fw_release(~0u);

	/* The nl link: link bit set and lanes active. */
	ixgbe_link_speed speed = 0;
	bool up = false;
	EXPECT_EQ(ixgbe_check_link(&v.hw, &speed, &up, false), 0);
	EXPECT_TRUE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_10GB_FULL);
	v.model.mdio().phy(0).regs[{1, m8::NL_LANES}] = 1;
	EXPECT_EQ(ixgbe_check_link(&v.hw, &speed, &up, false), 0);
	EXPECT_FALSE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_UNKNOWN) << "the MAC's speed not reported for a PHY without link";
	/* Waiting: the PHY is asked again each 100 ms, up to the link-up time. */
	const uint64_t t0 = v.clock.now_us();
	EXPECT_EQ(ixgbe_check_link(&v.hw, &speed, &up, true), 0);
	EXPECT_FALSE(up);
	EXPECT_GE(v.clock.now_us() - t0, uint64_t(v.hw.mac.max_link_up_time) * 100000);
}

TEST(IxgbeVariants, LanIdStartAndRelaxedOrdering82598)
{
	/* Function 1 with LAN 0 disabled in the PCIe general block: it is function 0. */
	ovx::model::IxgbeImageOptions o;
	Variant v(0x10DD, 1, o);
	v.model.eeprom()[0x06] = 0x90;
	v.model.eeprom()[0x95] = 0x0002;
	ASSERT_EQ(v.setup(), 0);
	EXPECT_EQ(ixgbe_get_bus_info(&v.hw), 0);
	EXPECT_EQ(v.hw.bus.lan_id, 1);
	EXPECT_EQ(v.hw.bus.func, 0);
	v.model.eeprom()[0x95] = 0x000A; /* bit 3 set: kept */
	EXPECT_EQ(ixgbe_get_bus_info(&v.hw), 0);
	EXPECT_EQ(v.hw.bus.func, 1);

	ASSERT_EQ(ixgbe_reset_hw(&v.hw), 0);
	ASSERT_EQ(ixgbe_start_hw(&v.hw), 0);
	EXPECT_EQ(v.rd(IXGBE_PCIE_CONTROL), IXGBE_PCIE_CONTROL_TIMEOUT_10MS) << "10 ms timeout, no resend";
	for (u32 q = 0; q < 16; q++) {
		EXPECT_EQ(v.rd(IXGBE_DCA_TXCTRL(q)), 0u) << q;
		EXPECT_EQ(v.rd(IXGBE_DCA_RXCTRL(q)), 0u) << q;
	}
	ixgbe_enable_relaxed_ordering(&v.hw);
	EXPECT_EQ(v.rd(IXGBE_DCA_TXCTRL(15)), IXGBE_DCA_TXCTRL_DESC_WRO);
	EXPECT_EQ(v.rd(IXGBE_DCA_RXCTRL(15)), IXGBE_DCA_RXCTRL_DATA_RO | IXGBE_DCA_RXCTRL_HEAD_RO);
	/* A timeout already set (or capability version 2) is kept. */
	v.win.regs().set(IXGBE_PCIE_CONTROL, IXGBE_PCIE_CONTROL_CAP_VER2 | IXGBE_PCIE_CONTROL_RESEND);
	ixgbe_set_pcie_completion_timeout(&v.hw);
	EXPECT_EQ(v.rd(IXGBE_PCIE_CONTROL), IXGBE_PCIE_CONTROL_CAP_VER2);
	EXPECT_EQ(ixgbe_enable_rx_dma(&v.hw, 0x3), 0);
	EXPECT_EQ(v.rd(IXGBE_RXCTRL), 0x3u) << "written unchanged";
}

/* ---- X540 ---- */

TEST(IxgbeVariants, X540LedBlinking)
{
	Variant v(0x1528);
	ASSERT_EQ(v.setup(), 0);
	const u64 writes = v.win.regs().writes();
	EXPECT_EQ(ixgbe_blink_led_start(&v.hw, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(ixgbe_blink_led_stop(&v.hw, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(v.win.regs().writes(), writes) << "nothing written";

	v.win.regs().set(IXGBE_LINKS, 0); /* link down: the MAC link is forced */
	EXPECT_EQ(ixgbe_blink_led_start(&v.hw, 2), 0);
	EXPECT_EQ(v.rd(IXGBE_MAC_FORCE_LINK), IXGBE_MAC_FORCE_LINK_BITS);
	EXPECT_EQ(v.rd(IXGBE_LEDCTL), 0x0F80040Fu) << "LED 2: mode cleared, blink set";
	EXPECT_EQ(ixgbe_blink_led_stop(&v.hw, 2), 0);
	EXPECT_EQ(v.rd(IXGBE_MAC_FORCE_LINK), 0u);
	EXPECT_EQ(v.rd(IXGBE_LEDCTL), 0x0F04040Fu) << "LED 2: link/activity";
	v.win.regs().set(IXGBE_LINKS, IXGBE_LINKS_UP);
	EXPECT_EQ(ixgbe_blink_led_start(&v.hw, 0), 0);
	EXPECT_EQ(v.rd(IXGBE_MAC_FORCE_LINK), 0u) << "link up: nothing forced";
}

TEST(IxgbeVariants, X540ChecksumLeavesOutSectionsReachingTheEnd)
{
	Variant v(0x1528);
	ASSERT_EQ(v.setup(), 0);
	std::vector<u16> &w = v.model.eeprom();
	const u16 words = (u16)w.size();
	/* A section whose pointer plus length is the last word's address + 1. */
	w[0x07] = (u16)(words - 4);
	w[words - 4] = 4;
	w[words - 3] = 0x1111;
	w[words - 2] = 0x2222;
	w[words - 1] = 0x3333;
	w[0x3F] = IxgbeVariantModel::checksum(w, ovx::model::IxgbeMac::x540);
	u16 sum = 0;
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&v.hw, &sum), 0);
	EXPECT_EQ(sum, w[0x3F]);
	/* One word shorter stays inside and is summed: the stored word no longer matches. */
	w[words - 4] = 3;
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&v.hw, nullptr), IXGBE_STATUS_EEPROM_CHECKSUM)
		<< "no output pointer: still compared";
	EXPECT_EQ(ixgbe_update_eeprom_checksum(&v.hw), 0);
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&v.hw, nullptr), 0);
	EXPECT_EQ(v.model.nvm().flash[0x3F], w[0x3F]) << "the flash update committed it";
	EXPECT_EQ(v.model.sync(), 0u);
	/* Words 4 and 5 point at sections that are not summed: only the pointer word itself counts. */
	const s32 before = ixgbe_calc_eeprom_checksum_X540(&v.hw);
	const u16 old4 = w[0x04];
	w[0x04] = 0x100;
	w[0x100] = 1;
	w[0x101] = 0x7777;
	EXPECT_EQ(ixgbe_calc_eeprom_checksum_X540(&v.hw), (s32)(u16)(before - (0x100 - old4)));
}

TEST(IxgbeVariants, X540FlashUpdate)
{
	struct Case {
		u8 revision;
		bool second_section;
		unsigned requests;
	} cases[] = {{0, true, 2}, {0, false, 1}, {1, true, 1}};
	for (const Case &c : cases) {
		Variant v(0x1528);
		ASSERT_EQ(v.setup(), 0);
		v.hw.revision_id = c.revision;
		v.model.knobs.second_section = c.second_section;
		v.model.knobs.fludone_reads = 3;
		EXPECT_EQ(ixgbe_update_flash_X540(&v.hw), 0);
		EXPECT_EQ(v.model.flash_requests, c.requests) << int(c.revision) << " " << c.second_section;
	}
	/* As the fake wants it on revision 0 with the second section valid. */
	Variant v(0x1528);
	ASSERT_EQ(v.setup(), 0);
	const u32 done = IXGBE_EEC_FLUDONE, sec = IXGBE_EEC_SEC1VAL;
	{
		Script s(v.win.regs(), {
			ScriptStep::read(IXGBE_EEC, done, done),
			ScriptStep::read(IXGBE_EEC, sec, sec),
			ScriptStep::write(IXGBE_EEC, IXGBE_EEC_FLUP, IXGBE_EEC_FLUP),
			ScriptStep::read(IXGBE_EEC, 0, done, 2),
			ScriptStep::read(IXGBE_EEC, done, done),
			ScriptStep::read(IXGBE_EEC, sec, sec),
			ScriptStep::read(IXGBE_EEC, sec, sec),
			ScriptStep::write(IXGBE_EEC, IXGBE_EEC_FLUP, IXGBE_EEC_FLUP),
			ScriptStep::read(IXGBE_EEC, done, done),
		});
		EXPECT_EQ(ixgbe_update_flash_X540(&v.hw), 0);
		EXPECT_TRUE(s.done()) << s.report();
	}
	/* A flash that never completes: 20000 polls of 5 ms, then the Part's status. */
	Variant n(0x1528);
	ASSERT_EQ(n.setup(), 0);
	n.model.knobs.fludone_reads = -1;
	n.hw.revision_id = 1;
	const uint64_t t0 = n.clock.now_us();
	EXPECT_EQ(ixgbe_update_flash_X540(&n.hw), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(n.model.flash_requests, 1u);
	EXPECT_GE(n.clock.now_us() - t0, 100000000u);
	EXPECT_EQ(ixgbe_update_flash_X540(&n.hw), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(n.model.flash_requests, 1u) << "not done before: no request";
}

TEST(IxgbeVariants, X540Synchronisation)
{
	Variant v(0x1528);
	ASSERT_EQ(v.setup(), 0);
	ixgbe_hw &hw = v.hw;

	/* Free: taken, then released. */
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw, IXGBE_SWFW_EEPROM | IXGBE_SWFW_PHY0), 0);
	EXPECT_EQ(v.model.sync(), IXGBE_SWFW_EEPROM | IXGBE_SWFW_PHY0) << "register lock given back";
	EXPECT_EQ(v.rd(0x10140) & 1, 0u);
	ixgbe_release_swfw_semaphore(&hw, IXGBE_SWFW_EEPROM | IXGBE_SWFW_PHY0);
	EXPECT_EQ(v.model.sync(), 0u);

	/* Release never clears the hardware's flash bit, nor bits outside 0x040F (0x1C0F with I2C). */
	v.model.set_sync(0x1FFF);
	ixgbe_release_swfw_semaphore(&hw, 0x1FFF & ~IXGBE_SWFW_I2C_MASK);
	EXPECT_EQ(v.model.sync(), 0x1FFFu & ~0x040Fu);
	v.model.set_sync(0x1FFF);
	ixgbe_release_swfw_semaphore(&hw, 0x1FFF);
	EXPECT_EQ(v.model.sync(), 0x1FFFu & ~0x1C0Fu);
	v.model.set_sync(0);

	/* Firmware holds the EEPROM through 200 attempts: taken anyway after about 1 s. */
	v.model.fw_hold(IXGBE_SWFW_EEPROM << IXGBE_SWFW_FW_SHIFT);
	uint64_t t0 = v.clock.now_us();
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw, IXGBE_SWFW_EEPROM), 0);
	const uint64_t took = v.clock.now_us() - t0;
	EXPECT_GE(took, 1000000u);
	EXPECT_LT(took, 1100000u);
	EXPECT_EQ(v.model.sync() & IXGBE_SWFW_EEPROM, IXGBE_SWFW_EEPROM);
	v.model.fw_release(~0u);
	v.model.set_sync(0);
	/* The hardware's flash bit blocks the EEPROM the same way. */
	v.model.fw_hold(IXGBE_SWFW_HW_FLASH);
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw, IXGBE_SWFW_EEPROM), 0);
	v.model.fw_release(~0u);
	v.model.set_sync(0);

	/* Another driver holds it: the next caller lets every software bit go and fails. */
	struct Held {
		u32 left, mask, after;
	} held[] = {
		{IXGBE_SWFW_EEPROM | IXGBE_SWFW_MAC_CSR | 0x400, IXGBE_SWFW_EEPROM, 0x400},
		{0x800 | IXGBE_SWFW_PHY1 | 0x400, 0x800, 0x400},
		{0x400, 0x400, 0x400}, /* the software-only resource: never forced, nothing released */
	};
	for (const Held &h : held) {
		v.model.set_sync(h.left);
		t0 = v.clock.now_us();
		EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw, h.mask), IXGBE_STATUS_SWFW_SYNC) << std::hex << h.mask;
		EXPECT_EQ(v.model.sync(), h.after) << std::hex << h.mask;
		EXPECT_GE(v.clock.now_us() - t0, 1000000u);
		EXPECT_EQ(v.rd(0x10140) & 1, 0u) << "the driver semaphore given back";
	}
	v.model.set_sync(0);

	/* A register lock left set by a previous owner: no access gets through until init clears it. */
	v.win.regs().set(0x10140, 1);
	v.model.set_sync(IXGBE_SWFW_REGSMP);
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw, IXGBE_SWFW_PHY0), IXGBE_STATUS_SWFW_SYNC);
	v.win.regs().set(0x10140, 0);
	u16 word = 0;
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 0, &word), IXGBE_STATUS_SWFW_SYNC) << "bit 31 stays set";
	EXPECT_EQ(v.rd(0x10140) & 1, 0u);
	ixgbe_init_swfw_semaphore(&hw);
	EXPECT_EQ(v.model.sync(), 0u);
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 0, &word), 0);

	/* A read past the image: the Part's status, nothing held. */
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 0xFFFF, &word), IXGBE_STATUS_EEPROM);
	u16 buf[4];
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw, (u16)(v.model.eeprom().size() - 2), 4, buf), IXGBE_STATUS_EEPROM);
	EXPECT_EQ(v.model.sync(), 0u);
}

TEST(IxgbeVariants, X540ResetAndMedia)
{
	Variant v(0x1528);
	ASSERT_EQ(v.setup(), 0);
	EXPECT_EQ(ixgbe_reset_hw(&v.hw), 0);
	EXPECT_EQ(v.rd(IXGBE_RXPBSIZE(0)), 0x60000u);
	EXPECT_EQ(v.hw.mac.san_rar_index, 127);
	EXPECT_EQ(v.hw.eeprom.type, IXGBE_EEPROM_FLASH);
	EXPECT_EQ(v.hw.eeprom.word_count, v.model.eeprom().size());
	EXPECT_EQ(v.hw.eeprom.semaphore_delay_ms, 10u);
	EXPECT_EQ(ixgbe_get_supported_physical_layer(&v.hw),
		  IXGBE_PHYSICAL_LAYER_10GBASE_T | IXGBE_PHYSICAL_LAYER_1000BASE_T);
	ixgbe_link_speed speed = 0;
	bool autoneg = false;
	EXPECT_EQ(ixgbe_get_link_capabilities_X540(&v.hw, &speed, &autoneg), 0);
	EXPECT_NE(speed & IXGBE_LINK_SPEED_10GB_FULL, 0u);

	/* A reset bit that never clears: the Part's status, the rest of the reset still done. */
	v.model.knobs.reset_stuck = true;
	v.win.regs().set(IXGBE_RXPBSIZE(0), 0);
	EXPECT_EQ(ixgbe_reset_hw(&v.hw), IXGBE_STATUS_RESET_FAILED);
	EXPECT_EQ(v.rd(IXGBE_RXPBSIZE(0)), 0x60000u);
	/* The sync word's lock never comes: the reset stops before the device reset. */
	v.model.knobs.reset_stuck = false;
	v.win.regs().set(IXGBE_CTRL, 0);
	v.model.fw_hold(IXGBE_SWFW_REGSMP);
	const unsigned resets = v.model.resets;
	EXPECT_EQ(ixgbe_reset_hw(&v.hw), IXGBE_STATUS_SWFW_SYNC);
	EXPECT_EQ(v.model.resets, resets);
	EXPECT_EQ(v.rd(0x10140) & 1, 0u) << "the driver semaphore given back";
}

} // namespace
