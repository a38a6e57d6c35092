/* The 82571/82572/82573/82574/82583 family (e1000_82571.h). */
#include "e1000_82571.h"

#include "e1000_api.h"
#include "e1000_manage.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace {

// The values below are full PHY identifiers, with the first identifier word in the upper half.
// 0x01410cb1 means that PHY_ID1 read 0x0141 and PHY_ID2 read 0x0cb1.
constexpr u32 IGP2_PHY_ID = 0x02a80380;
constexpr u32 M88_82573_PHY_ID = 0x01410cc0;
constexpr u32 BM_82574_PHY_ID = 0x01410cb1;
constexpr u16 NVM_INIT_CTRL2_MNGM = 0x6000;
// A word offset, while the next constant is a bit mask within that word. They share the value 0x10
// by coincidence and are not interchangeable.
constexpr u16 NVM_WORD10 = 0x0010;
constexpr u16 NVM_WORD10_FW_DONE = 0x0010; /* clear: firmware finished updating 0x10-0x12 */
constexpr u16 NVM_COMPAT_CHECKSUM_WORD = 0x0023;
constexpr u16 NVM_CHECKSUM_FIXED = 0x8000;
constexpr u16 ID_LED_RESERVED_F746 = 0xf746;
constexpr u16 ID_LED_DEFAULT_82573 = 0x1811;
constexpr u16 ID_LED_RESERVED_0000 = 0x0000;
constexpr u16 ID_LED_RESERVED_FFFF = 0xffff;
constexpr u32 FLASH_OPCODE_FW_RESET = 0xdb;
constexpr u32 HOST_IF_FW_RESET_ENABLE = 0x40;
constexpr u32 HOST_IF_FW_RESET = 0x80;
constexpr u32 RXCW_INVALID = RXCW_IV;
// Each poll sleeps 1 ms first, so one wait for the flash lasts up to about 2 s.
constexpr unsigned FLASH_COMMIT_POLLS = 2000;
// With 2 ms between tries, giving up takes about 20 ms.
constexpr unsigned MDIO_OWNERSHIP_TRIES = 10;
constexpr u32 TARC_CLEAR_0 = 0x78000000; /* bits 30..27 */
constexpr u32 TARC_SET_0_8257X = 0x07800000; /* bits 26..23 */
constexpr u32 TARC_SET_0_82574 = 0x04000000; /* bit 26 */
constexpr u32 TARC_CLEAR_1 = 0x60000000; /* bits 30, 29 */
constexpr u32 TARC_SET_1 = 0x07400000; /* bits 26, 25, 24, 22 */
constexpr u32 TARC_BIT28 = 0x10000000;
// A PHY register number, unlike the mask on the next line, which selects the low byte of
// PHY_1000T_STATUS.
constexpr u32 M88E1000_PHY_RX_ERR_CNTR = 0x15;
constexpr u32 PHY_1000T_STATUS_IDLE_MASK = 0x00ff;

/* Statistics beyond the generic base set, cleared by reading them. */
constexpr u16 extra_counters[] = {0x05c, 0x060, 0x064, 0x068, 0x06c, 0x070, 0x0d8, 0x0dc, 0x0e0, 0x0e4,
				  0x0e8, 0x0ec, 0x004, 0x00c, 0x034, 0x03c, 0x0f8, 0x0fc, 0x0b4, 0x0b8,
				  0x0bc, 0x100, 0x124, 0x104, 0x108, 0x10c, 0x110, 0x118, 0x11c, 0x120};

// True for the 82571 and 82572 alone; despite the pattern in the name, the 82573 and 82574 do not
// count.
bool is_8257x(const struct e1000_hw *hw)
{
	return hw->mac.type == e1000_82571 || hw->mac.type == e1000_82572;
}

// The 82583 is handled as an 82574 throughout, so a test on e1000_82574 alone would miss it.
bool is_82574(const struct e1000_hw *hw)
{
	return hw->mac.type == e1000_82574 || hw->mac.type == e1000_82583;
}

// The three types that may keep their NVM in flash, write it through NVM_WRITE_CTRL and can have a
// management VLAN to preserve. Together with is_8257x() this covers the whole family.
bool late(const struct e1000_hw *hw)
{
	return hw->mac.type == e1000_82573 || is_82574(hw);
}

/* Takes the MDIO ownership bit of EXT_CONFIG_CTRL: true when it latched. */
bool take_mdio_ownership(struct e1000_hw *hw)
{
	u32 v = E1000_READ_REG(hw, EXT_CONFIG_CTRL);
	for (unsigned i = 0; i < MDIO_OWNERSHIP_TRIES; i++) {
		// Setting the bit is only a request; the read-back decides whether it was granted. Writing
		// back the value just read keeps the other bits of the register current on each retry.
		v |= EXT_CONFIG_CTRL_MDIO_SW_OWNERSHIP;
		E1000_WRITE_REG(hw, EXT_CONFIG_CTRL, v);
		v = E1000_READ_REG(hw, EXT_CONFIG_CTRL);
		if (v & EXT_CONFIG_CTRL_MDIO_SW_OWNERSHIP)
			return true;
		msec_delay(2);
	}
	// The request may still be standing here, so a caller that gets false has to call
	// drop_mdio_ownership() itself, as both callers do.
	return false;
}

void drop_mdio_ownership(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, EXT_CONFIG_CTRL,
			E1000_READ_REG(hw, EXT_CONFIG_CTRL) & ~EXT_CONFIG_CTRL_MDIO_SW_OWNERSHIP);
}

} // namespace

