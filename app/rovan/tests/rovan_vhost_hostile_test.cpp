/* rovan serving a vhost-user port to a front end that is not to be
 * trusted. rovan runs as a child (the lane's build: under the sanitizers in
 * the asan lane) on one vhost port, bouncing the guest's non-IP frames back
 * into the guest, while the front end of this test does what a hostile one
 * may. Every case ends the same way: a well-behaved guest is still served,
 * SIGINT ends rovan within a bound, its descriptors are back where they
 * were, and nothing was reported by a sanitizer. */
#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "hostile_frontend.h"
#include "open_fds.h"
#include "ovx_test_wait.h"
#include "rovan_spawn.h"

using namespace vhost_test;

namespace {

constexpr int START_MS = 60000, EXIT_MS = 30000, FLOW_MS = 20000;
/* How long one flood message may wait for rovan to read it, stretched as
 * every test bound is for sanitizers, emulation and slow machines. */
const int SEND_MS = int(std::chrono::duration_cast<std::chrono::milliseconds>(
	ovx_test::scaled(std::chrono::milliseconds(10000))).count());

size_t count_of(const std::string &text, const std::string &what)
{
	size_t n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

/* Descriptors of a process, less epoll instances (the runtime's interrupt
 * thread makes its own anew when its sources change). */
int fds_of(int pid)
{
	return vhost_test::fd_count_in(("/proc/" + std::to_string(pid) + "/fd").c_str(), false);
}

long rss_kb(int pid)
{
	std::ifstream f("/proc/" + std::to_string(pid) + "/status");
	std::string line;
	while (std::getline(f, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return atol(line.c_str() + 6);
	return -1;
}

bool wait_until(auto cond, int ms)
{
	auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	while (!cond()) {
		if (std::chrono::steady_clock::now() >= until)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

class RovanVhost : public ::testing::Test {
protected:
	void SetUp() override { unlink(path_.c_str()); }
	void TearDown() override
	{
		rovan_run_result r = rv_.wait_exit(0);
		if (HasFailure()) {
			std::string out = output_.empty() ? r.output : output_;
			printf("---- rovan's output (the end) ----\n%s\n", out.substr(out.size() > 8000 ? out.size() - 8000 : 0).c_str());
		}
		unlink(path_.c_str());
	}

	/* rovan's lcores 0 and 1 on two CPUs of those this process may use,
	 * away from CPUs 0 and 1, where every other test's runtime keeps its
	 * threads, and chosen by process so that cases run side by side do not
	 * all poll on one CPU: a starved vhost thread stops reading the flood
	 * a case sends. With few CPUs, 0 and 1. */
	static std::string lcores()
	{
		cpu_set_t set;
		CPU_ZERO(&set);
		std::vector<unsigned> cpus;
		if (sched_getaffinity(0, sizeof(set), &set) == 0)
			for (unsigned c = 0; c < CPU_SETSIZE; c++)
				if (CPU_ISSET(c, &set))
					cpus.push_back(c);
		if (cpus.size() < 4)
			return "--lcores=0@0,1@1";
		const size_t spare = cpus.size() - 2, at = 2 + size_t(getpid()) % spare;
		const unsigned a = cpus[at], b = cpus[2 + (at - 2 + 1) % spare];
		return "--lcores=0@" + std::to_string(a) + ",1@" + std::to_string(b);
	}
	std::vector<std::string> args(const std::string &port_args) const
	{
		return {lcores(), "--no-pci", "--no-huge", "-m", "512", "--file-prefix", rovan_unique_prefix("vh"),
			"--vdev=net_vhost0,iface=" + path_ + ",queues=2" + port_args, "--", "-p", "0x1", "--config=(0,0,1)",
			"--parse-ptype"};
	}
	/* rovan up with its socket bound. */
	void start(rovan_child &c, const std::string &port_args = "")
	{
		ASSERT_TRUE(c.start(args(port_args)));
		ASSERT_TRUE(c.wait_output("VHOST_CONFIG: bind to " + path_, START_MS)) << c.output();
	}
	void start(const std::string &port_args = "") { start(rv_, port_args); }

	/* Runs step over and over for ms milliseconds, or until rovan is gone;
	 * the number of runs. */
	unsigned hammer(std::function<void()> step, int ms)
	{
		auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
		unsigned n = 0;
		while (std::chrono::steady_clock::now() < until && (n % 256 != 0 || rv_.running())) {
			step();
			n++;
		}
		return n;
	}
	/* A guest that behaves: connected, set up, frames going round. */
	/* rovan's forwarding lcore sends on the port's second queue. */
	static GuestOptions two(GuestOptions o = {})
	{
		o.queue_pairs = 2;
		return o;
	}
	/* A guest whose connection rovan took. The port serves one front end
	 * at a time and refuses others until it has dealt with the last one's
	 * end, so a refused connection is tried again. */
	std::unique_ptr<HostileGuest> connect(GuestOptions o = {})
	{
		auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FLOW_MS);
		for (;;) {
			auto g = std::make_unique<HostileGuest>(path_, two(o));
			if (g->fe().acked(FrontEnd::make(VHOST_USER_GET_FEATURES)) > 0)
				return g;
			if (std::chrono::steady_clock::now() >= until || !rv_.running()) {
				ADD_FAILURE() << "rovan took no connection";
				return g;
			}
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
	}
	std::unique_ptr<HostileGuest> healthy(GuestOptions o = {})
	{
		auto g = connect(o);
		EXPECT_TRUE(g->bring_up()) << g->failed_step;
		g->start_traffic();
		EXPECT_TRUE(g->frames_flow(64, FLOW_MS)) << "no frames came back; " << rv_.output().substr(0, 20000);
		return g;
	}
	/* The descriptors rovan holds before any guest came. */
	void note_fds()
	{
		/* Each log line of rovan's opens a socket for the system log for
		 * as long as it is written, which a count may catch: the fewest
		 * of several counts is what rovan keeps. */
		fds_ = fds_of(rv_.pid());
		for (int i = 0; i < 10; i++) {
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
			fds_ = std::min(fds_, fds_of(rv_.pid()));
		}
		fd_list_ = vhost_test::fd_list_in(("/proc/" + std::to_string(rv_.pid()) + "/fd").c_str());
		ASSERT_GT(fds_, 0);
	}
	void expect_fds_back()
	{
		EXPECT_TRUE(wait_until([&] { return fds_of(rv_.pid()) == fds_; }, 10000))
			<< fds_of(rv_.pid()) << " descriptors, " << fds_ << " before:\n"
			<< fd_list_ << "now:\n"
			<< vhost_test::fd_list_in(("/proc/" + std::to_string(rv_.pid()) + "/fd").c_str());
	}
	/* The common end: a new guest is served, SIGINT stops rovan in time,
	 * its descriptors are back, no sanitizer spoke. */
	void finish(GuestOptions o = {})
	{
		ASSERT_TRUE(rv_.running()) << rv_.output();
		{
			auto g = healthy(o);
		}
		if (fds_ > 0)
			expect_fds_back();
		rv_.signal(SIGINT);
		rovan_run_result r = rv_.wait_exit(EXIT_MS);
		EXPECT_FALSE(r.timed_out) << "SIGINT did not end rovan";
		EXPECT_EQ(r.exit_code, 0);
		EXPECT_NE(r.output.find("Bye..."), std::string::npos);
		for (const char *bad : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "SUMMARY:"})
			EXPECT_EQ(r.output.find(bad), std::string::npos) << bad << "\n" << r.output.substr(0, 60000);
		output_ = r.output;
	}

	std::string path_ = socket_path("rovan");
	rovan_child rv_;
	int fds_ = 0;
	std::string fd_list_;
	std::string output_;
};

/* RESET_OWNER takes every ring lock; rovan's lcore meanwhile transmits into
 * the guest. Each reset is answered and forwarding resumes. */
TEST_F(RovanVhost, ResetOwnerWhileForwarding)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	auto g = connect();
	for (int round = 0; round < 10; round++) {
		SCOPED_TRACE(round);
		ASSERT_TRUE(g->bring_up());
		g->start_traffic();
		ASSERT_TRUE(g->frames_flow(64, FLOW_MS));
		EXPECT_EQ(g->fe().acked(FrontEnd::make(VHOST_USER_RESET_OWNER)), 0) << "no answer: the handler hangs";
		g->stop_traffic();
	}
	g.reset();
	finish();
}

/* A second front end on the socket while one is served is refused; the
 * first keeps its frames, and once it leaves another is served. */
TEST_F(RovanVhost, SecondFrontEndRefused)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	auto first = healthy();
	for (int i = 0; i < 3; i++) {
		FrontEnd second(FrontEnd::remote_tag{}, path_);
		EXPECT_TRUE(peer_closed(second.fe, 10000)) << "the second connection was kept";
	}
	EXPECT_TRUE(first->frames_flow(64, FLOW_MS)) << "the first guest lost the port";
	first.reset();
	finish();
	EXPECT_NE(output_.find("second front end refused"), std::string::npos);
}

/* rovan killed with SIGKILL leaves its socket file; a new rovan on the same
 * path takes it over. A path that a live rovan serves is never taken. */
TEST_F(RovanVhost, RestartAfterKillAndLiveSocketKept)
{
	{
		rovan_child killed;
		start(killed);
		killed.signal(SIGKILL);
		killed.wait_exit(EXIT_MS);
	}
	struct stat st;
	ASSERT_EQ(lstat(path_.c_str(), &st), 0) << "the killed rovan left its socket";
	ASSERT_TRUE(S_ISSOCK(st.st_mode));
	start();
	note_fds();
	{
		auto g = healthy();
	}

	rovan_child second;
	ASSERT_TRUE(second.start(args("")));
	rovan_run_result r = second.wait_exit(START_MS);
	EXPECT_FALSE(r.timed_out);
	EXPECT_NE(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("another process may be serving it"), std::string::npos) << r.output;
	ASSERT_EQ(lstat(path_.c_str(), &st), 0) << "the live socket is kept";
	finish();
}

/* Mergeable receive into a ring of 64 buffers of 16 bytes whose available
 * index flips between used + 64 and used + 0x4000. */
TEST_F(RovanVhost, AvailableIndexFlipsOnMergeableReceive)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	GuestOptions o;
	o.rx_ring = 64;
	o.rx_buf = 16;
	auto g = connect(o);
	ASSERT_TRUE(g->bring_up());
	g->start_traffic();
	/* rovan fills the rings with the guest's own frames, a burst at a
	 * time; the index flips as fast as this thread can write it. */
	unsigned flips = hammer(
		[&, flip = false]() mutable {
			uint32_t n = o.rx_ring;
			for (uint32_t r : {0u, 2u}) {
				size_t off = HostileGuest::ring_off(r);
				uint16_t u = __atomic_load_n(&g->used(off, n)->idx, __ATOMIC_ACQUIRE);
				__atomic_store_n(&g->avail(off, n)->idx, uint16_t(u + (flip ? 0x4000 : 64)), __ATOMIC_RELEASE);
			}
			flip = !flip;
		},
		5000);
	EXPECT_GT(flips, 1000u);
	EXPECT_GT(g->sent(), 64u) << "rovan took the guest's frames meanwhile";
	g.reset();
	finish();
}

/* With the IOMMU feature: the used rings' mappings are invalidated and
 * restored in a loop while frames flow. */
TEST_F(RovanVhost, IotlbInvalidateLoop)
{
	start(",iommu-support=1");
	GuestOptions o;
	o.iommu = true;
	note_fds();
	{
		auto g = healthy(o);
	}
	auto g = connect(o);
	ASSERT_TRUE(g->bring_up());
	g->start_traffic();
	/* An invalidation drops every entry it overlaps: the whole memory is
	 * mapped again after each. Sent unanswered, as fast as rovan reads. */
	bool reading = true;
	unsigned rounds = hammer(
		[&] {
			for (uint32_t r = 0; r < 4 && reading; r++) {
				vhost_msg m = FrontEnd::make(VHOST_USER_IOTLB_MSG, sizeof(vhost_msg_iotlb));
				uint64_t used = g->mem().uaddr(g->used_off(HostileGuest::ring_off(r), 256));
				m.payload.iotlb = {used, 4096, 0, 0, VHOST_IOTLB_INVALIDATE, {}};
				reading = vhost_msg_send(g->fe().fe, &m, nullptr, 0, SEND_MS) == 0;
				m.payload.iotlb = {g->mem().uaddr(), g->mem().size, g->mem().uaddr(), VHOST_ACCESS_RW,
						   VHOST_IOTLB_UPDATE, {}};
				reading = reading && vhost_msg_send(g->fe().fe, &m, nullptr, 0, SEND_MS) == 0;
			}
		},
		20000);
	EXPECT_TRUE(reading) << "rovan stopped reading its socket";
	EXPECT_GT(rounds, 100u);
	EXPECT_GT(g->sent(), 64u) << "rovan took the guest's frames meanwhile";
	g.reset();
	finish(o);
}

/* The memory file is shrunk behind the table, then frames are sent from
 * beyond its new end. An unsealed file may be refused at once. */
TEST_F(RovanVhost, ShrunkMemoryFile)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	GuestOptions o;
	o.sealed = false;
	for (int round = 0; round < 3; round++) {
		auto gp = connect(o);
		HostileGuest &g = *gp;
		if (!g.bring_up())
			continue; /* refused: the sound answer to a shrinkable file */
		ASSERT_EQ(ftruncate(g.mem().fd, 1 << 20), 0);
		vring_desc *td = g.desc(HostileGuest::TX_RING_OFF);
		vring_avail *ta = g.avail(HostileGuest::TX_RING_OFF, 256);
		for (uint16_t d = 0; d < 32; d++) {
			td[d] = {g.addr(HostileGuest::TX_BUFS + d * 2048), 12 + 64, 0, 0};
			ta->ring[d] = d;
		}
		__atomic_store_n(&ta->idx, uint16_t(32), __ATOMIC_RELEASE);
		/* Whatever comes of them, rovan lives on. */
		wait_until([&] { return __atomic_load_n(&g.used(HostileGuest::TX_RING_OFF, 256)->idx, __ATOMIC_ACQUIRE) == 32 ||
					!rv_.running(); },
			   3000);
		ASSERT_TRUE(rv_.running()) << rv_.output().substr(0, 60000);
	}
	finish();
}

/* One region of a large sparse file: the table is answered without rovan
 * taking the whole of it into memory. */
TEST_F(RovanVhost, LargeSparseRegion)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	constexpr size_t BIG = size_t(1) << 30;
	long before = rss_kb(rv_.pid());
	for (int round = 0; round < 2; round++) {
		auto gp = connect();
		HostileGuest &g = *gp;
		HostileMem big(BIG, true);
		ASSERT_TRUE(g.fe().acked(FrontEnd::u64(VHOST_USER_SET_FEATURES, g.features())) == 0);
		int64_t ack = g.fe().acked(FrontEnd::mem_table({{0, BIG, big.uaddr(), 0}}), {big.fd});
		EXPECT_GE(ack, 0) << "the table was not answered";
		long after = rss_kb(rv_.pid());
		EXPECT_LT(after - before, 256L * 1024) << "rovan grew from " << before << " kB to " << after << " kB";
	}
	finish();
}

