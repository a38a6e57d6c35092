/*
 * The admin queue: the send and receive rings through which the layer
 * talks to the controller's firmware.
 */
#include "i40e_prototype.h"

namespace {

// Picks the register offsets once, so the ring code below works on either a VF or a PF through the
// same fields. Must run before the rings are programmed, because program_asq and program_arq write
// through these offsets.
void adminq_init_regs(struct i40e_hw *hw)
{
	if (i40e_is_vf(hw)) {
		hw->aq.asq.tail = I40E_VF_ATQT1;
		hw->aq.asq.head = I40E_VF_ATQH1;
		hw->aq.asq.len = I40E_VF_ATQLEN1;
		hw->aq.asq.bal = I40E_VF_ATQBAL1;
		hw->aq.asq.bah = I40E_VF_ATQBAH1;
		hw->aq.arq.tail = I40E_VF_ARQT1;
		hw->aq.arq.head = I40E_VF_ARQH1;
		hw->aq.arq.len = I40E_VF_ARQLEN1;
		hw->aq.arq.bal = I40E_VF_ARQBAL1;
		hw->aq.arq.bah = I40E_VF_ARQBAH1;
	} else {
		hw->aq.asq.tail = I40E_PF_ATQT;
		hw->aq.asq.head = I40E_PF_ATQH;
		hw->aq.asq.len = I40E_PF_ATQLEN;
		hw->aq.asq.bal = I40E_PF_ATQBAL;
		hw->aq.asq.bah = I40E_PF_ATQBAH;
		hw->aq.arq.tail = I40E_PF_ARQT;
		hw->aq.arq.head = I40E_PF_ARQH;
		hw->aq.arq.len = I40E_PF_ARQLEN;
		hw->aq.arq.bal = I40E_PF_ARQBAL;
		hw->aq.arq.bah = I40E_PF_ARQBAH;
	}
}

// No bounds check: i must be below the number of descriptors allocated for the ring.
struct i40e_aq_desc *ring_desc(struct i40e_aq_ring &r, unsigned i)
{
	return static_cast<struct i40e_aq_desc *>(r.desc_buf.va) + i;
}

/* Frees the slot buffers [0, n) and the buffer array of a ring. */
void free_bufs(struct i40e_hw *hw, struct i40e_aq_ring &r, struct i40e_virt_region &arr, unsigned n, bool only_mapped)
{
	for (unsigned i = 0; i < n; i++)
		if (!only_mapped || r.r_array[i].pa != 0)
			i40e_free_dma_mem_d(hw, &r.r_array[i]);
	// The array goes last because the loop reads the slot records out of it. r_array points into
	// that same memory, so it is nulled along with it.
	i40e_free_virt_mem_d(hw, &arr);
	r.r_array = nullptr;
}

/* Ring descriptor i made ready to receive into its slot buffer. */
void arm_arq_desc(struct i40e_hw *hw, unsigned i)
{
	// Used at set-up, on resume and after each event is taken. The descriptor is rebuilt from
	// zero, so whatever the firmware wrote back must be copied out before this call.
	struct i40e_aq_desc *d = ring_desc(hw->aq.arq, i);
	const struct i40e_dma_region *bi = &hw->aq.arq.r_array[i];
	memset(d, 0, sizeof(*d));
	d->flags = I40E_AQ_FLAG_BUF;
	// The large-buffer flag is needed only above 512 bytes: a 512-byte slot goes without it, a
	// 4096-byte slot sets it.
	if (hw->aq.arq_buf_size > I40E_AQ_LARGE_BUF)
		d->flags |= I40E_AQ_FLAG_LB;
	// While the slot waits, datalen holds the room available; in a delivered event the same field
	// is read as the message length.
	d->datalen = hw->aq.arq_buf_size;
	d->params.external.addr_high = I40E_HI_DWORD(bi->pa);
	d->params.external.addr_low = I40E_LO_DWORD(bi->pa);
}

// Gives each slot its own DMA buffer. It either succeeds whole or leaves nothing allocated, so
// callers undo only what they allocated before the call.
int alloc_ring_bufs(struct i40e_hw *hw, struct i40e_aq_ring &r, struct i40e_virt_region &arr, u16 entries, u16 size)
{
	int ret = i40e_allocate_virt_mem_d(hw, &arr, entries * sizeof(struct i40e_dma_region));
	if (ret != 0)
		return ret;
	r.r_array = static_cast<struct i40e_dma_region *>(arr.va);
	for (unsigned i = 0; i < entries; i++) {
		ret = i40e_allocate_dma_mem_d(hw, &r.r_array[i], size, 4096);
		if (ret != 0) {
			// Slot i is the one that failed, so only the slots before it are released: a failure
			// at i = 5 frees slots 0 to 4.
			free_bufs(hw, r, arr, i, false);
			return ret;
		}
	}
	return 0;
}

// Starts the send ring empty, with head and tail both 0. The caller must reset next_to_use and
// next_to_clean to 0 as well, or the software indices and the registers disagree.
void program_asq(struct i40e_hw *hw)
{
	// Programming the ring is what re-arms the one-time report made by report_head_fault.
	hw->aq.asq.head_fault_seen = false;
	wr32(hw, hw->aq.asq.head, 0);
	wr32(hw, hw->aq.asq.tail, 0);
	wr32(hw, hw->aq.asq.len, hw->aq.num_asq_entries | I40E_AQ_LEN_ENABLE);
	wr32(hw, hw->aq.asq.bal, I40E_LO_DWORD(hw->aq.asq.desc_buf.pa));
	wr32(hw, hw->aq.asq.bah, I40E_HI_DWORD(hw->aq.asq.desc_buf.pa));
}

// The receive counterpart of program_asq. The descriptors must already be armed, since the last
// write offers them to the firmware.
void program_arq(struct i40e_hw *hw)
{
	hw->aq.arq.head_fault_seen = false;
	wr32(hw, hw->aq.arq.head, 0);
	wr32(hw, hw->aq.arq.tail, 0);
	wr32(hw, hw->aq.arq.len, hw->aq.num_arq_entries | I40E_AQ_LEN_ENABLE);
	wr32(hw, hw->aq.arq.bal, I40E_LO_DWORD(hw->aq.arq.desc_buf.pa));
	wr32(hw, hw->aq.arq.bah, I40E_HI_DWORD(hw->aq.arq.desc_buf.pa));
	// A tail equal to the head would mean an empty ring, so the tail stops at the last index: with
	// 32 entries it is 31, and one slot stays back.
	wr32(hw, hw->aq.arq.tail, hw->aq.num_arq_entries - 1);
}

/* What a register read returns once the device has left the bus. */
constexpr u32 I40E_DEAD_READ = 0xFFFFFFFF;

/* A head the firmware cannot have written: it lost the ring, or the device
 * is gone. Reported once per set-up of the ring, since the caller (the
 * interrupt thread, a command's poll) may read it again at once. */
void report_head_fault(struct i40e_hw *hw, struct i40e_aq_ring &r, const char *func, const char *side, u32 head)
{
	// Only the print is suppressed on repeats; callers still return their error each time.
	if (r.head_fault_seen)
		return;
	r.head_fault_seen = true;
	i40e_error_d(hw, func, "%s: critical error: head register 0x%08X outside the ring of %u entries\n", side, head,
		     r.count);
}

/* Clears the written-back send slots up to the head, which is read again
 * after each slot. Every reading must lie inside the ring, and one clean
 * can never take the whole ring: a head that does either is returned in
 * `bad_head` with false, and the slots cleared so far stay cleared. */
bool clean_asq_slots(struct i40e_hw *hw, u32 *bad_head)
{
	// Each slot has two halves at the same index, the descriptor in DMA memory and the command
	// options in cmd_buf, and both are wiped together.
	struct i40e_aq_ring &r = hw->aq.asq;
	auto *details = static_cast<struct i40e_aq_cmd_opts *>(r.cmd_buf.va);
	u16 ntc = r.next_to_clean;
	bool ok = true;
	// The counter bounds the walk when the head keeps moving. On a ring of 4, four slots may be
	// cleared; if the fifth reading still differs from ntc, the walk ends with false.
	for (unsigned cleaned = 0;; cleaned++) {
		const u32 head = rd32(hw, r.head);
		// Tested before the range check, so a head that has caught up ends the walk normally even
		// after a full count of slots.
		if (head == ntc)
			break;
		if (head >= r.count || cleaned == r.count) {
			*bad_head = head;
			ok = false;
			break;
		}
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "ntc %d head %d.\n", ntc, head);
		struct i40e_aq_desc *d = ring_desc(r, ntc);
		if (details[ntc].callback != nullptr) {
			// The callback gets a stack copy, so it cannot alter the ring slot, and the pointer it
			// receives is valid only during the call.
			struct i40e_aq_desc copy = *d;
			details[ntc].callback(hw, &copy);
		}
		memset(d, 0, sizeof(*d));
		memset(&details[ntc], 0, sizeof(details[ntc]));
		ntc++;
		if (ntc == r.count)
			ntc = 0;
	}
	// Stored on the failure path too, so slots already wiped are not visited again and their
	// callbacks do not run twice.
	r.next_to_clean = ntc;
	return ok;
}

