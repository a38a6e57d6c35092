/*
 * The generic MAC operations: the generic slot filling, init and start,
 * counters, stop and PCIe master disable, bus identity, LEDs, receive
 * enable, the receive security block, relaxed ordering, packet buffers,
 * the small EEPROM values (storage MAC, world-wide names, FCoE boot status,
 * device capabilities) and the manageability queries.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"

// Fills the tables with the operations common to the MAC types. hw->mvals must be set beforehand,
// since the EEC offset comes from it. Slots not named here keep their content; those set to null
// make their dispatchers answer as empty until a MAC type's own set-up fills them.
s32 ixgbe_init_ops_generic(struct ixgbe_hw *hw)
{
	struct ixgbe_eeprom_ops *eeprom = &hw->eeprom.ops;
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	const u32 eec = IXGBE_READ_REG(hw, IXGBE_MVALS(hw, EEC));

	// The presence bit decides how words are read: through the EERD register when it is set, by
	// bit-banging otherwise. The write functions don't depend on it.
	if (eec & IXGBE_EEC_PRES) {
		eeprom->read_eeprom = ixgbe_read_eerd_generic;
		eeprom->read_eeprom_buffer = ixgbe_read_eerd_buffer_generic;
	} else {
		eeprom->read_eeprom = ixgbe_read_eeprom_bit_bang_generic;
		eeprom->read_eeprom_buffer = ixgbe_read_eeprom_buffer_bit_bang_generic;
	}
	eeprom->init_eeprom_params = ixgbe_init_eeprom_params_generic;
	eeprom->write_eeprom = ixgbe_write_eeprom_generic;
	eeprom->write_eeprom_buffer = ixgbe_write_eeprom_buffer_bit_bang_generic;
	eeprom->validate_eeprom_checksum = ixgbe_validate_eeprom_checksum_generic;
	eeprom->update_eeprom_checksum = ixgbe_update_eeprom_checksum_generic;
	eeprom->calc_eeprom_checksum = ixgbe_calc_eeprom_checksum_generic;

	mac->init_hw = ixgbe_init_hw_generic;
	// Resetting has no generic form, so this slot must come from the MAC type's set-up before
	// ixgbe_init_hw can succeed.
	mac->reset_hw = nullptr;
	mac->start_hw = ixgbe_start_hw_generic;
	mac->clear_hw_cntrs = ixgbe_clear_hw_cntrs_generic;
	mac->get_media_type = nullptr;
	mac->get_supported_physical_layer = nullptr;
	mac->get_mac_addr = ixgbe_get_mac_addr_generic;
	mac->stop_adapter = ixgbe_stop_adapter_generic;
	mac->get_bus_info = ixgbe_get_bus_info_generic;
	mac->set_lan_id = ixgbe_set_lan_id_multi_port_pcie;
	mac->enable_rx_dma = ixgbe_enable_rx_dma_generic;
	mac->led_on = ixgbe_led_on_generic;
	mac->led_off = ixgbe_led_off_generic;
	mac->blink_led_start = ixgbe_blink_led_start_generic;
	mac->blink_led_stop = ixgbe_blink_led_stop_generic;
	mac->init_led_link_act = ixgbe_init_led_link_act_generic;
	mac->disable_rx = ixgbe_disable_rx_generic;
	mac->enable_rx = ixgbe_enable_rx_generic;
	mac->acquire_swfw_semaphore = ixgbe_acquire_swfw_sync;
	mac->release_swfw_semaphore = ixgbe_release_swfw_sync;
	// The LED blink functions call this pair without a null test, so a set-up may replace the two
	// but must not clear them.
	mac->prot_autoc_read = prot_autoc_read_generic;
	mac->prot_autoc_write = prot_autoc_write_generic;

	mac->set_rar = ixgbe_set_rar_generic;
	mac->clear_rar = ixgbe_clear_rar_generic;
	mac->insert_mac_addr = nullptr;
	mac->set_vmdq = nullptr;
	mac->clear_vmdq = nullptr;
	mac->init_rx_addrs = ixgbe_init_rx_addrs_generic;
	mac->update_uc_addr_list = ixgbe_update_uc_addr_list_generic;
	mac->update_mc_addr_list = ixgbe_update_mc_addr_list_generic;
	mac->enable_mc = ixgbe_enable_mc_generic;
	mac->disable_mc = ixgbe_disable_mc_generic;
	mac->clear_vfta = nullptr;
	mac->set_vfta = nullptr;
	mac->set_vlvf = nullptr;
	mac->init_uta_tables = nullptr;

	mac->fc_enable = ixgbe_fc_enable_generic;
	mac->setup_fc = ixgbe_setup_fc_generic;
	mac->fc_autoneg = ixgbe_fc_autoneg;

	mac->setup_link = nullptr;
	mac->check_link = nullptr;
	mac->get_link_capabilities = nullptr;
	mac->dmac_update_tcs = nullptr;
	mac->dmac_config_tcs = nullptr;
	mac->dmac_config = nullptr;
	return IXGBE_STATUS_OK;
}

// Resets and then starts the hardware through the dispatchers, so overrides by a MAC type take
// effect.
s32 ixgbe_init_hw_generic(struct ixgbe_hw *hw)
{
	s32 status = ixgbe_reset_hw(hw);
	// A missing SFP module is no reason to stay down: the start still runs and its status replaces
	// the reset's. Any other reset failure skips the start and is returned.
	if (status == IXGBE_STATUS_OK || status == IXGBE_STATUS_SFP_NOT_PRESENT)
		status = ixgbe_start_hw(hw);
	// Runs even after a failed reset or start, and its result doesn't change the returned status.
	if (hw->mac.ops.init_led_link_act)
		(void)hw->mac.ops.init_led_link_act(hw);
	return status;
}

// Brings a reset adapter to the started state. A flow-control failure returns early and leaves
// adapter_stopped as it was.
s32 ixgbe_start_hw_generic(struct ixgbe_hw *hw)
{
	hw->phy.media_type = ixgbe_get_media_type(hw);
	(void)ixgbe_clear_vfta(hw);
	(void)ixgbe_clear_hw_cntrs(hw);

	// Sets the driver-loaded bit by read-modify-write so that the other bits of the register
	// survive.
	IXGBE_WRITE_REG(hw, IXGBE_CTRL_EXT, IXGBE_READ_REG(hw, IXGBE_CTRL_EXT) | IXGBE_CTRL_EXT_DRV_LOAD);
	IXGBE_WRITE_FLUSH(hw);

	const s32 ret = ixgbe_setup_fc(hw);
	// A MAC type without flow-control set-up is accepted; only a real failure stops the start.
	if (ret != IXGBE_STATUS_OK && ret != IXGBE_STATUS_NOT_IMPLEMENTED)
		return ret;

	switch (hw->mac.type) {
	case IXGBE_MAC_82599:
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A: {
		// Starts at zero so that an empty capability slot leaves the no-crosstalk bit clear, which
		// turns the check on: !(0 & flag) is true.
		u16 caps = 0;
		(void)ixgbe_get_device_caps(hw, &caps);
		hw->crosstalk_check = !(caps & IXGBE_DEVICE_CAPS_NO_CROSSTALK_WR);
		break;
	}
	default:
		hw->crosstalk_check = false;
		break;
	}
	// Last step, so the flag says started only when everything above got through.
	hw->adapter_stopped = false;
	return IXGBE_STATUS_OK;
}

// Clears the transmit rate limits and turns relaxed ordering off for every queue. Running it after
// ixgbe_enable_relaxed_ordering_gen2 undoes that function's work.
s32 ixgbe_start_hw_gen2(struct ixgbe_hw *hw)
{
	for (u32 q = 0; q < hw->mac.max_tx_queues; q++) {
		// The rate register is a window onto the selected queue, so the select must precede each
		// write.
		IXGBE_WRITE_REG(hw, IXGBE_TX_DESC_QUEUE_SELECT, q);
		IXGBE_WRITE_REG(hw, IXGBE_TX_RATE_CONTROL, 0);
	}
	IXGBE_WRITE_FLUSH(hw);
	for (u32 q = 0; q < hw->mac.max_tx_queues; q++) {
		const u32 v = IXGBE_READ_REG(hw, IXGBE_TX_QUEUE_CTL(q));
		IXGBE_WRITE_REG(hw, IXGBE_TX_QUEUE_CTL(q), v & ~IXGBE_TX_QUEUE_CTL_DESC_RO);
	}
	for (u32 q = 0; q < hw->mac.max_rx_queues; q++) {
		const u32 v = IXGBE_READ_REG(hw, IXGBE_DCA_RXCTRL(q));
		IXGBE_WRITE_REG(hw, IXGBE_DCA_RXCTRL(q),
				v & ~(IXGBE_DCA_RXCTRL_DATA_RO | IXGBE_DCA_RXCTRL_HEAD_RO));
	}
	return IXGBE_STATUS_OK;
}

// Sets exactly the bits that ixgbe_start_hw_gen2 clears, and so belongs after it.
void ixgbe_enable_relaxed_ordering_gen2(struct ixgbe_hw *hw)
{
	for (u32 q = 0; q < hw->mac.max_tx_queues; q++) {
		const u32 v = IXGBE_READ_REG(hw, IXGBE_TX_QUEUE_CTL(q));
		IXGBE_WRITE_REG(hw, IXGBE_TX_QUEUE_CTL(q), v | IXGBE_TX_QUEUE_CTL_DESC_RO);
	}
	for (u32 q = 0; q < hw->mac.max_rx_queues; q++) {
		const u32 v = IXGBE_READ_REG(hw, IXGBE_DCA_RXCTRL(q));
		IXGBE_WRITE_REG(hw, IXGBE_DCA_RXCTRL(q), v | IXGBE_DCA_RXCTRL_DATA_RO | IXGBE_DCA_RXCTRL_HEAD_RO);
	}
}

namespace {

void ixgbe_read_discard(struct ixgbe_hw *hw, u32 reg) { (void)IXGBE_READ_REG(hw, reg); }

/* Reads `count` registers from `first`, `step` bytes apart. */
void ixgbe_read_run(struct ixgbe_hw *hw, u32 first, u32 count, u32 step = 4)
{
	// With the default step a run of 8 covers the offsets first + 0 to first + 28.
	for (u32 i = 0; i < count; i++)
		ixgbe_read_discard(hw, first + i * step);
}

} // namespace

