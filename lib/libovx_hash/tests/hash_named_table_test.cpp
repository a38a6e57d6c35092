/* Hash tables and four-byte-key hash tables through the named-table list. */
#include "ovx_fbk_hash.h"
#include "ovx_hash.h"
#include "test_named_table.h"

namespace {

// Describes both kinds of table to the shared named-table tests as records of callbacks, one
// record per kind. The two make functions start from zeroed parameters, so no hash function is
// set. The callbacks pass tables as void pointers, and destroy casts each back to the type its own
// create returned.
void *make(const char *name, uint32_t entries)
{
	ovx_hash_parameters p{};
	p.name = name;
	p.entries = entries;
	p.key_len = 16;
	p.socket_id = -1;
	return ovx_hash_create(&p);
}

// The huge table's key slots alone, 2^24 of 16 + 16 bytes, come to 512 MiB.
const ovx_test::named_table hashes = {
	.what = "hash",
	.create = [](const char *name) { return make(name, 64); },
	.create_huge = [](const char *name) { return make(name, 1U << 24); },
	.lookup = [](const char *name) -> void * { return ovx_hash_find_existing(name); },
	.destroy = [](void *h) { ovx_hash_free(static_cast<ovx_hash *>(h)); },
	.name_limit = 31,
	.too_long = 0,
};

void *make_fbk(const char *name, uint32_t entries)
{
	ovx_fbk_parameters p{};
	p.name = name;
	p.entries = entries;
	p.entries_per_bucket = 4;
	p.socket_id = -1;
	return ovx_fbk_hash_create(&p);
}

// 2^20 is the largest entry count creation accepts; the next power of two would fail with EINVAL,
// whatever memory is available.
const ovx_test::named_table fbk = {
	.what = "fbk_hash",
	.create = [](const char *name) { return make_fbk(name, 64); },
	.create_huge = [](const char *name) { return make_fbk(name, 1U << 20); },
	.lookup = [](const char *name) -> void * { return ovx_fbk_hash_find_existing(name); },
	.destroy = [](void *h) { ovx_fbk_hash_free(static_cast<ovx_fbk_table *>(h)); },
	.name_limit = 31,
	.too_long = 0,
	.always_fits = "at most 2^20 entries of 8 bytes: the largest table is 8 MiB",
};

} // namespace

OVX_NAMED_TABLE(Hash, &hashes);
OVX_NAMED_TABLE(FbkHash, &fbk);
