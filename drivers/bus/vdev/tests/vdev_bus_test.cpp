/* The virtual-device bus: driver choice, run-time create and remove, scan and probe, hot plug, start-up order. */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_log.h"
#include "ovx_test_env.h"
#include "test_bus.h"

namespace {

/* What the test drivers saw: "<driver>:<device>[<args>]" per probe and remove. */
std::vector<std::string> g_calls;
// The result of record_remove(); a non-zero value plays a driver that refuses to let go of its
// device.
int g_remove_ret;
std::string g_other_buses_probed; /* the test buses probed before the first vdev probe */
// Latches at the first record_probe() of the process. SetUp() does not clear it, so
// g_other_buses_probed keeps the state of that one moment.
bool g_seen_first_probe;

// The bus sets the driver pointer before it calls probe, so a probe can already name its driver;
// "?" would show a device that is not bound.
std::string driver_name(const ovx_vdev_device *dev)
{
	return dev->device.driver != nullptr ? dev->device.driver->name : "?";
}

int record_probe(ovx_vdev_device *dev)
{
	if (!g_seen_first_probe) {
		g_seen_first_probe = true;
		g_other_buses_probed = test_bus_probe_log();
	}
	g_calls.push_back("probe " + driver_name(dev) + ":" + ovx_vdev_device_name(dev) + "[" +
			  ovx_vdev_device_args(dev) + "]");
	return 0;
}

// The call is noted before the result is known, so a refused removal leaves an entry too.
int record_remove(ovx_vdev_device *dev)
{
	g_calls.push_back("remove " + driver_name(dev) + ":" + ovx_vdev_device_name(dev));
	return g_remove_ret;
}

// A negative probe result: ovx_vdev_init() must hand it on unchanged and keep neither device nor
// record.
int failing_probe(ovx_vdev_device *dev)
{
	g_calls.push_back(std::string("probe fail:") + ovx_vdev_device_name(dev));
	return -EIO;
}

// A positive result is also a failure, since only 0 binds. It adds nothing to g_calls, so tests
// tell it by the return value and the log.
int positive_probe(ovx_vdev_device *)
{
	return 3;
}

/* Registered in this order: "tvd_first" before "tvd_f", so a name both fit goes to the first. */
ovx_vdev_driver tvd_first_drv = {
	.next = {}, .driver = {.next = {}, .name = nullptr, .alias = "tvx_alias"},
	.probe = record_probe, .remove = record_remove};
// The names stay null here; the registration macro fills them in before it links the driver.
ovx_vdev_driver tvd_f_drv = {.next = {}, .driver = {}, .probe = record_probe, .remove = record_remove};
ovx_vdev_driver tvd_bad_drv = {.next = {}, .driver = {}, .probe = failing_probe, .remove = record_remove};
ovx_vdev_driver tvd_pos_drv = {.next = {}, .driver = {}, .probe = positive_probe, .remove = record_remove};

} // namespace

OVX_PMD_REGISTER_VDEV(tvd_first, tvd_first_drv)
OVX_PMD_REGISTER_VDEV(tvd_f, tvd_f_drv)
OVX_PMD_REGISTER_VDEV(tvd_bad, tvd_bad_drv)
OVX_PMD_REGISTER_VDEV(tvd_pos, tvd_pos_drv)