u16 asq_free(const struct i40e_aq_ring &r)
{
	// One slot always stays unused, so that equal indices can only mean empty. With 32 entries,
	// clean 5 and use 5 give 32 + 5 - 5 - 1 = 31 free; clean 6 and use 5 give 0, a full ring.
	return u16((r.next_to_clean > r.next_to_use ? 0 : r.count) + r.next_to_clean - r.next_to_use - 1);
}

/* After a version query timed out: both rings reprogrammed in place. */
void resume_adminq(struct i40e_hw *hw)
{
	// Buffers and ring memory are kept; only indices, receive descriptors and registers start
	// over. No lock is taken here, so nothing else may be using the rings meanwhile.
	hw->aq.asq.next_to_use = 0;
	hw->aq.asq.next_to_clean = 0;
	program_asq(hw);
	(void)rd32(hw, hw->aq.asq.bal);
	hw->aq.arq.next_to_use = 0;
	hw->aq.arq.next_to_clean = 0;
	for (unsigned i = 0; i < hw->aq.num_arq_entries; i++)
		arm_arq_desc(hw, i);
	program_arq(hw);
	(void)rd32(hw, hw->aq.arq.bal);
}

// Indexed directly by the firmware's return code, so the order is part of the meaning: entry 12
// must stay I40E_AQ_RC_EBUSY. A new name goes at the end.
const char *const aq_names[] = {
	"OK",
	"I40E_AQ_RC_EPERM",
	"I40E_AQ_RC_ENOENT",
	"I40E_AQ_RC_ESRCH",
	"I40E_AQ_RC_EINTR",
	"I40E_AQ_RC_EIO",
	"I40E_AQ_RC_ENXIO",
	"I40E_AQ_RC_E2BIG",
	"I40E_AQ_RC_EAGAIN",
	"I40E_AQ_RC_ENOMEM",
	"I40E_AQ_RC_EACCES",
	"I40E_AQ_RC_EFAULT",
	"I40E_AQ_RC_EBUSY",
	"I40E_AQ_RC_EEXIST",
	"I40E_AQ_RC_EINVAL",
	"I40E_AQ_RC_ENOTTY",
	"I40E_AQ_RC_ENOSPC",
	"I40E_AQ_RC_ENOSYS",
	"I40E_AQ_RC_ERANGE",
	"I40E_AQ_RC_EFLUSHED",
	"I40E_AQ_RC_BAD_ADDR",
	"I40E_AQ_RC_EMODE",
	"I40E_AQ_RC_EFBIG",
};

