/*
 * rovan's polling loop, measured in memory.
 *
 * Four ports over rings. Each batch, the generator fills every port's
 * receive ring with 64-byte IPv4 frames to random built-in routes (LPM) or
 * flows (EM); the forwarding lcore then runs rounds of rovan's own polling
 * loop (receive, software packet types, lookup, rewrite, runs, transmit
 * buffers, drain) until the rings are empty; the sink counts and frees what
 * reached the transmit rings. The forwarding part is timed, and so is the
 * forwarding part with the freeing of the transmitted buffers on the same
 * core (what a NIC's transmit completion costs it), so the figures are the
 * forwarding core's packets per second and cycles per packet, without and
 * with that cost. Bursts 32, 16 and 8.
 *
 *   bench_rovan [packets [lcore [rows]]]   (default 10 million per run, best
 *                                           of 3 runs per row; lcore 14)
 *
 * rows picks some rows only, for profiling one of them: "EM" or "LPM",
 * optionally with a burst ("EM:8"), optionally with the depth ("EM:8:8192");
 * the circulating rows run only when rows is not given.
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_lcore.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "rovan.h"
#include "rovan_fwd.h"

namespace {

constexpr unsigned NB_PORTS = 4;
/* Packets in flight per port and batch: a NIC-like ring depth keeps the
 * frames in the core's caches (as direct cache placement of received
 * frames would); the deep setting makes every frame a cache miss. */
constexpr unsigned DEPTH_WARM = 256;
constexpr unsigned DEPTH_COLD = 2048;
constexpr unsigned PER_PORT = DEPTH_COLD; /* largest batch, for the arrays */
unsigned per_port = DEPTH_WARM;
constexpr unsigned RING_SIZE = 16384;
constexpr unsigned POOL_SIZE = 32767;
constexpr unsigned FRAME_LEN = 64;

struct ovx_ring *rx_ring[NB_PORTS], *tx_ring[NB_PORTS];
unsigned fwd_lcore; /* the lcore whose record and queues forward */
struct ovx_mempool *pool;

void put16(uint8_t *p, uint16_t v)
{
	p[0] = (uint8_t)(v >> 8);
	p[1] = (uint8_t)v;
}

void put32(uint8_t *p, uint32_t v)
{
	put16(p, (uint16_t)(v >> 16));
	put16(p + 2, (uint16_t)v);
}

uint16_t ip_checksum(const uint8_t *h)
{
	uint32_t sum = 0;
	for (int i = 0; i < 20; i += 2)
		sum += (uint32_t)(h[i] << 8 | h[i + 1]);
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return (uint16_t)~sum;
}

/* A 64-byte frame: Ethernet, IPv4, TCP ports, padding. */
void write_frame(uint8_t *f, uint32_t src, uint32_t dst, uint8_t proto, uint16_t sport, uint16_t dport)
{
	memset(f, 0, FRAME_LEN);
	f[5] = 0x01;
	f[11] = 0x02;
	put16(f + 12, 0x0800);
	uint8_t *ip = f + 14;
	ip[0] = 0x45;
	put16(ip + 2, FRAME_LEN - 14);
	ip[8] = 64;
	ip[9] = proto;
	put32(ip + 12, src);
	put32(ip + 16, dst);
	put16(ip + 10, ip_checksum(ip));
	put16(ip + 20, sport);
	put16(ip + 22, dport);
}

struct flow {
	uint32_t src, dst;
	uint16_t sport, dport;
};

/* The built-in LPM routes of the four ports and the built-in EM flows. */
const flow em_flows[NB_PORTS] = {
	{100u << 24 | 10u << 16 | 1, 101u << 24, 11, 101},
	{200u << 24 | 20u << 16 | 1, 201u << 24, 12, 102},
	{100u << 24 | 30u << 16 | 1, 111u << 24, 11, 101},
	{200u << 24 | 40u << 16 | 1, 211u << 24, 12, 102},
};

std::mt19937 rng(12345);

/* Fills every receive ring; returns the number of packets. */
unsigned generate(bool em)
{
	struct ovx_mbuf *m[PER_PORT];
	unsigned total = 0;
	for (unsigned p = 0; p < NB_PORTS; p++) {
		if (ovx_pktmbuf_alloc_bulk(pool, m, per_port) != 0) {
			fprintf(stderr, "pool exhausted\n");
			exit(1);
		}
		for (unsigned i = 0; i < per_port; i++) {
			uint8_t *f = (uint8_t *)ovx_pktmbuf_append(m[i], FRAME_LEN);
			const unsigned r = rng() % NB_PORTS;
			if (em)
				write_frame(f, em_flows[r].src, em_flows[r].dst, 6, em_flows[r].sport, em_flows[r].dport);
			else
				write_frame(f, 10u << 24 | 1, (r + 1) << 24 | 1u << 16 | 1u << 8 | (rng() & 0xFF), 17,
					    1000, 2000);
		}
		total += ovx_ring_enqueue_burst(rx_ring[p], (void *const *)m, per_port, nullptr);
	}
	return total;
}

