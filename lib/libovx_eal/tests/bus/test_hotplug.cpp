#include <gtest/gtest.h>

#include <string>

#include "bus_fixture.h"
#include "log_capture.h"

namespace {

class Hotplug : public IsolatedBuses {
protected:
	void SetUp() override
	{
		IsolatedBuses::SetUp();
		pci = add_bus("pci", "0000:");
		test_bus_config cold = no_iova();
		cold.no_hotplug = 1;
		fixed = add_bus("fixed", "fx_", cold);
		ASSERT_EQ(test_bus_add_device(pci, "0000:01:00.0"), 0);
	}
	static std::string args_of(const char *bus, const char *dev)
	{
		ovx_devargs *da;
		TAILQ_FOREACH(da, &devargs_list, next)
			if (strcmp(da->bus->name, bus) == 0 && strcmp(da->name, dev) == 0)
				return da->args;
		return "<none>";
	}
	static unsigned records() { return ovx_eal_devargs_type_count(OVX_DEVTYPE_WHITELISTED_PCI); }
	test_bus *pci = nullptr, *fixed = nullptr;
};

TEST_F(Hotplug, AddAndRemoveADevice)
{
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", "rxq=2"), 0);
	test_device *dev = test_bus_find(pci, "0000:01:00.0");
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(dev->dev.driver, &test_bus_driver);
	EXPECT_EQ(pci->plugs, 1u);
	EXPECT_EQ(args_of("pci", "0000:01:00.0"), "rxq=2");
	ASSERT_NE(dev->dev.devargs, nullptr);
	EXPECT_STREQ(dev->dev.devargs->args, "rxq=2");

	/* A bound device is not plugged twice, and the record it points at
	 * stays as it was (replacing it would leave the device on freed
	 * memory). */
	LogCapture log;
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", ""), -19);
	EXPECT_TRUE(log.has("EAL: Cannot find unplugged device (0000:01:00.0)\n"));
	EXPECT_EQ(records(), 1u);
	EXPECT_EQ(args_of("pci", "0000:01:00.0"), "rxq=2");
	EXPECT_STREQ(dev->dev.devargs->args, "rxq=2");

	EXPECT_EQ(ovx_eal_hotplug_remove("pci", "0000:01:00.0"), 0);
	EXPECT_EQ(test_bus_find(pci, "0000:01:00.0"), nullptr);
	EXPECT_EQ(pci->unplugs, 1u);

	/* The hardware still has it: a later add finds it again. Null
	 * arguments count as none. */
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", nullptr), 0);
	EXPECT_EQ(args_of("pci", "0000:01:00.0"), "");
	EXPECT_EQ(records(), 1u);
}

TEST_F(Hotplug, AddReplacesAnOlderRecord)
{
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "0000:01:00.0,old=1"), 0);
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", "new=1"), 0);
	EXPECT_EQ(records(), 1u);
	EXPECT_EQ(args_of("pci", "0000:01:00.0"), "new=1");
}

TEST_F(Hotplug, FailedAddLeavesNoRecord)
{
	/* Driver refuses: the new record, which replaced the old, goes. */
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "0000:01:00.0,old=1"), 0);
	pci->cfg.plug_ret = -5;
	{
		LogCapture log;
		EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", "new=1"), -5);
		EXPECT_EQ(log.text(), "EAL: Driver cannot attach the device (0000:01:00.0)\n");
	}
	EXPECT_EQ(records(), 0u);
	pci->cfg.plug_ret = 0;

	/* Rescan fails. */
	pci->cfg.scan_ret = -7;
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", ""), -7);
	EXPECT_EQ(records(), 0u);
	pci->cfg.scan_ret = 0;

	/* No such device. */
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "0000:09:00.0", ""), -19);
	EXPECT_EQ(records(), 0u);

	/* The text does not parse: the record was never linked and is freed
	 * (the leak checker of the sanitizer build watches this one). */
	const std::string too_long = "0000:" + std::string(60, '1');
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_hotplug_add("pci", too_long.c_str(), "a=1"), -22);
	EXPECT_EQ(ovx_eal_hotplug_add("pci", "bogus", "a=1"), -14);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(records(), 0u);
}

TEST_F(Hotplug, RefusedRequests)
{
	LogCapture log;
	EXPECT_EQ(ovx_eal_hotplug_add("nobus", "0000:01:00.0", ""), -2);
	EXPECT_EQ(ovx_eal_hotplug_add(nullptr, "0000:01:00.0", ""), -2);
	EXPECT_EQ(ovx_eal_hotplug_add("fixed", "fx_0", ""), -95);
	EXPECT_EQ(ovx_eal_hotplug_add("pci", nullptr, ""), -22);
	EXPECT_EQ(ovx_eal_hotplug_remove("nobus", "0000:01:00.0"), -2);
	EXPECT_EQ(ovx_eal_hotplug_remove("fixed", "fx_0"), -95);
	EXPECT_EQ(ovx_eal_hotplug_remove("pci", "0000:01:00.0"), -22); /* never scanned */
	EXPECT_EQ(log.text(), "EAL: Cannot find bus (nobus)\n"
			      "EAL: Cannot find bus ()\n"
			      "EAL: Function plug not supported by bus (fixed)\n"
			      "EAL: Cannot find bus (nobus)\n"
			      "EAL: Function unplug not supported by bus (fixed)\n"
			      "EAL: Cannot find plugged device (0000:01:00.0)\n");
}

TEST_F(Hotplug, RemoveDropsTheRecordEvenWhenUnplugFails)
{
	ASSERT_EQ(ovx_eal_hotplug_add("pci", "0000:01:00.0", "a=1"), 0);
	pci->cfg.unplug_ret = -16;
	LogCapture log;
	EXPECT_EQ(ovx_eal_hotplug_remove("pci", "0000:01:00.0"), -16);
	EXPECT_EQ(log.text(), "EAL: Driver cannot detach the device (0000:01:00.0)\n");
	EXPECT_EQ(records(), 0u);
}

TEST_F(Hotplug, AttachAndDetachByName)
{
	LogCapture log;
	EXPECT_EQ(ovx_eal_dev_attach(nullptr, ""), -22);
	EXPECT_EQ(ovx_eal_dev_attach("0000:01:00.0", nullptr), -22);
	EXPECT_EQ(ovx_eal_dev_attach("nobody", ""), -22);
	EXPECT_EQ(ovx_eal_dev_attach("fx_0", ""), -95);
	EXPECT_EQ(log.text(), "EAL: Invalid device or arguments provided\n"
			      "EAL: Invalid device or arguments provided\n"
			      "EAL: Unable to find a bus for the device 'nobody'\n"
			      "EAL: Device attach is only supported for PCI and vdev devices.\n");

	EXPECT_EQ(ovx_eal_dev_attach("0000:01:00.0", "q=1"), 0);
	test_device *dev = test_bus_find(pci, "0000:01:00.0");
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(dev->dev.driver, &test_bus_driver);

	EXPECT_EQ(ovx_eal_dev_detach(nullptr), -22);
	ovx_device stranger{};
	stranger.name = "0000:01:00.0";
	EXPECT_EQ(ovx_eal_dev_detach(&stranger), -22);
	EXPECT_EQ(ovx_eal_dev_detach(&dev->dev), 0);
	EXPECT_EQ(test_bus_find(pci, "0000:01:00.0"), nullptr);
	/* Detach leaves the record in the list. */
	EXPECT_EQ(args_of("pci", "0000:01:00.0"), "q=1");
}

} // namespace
