/*
 * LLDP agent and MIB commands, DCB exchange, bandwidth and ETS records,
 * alternate RAM and the debug dump.
 */
#include "i40e_prototype.h"

namespace {

// Adds to the flags already in desc, so the default fill has to come first. RD is set when the
// firmware has to read the buffer. The large-buffer flag is added only above the limit, not at
// exactly that length.
void buf_flags(struct i40e_aq_desc *desc, bool to_fw, u16 len, u16 large_above = I40E_AQ_LARGE_BUF)
{
	desc->flags |= I40E_AQ_FLAG_BUF;
	if (to_fw)
		desc->flags |= I40E_AQ_FLAG_RD;
	if (len > large_above)
		desc->flags |= I40E_AQ_FLAG_LB;
}

// For commands whose arguments and answer fit into the descriptor. The answer comes back in the
// same descriptor, so callers read results from desc after this returns.
int direct(struct i40e_hw *hw, struct i40e_aq_desc *desc, struct i40e_aq_cmd_opts *details)
{
	return i40e_asq_send_command(hw, desc, nullptr, 0, details);
}

// Common path of the bandwidth and ETS calls. data is untyped, so nothing here can check its size:
// it must cover len bytes, which each wrapper sets to the fixed size of its record. to_fw decides
// whether the firmware reads the record or only fills it. The lengths passed in are at most 128
// bytes, and no large-buffer flag is set.
int bw_cmd(struct i40e_hw *hw, u16 opcode, u16 seid, void *data, u16 len, bool to_fw,
	   struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	i40e_put16(&desc, 16, seid);
	desc.flags |= I40E_AQ_FLAG_BUF;
	if (to_fw)
		desc.flags |= I40E_AQ_FLAG_RD;
	return i40e_asq_send_command(hw, &desc, data, len, details);
}

// The VSI and the switching component limits share this descriptor layout and differ only in the
// opcode.
int bw_limit(struct i40e_hw *hw, u16 opcode, u16 seid, u16 credit, u8 max_credit, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	i40e_put16(&desc, 16, seid);
	i40e_put16(&desc, 20, credit);
	i40e_put8(&desc, 24, max_credit);
	return direct(hw, &desc, details);
}

} // namespace

// The map goes out in byte 16 and the answer comes back in the same byte. tcmap_ret may be null
// and is written only on success.
int i40e_aq_dcb_ignore_pfc(struct i40e_hw *hw, u8 tcmap, bool request, u8 *tcmap_ret,
			   struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_dcb_ignore_pfc);
	i40e_put8(&desc, 16, tcmap);
	// Byte 17 gets its top bit only for a request; the map itself is sent either way.
	if (request)
		i40e_put8(&desc, 17, 0x80);
	const int ret = direct(hw, &desc, details);
	if (ret == 0 && tcmap_ret != nullptr)
		*tcmap_ret = i40e_get8(&desc, 16);
	return ret;
}

int i40e_aq_dcb_updated(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_dcb_updated);
	return direct(hw, &desc, details);
}

// Copies a MIB into buff. The lengths of the local and the remote part arrive in the descriptor;
// either pointer may be null, and neither is written on failure.
int i40e_aq_get_lldp_mib(struct i40e_hw *hw, u8 bridge_type, u8 mib_type, void *buff, u16 buff_size,
			 u16 *local_len, u16 *remote_len, struct i40e_aq_cmd_opts *details)
{
	if (buff == nullptr || buff_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_get_mib);
	// Bridge type in bits 2 and 3, MIB type in bits 0 and 1: bridge 1 with MIB 2 gives 0x06. The
	// masks keep an oversized value from spilling into the other field.
	i40e_put8(&desc, 16, u8(((bridge_type << 2) & 0xC) | (mib_type & 0x3)));
	buf_flags(&desc, false, buff_size);
	const int ret = i40e_asq_send_command(hw, &desc, buff, buff_size, details);
	if (ret == 0) {
		if (local_len != nullptr)
			*local_len = i40e_get16(&desc, 18);
		if (remote_len != nullptr)
			*remote_len = i40e_get16(&desc, 20);
	}
	return ret;
}

