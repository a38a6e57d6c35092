/*
 * The list every library with named objects runs (rings, pools, hash
 * tables, route tables, reorder buffers, membership summaries, ...):
 * names at the limit, duplicates, running out of memory, a lookup that
 * finds nothing, and a secondary process that finds the primary's object
 * by name at the same address (needs hugepages). One line per kind:
 *
 *   #include "test_named_table.h"
 *   const ovx_test::named_table rings = {"ring", make_ring, make_huge_ring, ...};
 *   OVX_NAMED_TABLE(Ring, &rings);
 *
 * Include it in one source file per test program: it defines the tests.
 */
#ifndef TEST_NAMED_TABLE_H
#define TEST_NAMED_TABLE_H

#include <errno.h>

#include <string>

#include <gtest/gtest.h>

#include "ovx_errno.h"
#include "ovx_test_env.h"
#include "test_list_runtime.h"
#include "test_made_up_iova.h"
#include "test_port.h"

namespace ovx_test {

struct named_table {
	const char *what;
	void *(*create)(const char *name);      /* a small object, or null with ovx_errno */
	void *(*create_huge)(const char *name); /* one no memory holds: null with ENOMEM */
	void *(*lookup)(const char *name);      /* null (with `missing` in ovx_errno) when absent */
	void (*destroy)(void *obj);
	size_t name_limit;  /* the longest name kept whole */
	int too_long;       /* ovx_errno for a longer name; 0: kept cut to name_limit */
	int missing = ENOENT; /* ovx_errno of a lookup that finds nothing; 0: left alone */
	bool same_name_finds = false; /* a create of a listed name returns that object */
	unsigned huge_mb = 64;        /* hugepages of the secondary case */
	unsigned plain_mb = 128;      /* memory of the other cases, which hold two objects at once */
	int out_of_memory = ENOMEM;   /* ovx_errno when no memory holds it */
	const char *always_fits = nullptr; /* why the largest one fits any runtime; null: create_huge fails */
};

} // namespace ovx_test

class NamedTableBase : public ::testing::TestWithParam<const ovx_test::named_table *> {
protected:
	void start_runtime(bool huge)
	{
		ASSERT_GE(ovx_test::start_list_runtime(huge, GetParam()->huge_mb, nullptr, GetParam()->plain_mb), 0);
	}
	const ovx_test::named_table &t() const { return *GetParam(); }
};

class NamedTable : public NamedTableBase {
protected:
	void SetUp() override { start_runtime(false); }
};

/* On hugepages with made-up IO addresses: the heap is one segment of
 * huge_mb, whatever the pages' physical layout (test_made_up_iova.h). */
class NamedTableShared : public NamedTableBase {
protected:
	void SetUp() override
	{
		if (!ovx_test::is_secondary())
			OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_EQ(ovx_test::use_made_up_iova(), 0);
		start_runtime(true);
	}
};

TEST_P(NamedTable, NamesAtTheLimit)
{
	const std::string whole(t().name_limit, 'n');
	void *obj = t().create(whole.c_str());
	ASSERT_NE(obj, nullptr) << ovx_errno;
	EXPECT_EQ(t().lookup(whole.c_str()), obj);

	const std::string longer = std::string(t().name_limit, 'm') + "x";
	const uint32_t blocks = ovx_test::heap_blocks();
	ovx_errno = 0;
	void *cut = t().create(longer.c_str());
	if (t().too_long != 0) {
		EXPECT_EQ(cut, nullptr);
		EXPECT_EQ(ovx_errno, t().too_long);
		EXPECT_EQ(t().lookup(longer.substr(0, t().name_limit).c_str()), nullptr) << "nothing was made";
		EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "the refused one left blocks behind";
	} else {
		ASSERT_NE(cut, nullptr);
		EXPECT_EQ(t().lookup(longer.substr(0, t().name_limit).c_str()), cut) << "kept by its first characters";
		t().destroy(cut);
	}
	t().destroy(obj);
	ovx_errno = 0;
	EXPECT_EQ(t().lookup(whole.c_str()), nullptr) << "gone with its object";
	if (t().missing != 0) {
		EXPECT_EQ(ovx_errno, t().missing);
	}
}

TEST_P(NamedTable, Duplicates)
{
	void *first = t().create("nt_dup");
	ASSERT_NE(first, nullptr) << ovx_errno;
	const uint32_t blocks = ovx_test::heap_blocks();
	ovx_errno = 0;
	if (t().same_name_finds) {
		EXPECT_EQ(t().create("nt_dup"), first) << "found, not made again";
	} else {
		EXPECT_EQ(t().create("nt_dup"), nullptr);
		EXPECT_EQ(ovx_errno, EEXIST);
	}
	EXPECT_EQ(t().lookup("nt_dup"), first) << "the first stays";
	EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "the refused one left blocks behind";
	t().destroy(first);
	void *again = t().create("nt_dup");
	EXPECT_NE(again, nullptr) << "the name is free once its object went";
	if (again != nullptr)
		t().destroy(again);
}

TEST_P(NamedTable, OutOfMemory)
{
	if (t().always_fits != nullptr) {
		RecordProperty("always_fits", t().always_fits);
		return;
	}
	const uint32_t blocks = ovx_test::heap_blocks();
	ovx_errno = 0;
	EXPECT_EQ(t().create_huge("nt_huge"), nullptr);
	EXPECT_EQ(ovx_errno, t().out_of_memory);
	EXPECT_EQ(t().lookup("nt_huge"), nullptr) << "no entry for the failed one";
	EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "the failed one left blocks behind";
	void *small = t().create("nt_huge");
	EXPECT_NE(small, nullptr) << "the name was not taken";
	if (small != nullptr)
		t().destroy(small);
}

TEST_P(NamedTableShared, SecondaryFindsIt)
{
	if (ovx_test::is_secondary()) {
		void *obj = t().lookup("nt_shared");
		ASSERT_NE(obj, nullptr);
		/* The primary prints its address; the child's output is compared there. */
		printf("found at %p\n", obj);
		ovx_errno = 0;
		EXPECT_EQ(t().lookup("nt_absent"), nullptr);
		return;
	}
	ovx_errno = 0;
	void *obj = t().create("nt_shared");
	ASSERT_NE(obj, nullptr) << ovx_errno;
	char at[64];
	snprintf(at, sizeof(at), "found at %p\n", obj);
	const std::string out = ovx_test::expect_secondary_passes();
	EXPECT_NE(out.find(at), std::string::npos) << "the secondary finds it at the same address: " << out;
	t().destroy(obj);
}

#define OVX_NAMED_TABLE(Name, table) \
	INSTANTIATE_TEST_SUITE_P(Name, NamedTable, ::testing::Values(table), \
				 [](const ::testing::TestParamInfo<const ovx_test::named_table *> &i) { \
					 return std::string(i.param->what); \
				 }); \
	INSTANTIATE_TEST_SUITE_P(Name, NamedTableShared, ::testing::Values(table), \
				 [](const ::testing::TestParamInfo<const ovx_test::named_table *> &i) { \
					 return std::string(i.param->what); \
				 })

#endif /* TEST_NAMED_TABLE_H */
