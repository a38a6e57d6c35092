/*
 * An index from (masked address, depth) to a rule's place in a table's rule
 * array, kept beside the array so that adds, deletes and rule queries find a
 * rule in constant time instead of scanning its depth's group. The rule
 * array stays the record of truth; the index only follows its moves.
 *
 * Open addressing with linear probing at a load of at most one half;
 * deletion shifts the following entries back, so no tombstones build up.
 */
#ifndef LPM_RULE_INDEX_H
#define LPM_RULE_INDEX_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace ovx_lpm_internal {

struct rule_index_slot {
	uint32_t pos1;  /* rule position + 1; 0 for an empty slot */
	uint32_t depth;
};

struct rule_index {
	uint64_t mask; /* slot count - 1 */
	rule_index_slot slots[];

	/* Slots for up to max_rules rules: a power of two at least twice that. */
	static uint64_t slot_count(uint32_t max_rules)
	{
		uint64_t n = 16;
		while (n < 2 * (uint64_t)max_rules)
			n <<= 1;
		return n;
	}

	static size_t bytes(uint32_t max_rules)
	{
		return sizeof(rule_index) + slot_count(max_rules) * sizeof(rule_index_slot);
	}

	void init(uint32_t max_rules)
	{
		mask = slot_count(max_rules) - 1;
		clear();
	}

	void clear() { memset(slots, 0, (mask + 1) * sizeof(rule_index_slot)); }

	/* eq(pos) says whether the rule at pos has the sought address. */
	template <class Eq>
	int64_t find(uint64_t hash, uint32_t depth, Eq eq) const
	{
		for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
			const rule_index_slot &s = slots[i];
			if (s.pos1 == 0)
				return -1;
			if (s.depth == depth && eq(s.pos1 - 1))
				return (int64_t)i;
		}
	}

	void insert(uint64_t hash, uint32_t depth, uint32_t pos)
	{
		uint64_t i = hash & mask;
		while (slots[i].pos1 != 0)
			i = (i + 1) & mask;
		slots[i] = {pos + 1, depth};
	}

	void set(uint64_t i, uint32_t pos) { slots[i].pos1 = pos + 1; }

	/* Removes slot i; hash_at(slot) rehashes the rule a slot names. */
	template <class HashAt>
	void erase(uint64_t i, HashAt hash_at)
	{
		uint64_t hole = i;
		for (uint64_t j = (i + 1) & mask; slots[j].pos1 != 0; j = (j + 1) & mask) {
			uint64_t home = hash_at(slots[j]) & mask;
			/* j may fill the hole when its home is not in (hole, j]. */
			bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
			if (!stays) {
				slots[hole] = slots[j];
				hole = j;
			}
		}
		slots[hole] = {0, 0};
	}
};

/* 64-bit mixer for index hashes. */
static inline uint64_t mix64(uint64_t x)
{
	x ^= x >> 33;
	x *= 0xff51afd7ed558ccdULL;
	x ^= x >> 33;
	x *= 0xc4ceb9fe1a85ec53ULL;
	x ^= x >> 33;
	return x;
}

} // namespace ovx_lpm_internal

#endif
