/*
 * The 80003es2lan: resource bits shared with firmware and the other port,
 * GG82563 paged access, KMRN access, reset, initialisation, copper link
 * set-up and the settings that follow the link speed.
 */
#include "e1000_80003es2lan.h"

#include "e1000_82571.h"
#include "e1000_api.h"
#include "e1000_manage.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace ovx::e1000 {
// One lookup serves both bounds: entry i is the minimum length and entry i + 5 the maximum, so
// entry 5 (60) is the maximum for index 0 and the minimum for index 5. Reordering or inserting
// entries shifts both bounds.
const u16 gg82563_cable_length_table[GG82563_CABLE_LENGTH_TABLE_SIZE] = {0,   60,  115, 150, 150, 60,
									   115, 150, 180, 180, 255};
} // namespace ovx::e1000

namespace {

// The one device ID that selects internal SerDes in the MAC parameters; any other ID is treated as
// copper.
constexpr u16 DEVICE_80003ES2LAN_SERDES_DPT = 0x1098;

constexpr u16 SWFW_CSR_SM = 0x0008; /* MAC registers behind the KMRN interface */
// Firmware's claim on a resource is the software bit moved up 16 places: 0x0008 for software pairs
// with 0x00080000 for firmware.
constexpr u32 SWFW_FW_SHIFT = 16;
// With the 5 ms pause after each busy try, a resource that stays held is given up after roughly
// 250 ms.
constexpr unsigned SWFW_SYNC_ATTEMPTS = 50;
constexpr unsigned SWFW_RELEASE_ATTEMPTS = 50;

constexpr u32 TX_CTRL_EXT = 0x0404;
constexpr u32 TX_CTRL_EXT_GCEX_MASK = 0x000ffc00; /* gigabit carry-extend padding */
// Bit 16 lies inside the field that TX_CTRL_EXT_GCEX_MASK clears (bits 10 to 19), so clearing the
// mask and setting this value replaces the whole field.
constexpr u32 TX_CTRL_EXT_GCEX_DEFAULT = 0x00010000;
constexpr u32 TX_CTRL_RTLC = 0x01000000;          /* retransmit on late collision */
constexpr u32 TX_IPG_IPGT_MASK = 0x000003ff;
constexpr u32 TX_IPG_1000 = 8;
constexpr u32 TX_IPG_10_100 = 9;
constexpr u32 TX_ARB_CTRL_Q0_CLEAR = 0x78000000;  /* bits 30..27 */
constexpr u32 TX_ARB_CTRL_BIT20 = 0x00100000;
constexpr u32 TX_ARB_CTRL_BIT28 = 0x10000000;
constexpr u32 FLEX_FILTER_DEBUG_BIT20 = 0x00100000;
constexpr u32 NVM_MNG_CTRL_CFG_DONE_PORT_1 = 0x00080000;
constexpr unsigned CFG_DONE_POLLS = 100;
constexpr unsigned KMRN_MODE_READ_PAIRS = 5;
constexpr u32 PHY_FORCE_LIMIT = 20;
// The NVM size field is added to this base, so a field of 0 means 1 << 6 = 64 words; the maximum
// shift of 14 caps the size at 16384 words.
constexpr u32 NVM_WORD_SIZE_BASE_SHIFT = 6;
constexpr u32 NVM_WORD_SIZE_MAX_SHIFT = 14;

// Each port's PHY has its own resource bit, chosen by PCI function: 0 takes the PHY0 bit, any
// other number the PHY1 bit. hw->bus.func must therefore be known before the first PHY access.
u16 phy_mask(const struct e1000_hw *hw)
{
	return hw->bus.func != 0 ? E1000_SWFW_PHY1_SM : E1000_SWFW_PHY0_SM;
}

u32 tx_arb_ctrl(unsigned queue)
{
	return TX_ARB_CTRL + queue * TX_QUEUE_STRIDE;
}

u32 tx_desc_ctrl(unsigned queue)
{
	return TX_DESC_CTRL + queue * TX_QUEUE_STRIDE;
}

// Clears first and sets afterwards, so a bit in both masks ends up set. Passing a field's mask as
// clear and its new value as set replaces the field. The read and the write are separate accesses
// and no lock is taken here.
void set_reg_bits(struct e1000_hw *hw, u32 reg, u32 clear, u32 set)
{
	E1000_WRITE_REG(hw, reg, (E1000_READ_REG(hw, reg) & ~clear) | set);
}

// Shared path of the paged PHY read and write. The PHY resource is held from the page select to
// the data access, because the selected page is state in the PHY that another user could change in
// between. The resource is not recursive: a caller that already holds it would see its own bit as
// busy and get E1000_ERR_SWFW_SYNC. On a read, *data is meaningful only when success is returned.
s32 gg82563_access(struct e1000_hw *hw, u32 offset, bool read, u16 *data)
{
	s32 ret = e1000_acquire_phy_80003es2lan(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// The register number is in the low bits of offset and the page above GG82563_PAGE_SHIFT.
	// Registers from GG82563_MIN_ALT_REG up are paged through the alternate select register.
	const u32 select = (offset & MAX_PHY_REG_ADDRESS) < GG82563_MIN_ALT_REG ? GG82563_PHY_PAGE_SELECT
										   : GG82563_PHY_PAGE_SELECT_ALT;
	const u16 page = u16((offset >> GG82563_PAGE_SHIFT) & 0x7ff);
	ret = e1000_write_phy_reg_mdic(hw, select, page);
	// With mdic_verify set, the data access goes ahead only if the page reads back as written; a
	// mismatch becomes E1000_ERR_PHY, so a write cannot land on the wrong page.
	if (ret == E1000_SUCCESS && hw->dev_spec._80003es2lan.mdic_verify) {
		/* The page select may not have taken yet: read it back first. */
		usec_delay(200);
		u16 back;
		ret = e1000_read_phy_reg_mdic(hw, select, &back);
		if (ret == E1000_SUCCESS && back != page)
			ret = E1000_ERR_PHY;
		if (ret == E1000_SUCCESS) {
			usec_delay(200);
			ret = read ? e1000_read_phy_reg_mdic(hw, offset & MAX_PHY_REG_ADDRESS, data)
				   : e1000_write_phy_reg_mdic(hw, offset & MAX_PHY_REG_ADDRESS, *data);
			usec_delay(200);
		}
	} else if (ret == E1000_SUCCESS) {
		ret = read ? e1000_read_phy_reg_mdic(hw, offset & MAX_PHY_REG_ADDRESS, data)
			   : e1000_write_phy_reg_mdic(hw, offset & MAX_PHY_REG_ADDRESS, *data);
	}
	// Reached on success and on failure alike once the resource has been taken; an early return
	// added above would leave it held.
	e1000_release_phy_80003es2lan(hw);
	return ret;
}

// Goes through the phy ops, so each call takes and releases the PHY resource by itself. Do not
// call it, or wr, with that resource held.
s32 rd(struct e1000_hw *hw, u32 reg, u16 *v)
{
	return hw->phy.ops.read_reg(hw, reg, v);
}

s32 wr(struct e1000_hw *hw, u32 reg, u16 v)
{
	return hw->phy.ops.write_reg(hw, reg, v);
}

/* Read-modify-write of a KMRN register; failures returned. */
s32 kmrn_update(struct e1000_hw *hw, u32 offset, u16 set)
{
	u16 v;
	const s32 ret = e1000_read_kmrn_reg_80003es2lan(hw, offset, &v);
	return ret != E1000_SUCCESS ? ret : e1000_write_kmrn_reg_80003es2lan(hw, offset, v | set);
}

// Clears, then sets, so set wins where the masks overlap. Nothing is written if the read fails.
// The read and the write each take the PHY resource separately, so the pair is not atomic towards
// firmware.
s32 phy_update(struct e1000_hw *hw, u32 reg, u16 clear, u16 set)
{
	u16 v;
	const s32 ret = rd(hw, reg, &v);
	return ret != E1000_SUCCESS ? ret : wr(hw, reg, u16((v & ~clear) | set));
}

/* Far-end loopback off; the write's failure does not matter to the caller. */
void disable_far_end_loopback(struct e1000_hw *hw)
{
	// The bit set here is a disable bit, so setting it turns the loopback off. If the read fails
	// the write is skipped, since there is no valid value to merge the bit into.
	u16 v;
	if (e1000_read_kmrn_reg_80003es2lan(hw, ES2LAN_KMRN_INB_PARAM, &v) == E1000_SUCCESS)
		(void)e1000_write_kmrn_reg_80003es2lan(hw, ES2LAN_KMRN_INB_PARAM,
						       v | ES2LAN_KMRN_INB_PARAM_DIS_FELPBK);
}

/* The KMRN mode control of the PHY settles after a speed change: read it
 * in pairs until two readings agree, then write it with pass-false-carrier
 * as the half-duplex setting wants. */
s32 set_false_carrier(struct e1000_hw *hw, bool pass)
{
	u16 first = 0, second = 0;
	s32 ret;
	// At most five pairs, ten reads. If no pair agrees, the first reading of the last pair is used
	// and no error is raised; only a failed read ends the function early.
	for (unsigned i = 0; i < KMRN_MODE_READ_PAIRS; i++) {
		if ((ret = rd(hw, GG82563_PHY_KMRN_MODE_CTRL, &first)) != E1000_SUCCESS ||
		    (ret = rd(hw, GG82563_PHY_KMRN_MODE_CTRL, &second)) != E1000_SUCCESS)
			return ret;
		if (first == second)
			break;
	}
	first = pass ? first | GG82563_KMCR_PASS_FALSE_CARRIER : first & ~GG82563_KMCR_PASS_FALSE_CARRIER;
	return wr(hw, GG82563_PHY_KMRN_MODE_CTRL, first);
}

// Applies the three settings that depend on link speed: the KMRN half-duplex control, the MAC's
// inter-packet gap and the PHY's false-carrier bit. If the first write fails, the gap and the PHY
// are left as they were.
s32 cfg_kmrn(struct e1000_hw *hw, u16 hd_ctrl, u32 ipg, bool pass_false_carrier)
{
	const s32 ret = e1000_write_kmrn_reg_80003es2lan(hw, ES2LAN_KMRN_HD_CTRL, hd_ctrl);
	if (ret != E1000_SUCCESS)
		return ret;
	set_reg_bits(hw, TX_IPG, TX_IPG_IPGT_MASK, ipg);
	return set_false_carrier(hw, pass_false_carrier);
}

} // namespace

/* Set-up */

s32 e1000_init_phy_params_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	// media_type is set by e1000_init_mac_params_80003es2lan, so the MAC parameters must be
	// initialised before these. Without copper no PHY operation is installed here, which is why
	// some functions below test read_reg for null.
	if (phy->media_type != e1000_media_type_copper) {
		phy->type = e1000_phy_none;
		return E1000_SUCCESS;
	}
	phy->addr = 1;
	phy->autoneg_mask = E1000_ALL_SPEED_DUPLEX;
	phy->reset_delay_us = 100;
	phy->type = e1000_phy_gg82563;
	// The generic PHY helpers reach this controller through these pointers, so their register
	// accesses also follow the resource bits and the page selects.
	phy->ops.acquire = e1000_acquire_phy_80003es2lan;
	phy->ops.release = e1000_release_phy_80003es2lan;
	phy->ops.read_reg = e1000_read_phy_reg_gg82563_80003es2lan;
	phy->ops.write_reg = e1000_write_phy_reg_gg82563_80003es2lan;
	phy->ops.check_polarity = e1000_check_polarity_m88;
	phy->ops.get_info = e1000_get_phy_info_m88;
	phy->ops.commit = e1000_phy_sw_reset_generic;
	phy->ops.reset = e1000_phy_hw_reset_generic;
	phy->ops.set_d3_lplu_state = e1000_set_d3_lplu_state_generic;
	phy->ops.check_reset_block = e1000_check_reset_block_generic;
	phy->ops.power_up = e1000_power_up_phy_copper;
	phy->ops.force_speed_duplex = e1000_phy_force_speed_duplex_80003es2lan;
	phy->ops.cfg_on_link_up = e1000_cfg_on_link_up_80003es2lan;
	phy->ops.get_cfg_done = e1000_get_cfg_done_80003es2lan;
	phy->ops.get_cable_length = e1000_get_cable_length_80003es2lan;
	phy->ops.power_down = e1000_power_down_phy_copper_80003es2lan;
	return E1000_SUCCESS;
}

