/*
 * The burst selection in a secondary process: over the ports a primary
 * configured, set up and chose the bursts for, the secondary's choosers
 * (its port initialisation runs the transmit chooser on the last transmit
 * queue, then the receive chooser) install the same receive, transmit and
 * prepare functions, and the queues and the adapter keep the mode the
 * primary gave them. On x86 the primary's choice is scalar receive; on a
 * processor with the vector unit the first rows take the vector bursts in
 * both processes.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_rxtx.h"
#include "../ixgbe_rxtx_vec.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_test_env.h"
#include "test_secondary_ports.h"

namespace {

using namespace ovx::ixgbe;

constexpr const char *ZONE = "ixgbe_vec_2nd";

/* A port as its configuration and queue set-ups leave it before the start. */
const struct Row {
	const char *name;
	bool bulk_ok, vector_ok, scattered, lro, ip_csum;
	uint32_t txq_flags;
	uint16_t rs;
} rows[] = {
	{"default queues", true, true, false, false, false, 0xF01, 32},
	{"scattered, full transmit", true, true, true, false, false, 0, 32},
	{"bulk allocation refused", false, true, false, false, false, 0xF01, 32},
	{"ring not a power of two, rs 128", true, false, false, false, false, 0xF01, 128},
	{"IP checksum", true, true, false, false, true, 0xF01, 64},
	{"LRO", true, true, false, true, false, 0xF01, 32},
};
constexpr unsigned NB = sizeof(rows) / sizeof(rows[0]);

using shared_ports = test_secondary::ports<ixgbe_adapter, ixgbe_rx_queue, ixgbe_tx_queue, ixgbe_tx_entry, NB>;

/* What the secondary must leave as the primary left it. */
struct Mode {
	uint8_t rx_vector_ok, rx_bulk_alloc_ok, vector_rx;
	const ixgbe_txq_ops *ops;
	const void *sw_ring;
	bool operator==(const Mode &) const = default;
};

Mode mode_of(const shared_ports *s, unsigned i)
{
	return {uint8_t(s->ad[i].rx_vector_ok), uint8_t(s->ad[i].rx_bulk_alloc_ok), uint8_t(s->rxq[i].vector_rx),
		s->txq[i].ops, s->txq[i].sw_ring};
}

TEST(IxgbeVecSecondary, PicksThePrimarysFunctions)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(32);
	ASSERT_GE(args.init(), 0);
	shared_ports *s = shared_ports::create(ZONE);
	ASSERT_NE(s, nullptr);
	const bool unit = ixgbe_vec_unit_available();
	for (unsigned i = 0; i < NB; i++) {
		const Row &r = rows[i];
		SCOPED_TRACE(r.name);
		s->ad[i].rx_bulk_alloc_ok = r.bulk_ok;
		s->ad[i].rx_vector_ok = r.vector_ok;
		s->data[i].scattered_rx = r.scattered;
		s->data[i].lro = r.lro;
		s->data[i].conf.rxmode.hw_ip_checksum = r.ip_csum;
		s->rxq[i].nb_rx_desc = 128;
		s->txq[i].nb_tx_desc = 512;
		s->txq[i].tx_rs_thresh = r.rs;
		s->txq[i].txq_flags = r.txq_flags;
		s->txq[i].sw_ring = s->tx_sw[i];
		s->txq[i].ops = &def_txq_ops;
		/* The transmit queue's set-up, then the receive initialisation. */
		ovx_eth_dev own = s->port(i);
		ixgbe_set_tx_function(&own, &s->txq[i]);
		ixgbe_set_rx_function(&own);
		s->keep_chosen(i, own);
	}
	/* The primary's own choice, so the secondary is judged against the right one. */
	EXPECT_EQ(s->rx_chosen[0], unit ? ixgbe_recv_pkts_vec : ixgbe_recv_pkts_bulk_alloc);
	EXPECT_EQ(s->tx_chosen[0], unit ? eth_tx_burst_t(ixgbe_xmit_pkts_vec) : eth_tx_burst_t(ixgbe_xmit_pkts_simple));
	EXPECT_EQ(s->rx_chosen[1], unit ? ixgbe_recv_scattered_pkts_vec : ixgbe_recv_pkts_lro_bulk_alloc);
	EXPECT_EQ(s->tx_chosen[1], eth_tx_burst_t(ixgbe_xmit_pkts));
	EXPECT_EQ(s->rx_chosen[2], ixgbe_recv_pkts);
	EXPECT_EQ(s->rx_chosen[3], ixgbe_recv_pkts_bulk_alloc);
	EXPECT_EQ(s->tx_chosen[3], eth_tx_burst_t(ixgbe_xmit_pkts_simple));
	EXPECT_EQ(s->rx_chosen[4], ixgbe_recv_pkts_bulk_alloc);
	EXPECT_EQ(s->rx_chosen[5], ixgbe_recv_pkts_lro_bulk_alloc);

	test_secondary::expect_passes("IxgbeVecSecondary.Body");
}

OVX_TEST_BODY(IxgbeVecSecondary, Body)
{
	OVX_TEST_SECONDARY_ONLY();
	/* As the port initialisation of a secondary process does. */
	shared_ports::expect_same_choice(
		ZONE, NB, [](unsigned i) { return rows[i].name; }, mode_of,
		[](ovx_eth_dev &dev) {
			ixgbe_set_tx_function(&dev,
					      static_cast<ixgbe_tx_queue *>(dev.data->tx_queues[dev.data->nb_tx_queues - 1]));
			ixgbe_set_rx_function(&dev);
		});
}

} // namespace
