/*
 * The virtio port's set-up: PCI registration and probe, the device
 * initialisation (reset, feature negotiation, configuration reads) and the
 * virtqueues with their ring and header zones.
 */
#include "virtio_ethdev.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_ethdev_pci.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"
#include "virtio_cvq.h"
#include "virtio_pci.h"
#include "virtio_rxtx.h"
#include "virtio_stats.h"

#define VIRTIO_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio: " fmt "\n", ##__VA_ARGS__)

namespace ovx::virtio {

// The table starts zeroed, so an operation that is not assigned here stays null. Basic and
// extended statistics share one reset, and both queue directions share one release.
const eth_dev_ops virtio_eth_dev_ops = [] {
	eth_dev_ops ops{};
	ops.dev_configure = virtio_dev_configure;
	ops.dev_start = virtio_dev_start;
	ops.dev_stop = virtio_dev_stop;
	ops.dev_close = virtio_dev_close;
	ops.link_update = virtio_dev_link_update;
	ops.promiscuous_enable = virtio_dev_promiscuous_enable;
	ops.promiscuous_disable = virtio_dev_promiscuous_disable;
	ops.allmulticast_enable = virtio_dev_allmulticast_enable;
	ops.allmulticast_disable = virtio_dev_allmulticast_disable;
	ops.mac_addr_remove = virtio_mac_addr_remove;
	ops.mac_addr_add = virtio_mac_addr_add;
	ops.mac_addr_set = virtio_mac_addr_set;
	ops.vlan_filter_set = virtio_vlan_filter_set;
	ops.stats_get = virtio_dev_stats_get;
	ops.stats_reset = virtio_dev_stats_reset;
	ops.xstats_reset = virtio_dev_stats_reset;
	ops.xstats_get = virtio_dev_xstats_get;
	ops.xstats_get_names = virtio_dev_xstats_get_names;
	ops.queue_stats_mapping_set = virtio_dev_queue_stats_mapping_set;
	ops.mtu_set = virtio_mtu_set;
	ops.dev_info_get = virtio_dev_info_get;
	ops.vlan_offload_set = virtio_dev_vlan_offload_set;
	ops.rx_queue_setup = virtio_dev_rx_queue_setup;
	ops.rx_descriptor_done = virtio_dev_rx_queue_done;
	ops.tx_queue_setup = virtio_dev_tx_queue_setup;
	ops.rx_queue_release = virtio_dev_queue_release;
	ops.tx_queue_release = virtio_dev_queue_release;
	ops.rx_queue_intr_enable = virtio_dev_rx_queue_intr_enable;
	ops.rx_queue_intr_disable = virtio_dev_rx_queue_intr_disable;
	return ops;
}();

namespace {

/* Zones and records are taken from any socket. */
constexpr int kAnySocket = -1;
constexpr uint16_t kEtherHdrLen = 14;
constexpr uint16_t kEtherCrcLen = 4;

virtio_hw *hw_of(const ovx_eth_dev *eth_dev)
{
	return static_cast<virtio_hw *>(eth_dev->data->dev_private);
}

/* Reserves a zone, or finds the one a previous initialisation left under
 * that name. */
const ovx_memzone *vq_zone(const char *name, size_t len, unsigned align)
{
	// Zone names are fixed per port and queue, so a zone that is still reserved shows up as EEXIST
	// and is taken over with its old contents; the caller has to clear it.
	const ovx_memzone *mz = ovx_memzone_reserve_aligned(name, len, kAnySocket, 0, align);
	if (mz == nullptr && ovx_errno == EEXIST)
		mz = ovx_memzone_lookup(name);
	// A zone found by name keeps its first size, which may be too small if the queue has grown
	// since.
	if (mz != nullptr && mz->len < len)
		return nullptr;
	return mz;
}

/* Releases what one virtqueue holds; its table entry is cleared. */
void virtio_free_queue(virtio_hw *hw, uint16_t i)
{
	virtqueue *vq = hw->vqs[i];
	if (vq == nullptr)
		return;
	// The control queue has an even index, like a receive queue, so it must be recognised first.
	// With 2 pairs, indexes 0 to 3 are data queues and 4 is control.
	const bool ctrl = hw->ctrl != nullptr && i == 2 * hw->queue_pairs;
	if (ctrl) {
		ovx_memzone_free(vq->cq.virtio_net_hdr_mz);
		ovx_memzone_free(vq->cq.mz);
		hw->ctrl = nullptr;
	} else if (i & 1) {
		ovx_memzone_free(vq->txq.virtio_net_hdr_mz);
		ovx_memzone_free(vq->txq.mz);
	} else {
		ovx_free(vq->rx_buffers);
		ovx_memzone_free(vq->rxq.mz);
	}
	ovx_free(vq);
	hw->vqs[i] = nullptr;
}

uint16_t virtio_nr_vqs(const virtio_hw *hw)
{
	// The control queue follows the pairs: 4 pairs give 8 queues, or 9 with the control queue.
	return (uint16_t)(2 * hw->queue_pairs + (vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VQ) ? 1 : 0));
}

int virtio_init_queue(ovx_eth_dev *eth_dev, uint16_t i)
{
	virtio_hw *hw = hw_of(eth_dev);
	const bool ctrl = vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VQ) && i == 2 * hw->queue_pairs;
	const bool tx = !ctrl && (i & 1) != 0;
	const uint16_t n = VTPCI_OPS(hw)->get_queue_num(hw, i);
	// Ring positions are masked with size - 1, so other sizes cannot work. For 256, 256 & 255 is
	// 0; for 192, 192 & 191 is 128 and the queue is refused. Zero is tested separately because it
	// would pass the mask test.
	if (n == 0 || (n & (n - 1)) != 0) {
		VIRTIO_LOG(ERR, "port %u: queue %u has size %u, not a power of two", hw->port_id, i, n);
		return -EINVAL;
	}

