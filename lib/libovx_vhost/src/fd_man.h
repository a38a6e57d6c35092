/* The descriptor set watched by the vhost dispatch thread. */
#ifndef OVX_VHOST_FD_MAN_H
#define OVX_VHOST_FD_MAN_H

#include <poll.h>
#include <pthread.h>

namespace ovx::vhost {

inline constexpr int MAX_FDS = 1024;

using fdset_cb = void (*)(int fd, void *dat, int *remove);

struct fdset_entry {
	int fd; /* -1 marks an empty entry */
	fdset_cb rcb;
	fdset_cb wcb;
	void *dat;
	int busy;
};

struct fdset_table {
	pollfd rwfds[MAX_FDS];
	/* The dispatch thread's copy of rwfds for one poll: the kernel writes
	 * its results there, never into entries other threads change. */
	pollfd polled[MAX_FDS];
	fdset_entry fd[MAX_FDS];
	pthread_mutex_t fd_mutex;
	int entry_count;
};

void fdset_init(fdset_table *pfdset);
/* 0; -1 null set or fd -1; -2 full. */
int fdset_add(fdset_table *pfdset, int fd, fdset_cb rcb, fdset_cb wcb, void *dat);
/* Waits while the entry's callback runs; the context it had, or null. */
void *fdset_del(fdset_table *pfdset, int fd);
/* -1 busy, 0 removed or absent, -2 null set or fd -1. */
int fdset_try_del(fdset_table *pfdset, int fd);
/* One poll pass with the given timeout; the thread body loops over it. */
void fdset_dispatch_once(fdset_table *pfdset, int timeout_ms);
void *fdset_event_dispatch(void *arg);

} // namespace ovx::vhost

#endif
