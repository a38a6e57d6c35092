/*
 * The flow-rule table a driver hands out through filter_ctrl
 * (OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, argument: a pointer to a
 * `const struct ovx_flow_ops *`). Every slot takes the port's device record
 * first and the error record last; an empty slot makes the class answer -ENOSYS.
 */
#ifndef OVX_FLOW_DRIVER_H
#define OVX_FLOW_DRIVER_H

#include "ovx_ethdev_driver.h"
#include "ovx_flow.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_flow_ops {
	int (*validate)(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
			const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
			struct ovx_flow_error *error);
	struct ovx_flow *(*create)(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
				   const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
				   struct ovx_flow_error *error);
	int (*destroy)(struct ovx_eth_dev *dev, struct ovx_flow *flow, struct ovx_flow_error *error);
	int (*flush)(struct ovx_eth_dev *dev, struct ovx_flow_error *error);
	int (*query)(struct ovx_eth_dev *dev, struct ovx_flow *flow, enum ovx_flow_action_type action, void *data,
		     struct ovx_flow_error *error);
	int (*isolate)(struct ovx_eth_dev *dev, int set, struct ovx_flow_error *error);
};

OVX_STATIC_ASSERT(offsetof(struct ovx_flow_ops, isolate) == 5 * sizeof(void *), "six slots in order");

#ifdef __cplusplus
}
#endif

#endif /* OVX_FLOW_DRIVER_H */
