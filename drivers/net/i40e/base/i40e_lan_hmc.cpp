/*
 * The LAN objects of the host memory cache (i40e_lan_hmc.h): sizing the
 * FPM from what the hardware reports, backing it with SDs and PDs,
 * programming the object bases, and the queue contexts in it.
 */
#include "i40e_lan_hmc.h"

#include "i40e_prototype.h"

// Lays the transmit, receive and FCoE objects end to end in one FPM address range, backs that
// range with host memory, and reads or writes queue contexts inside it. i40e_init_lan_hmc comes
// first: it fills hw->hmc with each type's count, size and base and allocates the SD table.
// i40e_configure_lan_hmc then backs the whole range through the create path and writes bases and
// counts to registers. After that the queue context calls can resolve a queue to a host address
// and pack or unpack a record by field table. i40e_shutdown_lan_hmc releases the backing and
// empties the shared hw->hmc state.
#define I40E_CTX_ROW(s, m, width, lsb) {u16(offsetof(struct s, m)), u16(sizeof(((struct s *)nullptr)->m)), width, lsb}

// The lsb column counts bits from the start of the context. base takes bits 32 to 88, but its u64
// word covers bits 32 to 95, so that word also holds the flags at 89 to 92, which the packer must
// preserve. Adding a row means raising I40E_HMC_TXQ_FIELDS as well.
constexpr struct i40e_ctx_field i40e_hmc_txq_ce_info[I40E_HMC_TXQ_FIELDS + 1] = {
	I40E_CTX_ROW(i40e_txq_context, head, 13, 0),
	I40E_CTX_ROW(i40e_txq_context, new_context, 1, 30),
	I40E_CTX_ROW(i40e_txq_context, base, 57, 32),
	I40E_CTX_ROW(i40e_txq_context, fc_enable, 1, 89),
	I40E_CTX_ROW(i40e_txq_context, timesync_enable, 1, 90),
	I40E_CTX_ROW(i40e_txq_context, fdir_enable, 1, 91),
	I40E_CTX_ROW(i40e_txq_context, alt_vlan_enable, 1, 92),
	I40E_CTX_ROW(i40e_txq_context, cpu_id, 8, 96),
	I40E_CTX_ROW(i40e_txq_context, head_writeback, 13, 128),
	I40E_CTX_ROW(i40e_txq_context, head_wb_enable, 1, 160),
	I40E_CTX_ROW(i40e_txq_context, queue_length, 13, 161),
	I40E_CTX_ROW(i40e_txq_context, tph_read_desc, 1, 174),
	I40E_CTX_ROW(i40e_txq_context, tph_read_packet, 1, 175),
	I40E_CTX_ROW(i40e_txq_context, tph_write_desc, 1, 176),
	I40E_CTX_ROW(i40e_txq_context, head_wb_addr, 64, 192),
	I40E_CTX_ROW(i40e_txq_context, crc, 32, 896),
	I40E_CTX_ROW(i40e_txq_context, queue_set, 10, 980),
	I40E_CTX_ROW(i40e_txq_context, ready_list_act, 1, 990),
	{0, 0, 0, 0},
};

// Some members are wider than their field because of where the field starts. cpu_id has 8 bits at
// bit 13, which is bit 5 of byte 1, so it needs 5 + 8 = 13 bits and thus a u16. max_frame has 14
// bits at bit 174, bit 6 of byte 21, and 6 + 14 = 20 needs a u32.
constexpr struct i40e_ctx_field i40e_hmc_rxq_ce_info[I40E_HMC_RXQ_FIELDS + 1] = {
	I40E_CTX_ROW(i40e_rxq_context, head, 13, 0),
	I40E_CTX_ROW(i40e_rxq_context, cpu_id, 8, 13),
	I40E_CTX_ROW(i40e_rxq_context, base, 57, 32),
	I40E_CTX_ROW(i40e_rxq_context, queue_length, 13, 89),
	I40E_CTX_ROW(i40e_rxq_context, data_buf_size, 7, 102),
	I40E_CTX_ROW(i40e_rxq_context, hdr_buf_size, 5, 109),
	I40E_CTX_ROW(i40e_rxq_context, split_mode, 2, 114),
	I40E_CTX_ROW(i40e_rxq_context, desc_size, 1, 116),
	I40E_CTX_ROW(i40e_rxq_context, crc_strip, 1, 117),
	I40E_CTX_ROW(i40e_rxq_context, fcoe_enable, 1, 118),
	I40E_CTX_ROW(i40e_rxq_context, l2tag_select, 1, 119),
	I40E_CTX_ROW(i40e_rxq_context, split_types, 4, 120),
	I40E_CTX_ROW(i40e_rxq_context, split_ip_mode, 2, 124),
	I40E_CTX_ROW(i40e_rxq_context, show_inner_vlan, 1, 127),
	I40E_CTX_ROW(i40e_rxq_context, max_frame, 14, 174),
	I40E_CTX_ROW(i40e_rxq_context, tph_desc, 1, 193),
	I40E_CTX_ROW(i40e_rxq_context, tph_write_desc, 1, 194),
	I40E_CTX_ROW(i40e_rxq_context, tph_data, 1, 195),
	I40E_CTX_ROW(i40e_rxq_context, tph_header, 1, 196),
	I40E_CTX_ROW(i40e_rxq_context, low_rx_queue_threshold, 3, 198),
	I40E_CTX_ROW(i40e_rxq_context, prefetch_enable, 1, 201),
	{0, 0, 0, 0},
};

