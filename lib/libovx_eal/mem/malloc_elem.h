/*
 * Block headers of the hugepage heap. Every block starts with one 64-byte
 * header and its data follows right after it; the headers live in shared
 * memory and are changed only under their heap's spin lock.
 *
 *   block:  [ header | (pad bytes | pad header) | data ... | slack ]
 *           ^ elem                              ^ pointer handed out
 *
 * A busy block whose data does not follow its own header carries a copy of
 * the header (state PAD) right in front of the data, whose `pad` leads back
 * to the block's header. The last 64 bytes of every segment are a busy
 * block of size 0 (the end marker), so no merge crosses a segment's end.
 */
#ifndef MALLOC_ELEM_H
#define MALLOC_ELEM_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_malloc_heap.h"
#include "ovx_memory.h"

#ifdef __cplusplus
extern "C" {
#endif

enum elem_state : uint32_t {
	ELEM_FREE = 0,
	ELEM_BUSY = 1,
	ELEM_PAD = 2,
};

struct ovx_heap_elem {
	struct ovx_heap *heap;             /* heap the block belongs to */
	struct ovx_heap_elem *prev;        /* previous block in memory, or null */
	struct ovx_heap_link next_free;    /* next block of the same free list */
	struct ovx_heap_link *pprev;       /* the link that points at this block */
	const struct ovx_memseg *ms;       /* segment holding the block */
	volatile uint32_t state;           /* enum elem_state */
	uint32_t pad;                      /* see the comment at the top */
	uint64_t size;                     /* bytes, header included */
} __ovx_cache_aligned;

static_assert(sizeof(struct ovx_heap_elem) == 64, "a block header is one cache line");

#define MALLOC_ELEM_HEADER_LEN ((size_t)sizeof(struct ovx_heap_elem))
/* Smallest remainder worth splitting off as a free block of its own. */
#define MALLOC_ELEM_MIN_SPLIT (MALLOC_ELEM_HEADER_LEN + OVX_CACHE_LINE_SIZE)

static inline void *elem_data(const struct ovx_heap_elem *elem)
{
	return OVX_PTR_ADD(elem, MALLOC_ELEM_HEADER_LEN);
}

/* 1 when the block can give size bytes at the alignment without crossing
 * the boundary. */
int malloc_elem_can_hold(const struct ovx_heap_elem *elem, size_t size, unsigned align,
			 size_t bound);
/* Carves the request out of a free block; returns the busy block. */
struct ovx_heap_elem *malloc_elem_alloc(struct ovx_heap_elem *elem, size_t size,
					unsigned align, size_t bound);
/* Frees a busy block (heap lock held by the caller). */
void malloc_elem_free(struct ovx_heap_elem *elem);
/* Grows a busy block in place to hold size data bytes; 0 or -1. */
int malloc_elem_resize(struct ovx_heap_elem *elem, size_t size);

#ifdef __cplusplus
}
#endif

namespace ovx::eal {

/* Free-list class of a size (data bytes). */
size_t malloc_elem_free_list_index(size_t size);
void malloc_elem_init(struct ovx_heap_elem *elem, struct ovx_heap *heap,
		      const struct ovx_memseg *ms, size_t size);

/* Writes the end marker of a segment after `prev`. */
void malloc_elem_mkend(struct ovx_heap_elem *elem, struct ovx_heap_elem *prev);
void malloc_elem_free_list_insert(struct ovx_heap_elem *elem);
void malloc_elem_free_list_remove(struct ovx_heap_elem *elem);

/*
 * The busy block whose data starts at ptr, or null when ptr does not lead
 * to one. Nothing is read before ptr is known to lie inside a used memory
 * segment of the configuration in use, 64-byte aligned, with a header whose
 * heap and segment fields point at that configuration's records.
 */
struct ovx_heap_elem *malloc_elem_from_data(const void *ptr);

} /* namespace ovx::eal */

#endif /* MALLOC_ELEM_H */
