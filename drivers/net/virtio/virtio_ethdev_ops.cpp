/*
 * The virtio port's life-cycle operations: configure (feature request and
 * path choice), start (queue filling, interrupts, burst selection), stop,
 * close, PCI remove, the configuration-change interrupt, the link, the
 * device information and the VLAN offload switch.
 */
#include <errno.h>
#include <string.h>

#include "ovx_cpuflags.h"
#include "ovx_eal.h"
#include "ovx_ethdev_pci.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "virtio_cvq.h"
#include "virtio_ethdev.h"
#include "virtio_pci.h"
#include "virtio_rxtx.h"

#define VIRTIO_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio: " fmt "\n", ##__VA_ARGS__)

namespace ovx::virtio {

namespace {

virtio_hw *hw_of(const ovx_eth_dev *dev) { return static_cast<virtio_hw *>(dev->data->dev_private); }

constexpr uint64_t bit(unsigned b) { return 1ULL << b; }

// False for virtio-user ports and after removal has cleared the device pointer; there is no PCI
// configuration space to look at then.
bool is_pci_port(const ovx_eth_dev *dev) { return hw_of(dev)->user_dev == nullptr && dev->device != nullptr; }

/* MSI-X may have been switched by the interrupt calls: a legacy device
 * moves its configuration window with it. */
void refresh_msix(ovx_eth_dev *dev)
{
	if (is_pci_port(dev))
		hw_of(dev)->msix_state = vtpci_msix_detect(OVX_DEV_TO_PCI(dev->device));
}

bool intr_asked(const ovx_eth_dev *dev)
{
	return dev->data->conf.intr_conf.lsc || dev->data->conf.intr_conf.rxq;
}

void intr_disable(ovx_eth_dev *dev)
{
	if (dev->intr_handle != nullptr)
		ovx_intr_disable(dev->intr_handle);
	refresh_msix(dev);
}

int intr_enable(ovx_eth_dev *dev)
{
	// A port without an interrupt handle counts as a failure here, whereas intr_disable quietly
	// accepts it.
	const int ret = dev->intr_handle != nullptr ? ovx_intr_enable(dev->intr_handle) : -EINVAL;
	refresh_msix(dev);
	return ret;
}

} // namespace

void virtio_set_rxtx_funcs(ovx_eth_dev *dev)
{
	const virtio_hw *hw = hw_of(dev);
	// The vector path wins over the mergeable one, which wins over the plain one.
	// virtio_dev_configure clears vector_rx when mergeable buffers are negotiated, so the first
	// two do not compete.
	eth_rx_burst_t rx = virtio_recv_pkts;
	if (hw->vector_rx)
		rx = virtio_recv_pkts_vec;
	else if (vtpci_with_feature(hw, VIRTIO_NET_F_MRG_RXBUF))
		rx = virtio_recv_mergeable_pkts;
	const eth_tx_burst_t tx = hw->simple_tx ? virtio_xmit_pkts_simple : virtio_xmit_pkts;
	// Each pointer is replaced whole, so a thread polling the port sees the old or the new
	// function. The two stores are not ordered against each other.
	__atomic_store_n(&dev->rx_burst, rx, __ATOMIC_RELAXED);
	__atomic_store_n(&dev->tx_burst, tx, __ATOMIC_RELAXED);
}

int virtio_dev_configure(ovx_eth_dev *dev)
{
	virtio_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	int ret;

	/* Receive-queue vectors are bound while the device is initialised. */
	if (dev->data->conf.intr_conf.rxq) {
		// Repeats the last request, only to have the vectors bound. If the offloads below change
		// the request, the device is initialised once more and that pass binds them again.
		ret = virtio_init_device(dev, hw->requested_features);
		if (ret < 0) {
			VIRTIO_LOG(ERR, "port %u: re-initialisation for queue interrupts failed", hw->port_id);
			return ret;
		}
	}

	// Built from the defaults each time, so an offload that is switched off also loses its feature
	// bit. Turning on checksum adds one bit, large receive offload two.
	uint64_t req = VIRTIO_PMD_DEFAULT_GUEST_FEATURES;
	if (rxmode.hw_ip_checksum)
		req |= bit(VIRTIO_NET_F_GUEST_CSUM);
	if (rxmode.enable_lro)
		req |= bit(VIRTIO_NET_F_GUEST_TSO4) | bit(VIRTIO_NET_F_GUEST_TSO6);
	// Re-initialising frees and recreates all virtqueues, so it is skipped when the request is the
	// same.
	if (req != hw->requested_features) {
		ret = virtio_init_device(dev, req);
		if (ret < 0)
			return ret;
	}

	// Asking for a feature does not mean getting it, so the negotiated set is tested after the
	// initialisation.
	if (rxmode.hw_ip_checksum && !vtpci_with_feature(hw, VIRTIO_NET_F_GUEST_CSUM)) {
		VIRTIO_LOG(ERR, "port %u: receive checksum offload not available", hw->port_id);
		return -ENOTSUP;
	}
	if (rxmode.enable_lro &&
	    (!vtpci_with_feature(hw, VIRTIO_NET_F_GUEST_TSO4) || !vtpci_with_feature(hw, VIRTIO_NET_F_GUEST_TSO6))) {
		VIRTIO_LOG(ERR, "port %u: large receive offload not available", hw->port_id);
		return -ENOTSUP;
	}
	hw->vlan_strip = rxmode.hw_vlan_strip;
	if (rxmode.hw_vlan_filter && !vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VLAN)) {
		VIRTIO_LOG(ERR, "port %u: VLAN filtering not available", hw->port_id);
		return -ENOTSUP;
	}

