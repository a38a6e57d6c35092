/* IPv6 table: creation, rules, add, delete by rebuild, and lookups. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "eal_named_table.h"
#include "ovx_cxx.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_lpm6.h"
#include "ovx_malloc.h"
#include "ovx_tailq.h"

#include "lpm_rule_index.h"

using namespace ovx_lpm_internal;

static struct ovx_tailq_elem ovx_lpm6_tailq = {nullptr, {nullptr, nullptr}, "OVX_LPM6"};
/* The constructor tailqinitfn_ovx_lpm6_tailq registers the list. */
OVX_REGISTER_TAILQ(ovx_lpm6_tailq)

static_assert(sizeof(struct ovx_lpm6_rule) == 24, "IPv6 rules are 24 bytes");
static_assert(offsetof(struct ovx_lpm6, rules_tbl) == 48, "lpm6 layout");
static_assert(offsetof(struct ovx_lpm6, tbl24) == 64, "lpm6 layout");

namespace {

constexpr uint32_t VALID = OVX_LPM6_ENTRY_VALID;
constexpr uint32_t GROUP_VALID = OVX_LPM6_ENTRY_GROUP_VALID;
constexpr uint32_t EXT = OVX_LPM6_ENTRY_EXT;
constexpr uint32_t NH_MASK = OVX_LPM6_ENTRY_NEXT_HOP_MASK;
constexpr uint32_t GROUP = OVX_LPM6_TBL8_GROUP_NUM_ENTRIES;
constexpr unsigned ADDR = OVX_LPM6_IPV6_ADDR_SIZE;

inline uint32_t entry(uint32_t next_hop, uint8_t depth, uint32_t flags)
{
	return (next_hop & NH_MASK) | (uint32_t)depth << OVX_LPM6_ENTRY_DEPTH_SHIFT | flags;
}

inline uint8_t entry_depth(uint32_t e)
{
	return (uint8_t)(e >> OVX_LPM6_ENTRY_DEPTH_SHIFT);
}

inline uint32_t load(const uint32_t *e)
{
	return __atomic_load_n(e, __ATOMIC_RELAXED);
}

inline void store(uint32_t *e, uint32_t v)
{
	__atomic_store_n(e, v, __ATOMIC_RELAXED);
}

/* The lookups' entry loads (see ovx_lpm6.h). */
inline uint32_t walk_load(const uint32_t *e)
{
	return __atomic_load_n(e, OVX_LPM6_WALK_ORDER);
}
inline void walk_fence()
{
	ovx_lpm6_walk_fence();
}

/* An extended entry is published after its group is filled. */
inline void publish(uint32_t *e, uint32_t v)
{
	__atomic_store_n(e, v, __ATOMIC_RELEASE);
}

inline uint32_t *group(const struct ovx_lpm6 *lpm, uint32_t g)
{
	return const_cast<uint32_t *>(&lpm->tbl8[(size_t)g * GROUP]);
}

inline size_t rules_bytes(uint32_t max_rules)
{
	return ((size_t)max_rules * sizeof(struct ovx_lpm6_rule) + 63) / 64 * 64;
}

inline rule_index *lpm6_index(const struct ovx_lpm6 *lpm)
{
	return reinterpret_cast<rule_index *>(reinterpret_cast<uint8_t *>(lpm->rules_tbl) +
					      rules_bytes(lpm->max_rules));
}

void mask_ip(uint8_t *ip, uint8_t depth)
{
	for (unsigned i = 0; i < ADDR; i++) {
		unsigned bits = depth >= 8 * (i + 1) ? 8 : (depth > 8 * i ? depth - 8 * i : 0);
		ip[i] &= (uint8_t)(0xFF00 >> bits);
	}
}

uint64_t rule_hash(const uint8_t *ip, uint32_t depth)
{
	uint64_t a, b;
	memcpy(&a, ip, 8);
	memcpy(&b, ip + 8, 8);
	return mix64(a ^ mix64(b ^ depth));
}

int64_t index_find(const struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth)
{
	return lpm6_index(lpm)->find(rule_hash(ip, depth), depth, [&](uint32_t pos) {
		return memcmp(lpm->rules_tbl[pos].ip, ip, ADDR) == 0;
	});
}

int64_t rule_find(const struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth)
{
	int64_t i = index_find(lpm, ip, depth);
	return i < 0 ? -1 : (int64_t)lpm6_index(lpm)->slots[i].pos1 - 1;
}

/* Removes the rule at pos; the last rule takes its slot. */
void rule_remove(struct ovx_lpm6 *lpm, uint32_t pos)
{
	rule_index *idx = lpm6_index(lpm);
	struct ovx_lpm6_rule *rules = lpm->rules_tbl;
	idx->erase(index_find(lpm, rules[pos].ip, rules[pos].depth), [&](const rule_index_slot &s) {
		return rule_hash(rules[s.pos1 - 1].ip, (uint8_t)s.depth);
	});
	uint32_t last = lpm->used_rules - 1;
	if (pos != last) {
		idx->set(index_find(lpm, rules[last].ip, rules[last].depth), pos);
		rules[pos] = rules[last];
	}
	memset(&rules[last], 0, sizeof(rules[last]));
	lpm->used_rules--;
}

/* The next free group, or -1 when none is left. */
int64_t tbl8_take(struct ovx_lpm6 *lpm)
{
	if (lpm->next_tbl8 >= lpm->number_tbl8s)
		return -1;
	return lpm->next_tbl8++;
}

/* Writes (h, d) over every entry it wins in a group, and into the groups of
 * its extended entries, to any nesting depth. */
void expand_group(struct ovx_lpm6 *lpm, uint32_t g, uint32_t next_hop, uint8_t depth)
{
	uint32_t *grp = group(lpm, g);
	for (uint32_t j = 0; j < GROUP; j++) {
		uint32_t e = load(&grp[j]);
		if (!(e & VALID) || (!(e & EXT) && entry_depth(e) <= depth))
			store(&grp[j], entry(next_hop, depth, VALID | GROUP_VALID));
		else if (e & EXT)
			expand_group(lpm, e & NH_MASK, next_hop, depth);
	}
}

/* Steps 2 and 3 of an add: walks the tables as a lookup does, giving the
 * rule groups on its way, and writes it into the range it covers. -ENOSPC when
 * no group is left. */
int add_to_tables(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth, uint32_t next_hop)
{
	uint32_t *tbl = lpm->tbl24;
	uint32_t index = ovx_lpm6_tbl24_index(ip);
	unsigned covered = 24;
	for (unsigned k = 3;; k++) {
		if (depth <= covered) {
			uint32_t n = 1U << (covered - depth);
			for (uint32_t i = index; i < index + n; i++) {
				uint32_t e = load(&tbl[i]);
				if (!(e & VALID) || (!(e & EXT) && entry_depth(e) <= depth))
					store(&tbl[i], entry(next_hop, depth, VALID | GROUP_VALID));
				else if (e & EXT)
					expand_group(lpm, e & NH_MASK, next_hop, depth);
			}
			return 0;
		}
		uint32_t *slot = &tbl[index];
		uint32_t e = load(slot);
		uint32_t g;
		if (e & EXT) {
			g = e & NH_MASK;
		} else {
			int64_t t = tbl8_take(lpm);
			if (t < 0)
				return -ENOSPC;
			g = (uint32_t)t;
			if (e & VALID) {
				uint32_t *grp = group(lpm, g);
				for (uint32_t j = 0; j < GROUP; j++)
					store(&grp[j], entry(e & NH_MASK, entry_depth(e),
							     VALID | GROUP_VALID));
			}
			publish(slot, entry(g, 0, VALID | GROUP_VALID | EXT));
		}
		tbl = group(lpm, g);
		index = ip[k];
		covered += 8;
	}
}

/* Clears both tables and adds every rule again, in array order. The rules
 * are already in the array, so only the tables are written. */
void rebuild(struct ovx_lpm6 *lpm)
{
	uint32_t used_groups = lpm->next_tbl8;
	lpm->next_tbl8 = 0;
	memset(lpm->tbl24, 0, sizeof(lpm->tbl24));
	memset(lpm->tbl8, 0, (size_t)used_groups * GROUP * sizeof(uint32_t));
	for (uint32_t i = 0; i < lpm->used_rules; i++) {
		const struct ovx_lpm6_rule &r = lpm->rules_tbl[i];
		add_to_tables(lpm, r.ip, r.depth, r.next_hop);
	}
}

inline bool bad_depth(uint8_t depth)
{
	return depth < 1 || depth > OVX_LPM6_MAX_DEPTH;
}

/* The table and its rule array; null, logged and freed again, when memory runs out. */
struct ovx_lpm6 *make_table(const char *name, const char *mem_name, int socket_id,
			    const struct ovx_lpm6_config *config)
{
	struct ovx_lpm6 *lpm = nullptr;
	auto undo = ovx::scope_exit([&lpm] { ovx_free(lpm); });
	auto fail = [](const char *what) -> struct ovx_lpm6 * {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_LPM, "LPM: %s", what);
		return nullptr;
	};
	lpm = static_cast<struct ovx_lpm6 *>(ovx_zmalloc_socket(
		mem_name, sizeof(*lpm) + (size_t)config->number_tbl8s * GROUP * sizeof(uint32_t),
		OVX_CACHE_LINE_SIZE, socket_id));
	if (lpm == nullptr)
		return fail("LPM memory allocation failed\n");
	lpm->rules_tbl = static_cast<struct ovx_lpm6_rule *>(ovx_zmalloc_socket(
		nullptr, rules_bytes(config->max_rules) + rule_index::bytes(config->max_rules),
		OVX_CACHE_LINE_SIZE, socket_id));
	if (lpm->rules_tbl == nullptr)
		return fail("LPM rules_tbl allocation failed\n");

