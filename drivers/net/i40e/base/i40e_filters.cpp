/*
 * RSS tables, receive-control registers through the firmware, the queue
 * filter control, control-packet and cloud filters, UDP tunnels, proxying
 * and wake-on-LAN.
 */
#include "i40e_prototype.h"

namespace {

// Set in the VSI word of an RSS command beside the 10-bit id, to mark that id as given.
constexpr u16 RSS_VSI_VALID = 0x8000;
// Counts the repeats after the first attempt, so one register access sends at most six commands
// and sleeps at most five times.
constexpr unsigned RX_CTL_RETRIES = 5;

// Decides whether receive-control registers go through the admin queue. API 1.4 gives false and
// 1.5 gives true; an X722 MAC gives false whatever its API version. On false, i40e_read_rx_ctl and
// i40e_write_rx_ctl access the register directly.
bool rx_ctl_by_fw(const struct i40e_hw *hw)
{
	if (hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver < 5)
		return false;
	return hw->mac.mac_type != I40E_MAC_X722;
}

// Shared by the four RSS key and table calls, which differ in opcode, buffer and the lut flag. The
// buffer belongs to the caller and must hold len bytes.
int rss_cmd(struct i40e_hw *hw, u16 opcode, u16 vsi_id, bool pf_lut, void *buf, u16 len, bool lut)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	// The id is cut to 10 bits before the valid bit is added: VSI 5 is sent as 0x8005.
	i40e_put16(&desc, 16, u16((vsi_id & 0x3FF) | RSS_VSI_VALID));
	// Selects the PF's table instead of the VSI's. Key commands pass false for both flags, so the
	// field keeps its default for them.
	if (lut && pf_lut)
		i40e_put16(&desc, 18, 1);
	return i40e_asq_send_command(hw, &desc, buf, len, nullptr);
}

/* Tenant ids of VXLAN-type (2) elements move up a byte, as the firmware reads them. */
void shift_tenants(u8 *filters, u8 count, unsigned elem)
{
	// Changes the caller's buffer in place, so elements must be filled in afresh before they are
	// sent again: tenant 0x1234 becomes 0x123400 here, and a second pass would make it 0x12340000.
	for (unsigned i = 0; i < count; i++) {
		u8 *e = filters + i * elem;
		const u16 flags = i40e_buf16(e, 30);
		// The tunnel type sits in bits 9 to 12 of the flags: 0x0400 >> 9 is 2, so that element is
		// shifted. Other types keep their tenant id as given.
		if (((flags >> 9) & 0xF) == 2)
			i40e_bufput32(e, 32, i40e_buf32(e, 32) << 8);
	}
}

// Adds or removes count filters in one command. Both element sizes keep flags and tenant id at the
// same offsets, so one shifting pass serves both.
int cloud_cmd(struct i40e_hw *hw, u16 opcode, u16 seid, void *filters, u8 count, bool big)
{
	const unsigned elem = big ? 128 : 64;
	shift_tenants(static_cast<u8 *>(filters), count, elem);
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	i40e_put8(&desc, 16, count);
	i40e_put16(&desc, 18, seid);
	// Tells the firmware that elements are 128 bytes long; it must agree with the elem used for
	// the buffer length.
	if (big)
		i40e_put8(&desc, 20, 1);
	// The length fits in 16 bits even at the limit: 255 elements of 128 bytes make 32640.
	return i40e_asq_send_command(hw, &desc, filters, u16(count * elem), nullptr);
}

} // namespace

int i40e_aq_set_rss_key(struct i40e_hw *hw, u16 vsi_id, struct i40e_aqc_get_set_rss_key_data *key)
{
	return rss_cmd(hw, i40e_aqc_opc_set_rss_key, vsi_id, false, key, sizeof(*key), false);
}

int i40e_aq_get_rss_key(struct i40e_hw *hw, u16 vsi_id, struct i40e_aqc_get_set_rss_key_data *key)
{
	return rss_cmd(hw, i40e_aqc_opc_get_rss_key, vsi_id, false, key, sizeof(*key), false);
}

