/*
 * Segment and page descriptors of the host memory cache (i40e_hmc.h):
 * adding them with their reference counts, the two-step removals, and the
 * four registers through which the hardware learns of them.
 */
#include "i40e_hmc.h"

#include "i40e_prototype.h"

namespace {

// Builds the low data word from the address, the count of 512 and the type. Backing memory is
// aligned to 4096, so the low 12 address bits are zero and leave room for the other fields. The
// valid flag is left to the caller, which lets setting and clearing share this.
u32 sd_data_low(u64 pa, enum i40e_sd_entry_type type)
{
	u32 v = I40E_LO_DWORD(pa) | (I40E_HMC_PD_CNT_IN_SD << I40E_PFHMC_SDDATALOW_PMSDBPCOUNT_SHIFT);
	if (type == I40E_SD_TYPE_DIRECT)
		v |= I40E_PFHMC_SDDATALOW_PMSDTYPE;
	return v;
}

// Stores a descriptor byte by byte in little-endian order, whatever the host's own order. rel
// counts within the SD, 0 to 511: entry 3 starts at byte 24, and 0x12345001 is stored as 01 50 34
// 12 and four zero bytes.
void write_pd(struct i40e_hmc_pd_table *pd_table, u32 rel, u64 value)
{
	u8 *d = static_cast<u8 *>(pd_table->pd_page_addr.va) + 8 * rel;
	for (unsigned i = 0; i < 8; i++)
		d[i] = u8(value >> (8 * i));
}

/* The array of 512 PD entries of a paged SD, allocated when missing (the
 * last removed PD frees it while the PD page stays). */
int pd_entries(struct i40e_hw *hw, struct i40e_hmc_pd_table *pd_table)
{
	if (pd_table->pd_entry != nullptr)
		return I40E_SUCCESS;
	const int ret = i40e_allocate_virt_mem_d(hw, &pd_table->pd_entry_virt_mem,
						 u32(sizeof(struct i40e_hmc_pd_entry) * I40E_HMC_PD_CNT_IN_SD));
	if (ret != I40E_SUCCESS)
		return ret;
	// Set only after the allocation succeeded, so after a failure the pointer is still null and
	// the next call tries again.
	pd_table->pd_entry = static_cast<struct i40e_hmc_pd_entry *>(pd_table->pd_entry_virt_mem.va);
	// Zeroing makes every entry start as not valid, which i40e_add_pd_table_entry relies on to
	// know that a page is needed.
	memset(pd_table->pd_entry, 0, sizeof(struct i40e_hmc_pd_entry) * I40E_HMC_PD_CNT_IN_SD);
	return I40E_SUCCESS;
}

} // namespace

void i40e_set_pf_sd_entry(struct i40e_hw *hw, u64 pa, u32 sd_index, enum i40e_sd_entry_type type)
{
	wr32(hw, I40E_PFHMC_SDDATAHIGH, I40E_HI_DWORD(pa));
	wr32(hw, I40E_PFHMC_SDDATALOW, sd_data_low(pa, type) | I40E_PFHMC_SDDATALOW_PMSDVALID);
	// The command goes last: it makes the hardware take the two data words for this SD, so both
	// must already hold the new values.
	wr32(hw, I40E_PFHMC_SDCMD, sd_index | I40E_PFHMC_SDCMD_PMSDWR);
}

// Same sequence as setting, but with address 0 and without the valid flag.
void i40e_clear_pf_sd_entry(struct i40e_hw *hw, u32 sd_index, enum i40e_sd_entry_type type)
{
	wr32(hw, I40E_PFHMC_SDDATAHIGH, 0);
	wr32(hw, I40E_PFHMC_SDDATALOW, sd_data_low(0, type));
	wr32(hw, I40E_PFHMC_SDCMD, sd_index | I40E_PFHMC_SDCMD_PMSDWR);
}