	char name[OVX_MEMZONE_NAMESIZE];
	char hdr_name[OVX_MEMZONE_NAMESIZE];
	snprintf(name, sizeof(name), "port%d_vq%d", (int)eth_dev->data->port_id, (int)i);
	snprintf(hdr_name, sizeof(hdr_name), "port%d_vq%d_hdr", (int)eth_dev->data->port_id, (int)i);
	// Receive queues need no header zone, and a length of 0 skips that step below. A transmit
	// queue of 256 descriptors needs 256 * 144 = 36864 bytes.
	const size_t hdr_len = ctrl ? VIRTIO_CTRL_HDR_ZONE_SIZE : tx ? (size_t)n * sizeof(virtio_tx_hdr_entry) : 0;

	// The per-descriptor slots lie directly behind the virtqueue structure, in the same
	// allocation.
	auto *vq = static_cast<virtqueue *>(
		ovx_zmalloc_socket(name, sizeof(virtqueue) + (size_t)n * sizeof(vq_desc_slot), OVX_CACHE_LINE_SIZE,
				   kAnySocket));
	if (vq == nullptr)
		return -ENOMEM;
	hw->vqs[i] = vq;
	vq->port_hw = hw;
	vq->queue_index = i;
	vq->size = n;

	/* From here on virtio_free_queue releases whatever has been set. */
	const ovx_memzone *mz = vq_zone(name, vring_size(n), VIRTIO_PCI_VRING_ALIGN);
	if (mz == nullptr) {
		VIRTIO_LOG(ERR, "port %u: no ring zone for queue %u", hw->port_id, i);
		// The queue's record does not hold a zone yet, so this case is undone here. Later failures
		// leave the queue in the table, and virtio_alloc_queues releases it.
		ovx_free(vq);
		hw->vqs[i] = nullptr;
		return -ENOMEM;
	}
	// A virtio-user port is given virtual addresses, a PCI device I/O addresses. The same choice
	// applies to the ring, the header zone and the packet buffers.
	const bool user = hw->user_dev != nullptr;
	if (ctrl) {
		vq->cq.vq = vq;
		vq->cq.mz = mz;
		hw->ctrl = &vq->cq;
	} else if (tx) {
		vq->txq.vq = vq;
		vq->txq.mz = mz;
		vq->txq.port_id = eth_dev->data->port_id;
		vq->txq.queue_id = (uint16_t)(i / 2);
	} else {
		vq->rxq.vq = vq;
		vq->rxq.mz = mz;
		vq->rxq.port_id = eth_dev->data->port_id;
		vq->rxq.queue_id = (uint16_t)(i / 2);
	}
	// The zone may come from an earlier initialisation, and stale indexes would make the new ring
	// look as if it had work in it.
	memset(mz->addr, 0, mz->len);
	const uint64_t ring_mem = user ? (uint64_t)(uintptr_t)mz->addr : (uint64_t)mz->iova;
	int ret = vq_ring_init(vq, mz->addr, ring_mem, n);
	if (ret != 0)
		return ret;

