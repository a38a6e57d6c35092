/*
 * Switch commands: configuration, VSIs, VEBs, MAC-VLAN and VLAN filters,
 * promiscuous modes, mirror rules, tags, statistics and messages to VFs.
 */
#include "i40e_prototype.h"

namespace {

constexpr u16 PROMISC_UNICAST = 0x0001, PROMISC_MULTICAST = 0x0002, PROMISC_BROADCAST = 0x0004,
	      PROMISC_DEFAULT = 0x0008, PROMISC_VLAN = 0x0010, PROMISC_UC_OPTION = 0x8000;
constexpr u16 SEID_VALID = 0x8000, VLAN_VALID = 0x8000;
constexpr u16 MACVLAN_MULTICAST = 0x0010;

int send(struct i40e_hw *hw, struct i40e_aq_desc *desc, void *buf, u16 len, struct i40e_aq_cmd_opts *details)
{
	return i40e_asq_send_command(hw, desc, buf, len, details);
}

void to_fw(struct i40e_aq_desc *desc, u16 len)
{
	desc->flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
	if (len > I40E_AQ_LARGE_BUF)
		desc->flags |= I40E_AQ_FLAG_LB;
}

void from_fw(struct i40e_aq_desc *desc, u16 len)
{
	desc->flags |= I40E_AQ_FLAG_BUF;
	if (len > I40E_AQ_LARGE_BUF)
		desc->flags |= I40E_AQ_FLAG_LB;
}

bool api_1_5(const struct i40e_hw *hw)
{
	return hw->aq.api_maj_ver > 1 || (hw->aq.api_maj_ver == 1 && hw->aq.api_min_ver > 4);
}

int promisc(struct i40e_hw *hw, u16 seid, u16 flags, u16 valid, int vlan, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_vsi_promiscuous_modes);
	i40e_put16(&desc, 16, flags);
	i40e_put16(&desc, 18, valid);
	i40e_put16(&desc, 20, seid);
	if (vlan >= 0)
		i40e_put16(&desc, 22, u16(vlan | VLAN_VALID));
	return send(hw, &desc, nullptr, 0, details);
}

int filter_list(struct i40e_hw *hw, u16 opcode, u16 seid, void *list, u16 count, unsigned elem,
		struct i40e_aq_cmd_opts *details)
{
	if (hw == nullptr || list == nullptr || count == 0)
		return I40E_ERR_PARAM;
	count &= 0xFFF;
	const u16 len = u16(count * elem);
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	i40e_put16(&desc, 16, count);
	i40e_put16(&desc, 18, u16(seid | SEID_VALID));
	i40e_put32(&desc, 20, 0);
	to_fw(&desc, len);
	return send(hw, &desc, list, len, details);
}

} // namespace

int i40e_aq_get_switch_config(struct i40e_hw *hw, void *buf, u16 buf_size, u16 *start_seid,
			      struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_switch_config);
	from_fw(&desc, buf_size);
	i40e_put16(&desc, 16, *start_seid);
	const int ret = send(hw, &desc, buf, buf_size, details);
	*start_seid = i40e_get16(&desc, 16);
	return ret;
}

int i40e_aq_add_statistics(struct i40e_hw *hw, u16 seid, u16 vlan_id, u16 *stat_index,
			   struct i40e_aq_cmd_opts *details)
{
	if (seid == 0 || stat_index == nullptr)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_statistics);
	i40e_put16(&desc, 16, seid);
	i40e_put16(&desc, 18, vlan_id);
	const int ret = send(hw, &desc, nullptr, 0, details);
	if (ret == 0)
		*stat_index = i40e_get16(&desc, 20);
	return ret;
}

int i40e_aq_remove_statistics(struct i40e_hw *hw, u16 seid, u16 vlan_id, u16 stat_index,
			      struct i40e_aq_cmd_opts *details)
{
	if (seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_remove_statistics);
	i40e_put16(&desc, 16, seid);
	i40e_put16(&desc, 18, vlan_id);
	i40e_put16(&desc, 20, stat_index);
	return send(hw, &desc, nullptr, 0, details);
}

