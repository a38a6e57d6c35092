/* Access-control contexts through the named-table list. */
#include "ovx_acl.h"
#include "test_named_table.h"

namespace {

void *make(const char *name, uint32_t rules)
{
	ovx_acl_param p{};
	p.name = name;
	p.socket_id = -1;
	// At 56 bytes a rule, create_huge's 1U << 26 rules ask for a rule area of 3.5 GiB, against 896
	// bytes for the 16 rules of the ordinary create.
	p.rule_size = 16 + 5 * 8;
	p.max_rule_num = rules;
	return ovx_acl_create(&p);
}

const ovx_test::named_table contexts = {
	.what = "acl",
	.create = [](const char *name) { return make(name, 16); },
	.create_huge = [](const char *name) { return make(name, 1U << 26); },
	.lookup = [](const char *name) -> void * { return ovx_acl_find_existing(name); },
	.destroy = [](void *c) { ovx_acl_free(static_cast<ovx_acl_ctx *>(c)); },
	.name_limit = 31,
	.too_long = 0,
	.same_name_finds = true,
};

} // namespace

OVX_NAMED_TABLE(Acl, &contexts);
