/* Memory zones: named blocks of heap memory in the shared zone table. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "malloc_elem.h"
#include "malloc_heap.h"

#include "eal_internal_cfg.h"
#include "eal_private.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_rwlock.h"

using ovx::eal::malloc_elem_from_data;

namespace {

// Keeps named blocks of heap memory in a fixed table, where a non-null addr marks a slot in use.
// The public reserve calls end in reserve_locked(), which checks the request, takes memory from
// the heap and then fills a free slot. mlock guards the table and memzone_cnt; the heap's own lock
// is taken inside it during a reserve, and that order must be kept. ovx_eal_memzone_init() has to
// run before zones are reserved, since in a primary process it clears the table and builds the
// heap.
struct ovx_mem_config *mem_config()
{
	return ovx_eal_get_configuration()->mem_config;
}

/* Zone lock held. */
struct ovx_memzone *find_zone(struct ovx_mem_config *mcfg, const char *name)
{
	// Scans the whole table instead of stopping at an empty slot, because freed zones leave holes
	// between used ones.
	for (unsigned i = 0; i < OVX_MAX_MEMZONE; i++) {
		struct ovx_memzone *mz = &mcfg->memzone[i];
		if (mz->addr != nullptr && strncmp(name, mz->name, OVX_MEMZONE_NAMESIZE) == 0)
			return mz;
	}
	return nullptr;
}

struct ovx_memzone *free_slot(struct ovx_mem_config *mcfg)
{
	for (unsigned i = 0; i < OVX_MAX_MEMZONE; i++)
		if (mcfg->memzone[i].addr == nullptr)
			return &mcfg->memzone[i];
	return nullptr;
}

// An id outside the heap array becomes -1, so a result that is not negative can index
// malloc_heaps. An all-ones unsigned id turns into -1 through the cast.
int thread_socket()
{
	const int s = static_cast<int>(ovx_socket_id());
	return s >= 0 && s < OVX_MAX_NUMA_NODES ? s : -1;
}

const char *const reserve_fn = "memzone_reserve_aligned_thread_unsafe";

