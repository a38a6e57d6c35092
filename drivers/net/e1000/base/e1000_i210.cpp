/* The i210 and i211 NVM, iNVM, semaphore, MMD access and init (e1000_i210.h). */
#include "e1000_i210.h"

#include "e1000_82575.h"
#include "e1000_82575_nvm.h"
#include "e1000_82575_regs.h"
#include "e1000_api.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace {

// Bounds the wait for a single word, not for a request: 100000 polls at 5 us give each word at
// least half a second before write_srwr gives up.
constexpr unsigned SRWR_POLLS = 100000;  /* 5 us apart */
constexpr unsigned FLUDONE_POLLS = 20000; /* 5 us apart: 100 ms */
constexpr unsigned CFG_DONE_POLLS = 100;  /* 1 ms apart */
constexpr unsigned PLL_TRIES = 5;

/* iNVM records: the type in bits 0-2 of a record's first dword. */
constexpr u32 INVM_TYPE_MASK = 0x7;
constexpr u32 INVM_UNINITIALIZED = 0, INVM_WORD_AUTOLOAD = 1, INVM_CSR_AUTOLOAD = 2, INVM_RSA_KEY_SHA256 = 4;
// A scan has to step over these payload dwords, since their low three bits are data and could look
// like a record type.
constexpr unsigned INVM_CSR_DWORDS = 1, INVM_RSA_DWORDS = 8; /* payload after the header */
// For example, dword 0x202f1401 has type 1, address (0x202f1401 >> 9) & 0x7f = 0x0a and data
// 0x202f.
constexpr u32 INVM_WORD_ADDR_SHIFT = 9, INVM_WORD_ADDR_MASK = 0x7f, INVM_WORD_DATA_SHIFT = 16;

/* iNVM version fields */
constexpr u32 INVM_VER_FIELD_ONE = 0x1ff8, INVM_VER_FIELD_TWO = 0x7fe000, INVM_IMGTYPE_FIELD = 0x1f800000;
// One dword holds two 10-bit version fields, in bits 3-12 and 13-22, and a 6-bit image type in
// bits 23-28. The flags in bits 0-1 lie outside all three.
constexpr unsigned INVM_VER_FIELD_ONE_SHIFT = 3, INVM_VER_FIELD_TWO_SHIFT = 13, INVM_IMGTYPE_SHIFT = 23;
constexpr u32 INVM_RECORD_FLAGS = 0x3;
constexpr u16 INVM_MAJOR_MASK = 0x3f0, INVM_MINOR_MASK = 0xf;
constexpr unsigned INVM_MAJOR_SHIFT = 4;

/* iNVM words and the defaults of those that may lack a record */
constexpr u16 NVM_MAC_ADDR = 0x00, NVM_INIT_CTRL_2 = 0x0f, NVM_INIT_CTRL_4 = 0x13, NVM_LED_1_CFG = 0x1c,
	      NVM_LED_0_2_CFG = 0x1f, NVM_SUB_DEV_ID = 0x0b, NVM_SUB_VEN_ID = 0x0c, NVM_DEV_ID = 0x0d,
	      NVM_VEN_ID = 0x0e, NVM_PLL_AUTOLOAD = 0x0a;
constexpr u16 NVM_INIT_CTRL_2_DEFAULT = 0x7243, NVM_INIT_CTRL_4_DEFAULT = 0x00c1, NVM_LED_1_CFG_DEFAULT = 0x0184,
	      NVM_LED_0_2_CFG_DEFAULT = 0x200c, NVM_LED_DEFAULT = 0xffff, NVM_RESERVED_WORD = 0xffff;
constexpr u16 PLL_AUTOLOAD_DEFAULT = 0x202f, PLL_WORKAROUND_BIT = 0x0010;

/* The internal PHY's PLL frequency register: page 0xfc, register 0x0e. */
constexpr u32 PHY_PLL_FREQ = 0xfcu << GS40G_PAGE_SHIFT_BITS | 0x0e;
// Compared with the low byte only: 0x12ff counts as unconfigured, 0x12fe as configured.
constexpr u16 PHY_PLL_UNCONF = 0xff;

constexpr u16 ID_LED_DEFAULT_I210_SERDES = 0x0118, ID_LED_DEFAULT_I210 = 0x0819;

/* MMD access through clause-22 registers 13 (control) and 14 (address/data). */
constexpr u32 MMDAC = 13, MMDAAD = 14;
constexpr u16 MMDAC_FUNC_DATA = 0x4000;

