/* The ich8lan family's MAC: parameters, reset, init, link, shared receive
 * addresses, the PHY's multicast mirror, LEDs and statistics (e1000_ich8lan.h). */
#include "e1000_ich8lan.h"

#include "e1000_api.h"
#include "e1000_ich8lan_regs.h"
#include "e1000_phy.h"

using ovx::e1000::ich_at_least;
using ovx::e1000::ich_fw_valid;
using ovx::e1000::ich_is_pch;
using ovx::e1000::ich_spec;
using ovx::e1000::ich_reg_set;
using ovx::e1000::ich_rmw_locked;
using ovx::e1000::ich_reset_blocked;

namespace {

constexpr unsigned LOCK_LOSS_TRIES = 10;
constexpr u32 PCI_REVISION_WORD = 8;

bool hv_phy(const struct e1000_hw *hw)
{
	const enum e1000_phy_type t = hw->phy.type;
	return t == e1000_phy_pchlan || t == e1000_phy_82577 || t == e1000_phy_pch2lan || t == e1000_phy_lpt;
}

bool k1_workaround_id(u16 id) { return id == 0x1559 || id == 0x155a || id == 0x15a2 || id == 0x15a3; }
bool phy_link_id(u16 id) { return id == 0x153a || id == 0x153b; }

} // namespace

s32 e1000_init_mac_params_ich8lan(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	struct e1000_mac_operations *ops = &mac->ops;
	hw->phy.media_type = e1000_media_type_copper;
	mac->mta_reg_count = 32;
	switch (mac->type) {
	case e1000_ich8lan:
		mac->rar_entry_count = 6;
		break;
	case e1000_pch2lan:
		mac->rar_entry_count = 5;
		break;
	case e1000_pch_lpt:
	case e1000_pch_spt:
	case e1000_pch_cnp:
		mac->rar_entry_count = 12;
		break;
	default:
		mac->rar_entry_count = 7;
		break;
	}
	mac->asf_firmware_present = true;
	mac->has_fwsm = true;
	mac->arc_subsystem_valid = false;
	mac->adaptive_ifs = true;
	ops->get_bus_info = e1000_get_bus_info_ich8lan;
	ops->set_lan_id = e1000_set_lan_id_single_port;
	ops->reset_hw = e1000_reset_hw_ich8lan;
	ops->init_hw = e1000_init_hw_ich8lan;
	ops->setup_link = e1000_setup_link_ich8lan;
	ops->setup_physical_interface =
		ich_at_least(hw, e1000_pch_lpt) ? e1000_setup_copper_link_pch_lpt : e1000_setup_copper_link_ich8lan;
	ops->check_for_link = e1000_check_for_copper_link_ich8lan;
	ops->get_link_up_info = e1000_get_link_up_info_ich8lan;
	ops->update_mc_addr_list = e1000_update_mc_addr_list_generic;
	ops->clear_hw_cntrs = e1000_clear_hw_cntrs_ich8lan;
	if (!ich_is_pch(hw)) {
		ops->check_mng_mode = e1000_check_mng_mode_ich8lan;
		ops->id_led_init = e1000_id_led_init_generic;
		ops->blink_led = e1000_blink_led_generic;
		ops->setup_led = e1000_setup_led_generic;
		ops->cleanup_led = e1000_cleanup_led_ich8lan;
		ops->led_on = e1000_led_on_ich8lan;
		ops->led_off = e1000_led_off_ich8lan;
		ops->rar_set = e1000_rar_set_generic;
	} else {
		ops->check_mng_mode = e1000_check_mng_mode_pchlan;
		ops->id_led_init = e1000_id_led_init_pchlan;
		ops->setup_led = e1000_setup_led_pchlan;
		ops->cleanup_led = e1000_cleanup_led_pchlan;
		ops->led_on = e1000_led_on_pchlan;
		ops->led_off = e1000_led_off_pchlan;
		ops->rar_set = e1000_rar_set_generic;
		u16 rev = 0;
		e1000_read_pci_cfg(hw, PCI_REVISION_WORD, &rev);
		hw->revision_id = ich_at_least(hw, e1000_pch_spt) ? u8(rev & 0xff) : u8(rev & 0x0f);
	}
	if (ich_at_least(hw, e1000_pch2lan))
		ops->update_mc_addr_list = e1000_update_mc_addr_list_pch2lan;
	if (mac->type == e1000_pch2lan)
		ops->rar_set = e1000_rar_set_pch2lan;
	else if (ich_at_least(hw, e1000_pch_lpt))
		ops->rar_set = e1000_rar_set_pch_lpt;
	if (mac->type == e1000_ich8lan)
		e1000_set_kmrn_lock_loss_workaround_ich8lan(hw, true);
	return E1000_SUCCESS;
}