	snprintf(lpm->name, sizeof(lpm->name), "%s", name);
	lpm->max_rules = config->max_rules;
	lpm->number_tbl8s = config->number_tbl8s;
	lpm6_index(lpm)->init(config->max_rules);
	undo.release();
	return lpm;
}

} // namespace

struct ovx_lpm6 *ovx_lpm6_create(const char *name, int socket_id,
				 const struct ovx_lpm6_config *config)
{
	if (name == nullptr || config == nullptr || socket_id < -1 || config->max_rules == 0 ||
	    config->number_tbl8s > OVX_LPM6_TBL8_MAX_NUM_GROUPS) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	char mem_name[OVX_LPM6_NAMESIZE];
	snprintf(mem_name, sizeof(mem_name), "LPM_%s", name);

	return ovx::eal::named_table::create<struct ovx_lpm6>(
		ovx_lpm6_tailq, name, "LPM6_TAILQ_ENTRY", OVX_LOGTYPE_LPM,
		"LPM: Failed to allocate tailq entry!\n",
		[&] { return make_table(name, mem_name, socket_id, config); });
}

struct ovx_lpm6 *ovx_lpm6_find_existing(const char *name)
{
	return ovx::eal::named_table::find_existing<struct ovx_lpm6>(ovx_lpm6_tailq, name);
}

