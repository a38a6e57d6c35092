/*
 * The model board of one test program, made and probed once (the runtime
 * starts once per process) and freed, with its fake PCI tree, when the
 * program's tests are done. A test file says what goes on the board and
 * installs its world in one line:
 *
 *   struct World : ovx_test::ModelWorld {
 *       E1000Card *em = nullptr;
 *       bool build(ovx_test::ModelBoard &b) override {
 *           em = &b.e1000(E1000Variant::i82574l, "0000:06:00.0", 4);
 *           return true;                          // or false with `why` set
 *       }
 *   };
 *   World *const g_world = ovx_test::ModelWorld::install<World>();
 *   ...
 *   ASSERT_TRUE(g_world->up) << g_world->why;     // in a test's SetUp
 *
 * A world of one card of any family is CardWorld, in one line: the card's
 * own arguments after the tree, and what to set on it before the scan.
 *
 *   auto *const g_world = ovx_test::CardWorld<Ixgbe82599Card>::install(
 *           [](Ixgbe82599Card &c) { c.knobs.anlp1_ms = 0; }, "0000:05:00.0", 46);
 *   ...
 *   g_world->card().function(0).data().pump();
 *
 * Without hugepages the world stays down and `why` says so, unless it runs
 * without them (`no_huge`: every function on the VFIO stand-in, whose DMA
 * needs no physical address).
 */
#ifndef TEST_MODEL_WORLD_H
#define TEST_MODEL_WORLD_H

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "test_model_board.h"

namespace ovx_test {

class ModelWorld : public testing::Environment {
public:
	/* gtest owns the world; the pointer stays valid for the whole program. */
	template <class W, class... A> static W *install(A &&...args)
	{
		W *w = new W(std::forward<A>(args)...);
		testing::AddGlobalTestEnvironment(w);
		return w;
	}

	/* The board, then the runtime on it; up when both came. */
	void SetUp() final;
	/* The test's own clean-up, then the board: cards first, then the tree.
	 * gtest keeps environments to the end of the program, so the tree
	 * would outlive the process otherwise. */
	void TearDown() final;

	bool up = false;
	std::string why;

protected:
	/* Puts the cards on the board (and registers any test driver before
	 * the runtime's scan); false, with `why`, when they were not made. */
	virtual bool build(ModelBoard &board) = 0;
	/* After the runtime started: what the tests share (pools, checks of
	 * the probe); false, with `why`, when it is not there. */
	virtual bool started() { return true; }
	/* Frees what started() made, before the board goes. */
	virtual void stop() {}

	/* Runtime options beyond the board's own, set by build(). */
	std::vector<std::string> runtime_options;
	/* Set before install()'s SetUp runs: the runtime starts with --no-huge
	 * (every function on VFIO), so the world needs no hugepages. */
	bool no_huge = false;

private:
	std::unique_ptr<ModelBoard> board_;
};

/* One card of type C on the board, `prepare`d (when given) before the runtime's scan. */
template <class C> class CardWorld : public ModelWorld {
public:
	using Prepare = std::function<void(C &)>;
	template <class... A> static CardWorld *install(Prepare prepare, A... args)
	{
		return ModelWorld::install<CardWorld>(std::move(prepare),
						      [=](ModelBoard &b) -> C & { return b.add<C>(args...); });
	}
	CardWorld(Prepare prepare, std::function<C &(ModelBoard &)> make)
		: prepare_(std::move(prepare)), make_(std::move(make))
	{
	}
	C &card() { return *card_; }

protected:
	bool build(ModelBoard &board) override
	{
		card_ = &make_(board);
		if (!card_->ok()) {
			why = "the card's functions were not made";
			return false;
		}
		if (prepare_)
			prepare_(*card_);
		return true;
	}

private:
	Prepare prepare_;
	std::function<C &(ModelBoard &)> make_;
	C *card_ = nullptr;
};

} // namespace ovx_test

#endif /* TEST_MODEL_WORLD_H */
