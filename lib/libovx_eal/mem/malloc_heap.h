/* The heap allocator behind ovx_malloc and the memory zones. */
#ifndef MALLOC_HEAP_H
#define MALLOC_HEAP_H

#include <stddef.h>

#include "ovx_malloc.h"
#include "ovx_malloc_heap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data of a new busy block, or null. The caller may hold the zone lock;
 * the heap lock is taken inside. flags: OVX_MZ_PAGE_* (0: any page size). */
void *malloc_heap_alloc(struct ovx_heap *heap, const char *type, size_t size, unsigned flags,
			size_t align, size_t bound);
int malloc_heap_get_stats(struct ovx_heap *heap, struct ovx_malloc_socket_stats *stats);
/* Builds the heap from the segment table of the configuration in use. */
int ovx_eal_malloc_heap_init(void);

#ifdef __cplusplus
}
#endif

#endif /* MALLOC_HEAP_H */