// Indexed by the negated status, so a status of -5 finds I40E_ERR_PARAM. Inserting or removing an
// entry in the middle would shift the names of the codes after it.
const char *const stat_names[] = {
	"OK",
	"I40E_ERR_NVM",
	"I40E_ERR_NVM_CHECKSUM",
	"I40E_ERR_PHY",
	"I40E_ERR_CONFIG",
	"I40E_ERR_PARAM",
	"I40E_ERR_MAC_TYPE",
	"I40E_ERR_UNKNOWN_PHY",
	"I40E_ERR_LINK_SETUP",
	"I40E_ERR_ADAPTER_STOPPED",
	"I40E_ERR_INVALID_MAC_ADDR",
	"I40E_ERR_DEVICE_NOT_SUPPORTED",
	"I40E_ERR_MASTER_REQUESTS_PENDING",
	"I40E_ERR_INVALID_LINK_SETTINGS",
	"I40E_ERR_AUTONEG_NOT_COMPLETE",
	"I40E_ERR_RESET_FAILED",
	"I40E_ERR_SWFW_SYNC",
	"I40E_ERR_NO_AVAILABLE_VSI",
	"I40E_ERR_NO_MEMORY",
	"I40E_ERR_BAD_PTR",
	"I40E_ERR_RING_FULL",
	"I40E_ERR_INVALID_PD_ID",
	"I40E_ERR_INVALID_QP_ID",
	"I40E_ERR_INVALID_CQ_ID",
	"I40E_ERR_INVALID_CEQ_ID",
	"I40E_ERR_INVALID_AEQ_ID",
	"I40E_ERR_INVALID_SIZE",
	"I40E_ERR_INVALID_ARP_INDEX",
	"I40E_ERR_INVALID_FPM_FUNC_ID",
	"I40E_ERR_QP_INVALID_MSG_SIZE",
	"I40E_ERR_QP_TOOMANY_WRS_POSTED",
	"I40E_ERR_INVALID_FRAG_COUNT",
	"I40E_ERR_QUEUE_EMPTY",
	"I40E_ERR_INVALID_ALIGNMENT",
	"I40E_ERR_FLUSHED_QUEUE",
	"I40E_ERR_INVALID_PUSH_PAGE_INDEX",
	"I40E_ERR_INVALID_IMM_DATA_SIZE",
	"I40E_ERR_TIMEOUT",
	"I40E_ERR_OPCODE_MISMATCH",
	"I40E_ERR_CQP_COMPL_ERROR",
	"I40E_ERR_INVALID_VF_ID",
	"I40E_ERR_INVALID_HMCFN_ID",
	"I40E_ERR_BACKING_PAGE_ERROR",
	"I40E_ERR_NO_PBLCHUNKS_AVAILABLE",
	"I40E_ERR_INVALID_PBLE_INDEX",
	"I40E_ERR_INVALID_SD_INDEX",
	"I40E_ERR_INVALID_PAGE_DESC_INDEX",
	"I40E_ERR_INVALID_SD_TYPE",
	"I40E_ERR_MEMCPY_FAILED",
	"I40E_ERR_INVALID_HMC_OBJ_INDEX",
	"I40E_ERR_INVALID_HMC_OBJ_COUNT",
	"I40E_ERR_INVALID_SRQ_ARM_LIMIT",
	"I40E_ERR_SRQ_ENABLED",
	"I40E_ERR_ADMIN_QUEUE_ERROR",
	"I40E_ERR_ADMIN_QUEUE_TIMEOUT",
	"I40E_ERR_BUF_TOO_SHORT",
	"I40E_ERR_ADMIN_QUEUE_FULL",
	"I40E_ERR_ADMIN_QUEUE_NO_WORK",
	"I40E_ERR_BAD_IWARP_CQE",
	"I40E_ERR_NVM_BLANK_MODE",
	"I40E_ERR_NOT_IMPLEMENTED",
	"I40E_ERR_PE_DOORBELL_NOT_ENABLED",
	"I40E_ERR_DIAG_TEST_FAILED",
	"I40E_ERR_NOT_READY",
	"I40E_NOT_SUPPORTED",
	"I40E_ERR_FIRMWARE_API_VERSION",
	"I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR",
};

