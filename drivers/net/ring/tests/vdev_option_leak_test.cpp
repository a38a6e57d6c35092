/*
 * Start-up option vectors made by a bounded, seeded generator: EAL options
 * with odd values and one to three "--vdev" texts for the bonding,
 * packet-socket, vhost, fail-safe, ring and null drivers, built from valid
 * pieces and then mangled. Each vector starts the runtime in a child process
 * of its own (its own network namespace when it may make one, so the packet
 * sockets see only a private loopback); the child configures, starts, stops
 * and closes every port it got and then ends without removing the devices,
 * as a program does that simply exits. Under the sanitizer build the child
 * runs the leak checker before it ends: nothing the probes allocated may
 * have become unreachable, whatever the text, whether the probe took it or
 * refused it.
 *
 * OVX_OPTION_CASES sets the number of vectors (default 400, 30 under
 * emulation).
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"

extern "C" int __lsan_do_recoverable_leak_check(void) __attribute__((weak));

namespace {

constexpr int kLeakExit = 23;

/* Deterministic pieces of option vectors; `dir` holds the sockets and files
 * a vector may name. */
struct generator {
	std::mt19937 rng;
	std::string dir;
	unsigned vdev_no = 0;

	generator(unsigned seed, std::string d) : rng(seed), dir(std::move(d)) {}

	unsigned pick(unsigned n) { return rng() % n; }
	bool chance(unsigned in) { return pick(in) == 0; }

	std::string number()
	{
		static const char *const odd[] = {"0", "-1", "1", "2", "65535", "65536", "4294967296", "0x10",
						  "", "1e3", "99999999999999999999", "07", "abc", " 1"};
		if (chance(2))
			return odd[pick(sizeof(odd) / sizeof(odd[0]))];
		return std::to_string(pick(300));
	}

	/* Key=value arguments each driver knows, values valid or not. */
	std::string vdev_text(std::vector<std::string> *names)
	{
		const std::string n = std::to_string(vdev_no++);
		std::string name, args;
		switch (pick(6)) {
		case 0: {
			name = "net_bonding" + n;
			const char *modes[] = {"0", "1", "2", "3", "4", "5", "6", "7", "x", ""};
			args = "mode=" + std::string(modes[pick(10)]);
			const unsigned slaves = pick(4);
			for (unsigned k = 0; k < slaves; k++)
				args += ",slave=" + (chance(2) && !names->empty() ? (*names)[pick(names->size())]
										 : "net_null_s" + n + std::to_string(k));
			if (chance(2))
				args += ",primary=" + (names->empty() ? std::string("nowhere") : names->back());
			const char *extra[] = {"xmit_policy=l23", "xmit_policy=l99", "socket_id=0", "socket_id=9",
					       "mac=02:00:00:00:00:01", "mac=zz", "lsc_poll_period_ms=", "up_delay=5",
					       "down_delay=x", "agg_mode=stable", "agg_mode=bogus", "mode=1"};
			const unsigned ne = pick(3);
			for (unsigned k = 0; k < ne; k++) {
				const std::string e = extra[pick(sizeof(extra) / sizeof(extra[0]))];
				args += "," + (e.back() == '=' ? e + number() : e);
			}
			break;
		}
		case 1: {
			name = "net_af_packet" + n;
			const char *ifs[] = {"lo", "nosuchif0", "", "lo,iface=lo", "averyveryverylongname"};
			args = "iface=" + std::string(ifs[pick(5)]);
			const char *keys[] = {"qpairs", "blocksz", "framesz", "framecnt", "qdisc_bypass"};
			const unsigned nk = pick(4);
			for (unsigned k = 0; k < nk; k++)
				args += "," + std::string(keys[pick(5)]) + "=" + number();
			break;
		}
		case 2: {
			name = "net_vhost" + n;
			args = "iface=" + (chance(8) ? std::string(300, 'p') : dir + "/vh" + n + ".sock");
			const char *keys[] = {"queues", "client", "dequeue-zero-copy", "iommu-support"};
			const unsigned nk = pick(3);
			for (unsigned k = 0; k < nk; k++)
				args += "," + std::string(keys[pick(4)]) + "=" + number();
			if (chance(6))
				args += ",iface=" + dir + "/again.sock";
			break;
		}
		case 3: {
			name = "net_failsafe" + n;
			const char *subs[] = {"dev(net_null_f" , "dev(net_ring_f", "exec(echo,net_null_e", "dev(",
					      "dev(net_null_g,size=x"};
			const unsigned ns = 1 + pick(3);
			for (unsigned k = 0; k < ns; k++) {
				if (k != 0)
					args += ",";
				args += subs[pick(5)] + n + std::to_string(k) + (chance(6) ? "" : ")");
			}
			if (chance(2))
				args += chance(2) ? ",mac=02:00:00:00:00:09" : ",hotplug_poll=" + number();
			if (chance(4))
				args += ",colour=blue";
			break;
		}
		case 4:
			name = "net_ring" + n;
			args = chance(2) ? "" : (chance(2) ? "nodeaction=r" + n + ":0:CREATE" : "nodeaction=" + number());
			break;
		default:
			name = "net_null" + n;
			args = chance(2) ? "size=" + number() : (chance(2) ? "copy=" + number() : "");
			break;
		}
		names->push_back(name);
		std::string text = args.empty() ? name : name + "," + args;
		return mangle(text);
	}

