/*
 * The em port on the 82540EM and 82574L models, reached as on hardware:
 * the fake PCI tree scanned by the bus, BAR 0 mapped through UIO, the
 * port's own probe, queues in hugepage memory walked by the models' data
 * path. Frames the port sends are judged on what the model captured;
 * frames the wire delivers are injected and pumped into the rings.

 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../em_ethdev.h"
#include "e1000_frames.h"
#include "e1000_model.h"
#include "ovx_ethdev.h"
#include "ovx_errno.h"
#include "ovx_ethdev_core.h"
#include "ovx_mbuf.h"
#include "ovx_dev.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "test_port.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

using e1000_test::ip_frame;
using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::Frame;

// One instance serves every test in the process: the two cards, and the two packet pools they draw
// on. Port state, captured frames and counters therefore carry over from one test to the next,
// which is why start() configures afresh and the statistics test resets first.
struct World : ovx_test::ModelWorld {
	E1000Card *e82540 = nullptr, *e82574 = nullptr;
	ovx_mempool *pool2k = nullptr, *pool1k = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		e82540 = &board.e1000(E1000Variant::i82540em, "0000:05:00.0", 3);
		/* The 82574L's view is strict: an access past the register helpers faults. */
		e82574 = &board.e1000(E1000Variant::i82574l, "0000:06:00.0", 4, {.strict = true});
		return true;
	}
	bool started() override
	{
		// Each buffer is 128 bytes of headroom plus the data room, so a 1514-byte frame fits one
		// buffer of this pool but needs two of the next one (1024 + 490).
		pool2k = ovx_pktmbuf_pool_create("em_pool2k", 2047, 0, 0, 2048 + 128, 0);
		pool1k = ovx_pktmbuf_pool_create("em_pool1k", 1023, 0, 0, 1024 + 128, 0);
		if (pool2k == nullptr || pool1k == nullptr) {
			// SetUp prints this text when the world did not come up, so a failure here has to
			// leave a reason before returning false.
			why = "no packet pools";
			return false;
		}
		return true;
	}
};
World *const g_world = ovx_test::ModelWorld::install<World>();

// Zeroed members ask the port for its defaults; a null pool makes start() take the 2048-byte one.
// Tests change only the fields they are about.
struct PortConf {
	ovx_eth_conf conf = {};
	ovx_eth_rxconf rx = {};
	ovx_eth_txconf tx = {};
	uint16_t nb_rx = 256, nb_tx = 256;
	ovx_mempool *pool = nullptr;
};

// Holds the port under test and the steps shared by the tests. card_ and port_ are meaningful only
// once start(), or a test acting in its place, has set them; dp() and deliver() depend on both.
class EmPort : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
	}
	void TearDown() override
	{
		// A failed ASSERT leaves the test body early with the port still running. Tests that stop
		// the port themselves clear started_, so it is not stopped a second time here.
		if (started_)
			ovx_eth_dev_stop(port_);
	}
	/* Configures and starts the port of `card` (the 82574L by default). */
	void start(PortConf pc = PortConf(), E1000Card *card = nullptr)
	{
		card_ = card != nullptr ? card : g_world->e82574;
		// The port number is looked up from the card's PCI address, so no test depends on the
		// order in which the bus probed the cards.
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(card_->port(0).fn().desc().addr.c_str(), &port_), 0);
		if (pc.pool == nullptr)
			pc.pool = g_world->pool2k;
		// ethdev wants this order: configure fixes the number of queues, each queue is then set
		// up, and only then can the port start.
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &pc.conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, pc.nb_rx, 0, &pc.rx, pc.pool), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, pc.nb_tx, 0, &pc.tx), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		// Set only after every step above succeeded, so TearDown leaves alone a port whose set-up
		// stopped halfway.
		started_ = true;
		// The capture list belongs to the model and keeps what earlier tests sent; tests count
		// from zero after start().
		dp().capture().captured.clear();
	}
	ovx::model::E1000DataPath &dp() { return card_->port(0).data(); }
	// Builds a single-segment packet from the 2048-byte pool, whichever pool the receive ring
	// uses, so the frame must fit one data room. The packet belongs to the caller until a transmit
	// burst accepts it.
	ovx_mbuf *mbuf_of(const Frame &f)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(g_world->pool2k);
		EXPECT_NE(m, nullptr);
		memcpy(ovx_pktmbuf_mtod(m, uint8_t *), f.data(), f.size());
		// With one segment the segment length and the packet length are the same; both must be
		// set, since bytes_of() reads the first and the packet total is kept in the second.
		m->data_len = uint16_t(f.size());
		m->pkt_len = uint32_t(f.size());
		return m;
	}
	/* The frame a packet carries, over all its segments. */
	static Frame bytes_of(const ovx_mbuf *m)
	{
		Frame f;
		for (; m != nullptr; m = m->next)
			f.insert(f.end(), ovx_pktmbuf_mtod(m, const uint8_t *), ovx_pktmbuf_mtod(m, const uint8_t *) + m->data_len);
		return f;
	}
	/* Delivers frames from the wire and receives them from the port. */
	std::vector<ovx_mbuf *> deliver(const std::vector<Frame> &frames)
	{
		// All frames are queued on the wire first, then moved into the ring round by round. A
		// burst returns at most 32 packets, so 200 frames take at least seven rounds.
		for (const Frame &f : frames)
			dp().capture().inject(f);
		std::vector<ovx_mbuf *> got;
		// The bound ends the loop when frames never arrive: one dropped by the address filter uses
		// up all 64 rounds and gives an empty result. Callers check the size before indexing, and
		// own the packets returned.
		for (int round = 0; round < 64 && got.size() < frames.size(); round++) {
			dp().pump();
			ovx_mbuf *b[32];
			const uint16_t n = ovx_eth_rx_burst(port_, 0, b, 32);
			// Only the first n entries of b were filled by the burst.
			got.insert(got.end(), b, b + n);
		}
		return got;
	}
	uint16_t port_ = 0;
	E1000Card *card_ = nullptr;
	bool started_ = false;
};

