/*
 * NVM access: ownership through the firmware's resource semaphore, shadow
 * RAM reads by register or admin command in 4 KB sectors, writes, and the
 * shadow-RAM checksum.
 */
#include "i40e_prototype.h"

namespace {

// Reads, writes and checks the NVM's shadow RAM, addressed in 16-bit words. i40e_init_nvm must run
// first, since it sets the size limit and the blank flag the other calls rely on. Reads go through
// registers or admin commands depending on a flag in hw, and commands for data transfers and
// erases end in nvm_cmd, which counts in bytes. Functions with a leading double underscore, the
// writes and the checksum calculation and update do not take the firmware semaphore, so their
// callers bracket them with i40e_acquire_nvm and i40e_release_nvm.
constexpr u32 SRCTL_POLL = 100000;
// Counts the retries after the first release attempt.
constexpr u32 NVM_RELEASE_RETRIES = 10;
constexpr u32 NVM_ACQUIRE_WAIT_US = 18000000; /* 18 s of global timer */

// The write-back descriptor lives in hw, so it outlasts the command and can be looked at
// afterwards.
struct i40e_aq_cmd_opts nvm_details(struct i40e_hw *hw)
{
	struct i40e_aq_cmd_opts d;
	memset(&d, 0, sizeof(d));
	d.wb_desc = &hw->nvm_wb_desc;
	return d;
}

int poll_srctl_done(struct i40e_hw *hw)
{
	// 100000 polls 5 us apart bound the wait to roughly half a second plus the register reads.
	for (u32 i = 0; i < SRCTL_POLL; i++) {
		if (rd32(hw, I40E_GLNVM_SRCTL) & I40E_GLNVM_SRCTL_DONE)
			return 0;
		i40e_usec_delay(5);
	}
	i40e_debug(hw, I40E_DEBUG_NVM, "Done bit in GLNVM_SRCTL not set");
	return I40E_ERR_TIMEOUT;
}

int nvm_cmd(struct i40e_hw *hw, u16 opcode, u8 module_pointer, u32 offset, u16 length, void *data, bool last_command,
	    struct i40e_aq_cmd_opts *details)
{
	// The offset is in bytes here and may use at most 24 bits.
	if (offset > 0xFFFFFF)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	// An erase carries no buffer, though its length still goes into the descriptor. An update sets
	// I40E_AQ_FLAG_RD because the firmware reads the buffer; for a read it fills it.
	if (opcode != i40e_aqc_opc_nvm_erase) {
		desc.flags |= I40E_AQ_FLAG_BUF;
		if (opcode == i40e_aqc_opc_nvm_update)
			desc.flags |= I40E_AQ_FLAG_RD;
		if (length > I40E_AQ_LARGE_BUF)
			desc.flags |= I40E_AQ_FLAG_LB;
	}
	i40e_put8(&desc, 16, last_command ? 1 : 0);
	i40e_put8(&desc, 17, module_pointer);
	i40e_put16(&desc, 18, length);
	i40e_put32(&desc, 20, offset);
	return i40e_asq_send_command(hw, &desc, opcode == i40e_aqc_opc_nvm_erase ? nullptr : data,
				     opcode == i40e_aqc_opc_nvm_erase ? 0 : length, details);
}

u32 sector(u32 word)
{
	// Two words are in the same sector exactly when this quotient is equal, which is how the
	// one-sector rule is tested.
	return word / I40E_SR_SECTOR_SIZE_IN_WORDS;
}

} // namespace

