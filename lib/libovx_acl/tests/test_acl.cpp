/* ACL contexts and rules, the build's checks and limits, and the searches
 * held against a brute-force classifier over random rule sets. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "acl.h"
#include "acl_oracle.h"
#include "acl_run_scalar.h"
#include "log_capture.h"
#include "ovx_acl.h"
#include "ovx_cpuflags.h"
#include "ovx_errno.h"
#include "ovx_test_env.h"
#include "ovx_log.h"
#include "test_tables.h"

namespace {

using acl_oracle::Rule;

/* Runs are cut down where every step is slow: sanitizers and emulation. */
unsigned scaled(unsigned native)
{
	unsigned div = 1;
#if defined(__SANITIZE_ADDRESS__)
	div *= 4;
#endif
	if (ovx_test::under_emulation())
		div *= 8;
	// The divisors multiply: with the address sanitizer under emulation, 2000 runs become 2000 /
	// 32 = 62. The lower bound of 1 keeps a test from looping zero times, and so passing unseen,
	// when native is smaller than the divisor.
	return std::max(1u, native / div);
}

/* 1-byte field 0 (the protocol), then 4-byte words at offsets 1, 5, ...,
 * like an IPv4 5-tuple: source, destination, ports. */
ovx_acl_config five_tuple_config(uint32_t categories = 1)
{
	ovx_acl_config cfg = {};
	cfg.num_categories = categories;
	cfg.num_fields = 5;
	// Each entry gives type, size, field index, input word and byte offset, in that order. The
	// field index selects the slot in the rule; the offset selects the bytes in the packet.
	cfg.defs[0] = {OVX_ACL_FIELD_TYPE_BITMASK, 1, 0, 0, 0};
	cfg.defs[1] = {OVX_ACL_FIELD_TYPE_MASK, 4, 1, 1, 1};
	cfg.defs[2] = {OVX_ACL_FIELD_TYPE_MASK, 4, 2, 2, 5};
	// Both ports share input word 3. Two bytes at 9 and two at 11 fill its four bytes without a
	// gap, which the build demands of each word after the first.
	cfg.defs[3] = {OVX_ACL_FIELD_TYPE_RANGE, 2, 3, 3, 9};
	cfg.defs[4] = {OVX_ACL_FIELD_TYPE_RANGE, 2, 4, 3, 11};
	return cfg;
}

// Makes a rule that accepts every five_tuple_config packet, so a test only narrows the fields it
// is about. The default category mask of 1 puts the rule in category 0 alone.
Rule any_rule(uint32_t userdata, int32_t priority, uint32_t categories = 1)
{
	Rule r = {};
	r.data = {categories, priority, userdata};
	r.field[1].mask_range.u32 = 0;
	r.field[2].mask_range.u32 = 0;
	// Unlike a zero mask or a zero prefix, a zeroed range is not wild: it accepts the value 0
	// alone. The upper bounds therefore have to be set.
	r.field[3].mask_range.u16 = 0xFFFF;
	r.field[4].mask_range.u16 = 0xFFFF;
	return r;
}

// The zeroed 64 bytes cover every layout used here: the widest, nine four-byte words after the
// first byte, ends at 1 + 9 * 4 = 37.
struct Packet {
	uint8_t b[64] = {};
};

// Writes the fields in network order at the offsets of five_tuple_config, the way
// acl_oracle::packet_value reads them back. Source 0x0A010203 becomes bytes 0A 01 02 03 at offsets
// 1 to 4.
Packet five_tuple_packet(uint8_t proto, uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport)
{
	Packet p;
	p.b[0] = proto;
	for (int i = 0; i != 4; i++) {
		p.b[1 + i] = (uint8_t)(src >> (24 - 8 * i));
		p.b[5 + i] = (uint8_t)(dst >> (24 - 8 * i));
	}
	p.b[9] = (uint8_t)(sport >> 8);
	p.b[10] = (uint8_t)sport;
	p.b[11] = (uint8_t)(dport >> 8);
	p.b[12] = (uint8_t)dport;
	return p;
}

class AclTest : public TableTest<struct ovx_acl_ctx, ovx_acl_free> {
protected:
	/* Whether the build carries the NEON search: a built context answers
	 * -ENOTSUP where it does not. */
	static bool neon_compiled()
	{
		// Holds -1 until the first call has probed, then 0 or 1, so the probe context is made once
		// per process however many tests ask.
		static int compiled = -1;
		if (compiled < 0) {
			ovx_acl_param p = {"neon_probe", -1, sizeof(Rule), 1};
			ovx_acl_ctx *ctx = ovx_acl_create(&p);
			ovx_acl_config cfg = five_tuple_config();
			Rule r = any_rule(1, 1);
			EXPECT_EQ(ovx_acl_add_rules(ctx, reinterpret_cast<const ovx_acl_rule *>(&r), 1), 0);
			EXPECT_EQ(ovx_acl_build(ctx, &cfg), 0);
			Packet pkt;
			const uint8_t *data[1] = {pkt.b};
			uint32_t res;
			// Only the return code counts here. A true answer says that the search is in the
			// build, not that this processor reports NEON; tests that need both also ask
			// ovx_cpu_get_flag_enabled.
			compiled = ovx_acl_classify_alg(ctx, data, &res, 1, 1, OVX_ACL_CLASSIFY_NEON) == 0;
			ovx_acl_free(ctx);
		}
		return compiled == 1;
	}

	ovx_acl_ctx *create(const char *name, uint32_t max_rules, uint32_t rule_size = sizeof(Rule))
	{
		// rule_size is the stride of the records handed to add, so it has to be sizeof(Rule)
		// wherever a test goes on to add several rules. Other sizes are for the tests of refusals
		// and of the dump.
		ovx_acl_param p = {name, -1, rule_size, max_rules};
		return keep(ovx_acl_create(&p));
	}

	static int add(ovx_acl_ctx *ctx, const std::vector<Rule> &rules)
	{
		// The cast relies on Rule starting with the rule data and having its fields at the same
		// offset as ovx_acl_rule, which the static_assert beside Rule enforces.
		return ovx_acl_add_rules(ctx, reinterpret_cast<const ovx_acl_rule *>(rules.data()),
					 (uint32_t)rules.size());
	}

	/* A context holding `rules`, built with cfg; null when any step fails. */
	ovx_acl_ctx *built(const char *name, const std::vector<Rule> &rules, const ovx_acl_config &cfg)
	{
		// The capacity is exactly the number of rules given. On a later failure the caller gets
		// null, but the context has already gone through keep and stays listed under its name.
		ovx_acl_ctx *ctx = create(name, (uint32_t)rules.size());
		if (ctx == nullptr || add(ctx, rules) != 0 || ovx_acl_build(ctx, &cfg) != 0)
			return nullptr;
		return ctx;
	}

