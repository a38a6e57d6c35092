/* PCI bus scan, id match, probe rules and IOVA vote over a fake sysfs tree (no runtime). */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_bus_pci.h"
#include "ovx_devargs.h"
#include "ovx_log.h"
#include "ovx_test_env.h"
#include "test_pci_driver.h"

namespace {

using ovx_platform::FakePciTree;
using ovx_platform::PciFunction;

// Drives the real bus code against a fake sysfs tree and checks the records and return codes that
// come out. Each test builds a FakePciTree, activates it, scans, and then looks at the global
// device list, probes with test drivers, votes on the IOVA mode or does port I/O. The device list
// outlives a test, so tests empty it at their end. The last tests cover which sysfs tree is used
// at all, one of them through a set-uid copy of this program.
void clear_devices()
{
	// Takes the head each time, because a freed record can no longer lead to the next one. No
	// driver callback or unmapping runs here.
	while (ovx_pci_device *d = TAILQ_FIRST(&ovx_pci_bus.device_list)) {
		TAILQ_REMOVE(&ovx_pci_bus.device_list, d, next);
		free(d);
	}
}

PciFunction function(const std::string &addr)
{
	PciFunction fn;
	fn.addr = addr;
	// Two memory BARs and one I/O BAR, the entry marked true. Tests rely on these sizes, such as
	// the 0x20 ports of BAR 4.
	fn.bars[0] = {0xe0000000, 0x4000};
	fn.bars[2] = {0xe1000000, 0x1000};
	fn.bars[4] = {0x1000, 0x20, true};
	return fn;
}

// One variation of the plain device: mutate edits the tree before the scan, and may be null for no
// change. The check runs only when scan_rc is 0, so failing cases leave it null.
struct ScanCase {
	const char *what;
	std::function<void(FakePciTree &, const std::string &dir)> mutate;
	int scan_rc;
	std::function<void(const ovx_pci_device *)> check;
};

TEST(PciScan, FakeTreeCases)
{
	const ScanCase cases[] = {
		{"plain device", nullptr, 0,
		 [](const ovx_pci_device *d) {
			 EXPECT_EQ(d->id.vendor_id, 0x177d);
			 // The expected values not set by function() are the defaults of PciFunction.
			 EXPECT_EQ(d->id.device_id, 0x0001);
			 EXPECT_EQ(d->id.class_id, 0x0b4000u);
			 EXPECT_EQ(d->mem_resource[0].phys_addr, 0xe0000000u);
			 EXPECT_EQ(d->mem_resource[0].len, 0x4000u);
			 EXPECT_EQ(d->mem_resource[4].phys_addr, 0u); /* I/O BARs are not memory */
			 EXPECT_EQ(d->kdrv, OVX_KDRV_NONE);
			 EXPECT_EQ(d->device.numa_node, 0);
			 EXPECT_STREQ(d->device.name, "0000:05:00.0");
			 EXPECT_EQ(d->max_vfs, 0);
		 }},
		{"class keeps 24 bits",
		 [](FakePciTree &t, const std::string &dir) { t.write_file(dir + "/class", "0x12345678\n"); },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->id.class_id, 0x345678u); }},
		{"no numa_node file",
		 [](FakePciTree &t, const std::string &dir) { t.remove_file(dir + "/numa_node"); }, 0,
		 [](const ovx_pci_device *d) { EXPECT_EQ(d->device.numa_node, 0); }},
		{"unparsable numa_node",
		 [](FakePciTree &t, const std::string &dir) { t.write_file(dir + "/numa_node", "node\n"); },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->device.numa_node, -1); }},
		{"max_vfs before sriov_numvfs",
		 [](FakePciTree &t, const std::string &dir) {
			 // Both files are present with different numbers, so the result 2 shows which one
			 // wins.
			 t.write_file(dir + "/sriov_numvfs", "4\n");
			 t.write_file(dir + "/max_vfs", "2\n");
		 },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->max_vfs, 2); }},
		{"sriov_numvfs alone",
		 [](FakePciTree &t, const std::string &dir) { t.write_file(dir + "/sriov_numvfs", "4\n"); },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->max_vfs, 4); }},
		{"igb_uio link",
		 [](FakePciTree &t, const std::string &dir) { t.symlink_file("../drivers/igb_uio", dir + "/driver"); },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->kdrv, OVX_KDRV_IGB_UIO); }},
		{"vfio-pci link",
		 [](FakePciTree &t, const std::string &dir) { t.symlink_file("../drivers/vfio-pci", dir + "/driver"); },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->kdrv, OVX_KDRV_VFIO); }},
		{"uio_pci_generic link",
		 [](FakePciTree &t, const std::string &dir) {
			 t.symlink_file("../drivers/uio_pci_generic", dir + "/driver");
		 },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->kdrv, OVX_KDRV_UIO_GENERIC); }},
		{"another kernel driver",
		 [](FakePciTree &t, const std::string &dir) { t.symlink_file("../drivers/virtio-pci", dir + "/driver"); },
		 0, [](const ovx_pci_device *d) { EXPECT_EQ(d->kdrv, OVX_KDRV_UNKNOWN); }},
		{"driver link without '/'",
		 [](FakePciTree &t, const std::string &dir) { t.symlink_file("vfio-pci", dir + "/driver"); },
		 -1, nullptr},
		{"no resource file",
		 [](FakePciTree &t, const std::string &dir) { t.remove_file(dir + "/resource"); }, -1,
		 nullptr},
		{"short resource file",
		 [](FakePciTree &t, const std::string &dir) {
			 // Three well-formed rows, where the other resource cases write six, so only the row
			 // count can make the scan fail.
			 t.write_file(dir + "/resource", "0x0 0x0 0x0\n0x0 0x0 0x0\n0x0 0x0 0x0\n");
		 },
		 -1, nullptr},
		{"resource line of two numbers",
		 [](FakePciTree &t, const std::string &dir) {
			 // The bad row comes first and five valid ones bring the count to six, so the failure
			 // is due to the missing third number.
			 std::string r = "0xe0000000 0xe0003fff\n";
			 for (int i = 0; i < 5; i++)
				 r += "0x0 0x0 0x0\n";
			 t.write_file(dir + "/resource", r);
		 },
		 -1, nullptr},
		{"resource line with text",
		 [](FakePciTree &t, const std::string &dir) {
			 // The first three numbers are fine; the extra word alone must reject the row.
			 std::string r = "0xe0000000 0xe0003fff 0x200 junk\n";
			 for (int i = 0; i < 5; i++)
				 r += "0x0 0x0 0x0\n";
			 t.write_file(dir + "/resource", r);
		 },
		 -1, nullptr},
		{"memory BAR ending below its start",
		 [](FakePciTree &t, const std::string &dir) {
			 // The end 0xe0000fff lies below the start 0xe0004000, so a length taken as end -
			 // start + 1 would wrap to a huge value.
			 std::string r = "0xe0004000 0xe0000fff 0x40200\n";
			 for (int i = 0; i < 5; i++)
				 r += "0x0 0x0 0x0\n";
			 t.write_file(dir + "/resource", r);
		 },
		 -1, nullptr},
		{"vendor missing",
		 [](FakePciTree &t, const std::string &dir) { t.remove_file(dir + "/vendor"); }, -1, nullptr},
		{"vendor not a number",
		 [](FakePciTree &t, const std::string &dir) { t.write_file(dir + "/vendor", "intel\n"); },
		 -1, nullptr},
		{"vendor without newline",
		 [](FakePciTree &t, const std::string &dir) { t.write_file(dir + "/vendor", "0x177d"); },
		 -1, nullptr},
		{"class missing",
		 [](FakePciTree &t, const std::string &dir) { t.remove_file(dir + "/class"); }, -1, nullptr},
	};
	for (const ScanCase &c : cases) {
		SCOPED_TRACE(c.what);
		// A scan updates a known address in place, so a record left by the previous case would
		// hide what this one does.
		clear_devices();
		// A new tree for each case keeps one mutation from reaching the next.
		FakePciTree tree;
		ASSERT_TRUE(tree.add(function("0000:05:00.0")));
		// Edits come after add, which creates the files they replace, and before the scan that
		// reads them.
		if (c.mutate)
			c.mutate(tree, tree.device_dir("0000:05:00.0"));
		tree.activate();
		EXPECT_EQ(ovx_pci_scan(), c.scan_rc);
		const ovx_pci_device *d = test_pci_device_at("0000:05:00.0");
		if (c.scan_rc == 0) {
			// Fatal on purpose, since check dereferences the record.
			ASSERT_NE(d, nullptr);
			c.check(d);
		} else {
			// A failed scan must also leave no half-filled record in the list.
			EXPECT_EQ(d, nullptr);
		}
	}
	clear_devices();
}

