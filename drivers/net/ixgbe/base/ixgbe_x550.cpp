/*
 * The X550 family (ixgbe_x550.h). The EEPROM is a shadow RAM the firmware
 * keeps: every word goes through a host-interface command, and a read is
 * checked against the shadow RAM's size before any command is sent.
 */
#include "ixgbe_x550.h"

#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_phy.h"
#include "ixgbe_x540.h"

namespace {

// These byte counts size the zero-filled command arrays. Each builder fills the array byte by byte
// and then copies it with memcpy into a u32 array of the same size, because the host-interface
// calls take whole 32-bit words.
constexpr u32 IXGBE_SR_CMD_BYTES = 16, IXGBE_SR_DUMP_BYTES = 4, IXGBE_TOKEN_CMD_BYTES = 8;
constexpr u8 IXGBE_SR_READ_LEN = 6, IXGBE_SR_WRITE_LEN = 10, IXGBE_SB_CMD_LEN = 10, IXGBE_TOKEN_CMD_LEN = 2;
constexpr u8 IXGBE_DISABLE_RX_LEN = 1;
// The base area is words 0x00 to 0x41, 66 words in all, and the checksum's own word 0x3F lies
// inside it, so the summing loop has to step over it.
constexpr u16 IXGBE_SR_CHECKSUM_WORD = 0x3F, IXGBE_SR_CHECKSUM_WORDS = 0x42;
constexpr u16 IXGBE_SR_PTR_FIRST = 0x2, IXGBE_SR_PTR_LAST = 0xE;
constexpr u16 IXGBE_SR_PTR_PHY = 0x6, IXGBE_SR_PHY_WORDS = 36;
constexpr u16 IXGBE_SR_PTR_OPTION_A = 0x7, IXGBE_SR_PTR_OPTION_B = 0x8, IXGBE_SR_OPTION_WORDS = 8;
// Counted in words, so a section is summed through a 512-byte stack buffer however long it is.
constexpr u32 IXGBE_SR_SECTION_CHUNK = 256;
// The checksum word is chosen so that it and all the summed words add up to this value modulo
// 65536.
constexpr u16 IXGBE_CHECKSUM_TARGET = 0xBABA;
constexpr u32 IXGBE_MDI_POLLS = 100; /* 10 us apart */
constexpr u32 IXGBE_LOOPBACK_ENABLE = 0x1;

// Stores the most significant byte first whatever the host's byte order, as the commands' address
// and sideband data fields need.
void put_be32(u8 *p, u32 v)
{
	p[0] = (u8)(v >> 24);
	p[1] = (u8)(v >> 16);
	p[2] = (u8)(v >> 8);
	p[3] = (u8)v;
}

/* Whether [offset, offset + words) lies inside the shadow RAM. */
bool ixgbe_sr_range_ok(struct ixgbe_hw *hw, u32 offset, u32 words)
{
	// The size test below needs word_count, so the parameters are set up on demand here. The
	// X550's own routine returns at once when the type is already set, which keeps repeated calls
	// cheap.
	if (hw->eeprom.ops.init_eeprom_params)
		hw->eeprom.ops.init_eeprom_params(hw);
	// The sum is taken in 32 bits, so a 16-bit offset such as 0xFFFF plus a length cannot wrap
	// round and pass the test.
	return offset + words <= hw->eeprom.word_count;
}

/* The 16-byte read command of `words` words at `offset`, sent while the
 * caller holds mask 0x401; the words are left in the data window. */
s32 ixgbe_sr_read_cmd(struct ixgbe_hw *hw, u32 offset, u32 words)
{
	u8 cmd[IXGBE_SR_CMD_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_SR_READ;
	cmd[2] = IXGBE_SR_READ_LEN;
	cmd[3] = IXGBE_HI_NO_CHECKSUM;
	// The firmware addresses bytes, not words: word 0x3F is sent as address 0x7E.
	put_be32(&cmd[4], offset * 2);
	// The length is also in bytes, high byte first: 256 words make 0x200, sent as 0x02 then 0x00.
	cmd[8] = (u8)((words * 2) >> 8);
	cmd[9] = (u8)(words * 2);
	u32 buf[IXGBE_SR_CMD_BYTES / 4];
	memcpy(buf, cmd, sizeof(buf));
	// The unlocked call fits here because the caller's semaphore has to outlast the command. The
	// reply is still sitting in the shared data window when this returns, and another command
	// could replace it.
	return ixgbe_hic_unlocked(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT);
}

/* Word i of the reply: low half of each register first. */
u16 ixgbe_sr_reply_word(struct ixgbe_hw *hw, u32 i)
{
	// Two words share each 32-bit register. Word 3, for example, comes from the register at offset
	// 4, upper half.
	const u32 reg = IXGBE_READ_REG(hw, IXGBE_HI_REPLY_DATA + 4 * (i / 2));
	return (u16)((i & 1) ? reg >> 16 : reg);
}

// Reads any number of words while the caller holds the semaphore, splitting them into commands of
// at most IXGBE_SR_MAX_CHUNK words. Zero words send no command and succeed. On a failure the
// chunks already fetched stay in data, so the caller must go by the status.
s32 ixgbe_sr_read_locked(struct ixgbe_hw *hw, u32 offset, u32 words, u16 *data)
{
	for (u32 done = 0; done < words;) {
		const u32 chunk = words - done < IXGBE_SR_MAX_CHUNK ? words - done : IXGBE_SR_MAX_CHUNK;
		s32 status = ixgbe_sr_read_cmd(hw, offset + done, chunk);
		if (status != IXGBE_STATUS_OK)
			return status;
		// The chunk has to be copied out before the next command goes out, since its reply lands
		// in the same window.
		for (u32 i = 0; i < chunk; i++)
			data[done + i] = ixgbe_sr_reply_word(hw, i);
		done += chunk;
	}
	return IXGBE_STATUS_OK;
}

// Writes one word to the shadow RAM. It neither checks the range nor takes the EEPROM semaphore;
// the callers deal with both. The change reaches the flash through ixgbe_update_flash_X550, which
// is a separate command.
s32 ixgbe_sr_write_cmd(struct ixgbe_hw *hw, u16 offset, u16 data)
{
	u8 cmd[IXGBE_SR_CMD_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_SR_WRITE;
	cmd[2] = IXGBE_SR_WRITE_LEN;
	cmd[3] = IXGBE_HI_NO_CHECKSUM;
	put_be32(&cmd[4], (u32)offset * 2);
	// Low byte of the big-endian byte count: one word is two bytes.
	cmd[9] = 2;
	// Unlike the address, the data word is copied in host byte order.
	memcpy(&cmd[12], &data, sizeof(data));
	u32 buf[IXGBE_SR_CMD_BYTES / 4];
	memcpy(buf, cmd, sizeof(buf));
	return ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, false);
}

/* Waits for the sideband's busy bit to clear; the last value read in *ctrl. */
s32 ixgbe_iosf_wait(struct ixgbe_hw *hw, u32 *ctrl)
{
	u32 v = 0;
	for (u32 i = 0; i < IXGBE_SB_IOSF_POLLS; i++) {
		v = IXGBE_READ_REG(hw, IXGBE_SB_IOSF_CTRL);
		if (!(v & IXGBE_SB_IOSF_BUSY))
			break;
		usec_delay(10);
	}
	// A caller that wants just the idle check passes null; the one that also needs the error bit
	// passes a pointer and tests the value from the final poll.
	if (ctrl)
		*ctrl = v;
	return (v & IXGBE_SB_IOSF_BUSY) ? IXGBE_STATUS_PHY : IXGBE_STATUS_OK;
}

// One sideband transaction through the control and data registers, with the PHY semaphore held
// from the first wait to the last register access so that two users cannot mix their address and
// data. For a read, *data is written on success and left alone on failure.
s32 ixgbe_iosf_access(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 *data, bool write)
{
	s32 status = ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_PHYS);
	if (status != IXGBE_STATUS_OK)
		return status;
	u32 ctrl;
	// An earlier transaction may still be running, and the control register must not be
	// overwritten until its busy bit clears.
	status = ixgbe_iosf_wait(hw, nullptr);
	if (status == IXGBE_STATUS_OK) {
		// The target block's number shares the register with the address, so one write selects
		// both.
		IXGBE_WRITE_REG(hw, IXGBE_SB_IOSF_CTRL, reg_addr | (device_type << IXGBE_SB_IOSF_TARGET_SHIFT));
		if (write)
			IXGBE_WRITE_REG(hw, IXGBE_SB_IOSF_DATA, *data);
		status = ixgbe_iosf_wait(hw, &ctrl);
		// A clear busy bit means the transaction has ended, not that it worked; the error bit is
		// checked separately and reported as a PHY failure.
		if (status == IXGBE_STATUS_OK && (ctrl & IXGBE_SB_IOSF_ERROR))
			status = IXGBE_STATUS_PHY;
		if (status == IXGBE_STATUS_OK && !write)
			*data = IXGBE_READ_REG(hw, IXGBE_SB_IOSF_DATA);
	}
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_PHYS);
	return status;
}

