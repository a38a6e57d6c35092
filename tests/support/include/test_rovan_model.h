/*
 * What the rovan tests on controller models share: a packet socket on a
 * tap interface (the far side of a model's wire), the IPv4 frames sent
 * into one port and what rovan must put out of the other, and the check
 * that the runtime's heap can hold rovan's route tables on this machine's
 * hugepages.
 *
 * rovan's routes: (n+1).1.1.0/24 leaves port n, to the next hop whose MAC
 * is HOP_MAC[n]; the host behind port n sends from HOST_MAC[n].
 *
 * The models' DMA reaches the queues by physical address (the ports are
 * bound to UIO, which needs physical addresses), so the runtime runs on
 * hugepages. rovan's route tables are single heap blocks (IPv4 64 MiB,
 * IPv6 128 MiB), and the heap is contiguous only where the pages are
 * physically contiguous; the runtime keeps the lowest pages when asked for
 * less than there is, which can leave out the long runs. So a test gives
 * the runtime as many free hugepages as its segment table can describe
 * (rovan_memory), and fails with the longest runs it found when none is
 * long enough (route_tables_fit): a machine's pages scatter with use, so
 * these tests run in guests, whose pages are reserved at boot and whole
 * (tests/guest/tests/CMakeLists.txt), and have no CTest entries of their
 * own on the host.
 *
 * A run (forward_and_check): rovan_two_ports(), then the traffic sent into
 * both ports' wires, every forwarded frame checked, the models' counters
 * and the ports' statistics read for the test to compare;
 * forward_and_compare(eal, wires, port0, port1) starts the runtime and
 * compares them too, each port's model saying how it counts.
 */
#ifndef TEST_ROVAN_MODEL_H
#define TEST_ROVAN_MODEL_H

#include <stdio.h>
#include <string.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "ovx_cxx.h"
#include "ovx_ethdev.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "rovan.h"
#include "test_netns.h"