	if (hdr_len != 0) {
		const ovx_memzone *hz = vq_zone(hdr_name, hdr_len, OVX_CACHE_LINE_SIZE);
		if (hz == nullptr) {
			VIRTIO_LOG(ERR, "port %u: no header zone for queue %u", hw->port_id, i);
			return -ENOMEM;
		}
		memset(hz->addr, 0, hdr_len);
		const uint64_t hdr_mem = user ? (uint64_t)(uintptr_t)hz->addr : (uint64_t)hz->iova;
		if (ctrl) {
			vq->cq.virtio_net_hdr_mz = hz;
			vq->cq.virtio_net_hdr_mem = hdr_mem;
		} else {
			vq->txq.virtio_net_hdr_mz = hz;
			vq->txq.virtio_net_hdr_mem = hdr_mem;
			/* Each entry's indirect table starts with that entry's header. */
			auto *entries = static_cast<virtio_tx_hdr_entry *>(hz->addr);
			// The indirect tables are prepared once. Links run 0 to 1, 1 to 2 and so on; the loop
			// leaves 8 in the last entry, which is then replaced by the end mark.
			for (uint16_t d = 0; d < n; d++) {
				vring_desc *t = entries[d].tx_indir;
				for (unsigned k = 0; k < VIRTIO_MAX_TX_INDIRECT; k++)
					t[k].next = (uint16_t)(k + 1);
				t[VIRTIO_MAX_TX_INDIRECT - 1].next = VQ_RING_DESC_CHAIN_END;
				// The header is at offset 0 of its entry, so entry d has its header at hdr_mem + d
				// * 144; for d = 2 that is 288 bytes in.
				t[0].addr = hdr_mem + (uint64_t)d * sizeof(virtio_tx_hdr_entry);
				t[0].len = hw->hdr_size;
				t[0].flags = VRING_DESC_F_NEXT;
			}
		}
	}
	if (!ctrl && !tx) {
		vq->rx_buffers = static_cast<ovx_mbuf **>(ovx_zmalloc_socket(
			"sw_ring", ((size_t)n + VIRTIO_RX_BUFFERS_PAD) * sizeof(ovx_mbuf *), OVX_CACHE_LINE_SIZE,
			kAnySocket));
		if (vq->rx_buffers == nullptr)
			return -ENOMEM;
	}
	// Tells the data path which mbuf field holds the address to put into a descriptor.
	vq->buf_addr_offset = user ? (uint16_t)offsetof(ovx_mbuf, buf_addr) : (uint16_t)offsetof(ovx_mbuf, buf_iova);

	// Comes last because the device learns the ring addresses here, so the ring must already be
	// cleared and laid out.
	if (VTPCI_OPS(hw)->setup_queue(hw, vq) < 0) {
		VIRTIO_LOG(ERR, "port %u: device refused queue %u", hw->port_id, i);
		return -EINVAL;
	}
	return 0;
}

