/*
 * Vector of Bloom filters: one filter of `bits` bits per set, interleaved
 * so that position p of every filter is a run of num_set bits and one
 * 32-bit word read gives all sets at once:
 *
 *   bit of set s (1-based) at position p = bit p * num_set + (s - 1) of the array
 *   = word p >> div_shift, bit ((p & (32 / num_set - 1)) << mul_shift) + s - 1
 *
 * Positions of a key: (h1 + i * h2) & bit_mask for i below num_hashes.
 */
#include <errno.h>
#include <math.h>
#include <string.h>

#include "ovx_errno.h"
#include "ovx_malloc.h"

#include "member_private.h"

namespace {

using ovx::member::first_hash;
using ovx::member::second_hash;

/* ln(2^-ln 2) = -(ln 2)^2, the bits per key of a filter per ln of its rate. */
constexpr double LN2_SQUARED_NEG = -0.4804530139182015;
constexpr double LN2 = 0.6931471805599453;
/* The rounded bit count must stay a 32-bit power of two. */
constexpr double MAX_BITS = (double)(1U << 31);

inline uint32_t *words(const struct ovx_member_setsummary *ss)
{
	return static_cast<uint32_t *>(ss->table);
}

/* The array is read in 32-bit words: never less than one. */
inline size_t table_bytes(uint32_t num_set, uint32_t bits)
{
	const size_t bytes = (size_t)num_set * bits / 8;
	return bytes < sizeof(uint32_t) ? sizeof(uint32_t) : (bytes + 3) & ~(size_t)3;
}

inline uint32_t bit_of(const struct ovx_member_setsummary *ss, uint32_t p)
{
	return (p & ((32U >> ss->mul_shift) - 1)) << ss->mul_shift;
}

inline uint32_t set_mask(uint32_t num_set)
{
	return (uint32_t)~(~0ULL << num_set);
}

/* The sets whose filters have every position of the key. */
inline uint32_t match_vector(const struct ovx_member_setsummary *ss, uint32_t h1, uint32_t h2)
{
	const uint32_t *w = words(ss);
	const uint32_t mask = set_mask(ss->num_set);
	uint32_t vector = ~0U;
	uint32_t p = h1;
	for (uint32_t i = 0; i < ss->num_hashes; i++, p += h2) {
		const uint32_t pos = p & ss->bit_mask;
		vector &= (w[pos >> ss->div_shift] >> bit_of(ss, pos)) & mask;
	}
	return vector;
}

inline uint32_t vector_of(const struct ovx_member_setsummary *ss, const void *key)
{
	const uint32_t h1 = first_hash(ss, key);
	return match_vector(ss, h1, second_hash(ss, h1));
}

inline ovx_member_set_t lowest_set(uint32_t vector)
{
	return (ovx_member_set_t)(__builtin_ctz(vector) + 1);
}

/* The sets of a vector, smallest first, up to max (at least 1). */
uint32_t write_sets(uint32_t vector, uint32_t max, ovx_member_set_t *set_ids)
{
	uint32_t n = 0;
	while (vector != 0 && n < max) {
		set_ids[n++] = lowest_set(vector);
		vector &= vector - 1;
	}
	return n;
}

/* The whole vector's false-positive rate with j positions per key. */
float estimated_rate(uint32_t bits, uint32_t keys, uint32_t j, uint32_t num_set)
{
	const double q = pow(1.0 - 1.0 / bits, (double)(uint32_t)(keys * j));
	const float r = (float)pow(1.0 - q, (double)j);
	return (float)(1.0 - pow((double)(1.0f - r), (double)num_set));
}

/* Hashes of a burst, each pass over every key before the next. */
void vectors_bulk(const struct ovx_member_setsummary *ss, const void **keys, uint32_t n,
		  uint32_t *vectors)
{
	uint32_t h1[OVX_MEMBER_LOOKUP_BULK_MAX], h2[OVX_MEMBER_LOOKUP_BULK_MAX];
	for (uint32_t i = 0; i < n; i++)
		h1[i] = first_hash(ss, keys[i]);
	for (uint32_t i = 0; i < n; i++)
		h2[i] = second_hash(ss, h1[i]);
	for (uint32_t i = 0; i < n; i++)
		vectors[i] = match_vector(ss, h1[i], h2[i]);
}

int refuse(const char *why)
{
	ovx_errno = EINVAL;
	ovx_log(OVX_LOG_ERR, (uint32_t)ovx::member::logtype, "ovx_member_create_vbf(): %s\n", why);
	return -EINVAL;
}

} // namespace