// The statistics registers clear when read, so each is read and its value thrown away. Which ones
// are read depends on the MAC type, as 82598 has a different set.
s32 ixgbe_clear_hw_cntrs_generic(struct ixgbe_hw *hw)
{
	const bool is_82598 = hw->mac.type == IXGBE_MAC_82598;

	ixgbe_read_discard(hw, IXGBE_CRCERRS);
	ixgbe_read_discard(hw, IXGBE_ILLERRC);
	ixgbe_read_discard(hw, IXGBE_ERRBC);
	ixgbe_read_discard(hw, IXGBE_MSPDC);
	ixgbe_read_run(hw, IXGBE_MPC(0), 8);
	ixgbe_read_discard(hw, IXGBE_MLFC);
	ixgbe_read_discard(hw, IXGBE_MRFC);
	ixgbe_read_discard(hw, IXGBE_RLEC);
	ixgbe_read_discard(hw, IXGBE_LXONTXC);
	ixgbe_read_discard(hw, IXGBE_LXOFFTXC);
	// The received-XON and XOFF counters have other offsets on 82598, here and for the eight
	// priorities below.
	ixgbe_read_discard(hw, is_82598 ? IXGBE_LXONRXC : IXGBE_LXONRXCNT);
	ixgbe_read_discard(hw, is_82598 ? IXGBE_LXOFFRXC : IXGBE_LXOFFRXCNT);
	for (u32 i = 0; i < 8; i++) {
		ixgbe_read_discard(hw, IXGBE_PXONTXC(i));
		ixgbe_read_discard(hw, IXGBE_PXOFFTXC(i));
		ixgbe_read_discard(hw, is_82598 ? IXGBE_PXONRXC(i) : IXGBE_PXONRXCNT(i));
		ixgbe_read_discard(hw, is_82598 ? IXGBE_PXOFFRXC(i) : IXGBE_PXOFFRXCNT(i));
	}
	if (!is_82598)
		ixgbe_read_run(hw, IXGBE_PXON2OFFCNT(0), 8);
	ixgbe_read_run(hw, IXGBE_PRC64, 10);
	ixgbe_read_discard(hw, IXGBE_GORCL);
	ixgbe_read_discard(hw, IXGBE_GORCH);
	ixgbe_read_discard(hw, IXGBE_GOTCL);
	ixgbe_read_discard(hw, IXGBE_GOTCH);
	if (is_82598)
		ixgbe_read_run(hw, IXGBE_RNBC(0), 8);
	ixgbe_read_run(hw, IXGBE_RUC, 6);
	ixgbe_read_discard(hw, IXGBE_MNGPTC);
	ixgbe_read_discard(hw, IXGBE_TORL);
	ixgbe_read_discard(hw, IXGBE_TORH);
	ixgbe_read_discard(hw, IXGBE_TPR);
	ixgbe_read_run(hw, IXGBE_TPT, 9);
	for (u32 i = 0; i < 16; i++) {
		ixgbe_read_discard(hw, IXGBE_QPRC(i));
		ixgbe_read_discard(hw, IXGBE_QPTC(i));
		// Later MAC types split the byte counts into a low and a high register, and both halves
		// must be read; 82598 has one register for each.
		if (!is_82598) {
			ixgbe_read_discard(hw, IXGBE_QBRC_L(i));
			ixgbe_read_discard(hw, IXGBE_QBRC_H(i));
			ixgbe_read_discard(hw, IXGBE_QBTC_L(i));
			ixgbe_read_discard(hw, IXGBE_QBTC_H(i));
			ixgbe_read_discard(hw, IXGBE_QPRDC(i));
		} else {
			ixgbe_read_discard(hw, IXGBE_QBRC(i));
			ixgbe_read_discard(hw, IXGBE_QBTC(i));
		}
	}
	// On these two types some error counters sit in the PHY and are cleared by reading them over
	// MDIO. A failed read is ignored.
	if (hw->mac.type == IXGBE_MAC_X540 || hw->mac.type == IXGBE_MAC_X550) {
		if (hw->phy.id == 0)
			(void)ixgbe_identify_phy(hw);
		const u32 regs[] = {IXGBE_PCRC8ECL, IXGBE_PCRC8ECH, IXGBE_LDPCECL, IXGBE_LDPCECH};
		for (u32 reg : regs) {
			u16 v;
			(void)ixgbe_read_phy_reg(hw, reg, IXGBE_MDIO_PCS_DEV_TYPE, &v);
		}
	}
	return IXGBE_STATUS_OK;
}

