/* IPv4 and IPv6 route tables through the named-table list. */
#include "ovx_lpm.h"
#include "ovx_lpm6.h"
#include "test_named_table.h"

namespace {

void *make(const char *name, uint32_t rules)
{
	ovx_lpm_config cfg = {rules, 16, 0};
	return ovx_lpm_create(name, -1, &cfg);
}

const ovx_test::named_table routes = {
	.what = "lpm",
	.create = [](const char *name) { return make(name, 16); },
	.create_huge = [](const char *name) { return make(name, 1U << 30); },
	.lookup = [](const char *name) -> void * { return ovx_lpm_find_existing(name); },
	.destroy = [](void *t) { ovx_lpm_free(static_cast<ovx_lpm *>(t)); },
	.name_limit = 31,
	.too_long = 0,
	.huge_mb = 128, /* one block of 64 MiB */
	.plain_mb = 512, /* two tables of 64 MiB blocks */
};

void *make6(const char *name, uint32_t rules)
{
	ovx_lpm6_config cfg = {rules, 16, 0};
	return ovx_lpm6_create(name, -1, &cfg);
}

const ovx_test::named_table routes6 = {
	.what = "lpm6",
	.create = [](const char *name) { return make6(name, 16); },
	.create_huge = [](const char *name) { return make6(name, 1U << 30); },
	.lookup = [](const char *name) -> void * { return ovx_lpm6_find_existing(name); },
	.destroy = [](void *t) { ovx_lpm6_free(static_cast<ovx_lpm6 *>(t)); },
	.name_limit = 31,
	.too_long = 0,
	.huge_mb = 128,
	.plain_mb = 512,
};

} // namespace

OVX_NAMED_TABLE(Lpm, &routes);
OVX_NAMED_TABLE(Lpm6, &routes6);