// Depends on e1000_init_mac_params_82571() having set phy.media_type. A port that is not copper
// gets no PHY operations here, which is why later code tests some of them for null.
s32 e1000_init_phy_params_82571(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->media_type != e1000_media_type_copper) {
		phy->type = e1000_phy_none;
		return E1000_SUCCESS;
	}
	phy->addr = 1;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	phy->reset_delay_us = 100;
	phy->ops.check_reset_block = e1000_check_reset_block_generic;
	phy->ops.reset = e1000_phy_hw_reset_generic;
	phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_generic;
	phy->ops.set_d0_lplu_state = e1000_set_d0_lplu_state_82571;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.power_down = e1000_power_down_phy_copper_82571;
	phy->ops.acquire = e1000_get_hw_semaphore_82571;
	phy->ops.release = e1000_put_hw_semaphore_82571;
	switch (hw->mac.type) {
	case e1000_82571:
	case e1000_82572:
		phy->type = e1000_phy_igp_2;
		phy->ops.get_cfg_done = e1000_get_cfg_done_82571;
		phy->ops.get_info = e1000_get_phy_info_igp;
		phy->ops.check_polarity = e1000_check_polarity_igp;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_igp;
		phy->ops.get_cable_length = e1000_get_cable_length_igp_2;
		phy->ops.read_reg = e1000_read_phy_reg_igp;
		phy->ops.write_reg = e1000_write_phy_reg_igp;
		// There is no soft-reset operation for this PHY, so a user of commit has to allow for
		// null.
		phy->ops.commit = nullptr;
		/* These PHYs are not asked: their identifier is fixed. */
		phy->id = IGP2_PHY_ID;
		return E1000_SUCCESS;
	case e1000_82573:
	case e1000_82574:
	case e1000_82583:
		// The 82573 has the M88 PHY and the 82574 and 82583 the BM PHY, yet all three share the
		// M88 routines. Only register access, the semaphore and the low-power link-up calls
		// differ, and those are set further down.
		phy->type = hw->mac.type == e1000_82573 ? e1000_phy_m88 : e1000_phy_bm;
		phy->ops.get_cfg_done = e1000_get_cfg_done_generic;
		phy->ops.get_info = e1000_get_phy_info_m88;
		phy->ops.check_polarity = e1000_check_polarity_m88;
		phy->ops.commit = e1000_phy_sw_reset_generic;
		phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_m88;
		phy->ops.get_cable_length = e1000_get_cable_length_m88;
		break;
	default:
		return E1000_ERR_PHY;
	}
	if (hw->mac.type == e1000_82573) {
		phy->ops.read_reg = e1000_read_phy_reg_m88;
		phy->ops.write_reg = e1000_write_phy_reg_m88;
		const s32 ret = e1000_get_phy_id(hw);
		if (ret != E1000_SUCCESS)
			return ret;
		return phy->id == M88_82573_PHY_ID ? E1000_SUCCESS : E1000_ERR_PHY;
	}
	// These replace the 82571 versions installed above. They have to be in place before the
	// identifier is read below, because that read already goes through ops.read_reg.
	phy->ops.acquire = e1000_get_hw_semaphore_82574;
	phy->ops.release = e1000_put_hw_semaphore_82574;
	phy->ops.set_d0_lplu_state = e1000_set_d0_lplu_state_82574;
	phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_82574;
	phy->ops.read_reg = e1000_read_phy_reg_bm2;
	phy->ops.write_reg = e1000_write_phy_reg_bm2;
	hw->dev_spec._82571.swflag_lock = 0;
	u16 v;
	s32 ret = phy->ops.read_reg(hw, PHY_ID1, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	// The identifier is put together from two reads: 0x0141 becomes 0x01410000, and OR-ing in
	// 0x0cb1 gives 0x01410cb1. The low four bits, here 1, are the revision.
	phy->id = u32(v) << 16;
	usec_delay(20);
	if ((ret = phy->ops.read_reg(hw, PHY_ID2, &v)) != E1000_SUCCESS)
		return ret;
	/* The whole word, revision included, must match. */
	phy->id |= v;
	phy->revision = v & 0xf;
	return phy->id == BM_82574_PHY_ID ? E1000_SUCCESS : E1000_ERR_PHY;
}

// Chooses between flash and SPI EEPROM and sets word_size. That size also sets how long
// e1000_get_hw_semaphore_82571() keeps trying, so this should run before the semaphore is first
// taken.
s32 e1000_init_nvm_params_82571(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	const u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	nvm->opcode_bits = 8;
	nvm->delay_usec = 1;
	ovx::e1000::set_spi_geometry(hw, eecd);
	// The mask is compared as a whole, so every bit in it must be set before the part counts as
	// flash.
	if (late(hw) && (eecd & NVM_CTRL_FLASH_DETECTED) == NVM_CTRL_FLASH_DETECTED) {
		nvm->type = e1000_nvm_flash_hw;
		nvm->word_size = 2048;
		/* Flash updates are ours to commit, not the hardware's. */
		E1000_WRITE_REG(hw, NVM_CTRL, eecd & ~NVM_CTRL_AUPDEN);
	} else {
		nvm->type = e1000_nvm_eeprom_spi;
		// The size field counts powers of two from 64 words: a field of 2 gives a shift of 8 and
		// 256 words. The cap at 14 means at most 16384 words, which fits the u16; a shift of 16
		// would be cut to 0.
		u32 shift = ((eecd & NVM_CTRL_SIZE_EX_MASK) >> NVM_CTRL_SIZE_EX_SHIFT) + 6;
		if (shift > 14)
			shift = 14;
		nvm->word_size = u16(1u << shift);
	}
	// The 82574 and 82583 guard the NVM with the same MDIO ownership bit as the PHY, so holding
	// one excludes the other. The other types use the SW_SEMAPHORE bits.
	if (is_82574(hw)) {
		nvm->ops.acquire = e1000_get_hw_semaphore_82574;
		nvm->ops.release = e1000_put_hw_semaphore_82574;
	} else {
		nvm->ops.acquire = e1000_acquire_nvm_82571;
		nvm->ops.release = e1000_release_nvm_82571;
	}
	nvm->ops.read = e1000_read_nvm_eerd;
	nvm->ops.update = e1000_update_nvm_checksum_82571;
	nvm->ops.validate = e1000_validate_nvm_checksum_82571;
	nvm->ops.valid_led_default = e1000_valid_led_default_82571;
	nvm->ops.write = e1000_write_nvm_82571;
	return E1000_SUCCESS;
}

