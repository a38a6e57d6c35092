/*
 * The 10 GbE receive bursts on queue records built over the pre-filled
 * rings of test_ixgbe_rings.h: the fixture plays the controller from its
 * own descriptor table, so the driver's reading of a field is judged by
 * the fixture's, never by itself. No root, no hugepages, no model.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_rxtx.h"
#include "log_capture.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "ixgbe_ring_queues.h"
#include "test_ixgbe_rings.h"

namespace {

using namespace ovx::ixgbe;
using R = test_ixgbe_rings;
using Fn = uint16_t (*)(void *, ovx_mbuf **, uint16_t);

constexpr unsigned POOL_SIZE = 1024;
constexpr uint16_t BUF_ROOM = 2048;

const struct {
	const char *name;
	Fn fn;
	bool multi; /* takes packets over several descriptors */
} rx_paths[] = {
	{"plain", ixgbe_recv_pkts, false},
	{"bulk", ixgbe_recv_pkts_bulk_alloc, false},
	{"lro single", ixgbe_recv_pkts_lro_single_alloc, true},
	{"lro bulk", ixgbe_recv_pkts_lro_bulk_alloc, true},
};

/* The conversion alone: flags and packet type from the status word and the
 * first word, as the Parts' worked rows give them. */
TEST(IxgbeRxConvert, FlagsFromStatusAndInfo)
{
	const struct {
		const char *name;
		uint32_t status, info;
		uint64_t vlan_flags, flags;
	} rows[] = {
		{"done, no error, not IP", 0x1, 0, 0, 0x180},
		{"L4 error", 0x1 | (1u << 30), 0, 0, 0x88},
		{"IP error", 0x1 | (1u << 31), 0, 0, 0x110},
		{"both errors", 0x1 | (3u << 30), 0, 0, 0x18},
		{"outer IP error with outer checksum", 0x1 | (1u << 8) | (1u << 26), 0, 0, 0x180 | 0x20},
		{"outer IP error alone", 0x1 | (1u << 26), 0, 0, 0x180},
		{"IPsec processed", 0x1 | (1u << 17), 0, 0, 0x180 | 0x40000},
		{"IPsec failed", 0x1 | (1u << 17) | (1u << 28), 0, 0, 0x180 | 0x40000 | 0x80000},
		{"VLAN on a stripping queue", 0x1 | 0x8, 0, 0x41, 0x180 | 0x41},
		{"VLAN otherwise", 0x1 | 0x8, 0, 0x1, 0x181},
		{"RSS type 1", 0x1, 1, 0, 0x182},
		{"RSS type 4 gives nothing", 0x1, 4, 0, 0x180},
		{"RSS type 8", 0x1, 8, 0, 0x182},
		{"RSS type 15: flow director", 0x1, 15, 0, 0x184},
	};
	for (const auto &r : rows)
		EXPECT_EQ(ixgbe_rx_desc_to_ol_flags(r.status, r.info, r.vlan_flags), r.flags) << r.name;
	unsigned rss = 0;
	for (unsigned t = 0; t < 16; t++)
		rss += ip_rss_types_map[t] == PKT_RX_RSS_HASH;
	EXPECT_EQ(rss, 6u);
}

