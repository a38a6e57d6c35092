/* The PCI skeleton event device, on a fake PCI tree, through the class's list. */
#include <memory>
#include <string>

#include "fake_pci_tree.h"
#include "test_event_conformance.h"

namespace {

// Runs the class's conformance list against the PCI form of the device. One hook builds a fake PCI
// function with the ids the driver matches, the other turns the PCI bus on, and the function's
// address doubles as the event device's name.
constexpr char kAddr[] = "0000:05:00.0";

// Global, so that the tree outlives skeleton_function and is still there while the tests run.
std::unique_ptr<ovx_platform::FakePciTree> g_tree;

std::string skeleton_function()
{
	g_tree = std::make_unique<ovx_platform::FakePciTree>();
	ovx_platform::PciFunction fn;
	fn.addr = kAddr;
	fn.vendor = 0x177d;
	fn.device = 0x0001;
	fn.bars[0] = {0xe0000000, 0x4000};
	fn.kdrv = "uio_pci_generic";
	fn.uio_no = 4;
	if (!g_tree->add(fn))
		return "the function was not made";
	g_tree->activate();
	return "";
}

void with_pci(ovx_test::EalArgs &args)
{
	args.with_pci();
}

} // namespace

OVX_EVENT_CONFORMANCE(SkeletonPci, {.name = kAddr,
				    .no_stats = "its fast path takes nothing and counts nothing",
				    .environment = skeleton_function,
				    .eal_args = with_pci,
				    .bus = "pci",
				    .no_secondary = "the fake PCI tree is the primary's own: a secondary has no "
						    "function to probe"});
