/* Memory zones on a segment of ordinary memory. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "fake_mem.h"
#include "ovx_errno.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "test_dump.h"

namespace {

// Fixture whose SetUp builds the fake memory first and the zone table on top of it. cfg_, seg_ and
// stats() come from FakeMem, so a test can compare what the zone calls return with the
// configuration and the heap underneath.
class Memzone : public FakeMem {
protected:
	void SetUp() override
	{
		FakeMem::SetUp();
		// A fatal failure in SetUp makes gtest skip the test body, so no test runs on a zone table
		// that did not initialise.
		ASSERT_EQ(ovx_eal_memzone_init(), 0);
	}

	std::string dump() { return dump_text(ovx_memzone_dump); }
};

// The rows share one table and one heap and nothing is freed between them, so their order matters:
// the last row is refused because the first one still holds the name "a". Nine of the rows reserve
// a zone.
TEST_F(Memzone, ReservationRules)
{
	struct Case {
		const char *what;
		std::string name;
		size_t len;
		int socket;
		unsigned flags, align, bound;
		int err;	 /* 0: reserved */
		size_t want_len; /* when reserved */
		unsigned want_align;
	} cases[] = {
		{"plain", "a", 1000, -1, 0, 0, 0, 0, 1024, 64},
		{"length rounded to 64", "b", 100, 0, 0, 0, 0, 0, 128, 64},
		{"small alignment raised to 64", "c", 64, -1, 0, 16, 0, 0, 64, 64},
		{"large alignment", "d", 64, -1, 0, 1 << 20, 0, 0, 64, 1 << 20},
		{"alignment not a power of two", "e", 64, -1, 0, 48, 0, 22, 0, 0},
		{"name of 31 characters", std::string(31, 'n'), 64, -1, 0, 0, 0, 0, 64, 64},
		{"name of 32 characters", std::string(32, 'n'), 64, -1, 0, 0, 0, 36, 0, 0},
		{"boundary below the length", "f", 128, -1, 0, 0, 64, 22, 0, 0},
		{"boundary not a power of two", "g", 128, -1, 0, 0, 3000, 22, 0, 0},
		{"length 0 with a boundary", "h", 0, -1, 0, 0, 4096, 0, 4096, 64},
		{"as long as its boundary", "i", 4096, -1, 0, 0, 4096, 0, 4096, 64},
		{"socket 1", "j", 64, 1, 0, 0, 0, 22, 0, 0},
		{"socket -2", "k", 64, -2, 0, 0, 0, 22, 0, 0},
		{"length beyond the address space", "l", SIZE_MAX - 10, -1, 0, 0, 0, 22, 0, 0},
		{"more than the heap", "m", seg_len, -1, 0, 0, 0, 12, 0, 0},
		{"1 GB pages only", "o", 64, -1, OVX_MZ_PAGE_1G, 0, 0, 12, 0, 0},
		{"1 GB pages as a hint", "p", 64, -1, OVX_MZ_PAGE_1G | OVX_MZ_PAGE_HINT, 0, 0, 0, 64, 64},
		{"2 MB pages", "q", 64, -1, OVX_MZ_PAGE_2M, 0, 0, 0, 64, 64},
		{"existing name", "a", 64, -1, 0, 0, 0, 17, 0, 0},
	};
	unsigned reserved = 0;
	for (const Case &c : cases) {
		// Cleared for each row, so an error code left by an earlier refusal cannot satisfy the
		// check below.
		ovx_errno = 0;
		const ovx_memzone *mz = ovx_memzone_reserve_bounded(c.name.c_str(), c.len, c.socket,
								    c.flags, c.align, c.bound);
		if (c.err != 0) {
			EXPECT_EQ(mz, nullptr) << c.what;
			EXPECT_EQ(ovx_errno, c.err) << c.what;
			continue;
		}
		ASSERT_NE(mz, nullptr) << c.what << " errno " << ovx_errno;
		reserved++;
		EXPECT_STREQ(mz->name, c.name.c_str());
		EXPECT_EQ(mz->len, c.want_len) << c.what;
		EXPECT_EQ(mz->addr_64 % c.want_align, 0u) << c.what;
		if (c.bound != 0) {
			// The first and last byte must give the same quotient, so the zone crosses no multiple
			// of the boundary. With length and boundary both 4096 this forces the start onto a
			// multiple of 4096; a start 64 bytes later would end in the next window.
			EXPECT_EQ(mz->addr_64 / c.bound, (mz->addr_64 + mz->len - 1) / c.bound) << c.what;
		}
		// Holds for the row that asks for 1 GB pages as a hint too: the hint falls back to the 2
		// MB segment, where the same flag without the hint is refused.
		EXPECT_EQ(mz->hugepage_sz, 2u << 20);
		EXPECT_EQ(mz->socket_id, 0);
		EXPECT_EQ(mz->memseg_id, 0);
		// The page-size flags of the request are not kept in the descriptor.
		EXPECT_EQ(mz->flags, 0u);
		// The IO address is the segment's IO address plus the zone's offset inside the segment.
		EXPECT_EQ(mz->iova, seg_iova + (mz->addr_64 - reinterpret_cast<uintptr_t>(seg_)));
		EXPECT_EQ(ovx_memzone_lookup(c.name.c_str()), mz);
	}
	// Both counts equal the successes, so a zone costs one heap allocation and a refused row
	// leaves neither a descriptor nor a heap block behind.
	EXPECT_EQ(cfg_->memzone_cnt, reserved);
	EXPECT_EQ(stats().alloc_count, reserved);
}

