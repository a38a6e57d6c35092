/*
 * Hugepage discovery: which page sizes the system offers, where each is
 * mounted and how many pages are free. Runs once in the primary (start-up
 * step 12) and leaves each mount directory locked until memory is mapped.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "eal_filesystem.h"
#include "eal_hugepages.h"
#include "eal_internal_cfg.h"
#include "eal_private.h"
#include "ovx_cxx.h"
#include "ovx_debug.h"
#include "ovx_log.h"
#include "ovx_string_fns.h"

using ovx::eal::eal_parse_size;
using ovx::eal::eal_default_hugepage_size;
using ovx::eal::eal_hugepage_info_set_paths;

namespace {

const char *const real_mounts = "/proc/mounts";
const char *const real_sys_dir = "/sys/kernel/mm/hugepages";
const char *const real_meminfo = "/proc/meminfo";

const char *proc_mounts = real_mounts;
const char *sys_dir_path = real_sys_dir;
const char *meminfo_path = real_meminfo;

uint64_t default_size; /* read once */

constexpr const char hugepages_prefix[] = "hugepages-";
constexpr size_t hugepages_prefix_len = sizeof(hugepages_prefix) - 1;

uint32_t get_num_hugepages(const char *subdir)
{
	char path[OVX_PATH_MAX];
	unsigned long resv = 0, free_pages = 0;

	snprintf(path, sizeof(path), "%s/%s/%s", sys_dir_path, subdir, "resv_hugepages");
	if (eal_parse_sysfs_value(path, &resv) < 0)
		return 0;
	snprintf(path, sizeof(path), "%s/%s/%s", sys_dir_path, subdir, "free_hugepages");
	if (eal_parse_sysfs_value(path, &free_pages) < 0)
		return 0;
	if (free_pages == 0)
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_EAL, "EAL: No free hugepages reported in %s\n",
			subdir);
	const unsigned long usable = free_pages >= resv ? free_pages - resv : 0;
	return usable > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(usable);
}

/* Deletes every "*map_*" file of the mount that no live process maps (a
 * mapping process holds a shared lock on it). False after its messages. */
bool clear_hugedir(const char *hugedir)
{
	auto failed = [] {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Error while clearing hugepage dir: %s\n",
			strerror(errno));
		return false;
	};
	DIR *dir = opendir(hugedir);
	if (dir == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Unable to open hugepage directory %s\n",
			hugedir);
		return failed();
	}
	auto close_dir = ovx::scope_exit([dir] { closedir(dir); });
	const int dir_fd = dirfd(dir);
	/* errno is cleared before each read, so that only the directory read
	 * itself can fail the pass: a file another process removed between the
	 * read and the open is simply gone. */
	for (;;) {
		errno = 0;
		struct dirent *d = readdir(dir);
		if (d == nullptr)
			break;
		if (fnmatch("*map_*", d->d_name, 0) != 0)
			continue;
		ovx::unique_fd fd(openat(dir_fd, d->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
		if (!fd)
			continue;
		if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
			unlinkat(dir_fd, d->d_name, 0);
			flock(fd.get(), LOCK_UN);
		}
	}
	if (errno != 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Unable to read hugepage directory %s\n",
			hugedir);
		return failed();
	}
	return true;
}

/* Anyone else who may create files in the mount can plant ours before we
 * map them; the sticky bit does not stop that. */
bool hugedir_is_safe(int dir_fd, const char *hugedir)
{
	struct stat st;
	if (fstat(dir_fd, &st) < 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Cannot check hugepage directory %s: %s\n",
			hugedir, strerror(errno));
		return false;
	}
	/* Root owning the mount plants nothing root could not do anyway. */
	const bool owner_writes = st.st_uid != 0 && (st.st_mode & S_IWUSR) != 0;
	if (st.st_uid != geteuid() && (owner_writes || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL,
			"EAL: Refusing hugepage directory %s: other users can write it (owner uid %u, mode %04o)\n",
			hugedir, static_cast<unsigned>(st.st_uid),
			static_cast<unsigned>(st.st_mode & 07777));
		return false;
	}
	return true;
}

