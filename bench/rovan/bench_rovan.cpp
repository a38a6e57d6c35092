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
 * Each mode runs on two tables side by side: LPM on the eight built-in
 * routes and on 1 Mi random prefixes (mostly /24 and /20-/23, some shorter,
 * some longer, with frames to random addresses inside them), exact match
 * on the four built-in flows and on 1 Mi generated flows (rovan's
 * --hash-entry-num 0x100000) with frames to random ones, tables a user
 * has. The four rows of a burst take turns, and the large tables' rates
 * over the small ones' and exact match over LPM are printed with their
 * goals.
 *
 * Then rovan's loop on 1, 2 and 4 forwarding lcores at once in this one
 * process, each lcore on its own queue of the four ports with its own
 * generator and sink, LPM with 8 routes at burst 32: the rate per lcore
 * over elapsed time and over the time its thread held the CPU, and the
 * per-lcore rate at 4 lcores over 1.
 *
 * Every run counts the packets it generated and those rovan sent; a run
 * that moved fewer than it timed is named at the end and the benchmark
 * exits 1.
 *
 *   bench_rovan [--cpus A,B[,C,D,E]] [packets [rows [reps]]]
 *
 * packets per run (default 10 million); each row runs reps times (default
 * 3) and prints the median rate with its range, the best as an extra
 * column, with the load average at start and end. The forwarding lcore
 * runs on the least busy CPU this process may use, the generator and sink
 * on the next, lcores 2 to 4 on the three after ("--cpus A,B,C,D,E" puts
 * forwarding on A, the generator on B, lcores 2 to 4 on C to E).
 * rows picks some rows only, for profiling one of them: "EM" or "LPM",
 * optionally with a burst ("EM:8"), optionally with the depth
 * ("EM:8:8192"); the circulating rows run only when rows is not given
 * ("all" keeps every row).
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <errno.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_harness.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_hash.h"
#include "ovx_lcore.h"
#include "ovx_lpm.h"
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
/* Forwarding lcores 1 .. MAX_FWD; lcore l receives on queue l - 1 of every
 * port and sends on its queue l (rovan gives each lcore, the main one
 * included, a transmit queue per port). */
constexpr unsigned MAX_FWD = 4;
constexpr unsigned POOL_SIZE = 32767;
constexpr unsigned FRAME_LEN = 64;

struct ovx_ring *rx_ring[NB_PORTS][MAX_FWD], *tx_ring[NB_PORTS][MAX_FWD + 1];
unsigned fwd_lcore; /* the lcore whose record and queues forward */
/* Rows that moved fewer packets than they timed, with the counts. */
std::vector<std::string> failures;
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

/* What a run forwards: the 8 built-in LPM routes or 1 Mi random prefixes,
 * or EM flows of the built-in table or of the generated one. */
enum class load { lpm, lpm_many, em_few, em_many };
constexpr uint32_t EM_MANY_FLOWS = 0x100000;
constexpr uint32_t LPM_MANY_PREFIXES = 0x100000;
/* The IPv4 exact-match tables of the two EM loads, the large route table. */
void *em_few_table, *em_many_table;
struct ovx_lpm *lpm_many_table;
/* The prefixes of the large route table, for frames to them. */
struct prefix {
	uint32_t ip;
	uint8_t depth;
};
std::vector<prefix> lpm_many_prefixes;

bool is_em(load l)
{
	return l == load::em_few || l == load::em_many;
}

const char *load_name(load l)
{
	switch (l) {
	case load::lpm:
		return "LPM";
	case load::lpm_many:
		return "LPM 1M";
	case load::em_few:
		return "EM";
	default:
		return "EM 1M";
	}
}

std::mt19937 rng(12345);

/* Generated flow i: built-in route i mod 4 with i / 4 added to its
 * destination address (rovan's generated flows). */
