/*
 * The meter table a driver hands out through mtr_ops_get. Every operation
 * takes the port's device record first and the error record last and
 * returns 0 or a negative errno.
 */
#ifndef OVX_MTR_DRIVER_H
#define OVX_MTR_DRIVER_H

#include "ovx_ethdev_driver.h"
#include "ovx_mtr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Twelve function pointers through which the port-level meter calls reach a driver, one slot for
   each forwarding call in ovx_mtr.h and in the same order. The signatures match those calls except
   for the first argument: the port id has become the device record, so a driver needs no port
   lookup of its own. The ids, flags and record pointers keep their types. */
struct ovx_mtr_ops {
	int (*capabilities_get)(struct ovx_eth_dev *dev, struct ovx_mtr_capabilities *cap,
				struct ovx_mtr_error *error);
	int (*meter_profile_add)(struct ovx_eth_dev *dev, uint32_t meter_profile_id,
				 struct ovx_mtr_meter_profile *profile, struct ovx_mtr_error *error);
	int (*meter_profile_delete)(struct ovx_eth_dev *dev, uint32_t meter_profile_id,
				    struct ovx_mtr_error *error);
	int (*create)(struct ovx_eth_dev *dev, uint32_t mtr_id, struct ovx_mtr_params *params, int shared,
		      struct ovx_mtr_error *error);
	int (*destroy)(struct ovx_eth_dev *dev, uint32_t mtr_id, struct ovx_mtr_error *error);
	/* Enable, disable and destroy share one signature, so the compiler accepts any of them in
	   another's slot; filling the table by member name avoids such a mix-up. */
	int (*meter_enable)(struct ovx_eth_dev *dev, uint32_t mtr_id, struct ovx_mtr_error *error);
	int (*meter_disable)(struct ovx_eth_dev *dev, uint32_t mtr_id, struct ovx_mtr_error *error);
	int (*meter_profile_update)(struct ovx_eth_dev *dev, uint32_t mtr_id, uint32_t meter_profile_id,
				    struct ovx_mtr_error *error);
	int (*meter_dscp_table_update)(struct ovx_eth_dev *dev, uint32_t mtr_id, enum ovx_mtr_color *dscp_table,
				       struct ovx_mtr_error *error);
	int (*policer_actions_update)(struct ovx_eth_dev *dev, uint32_t mtr_id, uint32_t action_mask,
				      enum ovx_mtr_policer_action *actions, struct ovx_mtr_error *error);
	int (*stats_update)(struct ovx_eth_dev *dev, uint32_t mtr_id, uint64_t stats_mask,
			    struct ovx_mtr_error *error);
	int (*stats_read)(struct ovx_eth_dev *dev, uint32_t mtr_id, struct ovx_mtr_stats *stats,
			  uint64_t *stats_mask, int clear, struct ovx_mtr_error *error);
};
/* Catches a slot added or dropped without updating the count (12 pointers are 96 bytes where a
   pointer takes 8), but not two slots trading places. */
OVX_STATIC_ASSERT(sizeof(struct ovx_mtr_ops) == 12 * sizeof(void *), "12 meter slots");

#ifdef __cplusplus
}
#endif

#endif /* OVX_MTR_DRIVER_H */
