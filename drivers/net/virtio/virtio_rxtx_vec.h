/*
 * The processor-specific step of the vector receive path: one group of
 * eight used elements checked and written into their buffers at once.
 * arch/<arm|x86>/virtio_rxtx_vec_neon.cpp provides it; where the processor
 * or the build lacks NEON it reports itself unavailable and the burst runs
 * the portable per-element form.
 */
#ifndef OVX_VIRTIO_RXTX_VEC_H
#define OVX_VIRTIO_RXTX_VEC_H

#include <stdint.h>

#include "ovx_mbuf.h"
#include "virtio_ring.h"

namespace ovx::virtio {

/* Whether this build and processor run the NEON group step. */
bool virtio_rx_vec_neon_available();

/* The eight used elements at `used` belong to ring slots slot .. slot + 7,
 * whose buffers are bufs[0..7]. When every element names its own slot and
 * a length from `hdr` to `max_len`, writes each buffer's packet type (0),
 * packet and data length (length - hdr), VLAN tag (0) and hash (0) and
 * returns true; otherwise writes nothing and returns false. */
bool virtio_rx_vec_group_neon(const vring_used_elem *used, ovx_mbuf *const *bufs, uint32_t slot, uint16_t hdr,
			      uint32_t max_len);

struct virtqueue;
struct virtio_rx_queue;

/* Start of a vector-path queue: fixes the available ring and descriptor
 * flags, points the entries behind the ring at the dummy buffer, fills the
 * free slots from the pool, publishes them and builds the template. */
void virtio_rxq_vec_fill(virtqueue *vq);
/* Drops what the device returned before start (never more than the queue
 * holds) and rearms while 32 slots are free and the pool gives them. */
void virtio_rxq_vec_flush(virtqueue *vq);

} // namespace ovx::virtio

#endif
