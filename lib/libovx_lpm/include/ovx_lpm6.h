/*
 * IPv6 longest-prefix-match tables: a 16-byte address to a 21-bit next hop.
 *
 * The first three address bytes index a 2^24-entry table; every further
 * byte is resolved in a 256-entry group, so a lookup reads one entry per
 * byte until it meets an entry that is not extended.
 *
 *   entry (32 bits): | ext 31 | group valid 30 | valid 29 | depth 28..21 |
 *                    | next hop or group 20..0 |
 *
 * Groups are handed out in order and only reclaimed by a rebuild: deleting
 * a rule clears the tables and adds the remaining rules again, so lookups
 * that run during a delete can miss. Tables live in hugepage memory and are
 * listed in "OVX_LPM6".
 */
#ifndef OVX_LPM6_H
#define OVX_LPM6_H

#include <errno.h>
#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_LPM6_NAMESIZE 32
#define OVX_LPM6_IPV6_ADDR_SIZE 16
#define OVX_LPM6_MAX_DEPTH 128
#define OVX_LPM6_TBL24_NUM_ENTRIES (1U << 24)
#define OVX_LPM6_TBL8_GROUP_NUM_ENTRIES 256
#define OVX_LPM6_TBL8_MAX_NUM_GROUPS (1U << 21)

#define OVX_LPM6_ENTRY_NEXT_HOP_MASK 0x001FFFFFU
#define OVX_LPM6_ENTRY_DEPTH_SHIFT 21
#define OVX_LPM6_ENTRY_VALID 0x20000000U
#define OVX_LPM6_ENTRY_GROUP_VALID 0x40000000U
#define OVX_LPM6_ENTRY_EXT 0x80000000U

struct ovx_lpm6_config {
	uint32_t max_rules;    /* non-zero */
	uint32_t number_tbl8s; /* at most 2^21 */
	int flags;             /* not used */
};

struct ovx_lpm6_rule {
	uint8_t ip[OVX_LPM6_IPV6_ADDR_SIZE]; /* masked to the depth */
	uint32_t next_hop;
	uint8_t depth;
};

struct ovx_lpm6 {
	char name[OVX_LPM6_NAMESIZE];
	uint32_t max_rules;
	uint32_t used_rules;
	uint32_t number_tbl8s;
	uint32_t next_tbl8;
	struct ovx_lpm6_rule *rules_tbl; /* used_rules packed, unordered */
	alignas(64) uint32_t tbl24[OVX_LPM6_TBL24_NUM_ENTRIES];
	uint32_t tbl8[];                 /* number_tbl8s x 256 */
};

/* Null with ovx_errno set: 22 bad arguments, 17 name in use, 12 memory. */
struct ovx_lpm6 *ovx_lpm6_create(const char *name, int socket_id,
				 const struct ovx_lpm6_config *config);
/* Null with ovx_errno ENOENT when no table has that name. */
struct ovx_lpm6 *ovx_lpm6_find_existing(const char *name);
void ovx_lpm6_free(struct ovx_lpm6 *lpm);

/* 0; -EINVAL bad table or depth (1..128); -ENOSPC rule array full or no group left
 * (the table then resolves as before). Only the low 21 bits of the next hop
 * reach the table. */
int ovx_lpm6_add(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth, uint32_t next_hop);
/*
 * Entry loads of the lookups: relaxed, with an acquire fence ordering each
 * group read after the entry that named it (a group is filled before the
 * entry naming it is published). ThreadSanitizer does not model fences, so
 * its builds take acquire loads instead.
 */
#if defined(__SANITIZE_THREAD__)
#define OVX_LPM6_WALK_ORDER __ATOMIC_ACQUIRE
#define ovx_lpm6_walk_fence() do { } while (0)
#else
#define OVX_LPM6_WALK_ORDER __ATOMIC_RELAXED
#define ovx_lpm6_walk_fence() __atomic_thread_fence(__ATOMIC_ACQUIRE)
#endif

