/* Offload flag names and lists, and the tx_offload bit positions. */
#include <gtest/gtest.h>

#include <string>

#include "ovx_mbuf.h"

namespace {

TEST(MbufFlags, SingleNames)
{
	struct row {
		uint64_t v;
		const char *rx; /* null: no name */
		const char *tx;
	};
	const row rows[] = {
		{0x1, "PKT_RX_VLAN", nullptr},
		{0x8, "PKT_RX_L4_CKSUM_BAD", nullptr},
		{0x100, "PKT_RX_L4_CKSUM_GOOD", nullptr},
		{0x108, "PKT_RX_L4_CKSUM_NONE", nullptr},
		{0x10, "PKT_RX_IP_CKSUM_BAD", nullptr},
		{0x80, "PKT_RX_IP_CKSUM_GOOD", nullptr},
		{0x90, "PKT_RX_IP_CKSUM_NONE", nullptr},
		{0x80000, "PKT_RX_SEC_OFFLOAD_FAILED", nullptr},
		/* The unnamed receive bit, zero field values and combinations. */
		{0x100000, nullptr, nullptr},
		{0, nullptr, nullptr},
		{0x3, nullptr, nullptr},
		{1ULL << 43, nullptr, "PKT_TX_SEC_OFFLOAD"},
		{1ULL << 45, nullptr, "PKT_TX_TUNNEL_VXLAN"},
		{5ULL << 45, nullptr, "PKT_TX_TUNNEL_MPLSINUDP"},
		{6ULL << 45, nullptr, nullptr},
		{1ULL << 52, nullptr, "PKT_TX_TCP_CKSUM"},
		{2ULL << 52, nullptr, "PKT_TX_SCTP_CKSUM"},
		{3ULL << 52, nullptr, "PKT_TX_UDP_CKSUM"},
		{1ULL << 57, nullptr, "PKT_TX_VLAN_PKT"},
		{1ULL << 60, nullptr, "PKT_TX_OUTER_IPV6"},
		{OVX_MBUF_INDIRECT, nullptr, nullptr},
	};
	for (const row &r : rows) {
		const char *rx = ovx_get_rx_ol_flag_name(r.v);
		const char *tx = ovx_get_tx_ol_flag_name(r.v);
		EXPECT_STREQ(rx, r.rx) << std::hex << r.v;
		EXPECT_STREQ(tx, r.tx) << std::hex << r.v;
	}
}

TEST(MbufFlags, Lists)
{
	struct row {
		bool rx;
		uint64_t flags;
		const char *text;
	};
	const row rows[] = {
		{true, 0, "PKT_RX_L4_CKSUM_UNKNOWN PKT_RX_IP_CKSUM_UNKNOWN "},
		{false, 0, "PKT_TX_L4_NO_CKSUM "},
		{true, PKT_RX_L4_CKSUM_NONE | PKT_RX_IP_CKSUM_GOOD | PKT_RX_VLAN_STRIPPED | PKT_RX_VLAN,
		 "PKT_RX_VLAN PKT_RX_L4_CKSUM_NONE PKT_RX_IP_CKSUM_GOOD PKT_RX_VLAN_STRIPPED "},
		/* The unnamed bit is walked but writes nothing. */
		{true, 0x100000 | PKT_RX_TIMESTAMP,
		 "PKT_RX_L4_CKSUM_UNKNOWN PKT_RX_IP_CKSUM_UNKNOWN PKT_RX_TIMESTAMP "},
		{false,
		 PKT_TX_SEC_OFFLOAD | PKT_TX_TUNNEL_GENEVE | PKT_TX_IPV4 | PKT_TX_UDP_CKSUM |
			 PKT_TX_IP_CKSUM | PKT_TX_VLAN_PKT,
		 "PKT_TX_VLAN_PKT PKT_TX_IP_CKSUM PKT_TX_UDP_CKSUM PKT_TX_IPV4 PKT_TX_TUNNEL_GENEVE "
		 "PKT_TX_SEC_OFFLOAD "},
	};
	for (const row &r : rows) {
		char buf[256];
		int ret = r.rx ? ovx_get_rx_ol_flag_list(r.flags, buf, sizeof(buf))
			       : ovx_get_tx_ol_flag_list(r.flags, buf, sizeof(buf));
		EXPECT_EQ(ret, 0);
		EXPECT_STREQ(buf, r.text);
	}
}

TEST(MbufFlags, ListTooSmall)
{
	char buf[32];
	EXPECT_EQ(ovx_get_rx_ol_flag_list(0, buf, 0), -1);
	EXPECT_EQ(ovx_get_tx_ol_flag_list(0, buf, 0), -1);
	/* "PKT_RX_L4_CKSUM_UNKNOWN " takes 24 bytes; the next name does not
	 * fit in the 6 left and is cut there. */
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(ovx_get_rx_ol_flag_list(0, buf, 30), -1);
	EXPECT_STREQ(buf, "PKT_RX_L4_CKSUM_UNKNOWN PKT_R");
	EXPECT_EQ(buf[31], 'x') << "nothing written past the given size";
	EXPECT_EQ(ovx_get_tx_ol_flag_list(0, buf, 20), 0);
	EXPECT_EQ(ovx_get_tx_ol_flag_list(0, buf, 19), -1);
}

/* Fast paths and the kernel NIC interface read tx_offload by bit position:
 * each field lands where it should and leaves its neighbours alone. */
TEST(MbufFlags, TxOffloadBitPositions)
{
	struct ovx_mbuf m;
	memset(&m, 0, sizeof(m));
	m.tx_offload = ~0ULL;
	ovx_mbuf_set_l3_len(&m, 0);
	EXPECT_EQ(m.tx_offload, ~(0x1FFULL << 7));
	ovx_mbuf_set_l3_len(&m, 0x3FF); /* too wide: cut to 9 bits */
	EXPECT_EQ(m.tx_offload, ~0ULL);

	m.tx_offload = 0;
	ovx_mbuf_set_l2_len(&m, 14);
	ovx_mbuf_set_l3_len(&m, 20);
	ovx_mbuf_set_l4_len(&m, 32);
	ovx_mbuf_set_tso_segsz(&m, 1448);
	ovx_mbuf_set_outer_l3_len(&m, 40);
	ovx_mbuf_set_outer_l2_len(&m, 18);
	const uint64_t want = 14ULL | 20ULL << 7 | 32ULL << 16 | 1448ULL << 24 | 40ULL << 40 |
			      18ULL << 49;
	EXPECT_EQ(m.tx_offload, want);
	EXPECT_EQ(ovx_mbuf_tx_offload(14, 20, 32, 1448, 40, 18), want);
	EXPECT_EQ(ovx_mbuf_l2_len(&m), 14u);
	EXPECT_EQ(ovx_mbuf_l3_len(&m), 20u);
	EXPECT_EQ(ovx_mbuf_l4_len(&m), 32u);
	EXPECT_EQ(ovx_mbuf_tso_segsz(&m), 1448u);
	EXPECT_EQ(ovx_mbuf_outer_l3_len(&m), 40u);
	EXPECT_EQ(ovx_mbuf_outer_l2_len(&m), 18u);
}

} // namespace
