/* DMA-interface object commands (this object has no API-version command). */
#ifndef MC_DPDMAI_H
#define MC_DPDMAI_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dpdmai_cfg {
	uint8_t num_queues;
	uint8_t priorities[2];
};

struct dpdmai_attr {
	int id;
	uint8_t num_of_priorities;
	uint8_t num_of_queues;
};

struct dpdmai_dest_cfg {
	uint32_t dest_type;
	int dest_id;
	uint8_t priority;
};

struct dpdmai_rx_queue_cfg {
	uint32_t options;
	uint64_t user_ctx;
	struct dpdmai_dest_cfg dest_cfg;
};

struct dpdmai_rx_queue_attr {
	uint64_t user_ctx;
	struct dpdmai_dest_cfg dest_cfg;
	uint32_t fqid;
};

struct dpdmai_tx_queue_attr {
	uint32_t fqid;
};

int dpdmai_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpdmai_id, uint16_t *token);
int dpdmai_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmai_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmai_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmai_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmai_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpdmai_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpdmai_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpdmai_cfg *cfg,
		  uint32_t *obj_id);
int dpdmai_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpdmai_attr *attr);
int dpdmai_set_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue_idx,
			uint8_t priority, const struct dpdmai_rx_queue_cfg *cfg);
int dpdmai_get_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue_idx,
			uint8_t priority, struct dpdmai_rx_queue_attr *attr);
int dpdmai_get_tx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue_idx,
			uint8_t priority, struct dpdmai_tx_queue_attr *attr);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPDMAI_H */