/* Waits for a bit of SRWR or NVM_CTRL, `polls` reads 5 us apart. */
bool wait_bit(struct e1000_hw *hw, u32 reg, u32 bit, unsigned polls)
{
	// The register is read before the first delay, so a bit that is already set costs no wait.
	for (unsigned i = 0; i < polls; i++) {
		if (E1000_READ_REG(hw, reg) & bit)
			return true;
		usec_delay(5);
	}
	return false;
}

/* Shadow-RAM words written one at a time; the caller holds the NVM. */
s32 write_srwr(struct e1000_hw *hw, u16 offset, u16 words, const u16 *data)
{
	// Each word must report done before the next command is written to the same register. After a
	// timeout the words already accepted stay in the shadow RAM, so a failed call may have written
	// part of its range.
	for (u16 i = 0; i < words; i++) {
		const u32 cmd = u32(offset + i) << SRWR_ADDR_SHIFT | u32(data[i]) << SRWR_DATA_SHIFT | SRWR_START;
		E1000_WRITE_REG(hw, SHADOW_RAM_WRITE, cmd);
		if (!wait_bit(hw, SHADOW_RAM_WRITE, SRWR_DONE, SRWR_POLLS))
			return E1000_ERR_NVM;
	}
	return E1000_SUCCESS;
}

/* A write range the shadow RAM holds and its address field can name. */
bool srwr_range_ok(const struct e1000_hw *hw, u16 offset, u16 words)
{
	// The sum is taken in 32 bits so that it cannot wrap: offset 0xffff with 1 word ends at
	// 0x10000 and is refused, where a 16-bit end would be 0 and pass. An empty range is refused
	// too, which is why e1000_write_nvm_srwr_i210 answers zero words before asking.
	const u32 end = u32(offset) + words;
	return words != 0 && offset < hw->nvm.word_size && end <= hw->nvm.word_size && end <= SRWR_ADDR_LIMIT;
}

/* The first word-autoload record of `address`; E1000_ERR_INVM_NOT_FOUND if none. */
s32 read_invm_word(struct e1000_hw *hw, u8 address, u16 *data)
{
	// Walks the records from the front and stops at the first match, so an earlier record for an
	// address hides later ones. `data` is written only on success.
	for (u32 i = 0; i < INVM_SIZE; i++) {
		const u32 dword = E1000_READ_REG(hw, INVM_DATA(i));
		const u32 type = dword & INVM_TYPE_MASK;
		// An uninitialized dword ends the used area; nothing behind it is looked at.
		if (type == INVM_UNINITIALIZED)
			break;
		if (type == INVM_CSR_AUTOLOAD) {
			i += INVM_CSR_DWORDS;
		} else if (type == INVM_RSA_KEY_SHA256) {
			// The loop's own increment then passes the header: a key record at dword 2 moves i to
			// 10, and the next header is read at 11.
			i += INVM_RSA_DWORDS;
		} else if (type == INVM_WORD_AUTOLOAD &&
			   ((dword >> INVM_WORD_ADDR_SHIFT) & INVM_WORD_ADDR_MASK) == address) {
			*data = u16(dword >> INVM_WORD_DATA_SHIFT);
			return E1000_SUCCESS;
		}
	}
	return E1000_ERR_INVM_NOT_FOUND;
}

/* What a word that may lack a record reads as without one. */
u16 invm_default(u16 word)
{
	switch (word) {
	case NVM_INIT_CTRL_2:
		return NVM_INIT_CTRL_2_DEFAULT;
	case NVM_INIT_CTRL_4:
		return NVM_INIT_CTRL_4_DEFAULT;
	case NVM_LED_1_CFG:
		return NVM_LED_1_CFG_DEFAULT;
	case NVM_LED_0_2_CFG:
		return NVM_LED_0_2_CFG_DEFAULT;
	default:
		return NVM_LED_DEFAULT;
	}
}

// `w` has no value unless the lookup succeeded, so the status must be tested before it is used.
u16 invm_word_or(struct e1000_hw *hw, u8 address, u16 fallback)
{
	u16 w;
	return read_invm_word(hw, address, &w) == E1000_SUCCESS ? w : fallback;
}

/* One PLL check and, when it is unconfigured, one PHY reset with the
 * workaround autoload word: true when the PLL was configured. */