	/* Results of every packet with one method, `categories` per packet. */
	static int classify(const ovx_acl_ctx *ctx, const std::vector<Packet> &pkts,
			    std::vector<uint32_t> *out, uint32_t categories,
			    ovx_acl_classify_method alg = OVX_ACL_CLASSIFY_SCALAR, uint32_t burst = 64)
	{
		// The fill value makes a result the search did not write differ from the expected one.
		// With 0 categories the vector still gets one entry per packet, so it is not empty.
		out->assign(pkts.size() * std::max(categories, 1u), 0xDEADBEEF);
		// Splits the packets into calls of at most `burst`: 100 packets with a burst of 64 give
		// calls of 64 and 36. Packet i's results start at i * categories, whatever the split.
		for (size_t i = 0; i < pkts.size(); i += burst) {
			uint32_t n = (uint32_t)std::min<size_t>(burst, pkts.size() - i);
			std::vector<const uint8_t *> data;
			for (uint32_t k = 0; k != n; k++)
				data.push_back(pkts[i + k].b);
			int rc = ovx_acl_classify_alg(ctx, data.data(), out->data() + i * categories, n,
						      categories, alg);
			// The first failing call ends the run, leaving the results of later packets at the
			// fill value.
			if (rc != 0)
				return rc;
		}
		return 0;
	}

	static uint32_t classify_one(const ovx_acl_ctx *ctx, const Packet &p)
	{
		// Uses the defaults of classify, so this is the scalar search with a single category.
		std::vector<uint32_t> out;
		EXPECT_EQ(classify(ctx, {p}, &out, 1), 0);
		return out[0];
	}
};

TEST_F(AclTest, CreateFindFree)
{
	// Cleared before each refused call, so that the EINVAL checked afterwards comes from that call
	// and not from an earlier one.
	ovx_errno = 0;
	EXPECT_EQ(ovx_acl_create(nullptr), nullptr);
	EXPECT_EQ(ovx_errno, EINVAL);
	ovx_acl_param nameless = {nullptr, -1, sizeof(Rule), 4};
	ovx_errno = 0;
	EXPECT_EQ(ovx_acl_create(&nameless), nullptr);
	EXPECT_EQ(ovx_errno, EINVAL);

	ovx_acl_ctx *a = create("ctx_a", 4);
	ASSERT_NE(a, nullptr);
	/* The listed context comes back, whatever the sizes. */
	ovx_acl_param other = {"ctx_a", -1, 64, 1000};
	EXPECT_EQ(ovx_acl_create(&other), a);
	// Still 4 and not 1000: the second create neither resizes the listed context nor reports the
	// difference.
	EXPECT_EQ(a->max_rules, 4u);
	EXPECT_EQ(ovx_acl_find_existing("ctx_a"), a);

	/* A long name is cut in the context, so it does not find it again. */
	std::string longname(40, 'x');
	ovx_acl_ctx *l = create(longname.c_str(), 4);
	ASSERT_NE(l, nullptr);
	EXPECT_EQ(std::string(l->name), longname.substr(0, 31));
	EXPECT_EQ(ovx_acl_find_existing(longname.c_str()), nullptr);

	/* The largest rule area is formed in 64 bits, not wrapped to a few
	 * bytes: the allocation is refused rather than under-sized. */
	ovx_acl_param huge = {"ctx_huge", -1, 0x10000, 0x10001};
	// 65536 bytes times 65537 rules is 4295032832. Cut to 32 bits that would be 65536, an
	// allocation that would succeed and then hold a single rule.
	ovx_errno = 0;
	EXPECT_EQ(keep(ovx_acl_create(&huge)), nullptr);
	EXPECT_EQ(ovx_errno, ENOMEM);

	ovx_acl_free(nullptr);
	// This context lives on the stack, so a free that did not look it up in the list first would
	// hand stack memory to the allocator.
	ovx_acl_ctx stray = {};
	ovx_acl_free(&stray); /* not listed: left alone */
	ovx_acl_free(a);
	// The context was registered through keep and has just been freed by hand, so its pointer must
	// not stay among the fixture's tables.
	tables_.erase(std::find(tables_.begin(), tables_.end(), a));
}

TEST_F(AclTest, AddRulesChecksEveryRuleFirst)
{
	ovx_acl_ctx *ctx = create("add", 3);
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(ovx_acl_add_rules(nullptr, nullptr, 0), -EINVAL);
	EXPECT_EQ(ovx_acl_add_rules(ctx, nullptr, 1), -EINVAL);

	struct {
		uint32_t mask;
		int32_t priority;
	} bad[] = {{0, 1}, {0xFFFF0000, 1}, {1, -1}, {1, OVX_ACL_MAX_PRIORITY + 1}};
	for (auto &b : bad) {
		// The bad rule stands behind a good one. With num_rules still 0 afterwards, the good rule
		// was not added either: a batch goes in whole or not at all. The four cases are no
		// category, only categories above the sixteenth, a negative priority and one above the
		// maximum.
		std::vector<Rule> rules = {any_rule(1, 1), any_rule(2, 1)};
		rules[1].data.category_mask = b.mask;
		rules[1].data.priority = b.priority;
		LogCapture log;
		EXPECT_EQ(add(ctx, rules), -EINVAL) << b.mask << " " << b.priority;
		// The message counts rules from 1, so index 1 is reported as #2.
		EXPECT_TRUE(log.has("ACL: ovx_acl_add_rules(add): rule #2 is invalid\n")) << log.text();
		EXPECT_EQ(ctx->num_rules, 0u);
	}
	// Both ends of the priority range, 0 and the maximum, are accepted.
	EXPECT_EQ(add(ctx, {any_rule(1, OVX_ACL_MAX_PRIORITY), any_rule(2, 0)}), 0);
	// Two of three places are taken, so a batch of two is refused whole instead of filling the
	// last place. The single rule that follows still fits.
	EXPECT_EQ(add(ctx, {any_rule(3, 1), any_rule(4, 1)}), -ENOMEM);
	EXPECT_EQ(ctx->num_rules, 2u);
	EXPECT_EQ(add(ctx, {any_rule(3, 1)}), 0);
	EXPECT_EQ(ctx->num_rules, 3u);
	ovx_acl_reset_rules(ctx);
	EXPECT_EQ(ctx->num_rules, 0u);

	/* A record smaller than the rule data cannot be checked. */
	ovx_acl_ctx *tiny = create("add_tiny", 4, 8);
	ASSERT_NE(tiny, nullptr);
	EXPECT_EQ(add(tiny, {any_rule(1, 1)}), -EINVAL);
}

