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
 * Exact match runs on two tables side by side: the four built-in flows, and
 * 1 Mi generated flows (rovan's --hash-entry-num 0x100000) with frames to
 * random ones, a table a user has; their runs alternate, and the ratio of
 * the large table's rate to the small one's is printed.
 *
 *   bench_rovan [--cpus A,B] [packets [rows [reps]]]
 *
 * packets per run (default 10 million); each row runs reps times (default
 * 3) and prints the median rate with its range, the best as an extra
 * column, with the load average at start and end. The forwarding lcore
 * runs on the least busy CPU this process may use, the generator and sink
 * on the next ("--cpus A,B" puts forwarding on A, the generator on B).
 * rows picks some rows only, for profiling one of them: "EM" or "LPM",
 * optionally with a burst ("EM:8"), optionally with the depth
 * ("EM:8:8192"); the circulating rows run only when rows is not given
 * ("all" keeps every row).
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_hash.h"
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

/* What a run forwards: LPM routes, or EM flows of the built-in table or
 * of the generated one. */
enum class load { lpm, em_few, em_many };
constexpr uint32_t EM_MANY_FLOWS = 0x100000;
/* The IPv4 exact-match tables of the two loads. */
void *em_few_table, *em_many_table;

bool is_em(load l)
{
	return l != load::lpm;
}

const char *load_name(load l)
{
	return l == load::lpm ? "LPM" : l == load::em_few ? "EM" : "EM 1M";
}

std::mt19937 rng(12345);

/* Generated flow i: built-in route i mod 4 with i / 4 added to its
 * destination address (rovan's generated flows). */
void write_em_frame(uint8_t *f, load l)
{
	const uint32_t i = l == load::em_many ? rng() % EM_MANY_FLOWS : rng() % NB_PORTS;
	const flow &r = em_flows[i % NB_PORTS];
	write_frame(f, r.src, r.dst + i / NB_PORTS, 6, r.sport, r.dport);
}

/* Fills every receive ring; returns the number of packets. */
unsigned generate(load l)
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
			if (is_em(l)) {
				write_em_frame(f, l);
			} else {
				const unsigned r = rng() % NB_PORTS;
				write_frame(f, 10u << 24 | 1, (r + 1) << 24 | 1u << 16 | 1u << 8 | (rng() & 0xFF), 17,
					    1000, 2000);
			}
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

std::vector<void *> select_mode(load l, unsigned burst);
void unselect_mode(const std::vector<void *> &handles);

figures run(load l, unsigned burst, unsigned batches)
{
	const bool em = is_em(l);
	std::vector<void *> handles = select_mode(l, burst);
	struct rovan_lcore_conf *qconf = &lcore_conf[fwd_lcore];
	struct rovan_loop_state st;
	rovan_loop_state_init(&st, fwd_lcore);
	unsigned (*round)(struct rovan_lcore_conf *, struct rovan_loop_state *) = em ? em_poll_round : lpm_poll_round;

	uint64_t cycles = 0, cycles_freed = 0, packets = 0, out = 0;
	for (unsigned b = 0; b < batches + 5; b++) {
		const unsigned n = generate(l);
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
figures run_threaded(load l, unsigned burst, double seconds)
{
	const bool em = is_em(l);
	std::vector<void *> handles = select_mode(l, burst);
	const uint64_t in_flight = generate(l);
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

std::vector<void *> select_mode(load l, unsigned burst)
{
	const bool em = is_em(l);
	max_pkt_burst = burst;
	max_rx_burst = burst;
	max_tx_burst = burst / 2;
	struct rovan_lcore_conf *qconf = &lcore_conf[fwd_lcore];
	if (em) {
		qconf->ipv4_lookup_struct = l == load::em_many ? em_many_table : em_few_table;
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
		if (text == nullptr || strcmp(text, "all") == 0)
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

/* ---- reporting ---------------------------------------------------------- */

/* The repetitions of one row. */
struct series {
	std::vector<figures> runs;

	bench::spread of(double figures::*field) const
	{
		std::vector<double> v;
		for (const figures &f : runs)
			v.push_back(f.*field);
		return bench::summarize(v);
	}
	uint64_t lost() const
	{
		uint64_t n = 0;
		for (const figures &f : runs)
			n += f.lost;
		return n;
	}
};

void print_header(bool freed)
{
	printf("  %-6s %6s %10s %24s %8s %11s", "mode", "burst", "in flight", "Mpps median [min-max]", "best",
	       "cycles/pkt");
	if (freed)
		printf(" %24s %11s", "Mpps +tx free [min-max]", "cycles/pkt");
	printf(" %8s\n", "lost");
}

void print_row(const char *mode, unsigned burst, unsigned in_flight, const series &s, bool freed)
{
	const bench::spread mpps = s.of(&figures::mpps);
	printf("  %-6s %6u %10u %24s %8.2f %11.1f", mode, burst, in_flight, bench::format(mpps).c_str(), mpps.max,
	       s.of(&figures::cycles_per_pkt).median);
	if (freed)
		printf(" %24s %11.1f", bench::format(s.of(&figures::mpps_freed)).c_str(),
		       s.of(&figures::cycles_freed).median);
	printf(" %8llu\n", (unsigned long long)s.lost());
	fflush(stdout);
}

/* The large table's rate over the small one's, pass by pass (each pass
 * runs both back to back). */
void print_ratio(unsigned burst, unsigned in_flight, const series &many, const series &few)
{
	std::vector<double> r;
	for (size_t i = 0; i < many.runs.size() && i < few.runs.size(); i++)
		r.push_back(many.runs[i].mpps / few.runs[i].mpps);
	printf("  %-6s %6u %10u  1M flows / 4 flows: %s (goal 0.6)\n", "EM", burst, in_flight,
	       bench::format(bench::summarize(r)).c_str());
	fflush(stdout);
}

/*
 * The built-in flows' table beside rovan's table of generated flows (rovan
 * keeps one table per family and socket): made with rovan's parameters
 * and filled with the keys at positions 0 to 3 of the generated table (the
 * first generated flows are the built-in ones), in that order, so that they
 * take the same positions, whose output ports rovan has stored.
 */
void *few_flows_table(const void *many)
{
	struct ovx_hash_parameters p = {};
	p.name = "bench_em_few";
	p.entries = ROVAN_HASH_ENTRY_MAX;
	p.key_len = 16;
	p.hash_func = ipv4_hash_crc;
	p.socket_id = 0;
	struct ovx_hash *h = ovx_hash_create(&p);
	if (h == nullptr)
		return nullptr;
	for (int32_t pos = 0; pos < (int32_t)NB_PORTS; pos++) {
		void *key;
		if (ovx_hash_get_key_with_position((const struct ovx_hash *)many, pos, &key) != 0 ||
		    ovx_hash_add_key(h, key) != pos)
			return nullptr;
	}
	return h;
}

} // namespace

int main(int argc, char **argv)
{
	/* lcore 0 generates and sinks, lcore 1 forwards: on the idlest CPU. */
	std::vector<unsigned> cpus = bench::choose_cpus(2, argc, argv);
	std::swap(cpus[0], cpus[1]);
	const uint64_t per_row = argc > 1 ? strtoull(argv[1], nullptr, 0) : 10000000ULL;
	row_filter rows;
	if (argc > 2)
		rows.text = argv[2];
	const int reps = argc > 3 ? atoi(argv[3]) : 3;
	if (reps < 1) {
		fprintf(stderr, "reps must be at least 1\n");
		return 1;
	}
	fwd_lcore = 1;
	const std::string lc = std::to_string(fwd_lcore);
	std::string prefix = "bench_rovan_" + std::to_string(getpid());
	std::vector<std::string> eal = {"bench_rovan", bench::lcores_option(cpus), "--no-pci", "--no-huge", "-m", "2560",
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
	bench::print_conditions(cpus);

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
	/* The exact-match tables: rovan's own with the generated flows, and
	 * one with the built-in flows beside it. */
	hash_entry_number = EM_MANY_FLOWS;
	setup_hash(0);
	hash_entry_number = 4;
	em_many_table = em_get_ipv4_rovan_lookup_struct(0);
	em_few_table = few_flows_table(em_many_table);
	if (em_few_table == nullptr) {
		fprintf(stderr, "cannot make the table of the built-in flows\n");
		return 1;
	}

	printf("\nrovan forwarding loop, one lcore, %u ports, %u-byte IPv4 frames; %d runs per row, EM and EM 1M "
	       "alternating\n",
	       NB_PORTS, FRAME_LEN, reps);
	print_header(true);
	for (unsigned depth : {DEPTH_WARM, DEPTH_COLD}) {
		per_port = depth;
		const unsigned in_flight = NB_PORTS * depth;
		const unsigned batches = (unsigned)(per_row / in_flight) + 1;
		for (bool em : {false, true})
			for (unsigned burst : {32u, 16u, 8u}) {
				if (!rows.keeps(em, burst, in_flight))
					continue;
				/* The machine is shared: the two tables' runs take
				 * turns, so a slow moment falls on both. */
				series few, many;
				for (int rep = 0; rep < reps; rep++) {
					few.runs.push_back(run(em ? load::em_few : load::lpm, burst, batches));
					if (em)
						many.runs.push_back(run(load::em_many, burst, batches));
				}
				print_row(load_name(em ? load::em_few : load::lpm), burst, in_flight, few, true);
				if (em) {
					print_row(load_name(load::em_many), burst, in_flight, many, true);
					print_ratio(burst, in_flight, many, few);
				}
			}
	}

	if (rows.text == nullptr || strcmp(rows.text, "all") == 0) {
		printf("\nthe same loop running on lcore %u (CPU %u), generator and sink on CPU %u, %u frames "
		       "circulating\n",
		       fwd_lcore, cpus[1], cpus[0], NB_PORTS * DEPTH_WARM);
		print_header(false);
		per_port = DEPTH_WARM;
		for (bool em : {false, true})
			for (unsigned burst : {32u, 16u, 8u}) {
				series s;
				for (int rep = 0; rep < reps; rep++)
					s.runs.push_back(run_threaded(em ? load::em_few : load::lpm, burst, 1.0));
				print_row(load_name(em ? load::em_few : load::lpm), burst, NB_PORTS * DEPTH_WARM, s, false);
			}
		printf("  (goal: 25 Mpps per forwarding core; TSC %.2f GHz)\n", (double)ovx_get_tsc_hz() / 1e9);
	}
	return 0;
}
