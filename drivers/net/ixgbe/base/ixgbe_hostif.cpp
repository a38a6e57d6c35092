/*
 * The firmware host interface: a command buffer in register space, a
 * pending bit the firmware clears and a status bit it sets, used under the
 * software/firmware sync of the host interface; and the driver-version
 * command.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"

// Returns the byte that brings the sum of the buffer to zero modulo 256. Bytes 0xF0 and 0x20 add
// up to 0x10 after wrapping, so the result is 0xF0.
u8 ixgbe_calculate_checksum(u8 *buffer, u32 length)
{
	if (!buffer || !length)
		return 0;
	u8 sum = 0;
	for (u32 i = 0; i < length; i++)
		sum = (u8)(sum + buffer[i]);
	return (u8)(0 - sum);
}

// The caller must hold the host interface semaphore. Length is in bytes and must be a multiple of
// four; timeout counts polls one millisecond apart, and zero skips the wait and goes straight to
// the status check.
s32 ixgbe_hic_unlocked(struct ixgbe_hw *hw, u32 *buffer, u32 length, u32 timeout)
{
	if (!length || length > IXGBE_HI_MAX_BLOCK_BYTE_LENGTH)
		return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	IXGBE_WRITE_REG(hw, IXGBE_FW_STS, IXGBE_READ_REG(hw, IXGBE_FW_STS) | IXGBE_FW_STS_RESET);
	u32 hicr = IXGBE_READ_REG(hw, IXGBE_HOST_IF_CONTROL);
	if (!(hicr & IXGBE_HOST_IF_ENABLED))
		return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	if (length % 4)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	for (u32 i = 0; i < length / 4; i++)
		IXGBE_WRITE_REG_ARRAY(hw, IXGBE_HOST_IF_DATA, i, buffer[i]);
	// Setting the pending bit hands the buffer to the firmware, so it must follow the last data
	// word.
	IXGBE_WRITE_REG(hw, IXGBE_HOST_IF_CONTROL, hicr | IXGBE_HOST_IF_PENDING);

	if (timeout) {
		u32 i = 0;
		for (; i < timeout; i++) {
			hicr = IXGBE_READ_REG(hw, IXGBE_HOST_IF_CONTROL);
			if (!(hicr & IXGBE_HOST_IF_PENDING))
				break;
			msec_delay(1);
		}
		// The extra read accepts a command that finished during the last delay.
		if (i == timeout && (IXGBE_READ_REG(hw, IXGBE_HOST_IF_CONTROL) & IXGBE_HOST_IF_PENDING))
			return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	}
	if (!(IXGBE_READ_REG(hw, IXGBE_HOST_IF_CONTROL) & IXGBE_HOST_IF_STATUS_VALID))
		return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	return IXGBE_STATUS_OK;
}

namespace {

/* Header bytes of a command and its response. */
constexpr u32 IXGBE_HI_HEADER_BYTES = 4;

// Overwrites the command with its response. The first word is read alone because its second byte
// gives the length of what follows.
s32 ixgbe_hic_response(struct ixgbe_hw *hw, u32 *buffer, u32 length)
{
	buffer[0] = IXGBE_READ_REG_ARRAY(hw, IXGBE_HOST_IF_DATA, 0);
	const u32 buf_len = (buffer[0] >> 8) & 0xFF;
	if (!buf_len)
		return IXGBE_STATUS_OK;
	if (length < buf_len + IXGBE_HI_HEADER_BYTES)
		return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	// Rounds up to whole words: 5 bytes take 2. This stays inside the buffer because
	// ixgbe_hic_unlocked accepted only lengths divisible by four, so at least 9 bytes means 12.
	const u32 words = (buf_len + 3) / 4;
	for (u32 i = 1; i <= words; i++)
		buffer[i] = IXGBE_READ_REG_ARRAY(hw, IXGBE_HOST_IF_DATA, i);
	return IXGBE_STATUS_OK;
}

} // namespace

s32 ixgbe_host_interface_command(struct ixgbe_hw *hw, u32 *buffer, u32 length, u32 timeout, bool return_data)
{
	// Checked before the semaphore is taken, so a bad length costs no lock.
	if (!length || length > IXGBE_HI_MAX_BLOCK_BYTE_LENGTH)
		return IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	s32 status = ixgbe_acquire_swfw_semaphore(hw, IXGBE_SWFW_HOST_IF);
	if (status != IXGBE_STATUS_OK)
		return status;
	status = ixgbe_hic_unlocked(hw, buffer, length, timeout);
	// The response is read before the release, as another user could overwrite the shared buffer
	// afterwards.
	if (status == IXGBE_STATUS_OK && return_data)
		status = ixgbe_hic_response(hw, buffer, length);
	ixgbe_release_swfw_semaphore(hw, IXGBE_SWFW_HOST_IF);
	return status;
}

s32 ixgbe_set_fw_drv_ver_generic(struct ixgbe_hw *hw, u8 maj, u8 min, u8 build, u8 sub, u16, const char *)
{
	/* 12 bytes: header, port, sub, build, minor, major, then three zero bytes. */
	u8 cmd[12] = {};
	cmd[0] = IXGBE_HI_CMD_DRV_VER;
	cmd[1] = IXGBE_HI_DRV_VER_LEN;
	cmd[4] = (u8)hw->bus.func;
	cmd[5] = sub;
	cmd[6] = build;
	cmd[7] = min;
	cmd[8] = maj;
	// Computed last, while cmd[3] is still zero, so the finished command sums to zero.
	cmd[3] = ixgbe_calculate_checksum(cmd, IXGBE_HI_HEADER_BYTES + IXGBE_HI_DRV_VER_LEN);

	s32 status = IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	for (u32 i = 0; i < IXGBE_HI_DRV_VER_ATTEMPTS; i++) {
		// Each attempt starts from a fresh copy, because a response overwrites words.
		u32 words[3];
		memcpy(words, cmd, sizeof(words));
		status = ixgbe_host_interface_command(hw, words, sizeof(words), IXGBE_HI_COMMAND_TIMEOUT, true);
		if (status != IXGBE_STATUS_OK)
			continue;
		const u8 ret_status = (u8)(words[0] >> 16);
		// Any answer from the firmware ends the loop, even a refusal; only a failed exchange is
		// retried.
		return ret_status == IXGBE_HI_STATUS_SUCCESS ? IXGBE_STATUS_OK : IXGBE_STATUS_HOST_INTERFACE_COMMAND;
	}
	return status;
}