/* A transmit chain of 256 descriptors of 64 KiB each, posted again and
 * again: it is returned, it does not drain the packet pool, and it does
 * not flood the log. */
TEST_F(RovanVhost, EndlessTransmitChain)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	size_t log_from = rv_.output().size();
	{
		auto gp = connect();
		HostileGuest &g = *gp;
		ASSERT_TRUE(g.bring_up());
		vring_desc *td = g.desc(HostileGuest::TX_RING_OFF);
		vring_avail *ta = g.avail(HostileGuest::TX_RING_OFF, 256);
		vring_used *tu = g.used(HostileGuest::TX_RING_OFF, 256);
		memset(g.mem().base + HostileGuest::TX_BUFS, 0x11, 64 << 10);
		for (uint16_t d = 0; d < 256; d++)
			td[d] = {g.addr(HostileGuest::TX_BUFS), 64 << 10, uint16_t(d < 255 ? VRING_DESC_F_NEXT : 0),
				 uint16_t(d + 1)};
		for (uint16_t i = 1; i <= 50; i++) {
			ta->ring[(i - 1) % 256] = 0;
			__atomic_store_n(&ta->idx, i, __ATOMIC_RELEASE);
			ASSERT_TRUE(wait_until([&] { return __atomic_load_n(&tu->idx, __ATOMIC_ACQUIRE) == i || !rv_.running(); },
					       FLOW_MS))
				<< "chain " << i << " not returned";
			ASSERT_TRUE(rv_.running()) << rv_.output().substr(0, 60000);
		}
	}
	std::string log = rv_.output().substr(log_from);
	EXPECT_LT(count_of(log, "Failed to allocate memory for mbuf"), 10u);
	finish();
}

