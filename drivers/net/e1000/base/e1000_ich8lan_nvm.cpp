/*
 * ich8lan NVM: the 2048-word image in one of two flash banks, reached one
 * flash cycle at a time through the flash register window; writes collect
 * in a shadow RAM and a commit rewrites the whole image into the other
 * bank. Also the software flag shared with the management firmware.
 */
#include "e1000_ich8lan.h"

#include "e1000_api.h"
#include "e1000_ich8lan_regs.h"
#include "e1000_nvm.h"

using ovx::e1000::ich_at_least;
using ovx::e1000::ich_spec;

namespace {

constexpr unsigned FLASH_CYCLE_POLLS = 10000000;     /* cycle-in-progress wait, 1 us each */
constexpr unsigned FLASH_DONE_POLLS = 10000001;      /* cycle-done wait, 1 us each */
constexpr unsigned FLASH_CYCLE_ATTEMPTS = 11;        /* read and write routines */
constexpr unsigned FLASH_ERASE_BUDGET = 10;
constexpr unsigned FLASH_WRITE_RETRIES = 100;
constexpr unsigned FLASH_WRITE_WAIT_US = 100;
constexpr unsigned SWFLAG_FREE_POLLS = 100;           /* 1 ms each */
constexpr unsigned SWFLAG_LATCH_POLLS = 1000;         /* 1 ms each */
constexpr u32 SPT_FLASH_WINDOW = 0xe000;              /* in BAR 0 from pch_spt on */
constexpr u16 SIGNATURE_HIGH_BYTE = 2 * NVM_SIGNATURE_WORD + 1;

bool spt(const struct e1000_hw *hw) { return ich_at_least(hw, e1000_pch_spt); }

volatile void *flash_reg(struct e1000_hw *hw, u32 off) { return hw->flash_address + off; }

/*
 * Before pch_spt status and control are two 16-bit registers; from pch_spt
 * on they are one 32-bit word (status low, control high), written whole.
 */
u16 flash_status(struct e1000_hw *hw) { return ovx_io_read16(flash_reg(hw, ICH_FLASH_STATUS)); }

void set_flash_status(struct e1000_hw *hw, u16 v)
{
	if (spt(hw))
		ovx_io_write32(flash_reg(hw, ICH_FLASH_STATUS), v);
	else
		ovx_io_write16(flash_reg(hw, ICH_FLASH_STATUS), v);
}

u16 flash_ctrl(struct e1000_hw *hw)
{
	if (spt(hw))
		return u16(ovx_io_read32(flash_reg(hw, ICH_FLASH_STATUS)) >> 16);
	return ovx_io_read16(flash_reg(hw, ICH_FLASH_CTRL));
}

void set_flash_ctrl(struct e1000_hw *hw, u16 v)
{
	if (spt(hw))
		ovx_io_write32(flash_reg(hw, ICH_FLASH_STATUS), u32(v) << 16);
	else
		ovx_io_write16(flash_reg(hw, ICH_FLASH_CTRL), v);
}

/* Waits for the cycle to end: the last status polled. */
u16 wait_flash_done(struct e1000_hw *hw)
{
	u16 st = 0;
	for (unsigned i = 0; i < FLASH_DONE_POLLS; i++) {
		st = flash_status(hw);
		if (st & ICH_FLASH_STATUS_FDONE)
			break;
		usec_delay(1);
	}
	return st;
}

enum class attempt { done, again, failed };

/*
 * One flash cycle at `addr`: the cycle type, the byte count (0: leave the
 * count field as it is) and the data for a write. *ret carries the window
 * preparation's error.
 */
attempt flash_attempt(struct e1000_hw *hw, u16 cycle, unsigned bytes, u32 addr, const u32 *wdata, u32 *rdata,
		      s32 *ret)
{
	*ret = e1000_flash_cycle_init_ich8lan(hw);
	if (*ret != E1000_SUCCESS)
		return attempt::failed;
	u16 ctrl = flash_ctrl(hw);
	ctrl &= ~ICH_FLASH_CTRL_CYCLE_MASK;
	ctrl |= u16(cycle << ICH_FLASH_CTRL_CYCLE_SHIFT);
	if (bytes != 0) {
		ctrl &= ~ICH_FLASH_CTRL_BCOUNT_MASK;
		ctrl |= u16((bytes - 1) << ICH_FLASH_CTRL_BCOUNT_SHIFT);
	}
	set_flash_ctrl(hw, ctrl);
	ovx_io_write32(flash_reg(hw, ICH_FLASH_ADDR), addr);
	if (wdata != nullptr)
		ovx_io_write32(flash_reg(hw, ICH_FLASH_DATA0), *wdata);
	set_flash_ctrl(hw, flash_ctrl(hw) | ICH_FLASH_CTRL_GO);
	const u16 st = wait_flash_done(hw);
	if ((st & ICH_FLASH_STATUS_FDONE) && !(st & ICH_FLASH_STATUS_FCERR)) {
		if (rdata != nullptr)
			*rdata = ovx_io_read32(flash_reg(hw, ICH_FLASH_DATA0));
		return attempt::done;
	}
	/* A cycle that ended with neither bit set will not end by repeating it. */
	const u16 again = flash_status(hw);
	if (!(again & (ICH_FLASH_STATUS_FCERR | ICH_FLASH_STATUS_FDONE))) {
		*ret = E1000_ERR_NVM;
		return attempt::failed;
	}
	return attempt::again;
}

/* A read or write routine: up to 11 attempts, each after 1 us. */
s32 flash_rw(struct e1000_hw *hw, u16 cycle, unsigned bytes, u32 addr, const u32 *wdata, u32 *rdata)
{
	for (unsigned i = 0; i < FLASH_CYCLE_ATTEMPTS; i++) {
		usec_delay(1);
		s32 ret;
		switch (flash_attempt(hw, cycle, bytes, addr, wdata, rdata, &ret)) {
		case attempt::done:
			return E1000_SUCCESS;
		case attempt::failed:
			return ret;
		case attempt::again:
			break;
		}
	}
	return E1000_ERR_NVM;
}

s32 write_flash_byte(struct e1000_hw *hw, u32 offset, u8 byte)
{
	if (offset > ICH_FLASH_LINEAR_ADDR_MASK || spt(hw))
		return E1000_ERR_NVM;
	const u32 data = byte;
	return flash_rw(hw, ICH_CYCLE_WRITE, 1, hw->nvm.flash_base_addr + (offset & ICH_FLASH_LINEAR_ADDR_MASK), &data,
			nullptr);
}

/* A write and up to 100 retries 100 us apart: 0 or E1000_ERR_NVM. */
template <typename Write>
s32 with_write_retries(Write write)
{
	s32 ret = write();
	for (unsigned i = 0; ret != E1000_SUCCESS && i < FLASH_WRITE_RETRIES; i++) {
		usec_delay(FLASH_WRITE_WAIT_US);
		ret = write();
	}
	return ret != E1000_SUCCESS ? E1000_ERR_NVM : E1000_SUCCESS;
}

s32 retry_write_flash_dword(struct e1000_hw *hw, u32 offset, u32 dword)
{
	return with_write_retries([&] { return e1000_write_flash_data32_ich8lan(hw, offset, dword); });
}

/* Offset and count within the image; nothing is touched otherwise. */
bool nvm_range_ok(const struct e1000_hw *hw, u16 offset, u16 words)
{
	const u16 size = hw->nvm.word_size;
	return offset < size && words != 0 && words <= size - offset;
}

void clear_shadow(struct e1000_hw *hw)
{
	for (struct e1000_shadow_word &w : ich_spec(hw).shadow_words) {
		w.value = 0xffff;
		w.dirty = false;
	}
}

/* The bank reads and commits use; a failed detection means bank 0. */
u32 valid_bank(struct e1000_hw *hw)
{
	u32 bank = 0;
	if (e1000_valid_nvm_bank_detect_ich8lan(hw, &bank) != E1000_SUCCESS)
		bank = 0;
	return bank;
}

/* Read start: bounds, the NVM acquired, *act = the flash word of `offset`. */
bool begin_read(struct e1000_hw *hw, u16 offset, u16 words, u32 *act)
{
	if (!nvm_range_ok(hw, offset, words))
		return false;
	hw->nvm.ops.acquire(hw);
	*act = (valid_bank(hw) == 1 ? hw->nvm.flash_bank_size : 0) + offset;
	return true;
}

/*
 * Commit start: the checksum into the shadow RAM, the NVM acquired, the
 * other bank erased. *go is true when the image is to be written to
 * new_off (word offsets of the banks); otherwise the result is returned.
 */
s32 begin_commit(struct e1000_hw *hw, u32 *old_off, u32 *new_off, bool *go)
{
	s32 ret = e1000_update_nvm_checksum_generic(hw);
	if (ret != E1000_SUCCESS || hw->nvm.type != e1000_nvm_flash_sw)
		return ret;
	hw->nvm.ops.acquire(hw);
	const u32 bank = valid_bank(hw);
	*new_off = bank == 0 ? hw->nvm.flash_bank_size : 0;
	*old_off = bank == 0 ? 0 : hw->nvm.flash_bank_size;
	ret = e1000_erase_flash_bank_ich8lan(hw, bank == 0 ? 1 : 0);
	if (ret != E1000_SUCCESS) {
		hw->nvm.ops.release(hw);
		return ret;
	}
	*go = true;
	return E1000_SUCCESS;
}

/* Commit end: drop the shadow RAM and reload on success, release either way. */
s32 finish_commit(struct e1000_hw *hw, s32 ret)
{
	if (ret == E1000_SUCCESS)
		clear_shadow(hw);
	hw->nvm.ops.release(hw);
	if (ret == E1000_SUCCESS) {
		hw->nvm.ops.reload(hw);
		msec_delay(10);
	}
	return ret;
}

} // namespace