// Takes the address from receive address entry 0, lowest byte first. RAL 0x44332211 with 0x6655 in
// the low half of RAH gives 11:22:33:44:55:66; the upper half of RAH holds no address bytes.
s32 ixgbe_get_mac_addr_generic(struct ixgbe_hw *hw, u8 *mac_addr)
{
	const u32 ral = IXGBE_READ_REG(hw, IXGBE_RAL(0));
	const u32 rah = IXGBE_READ_REG(hw, IXGBE_RAH(0));
	for (u32 i = 0; i < 4; i++)
		mac_addr[i] = (u8)(ral >> (8 * i));
	for (u32 i = 0; i < 2; i++)
		mac_addr[4 + i] = (u8)(rah >> (8 * i));
	return IXGBE_STATUS_OK;
}

// Quiesces the adapter in order: receive unit, interrupts, queues, then bus mastering. The queues
// have to be flushed before the last step, which waits for outstanding requests to end.
s32 ixgbe_stop_adapter_generic(struct ixgbe_hw *hw)
{
	// Set first, so the state reads as stopped while the shutdown is still going on.
	hw->adapter_stopped = true;
	ixgbe_disable_rx(hw);
	// Masks all interrupts before the cause register is read, which clears what was already
	// pending.
	IXGBE_WRITE_REG(hw, IXGBE_EIMC, IXGBE_IRQ_CLEAR_MASK);
	(void)IXGBE_READ_REG(hw, IXGBE_INTR_CAUSE);
	// Writes the flush bit alone, which also clears the queue's enable bit and its other settings.
	for (u32 q = 0; q < hw->mac.max_tx_queues; q++)
		IXGBE_WRITE_REG(hw, IXGBE_TXDCTL(q), IXGBE_TXDCTL_SWFLSH);
	for (u32 q = 0; q < hw->mac.max_rx_queues; q++) {
		u32 v = IXGBE_READ_REG(hw, IXGBE_RXDCTL(q));
		// Unlike the transmit side, the other receive queue settings are kept.
		v = (v & ~IXGBE_RXDCTL_ENABLE) | IXGBE_RXDCTL_SWFLSH;
		IXGBE_WRITE_REG(hw, IXGBE_RXDCTL(q), v);
	}
	// Pushes the writes out to the device so that the delay starts after they have arrived.
	IXGBE_WRITE_FLUSH(hw);
	msec_delay(2);
	return ixgbe_disable_pcie_master(hw);
}

