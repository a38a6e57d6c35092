/*
 * Crypto class fast path: bursts of 32 operations enqueued and dequeued
 * back through ovx_cryptodev_enqueue_burst / ovx_cryptodev_dequeue_burst,
 * on a null device directly and on a scheduler over two null devices in
 * each mode (round-robin, packet-size, fail-over, multi-core with workers
 * on lcores 1 and 2). The table at the end gives ns per operation and the
 * scheduler's cost per operation over the bare device, with the machine's
 * load average before and after.
 *
 * Starts the runtime with --no-huge on lcores 0-2; pass framework options
 * after "--eal".
 */
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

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
std::map<std::string, double> ns_per_op;
ovx_mempool *ops_mp;
ovx_mempool *sess_mp;
ovx_cryptodev_sym_session *sess;
ovx_crypto_sym_xform xform;
ovx_crypto_op *ops[nb_ops];

std::string loadavg()
{
	char buf[128] = {};
	FILE *f = fopen("/proc/loadavg", "r");
	if (f != nullptr) {
		if (fgets(buf, sizeof(buf), f) == nullptr)
			buf[0] = '\0';
		fclose(f);
	}
	buf[strcspn(buf, "\n")] = '\0';
	return buf;
}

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

/* Keeps each case's best time per operation across repetitions. */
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
			auto it = ns_per_op.find(name);
			if (it == ns_per_op.end() || ns < it->second)
				ns_per_op[name] = ns;
		}
		ConsoleReporter::ReportRuns(runs);
	}
};

} // namespace

int main(int argc, char **argv)
{
	std::string prefix = "--file-prefix=bench_crypto" + std::to_string(getpid());
	std::vector<char *> eal_argv = {argv[0], (char *)"--no-pci", (char *)"--no-huge", (char *)"-m",
					(char *)"128", (char *)"-l", (char *)"0-2", (char *)prefix.c_str()};
	std::vector<char *> bench_argv = {argv[0]};
	bool eal = false;
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--eal") == 0)
			eal = true;
		else
			(eal ? eal_argv : bench_argv).push_back(argv[i]);
	}
	if (ovx_eal_init((int)eal_argv.size(), eal_argv.data()) < 0) {
		fprintf(stderr, "ovx_eal_init failed: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	if (make_targets() != 0) {
		fprintf(stderr, "cannot create the benchmark devices\n");
		return 1;
	}
	std::string load_before = loadavg();
	for (size_t i = 0; i < targets.size(); i++)
		benchmark::RegisterBenchmark(("crypto/" + targets[i].name).c_str(), BM_burst, i);
	int bargc = (int)bench_argv.size();
	benchmark::Initialize(&bargc, bench_argv.data());
	recorder rep;
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	for (const auto &t : targets)
		ovx_cryptodev_stop(t.dev_id);

	double bare = ns_per_op["null device"];
	printf("\nbursts of %u, enqueue + dequeue    ns/op       Mop/s   cost over the bare device (ns/op)\n", burst);
	for (const auto &t : targets) {
		double ns = ns_per_op[t.name];
		printf("%-30s %9.2f %11.2f   %+8.2f\n", t.name.c_str(), ns, 1e3 / ns, ns - bare);
	}
	printf("load average before: %s\nload average after:  %s\n", load_before.c_str(), loadavg().c_str());
	return 0;
}
