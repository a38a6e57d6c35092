/*
 * The 10 GbE transmit paths on the 82599 model, probed through the fake
 * PCI tree and UIO with strict mode on: packets go through prepare and the
 * chosen burst, the model sends them, and the frames its capture back end
 * holds are judged field by field and, where it is installed, by tshark
 * (no bad checksum, no gap in the TCP sequence).
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_model.h"
#include "model_offload.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_model_world.h"
#include "test_mbuf_chain.h"
#include "test_pcap.h"

namespace {

using ovx::model::Frame;

constexpr const char *MAIN = "0000:02:00.0";

/* Function 0 in strict mode, the link negotiated at once. */
auto *const g_world = ovx_test::CardWorld<ovx::model::Ixgbe82599Card>::install(
	[](auto &c) { c.function(0).fn().set_strict(0, true); c.knobs.anlp1_ms = 0; }, MAIN, 40);

const uint8_t mac_dst[6] = {0x02, 0, 0, 0, 0, 0xD}, mac_src[6] = {0x02, 0, 0, 0, 0, 0x5};
const uint8_t ip_src[4] = {192, 0, 2, 1}, ip_dst[4] = {198, 51, 100, 2};

/* An Ethernet/IPv4/TCP frame (IPv4 options in `nop_words`), the TCP
 * header with sequence number `seq` and flags `flags`, then `payload`
 * bytes of a counting pattern; header checksums left 0. */
std::vector<uint8_t> tcp_frame(size_t payload, uint8_t nop_words = 0, uint32_t seq = 1000, uint8_t flags = 0x18)
{
	test_frame f;
	f.eth(0x0800, mac_dst, mac_src).ipv4_hdr(6, ip_src, ip_dst, nop_words);
	f.be16(40000).be16(80).be16(uint16_t(seq >> 16)).be16(uint16_t(seq)).bytes(4).u8(0x50).u8(flags).be16(8192)
		.bytes(4);
	for (size_t i = 0; i < payload; i++)
		f.u8(uint8_t(i * 7));
	const size_t ip_len = f.size() - 14;
	f.b[14 + 2] = uint8_t(ip_len > 0xFFFF ? 0xFF : ip_len >> 8);
	f.b[14 + 3] = uint8_t(ip_len > 0xFFFF ? 0xFF : ip_len);
	f.b[14 + 4] = 0x12; /* id 0x1234 */
	f.b[14 + 5] = 0x34;
	return f.b;
}

std::vector<uint8_t> udp_frame(size_t payload)
{
	test_frame f;
	f.eth(0x0800, mac_dst, mac_src).ipv4_hdr(17, ip_src, ip_dst).udp_ports(5000, 6000).bytes(payload, 0xC3);
	return f.finish(false, false).b;
}

uint16_t be16(const Frame &f, size_t off)
{
	return uint16_t(f[off] << 8 | f[off + 1]);
}
uint32_t be32(const Frame &f, size_t off)
{
	return uint32_t(be16(f, off)) << 16 | be16(f, off + 2);
}

/* What tshark makes of the frames: one line of the fields asked for per
 * frame, or "" when tshark is not installed. */
std::string tshark(const std::deque<Frame> &frames, const std::string &fields, const std::string &filter = "")
{
	if (ovx_test::command_output("command -v tshark").empty())
		return "";
	const std::string path =
		ovx_test::write_pcap(std::vector<std::vector<uint8_t>>(frames.begin(), frames.end()), "ixgbe_tx");
	if (path.empty())
		return "";
	std::string cmd = "tshark -r " + path +
			  " -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE"
			  " -T fields -E separator=, " +
			  fields;
	if (!filter.empty())
		cmd += " -Y '" + filter + "'";
	const std::string out = ovx_test::command_output(cmd + " 2>/dev/null");
	unlink(path.c_str());
	return out;
}

bool have_tshark()
{
	return !ovx_test::command_output("command -v tshark").empty();
}