TEST_F(Memzone, LengthZeroTakesTheLargestBlock)
{
	const auto before = stats();
	const ovx_memzone *mz = ovx_memzone_reserve("all", 0, -1, 0);
	ASSERT_NE(mz, nullptr);
	// The zone may fall short of the largest free block by at most 2 * 64 + 64 = 192 bytes.
	EXPECT_GE(mz->len, before.greatest_free_size - 2 * 64 - 64);
	EXPECT_EQ(ovx_memzone_reserve("more", 0, -1, 0), nullptr);
	EXPECT_EQ(ovx_errno, 12);
	EXPECT_EQ(ovx_memzone_free(mz), 0);
	// Compared with the state before the reservation, so the whole block has to return to the
	// heap.
	EXPECT_EQ(stats().heap_freesz_bytes, before.heap_freesz_bytes);
}

TEST_F(Memzone, FreeAndReserveAgain)
{
	const ovx_memzone *a = ovx_memzone_reserve("a", 4096, -1, 0);
	const ovx_memzone *b = ovx_memzone_reserve("b", 4096, -1, 0);
	ASSERT_TRUE(a && b);
	// Dirties the memory, so that the zero check at the end tests clearing and not memory that was
	// never written.
	memset(b->addr, 0x77, 4096);
	EXPECT_EQ(ovx_memzone_free(b), 0);
	EXPECT_EQ(ovx_memzone_lookup("b"), nullptr);
	EXPECT_EQ(cfg_->memzone_cnt, 1u);
	// The pointer still points at a slot of the table, but the slot is free, so a second free is
	// refused and the count is not lowered again.
	EXPECT_EQ(ovx_memzone_free(b), -22);
	EXPECT_EQ(ovx_memzone_free(nullptr), -22);
	/* Only descriptors of the table are accepted. */
	ovx_memzone outside = *a;
	// The copy has the same contents as a live zone; it is the address of the descriptor that
	// decides.
	EXPECT_EQ(ovx_memzone_free(&outside), -22);
	// Four bytes into a descriptor is inside the table but not at the start of a slot.
	EXPECT_EQ(ovx_memzone_free(reinterpret_cast<const ovx_memzone *>(
			  reinterpret_cast<const char *>(a) + 4)),
		  -22);
	EXPECT_EQ(ovx_memzone_lookup("a"), a);

	const ovx_memzone *c = ovx_memzone_reserve("c", 4096, -1, 0);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(c, b) << "the first free descriptor is reused";
	const auto *bytes = static_cast<const unsigned char *>(c->addr);
	for (int i = 0; i < 4096; i++)
		ASSERT_EQ(bytes[i], 0) << "freed zone memory reads as zero";
}

TEST_F(Memzone, TableHolds2560Zones)
{
	char name[32];
	// The zones are small, 64 bytes each, so that the table fills up before the heap does. The
	// code 28 expected below differs from the 12 given when memory runs out.
	for (unsigned i = 0; i < OVX_MAX_MEMZONE; i++) {
		snprintf(name, sizeof(name), "z%u", i);
		ASSERT_NE(ovx_memzone_reserve(name, 64, -1, 0), nullptr) << i;
	}
	ovx_errno = 0;
	EXPECT_EQ(ovx_memzone_reserve("one too many", 64, -1, 0), nullptr);
	EXPECT_EQ(ovx_errno, 28);
	// One free slot anywhere in the table is enough for the name that was just refused.
	EXPECT_EQ(ovx_memzone_free(ovx_memzone_lookup("z7")), 0);
	EXPECT_NE(ovx_memzone_reserve("one too many", 64, -1, 0), nullptr);
}

TEST_F(Memzone, DumpAndWalkSkipFreedDescriptors)
{
	ASSERT_NE(ovx_memzone_reserve("first", 64, -1, 0), nullptr);
	const ovx_memzone *mid = ovx_memzone_reserve("middle", 64, -1, 0);
	ASSERT_NE(mid, nullptr);
	const ovx_memzone *last = ovx_memzone_reserve("last", 128, -1, 0);
	ASSERT_NE(last, nullptr);
	ASSERT_EQ(ovx_memzone_free(mid), 0);

	const std::string out = dump();
	EXPECT_NE(out.find("Zone 0: name:<first>, IO:0x"), std::string::npos) << out;
	EXPECT_EQ(out.find("middle"), std::string::npos) << out;
	char line[256];
	// The number printed is the slot in the table, not a running count: slot 1 was freed, so the
	// third zone still shows as Zone 2. The length is printed in hexadecimal, 128 as 0x80.
	snprintf(line, sizeof(line),
		 "Zone 2: name:<last>, IO:0x%lx, len:0x80, virt:%p, socket_id:0, flags:0\n",
		 static_cast<unsigned long>(last->iova), last->addr);
	EXPECT_NE(out.find(line), std::string::npos) << out;

	std::string walked;
	// The callback captures nothing, since it is passed as a plain function pointer; the string it
	// appends to travels through the argument.
	ovx_memzone_walk(
		[](const ovx_memzone *mz, void *arg) {
			*static_cast<std::string *>(arg) += std::string(mz->name) + ",";
		},
		&walked);
	EXPECT_EQ(walked, "first,last,");
}

} // namespace