void write_em_frame(uint8_t *f, load l, std::mt19937 &g)
{
	const uint32_t i = l == load::em_many ? g() % EM_MANY_FLOWS : g() % NB_PORTS;
	const flow &r = em_flows[i % NB_PORTS];
	write_frame(f, r.src, r.dst + i / NB_PORTS, 6, r.sport, r.dport);
}

/* A destination inside a random prefix of the large table. */
uint32_t lpm_many_dst(std::mt19937 &g)
{
	const prefix &r = lpm_many_prefixes[g() % lpm_many_prefixes.size()];
	const uint32_t host = r.depth == 32 ? 0 : g() & (0xFFFFFFFFu >> r.depth);
	return r.ip | host;
}

/* Fills the receive rings of forwarding lcore `lc`; returns the number of
 * packets they took. */
unsigned generate(load l, unsigned lc, std::mt19937 &g)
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
				write_em_frame(f, l, g);
			} else if (l == load::lpm_many) {
				write_frame(f, 10u << 24 | 1, lpm_many_dst(g), 17, 1000, 2000);
			} else {
				const unsigned r = g() % NB_PORTS;
				write_frame(f, 10u << 24 | 1, (r + 1) << 24 | 1u << 16 | 1u << 8 | (g() & 0xFF), 17,
					    1000, 2000);
			}
		}
		const unsigned put = ovx_ring_enqueue_burst(rx_ring[p][lc - 1], (void *const *)m, per_port, nullptr);
		for (unsigned i = put; i < per_port; i++)
			ovx_pktmbuf_free(m[i]);
		total += put;
	}
	return total;
}

unsigned sink(unsigned lc)
{
	void *objs[256];
	unsigned total = 0;
	for (unsigned p = 0; p < NB_PORTS; p++) {
		unsigned n;
		while ((n = ovx_ring_dequeue_burst(tx_ring[p][lc], objs, 256, nullptr)) != 0) {
			for (unsigned i = 0; i < n; i++)
				ovx_pktmbuf_free((struct ovx_mbuf *)objs[i]);
			total += n;
		}
	}
	return total;
}

bool rx_empty(unsigned lc)
{
	for (unsigned p = 0; p < NB_PORTS; p++)
		if (ovx_ring_count(rx_ring[p][lc - 1]) != 0)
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
	double on_cpu = 1; /* the share of the counted batches' time the thread held its CPU */
};