/* A ring whose available index is 65535 ahead: logged, not on every poll. */
TEST_F(RovanVhost, BrokenRingLoggedOnce)
{
	start();
	note_fds();
	{
		auto g = healthy();
	}
	size_t log_from = rv_.output().size();
	{
		auto gp = connect();
		HostileGuest &g = *gp;
		ASSERT_TRUE(g.bring_up());
		__atomic_store_n(&g.avail(HostileGuest::TX_RING_OFF, 256)->idx, uint16_t(65535), __ATOMIC_RELEASE);
		ASSERT_TRUE(rv_.wait_output("broken ring", FLOW_MS, log_from)) << rv_.output().substr(log_from, 20000);
		/* Half a second of polls at least (a poll takes microseconds). */
		std::this_thread::sleep_for(std::chrono::milliseconds(500));
	}
	EXPECT_LE(count_of(rv_.output().substr(log_from), "broken ring"), 2u);
	finish();
}

/* 20,000 IOTLB updates over 8 rings are taken in stride: the message after
 * them is answered within the front end's bound. */
TEST_F(RovanVhost, ManyIotlbUpdates)
{
	start(",iommu-support=1");
	GuestOptions o;
	o.iommu = true;
	note_fds();
	{
		auto g = healthy(o);
	}
	{
		auto gp = connect(o);
		HostileGuest &g = *gp;
		ASSERT_TRUE(g.bring_up());
		for (uint32_t r = 4; r < 8; r++)
			ASSERT_TRUE(g.ring_up(r, 256, (4 << 20) + (r - 4) * (64 << 10)));
		bool sent = true;
		for (uint32_t i = 0; i < 20000 && sent; i++) {
			vhost_msg m = FrontEnd::make(VHOST_USER_IOTLB_MSG, sizeof(vhost_msg_iotlb));
			m.payload.iotlb = {0x100000000000ULL + uint64_t(i) * 4096, 4096, g.mem().uaddr((i % 2048) * 4096),
					   VHOST_ACCESS_RW, VHOST_IOTLB_UPDATE, {}};
			sent = vhost_msg_send(g.fe().fe, &m, nullptr, 0, SEND_MS) == 0;
		}
		EXPECT_TRUE(sent) << "rovan stopped reading its socket";
		EXPECT_EQ(g.fe().acked(FrontEnd::make(VHOST_USER_GET_QUEUE_NUM)), 128);
	}
	finish(o);
}

} // namespace