s32 e1000_init_nvm_params_ich8lan(struct e1000_hw *hw)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	nvm->type = e1000_nvm_flash_sw;
	if (spt(hw)) {
		nvm->flash_base_addr = 0;
		const u32 code = (E1000_READ_REG(hw, HW_STRAP) & HW_STRAP_NVM_SIZE_MASK) >> HW_STRAP_NVM_SIZE_SHIFT;
		nvm->flash_bank_size = (code + 1) * ICH_FLASH_SECTOR_SIZE / 2 / 2;
		/* The flash window moved into BAR 0, whatever the driver found in BAR 1. */
		hw->flash_address = hw->hw_addr + SPT_FLASH_WINDOW;
	} else {
		if (hw->flash_address == nullptr)
			return E1000_ERR_CONFIG;
		const u32 region = ovx_io_read32(flash_reg(hw, ICH_FLASH_REGION));
		const u32 base = region & ICH_FLASH_REGION_BASE_MASK;
		const u32 limit = (region >> ICH_FLASH_REGION_LIMIT_SHIFT) & ICH_FLASH_REGION_BASE_MASK;
		nvm->flash_base_addr = base * ICH_FLASH_SECTOR_SIZE;
		nvm->flash_bank_size = (limit + 1 - base) * ICH_FLASH_SECTOR_SIZE / 2 / 2;
	}
	nvm->word_size = E1000_SHADOW_RAM_WORDS;
	clear_shadow(hw);
	ich_spec(hw).nvm_lock = 0;
	ich_spec(hw).swflag_lock = 0;
	nvm->ops.acquire = e1000_acquire_nvm_ich8lan;
	nvm->ops.release = e1000_release_nvm_ich8lan;
	nvm->ops.read = spt(hw) ? e1000_read_nvm_spt : e1000_read_nvm_ich8lan;
	nvm->ops.update = spt(hw) ? e1000_update_nvm_checksum_spt : e1000_update_nvm_checksum_ich8lan;
	nvm->ops.valid_led_default = e1000_valid_led_default_ich8lan;
	nvm->ops.validate = e1000_validate_nvm_checksum_ich8lan;
	nvm->ops.write = e1000_write_nvm_ich8lan;
	return E1000_SUCCESS;
}

