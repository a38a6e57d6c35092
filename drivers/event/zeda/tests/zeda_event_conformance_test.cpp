/*
 * The zeda event device through the class's list, on the zeda board: the
 * board is laid out before the runtime starts (the bus scans it and the
 * network driver initialises the queue and buffer managers, whose pool
 * channels the device's queues take).
 */
#include <stdlib.h>

#include <memory>
#include <string>

#include "ovx_memory.h"
#include "test_event_conformance.h"
#include "test_zeda_board.h"

namespace {

std::string zeda_board()
{
	static std::unique_ptr<ovx::zeda_model::Board> board;
	ovx::zeda_model::Topology t = ovx::zeda_model::Topology::standard();
	t.sec = false;
	board = std::make_unique<ovx::zeda_model::Board>(t);
	if (!board->ok() || board->root() != ovx_platform_root())
		return "the zeda board could not be laid out";
	setenv("ZEDA_DEFAULT_Q_ONLY", "1", 1);
	return ovx_mem_set_made_up_iova(0x10000000) == 0 ? "" : "no made-up IO addresses";
}

} // namespace

OVX_EVENT_CONFORMANCE(Zeda, {"event_zeda1", "", "the hardware schedules; the device keeps no counters", nullptr, nullptr,
			     zeda_board, nullptr, nullptr,
			     "the board's queue and buffer managers live in the primary process only"});
