/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_mbuf.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(mbuf, ovx_mbuf, offsetof(ovx_mbuf, buf_addr), offsetof(ovx_mbuf, buf_iova),
		  offsetof(ovx_mbuf, data_off), offsetof(ovx_mbuf, refcnt), offsetof(ovx_mbuf, nb_segs),
		  offsetof(ovx_mbuf, port), offsetof(ovx_mbuf, ol_flags), offsetof(ovx_mbuf, packet_type),
		  offsetof(ovx_mbuf, pkt_len), offsetof(ovx_mbuf, data_len), offsetof(ovx_mbuf, vlan_tci),
		  offsetof(ovx_mbuf, hash), offsetof(ovx_mbuf, hash.fdir.hash), offsetof(ovx_mbuf, hash.fdir.id),
		  offsetof(ovx_mbuf, hash.fdir.hi), offsetof(ovx_mbuf, hash.sched.hi), offsetof(ovx_mbuf, vlan_tci_outer),
		  offsetof(ovx_mbuf, buf_len), offsetof(ovx_mbuf, timestamp), offsetof(ovx_mbuf, udata64),
		  offsetof(ovx_mbuf, pool), offsetof(ovx_mbuf, next), offsetof(ovx_mbuf, tx_offload),
		  offsetof(ovx_mbuf, priv_size), offsetof(ovx_mbuf, timesync), offsetof(ovx_mbuf, seqn))