class IxgbeTxModel : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_TRUE(g_world->up) << g_world->why;
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(MAIN, &port_), 0);
		pool_ = ovx_pktmbuf_pool_create("ixgbe_tx_model", 1023, 0, 0, 2048 + 128, 0);
		ASSERT_NE(pool_, nullptr);
	}
	void TearDown() override
	{
		if (started_) {
			ovx_eth_dev_stop(port_);
			wire().captured.clear();
		}
		if (pool_ != nullptr) {
			EXPECT_EQ(ovx_mempool_avail_count(pool_), 1023u) << "a buffer was lost";
			ovx_mempool_free(pool_);
		}
	}

	/* One queue each way; the transmit queue on the full path unless `flags` say otherwise. */
	void start(uint32_t txq_flags = 0, uint16_t rs = 32)
	{
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 128, 0, nullptr, pool_), 0);
		ovx_eth_txconf tc{};
		tc.tx_rs_thresh = rs;
		tc.tx_free_thresh = 32;
		tc.txq_flags = txq_flags;
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, &tc), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		started_ = true;
		wire().captured.clear();
	}
	ovx::model::CaptureBackend &wire() { return g_world->card().function(0).data().capture(); }

	ovx_mbuf *chain(const std::vector<uint8_t> &frame, unsigned seg)
	{
		ovx_mbuf *m = test_pool_chain(pool_, frame, seg);
		EXPECT_NE(m, nullptr);
		return m;
	}
	/* Prepare, then the burst: every packet must pass both. */
	void send(std::vector<ovx_mbuf *> pkts)
	{
		const uint16_t n = uint16_t(pkts.size());
		ovx_eth_dev *dev = &ovx_eth_devices[port_];
		ASSERT_NE(dev->tx_prepare, nullptr);
		ASSERT_EQ(dev->tx_prepare(dev->data->tx_queues[0], pkts.data(), n), n) << ovx_errno;
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, pkts.data(), n), n);
	}

	uint16_t port_ = 0;
	ovx_mempool *pool_ = nullptr;
	bool started_ = false;
};

/* A 64 KB TCP payload segmented by an MSS of 1,460: each frame carries its
 * own IPv4 length and id, its sequence number, and the push and finish
 * flags only at the end; every checksum right. */
TEST_F(IxgbeTxModel, TsoOfSixtyFourKilobytes)
{
	start();
	constexpr unsigned PAYLOAD = 65536, MSS = 1460;
	ovx_mbuf *m = chain(tcp_frame(PAYLOAD, 0, 1000, 0x19 /* FIN PSH ACK */), 2048);
	ASSERT_EQ(m->nb_segs, 33);
	m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG;
	m->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, MSS, 0, 0);
	send({m});
	const unsigned frames = (PAYLOAD + MSS - 1) / MSS;
	ASSERT_EQ(wire().captured.size(), frames);
	uint32_t carried = 0;
	for (unsigned i = 0; i < frames; i++) {
		SCOPED_TRACE(i);
		const Frame &f = wire().captured[i];
		const unsigned len = i + 1 < frames ? MSS : PAYLOAD - MSS * (frames - 1);
		EXPECT_EQ(be16(f, 14 + 2), 40u + len);
		EXPECT_EQ(be16(f, 14 + 4), uint16_t(0x1234 + i));
		EXPECT_EQ(be32(f, 34 + 4), 1000u + carried);
		EXPECT_EQ(f[34 + 13], i + 1 < frames ? 0x10 : 0x19);
		const auto fi = ovx::model::parse_frame(f);
		EXPECT_TRUE(ovx::model::ipv4_checksum_ok(f, fi));
		EXPECT_TRUE(ovx::model::l4_checksum_ok(f, fi));
		carried += len;
	}
	EXPECT_EQ(carried, PAYLOAD);

	if (!have_tshark())
		GTEST_SKIP() << "tshark is not installed: the frames were checked by the test alone";
	const std::string statuses = tshark(wire().captured, "-e ip.checksum.status -e tcp.checksum.status");
	std::string want;
	for (unsigned i = 0; i < frames; i++)
		want += "1,1\n";
	EXPECT_EQ(statuses, want);
	EXPECT_EQ(tshark(wire().captured, "-e frame.number",
			 "tcp.analysis.lost_segment || tcp.analysis.retransmission || tcp.analysis.out_of_order"),
		  "");
}

/* IPv4 and TCP/UDP checksums the controller completes from the sums
 * prepare wrote, a header with options among them, and a tag inserted. */
