/*
 * NVM access: bit-banged SPI and Microwire EEPROMs, EERD word reads, the
 * request/grant handshake, checksum, PBA number and firmware version.
 */
#include "e1000_nvm.h"

#include "e1000_api.h"

namespace {

// Each control write is flushed by a register read before the delay starts, so the pin change has
// reached the device when delay_usec begins to count. Without the flush a posted write could
// arrive late and shorten the clock phase.
void nvm_write(struct e1000_hw *hw, u32 eecd)
{
	E1000_WRITE_REG(hw, NVM_CTRL, eecd);
	E1000_WRITE_FLUSH(hw);
	usec_delay(hw->nvm.delay_usec);
}

// Works on the caller's copy through the pointer, so the next edge starts from the same pin state
// and no register read is needed between edges.
void raise_clock(struct e1000_hw *hw, u32 *eecd)
{
	*eecd |= NVM_CTRL_SK;
	nvm_write(hw, *eecd);
}

void lower_clock(struct e1000_hw *hw, u32 *eecd)
{
	*eecd &= ~NVM_CTRL_SK;
	nvm_write(hw, *eecd);
}

/* Offset and count inside the NVM; anything else is refused before any access. */
bool in_range(const struct e1000_hw *hw, u16 offset, u16 words)
{
	// size - offset cannot go negative because offset < size is tested first. With 64 words,
	// offset 60 and count 4 pass (4 <= 4), while count 5 is refused. A count of zero is refused
	// too, so callers' loops run at least once.
	const u16 size = hw->nvm.word_size;
	return offset < size && words != 0 && words <= size - offset;
}

} // namespace

// Sends the low `count` bits of data, most significant first: data 0x05 with count 8 goes out as
// 00000101. Chip select is left as found, so several calls in a row form one command.
void e1000_shift_out_eec_bits(struct e1000_hw *hw, u16 data, u16 count)
{
	u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	if (hw->nvm.type == e1000_nvm_eeprom_spi)
		eecd |= NVM_CTRL_DO;
	else if (hw->nvm.type == e1000_nvm_eeprom_microwire)
		eecd &= ~NVM_CTRL_DO;
	// A count of 0 gives an empty mask and no clocks; it is tested because shifting by count - 1
	// would be undefined.
	for (u32 mask = count != 0 ? 1u << (count - 1) : 0; mask != 0; mask >>= 1) {
		eecd &= ~NVM_CTRL_DI;
		if (data & mask)
			eecd |= NVM_CTRL_DI;
		// DI is put on the line and given time to settle before the rising edge, since the EEPROM
		// samples it on that edge.
		nvm_write(hw, eecd);
		raise_clock(hw, &eecd);
		lower_clock(hw, &eecd);
	}
	// The clock is low already; DI may still hold a final 1 and is dropped here, so the line is
	// quiet for what follows.
	eecd &= ~(NVM_CTRL_SK | NVM_CTRL_DI);
	E1000_WRITE_REG(hw, NVM_CTRL, eecd);
}

// Ends the current command and leaves the part selected for a new one by toggling chip select. The
// polarity differs: Microwire is selected with CS set, SPI with CS clear, which is why the two
// branches move the bit in opposite order.
void e1000_standby_nvm(struct e1000_hw *hw)
{
	u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	if (hw->nvm.type == e1000_nvm_eeprom_microwire) {
		eecd &= ~(NVM_CTRL_CS | NVM_CTRL_SK);
		nvm_write(hw, eecd);
		raise_clock(hw, &eecd);
		eecd |= NVM_CTRL_CS;
		nvm_write(hw, eecd);
		lower_clock(hw, &eecd);
	} else if (hw->nvm.type == e1000_nvm_eeprom_spi) {
		eecd |= NVM_CTRL_CS;
		nvm_write(hw, eecd);
		eecd &= ~NVM_CTRL_CS;
		nvm_write(hw, eecd);
	}
}

