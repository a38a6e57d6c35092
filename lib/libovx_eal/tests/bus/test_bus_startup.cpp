#include <gtest/gtest.h>

#include <string.h>

#include "log_capture.h"
#include "ovx_bus.h"
#include "ovx_dev.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_test_env.h"
#include "test_bus.h"

/* Start-up's bus steps, with the test bus of the plug-in loaded by "-d":
 * plug-ins, device arguments, scan, IOVA vote, probe. */
namespace {

test_bus *plugin_bus()
{
	return test_bus_of(ovx_bus_find_by_name("tplug"));
}

/* What the buses other than the plug-in's ask for. */
bool others_allow_va()
{
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next) {
		if (strcmp(bus->name, "tplug") == 0 || bus->get_iommu_class == nullptr)
			continue;
		ovx_iova_mode m = bus->get_iommu_class();
		if (m != OVX_IOVA_DC && m != OVX_IOVA_VA)
			return false;
	}
	return true;
}

TEST(BusStartup, PluginBusIsScannedVotedAndProbed)
{
	test_bus_plugin_config = {};
	test_bus_plugin_config.iova = OVX_IOVA_VA;
	ovx_test::EalArgs args;
	args.arg("-d").arg(TEST_BUS_PLUGIN).arg("--vdev").arg("tplug:tp_v0,k=v");
	ASSERT_GE(args.init(), 0);

	test_bus *tb = plugin_bus();
	ASSERT_NE(tb, nullptr);
	EXPECT_EQ(tb->scans, 1u);
	EXPECT_EQ(tb->probes, 1u);
	EXPECT_EQ(ovx_eal_iova_mode(), ovx_bus_get_iommu_class());
	if (others_allow_va()) {
		EXPECT_EQ(ovx_eal_iova_mode(), OVX_IOVA_VA);
	}

	/* The --vdev record made a device and fixed whitelist mode: only
	 * devices named on the command line were probed. */
	EXPECT_EQ(tb->bus.conf.scan_mode, OVX_BUS_SCAN_WHITELIST);
	test_device *v0 = test_bus_find(tb, "tp_v0");
	ASSERT_NE(v0, nullptr);
	ASSERT_NE(v0->dev.devargs, nullptr);
	EXPECT_STREQ(v0->dev.devargs->args, "k=v");
	EXPECT_EQ(v0->dev.driver, &test_bus_driver);
	test_device *dev0 = test_bus_find(tb, "tp_dev0");
	ASSERT_NE(dev0, nullptr);
	EXPECT_EQ(dev0->dev.driver, nullptr);

	/* Hot plug of the device that was left out. */
	EXPECT_EQ(ovx_eal_hotplug_add("tplug", "tp_dev0", "q=2"), 0);
	EXPECT_EQ(dev0->dev.driver, &test_bus_driver);
	EXPECT_EQ(ovx_eal_hotplug_remove("tplug", "tp_dev0"), 0);
	EXPECT_EQ(test_bus_find(tb, "tp_dev0"), nullptr);
}

TEST(BusStartup, PhysicalAddressVoteWins)
{
	test_bus_plugin_config = {};
	test_bus_plugin_config.iova = OVX_IOVA_PA;
	ovx_test::EalArgs args;
	args.arg("-d").arg(TEST_BUS_PLUGIN);
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_eal_iova_mode(), OVX_IOVA_PA);
}

TEST(BusStartup, FailingBusIsOnlyLogged)
{
	test_bus_plugin_config = {};
	test_bus_plugin_config.iova = TEST_BUS_NO_IOVA_SLOT;
	test_bus_plugin_config.scan_ret = -5;
	test_bus_plugin_config.probe_ret = -6;
	LogCapture log(OVX_LOG_ERR);
	ovx_test::EalArgs args;
	args.arg("-d").arg(TEST_BUS_PLUGIN);
	ASSERT_GE(args.init(), 0);
	EXPECT_TRUE(log.has("EAL: Scan for (tplug) bus failed.\n")) << log.text();
	EXPECT_TRUE(log.has("EAL: Bus (tplug) probe failed.\n")) << log.text();
	EXPECT_EQ(plugin_bus()->probes, 1u);
}

TEST(BusStartup, UnknownDeviceFailsStartup)
{
	ovx_test::EalArgs args;
	args.arg("-d").arg(TEST_BUS_PLUGIN).arg("--vdev").arg("nobody0");
	testing::internal::CaptureStderr();
	EXPECT_EQ(args.init(), -1);
	std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(ovx_errno, 19);
	EXPECT_NE(err.find("ERROR: failed to parse device \"nobody0\"\n"), std::string::npos) << err;
}

} // namespace
