/* Command-interface object commands. */
#ifndef MC_DPCI_H
#define MC_DPCI_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

struct dpci_cfg {
	uint8_t num_of_priorities;
};

struct dpci_attr {
	int id;
	uint8_t num_of_priorities;
};

struct dpci_dest_cfg {
	uint32_t dest_type;
	int dest_id;
	uint8_t priority;
};

struct dpci_rx_queue_cfg {
	uint32_t options;
	uint64_t user_ctx;
	struct dpci_dest_cfg dest_cfg;
	int order_preservation_en;
};

struct dpci_rx_queue_attr {
	uint64_t user_ctx;
	struct dpci_dest_cfg dest_cfg;
	uint32_t fqid;
};

struct dpci_tx_queue_attr {
	uint32_t fqid;
};

int dpci_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpci_id, uint16_t *token);
int dpci_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpci_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpci_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpci_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpci_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpci_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpci_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
int dpci_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpci_cfg *cfg,
		uint32_t *obj_id);
int dpci_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpci_attr *attr);
int dpci_set_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t priority,
		      const struct dpci_rx_queue_cfg *cfg);
int dpci_get_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t priority,
		      struct dpci_rx_queue_attr *attr);
int dpci_get_tx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t priority,
		      struct dpci_tx_queue_attr *attr);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPCI_H */
