/*
 * For tests of named tables (route and hash tables): the runtime, started
 * once per test process (CTest runs every test in a process of its own)
 * with room for several large tables, and a fixture that frees the tables
 * a test created when it ends.
 *
 *   class LpmTest : public TableTest<struct ovx_lpm, ovx_lpm_free> {
 *       struct ovx_lpm *create(...) { return keep(ovx_lpm_create(...)); }
 *   };
 */
#ifndef TEST_TABLES_H
#define TEST_TABLES_H

#include <vector>

#include <gtest/gtest.h>

#include "ovx_test_env.h"

inline void test_tables_start_runtime()
{
	static bool started;
	if (started)
		return;
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(512);
	ASSERT_GE(args.init(), 0);
	started = true;
}

template <class T, void (*Free)(T *)>
class TableTest : public ::testing::Test {
protected:
	void SetUp() override { test_tables_start_runtime(); }
	void TearDown() override
	{
		for (T *t : tables_)
			Free(t);
	}

	/* The table, kept for release unless it is null. */
	T *keep(T *t)
	{
		if (t != nullptr)
			tables_.push_back(t);
		return t;
	}

	std::vector<T *> tables_;
};

#endif