/* "%d" into the record's 16-byte text buffer, without the C library's printf. */
const char *decimal(struct i40e_hw *hw, int v)
{
	char tmp[16];
	unsigned n = 0;
	bool neg = v < 0;
	// Negating in unsigned arithmetic keeps the lowest int well defined: it becomes 2147483648.
	// The longest result is 11 characters plus the terminator, which fits in 16.
	u32 u = neg ? 0u - (u32)v : (u32)v;
	// Digits come out lowest first and are reversed below: -70 stores '0', '7' in tmp and ends as
	// "-70". The do loop makes 0 print as "0".
	do {
		tmp[n++] = char('0' + u % 10);
		u /= 10;
	} while (u != 0);
	unsigned o = 0;
	if (neg)
		hw->err_str[o++] = '-';
	while (n > 0)
		hw->err_str[o++] = tmp[--n];
	hw->err_str[o] = '\0';
	return hw->err_str;
}

} // namespace

// Call this before filling in any parameter, since it wipes the whole descriptor.
void i40e_fill_default_direct_cmd_desc(struct i40e_aq_desc *desc, u16 opcode)
{
	memset(desc, 0, sizeof(*desc));
	desc->opcode = opcode;
	desc->flags = I40E_AQ_FLAG_SI;
}

const char *i40e_aq_str(struct i40e_hw *hw, int aq_err)
{
	if (aq_err >= 0 && aq_err < int(sizeof(aq_names) / sizeof(aq_names[0])))
		return aq_names[aq_err];
	// The number is written into hw->err_str, so the returned text lasts only until the next
	// unknown code is formatted for the same hw.
	return decimal(hw, aq_err);
}

const char *i40e_stat_str(struct i40e_hw *hw, int stat_err)
{
	if (stat_err <= 0 && -stat_err < int(sizeof(stat_names) / sizeof(stat_names[0])))
		return stat_names[-stat_err];
	return decimal(hw, stat_err);
}

// Builds the ring in the order descriptors, command options, slot buffers, registers, and undoes
// it in reverse on failure. A nonzero count marks the ring as live, so a second call without a
// shutdown is refused.
int i40e_init_asq(struct i40e_hw *hw)
{
	struct i40e_aq_ring &r = hw->aq.asq;
	if (r.count > 0)
		return I40E_ERR_NOT_READY;
	if (hw->aq.num_asq_entries == 0 || hw->aq.asq_buf_size == 0)
		return I40E_ERR_CONFIG;
	r.next_to_use = 0;
	r.next_to_clean = 0;
	int ret = i40e_allocate_dma_mem_d(hw, &r.desc_buf, u64(hw->aq.num_asq_entries) * sizeof(struct i40e_aq_desc),
					  4096);
	if (ret != 0)
		return ret;
	ret = i40e_allocate_virt_mem_d(hw, &r.cmd_buf, hw->aq.num_asq_entries * sizeof(struct i40e_aq_cmd_opts));
	if (ret != 0) {
		i40e_free_dma_mem_d(hw, &r.desc_buf);
		return ret;
	}
	ret = alloc_ring_bufs(hw, r, hw->aq.asq_bufs, hw->aq.num_asq_entries, hw->aq.asq_buf_size);
	if (ret != 0) {
		i40e_free_virt_mem_d(hw, &r.cmd_buf);
		i40e_free_dma_mem_d(hw, &r.desc_buf);
		return ret;
	}
	program_asq(hw);
	// Reading the base address back shows whether the device took the programming. On a mismatch
	// everything is released and count stays 0.
	if (rd32(hw, r.bal) != I40E_LO_DWORD(r.desc_buf.pa)) {
		free_bufs(hw, r, hw->aq.asq_bufs, hw->aq.num_asq_entries, false);
		i40e_free_virt_mem_d(hw, &r.cmd_buf);
		i40e_free_dma_mem_d(hw, &r.desc_buf);
		return I40E_ERR_ADMIN_QUEUE_ERROR;
	}
	// Set last, because the send path and the shutdown take a nonzero count to mean that memory
	// and registers are all in place.
	r.count = hw->aq.num_asq_entries;
	return 0;
}

// Same scheme as i40e_init_asq, without the command options: receive slots carry no per-command
// record.
int i40e_init_arq(struct i40e_hw *hw)
{
	struct i40e_aq_ring &r = hw->aq.arq;
	if (r.count > 0)
		return I40E_ERR_NOT_READY;
	if (hw->aq.num_arq_entries == 0 || hw->aq.arq_buf_size == 0)
		return I40E_ERR_CONFIG;
	r.next_to_use = 0;
	r.next_to_clean = 0;
	int ret = i40e_allocate_dma_mem_d(hw, &r.desc_buf, u64(hw->aq.num_arq_entries) * sizeof(struct i40e_aq_desc),
					  4096);
	if (ret != 0)
		return ret;
	ret = alloc_ring_bufs(hw, r, hw->aq.arq_bufs, hw->aq.num_arq_entries, hw->aq.arq_buf_size);
	if (ret != 0) {
		i40e_free_dma_mem_d(hw, &r.desc_buf);
		return ret;
	}
	r.rx_buf_len = hw->aq.arq_buf_size;
	// Every descriptor is armed before program_arq moves the tail, since from then on the firmware
	// may write into the slots.
	for (unsigned i = 0; i < hw->aq.num_arq_entries; i++)
		arm_arq_desc(hw, i);
	program_arq(hw);
	if (rd32(hw, r.bal) != I40E_LO_DWORD(r.desc_buf.pa)) {
		free_bufs(hw, r, hw->aq.arq_bufs, hw->aq.num_arq_entries, false);
		i40e_free_dma_mem_d(hw, &r.desc_buf);
		return I40E_ERR_ADMIN_QUEUE_ERROR;
	}
	r.count = hw->aq.num_arq_entries;
	return 0;
}

