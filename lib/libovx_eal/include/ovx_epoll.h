/*
 * Receive-interrupt waits: per-queue event descriptors that an application
 * thread waits on through its own epoll instance.
 *
 * One ovx_epoll_event per registration. Its status moves atomically
 *     INVALID ──add──► VALID ◄──► EXEC (while ovx_epoll_wait runs its callback)
 *        ▲                │
 *        └─────delete─────┘ (waits until EXEC is over)
 * so a registration is never cleared under a running callback. Status,
 * descriptors and data are written by the registering thread; the waiting
 * thread reads them and flips VALID/EXEC.
 */
#ifndef OVX_EPOLL_H
#define OVX_EPOLL_H

#include <stdint.h>

#include "ovx_common.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Stands for the calling thread's own epoll instance. */
#define OVX_EPOLL_PER_THREAD (-1)

enum {
	OVX_EPOLL_INVALID = 0,
	OVX_EPOLL_VALID = 1,
	OVX_EPOLL_EXEC = 2,
};

/* Epoll operations, the system's own values. */
#define OVX_INTR_EVENT_ADD 1UL
#define OVX_INTR_EVENT_DEL 2UL

typedef void (*ovx_intr_event_cb_t)(int fd, void *arg);

struct ovx_epoll_data {
	uint32_t event;             /* events mask */
	void *data;                 /* user data, handed back by ovx_epoll_wait */
	ovx_intr_event_cb_t cb_fun; /* run by ovx_epoll_wait, or null */
	void *cb_arg;
};

struct ovx_epoll_event {
	uint32_t status; /* OVX_EPOLL_*, changed atomically */
	int fd;          /* the descriptor waited on */
	int epfd;        /* the epoll instance it is registered on */
	struct ovx_epoll_data epdata;
};

/*
 * Waits for up to maxevents registrations; runs each ready one's callback
 * and copies it to `events`. The count, 0 on timeout, -1 on failure.
 */
int ovx_epoll_wait(int epfd, struct ovx_epoll_event *events, int maxevents, int timeout);
/* Adds (1) or deletes (2) the registration `event` for fd; 0 or -1. */
int ovx_epoll_ctl(int epfd, int op, int fd, struct ovx_epoll_event *event);
/* The calling thread's epoll instance, created on first use (-1 when that fails). */
int ovx_intr_tls_epfd(void);

#ifdef __cplusplus
}
#endif

#endif /* OVX_EPOLL_H */
