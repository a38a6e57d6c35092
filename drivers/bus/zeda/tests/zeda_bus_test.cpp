/*
 * The zeda bus over the board: the scan's device list and its order, the
 * device-name parser, whitelist and blacklist at probe time, the search
 * from a device, and the per-thread portals with their release at exit.
 */
#include <pthread.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bman.h"
#include "ovx_devargs.h"
#include "ovx_lcore.h"
#include "ovx_mbuf.h"
#include "qman.h"
#include "test_zeda_bus.h"

namespace {

using ovx::zeda_model::Fman;
using ovx::zeda_model::Mac;

// Names of the probed devices in probe order, appended by record_probe() and emptied by SetUp(),
// so a test sees just the probes of its own boot().
std::vector<std::string> probed;

int record_probe(struct ovx_zeda_driver *, struct ovx_zeda_device *dev)
{
	probed.push_back(dev->name);
	return 0;
}

struct ovx_zeda_driver recorder = {};

class ZedaBus : public ovx_test::ZedaBusTest {
protected:
	void SetUp() override
	{
		// There is one static recorder and each test registers it again, so the drivers left by an
		// earlier test have to go first; linking one entry twice would corrupt the driver list.
		drop_drivers();
		probed.clear();
		recorder.drv_type = OVX_ZEDA_ETH;
		recorder.probe = record_probe;
		recorder.driver.name = "recorder";
		ovx_zeda_driver_register(&recorder);
	}
	/* MACs 5, 1, 3 on FMan 0 and MAC 2 on FMan 1. */
	void two_fmans()
	{
		// Index 5 gives register offset 0xE0000 + 0x2000 * 4 = 0xE8000, and the index as the last
		// address byte keeps the MAC addresses distinct.
		auto mac_at = [](unsigned index) {
			Mac m;
			m.reg = 0xE0000 + 0x2000 * (index - 1);
			m.addr[5] = uint8_t(index);
			return m;
		};
		topo.fmans[0].macs = {mac_at(5), mac_at(1), mac_at(3)};
		Fman f1;
		f1.cell_index = 1;
		f1.ccsr = 0x1C00000;
		f1.macs = {mac_at(2)};
		topo.fmans.push_back(f1);
	}
};

TEST_F(ZedaBus, ListsNetworkDevicesByFmanAndMacThenTheSecurityEngine)
{
	two_fmans();
	ASSERT_TRUE(boot());
	const std::vector<std::string> want = {"fm1-mac1",  "fm1-mac3",  "fm1-mac5",  "fm2-mac2",
					       "zeda-sec0", "zeda-sec1", "zeda-sec2", "zeda-sec3"};
	EXPECT_EQ(device_names(), want);
	EXPECT_EQ(ovx_zeda_bus.device_count, 8);
	/* Device indexes follow the table, not the list. */
	const struct ovx_zeda_device *first = TAILQ_FIRST(&ovx_zeda_bus.device_list);
	// The MAC table is 5, 1, 3, so fm1-mac1 has index 1 there although it heads the sorted list.
	EXPECT_EQ(first->id.dev_id, 1u);
	EXPECT_EQ(probed, std::vector<std::string>(want.begin(), want.begin() + 4));
	EXPECT_STREQ(ovx_mbuf_platform_mempool_ops(), "zeda");
	EXPECT_EQ(ovx_zeda_get_iommu_class(), OVX_IOVA_PA);
	EXPECT_EQ(zeda_svr_family, topo.soc_id & 0xFFFF0000U) << "read at probe";
}

TEST_F(ZedaBus, SecDisableLeavesOnlyTheNetworkDevices)
{
	// The scan tests whether the variable exists, not its value, so an empty string is enough.
	setenv("ZEDA_SEC_DISABLE", "", 1);
	ASSERT_TRUE(boot());
	unsetenv("ZEDA_SEC_DISABLE");
	EXPECT_EQ(device_names(), (std::vector<std::string>{"fm1-mac1", "fm1-mac2", "fm1-mac3", "fm1-mac5"}));
	EXPECT_EQ(ovx_zeda_bus.device_count, 4);
}

TEST_F(ZedaBus, ParsesOnlyNamesTheScanCanMake)
{
	ASSERT_TRUE(boot());
	struct Case {
		const char *name;
		int result;
		const char *out;
	};
	// The pairs sit at the limits: mac15 passes and mac16 fails, sec3 passes and sec4 fails. The
	// name ending in 3x shows that the comparison covers the whole device part, and
	// zeda_busfm1-mac3 passes the prefix check but has no colon.
	const Case cases[] = {
		{"zeda_bus:fm1-mac3", 0, "fm1-mac3"}, {"zeda_bus:fm2-mac15", 0, "fm2-mac15"},
		{"zeda_bus:zeda-sec3", 0, "zeda-sec3"}, {"zeda_bus:fm0-mac1", -EINVAL, ""},
		{"zeda_bus:fm1-mac16", -EINVAL, ""},  {"zeda_bus:zeda-sec4", -EINVAL, ""},
		{"zeda_bus:fm1-mac3x", -EINVAL, ""},  {"zeda_busfm1-mac3", -EINVAL, ""},
		{"pci:fm1-mac3", -EINVAL, ""},
	};
	for (const Case &c : cases) {
		// Starts empty, so an empty string after -EINVAL shows that the parser did not write to
		// the buffer.
		char out[OVX_DEV_NAME_MAX_LEN] = "";
		EXPECT_EQ(ovx_zeda_bus_parse(c.name, out), c.result) << c.name;
		EXPECT_STREQ(out, c.out) << c.name;
	}
	EXPECT_EQ(ovx_zeda_bus_parse("zeda_bus:fm1-mac1", nullptr), 0);
}

TEST_F(ZedaBus, ANameWithoutAColonIsLogged)
{
	ASSERT_TRUE(boot());
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	EXPECT_EQ(ovx_zeda_bus_parse("zeda_bus_fm1-mac1", nullptr), -EINVAL);
	const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
	EXPECT_NE(out.find("zeda: Incorrect device name observed"), std::string::npos) << out;
}

TEST_F(ZedaBus, WhitelistProbesOnlyTheNamedDevices)
{
	ASSERT_TRUE(boot({"-w", "zeda_bus:fm1-mac3", "-w", "zeda_bus:fm1-mac5"}));
	EXPECT_EQ(probed, (std::vector<std::string>{"fm1-mac3", "fm1-mac5"}));
}

TEST_F(ZedaBus, BlacklistedDeviceIsNeverProbed)
{
	ASSERT_TRUE(boot({"-b", "zeda_bus:fm1-mac2"}));
	EXPECT_EQ(probed, (std::vector<std::string>{"fm1-mac1", "fm1-mac3", "fm1-mac5"}));
}

// Returns 0 on a match, as a comparison does. rfind() with position 0 can match just at the start,
// which makes this a prefix test.
int name_is(const struct ovx_device *dev, const void *data)
{
	return std::string(dev->name).rfind(static_cast<const char *>(data), 0) == 0 ? 0 : 1;
}

TEST_F(ZedaBus, FindDeviceSearchesOnlyAfterStart)
{
	ASSERT_TRUE(boot());
	/* Two matches: walking from each one found ends. */
	const struct ovx_device *a = ovx_zeda_find_device(nullptr, name_is, "fm1-mac");
	ASSERT_NE(a, nullptr);
	EXPECT_STREQ(a->name, "fm1-mac1");
	unsigned found = 1;
	// found already counts the first device. The default board has four network devices, so a
	// fifth match means the walk restarted, and the assertion then ends the loop instead of
	// letting it spin.
	for (const struct ovx_device *d = a; (d = ovx_zeda_find_device(d, name_is, "fm1-mac")) != nullptr;)
		ASSERT_LT(++found, 5u) << "the search came back to a device it had passed";
	EXPECT_EQ(found, 4u);
	const struct ovx_device *sec = ovx_zeda_find_device(nullptr, name_is, "zeda-sec3");
	ASSERT_NE(sec, nullptr);
	// zeda-sec3 is last on the list and fm1-mac1 is first, so a null result shows that the search
	// does not wrap round.
	EXPECT_EQ(ovx_zeda_find_device(sec, name_is, "fm1-mac1"), nullptr);
}

TEST_F(ZedaBus, NoDeviceLeavesThePoolHandlerUndeclared)
{
	topo.fmans[0].macs.clear();
	topo.sec = false;
	ASSERT_TRUE(boot());
	EXPECT_TRUE(device_names().empty());
	EXPECT_EQ(ovx_mbuf_platform_mempool_ops(), nullptr);
	EXPECT_EQ(zeda_svr_family, 0u);
}

class ZedaPortal : public ZedaBus {
protected:
	bool up()
	{
		return boot() && qman_global_init() == 0 && bman_global_init() == 0;
	}
	// Type 0 counts QMan portals and type 1 counts BMan portals.
	unsigned portals_mapped(unsigned type)
	{
		unsigned n = 0;
		for (unsigned p = 0; p < 10; p++)
			n += board().portal_mapped(type, p) ? 1 : 0;
		return n;
	}
};

TEST_F(ZedaPortal, AThreadWithoutLcoreIsPinnedToTheMastersCpus)
{
	ASSERT_TRUE(up());
	int r = -1;
	bool same_set = false;
	uint32_t qidx = 0;
	std::thread t([&] {
		// Without this the thread could inherit a matching affinity, and the comparison below
		// would prove nothing about ovx_zeda_portal_init().
		ovx_test::unpin_this_thread();
		r = ovx_zeda_portal_init(0);
		cpu_set_t now;
		pthread_getaffinity_np(pthread_self(), sizeof(now), &now);
		same_set = CPU_EQUAL(&now, &lcore_config[ovx_get_master_lcore()].cpuset);
		qidx = qman_get_portal_index();
		EXPECT_EQ(OVX_PER_LCORE(zeda_io), 1);
		auto *portal = static_cast<struct zeda_portal *>(pthread_getspecific(zeda_portal_key));
		ASSERT_NE(portal, nullptr);
		EXPECT_EQ(portal->qman_idx, qidx);
		EXPECT_EQ(portal->bman_idx, bman_get_portal_index());
	});
	// The key's destructor runs as the thread exits, so the release can be checked only after the
	// join.
	t.join();
	EXPECT_EQ(r, 0);
	EXPECT_TRUE(same_set);
	/* The thread's exit gave both portals back. */
	EXPECT_FALSE(board().portal_mapped(0, qidx));
	EXPECT_EQ(portals_mapped(0), 0u);
	EXPECT_EQ(portals_mapped(1), 0u);
}

TEST_F(ZedaPortal, LcoreSixteenIsRefusedWithoutTouchingThePortals)
{
	ASSERT_TRUE(up());
	int r = 0;
	std::thread t([&] {
		// 16 is the first id past max_portal_lcore, so the call returns before it changes the
		// affinity or takes a portal.
		OVX_PER_LCORE(_lcore_id) = 16;
		r = ovx_zeda_portal_init(0);
		EXPECT_EQ(OVX_PER_LCORE(zeda_io), 0);
	});
	t.join();
	EXPECT_EQ(r, -1);
	EXPECT_EQ(portals_mapped(0), 0u);
	EXPECT_EQ(portals_mapped(1), 0u);
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

TEST_F(ZedaPortal, FinishOfANullRecordOnlyLogs)
{
	ASSERT_TRUE(up());
	ASSERT_EQ(ovx_zeda_portal_init(1), 0);
	EXPECT_EQ(portals_mapped(0), 1u);
	// Called by hand because this thread lives on. The call also clears the key, so the destructor
	// finds nothing to release later.
	zeda_portal_finish(pthread_getspecific(zeda_portal_key));
	EXPECT_EQ(OVX_PER_LCORE(zeda_io), 0);
	EXPECT_EQ(portals_mapped(0), 0u);
	EXPECT_EQ(portals_mapped(1), 0u);
	zeda_portal_finish(nullptr);
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

} // namespace
