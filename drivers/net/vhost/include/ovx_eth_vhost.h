/* The vhost port: one vhost-user socket as an Ethernet port. */
#ifndef OVX_ETH_VHOST_H
#define OVX_ETH_VHOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One change of a ring's state as the front end enabled or disabled it. */
struct ovx_eth_vhost_qstate_event {
	uint16_t queue_id;
	uint8_t rx; /* 1: the guest's transmit ring, the port's receive queue */
	uint8_t enable;
};

/* 0 and the next queue-state change of the port; -1 when none is pending,
 * for a port id of 32 or more, or a port that is not a vhost port. */
int ovx_eth_vhost_get_queue_event(uint16_t port_id, struct ovx_eth_vhost_qstate_event *event);

/* The vhost device behind the port, or -1. */
int ovx_eth_vhost_get_vid_from_port_id(uint16_t port_id);

#ifdef __cplusplus
}
#endif

#endif
