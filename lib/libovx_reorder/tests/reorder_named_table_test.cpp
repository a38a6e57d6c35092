/* Reorder buffers through the named-table list. */
#include "ovx_reorder.h"
#include "test_named_table.h"

namespace {

// Adapts the reorder functions to the shared named-table checks, with a huge size of 2^26 entries
// that passes the size check and so really asks for 1 GiB + 256 bytes.
const ovx_test::named_table buffers = {
	.what = "reorder",
	.create = [](const char *name) -> void * { return ovx_reorder_create(name, -1, 64); },
	.create_huge = [](const char *name) -> void * { return ovx_reorder_create(name, -1, 1U << 26); },
	.lookup = [](const char *name) -> void * { return ovx_reorder_find_existing(name); },
	.destroy = [](void *b) { ovx_reorder_free(static_cast<ovx_reorder_buffer *>(b)); },
	.name_limit = 31,
	.too_long = 0,
	.same_name_finds = true,
};

} // namespace

OVX_NAMED_TABLE(Reorder, &buffers);