TEST_F(EmPort, ProbesStartsAndLinksOnBothModels)
{
	// Each pass stops its own port, because the fixture remembers a single port and TearDown could
	// only stop the last one.
	for (E1000Card *c : {g_world->e82540, g_world->e82574}) {
		SCOPED_TRACE(c->port(0).fn().desc().addr);
		start(PortConf(), c);
		ovx_eth_dev_info info = {};
		ovx_eth_dev_info_get(port_, &info);
		EXPECT_STREQ(info.driver_name, "net_e1000_em");
		EXPECT_EQ(info.max_rx_queues, 1);
		// The 82574L limit agrees with the MTU test below: 9212 + 14 header + 4 CRC + 4 VLAN tag =
		// 9234.
		EXPECT_EQ(info.max_rx_pktlen, c == g_world->e82574 ? 9234u : 16128u);
		ovx_ether_addr mac;
		ovx_eth_macaddr_get(port_, &mac);
		EXPECT_EQ(memcmp(mac.addr_bytes, c->mac(0).data(), 6), 0);
		ovx_eth_link link = {};
		ovx_eth_link_get(port_, &link);
		EXPECT_EQ(link.link_status, 1);
		EXPECT_EQ(link.link_speed, 1000u);
		EXPECT_EQ(link.link_duplex, OVX_ETH_LINK_FULL_DUPLEX);
		/* A frame each way. */
		Frame f = ip_frame(false, 50, c->mac(0).data());
		ovx_mbuf *m = mbuf_of(f);
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
		// No pump is needed on the transmit side: the frame is already captured when the burst
		// returns.
		ASSERT_EQ(dp().capture().captured.size(), 1u);
		EXPECT_EQ(dp().capture().captured[0], f);
		auto got = deliver({f});
		ASSERT_EQ(got.size(), 1u);
		// CRC stripping is not requested here, yet the data must equal the injected frame, so no
		// check sequence may be left at its end.
		EXPECT_EQ(bytes_of(got[0]), f);
		ovx_pktmbuf_free(got[0]);
		ovx_eth_dev_stop(port_);
		started_ = false;
	}
}