int i40e_init_nvm(struct i40e_hw *hw)
{
	const u32 gens = rd32(hw, I40E_GLNVM_GENS);
	// The field is a power of two in KB, converted to words: a value of 6 gives 512 << 6 = 32768
	// words, or 64 KB.
	hw->nvm.sr_size = u16(512u << ((gens & I40E_GLNVM_GENS_SR_SIZE_MASK) >> I40E_GLNVM_GENS_SR_SIZE_SHIFT));
	if (rd32(hw, I40E_GLNVM_FLA) & I40E_GLNVM_FLA_LOCKED) {
		hw->nvm.blank_nvm = false;
		hw->nvm.nvm_timeout = I40E_MAX_NVM_TIMEOUT;
		return 0;
	}
	hw->nvm.blank_nvm = true;
	i40e_debug(hw, I40E_DEBUG_NVM, "NVM init error: unsupported blank mode.\n");
	return I40E_ERR_NVM_BLANK_MODE;
}

int i40e_acquire_nvm(struct i40e_hw *hw, int access)
{
	// A blank NVM counts as acquired without asking the firmware; i40e_release_nvm skips its
	// request in the same case.
	if (hw->nvm.blank_nvm)
		return 0;
	u64 time_left = 0;
	int ret = i40e_aq_request_resource(hw, I40E_NVM_RESOURCE_ID, u16(access), 0, &time_left, nullptr);
	const u32 gtime = rd32(hw, I40E_GLVFGEN_TIMER);
	// time_left is in milliseconds and the timer in microseconds, hence the factor 1000.
	hw->nvm.sem_deadline = time_left * 1000 + gtime;
	if (ret == 0)
		return 0;
	i40e_debug(hw, I40E_DEBUG_NVM, "NVM acquire type %d failed time_left=%llu ret=%d aq_err=%d\n", access,
		   (unsigned long long)time_left, ret, hw->aq.asq_last_rc);
	// With no remaining time reported there is no owner to wait for, so the first error is final.
	if (time_left == 0)
		return ret;
	/* Elapsed time by wrap-safe subtraction: the timer is 32 bits. */
	u32 now = gtime;
	// Asks again every 10 ms until it is granted, the reported time reaches zero or 18 s have
	// passed. Across a timer wrap the difference still holds: from 0xFFFFFF00 to 0x100 is 0x200,
	// or 512 us.
	do {
		i40e_msec_delay(10);
		now = rd32(hw, I40E_GLVFGEN_TIMER);
		ret = i40e_aq_request_resource(hw, I40E_NVM_RESOURCE_ID, u16(access), 0, &time_left, nullptr);
		if (ret == 0) {
			hw->nvm.sem_deadline = time_left * 1000 + now;
			return 0;
		}
	} while (u32(now - gtime) < NVM_ACQUIRE_WAIT_US && time_left != 0);
	hw->nvm.sem_deadline = 0;
	i40e_debug(hw, I40E_DEBUG_NVM,
		   "NVM acquire timed out, wait %llu ms before trying again. status=%d aq_err=%d\n",
		   (unsigned long long)time_left, ret, hw->aq.asq_last_rc);
	return ret;
}

void i40e_release_nvm(struct i40e_hw *hw)
{
	if (hw->nvm.blank_nvm)
		return;
	int ret = i40e_aq_release_resource(hw, I40E_NVM_RESOURCE_ID, 0, nullptr);
	/* Each try may itself wait out the send timeout: a few, not thousands. */
	for (u32 n = 0; ret == I40E_ERR_ADMIN_QUEUE_TIMEOUT && n < NVM_RELEASE_RETRIES; n++) {
		i40e_msec_delay(1);
		ret = i40e_aq_release_resource(hw, I40E_NVM_RESOURCE_ID, 0, nullptr);
	}
	if (ret != 0)
		i40e_debug(hw, I40E_DEBUG_NVM, "NVM release failed: status=%d aq_err=%d\n", ret, hw->aq.asq_last_rc);
}