// The same sideband access made by firmware command instead of by registers. The port goes in the
// command, and no device type is sent. On a read, *data is filled from the buffer whatever the
// outcome, so it means something only when the status is IXGBE_STATUS_OK.
s32 ixgbe_iosf_fw_access(struct ixgbe_hw *hw, u32 reg_addr, u32 *data, bool write)
{
	u8 cmd[IXGBE_SR_CMD_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_SB_ACCESS;
	cmd[1] = IXGBE_SB_CMD_LEN;
	cmd[3] = IXGBE_HI_NO_CHECKSUM;
	cmd[4] = hw->bus.lan_id;
	cmd[5] = write ? 1 : 0;
	cmd[6] = (u8)(reg_addr >> 8);
	cmd[7] = (u8)reg_addr;
	// The address is 16 bits, in bytes 6 and 7; the value to write starts at byte 10, while a
	// read's reply carries its value at byte 4.
	if (write)
		put_be32(&cmd[10], *data);
	u32 buf[IXGBE_SR_CMD_BYTES / 4];
	memcpy(buf, cmd, sizeof(buf));
	// A read asks for the reply to be copied back into buf; a write has no use for it beyond the
	// status.
	s32 status = ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, !write);
	if (!write) {
		u8 reply[IXGBE_SR_CMD_BYTES];
		memcpy(reply, buf, sizeof(reply));
		*data = (u32)reply[4] << 24 | (u32)reply[5] << 16 | (u32)reply[6] << 8 | reply[7];
	}
	return status;
}

/* The token command (request or release); its reply status in *reply. */
s32 ixgbe_phy_token_cmd(struct ixgbe_hw *hw, bool release, u8 *reply)
{
	u8 cmd[IXGBE_TOKEN_CMD_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_PHY_TOKEN;
	cmd[1] = IXGBE_TOKEN_CMD_LEN;
	cmd[3] = IXGBE_HI_NO_CHECKSUM;
	cmd[4] = hw->bus.lan_id;
	cmd[5] = release ? 1 : 0;
	u32 buf[IXGBE_TOKEN_CMD_BYTES / 4];
	memcpy(buf, cmd, sizeof(buf));
	// The reply overwrites buf, and its status is bits 16 to 23 of the first word. The return
	// value says whether the exchange itself worked, so callers check it before they look at
	// *reply.
	s32 status = ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, true);
	*reply = (u8)(buf[0] >> 16);
	return status;
}

/* Adds the section named by pointer word `p` to *sum: from the caller's
 * buffer when there is one, else read from the shadow RAM. */