namespace ovx::e1000 {

u16 shift_in_eec_bits(struct e1000_hw *hw, u16 count)
{
	// DI is held low while reading, so nothing is sent to the part during the data phase.
	u32 eecd = E1000_READ_REG(hw, NVM_CTRL) & ~(NVM_CTRL_DO | NVM_CTRL_DI);
	u16 data = 0;
	for (u16 i = 0; i < count; i++) {
		// The shift comes before the new bit is added, so the first bit read ends up highest.
		// Counts above 16 would push the earliest bits out of the result.
		data = u16(data << 1);
		raise_clock(hw, &eecd);
		// DO is sampled while the clock is high. The fresh register value replaces the local copy,
		// and lower_clock then clears SK in it.
		eecd = E1000_READ_REG(hw, NVM_CTRL);
		eecd &= ~NVM_CTRL_DI;
		if (eecd & NVM_CTRL_DO)
			data |= 1;
		lower_clock(hw, &eecd);
	}
	return data;
}

s32 ready_nvm_eeprom(struct e1000_hw *hw)
{
	u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	// Microwire only needs DI and SK low before CS rises. There is no status poll on this path, so
	// it reports success straight away.
	if (hw->nvm.type == e1000_nvm_eeprom_microwire) {
		eecd &= ~(NVM_CTRL_DI | NVM_CTRL_SK);
		E1000_WRITE_REG(hw, NVM_CTRL, eecd);
		eecd |= NVM_CTRL_CS;
		E1000_WRITE_REG(hw, NVM_CTRL, eecd);
	} else if (hw->nvm.type == e1000_nvm_eeprom_spi) {
		eecd &= ~(NVM_CTRL_CS | NVM_CTRL_SK);
		E1000_WRITE_REG(hw, NVM_CTRL, eecd);
		E1000_WRITE_FLUSH(hw);
		usec_delay(1);
		// Asks for the status register until its busy bit clears, at most NVM_MAX_RETRY_SPI (5000)
		// times. The 5 us pauses alone make that 25 ms before E1000_ERR_NVM.
		for (unsigned i = 0; i < NVM_MAX_RETRY_SPI; i++) {
			e1000_shift_out_eec_bits(hw, NVM_RDSR_OPCODE_SPI, hw->nvm.opcode_bits);
			const u16 status = shift_in_eec_bits(hw, 8);
			// Returns with the part still selected inside the status command, so the SPI callers
			// run a standby before they send their own opcode.
			if (!(status & NVM_STATUS_RDY_SPI))
				return E1000_SUCCESS;
			usec_delay(5);
			// Toggling chip select ends the status command; otherwise the next opcode would be
			// clocked into a command still in progress.
			e1000_standby_nvm(hw);
		}
		return E1000_ERR_NVM;
	}
	return E1000_SUCCESS;
}

void set_spi_geometry(struct e1000_hw *hw, u32 nvm_ctrl)
{
	// address_bits is counted in bits and page_size in bytes, so a small part has pages of 4 words
	// and a large one of 16. e1000_write_nvm_spi relies on page_size to split its bursts.
	struct e1000_nvm_info *nvm = &hw->nvm;
	bool large;
	switch (nvm->override) {
	case e1000_nvm_override_spi_large:
		large = true;
		break;
	case e1000_nvm_override_spi_small:
		large = false;
		break;
	// Without one of the two overrides, the address-width bit in the caller's NVM_CTRL value
	// decides.
	default:
		large = (nvm_ctrl & NVM_CTRL_ADDR_BITS) != 0;
		break;
	}
	nvm->address_bits = large ? 16 : 8;
	nvm->page_size = large ? 32 : 8;
}

} // namespace ovx::e1000

using ovx::e1000::ready_nvm_eeprom;
using ovx::e1000::shift_in_eec_bits;

// Deselects the part: CS goes high for SPI and low for Microwire. Microwire also gets one clock
// pulse after deselection.
void e1000_stop_nvm(struct e1000_hw *hw)
{
	u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	if (hw->nvm.type == e1000_nvm_eeprom_spi) {
		eecd |= NVM_CTRL_CS;
		eecd &= ~NVM_CTRL_SK;
		nvm_write(hw, eecd);
	} else if (hw->nvm.type == e1000_nvm_eeprom_microwire) {
		eecd &= ~(NVM_CTRL_CS | NVM_CTRL_DI);
		E1000_WRITE_REG(hw, NVM_CTRL, eecd);
		raise_clock(hw, &eecd);
		lower_clock(hw, &eecd);
	}
}

