#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "bus_fixture.h"
#include "log_capture.h"
#include "test_dump.h"

namespace {

using BusRegistry = IsolatedBuses;

std::string bus_names()
{
	std::string s;
	ovx_bus *bus;
	TAILQ_FOREACH(bus, &ovx_bus_list, next)
		s += (s.empty() ? "" : " ") + std::string(bus->name);
	return s;
}

TEST_F(BusRegistry, RegistersInOrderAndFindsByName)
{
	LogCapture log;
	test_bus *a = add_bus("alpha", "a_");
	add_bus("beta", "b_");
	EXPECT_EQ(bus_names(), "alpha beta");
	EXPECT_EQ(log.text(), "EAL: Registered [alpha] bus.\nEAL: Registered [beta] bus.\n");

	EXPECT_EQ(ovx_bus_find_by_name("alpha"), &a->bus);
	EXPECT_EQ(ovx_bus_find_by_name("alph"), nullptr);
	EXPECT_EQ(ovx_bus_find_by_name("alphabet"), nullptr);
	EXPECT_EQ(ovx_bus_find_by_name(nullptr), nullptr);

	/* The name search cuts at the first comma and asks each bus's parse. */
	EXPECT_EQ(ovx_bus_find_by_device_name("b_dev,x=1"), ovx_bus_find_by_name("beta"));
	EXPECT_EQ(ovx_bus_find_by_device_name("a_dev"), &a->bus);
	EXPECT_EQ(ovx_bus_find_by_device_name("c_dev"), nullptr);

	/* Prefix compare: "alphabet" begins with the bus name "alpha". */
	EXPECT_EQ(ovx_bus_find(nullptr, bus_name_cmp, "alphabet"), &a->bus);
	EXPECT_EQ(ovx_bus_find(&a->bus, bus_name_cmp, "alphabet"), nullptr);

	drop_bus(a);
	EXPECT_TRUE(log.has("EAL: Unregistered [alpha] bus.\n"));
	EXPECT_EQ(bus_names(), "beta");
}

TEST_F(BusRegistry, FindByDevice)
{
	test_bus *a = add_bus("alpha", "a_");
	test_bus *b = add_bus("beta", "b_");
	ASSERT_EQ(test_bus_add_device(b, "b_0"), 0);
	ovx_bus_scan();
	test_device *dev = test_bus_find(b, "b_0");
	ASSERT_NE(dev, nullptr);
	EXPECT_EQ(ovx_bus_find_by_device(&dev->dev), &b->bus);
	ovx_device stranger{};
	stranger.name = "b_0"; /* same name, another record */
	EXPECT_EQ(ovx_bus_find_by_device(&stranger), nullptr);
	(void)a;
}

TEST_F(BusRegistry, ScanAndProbeGoOnAfterAFailingBus)
{
	test_bus_config bad = no_iova();
	bad.scan_ret = -5;
	bad.probe_ret = -19;
	test_bus *a = add_bus("alpha", "a_", bad);
	test_bus *b = add_bus("beta", "b_");
	LogCapture log;
	EXPECT_EQ(ovx_bus_scan(), 0);
	EXPECT_EQ(ovx_bus_probe(), 0);
	EXPECT_EQ(a->scans, 1u);
	EXPECT_EQ(b->scans, 1u);
	EXPECT_EQ(test_bus_probe_log(), std::string("alpha beta"));
	EXPECT_EQ(log.text(),
		  "EAL: Scan for (alpha) bus failed.\nEAL: Bus (alpha) probe failed.\n");
}

TEST_F(BusRegistry, ProbesVdevLastEvenWhenRegisteredFirst)
{
	add_bus("vdev", "net_");
	add_bus("pci", "0000:");
	add_bus("kyrmc", "dp");
	add_bus("vdevx", "vx_"); /* only the exact name goes last */
	EXPECT_EQ(ovx_bus_probe(), 0);
	EXPECT_EQ(test_bus_probe_log(), std::string("pci kyrmc vdevx vdev"));
}

TEST_F(BusRegistry, Dump)
{
	add_bus("alpha", "a_");
	add_bus("beta", "b_");
	EXPECT_EQ(dump_text(ovx_bus_dump), " alpha\n beta\n");

	/* A stream that refuses writes is reported once and the walk stops. */
	FILE *ro = fopen("/dev/null", "r");
	ASSERT_NE(ro, nullptr);
	LogCapture log;
	ovx_bus_dump(ro);
	fclose(ro);
	EXPECT_EQ(log.text(), "EAL: Unable to write to stream (-1)\n");
}

TEST_F(BusRegistry, IovaVote)
{
	const struct {
		std::vector<int> answers; /* TEST_BUS_NO_IOVA_SLOT: no slot */
		ovx_iova_mode expect;
	} cases[] = {
		{{}, OVX_IOVA_PA},
		{{TEST_BUS_NO_IOVA_SLOT, TEST_BUS_NO_IOVA_SLOT}, OVX_IOVA_PA},
		{{OVX_IOVA_DC}, OVX_IOVA_PA},
		{{OVX_IOVA_DC, OVX_IOVA_VA, OVX_IOVA_DC}, OVX_IOVA_VA},
		{{OVX_IOVA_VA, TEST_BUS_NO_IOVA_SLOT}, OVX_IOVA_VA},
		{{OVX_IOVA_VA, OVX_IOVA_PA}, OVX_IOVA_PA},
		{{OVX_IOVA_VA, 3}, OVX_IOVA_PA},
		{{3}, OVX_IOVA_PA},
	};
	for (const auto &c : cases) {
		std::vector<test_bus *> buses;
		for (size_t i = 0; i < c.answers.size(); i++) {
			test_bus_config cfg{};
			cfg.iova = c.answers[i];
			std::string name = "b" + std::to_string(i);
			buses.push_back(test_bus_create(name.c_str(), name.c_str(), &cfg));
		}
		EXPECT_EQ(ovx_bus_get_iommu_class(), c.expect) << "case " << &c - cases;
		for (test_bus *tb : buses)
			test_bus_destroy(tb);
	}
}

/* Registration checks are fatal, each with its own message. */
int no_scan() { return 0; }
ovx_device *no_find(const ovx_device *, ovx_dev_cmp_t, const void *) { return nullptr; }
int no_plug(ovx_device *) { return 0; }

std::string regex_escape(const std::string &s)
{
	std::string out;
	for (char c : s) {
		if (strchr("\\^$.|?*+()[]{}", c))
			out += '\\';
		out += c;
	}
	return out;
}

TEST(BusRegistryDeathTest, MalformedRecordPanics)
{
	ovx_bus good{};
	good.name = "good";
	good.scan = no_scan;
	good.probe = no_scan;
	good.find_device = no_find;
	const struct {
		const char *check;
		void (*spoil)(ovx_bus &);
	} cases[] = {
		{"bus->name && strlen(bus->name)", [](ovx_bus &b) { b.name = nullptr; }},
		{"bus->name && strlen(bus->name)", [](ovx_bus &b) { b.name = ""; }},
		{"bus->scan", [](ovx_bus &b) { b.scan = nullptr; }},
		{"bus->probe", [](ovx_bus &b) { b.probe = nullptr; }},
		{"bus->find_device", [](ovx_bus &b) { b.find_device = nullptr; }},
		{"!bus->plug || bus->unplug", [](ovx_bus &b) { b.plug = no_plug; }},
	};
	for (const auto &c : cases) {
		ovx_bus bad = good;
		c.spoil(bad);
		EXPECT_DEATH(ovx_bus_register(&bad),
			     "PANIC in ovx_bus_register\\(\\):\nline [0-9]+\tassert \"" +
				     regex_escape(c.check) + "\" failed")
			<< c.check;
	}
	EXPECT_DEATH(ovx_bus_register(nullptr), "line [0-9]+\tassert \"bus\" failed");
}

} // namespace
