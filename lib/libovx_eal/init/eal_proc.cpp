/* Run-time file names and the liveness test of a primary process. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <ovx_eal.h>

#include "eal_filesystem.h"
#include "eal_internal_cfg.h"

using ovx::eal::eal_runtime_dir;
using ovx::eal::eal_runtime_config_path;
using ovx::eal::eal_hugepage_info_path;
using ovx::eal::eal_mp_socket_path;
using ovx::eal::eal_get_hugefile_path;

namespace {

/* Paths are rebuilt on every call (HOME and the prefix may change between
 * start-up attempts); each thread gets its own buffer. */
const char *format_runtime_path(char *buf, const char *fmt)
{
	snprintf(buf, OVX_PATH_MAX, fmt, eal_runtime_dir(), internal_config.hugefile_prefix);
	return buf;
}

} /* namespace */

extern "C" {

int ovx_eal_primary_proc_alive(const char *config_file_path)
{
	if (config_file_path == nullptr)
		config_file_path = eal_runtime_config_path();
	int fd = open(config_file_path, O_RDONLY);
	if (fd < 0)
		return 0;
	/* The primary holds an open-file-description lock, which a
	 * process-owned test sees from any process, this one included; and
	 * closing this descriptor cannot drop it. */
	int ret = lockf(fd, F_TEST, 0);
	close(fd);
	return ret < 0 ? 1 : 0;
}

} /* extern "C" */

namespace ovx::eal {

const char *eal_runtime_dir(void)
{
	const char *home = getenv("HOME");
	if (getuid() == 0 || home == nullptr)
		return "/var/run";
	return home;
}

const char *eal_runtime_config_path(void)
{
	static thread_local char buf[OVX_PATH_MAX];
	return format_runtime_path(buf, "%s/.%s_config");
}

const char *eal_hugepage_info_path(void)
{
	static thread_local char buf[OVX_PATH_MAX];
	return format_runtime_path(buf, "%s/.%s_hugepage_info");
}

const char *eal_mp_socket_path(void)
{
	static thread_local char buf[OVX_PATH_MAX];
	return format_runtime_path(buf, "%s/.%s_mp_socket");
}

const char *eal_get_hugefile_path(char *buffer, size_t buflen, const char *hugedir, int f_id)
{
	snprintf(buffer, buflen, "%s/%smap_%d", hugedir, internal_config.hugefile_prefix, f_id);
	return buffer;
}

} /* namespace ovx::eal */
