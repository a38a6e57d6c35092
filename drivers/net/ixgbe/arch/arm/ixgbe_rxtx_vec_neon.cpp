/*
 * The NEON lane set of the 10 GbE vector bursts: four receive
 * descriptors loaded whole, each buffer's 16 bytes from the packet type on
 * built by one table shuffle and one 16-bit subtraction, the four status
 * and packet-info words gathered by zips for the flag table lookups; one
 * 16-byte store per transmit descriptor.
 */
#include <arm_neon.h>

#include "ixgbe_rxtx_vec.h"
#include "ovx_cpuflags.h"

namespace ovx::ixgbe {

namespace {

/* Descriptor bytes into the buffer's {packet type, packet length, data
 * length, VLAN tag, hash}; 0xFF gives 0. */
const uint8_t shuf_desc_to_mbuf[16] = {0xFF, 0xFF, 0xFF, 0xFF, 12, 13, 0xFF, 0xFF, 12, 13, 14, 15, 4, 5, 6, 7};
/* Offload flags by RSS type (low byte of the packet-info word). */
const uint8_t rss_flags_table[16] = {
	0, PKT_RX_RSS_HASH, PKT_RX_RSS_HASH, PKT_RX_RSS_HASH, 0, PKT_RX_RSS_HASH, 0, PKT_RX_RSS_HASH,
	PKT_RX_RSS_HASH, 0, 0, 0, 0, 0, 0, PKT_RX_FDIR,
};
static_assert(PKT_RX_RSS_HASH < 256 && PKT_RX_FDIR < 256);

struct neon_lanes {
	static void rx4(const volatile ixgbe_rx_desc *d, ovx_mbuf *const *m, const ixgbe_vec_rx_ctx &c, uint32_t st[4],
			uint16_t len[4])
	{
		const auto *p = const_cast<const uint32_t *>(reinterpret_cast<const volatile uint32_t *>(d));
		/* Last to first: a later descriptor done means the earlier ones are written. */
		const uint32x4_t d3 = vld1q_u32(p + 12);
		const uint32x4_t d2 = vld1q_u32(p + 8);
		const uint32x4_t d1 = vld1q_u32(p + 4);
		const uint32x4_t d0 = vld1q_u32(p);
		ovx_smp_rmb();
		const uint8x16_t shuf = vld1q_u8(shuf_desc_to_mbuf);
		const uint16_t crc = c.crc_len;
		const uint16_t sub_lanes[8] = {0, 0, crc, 0, crc, 0, 0, 0};
		const uint16x8_t sub = vld1q_u16(sub_lanes);
		const uint32x4_t dv[4] = {d0, d1, d2, d3};
		for (unsigned i = 0; i < 4; i++) {
			const uint8x16_t f = vqtbl1q_u8(vreinterpretq_u8_u32(dv[i]), shuf);
			vst1q_u8(reinterpret_cast<uint8_t *>(&m[i]->packet_type),
				 vreinterpretq_u8_u16(vsubq_u16(vreinterpretq_u16_u8(f), sub)));
		}
		/* {info, hash, status, length|tag} of each into one word per descriptor. */
		const uint32x4x2_t z01 = vzipq_u32(d0, d1), z23 = vzipq_u32(d2, d3);
		const uint32x4_t info = vcombine_u32(vget_low_u32(z01.val[0]), vget_low_u32(z23.val[0]));
		const uint32x4_t status = vcombine_u32(vget_low_u32(z01.val[1]), vget_low_u32(z23.val[1]));
		const uint32x4_t lenvlan = vcombine_u32(vget_high_u32(z01.val[1]), vget_high_u32(z23.val[1]));
		const uint8x16_t rss_idx = vreinterpretq_u8_u32(vandq_u32(info, vdupq_n_u32(IXGBE_RXDADV_RSSTYPE_MASK)));
		const uint32x4_t rss = vreinterpretq_u32_u8(vqtbl1q_u8(vld1q_u8(rss_flags_table), rss_idx));
		const uint32x4_t vp = vtstq_u32(status, vdupq_n_u32(IXGBE_RXDADV_STAT_VP));
		const uint32x4_t flags = vorrq_u32(rss, vandq_u32(vp, vdupq_n_u32(c.vlan_flags)));
		const uint64x2_t f01 = vmovl_u32(vget_low_u32(flags)), f23 = vmovl_u32(vget_high_u32(flags));
		m[0]->ol_flags = vgetq_lane_u64(f01, 0);
		m[1]->ol_flags = vgetq_lane_u64(f01, 1);
		m[2]->ol_flags = vgetq_lane_u64(f23, 0);
		m[3]->ol_flags = vgetq_lane_u64(f23, 1);
		vst1q_u32(st, status);
		vst1_u16(len, vmovn_u32(vandq_u32(lenvlan, vdupq_n_u32(0xFFFF))));
	}
	static void post(volatile ixgbe_rx_desc *d, uint64_t addr)
	{
		const uint64_t w[2] = {addr, 0};
		vst1q_u64(const_cast<uint64_t *>(reinterpret_cast<volatile uint64_t *>(d)), vld1q_u64(w));
	}
	static void tx1(volatile ixgbe_tx_desc *d, const ovx_mbuf *p, uint64_t flags)
	{
		const uint64_t w[2] = {p->buf_iova + p->data_off, (uint64_t(p->pkt_len) << 46) | flags | p->data_len};
		vst1q_u64(const_cast<uint64_t *>(reinterpret_cast<volatile uint64_t *>(d)), vld1q_u64(w));
	}
};

} // namespace

bool ixgbe_vec_unit_available()
{
	return ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) == 1;
}

uint16_t ixgbe_recv_pkts_vec(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_raw<neon_lanes>(static_cast<ixgbe_rx_queue *>(rxq), rx_pkts, nb_pkts, nullptr);
}

uint16_t ixgbe_recv_scattered_pkts_vec(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts)
{
	return vec::recv_scattered<neon_lanes>(static_cast<ixgbe_rx_queue *>(rxq), rx_pkts, nb_pkts);
}

uint16_t ixgbe_xmit_fixed_burst_vec(ixgbe_tx_queue *txq, ovx_mbuf **tx_pkts, uint16_t nb_pkts)
{
	return vec::xmit_fixed_burst<neon_lanes>(txq, tx_pkts, nb_pkts);
}

} // namespace ovx::ixgbe
