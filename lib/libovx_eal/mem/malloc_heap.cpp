/* The per-socket heap: free-list search, statistics, start-up. */
#include <string.h>

#include "malloc_heap.h"
#include "malloc_elem.h"

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_memzone.h"
#include "ovx_spinlock.h"

using ovx::eal::malloc_elem_free_list_index;
using ovx::eal::malloc_elem_init;
using ovx::eal::malloc_elem_mkend;
using ovx::eal::malloc_elem_free_list_insert;

namespace {

// Serves allocations from per-socket heaps whose free blocks hang on size-class lists. An
// allocation rounds the request, searches the lists for a block that fits and lets
// malloc_elem_alloc() carve it, all under the heap's spin lock. ovx_eal_malloc_heap_init() turns
// each usable segment into one big free block plus an end marker. It must run before the heaps are
// used, as it resets their locks, lists and counters without taking a lock.
struct page_flag {
	unsigned flag;
	uint64_t size;
};

constexpr page_flag page_flags[] = {
	{OVX_MZ_PAGE_256K, OVX_PGSIZE_256K}, {OVX_MZ_PAGE_2M, OVX_PGSIZE_2M},
	{OVX_MZ_PAGE_16M, OVX_PGSIZE_16M},   {OVX_MZ_PAGE_256M, OVX_PGSIZE_256M},
	{OVX_MZ_PAGE_512M, OVX_PGSIZE_512M}, {OVX_MZ_PAGE_1G, OVX_PGSIZE_1G},
	{OVX_MZ_PAGE_4G, OVX_PGSIZE_4G},     {OVX_MZ_PAGE_16G, OVX_PGSIZE_16G},
};

bool page_size_flagged(uint64_t page_size, unsigned flags)
{
	for (const page_flag &pf : page_flags)
		if ((flags & pf.flag) != 0 && page_size == pf.size)
			return true;
	return false;
}

/* Heap lock held. */
struct ovx_heap_elem *find_suitable_element(struct ovx_heap *heap, size_t size, unsigned flags,
					    size_t align, size_t bound)
{
	// A set bit other than the hint makes page size matter; flags holding the hint alone accept
	// the first block that fits.
	const bool by_page = (flags & ~static_cast<unsigned>(OVX_MZ_PAGE_HINT)) != 0;
	struct ovx_heap_elem *alt = nullptr;

	// Lower lists hold only blocks too small for size, so they are skipped. Blocks in the starting
	// list may still be too small, hence the check of each one.
	for (size_t idx = malloc_elem_free_list_index(size); idx < OVX_HEAP_NUM_FREELISTS; idx++) {
		for (struct ovx_heap_elem *e = heap->free_head[idx].elem; e != nullptr;
		     e = e->next_free.elem) {
			if (!malloc_elem_can_hold(e, size, static_cast<unsigned>(align), bound))
				continue;
			if (!by_page || page_size_flagged(e->ms->hugepage_sz, flags))
				return e;
			// Remembers the first block that fits but has the wrong page size, while the search
			// goes on for a matching one.
			if (alt == nullptr)
				alt = e;
		}
	}
	// With the hint, page size is a wish and the remembered block will do; without it, a mismatch
	// means failure.
	if (alt != nullptr && (flags & OVX_MZ_PAGE_HINT) != 0)
		return alt;
	return nullptr;
}

} // namespace

