/*
 * The path seam: where device-related system paths are found.
 *
 * Every sysfs, /dev, /proc/device-tree and module-parameter path the
 * runtime and its drivers open is resolved through ovx_sys_path(), which
 * places it under one process-wide root. The root is "/" (the real system)
 * unless a software model or a test moves it with ovx_platform_set_root();
 * it is never taken from the environment, so outside input cannot redirect
 * a device path.
 *
 *   ovx_platform_set_root("/tmp/fake");           // before ovx_eal_init()
 *   char p[OVX_SYS_PATH_MAX];
 *   ovx_sys_path(p, sizeof(p), "/sys/module/%s", "vfio");
 *   // p == "/tmp/fake/sys/module/vfio"
 *
 * Resolution is idempotent: a path that already lies under the root (for
 * one, a sysfs base that a caller built from a resolved path) is returned
 * unchanged, so a path may pass the seam twice. Relative paths are left as
 * they are.
 *
 * A secondary process that is the same program as its primary sets the same
 * root in the same way; the root is not shared through hugepage memory.
 */
#ifndef OVX_PLATFORM_H
#define OVX_PLATFORM_H

#include <stddef.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* Paths handed out by the seam fit buffers of this many bytes. */
#define OVX_SYS_PATH_MAX 4096

/*
 * Sets the root under which device paths resolve. Null, "" and "/" mean the
 * real system. The root must be an absolute path; a trailing '/' is
 * dropped. 0, -EINVAL for a relative root, -ENAMETOOLONG. Not meant to be
 * changed while other threads open device paths.
 */
int ovx_platform_set_root(const char *root);

/* The current root ("/" for the real system). */
const char *ovx_platform_root(void);

/* 1 when the root is not the real system. */
int ovx_platform_root_is_set(void);

/*
 * Formats a device path (printf style) and resolves it under the root into
 * buf. The length written (without the terminating zero), or -ENAMETOOLONG
 * when it did not fit (buf then holds an empty string), -EINVAL for a null
 * buffer or format.
 */
int ovx_sys_path(char *buf, size_t len, const char *fmt, ...) __ovx_format_printf(3, 4);

/*
 * The logical form of a resolved path: the path with the root taken off
 * (the path itself when it does not lie under the root). Points into path.
 */
const char *ovx_sys_path_logical(const char *path);

OVX_EXTERN_C_END

#endif /* OVX_PLATFORM_H */