TEST(IxgbeRxConvert, PacketTypes)
{
	const struct {
		const char *name;
		uint32_t info;
		uint16_t mask;
		uint32_t ptype;
	} rows[] = {
		{"ethertype match", 0x00008011, 0x7F, 0},
		{"IPv4/TCP", 0x11 << 4, 0x7F, 0x111},
		{"IPv6 with extensions/UDP", 0x2C << 4, 0x7F, 0x2C1},
		{"IPv4 carrying IPv6 with extensions, TCP", 0x1D << 4, 0x7F, 0x01501011},
		{"TCP and UDP at once", 0x31 << 4, 0x7F, 0},
		{"L4 without L3", 0x10 << 4, 0x7F, 0},
		{"tunnel bit masked away on the 82599", (0x11 << 4) | (1u << 16), 0x7F, 0x111},
		{"NVGRE on the X550", (0x11 << 4) | (1u << 16), 0x10FF, 0x01112091},
		{"NVGRE, inner IPv4 of 0x5", (0x15 << 4) | (1u << 16), 0x10FF, 0x00112091},
		{"VXLAN on the X550", (0x91 << 4) | (1u << 16), 0x10FF, 0x01113291},
	};
	for (const auto &r : rows)
		EXPECT_EQ(ixgbe_rxd_pkt_info_to_pkt_type(r.info, r.mask), r.ptype) << r.name;
	for (unsigned i = 0; i < IXGBE_PACKET_TYPE_MAX; i++)
		EXPECT_TRUE(ptype_table[i] == 0 || (ptype_table[i] & OVX_PTYPE_L2_ETHER)) << i;
}

/* Queue records over the fixture's rings. */
class IxgbeRx : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge(); /* rings and pools in ordinary memory */
		ASSERT_GE(args.init(), 0);
		dev_ = ovx_eth_dev_allocate("ixgbe_rx0");
		ASSERT_NE(dev_, nullptr);
		pool_ = ovx_pktmbuf_pool_create("ixgbe_rx", POOL_SIZE, 0, 0, BUF_ROOM + 128, 0);
		ASSERT_NE(pool_, nullptr);
	}
	void TearDown() override
	{
		unbind();
		if (pool_ != nullptr) {
			EXPECT_EQ(ovx_mempool_avail_count(pool_), POOL_SIZE) << "a buffer was lost";
			ovx_mempool_free(pool_);
		}
		if (dev_ != nullptr)
			ovx_eth_dev_release_port(dev_);
	}
	/* A started queue over fresh rings: the ring holds its buffers, the
	 * spare entries point at the dummy buffer. */
	void bind(uint16_t nb, uint8_t crc, uint16_t free_thresh = 32, bool recorded = false, ovx_mempool *pool = nullptr)
	{
		unbind();
		pool = pool != nullptr ? pool : pool_;
		rings_ = recorded ? std::make_unique<R>(pool, nb, 64, sizeof(ixgbe_tx_entry), R::recorded)
				  : std::make_unique<R>(pool, nb, 64, sizeof(ixgbe_tx_entry));
		ixgbe_test::bind_rxq(rxq_, *rings_, pool, sc_, free_thresh, crc, dev_->data->port_id);
		dev_->data->rx_mbuf_alloc_failed = 0;
	}
	/* Everything the queue and the rings hold back to the pool. */
	void unbind()
	{
		if (rings_ == nullptr)
			return;
		/* The driver's own release: ring, stage and unfinished chains. */
		ixgbe_test::release(rxq_, nullptr, *rings_);
		rings_.reset();
	}
	/* Receives until a burst returns nothing. */
	std::vector<ovx_mbuf *> drain(Fn fn, uint16_t burst = 32)
	{
		std::vector<ovx_mbuf *> out;
		ovx_mbuf *pkts[64];
		for (unsigned round = 0; round < 64; round++) {
			const uint16_t n = fn(&rxq_, pkts, burst);
			if (n == 0)
				break;
			out.insert(out.end(), pkts, pkts + n);
		}
		return out;
	}
	static void free_all(std::vector<ovx_mbuf *> &v)
	{
		for (ovx_mbuf *m : v)
			ovx_pktmbuf_free(m);
		v.clear();
	}
	uint64_t alloc_failed() const { return dev_->data->rx_mbuf_alloc_failed; }

	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *pool_ = nullptr;
	std::unique_ptr<R> rings_;
	std::vector<ixgbe_rx_sc_entry> sc_;
	ixgbe_rx_queue rxq_;
};

/* One frame through every path: length, CRC removal, port, flags, type,
 * hash, tag. */