s32 e1000_acquire_nvm_generic(struct e1000_hw *hw)
{
	// Raises the request bit and waits for the grant, with 1000 polls 5 us apart, or about 5 ms.
	// On success the request bit stays set, which keeps ownership until the release.
	u32 eecd = E1000_READ_REG(hw, NVM_CTRL);
	E1000_WRITE_REG(hw, NVM_CTRL, eecd | NVM_CTRL_REQ);
	for (unsigned i = 0; i < NVM_GRANT_ATTEMPTS; i++) {
		eecd = E1000_READ_REG(hw, NVM_CTRL);
		if (eecd & NVM_CTRL_GNT)
			return E1000_SUCCESS;
		usec_delay(5);
	}
	// The request is withdrawn on time-out, so a late grant does not leave the NVM owned by a
	// caller that has given up. The register is read again to keep its other bits current.
	E1000_WRITE_REG(hw, NVM_CTRL, E1000_READ_REG(hw, NVM_CTRL) & ~NVM_CTRL_REQ);
	return E1000_ERR_NVM;
}

void e1000_release_nvm_generic(struct e1000_hw *hw)
{
	// The part is deselected while the NVM is still owned; once the request bit drops, another
	// owner may drive the same pins.
	e1000_stop_nvm(hw);
	E1000_WRITE_REG(hw, NVM_CTRL, E1000_READ_REG(hw, NVM_CTRL) & ~NVM_CTRL_REQ);
}

void e1000_reload_nvm_generic(struct e1000_hw *hw)
{
	// Sets the reset bit in the extended control register and flushes it. Completion is not
	// awaited, so a caller that needs the reloaded values has to wait by itself.
	usec_delay(10);
	E1000_WRITE_REG(hw, DEV_CTRL_EXT, E1000_READ_REG(hw, DEV_CTRL_EXT) | DEV_CTRL_EXT_EE_RST);
	E1000_WRITE_FLUSH(hw);
}

s32 e1000_poll_eerd_eewr_done(struct e1000_hw *hw, int ee_reg)
{
	// Zero selects the read register and any other value the write register. 100000 polls 5 us
	// apart bound the wait at about half a second.
	const u32 reg = ee_reg == 0 ? NVM_READ : NVM_WRITE_CTRL;
	for (unsigned i = 0; i < NVM_EERD_POLLS; i++) {
		if (E1000_READ_REG(hw, reg) & NVM_RW_DONE)
			return E1000_SUCCESS;
		usec_delay(5);
	}
	return E1000_ERR_NVM;
}

// Reads one word per command through NVM_READ without touching the serial pins and without
// acquiring the NVM here. If a word times out, the words before it are already in data.
s32 e1000_read_nvm_eerd(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	if (!in_range(hw, offset, words))
		return E1000_ERR_NVM;
	for (u16 i = 0; i < words; i++) {
		E1000_WRITE_REG(hw, NVM_READ, (u32(offset + i) << NVM_RW_ADDR_SHIFT) | NVM_RW_START);
		const s32 ret = e1000_poll_eerd_eewr_done(hw, 0);
		if (ret != E1000_SUCCESS)
			return ret;
		// The result shares the register with the address and control bits, so it is shifted down
		// before it is cut to 16 bits.
		data[i] = u16(E1000_READ_REG(hw, NVM_READ) >> NVM_RW_DATA_SHIFT);
	}
	return E1000_SUCCESS;
}

namespace {

/* Checks the range, owns the EEPROM for `body` once it is ready, and
 * releases it on every path. */
template <typename F>
s32 with_eeprom(struct e1000_hw *hw, u16 offset, u16 words, F body)
{
	if (!in_range(hw, offset, words))
		return E1000_ERR_NVM;
	// Nothing is held when acquire fails, so this return skips the release. From here on, both a
	// part that is not ready and a failing body pass through the release below.
	s32 ret = hw->nvm.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = ready_nvm_eeprom(hw);
	if (ret == E1000_SUCCESS)
		ret = body();
	hw->nvm.ops.release(hw);
	return ret;
}

} // namespace

// One read command covers the whole range, because an SPI EEPROM advances its address by itself as
// long as it stays selected.
s32 e1000_read_nvm_spi(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	return with_eeprom(hw, offset, words, [&] {
		e1000_standby_nvm(hw);
		u16 opcode = NVM_READ_OPCODE_SPI;
		// An 8-bit address reaches 256 bytes, or 128 words; the ninth address bit travels in the
		// opcode. Word 200 is byte 400 (0x190): the address phase sends 0x90 and the opcode
		// becomes 0x03 | 0x08 = 0x0b.
		if (nvm->address_bits == 8 && offset >= 128)
			opcode |= NVM_A8_OPCODE_SPI;
		e1000_shift_out_eec_bits(hw, opcode, nvm->opcode_bits);
		// The part is addressed in bytes and the caller counts in words, hence the doubling.
		e1000_shift_out_eec_bits(hw, u16(offset * 2), nvm->address_bits);
		/* Data travels high byte first. */
		for (u16 i = 0; i < words; i++) {
			// The first byte clocked in lands in the high half of w, and the swap moves it to the
			// low half: w = 0x3412 is stored as 0x1234.
			const u16 w = shift_in_eec_bits(hw, 16);
			data[i] = u16(w >> 8 | w << 8);
		}
		return E1000_SUCCESS;
	});
}

