#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "bus_fixture.h"
#include "test_dump.h"

namespace {

/* Three buses whose names share a prefix, like "pci" and a bus named "pcie". */
class Devargs : public IsolatedBuses {
protected:
	void SetUp() override
	{
		IsolatedBuses::SetUp();
		pci = add_bus("pci", "0000:");
		pcie = add_bus("pcie", "pci_");
		vdev = add_bus("vdev", "net_");
	}
	test_bus *pci = nullptr, *pcie = nullptr, *vdev = nullptr;
};

const std::string name63(63, 'n');

TEST_F(Devargs, ParseTable)
{
	const std::string long63 = "net_" + std::string(59, 'x');
	const std::string long64 = long63 + "y";
	const struct {
		std::string text;
		int ret;
		const char *bus;
		std::string name, args, err;
	} cases[] = {
		{"pci:0000:01:00.0,key=val", 0, "pci", "0000:01:00.0", "key=val", ""},
		{"0000:01:00.0", 0, "pci", "0000:01:00.0", "", ""},
		{"net_null0", 0, "vdev", "net_null0", "", ""},
		{"vdev:net_null0,a=1,b=2", 0, "vdev", "net_null0", "a=1,b=2", ""},
		{"vdev/net_null0", 0, "vdev", "net_null0", "", ""}, /* any separator */
		{"net_ring0,", 0, "vdev", "net_ring0", "", ""},
		/* "pci" begins the text, but its remainder is not a PCI name: the
		 * next bus with a matching prefix takes it. */
		{"pcie:pci_a,q=1", 0, "pcie", "pci_a", "q=1", ""},
		/* No bus takes it by prefix: the whole text is the device name. */
		{"pci_net", 0, "pcie", "pci_net", "", ""},
		{long63, 0, "vdev", long63, "", ""},
		{long63 + ",a=1", 0, "vdev", long63, "a=1", ""},
		{long64, -22, nullptr, long63, "",
		 "WARNING: Parsing \"" + long64 + "\": device name should be shorter than 64\n"},
		{"vdev:" + long64, -22, nullptr, long63, "",
		 "WARNING: Parsing \"vdev:" + long64 + "\": device name should be shorter than 64\n"},
		/* A bus name alone names no device. */
		{"pci", -14, nullptr, "pci", "", "ERROR: failed to parse device \"pci\"\n"},
		{"pci:", -14, nullptr, "pci:", "", "ERROR: failed to parse device \"pci:\"\n"},
		{"bogus,a=1", -14, nullptr, "bogus", "", "ERROR: failed to parse device \"bogus\"\n"},
		{"", -14, nullptr, "", "", "ERROR: failed to parse device \"\"\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		ovx_devargs da{};
		testing::internal::CaptureStderr();
		EXPECT_EQ(ovx_eal_devargs_parse(c.text.c_str(), &da), c.ret);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
		EXPECT_EQ(da.name, c.name);
		if (c.ret == 0) {
			ASSERT_NE(da.bus, nullptr);
			EXPECT_STREQ(da.bus->name, c.bus);
			ASSERT_NE(da.args, nullptr);
			EXPECT_EQ(da.args, c.args);
		} else {
			EXPECT_EQ(da.args, nullptr);
		}
		free(da.args);
	}
	ovx_devargs da{};
	EXPECT_EQ(ovx_eal_devargs_parse(nullptr, &da), -22);
	EXPECT_EQ(ovx_eal_devargs_parse("net_null0", nullptr), -22);
}

std::string dump()
{
	return dump_text(ovx_eal_devargs_dump);
}

TEST_F(Devargs, AddSetsTypePolicyAndScanMode)
{
	/* Command-line order: the first record of a bus fixes its scan mode. */
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_BLACKLISTED_PCI, "0000:01:00.0"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "0000:02:00.0,rx=4"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "net_tap0,iface=t0"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "net_tap0,iface=t1"), 0);
	EXPECT_EQ(pci->bus.conf.scan_mode, OVX_BUS_SCAN_BLACKLIST);
	EXPECT_EQ(vdev->bus.conf.scan_mode, OVX_BUS_SCAN_WHITELIST);
	EXPECT_EQ(pcie->bus.conf.scan_mode, OVX_BUS_SCAN_UNDEFINED);

	const struct {
		ovx_devtype type;
		ovx_dev_policy policy;
		const char *bus, *name, *args;
	} want[] = {
		{OVX_DEVTYPE_BLACKLISTED_PCI, OVX_DEV_BLACKLISTED, "pci", "0000:01:00.0", ""},
		{OVX_DEVTYPE_WHITELISTED_PCI, OVX_DEV_WHITELISTED, "pci", "0000:02:00.0", "rx=4"},
		{OVX_DEVTYPE_VIRTUAL, OVX_DEV_WHITELISTED, "vdev", "net_tap0", "iface=t0"},
		{OVX_DEVTYPE_VIRTUAL, OVX_DEV_WHITELISTED, "vdev", "net_tap0", "iface=t1"},
	};
	ovx_devargs *da = TAILQ_FIRST(&devargs_list);
	for (const auto &w : want) {
		ASSERT_NE(da, nullptr);
		EXPECT_EQ(da->type, w.type);
		EXPECT_EQ(da->policy, w.policy);
		EXPECT_STREQ(da->bus->name, w.bus);
		EXPECT_STREQ(da->name, w.name);
		EXPECT_STREQ(da->args, w.args);
		da = TAILQ_NEXT(da, next);
	}
	EXPECT_EQ(da, nullptr);
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_VIRTUAL), 2u);
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_BLACKLISTED_PCI), 1u);
	EXPECT_EQ(dump(), "User device list:\n"
			  "  [pci]: 0000:01:00.0 \n"
			  "  [pci]: 0000:02:00.0 rx=4\n"
			  "  [vdev]: net_tap0 iface=t0\n"
			  "  [vdev]: net_tap0 iface=t1\n");

	/* Failures add nothing. */
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, nullptr), -1);
	EXPECT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "nobody"), -1);
	EXPECT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, ("net_" + name63).c_str()), -1);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_VIRTUAL), 2u);
}

