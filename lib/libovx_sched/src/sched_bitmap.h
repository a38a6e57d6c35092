/*
 * The scheduler's two-level bitmap of non-empty queues, inside the port's
 * memory block (it allocates nothing itself).
 *
 *   area ─► +-------------------------+
 *           | ovx_bitmap (5 slabs)    |   context: pointers, sizes, scan state
 *           | array1 (power of two    |   bit k: array2 line k is not all zero
 *           |   of slabs)             |
 *           +-- rounded to 64 bytes --+
 *           | array2 (whole lines)    |   bit p: queue p is not empty
 *           +-------------------------+
 *
 * A slab is 64 bits, a line 8 slabs (512 bits). The scan remembers where
 * it stopped, so successive scans hand out the non-empty slabs in
 * increasing order and then start over: the round-robin order of pipes.
 * One thread (the port's) uses it; no locks.
 */
#ifndef SCHED_BITMAP_H
#define SCHED_BITMAP_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_common.h"
#include "ovx_prefetch.h"

struct ovx_bitmap {
	uint64_t *array1;     /* one bit per array2 line */
	uint64_t *array2;     /* one bit per queue */
	uint32_t array1_size; /* slabs */
	uint32_t array2_size; /* slabs */
	uint32_t index1;      /* scan: array1 slab */
	uint32_t offset1;     /* scan: bit in that slab */
	uint32_t index2;      /* scan: array2 slab */
	uint32_t go2;         /* 1 while the scan is inside an array2 line */
};