TEST(PciScan, SortedListAndSkippedEntries)
{
	FakePciTree tree;
	// Added out of order, so the sorted result below cannot come from the order of creation.
	for (const char *a : {"0000:05:00.0", "0000:00:1f.3", "0001:00:00.0", "0000:05:00.1"})
		ASSERT_TRUE(tree.add(function(a)));
	// Neither name is a PCI address; the scan has to pass over both and still return 0.
	tree.write_file(tree.devices_dir() + "/not-a-device/vendor", "0x1\n");
	tree.write_file(tree.devices_dir() + "/.hidden", "");
	tree.activate();
	ASSERT_EQ(ovx_pci_scan(), 0);
	std::string order;
	ovx_pci_device *d;
	TAILQ_FOREACH(d, &ovx_pci_bus.device_list, next)
		order += std::string(d->name) + " ";
	// Ordered by domain first, then bus, device and function: 0001:00:00.0 comes last in spite of
	// its bus 0.
	EXPECT_EQ(order, "0000:00:1f.3 0000:05:00.0 0000:05:00.1 0001:00:00.0 ");
	EXPECT_EQ(test_pci_device_at("0000:00:1f.3")->addr.function, 3);

	/* A rescan updates in place: the record stays the same. */
	ovx_pci_device *before = test_pci_device_at("0000:05:00.0");
	tree.write_file(tree.device_dir("0000:05:00.0") + "/sriov_numvfs", "3\n");
	ASSERT_EQ(ovx_pci_scan(), 0);
	// Pointer equality matters because drivers and callers may hold the record across a rescan.
	EXPECT_EQ(test_pci_device_at("0000:05:00.0"), before);
	EXPECT_EQ(before->max_vfs, 3);
	clear_devices();
}

