/*
 * The "net_bonding" virtual-device driver: its device arguments, the probe
 * that builds a bonded port, the arguments applied at configure, and the
 * remove.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bond_private.h"
#include "cmdline_parse_etheraddr.h"
#include "ovx_bus.h"
#include "ovx_bus_pci.h"
#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pci.h"
#include "ovx_pmd_info.h"

namespace ovx::bond {

namespace {

// Turns the device-argument string into a bonded port in two stages. bond_probe reads the mode,
// the socket and the aggregator choice, builds the port through bond_alloc and sets apply_devargs;
// the configure step later calls bond_ethdev_parse_devargs, which applies the address, policy,
// slaves, primary and timing keys. Both stages parse the string anew against the same key list.
// The parsers are key handlers that write their result through an untyped pointer, so the caller's
// variable must have the exact type the handler writes. Removal refuses a port that still has
// slaves.
constexpr unsigned VLAN_BITMAP_BYTES = 576;
constexpr const char PMD_BOND_SLAVE_PORT_KVARG[] = "slave";
constexpr const char PMD_BOND_PRIMARY_SLAVE_KVARG[] = "primary";
constexpr const char PMD_BOND_MODE_KVARG[] = "mode";
constexpr const char PMD_BOND_AGG_MODE_KVARG[] = "agg_mode";
constexpr const char PMD_BOND_XMIT_POLICY_KVARG[] = "xmit_policy";
constexpr const char PMD_BOND_SOCKET_ID_KVARG[] = "socket_id";
constexpr const char PMD_BOND_MAC_ADDR_KVARG[] = "mac";
constexpr const char PMD_BOND_LSC_POLL_PERIOD_KVARG[] = "lsc_poll_period_ms";
constexpr const char PMD_BOND_LINK_UP_PROP_DELAY_KVARG[] = "up_delay";
constexpr const char PMD_BOND_LINK_DOWN_PROP_DELAY_KVARG[] = "down_delay";
constexpr const char PMD_BOND_DRIVER_KVARG[] = "driver";

// A key missing from this list makes the argument parse fail, so a new key needs an entry here as
// well as a reader. The closing nullptr marks the end and must stay last.
const char *const pmd_bond_init_valid_arguments[] = {
	PMD_BOND_SLAVE_PORT_KVARG,	   PMD_BOND_PRIMARY_SLAVE_KVARG,      PMD_BOND_MODE_KVARG,
	PMD_BOND_XMIT_POLICY_KVARG,	   PMD_BOND_SOCKET_ID_KVARG,	      PMD_BOND_MAC_ADDR_KVARG,
	PMD_BOND_AGG_MODE_KVARG,	   PMD_BOND_LSC_POLL_PERIOD_KVARG,    PMD_BOND_LINK_UP_PROP_DELAY_KVARG,
	PMD_BOND_LINK_DOWN_PROP_DELAY_KVARG, PMD_BOND_DRIVER_KVARG,	      nullptr,
};

/* A whole decimal number: every character consumed, no range error. */
bool parse_decimal(const char *value, long *out)
{
	// The empty string has to be caught here: strtol would return 0 for it with end at the
	// terminator, and it would pass as the number 0.
	if (value == nullptr || *value == '\0')
		return false;
	char *end = nullptr;
	// strtol leaves errno alone on success, so an old ERANGE would reject a good number without
	// this reset. For "12ms" end stops at the m and the value is refused; a leading minus is
	// accepted, so callers may receive a negative number.
	errno = 0;
	long v = strtol(value, &end, 10);
	if (errno != 0 || *end != '\0')
		return false;
	*out = v;
	return true;
}

// Collects the ids while the slave key repeats: the handler runs once per occurrence and appends
// to the same object, which must start zeroed.
struct bond_ethdev_slave_ports {
	uint16_t slaves[BOND_MAX_SLAVES];
	uint16_t slave_count;
};