TEST_F(AclTest, DispatchChecks)
{
	ovx_acl_ctx *ctx = create("dispatch", 4);
	ASSERT_NE(ctx, nullptr);
	Packet p = five_tuple_packet(6, 1, 2, 3, 4);
	const uint8_t *data[1] = {p.b};
	uint32_t res[16];
	/* No tables yet: refused instead of searching from nothing. */
	EXPECT_EQ(ovx_acl_classify(ctx, data, res, 1, 1), -EINVAL);
	EXPECT_EQ(ovx_acl_classify(nullptr, data, res, 1, 1), -EINVAL);

	ovx_acl_config cfg = five_tuple_config(2);
	// Mask 3 puts the rule in categories 0 and 1, the two that cfg builds.
	ASSERT_EQ(add(ctx, {any_rule(7, 1, 3)}), 0);
	ASSERT_EQ(ovx_acl_build(ctx, &cfg), 0);
	// A search takes 1 category or a multiple of 4 up to 16. The list has counts that are no
	// multiple of 4, and 20 and 32, which are but exceed the limit.
	for (uint32_t bad : {2u, 3u, 5u, 17u, 20u, 32u})
		EXPECT_EQ(ovx_acl_classify(ctx, data, res, 1, bad), -EINVAL) << bad;
	// No categories or no packets is a successful search with nothing to do, not an error.
	EXPECT_EQ(ovx_acl_classify(ctx, data, res, 1, 0), 0);
	EXPECT_EQ(ovx_acl_classify(ctx, data, res, 0, 4), 0);

	// Filled so that the check of res[4] shows that a search for four categories writes four
	// results and no more.
	std::fill(std::begin(res), std::end(res), 0xDEADBEEF);
	ASSERT_EQ(ovx_acl_classify(ctx, data, res, 1, 4), 0);
	EXPECT_EQ(res[0], 7u);
	EXPECT_EQ(res[1], 7u);
	EXPECT_EQ(res[2], 0u); /* built for two categories */
	EXPECT_EQ(res[3], 0u);
	EXPECT_EQ(res[4], 0xDEADBEEF);

	for (auto alg : {OVX_ACL_CLASSIFY_SSE, OVX_ACL_CLASSIFY_AVX2, OVX_ACL_CLASSIFY_ALTIVEC})
		EXPECT_EQ(ovx_acl_classify_alg(ctx, data, res, 1, 1, alg), -ENOTSUP);
	// The value 6 lies outside the known methods and gives -EINVAL, whereas a known method that
	// cannot run here gives -ENOTSUP.
	EXPECT_EQ(ovx_acl_classify_alg(ctx, data, res, 1, 1, (ovx_acl_classify_method)6), -EINVAL);
	EXPECT_EQ(ovx_acl_classify_alg(ctx, data, res, 1, 1, OVX_ACL_CLASSIFY_NEON),
		  neon_compiled() ? 0 : -ENOTSUP);
	EXPECT_EQ(ovx_acl_set_ctx_classify(nullptr, OVX_ACL_CLASSIFY_SCALAR), -EINVAL);
	EXPECT_EQ(ovx_acl_set_ctx_classify(ctx, (ovx_acl_classify_method)6), -EINVAL);
	// Choosing a method does not check that it can run: SSE is accepted here, and the refusal
	// comes only from the next search.
	EXPECT_EQ(ovx_acl_set_ctx_classify(ctx, OVX_ACL_CLASSIFY_SSE), 0);
	EXPECT_EQ(ovx_acl_classify(ctx, data, res, 1, 1), -ENOTSUP);
}

/* NEON is the default only where the build carries it and the processor
 * runs it; otherwise new contexts classify with the scalar search. */
TEST_F(AclTest, DefaultMethodFollowsTheProcessor)
{
	bool neon = neon_compiled() && ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) == 1;
	EXPECT_EQ(ovx_acl_default_classify, neon ? OVX_ACL_CLASSIFY_NEON : OVX_ACL_CLASSIFY_SCALAR);
	ovx_acl_ctx *ctx = built("default_alg", {any_rule(9, 1)}, five_tuple_config());
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(ctx->alg, ovx_acl_default_classify);
	Packet p = five_tuple_packet(17, 1, 2, 3, 4);
	const uint8_t *data[1] = {p.b};
	uint32_t res = 0;
	EXPECT_EQ(ovx_acl_classify(ctx, data, &res, 1, 1), 0);
	EXPECT_EQ(res, 9u);
}

TEST_F(AclTest, BuildRefusesBadConfigurations)
{
	const ovx_acl_config good = five_tuple_config();
	ovx_acl_ctx *ctx = built("badcfg", {any_rule(1, 1)}, good);
	ASSERT_NE(ctx, nullptr);

	// One configuration fault each. `edit` changes a copy of the good configuration, and a null
	// `message` means that only the return code is checked. Among the word cases, moving field 4
	// to input word 4 leaves words 3 and 4 with two bytes each, and offset 12 leaves byte 11 of
	// the packet unused inside word 3.
	struct Case {
		const char *what;
		void (*edit)(ovx_acl_config &);
		const char *message;
	} cases[] = {
		{"0 categories", [](ovx_acl_config &c) { c.num_categories = 0; }, nullptr},
		{"17 categories", [](ovx_acl_config &c) { c.num_categories = 17; }, nullptr},
		{"0 fields", [](ovx_acl_config &c) { c.num_fields = 0; }, nullptr},
		{"65 fields", [](ovx_acl_config &c) { c.num_fields = 65; }, nullptr},
		{"type 3", [](ovx_acl_config &c) { c.defs[2].type = 3; c.defs[2].size = 3; },
		 "ACL: ACL context: badcfg, invalid type: 3 for 2-th field\n"},
		{"size 3", [](ovx_acl_config &c) { c.defs[1].size = 3; },
		 "ACL: ACL context: badcfg, invalid size: 3 for 1-th field\n"},
		{"field 0 of 2 bytes", [](ovx_acl_config &c) { c.defs[0].size = 2; }, "input word"},
		{"field 0 shares its word", [](ovx_acl_config &c) { c.defs[1].input_index = 0; },
		 "input word"},
		{"word of 2 bytes", [](ovx_acl_config &c) { c.defs[4].input_index = 4; }, "input word"},
		{"word of 8 bytes", [](ovx_acl_config &c) { c.defs[1].size = 8; }, "input word"},
		{"gap in a word", [](ovx_acl_config &c) { c.defs[4].offset = 12; }, "input word"},
		{"rule too small for field index",
		 [](ovx_acl_config &c) { c.defs[4].field_index = acl_oracle::MAX_FIELDS; },
		 "does not hold field index 20"},
	};
	for (const Case &c : cases) {
		// A fresh copy for each case, so that faults do not add up and the logged message belongs
		// to this edit alone.
		ovx_acl_config cfg = good;
		c.edit(cfg);
		LogCapture log;
		EXPECT_EQ(ovx_acl_build(ctx, &cfg), -EINVAL) << c.what;
		if (c.message != nullptr) {
			EXPECT_TRUE(log.has(c.message)) << c.what << ": " << log.text();
		}
		/* Refused before the old tables go. */
		EXPECT_EQ(ctx->num_tries, 1u) << c.what;
	}
	EXPECT_EQ(ovx_acl_build(nullptr, &good), -EINVAL);
	EXPECT_EQ(ovx_acl_build(ctx, nullptr), -EINVAL);
}

