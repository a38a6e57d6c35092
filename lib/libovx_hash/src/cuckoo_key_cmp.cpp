/* The exported fixed-size compare functions and the compare table they
 * make up (lookups inline the same comparisons, see key_cmp). */
#include "cuckoo_key_cmp.h"

using ovx::hash::key_blocks_cmp;

int ovx_hash_k16_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<1>(a, b); }
int ovx_hash_k32_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<2>(a, b); }
int ovx_hash_k48_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<3>(a, b); }
int ovx_hash_k64_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<4>(a, b); }
int ovx_hash_k80_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<5>(a, b); }
int ovx_hash_k96_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<6>(a, b); }
int ovx_hash_k112_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<7>(a, b); }
int ovx_hash_k128_cmp_eq(const void *a, const void *b, size_t) { return key_blocks_cmp<8>(a, b); }

namespace {
int memcmp_eq(const void *a, const void *b, size_t len) { return memcmp(a, b, len); }
} // namespace

namespace ovx::hash {

/* Indexed by the compare index; slot 0 is the table's own custom function. */
const ovx_hash_key_cmp_fn cmp_jump_table[OVX_HASH_CMP_NUM] = {
	nullptr,
	ovx_hash_k16_cmp_eq,
	ovx_hash_k32_cmp_eq,
	ovx_hash_k48_cmp_eq,
	ovx_hash_k64_cmp_eq,
	ovx_hash_k80_cmp_eq,
	ovx_hash_k96_cmp_eq,
	ovx_hash_k112_cmp_eq,
	ovx_hash_k128_cmp_eq,
	memcmp_eq,
};

int key_cmp_by_table(const struct ovx_hash *h, const void *key, const void *stored)
{
	ovx_hash_key_cmp_fn f = h->cmp_jump_table_idx == OVX_HASH_CMP_CUSTOM ? h->ovx_hash_custom_cmp_eq
									: cmp_jump_table[h->cmp_jump_table_idx];
	return f(key, stored, h->key_len);
}

} // namespace ovx::hash