// Bus lookup callback in which 0 means a match. container_of is valid only if dev is embedded in
// an ovx_pci_device; for another kind of device it would read unrelated memory.
int bond_pci_addr_cmp(const ovx_device *dev, const void *addr)
{
	const ovx_pci_device *pdev = container_of(dev, const ovx_pci_device, device);
	return ovx_eal_compare_pci_addr(&pdev->addr, static_cast<const ovx_pci_addr *>(addr));
}

/* The port id the value names: a PCI address, a port name or a number; -1. */
int parse_port_id(const char *port_str)
{
	// The bus comes first since its parse hook decides whether the text is a PCI address. Without
	// a PCI bus, names and numbers are refused too.
	ovx_bus *pci_bus = ovx_bus_find_by_name("pci");
	if (pci_bus == nullptr) {
		BOND_PMD_LOG(ERR, "unable to find PCI bus\n");
		return -1;
	}
	ovx_pci_addr dev_addr{};
	int port_id = -1;
	if (pci_bus->parse != nullptr && pci_bus->parse(port_str, &dev_addr) == 0) {
		if (pci_bus->find_device(nullptr, bond_pci_addr_cmp, &dev_addr) == nullptr) {
			BOND_PMD_LOG(ERR, "unable to find PCI device\n");
			return -1;
		}
		/* The port whose device is that PCI device. */
		for (uint16_t i = 0; i < ovx_eth_dev_count() && port_id < 0; i++) {
			ovx_eth_dev *d = &ovx_eth_devices[i];
			if (d->data == nullptr || d->device == nullptr)
				continue;
			// Asks the PCI bus whether it owns this very device object, by comparing pointers.
			// This must precede bond_pci_addr_cmp below, whose container_of would be wrong for a
			// port of another bus.
			if (pci_bus->find_device(nullptr, [](const ovx_device *dv, const void *p) {
				    return dv == p ? 0 : 1;
			    }, d->device) == nullptr)
				continue;
			if (bond_pci_addr_cmp(d->device, &dev_addr) == 0)
				port_id = i;
		}
	} else {
		/* Every id in use, not the first count of them: ids are not dense
		 * once a port went, nor in a secondary beside the primary's ports. */
		for (uint16_t i = 0; i < OVX_MAX_ETHPORTS; i++) {
			ovx_eth_dev *d = &ovx_eth_devices[i];
			if (d->state == OVX_ETH_DEV_UNUSED || d->data == nullptr)
				continue;
			/* A port made by a constructor has no device; its name is the port's. */
			const char *dev_name = d->device != nullptr && d->device->name != nullptr ? d->device->name
												    : d->data->name;
			// Names are tried before numbers, so a port whose name is "3" wins over port id 3.
			if (strcmp(dev_name, port_str) == 0) {
				port_id = i;
				break;
			}
		}
		long v;
		// The value is clamped before it is narrowed to int: 70000 becomes 65535 and is left to
		// the range check below, and -3 becomes -1. A number gets a range check only; whether such
		// a port exists is not tested here.
		if (port_id < 0 && parse_decimal(port_str, &v))
			port_id = v < 0 ? -1 : v > 0xFFFF ? 0xFFFF : int(v);
	}
	if (port_id >= int(OVX_MAX_ETHPORTS)) {
		BOND_LOG(ERR, "Slave port specified (%s) outside expected range\n", port_str);
		return -1;
	}
	return port_id;
}

} // namespace

/* ---- parsers ---- */

int bond_ethdev_parse_slave_port_kvarg(const char *key, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	if (strcmp(key, PMD_BOND_SLAVE_PORT_KVARG) != 0)
		return 0;
	auto *ports = static_cast<bond_ethdev_slave_ports *>(extra_args);
	int id = parse_port_id(value);
	// The count is tested before the write below, so the array cannot be overrun. With
	// BOND_MAX_SLAVES ids stored, one more slave key is an error, even if it repeats an id already
	// held.
	if (id < 0 || ports->slave_count >= BOND_MAX_SLAVES) {
		BOND_LOG(ERR, "Invalid slave port value (%s) specified\n", value);
		return -1;
	}
	ports->slaves[ports->slave_count++] = uint16_t(id);
	return 0;
}

