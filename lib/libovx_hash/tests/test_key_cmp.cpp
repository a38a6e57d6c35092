/* The compare table and the inlined compare the lookups use agree for
 * every compare index, on equal keys and on keys that differ in their
 * first, a middle and their last byte. */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "cuckoo_key_cmp.h"

namespace {

int custom_calls;
int custom_cmp(const void *a, const void *b, size_t len)
{
	custom_calls++;
	return memcmp(a, b, len) != 0;
}

TEST(HashKeyCompare, TableAndInlinedCompareAgree)
{
	struct Case {
		uint32_t idx;
		uint32_t key_len;
	};
	const Case cases[] = {
		{OVX_HASH_CMP_CUSTOM, 20}, {OVX_HASH_CMP_K16, 16},  {OVX_HASH_CMP_K32, 32},
		{OVX_HASH_CMP_K48, 48},	   {OVX_HASH_CMP_K64, 64},  {OVX_HASH_CMP_K80, 80},
		{OVX_HASH_CMP_K96, 96},	   {OVX_HASH_CMP_K112, 112}, {OVX_HASH_CMP_K128, 128},
		{OVX_HASH_CMP_MEMCMP, 7},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.idx);
		ovx_hash h{};
		h.cmp_jump_table_idx = c.idx;
		h.key_len = c.key_len;
		h.ovx_hash_custom_cmp_eq = custom_cmp;
		EXPECT_EQ(c.idx == OVX_HASH_CMP_CUSTOM, ovx::hash::cmp_jump_table[c.idx] == nullptr);
		std::vector<uint8_t> a(c.key_len), b(c.key_len);
		for (uint32_t i = 0; i < c.key_len; i++)
			a[i] = b[i] = uint8_t(i * 7 + 1);
		EXPECT_EQ(ovx::hash::key_cmp(&h, a.data(), b.data()), 0);
		EXPECT_EQ(ovx::hash::key_cmp_by_table(&h, a.data(), b.data()), 0);
		for (uint32_t at : {0u, c.key_len / 2, c.key_len - 1}) {
			b[at] ^= 0x80;
			EXPECT_NE(ovx::hash::key_cmp(&h, a.data(), b.data()), 0) << "byte " << at;
			EXPECT_NE(ovx::hash::key_cmp_by_table(&h, a.data(), b.data()), 0) << "byte " << at;
			b[at] ^= 0x80;
		}
	}
	EXPECT_EQ(custom_calls, 8) << "the custom slot calls the table's own function";
}

} // namespace
