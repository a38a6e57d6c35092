/* vhost-user sockets: registration, server and client connections, the
 * dispatch thread that runs every connection's messages, and the reconnect
 * thread of client sockets. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fd_man.h"
#include "ovx_cxx.h"
#include "ovx_log.h"
#include "ovx_vhost_dev.h"

namespace ovx::vhost {

namespace {

#define VC_LOG(level, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_USER1, "VHOST_CONFIG: " __VA_ARGS__)

inline constexpr int MAX_VHOST_SOCKET = 1024;

struct vhost_socket;

struct vhost_conn {
	vhost_socket *vsocket;
	int connfd;
	int vid;
	TAILQ_ENTRY(vhost_conn) next;
};
TAILQ_HEAD(vhost_conn_list, vhost_conn);

struct vhost_socket {
	vhost_conn_list conn_list;
	pthread_mutex_t conn_mutex;
	char *path;
	int socket_fd;
	sockaddr_un un;
	bool is_server;
	bool reconnect;
	bool dequeue_zero_copy;
	uint64_t supported_features;
	uint64_t features;
	const ovx_vhost_callbacks *notify_ops;
};

struct vhost_reconn {
	sockaddr_un un;
	int fd;
	vhost_socket *vsocket;
	TAILQ_ENTRY(vhost_reconn) next;
};
TAILQ_HEAD(vhost_reconn_list, vhost_reconn);

struct vhost_user {
	vhost_socket *vsockets[MAX_VHOST_SOCKET];
	fdset_table fdset;
	int vsocket_cnt;
	pthread_mutex_t mutex;
};

vhost_user *g_vhost_user()
{
	static vhost_user *u = [] {
		auto *p = static_cast<vhost_user *>(calloc(1, sizeof(vhost_user)));
		if (p != nullptr) {
			fdset_init(&p->fdset);
			pthread_mutex_init(&p->mutex, nullptr);
		}
		return p;
	}();
	return u;
}

pthread_t fdset_tid;
bool fdset_started;
pthread_mutex_t thread_lock = PTHREAD_MUTEX_INITIALIZER;

vhost_reconn_list reconn_list = TAILQ_HEAD_INITIALIZER(reconn_list);
pthread_mutex_t reconn_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_t reconn_tid;
bool reconn_started;

int vhost_user_start_client(vhost_socket *vs);

/* Caller holds the table mutex. */
vhost_socket *find_vhost_user_socket(const char *path)
{
	vhost_user *u = g_vhost_user();
	if (path == nullptr || u == nullptr)
		return nullptr;
	for (int i = 0; i < u->vsocket_cnt; i++)
		if (strcmp(u->vsockets[i]->path, path) == 0)
			return u->vsockets[i];
	return nullptr;
}

int create_unix_socket(vhost_socket *vs)
{
	int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	if (fd < 0)
		return -1;
	VC_LOG(INFO, "vhost-user %s: socket created, fd: %d\n", vs->is_server ? "server" : "client", fd);
	if (!vs->is_server && fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
		VC_LOG(ERR, "vhost-user: can't set nonblocking mode for socket, fd: %d (%s)\n", fd, strerror(errno));
		close(fd);
		return -1;
	}
	memset(&vs->un, 0, sizeof(vs->un));
	vs->un.sun_family = AF_UNIX;
	/* Registration refused paths that do not fit. */
	memcpy(vs->un.sun_path, vs->path, strlen(vs->path) + 1);
	vs->socket_fd = fd;
	return 0;
}

void vhost_user_read_cb(int connfd, void *dat, int *remove);