int bond_ethdev_parse_slave_mode_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	long v;
	if (!parse_decimal(value, &v))
		return -1;
	uint8_t mode = uint8_t(v);
	if (mode > BOND_MODE_ALB) {
		BOND_LOG(ERR, "Invalid slave mode value (%s) specified\n", value);
		return -1;
	}
	*static_cast<uint8_t *>(extra_args) = mode;
	return 0;
}

// Used twice: the probe calls it to refuse a bad value early, and bond_ethdev_parse_devargs calls
// it again at configure. The result is a uint8_t that callers cast to the selection enum.
int bond_ethdev_parse_slave_agg_mode_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	auto *out = static_cast<uint8_t *>(extra_args);
	if (strncmp(value, "stable", 6) == 0)
		*out = BOND_AGG_STABLE;
	else if (strncmp(value, "bandwidth", 9) == 0)
		*out = BOND_AGG_BANDWIDTH;
	else if (strncmp(value, "count", 5) == 0)
		*out = BOND_AGG_COUNT;
	else {
		BOND_LOG(ERR, "Invalid agg mode value stable/bandwidth/count\n");
		return -1;
	}
	return 0;
}

int bond_ethdev_parse_socket_id_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	long v;
	if (!parse_decimal(value, &v))
		return -1;
	*static_cast<uint8_t *>(extra_args) = uint8_t(v);
	return 0;
}

int bond_ethdev_parse_primary_slave_port_id_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	int id = parse_port_id(value);
	if (id < 0)
		return -1;
	*static_cast<uint16_t *>(extra_args) = uint16_t(id);
	return 0;
}

int bond_ethdev_parse_balance_xmit_policy_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	auto *out = static_cast<uint8_t *>(extra_args);
	// The comparison has to be exact: a prefix test for l2 would also accept l23 and choose the
	// wrong policy.
	if (strcmp(value, "l2") == 0)
		*out = BOND_XMIT_POLICY_L2;
	else if (strcmp(value, "l23") == 0)
		*out = BOND_XMIT_POLICY_L23;
	else if (strcmp(value, "l34") == 0)
		*out = BOND_XMIT_POLICY_L34;
	else
		return -1;
	return 0;
}

// Unlike the other parsers, success returns the length of the value, 17 for "00:11:22:33:44:55",
// so callers must test for a negative result and not for non-zero. The output may already be
// written when trailing text causes the failure.
int bond_ethdev_parse_bond_mac_addr_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	int n = cmdline_parse_etheraddr(nullptr, value, extra_args, sizeof(ovx_ether_addr));
	/* The whole value must be the address, not just a prefix of it. */
	if (n < 0 || size_t(n) != strlen(value))
		return -1;
	return n;
}

int bond_ethdev_parse_time_ms_kvarg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -1;
	long v;
	if (!parse_decimal(value, &v))
		return -1;
	*static_cast<uint32_t *>(extra_args) = uint32_t(v);
	return 0;
}

namespace {

/* Applies a once-only key: 0 when absent, -1 on a parse or set failure. */
template <class T, class Set>
int once_kvarg(ovx_kvargs *kv, const char *key, ovx_arg_handler_t parser, const char *name, const char *invalid,
	       const char *twice, Set set)
{
	unsigned n = ovx_kvargs_count(kv, key);
	if (n == 0)
		return 0;
	// A repeated key is refused, so neither value is applied. Both message formats receive just
	// the device name and must hold exactly one %s.
	if (n > 1) {
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_EAL, twice, name);
		return -1;
	}
	// T must be the type the parser writes through its void pointer, such as uint16_t for the
	// primary port or ovx_ether_addr for the address; the compiler cannot check the pairing. The
	// value is local, so set sees it only after a successful parse.
	T v{};
	if (ovx_kvargs_process(kv, key, parser, &v) < 0) {
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_EAL, invalid, name);
		return -1;
	}
	return set(v);
}

} // namespace

