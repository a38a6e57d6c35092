/*
 * Per frame: qbman_swp_enqueue_multiple in batches of 8 and 32, in direct
 * and memory-backed access, with the benchmark advancing the consumer
 * index as the manager would; and the drain of a pull storage of 16 or 32
 * results written beforehand. The portal runs on plain memory, so no
 * model is in the loop. Beside them, from the same run and interleaved,
 * the ring port's transmit plus receive burst of 32 per packet (packets
 * from and back to one pool), and the same with 640 buffers in flight as
 * the driver benches' comparator holds: the two portal rows together are
 * given in ns per frame beside both. Each row prints its ratio to the ring
 * port, and the load average is printed at start and end.
 *
 * Then the network driver's bursts on a plain-memory portal set up as a
 * QV2280 DPIO's is (memory-backed, 32-entry rings), beside the same ring
 * port:
 *
 *   zeda2 prefetch rx 32 + tx   the prefetching receive of 32 and the
 *                               transmit of what it returned, the driver's
 *                               pull command and enqueue-ring writes as
 *                               they are; a stand-in for the manager
 *                               answers each pull (writes its results) and
 *                               takes the enqueued frames back onto the
 *                               frame queue, moving the consumer index;
 *   the stand-in's own share    that hardware part of the loop alone, so
 *                               its share can be taken off.
 *
 * The goal, at most 2.0x the ring port's transmit + receive per packet, is
 * judged on the net figure (the burst row less the stand-in's share: what
 * the hardware would do costs the driver nothing); gross, share and net
 * are printed. Then the frame-to-packet conversion with its packet type
 * per frame, against the software parser on the same frames.
 *
 * Then, on the board model (its portals registered only from here on, so
 * the rows above see no model): packet-pool get and put of 32 through a
 * warm per-lcore cache, the "zeda2" handler beside the ring handler (the
 * cache path is shared: within 10 % is the goal); and the refill of one
 * 7-buffer command (acquire and release), the portal model answering in
 * the calling thread, reported.
 *
 * First of all, in a process of its own: two interfaces of a board wired
 * back to back, the engine thread not started. The bench thread transmits
 * a burst of 32 on one, runs one engine pass (the interfaces send and
 * receive on the wire), then the prefetching receive of 32 on the other,
 * the portal model answering every command in the calling thread. A pull
 * is answered when it is issued, so each receive returns what the previous
 * pass brought: one burst is always on its way. Per packet, beside a ring
 * port of the same process, with the em port's ratio on its own model
 * (46.6x) printed as the reference. The runtime of that process starts
 * with the board's container named, as an application on the board does:
 * the bus then asks for IO addresses that are the virtual ones, which the
 * driver's pull storage relies on (started without a container, the
 * runtime uses physical addresses, no result area resolves, and every pull
 * waits out its bound).
 *
 * Runs without hugepages; "--cpus N" or OVX_BENCH_CPUS picks the CPU.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "bench_zeda2_loop.h"
#include "bench_zeda2_sec.h"
#include "bench_ports.h"
#include "fake_pci_tree.h"
#include "kyrmc_private.h"
#include "model_ring.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_mempool.h"
#include "qm_engine.h"
#include "zeda2_dpni_model.h"
#include "zeda2_model.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_ring.h"
#include "qbman_portal.h"
#include "ovx_net_ptype.h"
#include "ovx_zeda2_dpio.h"
#include "zeda2_ethdev.h"
#include "zeda2_fake_pool.h"
#include "zeda2_fd.h"
#include "zeda2_rxtx.h"

namespace {

using bench_zeda2::PortalMem;
namespace loop = bench_zeda2::loop;

constexpr unsigned kFrames = 1 << 16; /* per round and case */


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

/* ---- the network driver's bursts, no model in the loop ------------------ */


/* A port record as probe and queue set-up leave it, on a plain-memory
 * portal of its own. */
struct BurstPort {
	PortalMem mem{true, 3}; /* memory-backed, as the DPIO sets a QV2280 portal up */
	struct zeda2_dpio_dev dpio = {};
	struct ovx_eth_dev_data *data = new struct ovx_eth_dev_data();
	struct zeda2_dev_priv *priv = new struct zeda2_dev_priv();
	struct zeda2_queue rxq = {}, txq = {};
	struct zeda2_queue_storage st = {};
	struct qbman_result *cscn = static_cast<struct qbman_result *>(aligned_alloc(64, 64));

