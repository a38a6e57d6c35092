/*
 * The 82599 MAC type (ixgbe_82599.h). AUTOC is shared with the
 * manageability firmware when its link-establishment firmware runs: every
 * write of it and every pipeline restart then happens under the MAC-register
 * bit of the software/firmware sync.
 */
#include "ixgbe_82599.h"

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_mbx.h"
#include "ixgbe_phy.h"

namespace {

constexpr u32 IXGBE_AUTO_NEG_TIME = 45;  /* 100 ms polls of the backplane negotiation */
constexpr u32 IXGBE_SMARTSPEED_MAX_RETRIES = 3;
constexpr u32 IXGBE_FW_PATCH_MIN_VERSION = 5;
constexpr u32 IXGBE_82599_RAR_ENTRIES = 128;
constexpr u32 IXGBE_82599_MC_TBL_SIZE = 128;
constexpr u32 IXGBE_82599_VFT_TBL_SIZE = 128;
constexpr u32 IXGBE_82599_RX_PB_SIZE = 512;
constexpr u32 IXGBE_82599_MAX_TX_QUEUES = 128;
constexpr u32 IXGBE_82599_MAX_RX_QUEUES = 128;
// First word address beyond the reach of the EERD register path; the two EEPROM readers at the end
// switch to bit-banging from here on.
constexpr u16 IXGBE_EERD_MAX_ADDR = 0x4000;
constexpr u16 IXGBE_DEV_ID_82599_QSFP_SF_QP = 0x1558;
constexpr u32 IXGBE_FW_STATUS_MNG_MASK = 0x0000000E;

/* Bit 15, the top bit of the link mode: flipping it is a change of mode. */
constexpr u32 IXGBE_AUTOC_LMS_TOGGLE = 0x4u << IXGBE_AUTOC_LMS_SHIFT;

u32 lms(u32 autoc) { return (autoc & IXGBE_AUTOC_LMS_MASK) >> IXGBE_AUTOC_LMS_SHIFT; }
// Clears the old mode before inserting the new one, since a plain OR would merge them: mode 4 ORed
// with mode 3 gives 7. The mode is not masked, so it must fit the three-bit field.
u32 with_lms(u32 autoc, u32 mode) { return (autoc & ~IXGBE_AUTOC_LMS_MASK) | (mode << IXGBE_AUTOC_LMS_SHIFT); }
// The modes in which the KX4, KX and KR support bits take part in negotiation. Link set-up edits
// those bits, and waits for completion, in these modes alone.
bool backplane_an(u32 mode)
{
	return mode == IXGBE_AUTOC_LMS_KX4_KX_KR || mode == IXGBE_AUTOC_LMS_KX4_KX_KR_1G_AN ||
	       mode == IXGBE_AUTOC_LMS_KX4_KX_KR_SGMII;
}

/* Polls backplane negotiation completion; false after 45 polls of 100 ms. */
bool ixgbe_wait_backplane_an(struct ixgbe_hw *hw)
{
	// Gives up after about 4.5 s, so callers reach this only when asked to wait.
	for (u32 i = 0; i < IXGBE_AUTO_NEG_TIME; i++) {
		if (IXGBE_READ_REG(hw, IXGBE_LINKS) & IXGBE_LINKS_KX_AN_COMP)
			return true;
		msec_delay(100);
	}
	return false;
}

/* A valid EEPROM pointer read through the read_eeprom slot, or false. */
bool ixgbe_read_ptr(struct ixgbe_hw *hw, u16 offset, u16 *value)
{
	if (hw->eeprom.ops.read_eeprom(hw, offset, value) != IXGBE_STATUS_OK)
		return false;
	// Zero and 0xFFFF both count as an absent pointer. A failed read looks the same to the caller,
	// which must not use the value after false.
	return *value != 0 && *value != 0xFFFF;
}

} // namespace