s32 e1000_acquire_nvm_ich8lan(struct e1000_hw *hw)
{
	ich_spec(hw).nvm_lock = 1;
	return E1000_SUCCESS;
}

void e1000_release_nvm_ich8lan(struct e1000_hw *hw)
{
	ich_spec(hw).nvm_lock = 0;
}

s32 e1000_acquire_swflag_ich8lan(struct e1000_hw *hw)
{
	ich_spec(hw).swflag_lock = 1;
	u32 v = 0;
	unsigned i = 0;
	for (; i < SWFLAG_FREE_POLLS; i++) {
		v = E1000_READ_REG(hw, EXT_CONFIG_CTRL);
		if (!(v & EXT_CONFIG_CTRL_SWFLAG))
			break;
		msec_delay(1);
	}
	if (i == SWFLAG_FREE_POLLS) {
		/* Held by the firmware: leave its bit alone. */
		ich_spec(hw).swflag_lock = 0;
		return E1000_ERR_CONFIG;
	}
	E1000_WRITE_REG(hw, EXT_CONFIG_CTRL, v | EXT_CONFIG_CTRL_SWFLAG);
	for (i = 0; i < SWFLAG_LATCH_POLLS; i++) {
		v = E1000_READ_REG(hw, EXT_CONFIG_CTRL);
		if (v & EXT_CONFIG_CTRL_SWFLAG)
			return E1000_SUCCESS;
		msec_delay(1);
	}
	E1000_WRITE_REG(hw, EXT_CONFIG_CTRL, v & ~EXT_CONFIG_CTRL_SWFLAG);
	ich_spec(hw).swflag_lock = 0;
	return E1000_ERR_CONFIG;
}