void release_dir_locks(unsigned count)
{
	for (unsigned i = 0; i < count; i++) {
		struct hugepage_info *hpi = &internal_config.hugepage_info[i];
		if (hpi->lock_descriptor >= 0) {
			flock(hpi->lock_descriptor, LOCK_UN);
			close(hpi->lock_descriptor);
			hpi->lock_descriptor = -1;
		}
	}
}

} // namespace

char *get_hugepage_dir(uint64_t hugepage_sz)
{
	enum { DEVICE, MOUNTPT, FSTYPE, OPTIONS, NFIELDS };
	static const char pagesize_opt[] = "pagesize=";
	static const char hugetlbfs[] = "hugetlbfs";

	FILE *f = fopen(proc_mounts, "re");
	if (f == nullptr)
		__ovx_panic("get_hugepage_dir", "Cannot open %s\n", proc_mounts);
	const uint64_t dflt = eal_default_hugepage_size();

	char *result = nullptr;
	char line[OVX_PATH_MAX + 512];
	while (result == nullptr && fgets(line, sizeof(line), f) != nullptr) {
		line[strcspn(line, "\n")] = '\0';
		/* Lines have six fields; the options field keeps the last two. */
		char *fields[NFIELDS];
		if (ovx_strsplit(line, static_cast<int>(sizeof(line)), fields, NFIELDS, ' ') != NFIELDS) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Error parsing %s\n", proc_mounts);
			continue;
		}
		if (internal_config.hugepage_dir != nullptr &&
		    strcmp(fields[MOUNTPT], internal_config.hugepage_dir) != 0)
			continue;
		if (strncmp(fields[FSTYPE], hugetlbfs, sizeof(hugetlbfs) - 1) != 0)
			continue;
		const char *opt = strstr(fields[OPTIONS], pagesize_opt);
		const uint64_t served =
			opt != nullptr ? eal_parse_size(opt + sizeof(pagesize_opt) - 1) : dflt;
		if (served == hugepage_sz)
			result = strdup(fields[MOUNTPT]);
	}
	fclose(f);
	return result;
}

