/*
 * The generic probe and remove steps of a PCI network driver: a port named
 * after the PCI device, with zeroed private data on the device's NUMA node,
 * bound to the device and its interrupt handle, with the link-state and
 * removal flags of the driver, the kernel-driver kind and the NUMA node
 * copied into the port's shared record.
 *
 *   static int my_probe(struct ovx_pci_driver *, struct ovx_pci_device *pci)
 *   {
 *           return ovx_eth_dev_pci_generic_probe(pci, sizeof(struct my_priv), my_dev_init);
 *   }
 */
#ifndef OVX_ETHDEV_PCI_H
#define OVX_ETHDEV_PCI_H

#include <errno.h>

#include "ovx_bus_pci.h"
#include "ovx_eal.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*eth_dev_pci_callback_t)(struct ovx_eth_dev *eth_dev);

/* Copies what the class needs of the PCI device into the port. */
static inline void ovx_eth_copy_pci_info(struct ovx_eth_dev *eth_dev, struct ovx_pci_device *pci_dev)
{
	struct ovx_eth_dev_data *d = eth_dev->data;
	d->dev_flags = 0;
	if (pci_dev->driver != NULL) {
		if (pci_dev->driver->drv_flags & OVX_PCI_DRV_INTR_LSC)
			d->dev_flags |= OVX_ETH_DEV_INTR_LSC;
		if (pci_dev->driver->drv_flags & OVX_PCI_DRV_INTR_RMV)
			d->dev_flags |= OVX_ETH_DEV_INTR_RMV;
	}
	d->kdrv = (uint32_t)pci_dev->kdrv;
	d->numa_node = pci_dev->device.numa_node;
}

/*
 * The attach step every PCI network driver's probe performs. Primary:
 * allocates the port named after the device and its zeroed private data
 * (`private_data_size` bytes, cache-line aligned, on the device's NUMA
 * node; none when 0), and copies the driver's link-state and removal flags,
 * the kernel-driver kind and the NUMA node into the port; secondary:
 * attaches to the primary's port of that name. Either way the port is bound
 * to the device and its interrupt handle. The port, or null (allocation or
 * attach failed: nothing is left behind).
 */
static inline struct ovx_eth_dev *ovx_eth_dev_pci_attach(struct ovx_pci_device *pci_dev, size_t private_data_size)
{
	const char *name = pci_dev->device.name != NULL ? pci_dev->device.name : pci_dev->name;
	const int primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	struct ovx_eth_dev *eth_dev = primary ? ovx_eth_dev_allocate(name) : ovx_eth_dev_attach_secondary(name);

	if (eth_dev == NULL)
		return NULL;
	if (primary && private_data_size != 0) {
		eth_dev->data->dev_private = ovx_zmalloc_socket("ethdev private structure", private_data_size,
								 OVX_CACHE_LINE_SIZE, pci_dev->device.numa_node);
		if (eth_dev->data->dev_private == NULL) {
			ovx_eth_dev_release_port(eth_dev);
			return NULL;
		}
	}
	eth_dev->device = &pci_dev->device;
	eth_dev->intr_handle = &pci_dev->intr_handle;
	if (primary)
		ovx_eth_copy_pci_info(eth_dev, pci_dev);
	return eth_dev;
}

/* The release step of probe failures and removes: frees the private data
 * (primary) and releases the port. */
static inline void ovx_eth_dev_pci_detach(struct ovx_eth_dev *eth_dev)
{
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY) {
		ovx_free(eth_dev->data->dev_private);
		eth_dev->data->dev_private = NULL;
	}
	ovx_eth_dev_release_port(eth_dev);
}

/*
 * Attaches the port, then runs dev_init; on any failure the port is
 * detached again. 0 or negative.
 */
static inline int ovx_eth_dev_pci_generic_probe(struct ovx_pci_device *pci_dev, size_t private_data_size,
						 eth_dev_pci_callback_t dev_init)
{
	struct ovx_eth_dev *eth_dev = ovx_eth_dev_pci_attach(pci_dev, private_data_size);

	if (eth_dev == NULL)
		return -ENOMEM;
	int ret = dev_init != NULL ? dev_init(eth_dev) : 0;
	if (ret != 0)
		ovx_eth_dev_pci_detach(eth_dev);
	return ret;
}

/* Runs dev_uninit (a failure keeps the port), then detaches the port.
 * 0 when the device has no port. */
static inline int ovx_eth_dev_pci_generic_remove(struct ovx_pci_device *pci_dev, eth_dev_pci_callback_t dev_uninit)
{
	const char *name = pci_dev->device.name != NULL ? pci_dev->device.name : pci_dev->name;
	struct ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(name);

	if (eth_dev == NULL)
		return 0;
	if (dev_uninit != NULL) {
		int ret = dev_uninit(eth_dev);
		if (ret != 0)
			return ret;
	}
	ovx_eth_dev_pci_detach(eth_dev);
	return 0;
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_ETHDEV_PCI_H */
