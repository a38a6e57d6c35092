/*
 * The OS services of the 40 GbE hardware layer: DMA zones, plain memory,
 * spin locks and its debug log, on the runtime.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "i40e_type.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_spinlock.h"

namespace {

// Gives the hardware layer its DMA zones, heap blocks, locks and log lines through thin calls into
// the runtime. The allocators fill a region record which the matching free function later reads
// and clears, so the same record has to come back. The device log functions build a prefix from
// the bus position, and all log output meets in vlog, which formats the text and sends it under
// one log type registered on first use.
int driver_logtype()
{
	static const int type = ovx_log_register("pmd.i40e.driver");
	return type;
}

void vlog(uint32_t level, const char *prefix, const char *fmt, va_list ap)
{
	// Text beyond 511 characters is cut. The result then goes out through "%s%s", so percent signs
	// in it are not read as a format again.
	char text[512];
	vsnprintf(text, sizeof(text), fmt, ap);
	const int type = driver_logtype();
	if (type >= 0)
		ovx_log(level, uint32_t(type), "%s%s", prefix, text);
}

void device_prefix(char (&prefix)[96], const struct i40e_hw *hw, const char *func)
{
	snprintf(prefix, sizeof(prefix), "%s(): i40e %02x.%x ", func, hw->bus.device, hw->bus.func);
}

static_assert(sizeof(i40e_spinlock) == sizeof(ovx_spinlock_t), "the layer's lock is the runtime's word");

} // namespace

int i40e_allocate_dma_mem_d(struct i40e_hw *hw, struct i40e_dma_region *region, u64 size, u32 alignment)
{
	if (region == nullptr)
		return I40E_ERR_PARAM;
	char name[32];
	// Two 31-bit random values give an id below 2^63, at most 19 digits; with "i40e_dma_" and the
	// terminator that is 29 bytes, which fits the name buffer.
	const unsigned long id = (unsigned long)lrand48() << 32 | (unsigned long)lrand48();
	snprintf(name, sizeof(name), "i40e_dma_%lu", id);
	const ovx_memzone *mz = ovx_memzone_reserve_bounded(name, size, -1, 0, alignment, 0x200000);
	if (mz == nullptr)
		return I40E_ERR_NO_MEMORY;
	region->size = u32(size);
	region->zone = mz;
	region->va = mz->addr;
	region->pa = mz->iova;
	i40e_debug(hw, I40E_DEBUG_ALL_MASK, "memzone %s allocated with physical address: %lu\n", mz->name,
		   (unsigned long)mz->iova);
	return 0;
}

int i40e_free_dma_mem_d(struct i40e_hw *hw, struct i40e_dma_region *region)
{
	if (region == nullptr)
		return I40E_ERR_PARAM;
	const auto *mz = static_cast<const ovx_memzone *>(region->zone);
	// The message reads the zone's name, so it has to come before the free.
	if (mz != nullptr)
		i40e_debug(hw, I40E_DEBUG_ALL_MASK, "memzone %s to be freed with physical address: %lu\n", mz->name,
			   (unsigned long)region->pa);
	ovx_memzone_free(mz);
	region->zone = nullptr;
	region->va = nullptr;
	region->pa = 0;
	return 0;
}

int i40e_allocate_virt_mem_d(struct i40e_hw *, struct i40e_virt_region *region, u32 size)
{
	if (region == nullptr)
		return I40E_ERR_PARAM;
	// The size is stored even when the allocation fails; only va and the status tell whether there
	// is memory.
	region->size = size;
	region->va = ovx_zmalloc("i40e", size, 0);
	return region->va != nullptr ? 0 : I40E_ERR_NO_MEMORY;
}

int i40e_free_virt_mem_d(struct i40e_hw *, struct i40e_virt_region *region)
{
	if (region == nullptr)
		return I40E_ERR_PARAM;
	ovx_free(region->va);
	region->va = nullptr;
	return 0;
}

void i40e_init_spinlock_d(struct i40e_spinlock *lock)
{
	ovx_spinlock_init(reinterpret_cast<ovx_spinlock_t *>(lock));
}

void i40e_acquire_spinlock_d(struct i40e_spinlock *lock)
{
	ovx_spinlock_lock(reinterpret_cast<ovx_spinlock_t *>(lock));
}

void i40e_release_spinlock_d(struct i40e_spinlock *lock)
{
	ovx_spinlock_unlock(reinterpret_cast<ovx_spinlock_t *>(lock));
}

void i40e_destroy_spinlock_d(struct i40e_spinlock *)
{
}

void i40e_debug_d(struct i40e_hw *hw, u32 mask, const char *func, const char *fmt, ...)
{
	// A mask of 0 prints whatever debug_mask holds; otherwise one shared bit is enough. With
	// debug_mask 0x4, mask 0x6 prints and mask 0x3 does not.
	if (hw == nullptr || (mask != 0 && (hw->debug_mask & mask) == 0))
		return;
	char prefix[96];
	device_prefix(prefix, hw, func);
	va_list ap;
	va_start(ap, fmt);
	vlog(OVX_LOG_DEBUG, prefix, fmt, ap);
	va_end(ap);
}

void i40e_error_d(struct i40e_hw *hw, const char *func, const char *fmt, ...)
{
	char prefix[96];
	device_prefix(prefix, hw, func);
	va_list ap;
	va_start(ap, fmt);
	vlog(OVX_LOG_ERR, prefix, fmt, ap);
	va_end(ap);
}

void i40e_log_d(const char *func, const char *fmt, ...)
{
	char prefix[96];
	snprintf(prefix, sizeof(prefix), "%s(): ", func);
	va_list ap;
	va_start(ap, fmt);
	vlog(OVX_LOG_DEBUG, prefix, fmt, ap);
	va_end(ap);
}
