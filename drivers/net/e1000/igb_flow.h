/*
 * Flow rules of the igb PF (igb_flow.cpp), translated into its legacy
 * filters. Control thread only.
 */
#ifndef IGB_FLOW_H
#define IGB_FLOW_H

#include "igb_ethdev.h"
#include "ovx_ethdev_legacy_filter.h"
#include "ovx_flow_driver.h"

namespace ovx::igb {

extern const ovx_flow_ops igb_flow_ops;
/* 0 when a parser accepts the rule, else the last parser's negative errno. */
int igb_flow_validate(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
		      const ovx_flow_action actions[], ovx_flow_error *error);
/* The rule's handle, or null with the error record filled. */
ovx_flow *igb_flow_create(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
			  const ovx_flow_action actions[], ovx_flow_error *error);
/* 0, or -EINVAL for a handle this port did not make or a failed removal. */
int igb_flow_destroy(ovx_eth_dev *dev, ovx_flow *flow, ovx_flow_error *error);
int igb_flow_flush(ovx_eth_dev *dev, ovx_flow_error *error);
/* The parsers: each fills its legacy request and returns 0, -ENOTSUP when
 * the MAC type has no such filter, or -EINVAL with the error record filled
 * (the request then zeroed). */
int igb_parse_ntuple_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			    const ovx_flow_action *actions, ovx_eth_ntuple_filter *filter, ovx_flow_error *error);
int igb_parse_ethertype_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			       const ovx_flow_action *actions, ovx_eth_ethertype_filter *filter,
			       ovx_flow_error *error);
int igb_parse_syn_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			 const ovx_flow_action *actions, ovx_eth_syn_filter *filter, ovx_flow_error *error);
int igb_parse_flex_filter(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item *pattern,
			  const ovx_flow_action *actions, ovx_eth_flex_filter *filter, ovx_flow_error *error);
/* Forgets every rule of the port (software only); port uninit calls it. */
void igb_filterlist_flush(ovx_eth_dev *dev);

} // namespace ovx::igb

#endif /* IGB_FLOW_H */