int i40e_aq_set_port_parameters(struct i40e_hw *hw, u16 bad_frame_vsi, bool save_bad_pac, bool pad_short_pac,
				bool double_vlan, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_port_parameters);
	i40e_put16(&desc, 16, u16((save_bad_pac ? 0x1 : 0) | (pad_short_pac ? 0x2 : 0) | (double_vlan ? 0x4 : 0)));
	i40e_put16(&desc, 18, bad_frame_vsi);
	return send(hw, &desc, nullptr, 0, details);
}

int i40e_aq_get_switch_resource_alloc(struct i40e_hw *hw, u8 *num_entries, void *buf, u16 count,
				      struct i40e_aq_cmd_opts *details)
{
	const u16 len = u16(count * 16);
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_switch_resource_alloc);
	from_fw(&desc, len);
	const int ret = send(hw, &desc, buf, len, details);
	if (ret == 0 && num_entries != nullptr)
		*num_entries = i40e_get8(&desc, 16);
	return ret;
}

int i40e_aq_set_switch_config(struct i40e_hw *hw, u16 flags, u16 valid_flags, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_set_switch_config);
	i40e_put16(&desc, 16, flags);
	i40e_put16(&desc, 18, valid_flags);
	if (hw->flags & I40E_HW_FLAG_802_1AD_CAPABLE) {
		i40e_put16(&desc, 20, hw->switch_tag);
		i40e_put16(&desc, 22, hw->first_tag);
		i40e_put16(&desc, 24, hw->second_tag);
	}
	return send(hw, &desc, nullptr, 0, details);
}

int i40e_aq_add_vsi(struct i40e_hw *hw, struct i40e_vsi_context *ctx, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_vsi);
	i40e_put16(&desc, 16, ctx->uplink_seid);
	i40e_put8(&desc, 18, ctx->connection_type);
	i40e_put8(&desc, 20, ctx->vf_num);
	i40e_put16(&desc, 22, ctx->flags);
	to_fw(&desc, sizeof(ctx->info));
	const int ret = send(hw, &desc, ctx->info, sizeof(ctx->info), details);
	if (ret != 0)
		return ret;
	ctx->seid = i40e_get16(&desc, 16);
	ctx->vsi_number = i40e_get16(&desc, 18);
	ctx->vsis_allocated = i40e_get16(&desc, 20);
	ctx->vsis_unallocated = i40e_get16(&desc, 22);
	return 0;
}

int i40e_aq_update_vsi_params(struct i40e_hw *hw, struct i40e_vsi_context *ctx, struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_update_vsi_parameters);
	i40e_put16(&desc, 16, ctx->seid);
	to_fw(&desc, sizeof(ctx->info));
	const int ret = send(hw, &desc, ctx->info, sizeof(ctx->info), details);
	ctx->vsis_allocated = i40e_get16(&desc, 20);
	ctx->vsis_unallocated = i40e_get16(&desc, 22);
	return ret;
}

int i40e_aq_get_vsi_params(struct i40e_hw *hw, struct i40e_vsi_context *ctx, struct i40e_aq_cmd_opts *details)
{
	(void)details;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_vsi_parameters);
	i40e_put16(&desc, 16, ctx->seid);
	from_fw(&desc, sizeof(ctx->info));
	const int ret = send(hw, &desc, ctx->info, sizeof(ctx->info), nullptr);
	if (ret != 0)
		return ret;
	ctx->seid = i40e_get16(&desc, 16);
	ctx->vsi_number = i40e_get16(&desc, 18);
	ctx->vsis_allocated = i40e_get16(&desc, 20);
	ctx->vsis_unallocated = i40e_get16(&desc, 22);
	return 0;
}

int i40e_aq_add_pvirt(struct i40e_hw *hw, u16 flags, u16 mac_seid, u16 vsi_seid, u16 *ret_seid)
{
	if (vsi_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_pv);
	i40e_put16(&desc, 16, flags);
	i40e_put16(&desc, 18, mac_seid);
	i40e_put16(&desc, 20, vsi_seid);
	const int ret = send(hw, &desc, nullptr, 0, nullptr);
	if (ret == 0 && ret_seid != nullptr)
		*ret_seid = i40e_get16(&desc, 16);
	return ret;
}

