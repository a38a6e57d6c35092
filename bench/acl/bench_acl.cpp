/*
 * Packets per second of ACL classification against the number of rules
 * (100, 1,000, 10,000 generated 5-tuple rules in the manner of ClassBench
 * seeds: prefixes drawn around a few hundred address blocks, well-known
 * and ephemeral port ranges, TCP, UDP or any protocol), in bursts of 32,
 * against the scans a user would write instead, all compiled for this
 * rule shape:
 *   - first-match scan: rules sorted by falling priority, the first that
 *     matches wins (early exit);
 *   - every-rule scan: every rule checked, no early exit, records laid out
 *     for the scan (32 bytes, the fields in the packet's order) and the
 *     best kept with selects, no per-field dispatch;
 * against the tests' brute-force classifier (every rule, fields read and
 * dispatched on their type), and, for the small sets, against libpcap's
 * BPF filters (one compiled program per rule, tried in priority order,
 * and one program for "any rule matches"). All read the same
 * Ethernet/IPv4 frames; the results are checked to agree.
 *
 * The ACL's tables sit in the framework's memory, on transparent
 * hugepages when it runs without hugetlbfs pages (--no-huge, the default
 * here), as on the hugepages a deployment gives it.
 *
 * The cases run interleaved in 15 rounds and are timed in processor time
 * of the thread, each after an untimed pass over the same packets (so
 * that none starts on caches the case before it filled); each prints
 * median [min-max] over the rounds, the ratios
 * are the per-round ratios peer time / ACL time. The closing note gives
 * the ratios for every rule count. The ACL's scalar search is also timed
 * with two searches in flight (the interleave of the two-slot walk) to
 * show what the wider interleave brings; OVX_BENCH_ACL_SLOTS=1 adds rows
 * with 1, 4, 8 and 16 in flight. OVX_BENCH_ACL_RULES picks the rule counts
 * ("1000", "100 10000"; all three by default).
 */
#include <arpa/inet.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_acl.h"
#include "ovx_cpuflags.h"

#include "acl.h"
#include "acl_oracle.h"
#include "acl_run_scalar.h"

#if defined(OVX_BENCH_HAVE_PCAP)
#include <pcap/pcap.h>
#endif

