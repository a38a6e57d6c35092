/*
 * NEON group step of the vector receive path: eight used elements are
 * de-interleaved into ids and lengths, checked in two vector compares, and
 * each buffer's 16 received bytes (packet type, packet length, data length
 * with VLAN tag, hash) are built by shuffles and stored at once.
 */
#include <arm_neon.h>

#include "ovx_cpuflags.h"
#include "virtio_rxtx_vec.h"

namespace ovx::virtio {

namespace {

/* Lanes of one buffer's block at packet_type: {0, pkt_len, data_len, 0}. */
const uint32_t keep_lengths[4] = {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0};
const uint32_t lane_index[4] = {0, 1, 2, 3};

uint32_t *rx_block(ovx_mbuf *m) { return reinterpret_cast<uint32_t *>(&m->packet_type); }

/* Stores the blocks of four buffers from their four payload lengths. */
inline void store4(ovx_mbuf *const *bufs, uint32x4_t len)
{
	const uint32x4_t zero = vdupq_n_u32(0);
	const uint32x4_t keep = vld1q_u32(keep_lengths);
	/* {P0, D0, P1, D1}, {P2, D2, P3, D3}: data length is the low half. */
	const uint32x4x2_t z = vzipq_u32(len, vandq_u32(len, vdupq_n_u32(0xFFFF)));
	vst1q_u32(rx_block(bufs[0]), vandq_u32(vextq_u32(zero, z.val[0], 3), keep));
	vst1q_u32(rx_block(bufs[1]), vandq_u32(vextq_u32(z.val[0], zero, 1), keep));
	vst1q_u32(rx_block(bufs[2]), vandq_u32(vextq_u32(zero, z.val[1], 3), keep));
	vst1q_u32(rx_block(bufs[3]), vandq_u32(vextq_u32(z.val[1], zero, 1), keep));
}

/* All-ones lanes where the element names its slot and its length fits. */
inline uint32x4_t valid4(uint32x4x2_t e, uint32x4_t slots, uint32x4_t hdr, uint32x4_t max_len)
{
	return vandq_u32(vceqq_u32(e.val[0], slots), vandq_u32(vcgeq_u32(e.val[1], hdr), vcleq_u32(e.val[1], max_len)));
}

} // namespace

bool virtio_rx_vec_neon_available() { return ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) == 1; }

bool virtio_rx_vec_group_neon(const vring_used_elem *used, ovx_mbuf *const *bufs, uint32_t slot, uint16_t hdr,
			      uint32_t max_len)
{
	/* One load per four elements, straight into id and length lanes: the
	 * device cannot change a value between its check and its use. */
	const uint32_t *u = reinterpret_cast<const uint32_t *>(used);
	const uint32x4x2_t lo = vld2q_u32(u);
	const uint32x4x2_t hi = vld2q_u32(u + 8);
	const uint32x4_t slots = vaddq_u32(vdupq_n_u32(slot), vld1q_u32(lane_index));
	const uint32x4_t h = vdupq_n_u32(hdr);
	const uint32x4_t mx = vdupq_n_u32(max_len);
	const uint32x4_t ok = vandq_u32(valid4(lo, slots, h, mx), valid4(hi, vaddq_u32(slots, vdupq_n_u32(4)), h, mx));
	if (vminvq_u32(ok) != 0xFFFFFFFFu)
		return false;
	store4(bufs, vsubq_u32(lo.val[1], h));
	store4(bufs + 4, vsubq_u32(hi.val[1], h));
	return true;
}

} // namespace ovx::virtio