void e1000_release_swflag_ich8lan(struct e1000_hw *hw)
{
	/* A set bit this driver does not hold is the firmware's: leave it. */
	if (ich_spec(hw).swflag_lock == 0)
		return;
	const u32 v = E1000_READ_REG(hw, EXT_CONFIG_CTRL);
	if (v & EXT_CONFIG_CTRL_SWFLAG)
		E1000_WRITE_REG(hw, EXT_CONFIG_CTRL, v & ~EXT_CONFIG_CTRL_SWFLAG);
	ich_spec(hw).swflag_lock = 0;
}

s32 e1000_flash_cycle_init_ich8lan(struct e1000_hw *hw)
{
	const u16 st = flash_status(hw);
	if (!(st & ICH_FLASH_STATUS_FLVALID))
		return E1000_ERR_NVM;
	set_flash_status(hw, st | ICH_FLASH_STATUS_FCERR | ICH_FLASH_STATUS_DAEL);
	if (!(st & ICH_FLASH_STATUS_SCIP)) {
		set_flash_status(hw, st | ICH_FLASH_STATUS_FDONE | ICH_FLASH_STATUS_FCERR | ICH_FLASH_STATUS_DAEL);
		return E1000_SUCCESS;
	}
	for (unsigned i = 0; i < FLASH_CYCLE_POLLS; i++) {
		const u16 now = flash_status(hw);
		if (!(now & ICH_FLASH_STATUS_SCIP)) {
			set_flash_status(hw, now | ICH_FLASH_STATUS_FDONE);
			return E1000_SUCCESS;
		}
		usec_delay(1);
	}
	return E1000_ERR_NVM;
}

s32 e1000_read_flash_data_ich8lan(struct e1000_hw *hw, u32 offset, u8 size, u16 *data)
{
	/* The byte count field holds 1 to 4; this routine reads words and bytes only. */
	if (size < 1 || size > 2 || offset > ICH_FLASH_LINEAR_ADDR_MASK)
		return E1000_ERR_NVM;
	u32 v = 0;
	const s32 ret = flash_rw(hw, ICH_CYCLE_READ, size, hw->nvm.flash_base_addr + offset, nullptr, &v);
	if (ret == E1000_SUCCESS)
		*data = size == 1 ? u16(v & 0xff) : u16(v & 0xffff);
	return ret;
}