namespace {

constexpr uint32_t BURST = 32;
constexpr uint32_t FRAME_LEN = 64;
constexpr uint32_t PROTO_OFF = 14 + 9, SRC_OFF = 14 + 12, DST_OFF = 14 + 16, PORTS_OFF = 14 + 20;

struct Rule5 {
	uint8_t proto, proto_mask;
	uint32_t src, dst;   /* host order */
	uint8_t src_len, dst_len;
	uint16_t sport_lo, sport_hi, dport_lo, dport_hi;
	int32_t priority;
	uint32_t userdata;
};

/* Processor time of this thread: the machine is shared, and a wall clock
 * would charge one case for the time another program held the core. */
double thread_ns()
{
	struct timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return ts.tv_sec * 1e9 + ts.tv_nsec;
}

constexpr int ROUNDS = 15;

/* Wraps a case in the thread's processor time. The case runs once untimed
 * first: the case before it in the round has filled the caches with its
 * own data, and the first of the round would otherwise pay for that alone. */
std::function<double()> thread_timed(std::function<void()> fn)
{
	return [fn = std::move(fn)] {
		fn();
		double t0 = thread_ns();
		fn();
		return (thread_ns() - t0) / 1e9;
	};
}

uint32_t prefix_mask(uint8_t len) { return len == 0 ? 0 : ~0u << (32 - len); }

/*
 * ClassBench-like generation, after the access-control-list seeds:
 * addresses under a pool of seed blocks (so prefixes nest and overlap),
 * destination prefixes mostly /24 to /32, sources often wild; TCP mostly,
 * then UDP, rarely any protocol; source ports mostly wild, destination
 * ports exact well-known ones, ranges or wild. The last rule is the
 * catch-all at the lowest priority, as in a firewall list.
 */
std::vector<Rule5> generate_rules(uint32_t n, std::mt19937 &rng)
{
	std::vector<uint32_t> seeds(std::max(16u, n / 16));
	for (uint32_t &s : seeds)
		s = rng();
	auto pick = [&](std::initializer_list<uint8_t> v) { return *(v.begin() + rng() % v.size()); };
	auto address = [&](uint8_t len) {
		return (seeds[rng() % seeds.size()] ^ (rng() & 0xFFFF)) & prefix_mask(len);
	};
	std::vector<Rule5> rules(n);
	std::vector<int32_t> prio(n - 1);
	for (uint32_t i = 0; i + 1 != n; i++)
		prio[i] = (int32_t)i + 1;
	std::shuffle(prio.begin(), prio.end(), rng);
	for (uint32_t i = 0; i + 1 != n; i++) {
		Rule5 &r = rules[i];
		uint32_t k = rng() % 20;
		r.proto = k < 13 ? 6 : k < 19 ? 17 : 0;
		r.proto_mask = k < 19 ? 0xFF : 0;
		r.src_len = pick({0, 0, 0, 8, 16, 24, 24, 24, 28, 32, 32, 32, 32, 32});
		r.dst_len = pick({16, 24, 24, 24, 28, 28, 32, 32, 32, 32, 32, 32});
		r.src = address(r.src_len);
		r.dst = address(r.dst_len);
		r.sport_lo = 0;
		r.sport_hi = 65535;
		if (rng() % 7 == 0)
			r.sport_lo = 1024;
		uint32_t d = r.proto_mask == 0 ? 0 : rng() % 20;
		if (d < 3) {
			r.dport_lo = 0, r.dport_hi = 65535;
		} else if (d < 14) {
			static const uint16_t wk[] = {20, 21, 22, 23, 25, 53, 80, 110, 123, 143,
						      161, 443, 445, 993, 1433, 3306, 5060, 8080};
			r.dport_lo = r.dport_hi = wk[rng() % (sizeof(wk) / sizeof(wk[0]))];
		} else if (d < 16) {
			r.dport_lo = 1024, r.dport_hi = 65535;
		} else {
			r.dport_lo = (uint16_t)(rng() % 60000);
			r.dport_hi = (uint16_t)(r.dport_lo + rng() % 1000);
		}
		r.priority = prio[i];
		r.userdata = i + 1;
	}
	rules[n - 1] = {0, 0, 0, 0, 0, 0, 0, 65535, 0, 65535, 0, n};
	return rules;
}

struct Frame {
	uint8_t b[FRAME_LEN];
};

/* Frames inside a random rule (seven in eight), or near some rule's source
 * with any destination and ports. */
std::vector<Frame> generate_frames(const std::vector<Rule5> &rules, uint32_t n, std::mt19937 &rng)
{
	std::vector<Frame> frames(n);
	for (Frame &f : frames) {
		memset(f.b, 0, sizeof(f.b));
		f.b[12] = 0x08; /* IPv4 */
		f.b[14] = 0x45;
		f.b[16] = 0;
		f.b[17] = 50;
		f.b[22] = 64;
		const Rule5 &r = rules[rng() % (rules.size() - 1)];
		bool inside = rng() % 8 != 0;
		uint8_t proto = inside && r.proto_mask ? r.proto : (rng() % 2 ? 6 : 17);
		uint32_t src = inside ? r.src | (rng() & ~prefix_mask(r.src_len)) : rules[rng() % rules.size()].src ^ (rng() & 0xFFF);
		uint32_t dst = inside ? r.dst | (rng() & ~prefix_mask(r.dst_len)) : rng();
		uint16_t sport = inside ? (uint16_t)(r.sport_lo + rng() % (r.sport_hi - r.sport_lo + 1u)) : (uint16_t)rng();
		uint16_t dport = inside ? (uint16_t)(r.dport_lo + rng() % (r.dport_hi - r.dport_lo + 1u)) : (uint16_t)rng();
		f.b[PROTO_OFF] = proto;
		uint32_t s = htonl(src), d = htonl(dst);
		uint16_t sp = htons(sport), dp = htons(dport);
		memcpy(f.b + SRC_OFF, &s, 4);
		memcpy(f.b + DST_OFF, &d, 4);
		memcpy(f.b + PORTS_OFF, &sp, 2);
		memcpy(f.b + PORTS_OFF + 2, &dp, 2);
	}
	return frames;
}

ovx_acl_config frame_config()
{
	ovx_acl_config cfg = {};
	cfg.num_categories = 1;
	cfg.num_fields = 5;
	cfg.defs[0] = {OVX_ACL_FIELD_TYPE_BITMASK, 1, 0, 0, PROTO_OFF};
	cfg.defs[1] = {OVX_ACL_FIELD_TYPE_MASK, 4, 1, 1, SRC_OFF};
	cfg.defs[2] = {OVX_ACL_FIELD_TYPE_MASK, 4, 2, 2, DST_OFF};
	cfg.defs[3] = {OVX_ACL_FIELD_TYPE_RANGE, 2, 3, 3, PORTS_OFF};
	cfg.defs[4] = {OVX_ACL_FIELD_TYPE_RANGE, 2, 4, 3, PORTS_OFF + 2};
	return cfg;
}

std::vector<acl_oracle::Rule> oracle_rules(const std::vector<Rule5> &rules)
{
	std::vector<acl_oracle::Rule> out(rules.size());
	for (size_t i = 0; i != rules.size(); i++) {
		const Rule5 &r = rules[i];
		acl_oracle::Rule &a = out[i];
		a = {};
		a.data = {1, r.priority, r.userdata};
		a.field[0].value.u8 = r.proto;
		a.field[0].mask_range.u8 = r.proto_mask;
		a.field[1].value.u32 = r.src;
		a.field[1].mask_range.u32 = r.src_len;
		a.field[2].value.u32 = r.dst;
		a.field[2].mask_range.u32 = r.dst_len;
		a.field[3].value.u16 = r.sport_lo;
		a.field[3].mask_range.u16 = r.sport_hi;
		a.field[4].value.u16 = r.dport_lo;
		a.field[4].mask_range.u16 = r.dport_hi;
	}
	return out;
}

ovx_acl_ctx *build_acl(const std::vector<Rule5> &rules, double *build_ms)
{
	char name[32];
	snprintf(name, sizeof(name), "bench_acl_%zu", rules.size());
	ovx_acl_param p = {name, -1, sizeof(acl_oracle::Rule), (uint32_t)rules.size()};
	ovx_acl_ctx *ctx = ovx_acl_create(&p);
	if (ctx == nullptr)
		return nullptr;
	std::vector<acl_oracle::Rule> ar = oracle_rules(rules);
	ovx_acl_config cfg = frame_config();
	double t0 = thread_ns();
	if (ovx_acl_add_rules(ctx, reinterpret_cast<const ovx_acl_rule *>(ar.data()),
			      (uint32_t)ar.size()) != 0 ||
	    ovx_acl_build(ctx, &cfg) != 0) {
		ovx_acl_free(ctx);
		return nullptr;
	}
	*build_ms = (thread_ns() - t0) / 1e6;
	return ctx;
}

/* The scan a user writes without a classifier: rules by falling priority,
 * the first that matches wins. */
struct FirstMatch {
	struct Compiled {
		uint32_t src, src_mask, dst, dst_mask;
		uint16_t sport_lo, sport_hi, dport_lo, dport_hi;
		uint8_t proto, proto_mask;
		uint32_t userdata;
	};
	std::vector<Compiled> rules;

