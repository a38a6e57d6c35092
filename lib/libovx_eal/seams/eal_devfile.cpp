/*
 * The device-file seam: system calls unless a model claimed the path or
 * owns the descriptor.
 *
 * Claims are few and change only while tests or plug-ins set up models, so
 * they sit in a small array under a mutex; a call copies the matching entry
 * and runs the model's callback with the mutex released (a model may itself
 * open files through the seam).
 */
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ovx_cxx.h"
#include "ovx_devfile.h"
#include "ovx_platform.h"

namespace {

struct claim {
	char prefix[OVX_SYS_PATH_MAX]; /* without the family's '*' */
	size_t len;
	bool family;                   /* the prefix ended in '*' */
	const ovx_devfile_model *model;
	void *ctx;
	ovx_devfile_munmap_cb munmap;  /* null: mappings are the system's */
};

pthread_mutex_t claims_lock = PTHREAD_MUTEX_INITIALIZER;
claim claims[OVX_DEVFILE_MAX_CLAIMS];
int nb_claims; /* also read without the lock as the "any model" test */

bool any_claim()
{
	return __atomic_load_n(&nb_claims, __ATOMIC_ACQUIRE) != 0;
}

bool covers(const claim &c, const char *path)
{
	if (strncmp(path, c.prefix, c.len) != 0)
		return false;
	return c.family || path[c.len] == '\0' || path[c.len] == '/';
}

/* Whether a is the better of two claims covering the same path. */
bool better(const claim &a, const claim &b)
{
	return a.len > b.len || (a.len == b.len && b.family && !a.family);
}

/* The claim's text as the table keeps it: trailing '/' dropped, a final
 * '*' taken off and remembered. False when too long. */
bool parse_prefix(const char *prefix, char *out, size_t *len, bool *family)
{
	size_t n = strlen(prefix);
	*family = n > 1 && prefix[n - 1] == '*';
	if (*family)
		n--;
	else
		while (n > 1 && prefix[n - 1] == '/')
			n--;
	if (n >= OVX_SYS_PATH_MAX)
		return false;
	memcpy(out, prefix, n);
	out[n] = '\0';
	*len = n;
	return true;
}

bool same(const claim &c, const char *text, size_t len, bool family)
{
	return c.len == len && c.family == family && strncmp(c.prefix, text, len) == 0;
}

/* The model of the longest claim covering the logical path. */
bool claim_for_path(const char *path, claim *out)
{
	if (!any_claim())
		return false;
	ovx::mutex_guard g(claims_lock);
	const claim *best = nullptr;
	for (int i = 0; i < nb_claims; i++)
		if (covers(claims[i], path) && (best == nullptr || better(claims[i], *best)))
			best = &claims[i];
	if (best == nullptr)
		return false;
	out->model = best->model;
	out->ctx = best->ctx;
	return true;
}

/* The model that says fd is its own. */
bool claim_for_fd(int fd, claim *out)
{
	if (!any_claim() || fd < 0)
		return false;
	const ovx_devfile_model *models[OVX_DEVFILE_MAX_CLAIMS];
	void *ctxs[OVX_DEVFILE_MAX_CLAIMS];
	int n;
	{
		ovx::mutex_guard g(claims_lock);
		n = nb_claims;
		for (int i = 0; i < n; i++) {
			models[i] = claims[i].model;
			ctxs[i] = claims[i].ctx;
		}
	}
	for (int i = 0; i < n; i++)
		if (models[i]->owns_fd(ctxs[i], fd) == 1) {
			out->model = models[i];
			out->ctx = ctxs[i];
			return true;
		}
	return false;
}

template <typename T> T model_result(T r)
{
	if (r < 0) {
		errno = static_cast<int>(-r);
		return -1;
	}
	return r;
}

/* The path as the models see it, and as the system sees it. */
const char *logical_path(const char *path)
{
	return ovx_sys_path_logical(path);
}

bool resolve(const char *path, char *buf, size_t len)
{
	if (ovx_sys_path(buf, len, "%s", path) < 0) {
		errno = ENAMETOOLONG;
		return false;
	}
	return true;
}

/* The slot of the claim made with this prefix, or -1; claims_lock held. */
int find_claim(const char *prefix)
{
	if (prefix == nullptr)
		return -1;
	char text[OVX_SYS_PATH_MAX];
	size_t len;
	bool family;
	if (!parse_prefix(prefix, text, &len, &family))
		return -1;
	for (int i = 0; i < nb_claims; i++)
		if (same(claims[i], text, len, family))
			return i;
	return -1;
}

} // namespace

