/*
 * Traffic through the engine: a mixed corpus from port 0 across the wire
 * between the two MACs into port 1, byte for byte, with the packet types
 * the software parser finds; a held transmit walk under a burst larger than
 * the free descriptors; and the 31-bit reach of the host interface.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_malloc.h"
#include "ovx_net_ptype.h"
#include "pfe_board.h"

namespace {

using namespace pfe_test;
using namespace ovx::pfe;

// Limits the comparison to the outer L2, L3 and L4 types, so tunnel and inner types play no part
// in it.
constexpr uint32_t LAYERS = OVX_PTYPE_L2_MASK | OVX_PTYPE_L3_MASK | OVX_PTYPE_L4_MASK;

class PfeTraffic : public PfeBoard {
protected:
	void up()
	{
		ASSERT_TRUE(boot({"eth_pfe0", "eth_pfe1"}, 512));
		mp = pool("traffic", 8191);
		ASSERT_NE(mp, nullptr);
		ASSERT_TRUE(port_up(0, mp));
		ASSERT_TRUE(port_up(1, mp));
		port_mac(1, dst);
	}
	// Both ports draw on this one pool, so a single count shows whether sender and receiver
	// together gave every buffer back.
	ovx_mempool *mp = nullptr;
	// Port 1's address, the destination of the frames built for sending.
	uint8_t dst[6];
};

/* Sends `n` from port 0, all of them (the ring gives room back as the
 * wire drains). */
void send_all(ovx_mbuf **pkts, unsigned n)
{
	// A burst may take fewer packets than offered, so this count moves the start and shrinks the
	// rest. The limit on tries turns a stalled ring into a failure.
	unsigned sent = 0;
	for (int tries = 0; sent < n && tries < 10000; tries++)
		sent += ovx_eth_tx_burst(0, 0, pkts + sent, uint16_t(n - sent));
	ASSERT_EQ(sent, n);
}

TEST_F(PfeTraffic, AMixedCorpusCrossesTheWireByteExactWithItsPacketTypes)
{
	up();
	// The corpus holds frames of 9000 bytes, beyond the 1536 accepted after probe; an MTU of 9000
	// allows 9018.
	ASSERT_EQ(ovx_eth_dev_set_mtu(0, 9000), 0);
	ASSERT_EQ(ovx_eth_dev_set_mtu(1, 9000), 0);
	ovx::model::Wire wire;
	pfe().gemac(0).set_backend(&wire.end(0));
	pfe().gemac(1).set_backend(&wire.end(1));
	const unsigned avail = ovx_mempool_avail_count(mp);
	// The total must be a multiple of the burst for the final counts to match: 100000 / 32 = 3125
	// rounds exactly.
	constexpr unsigned total = 100000, burst = 32;
	uint64_t lcg = 12345, received = 0, bad_type = 0, bad_bytes = 0;
	for (unsigned base = 0; base < total; base += burst) {
		std::vector<Frame> frames;
		ovx_mbuf *pkts[burst];
		for (unsigned k = 0; k < burst; k++) {
			// The fixed seed repeats the same lengths on each run. The length uses the upper bits,
			// as the low bits of such a generator repeat quickly.
			lcg = lcg * 6364136223846793005ULL + 1442695040888963407ULL;
			const unsigned i = base + k;
			// Every 97th frame is 9000 bytes. Of the others, every fifth lies between 64 and 8999
			// and the rest between 64 and 1513.
			const size_t len = i % 97 == 0 ? 9000 : 64 + (lcg >> 33) % (i % 5 == 0 ? 8936 : 1450);
			frames.push_back(corpus_frame(dst, len, i % 5, i % 3 == 0, i));
			pkts[k] = packet_of(mp, frames.back(), 2048);
			ASSERT_NE(pkts[k], nullptr);
		}
		send_all(pkts, burst);
		unsigned got = 0;
		for (int tries = 0; got < burst && tries < 10000; tries++) {
			ovx_mbuf *rx[burst];
			const uint16_t n = ovx_eth_rx_burst(1, 0, rx, burst);
			for (uint16_t r = 0; r < n; r++, got++) {
				// Guards the index into frames should more arrive than were sent. Frames are
				// compared by position, so a reordered one also counts as bad.
				ASSERT_LT(got, burst);
				bad_bytes += bytes_of(rx[r]) != frames[got];
				bad_type += (rx[r]->packet_type & LAYERS) != ovx_net_get_ptype(rx[r], nullptr, LAYERS);
				ovx_pktmbuf_free(rx[r]);
			}
		}
		ASSERT_EQ(got, burst) << "frames from " << base;
		received += got;
	}
	EXPECT_EQ(received, total);
	EXPECT_EQ(bad_bytes, 0u);
	EXPECT_EQ(bad_type, 0u);
	/* What is still in flight comes back at the next pass. */
	pfe_tx_do_cleanup(g_pfe);
	EXPECT_EQ(ovx_mempool_avail_count(mp), avail) << "the pool balanced";
	EXPECT_EQ(pfe().dma_faults(), 0u);
	EXPECT_EQ(pfe().overwrites(), 0u);
	EXPECT_EQ(pfe().gemac(1).received(), total);
	ovx_eth_stats st;
	ASSERT_EQ(ovx_eth_stats_get(1, &st), 0);
	EXPECT_EQ(st.ipackets, total);
	ASSERT_EQ(ovx_eth_stats_get(0, &st), 0);
	EXPECT_EQ(st.opackets, total);
	// The wire is local to this test and goes away before the fixture's engine, so both MACs must
	// let go of it first.
	pfe().gemac(0).set_backend(nullptr);
	pfe().gemac(1).set_backend(nullptr);
}