int i40e_aq_add_veb(struct i40e_hw *hw, u16 uplink_seid, u16 downlink_seid, u8 enabled_tc, bool default_port,
		    u16 *veb_seid, bool enable_stats, struct i40e_aq_cmd_opts *details)
{
	/* Both zero is a floating VEB; exactly one zero is an error. */
	if ((uplink_seid == 0) != (downlink_seid == 0))
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_veb);
	u16 flags = default_port ? 0x2 : 0x4;
	if (uplink_seid == 0)
		flags |= 0x1;
	if (!enable_stats)
		flags |= 0x10;
	i40e_put16(&desc, 16, uplink_seid);
	i40e_put16(&desc, 18, downlink_seid);
	i40e_put16(&desc, 20, flags);
	i40e_put8(&desc, 22, enabled_tc);
	const int ret = send(hw, &desc, nullptr, 0, details);
	if (ret == 0 && veb_seid != nullptr)
		*veb_seid = i40e_get16(&desc, 24);
	return ret;
}

int i40e_aq_get_veb_parameters(struct i40e_hw *hw, u16 veb_seid, u16 *switch_id, bool *floating, u16 *statistic_index,
			       u16 *vebs_used, u16 *vebs_free, struct i40e_aq_cmd_opts *details)
{
	if (veb_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_get_veb_parameters);
	i40e_put16(&desc, 16, veb_seid);
	const int ret = send(hw, &desc, nullptr, 0, details);
	if (ret != 0)
		return ret;
	if (switch_id != nullptr)
		*switch_id = i40e_get16(&desc, 18);
	if (floating != nullptr)
		*floating = i40e_get16(&desc, 20) & 0x1;
	if (statistic_index != nullptr)
		*statistic_index = i40e_get16(&desc, 22);
	if (vebs_used != nullptr)
		*vebs_used = i40e_get16(&desc, 24);
	if (vebs_free != nullptr)
		*vebs_free = i40e_get16(&desc, 26);
	return 0;
}

int i40e_aq_delete_element(struct i40e_hw *hw, u16 seid, struct i40e_aq_cmd_opts *details)
{
	if (seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_delete_element);
	i40e_put16(&desc, 16, seid);
	return send(hw, &desc, nullptr, 0, details);
}

int i40e_aq_add_macvlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_macvlan_element_data *mv_list, u16 count,
			struct i40e_aq_cmd_opts *details)
{
	if (hw == nullptr || mv_list == nullptr || count == 0)
		return I40E_ERR_PARAM;
	for (u16 i = 0; i < (count & 0xFFF); i++)
		if (mv_list[i].mac_addr[0] & 0x01)
			mv_list[i].flags |= MACVLAN_MULTICAST;
	return filter_list(hw, i40e_aqc_opc_add_macvlan, seid, mv_list, count, 16, details);
}

int i40e_aq_remove_macvlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_macvlan_element_data *mv_list,
			   u16 count, struct i40e_aq_cmd_opts *details)
{
	return filter_list(hw, i40e_aqc_opc_remove_macvlan, seid, mv_list, count, 16, details);
}

int i40e_aq_add_vlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_remove_vlan_element_data *v_list, u8 count,
		     struct i40e_aq_cmd_opts *details)
{
	return filter_list(hw, i40e_aqc_opc_add_vlan, seid, v_list, count, 8, details);
}

int i40e_aq_remove_vlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_remove_vlan_element_data *v_list,
			u8 count, struct i40e_aq_cmd_opts *details)
{
	return filter_list(hw, i40e_aqc_opc_remove_vlan, seid, v_list, count, 8, details);
}

int i40e_aq_set_default_vsi(struct i40e_hw *hw, u16 seid, struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, PROMISC_DEFAULT, PROMISC_DEFAULT, -1, details);
}

int i40e_aq_clear_default_vsi(struct i40e_hw *hw, u16 seid, struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, 0, PROMISC_DEFAULT, -1, details);
}

int i40e_aq_set_vsi_unicast_promiscuous(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details,
					bool rx_only_promisc)
{
	u16 flags = set ? PROMISC_UNICAST : 0, valid = PROMISC_UNICAST;
	if (api_1_5(hw)) {
		if (set && rx_only_promisc)
			flags |= PROMISC_UC_OPTION;
		valid |= PROMISC_UC_OPTION;
	}
	return promisc(hw, seid, flags, valid, -1, details);
}

