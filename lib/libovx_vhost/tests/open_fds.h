/* Counting this process's open descriptors, for the leak checks of the
 * vhost tests and fuzz targets. */
#ifndef VHOST_OPEN_FDS_H
#define VHOST_OPEN_FDS_H

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace vhost_test {

/* Every open descriptor but the directory being read and epoll instances.
 * The runtime's interrupt thread holds one epoll instance, which it creates
 * once it runs and closes and creates again whenever its list of sources
 * changes, so whether it is counted depends on when the thread last ran;
 * the library under test opens none. */
inline int open_fd_count()
{
	int n = 0;
	DIR *d = opendir("/proc/self/fd");
	if (d == nullptr)
		abort();
	int own = dirfd(d);
	while (dirent *e = readdir(d)) {
		if (e->d_name[0] == '.' || atoi(e->d_name) == own)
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

} // namespace vhost_test

#endif
