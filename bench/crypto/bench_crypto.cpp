/*
 * Crypto class fast path: bursts of 32 operations enqueued and dequeued
 * back through ovx_cryptodev_enqueue_burst / ovx_cryptodev_dequeue_burst,
 * on a null device directly and on a scheduler over two null devices in
 * each mode (round-robin, packet-size, fail-over, multi-core with workers
 * on lcores 1 and 2). Every case runs in each of five rounds, the cases
 * interleaved round by round; the table at the end gives ns per operation,
 * median [min-max] over the rounds, and the scheduler's cost per operation
 * over the bare device (medians), with the load average at start and end.
 *
 * Starts the runtime with --no-huge on three lcores placed on the CPUs
 * that are least busy at start ("--cpus LIST" or OVX_BENCH_CPUS to name
 * them); pass framework options after "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_scheduler.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_mempool.h"

namespace {

constexpr uint16_t burst = 32;
constexpr unsigned nb_ops = 4 * burst;

struct target {
	std::string name;
	uint8_t dev_id;
};
std::vector<target> targets;
constexpr int nb_rounds = 5;
std::map<std::string, std::vector<double>> ns_per_op;
ovx_mempool *ops_mp;
ovx_mempool *sess_mp;
ovx_cryptodev_sym_session *sess;
ovx_crypto_sym_xform xform;
ovx_crypto_op *ops[nb_ops];

int setup(uint8_t id)
{
	ovx_cryptodev_config c = {0, 1};
	ovx_cryptodev_qp_conf qc = {1024};
	if (ovx_cryptodev_configure(id, &c) != 0 || ovx_cryptodev_queue_pair_setup(id, 0, &qc, 0, sess_mp) != 0)
		return -1;
	if (ovx_cryptodev_sym_session_init(id, sess, &xform, sess_mp) != 0)
		return -1;
	return ovx_cryptodev_start(id);
}

int make_targets()
{
	ops_mp = ovx_crypto_op_pool_create("bench_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 1024, 0, 16, 0);
	sess_mp = ovx_mempool_create("bench_sess", 256, 128, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	if (ops_mp == nullptr || sess_mp == nullptr)
		return -1;
	xform.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	xform.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	sess = ovx_cryptodev_sym_session_create(sess_mp);
	if (sess == nullptr || ovx_mempool_get_bulk(ops_mp, reinterpret_cast<void **>(ops), nb_ops) != 0)
		return -1;
	for (auto *op : ops) {
		op->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
		op->sym->session = sess;
		op->sym->cipher.data.length = 64;
	}
	if (ovx_vdev_init("crypto_null_bare", "") != 0)
		return -1;
	targets.push_back({"null device", uint8_t(ovx_cryptodev_get_dev_id("crypto_null_bare"))});
	const char *modes[][2] = {{"round-robin", ""}, {"packet-size-distr", ""}, {"fail-over", ""},
				  {"multi-core", ",corelist=1:2"}};
	for (auto &m : modes) {
		std::string a = std::string("crypto_null_") + m[0] + "_a", b = std::string("crypto_null_") + m[0] + "_b";
		std::string s = std::string("crypto_scheduler_") + m[0];
		std::string args = "slave=" + a + ",slave=" + b + ",mode=" + m[0] + m[1];
		if (ovx_vdev_init(a.c_str(), "") != 0 || ovx_vdev_init(b.c_str(), "") != 0 ||
		    ovx_vdev_init(s.c_str(), args.c_str()) != 0)
			return -1;
		targets.push_back({std::string("scheduler ") + m[0], uint8_t(ovx_cryptodev_get_dev_id(s.c_str()))});
	}
	for (const auto &t : targets) {
		if (setup(t.dev_id) != 0) {
			fprintf(stderr, "cannot set up %s\n", t.name.c_str());
			return -1;
		}
	}
	return 0;
}

void BM_burst(benchmark::State &state, size_t which)
{
	const target &t = targets[which];
	ovx_crypto_op *out[burst];
	unsigned slot = 0;
	for (auto _ : state) {
		ovx_crypto_op **in = ops + slot * burst;
		uint16_t sent = 0;
		while (sent < burst)
			sent = uint16_t(sent + ovx_cryptodev_enqueue_burst(t.dev_id, 0, in + sent, uint16_t(burst - sent)));
		unsigned got = 0;
		while (got < burst)
			got += ovx_cryptodev_dequeue_burst(t.dev_id, 0, out, burst);
		benchmark::DoNotOptimize(out[0]);
		slot = (slot + 1) % (nb_ops / burst);
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * burst);
}

/* Keeps each case's time per operation of every round. */
class recorder : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &r : runs) {
			if (r.run_type != Run::RT_Iteration || r.iterations == 0)
				continue;
			double ns = r.GetAdjustedRealTime() / burst;
			std::string name = r.benchmark_name();
			name = name.substr(name.find('/') + 1);
			ns_per_op[name].push_back(ns);
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(3, argc, argv);
	std::string lcores = bench::lcores_option(cpus);
	std::string prefix = "--file-prefix=bench_crypto" + std::to_string(getpid());
	std::vector<char *> eal_argv = {argv[0], (char *)"--no-pci", (char *)"--no-huge", (char *)"-m",
					(char *)"128", lcores.data(), (char *)prefix.c_str()};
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
	if (make_targets() != 0) {
		fprintf(stderr, "cannot create the benchmark devices\n");
		return 1;
	}
	/* Registered round by round: the cases run interleaved, and a busy
	 * moment of the machine falls on all of them. */
	for (int r = 0; r < nb_rounds; r++)
		for (size_t i = 0; i < targets.size(); i++)
			benchmark::RegisterBenchmark(("crypto/" + targets[i].name).c_str(), BM_burst, i);
	int bargc = (int)bench_argv.size();
	benchmark::Initialize(&bargc, bench_argv.data());
	recorder rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	for (const auto &t : targets)
		ovx_cryptodev_stop(t.dev_id);

	const double bare = bench::summarize(ns_per_op["null device"]).median;
	printf("\nbursts of %u, enqueue + dequeue, median [min-max] of %d rounds\n", burst, nb_rounds);
	printf("%-30s %-24s %8s   %s\n", "", "ns/op", "Mop/s", "cost over the bare device (ns/op, medians)");
	for (const auto &t : targets) {
		const bench::spread ns = bench::summarize(ns_per_op[t.name]);
		printf("%-30s %-24s %8.2f   %+8.2f\n", t.name.c_str(), bench::format(ns).c_str(),
		       1e3 / ns.median, ns.median - bare);
	}
	return 0;
}
