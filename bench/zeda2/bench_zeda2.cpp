/*
 * Per frame: qbman_swp_enqueue_multiple in batches of 8 and 32, in direct
 * and memory-backed access, with the benchmark advancing the consumer
 * index as the manager would; and the drain of a pull storage of 16 or 32
 * results written beforehand. The portal runs on plain memory, so no
 * model is in the loop. Beside them, from the same run and interleaved,
 * the ring port's transmit plus receive burst of 32 per packet (packets
 * from and back to one pool): the two portal rows together are meant to
 * cost at most half of it. Each row prints its ratio to the ring port,
 * and the load average is printed at start and end.
 *
 * Then, on the board model (its portals registered only from here on, so
 * the rows above see no model): packet-pool get and put of 32 through a
 * warm per-lcore cache, the "zeda2" handler beside the ring handler (the
 * cache path is shared: within 10 % is the goal); and the refill of one
 * 7-buffer command (acquire and release), the portal model answering in
 * the calling thread, reported.
 *
 * Runs without hugepages; "--cpus N" or OVX_BENCH_CPUS picks the CPU.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "fake_pci_tree.h"
#include "kyrmc_private.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_mempool.h"
#include "qm_engine.h"
#include "zeda2_model.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"
#include "qbman_portal.h"

namespace {

constexpr unsigned kFrames = 1 << 16; /* per round and case */

struct PortalMem {
	uint8_t *cena = static_cast<uint8_t *>(aligned_alloc(65536, QBMAN_CENA_MEMBACK_SIZE));
	uint8_t *cinh = static_cast<uint8_t *>(aligned_alloc(4096, QBMAN_CINH_SIZE));
	qbman_swp *swp = nullptr;
	bool memback;
	explicit PortalMem(bool mb) : memback(mb)
	{
		memset(cena, 0, QBMAN_CENA_MEMBACK_SIZE);
		memset(cinh, 0, QBMAN_CINH_SIZE);
	}
	~PortalMem()
	{
		free(cena);
		free(cinh);
	}
	/* The access-method forms are chosen at set-up, so each case sets
	 * its portal up again before it runs. */
	qbman_swp *init()
	{
		qbman_swp_finish(swp);
		memset(cena, 0, QBMAN_CENA_MEMBACK_SIZE);
		memset(cinh, 0, QBMAN_CINH_SIZE);
		qbman_swp_desc d{};
		d.cena_area = cena;
		d.cinh_area = cinh;
		d.irq = -1;
		d.idx = memback ? 2 : 1;
		d.qman_version = QMAN_REV_5000;
		d.eqcr_mode = QBMAN_EQCR_MODE_RING;
		d.cena_access_mode = memback ? QBMAN_CENA_ACCESS_MEMBACK : 1;
		swp = qbman_swp_init(&d);
		if (swp == nullptr)
			abort();
		return swp;
	}
	/* What the manager does after taking the entries: the consumer index
	 * catches up with the producer. */
	void consume()
	{
		const uint32_t ci = swp->eqcr.pi | swp->eqcr.pi_vb;
		memcpy(cena + (memback ? QBMAN_CENA_SWP_EQCR_CI_MEMBACK : QBMAN_CENA_SWP_EQCR_CI), &ci, 4);
	}
};

