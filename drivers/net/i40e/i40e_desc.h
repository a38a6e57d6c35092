/*
 * The descriptors of the 40 GbE port's queues, little-endian quadwords:
 *
 *   receive, 32 bytes     read:       Q0 buffer address, Q1 header address (0), Q2, Q3 0
 *                         write-back: Q0 tags and hash, Q1 status/error/type/length,
 *                                     Q2 second tag and flex status, Q3 flex bytes
 *   transmit data, 16     Q0 buffer address, Q1 type/command/offsets/size/tag
 *   transmit context, 16  Q0 tunnel word and second tag, Q1 type/command/TSO length/MSS
 *
 * Every field and bit the burst code reads or writes is named here; the
 * burst code needs nothing else of the controller to use them.
 */
#ifndef I40E_DESC_H
#define I40E_DESC_H

#include <stddef.h>
#include <stdint.h>

namespace ovx::i40e {

union i40e_32byte_rx_desc {
	struct {
		uint64_t pkt_addr;
		uint64_t hdr_addr; /* writing it (0) clears the done bit */
		uint64_t rsvd1;
		uint64_t rsvd2;
	} read;
	struct {
		uint64_t qword0;
		uint64_t qword1;
		uint64_t qword2;
		uint64_t qword3;
	} wb;
};
static_assert(sizeof(i40e_32byte_rx_desc) == 32);
static_assert(offsetof(i40e_32byte_rx_desc, wb.qword1) == 8 && offsetof(i40e_32byte_rx_desc, wb.qword3) == 24);

/* Write-back Q0 */
constexpr unsigned I40E_RX_DESC_QW0_L2TAG1_SHIFT = 16; /* 16 bits */
constexpr unsigned I40E_RX_DESC_QW0_RSS_SHIFT = 32;    /* 32 bits */
/* Write-back Q1: status */
constexpr uint64_t I40E_RX_DESC_STATUS_DD = 1ull << 0;
constexpr uint64_t I40E_RX_DESC_STATUS_EOF = 1ull << 1;
constexpr uint64_t I40E_RX_DESC_STATUS_L2TAG1P = 1ull << 2;
constexpr uint64_t I40E_RX_DESC_STATUS_FLM = 1ull << 11;
constexpr unsigned I40E_RX_DESC_STATUS_FLTSTAT_SHIFT = 12;
constexpr uint64_t I40E_RX_DESC_STATUS_FLTSTAT_MASK = 3ull << I40E_RX_DESC_STATUS_FLTSTAT_SHIFT;
constexpr uint64_t I40E_RX_DESC_FLTSTAT_RSS_HASH = 3;
/* Write-back Q1: errors */
constexpr unsigned I40E_RX_DESC_ERROR_SHIFT = 19;
constexpr uint64_t I40E_RX_DESC_ERROR_MASK = 0x3Full << I40E_RX_DESC_ERROR_SHIFT; /* bits 19-24 */
constexpr uint64_t I40E_RX_DESC_ERROR_IPE = 1ull << 22;
constexpr uint64_t I40E_RX_DESC_ERROR_L4E = 1ull << 23;
constexpr uint64_t I40E_RX_DESC_ERROR_EIPE = 1ull << 24;
/* Write-back Q1: packet type and buffer length */
constexpr unsigned I40E_RX_DESC_PTYPE_SHIFT = 30;
constexpr uint64_t I40E_RX_DESC_PTYPE_MASK = 0xFF;
constexpr unsigned I40E_RX_DESC_LENGTH_PBUF_SHIFT = 38;
constexpr uint64_t I40E_RX_DESC_LENGTH_PBUF_MASK = 0x3FFF;
/* Write-back Q2 */
constexpr uint64_t I40E_RX_DESC_EXT_STATUS_L2TAG2P = 1ull << 0;
constexpr unsigned I40E_RX_DESC_EXT_STATUS_FLEXBL_SHIFT = 2; /* 2 bits */
constexpr unsigned I40E_RX_DESC_EXT_STATUS_FLEXBH_SHIFT = 4; /* 2 bits */
constexpr uint64_t I40E_RX_DESC_FLEXBL_FLEX = 1;
constexpr uint64_t I40E_RX_DESC_FLEXBH_FD_ID = 1, I40E_RX_DESC_FLEXBH_FLEX = 2;
constexpr unsigned I40E_RX_DESC_QW2_L2TAG2_2_SHIFT = 48; /* 16 bits */
/* Write-back Q3: flex bytes low in bits 0-31, flow-director id or flex high in 32-63 */
constexpr unsigned I40E_RX_DESC_QW3_HI_SHIFT = 32;

struct i40e_tx_desc {
	uint64_t buffer_addr;
	uint64_t cmd_type_offset_bsz;
};
struct i40e_tx_context_desc {
	uint32_t tunneling_params;
	uint16_t l2tag2;
	uint16_t rsvd;
	uint64_t type_cmd_tso_mss;
};
static_assert(sizeof(i40e_tx_desc) == 16 && sizeof(i40e_tx_context_desc) == 16);
static_assert(offsetof(i40e_tx_context_desc, l2tag2) == 4 && offsetof(i40e_tx_context_desc, type_cmd_tso_mss) == 8);

/* Data descriptor Q1 */
constexpr uint64_t I40E_TXD_QW1_DTYPE_MASK = 0xF;
constexpr uint64_t I40E_TX_DESC_DTYPE_DATA = 0x0, I40E_TX_DESC_DTYPE_CONTEXT = 0x1,
		   I40E_TX_DESC_DTYPE_DESC_DONE = 0xF;
constexpr unsigned I40E_TXD_QW1_CMD_SHIFT = 4;     /* 10 bits */
constexpr unsigned I40E_TXD_QW1_OFFSET_SHIFT = 16; /* 18 bits */
constexpr unsigned I40E_TXD_QW1_TX_BUF_SZ_SHIFT = 34;
constexpr uint64_t I40E_TXD_QW1_TX_BUF_SZ_MASK = 0x3FFF;
constexpr unsigned I40E_TXD_QW1_L2TAG1_SHIFT = 48;
/* Data descriptor command word */
constexpr uint32_t I40E_TX_DESC_CMD_EOP = 0x0001, I40E_TX_DESC_CMD_RS = 0x0002, I40E_TX_DESC_CMD_ICRC = 0x0004,
		   I40E_TX_DESC_CMD_IL2TAG1 = 0x0008;
constexpr uint32_t I40E_TX_DESC_CMD_IIPT_IPV6 = 0x0020, I40E_TX_DESC_CMD_IIPT_IPV4 = 0x0040,
		   I40E_TX_DESC_CMD_IIPT_IPV4_CSUM = 0x0060;
constexpr uint32_t I40E_TX_DESC_CMD_L4T_EOFT_TCP = 0x0100, I40E_TX_DESC_CMD_L4T_EOFT_SCTP = 0x0200,
		   I40E_TX_DESC_CMD_L4T_EOFT_UDP = 0x0300;
/* Data descriptor offset word: MAC length in 2-byte words, IP and L4 in 4-byte words */
constexpr unsigned I40E_TX_DESC_LENGTH_MACLEN_SHIFT = 0;  /* 7 bits */
constexpr unsigned I40E_TX_DESC_LENGTH_IPLEN_SHIFT = 7;   /* 7 bits */
constexpr unsigned I40E_TX_DESC_LENGTH_L4_FC_LEN_SHIFT = 14; /* 4 bits */

/* Context descriptor tunnel word (Q0 bits 0-31) */
constexpr uint32_t I40E_TX_CTX_EXT_IP_NONE = 0, I40E_TX_CTX_EXT_IP_IPV6 = 1, I40E_TX_CTX_EXT_IP_IPV4_NO_CSUM = 2,
		   I40E_TX_CTX_EXT_IP_IPV4 = 3; /* bits 0-1 */
constexpr unsigned I40E_TXD_CTX_QW0_EXT_IPLEN_SHIFT = 2; /* 7 bits, 4-byte words */
constexpr unsigned I40E_TXD_CTX_QW0_NATT_SHIFT = 9;      /* 2 bits */
constexpr uint32_t I40E_TXD_CTX_UDP_TUNNELING = 1, I40E_TXD_CTX_GRE_TUNNELING = 2;
constexpr unsigned I40E_TXD_CTX_QW0_NATLEN_SHIFT = 12; /* 7 bits, 2-byte words */
/* Context descriptor Q1 */
constexpr unsigned I40E_TXD_CTX_QW1_CMD_SHIFT = 4;
constexpr uint64_t I40E_TX_CTX_DESC_TSO = 0x01, I40E_TX_CTX_DESC_IL2TAG2 = 0x04; /* Q1 bits 4 and 6 */
constexpr unsigned I40E_TXD_CTX_QW1_TSO_LEN_SHIFT = 30; /* 20 bits */
constexpr unsigned I40E_TXD_CTX_QW1_MSS_SHIFT = 50;     /* 14 bits */

/* ---- the flow director's programming queue pair ----
 *
 *   filter programming, 16 bytes (transmit ring, before a data descriptor
 *   that carries the 512-byte programming packet)
 *     word 0  0-10 queue, 11-13 flex offset, 17-22 pctype, 23-31 VSI
 *     word 1  0
 *     word 2  0-3 type 8, 4-5 command, 7-8 destination, 11 counter on,
 *             13-14 FD status, 20-28 counter index
 *     word 3  FD id
 *   programming status (receive ring, 32 bytes): Q0 32-63 FD id;
 *     Q1 0 done, 2-4 programming id, 19-24 error, 38-63 length
 */
struct i40e_filter_program_desc {
	uint32_t qindex_flex_ptype_vsi;
	uint32_t rsvd;
	uint32_t dtype_cmd_cntindex;
	uint32_t fd_id;
};
static_assert(sizeof(i40e_filter_program_desc) == 16 && offsetof(i40e_filter_program_desc, fd_id) == 12);

constexpr unsigned I40E_TXD_FLTR_QW0_QINDEX_SHIFT = 0, I40E_TXD_FLTR_QW0_FLEXOFF_SHIFT = 11,
		   I40E_TXD_FLTR_QW0_PCTYPE_SHIFT = 17, I40E_TXD_FLTR_QW0_DEST_VSI_SHIFT = 23;
constexpr uint32_t I40E_TXD_FLTR_QW0_QINDEX_MASK = 0x7FF, I40E_TXD_FLTR_QW0_FLEXOFF_MASK = 0x7,
		   I40E_TXD_FLTR_QW0_PCTYPE_MASK = 0x3F, I40E_TXD_FLTR_QW0_DEST_VSI_MASK = 0x1FF;
constexpr uint32_t I40E_TX_DESC_DTYPE_FILTER_PROG = 0x8;
constexpr unsigned I40E_TXD_FLTR_QW1_PCMD_SHIFT = 4, I40E_TXD_FLTR_QW1_DEST_SHIFT = 7,
		   I40E_TXD_FLTR_QW1_FD_STATUS_SHIFT = 13, I40E_TXD_FLTR_QW1_CNTINDEX_SHIFT = 20;
constexpr uint32_t I40E_TXD_FLTR_QW1_CNT_ENA = 1u << 11, I40E_TXD_FLTR_QW1_FD_STATUS_MASK = 0x3,
		   I40E_TXD_FLTR_QW1_CNTINDEX_MASK = 0x1FF;
constexpr uint32_t I40E_FILTER_PROGRAM_DESC_PCMD_ADD_UPDATE = 1, I40E_FILTER_PROGRAM_DESC_PCMD_REMOVE = 2;
constexpr uint32_t I40E_FILTER_PROGRAM_DESC_DEST_DROP_PACKET = 0, I40E_FILTER_PROGRAM_DESC_DEST_DIRECT_PACKET_QINDEX = 1,
		   I40E_FILTER_PROGRAM_DESC_DEST_DIRECT_PACKET_OTHER = 2;
/* The data descriptor of the programming packet: end of packet, report
 * status and dummy. */
constexpr uint32_t I40E_TX_DESC_CMD_DUMMY = 0x0010;
constexpr uint32_t I40E_FDIR_PKT_LEN = 512;

constexpr unsigned I40E_RX_PROG_STATUS_DESC_PROG_ID_SHIFT = 2, I40E_RX_PROG_STATUS_DESC_QW1_ERROR_SHIFT = 19,
		   I40E_RX_PROG_STATUS_DESC_LENGTH_SHIFT = 38;
constexpr uint64_t I40E_RX_PROG_STATUS_DESC_PROG_ID_MASK = 0x7, I40E_RX_PROG_STATUS_DESC_QW1_ERROR_MASK = 0x3F,
		   I40E_RX_PROG_STATUS_DESC_LENGTH_MASK = 0x3FFFFFF;
constexpr uint64_t I40E_RX_PROG_STATUS_DESC_LENGTH = 0x2000000, I40E_RX_PROG_STATUS_DESC_FD_FILTER_STATUS = 1;
constexpr uint64_t I40E_RX_PROG_STATUS_DESC_FD_TBL_FULL = 1, I40E_RX_PROG_STATUS_DESC_NO_FD_ENTRY = 2;

} // namespace ovx::i40e

#endif /* I40E_DESC_H */
