/*
 * The X540 MAC type (ixgbe_x540.h). Every access to the shared
 * resources (EEPROM, PHYs, MAC registers, I2C buses) goes through the
 * software/firmware sync word, itself guarded by the driver semaphore and
 * by its own bit-31 lock against the firmware.
 */
#include "ixgbe_x540.h"

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_mbx.h"
#include "ixgbe_phy.h"

namespace {

constexpr u32 IXGBE_X540_MC_TBL_SIZE = 128;
constexpr u32 IXGBE_X540_VFT_TBL_SIZE = 128;
constexpr u32 IXGBE_X540_RAR_ENTRIES = 128;
// Counted in KB. IXGBE_X540_RXPB0_SIZE below is the same size in bytes (384 * 1024 = 0x60000), so
// the two must change together.
constexpr u32 IXGBE_X540_RX_PB_SIZE = 384;
constexpr u32 IXGBE_X540_MAX_TX_QUEUES = 128;
constexpr u32 IXGBE_X540_MAX_RX_QUEUES = 128;
constexpr u32 IXGBE_X540_RXPB0_SIZE = 0x60000; /* packet buffer 0 after a reset, 384 KB */
constexpr u32 IXGBE_FW_STATUS_MNG_MASK = 0x0000000E;
constexpr u32 IXGBE_X540_LED_COUNT = 4;
// 200 tries 5 ms apart make a busy resource hold a request for at least a second before the
// fallback at the end of ixgbe_acquire_swfw_sync_X540 is reached.
constexpr u32 IXGBE_SWFW_ATTEMPTS = 200;    /* 5 ms apart */
// 2000 * 50 us is 100 ms for each lock, so taking both can last about 200 ms.
constexpr u32 IXGBE_REG_LOCK_POLLS = 2000;  /* 50 us apart, each lock */
// 20000 * 5 ms is about 100 s for a single wait, and ixgbe_update_flash_X540 can wait up to three
// times.
constexpr u32 IXGBE_FLUDONE_POLLS = 20000;  /* 5 ms apart */
constexpr u16 IXGBE_EEPROM_LAST_WORD = 0x3E;
constexpr u16 IXGBE_EEPROM_PTR_FIRST = 0x3, IXGBE_EEPROM_PTR_LAST = 0xE;
constexpr u16 IXGBE_EEPROM_PTR_SKIP_A = 0x4, IXGBE_EEPROM_PTR_SKIP_B = 0x5;
constexpr u32 IXGBE_SWFW_RELEASE_ALL = 0x000F, IXGBE_SWFW_RELEASE_ALL_I2C = 0x180F;

/* The bits of other owners that block a request for `mask`. */
u32 ixgbe_swfw_blockers(u32 mask)
{
	// Each requested software bit is mapped to the firmware bit for the same resource by a shift,
	// with separate shifts for the low four bits and the I2C bits; the EEPROM also has a hardware
	// flash bit. The software bits themselves are not in the result, so the caller tests them
	// separately.
	u32 b = (mask & IXGBE_SWFW_EEPROM) ? IXGBE_SWFW_HW_FLASH : 0;
	b |= (mask & 0xF) << IXGBE_SWFW_FW_SHIFT;
	b |= (mask & IXGBE_SWFW_I2C_MASK) << IXGBE_SWFW_I2C_FW_SHIFT;
	return b;
}

/* Gives the register lock back: bit 31 of the sync word, then the driver semaphore. */
void ixgbe_release_swfw_sync_semaphore(struct ixgbe_hw *hw)
{
	// Let go in the reverse order of taking: bit 31 is cleared while the driver semaphore still
	// keeps other drivers out. Both clears are unconditional, and the flush pushes them to the
	// device before the caller goes on to sleep or retry.
	IXGBE_RMW_REG(hw, IXGBE_MVALS(hw, SWFW_SYNC), IXGBE_SWFW_REGSMP, 0);
	IXGBE_RMW_REG(hw, IXGBE_MVALS(hw, SW_SEMAPHORE), IXGBE_SW_SEMAPHORE_DRIVER, 0);
	IXGBE_WRITE_FLUSH(hw);
}

/* Takes the driver semaphore (a read that finds bit 0 clear) and then the
 * sync word's bit 31; false (with nothing held) when either stays taken. */
bool ixgbe_get_swfw_sync_semaphore(struct ixgbe_hw *hw)
{
	bool sem = false;
	for (u32 i = 0; i < IXGBE_REG_LOCK_POLLS; i++) {
		// The read itself takes the semaphore when it finds the bit clear, so this register must
		// not be read just to look at it: such a read would leave the semaphore taken.
		if (!(IXGBE_READ_REG(hw, IXGBE_MVALS(hw, SW_SEMAPHORE)) & IXGBE_SW_SEMAPHORE_DRIVER)) {
			sem = true;
			break;
		}
		usec_delay(50);
	}
	if (!sem)
		return false;
	for (u32 i = 0; i < IXGBE_REG_LOCK_POLLS; i++) {
		if (!(IXGBE_READ_REG(hw, IXGBE_MVALS(hw, SWFW_SYNC)) & IXGBE_SWFW_REGSMP))
			return true;
		usec_delay(50);
	}
	// The driver semaphore is already held at this point, so it has to be given back before
	// reporting failure; otherwise other drivers would stay locked out.
	ixgbe_release_swfw_sync_semaphore(hw);
	return false;
}

/* Polls the flash-update-done bit; false after 20000 polls of 5 ms. */
bool ixgbe_poll_flash_update_done_X540(struct ixgbe_hw *hw)
{
	for (u32 i = 0; i < IXGBE_FLUDONE_POLLS; i++) {
		if (IXGBE_READ_REG(hw, IXGBE_MVALS(hw, EEC)) & IXGBE_EEC_FLUDONE)
			return true;
		msec_delay(5);
	}
	return false;
}

// Only starts the update. The caller must poll the done bit before this, so that an earlier update
// has finished, and again afterwards to learn the outcome.
void ixgbe_request_flash_update_X540(struct ixgbe_hw *hw)
{
	IXGBE_RMW_REG(hw, IXGBE_MVALS(hw, EEC), 0, IXGBE_EEC_FLUP);
	IXGBE_WRITE_FLUSH(hw);
}

/* Whether the pointer word at `ptr` names a section of the image. */
bool ixgbe_section_ok(struct ixgbe_hw *hw, u16 ptr)
{
	// The bound needs word_count to be set: while it is 0 no pointer passes. That is why the
	// checksum calculation runs init_eeprom_params first.
	return ptr != 0 && ptr != 0xFFFF && ptr < hw->eeprom.word_count;
}

void ixgbe_init_ops_mac_X540(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	mac->reset_hw = ixgbe_reset_hw_X540;
	mac->start_hw = ixgbe_start_hw_X540;
	mac->get_media_type = ixgbe_get_media_type_X540;
	mac->get_supported_physical_layer = ixgbe_get_supported_physical_layer_X540;
	mac->enable_relaxed_ordering = ixgbe_enable_relaxed_ordering_gen2;
	mac->get_san_mac_addr = ixgbe_get_san_mac_addr_generic;
	mac->set_san_mac_addr = ixgbe_set_san_mac_addr_generic;
	mac->get_device_caps = ixgbe_get_device_caps_generic;
	mac->get_wwn_prefix = ixgbe_get_wwn_prefix_generic;
	mac->get_fcoe_boot_status = ixgbe_get_fcoe_boot_status_generic;
	mac->disable_sec_rx_path = ixgbe_disable_sec_rx_path_generic;
	mac->enable_sec_rx_path = ixgbe_enable_sec_rx_path_generic;
	mac->set_vmdq = ixgbe_set_vmdq_generic;
	mac->set_vmdq_san_mac = ixgbe_set_vmdq_san_mac_generic;
	mac->insert_mac_addr = ixgbe_insert_mac_addr_generic;
	mac->clear_vmdq = ixgbe_clear_vmdq_generic;
	mac->clear_vfta = ixgbe_clear_vfta_generic;
	mac->set_vfta = ixgbe_set_vfta_generic;
	mac->set_vlvf = ixgbe_set_vlvf_generic;
	mac->init_uta_tables = ixgbe_init_uta_tables_generic;
	mac->set_rxpba = ixgbe_set_rxpba_generic;
	mac->set_fw_drv_ver = ixgbe_set_fw_drv_ver_generic;
	mac->read_analog_reg8 = nullptr;
	mac->write_analog_reg8 = nullptr;
	// The rest of the file takes and releases the sync word through these slots rather than by
	// direct calls, so a MAC type that starts from this set-up can replace them and still use the
	// reset and EEPROM code here.
	mac->acquire_swfw_semaphore = ixgbe_acquire_swfw_sync_X540;
	mac->release_swfw_semaphore = ixgbe_release_swfw_sync_X540;
	mac->init_swfw_semaphore = ixgbe_init_swfw_sync_X540;
	mac->setup_link = ixgbe_setup_mac_link_X540;
	mac->check_link = ixgbe_check_mac_link_generic;
	mac->get_link_capabilities = ixgbe_get_copper_link_capabilities_generic;
	mac->set_mac_anti_spoofing = ixgbe_set_mac_anti_spoofing;
	mac->set_vlan_anti_spoofing = ixgbe_set_vlan_anti_spoofing;
	mac->blink_led_start = ixgbe_blink_led_start_X540;
	mac->blink_led_stop = ixgbe_blink_led_stop_X540;
	mac->dcb_get_rtrup2tc = ixgbe_dcb_get_rtrup2tc_generic;
}

} // namespace