int i40e_shutdown_asq(struct i40e_hw *hw)
{
	struct i40e_aq_ring &r = hw->aq.asq;
	// The lock is held to the end, so a send is either finished before the ring goes away or finds
	// count 0 and returns I40E_ERR_QUEUE_EMPTY.
	i40e_acquire_spinlock_d(&hw->aq.asq_spinlock);
	if (r.count == 0) {
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_NOT_READY;
	}
	// The registers are cleared before any memory is freed, so the device no longer holds the
	// address of a ring that is about to disappear.
	wr32(hw, r.head, 0);
	wr32(hw, r.tail, 0);
	wr32(hw, r.len, 0);
	wr32(hw, r.bal, 0);
	wr32(hw, r.bah, 0);
	// The count is saved first because zeroing it marks the ring as down, while free_bufs still
	// needs the old number.
	const unsigned n = r.count;
	r.count = 0;
	free_bufs(hw, r, hw->aq.asq_bufs, n, true);
	i40e_free_virt_mem_d(hw, &r.cmd_buf);
	i40e_free_dma_mem_d(hw, &r.desc_buf);
	i40e_release_spinlock_d(&hw->aq.asq_spinlock);
	return 0;
}

int i40e_shutdown_arq(struct i40e_hw *hw)
{
	struct i40e_aq_ring &r = hw->aq.arq;
	// Excludes i40e_clean_arq_element, which copies out of the slot buffers under this same lock.
	i40e_acquire_spinlock_d(&hw->aq.arq_spinlock);
	if (r.count == 0) {
		i40e_release_spinlock_d(&hw->aq.arq_spinlock);
		return I40E_ERR_NOT_READY;
	}
	wr32(hw, r.head, 0);
	wr32(hw, r.tail, 0);
	wr32(hw, r.len, 0);
	wr32(hw, r.bal, 0);
	wr32(hw, r.bah, 0);
	const unsigned n = r.count;
	r.count = 0;
	free_bufs(hw, r, hw->aq.arq_bufs, n, false);
	i40e_free_dma_mem_d(hw, &r.desc_buf);
	i40e_release_spinlock_d(&hw->aq.arq_spinlock);
	return 0;
}

int i40e_free_adminq_asq(struct i40e_hw *hw)
{
	return i40e_shutdown_asq(hw);
}

int i40e_free_adminq_arq(struct i40e_hw *hw)
{
	return i40e_shutdown_arq(hw);
}

