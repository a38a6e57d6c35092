/*
 * Four-byte-key hash tables: named tables of 8-byte entries for 32-bit keys,
 * listed in "OVX_FBK_HASH". The system creates, finds and frees them; it
 * stores no keys in them.
 */
#ifndef OVX_FBK_HASH_H
#define OVX_FBK_HASH_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_FBK_HASH_NAMESIZE 32
#define OVX_FBK_HASH_ENTRIES_MAX (1U << 20)
#define OVX_FBK_HASH_ENTRIES_PER_BUCKET_MAX 256
/* The initial value of the default hash function, whatever the parameters
 * say. */
#define OVX_FBK_HASH_INIT_VAL_DEFAULT 0xFFFFFFFFU

typedef uint32_t (*ovx_fbk_hash_fn)(uint32_t key, uint32_t init_val);

struct ovx_fbk_parameters {
	const char *name;
	uint32_t entries;             /* a power of two, 1 to 2^20 */
	uint32_t entries_per_bucket;  /* a power of two, 1 to 256, at most entries */
	int socket_id;
	ovx_fbk_hash_fn hash_func;    /* null: ovx_hash_crc_4byte */
	uint32_t init_val;
};

union ovx_fbk_hash_entry {
	uint64_t whole_entry;
	struct {
		uint16_t is_entry;
		uint16_t value;
		uint32_t key;
	} entry;
};

struct ovx_fbk_table {
	char name[OVX_FBK_HASH_NAMESIZE];
	uint32_t entries;
	uint32_t entries_per_bucket;
	uint32_t used_entries;
	uint32_t bucket_mask;  /* entries / entries_per_bucket - 1 */
	uint32_t bucket_shift; /* log2(entries_per_bucket) */
	ovx_fbk_hash_fn hash_func;
	uint32_t init_val;
	union ovx_fbk_hash_entry t[];
};

/* Null with ovx_errno set (22 bad sizes, 17 name in use, 12 memory). */
struct ovx_fbk_table *ovx_fbk_hash_create(const struct ovx_fbk_parameters *params);
/* Null with ovx_errno ENOENT when no table has that name. */
struct ovx_fbk_table *ovx_fbk_hash_find_existing(const char *name);
void ovx_fbk_hash_free(struct ovx_fbk_table *ht);

OVX_EXTERN_C_END

#endif /* OVX_FBK_HASH_H */