s32 ixgbe_checksum_section(struct ixgbe_hw *hw, u16 p, u16 ptr, const u16 *buffer, u32 size, u16 *sum)
{
	// Two kinds of section exist. Those with a fixed length start right at the pointer; the others
	// begin with a length word, which is not part of the sum.
	u32 start = ptr, len;
	if (p == IXGBE_SR_PTR_PHY) {
		len = IXGBE_SR_PHY_WORDS;
	} else if (p == IXGBE_SR_PTR_OPTION_A || p == IXGBE_SR_PTR_OPTION_B) {
		len = IXGBE_SR_OPTION_WORDS;
	} else {
		u16 first;
		if (buffer) {
			if (ptr >= size)
				return IXGBE_STATUS_PARAM;
			first = buffer[ptr];
		} else {
			s32 status = ixgbe_read_ee_hostif_buffer_X550(hw, ptr, 1, &first);
			if (status != IXGBE_STATUS_OK)
				return status;
		}
		// An unusable length skips the section and still returns success, so an unprogrammed
		// section (0 or 0xFFFF) does not fail the whole checksum.
		if (first == 0 || first == 0xFFFF || (u32)ptr + first >= hw->eeprom.word_count)
			return IXGBE_STATUS_OK;
		// With ptr 0x100 and a length word of 0x20, the words summed are 0x101 to 0x120.
		start = ptr + 1u;
		len = first;
	}
	if (buffer) {
		// A caller's buffer may be shorter than the shadow RAM. A section that runs past its end
		// is an error rather than a skip, because leaving it out would give a wrong sum.
		if (start + len > size)
			return IXGBE_STATUS_PARAM;
		for (u32 i = 0; i < len; i++)
			*sum = (u16)(*sum + buffer[start + i]);
		return IXGBE_STATUS_OK;
	}
	u16 chunk[IXGBE_SR_SECTION_CHUNK];
	for (u32 done = 0; done < len;) {
		const u32 n = len - done < IXGBE_SR_SECTION_CHUNK ? len - done : IXGBE_SR_SECTION_CHUNK;
		// Each chunk is a complete read that takes and releases the EEPROM semaphore, so the
		// caller must not be holding it, and other users get a turn between chunks.
		s32 status = ixgbe_read_ee_hostif_buffer_X550(hw, (u16)(start + done), (u16)n, chunk);
		if (status != IXGBE_STATUS_OK)
			return status;
		for (u32 i = 0; i < n; i++)
			*sum = (u16)(*sum + chunk[i]);
		done += n;
	}
	return IXGBE_STATUS_OK;
}

// Fills the slots shared by the whole family. init_eeprom_params is left out because the X550 and
// X550EM set-ups give it different routines.
void ixgbe_x550_eeprom_ops(struct ixgbe_hw *hw)
{
	struct ixgbe_eeprom_ops *ee = &hw->eeprom.ops;
	ee->read_eeprom = ixgbe_read_ee_hostif_X550;
	ee->read_eeprom_buffer = ixgbe_read_ee_hostif_buffer_X550;
	ee->write_eeprom = ixgbe_write_ee_hostif_X550;
	ee->write_eeprom_buffer = ixgbe_write_ee_hostif_buffer_X550;
	ee->validate_eeprom_checksum = ixgbe_validate_eeprom_checksum_X550;
	ee->update_eeprom_checksum = ixgbe_update_eeprom_checksum_X550;
	ee->calc_eeprom_checksum = ixgbe_calc_eeprom_checksum_X550;
}

} // namespace

s32 ixgbe_read_iosf_sb_reg_x550(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 *data)
{
	return ixgbe_iosf_access(hw, reg_addr, device_type, data, false);
}

s32 ixgbe_write_iosf_sb_reg_x550(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 data)
{
	return ixgbe_iosf_access(hw, reg_addr, device_type, &data, true);
}

// The device type is accepted to match the operation slot's signature and then ignored.
s32 ixgbe_read_iosf_sb_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32, u32 *data)
{
	return ixgbe_iosf_fw_access(hw, reg_addr, data, false);
}

s32 ixgbe_write_iosf_sb_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32, u32 data)
{
	return ixgbe_iosf_fw_access(hw, reg_addr, &data, true);
}

s32 ixgbe_init_eeprom_params_X550(struct ixgbe_hw *hw)
{
	struct ixgbe_hw_eeprom *ee = &hw->eeprom;
	// The type doubles as the "already done" mark, so the size register is read once and later
	// calls cost nothing.
	if (ee->type != IXGBE_EEPROM_UNSET)
		return IXGBE_STATUS_OK;
	ee->type = IXGBE_EEPROM_FLASH;
	ee->semaphore_delay_ms = 10;
	const u32 code = (IXGBE_READ_REG(hw, IXGBE_X550_EEC) & IXGBE_EEC_SIZE) >> IXGBE_X550_EEC_SIZE_SHIFT;
	// The size field is a power-of-two code: each step up doubles the word count.
	ee->word_count = (u16)(1u << (code + IXGBE_EEPROM_WORD_SIZE_SHIFT));
	return IXGBE_STATUS_OK;
}

s32 ixgbe_read_ee_hostif_X550(struct ixgbe_hw *hw, u16 offset, u16 *data)
{
	// The range is checked before the semaphore is taken, so a bad offset costs neither a lock nor
	// a command.
	if (!ixgbe_sr_range_ok(hw, offset, 1))
		return IXGBE_STATUS_EEPROM;
	s32 status = ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM_SW);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = ixgbe_sr_read_cmd(hw, offset, 1);
	// The reply has to be picked up before the semaphore is released, or another command could
	// replace it in the window.
	if (status == IXGBE_STATUS_OK)
		*data = ixgbe_sr_reply_word(hw, 0);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM_SW);
	return status;
}

// Holds the semaphore over all the chunks, so other holders of it cannot get in between them. For
// long reads that is a long hold, which is why the checksum code asks for 256 words at most at a
// time.
s32 ixgbe_read_ee_hostif_buffer_X550(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	if (!ixgbe_sr_range_ok(hw, offset, words))
		return IXGBE_STATUS_EEPROM;
	s32 status = ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM_SW);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = ixgbe_sr_read_locked(hw, offset, words, data);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM_SW);
	return status;
}

// The variant without a semaphore: it is for a caller that already holds the EEPROM one.
// ixgbe_write_ee_hostif_X550 is the variant that takes it.
s32 ixgbe_write_ee_hostif_data_X550(struct ixgbe_hw *hw, u16 offset, u16 data)
{
	if (!ixgbe_sr_range_ok(hw, offset, 1))
		return IXGBE_STATUS_EEPROM;
	return ixgbe_sr_write_cmd(hw, offset, data);
}

