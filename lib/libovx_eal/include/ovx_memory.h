/*
 * Memory segments: the hugepage (or, with --no-huge, anonymous) memory the
 * primary mapped at start-up, and the address translations drivers use.
 *
 * The segment table lives in the shared configuration (ovx_mem_config), so
 * every process of the group sees the same 256 records. Used records come
 * first; the first record whose virtual address is 0 ends the table.
 */
#ifndef OVX_MEMORY_H
#define OVX_MEMORY_H

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_MAX_MEMSEG 256
#ifndef OVX_MAX_NUMA_NODES
#define OVX_MAX_NUMA_NODES 1 /* also in ovx_eal.h */
#endif

typedef uint64_t ovx_iova_t;
typedef uint64_t ovx_phys_addr_t;
#define OVX_BAD_IOVA ((ovx_iova_t)-1)
#define OVX_BAD_PHYS_ADDR ((ovx_phys_addr_t)-1)

#define OVX_PGSIZE_4K (1ULL << 12)
#define OVX_PGSIZE_64K (1ULL << 16)
#define OVX_PGSIZE_256K (1ULL << 18)
#define OVX_PGSIZE_2M (1ULL << 21)
#define OVX_PGSIZE_16M (1ULL << 24)
#define OVX_PGSIZE_32M (1ULL << 25)
#define OVX_PGSIZE_256M (1ULL << 28)
#define OVX_PGSIZE_512M (1ULL << 29)
#define OVX_PGSIZE_1G (1ULL << 30)
#define OVX_PGSIZE_4G (1ULL << 32)
#define OVX_PGSIZE_16G (1ULL << 34)

/*
 * One memory segment: a run of pages of one size on one socket that is
 * contiguous both virtually and (when known) physically.
 *
 *   0  iova         IO address of the start (all ones when unknown)
 *   8  addr         virtual address in the primary's (and every
 *                   secondary's) address space; 0 ends the table
 *  16  len          bytes
 *  24  hugepage_sz  page size
 *  32  socket_id
 *  36  nchannel, nrank (left 0)
 *
 * Written only by the primary during start-up; read-only afterwards, by
 * every thread of every process. Records sit at 4-byte aligned offsets of
 * the shared configuration, hence packed with 4-byte alignment.
 */
struct __attribute__((packed, aligned(4))) ovx_memseg {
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
	uint32_t nchannel;
	uint32_t nrank;
};

OVX_STATIC_ASSERT(sizeof(struct ovx_memseg) == 44, "ovx_memseg is 44 bytes");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, iova) == 0, "memseg iova");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, addr) == 8, "memseg addr");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, len) == 16, "memseg len");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, hugepage_sz) == 24, "memseg page size");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, socket_id) == 32, "memseg socket");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, nchannel) == 36, "memseg nchannel");
OVX_STATIC_ASSERT(offsetof(struct ovx_memseg, nrank) == 40, "memseg nrank");

/* The 256 segment records of the shared configuration. */
const struct ovx_memseg *ovx_eal_get_physmem_layout(void);
/* Sum of the segment lengths up to the first unused record. */
uint64_t ovx_eal_get_physmem_size(void);
void ovx_dump_physmem_layout(FILE *f);
unsigned ovx_memory_get_nchannel(void);
unsigned ovx_memory_get_nrank(void);

/* mlock of the system page holding virt; 0 or -1. */
int ovx_mem_lock_page(const void *virt);
/* Physical address through /proc/self/pagemap, or OVX_BAD_PHYS_ADDR. */
ovx_phys_addr_t ovx_mem_virt2phy(const void *virt);
/* IO address: the address itself in IOVA mode 2 (VA), else the physical. */
ovx_iova_t ovx_mem_virt2iova(const void *virt);
/*
 * For tests of device models only, called before ovx_eal_init(): every
 * memory segment (hugepage segments, and the --no-huge one) gets made-up
 * IO addresses, consecutive from `base`, in place of physical or virtual
 * ones, and ovx_mem_virt2iova() answers from the segments. A model then
 * translates the addresses it is given back through the segments without
 * privileges, and they fit in the device's address width. Never an option
 * or an environment variable. 0, -EINVAL (base not page aligned),
 * -EBUSY (the memory is already set up).
 */
int ovx_mem_set_made_up_iova(uint64_t base);

/* 1 while physical addresses can be read, else 0. */
int ovx_eal_using_phys_addrs(void);

OVX_EXTERN_C_END

#endif /* OVX_MEMORY_H */
