/* IPv4 table: rules, table entries, add and delete. */
#include <string.h>

#include "lpm_private.h"

using namespace ovx_lpm_internal;

namespace {

constexpr uint32_t VALID = OVX_LPM_ENTRY_VALID;
constexpr uint32_t EXT = OVX_LPM_ENTRY_EXT;
constexpr uint32_t GROUP_USED = OVX_LPM_ENTRY_GROUP_USED;
constexpr uint32_t NH_MASK = OVX_LPM_ENTRY_NEXT_HOP_MASK;
constexpr uint32_t GROUP = OVX_LPM_TBL8_GROUP_NUM_ENTRIES;

inline uint32_t depth_mask(uint8_t depth)
{
	return depth == 0 ? 0 : ~0U << (32 - depth);
}

inline uint32_t entry(uint32_t next_hop, uint8_t depth, uint32_t flags)
{
	return (next_hop & NH_MASK) | flags | (uint32_t)depth << OVX_LPM_ENTRY_DEPTH_SHIFT;
}

inline uint8_t entry_depth(uint32_t e)
{
	return (uint8_t)(e >> OVX_LPM_ENTRY_DEPTH_SHIFT);
}

inline uint32_t load(const uint32_t *e)
{
	return __atomic_load_n(e, __ATOMIC_RELAXED);
}

/* Every entry changes by one 32-bit store, so a lookup sees old or new. */
inline void store(uint32_t *e, uint32_t v)
{
	__atomic_store_n(e, v, __ATOMIC_RELAXED);
}

/* A tbl24 entry that points to a group is published after the group is
 * filled. */
inline void publish(uint32_t *e, uint32_t v)
{
	__atomic_store_n(e, v, __ATOMIC_RELEASE);
}

inline struct ovx_lpm_rule_info &info(struct ovx_lpm *lpm, uint8_t depth)
{
	return lpm->rule_info[depth - 1];
}

inline uint64_t rule_hash(uint32_t ip, uint32_t depth)
{
	return mix64((uint64_t)ip << 8 | depth);
}

int64_t index_find(const struct ovx_lpm *lpm, uint32_t ip, uint8_t depth)
{
	return lpm_index(lpm)->find(rule_hash(ip, depth), depth,
				    [&](uint32_t pos) { return lpm->rules_tbl[pos].ip == ip; });
}

/* The rule array slot of (ip, depth), or -1. */
int64_t rule_find(const struct ovx_lpm *lpm, uint32_t ip, uint8_t depth)
{
	int64_t i = index_find(lpm, ip, depth);
	return i < 0 ? -1 : (int64_t)lpm_index(lpm)->slots[i].pos1 - 1;
}

/* Moves the rule of the given depth from slot `from` to slot `to`. */
void rule_move(struct ovx_lpm *lpm, uint32_t from, uint32_t to, uint8_t depth)
{
	const struct ovx_lpm_rule r = lpm->rules_tbl[from];
	lpm_index(lpm)->set(index_find(lpm, r.ip, depth), to);
	lpm->rules_tbl[to] = r;
}

/*
 * One add or delete moves a rule of every deeper depth. The moves are
 * independent, so the rules and then their index slots are prefetched
 * together before any move: their cache misses overlap instead of queueing.
 */
void prefetch_moves(const struct ovx_lpm *lpm, const uint32_t *from, const uint32_t *to,
		    const uint8_t *depths, unsigned n)
{
	for (unsigned i = 0; i < n; i++) {
		__builtin_prefetch(&lpm->rules_tbl[from[i]]);
		__builtin_prefetch(&lpm->rules_tbl[to[i]], 1);
	}
	const rule_index *idx = lpm_index(lpm);
	for (unsigned i = 0; i < n; i++)
		__builtin_prefetch(
			&idx->slots[rule_hash(lpm->rules_tbl[from[i]].ip, depths[i]) & idx->mask]);
}

/*
 * Adds (ip, depth, next hop) to the rule array, or replaces the next hop of
 * the rule that is there. Groups of deeper rules move up one slot to make
 * room, so the array stays grouped by increasing depth without gaps. Room is
 * checked before anything moves.
 */
int64_t rule_add(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t next_hop,
		 bool *existed, uint32_t *old_hop)
{
	int64_t found = rule_find(lpm, ip, depth);
	if (found >= 0) {
		*existed = true;
		*old_hop = lpm->rules_tbl[found].next_hop;
		lpm->rules_tbl[found].next_hop = next_hop;
		return found;
	}
	*existed = false;

	uint64_t total = 0;
	for (uint8_t d = 1; d <= OVX_LPM_MAX_DEPTH; d++)
		total += info(lpm, d).used_rules;
	if (total >= lpm->max_rules)
		return -ENOSPC;

	struct ovx_lpm_rule_info &ri = info(lpm, depth);
	uint32_t pos;
	if (ri.used_rules > 0) {
		pos = ri.first_rule + ri.used_rules;
	} else {
		pos = 0;
		for (uint8_t d = depth - 1; d >= 1; d--) {
			if (info(lpm, d).used_rules > 0) {
				pos = info(lpm, d).first_rule + info(lpm, d).used_rules;
				break;
			}
		}
		ri.first_rule = pos;
	}
	uint32_t from[OVX_LPM_MAX_DEPTH], to[OVX_LPM_MAX_DEPTH];
	uint8_t depths[OVX_LPM_MAX_DEPTH];
	unsigned n = 0;
	for (uint8_t d = OVX_LPM_MAX_DEPTH; d > depth; d--) {
		if (info(lpm, d).used_rules == 0)
			continue;
		from[n] = info(lpm, d).first_rule;
		to[n] = from[n] + info(lpm, d).used_rules;
		depths[n++] = d;
	}
	prefetch_moves(lpm, from, to, depths, n);
	for (unsigned i = 0; i < n; i++) {
		struct ovx_lpm_rule_info &di = info(lpm, depths[i]);
		rule_move(lpm, di.first_rule, di.first_rule + di.used_rules, depths[i]);
		di.first_rule++;
	}
	lpm->rules_tbl[pos] = {ip, next_hop};
	lpm_index(lpm)->insert(rule_hash(ip, depth), depth, pos);
	ri.used_rules++;
	return pos;
}

/* Removes the rule at pos: its group's last rule takes its slot, and every
 * deeper group moves down one slot. */
void rule_delete(struct ovx_lpm *lpm, uint32_t pos, uint8_t depth)
{
	rule_index *idx = lpm_index(lpm);
	const struct ovx_lpm_rule gone = lpm->rules_tbl[pos];
	idx->erase(index_find(lpm, gone.ip, depth), [&](const rule_index_slot &s) {
		return rule_hash(lpm->rules_tbl[s.pos1 - 1].ip, s.depth);
	});

	struct ovx_lpm_rule_info &ri = info(lpm, depth);
	uint32_t last = ri.first_rule + ri.used_rules - 1;
	if (pos != last)
		rule_move(lpm, last, pos, depth);
	uint32_t from[OVX_LPM_MAX_DEPTH], to[OVX_LPM_MAX_DEPTH];
	uint8_t depths[OVX_LPM_MAX_DEPTH];
	unsigned n = 0;
	for (uint8_t d = depth + 1; d <= OVX_LPM_MAX_DEPTH; d++) {
		if (info(lpm, d).used_rules == 0)
			continue;
		from[n] = info(lpm, d).first_rule + info(lpm, d).used_rules - 1;
		to[n] = info(lpm, d).first_rule - 1;
		depths[n++] = d;
	}
	prefetch_moves(lpm, from, to, depths, n);
	for (unsigned i = 0; i < n; i++) {
		struct ovx_lpm_rule_info &di = info(lpm, depths[i]);
		rule_move(lpm, di.first_rule + di.used_rules - 1, di.first_rule - 1, depths[i]);
		di.first_rule--;
	}
	ri.used_rules--;
}

/* The longest rule shallower than depth that covers ip: its slot and depth.
 * The index slots of every candidate depth are prefetched first. */
int64_t find_previous_rule(const struct ovx_lpm *lpm, uint32_t ip, uint8_t depth,
			   uint8_t *sub_depth)
{
	const rule_index *idx = lpm_index(lpm);
	uint8_t cand[OVX_LPM_MAX_DEPTH];
	unsigned n = 0;
	for (uint8_t d = depth - 1; d >= 1; d--) {
		if (lpm->rule_info[d - 1].used_rules == 0)
			continue;
		__builtin_prefetch(&idx->slots[rule_hash(ip & depth_mask(d), d) & idx->mask]);
		cand[n++] = d;
	}
	for (unsigned i = 0; i < n; i++) {
		int64_t pos = rule_find(lpm, ip & depth_mask(cand[i]), cand[i]);
		if (pos >= 0) {
			*sub_depth = cand[i];
			return pos;
		}
	}
	return -1;
}

/* The lowest free group, zeroed and marked in use; -ENOSPC when none is free. */
int64_t tbl8_alloc(struct ovx_lpm *lpm)
{
	tbl8_tail *tail = lpm_tbl8_tail(lpm);
	for (uint32_t g = tail->low_free; g < lpm->number_tbl8s; g++) {
		uint32_t *grp = &lpm->tbl8[(size_t)g * GROUP];
		if (load(grp) & GROUP_USED)
			continue;
		for (uint32_t j = 0; j < GROUP; j++)
			store(&grp[j], 0);
		store(grp, GROUP_USED);
		tail->low_free = g + 1;
		return g;
	}
	tail->low_free = lpm->number_tbl8s;
	return -ENOSPC;
}

void tbl8_free(struct ovx_lpm *lpm, uint32_t g)
{
	uint32_t *grp = &lpm->tbl8[(size_t)g * GROUP];
	store(grp, load(grp) & ~GROUP_USED);
	tbl8_tail *tail = lpm_tbl8_tail(lpm);
	if (g < tail->low_free)
		tail->low_free = g;
}

/* Every entry written into a group carries the group-in-use bit, so an
 * entry that covers the group's first slot never makes the group look
 * free. */
inline uint32_t group_entry(uint32_t next_hop, uint8_t depth)
{
	return entry(next_hop, depth, VALID | GROUP_USED);
}

void group_update(uint32_t *grp, uint32_t lo, uint32_t n, uint32_t next_hop, uint8_t depth)
{
	for (uint32_t j = lo; j < lo + n; j++) {
		uint32_t e = load(&grp[j]);
		if (!(e & VALID) || entry_depth(e) <= depth)
			store(&grp[j], group_entry(next_hop, depth));
	}
}

void add_depth_small(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t next_hop)
{
	uint32_t start = ip >> 8, n = 1U << (24 - depth);
	for (uint32_t i = start; i < start + n; i++) {
		uint32_t e = load(&lpm->tbl24[i]);
		if (!(e & VALID) || (!(e & EXT) && entry_depth(e) <= depth))
			store(&lpm->tbl24[i], entry(next_hop, depth, VALID));
		else if (e & EXT)
			group_update(&lpm->tbl8[(size_t)(e & NH_MASK) * GROUP], 0, GROUP, next_hop,
				     depth);
	}
}

int add_depth_big(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t next_hop)
{
	uint32_t *t24 = &lpm->tbl24[ip >> 8];
	uint32_t e = load(t24);
	uint32_t lo = ip & 0xFF, n = 1U << (32 - depth);

	if ((e & VALID) && (e & EXT)) {
		group_update(&lpm->tbl8[(size_t)(e & NH_MASK) * GROUP], lo, n, next_hop, depth);
		return 0;
	}
	int64_t g = tbl8_alloc(lpm);
	if (g < 0)
		return -ENOSPC;
	uint32_t *grp = &lpm->tbl8[(size_t)g * GROUP];
	if (e & VALID)
		for (uint32_t j = 0; j < GROUP; j++)
			store(&grp[j], group_entry(e & NH_MASK, entry_depth(e)));
	for (uint32_t j = lo; j < lo + n; j++)
		store(&grp[j], group_entry(next_hop, depth));
	publish(t24, entry((uint32_t)g, 0, VALID | EXT));
	return 0;
}

/* Entries of depth <= depth in [lo, lo + n) of a group: invalid (valid bit
 * cleared) without a replacement, else the replacement's. */
void group_retire(uint32_t *grp, uint32_t lo, uint32_t n, uint8_t depth, bool has_sub,
		  uint32_t sub_hop, uint8_t sub_depth)
{
	for (uint32_t j = lo; j < lo + n; j++) {
		uint32_t e = load(&grp[j]);
		if (!(e & VALID) || entry_depth(e) > depth)
			continue;
		store(&grp[j], has_sub ? group_entry(sub_hop, sub_depth) : e & ~VALID);
	}
}

void delete_depth_small(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, bool has_sub,
			uint32_t sub_hop, uint8_t sub_depth)
{
	uint32_t start = ip >> 8, n = 1U << (24 - depth);
	for (uint32_t i = start; i < start + n; i++) {
		uint32_t e = load(&lpm->tbl24[i]);
		if (!(e & VALID))
			continue;
		if (e & EXT) {
			group_retire(&lpm->tbl8[(size_t)(e & NH_MASK) * GROUP], 0, GROUP, depth,
				     has_sub, sub_hop, sub_depth);
		} else if (entry_depth(e) <= depth) {
			store(&lpm->tbl24[i], has_sub ? entry(sub_hop, sub_depth, VALID) : e & ~VALID);
		}
	}
}

/* A group whose entries all say the same can go back into its tbl24 entry:
 * the tbl24 entry changes first, then the group is freed. */
void group_recycle(struct ovx_lpm *lpm, uint32_t *t24, uint32_t g)
{
	uint32_t *grp = &lpm->tbl8[(size_t)g * GROUP];
	uint32_t first = load(grp);
	if (!(first & VALID)) {
		for (uint32_t j = 1; j < GROUP; j++)
			if (load(&grp[j]) & VALID)
				return;
		publish(t24, 0);
	} else if (entry_depth(first) <= 24) {
		for (uint32_t j = 1; j < GROUP; j++) {
			uint32_t e = load(&grp[j]);
			if (!(e & VALID) || entry_depth(e) != entry_depth(first))
				return;
		}
		publish(t24, entry(first & NH_MASK, entry_depth(first), VALID));
	} else {
		return;
	}
	tbl8_free(lpm, g);
}

void delete_depth_big(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, bool has_sub,
		      uint32_t sub_hop, uint8_t sub_depth)
{
	uint32_t *t24 = &lpm->tbl24[ip >> 8];
	uint32_t e = load(t24);
	if ((e & OVX_LPM_VALID_EXT_ENTRY_BITMASK) != OVX_LPM_VALID_EXT_ENTRY_BITMASK)
		return;
	uint32_t g = e & NH_MASK;
	group_retire(&lpm->tbl8[(size_t)g * GROUP], ip & 0xFF, 1U << (32 - depth), depth, has_sub,
		     sub_hop, sub_depth);
	group_recycle(lpm, t24, g);
}

inline bool bad_depth(uint8_t depth)
{
	return depth < 1 || depth > OVX_LPM_MAX_DEPTH;
}

} // namespace