int i40e_aq_cfg_lldp_mib_change_event(struct i40e_hw *hw, bool enable_update, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_update_mib);
	// The sense is inverted: 1 turns the events off, so enabling them sends 0.
	i40e_put8(&desc, 16, enable_update ? 0 : 1);
	return direct(hw, &desc, details);
}

// buff_size is the size of the whole buffer and tlv_len that of the new TLV, and neither may be 0.
// On success the data length in the answer is passed on as the new MIB length.
int i40e_aq_add_lldp_tlv(struct i40e_hw *hw, u8 bridge_type, void *buff, u16 buff_size, u16 tlv_len, u16 *mib_len,
			 struct i40e_aq_cmd_opts *details)
{
	if (buff == nullptr || tlv_len == 0 || buff_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_add_tlv);
	// The bridge type sits in bits 2 and 3, as in the get command: type 2 gives 0x08.
	i40e_put8(&desc, 16, u8((bridge_type & 0x3) << 2));
	i40e_put16(&desc, 18, tlv_len);
	buf_flags(&desc, true, buff_size);
	const int ret = i40e_asq_send_command(hw, &desc, buff, buff_size, details);
	if (ret == 0 && mib_len != nullptr)
		*mib_len = desc.datalen;
	return ret;
}

int i40e_aq_update_lldp_tlv(struct i40e_hw *hw, u8 bridge_type, void *buff, u16 buff_size, u16 old_len, u16 new_len,
			    u16 offset, u16 *mib_len, struct i40e_aq_cmd_opts *details)
{
	// An offset of 0 is refused like a length of 0, so an update cannot start at the very
	// beginning.
	if (buff_size == 0 || buff == nullptr || offset == 0 || old_len == 0 || new_len == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_update_tlv);
	i40e_put8(&desc, 16, u8((bridge_type & 0x3) << 2));
	// The descriptor takes old length, offset and new length in this order, which is not the order
	// of the parameters.
	i40e_put16(&desc, 18, old_len);
	i40e_put16(&desc, 20, offset);
	i40e_put16(&desc, 22, new_len);
	buf_flags(&desc, true, buff_size);
	const int ret = i40e_asq_send_command(hw, &desc, buff, buff_size, details);
	if (ret == 0 && mib_len != nullptr)
		*mib_len = desc.datalen;
	return ret;
}

// Only the buffer arguments are checked here; tlv_len goes to the firmware as given.
int i40e_aq_delete_lldp_tlv(struct i40e_hw *hw, u8 bridge_type, void *buff, u16 buff_size, u16 tlv_len, u16 *mib_len,
			    struct i40e_aq_cmd_opts *details)
{
	if (buff == nullptr || buff_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_delete_tlv);
	i40e_put8(&desc, 16, u8((bridge_type & 0x3) << 2));
	i40e_put16(&desc, 18, tlv_len);
	// Although the command removes something, the buffer is input that the firmware has to read,
	// hence true.
	buf_flags(&desc, true, buff_size);
	const int ret = i40e_asq_send_command(hw, &desc, buff, buff_size, details);
	if (ret == 0 && mib_len != nullptr)
		*mib_len = desc.datalen;
	return ret;
}

int i40e_aq_stop_lldp(struct i40e_hw *hw, bool shutdown_agent, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_stop);
	// Byte 16 is touched only for a shutdown of the agent; a plain stop sends the descriptor as
	// the default fill left it.
	if (shutdown_agent)
		i40e_put8(&desc, 16, 1);
	return direct(hw, &desc, details);
}

int i40e_aq_start_lldp(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_start);
	i40e_put8(&desc, 16, 1);
	return direct(hw, &desc, details);
}

