/*
 * virtio-user against the vhost port, next to a veth pair moving the same
 * frames. In one process and one thread: a virtio-user port and the vhost
 * port serving its socket pass frames of 64 to 1500 bytes in bursts of 32,
 * each direction timed apart; the same frames cross a veth pair made in a
 * network namespace of the benchmark's own, sent and taken by packet
 * sockets on its two ends (sendmmsg / recvmmsg, 32 at a time). Every case
 * repeats five times, the repetitions of all cases interleaved; the table
 * at the end gives frames per second, median [min-max] of the repetitions
 * (the runs that size the iteration count are left out), and the ratio of
 * each direction's median to the veth pair's at the same size, with the
 * load average at start and end and the CPU, the one least busy at start
 * ("--cpus N" or OVX_BENCH_CPUS to name it).
 *
 * Needs root and hugepages (OVX_TEST_HUGE_DIR, default /mnt/kova-huge):
 *   bench_virtio [--benchmark_min_time=...]
 */
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "test_netns.h"

namespace {

constexpr uint16_t kBurst = 32;
constexpr uint16_t kEtherType = 0x88B5;
constexpr int kSizes[] = {64, 256, 1024, 1500};

uint16_t vu_port, vh_port;
ovx_mempool *vu_pool, *vh_pool;
std::string sock_path;
std::unique_ptr<ovx_test::veth_pair> veth;
int veth_tx = -1, veth_rx = -1, veth_tx_ifindex = 0;

void fill(uint8_t *p, int len)
{
	memset(p, 0, 12);
	p[0] = 0x02;
	p[5] = 0x01;
	p[6] = 0x02;
	p[11] = 0x02;
	p[12] = kEtherType >> 8;
	p[13] = kEtherType & 0xFF;
	for (int i = 14; i < len; i++)
		p[i] = (uint8_t)i;
}

/* A burst of frames of `len` bytes (their bytes were written once, when
 * the pool was made: a buffer keeps them). */
bool take_burst(ovx_mempool *mp, ovx_mbuf **b, int len)
{
	if (ovx_pktmbuf_alloc_bulk(mp, b, kBurst) != 0)
		return false;
	for (uint16_t i = 0; i < kBurst; i++) {
		b[i]->data_len = (uint16_t)len;
		b[i]->pkt_len = (uint32_t)len;
	}
	return true;
}

void prefill(ovx_mempool *mp)
{
	std::vector<ovx_mbuf *> all;
	while (ovx_mbuf *m = ovx_pktmbuf_alloc(mp)) {
		fill(ovx_pktmbuf_mtod(m, uint8_t *), 1514);
		all.push_back(m);
	}
	for (ovx_mbuf *m : all)
		ovx_pktmbuf_free(m);
}

double now_s()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* The run's rate over its own clock, as a plain counter: the reporter
 * keeps it for every repetition. */
void record(benchmark::State &state, uint64_t frames, double seconds)
{
	state.counters["fps"] = seconds > 0 ? (double)frames / seconds : 0;
}

double fps_of(const benchmark::BenchmarkReporter::Run &r)
{
	auto it = r.counters.find("fps");
	return it == r.counters.end() ? 0 : it->second.value;
}

/* Sends one burst from (tx_port) and takes what arrived at (rx_port). */
uint64_t ports_round(uint16_t tx_port, ovx_mempool *mp, uint16_t rx_port, int len)
{
	ovx_mbuf *b[kBurst];
	uint64_t got = 0;
	if (take_burst(mp, b, len)) {
		const uint16_t out = ovx_eth_tx_burst(tx_port, 0, b, kBurst);
		for (uint16_t i = out; i < kBurst; i++)
			ovx_pktmbuf_free(b[i]);
	}
	uint16_t n;
	while ((n = ovx_eth_rx_burst(rx_port, 0, b, kBurst)) != 0) {
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(b[i]);
		got += n;
	}
	return got;
}

void run_ports(benchmark::State &state, const char *name, uint16_t tx, ovx_mempool *mp, uint16_t rx)
{
	const int len = (int)state.range(0);
	uint64_t frames = 0;
	const double t0 = now_s();
	for (auto _ : state)
		frames += ports_round(tx, mp, rx, len);
	(void)name;
	(void)len;
	record(state, frames, now_s() - t0);
}

void BM_VirtioUserToVhost(benchmark::State &state) { run_ports(state, "virtio-user -> vhost", vu_port, vu_pool, vh_port); }
void BM_VhostToVirtioUser(benchmark::State &state) { run_ports(state, "vhost -> virtio-user", vh_port, vh_pool, vu_port); }

void BM_VethPair(benchmark::State &state)
{
	const int len = (int)state.range(0);
	static uint8_t frame[2048];
	fill(frame, len);
	static uint8_t rxbuf[kBurst][2048];
	sockaddr_ll to{};
	to.sll_family = AF_PACKET;
	to.sll_ifindex = veth_tx_ifindex;
	to.sll_halen = 6;
	memcpy(to.sll_addr, frame, 6);
	mmsghdr tx[kBurst], rx[kBurst];
	iovec txv[kBurst], rxv[kBurst];
	for (int i = 0; i < kBurst; i++) {
		txv[i] = {frame, (size_t)len};
		tx[i] = {};
		tx[i].msg_hdr.msg_iov = &txv[i];
		tx[i].msg_hdr.msg_iovlen = 1;
		tx[i].msg_hdr.msg_name = &to;
		tx[i].msg_hdr.msg_namelen = sizeof(to);
		rxv[i] = {rxbuf[i], sizeof(rxbuf[i])};
		rx[i] = {};
		rx[i].msg_hdr.msg_iov = &rxv[i];
		rx[i].msg_hdr.msg_iovlen = 1;
	}
	uint64_t frames = 0;
	const double t0 = now_s();
	for (auto _ : state) {
		const int sent = sendmmsg(veth_tx, tx, kBurst, 0);
		int left = sent > 0 ? sent : 0;
		while (left > 0) {
			const int n = recvmmsg(veth_rx, rx, kBurst, MSG_DONTWAIT, nullptr);
			if (n <= 0) {
				pollfd p = {veth_rx, POLLIN, 0};
				if (poll(&p, 1, 10) <= 0)
					break; /* lost on the way */
				continue;
			}
			frames += (uint64_t)n;
			left -= n;
		}
	}
	record(state, frames, now_s() - t0);
}

int packet_socket(const std::string &ifname, int *ifindex)
{
	const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(kEtherType));
	if (fd < 0)
		return -1;
	sockaddr_ll sll{};
	sll.sll_family = AF_PACKET;
	sll.sll_protocol = htons(kEtherType);
	sll.sll_ifindex = (int)if_nametoindex(ifname.c_str());
	if (ifindex != nullptr)
		*ifindex = sll.sll_ifindex;
	const int big = 8 << 20;
	setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof(big));
	setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &big, sizeof(big));
	if (bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof(sll)) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