s32 e1000_reset_hw_ich8lan(struct e1000_hw *hw)
{
	(void)e1000_disable_pcie_master_generic(hw);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	E1000_WRITE_REG(hw, RX_CTRL, 0);
	E1000_WRITE_REG(hw, TX_CTRL, TX_CTRL_RESET_VALUE);
	E1000_WRITE_FLUSH(hw);
	msec_delay(10);
	if (hw->mac.type == e1000_ich8lan) {
		E1000_WRITE_REG(hw, PKT_BUF_ALLOC, 8);
		E1000_WRITE_REG(hw, PKT_BUF_SIZE, 16);
	}
	if (hw->mac.type == e1000_pchlan) {
		u16 word = 0;
		const s32 ret = e1000_read_nvm(hw, NVM_K1_CONFIG, 1, &word);
		if (ret != E1000_SUCCESS)
			return ret;
		ich_spec(hw).k1_enabled_by_nvm = (word & NVM_K1_ENABLE) != 0;
	}
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	bool phy_reset = false;
	if (!ich_reset_blocked(hw)) {
		ctrl |= DEV_CTRL_PHY_RST;
		phy_reset = true;
		if (hw->mac.type == e1000_pch2lan && !ich_fw_valid(hw))
			ich_reg_set(hw, EXT_CONFIG_CTRL, EXT_CONFIG_CTRL_GATE_PHY_CFG);
	}
	/* The flag keeps the firmware off the PHY; the reset itself drops it. */
	const bool flag = e1000_acquire_swflag_ich8lan(hw) == E1000_SUCCESS;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_RST);
	/* No register may be read while the reset runs. */
	msec_delay(20);
	if (hw->mac.type == e1000_pch2lan)
		ich_reg_set(hw, EXT_NVM_CFG3, EXT_NVM_CFG3_PHY_CFG_COUNTER_50MSEC, EXT_NVM_CFG3_PHY_CFG_COUNTER_MASK);
	if (flag)
		ich_spec(hw).swflag_lock = 0;
	if (phy_reset) {
		s32 ret = hw->phy.ops.get_cfg_done(hw);
		if (ret != E1000_SUCCESS)
			return ret;
		if ((ret = e1000_post_phy_reset_ich8lan(hw)) != E1000_SUCCESS)
			return ret;
	}
	if (hw->mac.type == e1000_pchlan)
		E1000_WRITE_REG(hw, RX_CRC_OFFSET, RX_CRC_OFFSET_PCHLAN);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
	ich_reg_set(hw, KMRN_BG_TXD, KMRN_BG_TXD_BITS);
	return E1000_SUCCESS;
}