TEST(PciScan, WhitelistedShortNameBecomesGenericName)
{
	FakePciTree tree;
	ASSERT_TRUE(tree.add(function("0000:01:00.0")));
	tree.activate();
	// Added before the scan, which attaches the argument record to the device. The short form has
	// no domain and must still match domain 0.
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_WHITELISTED_PCI, "01:00.0,key=1"), 0);
	ASSERT_EQ(ovx_pci_scan(), 0);
	const ovx_pci_device *d = test_pci_device_at("0000:01:00.0");
	ASSERT_NE(d, nullptr);
	// The generic name repeats the user's text, while the bus's own name keeps the long form.
	EXPECT_STREQ(d->device.name, "01:00.0");
	EXPECT_STREQ(d->name, "0000:01:00.0");
	ASSERT_NE(d->device.devargs, nullptr);
	EXPECT_STREQ(d->device.devargs->args, "key=1");
	clear_devices();
}

TEST(PciMatch, IdTable)
{
	ovx_pci_device dev{};
	// All five fields hold specific values, so each case below can miss in exactly one of them.
	dev.id = {0x020000, 0x177d, 0x0001, 0x1af4, 0x0002};
	struct Case {
		ovx_pci_id id;
		int want;
	} cases[] = {
		{{OVX_PCI_DEVICE(0x177d, 0x0001)}, 1},
		{{OVX_CLASS_ANY_ID, PCI_ANY_ID, 0x0001, PCI_ANY_ID, PCI_ANY_ID}, 1},
		{{OVX_CLASS_ANY_ID, PCI_ANY_ID, 0x0002, PCI_ANY_ID, PCI_ANY_ID}, 0},
		{{0x020000, 0x177d, 0x0001, 0x1af4, 0x0002}, 1},
		{{0x020001, 0x177d, 0x0001, 0x1af4, 0x0002}, 0},
		{{OVX_CLASS_ANY_ID, 0x177d, 0x0001, 0x1af4, 0x0003}, 0},
		{{OVX_CLASS_ANY_ID, 0x177d, 0x0001, 0x1af5, PCI_ANY_ID}, 0},
	};
	for (const Case &c : cases) {
		// The zero entry ends the table; without it the match loop would run past the array.
		const ovx_pci_id table[] = {c.id, {0, 0, 0, 0, 0}};
		ovx_pci_driver dr{};
		dr.id_table = table;
		EXPECT_EQ(ovx_pci_match(&dr, &dev), c.want) << std::hex << c.id.vendor_id << ":" << c.id.device_id;
	}
	/* A table whose first entry ends it matches nothing, not even a wildcard after it. */
	const ovx_pci_id empty[] = {{0, 0, 0, 0, 0}, {OVX_PCI_DEVICE(PCI_ANY_ID, PCI_ANY_ID)}};
	ovx_pci_driver dr{};
	dr.id_table = empty;
	EXPECT_EQ(ovx_pci_match(&dr, &dev), 0);
}