TEST_F(IxgbeRx, EveryPathConvertsTheDescriptor)
{
	const struct {
		const char *name;
		R::rx_wb wb;
		uint64_t flags;
		uint32_t ptype;
		uint32_t hash;
	} rows[] = {
		{"IPv4/TCP with RSS", {.len = 64, .ptype = 0x11, .rss_type = 1, .hash = 0xDEADBEEF}, 0x182, 0x111,
		 0xDEADBEEF},
		{"IPv6 ext/UDP, L4 error", {.len = 64, .ptype = 0x2C, .l4e = true}, 0x88, 0x2C1, 0},
		{"ethertype match", {.len = 64, .info = 0x00008011}, 0x182, 0, 0},
		{"flow director", {.len = 64, .rss_type = 15, .hash = 0x80050003}, 0x184, 0x1, 0x00030005},
		{"VLAN", {.len = 64, .vp = true, .vlan = 100}, 0x180 | 0x41, 0x1, 0},
		{"tunnel bit masked away on the 82599", {.len = 64, .ptype = 0x1011}, 0x180, 0x111, 0},
	};
	for (const auto &path : rx_paths) {
		for (const auto &r : rows) {
			SCOPED_TRACE(testing::Message() << path.name << ": " << r.name);
			bind(64, 4);
			rxq_.vlan_flags = PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;
			ASSERT_EQ(rings_->complete_rx(1, r.wb), 1u);
			auto got = drain(path.fn);
			ASSERT_EQ(got.size(), 1u);
			ovx_mbuf *m = got[0];
			EXPECT_EQ(m->pkt_len, 60u);
			EXPECT_EQ(m->data_len, 60u);
			EXPECT_EQ(m->nb_segs, 1u);
			EXPECT_EQ(m->next, nullptr);
			EXPECT_EQ(m->data_off, 128u);
			EXPECT_EQ(m->port, rxq_.port_id);
			EXPECT_EQ(m->ol_flags, r.flags);
			EXPECT_EQ(m->packet_type, r.ptype);
			if (r.flags & (PKT_RX_RSS_HASH | PKT_RX_FDIR)) {
				EXPECT_EQ(m->hash.rss, r.hash);
			}
			if (r.flags & PKT_RX_FDIR) {
				EXPECT_EQ(m->hash.fdir.hash, 0x0005);
				EXPECT_EQ(m->hash.fdir.id, 0x0003);
			}
			if (r.wb.vp) {
				EXPECT_EQ(m->vlan_tci, 100);
			}
			free_all(got);
		}
	}
}

/* With free threshold 32 and 128 descriptors: when the tail moves and with
 * what. */
TEST_F(IxgbeRx, TailWritesInBlocks)
{
	/* Bulk: the first write carries 31, once rx_tail has passed 31. */
	bind(128, 0, 32, true);
	ASSERT_EQ(rings_->complete_rx(31), 31u);
	auto got = drain(ixgbe_recv_pkts_bulk_alloc);
	EXPECT_EQ(got.size(), 31u);
	EXPECT_TRUE(rings_->rx_tail_writes().empty());
	ASSERT_EQ(rings_->complete_rx(1), 1u);
	auto more = drain(ixgbe_recv_pkts_bulk_alloc);
	EXPECT_EQ(more.size(), 1u);
	EXPECT_EQ(rings_->rx_tail_writes(), std::vector<uint32_t>{31});
	free_all(got);
	free_all(more);

	/* Plain: the first write carries 32, after 33 descriptors. */
	bind(128, 0, 32, true);
	ASSERT_EQ(rings_->complete_rx(32), 32u);
	got = drain(ixgbe_recv_pkts);
	EXPECT_EQ(got.size(), 32u);
	EXPECT_TRUE(rings_->rx_tail_writes().empty());
	ASSERT_EQ(rings_->complete_rx(1), 1u);
	more = drain(ixgbe_recv_pkts);
	EXPECT_EQ(more.size(), 1u);
	EXPECT_EQ(rings_->rx_tail_writes(), std::vector<uint32_t>{32});
	free_all(got);
	free_all(more);

	/* A ring's worth and more: each block's tail once, wrapping. */
	bind(128, 0, 32, true);
	std::vector<ovx_mbuf *> all;
	for (unsigned round = 0; round < 8; round++) {
		rings_->complete_rx(32);
		auto v = drain(ixgbe_recv_pkts_bulk_alloc);
		all.insert(all.end(), v.begin(), v.end());
		free_all(all);
	}
	EXPECT_EQ(rings_->rx_tail_writes(), (std::vector<uint32_t>{31, 63, 95, 127, 31, 63, 95, 127}));
}