s32 e1000_init_nvm_params_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	const u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	nvm->type = e1000_nvm_eeprom_spi;
	nvm->opcode_bits = 8;
	nvm->delay_usec = 1;
	ovx::e1000::set_spi_geometry(hw, eecd);
	// The field counts in powers of two above the base: a field of 2 gives shift 8 and 256 words.
	// The cap matters because word_size is 16 bits wide, and a shift of 16 or more would be cut to
	// 0.
	u32 shift = ((eecd & NVM_CTRL_SIZE_EX_MASK) >> NVM_CTRL_SIZE_EX_SHIFT) + NVM_WORD_SIZE_BASE_SHIFT;
	if (shift > NVM_WORD_SIZE_MAX_SHIFT)
		shift = NVM_WORD_SIZE_MAX_SHIFT;
	nvm->word_size = u16(1u << shift);
	nvm->ops.acquire = e1000_acquire_nvm_80003es2lan;
	nvm->ops.release = e1000_release_nvm_80003es2lan;
	nvm->ops.read = e1000_read_nvm_eerd;
	nvm->ops.write = e1000_write_nvm_80003es2lan;
	nvm->ops.update = e1000_update_nvm_checksum_generic;
	nvm->ops.validate = e1000_validate_nvm_checksum_generic;
	nvm->ops.valid_led_default = e1000_valid_led_default_generic;
	return E1000_SUCCESS;
}

