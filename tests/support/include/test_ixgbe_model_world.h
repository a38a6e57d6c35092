/*
 * One 82599 backplane card on a model board for the tests of one program,
 * made and probed once (the runtime starts once per process): function 0
 * in strict mode, the link negotiated at once.
 *
 *   ovx_test::IxgbeModelWorld *const g_world = ovx_test::IxgbeModelWorld::install("0000:05:00.0", 46);
 *   ...
 *   std::string why;
 *   ASSERT_TRUE(g_world->up(&why)) << why;        // in a test's SetUp
 *   g_world->card().function(0).data().pump();
 *
 * Without hugepages the world stays down and says so.
 */
#ifndef TEST_IXGBE_MODEL_WORLD_H
#define TEST_IXGBE_MODEL_WORLD_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ixgbe_model.h"
#include "ovx_test_env.h"
#include "test_model_board.h"

namespace ovx_test {

class IxgbeModelWorld : public testing::Environment {
public:
	/* The card at `addr`, its functions on UIO `uio_no` and the next; gtest owns the world. */
	static IxgbeModelWorld *install(const char *addr, int uio_no)
	{
		auto *w = new IxgbeModelWorld(addr, uio_no);
		testing::AddGlobalTestEnvironment(w);
		return w;
	}
	void SetUp() override
	{
		if (!hugepages_available()) {
			why_ = "no hugepages";
			return;
		}
		board_ = std::make_unique<ModelBoard>();
		card_ = std::make_unique<ovx::model::Ixgbe82599Card>(board_->tree(), addr_, uio_no_);
		if (!card_->ok()) {
			why_ = "the card's functions were not made";
			return;
		}
		card_->function(0).fn().set_strict(0, true);
		card_->knobs.anlp1_ms = 0;
		up_ = board_->ready_and_running(&why_);
	}
	void TearDown() override
	{
		card_.reset(); /* before the board's tree */
		board_.reset();
		up_ = false;
	}
	bool up(std::string *why) const
	{
		*why = why_;
		return up_;
	}
	ovx::model::Ixgbe82599Card &card() { return *card_; }
	const char *addr() const { return addr_; }

private:
	IxgbeModelWorld(const char *addr, int uio_no) : addr_(addr), uio_no_(uio_no) {}
	const char *addr_;
	int uio_no_;
	std::unique_ptr<ModelBoard> board_;
	std::unique_ptr<ovx::model::Ixgbe82599Card> card_;
	bool up_ = false;
	std::string why_;
};

} // namespace ovx_test

#endif /* TEST_IXGBE_MODEL_WORLD_H */