s32 ixgbe_write_ee_hostif_X550(struct ixgbe_hw *hw, u16 offset, u16 data)
{
	if (!ixgbe_sr_range_ok(hw, offset, 1))
		return IXGBE_STATUS_EEPROM;
	// Writers take IXGBE_SWFW_EEPROM, not the IXGBE_SWFW_EEPROM_SW mask of the readers, because
	// they send through ixgbe_host_interface_command instead of the unlocked call. Any failure to
	// get it is reported as IXGBE_STATUS_SWFW_SYNC.
	if (ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	s32 status = ixgbe_sr_write_cmd(hw, offset, data);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	return status;
}

s32 ixgbe_write_ee_hostif_buffer_X550(struct ixgbe_hw *hw, u16 offset, u16 words, u16 *data)
{
	if (!ixgbe_sr_range_ok(hw, offset, words))
		return IXGBE_STATUS_EEPROM;
	s32 status = ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	if (status != IXGBE_STATUS_OK)
		return status;
	// One command per word, stopping at the first failure; the words before it are already written
	// and are not rolled back. The checksum is not updated either, so the caller follows up with
	// ixgbe_update_eeprom_checksum_X550.
	for (u32 i = 0; i < words && status == IXGBE_STATUS_OK; i++)
		status = ixgbe_sr_write_cmd(hw, (u16)(offset + i), data[i]);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM);
	return status;
}

// Returns the checksum as a value from 0 to 0xFFFF, or a negative status. It sums the base words,
// then the sections their pointers name, from buffer if given and otherwise from the shadow RAM.
// buffer_size is in words and must cover at least the base area; with a null buffer it is not
// used.
s32 ixgbe_calc_checksum_X550(struct ixgbe_hw *hw, u16 *buffer, u32 buffer_size)
{
	if (hw->eeprom.ops.init_eeprom_params)
		hw->eeprom.ops.init_eeprom_params(hw);
	u16 local[IXGBE_SR_CHECKSUM_WORDS];
	const u16 *words = buffer;
	if (!buffer) {
		s32 status = ixgbe_read_ee_hostif_buffer_X550(hw, 0, IXGBE_SR_CHECKSUM_WORDS, local);
		if (status != IXGBE_STATUS_OK)
			return status;
		words = local;
	} else if (buffer_size < IXGBE_SR_CHECKSUM_WORDS) {
		return IXGBE_STATUS_PARAM;
	}
	u16 sum = 0;
	for (u16 i = 0; i < IXGBE_SR_CHECKSUM_WORDS; i++)
		if (i != IXGBE_SR_CHECKSUM_WORD)
			sum = (u16)(sum + words[i]);
	for (u16 p = IXGBE_SR_PTR_FIRST; p <= IXGBE_SR_PTR_LAST; p++) {
		// The sections behind pointers 4 and 5 are left out, although the pointer words themselves
		// were counted with the base area.
		if (p == 0x4 || p == 0x5)
			continue;
		const u16 ptr = words[p];
		// 0 and 0xFFFF mark a pointer that is not in use, and one beyond the shadow RAM cannot be
		// followed; all three are passed over without an error.
		if (ptr == 0 || ptr == 0xFFFF || ptr >= hw->eeprom.word_count)
			continue;
		s32 status = ixgbe_checksum_section(hw, p, ptr, buffer, buffer_size, &sum);
		if (status != IXGBE_STATUS_OK)
			return status;
	}
	// A sum of 0x1234 gives 0xA886. A sum above the target wraps: 0xC000 gives 0xFABA. The cast to
	// u16 keeps the result non-negative, so it cannot be mistaken for an error status.
	return (s32)(u16)(IXGBE_CHECKSUM_TARGET - sum);
}

s32 ixgbe_calc_eeprom_checksum_X550(struct ixgbe_hw *hw) { return ixgbe_calc_checksum_X550(hw, nullptr, 0); }

// Computes the checksum afresh and compares it with the stored word. *checksum_val receives the
// computed value, on a mismatch too, but is not written when a read fails.
s32 ixgbe_validate_eeprom_checksum_X550(struct ixgbe_hw *hw, u16 *checksum_val)
{
	u16 word;
	// A trial read whose value is dropped: if the EEPROM does not answer, this fails early instead
	// of starting the many reads of the calculation.
	s32 status = hw->eeprom.ops.read_eeprom(hw, 0, &word);
	if (status != IXGBE_STATUS_OK)
		return status;
	const s32 checksum = hw->eeprom.ops.calc_eeprom_checksum(hw);
	if (checksum < 0)
		return checksum;
	// Taken after the calculation, not before, because the reads in there take and release the
	// same semaphore themselves.
	status = ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_EEPROM_SW);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = ixgbe_sr_read_cmd(hw, IXGBE_SR_CHECKSUM_WORD, 1);
	// Read while the semaphore is still held; the value is used only if the command's status,
	// checked after the release, was good.
	const u16 stored = ixgbe_sr_reply_word(hw, 0);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_EEPROM_SW);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (checksum_val)
		*checksum_val = (u16)checksum;
	return stored == (u16)checksum ? IXGBE_STATUS_OK : IXGBE_STATUS_EEPROM_CHECKSUM;
}

// Has the firmware dump the shadow RAM to flash. Without it, words written through the host
// interface stay in the shadow RAM.
s32 ixgbe_update_flash_X550(struct ixgbe_hw *hw)
{
	u32 buf[IXGBE_SR_DUMP_BYTES / 4];
	const u8 cmd[IXGBE_SR_DUMP_BYTES] = {IXGBE_HI_CMD_SR_DUMP, 0, 0, IXGBE_HI_NO_CHECKSUM};
	memcpy(buf, cmd, sizeof(buf));
	return ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, false);
}

s32 ixgbe_update_eeprom_checksum_X550(struct ixgbe_hw *hw)
{
	u16 word;
	s32 status = ixgbe_read_ee_hostif_X550(hw, 0, &word);
	if (status != IXGBE_STATUS_OK)
		return status;
	const s32 checksum = ixgbe_calc_eeprom_checksum_X550(hw);
	if (checksum < 0)
		return checksum;
	// The order matters: the checksum must be in the shadow RAM before the dump, so that the flash
	// receives data and checksum that agree.
	status = ixgbe_write_ee_hostif_X550(hw, IXGBE_SR_CHECKSUM_WORD, (u16)checksum);
	if (status != IXGBE_STATUS_OK)
		return status;
	return ixgbe_update_flash_X550(hw);
}

