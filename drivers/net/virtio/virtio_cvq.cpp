/*
 * Runs the port's control commands over the control virtqueue and waits for each answer. The port
 * operations build a message, with one data segment through send_simple or two through
 * virtio_mac_table_set, and virtio_send_command copies it into the queue's header zone, describes
 * it with a descriptor chain, notifies the device and polls the used ring. Zone and ring are
 * shared by all commands and no lock is taken here, so callers must not overlap. A result of 0 is
 * success; anything else is -1 or the status byte the device left.
 */
#include "virtio_cvq.h"
#include <errno.h>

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
		// used_next counts on past the end of the ring and the mask picks the slot, which needs a
		// power-of-two size: with 256 entries, count 257 reads slot 1.
		const vring_used_elem &e = vq->vq_ring.used->ring[vq->used_next & (vq->size - 1)];
		// The element lies in memory the device writes, so the id is copied once and that copy is
		// both checked and used.
		const uint32_t id = e.id;
		vq->used_next++;
		// The range test comes before the cast: an id of 65536 would otherwise shrink to 0 and
		// free the wrong chain. The element is already counted as consumed, so a bad one cannot
		// keep the loop running.
		if (id >= vq->size || vq_ring_free_chain(vq, (uint16_t)id) != 0)
			OVX_LOG(ERR, PMD, "virtio: control queue: bad used element %u\n", id);
	}
}

} // namespace

int virtio_send_command(virtio_ctrl_queue *cvq, virtio_ctrl_msg *msg, const int *dlen, int pkt_num)
{
	// Copied into the zone with the rest of the message; if the device returns the chain without
	// writing a status, the result is 255 and not success.
	msg->status = VIRTIO_NET_ACK_PENDING;
	if (cvq == nullptr || cvq->vq == nullptr || cvq->virtio_net_hdr_mz == nullptr) {
		OVX_LOG(ERR, PMD, "virtio: no control queue\n");
		return -1;
	}
	virtqueue *vq = cvq->vq;
	// Picks up chains answered after an earlier command gave up. Their descriptors count as free
	// again, and the wait below does not end on an old answer.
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

	// Header, data segments and status byte take one descriptor each. Segments of 22 and 10 bytes
	// make 4 descriptors, at offsets 0, 3, 25 and 2 of the message.
	const uint16_t n = (uint16_t)(pkt_num + 2);
	const int head = vq_ring_take_chain(vq, nullptr, n);
	if (head < 0)
		return -1;
	vring_desc *desc = vq->vq_ring.desc;
	const uint64_t base = cvq->virtio_net_hdr_mem;
	/* The chain is walked by the driver's links: the table's next fields
	 * are for the device to read, and it may have rewritten them. */
	uint16_t i = (uint16_t)head;
	desc[i] = {base, sizeof(virtio_net_ctrl_hdr), VRING_DESC_F_NEXT, vq_desc_next(vq, i)};
	uint64_t off = offsetof(virtio_ctrl_msg, data);
	for (int k = 0; k < pkt_num; k++) {
		i = vq_desc_next(vq, i);
		desc[i] = {base + off, (uint32_t)dlen[k], VRING_DESC_F_NEXT, vq_desc_next(vq, i)};
		off += (uint64_t)dlen[k];
	}
	i = vq_desc_next(vq, i);
	// The status sits before the data in memory but last in the chain, and is the one part the
	// device may write.
	desc[i] = {base + offsetof(virtio_ctrl_msg, status), sizeof(uint8_t), VRING_DESC_F_WRITE, vq_desc_next(vq, i)};

	vq_publish_head(vq, (uint16_t)head);
	// The index moves only after the descriptors and the ring entry are filled in, since the
	// device may read them as soon as it sees the new index.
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
	// The answer is in the zone; the caller's msg still holds the pending value.
	return __atomic_load_n(&zone->status, __ATOMIC_ACQUIRE);
}

} // namespace ovx::virtio

namespace ovx::virtio {

namespace {

virtio_hw *hw_of(ovx_eth_dev *dev) { return static_cast<virtio_hw *>(dev->data->dev_private); }

// Copies `len` bytes without a check, so `len` must fit msg.data. A port without a control queue
// gets -1 from virtio_send_command.
int send_simple(virtio_hw *hw, uint8_t cls, uint8_t cmd, const void *data, int len)
{
	virtio_ctrl_msg msg{};
	msg.hdr.cls = cls;
	msg.hdr.cmd = cmd;
	memcpy(msg.data, data, (size_t)len);
	return virtio_send_command(hw->ctrl, &msg, &len, 1);
}

void rx_mode(ovx_eth_dev *dev, uint8_t cmd, uint8_t on)
{
	virtio_hw *hw = hw_of(dev);
	if (!vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_RX)) {
		OVX_LOG(INFO, PMD, "virtio: receive-mode control not negotiated\n");
		return;
	}
	if (send_simple(hw, VIRTIO_NET_CTRL_RX, cmd, &on, 1) != 0)
		OVX_LOG(ERR, PMD, "virtio: receive-mode command %u failed\n", cmd);
}

/* A filter table of up to 64 addresses, in the command's wire form. */
struct mac_table {
	uint32_t entries = 0;
	// Byte arrays need no padding after the count, so the layout matches virtio_net_ctrl_mac and
	// the callers can cast. Slots past `entries` stay unset and are not sent.
	uint8_t macs[VIRTIO_MAX_MAC_ADDRS][6];
	int wire_len() const { return (int)(sizeof(uint32_t) + 6 * entries); }
	void add(const ovx_ether_addr &a) { memcpy(macs[entries++], a.addr_bytes, 6); }
};

} // namespace

