/* Block headers of the hugepage heap: split, merge, free lists. */
#include <string.h>

#include "malloc_elem.h"

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"

using ovx::eal::malloc_elem_free_list_index;
using ovx::eal::malloc_elem_init;
using ovx::eal::malloc_elem_mkend;
using ovx::eal::malloc_elem_free_list_insert;
using ovx::eal::malloc_elem_free_list_remove;
using ovx::eal::malloc_elem_from_data;

namespace {

// Manages the blocks that tile each memory segment: carves requests out of free ones, merges freed
// ones and turns data pointers back into headers. Neighbours are reached through size, which leads
// to the next header, and prev, so both must be right after each split or merge. Free blocks also
// hang on their heap's size-class lists. A free block is unlinked before its size changes and
// inserted again afterwards, because the size picks the list.
constexpr size_t header_len = MALLOC_ELEM_HEADER_LEN;

struct ovx_heap_elem *elem_at(const void *p, size_t off)
{
	return static_cast<struct ovx_heap_elem *>(OVX_PTR_ADD(p, off));
}

/* Lowest data address where `size` bytes fit at the top of the block, or 0. */
uintptr_t elem_data_start(const struct ovx_heap_elem *elem, size_t size, unsigned align,
			  size_t bound)
{
	const uintptr_t start = reinterpret_cast<uintptr_t>(elem);
	uintptr_t end = start + elem->size;

	if (size + header_len > elem->size)
		return 0;
	// Works down from the block's end, which leaves the spare room in front. A 4096-byte block at
	// 0x10000 asked for 256 bytes at align 64 gives 0x11000 - 0x100 = 0x10f00.
	uintptr_t data = OVX_ALIGN_FLOOR(end - size, align);
	if (bound != 0) {
		const uintptr_t mask = ~(static_cast<uintptr_t>(bound) - 1);
		// First and last byte must share one boundary window; if not, the end drops to the
		// boundary for a second try. With end 0x11040, size 256 and bound 4096, the first range
		// 0x10f40 to 0x1103f crosses 0x11000, and the second is 0x10f00 to 0x10fff.
		if ((data & mask) != ((data + size - 1) & mask)) {
			end = OVX_ALIGN_FLOOR(end, bound);
			if (end < size)
				return 0;
			data = OVX_ALIGN_FLOOR(end - size, align);
			if ((data & mask) != ((data + size - 1) & mask))
				return 0;
		}
	}
	// A header must fit between the block's start and the data.
	if (data < start + header_len)
		return 0;
	return data;
}

} // namespace

// Uses the same calculation as malloc_elem_alloc(), so a yes holds for that call with the same
// arguments while the heap lock is kept.
int malloc_elem_can_hold(const struct ovx_heap_elem *elem, size_t size, unsigned align,
			 size_t bound)
{
	return elem_data_start(elem, size, align, bound) != 0;
}

/* Splits the block at `split`: the block keeps the bytes before it. */
static void split_elem(struct ovx_heap_elem *elem, struct ovx_heap_elem *split)
{
	// Looked up before elem->size shrinks, since it is the block behind the old end. The end
	// marker guarantees that there is one.
	struct ovx_heap_elem *next = elem_at(elem, elem->size);
	const size_t old_size = elem->size;
	const size_t new_size = OVX_PTR_DIFF(split, elem);

	malloc_elem_init(split, elem->heap, elem->ms, old_size - new_size);
	split->prev = elem;
	next->prev = split;
	elem->size = new_size;
}

struct ovx_heap_elem *malloc_elem_alloc(struct ovx_heap_elem *elem, size_t size,
					unsigned align, size_t bound)
{
	// Not checked for 0: the caller must have had a yes from malloc_elem_can_hold() first.
	const uintptr_t data = elem_data_start(elem, size, align, bound);
	struct ovx_heap_elem *new_elem = reinterpret_cast<struct ovx_heap_elem *>(data - header_len);
	const size_t front = OVX_PTR_DIFF(new_elem, elem);
	const size_t tail = elem->size - front - size - header_len;

	malloc_elem_free_list_remove(elem);

	// A large enough rest behind the data becomes a free block; a smaller one stays as slack. This
	// is done before the front is handled, while elem still spans the whole block.
	if (tail > MALLOC_ELEM_MIN_SPLIT) {
		struct ovx_heap_elem *tail_elem = elem_at(new_elem, header_len + size);
		split_elem(elem, tail_elem);
		malloc_elem_free_list_insert(tail_elem);
	}

	// A front gap too small for a block of its own stays inside the busy block as pad. With a gap
	// of 64, the header copy lies at elem + 64 and the data at elem + 128.
	if (front < MALLOC_ELEM_MIN_SPLIT) {
		elem->state = ELEM_BUSY;
		elem->pad = static_cast<uint32_t>(front);
		if (front != 0) {
			/* The pad header leads back to the block's header. */
			new_elem->heap = elem->heap;
			new_elem->prev = nullptr;
			new_elem->next_free.elem = nullptr;
			new_elem->pprev = nullptr;
			new_elem->ms = elem->ms;
			new_elem->state = ELEM_PAD;
			new_elem->pad = static_cast<uint32_t>(front);
			new_elem->size = elem->size - front;
		}
		return elem;
	}

	split_elem(elem, new_elem);
	malloc_elem_free_list_insert(elem);
	new_elem->state = ELEM_BUSY;
	new_elem->pad = 0;
	return new_elem;
}

