/*
 * The 82543 and 82544: set-up, bit-banged MDIO, PHY reset on a software
 * pin, reset, initialisation, copper and fiber links, the polarity-reversal
 * workaround and TBI compatibility.
 */
#include "e1000_82543.h"

#include "e1000_82540.h"
#include "e1000_82542.h"
#include "e1000_api.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace {

constexpr u16 DEVICE_82543GC_FIBER = 0x1001;
constexpr u16 DEVICE_82544EI_FIBER = 0x1009;

/* MDIO frames (IEEE 802.3 clause 22), as shifted out most significant first. */
constexpr u32 PHY_PREAMBLE = 0xffffffff;
constexpr u16 PHY_PREAMBLE_SIZE = 32;
constexpr u32 PHY_SOF = 0x01;   /* start of frame */
constexpr u32 PHY_OP_READ = 0x02;
constexpr u32 PHY_OP_WRITE = 0x01;
constexpr u32 PHY_TURNAROUND = 0x02;
constexpr u16 MDI_DELAY_US = 10;

/* NVM word 0x0F, bits 7..4: directions of software pins 4..7. */
constexpr u16 NVM_WORD0F_SWPDIO_EXT_MASK = 0x00f0;
constexpr u32 NVM_SWDPIO_EXT_SHIFT = 4;

constexpr u16 M88E1000_PSSR_DPLX = 0x2000;
constexpr u16 M88E1000_PSSR_100MBS = 0x4000;

/* Link tests of the copper set-up and of the polarity-reversal workaround. */
constexpr u32 COPPER_LINK_UP_LIMIT = 10;
constexpr u32 PHY_FORCE_TIME = 20;

/* Interrupts the link check enables again after the workaround: receive
 * timer, transmit written back, receive minimum threshold, receive
 * sequence error and link change. */
constexpr u32 INT_LINK_CHECK_ENABLE = 0x0000009d;
constexpr u32 INT_CAUSE_LSC = 0x00000004;

/* Statistics beyond the generic base set, cleared by reading. */
constexpr u16 extra_counters[] = {0x405c, 0x4060, 0x4064, 0x4068, 0x406c, 0x4070, 0x40d8, 0x40dc, 0x40e0,
				  0x40e4, 0x40e8, 0x40ec, 0x4004, 0x400c, 0x4034, 0x403c, 0x40f8, 0x40fc};

bool is_82543(const struct e1000_hw *hw)
{
	return hw->mac.type == e1000_82543;
}

bool tbi_compatibility_enabled(const struct e1000_hw *hw)
{
	return is_82543(hw) && (hw->dev_spec._82543.tbi_flags & TBI_COMPAT_ENABLED);
}

void set_tbi_sbp(struct e1000_hw *hw, bool state)
{
	u32 &flags = hw->dev_spec._82543.tbi_flags;
	flags = state ? flags | TBI_SBP_ENABLED : flags & ~TBI_SBP_ENABLED;
}

bool forced_10(const struct e1000_hw *hw)
{
	return (hw->mac.forced_speed_duplex & E1000_ALL_10_SPEED) != 0;
}

/* One edge of the MDIO clock; the data pin settles for 10 us either side. */
void mdi_write(struct e1000_hw *hw, u32 ctrl)
{
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_FLUSH(hw);
	usec_delay(MDI_DELAY_US);
}

void raise_mdi_clk(struct e1000_hw *hw, u32 *ctrl)
{
	*ctrl |= DEV_CTRL_SWDPIN3;
	mdi_write(hw, *ctrl);
}

void lower_mdi_clk(struct e1000_hw *hw, u32 *ctrl)
{
	*ctrl &= ~DEV_CTRL_SWDPIN3;
	mdi_write(hw, *ctrl);
}

/* Turns MDIO into an input and clocks 16 bits in after the turnaround. */
u16 shift_in_mdi_bits(struct e1000_hw *hw)
{
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl &= ~(DEV_CTRL_SWDPIO2 | DEV_CTRL_SWDPIN2);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_FLUSH(hw);
	/* The turnaround: the PHY takes the data pin during this clock. */
	raise_mdi_clk(hw, &ctrl);
	lower_mdi_clk(hw, &ctrl);
	u16 data = 0;
	for (int i = 0; i < 16; i++) {
		data = u16(data << 1);
		raise_mdi_clk(hw, &ctrl);
		ctrl = E1000_READ_REG(hw, DEV_CTRL);
		if (ctrl & DEV_CTRL_SWDPIN2)
			data |= 1;
		lower_mdi_clk(hw, &ctrl);
	}
	raise_mdi_clk(hw, &ctrl);
	lower_mdi_clk(hw, &ctrl);
	return data;
}