int i40e_read_nvm_word_srctl(struct i40e_hw *hw, u16 offset, u16 *data)
{
	if (offset >= hw->nvm.sr_size) {
		i40e_debug(hw, I40E_DEBUG_NVM, "NVM read error: Offset %d beyond Shadow RAM limit %d\n", offset,
			   hw->nvm.sr_size);
		return I40E_ERR_PARAM;
	}
	// The done bit is awaited twice: first so that a running access is not disturbed, then for the
	// one started here. Only after the second wait does the data register hold this word.
	int ret = poll_srctl_done(hw);
	if (ret == 0) {
		wr32(hw, I40E_GLNVM_SRCTL, (u32(offset) << I40E_GLNVM_SRCTL_ADDR_SHIFT) | I40E_GLNVM_SRCTL_START);
		ret = poll_srctl_done(hw);
		if (ret == 0) {
			*data = u16(rd32(hw, I40E_GLNVM_SRDATA) >> I40E_GLNVM_SRDATA_RDDATA_SHIFT);
			return 0;
		}
	}
	i40e_debug(hw, I40E_DEBUG_NVM, "NVM read error: Couldn't access Shadow RAM address: 0x%x\n", offset);
	return ret;
}

int i40e_read_nvm_aq(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 words, void *data, bool last_command)
{
	if (offset + words > hw->nvm.sr_size) {
		i40e_debug(hw, I40E_DEBUG_NVM, "NVM write error: offset %d beyond Shadow RAM limit %d\n",
			   offset + words, hw->nvm.sr_size);
		return I40E_ERR_NVM;
	}
	if (words > I40E_SR_SECTOR_SIZE_IN_WORDS) {
		i40e_debug(hw, I40E_DEBUG_NVM, "NVM write fail error: tried to write %d words, limit is %d.\n", words,
			   I40E_SR_SECTOR_SIZE_IN_WORDS);
		return I40E_ERR_NVM;
	}
	// The test needs at least one word, because offset + words - 1 would otherwise fall before the
	// start. With 2048-word sectors, offset 2040 and 16 words end at 2055 in the next sector and
	// are refused.
	if (words > 0 && sector(offset) != sector(offset + words - 1)) {
		i40e_debug(hw, I40E_DEBUG_NVM,
			   "NVM write error: cannot spread over two sectors in a single write offset=%d words=%d\n",
			   offset, words);
		return I40E_ERR_NVM;
	}
	struct i40e_aq_cmd_opts d = nvm_details(hw);
	// Words become bytes here. The sector limit above keeps 2 * words within 16 bits.
	return i40e_aq_read_nvm(hw, module_pointer, 2 * offset, u16(2 * words), data, last_command, &d);
}

int i40e_read_nvm_word_aq(struct i40e_hw *hw, u16 offset, u16 *data)
{
	if (u32(offset) + 1 > hw->nvm.sr_size) {
		i40e_debug(hw, I40E_DEBUG_NVM, "NVM write error: offset %d beyond Shadow RAM limit %d\n", offset + 1,
			   hw->nvm.sr_size);
		return I40E_ERR_NVM;
	}
	u8 w[2] = {};
	struct i40e_aq_cmd_opts d = nvm_details(hw);
	const int ret = i40e_aq_read_nvm(hw, 0, 2 * u32(offset), 2, w, true, &d);
	// The bytes arrive low byte first, so they are joined explicitly instead of copied. *data
	// stays unchanged on an error.
	if (ret == 0)
		*data = u16(w[0] | w[1] << 8);
	return ret;
}

// For callers that already hold the semaphore, or that take care of it themselves.
int __i40e_read_nvm_word(struct i40e_hw *hw, u16 offset, u16 *data)
{
	if (hw->flags & I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE)
		return i40e_read_nvm_word_aq(hw, offset, data);
	return i40e_read_nvm_word_srctl(hw, offset, data);
}

// Takes the semaphore around a single word on both access paths, so it must not be called while
// holding it.
int i40e_read_nvm_word(struct i40e_hw *hw, u16 offset, u16 *data)
{
	int ret = i40e_acquire_nvm(hw, I40E_RESOURCE_READ);
	if (ret != 0)
		return ret;
	ret = __i40e_read_nvm_word(hw, offset, data);
	i40e_release_nvm(hw);
	return ret;
}