int virtio_alloc_queues(ovx_eth_dev *eth_dev)
{
	virtio_hw *hw = hw_of(eth_dev);
	const uint16_t nr = virtio_nr_vqs(hw);
	// The table is zeroed, so when a queue fails halfway the clean-up finds null in the entries
	// not reached and skips them.
	hw->vqs = static_cast<virtqueue **>(ovx_zmalloc("vqs", nr * sizeof(virtqueue *), 0));
	if (hw->vqs == nullptr)
		return -ENOMEM;
	for (uint16_t i = 0; i < nr; i++) {
		const int ret = virtio_init_queue(eth_dev, i);
		if (ret < 0) {
			virtio_free_queues(hw);
			return ret;
		}
	}
	return 0;
}

// Binds one vector to each receive queue in use. Called from virtio_init_device after the queues
// exist, since set_queue_irq needs the virtqueue.
int virtio_configure_intr(ovx_eth_dev *eth_dev)
{
	virtio_hw *hw = hw_of(eth_dev);
	ovx_intr_handle *h = eth_dev->intr_handle;
	if (h == nullptr || !ovx_intr_cap_multiple(h)) {
		VIRTIO_LOG(ERR, "port %u: receive-queue interrupts need several vectors", hw->port_id);
		return -1;
	}
	if (ovx_intr_efd_enable(h, eth_dev->data->nb_rx_queues) != 0)
		return -1;
	// Kept over a re-initialisation; virtio_dev_close frees it and clears the pointer.
	if (h->intr_vec == nullptr) {
		h->intr_vec = static_cast<int *>(ovx_zmalloc("intr_vec", hw->queue_pairs * sizeof(int), 0));
		if (h->intr_vec == nullptr)
			return -1;
	}
	// The handler may be registered already, from the probe or an earlier pass. Removing it first
	// keeps it from being registered twice.
	ovx_intr_callback_unregister(h, virtio_interrupt_handler, eth_dev);
	ovx_intr_callback_register(h, virtio_interrupt_handler, eth_dev);
	if (ovx_intr_enable(h) < 0)
		return -1;
	/* A legacy device shows its queue-vector register only with MSI-X on. */
	if (hw->user_dev == nullptr && eth_dev->device != nullptr)
		hw->msix_state = vtpci_msix_detect(OVX_DEV_TO_PCI(eth_dev->device));
	for (uint16_t q = 0; q < eth_dev->data->nb_rx_queues && q < hw->queue_pairs; q++) {
		// Vector 0 is used for configuration changes, so queue vectors start at 1: receive queue 0
		// gets vector 1 and is virtqueue 0, receive queue 1 gets vector 2 and is virtqueue 2.
		h->intr_vec[q] = q + 1;
		if (VTPCI_OPS(hw)->set_queue_irq(hw, hw->vqs[2 * q], (uint16_t)(q + 1)) == VIRTIO_MSI_NO_VECTOR) {
			VIRTIO_LOG(ERR, "port %u: device refused vector %u", hw->port_id, q + 1);
			return -1;
		}
	}
	return 0;
}

/* A random locally administered unicast address. */
void virtio_random_mac(uint8_t mac[6])
{
	const uint64_t hi = (uint64_t)lrand48();
	// lrand48 yields 31 bits, so two draws are joined to cover the 6 bytes copied.
	const uint64_t v = (hi << 32) + (uint64_t)lrand48();
	memcpy(mac, &v, 6);
	// Bit 0 of the first byte marks a group address and bit 1 a locally administered one: 0x01
	// becomes 0x02, and 0xFF becomes 0xFE.
	mac[0] &= (uint8_t)~0x01;
	mac[0] |= 0x02;
}

