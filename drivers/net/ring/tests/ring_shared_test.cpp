/* Two processes probing the same ring device name share its sixteen rings. */
#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_ring.h"
#include "ovx_test_env.h"
#include "test_port_conformance.h"

namespace {

ovx_mbuf *fake(uintptr_t v)
{
	return reinterpret_cast<ovx_mbuf *>(v);
}

int port_of(const char *name)
{
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	return dev != nullptr ? dev->data->port_id : -1;
}

/* Secondaries map the primary's hugepages: root and a hugetlbfs mount. */
TEST(RingShared, SecondaryAttachesToTheRingsOfTheSameName)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);

	ASSERT_EQ(ovx_vdev_init("net_ring0", nullptr), 0);
	int port = port_of("net_ring0");
	ASSERT_GE(port, 0);
	/* Pointers only travel through the rings: plain numbers do here. */
	ovx_mbuf *out[3] = {fake(0x1000), fake(0x2000), fake(0x3000)};
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(port), 5, out, 3), 3);

	auto res = ovx_test::run_secondary("RingShared.SecondaryBody");
	ASSERT_EQ(res.exit_code, 0) << res.output;
	EXPECT_NE(res.output.find("[  PASSED  ] 1 test"), std::string::npos) << res.output;

	/* What the secondary sent on queue 6 arrives here; queue 5 is drained. */
	ovx_mbuf *in[4] = {};
	EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 5, in, 4), 0);
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 6, in, 4), 2);
	EXPECT_EQ(in[0], fake(0x4000));
	EXPECT_EQ(in[1], fake(0x5000));
	/* The secondary's own port gave its shared record back: only this
	 * process's port holds one. */
	const ovx_memzone *mz = ovx_memzone_lookup("ovx_eth_dev_data");
	ASSERT_NE(mz, nullptr);
	const auto *shared = static_cast<const ovx_eth_dev_data *>(mz->addr);
	for (int i = 0; i < OVX_MAX_ETHPORTS; i++)
		EXPECT_EQ(shared[i].name[0] != '\0', i == port) << "record " << i << ": " << shared[i].name;
	EXPECT_EQ(ovx_vdev_uninit("net_ring0"), 0);
	EXPECT_EQ(ovx_ring_lookup("ETH_RXTX0_net_ring0"), nullptr);
}

OVX_TEST_BODY(RingShared, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
	ASSERT_EQ(ovx_eal_process_type(), OVX_PROC_SECONDARY);

	/* The rings exist already: the probe attaches to them. */
	ASSERT_EQ(ovx_vdev_init("net_ring0", nullptr), 0);
	int port = port_of("net_ring0");
	ASSERT_GE(port, 0);
	ovx_mbuf *in[4] = {};
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 5, in, 4), 3);
	EXPECT_EQ(in[0], fake(0x1000));
	EXPECT_EQ(in[2], fake(0x3000));
	ovx_mbuf *out[2] = {fake(0x4000), fake(0x5000)};
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(port), 6, out, 2), 2);
	/* Removing the attached port leaves the rings to their maker. */
	EXPECT_EQ(ovx_vdev_uninit("net_ring0"), 0);
	EXPECT_NE(ovx_ring_lookup("ETH_RXTX0_net_ring0"), nullptr);
}

} // namespace

/* The ring port against the conformance list of every Ethernet port. */
OVX_PORT_CONFORMANCE(Ring, {"net_ring_conf"});