namespace {

unsigned listed_devices()
{
	unsigned n = 0;
	ovx_vdev_device *dev;
	TAILQ_FOREACH(dev, &vdev_device_list, next)
		n++;
	return n;
}

// Counts only the records that belong to this bus, as devargs_list is shared with others. The
// comparison adds 1 or 0.
unsigned vdev_devargs()
{
	unsigned n = 0;
	ovx_devargs *da;
	TAILQ_FOREACH(da, &devargs_list, next)
		n += da->bus == &ovx_vdev_bus;
	return n;
}

// The device list and the argument list are process-wide, so each test has to empty them for the
// next one.
class VdevBus : public ::testing::Test {
protected:
	void SetUp() override
	{
		g_calls.clear();
		g_remove_ret = 0;
	}
	void TearDown() override
	{
		/* Every test leaves the bus as it found it. */
		g_remove_ret = 0;
		// Takes the head until the list is empty, so each pass must unlink one device, whatever
		// ovx_vdev_uninit() returns.
		while (ovx_vdev_device *dev = TAILQ_FIRST(&vdev_device_list)) {
			// A copy, because the device's name lies in its argument record, which a successful
			// uninit frees.
			std::string name = dev->device.name;
			if (ovx_vdev_uninit(name.c_str()) != 0) {
				// An unbound device makes uninit return 1 and stay listed, so it is unlinked by
				// hand. Without this the loop would never end.
				TAILQ_REMOVE(&vdev_device_list, dev, next);
				ovx_eal_devargs_remove("vdev", name.c_str());
				free(dev);
			}
		}
		EXPECT_EQ(vdev_devargs(), 0u);
	}
};

// Choice is by first fit in registration order. "tvd_first0" begins with both "tvd_first" and
// "tvd_f" and goes to the earlier one; "tvd_firs" has 8 characters, fails against the 9 of
// "tvd_first", and falls to "tvd_f".
TEST_F(VdevBus, InitChoosesDriverByNameOrAliasPrefix)
{
	struct Case {
		const char *device;
		const char *args;
		int ret;
		const char *call; /* the probe the device got, or null */
	} cases[] = {
		{"tvd_first0", "k=v", 0, "probe tvd_first:tvd_first0[k=v]"},
		{"tvd_first", nullptr, 0, "probe tvd_first:tvd_first[]"},
		{"tvx_alias_9", "", 0, "probe tvd_first:tvx_alias_9[]"}, /* alias only */
		{"tvd_fx", nullptr, 0, "probe tvd_f:tvd_fx[]"},
		{"tvd_firs", nullptr, 0, "probe tvd_f:tvd_firs[]"},      /* too short for tvd_first */
		{"nothing_fits", nullptr, -1, nullptr},
		{"tvd_bad_ing", nullptr, -EIO, "probe fail:tvd_bad_ing"},
		{"tvd_pos1", nullptr, 3, nullptr},
	};
	unsigned listed = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.device);
		g_calls.clear();
		EXPECT_EQ(ovx_vdev_init(c.device, c.args), c.ret);
		if (c.call != nullptr)
			EXPECT_EQ(g_calls, std::vector<std::string>{c.call});
		else
			EXPECT_TRUE(g_calls.empty());
		// Devices from earlier rows stay, so the expected count grows by one for each row that
		// returns 0, and a failing row must leave it as it was.
		listed += c.ret == 0;
		/* Only devices that probed are listed, each with its argument record. */
		EXPECT_EQ(listed_devices(), listed);
		EXPECT_EQ(vdev_devargs(), listed);
	}
}

TEST_F(VdevBus, InitRefusals)
{
	EXPECT_EQ(ovx_vdev_init(nullptr, nullptr), -EINVAL);

	ASSERT_EQ(ovx_vdev_init("tvd_first0", nullptr), 0);
	g_calls.clear();
	// The name alone decides; different arguments do not make it another device.
	EXPECT_EQ(ovx_vdev_init("tvd_first0", "x=1"), -EEXIST);
	EXPECT_TRUE(g_calls.empty()) << "an existing name is not probed again";

	// 5 + 58 = 63 characters plus the terminator fill the record's 64-byte name exactly; one more
	// character is refused.
	std::string name63 = "tvd_f" + std::string(58, 'n');
	std::string name64 = name63 + "n";
	EXPECT_EQ(ovx_vdev_init(name64.c_str(), nullptr), -ENOMEM);
	EXPECT_EQ(ovx_vdev_init(name63.c_str(), nullptr), 0);
	EXPECT_EQ(listed_devices(), 2u);
}

