/*
 * The tap port's own small netlink layer: request and link-event sockets,
 * one request at a time, and the builder of traffic-control requests.
 *
 *   tap_nl_msg (one request under construction)
 *   +--------------+-----------+---------------------------+-------+
 *   | nlmsghdr 16  | tcmsg 20  | attributes (512 bytes)    | nests |
 *   +--------------+-----------+---------------------------+-------+
 *   nh.nlmsg_len = bytes used so far (36 after tc_init_msg)
 *
 * Attributes are appended 4-byte aligned; an append that does not fit the
 * buffer fails and marks the message, and nl_send refuses a marked message,
 * so a request is never sent cut short.
 *
 * A socket is used by one thread at a time (request sockets by the control
 * thread, the link-event socket by the interrupt thread).
 */
#ifndef TAP_NETLINK_H
#define TAP_NETLINK_H

#include <stdint.h>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#define TAP_NL_BUFSIZE 32768
#define TAP_NL_ATTR_BUF 512

struct tap_nl_nest {
	struct nlattr *nla;       /* the open attribute inside the message */
	struct tap_nl_nest *prev; /* the entry below it */
};

struct tap_nl_msg {
	struct nlmsghdr nh;
	struct tcmsg t;
	char buf[TAP_NL_ATTR_BUF];
	struct tap_nl_nest *nested_tail; /* top of the nesting stack */
	uint32_t overflow;               /* an append did not fit */
};

/* Receive callback: its result becomes nl_recv's (negative ends nothing). */
typedef int (*tap_nl_cb)(struct nlmsghdr *nh, void *arg);

/* groups 0: a request socket (through the request transport); else a
 * link-event socket bound to those groups, non-blocking. -1 on failure. */
int nl_init(uint32_t groups);
int nl_final(int nlsk_fd);
int nl_send(int nlsk_fd, struct nlmsghdr *nh);
int nl_recv(int nlsk_fd, tap_nl_cb cb, void *arg);
int nl_recv_ack(int nlsk_fd);

/* 0, or -1 with errno ENOBUFS when the attribute does not fit. */
int nlattr_add(struct nlmsghdr *nh, unsigned short type, unsigned int data_len, const void *data);
int nlattr_add8(struct nlmsghdr *nh, unsigned short type, uint8_t data);
int nlattr_add16(struct nlmsghdr *nh, unsigned short type, uint16_t data);
int nlattr_add32(struct nlmsghdr *nh, unsigned short type, uint32_t data);
int nlattr_nested_start(struct tap_nl_msg *msg, uint16_t type);
void nlattr_nested_finish(struct tap_nl_msg *msg);

/* Interface indexes are kept whole: a 16-bit index would address another
 * interface once the kernel's counter passes 65535. */
void tc_init_msg(struct tap_nl_msg *msg, unsigned int ifindex, uint16_t type, uint16_t flags);

/* Queueing disciplines: 0 or -1 (errno set). */
int qdisc_create_multiq(int nlsk_fd, unsigned int ifindex);
int qdisc_create_ingress(int nlsk_fd, unsigned int ifindex);
int qdisc_flush(int nlsk_fd, unsigned int ifindex);

#endif /* TAP_NETLINK_H */
