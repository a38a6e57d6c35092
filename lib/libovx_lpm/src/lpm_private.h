/* What the IPv4 table keeps beside its documented records: the rule index at
 * the end of the rule block and the group-search hint at the end of the
 * tbl8 block. */
#ifndef LPM_PRIVATE_H
#define LPM_PRIVATE_H

#include "ovx_lpm.h"
#include "lpm_rule_index.h"

namespace ovx_lpm_internal {

/* Every group below `low_free` is in use: the search for the lowest free
 * group starts there. */
struct tbl8_tail {
	uint32_t low_free;
};

inline size_t rules_bytes(uint32_t max_rules)
{
	return ((size_t)max_rules * sizeof(struct ovx_lpm_rule) + 63) / 64 * 64;
}

inline rule_index *lpm_index(const struct ovx_lpm *lpm)
{
	return reinterpret_cast<rule_index *>(reinterpret_cast<uint8_t *>(lpm->rules_tbl) +
					      rules_bytes(lpm->max_rules));
}

inline size_t tbl8_bytes(uint32_t groups)
{
	return (size_t)groups * OVX_LPM_TBL8_GROUP_NUM_ENTRIES * sizeof(uint32_t);
}

inline tbl8_tail *lpm_tbl8_tail(const struct ovx_lpm *lpm)
{
	return reinterpret_cast<tbl8_tail *>(reinterpret_cast<uint8_t *>(lpm->tbl8) +
					     tbl8_bytes(lpm->number_tbl8s));
}

} // namespace ovx_lpm_internal

#endif