int virtio_dev_init_primary(ovx_eth_dev *eth_dev)
{
	virtio_hw *hw = hw_of(eth_dev);
	// Allocated before the device is initialised, because virtio_init_device stores the port's
	// address in slot 0. Both failure paths below free it and clear the pointer.
	eth_dev->data->mac_addrs =
		static_cast<ovx_ether_addr *>(ovx_zmalloc("virtio", VIRTIO_MAX_MAC_ADDRS * OVX_ETHER_ADDR_LEN, 0));
	if (eth_dev->data->mac_addrs == nullptr)
		return -ENOMEM;
	hw->port_id = eth_dev->data->port_id;
	int ret = 0;
	// A virtio-user port has no PCI device to map, so it goes straight to the common
	// initialisation.
	if (hw->user_dev == nullptr) {
		ret = vtpci_init(OVX_DEV_TO_PCI(eth_dev->device), hw);
		if (ret != 0) {
			ovx_free(eth_dev->data->mac_addrs);
			eth_dev->data->mac_addrs = nullptr;
			return ret;
		}
	}
	ret = virtio_init_device(eth_dev, VIRTIO_PMD_DEFAULT_GUEST_FEATURES);
	if (ret < 0) {
		ovx_free(eth_dev->data->mac_addrs);
		eth_dev->data->mac_addrs = nullptr;
		return ret;
	}
	// The flag is decided during virtio_init_device, from the negotiated features and the MSI-X
	// state, so it can be tested only now.
	if (eth_dev->data->dev_flags & OVX_ETH_DEV_INTR_LSC)
		ovx_intr_callback_register(eth_dev->intr_handle, virtio_interrupt_handler, eth_dev);
	/* Bursts before start return nothing rather than calling through null. */
	virtio_set_rxtx_funcs(eth_dev);
	return 0;
}

} // namespace

void virtio_dev_free_mbufs(ovx_eth_dev *eth_dev)
{
	virtio_hw *hw = hw_of(eth_dev);
	if (hw == nullptr || hw->vqs == nullptr)
		return;
	// Kind 0 visits the receive queues at even indexes, kind 1 the transmit queues at odd ones.
	// The control queue holds no packet buffers and is left out.
	for (int kind = 0; kind < 2; kind++) {
		for (uint32_t q = 0; q < hw->queue_pairs; q++) {
			virtqueue *vq = hw->vqs[2 * q + kind];
			if (vq == nullptr)
				continue;
			while (ovx_mbuf *m = virtqueue_detatch_unused(vq))
				ovx_pktmbuf_free(m);
		}
	}
}

void virtio_free_queues(virtio_hw *hw)
{
	if (hw->vqs == nullptr)
		return;
	// Counts the control queue by hw->ctrl and not by the feature bit, so the count follows what
	// was really created. It is released last, which keeps hw->ctrl valid for the test in
	// virtio_free_queue.
	const uint16_t nr = (uint16_t)(2 * hw->queue_pairs + (hw->ctrl != nullptr ? 1 : 0));
	for (uint16_t i = 0; i < nr; i++)
		virtio_free_queue(hw, i);
	ovx_free(hw->vqs);
	hw->vqs = nullptr;
	hw->ctrl = nullptr;
}

} // namespace ovx::virtio

using namespace ovx::virtio;

