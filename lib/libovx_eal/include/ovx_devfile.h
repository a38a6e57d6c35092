/*
 * The device-file seam: the calls the control path makes on device files.
 *
 * open, close, ioctl, mmap, pread and pwrite on device files, and readlink
 * and stat of device paths, go through these functions. By default each is
 * the system call (paths resolved by ovx_sys_path(), ovx_platform.h). A
 * software model may claim a path prefix ("/dev/vfio"): the calls on paths
 * under it, and on every descriptor the model says is its own, go to the
 * model instead.
 *
 * A model hands out real descriptors (memfd, eventfd, pipe, socketpair)
 * wherever the caller will mmap, epoll or pass them over a socket, so that
 * those calls work without the model; a descriptor received from another
 * process reaches the model of the receiving process through owns_fd().
 *
 * The functions behave like the system calls they stand for: -1 (MAP_FAILED
 * for mmap) with errno set on failure. Model callbacks instead return a
 * negative errno value, which the seam turns into -1 and errno.
 *
 * Fast paths never come here: only set-up, tear-down and interrupt control.
 *
 *   static const ovx_devfile_model vfio = { .name = "vfio", .open = ..., ... };
 *   ovx_devfile_claim("/dev/vfio", &vfio, ctx);    // before ovx_eal_init()
 *   int fd = ovx_devfile_open("/dev/vfio/vfio", O_RDWR);
 *   ovx_devfile_ioctl(fd, VFIO_GET_API_VERSION, nullptr);  // answered by the model
 */
#ifndef OVX_DEVFILE_H
#define OVX_DEVFILE_H

#include <stddef.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/*
 * What a model answers. open and owns_fd are required; every other slot may
 * be null, in which case the system call runs on the model's (real)
 * descriptor or, for the path calls, on the resolved path. `path` is always
 * the logical path ("/dev/vfio/3"), whatever the root.
 */
struct ovx_devfile_model {
	const char *name;
	/* A new descriptor for path, or -errno. */
	int (*open)(void *ctx, const char *path, int flags);
	/* 1 when fd belongs to the model (also one received from another process). */
	int (*owns_fd)(void *ctx, int fd);
	/* The request's non-negative result, or -errno. */
	int (*ioctl)(void *ctx, int fd, unsigned long request, void *arg);
	/* 0 or -errno; the model closes the descriptor itself. */
	int (*close)(void *ctx, int fd);
	/* The mapping, or MAP_FAILED with errno set. */
	void *(*mmap)(void *ctx, void *addr, size_t len, int prot, int flags, int fd, off_t off);
	ssize_t (*pread)(void *ctx, int fd, void *buf, size_t count, off_t off);
	ssize_t (*pwrite)(void *ctx, int fd, const void *buf, size_t count, off_t off);
	ssize_t (*readlink)(void *ctx, const char *path, char *buf, size_t size);
	int (*stat)(void *ctx, const char *path, struct stat *st);
};

/*
 * A model whose mmap hands out mappings it must take back (register
 * windows routed through the register seam) names its munmap for its
 * claim: 0 when [addr, addr + len) was the model's mapping and is given
 * back, -ENOENT when it is not the model's (the next model, then the
 * system call, is asked), another -errno on failure.
 */
typedef int (*ovx_devfile_munmap_cb)(void *ctx, void *addr, size_t len);

/* At most this many claims at a time (one per modelled device file, a
 * few per stand-in). */
#define OVX_DEVFILE_MAX_CLAIMS 32

/*
 * Hands the paths under prefix to model. A plain prefix is a whole path
 * component: "/dev/vfio" covers "/dev/vfio" and "/dev/vfio/3", not
 * "/dev/vfiox". A prefix ending in '*' covers a family of names: every path
 * that starts with the text before the '*' ("/dev/uio*" covers "/dev/uio3",
 * "/dev/uio12" and "/dev/uio3/x"); '*' anywhere else is an ordinary
 * character. The longest matching text wins (the '*' not counted); at equal
 * length the plain prefix wins over the family. 0, -EINVAL (null argument,
 * relative prefix, model without open or owns_fd), -EEXIST (prefix already
 * claimed, "/dev/uio*" and "/dev/uio" being two different claims),
 * -ENAMETOOLONG, -ENOSPC. Unclaim takes the prefix as it was claimed.
 */
int ovx_devfile_claim(const char *prefix, const struct ovx_devfile_model *model, void *ctx);
/* Sets the munmap of the claim made with prefix (null: none). 0 or -ENOENT. */
int ovx_devfile_claim_munmap(const char *prefix, ovx_devfile_munmap_cb cb);
/* Gives the prefix back to the system calls. 0 or -ENOENT. */
int ovx_devfile_unclaim(const char *prefix);
/* 1 while any model holds a claim. */
int ovx_devfile_model_active(void);

int ovx_devfile_open(const char *path, int flags, ...);
int ovx_devfile_close(int fd);
int ovx_devfile_ioctl(int fd, unsigned long request, void *arg);
void *ovx_devfile_mmap(void *addr, size_t len, int prot, int flags, int fd, off_t off);
/* Ends a mapping that ovx_devfile_mmap() gave: a model that handed it out
 * takes it back (its register window stops answering there), any other is
 * the system call. 0, or -1 with errno set. */
int ovx_devfile_munmap(void *addr, size_t len);
ssize_t ovx_devfile_pread(int fd, void *buf, size_t count, off_t off);
ssize_t ovx_devfile_pwrite(int fd, const void *buf, size_t count, off_t off);
ssize_t ovx_devfile_readlink(const char *path, char *buf, size_t size);
int ovx_devfile_stat(const char *path, struct stat *st);

OVX_EXTERN_C_END

#endif /* OVX_DEVFILE_H */
