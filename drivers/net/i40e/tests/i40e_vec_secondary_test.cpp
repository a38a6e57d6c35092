/*
 * The burst selection in a secondary process: it runs none of the vector
 * checks or set-ups and picks the functions the primary's flags and
 * queues say. One port as this primary's own selection left it (no
 * vector unit on x86: bulk receive, vector transmit), one as a primary on
 * a processor with the vector unit leaves it (vector receive, rearm word
 * built, queues in vector mode).
 */
#include <string.h>

#include <utility>

#include <gtest/gtest.h>

#include "../i40e_ethdev.h"
#include "../i40e_rxtx.h"
#include "../i40e_rxtx_vec.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_test_env.h"
#include "test_secondary_ports.h"

namespace {

using namespace ovx::i40e;

constexpr const char *ZONE = "i40e_vec_2nd";

using shared_ports = test_secondary::ports<i40e_adapter, i40e_rx_queue, i40e_tx_queue, i40e_tx_entry, 2>;

TEST(I40eVecSecondary, PicksThePrimarysFunctions)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(16);
	ASSERT_GE(args.init(), 0);
	shared_ports *s = shared_ports::create(ZONE);
	ASSERT_NE(s, nullptr);
	for (unsigned i = 0; i < 2; i++) {
		s->ad[i].rx_bulk_alloc_ok = s->ad[i].rx_vector_ok = true;
		s->ad[i].tx_simple_ok = s->ad[i].tx_vector_ok = true;
		s->rxq[i].nb_rx_desc = 128;
		s->txq[i].nb_tx_desc = 512;
		s->txq[i].tx_rs_thresh = 32;
		s->txq[i].txq_flags = 0xF01;
	}
	ovx_eth_dev own = s->port(0);
	i40e_set_rx_function(&own);
	i40e_set_tx_function(&own);
	const bool unit = i40e_vec_unit_available();
	EXPECT_EQ(own.rx_burst, unit ? i40e_recv_pkts_vec : i40e_recv_pkts_bulk_alloc);
	EXPECT_EQ(own.tx_burst, i40e_xmit_pkts_vec);
	s->keep_chosen(0, own);
	/* As a primary with the vector unit leaves its port. */
	s->rxq[1].vector_rx = 1;
	s->rxq[1].mbuf_rearm_word = 0x1234;
	s->rx_chosen[1] = i40e_recv_pkts_vec;
	s->tx_chosen[1] = i40e_xmit_pkts_vec;
	s->prep_chosen[1] = nullptr;

	test_secondary::expect_passes("I40eVecSecondary.Body");
}

OVX_TEST_BODY(I40eVecSecondary, Body)
{
	OVX_TEST_SECONDARY_ONLY();
	shared_ports::expect_same_choice(
		ZONE, 2, [](unsigned i) { return i; },
		[](const shared_ports *s, unsigned i) {
			return std::make_pair(s->rxq[i].vector_rx, s->rxq[i].mbuf_rearm_word);
		},
		[](ovx_eth_dev &dev) {
			i40e_set_rx_function(&dev);
			i40e_set_tx_function(&dev);
		});
}

} // namespace