// Unlike the SPI reader, this sends a full command with its own word address for each word, and
// the standby closes one command before the next opcode.
s32 e1000_read_nvm_microwire(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	return with_eeprom(hw, offset, words, [&] {
		for (u16 i = 0; i < words; i++) {
			e1000_shift_out_eec_bits(hw, NVM_READ_OPCODE_MICROWIRE, nvm->opcode_bits);
			e1000_shift_out_eec_bits(hw, u16(offset + i), nvm->address_bits);
			data[i] = shift_in_eec_bits(hw, 16);
			e1000_standby_nvm(hw);
		}
		return E1000_SUCCESS;
	});
}

s32 e1000_write_nvm_spi(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	// The range is checked once for the whole request. The loop below manages ownership by itself
	// instead of using with_eeprom, since it takes and gives back the NVM once per page.
	if (!in_range(hw, offset, words))
		return E1000_ERR_NVM;
	u16 done = 0;
	// Each pass writes at most one page. With 32-byte pages, offset 10 and 10 words, the first
	// pass writes words 10 to 15 and stops as 16 * 2 is a multiple of 32; the second writes words
	// 16 to 19. After an error the pages already written stay written.
	while (done < words) {
		s32 ret = nvm->ops.acquire(hw);
		if (ret != E1000_SUCCESS)
			return ret;
		ret = ready_nvm_eeprom(hw);
		if (ret != E1000_SUCCESS) {
			nvm->ops.release(hw);
			return ret;
		}
		e1000_standby_nvm(hw);
		// Write enable is a command of its own, framed by a standby on either side. It is sent in
		// each pass because the part drops its write enable after a write cycle.
		e1000_shift_out_eec_bits(hw, NVM_WREN_OPCODE_SPI, nvm->opcode_bits);
		e1000_standby_nvm(hw);
		u16 opcode = NVM_WRITE_OPCODE_SPI;
		if (nvm->address_bits == 8 && offset >= 128)
			opcode |= NVM_A8_OPCODE_SPI;
		e1000_shift_out_eec_bits(hw, opcode, nvm->opcode_bits);
		e1000_shift_out_eec_bits(hw, u16((offset + done) * 2), nvm->address_bits);
		while (done < words) {
			const u16 w = data[done];
			// The same byte swap as in the read path, so a word written here reads back unchanged.
			e1000_shift_out_eec_bits(hw, u16(w >> 8 | w << 8), 16);
			done++;
			/* A page ends the burst; the rest goes in a new cycle. */
			if (nvm->page_size != 0 && ((offset + done) * 2) % nvm->page_size == 0) {
				e1000_standby_nvm(hw);
				break;
			}
		}
		// Every pass spends these 10 ms with the NVM still owned, so a write over three pages
		// takes at least 30 ms.
		msec_delay(10);
		nvm->ops.release(hw);
	}
	return E1000_SUCCESS;
}

s32 e1000_write_nvm_microwire(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	struct e1000_nvm_info *nvm = &hw->nvm;
	return with_eeprom(hw, offset, words, [&]() -> s32 {
		// The enable command borrows two bits from the address field: the opcode is two bits
		// longer and the address two shorter, so the frame keeps the length of a normal command.
		// With 3 opcode and 6 address bits that is 5 + 4 = 9 clocks.
		e1000_shift_out_eec_bits(hw, NVM_EWEN_OPCODE_MICROWIRE, u16(nvm->opcode_bits + 2));
		e1000_shift_out_eec_bits(hw, 0, u16(nvm->address_bits - 2));
		e1000_standby_nvm(hw);
		for (u16 i = 0; i < words; i++) {
			e1000_shift_out_eec_bits(hw, NVM_WRITE_OPCODE_MICROWIRE, nvm->opcode_bits);
			e1000_shift_out_eec_bits(hw, u16(offset + i), nvm->address_bits);
			e1000_shift_out_eec_bits(hw, data[i], 16);
			// Deselecting starts the part's internal write; once selected again, it shows ready by
			// driving DO high.
			e1000_standby_nvm(hw);
			bool ready = false;
			// Up to 200 polls 50 us apart allow each word about 10 ms.
			for (unsigned t = 0; t < 200 && !ready; t++) {
				ready = E1000_READ_REG(hw, NVM_CTRL) & NVM_CTRL_DO;
				if (!ready)
					usec_delay(50);
			}
			if (!ready)
				return E1000_ERR_NVM;
			e1000_standby_nvm(hw);
		}
		// Locks the part against writes again, using the same stretched opcode as the enable
		// command.
		e1000_shift_out_eec_bits(hw, NVM_EWDS_OPCODE_MICROWIRE, u16(nvm->opcode_bits + 2));
		e1000_shift_out_eec_bits(hw, 0, u16(nvm->address_bits - 2));
		return E1000_SUCCESS;
	});
}