TEST_F(EmPort, QueueSetupThresholds)
{
	start();
	// The queues are set up again and again below, which is done on a configured but stopped port.
	ovx_eth_dev_stop(port_);
	started_ = false;
	struct Case {
		const char *what;
		uint16_t nb;
		uint16_t free_thresh, rs_thresh;
		uint8_t wthresh;
		int want;
		uint16_t want_free, want_rs;
	};
	// A zero threshold asks for the default. The expected values fit a quarter of the ring, capped
	// at 32: 64 / 4 = 16, while 512 / 4 = 128 becomes 32. The 28 and 29 rows sit on either side of
	// the free threshold's limit for a ring of 32.
	const Case tx[] = {
		{"defaults on 512", 512, 0, 0, 0, 0, 32, 32},
		{"defaults on 64", 64, 0, 0, 0, 0, 16, 16},
		{"free 29 of 32", 32, 29, 0, 0, -EINVAL, 0, 0},
		{"free 28 of 32", 32, 28, 0, 0, 0, 28, 28},
		{"write-back 1 with rs 32", 512, 0, 32, 1, -EINVAL, 0, 0},
		{"write-back 1 with rs 1", 512, 0, 1, 1, 0, 32, 1},
		{"rs above free", 512, 16, 32, 0, -EINVAL, 0, 0},
		{"count not a multiple of 8", 100, 0, 0, 0, -EINVAL, 0, 0},
	};
	for (const Case &c : tx) {
		SCOPED_TRACE(c.what);
		ovx_eth_txconf conf = {};
		conf.tx_free_thresh = c.free_thresh;
		conf.tx_rs_thresh = c.rs_thresh;
		conf.wthresh = c.wthresh;
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, c.nb, 0, &conf), c.want);
		// A refused set-up has no thresholds to compare; the last two columns are just zeros in
		// those rows.
		if (c.want != 0)
			continue;
		const auto *txq = static_cast<const ovx::em::em_tx_queue *>(ovx_eth_devices[port_].data->tx_queues[0]);
		EXPECT_EQ(txq->tx_free_thresh, c.want_free);
		EXPECT_EQ(txq->tx_rs_thresh, c.want_rs);
	}
	/* A receive free threshold the held count can never pass would stop reception for good. */
	const struct {
		// Both sides of the limit on the smallest ring here: 30 of 32 is accepted, 31 is not. Zero
		// again selects the default.
		uint16_t nb, free_thresh;
		int want;
	} rx[] = {{32, 31, -EINVAL}, {32, 30, 0}, {256, 255, -EINVAL}, {256, 0, 0}};
	for (const auto &c : rx) {
		SCOPED_TRACE(testing::Message() << "rx free " << c.free_thresh << " of " << c.nb);
		ovx_eth_rxconf conf = {};
		conf.rx_free_thresh = c.free_thresh;
		EXPECT_EQ(ovx_eth_rx_queue_setup(port_, 0, c.nb, 0, &conf, g_world->pool2k), c.want);
	}
	ovx_eth_rxconf drop = {};
	drop.rx_drop_en = 1;
	EXPECT_EQ(ovx_eth_rx_queue_setup(port_, 0, 256, 0, &drop, g_world->pool2k), -EINVAL);
}

TEST_F(EmPort, ReportStatusEveryThresholdOnALiveRing)
{
	PortConf pc;
	pc.nb_tx = 512; /* free and report-status thresholds 32 */
	start(pc);
	const auto *txq = static_cast<const ovx::em::em_tx_queue *>(ovx_eth_devices[port_].data->tx_queues[0]);
	void *q = ovx_eth_devices[port_].data->tx_queues[0];
	EXPECT_EQ(ovx::em::eth_em_tx_descriptor_status(q, 0), 1) << "descriptor 0 of a fresh ring";
	// Valid offsets are 0 to 511, so the ring size itself is the first one out of range.
	EXPECT_EQ(ovx::em::eth_em_tx_descriptor_status(q, 512), -EINVAL);
	const Frame f = ip_frame(true, 10);
	// Packets without offloads need no context descriptor, so on this fresh ring packet i occupies
	// exactly descriptor i and the check below can index by packet.
	for (unsigned i = 0; i < 64; i++) {
		ovx_mbuf *m = mbuf_of(f);
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
	}
	EXPECT_EQ(dp().capture().captured.size(), 64u);
	for (unsigned d = 0; d < 64; d++) {
		SCOPED_TRACE(d);
		// Bit 27 of the lower word is the report-status command, and bit 0 of the upper word is
		// the done flag the device writes back. Among these 64 descriptors only 31 and 63 should
		// carry either.
		const bool rs = (txq->tx_ring[d].lower & 0x08000000u) != 0;
		EXPECT_EQ(rs, d % 32 == 31) << "report status on the 32nd descriptor of each block";
		EXPECT_EQ((txq->tx_ring[d].upper & 1) != 0, rs) << "the device writes back only those";
	}
	/* The ring turns over many times: descriptors come back in blocks. */
	for (unsigned i = 0; i < 2000; i++) {
		ovx_mbuf *m = mbuf_of(f);
		// With the first 64 this makes 2064 packets, a little over four turns of the 512-entry
		// ring. If finished descriptors were not reclaimed, the burst would return 0 once the ring
		// filled.
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1) << "at packet " << i;
	}
	EXPECT_EQ(dp().capture().captured.size(), 2064u);
	EXPECT_EQ(txq->last_desc_cleaned % 32, 31) << "cleaned up to a report-status descriptor";
}