// Stops at the first key that fails and returns -1, which makes the configure call fail; settings
// applied before that point are not undone.
int bond_ethdev_parse_devargs(ovx_eth_dev *dev)
{
	bond_port_private *internals = bond_priv(dev);
	const ovx_device *device = dev->device;
	const char *args = device != nullptr && device->devargs != nullptr && device->devargs->args != nullptr
				   ? device->devargs->args
				   : "";
	ovx_kvargs *kv = ovx_kvargs_parse(args, pmd_bond_init_valid_arguments);
	if (kv == nullptr)
		return -1;
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kv); });
	const char *name = dev->data->name;
	const uint16_t port_id = dev->data->port_id;

	if (once_kvarg<ovx_ether_addr>(kv, PMD_BOND_MAC_ADDR_KVARG, bond_ethdev_parse_bond_mac_addr_kvarg, name,
				       "EAL: Invalid mac address for bonded device %s\n",
				       "EAL: MAC address can be specified only once for bonded device %s\n",
				       [&](ovx_ether_addr a) {
					       if (ovx_eth_bond_mac_address_set(port_id, &a) != 0) {
						       BOND_EAL_LOG(ERR, "Failed to set mac address on bonded device %s\n", name);
						       return -1;
					       }
					       return 0;
				       }) != 0)
		return -1;
	if (once_kvarg<uint8_t>(kv, PMD_BOND_XMIT_POLICY_KVARG, bond_ethdev_parse_balance_xmit_policy_kvarg, name,
				"EAL: Invalid xmit policy specified for bonded device %s\n",
				"EAL: Transmit policy can be specified only once for bonded device %s\n", [&](uint8_t p) {
					if (ovx_eth_bond_xmit_policy_set(port_id, p) != 0) {
						BOND_EAL_LOG(ERR, "Failed to set balance xmit policy on bonded device %s\n", name);
						return -1;
					}
					return 0;
				}) != 0)
		return -1;
	if (ovx_kvargs_count(kv, PMD_BOND_AGG_MODE_KVARG) == 1) {
		uint8_t agg = 0;
		if (ovx_kvargs_process(kv, PMD_BOND_AGG_MODE_KVARG, bond_ethdev_parse_slave_agg_mode_kvarg, &agg) < 0)
			return -1;
		// The value is checked in any mode but applied only in 802.3ad, the mode that has
		// aggregators to select.
		if (internals->mode == BOND_MODE_8023AD)
			ovx_eth_bond_8023ad_agg_selection_set(port_id, ovx_bond_8023ad_agg_selection(agg));
	}

	if (ovx_kvargs_count(kv, PMD_BOND_SLAVE_PORT_KVARG) == 0) {
		BOND_EAL_LOG(INFO, "No slaves specified for bonded device %s\n", name);
		return -1;
	}
	// All values are parsed before any port is added: with slave=0,slave=bogus the call fails and
	// port 0 is not added either.
	bond_ethdev_slave_ports ports{};
	if (ovx_kvargs_process(kv, PMD_BOND_SLAVE_PORT_KVARG, bond_ethdev_parse_slave_port_kvarg, &ports) != 0) {
		BOND_EAL_LOG(ERR, "Failed to parse slave ports for bonded device %s\n", name);
		return -1;
	}
	// A port that cannot be added is logged and passed over; the loop goes on with the rest and
	// the result of the function does not change.
	for (unsigned i = 0; i < ports.slave_count; i++)
		if (ovx_eth_bond_slave_add(port_id, ports.slaves[i]) != 0)
			BOND_EAL_LOG(ERR, "Failed to add port %d as slave to bonded device %s\n", ports.slaves[i], name);

	// Comes after the slaves were added, so that the chosen primary can already belong to the
	// bond.
	if (once_kvarg<uint16_t>(kv, PMD_BOND_PRIMARY_SLAVE_KVARG, bond_ethdev_parse_primary_slave_port_id_kvarg, name,
				 "EAL: Invalid primary slave port id specified for bonded device %s\n",
				 "EAL: Primary slave can be specified only once for bonded device %s\n", [&](uint16_t p) {
					 if (ovx_eth_bond_primary_set(port_id, p) != 0) {
						 BOND_EAL_LOG(ERR, "Failed to set primary slave port %d on bonded device %s\n",
							      p, name);
						 return -1;
					 }
					 return 0;
				 }) != 0)
		return -1;

	// The three formats differ in their arguments: invalid and twice take the name alone, while
	// failed takes the milliseconds (%u) and then the name (%s). A new row must keep that order.
	struct time_key {
		const char *key;
		int (*set)(uint16_t, uint32_t);
		const char *invalid, *failed, *twice;
	};
	static const time_key times[] = {
		{PMD_BOND_LSC_POLL_PERIOD_KVARG, ovx_eth_bond_link_monitoring_set,
		 "EAL: Invalid lsc polling interval value specified for bonded device %s\n",
		 "EAL: Failed to set lsc monitor polling interval (%u ms) on bonded device %s\n",
		 "EAL: LSC polling interval can be specified only once for bonded device %s\n"},
		{PMD_BOND_LINK_UP_PROP_DELAY_KVARG, ovx_eth_bond_link_up_prop_delay_set,
		 "EAL: Invalid link up propagation delay value specified for bonded device %s\n",
		 "EAL: Failed to set link up propagation delay (%u ms) on bonded device %s\n",
		 "EAL: Link up propagation delay can be specified only once for bonded device %s\n"},
		{PMD_BOND_LINK_DOWN_PROP_DELAY_KVARG, ovx_eth_bond_link_down_prop_delay_set,
		 "EAL: Invalid link down propagation delay value specified for bonded device %s\n",
		 "EAL: Failed to set link down propagation delay (%u ms) on bonded device %s\n",
		 "EAL: Link down propagation delay can be specified only once for bonded device %s\n"},
	};
	for (const time_key &t : times)
		if (once_kvarg<uint32_t>(kv, t.key, bond_ethdev_parse_time_ms_kvarg, name, t.invalid, t.twice,
					 [&](uint32_t ms) {
						 if (t.set(port_id, ms) != 0) {
							 ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, t.failed, ms, name);
							 return -1;
						 }
						 return 0;
					 }) != 0)
			return -1;
	return 0;
}