TEST_F(IxgbeRx, BulkAskedForMoreThanReady)
{
	bind(128, 0);
	ASSERT_EQ(rings_->complete_rx(40), 40u);
	ovx_mbuf *pkts[100];
	const uint16_t n = ixgbe_recv_pkts_bulk_alloc(&rxq_, pkts, 100);
	EXPECT_EQ(n, 40u);
	EXPECT_EQ(rxq_.rx_tail, 40u);
	std::vector<ovx_mbuf *> v(pkts, pkts + n);
	free_all(v);
}

/* An empty pool: the staged receive undoes its scan and counts a block of
 * failures; the plain receive stops and counts one. Once buffers are back
 * the same frames arrive, in order. */
TEST_F(IxgbeRx, EmptyPool)
{
	for (Fn fn : {Fn(ixgbe_recv_pkts_bulk_alloc), Fn(ixgbe_recv_pkts)}) {
		const bool bulk = fn == ixgbe_recv_pkts_bulk_alloc;
		SCOPED_TRACE(bulk ? "bulk" : "plain");
		ovx_mempool *small = ovx_pktmbuf_pool_create("ixgbe_rx_small", 128 + 32, 0, 0, BUF_ROOM + 128, 0);
		ASSERT_NE(small, nullptr);
		ovx_mbuf *held[32];
		ASSERT_EQ(ovx_pktmbuf_alloc_bulk(small, held, 32), 0);
		bind(128, 0, 32, false, small);
		ASSERT_EQ(ovx_mempool_avail_count(small), 0u);
		ovx_mbuf *first = rxq_.sw_ring[0].mbuf;
		ASSERT_EQ(rings_->complete_rx(40), 40u);
		ovx_mbuf *pkts[32];
		EXPECT_EQ(fn(&rxq_, pkts, 32), 0u);
		EXPECT_EQ(alloc_failed(), bulk ? 32u : 1u);
		EXPECT_EQ(rxq_.rx_tail, 0u);
		EXPECT_EQ(rxq_.sw_ring[0].mbuf, first);
		for (ovx_mbuf *m : held)
			ovx_pktmbuf_free(m);
		const uint16_t n = fn(&rxq_, pkts, 32);
		EXPECT_EQ(n, 32u);
		EXPECT_EQ(pkts[0], first);
		std::vector<ovx_mbuf *> v(pkts, pkts + n);
		free_all(v);
		auto rest = drain(fn);
		free_all(rest);
		unbind();
		ovx_mempool_free(small);
	}
}

/* Frames over several buffers, CRC kept: a 3-segment packet whose last
 * buffer holds 2 bytes comes out with 2 segments, the second 2 bytes
 * shorter; a 1,518-byte frame into 1,024-byte room arrives in two. */