// Brings up both rings, then on a PF queries the firmware and reads the NVM versions. Each failure
// after the locks exist shuts down the rings that were built and destroys both locks, so a failed
// call must not be followed by i40e_shutdown_adminq.
int i40e_init_adminq(struct i40e_hw *hw)
{
	if (hw->aq.num_arq_entries == 0 || hw->aq.num_asq_entries == 0 || hw->aq.arq_buf_size == 0 ||
	    hw->aq.asq_buf_size == 0)
		return I40E_ERR_CONFIG;
	i40e_init_spinlock_d(&hw->aq.asq_spinlock);
	i40e_init_spinlock_d(&hw->aq.arq_spinlock);
	adminq_init_regs(hw);
	hw->aq.asq_cmd_timeout = I40E_ASQ_CMD_TIMEOUT;

	int ret = i40e_init_asq(hw);
	if (ret != 0) {
		i40e_destroy_spinlock_d(&hw->aq.asq_spinlock);
		i40e_destroy_spinlock_d(&hw->aq.arq_spinlock);
		return ret;
	}
	ret = i40e_init_arq(hw);
	if (ret != 0) {
		i40e_shutdown_asq(hw);
		i40e_destroy_spinlock_d(&hw->aq.asq_spinlock);
		i40e_destroy_spinlock_d(&hw->aq.arq_spinlock);
		return ret;
	}
	// A VF is done once its rings run: the version query, NVM reads and update state below are for
	// the PF only.
	if (i40e_is_vf(hw))
		return 0;

	for (unsigned attempt = 0;; attempt++) {
		ret = i40e_aq_get_firmware_version(hw, &hw->aq.fw_maj_ver, &hw->aq.fw_min_ver, &hw->aq.fw_build,
						   &hw->aq.api_maj_ver, &hw->aq.api_min_ver, nullptr);
		// Only a timeout is worth another try; any other result, good or bad, ends the loop. The
		// last permitted attempt leaves without the delay and the ring reset.
		if (ret != I40E_ERR_ADMIN_QUEUE_TIMEOUT || attempt + 1 >= I40E_AQ_GET_VERSION_RETRIES)
			break;
		i40e_usec_delay(100000);
		resume_adminq(hw);
	}
	if (ret != 0) {
		i40e_shutdown_asq(hw);
		i40e_shutdown_arq(hw);
		i40e_destroy_spinlock_d(&hw->aq.asq_spinlock);
		i40e_destroy_spinlock_d(&hw->aq.arq_spinlock);
		return ret;
	}

	u16 lo = 0, hi = 0, cfg_ptr = 0;
	i40e_read_nvm_word(hw, I40E_SR_NVM_DEV_STARTER_VERSION, &hw->nvm.version);
	i40e_read_nvm_word(hw, I40E_SR_NVM_EETRACK_LO, &lo);
	i40e_read_nvm_word(hw, I40E_SR_NVM_EETRACK_HI, &hi);
	// The two 16-bit words make one 32-bit id: hi 0x8000 and lo 0x1234 give 0x80001234.
	hw->nvm.eetrack = (u32(hi) << 16) | lo;
	i40e_read_nvm_word(hw, I40E_SR_BOOT_CONFIG_PTR, &cfg_ptr);
	// Cleared so that a read which stores nothing leaves 0 here, not a half of the eetrack id.
	hi = lo = 0;
	// The OEM version sits at an offset from a pointer that is itself read from the NVM, high word
	// first.
	i40e_read_nvm_word(hw, u16(cfg_ptr + I40E_NVM_OEM_VER_OFF), &hi);
	i40e_read_nvm_word(hw, u16(cfg_ptr + I40E_NVM_OEM_VER_OFF + 1), &lo);
	hw->nvm.oem_ver = (u32(hi) << 16) | lo;

	// A major API version above 1 is refused and the queue taken down again, although the version
	// fields stay filled in for the caller to report.
	if (hw->aq.api_maj_ver > 1) {
		hw->flags |= I40E_HW_FLAG_802_1AD_CAPABLE;
		i40e_shutdown_asq(hw);
		i40e_shutdown_arq(hw);
		i40e_destroy_spinlock_d(&hw->aq.asq_spinlock);
		i40e_destroy_spinlock_d(&hw->aq.arq_spinlock);
		return I40E_ERR_FIRMWARE_API_VERSION;
	}
	// Versions are compared within major 1 only: 1.7 gains the flag, 1.6 does not.
	if (hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver > 6) {
		hw->flags |= I40E_HW_FLAG_802_1AD_CAPABLE;
		if (hw->mac.mac_type == I40E_MAC_XL710)
			hw->flags |= I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE;
	}
	i40e_aq_release_resource(hw, I40E_NVM_RESOURCE_ID, 0, nullptr);
	hw->nvmupd_state = I40E_NVMUPD_STATE_INIT;
	hw->nvm_release_on_done = false;
	return 0;
}

// The firmware is told first, while the send ring still works. The locks go after both rings
// because the ring shutdowns take them. Ring results are ignored, so a ring already down does no
// harm.
int i40e_shutdown_adminq(struct i40e_hw *hw)
{
	if (i40e_check_asq_alive(hw))
		i40e_aq_queue_shutdown(hw, true, nullptr);
	i40e_shutdown_asq(hw);
	i40e_shutdown_arq(hw);
	i40e_destroy_spinlock_d(&hw->aq.asq_spinlock);
	i40e_destroy_spinlock_d(&hw->aq.arq_spinlock);
	if (hw->nvm_buff.va != nullptr)
		i40e_free_virt_mem_d(hw, &hw->nvm_buff);
	return 0;
}

// Returns the number of free send slots; 0 means either a full ring or a bad head. It takes no
// lock, so the caller must keep it from running alongside a send.
u16 i40e_clean_asq(struct i40e_hw *hw)
{
	u32 head = 0;
	if (!clean_asq_slots(hw, &head)) {
		report_head_fault(hw, hw->aq.asq, __func__, "AQTX", head);
		return 0;
	}
	return asq_free(hw->aq.asq);
}

bool i40e_asq_done(struct i40e_hw *hw)
{
	// True once the firmware has consumed everything posted, not just one particular command.
	return rd32(hw, hw->aq.asq.head) == hw->aq.asq.next_to_use;
}

/* Polls until the firmware's head reaches the command just posted, leaves
 * the ring (the caller reports that) or the command timeout passes. */
static void wait_for_asq_head(struct i40e_hw *hw, const struct i40e_aq_ring &r)
{
	u32 total_delay = 0;
	do {
		const u32 now = rd32(hw, r.head);
		if (now == r.next_to_use || now >= r.count)
			return;
		// Only the delays are counted, not the time spent on register reads, so the real wait can
		// run somewhat past the timeout.
		i40e_usec_delay(50);
		total_delay += 50;
	} while (total_delay < hw->aq.asq_cmd_timeout);
}

