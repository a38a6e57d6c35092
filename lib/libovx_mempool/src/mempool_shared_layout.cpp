/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_mempool.h"
#include "ovx_shared_layout.h"

OVX_SHARED_LAYOUT(mempool, ovx_mempool, offsetof(ovx_mempool, pool_data), offsetof(ovx_mempool, pool_config),
		  offsetof(ovx_mempool, memzone), offsetof(ovx_mempool, flags), offsetof(ovx_mempool, socket_id),
		  offsetof(ovx_mempool, size), offsetof(ovx_mempool, cache_size), offsetof(ovx_mempool, elt_size),
		  offsetof(ovx_mempool, header_size), offsetof(ovx_mempool, trailer_size),
		  offsetof(ovx_mempool, private_data_size), offsetof(ovx_mempool, ops_index),
		  offsetof(ovx_mempool, local_cache), offsetof(ovx_mempool, populated_size),
		  offsetof(ovx_mempool, elt_list), offsetof(ovx_mempool, nb_mem_chunks), offsetof(ovx_mempool, mem_list))
OVX_SHARED_LAYOUT(mempool_cache, ovx_mempool_cache, offsetof(ovx_mempool_cache, flushthresh),
		  offsetof(ovx_mempool_cache, len), offsetof(ovx_mempool_cache, objs))
OVX_SHARED_LAYOUT(mempool_objhdr, ovx_mempool_objhdr, offsetof(ovx_mempool_objhdr, mp),
		  offsetof(ovx_mempool_objhdr, iova))
