#include "mc_cmd.h"
#include "mc_dpbp.h"

MC_OBJ_COMMON_DEFINE(dpbp, MC_OBJ_DPBP)
MC_OBJ_API_VERSION_DEFINE(dpbp, MC_OBJ_DPBP)

extern "C" int dpbp_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t *obj_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(MC_CMDID_CREATE(MC_OBJ_DPBP, 1), cmd_flags, dprc_token);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

extern "C" int dpbp_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpbp_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPBP_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	attr->bpid = (uint16_t)mc_get(&cmd, DPBP_P_ATTR_BPID, 2);
	attr->id = (int)mc_get(&cmd, DPBP_P_ATTR_ID, 4);
	return 0;
}

extern "C" int dpbp_get_num_free_bufs(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				      uint32_t *num_free_bufs)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPBP_CMDID_GET_NUM_FREE_BUFS, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	*num_free_bufs = (uint32_t)mc_get(&cmd, DPBP_P_NUM_FREE, 4);
	return 0;
}
