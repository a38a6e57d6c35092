/*
 * The burst selection in a secondary process: it runs none of the vector
 * checks or set-ups and picks the functions the primary's flags and
 * queues say. One port as this primary's own selection left it (no
 * vector unit on x86: bulk receive, vector transmit), one as a primary on
 * a processor with the vector unit leaves it (vector receive, rearm word
 * built, queues in vector mode).
 */
#include <string.h>

#include <gtest/gtest.h>

#include "../i40e_ethdev.h"
#include "../i40e_rxtx.h"
#include "../i40e_rxtx_vec.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

namespace {

using namespace ovx::i40e;

constexpr const char *ZONE = "i40e_vec_2nd";

/* What both processes share of two ports: data, adapter, one queue pair each. */
struct shared_ports {
	ovx_eth_dev_data data[2];
	i40e_adapter ad[2];
	i40e_rx_queue rxq[2];
	i40e_tx_queue txq[2];
	void *rxqs[2][1], *txqs[2][1];
	eth_rx_burst_t rx_chosen[2];
	eth_tx_burst_t tx_chosen[2];
};

/* The port record of port i in this process, over the shared data. */
ovx_eth_dev port(shared_ports *s, unsigned i)
{
	ovx_eth_dev dev{};
	dev.data = &s->data[i];
	return dev;
}

TEST(I40eVecSecondary, PicksThePrimarysFunctions)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(16);
	ASSERT_GE(args.init(), 0);
	const ovx_memzone *mz = ovx_memzone_reserve(ZONE, sizeof(shared_ports), 0, 0);
	ASSERT_NE(mz, nullptr);
	auto *s = static_cast<shared_ports *>(mz->addr);
	memset(static_cast<void *>(s), 0, sizeof(*s));
	for (unsigned i = 0; i < 2; i++) {
		s->rxqs[i][0] = &s->rxq[i];
		s->txqs[i][0] = &s->txq[i];
		s->data[i].rx_queues = s->rxqs[i];
		s->data[i].tx_queues = s->txqs[i];
		s->data[i].nb_rx_queues = s->data[i].nb_tx_queues = 1;
		s->data[i].port_id = uint16_t(i);
		s->data[i].dev_private = &s->ad[i];
		s->ad[i].rx_bulk_alloc_ok = s->ad[i].rx_vector_ok = true;
		s->ad[i].tx_simple_ok = s->ad[i].tx_vector_ok = true;
		s->rxq[i].nb_rx_desc = 128;
		s->txq[i].nb_tx_desc = 512;
		s->txq[i].tx_rs_thresh = 32;
		s->txq[i].txq_flags = 0xF01;
	}
	ovx_eth_dev own = port(s, 0);
	i40e_set_rx_function(&own);
	i40e_set_tx_function(&own);
	const bool unit = i40e_vec_unit_available();
	EXPECT_EQ(own.rx_burst, unit ? i40e_recv_pkts_vec : i40e_recv_pkts_bulk_alloc);
	EXPECT_EQ(own.tx_burst, i40e_xmit_pkts_vec);
	s->rx_chosen[0] = own.rx_burst;
	s->tx_chosen[0] = own.tx_burst;
	/* As a primary with the vector unit leaves its port. */
	s->rxq[1].vector_rx = 1;
	s->rxq[1].mbuf_rearm_word = 0x1234;
	s->rx_chosen[1] = i40e_recv_pkts_vec;
	s->tx_chosen[1] = i40e_xmit_pkts_vec;

	const ovx_test::ChildResult r = ovx_test::run_secondary("I40eVecSecondary.Body");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

OVX_TEST_BODY(I40eVecSecondary, Body)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	const ovx_memzone *mz = ovx_memzone_lookup(ZONE);
	ASSERT_NE(mz, nullptr);
	auto *s = static_cast<shared_ports *>(mz->addr);
	for (unsigned i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		const uint16_t vector_rx = s->rxq[i].vector_rx;
		const uint64_t word = s->rxq[i].mbuf_rearm_word;
		ovx_eth_dev dev = port(s, i);
		i40e_set_rx_function(&dev);
		i40e_set_tx_function(&dev);
		EXPECT_EQ(dev.rx_burst, s->rx_chosen[i]);
		EXPECT_EQ(dev.tx_burst, s->tx_chosen[i]);
		EXPECT_EQ(dev.tx_prepare, nullptr);
		EXPECT_EQ(s->rxq[i].vector_rx, vector_rx) << "only the primary sets the queues' mode";
		EXPECT_EQ(s->rxq[i].mbuf_rearm_word, word) << "nor runs their set-ups";
	}
}

} // namespace
