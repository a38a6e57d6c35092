/*
 * Traffic-manager interface of a port: a scheduling hierarchy on the
 * transmit side. The class keeps no state; every call finds the driver's
 * table through the port's tm_ops_get operation and forwards. A port without
 * a traffic manager answers -ENOSYS (ovx_errno ENOSYS, error record filled).
 *
 * The capability, profile, node-parameter and statistics records belong to
 * the drivers that implement the table; here they are opaque.
 */
#ifndef OVX_TM_H
#define OVX_TM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Builds and tunes a port's transmit scheduling tree entirely through numeric ids. WRED and shaper
   profiles, shared contexts, shared shapers and nodes each have their own id argument, and nodes
   refer to the others by id, so the caller keeps track of the ids it has used. Calls fall into
   queries, profile and shared-object upkeep, node changes, a hierarchy commit, statistics and
   packet marking. The records are incomplete types, so this header passes them only by pointer. */
struct ovx_tm_capabilities;
struct ovx_tm_level_capabilities;
struct ovx_tm_node_capabilities;
struct ovx_tm_wred_params;
struct ovx_tm_shaper_params;
struct ovx_tm_node_params;
struct ovx_tm_node_stats;

enum ovx_tm_error_type {
	OVX_TM_ERROR_TYPE_NONE = 0,
	OVX_TM_ERROR_TYPE_UNSPECIFIED = 1,
};

struct ovx_tm_error {
	uint32_t type; /* ovx_tm_error_type or a driver's value */
	const void *cause;
	/* Held as a bare pointer with no copy of the text: a message built in a driver's local buffer
	   would dangle once the call returns. */
	const char *message;
};

/* Completed in ovx_tm_driver.h; with this header alone a caller can hold the table's address but
   not call through its slots. */
struct ovx_tm_ops;

/* The driver's table, or null (ovx_errno and the error record set). */
const struct ovx_tm_ops *ovx_tm_ops_get(uint16_t port_id, struct ovx_tm_error *error);

/* Every transmit queue is one leaf. */
int ovx_tm_get_number_of_leaf_nodes(uint16_t port_id, uint32_t *n_leaf_nodes, struct ovx_tm_error *error);
/* The answer comes back through is_leaf, because the return value carries only success or a
   negative errno. */
int ovx_tm_node_type_get(uint16_t port_id, uint32_t node_id, int *is_leaf, struct ovx_tm_error *error);
int ovx_tm_capabilities_get(uint16_t port_id, struct ovx_tm_capabilities *cap, struct ovx_tm_error *error);
int ovx_tm_level_capabilities_get(uint16_t port_id, uint32_t level_id, struct ovx_tm_level_capabilities *cap,
				  struct ovx_tm_error *error);
int ovx_tm_node_capabilities_get(uint16_t port_id, uint32_t node_id, struct ovx_tm_node_capabilities *cap,
				 struct ovx_tm_error *error);
int ovx_tm_wred_profile_add(uint16_t port_id, uint32_t wred_profile_id, struct ovx_tm_wred_params *profile,
			    struct ovx_tm_error *error);
int ovx_tm_wred_profile_delete(uint16_t port_id, uint32_t wred_profile_id, struct ovx_tm_error *error);
/* Creating a shared context and pointing an existing one at another profile are the same call, so
   there is no separate update function; ovx_tm_shared_shaper_add_update follows the same pattern. */
int ovx_tm_shared_wred_context_add_update(uint16_t port_id, uint32_t shared_wred_context_id,
					  uint32_t wred_profile_id, struct ovx_tm_error *error);
int ovx_tm_shared_wred_context_delete(uint16_t port_id, uint32_t shared_wred_context_id,
				      struct ovx_tm_error *error);
int ovx_tm_shaper_profile_add(uint16_t port_id, uint32_t shaper_profile_id,
			      struct ovx_tm_shaper_params *profile, struct ovx_tm_error *error);
