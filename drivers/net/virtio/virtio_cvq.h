/*
 * Commands over the control virtqueue: one synchronous request at a time,
 * issued by the control path of the port.
 */
#ifndef OVX_VIRTIO_CVQ_H
#define OVX_VIRTIO_CVQ_H

#include <stdint.h>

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

} // namespace ovx::virtio

#endif
