/*
 * The tap port's control operations: start and stop, link state and its
 * events from the kernel, interface flags, MAC address and MTU, statistics
 * and device information. Flow rules are in tap_flow.cpp, the bursts and
 * queue set-up in tap_rxtx.cpp.
 */
#include <errno.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ovx_devfile.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "tap_flow.h"
#include "tap_netlink.h"
#include "tap_private.h"

using ovx::net_tap::copy_name;
using ovx::net_tap::pmd_link;
using ovx::net_tap::tap_priv;

namespace {

constexpr int TAP_LINK_GROUP = 1; /* the kernel's link multicast group */

const uint32_t ptypes[] = {
	OVX_PTYPE_INNER_L2_ETHER,      OVX_PTYPE_INNER_L2_ETHER_VLAN, OVX_PTYPE_INNER_L2_ETHER_QINQ,
	OVX_PTYPE_INNER_L3_IPV4,       OVX_PTYPE_INNER_L3_IPV4_EXT,   OVX_PTYPE_INNER_L3_IPV6,
	OVX_PTYPE_INNER_L3_IPV6_EXT,   OVX_PTYPE_INNER_L4_FRAG,       OVX_PTYPE_INNER_L4_UDP,
	OVX_PTYPE_INNER_L4_TCP,        OVX_PTYPE_INNER_L4_SCTP,       OVX_PTYPE_L2_ETHER,
	OVX_PTYPE_L2_ETHER_VLAN,       OVX_PTYPE_L2_ETHER_QINQ,       OVX_PTYPE_L3_IPV4,
	OVX_PTYPE_L3_IPV4_EXT,         OVX_PTYPE_L3_IPV6_EXT,         OVX_PTYPE_L3_IPV6,
	OVX_PTYPE_L4_FRAG,             OVX_PTYPE_L4_UDP,              OVX_PTYPE_L4_TCP,
	OVX_PTYPE_L4_SCTP,             OVX_PTYPE_UNKNOWN,
};

void link_set_status(ovx_eth_dev *dev, int up)
{
	ovx::ethdev::set_link(dev, up != 0);
}

int set_flags(ovx_eth_dev *dev, short flags, int set, tap_ioctl_target target)
{
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_flags = flags;
	return tap_ioctl(tap_priv(dev), SIOCSIFFLAGS, &ifr, set, target);
}

/* ---- link events ----------------------------------------------------- */

int tap_link_update(ovx_eth_dev *dev, int)
{
	tap_port_private *pmd = tap_priv(dev);
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	const short running = IFF_UP | IFF_RUNNING;
	if (pmd->remote_ifindex != 0) {
		(void)tap_ioctl(pmd, SIOCGIFFLAGS, &ifr, 0, TAP_IOCTL_REMOTE);
		if ((ifr.ifr_flags & running) != running) {
			link_set_status(dev, 0);
			return 0;
		}
	}
	memset(&ifr, 0, sizeof(ifr));
	(void)tap_ioctl(pmd, SIOCGIFFLAGS, &ifr, 0, TAP_IOCTL_LOCAL);
	link_set_status(dev, (ifr.ifr_flags & running) == running);
	return 0;
}

uint64_t link_word(ovx_eth_dev *dev)
{
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	uint64_t w;
	memcpy(&w, &link, sizeof(w));
	return w;
}

int tap_nl_msg_handler(struct nlmsghdr *nh, void *arg)
{
	auto *dev = static_cast<ovx_eth_dev *>(arg);
	tap_port_private *pmd = tap_priv(dev);
	if (nh->nlmsg_type != RTM_NEWLINK || nh->nlmsg_len < NLMSG_LENGTH(sizeof(struct ifinfomsg)))
		return 0;
	const auto *info = static_cast<const struct ifinfomsg *>(NLMSG_DATA(nh));
	unsigned idx = unsigned(info->ifi_index);
	if (idx == 0 || (idx != pmd->tap_ifindex && idx != pmd->remote_ifindex))
		return 0;
	uint64_t before = link_word(dev);
	tap_link_update(dev, 0);
	/* Ports built on this one (bonding, fail-safe) learn of link changes
	 * only through the event. */
	if (link_word(dev) != before)
		_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
	return 0;
}

void tap_dev_intr_handler(void *arg)
{
	auto *dev = static_cast<ovx_eth_dev *>(arg);
	tap_port_private *pmd = tap_priv(dev);
	(void)nl_recv(pmd->lsc_intr.fd, tap_nl_msg_handler, dev);
}

/* Stops link events: the callback goes first, while its descriptor is
 * still open (the interrupt thread knows it by the descriptor), then the
 * socket. A callback that is running right now is waited for, briefly. */
} // namespace

