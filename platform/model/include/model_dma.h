/*
 * DMA translation for device models: the IO address a driver gave the
 * device to the virtual address the model reads or writes, through the
 * runtime's memory segments or windows a test registers (rings and buffers
 * in ordinary memory). An access that leaves a segment or window, spans
 * two, or lands on a BAR is a DMA fault, as a strict IOMMU would report:
 * logged, counted, handed to the owner's stop callback (a queue stops),
 * and answered with null; never a crash.
 *
 *   model::Dma dma;
 *   dma.add_window(ring, ring_len, (uint64_t)ring);   // identity window
 *   auto *d = static_cast<desc *>(dma.map(iova, sizeof(desc), "rx ring"));
 *   if (d == nullptr) return;                          // faulted
 *   EXPECT_FALSE(dma.faulted());
 */
#ifndef MODEL_DMA_H
#define MODEL_DMA_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ovx::model {

class Dma {
public:
	/* [va, va + len) answers the IO addresses [iova, iova + len). */
	void add_window(void *va, size_t len, uint64_t iova);
	void remove_window(void *va);
	/* Memory the device must never reach by DMA (its own BARs). */
	void forbid(const void *va, size_t len);

	/* The virtual address of [iova, iova + len), or null after a fault. */
	void *map(uint64_t iova, size_t len, const char *what);

	bool faulted() const;
	unsigned faults() const;
	std::string last_fault() const;
	void clear_faults();
	/* Called once per fault, outside the lock (the model stops the queue). */
	void on_fault(std::function<void(const std::string &)> fn);
	/* Whether segments of the runtime's memory answer too (default yes). */
	void use_memsegs(bool on) { memsegs_ = on; }
	/* The IOMMU in front of the device (a VFIO container's mappings): it
	 * answers in place of the runtime's memory segments; null: none. */
	using Iommu = std::function<void *(uint64_t iova, size_t len)>;
	void set_iommu(Iommu fn);

private:
	struct Window {
		uint8_t *va;
		size_t len;
		uint64_t iova;
	};
	void *fault(uint64_t iova, size_t len, const char *what, const char *why);
	mutable std::mutex lock_;
	std::vector<Window> windows_;
	std::vector<std::pair<const uint8_t *, size_t>> forbidden_;
	unsigned faults_ = 0;
	std::string last_;
	std::function<void(const std::string &)> on_fault_;
	bool memsegs_ = true;
	Iommu iommu_;
};

} // namespace ovx::model

#endif /* MODEL_DMA_H */