TEST_F(EmPort, ChecksumOffloadOnTheCapturedFrames)
{
	start();
	struct Case {
		const char *what;
		bool tcp;
		uint64_t flags;
		bool vlan;
	};
	const Case cases[] = {
		{"UDP", false, PKT_TX_IPV4 | PKT_TX_UDP_CKSUM, false},
		{"TCP and IP", true, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM, false},
		{"IP only, tagged", false, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_VLAN_PKT, true},
	};
	auto *txq = static_cast<ovx::em::em_tx_queue *>(ovx_eth_devices[port_].data->tx_queues[0]);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		dp().capture().captured.clear();
		// The untouched copy is the reference; the sent frame has both checksums spoiled, so a
		// checksum that the device did not fill in cannot pass by accident.
		const Frame good = ip_frame(c.tcp, 200);
		Frame f = good;
		// The IP checksum is 10 bytes into a header that starts at 14.
		f[24] = f[25] = 0x55;           /* wrong IP checksum */
		// The L4 header starts at 14 + 20 = 34; its checksum is at 16 for TCP (byte 50) and at 6
		// for UDP (byte 40).
		f[34 + (c.tcp ? 16 : 6)] ^= 0x5a; /* wrong L4 checksum */
		ovx_mbuf *m[2] = {mbuf_of(f), mbuf_of(f)};
		for (ovx_mbuf *p : m) {
			p->ol_flags = c.flags;
			// The first two arguments are the L2 and L3 header lengths; the context's offsets are
			// worked out from them.
			p->tx_offload = ovx_mbuf_tx_offload(14, 20, 0, 0, 0, 0);
		}
		m[0]->vlan_tci = 5;
		m[1]->vlan_tci = 6;
		// Has to run before the burst: the device adds to whatever the L4 checksum field already
		// holds, so the spoiled value must first give way to the pseudo-header sum.
		ASSERT_EQ(ovx_eth_devices[port_].tx_prepare(txq, m, 2), 2);
		const uint16_t tail0 = txq->tx_tail;
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, m, 2), 2);
		// One context plus two data descriptors. The tag travels in the data descriptor, so two
		// different tags must not cost a second context. Three cases use nine descriptors of 256,
		// so the tail does not wrap and the plain difference holds.
		EXPECT_EQ(uint16_t(txq->tx_tail - tail0), 3) << "one context for both tags";
		ASSERT_EQ(dp().capture().captured.size(), 2u);
		for (unsigned i = 0; i < 2; i++) {
			Frame out = dp().capture().captured[i];
			if (c.vlan) {
				uint16_t tci = 0;
				// Taking the tag out also brings the headers back to offsets 14 and 34, which the
				// comparison below relies on.
				ASSERT_TRUE(ovx::model::vlan_strip(out, 0x8100, &tci));
				EXPECT_EQ(tci, 5 + i);
			}
			const auto fi = ovx::model::parse_frame(out);
			if (c.flags & PKT_TX_IP_CKSUM) {
				EXPECT_TRUE(ovx::model::ipv4_checksum_ok(out, fi));
			}
			if (c.flags & PKT_TX_L4_MASK) {
				EXPECT_TRUE(ovx::model::l4_checksum_ok(out, fi));
				// Equality with the reference from byte 34 on proves that the device wrote the
				// original checksum and nothing else. The IP header is left out because the UDP
				// case does not ask for its checksum and keeps the wrong one.
				EXPECT_EQ(memcmp(out.data() + 34, good.data() + 34, good.size() - 34), 0);
			}
		}
	}
	/* The context that the first case built: UDP checksum without IP checksum. */
	ovx_mbuf *m = mbuf_of(ip_frame(false, 20));
	m->ol_flags = PKT_TX_IPV4 | PKT_TX_UDP_CKSUM;
	m->tx_offload = ovx_mbuf_tx_offload(14, 20, 0, 0, 0, 0);
	// The preceding case used other offload flags, so this packet needs a new context, and that
	// lands at the current tail, ahead of the data descriptor.
	const uint16_t at = txq->tx_tail;
	ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
	// A context descriptor fills the same ring slot as a data descriptor, so the slot is simply
	// read through the other layout.
	const auto *ctx = reinterpret_cast<const volatile ovx::em::e1000_context_desc *>(&txq->tx_ring[at]);
	// Offsets follow from the lengths 14 and 20: the IP header starts at 14 with its checksum at
	// 24, the UDP header at 34 with its checksum at 40. The IP end offset stays 0 since no IP
	// checksum was asked for.
	EXPECT_EQ(ctx->ipcss, 14);
	EXPECT_EQ(ctx->ipcso, 24);
	EXPECT_EQ(ctx->ipcse, 0);
	EXPECT_EQ(ctx->tucss, 34);
	EXPECT_EQ(ctx->tucso, 40);
	/* Segmentation is not this port's: refused before the ring. */
	ovx_mbuf *tso = mbuf_of(ip_frame(true, 100));
	tso->ol_flags = PKT_TX_IPV4 | PKT_TX_TCP_SEG;
	// The return value counts accepted packets. A refused packet still belongs to the test, hence
	// the free below.
	EXPECT_EQ(ovx_eth_devices[port_].tx_prepare(txq, &tso, 1), 0);
	EXPECT_EQ(ovx_errno, -ENOTSUP);
	ovx_pktmbuf_free(tso);
}

