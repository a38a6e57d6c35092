/*
 * The per-socket heap record. The heap of socket 0 is part of the shared
 * configuration (ovx_mem_config.malloc_heaps[0]), so every process of the
 * group allocates from and frees into the same free lists.
 *
 *   0    lock           spin lock guarding the record, its free lists and
 *                       every block header of the heap (any process)
 *   4    layout_format  primary at start-up, read-only after
 *   8    free_head[13]  first free block of each size class, or null
 *   112  alloc_count    number of busy blocks
 *   116  layout_hash    primary at start-up, read-only after
 *   120  total_size     bytes of memory given to the heap at start-up
 *
 * The record sits at a 4-byte aligned offset of the shared configuration;
 * hence the 4-byte aligned link words for the list heads.
 */
#ifndef OVX_MALLOC_HEAP_H
#define OVX_MALLOC_HEAP_H

#include <stdint.h>
#include <stddef.h>

#include "ovx_common.h"
#include "ovx_spinlock.h"

OVX_EXTERN_C_BEGIN

#define OVX_HEAP_NUM_FREELISTS 13

struct ovx_heap_elem;

/* A free-list "next" word; a free block's pprev points at one of these. */
struct __attribute__((packed, aligned(4))) ovx_heap_link {
	struct ovx_heap_elem *elem;
};

struct __attribute__((packed, aligned(4))) ovx_heap {
	ovx_spinlock_t lock;
	/* The two alignment words carry the layout version of the shared
	 * records (format and hash): the primary writes them into socket 0's
	 * heap, a secondary checks them at attach; no offset depends on them. */
	uint32_t layout_format;
	struct ovx_heap_link free_head[OVX_HEAP_NUM_FREELISTS];
	uint32_t alloc_count;
	uint32_t layout_hash;
	uint64_t total_size;
};

OVX_STATIC_ASSERT(sizeof(struct ovx_heap) == 128, "ovx_heap is 128 bytes");
OVX_STATIC_ASSERT(offsetof(struct ovx_heap, layout_format) == 4, "heap layout format");
OVX_STATIC_ASSERT(offsetof(struct ovx_heap, free_head) == 8, "heap free lists");
OVX_STATIC_ASSERT(offsetof(struct ovx_heap, alloc_count) == 112, "heap alloc count");
OVX_STATIC_ASSERT(offsetof(struct ovx_heap, layout_hash) == 116, "heap layout hash");
OVX_STATIC_ASSERT(offsetof(struct ovx_heap, total_size) == 120, "heap total size");

OVX_EXTERN_C_END

#endif /* OVX_MALLOC_HEAP_H */