bool pll_configured_or_reset(struct e1000_hw *hw, u16 nvm_word, u32 wuc)
{
	/* A failed read counts as unconfigured rather than as a value. */
	u16 phy_word = PHY_PLL_UNCONF;
	if (e1000_read_phy_reg_gs40g(hw, PHY_PLL_FREQ, &phy_word) != E1000_SUCCESS)
		phy_word = PHY_PLL_UNCONF;
	// This is the only way to report success. After a reset the function returns false, and the
	// caller's next try reads the register again to see whether it helped.
	if ((phy_word & PHY_PLL_UNCONF) != PHY_PLL_UNCONF)
		return true;
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_PHY_RST);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, E1000_READ_REG(hw, DEV_CTRL_EXT) | DEV_CTRL_EXT_PHYPDEN | DEV_CTRL_EXT_SDLPE);
	E1000_WRITE_REG(hw, WAKEUP_CTRL, 0);
	// With the default word 0x202f this gives 0x203f. The plain word is written back further down,
	// so the changed one is in the autoload register only during the power-state sequence.
	const u16 workaround = u16(nvm_word | PLL_WORKAROUND_BIT);
	E1000_WRITE_REG(hw, NVM_AUTOLOAD_CTRL,
			u32(NVM_PLL_AUTOLOAD) << NVM_AUTOLOAD_ADDR_SHIFT | u32(workaround) << NVM_AUTOLOAD_DATA_SHIFT);
	/* A trip through D3 reloads the PHY with that word. */
	u16 pmcsr = 0;
	e1000_read_pci_cfg(hw, PCI_PMCSR, &pmcsr);
	u16 d3 = u16(pmcsr | PCI_PMCSR_D3);
	e1000_write_pci_cfg(hw, PCI_PMCSR, &d3);
	msec_delay(1);
	u16 d0 = u16(pmcsr & ~PCI_PMCSR_D3);
	e1000_write_pci_cfg(hw, PCI_PMCSR, &d0);
	E1000_WRITE_REG(hw, NVM_AUTOLOAD_CTRL,
			u32(NVM_PLL_AUTOLOAD) << NVM_AUTOLOAD_ADDR_SHIFT | u32(nvm_word) << NVM_AUTOLOAD_DATA_SHIFT);
	E1000_WRITE_REG(hw, WAKEUP_CTRL, wuc);
	return false;
}

// Saves the wake-up and MDIO settings once, ahead of the retries, because each failed try clears
// WAKEUP_CTRL and must restore the original value rather than one read in between. The
// external-MDIO bit stays clear while the internal PHY is accessed.
s32 pll_workaround_i210(struct e1000_hw *hw)
{
	const u32 wuc = E1000_READ_REG(hw, WAKEUP_CTRL);
	const u32 mdicnfg = E1000_READ_REG(hw, MDI_CFG);
	E1000_WRITE_REG(hw, MDI_CFG, mdicnfg & ~MDI_EXT_MDIO);
	const u16 nvm_word = invm_word_or(hw, NVM_PLL_AUTOLOAD, PLL_AUTOLOAD_DEFAULT);
	s32 ret = E1000_ERR_PHY;
	for (unsigned i = 0; i < PLL_TRIES; i++)
		if (pll_configured_or_reset(hw, nvm_word, wuc)) {
			ret = E1000_SUCCESS;
			break;
		}
	// Reached with either result, so the MDIO routing is restored even when all tries fail.
	E1000_WRITE_REG(hw, MDI_CFG, mdicnfg);
	return ret;
}

u16 ver_field_one(u32 r) { return u16((r & INVM_VER_FIELD_ONE) >> INVM_VER_FIELD_ONE_SHIFT); }
u16 ver_field_two(u32 r) { return u16((r & INVM_VER_FIELD_TWO) >> INVM_VER_FIELD_TWO_SHIFT); }
u8 img_type_field(u32 r) { return u8((r & INVM_IMGTYPE_FIELD) >> INVM_IMGTYPE_SHIFT); }

