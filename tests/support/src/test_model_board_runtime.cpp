/* The runtime on a model board's tree (test_model_board.h): started the
 * way every test starts it, so it lives with the test kit. */
#include "ovx_test_env.h"
#include "test_model_board.h"

namespace ovx_test {

bool ModelBoard::start_runtime(std::string *why, const std::vector<std::string> &extra, bool huge)
{
	EalArgs args;
	args.with_pci();
	if (huge)
		args.huge().socket_mem_mb(64);
	else
		args.no_huge().mem_mb(128);
	for (const std::string &a : extra)
		args.arg(a);
	if (args.init() < 0) {
		*why = "the runtime did not start";
		return false;
	}
	return true;
}

} // namespace ovx_test