// Picks the medium from the device identifier and installs the matching link routines. It must run
// before e1000_init_phy_params_82571(), which reads the media_type set here. An identifier not
// listed is treated as copper.
s32 e1000_init_mac_params_82571(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	switch (hw->device_id) {
	case 0x105f:
	case 0x107e:
	case 0x10a5:
		hw->phy.media_type = e1000_media_type_fiber;
		mac->ops.setup_physical_interface = e1000_setup_fiber_serdes_link_82571;
		mac->ops.check_for_link = e1000_check_for_fiber_link_generic;
		mac->ops.get_link_up_info = e1000_get_speed_and_duplex_fiber_serdes_generic;
		break;
	case 0x1060:
	case 0x107f:
	case 0x10d9:
	case 0x10da:
		hw->phy.media_type = e1000_media_type_internal_serdes;
		mac->ops.setup_physical_interface = e1000_setup_fiber_serdes_link_82571;
		mac->ops.check_for_link = e1000_check_for_serdes_link_82571;
		mac->ops.get_link_up_info = e1000_get_speed_and_duplex_fiber_serdes_generic;
		break;
	default:
		hw->phy.media_type = e1000_media_type_copper;
		mac->ops.setup_physical_interface = e1000_setup_copper_link_82571;
		mac->ops.check_for_link = e1000_check_for_copper_link_generic;
		mac->ops.get_link_up_info = e1000_get_speed_and_duplex_copper_generic;
		break;
	}
	mac->mta_reg_count = 128;
	mac->rar_entry_count = 15;
	mac->asf_firmware_present = true;
	mac->adaptive_ifs = true;
	// The 82574 and 82583 have no firmware semaphore register to ask, so their management mode is
	// read from the NVM by e1000_check_mng_mode_82574().
	mac->has_fwsm = !is_82574(hw);
	if (mac->type == e1000_82573)
		mac->arc_subsystem_valid = (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_MODE_MASK) != 0;
	mac->ops.get_bus_info = e1000_get_bus_info_pcie_generic;
	mac->ops.reset_hw = e1000_reset_hw_82571;
	mac->ops.init_hw = e1000_init_hw_82571;
	mac->ops.setup_link = e1000_setup_link_82571;
	mac->ops.write_vfta = e1000_write_vfta_generic;
	mac->ops.clear_vfta = e1000_clear_vfta_82571;
	mac->ops.read_mac_addr = e1000_read_mac_addr_82571;
	mac->ops.id_led_init = e1000_id_led_init_generic;
	mac->ops.setup_led = e1000_setup_led_generic;
	mac->ops.cleanup_led = e1000_cleanup_led_generic;
	mac->ops.led_off = e1000_led_off_generic;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_82571;
	if (is_82574(hw)) {
		mac->ops.check_mng_mode = e1000_check_mng_mode_82574;
		mac->ops.led_on = e1000_led_on_82574;
		mac->ops.set_lan_id = e1000_set_lan_id_single_port;
	} else {
		mac->ops.check_mng_mode = e1000_check_mng_mode_generic;
		mac->ops.led_on = e1000_led_on_generic;
		mac->ops.blink_led = e1000_blink_led_generic;
		if (mac->type == e1000_82573)
			mac->ops.set_lan_id = e1000_set_lan_id_single_port;
	}
	/* The inter-port semaphore bit may be left set by a previous driver;
	 * on a multi-port card only the first port to come up clears it. */
	if (is_8257x(hw)) {
		const u32 swsm2 = E1000_READ_REG(hw, SW_SEMAPHORE2);
		if (!(swsm2 & SW_SEMAPHORE2_LOCK_INIT)) {
			E1000_WRITE_REG(hw, SW_SEMAPHORE2, swsm2 | SW_SEMAPHORE2_LOCK_INIT);
			E1000_RMW_REG(hw, SW_SEMAPHORE, SW_SEMAPHORE_SMBI, 0);
		}
	} else {
		E1000_RMW_REG(hw, SW_SEMAPHORE, SW_SEMAPHORE_SMBI, 0);
	}
	// The shown code sets this count back to 0 only here. A successful acquire leaves it alone, so
	// time-outs add up over the life of the port.
	hw->dev_spec._82571.smbi_timeouts = 0;
	return E1000_SUCCESS;
}

// Installs just the three init_params hooks; the remaining operations are filled in when those
// run. The MAC hook has to come before the PHY hook because it decides the medium.
void e1000_init_function_pointers_82571(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_82571;
	hw->nvm.ops.init_params = e1000_init_nvm_params_82571;
	hw->phy.ops.init_params = e1000_init_phy_params_82571;
}

