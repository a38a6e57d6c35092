/* A model world gives its board and fake PCI tree back when its program's
 * tests end: gtest keeps environments to the end of the process, and a
 * tree left in /dev/shm outlives it. */
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "ovx_test_env.h"
#include "test_model_world.h"

namespace {

/* Makes a card, then refuses: the runtime is never started, so the world
 * can be set up and torn down inside one test. */
struct RefusingWorld : ovx_test::ModelWorld {
	std::string root;
	bool build(ovx_test::ModelBoard &board) override
	{
		root = board.tree().root();
		board.e1000(ovx::model::E1000Variant::i82540em, "0000:05:00.0", 3);
		why = "refused";
		return false;
	}
};

bool exists(const std::string &p)
{
	struct stat st;
	return !p.empty() && stat(p.c_str(), &st) == 0;
}

TEST(ModelWorld, TearDownRemovesTheTreeOfAWorldThatNeverCameUp)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	RefusingWorld w;
	w.SetUp();
	EXPECT_FALSE(w.up);
	EXPECT_EQ(w.why, "refused");
	ASSERT_TRUE(exists(w.root)) << w.root;
	w.TearDown();
	EXPECT_FALSE(exists(w.root)) << "the fake PCI tree outlived its world: " << w.root;
	w.TearDown(); /* a second tear-down finds nothing left to free */
}

} // namespace