	explicit BurstPort(zeda2_test::FakePool &pool)
	{
		data->dev_private = priv;
		priv->bp_list = pool.bp_list();
		priv->qdid = 1;
		priv->txqs[0] = &txq;
		rxq.eth_data = data;
		rxq.q_storage = &st;
		for (auto &a : st.dq_storage) {
			a = static_cast<struct qbman_result *>(aligned_alloc(64, 32 * sizeof(struct qbman_result)));
			memset(a, 0, 32 * sizeof(struct qbman_result));
		}
		memset(cscn, 0, 64);
		txq.eth_data = data;
		txq.cscn = cscn;
		dpio.index = 9;
	}
	~BurstPort()
	{
		free(st.dq_storage[0]);
		free(st.dq_storage[1]);
		free(cscn);
		delete priv;
		delete data;
	}
};

/* A received IPv4 UDP frame of 64 bytes in a buffer of `pool`: the
 * annotation at its start, the data 128 bytes in. */
struct qbman_fd rx_frame(zeda2_test::FakePool &pool, uint32_t frc, uint64_t w3, uint64_t w4, bool tagged)
{
	struct ovx_mbuf *m = pool.take_raw();
	auto *a = static_cast<uint64_t *>(m->buf_addr);
	memset(a, 0, 64);
	a[ZEDA2_ANNOT_L2] = w3;
	a[ZEDA2_ANNOT_L3L4] = w4;
	a[ZEDA2_ANNOT_TCI] = 14ull << 16;
	uint8_t *d = static_cast<uint8_t *>(m->buf_addr) + 128;
	static const uint8_t udp4[] = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00, 0x45, 0, 0, 50, 0, 0, 0, 0,
				      64, 17, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2, 0x04, 0xD2, 0x12, 0xB5, 0, 30, 0, 0};
	size_t at = 0;
	memcpy(d, udp4, 12);
	at = 12;
	if (tagged) {
		const uint8_t tag[] = {0x81, 0x00, 0x01, 0x23};
		memcpy(d + at, tag, 4);
		at += 4;
	}
	memcpy(d + at, udp4 + 12, sizeof(udp4) - 12);
	memset(d + at + sizeof(udp4) - 12, 0x5A, 64);
	struct qbman_fd fd = {};
	fd.addr = uint64_t(uintptr_t(m->buf_addr));
	fd.len = 64;
	fd.bpid_offset = pool.bpid() | (128u << 16);
	fd.frc = frc;
	return fd;
}

/* Per packet: the prefetching receive of 32 and the transmit of what it
 * returned, frames going round through the fake manager. */
double burst_case(zeda2_test::FakePool &pool, BurstPort &port, unsigned packets)
{
	bench_zeda2::OnPlainPortal on(port.mem, port.dpio);
	port.st.active_dqs = nullptr;
	ovx_global_active_dqs_list[port.dpio.index].global_active_dqs = nullptr;
	std::vector<struct ovx_mbuf *> held;
	for (unsigned i = 0; i < 64; i++) {
		loop::ring[loop::tail++] = rx_frame(pool, 0x10u << 16, 0, 0, false);
		held.push_back(reinterpret_cast<struct ovx_mbuf *>(uintptr_t(loop::ring[i].addr) - 128));
	}
	struct ovx_mbuf *b[32];
	unsigned moved = 0;
	auto t0 = std::chrono::steady_clock::now();
	while (moved < packets) {
		const uint16_t n = zeda2_dev_prefetch_rx(&port.rxq, b, 32);
		const uint16_t t = zeda2_dev_tx(&port.txq, b, n);
		if (t != n)
			abort();
		moved += n;
	}
	const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	/* The one pull left in flight is answered already: its frames, and
	 * those still in the ring, go back to the pool. */
	for (struct ovx_mbuf *m : held)
		pool.release_raw(m);
	ovx_global_active_dqs_list[port.dpio.index].global_active_dqs = nullptr;
	return secs;
}

/* The stand-in's own part of burst_case alone, for the same packets: the
 * answers to the pulls, into the two result areas in turn, and the taking
 * of the enqueued frames (the frames of the answers just written). Its
 * time is what burst_case spends on the hardware's work. */
double fixture_case(BurstPort &port, unsigned packets)
{
	port.mem.init();
	loop::portal = &port.mem;
	loop::head = loop::tail = 0;
	for (unsigned i = 0; i < 64; i++) {
		loop::ring[loop::tail] = {};
		loop::ring[loop::tail].addr = 0x20000000 + uint64_t(i) * 2048;
		loop::ring[loop::tail++].len = 64;
	}
	struct qbman_fd fds[32];
	memcpy(fds, loop::ring, sizeof(fds));
	unsigned area = 0;
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned moved = 0; moved < packets; moved += 32) {
		area ^= 1;
		loop::answer(port.st.dq_storage[area], 32, 2);
		loop::take(fds, 32);
	}
	const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	loop::head = loop::tail = 0;
	return secs;
}