s32 e1000_init_mac_params_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	// The device ID alone decides the medium, and with it the link check and the physical set-up
	// installed below.
	const bool serdes = hw->device_id == DEVICE_80003ES2LAN_SERDES_DPT;
	hw->phy.media_type = serdes ? e1000_media_type_internal_serdes : e1000_media_type_copper;
	mac->mta_reg_count = 128;
	mac->rar_entry_count = 15;
	mac->has_fwsm = true;
	mac->asf_firmware_present = true;
	mac->adaptive_ifs = false;
	// Any nonzero mode in the firmware semaphore register marks the management subsystem as valid;
	// this is read once, here.
	mac->arc_subsystem_valid = (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_MODE_MASK) != 0;
	mac->ops.check_for_link = serdes ? e1000_check_for_serdes_link_generic : e1000_check_for_copper_link_generic;
	mac->ops.setup_physical_interface = serdes ? e1000_setup_fiber_serdes_link_generic
						   : e1000_setup_copper_link_80003es2lan;
	mac->ops.id_led_init = e1000_id_led_init_generic;
	mac->ops.blink_led = e1000_blink_led_generic;
	mac->ops.check_mng_mode = e1000_check_mng_mode_generic;
	mac->ops.cleanup_led = e1000_cleanup_led_generic;
	mac->ops.led_on = e1000_led_on_generic;
	mac->ops.led_off = e1000_led_off_generic;
	mac->ops.setup_led = e1000_setup_led_generic;
	mac->ops.clear_vfta = e1000_clear_vfta_generic;
	mac->ops.write_vfta = e1000_write_vfta_generic;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_generic;
	mac->ops.setup_link = e1000_setup_link_generic;
	mac->ops.get_bus_info = e1000_get_bus_info_pcie_generic;
	mac->ops.clear_hw_cntrs = e1000_clear_hw_cntrs_80003es2lan;
	mac->ops.get_link_up_info = e1000_get_link_up_info_80003es2lan;
	mac->ops.reset_hw = e1000_reset_hw_80003es2lan;
	mac->ops.init_hw = e1000_init_hw_80003es2lan;
	mac->ops.read_mac_addr = e1000_read_mac_addr_80003es2lan;
	/* The PHY resource bit depends on the port. */
	mac->ops.set_lan_id(hw);
	return E1000_SUCCESS;
}

