/*
 * The configuration EEPROM: geometry, reads and writes through the EEPROM
 * read and write registers, SPI bit-bang access through the EEPROM control
 * register with the page writer and page-size learning, the two-level
 * software/firmware semaphore, the checksum and the part-number block.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"

// Callers run this before each access, so it must be cheap when repeated: once the type is no
// longer IXGBE_EEPROM_UNSET it returns at once. That also keeps a page size learned later from
// being reset to 0.
s32 ixgbe_init_eeprom_params_generic(struct ixgbe_hw *hw)
{
	struct ixgbe_hw_eeprom *eeprom = &hw->eeprom;
	if (eeprom->type != IXGBE_EEPROM_UNSET)
		return IXGBE_STATUS_OK;
	// The type is set before the present bit is looked at, so an absent EEPROM is recorded as
	// IXGBE_EEPROM_NONE and not probed again. In that case word_count is not written here.
	eeprom->type = IXGBE_EEPROM_NONE;
	eeprom->semaphore_delay_ms = 10;
	eeprom->page_words = 0;
	const u32 eec = IXGBE_READ_REG(hw, IXGBE_MVALS(hw, EEC));
	if (eec & IXGBE_EEC_PRES) {
		eeprom->type = IXGBE_EEPROM_SPI;
		const u32 size = (eec & IXGBE_EEC_SIZE) >> IXGBE_EEC_SIZE_SHIFT;
		// The size field is an exponent, not a count: if the field and the shift add up to 14, the
		// EEPROM holds 16384 words.
		eeprom->word_count = (u16)(1u << (size + IXGBE_EEPROM_WORD_SIZE_SHIFT));
	}
	// This width decides how many address bits each SPI command sends, and whether part of the
	// address must travel in the opcode.
	eeprom->address_bits = (eec & IXGBE_EEC_ADDR_SIZE) ? 16 : 8;
	return IXGBE_STATUS_OK;
}

namespace {

// With 5 us between polls this bounds the wait for one word at about half a second.
constexpr u32 IXGBE_EERD_EEWR_ATTEMPTS = 100000;

/* offset + words within the EEPROM, in 32 bits so the sum cannot wrap. */
bool ixgbe_eeprom_range_ok(struct ixgbe_hw *hw, u16 offset, u32 words)
{
	// The end is exclusive: with 1024 words, offset 1023 with 1 word passes and offset 1023 with 2
	// words fails.
	return (u32)offset + words <= hw->eeprom.word_count;
}

} // namespace

s32 ixgbe_poll_eerd_eewr_done(struct ixgbe_hw *hw, u32 ee_reg)
{
	const u32 reg = ee_reg == IXGBE_NVM_POLL_READ ? IXGBE_EERD : IXGBE_EEPROM_WRITE_REG;
	for (u32 i = 0; i < IXGBE_EERD_EEWR_ATTEMPTS; i++) {
		if (IXGBE_READ_REG(hw, reg) & IXGBE_EEPROM_RW_REG_DONE)
			return IXGBE_STATUS_OK;
		usec_delay(5);
	}
	return IXGBE_STATUS_EEPROM;
}