	explicit FirstMatch(std::vector<Rule5> r)
	{
		std::sort(r.begin(), r.end(), [](const Rule5 &a, const Rule5 &b) { return a.priority > b.priority; });
		for (const Rule5 &x : r)
			rules.push_back({x.src, prefix_mask(x.src_len), x.dst, prefix_mask(x.dst_len), x.sport_lo,
					 x.sport_hi, x.dport_lo, x.dport_hi, x.proto, x.proto_mask, x.userdata});
	}

	uint32_t classify(const uint8_t *f) const
	{
		uint32_t src, dst;
		uint16_t sp, dp;
		memcpy(&src, f + SRC_OFF, 4);
		memcpy(&dst, f + DST_OFF, 4);
		memcpy(&sp, f + PORTS_OFF, 2);
		memcpy(&dp, f + PORTS_OFF + 2, 2);
		src = ntohl(src);
		dst = ntohl(dst);
		sp = ntohs(sp);
		dp = ntohs(dp);
		uint8_t proto = f[PROTO_OFF];
		for (const Compiled &r : rules)
			if ((src & r.src_mask) == r.src && (dst & r.dst_mask) == r.dst && sp >= r.sport_lo &&
			    sp <= r.sport_hi && dp >= r.dport_lo && dp <= r.dport_hi &&
			    (proto & r.proto_mask) == r.proto)
				return r.userdata;
		return 0;
	}
};

/*
 * The scan that checks every rule, for a user who wants no data-dependent
 * exit: rules by rising priority in records of the fields in the order
 * the packet is compared, every comparison evaluated, the last match
 * (the highest priority) kept with a select.
 */
struct EveryRule {
	struct alignas(32) Record {
		uint32_t src, src_mask, dst, dst_mask;
		uint16_t sport_lo, sport_hi, dport_lo, dport_hi;
		uint8_t proto, proto_mask;
		uint32_t userdata;
	};
	static_assert(sizeof(Record) == 32, "two records a cache line");
	std::vector<Record> rules;