// Only installs the three parameter initialisers and touches no hardware. The remaining operations
// are filled in when those run, MAC before PHY because the PHY one depends on the media type.
void e1000_init_function_pointers_80003es2lan(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_80003es2lan;
	hw->nvm.ops.init_params = e1000_init_nvm_params_80003es2lan;
	hw->phy.ops.init_params = e1000_init_phy_params_80003es2lan;
}

/* Resource bits */

s32 e1000_acquire_swfw_sync_80003es2lan(struct e1000_hw *hw, u16 mask)
{
	// Both halves are tested but only the software half is ever written. For mask 0x0008 the test
	// covers 0x00080008 and the claim sets 0x0008.
	const u32 swmask = mask, fwmask = u32(mask) << SWFW_FW_SHIFT;
	for (unsigned i = 0; i < SWFW_SYNC_ATTEMPTS; i++) {
		// The hardware semaphore guards the test and set of SWFW_SYNC, so two users cannot both
		// find the bit free. Failing to get the semaphore ends the attempt at once, unlike a busy
		// resource, which is tried again.
		if (e1000_get_hw_semaphore_generic(hw) != E1000_SUCCESS)
			return E1000_ERR_SWFW_SYNC;
		const u32 sync = E1000_READ_REG(hw, SWFW_SYNC);
		if (!(sync & (swmask | fwmask))) {
			E1000_WRITE_REG(hw, SWFW_SYNC, sync | swmask);
			e1000_put_hw_semaphore_generic(hw);
			return E1000_SUCCESS;
		}
		/* Firmware or the other port holds it: let it finish. */
		e1000_put_hw_semaphore_generic(hw);
		// The wait comes after the semaphore is given back; holding it while sleeping would keep
		// the owner from clearing its bit.
		msec_delay(5);
	}
	return E1000_ERR_SWFW_SYNC;
}

void e1000_release_swfw_sync_80003es2lan(struct e1000_hw *hw, u16 mask)
{
	/* Bounded, so a semaphore that is never free cannot hang the caller;
	 * the bit is ours, and a bit left set would lock firmware and the
	 * other port out for good, so it is cleared in any case. */
	for (unsigned i = 0; i < SWFW_RELEASE_ATTEMPTS; i++) {
		if (e1000_get_hw_semaphore_generic(hw) == E1000_SUCCESS) {
			// Reads the register again under the semaphore, so bits that others have claimed or
			// dropped since the acquire are kept and only the caller's bit goes.
			E1000_WRITE_REG(hw, SWFW_SYNC, E1000_READ_REG(hw, SWFW_SYNC) & ~u32(mask));
			e1000_put_hw_semaphore_generic(hw);
			return;
		}
	}
	E1000_WRITE_REG(hw, SWFW_SYNC, E1000_READ_REG(hw, SWFW_SYNC) & ~u32(mask));
}

s32 e1000_acquire_phy_80003es2lan(struct e1000_hw *hw)
{
	return e1000_acquire_swfw_sync_80003es2lan(hw, phy_mask(hw));
}

