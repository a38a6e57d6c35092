/* Counting this process's open descriptors, for the leak checks of the
 * vhost tests and fuzz targets. */
#ifndef VHOST_OPEN_FDS_H
#define VHOST_OPEN_FDS_H

#include <dirent.h>

#include <string>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vhost_test {

/* The descriptors listed in a /proc/<pid>/fd directory, less epoll
 * instances and, when it is this process's own, the directory being read;
 * -1 when it cannot be read. The runtime's interrupt thread holds one epoll
 * instance, which it creates once it runs and closes and creates again
 * whenever its list of sources changes, so whether it is counted depends on
 * when the thread last ran; the library under test opens none. */
inline int fd_count_in(const char *dir, bool self)
{
	DIR *d = opendir(dir);
	if (d == nullptr)
		return -1;
	int n = 0;
	int own = dirfd(d);
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.' || (self && atoi(e->d_name) == own))
			continue;
		char target[64];
		ssize_t len = readlinkat(own, e->d_name, target, sizeof(target) - 1);
		if (len > 0) {
			target[len] = '\0';
			if (strcmp(target, "anon_inode:[eventpoll]") == 0)
				continue;
		}
		n++;
	}
	closedir(d);
	return n;
}

/* The descriptors of a /proc fd directory with what each is, one per
 * line, for a failure message. */
inline std::string fd_list_in(const char *dir)
{
	std::string out;
	DIR *d = opendir(dir);
	if (d == nullptr)
		return out;
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.')
			continue;
		char target[256];
		ssize_t len = readlinkat(dirfd(d), e->d_name, target, sizeof(target) - 1);
		target[len > 0 ? len : 0] = '\0';
		out += std::string(e->d_name) + " -> " + target + "\n";
	}
	closedir(d);
	return out;
}

/* This process's open descriptors, counted as above. */
inline int open_fd_count()
{
	const int n = fd_count_in("/proc/self/fd", true);
	if (n < 0)
		abort();
	return n;
}

} // namespace vhost_test

#endif
