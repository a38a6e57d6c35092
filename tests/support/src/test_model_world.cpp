/* One model board per test program (test_model_world.h). */
#include "test_model_world.h"

#include "ovx_test_env.h"

namespace ovx_test {

// Builds a board and starts the runtime on it; a failed step returns before up is set.
void ModelWorld::SetUp()
{
	if (!no_huge && !hugepages_available(&why))
		return;
	board_ = std::make_unique<ModelBoard>();
	if (!build(*board_) || !board_->ready(&why) || !ModelBoard::start_runtime(&why, runtime_options, !no_huge))
		return;
	up = started();
}

void ModelWorld::TearDown()
{
	// Runs for a world that never started too.
	if (board_ != nullptr)
		stop();
	up = false;
	board_.reset();
}

} // namespace ovx_test
