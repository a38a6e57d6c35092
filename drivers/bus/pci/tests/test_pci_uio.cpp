/*
 * The PCI bus probing fake-tree devices through UIO, with real hugepages:
 * log lines, BAR writes reaching the resource files, interrupts through the
 * UIO stand-in, secondaries mapping the BARs at the same addresses.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "fake_uio.h"
#include "ovx_bus_pci.h"
#include "ovx_interrupts.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "test_pci_driver.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

using ovx_platform::FakePciTree;
using ovx_platform::FakeUio;
using ovx_platform::PciFunction;

constexpr char kIgb[] = "0000:05:00.0";     /* igb_uio, UIO 3 */
constexpr char kGeneric[] = "0000:06:00.0"; /* uio_pci_generic, UIO 4 */

PciFunction uio_function(const char *addr, const char *kdrv, int uio_no)
{
	PciFunction fn;
	fn.addr = addr;
	fn.kdrv = kdrv;
	fn.uio_no = uio_no;
	fn.bars[0] = {0xe0000000, 0x4000};
	fn.bars[2] = {0xe0100000, 0x1000};
	return fn;
}

/* Lines of /proc/self/maps that map a file under `dir`. */
std::string mappings_under(const std::string &dir)
{
	std::ifstream f("/proc/self/maps");
	std::string line, out;
	while (std::getline(f, line))
		if (line.find(dir) != std::string::npos)
			out += line + "\n";
	return out;
}

/* End of the memory segment that starts highest. */
void *memory_end()
{
	const ovx_memseg *ms = ovx_eal_get_physmem_layout(), *top = ms;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		if (ms[i].addr > top->addr)
			top = &ms[i];
	return static_cast<char *>(top->addr) + top->len;
}

std::atomic<int> g_interrupts{0};

void on_interrupt(void *arg)
{
	static_cast<std::atomic<int> *>(arg)->fetch_add(1);
}

TEST(PciUio, ProbeMapInterruptAndSecondary)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	FakePciTree tree;
	ASSERT_TRUE(tree.add(uio_function(kIgb, "igb_uio", 3)));
	ASSERT_TRUE(tree.add(uio_function(kGeneric, "uio_pci_generic", 4)));
	FakeUio uio;
	ASSERT_TRUE(uio.add(3));
	tree.activate();
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);

	testing::internal::CaptureStdout();
	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64);
	const int rc = args.init();
	fflush(nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_GE(rc, 0) << out;

	EXPECT_NE(out.find("EAL: PCI device 0000:05:00.0 on NUMA socket 0\n"), std::string::npos)
		<< out;
	EXPECT_NE(out.find("EAL:   probe driver: 177d:1 net_test_pci\n"), std::string::npos) << out;
	ASSERT_EQ(drv->probes, 2u) << out;

	ovx_pci_device *igb = test_pci_device_at(kIgb), *gen = test_pci_device_at(kGeneric);
	ASSERT_NE(igb, nullptr);
	ASSERT_NE(gen, nullptr);
	ASSERT_NE(igb->mem_resource[0].addr, nullptr);
	EXPECT_EQ(igb->intr_handle.type, OVX_INTR_HANDLE_UIO);
	EXPECT_EQ(gen->intr_handle.type, OVX_INTR_HANDLE_UIO_INTX);

	/* BARs start at the end of hugepage memory and follow one another. */
	auto *bar0 = static_cast<char *>(igb->mem_resource[0].addr);
	EXPECT_EQ(static_cast<void *>(bar0), memory_end());
	EXPECT_EQ(igb->mem_resource[2].addr, bar0 + 0x4000);
	EXPECT_EQ(gen->mem_resource[0].addr, bar0 + 0x5000);

	/* A register write lands in the BAR's sysfs file. */
	*reinterpret_cast<volatile uint32_t *>(bar0 + 0x10) = 0xdeadbeef;
	const std::string word = tree.read_file(tree.device_dir(kIgb) + "/resource0", 0x10, 4);
	ASSERT_EQ(word.size(), 4u);
	uint32_t v;
	memcpy(&v, word.data(), 4);
	EXPECT_EQ(v, 0xdeadbeefu);

	/* uio_pci_generic: bus mastering switched on in configuration space. */
	uint16_t cmd = 0;
	EXPECT_EQ(ovx_pci_read_config(gen, &cmd, 2, 4), 2);
	EXPECT_TRUE(cmd & 0x4);
	const std::string cfg = tree.read_file(tree.path("/sys/class/uio/uio4/device/config"), 4, 2);
	EXPECT_TRUE(cfg.size() == 2 && (cfg[0] & 0x4));

	/* igb_uio: enabling writes 1 to the device file; an interrupt runs the callback. */
	ASSERT_EQ(ovx_intr_callback_register(&igb->intr_handle, on_interrupt, &g_interrupts), 0);
	ASSERT_EQ(ovx_intr_enable(&igb->intr_handle), 0);
	uint32_t ctl = 0;
	ASSERT_TRUE(uio.read_control(3, &ctl, 2000));
	EXPECT_EQ(ctl, 1u);
	ASSERT_TRUE(uio.fire(3));
	EXPECT_TRUE(ovx_test::wait_for([] { return g_interrupts.load() >= 1; }, 10s));
	ASSERT_TRUE(uio.fire(3));
	EXPECT_TRUE(ovx_test::wait_for([] { return g_interrupts.load() >= 2; }, 10s));

	/* A secondary maps the same BARs at the same addresses. */
	char hex[32];
	snprintf(hex, sizeof(hex), "%p", static_cast<void *>(bar0));
	setenv("KOVA_TEST_BAR0", hex, 1);
	auto r = ovx_test::run_secondary("PciUio.SecondaryBody");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;

	/* A secondary whose hint address is taken fails the mapping and keeps nothing. */
	r = ovx_test::run_secondary("PciUio.SecondaryHintTaken");
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	EXPECT_NE(r.output.find("Cannot mmap device resource file"), std::string::npos) << r.output;

	/* Unplug unmaps and closes the UIO device file. */
	EXPECT_EQ(ovx_intr_callback_unregister(&igb->intr_handle, on_interrupt, &g_interrupts), 1);
	const ovx_pci_addr addr = igb->addr;
	EXPECT_EQ(ovx_pci_detach(&addr), 0);
	EXPECT_EQ(drv->removes, 1u);
	EXPECT_EQ(uio.open_count(3), 0);
	EXPECT_EQ(mappings_under(tree.device_dir(kIgb)), "");
}

