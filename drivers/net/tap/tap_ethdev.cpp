/*
 * The tap port: a Linux tap interface as an Ethernet port. Device
 * arguments, probe and remove, the kernel interface and its queues, the
 * control operations and link-state events.
 *
 * The port keeps its data record in a private heap copy; releasing the
 * port clears the shared record of its id as well, so ids are reused.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ovx_bus_vdev.h"
#include "ovx_devfile.h"
#include "ethdev_private_copy.h"
#include "ovx_ethdev_driver.h"
#include "ovx_kvargs.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"
#include "tap_flow.h"
#include "tap_netlink.h"
#include "tap_private.h"

volatile uint32_t tap_trigger;

namespace {

constexpr const char DEFAULT_TAP_NAME[] = "dtap";
constexpr const char ETH_TAP_IFACE_ARG[] = "iface";
constexpr const char ETH_TAP_SPEED_ARG[] = "speed";
constexpr const char ETH_TAP_REMOTE_ARG[] = "remote";
constexpr const char ETH_TAP_MAC_ARG[] = "mac";
constexpr const char ETH_TAP_MAC_FIXED[] = "fixed";
constexpr int TAP_LINK_GROUP = 1; /* the kernel's link multicast group */

const char *const valid_arguments[] = {ETH_TAP_IFACE_ARG, ETH_TAP_SPEED_ARG, ETH_TAP_REMOTE_ARG,
				       ETH_TAP_MAC_ARG, nullptr};

ovx_eth_link pmd_link = {
	.link_speed = OVX_ETH_SPEED_NUM_10G,
	.link_duplex = OVX_ETH_LINK_FULL_DUPLEX,
	.link_autoneg = OVX_ETH_LINK_FIXED,
	.link_status = OVX_ETH_LINK_DOWN,
};

int tap_unit;
int iface_idx;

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

tap_port_private *priv_of(ovx_eth_dev *dev)
{
	return static_cast<tap_port_private *>(dev->data->dev_private);
}

/* Copies at most cap - 1 characters and always ends the copy. */
void copy_name(char *dst, size_t cap, const char *src)
{
	size_t n = strnlen(src, cap - 1);
	memcpy(dst, src, n);
	dst[n] = '\0';
}

const char *request_name(unsigned long request)
{
	switch (request) {
	case SIOCSIFMTU: return "SIOCSIFMTU";
	case SIOCGIFFLAGS: return "SIOCGIFFLAGS";
	case SIOCSIFFLAGS: return "SIOCSIFFLAGS";
	case SIOCGIFHWADDR: return "SIOCGIFHWADDR";
	case SIOCSIFHWADDR: return "SIOCSIFHWADDR";
	default: return "?";
	}
}

void tap_trigger_cb(int)
{
	/* Never 0 (trigger off) nor 1 (a queue that has not read yet). */
	uint32_t v = __atomic_load_n(&tap_trigger, __ATOMIC_RELAXED);
	__atomic_store_n(&tap_trigger, (v + 1) | 0x80000000U, __ATOMIC_RELAXED);
}

/* Arms SIGIO on fd; 0, or -1 with errno set. */
int arm_trigger(int fd)
{
	errno = 0;
	int flags = fcntl(fd, F_GETFL);
	struct sigaction sa;
	if (flags < 0 || sigaction(SIGIO, nullptr, &sa) < 0)
		return -1;
	bool ours = !(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == tap_trigger_cb;
	if (!ours) {
		if ((sa.sa_flags & SA_SIGINFO) ||
		    (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN)) {
			errno = EBUSY;
			return -1;
		}
		memset(&sa, 0, sizeof(sa));
		sa.sa_handler = tap_trigger_cb;
		sa.sa_flags = SA_RESTART;
		sigemptyset(&sa.sa_mask);
		if (sigaction(SIGIO, &sa, nullptr) < 0)
			return -1;
	}
	if (fcntl(fd, F_SETFL, flags | O_ASYNC) < 0 || fcntl(fd, F_SETOWN, getpid()) < 0)
		return -1;
	return 0;
}

int tap_ioctl_one(tap_port_private *pmd, const char *name, unsigned long request, ifreq *ifr,
		  int set)
{
	ifreq req = *ifr;
	copy_name(req.ifr_name, IFNAMSIZ, name);
	unsigned long failed = request;
	int r;
	if (request == SIOCSIFFLAGS) {
		ifreq cur = req;
		failed = SIOCGIFFLAGS;
		r = ioctl(pmd->ctl_sock, SIOCGIFFLAGS, &cur);
		if (r >= 0) {
			failed = SIOCSIFFLAGS;
			if (set)
				cur.ifr_flags = short(cur.ifr_flags | ifr->ifr_flags);
			else
				cur.ifr_flags = short(cur.ifr_flags & ~ifr->ifr_flags);
			r = ioctl(pmd->ctl_sock, SIOCSIFFLAGS, &cur);
		}
	} else {
		r = ioctl(pmd->ctl_sock, request, &req);
		if (r >= 0 && (request == SIOCGIFFLAGS || request == SIOCGIFHWADDR))
			*ifr = req;
	}
	if (r < 0) {
		int err = errno;
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD: %s: %s(%s) failed: %s(%d)\n", name,
			"tap_ioctl", request_name(failed), strerror(err), err);
		errno = err;
		return -err;
	}
	return 0;
}