// The generic tables go in first and the 82599 entries then overwrite them, so the order of the
// two steps matters. The status returned is that of the generic MAC set-up; the generic PHY
// set-up's result is dropped.
s32 ixgbe_init_ops_82599(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	struct ixgbe_phy_ops *phy = &hw->phy.ops;
	struct ixgbe_eeprom_ops *eeprom = &hw->eeprom.ops;

	(void)ixgbe_init_phy_ops_generic(hw);
	const s32 status = ixgbe_init_ops_generic(hw);

	hw->mbx.ops.init_mbx_params = ixgbe_init_mbx_params_pf;
	phy->identify_phy = ixgbe_identify_phy_82599;
	phy->init_phy_ops = ixgbe_init_phy_ops_82599;

	mac->reset_hw = ixgbe_reset_hw_82599;
	mac->start_hw = ixgbe_start_hw_82599;
	mac->enable_relaxed_ordering = ixgbe_enable_relaxed_ordering_gen2;
	mac->get_media_type = ixgbe_get_media_type_82599;
	mac->get_supported_physical_layer = ixgbe_get_supported_physical_layer_82599;
	mac->get_san_mac_addr = ixgbe_get_san_mac_addr_generic;
	mac->set_san_mac_addr = ixgbe_set_san_mac_addr_generic;
	mac->get_device_caps = ixgbe_get_device_caps_generic;
	mac->get_wwn_prefix = ixgbe_get_wwn_prefix_generic;
	mac->get_fcoe_boot_status = ixgbe_get_fcoe_boot_status_generic;
	mac->read_analog_reg8 = ixgbe_read_analog_reg8_82599;
	mac->write_analog_reg8 = ixgbe_write_analog_reg8_82599;
	mac->enable_rx_dma = ixgbe_enable_rx_dma_82599;
	mac->disable_sec_rx_path = ixgbe_disable_sec_rx_path_generic;
	mac->enable_sec_rx_path = ixgbe_enable_sec_rx_path_generic;
	mac->setup_sfp_modules = ixgbe_setup_sfp_modules_82599;
	mac->prot_autoc_read = prot_autoc_read_82599;
	mac->prot_autoc_write = prot_autoc_write_82599;
	mac->get_link_capabilities = ixgbe_get_link_capabilities_82599;

	mac->insert_mac_addr = ixgbe_insert_mac_addr_generic;
	mac->set_vmdq = ixgbe_set_vmdq_generic;
	mac->set_vmdq_san_mac = ixgbe_set_vmdq_san_mac_generic;
	mac->clear_vmdq = ixgbe_clear_vmdq_generic;
	mac->clear_vfta = ixgbe_clear_vfta_generic;
	mac->set_vfta = ixgbe_set_vfta_generic;
	mac->set_vlvf = ixgbe_set_vlvf_generic;
	mac->init_uta_tables = ixgbe_init_uta_tables_generic;
	mac->set_mac_anti_spoofing = ixgbe_set_mac_anti_spoofing;
	mac->set_vlan_anti_spoofing = ixgbe_set_vlan_anti_spoofing;
	mac->check_link = ixgbe_check_mac_link_generic;
	mac->set_rxpba = ixgbe_set_rxpba_generic;

	// Needs the get_media_type slot filled in above. The choice is provisional, because the PHY
	// has not been identified here; ixgbe_init_phy_ops_82599 makes it again afterwards.
	ixgbe_init_mac_link_ops_82599(hw);

	hw->mac.mc_table_size = IXGBE_82599_MC_TBL_SIZE;
	hw->mac.vlan_table_size = IXGBE_82599_VFT_TBL_SIZE;
	hw->mac.rar_count = IXGBE_82599_RAR_ENTRIES;
	hw->mac.rar_used_top = 1;
	hw->mac.rx_pb_size = IXGBE_82599_RX_PB_SIZE;
	hw->mac.max_tx_queues = IXGBE_82599_MAX_TX_QUEUES;
	hw->mac.max_rx_queues = IXGBE_82599_MAX_RX_QUEUES;
	hw->mac.msix_count = ixgbe_get_pcie_msix_count_generic(hw);
	hw->mac.mng_fw_valid =
		(IXGBE_READ_REG(hw, IXGBE_MVALS(hw, FW_STATUS)) & IXGBE_FW_STATUS_MNG_MASK) != 0;

	eeprom->read_eeprom = ixgbe_read_eeprom_82599;
	eeprom->read_eeprom_buffer = ixgbe_read_eeprom_buffer_82599;
	mac->set_fw_drv_ver = ixgbe_set_fw_drv_ver_generic;
	mac->get_thermal_sensor_data = ixgbe_get_thermal_sensor_data_generic;
	mac->init_thermal_sensor_thresh = ixgbe_init_thermal_sensor_thresh_generic;
	mac->dcb_get_rtrup2tc = ixgbe_dcb_get_rtrup2tc_generic;
	return status;
}

// Chooses the link functions from the present media type, multispeed flag and firmware state. It
// holds no state of its own and is run again after PHY identification and after a module change,
// so the slots follow what is plugged in.
void ixgbe_init_mac_link_ops_82599(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	// With manageability enabled the laser slots stay null, so the driver does not cut a link the
	// firmware may be using. Callers have to test the slots before use.
	if (mac->get_media_type && mac->get_media_type(hw) == IXGBE_MEDIA_FIBER && !ixgbe_mng_enabled(hw)) {
		mac->disable_tx_laser = ixgbe_disable_tx_laser_multispeed_fiber;
		mac->enable_tx_laser = ixgbe_enable_tx_laser_multispeed_fiber;
		mac->flap_tx_laser = ixgbe_flap_tx_laser_multispeed_fiber;
	} else {
		mac->disable_tx_laser = nullptr;
		mac->enable_tx_laser = nullptr;
		mac->flap_tx_laser = nullptr;
	}
	// Multispeed fiber gets two levels: setup_link tries the speeds, and setup_mac_link programs
	// the MAC for one of them. The other branches fill setup_link alone.
	if (hw->phy.multispeed_fiber) {
		mac->setup_link = ixgbe_setup_mac_link_multispeed_fiber;
		mac->setup_mac_link = ixgbe_setup_mac_link_82599;
		// SmartSpeed rewrites the negotiated abilities by itself, so it is left out when the
		// link-establishment firmware is enabled; the plain set-up is used then.
		mac->set_rate_select_speed = ixgbe_set_hard_rate_select_speed;
	} else if (ixgbe_get_media_type(hw) == IXGBE_MEDIA_BACKPLANE && hw->phy.smart_speed <= 1 &&
		   !ixgbe_verify_lesm_fw_enabled_82599(hw)) {
		mac->setup_link = ixgbe_setup_mac_link_smartspeed;
	} else {
		mac->setup_link = ixgbe_setup_mac_link_82599;
	}
}

s32 ixgbe_init_phy_ops_82599(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	struct ixgbe_phy_ops *phy = &hw->phy.ops;

	// Has to come before identify_phy, which may already need the I2C bus to read the module. SDP0
	// becomes an output driven low, meaning no request, and SDP1 an input that carries the grant.
	if (hw->device_id == IXGBE_DEV_ID_82599_QSFP_SF_QP) {
		hw->phy.qsfp_shared_i2c = true;
		u32 esdp = IXGBE_READ_REG(hw, IXGBE_ESDP);
		esdp &= ~(IXGBE_ESDP_SDP0 | IXGBE_ESDP_SDP1_DIR | IXGBE_ESDP_SDP0_NATIVE | IXGBE_ESDP_SDP1_NATIVE);
		esdp |= IXGBE_ESDP_SDP0_DIR;
		IXGBE_WRITE_REG(hw, IXGBE_ESDP, esdp);
		IXGBE_WRITE_FLUSH(hw);
		phy->read_i2c_byte = ixgbe_read_i2c_byte_82599;
		phy->write_i2c_byte = ixgbe_write_i2c_byte_82599;
	}
	// Identification comes first because the media type, the multispeed flag and the slots below
	// depend on its result. An unsupported module stops here; other failures still get their slots
	// and are returned at the end.
	const s32 status = phy->identify_phy(hw);
	if (status == IXGBE_STATUS_SFP_NOT_SUPPORTED)
		return status;

	ixgbe_init_mac_link_ops_82599(hw);
	if (hw->phy.sfp_type != IXGBE_SFP_TYPE_UNKNOWN)
		phy->reset_phy = nullptr;

	// Comes after ixgbe_init_mac_link_ops_82599, which also writes setup_link and would otherwise
	// replace the copper function.
	if (mac->get_media_type(hw) == IXGBE_MEDIA_COPPER) {
		mac->setup_link = ixgbe_setup_copper_link_82599;
		mac->get_link_capabilities = ixgbe_get_copper_link_capabilities_generic;
	}
	if (hw->phy.type == IXGBE_PHY_TYPE_TN) {
		phy->setup_phy_link = ixgbe_setup_phy_link_tnx;
		phy->check_phy_link = ixgbe_check_phy_link_tnx;
		phy->get_phy_firmware_version = ixgbe_get_phy_firmware_version_tnx;
	}
	return status;
}