	explicit EveryRule(std::vector<Rule5> r)
	{
		std::sort(r.begin(), r.end(), [](const Rule5 &a, const Rule5 &b) { return a.priority < b.priority; });
		for (const Rule5 &x : r)
			rules.push_back({x.src, prefix_mask(x.src_len), x.dst, prefix_mask(x.dst_len), x.sport_lo,
					 x.sport_hi, x.dport_lo, x.dport_hi, x.proto, x.proto_mask, x.userdata});
	}

	uint32_t classify(const uint8_t *f) const
	{
		uint32_t src, dst;
		uint16_t sp, dp;
		memcpy(&src, f + SRC_OFF, 4);
		memcpy(&dst, f + DST_OFF, 4);
		memcpy(&sp, f + PORTS_OFF, 2);
		memcpy(&dp, f + PORTS_OFF + 2, 2);
		src = ntohl(src);
		dst = ntohl(dst);
		sp = ntohs(sp);
		dp = ntohs(dp);
		const uint32_t proto = f[PROTO_OFF];
		uint32_t best = 0;
		for (const Record &r : rules) {
			/* & rather than &&: no branch per field. */
			bool m = ((src & r.src_mask) == r.src) & ((dst & r.dst_mask) == r.dst) &
				 (uint32_t(sp - r.sport_lo) <= uint32_t(r.sport_hi - r.sport_lo)) &
				 (uint32_t(dp - r.dport_lo) <= uint32_t(r.dport_hi - r.dport_lo)) &
				 ((proto & r.proto_mask) == r.proto);
			best = m ? r.userdata : best;
		}
		return best;
	}
};

#if defined(OVX_BENCH_HAVE_PCAP)
std::string ip_text(uint32_t a)
{
	char s[20];
	snprintf(s, sizeof(s), "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
	return s;
}

std::string bpf_expression(const Rule5 &r)
{
	std::string e = "ip";
	if (r.proto_mask != 0)
		e += " and ip proto " + std::to_string(r.proto);
	if (r.src_len != 0)
		e += " and src net " + ip_text(r.src) + "/" + std::to_string(r.src_len);
	if (r.dst_len != 0)
		e += " and dst net " + ip_text(r.dst) + "/" + std::to_string(r.dst_len);
	if (r.sport_lo != 0 || r.sport_hi != 65535)
		e += " and src portrange " + std::to_string(r.sport_lo) + "-" + std::to_string(r.sport_hi);
	if (r.dport_lo != 0 || r.dport_hi != 65535)
		e += " and dst portrange " + std::to_string(r.dport_lo) + "-" + std::to_string(r.dport_hi);
	return e;
}

/* One program per rule, tried by falling priority, and one program for
 * "some rule matches". */
struct Bpf {
	std::vector<bpf_program> progs;
	std::vector<uint32_t> userdata;
	bpf_program any = {};
	bool ok = true;

	explicit Bpf(std::vector<Rule5> r)
	{
		pcap_t *p = pcap_open_dead(DLT_EN10MB, 65535);
		std::sort(r.begin(), r.end(), [](const Rule5 &a, const Rule5 &b) { return a.priority > b.priority; });
		std::string all;
		for (const Rule5 &x : r) {
			bpf_program prog;
			std::string e = bpf_expression(x);
			if (pcap_compile(p, &prog, e.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
				fprintf(stderr, "pcap_compile(%s): %s\n", e.c_str(), pcap_geterr(p));
				ok = false;
				break;
			}
			progs.push_back(prog);
			userdata.push_back(x.userdata);
			/* The catch-all would make "some rule matches" trivially true. */
			if (x.priority != 0)
				all += (all.empty() ? "(" : " or (") + e + ")";
		}
		if (ok && pcap_compile(p, &any, all.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0) {
			fprintf(stderr, "pcap_compile(any): %s\n", pcap_geterr(p));
			ok = false;
		}
		pcap_close(p);
	}
	~Bpf()
	{
		for (bpf_program &p : progs)
			pcap_freecode(&p);
		pcap_freecode(&any);
	}

	uint32_t classify(const uint8_t *f) const
	{
		for (size_t i = 0; i != progs.size(); i++)
			if (bpf_filter(progs[i].bf_insns, f, FRAME_LEN, FRAME_LEN) != 0)
				return userdata[i];
		return 0;
	}
	bool any_match(const uint8_t *f) const { return bpf_filter(any.bf_insns, f, FRAME_LEN, FRAME_LEN) != 0; }
};
#endif

void classify_bursts(const ovx_acl_ctx *ctx, const std::vector<const uint8_t *> &data,
		     std::vector<uint32_t> &res, ovx_acl_classify_method alg)
{
	for (size_t i = 0; i + BURST <= data.size(); i += BURST)
		ovx_acl_classify_alg(ctx, const_cast<const uint8_t **>(data.data() + i), res.data() + i,
				     BURST, 1, alg);
}

/* A case that classifies the first `count` frames one at a time. */
template <class Classify>
void add_scan(bench::rounds &t, const char *name, const std::vector<Frame> &frames, uint64_t count,
	      Classify classify)
{
	t.add(name, count, thread_timed([&frames, count, classify] {
		uint32_t sink = 0;
		for (uint64_t i = 0; i != count; i++)
			sink += classify(frames[i].b);
		bench::keep(sink);
	}));
}

struct Summary {
	uint32_t rules;
	bench::spread mpps, oracle, first, every;
};
std::vector<Summary> summaries;

const char *ORACLE = "tests' brute-force classifier";
const char *FIRST = "first-match scan, compiled";
const char *EVERY = "every-rule scan, compiled";

void bench_rules(uint32_t n, bool with_bpf)
{
	std::mt19937 rng(n);
	std::vector<Rule5> rules = generate_rules(n, rng);
	std::vector<Frame> frames = generate_frames(rules, 1u << 14, rng);
	std::vector<const uint8_t *> data;
	for (const Frame &f : frames)
		data.push_back(f.b);

	const std::string title = std::to_string(n) + " rules, bursts of " + std::to_string(BURST);
	printf("\n-- %s --\n", title.c_str());
	bench::rounds t(title + ", ns per packet (processor time)");

	double build_ms = 0;
	ovx_acl_ctx *ctx = build_acl(rules, &build_ms);
	if (ctx == nullptr) {
		printf("  ACL build failed\n");
		return;
	}
	printf("  ACL build: %.1f ms of processor time, %u tries, %zu bytes of tables\n", build_ms,
	       ctx->num_tries, ctx->mem_sz);

	FirstMatch first(rules);
	EveryRule every(rules);
	std::vector<uint32_t> want(frames.size()), got(frames.size());
	for (size_t i = 0; i != frames.size(); i++)
		want[i] = first.classify(frames[i].b);
	size_t matched = std::count_if(want.begin(), want.end(), [n](uint32_t v) { return v != n; });
	printf("  packets matching a rule before the catch-all: %zu of %zu\n", matched, frames.size());

	bool neon = ovx_acl_default_classify == OVX_ACL_CLASSIFY_NEON;
	std::vector<ovx_acl_classify_method> algs = {OVX_ACL_CLASSIFY_SCALAR};
	if (neon)
		algs.push_back(OVX_ACL_CLASSIFY_NEON);
	for (auto alg : algs) {
		classify_bursts(ctx, data, got, alg);
		if (got != want)
			printf("  MISMATCH: ACL method %d disagrees with the first-match scan\n", alg);
	}
	auto in_flight = [&](uint32_t slots) {
		for (size_t i = 0; i + BURST <= data.size(); i += BURST)
			ovx::acl::classify_scalar_slots(ctx, const_cast<const uint8_t **>(data.data() + i),
							got.data() + i, BURST, 1, slots);
	};
	auto two_in_flight = [&] { in_flight(2); };
	two_in_flight();
	if (got != want)
		printf("  MISMATCH: the two-slot scalar walk disagrees with the first-match scan\n");
	const std::vector<acl_oracle::Rule> oracle_set = oracle_rules(rules);
	const ovx_acl_config cfg = frame_config();
	auto oracle = [&](const uint8_t *f) {
		uint32_t res;
		acl_oracle::classify(cfg, oracle_set, f, &res, 1);
		return res;
	};
	for (size_t i = 0; i < frames.size(); i++) {
		uint32_t e = every.classify(frames[i].b), o = i % 61 == 0 ? oracle(frames[i].b) : want[i];
		if (e != want[i] || o != want[i]) {
			printf("  MISMATCH: the scans disagree on packet %zu: every-rule %u, oracle %u, "
			       "first-match %u\n",
			       i, e, o, want[i]);
			break;
		}
	}

	const uint64_t pkts = frames.size();
	uint64_t scan_pkts = std::max<uint64_t>(256, pkts * 100 / n) & ~(uint64_t)(BURST - 1);
	t.add("acl scalar", pkts, thread_timed([&] {
		      classify_bursts(ctx, data, got, OVX_ACL_CLASSIFY_SCALAR);
		      bench::keep(got[0]);
	      }));
	t.add("acl scalar, 2 in flight", pkts, thread_timed([&] {
		      two_in_flight();
		      bench::keep(got[0]);
	      }));
	if (getenv("OVX_BENCH_ACL_SLOTS"))
		for (uint32_t k : {1u, 4u, 8u, 16u})
			t.add("acl scalar, " + std::to_string(k) + " in flight", pkts, thread_timed([&, k] {
				      in_flight(k);
				      bench::keep(got[0]);
			      }));
	if (neon)
		t.add("acl neon", pkts, thread_timed([&] {
			      classify_bursts(ctx, data, got, OVX_ACL_CLASSIFY_NEON);
			      bench::keep(got[0]);
		      }));
	add_scan(t, ORACLE, frames, std::max<uint64_t>(64, pkts * 10 / n),
		 [&](const uint8_t *f) { return oracle(f); });
	add_scan(t, FIRST, frames, scan_pkts, [&](const uint8_t *f) { return first.classify(f); });
	add_scan(t, EVERY, frames, scan_pkts, [&](const uint8_t *f) { return every.classify(f); });

#if defined(OVX_BENCH_HAVE_PCAP)
	std::unique_ptr<Bpf> bpf_owner;
	if (with_bpf)
		bpf_owner = std::make_unique<Bpf>(rules);
	if (bpf_owner != nullptr) {
		Bpf &bpf = *bpf_owner;
		if (bpf.ok) {
			for (size_t i = 0; i != frames.size(); i++) {
				if (bpf.classify(frames[i].b) != want[i] ||
				    bpf.any_match(frames[i].b) != (want[i] != n)) {
					printf("  MISMATCH: BPF disagrees on packet %zu\n", i);
					break;
				}
			}
			add_scan(t, "bpf per rule", frames, scan_pkts,
				 [&](const uint8_t *f) { return bpf.classify(f); });
			add_scan(t, "bpf any-rule program", frames, scan_pkts,
				 [&](const uint8_t *f) { return (uint32_t)bpf.any_match(f); });
		}
	}
#else
	(void)with_bpf;
#endif
	t.run(ROUNDS);
	/* Against the ACL: "N x the time of acl scalar" is how many times
	 * faster the ACL is. */
	t.print("acl scalar");
	if (neon)
		t.print("acl neon");
	summaries.push_back({n, bench::rate_of(t.ns("acl scalar"), 1e3), t.ratio_spread(ORACLE, "acl scalar"),
			     t.ratio_spread(FIRST, "acl scalar"), t.ratio_spread(EVERY, "acl scalar")});
	ovx_acl_free(ctx);
}

void print_summary()
{
	printf("\n== ACL scalar, bursts of %u: Mpps and peer time / ACL time, median [min-max] of %d "
	       "rounds ==\n",
	       BURST, ROUNDS);
	printf("  %6s  %-22s %-24s %-24s %-24s\n", "rules", "Mpps", "vs brute-force oracle",
	       "vs first-match scan", "vs every-rule scan");
	for (const Summary &s : summaries)
		printf("  %6u  %-22s %-24s %-24s %-24s\n", s.rules, bench::format(s.mpps).c_str(),
		       bench::format(s.oracle, "%.1f").c_str(), bench::format(s.first, "%.2f").c_str(),
		       bench::format(s.every, "%.1f").c_str());
	for (const Summary &s : summaries)
		if (s.rules == 1000)
			printf("  goal at 1,000 rules: >= 20x the every-rule scan (%s: %.1f), >= 4x the "
			       "first-match scan (%s: %.2f)\n",
			       s.every.median >= 20 ? "met" : "not met", s.every.median,
			       s.first.median >= 4 ? "met" : "not met", s.first.median);
}

} // namespace

int main(int argc, char **argv)
{
	if (!bench::start_runtime(argc, argv, "bench_acl", "2048"))
		return 1;
	/* The tables on 2 MiB pages, as in hugepage memory, also under
	 * --no-huge. */
	bench::thp_runtime_memory();
#if !defined(OVX_BENCH_HAVE_PCAP)
	printf("libpcap not found when this benchmark was built (libpcap-dev): BPF comparison skipped\n");
#endif
	/* OVX_BENCH_ACL_RULES="1000" (a list) runs only those rule counts. */
	const char *only = getenv("OVX_BENCH_ACL_RULES");
	const std::string list = " " + std::string(only != nullptr ? only : "100 1000 10000") + " ";
	for (uint32_t n : {100u, 1000u, 10000u})
		if (list.find(" " + std::to_string(n) + " ") != std::string::npos)
			bench_rules(n, n <= 1000);
	print_summary();
	printf("transparent hugepages resident: %.0f MiB\n", bench::thp_resident_mib());
	return 0;
}
