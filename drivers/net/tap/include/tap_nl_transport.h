/*
 * The request transport of the tap port's netlink layer.
 *
 * The tap port asks the kernel for traffic-control objects (queueing
 * disciplines, filters) over netlink request sockets. Every request socket
 * is opened, written, read and closed through this seam, so that a
 * software stand-in can answer those requests on a machine whose kernel
 * lacks some of the disciplines, classifiers or actions. The link-event
 * socket is never routed here: link notifications always come from the
 * kernel.
 *
 *   static const tap_nl_transport tc_model = {"tc", open, owns_fd, send, recv, close};
 *   tap_nl_transport_set(&tc_model, ctx);   // before the first tap probe
 *   ...
 *   tap_nl_transport_set(nullptr, nullptr); // back to the kernel
 *
 * A stand-in hands out real descriptors (an eventfd or socketpair end) so
 * that the port can keep them like any socket. Its answers count as coming
 * from the kernel. Only the control thread uses the transport; it is not
 * meant to be switched while ports exist.
 */
#ifndef TAP_NL_TRANSPORT_H
#define TAP_NL_TRANSPORT_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct tap_nl_transport {
	const char *name;
	/* A new request socket, or -errno. */
	int (*open)(void *ctx);
	/* 1 when fd is one of the stand-in's request sockets. */
	int (*owns_fd)(void *ctx, int fd);
	/* Takes one whole request message; the bytes taken, or -errno. */
	ssize_t (*send)(void *ctx, int fd, const void *buf, size_t len);
	/* Gives one datagram of answers into buf (at most len bytes); its
	 * length, or -errno (-EAGAIN when nothing is pending). */
	ssize_t (*recv)(void *ctx, int fd, void *buf, size_t len);
	/* Closes one of its sockets; 0 or -errno. */
	int (*close)(void *ctx, int fd);
};

/* Routes request sockets opened from now on to `t` (null: the kernel).
 * 0, or -22 when a slot other than name is missing. */
int tap_nl_transport_set(const struct tap_nl_transport *t, void *ctx);

#ifdef __cplusplus
}
#endif

#endif /* TAP_NL_TRANSPORT_H */
