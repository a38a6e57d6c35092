/* The 82575 family's resource bits, NVM lock and checksums (e1000_82575_nvm.h). */
#include "e1000_82575_nvm.h"

#include "e1000_api.h"
#include "e1000_nvm.h"

namespace {

constexpr u16 NVM_COMPAT_CHECKSUM_PER_FUNC = 0x8000;
constexpr u16 ID_LED_DEFAULT_82575_SERDES = 0x1118;
constexpr u16 ID_LED_DEFAULT_COPPER = 0x8911;
constexpr unsigned SIZE_SHIFT_CAP = 15;

u16 region_base(unsigned f)
{
	return f == 0 ? 0 : u16(0x40 + 0x40 * f);
}

s32 check_region(struct e1000_hw *hw, u16 base)
{
	u16 sum = 0;
	for (u16 i = 0; i <= NVM_CHECKSUM_REG; i++) {
		u16 w;
		const s32 ret = hw->nvm.ops.read(hw, u16(base + i), 1, &w);
		if (ret != E1000_SUCCESS)
			return ret;
		sum = u16(sum + w);
	}
	return sum == NVM_SUM ? E1000_SUCCESS : E1000_ERR_NVM;
}

s32 update_region(struct e1000_hw *hw, u16 base)
{
	u16 sum = 0;
	for (u16 i = 0; i < NVM_CHECKSUM_REG; i++) {
		u16 w;
		const s32 ret = hw->nvm.ops.read(hw, u16(base + i), 1, &w);
		if (ret != E1000_SUCCESS)
			return ret;
		sum = u16(sum + w);
	}
	u16 checksum = u16(NVM_SUM - sum);
	return hw->nvm.ops.write(hw, u16(base + NVM_CHECKSUM_REG), 1, &checksum);
}

} // namespace

s32 e1000_init_nvm_params_82575(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	const u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	unsigned shift = ((eecd & NVM_CTRL_SIZE_EX_MASK) >> NVM_CTRL_SIZE_EX_SHIFT) + 6;
	if (shift > SIZE_SHIFT_CAP)
		shift = SIZE_SHIFT_CAP;
	nvm->word_size = u16(1u << shift);
	if (hw->mac.type < e1000_i210) {
		nvm->type = e1000_nvm_eeprom_spi;
		nvm->opcode_bits = 8;
		nvm->delay_usec = 1;
		ovx::e1000::set_spi_geometry(hw, eecd);
		if (nvm->word_size == (1u << SIZE_SHIFT_CAP))
			nvm->page_size = 128;
	} else {
		nvm->type = e1000_nvm_flash_hw;
	}
	nvm->ops.acquire = e1000_acquire_nvm_82575;
	nvm->ops.release = e1000_release_nvm_82575;
	nvm->ops.valid_led_default = e1000_valid_led_default_82575;
	nvm->ops.read = nvm->word_size < (1u << 15) ? e1000_read_nvm_eerd : e1000_read_nvm_spi;
	nvm->ops.write = e1000_write_nvm_spi;
	nvm->ops.validate = e1000_validate_nvm_checksum_generic;
	nvm->ops.update = e1000_update_nvm_checksum_generic;
	switch (hw->mac.type) {
	case e1000_82580:
		nvm->ops.validate = e1000_validate_nvm_checksum_82580;
		nvm->ops.update = e1000_update_nvm_checksum_82580;
		break;
	case e1000_i350:
	case e1000_i354:
		nvm->ops.validate = e1000_validate_nvm_checksum_i350;
		nvm->ops.update = e1000_update_nvm_checksum_i350;
		break;
	default:
		break;
	}
	return E1000_SUCCESS;
}

s32 ovx::e1000::acquire_swfw_sync(struct e1000_hw *hw, u16 mask, hw_semaphore_fn get_semaphore)
{
	const u32 swmask = mask, fwmask = u32(mask) << 16;
	for (unsigned i = 0; i < E1000_SWFW_SYNC_TRIES; i++) {
		if (get_semaphore(hw) != E1000_SUCCESS)
			return E1000_ERR_SWFW_SYNC;
		const u32 sync = E1000_READ_REG(hw, SWFW_SYNC);
		if (!(sync & (swmask | fwmask))) {
			E1000_WRITE_REG(hw, SWFW_SYNC, sync | swmask);
			e1000_put_hw_semaphore_generic(hw);
			return E1000_SUCCESS;
		}
		/* Firmware or another function holds it: let it finish. */
		e1000_put_hw_semaphore_generic(hw);
		msec_delay(5);
	}
	return E1000_ERR_SWFW_SYNC;
}