/* Zone write lock held. */
const struct ovx_memzone *reserve_locked(struct ovx_mem_config *mcfg, const char *name,
					 size_t len, int socket_id, unsigned flags,
					 unsigned align, unsigned bound)
{
	if (mcfg->memzone_cnt >= OVX_MAX_MEMZONE) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: %s(): No more room in config\n", reserve_fn);
		ovx_errno = ENOSPC;
		return nullptr;
	}
	if (name == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	// The name needs room for its terminator, so OVX_MEMZONE_NAMESIZE - 1 characters is the
	// longest accepted. A longer name is refused rather than cut, as two cut names could become
	// equal.
	if (strnlen(name, OVX_MEMZONE_NAMESIZE) >= OVX_MEMZONE_NAMESIZE) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: %s(): memzone <%s>: name too long\n",
			reserve_fn, name);
		ovx_errno = ENAMETOOLONG;
		return nullptr;
	}
	if (find_zone(mcfg, name) != nullptr) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: %s(): memzone <%s> already exists\n",
			reserve_fn, name);
		ovx_errno = EEXIST;
		return nullptr;
	}
	if (align != 0 && !OVX_IS_POWER_OF_2(align)) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: %s(): Invalid alignment: %u\n", reserve_fn,
			align);
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (align < OVX_CACHE_LINE_SIZE)
		align = OVX_CACHE_LINE_SIZE;
	// Rounding up adds as much as OVX_CACHE_LINE_MASK, so a length above this limit would wrap
	// round to a tiny one.
	if (len > SIZE_MAX - OVX_CACHE_LINE_MASK) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	size_t requested_len = OVX_CACHE_LINE_ROUNDUP(len);
	if (requested_len < OVX_CACHE_LINE_SIZE)
		requested_len = OVX_CACHE_LINE_SIZE;
	// Uses the rounded length: 100 bytes become 128, which can never lie inside one 64-byte window
	// but just fits a bound of 128.
	if (bound != 0 && (requested_len > bound || !OVX_IS_POWER_OF_2(bound))) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	// Callers may ask for socket 0 or for -1, no preference; other numbers are refused even when a
	// heap exists for them.
	if (socket_id != -1 && socket_id != 0) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (internal_config.no_hugetlbfs)
		socket_id = -1;

	// Length 0 asks for as much as possible: the whole bound if there is one, otherwise what the
	// largest free block of heap 0 can hold.
	if (len == 0) {
		if (bound != 0) {
			requested_len = bound;
		} else {
			struct ovx_malloc_socket_stats st;
			malloc_heap_get_stats(&mcfg->malloc_heaps[0], &st);
			// The reported size includes the block's header, and aligning the data downwards can
			// cost nearly align bytes more. With a largest block of 4096 and align 64, the
			// overhead is 128 and the zone gets 3968 bytes.
			const uint64_t overhead = static_cast<uint64_t>(align) + MALLOC_ELEM_HEADER_LEN;
			// Comes before the subtraction, which is unsigned and would wrap.
			if (st.greatest_free_size <= overhead) {
				ovx_errno = ENOMEM;
				return nullptr;
			}
			requested_len = OVX_ALIGN_FLOOR(st.greatest_free_size - overhead,
							static_cast<uint64_t>(OVX_CACHE_LINE_SIZE));
			if (requested_len == 0) {
				ovx_errno = ENOMEM;
				return nullptr;
			}
			// The size was measured on heap 0, so the request must go there and not to the
			// thread's own heap. The heap lock is not held in between, so the allocation can still
			// fail if another thread takes the block first.
			socket_id = 0;
		}
	}

	void *addr = nullptr;
	// Without a preference the thread's own heap is tried first and heap 0 is the fallback; own >
	// 0 avoids searching heap 0 twice.
	const int own = thread_socket();
	if (socket_id == -1 && own > 0)
		addr = malloc_heap_alloc(&mcfg->malloc_heaps[own], nullptr, requested_len, flags,
					 align, bound);
	if (addr == nullptr)
		addr = malloc_heap_alloc(&mcfg->malloc_heaps[0], nullptr, requested_len, flags, align,
					 bound);
	if (addr == nullptr) {
		ovx_errno = ENOMEM;
		return nullptr;
	}

	struct ovx_memzone *mz = free_slot(mcfg);
	if (mz == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL,
			"EAL: %s(): Cannot find free memzone but there is room in config!\n",
			reserve_fn);
		// No descriptor refers to the memory yet, so it would leak if it were not given back here.
		ovx_free(addr);
		ovx_errno = ENOSPC;
		return nullptr;
	}
	// Socket, page size and segment index are read from the block's segment, so they describe the
	// memory obtained, which after a fallback may not be on the thread's socket.
	const struct ovx_heap_elem *elem = malloc_elem_from_data(addr);
	mcfg->memzone_cnt++;
	memset(mz, 0, sizeof(*mz));
	snprintf(mz->name, sizeof(mz->name), "%s", name);
	mz->iova = ovx_malloc_virt2iova(addr);
	mz->addr = addr;
	mz->len = requested_len;
	mz->hugepage_sz = elem->ms->hugepage_sz;
	mz->socket_id = elem->ms->socket_id;
	mz->flags = 0;
	mz->memseg_id = static_cast<int32_t>(elem->ms - mcfg->memseg);
	return mz;
}

} // namespace

const struct ovx_memzone *ovx_memzone_reserve_bounded(const char *name, size_t len,
						      int socket_id, unsigned flags,
						      unsigned align, unsigned bound)
{
	struct ovx_mem_config *mcfg = mem_config();
	ovx_rwlock_write_lock(&mcfg->mlock);
	const struct ovx_memzone *mz = reserve_locked(mcfg, name, len, socket_id, flags, align, bound);
	ovx_rwlock_write_unlock(&mcfg->mlock);
	return mz;
}

const struct ovx_memzone *ovx_memzone_reserve_aligned(const char *name, size_t len,
						      int socket_id, unsigned flags,
						      unsigned align)
{
	return ovx_memzone_reserve_bounded(name, len, socket_id, flags, align, 0);
}

const struct ovx_memzone *ovx_memzone_reserve(const char *name, size_t len, int socket_id,
					      unsigned flags)
{
	return ovx_memzone_reserve_bounded(name, len, socket_id, flags, OVX_CACHE_LINE_SIZE, 0);
}