namespace ovx::sched {

constexpr uint32_t slab_bits = 64;
constexpr uint32_t line_slabs = 8;
constexpr uint32_t line_bits = slab_bits * line_slabs;
constexpr uint32_t bitmap_context_slabs = 5;

static_assert(sizeof(struct ovx_bitmap) == bitmap_context_slabs * sizeof(uint64_t),
	      "the bitmap context takes 5 slabs");

struct bitmap_geometry {
	uint32_t array1_slabs;
	uint32_t array2_lines;
	uint32_t head_lines; /* context and array1, rounded up to lines */
};

inline bitmap_geometry bitmap_geometry_of(uint32_t n_bits)
{
	bitmap_geometry g;
	g.array2_lines = (uint32_t)(((uint64_t)n_bits + line_bits - 1) / line_bits);
	g.array1_slabs = ovx_align32pow2((g.array2_lines + slab_bits - 1) / slab_bits);
	g.head_lines = (bitmap_context_slabs + g.array1_slabs + line_slabs - 1) / line_slabs;
	return g;
}

/* Bytes of a bitmap of n bits; 0 for 0 bits. */
inline size_t bitmap_footprint(uint32_t n_bits)
{
	if (n_bits == 0)
		return 0;
	const bitmap_geometry g = bitmap_geometry_of(n_bits);
	return (size_t)OVX_CACHE_LINE_SIZE * ((size_t)g.head_lines + g.array2_lines);
}

/* Clears the area (bitmap_footprint(n_bits) bytes) and sets the context up;
 * null for a null or unaligned area or n_bits 0. */
inline struct ovx_bitmap *bitmap_init(uint32_t n_bits, void *area)
{
	if (area == nullptr || n_bits == 0 || !OVX_IS_ALIGNED(area, OVX_CACHE_LINE_SIZE))
		return nullptr;
	const bitmap_geometry g = bitmap_geometry_of(n_bits);
	memset(area, 0, bitmap_footprint(n_bits));
	auto *bmp = static_cast<struct ovx_bitmap *>(area);
	auto *slabs = static_cast<uint64_t *>(area);
	bmp->array1 = slabs + bitmap_context_slabs;
	bmp->array2 = slabs + (size_t)g.head_lines * line_slabs;
	bmp->array1_size = g.array1_slabs;
	bmp->array2_size = g.array2_lines * line_slabs;
	/* The first scan then starts its search at array1 slab 0. */
	bmp->index1 = g.array1_slabs - 1;
	bmp->offset1 = slab_bits - 1;
	bmp->index2 = line_bits * g.array1_slabs;
	bmp->go2 = 0;
	return bmp;
}

inline void bitmap_set(struct ovx_bitmap *bmp, uint32_t pos)
{
	bmp->array2[pos >> 6] |= 1ULL << (pos & 63);
	const uint32_t line = pos >> 9;
	bmp->array1[line >> 6] |= 1ULL << (line & 63);
}

inline uint64_t bitmap_get(const struct ovx_bitmap *bmp, uint32_t pos)
{
	return bmp->array2[pos >> 6] & (1ULL << (pos & 63));
}

inline void bitmap_clear(struct ovx_bitmap *bmp, uint32_t pos)
{
	uint64_t *slab = &bmp->array2[pos >> 6];
	*slab &= ~(1ULL << (pos & 63));
	if (*slab != 0)
		return;
	const uint64_t *line = &bmp->array2[(pos >> 9) * line_slabs];
	if ((line[0] | line[1] | line[2] | line[3] | line[4] | line[5] | line[6] | line[7]) != 0)
		return;
	const uint32_t l = pos >> 9;
	bmp->array1[l >> 6] &= ~(1ULL << (l & 63));
}

inline void bitmap_prefetch(const struct ovx_bitmap *bmp, uint32_t pos)
{
	ovx_prefetch0(&bmp->array2[pos >> 6]);
}

/* Reads on in the current line from slab index2: 1 with the next non-zero
 * slab, 0 (and go2 = 0) when the rest of the line is zero. */
inline int bitmap_scan_line(struct ovx_bitmap *bmp, uint32_t *pos, uint64_t *slab)
{
	const uint32_t end = (bmp->index2 & ~(line_slabs - 1)) + line_slabs;
	for (uint32_t i = bmp->index2; i < end; i++) {
		const uint64_t v = bmp->array2[i];
		if (v != 0) {
			*pos = i * slab_bits;
			*slab = v;
			bmp->index2 = i + 1;
			bmp->go2 = bmp->index2 & (line_slabs - 1);
			return 1;
		}
	}
	bmp->go2 = 0;
	return 0;
}

/* 1 with the position (a multiple of 64) and bits of the next non-empty
 * slab, in increasing order and then from the start again; 0 when the
 * bitmap is empty. */
inline int bitmap_scan(struct ovx_bitmap *bmp, uint32_t *pos, uint64_t *slab)
{
	if (bmp->go2 && bitmap_scan_line(bmp, pos, slab))
		return 1;

	for (;;) {
		/* Only the array1 bits above the last line taken. */
		uint64_t v = bmp->offset1 >= slab_bits - 1
				     ? 0
				     : bmp->array1[bmp->index1] & (~0ULL << (bmp->offset1 + 1));
		if (v == 0) {
			uint32_t n = 0;
			do {
				bmp->index1 = (bmp->index1 + 1) & (bmp->array1_size - 1);
				v = bmp->array1[bmp->index1];
			} while (v == 0 && ++n < bmp->array1_size);
			if (v == 0) {
				bmp->offset1 = slab_bits - 1;
				return 0;
			}
		}
		bmp->offset1 = ovx_bsf64(v);
		bmp->index2 = (bmp->index1 * slab_bits + bmp->offset1) * line_slabs;
		bmp->go2 = 1;
		const uint32_t next = bmp->index2 + line_slabs;
		if (next < bmp->array2_size)
			ovx_prefetch0(&bmp->array2[next]);
		if (bitmap_scan_line(bmp, pos, slab))
			return 1;
		/* A line bit without a set bit in its line (clear never leaves
		 * one): drop it, so that the search ends. */
		bmp->array1[bmp->index1] &= ~(1ULL << bmp->offset1);
	}
}

} // namespace ovx::sched

#endif /* SCHED_BITMAP_H */