s32 e1000_read_flash_data32_ich8lan(struct e1000_hw *hw, u32 offset, u32 *data)
{
	if (offset > ICH_FLASH_LINEAR_ADDR_MASK || !spt(hw))
		return E1000_ERR_NVM;
	return flash_rw(hw, ICH_CYCLE_READ, 4, hw->nvm.flash_base_addr + offset, nullptr, data);
}

s32 e1000_write_flash_data32_ich8lan(struct e1000_hw *hw, u32 offset, u32 data)
{
	if (spt(hw) && offset > ICH_FLASH_LINEAR_ADDR_MASK)
		return E1000_ERR_NVM;
	return flash_rw(hw, ICH_CYCLE_WRITE, 4, hw->nvm.flash_base_addr + (offset & ICH_FLASH_LINEAR_ADDR_MASK), &data,
			nullptr);
}

s32 e1000_retry_write_flash_byte_ich8lan(struct e1000_hw *hw, u32 offset, u8 byte)
{
	return with_write_retries([&] { return write_flash_byte(hw, offset, byte); });
}

s32 e1000_erase_flash_bank_ich8lan(struct e1000_hw *hw, u32 bank)
{
	const u32 bank_bytes = hw->nvm.flash_bank_size * 2;
	const u32 start = hw->nvm.flash_base_addr + (bank == 1 ? bank_bytes : 0);
	u32 sector, count;
	switch ((flash_status(hw) & ICH_FLASH_STATUS_BERASE_MASK) >> ICH_FLASH_STATUS_BERASE_SHIFT) {
	case 0:
		sector = 256;
		count = bank_bytes / 256;
		break;
	case 1:
		sector = 4 * 1024;
		count = 1;
		break;
	case 2:
		sector = 8 * 1024;
		count = 1;
		break;
	default:
		sector = 64 * 1024;
		count = 1;
		break;
	}
	unsigned budget = FLASH_ERASE_BUDGET;
	for (u32 j = 0; j < count; j++) {
		for (;;) {
			s32 ret;
			const attempt a = flash_attempt(hw, ICH_CYCLE_ERASE, 0, start + j * sector, nullptr, nullptr, &ret);
			if (a == attempt::done)
				break;
			if (a == attempt::failed)
				return ret;
			if (--budget == 0)
				return E1000_ERR_NVM;
		}
	}
	return E1000_SUCCESS;
}

s32 e1000_valid_nvm_bank_detect_ich8lan(struct e1000_hw *hw, u32 *bank)
{
	*bank = 0;
	const u32 bank1_bytes = hw->nvm.flash_bank_size * 2;
	if (hw->mac.type == e1000_ich8lan || hw->mac.type == e1000_ich9lan) {
		const u32 nvm_ctrl = E1000_READ_REG(hw, NVM_CTRL);
		if ((nvm_ctrl & NVM_CTRL_SEC1VAL_VALID) == NVM_CTRL_SEC1VAL_VALID) {
			*bank = (nvm_ctrl & NVM_CTRL_SEC1VAL) ? 1 : 0;
			return E1000_SUCCESS;
		}
	} else if (spt(hw)) {
		const u32 at = 2 * NVM_SIGNATURE_WORD;
		for (u32 b = 0; b < 2; b++) {
			u32 dword = 0;
			const s32 ret = e1000_read_flash_data32_ich8lan(hw, at + b * bank1_bytes, &dword);
			if (ret != E1000_SUCCESS) {
				*bank = 0;
				return ret;
			}
			if ((dword & NVM_SIGNATURE_MASK) == NVM_SIGNATURE_VALID) {
				*bank = b;
				return E1000_SUCCESS;
			}
		}
		*bank = 0;
		return E1000_ERR_NVM;
	}
	for (u32 b = 0; b < 2; b++) {
		u16 byte = 0;
		const s32 ret = e1000_read_flash_data_ich8lan(hw, SIGNATURE_HIGH_BYTE + b * bank1_bytes, 1, &byte);
		if (ret != E1000_SUCCESS) {
			*bank = 0;
			return ret;
		}
		if ((byte & (NVM_SIGNATURE_MASK >> 8)) == (NVM_SIGNATURE_VALID >> 8)) {
			*bank = b;
			return E1000_SUCCESS;
		}
	}
	*bank = 0;
	return E1000_ERR_NVM;
}

