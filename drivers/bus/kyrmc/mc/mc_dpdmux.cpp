#include "mc_cmd.h"
#include "mc_dpdmux.h"

MC_OBJ_COMMON_DEFINE(dpdmux, MC_OBJ_DPDMUX)
MC_OBJ_API_VERSION_DEFINE(dpdmux, MC_OBJ_DPDMUX)

namespace {

struct mc_command if_cmd(uint16_t id, uint32_t cmd_flags, uint16_t token, uint16_t if_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(id, cmd_flags, token);
	mc_put(&cmd, DPDMUX_P_IF_ID, 2, if_id);
	return cmd;
}

int l2_rule(struct mc_io *mc_io, uint16_t id, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
	    const struct dpdmux_l2_rule *rule)
{
	struct mc_command cmd = if_cmd(id, cmd_flags, token, if_id);
	mc_put_mac(&cmd, DPDMUX_P_L2_MAC, rule->mac_addr);
	mc_put(&cmd, DPDMUX_P_L2_VLAN, 2, rule->vlan_id);
	return mc_send_command(mc_io, &cmd);
}

void put_cls_rule(struct mc_command *cmd, const struct dpdmux_rule_cfg *rule)
{
	mc_put(cmd, DPDMUX_P_CLS_KEY_SIZE, 1, rule->key_size);
	mc_put(cmd, DPDMUX_P_CLS_KEY, 8, rule->key_iova);
	mc_put(cmd, DPDMUX_P_CLS_MASK, 8, rule->mask_iova);
}

} // namespace

extern "C" int dpdmux_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags,
			     const struct dpdmux_cfg *cfg, uint32_t *obj_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_CREATE, cmd_flags, dprc_token);
	mc_put(&cmd, DPDMUX_P_METHOD, 1, cfg->method);
	mc_put(&cmd, DPDMUX_P_MANIP, 1, cfg->manip);
	mc_put(&cmd, DPDMUX_P_NUM_IFS, 2, cfg->num_ifs);
	mc_put(&cmd, DPDMUX_P_CREATE_MAX_DMACS, 2, cfg->adv.max_dmacs);
	mc_put(&cmd, DPDMUX_P_CREATE_MAX_VLANS, 2, cfg->adv.max_vlan_ids);
	mc_put(&cmd, DPDMUX_P_CREATE_MEM_SIZE, 2, cfg->adv.mem_size);
	mc_put(&cmd, DPDMUX_P_CREATE_OPTIONS, 8, cfg->adv.options);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

extern "C" int dpdmux_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     struct dpdmux_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->method = (uint32_t)mc_get(&cmd, DPDMUX_P_METHOD, 1);
	attr->manip = (uint32_t)mc_get(&cmd, DPDMUX_P_MANIP, 1);
	attr->num_ifs = (uint16_t)mc_get(&cmd, DPDMUX_P_NUM_IFS, 2);
	attr->mem_size = (uint16_t)mc_get(&cmd, DPDMUX_P_ATTR_MEM_SIZE, 2);
	attr->id = (int)mc_get(&cmd, DPDMUX_P_ATTR_ID, 4);
	attr->options = mc_get(&cmd, DPDMUX_P_ATTR_OPTIONS, 8);
	return 0;
}

extern "C" int dpdmux_if_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_ENABLE, cmd_flags, token, if_id);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_if_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_DISABLE, cmd_flags, token, if_id);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_set_max_frame_length(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					   uint16_t max_frame_length)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_SET_MAX_FRAME_LENGTH, cmd_flags, token);
	mc_put(&cmd, DPDMUX_P_MAX_FRAME_LENGTH, 2, max_frame_length);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_ul_reset_counters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token)
{
	return mc_obj_simple(mc_io, DPDMUX_CMDID_UL_RESET_COUNTERS, cmd_flags, token);
}

