/* Network-interface object commands. */
#ifndef MC_DPNI_H
#define MC_DPNI_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of the pools array in dpni_pools_cfg. The num_dpbp count is a separate uint8_t that
   could hold up to 255, so a caller has to keep it at 8 or below. */
#define DPNI_MAX_DPBP 8

/* Output of dpni_get_attributes. Receive and transmit traffic-class counts are separate here,
   while dpni_cfg takes a single num_tcs at creation; num_cgs from dpni_cfg has no counterpart in
   this structure. */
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

/* Input of dpni_set_pools. The first num_dpbp elements of pools describe the buffer pools, so fill
   the array from index 0 without gaps. */
struct dpni_pools_cfg {
	uint8_t num_dpbp;
	struct {
		int dpbp_id;
		uint8_t priority_mask;
		uint16_t buffer_size;
		int backup_pool;
	} pools[DPNI_MAX_DPBP];
};

/* Output of dpni_get_link_state. The rate and options have the same types as in dpni_link_cfg; up
   exists only on this side because it is reported and cannot be requested. */
struct dpni_link_state {
	uint32_t rate;
	uint64_t options;
	int up;
};

/* The values are implicit and run from 0 to 3. Inserting an entry before the end renumbers those
   after it, so a new type belongs last. */
enum dpni_queue_type {
	DPNI_QUEUE_RX,
	DPNI_QUEUE_TX,
	DPNI_QUEUE_TX_CONFIRM,
	DPNI_QUEUE_RX_ERR,
};

/* Used in both directions: dpni_set_queue reads it and dpni_get_queue fills it. A caller can
   therefore read a queue, change one field and write the structure back. */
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

/* Identifiers that dpni_get_queue returns beside the queue settings. They have a separate
   structure because dpni_set_queue does not accept them. */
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

/* Notification target, embedded in dpni_congestion_notification_cfg. A dest_id means nothing
   without its dest_type, so change the two together. */
struct dpni_dest_cfg {
	uint32_t dest_type;
	int dest_id;
	uint8_t priority;
};

/* The same structure serves the set and get calls. Both thresholds are counted in the measure
   chosen by units, so a change of units means that both numbers must be recalculated. */
struct dpni_congestion_notification_cfg {
	uint32_t units;
	uint32_t threshold_entry;
	uint32_t threshold_exit;
	uint64_t message_ctx;
	/* An I/O virtual address, as the device sees memory, and not a CPU pointer; the memory behind
	   it has to stay mapped while notifications can still be written there. */
	uint64_t message_iova;
	struct dpni_dest_cfg dest_cfg;
	uint16_t notification_mode;
};

/* The order-restoration configuration: five bytes, sent in reverse order. */
struct opr_cfg {
	/* The reversal can be seen in dpseci_set_opr: bytes[0] lands at the last offset of the field
	   and bytes[4] four bytes below it. Reordering this array changes what the firmware receives. */
	uint8_t bytes[5];
};

/* The order-restoration state the firmware reports. */
struct opr_qry {
	/* Query results only; no set call takes this structure. mc_unpack_opr fills it together with
	   opr_cfg and returns void, so its caller has to check the command status first, as
	   dpseci_get_opr does. */
	uint8_t enabled;
	uint8_t in_progress;
	uint16_t next_expected;
	uint16_t next_delivered;
	uint16_t tail_seq;
	uint8_t tail_is_late;
	uint16_t head_seq;
	uint8_t head_is_late;
	uint16_t head_ptr;
	uint16_t tail_ptr;
	uint16_t virtual_id;
	uint16_t id;
};

/* Unpacks a get-order-restoration response (shared by the interfaces that have one). */
void mc_unpack_opr(const struct mc_command *cmd, struct opr_cfg *cfg, struct opr_qry *qry);

/* Seven 64-bit counters make one statistics page, 56 bytes. The union gives the positions no
   names, so raw[i] can be interpreted only with the page and param passed to dpni_get_statistics. */
#define DPNI_STATISTICS_COUNTERS 7
union dpni_statistics {
	uint64_t raw[DPNI_STATISTICS_COUNTERS];
};