TEST_F(AclTest, BuildRefusesRulesItCannotMatch)
{
	ovx_acl_ctx *ctx = create("badrules", 4);
	ASSERT_NE(ctx, nullptr);
	ovx_acl_config cfg = five_tuple_config(2);
	EXPECT_EQ(ovx_acl_build(ctx, &cfg), -EINVAL); /* no rules */
	// Category 5 is legal when the rule is added, but lies outside the two categories of cfg, so
	// the build is left without a rule to work on.
	ASSERT_EQ(add(ctx, {any_rule(1, 1, 1u << 5)}), 0);
	EXPECT_EQ(ovx_acl_build(ctx, &cfg), -EINVAL); /* none in categories 0 and 1 */

	// Both faults pass ovx_acl_add_rules, because the meaning of a field is known only once the
	// build gets its definitions. A prefix of 33 exceeds the 32 bits of the field, and the range
	// 100 to 99 is empty.
	Rule long_prefix = any_rule(2, 1);
	long_prefix.field[1].mask_range.u32 = 33;
	Rule reversed = any_rule(3, 1);
	reversed.field[3].value.u16 = 100;
	reversed.field[3].mask_range.u16 = 99;
	for (const Rule &r : {long_prefix, reversed}) {
		// Starts over so that each fault is tested alone and is rule #2 in the message.
		ovx_acl_reset_rules(ctx);
		ASSERT_EQ(add(ctx, {any_rule(1, 1), r}), 0);
		LogCapture log;
		EXPECT_EQ(ovx_acl_build(ctx, &cfg), -EINVAL);
		EXPECT_TRUE(log.has("ACL: acl_bld(badrules): rule #2 is invalid")) << log.text();
		EXPECT_EQ(ctx->num_tries, 0u);
		EXPECT_EQ(ctx->mem, nullptr);
	}
}

TEST_F(AclTest, MaxSizeRetriesDownTheNodeLimits)
{
	ovx_acl_ctx *ctx = create("maxsize", 64);
	ASSERT_NE(ctx, nullptr);
	std::vector<Rule> rules;
	for (uint32_t i = 0; i != 40; i++) {
		Rule r = any_rule(i + 1, (int32_t)i);
		r.field[1].value.u32 = 0x0A000000 | i << 8;
		r.field[1].mask_range.u32 = 24;
		r.field[4].value.u16 = (uint16_t)(1000 + i);
		r.field[4].mask_range.u16 = (uint16_t)(1000 + 3 * i);
		rules.push_back(r);
	}
	ASSERT_EQ(add(ctx, rules), 0);
	ovx_acl_config cfg = five_tuple_config();
	ASSERT_EQ(ovx_acl_build(ctx, &cfg), 0);
	// The size of an unlimited build, used below as the exact limit: a max_size equal to it
	// passes, one byte less fails.
	size_t total = ctx->mem_sz;

	cfg.max_size = total;
	EXPECT_EQ(ovx_acl_build(ctx, &cfg), 0);
	EXPECT_EQ(ctx->mem_sz, total);
	EXPECT_EQ(ctx->config.max_size, total);

	// The node limit lines are logged at debug level. The old level is kept and put back so that
	// later tests log as before.
	int saved_level = ovx_log_get_level(OVX_LOGTYPE_ACL);
	ovx_log_set_level(OVX_LOGTYPE_ACL, OVX_LOG_DEBUG);
	// No node limit yields tables this small, so the build halves the limit from 16384 down to
	// 2048, does not try 1024, and gives up with -ERANGE.
	cfg.max_size = total - 1;
	std::string text;
	{
		LogCapture log;
		EXPECT_EQ(ovx_acl_build(ctx, &cfg), -ERANGE);
		text = log.text();
	}
	ovx_log_set_level(OVX_LOGTYPE_ACL, (uint32_t)saved_level);
	for (const char *limit : {"16384", "8192", "4096", "2048"})
		EXPECT_NE(text.find(std::string("node limit for tree split: ") + limit + "\n"),
			  std::string::npos)
			<< limit;
	EXPECT_EQ(text.find("node limit for tree split: 1024"), std::string::npos);
	EXPECT_NE(text.find("exceeds max_size limit"), std::string::npos);
	// Unlike a refused configuration, running out of size comes after the earlier tables were
	// dropped. The context ends with no tables and an empty configuration, and searches on it are
	// refused.
	EXPECT_EQ(ctx->num_tries, 0u);
	EXPECT_EQ(ctx->mem, nullptr);
	EXPECT_EQ(ctx->config.num_fields, 0u);
	Packet p = five_tuple_packet(6, 1, 2, 3, 4);
	const uint8_t *data[1] = {p.b};
	uint32_t res;
	EXPECT_EQ(ovx_acl_classify(ctx, data, &res, 1, 1), -EINVAL);
}

TEST_F(AclTest, ResetLeavesNothing)
{
	ovx_acl_ctx *ctx = built("reset", {any_rule(5, 1)}, five_tuple_config());
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(ctx->config.num_fields, 5u);
	// Drops rules, tables and configuration together, where ovx_acl_reset_rules is used elsewhere
	// to empty the rule list before adding a new set.
	ovx_acl_reset(ctx);
	ovx_acl_reset(nullptr);
	EXPECT_EQ(ctx->num_rules, 0u);
	EXPECT_EQ(ctx->num_tries, 0u);
	EXPECT_EQ(ctx->mem, nullptr);
	EXPECT_EQ(ctx->config.num_fields, 0u);
}

TEST_F(AclTest, DumpPrintsTheContext)
{
	ovx_acl_ctx *ctx = create("dumped", 7, 48);
	ASSERT_NE(ctx, nullptr);
	char expect[512];
	snprintf(expect, sizeof(expect),
		 "acl context <dumped>@%p\n  socket_id=-1\n  alg=%d\n  max_rules=7\n  rule_size=48\n"
		 "  num_rules=0\n  num_categories=0\n  num_tries=0\n",
		 static_cast<void *>(ctx), ctx->alg);
	testing::internal::CaptureStdout();
	ovx_acl_dump(ctx);
	// Prints nothing for null, since the captured text has to equal the dump of the one context.
	ovx_acl_dump(nullptr);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), expect);
	testing::internal::CaptureStdout();
	ovx_acl_list_dump();
	// Other contexts may be listed as well, so the text is searched for and not compared whole.
	EXPECT_NE(testing::internal::GetCapturedStdout().find(expect), std::string::npos);
}

/* Edge cases of the tables: a range over the whole field, a range whose
 * bytes only cover as a product at the edges, prefixes of 0 and of the
 * full width, a fully wild word dropped from the search, and two rules on
 * one path resolved per category. */