namespace {

/* Frees what a probe allocated for the port and releases it. */
void bond_release(ovx_eth_dev *eth_dev)
{
	bond_port_private *internals = bond_priv(eth_dev);
	// Burst functions and operations are cleared before the memory behind them is freed. The pool
	// and bitmap go before release_private_copy, because their pointers are read from the private
	// data and need it to exist still.
	eth_dev->rx_burst = nullptr;
	eth_dev->tx_burst = nullptr;
	eth_dev->dev_ops = nullptr;
	if (internals != nullptr) {
		ovx_mempool_free(internals->alb.arp_pool);
		ovx_free(internals->vlan_bitmap_mem);
	}
	ovx::ethdev::release_private_copy(eth_dev);
}

/* The bonded port, or null. */
ovx_eth_dev *bond_alloc(ovx_vdev_device *dev, uint8_t mode, int socket_id)
{
	const char *name = ovx_vdev_device_name(dev);
	ovx::ethdev::private_copy<bond_port_private> pc;
	// The || chain stops at the first allocation that fails, and the steps after it are not
	// attempted. One receive and one transmit queue slot are reserved, matching the counts set
	// below.
	if (!pc.alloc_data(name, socket_id) || !pc.allocate(name) || !pc.alloc_private(name, socket_id) ||
	    !pc.alloc_queue_arrays(1, 1, socket_id)) {
		BOND_LOG(ERR, "Unable to allocate ovx_eth_dev\n");
		return nullptr;
	}
	bond_port_private *internals = pc.priv;
	ovx_eth_dev_data *data = pc.copy_shared();
	data->nb_rx_queues = 1;
	data->nb_tx_queues = 1;
	data->numa_node = socket_id;
	data->mac_addrs = internals->mac_table;
	data->dev_flags = OVX_ETH_DEV_INTR_LSC;
	data->link = ovx_eth_link{};
	ovx_eth_dev *eth_dev = pc.install(&default_dev_ops, nullptr, nullptr);
	eth_dev->device = &dev->device;
	eth_dev->intr_handle = nullptr;

	internals->bond_port_id = data->port_id;
	// The port starts without a mode; bond_ethdev_mode_set below installs the requested one, once
	// the locks and defaults are in place.
	internals->mode = BOND_MODE_UNSET;
	ovx_spinlock_init(&internals->config_lock);
	ovx_spinlock_init(&internals->link_event_lock);
	ovx_spinlock_init(&internals->lacp_lock);
	__atomic_store_n(&internals->current_primary, uint16_t(BOND_NO_PORT), __ATOMIC_RELAXED);
	internals->xmit_policy = BOND_XMIT_POLICY_L2;
	internals->xmit_hash = xmit_l2_hash;
	internals->link_poll_interval_ms = 10;
	internals->rss_offload_mask = BOND_RSS_OFFLOAD_ALL;
	internals->alb.last_slave_index = 0xFFFFFFFF;

	bond_mode_8023ad_setup(eth_dev, nullptr);
	if (bond_ethdev_mode_set(eth_dev, mode) != 0) {
		BOND_LOG(ERR, "Failed to set bonded device %d mode too %d\n", data->port_id, mode);
		// bond_release is not run for a port that was never handed back, so both failure exits
		// from here on free the ARP pool themselves.
		ovx_mempool_free(internals->alb.arp_pool);
		return nullptr;
	}
	// One bit for each of the 4096 VLAN ids takes 512 bytes, so 576 is enough; bond_ethdev_close
	// clears those 512. vlan_bitmap_mem is the pointer to free, and vlan_bitmap views the same
	// memory as 64-bit words.
	internals->vlan_bitmap_mem = ovx_zmalloc_socket(name, VLAN_BITMAP_BYTES, OVX_CACHE_LINE_SIZE, socket_id);
	if (internals->vlan_bitmap_mem == nullptr) {
		BOND_LOG(ERR, "Failed to allocate vlan bitmap for bonded device %u\n\n", data->port_id);
		ovx_mempool_free(internals->alb.arp_pool);
		return nullptr;
	}
	internals->vlan_bitmap = static_cast<uint64_t *>(internals->vlan_bitmap_mem);
	// Commit comes last: a return before it gives up the port, while afterwards bond_release is
	// what undoes it.
	pc.commit();
	return eth_dev;
}

int bond_probe(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(dev);
	BOND_EAL_LOG(INFO, "Initializing pmd_bond for %s\n", name);

	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(dev), pmd_bond_init_valid_arguments);
	if (kvlist == nullptr)
		return -1;
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });

	uint8_t mode = 0;
	// The probe cannot do without a mode: a missing key and a repeated one both end here.
	if (ovx_kvargs_count(kvlist, PMD_BOND_MODE_KVARG) != 1) {
		BOND_EAL_LOG(ERR, "Mode must be specified only once for bonded device %s\n", name);
		return -1;
	}
	if (ovx_kvargs_process(kvlist, PMD_BOND_MODE_KVARG, bond_ethdev_parse_slave_mode_kvarg, &mode) != 0) {
		BOND_EAL_LOG(ERR, "Invalid mode for bonded device %s\n", name);
		return -1;
	}
	// The calling core's socket is the default; the parser overwrites it when socket_id is given
	// once.
	uint8_t socket_id = uint8_t(ovx_socket_id());
	unsigned n = ovx_kvargs_count(kvlist, PMD_BOND_SOCKET_ID_KVARG);
	if (n == 1) {
		if (ovx_kvargs_process(kvlist, PMD_BOND_SOCKET_ID_KVARG, bond_ethdev_parse_socket_id_kvarg,
				       &socket_id) != 0) {
			BOND_EAL_LOG(ERR, "Invalid socket Id specified for bonded device %s\n", name);
			return -1;
		}
	} else if (n > 1) {
		BOND_EAL_LOG(ERR, "Socket Id can be specified only once for bonded device %s\n", name);
		return -1;
	}
	dev->device.numa_node = socket_id;

	/* A bad aggregator mode refuses the device before anything is built. */
	uint8_t agg = BOND_AGG_STABLE;
	n = ovx_kvargs_count(kvlist, PMD_BOND_AGG_MODE_KVARG);
	if (n == 1 &&
	    ovx_kvargs_process(kvlist, PMD_BOND_AGG_MODE_KVARG, bond_ethdev_parse_slave_agg_mode_kvarg, &agg) != 0) {
		BOND_EAL_LOG(ERR, "Failed to parse agg selection mode for bonded device %s\n", name);
		return -1;
	}

	ovx_eth_dev *eth_dev = bond_alloc(dev, mode, socket_id);
	if (eth_dev == nullptr) {
		BOND_EAL_LOG(ERR, "Failed to create socket %s in mode %u on socket %u.\n", name, mode, socket_id);
		return -1;
	}
	bond_port_private *internals = bond_priv(eth_dev);
	// Leaves the remaining keys for later: bond_ethdev_configure calls bond_ethdev_parse_devargs
	// when this flag is set. The probe can therefore succeed with a slave value that fails at
	// configure.
	internals->apply_devargs = 1;
	if (mode == BOND_MODE_8023AD)
		ovx_eth_bond_8023ad_agg_selection_set(eth_dev->data->port_id, ovx_bond_8023ad_agg_selection(agg));
	BOND_EAL_LOG(INFO, "Create bonded device %s on port %d in mode %u on socket %u.\n", name,
		     eth_dev->data->port_id, mode, socket_id);
	return 0;
}