int i40e_aq_set_rss_lut(struct i40e_hw *hw, u16 vsi_id, bool pf_lut, u8 *lut, u16 lut_size)
{
	return rss_cmd(hw, i40e_aqc_opc_set_rss_lut, vsi_id, pf_lut, lut, lut_size, true);
}

int i40e_aq_get_rss_lut(struct i40e_hw *hw, u16 vsi_id, bool pf_lut, u8 *lut, u16 lut_size)
{
	return rss_cmd(hw, i40e_aqc_opc_get_rss_lut, vsi_id, pf_lut, lut, lut_size, true);
}

// One attempt with no retry; i40e_read_rx_ctl adds the retries and the fallback. The value comes
// back in the same descriptor that carried the address, and *reg_val is left alone on failure.
int i40e_aq_rx_ctl_read_register(struct i40e_hw *hw, u32 reg_addr, u32 *reg_val, struct i40e_aq_cmd_opts *details)
{
	if (reg_val == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_rx_ctl_reg_read);
	i40e_put32(&desc, 20, reg_addr);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	if (ret == 0)
		*reg_val = i40e_get32(&desc, 28);
	return ret;
}

int i40e_aq_rx_ctl_write_register(struct i40e_hw *hw, u32 reg_addr, u32 reg_val, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_rx_ctl_reg_write);
	i40e_put32(&desc, 20, reg_addr);
	i40e_put32(&desc, 28, reg_val);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

// The caller gets a value but no error: when the firmware path is not used or fails, the register
// is read directly.
u32 i40e_read_rx_ctl(struct i40e_hw *hw, u32 reg_addr)
{
	if (rx_ctl_by_fw(hw)) {
		u32 val = 0;
		int ret = i40e_aq_rx_ctl_read_register(hw, reg_addr, &val, nullptr);
		// Only a firmware answer of EAGAIN is worth repeating. Any other error ends the loop at
		// once and leads to the direct read.
		for (unsigned retry = 0; ret != 0 && hw->aq.asq_last_rc == I40E_AQ_RC_EAGAIN && retry < RX_CTL_RETRIES;
		     retry++) {
			i40e_msec_delay(1);
			ret = i40e_aq_rx_ctl_read_register(hw, reg_addr, &val, nullptr);
		}
		if (ret == 0)
			return val;
	}
	return rd32(hw, reg_addr);
}

// Mirrors i40e_read_rx_ctl: the direct write happens only if the firmware did not accept the
// value.
void i40e_write_rx_ctl(struct i40e_hw *hw, u32 reg_addr, u32 reg_val)
{
	if (rx_ctl_by_fw(hw)) {
		int ret = i40e_aq_rx_ctl_write_register(hw, reg_addr, reg_val, nullptr);
		for (unsigned retry = 0; ret != 0 && hw->aq.asq_last_rc == I40E_AQ_RC_EAGAIN && retry < RX_CTL_RETRIES;
		     retry++) {
			i40e_msec_delay(1);
			ret = i40e_aq_rx_ctl_write_register(hw, reg_addr, reg_val, nullptr);
		}
		if (ret == 0)
			return;
	}
	wr32(hw, reg_addr, reg_val);
}