	if (dev->data->dev_flags & OVX_ETH_DEV_INTR_LSC) {
		// Vector 0 belongs to configuration changes; the receive queues use 1 and up. A refusal
		// shows in the value handed back.
		if (VTPCI_OPS(hw)->set_config_irq(hw, 0) == VIRTIO_MSI_NO_VECTOR) {
			VIRTIO_LOG(ERR, "port %u: configuration vector refused", hw->port_id);
			return -EBUSY;
		}
	}

	// Start from the fast paths and withdraw them: both need NEON and no mergeable buffers, and
	// receive checksum rules out only the vector receive path.
	hw->vector_rx = 1;
	hw->simple_tx = 1;
	if (ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) != 1 || vtpci_with_feature(hw, VIRTIO_NET_F_MRG_RXBUF)) {
		hw->vector_rx = 0;
		hw->simple_tx = 0;
	}
	if (rxmode.hw_ip_checksum)
		hw->vector_rx = 0;
	return 0;
}

int virtio_dev_start(ovx_eth_dev *dev)
{
	virtio_hw *hw = hw_of(dev);
	ovx_eth_dev_data *data = dev->data;
	if (hw->vqs == nullptr)
		return -EINVAL;

	// The queues are filled before interrupts are enabled and before the device is notified, so
	// buffers are in place when traffic starts.
	for (uint16_t q = 0; q < data->nb_rx_queues; q++) {
		const int ret = virtio_dev_rx_queue_setup_finish(dev, q);
		if (ret < 0)
			return ret;
	}
	for (uint16_t q = 0; q < data->nb_tx_queues; q++) {
		const int ret = virtio_dev_tx_queue_setup_finish(dev, q);
		if (ret < 0)
			return ret;
	}

	// The wish comes from the configuration, the ability from the flag virtio_init_device set.
	if (data->conf.intr_conf.lsc && !(data->dev_flags & OVX_ETH_DEV_INTR_LSC)) {
		VIRTIO_LOG(ERR, "port %u: link-state interrupt not supported", hw->port_id);
		return -ENOTSUP;
	}
	if (intr_asked(dev)) {
		// Both calls look up the MSI-X state again, so the device configuration reads that follow
		// use the right offset.
		intr_disable(dev);
		if (intr_enable(dev) < 0) {
			VIRTIO_LOG(ERR, "port %u: interrupts cannot be enabled", hw->port_id);
			return -EIO;
		}
	}

	if (hw->queue_pairs > 1) {
		// Queues are switched on in pairs, so the larger direction decides: 4 receive and 2
		// transmit queues ask for 4 pairs. With a single pair there is nothing to choose and no
		// command is sent.
		const uint16_t pairs = data->nb_rx_queues > data->nb_tx_queues ? data->nb_rx_queues : data->nb_tx_queues;
		if (virtio_set_multiple_queues(dev, pairs) != 0)
			return -EINVAL;
	}

	for (uint16_t q = 0; q < data->nb_rx_queues; q++) {
		// Receive queue q is virtqueue 2q and transmit queue q is 2q + 1: for q = 1 these are 2
		// and 3.
		virtqueue *vq = hw->vqs[2 * q];
		virtqueue_rxvq_flush(vq);
		VTPCI_OPS(hw)->notify_queue(hw, vq);
	}
	for (uint16_t q = 0; q < data->nb_tx_queues; q++)
		VTPCI_OPS(hw)->notify_queue(hw, hw->vqs[2 * q + 1]);

	virtio_set_rxtx_funcs(dev);
	// Set before the link is read, because virtio_dev_link_update reports down for a port that is
	// not started.
	hw->started = 1;
	(void)virtio_dev_link_update(dev, 0);
	return 0;
}

