/* Network namespaces, veth pairs and the ip tool for network tests. */
#include "test_netns.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovx_test {

// Runs programs directly, without a shell, and uses the ip tool to make veth pairs that live as
// long as their object. Failures come back as values: -1 here means no fork, no wait, or death by
// a signal.
int run_program(const std::vector<std::string> &argv)
{
	std::vector<char *> a;
	for (const std::string &s : argv)
		a.push_back(const_cast<char *>(s.c_str()));
	a.push_back(nullptr);
	pid_t pid = fork();
	if (pid == 0) {
		int devnull = open("/dev/null", O_WRONLY);
		if (devnull >= 0) {
			dup2(devnull, 1);
			dup2(devnull, 2);
		}
		execvp(a[0], a.data());
		// _exit skips the exit handlers and stdio buffers copied from the parent.
		_exit(127);
	}
	int st = 0;
	if (pid < 0 || waitpid(pid, &st, 0) < 0)
		return -1;
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have_ip_tool()
{
	return run_program({"ip", "-V"}) == 0;
}

bool write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		return false;
	bool ok = write(fd, text, strlen(text)) == ssize_t(strlen(text));
	close(fd);
	return ok;
}

int enter_net_namespace()
{
	// Moves only the calling thread; its later children inherit the namespace.
	if (unshare(CLONE_NEWNET) != 0)
		return -errno;
	write_file("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
	write_file("/proc/sys/net/ipv6/conf/default/disable_ipv6", "1");
	return 0;
}

veth_pair::veth_pair(const std::string &a, const std::string &b) : a_(a), b_(b)
{
	if (run_program({"ip", "link", "add", "name", a, "type", "veth", "peer", "name", b}) != 0)
		return;
	// Set before the links come up, so a failure there still deletes the pair.
	made_ = true;
	ok_ = run_program({"ip", "link", "set", a, "up"}) == 0 && run_program({"ip", "link", "set", b, "up"}) == 0;
}

veth_pair::~veth_pair()
{
	if (made_)
		run_program({"ip", "link", "del", a_});
}

} // namespace ovx_test