namespace ovx_test::rovan_model {

using ovx::model::Frame;

inline const uint8_t HOP_MAC[3][6] = {{0x02, 0, 0, 0, 0x2a, 0x01}, {0x02, 0, 0, 0, 0x2b, 0x01},
				      {0x02, 0, 0, 0, 0x2c, 0x01}};
inline const uint8_t HOST_MAC[3][6] = {{0x02, 0, 0, 0, 0x2a, 0x02}, {0x02, 0, 0, 0, 0x2b, 0x02},
				       {0x02, 0, 0, 0, 0x2c, 0x02}};

/* A packet socket on a tap interface: what the model sends arrives here,
 * and what is sent here reaches the model. */
class TapPeer {
public:
	explicit TapPeer(const std::string &ifname)
	{
		fd_ = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
		sockaddr_ll sll{};
		sll.sll_family = AF_PACKET;
		sll.sll_protocol = htons(ETH_P_ALL);
		sll.sll_ifindex = int(if_nametoindex(ifname.c_str()));
		if (fd_ >= 0 && (sll.sll_ifindex == 0 || bind(fd_, reinterpret_cast<sockaddr *>(&sll), sizeof(sll)) != 0)) {
			close(fd_);
			fd_ = -1;
		}
	}
	~TapPeer()
	{
		if (fd_ >= 0)
			close(fd_);
	}
	TapPeer(const TapPeer &) = delete;
	TapPeer &operator=(const TapPeer &) = delete;
	bool ok() const { return fd_ >= 0; }
	bool send(const Frame &f) { return ::send(fd_, f.data(), f.size(), 0) == ssize_t(f.size()); }
	/* Takes every frame the interface received (not those sent on it). */
	void drain(std::vector<Frame> *into)
	{
		uint8_t buf[2048];
		sockaddr_ll from{};
		socklen_t len = sizeof(from);
		ssize_t n;
		while ((n = recvfrom(fd_, buf, sizeof(buf), MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &len)) > 0) {
			if (from.sll_pkttype != PACKET_OUTGOING)
				into->emplace_back(buf, buf + n);
			len = sizeof(from);
		}
	}

private:
	int fd_ = -1;
};

/* Sets the interface up (without the ip tool, which a guest may lack). */
inline bool link_up(const std::string &ifname)
{
	const int fd = socket(AF_INET, SOCK_DGRAM, 0);
	if (fd < 0)
		return false;
	ifreq ifr{};
	snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", ifname.c_str());
	bool ok = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
	ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
	ok = ok && ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
	close(fd);
	return ok;
}

inline uint16_t header_sum(const Frame &f)
{
	uint32_t s = 0;
	for (unsigned i = 14; i < 34; i += 2)
		s += uint32_t(f[i] << 8 | f[i + 1]);
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

/* IPv4 UDP from the host behind port `in` to the one behind port `to`
 * (the other of two ports when not given), `len` bytes long. */
inline Frame frame_into(unsigned in, const uint8_t port_mac[6], uint8_t ttl, size_t len, unsigned seq,
			unsigned to = ~0u)
{
	Frame f(std::max<size_t>(len, 60), 0); /* the wire's shortest frame at least */
	len = f.size();
	memcpy(&f[0], port_mac, 6);
	memcpy(&f[6], HOST_MAC[in], 6);
	f[12] = 0x08;
	f[14] = 0x45;
	f[16] = uint8_t((len - 14) >> 8);
	f[17] = uint8_t(len - 14);
	f[18] = uint8_t(seq >> 8);
	f[19] = uint8_t(seq);
	f[22] = ttl;
	f[23] = 17;
	const uint8_t src[4] = {uint8_t(in + 1), 1, 1, 2}, dst[4] = {uint8_t((to == ~0u ? 1 - in : to) + 1), 1, 1, 2};
	memcpy(&f[26], src, 4);
	memcpy(&f[30], dst, 4);
	for (size_t i = 42; i < len; i++)
		f[i] = uint8_t(i * 7 + seq);
	const uint16_t sum = uint16_t(~header_sum(f));
	f[24] = uint8_t(sum >> 8);
	f[25] = uint8_t(sum);
	return f;
}

/* What rovan must put out of port `out` for a frame sent into another. */
inline Frame forwarded(Frame f, unsigned out, const uint8_t port_mac[6])
{
	if (f.size() < 34)
		return f;
	std::copy_n(HOP_MAC[out], 6, f.begin());
	std::copy_n(port_mac, 6, f.begin() + 6);
	f[22]--;
	f[24] = f[25] = 0;
	const uint16_t sum = uint16_t(~header_sum(f));
	f[24] = uint8_t(sum >> 8);
	f[25] = uint8_t(sum);
	return f;
}


/*
 * What the runtime can make of the free 2 MiB hugepages of the test's
 * mount: it keeps the pages of lowest physical address and makes a segment
 * (a stretch of contiguous heap) of each physically contiguous run, at most
 * OVX_MAX_MEMSEG of them. The pages are taken here once, their physical
 * addresses read, and given back before the runtime starts. `mb` is the
 * most memory it can take, `runs` the page counts of its segments, longest
 * first.
 */
struct HugepageLayout {
	unsigned mb = 0;
	std::vector<unsigned> runs;
};

inline HugepageLayout usable_hugepages()
{
	HugepageLayout out;
	const char *dir = ovx_test::huge_dir();
	if (dir == nullptr)
		return out;
	constexpr size_t PAGE = 2u << 20;
	std::vector<uint64_t> pa;
	std::vector<void *> maps;
	ovx::unique_fd pagemap(open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC));
	const std::string base = std::string(dir) + "/rvm_probe_" + std::to_string(getpid()) + "_";
	for (unsigned i = 0; pagemap; i++) {
		const std::string path = base + std::to_string(i);
		ovx::unique_fd fd(open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
		unlink(path.c_str());
		if (!fd)
			break;
		void *m = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
		if (m == MAP_FAILED)
			break;
		maps.push_back(m);
		uint64_t entry = 0;
		if (pread(pagemap.get(), &entry, sizeof(entry), off_t(uintptr_t(m) / 4096 * 8)) != sizeof(entry) ||
		    !(entry & (1ull << 63)) || (entry & ((1ull << 55) - 1)) == 0)
			break;
		pa.push_back((entry & ((1ull << 55) - 1)) * 4096);
	}
	for (void *m : maps)
		munmap(m, PAGE);
	std::sort(pa.begin(), pa.end());
	for (size_t i = 0; i < pa.size(); i++) {
		if (i == 0 || pa[i] != pa[i - 1] + PAGE) {
			if (out.runs.size() == OVX_MAX_MEMSEG)
				break;
			out.runs.push_back(0);
		}
		out.runs.back()++;
		out.mb += 2;
	}
	std::sort(out.runs.rbegin(), out.runs.rend());
	return out;
}

/* Whether rovan's IPv6 route table (one block of 128 MiB and a little) and
 * its IPv4 one (64 MiB and a little) can each find a segment, with room
 * beside them for the ports' pools and rings. */
inline bool route_tables_fit(const HugepageLayout &l)
{
	constexpr unsigned V6 = 65, V4 = 33, SLACK = 16; /* 2 MiB pages */
	if (l.runs.empty() || l.mb < 256)
		return false;
	if (l.runs[0] >= V6 + V4 + SLACK)
		return true;
	return l.runs.size() > 1 && l.runs[0] >= V6 + 2 && l.runs[1] >= V4 + 2;
}


/* The frames of a run: 40 into each of two ports for the host behind the
 * other, in six sizes, and what rovan must put out of the other port. */
struct Traffic {
	std::vector<std::pair<unsigned, Frame>> sent, expected;
};
inline Traffic two_port_traffic(const uint8_t *port_mac[2])
{
	Traffic t;
	const size_t sizes[] = {60, 64, 128, 577, 1024, 1514};
	for (unsigned i = 0; i < 2; i++)
		for (unsigned n = 0; n < 40; n++) {
			const Frame f = frame_into(i, port_mac[i], 64, sizes[n % 6], n);
			t.sent.emplace_back(i, f);
			t.expected.emplace_back(1 - i, forwarded(f, 1 - i, port_mac[1 - i]));
		}
	return t;
}

/* Every frame of the run left the port it was routed to, rewritten, with a
 * valid header checksum; got[p] holds what left port p. */
inline void expect_forwarded(const Traffic &t, const std::vector<Frame> got[2])
{
	for (unsigned k = 0; k < t.expected.size(); k++) {
		SCOPED_TRACE("frame " + std::to_string(k) + " into port " + std::to_string(t.sent[k].first));
		const auto &[out, f] = t.expected[k];
		EXPECT_NE(std::find(got[out].begin(), got[out].end(), f), got[out].end())
			<< "not forwarded rewritten out of port " << out;
		EXPECT_EQ(header_sum(f), 0xFFFF);
	}
}

inline std::string mac_text(const uint8_t m[6])
{
	char s[18];
	snprintf(s, sizeof(s), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
	return s;
}

/* rovan over ports 0 and 1, one lcore polling queue 0 of each, next hops
 * HOP_MAC, with the `extra` options after these: set up and started,
 * links checked. False when its arguments were refused. */
inline bool rovan_two_ports(const std::vector<std::string> &extra = {})
{
	std::vector<std::string> app = {"rovan", "-p", "0x3", "--parse-ptype", "--config=(0,0,0),(1,0,0)",
					"--eth-dest=0," + mac_text(HOP_MAC[0]), "--eth-dest=1," + mac_text(HOP_MAC[1])};
	app.insert(app.end(), extra.begin(), extra.end());
	std::vector<char *> argv;
	for (std::string &a : app)
		argv.push_back(a.data());
	argv.push_back(nullptr);
	rovan_init_defaults();
	if (rovan_parse_args(int(app.size()), argv.data()) < 0)
		return false;
	rovan_select_mode();
	rovan_check_config();
	rovan_init_ports();
	rovan_init_ptypes();
	rovan_check_all_ports_link_status(enabled_port_mask);
	return true;
}

/* The far side of each port's wire: send a frame in, take what came out. */
struct Wires {
	std::function<void(unsigned port, const Frame &)> send;
	std::function<void(unsigned port, std::vector<Frame> *)> drain;
};

/* What a run carried: the frames sent and what came out of each port,
 * and the ports' statistics (with the result of reading them). */
struct RovanRun {
	Traffic traffic;
	std::vector<Frame> got[2];
	ovx_eth_stats st[2] = {};
	int st_ret[2] = {};
	/* Frames and bytes (without the check sequence) sent into port p, and the bytes out of it. */
	unsigned in(unsigned p) const
	{
		return unsigned(std::count_if(traffic.sent.begin(), traffic.sent.end(),
					      [p](const auto &s) { return s.first == p; }));
	}
	uint64_t in_bytes(unsigned p) const
	{
		uint64_t n = 0;
		for (const auto &[i, f] : traffic.sent)
			n += i == p ? f.size() : 0;
		return n;
	}
	uint64_t out_bytes(unsigned p) const
	{
		uint64_t n = 0;
		for (const Frame &f : got[p])
			n += f.size();
		return n;
	}
};

/*
 * rovan over ports 0 and 1 (rovan_two_ports) forwarding two_port_traffic
 * through `w`: once every forwarded frame is out (10 s at most) and the
 * wires have been quiet a moment, `read_models` runs (the models' counters
 * first: reading a port's statistics clears them), both ports' statistics
 * are read and rovan stops. Every frame must have left the other port
 * rewritten, with a valid header checksum, and nothing else.
 */
inline void forward_and_check(const Wires &w, const uint8_t *port_mac[2], const std::function<void()> &read_models,
			      RovanRun *run, const std::vector<std::string> &app_extra = {})
{
	using namespace std::chrono_literals;
	ASSERT_TRUE(rovan_two_ports(app_extra));
	run->traffic = two_port_traffic(port_mac);
	const auto &sent = run->traffic.sent;
	const auto &expected = run->traffic.expected;
	std::thread traffic([&] {
		for (const auto &[i, f] : sent)
			w.send(i, f);
		ovx_test::wait_for(
			[&] {
				w.drain(0, &run->got[0]);
				w.drain(1, &run->got[1]);
				return run->got[0].size() + run->got[1].size() >= expected.size();
			},
			10s);
		std::this_thread::sleep_for(200ms);
		w.drain(0, &run->got[0]);
		w.drain(1, &run->got[1]);
		read_models();
		for (unsigned p = 0; p < 2; p++)
			run->st_ret[p] = ovx_eth_stats_get(uint16_t(p), &run->st[p]);
		__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	});
	rovan_run();
	traffic.join();
	rovan_close_ports();

	expect_forwarded(run->traffic, run->got);
	for (unsigned p = 0; p < 2; p++)
		EXPECT_EQ(run->got[p].size(), run->in(p)) << "only forwarded frames leave port " << p;
}

/* Why a machine's hugepages hold no run for rovan's route tables. */
inline std::string no_route_table_room(const HugepageLayout &layout)
{
	return "no run of physically contiguous hugepages holds rovan's route tables (128 and 64 MiB) on this "
	       "machine: longest runs " +
	       std::to_string(layout.runs.empty() ? 0 : layout.runs[0] * 2) + " MiB and " +
	       std::to_string(layout.runs.size() > 1 ? layout.runs[1] * 2 : 0) + " MiB";
}

/* The hugepage memory of rovan's runtime, asked on `eal` (already huge())
 * before it starts: every usable free page. False, with the reason in
 * *why, when they hold no run for rovan's route tables. */
inline bool rovan_memory(ovx_test::EalArgs &eal, std::string *why)
{
	const HugepageLayout layout = usable_hugepages();
	if (!route_tables_fit(layout)) {
		*why = no_route_table_room(layout);
		return false;
	}
	eal.socket_mem_mb(layout.mb);
	return true;
}

/* One port of a run as its model sees it: its station address, and its
 * own count of the good frames it received from and sent to the wire. */
struct ModelPort {
	std::string name; /* for the failure messages */
	std::function<std::array<uint8_t, 6>()> mac;
	std::function<uint64_t()> rx, tx;
};

/*
 * The runtime on `eal` (with rovan_memory's hugepages), then
 * forward_and_check over ports 0 and 1 (the models of `a` and `b`): each
 * model's counts must be what its wire carried and what its port's
 * statistics say, and the ports' byte counts (without the check sequence)
 * what the wire carried.
 */
/* The same on a runtime that is already running (ports 0 and 1 probed). */
inline void forward_and_compare_ports(const Wires &w, const ModelPort &a, const ModelPort &b)
{
	ASSERT_EQ(ovx_eth_dev_count(), 2u) << a.name << " and " << b.name << " probed";
	const ModelPort *port[2] = {&a, &b};
	const std::array<uint8_t, 6> macs[2] = {a.mac(), b.mac()};
	const uint8_t *port_mac[2] = {macs[0].data(), macs[1].data()};
	uint64_t rx[2] = {}, tx[2] = {};
	RovanRun run;
	forward_and_check(w, port_mac, [&] {
		for (unsigned p = 0; p < 2; p++) {
			rx[p] = port[p]->rx();
			tx[p] = port[p]->tx();
		}
	}, &run);
	for (unsigned p = 0; p < 2; p++) {
		SCOPED_TRACE(port[p]->name);
		EXPECT_EQ(rx[p], run.in(p));
		EXPECT_EQ(tx[p], run.got[p].size());
		ASSERT_EQ(run.st_ret[p], 0);
		EXPECT_EQ(run.st[p].ipackets, rx[p]);
		EXPECT_EQ(run.st[p].opackets, tx[p]);
		EXPECT_EQ(run.st[p].ibytes, run.in_bytes(p));
		EXPECT_EQ(run.st[p].obytes, run.out_bytes(p));
	}
}

inline void forward_and_compare(ovx_test::EalArgs &eal, const Wires &w, const ModelPort &a, const ModelPort &b)
{
	std::string why;
	ASSERT_TRUE(rovan_memory(eal, &why)) << why;
	ASSERT_GE(eal.init(), 0);
	forward_and_compare_ports(w, a, b);
}

/*
 * The two wires of a run between the data paths d0 and d1 of two models
 * (each with set_backend, start, stop and capture), handed to `run`:
 *
 *   over_taps: taps named prefix0 and prefix1 in a network namespace of
 *   the test's own, the kernel's stack on the far side;
 *   in_memory: the models' capture back ends, frames injected and taken
 *   without a kernel, each list read under its model's lock.
 */
template <class D0, class D1, class Run> void over_taps(const std::string &prefix, D0 &d0, D1 &d1, Run run)
{
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	std::unique_ptr<ovx::model::TapBackend> tap[2];
	std::unique_ptr<TapPeer> peer[2];
	for (unsigned p = 0; p < 2; p++) {
		const std::string name = prefix + std::to_string(p);
		tap[p] = std::make_unique<ovx::model::TapBackend>(name);
		ASSERT_TRUE(tap[p]->ok()) << name;
		ASSERT_TRUE(link_up(name)) << name;
		peer[p] = std::make_unique<TapPeer>(name);
		ASSERT_TRUE(peer[p]->ok()) << name;
	}
	d0.set_backend(tap[0].get());
	d1.set_backend(tap[1].get());
	d0.start();
	d1.start();
	run(Wires{[&](unsigned p, const Frame &f) { peer[p]->send(f); },
		  [&](unsigned p, std::vector<Frame> *into) { peer[p]->drain(into); }});
	d0.stop();
	d1.stop();
	d0.set_backend(nullptr);
	d1.set_backend(nullptr);
}

template <class D0, class D1, class Run>
void in_memory(D0 &d0, std::recursive_mutex &lock0, D1 &d1, std::recursive_mutex &lock1, Run run)
{
	ovx::model::CaptureBackend *wire[2] = {&d0.capture(), &d1.capture()};
	std::recursive_mutex *lock[2] = {&lock0, &lock1};
	d0.start();
	d1.start();
	run(Wires{[&](unsigned p, const Frame &f) { wire[p]->inject(f); },
		  [&](unsigned p, std::vector<Frame> *into) {
			  std::lock_guard<std::recursive_mutex> g(*lock[p]);
			  while (!wire[p]->captured.empty()) {
				  into->push_back(wire[p]->captured.front());
				  wire[p]->captured.pop_front();
			  }
		  }});
	d0.stop();
	d1.stop();
}

} // namespace ovx_test::rovan_model

#endif /* TEST_ROVAN_MODEL_H */