OVX_TEST_BODY(PciUio, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	FakePciTree tree = FakePciTree::attach_inherited();
	ASSERT_FALSE(tree.root().empty());
	tree.activate();
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);
	ovx_test::EalArgs args;
	args.with_pci();
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(drv->probes, 2u);
	void *want = nullptr;
	ASSERT_EQ(sscanf(getenv("KOVA_TEST_BAR0"), "%p", &want), 1);
	/* The secondary's drivers use the primary's addresses, which are valid here. */
	EXPECT_NE(mappings_under(tree.device_dir(kIgb) + "/resource0"), "");
	auto *bar0 = static_cast<volatile uint32_t *>(want);
	EXPECT_EQ(bar0[0x10 / 4], 0xdeadbeefu);
	EXPECT_EQ(test_pci_device_at(kIgb)->intr_handle.fd, -1); /* no interrupt descriptors */
}

OVX_TEST_BODY(PciUio, SecondaryHintTaken)
{
	OVX_TEST_SECONDARY_ONLY();
	FakePciTree tree = FakePciTree::attach_inherited();
	tree.activate();
	void *want = nullptr;
	ASSERT_EQ(sscanf(getenv("KOVA_TEST_BAR0"), "%p", &want), 1);
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);
	ovx_test::EalArgs args; /* PCI off at start; the device comes by hot plug */
	ASSERT_GE(args.init(), 0);
	/* The last page of the first BAR's range is taken by something of this process. */
	void *last_page = static_cast<char *>(want) + 0x3000;
	void *blocker = mmap(last_page, 0x1000, PROT_READ,
			     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
	ASSERT_EQ(blocker, last_page);
	ovx_pci_addr addr{};
	ASSERT_EQ(ovx_pci_addr_parse(kIgb, &addr), 0);
	EXPECT_EQ(ovx_pci_probe_one(&addr), -1);
	EXPECT_EQ(drv->probes, 0u);
	EXPECT_EQ(test_pci_device_at(kIgb)->driver, nullptr);
	EXPECT_EQ(mappings_under(tree.device_dir(kIgb)), "");
}

TEST(PciUio, KeptMappingServesTheNextDriver)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	FakePciTree tree;
	PciFunction fn = uio_function(kIgb, "igb_uio", 3);
	fn.uio_in_device_dir = true; /* "uio:uio3" in the device's own directory */
	ASSERT_TRUE(tree.add(fn));
	FakeUio uio;
	ASSERT_TRUE(uio.add(3));
	tree.activate();
	test_pci_driver *keep = test_pci_driver_create(
		"test_keep", nullptr, OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_KEEP_MAPPED_RES, 1);
	test_pci_driver *take =
		test_pci_driver_create("test_take", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);
	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(keep->probes, 1u);
	ASSERT_EQ(take->probes, 1u);
	ASSERT_NE(keep->bar0, nullptr);
	/* The next driver gets the kept mapping, not a second one. */
	EXPECT_EQ(take->bar0, keep->bar0);
	EXPECT_EQ(uio.open_count(3), 1);
	EXPECT_EQ(test_pci_device_at(kIgb)->driver, &take->drv);
}

