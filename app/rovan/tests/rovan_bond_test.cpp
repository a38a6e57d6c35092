/*
 * Two rovan processes joined by an 802.3ad bond each, over one veth pair
 * with packet-socket slaves, in a network namespace of the test's own:
 *
 *   test --kra_in=kra_inp-- rovan A --bond(kra_s)==veth==bond(krb_s)-- rovan B --krb_out=krb_outp-- test
 *
 * rovan A forwards what the test injects into its bond; rovan B forwards
 * what its bond receives to its third port and never transmits on its
 * bond, so only the bond itself can send B's LACPDUs. The aggregate must
 * form all the same within 5 s, frames must cross it, and the LACPDUs of
 * the idle side must read as sound LACP to tshark.
 *
 * Port ids follow the order of the --vdev options: A has 0 kra_inp, 1 the
 * slave, 2 the bond; B has 0 the slave, 1 the bond, 2 krb_out. 3.1.1.0/24
 * routes to port 2 on both.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_cxx.h"
#include "ovx_eth_bond_8023ad.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "rovan_spawn.h"
#include "test_pcap.h"
#include "test_netns.h"

namespace {

using namespace std::chrono_literals;

uint64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

/* One rovan child with its output in a pipe; stopped with SIGINT. */
class rovan_child {
public:
	rovan_child(const std::string &prefix, const std::vector<std::string> &args) : prefix_(prefix)
	{
		int fds[2];
		if (pipe2(fds, O_CLOEXEC) != 0)
			return;
		std::vector<std::string> full = {ROVAN_BIN};
		full.insert(full.end(), args.begin(), args.end());
		std::vector<char *> argv;
		for (auto &s : full)
			argv.push_back(s.data());
		argv.push_back(nullptr);
		pid_ = fork();
		if (pid_ == 0) {
			dup2(fds[1], STDOUT_FILENO);
			dup2(fds[1], STDERR_FILENO);
			execv(argv[0], argv.data());
			_exit(127);
		}
		close(fds[1]);
		out_.reset(fds[0]);
	}
	~rovan_child()
	{
		stop(5s);
		ovx_test::cleanup_runtime_files(prefix_);
	}

	/* Whether `text` has shown in the output within the bound. */
	bool output_shows(const std::string &text, std::chrono::milliseconds bound)
	{
		return ovx_test::wait_for([&] {
			drain();
			return output_.find(text) != std::string::npos;
		}, bound);
	}
	/* SIGINT, then the exit status within the bound (-1 when it had to be
	 * killed). */
	int stop(std::chrono::milliseconds bound)
	{
		if (pid_ <= 0)
			return status_;
		kill(pid_, SIGINT);
		int st = 0;
		const bool exited = ovx_test::wait_for([&] {
			drain();
			return waitpid(pid_, &st, WNOHANG) == pid_;
		}, bound);
		if (!exited) {
			kill(pid_, SIGKILL);
			waitpid(pid_, &st, 0);
		}
		drain();
		pid_ = -1;
		return status_ = exited && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
	}
	bool running() const { return pid_ > 0; }
	const std::string &output() const { return output_; }

private:
	/* Takes what the child has written so far, without waiting. */
	void drain()
	{
		for (;;) {
			pollfd p = {out_.get(), POLLIN, 0};
			if (poll(&p, 1, 0) <= 0)
				return;
			char buf[4096];
			const ssize_t n = read(out_.get(), buf, sizeof(buf));
			if (n <= 0)
				return;
			output_.append(buf, size_t(n));
		}
	}

	std::string prefix_;
	pid_t pid_ = -1;
	int status_ = -1;
	ovx::unique_fd out_;
	std::string output_;
};

/* A packet socket on one interface, sending and receiving whole frames. */
ovx::unique_fd packet_socket(const char *ifname)
{
	ovx::unique_fd fd(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL)));
	if (!fd)
		return fd;
	sockaddr_ll a{};
	a.sll_family = AF_PACKET;
	a.sll_protocol = htons(ETH_P_ALL);
	a.sll_ifindex = int(if_nametoindex(ifname));
	if (a.sll_ifindex == 0 || bind(fd.get(), reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0)
		return ovx::unique_fd();
	return fd;
}

/* Frames that arrived at the socket by now (outgoing ones skipped). */
std::vector<std::vector<uint8_t>> arrived(int fd)
{
	std::vector<std::vector<uint8_t>> v;
	for (;;) {
		uint8_t buf[2048];
		sockaddr_ll from{};
		socklen_t fl = sizeof(from);
		ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl);
		if (n <= 0)
			return v;
		if (from.sll_pkttype != PACKET_OUTGOING)
			v.emplace_back(buf, buf + n);
	}
}