/* Probe rules that need no mapping: driver order, positive answers, blacklist, NUMA. */
TEST(PciProbe, DriverOrderBlacklistAndNuma)
{
	FakePciTree tree;
	PciFunction a = function("0000:05:00.0");
	// Not a number, so the scan stores -1 and the probe has to turn it into 0.
	a.numa_node = "bad";
	PciFunction b = function("0000:06:00.0");
	// Another device id than the first, yet still covered by the wildcard in the table below, so
	// only the blacklist can keep it unbound.
	b.device = 0x0002;
	ASSERT_TRUE(tree.add(a));
	ASSERT_TRUE(tree.add(b));
	tree.activate();
	ASSERT_EQ(ovx_eal_devargs_add(OVX_DEVTYPE_BLACKLISTED_PCI, "0000:06:00.0"), 0);

	const ovx_pci_id any[] = {{OVX_PCI_DEVICE(0x177d, PCI_ANY_ID)}, {0, 0, 0, 0, 0}};
	// The last argument is the answer the driver's probe gives: 1 declines and 0 accepts. Creation
	// order matters, since the first driver has to be asked first.
	test_pci_driver *first = test_pci_driver_create("test_first", any, 0, 1);
	test_pci_driver *second = test_pci_driver_create("test_second", any, 0, 0);
	ASSERT_EQ(ovx_pci_scan(), 0);
	// The blacklisted device stays unbound, but that is not a failure, so the bus still reports 0.
	ASSERT_EQ(ovx_pci_probe(), 0);

	ovx_pci_device *da = test_pci_device_at("0000:05:00.0");
	EXPECT_EQ(first->probes, 1u);           /* declined with 1 ... */
	EXPECT_EQ(second->probes, 1u);          /* ... so the next driver took it */
	EXPECT_EQ(da->driver, &second->drv);
	EXPECT_EQ(da->device.driver, &second->drv.driver);
	EXPECT_EQ(da->device.numa_node, 0);     /* the invalid node became 0 */
	EXPECT_EQ(test_pci_device_at("0000:06:00.0")->driver, nullptr); /* black-listed */

	/* Unplug runs remove and frees the record. */
	ovx_pci_addr addr = da->addr;
	// The address was copied because detach frees the record; da must not be used from here on.
	EXPECT_EQ(ovx_pci_detach(&addr), 0);
	EXPECT_EQ(second->removes, 1u);
	EXPECT_EQ(test_pci_device_at("0000:05:00.0"), nullptr);
	/* Hot plug brings it back from sysfs and probes it again. */
	EXPECT_EQ(ovx_pci_probe_one(&addr), 0);
	// One probe from the bus-wide pass and one from the hot plug.
	EXPECT_EQ(second->probes, 2u);
	test_pci_driver_destroy(first);
	test_pci_driver_destroy(second);
	clear_devices();
}

