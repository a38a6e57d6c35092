/*
 * Meter interface of a port: meter profiles, meters, policer actions, a
 * DSCP-to-colour table and meter statistics. Like the traffic manager, the
 * class forwards to the table the port's mtr_ops_get hands out; without one
 * every call answers -ENOSYS (ovx_errno ENOSYS, error record filled).
 */
#ifndef OVX_MTR_H
#define OVX_MTR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Lets an application configure metering on one port by passing a port id and plain 32-bit ids for
   profiles and meters. No call returns a handle, so the mtr_id given to ovx_mtr_create is what
   later calls use to reach that meter. The capability, profile, parameter and statistics records
   are incomplete types here: callers can pass pointers to them but cannot size or fill them from
   this header alone. */
struct ovx_mtr_capabilities;
struct ovx_mtr_meter_profile;
struct ovx_mtr_params;
struct ovx_mtr_stats;

enum ovx_mtr_color {
	OVX_MTR_GREEN = 0,
	OVX_MTR_YELLOW,
	OVX_MTR_RED,
	/* The number of colours (3), not a colour itself; a new colour has to go before it so that
	   per-colour arrays grow with it. */
	OVX_MTR_COLORS,
};

/* Values 0 to 2 line up with ovx_mtr_color, and DROP takes 3, the same number as OVX_MTR_COLORS. */
enum ovx_mtr_policer_action {
	OVX_MTR_POLICER_ACTION_COLOR_GREEN = 0,
	OVX_MTR_POLICER_ACTION_COLOR_YELLOW,
	OVX_MTR_POLICER_ACTION_COLOR_RED,
	OVX_MTR_POLICER_ACTION_DROP,
};

enum ovx_mtr_error_type {
	OVX_MTR_ERROR_TYPE_NONE = 0,
	OVX_MTR_ERROR_TYPE_UNSPECIFIED = 1,
};

struct ovx_mtr_error {
	uint32_t type;
	const void *cause;
	/* Only the pointer is stored, so the text must outlive the call that reports it, as a string
	   literal does. */
	const char *message;
};

struct ovx_mtr_ops;

const struct ovx_mtr_ops *ovx_mtr_ops_get(uint16_t port_id, struct ovx_mtr_error *error);

int ovx_mtr_capabilities_get(uint16_t port_id, struct ovx_mtr_capabilities *cap, struct ovx_mtr_error *error);
int ovx_mtr_meter_profile_add(uint16_t port_id, uint32_t meter_profile_id,
			      struct ovx_mtr_meter_profile *profile, struct ovx_mtr_error *error);
int ovx_mtr_meter_profile_delete(uint16_t port_id, uint32_t meter_profile_id, struct ovx_mtr_error *error);
int ovx_mtr_create(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_params *params, int shared,
		   struct ovx_mtr_error *error);
int ovx_mtr_destroy(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_error *error);
int ovx_mtr_meter_enable(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_error *error);
int ovx_mtr_meter_disable(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_error *error);
int ovx_mtr_meter_profile_update(uint16_t port_id, uint32_t mtr_id, uint32_t meter_profile_id,
				 struct ovx_mtr_error *error);
int ovx_mtr_meter_dscp_table_update(uint16_t port_id, uint32_t mtr_id, enum ovx_mtr_color *dscp_table,
				    struct ovx_mtr_error *error);
int ovx_mtr_policer_actions_update(uint16_t port_id, uint32_t mtr_id, uint32_t action_mask,
				   enum ovx_mtr_policer_action *actions, struct ovx_mtr_error *error);
int ovx_mtr_stats_update(uint16_t port_id, uint32_t mtr_id, uint64_t stats_mask, struct ovx_mtr_error *error);
/* The mask is a pointer here, unlike in ovx_mtr_stats_update, so the callee can write it back. */
int ovx_mtr_stats_read(uint16_t port_id, uint32_t mtr_id, struct ovx_mtr_stats *stats, uint64_t *stats_mask,
		       int clear, struct ovx_mtr_error *error);

#ifdef __cplusplus
}
#endif

#endif /* OVX_MTR_H */
