/*
 * The 10 GbE port on the 82599 model, plugged through the PCI bus of a
 * model board as on hardware: the shared port conformance list with its
 * leak check. The runtime probes both functions at start-up; the list
 * takes the first away and plugs it itself.
 */
#include <memory>
#include <string>

#include "ixgbe_model.h"
#include "test_model_board.h"
#include "test_port_conformance.h"

namespace {

struct Board {
	ovx_test::ModelBoard board;
	std::unique_ptr<ovx::model::Ixgbe82599Card> card; /* goes before the board's tree */
};
std::unique_ptr<Board> g_board;

std::string board_environment()
{
	g_board = std::make_unique<Board>();
	g_board->card = std::make_unique<ovx::model::Ixgbe82599Card>(g_board->board.tree(), "0000:08:00.0", 46);
	if (!g_board->card->ok())
		return "the card's functions were not made";
	g_board->card->function(0).fn().set_strict(0, true);
	g_board->card->knobs.anlp1_ms = 0;
	std::string why;
	return g_board->board.ready(&why) ? "" : why;
}

const ovx_test::port_setting model_setting = {
	.huge = true,
	.eal_args = ovx_test::pci_eal_args,
	.bus = "pci",
	.ready = ovx_test::unplug_probed_pci,
	.link_after_stop = "the backplane partner keeps the link: the model has no power-down of the "
			   "backplane link",
		.no_secondary = "a PCI function has one port, made by the primary: a secondary attaches to that "
			"port and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(Ixgbe, {"0000:08:00.0", "", nullptr, board_environment, &model_setting});
