/* CPU topology as the Linux system shows it. Every sysfs read of the lcore
 * detection goes through eal_cpu_topology_path(), which resolves the path
 * through the path seam (ovx_platform.h) unless a test moved the CPU root
 * itself to a fake tree. */
#include <stdio.h>
#include <unistd.h>

#include <ovx_log.h>
#include <ovx_platform.h>

#include "eal_filesystem.h"
#include "eal_private.h"

using ovx::eal::eal_cpu_detected;
using ovx::eal::eal_set_sysfs_cpu_root;
using ovx::eal::eal_cpu_topology_path;

namespace {
char sysfs_cpu_root[OVX_PATH_MAX]; /* "" is the real system */
}

extern "C" {

unsigned eal_cpu_socket_id(unsigned)
{
	return 0; /* one NUMA node */
}

unsigned eal_cpu_core_id(unsigned lcore_id)
{
	char path[OVX_PATH_MAX];
	unsigned long id = 0;
	if (eal_cpu_topology_path(path, sizeof(path), lcore_id) == 0 &&
	    eal_parse_sysfs_value(path, &id) == 0)
		return static_cast<unsigned>(id);
	OVX_LOG(ERR, EAL, "Error reading core id value from %s for lcore %u - assuming core 0\n",
		"/sys/devices/system/cpu/cpu%u", lcore_id);
	return 0;
}

} /* extern "C" */

namespace ovx::eal {

int eal_cpu_detected(unsigned lcore_id)
{
	char path[OVX_PATH_MAX];
	if (eal_cpu_topology_path(path, sizeof(path), lcore_id) < 0)
		return 0;
	return access(path, F_OK) == 0;
}

void eal_set_sysfs_cpu_root(const char *root)
{
	snprintf(sysfs_cpu_root, sizeof(sysfs_cpu_root), "%s", root ? root : "");
}

int eal_cpu_topology_path(char *buf, size_t len, unsigned lcore_id)
{
	if (sysfs_cpu_root[0] == '\0')
		return ovx_sys_path(buf, len, "/sys/devices/system/cpu/cpu%u/topology/core_id",
				    lcore_id) < 0 ? -1 : 0;
	int n = snprintf(buf, len, "%s/sys/devices/system/cpu/cpu%u/topology/core_id",
			 sysfs_cpu_root, lcore_id);
	return n < 0 || static_cast<size_t>(n) >= len ? -1 : 0;
}

} /* namespace ovx::eal */
