/* The pinned layout of this component's shared records, for the layout
 * version a secondary checks at attach: the sizes and the offsets the
 * headers pin with static_assert. */
#include <stddef.h>

#include "ovx_shared_layout.h"
#include "sched_private.h"

OVX_SHARED_LAYOUT(sched_pipe, ovx_sched_pipe, offsetof(ovx_sched_pipe, wrr_tokens))
OVX_SHARED_LAYOUT(sched_queue, ovx_sched_queue, 0)
