/*
 * A modern virtio-net device's register block for tests, reached through
 * the register seam: feature windows behind their select registers, a queue
 * size per queue, a status register that may refuse FEATURES_OK, and an
 * interrupt status that reading clears.
 */
#ifndef VIRTIO_DEVICE_MODEL_H
#define VIRTIO_DEVICE_MODEL_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "virtio_pci.h"

namespace virtio_test {

using namespace ovx::virtio;

struct Device {
	static constexpr uint64_t kIsrOffset = 0x1000;
	alignas(64) uint8_t regs[0x4000] = {};
	uint64_t device_features = 0;
	uint64_t driver_features = 0;
	uint16_t queue_sizes[8] = {256, 256, 256, 256, 256, 256, 256, 256};
	bool refuse_features = false;
	std::vector<uint8_t> statuses;

	virtio_pci_common_cfg *cfg() { return reinterpret_cast<virtio_pci_common_cfg *>(regs); }
	uint8_t *devcfg() { return regs + 0x2000; }

	static uint64_t rd(void *ctx, uint64_t off, unsigned w)
	{
		auto *d = static_cast<Device *>(ctx);
		if (off == offsetof(virtio_pci_common_cfg, device_feature))
			return (uint32_t)(d->device_features >> (32 * d->cfg()->device_feature_select));
		if (off == kIsrOffset) {
			/* Reading the interrupt status clears it. */
			const uint8_t isr = d->regs[kIsrOffset];
			d->regs[kIsrOffset] = 0;
			return isr;
		}
		if (off == offsetof(virtio_pci_common_cfg, queue_size)) {
			const uint16_t q = d->cfg()->queue_select;
			return q < 8 ? d->queue_sizes[q] : 0;
		}
		uint64_t v = 0;
		memcpy(&v, d->regs + off, w);
		return v;
	}
	static void wr(void *ctx, uint64_t off, uint64_t v, unsigned w)
	{
		auto *d = static_cast<Device *>(ctx);
		if (off == offsetof(virtio_pci_common_cfg, guest_feature)) {
			const unsigned shift = 32 * d->cfg()->guest_feature_select;
			d->driver_features &= ~(0xFFFFFFFFULL << shift);
			d->driver_features |= (v & 0xFFFFFFFFULL) << shift;
			return;
		}
		if (off == offsetof(virtio_pci_common_cfg, device_status)) {
			if (d->refuse_features)
				v &= ~(uint64_t)VIRTIO_CONFIG_STATUS_FEATURES_OK;
			d->statuses.push_back((uint8_t)v);
		}
		memcpy(d->regs + off, &v, w);
	}
};

} // namespace virtio_test

#endif
