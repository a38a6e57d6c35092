/*
 * The zeda board for tests: the model of zeda_model.h with the guard every
 * zeda test stands on. A test whose path root is the real system would
 * open the machine's "/dev/mem" and device tree, so the fixture refuses to
 * run the body unless the board's own root is in place.
 *
 *   class FmanTest : public ovx_test::ZedaBoardTest {};
 *   TEST_F(FmanTest, X) {
 *           topo.fmans[0].ip_rev = 5;                  // the topology first
 *           ASSERT_TRUE(start());                      // the root is checked
 *           board().fman(0)...;
 *   }
 */
#ifndef TEST_ZEDA_BOARD_H
#define TEST_ZEDA_BOARD_H

#include <string.h>

#include <memory>

#include <gtest/gtest.h>

#include "ovx_platform.h"
#include "zeda_model.h"

namespace ovx_test {

/* Fails the test when the path root is the real system; true when safe. */
inline bool zeda_root_is_model(const ovx::zeda_model::Board &b)
{
	if (!ovx_platform_root_is_set() || strcmp(ovx_platform_root(), "/") == 0) {
		ADD_FAILURE() << "zeda test with the real system as its path root";
		return false;
	}
	if (!b.ok() || b.root() != ovx_platform_root()) {
		ADD_FAILURE() << "zeda board not in place (root " << ovx_platform_root() << ")";
		return false;
	}
	return true;
}

class ZedaBoardTest : public ::testing::Test {
protected:
	/* Builds the board from topo; false (and a failure) when unsafe. */
	bool start()
	{
		board_ = std::make_unique<ovx::zeda_model::Board>(topo);
		return zeda_root_is_model(*board_);
	}
	ovx::zeda_model::Board &board() { return *board_; }
	void TearDown() override { board_.reset(); }

	ovx::zeda_model::Topology topo = ovx::zeda_model::Topology::standard();

private:
	std::unique_ptr<ovx::zeda_model::Board> board_;
};

} // namespace ovx_test

#endif /* TEST_ZEDA_BOARD_H */
