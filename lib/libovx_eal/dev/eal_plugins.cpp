/* Driver plug-ins given with "-d": shared libraries, or directories of
 * them, loaded before the buses are scanned so that their constructors
 * register drivers, buses and log types in time. */
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/queue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ovx_log.h>

#include "eal_filesystem.h"
#include "eal_options.h"
#include "eal_private.h"

namespace {

struct shared_driver {
	TAILQ_ENTRY(shared_driver) next;
	char name[OVX_PATH_MAX];
	void *lib_handle;
};
TAILQ_HEAD(shared_driver_list, shared_driver);

shared_driver_list solib_list = TAILQ_HEAD_INITIALIZER(solib_list);

bool is_directory(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* Plug-ins run with this process's rights: only this user or root may
 * have put them there, and no one else may change them. */
bool plugin_is_trusted(const char *path, const struct stat &st)
{
	const bool owner_ok = st.st_uid == geteuid() || st.st_uid == 0;
	if (owner_ok && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0)
		return true;
	OVX_LOG(ERR, EAL, "Refusing plugin %s %s: %s (owner uid %u, mode %04o)\n",
		S_ISDIR(st.st_mode) ? "directory" : "file", path,
		owner_ok ? "writable by group or others" : "owned by another user",
		static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
	return false;
}

int plugindir_init(const char *path)
{
	if (path == nullptr || *path == '\0')
		return 0;
	DIR *d = opendir(path);
	if (d == nullptr) {
		OVX_LOG(ERR, EAL, "failed to open directory %s: %s\n", path, strerror(errno));
		return -1;
	}
	int ret = 0;
	struct dirent *dent;
	char sopath[OVX_PATH_MAX];
	while ((dent = readdir(d)) != nullptr) {
		snprintf(sopath, sizeof(sopath), "%s/%s", path, dent->d_name);
		struct stat st;
		if (stat(sopath, &st) != 0 || !S_ISREG(st.st_mode))
			continue;
		if (!plugin_is_trusted(sopath, st) || ovx::eal::eal_plugin_add(sopath) < 0) {
			ret = -1;
			break;
		}
	}
	closedir(d);
	return ret;
}

} /* namespace */

extern "C" {

int eal_plugins_init(void)
{
	/* Entries a directory adds are appended, so the walk visits them. */
	shared_driver *solib;
	TAILQ_FOREACH(solib, &solib_list, next) {
		if (solib->lib_handle != nullptr)
			continue; /* loaded by an earlier, failed start-up */
		struct stat st;
		if (stat(solib->name, &st) == 0 && !plugin_is_trusted(solib->name, st))
			return -1;
		if (is_directory(solib->name)) {
			if (plugindir_init(solib->name) < 0) {
				OVX_LOG(ERR, EAL, "Cannot init plugin directory %s\n", solib->name);
				return -1;
			}
			continue;
		}
		OVX_LOG(DEBUG, EAL, "open shared lib %s\n", solib->name);
		solib->lib_handle = dlopen(solib->name, RTLD_NOW);
		if (solib->lib_handle == nullptr) {
			OVX_LOG(ERR, EAL, "%s\n", dlerror());
			return -1;
		}
	}
	return 0;
}

} /* extern "C" */

namespace ovx::eal {

int eal_plugin_add(const char *path)
{
	auto *solib = static_cast<shared_driver *>(calloc(1, sizeof(shared_driver)));
	if (solib == nullptr) {
		OVX_LOG(ERR, EAL, "malloc(solib) failed\n");
		return -ENOMEM;
	}
	snprintf(solib->name, sizeof(solib->name), "%s", path);
	TAILQ_INSERT_TAIL(&solib_list, solib, next);
	return 0;
}

void eal_plugins_discard_unloaded()
{
	/* A loaded library stays: its constructors registered records that
	 * live in it, so it is never closed. */
	shared_driver *solib = TAILQ_FIRST(&solib_list);
	while (solib != nullptr) {
		shared_driver *next = TAILQ_NEXT(solib, next);
		if (solib->lib_handle == nullptr) {
			TAILQ_REMOVE(&solib_list, solib, next);
			free(solib);
		}
		solib = next;
	}
}

} /* namespace ovx::eal */