TEST_F(IxgbeRx, ScatteredWithCrcKept)
{
	for (const auto &path : rx_paths) {
		if (!path.multi)
			continue;
		SCOPED_TRACE(path.name);
		bind(64, 4);
		rings_->complete_rx(1, {.len = 1024, .eop = false});
		rings_->complete_rx(1, {.len = 1024, .eop = false});
		rings_->complete_rx(1, {.len = 2, .ptype = 0x11});
		rings_->complete_rx(1, {.len = 1024, .eop = false});
		rings_->complete_rx(1, {.len = 1518 + 4 - 1024});
		auto got = drain(path.fn);
		ASSERT_EQ(got.size(), 2u);
		ovx_mbuf *m = got[0];
		EXPECT_EQ(m->nb_segs, 2u);
		EXPECT_EQ(m->pkt_len, 2046u);
		EXPECT_EQ(m->data_len, 1024u);
		ASSERT_NE(m->next, nullptr);
		EXPECT_EQ(m->next->data_len, 1022u);
		EXPECT_EQ(m->next->next, nullptr);
		EXPECT_EQ(m->packet_type, 0x111u);
		m = got[1];
		EXPECT_EQ(m->nb_segs, 2u);
		EXPECT_EQ(m->pkt_len, 1518u);
		EXPECT_EQ(m->data_len + m->next->data_len, 1518u);
		free_all(got);
	}
}

/* A coalesced packet linked by next indexes, with a frame of its own in
 * between, comes out whole and in buffer order; half of it in one burst
 * and the rest in the next is completed by the second. */
TEST_F(IxgbeRx, CoalescedChainByNextIndex)
{
	for (const auto &path : rx_paths) {
		if (!path.multi)
			continue;
		SCOPED_TRACE(path.name);
		bind(64, 0);
		ovx_mbuf *b0 = rxq_.sw_ring[0].mbuf, *b1 = rxq_.sw_ring[1].mbuf, *b3 = rxq_.sw_ring[3].mbuf;
		rings_->complete_rx_at(0, {.len = 1000, .eop = false, .rsc_count = 2, .nextp = 3});
		rings_->complete_rx_at(1, {.len = 60});
		auto got = drain(path.fn);
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got[0], b1);
		EXPECT_EQ(sc_[3].fbuf, b0);
		free_all(got);
		rings_->complete_rx_at(2, {.len = 70});
		rings_->complete_rx_at(3, {.len = 500, .ptype = 0x11, .rss_type = 1, .hash = 7, .rsc_count = 2});
		got = drain(path.fn);
		ASSERT_EQ(got.size(), 2u);
		EXPECT_EQ(got[0]->pkt_len, 70u);
		ovx_mbuf *m = got[1];
		EXPECT_EQ(m, b0);
		EXPECT_EQ(m->nb_segs, 2u);
		EXPECT_EQ(m->pkt_len, 1500u);
		EXPECT_EQ(m->next, b3);
		EXPECT_EQ(m->packet_type, 0x111u);
		EXPECT_EQ(m->ol_flags & PKT_RX_RSS_HASH, PKT_RX_RSS_HASH);
		EXPECT_EQ(m->hash.rss, 7u);
		EXPECT_EQ(sc_[3].fbuf, nullptr);
		free_all(got);
	}
}

/* A queue released with a coalesced packet still open gives every buffer
 * back once: the open chain already links the buffer posted at the
 * descriptor it continues at. */
TEST_F(IxgbeRx, ReleaseWithAnOpenChain)
{
	for (const auto &path : rx_paths) {
		if (!path.multi)
			continue;
		SCOPED_TRACE(path.name);
		bind(64, 0);
		rings_->complete_rx_at(0, {.len = 1000, .eop = false, .rsc_count = 1, .nextp = 5});
		auto got = drain(path.fn);
		EXPECT_TRUE(got.empty());
		ASSERT_NE(sc_[5].fbuf, nullptr);
		ixgbe_rx_queue_release_mbufs(&rxq_);
		EXPECT_EQ(sc_[5].fbuf, nullptr);
		EXPECT_EQ(ovx_mempool_avail_count(pool_), POOL_SIZE);
		unbind();
	}
}

/* A faulty write-back between two good frames: the good ones arrive, the
 * fault is dropped and counted as a receive error, every buffer comes
 * back (the pool check of TearDown). */