/* A device whose set-up fails after its UIO file opened gets no driver and
 * keeps no descriptor: no configuration file, or one too short to switch
 * bus mastering on. */
TEST(PciUio, FailedSetUpClosesWhatItOpened)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	FakePciTree tree;
	ASSERT_TRUE(tree.add(uio_function(kIgb, "igb_uio", 3)));
	ASSERT_TRUE(tree.add(uio_function(kGeneric, "uio_pci_generic", 4)));
	tree.remove_file(tree.device_dir(kIgb) + "/config");
	tree.write_file(tree.device_dir(kGeneric) + "/config", "ab");
	FakeUio uio;
	ASSERT_TRUE(uio.add(3));
	ASSERT_TRUE(uio.add(4));
	tree.activate();
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);

	testing::internal::CaptureStdout();
	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64);
	const int rc = args.init();
	fflush(nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_GE(rc, 0) << out;

	EXPECT_EQ(drv->probes, 0u) << out;
	EXPECT_NE(out.find("EAL: Cannot open /sys/class/uio/uio3/device/config: "),
		  std::string::npos)
		<< out;
	EXPECT_NE(out.find("EAL: Cannot read command from PCI config space!\n"
			   "EAL: Cannot set up bus mastering!\n"),
		  std::string::npos)
		<< out;
	for (const char *addr : {kIgb, kGeneric}) {
		SCOPED_TRACE(addr);
		const ovx_pci_device *dev = test_pci_device_at(addr);
		ASSERT_NE(dev, nullptr);
		EXPECT_EQ(dev->driver, nullptr);
		EXPECT_EQ(dev->intr_handle.fd, -1);
		EXPECT_EQ(dev->intr_handle.uio_cfg_fd, -1);
		EXPECT_EQ(dev->intr_handle.type, OVX_INTR_HANDLE_UNKNOWN);
	}
	EXPECT_EQ(uio.open_count(3), 0);
	EXPECT_EQ(uio.open_count(4), 0);
}

TEST(PciUio, CreateUioDevOnlyForTheUioMajor)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	FakePciTree tree;
	PciFunction no_dev = uio_function("0000:05:00.0", "igb_uio", 3);
	PciFunction other_major = uio_function("0000:06:00.0", "igb_uio", 4);
	other_major.uio_dev = "1:1"; /* the memory device's major: must never be aliased */
	PciFunction uio_major = uio_function("0000:07:00.0", "igb_uio", 5);
	uio_major.uio_dev = "240:5";
	for (const PciFunction &fn : {no_dev, other_major, uio_major})
		ASSERT_TRUE(tree.add(fn));
	tree.remove_file(tree.path("/dev/uio4"));
	tree.remove_file(tree.path("/dev/uio5"));
	tree.write_file(tree.path("/proc/devices"),
			"Character devices:\n  1 mem\n240 uio\n\nBlock devices:\n  8 sd\n");
	tree.activate();
	test_pci_driver *drv =
		test_pci_driver_create("net_test_pci", nullptr, OVX_PCI_DRV_NEED_MAPPING, 0);

	testing::internal::CaptureStdout();
	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64).arg("--create-uio-dev");
	const int rc = args.init();
	fflush(nullptr);
	const std::string out = testing::internal::GetCapturedStdout();
	ASSERT_GE(rc, 0) << out;

	/* No "dev" file: warned, and the existing node still maps the device. */
	EXPECT_NE(out.find("EAL: Cannot create /dev/uio3\n"), std::string::npos) << out;
	EXPECT_NE(test_pci_device_at("0000:05:00.0")->driver, nullptr);
	/* A major that is not UIO's: no node at all. */
	EXPECT_NE(out.find("EAL: Cannot create /dev/uio4\n"), std::string::npos) << out;
	struct stat st;
	EXPECT_NE(lstat(tree.path("/dev/uio4").c_str(), &st), 0);
	EXPECT_EQ(test_pci_device_at("0000:06:00.0")->driver, nullptr);
	/* UIO's own major: the node is made with that number. */
	ASSERT_EQ(lstat(tree.path("/dev/uio5").c_str(), &st), 0);
	EXPECT_TRUE(S_ISCHR(st.st_mode));
	EXPECT_EQ(major(st.st_rdev), 240u);
	EXPECT_EQ(minor(st.st_rdev), 5u);
	EXPECT_EQ(out.find("EAL: Cannot create /dev/uio5\n"), std::string::npos) << out;
	(void)drv;
}

} // namespace