namespace {

/* The packer moves each field through the word of its member's size, so
 * a field must fit in that word after its shift. */
constexpr bool rows_fit(const struct i40e_ctx_field *t, unsigned n)
{
	for (unsigned i = 0; i < n; i++) {
		const unsigned bits = 8u * t[i].size_of;
		// The field's shift is lsb % 8: the receive queue_length at bit 89 is shifted by 1 and
		// uses 1 + 13 = 14 of its 16 bits. A zero width among the first n rows is refused too, as
		// the packer would stop there and drop the rows after it.
		if (t[i].width == 0 || t[i].width > bits || t[i].lsb % 8u + t[i].width > bits)
			return false;
	}
	// The packer's loop ends only at a row of width 0; without it the loop would run past the
	// table.
	return t[n].width == 0;
}
// Checked at compile time, so a bad row breaks the build instead of corrupting a neighbouring
// field at run time.
static_assert(rows_fit(i40e_hmc_txq_ce_info, I40E_HMC_TXQ_FIELDS), "a transmit field leaves its word");
static_assert(rows_fit(i40e_hmc_rxq_ce_info, I40E_HMC_RXQ_FIELDS), "a receive field leaves its word");

// Adding 511 and clearing the low nine bits rounds up: 640 becomes 1151, then 1024. Multiples of
// 512, zero included, stay as they are.
constexpr u64 align512(u64 v)
{
	return (v + 511) & ~u64(511);
}

// A width of 64 needs its own case because shifting a u64 by 64 is undefined. A width of 13 gives
// 0x1FFF.
u64 field_mask(const struct i40e_ctx_field &f)
{
	return f.width >= 64 ? ~u64(0) : (u64(1) << f.width) - 1;
}

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: bytes 34 12
// (hex) give 0x1234.
u64 load_le(const u8 *p, unsigned n)
{
	u64 v = 0;
	for (unsigned i = 0; i < n; i++)
		v |= u64(p[i]) << (8 * i);
	return v;
}

// The reverse of load_le; bits of v above n bytes are dropped.
void store_le(u8 *p, unsigned n, u64 v)
{
	for (unsigned i = 0; i < n; i++)
		p[i] = u8(v >> (8 * i));
}

/* A host member of 1, 2, 4 or 8 bytes, in the host's own order. */
u64 load_member(const u8 *p, unsigned n)
{
	// memcpy avoids alignment and aliasing trouble on a raw byte pointer. The default case means 8
	// bytes, so callers must filter sizes with member_size_ok first.
	switch (n) {
	case 1:
		return *p;
	case 2: {
		u16 v;
		memcpy(&v, p, 2);
		return v;
	}
	case 4: {
		u32 v;
		memcpy(&v, p, 4);
		return v;
	}
	default: {
		u64 v;
		memcpy(&v, p, 8);
		return v;
	}
	}
}

void store_member(u8 *p, unsigned n, u64 v)
{
	// The value is narrowed to the member's type before the copy. Copying the first bytes of the
	// u64 directly would take the wrong half on a big-endian host.
	switch (n) {
	case 1:
		*p = u8(v);
		break;
	case 2: {
		const u16 w = u16(v);
		memcpy(p, &w, 2);
		break;
	}
	case 4: {
		const u32 w = u32(v);
		memcpy(p, &w, 4);
		break;
	}
	default:
		memcpy(p, &v, 8);
		break;
	}
}

// Any other size would fall into the 8-byte default of load_member and store_member and reach past
// the member, so the packer and its reverse skip such a row.
bool member_size_ok(u16 n)
{
	return n == 1 || n == 2 || n == 4 || n == 8;
}

bool for_pf(const struct i40e_hw *hw)
{
	return !i40e_is_vf(hw);
}

/* One object type's record from its maximum and size registers. */
int size_object(struct i40e_hw *hw, enum i40e_hmc_lan_rsrc_type type, u32 max_cnt, u32 cnt, u64 base,
		u32 size_reg, const char *what)
{
	struct i40e_hmc_object *obj = &hw->hmc.hmc_obj[type];
	obj->max_cnt = max_cnt;
	obj->cnt = cnt;
	obj->base = base;
	// The register gives the size as a power of two: a field value of 7 means 1 << 7 = 128 bytes.
	obj->size = u64(1) << (rd32(hw, size_reg) & I40E_GLHMC_OBJSZ_MASK);
	if (cnt > max_cnt) {
		DEBUGOUT("i40e_init_lan_hmc: %s: asks for 0x%x but max allowed is 0x%x, returns error %d\n", what, cnt,
			 max_cnt, I40E_ERR_INVALID_HMC_OBJ_COUNT);
		return I40E_ERR_INVALID_HMC_OBJ_COUNT;
	}
	// The I40E_HMC_LAN_FULL record sums the accepted types. Its cnt is what check_request later
	// holds a whole-FPM request against, so with all counts zero such a request is refused.
	struct i40e_hmc_object *full = &hw->hmc.hmc_obj[I40E_HMC_LAN_FULL];
	full->max_cnt += max_cnt;
	full->cnt += cnt;
	return I40E_SUCCESS;
}

// The base for the next type: 5 objects of 128 bytes from base 0 end at 640, which rounds up to
// 1024.
u64 object_end(const struct i40e_hmc_object *obj)
{
	return align512(obj->base + u64(obj->cnt) * obj->size);
}

/* The SD and PD ranges of a request (ends exclusive). */
struct fpm_range {
	u32 sd_idx, sd_lmt;
	u32 pd_idx, pd_lmt;
};

fpm_range range_of(const struct i40e_hmc_info *hmc_info, const struct i40e_hmc_create_info *info)
{
	const struct i40e_hmc_object *obj = &hmc_info->hmc_obj[info->rsrc_type];
	const u64 first = obj->base + u64(info->start_idx) * obj->size;
	// The address of the last byte, not one past it, so that a request ending exactly on a
	// boundary does not pull in the next SD. With 2 MB SDs, bytes 0 to 2 MB give sd_lmt 1, and 0
	// to 3 MB give sd_lmt 2.
	const u64 last = first + u64(info->count) * obj->size - 1;
	fpm_range r;
	r.sd_idx = u32(first / I40E_HMC_DIRECT_BP_SIZE);
	r.sd_lmt = u32(last / I40E_HMC_DIRECT_BP_SIZE + 1);
	r.pd_idx = u32(first / I40E_HMC_PAGED_BP_SIZE);
	r.pd_lmt = u32(last / I40E_HMC_PAGED_BP_SIZE + 1);
	return r;
}

// Clips the request's PD range to one SD, together with pd_end_in. If an SD held 512 PDs, a range
// of 500 to 520 would split into 500 to 512 for SD 0 and 512 to 520 for SD 1.
u32 pd_first_in(const fpm_range &r, u32 sd)
{
	return r.pd_idx > sd * I40E_HMC_PD_CNT_IN_SD ? r.pd_idx : sd * I40E_HMC_PD_CNT_IN_SD;
}

u32 pd_end_in(const fpm_range &r, u32 sd)
{
	// The first PD index of the following SD, so the result is exclusive like pd_lmt.
	const u32 end = (sd + 1) * I40E_HMC_PD_CNT_IN_SD;
	return r.pd_lmt < end ? r.pd_lmt : end;
}

/* Releases SD `sd` of a request: its PDs of the range, then its page or
 * block, each only once no other reference holds it. */
int release_sd(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, const fpm_range &r, u32 sd)
{
	struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[sd];
	switch (sd_entry->entry_type) {
	case I40E_SD_TYPE_PAGED:
		// The PDs go before the page that holds their entries. Results of the removals are not
		// passed on, so an unwind carries on with the remaining SDs.
		for (u32 i = pd_first_in(r, sd); i < pd_end_in(r, sd); i++)
			i40e_remove_pd_bp(hw, hmc_info, i);
		if (i40e_prep_remove_pd_page(hmc_info, sd) == I40E_SUCCESS)
			i40e_remove_pd_page_new(hw, hmc_info, sd, for_pf(hw));
		return I40E_SUCCESS;
	case I40E_SD_TYPE_DIRECT:
		if (i40e_prep_remove_sd_bp(hmc_info, sd) == I40E_SUCCESS)
			i40e_remove_sd_bp_new(hw, hmc_info, sd, for_pf(hw));
		return I40E_SUCCESS;
	default:
		return I40E_ERR_INVALID_SD_TYPE;
	}
}

/* Undoes the SDs [from, to) of a request, last first, so that no SD the
 * request described stays valid in the hardware. */
int unwind_sds(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, const fpm_range &r, u32 to, int cause)
{
	int ret = cause;
	// `to` is exclusive: the caller passes the SD that failed and deals with that one itself. If
	// the first SD of the request failed, the loop does not run and the cause comes back
	// unchanged.
	while (to > r.sd_idx) {
		to--;
		// An entry of unknown type replaces the reported cause but does not stop the unwind.
		if (release_sd(hw, hmc_info, r, to) != I40E_SUCCESS)
			ret = I40E_ERR_INVALID_SD_TYPE;
	}
	return ret;
}

/* The PDs of the request within paged SD `sd`; on a failure, the ones it
 * added are removed again, last first. */
int add_pds(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, const fpm_range &r, u32 sd)
{
	const u32 first = pd_first_in(r, sd);
	for (u32 i = first; i < pd_end_in(r, sd); i++) {
		const int ret = i40e_add_pd_table_entry(hw, hmc_info, i, nullptr);
		if (ret != I40E_SUCCESS) {
			// i is the PD that failed and was not added, hence the decrement before use: starting
			// at 10 and failing at 13 removes 12, 11 and 10.
			while (i > first)
				i40e_remove_pd_bp(hw, hmc_info, --i);
			return ret;
		}
	}
	return I40E_SUCCESS;
}

int check_request(const struct i40e_hmc_create_info *info, const char *op)
{
	const struct i40e_hmc_object *obj = &info->hmc_info->hmc_obj[info->rsrc_type];
	int ret = I40E_SUCCESS;
	// The sum is taken in 64 bits so that a huge count cannot wrap past the limit. With 12
	// objects, start 12 is a bad index, while start 8 with count 5 reaches 13 and is a bad count.
	if (info->start_idx >= obj->cnt)
		ret = I40E_ERR_INVALID_HMC_OBJ_INDEX;
	else if (u64(info->start_idx) + info->count > obj->cnt)
		ret = I40E_ERR_INVALID_HMC_OBJ_COUNT;
	if (ret != I40E_SUCCESS)
		DEBUGOUT("%s: returns error %d\n", op, ret);
	return ret;
}

/* The context of a queue: a host address inside a backed SD, or a refusal. */
int queue_context(struct i40e_hw *hw, enum i40e_hmc_lan_rsrc_type type, u16 queue, u8 **va)
{
	// The six queue context calls share this lookup, so a queue at or beyond the configured count
	// is refused alike for clear, set and get.
	return i40e_hmc_get_object_va(hw, va, type, queue);
}

} // namespace