/* DEV_CTRL takes the speed and duplex the PHY resolved (82543). */
s32 config_mac_to_phy(struct e1000_hw *hw)
{
	if (hw->phy.ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl |= DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX;
	ctrl &= ~(DEV_CTRL_SPD_SEL | DEV_CTRL_ILOS | DEV_CTRL_FD);
	u16 status;
	const s32 ret = hw->phy.ops.read_reg(hw, M88E1000_PHY_SPEC_STATUS, &status);
	if (ret != E1000_SUCCESS)
		return ret;
	if (status & M88E1000_PSSR_DPLX)
		ctrl |= DEV_CTRL_FD;
	hw->mac.ops.config_collision_dist(hw);
	if ((status & M88E1000_PSSR_SPEED) == M88E1000_PSSR_1000MBS)
		ctrl |= DEV_CTRL_SPD_1000;
	else if ((status & M88E1000_PSSR_SPEED) == M88E1000_PSSR_100MBS)
		ctrl |= DEV_CTRL_SPD_100;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	return E1000_SUCCESS;
}

/* The MAC side once the PHY has a link: the 82544 follows the PHY by
 * itself and needs only the collision distance. */
s32 follow_phy(struct e1000_hw *hw)
{
	if (is_82543(hw))
		return config_mac_to_phy(hw);
	hw->mac.ops.config_collision_dist(hw);
	return E1000_SUCCESS;
}

/* Store-bad-packets on at 1000 Mb/s, off below, while TBI compatibility is on. */
s32 follow_tbi_speed(struct e1000_hw *hw)
{
	u16 speed, duplex;
	const s32 ret = hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
	if (ret != E1000_SUCCESS)
		return ret;
	const bool sbp = (hw->dev_spec._82543.tbi_flags & TBI_SBP_ENABLED) != 0;
	const u32 rctl = E1000_READ_REG(hw, RX_CTRL);
	if (speed != SPEED_1000 && sbp) {
		set_tbi_sbp(hw, false);
		E1000_WRITE_REG(hw, RX_CTRL, rctl & ~RX_CTRL_SBP);
	} else if (speed == SPEED_1000 && !sbp) {
		set_tbi_sbp(hw, true);
		E1000_WRITE_REG(hw, RX_CTRL, rctl | RX_CTRL_SBP);
	}
	return E1000_SUCCESS;
}

s32 rd(struct e1000_hw *hw, u32 reg, u16 *v)
{
	return hw->phy.ops.read_reg(hw, reg, v);
}

s32 wr(struct e1000_hw *hw, u32 reg, u16 v)
{
	return hw->phy.ops.write_reg(hw, reg, v);
}

void dec(u64 &counter)
{
	if (counter > 0)
		counter--;
}

} // namespace

/* Set-up */

s32 e1000_init_phy_params_82543(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->media_type != e1000_media_type_copper) {
		phy->type = e1000_phy_none;
		return E1000_SUCCESS;
	}
	phy->addr = 1;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	phy->reset_delay_us = 10000;
	phy->type = e1000_phy_m88;
	phy->ops.check_polarity = e1000_check_polarity_m88;
	phy->ops.commit = e1000_phy_sw_reset_generic;
	phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_82543;
	phy->ops.get_cable_length = e1000_get_cable_length_m88;
	phy->ops.get_cfg_done = e1000_get_cfg_done_generic;
	phy->ops.get_info = e1000_get_phy_info_m88;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper;
	if (is_82543(hw)) {
		phy->ops.read_reg = e1000_read_phy_reg_82543;
		phy->ops.write_reg = e1000_write_phy_reg_82543;
		phy->ops.reset = e1000_phy_hw_reset_82543;
	} else {
		phy->ops.read_reg = e1000_read_phy_reg_m88;
		phy->ops.write_reg = e1000_write_phy_reg_m88;
		phy->ops.reset = e1000_phy_hw_reset_generic;
	}
	/* The PHY may come up in a state where it does not answer until reset. */
	if (!is_82543(hw) || !hw->dev_spec._82543.skip_phy_reset) {
		const s32 ret = phy->ops.reset(hw);
		if (ret != E1000_SUCCESS)
			return ret;
		msec_delay(20);
	}
	const s32 ret = e1000_get_phy_id(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	switch (hw->mac.type) {
	case e1000_82543:
		return phy->id == M88E1000_E_PHY_ID ? E1000_SUCCESS : E1000_ERR_PHY;
	case e1000_82544:
		return phy->id == M88E1000_I_PHY_ID ? E1000_SUCCESS : E1000_ERR_PHY;
	default:
		return E1000_ERR_PHY;
	}
}