/* The version, scanning the records from the end. */
bool find_invm_version(const u32 *buf, u16 *version)
{
	// `next` is the dword one above `r`, which the previous pass examined as `r`. The scan moves
	// down looking for the boundary between empty and filled fields, and the last filled field is
	// the version. Dword 0 and the topmost dword are never read.
	for (u32 i = 1; i < INVM_SIZE - 2; i++) {
		const u32 r = buf[INVM_SIZE - 2 - i], next = buf[INVM_SIZE - 1 - i];
		const bool flags = (r & INVM_RECORD_FLAGS) != 0;
		// An empty first field at the top is reported as version 0 and found, not as a failure.
		if (i == 1 && ver_field_one(r) == 0) {
			*version = 0;
			return true;
		}
		if (i == 1 && ver_field_two(r) == 0) {
			*version = ver_field_one(r);
			return true;
		}
		// `r` holds no version here, either because its first field is empty or because its flags
		// mark it as something else, so the latest one is the second field of the dword above.
		if ((ver_field_one(r) == 0 && !flags) || (flags && i != 1)) {
			*version = ver_field_two(next);
			return true;
		}
		// Only the first field is filled, so it is the latest. For example, r = 0xa8 has clear
		// flags, an empty second field and a first field of 0xa8 >> 3 = 0x15.
		if (ver_field_two(r) == 0 && !flags) {
			*version = ver_field_one(r);
			return true;
		}
	}
	return false;
}

bool find_invm_image_type(const u32 *buf, u8 *type)
{
	// Same downward scan as for the version, but with one field per dword, so the value is always
	// taken from the dword above the boundary, or is 0 when the top one is empty.
	for (u32 i = 1; i < INVM_SIZE - 2; i++) {
		const u32 r = buf[INVM_SIZE - 2 - i], next = buf[INVM_SIZE - 1 - i];
		const bool flags = (r & INVM_RECORD_FLAGS) != 0;
		if (i == 1 && img_type_field(r) == 0) {
			*type = 0;
			return true;
		}
		if ((!flags && img_type_field(r) == 0) || (flags && i != 1)) {
			*type = img_type_field(next);
			return true;
		}
	}
	return false;
}

} // namespace

void e1000_init_function_pointers_i210(struct e1000_hw *hw)
{
	// Must come first: the assignments below replace entries of the table it sets up.
	e1000_init_function_pointers_82575(hw);
	hw->nvm.ops.init_params = e1000_init_nvm_params_i210;
	hw->nvm.ops.words_in_invm = [](struct e1000_hw *h) -> e1000_bool { return !e1000_get_flash_presence_i210(h); };
	hw->nvm.ops.read_invm_version = e1000_read_invm_version;
}

// The slots are filled even when the 82575 step fails; its status is only passed on at the end.
// Flash presence decides the set: with flash, reads and writes go through the locking chunked
// functions, while an iNVM part gets null write, validate and update operations because it has no
// image to change or checksum.
s32 e1000_init_nvm_params_i210(struct e1000_hw *hw)
{
	const s32 ret = e1000_init_nvm_params_82575(hw);
	struct e1000_nvm_info *nvm = &hw->nvm;
	nvm->ops.acquire = e1000_acquire_nvm_i210;
	nvm->ops.release = e1000_release_nvm_i210;
	nvm->ops.valid_led_default = e1000_valid_led_default_i210;
	if (e1000_get_flash_presence_i210(hw)) {
		nvm->type = e1000_nvm_flash_hw;
		nvm->ops.read = e1000_read_nvm_srrd_i210;
		nvm->ops.write = e1000_write_nvm_srwr_i210;
		nvm->ops.validate = e1000_validate_nvm_checksum_i210;
		nvm->ops.update = e1000_update_nvm_checksum_i210;
	} else {
		nvm->type = e1000_nvm_invm;
		nvm->ops.read = e1000_read_invm_i210;
		nvm->ops.write = e1000_null_write_nvm;
		nvm->ops.validate = e1000_null_ops_generic;
		nvm->ops.update = e1000_null_ops_generic;
	}
	return ret;
}