void link_set_status(ovx_eth_dev *dev, int up)
{
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	link.link_status = up ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN;
	ovx_eth_link_store(dev, &link);
}

int set_flags(ovx_eth_dev *dev, short flags, int set, tap_ioctl_target target)
{
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_flags = flags;
	return tap_ioctl(priv_of(dev), SIOCSIFFLAGS, &ifr, set, target);
}

/* ---- link events ----------------------------------------------------- */

int tap_link_update(ovx_eth_dev *dev, int)
{
	tap_port_private *pmd = priv_of(dev);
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
	tap_port_private *pmd = priv_of(dev);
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
	tap_port_private *pmd = priv_of(dev);
	(void)nl_recv(pmd->lsc_intr.fd, tap_nl_msg_handler, dev);
}

/* Stops link events: the callback goes first, while its descriptor is
 * still open (the interrupt thread knows it by the descriptor), then the
 * socket. A callback that is running right now is waited for, briefly. */
void lsc_off(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	if (pmd->lsc_intr.fd < 0)
		return;
	for (int tries = 0; tries < 1000; tries++) {
		int r = ovx_intr_callback_unregister(&pmd->lsc_intr, tap_dev_intr_handler, dev);
		if (r != -11)
			break;
		usleep(1000);
	}
	nl_final(pmd->lsc_intr.fd);
	pmd->lsc_intr.fd = -1;
}

int lsc_on(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	if (pmd->lsc_intr.fd >= 0)
		return 0;
	pmd->lsc_intr.fd = nl_init(TAP_LINK_GROUP);
	if (pmd->lsc_intr.fd < 0)
		return -9;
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
	tap_port_private *pmd = priv_of(dev);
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
		lsc_off(dev);
	}
	link_set_status(dev, 1);
	return set_flags(dev, IFF_UP, 1, TAP_IOCTL_BOTH);
}

void tap_dev_stop(ovx_eth_dev *dev)
{
	lsc_off(dev);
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

void close_queues(tap_port_private *pmd)
{
	for (unsigned i = 0; i < TAP_MAX_QUEUES; i++) {
		if (pmd->rx[i].fd >= 0) {
			ovx_devfile_close(pmd->rx[i].fd);
			pmd->rx[i].fd = -1;
		}
		/* The class frees its queue arrays at close without releasing
		 * the queues: their buffers would be lost. */
		tap_rxq_free_buffers(&pmd->rx[i]);
		if (pmd->tx[i].fd >= 0) {
			ovx_devfile_close(pmd->tx[i].fd);
			pmd->tx[i].fd = -1;
		}
	}
}

void tap_dev_close(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	link_set_status(dev, 0);
	(void)set_flags(dev, IFF_UP, 0, TAP_IOCTL_LOCAL);
	tap_flow_flush(dev, nullptr);
	tap_flow_implicit_flush(pmd, nullptr);
	close_queues(pmd);
	if (pmd->remote_ifindex != 0) {
		ifreq ifr = pmd->remote_saved_flags;
		copy_name(ifr.ifr_name, IFNAMSIZ, pmd->remote_name);
		if (ioctl(pmd->ctl_sock, SIOCSIFFLAGS, &ifr) < 0)
			ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD: %s: %s(%s) failed: %s(%d)\n",
				pmd->remote_name, "tap_ioctl", "SIOCSIFFLAGS", strerror(errno), errno);
	}
}

void tap_promisc_enable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	dev->data->promiscuous = 1;
	(void)set_flags(dev, IFF_PROMISC, 1, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_create(pmd, TAP_IMPLICIT_PROMISC);
}

