/*
 * Checks the per-queue packet counters and the ways they are read out: the extended name and value
 * lists, and the basic port totals. One test feeds single packets to the update function and looks
 * at the bytes, size bin and address kind. The other writes counters straight into the queues of a
 * fake port, reads them back through the device pointer and then resets them.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "virtio_stats.h"

using namespace ovx::virtio;

namespace {

/* A port with two receive queues and one transmit queue. */
struct StatsPort {
	virtio_rx_queue rxq[2] = {};
	virtio_tx_queue txq = {};
	// These arrays, and dev.data below, point into the object itself, so a copied StatsPort would
	// still refer to the original's queues.
	void *rx[2] = {&rxq[0], &rxq[1]};
	void *tx[1] = {&txq};
	ovx_eth_dev_data data{};
	ovx_eth_dev dev{};
	StatsPort()
	{
		data.rx_queues = rx;
		data.tx_queues = tx;
		data.nb_rx_queues = 2;
		data.nb_tx_queues = 1;
		dev.data = &data;
	}
};

} // namespace

TEST(VirtioStats, SizeBinsAndAddressKinds)
{
	struct Case {
		uint32_t len;
		unsigned bin;
	} cases[] = {{60, 0}, {64, 1}, {65, 2}, {127, 2}, {128, 3}, {255, 3}, {256, 4},
		     {511, 4}, {512, 5}, {1023, 5}, {1024, 6}, {1518, 6}, {1519, 7}, {9000, 7}};
	const uint8_t ucast[6] = {0x02, 0, 0, 0, 0, 1};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.len);
		virtio_queue_stats s{};
		virtio_update_packet_stats(&s, c.len, ucast);
		EXPECT_EQ(s.size_bins[c.bin], 1u);
		EXPECT_EQ(s.bytes, c.len);
	}
	virtio_queue_stats s{};
	const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	const uint8_t mcast[6] = {0x01, 0x00, 0x5E, 0, 0, 1};
	virtio_update_packet_stats(&s, 64, bcast);
	virtio_update_packet_stats(&s, 64, mcast);
	virtio_update_packet_stats(&s, 64, ucast);
	// The broadcast address also has the group bit set, yet it adds nothing to multicast; unicast
	// adds to neither.
	EXPECT_EQ(s.broadcast, 1u);
	EXPECT_EQ(s.multicast, 1u);
}

TEST(VirtioStats, ExtendedNamesAndValuesNeverPassTheCallersArray)
{
	StatsPort p;
	p.rxq[1].stats.packets = 7;
	p.txq.stats.size_bins[7] = 3;
	// Three queues with 13 counters each give 39: rx_q0 starts at 0, rx_q1 at 13 and tx_q0 at 26,
	// ending at 38.
	ASSERT_EQ(virtio_dev_xstats_get_names(&p.dev, nullptr, 0), 39);

	/* A short array is left as it was. */
	ovx_eth_xstat_name few[10];
	memset(few, 'x', sizeof(few));
	EXPECT_EQ(virtio_dev_xstats_get_names(&p.dev, few, 10), 39);
	for (const auto &n : few)
		EXPECT_EQ(n.name[0], 'x');
	ovx_eth_xstat vals_few[5] = {};
	EXPECT_EQ(virtio_dev_xstats_get(&p.dev, vals_few, 5), 39);
	EXPECT_EQ(vals_few[0].value, 0u);

	ovx_eth_xstat_name names[39];
	ovx_eth_xstat vals[39];
	ASSERT_EQ(virtio_dev_xstats_get_names(&p.dev, names, 39), 39);
	ASSERT_EQ(virtio_dev_xstats_get(&p.dev, vals, 39), 39);
	EXPECT_STREQ(names[0].name, "rx_q0_good_packets");
	EXPECT_STREQ(names[13].name, "rx_q1_good_packets");
	EXPECT_EQ(vals[13].value, 7u);
	EXPECT_STREQ(names[38].name, "tx_q0_size_1519_max_packets");
	EXPECT_EQ(vals[38].value, 3u);
	EXPECT_EQ(vals[38].id, 38u);

	ovx_eth_stats st{};
	p.txq.stats.packets = 2;
	p.txq.stats.bytes = 128;
	EXPECT_EQ(virtio_dev_stats_get(&p.dev, &st), 0);
	EXPECT_EQ(st.ipackets, 7u);
	EXPECT_EQ(st.q_ipackets[1], 7u);
	EXPECT_EQ(st.opackets, 2u);
	EXPECT_EQ(st.obytes, 128u);
	virtio_dev_stats_reset(&p.dev);
	EXPECT_EQ(p.rxq[1].stats.packets, 0u);
	EXPECT_EQ(p.txq.stats.size_bins[7], 0u);
}
