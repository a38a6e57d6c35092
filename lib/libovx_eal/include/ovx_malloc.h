/*
 * The hugepage heap: blocks of shared memory for every library and driver.
 * A block allocated in one process may be freed in another. Memory handed
 * out is always zero (freed memory is cleared at once). These calls do not
 * set ovx_errno.
 */
#ifndef OVX_MALLOC_H
#define OVX_MALLOC_H

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>

#include "ovx_common.h"
#include "ovx_memory.h"

OVX_EXTERN_C_BEGIN

struct ovx_malloc_socket_stats {
	uint64_t heap_totalsz_bytes;
	uint64_t heap_freesz_bytes;
	uint64_t greatest_free_size;
	uint32_t free_count;
	uint32_t alloc_count;
	uint64_t heap_allocsz_bytes; /* total - free */
};

/* Null for size 0, an alignment that is neither 0 nor a power of two, or
 * no memory. `type` is ignored. */
void *ovx_malloc(const char *type, size_t size, unsigned align);
void *ovx_zmalloc(const char *type, size_t size, unsigned align);
void *ovx_calloc(const char *type, size_t num, size_t size, unsigned align);
/* socket: -1 (the calling thread's, then any) or 0. */
void *ovx_malloc_socket(const char *type, size_t size, unsigned align, int socket);
void *ovx_zmalloc_socket(const char *type, size_t size, unsigned align, int socket);
void *ovx_calloc_socket(const char *type, size_t num, size_t size, unsigned align,
			int socket);
/* Null on failure, with the old block kept. */
void *ovx_realloc(void *ptr, size_t size, unsigned align);
/* Null is ignored; a pointer that is not a busy heap block is fatal. */
void ovx_free(void *ptr);

/* 0 and the usable size when ptr is a heap block, else -1. */
int ovx_malloc_validate(const void *ptr, size_t *size);
/* 0, or -1 for a socket other than 0. */
int ovx_malloc_get_socket_stats(int socket, struct ovx_malloc_socket_stats *stats);
void ovx_malloc_dump_stats(FILE *f, const char *type);
/* No limit is kept: 0. */
int ovx_malloc_set_limit(const char *type, size_t max);
/* IO address of a heap pointer, or OVX_BAD_IOVA. */
ovx_iova_t ovx_malloc_virt2iova(const void *addr);

OVX_EXTERN_C_END

#endif /* OVX_MALLOC_H */