// Looks for a PHY first and for a pluggable module second. On copper media there is no module to
// fall back on, so the first failure is final.
s32 ixgbe_identify_phy_82599(struct ixgbe_hw *hw)
{
	s32 status = ixgbe_identify_phy_generic(hw);
	if (status != IXGBE_STATUS_OK) {
		if (ixgbe_get_media_type_82599(hw) == IXGBE_MEDIA_COPPER)
			return status;
		status = ixgbe_identify_module_generic(hw);
	}
	// Finding nothing is not an error: the type becomes NONE and the status OK, so that set-up can
	// go on without a PHY.
	if (hw->phy.type == IXGBE_PHY_TYPE_UNKNOWN) {
		hw->phy.type = IXGBE_PHY_TYPE_NONE;
		status = IXGBE_STATUS_OK;
	}
	// Tested last so that an unsupported module overrides whatever status was gathered before.
	if (hw->phy.type == IXGBE_PHY_TYPE_SFP_UNSUPPORTED)
		status = IXGBE_STATUS_SFP_NOT_SUPPORTED;
	return status;
}

// An identified copper PHY decides before the device ID does. The answer can therefore change once
// identification has run, which is why the link functions are chosen again after it.
enum ixgbe_media_type ixgbe_get_media_type_82599(struct ixgbe_hw *hw)
{
	switch (hw->phy.type) {
	case IXGBE_PHY_TYPE_TN:
	case IXGBE_PHY_TYPE_COPPER_OTHER:
		return IXGBE_MEDIA_COPPER;
	default:
		break;
	}
	switch (hw->device_id) {
	case 0x10F7:
	case 0x10F8:
	case 0x10FC:
	case 0x1514:
	case 0x1517:
	case 0x152A:
		return IXGBE_MEDIA_BACKPLANE;
	case 0x10F9:
		return IXGBE_MEDIA_CX4;
	case 0x10FB:
	case 0x1507:
	case 0x1529:
	case 0x154A:
	case 0x154D:
	case 0x1557:
		return IXGBE_MEDIA_FIBER;
	case 0x151C:
		return IXGBE_MEDIA_COPPER;
	case 0x154F:
		return IXGBE_MEDIA_FIBER_ALT;
	case 0x1558:
		return IXGBE_MEDIA_FIBER_QSFP;
	default:
		return IXGBE_MEDIA_UNKNOWN;
	}
}

s32 ixgbe_get_link_capabilities_82599(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg)
{
	// A 1 Gb/s module limits the link whatever AUTOC says, so the register is not consulted. The
	// test relies on the 1G module types being contiguous in the enumeration.
	if (hw->phy.sfp_type >= IXGBE_SFP_TYPE_1G_CU_PORT0 && hw->phy.sfp_type <= IXGBE_SFP_TYPE_1G_LX_PORT1) {
		*speed = IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = true;
		return IXGBE_STATUS_OK;
	}
	// The saved value is preferred because ixgbe_setup_mac_link_82599 clears support bits in the
	// live register. After a set-up for 1 Gb/s alone, the live AUTOC would no longer show KR, and
	// 10 Gb/s could not be chosen again.
	const u32 autoc = hw->mac.autoc_saved ? hw->mac.saved_autoc : IXGBE_READ_REG(hw, IXGBE_AUTOC);
	ixgbe_link_speed backplane = 0;
	if (autoc & (IXGBE_AUTOC_KX4_SUPP | IXGBE_AUTOC_KR_SUPP))
		backplane |= IXGBE_LINK_SPEED_10GB_FULL;
	if (autoc & IXGBE_AUTOC_KX_SUPP)
		backplane |= IXGBE_LINK_SPEED_1GB_FULL;
	switch (lms(autoc)) {
	case IXGBE_AUTOC_LMS_1G_LINK_NO_AN:
		*speed = IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = false;
		break;
	case IXGBE_AUTOC_LMS_10G_LINK_NO_AN:
	case IXGBE_AUTOC_LMS_10G_SERIAL:
		*speed = IXGBE_LINK_SPEED_10GB_FULL;
		*autoneg = false;
		break;
	case IXGBE_AUTOC_LMS_1G_AN:
		*speed = IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = true;
		break;
	case IXGBE_AUTOC_LMS_KX4_KX_KR:
	case IXGBE_AUTOC_LMS_KX4_KX_KR_1G_AN:
		*speed = backplane;
		*autoneg = true;
		break;
	case IXGBE_AUTOC_LMS_SGMII_1G_100M:
		*speed = IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_100_FULL;
		*autoneg = false;
		break;
	default: /* KX4/KX/KR with SGMII */
		*speed = IXGBE_LINK_SPEED_100_FULL | backplane;
		*autoneg = true;
		break;
	}
	// The current mode shows one speed of a multispeed module, so both are added whichever mode is
	// set. Negotiation is reported for all such media except QSFP.
	if (hw->phy.multispeed_fiber) {
		*speed |= IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = hw->phy.media_type != IXGBE_MEDIA_FIBER_QSFP;
	}
	return IXGBE_STATUS_OK;
}

