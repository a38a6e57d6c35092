/* Network-interface object commands. */
#ifndef MC_DPNI_H
#define MC_DPNI_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DPNI_MAX_DPBP 8

struct dpni_attr {
	uint32_t options;
	uint8_t num_queues;
	uint8_t num_rx_tcs;
	uint8_t num_tx_tcs;
	uint8_t mac_filter_entries;
	uint8_t vlan_filter_entries;
	uint8_t qos_entries;
	uint16_t fs_entries;
	uint8_t qos_key_size;
	uint8_t fs_key_size;
	uint16_t wriop_version;
};

struct dpni_pools_cfg {
	uint8_t num_dpbp;
	struct {
		int dpbp_id;
		uint8_t priority_mask;
		uint16_t buffer_size;
		int backup_pool;
	} pools[DPNI_MAX_DPBP];
};

struct dpni_link_state {
	uint32_t rate;
	uint64_t options;
	int up;
};

enum dpni_queue_type {
	DPNI_QUEUE_RX,
	DPNI_QUEUE_TX,
	DPNI_QUEUE_TX_CONFIRM,
	DPNI_QUEUE_RX_ERR,
};

struct dpni_queue {
	struct {
		uint16_t id;
		uint32_t type;
		uint8_t hold_active;
		uint8_t priority;
	} destination;
	uint64_t user_context;
	struct {
		uint64_t value;
		uint8_t stash_control;
	} flc;
};

struct dpni_queue_id {
	uint32_t fqid;
	uint16_t qdbin;
};

struct dpni_taildrop {
	uint8_t enable;
	uint32_t units;
	uint32_t threshold;
	uint16_t oal;
};

struct dpni_dest_cfg {
	uint32_t dest_type;
	int dest_id;
	uint8_t priority;
};

struct dpni_congestion_notification_cfg {
	uint32_t units;
	uint32_t threshold_entry;
	uint32_t threshold_exit;
	uint64_t message_ctx;
	uint64_t message_iova;
	struct dpni_dest_cfg dest_cfg;
	uint16_t notification_mode;
};

/* The order-restoration configuration: five bytes, sent in reverse order. */
struct opr_cfg {
	uint8_t bytes[5];
};

#define DPNI_STATISTICS_COUNTERS 7
union dpni_statistics {
	uint64_t raw[DPNI_STATISTICS_COUNTERS];
};

struct dpni_rx_tc_dist_cfg {
	uint16_t dist_size;
	uint32_t dist_mode;
	uint64_t key_cfg_iova;
	uint32_t fs_miss_action;
	uint16_t default_flow_id;
	uint8_t keep_hash_key;
	uint8_t keep_entries;
};

int dpni_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpni_id, uint16_t *token);
int dpni_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpni_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpni_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
int dpni_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpni_attr *attr);
int dpni_set_pools(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_pools_cfg *cfg);
int dpni_set_irq_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index, uint8_t en);
int dpni_get_irq_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index, uint8_t *en);
int dpni_set_irq_mask(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index, uint32_t mask);
int dpni_get_irq_mask(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index, uint32_t *mask);
int dpni_get_irq_status(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
			uint32_t *status);
int dpni_get_qdid(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
		  uint16_t *qdid);
int dpni_get_tx_data_offset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t *data_offset);
int dpni_get_link_state(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpni_link_state *state);
int dpni_set_max_frame_length(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t max_frame_length);
int dpni_get_max_frame_length(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t *max_frame_length);
int dpni_set_multicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int en);
int dpni_get_multicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpni_set_unicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int en);
int dpni_get_unicast_promisc(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
int dpni_set_primary_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const uint8_t mac_addr[6]);
int dpni_get_primary_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t mac_addr[6]);
int dpni_add_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const uint8_t mac_addr[6]);
int dpni_remove_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const uint8_t mac_addr[6]);
int dpni_set_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
		   uint8_t tc, uint8_t index, uint8_t options, const struct dpni_queue *queue);
int dpni_get_queue(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
		   uint8_t tc, uint8_t index, struct dpni_queue *queue, struct dpni_queue_id *qid);
int dpni_set_taildrop(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t cg_point,
		      enum dpni_queue_type qtype, uint8_t tc, uint8_t index, const struct dpni_taildrop *taildrop);
int dpni_get_taildrop(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t cg_point,
		      enum dpni_queue_type qtype, uint8_t tc, uint8_t index, struct dpni_taildrop *taildrop);
int dpni_set_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     enum dpni_queue_type qtype, uint8_t tc_id,
				     const struct dpni_congestion_notification_cfg *cfg);
int dpni_get_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     enum dpni_queue_type qtype, uint8_t tc_id,
				     struct dpni_congestion_notification_cfg *cfg);
int dpni_set_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc, uint8_t index,
		 uint8_t options, const struct opr_cfg *cfg);
int dpni_get_statistics(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t page, uint8_t param,
			union dpni_statistics *stat);
int dpni_reset_statistics(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_set_rx_tc_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id,
			const struct dpni_rx_tc_dist_cfg *cfg);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPNI_H */
