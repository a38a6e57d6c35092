/*
 * The descriptors of the 10 GbE port's queues, 16 bytes each, little-endian:
 *
 *   receive        read:       buffer address (+ headroom), header address (0)
 *                  write-back: packet info (RSS type, packet type, coalescing
 *                              count), RSS or filter hash, status/error word,
 *                              length, VLAN tag
 *   transmit data  read:       buffer address, command/type/length word,
 *                              offload/status word; write-back: status (done)
 *   transmit context           MAC/IP lengths and tag, tunnel or SA index,
 *                              type/command word, MSS/L4 length/slot word
 *
 * Every field and bit the queue and burst code reads or writes is named
 * here; the sizes are pinned so a change of layout fails the build.
 */
#ifndef IXGBE_DESC_H
#define IXGBE_DESC_H

#include <stddef.h>
#include <stdint.h>

namespace ovx::ixgbe {

union ixgbe_rx_desc {
	struct {
		uint64_t pkt_addr; /* buffer IO address + 128 */
		uint64_t hdr_addr; /* always 0 */
	} read;
	struct {
		uint32_t pkt_info;     /* bits 0-3 RSS type, 4-11 and 16 packet type, 15 ethertype match, 17-20 RSC count */
		uint32_t hash;         /* RSS hash; filter id (0-15) and hash (16-30) on a flow-director match */
		uint32_t status_error;
		uint16_t length;
		uint16_t vlan;
	} wb;
};

/* Write-back packet info */
constexpr uint32_t IXGBE_RXDADV_RSSTYPE_MASK = 0x0000000F;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_SHIFT = 4;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_IPV4 = 1u << 4;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_IPV4_EX = 1u << 5;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_IPV6 = 1u << 6;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_IPV6_EX = 1u << 7;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_TCP = 1u << 8;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_UDP = 1u << 9;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_SCTP = 1u << 10;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_VXLAN = 1u << 11; /* clear in a tunnel packet: NVGRE */
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_ETQF = 1u << 15;
constexpr uint32_t IXGBE_RXDADV_PKTTYPE_TUNNEL = 1u << 16;
constexpr uint32_t IXGBE_RXDADV_RSCCNT_SHIFT = 17;
constexpr uint32_t IXGBE_RXDADV_RSCCNT_MASK = 0xFu << 17;
/* Write-back status and errors */
constexpr uint32_t IXGBE_RXDADV_STAT_DD = 1u << 0;
constexpr uint32_t IXGBE_RXDADV_STAT_EOP = 1u << 1;
constexpr uint32_t IXGBE_RXDADV_STAT_VP = 1u << 3;
constexpr uint32_t IXGBE_RXDADV_NEXTP_SHIFT = 4;
constexpr uint32_t IXGBE_RXDADV_NEXTP_MASK = 0xFFFFu << 4;
constexpr uint32_t IXGBE_RXDADV_STAT_OUTERIPCS = 1u << 8;
constexpr uint32_t IXGBE_RXDADV_STAT_SECP = 1u << 17;
constexpr uint32_t IXGBE_RXDADV_ERR_OUTERIPER = 1u << 26;
constexpr uint32_t IXGBE_RXDADV_ERR_IPSEC_MASK = 3u << 27;
constexpr uint32_t IXGBE_RXDADV_ERR_TCPE = 1u << 30;
constexpr uint32_t IXGBE_RXDADV_ERR_IPE = 1u << 31;

union ixgbe_tx_desc {
	struct {
		uint64_t buffer_addr;   /* buffer IO address + data offset */
		uint32_t cmd_type_len;
		uint32_t olinfo_status;
	} read;
	struct {
		uint64_t rsvd;
		uint32_t nxtseq_seed;
		uint32_t status;        /* bit 0: done */
	} wb;
};

/* Data descriptor command/type/length word */
constexpr uint32_t IXGBE_ADVTXD_DTALEN_MASK = 0x0000FFFF;
constexpr uint32_t IXGBE_ADVTXD_OUTERIPCS = 1u << 17;
constexpr uint32_t IXGBE_ADVTXD_MAC_LINKSEC = 1u << 18;
constexpr uint32_t IXGBE_ADVTXD_DTYP_SHIFT = 20;
constexpr uint32_t IXGBE_ADVTXD_DTYP_CTXT = 2u << 20;
constexpr uint32_t IXGBE_ADVTXD_DTYP_DATA = 3u << 20;
constexpr uint32_t IXGBE_ADVTXD_DCMD_EOP = 1u << 24;
constexpr uint32_t IXGBE_ADVTXD_DCMD_IFCS = 1u << 25;
constexpr uint32_t IXGBE_ADVTXD_DCMD_RS = 1u << 27;
constexpr uint32_t IXGBE_ADVTXD_DCMD_DEXT = 1u << 29;
constexpr uint32_t IXGBE_ADVTXD_DCMD_VLE = 1u << 30;
constexpr uint32_t IXGBE_ADVTXD_DCMD_TSE = 1u << 31;
/* Data descriptor offload/status word */
constexpr uint32_t IXGBE_TXD_STAT_DD = 1u << 0; /* write-back */
constexpr uint32_t IXGBE_ADVTXD_IDX_SHIFT = 4;  /* bits 4-6 */
constexpr uint32_t IXGBE_ADVTXD_POPTS_IXSM = 1u << 8;
constexpr uint32_t IXGBE_ADVTXD_POPTS_TXSM = 1u << 9;
constexpr uint32_t IXGBE_ADVTXD_POPTS_IPSEC = 1u << 10;
constexpr uint32_t IXGBE_ADVTXD_PAYLEN_SHIFT = 14;

struct ixgbe_tx_ctx_desc {
	uint32_t vlan_macip_lens; /* bits 0-8 IP header, 9-15 MAC header, 16-31 VLAN tag */
	uint32_t seqnum_seed;     /* tunnel: 16-23 outer IP, 24-31 tunnel header; IPsec: 0-9 SA index */
	uint32_t type_tucmd_mlhl;
	uint32_t mss_l4len_idx;   /* bits 4-6 slot, 8-15 L4 header, 16-31 MSS */
};

constexpr uint32_t IXGBE_ADVTXD_MACLEN_SHIFT = 9;
constexpr uint32_t IXGBE_ADVTXD_VLAN_SHIFT = 16;
constexpr uint32_t IXGBE_ADVTXD_OUTER_IPLEN_SHIFT = 16;
constexpr uint32_t IXGBE_ADVTXD_TUNNEL_LEN_SHIFT = 24;
constexpr uint32_t IXGBE_ADVTXD_IPSEC_SA_INDEX_MASK = 0x3FF;
constexpr uint32_t IXGBE_ADVTXD_IPSEC_ESP_LEN_MASK = 0x1FF;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_IPV4 = 1u << 10;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_L4T_SHIFT = 11; /* 0 UDP, 1 TCP, 2 SCTP, 3 none */
constexpr uint32_t IXGBE_ADVTXD_TUCMD_L4T_UDP = 0u << 11;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_L4T_TCP = 1u << 11;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_L4T_SCTP = 2u << 11;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_L4T_RSV = 3u << 11;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_IPSEC_TYPE_ESP = 1u << 13;
constexpr uint32_t IXGBE_ADVTXD_TUCMD_IPSEC_ENCRYPT_EN = 1u << 14;
constexpr uint32_t IXGBE_ADVTXD_L4LEN_SHIFT = 8;
constexpr uint32_t IXGBE_ADVTXD_MSS_SHIFT = 16;

/* The layouts the controller reads, on every target. */
static_assert(sizeof(ixgbe_rx_desc) == 16 && sizeof(ixgbe_tx_desc) == 16 && sizeof(ixgbe_tx_ctx_desc) == 16);
static_assert(offsetof(ixgbe_rx_desc, wb.status_error) == 8 && offsetof(ixgbe_rx_desc, wb.length) == 12 &&
	      offsetof(ixgbe_rx_desc, wb.vlan) == 14 && offsetof(ixgbe_rx_desc, read.hdr_addr) == 8);
static_assert(offsetof(ixgbe_tx_desc, read.cmd_type_len) == 8 && offsetof(ixgbe_tx_desc, read.olinfo_status) == 12 &&
	      offsetof(ixgbe_tx_desc, wb.status) == 12);
static_assert(offsetof(ixgbe_tx_ctx_desc, seqnum_seed) == 4 && offsetof(ixgbe_tx_ctx_desc, type_tucmd_mlhl) == 8 &&
	      offsetof(ixgbe_tx_ctx_desc, mss_l4len_idx) == 12);

} // namespace ovx::ixgbe

#endif /* IXGBE_DESC_H */