TEST_F(VdevBus, InitLogsWhenNoDriverTookTheDevice)
{
	LogCapture log;
	EXPECT_EQ(ovx_vdev_init("tvd_pos0", nullptr), 3);
	// Two newlines are expected: one from the message's own format, one added by the logging
	// macro.
	EXPECT_NE(log.text().find("ovx_vdev_init(): no driver found for tvd_pos0\n\n"), std::string::npos)
		<< log.text();
}

TEST_F(VdevBus, UninitByExactName)
{
	ASSERT_EQ(ovx_vdev_init("tvd_first0", nullptr), 0);
	g_calls.clear();

	EXPECT_EQ(ovx_vdev_uninit(nullptr), -EINVAL);
	EXPECT_EQ(ovx_vdev_uninit("tvd_first"), -ENOENT) << "a prefix names no device";
	EXPECT_EQ(ovx_vdev_uninit("tvd_first00"), -ENOENT);
	EXPECT_TRUE(g_calls.empty());

	/* A refusing remove leaves the device in place. */
	g_remove_ret = -EBUSY;
	EXPECT_EQ(ovx_vdev_uninit("tvd_first0"), -EBUSY);
	EXPECT_EQ(listed_devices(), 1u);

	g_remove_ret = 0;
	EXPECT_EQ(ovx_vdev_uninit("tvd_first0"), 0);
	EXPECT_EQ(listed_devices(), 0u);
	EXPECT_EQ(vdev_devargs(), 0u);
	EXPECT_EQ(ovx_vdev_uninit("tvd_first0"), -ENOENT);
	// One entry is from the refused removal and one from the successful one; the calls with a null
	// or unknown name never reached the driver.
	EXPECT_EQ(g_calls, (std::vector<std::string>{"remove tvd_first:tvd_first0",
						       "remove tvd_first:tvd_first0"}));
}

TEST_F(VdevBus, ScanAndProbeOfDeviceArguments)
{
	// Adding an argument record creates no device; that is the scan's work. ovx_vdev_init() below
	// links both itself, so the scan has to skip "tvd_first2" and ends with three devices, not
	// four.
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "tvd_fx,a=1"), 0);
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_VIRTUAL, "tvd_bad3"), 0);
	ASSERT_EQ(ovx_vdev_init("tvd_first2", nullptr), 0);

	/* A scan lists every record not listed yet, and only once. */
	EXPECT_EQ(ovx_vdev_bus.scan(), 0);
	EXPECT_EQ(ovx_vdev_bus.scan(), 0);
	EXPECT_EQ(listed_devices(), 3u);

	LogCapture log;
	g_calls.clear();
	EXPECT_EQ(ovx_vdev_bus.probe(), -1) << "one device failed";
	// "tvd_first2" is missing here because it is already bound, and the bus probe passes over
	// bound devices.
	EXPECT_EQ(g_calls, (std::vector<std::string>{"probe tvd_f:tvd_fx[a=1]", "probe fail:tvd_bad3"}));
	EXPECT_NE(log.text().find("vdev_probe(): failed to initialize tvd_bad3 device\n\n"),
		  std::string::npos);

	/* The scanned device whose probe failed stays, unbound. */
	EXPECT_EQ(ovx_vdev_uninit("tvd_bad3"), 1);
	EXPECT_EQ(listed_devices(), 3u);
	EXPECT_EQ(ovx_vdev_uninit("tvd_fx"), 0);
	// "tvd_first2" and the unbound "tvd_bad3" remain; TearDown() clears the latter by its fallback
	// path.
	EXPECT_EQ(listed_devices(), 2u);
}