void ovx::net_tap::lsc_off(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	if (pmd->lsc_intr.fd < 0)
		return;
	for (int tries = 0; tries < 1000; tries++) {
		int r = ovx_intr_callback_unregister(&pmd->lsc_intr, tap_dev_intr_handler, dev);
		if (r != -EAGAIN)
			break;
		usleep(1000);
	}
	nl_final(pmd->lsc_intr.fd);
	pmd->lsc_intr.fd = -1;
}

namespace {

int lsc_on(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	if (pmd->lsc_intr.fd >= 0)
		return 0;
	pmd->lsc_intr.fd = nl_init(TAP_LINK_GROUP);
	if (pmd->lsc_intr.fd < 0)
		return -EBADF;
	int r = ovx_intr_callback_register(&pmd->lsc_intr, tap_dev_intr_handler, dev);
	if (r != 0) {
		nl_final(pmd->lsc_intr.fd);
		pmd->lsc_intr.fd = -1;
	}
	return r;
}

/* ---- operations ------------------------------------------------------ */

/*
 * The kernel spreads the frames it sends out of the tap over every queue
 * of the interface. A transmit queue without a receive queue of the same
 * number would collect frames that nobody reads, so its kernel queue is
 * taken out of that spreading (it can still be written); queues with a
 * receiver are put back in.
 */
void steer_kernel_queues(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	for (unsigned i = 0; i < TAP_MAX_QUEUES; i++) {
		int fd = pmd->tx[i].fd >= 0 ? pmd->tx[i].fd : pmd->rx[i].fd;
		if (fd < 0)
			continue;
		bool reads = i < dev->data->nb_rx_queues && pmd->rx[i].fd >= 0 &&
			     pmd->rx[i].spare_chain != nullptr;
		ifreq ifr;
		memset(&ifr, 0, sizeof(ifr));
		ifr.ifr_flags = reads ? IFF_ATTACH_QUEUE : IFF_DETACH_QUEUE;
		/* Refused when the queue already is in that state. */
		(void)ovx_devfile_ioctl(fd, TUNSETQUEUE, &ifr);
	}
}

int tap_dev_start(ovx_eth_dev *dev)
{
	steer_kernel_queues(dev);
	if (dev->data->conf.intr_conf.lsc) {
		int r = lsc_on(dev);
		if (r != 0)
			return r;
	} else {
		ovx::net_tap::lsc_off(dev);
	}
	link_set_status(dev, 1);
	return set_flags(dev, IFF_UP, 1, TAP_IOCTL_BOTH);
}

void tap_dev_stop(ovx_eth_dev *dev)
{
	ovx::net_tap::lsc_off(dev);
	link_set_status(dev, 0);
	(void)set_flags(dev, IFF_UP, 0, TAP_IOCTL_LOCAL);
}

int tap_link_set_up(ovx_eth_dev *dev)
{
	link_set_status(dev, 1);
	return set_flags(dev, IFF_UP, 1, TAP_IOCTL_BOTH);
}

int tap_link_set_down(ovx_eth_dev *dev)
{
	link_set_status(dev, 0);
	return set_flags(dev, IFF_UP, 0, TAP_IOCTL_LOCAL);
}

} // namespace

void ovx::net_tap::close_queues(tap_port_private *pmd)
{
	for (unsigned i = 0; i < TAP_MAX_QUEUES; i++) {
		if (pmd->rx[i].fd >= 0) {
			ovx_devfile_close(pmd->rx[i].fd);
			pmd->rx[i].fd = -1;
		}
		/* The class frees its queue arrays at close without releasing
		 * the queues: their buffers would be lost. */
		ovx::net_tap::rxq_free_buffers(&pmd->rx[i]);
		if (pmd->tx[i].fd >= 0) {
			ovx_devfile_close(pmd->tx[i].fd);
			pmd->tx[i].fd = -1;
		}
	}
}

