/*
 * Builds the commands that are the same for every object type and sends them through
 * mc_send_command. Each body starts from a zeroed command, encodes the header with the id, flags
 * and token, and reads the response out of that same command once the call has returned 0. Open
 * and the version query carry token 0, as no object is open yet; destroy carries the container's
 * token.
 */
#include "mc_cmd.h"
#include "mc_obj.h"

extern "C" int mc_obj_open(struct mc_io *mc_io, uint8_t type, uint32_t cmd_flags, int id, uint16_t *token)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(MC_CMDID_OPEN(type), cmd_flags, 0);
	mc_put(&cmd, MC_P_OBJ_ID, 4, (uint32_t)id);
	int err = mc_send_command(mc_io, &cmd);
	// On failure the error goes back unchanged and *token keeps its old value; the other bodies
	// treat their outputs alike.
	if (err != 0)
		return err;
	*token = mc_cmd_hdr_read_token(&cmd);
	return 0;
}

extern "C" int mc_obj_simple(struct mc_io *mc_io, uint16_t cmd_id, uint32_t cmd_flags, uint16_t token)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(cmd_id, cmd_flags, token);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int mc_obj_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(MC_CMDID_IS_ENABLED, cmd_flags, token);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	*en = (int)mc_get_bits(&cmd, MC_P_ENABLED, 0, 1);
	return 0;
}

extern "C" int mc_obj_destroy(struct mc_io *mc_io, uint8_t type, uint16_t dprc_token, uint32_t cmd_flags,
			      uint32_t id)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(MC_CMDID_DESTROY(type), cmd_flags, dprc_token);
	mc_put(&cmd, MC_P_OBJ_ID, 4, id);
	return mc_send_command(mc_io, &cmd);
}

extern "C" int mc_obj_api_version(struct mc_io *mc_io, uint8_t type, uint32_t cmd_flags, uint16_t *major,
				  uint16_t *minor)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(MC_CMDID_GET_API_VERSION(type), cmd_flags, 0);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	*major = (uint16_t)mc_get(&cmd, MC_P_API_MAJOR, 2);
	*minor = (uint16_t)mc_get(&cmd, MC_P_API_MINOR, 2);
	return 0;
}

extern "C" int mc_obj_create(struct mc_io *mc_io, struct mc_command *cmd, uint32_t *obj_id)
{
	// The caller's command serves as request and response, so after success it no longer holds the
	// request.
	int err = mc_send_command(mc_io, cmd);
	if (err != 0)
		return err;
	*obj_id = (uint32_t)mc_get(cmd, MC_P_OBJ_ID, 4);
	return 0;
}
