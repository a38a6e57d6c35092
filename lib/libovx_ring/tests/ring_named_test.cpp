// Named rings: zones, the "OVX_RING" list, errors and dumps.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <ovx_eal.h>
#include <ovx_errno.h>
#include <ovx_log.h>
#include <ovx_memzone.h>
#include <ovx_ring.h>
#include <ovx_test_env.h>

namespace {

// Tests named rings from creation to release against a running runtime, which the fixture starts
// before each test body. The tests compare zone counts before and after to show that memory is
// taken and returned, and read log and dump output back through memory streams to check its exact
// text.
void start_runtime()
{
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128);
	ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
}

unsigned zone_count()
{
	unsigned n = 0;
	// The lambda captures nothing so that it can convert to a plain function pointer; the counter
	// travels through arg.
	ovx_memzone_walk([](const struct ovx_memzone *, void *arg) { ++*(unsigned *)arg; }, &n);
	return n;
}

// Captures what the log writes while alive.
struct LogCapture {
	char *buf = nullptr;
	size_t len = 0;
	// Declared after buf and len because it takes their addresses, and their initialisers must not
	// run after the stream is opened.
	FILE *f = open_memstream(&buf, &len);
	LogCapture() { ovx_openlog_stream(f); }
	std::string text()
	{
		// A memory stream brings buf and len up to date only on a flush or close.
		fflush(f);
		return std::string(buf, len);
	}
	~LogCapture()
	{
		// The log lets go of the stream before it is closed, and buf is freed last because fclose
		// may still write to it.
		ovx_openlog_stream(nullptr);
		fclose(f);
		free(buf);
	}
};

class RingNamed : public testing::Test {
protected:
	// A fatal failure in start_runtime returns only from that function, but gtest then skips the
	// test body.
	void SetUp() override { start_runtime(); }
};

TEST_F(RingNamed, CreateLookupFree)
{
	unsigned zones = zone_count();
	struct ovx_ring *r = ovx_ring_create("rt_a", 1024, -1, 0);
	ASSERT_NE(r, nullptr) << ovx_errno;
	EXPECT_STREQ(r->name, "rt_a");
	EXPECT_EQ(r->size, 1024u);
	EXPECT_EQ(r->capacity, 1023u);
	EXPECT_EQ(r->prod.single, 0u);
	EXPECT_TRUE(OVX_IS_ALIGNED(r, 128));
	const struct ovx_memzone *mz = ovx_memzone_lookup("RG_rt_a");
	ASSERT_NE(mz, nullptr);
	EXPECT_EQ(r->memzone, mz);
	EXPECT_EQ(mz->addr, (void *)r);
	EXPECT_GE(mz->len, (uint64_t)ovx_ring_get_memsize(1024));
	EXPECT_EQ(zone_count(), zones + 1);

	// The 3 sets both single-thread flags. The 1000 entries need 1001 slots, rounded up to 1024,
	// while capacity stays 1000.
	struct ovx_ring *x = ovx_ring_create("rt_x", 1000, -1, OVX_RING_F_EXACT_SZ | 3);
	ASSERT_NE(x, nullptr);
	EXPECT_EQ(x->size, 1024u);
	EXPECT_EQ(x->capacity, 1000u);
	EXPECT_EQ(x->prod.single, 1u);
	EXPECT_EQ(x->cons.single, 1u);

	EXPECT_EQ(ovx_ring_lookup("rt_a"), r);
	EXPECT_EQ(ovx_ring_lookup("rt_x"), x);
	// Cleared first so that the value checked below can only come from this failed lookup.
	ovx_errno = 0;
	// A mere prefix of both names must not match, which holds because the comparison reaches the
	// terminator.
	EXPECT_EQ(ovx_ring_lookup("rt_"), nullptr);
	// 2 is ENOENT.
	EXPECT_EQ(ovx_errno, 2);

	void *in[3] = {&zones, &zones, r}, *out[3];
	EXPECT_EQ(ovx_ring_enqueue_bulk(ovx_ring_lookup("rt_a"), in, 3, nullptr), 3u);
	EXPECT_EQ(ovx_ring_dequeue_bulk(r, out, 3, nullptr), 3u);
	EXPECT_EQ(out[2], (void *)r);

	ovx_ring_free(r);
	ovx_ring_free(x);
	// Freeing null is allowed and does nothing.
	ovx_ring_free(nullptr);
	EXPECT_EQ(ovx_memzone_lookup("RG_rt_a"), nullptr);
	EXPECT_EQ(zone_count(), zones);
}