s32 e1000_init_hw_ich8lan(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	const bool ich8 = mac->type == e1000_ich8lan;
	ich_reg_set(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_BIT22 | (ich_is_pch(hw) ? DEV_CTRL_EXT_BIT20 : 0));
	for (u32 q = 0; q < 2; q++)
		ich_reg_set(hw, TX_DESC_CTRL + q * TX_QUEUE_STRIDE, TX_DESC_CTRL_COUNT_DESC);
	ich_reg_set(hw, TX_ARB_CTRL, TX_ARB_CTRL_0_SET | (ich8 ? TX_ARB_CTRL_0_ICH8 : 0));
	u32 tarc1 = E1000_READ_REG(hw, TX_ARB_CTRL + TX_QUEUE_STRIDE);
	if (E1000_READ_REG(hw, TX_CTRL) & TX_CTRL_MULR)
		tarc1 &= ~TX_ARB_CTRL_BIT28;
	else
		tarc1 |= TX_ARB_CTRL_BIT28;
	E1000_WRITE_REG(hw, TX_ARB_CTRL + TX_QUEUE_STRIDE, tarc1 | TX_ARB_CTRL_1_SET);
	if (ich8)
		ich_reg_set(hw, DEV_STATUS, 0, DEV_STATUS_ICH8_BIT31);
	ich_reg_set(hw, RX_FILTER_CTRL,
		RX_FILTER_CTRL_BIT6 | RX_FILTER_CTRL_BIT7 |
			(ich8 ? RX_FILTER_CTRL_IPV6_EX_DIS | RX_FILTER_CTRL_IPV6_XSUM_DIS : 0));
	if (ich_at_least(hw, e1000_pch_lpt)) {
		ich_reg_set(hw, PKT_BUF_ECC, PKT_BUF_ECC_ENABLE);
		ich_reg_set(hw, DEV_CTRL, DEV_CTRL_PKT_BUF_ERR_HANDLING);
	}
	(void)mac->ops.id_led_init(hw);
	e1000_init_rx_addrs_generic(hw, mac->rar_entry_count);
	for (u32 i = 0; i < mac->mta_reg_count; i++)
		E1000_WRITE_REG(hw, MULTICAST_TABLE_REG(i), 0);
	if (hw->phy.type == e1000_phy_pchlan) {
		u16 v = 0;
		(void)hw->phy.ops.read_reg(hw, BM_PORT_GEN_CFG, &v);
		(void)hw->phy.ops.write_reg(hw, BM_PORT_GEN_CFG, v & ~BM_WUC_HOST_WU);
		const s32 ret = e1000_phy_hw_reset_ich8lan(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	const s32 ret = mac->ops.setup_link(hw);
	for (u32 q = 0; q < 2; q++) {
		const u32 reg = TX_DESC_CTRL + q * TX_QUEUE_STRIDE;
		u32 v = E1000_READ_REG(hw, reg);
		v = (v & ~(TX_DESC_CTRL_WTHRESH_MASK | TX_DESC_CTRL_PTHRESH_MASK)) | TX_DESC_CTRL_FULL_WB |
		    TX_DESC_CTRL_PTHRESH_ICH;
		E1000_WRITE_REG(hw, reg, v);
	}
	e1000_set_pcie_no_snoop_generic(hw, ich8 ? PCIE_NO_SNOOP_ALL : ~PCIE_NO_SNOOP_ALL);
	ich_reg_set(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_RO_DIS);
	e1000_clear_hw_cntrs_ich8lan(hw);
	return ret;
}

s32 e1000_setup_link_ich8lan(struct e1000_hw *hw)
{
	if (ich_reset_blocked(hw))
		return E1000_SUCCESS;
	if (hw->fc.requested_mode == e1000_fc_default)
		hw->fc.requested_mode = e1000_fc_full;
	hw->fc.current_mode = hw->fc.requested_mode;
	s32 ret = hw->mac.ops.setup_physical_interface(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, FC_TX_TIMER, hw->fc.pause_time);
	if (hv_phy(hw)) {
		E1000_WRITE_REG(hw, FC_REFRESH_TIMER, hw->fc.refresh_time);
		if ((ret = hw->phy.ops.write_reg(hw, HV_PAUSE_TIME_COPY, hw->fc.pause_time)) != E1000_SUCCESS)
			return ret;
	}
	return e1000_set_fc_watermarks_generic(hw);
}

namespace {

void force_link_up(struct e1000_hw *hw)
{
	ich_reg_set(hw, DEV_CTRL, DEV_CTRL_SLU, DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX);
}

s32 setup_ife_mdix(struct e1000_hw *hw)
{
	u16 v = 0;
	const s32 ret = hw->phy.ops.read_reg(hw, IFE_PHY_MDIX_CONTROL, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	v &= ~(IFE_PMC_AUTO_MDIX | IFE_PMC_FORCE_MDIX);
	if (hw->phy.mdix == 2)
		v |= IFE_PMC_FORCE_MDIX;
	else if (hw->phy.mdix != 1)
		v |= IFE_PMC_AUTO_MDIX;
	return hw->phy.ops.write_reg(hw, IFE_PHY_MDIX_CONTROL, v);
}

} // namespace

s32 e1000_setup_copper_link_ich8lan(struct e1000_hw *hw)
{
	force_link_up(hw);
	s32 ret = e1000_write_kmrn_reg_generic(hw, KMRN_TIMEOUTS, KMRN_TIMEOUTS_VALUE);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 v = 0;
	if ((ret = e1000_read_kmrn_reg_generic(hw, KMRN_INBAND_PARAM, &v)) != E1000_SUCCESS)
		return ret;
	if ((ret = e1000_write_kmrn_reg_generic(hw, KMRN_INBAND_PARAM, v | KMRN_INBAND_PARAM_BITS)) != E1000_SUCCESS)
		return ret;
	switch (hw->phy.type) {
	case e1000_phy_igp_3:
		ret = e1000_copper_link_setup_igp(hw);
		break;
	case e1000_phy_ife:
		ret = setup_ife_mdix(hw);
		break;
	case e1000_phy_bm:
	case e1000_phy_pchlan:
		ret = e1000_copper_link_setup_m88(hw);
		break;
	case e1000_phy_82577:
	case e1000_phy_pch2lan:
		ret = e1000_copper_link_setup_82577(hw);
		break;
	default:
		break;
	}
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_setup_copper_link_generic(hw);
}

s32 e1000_setup_copper_link_pch_lpt(struct e1000_hw *hw)
{
	force_link_up(hw);
	const s32 ret = e1000_copper_link_setup_82577(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_setup_copper_link_generic(hw);
}

namespace {

/* Gap, EMI receive configuration and PLL gating for the speed found. */
s32 link_speed_settings(struct e1000_hw *hw)
{
	u16 speed = 0, duplex = 0;
	s32 ret = e1000_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
	if (ret != E1000_SUCCESS)
		return ret;
	const bool spt = ich_at_least(hw, e1000_pch_spt);
	u32 ipg = 0x08;
	u16 emi = 1;
	if (duplex == HALF_DUPLEX && speed == SPEED_10) {
		ipg = 0xff;
		emi = 0;
	} else if (spt && duplex == FULL_DUPLEX && speed != SPEED_1000) {
		ipg = 0x0c;
	}
	ich_reg_set(hw, TX_IPG, ipg, TX_IPG_IPGT_MASK);
	if ((ret = hw->phy.ops.acquire(hw)) != E1000_SUCCESS)
		return ret;
	const bool pch2 = hw->mac.type == e1000_pch2lan;
	ret = e1000_write_emi_reg_locked(hw, pch2 ? I82579_RX_CONFIG : I217_RX_CONFIG, emi);
	if (pch2 && ret != E1000_SUCCESS) {
		hw->phy.ops.release(hw);
		return ret;
	}
	if (ich_at_least(hw, e1000_pch_lpt)) {
		const u16 gate = speed == SPEED_1000 ? I217_PLL_GATE_1000 : I217_PLL_GATE_10_100;
		s32 r = ich_rmw_locked(hw, I217_PLL_CLOCK_GATE, I217_PLL_CLOCK_GATE_MASK, gate);
		if (r == E1000_SUCCESS && speed == SPEED_1000)
			r = ich_rmw_locked(hw, HV_PM_CTRL, 0, HV_PM_CTRL_K1_CLK_REQ);
		if (ret == E1000_SUCCESS)
			ret = r;
	}
	hw->phy.ops.release(hw);
	if (ret != E1000_SUCCESS || !spt)
		return ret;
	if ((ret = hw->phy.ops.acquire(hw)) != E1000_SUCCESS)
		return ret;
	if (speed == SPEED_1000) {
		u16 v = 0;
		ret = hw->phy.ops.read_reg_locked(hw, HV_TX_PTR_GAP, &v);
		const u16 gap = (v & HV_TX_PTR_GAP_MASK) >> HV_TX_PTR_GAP_SHIFT;
		if (ret == E1000_SUCCESS && gap < HV_TX_PTR_GAP_MIN_1000)
			ret = hw->phy.ops.write_reg_locked(
				hw, HV_TX_PTR_GAP, u16((v & ~HV_TX_PTR_GAP_MASK) | (HV_TX_PTR_GAP_MIN_1000 << HV_TX_PTR_GAP_SHIFT)));
	} else {
		ret = hw->phy.ops.write_reg_locked(hw, HV_TX_PTR_GAP, HV_TX_PTR_GAP_OTHER_SPEEDS);
	}
	hw->phy.ops.release(hw);
	return ret;
}

/* PLL clock request and K1 entry latency by speed (some pch_lpt ids). */
s32 k1_pll_workaround(struct e1000_hw *hw, bool link)
{
	u32 fextnvm6 = E1000_READ_REG(hw, EXT_NVM_CFG6);
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	s32 ret;
	if ((status & DEV_STATUS_LU) && (status & DEV_STATUS_SPEED_1000)) {
		if ((ret = hw->phy.ops.acquire(hw)) != E1000_SUCCESS)
			return ret;
		u16 k1 = 0;
		ret = e1000_read_kmrn_reg_locked(hw, KMRN_K1_CONFIG, &k1);
		if (ret == E1000_SUCCESS)
			ret = e1000_write_kmrn_reg_locked(hw, KMRN_K1_CONFIG, k1 & ~KMRN_K1_ENABLE);
		if (ret == E1000_SUCCESS) {
			usec_delay(10);
			E1000_WRITE_REG(hw, EXT_NVM_CFG6, fextnvm6 | EXT_NVM_CFG6_REQ_PLL_CLK);
			ret = e1000_write_kmrn_reg_locked(hw, KMRN_K1_CONFIG, k1);
		}
		hw->phy.ops.release(hw);
		return ret;
	}
	fextnvm6 &= ~EXT_NVM_CFG6_REQ_PLL_CLK;
	const u32 fd100 = DEV_STATUS_SPEED_100 | DEV_STATUS_FD;
	if (!link || hw->phy.revision > 5 || (status & fd100) == fd100) {
		E1000_WRITE_REG(hw, EXT_NVM_CFG6, fextnvm6);
		return E1000_SUCCESS;
	}
	u16 inband = 0;
	if ((ret = hw->phy.ops.read_reg(hw, HV_INBAND_CTRL, &inband)) != E1000_SUCCESS)
		return ret;
	inband &= ~HV_INBAND_LINK_TIMEOUT_MASK;
	if (status & DEV_STATUS_SPEED_100) {
		inband |= u16(5 << HV_INBAND_LINK_TIMEOUT_SHIFT);
		fextnvm6 &= ~EXT_NVM_CFG6_K1_ENTRY_LATENCY;
	} else {
		inband |= u16(50 << HV_INBAND_LINK_TIMEOUT_SHIFT);
		fextnvm6 |= EXT_NVM_CFG6_K1_ENTRY_LATENCY;
	}
	if ((ret = hw->phy.ops.write_reg(hw, HV_INBAND_CTRL, inband)) != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, EXT_NVM_CFG6, fextnvm6);
	return E1000_SUCCESS;
}

/* K0s minimum time and the K1-off enable (pch_lpt and later). */
void k0s_and_k1_off(struct e1000_hw *hw)
{
	u16 k0s = 0;
	if (e1000_read_kmrn_reg_locked(hw, KMRN_K0S_CTRL, &k0s) == E1000_SUCCESS)
		(void)e1000_write_kmrn_reg_locked(
			hw, KMRN_K0S_CTRL, u16((k0s & ~KMRN_K0S_MIN_TIME_MASK) | (1 << KMRN_K0S_MIN_TIME_SHIFT)));
	u32 v = E1000_READ_REG(hw, EXT_NVM_CFG6);
	if (hw->mac.type == e1000_pch_spt) {
		v &= ~EXT_NVM_CFG6_K1_OFF_ENABLE;
		if (E1000_READ_REG(hw, PCIE_ANALOG_CFG) & PCIE_ANALOG_CFG_K1_OFF_ENABLE)
			v |= EXT_NVM_CFG6_K1_OFF_ENABLE;
	}
	if (ich_spec(hw).k1_off_disabled)
		v &= ~EXT_NVM_CFG6_K1_OFF_ENABLE;
	E1000_WRITE_REG(hw, EXT_NVM_CFG6, v);
}

/* The work once link is up, up to flow-control resolution. */
s32 link_up_work(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	s32 ret;
	if (hw->mac.type == e1000_pch2lan) {
		u16 st = 0;
		if ((ret = phy->ops.read_reg(hw, HV_82577_STATUS, &st)) != E1000_SUCCESS)
			return ret;
		const u16 up = HV_82577_STATUS_LINK_UP | HV_82577_STATUS_AN_COMPLETE;
		if ((st & up) == up) {
			if (st & HV_82577_STATUS_SPEED_MASK) {
				u16 pm = 0;
				if ((ret = phy->ops.read_reg(hw, HV_PM_CTRL, &pm)) != E1000_SUCCESS)
					return ret;
				if ((ret = phy->ops.write_reg(hw, HV_PM_CTRL, pm & ~HV_PM_CTRL_K1_ENABLE)) != E1000_SUCCESS)
					return ret;
			} else {
				ich_reg_set(hw, EXT_NVM_CFG4, EXT_NVM_CFG4_BEACON_DURATION_16USEC,
					EXT_NVM_CFG4_BEACON_DURATION_MASK);
			}
		}
	}
	if (hw->mac.type == e1000_pchlan || hw->mac.type == e1000_pch2lan) {
		if (phy->type == e1000_phy_pchlan && (ret = e1000_link_stall_workaround_hv(hw)) != E1000_SUCCESS)
			return ret;
		/* Half duplex: the MAC takes one preamble fewer. */
		u16 fifo = 0;
		(void)phy->ops.read_reg(hw, HV_KMRN_FIFO_CTRL, &fifo);
		fifo &= ~HV_KMRN_FIFO_PREAMBLE_MASK;
		if (!(E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_FD))
			fifo |= HV_KMRN_FIFO_PREAMBLE_HALF;
		(void)phy->ops.write_reg(hw, HV_KMRN_FIFO_CTRL, fifo);
	}
	(void)e1000_check_downshift_generic(hw);
	if (phy->type == e1000_phy_lpt && (ret = e1000_set_eee_pchlan(hw)) != E1000_SUCCESS)
		return ret;
	if (!hw->mac.autoneg)
		return E1000_ERR_CONFIG;
	hw->mac.ops.config_collision_dist(hw);
	return e1000_config_fc_after_link_up_generic(hw);
}

} // namespace

s32 e1000_check_for_copper_link_ich8lan(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	if (!mac->get_link_status)
		return E1000_SUCCESS;
	bool link = false;
	s32 ret;
	if (!ich_at_least(hw, e1000_pch_lpt) || phy_link_id(hw->device_id)) {
		if ((ret = e1000_phy_has_link_generic(hw, 1, 0, &link)) != E1000_SUCCESS)
			return ret;
	} else {
		link = (E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU) != 0;
		ret = link ? e1000_disable_ulp_lpt_lp(hw, false) : e1000_enable_ulp_lpt_lp(hw, false);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	if (mac->type == e1000_pchlan && (ret = e1000_k1_gig_workaround_hv(hw, link)) != E1000_SUCCESS)
		return ret;
	if (ich_at_least(hw, e1000_pch2lan) && link && (ret = link_speed_settings(hw)) != E1000_SUCCESS)
		return ret;
	if (ich_at_least(hw, e1000_pch_lpt))
		ich_reg_set(hw, EXT_NVM_CFG4, EXT_NVM_CFG4_BEACON_DURATION_8USEC, EXT_NVM_CFG4_BEACON_DURATION_MASK);
	if (k1_workaround_id(hw->device_id) && (ret = k1_pll_workaround(hw, link)) != E1000_SUCCESS)
		return ret;
	ich_spec(hw).eee_partner_ability = 0;
	if (ich_at_least(hw, e1000_pch_lpt))
		k0s_and_k1_off(hw);
	if (!link)
		return E1000_SUCCESS;
	mac->get_link_status = false;
	return link_up_work(hw);
}

s32 e1000_get_link_up_info_ich8lan(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	s32 ret = e1000_get_speed_and_duplex_copper_generic(hw, speed, duplex);
	if (ret != E1000_SUCCESS)
		return ret;
	if (hw->mac.type != e1000_ich8lan || hw->phy.type != e1000_phy_igp_3 || *speed != SPEED_1000 ||
	    !ich_spec(hw).lock_loss_workaround_on)
		return E1000_SUCCESS;
	bool link = false;
	(void)e1000_phy_has_link_generic(hw, 1, 0, &link);
	if (!link)
		return E1000_SUCCESS;
	for (unsigned i = 0; i < LOCK_LOSS_TRIES; i++) {
		u16 v = 0;
		/* The lock-loss bit latches: the second read is the current state. */
		if ((ret = hw->phy.ops.read_reg(hw, HV_KMRN_DIAG, &v)) != E1000_SUCCESS)
			return ret;
		if ((ret = hw->phy.ops.read_reg(hw, HV_KMRN_DIAG, &v)) != E1000_SUCCESS)
			return ret;
		if (!(v & HV_KMRN_DIAG_PCS_LOCK_LOSS))
			return E1000_SUCCESS;
		(void)hw->phy.ops.reset(hw);
		msec_delay(5);
	}
	ich_reg_set(hw, PHY_PM_CTRL, PHY_PM_CTRL_GBE_DISABLE | PHY_PM_CTRL_NOND0A_GBE_DISABLE);
	(void)e1000_gig_downshift_workaround_ich8lan(hw);
	return E1000_ERR_PHY;
}

namespace {

/* The receive-address pair of an address: valid unless all zero. */
void rar_words(const u8 *addr, u32 *low, u32 *high)
{
	*low = u32(addr[0]) | u32(addr[1]) << 8 | u32(addr[2]) << 16 | u32(addr[3]) << 24;
	*high = u32(addr[4]) | u32(addr[5]) << 8;
	if (*low != 0 || *high != 0)
		*high |= RX_ADDR_HIGH_AV;
}

int rar_set_shared(struct e1000_hw *hw, u8 *addr, u32 index, u32 low_reg, u32 high_reg)
{
	u32 low, high;
	rar_words(addr, &low, &high);
	if (index == 0) {
		E1000_WRITE_REG(hw, RX_ADDR_LOW(0), low);
		E1000_WRITE_FLUSH(hw);
		E1000_WRITE_REG(hw, RX_ADDR_HIGH(0), high);
		E1000_WRITE_FLUSH(hw);
		return E1000_SUCCESS;
	}
	if (e1000_acquire_swflag_ich8lan(hw) != E1000_SUCCESS)
		return E1000_ERR_CONFIG;
	E1000_WRITE_REG(hw, low_reg, low);
	E1000_WRITE_FLUSH(hw);
	E1000_WRITE_REG(hw, high_reg, high);
	E1000_WRITE_FLUSH(hw);
	e1000_release_swflag_ich8lan(hw);
	/* An entry the management engine locked keeps its own value. */
	if (E1000_READ_REG(hw, low_reg) != low || E1000_READ_REG(hw, high_reg) != high)
		return E1000_ERR_CONFIG;
	return E1000_SUCCESS;
}

} // namespace

int e1000_rar_set_pch2lan(struct e1000_hw *hw, u8 *addr, u32 index)
{
	if (index != 0 && index >= hw->mac.rar_entry_count)
		return E1000_ERR_CONFIG;
	return rar_set_shared(hw, addr, index, SHARED_RAL_PCH2LAN(index), SHARED_RAH_PCH2LAN(index));
}

int e1000_rar_set_pch_lpt(struct e1000_hw *hw, u8 *addr, u32 index)
{
	if (index != 0) {
		if (index >= hw->mac.rar_entry_count)
			return E1000_ERR_CONFIG;
		const u32 lock = (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_WLOCK_MAC_MASK) >>
				 FW_SEMAPHORE_WLOCK_MAC_SHIFT;
		if (lock == 1 || (lock != 0 && index > lock))
			return E1000_ERR_CONFIG;
	}
	return rar_set_shared(hw, addr, index, SHARED_RAL_PCH_LPT(index), SHARED_RAH_PCH_LPT(index));
}

void e1000_update_mc_addr_list_pch2lan(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count)
{
	e1000_update_mc_addr_list_generic(hw, mc_addr_list, mc_addr_count);
	if (hw->phy.ops.acquire(hw) != E1000_SUCCESS)
		return;
	u16 saved = 0;
	if (e1000_enable_phy_wakeup_reg_access_bm(hw, &saved) == E1000_SUCCESS) {
		for (u32 n = 0; n < hw->mac.mta_reg_count; n++) {
			const u32 w = hw->mac.mta_shadow[n];
			(void)hw->phy.ops.write_reg_page(hw, BM_MTA(n), u16(w));
			(void)hw->phy.ops.write_reg_page(hw, BM_MTA(n) + 1, u16(w >> 16));
		}
		(void)e1000_disable_phy_wakeup_reg_access_bm(hw, &saved);
	}
	hw->phy.ops.release(hw);
}

/* LEDs */

s32 e1000_id_led_init_pchlan(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	u16 word = 0;
	const s32 ret = hw->nvm.ops.valid_led_default(hw, &word);
	if (ret != E1000_SUCCESS)
		return ret;
	mac->ledctl_default = E1000_READ_REG(hw, LED_CTRL);
	mac->ledctl_mode1 = mac->ledctl_default;
	mac->ledctl_mode2 = mac->ledctl_default;
	for (unsigned i = 0; i < 4; i++) {
		const u16 code = (word >> (4 * i)) & 0xf;
		const unsigned shift = PHY_LED_FIELD_BITS * i;
		auto put = [shift](u32 *reg, u32 mode) {
			*reg = (*reg & ~(PHY_LED_FIELD_MASK << shift)) | mode << shift;
		};
		if (code >= 4 && code <= 6)
			put(&mac->ledctl_mode1, PHY_LED_ON);
		else if (code >= 7 && code <= 9)
			put(&mac->ledctl_mode1, PHY_LED_OFF);
		if (code == 2 || code == 5 || code == 8)
			put(&mac->ledctl_mode2, PHY_LED_ON);
		else if (code == 3 || code == 6 || code == 9)
			put(&mac->ledctl_mode2, PHY_LED_OFF);
	}
	return E1000_SUCCESS;
}

s32 e1000_setup_led_pchlan(struct e1000_hw *hw)
{
	return hw->phy.ops.write_reg(hw, HV_LED_CONFIG, u16(hw->mac.ledctl_mode1));
}

s32 e1000_cleanup_led_pchlan(struct e1000_hw *hw)
{
	return hw->phy.ops.write_reg(hw, HV_LED_CONFIG, u16(hw->mac.ledctl_default));
}

namespace {

/* Without link a "link up" LED would stay dark: invert those fields. */
s32 pch_led_write(struct e1000_hw *hw, u32 mode)
{
	if (!(E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU)) {
		for (unsigned i = 0; i < 3; i++) {
			const unsigned shift = PHY_LED_FIELD_BITS * i;
			if (((mode >> shift) & PHY_LED_MODE_MASK) == PHY_LED_MODE_LINK_UP)
				mode ^= PHY_LED_IVRT << shift;
		}
	}
	return hw->phy.ops.write_reg(hw, HV_LED_CONFIG, u16(mode));
}

s32 ich8_led(struct e1000_hw *hw, u32 ledctl, u16 ife_value)
{
	if (hw->phy.type == e1000_phy_ife)
		return hw->phy.ops.write_reg(hw, IFE_PHY_LED_CTRL, ife_value);
	E1000_WRITE_REG(hw, LED_CTRL, ledctl);
	return E1000_SUCCESS;
}

} // namespace

s32 e1000_led_on_pchlan(struct e1000_hw *hw) { return pch_led_write(hw, hw->mac.ledctl_mode2); }
s32 e1000_led_off_pchlan(struct e1000_hw *hw) { return pch_led_write(hw, hw->mac.ledctl_mode1); }
s32 e1000_cleanup_led_ich8lan(struct e1000_hw *hw) { return ich8_led(hw, hw->mac.ledctl_default, IFE_LED_DEFAULT); }
s32 e1000_led_on_ich8lan(struct e1000_hw *hw) { return ich8_led(hw, hw->mac.ledctl_mode2, IFE_LED_ON); }
s32 e1000_led_off_ich8lan(struct e1000_hw *hw) { return ich8_led(hw, hw->mac.ledctl_mode1, IFE_LED_OFF); }

void e1000_clear_hw_cntrs_ich8lan(struct e1000_hw *hw)
{
	static const u16 counters[] = {0x4004, 0x400c, 0x4034, 0x403c, 0x40f8, 0x40fc,
				       0x40b4, 0x40b8, 0x40bc, 0x4100, 0x4124};
	e1000_clear_hw_cntrs_base_generic(hw);
	for (u16 reg : counters)
		(void)E1000_READ_REG(hw, reg);
	const enum e1000_phy_type t = hw->phy.type;
	if (t != e1000_phy_82577 && t != e1000_phy_pchlan && t != e1000_phy_pch2lan && t != e1000_phy_lpt)
		return;
	if (hw->phy.ops.acquire(hw) != E1000_SUCCESS)
		return;
	if (hw->phy.ops.set_page(hw, u16(HV_STATS_PAGE << IGP_PAGE_SHIFT)) == E1000_SUCCESS) {
		static const u8 pairs[][2] = {{16, 17}, {18, 19}, {20, 21}, {23, 24}, {25, 26}, {27, 28}, {29, 30}};
		for (const auto &p : pairs) {
			u16 v;
			(void)hw->phy.ops.read_reg_page(hw, ICH_PHY_REG(HV_STATS_PAGE, p[0]), &v);
			(void)hw->phy.ops.read_reg_page(hw, ICH_PHY_REG(HV_STATS_PAGE, p[1]), &v);
		}
	}
	hw->phy.ops.release(hw);
}

s32 e1000_get_bus_info_ich8lan(struct e1000_hw *hw)
{
	const s32 ret = e1000_get_bus_info_pcie_generic(hw);
	if (hw->bus.width == e1000_bus_width_unknown)
		hw->bus.width = e1000_bus_width_pcie_x1;
	return ret;
}

bool e1000_check_mng_mode_ich8lan(struct e1000_hw *hw)
{
	const u32 fwsm = E1000_READ_REG(hw, FW_SEMAPHORE);
	return (fwsm & (FW_SEMAPHORE_FW_VALID | FW_SEMAPHORE_MODE_MASK)) ==
	       (FW_SEMAPHORE_FW_VALID | FW_SEMAPHORE_MODE_ICH_MNG);
}

bool e1000_check_mng_mode_pchlan(struct e1000_hw *hw)
{
	const u32 fwsm = E1000_READ_REG(hw, FW_SEMAPHORE);
	return (fwsm & FW_SEMAPHORE_FW_VALID) && (fwsm & FW_SEMAPHORE_PCH_MNG);
}

void e1000_init_function_pointers_ich8lan(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_ich8lan;
	hw->nvm.ops.init_params = e1000_init_nvm_params_ich8lan;
	hw->phy.ops.init_params = ich_is_pch(hw) ? e1000_init_phy_params_pchlan : e1000_init_phy_params_ich8lan;
}