u64 i40e_calculate_l2fpm_size(u32 tx_count, u32 rx_count, u32 fcoe_ctx_count, u32 fcoe_filter_count)
{
	// Each type is rounded up on its own because each one starts on a 512-byte boundary. Five
	// transmit and three receive queues give 640 -> 1024 plus 96 -> 512, so 1536 bytes. The 64-bit
	// products keep large counts from wrapping.
	return align512(u64(tx_count) * 128) + align512(u64(rx_count) * 32) + align512(u64(fcoe_ctx_count) * 64) +
	       align512(u64(fcoe_filter_count) * 64);
}

int i40e_init_lan_hmc(struct i40e_hw *hw, u32 tx_count, u32 rx_count, u32 fcoe_ctx_count, u32 fcoe_filter_count)
{
	struct i40e_hmc_info *hmc = &hw->hmc;
	hmc->signature = I40E_HMC_INFO_SIGNATURE;
	hmc->hmc_fn_id = hw->pf_id;
	// A repeated init without a shutdown reuses the record array instead of allocating another.
	if (hmc->hmc_obj == nullptr) {
		const int ret = i40e_allocate_virt_mem_d(hw, &hmc->hmc_obj_virt_mem,
							 u32(sizeof(struct i40e_hmc_object) * I40E_HMC_LAN_MAX));
		if (ret != I40E_SUCCESS)
			return ret;
		hmc->hmc_obj = static_cast<struct i40e_hmc_object *>(hmc->hmc_obj_virt_mem.va);
	}
	// Needed on reuse as well: size_object adds to the I40E_HMC_LAN_FULL totals, which have to
	// start from zero.
	memset(hmc->hmc_obj, 0, sizeof(struct i40e_hmc_object) * I40E_HMC_LAN_MAX);

	// The order of these four calls fixes the FPM layout, since each later type takes its base
	// from the end of the one before. Both queue types read the same maximum register.
	int ret = size_object(hw, I40E_HMC_LAN_TX, rd32(hw, I40E_GLHMC_LANQMAX), tx_count, 0, I40E_GLHMC_LANTXOBJSZ,
			      "Tx context");
	if (ret != I40E_SUCCESS)
		return ret;
	ret = size_object(hw, I40E_HMC_LAN_RX, rd32(hw, I40E_GLHMC_LANQMAX), rx_count,
			  object_end(&hmc->hmc_obj[I40E_HMC_LAN_TX]), I40E_GLHMC_LANRXOBJSZ, "Rx context");
	if (ret != I40E_SUCCESS)
		return ret;
	ret = size_object(hw, I40E_HMC_FCOE_CTX, rd32(hw, I40E_GLHMC_FCOEMAX), fcoe_ctx_count,
			  object_end(&hmc->hmc_obj[I40E_HMC_LAN_RX]), I40E_GLHMC_FCOEDDPOBJSZ, "FCoE context");
	if (ret != I40E_SUCCESS)
		return ret;
	ret = size_object(hw, I40E_HMC_FCOE_FILT, rd32(hw, I40E_GLHMC_FCOEFMAX) & I40E_GLHMC_FCOEFMAX_MASK,
			  fcoe_filter_count, object_end(&hmc->hmc_obj[I40E_HMC_FCOE_CTX]), I40E_GLHMC_FCOEFOBJSZ,
			  "FCoE filter");
	if (ret != I40E_SUCCESS)
		return ret;

	hmc->first_sd_index = 0;
	hmc->sd_table.ref_cnt = 0;
	const u64 l2fpm_size = i40e_calculate_l2fpm_size(tx_count, rx_count, fcoe_ctx_count, fcoe_filter_count);
	if (hmc->sd_table.sd_entry == nullptr) {
		// Rounded up to whole SDs: 3 MB of FPM needs two entries of 2 MB. An existing table is
		// kept together with its sd_cnt.
		hmc->sd_table.sd_cnt = u32((l2fpm_size + I40E_HMC_DIRECT_BP_SIZE - 1) / I40E_HMC_DIRECT_BP_SIZE);
		ret = i40e_allocate_virt_mem_d(hw, &hmc->sd_table.addr,
					       u32(sizeof(struct i40e_hmc_sd_entry) * hmc->sd_table.sd_cnt));
		if (ret != I40E_SUCCESS)
			return ret;
		hmc->sd_table.sd_entry = static_cast<struct i40e_hmc_sd_entry *>(hmc->sd_table.addr.va);
	}
	// With base 0 and this size, object 0 of I40E_HMC_LAN_FULL spans the entire FPM, so one
	// request with count 1 can back or release everything.
	hmc->hmc_obj[I40E_HMC_LAN_FULL].size = l2fpm_size;
	return I40E_SUCCESS;
}