void malloc_elem_free(struct ovx_heap_elem *elem)
{
	uint8_t *clear_start = static_cast<uint8_t *>(elem_data(elem));
	struct ovx_heap_elem *next = elem_at(elem, elem->size);

	if (next->state == ELEM_FREE) {
		malloc_elem_free_list_remove(next);
		elem->size += next->size;
		// The block behind must point back at the survivor, or freeing it later would follow prev
		// to a header that is wiped below.
		elem_at(elem, elem->size)->prev = elem;
	}
	struct ovx_heap_elem *prev = elem->prev;
	if (prev != nullptr && prev->state == ELEM_FREE) {
		malloc_elem_free_list_remove(prev);
		prev->size += elem->size;
		elem_at(prev, prev->size)->prev = prev;
		// This header now lies inside the data of prev, so the wipe has to start with it; the data
		// of prev in front of it is zero already.
		clear_start = reinterpret_cast<uint8_t *>(elem);
		elem = prev;
	}
	uint8_t *const clear_end = reinterpret_cast<uint8_t *>(elem) + elem->size;

	elem->pad = 0;
	malloc_elem_free_list_insert(elem);
	elem->heap->alloc_count--;
	/* Every free byte of the heap reads as zero, so allocations need not
	 * clear; this also wipes the merged headers and any pad header. */
	memset(clear_start, 0, static_cast<size_t>(clear_end - clear_start));
}

int malloc_elem_resize(struct ovx_heap_elem *elem, size_t size)
{
	// Counted from the block's header, so the pad in front of the data is included. A request that
	// already fits changes nothing, and shrinking gives no memory back.
	const size_t needed = size + elem->pad + header_len;

	if (elem->size >= needed)
		return 0;

	struct ovx_heap_elem *next = elem_at(elem, elem->size);
	if (next->state != ELEM_FREE || elem->size + next->size < needed)
		return -1;

	malloc_elem_free_list_remove(next);
	elem->size += next->size;
	elem_at(elem, elem->size)->prev = elem;
	/* The merged header is now data of a busy block, which reads as zero. */
	memset(static_cast<void *>(next), 0, header_len);

	// Returns what the merge brought in excess. A 128-byte block growing to 100 data bytes needs
	// 164; merged with a 512-byte neighbour it has 640, so it is split at 192 and 448 bytes become
	// free again.
	if (elem->size - needed >= MALLOC_ELEM_MIN_SPLIT) {
		struct ovx_heap_elem *split =
			elem_at(OVX_PTR_ALIGN_CEIL(OVX_PTR_ADD(elem, needed), OVX_CACHE_LINE_SIZE), 0);
		// Rounding the split up to a cache line eats into the remainder, so it is measured again.
		if (OVX_PTR_DIFF(split, elem) + MALLOC_ELEM_MIN_SPLIT <= elem->size) {
			split_elem(elem, split);
			malloc_elem_free_list_insert(split);
		}
	}
	return 0;
}

/* The used segment of the configuration in use that holds [p, p + len). */
static const struct ovx_memseg *find_memseg(const struct ovx_mem_config *mcfg, uintptr_t p,
					    size_t len)
{
	for (unsigned i = 0; i < OVX_MAX_MEMSEG; i++) {
		const struct ovx_memseg *ms = &mcfg->memseg[i];
		if (ms->addr_64 == 0)
			break;
		// Written with differences because p + len could wrap; each test keeps the next
		// subtraction from going below zero.
		if (p >= ms->addr_64 && p - ms->addr_64 <= ms->len && ms->len - (p - ms->addr_64) >= len)
			return ms;
	}
	return nullptr;
}

