/*
 * Queueing disciplines on the tap and remote interfaces: the root multiq
 * discipline (1:0) that the tap's flow rules hang below, the ingress
 * discipline (ffff:0), and the flush of every discipline of an interface.
 */
#include <errno.h>
#include <string.h>

#include <linux/pkt_sched.h>

#include "ovx_log.h"
#include "tap_netlink.h"

namespace {

constexpr uint16_t CREATE_FLAGS = NLM_F_REQUEST | NLM_F_ACK | NLM_F_EXCL | NLM_F_CREATE;

struct qdisc_dump_arg {
	int nlsk_fd;
	unsigned int ifindex;
};

/* Sends the request and waits for its acknowledgement: 0 or -1. */
int send_and_ack(int nlsk_fd, tap_nl_msg *msg)
{
	if (nl_send(nlsk_fd, &msg->nh) < 0)
		return -1;
	if (nl_recv_ack(nlsk_fd) < 0)
		return -1;
	return 0;
}

/* Deletes one discipline over a socket of its own: the caller's socket is
 * still reading the dump. */
int qdisc_del(unsigned int ifindex, uint32_t handle, uint32_t parent)
{
	tap_nl_msg msg;
	tc_init_msg(&msg, ifindex, RTM_DELQDISC, NLM_F_REQUEST | NLM_F_ACK);
	msg.t.tcm_handle = handle;
	msg.t.tcm_parent = parent;
	int fd = nl_init(0);
	if (fd < 0) {
		OVX_LOG(ERR, PMD,
			"Could not delete QDISC: null netlink socket\n");
		return -1;
	}
	int ret = send_and_ack(fd, &msg);
	int saved = errno;
	nl_final(fd);
	errno = saved;
	return ret;
}

int qdisc_del_cb(struct nlmsghdr *nh, void *arg)
{
	auto *a = static_cast<qdisc_dump_arg *>(arg);
	if (nh->nlmsg_len < NLMSG_LENGTH(sizeof(struct tcmsg)))
		return 0;
	const auto *t = static_cast<const struct tcmsg *>(NLMSG_DATA(nh));
	/* The kernel may answer with the disciplines of every interface. */
	if (unsigned(t->tcm_ifindex) != a->ifindex)
		return 0;
	return qdisc_del(a->ifindex, t->tcm_handle, t->tcm_parent);
}

int qdisc_add_multiq(int nlsk_fd, unsigned int ifindex)
{
	struct tc_multiq_qopt opt;
	memset(&opt, 0, sizeof(opt));
	tap_nl_msg msg;
	tc_init_msg(&msg, ifindex, RTM_NEWQDISC, CREATE_FLAGS);
	msg.t.tcm_handle = TC_H_MAKE(1U << 16, 0);
	msg.t.tcm_parent = TC_H_ROOT;
	if (nlattr_add(&msg.nh, TCA_KIND, sizeof("multiq"), "multiq") < 0 ||
	    nlattr_add(&msg.nh, TCA_OPTIONS, sizeof(opt), &opt) < 0)
		return -1;
	return send_and_ack(nlsk_fd, &msg);
}

int qdisc_add_ingress(int nlsk_fd, unsigned int ifindex)
{
	tap_nl_msg msg;
	tc_init_msg(&msg, ifindex, RTM_NEWQDISC, CREATE_FLAGS);
	msg.t.tcm_handle = TC_H_MAKE(TC_H_INGRESS, 0);
	msg.t.tcm_parent = TC_H_INGRESS;
	if (nlattr_add(&msg.nh, TCA_KIND, sizeof("ingress"), "ingress") < 0)
		return -1;
	return send_and_ack(nlsk_fd, &msg);
}

} // namespace

int qdisc_create_multiq(int nlsk_fd, unsigned int ifindex)
{
	if (qdisc_add_multiq(nlsk_fd, ifindex) < 0 && errno != EEXIST) {
		int err = errno;
		OVX_LOG(ERR, PMD, "Could not add multiq qdisc (%d): %s\n", err,
			strerror(err));
		errno = err;
		return -1;
	}
	return 0;
}

int qdisc_create_ingress(int nlsk_fd, unsigned int ifindex)
{
	if (qdisc_add_ingress(nlsk_fd, ifindex) < 0 && errno != EEXIST) {
		int err = errno;
		OVX_LOG(ERR, PMD, "Could not add ingress qdisc (%d): %s\n", err,
			strerror(err));
		errno = err;
		return -1;
	}
	return 0;
}

int qdisc_flush(int nlsk_fd, unsigned int ifindex)
{
	tap_nl_msg msg;
	tc_init_msg(&msg, ifindex, RTM_GETQDISC, NLM_F_REQUEST | NLM_F_DUMP);
	qdisc_dump_arg arg = {nlsk_fd, ifindex};
	if (nl_send(nlsk_fd, &msg.nh) < 0)
		return -1;
	if (nl_recv(nlsk_fd, qdisc_del_cb, &arg) < 0)
		return -1;
	return 0;
}