// Backs the FPM range of a request SD by SD. On failure the SDs already handled are released
// again, so the caller gets either the whole range or an error. The signature check makes
// i40e_init_lan_hmc a precondition.
int i40e_create_lan_hmc_object(struct i40e_hw *hw, struct i40e_hmc_create_info *info)
{
	if (info == nullptr) {
		DEBUGOUT("i40e_create_lan_hmc_object: bad info ptr\n");
		return I40E_ERR_BAD_PTR;
	}
	struct i40e_hmc_info *hmc_info = info->hmc_info;
	if (hmc_info == nullptr || hmc_info->hmc_obj == nullptr) {
		DEBUGOUT("i40e_create_lan_hmc_object: bad hmc_info ptr\n");
		return I40E_ERR_BAD_PTR;
	}
	if (hmc_info->signature != I40E_HMC_INFO_SIGNATURE) {
		DEBUGOUT("i40e_create_lan_hmc_object: bad signature\n");
		return I40E_ERR_BAD_PTR;
	}
	if (info->rsrc_type >= I40E_HMC_LAN_MAX)
		return I40E_ERR_INVALID_HMC_OBJ_INDEX;
	int ret = check_request(info, "i40e_create_lan_hmc_object");
	if (ret != I40E_SUCCESS)
		return ret;
	const fpm_range r = range_of(hmc_info, info);
	// Keeps every sd_entry index used below inside the table.
	if (r.sd_idx >= hmc_info->sd_table.sd_cnt || r.sd_lmt > hmc_info->sd_table.sd_cnt)
		return I40E_ERR_INVALID_SD_INDEX;

	const u64 block = info->direct_mode_sz != 0 ? info->direct_mode_sz : I40E_HMC_DIRECT_BP_SIZE;
	for (u32 j = r.sd_idx; j < r.sd_lmt; j++) {
		// Paged SDs pass the page size here, since only their descriptor page is needed at this
		// point; the pages behind it come from add_pds.
		ret = i40e_add_sd_table_entry(hw, hmc_info, j, static_cast<enum i40e_sd_entry_type>(info->entry_type),
					      info->entry_type == I40E_SD_TYPE_PAGED ? I40E_HMC_PAGED_BP_SIZE : block);
		if (ret != I40E_SUCCESS)
			return unwind_sds(hw, hmc_info, r, j, ret);
		struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[j];
		// From here the type stored in the entry decides, not the one in the request.
		if (sd_entry->entry_type == I40E_SD_TYPE_PAGED) {
			ret = add_pds(hw, hmc_info, r, j);
			if (ret != I40E_SUCCESS) {
				/* A PD failed: this SD's new pages are gone again; its
				 * page goes too unless it was already in use, and the SDs
				 * before it are undone: the request fails as a whole. */
				if (!sd_entry->valid && i40e_prep_remove_pd_page(hmc_info, j) == I40E_SUCCESS)
					i40e_remove_pd_page_new(hw, hmc_info, j, for_pf(hw));
				return unwind_sds(hw, hmc_info, r, j, ret);
			}
		}
		// Only an SD that is not yet valid is written to the hardware; one already in use by an
		// earlier request stays as programmed. For a paged SD this follows add_pds, so its PDs are
		// in place before the hardware is told of it.
		if (!sd_entry->valid) {
			sd_entry->valid = true;
			switch (sd_entry->entry_type) {
			case I40E_SD_TYPE_PAGED:
				i40e_set_pf_sd_entry(hw, sd_entry->pd_table.pd_page_addr.pa, j, I40E_SD_TYPE_PAGED);
				break;
			case I40E_SD_TYPE_DIRECT:
				i40e_set_pf_sd_entry(hw, sd_entry->bp.addr.pa, j, I40E_SD_TYPE_DIRECT);
				break;
			default:
				return unwind_sds(hw, hmc_info, r, j, I40E_ERR_INVALID_SD_TYPE);
			}
		}
	}
	return I40E_SUCCESS;
}