TEST_F(AclTest, FieldsMatchExactly)
{
	ovx_acl_ctx *ctx = create("fields", 16);
	ASSERT_NE(ctx, nullptr);
	ovx_acl_config cfg = five_tuple_config(2);
	cfg.defs[1].type = OVX_ACL_FIELD_TYPE_RANGE; /* source as a 4-byte range */
	Rule wide = any_rule(1, 1, 3);
	wide.field[1].mask_range.u32 = 0xFFFFFFFF;
	Rule range = any_rule(2, 5, 1);
	// The third byte runs from FF down to 00, so separate limits per byte would accept nothing.
	// The range has to fall into 0x0102FF00 to 0x0102FFFF and 0x01030000 to 0x01030010.
	range.field[1].value.u32 = 0x0102FF00; /* lower bytes only cover as a product at the top */
	range.field[1].mask_range.u32 = 0x01030010;
	Rule exact = any_rule(3, 7, 2);
	exact.field[1].mask_range.u32 = 0xFFFFFFFF;
	exact.field[2].value.u32 = 0xC0A80001;
	exact.field[2].mask_range.u32 = 32;
	Rule twin = exact; /* same path, category 0 only, lower priority */
	// For destination 0xC0A80001 this rule's priority 6 beats the 5 of `range` in category 0,
	// while `exact` with 7 wins category 1. Hence the expected pair 4, 3.
	twin.data = {1, 6, 4};
	ASSERT_EQ(add(ctx, {wide, range, exact, twin}), 0);
	ASSERT_EQ(ovx_acl_build(ctx, &cfg), 0);
	// Three of the four input words are left. The protocol is wild in all four rules too, yet its
	// word still counts.
	EXPECT_EQ(ctx->trie[0].num_data_indexes, 3u); /* the fully wild ports are gone */

	struct {
		uint32_t src, dst;
		uint32_t cat0, cat1;
	} cases[] = {
		{0x00000000, 0, 1, 1},          {0xFFFFFFFF, 0, 1, 1},
		{0x0102FF00, 0, 2, 1},          {0x0102FFFF, 0, 2, 1},
		{0x01030010, 0, 2, 1},          {0x01030011, 0, 1, 1},
		{0x0102FEFF, 0, 1, 1},          {0x01030005, 0, 2, 1},
		{0x0102FF00, 0xC0A80001, 4, 3}, {0x7, 0xC0A80001, 4, 3},
		{0x7, 0xC0A80002, 1, 1},
	};
	for (auto &c : cases) {
		std::vector<uint32_t> out;
		// Asks for four categories because two is not an accepted count. The cases step over both
		// edges of the range: 0x0102FEFF and 0x01030011 lie just outside and fall back to rule 1.
		ASSERT_EQ(classify(ctx, {five_tuple_packet(6, c.src, c.dst, 1, 1)}, &out, 4), 0);
		EXPECT_EQ(out[0], c.cat0) << std::hex << c.src << " " << c.dst;
		EXPECT_EQ(out[1], c.cat1) << std::hex << c.src << " " << c.dst;
	}
}

/* Field indexes above the number of fields: the build keeps a wildness
 * per rule field, not per definition. */
TEST_F(AclTest, SparseFieldIndexes)
{
	ovx_acl_config cfg = five_tuple_config();
	// Only the slots in the rule move; the packet offsets stay. The protocol is read from slot 7,
	// the source from 19, the last slot of a Rule, the destination from 2, and the ports from 12
	// and 0.
	const uint8_t index[5] = {7, 19, 2, 12, 0};
	for (uint32_t i = 0; i != cfg.num_fields; i++)
		cfg.defs[i].field_index = index[i];
	Rule r = {};
	r.data = {1, 1, 42};
	// Slot 2, the destination, is left zeroed: as a prefix of 0 it accepts any address.
	r.field[7].mask_range.u8 = 0xFF;
	r.field[7].value.u8 = 17;
	r.field[19].mask_range.u32 = 8;
	r.field[19].value.u32 = 0x0A000000;
	r.field[12].mask_range.u16 = 0xFFFF;
	r.field[0].value.u16 = 53;
	r.field[0].mask_range.u16 = 53;
	ovx_acl_ctx *ctx = built("sparse", {r}, cfg);
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(classify_one(ctx, five_tuple_packet(17, 0x0A010203, 7, 999, 53)), 42u);
	EXPECT_EQ(classify_one(ctx, five_tuple_packet(17, 0x0B010203, 7, 999, 53)), 0u);
	EXPECT_EQ(classify_one(ctx, five_tuple_packet(17, 0x0A010203, 7, 999, 54)), 0u);
}

/* Only the one-byte first field: every search ends at its first match
 * check, without reading a four-byte word, in every burst shape. */
TEST_F(AclTest, OneInputWord)
{
	ovx_acl_config cfg = {};
	cfg.num_categories = 1;
	cfg.num_fields = 1;
	cfg.defs[0] = {OVX_ACL_FIELD_TYPE_RANGE, 1, 0, 0, 0};
	Rule low = {}, high = {};
	low.data = {1, 1, 10};
	low.field[0].mask_range.u8 = 0x7F;
	high.data = {1, 2, 20};
	high.field[0].value.u8 = 0xF0;
	high.field[0].mask_range.u8 = 0xFF;
	ovx_acl_ctx *ctx = built("one_word", {low, high}, cfg);
	ASSERT_NE(ctx, nullptr);
	std::vector<Packet> pkts(9);
	std::vector<uint32_t> want;
	for (size_t i = 0; i != pkts.size(); i++) {
		// The bytes are 0, 31, 62, 93, 124, 155, 186, 217 and 248. The first five match `low`, the
		// next three match nothing, and 248 matches `high`.
		pkts[i].b[0] = (uint8_t)(i * 31);
		want.push_back(pkts[i].b[0] <= 0x7F ? 10 : pkts[i].b[0] >= 0xF0 ? 20 : 0);
	}
	for (auto alg : {OVX_ACL_CLASSIFY_SCALAR, OVX_ACL_CLASSIFY_NEON}) {
		if (alg == OVX_ACL_CLASSIFY_NEON && !neon_compiled())
			continue;
		for (uint32_t burst : {1u, 3u, 4u, 7u, 8u, 9u}) {
			std::vector<uint32_t> got;
			ASSERT_EQ(classify(ctx, pkts, &got, 1, alg, burst), 0);
			EXPECT_EQ(got, want) << "alg " << alg << " burst " << burst;
		}
	}
}

/*
 * Rule families that each force a trie of their own: family k is exact on
 * word k + 1 and wild elsewhere, and sorts before family k - 1. Neighbour
 * families use different categories, so a leaf where both meet keeps both
 * rules: the first rule of a family copies the whole subtree of the family
 * merged before it and grows the trie past the node limit.
 */
struct Families {
	ovx_acl_config cfg = {};
	std::vector<Rule> rules;
	std::vector<Packet> packets;

