/*
 * The register seam's slow side: ranges a model answers, and the reverse
 * DMA translation models use.
 *
 * Every hooked access looks its range up, from any thread, while models
 * attach and detach rarely; so the lookup takes no lock. The address space
 * is cut into 64 KiB granules and a direct-mapped table of granules names
 * the one range slot that may hold an address there (a register window
 * published once, at attach); a table entry that two ranges share says
 * "scan", and the scan visits the 32 slots. Each slot is a sequence lock:
 * a reader copies it and retries while a writer is changing it, so the
 * callback runs from a consistent copy with no lock held. Register and
 * unregister serialise on a mutex and change each table entry with one
 * store, from one right answer to the next, so a reader never sees a
 * registered range as absent.
 */
#include <errno.h>
#include <pthread.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_io.h"
#include "ovx_memory.h"
#include "ovx_pause.h"

extern "C" {
int ovx_io_model_active;
}

namespace {

struct io_range {
	uintptr_t base;
	size_t len; /* 0: the slot is free */
	ovx_io_read_cb read_cb;
	ovx_io_write_cb write_cb;
	ovx_io_cache_cb cache_cb;
	void *ctx;
};

struct io_slot {
	unsigned seq; /* odd while a writer changes the slot */
	io_range r;
};

constexpr unsigned GRANULE_SHIFT = 16;
constexpr unsigned MAP_SIZE = 4096;
constexpr uint8_t MAP_NONE = 0;
constexpr uint8_t MAP_SCAN = 0xff;
static_assert(OVX_IO_MAX_RANGES < MAP_SCAN, "slot numbers fit a table entry");

pthread_mutex_t writers_lock = PTHREAD_MUTEX_INITIALIZER;
io_slot slots[OVX_IO_MAX_RANGES];
uint8_t granule_map[MAP_SIZE]; /* MAP_NONE, slot + 1, or MAP_SCAN */
int nb_ranges;                 /* under writers_lock */

unsigned map_index(uintptr_t a)
{
	return unsigned(a >> GRANULE_SHIFT) & (MAP_SIZE - 1);
}

/* A consistent copy of slot i. */
void read_slot(unsigned i, io_range *out)
{
	io_slot &s = slots[i];
	for (;;) {
		const unsigned before = __atomic_load_n(&s.seq, __ATOMIC_ACQUIRE);
		if (before & 1) {
			ovx_pause();
			continue;
		}
		out->base = __atomic_load_n(&s.r.base, __ATOMIC_RELAXED);
		out->len = __atomic_load_n(&s.r.len, __ATOMIC_RELAXED);
		out->read_cb = __atomic_load_n(&s.r.read_cb, __ATOMIC_RELAXED);
		out->write_cb = __atomic_load_n(&s.r.write_cb, __ATOMIC_RELAXED);
		out->cache_cb = __atomic_load_n(&s.r.cache_cb, __ATOMIC_RELAXED);
		out->ctx = __atomic_load_n(&s.r.ctx, __ATOMIC_RELAXED);
		__atomic_thread_fence(__ATOMIC_ACQUIRE);
		if (__atomic_load_n(&s.seq, __ATOMIC_RELAXED) == before)
			return;
	}
}

/* Writers only, under writers_lock. */
void write_slot(unsigned i, const io_range &r)
{
	io_slot &s = slots[i];
	const unsigned seq = __atomic_load_n(&s.seq, __ATOMIC_RELAXED);
	__atomic_store_n(&s.seq, seq + 1, __ATOMIC_RELAXED);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	__atomic_store_n(&s.r.base, r.base, __ATOMIC_RELAXED);
	__atomic_store_n(&s.r.len, r.len, __ATOMIC_RELAXED);
	__atomic_store_n(&s.r.read_cb, r.read_cb, __ATOMIC_RELAXED);
	__atomic_store_n(&s.r.write_cb, r.write_cb, __ATOMIC_RELAXED);
	__atomic_store_n(&s.r.cache_cb, r.cache_cb, __ATOMIC_RELAXED);
	__atomic_store_n(&s.r.ctx, r.ctx, __ATOMIC_RELAXED);
	__atomic_store_n(&s.seq, seq + 2, __ATOMIC_RELEASE);
}

bool holds(const io_range &r, uintptr_t a, unsigned width)
{
	return r.len != 0 && a >= r.base && a - r.base + width <= r.len;
}

bool find_range(uintptr_t a, unsigned width, io_range *out)
{
	const uint8_t e = __atomic_load_n(&granule_map[map_index(a)], __ATOMIC_ACQUIRE);
	if (e == MAP_NONE)
		return false;
	if (e != MAP_SCAN) {
		read_slot(e - 1u, out);
		return holds(*out, a, width);
	}
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES; i++) {
		read_slot(i, out);
		if (holds(*out, a, width))
			return true;
	}
	return false;
}