// Refreshes the PHY type before using it. Copper PHYs answer for themselves; otherwise the link
// mode decides, and the modes that do not settle the medium are passed to the module's own data.
u64 ixgbe_get_supported_physical_layer_82599(struct ixgbe_hw *hw)
{
	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	const u32 autoc2 = IXGBE_READ_REG(hw, IXGBE_AUTOC2);
	(void)hw->phy.ops.identify_phy(hw);

	if (hw->phy.type == IXGBE_PHY_TYPE_TN || hw->phy.type == IXGBE_PHY_TYPE_COPPER_OTHER)
		return ixgbe_get_copper_physical_layer(hw);
	u64 layer = 0;
	switch (lms(autoc)) {
	case IXGBE_AUTOC_LMS_1G_AN:
	case IXGBE_AUTOC_LMS_1G_LINK_NO_AN:
		// A non-zero 1G PMA/PMD field means a backplane type; zero leaves the answer to the
		// module.
		if (autoc & IXGBE_AUTOC_1G_PMA_PMD_MASK)
			return IXGBE_PHYSICAL_LAYER_1000BASE_KX | IXGBE_PHYSICAL_LAYER_1000BASE_BX;
		return ixgbe_get_supported_phy_sfp_layer_generic(hw);
	case IXGBE_AUTOC_LMS_10G_LINK_NO_AN:
		switch ((autoc & IXGBE_AUTOC_10G_PMA_PMD_MASK) >> IXGBE_AUTOC_10G_PMA_PMD_SHIFT) {
		case IXGBE_AUTOC_10G_CX4:
			return IXGBE_PHYSICAL_LAYER_10GBASE_CX4;
		case IXGBE_AUTOC_10G_KX4:
			return IXGBE_PHYSICAL_LAYER_10GBASE_KX4;
		case IXGBE_AUTOC_10G_XAUI:
			return IXGBE_PHYSICAL_LAYER_10GBASE_XAUI;
		default:
			return IXGBE_PHYSICAL_LAYER_UNKNOWN;
		}
	case IXGBE_AUTOC_LMS_10G_SERIAL:
		if (((autoc2 & IXGBE_AUTOC2_10G_SERIAL_PMA_PMD_MASK) >> IXGBE_AUTOC2_10G_SERIAL_PMA_PMD_SHIFT) ==
		    IXGBE_AUTOC2_10G_KR)
			return IXGBE_PHYSICAL_LAYER_10GBASE_KR;
		return ixgbe_get_supported_phy_sfp_layer_generic(hw);
	case IXGBE_AUTOC_LMS_KX4_KX_KR:
	case IXGBE_AUTOC_LMS_KX4_KX_KR_1G_AN:
		if (autoc & IXGBE_AUTOC_KX_SUPP)
			layer |= IXGBE_PHYSICAL_LAYER_1000BASE_KX;
		if (autoc & IXGBE_AUTOC_KX4_SUPP)
			layer |= IXGBE_PHYSICAL_LAYER_10GBASE_KX4;
		if (autoc & IXGBE_AUTOC_KR_SUPP)
			layer |= IXGBE_PHYSICAL_LAYER_10GBASE_KR;
		// The layers are a bit set: KX and KR support together give 1000BASE-KX and 10GBASE-KR.
		// With none of the three support bits the result is 0.
		return layer;
	default:
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	}
}

// Builds the wanted AUTOC value from the live one and writes it only if it differs. Backplane
// modes change the advertised abilities; SFI modes change the link mode between 1 and 10 Gb/s.
s32 ixgbe_setup_mac_link_82599(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	const u32 autoc2 = IXGBE_READ_REG(hw, IXGBE_AUTOC2);
	ixgbe_link_speed capable = 0;
	bool autoneg = false;
	s32 status = ixgbe_get_link_capabilities(hw, &capable, &autoneg);
	if (status != IXGBE_STATUS_OK)
		return status;
	// Speeds the device cannot do are dropped silently; the call fails only when nothing is left.
	speed &= capable;
	if (speed == IXGBE_LINK_SPEED_UNKNOWN)
		return IXGBE_STATUS_LINK_SETUP;

	// Abilities are taken from the saved AUTOC, since an earlier call may have removed them from
	// the live one.
	const u32 orig = hw->mac.autoc_saved ? hw->mac.saved_autoc : autoc;
	const u32 mode = lms(autoc);
	const bool sfi = ((autoc2 & IXGBE_AUTOC2_10G_SERIAL_PMA_PMD_MASK) >> IXGBE_AUTOC2_10G_SERIAL_PMA_PMD_SHIFT) ==
			 IXGBE_AUTOC2_10G_SFI;
	u32 next = autoc;
	if (backplane_an(mode)) {
		next &= ~(IXGBE_AUTOC_KX4_KX_SUPP_MASK | IXGBE_AUTOC_KR_SUPP);
		if (speed & IXGBE_LINK_SPEED_10GB_FULL) {
			if (orig & IXGBE_AUTOC_KX4_SUPP)
				next |= IXGBE_AUTOC_KX4_SUPP;
			// With saved KX4 and KR support, a request for 10 and 1 Gb/s gives KX4, KR and KX.
			// While smart_speed_active is set the same request gives KX4 and KX, which is how
			// SmartSpeed steps down from KR.
			if ((orig & IXGBE_AUTOC_KR_SUPP) && !hw->phy.smart_speed_active)
				next |= IXGBE_AUTOC_KR_SUPP;
		}
		if (speed & IXGBE_LINK_SPEED_1GB_FULL)
			next |= IXGBE_AUTOC_KX_SUPP;
	} else if (!(autoc & IXGBE_AUTOC_1G_PMA_PMD_MASK)) {
		// The speed must equal a single value here. A request holding both 1 and 10 Gb/s matches
		// neither branch and leaves the mode as it is.
		if (mode == IXGBE_AUTOC_LMS_10G_SERIAL && sfi && speed == IXGBE_LINK_SPEED_1GB_FULL) {
			next = with_lms(next, (autoneg || hw->phy.type == IXGBE_PHY_TYPE_QSFP_MAKER)
						      ? IXGBE_AUTOC_LMS_1G_AN
						      : IXGBE_AUTOC_LMS_1G_LINK_NO_AN);
		} else if ((mode == IXGBE_AUTOC_LMS_1G_LINK_NO_AN || mode == IXGBE_AUTOC_LMS_1G_AN) && sfi &&
			   speed == IXGBE_LINK_SPEED_10GB_FULL) {
			next = with_lms(next, IXGBE_AUTOC_LMS_10G_SERIAL);
		}
	}
	// Returning early avoids a pipeline restart, which would drop a link that is already set up as
	// wanted. No wait for negotiation takes place either.
	if (next == autoc)
		return IXGBE_STATUS_OK;

	// Passing false lets the callee take the semaphore itself if the firmware shares the register.
	// It also restarts the pipeline, so the new value takes effect.
	status = hw->mac.ops.prot_autoc_write(hw, next, false);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (autoneg_wait_to_complete && backplane_an(mode) && !ixgbe_wait_backplane_an(hw))
		status = IXGBE_STATUS_AUTONEG_NOT_COMPLETE;
	msec_delay(50);
	return status;
}