TEST(PciProbe, EveryDeviceFailingFailsTheBus)
{
	FakePciTree tree;
	ASSERT_TRUE(tree.add(function("0000:05:00.0")));
	tree.activate();
	// The driver answers -5, which the bus reduces to -1.
	test_pci_driver *d = test_pci_driver_create("test_fail", nullptr, 0, -5);
	ASSERT_EQ(ovx_pci_scan(), 0);
	// One device listed and one failed, so the counts are equal and the whole bus fails.
	EXPECT_EQ(ovx_pci_probe(), -1);
	EXPECT_EQ(test_pci_device_at("0000:05:00.0")->driver, nullptr);
	test_pci_driver_destroy(d);
	clear_devices();
}

// The vote depends on the kernel drivers the devices are bound to and on the flags of the matching
// test driver. A single UIO device turns the VA vote into PA.
TEST(PciIova, VoteTable)
{
	const ovx_pci_id any[] = {{OVX_PCI_DEVICE(PCI_ANY_ID, PCI_ANY_ID)}, {0, 0, 0, 0, 0}};
	struct Case {
		const char *what;
		const char *kdrv_a, *kdrv_b;
		uint32_t flags;
		ovx_iova_mode want;
	} cases[] = {
		{"nothing bound", "", "virtio-pci", OVX_PCI_DRV_IOVA_AS_VA, OVX_IOVA_DC},
		{"VFIO with a VA driver", "vfio-pci", "", OVX_PCI_DRV_IOVA_AS_VA, OVX_IOVA_VA},
		{"VFIO without a VA driver", "vfio-pci", "", 0, OVX_IOVA_PA},
		{"VFIO with a VA driver and a UIO device", "vfio-pci", "uio_pci_generic",
		 OVX_PCI_DRV_IOVA_AS_VA, OVX_IOVA_PA},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		clear_devices();
		FakePciTree tree;
		PciFunction a = function("0000:05:00.0"), b = function("0000:06:00.0");
		a.kdrv = c.kdrv_a;
		b.kdrv = c.kdrv_b;
		ASSERT_TRUE(tree.add(a));
		ASSERT_TRUE(tree.add(b));
		tree.activate();
		// Only its id table and flags count here, because no probe runs in this test.
		test_pci_driver *d = test_pci_driver_create("test_va", any, c.flags, 1);
		ASSERT_EQ(ovx_pci_scan(), 0);
		char *text = nullptr;
		size_t len = 0;
		// Log output goes to memory so that the UIO warning can be checked as text.
		FILE *log = open_memstream(&text, &len);
		ovx_openlog_stream(log);
		EXPECT_EQ(ovx_pci_get_iommu_class(), c.want);
		// The logger is taken off the stream before the stream is closed.
		ovx_openlog_stream(nullptr);
		// Closing must come before reading: open_memstream guarantees text and len only after a
		// flush or close. The buffer is then ours to free.
		fclose(log);
		const bool warned = strstr(text, "EAL: few device bound to UIO\n") != nullptr;
		free(text);
		// Checked in both directions, so a warning without a UIO device fails as well.
		EXPECT_EQ(warned, c.kdrv_b == std::string("uio_pci_generic"));
		test_pci_driver_destroy(d);
	}
	clear_devices();
}

