/*
 * The traffic-manager table a driver hands out through tm_ops_get. Every
 * operation takes the port's device record first and the error record last
 * and returns 0 or a negative errno.
 */
#ifndef OVX_TM_DRIVER_H
#define OVX_TM_DRIVER_H

#include "ovx_ethdev_driver.h"
#include "ovx_tm.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The driver side of the scheduling calls in ovx_tm.h: 29 function pointers, in the order in which
   that header declares the matching calls. Each slot takes the same arguments as its public call,
   with the device record in place of the port id. Two public functions have no slot:
   ovx_tm_ops_get, which yields this table, and ovx_tm_get_number_of_leaf_nodes, whose answer is
   the transmit queue count. Slots are reached by their offset, so inserting or moving one means
   rebuilding the class and its drivers together. */
struct ovx_tm_ops {
	int (*node_type_get)(struct ovx_eth_dev *dev, uint32_t node_id, int *is_leaf, struct ovx_tm_error *error);
	int (*capabilities_get)(struct ovx_eth_dev *dev, struct ovx_tm_capabilities *cap,
				struct ovx_tm_error *error);
	int (*level_capabilities_get)(struct ovx_eth_dev *dev, uint32_t level_id,
				      struct ovx_tm_level_capabilities *cap, struct ovx_tm_error *error);
	int (*node_capabilities_get)(struct ovx_eth_dev *dev, uint32_t node_id,
				     struct ovx_tm_node_capabilities *cap, struct ovx_tm_error *error);
	int (*wred_profile_add)(struct ovx_eth_dev *dev, uint32_t wred_profile_id,
				struct ovx_tm_wred_params *profile, struct ovx_tm_error *error);
	/* Shares its signature with the other delete slots and with node_suspend and node_resume, so
	   the compiler cannot tell a misplaced function here; initialising by member name keeps each
	   in its slot. */
	int (*wred_profile_delete)(struct ovx_eth_dev *dev, uint32_t wred_profile_id, struct ovx_tm_error *error);
	int (*shared_wred_context_add_update)(struct ovx_eth_dev *dev, uint32_t shared_wred_context_id,
					      uint32_t wred_profile_id, struct ovx_tm_error *error);
	int (*shared_wred_context_delete)(struct ovx_eth_dev *dev, uint32_t shared_wred_context_id,
					  struct ovx_tm_error *error);
	int (*shaper_profile_add)(struct ovx_eth_dev *dev, uint32_t shaper_profile_id,
				  struct ovx_tm_shaper_params *profile, struct ovx_tm_error *error);
	/* The slot behind ovx_tm_shaper_profile_delete; its name ends in del, unlike the other removal
	   slots, which matters to a driver that names members in its initialiser. */
	int (*shaper_profile_del)(struct ovx_eth_dev *dev, uint32_t shaper_profile_id, struct ovx_tm_error *error);
	int (*shared_shaper_add_update)(struct ovx_eth_dev *dev, uint32_t shared_shaper_id,
					uint32_t shaper_profile_id, struct ovx_tm_error *error);
	int (*shared_shaper_delete)(struct ovx_eth_dev *dev, uint32_t shared_shaper_id, struct ovx_tm_error *error);
	int (*node_add)(struct ovx_eth_dev *dev, uint32_t node_id, uint32_t parent_node_id, uint32_t priority,
			uint32_t weight, uint32_t level_id, struct ovx_tm_node_params *params,
			struct ovx_tm_error *error);
	int (*node_delete)(struct ovx_eth_dev *dev, uint32_t node_id, struct ovx_tm_error *error);
	int (*node_suspend)(struct ovx_eth_dev *dev, uint32_t node_id, struct ovx_tm_error *error);
	int (*node_resume)(struct ovx_eth_dev *dev, uint32_t node_id, struct ovx_tm_error *error);
	/* The only slot that takes neither an id nor a record: it acts on the port's hierarchy as a
	   whole, with clear_on_fail passed down as the caller gave it. */
	int (*hierarchy_commit)(struct ovx_eth_dev *dev, int clear_on_fail, struct ovx_tm_error *error);
	int (*node_parent_update)(struct ovx_eth_dev *dev, uint32_t node_id, uint32_t parent_node_id,
				  uint32_t priority, uint32_t weight, struct ovx_tm_error *error);
	int (*node_shaper_update)(struct ovx_eth_dev *dev, uint32_t node_id, uint32_t shaper_profile_id,
				  struct ovx_tm_error *error);
	int (*node_shared_shaper_update)(struct ovx_eth_dev *dev, uint32_t node_id, uint32_t shared_shaper_id,
					 int add, struct ovx_tm_error *error);
	int (*node_stats_update)(struct ovx_eth_dev *dev, uint32_t node_id, uint64_t stats_mask,
				 struct ovx_tm_error *error);
	/* wfq_weight_mode is not const, so the type does not stop a driver from writing to the
	   caller's array. */
	int (*node_wfq_weight_mode_update)(struct ovx_eth_dev *dev, uint32_t node_id, int *wfq_weight_mode,
					   uint32_t n_sp_priorities, struct ovx_tm_error *error);
	int (*node_cman_update)(struct ovx_eth_dev *dev, uint32_t node_id, int cman, struct ovx_tm_error *error);
	int (*node_wred_context_update)(struct ovx_eth_dev *dev, uint32_t node_id, uint32_t wred_profile_id,
					struct ovx_tm_error *error);
	int (*node_shared_wred_context_update)(struct ovx_eth_dev *dev, uint32_t node_id,
					       uint32_t shared_wred_context_id, int add, struct ovx_tm_error *error);
	int (*node_stats_read)(struct ovx_eth_dev *dev, uint32_t node_id, struct ovx_tm_node_stats *stats,
			       uint64_t *stats_mask, int clear, struct ovx_tm_error *error);
	/* The three marking slots have identical types, so the member name alone separates VLAN DEI,
	   IP ECN and IP DSCP marking. */
	int (*mark_vlan_dei)(struct ovx_eth_dev *dev, int mark_green, int mark_yellow, int mark_red,
			     struct ovx_tm_error *error);
	int (*mark_ip_ecn)(struct ovx_eth_dev *dev, int mark_green, int mark_yellow, int mark_red,
			   struct ovx_tm_error *error);
	int (*mark_ip_dscp)(struct ovx_eth_dev *dev, int mark_green, int mark_yellow, int mark_red,
			    struct ovx_tm_error *error);
};
/* Ties the count to the struct: adding a slot breaks the build until 29 is raised too. With 8-byte
   pointers the table is 232 bytes. A change of order leaves the size as it was and passes
   unnoticed. */
OVX_STATIC_ASSERT(sizeof(struct ovx_tm_ops) == 29 * sizeof(void *), "29 traffic-manager slots");

#ifdef __cplusplus
}
#endif

#endif /* OVX_TM_DRIVER_H */