	Families(uint32_t families, uint32_t per_family, std::mt19937 &rng)
	{
		cfg.num_categories = 2;
		cfg.num_fields = 1 + families;
		cfg.defs[0] = {OVX_ACL_FIELD_TYPE_BITMASK, 1, 0, 0, 0};
		// Word k + 1 starts at offset 1 + 4 * k, straight after the protocol byte.
		for (uint32_t k = 0; k != families; k++)
			cfg.defs[1 + k] = {OVX_ACL_FIELD_TYPE_MASK, 4, (uint8_t)(1 + k),
					   (uint8_t)(1 + k), 1 + 4 * k};
		int32_t prio = 1;
		for (uint32_t k = 0; k != families; k++) {
			for (uint32_t i = 0; i != per_family; i++) {
				Rule r = {};
				// Even families go to category 0 and odd ones to category 1. The priority rises
				// with every rule, and userdata starts at 1 because a result of 0 means no match.
				r.data = {1u << (k % 2), prio++, (uint32_t)rules.size() + 1};
				r.field[1 + k].value.u32 = (uint32_t)(i << 24) ^ (uint32_t)rng();
				r.field[1 + k].mask_range.u32 = 32;
				rules.push_back(r);
				Packet p;
				for (uint32_t w = 0; w != families; w++)
					for (int b = 0; b != 4; b++)
						p.b[1 + 4 * w + b] = (uint8_t)rng();
				// Overwrites word k of a random packet with the rule's exact value in network
				// order, so packet n matches at least rule n.
				for (int b = 0; b != 4; b++)
					p.b[1 + 4 * k + b] = (uint8_t)(r.field[1 + k].value.u32 >> (24 - 8 * b));
				packets.push_back(p);
			}
		}
	}
};

TEST_F(AclTest, TriesSplitAtTheNodeLimit)
{
	// A fixed seed, with the generator's raw output used directly, gives the same rules on every
	// run; the number of tries checked below depends on them.
	std::mt19937 rng(7);
	Families fam(3, 800, rng);
	ovx_acl_ctx *ctx = built("split", fam.rules, fam.cfg);
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(ctx->num_tries, 3u);
	uint32_t total = 0;
	for (uint32_t i = 0; i != ctx->num_tries; i++)
		total += ctx->trie[i].count;
	// The counts add up to all 2400 rules, so no rule was lost or put into two tries by the split.
	EXPECT_EQ(total, fam.rules.size());

	std::vector<uint32_t> got;
	ASSERT_EQ(classify(ctx, fam.packets, &got, 4), 0);
	for (size_t i = 0; i != fam.packets.size(); i++) {
		uint32_t want[4];
		acl_oracle::classify(fam.cfg, fam.rules, fam.packets[i].b, want, 4);
		ASSERT_TRUE(std::equal(want, want + 4, &got[4 * i])) << i;
	}
}

TEST_F(AclTest, NinthTrieFailsTheBuild)
{
	std::mt19937 rng(9);
	Families fam(9, 800, rng);
	ovx_acl_ctx *ctx = create("ninth", (uint32_t)fam.rules.size());
	ASSERT_NE(ctx, nullptr);
	ASSERT_EQ(add(ctx, fam.rules), 0);
	LogCapture log;
	// Nine families need nine tries, one more than the limit of 8. The build then fails as a whole
	// and keeps none of the tries it had made.
	EXPECT_EQ(ovx_acl_build(ctx, &fam.cfg), -ENOMEM);
	EXPECT_TRUE(log.has("ACL: Exceeded max number of tries: 8\n")) << log.text();
	EXPECT_EQ(ctx->num_tries, 0u);
}

/*
 * A priority-0 rule matched in a trie that finishes first is not replaced
 * by the no-match of a trie finishing later: empty slots rank below every
 * real priority.
 */
TEST_F(AclTest, PriorityZeroSurvivesLaterTries)
{
	std::mt19937 rng(11);
	Families fam(2, 800, rng);
	// The two families sit in different categories, so giving them all the same priority makes no
	// tie between families.
	for (Rule &r : fam.rules)
		r.data.priority = 0;
	ovx_acl_ctx *ctx = built("prio0", fam.rules, fam.cfg);
	ASSERT_NE(ctx, nullptr);
	ASSERT_EQ(ctx->num_tries, 2u);
	std::vector<uint32_t> want(fam.packets.size() * 4);
	for (size_t i = 0; i != fam.packets.size(); i++) {
		acl_oracle::classify(fam.cfg, fam.rules, fam.packets[i].b, &want[4 * i], 4);
		// Each packet was made to match its own rule, so one of the two categories has to be
		// nonzero. This guards the comparison against expecting nothing but misses.
		ASSERT_NE(want[4 * i] | want[4 * i + 1], 0u);
	}
	for (auto alg : {OVX_ACL_CLASSIFY_SCALAR, OVX_ACL_CLASSIFY_NEON}) {
		if (alg == OVX_ACL_CLASSIFY_NEON && !neon_compiled())
			continue;
		for (uint32_t burst : {1u, 5u, 32u}) {
			std::vector<uint32_t> got;
			ASSERT_EQ(classify(ctx, fam.packets, &got, 4, alg, burst), 0);
			ASSERT_EQ(got, want) << "alg " << alg << " burst " << burst;
		}
	}
}

/* ---- Random rule sets against the brute-force classifier ---- */

struct RandomSet {
	ovx_acl_config cfg = {};
	std::vector<Rule> rules;
	std::vector<Packet> packets;
	uint32_t data_len = 0;
};

uint64_t rand_bits(std::mt19937_64 &rng, uint32_t size) { return rng() & acl_oracle::width_mask(size); }

void random_config(RandomSet &s, std::mt19937_64 &rng)
{
	ovx_acl_config &cfg = s.cfg;
	cfg.num_categories = 1 + rng() % OVX_ACL_MAX_CATEGORIES;
	std::vector<uint8_t> sizes = {1};
	std::vector<uint8_t> words = {0};
	// One to four words follow the first byte. Every split adds up to four bytes, so there are at
	// most 1 + 4 * 4 = 17 fields, which fit the 20 slots of a Rule.
	uint32_t nwords = 1 + rng() % 4;
	for (uint32_t w = 1; w <= nwords; w++) {
		static const std::vector<std::vector<uint8_t>> splits = {
			{4}, {2, 2}, {2, 1, 1}, {1, 1, 2}, {1, 1, 1, 1}, {1, 2, 1}};
		for (uint8_t sz : splits[rng() % splits.size()]) {
			sizes.push_back(sz);
			words.push_back((uint8_t)w);
		}
	}
	cfg.num_fields = (uint32_t)sizes.size();
	std::vector<uint8_t> index(cfg.num_fields);
	std::iota(index.begin(), index.end(), 0);
	// Shuffled field indexes make the slot in the rule differ from the order of the definitions,
	// so code that mixes up the two gives wrong results.
	std::shuffle(index.begin(), index.end(), rng);
	uint32_t offset = (uint32_t)(rng() % 3);
	for (uint32_t i = 0; i != cfg.num_fields; i++) {
		// A gap may open only where the word changes, as the build refuses one inside a word. The
		// longest packet is 2 + 1 + 4 * (2 + 4) = 27 bytes.
		if (i != 0 && words[i] != words[i - 1])
			offset += (uint32_t)(rng() % 3); /* gaps between words are allowed */
		cfg.defs[i] = {(uint8_t)(rng() % 3), sizes[i], index[i], words[i], offset};
		offset += sizes[i];
	}
	s.data_len = offset;
}