int i40e_aq_set_vsi_multicast_promiscuous(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, set ? PROMISC_MULTICAST : 0, PROMISC_MULTICAST, -1, details);
}

int i40e_aq_set_vsi_full_promiscuous(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details)
{
	const u16 all = PROMISC_UNICAST | PROMISC_MULTICAST | PROMISC_BROADCAST;
	return promisc(hw, seid, set ? all : 0, all, -1, details);
}

int i40e_aq_set_vsi_broadcast(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, set ? PROMISC_BROADCAST : 0, PROMISC_BROADCAST, -1, details);
}

int i40e_aq_set_vsi_vlan_promisc(struct i40e_hw *hw, u16 seid, bool enable, struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, enable ? PROMISC_VLAN : 0, PROMISC_VLAN, -1, details);
}

int i40e_aq_set_vsi_mc_promisc_on_vlan(struct i40e_hw *hw, u16 seid, bool enable, u16 vid,
				       struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, enable ? PROMISC_MULTICAST : 0, PROMISC_MULTICAST, vid, details);
}

int i40e_aq_set_vsi_uc_promisc_on_vlan(struct i40e_hw *hw, u16 seid, bool enable, u16 vid,
				       struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, enable ? PROMISC_UNICAST : 0, PROMISC_UNICAST, vid, details);
}

int i40e_aq_set_vsi_bc_promisc_on_vlan(struct i40e_hw *hw, u16 seid, bool enable, u16 vid,
				       struct i40e_aq_cmd_opts *details)
{
	return promisc(hw, seid, enable ? PROMISC_BROADCAST : 0, PROMISC_BROADCAST, vid, details);
}

namespace {

int tag_counts(struct i40e_hw *hw, struct i40e_aq_desc *desc, u16 *used, u16 *free_, unsigned at,
	       struct i40e_aq_cmd_opts *details, void *buf = nullptr, u16 len = 0)
{
	const int ret = send(hw, desc, buf, len, details);
	if (ret == 0) {
		if (used != nullptr)
			*used = i40e_get16(desc, at);
		if (free_ != nullptr)
			*free_ = i40e_get16(desc, at + 2);
	}
	return ret;
}

} // namespace

int i40e_aq_add_tag(struct i40e_hw *hw, bool direct_to_queue, u16 vsi_seid, u16 tag, u16 queue_num, u16 *tags_used,
		    u16 *tags_free, struct i40e_aq_cmd_opts *details)
{
	if (vsi_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_tag);
	i40e_put16(&desc, 16, direct_to_queue ? 0x1 : 0);
	i40e_put16(&desc, 18, vsi_seid);
	i40e_put16(&desc, 20, tag);
	if (direct_to_queue)
		i40e_put16(&desc, 22, queue_num);
	return tag_counts(hw, &desc, tags_used, tags_free, 28, details);
}

int i40e_aq_remove_tag(struct i40e_hw *hw, u16 vsi_seid, u16 tag, u16 *tags_used, u16 *tags_free,
		       struct i40e_aq_cmd_opts *details)
{
	if (vsi_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_remove_tag);
	i40e_put16(&desc, 16, vsi_seid);
	i40e_put16(&desc, 18, tag);
	return tag_counts(hw, &desc, tags_used, tags_free, 28, details);
}

int i40e_aq_add_mcast_etag(struct i40e_hw *hw, u16 pv_seid, u16 etag, u8 num_tags_in_buf, void *buf,
			   u16 *tags_used, u16 *tags_free, struct i40e_aq_cmd_opts *details)
{
	if (pv_seid == 0 || buf == nullptr || num_tags_in_buf == 0)
		return I40E_ERR_PARAM;
	const u16 len = u16(num_tags_in_buf * 2);
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_add_multicast_etag);
	to_fw(&desc, len);
	i40e_put16(&desc, 16, pv_seid);
	i40e_put16(&desc, 18, etag);
	i40e_put8(&desc, 20, num_tags_in_buf);
	return tag_counts(hw, &desc, tags_used, tags_free, 20, details, buf, len);
}

