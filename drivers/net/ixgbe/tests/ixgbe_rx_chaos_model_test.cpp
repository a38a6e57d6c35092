/*
 * The 10 GbE receive bursts against the 82599 model's chaos mode, probed
 * as on a machine (fake PCI tree, UIO, strict mode on function 0): a
 * seeded share of the write-backs carries a fault (a length not above the
 * check sequence or above the buffer, a coalesced next index outside the
 * ring, end of packet never set, packet-type and RSS fields of no
 * meaning). Per receive path the faults the bursts must refuse are
 * dropped and counted in the queue's rx_errors, one each, the rest
 * delivered; no packet reaches past its buffers and the pool gets every
 * buffer back at stop. Run under AddressSanitizer in that lane.
 */
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_rxtx.h"
#include "ixgbe_model.h"
#include "model_clock.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_model_world.h"

namespace {

using namespace ovx::ixgbe;
using ovx::model::Ixgbe82599DataPath;
using Frame = std::vector<uint8_t>;

constexpr const char *MAIN = "0000:09:00.0";
constexpr unsigned FRAMES = 200, POOL = 1023;

/* Function 0 in strict mode, the link negotiated at once. */
auto *const g_world = ovx_test::CardWorld<ovx::model::Ixgbe82599Card>::install(
	[](auto &c) { c.function(0).fn().set_strict(0, true); c.knobs.anlp1_ms = 0; }, MAIN, 48);

/* IPv4/UDP frames of 60 to 1,000 bytes: one descriptor each in every path below. */
Frame udp_frame(unsigned n)
{
	const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 1}, src[6] = {0x02, 0, 0, 0, 0, 2};
	const uint8_t s[4] = {10, 0, uint8_t(n >> 8), uint8_t(n)}, d[4] = {10, 0, 0, 2};
	test_frame t;
	t.eth(0x0800, dst, src).ipv4_hdr(17, s, d).udp_ports(uint16_t(1000 + n), 2000).bytes(18 + (n * 37) % 940, 0x5a);
	t.finish(true, true);
	return t.b;
}

enum Fate { dropped, delivered, any };

struct PathRow {
	const char *name;
	uint16_t room, free_thresh;
	eth_rx_burst_t burst;
	Fate fate[Ixgbe82599DataPath::chaos_kinds]; /* short, long, next, no end of packet, types */
};

class IxgbeRxChaos : public testing::TestWithParam<PathRow> {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(MAIN, &port_), 0);
		dev_ = &ovx_eth_devices[port_];
	}
	void TearDown() override
	{
		if (dev_ == nullptr)
			return; /* skipped or refused in SetUp: no card to put back */
		fn().data().set_chaos(0, 0, 0);
		if (mp_ != nullptr) {
			ovx_eth_dev_stop(port_);
			ovx_mempool_free(mp_);
		}
		clock_.reset();
	}
	ovx::model::Ixgbe82599Function &fn() { return g_world->card().function(0); }

	void start(const PathRow &row)
	{
		mp_ = ovx_pktmbuf_pool_create("ixgbe_rx_chaos", POOL, 0, 0, uint16_t(row.room + 128), 0);
		ASSERT_NE(mp_, nullptr);
		ovx_eth_conf c = {};
		c.rxmode.hw_strip_crc = 1;
		c.rxmode.hw_ip_checksum = 1;
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &c), 0);
		ovx_eth_rxconf rxc = {};
		rxc.rx_free_thresh = row.free_thresh;
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 128, 0, &rxc, mp_), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		ovx_eth_promiscuous_enable(port_);
		ASSERT_EQ(dev_->rx_burst, row.burst);
	}
	/* Bursts until the wire and the ring are empty; every packet checked and freed. */
	unsigned drain(uint16_t room)
	{
		unsigned got = 0, idle = 0;
		while (idle < 4) {
			fn().data().pump();
			ovx_mbuf *m[32];
			const uint16_t n = ovx_eth_rx_burst(port_, 0, m, 32);
			idle = n == 0 ? idle + 1 : 0;
			for (uint16_t i = 0; i < n; i++) {
				uint32_t sum = 0;
				for (ovx_mbuf *s = m[i]; s != nullptr; s = s->next) {
					EXPECT_LE(s->data_len, room) << "a segment past its buffer";
					sum += s->data_len;
				}
				EXPECT_EQ(m[i]->pkt_len, sum);
				EXPECT_GT(m[i]->pkt_len, 0u);
				ovx_pktmbuf_free(m[i]);
			}
			got += n;
		}
		return got;
	}

	std::unique_ptr<ovx::model::VirtualClock> clock_;
	uint16_t port_ = 0;
	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *mp_ = nullptr;
};

TEST_P(IxgbeRxChaos, FaultsDroppedAndCountedNothingLost)
{
	const PathRow &row = GetParam();
	static const char *const kinds[] = {"short", "long", "next index", "no end of packet", "types"};
	for (unsigned k = 0; k < Ixgbe82599DataPath::chaos_kinds; k++) {
		SCOPED_TRACE(kinds[k]);
		start(row);
		fn().data().set_chaos(51 + k, 30, 1u << k);
		for (unsigned n = 0; n < FRAMES; n++)
			fn().data().capture().inject(udp_frame(n));
		const unsigned got = drain(row.room);
		const uint64_t spoiled = fn().data().chaos_counts()[k];
		EXPECT_GT(spoiled, 20u);
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev_->data->rx_queues[0]);
		switch (row.fate[k]) {
		case dropped:
			EXPECT_EQ(got, FRAMES - spoiled);
			EXPECT_EQ(rxq->rx_errors, spoiled);
			{
				/* The port's error total carries the queue's drops, and a reset takes them off. */
				ovx_eth_stats st{};
				ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
				EXPECT_GE(st.ierrors, spoiled);
				ASSERT_EQ(ovx_eth_stats_reset(port_), 0);
				ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
				EXPECT_EQ(st.ierrors, 0u);
			}
			break;
		case delivered:
			EXPECT_EQ(got, FRAMES);
			EXPECT_EQ(rxq->rx_errors, 0u);
			break;
		case any:
			EXPECT_LE(got, FRAMES);
			break;
		}
		fn().data().set_chaos(0, 0, 0);
		ovx_eth_dev_stop(port_);
		EXPECT_EQ(ovx_mempool_avail_count(mp_), POOL) << "a buffer was lost";
		ovx_mempool_free(mp_);
		mp_ = nullptr;
	}
}

/* Plain and bulk receives take each descriptor as a packet (end of packet
 * and next index are not theirs to read); the multi-descriptor receive
 * follows them, and a chain that never ends is held until the stop frees it. */
INSTANTIATE_TEST_SUITE_P(
	Paths, IxgbeRxChaos,
	testing::Values(PathRow{"bulk", 2048, 32, ixgbe_recv_pkts_bulk_alloc,
				{dropped, dropped, delivered, delivered, delivered}},
			PathRow{"plain", 2048, 16, ixgbe_recv_pkts, {dropped, dropped, delivered, delivered, delivered}},
			PathRow{"scattered", 1024, 32, ixgbe_recv_pkts_lro_bulk_alloc,
				{dropped, dropped, dropped, any, delivered}}),
	[](const testing::TestParamInfo<PathRow> &i) { return std::string(i.param.name); });

} // namespace