void tap_promisc_disable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	dev->data->promiscuous = 0;
	(void)set_flags(dev, IFF_PROMISC, 0, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_destroy(pmd, TAP_IMPLICIT_PROMISC);
}

void tap_allmulti_enable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	dev->data->all_multicast = 1;
	(void)set_flags(dev, IFF_ALLMULTI, 1, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_create(pmd, TAP_IMPLICIT_ALLMULTI);
}

void tap_allmulti_disable(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
	dev->data->all_multicast = 0;
	(void)set_flags(dev, IFF_ALLMULTI, 0, TAP_IOCTL_BOTH);
	if (pmd->remote_ifindex != 0 && !pmd->isolated)
		(void)tap_flow_implicit_destroy(pmd, TAP_IMPLICIT_ALLMULTI);
}

void tap_mac_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr)
{
	tap_port_private *pmd = priv_of(dev);
	if (ovx_is_zero_ether_addr(mac_addr)) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: can't set an empty MAC address\n",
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
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
				"PMD: %s: Couldn't delete MAC redirection rule\n", dev->data->name);
		if (tap_flow_implicit_create(pmd, TAP_IMPLICIT_LOCAL_MAC) < 0)
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
				"PMD: %s: Couldn't add MAC redirection rule\n", dev->data->name);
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
	int r = tap_ioctl(priv_of(dev), SIOCSIFMTU, &ifr, 1, TAP_IOCTL_BOTH);
	if (r == 0)
		dev->data->mtu = mtu;
	return r;
}

uint64_t rd(const uint64_t *c)
{
	return __atomic_load_n(c, __ATOMIC_RELAXED);
}

int tap_stats_get(ovx_eth_dev *dev, ovx_eth_stats *st)
{
	tap_port_private *pmd = priv_of(dev);
	uint64_t ipackets = 0, ibytes = 0, ierrors = 0, nombuf = 0;
	unsigned n = OVX_MIN(unsigned(dev->data->nb_rx_queues), unsigned(TAP_MAX_QUEUES));
	for (unsigned i = 0; i < n; i++) {
		const tap_queue_stats &s = pmd->rx[i].stats;
		st->q_ipackets[i] = rd(&s.packets);
		st->q_ibytes[i] = rd(&s.bytes);
		ipackets += st->q_ipackets[i];
		ibytes += st->q_ibytes[i];
		ierrors += rd(&s.errors);
		nombuf += rd(&s.no_mbuf);
	}
	uint64_t opackets = 0, obytes = 0, oerrors = 0;
	n = OVX_MIN(unsigned(dev->data->nb_tx_queues), unsigned(TAP_MAX_QUEUES));
	for (unsigned i = 0; i < n; i++) {
		const tap_queue_stats &s = pmd->tx[i].stats;
		st->q_opackets[i] = rd(&s.packets);
		st->q_obytes[i] = rd(&s.bytes);
		st->q_errors[i] = rd(&s.errors);
		opackets += st->q_opackets[i];
		obytes += st->q_obytes[i];
		oerrors += st->q_errors[i];
	}
	st->ipackets = ipackets;
	st->ibytes = ibytes;
	st->ierrors = ierrors;
	st->rx_nombuf = nombuf;
	st->opackets = opackets;
	st->obytes = obytes;
	st->oerrors = oerrors;
	return 0;
}

void zero_stats(tap_queue_stats *s)
{
	__atomic_store_n(&s->packets, 0, __ATOMIC_RELAXED);
	__atomic_store_n(&s->bytes, 0, __ATOMIC_RELAXED);
	__atomic_store_n(&s->errors, 0, __ATOMIC_RELAXED);
	__atomic_store_n(&s->no_mbuf, 0, __ATOMIC_RELAXED);
}

void tap_stats_reset(ovx_eth_dev *dev)
{
	tap_port_private *pmd = priv_of(dev);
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
	tap_port_private *pmd = priv_of(dev);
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
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
			"PMD: %s: number of rx queues %d exceeds max num of queues %d\n", name,
			int(dev->data->nb_rx_queues), TAP_MAX_QUEUES);
		return -1;
	}
	if (dev->data->nb_tx_queues > TAP_MAX_QUEUES) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
			"PMD: %s: number of tx queues %d exceeds max num of queues %d\n", name,
			int(dev->data->nb_tx_queues), TAP_MAX_QUEUES);
		return -1;
	}
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s: %p: TX configured queues number: %u\n", name,
		static_cast<void *>(dev), unsigned(dev->data->nb_tx_queues));
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: %s: %p: RX configured queues number: %u\n", name,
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
	return fc_conf->mode != OVX_FC_NONE ? -95 : 0;
}