// The answer is left in buff as received; decoding it is up to the caller.
int i40e_aq_get_cee_dcb_config(struct i40e_hw *hw, void *buff, u16 buff_size, struct i40e_aq_cmd_opts *details)
{
	if (buff == nullptr || buff_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_cee_dcb_cfg);
	buf_flags(&desc, false, buff_size);
	return i40e_asq_send_command(hw, &desc, buff, buff_size, details);
}

int i40e_aq_set_lldp_mib(struct i40e_hw *hw, u8 mib_type, void *buff, u16 buff_size,
			 struct i40e_aq_cmd_opts *details)
{
	if (buff == nullptr || buff_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_set_local_mib);
	i40e_put8(&desc, 16, mib_type);
	// The length is sent twice, here and as the length of the buffer, so buff_size must be the
	// exact length of the MIB and not the capacity of the buffer.
	i40e_put16(&desc, 18, buff_size);
	buf_flags(&desc, true, buff_size);
	return i40e_asq_send_command(hw, &desc, buff, buff_size, details);
}

int i40e_aq_start_stop_dcbx(struct i40e_hw *hw, bool start_agent, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_lldp_stop_start_spec_agent);
	// One opcode serves both directions, and this byte alone tells start from stop.
	i40e_put8(&desc, 16, start_agent ? 1 : 0);
	return direct(hw, &desc, details);
}

int i40e_aq_config_vsi_bw_limit(struct i40e_hw *hw, u16 seid, u16 credit, u8 max_credit,
				struct i40e_aq_cmd_opts *details)
{
	return bw_limit(hw, i40e_aqc_opc_configure_vsi_bw_limit, seid, credit, max_credit, details);
}

// max_bw lands in the byte where the VSI call puts max_credit.
int i40e_aq_config_switch_comp_bw_limit(struct i40e_hw *hw, u16 seid, u16 credit, u8 max_bw,
					struct i40e_aq_cmd_opts *details)
{
	return bw_limit(hw, i40e_aqc_opc_configure_switching_comp_bw_limit, seid, credit, max_bw, details);
}

// data must point to a full record of 64 bytes, all of which is sent; the other wrappers below
// differ in size and direction.
int i40e_aq_config_vsi_ets_sla_bw_limit(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_configure_vsi_ets_sla_bw_limit, seid, data, 64, true, details);
}

int i40e_aq_config_vsi_tc_bw(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_configure_vsi_tc_bw, seid, data, 32, true, details);
}

// A query: the firmware fills up to 64 bytes at data, so the memory must be that large even if the
// caller wants a single field.
int i40e_aq_query_vsi_bw_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_query_vsi_bw_config, seid, data, 64, false, details);
}

int i40e_aq_query_vsi_ets_sla_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_query_vsi_ets_sla_config, seid, data, 32, false, details);
}

// The general form, where the caller names the opcode and the direction is derived from it. data
// must cover 128 bytes for every opcode, even where the dedicated wrapper for the same opcode uses
// 32 or 64.
int i40e_aq_config_switch_comp_ets(struct i40e_hw *hw, u16 seid, void *data, u16 opcode,
				   struct i40e_aq_cmd_opts *details)
{
	bool to_fw;
	// A new opcode has to be put in the right group: the first one makes the firmware read the
	// record, the second only lets it write the answer.
	switch (opcode) {
	case i40e_aqc_opc_configure_vsi_ets_sla_bw_limit:
	case i40e_aqc_opc_configure_vsi_tc_bw:
	case i40e_aqc_opc_enable_switching_comp_ets:
	case i40e_aqc_opc_modify_switching_comp_ets:
	case i40e_aqc_opc_disable_switching_comp_ets:
	case i40e_aqc_opc_configure_switching_comp_ets_bw_limit:
	case i40e_aqc_opc_configure_switching_comp_bw_config:
		to_fw = true;
		break;
	case i40e_aqc_opc_query_vsi_bw_config:
	case i40e_aqc_opc_query_vsi_ets_sla_config:
	case i40e_aqc_opc_query_switching_comp_ets_config:
	case i40e_aqc_opc_query_port_ets_config:
	case i40e_aqc_opc_query_switching_comp_bw_config:
		to_fw = false;
		break;
	// Without a known direction the flags cannot be chosen, so the call fails before anything is
	// sent.
	default:
		return I40E_ERR_PARAM;
	}
	return bw_cmd(hw, opcode, seid, data, 128, to_fw, details);
}