unsigned sink()
{
	void *objs[256];
	unsigned total = 0;
	for (unsigned p = 0; p < NB_PORTS; p++) {
		unsigned n;
		while ((n = ovx_ring_dequeue_burst(tx_ring[p], objs, 256, nullptr)) != 0) {
			for (unsigned i = 0; i < n; i++)
				ovx_pktmbuf_free((struct ovx_mbuf *)objs[i]);
			total += n;
		}
	}
	return total;
}

bool rx_empty()
{
	for (unsigned p = 0; p < NB_PORTS; p++)
		if (ovx_ring_count(rx_ring[p]) != 0)
			return false;
	return true;
}

struct figures {
	double mpps;
	double cycles_per_pkt;
	uint64_t packets;
	uint64_t lost;
	double mpps_freed; /* with the transmitted buffers freed on the core */
	double cycles_freed;
};

std::vector<void *> select_mode(bool em, unsigned burst);
void unselect_mode(const std::vector<void *> &handles);

figures run(bool em, unsigned burst, unsigned batches)
{
	std::vector<void *> handles = select_mode(em, burst);
	struct rovan_lcore_conf *qconf = &lcore_conf[fwd_lcore];
	struct rovan_loop_state st;
	rovan_loop_state_init(&st, fwd_lcore);
	unsigned (*round)(struct rovan_lcore_conf *, struct rovan_loop_state *) = em ? em_poll_round : lpm_poll_round;

	uint64_t cycles = 0, cycles_freed = 0, packets = 0, out = 0;
	for (unsigned b = 0; b < batches + 5; b++) {
		const unsigned n = generate(em);
		const uint64_t t0 = ovx_rdtsc();
		while (!rx_empty())
			round(qconf, &st);
		rovan_drain(qconf);
		const uint64_t t1 = ovx_rdtsc();
		const unsigned got = sink();
		const uint64_t t2 = ovx_rdtsc();
		if (b < 5)
			continue; /* warm-up */
		cycles += t1 - t0;
		cycles_freed += t2 - t0;
		packets += n;
		out += got;
	}
	unselect_mode(handles);
	const double hz = (double)ovx_get_tsc_hz();
	return {(double)packets / ((double)cycles / hz) / 1e6, (double)cycles / (double)packets, packets,
		packets - out, (double)packets / ((double)cycles_freed / hz) / 1e6,
		(double)cycles_freed / (double)packets};
}

/* The real loop on the forwarding lcore; this thread is generator and sink
 * at once: what comes out of a port is given a fresh TTL and checksum and
 * goes back into the next port, so the frames circulate. */
figures run_threaded(bool em, unsigned burst, double seconds)
{
	std::vector<void *> handles = select_mode(em, burst);
	const uint64_t in_flight = generate(em);
	__atomic_store_n(&force_quit, 0, __ATOMIC_RELAXED);
	if (ovx_eal_remote_launch(em ? em_main_loop : lpm_main_loop, nullptr, fwd_lcore) != 0) {
		fprintf(stderr, "cannot launch the loop\n");
		exit(1);
	}
	const uint64_t hz = ovx_get_tsc_hz();
	const uint64_t warm_end = ovx_rdtsc() + hz / 10;
	const uint64_t t_end = warm_end + (uint64_t)(seconds * (double)hz);
	uint64_t packets = 0, t0 = 0;
	bool counting = false;
	void *objs[64];
	for (;;) {
		const uint64_t now = ovx_rdtsc();
		if (!counting && now >= warm_end) {
			counting = true;
			packets = 0;
			t0 = now;
		}
		if (now >= t_end)
			break;
		for (unsigned p = 0; p < NB_PORTS; p++) {
			const unsigned n = ovx_ring_dequeue_burst(tx_ring[p], objs, 64, nullptr);
			for (unsigned i = 0; i < n; i++) {
				uint8_t *ip = ovx_pktmbuf_mtod_offset((struct ovx_mbuf *)objs[i], uint8_t *, 14);
				ip[8] = 64;
				ip[10] = ip[11] = 0;
				put16(ip + 10, ip_checksum(ip));
			}
			packets += n;
			const unsigned q = (p + 1) % NB_PORTS;
			const unsigned put = ovx_ring_enqueue_burst(rx_ring[q], objs, n, nullptr);
			for (unsigned i = put; i < n; i++)
				ovx_pktmbuf_free((struct ovx_mbuf *)objs[i]);
		}
	}
	const uint64_t t1 = ovx_rdtsc();
	__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	ovx_eal_wait_lcore(fwd_lcore);
	uint64_t left = sink();
	for (unsigned p = 0; p < NB_PORTS; p++) {
		unsigned n;
		while ((n = ovx_ring_dequeue_burst(rx_ring[p], objs, 64, nullptr)) != 0) {
			for (unsigned i = 0; i < n; i++)
				ovx_pktmbuf_free((struct ovx_mbuf *)objs[i]);
			left += n;
		}
	}
	unselect_mode(handles);
	const double secs = (double)(t1 - t0) / (double)hz;
	/* The loop's core is busy all the time: its cycles per packet are the
	 * elapsed cycles over the packets it forwarded. */
	return {(double)packets / secs / 1e6, (double)(t1 - t0) / (double)packets, packets,
		in_flight > left ? in_flight - left : 0, 0, 0};
}

