/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "cuckoo_hash_private.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(hash, ovx_hash, offsetof(ovx_hash, entries), offsetof(ovx_hash, free_slots),
		  offsetof(ovx_hash, key_len), offsetof(ovx_hash, buckets))
OVX_SHARED_LAYOUT(cuckoo_bucket, ovx_cuckoo_bucket, offsetof(ovx_cuckoo_bucket, key_idx),
		  offsetof(ovx_cuckoo_bucket, sig_alt), offsetof(ovx_cuckoo_bucket, flag))
OVX_SHARED_LAYOUT(cuckoo_key_slot, ovx_cuckoo_key_slot, 0)