// Gives an SD its backing memory, or counts one more user of a direct SD that has it. It neither
// writes the hardware nor sets valid; that is left to the caller, who can do so once the memory
// exists.
int i40e_add_sd_table_entry(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 sd_index,
			    enum i40e_sd_entry_type type, u64 direct_size)
{
	if (hmc_info->sd_table.sd_entry == nullptr) {
		DEBUGOUT("i40e_add_sd_table_entry: bad sd_entry\n");
		return I40E_ERR_BAD_PTR;
	}
	if (sd_index >= hmc_info->sd_table.sd_cnt) {
		DEBUGOUT("i40e_add_sd_table_entry: bad sd_index\n");
		return I40E_ERR_INVALID_SD_INDEX;
	}
	if (type != I40E_SD_TYPE_PAGED && type != I40E_SD_TYPE_DIRECT)
		return I40E_ERR_INVALID_SD_TYPE;
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[sd_index];
	// Both tests must hold: the type stays set between the first and second removal step, so an
	// entry whose memory is still to be freed does not get a new block over it.
	if (!sd_entry->valid && sd_entry->entry_type == I40E_SD_TYPE_INVALID) {
		if (type == I40E_SD_TYPE_PAGED) {
			struct i40e_hmc_pd_table *pd_table = &sd_entry->pd_table;
			int ret = i40e_allocate_dma_mem_d(hw, &pd_table->pd_page_addr, I40E_HMC_PAGED_BP_SIZE,
							  I40E_HMC_PD_BP_BUF_ALIGNMENT);
			if (ret != I40E_SUCCESS)
				return ret;
			memset(pd_table->pd_page_addr.va, 0, I40E_HMC_PAGED_BP_SIZE);
			ret = pd_entries(hw, pd_table);
			if (ret != I40E_SUCCESS) {
				// Undoes the first allocation. The type is still INVALID, so a later add starts
				// from the beginning.
				i40e_free_dma_mem_d(hw, &pd_table->pd_page_addr);
				return ret;
			}
			pd_table->ref_cnt = 0;
			pd_table->sd_index = sd_index;
		} else {
			/* The SD covers 2 MB: a larger block would be memory the
			 * hardware never reaches (and no zone holds it). */
			if (direct_size == 0 || direct_size > I40E_HMC_DIRECT_BP_SIZE)
				direct_size = I40E_HMC_DIRECT_BP_SIZE;
			struct i40e_hmc_bp *bp = &sd_entry->bp;
			const int ret = i40e_allocate_dma_mem_d(hw, &bp->addr, direct_size, I40E_HMC_PD_BP_BUF_ALIGNMENT);
			if (ret != I40E_SUCCESS)
				return ret;
			memset(bp->addr.va, 0, direct_size);
			bp->entry_type = I40E_SD_TYPE_DIRECT;
			bp->sd_pd_index = sd_index;
			bp->ref_cnt = 0;
		}
		// Set only after the allocations succeeded, so a failed add leaves the entry unused and
		// uncounted.
		sd_entry->entry_type = type;
		hmc_info->sd_table.ref_cnt++;
	}
	// Each add of a direct SD, the first included, needs its own i40e_prep_remove_sd_bp. A paged
	// SD is held by its valid PDs instead.
	if (sd_entry->entry_type == I40E_SD_TYPE_DIRECT)
		sd_entry->bp.ref_cnt++;
	return I40E_SUCCESS;
}

