/*
 * Virtio device access: one operation table per port, chosen per process
 * (modern PCI through the vendor capabilities, legacy PCI through I/O BAR
 * 0, or the virtio-user device), and the vtpci_ wrappers above it.
 */
#ifndef OVX_VIRTIO_PCI_H
#define OVX_VIRTIO_PCI_H

#include <stdint.h>
#include <sys/types.h>

#include "ovx_bus_pci.h"
#include "virtio_hw.h"

namespace ovx::virtio {

/* Device status. */
inline constexpr uint8_t VIRTIO_CONFIG_STATUS_RESET = 0;
inline constexpr uint8_t VIRTIO_CONFIG_STATUS_ACK = 1;
inline constexpr uint8_t VIRTIO_CONFIG_STATUS_DRIVER = 2;
inline constexpr uint8_t VIRTIO_CONFIG_STATUS_DRIVER_OK = 4;
inline constexpr uint8_t VIRTIO_CONFIG_STATUS_FEATURES_OK = 8;
/* Interrupt status: the configuration changed. */
inline constexpr uint8_t VIRTIO_PCI_ISR_CONFIG = 0x2;
inline constexpr uint16_t VIRTIO_MSI_NO_VECTOR = 0xFFFF;

/* msix_state */
inline constexpr uint8_t VIRTIO_MSIX_NONE = 0;
inline constexpr uint8_t VIRTIO_MSIX_DISABLED = 1;
inline constexpr uint8_t VIRTIO_MSIX_ENABLED = 2;

/* Legacy registers in I/O BAR 0. */
inline constexpr off_t VIRTIO_PCI_HOST_FEATURES = 0;
inline constexpr off_t VIRTIO_PCI_GUEST_FEATURES = 4;
inline constexpr off_t VIRTIO_PCI_QUEUE_PFN = 8;
inline constexpr off_t VIRTIO_PCI_QUEUE_NUM = 12;
inline constexpr off_t VIRTIO_PCI_QUEUE_SEL = 14;
inline constexpr off_t VIRTIO_PCI_QUEUE_NOTIFY = 16;
inline constexpr off_t VIRTIO_PCI_STATUS = 18;
inline constexpr off_t VIRTIO_PCI_ISR = 19;
inline constexpr off_t VIRTIO_MSI_CONFIG_VECTOR = 20;
inline constexpr off_t VIRTIO_MSI_QUEUE_VECTOR = 22;
inline constexpr unsigned VIRTIO_PCI_QUEUE_ADDR_SHIFT = 12;

/* Modern common configuration registers. */
struct virtio_pci_common_cfg {
	uint32_t device_feature_select;
	uint32_t device_feature;
	uint32_t guest_feature_select;
	uint32_t guest_feature;
	uint16_t msix_config;
	uint16_t num_queues;
	uint8_t device_status;
	uint8_t config_generation;
	uint16_t queue_select;
	uint16_t queue_size;
	uint16_t queue_msix_vector;
	uint16_t queue_enable;
	uint16_t queue_notify_off;
	uint32_t queue_desc_lo;
	uint32_t queue_desc_hi;
	uint32_t queue_avail_lo;
	uint32_t queue_avail_hi;
	uint32_t queue_used_lo;
	uint32_t queue_used_hi;
};
OVX_STATIC_ASSERT(offsetof(virtio_pci_common_cfg, device_status) == 20, "status at 20");
OVX_STATIC_ASSERT(offsetof(virtio_pci_common_cfg, queue_notify_off) == 30, "notify offset at 30");
OVX_STATIC_ASSERT(sizeof(virtio_pci_common_cfg) == 56, "common configuration is 56 bytes");

/* PCI capabilities. */
inline constexpr off_t PCI_CAPABILITY_LIST = 0x34;
inline constexpr uint8_t PCI_CAP_ID_VNDR = 0x09;
inline constexpr uint8_t PCI_CAP_ID_MSIX = 0x11;
inline constexpr uint8_t VIRTIO_PCI_CAP_COMMON_CFG = 1;
inline constexpr uint8_t VIRTIO_PCI_CAP_NOTIFY_CFG = 2;
inline constexpr uint8_t VIRTIO_PCI_CAP_ISR_CFG = 3;
inline constexpr uint8_t VIRTIO_PCI_CAP_DEVICE_CFG = 4;
/* A capability list has at most this many entries above the header. */
inline constexpr unsigned VIRTIO_PCI_CAP_MAX_STEPS = 48;
inline constexpr uint8_t VIRTIO_PCI_CAP_MIN_POS = 0x40;

struct virtio_pci_cap {
	uint8_t cap_vndr;
	uint8_t cap_next;
	uint8_t cap_len;
	uint8_t cfg_type;
	uint8_t bar;
	uint8_t padding[3];
	uint32_t offset;
	uint32_t length;
};
OVX_STATIC_ASSERT(sizeof(virtio_pci_cap) == 16, "capability header is 16 bytes");

struct virtio_pci_ops {
	void (*read_dev_config)(virtio_hw *hw, size_t offset, void *dst, int len);
	void (*write_dev_config)(virtio_hw *hw, size_t offset, const void *src, int len);
	void (*reset)(virtio_hw *hw);
	uint8_t (*get_status)(virtio_hw *hw);
	void (*set_status)(virtio_hw *hw, uint8_t status);
	uint64_t (*get_features)(virtio_hw *hw);
	void (*set_features)(virtio_hw *hw, uint64_t features);
	uint8_t (*get_isr)(virtio_hw *hw);
	uint16_t (*set_config_irq)(virtio_hw *hw, uint16_t vec);
	uint16_t (*set_queue_irq)(virtio_hw *hw, virtqueue *vq, uint16_t vec);
	uint16_t (*get_queue_num)(virtio_hw *hw, uint16_t queue_id);
	int (*setup_queue)(virtio_hw *hw, virtqueue *vq);
	void (*del_queue)(virtio_hw *hw, virtqueue *vq);
	void (*notify_queue)(virtio_hw *hw, virtqueue *vq);
};

/* Process-local per port: the table and the legacy I/O handle. */
inline constexpr unsigned VIRTIO_MAX_PORTS = 32;
struct virtio_hw_internal_entry {
	const virtio_pci_ops *ops;
	ovx_pci_ioport io;
};
extern virtio_hw_internal_entry virtio_hw_internal[VIRTIO_MAX_PORTS];

#define VTPCI_OPS(hw) (::ovx::virtio::virtio_hw_internal[(hw)->port_id].ops)
#define VTPCI_IO(hw) (&::ovx::virtio::virtio_hw_internal[(hw)->port_id].io)

extern const virtio_pci_ops modern_ops;
extern const virtio_pci_ops legacy_ops;

/* Reads `len` bytes of configuration space at `offset`: the byte count or -1. */
using vtpci_cfg_read_t = int (*)(void *ctx, void *buf, size_t len, off_t offset);

/* What a walk of the capability list found. */
struct virtio_pci_caps {
	uint8_t msix_state;
	uint32_t notify_multiplier;
	void *common_cfg;
	void *notify_base;
	void *isr_reg;
	void *device_cfg;
};

/* Walks the capability list through `read`, resolving vendor regions against
 * `bars` (PCI_MAX_RESOURCE entries). The walk ends at a null or
 * header-range pointer, a failed read, or after VIRTIO_PCI_CAP_MAX_STEPS
 * entries, so a looping list cannot hang the probe. 0, or -1 when the list
 * pointer itself cannot be read. */
int vtpci_read_caps(vtpci_cfg_read_t read, void *ctx, const ovx_mem_resource *bars,
		    virtio_pci_caps *out);

/* Chooses and sets up the access method of `hw`: 0, 1 leave the device
 * alone (not an error), -1 failure. */
int vtpci_init(ovx_pci_device *dev, virtio_hw *hw);
/* 0 no MSI-X, 1 present but disabled, 2 enabled. */
uint8_t vtpci_msix_detect(ovx_pci_device *dev);

void vtpci_read_dev_config(virtio_hw *hw, size_t offset, void *dst, int len);
void vtpci_write_dev_config(virtio_hw *hw, size_t offset, const void *src, int len);
uint64_t vtpci_negotiate_features(virtio_hw *hw, uint64_t host_features);
void vtpci_reset(virtio_hw *hw);
void vtpci_set_status(virtio_hw *hw, uint8_t status);
void vtpci_reinit_complete(virtio_hw *hw);
uint8_t vtpci_get_status(virtio_hw *hw);
uint8_t vtpci_isr(virtio_hw *hw);

/* Whether ring memory at `ring_mem` of `size` bytes is reachable through
 * the 32-bit page-number register (the limit both methods apply). */
constexpr bool vtpci_ring_addr_ok(uint64_t ring_mem, uint64_t size)
{
	return size != 0 && ring_mem + size - 1 >= ring_mem &&
	       ((ring_mem + size - 1) >> (VIRTIO_PCI_QUEUE_ADDR_SHIFT + 32)) == 0;
}

} // namespace ovx::virtio

#endif
