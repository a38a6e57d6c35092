/* Key comparison of the cuckoo table: unrolled 16-byte blocks for keys of
 * 16 to 128 bytes, the caller's function or memcmp otherwise. */
#ifndef CUCKOO_KEY_CMP_H
#define CUCKOO_KEY_CMP_H

#include <string.h>

#include "cuckoo_hash_private.h"

namespace ovx::hash {

/* 0 when the first `blocks` 16-byte blocks are equal, 1 otherwise. All
 * blocks are read and folded into one test: a lookup's compare is almost
 * always of equal keys (the signatures matched), where an exit per block
 * only adds branches to the hit path. */
template <unsigned blocks>
static inline int key_blocks_cmp(const void *a, const void *b)
{
	const uint8_t *x = static_cast<const uint8_t *>(a);
	const uint8_t *y = static_cast<const uint8_t *>(b);
	uint64_t diff = 0;
#pragma GCC unroll 8
	for (unsigned i = 0; i < blocks; i++, x += 16, y += 16) {
		uint64_t x0, x1, y0, y1;
		memcpy(&x0, x, 8);
		memcpy(&x1, x + 8, 8);
		memcpy(&y0, y, 8);
		memcpy(&y1, y + 8, 8);
		diff |= (x0 ^ y0) | (x1 ^ y1);
	}
	return diff != 0;
}

/* The compare functions by compare index (slot 0: the custom function). */
extern const ovx_hash_key_cmp_fn cmp_jump_table[OVX_HASH_CMP_NUM];
/* A compare through cmp_jump_table; key_cmp is its inlined form. */
int key_cmp_by_table(const struct ovx_hash *h, const void *key, const void *stored);

static inline int key_cmp(const struct ovx_hash *h, const void *key, const void *stored)
{
	switch (h->cmp_jump_table_idx) {
	case OVX_HASH_CMP_K16: return key_blocks_cmp<1>(key, stored);
	case OVX_HASH_CMP_K32: return key_blocks_cmp<2>(key, stored);
	case OVX_HASH_CMP_K48: return key_blocks_cmp<3>(key, stored);
	case OVX_HASH_CMP_K64: return key_blocks_cmp<4>(key, stored);
	case OVX_HASH_CMP_K80: return key_blocks_cmp<5>(key, stored);
	case OVX_HASH_CMP_K96: return key_blocks_cmp<6>(key, stored);
	case OVX_HASH_CMP_K112: return key_blocks_cmp<7>(key, stored);
	case OVX_HASH_CMP_K128: return key_blocks_cmp<8>(key, stored);
	case OVX_HASH_CMP_CUSTOM: return h->ovx_hash_custom_cmp_eq(key, stored, h->key_len);
	default: return memcmp(key, stored, h->key_len);
	}
}

} // namespace ovx::hash

#endif