// Takes two bits in turn: SMBI, which arbitrates between drivers, then SWESMBI, which arbitrates
// with the firmware. Only a failure to get SWESMBI fails the call. Release both with
// e1000_put_hw_semaphore_82571().
s32 e1000_get_hw_semaphore_82571(struct e1000_hw *hw)
{
	struct e1000_dev_spec_82571 *spec = &hw->dev_spec._82571;
	// The number of tries follows the NVM size: 2048 words give 2049 tries 50 us apart, about 102
	// ms for each bit. Adding 1 leaves at least one try while word_size is still 0.
	const u32 limit = u32(hw->nvm.word_size) + 1;
	/* After repeated time-outs another port is assumed gone: one look only. */
	const u32 smbi_tries = spec->smbi_timeouts >= 3 ? 1 : limit;
	u32 i;
	for (i = 0; i < smbi_tries; i++) {
		// Nothing here writes SMBI, because the hardware sets it on the read that finds it clear.
		// A stray read of SW_SEMAPHORE elsewhere could therefore take the semaphore.
		if (!(E1000_READ_REG(hw, SW_SEMAPHORE) & SW_SEMAPHORE_SMBI))
			break;
		usec_delay(50);
	}
	if (i == smbi_tries)
		spec->smbi_timeouts++;
	for (i = 0; i < limit; i++) {
		// SWESMBI stays set only if the firmware does not hold the semaphore, hence the second
		// read to see whether the write took effect.
		E1000_WRITE_REG(hw, SW_SEMAPHORE, E1000_READ_REG(hw, SW_SEMAPHORE) | SW_SEMAPHORE_SWESMBI);
		if (E1000_READ_REG(hw, SW_SEMAPHORE) & SW_SEMAPHORE_SWESMBI)
			return E1000_SUCCESS;
		usec_delay(50);
	}
	// Gives up SMBI as well, so a failed call leaves the caller with nothing to release.
	e1000_put_hw_semaphore_82571(hw);
	return E1000_ERR_NVM;
}

void e1000_put_hw_semaphore_82571(struct e1000_hw *hw)
{
	E1000_RMW_REG(hw, SW_SEMAPHORE, SW_SEMAPHORE_SMBI | SW_SEMAPHORE_SWESMBI, 0);
}

// Guards both the PHY and the NVM on the 82574 and 82583. swflag_lock is 1 from the start of the
// attempt until the release or the failure, and on failure the ownership request is withdrawn too.
s32 e1000_get_hw_semaphore_82574(struct e1000_hw *hw)
{
	hw->dev_spec._82571.swflag_lock = 1;
	if (take_mdio_ownership(hw))
		return E1000_SUCCESS;
	drop_mdio_ownership(hw);
	hw->dev_spec._82571.swflag_lock = 0;
	return E1000_ERR_PHY;
}

// The hardware bit is dropped before swflag_lock is cleared, the reverse of the order in which
// they were set.
void e1000_put_hw_semaphore_82574(struct e1000_hw *hw)
{
	drop_mdio_ownership(hw);
	hw->dev_spec._82571.swflag_lock = 0;
}

// The semaphore comes first and the NVM's own request and grant second, the latter not on the
// 82573. If the second step fails the semaphore is given back, so an error means that nothing is
// held.
s32 e1000_acquire_nvm_82571(struct e1000_hw *hw)
{
	s32 ret = e1000_get_hw_semaphore_82571(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (hw->mac.type != e1000_82573 && (ret = e1000_acquire_nvm_generic(hw)) != E1000_SUCCESS)
		e1000_put_hw_semaphore_82571(hw);
	return ret;
}

void e1000_release_nvm_82571(struct e1000_hw *hw)
{
	e1000_release_nvm_generic(hw);
	e1000_put_hw_semaphore_82571(hw);
}

// Quiets the port, resets it and waits for the NVM to be reloaded. It leaves interrupts masked and
// the receiver and transmitter off; e1000_init_hw_82571() sets the port up again.
s32 e1000_reset_hw_82571(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	/* A bus master that does not stop still gets reset. */
	(void)e1000_disable_pcie_master_generic(hw);
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	E1000_WRITE_REG(hw, RX_CTRL, 0);
	E1000_RMW_REG(hw, TX_CTRL, TX_CTRL_EN, 0);
	E1000_WRITE_FLUSH(hw);
	// Gives transfers already under way time to finish before the reset cuts them off.
	msec_delay(10);
	// On the late parts the MDIO ownership bit is held across the reset, so that the reset does
	// not fall into someone else's PHY access. Failing to get it does not stop the reset; `owned`
	// only records whether there is something to release.
	bool owned = false;
	if (mac->type == e1000_82573) {
		owned = take_mdio_ownership(hw);
		if (!owned)
			drop_mdio_ownership(hw);
	} else if (is_82574(hw)) {
		owned = e1000_get_hw_semaphore_82574(hw) == E1000_SUCCESS;
	}
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_RST);
	if (owned) {
		if (mac->type == e1000_82573)
			drop_mdio_ownership(hw);
		else
			e1000_put_hw_semaphore_82574(hw);
	}
	// Flash parts also need the extended reset to load the NVM contents again. It has to be
	// triggered before the wait for the automatic read below.
	if (hw->nvm.type == e1000_nvm_flash_hw) {
		usec_delay(10);
		E1000_RMW_REG(hw, DEV_CTRL_EXT, 0, DEV_CTRL_EXT_EE_RST);
		E1000_WRITE_FLUSH(hw);
	}
	const s32 ret = e1000_get_auto_rd_done_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	if (is_8257x(hw))
		E1000_RMW_REG(hw, NVM_CTRL, NVM_CTRL_REQ_GNT, 0);
	else
		msec_delay(25);
	// The mask written before the reset cannot be relied on after it, so interrupts are masked
	// again. Reading INT_CAUSE then clears any cause that is already pending.
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
	if (mac->type == e1000_82571) {
		const s32 alt = e1000_check_alt_mac_addr_generic(hw);
		if (alt != E1000_SUCCESS)
			return alt;
		e1000_set_laa_state_82571(hw, true);
	}
	// Starting from the down state makes the next e1000_check_for_serdes_link_82571() that sees a
	// good signal restart negotiation.
	if (hw->phy.media_type == e1000_media_type_internal_serdes)
		mac->serdes_link_state = e1000_serdes_link_down;
	return E1000_SUCCESS;
}