// Tries the full set of abilities first, then the same set without KR, and finally puts KR back.
// OK means that the set-up succeeded, not that the link is up; callers must check the link
// themselves.
s32 ixgbe_setup_mac_link_smartspeed(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	// Read before the first set-up, which may clear support bits; the test further down needs the
	// abilities as they were on entry.
	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	hw->phy.autoneg_advertised =
		speed & (IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL | IXGBE_LINK_SPEED_100_FULL);
	hw->phy.smart_speed_active = false;

	ixgbe_link_speed link_speed = 0;
	bool link_up = false;
	s32 status;
	// Three rounds of five polls 100 ms apart: about 1.5 s, besides the set-up time, before KR is
	// given up.
	for (u32 j = 0; j < IXGBE_SMARTSPEED_MAX_RETRIES; j++) {
		status = ixgbe_setup_mac_link_82599(hw, speed, autoneg_wait_to_complete);
		if (status != IXGBE_STATUS_OK)
			return status;
		for (u32 i = 0; i < 5; i++) {
			msec_delay(100);
			status = ixgbe_check_link(hw, &link_speed, &link_up, false);
			if (status != IXGBE_STATUS_OK)
				return status;
			if (link_up)
				return IXGBE_STATUS_OK;
		}
	}
	// Stepping down makes sense only if KR was offered and KX4 or KX remains to fall back on.
	if (!(autoc & IXGBE_AUTOC_KR_SUPP) || !(autoc & IXGBE_AUTOC_KX4_KX_SUPP_MASK))
		return IXGBE_STATUS_OK;

	hw->phy.smart_speed_active = true;
	status = ixgbe_setup_mac_link_82599(hw, speed, autoneg_wait_to_complete);
	if (status != IXGBE_STATUS_OK)
		return status;
	for (u32 i = 0; i < 6; i++) {
		msec_delay(100);
		status = ixgbe_check_link(hw, &link_speed, &link_up, false);
		if (status != IXGBE_STATUS_OK)
			return status;
		if (link_up)
			return IXGBE_STATUS_OK;
	}
	// The flag has to be cleared before the last set-up, or KR would be left out again. While the
	// fallback succeeds, by contrast, the flag stays set and later set-ups keep KR out.
	hw->phy.smart_speed_active = false;
	return ixgbe_setup_mac_link_82599(hw, speed, autoneg_wait_to_complete);
}

// Restarts the pipeline even when AUTOC has not changed, unlike ixgbe_setup_mac_link_82599. The
// restart writes AUTOC, so the firmware is held off for its whole length; the restart's own status
// is dropped.
s32 ixgbe_start_mac_link_82599(struct ixgbe_hw *hw, bool autoneg_wait_to_complete)
{
	if (ixgbe_verify_lesm_fw_enabled_82599(hw)) {
		if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		(void)ixgbe_reset_pipeline_82599(hw);
		hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR);
	} else {
		(void)ixgbe_reset_pipeline_82599(hw);
	}
	s32 status = IXGBE_STATUS_OK;
	if (autoneg_wait_to_complete && backplane_an(lms(IXGBE_READ_REG(hw, IXGBE_AUTOC))) &&
	    !ixgbe_wait_backplane_an(hw))
		status = IXGBE_STATUS_AUTONEG_NOT_COMPLETE;
	msec_delay(50);
	return status;
}

// Programs the PHY first and then restarts the MAC side, which also happens if the PHY step
// failed. The PHY status is returned; the MAC's is dropped.
s32 ixgbe_setup_copper_link_82599(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	const s32 status = hw->phy.ops.setup_phy_link_speed
				   ? hw->phy.ops.setup_phy_link_speed(hw, speed, autoneg_wait_to_complete)
				   : IXGBE_STATUS_NOT_IMPLEMENTED;
	(void)ixgbe_start_mac_link_82599(hw, autoneg_wait_to_complete);
	return status;
}

// SDP3 is active high as a disable, so clearing it turns the laser on. The read-modify-write keeps
// the other pins, which carry rate selection and the shared-bus request.
void ixgbe_enable_tx_laser_multispeed_fiber(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_ESDP, IXGBE_READ_REG(hw, IXGBE_ESDP) & ~IXGBE_ESDP_SDP3);
	IXGBE_WRITE_FLUSH(hw);
	msec_delay(100);
}

void ixgbe_disable_tx_laser_multispeed_fiber(struct ixgbe_hw *hw)
{
	if (ixgbe_check_reset_blocked(hw))
		return;
	IXGBE_WRITE_REG(hw, IXGBE_ESDP, IXGBE_READ_REG(hw, IXGBE_ESDP) | IXGBE_ESDP_SDP3);
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(100);
}

void ixgbe_flap_tx_laser_multispeed_fiber(struct ixgbe_hw *hw)
{
	if (ixgbe_check_reset_blocked(hw))
		return;
	// Set by ixgbe_start_hw_82599 and cleared here, so the laser is flapped at most once per
	// start. If resets are blocked the flag is kept, and a later call can still flap.
	if (hw->mac.laser_flap_pending) {
		ixgbe_disable_tx_laser_multispeed_fiber(hw);
		ixgbe_enable_tx_laser_multispeed_fiber(hw);
		hw->mac.laser_flap_pending = false;
	}
}