s32 e1000_validate_nvm_checksum_generic(struct e1000_hw *hw)
{
	u16 sum = 0;
	// The checksum word is part of the sum, hence <=. The total is kept modulo 65536 and has to
	// equal NVM_SUM.
	for (u16 i = 0; i <= NVM_CHECKSUM_REG; i++) {
		u16 w;
		const s32 ret = hw->nvm.ops.read(hw, i, 1, &w);
		if (ret != E1000_SUCCESS)
			return ret;
		sum = u16(sum + w);
	}
	return sum == NVM_SUM ? E1000_SUCCESS : E1000_ERR_NVM;
}

s32 e1000_update_nvm_checksum_generic(struct e1000_hw *hw)
{
	u16 sum = 0;
	// The old checksum word is left out of the sum, hence < where the validation has <=.
	for (u16 i = 0; i < NVM_CHECKSUM_REG; i++) {
		u16 w;
		const s32 ret = hw->nvm.ops.read(hw, i, 1, &w);
		if (ret != E1000_SUCCESS)
			return ret;
		sum = u16(sum + w);
	}
	// The difference is taken modulo 65536, so a sum above NVM_SUM still gives a word that brings
	// the total back to NVM_SUM.
	u16 checksum = u16(NVM_SUM - sum);
	return hw->nvm.ops.write(hw, NVM_CHECKSUM_REG, 1, &checksum);
}

/* PBA number */

namespace {

/* A part whose words live in an iNVM keeps no PBA block. */
bool pba_unavailable(struct e1000_hw *hw)
{
	// A MAC that leaves the slot empty counts as keeping its words in the ordinary NVM.
	return hw->nvm.ops.words_in_invm != nullptr && hw->nvm.ops.words_in_invm(hw);
}

char hex_digit(u16 v)
{
	// Callers pass a shifted word with its upper digits still present, and only the lowest four
	// bits count: 0x1234 >> 4 is 0x123 and gives '3'.
	v &= 0xf;
	return char(v < 10 ? '0' + v : 'A' + (v - 10));
}

} // namespace

// Handles two layouts. Without the guard in the first word, the two words are the number itself in
// hex; with it, the second word points to a block of characters.
s32 e1000_read_pba_string_generic(struct e1000_hw *hw, u8 *pba_num, u32 pba_num_size)
{
	if (pba_unavailable(hw))
		return E1000_ERR_PBA_SECTION;
	if (pba_num == nullptr)
		return E1000_ERR_INVALID_ARG;
	u16 w0, w1;
	s32 ret = hw->nvm.ops.read(hw, NVM_PBA_OFFSET_0, 1, &w0);
	if (ret == E1000_SUCCESS)
		ret = hw->nvm.ops.read(hw, NVM_PBA_OFFSET_1, 1, &w1);
	if (ret != E1000_SUCCESS)
		return ret;
	if (w0 != NVM_PBA_PTR_GUARD) {
		if (pba_num_size < 11)
			return E1000_ERR_NO_SPACE;
		// Ten characters and a terminator: words 0xE123 and 0x4567 become "E12345-067".
		const char s[11] = {hex_digit(w0 >> 12), hex_digit(w0 >> 8), hex_digit(w0 >> 4), hex_digit(w0),
				    hex_digit(w1 >> 12), hex_digit(w1 >> 8), '-', '0',
				    hex_digit(w1 >> 4), hex_digit(w1), '\0'};
		for (int i = 0; i < 11; i++)
			pba_num[i] = u8(s[i]);
		return E1000_SUCCESS;
	}
	u16 length;
	if ((ret = hw->nvm.ops.read(hw, w1, 1, &length)) != E1000_SUCCESS)
		return ret;
	// The length includes its own word, so 0 is impossible, and 0xffff is what an erased word
	// reads as. Refusing 0 also keeps length * 2 - 1 below from wrapping.
	if (length == 0 || length == 0xffff)
		return E1000_ERR_PBA_SECTION;
	// A length of 6 means 5 words of text, which is 10 characters plus the terminator: 6 * 2 - 1 =
	// 11 bytes.
	if (pba_num_size < u32(length) * 2 - 1)
		return E1000_ERR_NO_SPACE;
	u32 n = 0;
	for (u16 i = 1; i < length; i++) {
		u16 w;
		if ((ret = hw->nvm.ops.read(hw, u16(w1 + i), 1, &w)) != E1000_SUCCESS)
			return ret;
		// Each word holds two characters, the first in its high byte. The terminator is added only
		// after the last word, so a read error midway leaves the buffer unterminated.
		pba_num[n++] = u8(w >> 8);
		pba_num[n++] = u8(w);
	}
	pba_num[n] = '\0';
	return E1000_SUCCESS;
}

