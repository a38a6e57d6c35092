/* The firmware's own commands: its version and the SoC's. */
#ifndef MC_DPMNG_H
#define MC_DPMNG_H

#include "mc_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

struct mc_version_info {
	uint32_t major;
	uint32_t minor;
	uint32_t revision;
};

struct mc_soc_version_info {
	uint32_t svr;
	uint32_t pvr;
};

/* 0 or mc_send_command's result; the output is written only on 0. */
int mc_get_version(struct mc_io *mc_io, uint32_t cmd_flags, struct mc_version_info *mc_ver_info);
int mc_get_soc_version(struct mc_io *mc_io, uint32_t cmd_flags, struct mc_soc_version_info *mc_platform_info);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPMNG_H */