int ovx::virtio::virtio_init_device(ovx_eth_dev *eth_dev, uint64_t req)
{
	virtio_hw *hw = hw_of(eth_dev);
	ovx_eth_dev_data *data = eth_dev->data;

	// The reset comes first: until then the device may still write into the buffers and rings that
	// are freed next.
	vtpci_reset(hw);
	if (hw->vqs != nullptr) {
		// Buffers go before queues, because they are found through the queues. Both steps use the
		// old queue_pairs, which is replaced further down.
		virtio_dev_free_mbufs(eth_dev);
		virtio_free_queues(hw);
	}
	vtpci_set_status(hw, VIRTIO_CONFIG_STATUS_ACK);
	vtpci_set_status(hw, VIRTIO_CONFIG_STATUS_DRIVER);

	const uint64_t host = VTPCI_OPS(hw)->get_features(hw);
	// The MTU is checked before negotiation, while the feature can still be left out of the
	// request. A device reporting 60, below the minimum of 68, then runs without it.
	if ((req & (1ULL << VIRTIO_NET_F_MTU)) && (host & (1ULL << VIRTIO_NET_F_MTU))) {
		uint16_t mtu = 0;
		vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_MTU_OFF, &mtu, sizeof(mtu));
		if (mtu < VIRTIO_MIN_MTU)
			req &= ~(1ULL << VIRTIO_NET_F_MTU);
	}
	// The negotiation takes only the device's bits as an argument; the wanted set is placed in
	// hw->features beforehand and replaced by the result.
	hw->features = req;
	hw->features = vtpci_negotiate_features(hw, host);
	if (hw->modern) {
		if (!vtpci_with_feature(hw, VIRTIO_F_VERSION_1)) {
			VIRTIO_LOG(ERR, "port %u: modern device without VERSION_1", hw->port_id);
			return -1;
		}
		vtpci_set_status(hw, VIRTIO_CONFIG_STATUS_FEATURES_OK);
		// A device that does not accept the chosen set leaves this bit clear, so the status has to
		// be read back.
		if (!(vtpci_get_status(hw) & VIRTIO_CONFIG_STATUS_FEATURES_OK)) {
			VIRTIO_LOG(ERR, "port %u: device refused the features", hw->port_id);
			return -1;
		}
	}
	// Recorded once the features are accepted; virtio_dev_configure compares against it to decide
	// whether the device must be initialised again.
	hw->requested_features = req;

	if (hw->user_dev == nullptr && eth_dev->device != nullptr) {
		ovx_pci_device *pci = OVX_DEV_TO_PCI(eth_dev->device);
		eth_dev->intr_handle = &pci->intr_handle;
		ovx_eth_copy_pci_info(eth_dev, pci);
	}
	// Set or cleared on each pass, since a new negotiation can change the answer. Without MSI-X
	// the port does not offer the link interrupt.
	if (vtpci_with_feature(hw, VIRTIO_NET_F_STATUS) && hw->msix_state != VIRTIO_MSIX_NONE)
		data->dev_flags |= OVX_ETH_DEV_INTR_LSC;
	else
		data->dev_flags &= ~(uint32_t)OVX_ETH_DEV_INTR_LSC;

	// The longer header is used with mergeable buffers and also on any VERSION_1 device. The size
	// must be known before the queues are built, because it goes into every transmit header
	// descriptor.
	hw->hdr_size = (vtpci_with_feature(hw, VIRTIO_NET_F_MRG_RXBUF) || vtpci_with_feature(hw, VIRTIO_F_VERSION_1))
			       ? sizeof(virtio_net_hdr_mrg_rxbuf)
			       : sizeof(virtio_net_hdr);

	if (vtpci_with_feature(hw, VIRTIO_NET_F_MAC)) {
		vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_MAC_OFF, hw->mac, 6);
	} else {
		// Without an address from the device a random one is made up and written back, so both
		// sides hold the same.
		virtio_random_mac(hw->mac);
		vtpci_write_dev_config(hw, VIRTIO_NET_CONFIG_MAC_OFF, hw->mac, 6);
	}
	if (data->mac_addrs != nullptr)
		memcpy(data->mac_addrs[0].addr_bytes, hw->mac, 6);

	if (vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VQ)) {
		uint8_t cfg_mac[6];
		vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_MAC_OFF, cfg_mac, 6);
		uint16_t status = 0;
		if (vtpci_with_feature(hw, VIRTIO_NET_F_STATUS))
			vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_STATUS_OFF, &status, sizeof(status));
		// Stays 1 when the device has no multiqueue feature.
		uint16_t pairs = 1;
		if (vtpci_with_feature(hw, VIRTIO_NET_F_MQ))
			vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_MAX_PAIRS_OFF, &pairs, sizeof(pairs));
		/* A device offering no pair would leave the port without queues. */
		hw->queue_pairs = pairs != 0 ? pairs : 1;
		if (vtpci_with_feature(hw, VIRTIO_NET_F_MTU)) {
			uint16_t mtu = 0;
			vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_MTU_OFF, &mtu, sizeof(mtu));
			if (mtu < VIRTIO_MIN_MTU) {
				VIRTIO_LOG(ERR, "port %u: device MTU %u below %u", hw->port_id, mtu, VIRTIO_MIN_MTU);
				return -1;
			}
			hw->mtu_limit = mtu;
			data->mtu = mtu;
		} else {
			// Largest payload that fits the receive limit after the link header, checksum and
			// virtio header: with a 12-byte header, 9728 - 14 - 4 - 12 = 9698.
			hw->mtu_limit = (uint16_t)(VIRTIO_MAX_RX_PKTLEN - kEtherHdrLen - kEtherCrcLen - hw->hdr_size);
		}
	} else {
		hw->queue_pairs = 1;
	}

	int ret = virtio_alloc_queues(eth_dev);
	if (ret < 0)
		return ret;
	if (data->conf.intr_conf.rxq && virtio_configure_intr(eth_dev) != 0)
		return -1;
	// Comes last, when every queue is set up and the vectors are bound, because the device may
	// start using the queues from here on.
	vtpci_reinit_complete(hw);
	return 0;
}