s32 e1000_read_nvm_ich8lan(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	u32 act;
	if (!begin_read(hw, offset, words, &act))
		return E1000_ERR_NVM;
	s32 ret = E1000_SUCCESS;
	for (u16 i = 0; i < words; i++) {
		const struct e1000_shadow_word &w = ich_spec(hw).shadow_words[offset + i];
		if (w.dirty) {
			data[i] = w.value;
			continue;
		}
		ret = e1000_read_flash_data_ich8lan(hw, (act + i) * 2, 2, &data[i]);
		if (ret != E1000_SUCCESS)
			break;
	}
	hw->nvm.ops.release(hw);
	return ret;
}

s32 e1000_read_nvm_spt(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	u32 act;
	if (!begin_read(hw, offset, words, &act))
		return E1000_ERR_NVM;
	const struct e1000_shadow_word *sh = &ich_spec(hw).shadow_words[offset];
	s32 ret = E1000_SUCCESS;
	for (u32 i = 0; i < words; i += 2) {
		u32 dword = 0;
		if (words - i == 1) {
			if (sh[i].dirty) {
				data[i] = sh[i].value;
				break;
			}
			const u32 at = act + i;
			ret = e1000_read_flash_data32_ich8lan(hw, (at & ~1u) * 2, &dword);
			if (ret != E1000_SUCCESS)
				break;
			data[i] = (at & 1) ? u16(dword >> 16) : u16(dword);
			break;
		}
		if (!(sh[i].dirty && sh[i + 1].dirty)) {
			ret = e1000_read_flash_data32_ich8lan(hw, (act + i) * 2, &dword);
			if (ret != E1000_SUCCESS)
				break;
		}
		data[i] = sh[i].dirty ? sh[i].value : u16(dword);
		data[i + 1] = sh[i + 1].dirty ? sh[i + 1].value : u16(dword >> 16);
	}
	hw->nvm.ops.release(hw);
	return ret;
}

s32 e1000_write_nvm_ich8lan(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	if (!nvm_range_ok(hw, offset, words))
		return E1000_ERR_NVM;
	hw->nvm.ops.acquire(hw);
	for (u16 i = 0; i < words; i++) {
		ich_spec(hw).shadow_words[offset + i].value = data[i];
		ich_spec(hw).shadow_words[offset + i].dirty = true;
	}
	hw->nvm.ops.release(hw);
	return E1000_SUCCESS;
}

s32 e1000_update_nvm_checksum_ich8lan(struct e1000_hw *hw)
{
	u32 old_off, new_off;
	bool go = false;
	s32 ret = begin_commit(hw, &old_off, &new_off, &go);
	if (!go)
		return ret;
	for (u32 i = 0; i < E1000_SHADOW_RAM_WORDS && ret == E1000_SUCCESS; i++) {
		const struct e1000_shadow_word &w = ich_spec(hw).shadow_words[i];
		u16 data = w.value;
		if (!w.dirty && (ret = e1000_read_flash_data_ich8lan(hw, (old_off + i) * 2, 2, &data)) != E1000_SUCCESS)
			break;
		/* The new bank reads 11b (commit under way) until it is complete. */
		if (i == NVM_SIGNATURE_WORD)
			data |= NVM_SIGNATURE_MASK;
		const u32 at = (new_off + i) * 2;
		usec_delay(FLASH_WRITE_WAIT_US);
		ret = e1000_retry_write_flash_byte_ich8lan(hw, at, u8(data));
		if (ret != E1000_SUCCESS)
			break;
		usec_delay(FLASH_WRITE_WAIT_US);
		ret = e1000_retry_write_flash_byte_ich8lan(hw, at + 1, u8(data >> 8));
	}
	if (ret == E1000_SUCCESS) {
		u16 sig = 0;
		ret = e1000_read_flash_data_ich8lan(hw, new_off * 2 + 2 * NVM_SIGNATURE_WORD, 2, &sig);
		if (ret == E1000_SUCCESS) {
			sig &= ~u16(0x4000); /* 11b to 10b: valid */
			ret = e1000_retry_write_flash_byte_ich8lan(hw, new_off * 2 + SIGNATURE_HIGH_BYTE, u8(sig >> 8));
		}
	}
	/* Programming only clears bits, so the old signature can go to 00b without an erase. */
	if (ret == E1000_SUCCESS)
		ret = e1000_retry_write_flash_byte_ich8lan(hw, old_off * 2 + SIGNATURE_HIGH_BYTE, 0);
	return finish_commit(hw, ret);
}