int i40e_read_nvm_buffer_srctl(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data)
{
	int ret = 0;
	u16 i = 0;
	for (; i < *words; i++) {
		ret = i40e_read_nvm_word_srctl(hw, u16(offset + i), &data[i]);
		if (ret != 0)
			break;
	}
	*words = i;
	return ret;
}

int i40e_read_nvm_buffer_aq(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data)
{
	int ret = 0;
	u16 read = 0;
	while (read < *words) {
		const u32 at = u32(offset) + read;
		u32 chunk;
		// The first chunk stops at the sector's end so that the later ones start aligned. With
		// 2048-word sectors, 3000 words from offset 2040 are read as 8, 2048 and 944.
		if (at % I40E_SR_SECTOR_SIZE_IN_WORDS != 0)
			chunk = I40E_SR_SECTOR_SIZE_IN_WORDS - at % I40E_SR_SECTOR_SIZE_IN_WORDS;
		else
			chunk = I40E_SR_SECTOR_SIZE_IN_WORDS;
		if (chunk > u32(*words - read))
			chunk = *words - read;
		// Only the final chunk is flagged as the last command of the sequence.
		const bool last = read + chunk == *words;
		u8 *dst = reinterpret_cast<u8 *>(data + read);
		ret = i40e_read_nvm_aq(hw, 0, at, u16(chunk), dst, last);
		if (ret != 0)
			break;
		/* The words arrive little-endian. */
		for (u32 k = 0; k < chunk; k++)
			data[read + k] = u16(dst[2 * k] | dst[2 * k + 1] << 8);
		read = u16(read + chunk);
	}
	*words = read;
	return ret;
}

int __i40e_read_nvm_buffer(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data)
{
	if (hw->flags & I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE)
		return i40e_read_nvm_buffer_aq(hw, offset, words, data);
	return i40e_read_nvm_buffer_srctl(hw, offset, words, data);
}

// Unlike the single-word read, the semaphore is taken here only for admin commands; register reads
// go ahead without it.
int i40e_read_nvm_buffer(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data)
{
	if (hw->flags & I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE) {
		int ret = i40e_acquire_nvm(hw, I40E_RESOURCE_READ);
		if (ret != 0)
			return ret;
		ret = i40e_read_nvm_buffer_aq(hw, offset, words, data);
		i40e_release_nvm(hw);
		return ret;
	}
	return i40e_read_nvm_buffer_srctl(hw, offset, words, data);
}

// Follows the same limits as i40e_read_nvm_aq. The buffer is sent as it is, so the caller must
// supply the words in little-endian order.
int i40e_write_nvm_aq(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 words, void *data, bool last_command)
{
	if (offset + words > hw->nvm.sr_size) {
		DEBUGOUT("NVM write error: offset beyond Shadow RAM limit.\n");
		return I40E_ERR_NVM;
	}
	if (words > I40E_SR_SECTOR_SIZE_IN_WORDS) {
		DEBUGOUT("NVM write fail error: cannot write more than 4KB in a single write.\n");
		return I40E_ERR_NVM;
	}
	if (words > 0 && sector(offset) != sector(offset + words - 1)) {
		DEBUGOUT("NVM write error: cannot spread over two sectors in a single write.\n");
		return I40E_ERR_NVM;
	}
	struct i40e_aq_cmd_opts d = nvm_details(hw);
	return i40e_aq_update_nvm(hw, module_pointer, 2 * offset, u16(2 * words), data, last_command, &d);
}

int __i40e_write_nvm_word(struct i40e_hw *hw, u32 offset, void *data)
{
	if (offset + 1 > hw->nvm.sr_size) {
		DEBUGOUT("NVM write error: offset beyond Shadow RAM limit.\n");
		return I40E_ERR_NVM;
	}
	struct i40e_aq_cmd_opts d = nvm_details(hw);
	// Not flagged as the last command; i40e_update_nvm_checksum is the call that sends that flag.
	return i40e_aq_update_nvm(hw, 0, 2 * offset, 2, data, false, &d);
}