s32 ixgbe_acquire_swfw_sync_X550em(struct ixgbe_hw *hw, u32 mask)
{
	s32 status = ixgbe_acquire_swfw_sync_X540(hw, mask);
	// On the second port, holding an I2C bit also means driving SDP1 high. This happens after the
	// semaphore is won, so the pin is not switched while the other side may be using the bus; the
	// flush pushes the write out before any I2C traffic.
	if (status == IXGBE_STATUS_OK && (mask & IXGBE_SWFW_I2C_MASK) && hw->bus.lan_id) {
		IXGBE_RMW_REG(hw, IXGBE_ESDP, 0, IXGBE_ESDP_SDP1);
		IXGBE_WRITE_FLUSH(hw);
	}
	return status;
}

void ixgbe_release_swfw_sync_X550em(struct ixgbe_hw *hw, u32 mask)
{
	// Undoes the acquire in reverse: the pin goes back while the semaphore still protects it.
	if ((mask & IXGBE_SWFW_I2C_MASK) && hw->bus.lan_id) {
		IXGBE_RMW_REG(hw, IXGBE_ESDP, IXGBE_ESDP_SDP1, 0);
		IXGBE_WRITE_FLUSH(hw);
	}
	ixgbe_release_swfw_sync_X540(hw, mask);
}

// Tells three outcomes apart: granted, busy for now (IXGBE_STATUS_TOKEN_RETRY, the one answer the
// acquire loop tries again) and anything else, which is final.
s32 ixgbe_get_phy_token(struct ixgbe_hw *hw)
{
	u8 reply = 0;
	s32 status = ixgbe_phy_token_cmd(hw, false, &reply);
	if (status != IXGBE_STATUS_OK)
		return status;
	if (reply == IXGBE_HI_TOKEN_GRANTED)
		return IXGBE_STATUS_OK;
	return reply == IXGBE_HI_TOKEN_RETRY ? IXGBE_STATUS_TOKEN_RETRY : IXGBE_STATUS_FW_RESP_INVALID;
}

s32 ixgbe_put_phy_token(struct ixgbe_hw *hw)
{
	u8 reply = 0;
	s32 status = ixgbe_phy_token_cmd(hw, true, &reply);
	if (status != IXGBE_STATUS_OK)
		return status;
	return reply == IXGBE_HI_TOKEN_GRANTED ? IXGBE_STATUS_OK : IXGBE_STATUS_FW_RESP_INVALID;
}

// Takes the ordinary semaphore bits and, if the mask asks for it, the firmware's PHY token as
// well. It is all or nothing: on any failure neither is left held. The token flag is stripped
// first because the X540 routine handles just the hardware bits.
s32 ixgbe_acquire_swfw_sync_X550a(struct ixgbe_hw *hw, u32 mask)
{
	const u32 hmask = mask & ~IXGBE_SWFW_PHY_TOKEN;
	if (!(mask & IXGBE_SWFW_PHY_TOKEN))
		return hmask ? ixgbe_acquire_swfw_sync_X540(hw, hmask) : IXGBE_STATUS_OK;
	for (u32 i = 0; i < IXGBE_HI_TOKEN_ATTEMPTS; i++) {
		if (hmask) {
			s32 status = ixgbe_acquire_swfw_sync_X540(hw, hmask);
			if (status != IXGBE_STATUS_OK)
				return status;
		}
		const s32 status = ixgbe_get_phy_token(hw);
		if (status == IXGBE_STATUS_OK)
			return IXGBE_STATUS_OK;
		// The semaphore is given back before another try, so the token's current holder can get at
		// it and finish instead of both sides waiting on each other.
		if (hmask)
			ixgbe_release_swfw_sync_X540(hw, hmask);
		if (status != IXGBE_STATUS_TOKEN_RETRY)
			return status;
	}
	return IXGBE_STATUS_TOKEN_RETRY;
}

void ixgbe_release_swfw_sync_X550a(struct ixgbe_hw *hw, u32 mask)
{
	const u32 hmask = mask & ~IXGBE_SWFW_PHY_TOKEN;
	// The token goes back first, in the reverse of the acquire order. A failure here cannot be
	// passed on, and the semaphore is released regardless.
	if (mask & IXGBE_SWFW_PHY_TOKEN)
		(void)ixgbe_put_phy_token(hw);
	if (hmask)
		ixgbe_release_swfw_sync_X540(hw, hmask);
}

namespace {

/* A PHY register of X550EM_a: the PHY's sync bit and the firmware's token held around it. */
s32 ixgbe_phy_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data, bool write)
{
	// Both go into one mask, which ixgbe_acquire_swfw_sync_X550a splits again. The mdi routines
	// called below are the raw accesses and rely on this lock.
	const u32 mask = hw->phy.semaphore_mask | IXGBE_SWFW_PHY_TOKEN;
	if (hw->mac.ops.acquire_swfw_semaphore(hw, mask) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_SWFW_SYNC;
	s32 status = write ? hw->phy.ops.write_phy_reg_mdi(hw, reg_addr, device_type, *phy_data)
			   : hw->phy.ops.read_phy_reg_mdi(hw, reg_addr, device_type, phy_data);
	hw->mac.ops.release_swfw_semaphore(hw, mask);
	return status;
}

} // namespace

s32 ixgbe_read_phy_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data)
{
	return ixgbe_phy_reg_x550a(hw, reg_addr, device_type, phy_data, false);
}

s32 ixgbe_write_phy_reg_x550a(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data)
{
	return ixgbe_phy_reg_x550a(hw, reg_addr, device_type, &phy_data, true);
}

namespace {

s32 ixgbe_mdi_22_wait(struct ixgbe_hw *hw)
{
	// Gives up after 100 polls, about 1 ms. The delay comes before the first read because a
	// command that has just been issued needs time to run.
	for (u32 i = 0; i < IXGBE_MDI_POLLS; i++) {
		usec_delay(10);
		if (!(IXGBE_READ_REG(hw, IXGBE_MSCA) & IXGBE_MSCA_MDI_COMMAND))
			return IXGBE_STATUS_OK;
	}
	return IXGBE_STATUS_PHY;
}

// Builds the clause-22 command word. Clause 22 has no device type, which is why the two routines
// below ignore theirs.
u32 ixgbe_mdi_22_cmd(struct ixgbe_hw *hw, u32 reg_addr, u32 op)
{
	return (hw->phy.mdio_addr << IXGBE_MSCA_PHY_ADDR_SHIFT) | (reg_addr << IXGBE_MSCA_C22_REG_SHIFT) | op;
}

} // namespace

