/*
 * Commands over the control virtqueue: one synchronous request at a time,
 * issued by the control path of the port.
 */
#ifndef OVX_VIRTIO_CVQ_H
#define OVX_VIRTIO_CVQ_H

#include <stdint.h>

#include "ovx_ethdev_driver.h"
#include "virtqueue.h"

namespace ovx::virtio {

inline constexpr uint8_t VIRTIO_NET_CTRL_RX = 0;
inline constexpr uint8_t VIRTIO_NET_CTRL_RX_PROMISC = 0;
inline constexpr uint8_t VIRTIO_NET_CTRL_RX_ALLMULTI = 1;
inline constexpr uint8_t VIRTIO_NET_CTRL_MAC = 1;
inline constexpr uint8_t VIRTIO_NET_CTRL_MAC_TABLE_SET = 0;
inline constexpr uint8_t VIRTIO_NET_CTRL_MAC_ADDR_SET = 1;
inline constexpr uint8_t VIRTIO_NET_CTRL_VLAN = 2;
inline constexpr uint8_t VIRTIO_NET_CTRL_VLAN_ADD = 0;
inline constexpr uint8_t VIRTIO_NET_CTRL_VLAN_DEL = 1;
inline constexpr uint8_t VIRTIO_NET_CTRL_MQ = 4;
inline constexpr uint8_t VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET = 0;

inline constexpr uint8_t VIRTIO_NET_OK = 0;
inline constexpr uint8_t VIRTIO_NET_ERR = 1;
inline constexpr uint8_t VIRTIO_NET_ACK_PENDING = 0xFF;

inline constexpr unsigned VIRTIO_MAX_CTRL_DATA = 2048;
/* How long a command waits for the device before it gives up. */
inline constexpr unsigned VIRTIO_CTRL_TIMEOUT_US = 1000000;
inline constexpr unsigned VIRTIO_CTRL_POLL_US = 100;

struct virtio_net_ctrl_hdr {
	uint8_t cls;
	uint8_t cmd;
};

/* The request as it sits at the start of the control header zone. */
struct virtio_ctrl_msg {
	virtio_net_ctrl_hdr hdr;
	uint8_t status;
	uint8_t data[VIRTIO_MAX_CTRL_DATA];
};
OVX_STATIC_ASSERT(sizeof(virtio_ctrl_msg) == 2051, "control message is 2051 bytes");
OVX_STATIC_ASSERT(offsetof(virtio_ctrl_msg, data) == 3, "command data at 3");

/* Sends `msg` with `pkt_num` data segments of `dlen` bytes each (laid out
 * one after the other in msg->data) and waits for the device. The
 * acknowledgement byte (0 success), or -1 when there is no control queue,
 * too few free descriptors, data larger than the message holds, or no
 * answer within VIRTIO_CTRL_TIMEOUT_US (the chain then stays with the
 * device until the next reset). */
int virtio_send_command(virtio_ctrl_queue *cvq, virtio_ctrl_msg *msg, const int *dlen, int pkt_num);

struct virtio_hw;

/* One MAC filter table as the command carries it. */
struct virtio_net_ctrl_mac {
	uint32_t entries;
	uint8_t macs[][6];
} __attribute__((packed));

/* Sets the number of active queue pairs: 0 or -EINVAL. */
int virtio_set_multiple_queues(ovx_eth_dev *dev, uint16_t nb_queues);
/* -1 without the MAC-address control feature, else the command's result. */
int virtio_mac_table_set(virtio_hw *hw, const virtio_net_ctrl_mac *uc, const virtio_net_ctrl_mac *mc);

void virtio_dev_promiscuous_enable(ovx_eth_dev *dev);
void virtio_dev_promiscuous_disable(ovx_eth_dev *dev);
void virtio_dev_allmulticast_enable(ovx_eth_dev *dev);
void virtio_dev_allmulticast_disable(ovx_eth_dev *dev);
/* 0 or negative (-EINVAL for an index past the 64 slots). */
int virtio_mac_addr_add(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t vmdq);
void virtio_mac_addr_remove(ovx_eth_dev *dev, uint32_t index);
void virtio_mac_addr_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr);
/* The command's result, or -ENOTSUP without the VLAN control feature. */
int virtio_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on);

} // namespace ovx::virtio

#endif