/* The table entries range r covers: every one when it spans the table. */
template <typename F> void for_each_entry(const io_range &r, F &&f)
{
	const uintptr_t first = r.base >> GRANULE_SHIFT, last = (r.base + r.len - 1) >> GRANULE_SHIFT;
	const uintptr_t n = last - first + 1 < MAP_SIZE ? last - first + 1 : MAP_SIZE;
	for (uintptr_t g = 0; g < n; g++)
		f(unsigned(first + g) & (MAP_SIZE - 1));
}

/* Writers only: each entry goes straight to its new value. */
void rebuild_map()
{
	static uint8_t next[MAP_SIZE];
	memset(next, MAP_NONE, sizeof(next));
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES; i++) {
		const io_range &r = slots[i].r;
		if (r.len == 0)
			continue;
		for_each_entry(r, [&](unsigned idx) { next[idx] = next[idx] == MAP_NONE ? uint8_t(i + 1) : MAP_SCAN; });
	}
	for (unsigned idx = 0; idx < MAP_SIZE; idx++)
		if (__atomic_load_n(&granule_map[idx], __ATOMIC_RELAXED) != next[idx])
			__atomic_store_n(&granule_map[idx], next[idx], __ATOMIC_RELEASE);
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
	return ovx_io_model_register_cached(base, len, read_cb, write_cb, nullptr, ctx);
}

int ovx_io_model_register_cached(volatile void *base, size_t len, ovx_io_read_cb read_cb,
				 ovx_io_write_cb write_cb, ovx_io_cache_cb cache_cb, void *ctx)
{
	const uintptr_t b = reinterpret_cast<uintptr_t>(base);
	if (b == 0 || len == 0 || (read_cb == nullptr && write_cb == nullptr && cache_cb == nullptr) ||
	    b + len < b)
		return -EINVAL;
	pthread_mutex_lock(&writers_lock);
	int ret = 0;
	unsigned free_slot = OVX_IO_MAX_RANGES;
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES && ret == 0; i++) {
		const io_range &r = slots[i].r;
		if (r.len == 0) {
			if (free_slot == OVX_IO_MAX_RANGES)
				free_slot = i;
		} else if (b < r.base + r.len && r.base < b + len) {
			ret = -EEXIST;
		}
	}
	if (ret == 0 && free_slot == OVX_IO_MAX_RANGES)
		ret = -ENOSPC;
	if (ret == 0) {
		write_slot(free_slot, io_range{b, len, read_cb, write_cb, cache_cb, ctx});
		nb_ranges++;
		rebuild_map();
		__atomic_store_n(&ovx_io_model_active, 1, __ATOMIC_RELEASE);
	}
	pthread_mutex_unlock(&writers_lock);
	return ret;
}

int ovx_io_model_unregister(volatile void *base)
{
	const uintptr_t b = reinterpret_cast<uintptr_t>(base);
	pthread_mutex_lock(&writers_lock);
	int ret = -ENOENT;
	for (unsigned i = 0; i < OVX_IO_MAX_RANGES; i++) {
		if (slots[i].r.len == 0 || slots[i].r.base != b)
			continue;
		write_slot(i, io_range{});
		rebuild_map();
		if (--nb_ranges == 0)
			__atomic_store_n(&ovx_io_model_active, 0, __ATOMIC_RELEASE);
		ret = 0;
		break;
	}
	pthread_mutex_unlock(&writers_lock);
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

void ovx_io_model_cache(const volatile void *addr, unsigned op)
{
	io_range r;
	const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	if (find_range(a, 1, &r) && r.cache_cb != nullptr)
		r.cache_cb(r.ctx, a - r.base, op);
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