extern "C" int dpdmux_if_set_accepted_frames(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					     uint16_t if_id, const struct dpdmux_accepted_frames *cfg)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_SET_ACCEPTED_FRAMES, cmd_flags, token, if_id);
	mc_put_bits(&cmd, DPDMUX_P_ACCEPTED_FRAMES, 0, 4, cfg->type);
	mc_put_bits(&cmd, DPDMUX_P_ACCEPTED_FRAMES, 4, 4, cfg->unaccept_act);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_if_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
					struct dpdmux_if_attr *attr)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_GET_ATTR, cmd_flags, token, if_id);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->enabled = (int)mc_get_bits(&cmd, DPDMUX_P_IF_FLAGS, 0, 1);
	attr->is_default = (int)mc_get_bits(&cmd, DPDMUX_P_IF_FLAGS, 1, 1);
	attr->accept_frame_type = (uint32_t)mc_get_bits(&cmd, DPDMUX_P_IF_FRAME_TYPE, 0, 4);
	attr->rate = (uint32_t)mc_get(&cmd, DPDMUX_P_IF_RATE, 4);
	return 0;
}

extern "C" int dpdmux_if_add_l2_rule(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
				     const struct dpdmux_l2_rule *rule)
{
	return l2_rule(mc_io, DPDMUX_CMDID_IF_ADD_L2_RULE, cmd_flags, token, if_id, rule);
}

extern "C" int dpdmux_if_remove_l2_rule(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
					const struct dpdmux_l2_rule *rule)
{
	return l2_rule(mc_io, DPDMUX_CMDID_IF_REMOVE_L2_RULE, cmd_flags, token, if_id, rule);
}

extern "C" int dpdmux_if_get_counter(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
				     uint32_t counter_type, uint64_t *counter)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_GET_COUNTER, cmd_flags, token, if_id);
	mc_put(&cmd, DPDMUX_P_COUNTER_TYPE, 1, counter_type);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*counter = mc_get(&cmd, DPDMUX_P_COUNTER, 8);
	return err;
}

extern "C" int dpdmux_if_set_link_cfg(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
				      const struct dpdmux_link_cfg *cfg)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_SET_LINK_CFG, cmd_flags, token, if_id);
	mc_put(&cmd, DPDMUX_P_LINK_RATE, 4, cfg->rate);
	mc_put(&cmd, DPDMUX_P_LINK_OPTIONS, 8, cfg->options);
	mc_put(&cmd, DPDMUX_P_LINK_ADVERTISING, 8, cfg->advertising);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_if_get_link_state(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
					struct dpdmux_link_state *state)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_GET_LINK_STATE, cmd_flags, token, if_id);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	state->up = (int)mc_get_bits(&cmd, DPDMUX_P_LINK_STATE, 0, 1);
	state->state_valid = (int)mc_get_bits(&cmd, DPDMUX_P_LINK_STATE, 1, 1);
	state->rate = (uint32_t)mc_get(&cmd, DPDMUX_P_LINK_RATE, 4);
	state->options = mc_get(&cmd, DPDMUX_P_LINK_OPTIONS, 8);
	state->supported = mc_get(&cmd, DPDMUX_P_LINK_SUPPORTED, 8);
	state->advertising = mc_get(&cmd, DPDMUX_P_LINK_ADVERTISED, 8);
	return 0;
}

extern "C" int dpdmux_if_set_default(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id)
{
	struct mc_command cmd = if_cmd(DPDMUX_CMDID_IF_SET_DEFAULT, cmd_flags, token, if_id);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_if_get_default(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t *if_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_IF_GET_DEFAULT, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err == 0)
		*if_id = (uint16_t)mc_get(&cmd, DPDMUX_P_IF_ID, 2);
	return err;
}

extern "C" int dpdmux_set_custom_key(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint64_t key_cfg_iova)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_SET_CUSTOM_KEY, cmd_flags, token);
	mc_put(&cmd, DPDMUX_P_KEY_IOVA, 8, key_cfg_iova);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_add_custom_cls_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					   const struct dpdmux_rule_cfg *rule, const struct dpdmux_cls_action *action)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_ADD_CUSTOM_CLS_ENTRY, cmd_flags, token);
	put_cls_rule(&cmd, rule);
	mc_put(&cmd, DPDMUX_P_CLS_DEST_IF, 2, action->dest_if);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpdmux_remove_custom_cls_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					      const struct dpdmux_rule_cfg *rule)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPDMUX_CMDID_REMOVE_CUSTOM_CLS_ENTRY, cmd_flags, token);
	put_cls_rule(&cmd, rule);
	return mc_send_command(mc_io, &cmd);
}