void ovx_lpm6_free(struct ovx_lpm6 *lpm)
{
	if (lpm == nullptr)
		return;
	struct ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_lpm6_tailq, lpm);
	if (te == nullptr)
		return;
	ovx_free(lpm->rules_tbl);
	ovx_free(lpm);
	ovx_free(te);
}

int ovx_lpm6_add(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth, uint32_t next_hop)
{
	if (lpm == nullptr || ip == nullptr || bad_depth(depth))
		return -EINVAL;
	uint8_t masked[ADDR];
	memcpy(masked, ip, ADDR);
	mask_ip(masked, depth);

	int64_t pos = rule_find(lpm, masked, depth);
	bool existed = pos >= 0;
	uint32_t old_hop = 0;
	if (existed) {
		old_hop = lpm->rules_tbl[pos].next_hop;
		lpm->rules_tbl[pos].next_hop = next_hop;
	} else {
		if (lpm->used_rules == lpm->max_rules)
			return -ENOSPC;
		pos = lpm->used_rules++;
		struct ovx_lpm6_rule &r = lpm->rules_tbl[pos];
		memcpy(r.ip, masked, ADDR);
		r.next_hop = next_hop;
		r.depth = depth;
		lpm6_index(lpm)->insert(rule_hash(masked, depth), depth, (uint32_t)pos);
	}

	if (add_to_tables(lpm, masked, depth, next_hop) < 0) {
		/* Out of groups: the rule goes again and the rebuild leaves the
		 * table as it was before the add. */
		if (existed)
			lpm->rules_tbl[pos].next_hop = old_hop;
		else
			rule_remove(lpm, (uint32_t)pos);
		rebuild(lpm);
		return -ENOSPC;
	}
	return 0;
}