int __i40e_write_nvm_buffer(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 words, void *data)
{
	return i40e_write_nvm_aq(hw, module_pointer, offset, words, data, false);
}

// Sums the shadow RAM words modulo 65536, one sector buffer at a time, leaving out the checksum
// word and two modules. Uses the reads without locking, so the caller must hold the semaphore.
// Failed reads are reported as I40E_ERR_NVM_CHECKSUM.
int i40e_calc_nvm_checksum(struct i40e_hw *hw, u16 *checksum)
{
	struct i40e_virt_region vmem;
	int ret = i40e_allocate_virt_mem_d(hw, &vmem, I40E_SR_SECTOR_SIZE_IN_WORDS * sizeof(u16));
	if (ret != 0)
		return ret;
	u16 *data = static_cast<u16 *>(vmem.va);
	u16 vpd = 0, pcie_alt = 0, sum = 0;
	ret = __i40e_read_nvm_word(hw, I40E_SR_VPD_PTR, &vpd);
	if (ret == 0)
		ret = __i40e_read_nvm_word(hw, I40E_SR_PCIE_ALT_AUTO_LOAD_PTR, &pcie_alt);
	if (ret != 0) {
		i40e_free_virt_mem_d(hw, &vmem);
		return I40E_ERR_NVM_CHECKSUM;
	}
	for (u32 i = 0; i < hw->nvm.sr_size; i++) {
		// Refills the buffer at each sector start, before the skips below, so a skipped first word
		// cannot leave the previous sector's data in place.
		if (i % I40E_SR_SECTOR_SIZE_IN_WORDS == 0) {
			u16 words = I40E_SR_SECTOR_SIZE_IN_WORDS;
			if (__i40e_read_nvm_buffer(hw, u16(i), &words, data) != 0) {
				i40e_free_virt_mem_d(hw, &vmem);
				return I40E_ERR_NVM_CHECKSUM;
			}
		}
		// The stored checksum cannot be part of its own sum.
		if (i == I40E_SR_SW_CHECKSUM_WORD)
			continue;
		/* The two modules each cover 512 words (1 KB) from their pointer. */
		if (i >= vpd && i < u32(vpd) + I40E_SR_VPD_MODULE_MAX_SIZE / 2)
			continue;
		if (i >= pcie_alt && i < u32(pcie_alt) + I40E_SR_PCIE_ALT_MODULE_MAX_SIZE / 2)
			continue;
		sum = u16(sum + data[i % I40E_SR_SECTOR_SIZE_IN_WORDS]);
	}
	*checksum = u16(I40E_SR_SW_CHECKSUM_BASE - sum);
	i40e_free_virt_mem_d(hw, &vmem);
	return 0;
}

int i40e_update_nvm_checksum(struct i40e_hw *hw)
{
	u16 checksum = 0;
	int ret = i40e_calc_nvm_checksum(hw, &checksum);
	if (ret != 0)
		return ret;
	if (hw->nvm.sr_size < I40E_SR_SW_CHECKSUM_WORD + 1) {
		DEBUGOUT("NVM write error: offset beyond Shadow RAM limit.\n");
		return I40E_ERR_NVM;
	}
	// Low byte first whatever the host's order: 0x1234 is sent as 34 12.
	u8 le[2] = {u8(checksum), u8(checksum >> 8)};
	struct i40e_aq_cmd_opts d = nvm_details(hw);
	// Goes out with the last-command flag set, so it belongs after all other writes of an update.
	return i40e_aq_update_nvm(hw, 0, 2 * I40E_SR_SW_CHECKSUM_WORD, 2, le, true, &d);
}

