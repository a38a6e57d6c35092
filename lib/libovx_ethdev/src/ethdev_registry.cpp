/*
 * The port registry: the per-process device table, the shared zone of data
 * records, allocation, secondary attachment, release, lookup and hot plug.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ethdev_private.h"
#include "ovx_debug.h"
#include "ovx_dev.h"
#include "ovx_devargs.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"

#define MZ_OVX_ETH_DEV_DATA "ovx_eth_dev_data"

extern "C" {

struct ovx_eth_dev ovx_eth_devices[OVX_MAX_ETHPORTS];

ovx_spinlock_t ovx_eth_dev_cb_lock;
ovx_spinlock_t ovx_eth_rx_cb_lock;
ovx_spinlock_t ovx_eth_tx_cb_lock;

} // extern "C"

namespace {

struct ovx_eth_dev_data *eth_dev_data; /* first of the 32 shared records */
uint8_t eth_dev_last_created_port;
/* Ports this process attached to as a secondary: their shared records are
 * the primary's. A port a secondary allocated itself is its own. */
bool attached_from_primary[OVX_MAX_ETHPORTS];

void eth_dev_data_alloc()
{
	const unsigned flags = 0;
	const struct ovx_memzone *mz;

	if (ovx_eal_process_type() == OVX_PROC_PRIMARY) {
		mz = ovx_memzone_reserve(MZ_OVX_ETH_DEV_DATA, OVX_MAX_ETHPORTS * sizeof(*eth_dev_data),
					 (int)ovx_socket_id(), flags);
	} else {
		mz = ovx_memzone_lookup(MZ_OVX_ETH_DEV_DATA);
	}
	if (mz == nullptr)
		__ovx_panic("ovx_eth_dev_data_alloc", "Cannot allocate memzone for ethernet port data\n");
	eth_dev_data = static_cast<struct ovx_eth_dev_data *>(mz->addr);
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY)
		memset(eth_dev_data, 0, OVX_MAX_ETHPORTS * sizeof(*eth_dev_data));
}

void prepare_shared()
{
	if (eth_dev_data == nullptr)
		eth_dev_data_alloc();
}

/* Names are stored in at most 63 characters; every comparison uses that
 * form, so two names that differ only beyond it are the same port. */
bool same_name(const char *stored, const char *name)
{
	return strncmp(stored, name, OVX_ETH_NAME_MAX_LEN - 1) == 0;
}

struct ovx_eth_dev *find_attached(const char *name)
{
	for (unsigned i = 0; i < OVX_MAX_ETHPORTS; i++) {
		struct ovx_eth_dev *dev = &ovx_eth_devices[i];
		if (dev->state == OVX_ETH_DEV_ATTACHED && dev->data != nullptr && same_name(dev->data->name, name))
			return dev;
	}
	return nullptr;
}

void clear_callback_heads(struct ovx_eth_dev *dev)
{
	/* Entries belong to whoever added them; a new port on this id must not
	 * run them. */
	for (unsigned q = 0; q < OVX_MAX_QUEUES_PER_PORT; q++) {
		__atomic_store_n(&dev->rx_callbacks[q], nullptr, __ATOMIC_RELEASE);
		__atomic_store_n(&dev->tx_callbacks[q], nullptr, __ATOMIC_RELEASE);
	}
}

void bind_record(uint16_t port_id)
{
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	dev->data = &eth_dev_data[port_id];
	dev->state = OVX_ETH_DEV_ATTACHED;
	TAILQ_INIT(&dev->event_callbacks);
	clear_callback_heads(dev);
	eth_dev_last_created_port = (uint8_t)port_id;
}

} // namespace

namespace ovx::ethdev {

const char *driver_name(const struct ovx_eth_dev *dev)
{
	if (dev->device == nullptr || dev->device->driver == nullptr)
		return nullptr;
	return dev->device->driver->name;
}

} // namespace ovx::ethdev

