/* Channel object commands. */
#ifndef MC_DPCON_H
#define MC_DPCON_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dpcon_cfg {
	uint8_t num_priorities;
};

struct dpcon_attr {
	int id;
	uint16_t qbman_ch_id;
	uint8_t num_priorities;
};

int dpcon_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpcon_id, uint16_t *token);
int dpcon_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpcon_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpcon_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpcon_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpcon_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpcon_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpcon_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
int dpcon_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpcon_cfg *cfg,
		 uint32_t *obj_id);
int dpcon_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpcon_attr *attr);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPCON_H */