int ovx_memzone_free(const struct ovx_memzone *mz)
{
	struct ovx_mem_config *mcfg = mem_config();

	if (mz == nullptr)
		return -EINVAL;
	/* Only a descriptor of the table may be cleared. */
	const uintptr_t first = reinterpret_cast<uintptr_t>(&mcfg->memzone[0]);
	const uintptr_t p = reinterpret_cast<uintptr_t>(mz);
	// The first test must lead, because the unsigned differences after it would wrap for a lower
	// address. With 100-byte records, offset 200 is slot 2, while 250 points into the middle of a
	// record and is refused.
	if (p < first || (p - first) % sizeof(struct ovx_memzone) != 0 ||
	    (p - first) / sizeof(struct ovx_memzone) >= OVX_MAX_MEMZONE)
		return -EINVAL;
	struct ovx_memzone *zone = &mcfg->memzone[(p - first) / sizeof(struct ovx_memzone)];

	// Stays null if the slot is already empty, so freeing the same descriptor twice in a row gives
	// -EINVAL the second time.
	void *addr = nullptr;
	ovx_rwlock_write_lock(&mcfg->mlock);
	if (zone->addr != nullptr) {
		if (mcfg->memzone_cnt == 0) {
			ovx_rwlock_write_unlock(&mcfg->mlock);
			__ovx_panic("ovx_memzone_free",
				    "%s(): memzone address not NULL but memzone_cnt is 0!\n",
				    "ovx_memzone_free");
		}
		// Must be saved before the memset wipes the only record of it.
		addr = zone->addr;
		memset(zone, 0, sizeof(*zone));
		mcfg->memzone_cnt--;
	}
	ovx_rwlock_write_unlock(&mcfg->mlock);

	if (addr == nullptr)
		return -EINVAL;
	/* The memory goes back to the heap once the zone lock is released. */
	ovx_free(addr);
	return 0;
}

// The result points into the table and outlives the lock, so its contents hold only until the zone
// is freed and the slot is cleared or reused.
const struct ovx_memzone *ovx_memzone_lookup(const char *name)
{
	struct ovx_mem_config *mcfg = mem_config();
	if (name == nullptr)
		return nullptr;
	ovx_rwlock_read_lock(&mcfg->mlock);
	const struct ovx_memzone *mz = find_zone(mcfg, name);
	ovx_rwlock_read_unlock(&mcfg->mlock);
	return mz;
}

// The callback runs under the read lock, so it must not reserve or free zones: both wait for the
// write lock, which this thread's own read lock holds up.
void ovx_memzone_walk(void (*func)(const struct ovx_memzone *, void *), void *arg)
{
	struct ovx_mem_config *mcfg = mem_config();
	ovx_rwlock_read_lock(&mcfg->mlock);
	for (unsigned i = 0; i < OVX_MAX_MEMZONE; i++)
		if (mcfg->memzone[i].addr != nullptr)
			func(&mcfg->memzone[i], arg);
	ovx_rwlock_read_unlock(&mcfg->mlock);
}

void ovx_memzone_dump(FILE *f)
{
	struct ovx_mem_config *mcfg = mem_config();
	ovx_rwlock_read_lock(&mcfg->mlock);
	/* Every descriptor in use, also those after a freed one. */
	for (unsigned i = 0; i < OVX_MAX_MEMZONE; i++) {
		const struct ovx_memzone *mz = &mcfg->memzone[i];
		if (mz->addr == nullptr)
			continue;
		fprintf(f, "Zone %u: name:<%s>, IO:0x%lx, len:0x%zx, virt:%p, socket_id:%d, flags:%x\n",
			i, mz->name, static_cast<unsigned long>(mz->iova), static_cast<size_t>(mz->len),
			mz->addr, mz->socket_id, mz->flags);
	}
	ovx_rwlock_read_unlock(&mcfg->mlock);
}

int ovx_eal_memzone_init(void)
{
	struct ovx_mem_config *mcfg = mem_config();

	// The table is shared with the primary process, so clearing it from a secondary would wipe
	// zones in use.
	if (ovx_eal_process_type() == OVX_PROC_SECONDARY)
		return 0;
	ovx_rwlock_write_lock(&mcfg->mlock);
	mcfg->memzone_cnt = 0;
	memset(mcfg->memzone, 0, sizeof(mcfg->memzone));
	ovx_rwlock_write_unlock(&mcfg->mlock);
	return ovx_eal_malloc_heap_init();
}
