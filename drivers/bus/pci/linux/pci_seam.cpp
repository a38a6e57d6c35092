/* The PCI bus's way to system paths and device files: the runtime's seams. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>

#include "ovx_devfile.h"
#include "ovx_platform.h"
#include "private.h"

namespace ovx::bus_pci {

// Returns buf on success and nullptr when ovx_sys_path answers a negative value, so callers can
// test the result directly. The path goes through "%s", so a percent sign in it is plain text.
const char *pci_sys_path(char *buf, size_t len, const char *path)
{
	return ovx_sys_path(buf, len, "%s", path) >= 0 ? buf : nullptr;
}

// O_CLOEXEC is added to whatever flags the caller gives, so no descriptor opened here survives an
// exec into another program.
int pci_dev_open(const char *path, int flags, mode_t mode)
{
	return ovx_devfile_open(path, flags | O_CLOEXEC, mode);
}

int pci_dev_close(int fd)
{
	return ovx_devfile_close(fd);
}

int pci_dev_ioctl(int fd, unsigned long request, void *arg)
{
	return ovx_devfile_ioctl(fd, request, arg);
}

ssize_t pci_dev_pread(int fd, void *buf, size_t len, off_t offset)
{
	return ovx_devfile_pread(fd, buf, len, offset);
}

ssize_t pci_dev_pwrite(int fd, const void *buf, size_t len, off_t offset)
{
	return ovx_devfile_pwrite(fd, buf, len, offset);
}

int pci_snprintf(char *buf, size_t len, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	const int n = vsnprintf(buf, len, fmt, ap);
	va_end(ap);
	return n;
}

} // namespace ovx::bus_pci