// Each word is its own start, poll and fetch. If a poll times out the call stops there, and the
// words already fetched stay in data.
s32 ixgbe_read_eerd_buffer_generic(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (words == 0)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	/* The whole range is checked before any access: a read past the end
	 * must not succeed with whatever the device returns there. */
	if (!ixgbe_eeprom_range_ok(hw, offset, words))
		return IXGBE_STATUS_EEPROM;
	for (u32 i = 0; i < words; i++) {
		// The start bit and the address go in with one write. The result comes back in the same
		// register, in the bits from IXGBE_EEPROM_RW_REG_DATA up, hence the shift after the poll.
		const u32 eerd = (((u32)offset + i) << IXGBE_EEPROM_RW_ADDR_SHIFT) | IXGBE_EEPROM_RW_REG_START;
		IXGBE_WRITE_REG(hw, IXGBE_EERD, eerd);
		const s32 status = ixgbe_poll_eerd_eewr_done(hw, IXGBE_NVM_POLL_READ);
		if (status != IXGBE_STATUS_OK)
			return status;
		data[i] = (u16)(IXGBE_READ_REG(hw, IXGBE_EERD) >> IXGBE_EEPROM_RW_REG_DATA);
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_eerd_generic(struct ixgbe_hw *hw, u16 offset, u16 *data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (offset >= hw->eeprom.word_count)
		return IXGBE_STATUS_EEPROM;
	return ixgbe_read_eerd_buffer_generic(hw, offset, 1, data);
}

s32 ixgbe_write_eewr_buffer_generic(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (words == 0)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	/* Checked in whole first: a write past the end is not partly done. */
	if (!ixgbe_eeprom_range_ok(hw, offset, words))
		return IXGBE_STATUS_EEPROM;
	for (u32 i = 0; i < words; i++) {
		// The register must be idle before it is loaded, or a write still in progress would be
		// disturbed. The second poll below confirms that this word has completed before the next
		// one or the return.
		s32 status = ixgbe_poll_eerd_eewr_done(hw, IXGBE_NVM_POLL_WRITE);
		if (status != IXGBE_STATUS_OK)
			return status;
		const u32 eewr = ((u32)data[i] << IXGBE_EEPROM_RW_REG_DATA) |
				 (((u32)offset + i) << IXGBE_EEPROM_RW_ADDR_SHIFT) | IXGBE_EEPROM_RW_REG_START;
		IXGBE_WRITE_REG(hw, IXGBE_EEPROM_WRITE_REG, eewr);
		status = ixgbe_poll_eerd_eewr_done(hw, IXGBE_NVM_POLL_WRITE);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	return IXGBE_STATUS_OK;
}

// The single-word form passes the address of its own by-value parameter, which stays alive because
// the buffer call finishes before it returns.
s32 ixgbe_write_eewr_generic(struct ixgbe_hw *hw, u16 offset, u16 data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (offset >= hw->eeprom.word_count)
		return IXGBE_STATUS_EEPROM;
	return ixgbe_write_eewr_buffer_generic(hw, offset, 1, &data);
}

/* ---- the two-level semaphore ---- */

namespace {

// At 50 us a try, each of the two stages waits about 100 ms.
constexpr u32 IXGBE_SEMAPHORE_TRIES = 2000;
// At 5 ms a try, the wait for a resource is about one second, plus the time spent taking the
// register semaphore.
constexpr u32 IXGBE_SWFW_TRIES = 200;

// Both levels are dropped in one write, so this also serves the failure path where just the first
// was obtained. The flush pushes the write out to the device before the caller goes on.
void ixgbe_release_eeprom_semaphore(struct ixgbe_hw *hw)
{
	const u32 reg = IXGBE_MVALS(hw, SW_SEMAPHORE);
	IXGBE_WRITE_REG(hw, reg, IXGBE_READ_REG(hw, reg) & ~(IXGBE_SW_SEMAPHORE_DRIVER | IXGBE_SW_SEMAPHORE_SWFW));
	IXGBE_WRITE_FLUSH(hw);
}

} // namespace

// First level: the driver bit, which keeps other driver instances out. Second level: the SWFW bit,
// shared with firmware. On success the caller holds both and must give them back with
// ixgbe_release_eeprom_semaphore; on failure it holds neither.
s32 ixgbe_get_eeprom_semaphore(struct ixgbe_hw *hw)
{
	const u32 reg = IXGBE_MVALS(hw, SW_SEMAPHORE);
	bool free = false;
	for (u32 i = 0; i < IXGBE_SEMAPHORE_TRIES; i++) {
		// Finding the bit clear counts as having taken it; no write follows, because the hardware
		// sets the bit as a result of the read. An extra read of this register would therefore
		// change its state.
		if (!(IXGBE_READ_REG(hw, reg) & IXGBE_SW_SEMAPHORE_DRIVER)) {
			free = true;
			break;
		}
		usec_delay(50);
	}
	if (!free) {
		/* A holder that never lets go is forced out, once. */
		ixgbe_release_eeprom_semaphore(hw);
		usec_delay(50);
		if (IXGBE_READ_REG(hw, reg) & IXGBE_SW_SEMAPHORE_DRIVER)
			return IXGBE_STATUS_EEPROM;
	}
	for (u32 i = 0; i < IXGBE_SEMAPHORE_TRIES; i++) {
		// The write is a request. The bit reads back as set when it was granted, so the read below
		// is the real test.
		IXGBE_WRITE_REG(hw, reg, IXGBE_READ_REG(hw, reg) | IXGBE_SW_SEMAPHORE_SWFW);
		if (IXGBE_READ_REG(hw, reg) & IXGBE_SW_SEMAPHORE_SWFW)
			return IXGBE_STATUS_OK;
		usec_delay(50);
	}
	ixgbe_release_eeprom_semaphore(hw);
	return IXGBE_STATUS_EEPROM;
}

// Takes the resources in mask by setting their software bits in the shared sync register. The
// register semaphore is held just around the read and write of that register, not while waiting,
// so the present holder can get in to clear its bits.
s32 ixgbe_acquire_swfw_sync(struct ixgbe_hw *hw, u32 mask)
{
	const u32 sync = IXGBE_MVALS(hw, SWFW_SYNC);
	const u32 swmask = mask;
	// Firmware marks the same resources in a higher bit group. Both groups must be clear: a
	// resource is busy whichever side owns it.
	const u32 fwmask = mask << IXGBE_SWFW_FW_SHIFT;
	u32 gssr = 0;
	for (u32 i = 0; i < IXGBE_SWFW_TRIES; i++) {
		if (ixgbe_get_eeprom_semaphore(hw) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_SWFW_SYNC;
		gssr = IXGBE_READ_REG(hw, sync);
		if (!(gssr & (fwmask | swmask))) {
			IXGBE_WRITE_REG(hw, sync, gssr | swmask);
			ixgbe_release_eeprom_semaphore(hw);
			return IXGBE_STATUS_OK;
		}
		ixgbe_release_eeprom_semaphore(hw);
		msec_delay(5);
	}
	/* The holder is forced out: its bits as seen at the last try are cleared. */
	(void)ixgbe_get_eeprom_semaphore(hw);
	// Only the requested bits that were seen set are cleared; bits of other resources in the
	// register are kept. The call still reports failure, so the caller does not own the resource
	// and has to acquire it again.
	const u32 stale = gssr & (fwmask | swmask);
	IXGBE_WRITE_REG(hw, sync, IXGBE_READ_REG(hw, sync) & ~stale);
	ixgbe_release_eeprom_semaphore(hw);
	msec_delay(5);
	return IXGBE_STATUS_SWFW_SYNC;
}

void ixgbe_release_swfw_sync(struct ixgbe_hw *hw, u32 mask)
{
	const u32 sync = IXGBE_MVALS(hw, SWFW_SYNC);
	(void)ixgbe_get_eeprom_semaphore(hw);
	// The register is shared by all resources, so the other bits are written back as read. The
	// semaphore around this read and write keeps another holder's change from being lost.
	IXGBE_WRITE_REG(hw, sync, IXGBE_READ_REG(hw, sync) & ~mask);
	ixgbe_release_eeprom_semaphore(hw);
}

/* ---- SPI bit-bang ---- */

namespace {

// At 5 us a try, the wait for the grant is about 5 ms.
constexpr u32 IXGBE_EEPROM_GRANT_ATTEMPTS = 1000;
constexpr u32 IXGBE_EEPROM_MAX_RETRY_SPI = 1000;
constexpr u16 IXGBE_EEPROM_OPCODE_BITS = 8;
// Transfers are cut into pieces of this many words, with the EEPROM released after each one, so
// that a long transfer does not shut out other users.
constexpr u16 IXGBE_EEPROM_CHUNK_WORDS = 256;
constexpr u16 IXGBE_EEPROM_PAGE_PROBE_WORDS = 128;

/* Every change of the control register reaches the EEPROM before the next. */
void ixgbe_eec_put(struct ixgbe_hw *hw, u32 eec)
{
	IXGBE_WRITE_REG(hw, IXGBE_MVALS(hw, EEC), eec);
	IXGBE_WRITE_FLUSH(hw);
	usec_delay(1);
}

u32 ixgbe_eec_get(struct ixgbe_hw *hw) { return IXGBE_READ_REG(hw, IXGBE_MVALS(hw, EEC)); }

void ixgbe_raise_eeprom_clk(struct ixgbe_hw *hw, u32 *eec)
{
	*eec |= IXGBE_EEC_SK;
	ixgbe_eec_put(hw, *eec);
}

void ixgbe_lower_eeprom_clk(struct ixgbe_hw *hw, u32 *eec)
{
	*eec &= ~IXGBE_EEC_SK;
	ixgbe_eec_put(hw, *eec);
}

// Bits arrive most significant first: each round shifts data left, raises the clock, samples and
// lowers the clock. Incoming bits 1, 0, 1 give 5.
u16 ixgbe_shift_in_eeprom_bits(struct ixgbe_hw *hw, u16 count)
{
	u32 eec = ixgbe_eec_get(hw) & ~(IXGBE_EEC_DO | IXGBE_EEC_DI);
	u16 data = 0;
	for (u16 i = 0; i < count; i++) {
		data = (u16)(data << 1);
		ixgbe_raise_eeprom_clk(hw, &eec);
		// The register is read again after the rising clock because the output bit belongs to that
		// clock; the copy from before would hold the previous state.
		eec = ixgbe_eec_get(hw);
		eec &= ~IXGBE_EEC_DI;
		if (eec & IXGBE_EEC_DO)
			data |= 1;
		ixgbe_lower_eeprom_clk(hw, &eec);
	}
	return data;
}

// Raising and then lowering chip select ends the command in progress and leaves the chip selected,
// ready for a new opcode. Without it the next opcode would be taken as more bits of the old
// command.
void ixgbe_standby_eeprom(struct ixgbe_hw *hw)
{
	u32 eec = ixgbe_eec_get(hw);
	eec |= IXGBE_EEC_CS;
	ixgbe_eec_put(hw, eec);
	eec &= ~IXGBE_EEC_CS;
	ixgbe_eec_put(hw, eec);
}

/* Opcodes of 8-bit-address EEPROMs carry address bit 8 (word offsets 128 and up). */
u8 ixgbe_spi_opcode(struct ixgbe_hw *hw, u8 opcode, u16 offset)
{
	if (hw->eeprom.address_bits == 8 && offset >= 128)
		opcode |= IXGBE_EEPROM_A8_OPCODE_SPI;
	return opcode;
}

/* One word read in an acquired, ready EEPROM. */
u16 ixgbe_read_word_bit_bang(struct ixgbe_hw *hw, u16 offset)
{
	ixgbe_standby_eeprom(hw);
	ixgbe_shift_out_eeprom_bits(hw, ixgbe_spi_opcode(hw, IXGBE_EEPROM_READ_OPCODE_SPI, offset),
				    IXGBE_EEPROM_OPCODE_BITS);
	// The chip is addressed in bytes, so the word offset is doubled. With 8 address bits, word 200
	// is byte 400 (0x190): 0x90 is sent here and the ninth bit has already gone out in the opcode.
	ixgbe_shift_out_eeprom_bits(hw, (u16)(offset * 2), hw->eeprom.address_bits);
	const u16 word = ixgbe_shift_in_eeprom_bits(hw, 16);
	// The low byte is stored first, while the shift puts the first byte in the high half. Stored
	// bytes 0x34, 0x12 arrive as 0x3412 and are returned as 0x1234.
	return (u16)((word >> 8) | (word << 8));
}

/* Acquire and wait ready; a failed wait releases. */
s32 ixgbe_acquire_ready(struct ixgbe_hw *hw)
{
	// On success the caller owns the EEPROM and must see that it is released. On failure nothing
	// is held.
	const s32 status = ixgbe_acquire_eeprom(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (ixgbe_ready_eeprom(hw) != IXGBE_STATUS_OK) {
		ixgbe_release_eeprom(hw);
		return IXGBE_STATUS_EEPROM;
	}
	return IXGBE_STATUS_OK;
}

} // namespace

// Sends the low count bits of data, most significant first; for 8 bits the mask starts at 0x80.
// The count must be at least 1, since the mask is built from count - 1.
void ixgbe_shift_out_eeprom_bits(struct ixgbe_hw *hw, u16 data, u16 count)
{
	u32 eec = ixgbe_eec_get(hw);
	u32 mask = 1u << (count - 1);
	for (u16 i = 0; i < count; i++) {
		if (data & mask)
			eec |= IXGBE_EEC_DI;
		else
			eec &= ~IXGBE_EEC_DI;
		// The data line is settled before the clock rises, because the chip samples its input on
		// that edge.
		ixgbe_eec_put(hw, eec);
		ixgbe_raise_eeprom_clk(hw, &eec);
		ixgbe_lower_eeprom_clk(hw, &eec);
		mask >>= 1;
	}
	eec &= ~IXGBE_EEC_DI;
	ixgbe_eec_put(hw, eec);
}

// Two grants are needed in this order: the software/firmware semaphore, then the hardware's own
// request and grant bits for direct pin access. A missing grant undoes both, so a failed call
// leaves nothing held.
s32 ixgbe_acquire_eeprom(struct ixgbe_hw *hw)
{
	if (ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	u32 eec = ixgbe_eec_get(hw);
	IXGBE_WRITE_REG(hw, IXGBE_MVALS(hw, EEC), eec | IXGBE_EEC_REQ);
	bool granted = false;
	for (u32 i = 0; i < IXGBE_EEPROM_GRANT_ATTEMPTS; i++) {
		eec = ixgbe_eec_get(hw);
		if (eec & IXGBE_EEC_GNT) {
			granted = true;
			break;
		}
		usec_delay(5);
	}
	if (!granted) {
		IXGBE_WRITE_REG(hw, IXGBE_MVALS(hw, EEC), eec & ~IXGBE_EEC_REQ);
		ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
		return IXGBE_STATUS_EEPROM;
	}
	// Chip select is active low, so clearing it selects the chip; the clock starts low as the
	// shift routines expect.
	eec &= ~(IXGBE_EEC_CS | IXGBE_EEC_SK);
	ixgbe_eec_put(hw, eec);
	return IXGBE_STATUS_OK;
}

void ixgbe_release_eeprom(struct ixgbe_hw *hw)
{
	u32 eec = ixgbe_eec_get(hw);
	// The chip is deselected with the clock low before the request is dropped, so no stray command
	// is under way when the pins are handed back. The semaphore goes last, mirroring the acquire.
	eec |= IXGBE_EEC_CS;
	eec &= ~IXGBE_EEC_SK;
	ixgbe_eec_put(hw, eec);
	eec &= ~(IXGBE_EEC_SK | IXGBE_EEC_REQ);
	IXGBE_WRITE_REG(hw, IXGBE_MVALS(hw, EEC), eec);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	// The pause after release gives another waiter time to take the semaphore before this caller
	// asks again.
	msec_delay(hw->eeprom.semaphore_delay_ms);
}

// Needs an acquired EEPROM. It reads the chip's status register until the busy bit clears; the
// standby after a busy answer lets the next status command start afresh.
s32 ixgbe_ready_eeprom(struct ixgbe_hw *hw)
{
	for (u32 i = 0; i < IXGBE_EEPROM_MAX_RETRY_SPI; i++) {
		ixgbe_shift_out_eeprom_bits(hw, IXGBE_EEPROM_RDSR_OPCODE_SPI, IXGBE_EEPROM_OPCODE_BITS);
		const u16 status = ixgbe_shift_in_eeprom_bits(hw, 8);
		if (!(status & IXGBE_EEPROM_STATUS_RDY_SPI))
			return IXGBE_STATUS_OK;
		usec_delay(5);
		ixgbe_standby_eeprom(hw);
	}
	return IXGBE_STATUS_EEPROM;
}

s32 ixgbe_read_eeprom_bit_bang_generic(struct ixgbe_hw *hw, u16 offset, u16 *data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (offset >= hw->eeprom.word_count)
		return IXGBE_STATUS_EEPROM;
	const s32 status = ixgbe_acquire_ready(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	*data = ixgbe_read_word_bit_bang(hw, offset);
	ixgbe_release_eeprom(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_eeprom_buffer_bit_bang_generic(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (words == 0)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	if (!ixgbe_eeprom_range_ok(hw, offset, words))
		return IXGBE_STATUS_EEPROM;
	for (u32 done = 0; done < words; done += IXGBE_EEPROM_CHUNK_WORDS) {
		// 600 words go as 256, 256 and 88. If a later acquire fails, the earlier pieces are
		// already in data.
		const u32 n = words - done < IXGBE_EEPROM_CHUNK_WORDS ? words - done : IXGBE_EEPROM_CHUNK_WORDS;
		const s32 status = ixgbe_acquire_ready(hw);
		if (status != IXGBE_STATUS_OK)
			return status;
		for (u32 i = 0; i < n; i++)
			data[done + i] = ixgbe_read_word_bit_bang(hw, (u16)(offset + done + i));
		ixgbe_release_eeprom(hw);
	}
	return IXGBE_STATUS_OK;
}

// The caller must hold an acquired, ready EEPROM, and this function releases it at the end, so
// callers must not release it again. A nonzero page size must be a power of two, because the page
// end is found with a mask.
s32 ixgbe_write_eeprom_buffer_bit_bang(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	const u16 page = hw->eeprom.page_words;
	for (u32 i = 0; i < words;) {
		ixgbe_standby_eeprom(hw);
		// The chip drops its write enable after each write, so the enable is sent for every page.
		// It takes effect when chip select rises, which is why a standby separates it from the
		// write opcode.
		ixgbe_shift_out_eeprom_bits(hw, IXGBE_EEPROM_WREN_OPCODE_SPI, IXGBE_EEPROM_OPCODE_BITS);
		ixgbe_standby_eeprom(hw);
		const u16 at = (u16)(offset + i);
		ixgbe_shift_out_eeprom_bits(hw, ixgbe_spi_opcode(hw, IXGBE_EEPROM_WRITE_OPCODE_SPI, at),
					    IXGBE_EEPROM_OPCODE_BITS);
		ixgbe_shift_out_eeprom_bits(hw, (u16)(at * 2), hw->eeprom.address_bits);
		/* Words of one page go in one command; without a known page size, one word. */
		do {
			const u16 word = data[i];
			ixgbe_shift_out_eeprom_bits(hw, (u16)((word >> 8) | (word << 8)), 16);
			const u16 cur = (u16)(offset + i);
			i++;
			// With pages of 32 words, 5 words at offset 30 go out as 30-31 and then 32-34. Running
			// on past word 31 in one command would wrap to the start of the page.
			if (page == 0 || (cur & (page - 1)) == page - 1)
				break;
		} while (i < words);
		ixgbe_standby_eeprom(hw);
		// The standby starts the chip's internal write; the delay lets it finish before the next
		// command.
		msec_delay(10);
	}
	ixgbe_release_eeprom(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_write_eeprom_generic(struct ixgbe_hw *hw, u16 offset, u16 data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (offset >= hw->eeprom.word_count)
		return IXGBE_STATUS_EEPROM;
	const s32 status = ixgbe_acquire_ready(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	// No release follows, since the page writer has done it.
	return ixgbe_write_eeprom_buffer_bit_bang(hw, offset, 1, &data);
}

namespace {

/* Writes 0..127 at the offset with a page size of 128 and reads the first
 * word back: a page of n words wraps and leaves 128 - n there. */
void ixgbe_detect_eeprom_page_size(struct ixgbe_hw *hw, u16 offset)
{
	u16 pattern[IXGBE_EEPROM_PAGE_PROBE_WORDS];
	for (u16 i = 0; i < IXGBE_EEPROM_PAGE_PROBE_WORDS; i++)
		pattern[i] = i;
	// The page size is set to the probe length so that the writer keeps the words in one command
	// and a smaller page shows itself by wrapping.
	hw->eeprom.page_words = IXGBE_EEPROM_PAGE_PROBE_WORDS;
	if (ixgbe_acquire_ready(hw) != IXGBE_STATUS_OK) {
		hw->eeprom.page_words = 0;
		return;
	}
	(void)ixgbe_write_eeprom_buffer_bit_bang(hw, offset, IXGBE_EEPROM_PAGE_PROBE_WORDS, pattern);
	// Back to unknown first, so a failed read-back leaves the one-word mode in force instead of
	// the probe's assumed size.
	hw->eeprom.page_words = 0;
	if (ixgbe_acquire_ready(hw) != IXGBE_STATUS_OK)
		return;
	// At the start of a 32-word page the words 0, 32, 64 and 96 land here in turn, so 96 is read
	// and the size is 128 - 96 = 32. A page of 128 or more leaves 0 and gives 128. Reading 128
	// gives 0, which means unknown.
	const u16 first = ixgbe_read_word_bit_bang(hw, offset);
	ixgbe_release_eeprom(hw);
	/* A word beyond the probe is no page size. */
	if (first <= IXGBE_EEPROM_PAGE_PROBE_WORDS)
		hw->eeprom.page_words = (u16)(IXGBE_EEPROM_PAGE_PROBE_WORDS - first);
}

} // namespace

s32 ixgbe_write_eeprom_buffer_bit_bang_generic(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	(void)hw->eeprom.ops.init_eeprom_params(hw);
	if (words == 0)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	if (!ixgbe_eeprom_range_ok(hw, offset, words))
		return IXGBE_STATUS_EEPROM;
	// The probe overwrites 128 words at the offset, so it runs just for writes long enough to
	// replace them all with real data afterwards. Shorter writes with an unknown page size go one
	// word per command.
	if (words > IXGBE_EEPROM_PAGE_PROBE_WORDS && hw->eeprom.page_words == 0)
		ixgbe_detect_eeprom_page_size(hw, offset);
	for (u32 done = 0; done < words; done += IXGBE_EEPROM_CHUNK_WORDS) {
		const u32 n = words - done < IXGBE_EEPROM_CHUNK_WORDS ? words - done : IXGBE_EEPROM_CHUNK_WORDS;
		// Acquired anew for each piece, because the page writer gives the EEPROM back when it
		// returns.
		s32 status = ixgbe_acquire_ready(hw);
		if (status != IXGBE_STATUS_OK)
			return status;
		status = ixgbe_write_eeprom_buffer_bit_bang(hw, (u16)(offset + done), (u16)n, data + done);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	return IXGBE_STATUS_OK;
}

/* ---- checksum ---- */

s32 ixgbe_calc_eeprom_checksum_generic(struct ixgbe_hw *hw)
{
	// The sum is kept to 16 bits and wraps on purpose. This first loop covers the words below the
	// checksum word, which is itself left out.
	u16 checksum = 0;
	for (u16 i = 0; i < IXGBE_EEPROM_CHECKSUM; i++) {
		u16 word;
		if (ixgbe_read_eeprom(hw, i, &word) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_EEPROM;
		checksum = (u16)(checksum + word);
	}
	// These words are pointers to further sections. A pointer or a length of 0 or 0xFFFF marks a
	// section as absent and it is skipped.
	for (u16 i = IXGBE_PCIE_ANALOG_PTR; i < IXGBE_FW_PTR; i++) {
		u16 ptr, length;
		if (ixgbe_read_eeprom(hw, i, &ptr) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_EEPROM;
		if (ptr == 0 || ptr == 0xFFFF)
			continue;
		if (ixgbe_read_eeprom(hw, ptr, &length) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_EEPROM;
		if (length == 0 || length == 0xFFFF)
			continue;
		// The length word is not summed: a section at 0x100 with length 3 adds words 0x101 to
		// 0x103.
		for (u32 j = (u32)ptr + 1; j <= (u32)ptr + length; j++) {
			u16 word;
			/* A block running past the last word is a failed read, not a wrap. */
			if (j > 0xFFFF || ixgbe_read_eeprom(hw, j, &word) != IXGBE_STATUS_OK)
				return IXGBE_STATUS_EEPROM;
			checksum = (u16)(checksum + word);
		}
	}
	// The result is the value that brings the 16-bit total to IXGBE_EEPROM_SUM. Going through u16
	// keeps it non-negative, so callers can tell it from a negative error code.
	return (s32)(u16)(IXGBE_EEPROM_SUM - checksum);
}

s32 ixgbe_validate_eeprom_checksum_generic(struct ixgbe_hw *hw, u16 *checksum_val)
{
	u16 word;
	// One trial read first: an EEPROM that cannot be read fails here, before the long checksum
	// walk. The word itself is not used.
	s32 status = ixgbe_read_eeprom(hw, 0, &word);
	if (status != IXGBE_STATUS_OK)
		return status;
	const s32 checksum = hw->eeprom.ops.calc_eeprom_checksum(hw);
	if (checksum < 0)
		return checksum;
	u16 stored;
	status = ixgbe_read_eeprom(hw, IXGBE_EEPROM_CHECKSUM, &stored);
	if (status != IXGBE_STATUS_OK)
		return status;
	// Optional output. It receives the calculated value, not the stored one, and is filled in even
	// when the two differ.
	if (checksum_val)
		*checksum_val = (u16)checksum;
	return stored == (u16)checksum ? IXGBE_STATUS_OK : IXGBE_STATUS_EEPROM_CHECKSUM;
}

s32 ixgbe_update_eeprom_checksum_generic(struct ixgbe_hw *hw)
{
	u16 word;
	const s32 status = ixgbe_read_eeprom(hw, 0, &word);
	if (status != IXGBE_STATUS_OK)
		return status;
	const s32 checksum = hw->eeprom.ops.calc_eeprom_checksum(hw);
	if (checksum < 0)
		return checksum;
	// Just the checksum word is written, so this belongs after all other changes to the covered
	// words.
	return ixgbe_write_eeprom(hw, IXGBE_EEPROM_CHECKSUM, (u16)checksum);
}

/* ---- part number ---- */

namespace {

char ixgbe_hex(u32 nibble) { return "0123456789ABCDEF"[nibble & 0xF]; }

// Ten characters and the terminator.
constexpr u32 IXGBE_PBANUM_LENGTH = 11;

} // namespace

s32 ixgbe_read_pba_string_generic(struct ixgbe_hw *hw, u8 *pba_num, u32 pba_num_size)
{
	if (!pba_num)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	u16 data, pba_ptr;
	s32 status = ixgbe_read_eeprom(hw, IXGBE_PBANUM0_PTR, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = ixgbe_read_eeprom(hw, IXGBE_PBANUM1_PTR, &pba_ptr);
	if (status != IXGBE_STATUS_OK)
		return status;

	// Two formats exist. Without the guard value the two words hold the number itself; with it,
	// the second word points to a block that holds the number as text.
	if (data != IXGBE_PBANUM_PTR_GUARD) {
		if (pba_num_size < IXGBE_PBANUM_LENGTH)
			return IXGBE_STATUS_NO_SPACE;
		// Words 0x1234 and 0x5678 give "123456-078"; the dash and the zero after it are fixed.
		const char text[IXGBE_PBANUM_LENGTH] = {
			ixgbe_hex(data >> 12),   ixgbe_hex(data >> 8),   ixgbe_hex(data >> 4),
			ixgbe_hex(data),         ixgbe_hex(pba_ptr >> 12), ixgbe_hex(pba_ptr >> 8),
			'-',                     '0',                     ixgbe_hex(pba_ptr >> 4),
			ixgbe_hex(pba_ptr),      '\0',
		};
		memcpy(pba_num, text, sizeof(text));
		return IXGBE_STATUS_OK;
	}

	u16 length;
	status = ixgbe_read_eeprom(hw, pba_ptr, &length);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (length == 0 || length == 0xFFFF)
		return IXGBE_STATUS_PBA_SECTION;
	// The length counts its own word, so the text takes (length - 1) * 2 bytes plus the
	// terminator. A length of 6 gives 10 characters and needs 11 bytes.
	if (pba_num_size < (u32)length * 2 - 1)
		return IXGBE_STATUS_NO_SPACE;
	u32 at = 0;
	// Starts at 1 to step over the length word. Each word holds two characters, the first in its
	// high byte.
	for (u32 i = 1; i < length; i++) {
		u16 word;
		status = ixgbe_read_eeprom(hw, (u32)pba_ptr + i, &word);
		if (status != IXGBE_STATUS_OK)
			return status;
		pba_num[at++] = (u8)(word >> 8);
		pba_num[at++] = (u8)word;
	}
	pba_num[at] = '\0';
	return IXGBE_STATUS_OK;
}

// Handles the older format, where 0x1234 and 0x5678 make 0x12345678. A number stored as a text
// block does not fit in 32 bits and is refused.
s32 ixgbe_read_pba_num_generic(struct ixgbe_hw *hw, u32 *pba_num)
{
	u16 data;
	s32 status = ixgbe_read_eeprom(hw, IXGBE_PBANUM0_PTR, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (data == IXGBE_PBANUM_PTR_GUARD)
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	*pba_num = (u32)data << 16;
	status = ixgbe_read_eeprom(hw, IXGBE_PBANUM1_PTR, &data);
	if (status != IXGBE_STATUS_OK)
		return status;
	*pba_num |= data;
	return IXGBE_STATUS_OK;
}

namespace {
constexpr u32 IXGBE_PBA_MIN_IMAGE_WORDS = 23; /* an image must hold more than 22 words */
} // namespace

// Works on an image in memory when eeprom_buf is given, otherwise on the device; buffer sizes are
// in words. The older format has no block and reports size 0 with success.
s32 ixgbe_get_pba_block_size(struct ixgbe_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, u16 *pba_block_size)
{
	u16 pba_word[2];
	if (eeprom_buf) {
		if (eeprom_buf_size < IXGBE_PBA_MIN_IMAGE_WORDS)
			return IXGBE_STATUS_PARAM;
		pba_word[0] = eeprom_buf[IXGBE_PBANUM0_PTR];
		pba_word[1] = eeprom_buf[IXGBE_PBANUM1_PTR];
	} else {
		const s32 status = ixgbe_read_eeprom_buffer(hw, IXGBE_PBANUM0_PTR, 2, pba_word);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	u16 length = 0;
	if (pba_word[0] == IXGBE_PBANUM_PTR_GUARD) {
		if (eeprom_buf) {
			// The pointer comes from the image's own contents, so it is checked against the image
			// before it is used as an index.
			if (pba_word[1] >= eeprom_buf_size)
				return IXGBE_STATUS_PARAM;
			length = eeprom_buf[pba_word[1]];
		} else {
			const s32 status = ixgbe_read_eeprom(hw, pba_word[1], &length);
			if (status != IXGBE_STATUS_OK)
				return status;
		}
		if (length == 0 || length == 0xFFFF)
			return IXGBE_STATUS_PBA_SECTION;
	}
	if (pba_block_size)
		*pba_block_size = length;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_pba_raw(struct ixgbe_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, u16 max_pba_block_size,
		       struct ixgbe_pba_info *pba)
{
	if (!pba)
		return IXGBE_STATUS_PARAM;
	if (eeprom_buf) {
		if (eeprom_buf_size < IXGBE_PBA_MIN_IMAGE_WORDS)
			return IXGBE_STATUS_PARAM;
		pba->word[0] = eeprom_buf[IXGBE_PBANUM0_PTR];
		pba->word[1] = eeprom_buf[IXGBE_PBANUM1_PTR];
	} else {
		const s32 status = ixgbe_read_eeprom_buffer(hw, IXGBE_PBANUM0_PTR, 2, pba->word);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	// In the older format the two words are the whole number, so the caller needs no block buffer.
	if (pba->word[0] != IXGBE_PBANUM_PTR_GUARD)
		return IXGBE_STATUS_OK;
	if (!pba->pba_block)
		return IXGBE_STATUS_PARAM;
	u16 length;
	s32 status = ixgbe_get_pba_block_size(hw, eeprom_buf, eeprom_buf_size, &length);
	if (status != IXGBE_STATUS_OK)
		return status;
	// The capacity counts words and must include the length word, which is copied as the first
	// word of the block.
	if (length > max_pba_block_size)
		return IXGBE_STATUS_PARAM;
	if (eeprom_buf) {
		// The sum is taken in 32 bits: pointer 0xFFF0 with length 0x20 gives 0x10010 and is
		// refused, not wrapped to 0x10.
		if ((u32)pba->word[1] + length > eeprom_buf_size)
			return IXGBE_STATUS_PARAM;
		memcpy(pba->pba_block, &eeprom_buf[pba->word[1]], (size_t)length * sizeof(u16));
		return IXGBE_STATUS_OK;
	}
	return ixgbe_read_eeprom_buffer(hw, pba->word[1], length, pba->pba_block);
}

s32 ixgbe_write_pba_raw(struct ixgbe_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, struct ixgbe_pba_info *pba)
{
	if (!pba)
		return IXGBE_STATUS_PARAM;
	if (eeprom_buf) {
		if (eeprom_buf_size < IXGBE_PBA_MIN_IMAGE_WORDS)
			return IXGBE_STATUS_PARAM;
		eeprom_buf[IXGBE_PBANUM0_PTR] = pba->word[0];
		eeprom_buf[IXGBE_PBANUM1_PTR] = pba->word[1];
	} else {
		const s32 status = ixgbe_write_eeprom_buffer(hw, IXGBE_PBANUM0_PTR, 2, pba->word);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	if (pba->word[0] != IXGBE_PBANUM_PTR_GUARD)
		return IXGBE_STATUS_OK;
	if (!pba->pba_block)
		return IXGBE_STATUS_PARAM;
	// The block states its own size: a first word of 5 means 5 words are written, this one
	// included. The caller's buffer must really hold that many.
	const u16 length = pba->pba_block[0];
	if (eeprom_buf) {
		if ((u32)pba->word[1] + length > eeprom_buf_size)
			return IXGBE_STATUS_PARAM;
		memcpy(&eeprom_buf[pba->word[1]], pba->pba_block, (size_t)length * sizeof(u16));
		return IXGBE_STATUS_OK;
	}
	return ixgbe_write_eeprom_buffer(hw, pba->word[1], length, pba->pba_block);
}