int ovx_tm_shaper_profile_delete(uint16_t port_id, uint32_t shaper_profile_id, struct ovx_tm_error *error);
int ovx_tm_shared_shaper_add_update(uint16_t port_id, uint32_t shared_shaper_id, uint32_t shaper_profile_id,
				    struct ovx_tm_error *error);
int ovx_tm_shared_shaper_delete(uint16_t port_id, uint32_t shared_shaper_id, struct ovx_tm_error *error);
/* Takes the node's whole place in the tree at once: parent, priority and weight among its
   siblings, and level. The last three integers before params are all uint32_t, so swapped
   arguments compile without complaint. */
int ovx_tm_node_add(uint16_t port_id, uint32_t node_id, uint32_t parent_node_id, uint32_t priority,
		    uint32_t weight, uint32_t level_id, struct ovx_tm_node_params *params,
		    struct ovx_tm_error *error);
int ovx_tm_node_delete(uint16_t port_id, uint32_t node_id, struct ovx_tm_error *error);
int ovx_tm_node_suspend(uint16_t port_id, uint32_t node_id, struct ovx_tm_error *error);
int ovx_tm_node_resume(uint16_t port_id, uint32_t node_id, struct ovx_tm_error *error);
int ovx_tm_hierarchy_commit(uint16_t port_id, int clear_on_fail, struct ovx_tm_error *error);
/* Repeats the placement arguments of ovx_tm_node_add except level_id and params, so a move cannot
   state a new level. */
int ovx_tm_node_parent_update(uint16_t port_id, uint32_t node_id, uint32_t parent_node_id, uint32_t priority,
			      uint32_t weight, struct ovx_tm_error *error);
int ovx_tm_node_shaper_update(uint16_t port_id, uint32_t node_id, uint32_t shaper_profile_id,
			      struct ovx_tm_error *error);
/* One call covers both directions: add selects between attaching the shared shaper to the node and
   detaching it. ovx_tm_node_shared_wred_context_update uses the same flag. */
int ovx_tm_node_shared_shaper_update(uint16_t port_id, uint32_t node_id, uint32_t shared_shaper_id, int add,
				     struct ovx_tm_error *error);
int ovx_tm_node_stats_update(uint16_t port_id, uint32_t node_id, uint64_t stats_mask,
			     struct ovx_tm_error *error);
/* The mode array has no length of its own, so n_sp_priorities travels beside it. */
int ovx_tm_node_wfq_weight_mode_update(uint16_t port_id, uint32_t node_id, int *wfq_weight_mode,
				       uint32_t n_sp_priorities, struct ovx_tm_error *error);
int ovx_tm_node_cman_update(uint16_t port_id, uint32_t node_id, int cman, struct ovx_tm_error *error);
int ovx_tm_node_wred_context_update(uint16_t port_id, uint32_t node_id, uint32_t wred_profile_id,
				    struct ovx_tm_error *error);
int ovx_tm_node_shared_wred_context_update(uint16_t port_id, uint32_t node_id, uint32_t shared_wred_context_id,
					   int add, struct ovx_tm_error *error);
/* stats_mask is a pointer so that the driver can report through it, whereas
   ovx_tm_node_stats_update takes its mask by value. */
int ovx_tm_node_stats_read(uint16_t port_id, uint32_t node_id, struct ovx_tm_node_stats *stats,
			   uint64_t *stats_mask, int clear, struct ovx_tm_error *error);
/* The three marking calls share this shape, with one independent flag per colour, so for example
   (0, 1, 1) selects yellow and red and leaves green out. */
int ovx_tm_mark_vlan_dei(uint16_t port_id, int mark_green, int mark_yellow, int mark_red,
			 struct ovx_tm_error *error);
int ovx_tm_mark_ip_ecn(uint16_t port_id, int mark_green, int mark_yellow, int mark_red,
		       struct ovx_tm_error *error);
int ovx_tm_mark_ip_dscp(uint16_t port_id, int mark_green, int mark_yellow, int mark_red,
			struct ovx_tm_error *error);

#ifdef __cplusplus
}
#endif

#endif /* OVX_TM_H */
