// Event rings: sizes, names, the list, and events copied by value.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string>

#include "log_capture.h"
#include "ovx_errno.h"
#include "ovx_event_ring.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

namespace {

// Checks event rings through four views: creation results, ring size and capacity, the backing
// memory zone, and lookup by name. The fixture brings the runtime up before each test because
// named rings need it. One test drives a table of sizes and flags, one pushes events through a
// ring until its indexes wrap, and the last builds a ring in memory the test owns, where the free
// call must refuse and the ring must keep working.
class EventRing : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
	}
};

TEST_F(EventRing, SizesAndNames)
{
	struct row {
		std::string name;
		unsigned count;
		unsigned flags;
		int err;       // 0: created
		unsigned size; // slots
		unsigned capacity;
	};
	// A plain ring keeps one slot empty, so 1024 slots hold 1023 events. The exact-size flag
	// rounds count + 1 up to a power of two: 1000 gives 1024 slots, while 1024 needs 2048. The
	// 28-character name becomes 31 characters once "RG_" is put in front.
	const row rows[] = {
		{"er_pow2", 1024, 0, 0, 1024, 1023},
		{"er_inexact", 1000, 0, EINVAL, 0, 0},
		{"er_zero", 0, 0, EINVAL, 0, 0},
		{"er_exact", 1000, OVX_RING_F_EXACT_SZ, 0, 1024, 1000},
		{"er_exact_pow2", 1024, OVX_RING_F_EXACT_SZ, 0, 2048, 1024},
		{std::string(28, 'n'), 16, 0, 0, 16, 15},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		// Cleared for each row so that the EINVAL of an earlier row cannot satisfy a later check.
		ovx_errno = 0;
		ovx_event_ring *ring = ovx_event_ring_create(r.name.c_str(), r.count, -1, r.flags);
		if (r.err != 0) {
			EXPECT_EQ(ring, nullptr);
			EXPECT_EQ(ovx_errno, r.err);
			continue;
		}
		ASSERT_NE(ring, nullptr);
		EXPECT_EQ(ovx_ring_get_size(&ring->r), r.size);
		EXPECT_EQ(ovx_ring_get_capacity(&ring->r), r.capacity);
		const ovx_memzone *mz = ovx_memzone_lookup(("RG_" + r.name).c_str());
		ASSERT_NE(mz, nullptr);
		EXPECT_EQ(mz->addr, static_cast<void *>(ring));
		EXPECT_GE(mz->len, OVX_RING_HEADER_SIZE + r.size * sizeof(ovx_event));
		EXPECT_EQ(ovx_event_ring_lookup(r.name.c_str()), ring);
	}
}

TEST_F(EventRing, EventsTravelByValueAndWrap)
{
	ovx_event_ring *r = ovx_event_ring_create("er_data", 1000, -1, OVX_RING_F_EXACT_SZ);
	ASSERT_NE(r, nullptr);
	ovx_event in[700], out[700];
	for (unsigned i = 0; i < 700; i++) {
		in[i].event = 0;
		in[i].flow_id = i;
		in[i].queue_id = uint8_t(i);
		// Values above 32 bits, different for each event, show up truncated or reordered copies.
		in[i].u64 = 0x1000000000ull + i;
	}
	// Fill to the exact capacity, then cross the end of the slots twice.
	EXPECT_EQ(ovx_event_ring_enqueue_burst(r, in, 700), 700u);
	// Only 300 of the 1000 places are left, so the burst is cut to in[0..299] instead of failing.
	EXPECT_EQ(ovx_event_ring_enqueue_burst(r, in, 700), 300u);
	EXPECT_EQ(ovx_event_ring_dequeue_burst(r, out, 700), 700u);
	for (unsigned i = 0; i < 700; i++)
		ASSERT_EQ(out[i].u64, in[i].u64) << i;
	// 1000 events have passed through the 1024 slots, so 24 of these fit before the end and 376
	// continue from slot 0.
	EXPECT_EQ(ovx_event_ring_enqueue_burst(r, in + 300, 400), 400u);
	EXPECT_EQ(ovx_event_ring_dequeue_burst(r, out, 700), 700u);
	// The second run: the 300 taken by the refused burst, then in[300..699].
	for (unsigned i = 0; i < 700; i++)
		ASSERT_EQ(out[i].u64, in[i].u64) << i;
	EXPECT_EQ(ovx_event_ring_dequeue_burst(r, out, 1), 0u);
	ovx_event_ring_free(r);
	EXPECT_EQ(ovx_event_ring_lookup("er_data"), nullptr);
	EXPECT_EQ(ovx_errno, ENOENT);
	EXPECT_EQ(ovx_memzone_lookup("RG_er_data"), nullptr);
}

TEST_F(EventRing, RingInCallerMemoryIsNotFreed)
{
	void *mem = aligned_alloc(128, OVX_RING_HEADER_SIZE + 64 * sizeof(ovx_event));
	auto *r = static_cast<ovx_event_ring *>(mem);
	ASSERT_EQ(ovx_event_ring_init(r, "er_local", 64, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ), 0);
	EXPECT_EQ(ovx_ring_get_capacity(&r->r), 63u);
	{
		LogCapture log;
		ovx_event_ring_free(r);
		EXPECT_TRUE(log.has("Cannot free ring")) << log.text();
	}
	ovx_event ev{};
	ev.u64 = 7;
	EXPECT_EQ(ovx_event_ring_enqueue_burst(r, &ev, 1), 1u);
	// Without the exact-size flag the count must be a power of two, and 100 is not.
	EXPECT_EQ(ovx_event_ring_init(r, "er_local", 100, 0), -EINVAL);
	free(mem);
	ovx_event_ring_free(nullptr);
	EXPECT_EQ(ovx_event_ring_lookup(nullptr), nullptr);
}

} // namespace
