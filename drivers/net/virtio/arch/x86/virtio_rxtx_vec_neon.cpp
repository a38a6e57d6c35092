/* This processor has no NEON: the vector receive path runs its portable
 * per-element form. */
#include "virtio_rxtx_vec.h"

namespace ovx::virtio {

bool virtio_rx_vec_neon_available() { return false; }

bool virtio_rx_vec_group_neon(const vring_used_elem *, ovx_mbuf *const *, uint32_t, uint16_t, uint32_t)
{
	return false;
}

} // namespace ovx::virtio