TEST_F(EmPort, FullSizedFramesArriveScatteredOn1024ByteBuffers)
{
	for (bool strip : {false, true}) {
		SCOPED_TRACE(strip ? "CRC stripped by the device" : "CRC kept by the device");
		PortConf pc;
		pc.pool = g_world->pool1k;
		pc.conf.rxmode.hw_strip_crc = strip;
		start(pc);
		EXPECT_TRUE(ovx_eth_devices[port_].data->scattered_rx) << "1024-byte buffers force scattered receive";
		EXPECT_EQ(ovx_eth_devices[port_].rx_burst, &ovx::em::eth_em_recv_scattered_pkts);
		std::vector<Frame> frames;
		// Headers add 42 bytes: 1472 gives the full 1514-byte frame, 1000 gives 1042, just over
		// one buffer, and 18 gives the 60-byte minimum.
		for (size_t payload : {1472u, 1000u, 18u})
			frames.push_back(ip_frame(false, payload, card_->mac(0).data()));
		auto got = deliver(frames);
		ASSERT_EQ(got.size(), frames.size());
		EXPECT_EQ(got[0]->nb_segs, 2);
		// The same length is expected in both rounds, so a CRC the device kept must not be
		// counted.
		EXPECT_EQ(got[0]->pkt_len, 1514u);
		EXPECT_EQ(got[2]->nb_segs, 1);
		for (size_t i = 0; i < got.size(); i++) {
			EXPECT_EQ(bytes_of(got[i]), frames[i]) << "frame " << i;
			ovx_pktmbuf_free(got[i]);
		}
		ovx_eth_dev_stop(port_);
		started_ = false;
	}
}

TEST_F(EmPort, VlanStripAndReceiveChecksumErrors)
{
	PortConf pc;
	pc.conf.rxmode.hw_vlan_strip = 1;
	pc.conf.rxmode.hw_ip_checksum = 1;
	pc.conf.rxmode.hw_strip_crc = 1;
	start(pc);
	const Frame plain = ip_frame(true, 40, card_->mac(0).data());
	Frame tagged = plain;
	// Priority 3 in the top three bits and VLAN 7 in the low twelve; the whole word must come back
	// in vlan_tci.
	ovx::model::vlan_insert(tagged, 0x8100, 0x6007);
	Frame bad_ip = plain;
	bad_ip[24] ^= 1;
	Frame bad_l4 = plain;
	// Byte 60 is TCP payload, which begins at 14 + 20 + 20 = 54. Only the TCP checksum breaks, and
	// the IP header remains valid.
	bad_l4[60] ^= 1;
	auto got = deliver({tagged, bad_ip, bad_l4, plain});
	// Frames with bad checksums are still delivered, only flagged, and in wire order, so each
	// index below matches its injected frame.
	ASSERT_EQ(got.size(), 4u);
	// Compared for equality rather than by mask, so a stray error flag fails the test as well.
	EXPECT_EQ(got[0]->ol_flags, PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED);
	EXPECT_EQ(got[0]->vlan_tci, 0x6007);
	EXPECT_EQ(bytes_of(got[0]), plain) << "the tag is gone from the data";
	EXPECT_EQ(got[1]->ol_flags, PKT_RX_IP_CKSUM_BAD);
	EXPECT_EQ(got[2]->ol_flags, PKT_RX_L4_CKSUM_BAD);
	EXPECT_EQ(got[3]->ol_flags, 0u);
	for (ovx_mbuf *m : got)
		ovx_pktmbuf_free(m);
}

TEST_F(EmPort, StatisticsEqualTheModelsCounters)
{
	PortConf pc;
	pc.conf.rxmode.hw_strip_crc = 1;
	start(pc);
	// Earlier traffic on the same card would otherwise be part of the totals.
	ovx_eth_stats_reset(port_);
	uint64_t out_bytes = 0, in_bytes = 0;
	// More packets than the 256 transmit descriptors, with payloads from 20 to 319 bytes, so
	// packet and byte counts cannot be confused.
	for (unsigned i = 0; i < 300; i++) {
		const Frame f = ip_frame(i % 2 == 0, 20 + i, card_->mac(0).data());
		ovx_mbuf *m = mbuf_of(f);
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
	}
	/* The 82574L counts what it sends without check sequences, as QEMU's model of it does. */
	for (const Frame &f : dp().capture().captured)
		out_bytes += f.size();
	std::vector<Frame> in;
	for (unsigned i = 0; i < 200; i++)
		in.push_back(ip_frame(true, 30 + i, card_->mac(0).data()));
	// Received bytes are counted with the 4-byte check sequence, unlike the sent ones: 800 bytes
	// more over 200 frames.
	for (const Frame &f : in)
		in_bytes += f.size() + 4;
	auto got = deliver(in);
	ASSERT_EQ(got.size(), in.size());
	for (ovx_mbuf *m : got)
		ovx_pktmbuf_free(m);
	ovx_eth_stats st = {};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.opackets, 300u);
	EXPECT_EQ(st.obytes, out_bytes);
	EXPECT_EQ(st.ipackets, 200u);
	EXPECT_EQ(st.ibytes, in_bytes);
	EXPECT_EQ(st.ierrors, 0u);
	const auto &s = ovx::em::adapter_of(&ovx_eth_devices[port_])->stats;
	EXPECT_EQ(s.tor, in_bytes) << "total bytes: both words of the counter";
	EXPECT_EQ(s.tot, out_bytes);
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.opackets, 300u) << "the counters accumulate what the registers give up";
	ovx_eth_stats_reset(port_);
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.opackets, 0u);
}

} // namespace