// Expects a port that has just been reset. A failed link set-up does not end the work early: its
// status is kept and returned once the descriptor control and counters are done.
s32 e1000_init_hw_82571(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	/* Transmit and receive set-up bits, written as the hardware wants. */
	E1000_RMW_REG(hw, TX_DESC_CTRL, 0, TX_DESC_CTRL_COUNT_DESC);
	E1000_RMW_REG(hw, TX_DESC_CTRL + TX_QUEUE_STRIDE, 0, TX_DESC_CTRL_COUNT_DESC);
	// Bits 30 to 27 are cleared on every type; what is set afterwards depends on the type, and the
	// 82573 gets nothing added.
	u32 tarc = E1000_READ_REG(hw, TX_ARB_CTRL) & ~TARC_CLEAR_0;
	if (is_8257x(hw))
		tarc |= TARC_SET_0_8257X;
	else if (is_82574(hw))
		tarc |= TARC_SET_0_82574;
	E1000_WRITE_REG(hw, TX_ARB_CTRL, tarc);
	if (is_8257x(hw)) {
		// Only the 82571 and 82572 have their second transmit queue's arbitration set here. Bit 28
		// has to be the opposite of TX_CTRL_MULR, so it is derived from the register and not
		// fixed.
		tarc = (E1000_READ_REG(hw, TX_ARB_CTRL + TX_QUEUE_STRIDE) & ~TARC_CLEAR_1) | TARC_SET_1;
		if (E1000_READ_REG(hw, TX_CTRL) & TX_CTRL_MULR)
			tarc &= ~TARC_BIT28;
		else
			tarc |= TARC_BIT28;
		E1000_WRITE_REG(hw, TX_ARB_CTRL + TX_QUEUE_STRIDE, tarc);
	}
	if (late(hw)) {
		E1000_RMW_REG(hw, DEV_CTRL, DEV_CTRL_BIT29, 0);
		E1000_RMW_REG(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_BIT23, DEV_CTRL_EXT_BIT22);
	}
	if (mac->type == e1000_82571)
		E1000_RMW_REG(hw, PKT_BUF_ECC_CORR, 0, PKT_BUF_ECC_CORR_EN);
	if (is_8257x(hw))
		E1000_RMW_REG(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_DMA_DYN_CLK, 0);
	if (is_8257x(hw) || mac->type == e1000_82573)
		E1000_RMW_REG(hw, RX_FILTER_CTRL, 0, RX_FILTER_CTRL_IPV6_EX_DIS | RX_FILTER_CTRL_IPV6_XSUM_DIS);
	if (is_82574(hw)) {
		E1000_RMW_REG(hw, PCIE_CTRL, 0, PCIE_CTRL_BIT22);
		E1000_RMW_REG(hw, PCIE_CTRL2, 0, PCIE_CTRL2_BIT0);
	}
	/* Without its LED settings the controller still works. */
	(void)mac->ops.id_led_init(hw);
	mac->ops.clear_vfta(hw);
	/* The last entry keeps the locally administered address's copy. */
	const u16 rars = mac->type == e1000_82571 && hw->dev_spec._82571.laa_present ? u16(mac->rar_entry_count - 1)
										 : mac->rar_entry_count;
	// With a locally administered address on an 82571, the count drops from 15 to 14. Entries 0 to
	// 13 are then initialised and entry 14, written by e1000_set_laa_state_82571(), survives.
	e1000_init_rx_addrs_generic(hw, rars);
	for (u32 i = 0; i < mac->mta_reg_count; i++)
		E1000_WRITE_REG_ARRAY(hw, MULTICAST_TABLE, i, 0);
	const s32 ret = mac->ops.setup_link(hw);
	const u32 keep = TX_DESC_CTRL_82571_KEEP, set = TX_DESC_CTRL_82571_SET;
	// Only the bits in `keep` survive from the old value; the rest are replaced by `set`. The
	// second queue gets the same treatment below on the 82571 and 82572.
	E1000_WRITE_REG(hw, TX_DESC_CTRL, (E1000_READ_REG(hw, TX_DESC_CTRL) & keep) | set);
	if (late(hw)) {
		if (mac->type == e1000_82573)
			(void)e1000_enable_tx_pkt_filtering_generic(hw);
		E1000_RMW_REG(hw, PCIE_CTRL, 0, PCIE_CTRL_L1_ENTRY_NO_L0S);
	} else {
		E1000_WRITE_REG(hw, TX_DESC_CTRL + TX_QUEUE_STRIDE, (E1000_READ_REG(hw, TX_DESC_CTRL + TX_QUEUE_STRIDE) & keep) | set);
	}
	// Done after the link set-up, so that whatever was counted during it does not show up in the
	// statistics.
	e1000_clear_hw_cntrs_82571(hw);
	return ret;
}

void e1000_clear_hw_cntrs_82571(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_base_generic(hw);
	for (u16 off : extra_counters)
		(void)E1000_READ_REG(hw, STATS_BASE + off);
}

// Clears the 4096-bit VLAN filter, 128 words of 32 bits, except for the bit of the management
// VLAN. An identifier of 0 means there is none.
void e1000_clear_vfta_82571(struct e1000_hw *hw)
{
	u32 keep_index = ~0u, keep_bit = 0;
	const u16 vid = hw->mng_cookie.vlan_id;
	/* The management firmware's VLAN stays in the filter. */
	if (late(hw) && vid != 0) {
		// The upper bits of the identifier choose the word and the lower five the bit. VLAN 100
		// gives word 3 and bit 4, so word 3 is written as 0x10. Without a VLAN to keep, the index
		// ~0 matches no word.
		keep_index = (vid >> 5) & 0x7f;
		keep_bit = 1u << (vid & 0x1f);
	}
	for (u32 i = 0; i < 128; i++) {
		E1000_WRITE_REG_ARRAY(hw, VLAN_FILTER_TABLE, i, i == keep_index ? keep_bit : 0);
		E1000_WRITE_FLUSH(hw);
	}
}

// The substitution changes requested_mode itself, so later calls see full and no longer default.
// On the 82571 and 82572 the default is passed on to the generic code.
s32 e1000_setup_link_82571(struct e1000_hw *hw)
{
	/* These parts have no pause default in their NVM: full it is. */
	if (late(hw) && hw->fc.requested_mode == e1000_fc_default)
		hw->fc.requested_mode = e1000_fc_full;
	return e1000_setup_link_generic(hw);
}

