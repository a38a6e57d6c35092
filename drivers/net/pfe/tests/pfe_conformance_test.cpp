/*
 * The shared port conformance list over an eth_pfe port on the zeda
 * board's engine (made-up IO addresses below 2 GiB, no hugepages).
 */
#include <memory>
#include <string>

#include "ovx_memory.h"
#include "test_port_conformance.h"
#include "test_zeda_board.h"
#include "zeda_model.h"

namespace {

std::unique_ptr<ovx::zeda_model::Board> g_board;

std::string pfe_environment()
{
	ovx::zeda_model::Topology t = ovx::zeda_model::Topology::standard();
	t.pfe = true;
	/* The engine alone: nothing for the zeda bus to make devices of. */
	t.fmans[0].macs.clear();
	t.sec = false;
	g_board = std::make_unique<ovx::zeda_model::Board>(t);
	if (!g_board->ok())
		return "the zeda board could not be made";
	if (ovx_mem_set_made_up_iova(t.pfe_ddr_iova) != 0)
		return "made-up IO addresses refused";
	return "";
}

const ovx_test::port_setting pfe_setting = {
	.link_after_stop = "the link is the MAC's as the kernel side of /dev/pfe_us_cdev reports it: a stop "
			   "disables the MAC and leaves the link",
	.no_queue_stats = "the port keeps the four counters of its private record, no per-queue ones",
	.no_secondary = "the engine belongs to the process that mapped its window: a secondary makes no port "
			"of its own on it",
	.close_releases = "the port's close releases it, and the last port's close stops the engine's host "
			  "interface and frees its record",
	.no_stats_reset = "the driver has no statistics reset: its counters only grow",
};

} // namespace

OVX_PORT_CONFORMANCE(Pfe, {"eth_pfe0", "", nullptr, pfe_environment, &pfe_setting});