int virtio_mac_table_set(virtio_hw *hw, const virtio_net_ctrl_mac *uc, const virtio_net_ctrl_mac *mc)
{
	if (!vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_MAC_ADDR)) {
		OVX_LOG(INFO, PMD, "virtio: MAC filter table not supported\n");
		return -1;
	}
	virtio_ctrl_msg msg{};
	msg.hdr.cls = VIRTIO_NET_CTRL_MAC;
	msg.hdr.cmd = VIRTIO_NET_CTRL_MAC_TABLE_SET;
	// Each table is a 4-byte count and 6 bytes per address: three unicast and one multicast
	// address give 22 and 10 bytes. An empty table still sends its count.
	const int len[2] = {(int)(sizeof(uint32_t) + 6 * uc->entries), (int)(sizeof(uint32_t) + 6 * mc->entries)};
	if ((size_t)len[0] + (size_t)len[1] > sizeof(msg.data))
		return -1;
	memcpy(msg.data, uc, (size_t)len[0]);
	memcpy(msg.data + len[0], mc, (size_t)len[1]);
	const int ret = virtio_send_command(hw->ctrl, &msg, len, 2);
	if (ret != 0)
		OVX_LOG(ERR, PMD, "virtio: MAC filter table command failed\n");
	return ret;
}

int virtio_set_multiple_queues(ovx_eth_dev *dev, uint16_t nb_queues)
{
	const int ret = send_simple(hw_of(dev), VIRTIO_NET_CTRL_MQ, VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET, &nb_queues,
				    sizeof(nb_queues));
	if (ret != 0) {
		OVX_LOG(ERR, PMD, "virtio: setting %u queue pairs failed\n", nb_queues);
		return -EINVAL;
	}
	return 0;
}

void virtio_dev_promiscuous_enable(ovx_eth_dev *dev) { rx_mode(dev, VIRTIO_NET_CTRL_RX_PROMISC, 1); }
void virtio_dev_promiscuous_disable(ovx_eth_dev *dev) { rx_mode(dev, VIRTIO_NET_CTRL_RX_PROMISC, 0); }
void virtio_dev_allmulticast_enable(ovx_eth_dev *dev) { rx_mode(dev, VIRTIO_NET_CTRL_RX_ALLMULTI, 1); }
void virtio_dev_allmulticast_disable(ovx_eth_dev *dev) { rx_mode(dev, VIRTIO_NET_CTRL_RX_ALLMULTI, 0); }

int virtio_mac_addr_add(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t)
{
	if (index >= VIRTIO_MAX_MAC_ADDRS) {
		OVX_LOG(ERR, PMD, "virtio: MAC address index %u out of range\n", index);
		return -EINVAL;
	}
	mac_table uc, mc;
	const ovx_ether_addr *addrs = dev->data->mac_addrs;
	for (uint32_t i = 0; i < VIRTIO_MAX_MAC_ADDRS; i++) {
		// The new address comes from the argument, so the result does not depend on whether the
		// port's array already holds it.
		const ovx_ether_addr &a = i == index ? *mac_addr : addrs[i];
		(ovx_is_multicast_ether_addr(&a) ? mc : uc).add(a);
	}
	return virtio_mac_table_set(hw_of(dev), reinterpret_cast<const virtio_net_ctrl_mac *>(&uc),
				    reinterpret_cast<const virtio_net_ctrl_mac *>(&mc));
}

void virtio_mac_addr_remove(ovx_eth_dev *dev, uint32_t index)
{
	if (index >= VIRTIO_MAX_MAC_ADDRS) {
		OVX_LOG(ERR, PMD, "virtio: MAC address index %u out of range\n", index);
		return;
	}
	mac_table uc, mc;
	const ovx_ether_addr *addrs = dev->data->mac_addrs;
	for (uint32_t i = 0; i < VIRTIO_MAX_MAC_ADDRS; i++) {
		// The array may still hold the address being removed, so its slot is skipped by index; an
		// all-zero address marks an empty slot.
		if (i == index || ovx_is_zero_ether_addr(&addrs[i]))
			continue;
		(ovx_is_multicast_ether_addr(&addrs[i]) ? mc : uc).add(addrs[i]);
	}
	virtio_mac_table_set(hw_of(dev), reinterpret_cast<const virtio_net_ctrl_mac *>(&uc),
			     reinterpret_cast<const virtio_net_ctrl_mac *>(&mc));
}

// Prefers the control command and falls back to writing the configuration space. With neither
// feature only the driver's own copy in hw->mac changes.
void virtio_mac_addr_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr)
{
	virtio_hw *hw = hw_of(dev);
	memcpy(hw->mac, mac_addr->addr_bytes, 6);
	if (vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_MAC_ADDR)) {
		if (send_simple(hw, VIRTIO_NET_CTRL_MAC, VIRTIO_NET_CTRL_MAC_ADDR_SET, mac_addr->addr_bytes, 6) != 0)
			OVX_LOG(ERR, PMD, "virtio: setting the MAC address failed\n");
	} else if (vtpci_with_feature(hw, VIRTIO_NET_F_MAC)) {
		vtpci_write_dev_config(hw, VIRTIO_NET_CONFIG_MAC_OFF, mac_addr->addr_bytes, 6);
	}
}

int virtio_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	virtio_hw *hw = hw_of(dev);
	if (!vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VLAN))
		return -ENOTSUP;
	return send_simple(hw, VIRTIO_NET_CTRL_VLAN, on ? VIRTIO_NET_CTRL_VLAN_ADD : VIRTIO_NET_CTRL_VLAN_DEL, &vlan_id,
			   sizeof(vlan_id));
}

} // namespace ovx::virtio
