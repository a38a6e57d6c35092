/*
 * The netlink request transport: the runtime's seam for route-netlink
 * request sockets.
 *
 * Drivers ask the kernel for traffic-control objects (queueing disciplines,
 * filters) over netlink request sockets. Every request socket a driver opens
 * is opened, written, read and closed through this seam, so that a software
 * stand-in under platform/ can answer those requests on a machine whose
 * kernel lacks some of the disciplines, classifiers or actions, without the
 * stand-in knowing the driver or the driver knowing the stand-in. Sockets
 * that receive events (link notifications) are never routed here: they
 * always come from the kernel.
 *
 *   static const ovx_nl_transport tc_model = {"tc", open, owns_fd, send, recv, close};
 *   ovx_nl_transport_set(&tc_model, ctx);   // before the first port probe
 *   ...
 *   ovx_nl_transport_set(nullptr, nullptr); // back to the kernel
 *
 * A stand-in hands out real descriptors (an eventfd or socketpair end) so
 * that the port can keep them like any socket. Its answers count as coming
 * from the kernel. Only control threads use the transport; it is not meant
 * to be switched while ports that hold request sockets exist.
 */
#ifndef OVX_NL_TRANSPORT_H
#define OVX_NL_TRANSPORT_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_nl_transport {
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
 * 0, or -EINVAL when a slot other than name is missing. */
int ovx_nl_transport_set(const struct ovx_nl_transport *t, void *ctx);

/* The transport in use (null: the kernel); its context goes to *ctx. */
const struct ovx_nl_transport *ovx_nl_transport_get(void **ctx);

#ifdef __cplusplus
}
#endif

#endif /* OVX_NL_TRANSPORT_H */
