/* What the summary kinds share: the log type, key hashing and the
 * operations of each kind behind the dispatch. */
#ifndef MEMBER_PRIVATE_H
#define MEMBER_PRIVATE_H

#include <stdint.h>

#include "ovx_hash_crc.h"
#include "ovx_log.h"
#include "ovx_member.h"

namespace ovx::member {

/* "libovx.member", registered before main. */
extern int logtype;

/* Both hash values of a key: the first over the key, the second over the
 * first's four bytes. */
struct key_hash {
	uint32_t h1;
	uint32_t h2;
};

inline uint32_t first_hash(const struct ovx_member_setsummary *ss, const void *key)
{
	return ovx_hash_crc(key, ss->key_len, ss->prim_hash_seed);
}

inline uint32_t second_hash(const struct ovx_member_setsummary *ss, uint32_t h1)
{
	return ovx_hash_crc(&h1, sizeof(h1), ss->sec_hash_seed);
}

inline key_hash hash_key(const struct ovx_member_setsummary *ss, const void *key)
{
	const uint32_t h1 = first_hash(ss, key);
	return {h1, second_hash(ss, h1)};
}

} // namespace ovx::member

/* Messages begin with the logging function's name. */
#define MEMBER_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, (uint32_t)ovx::member::logtype, "%s(): " fmt "\n", __func__, \
		##__VA_ARGS__)

OVX_EXTERN_C_BEGIN

/* Hash-table summary. The bulk calls take at most 64 keys and a maximum of
 * at least 1; the dispatch checks both. */
int ovx_member_create_ht(struct ovx_member_setsummary *ss,
			 const struct ovx_member_parameters *params);
int ovx_member_add_ht(const struct ovx_member_setsummary *ss, const void *key,
		      ovx_member_set_t set_id);
int ovx_member_lookup_ht(const struct ovx_member_setsummary *ss, const void *key,
			 ovx_member_set_t *set_id);
uint32_t ovx_member_lookup_bulk_ht(const struct ovx_member_setsummary *ss, const void **keys,
				   uint32_t num_keys, ovx_member_set_t *set_ids);
uint32_t ovx_member_lookup_multi_ht(const struct ovx_member_setsummary *ss, const void *key,
				    uint32_t max_match_per_key, ovx_member_set_t *set_id);
uint32_t ovx_member_lookup_multi_bulk_ht(const struct ovx_member_setsummary *ss,
					 const void **keys, uint32_t num_keys,
					 uint32_t max_match_per_key, uint32_t *match_count,
					 ovx_member_set_t *set_ids);
int ovx_member_delete_ht(const struct ovx_member_setsummary *ss, const void *key,
			 ovx_member_set_t set_id);
void ovx_member_reset_ht(const struct ovx_member_setsummary *ss);
void ovx_member_free_ht(struct ovx_member_setsummary *ss);

/* Vector of Bloom filters, with the same limits. */
int ovx_member_create_vbf(struct ovx_member_setsummary *ss,
			  const struct ovx_member_parameters *params);
int ovx_member_add_vbf(const struct ovx_member_setsummary *ss, const void *key,
		       ovx_member_set_t set_id);
int ovx_member_lookup_vbf(const struct ovx_member_setsummary *ss, const void *key,
			  ovx_member_set_t *set_id);
uint32_t ovx_member_lookup_bulk_vbf(const struct ovx_member_setsummary *ss, const void **keys,
				    uint32_t num_keys, ovx_member_set_t *set_ids);
uint32_t ovx_member_lookup_multi_vbf(const struct ovx_member_setsummary *ss, const void *key,
				     uint32_t max_match_per_key, ovx_member_set_t *set_id);
uint32_t ovx_member_lookup_multi_bulk_vbf(const struct ovx_member_setsummary *ss,
					  const void **keys, uint32_t num_keys,
					  uint32_t max_match_per_key, uint32_t *match_count,
					  ovx_member_set_t *set_ids);
void ovx_member_reset_vbf(const struct ovx_member_setsummary *ss);
void ovx_member_free_vbf(struct ovx_member_setsummary *ss);

OVX_EXTERN_C_END

#endif /* MEMBER_PRIVATE_H */