extern "C" {

int ovx_devfile_claim(const char *prefix, const struct ovx_devfile_model *model, void *ctx)
{
	if (prefix == nullptr || prefix[0] != '/' || model == nullptr || model->open == nullptr ||
	    model->owns_fd == nullptr)
		return -EINVAL;
	char text[OVX_SYS_PATH_MAX];
	size_t len;
	bool family;
	if (!parse_prefix(prefix, text, &len, &family))
		return -ENAMETOOLONG;
	ovx::mutex_guard g(claims_lock);
	for (int i = 0; i < nb_claims; i++)
		if (same(claims[i], text, len, family))
			return -EEXIST;
	if (nb_claims == OVX_DEVFILE_MAX_CLAIMS)
		return -ENOSPC;
	claim &c = claims[nb_claims];
	memcpy(c.prefix, text, len + 1);
	c.len = len;
	c.family = family;
	c.model = model;
	c.ctx = ctx;
	c.munmap = nullptr;
	__atomic_store_n(&nb_claims, nb_claims + 1, __ATOMIC_RELEASE);
	return 0;
}

int ovx_devfile_claim_munmap(const char *prefix, ovx_devfile_munmap_cb cb)
{
	ovx::mutex_guard g(claims_lock);
	const int i = find_claim(prefix);
	if (i < 0)
		return -ENOENT;
	claims[i].munmap = cb;
	return 0;
}

int ovx_devfile_unclaim(const char *prefix)
{
	ovx::mutex_guard g(claims_lock);
	const int i = find_claim(prefix);
	if (i < 0)
		return -ENOENT;
	claims[i] = claims[nb_claims - 1];
	__atomic_store_n(&nb_claims, nb_claims - 1, __ATOMIC_RELEASE);
	return 0;
}

int ovx_devfile_model_active(void)
{
	return any_claim();
}

int ovx_devfile_open(const char *path, int flags, ...)
{
	mode_t mode = 0;
	if (flags & (O_CREAT | O_TMPFILE)) {
		va_list ap;
		va_start(ap, flags);
		mode = static_cast<mode_t>(va_arg(ap, int));
		va_end(ap);
	}
	if (path == nullptr) {
		errno = EFAULT;
		return -1;
	}
	claim c;
	if (claim_for_path(logical_path(path), &c))
		return model_result(c.model->open(c.ctx, logical_path(path), flags));
	char real[OVX_SYS_PATH_MAX];
	if (!resolve(path, real, sizeof(real)))
		return -1;
	return open(real, flags, mode);
}

int ovx_devfile_close(int fd)
{
	claim c;
	if (claim_for_fd(fd, &c) && c.model->close != nullptr)
		return model_result(c.model->close(c.ctx, fd));
	return close(fd);
}

int ovx_devfile_ioctl(int fd, unsigned long request, void *arg)
{
	claim c;
	if (claim_for_fd(fd, &c)) {
		if (c.model->ioctl == nullptr) {
			errno = ENOTTY;
			return -1;
		}
		return model_result(c.model->ioctl(c.ctx, fd, request, arg));
	}
	return ioctl(fd, request, arg);
}

void *ovx_devfile_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off)
{
	claim c;
	if (claim_for_fd(fd, &c) && c.model->mmap != nullptr)
		return c.model->mmap(c.ctx, addr, len, prot, flags, fd, off);
	return mmap(addr, len, prot, flags, fd, off);
}

int ovx_devfile_munmap(void *addr, size_t len)
{
	if (any_claim()) {
		ovx_devfile_munmap_cb cbs[OVX_DEVFILE_MAX_CLAIMS];
		void *ctxs[OVX_DEVFILE_MAX_CLAIMS];
		int n;
		{
			ovx::mutex_guard g(claims_lock);
			n = nb_claims;
			for (int i = 0; i < n; i++) {
				cbs[i] = claims[i].munmap;
				ctxs[i] = claims[i].ctx;
			}
		}
		/* Asked outside the lock: a model may claim or unclaim from here. */
		for (int i = 0; i < n; i++) {
			if (cbs[i] == nullptr)
				continue;
			const int r = cbs[i](ctxs[i], addr, len);
			if (r != -ENOENT)
				return static_cast<int>(model_result(r));
		}
	}
	return munmap(addr, len);
}

ssize_t ovx_devfile_pread(int fd, void *buf, size_t count, off_t off)
{
	claim c;
	if (claim_for_fd(fd, &c) && c.model->pread != nullptr)
		return model_result(c.model->pread(c.ctx, fd, buf, count, off));
	return pread(fd, buf, count, off);
}

ssize_t ovx_devfile_pwrite(int fd, const void *buf, size_t count, off_t off)
{
	claim c;
	if (claim_for_fd(fd, &c) && c.model->pwrite != nullptr)
		return model_result(c.model->pwrite(c.ctx, fd, buf, count, off));
	return pwrite(fd, buf, count, off);
}

ssize_t ovx_devfile_readlink(const char *path, char *buf, size_t size)
{
	if (path == nullptr) {
		errno = EFAULT;
		return -1;
	}
	claim c;
	if (claim_for_path(logical_path(path), &c) && c.model->readlink != nullptr)
		return model_result(c.model->readlink(c.ctx, logical_path(path), buf, size));
	char real[OVX_SYS_PATH_MAX];
	if (!resolve(path, real, sizeof(real)))
		return -1;
	return readlink(real, buf, size);
}

int ovx_devfile_stat(const char *path, struct stat *st)
{
	if (path == nullptr) {
		errno = EFAULT;
		return -1;
	}
	claim c;
	if (claim_for_path(logical_path(path), &c) && c.model->stat != nullptr)
		return model_result(c.model->stat(c.ctx, logical_path(path), st));
	char real[OVX_SYS_PATH_MAX];
	if (!resolve(path, real, sizeof(real)))
		return -1;
	return stat(real, st);
}

} /* extern "C" */