TEST_F(Devargs, WhitelistFirstKeepsWhitelistMode)
{
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "0000:02:00.0"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_BLACKLISTED_PCI, "0000:01:00.0"), 0);
	EXPECT_EQ(pci->bus.conf.scan_mode, OVX_BUS_SCAN_WHITELIST);
}

TEST_F(Devargs, InsertReplacesAndRemoveFrees)
{
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "0000:01:00.0,old=1"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "net_null0"), 0);

	auto *da = static_cast<ovx_devargs *>(calloc(1, sizeof(ovx_devargs)));
	ASSERT_EQ(ovx_eal_devargs_parse("pci:0000:01:00.0,new=1", da), 0);
	EXPECT_EQ(ovx_eal_devargs_insert(da), 0);
	EXPECT_EQ(dump(), "User device list:\n"
			  "  [vdev]: net_null0 \n"
			  "  [pci]: 0000:01:00.0 new=1\n");
	/* Inserting a linked record again does not link it twice. */
	EXPECT_EQ(ovx_eal_devargs_insert(da), 0);
	EXPECT_EQ(TAILQ_LAST(&devargs_list, ovx_devargs_list), da);
	EXPECT_EQ(ovx_eal_devargs_type_count(OVX_DEVTYPE_WHITELISTED_PCI), 1u);

	/* Same device name on another bus is another device. */
	EXPECT_EQ(ovx_eal_devargs_remove("vdev", "0000:01:00.0"), 1);
	EXPECT_EQ(ovx_eal_devargs_remove("pci", "0000:01:00.0"), 0);
	EXPECT_EQ(ovx_eal_devargs_remove("pci", "0000:01:00.0"), 1);
	EXPECT_EQ(ovx_eal_devargs_remove("vdev", "net_null0"), 0);
	EXPECT_EQ(dump(), "User device list:\n");
}

TEST_F(Devargs, SplitNameAndArguments)
{
	const struct {
		const char *text, *name, *args;
	} cases[] = {
		{"net_null0,a=1,b=2", "net_null0", "a=1,b=2"},
		{"net_null0", "net_null0", ""},
		{"net_null0,", "net_null0", ""},
		{",a=1", "", "a=1"},
	};
	for (const auto &c : cases) {
		char *name = nullptr, *args = nullptr;
		ASSERT_EQ(ovx_eal_parse_devargs_str(c.text, &name, &args), 0) << c.text;
		EXPECT_STREQ(name, c.name);
		EXPECT_STREQ(args, c.args);
		free(name);
		free(args);
	}
	char *name, *args;
	EXPECT_EQ(ovx_eal_parse_devargs_str(nullptr, &name, &args), -1);
	EXPECT_EQ(ovx_eal_parse_devargs_str("a", nullptr, &args), -1);
	EXPECT_EQ(ovx_eal_parse_devargs_str("a", &name, nullptr), -1);
}

/* The bus's scan attaches its records and creates virtual devices; its
 * probe honours the scan mode and the policies. */
TEST_F(Devargs, ScanModeDecidesWhatIsProbed)
{
	for (const char *d : {"0000:01:00.0", "0000:02:00.0", "0000:03:00.0"})
		ASSERT_EQ(test_bus_add_device(pci, d), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "0000:02:00.0"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "net_null0,size=64"), 0);
	ovx_bus_scan();
	ovx_bus_probe();
	EXPECT_EQ(test_bus_find(pci, "0000:01:00.0")->dev.driver, nullptr);
	EXPECT_EQ(test_bus_find(pci, "0000:02:00.0")->dev.driver, &test_bus_driver);
	EXPECT_EQ(test_bus_find(pci, "0000:03:00.0")->dev.driver, nullptr);
	test_device *null0 = test_bus_find(vdev, "net_null0");
	ASSERT_NE(null0, nullptr);
	EXPECT_EQ(null0->dev.driver, &test_bus_driver);
	ASSERT_NE(null0->dev.devargs, nullptr);
	EXPECT_STREQ(null0->dev.devargs->args, "size=64");
}

TEST_F(Devargs, BlacklistModeProbesAllButBlacklisted)
{
	for (const char *d : {"0000:01:00.0", "0000:02:00.0"})
		ASSERT_EQ(test_bus_add_device(pci, d), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_BLACKLISTED_PCI, "0000:01:00.0"), 0);
	ovx_bus_scan();
	ovx_bus_probe();
	EXPECT_EQ(test_bus_find(pci, "0000:01:00.0")->dev.driver, nullptr);
	EXPECT_EQ(test_bus_find(pci, "0000:02:00.0")->dev.driver, &test_bus_driver);
}

} // namespace
