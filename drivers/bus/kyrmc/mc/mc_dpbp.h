/* Buffer-pool object commands. */
#ifndef MC_DPBP_H
#define MC_DPBP_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dpbp_attr {
	int id;
	uint16_t bpid;
};

int dpbp_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpbp_id, uint16_t *token);
int dpbp_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpbp_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpbp_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpbp_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpbp_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpbp_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpbp_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
int dpbp_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t *obj_id);
int dpbp_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpbp_attr *attr);
int dpbp_get_num_free_bufs(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t *num_free_bufs);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPBP_H */