s32 e1000_init_nvm_params_82543(struct e1000_hw *hw)
{
	ovx::e1000::microwire_64_words(hw);
	hw->nvm.ops.valid_led_default = e1000_valid_led_default_generic;
	return E1000_SUCCESS;
}

s32 e1000_init_mac_params_82543(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	const bool fiber = hw->device_id == DEVICE_82543GC_FIBER || hw->device_id == DEVICE_82544EI_FIBER;
	hw->phy.media_type = fiber ? e1000_media_type_fiber : e1000_media_type_copper;
	mac->mta_reg_count = 128;
	mac->rar_entry_count = 15;
	mac->ops.get_bus_info = e1000_get_bus_info_pci_generic;
	mac->ops.set_lan_id = e1000_set_lan_id_multi_port_pci;
	mac->ops.reset_hw = e1000_reset_hw_82543;
	mac->ops.init_hw = e1000_init_hw_82543;
	mac->ops.setup_link = e1000_setup_link_82543;
	mac->ops.setup_physical_interface = fiber ? e1000_setup_fiber_link_82543 : e1000_setup_copper_link_82543;
	mac->ops.check_for_link = fiber ? e1000_check_for_fiber_link_82543 : e1000_check_for_copper_link_82543;
	mac->ops.get_link_up_info = fiber ? e1000_get_speed_and_duplex_fiber_serdes_generic
					  : e1000_get_speed_and_duplex_copper_generic;
	mac->ops.led_on = e1000_led_on_82543;
	mac->ops.led_off = e1000_led_off_82543;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_82543;
	mac->ops.clear_vfta = e1000_clear_vfta_generic;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.write_vfta = e1000_write_vfta_82543;
	if (is_82543(hw) && fiber)
		hw->dev_spec._82543.tbi_flags &= ~TBI_COMPAT_ENABLED;
	return E1000_SUCCESS;
}

void e1000_init_function_pointers_82543(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_82543;
	hw->nvm.ops.init_params = e1000_init_nvm_params_82543;
	hw->phy.ops.init_params = e1000_init_phy_params_82543;
}

/* Bit-banged MDIO */

void e1000_shift_out_mdi_bits_82543(struct e1000_hw *hw, u32 data, u16 count)
{
	if (count > 32)
		count = 32;
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	ctrl |= DEV_CTRL_SWDPIO2 | DEV_CTRL_SWDPIO3;
	for (u16 bit = count; bit-- > 0;) {
		ctrl = ((data >> bit) & 1) ? ctrl | DEV_CTRL_SWDPIN2 : ctrl & ~DEV_CTRL_SWDPIN2;
		mdi_write(hw, ctrl);
		raise_mdi_clk(hw, &ctrl);
		lower_mdi_clk(hw, &ctrl);
	}
}

s32 e1000_read_phy_reg_82543(struct e1000_hw *hw, u32 offset, u16 *data)
{
	if (offset > MAX_PHY_REG_ADDRESS)
		return E1000_ERR_PARAM;
	e1000_shift_out_mdi_bits_82543(hw, PHY_PREAMBLE, PHY_PREAMBLE_SIZE);
	const u32 cmd = offset | hw->phy.addr << 5 | PHY_OP_READ << 10 | PHY_SOF << 12;
	e1000_shift_out_mdi_bits_82543(hw, cmd, 14);
	*data = shift_in_mdi_bits(hw);
	return E1000_SUCCESS;
}

s32 e1000_write_phy_reg_82543(struct e1000_hw *hw, u32 offset, u16 data)
{
	if (offset > MAX_PHY_REG_ADDRESS)
		return E1000_ERR_PARAM;
	e1000_shift_out_mdi_bits_82543(hw, PHY_PREAMBLE, PHY_PREAMBLE_SIZE);
	const u32 cmd = PHY_TURNAROUND | offset << 2 | hw->phy.addr << 7 | PHY_OP_WRITE << 12 | PHY_SOF << 14;
	e1000_shift_out_mdi_bits_82543(hw, cmd << 16 | data, 32);
	return E1000_SUCCESS;
}