s32 ixgbe_read_phy_reg_mdi_22(struct ixgbe_hw *hw, u32 reg_addr, u32, u16 *phy_data)
{
	IXGBE_WRITE_REG(hw, IXGBE_MSCA, ixgbe_mdi_22_cmd(hw, reg_addr, IXGBE_MSCA_C22_READ));
	s32 status = ixgbe_mdi_22_wait(hw);
	if (status != IXGBE_STATUS_OK)
		return status;
	*phy_data = (u16)(IXGBE_READ_REG(hw, IXGBE_MSRWD) >> IXGBE_MSRWD_READ_DATA_SHIFT);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_write_phy_reg_mdi_22(struct ixgbe_hw *hw, u32 reg_addr, u32, u16 phy_data)
{
	// The data must be in place first, since the write to IXGBE_MSCA starts the transfer.
	IXGBE_WRITE_REG(hw, IXGBE_MSRWD, (u32)phy_data);
	IXGBE_WRITE_REG(hw, IXGBE_MSCA, ixgbe_mdi_22_cmd(hw, reg_addr, IXGBE_MSCA_C22_WRITE));
	return ixgbe_mdi_22_wait(hw);
}

s32 ixgbe_read_phy_reg_x550em(struct ixgbe_hw *, u32, u32, u16 *) { return IXGBE_STATUS_NOT_IMPLEMENTED; }
s32 ixgbe_write_phy_reg_x550em(struct ixgbe_hw *, u32, u32, u16) { return IXGBE_STATUS_NOT_IMPLEMENTED; }

// This and the next three functions differ just in the last argument: true makes the shared
// routine take the lock, false is for callers that already hold it.
s32 ixgbe_read_i2c_combined_generic(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 *val)
{
	return ixgbe_read_i2c_combined_generic_int(hw, addr, reg, val, true);
}

s32 ixgbe_read_i2c_combined_generic_unlocked(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 *val)
{
	return ixgbe_read_i2c_combined_generic_int(hw, addr, reg, val, false);
}

s32 ixgbe_write_i2c_combined_generic(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 val)
{
	return ixgbe_write_i2c_combined_generic_int(hw, addr, reg, val, true);
}

s32 ixgbe_write_i2c_combined_generic_unlocked(struct ixgbe_hw *hw, u8 addr, u16 reg, u16 val)
{
	return ixgbe_write_i2c_combined_generic_int(hw, addr, reg, val, false);
}

// Stops receive by firmware command, falling back to the register. Loopback in the transmit switch
// is turned off first and remembered in lb_was_enabled, so that it can be restored when receive is
// enabled again. If receive is already off, the function returns early and that remembered value
// is kept.
void ixgbe_disable_rx_x550(struct ixgbe_hw *hw)
{
	const u32 rxctrl = IXGBE_READ_REG(hw, IXGBE_RXCTRL);
	if (!(rxctrl & IXGBE_RXCTRL_RXEN))
		return;
	const u32 swc = IXGBE_READ_REG(hw, IXGBE_TX_SWITCH_CTL);
	if (swc & IXGBE_LOOPBACK_ENABLE) {
		IXGBE_WRITE_REG(hw, IXGBE_TX_SWITCH_CTL, swc & ~IXGBE_LOOPBACK_ENABLE);
		hw->mac.lb_was_enabled = true;
	} else {
		hw->mac.lb_was_enabled = false;
	}
	u8 cmd[IXGBE_TOKEN_CMD_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_DISABLE_RX;
	cmd[1] = IXGBE_DISABLE_RX_LEN;
	cmd[3] = IXGBE_HI_NO_CHECKSUM;
	cmd[4] = hw->bus.lan_id;
	u32 buf[IXGBE_TOKEN_CMD_BYTES / 4];
	memcpy(buf, cmd, sizeof(buf));
	s32 status = ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, true);
	// The fallback runs when the command failed and the enable bit is still set; the register is
	// read again because the firmware may have changed it meanwhile.
	if (status != IXGBE_STATUS_OK && (IXGBE_READ_REG(hw, IXGBE_RXCTRL) & IXGBE_RXCTRL_RXEN))
		IXGBE_WRITE_REG(hw, IXGBE_RXCTRL, IXGBE_READ_REG(hw, IXGBE_RXCTRL) & ~IXGBE_RXCTRL_RXEN);
}

void ixgbe_set_ethertype_anti_spoofing_X550(struct ixgbe_hw *hw, bool enable, int vf)
{
	// Each register serves eight VFs. VF 10 uses register 1 and bit 2 above the shift.
	const u32 reg = IXGBE_PF_VF_SPOOF((u32)vf / 8);
	const u32 bit = 1u << (IXGBE_ETHERTYPE_ANTI_SPOOF_SHIFT + (u32)vf % 8);
	IXGBE_RMW_REG(hw, reg, enable ? 0 : bit, enable ? bit : 0);
}

void ixgbe_set_source_address_pruning_X550(struct ixgbe_hw *hw, bool enable, unsigned int pool)
{
	if (pool >= 64)
		return;
	// The 64 pools are spread over two registers, joined here into one mask. Pool 40, for example,
	// is bit 8 of the high register.
	u64 mask = (u64)IXGBE_READ_REG(hw, IXGBE_PFFLPL) | (u64)IXGBE_READ_REG(hw, IXGBE_PFFLPH) << 32;
	if (enable)
		mask |= 1ull << pool;
	else
		mask &= ~(1ull << pool);
	IXGBE_WRITE_REG(hw, IXGBE_PFFLPL, (u32)mask);
	IXGBE_WRITE_REG(hw, IXGBE_PFFLPH, (u32)(mask >> 32));
}

s32 ixgbe_set_fw_drv_ver_x550(struct ixgbe_hw *hw, u8 maj, u8 min, u8 build, u8 sub, u16 len, const char *str)
{
	if (!str || len == 0 || len > IXGBE_HI_DRV_VER_X550_MAX_STRING)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	u8 cmd[IXGBE_HI_DRV_VER_X550_BYTES] = {};
	cmd[0] = IXGBE_HI_CMD_DRV_VER;
	cmd[1] = (u8)(len + IXGBE_HI_DRV_VER_LEN);
	cmd[4] = (u8)hw->bus.func;
	cmd[5] = sub;
	cmd[6] = build;
	cmd[7] = min;
	cmd[8] = maj;
	memcpy(&cmd[9], str, len);
	// Computed last, over the nine fixed bytes and the string, while the checksum byte itself is
	// still zero.
	cmd[3] = ixgbe_calculate_checksum(cmd, 9u + len);
	s32 status = IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	for (u32 i = 0; i < IXGBE_HI_DRV_VER_ATTEMPTS; i++) {
		u32 buf[IXGBE_HI_DRV_VER_X550_BYTES / 4];
		// Copied afresh for every attempt, because the reply overwrites buf.
		memcpy(buf, cmd, sizeof(buf));
		status = ixgbe_host_interface_command(hw, buf, sizeof(buf), IXGBE_HI_COMMAND_TIMEOUT, true);
		// Just a failed exchange is tried again. Once the firmware has answered, its verdict is
		// final, even if it is a refusal.
		if (status != IXGBE_STATUS_OK)
			continue;
		return (u8)(buf[0] >> 16) == IXGBE_HI_STATUS_SUCCESS ? IXGBE_STATUS_OK
								      : IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	}
	return status;
}

enum ixgbe_media_type ixgbe_get_media_type_X550em(struct ixgbe_hw *hw)
{
	switch (hw->device_id) {
	case IXGBE_DEV_ID_X550EM_X_SFP:
	case IXGBE_DEV_ID_X550EM_A_SFP:
	case IXGBE_DEV_ID_X550EM_A_SFP_N:
	case IXGBE_DEV_ID_X550EM_A_QSFP:
	case IXGBE_DEV_ID_X550EM_A_QSFP_N:
		return IXGBE_MEDIA_FIBER;
	case IXGBE_DEV_ID_X550EM_X_1G_T:
	case IXGBE_DEV_ID_X550EM_X_10G_T:
	case IXGBE_DEV_ID_X550EM_A_10G_T:
	case IXGBE_DEV_ID_X550EM_A_1G_T:
	case IXGBE_DEV_ID_X550EM_A_1G_T_L:
		return IXGBE_MEDIA_COPPER;
	case IXGBE_DEV_ID_X550EM_A_SGMII:
	case IXGBE_DEV_ID_X550EM_A_SGMII_L:
		// A side effect to keep in mind: asking for the media type also sets the PHY type on the
		// SGMII devices.
		hw->phy.type = IXGBE_PHY_TYPE_SGMII;
		return IXGBE_MEDIA_BACKPLANE;
	case IXGBE_DEV_ID_X550EM_X_KX4:
	case IXGBE_DEV_ID_X550EM_X_KR:
	case IXGBE_DEV_ID_X550EM_X_XFI:
	case IXGBE_DEV_ID_X550EM_A_KR:
	case IXGBE_DEV_ID_X550EM_A_KR_L:
		return IXGBE_MEDIA_BACKPLANE;
	default:
		return IXGBE_MEDIA_UNKNOWN;
	}
}

s32 ixgbe_get_bus_info_X550em(struct ixgbe_hw *hw)
{
	hw->bus.width = 0;
	hw->bus.speed = 0;
	// The port number found here matters well beyond the bus information: the firmware commands
	// send lan_id and the I2C arbitration tests it.
	hw->mac.ops.set_lan_id(hw);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_init_ops_X550(struct ixgbe_hw *hw)
{
	// The X540 set-up has to come first, since the assignments below replace some of its slots.
	// Its status is returned at the end, and the overrides are installed even if it failed.
	const s32 status = ixgbe_init_ops_X540(hw);
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	mac->set_fw_drv_ver = ixgbe_set_fw_drv_ver_x550;
	mac->setup_eee = nullptr;
	mac->dmac_config = ixgbe_dmac_config_X550;
	mac->dmac_update_tcs = ixgbe_dmac_update_tcs_X550;
	mac->dmac_config_tcs = ixgbe_dmac_config_tcs_X550;
	mac->enable_mdd = ixgbe_enable_mdd_X550;
	mac->disable_mdd = ixgbe_disable_mdd_X550;
	mac->mdd_event = ixgbe_mdd_event_X550;
	mac->restore_mdd_vf = ixgbe_restore_mdd_vf_X550;
	mac->set_ethertype_anti_spoofing = ixgbe_set_ethertype_anti_spoofing_X550;
	mac->set_source_address_pruning = ixgbe_set_source_address_pruning_X550;
	mac->dcb_get_rtrup2tc = ixgbe_dcb_get_rtrup2tc_generic;
	mac->disable_rx = ixgbe_disable_rx_x550;
	hw->eeprom.ops.init_eeprom_params = ixgbe_init_eeprom_params_X550;
	ixgbe_x550_eeprom_ops(hw);
	if (hw->device_id == IXGBE_DEV_ID_X550EM_X_1G_T) {
		mac->led_on = nullptr;
		mac->led_off = nullptr;
	} else if (hw->device_id == IXGBE_DEV_ID_X550EM_X_10G_T || hw->device_id == IXGBE_DEV_ID_X550EM_A_10G_T) {
		mac->led_on = ixgbe_led_on_t_X550em;
		mac->led_off = ixgbe_led_off_t_X550em;
	}
	return status;
}

s32 ixgbe_init_ops_X550EM(struct ixgbe_hw *hw)
{
	const s32 status = ixgbe_init_ops_X550(hw);
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	struct ixgbe_phy_ops *phy = &hw->phy.ops;
	mac->get_san_mac_addr = nullptr;
	mac->set_san_mac_addr = nullptr;
	mac->get_wwn_prefix = nullptr;
	mac->get_fcoe_boot_status = nullptr;
	mac->disable_sec_rx_path = nullptr;
	mac->enable_sec_rx_path = nullptr;
	mac->prot_autoc_read = nullptr;
	mac->prot_autoc_write = nullptr;
	mac->get_thermal_sensor_data = nullptr;
	mac->init_thermal_sensor_thresh = nullptr;
	hw->mac.thermal_support = false;
	hw->bus.type = IXGBE_BUS_TYPE_INTERNAL;
	mac->reset_hw = ixgbe_reset_hw_X550em;
	mac->get_media_type = ixgbe_get_media_type_X550em;
	mac->get_supported_physical_layer = ixgbe_get_supported_physical_layer_X550em;
	mac->get_bus_info = ixgbe_get_bus_info_X550em;
	mac->setup_sfp_modules = ixgbe_setup_sfp_modules_X550em;
	mac->get_link_capabilities = ixgbe_get_link_capabilities_X550em;
	// This works because get_media_type was replaced a few lines above; asked earlier, the
	// inherited routine would answer.
	const bool copper = mac->get_media_type(hw) == IXGBE_MEDIA_COPPER;
	mac->setup_fc = copper ? ixgbe_setup_fc_generic : ixgbe_setup_fc_X550em;
	phy->init_phy_ops = ixgbe_init_phy_ops_X550em;
	phy->identify_phy = ixgbe_identify_phy_x550em;
	switch (hw->device_id) {
	case IXGBE_DEV_ID_X550EM_A_1G_T:
	case IXGBE_DEV_ID_X550EM_A_1G_T_L:
		mac->setup_fc = nullptr;
		phy->set_phy_power = nullptr;
		phy->get_phy_firmware_version = nullptr;
		phy->identify_phy = ixgbe_identify_phy_fw;
		break;
	case IXGBE_DEV_ID_X550EM_X_1G_T:
		mac->setup_fc = nullptr;
		phy->set_phy_power = nullptr;
		break;
	default:
		break;
	}
	// Together with the cases above, this leaves set_phy_power in place on the 10G copper devices
	// alone.
	if (!copper)
		phy->set_phy_power = nullptr;
	/* The other EEPROM slots stay the X550 set-up's. */
	hw->eeprom.ops.init_eeprom_params = ixgbe_init_eeprom_params_X540;
	return status;
}

s32 ixgbe_init_ops_X550EM_x(struct ixgbe_hw *hw)
{
	const s32 status = ixgbe_init_ops_X550EM(hw);
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	mac->read_iosf_sb_reg = ixgbe_read_iosf_sb_reg_x550;
	mac->write_iosf_sb_reg = ixgbe_write_iosf_sb_reg_x550;
	// The X550EM_x needs its own pair for the SDP1 switching that goes with the I2C bits.
	mac->acquire_swfw_semaphore = ixgbe_acquire_swfw_sync_X550em;
	mac->release_swfw_semaphore = ixgbe_release_swfw_sync_X550em;
	hw->link.ops.read_link = ixgbe_read_i2c_combined_generic;
	hw->link.ops.read_link_unlocked = ixgbe_read_i2c_combined_generic_unlocked;
	hw->link.ops.write_link = ixgbe_write_i2c_combined_generic;
	hw->link.ops.write_link_unlocked = ixgbe_write_i2c_combined_generic_unlocked;
	hw->link.addr = IXGBE_X550EM_X_RETIMER_ADDR;
	if (hw->device_id == IXGBE_DEV_ID_X550EM_X_1G_T) {
		mac->init_led_link_act = nullptr;
		mac->setup_fc = nullptr;
		mac->setup_eee = nullptr;
	}
	return status;
}

s32 ixgbe_init_ops_X550EM_a(struct ixgbe_hw *hw)
{
	const s32 status = ixgbe_init_ops_X550EM(hw);
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	// The SGMII devices reach the sideband bus through registers; the other X550EM_a devices go
	// through the firmware command.
	if (hw->device_id == IXGBE_DEV_ID_X550EM_A_SGMII || hw->device_id == IXGBE_DEV_ID_X550EM_A_SGMII_L) {
		mac->read_iosf_sb_reg = ixgbe_read_iosf_sb_reg_x550;
		mac->write_iosf_sb_reg = ixgbe_write_iosf_sb_reg_x550;
	} else {
		mac->read_iosf_sb_reg = ixgbe_read_iosf_sb_reg_x550a;
		mac->write_iosf_sb_reg = ixgbe_write_iosf_sb_reg_x550a;
	}
	// ixgbe_phy_reg_x550a depends on this pair, since it passes the PHY token flag in its mask.
	mac->acquire_swfw_semaphore = ixgbe_acquire_swfw_sync_X550a;
	mac->release_swfw_semaphore = ixgbe_release_swfw_sync_X550a;
	switch (mac->get_media_type(hw)) {
	case IXGBE_MEDIA_FIBER:
		mac->setup_fc = nullptr;
		mac->fc_autoneg = ixgbe_fc_autoneg_fiber_x550em_a;
		break;
	case IXGBE_MEDIA_BACKPLANE:
		mac->setup_fc = ixgbe_setup_fc_backplane_x550em_a;
		mac->fc_autoneg = ixgbe_fc_autoneg_backplane_x550em_a;
		break;
	// Copper devices keep the set-up made by ixgbe_init_ops_X550EM, apart from the 1G ones, which
	// are handled next.
	default:
		break;
	}
	// ixgbe_init_ops_X550EM cleared setup_fc for these two, so this block has to run after it to
	// put the firmware-based routines in.
	if (hw->device_id == IXGBE_DEV_ID_X550EM_A_1G_T || hw->device_id == IXGBE_DEV_ID_X550EM_A_1G_T_L) {
		mac->setup_fc = ixgbe_fc_autoneg_fw;
		mac->fc_autoneg = ixgbe_fc_autoneg_sgmii_x550em_a;
		mac->setup_eee = ixgbe_setup_eee_fw;
		hw->phy.eee_speeds_supported = IXGBE_LINK_SPEED_100_FULL | IXGBE_LINK_SPEED_1GB_FULL;
		hw->phy.eee_speeds_advertised = hw->phy.eee_speeds_supported;
	}
	return status;
}