int i40e_aq_config_switch_comp_ets_bw_limit(struct i40e_hw *hw, u16 seid, void *data,
					    struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_configure_switching_comp_ets_bw_limit, seid, data, 64, true, details);
}

int i40e_aq_config_switch_comp_bw_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_configure_switching_comp_bw_config, seid, data, 32, true, details);
}

int i40e_aq_query_switch_comp_ets_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_query_switching_comp_ets_config, seid, data, 64, false, details);
}

// The record is 68 bytes here, 4 more than for the switching component query, so a buffer sized
// for that one is too short.
int i40e_aq_query_port_ets_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_query_port_ets_config, seid, data, 68, false, details);
}

int i40e_aq_query_switch_comp_bw_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details)
{
	return bw_cmd(hw, i40e_aqc_opc_query_switching_comp_bw_config, seid, data, 32, false, details);
}

int i40e_aq_resume_port_tx(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_resume_port_tx);
	return direct(hw, &desc, details);
}

// Takes no SEID, which is why it does not go through bw_cmd; data must cover 34 bytes.
int i40e_aq_configure_partition_bw(struct i40e_hw *hw, void *data, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_configure_partition_bw);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	return i40e_asq_send_command(hw, &desc, data, 34, details);
}

// Sends two pairs of address and value in one command. The second pair always goes along, so a
// caller with one value to change must still supply a meaningful second pair.
int i40e_aq_alternate_write(struct i40e_hw *hw, u32 reg_addr0, u32 reg_val0, u32 reg_addr1, u32 reg_val1)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_write);
	i40e_put32(&desc, 16, reg_addr0);
	i40e_put32(&desc, 20, reg_val0);
	i40e_put32(&desc, 24, reg_addr1);
	i40e_put32(&desc, 28, reg_val1);
	return direct(hw, &desc, nullptr);
}

int i40e_aq_alternate_write_indirect(struct i40e_hw *hw, u32 addr, u32 dw_count, void *buffer)
{
	if (buffer == nullptr)
		return I40E_ERR_PARAM;
	// dw_count is in 32-bit words while the queue wants bytes: 16 words become a length of 64.
	const u16 len = u16(dw_count * 4);
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_write_indirect);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	// The same limit that buf_flags applies, expressed in words instead of bytes.
	if (dw_count > I40E_AQ_LARGE_BUF / 4)
		desc.flags |= I40E_AQ_FLAG_LB;
	i40e_put32(&desc, 16, addr);
	i40e_put32(&desc, 20, dw_count);
	return i40e_asq_send_command(hw, &desc, buffer, len, nullptr);
}

// The values come back at 20 and 28, the places where the write command sends them. reg_val1 may
// be null, but reg_addr1 is sent all the same. Nothing is stored on failure.
int i40e_aq_alternate_read(struct i40e_hw *hw, u32 reg_addr0, u32 *reg_val0, u32 reg_addr1, u32 *reg_val1)
{
	if (reg_val0 == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_read);
	i40e_put32(&desc, 16, reg_addr0);
	i40e_put32(&desc, 24, reg_addr1);
	const int ret = direct(hw, &desc, nullptr);
	if (ret == 0) {
		*reg_val0 = i40e_get32(&desc, 20);
		if (reg_val1 != nullptr)
			*reg_val1 = i40e_get32(&desc, 28);
	}
	return ret;
}