int ovx_lpm_add(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t next_hop)
{
	if (lpm == nullptr || bad_depth(depth))
		return -EINVAL;
	uint32_t ip_masked = ip & depth_mask(depth);
	__builtin_prefetch(&lpm->tbl24[ip_masked >> 8], 1);
	bool existed;
	uint32_t old_hop;
	int64_t pos = rule_add(lpm, ip_masked, depth, next_hop, &existed, &old_hop);
	if (pos < 0)
		return (int)pos;

	if (depth <= 24) {
		add_depth_small(lpm, ip_masked, depth, next_hop);
		return 0;
	}
	if (add_depth_big(lpm, ip_masked, depth, next_hop) < 0) {
		/* No group free: the table stays as it was before the add. */
		if (existed)
			lpm->rules_tbl[pos].next_hop = old_hop;
		else
			rule_delete(lpm, (uint32_t)pos, depth);
		return -ENOSPC;
	}
	return 0;
}

int ovx_lpm_is_rule_present(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t *next_hop)
{
	if (lpm == nullptr || next_hop == nullptr || bad_depth(depth))
		return -EINVAL;
	int64_t pos = rule_find(lpm, ip & depth_mask(depth), depth);
	if (pos < 0)
		return 0;
	*next_hop = lpm->rules_tbl[pos].next_hop;
	return 1;
}

