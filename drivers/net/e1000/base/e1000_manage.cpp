/* Manageability and the host interface (e1000_manage.h). */
#include "e1000_manage.h"

#include <string.h>

#include "e1000_api.h"

namespace {

u32 fw_mode(struct e1000_hw *hw)
{
	// Shifting the masked field down lets callers compare it directly with the small mode numbers,
	// such as 2 for e1000_mng_mode_pt.
	return (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_MODE_MASK) >> FW_SEMAPHORE_MODE_SHIFT;
}

/* Polls until `bit` of HOST_IF_CTRL is clear: true when it cleared. */
bool host_if_idle(struct e1000_hw *hw, u32 bit, unsigned tries)
{
	for (unsigned i = 0; i < tries; i++) {
		if (!(E1000_READ_REG(hw, HOST_IF_CTRL) & bit))
			return true;
		// A delay follows each failed read, so `tries` is roughly the limit in milliseconds: 10
		// when enabling the interface, 500 for a command.
		msec_delay(1);
	}
	return false;
}

constexpr u16 NVM_INIT_CTRL2_MNGM = 0x6000;
constexpr unsigned NVM_INIT_CTRL2_MNGM_SHIFT = 13;

} // namespace

// Returns the two's complement of the byte sum, so adding the result to the same bytes gives 0
// modulo 256: bytes 0x40 and 0x04 sum to 0x44 and yield 0xBC. A null buffer gives 0.
u8 e1000_calculate_checksum(u8 *buffer, u32 length)
{
	if (buffer == nullptr)
		return 0;
	u8 sum = 0;
	for (u32 i = 0; i < length; i++)
		sum = u8(sum + buffer[i]);
	return u8(0 - sum);
}

bool e1000_check_mng_mode_generic(struct e1000_hw *hw)
{
	return fw_mode(hw) == E1000_MNG_IAMT_MODE;
}

s32 e1000_mng_enable_host_if_generic(struct e1000_hw *hw)
{
	if (!hw->mac.arc_subsystem_valid)
		return E1000_ERR_HOST_IF_CMD;
	if (!(E1000_READ_REG(hw, HOST_IF_CTRL) & HOST_IF_CTRL_EN))
		return E1000_ERR_HOST_IF_CMD;
	return host_if_idle(hw, HOST_IF_CTRL_C, 10) ? E1000_SUCCESS : E1000_ERR_HOST_IF_CMD;
}

s32 e1000_mng_enable_host_if(struct e1000_hw *hw)
{
	return e1000_mng_enable_host_if_generic(hw);
}

// The result always equals hw->mac.tx_pkt_filtering. It is false when the mode check or the host
// interface fails, or when a valid cookie has its parsing bit clear; a bad checksum or signature
// leaves it true.
bool e1000_enable_tx_pkt_filtering_generic(struct e1000_hw *hw)
{
	struct e1000_host_mng_dhcp_cookie *c = &hw->mng_cookie;
	hw->mac.tx_pkt_filtering = true;
	if (!hw->mac.ops.check_mng_mode(hw) || e1000_mng_enable_host_if_generic(hw) != E1000_SUCCESS) {
		hw->mac.tx_pkt_filtering = false;
		return false;
	}
	// The RAM is read as 32-bit words, so byte offset 0x6f0 becomes word index 0x1bc.
	u32 words[sizeof(*c) / 4];
	for (u32 i = 0; i < sizeof(*c) / 4; i++)
		words[i] = E1000_READ_REG_ARRAY(hw, HOST_IF_RAM, E1000_MNG_DHCP_COOKIE_OFFSET / 4 + i);
	memcpy(c, words, sizeof(*c));
	const u8 stored = c->checksum;
	// The sum is taken with the checksum field at zero, so the stored value is saved first. The
	// copy in hw->mng_cookie keeps the zero afterwards.
	c->checksum = 0;
	const u8 computed = e1000_calculate_checksum(reinterpret_cast<u8 *>(c), sizeof(*c));
	/* An unknown cookie: the firmware is assumed to parse. */
	if (stored != computed || c->signature != E1000_IAMT_SIGNATURE)
		return true;
	if (c->status & E1000_MNG_DHCP_COOKIE_STATUS_PARSING)
		return true;
	hw->mac.tx_pkt_filtering = false;
	return false;
}

bool e1000_enable_tx_pkt_filtering(struct e1000_hw *hw)
{
	return e1000_enable_tx_pkt_filtering_generic(hw);
}

s32 e1000_mng_write_cmd_header_generic(struct e1000_hw *hw, struct e1000_host_mng_command_header *hdr)
{
	// On entry hdr->checksum holds the payload's byte sum, so the result covers header and payload
	// together. Command 0x40, length 4 and payload bytes 1 to 4 (sum 0x0A) total 0x4E, giving
	// 0xB2. Before a header is passed in again, that field must be set back to the payload sum.
	hdr->checksum = e1000_calculate_checksum(reinterpret_cast<u8 *>(hdr), sizeof(*hdr));
	u32 words[2];
	memcpy(words, hdr, sizeof(words));
	for (u32 i = 0; i < 2; i++) {
		E1000_WRITE_REG_ARRAY(hw, HOST_IF_RAM, i, words[i]);
		E1000_WRITE_FLUSH(hw);
	}
	return E1000_SUCCESS;
}