/* Per frame: the conversion with its parse over 32 frames, or the software
 * parser over the packets of the same frames. */
double parse_case(const std::vector<struct qbman_fd> &fds, uint32_t svr, unsigned frames)
{
	const uint32_t saved = zeda2_svr_family;
	zeda2_svr_family = svr;
	uint64_t sum = 0;
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < frames; done += unsigned(fds.size()))
		for (const auto &fd : fds)
			sum += eth_fd_to_mbuf(&fd)->packet_type;
	const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	zeda2_svr_family = saved;
	if (sum == 1)
		puts("");
	return secs;
}

double sw_parse_case(const std::vector<struct qbman_fd> &fds, unsigned frames)
{
	std::vector<struct ovx_mbuf *> ms;
	for (const auto &fd : fds)
		ms.push_back(eth_fd_to_mbuf(&fd));
	uint64_t sum = 0;
	auto t0 = std::chrono::steady_clock::now();
	for (unsigned done = 0; done < frames; done += unsigned(ms.size()))
		for (const struct ovx_mbuf *m : ms)
			sum += ovx_net_get_ptype(m, nullptr, OVX_PTYPE_ALL_MASK);
	const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	if (sum == 1)
		puts("");
	return secs;
}

/* Per packet over two wired interfaces of the board, the model answering
 * in this thread; beside a ring port. Returns the exit status. */