// Backs one 4 KB page of a paged SD, with the caller's page or a newly allocated one, and counts
// the add. The SD must have been added first.
int i40e_add_pd_table_entry(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 pd_index,
			    struct i40e_dma_region *caller_page)
{
	// The index is absolute: PD 1500 lies in SD 2 as entry 476, since 1500 = 2 * 512 + 476.
	const u32 sd_idx = pd_index / I40E_HMC_PD_CNT_IN_SD;
	if (hmc_info->sd_table.sd_entry == nullptr || sd_idx >= hmc_info->sd_table.sd_cnt) {
		DEBUGOUT("i40e_add_pd_table_entry: bad pd_index\n");
		return I40E_ERR_INVALID_PAGE_DESC_INDEX;
	}
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[sd_idx];
	// A direct SD has one block and no PDs, so there is nothing to do. Callers may loop over a
	// range without checking the type.
	if (sd_entry->entry_type != I40E_SD_TYPE_PAGED)
		return I40E_SUCCESS;
	struct i40e_hmc_pd_table *pd_table = &sd_entry->pd_table;
	int ret = pd_entries(hw, pd_table);
	if (ret != I40E_SUCCESS)
		return ret;
	const u32 rel = pd_index % I40E_HMC_PD_CNT_IN_SD;
	struct i40e_hmc_pd_entry *pd_entry = &pd_table->pd_entry[rel];
	if (!pd_entry->valid) {
		if (caller_page != nullptr) {
			// Only the region record is copied; the memory stays the caller's and must outlive the
			// descriptor.
			pd_entry->bp.addr = *caller_page;
			pd_entry->rsrc_pg = true;
		} else {
			ret = i40e_allocate_dma_mem_d(hw, &pd_entry->bp.addr, I40E_HMC_PAGED_BP_SIZE,
						      I40E_HMC_PD_BP_BUF_ALIGNMENT);
			if (ret != I40E_SUCCESS)
				return ret;
			memset(pd_entry->bp.addr.va, 0, I40E_HMC_PAGED_BP_SIZE);
			pd_entry->rsrc_pg = false;
		}
		pd_entry->bp.entry_type = I40E_SD_TYPE_PAGED;
		pd_entry->bp.sd_pd_index = pd_index;
		pd_entry->bp.ref_cnt = 0;
		// Page alignment leaves bit 0 free for the valid flag: a page at 0x12345000 is written as
		// 0x12345001. An allocated page has been zeroed before the hardware can find it.
		write_pd(pd_table, rel, pd_entry->bp.addr.pa | I40E_HMC_PD_VALID);
		pd_entry->sd_index = sd_idx;
		pd_entry->valid = true;
		// Counts valid PDs, once each, while bp.ref_cnt below counts every add of the same PD.
		pd_table->ref_cnt++;
	}
	pd_entry->bp.ref_cnt++;
	return I40E_SUCCESS;
}

// Drops one add of a PD. The page is released with the last one; earlier calls return success and
// change only the count.
int i40e_remove_pd_bp(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 idx)
{
	const u32 sd_idx = idx / I40E_HMC_PD_CNT_IN_SD;
	if (hmc_info->sd_table.sd_entry == nullptr || sd_idx >= hmc_info->sd_table.sd_cnt) {
		DEBUGOUT("i40e_remove_pd_bp: bad idx\n");
		return I40E_ERR_INVALID_PAGE_DESC_INDEX;
	}
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[sd_idx];
	if (sd_entry->entry_type != I40E_SD_TYPE_PAGED) {
		DEBUGOUT("i40e_remove_pd_bp: wrong sd_entry type\n");
		return I40E_ERR_INVALID_SD_TYPE;
	}
	struct i40e_hmc_pd_table *pd_table = &sd_entry->pd_table;
	const u32 rel = idx % I40E_HMC_PD_CNT_IN_SD;
	/* A PD never added (or already released) holds no reference to drop:
	 * counting it down would release a page another add still uses. */
	if (pd_table->pd_entry == nullptr || !pd_table->pd_entry[rel].valid)
		return I40E_ERR_INVALID_PAGE_DESC_INDEX;
	struct i40e_hmc_pd_entry *pd_entry = &pd_table->pd_entry[rel];
	if (--pd_entry->bp.ref_cnt > 0)
		return I40E_SUCCESS;
	pd_entry->valid = false;
	pd_table->ref_cnt--;
	write_pd(pd_table, rel, 0);
	// The descriptor is zeroed first and then the hardware's cached copy is invalidated, so a
	// reload finds no valid entry. Both come before the page is freed, or the hardware could still
	// reach freed memory.
	wr32(hw, I40E_PFHMC_PDINV, sd_idx | (idx << I40E_PFHMC_PDINV_PMPDIDX_SHIFT));
	if (!pd_entry->rsrc_pg) {
		const int ret = i40e_free_dma_mem_d(hw, &pd_entry->bp.addr);
		if (ret != I40E_SUCCESS)
			return ret;
	}
	// pd_entry points into the array freed here and must not be used afterwards. The descriptor
	// page itself stays until i40e_remove_pd_page_new.
	if (pd_table->ref_cnt == 0) {
		i40e_free_virt_mem_d(hw, &pd_table->pd_entry_virt_mem);
		pd_table->pd_entry = nullptr;
	}
	return I40E_SUCCESS;
}