void ovx::e1000::release_swfw_sync(struct e1000_hw *hw, u16 mask, hw_semaphore_fn get_semaphore)
{
	/* Bounded: firmware that keeps the hardware semaphore must not hang
	 * the control thread. Our bits are ours to clear in any case. */
	for (unsigned i = 0; i < E1000_SWFW_SYNC_TRIES; i++) {
		if (get_semaphore(hw) == E1000_SUCCESS) {
			E1000_WRITE_REG(hw, SWFW_SYNC, E1000_READ_REG(hw, SWFW_SYNC) & ~u32(mask));
			e1000_put_hw_semaphore_generic(hw);
			return;
		}
	}
	E1000_WRITE_REG(hw, SWFW_SYNC, E1000_READ_REG(hw, SWFW_SYNC) & ~u32(mask));
	hw->dev_spec._82575.swfw_forced_releases++;
	hw->dev_spec._82575.swfw_forced_mask |= mask;
}

s32 e1000_acquire_swfw_sync_82575(struct e1000_hw *hw, u16 mask)
{
	return ovx::e1000::acquire_swfw_sync(hw, mask, e1000_get_hw_semaphore_generic);
}

void e1000_release_swfw_sync_82575(struct e1000_hw *hw, u16 mask)
{
	ovx::e1000::release_swfw_sync(hw, mask, e1000_get_hw_semaphore_generic);
}

s32 e1000_acquire_nvm_82575(struct e1000_hw *hw)
{
	s32 ret = e1000_acquire_swfw_sync_82575(hw, E1000_SWFW_EEP_SM);
	if (ret != E1000_SUCCESS)
		return ret;
	const u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	if (hw->mac.type == e1000_i350) {
		if (eecd & (NVM_CTRL_BLOCKED | NVM_CTRL_ABORT | NVM_CTRL_TIMEOUT))
			E1000_WRITE_REG(hw, NVM_CTRL, eecd | NVM_CTRL_ERROR_CLR);
	} else if (hw->mac.type == e1000_82580) {
		if (eecd & NVM_CTRL_BLOCKED)
			E1000_WRITE_REG(hw, NVM_CTRL, eecd | NVM_CTRL_BLOCKED);
	}
	ret = e1000_acquire_nvm_generic(hw);
	if (ret != E1000_SUCCESS)
		e1000_release_swfw_sync_82575(hw, E1000_SWFW_EEP_SM);
	return ret;
}

void e1000_release_nvm_82575(struct e1000_hw *hw)
{
	e1000_release_nvm_generic(hw);
	e1000_release_swfw_sync_82575(hw, E1000_SWFW_EEP_SM);
}

s32 ovx::e1000::read_led_default(struct e1000_hw *hw, u16 *data, u16 serdes_default, u16 copper_default)
{
	const s32 ret = hw->nvm.ops.read(hw, NVM_ID_LED_SETTINGS, 1, data);
	if (ret != E1000_SUCCESS)
		return ret;
	if (*data == 0x0000 || *data == 0xffff)
		*data = hw->phy.media_type == e1000_media_type_internal_serdes ? serdes_default : copper_default;
	return E1000_SUCCESS;
}

s32 e1000_valid_led_default_82575(struct e1000_hw *hw, u16 *data)
{
	return ovx::e1000::read_led_default(hw, data, ID_LED_DEFAULT_82575_SERDES, ID_LED_DEFAULT_COPPER);
}

s32 e1000_validate_nvm_checksum_82580(struct e1000_hw *hw)
{
	u16 compat;
	s32 ret = hw->nvm.ops.read(hw, NVM_COMPAT, 1, &compat);
	if (ret != E1000_SUCCESS)
		return ret;
	const unsigned regions = (compat & NVM_COMPAT_CHECKSUM_PER_FUNC) ? 4 : 1;
	for (unsigned f = 0; f < regions; f++)
		if ((ret = check_region(hw, region_base(f))) != E1000_SUCCESS)
			return ret;
	return E1000_SUCCESS;
}

s32 e1000_update_nvm_checksum_82580(struct e1000_hw *hw)
{
	u16 compat;
	s32 ret = hw->nvm.ops.read(hw, NVM_COMPAT, 1, &compat);
	if (ret != E1000_SUCCESS)
		return ret;
	if (!(compat & NVM_COMPAT_CHECKSUM_PER_FUNC)) {
		compat |= NVM_COMPAT_CHECKSUM_PER_FUNC;
		if ((ret = hw->nvm.ops.write(hw, NVM_COMPAT, 1, &compat)) != E1000_SUCCESS)
			return ret;
	}
	for (unsigned f = 0; f < 4; f++)
		if ((ret = update_region(hw, region_base(f))) != E1000_SUCCESS)
			return ret;
	return E1000_SUCCESS;
}

s32 e1000_validate_nvm_checksum_i350(struct e1000_hw *hw)
{
	for (unsigned f = 0; f < 4; f++) {
		const s32 ret = check_region(hw, region_base(f));
		if (ret != E1000_SUCCESS)
			return ret;
	}
	return E1000_SUCCESS;
}

s32 e1000_update_nvm_checksum_i350(struct e1000_hw *hw)
{
	for (unsigned f = 0; f < 4; f++) {
		const s32 ret = update_region(hw, region_base(f));
		if (ret != E1000_SUCCESS)
			return ret;
	}
	return E1000_SUCCESS;
}