// Gives the buffer size e1000_read_pba_string_generic asks for, terminator included: 11 for the
// direct layout, otherwise derived from the block's length word.
s32 e1000_read_pba_length_generic(struct e1000_hw *hw, u32 *pba_num_size)
{
	if (pba_num_size == nullptr)
		return E1000_ERR_INVALID_ARG;
	u16 w0, w1;
	s32 ret = hw->nvm.ops.read(hw, NVM_PBA_OFFSET_0, 1, &w0);
	if (ret == E1000_SUCCESS)
		ret = hw->nvm.ops.read(hw, NVM_PBA_OFFSET_1, 1, &w1);
	if (ret != E1000_SUCCESS)
		return ret;
	if (w0 != NVM_PBA_PTR_GUARD) {
		*pba_num_size = 11;
		return E1000_SUCCESS;
	}
	u16 length;
	if ((ret = hw->nvm.ops.read(hw, w1, 1, &length)) != E1000_SUCCESS)
		return ret;
	if (length == 0 || length == 0xffff)
		return E1000_ERR_PBA_SECTION;
	*pba_num_size = u32(length) * 2 - 1;
	return E1000_SUCCESS;
}

s32 e1000_read_pba_num_generic(struct e1000_hw *hw, u32 *pba_num)
{
	u16 w0, w1;
	s32 ret = hw->nvm.ops.read(hw, NVM_PBA_OFFSET_0, 1, &w0);
	if (ret != E1000_SUCCESS)
		return ret;
	// Only the direct layout fits into 32 bits, with words 0xE123 and 0x4567 giving 0xE1234567. In
	// the pointer layout the second word is an address, not part of the number.
	if (w0 == NVM_PBA_PTR_GUARD)
		return -E1000_ERR_NOT_IMPLEMENTED;
	if ((ret = hw->nvm.ops.read(hw, NVM_PBA_OFFSET_1, 1, &w1)) != E1000_SUCCESS)
		return ret;
	*pba_num = u32(w0) << 16 | w1;
	return E1000_SUCCESS;
}

// This and the next two entry points go straight to the generic readers and not through a per-MAC
// slot.
s32 e1000_read_pba_string(struct e1000_hw *hw, u8 *pba_num, u32 pba_num_size)
{
	return e1000_read_pba_string_generic(hw, pba_num, pba_num_size);
}

s32 e1000_read_pba_length(struct e1000_hw *hw, u32 *pba_num_size)
{
	return e1000_read_pba_length_generic(hw, pba_num_size);
}

s32 e1000_read_pba_num(struct e1000_hw *hw, u32 *pba_num)
{
	return e1000_read_pba_num_generic(hw, pba_num);
}

namespace {

/* One word of the NVM or of the caller's image. */
s32 image_word(struct e1000_hw *hw, const u16 *image, u32 image_words, u32 offset, u16 *w)
{
	if (image == nullptr)
		return hw->nvm.ops.read(hw, u16(offset), 1, w);
	if (offset >= image_words)
		return E1000_ERR_PARAM;
	*w = image[offset];
	return E1000_SUCCESS;
}

bool image_too_small(const u16 *image, u32 image_words)
{
	// A null image selects the NVM itself, for which the caller has no size to give.
	return image != nullptr && image_words < NVM_PBA_OFFSET_1 + 1u + 1u;
}

} // namespace