s32 ixgbe_init_ops_X540(struct ixgbe_hw *hw)
{
	struct ixgbe_phy_ops *phy = &hw->phy.ops;
	struct ixgbe_eeprom_ops *eeprom = &hw->eeprom.ops;

	(void)ixgbe_init_phy_ops_generic(hw);
	// The generic set-ups run before the X540 assignments so that the latter are the ones that
	// stay. A failure here does not stop the function: the remaining slots and sizes are still
	// filled in, and this status is returned at the end.
	const s32 status = ixgbe_init_ops_generic(hw);

	phy->set_phy_power = ixgbe_set_copper_phy_power;
	phy->init_phy_ops = ixgbe_init_phy_ops_generic;
	phy->reset_phy = nullptr;

	eeprom->init_eeprom_params = ixgbe_init_eeprom_params_X540;
	eeprom->read_eeprom = ixgbe_read_eerd_X540;
	eeprom->read_eeprom_buffer = ixgbe_read_eerd_buffer_X540;
	eeprom->write_eeprom = ixgbe_write_eewr_X540;
	eeprom->write_eeprom_buffer = ixgbe_write_eewr_buffer_X540;
	eeprom->validate_eeprom_checksum = ixgbe_validate_eeprom_checksum_X540;
	eeprom->update_eeprom_checksum = ixgbe_update_eeprom_checksum_X540;
	eeprom->calc_eeprom_checksum = ixgbe_calc_eeprom_checksum_X540;

	ixgbe_init_ops_mac_X540(hw);
	hw->mbx.ops.init_mbx_params = ixgbe_init_mbx_params_pf;

	hw->mac.mc_table_size = IXGBE_X540_MC_TBL_SIZE;
	hw->mac.vlan_table_size = IXGBE_X540_VFT_TBL_SIZE;
	hw->mac.rar_count = IXGBE_X540_RAR_ENTRIES;
	hw->mac.rar_used_top = 1;
	hw->mac.rx_pb_size = IXGBE_X540_RX_PB_SIZE;
	hw->mac.max_tx_queues = IXGBE_X540_MAX_TX_QUEUES;
	hw->mac.max_rx_queues = IXGBE_X540_MAX_RX_QUEUES;
	// From here on device registers are read, so register access must already work when the
	// operations are set up.
	hw->mac.msix_count = ixgbe_get_pcie_msix_count_generic(hw);
	hw->mac.mng_fw_valid =
		(IXGBE_READ_REG(hw, IXGBE_MVALS(hw, FW_STATUS)) & IXGBE_FW_STATUS_MNG_MASK) != 0;
	return status;
}