namespace {

void tap_dev_close(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	link_set_status(dev, 0);
	(void)set_flags(dev, IFF_UP, 0, TAP_IOCTL_LOCAL);
	tap_flow_flush(dev, nullptr);
	tap_flow_implicit_flush(pmd, nullptr);
	ovx::net_tap::close_queues(pmd);
	if (pmd->remote_ifindex != 0) {
		ifreq ifr = pmd->remote_saved_flags;
		copy_name(ifr.ifr_name, IFNAMSIZ, pmd->remote_name);
		if (ioctl(pmd->ctl_sock, SIOCSIFFLAGS, &ifr) < 0)
			TAP_LOG(DEBUG, "%s: %s(%s) failed: %s(%d)\n",
				pmd->remote_name, "tap_ioctl", "SIOCSIFFLAGS", strerror(errno), errno);
	}
}

void tap_promisc_enable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	dev->data->promiscuous = 1;
	(void)set_flags(dev, IFF_PROMISC, 1, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_create(pmd, TAP_IMPLICIT_PROMISC);
}

void tap_promisc_disable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	dev->data->promiscuous = 0;
	(void)set_flags(dev, IFF_PROMISC, 0, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_destroy(pmd, TAP_IMPLICIT_PROMISC);
}

void tap_allmulti_enable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	dev->data->all_multicast = 1;
	(void)set_flags(dev, IFF_ALLMULTI, 1, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_create(pmd, TAP_IMPLICIT_ALLMULTI);
}

void tap_allmulti_disable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	dev->data->all_multicast = 0;
	(void)set_flags(dev, IFF_ALLMULTI, 0, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_destroy(pmd, TAP_IMPLICIT_ALLMULTI);
}

void tap_mac_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr)
{
	tap_port_private *pmd = tap_priv(dev);
	if (ovx_is_zero_ether_addr(mac_addr)) {
		TAP_LOG(ERR, "%s: can't set an empty MAC address\n",
			dev->device != nullptr ? dev->device->name : dev->data->name);
		return;
	}
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	int r = tap_ioctl(pmd, SIOCGIFHWADDR, &ifr, 0, TAP_IOCTL_LOCAL);
	if (r < 0)
		return;
	if (memcmp(ifr.ifr_hwaddr.sa_data, mac_addr->addr_bytes, OVX_ETHER_ADDR_LEN) == 0)
		return;
	tap_ioctl_target target = TAP_IOCTL_BOTH;
	if (pmd->remote_ifindex != 0) {
		memset(&ifr, 0, sizeof(ifr));
		if (tap_ioctl(pmd, SIOCGIFHWADDR, &ifr, 0, TAP_IOCTL_REMOTE) < 0)
			return;
		if (memcmp(ifr.ifr_hwaddr.sa_data, mac_addr->addr_bytes, OVX_ETHER_ADDR_LEN) == 0)
			target = TAP_IOCTL_LOCAL;
	}
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
	memcpy(ifr.ifr_hwaddr.sa_data, mac_addr->addr_bytes, OVX_ETHER_ADDR_LEN);
	if (tap_ioctl(pmd, SIOCSIFHWADDR, &ifr, 1, target) < 0)
		return;
	ovx_ether_addr_copy(mac_addr, &pmd->mac);
	if (pmd->remote_ifindex != 0 && !pmd->isolated) {
		if (tap_flow_implicit_destroy(pmd, TAP_IMPLICIT_LOCAL_MAC) < 0)
			TAP_LOG(ERR,
				"%s: Couldn't delete MAC redirection rule\n", dev->data->name);
		if (tap_flow_implicit_create(pmd, TAP_IMPLICIT_LOCAL_MAC) < 0)
			TAP_LOG(ERR,
				"%s: Couldn't add MAC redirection rule\n", dev->data->name);
	}
}

int tap_set_mc_addr_list(ovx_eth_dev *, ovx_ether_addr *, uint32_t)
{
	return 0;
}

int tap_mtu_set(ovx_eth_dev *dev, uint16_t mtu)
{
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_mtu = mtu;
	int r = tap_ioctl(tap_priv(dev), SIOCSIFMTU, &ifr, 1, TAP_IOCTL_BOTH);
	if (r == 0)
		dev->data->mtu = mtu;
	return r;
}

int tap_stats_get(ovx_eth_dev *dev, ovx_eth_stats *st)
{
	tap_port_private *pmd = tap_priv(dev);
	unsigned n = OVX_MIN(unsigned(dev->data->nb_rx_queues), unsigned(TAP_MAX_QUEUES));
	for (unsigned i = 0; i < n; i++) {
		const tap_queue_stats &s = pmd->rx[i].stats;
		ovx::ethdev::stats_rx_queue(st, i, s.packets.read(), s.bytes.read());
		st->ierrors += s.errors.read();
		st->rx_nombuf += s.no_mbuf.read();
	}
	n = OVX_MIN(unsigned(dev->data->nb_tx_queues), unsigned(TAP_MAX_QUEUES));
	for (unsigned i = 0; i < n; i++) {
		const tap_queue_stats &s = pmd->tx[i].stats;
		ovx::ethdev::stats_tx_queue(st, i, s.packets.read(), s.bytes.read(), s.errors.read());
	}
	return 0;
}

void zero_stats(tap_queue_stats *s)
{
	s->packets.zero();
	s->bytes.zero();
	s->errors.zero();
	s->no_mbuf.zero();
}

