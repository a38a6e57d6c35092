/*
 * Ring ports: Ethernet ports whose queues are framework rings. Transmitting
 * enqueues the packet pointers on a queue's ring, receiving dequeues them;
 * nothing is copied. A port built over rings the application already has
 * never frees them.
 */
#ifndef OVX_ETH_RING_H
#define OVX_ETH_RING_H

#include "ovx_common.h"
#include "ovx_ring.h"

OVX_EXTERN_C_BEGIN

/*
 * Creates the port "net_ring_<name>" whose receive queue i dequeues from
 * rx_queues[i] and whose transmit queue i enqueues on tx_queues[i] (at most
 * 16 of each). Returns the port id, or -1 with ovx_errno 22 (a null array
 * with a non-zero count, a count above 16, a null name, or a creation that
 * failed).
 */
int ovx_eth_from_rings(const char *name, struct ovx_ring *const rx_queues[], const unsigned nb_rx_queues,
		       struct ovx_ring *const tx_queues[], const unsigned nb_tx_queues,
		       const unsigned numa_node);

/* A one-queue port over one ring (named after it): it receives what it sends. */
int ovx_eth_from_ring(struct ovx_ring *r);

OVX_EXTERN_C_END

#endif /* OVX_ETH_RING_H */