s32 e1000_setup_copper_link_82571(struct e1000_hw *hw)
{
	u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	// Brings the MAC's side of the link up with speed and duplex not forced, before the PHY is
	// configured.
	ctrl |= DEV_CTRL_SLU;
	ctrl &= ~(DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX);
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl);
	s32 ret;
	switch (hw->phy.type) {
	case e1000_phy_m88:
	case e1000_phy_bm:
		ret = e1000_copper_link_setup_m88(hw);
		break;
	case e1000_phy_igp_2:
		ret = e1000_copper_link_setup_igp(hw);
		break;
	default:
		return E1000_ERR_PHY;
	}
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_setup_copper_link_generic(hw);
}

// Loopback has to be switched off explicitly on the 82571 and 82572 before the common set-up can
// bring up a real link.
s32 e1000_setup_fiber_serdes_link_82571(struct e1000_hw *hw)
{
	if (is_8257x(hw))
		E1000_WRITE_REG(hw, SERDES_CTRL, SERDES_CTRL_DISABLE_LOOPBACK);
	return e1000_setup_fiber_serdes_link_generic(hw);
}

// One step of the SerDes link state machine, meant to be called repeatedly. From down, a good
// signal restarts negotiation; the next call completes it or, if the partner sends no
// configuration words, forces the link up. Loss of synchronisation returns to down from any state.
s32 e1000_check_for_serdes_link_82571(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	s32 ret = E1000_SUCCESS;
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	(void)E1000_READ_REG(hw, RX_CONFIG_WORD);
	/* The synchronised and invalid bits are sticky: the second reading counts. */
	usec_delay(10);
	u32 rxcw = E1000_READ_REG(hw, RX_CONFIG_WORD);
	// Uses DEV_CTRL as read on entry. Restoring the full txcw matters when coming from a forced
	// link, where the negotiation bit had been taken out.
	auto restart_autoneg = [&] {
		E1000_WRITE_REG(hw, TX_CONFIG_WORD, mac->txcw);
		E1000_WRITE_REG(hw, DEV_CTRL, ctrl & ~DEV_CTRL_SLU);
		mac->serdes_has_link = false;
		mac->serdes_link_state = e1000_serdes_link_autoneg_progress;
	};
	if ((rxcw & RXCW_SYNCH) && !(rxcw & RXCW_INVALID)) {
		switch (mac->serdes_link_state) {
		case e1000_serdes_link_autoneg_complete:
			if (status & DEV_STATUS_LU) {
				mac->serdes_has_link = true;
			} else {
				mac->serdes_has_link = false;
				mac->serdes_link_state = e1000_serdes_link_autoneg_progress;
			}
			break;
		case e1000_serdes_link_forced_up:
			// Configuration words from the partner mean that it negotiates after all, so the
			// forced link is given up and negotiation starts again.
			if (rxcw & RXCW_C)
				restart_autoneg();
			else
				mac->serdes_has_link = true;
			break;
		case e1000_serdes_link_autoneg_progress:
			if (rxcw & RXCW_C) {
				if (status & DEV_STATUS_LU) {
					mac->serdes_link_state = e1000_serdes_link_autoneg_complete;
					mac->serdes_has_link = true;
				} else {
					// The next call with a good signal takes the default branch from here and
					// starts negotiation afresh.
					mac->serdes_link_state = e1000_serdes_link_down;
				}
			} else {
				/* The partner does not negotiate: force the link up. */
				E1000_WRITE_REG(hw, TX_CONFIG_WORD, mac->txcw & ~TXCW_ANE);
				E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_SLU | DEV_CTRL_FD);
				// If this fails the state stays at autoneg_progress, so the next call tries to
				// force the link again.
				ret = e1000_config_fc_after_link_up_generic(hw);
				if (ret != E1000_SUCCESS)
					return ret;
				mac->serdes_link_state = e1000_serdes_link_forced_up;
				mac->serdes_has_link = true;
			}
			break;
		default:
			restart_autoneg();
			break;
		}
		return ret;
	}
	if (!(rxcw & RXCW_SYNCH)) {
		mac->serdes_has_link = false;
		mac->serdes_link_state = e1000_serdes_link_down;
		return ret;
	}
	// Synchronised but with invalid symbols: this may be noise or a partner in the middle of
	// negotiating. Five readings 10 us apart decide. One with the invalid bit and without both
	// SYNCH and C takes the link down; otherwise negotiation is switched on again.
	for (int i = 0; i < 5; i++) {
		usec_delay(10);
		rxcw = E1000_READ_REG(hw, RX_CONFIG_WORD);
		if ((rxcw & RXCW_INVALID) && !((rxcw & RXCW_SYNCH) && (rxcw & RXCW_C))) {
			mac->serdes_has_link = false;
			mac->serdes_link_state = e1000_serdes_link_down;
			return ret;
		}
	}
	E1000_WRITE_REG(hw, TX_CONFIG_WORD, E1000_READ_REG(hw, TX_CONFIG_WORD) | TXCW_ANE);
	mac->serdes_has_link = false;
	mac->serdes_link_state = e1000_serdes_link_autoneg_progress;
	return ret;
}

// Waits up to about 100 ms for the PHY configuration to be loaded after a reset. A time-out is
// returned as an error.
s32 e1000_get_cfg_done_82571(struct e1000_hw *hw)
{
	for (int i = 0; i < 100; i++) {
		if (E1000_READ_REG(hw, NVM_MNG_CTRL) & NVM_MNG_CTRL_CFG_DONE_PORT_0)
			return E1000_SUCCESS;
		msec_delay(1);
	}
	return E1000_ERR_RESET;
}

