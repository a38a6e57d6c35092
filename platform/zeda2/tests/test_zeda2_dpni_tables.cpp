/*
 * The network-interface model's reading of the frame descriptor, the
 * scatter-gather entry and the annotation beside the network driver's
 * named constants: the two are transcribed apart and must agree.
 */
#include <gtest/gtest.h>

#include "zeda2_dpni_model.h"
#include "zeda2_fd.h"

namespace z = ovx::zeda2_model;

namespace {

// Sets the two sets of constants side by side without running a device. One test walks a table of
// value pairs that must be equal, widened to 64 bits so that masks, shifts and byte offsets share
// one comparison. The other takes values that need not be equal and checks only whether they share
// a bit with the driver's masks.
struct Row {
	const char *name;
	uint64_t model, driver;
};

// #d keeps the driver argument as it is spelled, not its value, so a failing row prints a name
// such as ZEDA2_FD_BPID_MASK.
#define ROW(m, d) Row{#d, uint64_t(m), uint64_t(d)}

// The WORD_ rows subtract 1 because the model's word numbers run one above the driver's indexes.
// The rows that join an L3 and an L4 value need exact equality, so one extra bit on either side
// fails them.
const Row rows[] = {
	ROW(z::fdesc::BPID_MASK, ZEDA2_FD_BPID_MASK),
	ROW(z::fdesc::INVALID_POOL, ZEDA2_FD_IVP),
	ROW(z::fdesc::OFFSET_SHIFT, ZEDA2_FD_OFFSET_SHIFT),
	ROW(z::fdesc::OFFSET_MASK, ZEDA2_FD_OFFSET_MASK),
	ROW(z::fdesc::FORMAT_SHIFT, ZEDA2_FD_FORMAT_SHIFT),
	ROW(z::fdesc::FORMAT_SINGLE, ZEDA2_FD_SINGLE),
	ROW(z::fdesc::FORMAT_LIST, ZEDA2_FD_LIST),
	ROW(z::fdesc::FORMAT_SG, ZEDA2_FD_SG),
	ROW(z::fdesc::SGE_FINAL, ZEDA2_SG_FINAL),
	ROW(z::fdesc::SGE_BYTES, sizeof(struct qbman_sge)),
	ROW(z::fdesc::SGE_LEN, offsetof(struct qbman_sge, length)),
	ROW(z::fdesc::SGE_BPID_OFFSET, offsetof(struct qbman_sge, fin_bpid_offset)),
	ROW(z::fdesc::LEN, offsetof(struct qbman_fd, len)),
	ROW(z::fdesc::BPID_OFFSET, offsetof(struct qbman_fd, bpid_offset)),
	ROW(z::fdesc::FRC, offsetof(struct qbman_fd, frc)),
	ROW(z::fdesc::FLC, offsetof(struct qbman_fd, flc)),
	ROW(z::annot::WORD_TIMESTAMP - 1, ZEDA2_ANNOT_TIMESTAMP),
	ROW(z::annot::WORD_L2 - 1, ZEDA2_ANNOT_L2),
	ROW(z::annot::WORD_L3L4 - 1, ZEDA2_ANNOT_L3L4),
	ROW(z::annot::WORD_TCI - 1, ZEDA2_ANNOT_TCI),
	ROW(z::annot::WORD_ERRORS - 1, ZEDA2_ANNOT_CSUM),
	ROW(z::annot::L2_ARP, ZEDA2_L2_ARP),
	ROW(z::annot::L2_QINQ, ZEDA2_L2_VLAN_N),
	ROW(z::annot::L2_VLAN, ZEDA2_L2_VLAN_1),
	ROW(z::annot::L2_ETH, ZEDA2_L2_ETH_MAC),
	ROW(z::annot::ERR_L4_CSUM, ZEDA2_CSUM_L4_ERR),
	ROW(z::annot::ERR_L3_CSUM, ZEDA2_CSUM_L3_ERR),
	/* The model's plain classes are the driver's fast constants. */
	ROW(z::annot::L3_IPV4 | z::annot::L4_OTHER, ZEDA2_W4_IPV4),
	ROW(z::annot::L3_IPV4 | z::annot::L4_UDP, ZEDA2_W4_IPV4_UDP),
	ROW(z::annot::L3_IPV4 | z::annot::L4_TCP, ZEDA2_W4_IPV4_TCP),
	ROW(z::annot::L3_IPV6 | z::annot::L4_OTHER, ZEDA2_W4_IPV6),
	ROW(z::annot::L3_IPV6 | z::annot::L4_UDP, ZEDA2_W4_IPV6_UDP),
	ROW(z::annot::L3_IPV6 | z::annot::L4_TCP, ZEDA2_W4_IPV6_TCP),
};

} // namespace

TEST(Zeda2DpniTables, ModelAndDriverAgree)
{
	// EXPECT lets the loop go on after a mismatch, so one run lists every row that differs.
	for (const Row &r : rows)
		EXPECT_EQ(r.model, r.driver) << r.name;
}

/* Each bit the model sets is one the driver reads for that meaning. */
TEST(Zeda2DpniTables, ModelBitsFallUnderTheDriversMasks)
{
	// A shared bit is enough here: a model value matching either the _1 or the _N mask passes.
	EXPECT_NE(z::annot::L3_IPV4 & (ZEDA2_L3_IPV4_1 | ZEDA2_L3_IPV4_N), 0u);
	EXPECT_NE(z::annot::L3_IPV6 & (ZEDA2_L3_IPV6_1 | ZEDA2_L3_IPV6_N), 0u);
	EXPECT_EQ(z::annot::L3_IPV4 & (ZEDA2_L3_IPV6_1 | ZEDA2_L3_IPV6_N), 0u);
	EXPECT_NE(z::annot::L3_IPV4_OPT & (ZEDA2_L3_OPT_1 | ZEDA2_L3_OPT_N), 0u);
	EXPECT_NE(z::annot::L3_IPV6_EXT & (ZEDA2_L3_OPT_1 | ZEDA2_L3_OPT_N), 0u);
	EXPECT_NE(z::annot::L3_IPV4_FRAG & ZEDA2_L3_FRAG_MASK, 0u);
	EXPECT_NE(z::annot::L3_IPV6_FRAG & ZEDA2_L3_FRAG_MASK, 0u);
	EXPECT_NE(z::annot::L4_UDP & ZEDA2_L4_UDP, 0u);
	EXPECT_NE(z::annot::L4_TCP & ZEDA2_L4_TCP, 0u);
	EXPECT_NE(z::annot::L4_SCTP & ZEDA2_L4_SCTP, 0u);
	EXPECT_NE(z::annot::L4_ICMP & ZEDA2_L4_ICMP, 0u);
	// A class that also carried the UDP bit would pass the driver's UDP test as well.
	for (uint64_t other : {z::annot::L4_TCP, z::annot::L4_SCTP, z::annot::L4_ICMP, z::annot::L4_OTHER})
		EXPECT_EQ(other & ZEDA2_L4_UDP, 0u);
	EXPECT_EQ(z::annot::L2_ETH & ZEDA2_L2_DETAIL_MASK, 0u) << "a plain frame takes the fast reading";
	EXPECT_NE(z::annot::L2_VLAN & ZEDA2_L2_DETAIL_MASK, 0u);
	EXPECT_NE(z::annot::L2_ARP & ZEDA2_L2_DETAIL_MASK, 0u);
}