TEST_F(IxgbeRx, FaultRowsDroppedAndCounted)
{
	struct Fault {
		const char *name;
		uint8_t crc;
		std::vector<R::rx_wb> wb;
		bool multi_only;
	};
	const std::vector<Fault> faults = {
		{"length below the check sequence", 4, {{.len = 2}}, false},
		{"only the check sequence", 4, {{.len = 4}}, false},
		{"zero length", 0, {{.len = 0}}, false},
		{"length past the buffer", 0, {{.len = 4000}}, false},
		{"chain of check-sequence bytes only", 4, {{.len = 2, .eop = false}, {.len = 2}}, true},
		{"next index outside the ring", 0, {{.len = 1000, .eop = false, .rsc_count = 1, .nextp = 64}}, true},
		{"next index far outside the ring", 0,
		 {{.len = 100, .eop = false}, {.len = 1000, .eop = false, .rsc_count = 1, .nextp = 0xFFFF}}, true},
		{"chain whose middle is past its buffer", 0, {{.len = 2048, .eop = false}, {.len = 3000, .eop = false}}, true},
		/* Past the largest coalesced packet the chain has lost its end. */
		{"end of packet never set", 0, std::vector<R::rx_wb>(33, R::rx_wb{.len = 2048, .eop = false}), true},
		/* The first chain stays open (the release gives it back). */
		{"two chains continued at one descriptor", 0,
		 {{.len = 1000, .eop = false, .rsc_count = 1, .nextp = 50},
		  {.len = 1000, .eop = false, .rsc_count = 1, .nextp = 50}},
		 true},
	};
	for (const auto &path : rx_paths) {
		for (const Fault &f : faults) {
			if (f.multi_only && !path.multi)
				continue;
			SCOPED_TRACE(testing::Message() << path.name << ": " << f.name);
			bind(64, f.crc);
			const R::rx_wb good{.len = 60u + f.crc, .ptype = 0x11};
			ASSERT_EQ(rings_->complete_rx(1, good), 1u);
			for (const auto &w : f.wb)
				ASSERT_EQ(rings_->complete_rx(1, w), 1u);
			ASSERT_EQ(rings_->complete_rx(1, good), 1u);
			auto got = drain(path.fn);
			ASSERT_EQ(got.size(), 2u);
			for (ovx_mbuf *m : got) {
				EXPECT_EQ(m->pkt_len, 60u);
				EXPECT_EQ(m->nb_segs, 1u);
			}
			EXPECT_EQ(rxq_.rx_errors, 1u);
			free_all(got);
		}
	}
}

/* Seeded garbage from the device on every path: whatever comes out is a
 * well-formed chain within its buffers, nothing is lost (TearDown counts
 * the pool), and the sanitizer lane sees no access outside a ring. */
TEST_F(IxgbeRx, ChaosOnTheFixture)
{
	std::mt19937_64 rng(51);
	for (const auto &path : rx_paths) {
		SCOPED_TRACE(path.name);
		for (unsigned trial = 0; trial < 4; trial++) {
			bind(64, uint8_t(trial & 1 ? 4 : 0));
			rxq_.ptype_mask = trial & 2 ? 0x10FF : 0x7F;
			for (unsigned round = 0; round < 200; round++) {
				const unsigned n = unsigned(rng() % 40);
				for (unsigned i = 0; i < n; i++) {
					uint64_t q0 = rng(), q1 = rng();
					switch (rng() % 4) {
					case 0: /* a plausible frame */
						q1 = R::rx_len.put(rng() % 1600) | R::rx_eop.put(1);
						break;
					case 1: /* a chain piece, next index anywhere */
						q1 = R::rx_len.put(rng() % 2100) | R::rx_nextp.put(rng() % 80);
						q0 = R::rx_rsc.put(rng() % 3) | R::rx_ptype.put(rng());
						break;
					default:
						break;
					}
					if (!rings_->complete_rx_raw(q1, q0))
						break;
				}
				ovx_mbuf *pkts[32];
				const uint16_t got = path.fn(&rxq_, pkts, uint16_t(1 + rng() % 32));
				for (uint16_t i = 0; i < got; i++) {
					ovx_mbuf *m = pkts[i];
					uint32_t sum = 0;
					uint16_t segs = 0;
					for (ovx_mbuf *s = m; s != nullptr; s = s->next) {
						EXPECT_LE(s->data_len, BUF_ROOM);
						EXPECT_EQ(s->data_off, 128u);
						sum += s->data_len;
						segs++;
					}
					EXPECT_EQ(sum, m->pkt_len);
					EXPECT_EQ(segs, m->nb_segs);
					EXPECT_GT(m->pkt_len, 0u);
					ovx_pktmbuf_free(m);
				}
			}
		}
	}
}