void tap_stats_reset(ovx_eth_dev *dev)
{
	tap_port_private *pmd = tap_priv(dev);
	for (unsigned i = 0; i < TAP_MAX_QUEUES; i++) {
		zero_stats(&pmd->rx[i].stats);
		zero_stats(&pmd->tx[i].stats);
	}
}

uint32_t speed_capa(uint32_t s)
{
	struct row {
		uint32_t below;
		uint32_t capa;
	};
	static constexpr row rows[] = {
		{10, 0},         {100, 0x4},      {1000, 0x14},     {5000, 0x34},
		{10000, 0xF4},   {20000, 0x1F4},  {25000, 0x3F4},   {40000, 0x7F4},
		{50000, 0xFF4},  {56000, 0x1FF4}, {100000, 0x3FF4},
	};
	for (const row &r : rows)
		if (s < r.below)
			return r.capa;
	return 0x7FF4;
}

void tap_dev_info(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	tap_port_private *pmd = tap_priv(dev);
	info->if_index = pmd->tap_ifindex;
	info->min_rx_bufsize = 0;
	info->max_rx_pktlen = 1522;
	info->max_rx_queues = TAP_MAX_QUEUES;
	info->max_tx_queues = TAP_MAX_QUEUES;
	info->max_mac_addrs = 1;
	const uint64_t csum = OVX_ETH_RX_OFFLOAD_IPV4_CKSUM | OVX_ETH_RX_OFFLOAD_UDP_CKSUM |
			      OVX_ETH_RX_OFFLOAD_TCP_CKSUM;
	info->rx_offload_capa = csum;
	info->tx_offload_capa = csum;
	info->speed_capa = speed_capa(pmd_link.link_speed);
}

const uint32_t *tap_dev_supported_ptypes_get(ovx_eth_dev *)
{
	return ptypes;
}

int tap_dev_configure(ovx_eth_dev *dev)
{
	const char *name = dev->device != nullptr ? dev->device->name : dev->data->name;
	if (dev->data->nb_rx_queues > TAP_MAX_QUEUES) {
		TAP_LOG(ERR,
			"%s: number of rx queues %d exceeds max num of queues %d\n", name,
			int(dev->data->nb_rx_queues), TAP_MAX_QUEUES);
		return -1;
	}
	if (dev->data->nb_tx_queues > TAP_MAX_QUEUES) {
		TAP_LOG(ERR,
			"%s: number of tx queues %d exceeds max num of queues %d\n", name,
			int(dev->data->nb_tx_queues), TAP_MAX_QUEUES);
		return -1;
	}
	TAP_LOG(INFO, "%s: %p: TX configured queues number: %u\n", name,
		static_cast<void *>(dev), unsigned(dev->data->nb_tx_queues));
	TAP_LOG(INFO, "%s: %p: RX configured queues number: %u\n", name,
		static_cast<void *>(dev), unsigned(dev->data->nb_rx_queues));
	return 0;
}

int tap_flow_ctrl_get(ovx_eth_dev *, ovx_eth_fc_conf *fc_conf)
{
	fc_conf->mode = OVX_FC_NONE;
	return 0;
}

int tap_flow_ctrl_set(ovx_eth_dev *, ovx_eth_fc_conf *fc_conf)
{
	return fc_conf->mode != OVX_FC_NONE ? -ENOTSUP : 0;
}

} // namespace

const eth_dev_ops ovx::net_tap::ops = [] {
	eth_dev_ops o{};
	o.dev_configure = tap_dev_configure;
	o.dev_start = tap_dev_start;
	o.dev_stop = tap_dev_stop;
	o.dev_set_link_up = tap_link_set_up;
	o.dev_set_link_down = tap_link_set_down;
	o.dev_close = tap_dev_close;
	o.link_update = tap_link_update;
	o.promiscuous_enable = tap_promisc_enable;
	o.promiscuous_disable = tap_promisc_disable;
	o.allmulticast_enable = tap_allmulti_enable;
	o.allmulticast_disable = tap_allmulti_disable;
	o.mac_addr_set = tap_mac_set;
	o.set_mc_addr_list = tap_set_mc_addr_list;
	o.mtu_set = tap_mtu_set;
	o.stats_get = tap_stats_get;
	o.stats_reset = tap_stats_reset;
	o.dev_info_get = tap_dev_info;
	o.dev_supported_ptypes_get = tap_dev_supported_ptypes_get;
	o.rx_queue_setup = tap_rx_queue_setup;
	o.rx_queue_release = tap_rx_queue_release;
	o.tx_queue_setup = tap_tx_queue_setup;
	o.tx_queue_release = tap_tx_queue_release;
	o.flow_ctrl_get = tap_flow_ctrl_get;
	o.flow_ctrl_set = tap_flow_ctrl_set;
	o.filter_ctrl = tap_dev_filter_ctrl;
	return o;
}();