s32 e1000_phy_hw_reset_82543(struct e1000_hw *hw)
{
	u32 ctrl_ext = E1000_READ_REG(hw, DEV_CTRL_EXT);
	ctrl_ext |= DEV_CTRL_EXT_SDP4_DIR;
	ctrl_ext &= ~DEV_CTRL_EXT_SDP4_DATA; /* reset asserted: the pin is low active */
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext);
	E1000_WRITE_FLUSH(hw);
	msec_delay(10);
	ctrl_ext |= DEV_CTRL_EXT_SDP4_DATA;
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, ctrl_ext);
	E1000_WRITE_FLUSH(hw);
	usec_delay(150);
	return hw->phy.ops.get_cfg_done != nullptr ? hw->phy.ops.get_cfg_done(hw) : E1000_SUCCESS;
}

/* Reset and initialisation */

s32 e1000_reset_hw_82543(struct e1000_hw *hw)
{
	/* Store-bad-packets is a receive setting: the reset ends it. */
	set_tbi_sbp(hw, false);
	ovx::e1000::quiesce_8254x(hw);
	ovx::e1000::reset_and_reload_8254x(hw);
	return E1000_SUCCESS;
}

s32 e1000_init_hw_82543(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	E1000_WRITE_REG(hw, VLAN_ETHER_TYPE, 0);
	mac->ops.clear_vfta(hw);
	e1000_init_rx_addrs_generic(hw, mac->rar_entry_count);
	for (u32 n = 0; n < mac->mta_reg_count; n++) {
		E1000_WRITE_REG(hw, MULTICAST_TABLE_REG(n), 0);
		E1000_WRITE_FLUSH(hw);
	}
	if (is_82543(hw) && hw->dev_spec._82543.pci_priority)
		E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_PRIOR);
	e1000_pcix_mmrbc_workaround_generic(hw);
	const s32 ret = e1000_setup_link(hw);
	e1000_clear_hw_cntrs_82543(hw);
	return ret;
}

s32 e1000_setup_link_82543(struct e1000_hw *hw)
{
	if (is_82543(hw)) {
		u16 word;
		if (hw->nvm.ops.read(hw, NVM_INIT_CONTROL2_REG, 1, &word) != E1000_SUCCESS)
			return E1000_ERR_NVM;
		E1000_WRITE_REG(hw, DEV_CTRL_EXT, u32(word & NVM_WORD0F_SWPDIO_EXT_MASK) << NVM_SWDPIO_EXT_SHIFT);
	}
	return e1000_setup_link_generic(hw);
}

/* Links */

s32 e1000_setup_copper_link_82543(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_SLU;
	s32 ret;
	if (is_82543(hw)) {
		/* The 82543 cannot detect the speed: it is told what the PHY resolved. */
		ctrl |= DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX;
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
		if ((ret = hw->phy.ops.reset(hw)) != E1000_SUCCESS)
			return ret;
	} else {
		ctrl &= ~(DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX);
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	}
	if ((ret = e1000_copper_link_setup_m88(hw)) != E1000_SUCCESS)
		return ret;
	ret = mac->autoneg ? e1000_copper_link_autoneg(hw) : e1000_phy_force_speed_duplex_82543(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	bool link = false;
	if ((ret = e1000_phy_has_link_generic(hw, COPPER_LINK_UP_LIMIT, 10, &link)) != E1000_SUCCESS)
		return ret;
	if (!link)
		return E1000_SUCCESS;
	if ((ret = follow_phy(hw)) != E1000_SUCCESS)
		return ret;
	return e1000_config_fc_after_link_up_generic(hw);
}

s32 e1000_setup_fiber_link_82543(struct e1000_hw *hw)
{
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL) & ~DEV_CTRL_LRST;
	hw->mac.ops.config_collision_dist(hw);
	const s32 ret = e1000_commit_fc_settings_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	E1000_WRITE_FLUSH(hw);
	msec_delay(1);
	/* Software pin 1 reads 0 while the optics see a signal. */
	if (!(E1000_READ_REG(hw, DEV_CTRL) & DEV_CTRL_SWDPIN1))
		return e1000_poll_fiber_serdes_link_generic(hw);
	return E1000_SUCCESS;
}