/* The receive chooser: the function by the port's flags, its message, and
 * the packet types only the four scalar receives report. */
TEST_F(IxgbeRx, ReceivePathChoice)
{
	auto *ad = static_cast<ixgbe_adapter *>(calloc(1, sizeof(ixgbe_adapter)));
	ASSERT_NE(ad, nullptr);
	dev_->data->dev_private = ad;
	const struct {
		bool lro, scattered, bulk;
		Fn fn;
		const char *message;
	} rows[] = {
		{true, false, true, ixgbe_recv_pkts_lro_bulk_alloc, "LRO is requested. Using a bulk allocation version"},
		{true, true, false, ixgbe_recv_pkts_lro_single_alloc, "LRO is requested. Using a single allocation version"},
		{false, true, true, ixgbe_recv_pkts_lro_bulk_alloc,
		 "Using a Scattered with bulk allocation callback (port=%d)."},
		{false, true, false, ixgbe_recv_pkts_lro_single_alloc,
		 "Using Regualr (non-vector, single allocation) Scattered Rx callback (port=%d)."},
		{false, false, true, ixgbe_recv_pkts_bulk_alloc,
		 "Rx Burst Bulk Alloc Preconditions are satisfied. Rx Burst Bulk Alloc function will be used on port=%d."},
		{false, false, false, ixgbe_recv_pkts,
		 "Rx Burst Bulk Alloc Preconditions are not satisfied, or Scattered Rx is requested (port=%d)."},
	};
	const int port = dev_->data->port_id;
	/* The flow director keeps the vector receive off on every processor. */
	dev_->data->conf.fdir_conf.mode = 1;
	for (const auto &r : rows) {
		SCOPED_TRACE(r.message);
		ad->rx_bulk_alloc_ok = r.bulk;
		ad->rx_vector_ok = 1;
		dev_->data->lro = r.lro;
		dev_->data->scattered_rx = r.scattered;
		LogCapture log;
		ovx_log_set_level(OVX_LOGTYPE_PMD, OVX_LOG_DEBUG);
		ixgbe_set_rx_function(dev_);
		EXPECT_EQ(dev_->rx_burst, r.fn);
		EXPECT_EQ(ad->rx_vector_ok, 0u);
		char line[256];
		snprintf(line, sizeof(line), r.message, port);
		const std::string text = log.text();
		EXPECT_NE(text.find(std::string("PMD: ixgbe_set_rx_function(): ") + line), std::string::npos) << text;
		EXPECT_NE(text.find("doesn't meet Vector Rx preconditions or OVX_IXGBE_INC_VECTOR is not enabled"),
			  std::string::npos);
		const uint32_t *pt = ixgbe_dev_supported_ptypes_get(dev_);
		ASSERT_NE(pt, nullptr);
		EXPECT_EQ(pt[0], OVX_PTYPE_L2_ETHER);
	}
	dev_->data->conf.fdir_conf.mode = 0;
	dev_->rx_burst = [](void *, ovx_mbuf **, uint16_t) -> uint16_t { return 0; };
	EXPECT_EQ(ixgbe_dev_supported_ptypes_get(dev_), nullptr);
	dev_->data->dev_private = nullptr;
	free(ad);
}

} // namespace