int ovx_member_create_vbf(struct ovx_member_setsummary *ss,
			  const struct ovx_member_parameters *params)
{
	const uint32_t sets = params->num_set;
	const float rate = params->false_positive_rate;
	/* A negative or NaN rate would reach a logarithm of no number. */
	if (sets == 0 || sets > OVX_MEMBER_VBF_MAX_SETS || (sets & (sets - 1)) != 0 ||
	    params->num_keys == 0 || !(rate > 0.0f && rate <= 1.0f))
		return refuse("Membership vBF create with invalid parameters");

	const float per_filter = (float)(1.0 - pow((double)(1.0f - rate), 1.0 / sets));
	if (per_filter == 0.0f)
		return refuse("Membership BF false positive rate is too small");
	const uint32_t keys = (params->num_keys - 1) / sets + 1;
	const double raw = ceil(keys * log((double)per_filter) / LN2_SQUARED_NEG);
	/* A rate of 1 needs no bit at all, and a filter above 2^31 bits has
	 * no 32-bit power of two to round to. */
	if (!(raw >= 1.0 && raw <= MAX_BITS))
		return refuse("Membership vBF create with invalid parameters");
	const uint32_t raw_bits = (uint32_t)raw;
	const uint32_t bits = ovx_align32pow2(raw_bits);

	/* At least one position: with none, every key matches every set. */
	uint32_t num_hashes = (uint32_t)(raw_bits * LN2 / keys);
	if (num_hashes == 0)
		num_hashes = 1;
	float new_rate = estimated_rate(bits, keys, num_hashes, sets);
	while (num_hashes > 1) {
		const float fewer = estimated_rate(bits, keys, num_hashes - 1, sets);
		if (rate < fewer)
			break;
		num_hashes--;
		new_rate = fewer;
	}

	ss->bits = bits;
	ss->bit_mask = bits - 1;
	ss->num_hashes = num_hashes;
	ss->mul_shift = (uint32_t)__builtin_ctz(sets);
	ss->div_shift = ovx_log2_u32(32U >> ss->mul_shift);
	MEMBER_LOG(DEBUG,
		   "vector bloom filter created, each bloom filter expects %u keys, needs %u bits, "
		   "%u hashes, with false positive rate set as %.5f, The new calculated vBF false "
		   "positive rate is %.5f",
		   keys, bits, num_hashes, (double)per_filter, (double)new_rate);

	ss->table = ovx_zmalloc_socket(nullptr, table_bytes(sets, bits), OVX_CACHE_LINE_SIZE,
				       ss->socket_id);
	return ss->table == nullptr ? -ENOMEM : 0;
}

int ovx_member_add_vbf(const struct ovx_member_setsummary *ss, const void *key,
		       ovx_member_set_t set_id)
{
	if (set_id == OVX_MEMBER_NO_MATCH || set_id > ss->num_set)
		return -EINVAL;
	uint32_t *w = words(ss);
	const uint32_t h1 = first_hash(ss, key);
	const uint32_t h2 = second_hash(ss, h1);
	uint32_t p = h1;
	for (uint32_t i = 0; i < ss->num_hashes; i++, p += h2) {
		const uint32_t pos = p & ss->bit_mask;
		w[pos >> ss->div_shift] |= 1U << (bit_of(ss, pos) + set_id - 1);
	}
	return 0;
}

int ovx_member_lookup_vbf(const struct ovx_member_setsummary *ss, const void *key,
			  ovx_member_set_t *set_id)
{
	const uint32_t vector = vector_of(ss, key);
	*set_id = vector == 0 ? OVX_MEMBER_NO_MATCH : lowest_set(vector);
	return vector != 0;
}

uint32_t ovx_member_lookup_bulk_vbf(const struct ovx_member_setsummary *ss, const void **keys,
				    uint32_t num_keys, ovx_member_set_t *set_ids)
{
	uint32_t vectors[OVX_MEMBER_LOOKUP_BULK_MAX];
	vectors_bulk(ss, keys, num_keys, vectors);
	uint32_t hits = 0;
	for (uint32_t i = 0; i < num_keys; i++) {
		set_ids[i] = vectors[i] == 0 ? OVX_MEMBER_NO_MATCH : lowest_set(vectors[i]);
		hits += vectors[i] != 0;
	}
	return hits;
}

uint32_t ovx_member_lookup_multi_vbf(const struct ovx_member_setsummary *ss, const void *key,
				     uint32_t max_match_per_key, ovx_member_set_t *set_id)
{
	return write_sets(vector_of(ss, key), max_match_per_key, set_id);
}

uint32_t ovx_member_lookup_multi_bulk_vbf(const struct ovx_member_setsummary *ss,
					  const void **keys, uint32_t num_keys,
					  uint32_t max_match_per_key, uint32_t *match_count,
					  ovx_member_set_t *set_ids)
{
	uint32_t vectors[OVX_MEMBER_LOOKUP_BULK_MAX];
	vectors_bulk(ss, keys, num_keys, vectors);
	uint32_t hits = 0;
	for (uint32_t i = 0; i < num_keys; i++) {
		match_count[i] = write_sets(vectors[i], max_match_per_key,
					    &set_ids[(size_t)i * max_match_per_key]);
		hits += match_count[i] != 0;
	}
	return hits;
}

void ovx_member_reset_vbf(const struct ovx_member_setsummary *ss)
{
	memset(ss->table, 0, table_bytes(ss->num_set, ss->bits));
}

void ovx_member_free_vbf(struct ovx_member_setsummary *ss)
{
	ovx_free(ss->table);
	ss->table = nullptr;
}
