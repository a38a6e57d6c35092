/*
 * Per frame: qman_enqueue of one frame and qman_enqueue_multi of 7, with
 * the benchmark advancing the EQCR consumer-index line as the manager
 * would; and the DQRR drain of qman_portal_poll_rx over 16 entries written
 * once, handed over again between drains by their verbs' valid bits (that
 * refill is timed on its own, taken off the drain and printed). Per buffer:
 * bman_release and bman_acquire of 8, the consumer index advanced and the
 * acquire answers left in both result lines. The portals run on plain
 * memory, so no model is in the loop. Beside them, from the same run and
 * interleaved: the ring port's transmit plus receive burst of 32 per
 * packet, the same with 640 buffers in flight as the driver benches'
 * comparator holds (each enqueue row plus the drain is given in ns per
 * frame beside it) and the ring handler's bulk get plus put of 8 per
 * buffer. Each row prints its ratio, and the load average is printed at
 * start and end.
 *
 * Runs without hugepages; "--cpus N" or OVX_BENCH_CPUS picks the CPU.
 */
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "bench_ports.h"
#include "bman.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "qbman_plain.h"
#include "qman.h"

namespace {

constexpr unsigned kFrames = 1 << 16; /* per round and case */

uint64_t rx_sum;

void rx_batch(qman_fq **, qm_dqrr_entry **dq, void **bufs, int n)
{
	for (int i = 0; i < n; i++)
		rx_sum += reinterpret_cast<uintptr_t>(bufs[i]) + qm_fd_length20(&dq[i]->fd);
}

void rx_prepare(qm_dqrr_entry *dq, void **buf)
{
	*buf = reinterpret_cast<void *>(static_cast<uintptr_t>(qm_fd_addr(&dq->fd)));
}

/* Enqueue of batch frames at a time (1: qman_enqueue), the consumer index
 * advanced whenever the ring is full. */
double enqueue_case(zeda_test::PlainQman &q, qman_fq *fq, int batch)
{
	std::vector<qm_fd> fds(static_cast<size_t>(batch));
	for (int i = 0; i < batch; i++) {
		fds[size_t(i)] = {};
		qm_fd_addr_set64(&fds[size_t(i)], 0x10000000 + uint64_t(i) * 2048);
		qm_fd_format_set(&fds[size_t(i)], QM_FD_CONTIG, 0, 64);
	}
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < kFrames;) {
		if (batch == 1) {
			if (qman_enqueue(fq, &fds[0], 0) != 0) {
				q.eqcr_catch_up();
				continue;
			}
			done++;
		} else {
			const int n = qman_enqueue_multi(fq, fds.data(), nullptr, batch);
			if (n < batch)
				q.eqcr_catch_up();
			done += unsigned(n);
		}
	}
	q.eqcr_catch_up();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/* The manager's part between rounds is only the valid bits: the driver
 * reads the entries and never writes them, so the 16 lines written once
 * stay as they are and each refill hands them over again by flipping
 * their verbs' phase. Its cost, measured on its own in the same round on
 * a ring the driver does not look at meanwhile, is taken off the drain's
 * and printed beside it. */
double drain_case(zeda_test::PlainQman &q, qman_fq *fq, double *refill_ns)
{
	uint8_t e[64] = {};
	e[1] = QM_DQRR_STAT_FD_VALID;
	memcpy(e + QM_DQRR_CONTEXTB, &fq->tag, 4);
	/* The ring starts in step with the driver: all 16 lines written once,
	 * then handed back to the producer. */
	for (unsigned i = 0; i < QM_DQRR_SIZE; i++) {
		qm_fd fd{};
		qm_fd_addr_set64(&fd, 0x20000000 + uint64_t(i) * 2048);
		qm_fd_format_set(&fd, QM_FD_CONTIG, 0, 64);
		qm_fd_to_ring(e + QM_DQRR_FD, &fd);
		uint8_t *d = q.cena + QM_CL_DQRR + 64 * ((q.dq_pi + i) % QM_DQRR_SIZE);
		memcpy(d + 1, e + 1, 63);
	}
	const uint8_t pi = q.dq_pi, vb = q.dq_vb;
	for (unsigned i = 0; i < QM_DQRR_SIZE; i++)
		q.cena[QM_CL_DQRR + 64 * i] = static_cast<uint8_t>((i < pi ? vb : vb ^ 0x80) ^ 0x80);
	uint8_t *ring = q.cena + QM_CL_DQRR;
	auto refill = [&] {
		for (unsigned i = 0; i < QM_DQRR_SIZE; i++) {
			__atomic_store_n(ring + 64 * q.dq_pi, q.dq_vb, __ATOMIC_RELEASE);
			if (++q.dq_pi == QM_DQRR_SIZE) {
				q.dq_pi = 0;
				q.dq_vb ^= 0x80;
			}
		}
	};
	void *bufs[16];
	/* The refill alone: the same stores into the same lines, the phase
	 * put back after each round so the driver's ring stays in step. */
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < kFrames; done += 16) {
		q.dq_pi = pi;
		q.dq_vb = vb;
		refill();
	}
	const double fill_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	q.dq_pi = pi;
	q.dq_vb = vb;
	for (unsigned i = 0; i < QM_DQRR_SIZE; i++)
		q.cena[QM_CL_DQRR + 64 * i] = static_cast<uint8_t>((i < pi ? vb : vb ^ 0x80) ^ 0x80);
	t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < kFrames; done += 16) {
		refill();
		if (qman_portal_poll_rx(16, bufs, q.p) != 16)
			abort();
	}
	const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	*refill_ns = fill_secs * 1e9 / kFrames;
	return secs - fill_secs;
}