s32 e1000_check_for_fiber_link_82543(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	const u32 rxcw = E1000_READ_REG(hw, RX_CONFIG_WORD);
	if (!(ctrl & DEV_CTRL_SWDPIN1) && !(status & DEV_STATUS_LU) && !(rxcw & RXCW_C)) {
		/* A signal but no partner negotiating: give it one more check,
		 * then force the link up at full duplex. */
		if (!mac->autoneg_failed) {
			mac->autoneg_failed = true;
			return E1000_SUCCESS;
		}
		E1000_WRITE_REG(hw, TX_CONFIG_WORD, mac->txcw & ~TXCW_ANE);
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_SLU | DEV_CTRL_FD);
		return e1000_config_fc_after_link_up_generic(hw);
	}
	if ((ctrl & DEV_CTRL_SLU) && (rxcw & RXCW_C)) {
		/* The partner negotiates after all: back to auto-negotiation. */
		E1000_WRITE_REG(hw, TX_CONFIG_WORD, mac->txcw);
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl & ~DEV_CTRL_SLU);
		mac->serdes_has_link = true;
	}
	return E1000_SUCCESS;
}

s32 e1000_check_for_copper_link_82543(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	if (!mac->get_link_status)
		return E1000_SUCCESS;
	bool link = false;
	s32 ret = e1000_phy_has_link_generic(hw, 1, 0, &link);
	if (ret != E1000_SUCCESS)
		return ret;
	if (!link)
		return E1000_SUCCESS;
	mac->get_link_status = false;
	e1000_check_downshift_generic(hw);
	if (!mac->autoneg) {
		if (forced_10(hw)) {
			/* The workaround bounces the link; its changes must not
			 * reach the driver as interrupts, but the other causes must. */
			E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
			(void)e1000_polarity_reversal_workaround_82543(hw);
			const u32 icr = E1000_READ_REG(hw, INT_CAUSE);
			E1000_WRITE_REG(hw, INT_CAUSE_SET, icr & ~INT_CAUSE_LSC);
			E1000_WRITE_REG(hw, INT_MASK_SET, INT_LINK_CHECK_ENABLE);
		}
		return E1000_ERR_CONFIG;
	}
	if ((ret = follow_phy(hw)) != E1000_SUCCESS)
		return ret;
	const s32 fc = e1000_config_fc_after_link_up_generic(hw);
	if (tbi_compatibility_enabled(hw) && (ret = follow_tbi_speed(hw)) != E1000_SUCCESS)
		return ret;
	/* A flow-control failure stays the result after the TBI step. */
	return fc;
}