int ovx_lpm_delete(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth)
{
	if (lpm == nullptr || bad_depth(depth))
		return -EINVAL;
	uint32_t ip_masked = ip & depth_mask(depth);
	__builtin_prefetch(&lpm->tbl24[ip_masked >> 8], 1);
	int64_t pos = rule_find(lpm, ip_masked, depth);
	if (pos < 0)
		return -EINVAL;
	rule_delete(lpm, (uint32_t)pos, depth);

	uint8_t sub_depth = 0;
	int64_t sub = find_previous_rule(lpm, ip_masked, depth, &sub_depth);
	uint32_t sub_hop = sub >= 0 ? lpm->rules_tbl[sub].next_hop : 0;
	if (depth <= 24)
		delete_depth_small(lpm, ip_masked, depth, sub >= 0, sub_hop, sub_depth);
	else
		delete_depth_big(lpm, ip_masked, depth, sub >= 0, sub_hop, sub_depth);
	return 0;
}

void ovx_lpm_delete_all(struct ovx_lpm *lpm)
{
	memset(lpm->rule_info, 0, sizeof(lpm->rule_info));
	memset(lpm->tbl24, 0, sizeof(lpm->tbl24));
	memset(lpm->tbl8, 0, tbl8_bytes(lpm->number_tbl8s));
	memset(lpm->rules_tbl, 0, (size_t)lpm->max_rules * sizeof(struct ovx_lpm_rule));
	lpm_index(lpm)->clear();
	lpm_tbl8_tail(lpm)->low_free = 0;
}