void e1000_release_phy_80003es2lan(struct e1000_hw *hw)
{
	e1000_release_swfw_sync_80003es2lan(hw, phy_mask(hw));
}

// Two levels are taken: first the resource bit shared with firmware and the other port, then the
// NVM's own access grant. If the second fails the first is given back, so on error the caller
// holds nothing and must not release.
s32 e1000_acquire_nvm_80003es2lan(struct e1000_hw *hw)
{
	s32 ret = e1000_acquire_swfw_sync_80003es2lan(hw, E1000_SWFW_EEP_SM);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = e1000_acquire_nvm_generic(hw);
	if (ret != E1000_SUCCESS)
		e1000_release_swfw_sync_80003es2lan(hw, E1000_SWFW_EEP_SM);
	return ret;
}

// Releases in the reverse order of the acquire, so the NVM grant has been given up before another
// user can claim the resource bit.
void e1000_release_nvm_80003es2lan(struct e1000_hw *hw)
{
	e1000_release_nvm_generic(hw);
	e1000_release_swfw_sync_80003es2lan(hw, E1000_SWFW_EEP_SM);
}

/* Register access */

s32 e1000_read_phy_reg_gg82563_80003es2lan(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return gg82563_access(hw, offset, true, data);
}

s32 e1000_write_phy_reg_gg82563_80003es2lan(struct e1000_hw *hw, u32 offset, u16 data)
{
	return gg82563_access(hw, offset, false, &data);
}

// KMRN accesses use their own resource bit, not the PHY's, and hold it for one register access.
// The bit is released whether or not the access succeeds, and the access's result is what the
// caller gets.
s32 e1000_read_kmrn_reg_80003es2lan(struct e1000_hw *hw, u32 offset, u16 *data)
{
	const s32 ret = e1000_acquire_swfw_sync_80003es2lan(hw, SWFW_CSR_SM);
	if (ret != E1000_SUCCESS)
		return ret;
	const s32 access = e1000_read_kmrn_reg_locked(hw, offset, data);
	e1000_release_swfw_sync_80003es2lan(hw, SWFW_CSR_SM);
	return access;
}

s32 e1000_write_kmrn_reg_80003es2lan(struct e1000_hw *hw, u32 offset, u16 data)
{
	const s32 ret = e1000_acquire_swfw_sync_80003es2lan(hw, SWFW_CSR_SM);
	if (ret != E1000_SUCCESS)
		return ret;
	const s32 access = e1000_write_kmrn_reg_locked(hw, offset, data);
	e1000_release_swfw_sync_80003es2lan(hw, SWFW_CSR_SM);
	return access;
}

s32 e1000_write_nvm_80003es2lan(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	return e1000_write_nvm_spi(hw, offset, words, data);
}

/* Reset and initialisation */

s32 e1000_reset_hw_80003es2lan(struct e1000_hw *hw)
{
	/* A master that does not stop in time is reset all the same. */
	(void)e1000_disable_pcie_master_generic(hw);
	// Interrupts are masked and both receive and transmit stopped before the reset, then 10 ms are
	// allowed for pending work to finish.
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	E1000_WRITE_REG(hw, RX_CTRL, 0);
	E1000_WRITE_REG(hw, TX_CTRL, TX_CTRL_PSP);
	E1000_WRITE_FLUSH(hw);
	msec_delay(10);
	const u32 ctrl = E1000_READ_REG(hw, DEV_CTRL);
	/* The reset also resets the PHY: not while firmware or the other
	 * port is in the middle of an access to it. */
	s32 ret = e1000_acquire_phy_80003es2lan(hw);
	// Giving up here leaves the device unreset, with interrupts masked and traffic already
	// stopped.
	if (ret != E1000_SUCCESS)
		return ret;
	E1000_WRITE_REG(hw, DEV_CTRL, ctrl | DEV_CTRL_RST);
	e1000_release_phy_80003es2lan(hw);
	disable_far_end_loopback(hw);
	// The controller reloads its settings from NVM after a reset; the steps that follow wait for
	// that to finish.
	if ((ret = e1000_get_auto_rd_done_generic(hw)) != E1000_SUCCESS)
		return ret;
	// Masks interrupts once more after the reset, then reads the cause register to discard what
	// the reset left pending.
	E1000_WRITE_REG(hw, INT_MASK_CLEAR, 0xffffffff);
	(void)E1000_READ_REG(hw, INT_CAUSE);
	return e1000_check_alt_mac_addr_generic(hw);
}

