/*
 * The brute-force classifier the tests and the benchmark hold the tries
 * against: every rule checked, per category the highest priority wins.
 * Rules are kept as plain records with room for every field.
 */
#ifndef ACL_ORACLE_H
#define ACL_ORACLE_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "ovx_acl.h"

namespace acl_oracle {

constexpr uint32_t MAX_FIELDS = 20;

struct Rule {
	struct ovx_acl_rule_data data;
	struct ovx_acl_field field[MAX_FIELDS];
};
static_assert(offsetof(Rule, field) == offsetof(ovx_acl_rule, field), "rule layout");

inline uint64_t width_mask(uint32_t size) { return size == 8 ? UINT64_MAX : (1ull << (8 * size)) - 1; }

/* The packet's value of a field: network order at the field's offset. */
inline uint64_t packet_value(const uint8_t *pkt, const ovx_acl_field_def &d)
{
	uint64_t v = 0;
	for (uint32_t i = 0; i != d.size; i++)
		v = v << 8 | pkt[d.offset + i];
	return v;
}

inline bool field_matches(const ovx_acl_field_def &d, const ovx_acl_field &f, uint64_t v)
{
	uint64_t m = width_mask(d.size);
	switch (d.type) {
	case OVX_ACL_FIELD_TYPE_MASK: {
		uint32_t bits = 8 * d.size, prefix = f.mask_range.u32;
		uint64_t pm = prefix == 0 ? 0 : (~0ull << (64 - prefix)) >> (64 - bits);
		return (v & pm) == (f.value.u64 & pm);
	}
	case OVX_ACL_FIELD_TYPE_RANGE:
		return v >= (f.value.u64 & m) && v <= (f.mask_range.u64 & m);
	default:
		return (v & f.mask_range.u64 & m) == (f.value.u64 & f.mask_range.u64 & m);
	}
}

inline bool rule_matches(const ovx_acl_config &cfg, const Rule &r, const uint8_t *pkt)
{
	for (uint32_t i = 0; i != cfg.num_fields; i++) {
		const ovx_acl_field_def &d = cfg.defs[i];
		if (!field_matches(d, r.field[d.field_index], packet_value(pkt, d)))
			return false;
	}
	return true;
}

/* results[c] for c < categories; categories the context was not built
 * for give 0. */
inline void classify(const ovx_acl_config &cfg, const std::vector<Rule> &rules, const uint8_t *pkt,
		     uint32_t *results, uint32_t categories)
{
	int64_t best[OVX_ACL_MAX_CATEGORIES];
	for (uint32_t c = 0; c != categories; c++) {
		results[c] = 0;
		best[c] = -1;
	}
	for (const Rule &r : rules) {
		bool tested = false, match = false;
		for (uint32_t c = 0; c != categories && c < cfg.num_categories; c++) {
			if ((r.data.category_mask & (1u << c)) == 0 || r.data.priority <= best[c])
				continue;
			if (!tested) {
				match = rule_matches(cfg, r, pkt);
				tested = true;
			}
			if (!match)
				break;
			best[c] = r.data.priority;
			results[c] = r.data.userdata;
		}
	}
}

} // namespace acl_oracle

#endif
