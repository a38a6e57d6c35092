/* The ovx_malloc family over the per-socket heaps. */
#include <stdio.h>
#include <string.h>

#include "malloc_elem.h"
#include "malloc_heap.h"

#include "eal_internal_cfg.h"
#include "ovx_debug.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_lcore.h"
#include "ovx_spinlock.h"

using ovx::eal::malloc_elem_from_data;

namespace {

struct ovx_mem_config *mem_config()
{
	return ovx_eal_get_configuration()->mem_config;
}

bool bad_request(size_t size, unsigned align)
{
	return size == 0 || (align != 0 && !OVX_IS_POWER_OF_2(align));
}

} // namespace

void *ovx_malloc_socket(const char *type, size_t size, unsigned align, int socket_arg)
{
	struct ovx_mem_config *mcfg = mem_config();

	if (mcfg == nullptr || bad_request(size, align))
		return nullptr;
	if (socket_arg != -1 && (socket_arg < 0 || socket_arg >= OVX_MAX_NUMA_NODES))
		return nullptr;

	int socket = socket_arg;
	if (internal_config.no_hugetlbfs || socket == -1) {
		const int own = static_cast<int>(ovx_socket_id());
		socket = own >= 0 && own < OVX_MAX_NUMA_NODES ? own : 0;
	}
	void *ret = malloc_heap_alloc(&mcfg->malloc_heaps[socket], type, size, 0, align, 0);
	if (ret != nullptr || socket_arg != -1)
		return ret;
	for (int i = 0; i < OVX_MAX_NUMA_NODES; i++) {
		if (i == socket)
			continue;
		ret = malloc_heap_alloc(&mcfg->malloc_heaps[i], type, size, 0, align, 0);
		if (ret != nullptr)
			return ret;
	}
	return nullptr;
}

void *ovx_malloc(const char *type, size_t size, unsigned align)
{
	return ovx_malloc_socket(type, size, align, -1);
}

/* Freed memory is cleared inside the heap, so every block is zero already. */
void *ovx_zmalloc_socket(const char *type, size_t size, unsigned align, int socket)
{
	return ovx_malloc_socket(type, size, align, socket);
}

void *ovx_zmalloc(const char *type, size_t size, unsigned align)
{
	return ovx_zmalloc_socket(type, size, align, -1);
}

void *ovx_calloc_socket(const char *type, size_t num, size_t size, unsigned align, int socket)
{
	size_t total;
	if (__builtin_mul_overflow(num, size, &total))
		return nullptr;
	return ovx_zmalloc_socket(type, total, align, socket);
}

void *ovx_calloc(const char *type, size_t num, size_t size, unsigned align)
{
	return ovx_calloc_socket(type, num, size, align, -1);
}

void ovx_free(void *ptr)
{
	if (ptr == nullptr)
		return;
	struct ovx_heap_elem *elem = malloc_elem_from_data(ptr);
	if (elem == nullptr)
		__ovx_panic(__func__, "Fatal error: Invalid memory\n");

	struct ovx_heap *heap = elem->heap;
	ovx_spinlock_lock(&heap->lock);
	/* Another thread may have freed it between the check and the lock. */
	if (elem->state != ELEM_BUSY || elem->heap != heap) {
		ovx_spinlock_unlock(&heap->lock);
		__ovx_panic(__func__, "Fatal error: Invalid memory\n");
	}
	malloc_elem_free(elem);
	ovx_spinlock_unlock(&heap->lock);
}

void *ovx_realloc(void *ptr, size_t size, unsigned align)
{
	if (ptr == nullptr)
		return ovx_malloc(nullptr, size, align);

	struct ovx_heap_elem *elem = malloc_elem_from_data(ptr);
	if (elem == nullptr)
		__ovx_panic(__func__, "Fatal error: memory corruption detected\n");
	if (align != 0 && !OVX_IS_POWER_OF_2(align))
		return nullptr;
	if (size > SIZE_MAX / 2)
		return nullptr;

	size = OVX_CACHE_LINE_ROUNDUP(size);
	align = OVX_CACHE_LINE_ROUNDUP(align == 0 ? 1U : align);

	if (OVX_IS_ALIGNED(ptr, align)) {
		struct ovx_heap *heap = elem->heap;
		ovx_spinlock_lock(&heap->lock);
		const int resized = malloc_elem_resize(elem, size);
		ovx_spinlock_unlock(&heap->lock);
		if (resized == 0)
			return ptr;
	}

	void *new_ptr = ovx_malloc(nullptr, size, align);
	if (new_ptr == nullptr)
		return nullptr;
	const size_t old_size = elem->size - elem->pad - MALLOC_ELEM_HEADER_LEN;
	memcpy(new_ptr, ptr, old_size < size ? old_size : size);
	ovx_free(ptr);
	return new_ptr;
}

int ovx_malloc_validate(const void *ptr, size_t *size)
{
	const struct ovx_heap_elem *elem = malloc_elem_from_data(ptr);
	if (elem == nullptr)
		return -1;
	if (size != nullptr)
		*size = elem->size - elem->pad - MALLOC_ELEM_HEADER_LEN;
	return 0;
}

int ovx_malloc_get_socket_stats(int socket, struct ovx_malloc_socket_stats *stats)
{
	struct ovx_mem_config *mcfg = mem_config();
	if (socket < 0 || socket >= OVX_MAX_NUMA_NODES || stats == nullptr || mcfg == nullptr)
		return -1;
	return malloc_heap_get_stats(&mcfg->malloc_heaps[socket], stats);
}

void ovx_malloc_dump_stats(FILE *f, const char *type)
{
	(void)type;
	struct ovx_malloc_socket_stats st;
	for (unsigned socket = 0; socket < OVX_MAX_NUMA_NODES; socket++) {
		if (ovx_malloc_get_socket_stats(static_cast<int>(socket), &st) < 0)
			return;
		fprintf(f, "Socket:%u\n", socket);
		fprintf(f, "\tHeap_size:%zu,\n", static_cast<size_t>(st.heap_totalsz_bytes));
		fprintf(f, "\tFree_size:%zu,\n", static_cast<size_t>(st.heap_freesz_bytes));
		fprintf(f, "\tAlloc_size:%zu,\n", static_cast<size_t>(st.heap_allocsz_bytes));
		fprintf(f, "\tGreatest_free_size:%zu,\n", static_cast<size_t>(st.greatest_free_size));
		fprintf(f, "\tAlloc_count:%u,\n", st.alloc_count);
		fprintf(f, "\tFree_count:%u,\n", st.free_count);
	}
}

int ovx_malloc_set_limit(const char *type, size_t max)
{
	(void)type;
	(void)max;
	return 0;
}

ovx_iova_t ovx_malloc_virt2iova(const void *addr)
{
	const struct ovx_heap_elem *elem = malloc_elem_from_data(addr);
	if (elem == nullptr || elem->ms->iova == OVX_BAD_IOVA)
		return OVX_BAD_IOVA;
	if (ovx_eal_iova_mode() == OVX_IOVA_VA)
		return reinterpret_cast<uintptr_t>(addr);
	return elem->ms->iova + OVX_PTR_DIFF(addr, elem->ms->addr);
}