int bond_remove(ovx_vdev_device *dev)
{
	if (dev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(dev);
	BOND_EAL_LOG(INFO, "Uninitializing pmd_bond for %s\n", name);
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(name);
	if (eth_dev == nullptr)
		return -ENODEV;
	bond_port_private *internals = bond_priv(eth_dev);
	// Slaves must be removed first; a bond that still has any is left untouched.
	if (internals->slave_total != 0)
		return -EBUSY;
	// Close frees the queue records and sets both queue counts to 0, so the loops below find
	// nothing after it. They do the work for a port that was set up but is not started.
	if (port_started(eth_dev)) {
		bond_ethdev_stop(eth_dev);
		bond_ethdev_close(eth_dev);
	}
	/* Queue records the class never released are the port's to free. */
	for (uint16_t q = 0; q < eth_dev->data->nb_rx_queues; q++) {
		ovx_free(eth_dev->data->rx_queues[q]);
		eth_dev->data->rx_queues[q] = nullptr;
	}
	for (uint16_t q = 0; q < eth_dev->data->nb_tx_queues; q++) {
		ovx_free(eth_dev->data->tx_queues[q]);
		eth_dev->data->tx_queues[q] = nullptr;
	}
	bond_release(eth_dev);
	return 0;
}

} // namespace

} // namespace ovx::bond

namespace {

ovx_vdev_driver pmd_bond_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_bond"},
	.probe = ovx::bond::bond_probe,
	.remove = ovx::bond::bond_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_bonding, pmd_bond_drv)
/* Publishes net_bonding_pmd_info, the record tools read the arguments from. */
OVX_PMD_INFO_PARAMS(net_bonding, "slave=<ifc> primary=<ifc> mode=[0-6] xmit_policy=[l2 | l23 | l34] "
				 "agg_mode=[count | stable | bandwidth] socket_id=<int> mac=<mac addr> "
				 "lsc_poll_period_ms=<int> up_delay=<int> down_delay=<int>");