/* A value for field d that rule r accepts. */
uint64_t value_in(const ovx_acl_field_def &d, const ovx_acl_field &f, std::mt19937_64 &rng)
{
	uint64_t m = acl_oracle::width_mask(d.size), v = rand_bits(rng, d.size);
	switch (d.type) {
	case OVX_ACL_FIELD_TYPE_MASK: {
		uint32_t bits = 8 * d.size, prefix = f.mask_range.u32;
		// Prefix 12 of a 4-byte field gives 0xFFF00000. Prefix 0 is handled apart because a shift
		// by 64 is undefined. The prefix bits then come from the rule and the rest stay random.
		uint64_t pm = prefix == 0 ? 0 : (~0ull << (64 - prefix)) >> (64 - bits);
		return (f.value.u64 & pm) | (v & ~pm & m);
	}
	case OVX_ACL_FIELD_TYPE_RANGE: {
		uint64_t lo = f.value.u64 & m, hi = f.mask_range.u64 & m;
		// Folds the random value into the range: for 10 to 19, v = 37 gives 10 + 37 % 10 = 17. A
		// full 4-byte range has the divisor 2^32, which fits because the sum is done in 64 bits;
		// the generated fields have at most four bytes.
		return lo + v % (hi - lo + 1);
	}
	default:
		return (f.value.u64 & f.mask_range.u64) | (v & ~f.mask_range.u64 & m);
	}
}

ovx_acl_field random_field(const ovx_acl_field_def &d, std::mt19937_64 &rng, const uint64_t *pool)
{
	ovx_acl_field f = {};
	uint32_t bits = 8 * d.size;
	uint64_t m = acl_oracle::width_mask(d.size);
	// Three times in four the value comes from the field's pool of four, so that rules share
	// values and overlap instead of being scattered.
	uint64_t base = rng() % 4 == 0 ? rand_bits(rng, d.size) : pool[rng() % 4] & m;
	switch (d.type) {
	case OVX_ACL_FIELD_TYPE_MASK: {
		uint32_t choice = (uint32_t)(rng() % 4);
		// A quarter of the prefixes are 0 and a quarter full width; the rest are drawn from 0 to
		// the full width. Value bits beyond the prefix are kept, and the search has to ignore
		// them.
		f.mask_range.u32 = choice == 0 ? 0 : choice == 1 ? bits : (uint32_t)(rng() % (bits + 1));
		f.value.u64 = base;
		break;
	}
	case OVX_ACL_FIELD_TYPE_RANGE: {
		uint64_t a = base, b;
		switch (rng() % 4) {
		case 0: b = a; break;
		case 1: b = rand_bits(rng, d.size); break;
		case 2: b = (a + rng() % 600) & m; break;
		default: a = 0; b = m; break;
		}
		// The ends may come out reversed, which the build would refuse. In one byte, 250 + 20
		// wraps to 14, and ordering the two makes the range 14 to 250.
		f.value.u64 = std::min(a, b);
		f.mask_range.u64 = std::max(a, b);
		break;
	}
	default:
		f.value.u64 = base;
		// About a third of the masks are wild, a third exact and a third random bits.
		f.mask_range.u64 = rng() % 3 == 0 ? 0 : rng() % 2 ? m : rand_bits(rng, d.size);
		break;
	}
	return f;
}

RandomSet random_set(std::mt19937_64 &rng, uint32_t max_rules, uint32_t packets)
{
	RandomSet s;
	random_config(s, rng);
	// Four shared values per field definition, drawn once for the whole set and passed to
	// random_field for every rule.
	uint64_t pool[OVX_ACL_MAX_FIELDS][4];
	for (auto &p : pool)
		for (uint64_t &v : p)
			v = rng();
	uint32_t n = 1 + (uint32_t)(rng() % max_rules);
	std::vector<int32_t> prios(n);
	std::iota(prios.begin(), prios.end(), 0);
	// Priorities are a permutation of 0 to n - 1. Without ties there is one winner per category,
	// so the tries and the oracle have to agree on it.
	std::shuffle(prios.begin(), prios.end(), rng);
	for (uint32_t i = 0; i != n; i++) {
		Rule r = {};
		uint32_t cats = (uint32_t)(rng() & 0xFFFF);
		// A mask of 0 would be refused when the rule is added, so it is replaced by category 0.
		r.data = {cats != 0 ? cats : 1u, prios[i], i + 1};
		for (uint32_t k = 0; k != s.cfg.num_fields; k++) {
			const ovx_acl_field_def &d = s.cfg.defs[k];
			/* Some fields wild in every rule, so their word is dropped. */
			if ((k & 3) == 3 && d.type == OVX_ACL_FIELD_TYPE_MASK)
				r.field[d.field_index] = {};
			else
				r.field[d.field_index] = random_field(d, rng, pool[k]);
		}
		s.rules.push_back(r);
	}
	for (uint32_t p = 0; p != packets; p++) {
		Packet pkt;
		for (uint32_t b = 0; b != s.data_len; b++)
			pkt.b[b] = (uint8_t)rng();
		// Three packets in four are made to match a randomly chosen rule, because purely random
		// bytes would seldom hit one. A rule of higher priority may still win.
		if (rng() % 4 != 0) {
			const Rule &r = s.rules[rng() % n];
			for (uint32_t k = 0; k != s.cfg.num_fields; k++) {
				const ovx_acl_field_def &d = s.cfg.defs[k];
				uint64_t v = value_in(d, r.field[d.field_index], rng);
				for (uint32_t b = 0; b != d.size; b++)
					pkt.b[d.offset + b] = (uint8_t)(v >> (8 * (d.size - 1 - b)));
			}
		}
		s.packets.push_back(pkt);
	}
	return s;
}