const eth_dev_ops ops = [] {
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

/* ---- probe and remove ------------------------------------------------ */

struct tap_args {
	char tap_name[TAP_NAME_LEN];
	char remote_name[TAP_NAME_LEN];
	int speed = OVX_ETH_SPEED_NUM_10G;
	bool fixed_mac = false;
};

int set_interface_name(const char *, const char *value, void *extra)
{
	auto *a = static_cast<tap_args *>(extra);
	copy_name(a->tap_name, TAP_NAME_LEN - 1, value); /* at most 62 characters */
	return 0;
}

int set_interface_speed(const char *, const char *value, void *extra)
{
	static_cast<tap_args *>(extra)->speed = atoi(value);
	return 0;
}

int set_remote_iface(const char *, const char *value, void *extra)
{
	copy_name(static_cast<tap_args *>(extra)->remote_name, TAP_NAME_LEN, value);
	return 0;
}

int set_mac_type(const char *, const char *value, void *extra)
{
	if (value != nullptr && strncasecmp(ETH_TAP_MAC_FIXED, value, strlen(ETH_TAP_MAC_FIXED)) == 0)
		static_cast<tap_args *>(extra)->fixed_mac = true;
	return 0;
}

void parse_args(const char *params, tap_args *a)
{
	ovx_kvargs *kv = ovx_kvargs_parse(params, valid_arguments);
	if (kv == nullptr)
		return;
	struct key {
		const char *name;
		ovx_arg_handler_t fn;
	};
	const key keys[] = {{ETH_TAP_SPEED_ARG, set_interface_speed},
			    {ETH_TAP_IFACE_ARG, set_interface_name},
			    {ETH_TAP_REMOTE_ARG, set_remote_iface},
			    {ETH_TAP_MAC_ARG, set_mac_type}};
	for (const key &k : keys)
		if (ovx_kvargs_count(kv, k.name) == 1)
			(void)ovx_kvargs_process(kv, k.name, k.fn, a);
	ovx_kvargs_free(kv);
}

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
	close_queues(pmd);
	if (pmd->nl_sock >= 0) {
		nl_final(pmd->nl_sock);
		pmd->nl_sock = -1;
	}
	if (pmd->ctl_sock >= 0) {
		close(pmd->ctl_sock);
		pmd->ctl_sock = -1;
	}
}

/* Clears the shared record that the port's id was allocated with, also
 * where the class leaves shared records alone (a secondary). */
void release_port(ovx_eth_dev *dev)
{
	char name[OVX_ETH_NAME_MAX_LEN];
	memcpy(name, dev->data->name, sizeof(name));
	uint16_t port_id = dev->data->port_id;
	ovx_eth_dev_release_port(dev);
	ovx_ethdev_private_copy::release_shared_record(port_id, name);
}

/* Steps after the kernel interface exists: flow support and the remote.
 * 0, or -1 when the probe must fail. */
int setup_flow_support(ovx_eth_dev *dev, tap_port_private *pmd)
{
	pmd->nl_sock = nl_init(0);
	bool flows = false;
	if (pmd->nl_sock < 0) {
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_PMD, "PMD: %s: failed to create netlink socket.\n",
			pmd->tap_name);
	} else if ((pmd->tap_ifindex = if_nametoindex(pmd->tap_name)) == 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: failed to get if_index.\n",
			pmd->tap_name);
	} else if (qdisc_create_multiq(pmd->nl_sock, pmd->tap_ifindex) < 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: failed to create multiq qdisc.\n",
			pmd->tap_name);
	} else if (qdisc_create_ingress(pmd->nl_sock, pmd->tap_ifindex) < 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: failed to create ingress qdisc.\n",
			pmd->tap_name);
	} else {
		flows = true;
	}
	if (!flows) {
		int err = errno;
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD:  Disabling ovx flow support: %s(%d)\n",
			strerror(err), err);
		if (pmd->remote_name[0] != '\0') {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Remote feature requires flow support.\n");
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
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: failed to get %s if_index.\n",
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
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: failed to get %s MAC address.\n",
				pmd->tap_name, pmd->remote_name);
	}
	if (fail == nullptr) {
		(void)qdisc_flush(pmd->nl_sock, pmd->remote_ifindex);
		if (qdisc_create_ingress(pmd->nl_sock, pmd->remote_ifindex) < 0) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: %s: failed to create ingress qdisc.\n",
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
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
				"PMD: %s: failed to create implicit rules.\n", pmd->tap_name);
			fail = "rules";
		}
	}
	if (fail == nullptr)
		return 0;
	int err = errno;
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD:  Can't set up remote feature: %s(%d)\n",
		strerror(err), err);
	tap_flow_implicit_flush(pmd, nullptr);
	(void)dev;
	return -1;
}

