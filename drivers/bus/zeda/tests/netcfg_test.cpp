/*
 * The network configuration table over discovery (it holds a raw packet
 * socket, so root): one entry per interface in list order, and an
 * interface list longer than the table's 8-bit count refused instead of
 * wrapping it.
 */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fman.h"
#include "of.h"
#include "test_zeda_board.h"

namespace {

class NetcfgTest : public ovx_test::ZedaBoardTest {
protected:
	void TearDown() override
	{
		if (netcfg != nullptr || skfd >= 0)
			netcfg_release(netcfg);
		if (fman_ccsr_map_fd >= 0)
			fman_finish();
		of_finish();
		ZedaBoardTest::TearDown();
	}
};

TEST_F(NetcfgTest, OneEntryPerInterface)
{
	ASSERT_TRUE(start());
	ASSERT_EQ(of_init_path("/proc/device-tree"), 0);
	netcfg_table *t = netcfg_acquire();
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t, netcfg);
	EXPECT_GE(skfd, 0);
	ASSERT_EQ(t->num_ethports, 4);
	const fman_if *i = fman_if_list;
	for (unsigned k = 0; k < 4; k++, i = i->next) {
		EXPECT_EQ(t->port_cfg[k].fman_if, i);
		EXPECT_EQ(t->port_cfg[k].rx_def, topo.fmans[0].macs[k].rx_def_fqid);
	}
}

TEST_F(NetcfgTest, MoreInterfacesThanTheCountHoldsAreRefused)
{
	ASSERT_TRUE(start());
	/* Discovery done by hand: 256 interfaces. */
	fman_ccsr_map_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
	ASSERT_GE(fman_ccsr_map_fd, 0);
	for (int k = 0; k < 256; k++) {
		auto *i = static_cast<fman_if *>(calloc(1, sizeof(fman_if)));
		ASSERT_NE(i, nullptr);
		i->next = fman_if_list;
		fman_if_list = i;
	}
	EXPECT_EQ(netcfg_acquire(), nullptr);
	EXPECT_EQ(netcfg, nullptr);
	/* One fewer fits. */
	fman_if *first = fman_if_list;
	fman_if_list = first->next;
	free(first);
	netcfg_table *t = netcfg_acquire();
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->num_ethports, 255);
	EXPECT_EQ(t->port_cfg[254].fman_if->next, nullptr);
	close(fman_ccsr_map_fd);
	fman_ccsr_map_fd = -1;
	while (fman_if_list != nullptr) {
		fman_if *i = fman_if_list;
		fman_if_list = i->next;
		free(i);
	}
}

} // namespace