/* Release of 8 then acquire of 8, per buffer. */
double bman_case(zeda_test::PlainBman &b, bman_pool *pool, bool release)
{
	bm_buffer bufs[8];
	for (unsigned i = 0; i < 8; i++) {
		bufs[i].opaque = 0;
		bm_buffer_set64(&bufs[i], 0x30000000 + uint64_t(i) * 2048);
	}
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < kFrames; done += 8) {
		if (release) {
			while (bman_release(pool, bufs, 8, 0) != 0)
				b.rcr_catch_up();
		} else if (bman_acquire(pool, bufs, 8, 0) != 8) {
			abort();
		}
	}
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool pin_here()
{
	cpu_set_t one;
	CPU_ZERO(&one);
	const int cpu = sched_getcpu();
	CPU_SET(cpu < 0 ? 0 : cpu, &one);
	return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	if (!bench::start_plain_runtime(argv[0], "bench_zeda_", cpus))
		return 1;
	ovx_mempool *pool = ovx_pktmbuf_pool_create("bench_zeda", 4095, 256, 0, 2048 + 128, 0);
	ovx_mempool *objs = ovx_mempool_create("bench_zeda_objs", 4095, 64, 0, 0, nullptr, nullptr, nullptr, nullptr,
					       0, 0);
	ovx_ring *r = ovx_ring_create("bench_zeda_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (pool == nullptr || objs == nullptr || rp < 0 || !pin_here()) {
		fprintf(stderr, "bench_zeda: pool, ring port or pinning missing\n");
		return 1;
	}
	const uint16_t port = uint16_t(rp);
	ovx_eth_conf conf = {};
	ovx_eth_rxconf rxc = {};
	ovx_eth_txconf txc = {};
	if (ovx_eth_dev_configure(port, 1, 1, &conf) != 0 || ovx_eth_rx_queue_setup(port, 0, 512, 0, &rxc, pool) != 0 ||
	    ovx_eth_tx_queue_setup(port, 0, 512, 0, &txc) != 0 || ovx_eth_dev_start(port) != 0) {
		fprintf(stderr, "bench_zeda: the ring port did not start\n");
		return 1;
	}

	/* The portals of revision 3.1, the consumer index stashed. */
	qman_ip_rev = 0x0301;
	bman_pool_max = 64;
	zeda_test::PlainQman q;
	zeda_test::PlainBman b;
	if (q.p == nullptr || b.p == nullptr) {
		fprintf(stderr, "bench_zeda: portal set-up failed\n");
		return 1;
	}
	qman_fq fq{};
	fq.dqrr_batch = rx_batch;
	fq.dqrr_prepare = rx_prepare;
	if (qman_create_fq(0x100, QMAN_FQ_NO_MODIFY, &fq) != 0)
		return 1;
	bman_pool_params pp{};
	pp.bpid = 5;
	bman_pool *bp = bman_new_pool(&pp);
	/* Both result lines answer every acquire with 8 buffers. */
	uint8_t ans[64] = {};
	ans[0] = BM_MCC_VERB_CMD_ACQUIRE | 8;
	for (unsigned i = 0; i < 8; i++)
		zeda_test::plain_put_be32(ans + 8 * i + 4, 0x30000000 + i * 2048);
	b.mc_answer(ans);
	b.p->mc.rridx ^= 1;
	b.mc_answer(ans);
	b.p->mc.rridx ^= 1;

	const std::string ring_row = "ring port tx+rx per packet";
	const std::string deep_row = "ring port tx+rx, 640 in flight";
	const std::string handler_row = "ring handler get+put bulk 8 per buffer";
	bench::rounds rr("zeda portals per frame or buffer, no model in the loop");
	rr.add(deep_row, kFrames, [&] { return bench::ports::ring_depth_seconds(port, pool, kFrames); });
	rr.add(ring_row, kFrames, bench::rounds::timed([&] {
		       ovx_mbuf *m[32];
		       for (unsigned done = 0; done < kFrames; done += 32) {
			       if (ovx_pktmbuf_alloc_bulk(pool, m, 32) != 0)
				       abort();
			       for (auto *x : m)
				       x->data_len = x->pkt_len = 64;
			       uint16_t n = ovx_eth_tx_burst(port, 0, m, 32);
			       for (uint16_t i = n; i < 32; i++)
				       ovx_pktmbuf_free(m[i]);
			       n = ovx_eth_rx_burst(port, 0, m, 32);
			       for (uint16_t i = 0; i < n; i++)
				       ovx_pktmbuf_free(m[i]);
		       }
	       }));
	rr.add(handler_row, kFrames, bench::rounds::timed([&] {
		       void *o[8];
		       for (unsigned done = 0; done < kFrames; done += 8) {
			       if (ovx_mempool_get_bulk(objs, o, 8) != 0)
				       abort();
			       ovx_mempool_put_bulk(objs, o, 8);
		       }
	       }));
	rr.add("qman_enqueue", kFrames, [&] { return enqueue_case(q, &fq, 1); });
	rr.add("qman_enqueue_multi 7", kFrames, [&] { return enqueue_case(q, &fq, 7); });
	std::vector<double> refill_ns;
	rr.add("qman_portal_poll_rx drain of 16", kFrames, [&] {
		double ns = 0;
		const double secs = drain_case(q, &fq, &ns);
		refill_ns.push_back(ns);
		return secs;
	});
	rr.add("bman_release 8", kFrames, [&] { return bman_case(b, bp, true); });
	rr.add("bman_acquire 8", kFrames, [&] { return bman_case(b, bp, false); });
	rr.run(9);
	rr.print(ring_row);
	std::sort(refill_ns.begin(), refill_ns.end());
	printf("  (the bench's DQRR refill, taken off the drain: %.2f ns/frame, median)\n",
	       refill_ns.empty() ? 0.0 : refill_ns[refill_ns.size() / 2]);
	const double ring_ns = rr.ns(ring_row).median;
	/* Judged in ns per frame beside the driver benches' comparator (a
	 * ring port holding their rings' 640 buffers in flight), with no
	 * ratio goal: no slower than before. */
	const double deep_ns = rr.ns(deep_row).median;
	for (const char *eq : {"qman_enqueue", "qman_enqueue_multi 7"}) {
		const double both = rr.ns(eq).median + rr.ns("qman_portal_poll_rx drain of 16").median;
		printf("  %s + drain: %.2f ns/frame; %.2fx the ring port at 640 in flight (%.2f ns), %.2fx at 32\n", eq,
		       both, deep_ns > 0 ? both / deep_ns : 0.0, deep_ns, ring_ns > 0 ? both / ring_ns : 0.0);
	}
	const double handler_ns = rr.ns(handler_row).median;
	const double bm = rr.ns("bman_release 8").median + rr.ns("bman_acquire 8").median;
	printf("  bman_release 8 + bman_acquire 8: %.2f ns/buffer, %.2fx the ring handler's get+put\n", bm,
	       handler_ns > 0 ? bm / handler_ns : 0.0);
	if (rx_sum == 1)
		puts("");
	qman_destroy_fq(&fq);
	bman_free_pool(bp);
	ovx_eth_dev_stop(port);
	return 0;
}