s32 e1000_mng_write_cmd_header(struct e1000_hw *hw, struct e1000_host_mng_command_header *hdr)
{
	return e1000_mng_write_cmd_header_generic(hw, hdr);
}

// `*sum` is added to, not set: the caller starts it at zero and can spread one payload over
// several writes.
s32 e1000_mng_host_if_write_generic(struct e1000_hw *hw, u8 *buffer, u16 length, u16 offset, u8 *sum)
{
	if (length == 0 || u32(offset) + length > E1000_HI_MAX_DATA_LENGTH || buffer == nullptr || sum == nullptr)
		return E1000_ERR_PARAM;
	u32 pos = offset;
	u32 done = 0;
	/* Bytes are stored in memory order into little-endian words. */
	while (done < length) {
		const u32 word = pos / 4;
		const u32 first = pos % 4;
		// A write that starts inside a word must keep the bytes before it, so that word is read
		// first. Offset 6 with length 5 keeps bytes 0 and 1 of word 1, fills bytes 2 and 3, then
		// puts three bytes into word 2 and zeroes its last byte.
		u32 v = first != 0 ? E1000_READ_REG_ARRAY(hw, HOST_IF_RAM, word) : 0;
		for (u32 b = first; b < 4; b++) {
			const u8 byte = done < length ? buffer[done++] : 0;
			v = (v & ~(0xffu << (8 * b))) | u32(byte) << (8 * b);
			*sum = u8(*sum + byte);
			pos++;
		}
		E1000_WRITE_REG_ARRAY(hw, HOST_IF_RAM, word, v);
	}
	return E1000_SUCCESS;
}

s32 e1000_mng_host_if_write(struct e1000_hw *hw, u8 *buffer, u16 length, u16 offset, u8 *sum)
{
	return e1000_mng_host_if_write_generic(hw, buffer, length, offset, sum);
}