/* Input of dpni_set_rx_tc_dist, which takes the traffic class as an argument of its own.
   key_cfg_iova is a device address, so the key configuration must be written to mapped memory
   before the call. */
struct dpni_rx_tc_dist_cfg {
	uint16_t dist_size;
	uint32_t dist_mode;
	uint64_t key_cfg_iova;
	uint32_t fs_miss_action;
	uint16_t default_flow_id;
	uint8_t keep_hash_key;
	uint8_t keep_entries;
};

/* Input of dpni_create. These sizes are given at creation, and none of the set calls below takes
   this structure again. */
struct dpni_cfg {
	uint32_t options;
	uint16_t fs_entries;
	uint8_t vlan_filter_entries;
	uint8_t mac_filter_entries;
	uint8_t num_queues;
	uint8_t num_tcs;
	uint8_t num_cgs; /* sent in P14 */
	uint8_t qos_entries;
};

/* Holds one error_action for the whole errors value, so errors that need different actions take
   separate dpni_set_errors_behavior calls. */
struct dpni_error_cfg {
	uint32_t errors;
	uint32_t error_action;
	int set_frame_annotation;
};

/* Kept per queue type: both layout calls take a qtype, so a layout meant for receive and transmit
   confirmation has to be set once for each. */
struct dpni_buffer_layout {
	uint32_t options;
	int pass_timestamp;
	int pass_parser_result;
	int pass_frame_status;
	int pass_sw_opaque;
	uint16_t private_data_size;
	uint16_t data_align;
	uint16_t data_head_room;
	uint16_t data_tail_room;
};

struct dpni_link_cfg {
	uint32_t rate;
	uint64_t options;
};

struct dpni_qos_tbl_cfg {
	uint64_t key_cfg_iova;
	int discard_on_miss;
	int keep_entries;
	uint8_t default_tc;
};

/* One key_size covers both buffers, so the key and the mask must each supply that many bytes.
   Being a uint8_t, it limits a key to 255 bytes. QoS and flow-steering rules share this structure. */
struct dpni_rule_cfg {
	uint64_t key_iova;
	uint64_t mask_iova;
	uint8_t key_size;
};

/* Needed only when a flow-steering entry is added. dpni_remove_fs_entry takes no action, so the
   traffic class and the rule must be enough to identify the entry. */
struct dpni_fs_action_cfg {
	uint64_t flc;
	uint16_t flow_id;
	uint16_t options;
};

/* Describes a sequence of ss_size bytes at ss_iova. Loading and enabling are separate commands,
   and dpni_enable_ss_cfg carries an ss_offset but no code address, so load a sequence before
   enabling it. */
struct dpni_load_ss_cfg {
	uint32_t dest;
	uint16_t ss_size;
	uint16_t ss_offset;
	uint64_t ss_iova;
};

struct dpni_enable_ss_cfg {
	uint32_t dest;
	uint16_t hxs;
	uint8_t set_start;
	uint16_t ss_offset;
	uint8_t param_size;
	uint8_t param_offset;
	uint64_t param_iova;
};

#define DPNI_SW_SEQUENCE_LAYOUT_SIZE 32
/* CPU-side form of the layout, filled by dpni_extract_sw_sequence_layout. An element here takes 6
   bytes while a firmware entry takes 8, so entry 1 starts at byte 8 of the buffer but at byte 6 of
   ss; a plain memcpy would misplace everything after the first. All 32 entries need a 256-byte
   buffer. */
struct dpni_sw_sequence_layout {
	uint8_t num_ss;
	struct {
		uint16_t ss_offset;
		uint16_t ss_size;
		uint8_t param_offset;
		uint8_t param_size;
	} ss[DPNI_SW_SEQUENCE_LAYOUT_SIZE];
};

/* Shared by dpni_set_rx_fs_dist and dpni_set_rx_hash_dist. The traffic class travels inside the
   structure, unlike in dpni_set_rx_tc_dist, so set tc again when reusing one structure for several
   classes. */
struct dpni_rx_dist_cfg {
	uint16_t dist_size;
	uint64_t key_cfg_iova;
	uint8_t enable;
	uint8_t tc;
	uint16_t fs_miss_flow_id;
};

