/*
 * The 82598 MAC type (ixgbe_82598.h). Flow control lives in the filter
 * control register, pools are a 4-bit field of the receive-address entry,
 * VLANs carry a pool in the queue-index table, and the nl PHY carries the
 * SFP+ module's two-wire bus behind an I2C bridge of its own.
 */
#include "ixgbe_82598.h"

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_phy.h"

namespace {

// Fills the operation tables of an ixgbe_hw for this MAC and implements the entries that differ
// from the generic ones. ixgbe_init_ops_82598 comes first; the reset then runs the PHY set-up
// through the table, which may replace the link operations once the PHY is known. The first reset
// saves the link control register IXGBE_AUTOC, later resets restore it, and the link capabilities
// are read from that saved value. Link set-up narrows only the live register and restarts
// negotiation.
constexpr u32 IXGBE_82598_MC_TBL_SIZE = 128;
constexpr u32 IXGBE_82598_VFT_TBL_SIZE = 128;
constexpr u32 IXGBE_82598_RAR_ENTRIES = 16;
constexpr u32 IXGBE_82598_RX_PB_SIZE = 512;
constexpr u32 IXGBE_82598_MAX_RX_QUEUES = 64;
constexpr u32 IXGBE_82598_MAX_TX_QUEUES = 32;
constexpr u32 IXGBE_82598_DCA_QUEUES = 16;
constexpr u32 IXGBE_82598_MAX_POOL = 15;
constexpr u32 IXGBE_MAX_VLAN_82598 = 4095;
constexpr u32 IXGBE_AUTO_NEG_TIME = 45;       /* 100 ms polls of the KX4 negotiation */
constexpr u32 IXGBE_I2C_BRIDGE_POLLS = 100;   /* 10 ms apart */
constexpr u32 IXGBE_COPPER_AN_POLLS = 50;     /* 100 ms apart, device 0x150B */
constexpr u16 IXGBE_DEV_ID_82598EB_XF_LR = 0x10F4;
constexpr u16 IXGBE_DEV_ID_82598_SR_DUAL_PORT_EM = 0x10E1;
constexpr u16 IXGBE_DEV_ID_82598AF_SINGLE_PORT = 0x10C7;
constexpr u16 IXGBE_DEV_ID_82598AF_DUAL_PORT = 0x10C6;
constexpr u16 IXGBE_DEV_ID_82598_DA_DUAL_PORT = 0x10F1;
constexpr u16 IXGBE_DEV_ID_82598_BX = 0x1508;
constexpr u16 IXGBE_DEV_ID_82598AT2 = 0x150B;
constexpr u16 IXGBE_PCIE_GENERAL_PTR = 0x06;  /* EEPROM word: the PCIe general block */
constexpr u16 IXGBE_PCIE_CTRL2 = 0x5;         /* word of that block */
constexpr u16 IXGBE_PCIE_CTRL2_DUMMY_ENABLE = 0x8;
constexpr u16 IXGBE_PCIE_CTRL2_LAN_DISABLE = 0x2;
constexpr u16 IXGBE_PCIE_CTRL2_DISABLE_SELECT = 0x1;
constexpr u32 IXGBE_RXPBSIZE_64KB = 0x00010000, IXGBE_RXPBSIZE_80KB = 0x00014000, IXGBE_RXPBSIZE_48KB = 0x0000C000;
constexpr u32 IXGBE_TXPBSIZE_40KB = 0x0000A000;

// Shifts the link mode down to bit 0, the form in which the IXGBE_AUTOC_LMS_ cases are compared.
u32 lms(u32 autoc) { return (autoc & IXGBE_AUTOC_LMS_MASK) >> IXGBE_AUTOC_LMS_SHIFT; }
/* Link modes 4 and 6: KX4 negotiation, with or without 1 Gb/s. */
bool kx4_mode(u32 autoc)
{
	// The second test looks at the lowest bit of the link mode and drops the odd modes, such as 5,
	// which share the upper bit with 4 and 6.
	return (autoc & IXGBE_AUTOC_LMS_KX4_MODES) && !(autoc & (1u << IXGBE_AUTOC_LMS_SHIFT));
}

/* Sets or clears the relaxed-ordering bits of the first 16 queues of each direction. */
void ixgbe_relaxed_ordering_82598(struct ixgbe_hw *hw, bool on)
{
	// Queues past the sixteenth are left alone: with this MAC's 32 transmit and 64 receive queues
	// both loops stop at 16, and a smaller maximum stops them earlier.
	const u32 tx = hw->mac.max_tx_queues < IXGBE_82598_DCA_QUEUES ? hw->mac.max_tx_queues : IXGBE_82598_DCA_QUEUES;
	const u32 rx = hw->mac.max_rx_queues < IXGBE_82598_DCA_QUEUES ? hw->mac.max_rx_queues : IXGBE_82598_DCA_QUEUES;
	const u32 rx_bits = IXGBE_DCA_RXCTRL_DATA_RO | IXGBE_DCA_RXCTRL_HEAD_RO;
	for (u32 i = 0; i < tx; i++)
		IXGBE_RMW_REG(hw, IXGBE_DCA_TXCTRL(i), on ? 0 : IXGBE_DCA_TXCTRL_DESC_WRO,
			      on ? IXGBE_DCA_TXCTRL_DESC_WRO : 0);
	for (u32 i = 0; i < rx; i++)
		IXGBE_RMW_REG(hw, IXGBE_DCA_RXCTRL(i), on ? 0 : rx_bits, on ? rx_bits : 0);
}

/* Restarts negotiation; with the wait flag in a KX4 mode, waits for it. */
s32 ixgbe_start_mac_link_82598(struct ixgbe_hw *hw, bool autoneg_wait_to_complete)
{
	// The restart bit is added to whatever the register holds, so the caller must have written the
	// wanted speeds before.
	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC) | IXGBE_AUTOC_AN_RESTART;
	IXGBE_WRITE_REG(hw, IXGBE_AUTOC, autoc);
	s32 status = IXGBE_STATUS_OK;
	if (autoneg_wait_to_complete && kx4_mode(autoc)) {
		// Failure is assumed until the completion bit is seen; 45 polls 100 ms apart give up after
		// about 4.5 s. In other modes, or without the wait flag, the result is OK whether or not a
		// link comes up.
		status = IXGBE_STATUS_AUTONEG_NOT_COMPLETE;
		for (u32 i = 0; i < IXGBE_AUTO_NEG_TIME; i++) {
			if (IXGBE_READ_REG(hw, IXGBE_LINKS) & IXGBE_LINKS_KX_AN_COMP) {
				status = IXGBE_STATUS_OK;
				break;
			}
			msec_delay(100);
		}
	}
	// This delay is taken on every path, the timeout included.
	msec_delay(50);
	return status;
}

