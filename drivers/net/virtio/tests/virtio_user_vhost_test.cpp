/* virtio-user against this project's own vhost port: frames both ways in
 * one process and across two, and the link going down once when the vhost
 * process dies. Needs hugepages: the vhost side reaches the rings and
 * buffers through the hugepage files it is sent. */
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_cxx.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_port.h"
#include "virtio_rxtx.h"
#include "virtio_user_traffic.h"
#include "virtqueue.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

/* A million frames each way (native only: see the build file). */
uint32_t frames_both_ways() { return 1000000; }

/* At most eight hugepage files can be shared over vhost-user: 16 MB. */
constexpr unsigned kSharedMemMb = 16;
constexpr unsigned kPoolSize = 1023;
constexpr char kPeerEnv[] = "VU_PEER_SOCKET";

std::string socket_path(const char *what)
{
	return "/tmp/vu" + std::to_string(getpid()) + "_" + what + ".sock";
}

bool link_up(uint16_t port)
{
	ovx_eth_link l{};
	ovx_eth_link_get_nowait(port, &l);
	return l.link_status == OVX_ETH_LINK_UP;
}

/* Echoes every frame a vhost port receives back out of the queue it came
 * by, in order; frames the ring did not take wait for the next round. */
struct echo {
	uint16_t port;
	std::vector<std::vector<ovx_mbuf *>> pending;
	echo(uint16_t p, uint16_t queues) : port(p), pending(queues) {}
	~echo()
	{
		for (auto &q : pending)
			for (ovx_mbuf *m : q)
				ovx_pktmbuf_free(m);
	}
	void operator()()
	{
		ovx_mbuf *b[32];
		for (uint16_t q = 0; q < pending.size(); q++) {
			auto &held = pending[q];
			if (held.size() < 256) {
				const uint16_t n = ovx_eth_rx_burst(port, q, b, 32);
				held.insert(held.end(), b, b + n);
			}
			if (held.empty())
				continue;
			const uint16_t out = ovx_eth_tx_burst(port, q, held.data(), (uint16_t)held.size());
			held.erase(held.begin(), held.begin() + out);
		}
	}
};

ovx_test::port_options queues_of(uint16_t n, bool lsc = false)
{
	ovx_test::port_options o;
	o.nb_rx = o.nb_tx = n;
	o.conf.intr_conf.lsc = lsc ? 1 : 0;
	/* Heap use of the far side changes while the ports live; the test
	 * compares the heap once both are gone. */
	o.leak_check = false;
	return o;
}

class VirtioUserOneProcess : public ::testing::TestWithParam<uint16_t> {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ovx_test::EalArgs args;
		args.huge().socket_mem_mb(kSharedMemMb);
		ASSERT_GE(args.init(), 0);
	}
};

} // namespace