s32 e1000_phy_force_speed_duplex_82543(struct e1000_hw *hw)
{
	const s32 ret = e1000_phy_force_speed_duplex_m88(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (!hw->mac.autoneg && forced_10(hw))
		return e1000_polarity_reversal_workaround_82543(hw);
	return E1000_SUCCESS;
}

s32 e1000_polarity_reversal_workaround_82543(struct e1000_hw *hw)
{
	if (hw->phy.ops.write_reg == nullptr)
		return E1000_SUCCESS;
	/* Transmitter off, so the partner sees the link drop. */
	s32 ret;
	if ((ret = wr(hw, M88E1000_PHY_PAGE_SELECT, 0x0019)) != E1000_SUCCESS ||
	    (ret = wr(hw, M88E1000_PHY_GEN_CONTROL, 0xffff)) != E1000_SUCCESS ||
	    (ret = wr(hw, M88E1000_PHY_PAGE_SELECT, 0x0000)) != E1000_SUCCESS)
		return ret;
	for (u32 i = 0; i < PHY_FORCE_TIME; i++) {
		u16 status;
		/* The first read returns the latched value. */
		if ((ret = rd(hw, PHY_STATUS, &status)) != E1000_SUCCESS ||
		    (ret = rd(hw, PHY_STATUS, &status)) != E1000_SUCCESS)
			return ret;
		if ((status & ~MII_SR_LINK_STATUS) == 0)
			break;
		msec_delay(100);
	}
	msec_delay(1000);
	/* Transmitter on again, in steps. */
	if ((ret = wr(hw, M88E1000_PHY_PAGE_SELECT, 0x0019)) != E1000_SUCCESS)
		return ret;
	msec_delay(50);
	if ((ret = wr(hw, M88E1000_PHY_GEN_CONTROL, 0xfff0)) != E1000_SUCCESS)
		return ret;
	msec_delay(50);
	if ((ret = wr(hw, M88E1000_PHY_GEN_CONTROL, 0xff00)) != E1000_SUCCESS)
		return ret;
	msec_delay(50);
	if ((ret = wr(hw, M88E1000_PHY_GEN_CONTROL, 0x0000)) != E1000_SUCCESS ||
	    (ret = wr(hw, M88E1000_PHY_PAGE_SELECT, 0x0000)) != E1000_SUCCESS)
		return ret;
	bool link = false;
	return e1000_phy_has_link_generic(hw, PHY_FORCE_TIME, 100000, &link);
}

/* LEDs, filters, statistics */

s32 e1000_led_on_82543(struct e1000_hw *hw)
{
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	/* The copper 82544 drives its LED with the pin low. */
	if (hw->mac.type == e1000_82544 && hw->phy.media_type == e1000_media_type_copper)
		ctrl = (ctrl & ~DEV_CTRL_SWDPIN0) | DEV_CTRL_SWDPIO0;
	else
		ctrl |= DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	return E1000_SUCCESS;
}

s32 e1000_led_off_82543(struct e1000_hw *hw)
{
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	if (hw->mac.type == e1000_82544 && hw->phy.media_type == e1000_media_type_copper)
		ctrl |= DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0;
	else
		ctrl = (ctrl & ~DEV_CTRL_SWDPIN0) | DEV_CTRL_SWDPIO0;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	return E1000_SUCCESS;
}

void e1000_write_vfta_82543(struct e1000_hw *hw, u32 offset, u32 value)
{
	if (hw->mac.type == e1000_82544 && (offset & 1)) {
		/* Writing an odd entry of the 82544 can corrupt the even one below it. */
		const u32 below = E1000_READ_REG(hw, VLAN_FILTER_TABLE_REG(offset - 1));
		E1000_WRITE_REG(hw, VLAN_FILTER_TABLE_REG(offset), value);
		E1000_WRITE_FLUSH(hw);
		E1000_WRITE_REG(hw, VLAN_FILTER_TABLE_REG(offset - 1), below);
		E1000_WRITE_FLUSH(hw);
		return;
	}
	e1000_write_vfta_generic(hw, offset, value);
}

void e1000_clear_hw_cntrs_82543(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_base_generic(hw);
	for (u16 reg : extra_counters)
		(void)E1000_READ_REG(hw, reg);
}

/* TBI compatibility */

void e1000_set_tbi_compatibility_82543(struct e1000_hw *hw, bool state)
{
	if (!is_82543(hw))
		return;
	u32 &flags = hw->dev_spec._82543.tbi_flags;
	flags = state ? flags | TBI_COMPAT_ENABLED : flags & ~TBI_COMPAT_ENABLED;
}

bool e1000_tbi_sbp_enabled_82543(struct e1000_hw *hw)
{
	return is_82543(hw) && (hw->dev_spec._82543.tbi_flags & TBI_SBP_ENABLED);
}

void e1000_tbi_adjust_stats_82543(struct e1000_hw *hw, struct e1000_hw_stats *stats, u32 frame_len,
				  u8 *mac_addr, u32 max_frame_size)
{
	if (!e1000_tbi_sbp_enabled_82543(hw) || stats == nullptr || frame_len == 0)
		return;
	/* The frame carried one byte too many and was counted as a CRC error
	 * in the bin of its length; the driver's totals may not hold those
	 * counts yet, so nothing is taken below 0. */
	const u32 len = frame_len - 1;
	dec(stats->crcerrs);
	stats->rx_good_packets++;
	stats->rx_good_bytes += len;
	if (mac_addr != nullptr) {
		if (mac_addr[0] == 0xff && mac_addr[1] == 0xff)
			stats->bprc++;
		else if (mac_addr[0] & 0x01)
			stats->mprc++;
	}
	if (len == max_frame_size && stats->roc > 0)
		stats->roc--;
	switch (len) {
	case 64:
		stats->prc64++;
		dec(stats->prc127);
		break;
	case 127:
		stats->prc127++;
		dec(stats->prc255);
		break;
	case 255:
		stats->prc255++;
		dec(stats->prc511);
		break;
	case 511:
		stats->prc511++;
		dec(stats->prc1023);
		break;
	case 1023:
		stats->prc1023++;
		dec(stats->prc1522);
		break;
	case 1522:
		stats->prc1522++;
		break;
	default:
		break;
	}
}
