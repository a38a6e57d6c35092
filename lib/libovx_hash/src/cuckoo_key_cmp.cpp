/* The exported fixed-size compare functions (the table itself inlines the
 * same comparisons). */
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