TEST_F(VdevBus, ParseAndFindDevice)
{
	ovx_vdev_driver *drv = nullptr;
	// Parsing asks only whether some driver fits the name; no device called "tvx_alias3" has to
	// exist.
	EXPECT_EQ(ovx_vdev_bus.parse("tvx_alias3", &drv), 0);
	EXPECT_EQ(drv, &tvd_first_drv);
	EXPECT_EQ(ovx_vdev_bus.parse("tvd_f1", nullptr), 0);
	EXPECT_EQ(ovx_vdev_bus.parse("zz_none", &drv), 1);
	EXPECT_EQ(ovx_bus_find_by_device_name("tvd_f1,x=2"), &ovx_vdev_bus);

	ASSERT_EQ(ovx_vdev_init("tvd_fa", nullptr), 0);
	ASSERT_EQ(ovx_vdev_init("tvd_fb", nullptr), 0);
	ASSERT_EQ(ovx_vdev_init("tvd_fa2", nullptr), 0);
	ovx_device *a = ovx_vdev_bus.find_device(nullptr, cmp_dev_name, "tvd_fa");
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->name, "tvd_fa");
	EXPECT_EQ(a->numa_node, -1);
	// The later "tvd_fa2" must not match, as devices are compared by whole name, unlike drivers.
	EXPECT_EQ(ovx_vdev_bus.find_device(a, cmp_dev_name, "tvd_fa"), nullptr) << "search starts after start";
	ovx_device *fa2 = ovx_vdev_bus.find_device(a, cmp_dev_name, "tvd_fa2");
	ASSERT_NE(fa2, nullptr);
	EXPECT_EQ(ovx_bus_find_by_device(fa2), &ovx_vdev_bus);
}

TEST_F(VdevBus, HotPlugAddAndRemove)
{
	ASSERT_EQ(ovx_eal_hotplug_add("vdev", "tvd_fy", "q=7"), 0);
	EXPECT_EQ(g_calls, std::vector<std::string>{"probe tvd_f:tvd_fy[q=7]"});
	EXPECT_EQ(ovx_eal_hotplug_remove("vdev", "tvd_fy"), 0);
	EXPECT_EQ(listed_devices(), 0u);

	/* A device that does not plug leaves nothing behind: its argument
	 * record is dropped by the caller, so the device goes with it. */
	EXPECT_EQ(ovx_eal_hotplug_add("vdev", "tvd_bad8", nullptr), -EIO);
	EXPECT_EQ(listed_devices(), 0u);
	EXPECT_EQ(vdev_devargs(), 0u);
	// The scan must not bring the device back, which it would do if its argument record were still
	// listed.
	EXPECT_EQ(ovx_vdev_bus.scan(), 0);
	EXPECT_EQ(listed_devices(), 0u);
}

/* Start-up: "--vdev" devices are probed after every other bus. */
TEST(VdevStartup, VdevDevicesProbedLastAtStartup)
{
	test_bus_config cfg{};
	cfg.iova = TEST_BUS_NO_IOVA_SLOT;
	// The other bus has to exist before start-up so that its probe runs there, and the log is
	// reset after that, leaving only start-up's own probes in it.
	ASSERT_NE(test_bus_create("zzbus", "zz_", &cfg), nullptr);
	test_bus_probe_log_reset();
	g_calls.clear();

	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128).arg("--vdev=tvd_first7,speed=1").arg("--vdev=tvx_alias_b");
	ASSERT_GE(args.init(), 0);

	// The snapshot was taken inside the first vdev probe, so "zzbus" in it means that bus had been
	// probed by then.
	EXPECT_EQ(g_other_buses_probed, "zzbus");
	EXPECT_EQ(g_calls, (std::vector<std::string>{"probe tvd_first:tvd_first7[speed=1]",
						       "probe tvd_first:tvx_alias_b[]"}));
	// This test does not use the fixture, so it removes its devices itself.
	EXPECT_EQ(ovx_vdev_uninit("tvd_first7"), 0);
	EXPECT_EQ(ovx_vdev_uninit("tvx_alias_b"), 0);
}

} // namespace