TEST_F(PfeTraffic, AHeldWalkTakesOnlyWhatTheRingHoldsAndNothingIsOverwritten)
{
	up();
	// Holding the walk keeps descriptors from coming back, so the ring really fills up.
	pfe().hold_tx(true);
	constexpr unsigned n = 3000;
	std::vector<Frame> frames;
	std::vector<ovx_mbuf *> pkts;
	for (unsigned i = 0; i < n; i++) {
		frames.push_back(corpus_frame(dst, 60 + i % 200, i % 5, false, i));
		// Every seventh packet is cut into 64-byte segments and may need several descriptors: 67
		// bytes take two, 259 take five. The ring therefore holds fewer packets than descriptors.
		pkts.push_back(packet_of(mp, frames.back(), i % 7 == 0 ? 64 : 2048));
		ASSERT_NE(pkts.back(), nullptr);
	}
	const uint16_t first = ovx_eth_tx_burst(0, 0, pkts.data(), n);
	EXPECT_GT(first, 0);
	EXPECT_LT(first, 2048) << "no more than the free descriptors";
	EXPECT_EQ(ovx_eth_tx_burst(0, 0, pkts.data() + first, n - first), 0) << "the ring is full";
	pfe().hold_tx(false);
	// Sending resumes at the first packet not taken, which keeps the order that the frame-by-frame
	// comparison expects.
	unsigned sent = first;
	for (int tries = 0; sent < n && tries < 1000; tries++)
		sent += ovx_eth_tx_burst(0, 0, pkts.data() + sent, uint16_t(std::min(256u, n - sent)));
	ASSERT_EQ(sent, n);
	EXPECT_EQ(pfe().overwrites(), 0u);
	std::deque<Frame> &out = pfe().gemac(0).capture().captured;
	ASSERT_EQ(out.size(), n);
	for (unsigned i = 0; i < n; i++)
		ASSERT_EQ(out[i], frames[i]) << "frame " << i;
}

TEST_F(PfeTraffic, APoolBeyondTwoGibibytesIsRefusedAtReceiveQueueSetUp)
{
	ASSERT_TRUE(boot({"eth_pfe0"}));
	const unsigned n = 127, room = 2048 + OVX_PKTMBUF_HEADROOM;
	const unsigned elt = sizeof(ovx_mbuf) + room;
	// The pool is created empty so that the test can choose the IO address of its memory.
	// 0x90000000 lies 256 MiB above the 2 GiB limit of 0x80000000.
	ovx_mempool *high = ovx_mempool_create_empty("high", n, elt, 0, sizeof(ovx_pktmbuf_pool_private), 0, 0);
	ASSERT_NE(high, nullptr);
	ovx_pktmbuf_pool_private pp{uint16_t(room), 0};
	ovx_pktmbuf_pool_init(high, &pp);
	// One object more than needed leaves slack for aligning the first one.
	const size_t len = size_t(ovx_mempool_calc_obj_size(elt, 0, nullptr)) * (n + 1);
	char *va = static_cast<char *>(ovx_malloc("high", len, 4096));
	ASSERT_NE(va, nullptr);
	/* Memory the engine's 31 bits cannot reach. */
	ASSERT_GT(ovx_mempool_populate_iova(high, va, 0x90000000, len, nullptr, nullptr), 0);
	// Runs after the pool is populated, as there are no objects to visit before, and after the
	// pool's private data is set, which the initialiser reads.
	ovx_mempool_obj_iter(high, ovx_pktmbuf_init, nullptr);
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(0, 1, 1, &conf), 0);
	LogCapture log;
	EXPECT_EQ(ovx_eth_rx_queue_setup(0, 0, 64, 0, nullptr, high), -EINVAL);
	EXPECT_NE(log.text().find("not below 2 GiB"), std::string::npos) << log.text();
	// The refusal must come before the HIF is set up, so that the same queue can still be set up
	// with a reachable pool.
	EXPECT_EQ(g_pfe->hif.setuped, 0);
	ovx_mempool *low = pool("low");
	EXPECT_EQ(ovx_eth_rx_queue_setup(0, 0, 64, 0, nullptr, low), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(0, 0, 2048, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(0), 0);
	/* A packet of the unreachable pool stops the burst there. */
	ovx_mbuf *pkts[2] = {packet_of(low, Frame(64, 1), 2048), packet_of(high, Frame(64, 2), 2048)};
	ASSERT_NE(pkts[1], nullptr);
	EXPECT_EQ(ovx_eth_tx_burst(0, 0, pkts, 2), 1);
	// A packet the burst did not take still belongs to the caller.
	ovx_pktmbuf_free(pkts[1]);
	/* A buffer longer than a descriptor's length field holds is refused too. */
	ovx_mempool *big = ovx_pktmbuf_pool_create("big", 63, 0, 0, 20000, 0);
	ASSERT_NE(big, nullptr);
	// The 20000-byte rooms let the 16380 bytes stay in one segment, which is what the driver has
	// to refuse.
	ovx_mbuf *longer = packet_of(big, Frame(16380, 3), 20000);
	ASSERT_NE(longer, nullptr);
	EXPECT_EQ(ovx_eth_tx_burst(0, 0, &longer, 1), 0);
	ovx_pktmbuf_free(longer);
	EXPECT_EQ(pfe().tx_frames(), 1u) << "only the first packet went out";
	ovx_eth_dev_close(0);
	// The pool's objects live in va, and it was populated without a free callback, so the pool
	// goes first and the test frees the memory itself.
	ovx_mempool_free(high);
	ovx_free(va);
}

} // namespace