constexpr u32 IXGBE_PCI_MASTER_DISABLE_TIMEOUT = 800;

// Asks the device to stop issuing bus requests and waits up to 800 times 100 microseconds, about
// 80 ms, for the status bit to clear. A timeout still returns success and is recorded only in
// mac_flags.
s32 ixgbe_disable_pcie_master(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_CTRL, IXGBE_CTRL_GIO_DIS);
	if (!(IXGBE_READ_REG(hw, IXGBE_STATUS) & IXGBE_STATUS_GIO))
		return IXGBE_STATUS_OK;
	for (u32 i = 0; i < IXGBE_PCI_MASTER_DISABLE_TIMEOUT; i++) {
		usec_delay(100);
		if (!(IXGBE_READ_REG(hw, IXGBE_STATUS) & IXGBE_STATUS_GIO))
			return IXGBE_STATUS_OK;
	}
	/* The requests never drained: the next reset repeats itself and clears
	 * stuck transmit work. */
	hw->mac.mac_flags |= IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
	if (hw->mac.type <= IXGBE_MAC_X540_VF)
		usec_delay(100);
	return IXGBE_STATUS_OK;
}

// Clears transmit work left over from a timed-out ixgbe_disable_pcie_master and does nothing
// otherwise. The flag stays set, so lowering it is left to others.
void ixgbe_clear_tx_pending(struct ixgbe_hw *hw)
{
	if (!(hw->mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED))
		return;
	const u32 hlreg0 = IXGBE_READ_REG(hw, IXGBE_HLREG0);
	// Loopback stays on for the whole clearing sequence; the saved value is written back at the
	// very end.
	IXGBE_WRITE_REG(hw, IXGBE_HLREG0, hlreg0 | IXGBE_HLREG0_LPBK);
	IXGBE_WRITE_FLUSH(hw);
	msec_delay(3);
	usec_delay(100);
	const u32 gcr_ext = IXGBE_READ_REG(hw, IXGBE_PCIE_CONTROL_EXT);
	IXGBE_WRITE_REG(hw, IXGBE_PCIE_CONTROL_EXT, gcr_ext | IXGBE_PCIE_CONTROL_EXT_BUFFERS_CLEAR);
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(20);
	// The clear bit is a pulse: it is set, held for 20 microseconds and taken back by writing the
	// saved value.
	IXGBE_WRITE_REG(hw, IXGBE_PCIE_CONTROL_EXT, gcr_ext);
	IXGBE_WRITE_REG(hw, IXGBE_HLREG0, hlreg0);
}

// Reports speed and width as 0, meaning unknown; ixgbe_set_pci_config_data_generic supplies them
// when the caller has the link-status word.
s32 ixgbe_get_bus_info_generic(struct ixgbe_hw *hw)
{
	if (hw->bus.type == IXGBE_BUS_TYPE_UNKNOWN)
		hw->bus.type = IXGBE_BUS_TYPE_PCI_EXPRESS;
	/* The link-status word of configuration space is not read here. */
	hw->bus.speed = 0;
	hw->bus.width = 0;
	if (hw->mac.ops.set_lan_id)
		hw->mac.ops.set_lan_id(hw);
	return IXGBE_STATUS_OK;
}

// Decodes a PCIe link-status word handed in by the caller. 0x1082 gives width (0x1082 >> 4) & 0x3F
// = 8 and speed code 2, which is 5000.
void ixgbe_set_pci_config_data_generic(struct ixgbe_hw *hw, u16 link_status)
{
	if (hw->bus.type == IXGBE_BUS_TYPE_UNKNOWN)
		hw->bus.type = IXGBE_BUS_TYPE_PCI_EXPRESS;
	const u32 width = (link_status >> 4) & 0x3F;
	// Widths other than 1, 2, 4 and 8 are stored as 0, as are unknown speed codes below.
	hw->bus.width = (width == 1 || width == 2 || width == 4 || width == 8) ? width : 0;
	switch (link_status & 0xF) {
	case 1:
		hw->bus.speed = 2500;
		break;
	case 2:
		hw->bus.speed = 5000;
		break;
	case 3:
		hw->bus.speed = 8000;
		break;
	default:
		hw->bus.speed = 0;
		break;
	}
	if (hw->mac.ops.set_lan_id)
		hw->mac.ops.set_lan_id(hw);
}

// Derives the port number and PCI function. hw->mvals must be set, and for device 0x15CE the
// EEPROM read slot as well.
void ixgbe_set_lan_id_multi_port_pcie(struct ixgbe_hw *hw)
{
	const u32 status = IXGBE_READ_REG(hw, IXGBE_STATUS);
	hw->bus.lan_id = (u8)((status & IXGBE_STATUS_LAN_ID) >> IXGBE_STATUS_LAN_ID_SHIFT);
	// Port and function agree unless the swap bit is set; then port 0 is function 1 and port 1 is
	// function 0.
	hw->bus.func = hw->bus.lan_id;
	if (IXGBE_READ_REG(hw, IXGBE_MVALS(hw, FUNC_STATUS)) & IXGBE_FUNC_STATUS_LAN_SWAP)
		hw->bus.func ^= 0x1;
	if (hw->device_id == 0x15CE) {
		u16 ee_ctrl_4 = 0;
		(void)ixgbe_read_eeprom(hw, IXGBE_EEPROM_CTRL_4, &ee_ctrl_4);
		hw->bus.instance_id = (u16)((ee_ctrl_4 & IXGBE_EE_CTRL_4_INST_ID) >> 4);
	}
}

