/* Software-portal object commands. */
#ifndef MC_DPIO_H
#define MC_DPIO_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Input of dpio_create. channel_mode travels in two bits, so keep it within 0 to 3; num_priorities
   travels as one byte. */
struct dpio_cfg {
	uint32_t channel_mode;
	uint8_t num_priorities;
};

/* Filled by dpio_get_attributes, and only when that returns 0. The ce and ci values are 64-bit
   offsets, not pointers, so they need a base address before use. */
struct dpio_attr {
	int id;
	uint64_t qbman_portal_ce_offset;
	uint64_t qbman_portal_ci_offset;
	uint16_t qbman_portal_id;
	uint32_t channel_mode;
	uint8_t num_priorities;
	uint32_t qbman_version;
	uint32_t clk;
};

int dpio_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpio_id, uint16_t *token);
int dpio_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpio_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpio_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpio_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpio_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
/* Like dpio_create, this takes the container's token ahead of cmd_flags, while the calls on an
   open object take cmd_flags first. The compiler accepts either order. */
int dpio_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpio_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
int dpio_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpio_cfg *cfg,
		uint32_t *obj_id);
int dpio_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpio_attr *attr);
int dpio_set_stashing_destination(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t sdest);
int dpio_get_stashing_destination(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t *sdest);
/* channel_index is written only on success; keep dpcon_id as well, since removal asks for that. */
int dpio_add_static_dequeue_channel(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int dpcon_id,
				    uint8_t *channel_index);
int dpio_remove_static_dequeue_channel(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int dpcon_id);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPIO_H */