namespace {

TEST_F(EmPort, LinkSpeedsMtuFiltersAndFlowControl)
{
	/* Link speeds: what start accepts and what it programs. */
	struct SpeedCase {
		uint32_t speeds;
		int want;
		bool autoneg;
		uint16_t advertised;
	};
	// Bit 0 asks for a fixed speed and the bits above it name the modes. 0x0C is 10M full and 100M
	// half, advertised as 0x02 and 0x04; 0x3E names every mode up to 1G, and 0 means the same.
	const SpeedCase speeds[] = {
		{0x01, -EINVAL, false, 0}, /* fixed, no speed */
		{0x40, -EINVAL, false, 0}, /* 2.5G */
		{0x0C, 0, true, 0x02 | 0x04},
		{0x21, 0, false, 0x20},    /* fixed 1G */
		{0x3E, 0, true, 0x2F},
		{0x00, 0, true, 0x2F},
	};
	for (const SpeedCase &c : speeds) {
		SCOPED_TRACE(testing::Message() << "link speeds 0x" << std::hex << c.speeds);
		// The steps of start() are repeated by hand because that helper asserts success, while
		// some rows must fail at the last step. started_ stays false, so a round that does start
		// must stop the port itself.
		card_ = g_world->e82574;
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(card_->port(0).fn().desc().addr.c_str(), &port_), 0);
		PortConf pc;
		pc.conf.link_speeds = c.speeds;
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &pc.conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 256, 0, &pc.rx, g_world->pool2k), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 256, 0, &pc.tx), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), c.want);
		if (c.want != 0)
			continue;
		const e1000_hw *hw = ovx::em::hw_of(&ovx_eth_devices[port_]);
		EXPECT_EQ(bool(hw->mac.autoneg), c.autoneg);
		EXPECT_EQ(hw->phy.autoneg_advertised, c.advertised);
		if (!c.autoneg) {
			EXPECT_EQ(hw->mac.forced_speed_duplex, c.advertised);
		}
		ovx_eth_dev_stop(port_);
	}

	PortConf pc;
	pc.pool = g_world->pool1k; /* scattered receive: the frame size is not bounded by the buffer */
	start(pc);
	ovx::model::RegFile &regs = card_->port(0).regs();
	struct MtuCase {
		uint16_t mtu;
		int want;
		bool long_packets;
	};
	// The long-packet bit turns on once MTU + 22 exceeds 1518: 1496 gives 1518, 1497 gives 1519.
	// Row order matters, as a refused MTU leaves the bit as the row before set it, which is why
	// 9213 expects true.
	const MtuCase mtus[] = {{67, -EINVAL, false}, {68, 0, false},   {1496, 0, false},
				{1497, 0, true},      {9212, 0, true}, {9213, -EINVAL, true}};
	for (const MtuCase &c : mtus) {
		SCOPED_TRACE(testing::Message() << "MTU " << c.mtu);
		EXPECT_EQ(ovx_eth_dev_set_mtu(port_, c.mtu), c.want);
		EXPECT_EQ((regs.get(0x0100) & (1u << 5)) != 0, c.long_packets);
	}

	/* Receive filters as the model applies them. */
	const uint8_t other[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	const Frame to_other = ip_frame(false, 30, other);
	EXPECT_TRUE(deliver({to_other}).empty()) << "another station's frame is filtered";
	ovx_eth_promiscuous_enable(port_);
	auto got = deliver({to_other});
	ASSERT_EQ(got.size(), 1u) << "promiscuous";
	ovx_pktmbuf_free(got[0]);
	ovx_eth_allmulticast_enable(port_);
	ovx_eth_allmulticast_disable(port_);
	EXPECT_NE(regs.get(0x0100) & (1u << 4), 0u) << "all-multicast stays on while promiscuous";
	ovx_eth_promiscuous_disable(port_);
	// Bits 3 and 4 are unicast and multicast promiscuous; both must be clear once neither mode is
	// asked for.
	EXPECT_EQ(regs.get(0x0100) & (3u << 3), 0u);
	EXPECT_TRUE(deliver({to_other}).empty());

	/* Flow control: the 82574L's 20 KB receive buffer. */
	ovx_eth_fc_conf fc = {};
	ASSERT_EQ(ovx_eth_dev_flow_ctrl_get(port_, &fc), 0);
	EXPECT_EQ(fc.high_water, 20480u - 3072);
	EXPECT_EQ(fc.low_water, 20480u - 3072 - 1500);
	EXPECT_EQ(fc.pause_time, 0x0680);
	EXPECT_EQ(fc.autoneg, 1);
	struct FcCase {
		uint32_t high, low;
		uint8_t autoneg;
		int mode;
		int want;
	};
	// The high-water mark must leave room for one 1518-byte frame: 18962 is accepted, 18963
	// refused. The last row has to be an accepted one, since its values are checked in the
	// hardware structure after the loop.
	const FcCase fcs[] = {
		{20480 - 1518, 1000, 1, OVX_FC_FULL, 0},
		{20480 - 1517, 1000, 1, OVX_FC_FULL, -EINVAL},
		{1000, 2000, 1, OVX_FC_FULL, -EINVAL}, /* high below low */
		{10000, 9000, 0, OVX_FC_FULL, -ENOTSUP},
		{10000, 9000, 1, 7, -EINVAL},           /* no such mode */
		{10000, 9000, 1, OVX_FC_RX_PAUSE, 0},
	};
	for (const FcCase &c : fcs) {
		SCOPED_TRACE(testing::Message() << "high " << c.high << " low " << c.low << " mode " << c.mode);
		// Starts from the values read back, so fields the table does not name, such as the pause
		// time, remain valid.
		ovx_eth_fc_conf set = fc;
		set.high_water = c.high;
		set.low_water = c.low;
		set.autoneg = c.autoneg;
		const uint32_t mode = uint32_t(c.mode); /* 7 is no enumerator: stored as a word */
		memcpy(&set.mode, &mode, sizeof(mode));
		EXPECT_EQ(ovx_eth_dev_flow_ctrl_set(port_, &set), c.want);
	}
	const e1000_hw *hw = ovx::em::hw_of(&ovx_eth_devices[port_]);
	EXPECT_EQ(hw->fc.high_water, 10000u);
	EXPECT_EQ(hw->fc.requested_mode, e1000_fc_rx_pause);
}

} // namespace