s32 e1000_init_hw_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	/* Transmit settings the controller needs before any traffic. */
	set_reg_bits(hw, tx_desc_ctrl(0), 0, TX_DESC_CTRL_COUNT_DESC);
	set_reg_bits(hw, tx_desc_ctrl(1), 0, TX_DESC_CTRL_COUNT_DESC);
	const bool copper = hw->phy.media_type == e1000_media_type_copper;
	// Bits 30 to 27 of queue 0 are cleared on all media; bit 20 is cleared as well when the port
	// is not copper.
	set_reg_bits(hw, tx_arb_ctrl(0), TX_ARB_CTRL_Q0_CLEAR | (copper ? 0 : TX_ARB_CTRL_BIT20), 0);
	// Bit 28 of queue 1 is kept opposite to the multiple-request bit of TX_CTRL: cleared when that
	// is on, set when it is off.
	if (E1000_READ_REG(hw, TX_CTRL) & TX_CTRL_MULR)
		set_reg_bits(hw, tx_arb_ctrl(1), TX_ARB_CTRL_BIT28, 0);
	else
		set_reg_bits(hw, tx_arb_ctrl(1), 0, TX_ARB_CTRL_BIT28);
	set_reg_bits(hw, RX_FILTER_CTRL, 0, RX_FILTER_CTRL_IPV6_EX_DIS | RX_FILTER_CTRL_IPV6_XSUM_DIS);

	/* Without its LED settings the controller still works. */
	if (mac->ops.id_led_init != nullptr)
		(void)mac->ops.id_led_init(hw);
	mac->ops.clear_vfta(hw);
	e1000_init_rx_addrs_generic(hw, mac->rar_entry_count);
	for (u32 n = 0; n < mac->mta_reg_count; n++)
		E1000_WRITE_REG(hw, MULTICAST_TABLE_REG(n), 0);

	s32 ret = mac->ops.setup_link(hw);
	// A failed link set-up skips everything below, including the transmit timing, the choice of
	// mdic_verify and the clearing of the counters.
	if (ret != E1000_SUCCESS)
		return ret;
	disable_far_end_loopback(hw);
	// Inverting the keep mask clears every bit outside it before the new ones are set, on both
	// queues.
	for (unsigned q = 0; q < 2; q++)
		set_reg_bits(hw, tx_desc_ctrl(q), ~TX_DESC_CTRL_82571_KEEP, TX_DESC_CTRL_82571_SET);
	set_reg_bits(hw, TX_CTRL, 0, TX_CTRL_RTLC);
	set_reg_bits(hw, TX_CTRL_EXT, TX_CTRL_EXT_GCEX_MASK, TX_CTRL_EXT_GCEX_DEFAULT);
	// Starts with the gigabit gap of 8; e1000_cfg_on_link_up_80003es2lan later changes it to 9 for
	// 10 or 100 Mb/s and back to 8 for gigabit.
	set_reg_bits(hw, TX_IPG, TX_IPG_IPGT_MASK, TX_IPG_1000);
	set_reg_bits(hw, FLEX_FILTER_DEBUG, FLEX_FILTER_DEBUG_BIT20, 0);

	/* Page selects need no check when the PHY is managed in band. */
	hw->dev_spec._80003es2lan.mdic_verify = true;
	// If this read fails, mdic_verify stays true, the slower but checked way. The counters are
	// still cleared, and the read's error is then returned.
	u16 mode;
	ret = e1000_read_kmrn_reg_80003es2lan(hw, ES2LAN_KMRN_OPMODE, &mode);
	if (ret == E1000_SUCCESS &&
	    (mode & ES2LAN_KMRN_OPMODE_INBAND_MASK) == ES2LAN_KMRN_OPMODE_INBAND_MDIO)
		hw->dev_spec._80003es2lan.mdic_verify = false;
	e1000_clear_hw_cntrs_80003es2lan(hw);
	return ret;
}

void e1000_clear_hw_cntrs_80003es2lan(struct e1000_hw *hw)
{
	e1000_clear_hw_cntrs_82571(hw);
}

/* Links */

