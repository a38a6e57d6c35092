/*
 * The em and igb ports on their controller models, plugged through the PCI
 * bus of a model board as on hardware. The runtime probes every function at
 * start-up; the list takes the function it tests away and plugs it itself.
 * The i350's other functions stay as ports beside it.
 */
#include <memory>
#include <string>

#include "ovx_dev.h"
#include "test_model_board.h"
#include "test_port_conformance.h"

namespace {

using ovx::model::E1000Variant;

std::unique_ptr<ovx_test::ModelBoard> g_board;

template <E1000Variant V, int Uio>
std::string board_environment()
{
	g_board = std::make_unique<ovx_test::ModelBoard>();
	g_board->e1000(V, V == E1000Variant::i350 ? "0000:07:00.0" : "0000:06:00.0", Uio);
	std::string why;
	return g_board->ready(&why) ? "" : why;
}

constexpr const char *kPortCounters = "the controller counts per port: the statistics fill no queue "
				      "counters";
constexpr const char *kNoPowerDown = "the PHY model has no power-down: the link the port's stop powers "
				     "down stays up on the model";

const ovx_test::port_setting model_setting = {
	.huge = true,
	.eal_args = ovx_test::pci_eal_args,
	.bus = "pci",
	.ready = ovx_test::unplug_probed_pci,
	.link_after_stop = kNoPowerDown,
	.no_queue_stats = kPortCounters,
	.no_secondary = "a PCI function has one port, made by the primary: a secondary attaches to that "
			"port and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(Em, {"0000:06:00.0", "", nullptr, board_environment<E1000Variant::i82574l, 4>,
			  &model_setting});
OVX_PORT_CONFORMANCE(Igb, {"0000:07:00.0", "", nullptr, board_environment<E1000Variant::i350, 5>,
			   &model_setting});