TEST_P(VirtioUserOneProcess, MillionFramesBothWaysIdentical)
{
	const uint16_t queues = GetParam();
	const std::string path = socket_path("one");
	ovx_test::prepare_port_zone();
	const uint32_t blocks = ovx_test::heap_blocks();
	ovx_mempool *vu_pool = ovx_pktmbuf_pool_create("vu_pool", kPoolSize, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	ovx_mempool *vh_pool = ovx_pktmbuf_pool_create("vh_pool", kPoolSize, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	ASSERT_NE(vu_pool, nullptr);
	ASSERT_NE(vh_pool, nullptr);
	{
		const std::string q = std::to_string(queues);
		ovx_test::test_port vhost("net_vhost_vu", ("iface=" + path + ",queues=" + q).c_str(), vh_pool,
					  queues_of(queues));
		ASSERT_TRUE(vhost.ok()) << vhost.error();
		ovx_test::test_port vu("net_virtio_user_vu", ("path=" + path + ",queues=" + q + ",queue_size=64").c_str(),
				       vu_pool, queues_of(queues));
		ASSERT_TRUE(vu.ok()) << vu.error();
		ASSERT_TRUE(ovx_test::wait_for([&] { return link_up(vhost.id()); }, 5s)) << "vhost port never saw the device";
		EXPECT_TRUE(link_up(vu.id()));
		echo pump(vhost.id(), queues);
		EXPECT_TRUE(vu_test::exchange(vu.id(), vu_pool, queues, frames_both_ways() / queues, std::ref(pump)));

		ovx_eth_stats st{};
		ASSERT_EQ(ovx_eth_stats_get(vu.id(), &st), 0);
		EXPECT_EQ(st.opackets, (uint64_t)frames_both_ways() / queues * queues);
		EXPECT_EQ(st.ipackets, st.opackets);
	}
	EXPECT_EQ(ovx_mempool_avail_count(vu_pool), kPoolSize) << "virtio-user buffers not back";
	EXPECT_EQ(ovx_mempool_avail_count(vh_pool), kPoolSize) << "vhost buffers not back";
	ovx_mempool_free(vu_pool);
	ovx_mempool_free(vh_pool);
	EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "heap blocks left behind";
	unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Pairs, VirtioUserOneProcess, ::testing::Values(1, 4));

namespace {

/* Numbered frame `seq` of queue 0 with `segs` - 1 segments of 40 bytes
 * behind it. */
ovx_mbuf *segmented_frame(ovx_mempool *mp, unsigned segs, uint32_t seq)
{
	ovx_mbuf *head = vu_test::make_frame(mp, seq, 0);
	if (head == nullptr)
		return nullptr;
	ovx_mbuf *prev = head;
	for (unsigned k = 1; k < segs; k++) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		if (m == nullptr)
			break;
		memset(ovx_pktmbuf_append(m, 40), (int)k, 40);
		prev->next = m;
		prev = m;
		head->nb_segs++;
		head->pkt_len += 40;
	}
	return head;
}

} // namespace

/*
 * A hostile back end: while frames flow through the vhost port, a thread
 * with the back end's reach into the shared memory rewrites every next
 * field of the virtio-user port's descriptor tables, in range and out of
 * it. Frames of one to twelve segments take every transmit form (in the
 * headroom, indirect, chained). The port must neither crash nor write
 * outside its tables; what it did not send stays with the caller, and every
 * buffer is back in its pool once the ports are closed.
 */
TEST_F(VirtioUserOneProcess, BackEndRewritingDescriptorLinksCrashesNothing)
{
	const std::string path = socket_path("links");
	ovx_test::prepare_port_zone();
	ovx_mempool *vu_pool = ovx_pktmbuf_pool_create("vu_pool", 2047, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	ovx_mempool *vh_pool = ovx_pktmbuf_pool_create("vh_pool", kPoolSize, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	ASSERT_NE(vu_pool, nullptr);
	ASSERT_NE(vh_pool, nullptr);
	uint64_t offered = 0, accepted = 0, received = 0;
	{
		ovx_test::test_port vhost("net_vhost_links", ("iface=" + path).c_str(), vh_pool, queues_of(1));
		ASSERT_TRUE(vhost.ok()) << vhost.error();
		ovx_test::test_port vu("net_virtio_user_links", ("path=" + path + ",queue_size=64").c_str(), vu_pool,
				       queues_of(1));
		ASSERT_TRUE(vu.ok()) << vu.error();
		ASSERT_TRUE(ovx_test::wait_for([&] { return link_up(vhost.id()); }, 5s)) << "vhost port never saw the device";

		ovx_eth_dev_data *data = ovx_eth_devices[vu.id()].data;
		using namespace ovx::virtio;
		vring_desc *tables[2] = {static_cast<virtio_tx_queue *>(data->tx_queues[0])->vq->vq_ring.desc,
					 static_cast<virtio_rx_queue *>(data->rx_queues[0])->vq->vq_ring.desc};
		std::atomic<bool> stop{false};
		std::atomic<uint64_t> rewrites{0};
		std::thread hostile([&] {
			std::mt19937 rng(8);
			while (!stop.load(std::memory_order_relaxed)) {
				for (vring_desc *t : tables)
					for (unsigned i = 0; i < 64; i++) {
						const uint32_t v = rng();
						__atomic_store_n(&t[i].next, (v & 1) ? (uint16_t)(v >> 16) : (uint16_t)((v >> 16) & 63),
								 __ATOMIC_RELAXED);
					}
				rewrites.fetch_add(1, std::memory_order_relaxed);
			}
		});
		echo pump(vhost.id(), 1);
		std::mt19937 rng(38);
		const double end = vu_test::now_s() + 3;
		uint32_t seq = 0;
		while (vu_test::now_s() < end || rewrites.load() < 1000) {
			ovx_mbuf *burst[16];
			uint16_t n = 0;
			for (; n < 16; n++) {
				burst[n] = segmented_frame(vu_pool, 1 + rng() % 12, seq++);
				if (burst[n] == nullptr)
					break;
			}
			const uint16_t out = ovx_eth_tx_burst(vu.id(), 0, burst, n);
			for (uint16_t i = out; i < n; i++)
				ovx_pktmbuf_free(burst[i]);
			offered += n;
			accepted += out;
			pump();
			const uint16_t in = ovx_eth_rx_burst(vu.id(), 0, burst, 16);
			for (uint16_t i = 0; i < in; i++)
				ovx_pktmbuf_free(burst[i]);
			received += in;
			if (vu_test::now_s() > end + 30)
				break;
		}
		stop = true;
		hostile.join();
		EXPECT_GE(rewrites.load(), 1000u);
		ovx_eth_stats st{};
		ASSERT_EQ(ovx_eth_stats_get(vu.id(), &st), 0);
		EXPECT_EQ(st.opackets, accepted) << "frames taken are frames counted";
		EXPECT_GT(accepted, 0u);
	}
	EXPECT_EQ(ovx_mempool_avail_count(vu_pool), 2047u) << "virtio-user buffers not back";
	EXPECT_EQ(ovx_mempool_avail_count(vh_pool), kPoolSize) << "vhost buffers not back";
	ovx_mempool_free(vu_pool);
	ovx_mempool_free(vh_pool);
	unlink(path.c_str());
	RecordProperty("offered", (int)offered);
	RecordProperty("received", (int)received);
}

namespace {

/* This test program again, as a primary of its own, running only `test`;
 * its output goes to `log`. */
pid_t spawn_peer(const std::string &test, const std::string &socket, const std::string &log)
{
	char exe[4096];
	const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
	if (n <= 0)
		return -1;
	exe[n] = '\0';
	std::vector<std::string> cmd;
	if (const char *emu = getenv("OVX_TEST_EMULATOR")) {
		std::string e = emu;
		size_t p = 0;
		while (p < e.size()) {
			const size_t s = e.find(' ', p);
			const std::string w = e.substr(p, s == std::string::npos ? std::string::npos : s - p);
			if (!w.empty())
				cmd.push_back(w);
			if (s == std::string::npos)
				break;
			p = s + 1;
		}
	}
	cmd.push_back(exe);
	for (std::string &a : ovx_test::only_test_args(test))
		cmd.push_back(std::move(a));
	fflush(nullptr);
	const pid_t pid = fork();
	if (pid != 0)
		return pid;
	const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd >= 0) {
		dup2(fd, 1);
		dup2(fd, 2);
	}
	setenv(kPeerEnv, socket.c_str(), 1);
	std::vector<char *> argv;
	for (std::string &c : cmd)
		argv.push_back(c.data());
	argv.push_back(nullptr);
	execvp(argv[0], argv.data());
	_exit(127);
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

/*
 * The main lcores of the two busy-polling processes, one CPU each: the last
 * two this process may run on, taken before either runtime pins a thread
 * (the vhost process inherits the same set). Every other test's runtime
 * keeps its main lcore on CPU 0 (and lcore 1 on CPU 1); on a loaded machine
 * running many at once, two pollers there take minutes for the million
 * frames instead of seconds. With few CPUs, 0 and 1 as before.
 */
std::pair<unsigned, unsigned> poller_cpus()
{
	cpu_set_t set;
	CPU_ZERO(&set);
	std::vector<unsigned> cpus;
	if (sched_getaffinity(0, sizeof(set), &set) == 0)
		for (unsigned c = 0; c < OVX_MAX_LCORE && c < CPU_SETSIZE; c++)
			if (CPU_ISSET(c, &set))
				cpus.push_back(c);
	if (cpus.size() < 4)
		return {0, 1};
	return {cpus[cpus.size() - 2], cpus.back()};
}

int on_lsc(uint16_t, ovx_eth_event_type, void *arg, void *)
{
	__atomic_fetch_add(static_cast<int *>(arg), 1, __ATOMIC_RELAXED);
	return 0;
}

} // namespace

TEST(VirtioUserTwoProcess, VhostPeerEchoesAndItsDeathTakesTheLinkDownOnce)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	const std::string path = socket_path("two");
	const std::string log = "/tmp/vu" + std::to_string(getpid()) + "_peer.log";
	unlink(path.c_str());
	const pid_t peer = spawn_peer("VirtioUserTwoProcess.VhostPeer", path, log);
	ASSERT_GT(peer, 0);
	auto reap = ovx::scope_exit([&] {
		kill(peer, SIGKILL);
		waitpid(peer, nullptr, 0);
		ovx_test::cleanup_runtime_files("kt" + std::to_string(peer));
		unlink(path.c_str());
		unlink(log.c_str());
	});
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(kSharedMemMb).arg("-l").arg(std::to_string(poller_cpus().first));
	ASSERT_GE(args.init(), 0);
	struct stat sb;
	ASSERT_TRUE(ovx_test::wait_for([&] { return stat(path.c_str(), &sb) == 0; }, 30s))
		<< "the vhost process made no socket:\n" << read_file(log);

	ovx_mempool *pool = ovx_pktmbuf_pool_create("vu_pool", kPoolSize, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	ASSERT_NE(pool, nullptr);
	{
		ovx_test::test_port vu("net_virtio_user_2p", ("path=" + path + ",queues=4,queue_size=64").c_str(), pool,
				       queues_of(4, true));
		ASSERT_TRUE(vu.ok()) << vu.error();
		int lsc = 0;
		ASSERT_EQ(ovx_eth_dev_callback_register(vu.id(), OVX_ETH_EVENT_INTR_LSC, on_lsc, &lsc), 0);
		ASSERT_TRUE(link_up(vu.id()));
		/* Within the test's time-out, with room for the rest of it. */
		EXPECT_TRUE(vu_test::exchange(vu.id(), pool, 4, frames_both_ways() / 4, nullptr, 150))
			<< read_file(log);

		const int before = __atomic_load_n(&lsc, __ATOMIC_RELAXED);
		ASSERT_EQ(kill(peer, SIGKILL), 0);
		ASSERT_EQ(waitpid(peer, nullptr, 0), peer);
		EXPECT_TRUE(ovx_test::wait_for([&] { return !link_up(vu.id()); }, 5s)) << "link still up";
		EXPECT_TRUE(ovx_test::wait_for([&] { return __atomic_load_n(&lsc, __ATOMIC_RELAXED) > before; }, 5s));
		/* The socket stays readable at its end: the callback must still
		 * have run once only. */
		usleep(200 * 1000);
		EXPECT_EQ(__atomic_load_n(&lsc, __ATOMIC_RELAXED), before + 1);
		EXPECT_FALSE(link_up(vu.id()));
		ovx_eth_dev_callback_unregister(vu.id(), OVX_ETH_EVENT_INTR_LSC, on_lsc, &lsc);
	}
	EXPECT_EQ(ovx_mempool_avail_count(pool), kPoolSize);
	ovx_mempool_free(pool);
}

/* The vhost process of the test above. */
OVX_TEST_BODY(VirtioUserTwoProcess, VhostPeer)
{
	const char *path = getenv(kPeerEnv);
	if (path == nullptr)
		GTEST_SKIP() << "runs only as the vhost process of another test";
	/* Both processes busy-poll: this one keeps off the other's core. */
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(32).arg("-l").arg(std::to_string(poller_cpus().second));
	ASSERT_GE(args.init(), 0);
	ovx_mempool *pool = ovx_pktmbuf_pool_create("vh_pool", kPoolSize, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	ASSERT_NE(pool, nullptr);
	ovx_test::test_port vhost("net_vhost_peer", (std::string("iface=") + path + ",queues=4").c_str(), pool,
				  queues_of(4));
	ASSERT_TRUE(vhost.ok()) << vhost.error();
	echo pump(vhost.id(), 4);
	/* Until the other process kills this one; never longer than this. */
	const double end = vu_test::now_s() + 120;
	while (vu_test::now_s() < end)
		pump();
}
