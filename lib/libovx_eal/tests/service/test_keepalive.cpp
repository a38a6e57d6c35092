/*
 * Steps one keepalive object through its states by calling the dispatch function by hand on the
 * registered lcore, so no timer is involved. Two callbacks append to file-level vectors, which the
 * test compares along with the captured log.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"
#include "../intr/intr_fixture.h"
#include "ovx_keepalive.h"
#include "ovx_malloc.h"

namespace {

using Keepalive = EalTest;

// Its address doubles as the callback data, so on_failure can check that the pointer given at
// creation comes back.
std::vector<int> failed;
std::vector<std::pair<int, int>> relayed; /* lcore, state */

void on_failure(void *data, const int lcore)
{
	EXPECT_EQ(data, &failed);
	failed.push_back(lcore);
}

void on_relay(void *, const int lcore, enum ovx_keepalive_state state, uint64_t)
{
	relayed.emplace_back(lcore, state);
}

TEST_F(Keepalive, MissingThenDeadThenGone)
{
	ovx_keepalive *k = ovx_keepalive_create(on_failure, &failed);
	ASSERT_NE(k, nullptr);
	ovx_keepalive_register_relay_callback(k, on_relay, nullptr);
	unsigned me = ovx_lcore_id(); /* the master lcore */
	// Id 16 is expected to be ignored below, so the checks need an id under it.
	ASSERT_LT(me, 16u);
	ovx_keepalive_register_core(k, int(me));
	ovx_keepalive_register_core(k, 16); /* ignored */
	ovx_keepalive_register_core(k, -1);
	ovx_keepalive_mark_alive(k);

	LogCapture log(OVX_LOG_INFO);
	ovx_keepalive_dispatch_pings(nullptr, k); /* alive -> missing */
	EXPECT_EQ(log.text(), "");
	ovx_keepalive_dispatch_pings(nullptr, k); /* missing -> dead */
	EXPECT_EQ(digits_to_hash(log.text()), "EAL: Core MIA. Last seen #ms ago.\n");
	EXPECT_TRUE(failed.empty());
	ovx_keepalive_dispatch_pings(nullptr, k); /* dead -> gone */
	// The captured text accumulates, so the earlier MIA line is expected again.
	EXPECT_EQ(digits_to_hash(log.text()), "EAL: Core MIA. Last seen #ms ago.\n"
					      "EAL: Core died. Last seen #ms ago.\n");
	EXPECT_EQ(failed, std::vector<int>{int(me)});
	ovx_keepalive_dispatch_pings(nullptr, k); /* gone stays */
	EXPECT_EQ(failed.size(), 1u);

	/* Marking itself brings it back; a dozing lcore goes to sleep, silently. */
	ovx_keepalive_mark_alive(k);
	ovx_keepalive_dispatch_pings(nullptr, k);
	ovx_keepalive_mark_sleep(k);
	ovx_keepalive_dispatch_pings(nullptr, k);
	ovx_keepalive_dispatch_pings(nullptr, k);
	const int m = int(me);
	// Seven dispatches give seven entries: unchanged states are relayed too, hence GONE and SLEEP
	// twice, while on_failure ran once.
	EXPECT_EQ(relayed, (std::vector<std::pair<int, int>>{
				   {m, OVX_KA_STATE_MISSING}, {m, OVX_KA_STATE_DEAD},
				   {m, OVX_KA_STATE_GONE}, {m, OVX_KA_STATE_GONE},
				   {m, OVX_KA_STATE_MISSING}, {m, OVX_KA_STATE_SLEEP},
				   {m, OVX_KA_STATE_SLEEP}}));
	ovx_free(k);
}

} // namespace