double thread_cpu_seconds()
{
	struct timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

std::vector<void *> select_mode(load l, unsigned burst, unsigned nb_fwd = 1);
void unselect_mode(const std::vector<void *> &handles, unsigned nb_fwd = 1);

/* A row's repetition that moved fewer packets than it timed: recorded,
 * and the benchmark fails at the end. */
void check_moved(const char *row, unsigned burst, uint64_t want, uint64_t packets, uint64_t out)
{
	if (packets == want && out == packets)
		return;
	char why[200];
	snprintf(why, sizeof(why), "%s burst %u: %llu packets generated of %llu, %llu sent", row, burst,
		 (unsigned long long)packets, (unsigned long long)want, (unsigned long long)out);
	failures.push_back(why);
}

/* Batches through forwarding lcore `lc`'s queues, forwarded by rovan's own
 * round on the calling thread, generator and sink around it untimed. */
figures run_batches(load l, unsigned burst, unsigned batches, unsigned lc, std::mt19937 &g)
{
	struct rovan_lcore_conf *qconf = &lcore_conf[lc];
	struct rovan_loop_state st;
	rovan_loop_state_init(&st, lc);
	unsigned (*round)(struct rovan_lcore_conf *, struct rovan_loop_state *) =
		is_em(l) ? em_poll_round : lpm_poll_round;

	uint64_t cycles = 0, cycles_freed = 0, packets = 0, out = 0, want = 0;
	double cpu0 = 0;
	uint64_t wall0 = 0;
	for (unsigned b = 0; b < batches + 5; b++) {
		if (b == 5) {
			cpu0 = thread_cpu_seconds();
			wall0 = ovx_rdtsc();
		}
		const unsigned n = generate(l, lc, g);
		const uint64_t t0 = ovx_rdtsc();
		while (!rx_empty(lc))
			round(qconf, &st);
		rovan_drain(qconf);
		const uint64_t t1 = ovx_rdtsc();
		const unsigned got = sink(lc);
		const uint64_t t2 = ovx_rdtsc();
		if (b < 5)
			continue; /* warm-up */
		cycles += t1 - t0;
		cycles_freed += t2 - t0;
		packets += n;
		out += got;
		want += NB_PORTS * per_port;
	}
	check_moved(load_name(l), burst, want, packets, out);
	const double hz = (double)ovx_get_tsc_hz();
	const double wall = (double)(ovx_rdtsc() - wall0) / hz;
	return {(double)packets / ((double)cycles / hz) / 1e6, (double)cycles / (double)packets, packets,
		packets - out, (double)packets / ((double)cycles_freed / hz) / 1e6,
		(double)cycles_freed / (double)packets, wall > 0 ? std::min(1.0, (thread_cpu_seconds() - cpu0) / wall) : 1};
}

figures run(load l, unsigned burst, unsigned batches)
{
	std::vector<void *> handles = select_mode(l, burst);
	const figures f = run_batches(l, burst, batches, fwd_lcore, rng);
	unselect_mode(handles);
	return f;
}

/* One forwarding lcore's share of a run on several. */
struct lcore_job {
	load l;
	unsigned burst, batches, lcore;
	figures out;
};

int lcore_job_main(void *arg)
{
	auto *j = static_cast<lcore_job *>(arg);
	std::mt19937 g(12345 + j->lcore);
	j->out = run_batches(j->l, j->burst, j->batches, j->lcore, g);
	return 0;
}

/* The same batches on forwarding lcores 1 .. n at once, each on its own
 * queues of the four ports: the rate of each lcore. */
std::vector<figures> run_lcores(load l, unsigned burst, unsigned batches, unsigned n)
{
	std::vector<void *> handles = select_mode(l, burst, n);
	std::vector<lcore_job> jobs(n);
	for (unsigned i = 0; i < n; i++) {
		jobs[i] = {l, burst, batches, i + 1, {}};
		if (ovx_eal_remote_launch(lcore_job_main, &jobs[i], i + 1) != 0) {
			fprintf(stderr, "cannot launch lcore %u\n", i + 1);
			exit(1);
		}
	}
	std::vector<figures> out;
	for (unsigned i = 0; i < n; i++) {
		ovx_eal_wait_lcore(i + 1);
		out.push_back(jobs[i].out);
	}
	unselect_mode(handles, n);
	return out;
}

/* The real loop on the forwarding lcore; this thread is generator and sink
 * at once: what comes out of a port is given a fresh TTL and checksum and
 * goes back into the next port, so the frames circulate. */
figures run_threaded(load l, unsigned burst, double seconds)
{
	const bool em = is_em(l);
	std::vector<void *> handles = select_mode(l, burst);
	const uint64_t in_flight = generate(l, fwd_lcore, rng);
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
			const unsigned n = ovx_ring_dequeue_burst(tx_ring[p][fwd_lcore], objs, 64, nullptr);
			for (unsigned i = 0; i < n; i++) {
				uint8_t *ip = ovx_pktmbuf_mtod_offset((struct ovx_mbuf *)objs[i], uint8_t *, 14);
				ip[8] = 64;
				ip[10] = ip[11] = 0;
				put16(ip + 10, ip_checksum(ip));
			}
			packets += n;
			const unsigned q = (p + 1) % NB_PORTS;
			const unsigned put = ovx_ring_enqueue_burst(rx_ring[q][fwd_lcore - 1], objs, n, nullptr);
			for (unsigned i = put; i < n; i++)
				ovx_pktmbuf_free((struct ovx_mbuf *)objs[i]);
		}
	}
	const uint64_t t1 = ovx_rdtsc();
	__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	ovx_eal_wait_lcore(fwd_lcore);
	uint64_t left = sink(fwd_lcore);
	for (unsigned p = 0; p < NB_PORTS; p++) {
		unsigned n;
		while ((n = ovx_ring_dequeue_burst(rx_ring[p][fwd_lcore - 1], objs, 64, nullptr)) != 0) {
			for (unsigned i = 0; i < n; i++)
				ovx_pktmbuf_free((struct ovx_mbuf *)objs[i]);
			left += n;
		}
	}
	unselect_mode(handles);
	if (packets == 0 || in_flight != NB_PORTS * per_port || left != in_flight) {
		char why[160];
		snprintf(why, sizeof(why), "circulating %s burst %u: %llu forwarded, %llu of %u put in, %llu came back",
			 load_name(l), burst, (unsigned long long)packets, (unsigned long long)in_flight,
			 NB_PORTS * per_port, (unsigned long long)left);
		failures.push_back(why);
	}
	const double secs = (double)(t1 - t0) / (double)hz;
	/* The loop's core is busy all the time: its cycles per packet are the
	 * elapsed cycles over the packets it forwarded. */
	return {(double)packets / secs / 1e6, (double)(t1 - t0) / (double)packets, packets,
		in_flight > left ? in_flight - left : 0, 0, 0};
}