	/* Now and then a byte replaced, dropped or doubled, a cut, or a
	 * separator thrown in. Never a command of the fuzzer's making. */
	std::string mangle(std::string s)
	{
		static const char seps[] = ",=():";
		const unsigned edits = chance(3) ? 1 + pick(3) : 0;
		for (unsigned e = 0; e < edits && !s.empty(); e++) {
			const size_t at = pick((unsigned)s.size());
			switch (pick(5)) {
			case 0: s[at] = seps[pick(5)]; break;
			case 1: s.erase(at, 1); break;
			case 2: s.insert(at, 1, s[at]); break;
			case 3: s.resize(at); break;
			default: s.insert(at, std::string(1, seps[pick(5)])); break;
			}
		}
		if (s.find("exec(") != std::string::npos && s.find("exec(echo,net_null_e") == std::string::npos)
			return "net_null_safe" + std::to_string(vdev_no++);
		return s;
	}

	std::vector<std::string> vector_of(const std::string &prefix)
	{
		std::vector<std::string> v = {"leaktest", "--no-pci", "--no-huge", "--file-prefix=" + prefix};
		if (chance(10)) {
			v.push_back("-m");
			v.push_back(number());
		} else {
			v.push_back("-m");
			v.push_back(std::to_string(48 + pick(64)));
		}
		struct opt {
			const char *name;
			bool value;
		} opts[] = {{"-n", true},		  {"-r", true},		      {"--log-level", true},
			    {"--master-lcore", true},	  {"--lcores", true},	      {"--mbuf-pool-ops-name", true},
			    {"--base-virtaddr", true},	  {"--vfio-intr", true},      {"--no-hpet", false},
			    {"--no-shconf", false},	  {"--huge-unlink", false},   {"-l", true},
			    {"--vmware-tsc-map", false}, {"--create-uio-dev", false}};
		const unsigned no = pick(4);
		for (unsigned k = 0; k < no; k++) {
			const opt &o = opts[pick(sizeof(opts) / sizeof(opts[0]))];
			v.push_back(o.name);
			if (o.value) {
				if (std::string(o.name) == "-l" || std::string(o.name) == "--lcores")
					v.push_back(chance(2) ? "0" : mangle("0-1,(2-3)@0"));
				else
					v.push_back(number());
			}
		}
		std::vector<std::string> names;
		const unsigned nv = 1 + pick(3);
		for (unsigned k = 0; k < nv; k++) {
			v.push_back("--vdev");
			v.push_back(vdev_text(&names));
		}
		return v;
	}
};

