/*
 * IPv4 longest-prefix-match tables: a 32-bit address to a 24-bit next hop.
 *
 * A 2^24-entry table (tbl24) indexed by the top 24 address bits answers
 * prefixes up to /24 with one read; a longer prefix turns its tbl24 entry
 * into a pointer to a 256-entry tbl8 group indexed by the low 8 bits, so
 * every lookup costs one or two reads.
 *
 *   entry (32 bits):  | depth 31..26 | ext 25 | valid 24 | next hop or group 23..0 |
 *   (in a tbl8 entry bit 25 marks the group as in use; only the group's
 *    first entry is read for that meaning)
 *
 * Tables live in hugepage memory, are listed in "OVX_LPM" and looked up
 * without locks. Add and delete are serialised by the caller; lookups may
 * run alongside them: every entry is replaced by one 32-bit store, a new
 * group is filled before the tbl24 entry that points to it is published
 * (release), and a tbl24 entry is changed before its group is freed.
 */
#ifndef OVX_LPM_H
#define OVX_LPM_H

#include <errno.h>
#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_LPM_NAMESIZE 32
#define OVX_LPM_MAX_DEPTH 32
#define OVX_LPM_TBL24_NUM_ENTRIES (1U << 24)
#define OVX_LPM_TBL8_GROUP_NUM_ENTRIES 256
#define OVX_LPM_MAX_TBL8_NUM_GROUPS (1U << 24)

#define OVX_LPM_ENTRY_NEXT_HOP_MASK 0x00FFFFFFU
#define OVX_LPM_ENTRY_VALID 0x01000000U
#define OVX_LPM_ENTRY_EXT 0x02000000U       /* tbl24: points to a group */
#define OVX_LPM_ENTRY_GROUP_USED 0x02000000U /* tbl8: the group is in use */
#define OVX_LPM_ENTRY_DEPTH_SHIFT 26
#define OVX_LPM_VALID_EXT_ENTRY_BITMASK (OVX_LPM_ENTRY_VALID | OVX_LPM_ENTRY_EXT)

struct ovx_lpm_config {
	uint32_t max_rules;    /* non-zero */
	uint32_t number_tbl8s; /* at most 2^24 */
	int flags;             /* not used */
};

struct ovx_lpm_rule {
	uint32_t ip;       /* masked to the rule's depth */
	uint32_t next_hop;
};

/* Rules of one depth: rule_info[d - 1] for depth d. */
struct ovx_lpm_rule_info {
	uint32_t used_rules;
	uint32_t first_rule;
};

struct ovx_lpm {
	char name[OVX_LPM_NAMESIZE];
	uint32_t max_rules;
	uint32_t number_tbl8s;
	struct ovx_lpm_rule_info rule_info[OVX_LPM_MAX_DEPTH];
	alignas(64) uint32_t tbl24[OVX_LPM_TBL24_NUM_ENTRIES];
	uint32_t *tbl8;                 /* number_tbl8s x 256 entries */
	struct ovx_lpm_rule *rules_tbl; /* max_rules, grouped by increasing depth */
};

/* Null with ovx_errno set: 22 bad arguments, 17 name in use, 12 memory. */
struct ovx_lpm *ovx_lpm_create(const char *name, int socket_id, const struct ovx_lpm_config *config);
/* Null with ovx_errno ENOENT when no table has that name. */
struct ovx_lpm *ovx_lpm_find_existing(const char *name);
void ovx_lpm_free(struct ovx_lpm *lpm);

/* 0; -EINVAL bad table or depth (1..32); -ENOSPC no room for the rule or a group.
 * Only the low 24 bits of the next hop reach the table. */
int ovx_lpm_add(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t next_hop);
/* 1 and the next hop when the rule exists, 0 when not, -EINVAL bad arguments. */
int ovx_lpm_is_rule_present(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth, uint32_t *next_hop);
/* 0; -EINVAL bad table or depth, or no such rule. */
int ovx_lpm_delete(struct ovx_lpm *lpm, uint32_t ip, uint8_t depth);
void ovx_lpm_delete_all(struct ovx_lpm *lpm);

/*
 * Entry loads of the lookups. The tbl24 entry is read relaxed; only when it
 * points to a group does an acquire fence order the group read after it, so
 * the common one-read path carries no barrier. ThreadSanitizer does not model
 * fences, so its builds take acquire loads instead.
 */
#if defined(__SANITIZE_THREAD__)
#define OVX_LPM_TBL24_ORDER __ATOMIC_ACQUIRE
#define ovx_lpm_group_fence() do { } while (0)
#else
#define OVX_LPM_TBL24_ORDER __ATOMIC_RELAXED
#define ovx_lpm_group_fence() __atomic_thread_fence(__ATOMIC_ACQUIRE)
#endif

static inline uint32_t ovx_lpm_tbl8_entry(const struct ovx_lpm *lpm, uint32_t tbl24_entry,
					  uint32_t ip)
{
	const uint32_t *e = &lpm->tbl8[(size_t)(tbl24_entry & OVX_LPM_ENTRY_NEXT_HOP_MASK) *
					       OVX_LPM_TBL8_GROUP_NUM_ENTRIES +
				       (ip & 0xFF)];
	return __atomic_load_n(e, __ATOMIC_RELAXED);
}

/* 0 and the next hop on a hit; -ENOENT on a miss (next_hop then holds the
 * entry's low 24 bits). */
static inline int ovx_lpm_lookup(const struct ovx_lpm *lpm, uint32_t ip, uint32_t *next_hop)
{
	uint32_t e = __atomic_load_n(&lpm->tbl24[ip >> 8], OVX_LPM_TBL24_ORDER);
	if (unlikely((e & OVX_LPM_VALID_EXT_ENTRY_BITMASK) == OVX_LPM_VALID_EXT_ENTRY_BITMASK)) {
		ovx_lpm_group_fence();
		e = ovx_lpm_tbl8_entry(lpm, e, ip);
	}
	*next_hop = e & OVX_LPM_ENTRY_NEXT_HOP_MASK;
	return (e & OVX_LPM_ENTRY_VALID) ? 0 : -ENOENT;
}

/* Four lookups at once: hop[i] is ip[i]'s next hop, or defv on a miss.
 * Without a group among the four tbl24 entries the results come straight
 * from them, chosen without branches (hits and misses mix freely). */
static inline void ovx_lpm_lookup_x4(const struct ovx_lpm *lpm, const uint32_t ip[4],
				     uint32_t hop[4], uint32_t defv)
{
	uint32_t e[4];
	for (int i = 0; i < 4; i++)
		e[i] = __atomic_load_n(&lpm->tbl24[ip[i] >> 8], OVX_LPM_TBL24_ORDER);

	if (unlikely((e[0] | e[1] | e[2] | e[3]) & OVX_LPM_ENTRY_EXT)) {
		ovx_lpm_group_fence();
		for (int i = 0; i < 4; i++)
			if ((e[i] & OVX_LPM_VALID_EXT_ENTRY_BITMASK) ==
			    OVX_LPM_VALID_EXT_ENTRY_BITMASK)
				e[i] = ovx_lpm_tbl8_entry(lpm, e[i], ip[i]);
	}
	for (int i = 0; i < 4; i++)
		hop[i] = (e[i] & OVX_LPM_ENTRY_VALID) ? (e[i] & OVX_LPM_ENTRY_NEXT_HOP_MASK) : defv;
}

OVX_EXTERN_C_END

#endif /* OVX_LPM_H */