/* The tables and bursts of a load on forwarding lcores 1 .. nb_fwd, and
 * the software packet-type parser on their receive queues. */
std::vector<void *> select_mode(load l, unsigned burst, unsigned nb_fwd)
{
	const bool em = is_em(l);
	max_pkt_burst = burst;
	max_rx_burst = burst;
	max_tx_burst = burst / 2;
	for (unsigned lc = 1; lc <= nb_fwd; lc++) {
		struct rovan_lcore_conf *qconf = &lcore_conf[lc];
		if (em) {
			qconf->ipv4_lookup_struct = l == load::em_many ? em_many_table : em_few_table;
			qconf->ipv6_lookup_struct = em_get_ipv6_rovan_lookup_struct(0);
		} else {
			qconf->ipv4_lookup_struct =
				l == load::lpm_many ? lpm_many_table : lpm_get_ipv4_rovan_lookup_struct(0);
			qconf->ipv6_lookup_struct = lpm_get_ipv6_rovan_lookup_struct(0);
		}
	}
	rovan_rx_callback_fn cb = em ? em_cb_parse_ptype : lpm_cb_parse_ptype;
	std::vector<void *> handles;
	for (unsigned q = 0; q < nb_fwd; q++)
		for (unsigned p = 0; p < NB_PORTS; p++)
			handles.push_back(ovx_eth_add_rx_callback((uint16_t)p, (uint16_t)q, cb, nullptr));
	return handles;
}