double enqueue_case(PortalMem &m, int batch)
{
	qbman_swp *s = m.init();
	qbman_eq_desc d;
	qbman_eq_desc_clear(&d);
	qbman_eq_desc_set_no_orp(&d, 0);
	qbman_eq_desc_set_fq(&d, 0x100);
	std::vector<qbman_fd> fds(static_cast<size_t>(batch));
	for (int i = 0; i < batch; i++) {
		fds[size_t(i)] = {};
		fds[size_t(i)].addr = 0x10000000 + uint64_t(i) * 2048;
		fds[size_t(i)].len = 64;
	}
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < kFrames;) {
		int at = 0;
		while (at < batch) {
			const int n = qbman_swp_enqueue_multiple(s, &d, &fds[size_t(at)], nullptr, batch - at);
			at += n;
			if (n == 0 || at < batch)
				m.consume();
		}
		m.consume();
		done += unsigned(batch);
	}
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double drain_case(PortalMem &m, unsigned results, qbman_result *storage)
{
	qbman_swp *s = m.init();
	for (unsigned i = 0; i < results; i++) {
		memset(&storage[i], 0, sizeof(storage[i]));
		storage[i].b[0] = QBMAN_RESULT_DQ;
		storage[i].b[1] = QBMAN_DQ_STAT_VALIDFRAME | QBMAN_DQ_STAT_VOLATILE;
		const uint64_t addr = 0x20000000 + uint64_t(i) * 2048;
		memcpy(&storage[i].b[32], &addr, 8);
	}
	storage[results - 1].b[1] |= QBMAN_DQ_STAT_EXPIRED;
	uint64_t sum = 0;
	double secs = 0;
	for (unsigned done = 0; done < kFrames; done += results) {
		/* The manager's token in each result: written outside the timing. */
		for (unsigned i = 0; i < results; i++)
			storage[i].b[7] = 2;
		auto t0 = std::chrono::steady_clock::now();
		for (unsigned i = 0; i < results; i++) {
			if (!(i == 0 ? qbman_result_has_new_result(s, &storage[0]) : qbman_check_new_result(&storage[i])))
				abort();
			sum += qbman_result_DQ_fd(&storage[i])->addr + qbman_result_DQ_flags(&storage[i]);
		}
		secs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	}
	if (sum == 1)
		puts("");
	return secs;
}

} // namespace

