/*
 * The driver's reading of the queue descriptors and packet types against
 * the model's, field by field: one misreading shows here as a
 * disagreement instead of passing on both sides.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../i40e_desc.h"
#include "../i40e_rxtx.h"
#include "i40e_model_desc.h"

namespace {

using namespace ovx::i40e;
namespace D = ovx::model::i40e_desc;

// One row pairs the driver's idea of a field with the model's. Both are reduced to a quadword's
// byte offset and a mask already shifted into place, so that constants written in different styles
// can be compared directly.
struct Field {
	const char *name;
	unsigned byte;	/* the quadword's place in the descriptor */
	uint64_t mask;	/* the field's bits in it */
	// The model's own description, which carries a byte offset and yields its mask through mask().
	D::F model;
};

// Builds an in-place mask from a shift and a width: bits(32, 16) is 0xFFFF << 32, or
// 0x0000FFFF00000000.
constexpr uint64_t bits(unsigned shift, unsigned width)
{
	// A 64-bit value may not be shifted by 64 in C++, so the full width is handled apart from the
	// subtraction.
	return (width >= 64 ? ~0ull : (1ull << width) - 1) << shift;
}

// The driver column is built from the driver's own macros and structure offsets, never from the
// model's constants. Keep it so when adding a row, or the two sides would agree by construction.
TEST(I40eDescLayout, DriverAndModelFieldsAgree)
{
	// Some driver masks are already in place, such as the DD bit; others are unshifted and get
	// their shift here, with a cast to 64 bits where the upper bits could otherwise be lost. Where
	// a row uses offsetof, the structure's layout is checked along with the mask. A member in the
	// upper half of a quadword needs converting: fd_id starts four bytes in, hence the offset
	// minus 4 and bits 32 to 63, and l2tag2 turns its byte offset into a bit shift by multiplying
	// by eight.
	const std::vector<Field> fields = {
		/* receive, read and write-back */
		{"rx pkt_addr", offsetof(i40e_32byte_rx_desc, read.pkt_addr), ~0ull, D::RX_PKT_ADDR},
		{"rx hdr_addr", offsetof(i40e_32byte_rx_desc, read.hdr_addr), ~0ull, D::RX_HDR_ADDR},
		{"rx L2TAG1", 0, bits(I40E_RX_DESC_QW0_L2TAG1_SHIFT, 16), D::RX_L2TAG1},
		{"rx RSS", 0, bits(I40E_RX_DESC_QW0_RSS_SHIFT, 32), D::RX_RSS},
		{"rx DD", 8, I40E_RX_DESC_STATUS_DD, D::RX_DD},
		{"rx EOF", 8, I40E_RX_DESC_STATUS_EOF, D::RX_EOP},
		{"rx L2TAG1P", 8, I40E_RX_DESC_STATUS_L2TAG1P, D::RX_L2TAG1P},
		{"rx FLM", 8, I40E_RX_DESC_STATUS_FLM, D::RX_FLM},
		{"rx FLTSTAT", 8, I40E_RX_DESC_STATUS_FLTSTAT_MASK, D::RX_FLTSTAT},
		{"rx errors", 8, I40E_RX_DESC_ERROR_MASK, D::RX_ERR_ALL},
		{"rx IPE", 8, I40E_RX_DESC_ERROR_IPE, D::RX_ERR_IPE},
		{"rx L4E", 8, I40E_RX_DESC_ERROR_L4E, D::RX_ERR_L4E},
		{"rx EIPE", 8, I40E_RX_DESC_ERROR_EIPE, D::RX_ERR_EIPE},
		{"rx PTYPE", 8, I40E_RX_DESC_PTYPE_MASK << I40E_RX_DESC_PTYPE_SHIFT, D::RX_PTYPE},
		{"rx LENGTH_PBUF", 8, I40E_RX_DESC_LENGTH_PBUF_MASK << I40E_RX_DESC_LENGTH_PBUF_SHIFT, D::RX_LEN},
		{"rx L2TAG2P", 16, I40E_RX_DESC_EXT_STATUS_L2TAG2P, D::RX_L2TAG2P},
		{"rx FLEXBL", 16, bits(I40E_RX_DESC_EXT_STATUS_FLEXBL_SHIFT, 2), D::RX_FLEXBL},
		{"rx FLEXBH", 16, bits(I40E_RX_DESC_EXT_STATUS_FLEXBH_SHIFT, 2), D::RX_FLEXBH},
		{"rx L2TAG2_2", 16, bits(I40E_RX_DESC_QW2_L2TAG2_2_SHIFT, 16), D::RX_L2TAG2},
		{"rx flex low", 24, bits(0, 32), D::RX_FLEX_LO},
		{"rx flex high / FD id", 24, bits(I40E_RX_DESC_QW3_HI_SHIFT, 32), D::RX_FLEX_HI},
		/* transmit data */
		{"tx buffer_addr", offsetof(i40e_tx_desc, buffer_addr), ~0ull, D::TX_ADDR},
		{"tx DTYPE", offsetof(i40e_tx_desc, cmd_type_offset_bsz), I40E_TXD_QW1_DTYPE_MASK, D::TX_DTYPE},
		{"tx CMD", 8, bits(I40E_TXD_QW1_CMD_SHIFT, 10), D::TX_CMD},
		{"tx MACLEN", 8, bits(I40E_TXD_QW1_OFFSET_SHIFT + I40E_TX_DESC_LENGTH_MACLEN_SHIFT, 7), D::TX_MACLEN},
		{"tx IPLEN", 8, bits(I40E_TXD_QW1_OFFSET_SHIFT + I40E_TX_DESC_LENGTH_IPLEN_SHIFT, 7), D::TX_IPLEN},
		{"tx L4LEN", 8, bits(I40E_TXD_QW1_OFFSET_SHIFT + I40E_TX_DESC_LENGTH_L4_FC_LEN_SHIFT, 4), D::TX_L4LEN},
		{"tx BUF_SZ", 8, I40E_TXD_QW1_TX_BUF_SZ_MASK << I40E_TXD_QW1_TX_BUF_SZ_SHIFT, D::TX_SIZE},
		{"tx L2TAG1", 8, bits(I40E_TXD_QW1_L2TAG1_SHIFT, 16), D::TX_L2TAG1},
		/* transmit context */
		{"ctx EIPT", offsetof(i40e_tx_context_desc, tunneling_params), bits(0, 2), D::CTX_EIPT},
		{"ctx EXT_IPLEN", 0, bits(I40E_TXD_CTX_QW0_EXT_IPLEN_SHIFT, 7), D::CTX_EIPLEN},
		{"ctx NATT", 0, bits(I40E_TXD_CTX_QW0_NATT_SHIFT, 2), D::CTX_L4TUNT},
		{"ctx NATLEN", 0, bits(I40E_TXD_CTX_QW0_NATLEN_SHIFT, 7), D::CTX_L4TUNLEN},
		{"ctx L2TAG2", 0, bits(8 * offsetof(i40e_tx_context_desc, l2tag2), 16), D::CTX_L2TAG2},
		{"ctx DTYPE", offsetof(i40e_tx_context_desc, type_cmd_tso_mss), I40E_TXD_QW1_DTYPE_MASK, D::CTX_DTYPE},
		{"ctx TSO", 8, I40E_TX_CTX_DESC_TSO << I40E_TXD_CTX_QW1_CMD_SHIFT, D::CTX_TSO},
		{"ctx IL2TAG2", 8, I40E_TX_CTX_DESC_IL2TAG2 << I40E_TXD_CTX_QW1_CMD_SHIFT, D::CTX_IL2TAG2},
		{"ctx TSO_LEN", 8, bits(I40E_TXD_CTX_QW1_TSO_LEN_SHIFT, 20), D::CTX_TSO_LEN},
		{"ctx MSS", 8, bits(I40E_TXD_CTX_QW1_MSS_SHIFT, 14), D::CTX_MSS},
		/* filter programming: words 0 and 2 are the low halves of the quadwords */
		{"fd QINDEX", offsetof(i40e_filter_program_desc, qindex_flex_ptype_vsi),
		 uint64_t(I40E_TXD_FLTR_QW0_QINDEX_MASK) << I40E_TXD_FLTR_QW0_QINDEX_SHIFT, D::FD_QINDEX},
		{"fd FLEXOFF", 0, uint64_t(I40E_TXD_FLTR_QW0_FLEXOFF_MASK) << I40E_TXD_FLTR_QW0_FLEXOFF_SHIFT, D::FD_FLEXOFF},
		{"fd PCTYPE", 0, uint64_t(I40E_TXD_FLTR_QW0_PCTYPE_MASK) << I40E_TXD_FLTR_QW0_PCTYPE_SHIFT, D::FD_PCTYPE},
		{"fd DEST_VSI", 0, uint64_t(I40E_TXD_FLTR_QW0_DEST_VSI_MASK) << I40E_TXD_FLTR_QW0_DEST_VSI_SHIFT,
		 D::FD_DEST_VSI},
		{"fd DTYPE", offsetof(i40e_filter_program_desc, dtype_cmd_cntindex), I40E_TXD_QW1_DTYPE_MASK, D::FD_DTYPE},
		{"fd PCMD", 8, bits(I40E_TXD_FLTR_QW1_PCMD_SHIFT, 2), D::FD_PCMD},
		{"fd DEST", 8, bits(I40E_TXD_FLTR_QW1_DEST_SHIFT, 2), D::FD_DEST},
		{"fd CNT_ENA", 8, I40E_TXD_FLTR_QW1_CNT_ENA, D::FD_CNT_ENA},
		{"fd FD_STATUS", 8, uint64_t(I40E_TXD_FLTR_QW1_FD_STATUS_MASK) << I40E_TXD_FLTR_QW1_FD_STATUS_SHIFT,
		 D::FD_STATUS},
		{"fd CNTINDEX", 8, uint64_t(I40E_TXD_FLTR_QW1_CNTINDEX_MASK) << I40E_TXD_FLTR_QW1_CNTINDEX_SHIFT,
		 D::FD_CNTINDEX},
		{"fd FD_ID", offsetof(i40e_filter_program_desc, fd_id) - 4, bits(32, 32), D::FD_ID},
		/* programming status */
		{"status FD id", 0, bits(32, 32), D::PS_FD_ID},
		{"status DD", 8, I40E_RX_DESC_STATUS_DD, D::PS_DD},
		{"status PROG_ID", 8, I40E_RX_PROG_STATUS_DESC_PROG_ID_MASK << I40E_RX_PROG_STATUS_DESC_PROG_ID_SHIFT,
		 D::PS_PROG_ID},
		{"status ERROR", 8, I40E_RX_PROG_STATUS_DESC_QW1_ERROR_MASK << I40E_RX_PROG_STATUS_DESC_QW1_ERROR_SHIFT,
		 D::PS_ERROR},
		{"status LENGTH", 8, I40E_RX_PROG_STATUS_DESC_LENGTH_MASK << I40E_RX_PROG_STATUS_DESC_LENGTH_SHIFT,
		 D::PS_LENGTH},
	};
	// The checks are EXPECT, not ASSERT, so one run reports every field that disagrees, by name.
	for (const Field &f : fields) {
		// The offset is compared apart from the mask because equal masks can sit in different
		// quadwords: the DD bit and a field of the first quadword could otherwise be confused.
		EXPECT_EQ(f.byte, f.model.byte) << f.name;
		EXPECT_EQ(f.mask, f.model.mask()) << f.name;
	}
}