s32 e1000_setup_copper_link_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	// Stops forcing speed and duplex in the MAC and sets link up, so the MAC can follow what the
	// PHY negotiates.
	set_reg_bits(hw, DEV_CTRL, DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX, DEV_CTRL_SLU);
	s32 ret;
	if ((ret = e1000_write_kmrn_reg_80003es2lan(hw, ES2LAN_KMRN_MAC_POLL_TIMING, ES2LAN_KMRN_MAC_POLL_LONGEST)) !=
		    E1000_SUCCESS ||
	    (ret = kmrn_update(hw, ES2LAN_KMRN_INB_PARAM, ES2LAN_KMRN_INB_PARAM_COPPER)) != E1000_SUCCESS ||
	    (ret = kmrn_update(hw, ES2LAN_KMRN_INB_CTRL, ES2LAN_KMRN_INB_CTRL_DIS_PADDING)) != E1000_SUCCESS)
		return ret;
	if ((ret = phy_update(hw, GG82563_PHY_MAC_SPEC_CTRL, 0,
			      GG82563_MSCR_ASSERT_CRS_ON_TX | GG82563_MSCR_TX_CLK_1000MBPS_25)) != E1000_SUCCESS)
		return ret;
	// mdix 1 fixes the port as MDI, 2 as MDIX, and any other value, 0 included, leaves the choice
	// to the PHY.
	u16 crossover;
	switch (phy->mdix) {
	case 1:
		crossover = GG82563_PSCR_CROSSOVER_MODE_MDI;
		break;
	case 2:
		crossover = GG82563_PSCR_CROSSOVER_MODE_MDIX;
		break;
	default:
		crossover = GG82563_PSCR_CROSSOVER_MODE_AUTO;
		break;
	}
	const u16 polarity = phy->disable_polarity_correction ? GG82563_PSCR_POLARITY_REVERSAL_DISABLE : 0;
	// The polarity bit is in the clear mask too, so correction comes back on when
	// disable_polarity_correction is no longer set. The commit resets the PHY by software and has
	// to follow these writes.
	if ((ret = phy_update(hw, GG82563_PHY_SPEC_CTRL,
			      GG82563_PSCR_CROSSOVER_MODE_MASK | GG82563_PSCR_POLARITY_REVERSAL_DISABLE,
			      crossover | polarity)) != E1000_SUCCESS ||
	    (ret = phy->ops.commit(hw)) != E1000_SUCCESS)
		return ret;
	if ((ret = e1000_write_kmrn_reg_80003es2lan(hw, ES2LAN_KMRN_FIFO_CTRL,
						    ES2LAN_KMRN_FIFO_CTRL_RX_BYPASS |
							    ES2LAN_KMRN_FIFO_CTRL_TX_BYPASS)) != E1000_SUCCESS ||
	    (ret = kmrn_update(hw, ES2LAN_KMRN_OPMODE, ES2LAN_KMRN_OPMODE_E_IDLE)) != E1000_SUCCESS ||
	    (ret = phy_update(hw, GG82563_PHY_SPEC_CTRL_2, GG82563_PSCR2_REVERSE_AUTO_NEG, 0)) != E1000_SUCCESS)
		return ret;
	set_reg_bits(hw, DEV_CTRL_EXT, DEV_CTRL_EXT_BIT22 | DEV_CTRL_EXT_BIT23, 0);
	u16 pm;
	// This read is made even when firmware manages the link, so its failure ends the set-up in
	// either case.
	if ((ret = rd(hw, GG82563_PHY_PWR_MGMT_CTRL, &pm)) != E1000_SUCCESS)
		return ret;
	/* Management firmware that owns the link keeps its own settings. */
	if (!hw->mac.ops.check_mng_mode(hw)) {
		if ((ret = wr(hw, GG82563_PHY_PWR_MGMT_CTRL, pm | GG82563_PMCR_ENABLE_ELECTRICAL_IDLE)) !=
			    E1000_SUCCESS ||
		    (ret = phy_update(hw, GG82563_PHY_KMRN_MODE_CTRL, GG82563_KMCR_PASS_FALSE_CARRIER, 0)) !=
			    E1000_SUCCESS)
			return ret;
	}
	if ((ret = phy_update(hw, GG82563_PHY_INBAND_CTRL, 0, GG82563_ICR_DIS_PADDING)) != E1000_SUCCESS)
		return ret;
	// Comes last, so that negotiation or forcing of the link starts with all KMRN and PHY settings
	// above in place.
	return e1000_setup_copper_link_generic(hw);
}

s32 e1000_cfg_on_link_up_80003es2lan(struct e1000_hw *hw)
{
	if (hw->phy.media_type != e1000_media_type_copper)
		return E1000_SUCCESS;
	u16 speed, duplex;
	const s32 ret = e1000_get_speed_and_duplex_copper_generic(hw, &speed, &duplex);
	if (ret != E1000_SUCCESS)
		return ret;
	// Gigabit never passes false carriers, whatever the duplex. At 10 or 100 Mb/s the gap is 9 and
	// false carriers are passed only in half duplex.
	if (speed == SPEED_1000)
		return cfg_kmrn(hw, ES2LAN_KMRN_HD_CTRL_1000, TX_IPG_1000, false);
	return cfg_kmrn(hw, ES2LAN_KMRN_HD_CTRL_10_100, TX_IPG_10_100, duplex == HALF_DUPLEX);
}

s32 e1000_get_link_up_info_80003es2lan(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	if (hw->phy.media_type != e1000_media_type_copper)
		return e1000_get_speed_and_duplex_fiber_serdes_generic(hw, speed, duplex);
	// The result covers only the reading of speed and duplex. The KMRN adjustment that follows is
	// best effort: its failure is dropped, so it does not hide a valid link state.
	const s32 ret = e1000_get_speed_and_duplex_copper_generic(hw, speed, duplex);
	(void)e1000_cfg_on_link_up(hw);
	return ret;
}