int eal_hugepage_info_init(void)
{
	DIR *dir = opendir(sys_dir_path);
	if (dir == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL,
			"EAL: Cannot open directory %s to read system hugepage info\n", sys_dir_path);
		return -1;
	}

	unsigned num_sizes = 0;
	for (struct dirent *d = readdir(dir); d != nullptr; d = readdir(dir)) {
		if (strncmp(d->d_name, hugepages_prefix, hugepages_prefix_len) != 0)
			continue;
		const uint64_t size = eal_parse_size(d->d_name + hugepages_prefix_len);
		if (num_sizes == MAX_HUGEPAGE_SIZES) {
			/* Systems may offer more sizes than are kept; the first
			 * mounted ones serve. */
			ovx_log(OVX_LOG_NOTICE, OVX_LOGTYPE_EAL,
				"EAL: Ignoring hugepage size %lu: only %d sizes are used\n",
				static_cast<unsigned long>(size), MAX_HUGEPAGE_SIZES);
			continue;
		}
		struct hugepage_info *hpi = &internal_config.hugepage_info[num_sizes];
		hpi->hugepage_sz = size;
		hpi->hugedir = get_hugepage_dir(size);
		hpi->lock_descriptor = -1;
		if (hpi->hugedir == nullptr) {
			const uint32_t n = get_num_hugepages(d->d_name);
			if (n > 0)
				ovx_log(OVX_LOG_NOTICE, OVX_LOGTYPE_EAL,
					"EAL: %u hugepages of size %lu reserved, but no mounted hugetlbfs found for that size\n",
					n, static_cast<unsigned long>(size));
			continue;
		}
		/* Serialises primaries sharing the mount until both have mapped. */
		hpi->lock_descriptor = open(hpi->hugedir, O_RDONLY | O_CLOEXEC);
		if (hpi->lock_descriptor < 0 || flock(hpi->lock_descriptor, LOCK_EX) == -1) {
			ovx_log(OVX_LOG_CRIT, OVX_LOGTYPE_EAL, "EAL: Failed to lock hugepage directory!\n");
			if (hpi->lock_descriptor >= 0)
				close(hpi->lock_descriptor);
			hpi->lock_descriptor = -1;
			release_dir_locks(num_sizes);
			closedir(dir);
			return -1;
		}
		if (!hugedir_is_safe(hpi->lock_descriptor, hpi->hugedir) ||
		    !clear_hugedir(hpi->hugedir)) {
			release_dir_locks(num_sizes + 1);
			closedir(dir);
			return -1;
		}
		hpi->num_pages[0] = get_num_hugepages(d->d_name);
		num_sizes++;
	}
	closedir(dir);

	internal_config.num_hugepage_sizes = num_sizes;
	/* Largest page size first (at most three entries). */
	struct hugepage_info *hpi = internal_config.hugepage_info;
	for (unsigned i = 1; i < num_sizes; i++)
		for (unsigned j = i; j > 0 && hpi[j - 1].hugepage_sz < hpi[j].hugepage_sz; j--)
			std::swap(hpi[j - 1], hpi[j]);

	for (unsigned i = 0; i < num_sizes; i++) {
		const struct hugepage_info *hpi = &internal_config.hugepage_info[i];
		if (hpi->hugedir != nullptr && hpi->num_pages[0] > 0)
			return 0;
	}
	/* Sizes are kept only for a mount: none kept under --huge-dir means
	 * the directory is not one. */
	if (num_sizes == 0 && internal_config.hugepage_dir != nullptr)
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL,
			"EAL: --huge-dir %s is not the mount point of a hugetlbfs of any page size\n",
			internal_config.hugepage_dir);
	return -1;
}

namespace ovx::eal {

uint64_t eal_parse_size(const char *str)
{
	while (*str == ' ' || *str == '\t')
		str++;
	if (*str == '-')
		return 0;
	char *end = nullptr;
	uint64_t size = strtoull(str, &end, 0);
	if (*end == ' ')
		end++;
	switch (*end) {
	case 'G':
	case 'g':
		size <<= 30;
		break;
	case 'M':
	case 'm':
		size <<= 20;
		break;
	case 'K':
	case 'k':
		size <<= 10;
		break;
	default:
		break;
	}
	return size;
}

uint64_t eal_default_hugepage_size(void)
{
	if (default_size != 0)
		return default_size;
	FILE *f = fopen(meminfo_path, "re");
	if (f == nullptr)
		__ovx_panic("get_hugepage_dir", "Cannot open %s\n", meminfo_path);
	char line[256];
	static const char key[] = "Hugepagesize:";
	while (fgets(line, sizeof(line), f) != nullptr) {
		if (strncmp(line, key, sizeof(key) - 1) == 0) {
			default_size = eal_parse_size(line + sizeof(key) - 1);
			break;
		}
	}
	fclose(f);
	if (default_size == 0)
		__ovx_panic("get_hugepage_dir", "Cannot get default hugepage size from %s\n",
			    meminfo_path);
	return default_size;
}

void eal_hugepage_info_set_paths(const char *mounts, const char *sys_hugepages,
				 const char *meminfo)
{
	static std::string paths[3];
	auto keep = [](std::string &slot, const char *given, const char *real) {
		slot = given != nullptr ? given : real;
		return slot.c_str();
	};
	proc_mounts = keep(paths[0], mounts, real_mounts);
	sys_dir_path = keep(paths[1], sys_hugepages, real_sys_dir);
	meminfo_path = keep(paths[2], meminfo, real_meminfo);
	default_size = 0;
}

} /* namespace ovx::eal */