// Low-power link-up in D0 and SmartSpeed must not be active together. Switching the first on
// therefore turns the second off, and switching it off restores SmartSpeed according to
// phy->smart_speed.
s32 e1000_set_d0_lplu_state_82571(struct e1000_hw *hw, bool active)
{
	struct e1000_phy_info *phy = &hw->phy;
	// Null on a port without copper, where there is nothing to switch.
	if (phy->ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u16 v;
	s32 ret = phy->ops.read_reg(hw, IGP02E1000_PHY_POWER_MGMT, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 cfg;
	if (active) {
		if ((ret = phy->ops.write_reg(hw, IGP02E1000_PHY_POWER_MGMT, v | IGP02E1000_PM_D0_LPLU)) !=
		    E1000_SUCCESS)
			return ret;
		if ((ret = phy->ops.read_reg(hw, IGP01E1000_PHY_PORT_CONFIG, &cfg)) != E1000_SUCCESS)
			return ret;
		return phy->ops.write_reg(hw, IGP01E1000_PHY_PORT_CONFIG, cfg & ~IGP01E1000_PSCFR_SMART_SPEED);
	}
	(void)phy->ops.write_reg(hw, IGP02E1000_PHY_POWER_MGMT, v & ~IGP02E1000_PM_D0_LPLU);
	// With no explicit choice the port configuration register is left as it is.
	if (phy->smart_speed == e1000_smart_speed_default)
		return E1000_SUCCESS;
	if ((ret = phy->ops.read_reg(hw, IGP01E1000_PHY_PORT_CONFIG, &cfg)) != E1000_SUCCESS)
		return ret;
	if (phy->smart_speed == e1000_smart_speed_on)
		cfg |= IGP01E1000_PSCFR_SMART_SPEED;
	else
		cfg &= ~IGP01E1000_PSCFR_SMART_SPEED;
	return phy->ops.write_reg(hw, IGP01E1000_PHY_PORT_CONFIG, cfg);
}

// On these parts the setting is in a MAC register, so no PHY access is made and the call cannot
// fail.
s32 e1000_set_d0_lplu_state_82574(struct e1000_hw *hw, bool active)
{
	if (active)
		E1000_RMW_REG(hw, PHY_PM_CTRL, 0, PHY_PM_CTRL_D0_LPLU);
	else
		E1000_RMW_REG(hw, PHY_PM_CTRL, PHY_PM_CTRL_D0_LPLU, 0);
	return E1000_SUCCESS;
}

// Switching on takes effect only if the advertised speeds are one of the three sets listed. For
// another set the register is left alone and the call still reports success.
s32 e1000_set_d3_lplu_state_82574(struct e1000_hw *hw, bool active)
{
	const u16 adv = hw->phy.autoneg_advertised;
	if (!active)
		E1000_RMW_REG(hw, PHY_PM_CTRL, PHY_PM_CTRL_NOND0A_LPLU, 0);
	else if (adv == E1000_ALL_SPEED_DUPLEX || adv == E1000_ALL_NOT_GIG || adv == E1000_ALL_10_SPEED)
		E1000_RMW_REG(hw, PHY_PM_CTRL, 0, PHY_PM_CTRL_NOND0A_LPLU);
	return E1000_SUCCESS;
}

// Powers the PHY down only when management is off and nothing blocks a PHY reset. Otherwise it
// returns silently with the PHY still powered.
void e1000_power_down_phy_copper_82571(struct e1000_hw *hw)
{
	if (hw->phy.ops.check_reset_block == nullptr)
		return;
	/* The management firmware may still use the PHY. */
	if (!hw->mac.ops.check_mng_mode(hw) && hw->phy.ops.check_reset_block(hw) == E1000_SUCCESS)
		e1000_power_down_phy_copper(hw);
}

bool e1000_check_mng_mode_82574(struct e1000_hw *hw)
{
	u16 w;
	// An unreadable NVM counts as no management, which also lets
	// e1000_power_down_phy_copper_82571() go ahead.
	if (hw->nvm.ops.read(hw, NVM_INIT_CONTROL2_REG, 1, &w) != E1000_SUCCESS)
		return false;
	return (w & NVM_INIT_CTRL2_MNGM) != 0;
}

s32 e1000_led_on_82574(struct e1000_hw *hw)
{
	// Works on a copy, so the inversions added for a missing link do not stay in ledctl_mode2.
	// Each LED has one byte: if LED 1 is in "on" mode, its inversion bit is LEDCTL_IVRT << 8.
	u32 ctrl = hw->mac.ledctl_mode2;
	/* Without link an "on" LED is lit by inverting its idle state. */
	if (!(E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU))
		for (u32 i = 0; i < 4; i++)
			if (((hw->mac.ledctl_mode2 >> (8 * i)) & 0xff) == LEDCTL_MODE_LED_ON)
				ctrl |= LEDCTL_IVRT << (8 * i);
	E1000_WRITE_REG(hw, LED_CTRL, ctrl);
	return E1000_SUCCESS;
}

// Replaces reserved NVM values with a usable default. The reserved values differ: the late parts
// have one of their own, while all zeros and all ones are replaced only on the 82571 and 82572.
s32 e1000_valid_led_default_82571(struct e1000_hw *hw, u16 *data)
{
	const s32 ret = hw->nvm.ops.read(hw, NVM_ID_LED_SETTINGS, 1, data);
	if (ret != E1000_SUCCESS)
		return ret;
	if (late(hw)) {
		if (*data == ID_LED_RESERVED_F746)
			*data = ID_LED_DEFAULT_82573;
	} else if (*data == ID_LED_RESERVED_0000 || *data == ID_LED_RESERVED_FFFF) {
		*data = ID_LED_DEFAULT;
	}
	return E1000_SUCCESS;
}

s32 e1000_read_mac_addr_82571(struct e1000_hw *hw)
{
	// On the 82571 the check for an alternate address has to come before the address is read, and
	// if it fails nothing is read.
	if (hw->mac.type == e1000_82571) {
		const s32 ret = e1000_check_alt_mac_addr_generic(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	return e1000_read_mac_addr_generic(hw);
}

// The 82571 and 82572 write the SPI EEPROM directly; the late parts go word by word through
// NVM_WRITE_CTRL. With flash the data becomes permanent only when
// e1000_update_nvm_checksum_82571() commits it.
s32 e1000_write_nvm_82571(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	if (is_8257x(hw))
		return e1000_write_nvm_spi(hw, offset, words, data);
	if (!late(hw))
		return E1000_ERR_NVM;
	const struct e1000_nvm_info *nvm = &hw->nvm;
	// Written as a subtraction so that the sum of offset and words is not needed. With 2048 words,
	// offset 2047 and two words give 2 > 1 and are refused before anything is written.
	if (offset >= nvm->word_size || words == 0 || words > nvm->word_size - offset)
		return E1000_ERR_NVM;
	for (u16 i = 0; i < words; i++) {
		s32 ret = e1000_poll_eerd_eewr_done(hw, 1);
		if (ret != E1000_SUCCESS)
			return ret;
		E1000_WRITE_REG(hw, NVM_WRITE_CTRL,
				u32(data[i]) << NVM_RW_DATA_SHIFT | u32(offset + i) << NVM_RW_ADDR_SHIFT | NVM_RW_START);
		// Waiting after the last word too means that success is returned only once the hardware
		// has taken it. On a failure the earlier words remain written.
		if ((ret = e1000_poll_eerd_eewr_done(hw, 1)) != E1000_SUCCESS)
			return ret;
	}
	return E1000_SUCCESS;
}

s32 e1000_validate_nvm_checksum_82571(struct e1000_hw *hw)
{
	if (hw->nvm.type == e1000_nvm_flash_hw) {
		/* Older images lack the checksum fix bit: set it once. */
		u16 w10;
		// The repair is tried only once the firmware has finished with these words. Its own
		// failures are ignored, because the generic check at the end gives the verdict.
		if (hw->nvm.ops.read(hw, NVM_WORD10, 1, &w10) == E1000_SUCCESS && !(w10 & NVM_WORD10_FW_DONE)) {
			u16 w23;
			if (hw->nvm.ops.read(hw, NVM_COMPAT_CHECKSUM_WORD, 1, &w23) == E1000_SUCCESS &&
			    !(w23 & NVM_CHECKSUM_FIXED)) {
				// Changing this word alters the sum, so the checksum has to be updated as well,
				// which also commits the flash. With the bit stored, later calls skip this.
				w23 |= NVM_CHECKSUM_FIXED;
				if (hw->nvm.ops.write(hw, NVM_COMPAT_CHECKSUM_WORD, 1, &w23) == E1000_SUCCESS)
					(void)hw->nvm.ops.update(hw);
			}
		}
	}
	return e1000_validate_nvm_checksum_generic(hw);
}

// Updates the checksum word and, for flash, commits the changes and waits for the end. With one
// wait before and one after, it can block for about 4 s.
s32 e1000_update_nvm_checksum_82571(struct e1000_hw *hw)
{
	s32 ret = e1000_update_nvm_checksum_generic(hw);
	if (ret != E1000_SUCCESS || hw->nvm.type != e1000_nvm_flash_hw)
		return ret;
	auto flash_idle = [hw] {
		for (unsigned i = 0; i < FLASH_COMMIT_POLLS; i++) {
			msec_delay(1);
			if (!(E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_FLUPD))
				return true;
		}
		return false;
	};
	// A commit still running has to finish before a new one is requested.
	if (!flash_idle())
		return E1000_ERR_NVM;
	/* This flash part needs a firmware reset first, in two write cycles. */
	if (((E1000_READ_REG(hw, FLASH_OPCODE) >> 8) & 0xff) == FLASH_OPCODE_FW_RESET) {
		E1000_WRITE_REG(hw, HOST_IF_CTRL, HOST_IF_FW_RESET_ENABLE);
		// Forces the enable out to the device before the reset bit, keeping the two as separate
		// write cycles.
		E1000_WRITE_FLUSH(hw);
		E1000_WRITE_REG(hw, HOST_IF_CTRL, HOST_IF_FW_RESET);
	}
	E1000_RMW_REG(hw, NVM_CTRL, 0, NVM_CTRL_FLUPD);
	return flash_idle() ? E1000_SUCCESS : E1000_ERR_NVM;
}

// True means that both error counters stand at their maximum, receive errors at 0xffff and the
// idle count at 0xff, so it is a sign of trouble and not of a working PHY. A failed read gives
// false.
bool e1000_check_phy_82574(struct e1000_hw *hw)
{
	u16 rx_err;
	if (hw->phy.ops.read_reg(hw, M88E1000_PHY_RX_ERR_CNTR, &rx_err) != E1000_SUCCESS)
		return false;
	if (rx_err != 0xffff)
		return false;
	u16 idle;
	if (hw->phy.ops.read_reg(hw, PHY_1000T_STATUS, &idle) != E1000_SUCCESS)
		return false;
	return (idle & PHY_1000T_STATUS_IDLE_MASK) == PHY_1000T_STATUS_IDLE_MASK;
}

bool e1000_get_laa_state_82571(struct e1000_hw *hw)
{
	return hw->mac.type == e1000_82571 && hw->dev_spec._82571.laa_present;
}

void e1000_set_laa_state_82571(struct e1000_hw *hw, bool state)
{
	if (hw->mac.type != e1000_82571)
		return;
	// Clearing the state only drops the flag; the copy in the last entry stays until
	// e1000_init_hw_82571() next initialises all the entries.
	hw->dev_spec._82571.laa_present = state;
	/* A reset of the other port could overwrite entry 0: keep a copy last. */
	if (state)
		hw->mac.ops.rar_set(hw, hw->mac.addr, hw->mac.rar_entry_count - 1);
}