/* One MAC reset, its self-clearing bit polled; false when it stayed set. */
bool ixgbe_mac_reset_82598(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_CTRL, IXGBE_READ_REG(hw, IXGBE_CTRL) | IXGBE_CTRL_RST);
	// Pushes the posted write out to the device, so that the microsecond polls below start after
	// the reset has been asked for.
	IXGBE_WRITE_FLUSH(hw);
	bool done = false;
	for (u32 i = 0; i < 10; i++) {
		usec_delay(1);
		if (!(IXGBE_READ_REG(hw, IXGBE_CTRL) & IXGBE_CTRL_RST)) {
			done = true;
			break;
		}
	}
	// Waited even when the bit never cleared; the caller goes on with its register writes in that
	// case too and reports the failure at the end.
	msec_delay(50);
	return done;
}

/* Powers the transmit lanes of the analog front end up when they are down. */
void ixgbe_power_up_atlas_82598(struct ixgbe_hw *hw)
{
	u8 analog = 0;
	hw->mac.ops.read_analog_reg8(hw, IXGBE_ATLAS_PDN_LPBK, &analog);
	// A set bit means powered down. When it is clear the lanes are taken to be up and the three
	// registers below are not touched.
	if (!(analog & IXGBE_ATLAS_PDN_TX_REG_EN))
		return;
	hw->mac.ops.write_analog_reg8(hw, IXGBE_ATLAS_PDN_LPBK, (u8)(analog & ~IXGBE_ATLAS_PDN_TX_REG_EN));
	static constexpr u32 lanes[] = {IXGBE_ATLAS_PDN_10G, IXGBE_ATLAS_PDN_1G, IXGBE_ATLAS_PDN_AN};
	for (u32 reg : lanes) {
		// Read before write so that only the lane bits change and the register's other bits keep
		// their values.
		hw->mac.ops.read_analog_reg8(hw, reg, &analog);
		hw->mac.ops.write_analog_reg8(hw, reg, (u8)(analog & ~IXGBE_ATLAS_PDN_TX_LANES));
	}
}

} // namespace

// The generic tables go in first and the entries of this MAC over them; the other order would lose
// these. The result is that of the generic MAC set-up, while that of the generic PHY set-up is
// dropped.
s32 ixgbe_init_ops_82598(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	struct ixgbe_phy_ops *phy = &hw->phy.ops;

	(void)ixgbe_init_phy_ops_generic(hw);
	const s32 status = ixgbe_init_ops_generic(hw);

	// Only stored here; ixgbe_reset_hw_82598 calls it, once the adapter has been stopped.
	phy->init_phy_ops = ixgbe_init_phy_ops_82598;
	mac->reset_hw = ixgbe_reset_hw_82598;
	mac->start_hw = ixgbe_start_hw_82598;
	mac->enable_relaxed_ordering = ixgbe_enable_relaxed_ordering_82598;
	mac->get_media_type = ixgbe_get_media_type_82598;
	mac->get_supported_physical_layer = ixgbe_get_supported_physical_layer_82598;
	mac->read_analog_reg8 = ixgbe_read_analog_reg8_82598;
	mac->write_analog_reg8 = ixgbe_write_analog_reg8_82598;
	mac->set_lan_id = ixgbe_set_lan_id_multi_port_pcie_82598;
	mac->enable_rx_dma = ixgbe_enable_rx_dma_82598;
	mac->set_vmdq = ixgbe_set_vmdq_82598;
	mac->clear_vmdq = ixgbe_clear_vmdq_82598;
	mac->set_vfta = ixgbe_set_vfta_82598;
	// A null entry clears whatever the generic set-up put there, here and for the laser, firmware
	// version and traffic class entries below, so a caller must test these before use.
	mac->set_vlvf = nullptr;
	mac->clear_vfta = ixgbe_clear_vfta_82598;
	mac->fc_enable = ixgbe_fc_enable_82598;
	mac->set_rxpba = ixgbe_set_rxpba_82598;
	mac->check_link = ixgbe_check_mac_link_82598;
	// The entry for ports that are not copper; ixgbe_init_phy_ops_82598 replaces it and the
	// capabilities entry on copper ones.
	mac->setup_link = ixgbe_setup_mac_link_82598;
	mac->get_link_capabilities = ixgbe_get_link_capabilities_82598;
	mac->flap_tx_laser = nullptr;
	mac->set_fw_drv_ver = nullptr;
	mac->dcb_get_rtrup2tc = nullptr;
	phy->read_i2c_eeprom = ixgbe_read_i2c_eeprom_82598;
	phy->read_i2c_sff8472 = ixgbe_read_i2c_sff8472_82598;

	// The limits other methods check against or loop to: rar_count bounds the pool methods,
	// vlan_table_size the clearing of the VLAN table, and the queue maxima the relaxed-ordering
	// loops.
	hw->mac.mc_table_size = IXGBE_82598_MC_TBL_SIZE;
	hw->mac.vlan_table_size = IXGBE_82598_VFT_TBL_SIZE;
	hw->mac.rar_count = IXGBE_82598_RAR_ENTRIES;
	hw->mac.rx_pb_size = IXGBE_82598_RX_PB_SIZE;
	hw->mac.max_rx_queues = IXGBE_82598_MAX_RX_QUEUES;
	hw->mac.max_tx_queues = IXGBE_82598_MAX_TX_QUEUES;
	hw->mac.msix_count = ixgbe_get_pcie_msix_count_generic(hw);
	return status;
}