s32 e1000_read_pba_raw(struct e1000_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, u16 max_pba_block_size,
		       struct e1000_pba *pba)
{
	if (pba == nullptr || image_too_small(eeprom_buf, eeprom_buf_size))
		return E1000_ERR_PARAM;
	s32 ret = image_word(hw, eeprom_buf, eeprom_buf_size, NVM_PBA_OFFSET_0, &pba->word[0]);
	if (ret == E1000_SUCCESS)
		ret = image_word(hw, eeprom_buf, eeprom_buf_size, NVM_PBA_OFFSET_1, &pba->word[1]);
	if (ret != E1000_SUCCESS)
		return ret;
	// In the direct layout the two words are everything, so pba_block is left untouched and may be
	// null.
	if (pba->word[0] != NVM_PBA_PTR_GUARD)
		return E1000_SUCCESS;
	if (pba->pba_block == nullptr)
		return E1000_ERR_PARAM;
	u16 length;
	if ((ret = image_word(hw, eeprom_buf, eeprom_buf_size, pba->word[1], &length)) != E1000_SUCCESS)
		return ret;
	if (length == 0 || length == 0xffff)
		return E1000_ERR_PBA_SECTION;
	// The length counts its own word, and pba_block receives that word too, so the caller's block
	// needs room for `length` words.
	if (length > max_pba_block_size)
		return E1000_ERR_PARAM;
	// Added in 32 bits so that the sum cannot wrap: pointer 0xfff0 plus length 0x20 is 0x10010 and
	// is compared as such.
	if (eeprom_buf != nullptr && u32(pba->word[1]) + length > eeprom_buf_size)
		return E1000_ERR_PARAM;
	for (u16 i = 0; i < length; i++)
		if ((ret = image_word(hw, eeprom_buf, eeprom_buf_size, u32(pba->word[1]) + i, &pba->pba_block[i])) !=
		    E1000_SUCCESS)
			return ret;
	return E1000_SUCCESS;
}

s32 e1000_write_pba_raw(struct e1000_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, struct e1000_pba *pba)
{
	if (pba == nullptr || image_too_small(eeprom_buf, eeprom_buf_size))
		return E1000_ERR_PARAM;
	s32 ret;
	// The block's pointer, length and fit are checked before the first write, so a refused record
	// leaves the image or the NVM unchanged.
	const bool block = pba->word[0] == NVM_PBA_PTR_GUARD;
	if (block) {
		if (pba->pba_block == nullptr)
			return E1000_ERR_PARAM;
		const u16 length = pba->pba_block[0];
		if (length == 0 || length == 0xffff)
			return E1000_ERR_PBA_SECTION;
		if (eeprom_buf != nullptr && u32(pba->word[1]) + length > eeprom_buf_size)
			return E1000_ERR_PARAM;
	}
	if (eeprom_buf == nullptr) {
		// Writes both PBA words in one call, which relies on NVM_PBA_OFFSET_1 directly following
		// NVM_PBA_OFFSET_0. The checksum word is not recomputed here.
		if ((ret = hw->nvm.ops.write(hw, NVM_PBA_OFFSET_0, 2, pba->word)) != E1000_SUCCESS)
			return ret;
		if (block)
			return hw->nvm.ops.write(hw, pba->word[1], pba->pba_block[0], pba->pba_block);
		return E1000_SUCCESS;
	}
	eeprom_buf[NVM_PBA_OFFSET_0] = pba->word[0];
	eeprom_buf[NVM_PBA_OFFSET_1] = pba->word[1];
	if (block)
		for (u16 i = 0; i < pba->pba_block[0]; i++)
			eeprom_buf[pba->word[1] + i] = pba->pba_block[i];
	return E1000_SUCCESS;
}

