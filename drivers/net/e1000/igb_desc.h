/*
 * The advanced descriptors the igb port's queues use (16 bytes each,
 * little-endian) and their bits. The burst code needs nothing else of the
 * controller to read and write them.
 */
#ifndef IGB_DESC_H
#define IGB_DESC_H

#include <stddef.h>
#include <stdint.h>

namespace ovx::igb {

/* Receive descriptor: the read form the driver writes, the write-back form
 * the device returns in the same 16 bytes. */
union e1000_adv_rx_desc {
	struct {
		uint64_t pkt_addr;
		uint64_t hdr_addr;
	} read;
	struct {
		uint16_t pkt_info; /* RSS type 0-3, packet type 4-10, 15: no packet type */
		uint16_t hdr_info;
		uint32_t rss;
		uint32_t status_error;
		uint16_t length;
		uint16_t vlan;
	} wb;
};
static_assert(sizeof(e1000_adv_rx_desc) == 16);
static_assert(offsetof(e1000_adv_rx_desc, wb.status_error) == 8 && offsetof(e1000_adv_rx_desc, wb.vlan) == 14);

constexpr uint32_t E1000_RXD_STAT_DD = 1u << 0;
constexpr uint32_t E1000_RXD_STAT_EOP = 1u << 1;
constexpr uint32_t E1000_RXD_STAT_VP = 1u << 3;
constexpr uint32_t E1000_RXDEXT_STATERR_LB = 1u << 18;
constexpr uint32_t E1000_RXDEXT_STATERR_L4E = 1u << 29;
constexpr uint32_t E1000_RXDEXT_STATERR_IPE = 1u << 30;
constexpr uint16_t IGB_PKT_INFO_RSS_TYPE_MASK = 0x000F;
constexpr uint16_t IGB_PKT_INFO_PTYPE_SHIFT = 4;
constexpr uint16_t IGB_PKT_INFO_PTYPE_MASK = 0x7F;
constexpr uint16_t IGB_PKT_INFO_NO_PTYPE = 0x8000;

/* Transmit data descriptor (read form) and context descriptor. */
struct e1000_adv_tx_desc {
	uint64_t buffer_addr;
	uint32_t cmd_type_len;
	uint32_t olinfo_status; /* write-back: bit 0 descriptor done */
};
struct e1000_adv_tx_context_desc {
	uint32_t vlan_macip_lens;
	uint32_t seqnum_seed;
	uint32_t type_tucmd_mlhl;
	uint32_t mss_l4len_idx;
};
static_assert(sizeof(e1000_adv_tx_desc) == 16 && sizeof(e1000_adv_tx_context_desc) == 16);

constexpr uint32_t E1000_TXD_STAT_DD = 1u << 0;
constexpr uint32_t E1000_ADVTXD_DTYP_DATA = 0x00300000;
constexpr uint32_t E1000_ADVTXD_DCMD_EOP = 1u << 24;
constexpr uint32_t E1000_ADVTXD_DCMD_IFCS = 1u << 25;
constexpr uint32_t E1000_ADVTXD_DCMD_RS = 1u << 27;
constexpr uint32_t E1000_ADVTXD_DCMD_DEXT = 1u << 29;
constexpr uint32_t E1000_ADVTXD_DCMD_VLE = 1u << 30;
constexpr uint32_t E1000_ADVTXD_DCMD_TSE = 1u << 31;
constexpr uint32_t E1000_ADVTXD_POPTS_IXSM = 1u << 8;
constexpr uint32_t E1000_ADVTXD_POPTS_TXSM = 1u << 9;
constexpr uint32_t E1000_ADVTXD_PAYLEN_SHIFT = 14;
constexpr uint32_t E1000_ADVTXD_IDX_SHIFT = 4;
constexpr uint32_t E1000_ADVTXD_TUCMD_IPV4 = 1u << 10;
constexpr uint32_t E1000_ADVTXD_TUCMD_L4T_UDP = 0u << 11;
constexpr uint32_t E1000_ADVTXD_TUCMD_L4T_TCP = 1u << 11;
constexpr uint32_t E1000_ADVTXD_TUCMD_L4T_SCTP = 2u << 11;
constexpr uint32_t E1000_ADVTXD_TUCMD_L4T_RSV = 3u << 11;
constexpr uint32_t E1000_ADVTXD_DTYP_CTXT = 0x00200000;
constexpr uint32_t E1000_ADVTXD_L4LEN_SHIFT = 8;
constexpr uint32_t E1000_ADVTXD_MSS_SHIFT = 16;

} // namespace ovx::igb

#endif /* IGB_DESC_H */