int main(int argc, char **argv)
{
	std::string prefix = "bench_zeda2_" + std::to_string(getpid());
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	std::vector<std::string> eal = {argv[0], "--no-pci", "--no-huge", "-m", "256", "--file-prefix", prefix,
					bench::lcores_option(cpus)};
	std::vector<char *> eal_argv;
	for (auto &a : eal)
		eal_argv.push_back(a.data());
	bench::print_conditions(cpus);
	/* The board is there from the start; the bus finds its container only
	 * once DPRC names it, after the portal rows. */
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology topo;
	topo.objects = {"dpbp.3", "dpio.31", "dpmcp.1"};
	ovx::zeda2_model::Board board(tree, topo);
	if (!board.ok()) {
		fprintf(stderr, "bench_zeda2: the board model did not start\n");
		return 1;
	}
	tree.activate();
	unsetenv("DPRC");
	if (ovx_eal_init(int(eal_argv.size()), eal_argv.data()) < 0) {
		fprintf(stderr, "ovx_eal_init failed: %s\n", ovx_strerror(ovx_errno));
		return 1;
	}
	ovx_mempool *pool = ovx_pktmbuf_pool_create("bench_zeda2", 4095, 256, 0, 2048 + 128, 0);
	ovx_ring *r = ovx_ring_create("bench_zeda2_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (pool == nullptr || rp < 0) {
		fprintf(stderr, "bench_zeda2: pool or ring port missing\n");
		return 1;
	}
	const uint16_t port = uint16_t(rp);
	ovx_eth_conf conf = {};
	ovx_eth_rxconf rxc = {};
	ovx_eth_txconf txc = {};
	if (ovx_eth_dev_configure(port, 1, 1, &conf) != 0 || ovx_eth_rx_queue_setup(port, 0, 512, 0, &rxc, pool) != 0 ||
	    ovx_eth_tx_queue_setup(port, 0, 512, 0, &txc) != 0 || ovx_eth_dev_start(port) != 0) {
		fprintf(stderr, "bench_zeda2: the ring port did not start\n");
		return 1;
	}

	PortalMem direct(false), memback(true);
	auto *storage = static_cast<qbman_result *>(aligned_alloc(64, 32 * sizeof(qbman_result)));
	const std::string ring_row = "ring port tx+rx per packet";
	bench::rounds rr("zeda2 portal per frame, no model in the loop");
	rr.add(ring_row, kFrames, bench::rounds::timed([&] {
		       ovx_mbuf *b[32];
		       for (unsigned done = 0; done < kFrames; done += 32) {
			       if (ovx_pktmbuf_alloc_bulk(pool, b, 32) != 0)
				       abort();
			       for (auto *m : b)
				       m->data_len = m->pkt_len = 64;
			       uint16_t n = ovx_eth_tx_burst(port, 0, b, 32);
			       for (uint16_t i = n; i < 32; i++)
				       ovx_pktmbuf_free(b[i]);
			       n = ovx_eth_rx_burst(port, 0, b, 32);
			       for (uint16_t i = 0; i < n; i++)
				       ovx_pktmbuf_free(b[i]);
		       }
	       }));
	rr.add("enqueue_multiple 8, direct", kFrames, [&] { return enqueue_case(direct, 8); });
	rr.add("enqueue_multiple 32, direct", kFrames, [&] { return enqueue_case(direct, 32); });
	rr.add("enqueue_multiple 8, memory-backed", kFrames, [&] { return enqueue_case(memback, 8); });
	rr.add("enqueue_multiple 32, memory-backed", kFrames, [&] { return enqueue_case(memback, 32); });
	rr.add("pull storage drain of 16", kFrames, [&] { return drain_case(direct, 16, storage); });
	rr.add("pull storage drain of 32", kFrames, [&] { return drain_case(direct, 32, storage); });
	rr.run(9);
	rr.print(ring_row);
	/* The goal: enqueue plus drain at most half the ring port's cost. */
	const double ring_ns = rr.ns(ring_row).median;
	for (const char *eq : {"enqueue_multiple 32, direct", "enqueue_multiple 32, memory-backed"}) {
		const double both = rr.ns(eq).median + rr.ns("pull storage drain of 32").median;
		printf("  %s + drain of 32: %.2f ns/frame, %.2fx the ring port (goal at most 0.5)\n", eq, both,
		       ring_ns > 0 ? both / ring_ns : 0.0);
	}
	qbman_swp_finish(direct.swp);
	qbman_swp_finish(memback.swp);
	free(storage);
	ovx_eth_dev_stop(port);

	/* Pools: a ring-handler pool made before the first DPBP is listed,
	 * then the bus probes the board and the next pool is a "zeda2" one. */
	constexpr unsigned kPool = 4095, kCache = 256, kBurst = 32;
	ovx_mempool *ring_pool = ovx_pktmbuf_pool_create("bench_ring_pool", kPool, kCache, 0, 2048, 0);
	setenv("DPRC", topo.container.c_str(), 1);
	ovx::kyrmc::reset_for_tests();
	if (ring_pool == nullptr || ovx_kyrmc_scan() != 0 || ovx_kyrmc_probe() != 0) {
		fprintf(stderr, "bench_zeda2: the board's bus did not probe\n");
		return 1;
	}
	board.engine().stop(); /* every answer below comes in the calling thread */
	const uint16_t bpid = 3 % 255 + 1; /* the firmware's pool id of dpbp.3 */
	board.qm().bp_create(bpid, kPool);
	ovx_mempool *z_pool = ovx_pktmbuf_pool_create("bench_zeda2_pool", kPool, kCache, 0, 2048, 0);
	if (z_pool == nullptr || strcmp(ovx_mempool_get_ops(z_pool->ops_index)->name, "zeda2") != 0) {
		fprintf(stderr, "bench_zeda2: no zeda2 pool\n");
		return 1;
	}
	auto get_put = [&](ovx_mempool *mp) {
		return bench::rounds::timed([mp] {
			void *objs[kBurst];
			for (unsigned done = 0; done < kFrames; done++) {
				if (ovx_mempool_get_bulk(mp, objs, kBurst) != 0)
					abort();
				ovx_mempool_put_bulk(mp, objs, kBurst);
			}
		});
	};
	const std::string ring_pool_row = "pool get+put of 32, ring handler";
	bench::rounds pr("packet pool get and put of 32, warm per-lcore cache");
	pr.add(ring_pool_row, kFrames, get_put(ring_pool));
	pr.add("pool get+put of 32, zeda2 handler", kFrames, get_put(z_pool));
	constexpr unsigned kRefills = 1 << 12;
	pr.add("zeda2 refill of 7 (acquire + release), model in the thread", kRefills, bench::rounds::timed([&] {
		       void *objs[7];
		       for (unsigned done = 0; done < kRefills; done++) {
			       if (ovx_mempool_ops_dequeue_bulk(z_pool, objs, 7) != 0 ||
				   ovx_mempool_ops_enqueue_bulk(z_pool, objs, 7) != 0)
				       abort();
		       }
	       }));
	pr.run(9);
	pr.print(ring_pool_row);
	const ovx::qm::Violations v = board.qm().violations();
	if (v.double_release != 0 || v.pool_overflow != 0)
		printf("  the queue manager counted %lu double and %lu excess releases\n",
		       (unsigned long)v.double_release, (unsigned long)v.pool_overflow);
	return 0;
}