// Identifies the PHY first, because both the media type and the switch below depend on
// hw->phy.type. An nl PHY must also have a module that is identified, of known type and with an
// initialisation sequence; the reset tells an absent module from an unsupported one by the status
// returned.
s32 ixgbe_init_phy_ops_82598(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	struct ixgbe_phy_ops *phy = &hw->phy.ops;

	(void)phy->identify_phy(hw);
	if (mac->get_media_type(hw) == IXGBE_MEDIA_COPPER) {
		mac->setup_link = ixgbe_setup_copper_link_82598;
		mac->get_link_capabilities = ixgbe_get_copper_link_capabilities_generic;
	}
	switch (hw->phy.type) {
	case IXGBE_PHY_TYPE_TN:
		phy->setup_phy_link = ixgbe_setup_phy_link_tnx;
		phy->check_phy_link = ixgbe_check_phy_link_tnx;
		phy->get_phy_firmware_version = ixgbe_get_phy_firmware_version_tnx;
		break;
	case IXGBE_PHY_TYPE_NL: {
		// Set before the module is looked at, so the entry is in place even when identification
		// fails.
		phy->reset_phy = ixgbe_reset_phy_nl;
		s32 status = phy->identify_module(hw);
		if (status != IXGBE_STATUS_OK)
			return status;
		if (hw->phy.sfp_type == IXGBE_SFP_TYPE_UNKNOWN)
			return IXGBE_STATUS_SFP_NOT_SUPPORTED;
		// The offsets are not kept. The lookup serves only to show that a sequence exists for this
		// module.
		u16 list_offset = 0, data_offset = 0;
		status = ixgbe_get_sfp_init_sequence_offsets(hw, &list_offset, &data_offset);
		if (status != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SFP_NOT_SUPPORTED;
		break;
	}
	default:
		break;
	}
	return IXGBE_STATUS_OK;
}

// Stops the adapter, powers up the analog lanes, sets up and resets the PHY, then resets the MAC
// and restores link control and addresses. An unsupported module ends it before the MAC reset. Any
// other PHY status is held back until the end, so a port without a module still gets its MAC reset
// and its addresses.
s32 ixgbe_reset_hw_82598(struct ixgbe_hw *hw)
{
	s32 status = hw->mac.ops.stop_adapter(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	ixgbe_power_up_atlas_82598(hw);

	s32 phy_status = IXGBE_STATUS_OK;
	// With reset_disabled set the PHY operations are not set up either, and those already in the
	// table stay in use.
	if (!hw->phy.reset_disabled) {
		phy_status = hw->phy.ops.init_phy_ops(hw);
		if (phy_status == IXGBE_STATUS_SFP_NOT_SUPPORTED)
			return phy_status;
		// A PHY reset is pointless with no module present, and reset_phy may be null for a PHY
		// type that has none.
		if (phy_status != IXGBE_STATUS_SFP_NOT_PRESENT && hw->phy.ops.reset_phy)
			(void)hw->phy.ops.reset_phy(hw);
	}

	bool reset_ok = ixgbe_mac_reset_82598(hw);
	if (hw->mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED) {
		// The flag is cleared before the second reset, so the request is used up by one call.
		hw->mac.mac_flags &= (u8)~IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
		// The reset stands left of the && so that it runs even after a failed first one; both must
		// succeed for reset_ok to stay true.
		reset_ok = ixgbe_mac_reset_82598(hw) && reset_ok;
	}
	IXGBE_RMW_REG(hw, IXGBE_HW_ECC_CTRL, IXGBE_HW_ECC_CTRL_CLEAR, 0);

	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	// Only the first reset takes the register as the reference. Later ones put that value back if
	// the reset left another, which also undoes a narrowing by ixgbe_setup_mac_link_82598.
	if (!hw->mac.autoc_saved) {
		hw->mac.saved_autoc = autoc;
		hw->mac.autoc_saved = true;
	} else if (autoc != hw->mac.saved_autoc) {
		IXGBE_WRITE_REG(hw, IXGBE_AUTOC, hw->mac.saved_autoc);
	}

	// The permanent address is read before the receive addresses are initialised.
	hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
	hw->mac.ops.init_rx_addrs(hw);
	// A PHY status takes precedence over a failed MAC reset.
	if (phy_status != IXGBE_STATUS_OK)
		return phy_status;
	return reset_ok ? IXGBE_STATUS_OK : IXGBE_STATUS_RESET_FAILED;
}

s32 ixgbe_start_hw_82598(struct ixgbe_hw *hw)
{
	const s32 status = ixgbe_start_hw_generic(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	// Relaxed ordering starts out off; ixgbe_enable_relaxed_ordering_82598 turns the same bits on
	// afterwards, and another start clears them again.
	ixgbe_relaxed_ordering_82598(hw, false);
	ixgbe_set_pcie_completion_timeout(hw);
	return IXGBE_STATUS_OK;
}

void ixgbe_set_pcie_completion_timeout(struct ixgbe_hw *hw)
{
	u32 gcr = IXGBE_READ_REG(hw, IXGBE_PCIE_CONTROL);
	// The 10 ms timeout is set only when no timeout is configured and the version 2 capability bit
	// is clear. Resending is turned off in every case.
	if (!(gcr & (IXGBE_PCIE_CONTROL_TIMEOUT_MASK | IXGBE_PCIE_CONTROL_CAP_VER2)))
		gcr |= IXGBE_PCIE_CONTROL_TIMEOUT_10MS;
	gcr &= ~IXGBE_PCIE_CONTROL_RESEND;
	IXGBE_WRITE_REG(hw, IXGBE_PCIE_CONTROL, gcr);
}

void ixgbe_enable_relaxed_ordering_82598(struct ixgbe_hw *hw) { ixgbe_relaxed_ordering_82598(hw, true); }

// A copper PHY type decides before the device ID does, so the answer can change once the PHY has
// been identified. An ID not listed gives the unknown type.
enum ixgbe_media_type ixgbe_get_media_type_82598(struct ixgbe_hw *hw)
{
	if (hw->phy.type == IXGBE_PHY_TYPE_TN || hw->phy.type == IXGBE_PHY_TYPE_COPPER_OTHER)
		return IXGBE_MEDIA_COPPER;
	switch (hw->device_id) {
	case 0x10B6:
	case IXGBE_DEV_ID_82598_BX:
		return IXGBE_MEDIA_BACKPLANE;
	case IXGBE_DEV_ID_82598AF_DUAL_PORT:
	case IXGBE_DEV_ID_82598AF_SINGLE_PORT:
	case 0x10DB:
	case IXGBE_DEV_ID_82598_SR_DUAL_PORT_EM:
	case IXGBE_DEV_ID_82598_DA_DUAL_PORT:
	case IXGBE_DEV_ID_82598EB_XF_LR:
		return IXGBE_MEDIA_FIBER;
	case 0x10C8:
	case IXGBE_DEV_ID_82598AT2:
		return IXGBE_MEDIA_COPPER;
	case 0x10DD:
	case 0x10EC:
		return IXGBE_MEDIA_CX4;
	default:
		return IXGBE_MEDIA_UNKNOWN;
	}
}

namespace {

u64 ixgbe_autoc_physical_layer_82598(u32 autoc)
{
	switch (lms(autoc)) {
	case IXGBE_AUTOC_LMS_1G_LINK_NO_AN:
	case IXGBE_AUTOC_LMS_1G_AN:
		return (autoc & IXGBE_AUTOC_1G_PMA_PMD_MASK) ? IXGBE_PHYSICAL_LAYER_1000BASE_KX
							      : IXGBE_PHYSICAL_LAYER_1000BASE_BX;
	case IXGBE_AUTOC_LMS_10G_LINK_NO_AN:
		switch ((autoc & IXGBE_AUTOC_10G_PMA_PMD_MASK) >> IXGBE_AUTOC_10G_PMA_PMD_SHIFT) {
		case IXGBE_AUTOC_10G_CX4:
			return IXGBE_PHYSICAL_LAYER_10GBASE_CX4;
		case IXGBE_AUTOC_10G_KX4:
			return IXGBE_PHYSICAL_LAYER_10GBASE_KX4;
		default:
			return IXGBE_PHYSICAL_LAYER_UNKNOWN;
		}
	case IXGBE_AUTOC_LMS_KX4_KX_KR:
	case IXGBE_AUTOC_LMS_KX4_KX_KR_1G_AN: {
		// Both bits may be set, so this can return two layers at once, or 0 when neither is.
		u64 layer = 0;
		if (autoc & IXGBE_AUTOC_KX_SUPP)
			layer |= IXGBE_PHYSICAL_LAYER_1000BASE_KX;
		if (autoc & IXGBE_AUTOC_KX4_SUPP)
			layer |= IXGBE_PHYSICAL_LAYER_10GBASE_KX4;
		return layer;
	}
	default:
		return IXGBE_PHYSICAL_LAYER_UNKNOWN;
	}
}

} // namespace

// Three sources, each overriding the one before: the link control register, the module found on an
// nl PHY, and for some device IDs a fixed answer. A copper PHY returns ahead of them all.
u64 ixgbe_get_supported_physical_layer_82598(struct ixgbe_hw *hw)
{
	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	(void)hw->phy.ops.identify_phy(hw);
	if (hw->phy.type == IXGBE_PHY_TYPE_TN || hw->phy.type == IXGBE_PHY_TYPE_COPPER_OTHER)
		return ixgbe_get_copper_physical_layer(hw);
	u64 layer = ixgbe_autoc_physical_layer_82598(autoc);
	if (hw->phy.type == IXGBE_PHY_TYPE_NL) {
		(void)hw->phy.ops.identify_module(hw);
		switch (hw->phy.sfp_type) {
		case IXGBE_SFP_TYPE_DA_CU:
			layer = IXGBE_PHYSICAL_LAYER_SFP_PLUS_CU;
			break;
		case IXGBE_SFP_TYPE_SR:
			layer = IXGBE_PHYSICAL_LAYER_10GBASE_SR;
			break;
		case IXGBE_SFP_TYPE_LR:
			layer = IXGBE_PHYSICAL_LAYER_10GBASE_LR;
			break;
		// A module of another type discards the layer taken from the register; only the device ID
		// can still give one.
		default:
			layer = IXGBE_PHYSICAL_LAYER_UNKNOWN;
			break;
		}
	}
	switch (hw->device_id) {
	case IXGBE_DEV_ID_82598_DA_DUAL_PORT:
		return IXGBE_PHYSICAL_LAYER_SFP_PLUS_CU;
	case IXGBE_DEV_ID_82598AF_DUAL_PORT:
	case IXGBE_DEV_ID_82598AF_SINGLE_PORT:
	case IXGBE_DEV_ID_82598_SR_DUAL_PORT_EM:
		return IXGBE_PHYSICAL_LAYER_10GBASE_SR;
	case IXGBE_DEV_ID_82598EB_XF_LR:
		return IXGBE_PHYSICAL_LAYER_10GBASE_LR;
	default:
		return layer;
	}
}

s32 ixgbe_read_analog_reg8_82598(struct ixgbe_hw *hw, u32 reg, u8 *val)
{
	*val = ixgbe_analog_window_read(hw, IXGBE_ATLASCTL, reg);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_write_analog_reg8_82598(struct ixgbe_hw *hw, u32 reg, u8 val)
{
	ixgbe_analog_window_write(hw, IXGBE_ATLASCTL, reg, val);
	return IXGBE_STATUS_OK;
}

void ixgbe_set_lan_id_multi_port_pcie_82598(struct ixgbe_hw *hw)
{
	ixgbe_set_lan_id_multi_port_pcie(hw);
	u16 ptr = 0, ctrl2 = 0;
	// A failed read, or a pointer of 0 or 0xFFFF, means there is no block to follow, and the
	// function number found above stands.
	if (hw->eeprom.ops.read_eeprom(hw, IXGBE_PCIE_GENERAL_PTR, &ptr) != IXGBE_STATUS_OK || ptr == 0 ||
	    ptr == 0xFFFF)
		return;
	// The pointer counts words: a block at 0x30 has this word at 0x35.
	if (hw->eeprom.ops.read_eeprom(hw, (u16)(ptr + IXGBE_PCIE_CTRL2), &ctrl2) != IXGBE_STATUS_OK)
		return;
	/* LAN 0 disabled: the remaining port is function 0. */
	if ((ctrl2 & IXGBE_PCIE_CTRL2_LAN_DISABLE) &&
	    !(ctrl2 & (IXGBE_PCIE_CTRL2_DISABLE_SELECT | IXGBE_PCIE_CTRL2_DUMMY_ENABLE)))
		hw->bus.func = 0;
}

s32 ixgbe_enable_rx_dma_82598(struct ixgbe_hw *hw, u32 regval)
{
	IXGBE_WRITE_REG(hw, IXGBE_RXCTRL, regval);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_set_vmdq_82598(struct ixgbe_hw *hw, u32 rar, u32 vmdq)
{
	if (rar >= hw->mac.rar_count)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	// Replaces the pool field and keeps the rest of the register. A pool number wider than the
	// field is cut by the mask and not refused, unlike in ixgbe_set_vfta_82598.
	IXGBE_RMW_REG(hw, IXGBE_RAH(rar), IXGBE_RAH_VIND_MASK, (vmdq << IXGBE_RAH_VIND_SHIFT) & IXGBE_RAH_VIND_MASK);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_clear_vmdq_82598(struct ixgbe_hw *hw, u32 rar, u32 vmdq)
{
	(void)vmdq;
	// The entry holds a single pool, so the pool argument has no say: whichever is set gets
	// cleared.
	if (rar >= hw->mac.rar_count)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	const u32 rah = IXGBE_READ_REG(hw, IXGBE_RAH(rar));
	if (rah & IXGBE_RAH_VIND_MASK)
		IXGBE_WRITE_REG(hw, IXGBE_RAH(rar), rah & ~IXGBE_RAH_VIND_MASK);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_set_vfta_82598(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass)
{
	(void)vlvf_bypass;
	/* A pool wider than the 4-bit field would spill into the neighbouring VLANs' pools. */
	if (vlan > IXGBE_MAX_VLAN_82598 || vind > IXGBE_82598_MAX_POOL)
		return IXGBE_STATUS_PARAM;
	// Each table word covers 32 VLANs, one bit each, while a queue-index word holds eight pools of
	// 4 bits, so four arrays cover the same 32. VLAN 100 is bit 4 of word 3, its pool at array 0,
	// shift 16; VLAN 4095 is bit 31 of word 127, its pool at array 3, shift 28.
	const u32 word = vlan >> 5;
	const u32 array = (vlan >> 3) & 0x3;
	const u32 shift = (vlan & 0x7) << 2;
	// The pool is written before the filter bit, so a VLAN being turned on already has its pool.
	// It is written when the VLAN is turned off as well.
	IXGBE_RMW_REG(hw, IXGBE_VLAN_QUEUE_INDEX(array, word), 0xFu << shift, vind << shift);
	const u32 bit = 1u << (vlan & 0x1F);
	IXGBE_RMW_REG(hw, IXGBE_VLAN_TABLE(word), vlan_on ? 0 : bit, vlan_on ? bit : 0);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_clear_vfta_82598(struct ixgbe_hw *hw)
{
	for (u32 i = 0; i < hw->mac.vlan_table_size; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(i), 0);
	// Four queue-index arrays stand beside the one filter table, each as long as it, and all must
	// go to zero for no old pool to remain.
	for (u32 b = 0; b < 4; b++)
		for (u32 i = 0; i < hw->mac.vlan_table_size; i++)
			IXGBE_WRITE_REG(hw, IXGBE_VLAN_QUEUE_INDEX(b, i), 0);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_fc_enable_82598(struct ixgbe_hw *hw)
{
	// A zero pause time is refused, as are water marks that fail the check, before the link is
	// even looked at.
	if (!hw->fc.pause_time || !ixgbe_fc_water_marks_ok(hw))
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;

	/* Pause frames are not sent at 1 Gb/s: the request loses its transmit side. */
	ixgbe_link_speed speed = 0;
	bool link_up = false;
	(void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
	if (link_up && speed == IXGBE_LINK_SPEED_1GB_FULL) {
		if (hw->fc.requested_mode == IXGBE_FC_FULL)
			hw->fc.requested_mode = IXGBE_FC_TX_PAUSE;
		else if (hw->fc.requested_mode == IXGBE_FC_RX_PAUSE)
			hw->fc.requested_mode = IXGBE_FC_NONE;
	}
	ixgbe_fc_autoneg(hw);
	// Checked again once negotiation has run. Failing here comes before this method's first
	// register write.
	if (!ixgbe_fc_water_marks_ok(hw))
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;

	// Both registers are built up from a state with every flow control bit off, so nothing from an
	// earlier mode survives. An unknown mode returns with neither written.
	u32 fctrl = IXGBE_READ_REG(hw, IXGBE_FCTRL) & ~(IXGBE_FCTRL_RFCE | IXGBE_FCTRL_RPFCE);
	u32 rmcs = IXGBE_READ_REG(hw, IXGBE_RMCS) & ~(IXGBE_RMCS_TX_PAUSE | IXGBE_RMCS_TX_PRIORITY);
	switch (hw->fc.current_mode) {
	case IXGBE_FC_NONE:
		break;
	case IXGBE_FC_RX_PAUSE:
		fctrl |= IXGBE_FCTRL_RFCE;
		break;
	case IXGBE_FC_TX_PAUSE:
		rmcs |= IXGBE_RMCS_TX_PAUSE;
		break;
	case IXGBE_FC_FULL:
		fctrl |= IXGBE_FCTRL_RFCE;
		rmcs |= IXGBE_RMCS_TX_PAUSE;
		break;
	default:
		return IXGBE_STATUS_CONFIG;
	}
	IXGBE_WRITE_REG(hw, IXGBE_FCTRL, fctrl | IXGBE_FCTRL_DPF);
	IXGBE_WRITE_REG(hw, IXGBE_RMCS, rmcs);

	// A bit test and not a comparison, so the full mode counts as sending provided its value
	// contains the transmit bit.
	const bool sends = hw->fc.current_mode & IXGBE_FC_TX_PAUSE;
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++) {
		// A traffic class without a high water mark gets zeros in both registers, which leaves its
		// threshold disabled.
		const bool on = sends && hw->fc.high_water[i];
		// The marks are kept in units of 1024 bytes: a mark of 96 becomes 98304 (0x18000) before
		// the enable bit is added.
		IXGBE_WRITE_REG(hw, IXGBE_FCRTL_82598(i), on ? (hw->fc.low_water[i] << 10) | IXGBE_FCRTL_XONE : 0);
		IXGBE_WRITE_REG(hw, IXGBE_FCRTH_82598(i), on ? (hw->fc.high_water[i] << 10) | IXGBE_FCRTH_FCEN : 0);
	}
	// Each timer register serves two traffic classes, so the multiplication copies the 16-bit time
	// into both halves: 0x0680 becomes 0x06800680. The refresh below is half of it, 0x0340.
	const u32 timer = (u32)hw->fc.pause_time * 0x00010001;
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS / 2; i++)
		IXGBE_WRITE_REG(hw, IXGBE_FC_TIMER(i), timer);
	IXGBE_WRITE_REG(hw, IXGBE_FC_REFRESH, hw->fc.pause_time / 2);
	return IXGBE_STATUS_OK;
}

// Reads one module byte through the PHY's bridge: writes a command, polls its status, then fetches
// the data. The semaphore is held throughout and released on every path after it was taken. The
// caller's byte is written only on success.
s32 ixgbe_read_i2c_phy_82598(struct ixgbe_hw *hw, u8 dev_addr, u8 byte_offset, u8 *eeprom_data)
{
	const u32 mask = (IXGBE_READ_REG(hw, IXGBE_STATUS) & IXGBE_STATUS_LAN_ID_1) ? IXGBE_SWFW_PHY1 : IXGBE_SWFW_PHY0;
	if (hw->mac.ops.acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	// The answer for a PHY other than nl, which has no such bridge.
	s32 status = IXGBE_STATUS_PHY;
	if (hw->phy.type == IXGBE_PHY_TYPE_NL) {
		// Device address in the high byte, offset in the low one: device 0xA0 and offset 0x14 make
		// 0xA014, before the read bit is added.
		const u16 cmd = (u16)(((u16)dev_addr << 8) | byte_offset | IXGBE_I2C_EEPROM_READ_MASK);
		hw->phy.ops.write_phy_reg_mdi(hw, IXGBE_MDIO_PMA_PMD_SDA_SCL_ADDR, IXGBE_MDIO_PMA_PMD_DEV_TYPE, cmd);
		// Starts as in progress, so that a register read that stores nothing counts as not
		// finished.
		u16 sfp_stat = IXGBE_I2C_EEPROM_STATUS_IN_PROGRESS;
		for (u32 i = 0; i < IXGBE_I2C_BRIDGE_POLLS; i++) {
			hw->phy.ops.read_phy_reg_mdi(hw, IXGBE_MDIO_PMA_PMD_SDA_SCL_STAT, IXGBE_MDIO_PMA_PMD_DEV_TYPE,
						     &sfp_stat);
			sfp_stat &= IXGBE_I2C_EEPROM_STATUS_MASK;
			if (sfp_stat != IXGBE_I2C_EEPROM_STATUS_IN_PROGRESS)
				break;
			msec_delay(10);
		}
		// Any other status, including one still in progress after 100 polls of 10 ms (about 1 s),
		// is reported as no module present.
		if (sfp_stat == IXGBE_I2C_EEPROM_STATUS_PASS) {
			u16 data = 0;
			// The module's byte arrives in the upper half of the register: 0x0300 yields 3.
			hw->phy.ops.read_phy_reg_mdi(hw, IXGBE_MDIO_PMA_PMD_SDA_SCL_DATA, IXGBE_MDIO_PMA_PMD_DEV_TYPE,
						     &data);
			*eeprom_data = (u8)(data >> 8);
			status = IXGBE_STATUS_OK;
		} else {
			status = IXGBE_STATUS_SFP_NOT_PRESENT;
		}
	}
	hw->mac.ops.release_swfw_semaphore(hw, mask);
	return status;
}

s32 ixgbe_read_i2c_eeprom_82598(struct ixgbe_hw *hw, u8 byte_offset, u8 *eeprom_data)
{
	return ixgbe_read_i2c_phy_82598(hw, IXGBE_I2C_EEPROM_DEV_ADDR, byte_offset, eeprom_data);
}

s32 ixgbe_read_i2c_sff8472_82598(struct ixgbe_hw *hw, u8 byte_offset, u8 *sff8472_data)
{
	return ixgbe_read_i2c_phy_82598(hw, IXGBE_I2C_EEPROM_DEV_ADDR2, byte_offset, sff8472_data);
}

namespace {

/* The nl PHY's link: up when the link bit is set and the lanes are active. */
bool ixgbe_nl_link_up(struct ixgbe_hw *hw)
{
	u16 link = 0, adapt = 0;
	hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_NL_LINK_STATUS, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &link);
	// The second read replaces the first, so the verdict rests on the later status.
	hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_NL_LINK_STATUS, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &link);
	hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_NL_LANE_STATUS, IXGBE_MDIO_PMA_PMD_DEV_TYPE, &adapt);
	return (link & IXGBE_MDIO_NL_BIT0) && !(adapt & IXGBE_MDIO_NL_BIT0);
}

} // namespace

// An nl PHY must report its link first; then the MAC's own link bit decides, and device 0x150B
// must also have finished copper negotiation. A link that is down is not an error: the status is
// OK and link_up tells.
s32 ixgbe_check_mac_link_82598(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up,
			       bool link_up_wait_to_complete)
{
	if (hw->phy.type == IXGBE_PHY_TYPE_NL) {
		bool up = ixgbe_nl_link_up(hw);
		// Each round waits 100 ms, so a max_link_up_time of 90 means up to 9 s. The MAC's loop
		// below has the same allowance again.
		for (u32 i = 0; !up && link_up_wait_to_complete && i < hw->mac.max_link_up_time; i++) {
			msec_delay(100);
			up = ixgbe_nl_link_up(hw);
		}
		if (!up) {
			/* No speed to report: the caller's value is not left as it was. */
			*speed = IXGBE_LINK_SPEED_UNKNOWN;
			*link_up = false;
			return IXGBE_STATUS_OK;
		}
	}
	u32 links = IXGBE_READ_REG(hw, IXGBE_LINKS);
	*link_up = links & IXGBE_LINKS_UP;
	for (u32 i = 0; !*link_up && link_up_wait_to_complete && i < hw->mac.max_link_up_time; i++) {
		msec_delay(100);
		links = IXGBE_READ_REG(hw, IXGBE_LINKS);
		*link_up = links & IXGBE_LINKS_UP;
	}
	*speed = (links & IXGBE_LINKS_SPEED_10G_82598) ? IXGBE_LINK_SPEED_10GB_FULL : IXGBE_LINK_SPEED_1GB_FULL;

	// These polls run whether or not the caller asked to wait: a link that never negotiates costs
	// 50 x 100 ms, about 5 s, and is then reported as down.
	if (hw->device_id == IXGBE_DEV_ID_82598AT2 && *link_up) {
		// Both bits must be set in the same read.
		const u16 want = IXGBE_MDIO_AUTO_NEG_LINK_STATUS | IXGBE_MDIO_AUTO_NEG_COMPLETE;
		bool negotiated = false;
		for (u32 i = 0; i < IXGBE_COPPER_AN_POLLS; i++) {
			u16 an = 0;
			hw->phy.ops.read_phy_reg(hw, IXGBE_MDIO_AUTO_NEG_STATUS, IXGBE_MDIO_AUTO_NEG_DEV_TYPE, &an);
			if ((an & want) == want) {
				negotiated = true;
				break;
			}
			msec_delay(100);
		}
		*link_up = negotiated;
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_get_link_capabilities_82598(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg)
{
	// The saved value is preferred because ixgbe_setup_mac_link_82598 clears support bits in the
	// live register. After a set-up for 1 Gb/s only, the live value would no longer show that the
	// port can do 10 Gb/s.
	const u32 autoc = hw->mac.autoc_saved ? hw->mac.saved_autoc : IXGBE_READ_REG(hw, IXGBE_AUTOC);
	switch (lms(autoc)) {
	case IXGBE_AUTOC_LMS_1G_LINK_NO_AN:
		*speed = IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = false;
		return IXGBE_STATUS_OK;
	case IXGBE_AUTOC_LMS_10G_LINK_NO_AN:
		*speed = IXGBE_LINK_SPEED_10GB_FULL;
		*autoneg = false;
		return IXGBE_STATUS_OK;
	case IXGBE_AUTOC_LMS_1G_AN:
		*speed = IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = true;
		return IXGBE_STATUS_OK;
	case IXGBE_AUTOC_LMS_KX4_KX_KR:
	case IXGBE_AUTOC_LMS_KX4_KX_KR_1G_AN:
		*speed = IXGBE_LINK_SPEED_UNKNOWN;
		if (autoc & IXGBE_AUTOC_KX4_SUPP)
			*speed |= IXGBE_LINK_SPEED_10GB_FULL;
		if (autoc & IXGBE_AUTOC_KX_SUPP)
			*speed |= IXGBE_LINK_SPEED_1GB_FULL;
		*autoneg = true;
		return IXGBE_STATUS_OK;
	// Leaves speed and autoneg as the caller had them.
	default:
		return IXGBE_STATUS_LINK_SETUP;
	}
}

s32 ixgbe_setup_mac_link_82598(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	ixgbe_link_speed capable = IXGBE_LINK_SPEED_UNKNOWN;
	bool autoneg = false;
	(void)ixgbe_get_link_capabilities(hw, &capable, &autoneg);
	// Keeps only speeds the port can do: a request for 1 and 10 Gb/s on a 1 Gb/s port becomes 1.
	// The lookup's status is dropped, as a failure that leaves capable at its unknown start
	// empties the request here.
	speed &= capable;
	if (speed == IXGBE_LINK_SPEED_UNKNOWN)
		return IXGBE_STATUS_LINK_SETUP;

	const u32 autoc = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	// Only the negotiating modes have speed bits to choose from; the others keep the register as
	// it is and just restart.
	if (kx4_mode(autoc)) {
		u32 next = autoc & ~IXGBE_AUTOC_KX4_KX_SUPP_MASK;
		if (speed & IXGBE_LINK_SPEED_10GB_FULL)
			next |= IXGBE_AUTOC_KX4_SUPP;
		if (speed & IXGBE_LINK_SPEED_1GB_FULL)
			next |= IXGBE_AUTOC_KX_SUPP;
		if (next != autoc)
			IXGBE_WRITE_REG(hw, IXGBE_AUTOC, next);
	}
	return ixgbe_start_mac_link_82598(hw, autoneg_wait_to_complete);
}

s32 ixgbe_setup_copper_link_82598(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	// The PHY is set up before the MAC restarts. The MAC is restarted even if the PHY has no such
	// operation or fails, and only the PHY's status is returned.
	const s32 status = hw->phy.ops.setup_phy_link_speed
				   ? hw->phy.ops.setup_phy_link_speed(hw, speed, autoneg_wait_to_complete)
				   : IXGBE_STATUS_NOT_IMPLEMENTED;
	(void)ixgbe_start_mac_link_82598(hw, autoneg_wait_to_complete);
	return status;
}

void ixgbe_set_rxpba_82598(struct ixgbe_hw *hw, int num_pb, u32 headroom, int strategy)
{
	(void)headroom;
	// Apart from this test the number of buffers has no effect: the strategy alone sets the sizes.
	if (num_pb == 0)
		return;
	for (u32 i = 0; i < IXGBE_MAX_PB; i++) {
		u32 size = IXGBE_RXPBSIZE_64KB;
		// One buffer of 80 KB and one of 48 KB take as much as two of 64 KB, so the weighted split
		// moves memory from the later buffers to the first four.
		if (strategy == PBA_STRATEGY_WEIGHTED)
			size = i < 4 ? IXGBE_RXPBSIZE_80KB : IXGBE_RXPBSIZE_48KB;
		IXGBE_WRITE_REG(hw, IXGBE_RXPBSIZE(i), size);
	}
	for (u32 i = 0; i < IXGBE_MAX_PB; i++)
		IXGBE_WRITE_REG(hw, IXGBE_TXPBSIZE(i), IXGBE_TXPBSIZE_40KB);
}
