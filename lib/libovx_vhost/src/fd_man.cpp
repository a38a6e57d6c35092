/* Descriptor set of the dispatch thread: a pollfd array polled as it
 * stands, entries compacted lazily when some were emptied. */
#include <sched.h>
#include <string.h>

#include "fd_man.h"
#include "ovx_cxx.h"

namespace ovx::vhost {

namespace {

void empty_entry(fdset_table *s, int i)
{
	s->fd[i] = {-1, nullptr, nullptr, nullptr, 0};
	s->rwfds[i] = {-1, 0, 0};
}

/* Caller holds the mutex. Entries keep their order (the dispatch pass
 * relies on it: a connection after its listening socket). */
void compact(fdset_table *s)
{
	int j = 0;
	for (int i = 0; i < s->entry_count; i++) {
		if (s->fd[i].fd < 0)
			continue;
		if (i != j) {
			s->fd[j] = s->fd[i];
			s->rwfds[j] = s->rwfds[i];
			empty_entry(s, i);
		}
		j++;
	}
	s->entry_count = j;
}

/* Caller holds the mutex. */
int find(fdset_table *s, int fd)
{
	for (int i = 0; i < s->entry_count; i++)
		if (s->fd[i].fd == fd)
			return i;
	return -1;
}

} // namespace

void fdset_init(fdset_table *s)
{
	if (s == nullptr)
		return;
	pthread_mutex_init(&s->fd_mutex, nullptr);
	for (int i = 0; i < MAX_FDS; i++)
		empty_entry(s, i);
	s->entry_count = 0;
}

int fdset_add(fdset_table *s, int fd, fdset_cb rcb, fdset_cb wcb, void *dat)
{
	if (s == nullptr || fd == -1)
		return -1;
	mutex_guard g(s->fd_mutex);
	if (s->entry_count == MAX_FDS)
		compact(s);
	if (s->entry_count == MAX_FDS)
		return -2;
	int i = s->entry_count++;
	s->fd[i] = {fd, rcb, wcb, dat, 0};
	s->rwfds[i] = {fd, short((rcb ? POLLIN : 0) | (wcb ? POLLOUT : 0)), 0};
	return 0;
}

void *fdset_del(fdset_table *s, int fd)
{
	if (s == nullptr || fd == -1)
		return nullptr;
	for (;;) {
		pthread_mutex_lock(&s->fd_mutex);
		int i = find(s, fd);
		if (i < 0) {
			pthread_mutex_unlock(&s->fd_mutex);
			return nullptr;
		}
		if (s->fd[i].busy) {
			pthread_mutex_unlock(&s->fd_mutex);
			sched_yield();
			continue;
		}
		void *dat = s->fd[i].dat;
		empty_entry(s, i);
		pthread_mutex_unlock(&s->fd_mutex);
		return dat;
	}
}

int fdset_try_del(fdset_table *s, int fd)
{
	if (s == nullptr || fd == -1)
		return -2;
	mutex_guard g(s->fd_mutex);
	int i = find(s, fd);
	if (i < 0)
		return 0;
	if (s->fd[i].busy)
		return -1;
	empty_entry(s, i);
	return 0;
}

void fdset_dispatch_once(fdset_table *s, int timeout_ms)
{
	pthread_mutex_lock(&s->fd_mutex);
	int n = s->entry_count;
	memcpy(s->polled, s->rwfds, sizeof(pollfd) * size_t(n));
	pthread_mutex_unlock(&s->fd_mutex);
	if (n == 0) {
		poll(nullptr, 0, timeout_ms);
		return;
	}
	/* Entries added meanwhile are watched from the next pass. */
	if (poll(s->polled, nfds_t(n), timeout_ms) <= 0)
		return;
	bool need_compact = false;
	/* Newest entries first: a connection's descriptor always enters the
	 * table after its listening socket's, so when a front end closes and
	 * another connects before this thread wakes, the close is handled
	 * before the accept, and the port that serves one front end at a time
	 * does not refuse the newcomer for a connection that is already gone. */
	for (int i = n - 1; i >= 0; i--) {
		pthread_mutex_lock(&s->fd_mutex);
		fdset_entry e = s->fd[i];
		short revents = s->polled[i].revents;
		if (e.fd < 0) {
			need_compact = true;
			pthread_mutex_unlock(&s->fd_mutex);
			continue;
		}
		/* An entry emptied or moved since the poll: its result is not
		 * this entry's. */
		if (revents == 0 || e.fd != s->polled[i].fd) {
			pthread_mutex_unlock(&s->fd_mutex);
			continue;
		}
		s->fd[i].busy = 1;
		pthread_mutex_unlock(&s->fd_mutex);

		int rremove = 0, wremove = 0;
		if (e.rcb && (revents & (POLLIN | POLLERR | POLLHUP | POLLNVAL)))
			e.rcb(e.fd, e.dat, &rremove);
		if (e.wcb && (revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)))
			e.wcb(e.fd, e.dat, &wremove);

		pthread_mutex_lock(&s->fd_mutex);
		s->fd[i].busy = 0;
		if (rremove || wremove) {
			empty_entry(s, i);
			need_compact = true;
		}
		pthread_mutex_unlock(&s->fd_mutex);
	}
	if (need_compact) {
		mutex_guard g(s->fd_mutex);
		compact(s);
	}
}

void *fdset_event_dispatch(void *arg)
{
	auto *s = static_cast<fdset_table *>(arg);
	if (s == nullptr)
		return nullptr;
	for (;;)
		fdset_dispatch_once(s, 1000);
	return nullptr;
}

} // namespace ovx::vhost
