/*
 * The tap port's calls into the kernel: the tun device that makes the
 * interface and its queues, the interface ioctls (on the tap, and on the
 * remote interface when there is one) and the SIGIO receive trigger.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "ovx_devfile.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_log.h"
#include "tap_private.h"

volatile uint32_t tap_trigger;

/* Copies at most cap - 1 characters and always ends the copy. */
void ovx::net_tap::copy_name(char *dst, size_t cap, const char *src)
{
	size_t n = strnlen(src, cap - 1);
	memcpy(dst, src, n);
	dst[n] = '\0';
}

namespace {

using ovx::net_tap::copy_name;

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
		TAP_LOG(DEBUG, "%s: %s(%s) failed: %s(%d)\n", name,
			"tap_ioctl", request_name(failed), strerror(err), err);
		errno = err;
		return -err;
	}
	return 0;
}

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

namespace {

bool holds_a_queue(const tap_port_private *pmd)
{
	for (unsigned i = 0; i < TAP_MAX_QUEUES; i++)
		if (pmd->rx[i].fd >= 0 || pmd->tx[i].fd >= 0)
			return true;
	return false;
}

/* A further queue joins only the interface the port's first queue made:
 * by the time it attaches, that one may have been deleted or renamed and
 * the name taken by another interface. */
bool name_is_ours(const tap_port_private *pmd)
{
	return pmd->owned_ifindex != 0 && if_nametoindex(pmd->tap_name) == pmd->owned_ifindex;
}

} // namespace

int tun_alloc(tap_port_private *pmd)
{
	/* The port's first queue makes the interface and never joins one
	 * that exists: it would share that interface's traffic, and its stop
	 * would take the other owner's link down. */
	const bool first = !holds_a_queue(pmd);
	if (!first && !name_is_ours(pmd)) {
		TAP_LOG(ERR, "%s: not the interface this port created\n", pmd->tap_name);
		errno = EBUSY;
		return -1;
	}
	ifreq ifr;
	memset(&ifr, 0, sizeof(ifr));
	ifr.ifr_flags = IFF_TAP;
	if (first)
		ifr.ifr_flags |= IFF_TUN_EXCL;
	copy_name(ifr.ifr_name, IFNAMSIZ, pmd->tap_name);
	TAP_LOG(DEBUG, "ifr_name '%s'\n", ifr.ifr_name);

	int fd = ovx_devfile_open("/dev/net/tun", O_RDWR | O_CLOEXEC);
	if (fd < 0) {
		TAP_LOG(ERR, "Unable to create TAP interface\n");
		return -1;
	}
	unsigned int features = 0;
	if (ovx_devfile_ioctl(fd, TUNGETFEATURES, &features) < 0) {
		TAP_LOG(ERR, "TAP unable to get TUN/TAP features\n");
		ovx_devfile_close(fd);
		return -1;
	}
	TAP_LOG(DEBUG, "  TAP Features %08x\n", features);
	if (features & IFF_MULTI_QUEUE) {
		TAP_LOG(DEBUG, "  Multi-queue support for %d queues\n",
			TAP_MAX_QUEUES);
		ifr.ifr_flags |= IFF_MULTI_QUEUE;
	} else {
		ifr.ifr_flags |= IFF_ONE_QUEUE;
		TAP_LOG(DEBUG, "  Single queue only support\n");
	}
	if (ovx_devfile_ioctl(fd, TUNSETIFF, &ifr) < 0) {
		int err = errno;
		TAP_LOG(WARNING, "Unable to set TUNSETIFF for %s\n",
			ifr.ifr_name);
		errno = err;
		perror("TUNSETIFF");
		if (first && err == EBUSY)
			TAP_LOG(ERR, "%s: interface exists already; a tap port needs one of its own\n",
				ifr.ifr_name);
		ovx_devfile_close(fd);
		errno = err;
		return -1;
	}
	if (first) {
		pmd->owned_ifindex = if_nametoindex(ifr.ifr_name);
	} else if (!name_is_ours(pmd)) {
		TAP_LOG(ERR, "%s: not the interface this port created\n", pmd->tap_name);
		ovx_devfile_close(fd);
		errno = EBUSY;
		return -1;
	}
	if (fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
		TAP_LOG(WARNING, "Unable to set %s to nonblocking\n",
			ifr.ifr_name);
		perror("F_SETFL, NONBLOCK");
		ovx_devfile_close(fd);
		return -1;
	}
	if (arm_trigger(fd) < 0) {
		int err = errno;
		__atomic_store_n(&tap_trigger, 0, __ATOMIC_RELAXED);
		TAP_LOG(WARNING, "Rx trigger disabled: %s\n",
			strerror(err));
	}
	return fd;
}