/* Turns an object id into the token that the per-object calls below expect. Obtain it first, and
   stop using it after dpni_close. */
int dpni_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpni_id, uint16_t *token);
int dpni_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
/* Takes the token of the parent container, not one from dpni_open, and names the interface by
   object_id, the value that dpni_create returned through obj_id. */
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
/* An array parameter is a plain pointer in C and C++, so the [6] is not enforced. The caller must
   provide six bytes here and in the other MAC address calls. */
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
/* Addressed by queue type and traffic class without a queue index, so one setting covers the
   class, whereas dpni_set_queue works on a single queue. */
int dpni_set_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     enum dpni_queue_type qtype, uint8_t tc_id,
				     const struct dpni_congestion_notification_cfg *cfg);
int dpni_get_congestion_notification(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				     enum dpni_queue_type qtype, uint8_t tc_id,
				     struct dpni_congestion_notification_cfg *cfg);
int dpni_set_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc, uint8_t index,
		 uint8_t options, const struct opr_cfg *cfg);
int dpni_get_opr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc, uint8_t index,
		 struct opr_cfg *cfg, struct opr_qry *qry);
int dpni_get_statistics(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t page, uint8_t param,
			union dpni_statistics *stat);
int dpni_reset_statistics(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_set_rx_tc_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id,
			const struct dpni_rx_tc_dist_cfg *cfg);
int dpni_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpni_cfg *cfg,
		uint32_t *obj_id);
int dpni_clear_irq_status(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t irq_index,
			  uint32_t status);
int dpni_set_errors_behavior(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_error_cfg *cfg);
int dpni_get_buffer_layout(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
			   struct dpni_buffer_layout *layout);
int dpni_set_buffer_layout(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, enum dpni_queue_type qtype,
			   const struct dpni_buffer_layout *layout);
int dpni_set_offload(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t type, uint32_t config);
int dpni_get_offload(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t type, uint32_t *config);
int dpni_set_link_cfg(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_link_cfg *cfg);
int dpni_clear_mac_filters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int unicast, int multicast);
/* The port address can only be read through this interface; the set, add and remove calls work on
   the interface's own addresses. */
int dpni_get_port_mac_addr(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t mac_addr[6]);
int dpni_enable_vlan_filter(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int en);
int dpni_add_vlan_id(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t vlan_id);
int dpni_remove_vlan_id(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t vlan_id);
int dpni_clear_vlan_filters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_set_tx_confirmation_mode(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t mode);
int dpni_get_tx_confirmation_mode(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t *mode);
int dpni_set_qos_table(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_qos_tbl_cfg *cfg);
int dpni_add_qos_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_rule_cfg *cfg,
		       uint8_t tc_id, uint16_t index);
int dpni_remove_qos_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_rule_cfg *cfg);
/* Takes no traffic class and so applies to the whole QoS table, while dpni_clear_fs_entries
   empties one class at a time. */
int dpni_clear_qos_table(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpni_add_fs_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id, uint16_t index,
		      const struct dpni_rule_cfg *cfg, const struct dpni_fs_action_cfg *action);
int dpni_remove_fs_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id,
			 const struct dpni_rule_cfg *cfg);
int dpni_clear_fs_entries(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint8_t tc_id);
int dpni_load_sw_sequence(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_load_ss_cfg *cfg);
int dpni_enable_sw_sequence(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
			    const struct dpni_enable_ss_cfg *cfg);
/* The firmware writes the layout to ss_layout_iova rather than into the reply. After this call
   succeeds, pass the CPU pointer to the same memory to dpni_extract_sw_sequence_layout. */
int dpni_get_sw_sequence_layout(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint32_t src,
				uint64_t ss_layout_iova);
/* Reads a layout buffer the firmware filled (8-byte entries) into `layout`; sends nothing. */
void dpni_extract_sw_sequence_layout(struct dpni_sw_sequence_layout *layout, const void *sw_sequence_layout_buf);
int dpni_set_rx_fs_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, const struct dpni_rx_dist_cfg *cfg);
int dpni_set_rx_hash_dist(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
			  const struct dpni_rx_dist_cfg *cfg);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPNI_H */
