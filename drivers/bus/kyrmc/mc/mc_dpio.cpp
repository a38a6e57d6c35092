/*
 * Builds the firmware commands that create a dpio object, read its attributes and manage its
 * stashing destination and static dequeue channels. Each function fills a zeroed mc_command on the
 * stack, encodes id, flags and token into the header, adds parameters and sends it. The reply
 * comes back in the same mc_command, so results are read from it after the send, and only when
 * that returned 0. No state is kept between calls.
 */
#include "mc_cmd.h"
#include "mc_dpio.h"

MC_OBJ_COMMON_DEFINE(dpio, MC_OBJ_DPIO)
MC_OBJ_API_VERSION_DEFINE(dpio, MC_OBJ_DPIO)

extern "C" int dpio_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags,
			   const struct dpio_cfg *cfg, uint32_t *obj_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPIO_CMDID_CREATE, cmd_flags, dprc_token);
	// The mode is a 2-bit field starting at bit 0, so only 0 to 3 fit, although cfg holds it in 32
	// bits. dpio_get_attributes reads 4 bits for it.
	mc_put_bits(&cmd, DPIO_P_CREATE_CHANNEL_MODE, 0, 2, cfg->channel_mode);
	mc_put(&cmd, DPIO_P_CREATE_NUM_PRIORITIES, 1, cfg->num_priorities);
	return mc_obj_create(mc_io, &cmd, obj_id);
}

extern "C" int dpio_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpio_attr *attr)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPIO_CMDID_GET_ATTR, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	// From here the command holds the reply. Leaving early on an error keeps attr exactly as the
	// caller passed it.
	attr->id = (int)mc_get(&cmd, DPIO_P_ATTR_ID, 4);
	attr->qbman_portal_id = (uint16_t)mc_get(&cmd, DPIO_P_ATTR_PORTAL_ID, 2);
	attr->num_priorities = (uint8_t)mc_get(&cmd, DPIO_P_ATTR_NUM_PRIORITIES, 1);
	attr->channel_mode = (uint32_t)mc_get_bits(&cmd, DPIO_P_ATTR_CHANNEL_MODE, 0, 4);
	attr->qbman_portal_ce_offset = mc_get(&cmd, DPIO_P_ATTR_CE_OFFSET, 8);
	attr->qbman_portal_ci_offset = mc_get(&cmd, DPIO_P_ATTR_CI_OFFSET, 8);
	attr->qbman_version = (uint32_t)mc_get(&cmd, DPIO_P_ATTR_QBMAN_VERSION, 4);
	attr->clk = (uint32_t)mc_get(&cmd, DPIO_P_ATTR_CLK, 4);
	return 0;
}

extern "C" int dpio_set_stashing_destination(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t sdest)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPIO_CMDID_SET_STASHING_DEST, cmd_flags, token);
	mc_put(&cmd, DPIO_P_SDEST, 1, sdest);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int dpio_get_stashing_destination(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					     uint8_t *sdest)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPIO_CMDID_GET_STASHING_DEST, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	*sdest = (uint8_t)mc_get(&cmd, DPIO_P_SDEST, 1);
	return 0;
}

extern "C" int dpio_add_static_dequeue_channel(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
					       int dpcon_id, uint8_t *channel_index)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPIO_CMDID_ADD_STATIC_DEQUEUE_CHANNEL, cmd_flags, token);
	// The channel is named by its dpcon object id, sent as 32 bits; the index in the reply is a
	// separate value, and removal again takes the dpcon id, not that index.
	mc_put(&cmd, DPIO_P_DPCON_ID, 4, (uint32_t)dpcon_id);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	*channel_index = (uint8_t)mc_get(&cmd, DPIO_P_CHANNEL_INDEX, 1);
	return 0;
}

extern "C" int dpio_remove_static_dequeue_channel(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
						  int dpcon_id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPIO_CMDID_REMOVE_STATIC_DEQUEUE_CHANNEL, cmd_flags, token);
	mc_put(&cmd, DPIO_P_DPCON_ID, 4, (uint32_t)dpcon_id);
	return mc_send_command(mc_io, &cmd);
}
