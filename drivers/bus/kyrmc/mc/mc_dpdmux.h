/* Multiplexer object commands. */
#ifndef MC_DPDMUX_H
#define MC_DPDMUX_H

#include "mc_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Creation parameters, read through a const pointer by dpdmux_create. dpdmux_attr later reports
   options and mem_size without the adv nesting and has no field for max_dmacs or max_vlan_ids, so
   a caller that needs those two limits again must keep its own copy. */
struct dpdmux_cfg {
	uint32_t method;
	uint32_t manip;
	uint16_t num_ifs;
	struct {
		uint64_t options;
		uint16_t max_dmacs;
		uint16_t max_vlan_ids;
		uint16_t mem_size;
	} adv;
};

struct dpdmux_attr {
	int id;
	uint64_t options;
	uint32_t method;
	uint32_t manip;
	uint16_t num_ifs;
	uint16_t mem_size;
};

struct dpdmux_accepted_frames {
	uint32_t type;
	uint32_t unaccept_act;
};

struct dpdmux_if_attr {
	uint32_t rate;
	int enabled;
	int is_default;
	uint32_t accept_frame_type;
};

/* The same pair of MAC address and VLAN id serves for adding and for removing a rule; the
   interface is not part of it and goes as the separate if_id argument. */
struct dpdmux_l2_rule {
	uint8_t mac_addr[6];
	uint16_t vlan_id;
};

struct dpdmux_link_cfg {
	uint32_t rate;
	uint64_t options;
	uint64_t advertising;
};

struct dpdmux_link_state {
	uint32_t rate;
	uint64_t options;
	int up;
	int state_valid;
	uint64_t supported;
	uint64_t advertising;
};

/* Key and mask are given as IO addresses, not as CPU pointers, and one key_size stands for both.
   Being 8 bits wide, it can express at most 255 bytes. */
struct dpdmux_rule_cfg {
	uint64_t key_iova;
	uint64_t mask_iova;
	uint8_t key_size;
};

struct dpdmux_cls_action {
	uint16_t dest_if;
};

/* Turns an object id into the token that the per-object calls below take. dpdmux_create hands the
   id back as uint32_t while this parameter is int, so the value is converted on the way. */
int dpdmux_open(struct mc_io *mc_io, uint32_t cmd_flags, int dpdmux_id, uint16_t *token);
int dpdmux_close(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmux_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmux_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmux_reset(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmux_is_enabled(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, int *en);
/* Takes the container's token and the object's id rather than the object's own token. The token
   comes before cmd_flags here and in dpdmux_create, the reverse of the other calls; both are plain
   integers, so swapped arguments still compile. */
int dpdmux_destroy(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, uint32_t object_id);
int dpdmux_get_api_version(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t *major_ver, uint16_t *minor_ver);
int dpdmux_create(struct mc_io *mc_io, uint16_t dprc_token, uint32_t cmd_flags, const struct dpdmux_cfg *cfg,
		  uint32_t *obj_id);
int dpdmux_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, struct dpdmux_attr *attr);
int dpdmux_if_enable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id);
int dpdmux_if_disable(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id);
int dpdmux_set_max_frame_length(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t max_frame_length);
int dpdmux_ul_reset_counters(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token);
int dpdmux_if_set_accepted_frames(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
				  const struct dpdmux_accepted_frames *cfg);
int dpdmux_if_get_attributes(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
			     struct dpdmux_if_attr *attr);
int dpdmux_if_add_l2_rule(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
			  const struct dpdmux_l2_rule *rule);
int dpdmux_if_remove_l2_rule(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
			     const struct dpdmux_l2_rule *rule);
int dpdmux_if_get_counter(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
			  uint32_t counter_type, uint64_t *counter);
int dpdmux_if_set_link_cfg(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
			   const struct dpdmux_link_cfg *cfg);
int dpdmux_if_get_link_state(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id,
			     struct dpdmux_link_state *state);
int dpdmux_if_set_default(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t if_id);
int dpdmux_if_get_default(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint16_t *if_id);
/* key_cfg_iova is the IO address of the 256-byte key image that dpkg_prepare_key_cfg builds, not
   of the dpkg_profile_cfg itself. */
int dpdmux_set_custom_key(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token, uint64_t key_cfg_iova);
int dpdmux_add_custom_cls_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				const struct dpdmux_rule_cfg *rule, const struct dpdmux_cls_action *action);
/* Takes no action argument: the rule alone has to identify the entry that
   dpdmux_add_custom_cls_entry put in. */
int dpdmux_remove_custom_cls_entry(struct mc_io *mc_io, uint32_t cmd_flags, uint16_t token,
				   const struct dpdmux_rule_cfg *rule);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPDMUX_H */