constexpr uint8_t MAGIC[4] = {0x6B, 0x6F, 0x76, 0x61};

/* IPv4/UDP from 1.1.1.9 to 3.1.1.7 carrying MAGIC and a sequence number. */
std::vector<uint8_t> data_frame(uint32_t seq)
{
	std::vector<uint8_t> f(64, 0);
	const uint8_t head[] = {0x02, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0, 0, 0x09, 0x08, 0x00};
	memcpy(f.data(), head, sizeof(head));
	uint8_t *ip = f.data() + 14;
	const uint8_t iph[20] = {0x45, 0, 0, 46, 0, 0, 0, 0, 64, 17, 0, 0, 1, 1, 1, 9, 3, 1, 1, 7};
	memcpy(ip, iph, 20);
	uint32_t sum = 0;
	for (unsigned i = 0; i < 20; i += 2)
		sum += uint32_t(ip[i] << 8 | ip[i + 1]);
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	ip[10] = uint8_t(~sum >> 8);
	ip[11] = uint8_t(~sum);
	uint8_t *udp = ip + 20;
	const uint8_t udph[8] = {0x03, 0xE8, 0x07, 0xD0, 0, 26, 0, 0};
	memcpy(udp, udph, 8);
	memcpy(udp + 8, MAGIC, 4);
	memcpy(udp + 12, &seq, 4);
	return f;
}

/* The sequence number of a data frame that crossed both rovans, or -1. */
int64_t crossed_seq(const std::vector<uint8_t> &f)
{
	if (f.size() < 58 || f[12] != 0x08 || f[13] != 0x00 || memcmp(f.data() + 42, MAGIC, 4) != 0)
		return -1;
	if (f[14 + 8] != 62)
		return -1; /* two hops: time to live 64 - 2 */
	uint32_t seq;
	memcpy(&seq, f.data() + 46, 4);
	return seq;
}

bool is_lacpdu(const std::vector<uint8_t> &f)
{
	return f.size() >= 124 && f[12] == 0x88 && f[13] == 0x09 && f[14] == 1;
}

std::vector<std::string> rovan_args(const std::string &prefix, const std::vector<std::string> &vdevs,
				    const char *mask, const char *config)
{
	std::vector<std::string> a = {"-l", "0,1", "--no-pci", "--no-huge", "-m", "256", "--file-prefix", prefix};
	for (const std::string &v : vdevs)
		a.push_back("--vdev=" + v);
	for (const char *s : {"--", "-p", mask, "-P", "--parse-ptype", "--config", config})
		a.push_back(s);
	return a;
}