TEST(PciIoport, UioPortBoundsAndUnitSplit)
{
	FakePciTree tree;
	PciFunction fn = function("0000:05:00.0");
	fn.kdrv = "uio_pci_generic";
	ASSERT_TRUE(tree.add(fn)); /* BAR4: I/O ports 0x1000..0x101f */
	tree.activate();
	ASSERT_EQ(ovx_pci_scan(), 0);
	ovx_pci_device *d = test_pci_device_at("0000:05:00.0");
	ASSERT_NE(d, nullptr);

	ovx_pci_ioport port{};
	EXPECT_EQ(ovx_pci_ioport_map(d, 0, &port), -1); /* a memory BAR */
	ASSERT_EQ(ovx_pci_ioport_map(d, 4, &port), 0);
	EXPECT_EQ(port.dev, d);

	// Seven distinct bytes, a length no single port access can cover, so a swapped or dropped
	// piece shows.
	const uint8_t out[7] = {1, 2, 3, 4, 5, 6, 7};
	ovx_pci_ioport_write(&port, out, sizeof(out), 0x10);
	// Port base 0x1000 plus offset 0x10 gives file position 0x1010.
	EXPECT_EQ(tree.read_file(tree.device_dir("0000:05:00.0") + "/resource4", 0x1010, 7),
		  std::string(reinterpret_cast<const char *>(out), 7));
	uint8_t in[8] = {};
	ovx_pci_ioport_read(&port, in, 7, 0x10); /* 4 + 2 + 1 */
	EXPECT_EQ(memcmp(in, out, 7), 0);
	// The eighth byte was not asked for and must stay zero.
	EXPECT_EQ(in[7], 0);

	/* Outside the port: nothing is read or written. */
	uint8_t untouched[8];
	// A non-zero pattern, so a read that wrongly filled the buffer with zeros would show too.
	memset(untouched, 0xaa, sizeof(untouched));
	// Starts inside the port but ends at 0x1c + 8 = 0x24, past its size of 0x20; the whole read is
	// refused, not shortened.
	ovx_pci_ioport_read(&port, untouched, 8, 0x1c);
	for (uint8_t b : untouched)
		EXPECT_EQ(b, 0xaa);
	// Offset 0x20 is the first one past the end.
	ovx_pci_ioport_write(&port, untouched, 4, 0x20);
	ovx_pci_ioport_write(&port, untouched, 1, -1);
	// An accepted offset of -1 would have landed at 0x1000 - 1 = 0xfff, so that byte must still be
	// zero.
	EXPECT_EQ(tree.read_file(tree.device_dir("0000:05:00.0") + "/resource4", 0xfff, 1),
		  std::string(1, '\0'));
	EXPECT_EQ(ovx_pci_ioport_unmap(&port), 0);
	// A second unmap has to report an error, not release the port again.
	EXPECT_EQ(ovx_pci_ioport_unmap(&port), -1);
	clear_devices();
}

TEST(PciScan, TestKitRefusesTheRealTree)
{
	EXPECT_EQ(test_pci_real_tree("/sys/bus/pci/devices"), 1);
	FakePciTree tree;
	EXPECT_EQ(test_pci_real_tree(tree.devices_dir().c_str()), 0);
	// The tree object still exists but no longer serves as the sysfs path.
	tree.deactivate();
	EXPECT_EQ(ovx_pci_scan(), -1); /* the guard stops the scan before it reads /sys */
	EXPECT_TRUE(TAILQ_EMPTY(&ovx_pci_bus.device_list));
	/* The kit will not even start the runtime with PCI on and no fake tree. */
	ovx_test::EalArgs args;
	args.with_pci();
	int rc = 0;
	// The macro demands exactly one non-fatal failure with this text. It runs the statement in
	// place, so rc is set and can be checked next.
	EXPECT_NONFATAL_FAILURE(rc = args.init(), "PCI enabled and no fake PCI tree");
	EXPECT_EQ(rc, -1);
}