// Releases a request in two passes, PDs first and then SDs, because a descriptor page can only go
// once its PDs have. A failing removal ends the walk at once with that error, leaving the rest of
// the range as it is.
int i40e_delete_lan_hmc_object(struct i40e_hw *hw, struct i40e_hmc_create_info *info)
{
	if (info == nullptr) {
		DEBUGOUT("i40e_delete_hmc_object: bad info ptr\n");
		return I40E_ERR_BAD_PTR;
	}
	struct i40e_hmc_info *hmc_info = info->hmc_info;
	if (hmc_info == nullptr) {
		DEBUGOUT("i40e_delete_hmc_object: bad info->hmc_info ptr\n");
		return I40E_ERR_BAD_PTR;
	}
	if (hmc_info->signature != I40E_HMC_INFO_SIGNATURE) {
		DEBUGOUT("i40e_delete_hmc_object: bad hmc_info->signature\n");
		return I40E_ERR_BAD_PTR;
	}
	if (hmc_info->sd_table.sd_entry == nullptr) {
		DEBUGOUT("i40e_delete_hmc_object: bad sd_entry\n");
		return I40E_ERR_BAD_PTR;
	}
	if (hmc_info->hmc_obj == nullptr) {
		DEBUGOUT("i40e_delete_hmc_object: bad hmc_info->hmc_obj\n");
		return I40E_ERR_BAD_PTR;
	}
	if (info->rsrc_type >= I40E_HMC_LAN_MAX)
		return I40E_ERR_INVALID_HMC_OBJ_INDEX;
	int ret = check_request(info, "i40e_delete_hmc_object");
	if (ret != I40E_SUCCESS)
		return ret;
	const fpm_range r = range_of(hmc_info, info);
	/* Checked before the PD walk, which reads the SD entries of the range. */
	if (r.sd_idx >= hmc_info->sd_table.sd_cnt || r.sd_lmt > hmc_info->sd_table.sd_cnt)
		return I40E_ERR_INVALID_SD_INDEX;

	for (u32 j = r.pd_idx; j < r.pd_lmt; j++) {
		const struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[j / I40E_HMC_PD_CNT_IN_SD];
		// j / I40E_HMC_PD_CNT_IN_SD selects the SD and the remainder its slot. Direct SDs have no
		// PDs to drop, and slots that were not backed are passed over rather than treated as
		// errors.
		if (sd_entry->entry_type != I40E_SD_TYPE_PAGED || sd_entry->pd_table.pd_entry == nullptr ||
		    !sd_entry->pd_table.pd_entry[j % I40E_HMC_PD_CNT_IN_SD].valid)
			continue;
		ret = i40e_remove_pd_bp(hw, hmc_info, j);
		if (ret != I40E_SUCCESS)
			return ret;
	}
	for (u32 j = r.sd_idx; j < r.sd_lmt; j++) {
		struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[j];
		if (!sd_entry->valid)
			continue;
		switch (sd_entry->entry_type) {
		case I40E_SD_TYPE_PAGED:
			// A refusal from the prepare step means the SD stays for its other users; it is not
			// reported as an error. The same holds for direct SDs below.
			if (i40e_prep_remove_pd_page(hmc_info, j) == I40E_SUCCESS) {
				ret = i40e_remove_pd_page_new(hw, hmc_info, j, for_pf(hw));
				if (ret != I40E_SUCCESS)
					return ret;
			}
			break;
		case I40E_SD_TYPE_DIRECT:
			if (i40e_prep_remove_sd_bp(hmc_info, j) == I40E_SUCCESS) {
				ret = i40e_remove_sd_bp_new(hw, hmc_info, j, for_pf(hw));
				if (ret != I40E_SUCCESS)
					return ret;
			}
			break;
		default:
			break;
		}
	}
	return I40E_SUCCESS;
}

