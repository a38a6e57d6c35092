/* Four-byte-key tables: size limits, header fields and names. */
#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "ovx_errno.h"
#include "ovx_fbk_hash.h"
#include "ovx_hash_crc.h"
#include "test_tables.h"

namespace {

// Exercises creation, lookup by name and release of four-byte-key tables in one process-wide
// runtime. The first test feeds sizes that must be refused; the second keeps several tables listed
// at once, so that each lookup and release is checked with other tables present. This function
// stands in for a caller's own hash and is only compared by address.
uint32_t my_hash(uint32_t key, uint32_t init)
{
	return key ^ init;
}

struct ovx_fbk_parameters fbk_params(const char *name, uint32_t entries, uint32_t per_bucket)
{
	struct ovx_fbk_parameters p = {};
	p.name = name;
	p.entries = entries;
	p.entries_per_bucket = per_bucket;
	p.socket_id = -1;
	// A value unlike the default shows whether init_val was taken: it must be ignored without a
	// hash function and kept with one.
	p.init_val = 7;
	return p;
}

TEST(FbkHash, RefusesBadSizes)
{
	test_tables_start_runtime();
	struct {
		// Between them the pairs cover sizes that are zero or no power of two, too many entries,
		// buckets over the limit and buckets larger than the table.
		uint32_t entries, per_bucket;
	} bad[] = {{1024, 3}, {1024, 2048}, {1U << 21, 4}, {8, 16}, {0, 1}, {1000, 4}, {1024, 512}};
	for (auto &c : bad) {
		struct ovx_fbk_parameters p = fbk_params("bad", c.entries, c.per_bucket);
		// Cleared each time, so an EINVAL left by the previous case cannot pass for this one.
		ovx_errno = 0;
		EXPECT_EQ(ovx_fbk_hash_create(&p), nullptr) << c.entries << "/" << c.per_bucket;
		EXPECT_EQ(ovx_errno, EINVAL);
	}
}

TEST(FbkHash, HeaderAndDefaultHash)
{
	test_tables_start_runtime();
	struct ovx_fbk_parameters p = fbk_params("fbk", 1024, 4);
	struct ovx_fbk_table *t = ovx_fbk_hash_create(&p);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->bucket_mask, 255U);
	EXPECT_EQ(t->bucket_shift, 2U);
	EXPECT_EQ(t->used_entries, 0U);
	EXPECT_EQ(t->hash_func, ovx_hash_crc_4byte);
	/* Without a hash function the initial value is fixed. */
	EXPECT_EQ(t->init_val, 0xFFFFFFFFU);
	// Every entry must start out as zero, up to the last of the 1024.
	for (uint32_t i = 0; i < 1024; i++)
		ASSERT_EQ(t->t[i].whole_entry, 0U);

	// Both sizes sit exactly at their accepted maximum.
	struct ovx_fbk_parameters q = fbk_params("fbk_own", (1U << 20), 256);
	q.hash_func = my_hash;
	struct ovx_fbk_table *u = ovx_fbk_hash_create(&q);
	ASSERT_NE(u, nullptr);
	EXPECT_EQ(u->hash_func, my_hash);
	EXPECT_EQ(u->init_val, 7U);

	ovx_errno = 0;
	// The name "fbk" is still held by t, so the same parameters that worked before are now
	// refused.
	EXPECT_EQ(ovx_fbk_hash_create(&p), nullptr);
	EXPECT_EQ(ovx_errno, EEXIST);
	/* A name longer than the 31 characters kept finds its table again. */
	const std::string long_name = std::string(31, 'f') + "-and-more";
	struct ovx_fbk_parameters r = fbk_params(long_name.c_str(), 16, 4);
	struct ovx_fbk_table *l = ovx_fbk_hash_create(&r);
	ASSERT_NE(l, nullptr);
	EXPECT_EQ(ovx_fbk_hash_find_existing(long_name.c_str()), l);
	/* A null name names no table, even with tables listed. */
	ovx_errno = 0;
	EXPECT_EQ(ovx_fbk_hash_find_existing(nullptr), nullptr);
	EXPECT_EQ(ovx_errno, ENOENT);
	ovx_fbk_hash_free(l);
	// Releasing one table must leave the others findable.
	EXPECT_EQ(ovx_fbk_hash_find_existing("fbk"), t);
	ovx_fbk_hash_free(t);
	ovx_errno = 0;
	EXPECT_EQ(ovx_fbk_hash_find_existing("fbk"), nullptr);
	EXPECT_EQ(ovx_errno, ENOENT);
	ovx_fbk_hash_free(t); /* no longer listed: nothing happens */
	ovx_fbk_hash_free(nullptr);
	ovx_fbk_hash_free(u);
}

} // namespace