int eth_dev_tap_create(ovx_vdev_device *vdev, const tap_args &a)
{
	const char *name = ovx_vdev_device_name(vdev);
	const int numa = int(ovx_socket_id());
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD:   TAP device on numa %u\n", unsigned(numa));

	auto *data = static_cast<ovx_eth_dev_data *>(
		ovx_zmalloc_socket(a.tap_name, sizeof(ovx_eth_dev_data), 0, numa));
	if (data == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: TAP Failed to allocate data\n");
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: TAP Unable to initialize %s\n", name);
		return -22;
	}
	ovx_eth_dev *dev = ovx_eth_dev_allocate(name);
	tap_port_private *pmd = nullptr;
	if (dev != nullptr) {
		pmd = static_cast<tap_port_private *>(ovx_zmalloc_socket(
			name, sizeof(tap_port_private), OVX_CACHE_LINE_SIZE, vdev->device.numa_node));
		if (pmd == nullptr) {
			ovx_eth_dev_release_port(dev);
			dev = nullptr;
		}
	}
	if (dev == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: TAP Unable to allocate device struct\n");
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: TAP Unable to initialize %s\n", name);
		ovx_free(data);
		return -22;
	}

	dev->device = &vdev->device;
	dev->intr_handle = nullptr;
	dev->data->kdrv = OVX_KDRV_NONE;
	dev->data->numa_node = vdev->device.numa_node;
	dev->data->dev_private = pmd;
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
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD,
			"PMD: TAP Unable to get a socket for management: %s\n", strerror(errno));
		goto error;
	}

	memcpy(data, dev->data, sizeof(*data));
	data->nb_rx_queues = 0;
	data->nb_tx_queues = 0;
	data->dev_private = pmd;
	data->link = pmd_link;
	data->mac_addrs = &pmd->mac;
	data->dev_flags = OVX_ETH_DEV_INTR_LSC;
	data->kdrv = OVX_KDRV_NONE;
	data->numa_node = numa;
	dev->data = data;
	dev->dev_ops = &ops;
	dev->rx_burst = pmd_rx_burst;
	dev->tx_burst = pmd_tx_burst;

	if (a.fixed_mac) {
		static const uint8_t fixed[OVX_ETHER_ADDR_LEN] = {0x00, 0x64, 0x74, 0x61, 0x70, 0x00};
		memcpy(pmd->mac.addr_bytes, fixed, sizeof(fixed));
		pmd->mac.addr_bytes[5] = uint8_t(iface_idx++);
	} else {
		random_mac(&pmd->mac);
	}

	/* The first queue creates the kernel interface. */
	if (tap_setup_queue(dev, pmd, 0, 1) < 0 || tap_setup_queue(dev, pmd, 0, 0) < 0)
		goto error;
	{
		ifreq ifr;
		memset(&ifr, 0, sizeof(ifr));
		ifr.ifr_mtu = dev->data->mtu;
		if (tap_ioctl(pmd, SIOCSIFMTU, &ifr, 1, TAP_IOCTL_BOTH) < 0)
			goto error;
		memset(&ifr, 0, sizeof(ifr));
		ifr.ifr_hwaddr.sa_family = ARPHRD_ETHER;
		memcpy(ifr.ifr_hwaddr.sa_data, pmd->mac.addr_bytes, OVX_ETHER_ADDR_LEN);
		if (tap_ioctl(pmd, SIOCSIFHWADDR, &ifr, 0, TAP_IOCTL_LOCAL) < 0)
			goto error;
	}
	if (setup_flow_support(dev, pmd) < 0)
		goto error;
	return 0;

error:
	/* Nothing of the port may outlive a failed probe: its queues would
	 * keep the kernel interface alive. */
	close_all(pmd);
	release_port(dev);
	ovx_free(pmd);
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: TAP Unable to initialize %s\n", name);
	ovx_free(data);
	return -22;
}