s32 ixgbe_reset_hw_X540(struct ixgbe_hw *hw)
{
	const u32 mask = hw->phy.semaphore_mask;
	// Traffic must be stopped before the reset; if that fails, the device is left without one.
	s32 status = hw->mac.ops.stop_adapter(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	ixgbe_clear_tx_pending(hw);

	// Runs once, or twice when the double-reset flag is set. The flag is cleared after the first
	// pass, which both ends the loop and keeps a later reset to one pass unless the flag is set
	// again.
	for (;;) {
		// The PHY's sync bits are held just for the write that starts the reset, so it cannot fall
		// in the middle of another owner's PHY access. They are given back before the polling.
		if (hw->mac.ops.acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		IXGBE_WRITE_REG(hw, IXGBE_CTRL, IXGBE_READ_REG(hw, IXGBE_CTRL) | IXGBE_CTRL_RST);
		IXGBE_WRITE_FLUSH(hw);
		hw->mac.ops.release_swfw_semaphore(hw, mask);
		bool done = false;
		for (u32 i = 0; i < 10; i++) {
			usec_delay(1);
			if (!(IXGBE_READ_REG(hw, IXGBE_CTRL) & (IXGBE_CTRL_RST | IXGBE_CTRL_LNK_RST))) {
				done = true;
				break;
			}
		}
		// A timeout (ten polls, 1 us apart) is remembered but does not end the function: the
		// delay, a required second pass, the packet buffer size and the address set-up still
		// follow. A successful second pass does not clear the error.
		if (!done)
			status = IXGBE_STATUS_RESET_FAILED;
		msec_delay(100);
		if (!(hw->mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED))
			break;
		hw->mac.mac_flags &= (u8)~IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
	}
	IXGBE_WRITE_REG(hw, IXGBE_RXPBSIZE(0), IXGBE_X540_RXPB0_SIZE);

	ixgbe_reset_addresses_gen2(hw, IXGBE_X540_RAR_ENTRIES);
	return status;
}

s32 ixgbe_start_hw_X540(struct ixgbe_hw *hw)
{
	const s32 status = ixgbe_start_hw_generic(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	return ixgbe_start_hw_gen2(hw);
}

enum ixgbe_media_type ixgbe_get_media_type_X540(struct ixgbe_hw *hw)
{
	(void)hw;
	return IXGBE_MEDIA_COPPER;
}

u64 ixgbe_get_supported_physical_layer_X540(struct ixgbe_hw *hw) { return ixgbe_get_copper_physical_layer(hw); }

s32 ixgbe_setup_mac_link_X540(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete)
{
	// Copper link set-up is wholly the PHY's work, so its slot must be filled before this is
	// called.
	return hw->phy.ops.setup_phy_link_speed(hw, speed, autoneg_wait_to_complete);
}

s32 ixgbe_get_link_capabilities_X540(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg)
{
	(void)ixgbe_get_copper_link_capabilities_generic(hw, speed, autoneg);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_blink_led_start_X540(struct ixgbe_hw *hw, u32 index)
{
	if (index >= IXGBE_X540_LED_COUNT)
		return IXGBE_STATUS_PARAM;
	// The status of the link check is ignored. Because link_up starts as false, a check that fails
	// without setting it counts as link down, and the link is then forced.
	ixgbe_link_speed speed = 0;
	bool link_up = false;
	(void)hw->mac.ops.check_link(hw, &speed, &link_up, false);
	if (!link_up)
		IXGBE_RMW_REG(hw, IXGBE_MAC_FORCE_LINK, 0, IXGBE_MAC_FORCE_LINK_BITS);
	// Clears the mode field of this LED and sets its blink bit in one update, leaving the other
	// LEDs' fields as they were.
	IXGBE_RMW_REG(hw, IXGBE_LEDCTL, IXGBE_LED_OFFSET(IXGBE_LED_MODE_MASK_BASE, index),
		      IXGBE_LED_OFFSET(IXGBE_LED_BLINK_BASE, index));
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_blink_led_stop_X540(struct ixgbe_hw *hw, u32 index)
{
	if (index >= IXGBE_X540_LED_COUNT)
		return IXGBE_STATUS_PARAM;
	// The LED goes to link-active mode whatever it showed before blinking started; the earlier
	// mode is not saved anywhere.
	IXGBE_RMW_REG(hw, IXGBE_LEDCTL,
		      IXGBE_LED_OFFSET(IXGBE_LED_MODE_MASK_BASE, index) | IXGBE_LED_OFFSET(IXGBE_LED_BLINK_BASE, index),
		      IXGBE_LED_LINK_ACTIVE << IXGBE_LED_MODE_SHIFT(index));
	// Undoes the forcing done by ixgbe_blink_led_start_X540. It runs even if the link was up then,
	// in which case the bits were not set by that function.
	IXGBE_RMW_REG(hw, IXGBE_MAC_FORCE_LINK, IXGBE_MAC_FORCE_LINK_BITS, 0);
	IXGBE_WRITE_FLUSH(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_init_eeprom_params_X540(struct ixgbe_hw *hw)
{
	// The parameters are worked out once. Later calls return here, so callers can run this before
	// every use at no cost in register reads.
	if (hw->eeprom.type != IXGBE_EEPROM_UNSET)
		return IXGBE_STATUS_OK;
	hw->eeprom.semaphore_delay_ms = 10;
	hw->eeprom.type = IXGBE_EEPROM_FLASH;
	const u32 eec = IXGBE_READ_REG(hw, IXGBE_MVALS(hw, EEC));
	const u32 size = (eec & IXGBE_EEC_SIZE) >> IXGBE_EEC_SIZE_SHIFT;
	// The size field is an exponent: each step up doubles the word count. The result is kept in 16
	// bits, so the field plus the shift must stay below 16.
	hw->eeprom.word_count = (u16)(1u << (size + IXGBE_EEPROM_WORD_SIZE_SHIFT));
	return IXGBE_STATUS_OK;
}

namespace {

/* One EEPROM operation under the EEPROM's sync bit. */
template <typename Op, typename... A> s32 ixgbe_under_eeprom_sync(struct ixgbe_hw *hw, Op op, A... args)
{
	// The operation must not take the EEPROM bit itself. A nested request would find the bit
	// already set by its own caller, wait through all 200 tries and fail. The generic accessors
	// passed in below are therefore used, and the bit is released whatever status they return.
	if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	const s32 status = op(hw, args...);
	hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	return status;
}

} // namespace

s32 ixgbe_read_eerd_X540(struct ixgbe_hw *hw, u16 offset, u16 *data)
{
	return ixgbe_under_eeprom_sync(hw, ixgbe_read_eerd_generic, offset, data);
}

s32 ixgbe_read_eerd_buffer_X540(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	// The bit is held over the whole transfer, so the words come from one uninterrupted access;
	// reading them one at a time through ixgbe_read_eerd_X540 would let another owner in between.
	return ixgbe_under_eeprom_sync(hw, ixgbe_read_eerd_buffer_generic, offset, words, data);
}

s32 ixgbe_write_eewr_X540(struct ixgbe_hw *hw, u16 offset, u16 data)
{
	return ixgbe_under_eeprom_sync(hw, ixgbe_write_eewr_generic, offset, data);
}

s32 ixgbe_write_eewr_buffer_X540(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	return ixgbe_under_eeprom_sync(hw, ixgbe_write_eewr_buffer_generic, offset, words, data);
}

// Takes no lock: the caller must hold the EEPROM sync bit, which is why the generic reads are used
// throughout. The result is either a checksum from 0 to 0xFFFF or a negative status, so callers
// must test the sign before narrowing it to 16 bits.
s32 ixgbe_calc_eeprom_checksum_X540(struct ixgbe_hw *hw)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	u16 sum = 0, word = 0;
	// Adds words 0 to 0x3E, 63 in all; the sum wraps at 16 bits by design of the checksum.
	for (u16 i = 0; i <= IXGBE_EEPROM_LAST_WORD; i++) {
		if (ixgbe_read_eerd_generic(hw, i, &word) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_EEPROM;
		sum = (u16)(sum + word);
	}
	for (u16 i = IXGBE_EEPROM_PTR_FIRST; i <= IXGBE_EEPROM_PTR_LAST; i++) {
		// Pointer words 0x4 and 0x5 still count in the sum above as plain words; only the sections
		// they name are left out.
		if (i == IXGBE_EEPROM_PTR_SKIP_A || i == IXGBE_EEPROM_PTR_SKIP_B)
			continue;
		u16 ptr = 0, length = 0;
		if (ixgbe_read_eerd_generic(hw, i, &ptr) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_EEPROM;
		if (!ixgbe_section_ok(hw, ptr))
			continue;
		// The first word of a section is its length and is not summed. With ptr 0x100 and length
		// 3, the words added are 0x101 to 0x103.
		if (ixgbe_read_eerd_generic(hw, ptr, &length) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_EEPROM;
		/* A section reaching the end of the image is left out. */
		if (length == 0 || length == 0xFFFF || (u32)ptr + length >= hw->eeprom.word_count)
			continue;
		for (u32 j = (u32)ptr + 1; j <= (u32)ptr + length; j++) {
			if (ixgbe_read_eerd_generic(hw, (u16)j, &word) != IXGBE_STATUS_OK)
				return IXGBE_STATUS_EEPROM;
			sum = (u16)(sum + word);
		}
	}
	// Chosen so that the summed words plus the checksum give IXGBE_EEPROM_SUM modulo 0x10000. The
	// inner u16 cast keeps the result from going negative and being taken for an error.
	return (s32)(u16)(IXGBE_EEPROM_SUM - sum);
}

namespace {

/* Proves the EEPROM answers (word 0 through the slot), takes its sync bit
 * and computes the checksum. On 0 the caller holds the sync bit and gets
 * the checksum, or the negative status of its computation. */
s32 ixgbe_begin_checksum_X540(struct ixgbe_hw *hw, s32 *checksum)
{
	u16 word = 0;
	// This slot takes and releases the sync bit on its own, so it has to come before the acquire
	// below. It also lets a dead EEPROM fail on one read instead of during the long calculation.
	const s32 status = hw->eeprom.ops.read_eeprom(hw, 0, &word);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (hw->mac.ops.acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	*checksum = hw->eeprom.ops.calc_eeprom_checksum(hw);
	return IXGBE_STATUS_OK;
}

} // namespace

s32 ixgbe_validate_eeprom_checksum_X540(struct ixgbe_hw *hw, u16 *checksum_val)
{
	s32 checksum = 0;
	s32 status = ixgbe_begin_checksum_X540(hw, &checksum);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (checksum < 0) {
		status = checksum;
	} else {
		// The caller's output receives the calculated value, not the stored one, even on a
		// mismatch or when reading the stored word fails. It is left untouched if the calculation
		// itself failed.
		u16 stored = 0;
		status = ixgbe_read_eerd_generic(hw, IXGBE_EEPROM_CHECKSUM, &stored);
		if (status == IXGBE_STATUS_OK && stored != (u16)checksum)
			status = IXGBE_STATUS_EEPROM_CHECKSUM;
		if (checksum_val)
			*checksum_val = (u16)checksum;
	}
	hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	return status;
}

s32 ixgbe_update_eeprom_checksum_X540(struct ixgbe_hw *hw)
{
	s32 checksum = 0;
	s32 status = ixgbe_begin_checksum_X540(hw, &checksum);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (checksum < 0) {
		status = checksum;
	} else {
		// The flash update is requested only after the new checksum word was written, and it runs
		// with the sync bit still held, so other EEPROM users can be kept waiting for as long as
		// the flash polls last.
		status = ixgbe_write_eewr_generic(hw, IXGBE_EEPROM_CHECKSUM, (u16)checksum);
		if (status == IXGBE_STATUS_OK)
			status = ixgbe_update_flash_X540(hw);
	}
	hw->mac.ops.release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	return status;
}

s32 ixgbe_update_flash_X540(struct ixgbe_hw *hw)
{
	// An update that is still running must finish first; if it does not, no new one is requested.
	if (!ixgbe_poll_flash_update_done_X540(hw))
		return IXGBE_STATUS_EEPROM;
	ixgbe_request_flash_update_X540(hw);
	const s32 status = ixgbe_poll_flash_update_done_X540(hw) ? IXGBE_STATUS_OK : IXGBE_STATUS_EEPROM;
	if (hw->mac.type == IXGBE_MAC_X540 && hw->revision_id == 0) {
		/* The first revision updates the second section with a request of its own. */
		if (IXGBE_READ_REG(hw, IXGBE_MVALS(hw, EEC)) & IXGBE_EEC_SEC1VAL)
			ixgbe_request_flash_update_X540(hw);
		// For this revision the result is that of the last poll, which replaces the status of the
		// first request.
		return ixgbe_poll_flash_update_done_X540(hw) ? IXGBE_STATUS_OK : IXGBE_STATUS_EEPROM;
	}
	return status;
}

s32 ixgbe_acquire_swfw_sync_X540(struct ixgbe_hw *hw, u32 mask)
{
	const u32 sync = IXGBE_MVALS(hw, SWFW_SYNC);
	const u32 swmask = mask & IXGBE_SWFW_SW_MASK;
	const u32 blockers = ixgbe_swfw_blockers(mask);
	for (u32 i = 0; i < IXGBE_SWFW_ATTEMPTS; i++) {
		// The register lock covers only the read, test and write of the sync word. It is dropped
		// before the sleep, since the present owner needs it to clear its own bits. Failing to get
		// the lock ends the request at once, without further tries.
		if (!ixgbe_get_swfw_sync_semaphore(hw))
			return IXGBE_STATUS_SWFW_SYNC;
		const u32 v = IXGBE_READ_REG(hw, sync);
		// All requested bits are taken together or none is, so a request for several resources
		// never holds part of them while waiting.
		if (!(v & (swmask | blockers))) {
			IXGBE_WRITE_REG(hw, sync, v | swmask);
			ixgbe_release_swfw_sync_semaphore(hw);
			return IXGBE_STATUS_OK;
		}
		ixgbe_release_swfw_sync_semaphore(hw);
		msec_delay(5);
	}
	/* A resource only software takes is never forced. */
	if (swmask == IXGBE_SWFW_HOST_IF)
		return IXGBE_STATUS_SWFW_SYNC;
	if (!ixgbe_get_swfw_sync_semaphore(hw))
		return IXGBE_STATUS_SWFW_SYNC;
	// Read again under a fresh lock, because the owners may have changed since the last try.
	// Blockers are tested first, so a stuck firmware bit leads to a forced take even if a
	// requested software bit is set too.
	const u32 v = IXGBE_READ_REG(hw, sync);
	if (v & blockers) {
		/* Firmware or hardware is taken to be stuck: the resource is taken anyway. */
		IXGBE_WRITE_REG(hw, sync, v | swmask);
		ixgbe_release_swfw_sync_semaphore(hw);
		msec_delay(5);
		return IXGBE_STATUS_OK;
	}
	if (v & swmask) {
		/* Another driver is taken to be stuck: every software bit is let go. */
		const u32 all = (mask & IXGBE_SWFW_I2C_MASK) ? IXGBE_SWFW_RELEASE_ALL_I2C : IXGBE_SWFW_RELEASE_ALL;
		ixgbe_release_swfw_sync_X540(hw, all);
	}
	// Also reached when the bits came free after the last try: nothing is taken, and the caller
	// has to ask again.
	ixgbe_release_swfw_sync_semaphore(hw);
	return IXGBE_STATUS_SWFW_SYNC;
}

void ixgbe_release_swfw_sync_X540(struct ixgbe_hw *hw, u32 mask)
{
	// Limits the clear to software bits, so a mask can never clear those of firmware or hardware.
	// I2C bits are cleared only when the mask names them.
	const u32 bits = mask & ((mask & IXGBE_SWFW_I2C_MASK) ? IXGBE_SWFW_SW_MASK : IXGBE_SWFW_SW_MASK_NO_I2C);
	(void)ixgbe_get_swfw_sync_semaphore(hw);
	IXGBE_RMW_REG(hw, IXGBE_MVALS(hw, SWFW_SYNC), bits, 0);
	ixgbe_release_swfw_sync_semaphore(hw);
	msec_delay(2);
}

void ixgbe_init_swfw_sync_X540(struct ixgbe_hw *hw)
{
	(void)ixgbe_get_swfw_sync_semaphore(hw);
	// Clears both locks whether or not the attempt above got them, which frees a lock left behind
	// by an earlier owner. The resource bits in the sync word are not changed.
	ixgbe_release_swfw_sync_semaphore(hw);
}
