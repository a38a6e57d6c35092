/*
 * The tap port: a Linux tap interface as an Ethernet port. This file holds
 * the device arguments, probe and remove; the control operations are in
 * tap_ctrl.cpp, the calls into the kernel (tun device, interface ioctls,
 * receive trigger) in tap_kernel.cpp, bursts and queues in tap_rxtx.cpp and
 * flow rules in tap_flow.cpp.
 *
 * The port keeps its data record in a private heap copy; releasing the
 * port clears the shared record of its id as well, so ids are reused.
 */
#include <errno.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_kvargs.h"
#include "ovx_kvargs_table.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "tap_flow.h"
#include "tap_netlink.h"
#include "tap_private.h"

/* The link record every tap port starts with; its speed comes from the
 * last probe's "speed" argument. */
ovx_eth_link ovx::net_tap::pmd_link = ovx::ethdev::software_link();

namespace {

using ovx::net_tap::copy_name;
using ovx::net_tap::pmd_link;

constexpr const char DEFAULT_TAP_NAME[] = "dtap";
constexpr const char ETH_TAP_IFACE_ARG[] = "iface";
constexpr const char ETH_TAP_SPEED_ARG[] = "speed";
constexpr const char ETH_TAP_REMOTE_ARG[] = "remote";
constexpr const char ETH_TAP_MAC_ARG[] = "mac";
constexpr const char ETH_TAP_MAC_FIXED[] = "fixed";

const char *const valid_arguments[] = {ETH_TAP_IFACE_ARG, ETH_TAP_SPEED_ARG, ETH_TAP_REMOTE_ARG,
				       ETH_TAP_MAC_ARG, nullptr};

int tap_unit;
int iface_idx;

/* ---- device arguments ------------------------------------------------ */

struct tap_args {
	char tap_name[TAP_NAME_LEN];
	char remote_name[TAP_NAME_LEN];
	int speed = OVX_ETH_SPEED_NUM_10G;
	bool fixed_mac = false;
};

/* "mac=fixed" (any case, as a prefix); any other value keeps a random address. */
bool parse_mac_type(const char *value, const ovx::kvargs::row &, void *field)
{
	if (value != nullptr && strncasecmp(ETH_TAP_MAC_FIXED, value, strlen(ETH_TAP_MAC_FIXED)) == 0)
		*static_cast<bool *>(field) = true;
	return true;
}

/* The kernel keeps IFNAMSIZ - 1 characters of a name: a longer one would
 * be cut, and two ports whose names agree that far would share one
 * interface. */
bool parse_iface(const char *value, const ovx::kvargs::row &r, void *field)
{
	if (strlen(value) >= IFNAMSIZ)
		return false;
	return ovx::kvargs::parse_name(value, r, field);
}
static_assert(IFNAMSIZ == 16, "the message below names the longest interface name");

/* Every key counts only when given exactly once; only an interface name
 * the kernel cannot hold is refused. */
const ovx::kvargs::row arg_rows[] = {
	{ETH_TAP_SPEED_ARG, ovx::kvargs::parse_atoi, 0, 0, offsetof(tap_args, speed), nullptr,
	 ovx::kvargs::occurs::once},
	{ETH_TAP_IFACE_ARG, parse_iface, TAP_NAME_LEN - 1, 0, offsetof(tap_args, tap_name),
	 "%s: iface name too long: at most 15 characters\n", ovx::kvargs::occurs::once},
	{ETH_TAP_REMOTE_ARG, ovx::kvargs::parse_name, TAP_NAME_LEN, 0, offsetof(tap_args, remote_name), nullptr,
	 ovx::kvargs::occurs::once},
	{ETH_TAP_MAC_ARG, parse_mac_type, 0, 0, offsetof(tap_args, fixed_mac), nullptr, ovx::kvargs::occurs::once},
};

/* An argument string the parser refuses leaves every default in place;
 * a refused value fails the probe (-EINVAL, already logged). */
int parse_args(const char *params, tap_args *a, const char *name)
{
	ovx_kvargs *kv = ovx_kvargs_parse(params, valid_arguments);
	if (kv == nullptr)
		return 0;
	int r = ovx::kvargs::apply(kv, arg_rows, a, {OVX_LOGTYPE_PMD, OVX_LOG_ERR, "PMD: ", name});
	ovx_kvargs_free(kv);
	return r;
}

/* ---- probe and remove ------------------------------------------------ */

void random_mac(ovx_ether_addr *mac)
{
	uint64_t v = (uint64_t(lrand48()) << 32) + uint64_t(lrand48());
	for (int i = 0; i < OVX_ETHER_ADDR_LEN; i++)
		mac->addr_bytes[i] = uint8_t(v >> (8 * i));
	mac->addr_bytes[0] &= uint8_t(~0x01); /* unicast */
	mac->addr_bytes[0] |= 0x02;           /* locally administered */
}

/* Every queue descriptor and socket of a port that failed or is removed. */
void close_all(tap_port_private *pmd)
{
	ovx::net_tap::close_queues(pmd);
	if (pmd->nl_sock >= 0) {
		nl_final(pmd->nl_sock);
		pmd->nl_sock = -1;
	}
	if (pmd->ctl_sock >= 0) {
		close(pmd->ctl_sock);
		pmd->ctl_sock = -1;
	}
}

/* Steps after the kernel interface exists: flow support and the remote.
 * 0, or -1 when the probe must fail. */
int setup_flow_support(tap_port_private *pmd)
{
	pmd->nl_sock = nl_init(0);
	bool flows = false;
	if (pmd->nl_sock < 0) {
		TAP_LOG(WARNING, "%s: failed to create netlink socket.\n", pmd->tap_name);
	} else if ((pmd->tap_ifindex = if_nametoindex(pmd->tap_name)) == 0) {
		TAP_LOG(ERR, "%s: failed to get if_index.\n", pmd->tap_name);
	} else if (qdisc_create_multiq(pmd->nl_sock, pmd->tap_ifindex) < 0) {
		TAP_LOG(ERR, "%s: failed to create multiq qdisc.\n", pmd->tap_name);
	} else if (qdisc_create_ingress(pmd->nl_sock, pmd->tap_ifindex) < 0) {
		TAP_LOG(ERR, "%s: failed to create ingress qdisc.\n", pmd->tap_name);
	} else {
		flows = true;
	}
	if (!flows) {
		int err = errno;
		TAP_LOG(ERR, " Disabling ovx flow support: %s(%d)\n", strerror(err), err);
		if (pmd->remote_name[0] != '\0') {
			TAP_LOG(ERR, "Remote feature requires flow support.\n");
			return -1;
		}
		return 0;
	}
	LIST_INIT(&pmd->rules);
	if (pmd->remote_name[0] == '\0')
		return 0;

	const char *fail = nullptr;
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	pmd->remote_ifindex = if_nametoindex(pmd->remote_name);
	if (pmd->remote_ifindex == 0) {
		TAP_LOG(ERR, "%s: failed to get %s if_index.\n",
			pmd->tap_name, pmd->remote_name);
		fail = "";
	}
	if (fail == nullptr) {
		(void)tap_ioctl(pmd, SIOCGIFFLAGS, &pmd->remote_saved_flags, 0, TAP_IOCTL_REMOTE);
		if (tap_ioctl(pmd, SIOCGIFHWADDR, &ifr, 0, TAP_IOCTL_REMOTE) < 0) {
			fail = "mac";
		} else {
			memcpy(pmd->mac.addr_bytes, ifr.ifr_hwaddr.sa_data, OVX_ETHER_ADDR_LEN);
			ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
			if (tap_ioctl(pmd, SIOCSIFHWADDR, &ifr, 0, TAP_IOCTL_LOCAL) < 0)
				fail = "mac";
		}
		if (fail != nullptr)
			TAP_LOG(ERR, "%s: failed to get %s MAC address.\n",
				pmd->tap_name, pmd->remote_name);
	}
	if (fail == nullptr) {
		(void)qdisc_flush(pmd->nl_sock, pmd->remote_ifindex);
		if (qdisc_create_ingress(pmd->nl_sock, pmd->remote_ifindex) < 0) {
			TAP_LOG(ERR, "%s: failed to create ingress qdisc.\n",
				pmd->remote_name);
			fail = "ingress";
		}
	}
	if (fail == nullptr) {
		LIST_INIT(&pmd->implicit_rules);
		if (tap_flow_implicit_create(pmd, TAP_IMPLICIT_TX) < 0 ||
		    tap_flow_implicit_create(pmd, TAP_IMPLICIT_LOCAL_MAC) < 0 ||
		    tap_flow_implicit_create(pmd, TAP_IMPLICIT_BROADCAST) < 0 ||
		    tap_flow_implicit_create(pmd, TAP_IMPLICIT_IPV6_MCAST) < 0) {
			TAP_LOG(ERR,
				"%s: failed to create implicit rules.\n", pmd->tap_name);
			fail = "rules";
		}
	}
	if (fail == nullptr)
		return 0;
	int err = errno;
	TAP_LOG(ERR, " Can't set up remote feature: %s(%d)\n",
		strerror(err), err);
	tap_flow_implicit_flush(pmd, nullptr);
	return -1;
}

int eth_dev_tap_create(ovx_vdev_device *vdev, const tap_args &a)
{
	const char *name = ovx_vdev_device_name(vdev);
	const int numa = int(ovx_socket_id());
	TAP_LOG(DEBUG, "  TAP device on numa %u\n", unsigned(numa));

	ovx::ethdev::private_copy<tap_port_private> pc;
	if (!pc.alloc_data(a.tap_name, numa)) {
		TAP_LOG(ERR, "TAP Failed to allocate data\n");
		TAP_LOG(ERR, "TAP Unable to initialize %s\n", name);
		return -EINVAL;
	}
	if (!pc.allocate(name) || !pc.alloc_private(name, vdev->device.numa_node)) {
		TAP_LOG(ERR, "TAP Unable to allocate device struct\n");
		TAP_LOG(ERR, "TAP Unable to initialize %s\n", name);
		return -EINVAL;
	}
	ovx_eth_dev *dev = pc.dev;
	tap_port_private *pmd = pc.priv;
	/* Nothing of the port may outlive a failed probe: its queues would
	 * keep the kernel interface alive. Runs before the records go. */
	auto undo = ovx::scope_exit([pmd, name] {
		close_all(pmd);
		TAP_LOG(ERR, "TAP Unable to initialize %s\n", name);
	});

	dev->device = &vdev->device;
	dev->intr_handle = nullptr;
	pmd->port = dev;
	copy_name(pmd->tap_name, TAP_NAME_LEN, a.tap_name);
	pmd->nl_sock = -1;
	pmd->lsc_intr.fd = -1;
	pmd->lsc_intr.type = OVX_INTR_HANDLE_EXT;
	for (unsigned i = 0; i < TAP_MAX_QUEUES; i++) {
		pmd->rx[i].fd = -1;
		pmd->tx[i].fd = -1;
	}
	LIST_INIT(&pmd->rules);
	LIST_INIT(&pmd->implicit_rules);
	copy_name(pmd->remote_name, TAP_NAME_LEN, a.remote_name);

	pmd->ctl_sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (pmd->ctl_sock < 0) {
		TAP_LOG(ERR, "TAP Unable to get a socket for management: %s\n", strerror(errno));
		return -EINVAL;
	}

	ovx_eth_dev_data *data = pc.copy_shared();
	data->nb_rx_queues = 0;
	data->nb_tx_queues = 0;
	data->link = pmd_link;
	data->mac_addrs = &pmd->mac;
	data->dev_flags = OVX_ETH_DEV_INTR_LSC;
	data->numa_node = numa;
	/* Queue set-up below goes through the port, so it points at its copy now. */
	pc.install(&ovx::net_tap::ops, pmd_rx_burst, pmd_tx_burst);

	if (a.fixed_mac) {
		static const uint8_t fixed[OVX_ETHER_ADDR_LEN] = {0x00, 0x64, 0x74, 0x61, 0x70, 0x00};
		memcpy(pmd->mac.addr_bytes, fixed, sizeof(fixed));
		pmd->mac.addr_bytes[5] = uint8_t(iface_idx++);
	} else {
		random_mac(&pmd->mac);
	}

	/* The first queue creates the kernel interface; one that exists
	 * already belongs to someone else. */
	if (tap_setup_queue(dev, pmd, 0, 1) < 0 || tap_setup_queue(dev, pmd, 0, 0) < 0)
		return errno == EBUSY ? -EBUSY : -EINVAL;
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_mtu = dev->data->mtu;
	if (tap_ioctl(pmd, SIOCSIFMTU, &ifr, 1, TAP_IOCTL_BOTH) < 0)
		return -EINVAL;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
	memcpy(ifr.ifr_hwaddr.sa_data, pmd->mac.addr_bytes, OVX_ETHER_ADDR_LEN);
	if (tap_ioctl(pmd, SIOCSIFHWADDR, &ifr, 0, TAP_IOCTL_LOCAL) < 0)
		return -EINVAL;
	if (setup_flow_support(pmd) < 0)
		return -EINVAL;
	undo.release();
	pc.commit();
	return 0;
}

int ovx_pmd_tap_probe(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(vdev);
	tap_args a;
	memset(a.remote_name, 0, sizeof(a.remote_name));
	snprintf(a.tap_name, sizeof(a.tap_name), "%s%d", DEFAULT_TAP_NAME, tap_unit++);

	const char *params = ovx_vdev_device_args(vdev);
	if (params != nullptr && params[0] != '\0') {
		TAP_LOG(DEBUG, "parameters (%s)\n", params);
		if (parse_args(params, &a, name) < 0) {
			TAP_LOG(ERR, "TAP Unable to initialize %s\n", name);
			return -EINVAL;
		}
	}
	pmd_link.link_speed = uint32_t(a.speed);
	TAP_LOG(NOTICE, "Initializing pmd_tap for %s as %s\n", name, a.tap_name);
	return eth_dev_tap_create(vdev, a);
}

int ovx_pmd_tap_remove(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	TAP_LOG(DEBUG, "Closing TUN/TAP Ethernet device on numa %u\n", ovx_socket_id());
	ovx_eth_dev *dev = ovx_eth_dev_allocated(ovx_vdev_device_name(vdev));
	if (dev == nullptr)
		return 0;
	tap_port_private *pmd = ovx::net_tap::tap_priv(dev);
	ovx::net_tap::lsc_off(dev);
	if (pmd->nl_sock >= 0) {
		tap_flow_flush(dev, nullptr);
		tap_flow_implicit_flush(pmd, nullptr);
	}
	close_all(pmd);
	/* Also frees the queue arrays still held when the port was never
	 * closed, the private record and the data copy. */
	ovx::ethdev::release_private_copy(dev);
	return 0;
}

ovx_vdev_driver pmd_tap_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_tap"},
	.probe = ovx_pmd_tap_probe,
	.remove = ovx_pmd_tap_remove,
};

} // namespace

/* Registered before main by vdrvinitfn_pmd_tap_drv. */
OVX_PMD_REGISTER_VDEV(net_tap, pmd_tap_drv)
OVX_PMD_INFO_PARAMS(net_tap, "iface=<string> speed=<int> mac=fixed remote=<string>");