/* The first-level index, bytes 0 to 2 of the address: one 4-byte load,
 * put in big-endian order and shifted, where three byte loads and two
 * shifts would sit before the first read of every walk. */
static inline uint32_t ovx_lpm6_tbl24_index(const uint8_t *ip)
{
	uint32_t w;

	__builtin_memcpy(&w, ip, sizeof(w));
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	w = __builtin_bswap32(w);
#endif
	return w >> 8;
}

/*
 * 0 and the next hop on a hit, -ENOENT on a miss, -EINVAL for a null argument.
 *
 * Lookups in a row overlap only as far as the processor can hold the
 * instructions that wait for their reads, so a level is kept short: the
 * entry masked to its extended and valid bits and its group index is at
 * least those two bits exactly when the walk goes on, and the masked value
 * shifted left by 8 in 32 bits loses both bits and leaves the group's offset
 * from the row of the level's byte. A mask, a compare and a shift (and an
 * addition where a read takes one address register) wait for each read,
 * where the entry-by-entry form had a mask, a test, a mask, a shift and two
 * or three additions. The levels are unrolled: no counter, one exit per
 * level.
 */
static inline int ovx_lpm6_lookup(const struct ovx_lpm6 *lpm, const uint8_t *ip,
				  uint32_t *next_hop)
{
	const uint32_t walk = OVX_LPM6_ENTRY_VALID | OVX_LPM6_ENTRY_EXT;
	const uint32_t keep = walk | OVX_LPM6_ENTRY_NEXT_HOP_MASK;

	if (lpm == nullptr || ip == nullptr || next_hop == nullptr)
		return -EINVAL;
	uint32_t e = __atomic_load_n(&lpm->tbl24[ovx_lpm6_tbl24_index(ip)], OVX_LPM6_WALK_ORDER);
#pragma GCC unroll 13
	for (unsigned k = 3; k < OVX_LPM6_IPV6_ADDR_SIZE; k++) {
		const uint32_t t = e & keep;
		if (t < walk)
			break;
		const uint32_t *row = &lpm->tbl8[ip[k]];
		/* The row is an address of its own: folded into the group
		 * offset, its additions would wait for the read as well. */
		__asm__("" : "+r"(row));
		ovx_lpm6_walk_fence();
		e = __atomic_load_n(&row[(uint32_t)(t << 8)], OVX_LPM6_WALK_ORDER);
	}
	*next_hop = e & OVX_LPM6_ENTRY_NEXT_HOP_MASK;
	return (e & walk) == OVX_LPM6_ENTRY_VALID ? 0 : -ENOENT;
}
/* next_hops[i]: the next hop of ips[i], or -1 on a miss; 0 or -EINVAL. */
int ovx_lpm6_lookup_bulk_func(const struct ovx_lpm6 *lpm, uint8_t ips[][OVX_LPM6_IPV6_ADDR_SIZE],
			      int32_t *next_hops, unsigned n);
/* 1 and the next hop when the rule exists, 0 when not, -EINVAL bad arguments. */
int ovx_lpm6_is_rule_present(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth,
			     uint32_t *next_hop);
/* 0; -EINVAL bad table or depth; -ENOENT no such rule. Rebuilds the table. */
int ovx_lpm6_delete(struct ovx_lpm6 *lpm, const uint8_t *ip, uint8_t depth);
/* Removes every listed rule that exists, then rebuilds once; 0 or -EINVAL. */
int ovx_lpm6_delete_bulk_func(struct ovx_lpm6 *lpm, uint8_t ips[][OVX_LPM6_IPV6_ADDR_SIZE],
			      const uint8_t *depths, unsigned n);
void ovx_lpm6_delete_all(struct ovx_lpm6 *lpm);

OVX_EXTERN_C_END

#endif /* OVX_LPM6_H */
