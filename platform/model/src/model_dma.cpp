/* DMA translation and faults of the device models (model_dma.h). */
#include "model_dma.h"

#include <inttypes.h>
#include <stdio.h>

#include "ovx_io.h"
#include "ovx_log.h"

namespace ovx::model {

// Windows are searched in insertion order, so where two overlap the earlier one wins.
void Dma::add_window(void *va, size_t len, uint64_t iova)
{
	std::lock_guard<std::mutex> g(lock_);
	windows_.push_back(Window{static_cast<uint8_t *>(va), len, iova});
}

// Matches by host address, not IO address. An unknown address is a no-op, and of two windows on
// one address the earlier goes.
void Dma::remove_window(void *va)
{
	std::lock_guard<std::mutex> g(lock_);
	for (auto it = windows_.begin(); it != windows_.end(); ++it)
		if (it->va == va) {
			windows_.erase(it);
			return;
		}
}

void Dma::forbid(const void *va, size_t len)
{
	std::lock_guard<std::mutex> g(lock_);
	forbidden_.emplace_back(static_cast<const uint8_t *>(va), len);
}

// Returns null so that map() can return its result directly. Call it without lock_ held: it takes
// the lock itself, and std::mutex is not recursive.
void *Dma::fault(uint64_t iova, size_t len, const char *what, const char *why)
{
	char msg[160];
	snprintf(msg, sizeof(msg), "DMA fault: %s at IO address 0x%" PRIx64 " (%zu bytes): %s",
		 what != nullptr ? what : "access", iova, len, why);
	std::function<void(const std::string &)> cb;
	{
		std::lock_guard<std::mutex> g(lock_);
		faults_++;
		last_ = msg;
		// Copied so the callback runs unlocked and can itself call faults() or last_fault().
		cb = on_fault_;
	}
	OVX_LOG(ERR, EAL, "%s\n", msg);
	if (cb)
		cb(msg);
	return nullptr;
}

// Tries the windows, then the IOMMU, then the runtime's memory. With an IOMMU set, its miss is
// final and the memory segments are not consulted.
void *Dma::map(uint64_t iova, size_t len, const char *what)
{
	if (len == 0 || iova + len < iova)
		return fault(iova, len, what, "empty or wrapping range");
	uint8_t *va = nullptr;
	{
		std::lock_guard<std::mutex> g(lock_);
		for (const Window &w : windows_) {
			// Subtracting first keeps the bound free of overflow. For a window at 0x1000 of 0x1000
			// bytes, 0x20 bytes at 0x1ff0 give 0xff0 + 0x20 = 0x1010, past the end, so no window
			// translates them.
			if (iova >= w.iova && iova - w.iova < w.len) {
				if (iova - w.iova + len > w.len)
					break; /* runs past its window */
				va = w.va + (iova - w.iova);
				break;
			}
		}
	}
	Iommu iommu;
	{
		std::lock_guard<std::mutex> g(lock_);
		iommu = iommu_;
	}
	if (va == nullptr && iommu) {
		va = static_cast<uint8_t *>(iommu(iova, len));
		if (va == nullptr)
			return fault(iova, len, what, "not mapped in the IOMMU");
	}
	if (va == nullptr && memsegs_) {
		/* Both ends in the runtime's memory, and contiguous between them. */
		auto *first = static_cast<uint8_t *>(ovx_io_dma_virt(iova));
		auto *last = static_cast<uint8_t *>(ovx_io_dma_virt(iova + len - 1));
		if (first != nullptr && last == first + len - 1)
			va = first;
	}
	if (va == nullptr)
		return fault(iova, len, what, "outside every memory segment and window");
	bool device_memory = false;
	{
		std::lock_guard<std::mutex> g(lock_);
		// Half-open ranges: a buffer that ends exactly at base does not overlap. The test uses
		// host addresses, so it holds whichever way the address was translated.
		for (const auto &[base, flen] : forbidden_)
			device_memory = device_memory || (va < base + flen && base < va + len);
	}
	if (device_memory)
		return fault(iova, len, what, "reaches device memory");
	return va;
}

void Dma::set_iommu(Iommu fn)
{
	std::lock_guard<std::mutex> g(lock_);
	iommu_ = std::move(fn);
}

bool Dma::faulted() const
{
	return faults() != 0;
}

unsigned Dma::faults() const
{
	std::lock_guard<std::mutex> g(lock_);
	return faults_;
}

std::string Dma::last_fault() const
{
	std::lock_guard<std::mutex> g(lock_);
	return last_;
}

void Dma::clear_faults()
{
	std::lock_guard<std::mutex> g(lock_);
	faults_ = 0;
	last_.clear();
}

void Dma::on_fault(std::function<void(const std::string &)> fn)
{
	std::lock_guard<std::mutex> g(lock_);
	on_fault_ = std::move(fn);
}

} // namespace ovx::model