s32 e1000_mng_write_dhcp_info_generic(struct e1000_hw *hw, u8 *buffer, u16 length)
{
	s32 ret = e1000_mng_enable_host_if_generic(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// The payload sits behind the 8-byte header, so 1776 is the longest that fits the 1784-byte
	// data area.
	if (length == 0 || length > E1000_HI_MAX_MNG_DATA_LENGTH)
		return E1000_ERR_PARAM;
	struct e1000_host_mng_command_header hdr = {};
	hdr.command_id = E1000_MNG_DHCP_TX_PAYLOAD_CMD;
	hdr.command_length = length;
	ret = e1000_mng_host_if_write_generic(hw, buffer, length, sizeof(hdr), &hdr.checksum);
	if (ret != E1000_SUCCESS)
		return ret;
	e1000_mng_write_cmd_header_generic(hw, &hdr);
	// Setting C hands the RAM to the firmware, so it comes after payload and header. Completion is
	// not awaited here; the next e1000_mng_enable_host_if_generic call polls for it.
	E1000_WRITE_REG(hw, HOST_IF_CTRL, E1000_READ_REG(hw, HOST_IF_CTRL) | HOST_IF_CTRL_C);
	return E1000_SUCCESS;
}

s32 e1000_mng_write_dhcp_info(struct e1000_hw *hw, u8 *buffer, u16 length)
{
	return e1000_mng_write_dhcp_info_generic(hw, buffer, length);
}

// `buffer` is both request and reply: success overwrites its `length` bytes with the RAM contents,
// while an error leaves it as passed.
s32 e1000_host_interface_command(struct e1000_hw *hw, u32 *buffer, u32 length)
{
	if (!hw->mac.arc_subsystem_valid || !hw->mac.asf_firmware_present)
		return E1000_SUCCESS;
	if (buffer == nullptr || length == 0 || length > E1000_HI_MAX_BLOCK_BYTE_LENGTH || (length % 4) != 0)
		return E1000_ERR_HOST_IF_CMD;
	if (!(E1000_READ_REG(hw, HOST_IF_CTRL) & HOST_IF_CTRL_EN))
		return E1000_ERR_HOST_IF_CMD;
	const u32 words = length / 4;
	for (u32 i = 0; i < words; i++)
		E1000_WRITE_REG_ARRAY(hw, HOST_IF_RAM, i, buffer[i]);
	E1000_WRITE_REG(hw, HOST_IF_CTRL, E1000_READ_REG(hw, HOST_IF_CTRL) | HOST_IF_CTRL_C);
	if (!host_if_idle(hw, HOST_IF_CTRL_C, 500))
		return E1000_ERR_HOST_IF_CMD;
	// A clear C bit says only that the firmware has finished; SV must also be set before the RAM
	// is taken as a reply.
	if (!(E1000_READ_REG(hw, HOST_IF_CTRL) & HOST_IF_CTRL_SV))
		return E1000_ERR_HOST_IF_CMD;
	for (u32 i = 0; i < words; i++)
		buffer[i] = E1000_READ_REG_ARRAY(hw, HOST_IF_RAM, i);
	return E1000_SUCCESS;
}

bool e1000_enable_mng_pass_thru(struct e1000_hw *hw)
{
	if (!hw->mac.asf_firmware_present)
		return false;
	const u32 manc = E1000_READ_REG(hw, MNG_CTRL);
	if (!(manc & MNG_CTRL_RCV_TCO_EN))
		return false;
	const bool gated = (E1000_READ_REG(hw, FUNC_ACTIVE_PWR) & FUNC_ACTIVE_PWR_MNG_CG) != 0;
	if (hw->mac.has_fwsm)
		return !gated && fw_mode(hw) == e1000_mng_mode_pt;
	if (hw->mac.type == e1000_82574 || hw->mac.type == e1000_82583) {
		u16 w;
		if (hw->nvm.ops.read == nullptr || hw->nvm.ops.read(hw, NVM_INIT_CONTROL2_REG, 1, &w) != E1000_SUCCESS)
			return false;
		// The mode is in bits 14:13 of the NVM word: 0x4000 shifted right by 13 is 2,
		// pass-through.
		return !gated && ((w & NVM_INIT_CTRL2_MNGM) >> NVM_INIT_CTRL2_MNGM_SHIFT) == e1000_mng_mode_pt;
	}
	return (manc & MNG_CTRL_SMBUS_EN) && !(manc & MNG_CTRL_ASF_EN);
}

s32 e1000_load_firmware(struct e1000_hw *hw, u8 *buffer, u32 length)
{
	if (hw->mac.type < e1000_i210)
		return E1000_ERR_CONFIG;
	const u32 hicr = E1000_READ_REG(hw, HOST_IF_CTRL);
	if ((hicr & (HOST_IF_CTRL_EN | HOST_IF_CTRL_MEMB)) != (HOST_IF_CTRL_EN | HOST_IF_CTRL_MEMB))
		return E1000_ERR_CONFIG;
	if (buffer == nullptr || length == 0 || length > E1000_HI_FW_MAX_LENGTH || (length % 4) != 0)
		return E1000_ERR_INVALID_ARG;
	(void)E1000_READ_REG(hw, INT_CAUSE_COPY);
	// Reset is enabled by one write and requested by the next. The interrupt cause is read
	// beforehand so that an old MNG bit is not mistaken for the answer to this reset.
	E1000_WRITE_REG(hw, HOST_IF_CTRL, hicr | HOST_IF_CTRL_FWRE);
	E1000_WRITE_REG(hw, HOST_IF_CTRL, hicr | HOST_IF_CTRL_FWRE | HOST_IF_CTRL_FWR);
	E1000_WRITE_FLUSH(hw);
	bool seen = false;
	for (unsigned i = 0; i < 1000 && !seen; i++) {
		seen = (E1000_READ_REG(hw, INT_CAUSE_COPY) & INT_CAUSE_COPY_MNG) != 0;
		if (!seen)
			msec_delay(1);
	}
	if (!seen)
		return E1000_ERR_HOST_IF_CMD;
	bool ready = false;
	for (unsigned i = 0; i < 500 && !ready; i++) {
		ready = (E1000_READ_REG(hw, FW_SEMAPHORE) & FW_SEMAPHORE_FW_VALID) &&
			fw_mode(hw) == e1000_mng_mode_host_if_only;
		if (!ready)
			msec_delay(1);
	}
	if (!ready)
		return E1000_ERR_HOST_IF_CMD;
	const u32 words = length / 4;
	for (u32 i = 0; i < words; i++) {
		// HOST_IF_RAM is used as a window of 256 words, so the base moves on at each multiple of
		// 256: word 256 goes to base 0x10400, index 0. The 65536-byte limit makes at most 64
		// windows.
		if (i % 256 == 0)
			E1000_WRITE_REG(hw, HOST_IF_BUF_BASE, 0x10000 + 1024 * (i / 256));
		u32 w;
		// `buffer` is a byte pointer with no promised alignment, hence the copy instead of a u32
		// access.
		memcpy(&w, buffer + 4 * i, 4);
		E1000_WRITE_REG_ARRAY(hw, HOST_IF_RAM, i % 256, w);
	}
	E1000_WRITE_REG(hw, HOST_IF_CTRL, E1000_READ_REG(hw, HOST_IF_CTRL) | HOST_IF_CTRL_C);
	return host_if_idle(hw, HOST_IF_CTRL_C, 500) ? E1000_SUCCESS : E1000_ERR_HOST_IF_CMD;
}