constexpr u32 IXGBE_LED_COUNT = 4;

s32 ixgbe_led_on_generic(struct ixgbe_hw *hw, u32 index)
{
	if (index >= IXGBE_LED_COUNT)
		return IXGBE_STATUS_PARAM;
	u32 led = IXGBE_READ_REG(hw, IXGBE_LEDCTL);
	// The old mode has to be cleared first, or its bits would mix with the new mode.
	led &= ~IXGBE_LED_OFFSET(IXGBE_LED_MODE_MASK_BASE, index);
	led |= IXGBE_LED_ON << IXGBE_LED_MODE_SHIFT(index);
	IXGBE_WRITE_REG(hw, IXGBE_LEDCTL, led);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_led_off_generic(struct ixgbe_hw *hw, u32 index)
{
	if (index >= IXGBE_LED_COUNT)
		return IXGBE_STATUS_PARAM;
	u32 led = IXGBE_READ_REG(hw, IXGBE_LEDCTL);
	led |= IXGBE_LED_OFF << IXGBE_LED_MODE_SHIFT(index);
	IXGBE_WRITE_REG(hw, IXGBE_LEDCTL, led);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

// Remembers which LED shows link activity. The first LED set to that mode wins; if there is none,
// a default for the MAC type is used.
s32 ixgbe_init_led_link_act_generic(struct ixgbe_hw *hw)
{
	const u32 led = IXGBE_READ_REG(hw, IXGBE_LEDCTL);
	for (u32 i = 0; i < IXGBE_LED_COUNT; i++) {
		if (((led >> IXGBE_LED_MODE_SHIFT(i)) & IXGBE_LED_MODE_MASK_BASE) == IXGBE_LED_LINK_ACTIVE) {
			hw->mac.led_link_act = (u8)i;
			return IXGBE_STATUS_OK;
		}
	}
	switch (hw->mac.type) {
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A:
		hw->mac.led_link_act = 1;
		break;
	default:
		hw->mac.led_link_act = 2;
		break;
	}
	return IXGBE_STATUS_OK;
}

// Starts blinking on one LED. The AUTOC slots must be filled, as they are called without a test.
s32 ixgbe_blink_led_start_generic(struct ixgbe_hw *hw, u32 index)
{
	if (index >= IXGBE_LED_COUNT)
		return IXGBE_STATUS_PARAM;
	ixgbe_link_speed speed = 0;
	bool link_up = false;
	(void)ixgbe_check_link(hw, &speed, &link_up, false);
	// With no link, or when the link check is unavailable, the link is forced up first; the 10 ms
	// give it time before the LED is changed.
	if (!link_up) {
		bool locked = false;
		u32 autoc = 0;
		s32 ret = hw->mac.ops.prot_autoc_read(hw, &locked, &autoc);
		if (ret != IXGBE_STATUS_OK)
			return ret;
		autoc |= IXGBE_AUTOC_AN_RESTART | IXGBE_AUTOC_FLU;
		ret = hw->mac.ops.prot_autoc_write(hw, autoc, locked);
		if (ret != IXGBE_STATUS_OK)
			return ret;
		IXGBE_WRITE_FLUSH(hw);
		msec_delay(10);
	}
	u32 led = IXGBE_READ_REG(hw, IXGBE_LEDCTL);
	led &= ~IXGBE_LED_OFFSET(IXGBE_LED_MODE_MASK_BASE, index);
	led |= IXGBE_LED_OFFSET(IXGBE_LED_BLINK_BASE, index);
	IXGBE_WRITE_REG(hw, IXGBE_LEDCTL, led);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

// Takes back the forced link and restarts autonegotiation, whether or not the start had forced it.
// The LED goes to link-active mode, not to the mode it had before blinking.
s32 ixgbe_blink_led_stop_generic(struct ixgbe_hw *hw, u32 index)
{
	if (index >= IXGBE_LED_COUNT)
		return IXGBE_STATUS_PARAM;
	bool locked = false;
	u32 autoc = 0;
	s32 ret = hw->mac.ops.prot_autoc_read(hw, &locked, &autoc);
	if (ret != IXGBE_STATUS_OK)
		return ret;
	autoc &= ~IXGBE_AUTOC_FLU;
	autoc |= IXGBE_AUTOC_AN_RESTART;
	ret = hw->mac.ops.prot_autoc_write(hw, autoc, locked);
	if (ret != IXGBE_STATUS_OK)
		return ret;
	u32 led = IXGBE_READ_REG(hw, IXGBE_LEDCTL);
	led &= ~IXGBE_LED_OFFSET(IXGBE_LED_MODE_MASK_BASE | IXGBE_LED_BLINK_BASE, index);
	led |= IXGBE_LED_LINK_ACTIVE << IXGBE_LED_MODE_SHIFT(index);
	IXGBE_WRITE_REG(hw, IXGBE_LEDCTL, led);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

// Plain register access without a lock, so locked is always false. A MAC type that has to share
// AUTOC replaces this function and the write together.
s32 prot_autoc_read_generic(struct ixgbe_hw *hw, bool *locked, u32 *reg_val)
{
	*locked = false;
	*reg_val = IXGBE_READ_REG(hw, IXGBE_AUTOC);
	return IXGBE_STATUS_OK;
}

s32 prot_autoc_write_generic(struct ixgbe_hw *hw, u32 reg_val, bool)
{
	IXGBE_WRITE_REG(hw, IXGBE_AUTOC, reg_val);
	return IXGBE_STATUS_OK;
}

void ixgbe_disable_rx_generic(struct ixgbe_hw *hw)
{
	const u32 rxctrl = IXGBE_READ_REG(hw, IXGBE_RXCTRL);
	// This early return matters when the function is called twice: the second call would find
	// loopback already off and overwrite the remembered state with false.
	if (!(rxctrl & IXGBE_RXCTRL_RXEN))
		return;
	if (hw->mac.type != IXGBE_MAC_82598) {
		const u32 sw = IXGBE_READ_REG(hw, IXGBE_TX_SWITCH_CTL);
		if (sw & IXGBE_TX_SWITCH_CTL_LOOPBACK) {
			// Switches loopback off while receive is down and notes it for
			// ixgbe_enable_rx_generic.
			IXGBE_WRITE_REG(hw, IXGBE_TX_SWITCH_CTL, sw & ~IXGBE_TX_SWITCH_CTL_LOOPBACK);
			hw->mac.lb_was_enabled = true;
		} else {
			hw->mac.lb_was_enabled = false;
		}
	}
	IXGBE_WRITE_REG(hw, IXGBE_RXCTRL, rxctrl & ~IXGBE_RXCTRL_RXEN);
}

void ixgbe_enable_rx_generic(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_RXCTRL, IXGBE_READ_REG(hw, IXGBE_RXCTRL) | IXGBE_RXCTRL_RXEN);
	// Loopback comes back only if the disable had turned it off, and the note is then dropped so
	// that a later enable doesn't set it again.
	if (hw->mac.type != IXGBE_MAC_82598 && hw->mac.lb_was_enabled) {
		IXGBE_WRITE_REG(hw, IXGBE_TX_SWITCH_CTL,
				IXGBE_READ_REG(hw, IXGBE_TX_SWITCH_CTL) | IXGBE_TX_SWITCH_CTL_LOOPBACK);
		hw->mac.lb_was_enabled = false;
	}
}

// Goes through the dispatchers, so a MAC type's own enable and disable functions are used.
s32 ixgbe_enable_rx_dma_generic(struct ixgbe_hw *hw, u32 regval)
{
	if (regval & IXGBE_RXCTRL_RXEN)
		ixgbe_enable_rx(hw);
	else
		ixgbe_disable_rx(hw);
	return IXGBE_STATUS_OK;
}

constexpr u32 IXGBE_MAX_SECRX_POLL = 40;

// Waits up to 40 times 1 ms for the receive security block to report ready. Undo with
// ixgbe_enable_sec_rx_path_generic.
s32 ixgbe_disable_sec_rx_path_generic(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_SEC_RX_CTRL, IXGBE_READ_REG(hw, IXGBE_SEC_RX_CTRL) | IXGBE_SEC_RX_CTRL_DISABLE);
	for (u32 i = 0; i < IXGBE_MAX_SECRX_POLL; i++) {
		if (IXGBE_READ_REG(hw, IXGBE_SEC_RX_STATUS) & IXGBE_SEC_RX_STATUS_READY)
			break;
		msec_delay(1);
	}
	/* A block that never goes idle is not an error the caller can act on. */
	return IXGBE_STATUS_OK;
}

s32 ixgbe_enable_sec_rx_path_generic(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_SEC_RX_CTRL, IXGBE_READ_REG(hw, IXGBE_SEC_RX_CTRL) & ~IXGBE_SEC_RX_CTRL_DISABLE);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

// Divides the receive and transmit packet memory among num_pb buffers after setting headroom
// aside. num_pb is forced into the range 1 to IXGBE_MAX_PB, which also keeps the divisions below
// from dividing by zero.
void ixgbe_set_rxpba_generic(struct ixgbe_hw *hw, int num_pb, u32 headroom, int strategy)
{
	u32 pbsize = hw->mac.rx_pb_size;
	if (num_pb <= 0)
		num_pb = 1;
	if ((u32)num_pb > IXGBE_MAX_PB)
		num_pb = IXGBE_MAX_PB;
	pbsize -= headroom;

	int i = 0;
	switch (strategy) {
	case PBA_STRATEGY_WEIGHTED: {
		// The first half of the buffers get 5/4 of an even share. With 512 units and 8 buffers
		// that is 512 * 5 / 32 = 80 each for four buffers; the fall-through then splits the
		// remaining 192 into four of 48.
		const u32 rxpktsize = (pbsize * 5) / ((u32)num_pb * 4);
		pbsize -= rxpktsize * (u32)(num_pb / 2);
		for (; i < num_pb / 2; i++)
			IXGBE_WRITE_REG(hw, IXGBE_RXPBSIZE(i), rxpktsize << IXGBE_RXPBSIZE_SHIFT);
	}
		[[fallthrough]];
	case PBA_STRATEGY_EQUAL: {
		// Divides by the buffers not yet sized: all of them when entered directly, the second half
		// after the weighted case. With one buffer the weighted loop does nothing and the buffer
		// gets everything.
		const u32 rxpktsize = pbsize / (u32)(num_pb - i);
		for (; i < num_pb; i++)
			IXGBE_WRITE_REG(hw, IXGBE_RXPBSIZE(i), rxpktsize << IXGBE_RXPBSIZE_SHIFT);
		break;
	}
	// An unknown strategy leaves the receive sizes of the buffers in use as they are; the transmit
	// side is still written.
	default:
		break;
	}

	const u32 txpktsize = IXGBE_TXPBSIZE_MAX / (u32)num_pb;
	const u32 txpbthresh = (txpktsize >> 10) - IXGBE_TXPKT_SIZE_MAX;
	for (i = 0; i < num_pb; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_TXPBSIZE(i), txpktsize);
		IXGBE_WRITE_REG(hw, IXGBE_TX_PB_THRESH(i), txpbthresh);
	}
	// Continues from the last used buffer and zeroes the rest, so sizes from an earlier, larger
	// configuration don't linger.
	for (; i < (int)IXGBE_MAX_PB; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_RXPBSIZE(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_TXPBSIZE(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_TX_PB_THRESH(i), 0);
	}
}

namespace {

// An EEPROM pointer of 0 or 0xFFFF, the value of an erased word, means that the block is absent.
bool ixgbe_ptr_valid(u16 ptr) { return ptr != 0 && ptr != 0xFFFF; }

/* The storage-MAC block of this port, or 0 when the EEPROM has none. */
u16 ixgbe_san_mac_block(struct ixgbe_hw *hw)
{
	u16 ptr = 0;
	if (ixgbe_read_eeprom(hw, IXGBE_SAN_MAC_ADDR_PTR, &ptr) != IXGBE_STATUS_OK || !ixgbe_ptr_valid(ptr))
		return 0;
	// Refreshes bus.func, which selects the port's half of the block; a stale value would pick the
	// other port's address.
	if (hw->mac.ops.set_lan_id)
		hw->mac.ops.set_lan_id(hw);
	return (u16)(ptr + (hw->bus.func ? IXGBE_SAN_MAC_ADDR_PORT1_OFFSET : 0));
}

} // namespace

// Always returns success. A missing block or a failed read yields six 0xFF bytes, which callers
// must recognise, as ixgbe_reset_addresses_gen2 does by validating the address.
s32 ixgbe_get_san_mac_addr_generic(struct ixgbe_hw *hw, u8 *san_mac_addr)
{
	const u16 block = ixgbe_san_mac_block(hw);
	if (block) {
		// Collected in a local buffer so that a read failing halfway can't leave a partial address
		// with the caller.
		u8 addr[6];
		bool ok = true;
		for (u16 i = 0; i < 3 && ok; i++) {
			u16 word = 0;
			ok = ixgbe_read_eeprom(hw, (u16)(block + i), &word) == IXGBE_STATUS_OK;
			// Low byte first: the word 0x2211 becomes the bytes 11 and 22.
			addr[2 * i] = (u8)word;
			addr[2 * i + 1] = (u8)(word >> 8);
		}
		if (ok) {
			memcpy(san_mac_addr, addr, 6);
			return IXGBE_STATUS_OK;
		}
	}
	memset(san_mac_addr, 0xFF, 6);
	return IXGBE_STATUS_OK;
}

// Writes three words in the byte order that the getter expects. Errors of single writes are not
// reported; only a missing block is.
s32 ixgbe_set_san_mac_addr_generic(struct ixgbe_hw *hw, u8 *san_mac_addr)
{
	const u16 block = ixgbe_san_mac_block(hw);
	if (!block)
		return IXGBE_STATUS_NO_SAN_ADDR_PTR;
	for (u16 i = 0; i < 3; i++) {
		const u16 word = (u16)(san_mac_addr[2 * i] | (san_mac_addr[2 * i + 1] << 8));
		(void)ixgbe_write_eeprom(hw, (u16)(block + i), word);
	}
	return IXGBE_STATUS_OK;
}

// Both prefixes stay 0xFFFF unless the EEPROM has the block and its capability word announces
// alternative names. The status is success in each case.
s32 ixgbe_get_wwn_prefix_generic(struct ixgbe_hw *hw, u16 *wwnn_prefix, u16 *wwpn_prefix)
{
	*wwnn_prefix = 0xFFFF;
	*wwpn_prefix = 0xFFFF;
	u16 ptr = 0;
	if (ixgbe_read_eeprom(hw, IXGBE_ALT_MAC_ADDR_PTR, &ptr) != IXGBE_STATUS_OK || !ixgbe_ptr_valid(ptr))
		return IXGBE_STATUS_OK;
	u16 caps = 0;
	if (ixgbe_read_eeprom(hw, (u16)(ptr + IXGBE_ALT_SAN_MAC_ADDR_CAPS_OFFSET), &caps) != IXGBE_STATUS_OK ||
	    !(caps & IXGBE_ALT_SAN_MAC_ADDR_CAPS_ALTWWN))
		return IXGBE_STATUS_OK;
	(void)ixgbe_read_eeprom(hw, (u16)(ptr + IXGBE_ALT_SAN_MAC_ADDR_WWNN_OFFSET), wwnn_prefix);
	(void)ixgbe_read_eeprom(hw, (u16)(ptr + IXGBE_ALT_SAN_MAC_ADDR_WWPN_OFFSET), wwpn_prefix);
	return IXGBE_STATUS_OK;
}

// Follows the chain of capability word, block pointer and flags word. A failed read returns its
// error; an absent feature or block returns success with *bs still 0xFFFF.
s32 ixgbe_get_fcoe_boot_status_generic(struct ixgbe_hw *hw, u16 *bs)
{
	*bs = 0xFFFF;
	u16 caps = 0;
	s32 status = ixgbe_read_eeprom(hw, IXGBE_FCOE_IBA_CAPS_BLK_PTR, &caps);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (!(caps & IXGBE_FCOE_IBA_CAPS_FCOE))
		return IXGBE_STATUS_OK;
	u16 ptr = 0;
	status = ixgbe_read_eeprom(hw, IXGBE_ISCSI_FCOE_BLK_PTR, &ptr);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (!ixgbe_ptr_valid(ptr))
		return IXGBE_STATUS_OK;
	u16 flags = 0;
	status = ixgbe_read_eeprom(hw, (u16)(ptr + IXGBE_FCOE_FLAGS_OFFSET), &flags);
	if (status == IXGBE_STATUS_OK)
		*bs = (flags & IXGBE_FCOE_FLAGS_ENABLE) ? 1 : 0;
	return status;
}

// A failed read is not reported, so the caller should preset *device_caps, as
// ixgbe_start_hw_generic does with 0.
s32 ixgbe_get_device_caps_generic(struct ixgbe_hw *hw, u16 *device_caps)
{
	(void)ixgbe_read_eeprom(hw, IXGBE_DEVICE_CAPS, device_caps);
	return IXGBE_STATUS_OK;
}

u16 ixgbe_get_pcie_msix_count_generic(struct ixgbe_hw *)
{
	/* The MSI-X capability of configuration space is not read here. */
	return 1;
}

// Unpacks one register into eight entries, one traffic class for each user priority; map needs
// room for eight bytes.
void ixgbe_dcb_get_rtrup2tc_generic(struct ixgbe_hw *hw, u8 *map)
{
	const u32 reg = IXGBE_READ_REG(hw, IXGBE_RX_UP_TO_TC);
	for (u32 i = 0; i < 8; i++)
		map[i] = (u8)((reg >> (i * IXGBE_RX_UP_TO_TC_SHIFT)) & IXGBE_RX_UP_TO_TC_MASK);
}

// The comparison relies on the order of the MAC-type enum, where 82598 comes before 82599.
bool ixgbe_mng_present(struct ixgbe_hw *hw)
{
	if (hw->mac.type < IXGBE_MAC_82599)
		return false;
	const u32 fwsm = IXGBE_READ_REG(hw, IXGBE_MVALS(hw, FW_STATUS));
	return (fwsm & IXGBE_FW_STATUS_MODE_MASK) == IXGBE_FW_STATUS_MODE_PASS_THROUGH;
}

// Stricter than ixgbe_mng_present: besides pass-through mode, the receive path to management must
// be on and, up to X540 in the enum order, its clock must not be gated.
bool ixgbe_mng_enabled(struct ixgbe_hw *hw)
{
	const u32 fwsm = IXGBE_READ_REG(hw, IXGBE_MVALS(hw, FW_STATUS));
	if ((fwsm & IXGBE_FW_STATUS_MODE_MASK) != IXGBE_FW_STATUS_MODE_PASS_THROUGH)
		return false;
	if (!(IXGBE_READ_REG(hw, IXGBE_MNG_CONTROL) & IXGBE_MNG_CONTROL_RCV_EN))
		return false;
	if (hw->mac.type <= IXGBE_MAC_X540) {
		if (IXGBE_READ_REG(hw, IXGBE_MVALS(hw, FUNC_STATUS)) & IXGBE_FUNC_STATUS_MNG_CLOCK_GATED)
			return false;
	}
	return true;
}

// Reads an analog register through a window: the command carries the register number in bits 8 and
// up, and after 10 microseconds the low byte of the same window holds the value.
u8 ixgbe_analog_window_read(struct ixgbe_hw *hw, u32 ctl, u32 reg)
{
	IXGBE_WRITE_REG(hw, ctl, IXGBE_CORECTL_READ_CMD | (reg << 8));
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(10);
	return (u8)IXGBE_READ_REG(hw, ctl);
}

// Packs number and value into one write: register 0x24 with value 0x0F is sent as 0x240F.
void ixgbe_analog_window_write(struct ixgbe_hw *hw, u32 ctl, u32 reg, u8 val)
{
	IXGBE_WRITE_REG(hw, ctl, (reg << 8) | val);
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(10);
}

// Reloads the addresses after a reset. The slots are called without null tests, and
// ixgbe_init_ops_generic leaves clear_vmdq null and doesn't fill the storage ones, so the MAC
// type's set-up has to supply them first.
void ixgbe_reset_addresses_gen2(struct ixgbe_hw *hw, u32 rar_entries)
{
	// Must come before init_rx_addrs, which sets up the receive address entries that this address
	// is read from.
	hw->mac.ops.get_mac_addr(hw, hw->mac.perm_addr);
	hw->mac.rar_count = rar_entries;
	hw->mac.ops.init_rx_addrs(hw);
	hw->mac.ops.get_san_mac_addr(hw, hw->mac.san_addr);
	if (ixgbe_validate_mac_addr(hw->mac.san_addr) == IXGBE_STATUS_OK) {
		// The storage address takes the last entry, and the count then drops so that general use
		// can't reach it. With 128 entries it goes to index 127 and rar_count becomes 127.
		hw->mac.san_rar_index = (u8)(hw->mac.rar_count - 1);
		hw->mac.ops.set_rar(hw, hw->mac.san_rar_index, hw->mac.san_addr, 0, IXGBE_RAH_AV);
		// set_rar was given pool 0, so this follows it to leave the entry assigned to no pool.
		hw->mac.ops.clear_vmdq(hw, hw->mac.san_rar_index, IXGBE_CLEAR_VMDQ_ALL);
		hw->mac.rar_count--;
	}
	hw->mac.ops.get_wwn_prefix(hw, &hw->mac.wwnn_prefix, &hw->mac.wwpn_prefix);
}