s32 e1000_update_nvm_checksum_spt(struct e1000_hw *hw)
{
	u32 old_off, new_off;
	bool go = false;
	s32 ret = begin_commit(hw, &old_off, &new_off, &go);
	if (!go)
		return ret;
	const struct e1000_shadow_word *sh = ich_spec(hw).shadow_words;
	for (u32 i = 0; i < E1000_SHADOW_RAM_WORDS; i += 2) {
		u32 dword = 0;
		ret = e1000_read_flash_data32_ich8lan(hw, (old_off + i) * 2, &dword);
		if (sh[i].dirty)
			dword = (dword & 0xffff0000u) | sh[i].value;
		if (sh[i + 1].dirty)
			dword = (dword & 0x0000ffffu) | u32(sh[i + 1].value) << 16;
		if (ret != E1000_SUCCESS)
			break;
		/* Word 0x13 is the high half of this dword: 11b while the commit runs. */
		if (i == NVM_SIGNATURE_WORD - 1)
			dword |= u32(NVM_SIGNATURE_MASK) << 16;
		usec_delay(FLASH_WRITE_WAIT_US);
		ret = retry_write_flash_dword(hw, (new_off + i) * 2, dword);
		if (ret != E1000_SUCCESS)
			break;
	}
	const u32 sig_dword = (NVM_SIGNATURE_WORD - 1) * 2;
	u32 dword = 0;
	if (ret == E1000_SUCCESS && (ret = e1000_read_flash_data32_ich8lan(hw, new_off * 2 + sig_dword, &dword)) ==
					    E1000_SUCCESS)
		ret = retry_write_flash_dword(hw, new_off * 2 + sig_dword, dword & ~(0x4000u << 16));
	if (ret == E1000_SUCCESS && (ret = e1000_read_flash_data32_ich8lan(hw, old_off * 2 + sig_dword, &dword)) ==
					    E1000_SUCCESS)
		ret = retry_write_flash_dword(hw, old_off * 2 + sig_dword, dword & 0x00ffffffu);
	return finish_commit(hw, ret);
}

s32 e1000_validate_nvm_checksum_ich8lan(struct e1000_hw *hw)
{
	const bool compat = ich_at_least(hw, e1000_pch_lpt);
	const u16 word = compat ? NVM_COMPAT : NVM_FUTURE_INIT_WORD1;
	const u16 valid = compat ? NVM_COMPAT_VALID_CSUM : NVM_FUTURE_INIT_WORD1_VALID_CSUM;
	u16 data = 0;
	s32 ret = hw->nvm.ops.read(hw, word, 1, &data);
	if (ret != E1000_SUCCESS)
		return ret;
	if (!(data & valid)) {
		data |= valid;
		if ((ret = hw->nvm.ops.write(hw, word, 1, &data)) != E1000_SUCCESS)
			return ret;
		if ((ret = hw->nvm.ops.update(hw)) != E1000_SUCCESS)
			return ret;
	}
	return e1000_validate_nvm_checksum_generic(hw);
}

s32 e1000_valid_led_default_ich8lan(struct e1000_hw *hw, u16 *data)
{
	const s32 ret = hw->nvm.ops.read(hw, NVM_ID_LED_SETTINGS, 1, data);
	if (ret != E1000_SUCCESS)
		return ret;
	if (*data == 0x0000 || *data == 0xffff)
		*data = ID_LED_DEFAULT_ICH8LAN;
	return E1000_SUCCESS;
}