void unselect_mode(const std::vector<void *> &handles, unsigned nb_fwd)
{
	for (unsigned q = 0; q < nb_fwd; q++)
		for (unsigned p = 0; p < NB_PORTS; p++)
			ovx_eth_remove_rx_callback((uint16_t)p, (uint16_t)q,
						   (const struct ovx_eth_rxtx_callback *)handles[q * NB_PORTS + p]);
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

/* One row's rate over another's, pass by pass (each pass runs the rows
 * of a burst back to back); `goal` the least ratio asked, 0 for none. */
void print_ratio(const char *what, unsigned burst, unsigned in_flight, const series &a, const series &b, double goal)
{
	std::vector<double> r;
	for (size_t i = 0; i < a.runs.size() && i < b.runs.size(); i++)
		r.push_back(a.runs[i].mpps / b.runs[i].mpps);
	if (r.empty())
		return;
	printf("  %-6s %6u %10u  %s: %s", "", burst, in_flight, what, bench::format(bench::summarize(r)).c_str());
	if (goal > 0)
		printf(" (goal at least %.1f)", goal);
	printf("\n");
	fflush(stdout);
}

/* The large route table: LPM_MANY_PREFIXES distinct random prefixes, most
 * of them /24 and /20-/23, some /16-/19 and some longer than /24 (those
 * take second-level groups), their next hops spread over the four ports. */
struct ovx_lpm *many_prefixes_table()
{
	struct ovx_lpm_config c = {};
	c.max_rules = LPM_MANY_PREFIXES + 1024;
	c.number_tbl8s = 1 << 16;
	struct ovx_lpm *t = ovx_lpm_create("bench_lpm_1m", 0, &c);
	if (t == nullptr)
		return nullptr;
	std::mt19937 g(777);
	std::unordered_set<uint64_t> seen;
	lpm_many_prefixes.reserve(LPM_MANY_PREFIXES);
	while (lpm_many_prefixes.size() < LPM_MANY_PREFIXES) {
		const unsigned r = g() % 100;
		const uint8_t depth = (uint8_t)(r < 60 ? 24 : r < 85 ? 20 + g() % 4 : r < 95 ? 16 + g() % 4 : 25 + g() % 4);
		const uint32_t ip = g() & ~(0xFFFFFFFFu >> depth);
		if (!seen.insert((uint64_t)ip << 8 | depth).second)
			continue;
		const int rc = ovx_lpm_add(t, ip, depth, (uint32_t)(lpm_many_prefixes.size() % NB_PORTS));
		if (rc == -ENOSPC && depth > 24)
			continue; /* second-level groups used up: a shorter one instead */
		if (rc < 0)
			return nullptr;
		lpm_many_prefixes.push_back({ip, depth});
	}
	return t;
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
	/* lcore 0 generates and sinks, lcore 1 forwards: on the idlest CPU;
	 * lcores 2 to 4 forward beside it in the rows on several lcores. */
	std::vector<unsigned> cpus = bench::choose_cpus(1 + MAX_FWD, argc, argv);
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
		bool made = true;
		for (unsigned q = 0; q < MAX_FWD; q++) {
			snprintf(n, sizeof(n), "brx%u.%u", p, q);
			rx_ring[p][q] = ovx_ring_create(n, RING_SIZE, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
			made &= rx_ring[p][q] != nullptr;
		}
		for (unsigned q = 0; q <= MAX_FWD; q++) {
			snprintf(n, sizeof(n), "btx%u.%u", p, q);
			tx_ring[p][q] = ovx_ring_create(n, RING_SIZE, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
			made &= tx_ring[p][q] != nullptr;
		}
		snprintf(n, sizeof(n), "bp%u", p);
		if (!made || ovx_eth_from_rings(n, rx_ring[p], MAX_FWD, tx_ring[p], MAX_FWD + 1, 0) != (int)p) {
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
	std::string config = "--config=";
	for (unsigned l = 1; l <= MAX_FWD; l++)
		for (unsigned p = 0; p < NB_PORTS; p++)
			config += (config.back() == '=' ? "(" : ",(") + std::to_string(p) + "," + std::to_string(l - 1) +
				  "," + std::to_string(l) + ")";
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
	lpm_many_table = many_prefixes_table();
	if (lpm_many_table == nullptr) {
		fprintf(stderr, "cannot make the table of 1 Mi prefixes\n");
		return 1;
	}
	/* The large tables' random reads pay a page walk each where their
	 * memory is not on huge pages: say how much of it is. */
	printf("tables built: %.0f MiB of this process in transparent hugepages\n", bench::thp_resident_mib());

	printf("\nrovan forwarding loop, one lcore, %u ports, %u-byte IPv4 frames; %d runs per row, the rows of a "
	       "burst taking turns (LPM with 8 routes and 1 Mi prefixes, EM with 4 and 1 Mi flows)\n",
	       NB_PORTS, FRAME_LEN, reps);
	print_header(true);
	const load loads[] = {load::lpm, load::lpm_many, load::em_few, load::em_many};
	for (unsigned depth : {DEPTH_WARM, DEPTH_COLD}) {
		per_port = depth;
		const unsigned in_flight = NB_PORTS * depth;
		const unsigned batches = (unsigned)(per_row / in_flight) + 1;
		for (unsigned burst : {32u, 16u, 8u}) {
			const bool lpm_rows = rows.keeps(false, burst, in_flight), em_rows = rows.keeps(true, burst, in_flight);
			if (!lpm_rows && !em_rows)
				continue;
			/* The machine is shared: the rows take turns, each pass
			 * in another order, so a slow moment falls on all. */
			series s[4];
			for (int rep = 0; rep < reps; rep++)
				for (unsigned k = 0; k < 4; k++) {
					const unsigned i = (k + (unsigned)rep) % 4;
					if (is_em(loads[i]) ? em_rows : lpm_rows)
						s[i].runs.push_back(run(loads[i], burst, batches));
				}
			for (unsigned i = 0; i < 4; i++)
				if (!s[i].runs.empty())
					print_row(load_name(loads[i]), burst, in_flight, s[i], true);
			print_ratio("LPM 1M prefixes / 8 routes", burst, in_flight, s[1], s[0], 0.6);
			print_ratio("EM 1M flows / 4 flows", burst, in_flight, s[3], s[2],
				    burst == 32 ? 0.7 : burst == 8 ? 0.6 : 0);
			print_ratio("EM 4 flows / LPM 8 routes", burst, in_flight, s[2], s[0], 0.8);
		}
	}

	if (rows.text == nullptr || strcmp(rows.text, "all") == 0) {
		per_port = DEPTH_WARM;
		const unsigned batches = (unsigned)(per_row / (NB_PORTS * DEPTH_WARM)) + 1;
		printf("\nthe same loop on 1, 2 and 4 forwarding lcores at once in this process (CPUs");
		for (unsigned l = 1; l <= MAX_FWD; l++)
			printf(" %u", cpus[l]);
		printf("), each on its own queue of the 4 ports, LPM with 8 routes, burst 32, %u in flight per lcore; "
		       "per-lcore rate\n",
		       NB_PORTS * DEPTH_WARM);
		/* On a shared machine an lcore's thread loses its CPU to others
		 * now and then, more often the more CPUs a row takes: beside
		 * the rate over elapsed time, the rate over the time the thread
		 * held its CPU (the elapsed rate over its share on the CPU). */
		const unsigned counts[] = {1, 2, MAX_FWD};
		std::vector<double> per_core[3], per_core_cpu[3];
		for (int rep = 0; rep < reps; rep++)
			for (unsigned k = 0; k < 3; k++) {
				const unsigned i = (k + (unsigned)rep) % 3;
				const std::vector<figures> f = run_lcores(load::lpm, 32, batches, counts[i]);
				double sum = 0, sum_cpu = 0;
				for (const figures &x : f) {
					sum += x.mpps;
					sum_cpu += x.mpps / x.on_cpu;
				}
				per_core[i].push_back(sum / (double)f.size());
				per_core_cpu[i].push_back(sum_cpu / (double)f.size());
			}
		for (unsigned i = 0; i < 3; i++)
			printf("  %u lcore%s: %s Mpps per lcore, %s Mpps per lcore on its CPU\n", counts[i],
			       counts[i] == 1 ? " " : "s", bench::format(bench::summarize(per_core[i])).c_str(),
			       bench::format(bench::summarize(per_core_cpu[i])).c_str());
		for (const bool cpu : {false, true}) {
			const std::vector<double> *v = cpu ? per_core_cpu : per_core;
			std::vector<double> r;
			for (size_t k = 0; k < v[2].size(); k++)
				r.push_back(v[2][k] / v[0][k]);
			printf("  per-lcore rate%s at %u lcores / at 1: %s (goal at least 0.9)\n", cpu ? " on its CPU" : "",
			       MAX_FWD, bench::format(bench::summarize(r)).c_str());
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
	for (const std::string &f : failures)
		fprintf(stderr, "FAILED %s\n", f.c_str());
	return failures.empty() ? 0 : 1;
}