// Posts one command under the send lock and, unless it is async, waits for it. On completion desc
// and buff are overwritten with the firmware's reply, so both serve as input and output. The
// firmware's own return code is left in asq_last_rc.
int i40e_asq_send_command(struct i40e_hw *hw, struct i40e_aq_desc *desc, void *buff, u16 buff_size,
			  struct i40e_aq_cmd_opts *cmd_details)
{
	struct i40e_aq_ring &r = hw->aq.asq;
	int status = 0;
	i40e_acquire_spinlock_d(&hw->aq.asq_spinlock);
	hw->aq.asq_last_rc = I40E_AQ_RC_OK;
	if (r.count == 0) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: Admin queue not initialized.\n");
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_QUEUE_EMPTY;
	}
	const u32 head = rd32(hw, r.head);
	// Catches a device that has left the bus, which reads as all ones, before the slot is touched.
	if (head >= hw->aq.num_asq_entries) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: head overrun at %d\n", head);
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_QUEUE_EMPTY;
	}
	// The options live in the slot, not with the caller, because a later clean reads the callback
	// from there after this call has returned.
	auto *details = static_cast<struct i40e_aq_cmd_opts *>(r.cmd_buf.va) + r.next_to_use;
	if (cmd_details != nullptr) {
		*details = *cmd_details;
		if (details->cookie != 0) {
			desc->cookie_high = I40E_HI_DWORD(details->cookie);
			desc->cookie_low = I40E_LO_DWORD(details->cookie);
		}
	} else {
		memset(details, 0, sizeof(*details));
	}
	// Disabled bits are cleared before enabled ones are set, so a bit named in both masks ends up
	// set.
	desc->flags &= u16(~details->flags_dis);
	desc->flags |= details->flags_ena;

	if (buff_size > hw->aq.asq_buf_size) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: Invalid buffer size: %d.\n", buff_size);
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_INVALID_SIZE;
	}
	// Postpone leaves the tail alone, so the firmware would never see the command and a
	// synchronous caller would wait in vain.
	if (details->postpone && !details->async) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: Async flag not set along with postpone flag");
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_PARAM;
	}
	// Cleaning runs before the free count is taken, so finished commands make room for this one.
	u32 bad_head = 0;
	if (!clean_asq_slots(hw, &bad_head)) {
		report_head_fault(hw, r, __func__, "AQTX", bad_head);
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR;
	}
	if (asq_free(r) == 0) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: Error queue is full.\n");
		i40e_release_spinlock_d(&hw->aq.asq_spinlock);
		return I40E_ERR_ADMIN_QUEUE_FULL;
	}

	struct i40e_aq_desc *on_ring = ring_desc(r, r.next_to_use);
	*on_ring = *desc;
	struct i40e_dma_region *dma_buff = nullptr;
	if (buff != nullptr) {
		// The firmware reads the slot's DMA buffer, never the caller's memory. The buffer's
		// address replaces the last two parameter words, and datalen replaces whatever the caller
		// put in the descriptor.
		dma_buff = &r.r_array[r.next_to_use];
		memcpy(dma_buff->va, buff, buff_size);
		on_ring->datalen = buff_size;
		on_ring->params.external.addr_high = I40E_HI_DWORD(dma_buff->pa);
		on_ring->params.external.addr_low = I40E_LO_DWORD(dma_buff->pa);
	}
	i40e_debug_aq(hw, I40E_DEBUG_AQ_COMMAND, on_ring, buff, buff_size);
	r.next_to_use++;
	if (r.next_to_use == r.count)
		r.next_to_use = 0;
	// The tail write hands the command over, so it must come after the descriptor and payload are
	// complete. A postponed command goes out with the next tail write, which moves past it.
	if (!details->postpone)
		wr32(hw, r.tail, r.next_to_use);

	bool cmd_completed = false;
	if (!details->async && !details->postpone)
		wait_for_asq_head(hw, r);
	// Read afresh for all modes, so an async command that has already finished is reported as
	// completed too.
	const u32 last_head = rd32(hw, r.head);
	if (last_head >= r.count) {
		report_head_fault(hw, r, __func__, "AQTX", last_head);
		status = I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR;
	} else if (last_head == r.next_to_use) {
		*desc = *on_ring;
		// The full buff_size comes back, not the returned datalen, so the caller's buffer must
		// have room for all of it.
		if (buff != nullptr)
			memcpy(buff, dma_buff->va, buff_size);
		const u16 retval = on_ring->retval;
		if ((retval & 0xFF) != 0) {
			i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: Command completed with error 0x%X.\n", retval);
		}
		cmd_completed = true;
		// Only the low byte counts as the result: 0x010D is recorded as 0x0D.
		hw->aq.asq_last_rc = retval & 0xFF;
		status = (retval & 0xFF) != 0 ? I40E_ERR_ADMIN_QUEUE_ERROR : 0;
	}
	i40e_debug_aq(hw, I40E_DEBUG_AQ_COMMAND, on_ring, buff, buff_size);
	if (details->wb_desc != nullptr)
		*details->wb_desc = *on_ring;
	// Reached with no verdict only if the head never arrived. An async or postponed command in
	// that state returns 0, meaning queued, not done. After a timeout the slot stays on the ring
	// until a later clean.
	if (!cmd_completed && status == 0 && !details->async && !details->postpone) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQTX: Writeback timeout.\n");
		status = I40E_ERR_ADMIN_QUEUE_TIMEOUT;
	}
	i40e_release_spinlock_d(&hw->aq.asq_spinlock);
	return status;
}

