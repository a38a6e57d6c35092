/*
 * Cost of the Ethernet class's inline burst calls. A port whose driver
 * functions return the burst untouched is called through ovx_eth_rx_burst /
 * ovx_eth_tx_burst with 0, 1 and 3 callbacks on the queue, and the same
 * driver function is called directly through its pointer: the difference is
 * what the class adds. Cycles come from the cycle counter around the whole
 * timed loop. Every case repeats five times, the repetitions of all cases
 * interleaved; the table at the end prints cycles per burst of 32, median
 * [min-max], and the overhead of the medians over the direct call.
 *
 * Starts the runtime with --no-huge on the CPU least busy at start
 * ("--cpus N" or OVX_BENCH_CPUS to name it); pass framework options after
 * "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_malloc.h"

namespace {

constexpr uint16_t burst = 32;
uint16_t port_id;
struct ovx_mbuf *pkts[burst];

__attribute__((noinline)) uint16_t drv_rx(void *q, struct ovx_mbuf **p, uint16_t n)
{
	benchmark::DoNotOptimize(q);
	benchmark::DoNotOptimize(p);
	return n;
}

__attribute__((noinline)) uint16_t drv_tx(void *q, struct ovx_mbuf **p, uint16_t n)
{
	benchmark::DoNotOptimize(q);
	benchmark::DoNotOptimize(p);
	return n;
}

uint16_t rx_cb(uint16_t, uint16_t, struct ovx_mbuf **, uint16_t n, uint16_t, void *) { return n; }
uint16_t tx_cb(uint16_t, uint16_t, struct ovx_mbuf **, uint16_t n, void *) { return n; }

void record(benchmark::State &state, uint64_t c0, uint64_t c1)
{
	state.counters["cycles/burst"] = (double)(c1 - c0) / (double)state.iterations();
}

double cycles_of(const benchmark::BenchmarkReporter::Run &r)
{
	auto it = r.counters.find("cycles/burst");
	return it == r.counters.end() ? 0 : it->second.value;
}

void set_callbacks(unsigned n, bool rx, std::vector<void *> &added)
{
	for (unsigned i = 0; i < n; i++)
		added.push_back(rx ? ovx_eth_add_rx_callback(port_id, 0, rx_cb, nullptr)
				   : ovx_eth_add_tx_callback(port_id, 0, tx_cb, nullptr));
}

void clear_callbacks(bool rx, std::vector<void *> &added)
{
	for (void *e : added) {
		auto *cb = static_cast<struct ovx_eth_rxtx_callback *>(e);
		if (rx)
			ovx_eth_remove_rx_callback(port_id, 0, cb);
		else
			ovx_eth_remove_tx_callback(port_id, 0, cb);
		ovx_free(cb);
	}
	added.clear();
}

/* The driver function itself, called by name (no table, no callback list). */
void BM_direct(benchmark::State &state)
{
	const bool rx = state.range(0) != 0;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	void *q = rx ? dev->data->rx_queues[0] : dev->data->tx_queues[0];
	uint64_t c0 = ovx_get_tsc_cycles();
	if (rx) {
		for (auto _ : state)
			benchmark::DoNotOptimize(drv_rx(q, pkts, burst));
	} else {
		for (auto _ : state)
			benchmark::DoNotOptimize(drv_tx(q, pkts, burst));
	}
	uint64_t c1 = ovx_get_tsc_cycles();
	record(state, c0, c1);
}

void BM_burst(benchmark::State &state)
{
	const bool rx = state.range(0) != 0;
	const unsigned ncb = (unsigned)state.range(1);
	std::vector<void *> added;
	set_callbacks(ncb, rx, added);
	uint64_t c0 = ovx_get_tsc_cycles();
	if (rx) {
		for (auto _ : state)
			benchmark::DoNotOptimize(ovx_eth_rx_burst(port_id, 0, pkts, burst));
	} else {
		for (auto _ : state)
			benchmark::DoNotOptimize(ovx_eth_tx_burst(port_id, 0, pkts, burst));
	}
	uint64_t c1 = ovx_get_tsc_cycles();
	record(state, c0, c1);
	clear_callbacks(rx, added);
}

BENCHMARK(BM_direct)->ArgName("rx")->Arg(1)->Arg(0);
BENCHMARK(BM_burst)->ArgNames({"rx", "callbacks"})->ArgsProduct({{1, 0}, {0, 1, 3}});

int make_port()
{
	struct ovx_eth_dev *dev = ovx_eth_dev_allocate("bench_eth0");
	if (dev == nullptr)
		return -1;
	static struct eth_dev_ops ops;
	dev->dev_ops = &ops;
	dev->rx_burst = drv_rx;
	dev->tx_burst = drv_tx;
	static int queue_object;
	dev->data->rx_queues = static_cast<void **>(ovx_zmalloc("bench", sizeof(void *), 64));
	dev->data->tx_queues = static_cast<void **>(ovx_zmalloc("bench", sizeof(void *), 64));
	if (dev->data->rx_queues == nullptr || dev->data->tx_queues == nullptr)
		return -1;
	dev->data->rx_queues[0] = &queue_object;
	dev->data->tx_queues[0] = &queue_object;
	dev->data->nb_rx_queues = 1;
	dev->data->nb_tx_queues = 1;
	port_id = dev->data->port_id;
	return 0;
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	std::string lcores = bench::lcores_option(cpus);
	std::string prefix = "--file-prefix=bench_ethdev" + std::to_string(getpid());
	std::vector<char *> eal_argv = {argv[0], (char *)"--no-pci", (char *)"--no-huge", (char *)"-m",
					(char *)"64", lcores.data(), (char *)prefix.c_str()};
	std::vector<char *> bench_argv = {argv[0]};
	bool eal = false;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--eal") == 0)
			eal = true;
		else
			(eal ? eal_argv : bench_argv).push_back(argv[i]);
	}
	bench::print_conditions(cpus);
	if (ovx_eal_init((int)eal_argv.size(), eal_argv.data()) < 0) {
		fprintf(stderr, "ovx_eal_init failed: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	if (make_port() != 0) {
		fprintf(stderr, "cannot create the benchmark port\n");
		return 1;
	}
	std::vector<char *> args = bench::gbench_args((int)bench_argv.size(), bench_argv.data());
	int bargc = (int)args.size();
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep(cycles_of);
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();

	printf("\nburst of %u     cycles/burst, median [min-max]   overhead over direct (medians)\n",
	       burst);
	for (const char *dir : {"rx", "tx"}) {
		const std::string rx = std::string("rx:") + (strcmp(dir, "rx") == 0 ? "1" : "0");
		const bench::spread direct = rep.get("BM_direct/" + rx);
		printf("%s direct        %-30s\n", dir, bench::format(direct, "%.1f").c_str());
		for (int n : {0, 1, 3}) {
			std::string k = std::string(dir) + " " + std::to_string(n) + " cb";
			const bench::spread c = rep.get("BM_burst/" + rx + "/callbacks:" + std::to_string(n));
			printf("%-15s %-30s  %+8.1f\n", k.c_str(), bench::format(c, "%.1f").c_str(),
			       c.median - direct.median);
		}
	}
	return 0;
}
