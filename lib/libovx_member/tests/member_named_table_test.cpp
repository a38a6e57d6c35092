/* Membership summaries through the named-table list. */
#include "member_test.h"
#include "ovx_member.h"
#include "test_named_table.h"

namespace {

// Hands the shared named-table tests a membership summary as a set of callbacks, each a thin
// wrapper over the public create, find and free calls.
const ovx_test::named_table summaries = {
	.what = "member",
	.create = [](const char *name) -> void * {
		ovx_member_parameters p = ht_params(name, 64);
		return ovx_member_create(&p);
	},
	.create_huge = [](const char *name) -> void * {
		// One key more, 2^30 + 1, is among the counts CreateRefusals expects to fail.
		ovx_member_parameters p = ht_params(name, 1U << 30);
		return ovx_member_create(&p);
	},
	.lookup = [](const char *name) -> void * { return ovx_member_find_existing(name); },
	.destroy = [](void *s) { ovx_member_free(static_cast<ovx_member_setsummary *>(s)); },
	.name_limit = 31,
	.too_long = 0,
};

} // namespace

OVX_NAMED_TABLE(Member, &summaries);
