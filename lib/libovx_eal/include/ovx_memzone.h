/*
 * Memory zones: named, aligned blocks of hugepage memory that every process
 * of the group can find by name. The 2,560 descriptors live in the shared
 * configuration; the memory comes from the hugepage heap.
 */
#ifndef OVX_MEMZONE_H
#define OVX_MEMZONE_H

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>

#include "ovx_common.h"
#include "ovx_memory.h"

OVX_EXTERN_C_BEGIN

#define OVX_MAX_MEMZONE 2560
#define OVX_MEMZONE_NAMESIZE 32

/* Page-size flags of a reservation. */
#define OVX_MZ_PAGE_2M 0x00000001
#define OVX_MZ_PAGE_1G 0x00000002
#define OVX_MZ_PAGE_HINT 0x00000004 /* the page-size flags are a preference */
#define OVX_MZ_PAGE_16M 0x00000100
#define OVX_MZ_PAGE_16G 0x00000200
#define OVX_MZ_PAGE_256K 0x00010000
#define OVX_MZ_PAGE_256M 0x00020000
#define OVX_MZ_PAGE_512M 0x00040000
#define OVX_MZ_PAGE_4G 0x00080000

/*
 * One zone descriptor (addr 0 = free):
 *
 *   0  name[32]     zero-terminated, at most 31 characters
 *  32  iova
 *  40  addr
 *  48  len
 *  56  hugepage_sz  page size of the segment holding the zone
 *  64  socket_id
 *  68  flags        always 0
 *  72  memseg_id    index of the segment holding the zone
 *
 * Written under the zone write lock (ovx_mem_config.mlock) by whichever
 * process reserves or frees the zone; read under the read lock, or freely
 * once a caller holds a pointer to a zone it knows is in use.
 */
struct __attribute__((packed, aligned(4))) ovx_memzone {
	char name[OVX_MEMZONE_NAMESIZE];
	union {
		ovx_iova_t iova;
		ovx_phys_addr_t phys_addr;
	};
	union {
		void *addr;
		uint64_t addr_64;
	};
	uint64_t len;
	uint64_t hugepage_sz;
	int32_t socket_id;
	uint32_t flags;
	int32_t memseg_id;
};

OVX_STATIC_ASSERT(sizeof(struct ovx_memzone) == 76, "ovx_memzone is 76 bytes");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, iova) == 32, "memzone iova");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, addr) == 40, "memzone addr");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, len) == 48, "memzone len");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, hugepage_sz) == 56, "memzone page size");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, socket_id) == 64, "memzone socket");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, flags) == 68, "memzone flags");
OVX_STATIC_ASSERT(offsetof(struct ovx_memzone, memseg_id) == 72, "memzone memseg");

/* Reserve a zone; null with ovx_errno 28, 36, 17, 22 or 12 on failure. */
const struct ovx_memzone *ovx_memzone_reserve(const char *name, size_t len,
					      int socket_id, unsigned flags);
const struct ovx_memzone *ovx_memzone_reserve_aligned(const char *name, size_t len,
						      int socket_id, unsigned flags,
						      unsigned align);
const struct ovx_memzone *ovx_memzone_reserve_bounded(const char *name, size_t len,
						      int socket_id, unsigned flags,
						      unsigned align, unsigned bound);
/* 0, or -EINVAL for null or a descriptor that is not in use. */
int ovx_memzone_free(const struct ovx_memzone *mz);
/* The zone in use with that name, or null (ovx_errno untouched). */
const struct ovx_memzone *ovx_memzone_lookup(const char *name);
void ovx_memzone_walk(void (*func)(const struct ovx_memzone *, void *arg), void *arg);
void ovx_memzone_dump(FILE *f);

/* Start-up: clears the zone table and builds the heap (primary). */
int ovx_eal_memzone_init(void);

OVX_EXTERN_C_END

#endif /* OVX_MEMZONE_H */