void virtio_dev_stop(ovx_eth_dev *dev)
{
	virtio_hw *hw = hw_of(dev);
	// Interrupts go off first, so that a late configuration interrupt does not bring the link up
	// again after it is stored as down.
	if (intr_asked(dev))
		intr_disable(dev);
	hw->started = 0;
	const ovx_eth_link down{};
	ovx_eth_link_store(dev, &down);
}

void virtio_dev_close(ovx_eth_dev *dev)
{
	virtio_hw *hw = hw_of(dev);
	ovx_eth_dev_data *data = dev->data;
	// The vectors are withdrawn while the virtqueues still exist, since set_queue_irq is given the
	// queue.
	if (data->dev_flags & OVX_ETH_DEV_INTR_LSC)
		(void)VTPCI_OPS(hw)->set_config_irq(hw, VIRTIO_MSI_NO_VECTOR);
	if (data->conf.intr_conf.rxq && hw->vqs != nullptr)
		for (uint16_t q = 0; q < data->nb_rx_queues && q < hw->queue_pairs; q++)
			(void)VTPCI_OPS(hw)->set_queue_irq(hw, hw->vqs[2 * q], VIRTIO_MSI_NO_VECTOR);
	if (intr_asked(dev) && dev->intr_handle != nullptr) {
		intr_disable(dev);
		ovx_intr_efd_disable(dev->intr_handle);
		ovx_free(dev->intr_handle->intr_vec);
		// Cleared so that the next virtio_configure_intr allocates a new array.
		dev->intr_handle->intr_vec = nullptr;
	}
	// The device must let go of the rings and buffers before their memory is freed; the buffers
	// follow next, as they are found through the queues.
	vtpci_reset(hw);
	virtio_dev_free_mbufs(dev);
	virtio_free_queues(hw);
	/* The class frees its queue tables next: nothing may point into the
	 * virtqueues just freed. */
	for (uint16_t q = 0; q < data->nb_rx_queues; q++)
		data->rx_queues[q] = nullptr;
	for (uint16_t q = 0; q < data->nb_tx_queues; q++)
		data->tx_queues[q] = nullptr;
}

int virtio_dev_link_update(ovx_eth_dev *dev, int)
{
	virtio_hw *hw = hw_of(dev);
	ovx_eth_link link{};
	link.link_speed = OVX_ETH_SPEED_NUM_10G;
	link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
	link.link_autoneg = OVX_ETH_LINK_FIXED;
	link.link_status = OVX_ETH_LINK_DOWN;
	if (hw->started) {
		// The configuration field is only meaningful with the status feature; without it a started
		// port counts as up.
		if (vtpci_with_feature(hw, VIRTIO_NET_F_STATUS)) {
			uint16_t status = 0;
			vtpci_read_dev_config(hw, VIRTIO_NET_CONFIG_STATUS_OFF, &status, sizeof(status));
			link.link_status = (status & VIRTIO_NET_S_LINK_UP) ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
		} else {
			link.link_status = OVX_ETH_LINK_UP;
		}
	}
	// The link record is handled as one 64-bit word and swapped in a single step, so a reader
	// never sees a new speed with an old status and the previous value is not lost.
	uint64_t want;
	memcpy(&want, &link, sizeof(want));
	const uint64_t was = __atomic_exchange_n(reinterpret_cast<uint64_t *>(&dev->data->link), want, __ATOMIC_ACQ_REL);
	ovx_eth_link old;
	memcpy(&old, &was, sizeof(old));
	// Only the status is compared. Down to up gives 0, up to up gives -1; the interrupt handler
	// runs the callbacks only on 0.
	return old.link_status == link.link_status ? -1 : 0;
}

void virtio_interrupt_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	virtio_hw *hw = hw_of(dev);
	/* Reading the status acknowledges the interrupt. */
	const uint8_t isr = vtpci_isr(hw);
	// Re-enabled before the link is examined, so a change that comes during the callbacks raises a
	// new interrupt.
	if (intr_enable(dev) < 0)
		VIRTIO_LOG(ERR, "port %u: interrupt not re-enabled", hw->port_id);
	if ((isr & VIRTIO_PCI_ISR_CONFIG) && virtio_dev_link_update(dev, 0) == 0)
		_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
}