int i40e_configure_lan_hmc(struct i40e_hw *hw, enum i40e_hmc_model model)
{
	if (model != I40E_HMC_MODEL_DIRECT_PREFERRED && model != I40E_HMC_MODEL_DIRECT_ONLY &&
	    model != I40E_HMC_MODEL_PAGED_ONLY) {
		DEBUGOUT("i40e_configure_lan_hmc: Unknown SD type: %d\n", int(model));
		return I40E_ERR_INVALID_SD_TYPE;
	}
	struct i40e_hmc_info *hmc = &hw->hmc;
	// i40e_init_lan_hmc has to have run, as the sizes and bases used below come from it.
	if (hmc->hmc_obj == nullptr)
		return I40E_ERR_BAD_PTR;
	struct i40e_hmc_create_info info = {};
	info.hmc_info = hmc;
	info.rsrc_type = I40E_HMC_LAN_FULL;
	info.start_idx = 0;
	info.count = 1;
	info.direct_mode_sz = hmc->hmc_obj[I40E_HMC_LAN_FULL].size;

	// Starting from an error makes the paged-only model skip the direct attempt and still enter
	// the paged branch below.
	int ret = I40E_ERR_INVALID_SD_TYPE;
	if (model != I40E_HMC_MODEL_PAGED_ONLY) {
		info.entry_type = I40E_SD_TYPE_DIRECT;
		ret = i40e_create_lan_hmc_object(hw, &info);
		// Only the direct-only model gives up here. The preferred model falls through and retries
		// the whole FPM with paged SDs, which works because a failed create undoes its own SDs.
		if (ret != I40E_SUCCESS && model == I40E_HMC_MODEL_DIRECT_ONLY)
			return ret;
	}
	if (ret != I40E_SUCCESS) {
		info.entry_type = I40E_SD_TYPE_PAGED;
		ret = i40e_create_lan_hmc_object(hw, &info);
		if (ret != I40E_SUCCESS)
			return ret;
	}

	const u32 fn = hmc->hmc_fn_id;
	const struct {
		enum i40e_hmc_lan_rsrc_type type;
		u32 base_reg, cnt_reg;
	} regs[] = {
		{I40E_HMC_LAN_TX, I40E_GLHMC_LANTXBASE(fn), I40E_GLHMC_LANTXCNT(fn)},
		{I40E_HMC_LAN_RX, I40E_GLHMC_LANRXBASE(fn), I40E_GLHMC_LANRXCNT(fn)},
		{I40E_HMC_FCOE_CTX, I40E_GLHMC_FCOEDDPBASE(fn), I40E_GLHMC_FCOEDDPCNT(fn)},
		{I40E_HMC_FCOE_FILT, I40E_GLHMC_FCOEFBASE(fn), I40E_GLHMC_FCOEFCNT(fn)},
	};
	// Done after the backing succeeded, so the registers do not announce objects without memory
	// behind them. Bases are written in units of I40E_GLHMC_BASE_UNIT.
	for (const auto &r : regs) {
		const struct i40e_hmc_object *obj = &hmc->hmc_obj[r.type];
		wr32(hw, r.base_reg, u32((obj->base & I40E_GLHMC_BASE_MASK) / I40E_GLHMC_BASE_UNIT));
		wr32(hw, r.cnt_reg, obj->cnt);
	}
	return I40E_SUCCESS;
}

