/*
 * The virtio port's private data. It sits in memory shared with secondary
 * processes; the primary writes it during probe, configure and start, the
 * data paths only read it.
 */
#ifndef OVX_VIRTIO_HW_H
#define OVX_VIRTIO_HW_H

#include <stddef.h>
#include <stdint.h>

#include "virtqueue.h"

namespace ovx::virtio {

struct virtio_user_dev;

/* Feature bits. */
inline constexpr unsigned VIRTIO_NET_F_CSUM = 0;
inline constexpr unsigned VIRTIO_NET_F_GUEST_CSUM = 1;
inline constexpr unsigned VIRTIO_NET_F_MTU = 3;
inline constexpr unsigned VIRTIO_NET_F_MAC = 5;
inline constexpr unsigned VIRTIO_NET_F_GUEST_TSO4 = 7;
inline constexpr unsigned VIRTIO_NET_F_GUEST_TSO6 = 8;
inline constexpr unsigned VIRTIO_NET_F_HOST_TSO4 = 11;
inline constexpr unsigned VIRTIO_NET_F_HOST_TSO6 = 12;
inline constexpr unsigned VIRTIO_NET_F_MRG_RXBUF = 15;
inline constexpr unsigned VIRTIO_NET_F_STATUS = 16;
inline constexpr unsigned VIRTIO_NET_F_CTRL_VQ = 17;
inline constexpr unsigned VIRTIO_NET_F_CTRL_RX = 18;
inline constexpr unsigned VIRTIO_NET_F_CTRL_VLAN = 19;
inline constexpr unsigned VIRTIO_NET_F_MQ = 22;
inline constexpr unsigned VIRTIO_NET_F_CTRL_MAC_ADDR = 23;
inline constexpr unsigned VIRTIO_RING_F_INDIRECT_DESC = 28;
inline constexpr unsigned VIRTIO_F_VERSION_1 = 32;
inline constexpr unsigned VIRTIO_F_IOMMU_PLATFORM = 33;

inline constexpr uint64_t VIRTIO_PMD_DEFAULT_GUEST_FEATURES = 0x310CF9829ULL;
inline constexpr uint64_t VIRTIO_PMD_SUPPORTED_GUEST_FEATURES = 0x310CF99ABULL;

/* Device configuration: offsets and the link bit of the status word. */
inline constexpr size_t VIRTIO_NET_CONFIG_MAC_OFF = 0;
inline constexpr size_t VIRTIO_NET_CONFIG_STATUS_OFF = 6;
inline constexpr size_t VIRTIO_NET_CONFIG_MAX_PAIRS_OFF = 8;
inline constexpr size_t VIRTIO_NET_CONFIG_MTU_OFF = 10;
inline constexpr uint16_t VIRTIO_NET_S_LINK_UP = 1;

/* MAC address slots of a port. */
inline constexpr unsigned VIRTIO_MAX_MAC_ADDRS = 64;

struct alignas(64) virtio_hw {
	virtio_ctrl_queue *ctrl;
	uint64_t requested_features;
	uint64_t features;
	uint32_t queue_pairs;
	uint16_t started;
	uint16_t mtu_limit;
	uint16_t hdr_size;
	uint8_t vlan_strip;
	uint8_t msix_state;
	uint8_t modern;
	uint8_t vector_rx;
	uint8_t simple_tx;
	uint16_t port_id;
	uint8_t mac[6];
	uint32_t notify_multiplier;
	uint8_t *isr_reg;
	uint8_t *notify_base;
	void *common_cfg;
	void *device_cfg;
	virtio_user_dev *user_dev;
	virtqueue **vqs;
};

static inline bool vtpci_with_feature(const virtio_hw *hw, unsigned bit)
{
	return (hw->features & (1ULL << bit)) != 0;
}

} // namespace ovx::virtio

#endif
