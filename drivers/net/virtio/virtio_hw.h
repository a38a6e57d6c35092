/*
 * The virtio port's private data. It sits in memory shared with secondary
 * processes; the primary writes it during probe, configure and start, the
 * data paths only read it.
 */
#ifndef OVX_VIRTIO_HW_H
#define OVX_VIRTIO_HW_H

#include <stdint.h>

#include "virtqueue.h"

namespace ovx::virtio {

struct virtio_user_dev;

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

} // namespace ovx::virtio

#endif