int i40e_set_filter_control(struct i40e_hw *hw, const struct i40e_filter_ctl *settings)
{
	// The limits keep each size within its register field and bound the shifts below.
	if (settings == nullptr || settings->ctx_size_b > 3 || settings->hash_size_b > 5 ||
	    settings->hash_size_a > 10 || settings->ctx_size_a > 9)
		return I40E_ERR_PARAM;
	// Filter and context entries the PF would need: hash_size_b 1 and ctx_size_b 0 give 2048 + 512
	// = 2560. The hardware limit is checked before the register is touched, so a refusal changes
	// nothing.
	const u32 need = (1024u << settings->hash_size_b) + (512u << settings->ctx_size_b);
	if ((rd32(hw, I40E_GLHMC_FCOEFMAX) & 0xFFFF) < need)
		return I40E_ERR_INVALID_SIZE;
	u32 val = i40e_read_rx_ctl(hw, I40E_PFQF_CTL_0);
	// Clears bits 0 to 16, which hold the sizes and the table size. Bits 17 to 19 are kept, so a
	// false enable flag below leaves its bit as it was.
	val &= 0xFFFE0000u;
	val |= settings->hash_size_a & 0x1F;
	val |= (settings->ctx_size_a & 0x1F) << 5;
	val |= (settings->hash_size_b & 0xF) << 10;
	val |= (settings->ctx_size_b & 0x3) << 14;
	// Example: hash_size_a 2, ctx_size_a 1, hash_size_b 1, ctx_size_b 0 and hash_lut_size 1 give
	// 0x10422 in the low 17 bits.
	if (settings->hash_lut_size == 1)
		val |= 1u << 16;
	if (settings->enable_fdir)
		val |= 1u << 17;
	if (settings->enable_ethtype)
		val |= 1u << 18;
	if (settings->enable_macvlan)
		val |= 1u << 19;
	i40e_write_rx_ctl(hw, I40E_PFQF_CTL_0, val);
	return 0;
}

// Adds or removes one filter by MAC address, ethertype or both, as flags tell. A null mac_addr
// leaves the address bytes at their default, and queue is sent only on an add.
int i40e_aq_add_rem_control_packet_filter(struct i40e_hw *hw, const u8 *mac_addr, u16 ethtype, u16 flags,
					  u16 vsi_seid, u16 queue, bool is_add,
					  struct i40e_control_filter_stats *stats, struct i40e_aq_cmd_opts *details)
{
	if (vsi_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, is_add ? i40e_aqc_opc_add_control_packet_filter
							: i40e_aqc_opc_remove_control_packet_filter);
	if (mac_addr != nullptr)
		memcpy(i40e_desc_bytes(&desc) + 16, mac_addr, 6);
	i40e_put16(&desc, 22, ethtype);
	i40e_put16(&desc, 24, flags);
	i40e_put16(&desc, 26, vsi_seid);
	if (is_add)
		i40e_put16(&desc, 28, queue);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// The reply reuses the descriptor bytes that held the request, so the counters can be read
	// only after the command has succeeded.
	if (ret == 0 && stats != nullptr)
		memcpy(stats, i40e_desc_bytes(&desc) + 16, 8);
	return ret;
}

void i40e_add_filter_to_drop_tx_flow_control_frames(struct i40e_hw *hw, u16 seid)
{
	// 0x8808 is the Ethernet MAC control ethertype, which pause frames carry. No address is given,
	// so the match does not depend on one.
	const int ret = i40e_aq_add_rem_control_packet_filter(hw, nullptr, 0x8808, 0x000B, seid, 0, true, nullptr,
							      nullptr);
	// The function returns nothing, so the debug message is the only sign of a failure.
	if (ret != 0)
		DEBUGOUT("Ethtype Filter Add failed: Error pruning Tx flow control frames\n");
}

int i40e_aq_add_cloud_filters(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count)
{
	return cloud_cmd(hw, i40e_aqc_opc_add_cloud_filters, seid, filters, filter_count, false);
}

int i40e_aq_add_cloud_filters_big_buffer(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count)
{
	return cloud_cmd(hw, i40e_aqc_opc_add_cloud_filters, seid, filters, filter_count, true);
}

int i40e_aq_remove_cloud_filters(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count)
{
	return cloud_cmd(hw, i40e_aqc_opc_remove_cloud_filters, seid, filters, filter_count, false);
}

int i40e_aq_remove_cloud_filters_big_buffer(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count)
{
	return cloud_cmd(hw, i40e_aqc_opc_remove_cloud_filters, seid, filters, filter_count, true);
}