int i40e_shutdown_lan_hmc(struct i40e_hw *hw)
{
	struct i40e_hmc_info *hmc = &hw->hmc;
	struct i40e_hmc_create_info info = {};
	info.hmc_info = hmc;
	info.rsrc_type = I40E_HMC_LAN_FULL;
	info.start_idx = 0;
	info.count = 1;
	// Must precede the frees below, because the delete walks both the SD table and the object
	// records. Its result is kept and returned, but an error does not stop the cleanup.
	const int ret = i40e_delete_lan_hmc_object(hw, &info);

	i40e_free_virt_mem_d(hw, &hmc->sd_table.addr);
	hmc->sd_table.sd_cnt = 0;
	hmc->sd_table.sd_entry = nullptr;
	i40e_free_virt_mem_d(hw, &hmc->hmc_obj_virt_mem);
	hmc->hmc_obj = nullptr;
	/* Back to empty: every object and context operation refuses it now. */
	hmc->signature = 0;
	return ret;
}

// Translates an object index into a host address: index to FPM address, FPM address to SD, then
// either into the direct block or through the PD to a page. *object_base is written only on
// success.
int i40e_hmc_get_object_va(struct i40e_hw *hw, u8 **object_base, enum i40e_hmc_lan_rsrc_type rsrc_type,
			   u32 obj_idx)
{
	struct i40e_hmc_info *hmc_info = &hw->hmc;
	if (hmc_info->hmc_obj == nullptr) {
		DEBUGOUT("i40e_hmc_get_object_va: bad hmc_info->hmc_obj ptr\n");
		return I40E_ERR_BAD_PTR;
	}
	if (hmc_info->signature != I40E_HMC_INFO_SIGNATURE) {
		DEBUGOUT("i40e_hmc_get_object_va: bad hmc_info->signature\n");
		return I40E_ERR_BAD_PTR;
	}
	if (object_base == nullptr || unsigned(rsrc_type) >= I40E_HMC_LAN_MAX)
		return I40E_ERR_BAD_PTR;
	const struct i40e_hmc_object *obj = &hmc_info->hmc_obj[rsrc_type];
	if (obj_idx >= obj->cnt) {
		DEBUGOUT("i40e_hmc_get_object_va: returns error %d\n", I40E_ERR_INVALID_HMC_OBJ_INDEX);
		return I40E_ERR_INVALID_HMC_OBJ_INDEX;
	}
	// With base 1024 and 32-byte objects, index 3 lies at 1024 + 96 = 1120, which is in SD 0.
	const u64 fpm = obj->base + u64(obj_idx) * obj->size;
	const u64 sd_idx = fpm / I40E_HMC_DIRECT_BP_SIZE;
	/* Only memory an SD backs holds contexts: before the FPM is backed (or
	 * past what a block covers) there is nothing to write into. */
	if (hmc_info->sd_table.sd_entry == nullptr || sd_idx >= hmc_info->sd_table.sd_cnt)
		return I40E_ERR_BAD_PTR;
	const struct i40e_hmc_sd_entry *sd_entry = &hmc_info->sd_table.sd_entry[sd_idx];
	if (!sd_entry->valid)
		return I40E_ERR_BAD_PTR;
	if (sd_entry->entry_type == I40E_SD_TYPE_PAGED) {
		const struct i40e_hmc_pd_table *pd_table = &sd_entry->pd_table;
		const u32 rel = u32((fpm / I40E_HMC_PAGED_BP_SIZE) % I40E_HMC_PD_CNT_IN_SD);
		const u64 at = fpm % I40E_HMC_PAGED_BP_SIZE;
		// The object has to end within this one page, since the next page may lie elsewhere in
		// host memory. Ending exactly at the page's end is accepted.
		if (pd_table->pd_entry == nullptr || !pd_table->pd_entry[rel].valid ||
		    at + obj->size > pd_table->pd_entry[rel].bp.addr.size)
			return I40E_ERR_BAD_PTR;
		*object_base = static_cast<u8 *>(pd_table->pd_entry[rel].bp.addr.va) + at;
	} else {
		const u64 at = fpm % I40E_HMC_DIRECT_BP_SIZE;
		// The block may be smaller than the SD's span, so its real size is the limit.
		if (sd_entry->bp.addr.va == nullptr || at + obj->size > sd_entry->bp.addr.size)
			return I40E_ERR_BAD_PTR;
		*object_base = static_cast<u8 *>(sd_entry->bp.addr.va) + at;
	}
	return I40E_SUCCESS;
}