/*
 * The addresses are walked in a fixed number of lanes taken in turn: a
 * lane's next entry is prefetched when the lane steps, and read when its
 * turn comes again, after every other lane has issued its own prefetch, so
 * that many misses are in flight at once. A lane whose walk ends writes its
 * result and takes the next address at once; walking the batch level by
 * level instead leaves every lane idle while the batch's deepest walk goes
 * on, and waits for a level's slowest miss before the next level starts.
 */
int ovx_lpm6_lookup_bulk_func(const struct ovx_lpm6 *lpm, uint8_t ips[][ADDR], int32_t *next_hops,
			      unsigned n)
{
	if (lpm == nullptr || ips == nullptr || next_hops == nullptr)
		return -EINVAL;
	constexpr unsigned LANES = 32;
	constexpr uint32_t WALK = VALID | EXT;
	struct lane {
		const uint32_t *at; /* the entry to read next, prefetched */
		unsigned idx;       /* the address walked */
		unsigned k;         /* the byte that indexes the next group */
	};
	lane lanes[LANES];
	unsigned live = 0, next = 0;
	auto start = [&](lane &l) {
		l.at = &lpm->tbl24[ovx_lpm6_tbl24_index(ips[next])];
		l.idx = next++;
		l.k = 3;
		__builtin_prefetch(l.at);
	};
	while (live < LANES && next < n)
		start(lanes[live++]);
	while (live != 0) {
		for (unsigned j = 0; j < live;) {
			lane &l = lanes[j];
			const uint32_t e = walk_load(l.at);
			if ((e & WALK) == WALK && l.k < ADDR) {
				walk_fence();
				l.at = &group(lpm, e & NH_MASK)[ips[l.idx][l.k++]];
				__builtin_prefetch(l.at);
				j++;
				continue;
			}
			next_hops[l.idx] = (e & WALK) == VALID ? (int32_t)(e & NH_MASK) : -1;
			if (next < n) {
				start(l);
				j++;
			} else {
				/* The last lane takes this place and is read in this
				 * round still. */
				l = lanes[--live];
			}
		}
	}
	return 0;
}

int ovx_lpm6_is_rule_present(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth,
			     uint32_t *next_hop)
{
	if (lpm == nullptr || ip == nullptr || next_hop == nullptr || bad_depth(depth))
		return -EINVAL;
	uint8_t masked[ADDR];
	memcpy(masked, ip, ADDR);
	mask_ip(masked, depth);
	int64_t pos = rule_find(lpm, masked, depth);
	if (pos < 0)
		return 0;
	*next_hop = lpm->rules_tbl[pos].next_hop;
	return 1;
}

int ovx_lpm6_delete(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth)
{
	if (lpm == nullptr || ip == nullptr || bad_depth(depth))
		return -EINVAL;
	uint8_t masked[ADDR];
	memcpy(masked, ip, ADDR);
	mask_ip(masked, depth);
	int64_t pos = rule_find(lpm, masked, depth);
	if (pos < 0)
		return -ENOENT;
	rule_remove(lpm, (uint32_t)pos);
	rebuild(lpm);
	return 0;
}

int ovx_lpm6_delete_bulk_func(struct ovx_lpm6 *lpm, uint8_t ips[][ADDR], const uint8_t *depths,
			      unsigned n)
{
	if (lpm == nullptr || ips == nullptr || depths == nullptr)
		return -EINVAL;
	for (unsigned i = 0; i < n; i++) {
		if (bad_depth(depths[i]))
			continue;
		uint8_t masked[ADDR];
		memcpy(masked, ips[i], ADDR);
		mask_ip(masked, depths[i]);
		int64_t pos = rule_find(lpm, masked, depths[i]);
		if (pos >= 0)
			rule_remove(lpm, (uint32_t)pos);
	}
	rebuild(lpm);
	return 0;
}

void ovx_lpm6_delete_all(struct ovx_lpm6 *lpm)
{
	lpm->used_rules = 0;
	lpm->next_tbl8 = 0;
	memset(lpm->tbl24, 0, sizeof(lpm->tbl24));
	memset(lpm->tbl8, 0, (size_t)lpm->number_tbl8s * GROUP * sizeof(uint32_t));
	memset(lpm->rules_tbl, 0, (size_t)lpm->max_rules * sizeof(struct ovx_lpm6_rule));
	lpm6_index(lpm)->clear();
}
