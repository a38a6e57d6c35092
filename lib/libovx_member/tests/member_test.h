/* Summaries for the membership tests: creation parameters, a runtime
 * fixture that frees what a test created, and keys of two disjoint kinds. */
#ifndef MEMBER_TEST_H
#define MEMBER_TEST_H

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "ovx_member.h"
#include "ovx_test_env.h"
#include "test_tables.h"

struct test_key {
	uint64_t mix;
	uint64_t id; /* top bit set: never added */
};

/* Key i of the added kind, or of the kind no test adds. */
inline test_key member_key(uint64_t i, bool stranger = false)
{
	uint64_t z = i + 0x9E3779B97F4A7C15ULL + (stranger ? 0x1234567ULL : 0);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
	return {z ^ (z >> 31), stranger ? i | 1ULL << 63 : i};
}

inline ovx_member_parameters ht_params(const char *name, uint32_t num_keys, bool cache = false)
{
	ovx_member_parameters p{};
	p.name = name;
	p.type = OVX_MEMBER_TYPE_HT;
	p.is_cache = cache;
	p.num_keys = num_keys;
	p.key_len = sizeof(test_key);
	p.prim_hash_seed = 1;
	p.sec_hash_seed = 2;
	p.socket_id = -1;
	return p;
}

inline ovx_member_parameters vbf_params(const char *name, uint32_t num_keys, uint32_t num_set,
					float rate)
{
	ovx_member_parameters p = ht_params(name, num_keys);
	p.type = OVX_MEMBER_TYPE_VBF;
	p.num_set = num_set;
	p.false_positive_rate = rate;
	return p;
}

/* Under user-mode emulation the probe counts are scaled down. */
inline uint32_t scaled(uint32_t n)
{
	return ovx_test::under_emulation() ? n / 4 : n;
}

class MemberTest : public TableTest<struct ovx_member_setsummary, ovx_member_free> {
protected:
	struct ovx_member_setsummary *create(const ovx_member_parameters &p)
	{
		return keep(ovx_member_create(&p));
	}
};

#endif