TEST_F(RingNamed, CreateErrors)
{
	struct Case {
		std::string name;
		unsigned count;
		unsigned flags;
		int err; // 0: created
	} cases[] = {
		{"rt_bad_size", 1000, 0, 22},
		{"rt_zero", 0, 0, 22},
		{"rt_too_big", 1u << 31, 0, 22},
	};
	std::vector<struct ovx_ring *> made;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name + " " + std::to_string(c.count));
		ovx_errno = 0;
		struct ovx_ring *r = ovx_ring_create(c.name.c_str(), c.count, -1, c.flags);
		if (c.err == 0) {
			ASSERT_NE(r, nullptr) << ovx_errno;
			EXPECT_EQ(ovx_ring_lookup(c.name.c_str()), r);
			made.push_back(r);
		} else {
			EXPECT_EQ(r, nullptr);
			EXPECT_EQ(ovx_errno, c.err);
		}
	}
	// Capture starts after the loop, so the text comes from the one call below. The limit printed
	// is 2^31 - 1, although the largest power of two under it is 2^30.
	LogCapture log;
	EXPECT_EQ(ovx_ring_create("rt_msg", 1000, -1, 0), nullptr);
	EXPECT_NE(log.text().find("RING: Requested size is invalid, must be power of 2, and do not "
				  "exceed the size limit 2147483647\n"),
		  std::string::npos)
		<< log.text();
	for (auto *r : made)
		ovx_ring_free(r);
}

TEST_F(RingNamed, FreeOfCallerMemoryRingChangesNothing)
{
	// Ample for 8 slots: the record and 64 bytes of pointers. The alignment suits the ring record.
	alignas(128) static char mem[4096];
	auto *r = reinterpret_cast<struct ovx_ring *>(mem);
	ASSERT_EQ(ovx_ring_init(r, "local", 8, 0), 0);
	// One entry is queued so that the count of 1 after the refused free shows the ring was left
	// alone.
	ASSERT_EQ(ovx_ring_enqueue(r, mem), 0);
	unsigned zones = zone_count();
	LogCapture log;
	ovx_ring_free(r);
	EXPECT_EQ(log.text(), "RING: Cannot free ring (not created with ovx_ring_create()");
	EXPECT_EQ(ovx_ring_count(r), 1u);
	EXPECT_EQ(zone_count(), zones);
	EXPECT_EQ(ovx_ring_lookup("local"), nullptr); // never listed
}

TEST_F(RingNamed, Dump)
{
	struct ovx_ring *r = ovx_ring_create("rt_dump", 8, -1, OVX_RING_F_SC_DEQ);
	ASSERT_NE(r, nullptr);
	void *o[2] = {r, r};
	ASSERT_EQ(ovx_ring_enqueue_bulk(r, o, 2, nullptr), 2u);
	char *buf = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&buf, &len);
	ovx_ring_dump(f, r);
	// Closing completes buf and len before they are read.
	fclose(f);
	char head[64];
	snprintf(head, sizeof(head), "ring <rt_dump>@%p\n", (void *)r);
	// Two entries went in and none came out, so the producer positions are 2, the consumer ones 0,
	// and 5 of the 7 places remain. The flags value 2 is OVX_RING_F_SC_DEQ.
	EXPECT_EQ(std::string(buf, len), std::string(head) +
						 "  flags=2\n  size=8\n  capacity=7\n  ct=0\n  ch=0\n"
						 "  pt=2\n  ph=2\n  used=2\n  avail=5\n");
	free(buf);

	buf = nullptr;
	f = open_memstream(&buf, &len);
	ovx_ring_list_dump(f);
	fclose(f);
	// Searches for the heading instead of comparing the whole text, as the list may hold other
	// rings too.
	EXPECT_NE(std::string(buf, len).find(head), std::string::npos);
	free(buf);
	ovx_ring_free(r);
}

} // namespace
