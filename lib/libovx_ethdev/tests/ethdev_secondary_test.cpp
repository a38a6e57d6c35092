// A secondary process attaches to a port the primary created and reads its
// configuration from the shared data record.
#include <gtest/gtest.h>

#include "mock_eth.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"

namespace {

constexpr const char *port_name = "net_mock_shared";

TEST(EthdevSecondary, AttachesAndReadsConfiguration)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);

	ASSERT_NE(mock_eth_create("net_mock_other", nullptr), nullptr);
	struct mock_eth_port *m = mock_eth_create(port_name, nullptr);
	ASSERT_NE(m, nullptr);
	struct ovx_eth_conf conf = {};
	conf.rxmode.max_rx_pkt_len = 9000;
	conf.rxmode.offloads = OVX_ETH_RX_OFFLOAD_JUMBO_FRAME | OVX_ETH_RX_OFFLOAD_VLAN_STRIP;
	conf.rxmode.ignore_offload_bitfield = 1;
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 3, 2, &conf), 0);
	struct ovx_mempool *mp = ovx_pktmbuf_pool_create("sec_pool", 63, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
	ASSERT_NE(mp, nullptr);
	for (uint16_t q = 0; q < 3; q++)
		ASSERT_EQ(ovx_eth_rx_queue_setup(m->port_id, q, 256, 0, nullptr, mp), 0);
	for (uint16_t q = 0; q < 2; q++)
		ASSERT_EQ(ovx_eth_tx_queue_setup(m->port_id, q, 256, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(m->port_id), 0);

	auto r = ovx_test::run_secondary("EthdevSecondary.SecondaryBody");
	ASSERT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;

	// The secondary's release left the primary's port alone.
	EXPECT_STREQ(m->dev->data->name, port_name);
	EXPECT_EQ(ovx_eth_dev_count(), 2);
	uint16_t id;
	EXPECT_EQ(ovx_eth_dev_get_port_by_name(port_name, &id), 0);
	EXPECT_EQ(id, m->port_id);
	ovx_eth_dev_stop(m->port_id);
	mock_eth_destroy(m);
	mock_eth_destroy(mock_eth_of(0));
}

OVX_TEST_BODY(EthdevSecondary, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	ASSERT_EQ(ovx_eal_process_type(), OVX_PROC_SECONDARY);

	EXPECT_EQ(ovx_eth_dev_attach_secondary("net_mock_missing"), nullptr);
	struct mock_eth_port *m = mock_eth_attach_secondary(port_name, nullptr);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->port_id, 1);
	const struct ovx_eth_dev_data *d = m->dev->data;
	EXPECT_STREQ(d->name, port_name);
	EXPECT_EQ(d->nb_rx_queues, 3);
	EXPECT_EQ(d->nb_tx_queues, 2);
	EXPECT_EQ(d->conf.rxmode.max_rx_pkt_len, 9000u);
	EXPECT_EQ(d->conf.rxmode.offloads, OVX_ETH_RX_OFFLOAD_JUMBO_FRAME | OVX_ETH_RX_OFFLOAD_VLAN_STRIP);
	EXPECT_TRUE(d->conf.rxmode.hw_vlan_strip);
	EXPECT_TRUE(d->conf.rxmode.jumbo_frame);
	EXPECT_EQ(d->dev_started, 1);
	EXPECT_EQ(d->mtu, 1500);
	EXPECT_EQ(d->min_rx_buf_size, OVX_MBUF_DEFAULT_BUF_SIZE);
	ASSERT_NE(d->rx_queues, nullptr);
	for (unsigned q = 0; q < 3; q++) {
		auto *mq = static_cast<const struct mock_eth_queue *>(d->rx_queues[q]);
		ASSERT_NE(mq, nullptr);
		EXPECT_EQ(mq->nb_desc, 256);
	}
	EXPECT_EQ(ovx_eth_dev_is_valid_port(1), 1);
	EXPECT_EQ(ovx_eth_dev_is_valid_port(0), 0) << "only the ports it attached";
	// Releasing in a secondary unbinds this process only.
	EXPECT_EQ(ovx_eth_dev_release_port(m->dev), 0);
	EXPECT_STREQ(d->name, port_name);

	// A port the secondary made itself gives its record back.
	struct ovx_eth_dev *own = ovx_eth_dev_allocate("net_secondary_own");
	ASSERT_NE(own, nullptr);
	struct ovx_eth_dev_data *od = own->data;
	EXPECT_STREQ(od->name, "net_secondary_own");
	EXPECT_EQ(ovx_eth_dev_release_port(own), 0);
	EXPECT_EQ(od->name[0], '\0') << "the id is free for the next port";
}

} // namespace
