/*
 * The register seam's slow side: ranges a model answers, and the reverse
 * DMA translation models use.
 *
 * The range table is read on every hooked access, from any thread, while
 * tests add and remove ranges rarely: a reader-writer lock keeps a range
 * from disappearing under an access in progress. Callbacks run with the
 * lock released, from a copy of the entry.
 */
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_io.h"
#include "ovx_memory.h"

extern "C" {
int ovx_io_model_active;
}

namespace {

struct io_range {
	uintptr_t base;
	size_t len;
	ovx_io_read_cb read_cb;
	ovx_io_write_cb write_cb;
	void *ctx;
};

pthread_rwlock_t ranges_lock = PTHREAD_RWLOCK_INITIALIZER;
io_range ranges[OVX_IO_MAX_RANGES];
int nb_ranges;

bool find_range(uintptr_t a, unsigned width, io_range *out)
{
	pthread_rwlock_rdlock(&ranges_lock);
	bool found = false;
	for (int i = 0; i < nb_ranges; i++) {
		if (a >= ranges[i].base && a - ranges[i].base + width <= ranges[i].len) {
			*out = ranges[i];
			found = true;
			break;
		}
	}
	pthread_rwlock_unlock(&ranges_lock);
	return found;
}

uint64_t plain_read(const volatile void *addr, unsigned width)
{
	uint64_t v;
	switch (width) {
	case 1: v = *static_cast<const volatile uint8_t *>(addr); break;
	case 2: v = *static_cast<const volatile uint16_t *>(addr); break;
	case 4: v = *static_cast<const volatile uint32_t *>(addr); break;
	default: v = *static_cast<const volatile uint64_t *>(addr); break;
	}
	ovx_rmb();
	return v;
}

void plain_write(volatile void *addr, uint64_t v, unsigned width)
{
	ovx_wmb();
	switch (width) {
	case 1: *static_cast<volatile uint8_t *>(addr) = static_cast<uint8_t>(v); break;
	case 2: *static_cast<volatile uint16_t *>(addr) = static_cast<uint16_t>(v); break;
	case 4: *static_cast<volatile uint32_t *>(addr) = static_cast<uint32_t>(v); break;
	default: *static_cast<volatile uint64_t *>(addr) = v; break;
	}
}

} // namespace

extern "C" {

int ovx_io_model_register(volatile void *base, size_t len, ovx_io_read_cb read_cb,
			  ovx_io_write_cb write_cb, void *ctx)
{
	const uintptr_t b = reinterpret_cast<uintptr_t>(base);
	if (b == 0 || len == 0 || (read_cb == nullptr && write_cb == nullptr) || b + len < b)
		return -EINVAL;
	pthread_rwlock_wrlock(&ranges_lock);
	int ret = 0;
	for (int i = 0; i < nb_ranges && ret == 0; i++)
		if (b < ranges[i].base + ranges[i].len && ranges[i].base < b + len)
			ret = -EEXIST;
	if (ret == 0 && nb_ranges == OVX_IO_MAX_RANGES)
		ret = -ENOSPC;
	if (ret == 0) {
		ranges[nb_ranges++] = io_range{b, len, read_cb, write_cb, ctx};
		__atomic_store_n(&ovx_io_model_active, 1, __ATOMIC_RELEASE);
	}
	pthread_rwlock_unlock(&ranges_lock);
	return ret;
}

int ovx_io_model_unregister(volatile void *base)
{
	const uintptr_t b = reinterpret_cast<uintptr_t>(base);
	pthread_rwlock_wrlock(&ranges_lock);
	int ret = -ENOENT;
	for (int i = 0; i < nb_ranges; i++) {
		if (ranges[i].base != b)
			continue;
		ranges[i] = ranges[--nb_ranges];
		if (nb_ranges == 0)
			__atomic_store_n(&ovx_io_model_active, 0, __ATOMIC_RELEASE);
		ret = 0;
		break;
	}
	pthread_rwlock_unlock(&ranges_lock);
	return ret;
}

uint64_t ovx_io_model_read(const volatile void *addr, unsigned width)
{
	io_range r;
	const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	if (find_range(a, width, &r) && r.read_cb != nullptr) {
		uint64_t v = r.read_cb(r.ctx, a - r.base, width);
		ovx_rmb();
		return v;
	}
	return plain_read(addr, width);
}

void ovx_io_model_write(volatile void *addr, uint64_t value, unsigned width)
{
	io_range r;
	const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	if (find_range(a, width, &r) && r.write_cb != nullptr) {
		ovx_wmb();
		r.write_cb(r.ctx, a - r.base, value, width);
		return;
	}
	plain_write(addr, value, width);
}

void *ovx_io_dma_virt(ovx_iova_t iova)
{
	if (iova == OVX_BAD_IOVA)
		return nullptr;
	const ovx_memseg *ms = ovx_eal_get_physmem_layout();
	if (ms == nullptr)
		return nullptr;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++) {
		const uintptr_t va = reinterpret_cast<uintptr_t>(ms[i].addr);
		if (ovx_eal_iova_mode() == OVX_IOVA_VA) {
			if (iova >= va && iova - va < ms[i].len)
				return reinterpret_cast<void *>(static_cast<uintptr_t>(iova));
			continue;
		}
		if (ms[i].iova != OVX_BAD_IOVA && iova >= ms[i].iova && iova - ms[i].iova < ms[i].len)
			return reinterpret_cast<void *>(va + (iova - ms[i].iova));
	}
	return nullptr;
}

} /* extern "C" */
