/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_ring.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(ring_headtail, ovx_ring_headtail, offsetof(ovx_ring_headtail, head),
		  offsetof(ovx_ring_headtail, tail), offsetof(ovx_ring_headtail, single))
OVX_SHARED_LAYOUT(ring, ovx_ring, offsetof(ovx_ring, name), offsetof(ovx_ring, flags),
		  offsetof(ovx_ring, memzone), offsetof(ovx_ring, size), offsetof(ovx_ring, mask),
		  offsetof(ovx_ring, capacity), offsetof(ovx_ring, prod), offsetof(ovx_ring, cons),
		  offsetof(ovx_ring, prod_seen_tail), offsetof(ovx_ring, cons_seen_tail))