void ixgbe_set_hard_rate_select_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed)
{
	u32 esdp = IXGBE_READ_REG(hw, IXGBE_ESDP);
	// SDP5 high selects 10 Gb/s and low selects 1 Gb/s. Other values, including a mask with both
	// speeds, return without touching the pin.
	switch (speed) {
	case IXGBE_LINK_SPEED_10GB_FULL:
		esdp |= IXGBE_ESDP_SDP5_DIR | IXGBE_ESDP_SDP5;
		break;
	case IXGBE_LINK_SPEED_1GB_FULL:
		esdp &= ~IXGBE_ESDP_SDP5;
		esdp |= IXGBE_ESDP_SDP5_DIR;
		break;
	default:
		return;
	}
	IXGBE_WRITE_REG(hw, IXGBE_ESDP, esdp);
	IXGBE_WRITE_FLUSH(hw);
}

// Follows two EEPROM pointers, from the firmware block to the parameter block, and then tests the
// state word there. A missing pointer or failed read counts as not enabled, so callers then write
// AUTOC without the semaphore.
bool ixgbe_verify_lesm_fw_enabled_82599(struct ixgbe_hw *hw)
{
	u16 fw_offset = 0, fw_lesm_param_offset = 0, fw_lesm_state = 0;
	if (!ixgbe_read_ptr(hw, IXGBE_FW_PTR, &fw_offset))
		return false;
	if (!ixgbe_read_ptr(hw, (u16)(fw_offset + IXGBE_FW_LESM_PARAMETERS_PTR), &fw_lesm_param_offset))
		return false;
	if (hw->eeprom.ops.read_eeprom(hw, (u16)(fw_lesm_param_offset + IXGBE_FW_LESM_STATE_1), &fw_lesm_state) !=
	    IXGBE_STATUS_OK)
		return false;
	return (fw_lesm_state & IXGBE_FW_LESM_STATE_ENABLED) != 0;
}

// First half of a protected read-modify-write. When it sets locked, the semaphore stays held on
// return, and the caller must pass the flag to prot_autoc_write_82599, which releases it. On
// failure nothing is held and reg_val is not written.
s32 prot_autoc_read_82599(struct ixgbe_hw *hw, bool *locked, u32 *reg_val)
{
	*locked = false;
	if (ixgbe_verify_lesm_fw_enabled_82599(hw)) {
		if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		*locked = true;
	}
	*reg_val = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	return IXGBE_STATUS_OK;
}

s32 prot_autoc_write_82599(struct ixgbe_hw *hw, u32 reg_val, bool locked)
{
	s32 status = IXGBE_STATUS_OK;
	// When resets are blocked, AUTOC is left untouched and OK is still returned, so success does
	// not prove that the value was written. A lock passed in is released all the same.
	if (!ixgbe_check_reset_blocked(hw)) {
		if (!locked && ixgbe_verify_lesm_fw_enabled_82599(hw)) {
			if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR) != IXGBE_STATUS_OK)
				return IXGBE_STATUS_SWFW_SYNC;
			// Changes the local copy, so that a lock taken here goes through the same release as
			// one taken by the caller.
			locked = true;
		}
		IXGBE_WRITE_REG(hw, IXGBE_AUTOC, reg_val);
		status = ixgbe_reset_pipeline_82599(hw);
	}
	/* A lock the caller took is given back here as well. */
	if (locked)
		hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR);
	return status;
}

// Forces a restart by changing the link mode for a moment and then writing the wanted value back:
// mode 3 becomes 7 and returns to 3. When the link firmware is enabled, the caller must already
// hold the MAC-register semaphore.
s32 ixgbe_reset_pipeline_82599(struct ixgbe_hw *hw)
{
	const u32 autoc2 = IXGBE_READ_REG(hw, IXGBE_AUTOC2);
	if (autoc2 & IXGBE_AUTOC2_LINK_DISABLE_MASK) {
		IXGBE_WRITE_REG(hw, IXGBE_AUTOC2, autoc2 & ~IXGBE_AUTOC2_LINK_DISABLE_MASK);
		IXGBE_WRITE_FLUSH(hw);
	}
	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC) | IXGBE_AUTOC_AN_RESTART;
	/* A change of link mode makes the pipeline restart. */
	IXGBE_WRITE_REG(hw, IXGBE_AUTOC, autoc ^ IXGBE_AUTOC_LMS_TOGGLE);
	s32 status = IXGBE_STATUS_RESET_FAILED;
	// Waits up to 40 ms for the negotiation state to leave zero, the sign that the restart has
	// begun.
	for (u32 i = 0; i < 10; i++) {
		msec_delay(4);
		if (IXGBE_READ_REG(hw, IXGBE_ANLP1) & IXGBE_ANLP1_AN_STATE_MASK) {
			status = IXGBE_STATUS_OK;
			break;
		}
	}
	// Done after a timeout too, since AUTOC would otherwise keep the toggled mode.
	IXGBE_WRITE_REG(hw, IXGBE_AUTOC, autoc);
	IXGBE_WRITE_FLUSH(hw);
	return status;
}

// Loads the module's start-up words from the EEPROM into the analog part and then selects the 10G
// serial mode. The link functions are chosen again first, because a new module can change the
// multispeed flag.
s32 ixgbe_setup_sfp_modules_82599(struct ixgbe_hw *hw)
{
	if (hw->phy.sfp_type == IXGBE_SFP_TYPE_UNKNOWN)
		return IXGBE_STATUS_OK;
	ixgbe_init_mac_link_ops_82599(hw);
	hw->phy.ops.reset_phy = nullptr;

	u16 list_offset = 0, data_offset = 0;
	s32 status = ixgbe_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;

	/* Word by word to the analog window until the end word; the 16-bit
	 * address space bounds an image that has none. */
	bool read_failed = false;
	// The word at data_offset itself is skipped: an offset of 0x0100 starts reading at 0x0101. The
	// counter is 32 bits wide so that it can pass 0xFFFF and end the loop; a 16-bit one would wrap
	// to 0.
	for (u32 at = (u32)data_offset + 1; at <= 0xFFFF; at++) {
		u16 word = 0;
		if (hw->eeprom.ops.read_eeprom(hw, (u16)at, &word) != IXGBE_STATUS_OK) {
			read_failed = true;
			break;
		}
		if (word == 0xFFFF)
			break;
		IXGBE_WRITE_REG(hw, IXGBE_CORECTL, word);
		IXGBE_WRITE_FLUSH(hw);
	}
	// Released before the AUTOC write below, which takes the same semaphore bit itself when the
	// link firmware is enabled. A read failure also leaves through here, so the bit is not kept.
	hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_MAC_CSR);
	msec_delay(hw->eeprom.semaphore_delay_ms);
	if (read_failed)
		return IXGBE_STATUS_PHY;

	/* Link mode 3 itself, whatever mode the saved value held. */
	status = hw->mac.ops.prot_autoc_write(hw, with_lms(hw->mac.saved_autoc, IXGBE_AUTOC_LMS_10G_SERIAL), false);
	return status == IXGBE_STATUS_OK ? IXGBE_STATUS_OK : IXGBE_STATUS_SFP_SETUP_NOT_COMPLETE;
}

