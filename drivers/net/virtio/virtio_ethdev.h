/*
 * The virtio port: registration on the PCI bus, probe, device
 * initialisation with feature negotiation, and the creation and release of
 * its virtqueues.
 */
#ifndef OVX_VIRTIO_ETHDEV_H
#define OVX_VIRTIO_ETHDEV_H

#include <stdint.h>

#include "ovx_bus_pci.h"
#include "ovx_ethdev_driver.h"
#include "virtio_hw.h"

namespace ovx::virtio {

/* Probe of one virtio PCI device: 0, a positive value when the device is
 * left to the kernel, -ENOMEM, or the failure of the initialisation. */
int eth_virtio_pci_probe(ovx_pci_driver *drv, ovx_pci_device *pci_dev);
/* Releases the port of `pci_dev`: stops and closes it, unmaps the device
 * and frees the port. 0, -ENODEV when no port has the device's name, -1 in
 * a secondary process (nothing changes). */
int eth_virtio_pci_remove(ovx_pci_device *pci_dev);

/* Header and indirect table per transmit descriptor, in the header zone. */
inline constexpr unsigned VIRTIO_MAX_TX_INDIRECT = 8;
struct virtio_tx_hdr_entry {
	uint8_t hdr[16];
	vring_desc tx_indir[VIRTIO_MAX_TX_INDIRECT];
};
OVX_STATIC_ASSERT(sizeof(virtio_tx_hdr_entry) == 144, "transmit header entry is 144 bytes");
OVX_STATIC_ASSERT(offsetof(virtio_tx_hdr_entry, tx_indir) == 16, "indirect table behind the header");

inline constexpr size_t VIRTIO_CTRL_HDR_ZONE_SIZE = 4096;
inline constexpr uint16_t VIRTIO_MIN_MTU = 68;
inline constexpr uint32_t VIRTIO_MAX_RX_PKTLEN = 9728;
inline constexpr uint16_t VIRTIO_MAX_RX_QUEUES = 128;
inline constexpr uint16_t VIRTIO_MAX_TX_QUEUES = 128;
inline constexpr uint32_t VIRTIO_MIN_RX_BUFSIZE = 64;

extern const eth_dev_ops virtio_eth_dev_ops;

/* Shared by the PCI probe and the virtio-user probe: 0 or negative. */
int eth_virtio_dev_init(ovx_eth_dev *eth_dev);
/* Resets the device and runs the whole negotiation again, recreating every
 * queue: 0, -1 (feature or MTU refusal, interrupt set-up), -ENOMEM, -EINVAL
 * (queue size, ring address). */
int virtio_init_device(ovx_eth_dev *eth_dev, uint64_t req_features);
/* Frees every virtqueue and the queue table; nothing without a table. */
void virtio_free_queues(virtio_hw *hw);
/* Frees every packet buffer the receive and transmit queues still hold. */
void virtio_dev_free_mbufs(ovx_eth_dev *eth_dev);
/* Link-state and configuration-change interrupt of the port (the
 * interrupt thread): acknowledges, re-enables, and on a configuration
 * change that moved the link runs the port's link-state callbacks. */
void virtio_interrupt_handler(void *param);

/* Installs this process's receive and transmit bursts from the path flags
 * and the negotiated features. */
void virtio_set_rxtx_funcs(ovx_eth_dev *dev);

/* Requests the features the receive mode needs (re-initialising the device
 * when they change) and chooses the data paths: 0, -ENOTSUP for an offload
 * or VLAN filtering the device cannot do, -EBUSY when the configuration
 * vector is refused, or the failure of the re-initialisation. */
int virtio_dev_configure(ovx_eth_dev *dev);
/* Fills the queues, enables the interrupts asked for, sets the active
 * queue pairs and installs the bursts: 0, the first failing queue fill,
 * -ENOTSUP (link interrupt asked without support), -EIO (interrupts),
 * -EINVAL (queue pairs refused, or no queues). */
int virtio_dev_start(ovx_eth_dev *dev);
/* Bursts return 0 from now on; the link reads down, speed 0. */
void virtio_dev_stop(ovx_eth_dev *dev);
/* Withdraws the vectors, resets the device, frees every buffer and queue. */
void virtio_dev_close(ovx_eth_dev *dev);
/* Reads the link into the port (10G full duplex; down while stopped, else
 * the device's status bit, or up without one): 0 when the status changed,
 * -1 when it did not. `wait` is ignored. */
int virtio_dev_link_update(ovx_eth_dev *dev, int wait);
void virtio_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info);
/* 0, -ENOTSUP when VLAN filtering is switched on without the VLAN control
 * feature. */
int virtio_dev_vlan_offload_set(ovx_eth_dev *dev, int mask);

} // namespace ovx::virtio

#endif