s32 e1000_phy_force_speed_duplex_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->ops.read_reg == nullptr)
		return E1000_SUCCESS;
	/* Forced speed needs a fixed crossover. */
	s32 ret = phy_update(hw, GG82563_PHY_SPEC_CTRL, GG82563_PSCR_CROSSOVER_MODE_MASK, 0);
	if (ret != E1000_SUCCESS)
		return ret;
	u16 ctrl;
	if ((ret = rd(hw, PHY_CONTROL, &ctrl)) != E1000_SUCCESS)
		return ret;
	// Changes ctrl in memory to the forced speed and duplex; the PHY sees it only with the write
	// below, which also sets the reset bit.
	e1000_phy_force_speed_duplex_setup(hw, &ctrl);
	if ((ret = wr(hw, PHY_CONTROL, ctrl | MII_CR_RESET)) != E1000_SUCCESS)
		return ret;
	usec_delay(1);
	// Each wait polls up to 20 times at 100000 us, about 2 s. If the first finds no link the PHY's
	// DSP is reset before the second. Still having no link after that is not an error; only a
	// failed PHY access is.
	if (phy->autoneg_wait_to_complete) {
		bool link = false;
		if ((ret = e1000_phy_has_link_generic(hw, PHY_FORCE_LIMIT, 100000, &link)) != E1000_SUCCESS)
			return ret;
		if (!link && (ret = e1000_phy_reset_dsp_generic(hw)) != E1000_SUCCESS)
			return ret;
		if ((ret = e1000_phy_has_link_generic(hw, PHY_FORCE_LIMIT, 100000, &link)) != E1000_SUCCESS)
			return ret;
	}
	// The PHY reset above can undo the transmit clock, so it is chosen again here: 2.5 MHz if
	// either 10 Mb/s mode is forced, otherwise 25 MHz.
	const u16 clk = (hw->mac.forced_speed_duplex & E1000_ALL_10_SPEED) ? GG82563_MSCR_TX_CLK_10MBPS_2_5
									      : GG82563_MSCR_TX_CLK_100MBPS_25;
	return phy_update(hw, GG82563_PHY_MAC_SPEC_CTRL, GG82563_MSCR_TX_CLK_MASK,
			  clk | GG82563_MSCR_ASSERT_CRS_ON_TX);
}

s32 e1000_get_cable_length_80003es2lan(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	if (phy->ops.read_reg == nullptr)
		return E1000_SUCCESS;
	u16 v;
	const s32 ret = rd(hw, GG82563_PHY_DSP_DISTANCE, &v);
	if (ret != E1000_SUCCESS)
		return ret;
	const unsigned index = v & GG82563_DSPD_CABLE_LENGTH;
	// Both lookups must stay inside the table, so the larger index is the one checked. A rejected
	// index leaves the earlier lengths unchanged.
	if (index + 5 >= GG82563_CABLE_LENGTH_TABLE_SIZE)
		return E1000_ERR_PHY;
	phy->min_cable_length = ovx::e1000::gg82563_cable_length_table[index];
	phy->max_cable_length = ovx::e1000::gg82563_cable_length_table[index + 5];
	// The estimate is the midpoint, rounded down: index 1 gives 60 and 115, so 175 / 2 = 87.
	phy->cable_length = u16((phy->min_cable_length + phy->max_cable_length) / 2);
	return E1000_SUCCESS;
}

s32 e1000_get_cfg_done_80003es2lan(struct e1000_hw *hw)
{
	// Each port has its own done bit in the shared register, so a port waits only for its own
	// configuration. Polling once a millisecond for 100 tries gives up after about 100 ms with
	// E1000_ERR_RESET.
	const u32 mask = hw->bus.func == 1 ? NVM_MNG_CTRL_CFG_DONE_PORT_1 : NVM_MNG_CTRL_CFG_DONE_PORT_0;
	for (unsigned i = 0; i < CFG_DONE_POLLS; i++) {
		if (E1000_READ_REG(hw, NVM_MNG_CTRL) & mask)
			return E1000_SUCCESS;
		msec_delay(1);
	}
	return E1000_ERR_RESET;
}

void e1000_power_down_phy_copper_80003es2lan(struct e1000_hw *hw)
{
	/* Firmware that manages the port, or blocks PHY resets, needs the PHY. */
	if (!hw->mac.ops.check_mng_mode(hw) && e1000_check_reset_block(hw) == E1000_SUCCESS)
		e1000_power_down_phy_copper(hw);
}

s32 e1000_read_mac_addr_80003es2lan(struct e1000_hw *hw)
{
	// The alternate address is looked up before the address is read, so that one, if present, can
	// take effect; if the lookup fails no address is read.
	const s32 ret = e1000_check_alt_mac_addr_generic(hw);
	return ret != E1000_SUCCESS ? ret : e1000_read_mac_addr_generic(hw);
}