extern "C" {

struct ovx_eth_dev *ovx_eth_dev_allocated(const char *name)
{
	if (name == nullptr)
		return nullptr;
	return find_attached(name);
}

struct ovx_eth_dev *ovx_eth_dev_allocate(const char *name)
{
	if (name == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	prepare_shared();

	unsigned port_id = OVX_MAX_ETHPORTS;
	for (unsigned i = 0; i < OVX_MAX_ETHPORTS; i++) {
		if (eth_dev_data[i].name[0] == '\0' && ovx_eth_devices[i].state == OVX_ETH_DEV_UNUSED) {
			port_id = i;
			break;
		}
	}
	if (port_id == OVX_MAX_ETHPORTS) {
		ovx_errno = ENOSPC;
		return nullptr;
	}
	if (find_attached(name) != nullptr) {
		ovx_errno = EEXIST;
		return nullptr;
	}

	bind_record((uint16_t)port_id);
	attached_from_primary[port_id] = false;
	struct ovx_eth_dev_data *data = &eth_dev_data[port_id];
	snprintf(data->name, sizeof(data->name), "%s", name);
	data->mtu = OVX_ETHER_MTU;
	data->port_id = (uint16_t)port_id;
	return &ovx_eth_devices[port_id];
}

struct ovx_eth_dev *ovx_eth_dev_attach_secondary(const char *name)
{
	if (name == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	prepare_shared();

	for (unsigned i = 0; i < OVX_MAX_ETHPORTS; i++) {
		if (eth_dev_data[i].name[0] != '\0' && same_name(eth_dev_data[i].name, name)) {
			bind_record((uint16_t)i);
			attached_from_primary[i] = true;
			return &ovx_eth_devices[i];
		}
	}
	ovx_errno = ENODEV;
	return nullptr;
}

int ovx_eth_dev_release_port(struct ovx_eth_dev *eth_dev)
{
	if (eth_dev == nullptr)
		return -EINVAL;
	ptrdiff_t idx = eth_dev - ovx_eth_devices;
	if (idx < 0 || idx >= OVX_MAX_ETHPORTS)
		return -EINVAL;

	/* A secondary only unbinds a port it attached to: the shared record is
	 * the primary's, which still runs the port. A port the secondary made
	 * itself gives its record back, or the id leaks. */
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY || !attached_from_primary[idx]) {
		if (eth_dev->data != nullptr)
			memset(eth_dev->data, 0, sizeof(*eth_dev->data));
		/* A driver that pointed `data` at a private copy still frees the
		 * shared record of its id, or the id leaks. */
		if (eth_dev_data != nullptr && eth_dev->data != &eth_dev_data[idx])
			memset(&eth_dev_data[idx], 0, sizeof(eth_dev_data[idx]));
	}
	attached_from_primary[idx] = false;
	clear_callback_heads(eth_dev);
	eth_dev->state = OVX_ETH_DEV_UNUSED;
	return 0;
}

int ovx_eth_dev_is_valid_port(uint16_t port_id)
{
	return ovx::ethdev::valid_port(port_id) ? 1 : 0;
}

int ovx_eth_dev_socket_id(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -1;
	return ovx_eth_devices[port_id].data->numa_node;
}

void *ovx_eth_dev_get_sec_ctx(uint8_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return nullptr;
	return ovx_eth_devices[port_id].security_ctx;
}

uint16_t ovx_eth_dev_count(void)
{
	uint16_t n = 0;
	for (unsigned i = 0; i < OVX_MAX_ETHPORTS; i++)
		if (ovx_eth_devices[i].state == OVX_ETH_DEV_ATTACHED)
			n++;
	return n;
}

uint16_t ovx_eth_find_next(uint16_t port_id)
{
	while (port_id < OVX_MAX_ETHPORTS && ovx_eth_devices[port_id].state != OVX_ETH_DEV_ATTACHED)
		port_id++;
	return port_id < OVX_MAX_ETHPORTS ? port_id : OVX_MAX_ETHPORTS;
}

int ovx_eth_dev_get_name_by_port(uint16_t port_id, char *name)
{
	if (port_id >= OVX_MAX_ETHPORTS || name == nullptr || !ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	snprintf(name, OVX_ETH_NAME_MAX_LEN, "%s", ovx_eth_devices[port_id].data->name);
	return 0;
}

int ovx_eth_dev_get_port_by_name(const char *name, uint16_t *port_id)
{
	if (name == nullptr || port_id == nullptr)
		return -EINVAL;

	/* An exact match wins over a longer name that merely begins with
	 * `name` ("net_tap1" must not find net_tap10 first). */
	for (unsigned i = 0; i < OVX_MAX_ETHPORTS; i++) {
		struct ovx_eth_dev *dev = &ovx_eth_devices[i];
		if (dev->state == OVX_ETH_DEV_ATTACHED && strcmp(dev->data->name, name) == 0) {
			*port_id = (uint16_t)i;
			return 0;
		}
	}
	size_t len = strlen(name);
	for (unsigned i = 0; i < OVX_MAX_ETHPORTS; i++) {
		struct ovx_eth_dev *dev = &ovx_eth_devices[i];
		if (dev->state == OVX_ETH_DEV_ATTACHED && strncmp(dev->data->name, name, len) == 0) {
			*port_id = (uint16_t)i;
			return 0;
		}
	}
	return -ENODEV;
}

int ovx_eth_dev_attach(const char *devargs, uint16_t *port_id)
{
	uint16_t before = ovx_eth_dev_count();

	if (devargs == nullptr || port_id == nullptr)
		return -EINVAL;

	char *name = nullptr, *args = nullptr;
	if (ovx_eal_parse_devargs_str(devargs, &name, &args) != 0)
		return -1;

	int ret = ovx_eal_dev_attach(name, args);
	if (ret >= 0) {
		if (ovx_eth_dev_count() == 0) {
			OVX_LOG(ERR, EAL, "No port found for device (%s)\n", name);
			ret = -1;
		} else if (ovx_eth_dev_count() == before) {
			ret = -1;
		} else {
			*port_id = eth_dev_last_created_port;
			ret = 0;
		}
	}
	free(name);
	free(args);
	return ret;
}

int ovx_eth_dev_detach(uint16_t port_id, char *devname)
{
	if (port_id >= OVX_MAX_ETHPORTS || devname == nullptr || !ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->data->dev_flags & OVX_ETH_DEV_BONDED_SLAVE) {
		OVX_LOG(ERR, EAL, "Port %u is bonded, cannot detach\n", port_id);
		return -ENOTSUP;
	}
	snprintf(devname, OVX_ETH_NAME_MAX_LEN, "%s", dev->data->name);
	int ret = ovx_eal_dev_detach(dev->device);
	if (ret < 0)
		return ret;
	dev->state = OVX_ETH_DEV_UNUSED;
	return 0;
}

const struct ovx_memzone *ovx_eth_dma_zone_reserve(const struct ovx_eth_dev *dev, const char *ring_name,
						   uint16_t queue_id, size_t size, unsigned align, int socket_id)
{
	char z_name[OVX_MEMZONE_NAMESIZE];
	const char *drv = ovx::ethdev::driver_name(dev);

	snprintf(z_name, sizeof(z_name), "%s_%s_%d_%d", drv ? drv : "", ring_name ? ring_name : "",
		 dev->data->port_id, queue_id);

	const struct ovx_memzone *mz = ovx_memzone_lookup(z_name);
	if (mz != nullptr) {
		/* A queue set up again may ask for more descriptors than last
		 * time: a smaller or misaligned zone would let the device write
		 * past it. */
		bool aligned = align == 0 || (mz->addr_64 % align) == 0;
		if (mz->len >= size && aligned)
			return mz;
		if (ovx_memzone_free(mz) != 0)
			return nullptr;
	}
	return ovx_memzone_reserve_aligned(z_name, size, socket_id, 0, align);
}

void _ovx_eth_dev_reset(struct ovx_eth_dev *dev)
{
	struct ovx_eth_dev_data *data = dev->data;
	if (data->dev_started)
		return;

	if (data->rx_queues != nullptr) {
		if (dev->dev_ops != nullptr && dev->dev_ops->rx_queue_release != nullptr) {
			for (unsigned q = 0; q < data->nb_rx_queues; q++)
				if (data->rx_queues[q] != nullptr)
					dev->dev_ops->rx_queue_release(data->rx_queues[q]);
			ovx_free(data->rx_queues);
			data->rx_queues = nullptr;
			data->nb_rx_queues = 0;
		}
	} else {
		data->nb_rx_queues = 0;
	}
	if (data->tx_queues != nullptr) {
		if (dev->dev_ops != nullptr && dev->dev_ops->tx_queue_release != nullptr) {
			for (unsigned q = 0; q < data->nb_tx_queues; q++)
				if (data->tx_queues[q] != nullptr)
					dev->dev_ops->tx_queue_release(data->tx_queues[q]);
			ovx_free(data->tx_queues);
			data->tx_queues = nullptr;
			data->nb_tx_queues = 0;
		}
	} else {
		data->nb_tx_queues = 0;
	}
	memset(&data->conf, 0, sizeof(data->conf));
}

} // extern "C"
