/*
 * One 82599 card on the model board's fake PCI tree, probed by the
 * runtime's scan with strict mode on function 0 and the link up at once,
 * made by a global test environment when hugepages are there:
 *
 *   const testing::Environment *const g_env =
 *       testing::AddGlobalTestEnvironment(new ixgbe_test::OneCardEnv("0000:05:00.0", 46));
 *   ...
 *   ixgbe_test::OneCardWorld *w = ixgbe_test::one_card_world();
 *   ASSERT_NE(w, nullptr); ASSERT_TRUE(w->up) << w->why;
 *   w->card->function(0).data() ...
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

struct OneCardWorld {
	ovx_test::ModelBoard board;
	std::unique_ptr<ovx::model::Ixgbe82599Card> card; /* goes before the board's tree */
	bool up = false;
	std::string why;
};

inline OneCardWorld *&one_card_world()
{
	static OneCardWorld *w = nullptr;
	return w;
}

class OneCardEnv : public testing::Environment {
public:
	OneCardEnv(const char *bdf, unsigned uio_no) : bdf_(bdf), uio_no_(uio_no) {}
	void SetUp() override
	{
		if (!ovx_test::hugepages_available())
			return;
		OneCardWorld *w = one_card_world() = new OneCardWorld;
		w->card = std::make_unique<ovx::model::Ixgbe82599Card>(w->board.tree(), bdf_, uio_no_);
		if (!w->card->ok()) {
			w->why = "the card's functions were not made";
			return;
		}
		w->card->function(0).fn().set_strict(0, true);
		w->card->knobs.anlp1_ms = 0;
		w->up = w->board.ready_and_running(&w->why);
	}
	void TearDown() override
	{
		delete one_card_world();
		one_card_world() = nullptr;
	}

private:
	const char *bdf_;
	unsigned uio_no_;
};

} // namespace ixgbe_test

#endif /* IXGBE_MODEL_WORLD_H */
