/*
 * The zeda2 event device runs the class's list over a board of four
 * DPCON/DPCI pairs beside its portals. The list makes and removes the
 * virtual device by name; each creation takes the pairs and each removal
 * gives them back.
 */
#include <string>

#include "kyrmc_plug_bus.h"
#include "test_event_conformance.h"

namespace {

std::string board_environment()
{
	std::vector<std::string> objects = {"dpmcp.1", "dpbp.3", "dpio.31", "dpio.33"};
	for (int i = 1; i <= 4; i++) {
		objects.push_back("dpcon." + std::to_string(i));
		objects.push_back("dpci." + std::to_string(i));
	}
	if (kyrmc_plug::make_board(objects) == nullptr)
		return "the zeda2 board could not be made";
	kyrmc_plug::activate_board();
	return "";
}

} // namespace

OVX_EVENT_CONFORMANCE(Zeda2, {.name = "event_zeda2_conf",
			      .no_stats = "it keeps no counters (the queue manager schedules)",
			      .environment = board_environment,
			      .no_secondary = "its private data (the pairs it took) is the primary's only"});