int i40e_aq_remove_mcast_etag(struct i40e_hw *hw, u16 pv_seid, u16 etag, u16 *tags_used, u16 *tags_free,
			      struct i40e_aq_cmd_opts *details)
{
	if (pv_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_remove_multicast_etag);
	i40e_put16(&desc, 16, pv_seid);
	i40e_put16(&desc, 18, etag);
	return tag_counts(hw, &desc, tags_used, tags_free, 20, details);
}

int i40e_aq_update_tag(struct i40e_hw *hw, u16 vsi_seid, u16 old_tag, u16 new_tag, u16 *tags_used, u16 *tags_free,
		       struct i40e_aq_cmd_opts *details)
{
	if (vsi_seid == 0)
		return I40E_ERR_PARAM;
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_update_tag);
	i40e_put16(&desc, 16, vsi_seid);
	i40e_put16(&desc, 18, old_tag);
	i40e_put16(&desc, 20, new_tag);
	return tag_counts(hw, &desc, tags_used, tags_free, 28, details);
}

namespace {

int mirror(struct i40e_hw *hw, u16 opcode, u16 sw_seid, u16 rule_type, u16 id, u16 count, u16 *list,
	   struct i40e_aq_cmd_opts *details, u16 *rule_id, u16 *rules_used, u16 *rules_free)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, opcode);
	i40e_put16(&desc, 16, sw_seid);
	i40e_put16(&desc, 18, u16(rule_type & 0x7));
	i40e_put16(&desc, 20, count);
	i40e_put16(&desc, 22, id);
	u16 len = 0;
	if (list != nullptr) {
		len = u16(count * 2);
		desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
		if (count > 256)
			desc.flags |= I40E_AQ_FLAG_LB;
	}
	const int ret = send(hw, &desc, list, len, details);
	/* The counts come back with ENOSPC too: they say why. */
	if (ret == 0 || hw->aq.asq_last_rc == I40E_AQ_RC_ENOSPC) {
		if (rule_id != nullptr)
			*rule_id = i40e_get16(&desc, 18);
		if (rules_used != nullptr)
			*rules_used = i40e_get16(&desc, 20);
		if (rules_free != nullptr)
			*rules_free = i40e_get16(&desc, 22);
	}
	return ret;
}

} // namespace

int i40e_aq_add_mirrorrule(struct i40e_hw *hw, u16 sw_seid, u16 rule_type, u16 dest_vsi, u16 count, u16 *mr_list,
			   struct i40e_aq_cmd_opts *details, u16 *rule_id, u16 *rules_used, u16 *rules_free)
{
	if (rule_type != 4 && rule_type != 5 && (count == 0 || mr_list == nullptr))
		return I40E_ERR_PARAM;
	return mirror(hw, i40e_aqc_opc_add_mirror_rule, sw_seid, rule_type, dest_vsi, count, mr_list, details,
		      rule_id, rules_used, rules_free);
}

int i40e_aq_delete_mirrorrule(struct i40e_hw *hw, u16 sw_seid, u16 rule_type, u16 rule_id, u16 count, u16 *mr_list,
			      struct i40e_aq_cmd_opts *details, u16 *rules_used, u16 *rules_free)
{
	if (rule_type == 3 && (count == 0 || mr_list == nullptr))
		return I40E_ERR_PARAM;
	return mirror(hw, i40e_aqc_opc_delete_mirror_rule, sw_seid, rule_type, rule_id, count, mr_list, details,
		      nullptr, rules_used, rules_free);
}

int i40e_aq_send_msg_to_vf(struct i40e_hw *hw, u16 vfid, u32 v_opcode, u32 v_retval, u8 *msg, u16 msglen,
			   struct i40e_aq_cmd_opts *details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_send_msg_to_vf);
	desc.cookie_high = v_opcode;
	desc.cookie_low = v_retval;
	i40e_put32(&desc, 16, vfid);
	if (msglen != 0) {
		to_fw(&desc, msglen);
		desc.datalen = msglen;
	}
	return send(hw, &desc, msglen != 0 ? msg : nullptr, msglen, details);
}