/* The tree given in SYSFS_PCI_DEVICES serves an ordinary process; a
 * set-uid one ignores it, so its caller cannot choose which files are
 * mapped as device registers. */
TEST(PciSysfsPath, EnvironmentIsIgnoredWhenSetUid)
{
	setenv("SYSFS_PCI_DEVICES", "/tmp/kova_planted_tree", 1);
	// Only the string is compared, so the directory need not exist.
	EXPECT_STREQ(ovx_pci_get_sysfs_path(), "/tmp/kova_planted_tree");
	unsetenv("SYSFS_PCI_DEVICES");
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root to make a set-uid copy of this program";
	if (ovx_test::under_emulation())
		GTEST_SKIP() << "an emulated program is not started set-uid";

	char tmpl[] = "/tmp/kova_setuid_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	// mkdtemp creates the directory with mode 0700; this lets the other user's process reach the
	// copy.
	ASSERT_EQ(chmod(tmpl, 0755), 0);
	const std::string copy = std::string(tmpl) + "/prog";
	{
		// The pid is spelled out because /proc/self inside the command would mean cp, not this
		// program.
		const std::string cmd = "cp /proc/" + std::to_string(getpid()) + "/exe '" + copy + "'";
		ASSERT_EQ(system(cmd.c_str()), 0);
	}
	constexpr uid_t nobody = 65534;
	// Must precede the chmod, since changing the owner clears the set-uid bit. A group of -1
	// leaves the group alone.
	ASSERT_EQ(chown(copy.c_str(), nobody, static_cast<gid_t>(-1)), 0);
	ASSERT_EQ(chmod(copy.c_str(), 04755), 0);

	int out[2];
	ASSERT_EQ(pipe(out), 0);
	const pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		dup2(out[1], STDOUT_FILENO);
		close(out[0]);
		// Planted again for the child, which must now ignore it: started by root, it runs with
		// nobody as its effective user.
		setenv("SYSFS_PCI_DEVICES", "/tmp/kova_planted_tree", 1);
		// Tells ChildBody that it is the copy, so that it runs instead of skipping.
		setenv("OVX_PCI_PATH_CHILD", "1", 1);
		std::vector<std::string> cmd = {copy};
		for (std::string &a : ovx_test::only_test_args("PciSysfsPath.ChildBody"))
			cmd.push_back(std::move(a));
		// Filled only after cmd is complete, because growing cmd could move the strings these
		// pointers refer to.
		std::vector<char *> argv;
		for (std::string &c : cmd)
			argv.push_back(c.data());
		argv.push_back(nullptr);
		execv(argv[0], argv.data());
		// Reached only if execv fails; _exit keeps the forked child from running the parent's test
		// and exit code.
		_exit(127);
	}
	// The parent's write end must be closed, or the read loop would never see end of file.
	close(out[1]);
	std::string text;
	char buf[512];
	// Drained before waitpid, so a child with much output cannot block on a full pipe.
	for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;)
		text.append(buf, static_cast<size_t>(n));
	close(out[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	unlink(copy.c_str());
	rmdir(tmpl);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
	// A zero exit status is not enough, because a skipped child would also give one; the printed
	// path proves the body ran.
	EXPECT_NE(text.find("sysfs path: /sys/bus/pci/devices\n"), std::string::npos) << text;
}

OVX_TEST_BODY(PciSysfsPath, ChildBody)
{
	// In an ordinary run this test would print a path and end the whole program through _exit,
	// hence the skip.
	if (getenv("OVX_PCI_PATH_CHILD") == nullptr)
		GTEST_SKIP() << "runs only as the set-uid copy of another test";
	printf("sysfs path: %s\n", ovx_pci_get_sysfs_path());
	// _exit does not flush stdio, and output to a pipe is buffered, so the line would be lost
	// without this.
	fflush(stdout);
	/* Past the leak checker's exit hook, which cannot inspect a set-uid
	 * process. */
	_exit(0);
}

} // namespace
