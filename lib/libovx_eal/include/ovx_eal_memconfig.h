/*
 * The shared memory configuration: one record that is both the content of
 * the run-time file "%s/.%s_config" and, mapped at the same virtual address
 * in every process of the group, the root of all shared state.
 *
 *   offset  size        field          writer / lock
 *   0       4           magic          primary, last store of its start-up
 *   4       4           nchannel       primary at start-up ("-n")
 *   8       4           nrank          primary at start-up ("-r")
 *   12      4           mlock          zone lock (rwlock): memzone[], memzone_cnt
 *   16      4           qlock          named-list lock (rwlock): tailq_head[] and lists
 *   20      4           mplock         memory-pool lock (rwlock)
 *   24      4           memzone_cnt    under mlock
 *   28      256 x 44    memseg[]       primary at start-up, read-only after
 *   11292   2560 x 76   memzone[]      under mlock
 *   205852  32 x 48     tailq_head[]   under qlock
 *   207388  128         malloc_heaps[] under each heap's own spin lock,
 *                                      always taken inside mlock
 *   207516  8           mem_cfg_addr   primary: address of its mapping
 *   207524              end
 *
 * The layout is packed and the same on every build: a secondary built for
 * this processor maps the primary's file as is. Pointers inside are virtual
 * addresses of the primary's mapping. The record is only 4-byte aligned
 * inside, so every member type has an alignment of at most 4.
 */
#ifndef OVX_EAL_MEMCONFIG_H
#define OVX_EAL_MEMCONFIG_H

#include <stdint.h>
#include <stddef.h>

#include "ovx_common.h"
#include "ovx_rwlock.h"
#include "ovx_memory.h"
#include "ovx_memzone.h"
#include "ovx_tailq.h"
#include "ovx_malloc_heap.h"

OVX_EXTERN_C_BEGIN

struct __attribute__((packed, aligned(4))) ovx_mem_config {
	volatile uint32_t magic; /* OVX_MAGIC (ovx_eal.h) once start-up is done */
	uint32_t nchannel;
	uint32_t nrank;
	ovx_rwlock_t mlock;
	ovx_rwlock_t qlock;
	ovx_rwlock_t mplock;
	uint32_t memzone_cnt;
	struct ovx_memseg memseg[OVX_MAX_MEMSEG];
	struct ovx_memzone memzone[OVX_MAX_MEMZONE];
	struct ovx_tailq_head tailq_head[OVX_MAX_TAILQ];
	struct ovx_heap malloc_heaps[OVX_MAX_NUMA_NODES];
	uint64_t mem_cfg_addr;
};

OVX_STATIC_ASSERT(sizeof(ovx_rwlock_t) == 4, "ovx_rwlock is an i32");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, magic) == 0, "memconfig magic");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, nchannel) == 4, "memconfig nchannel");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, nrank) == 8, "memconfig nrank");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, mlock) == 12, "memconfig zone lock");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, qlock) == 16, "memconfig list lock");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, mplock) == 20, "memconfig pool lock");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, memzone_cnt) == 24, "memconfig zone count");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, memseg) == 28, "memconfig segments");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, memzone) == 11292, "memconfig zones");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, tailq_head) == 205852, "memconfig lists");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, malloc_heaps) == 207388, "memconfig heap");
OVX_STATIC_ASSERT(offsetof(struct ovx_mem_config, mem_cfg_addr) == 207516, "memconfig address");
OVX_STATIC_ASSERT(sizeof(struct ovx_mem_config) == 207524, "ovx_mem_config is 207,524 bytes");

/* The memory-segment table lock of the run-time file (byte range held by a
 * live primary). */
#define OVX_MEM_CONFIG_LOCK_START offsetof(struct ovx_mem_config, memseg)
#define OVX_MEM_CONFIG_LOCK_LEN (sizeof(struct ovx_memseg) * OVX_MAX_MEMSEG)

OVX_EXTERN_C_END

#endif /* OVX_EAL_MEMCONFIG_H */