s32 e1000_get_hw_semaphore_i210(struct e1000_hw *hw)
{
	// The poll count follows the NVM size, so word_size has to be set before this is called; while
	// it is still 0 each stage polls just once. With 16384 words a stage waits about 16385 x 50
	// us, or 0.8 s.
	const s32 timeout = s32(hw->nvm.word_size) + 1;
	auto wait_smbi_free = [hw, timeout] {
		for (s32 i = 0; i < timeout; i++) {
			if (!(E1000_READ_REG(hw, SW_SEMAPHORE) & SW_SEMAPHORE_SMBI))
				return true;
			usec_delay(50);
		}
		return false;
	};
	if (!wait_smbi_free()) {
		/* A semaphore left set by a driver that died: clear it once. */
		if (!hw->dev_spec._82575.semaphore_clear_once)
			return E1000_ERR_NVM;
		// Cleared before the forced release, so a semaphore that is stuck again later gives an
		// error instead of being forced a second time.
		hw->dev_spec._82575.semaphore_clear_once = false;
		e1000_put_hw_semaphore_generic(hw);
		if (!wait_smbi_free())
			return E1000_ERR_NVM;
	}
	for (s32 i = 0; i < timeout; i++) {
		// The bit counts as owned only if it reads back set after the write. On success the
		// semaphore stays held and the caller must put it back.
		E1000_WRITE_REG(hw, SW_SEMAPHORE, E1000_READ_REG(hw, SW_SEMAPHORE) | SW_SEMAPHORE_SWESMBI);
		if (E1000_READ_REG(hw, SW_SEMAPHORE) & SW_SEMAPHORE_SWESMBI)
			return E1000_SUCCESS;
		usec_delay(50);
	}
	// Gives back what the first stage may have obtained, so that a failure leaves nothing held.
	e1000_put_hw_semaphore_generic(hw);
	return E1000_ERR_NVM;
}

s32 e1000_acquire_swfw_sync_i210(struct e1000_hw *hw, u16 mask)
{
	return ovx::e1000::acquire_swfw_sync(hw, mask, e1000_get_hw_semaphore_i210);
}

void e1000_release_swfw_sync_i210(struct e1000_hw *hw, u16 mask)
{
	ovx::e1000::release_swfw_sync(hw, mask, e1000_get_hw_semaphore_i210);
}

s32 e1000_acquire_nvm_i210(struct e1000_hw *hw)
{
	return e1000_acquire_swfw_sync_i210(hw, E1000_SWFW_EEP_SM);
}

void e1000_release_nvm_i210(struct e1000_hw *hw)
{
	e1000_release_swfw_sync_i210(hw, E1000_SWFW_EEP_SM);
}