std::vector<void *> select_mode(bool em, unsigned burst)
{
	max_pkt_burst = burst;
	max_rx_burst = burst;
	max_tx_burst = burst / 2;
	struct rovan_lcore_conf *qconf = &lcore_conf[fwd_lcore];
	if (em) {
		qconf->ipv4_lookup_struct = em_get_ipv4_rovan_lookup_struct(0);
		qconf->ipv6_lookup_struct = em_get_ipv6_rovan_lookup_struct(0);
	} else {
		qconf->ipv4_lookup_struct = lpm_get_ipv4_rovan_lookup_struct(0);
		qconf->ipv6_lookup_struct = lpm_get_ipv6_rovan_lookup_struct(0);
	}
	rovan_rx_callback_fn cb = em ? em_cb_parse_ptype : lpm_cb_parse_ptype;
	std::vector<void *> handles;
	for (unsigned p = 0; p < NB_PORTS; p++)
		handles.push_back(ovx_eth_add_rx_callback((uint16_t)p, 0, cb, nullptr));

	return handles;
}

void unselect_mode(const std::vector<void *> &handles)
{
	for (unsigned p = 0; p < NB_PORTS; p++)
		ovx_eth_remove_rx_callback((uint16_t)p, 0, (const struct ovx_eth_rxtx_callback *)handles[p]);
}

/* The rows a "mode[:burst[:in flight]]" filter keeps; null keeps all. */
struct row_filter {
	const char *text = nullptr;

	bool keeps(bool em, unsigned burst, unsigned in_flight) const
	{
		if (text == nullptr)
			return true;
		const std::string f = text;
		const std::string mode = f.substr(0, f.find(':'));
		if (mode != (em ? "EM" : "LPM"))
			return false;
		if (f.find(':') == std::string::npos)
			return true;
		const std::string rest = f.substr(f.find(':') + 1);
		if ((unsigned)strtoul(rest.c_str(), nullptr, 10) != burst)
			return false;
		return rest.find(':') == std::string::npos ||
		       (unsigned)strtoul(rest.c_str() + rest.find(':') + 1, nullptr, 10) == in_flight;
	}
};

} // namespace