// Takes at most one event, copies it to the caller and gives the slot back to the firmware.
// Callers loop while pending is nonzero. With no event the result is I40E_ERR_ADMIN_QUEUE_NO_WORK
// and e->desc is zeroed.
int i40e_clean_arq_element(struct i40e_hw *hw, struct i40e_aq_event *e, u16 *pending)
{
	struct i40e_aq_ring &r = hw->aq.arq;
	int ret = 0;
	u16 ntc = r.next_to_clean;
	memset(&e->desc, 0, sizeof(e->desc));
	i40e_acquire_spinlock_d(&hw->aq.arq_spinlock);
	if (r.count == 0) {
		i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQRX: Admin queue not initialized.\n");
		i40e_release_spinlock_d(&hw->aq.arq_spinlock);
		return I40E_ERR_QUEUE_EMPTY;
	}
	// Read again under the lock, since another thread may have taken an event or restarted the
	// ring in between.
	ntc = r.next_to_clean;
	const u32 head = rd32(hw, r.head);
	u16 ntu = u16(head & I40E_ARQH_INDEX_MASK);
	// The dead reading is tested on the whole register, because the mask would hide it. The masked
	// index is then checked against the ring.
	if (head == I40E_DEAD_READ || ntu >= r.count) {
		/* Taking events up to such a head would walk the ring for ever. */
		report_head_fault(hw, r, __func__, "AQRX", head);
		if (pending != nullptr)
			*pending = 0;
		i40e_release_spinlock_d(&hw->aq.arq_spinlock);
		return I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR;
	}
	if (ntu == ntc) {
		ret = I40E_ERR_ADMIN_QUEUE_NO_WORK;
	} else {
		struct i40e_aq_desc *d = ring_desc(r, ntc);
		hw->aq.arq_last_rc = d->retval;
		// An event flagged as an error is still copied out and its slot recycled; only the return
		// value differs.
		if (d->flags & I40E_AQ_FLAG_ERR) {
			ret = I40E_ERR_ADMIN_QUEUE_ERROR;
			i40e_debug(hw, I40E_DEBUG_AQ_MESSAGE, "AQRX: Event received with error 0x%X.\n",
				   hw->aq.arq_last_rc);
		}
		e->desc = *d;
		/* The firmware's length is capped by the slot buffer as well as
		 * by the caller's: a bad length must not read past the slot. */
		u16 len = d->datalen;
		if (len > e->buf_len)
			len = e->buf_len;
		if (len > hw->aq.arq_buf_size)
			len = hw->aq.arq_buf_size;
		// Tells the caller how much was kept: a 600-byte message with a 512-byte buf_len gives
		// 512.
		e->msg_len = len;
		if (e->msg_buf != nullptr && len != 0)
			memcpy(e->msg_buf, r.r_array[ntc].va, len);
		/* Only what was copied: the firmware's length may exceed the
		 * caller's buffer. */
		i40e_debug_aq(hw, I40E_DEBUG_AQ_COMMAND, d, e->msg_buf, len);
		// Must follow the copies above: arming wipes the descriptor, and the tail write then lets
		// the firmware overwrite the buffer.
		arm_arq_desc(hw, ntc);
		wr32(hw, r.tail, ntc);
		ntc++;
		if (ntc == hw->aq.num_arq_entries)
			ntc = 0;
		r.next_to_clean = ntc;
		r.next_to_use = ntu;
		i40e_nvmupd_check_wait_event(hw, e->desc.opcode);
	}
	// Counts what is left after this event. With 32 entries, ntc 30 and ntu 2 give 32 + 2 - 30 =
	// 4; ntc 0 and ntu 2 give 2.
	if (pending != nullptr)
		*pending = u16(ntc > ntu ? r.count + ntu - ntc : ntu - ntc);
	i40e_release_spinlock_d(&hw->aq.arq_spinlock);
	return ret;
}

void i40e_nvmupd_check_wait_event(struct i40e_hw *hw, u16 opcode)
{
	// Zero means that nothing is awaited, so an event with opcode 0 must not count as a match.
	// Clearing the field signals that the awaited event came.
	if (opcode == hw->nvm_wait_opcode && hw->nvm_wait_opcode != 0)
		hw->nvm_wait_opcode = 0;
}

void i40e_debug_aq(struct i40e_hw *hw, u32 mask, const struct i40e_aq_desc *desc, const void *buffer, u16 buf_len)
{
	if ((mask & hw->debug_mask) == 0 || desc == nullptr)
		return;
	const u16 len = desc->datalen;
	i40e_debug(hw, mask, "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n", desc->opcode,
		   desc->flags, desc->datalen, desc->retval);
	i40e_debug(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high, desc->cookie_low);
	i40e_debug(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", desc->params.internal.param0,
		   desc->params.internal.param1);
	i40e_debug(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", desc->params.external.addr_high,
		   desc->params.external.addr_low);
	if (buffer == nullptr || len == 0)
		return;
	const u8 *b = static_cast<const u8 *>(buffer);
	// Bounded by both the descriptor's length and the caller's buffer, whichever is smaller.
	const u16 n = buf_len < len ? buf_len : len;
	i40e_debug(hw, mask, "AQ CMD Buffer:\n");
	for (u16 i = 0; i < n; i += 16) {
		// The row is zeroed each time, so a short last row prints padding: 20 bytes give two rows,
		// the second with 4 real bytes and 12 zeros.
		u8 row[16] = {};
		for (u16 j = 0; j < 16 && i + j < n; j++)
			row[j] = b[i + j];
		i40e_debug(hw, mask,
			   "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X\n",
			   i, row[0], row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], row[9], row[10],
			   row[11], row[12], row[13], row[14], row[15]);
	}
}