int ovx::virtio::eth_virtio_dev_init(ovx_eth_dev *eth_dev)
{
	eth_dev->dev_ops = &virtio_eth_dev_ops;
	// A secondary process attaches to a device the primary has already initialised: it must not
	// reset it, and only fills in pointers and mappings valid in its own address space.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		virtio_hw *hw = hw_of(eth_dev);
		if (hw == nullptr || hw->port_id >= VIRTIO_MAX_PORTS)
			return -1;
		virtio_hw_internal_entry &entry = virtio_hw_internal[hw->port_id];
		if (hw->user_dev != nullptr) {
			/* The virtio-user probe sets this process's table. */
			virtio_set_rxtx_funcs(eth_dev);
			return 0;
		}
		ovx_pci_device *pci = OVX_DEV_TO_PCI(eth_dev->device);
		// The primary recorded which kind of device it found; the secondary follows that and does
		// not probe again.
		if (hw->modern) {
			if (ovx_pci_map_device(pci) != 0)
				return -1;
			entry.ops = &modern_ops;
		} else {
			if (ovx_pci_ioport_map(pci, 0, &entry.io) != 0)
				return -1;
			entry.ops = &legacy_ops;
		}
		virtio_set_rxtx_funcs(eth_dev);
		return 0;
	}
	return virtio_dev_init_primary(eth_dev);
}

int ovx::virtio::eth_virtio_pci_probe(ovx_pci_driver *, ovx_pci_device *pci_dev)
{
	// sizeof(virtio_hw) is the size of the port's private data, which hw_of reads back from
	// dev_private.
	return ovx_eth_dev_pci_generic_probe(pci_dev, sizeof(virtio_hw), eth_virtio_dev_init);
}

namespace {

// The driver record takes this table without a length, so the all-zero entry marks its end.
constexpr ovx_pci_id pci_id_virtio_map[] = {
	{OVX_PCI_DEVICE(0x1AF4, 0x1000)},
	{OVX_PCI_DEVICE(0x1AF4, 0x1041)},
	{0, 0, 0, 0, 0},
};

// Not const, because the name is filled in just before registration.
ovx_pci_driver ovx_virtio_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = eth_virtio_pci_probe,
	.remove = eth_virtio_pci_remove,
	.id_table = pci_id_virtio_map,
	.drv_flags = 0,
};

} // namespace

OVX_INIT(ovx_virtio_pmd_init)
{
	ovx_virtio_pmd.driver.name = "net_virtio";
	// Without I/O port access the driver is not registered at all, so no device is probed with it.
	if (ovx_eal_iopl_init() != 0) {
		VIRTIO_LOG(ERR, "IOPL call failed - cannot use virtio PMD");
		return;
	}
	ovx_pci_register(&ovx_virtio_pmd);
}

/* Gives the information record net_virtio_pmd_info. */
OVX_PMD_INFO_PCI(net_virtio, "* igb_uio | uio_pci_generic | vfio-pci", pci_id_virtio_map);