void *malloc_heap_alloc(struct ovx_heap *heap, const char *type, size_t size, unsigned flags,
			size_t align, size_t bound)
{
	(void)type;
	/* Leave room for the rounding below and the header. */
	if (heap == nullptr || size > SIZE_MAX / 2 || align > UINT32_MAX / 2)
		return nullptr;
	size = OVX_CACHE_LINE_ROUNDUP(size);
	// Raises the alignment to a cache line at least, which keeps block headers, placed right in
	// front of the data, on cache lines too.
	align = OVX_CACHE_LINE_ROUNDUP(align == 0 ? 1 : align);

	ovx_spinlock_lock(&heap->lock);
	struct ovx_heap_elem *elem = find_suitable_element(heap, size, flags, align, bound);
	void *data = nullptr;
	if (elem != nullptr) {
		elem = malloc_elem_alloc(elem, size, static_cast<unsigned>(align), bound);
		// Counts busy blocks; malloc_elem_free() takes the one back.
		heap->alloc_count++;
		/* The data start, which sits behind the pad header if there is one. */
		data = OVX_PTR_ADD(elem, MALLOC_ELEM_HEADER_LEN + elem->pad);
	}
	ovx_spinlock_unlock(&heap->lock);
	return data;
}

int malloc_heap_get_stats(struct ovx_heap *heap, struct ovx_malloc_socket_stats *stats)
{
	memset(stats, 0, sizeof(*stats));
	ovx_spinlock_lock(&heap->lock);
	for (size_t idx = 0; idx < OVX_HEAP_NUM_FREELISTS; idx++) {
		for (struct ovx_heap_elem *e = heap->free_head[idx].elem; e != nullptr;
		     e = e->next_free.elem) {
			stats->free_count++;
			stats->heap_freesz_bytes += e->size;
			// Header included, so a caller must subtract it to learn how much data fits.
			if (e->size > stats->greatest_free_size)
				stats->greatest_free_size = e->size;
		}
	}
	stats->heap_totalsz_bytes = heap->total_size;
	stats->alloc_count = heap->alloc_count;
	// Whatever is not free counts as allocated, including the headers, pads and slack of busy
	// blocks.
	stats->heap_allocsz_bytes = stats->heap_totalsz_bytes - stats->heap_freesz_bytes;
	ovx_spinlock_unlock(&heap->lock);
	return 0;
}

int ovx_eal_malloc_heap_init(void)
{
	struct ovx_mem_config *mcfg = ovx_eal_get_configuration()->mem_config;

	if (mcfg == nullptr)
		return -1;
	/* The heap is exactly the segments: built afresh from them. */
	memset(static_cast<void *>(mcfg->malloc_heaps), 0, sizeof(mcfg->malloc_heaps));
	for (unsigned i = 0; i < OVX_MAX_MEMSEG; i++) {
		const struct ovx_memseg *ms = &mcfg->memseg[i];
		if (ms->len == 0)
			break;
		// A segment with a socket number outside the heap array goes to heap 0, so its memory
		// stays usable.
		const int socket = ms->socket_id >= 0 && ms->socket_id < OVX_MAX_NUMA_NODES ? ms->socket_id : 0;
		struct ovx_heap *heap = &mcfg->malloc_heaps[socket];
		void *start = OVX_PTR_ALIGN_CEIL(ms->addr, OVX_CACHE_LINE_SIZE);
		void *end_marker =
			OVX_PTR_ALIGN_FLOOR(OVX_PTR_ADD(ms->addr, ms->len - MALLOC_ELEM_HEADER_LEN),
					    OVX_CACHE_LINE_SIZE);
		// A segment too small for a useful block and the marker is passed over, and the loop goes
		// on with the next.
		if (ms->len < 2 * MALLOC_ELEM_MIN_SPLIT || end_marker <= start)
			continue;
		auto *elem = static_cast<struct ovx_heap_elem *>(start);
		auto *end = static_cast<struct ovx_heap_elem *>(end_marker);
		// The first block runs up to the marker: a cache-aligned segment of 2097152 bytes gives a
		// block of 2097088 and a 64-byte marker.
		malloc_elem_init(elem, heap, ms, OVX_PTR_DIFF(end, elem));
		malloc_elem_mkend(end, elem);
		malloc_elem_free_list_insert(elem);
		// Leaves out the marker, so total minus free is 0 on a fresh heap.
		heap->total_size += elem->size;
	}
	return 0;
}