void vhost_user_add_connection(int fd, vhost_socket *vs)
{
	auto *conn = static_cast<vhost_conn *>(calloc(1, sizeof(vhost_conn)));
	if (conn == nullptr) {
		close(fd);
		return;
	}
	int vid = vhost_new_device();
	if (vid < 0) {
		free(conn);
		close(fd);
		return;
	}
	size_t len = strlen(vs->path);
	vhost_set_ifname(vid, vs->path, unsigned(len < 4096 ? len + 1 : 4096));
	if (vs->dequeue_zero_copy)
		vhost_enable_dequeue_zero_copy(vid);
	VC_LOG(INFO, "new device, handle is %d\n", vid);
	/* The refused connection's device goes with it. */
	if (vs->notify_ops && vs->notify_ops->connection_open && vs->notify_ops->connection_open(vid) < 0) {
		VC_LOG(ERR, "failed to add vhost user connection with fd %d\n", fd);
		vhost_destroy_device(vid);
		free(conn);
		close(fd);
		return;
	}
	conn->connfd = fd;
	conn->vsocket = vs;
	conn->vid = vid;
	{
		/* Listed before it is watched: the read callback may end the
		 * connection and unlink it at once. */
		mutex_guard g(vs->conn_mutex);
		TAILQ_INSERT_TAIL(&vs->conn_list, conn, next);
	}
	if (fdset_add(&g_vhost_user()->fdset, fd, vhost_user_read_cb, nullptr, conn) < 0) {
		VC_LOG(ERR, "failed to add fd %d into vhost server fdset\n", fd);
		{
			mutex_guard g(vs->conn_mutex);
			TAILQ_REMOVE(&vs->conn_list, conn, next);
		}
		if (vs->notify_ops && vs->notify_ops->connection_close)
			vs->notify_ops->connection_close(vid);
		vhost_destroy_device(vid);
		free(conn);
		close(fd);
	}
}

void end_connection(vhost_conn *conn);

/* A front end that leaves and one that connects at once (a guest that
 * restarts, a port closed and opened again) reach this thread in either
 * order, and the one that left may still have messages waiting in its
 * socket, which this thread reads one per pass. A port that serves one
 * front end at a time would refuse the newcomer for a connection that is
 * already gone. So before a connection is accepted, every connection of
 * the socket whose peer has closed its end has its waiting messages
 * handled, in order, and then ends as its read callback would end it. */
void reap_closed_connections(vhost_socket *vs)
{
	for (;;) {
		vhost_conn *gone = nullptr;
		{
			mutex_guard g(vs->conn_mutex);
			vhost_conn *c;
			TAILQ_FOREACH(c, &vs->conn_list, next)
			{
				pollfd p = {c->connfd, POLLRDHUP, 0};
				if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
					gone = c;
					break;
				}
			}
		}
		if (gone == nullptr)
			return;
		/* Not watched any more: this thread alone reads it now. */
		fdset_del(&g_vhost_user()->fdset, gone->connfd);
		pollfd p = {gone->connfd, POLLIN, 0};
		for (unsigned n = 0; n < 4096 && poll(&p, 1, 0) > 0; n++)
			if (vhost_user_msg_handler(gone->vid, gone->connfd) < 0)
				break;
		end_connection(gone);
	}
}

void vhost_user_server_new_connection(int fd, void *dat, int *)
{
	auto *vs = static_cast<vhost_socket *>(dat);
	reap_closed_connections(vs);
	int connfd = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
	if (connfd < 0)
		return;
	VC_LOG(INFO, "new vhost user connection is %d\n", connfd);
	vhost_user_add_connection(connfd, vs);
}

void vhost_user_read_cb(int connfd, void *dat, int *remove)
{
	auto *conn = static_cast<vhost_conn *>(dat);
	/* A wake-up with nothing to read (a reused descriptor number) must
	 * not make the handler wait for a message that is not coming. */
	pollfd p = {connfd, POLLIN, 0};
	if (poll(&p, 1, 0) == 0)
		return;
	if (vhost_user_msg_handler(conn->vid, connfd) >= 0)
		return;
	*remove = 1;
	end_connection(conn);
}

/* Closes a connection that is no longer watched (or is being removed by
 * its own callback) and frees it. */
