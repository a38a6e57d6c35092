#include "mc_cmd.h"
#include "mc_dpcon.h"

MC_OBJ_COMMON_DEFINE(dpcon, MC_OBJ_DPCON)
MC_OBJ_API_VERSION_DEFINE(dpcon, MC_OBJ_DPCON)

extern "C" int dpcon_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags,
			    const struct dpcon_cfg *cfg, uint32_t *obj_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPCON_CMDID_CREATE, cmd_flags, dprc_token);
	mc_put(&cmd, DPCON_P_CREATE_NUM_PRIORITIES, 1, cfg->num_priorities);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

extern "C" int dpcon_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				    struct dpcon_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPCON_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->id = (int)mc_get(&cmd, DPCON_P_ATTR_ID, 4);
	attr->qbman_ch_id = (uint16_t)mc_get(&cmd, DPCON_P_ATTR_CHANNEL_ID, 2);
	attr->num_priorities = (uint8_t)mc_get(&cmd, DPCON_P_ATTR_NUM_PRIORITIES, 1);
	return 0;
}