TEST_F(IxgbeTxModel, ChecksumsAfterPrepareAndVlanInsert)
{
	start();
	ovx_mbuf *plain = chain(tcp_frame(200), 2048);
	plain->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	plain->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
	ovx_mbuf *options = chain(tcp_frame(300, 2), 2048);
	options->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	options->tx_offload = ovx_mbuf_tx_offload(14, 28, 20, 0, 0, 0);
	ovx_mbuf *udp = chain(udp_frame(120), 64); /* headers in the first segment, the rest split */
	udp->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM | PKT_TX_VLAN_PKT;
	udp->vlan_tci = 0x2064;
	udp->tx_offload = ovx_mbuf_tx_offload(14, 20, 8, 0, 0, 0);
	send({plain, options, udp});
	ASSERT_EQ(wire().captured.size(), 3u);
	for (unsigned i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		const Frame &f = wire().captured[i];
		const auto fi = ovx::model::parse_frame(f);
		EXPECT_TRUE(ovx::model::ipv4_checksum_ok(f, fi));
		EXPECT_TRUE(ovx::model::l4_checksum_ok(f, fi));
		EXPECT_EQ(fi.vlan, i == 2);
	}
	EXPECT_EQ(ovx::model::parse_frame(wire().captured[2]).tci, 0x2064);

	if (!have_tshark())
		GTEST_SKIP() << "tshark is not installed: the frames were checked by the test alone";
	EXPECT_EQ(tshark(wire().captured, "-e vlan.id -e ip.checksum.status -e tcp.checksum.status -e udp.checksum.status"),
		  ",1,1,\n,1,1,\n100,1,,1\n");
}

/* Two offload sets in turn on the full path: each frame gets its own
 * set's work from the slot its descriptors name. */
TEST_F(IxgbeTxModel, AlternatingOffloadSets)
{
	start();
	std::vector<ovx_mbuf *> pkts;
	for (unsigned i = 0; i < 6; i++) {
		ovx_mbuf *m;
		if (i % 2 == 0) {
			m = chain(tcp_frame(100 + i), 2048);
			m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
			m->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
		} else {
			m = chain(udp_frame(50 + i), 2048);
			m->ol_flags = PKT_TX_IPV4 | PKT_TX_UDP_CKSUM | PKT_TX_VLAN_PKT;
			m->vlan_tci = 7;
			m->tx_offload = ovx_mbuf_tx_offload(14, 20, 8, 0, 0, 0);
		}
		pkts.push_back(m);
	}
	send(pkts);
	ASSERT_EQ(wire().captured.size(), 6u);
	for (unsigned i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		const Frame &f = wire().captured[i];
		const auto fi = ovx::model::parse_frame(f);
		EXPECT_EQ(fi.vlan, i % 2 == 1);
		EXPECT_EQ(fi.tcp, i % 2 == 0);
		EXPECT_TRUE(ovx::model::l4_checksum_ok(f, fi));
		if (i % 2 == 0) {
			EXPECT_TRUE(ovx::model::ipv4_checksum_ok(f, fi));
		}
	}
	if (!have_tshark())
		GTEST_SKIP() << "tshark is not installed: the frames were checked by the test alone";
	EXPECT_EQ(tshark(wire().captured, "-e vlan.id -e tcp.checksum.status -e udp.checksum.status"),
		  ",1,\n7,,1\n,1,\n7,,1\n,1,\n7,,1\n");
}

/* The simple path (the port's default) sends 40 packets as they are. */
TEST_F(IxgbeTxModel, SimplePathSendsFortyFrames)
{
	start(0xF01, 32);
	std::vector<ovx_mbuf *> pkts;
	for (unsigned i = 0; i < 40; i++)
		pkts.push_back(chain(udp_frame(20 + i), 2048));
	ASSERT_EQ(ovx_eth_tx_burst(port_, 0, pkts.data(), 40), 40);
	ASSERT_EQ(wire().captured.size(), 40u);
	for (unsigned i = 0; i < 40; i++)
		EXPECT_EQ(wire().captured[i].size(), 14u + 28u + 20u + i) << i;
}

} // namespace