void end_connection(vhost_conn *conn)
{
	vhost_socket *vs = conn->vsocket;
	close(conn->connfd);
	vhost_destroy_device(conn->vid);
	if (vs->notify_ops && vs->notify_ops->connection_close)
		vs->notify_ops->connection_close(conn->vid);
	/* Before the connection leaves the list: unregister waits for this
	 * callback while it is listed, so the socket is not freed under it. */
	if (__atomic_load_n(&vs->reconnect, __ATOMIC_ACQUIRE) && create_unix_socket(vs) == 0)
		vhost_user_start_client(vs);
	{
		mutex_guard g(vs->conn_mutex);
		TAILQ_REMOVE(&vs->conn_list, conn, next);
	}
	free(conn);
}

int clear_nonblock(int fd)
{
	int flags = fcntl(fd, F_GETFL);
	if (flags < 0) {
		VC_LOG(ERR, "can't get flags for connfd %d\n", fd);
		return -1;
	}
	if ((flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
		VC_LOG(ERR, "can't disable nonblocking on fd %d\n", fd);
		return -1;
	}
	return 0;
}

void *vhost_user_client_reconnect(void *)
{
	for (;;) {
		{
			mutex_guard g(reconn_mutex);
			vhost_reconn *r = TAILQ_FIRST(&reconn_list);
			while (r != nullptr) {
				vhost_reconn *nx = TAILQ_NEXT(r, next);
				if (connect(r->fd, reinterpret_cast<sockaddr *>(&r->un), sizeof(r->un)) < 0 &&
				    errno != EISCONN) {
					r = nx;
					continue;
				}
				if (clear_nonblock(r->fd) < 0) {
					VC_LOG(WARNING, "failed to connect to %s: %s\n", r->vsocket->path, strerror(errno));
					close(r->fd);
					VC_LOG(ERR, "reconnection for fd %d failed\n", r->fd);
				} else {
					VC_LOG(INFO, "%s: connected\n", r->vsocket->path);
					vhost_user_add_connection(r->fd, r->vsocket);
				}
				TAILQ_REMOVE(&reconn_list, r, next);
				free(r);
				r = nx;
			}
		}
		sleep(1);
	}
	return nullptr;
}

int vhost_user_start_client(vhost_socket *vs)
{
	int fd = vs->socket_fd;
	int ret = connect(fd, reinterpret_cast<sockaddr *>(&vs->un), sizeof(vs->un));
	if (ret == 0 || errno == EISCONN) {
		if (clear_nonblock(fd) < 0) {
			VC_LOG(WARNING, "failed to connect to %s: %s\n", vs->path, strerror(errno));
			close(fd);
			vs->socket_fd = -1;
			return -1;
		}
		vs->socket_fd = -1;
		vhost_user_add_connection(fd, vs);
		return 0;
	}
	VC_LOG(WARNING, "failed to connect to %s: %s\n", vs->path, strerror(errno));
	if (!__atomic_load_n(&vs->reconnect, __ATOMIC_ACQUIRE)) {
		close(fd);
		vs->socket_fd = -1;
		return -1;
	}
	VC_LOG(INFO, "%s: reconnecting...\n", vs->path);
	auto *r = static_cast<vhost_reconn *>(calloc(1, sizeof(vhost_reconn)));
	if (r == nullptr) {
		VC_LOG(ERR, "failed to allocate memory for reconnect\n");
		close(fd);
		vs->socket_fd = -1;
		return -1;
	}
	r->un = vs->un;
	r->fd = fd;
	r->vsocket = vs;
	vs->socket_fd = -1;
	mutex_guard g(reconn_mutex);
	TAILQ_INSERT_TAIL(&reconn_list, r, next);
	return 0;
}

/* Whether the file at the socket's path is a socket this user left behind
 * with no one listening on it (a process of ours that was killed): nothing
 * answers a connect there. A live socket, or any other file, is kept. */
bool stale_own_socket(const vhost_socket *vs)
{
	struct stat st;
	if (lstat(vs->path, &st) < 0 || !S_ISSOCK(st.st_mode) || st.st_uid != geteuid())
		return false;
	ovx::unique_fd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
	if (probe.get() < 0)
		return false;
	/* Non-blocking: a listener with a full backlog answers EAGAIN, and is
	 * as alive as one that accepts. */
	if (connect(probe.get(), reinterpret_cast<const sockaddr *>(&vs->un), sizeof(vs->un)) == 0)
		return false;
	return errno == ECONNREFUSED;
}

int bind_server(vhost_socket *vs)
{
	int fd = vs->socket_fd;
	if (bind(fd, reinterpret_cast<sockaddr *>(&vs->un), sizeof(vs->un)) == 0)
		return 0;
	if (errno != EADDRINUSE) {
		VC_LOG(ERR, "failed to bind to %s: %s; remove it and try again\n", vs->path, strerror(errno));
		return -1;
	}
	if (!stale_own_socket(vs)) {
		/* Only a socket can have a process serving it; any other file is
		 * left for the user to remove. */
		struct stat st;
		if (lstat(vs->path, &st) == 0 && S_ISSOCK(st.st_mode))
			VC_LOG(ERR, "failed to bind to %s: %s; another process may be serving it\n", vs->path,
			       strerror(EADDRINUSE));
		else
			VC_LOG(ERR, "failed to bind to %s: %s; remove it and try again\n", vs->path,
			       strerror(EADDRINUSE));
		return -1;
	}
	VC_LOG(INFO, "%s: removing the stale socket left by a process that is gone\n", vs->path);
	if (unlink(vs->path) < 0 || bind(fd, reinterpret_cast<sockaddr *>(&vs->un), sizeof(vs->un)) < 0) {
		VC_LOG(ERR, "failed to bind to %s: %s; remove it and try again\n", vs->path, strerror(errno));
		return -1;
	}
	return 0;
}

int start_server(vhost_socket *vs)
{
	int fd = vs->socket_fd;
	if (bind_server(vs) < 0)
		goto err;
	if (listen(fd, 128) < 0)
		goto err;
	/* Said once a front end can connect: between the bind and the listen
	 * a connect is refused, and whoever waits for this line connects. */
	VC_LOG(INFO, "bind to %s\n", vs->path);
	if (fdset_add(&g_vhost_user()->fdset, fd, vhost_user_server_new_connection, nullptr, vs) < 0) {
		VC_LOG(ERR, "failed to add listen fd %d to vhost server fdset\n", fd);
		goto err;
	}
	return 0;
err:
	close(fd);
	vs->socket_fd = -1;
	return -1;
}

void free_socket(vhost_socket *vs)
{
	pthread_mutex_destroy(&vs->conn_mutex);
	free(vs->path);
	free(vs);
}

/* Runs fn on the socket registered for path under the table mutex; -1
 * when there is none. */
template <class F> int with_socket(const char *path, F fn)
{
	vhost_user *u = g_vhost_user();
	if (u == nullptr)
		return -1;
	mutex_guard g(u->mutex);
	vhost_socket *vs = find_vhost_user_socket(path);
	return vs == nullptr ? -1 : fn(vs);
}

} // namespace

