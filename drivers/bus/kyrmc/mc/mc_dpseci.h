/* Security-engine interface object commands. */
#ifndef MC_DPSECI_H
#define MC_DPSECI_H

#include "mc_dpni.h"
#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes priorities[] below. The two queue counts in the same record are plain bytes that can hold
   up to 255, so the type itself does not tie them to this bound. */
#define DPSECI_MAX_QUEUE_NUM 16

struct dpseci_cfg {
	uint32_t options;
	uint8_t num_tx_queues;
	uint8_t num_rx_queues;
	uint8_t priorities[DPSECI_MAX_QUEUE_NUM];
};

struct dpseci_attr {
	int id;
	uint8_t num_tx_queues;
	uint8_t num_rx_queues;
	uint32_t options;
};

struct dpseci_dest_cfg {
	uint32_t dest_type;
	int dest_id;
	uint8_t priority;
};

/* What dpseci_set_rx_queue takes. The flag is an int here and a byte in dpseci_rx_queue_attr, and
   the attributes carry an fqid in place of options, so a read followed by a write has to copy
   field by field. */
struct dpseci_rx_queue_cfg {
	uint32_t options;
	int order_preservation_en;
	uint64_t user_ctx;
	struct dpseci_dest_cfg dest_cfg;
};

struct dpseci_rx_queue_attr {
	uint64_t user_ctx;
	uint8_t order_preservation_en;
	struct dpseci_dest_cfg dest_cfg;
	uint32_t fqid;
};

struct dpseci_tx_queue_attr {
	uint32_t fqid;
	uint8_t priority;
};

/* The engine's identity: its id, then versions, era and accelerator counts, a byte each. */
#define DPSECI_SEC_ATTR_BYTES 18
struct dpseci_sec_attr {
	uint16_t ip_id;
	uint8_t bytes[DPSECI_SEC_ATTR_BYTES];
};

/* Seven 64-bit words, 56 bytes, are as many as the parameter words of one struct mc_command. */
#define DPSECI_SEC_COUNTERS 7
struct dpseci_sec_counters {
	uint64_t raw[DPSECI_SEC_COUNTERS];
};

/* The same record as the network interface's. */
typedef struct dpni_congestion_notification_cfg dpseci_congestion_notification_cfg;

/* The token handed back here is the one that the calls below with a plain `token` argument expect. */
int dpseci_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpseci_id, uint16_t *token);
int dpseci_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpseci_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpseci_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpseci_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpseci_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
/* Here and in dpseci_create the token is the container's and stands before cmd_flags, while the
   calls on an open object take cmd_flags first. Both are unsigned integers, so swapped arguments
   still compile. */
int dpseci_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
/* Takes no token, so a caller can ask before it has opened an object. */
int dpseci_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
/* The new id comes back unsigned, while dpseci_open takes an int. */
int dpseci_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpseci_cfg *cfg,
		  uint32_t *obj_id);
int dpseci_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpseci_attr *attr);
int dpseci_set_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue,
			const struct dpseci_rx_queue_cfg *cfg);
int dpseci_get_rx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue,
			struct dpseci_rx_queue_attr *attr);
int dpseci_get_tx_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t queue,
			struct dpseci_tx_queue_attr *attr);
int dpseci_get_sec_attr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpseci_sec_attr *attr);
int dpseci_get_sec_counters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
			    struct dpseci_sec_counters *counters);
int dpseci_set_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t index, uint8_t options,
		   const struct opr_cfg *cfg);
int dpseci_get_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t index, struct opr_cfg *cfg,
		   struct opr_qry *qry);
int dpseci_set_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				       const dpseci_congestion_notification_cfg *cfg);
int dpseci_get_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				       dpseci_congestion_notification_cfg *cfg);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPSECI_H */