namespace {

/* One device or link reset, its completion polled; false when it never completed. */
bool ixgbe_reset_once_82599(struct ixgbe_hw *hw)
{
	u32 ctrl = IXGBE_CTRL_LNK_RST;
	// A link reset is the default. A device reset replaces it when the link is up and no full
	// reset has been forced.
	if (!hw->full_reset_forced) {
		ixgbe_link_speed speed = 0;
		bool link_up = false;
		(void)ixgbe_check_link(hw, &speed, &link_up, false);
		if (link_up)
			ctrl = IXGBE_CTRL_RST;
	}
	IXGBE_WRITE_REG(hw, IXGBE_CTRL, IXGBE_READ_REG(hw, IXGBE_CTRL) | ctrl);
	IXGBE_WRITE_FLUSH(hw);
	bool done = false;
	for (u32 i = 0; i < 10; i++) {
		usec_delay(1);
		if (!(IXGBE_READ_REG(hw, IXGBE_CTRL) & (IXGBE_CTRL_RST | IXGBE_CTRL_LNK_RST))) {
			done = true;
			break;
		}
	}
	// The settling time is spent even after a timeout, before the caller touches more registers.
	msec_delay(50);
	return done;
}

} // namespace

// Stops traffic, prepares the PHY and module, resets, and then restores the link registers and
// addresses. The first pass records AUTOC and AUTOC2 as the baseline to which later resets return.
s32 ixgbe_reset_hw_82599(struct ixgbe_hw *hw)
{
	s32 status = hw->mac.ops.stop_adapter(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	ixgbe_clear_tx_pending(hw);

	/* The statuses of the PHY set-up and the module set-up are kept: the
	 * reset goes on after any failure but an unsupported module. */
	status = hw->phy.ops.init_phy_ops(hw);
	if (status == IXGBE_STATUS_SFP_NOT_SUPPORTED)
		return status;
	if (hw->phy.sfp_setup_needed) {
		status = hw->mac.ops.setup_sfp_modules(hw);
		hw->phy.sfp_setup_needed = false;
		if (status == IXGBE_STATUS_SFP_NOT_SUPPORTED)
			return status;
	}
	if (!hw->phy.reset_disabled && hw->phy.ops.reset_phy)
		(void)hw->phy.ops.reset_phy(hw);

	// Read before the reset, which can change the mode; it may be merged into the saved value
	// below.
	const u32 curr_lms = IXGBE_READ_REG(hw, IXGBE_AUTOC) & IXGBE_AUTOC_LMS_MASK;

	bool reset_ok = ixgbe_reset_once_82599(hw);
	if (hw->mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED) {
		hw->mac.mac_flags &= (u8)~IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
		// The new reset stands on the left of the && so that it runs even if the first one timed
		// out. Clearing the flag beforehand limits the extra reset to one.
		reset_ok = ixgbe_reset_once_82599(hw) && reset_ok;
	}

	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	u32 autoc2 = IXGBE_READ_REG(hw, IXGBE_AUTOC2);
	if (autoc2 & IXGBE_AUTOC2_LINK_DISABLE_MASK) {
		autoc2 &= ~IXGBE_AUTOC2_LINK_DISABLE_MASK;
		IXGBE_WRITE_REG(hw, IXGBE_AUTOC2, autoc2);
		IXGBE_WRITE_FLUSH(hw);
	}
	if (!hw->mac.autoc_saved) {
		hw->mac.saved_autoc = autoc;
		hw->mac.saved_autoc2 = autoc2;
		hw->mac.autoc_saved = true;
	} else {
		// Where firmware manages a multispeed link, or wake-up is enabled, the mode in use before
		// the reset is kept instead of the recorded one.
		if ((hw->phy.multispeed_fiber && ixgbe_mng_enabled(hw)) || hw->wol_enabled)
			hw->mac.saved_autoc = (hw->mac.saved_autoc & ~IXGBE_AUTOC_LMS_MASK) | curr_lms;
		if (autoc != hw->mac.saved_autoc) {
			const s32 w = hw->mac.ops.prot_autoc_write(hw, hw->mac.saved_autoc, false);
			if (w != IXGBE_STATUS_OK)
				return w;
		}
		// Just the upper part of AUTOC2 is restored; the lower part keeps its value from after the
		// reset.
		if ((autoc2 & IXGBE_AUTOC2_UPPER_MASK) != (hw->mac.saved_autoc2 & IXGBE_AUTOC2_UPPER_MASK)) {
			autoc2 = (autoc2 & ~IXGBE_AUTOC2_UPPER_MASK) | (hw->mac.saved_autoc2 & IXGBE_AUTOC2_UPPER_MASK);
			IXGBE_WRITE_REG(hw, IXGBE_AUTOC2, autoc2);
		}
	}

	ixgbe_reset_addresses_gen2(hw, IXGBE_82599_RAR_ENTRIES);
	// A reset that timed out hides the kept PHY or module status. The addresses are set up in
	// either case.
	return reset_ok ? status : IXGBE_STATUS_RESET_FAILED;
}

s32 ixgbe_start_hw_82599(struct ixgbe_hw *hw)
{
	s32 status = ixgbe_start_hw_generic(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = ixgbe_start_hw_gen2(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	// Set ahead of the firmware check, so the next flap request is honoured even if this function
	// returns a version error.
	hw->mac.laser_flap_pending = true;
	if (hw->phy.media_type != IXGBE_MEDIA_FIBER)
		return IXGBE_STATUS_OK;
	u16 fw_offset = 0, patch_offset = 0, version = 0;
	if (!ixgbe_read_ptr(hw, IXGBE_FW_PTR, &fw_offset) ||
	    !ixgbe_read_ptr(hw, (u16)(fw_offset + IXGBE_FW_PASSTHROUGH_PATCH_CONFIG_PTR), &patch_offset) ||
	    hw->eeprom.ops.read_eeprom(hw, (u16)(patch_offset + IXGBE_FW_PATCH_VERSION_4), &version) !=
		    IXGBE_STATUS_OK ||
	    version <= IXGBE_FW_PATCH_MIN_VERSION)
		return IXGBE_STATUS_EEPROM_VERSION;
	return IXGBE_STATUS_OK;
}

// The security receive path is stopped around the change and opened again whether receive was
// turned on or off. Of regval, the RXEN bit alone is used.
s32 ixgbe_enable_rx_dma_82599(struct ixgbe_hw *hw, u32 regval)
{
	hw->mac.ops.disable_sec_rx_path(hw);
	if (regval & IXGBE_RXCTRL_RXEN)
		ixgbe_enable_rx(hw);
	else
		ixgbe_disable_rx(hw);
	hw->mac.ops.enable_sec_rx_path(hw);
	return IXGBE_STATUS_OK;
}

// Goes through CORECTL, the register that also takes the start-up words in
// ixgbe_setup_sfp_modules_82599.
s32 ixgbe_read_analog_reg8_82599(struct ixgbe_hw *hw, u32 reg, u8 *val)
{
	*val = ixgbe_analog_window_read(hw, IXGBE_CORECTL, reg);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_write_analog_reg8_82599(struct ixgbe_hw *hw, u32 reg, u8 val)
{
	ixgbe_analog_window_write(hw, IXGBE_CORECTL, reg, val);
	return IXGBE_STATUS_OK;
}

namespace {

/* Asks the other function for the shared bus: false when it never grants. */
bool ixgbe_qsfp_bus_request(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_ESDP, IXGBE_READ_REG(hw, IXGBE_ESDP) | IXGBE_ESDP_SDP0);
	IXGBE_WRITE_FLUSH(hw);
	// Up to 200 polls 5 ms apart, about one second. On failure the request is still raised, so the
	// caller has to release it.
	for (u32 i = 0; i < 200; i++) {
		if (IXGBE_READ_REG(hw, IXGBE_ESDP) & IXGBE_ESDP_SDP1)
			return true;
		msec_delay(5);
	}
	return false;
}

void ixgbe_qsfp_bus_release(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_ESDP, IXGBE_READ_REG(hw, IXGBE_ESDP) & ~IXGBE_ESDP_SDP0);
	IXGBE_WRITE_FLUSH(hw);
}

} // namespace

s32 ixgbe_read_i2c_byte_82599(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 *data)
{
	if (!hw->phy.qsfp_shared_i2c)
		return ixgbe_read_i2c_byte_generic(hw, byte_offset, dev_addr, data);
	s32 status = IXGBE_STATUS_I2C;
	if (ixgbe_qsfp_bus_request(hw))
		status = ixgbe_read_i2c_byte_generic(hw, byte_offset, dev_addr, data);
	// Runs even when the grant did not come, in order to withdraw the request. The bus is held for
	// one byte, so the other function can get in between two bytes.
	ixgbe_qsfp_bus_release(hw);
	return status;
}

s32 ixgbe_write_i2c_byte_82599(struct ixgbe_hw *hw, u8 byte_offset, u8 dev_addr, u8 data)
{
	if (!hw->phy.qsfp_shared_i2c)
		return ixgbe_write_i2c_byte_generic(hw, byte_offset, dev_addr, data);
	s32 status = IXGBE_STATUS_I2C;
	if (ixgbe_qsfp_bus_request(hw))
		status = ixgbe_write_i2c_byte_generic(hw, byte_offset, dev_addr, data);
	ixgbe_qsfp_bus_release(hw);
	return status;
}

s32 ixgbe_read_eeprom_82599(struct ixgbe_hw *hw, u16 offset, u16 *data)
{
	// Needs an SPI part and an address the register can hold: 0x3FFF goes through EERD, 0x4000 is
	// bit-banged.
	if (hw->eeprom.type == IXGBE_EEPROM_SPI && offset < IXGBE_EERD_MAX_ADDR)
		return ixgbe_read_eerd_generic(hw, offset, data);
	return ixgbe_read_eeprom_bit_bang_generic(hw, offset, data);
}

s32 ixgbe_read_eeprom_buffer_82599(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	// The whole range must fit, or all of it is bit-banged: 16 words from 0x3FF0 end at the limit
	// and use EERD, 17 do not. The sum is 32 bits wide and cannot wrap.
	if (hw->eeprom.type == IXGBE_EEPROM_SPI && (u32)offset + words <= IXGBE_EERD_MAX_ADDR)
		return ixgbe_read_eerd_buffer_generic(hw, offset, words, data);
	return ixgbe_read_eeprom_buffer_bit_bang_generic(hw, offset, words, data);
}

void ixgbe_stop_mac_link_on_d3_82599(struct ixgbe_hw *hw)
{
	// Starts at zero so that, if a failed read leaves it alone, the bit below is clear and the
	// link is not disabled.
	u16 ee_ctrl_2 = 0;
	(void)ixgbe_read_eeprom(hw, IXGBE_EEPROM_CTRL_2, &ee_ctrl_2);
	// Manageability firmware and wake-up both need the link in the low-power state, so either one
	// keeps it on.
	if (ixgbe_mng_present(hw) || hw->wol_enabled)
		return;
	if (ee_ctrl_2 & IXGBE_EEPROM_CCD_BIT) {
		IXGBE_WRITE_REG(hw, IXGBE_AUTOC2, IXGBE_READ_REG(hw, IXGBE_AUTOC2) | IXGBE_AUTOC2_LINK_DISABLE_ON_D3_MASK);
	}
}