const ovx_vhost_callbacks *vhost_driver_callback_get(const char *path)
{
	vhost_user *u = g_vhost_user();
	if (u == nullptr)
		return nullptr;
	mutex_guard g(u->mutex);
	vhost_socket *vs = find_vhost_user_socket(path);
	return vs ? vs->notify_ops : nullptr;
}

} // namespace ovx::vhost

using namespace ovx::vhost;
using ovx::mutex_guard;

extern "C" {

int ovx_vhost_driver_register(const char *path, uint64_t flags)
{
	vhost_user *u = g_vhost_user();
	if (path == nullptr || u == nullptr)
		return -1;
	/* The path must fit the socket address whole: a cut path would bind
	 * one file and later unlink another. */
	if (strlen(path) >= sizeof(sockaddr_un::sun_path)) {
		VC_LOG(ERR, "error: socket path %s is too long\n", path);
		return -1;
	}
	mutex_guard g(u->mutex);
	if (u->vsocket_cnt == MAX_VHOST_SOCKET) {
		VC_LOG(ERR, "error: the number of vhost sockets reaches maximum\n");
		return -1;
	}
	if (find_vhost_user_socket(path) != nullptr) {
		VC_LOG(ERR, "error: socket file %s is registered already\n", path);
		return -1;
	}
	auto *vs = static_cast<vhost_socket *>(calloc(1, sizeof(vhost_socket)));
	if (vs == nullptr)
		return -1;
	vs->path = strdup(path);
	if (vs->path == nullptr) {
		VC_LOG(ERR, "error: failed to copy socket path string\n");
		free(vs);
		return -1;
	}
	TAILQ_INIT(&vs->conn_list);
	if (pthread_mutex_init(&vs->conn_mutex, nullptr) != 0) {
		VC_LOG(ERR, "error: failed to init connection mutex\n");
		free(vs->path);
		free(vs);
		return -1;
	}
	vs->socket_fd = -1;
	vs->dequeue_zero_copy = flags & OVX_VHOST_USER_DEQUEUE_ZERO_COPY;
	vs->supported_features = vs->features =
		(flags & OVX_VHOST_USER_IOMMU_SUPPORT) ? OVX_VHOST_FEATURES_IOMMU : OVX_VHOST_FEATURES;
	if (flags & OVX_VHOST_USER_CLIENT) {
		vs->reconnect = !(flags & OVX_VHOST_USER_NO_RECONNECT);
		if (vs->reconnect) {
			mutex_guard tg(thread_lock);
			if (!reconn_started) {
				if (pthread_create(&reconn_tid, nullptr, vhost_user_client_reconnect, nullptr) != 0) {
					VC_LOG(ERR, "failed to create reconnect thread");
					free_socket(vs);
					return -1;
				}
				pthread_setname_np(reconn_tid, "vhost-reconn");
				reconn_started = true;
			}
		}
	} else {
		vs->is_server = true;
	}
	if (create_unix_socket(vs) < 0) {
		free_socket(vs);
		return -1;
	}
	u->vsockets[u->vsocket_cnt++] = vs;
	return 0;
}

int ovx_vhost_driver_unregister(const char *path)
{
	vhost_user *u = g_vhost_user();
	if (path == nullptr || u == nullptr)
		return -1;
again:
	pthread_mutex_lock(&u->mutex);
	int i;
	for (i = 0; i < u->vsocket_cnt; i++)
		if (strcmp(u->vsockets[i]->path, path) == 0)
			break;
	if (i == u->vsocket_cnt) {
		pthread_mutex_unlock(&u->mutex);
		return -1;
	}
	vhost_socket *vs = u->vsockets[i];
	/* No more reconnecting once the socket is going away; a connection
	 * that ends meanwhile still finishes its callback below. */
	__atomic_store_n(&vs->reconnect, false, __ATOMIC_RELEASE);
	if (vs->is_server && vs->socket_fd >= 0) {
		/* The listening socket's callback never takes the table mutex. */
		fdset_del(&u->fdset, vs->socket_fd);
		close(vs->socket_fd);
		vs->socket_fd = -1;
		unlink(path);
	}
	pthread_mutex_lock(&vs->conn_mutex);
	for (vhost_conn *c = TAILQ_FIRST(&vs->conn_list); c != nullptr; c = TAILQ_FIRST(&vs->conn_list)) {
		if (fdset_try_del(&u->fdset, c->connfd) == -1) {
			/* Its message runs now and may need the table mutex. */
			pthread_mutex_unlock(&vs->conn_mutex);
			pthread_mutex_unlock(&u->mutex);
			sched_yield();
			goto again;
		}
		VC_LOG(INFO, "free connfd = %d for device '%s'\n", c->connfd, path);
		close(c->connfd);
		vhost_destroy_device(c->vid);
		TAILQ_REMOVE(&vs->conn_list, c, next);
		free(c);
	}
	pthread_mutex_unlock(&vs->conn_mutex);
	if (!vs->is_server) {
		/* No callback of this socket runs any more: its pending
		 * reconnection and descriptor can go. A reconnection pass that
		 * held the list meanwhile may have added a connection: then the
		 * connections are ended again. */
		bool added;
		{
			mutex_guard g(reconn_mutex);
			vhost_reconn *r = TAILQ_FIRST(&reconn_list);
			while (r != nullptr) {
				vhost_reconn *nx = TAILQ_NEXT(r, next);
				if (r->vsocket == vs) {
					TAILQ_REMOVE(&reconn_list, r, next);
					close(r->fd);
					free(r);
				}
				r = nx;
			}
			mutex_guard c(vs->conn_mutex);
			added = !TAILQ_EMPTY(&vs->conn_list);
		}
		if (added) {
			pthread_mutex_unlock(&u->mutex);
			goto again;
		}
		if (vs->socket_fd >= 0) {
			close(vs->socket_fd);
			vs->socket_fd = -1;
		}
	}
	free_socket(vs);
	u->vsockets[i] = u->vsockets[u->vsocket_cnt - 1];
	u->vsockets[u->vsocket_cnt - 1] = nullptr;
	u->vsocket_cnt--;
	pthread_mutex_unlock(&u->mutex);
	return 0;
}

int ovx_vhost_driver_callback_register(const char *path, const struct ovx_vhost_callbacks *ops)
{
	return with_socket(path, [&](vhost_socket *vs) {
		vs->notify_ops = ops;
		return 0;
	});
}

int ovx_vhost_driver_start(const char *path)
{
	vhost_user *u = g_vhost_user();
	if (u == nullptr)
		return -1;
	vhost_socket *vs;
	{
		mutex_guard g(u->mutex);
		vs = find_vhost_user_socket(path);
	}
	if (vs == nullptr)
		return -1;
	{
		mutex_guard tg(thread_lock);
		if (!fdset_started) {
			if (pthread_create(&fdset_tid, nullptr, fdset_event_dispatch, &u->fdset) != 0) {
				VC_LOG(ERR, "failed to create fdset handling thread");
			} else {
				pthread_setname_np(fdset_tid, "vhost-events");
				fdset_started = true;
			}
		}
	}
	if (vs->socket_fd < 0)
		return -1;
	return vs->is_server ? start_server(vs) : vhost_user_start_client(vs);
}

int ovx_vhost_driver_set_features(const char *path, uint64_t features)
{
	return with_socket(path, [&](vhost_socket *vs) {
		vs->supported_features = features;
		vs->features = features;
		return 0;
	});
}

int ovx_vhost_driver_enable_features(const char *path, uint64_t features)
{
	return with_socket(path, [&](vhost_socket *vs) {
		if (features & ~vs->supported_features)
			return -1;
		vs->features |= features;
		return 0;
	});
}

int ovx_vhost_driver_disable_features(const char *path, uint64_t features)
{
	return with_socket(path, [&](vhost_socket *vs) {
		vs->features &= ~features;
		return 0;
	});
}

int ovx_vhost_driver_get_features(const char *path, uint64_t *features)
{
	int r = with_socket(path, [&](vhost_socket *vs) {
		*features = vs->features;
		return 0;
	});
	if (r < 0)
		VC_LOG(ERR, "socket file %s is not registered yet.\n", path ? path : "(null)");
	return r;
}

} // extern "C"