// First step for a direct SD: drops one user. Only on success may the caller go on to
// i40e_remove_sd_bp_new; NOT_READY means that others still use the block.
int i40e_prep_remove_sd_bp(struct i40e_hmc_info *hmc_info, u32 idx)
{
	if (hmc_info->sd_table.sd_entry == nullptr || idx >= hmc_info->sd_table.sd_cnt)
		return I40E_ERR_INVALID_SD_INDEX;
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[idx];
	// The zero test keeps the unsigned count from wrapping to 0xFFFFFFFF, and so also refuses a
	// second call after the last user has gone.
	if (sd_entry->entry_type != I40E_SD_TYPE_DIRECT || sd_entry->bp.ref_cnt == 0)
		return I40E_ERR_INVALID_SD_TYPE;
	if (--sd_entry->bp.ref_cnt > 0)
		return I40E_ERR_NOT_READY;
	hmc_info->sd_table.ref_cnt--;
	sd_entry->valid = false;
	return I40E_SUCCESS;
}

// Second step: it does not check the count itself and relies on the first step having succeeded.
int i40e_remove_sd_bp_new(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 idx, bool for_pf)
{
	if (!for_pf)
		return I40E_NOT_SUPPORTED;
	if (hmc_info->sd_table.sd_entry == nullptr || idx >= hmc_info->sd_table.sd_cnt)
		return I40E_ERR_INVALID_SD_INDEX;
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[idx];
	// The hardware must lose the SD before its block is freed, or it could still access that
	// memory.
	i40e_clear_pf_sd_entry(hw, idx, I40E_SD_TYPE_DIRECT);
	const int ret = i40e_free_dma_mem_d(hw, &sd_entry->bp.addr);
	// Makes the entry free for a new i40e_add_sd_table_entry, which allocates only when the type
	// is INVALID.
	sd_entry->entry_type = I40E_SD_TYPE_INVALID;
	return ret;
}

int i40e_prep_remove_pd_page(struct i40e_hmc_info *hmc_info, u32 idx)
{
	if (hmc_info->sd_table.sd_entry == nullptr || idx >= hmc_info->sd_table.sd_cnt)
		return I40E_ERR_INVALID_SD_INDEX;
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[idx];
	if (sd_entry->entry_type != I40E_SD_TYPE_PAGED)
		return I40E_ERR_INVALID_SD_TYPE;
	// Every PD must have gone through i40e_remove_pd_bp first, since the page still describes the
	// valid ones.
	if (sd_entry->pd_table.ref_cnt != 0)
		return I40E_ERR_NOT_READY;
	sd_entry->valid = false;
	hmc_info->sd_table.ref_cnt--;
	return I40E_SUCCESS;
}

// Second step for a paged SD, after i40e_prep_remove_pd_page. The hardware entry is cleared first,
// then the descriptor page is freed.
int i40e_remove_pd_page_new(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 idx, bool for_pf)
{
	if (!for_pf)
		return I40E_NOT_SUPPORTED;
	if (hmc_info->sd_table.sd_entry == nullptr || idx >= hmc_info->sd_table.sd_cnt)
		return I40E_ERR_INVALID_SD_INDEX;
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[idx];
	i40e_clear_pf_sd_entry(hw, idx, I40E_SD_TYPE_PAGED);
	const int ret = i40e_free_dma_mem_d(hw, &sd_entry->pd_table.pd_page_addr);
	/* The PD-entry array goes with the last removed PD; an SD none of
	 * whose PDs was ever added still holds it. */
	if (sd_entry->pd_table.pd_entry != nullptr) {
		i40e_free_virt_mem_d(hw, &sd_entry->pd_table.pd_entry_virt_mem);
		sd_entry->pd_table.pd_entry = nullptr;
	}
	sd_entry->entry_type = I40E_SD_TYPE_INVALID;
	// Reports the result of freeing the descriptor page; the entry has been reset either way.
	return ret;
}