// Counterpart of the indirect write, with the same conversion from words to bytes; buffer must
// have room for dw_count * 4 bytes.
int i40e_aq_alternate_read_indirect(struct i40e_hw *hw, u32 addr, u32 dw_count, void *buffer)
{
	if (buffer == nullptr)
		return I40E_ERR_PARAM;
	const u16 len = u16(dw_count * 4);
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_read_indirect);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	if (dw_count > I40E_AQ_LARGE_BUF / 4)
		desc.flags |= I40E_AQ_FLAG_LB;
	i40e_put32(&desc, 16, addr);
	i40e_put32(&desc, 20, dw_count);
	return i40e_asq_send_command(hw, &desc, buffer, len, nullptr);
}

// Offset 16 is used both ways: the mode goes out there and the status word replaces it in the
// answer. *reset_needed keeps its old value if the command fails.
int i40e_aq_alternate_write_done(struct i40e_hw *hw, u8 bios_mode, bool *reset_needed)
{
	if (reset_needed == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_write_done);
	i40e_put16(&desc, 16, bios_mode);
	const int ret = direct(hw, &desc, nullptr);
	// Only bit 1 counts: an answer of 0x2 or 0x3 gives true, 0x1 gives false.
	if (ret == 0)
		*reset_needed = (i40e_get16(&desc, 16) & 0x2) != 0;
	return ret;
}

int i40e_aq_set_oem_mode(struct i40e_hw *hw, u8 oem_mode)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_set_mode);
	// The 8-bit mode is widened to the 16-bit field, so the upper byte goes out as 0.
	i40e_put16(&desc, 16, oem_mode);
	return direct(hw, &desc, nullptr);
}

int i40e_aq_alternate_clear(struct i40e_hw *hw)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_alternate_clear_port);
	return direct(hw, &desc, nullptr);
}

int i40e_read_bw_from_alt_ram(struct i40e_hw *hw, u32 *max_bw, u32 *min_bw, bool *min_valid, bool *max_valid)
{
	if (max_bw == nullptr || min_bw == nullptr)
		return I40E_ERR_PARAM;
	// Each function has its own stretch of 64 words, with the minimum at word 14 and the maximum
	// at word 15: pf_id 2 gives addresses 142 and 143.
	const u32 max_addr = 64 * u32(hw->pf_id) + 15, min_addr = 64 * u32(hw->pf_id) + 14;
	const int ret = i40e_aq_alternate_read(hw, max_addr, max_bw, min_addr, min_bw);
	// Bit 31 is the valid mark, and it stays in the value handed back: 0x80000032 is valid with
	// 0x32 in the lower bits. A caller that wants the plain number has to mask the bit off.
	if (min_valid != nullptr)
		*min_valid = (*min_bw & 0x80000000u) != 0;
	if (max_valid != nullptr)
		*max_valid = (*max_bw & 0x80000000u) != 0;
	return ret;
}

// Fetches internal tables piece by piece. The answer reuses the places of the request, 17 for the
// table and 20 for the index, so a caller can continue a dump by passing ret_next_table and
// ret_next_index back in as table_id and start_index.
int i40e_aq_debug_dump(struct i40e_hw *hw, u8 cluster_id, u8 table_id, u32 start_index, u16 buff_size, void *buff,
		       u16 *ret_buff_size, u8 *ret_next_table, u32 *ret_next_index, struct i40e_aq_cmd_opts *details)
{
	if (buff == nullptr || buff_size == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_debug_dump_internals);
	buf_flags(&desc, false, buff_size);
	i40e_put8(&desc, 16, cluster_id);
	i40e_put8(&desc, 17, table_id);
	i40e_put32(&desc, 20, start_index);
	const int ret = i40e_asq_send_command(hw, &desc, buff, buff_size, details);
	// The three outputs are optional and written only on success. ret_buff_size receives the data
	// length from the answer, not the size of the caller's buffer.
	if (ret == 0) {
		if (ret_buff_size != nullptr)
			*ret_buff_size = desc.datalen;
		if (ret_next_table != nullptr)
			*ret_next_table = i40e_get8(&desc, 17);
		if (ret_next_index != nullptr)
			*ret_next_index = i40e_get32(&desc, 20);
	}
	return ret;
}