TEST(RovanBond, IdleSideKeepsTheAggregateUp)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root";
	if (!ovx_test::have_ip_tool())
		GTEST_SKIP() << "needs the ip tool";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	auto in = std::make_unique<ovx_test::veth_pair>("kra_in", "kra_inp");
	auto link = std::make_unique<ovx_test::veth_pair>("kra_s", "krb_s");
	auto out = std::make_unique<ovx_test::veth_pair>("krb_out", "krb_outp");
	ASSERT_TRUE(in->ok() && link->ok() && out->ok());
	ovx::unique_fd inject = packet_socket("kra_in");
	ovx::unique_fd sink = packet_socket("krb_outp");
	ovx::unique_fd wire = packet_socket("kra_s"); /* sees what B's slave sends */
	ASSERT_TRUE(inject && sink && wire);

	/* Two transmit queues per port (one per lcore), so two queue pairs. */
	const std::string pa = rovan_unique_prefix("ba"), pb = rovan_unique_prefix("bb");
	rovan_child a(pa, rovan_args(pa,
				     {"net_af_packet0,iface=kra_inp,qpairs=2", "net_af_packet1,iface=kra_s,qpairs=2",
				      "net_bonding0,mode=4,slave=net_af_packet1"},
				     "0x5", "(0,0,1),(2,0,1)"));
	rovan_child b(pb, rovan_args(pb,
				     {"net_af_packet0,iface=krb_s,qpairs=2", "net_bonding0,mode=4,slave=net_af_packet0",
				      "net_af_packet1,iface=krb_out,qpairs=2"},
				     "0x6", "(1,0,1),(2,0,1)"));
	ASSERT_TRUE(a.running() && b.running());
	const char STARTED[] = "entering main loop on lcore 1";
	ASSERT_TRUE(a.output_shows(STARTED, 30s)) << a.output();
	ASSERT_TRUE(b.output_shows(STARTED, 30s)) << b.output();
	const uint64_t t0 = now_ms();

	/* Inject a frame every 20 ms until one comes out at B. */
	std::vector<std::vector<uint8_t>> lacpdus;
	uint32_t seq = 0;
	int64_t first = -1;
	while (first < 0 && now_ms() - t0 < 8000) {
		std::vector<uint8_t> f = data_frame(seq++);
		ASSERT_EQ(send(inject.get(), f.data(), f.size(), 0), ssize_t(f.size()));
		usleep(20 * 1000);
		for (const auto &g : arrived(sink.get()))
			if (first < 0)
				first = crossed_seq(g);
		for (auto &g : arrived(wire.get()))
			if (is_lacpdu(g))
				lacpdus.push_back(std::move(g));
	}
	const uint64_t converged_ms = now_ms() - t0;
	ASSERT_GE(first, 0) << "no frame crossed in 8 s\nA:\n" << a.output() << "\nB:\n" << b.output();
	EXPECT_LT(converged_ms, 5000u);
	printf("aggregate carried the first frame %llu ms after both started\n", (unsigned long long)converged_ms);

	/* Now every frame crosses. */
	const uint32_t from = seq;
	for (unsigned i = 0; i < 50; i++) {
		std::vector<uint8_t> f = data_frame(seq++);
		ASSERT_EQ(send(inject.get(), f.data(), f.size(), 0), ssize_t(f.size()));
		usleep(2000);
	}
	std::vector<bool> seen(50, false);
	unsigned got = 0;
	ovx_test::wait_for([&] {
		for (const auto &g : arrived(sink.get())) {
			const int64_t s = crossed_seq(g);
			if (s >= int64_t(from) && s < int64_t(from) + 50 && !seen[size_t(s - from)]) {
				seen[size_t(s - from)] = true;
				got++;
			}
		}
		return got == 50;
	}, 2s);
	EXPECT_EQ(got, 50u);
	/* The idle side announces the aggregate it formed: an LACPDU in which
	 * it collects and distributes and its partner collects (before the
	 * first frame crossed, or a transmit gap after). */
	auto formed = [](const std::vector<uint8_t> &g) {
		const uint8_t want = LACP_STATE_COLLECTING | LACP_STATE_DISTRIBUTING;
		return (g[32] & want) == want && (g[52] & LACP_STATE_COLLECTING);
	};
	bool announced = false;
	for (const auto &g : lacpdus)
		announced = announced || formed(g);
	ovx_test::wait_for([&] {
		for (auto &g : arrived(wire.get())) {
			if (!is_lacpdu(g))
				continue;
			announced = announced || formed(g);
			lacpdus.push_back(std::move(g));
		}
		return announced;
	}, 5s);
	EXPECT_TRUE(announced);

	EXPECT_EQ(a.stop(10s), 0) << a.output();
	EXPECT_EQ(b.stop(10s), 0) << b.output();
	EXPECT_NE(b.output().find("Bye..."), std::string::npos) << b.output();

	/* B's LACPDUs (the frames that came in on A's end of the wire) as the
	 * decoder reads them. */
	ASSERT_FALSE(lacpdus.empty()) << "the idle side sent no LACPDU";
	if (system("command -v tshark > /dev/null 2>&1") != 0)
		GTEST_SKIP() << "tshark is not installed";
	const std::string path = ovx_test::write_pcap(lacpdus, "rovan_lacp");
	ASSERT_FALSE(path.empty());
	const std::string text = ovx_test::command_output("tshark -r " + path + " -V 2>&1");
	const std::string fields =
		ovx_test::command_output("tshark -r " + path + " -T fields -e lacp.actor.state.collecting -e lacp.actor.state.distributing "
			 "-e lacp.partner.state.collecting 2>&1");
	unlink(path.c_str());
	EXPECT_NE(text.find("Link Aggregation Control Protocol"), std::string::npos) << text;
	EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
	EXPECT_EQ(text.find("[Expert Info (Error"), std::string::npos) << text;
	/* The idle side itself went on to collect and distribute, and saw
	 * its partner collect. */
	bool synced = false;
	for (size_t at = 0; at < fields.size();) {
		size_t end = fields.find('\n', at);
		if (end == std::string::npos)
			end = fields.size();
		std::string line = fields.substr(at, end - at) + "\t";
		unsigned set = 0, n = 0;
		for (size_t f = 0, t; (t = line.find('\t', f)) != std::string::npos; f = t + 1, n++) {
			const std::string v = line.substr(f, t - f);
			set += v == "1" || v == "True";
		}
		synced = synced || (n == 3 && set == 3);
		at = end + 1;
	}
	EXPECT_TRUE(synced) << fields;
}

} // namespace
