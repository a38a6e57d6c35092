/*
 * The zeda2 port of a DPNI on the board runs the conformance list every
 * Ethernet port driver runs. The runtime probes the DPNI at start-up. The
 * kyrmc bus has no hot plug (its objects come and go with the container),
 * so the list plugs and unplugs the port through a bus of the test's own
 * over the kyrmc device list (kyrmc_plug_bus.h).
 */
#include <string.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "kyrmc_plug_bus.h"
#include "model_ring.h"
#include "qm_engine.h"
#include "test_port_conformance.h"
#include "zeda2_dpni_model.h"
#include "zeda2_ethdev.h"
#include "zeda2_model.h"

namespace {

/* The far end of the DPNI's Ethernet block: what the port sends ends here. */
ovx::model::CaptureBackend *g_wire;

std::string board_environment()
{
	ovx::zeda2_model::Board *board = kyrmc_plug::make_board({"dpmcp.1", "dpni.1", "dpbp.3", "dpio.31", "dpio.33"});
	if (board == nullptr)
		return "the zeda2 board could not be made";
	g_wire = new ovx::model::CaptureBackend();
	board->dpni("dpni.1")->attach(g_wire);
	kyrmc_plug::activate_board();
	return "";
}

/* The port probed at start-up goes; the list's bus plugs it from now on. */
std::string take_over(const ovx_test::port_conformance &p)
{
	return kyrmc_plug::take_over("net_zeda2", p.name);
}

void give_back(const ovx_test::port_conformance &)
{
	kyrmc_plug::give_back();
}

ovx_test::port_setting model_setting = {
	.huge = false,
	.bus = kyrmc_plug::kBusName,
	.ready = take_over,
	.finish = give_back,
	.no_secondary = "a secondary attaches to the primary's port of the DPNI and makes none of its own",
};

std::string environment()
{
	/* Frames move once the receive and transmit functions are installed. */
	model_setting.no_frames = zeda2_get_bursts()->tx == dummy_dev_tx
					  ? "the receive and transmit functions are not installed in this build"
					  : nullptr;
	return board_environment();
}

} // namespace

OVX_PORT_CONFORMANCE(Zeda2, {"dpni.1", "", nullptr, environment, &model_setting});