TEST_F(AclTest, RandomRuleSetsMatchTheBruteForceClassifier)
{
	std::mt19937_64 rng(2026);
	const unsigned sets = scaled(2000);
	// One context serves all sets, so each build also has to replace the tables of the set before.
	// Its 64 places hold the largest set.
	ovx_acl_ctx *ctx = create("random", 64);
	ASSERT_NE(ctx, nullptr);
	const bool neon = neon_compiled() && ovx_cpu_get_flag_enabled(OVX_CPUFLAG_NEON) == 1;
	unsigned multi_trie = 0, matched = 0, checked = 0;
	for (unsigned set = 0; set != sets; set++) {
		/* Mostly small sets, every tenth up to 64 rules (these split into
		 * several tries more often). */
		RandomSet s = random_set(rng, set % 10 == 0 ? 64 : 16, 100);
		ovx_acl_reset_rules(ctx);
		ASSERT_EQ(add(ctx, s.rules), 0);
		// One set in eight, on average, is built with a limit of 64 MiB and has to succeed as
		// well.
		s.cfg.max_size = rng() % 8 == 0 ? 64u << 20 : 0;
		int rc = ovx_acl_build(ctx, &s.cfg);
		// A set may have no rule in the categories being built: with 3 categories the tested bits
		// are 7, and a mask of 8 does not count. The build must then refuse it.
		bool any_in = std::any_of(s.rules.begin(), s.rules.end(), [&](const Rule &r) {
			return (r.data.category_mask & ((1u << s.cfg.num_categories) - 1)) != 0;
		});
		if (!any_in) {
			ASSERT_EQ(rc, -EINVAL);
			continue;
		}
		ASSERT_EQ(rc, 0) << "set " << set;
		multi_trie += ctx->num_tries > 1;

		static const uint32_t category_counts[] = {1, 4, 8, 12, 16};
		// Chosen independently of the categories built, so a search may ask for more than the
		// context has, and the surplus must give 0.
		uint32_t categories = category_counts[rng() % 5];
		std::vector<uint32_t> want(s.packets.size() * categories);
		for (size_t i = 0; i != s.packets.size(); i++)
			acl_oracle::classify(s.cfg, s.rules, s.packets[i].b, &want[i * categories], categories);
		for (uint32_t v : want)
			matched += v != 0;
		checked += (unsigned)want.size();

		uint32_t burst = 1 + (uint32_t)(rng() % 70);
		std::vector<uint32_t> got;
		ASSERT_EQ(classify(ctx, s.packets, &got, categories, OVX_ACL_CLASSIFY_SCALAR, burst), 0);
		ASSERT_EQ(got, want) << "scalar, set " << set << " burst " << burst;
		if (neon) {
			ASSERT_EQ(classify(ctx, s.packets, &got, categories, OVX_ACL_CLASSIFY_NEON, burst),
				  0);
			ASSERT_EQ(got, want) << "NEON, set " << set << " burst " << burst;
		}
	}
	/* The sets must exercise both outcomes, or the comparison proves little. */
	EXPECT_GT(matched, checked / 10);
	EXPECT_LT(matched, checked);
	// Recorded in the test report without being checked, so that a reader can see how often sets
	// split and whether NEON was compared.
	RecordProperty("multi_trie_sets", (int)multi_trie);
	RecordProperty("neon_compared", neon ? 1 : 0);
}

/*
 * The scalar search with 2, 4, 8 and 16 searches in flight against one
 * search at a time and the brute-force classifier, over random rule sets
 * (several tries among them) and bursts of every shape: more slots than
 * searches, slots that go idle while others work, and packets that start
 * in one slot and finish their tries in others.
 */
TEST_F(AclTest, InterleavedSearchesMatchSingleSearches)
{
	std::mt19937_64 rng(4242);
	const unsigned sets = scaled(300);
	ovx_acl_ctx *ctx = create("interleaved", 64);
	ASSERT_NE(ctx, nullptr);
	unsigned multi_trie = 0;
	for (unsigned set = 0; set != sets; set++) {
		RandomSet s = random_set(rng, set % 4 == 0 ? 64 : 16, 100);
		// With category 0 in every rule no set can be empty for its configuration, so each build
		// has to succeed.
		for (Rule &r : s.rules)
			r.data.category_mask |= 1;
		ovx_acl_reset_rules(ctx);
		ASSERT_EQ(add(ctx, s.rules), 0);
		ASSERT_EQ(ovx_acl_build(ctx, &s.cfg), 0) << "set " << set;
		multi_trie += ctx->num_tries > 1;
		static const uint32_t category_counts[] = {1, 4, 16};
		const uint32_t categories = category_counts[set % 3];
		std::vector<uint32_t> want(s.packets.size() * categories);
		for (size_t i = 0; i != s.packets.size(); i++)
			acl_oracle::classify(s.cfg, s.rules, s.packets[i].b, &want[i * categories],
					     categories);
		const uint32_t burst = 1 + (uint32_t)(rng() % 40);
		// One slot is the plain search that finishes a packet before the next. Every slot count is
		// held to the oracle's results, and so to each other's.
		for (uint32_t slots : {1u, 2u, 4u, 8u, 16u}) {
			std::vector<uint32_t> got(want.size(), 0xDEADBEEF);
			for (size_t i = 0; i < s.packets.size(); i += burst) {
				uint32_t n = (uint32_t)std::min<size_t>(burst, s.packets.size() - i);
				std::vector<const uint8_t *> data;
				for (uint32_t k = 0; k != n; k++)
					data.push_back(s.packets[i + k].b);
				ASSERT_EQ(ovx::acl::classify_scalar_slots(ctx, data.data(),
									  got.data() + i * categories, n,
									  categories, slots),
					  0);
			}
			ASSERT_EQ(got, want) << slots << " slots, set " << set << " burst " << burst;
		}
	}
	// Without a set of several tries, packets that finish in other slots would go untested, so
	// here their absence is a failure.
	EXPECT_GT(multi_trie, 0u);
	const uint8_t *none[1] = {nullptr};
	uint32_t res = 0;
	// Three slots is not a supported count, and it is refused even with no packets to search.
	EXPECT_EQ(ovx::acl::classify_scalar_slots(ctx, none, &res, 0, 1, 3), -EINVAL);
}

/* Every burst size from 1 to 70 over one rule set: the 2-way, 4-way and
 * 8-way searches and their idle slots. */
TEST_F(AclTest, EveryBurstSizeAgrees)
{
	std::mt19937_64 rng(70);
	RandomSet s = random_set(rng, 64, 70);
	for (Rule &r : s.rules)
		r.data.category_mask |= 1;
	// Widened after the set was drawn, so that all 16 bits of the random category masks take part.
	s.cfg.num_categories = 16;
	ovx_acl_ctx *ctx = built("bursts", s.rules, s.cfg);
	ASSERT_NE(ctx, nullptr);
	std::vector<uint32_t> want(s.packets.size() * 16);
	for (size_t i = 0; i != s.packets.size(); i++)
		acl_oracle::classify(s.cfg, s.rules, s.packets[i].b, &want[i * 16], 16);
	for (uint32_t burst = 1; burst <= 70; burst++) {
		for (auto alg : {OVX_ACL_CLASSIFY_SCALAR, OVX_ACL_CLASSIFY_NEON}) {
			if (alg == OVX_ACL_CLASSIFY_NEON && !neon_compiled())
				continue;
			// Takes the first `burst` packets, so classify makes a single call of exactly that
			// size.
			std::vector<Packet> head(s.packets.begin(), s.packets.begin() + burst);
			std::vector<uint32_t> got;
			ASSERT_EQ(classify(ctx, head, &got, 16, alg, burst), 0);
			// `want` covers all 70 packets. Comparing over the length of `got` checks just the
			// leading burst * 16 results.
			ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin()))
				<< "burst " << burst << " alg " << alg;
		}
	}
}

} // namespace