namespace {

/* Runs `access` on chunks of at most E1000_EERD_EEWR_MAX_COUNT words, each
 * under the NVM resource, so that the firmware gets the NVM in between. */
template <typename F> s32 by_chunks(struct e1000_hw *hw, u16 offset, u16 words, u16 *data, F access)
{
	// The 32-bit index keeps the loop from wrapping for word counts near 65535. If the limit were
	// 512, 1200 words would run as 512, 512 and 176. Other users can get in between chunks, so a
	// long transfer is not one atomic snapshot, and a failure leaves the earlier chunks done.
	for (u32 i = 0; i < words; i += E1000_EERD_EEWR_MAX_COUNT) {
		const u16 count = u16(words - i < E1000_EERD_EEWR_MAX_COUNT ? words - i : E1000_EERD_EEWR_MAX_COUNT);
		if (hw->nvm.ops.acquire(hw) != E1000_SUCCESS)
			return E1000_ERR_SWFW_SYNC;
		const s32 ret = access(u16(offset + i), count, data + i);
		// Released before the status is looked at, so a failed chunk does not keep the NVM.
		hw->nvm.ops.release(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	return E1000_SUCCESS;
}

} // namespace

// Takes the NVM itself for each chunk. Code that already holds it calls e1000_read_nvm_eerd
// directly, as the checksum functions below do.
s32 e1000_read_nvm_srrd_i210(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	return by_chunks(hw, offset, words, data,
			 [hw](u16 off, u16 count, u16 *d) { return e1000_read_nvm_eerd(hw, off, count, d); });
}

// Changes the shadow RAM only. The flash is updated by e1000_update_flash_i210, which
// e1000_update_nvm_checksum_i210 calls after writing a matching checksum.
s32 e1000_write_nvm_srwr_i210(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	if (words == 0)
		return E1000_SUCCESS;
	/* The whole range is checked before the first chunk, so a write that
	 * runs past the end changes nothing. */
	if (!srwr_range_ok(hw, offset, words))
		return E1000_ERR_NVM;
	return by_chunks(hw, offset, words, data,
			 [hw](u16 off, u16 count, u16 *d) { return write_srwr(hw, off, count, d); });
}

s32 e1000_validate_nvm_checksum_i210(struct e1000_hw *hw)
{
	if (hw->nvm.ops.acquire(hw) != E1000_SUCCESS)
		return E1000_ERR_SWFW_SYNC;
	/* The generic check reads through the slot: point it at the unlocked
	 * read while this holds the NVM. */
	auto read = hw->nvm.ops.read;
	hw->nvm.ops.read = e1000_read_nvm_eerd;
	const s32 ret = e1000_validate_nvm_checksum_generic(hw);
	// Restored before the release and whatever the result, since later reads through the slot
	// depend on the locking version.
	hw->nvm.ops.read = read;
	hw->nvm.ops.release(hw);
	return ret;
}

s32 e1000_update_nvm_checksum_i210(struct e1000_hw *hw)
{
	u16 w;
	// A trial read: if the NVM cannot be read at all, this returns before the resource is taken.
	s32 ret = e1000_read_nvm_eerd(hw, 0, 1, &w);
	if (ret != E1000_SUCCESS)
		return ret;
	if (hw->nvm.ops.acquire(hw) != E1000_SUCCESS)
		return E1000_ERR_SWFW_SYNC;
	// The resource is held from the first word summed to the checksum write, so the sum matches
	// what is stored. Arithmetic is modulo 65536: the words before the checksum plus the checksum
	// itself add up to NVM_SUM.
	u16 sum = 0;
	for (u16 i = 0; i < NVM_CHECKSUM_REG; i++) {
		ret = e1000_read_nvm_eerd(hw, i, 1, &w);
		if (ret != E1000_SUCCESS) {
			hw->nvm.ops.release(hw);
			return ret;
		}
		sum = u16(sum + w);
	}
	const u16 checksum = u16(NVM_SUM - sum);
	ret = srwr_range_ok(hw, NVM_CHECKSUM_REG, 1) ? write_srwr(hw, NVM_CHECKSUM_REG, 1, &checksum) : E1000_ERR_NVM;
	hw->nvm.ops.release(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_update_flash_i210(hw);
}

s32 e1000_update_flash_i210(struct e1000_hw *hw)
{
	// Waits for an earlier update to finish before starting a new one; the second wait covers the
	// update started here. Each may take 100 ms.
	if (!wait_bit(hw, NVM_CTRL, NVM_CTRL_FLUDONE_I210, FLUDONE_POLLS))
		return E1000_ERR_NVM;
	E1000_WRITE_REG(hw, NVM_CTRL, E1000_READ_REG(hw, NVM_CTRL) | NVM_CTRL_FLUPD_I210);
	return wait_bit(hw, NVM_CTRL, NVM_CTRL_FLUDONE_I210, FLUDONE_POLLS) ? E1000_SUCCESS : E1000_ERR_NVM;
}

bool e1000_get_flash_presence_i210(struct e1000_hw *hw)
{
	return (E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_FLASH_DETECTED_I210) != 0;
}

// Only offset 0 honours `words`; every other offset stores exactly one word. Offsets without a
// case, 1 and 2 included, read as 0xffff with success, so success does not prove that a record
// exists.
s32 e1000_read_invm_i210(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	switch (offset) {
	case NVM_MAC_ADDR: {
		/* The three address words; never more than the caller's buffer. */
		s32 ret = E1000_SUCCESS;
		// A missing word does not stop the loop: its buffer entry is left as it was, the others
		// are still read, and the error is returned at the end.
		for (u16 i = 0; i < 3 && i < words; i++)
			if (read_invm_word(hw, u8(i), &data[i]) != E1000_SUCCESS)
				ret = E1000_ERR_INVM_NOT_FOUND;
		return ret;
	}
	case NVM_INIT_CTRL_2:
	case NVM_INIT_CTRL_4:
	case NVM_LED_1_CFG:
	case NVM_LED_0_2_CFG:
	case NVM_ID_LED_SETTINGS:
		// Without a record, offset 0x13 reads as 0x00c1, and the ID LED word as 0xffff through the
		// default branch of invm_default.
		data[0] = invm_word_or(hw, u8(offset), invm_default(offset));
		return E1000_SUCCESS;
	case NVM_SUB_DEV_ID:
		// The four identifiers come from the hardware record, which its owner must have filled in
		// beforehand, not from the iNVM.
		data[0] = hw->subsystem_device_id;
		return E1000_SUCCESS;
	case NVM_SUB_VEN_ID:
		data[0] = hw->subsystem_vendor_id;
		return E1000_SUCCESS;
	case NVM_DEV_ID:
		data[0] = hw->device_id;
		return E1000_SUCCESS;
	case NVM_VEN_ID:
		data[0] = hw->vendor_id;
		return E1000_SUCCESS;
	default:
		data[0] = NVM_RESERVED_WORD;
		return E1000_SUCCESS;
	}
}

s32 e1000_read_invm_version(struct e1000_hw *hw, struct e1000_fw_version *invm_ver)
{
	// Both searches work on one copy of the iNVM. They are independent: either one is enough for
	// success, and the fields of the one that found nothing keep their old contents.
	u32 buf[INVM_SIZE];
	for (u32 i = 0; i < INVM_SIZE; i++)
		buf[i] = E1000_READ_REG(hw, INVM_DATA(i));
	s32 status = E1000_ERR_INVM_NOT_FOUND;
	u16 version = 0;
	if (find_invm_version(buf, &version)) {
		// Version 0x15 splits into major 1 and minor 5.
		invm_ver->invm_major = u8((version & INVM_MAJOR_MASK) >> INVM_MAJOR_SHIFT);
		invm_ver->invm_minor = u8(version & INVM_MINOR_MASK);
		status = E1000_SUCCESS;
	}
	u8 type = 0;
	if (find_invm_image_type(buf, &type)) {
		invm_ver->invm_img_type = type;
		status = E1000_SUCCESS;
	}
	return status;
}

s32 e1000_valid_led_default_i210(struct e1000_hw *hw, u16 *data)
{
	// Both defaults have the same type, so swapping them would compile: the serdes value goes
	// first.
	return ovx::e1000::read_led_default(hw, data, ID_LED_DEFAULT_I210_SERDES, ID_LED_DEFAULT_I210);
}

namespace {

// Selects the register in two steps, then switches to data mode and does the access. For device 7,
// register 0x3c: 13 gets 7, 14 gets 0x3c, 13 gets 0x4007, 14 carries the data, and 13 goes back to
// 0. The first failure skips all remaining steps, the final write of 0 included.
s32 xmdio_access(struct e1000_hw *hw, u16 addr, u8 dev_addr, u16 *data, bool read)
{
	struct e1000_phy_info *phy = &hw->phy;
	s32 ret = phy->ops.write_reg(hw, MMDAC, dev_addr);
	if (ret == E1000_SUCCESS)
		ret = phy->ops.write_reg(hw, MMDAAD, addr);
	if (ret == E1000_SUCCESS)
		ret = phy->ops.write_reg(hw, MMDAC, u16(MMDAC_FUNC_DATA | dev_addr));
	if (ret == E1000_SUCCESS)
		ret = read ? phy->ops.read_reg(hw, MMDAAD, data) : phy->ops.write_reg(hw, MMDAAD, *data);
	if (ret == E1000_SUCCESS)
		ret = phy->ops.write_reg(hw, MMDAC, 0);
	return ret;
}

} // namespace

s32 e1000_read_xmdio_reg(struct e1000_hw *hw, u16 addr, u8 dev_addr, u16 *data)
{
	return xmdio_access(hw, addr, dev_addr, data, true);
}

s32 e1000_write_xmdio_reg(struct e1000_hw *hw, u16 addr, u8 dev_addr, u16 data)
{
	return xmdio_access(hw, addr, dev_addr, &data, false);
}

s32 e1000_get_cfg_done_i210(struct e1000_hw *hw)
{
	/* A part that never reports done still works from its defaults. */
	for (unsigned i = 0; i < CFG_DONE_POLLS; i++) {
		// Only port 0's bit is polled, for up to about 100 ms, and a timeout is not reported to
		// the caller.
		if (E1000_READ_REG(hw, NVM_MNG_CTRL) & NVM_MNG_CTRL_CFG_DONE_PORT_0)
			break;
		msec_delay(1);
	}
	return E1000_SUCCESS;
}

s32 e1000_init_hw_i210(struct e1000_hw *hw)
{
	// Only parts running from iNVM need the PLL check. It comes before the common initialisation,
	// and its failure ends the call with the get_cfg_done slot unchanged.
	if (!e1000_get_flash_presence_i210(hw)) {
		const s32 ret = pll_workaround_i210(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	// Set before the 82575 initialisation so that any use of the slot from there on gets this
	// version.
	hw->phy.ops.get_cfg_done = e1000_get_cfg_done_i210;
	return e1000_init_hw_82575(hw);
}