// The field test above proves where the bits are; this one proves that both sides put the same
// codes into them.
TEST(I40eDescLayout, DriverAndModelValuesAgree)
{
	struct Value {
		const char *name;
		uint64_t driver, model;
	};
	// The driver's IIPT and L4T constants are already shifted within the command field, while the
	// model keeps the bare codes, so the model's side is shifted here. The EIPT and tunnel codes
	// are compared as they stand, with no shift on either side.
	const Value values[] = {
		{"filter status RSS", I40E_RX_DESC_FLTSTAT_RSS_HASH, D::FLTSTAT_RSS},
		{"flex low bytes", I40E_RX_DESC_FLEXBL_FLEX, D::FLEXBL_FLEX},
		{"flex high FD id", I40E_RX_DESC_FLEXBH_FD_ID, D::FLEXBH_FD_ID},
		{"flex high bytes", I40E_RX_DESC_FLEXBH_FLEX, D::FLEXBH_FLEX},
		{"dtype data", I40E_TX_DESC_DTYPE_DATA, D::DTYPE_DATA},
		{"dtype context", I40E_TX_DESC_DTYPE_CONTEXT, D::DTYPE_CONTEXT},
		{"dtype done", I40E_TX_DESC_DTYPE_DESC_DONE, D::DTYPE_DONE},
		{"EOP", I40E_TX_DESC_CMD_EOP, D::CMD_EOP},
		{"RS", I40E_TX_DESC_CMD_RS, D::CMD_RS},
		{"ICRC", I40E_TX_DESC_CMD_ICRC, D::CMD_ICRC},
		{"IL2TAG1", I40E_TX_DESC_CMD_IL2TAG1, D::CMD_IL2TAG1},
		{"IIPT IPv6", I40E_TX_DESC_CMD_IIPT_IPV6, D::IIPT_IPV6 << D::CMD_IIPT_SHIFT},
		{"IIPT IPv4", I40E_TX_DESC_CMD_IIPT_IPV4, D::IIPT_IPV4 << D::CMD_IIPT_SHIFT},
		{"IIPT IPv4 csum", I40E_TX_DESC_CMD_IIPT_IPV4_CSUM, D::IIPT_IPV4_CSUM << D::CMD_IIPT_SHIFT},
		{"L4T TCP", I40E_TX_DESC_CMD_L4T_EOFT_TCP, D::L4T_TCP << D::CMD_L4T_SHIFT},
		{"L4T SCTP", I40E_TX_DESC_CMD_L4T_EOFT_SCTP, D::L4T_SCTP << D::CMD_L4T_SHIFT},
		{"L4T UDP", I40E_TX_DESC_CMD_L4T_EOFT_UDP, D::L4T_UDP << D::CMD_L4T_SHIFT},
		{"EIPT IPv6", I40E_TX_CTX_EXT_IP_IPV6, D::EIPT_IPV6},
		{"EIPT IPv4 no csum", I40E_TX_CTX_EXT_IP_IPV4_NO_CSUM, D::EIPT_IPV4_NO_CSUM},
		{"EIPT IPv4", I40E_TX_CTX_EXT_IP_IPV4, D::EIPT_IPV4},
		{"UDP tunnel", I40E_TXD_CTX_UDP_TUNNELING, D::TUNT_UDP},
		{"GRE tunnel", I40E_TXD_CTX_GRE_TUNNELING, D::TUNT_GRE},
		{"dtype filter programming", I40E_TX_DESC_DTYPE_FILTER_PROG, D::DTYPE_FILTER_PROG},
		{"add or update", I40E_FILTER_PROGRAM_DESC_PCMD_ADD_UPDATE, D::FD_PCMD_ADD},
		{"remove", I40E_FILTER_PROGRAM_DESC_PCMD_REMOVE, D::FD_PCMD_REMOVE},
		{"to drop", I40E_FILTER_PROGRAM_DESC_DEST_DROP_PACKET, D::FD_DEST_DROP},
		{"to the queue", I40E_FILTER_PROGRAM_DESC_DEST_DIRECT_PACKET_QINDEX, D::FD_DEST_QUEUE},
		{"to other", I40E_FILTER_PROGRAM_DESC_DEST_DIRECT_PACKET_OTHER, D::FD_DEST_OTHER},
		{"status id", I40E_RX_PROG_STATUS_DESC_FD_FILTER_STATUS, D::PS_ID_FD},
		{"status length", I40E_RX_PROG_STATUS_DESC_LENGTH, D::PS_LENGTH_VALUE},
		{"table full", I40E_RX_PROG_STATUS_DESC_FD_TBL_FULL, D::PS_ERR_TABLE_FULL},
		{"no entry", I40E_RX_PROG_STATUS_DESC_NO_FD_ENTRY, D::PS_ERR_NO_ENTRY},
	};
	// Both columns were widened to 64 bits when the table was built, so enum constants and macros
	// of different types compare by value.
	for (const Value &v : values)
		EXPECT_EQ(v.driver, v.model) << v.name;
}

// The driver translates a hardware packet type by indexing a 256-entry table. The model derives
// the same value from its own row for that type, so a wrong entry is reported with its index.
TEST(I40eDescLayout, PacketTypeTableEqualsTheModelsRows)
{
	// The array is left uninitialised on purpose of the check: the driver's function has to fill
	// all 256 entries, those of unassigned types included, for the loop to pass.
	uint32_t map[256];
	i40e_set_default_ptype_table(map);
	for (unsigned hw = 0; hw < 256; hw++)
		EXPECT_EQ(map[hw], D::ptype_value(D::ptype_row(hw))) << "hardware type " << hw;
}

} // namespace
