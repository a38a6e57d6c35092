/*
 * One 82599 card on the model board, for the tests of the port on the
 * model through the fake PCI tree and UIO: strict mode on function 0 (an
 * access past the register helpers faults), the link partner answering at
 * once, the runtime started on the board's tree. Made once per test
 * program, when hugepages are there:
 *
 *   const testing::Environment *const g_env =
 *       testing::AddGlobalTestEnvironment(new ixgbe_test::ModelEnv("0000:02:00.0", 40));
 *   ...
 *   ixgbe_test::ModelWorld *w = ixgbe_test::model_world();   // null without hugepages
 *   ASSERT_TRUE(w != nullptr && w->up) << ...;
 *   w->main->function(0).data().capture() ...
 */
#ifndef IXGBE_MODEL_WORLD_H
#define IXGBE_MODEL_WORLD_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ixgbe_model.h"
#include "ovx_test_env.h"
#include "test_model_board.h"

namespace ixgbe_test {

struct ModelWorld {
	ovx_test::ModelBoard board;
	std::unique_ptr<ovx::model::Ixgbe82599Card> main; /* goes before the board's tree */
	bool up = false;
	std::string why;
};

inline ModelWorld *&model_world()
{
	static ModelWorld *w = nullptr;
	return w;
}

class ModelEnv : public testing::Environment {
public:
	/* The card at PCI address `addr`, its functions on UIO numbers from `uio_no` on. */
	ModelEnv(std::string addr, int uio_no) : addr_(std::move(addr)), uio_no_(uio_no) {}
	void SetUp() override
	{
		if (!ovx_test::hugepages_available())
			return;
		ModelWorld *w = model_world() = new ModelWorld;
		w->main = std::make_unique<ovx::model::Ixgbe82599Card>(w->board.tree(), addr_, uio_no_);
		if (!w->main->ok()) {
			w->why = "the card's functions were not made";
			return;
		}
		w->main->function(0).fn().set_strict(0, true);
		w->main->knobs.anlp1_ms = 0;
		w->up = w->board.ready_and_running(&w->why);
	}
	void TearDown() override
	{
		delete model_world();
		model_world() = nullptr;
	}

private:
	std::string addr_;
	int uio_no_;
};

} // namespace ixgbe_test

#endif /* IXGBE_MODEL_WORLD_H */
