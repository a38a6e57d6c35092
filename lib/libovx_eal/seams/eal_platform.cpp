/* The path seam: one process-wide root under which device paths resolve. */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "ovx_platform.h"

namespace {

/* "" is the real system; otherwise an absolute path without trailing '/'. */
char sys_root[OVX_SYS_PATH_MAX];
size_t sys_root_len;

// Matches whole path components: with root "/tmp/r", "/tmp/r/sys" is under it but "/tmp/run" is
// not. An unset root must give false, since an empty prefix would match every absolute path.
bool under_root(const char *path)
{
	return sys_root_len != 0 && strncmp(path, sys_root, sys_root_len) == 0 &&
	       (path[sys_root_len] == '/' || path[sys_root_len] == '\0');
}

} // namespace

extern "C" {

int ovx_platform_set_root(const char *root)
{
	if (root == nullptr || root[0] == '\0') {
		sys_root[0] = '\0';
		sys_root_len = 0;
		return 0;
	}
	if (root[0] != '/')
		return -EINVAL;
	size_t n = strlen(root);
	// "/tmp/r//" is kept as "/tmp/r", while "/" shrinks to length 0 and so means the real system.
	while (n > 0 && root[n - 1] == '/')
		n--;
	// Checked before the copy, so a refused root leaves the previous one in force.
	if (n >= sizeof(sys_root))
		return -ENAMETOOLONG;
	memcpy(sys_root, root, n);
	sys_root[n] = '\0';
	sys_root_len = n;
	return 0;
}

const char *ovx_platform_root(void)
{
	return sys_root_len ? sys_root : "/";
}

int ovx_platform_root_is_set(void)
{
	return sys_root_len != 0;
}

int ovx_sys_path(char *buf, size_t len, const char *fmt, ...)
{
	if (buf == nullptr || fmt == nullptr || len == 0)
		return -EINVAL;
	char logical[OVX_SYS_PATH_MAX];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(logical, sizeof(logical), fmt, ap);
	va_end(ap);
	if (n < 0 || static_cast<size_t>(n) >= sizeof(logical)) {
		buf[0] = '\0';
		return -ENAMETOOLONG;
	}
	// A path already under the root is not prefixed twice, so a result can be passed in again.
	// Relative paths stay as they are.
	if (logical[0] == '/' && !under_root(logical))
		n = snprintf(buf, len, "%s%s", sys_root, logical);
	else
		n = snprintf(buf, len, "%s", logical);
	if (n < 0 || static_cast<size_t>(n) >= len) {
		buf[0] = '\0';
		return -ENAMETOOLONG;
	}
	return n;
}

const char *ovx_sys_path_logical(const char *path)
{
	if (path == nullptr || !under_root(path))
		return path;
	// The result points into the caller's string, except that the root itself becomes "/".
	return path[sys_root_len] == '\0' ? "/" : path + sys_root_len;
}

} /* extern "C" */