int ovx_pmd_tap_probe(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -22;
	const char *name = ovx_vdev_device_name(vdev);
	tap_args a;
	memset(a.remote_name, 0, sizeof(a.remote_name));
	snprintf(a.tap_name, sizeof(a.tap_name), "%s%d", DEFAULT_TAP_NAME, tap_unit++);

	const char *params = ovx_vdev_device_args(vdev);
	if (params != nullptr && params[0] != '\0') {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD: parameters (%s)\n", params);
		parse_args(params, &a);
	}
	pmd_link.link_speed = uint32_t(a.speed);
	ovx_log(OVX_LOG_NOTICE, OVX_LOGTYPE_PMD, "PMD: Initializing pmd_tap for %s as %s\n", name,
		a.tap_name);
	return eth_dev_tap_create(vdev, a);
}

int ovx_pmd_tap_remove(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -22;
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD: Closing TUN/TAP Ethernet device on numa %u\n",
		ovx_socket_id());
	ovx_eth_dev *dev = ovx_eth_dev_allocated(ovx_vdev_device_name(vdev));
	if (dev == nullptr)
		return 0;
	tap_port_private *pmd = priv_of(dev);
	lsc_off(dev);
	if (pmd->nl_sock >= 0) {
		tap_flow_flush(dev, nullptr);
		tap_flow_implicit_flush(pmd, nullptr);
	}
	close_all(pmd);
	/* Also frees the queue arrays still held when the port was never
	 * closed, the private record and the data copy. */
	ovx_ethdev_private_copy::release_port(dev);
	return 0;
}

ovx_vdev_driver pmd_tap_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "eth_tap"},
	.probe = ovx_pmd_tap_probe,
	.remove = ovx_pmd_tap_remove,
};

} // namespace

int tap_ioctl(tap_port_private *pmd, unsigned long request, ifreq *ifr, int set,
	      tap_ioctl_target target)
{
	if (target != TAP_IOCTL_LOCAL && pmd->remote_ifindex != 0) {
		int r = tap_ioctl_one(pmd, pmd->remote_name, request, ifr, set);
		if (r < 0)
			return r;
	}
	if (target == TAP_IOCTL_REMOTE)
		return 0;
	return tap_ioctl_one(pmd, pmd->tap_name, request, ifr, set);
}

int tun_alloc(tap_port_private *pmd)
{
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_flags = IFF_TAP;
	copy_name(ifr.ifr_name, IFNAMSIZ, pmd->tap_name);
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD: ifr_name '%s'\n", ifr.ifr_name);

	int fd = ovx_devfile_open("/dev/net/tun", O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: Unable to create TAP interface\n");
		return -1;
	}
	unsigned int features = 0;
	if (ovx_devfile_ioctl(fd, TUNGETFEATURES, &features) < 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_PMD, "PMD: TAP unable to get TUN/TAP features\n");
		ovx_devfile_close(fd);
		return -1;
	}
	ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD:   TAP Features %08x\n", features);
	if (features & IFF_MULTI_QUEUE) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD:   Multi-queue support for %d queues\n",
			TAP_MAX_QUEUES);
		ifr.ifr_flags |= IFF_MULTI_QUEUE;
	} else {
		ifr.ifr_flags |= IFF_ONE_QUEUE;
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_PMD, "PMD:   Single queue only support\n");
	}
	if (ovx_devfile_ioctl(fd, TUNSETIFF, &ifr) < 0) {
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_PMD, "PMD: Unable to set TUNSETIFF for %s\n",
			ifr.ifr_name);
		perror("TUNSETIFF");
		ovx_devfile_close(fd);
		return -1;
	}
	if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_PMD, "PMD: Unable to set %s to nonblocking\n",
			ifr.ifr_name);
		perror("F_SETFL, NONBLOCK");
		ovx_devfile_close(fd);
		return -1;
	}
	if (arm_trigger(fd) < 0) {
		int err = errno;
		__atomic_store_n(&tap_trigger, 0, __ATOMIC_RELAXED);
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_PMD, "PMD: Rx trigger disabled: %s\n",
			strerror(err));
	}
	return fd;
}

OVX_PMD_REGISTER_VDEV(net_tap, pmd_tap_drv)
OVX_PMD_INFO_PARAMS(net_tap, "iface=<string> speed=<int> mac=fixed remote=<string>");