int i40e_set_hmc_context(u8 *context_bytes, const struct i40e_ctx_field *ce_info, const u8 *host)
{
	for (unsigned f = 0; ce_info[f].width != 0; f++) {
		const struct i40e_ctx_field &row = ce_info[f];
		if (!member_size_ok(row.size_of))
			continue;
		const u64 mask = field_mask(row);
		const unsigned shift = row.lsb % 8;
		u8 *word = context_bytes + row.lsb / 8;
		const u64 value = load_member(host + row.offset, row.size_of) & mask;
		const u64 dest = load_le(word, row.size_of);
		// Clears just the field's bits and keeps its neighbours. A receive cpu_id of 0x21 at bit
		// 13 goes into the word at byte 1 as 0x21 << 5 = 0x420, while the low five bits there, the
		// top of head, survive. Value bits beyond the field's width were masked off above.
		store_le(word, row.size_of, (dest & ~(mask << shift)) | (value << shift));
	}
	return I40E_SUCCESS;
}

int i40e_get_hmc_context(const u8 *context_bytes, const struct i40e_ctx_field *ce_info, u8 *host)
{
	for (unsigned f = 0; ce_info[f].width != 0; f++) {
		const struct i40e_ctx_field &row = ce_info[f];
		if (!member_size_ok(row.size_of))
			continue;
		const u64 src = load_le(context_bytes + row.lsb / 8, row.size_of);
		// The whole host member is overwritten, with zeros above the field's width. Members
		// without a row in the table are left alone.
		store_member(host + row.offset, row.size_of, (src >> (row.lsb % 8)) & field_mask(row));
	}
	return I40E_SUCCESS;
}

int i40e_clear_lan_tx_queue_context(struct i40e_hw *hw, u16 queue)
{
	u8 *va = nullptr;
	const int ret = queue_context(hw, I40E_HMC_LAN_TX, queue, &va);
	// Zeroes the full object size, including bits that no table row describes.
	if (ret == I40E_SUCCESS)
		memset(va, 0, hw->hmc.hmc_obj[I40E_HMC_LAN_TX].size);
	return ret;
}

// Changes only the bits that have a row; all others keep what the context held, so a clear
// beforehand is what gives a known starting state.
int i40e_set_lan_tx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_txq_context *s)
{
	u8 *va = nullptr;
	const int ret = queue_context(hw, I40E_HMC_LAN_TX, queue, &va);
	if (ret != I40E_SUCCESS)
		return ret;
	return i40e_set_hmc_context(va, i40e_hmc_txq_ce_info, reinterpret_cast<const u8 *>(s));
}

// On an error from the lookup, *s is left untouched.
int i40e_get_lan_tx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_txq_context *s)
{
	u8 *va = nullptr;
	const int ret = queue_context(hw, I40E_HMC_LAN_TX, queue, &va);
	if (ret != I40E_SUCCESS)
		return ret;
	return i40e_get_hmc_context(va, i40e_hmc_txq_ce_info, reinterpret_cast<u8 *>(s));
}

int i40e_clear_lan_rx_queue_context(struct i40e_hw *hw, u16 queue)
{
	u8 *va = nullptr;
	const int ret = queue_context(hw, I40E_HMC_LAN_RX, queue, &va);
	// The size is the one read from the hardware at init, not the size of the host record.
	if (ret == I40E_SUCCESS)
		memset(va, 0, hw->hmc.hmc_obj[I40E_HMC_LAN_RX].size);
	return ret;
}

// Values go in as the record holds them, already scaled: base in units of 128 bytes, data_buf_size
// likewise, hdr_buf_size in units of 64.
int i40e_set_lan_rx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_rxq_context *s)
{
	u8 *va = nullptr;
	const int ret = queue_context(hw, I40E_HMC_LAN_RX, queue, &va);
	if (ret != I40E_SUCCESS)
		return ret;
	return i40e_set_hmc_context(va, i40e_hmc_rxq_ce_info, reinterpret_cast<const u8 *>(s));
}

int i40e_get_lan_rx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_rxq_context *s)
{
	u8 *va = nullptr;
	const int ret = queue_context(hw, I40E_HMC_LAN_RX, queue, &va);
	if (ret != I40E_SUCCESS)
		return ret;
	return i40e_get_hmc_context(va, i40e_hmc_rxq_ce_info, reinterpret_cast<u8 *>(s));
}
