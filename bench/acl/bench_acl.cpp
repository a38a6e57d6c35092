/*
 * Packets per second of ACL classification against the number of rules
 * (100, 1,000, 10,000 generated 5-tuple rules in the manner of ClassBench
 * seeds: prefixes drawn around a few hundred address blocks, well-known
 * and ephemeral port ranges, TCP, UDP or any protocol), in bursts of 32,
 * against a brute-force scan of the rules in priority order and, for the
 * small sets, against libpcap's BPF filters (one compiled program per rule,
 * tried in priority order, and one program for "any rule matches"). All
 * read the same Ethernet/IPv4 frames; the results are checked to agree.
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

/* Cases timed round-robin, each round short, the best round kept. */
struct Cases {
	struct Case {
		std::string name;
		uint64_t ops;
		std::function<void()> fn;
		double best_ns = 1e300;
	};
	std::vector<Case> cases;

	void add(std::string name, uint64_t ops, std::function<void()> fn)
	{
		cases.push_back({std::move(name), ops, std::move(fn)});
	}
	void run(int rounds)
	{
		for (int r = 0; r != rounds; r++) {
			for (Case &c : cases) {
				double t0 = thread_ns();
				c.fn();
				c.best_ns = std::min(c.best_ns, (thread_ns() - t0) / (double)c.ops);
			}
		}
		for (const Case &c : cases)
			printf("  %-28s %10.1f ns/packet %10.3f Mpps\n", c.name.c_str(), c.best_ns,
			       1e3 / c.best_ns);
	}
	const Case *find(const std::string &name) const
	{
		for (const Case &c : cases)
			if (c.name == name)
				return &c;
		return nullptr;
	}
	/* Peer time over ours: how many times faster ours is. */
	void ratios(const std::string &ours, const std::vector<std::string> &peers) const
	{
		const Case *o = find(ours);
		for (const std::string &p : peers)
			if (const Case *c = find(p); o != nullptr && c != nullptr)
				printf("  ratio %-12s vs %-22s %9.1f\n", ours.c_str(), p.c_str(),
				       c->best_ns / o->best_ns);
	}
};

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
struct BruteForce {
	struct Compiled {
		uint32_t src, src_mask, dst, dst_mask;
		uint16_t sport_lo, sport_hi, dport_lo, dport_hi;
		uint8_t proto, proto_mask;
		uint32_t userdata;
	};
	std::vector<Compiled> rules;

	explicit BruteForce(std::vector<Rule5> r)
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
void add_scan(Cases &t, const char *name, const std::vector<Frame> &frames, uint64_t count,
	      Classify classify)
{
	t.add(name, count, [&frames, count, classify] {
		uint32_t sink = 0;
		for (uint64_t i = 0; i != count; i++)
			sink += classify(frames[i].b);
		bench::keep(sink);
	});
}

void bench_rules(uint32_t n, bool with_bpf)
{
	std::mt19937 rng(n);
	std::vector<Rule5> rules = generate_rules(n, rng);
	std::vector<Frame> frames = generate_frames(rules, 1u << 14, rng);
	std::vector<const uint8_t *> data;
	for (const Frame &f : frames)
		data.push_back(f.b);

	printf("\n== %u rules, bursts of %u ==\n", n, BURST);
	Cases t;

	double build_ms = 0;
	ovx_acl_ctx *ctx = build_acl(rules, &build_ms);
	if (ctx == nullptr) {
		printf("  ACL build failed\n");
		return;
	}
	printf("  ACL build: %.1f ms of processor time, %u tries, %zu bytes of tables\n", build_ms,
	       ctx->num_tries, ctx->mem_sz);

	BruteForce brute(rules);
	std::vector<uint32_t> want(frames.size()), got(frames.size());
	for (size_t i = 0; i != frames.size(); i++)
		want[i] = brute.classify(frames[i].b);
	size_t matched = std::count_if(want.begin(), want.end(), [n](uint32_t v) { return v != n; });
	printf("  packets matching a rule before the catch-all: %zu of %zu\n", matched, frames.size());

	bool neon = ovx_acl_default_classify == OVX_ACL_CLASSIFY_NEON;
	std::vector<ovx_acl_classify_method> algs = {OVX_ACL_CLASSIFY_SCALAR};
	if (neon)
		algs.push_back(OVX_ACL_CLASSIFY_NEON);
	for (auto alg : algs) {
		classify_bursts(ctx, data, got, alg);
		if (got != want)
			printf("  MISMATCH: ACL method %d disagrees with the brute-force scan\n", alg);
	}
	/* The tests' brute-force classifier: every rule checked, in the order
	 * added, the best priority kept. */
	const std::vector<acl_oracle::Rule> every = oracle_rules(rules);
	const ovx_acl_config cfg = frame_config();
	auto every_rule = [&](const uint8_t *f) {
		uint32_t res;
		acl_oracle::classify(cfg, every, f, &res, 1);
		return res;
	};
	{
		for (size_t i = 0; i < frames.size(); i += 61) {
			uint32_t res = every_rule(frames[i].b);
			if (res != want[i]) {
				printf("  MISMATCH: the two brute-force scans disagree on %zu: %u vs %u\n", i, res, want[i]);
				break;
			}
		}
	}

	const uint64_t pkts = frames.size();
	uint64_t scan_pkts = std::max<uint64_t>(256, pkts * 100 / n) & ~(uint64_t)(BURST - 1);
	t.add("acl scalar", pkts, [&] {
		classify_bursts(ctx, data, got, OVX_ACL_CLASSIFY_SCALAR);
		bench::keep(got[0]);
	});
	if (neon)
		t.add("acl neon", pkts, [&] {
			classify_bursts(ctx, data, got, OVX_ACL_CLASSIFY_NEON);
			bench::keep(got[0]);
		});
	add_scan(t, "brute force, every rule", frames, std::max<uint64_t>(64, pkts * 10 / n),
		 [&](const uint8_t *f) { return every_rule(f); });
	/* The scan a user would write for this one rule shape. */
	add_scan(t, "first-match 5-tuple scan", frames, scan_pkts,
		 [&](const uint8_t *f) { return brute.classify(f); });
	std::vector<std::string> peers = {"brute force, every rule", "first-match 5-tuple scan"};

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
			peers.push_back("bpf per rule");
			peers.push_back("bpf any-rule program");
		}
	}
#else
	(void)with_bpf;
#endif
	t.run(15);
	t.ratios("acl scalar", peers);
	if (neon)
		t.ratios("acl neon", peers);
	ovx_acl_free(ctx);
}

} // namespace

int main(int argc, char **argv)
{
	if (!bench::start_runtime(argc, argv, "bench_acl", "2048"))
		return 1;
#if !defined(OVX_BENCH_HAVE_PCAP)
	printf("libpcap not found when this benchmark was built (libpcap-dev): BPF comparison skipped\n");
#endif
	bench_rules(100, true);
	bench_rules(1000, true);
	bench_rules(10000, false);
	return 0;
}
