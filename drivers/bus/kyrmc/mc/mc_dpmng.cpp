/*
 * Asks the firmware for its own version and for the SoC's version values, with one command each.
 * Both address no opened object and so encode token 0. The reply replaces the command in the same
 * buffer and is copied out only if the send returned 0.
 */
#include "mc_cmd.h"
#include "mc_dpmng.h"

extern "C" int mc_get_version(struct mc_io *mc_io, uint32_t cmd_flags, struct mc_version_info *mc_ver_info)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPMNG_CMDID_GET_VERSION, cmd_flags, 0);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	mc_ver_info->revision = (uint32_t)mc_get(&cmd, DPMNG_P_REVISION, 4);
	mc_ver_info->major = (uint32_t)mc_get(&cmd, DPMNG_P_MAJOR, 4);
	mc_ver_info->minor = (uint32_t)mc_get(&cmd, DPMNG_P_MINOR, 4);
	return 0;
}

extern "C" int mc_get_soc_version(struct mc_io *mc_io, uint32_t cmd_flags,
				  struct mc_soc_version_info *mc_platform_info)
{
	struct mc_command cmd = {};
	cmd.header = mc_encode_cmd_header(DPMNG_CMDID_GET_SOC_VERSION, cmd_flags, 0);
	int err = mc_send_command(mc_io, &cmd);
	if (err != 0)
		return err;
	mc_platform_info->svr = (uint32_t)mc_get(&cmd, DPMNG_P_SVR, 4);
	mc_platform_info->pvr = (uint32_t)mc_get(&cmd, DPMNG_P_PVR, 4);
	return 0;
}