/* A header at p that belongs to this configuration's heap and segment ms. */
static bool header_is_ours(const struct ovx_mem_config *mcfg, const struct ovx_heap_elem *e,
			   const struct ovx_memseg *ms)
{
	const struct ovx_heap *h = e->heap;
	bool heap_ok = false;
	// Compares the heap pointer with the known heap addresses and never follows it, since the
	// header may turn out to be arbitrary data.
	for (unsigned i = 0; i < OVX_MAX_NUMA_NODES; i++)
		heap_ok = heap_ok || h == &mcfg->malloc_heaps[i];
	return heap_ok && e->ms == ms;
}

namespace ovx::eal {

size_t malloc_elem_free_list_index(size_t size)
{
	if (size <= 256)
		return 0;
	/* ceil(log2(size)) */
	const size_t log2 = 64 - static_cast<size_t>(__builtin_clzll(static_cast<uint64_t>(size) - 1));
	// Each list spans four times the sizes of the one before: up to 256 is list 0, 257 to 1024
	// list 1, 1025 to 4096 list 2. For 257, log2 is 9 and (9 - 7) / 2 gives 1. The last list takes
	// all larger sizes.
	const size_t idx = (log2 - 7) / 2;
	return idx < OVX_HEAP_NUM_FREELISTS - 1 ? idx : OVX_HEAP_NUM_FREELISTS - 1;
}

void malloc_elem_init(struct ovx_heap_elem *elem, struct ovx_heap *heap,
		      const struct ovx_memseg *ms, size_t size)
{
	elem->heap = heap;
	elem->prev = nullptr;
	elem->next_free.elem = nullptr;
	elem->pprev = nullptr;
	elem->ms = ms;
	elem->state = ELEM_FREE;
	elem->pad = 0;
	elem->size = size;
}

void malloc_elem_mkend(struct ovx_heap_elem *elem, struct ovx_heap_elem *prev)
{
	malloc_elem_init(elem, prev->heap, prev->ms, 0);
	elem->prev = prev;
	elem->state = ELEM_BUSY;
}

void malloc_elem_free_list_insert(struct ovx_heap_elem *elem)
{
	// The class comes from the data bytes without the header, the same measure the search starts
	// from, so elem->size must be final by now.
	const size_t idx = malloc_elem_free_list_index(elem->size - header_len);
	struct ovx_heap_link *head = &elem->heap->free_head[idx];

	elem->state = ELEM_FREE;
	elem->next_free.elem = head->elem;
	if (head->elem != nullptr)
		head->elem->pprev = &elem->next_free;
	head->elem = elem;
	elem->pprev = head;
}

void malloc_elem_free_list_remove(struct ovx_heap_elem *elem)
{
	struct ovx_heap_elem *next = elem->next_free.elem;

	// pprev reaches the link to this block, be it the list head or another block, so no list index
	// is needed. The block must be on a list, and its state is left for the caller to change.
	elem->pprev->elem = next;
	if (next != nullptr)
		next->pprev = elem->pprev;
	elem->next_free.elem = nullptr;
	elem->pprev = nullptr;
}

struct ovx_heap_elem *malloc_elem_from_data(const void *ptr)
{
	const struct ovx_mem_config *mcfg = ovx_eal_get_configuration()->mem_config;
	const uintptr_t p = reinterpret_cast<uintptr_t>(ptr);

	if (mcfg == nullptr || p < header_len || !OVX_IS_ALIGNED(p, OVX_CACHE_LINE_SIZE))
		return nullptr;
	const struct ovx_memseg *ms = find_memseg(mcfg, p - header_len, header_len);
	if (ms == nullptr)
		return nullptr;
	struct ovx_heap_elem *elem = elem_at(reinterpret_cast<void *>(p - header_len), 0);
	if (!header_is_ours(mcfg, elem, ms))
		return nullptr;
	// With pad 64, the block's header is 64 bytes further back, and it must carry the same pad
	// value for the pair to match.
	if (elem->state == ELEM_PAD) {
		const size_t pad = elem->pad;
		if (pad == 0 || !OVX_IS_ALIGNED(pad, OVX_CACHE_LINE_SIZE) ||
		    OVX_PTR_DIFF(elem, ms->addr) < pad)
			return nullptr;
		elem = elem_at(reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(elem) - pad), 0);
		if (!header_is_ours(mcfg, elem, ms) || elem->pad != pad)
			return nullptr;
	}
	// A free block fails on its state, and the end marker, though busy, fails on its size of 0.
	if (elem->state != ELEM_BUSY || elem->size == 0)
		return nullptr;
	return elem;
}

} /* namespace ovx::eal */