int i40e_validate_nvm_checksum(struct i40e_hw *hw, u16 *checksum)
{
	int ret = i40e_acquire_nvm(hw, I40E_RESOURCE_READ);
	if (ret != 0)
		return ret;
	u16 computed = 0, stored = 0;
	ret = i40e_calc_nvm_checksum(hw, &computed);
	// Released before the stored word is read, because i40e_read_nvm_word acquires the semaphore
	// itself.
	i40e_release_nvm(hw);
	if (ret != 0)
		return ret;
	(void)i40e_read_nvm_word(hw, I40E_SR_SW_CHECKSUM_WORD, &stored);
	// The caller gets the computed value even when it does not match the stored one.
	if (checksum != nullptr)
		*checksum = computed;
	return computed == stored ? 0 : I40E_ERR_NVM_CHECKSUM;
}

int i40e_aq_read_nvm(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 length, void *data, bool last_command,
		     struct i40e_aq_cmd_opts *details)
{
	DEBUGOUT("i40e_aq_read_nvm\n");
	return nvm_cmd(hw, i40e_aqc_opc_nvm_read, module_pointer, offset, length, data, last_command, details);
}

int i40e_aq_erase_nvm(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 length, bool last_command,
		      struct i40e_aq_cmd_opts *details)
{
	DEBUGOUT("i40e_aq_erase_nvm\n");
	return nvm_cmd(hw, i40e_aqc_opc_nvm_erase, module_pointer, offset, length, nullptr, last_command, details);
}

int i40e_aq_update_nvm(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 length, void *data, bool last_command,
		       struct i40e_aq_cmd_opts *details)
{
	DEBUGOUT("i40e_aq_update_nvm\n");
	return nvm_cmd(hw, i40e_aqc_opc_nvm_update, module_pointer, offset, length, data, last_command, details);
}

int i40e_aq_read_nvm_config(struct i40e_hw *hw, u8 cmd_flags, u32 field_id, void *data, u16 buf_size,
			    u16 *element_count, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_nvm_config_read);
	desc.flags |= I40E_AQ_FLAG_BUF;
	if (buf_size > I40E_AQ_LARGE_BUF)
		desc.flags |= I40E_AQ_FLAG_LB;
	i40e_put16(&desc, 16, cmd_flags);
	i40e_put16(&desc, 20, u16(field_id));
	// The upper half of field_id is sent only when bit 0x2 of cmd_flags is set; otherwise zero
	// goes in its place.
	i40e_put16(&desc, 22, (cmd_flags & 0x2) ? u16(field_id >> 16) : 0);
	const int ret = i40e_asq_send_command(hw, &desc, data, buf_size, details);
	// The count is taken from the descriptor after the command, and only on success.
	if (ret == 0 && element_count != nullptr)
		*element_count = i40e_get16(&desc, 18);
	return ret;
}

int i40e_aq_write_nvm_config(struct i40e_hw *hw, u8 cmd_flags, void *data, u16 buf_size, u16 element_count,
			     struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_nvm_config_write);
	// I40E_AQ_FLAG_RD is set here and not in the config read, since this buffer travels to the
	// firmware.
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	if (buf_size > I40E_AQ_LARGE_BUF)
		desc.flags |= I40E_AQ_FLAG_LB;
	i40e_put16(&desc, 16, cmd_flags);
	i40e_put16(&desc, 18, element_count);
	return i40e_asq_send_command(hw, &desc, data, buf_size, details);
}

int i40e_aq_oem_post_update(struct i40e_hw *hw, void *buff, u16 buff_size, struct i40e_aq_cmd_opts *details)
{
	(void)buff;
	(void)buff_size;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_oem_post_update);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// This particular firmware code is turned into "not implemented", so callers can tell a
	// missing command from a failed one.
	if (ret != 0 && desc.retval == I40E_AQ_RC_ESRCH)
		return I40E_ERR_NOT_IMPLEMENTED;
	return ret;
}