int model_in_thread_rows(const std::vector<unsigned> &cpus, const char *argv0)
{
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology topo;
	topo.objects = {"dpmcp.1", "dpni.1", "dpni.2", "dpbp.3", "dpio.31", "dpio.33"};
	ovx::zeda2_model::Board board(tree, topo);
	ovx::model::Wire wire;
	if (!board.ok()) {
		fprintf(stderr, "bench_zeda2: the board model did not start\n");
		return 1;
	}
	constexpr unsigned kPool = 8191;
	board.qm().bp_create(3 % 255 + 1, kPool); /* the firmware's pool id of dpbp.3 */
	board.dpni("dpni.1")->attach(&wire.end(0));
	board.dpni("dpni.2")->attach(&wire.end(1));
	tree.activate();
	setenv("DPRC", topo.container.c_str(), 1);
	if (!bench::start_plain_runtime(argv0, "bench_zeda2m_", cpus))
		return 1;
	unsetenv("DPRC");
	board.engine().stop(); /* every answer comes in the bench thread */
	/* The interfaces' pool takes the board's default handler ("zeda2");
	 * the ring port's is a ring-handler pool, as in the rows below. */
	ovx_mempool *pool = ovx_pktmbuf_pool_create("bench_zeda2m", kPool, 256, 0, 2048 + 128, 0);
	ovx_mempool *ring_pool = bench::ports::ring_handler_pool("bench_zeda2m_rp", 4095, 256, 2048 + 128);
	ovx_ring *r = ovx_ring_create("bench_zeda2m_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (pool == nullptr || ring_pool == nullptr || rp < 0 || ovx_eth_dev_count() != 3) {
		fprintf(stderr, "bench_zeda2: pool, ring port or the two interfaces missing\n");
		return 1;
	}
	const uint16_t tx_port = 0, rx_port = 1, ring_port = uint16_t(rp);
	for (uint16_t p : {tx_port, rx_port, ring_port}) {
		ovx_eth_conf conf = {};
		if (ovx_eth_dev_configure(p, 1, 1, &conf) != 0 ||
		    ovx_eth_rx_queue_setup(p, 0, 512, 0, nullptr, p == ring_port ? ring_pool : pool) != 0 ||
		    ovx_eth_tx_queue_setup(p, 0, 512, 0, nullptr) != 0 || ovx_eth_dev_start(p) != 0) {
			fprintf(stderr, "bench_zeda2: port %u did not start\n", p);
			return 1;
		}
		ovx_eth_promiscuous_enable(p);
	}
	zeda2_rxtx_counters_reset();
	constexpr unsigned kPackets = 1 << 13;
	uint64_t sent = 0, received = 0;
	/* The ring port's packets as in the rows below (their data untouched);
	 * the interfaces' are broadcast frames of 64 bytes. */
	auto fill = [&](ovx_mbuf **b, ovx_mempool *mp) {
		if (ovx_pktmbuf_alloc_bulk(mp, b, 32) != 0)
			abort();
		for (unsigned i = 0; i < 32; i++) {
			if (mp == pool)
				memset(ovx_pktmbuf_mtod(b[i], uint8_t *), 0xFF, 12);
			b[i]->data_len = b[i]->pkt_len = 64;
		}
	};
	auto free_all = [](ovx_mbuf **b, uint16_t from, uint16_t n) {
		for (uint16_t i = from; i < n; i++)
			ovx_pktmbuf_free(b[i]);
	};
	const std::string ring_row = "ring port tx+rx per packet";
	const std::string model_row = "zeda2 tx 32 + engine pass + prefetch rx 32";
	bench::rounds mr("two wired zeda2 interfaces per packet, the model answering in the thread");
	mr.add(ring_row, kFrames, bench::rounds::timed([&] {
		       ovx_mbuf *b[32];
		       for (unsigned done = 0; done < kFrames; done += 32) {
			       fill(b, ring_pool);
			       free_all(b, ovx_eth_tx_burst(ring_port, 0, b, 32), 32);
			       free_all(b, 0, ovx_eth_rx_burst(ring_port, 0, b, 32));
		       }
	       }));
	mr.add(model_row, kPackets, bench::rounds::timed([&] {
		       ovx_mbuf *b[32];
		       for (unsigned done = 0; done < kPackets; done += 32) {
			       fill(b, pool);
			       const uint16_t t = ovx_eth_tx_burst(tx_port, 0, b, 32);
			       free_all(b, t, 32);
			       sent += t;
			       board.engine().pump();
			       const uint16_t n = ovx_eth_rx_burst(rx_port, 0, b, 32);
			       free_all(b, 0, n);
			       received += n;
		       }
	       }));
	mr.run(9);
	mr.print(ring_row);
	const double ring_ns = mr.ns(ring_row).median, model_ns = mr.ns(model_row).median;
	printf("  %.1f ns/packet, %.1fx the ring port (the em port on its model: 46.6x)\n", model_ns,
	       ring_ns > 0 ? model_ns / ring_ns : 0.0);
	/* What the last pass left on its way. */
	for (int i = 0; i < 4; i++) {
		ovx_mbuf *b[32];
		board.engine().pump();
		const uint16_t n = ovx_eth_rx_burst(rx_port, 0, b, 32);
		free_all(b, 0, n);
		received += n;
	}
	struct zeda2_rxtx_counters rc;
	zeda2_rxtx_counters_get(&rc);
	printf("  %lu frames sent, %lu received, %lu receive and %lu transmit stalls\n", (unsigned long)sent,
	       (unsigned long)received, (unsigned long)rc.rx_stalls, (unsigned long)rc.tx_stalls);
	for (uint16_t p : {tx_port, rx_port, ring_port})
		ovx_eth_dev_stop(p);
	board.dpni("dpni.1")->attach(nullptr);
	board.dpni("dpni.2")->attach(nullptr);
	return sent == received && rc.rx_stalls + rc.tx_stalls == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	/* The runtime starts once per process: the wired interfaces run in a
	 * child of their own, before anything here is set up. */
	fflush(stdout);
	const pid_t child = fork();
	if (child == 0) {
		const int rc = model_in_thread_rows(cpus, argv[0]);
		fflush(stdout);
		_exit(rc);
	}
	/* a child's row that failed fails the bench */
	bool children_ok = true;
	int status = 1;
	if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
		fprintf(stderr, "bench_zeda2: the model-in-the-thread rows failed\n");
		children_ok = false;
	}
#if OVX_BENCH_ZEDA2_SEC
	const pid_t sec = fork();
	if (sec == 0) {
		const int rc = zeda2_sec_rows(cpus, argv[0]);
		fflush(stdout);
		_exit(rc);
	}
	int sec_status = 1;
	if (sec < 0 || waitpid(sec, &sec_status, 0) != sec || !WIFEXITED(sec_status) || WEXITSTATUS(sec_status) != 0) {
		fprintf(stderr, "bench_zeda2: the security-engine rows failed\n");
		children_ok = false;
	}