namespace {

TEST_F(EmPort, EngineLoopFeedsTheRingWhileThePortPolls)
{
	PortConf pc;
	pc.conf.rxmode.hw_strip_crc = 1;
	pc.nb_rx = 64; /* fewer descriptors than frames: the wire waits for the ring */
	start(pc);
	// From here the engine thread moves frames into the ring, so this test polls the port directly
	// instead of using deliver(), which pumps by itself.
	dp().start(50);
	constexpr unsigned total = 2000;
	std::vector<Frame> frames;
	for (unsigned i = 0; i < total; i++)
		frames.push_back(ip_frame(i % 3 == 0, 20 + i % 1400, card_->mac(0).data()));
	for (const Frame &f : frames)
		dp().capture().inject(f);
	unsigned got = 0, bad = 0;
	/* Bounded by time, not by polls: the engine thread may be descheduled
	 * for long stretches on a loaded machine while this one spins. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (got < total && std::chrono::steady_clock::now() < deadline) {
		ovx_mbuf *b[32];
		const uint16_t n = ovx_eth_rx_burst(port_, 0, b, 32);
		for (uint16_t i = 0; i < n; i++) {
			// Indexing by the running count checks order as well as content: one lost frame would
			// make the following ones compare against the wrong entry.
			if (bytes_of(b[i]) != frames[got])
				bad++;
			got++;
			ovx_pktmbuf_free(b[i]);
		}
		// An empty poll gives up the CPU briefly so that the engine thread can refill the ring.
		if (n == 0)
			usleep(20);
	}
	dp().stop();
	EXPECT_EQ(got, total) << "nothing lost while the ring was full";
	EXPECT_EQ(bad, 0u);
	ovx_eth_stats st = {};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.imissed, 0u);
}

} // namespace

namespace {

// Runs on the interrupt thread while the test waits on another, so the counter passed as arg is
// updated atomically; the release here pairs with the acquire loads in the test.
int on_link_event(uint16_t, enum ovx_eth_event_type event, void *arg, void *)
{
	if (event == OVX_ETH_EVENT_INTR_LSC)
		__atomic_add_fetch(static_cast<int *>(arg), 1, __ATOMIC_RELEASE);
	return 0;
}

TEST_F(EmPort, LinkInterruptReachesTheCallbacks)
{
	PortConf pc;
	pc.conf.intr_conf.lsc = 1;
	start(pc);
	// Static storage lets the captureless lambda below read it, and keeps it valid for the
	// callback whatever way the test ends.
	static int events = 0;
	ASSERT_EQ(ovx_eth_dev_callback_register(port_, OVX_ETH_EVENT_INTR_LSC, on_link_event, &events), 0);
	EXPECT_NE(card_->port(0).regs().get(0x00d0) & 0x4, 0u) << "link-state change unmasked";
	/* With link interrupts the port learns of its link from them alone: a
	 * renegotiation (at once, without a virtual clock) raises the cause. */
	card_->port(0).phy().write(0, 0x1200);
	ovx_test::wait_for([] { return __atomic_load_n(&events, __ATOMIC_ACQUIRE) != 0; }, 10s);
	EXPECT_GE(__atomic_load_n(&events, __ATOMIC_ACQUIRE), 1) << "the interrupt thread ran the port's callbacks";
	ovx_eth_link link = {};
	// The count may rise on an event that reports the link down, so the test waits separately for
	// the link to come back up.
	ovx_test::wait_for([&] {
		ovx_eth_link_get_nowait(port_, &link);
		return link.link_status != 0;
	}, 10s);
	EXPECT_EQ(link.link_status, 1) << "the handler stored the link";
	EXPECT_EQ(link.link_speed, 1000u);
	ovx_eth_dev_callback_unregister(port_, OVX_ETH_EVENT_INTR_LSC, on_link_event, &events);
}

TEST_F(EmPort, ReceiveQueueInterruptsMaskTheReceiveTimerCause)
{
	PortConf pc;
	pc.conf.intr_conf.rxq = 1;
	start(pc);
	// Reads the interrupt mask afresh at each call; bit 7 is the receive timer cause.
	auto ims = [&] { return card_->port(0).regs().get(0x00d0); };
	EXPECT_NE(ims() & 0x80, 0u) << "start unmasks the receive timer";
	EXPECT_EQ(ovx_eth_dev_rx_intr_disable(port_, 0), 0);
	EXPECT_EQ(ims() & 0x80, 0u) << "masked again";
	EXPECT_EQ(ovx_eth_dev_rx_intr_enable(port_, 0), 0);
	EXPECT_NE(ims() & 0x80, 0u) << "unmasked again";
	/* A frame still arrives while its interrupt is unmasked. */
	std::vector<ovx_mbuf *> got = deliver({ip_frame(false, 40)});
	EXPECT_EQ(got.size(), 1u);
	for (ovx_mbuf *m : got)
		ovx_pktmbuf_free(m);
}

unsigned zone_count()
{
	unsigned n = 0;
	// The walk takes a plain function pointer, so the lambda captures nothing and reaches the
	// counter through arg.
	ovx_memzone_walk([](const ovx_memzone *, void *arg) { ++*static_cast<unsigned *>(arg); }, &n);
	return n;
}

/* Close after traffic, then the PCI removal: close returns every queue
 * block and every buffer the rings held; removal takes the port away and
 * frees its private data, once. */
TEST_F(EmPort, CloseAndRemoveGiveEveryBlockAndBufferBack)
{
	// Removal takes this port away for the rest of the process. The other tests run on the 82574L
	// unless they name this card, as the probe test does.
	E1000Card *card = g_world->e82540;
	const std::string name = card->port(0).fn().desc().addr;
	// Taken after the probe but before any queue exists: queue memory must be back after close,
	// whereas the probe's own allocations are still included here.
	const ovx_test::leak_snapshot before = ovx_test::leak_snapshot::take(g_world->pool2k);
	const unsigned zones_before = zone_count();
	start(PortConf(), card);
	std::vector<ovx_mbuf *> got = deliver({ip_frame(false, 40), ip_frame(true, 200)});
	EXPECT_EQ(got.size(), 2u);
	for (ovx_mbuf *m : got)
		ASSERT_EQ(ovx_eth_tx_burst(port_, 0, &m, 1), 1);
	ovx_eth_dev_stop(port_);
	started_ = false;
	ovx_eth_dev_close(port_);
	/* The descriptor rings are zones that stay reserved for the next set-up. */
	EXPECT_EQ(zone_count(), zones_before + 2);
	ovx_test::leak_snapshot after = ovx_test::leak_snapshot::take(g_world->pool2k);
	// The two ring zones still reserved occupy heap blocks too; they are subtracted so that only
	// real leaks show up in the comparison.
	after.blocks -= zone_count() - zones_before;
	after.expect_same_as(before);

	ASSERT_EQ(ovx_eal_hotplug_remove("pci", name.c_str()), 0);
	EXPECT_EQ(ovx_eth_dev_allocated(name.c_str()), nullptr) << "the port is released";
	// Falling below a count taken while the port was already probed means that blocks from the
	// probe itself were freed, not just those of the queues.
	EXPECT_LT(ovx_test::heap_blocks(), before.blocks) << "private data and address table freed";
	EXPECT_NE(ovx_eal_hotplug_remove("pci", name.c_str()), 0) << "nothing left to remove";
}

} // namespace