bool setup_ports()
{
	vu_pool = ovx_pktmbuf_pool_create("bench_vu", 1023, 128, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	vh_pool = ovx_pktmbuf_pool_create("bench_vh", 1023, 128, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
	if (vu_pool == nullptr || vh_pool == nullptr)
		return false;
	prefill(vu_pool);
	prefill(vh_pool);
	sock_path = "/tmp/bench_virtio_" + std::to_string(getpid()) + ".sock";
	if (ovx_vdev_init("net_vhost_bench", ("iface=" + sock_path).c_str()) != 0 ||
	    ovx_vdev_init("net_virtio_user_bench", ("path=" + sock_path).c_str()) != 0)
		return false;
	if (ovx_eth_dev_get_port_by_name("net_vhost_bench", &vh_port) != 0 ||
	    ovx_eth_dev_get_port_by_name("net_virtio_user_bench", &vu_port) != 0)
		return false;
	const ovx_eth_conf conf{};
	for (auto [port, mp] : {std::pair{vh_port, vh_pool}, std::pair{vu_port, vu_pool}}) {
		if (ovx_eth_dev_configure(port, 1, 1, &conf) != 0 || ovx_eth_rx_queue_setup(port, 0, 256, 0, nullptr, mp) != 0 ||
		    ovx_eth_tx_queue_setup(port, 0, 256, 0, nullptr) != 0 || ovx_eth_dev_start(port) != 0)
			return false;
	}
	for (int i = 0; i < 5000; i++) {
		ovx_eth_link l{};
		ovx_eth_link_get_nowait(vh_port, &l);
		if (l.link_status == OVX_ETH_LINK_UP)
			return true;
		usleep(1000);
	}
	return false;
}

} // namespace

BENCHMARK(BM_VirtioUserToVhost)->Arg(64)->Arg(256)->Arg(1024)->Arg(1500);
BENCHMARK(BM_VhostToVirtioUser)->Arg(64)->Arg(256)->Arg(1024)->Arg(1500);
BENCHMARK(BM_VethPair)->Arg(64)->Arg(256)->Arg(1024)->Arg(1500);

int main(int argc, char **argv)
{
	if (geteuid() != 0) {
		fprintf(stderr, "bench_virtio: needs root (network namespace, hugepages)\n");
		return 0;
	}
	if (ovx_test::enter_net_namespace() != 0) {
		fprintf(stderr, "bench_virtio: no network namespace\n");
		return 1;
	}
	veth = std::make_unique<ovx_test::veth_pair>("bvu0", "bvu1");
	if (!veth->ok()) {
		fprintf(stderr, "bench_virtio: no veth pair\n");
		return 1;
	}
	veth_tx = packet_socket("bvu0", &veth_tx_ifindex);
	veth_rx = packet_socket("bvu1", nullptr);
	if (veth_tx < 0 || veth_rx < 0) {
		fprintf(stderr, "bench_virtio: no packet sockets on the veth pair\n");
		return 1;
	}

	const char *huge = getenv("OVX_TEST_HUGE_DIR");
	std::string prefix = "--file-prefix=bvu" + std::to_string(getpid());
	std::string huge_dir = std::string("--huge-dir=") + (huge != nullptr ? huge : "/mnt/kova-huge");
	/* Eight hugepage files at most can be shared over vhost-user. */
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	std::string lcores = bench::lcores_option(cpus);
	std::vector<const char *> eal = {argv[0], lcores.c_str(), "--no-pci", prefix.c_str(), huge_dir.c_str(),
					 "--socket-mem", "16"};
	bench::print_conditions(cpus);
	if (ovx_eal_init((int)eal.size(), const_cast<char **>(eal.data())) < 0) {
		fprintf(stderr, "ovx_eal_init failed: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	if (!setup_ports()) {
		fprintf(stderr, "bench_virtio: ports not set up\n");
		return 1;
	}
	std::vector<char *> args = bench::gbench_args(argc, argv);
	int bargc = (int)args.size();
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep(fps_of);
	benchmark::RunSpecifiedBenchmarks(&rep);

	const std::pair<const char *, const char *> cases[] = {
		{"virtio-user -> vhost", "BM_VirtioUserToVhost"},
		{"vhost -> virtio-user", "BM_VhostToVirtioUser"},
		{"veth pair", "BM_VethPair"}};
	auto at = [&](const char *fn, int size) { return rep.get(std::string(fn) + "/" + std::to_string(size)); };
	printf("\nM frames per second, one thread, median [min-max] of the repetitions\n");
	printf("  %-22s", "frame bytes");
	for (int s : kSizes)
		printf(" %-20d", s);
	printf("\n");
	for (const auto &[name, fn] : cases) {
		printf("  %-22s", name);
		for (int s : kSizes) {
			bench::spread r = at(fn, s);
			r.median /= 1e6, r.min /= 1e6, r.max /= 1e6;
			printf(" %-20s", bench::format(r, "%.3f").c_str());
		}
		printf("\n");
	}
	printf("  ratio of the medians to the veth pair's:\n");
	for (int k = 0; k < 2; k++) {
		printf("  %-22s", cases[k].first);
		for (int s : kSizes) {
			const double veth_rate = at("BM_VethPair", s).median;
			char r[32];
			snprintf(r, sizeof(r), "%.1fx", veth_rate > 0 ? at(cases[k].second, s).median / veth_rate : 0.0);
			printf(" %-20s", r);
		}
		printf("\n");
	}
	ovx_vdev_uninit("net_virtio_user_bench");
	ovx_vdev_uninit("net_vhost_bench");
	unlink(sock_path.c_str());
	close(veth_tx);
	close(veth_rx);
	veth.reset();
	return 0;
}