void virtio_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	virtio_hw *hw = hw_of(dev);
	info->speed_capa = OVX_ETH_LINK_SPEED_10G;
	info->device = is_pci_port(dev) ? dev->device : nullptr;
	// The device's pair count is capped by the driver's limit: 200 pairs are reported as 128
	// queues, 4 pairs as 4.
	const uint16_t queues = hw->queue_pairs < VIRTIO_MAX_RX_QUEUES ? (uint16_t)hw->queue_pairs : VIRTIO_MAX_RX_QUEUES;
	info->max_rx_queues = queues;
	info->max_tx_queues = queues < VIRTIO_MAX_TX_QUEUES ? queues : VIRTIO_MAX_TX_QUEUES;
	info->min_rx_bufsize = VIRTIO_MIN_RX_BUFSIZE;
	info->max_rx_pktlen = VIRTIO_MAX_RX_PKTLEN;
	info->max_mac_addrs = VIRTIO_MAX_MAC_ADDRS;
	info->default_txconf = {};
	info->default_txconf.txq_flags = OVX_ETH_TXQ_FLAGS_NOOFFLOADS;

	/* Receive offloads are what the device offers, transmit offloads what
	 * was negotiated. */
	const uint64_t offered = VTPCI_OPS(hw) != nullptr ? VTPCI_OPS(hw)->get_features(hw) : 0;
	info->rx_offload_capa = 0;
	if (offered & bit(VIRTIO_NET_F_GUEST_CSUM))
		info->rx_offload_capa |= OVX_ETH_RX_OFFLOAD_UDP_CKSUM | OVX_ETH_RX_OFFLOAD_TCP_CKSUM;
	const uint64_t guest_tso = bit(VIRTIO_NET_F_GUEST_TSO4) | bit(VIRTIO_NET_F_GUEST_TSO6);
	// Large receive offload needs both the IPv4 and the IPv6 bit, hence the comparison with the
	// whole mask; one bit alone is not enough.
	if ((offered & guest_tso) == guest_tso)
		info->rx_offload_capa |= OVX_ETH_RX_OFFLOAD_TCP_LRO;
	info->tx_offload_capa = 0;
	if (vtpci_with_feature(hw, VIRTIO_NET_F_CSUM))
		info->tx_offload_capa |= OVX_ETH_TX_OFFLOAD_UDP_CKSUM | OVX_ETH_TX_OFFLOAD_TCP_CKSUM;
	if (vtpci_with_feature(hw, VIRTIO_NET_F_HOST_TSO4) && vtpci_with_feature(hw, VIRTIO_NET_F_HOST_TSO6))
		info->tx_offload_capa |= OVX_ETH_TX_OFFLOAD_TCP_TSO;
}

int virtio_dev_vlan_offload_set(ovx_eth_dev *dev, int mask)
{
	virtio_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	// The mask tells which settings are being changed. Filtering is checked before stripping is
	// applied, so a refused call changes nothing.
	if ((mask & OVX_ETH_VLAN_FILTER_MASK) && rxmode.hw_vlan_filter &&
	    !vtpci_with_feature(hw, VIRTIO_NET_F_CTRL_VLAN)) {
		VIRTIO_LOG(ERR, "port %u: VLAN filtering not available", hw->port_id);
		return -ENOTSUP;
	}
	if (mask & OVX_ETH_VLAN_STRIP_MASK)
		hw->vlan_strip = rxmode.hw_vlan_strip;
	return 0;
}

} // namespace ovx::virtio

using namespace ovx::virtio;

int ovx::virtio::eth_virtio_pci_remove(ovx_pci_device *pci_dev)
{
	// The lookup uses the generic device name when there is one and the PCI name otherwise.
	const char *name = pci_dev->device.name != nullptr ? pci_dev->device.name : pci_dev->name;
	ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
	if (dev == nullptr)
		return -ENODEV;
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return -1;
	virtio_hw *hw = hw_of(dev);
	// Close resets the device and frees the queues, so it needs both the private data and the
	// mapping, which are released further down.
	if (hw != nullptr) {
		virtio_dev_stop(dev);
		virtio_dev_close(dev);
	}
	dev->dev_ops = nullptr;
	dev->rx_burst = nullptr;
	dev->tx_burst = nullptr;
	ovx_free(dev->data->mac_addrs);
	dev->data->mac_addrs = nullptr;
	// Undoes the registration from the probe. The handler gets `dev` as its argument, so it must
	// be gone before the port is released.
	if (dev->intr_handle != nullptr && (dev->data->dev_flags & OVX_ETH_DEV_INTR_LSC))
		ovx_intr_callback_unregister(dev->intr_handle, virtio_interrupt_handler, dev);
	// Cleared after stop and close, which still call the device through its operations.
	if (hw != nullptr && hw->port_id < VIRTIO_MAX_PORTS)
		virtio_hw_internal[hw->port_id].ops = nullptr;
	ovx_pci_unmap_device(pci_dev);
	// Freed after the last use of hw->port_id above; the port's pointer is then cleared so that
	// nothing reaches the old memory.
	ovx_free(hw);
	dev->data->dev_private = nullptr;
	dev->device = nullptr;
	dev->intr_handle = nullptr;
	// Last step, because everything above still works through `dev` and its data.
	ovx_eth_dev_release_port(dev);
	return 0;
}
