/*
 * The tap port's flow rules: what its control path calls. Rules become
 * traffic-control filters of kind "flower" on the tap (and remote)
 * interface, built with the netlink layer of tap_netlink.h and installed
 * synchronously on the port's request socket.
 *
 *   filter identity (traffic-control header of the request)
 *     ifindex  tap for user rules, TX and ISOLATE; remote for duplicates
 *              and the other implicit rules
 *     parent   1:0 (tap root) without mirred, ffff:0 (ingress) with it
 *     info     (P << 16) | protocol (network order), P = (prio + 1) | group << 12
 *     handle   hash of the rule record's address; the isolate rule: 1
 */
#ifndef TAP_FLOW_H
#define TAP_FLOW_H

#include <sys/queue.h>

#include "ovx_ethdev.h"
#include "ovx_flow.h"
#include "tap_netlink.h"
#include "tap_private.h"

/* Rules the driver installs itself, by template index. */
enum implicit_rule_index {
	TAP_IMPLICIT_TX = 0,
	TAP_IMPLICIT_ISOLATE,
	TAP_IMPLICIT_IPV6_MCAST,
	TAP_IMPLICIT_BROADCAST,
	TAP_IMPLICIT_ALLMULTI,
	TAP_IMPLICIT_PROMISC,
	TAP_IMPLICIT_LOCAL_MAC,
	TAP_IMPLICIT_RULE_MAX,
};

/* Group and priority limits of a rule; priorities 4088..4094 of group 15
 * belong to the implicit rules. */
#define TAP_FLOW_GROUP_MAX 15
#define TAP_FLOW_PRIORITY_MAX 4094
#define TAP_FLOW_USER_PRIORITY_MAX_G15 4087

/* One installed filter (heap, not zeroed). Its creation request is kept
 * so that deletion can send it again as RTM_DELTFILTER. */
struct tap_flow_rule {
	LIST_ENTRY(tap_flow_rule) next;
	struct tap_flow_rule *remote_rule; /* duplicate on the remote, or null */
	struct tap_nl_msg msg;
};

int tap_dev_filter_ctrl(struct ovx_eth_dev *dev, enum ovx_filter_type filter_type,
			enum ovx_filter_op filter_op, void *arg);

int tap_flow_validate(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
		      const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
		      struct ovx_flow_error *error);
struct ovx_flow *tap_flow_create(struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
				 const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[],
				 struct ovx_flow_error *error);
int tap_flow_destroy(struct ovx_eth_dev *dev, struct ovx_flow *flow, struct ovx_flow_error *error);
/* 0, or the first failing deletion's negative errno (the rest stays). */
int tap_flow_flush(struct ovx_eth_dev *dev, struct ovx_flow_error *error);
int tap_flow_isolate(struct ovx_eth_dev *dev, int set, struct ovx_flow_error *error);

/* For the control path: 0 or -1 (create, flush), 0 or negative (destroy). */
int tap_flow_implicit_create(struct tap_port_private *pmd, enum implicit_rule_index idx);
int tap_flow_implicit_destroy(struct tap_port_private *pmd, enum implicit_rule_index idx);
int tap_flow_implicit_flush(struct tap_port_private *pmd, struct ovx_flow_error *error);

namespace ovx::net_tap {

/* The handle a rule record at `addr` gets (never 0). */
uint32_t tap_flow_handle_of(const void *addr);

} // namespace ovx::net_tap

#endif /* TAP_FLOW_H */
