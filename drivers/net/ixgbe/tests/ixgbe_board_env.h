/*
 * The start of the 10 GbE port tests on the 82599 model: the board's tree
 * activated, then the runtime started on it, whose PCI scan probes the
 * cards' functions.
 */
#ifndef IXGBE_BOARD_ENV_H
#define IXGBE_BOARD_ENV_H

#include <string>

#include "ovx_test_env.h"
#include "test_model_board.h"

/* True when the runtime runs on the board; why not otherwise. */
inline bool ixgbe_board_runtime(ovx_test::ModelBoard &board, std::string *why)
{
	if (!board.ready(why))
		return false;
	ovx_test::EalArgs args;
	args.with_pci().huge().socket_mem_mb(64);
	if (args.init() < 0) {
		*why = "the runtime did not start";
		return false;
	}
	return true;
}

#endif /* IXGBE_BOARD_ENV_H */