s32 e1000_get_pba_block_size(struct e1000_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, u16 *pba_block_size)
{
	if (image_too_small(eeprom_buf, eeprom_buf_size))
		return E1000_ERR_PARAM;
	u16 w0, w1;
	s32 ret = image_word(hw, eeprom_buf, eeprom_buf_size, NVM_PBA_OFFSET_0, &w0);
	if (ret == E1000_SUCCESS)
		ret = image_word(hw, eeprom_buf, eeprom_buf_size, NVM_PBA_OFFSET_1, &w1);
	if (ret != E1000_SUCCESS)
		return ret;
	// Stays 0 for the direct layout, which tells the caller that there is no block to allocate.
	u16 length = 0;
	if (w0 == NVM_PBA_PTR_GUARD) {
		if ((ret = image_word(hw, eeprom_buf, eeprom_buf_size, w1, &length)) != E1000_SUCCESS)
			return ret;
		if (length == 0 || length == 0xffff)
			return E1000_ERR_PBA_SECTION;
	}
	// The output is optional; with a null pointer the call still checks the PBA words and the
	// block length.
	if (pba_block_size != nullptr)
		*pba_block_size = length;
	return E1000_SUCCESS;
}

/* Firmware version */

void e1000_get_fw_version(struct e1000_hw *hw, struct e1000_fw_version *fw)
{
	*fw = {};
	// Read errors are dropped on purpose: w starts at 0, so a read that fails without storing
	// anything counts as a zero word.
	auto word = [hw](u16 offset) {
		u16 w = 0;
		(void)hw->nvm.ops.read(hw, offset, 1, &w);
		return w;
	};
	u16 etrack_test;
	// With the words in iNVM, the version comes from the MAC's own reader if there is one. The
	// fields were zeroed above and stay so otherwise.
	if (hw->nvm.ops.words_in_invm != nullptr && hw->nvm.ops.words_in_invm(hw)) {
		if (hw->nvm.ops.read_invm_version != nullptr)
			(void)hw->nvm.ops.read_invm_version(hw, fw);
		return;
	}
	/* The 82575 group's old version word replaces the image version. */
	bool image_version = true;
	switch (hw->mac.type) {
	case e1000_82575:
	case e1000_82576:
	case e1000_82580:
	case e1000_i354:
		etrack_test = word(NVM_ETRACK_HIWORD);
		// A top digit of 8 marks a valid etrack id. Without it the version word uses the older
		// split: 0x1234 gives major 1, minor 0x23 and build 4.
		if ((etrack_test & 0xf000) != 0x8000) {
			const u16 v = word(NVM_VERSION);
			fw->eep_major = u16((v & 0xf000) >> 12);
			fw->eep_minor = u16((v & 0x0ff0) >> 4);
			fw->eep_build = u16(v & 0x000f);
			image_version = false;
		}
		break;
	case e1000_i350:
	case e1000_i210: {
		etrack_test = word(NVM_ETRACK_HIWORD);
		const u16 ptr = word(NVM_COMB_VER_PTR);
		// Both 0 and 0xffff mean that the pointer was never programmed, and the same test guards
		// the two words it leads to.
		if (ptr != 0 && ptr != 0xffff) {
			const u16 high = word(u16(ptr + 0x84));
			const u16 low = word(u16(ptr + 0x83));
			if (high != 0 && high != 0xffff && low != 0 && low != 0xffff) {
				fw->or_valid = true;
				// The build number straddles the two words: low 0x0102 and high 0x0304 give major
				// 1, build 0x0203 and patch 4.
				fw->or_major = u16(low >> 8);
				fw->or_build = u16(low << 8 | high >> 8);
				fw->or_patch = u16(high & 0xff);
			}
		}
		break;
	}
	default:
		(void)word(NVM_ETRACK_HIWORD);
		return;
	}
	if (image_version) {
		const u16 v = word(NVM_VERSION);
		fw->eep_major = u16((v & 0xf000) >> 12);
		// The minor number sits in the middle digits, or in the low byte when the digit after the
		// major is 0. Its hex digits are then read as decimal, so 0x1250 and 0x1025 both give
		// minor 25.
		const u16 minor = (v & 0x0f00) ? u16((v & 0x0ff0) >> 4) : u16(v & 0x00ff);
		fw->eep_minor = u16((minor >> 4) * 10 + (minor & 0xf));
	}
	// The marker shows which word is the upper half. A top digit of 8 in the high word means
	// normal order; a clear top bit means the two are swapped. With top digits 9 to f neither
	// branch runs and etrack_id stays 0.
	if ((etrack_test & 0xf000) == 0x8000)
		fw->etrack_id = u32(word(NVM_ETRACK_HIWORD)) << 16 | word(NVM_ETRACK_WORD);
	else if (!(etrack_test & 0x8000))
		fw->etrack_id = u32(word(NVM_ETRACK_WORD)) << 16 | word(NVM_ETRACK_HIWORD);
}