#endif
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
	if (!bench::start_plain_runtime(argv[0], "bench_zeda2_", cpus))
		return 1;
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
	const auto ring_case = bench::rounds::timed([&] {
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
	       });
	rr.add(ring_row, kFrames, ring_case);
	const std::string deep_row = "ring port tx+rx, 640 in flight";
	rr.add(deep_row, kFrames, [&] { return bench::ports::ring_depth_seconds(port, pool, kFrames); });
	rr.add("enqueue_multiple 8, direct", kFrames, [&] { return enqueue_case(direct, 8); });
	rr.add("enqueue_multiple 32, direct", kFrames, [&] { return enqueue_case(direct, 32); });
	rr.add("enqueue_multiple 8, memory-backed", kFrames, [&] { return enqueue_case(memback, 8); });
	rr.add("enqueue_multiple 32, memory-backed", kFrames, [&] { return enqueue_case(memback, 32); });
	rr.add("pull storage drain of 16", kFrames, [&] { return drain_case(direct, 16, storage); });
	rr.add("pull storage drain of 32", kFrames, [&] { return drain_case(direct, 32, storage); });
	rr.run(9);
	rr.print(ring_row);
	/* Judged in ns per frame beside the driver benches' comparator (a
	 * ring port holding their rings' 640 buffers in flight), with no
	 * ratio goal: no slower than before. */
	const double ring_ns = rr.ns(ring_row).median, deep_ns = rr.ns(deep_row).median;
	for (const char *eq : {"enqueue_multiple 32, direct", "enqueue_multiple 32, memory-backed"}) {
		const double both = rr.ns(eq).median + rr.ns("pull storage drain of 32").median;
		printf("  %s + drain of 32: %.2f ns/frame; %.2fx the ring port at 640 in flight (%.2f ns), %.2fx at 32\n",
		       eq, both, deep_ns > 0 ? both / deep_ns : 0.0, deep_ns, ring_ns > 0 ? both / ring_ns : 0.0);
	}
	/* The network driver's bursts and conversions on the same machine
	 * state, beside the same ring port. */
	{
		zeda2_test::PoolTable table;
		zeda2_test::FakePool fpool(&table, 7, 256, 2048 + 128);
		BurstPort bport(fpool);
		bench::rounds br("zeda2 bursts per packet, no model in the loop");
		br.add(ring_row, kFrames, ring_case);
		const std::string burst_row = "zeda2 prefetch rx 32 + tx, per packet";
		const std::string fixture_row = "the stand-in's own share of it";
		br.add(burst_row, kFrames, [&] { return burst_case(fpool, bport, kFrames); });
		br.add(fixture_row, kFrames, [&] { return fixture_case(bport, kFrames); });
		br.run(15);
		br.print(ring_row);
		/* The goal is judged net of the stand-in's share: what the
		 * hardware would do costs the driver nothing. */
		const double gross = br.ns(burst_row).median, share = br.ns(fixture_row).median;
		const double ring = br.ns(ring_row).median;
		printf("  zeda2 bursts per packet: gross %.2f ns, stand-in %.2f ns, net %.2f ns; net %.2fx the ring "
		       "port's %.2f ns (goal at most 2.0x, judged on the net figure)\n",
		       gross, share, gross - share, ring > 0 ? (gross - share) / ring : 0.0, ring);

		std::vector<struct qbman_fd> summary_fds, word4_fds, detailed_fds;
		for (int i = 0; i < 32; i++) {
			summary_fds.push_back(rx_frame(fpool, 0x10u << 16, 0, 0, false));
			word4_fds.push_back(rx_frame(fpool, 0, ZEDA2_L2_ETH_MAC, ZEDA2_W4_IPV4_UDP, false));
			detailed_fds.push_back(rx_frame(fpool, 0, ZEDA2_L2_ETH_MAC | ZEDA2_L2_VLAN_1,
							ZEDA2_L3_IPV4_1 | ZEDA2_L4_UDP, true));
		}
		const std::string sw_row = "ovx_net_get_ptype, same IPv4 UDP frames";
		bench::rounds pr2("frame to packet with its packet type, per frame");
		pr2.add(sw_row, kFrames, [&] { return sw_parse_case(word4_fds, kFrames); });
		pr2.add("ovx_net_get_ptype, same tagged frames", kFrames,
			[&] { return sw_parse_case(detailed_fds, kFrames); });
		pr2.add("eth_fd_to_mbuf, QV2280 parse summary", kFrames,
			[&] { return parse_case(summary_fds, ZEDA2_FAMILY_QV2280, kFrames); });
		pr2.add("eth_fd_to_mbuf, word-4 constants", kFrames,
			[&] { return parse_case(word4_fds, ZEDA2_FAMILY_QV310X, kFrames); });
		pr2.add("eth_fd_to_mbuf, detailed parse (tagged)", kFrames,
			[&] { return parse_case(detailed_fds, ZEDA2_FAMILY_QV310X, kFrames); });
		pr2.run(9);
		pr2.print(sw_row);
		printf("  goal: the summary and word-4 rows at most 0.5x the software parser's time\n");
	}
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
	return children_ok ? 0 : 1;
}
