/*
 * Receive and transmit bursts of the virtio port.
 */
#ifndef OVX_VIRTIO_RXTX_H
#define OVX_VIRTIO_RXTX_H

#include <stdint.h>
#include <string.h>

#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "virtqueue.h"

namespace ovx::virtio {

/* Packets returned per reclaim on the simple transmit path. */
inline constexpr uint16_t VIRTIO_TX_FREE_GROUP = 32;

/* The address the device is given for a transmit buffer: the IO address
 * (PCI) or the virtual address (virtio-user) of its data. */
static inline uint64_t vq_tx_buf_addr(const virtqueue *vq, const ovx_mbuf *m)
{
	uint64_t base;
	memcpy(&base, reinterpret_cast<const uint8_t *>(m) + vq->buf_addr_offset, sizeof(base));
	return base + m->data_off;
}

/* Packets the simple path gives back at once: 32, or half the packet
 * slots of a smaller ring (else it could never collect a whole group). */
static inline uint16_t virtio_tx_free_group(const virtqueue *vq)
{
	const uint16_t half = (uint16_t)(vq->size / 2);
	return half < VIRTIO_TX_FREE_GROUP ? half : VIRTIO_TX_FREE_GROUP;
}

/* Lays out the ring of a simple-path transmit queue: packet i in descriptor
 * i behind the shared header in descriptor half + i, available entries
 * fixed. `hdr_mem` is the device address of the header, `hdr_size` its
 * length. */
void virtio_tx_simple_ring_init(virtqueue *vq, uint64_t hdr_mem, uint16_t hdr_size);

/* Gives back one group of completed packets of a simple-path queue. */
void virtio_xmit_cleanup(virtqueue *vq);

/* Most packets one plain receive burst takes; it ends on a group of four. */
inline constexpr uint16_t VIRTIO_MBUF_BURST_SZ = 64;
inline constexpr uint16_t VIRTIO_DESC_PER_CACHELINE = 4;
/* Shortest frame delivered: an Ethernet header. */
inline constexpr uint32_t VIRTIO_MIN_FRAME_LEN = 14;

/* Adds `n` to the receive allocation failures of the queue's port. */
void virtio_rx_count_alloc_failure(const virtio_rx_queue *rxq, uint32_t n);

/* Offers `m` as one receive buffer (header in the last hdr_size bytes of
 * its headroom, frame behind it) and publishes it into the available ring
 * (the idx is left to the caller): 0, or -ENOSPC when no descriptor is free. */
int virtqueue_enqueue_recv_refill(virtqueue *vq, ovx_mbuf *m);
/* Puts a dropped buffer back into the ring; frees it when it cannot. */
void virtio_discard_rxbuf(virtqueue *vq, ovx_mbuf *m);
/* Applies the received header's checksum and segmentation requests to
 * `m`: 0, or -EINVAL for a request the driver does not accept. */
int virtio_rx_offload(ovx_mbuf *m, const virtio_net_hdr *hdr);
/* 1 when at least `n` used entries wait on the receive queue, else 0. */
int virtio_dev_rx_queue_done(void *rx_queue, uint16_t n);

/* Receive queue q is virtqueue 2q, sized at most its ring, filled from
 * `mp`: 0, or -EINVAL without that virtqueue, without a pool, or with a
 * pool whose buffers are no larger than the headroom. */
int virtio_dev_rx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			      const ovx_eth_rxconf *rx_conf, ovx_mempool *mp);
/* Fills the queue's free descriptors from its pool (at start): 0. */
int virtio_dev_rx_queue_setup_finish(ovx_eth_dev *dev, uint16_t queue_idx);
/* Drops what the device returned before start: buffers freed, descriptors
 * back on the free chain. */
void virtqueue_rxvq_flush(virtqueue *vq);

/* Port operations on the queues. The MTU is accepted (0) when at least 68
 * and its frame fits the device's limit and 9728 bytes, else -EINVAL. */
void virtio_dev_queue_release(void *queue);
int virtio_mtu_set(ovx_eth_dev *dev, uint16_t mtu);
int virtio_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id);
int virtio_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id);
inline constexpr uint32_t VIRTIO_ETHER_CRC_LEN = 4;

/* Burst functions over a virtio_rx_queue. Used elements are checked: an id
 * outside the ring or naming no buffer ends the burst; a length beyond the
 * offered buffer drops the buffer as an error. */
uint16_t virtio_recv_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t virtio_recv_mergeable_pkts(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);

/* Vector receive path: descriptor i always carries rx_buffers[i], the
 * available ring is fixed (entry i = i), buffers come back in ring order
 * and are rearmed 32 at a time. */
inline constexpr uint16_t VIRTIO_RX_VEC_GROUP = 8;
inline constexpr uint16_t VIRTIO_RX_VEC_REARM = 32;

/* Builds the queue's buffer template and the largest used length its
 * buffers allow (at start). */
void virtio_rxq_vec_setup(virtio_rx_queue *rxq);
/* Rearms VIRTIO_RX_VEC_REARM free descriptors from one bulk pool request
 * and publishes them: true, or false (the pool was short: counted as that
 * many allocation failures, nothing changed). */
bool virtio_rxq_rearm_vec(virtio_rx_queue *rxq);
/* Burst over a vector-path queue: a multiple of 8 packets at most, none
 * for fewer than 8 asked. A used element whose id is not its ring slot, or
 * whose length is shorter than the header or longer than the buffer,
 * frees that buffer and counts an error. */
uint16_t virtio_recv_pkts_vec(void *rx_queue, ovx_mbuf **rx_pkts, uint16_t nb_pkts);

/* Transmit-queue flags a queue must carry for the port to keep the simple
 * path: single segment, no VLAN insertion, no SCTP, UDP or TCP checksum. */
inline constexpr uint32_t VIRTIO_SIMPLE_FLAGS = 0x0F01;
inline constexpr uint16_t DEFAULT_TX_FREE_THRESH = 32;

/* Transmit queue q is virtqueue 2q + 1: 0, or -EINVAL without that
 * virtqueue or for a free threshold not below the ring size minus 3. */
int virtio_dev_tx_queue_setup(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t nb_desc, unsigned int socket_id,
			      const ovx_eth_txconf *tx_conf);
/* Lays out the simple-path ring when the port uses it (at start): 0. */
int virtio_dev_tx_queue_setup_finish(ovx_eth_dev *dev, uint16_t queue_idx);

/* Burst functions over a virtio_tx_queue. */
/* Any packet: several segments, offloads, VLAN insertion. Completed
 * chains are reclaimed lazily; used ids outside the ring are skipped. */
uint16_t virtio_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
uint16_t virtio_xmit_pkts_simple(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);

} // namespace ovx::virtio

#endif