int main(int argc, char **argv)
{
	const uint64_t per_row = argc > 1 ? strtoull(argv[1], nullptr, 0) : 10000000ULL;
	/* The forwarding lcore (and its CPU) and, one below it, the lcore of
	 * the generator and sink; the machine's last CPUs are the least likely
	 * to be shared with builds. */
	fwd_lcore = argc > 2 ? (unsigned)atoi(argv[2]) : 14;
	if (fwd_lcore < 1 || fwd_lcore >= OVX_MAX_LCORE) {
		fprintf(stderr, "the forwarding lcore must be 1 to %d\n", OVX_MAX_LCORE - 1);
		return 1;
	}
	row_filter rows;
	if (argc > 3)
		rows.text = argv[3];
	const std::string lc = std::to_string(fwd_lcore);
	const std::string lcores = std::to_string(fwd_lcore - 1) + "," + lc;
	std::string prefix = "bench_rovan_" + std::to_string(getpid());
	std::vector<std::string> eal = {"bench_rovan", "-l", lcores, "--no-pci", "--no-huge", "-m", "2560",
					"--file-prefix", prefix, "--log-level", "5"};
	std::vector<char *> eargv;
	for (auto &s : eal)
		eargv.push_back(s.data());
	eargv.push_back(nullptr);
	if (ovx_eal_init((int)eal.size(), eargv.data()) < 0) {
		fprintf(stderr, "cannot start the runtime\n");
		return 1;
	}
	/* The frames in flight then sit on 2 MiB pages, as in the framework's
	 * hugepage memory, not one 4 KiB page each. */
	bench::thp_runtime_memory();

	for (unsigned p = 0; p < NB_PORTS; p++) {
		char n[32];
		snprintf(n, sizeof(n), "brx%u", p);
		rx_ring[p] = ovx_ring_create(n, RING_SIZE, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
		snprintf(n, sizeof(n), "btx%u", p);
		tx_ring[p] = ovx_ring_create(n, RING_SIZE, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
		snprintf(n, sizeof(n), "bp%u", p);
		if (rx_ring[p] == nullptr || tx_ring[p] == nullptr ||
		    ovx_eth_from_rings(n, &rx_ring[p], 1, std::vector<struct ovx_ring *>{tx_ring[p], tx_ring[p]}.data(),
				       2, 0) != (int)p) {
			fprintf(stderr, "cannot make the ring ports\n");
			return 1;
		}
	}
	pool = ovx_pktmbuf_pool_create("bench_pool", POOL_SIZE, 256, 0, 2176, 0);
	if (pool == nullptr) {
		fprintf(stderr, "cannot make the pool\n");
		return 1;
	}

	/* rovan's own start-up: options, checks, ports, route tables. */
	const std::string config = "--config=(0,0," + lc + "),(1,0," + lc + "),(2,0," + lc + "),(3,0," + lc + ")";
	std::vector<std::string> app = {"rovan", "-p", "0xf", config, "--parse-ptype"};
	std::vector<char *> aargv;
	for (auto &s : app)
		aargv.push_back(s.data());
	aargv.push_back(nullptr);
	rovan_init_defaults();
	rovan_parse_args((int)app.size(), aargv.data());
	rovan_select_mode();
	rovan_check_config();
	rovan_init_ports();
	setup_hash(0); /* exact-match tables too, for the EM rows */

	printf("\nrovan forwarding loop, one lcore, %u ports, %u-byte IPv4 frames\n", NB_PORTS, FRAME_LEN);
	printf("  %-6s %6s %10s %12s %14s %16s %14s %10s\n", "mode", "burst", "in flight", "Mpps", "cycles/pkt",
	       "Mpps +tx free", "cycles/pkt", "lost");
	for (unsigned depth : {DEPTH_WARM, DEPTH_COLD}) {
		per_port = depth;
		const unsigned batches = (unsigned)(per_row / (NB_PORTS * depth)) + 1;
		for (bool em : {false, true})
			for (unsigned burst : {32u, 16u, 8u}) {
				if (!rows.keeps(em, burst, NB_PORTS * depth))
					continue;
				/* The machine is shared: the best of three runs. */
				figures f = run(em, burst, batches);
				for (int rep = 0; rep < 2; rep++) {
					figures g = run(em, burst, batches);
					if (g.mpps > f.mpps)
						f = g;
				}
				printf("  %-6s %6u %10u %12.2f %14.1f %16.2f %14.1f %10llu\n", em ? "EM" : "LPM", burst,
				       NB_PORTS * depth, f.mpps, f.cycles_per_pkt, f.mpps_freed, f.cycles_freed,
				       (unsigned long long)f.lost);
				fflush(stdout);
			}
	}

	if (rows.text != nullptr)
		return 0;
	printf("\nthe same loop running on lcore %u, generator and sink on lcore %u, %u frames circulating\n",
	       fwd_lcore, fwd_lcore - 1, NB_PORTS * DEPTH_WARM);
	printf("  %-6s %6s %12s %14s %10s\n", "mode", "burst", "Mpps", "cycles/pkt", "lost");
	per_port = DEPTH_WARM;
	for (bool em : {false, true})
		for (unsigned burst : {32u, 16u, 8u}) {
			figures f = run_threaded(em, burst, 1.0);
			for (int rep = 0; rep < 2; rep++) {
				figures g = run_threaded(em, burst, 1.0);
				if (g.mpps > f.mpps)
					f = g;
			}
			printf("  %-6s %6u %12.2f %14.1f %10llu\n", em ? "EM" : "LPM", burst, f.mpps, f.cycles_per_pkt,
			       (unsigned long long)f.lost);
			fflush(stdout);
		}
	printf("  (goal: 25 Mpps per forwarding core; TSC %.2f GHz)\n", (double)ovx_get_tsc_hz() / 1e9);
	return 0;
}
