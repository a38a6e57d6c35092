#include "virtio_cvq.h"

#include <string.h>
#include <unistd.h>

#include <chrono>

#include "ovx_log.h"
#include "ovx_memzone.h"
#include "virtio_hw.h"
#include "virtio_pci.h"

namespace ovx::virtio {

namespace {

/* Gives back every chain the device has returned; ids outside the ring
 * are skipped (a confused device must not make the driver free what it
 * does not own). */
void reclaim_used(virtqueue *vq)
{
	while (virtqueue_nused(vq) != 0) {
		const vring_used_elem &e = vq->vq_ring.used->ring[vq->used_next & (vq->size - 1)];
		const uint32_t id = e.id;
		vq->used_next++;
		if (id >= vq->size || vq_ring_free_chain(vq, (uint16_t)id) != 0)
			OVX_LOG(ERR, PMD, "virtio: control queue: bad used element %u\n", id);
	}
}

} // namespace

int virtio_send_command(virtio_ctrl_queue *cvq, virtio_ctrl_msg *msg, const int *dlen, int pkt_num)
{
	msg->status = VIRTIO_NET_ACK_PENDING;
	if (cvq == nullptr || cvq->vq == nullptr || cvq->virtio_net_hdr_mz == nullptr) {
		OVX_LOG(ERR, PMD, "virtio: no control queue\n");
		return -1;
	}
	virtqueue *vq = cvq->vq;
	reclaim_used(vq);
	size_t total = 0;
	for (int k = 0; k < pkt_num; k++) {
		if (dlen[k] < 0)
			return -1;
		total += (size_t)dlen[k];
	}
	if (pkt_num < 0 || total > VIRTIO_MAX_CTRL_DATA || vq->free_count < pkt_num + 2) {
		OVX_LOG(ERR, PMD, "virtio: control command does not fit (%d free)\n", vq->free_count);
		return -1;
	}

	auto *zone = static_cast<virtio_ctrl_msg *>(cvq->virtio_net_hdr_mz->addr);
	memcpy(zone, msg, sizeof(*msg));

	const uint16_t n = (uint16_t)(pkt_num + 2);
	const int head = vq_ring_take_chain(vq, nullptr, n);
	if (head < 0)
		return -1;
	vring_desc *desc = vq->vq_ring.desc;
	const uint64_t base = cvq->virtio_net_hdr_mem;
	uint16_t i = (uint16_t)head;
	desc[i] = {base, sizeof(virtio_net_ctrl_hdr), VRING_DESC_F_NEXT, desc[i].next};
	uint64_t off = offsetof(virtio_ctrl_msg, data);
	for (int k = 0; k < pkt_num; k++) {
		i = desc[i].next;
		desc[i] = {base + off, (uint32_t)dlen[k], VRING_DESC_F_NEXT, desc[i].next};
		off += (uint64_t)dlen[k];
	}
	i = desc[i].next;
	desc[i] = {base + offsetof(virtio_ctrl_msg, status), sizeof(uint8_t), VRING_DESC_F_WRITE, desc[i].next};

	vq_publish_head(vq, (uint16_t)head);
	vq_update_avail_idx(vq);
	virtio_hw *hw = vq->port_hw;
	VTPCI_OPS(hw)->notify_queue(hw, vq);

	/* A device that never answers must not hang the control thread. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(VIRTIO_CTRL_TIMEOUT_US);
	while (virtqueue_nused(vq) == 0) {
		if (std::chrono::steady_clock::now() >= deadline) {
			OVX_LOG(ERR, PMD, "virtio: control command %u/%u not answered\n", msg->hdr.cls,
				msg->hdr.cmd);
			return -1;
		}
		usleep(VIRTIO_CTRL_POLL_US);
	}
	reclaim_used(vq);
	return __atomic_load_n(&zone->status, __ATOMIC_ACQUIRE);
}

} // namespace ovx::virtio
