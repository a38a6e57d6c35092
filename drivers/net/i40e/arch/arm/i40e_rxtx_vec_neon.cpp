/*
 * The NEON lane set of the 40 GbE vector receives: the first 16 bytes of
 * four receive descriptors loaded whole (the last first, then a load
 * barrier), the four lengths taken out of the status words with one shift
 * per pair, the offload flags from three 16-byte tables with one table
 * lookup each, and each buffer written with two 16-byte stores (arming
 * and flags; packet type, lengths, tag and hash).
 */
#include <arm_neon.h>

#include "i40e_rxtx_vec.h"
#include "ovx_cpuflags.h"

namespace ovx::i40e {

namespace {

/* Table lookups of one index per 32-bit lane (in its low byte): every
 * other byte of the lane comes out 0. */
__ovx_always_inline uint32x4_t lookup(const uint8_t (&table)[16], uint32x4_t idx)
{
	const uint8x16_t v = vqtbl1q_u8(vld1q_u8(table), vreinterpretq_u8_u32(idx));
	return vandq_u32(vreinterpretq_u32_u8(v), vdupq_n_u32(0xFF));
}

struct neon_lanes {
	static void rx4(const volatile i40e_32byte_rx_desc *d, ovx_mbuf *const *m, const i40e_vec_rx_ctx &c,
			uint64_t q1[4], uint16_t len[4])
	{
		const auto *p = const_cast<const uint64_t *>(reinterpret_cast<const volatile uint64_t *>(d));
		/* A later descriptor done means the earlier ones are written. */
		const uint64x2_t d3 = vld1q_u64(p + 12);
		ovx_smp_rmb();
		const uint64x2_t d2 = vld1q_u64(p + 8);
		const uint64x2_t d1 = vld1q_u64(p + 4);
		const uint64x2_t d0 = vld1q_u64(p);
		const uint64x2_t s01 = vcombine_u64(vget_high_u64(d0), vget_high_u64(d1));
		const uint64x2_t s23 = vcombine_u64(vget_high_u64(d2), vget_high_u64(d3));
		vst1q_u64(q1, s01);
		vst1q_u64(q1 + 2, s23);
		const uint64x2_t lmask = vdupq_n_u64(I40E_RX_DESC_LENGTH_PBUF_MASK);
		const uint32x4_t lens = vcombine_u32(vmovn_u64(vandq_u64(vshrq_n_u64(s01, I40E_RX_DESC_LENGTH_PBUF_SHIFT), lmask)),
						     vmovn_u64(vandq_u64(vshrq_n_u64(s23, I40E_RX_DESC_LENGTH_PBUF_SHIFT), lmask)));
		vst1_u16(len, vmovn_u32(lens));
		/* Flags from the low status word of each. */
		const uint32x4_t st = vcombine_u32(vmovn_u64(s01), vmovn_u64(s23));
		const uint32x4_t vlan = lookup(i40e_vec_vlan_flags, vandq_u32(vshrq_n_u32(st, I40E_VEC_VLAN_SHIFT), vdupq_n_u32(1)));
		const uint32x4_t flt = lookup(i40e_vec_flt_flags, vandq_u32(vshrq_n_u32(st, I40E_VEC_FLT_SHIFT), vdupq_n_u32(7)));
		const uint32x4_t ck = lookup(i40e_vec_cksum_flags_shr1, vandq_u32(vshrq_n_u32(st, I40E_VEC_CKSUM_SHIFT), vdupq_n_u32(7)));
		const uint32x4_t flags = vorrq_u32(vorrq_u32(vlan, flt), vshlq_n_u32(ck, 1));
		const uint64x2_t f01 = vmovl_u32(vget_low_u32(flags)), f23 = vmovl_u32(vget_high_u32(flags));
		const uint64_t fl[4] = {vgetq_lane_u64(f01, 0), vgetq_lane_u64(f01, 1), vgetq_lane_u64(f23, 0),
					vgetq_lane_u64(f23, 1)};
		/* {packet type, packet length, data length | tag << 16, hash}. */
		const uint32x4_t plen = vandq_u32(vsubq_u32(lens, vdupq_n_u32(c.crc_len)), vdupq_n_u32(0xFFFF));
		const uint32_t pl[4] = {vgetq_lane_u32(plen, 0), vgetq_lane_u32(plen, 1), vgetq_lane_u32(plen, 2),
					vgetq_lane_u32(plen, 3)};
		const uint64x2_t dv[4] = {d0, d1, d2, d3};
		const uint64x1_t rearm = vdup_n_u64(c.rearm_word);
		for (unsigned i = 0; i < 4; i++) {
			auto *b = reinterpret_cast<uint8_t *>(m[i]);
			vst1q_u64(reinterpret_cast<uint64_t *>(b + offsetof(ovx_mbuf, data_off)),
				  vcombine_u64(rearm, vdup_n_u64(fl[i])));
			const uint32x4_t q0 = vreinterpretq_u32_u64(dv[i]);
			const uint32_t ptype =
				c.ptype_map[(vgetq_lane_u64(dv[i], 1) >> I40E_RX_DESC_PTYPE_SHIFT) & I40E_RX_DESC_PTYPE_MASK];
			uint32x4_t w = vdupq_n_u32(ptype);
			w = vsetq_lane_u32(pl[i], w, 1);
			w = vsetq_lane_u32(pl[i] | (vgetq_lane_u32(q0, 0) & 0xFFFF0000u), w, 2);
			w = vsetq_lane_u32(vgetq_lane_u32(q0, 1), w, 3);
			vst1q_u32(reinterpret_cast<uint32_t *>(b + offsetof(ovx_mbuf, packet_type)), w);
		}
	}
	static void post(volatile i40e_32byte_rx_desc *d, uint64_t addr)
	{
		vst1q_u64(const_cast<uint64_t *>(reinterpret_cast<volatile uint64_t *>(d)),
			  vcombine_u64(vdup_n_u64(addr), vdup_n_u64(0)));
	}
};

static_assert(offsetof(ovx_mbuf, ol_flags) == offsetof(ovx_mbuf, data_off) + 8);
static_assert(offsetof(ovx_mbuf, pkt_len) == offsetof(ovx_mbuf, packet_type) + 4 &&
	      offsetof(ovx_mbuf, data_len) == offsetof(ovx_mbuf, packet_type) + 8 &&
	      offsetof(ovx_mbuf, vlan_tci) == offsetof(ovx_mbuf, packet_type) + 10 &&
	      offsetof(ovx_mbuf, hash) == offsetof(ovx_mbuf, packet_type) + 12);

} // namespace

bool i40e_vec_unit_available()
{
	return ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) == 1;
}

uint16_t i40e_recv_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_raw<neon_lanes>(static_cast<i40e_rx_queue *>(rx_queue), rx_pkts, nb_pkts, nullptr);
}

uint16_t i40e_recv_scattered_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_scattered<neon_lanes>(static_cast<i40e_rx_queue *>(rx_queue), rx_pkts, nb_pkts);
}

} // namespace ovx::i40e
