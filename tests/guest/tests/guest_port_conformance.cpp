/*
 * The shared port conformance list over two ports that no model puts on
 * the fake PCI tree, judged by QEMU's device models instead: the virtio
 * port on QEMU's virtio-net, and the igb VF port on VF 0 of QEMU's 82576,
 * whose PF the guest kernel's igb serves (set up by guest::igb_vfs()).
 *
 *   guest_port_conformance --port virtio|igbvf [--driver uio_pci_generic|vfio-pci]
 *
 * The list starts the runtime once per test, so this program prepares the
 * device, then runs each of the port's tests in a process of its own (one
 * check per test). Every frame the list sends is the same broadcast frame:
 * it is reported as sent, and the host's back end must have received it.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "guest_kit.h"
#include "ovx_dev.h"
#include "test_port_conformance.h"

namespace {

/* Set in the processes that run one test of the list. */
const char child_env[] = "OVX_GUEST_CONFORMANCE_PORT";
/* The PCI address of the port under test. */
char port_bdf[32];

/* What the PF assigns to VF 0. */
constexpr uint8_t VF0_MAC[6] = {0x02, 0x4b, 0x56, 0x46, 0x00, 0x02};

constexpr const char *kOnePort = "a PCI function has one port, made by the primary: a secondary attaches to "
				 "that port and makes none of its own";

const ovx_test::port_setting virtio_setting = {
	.huge = true,
	.eal_args = ovx_test::pci_eal_args,
	.bus = "pci",
	.ready = ovx_test::unplug_probed_pci,
	.no_secondary = kOnePort,
};

const ovx_test::port_setting igb_vf_setting = {
	.huge = true,
	.eal_args = ovx_test::pci_eal_args,
	.bus = "pci",
	.ready = ovx_test::unplug_probed_pci,
	.link_after_stop = "the VF's link is the PF's: the kernel's igb keeps it up while the VF port is stopped",
	.no_queue_stats = "the VF counts per function (its good packets and octets registers): the statistics "
			  "fill no queue counters",
	.no_secondary = kOnePort,
};

/* The frame the list sends (test_port_conformance.h's send_frames()). */
std::vector<uint8_t> list_frame()
{
	std::vector<uint8_t> f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x88, 0xB5};
	f.resize(f.size() + 46, 0x5A);
	return f;
}

/* The tests of the list instantiated as `suite`. */
std::vector<std::string> list_tests(const std::string &suite)
{
	std::vector<std::string> names;
	const ::testing::UnitTest *u = ::testing::UnitTest::GetInstance();
	for (int i = 0; i < u->total_test_suite_count(); i++) {
		const ::testing::TestSuite *s = u->GetTestSuite(i);
		if (std::string(s->name()).rfind(suite + "/", 0) != 0)
			continue;
		for (int j = 0; j < s->total_test_count(); j++)
			names.push_back(std::string(s->name()) + "." + s->GetTestInfo(j)->name());
	}
	return names;
}

} // namespace

OVX_PORT_CONFORMANCE(Virtio, {port_bdf, "", nullptr, nullptr, &virtio_setting});
OVX_PORT_CONFORMANCE(IgbVf, {port_bdf, "", nullptr, nullptr, &igb_vf_setting});

int main(int argc, char **argv)
{
	::testing::InitGoogleTest(&argc, argv);
	guest::Options o = guest::start(argc, argv);
	if (const char *bdf = getenv(child_env)) {
		snprintf(port_bdf, sizeof(port_bdf), "%s", bdf);
		return RUN_ALL_TESTS();
	}
	std::string port, driver = "uio_pci_generic";
	for (size_t i = 0; i + 1 < o.rest.size(); i++) {
		if (o.rest[i] == "--port")
			port = o.rest[i + 1];
		else if (o.rest[i] == "--driver")
			driver = o.rest[i + 1];
	}
	std::string bdf, suite;
	if (port == "virtio") {
		suite = "Virtio";
		bdf = guest::find_function(0x1af4, 0x1041);
		if (bdf.empty())
			bdf = guest::find_function(0x1af4, 0x1000);
		guest::check(!bdf.empty(), "a virtio-net function (%s)", bdf.c_str());
	} else if (port == "igbvf") {
		suite = "IgbVf";
		guest::IgbVfs vfs;
		if (guest::igb_vfs(driver, VF0_MAC, &vfs))
			bdf = vfs.vf0;
	} else {
		guest::check(false, "--port virtio|igbvf (given \"%s\")", port.c_str());
	}
	if (bdf.empty())
		return guest::finish();

	/* The guest's own PCI devices and hugepages serve the list. */
	setenv("SYSFS_PCI_DEVICES", "/sys/bus/pci/devices", 1);
	setenv("OVX_TEST_HUGE_DIR", "/mnt/huge", 1);
	setenv(child_env, bdf.c_str(), 1);
	const std::vector<std::string> tests = list_tests(suite);
	guest::check(!tests.empty(), "the list has %zu tests for %s", tests.size(), suite.c_str());
	for (const std::string &t : tests) {
		/* run_secondary() starts this program again, bounded in time. */
		const int status = guest::run_secondary(o, {"--gtest_filter=" + t}, 120);
		guest::check(status == 0, "%s on %s: exit status %d", t.c_str(), bdf.c_str(), status);
	}
	guest::print_frame_sent(list_frame());
	return guest::finish();
}
