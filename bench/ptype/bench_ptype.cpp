/*
 * ovx_net_get_ptype per frame kind, with all layers, on frames held in one
 * segment and split across two segments inside the L3 header (the copy
 * path of ovx_pktmbuf_read). No peer parser is named for this: the figures
 * are ns per frame, median [min-max] over five interleaved repetitions.
 * Buffers live on ordinary memory; no runtime is started.
 */
#include <benchmark/benchmark.h>
#include <stdio.h>

#include "bench_gbench.h"

#include <vector>

#include "ovx_net_ptype.h"
#include "test_frame.h"
#include "test_mbuf_chain.h"

namespace {

struct kind {
	const char *name;
	test_frame frame;
};

std::vector<kind> kinds()
{
	std::vector<kind> k;
	k.push_back({"eth_ipv4_tcp", test_frame().eth(0x0800).ipv4(6).tcp(8).bytes(64)});
	k.push_back({"eth_ipv4_udp", test_frame().eth(0x0800).ipv4(17).udp().bytes(64)});
	k.push_back({"vlan_ipv6_udp", test_frame().eth(0x8100).vlan(5, 0x86DD).ipv6(17).udp().bytes(64)});
	k.push_back({"qinq_ipv4_sctp",
		     test_frame().eth(0x88A8).vlan(1, 0x8100).vlan(2, 0x0800).ipv4(132).sctp().bytes(64)});
	k.push_back({"ipv6_ext2_tcp",
		     test_frame().eth(0x86DD).ipv6(0).ipv6_ext(60).ipv6_ext(6).tcp().bytes(64)});
	k.push_back({"ipv4_nvgre_ipv4_udp", test_frame()
						   .eth(0x0800)
						   .ipv4(47)
						   .gre(0x2000, 0x6558)
						   .eth(0x0800)
						   .ipv4(17)
						   .udp()
						   .bytes(64)});
	k.push_back({"arp", test_frame().eth(0x0806).bytes(28)});
	return k;
}

void run(benchmark::State &state, const test_frame &f, bool split)
{
	std::vector<size_t> cuts;
	if (split)
		cuts.push_back(14 + 10); /* inside the first L3 header */
	test_mbuf_chain chain(f.data(), f.size(), cuts);
	ovx_net_hdr_lens hl;
	for (auto _ : state) {
		uint32_t t = ovx_net_get_ptype(chain.head(), &hl, OVX_PTYPE_ALL_MASK);
		benchmark::DoNotOptimize(t);
		benchmark::DoNotOptimize(hl);
	}
	state.SetItemsProcessed((int64_t)state.iterations());
}

const bool registered = [] {
	static const auto all = kinds();
	for (const kind &k : all) {
		benchmark::RegisterBenchmark((std::string("ptype/") + k.name).c_str(),
					     [&k](benchmark::State &s) { run(s, k.frame, false); });
		benchmark::RegisterBenchmark((std::string("ptype_2seg/") + k.name).c_str(),
					     [&k](benchmark::State &s) { run(s, k.frame, true); });
	}
	return true;
}();

} // namespace

int main(int argc, char **argv)
{
	/* No lcores here: the benchmark's thread itself goes to the CPU least
	 * busy at start ("--cpus N" or OVX_BENCH_CPUS to name it). */
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::pin_self(cpus[0]);
	bench::print_conditions(cpus);
	std::vector<char *> args = bench::gbench_args(argc, argv);
	int n = (int)args.size();
	benchmark::Initialize(&n, args.data());
	bench::spread_reporter rep(bench::spread_reporter::cpu_ns_per_iteration);
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	printf("\nns per frame (processor time), median [min-max] of the repetitions\n");
	for (const auto &[name, v] : rep.all())
		printf("  %-36s %s\n", name.c_str(), bench::format(bench::summarize(v)).c_str());
	return 0;
}