/* The child's part: start, run every port once, check for leaks. */
[[noreturn]] void run_child(std::vector<std::string> args, const std::string &log)
{
	const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd >= 0) {
		dup2(fd, 1);
		dup2(fd, 2);
	}
	/* A private loopback for the packet sockets, when allowed. */
	(void)unshare(CLONE_NEWNET);
	std::vector<char *> argv;
	for (std::string &a : args)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	if (ovx_eal_init((int)args.size(), argv.data()) >= 0) {
		ovx_mempool *mp = ovx_pktmbuf_pool_create("leak_pool", 511, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		const uint16_t n = ovx_eth_dev_count();
		for (uint16_t p = 0; mp != nullptr && p < n; p++) {
			ovx_eth_conf conf{};
			if (ovx_eth_dev_configure(p, 1, 1, &conf) == 0 &&
			    ovx_eth_rx_queue_setup(p, 0, 128, 0, nullptr, mp) == 0 &&
			    ovx_eth_tx_queue_setup(p, 0, 128, 0, nullptr) == 0 && ovx_eth_dev_start(p) == 0)
				ovx_eth_dev_stop(p);
			ovx_eth_dev_close(p);
		}
	}
	fflush(nullptr);
	if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0)
		_exit(kLeakExit);
	_exit(0);
}

std::string read_file(const std::string &path)
{
	std::string out;
	if (FILE *f = fopen(path.c_str(), "r")) {
		char buf[4096];
		size_t n;
		while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
			out.append(buf, n);
		fclose(f);
	}
	return out;
}

/* Waits for the child at most `seconds`; its wait status, or -1 after it
 * had to be killed. */
int reap(pid_t pid, double seconds)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
	for (;;) {
		int st;
		const pid_t r = waitpid(pid, &st, WNOHANG);
		if (r == pid)
			return st;
		if (std::chrono::steady_clock::now() > end) {
			kill(pid, SIGKILL);
			waitpid(pid, &st, 0);
			return -1;
		}
		poll(nullptr, 0, 2);
	}
}

std::string joined(const std::vector<std::string> &v)
{
	std::string s;
	for (const std::string &a : v)
		s += (s.empty() ? "" : " ") + ("'" + a + "'");
	return s;
}

} // namespace

TEST(VdevOptionLeaks, FuzzedStartUpVectorsLeaveNothingUnreachable)
{
	/* Every child starts a runtime: far fewer under emulation. */
	unsigned cases = ovx_test::under_emulation() ? 30 : 400;
	if (const char *e = getenv("OVX_OPTION_CASES"))
		cases = (unsigned)strtoul(e, nullptr, 10);
	char tmpl[] = "/tmp/vdev_leak_XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string dir = tmpl;
	unsigned leaked = 0, hung = 0, crashed = 0, started = 0;
	std::string first_report;
	for (unsigned c = 0; c < cases; c++) {
		generator g(c, dir);
		const std::string prefix = "vleak" + std::to_string(getpid()) + "_" + std::to_string(c);
		std::vector<std::string> args = g.vector_of(prefix);
		const std::string log = dir + "/child.log";
		fflush(nullptr);
		const pid_t pid = fork();
		ASSERT_GE(pid, 0);
		if (pid == 0)
			run_child(args, log);
		const int st = reap(pid, 20);
		const std::string out = read_file(log);
		if (st == -1) {
			hung++;
		} else if (WIFEXITED(st) && WEXITSTATUS(st) == kLeakExit) {
			leaked++;
		} else if (WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st) != 0)) {
			crashed++;
		} else {
			started++;
		}
		if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
			if (first_report.size() < 20000)
				first_report += "---- case " + std::to_string(c) + " (status " + std::to_string(st) +
						"): " + joined(args) + "\n" + out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
		}
		ovx_test::cleanup_runtime_files(prefix);
		/* Sockets and files the child left. */
		if (DIR *d = opendir(dir.c_str())) {
			while (dirent *e = readdir(d))
				if (e->d_name[0] != '.')
					unlink((dir + "/" + e->d_name).c_str());
			closedir(d);
		}
	}
	rmdir(dir.c_str());
	EXPECT_EQ(leaked, 0u) << first_report;
	EXPECT_EQ(hung, 0u) << first_report;
	EXPECT_EQ(crashed, 0u) << first_report;
	RecordProperty("cases", (int)cases);
	RecordProperty("clean", (int)started);
}