// Both cmd and buf are read unchecked and must not be null. buf must hold 64 bytes: all of them go
// with the command, and the second half is overwritten from the first before returning.
int i40e_aq_replace_cloud_filters(struct i40e_hw *hw, const struct i40e_aqc_replace_cloud_filters_cmd *cmd,
				  u8 *buf)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_replace_cloud_filters);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	desc.datalen = 32;
	i40e_put8(&desc, 16, cmd->old_filter_type);
	i40e_put8(&desc, 17, cmd->new_filter_type);
	i40e_put8(&desc, 18, cmd->valid_flags);
	i40e_put8(&desc, 19, cmd->tr_bit);
	const int ret = i40e_asq_send_command(hw, &desc, buf, 64, nullptr);
	memcpy(buf + 32, buf, 32);
	return ret;
}

int i40e_aq_add_udp_tunnel(struct i40e_hw *hw, u16 udp_port, u8 protocol_index, u8 *filter_index,
			   struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_udp_tunnel);
	i40e_put16(&desc, 16, udp_port);
	i40e_put8(&desc, 21, protocol_index);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// This index is what i40e_aq_del_udp_tunnel takes later, at the same offset. A caller passing
	// null gives up learning it.
	if (ret == 0 && filter_index != nullptr)
		*filter_index = i40e_get8(&desc, 18);
	return ret;
}

int i40e_aq_del_udp_tunnel(struct i40e_hw *hw, u8 index, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_del_udp_tunnel);
	i40e_put8(&desc, 18, index);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}

int i40e_aq_set_arp_proxy_config(struct i40e_hw *hw, void *proxy_config, struct i40e_aq_cmd_opts *details)
{
	if (proxy_config == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_arp_proxy_entry);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	// The caller's untyped block must be at least 20 bytes long.
	return i40e_asq_send_command(hw, &desc, proxy_config, 20, details);
}

int i40e_aq_set_ns_proxy_table_entry(struct i40e_hw *hw, void *ns_proxy_table_entry,
				     struct i40e_aq_cmd_opts *details)
{
	if (ns_proxy_table_entry == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_ns_proxy_entry);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	// As for the ARP entry, the size is fixed here: the block must be at least 60 bytes long.
	return i40e_asq_send_command(hw, &desc, ns_proxy_table_entry, 60, details);
}

// Sets or clears one of eight filter slots, 0 to 7. Setting needs filter data; clearing may pass
// null, and the command then has no buffer length.
int i40e_aq_set_clear_wol_filter(struct i40e_hw *hw, u8 filter_index, void *filter, bool set_filter,
				 bool no_wol_tco, bool filter_valid, bool no_wol_tco_valid,
				 struct i40e_aq_cmd_opts *details)
{
	if (filter_index > 7)
		return I40E_ERR_PARAM;
	if (set_filter && filter == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_wol_filter);
	i40e_put16(&desc, 16, filter_index);
	u16 flags = 0, valid = 0;
	// Setting gives 0xA000, or 0xE000 with no_wol_tco. On a clear the flags stay 0 and no_wol_tco
	// is ignored.
	if (set_filter) {
		flags = 0xA000;
		if (no_wol_tco)
			flags |= 0x4000;
	}
	// The valid word is built apart from the flags and uses the same bit positions, so a caller
	// can mark either setting as meant even when its value is 0.
	if (filter_valid)
		valid |= 0x8000;
	if (no_wol_tco_valid)
		valid |= 0x4000;
	i40e_put16(&desc, 18, flags);
	i40e_put16(&desc, 20, valid);
	desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	return i40e_asq_send_command(hw, &desc, filter, filter != nullptr ? 144 : 0, details);
}

int i40e_aq_get_wake_event_reason(struct i40e_hw *hw, u16 *wake_reason, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_wake_reason);
	const int ret = i40e_asq_send_command(hw, &desc, nullptr, 0, details);
	// Like the other queries here, the output is written only on success and may be null.
	if (ret == 0 && wake_reason != nullptr)
		*wake_reason = i40e_get16(&desc, 18);
	return ret;
}

int i40e_aq_clear_all_wol_filters(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_clear_wol_switch_filters);
	return i40e_asq_send_command(hw, &desc, nullptr, 0, details);
}
