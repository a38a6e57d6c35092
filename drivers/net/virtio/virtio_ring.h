/*
 * The split-ring layout and the virtio-net header are those of the vhost
 * library's ring header, the same records the back end reads.
 */
#ifndef OVX_VIRTIO_RING_H
#define OVX_VIRTIO_RING_H

#include "ovx_vring.h"

namespace ovx::virtio {
using namespace ovx::vring_layout;
} // namespace ovx::virtio

#endif
