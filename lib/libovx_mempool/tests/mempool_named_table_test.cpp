/* Pools through the named-table list. */
#include "ovx_mempool.h"
#include "test_named_table.h"

namespace {

void *make(const char *name, unsigned n, unsigned size)
{
	return ovx_mempool_create(name, n, size, 0, 0, nullptr, nullptr, nullptr, nullptr, -1, 0);
}

const ovx_test::named_table pools = {
	.what = "mempool",
	.create = [](const char *name) { return make(name, 63, 64); },
	.create_huge = [](const char *name) { return make(name, 1U << 20, 4096); },
	.lookup = [](const char *name) -> void * { return ovx_mempool_lookup(name); },
	.destroy = [](void *mp) { ovx_mempool_free(static_cast<ovx_mempool *>(mp)); },
	.name_limit = 25, /* its ring is "MP_" and the name */
	.too_long = ENAMETOOLONG,
	/* Without hugepages the last zone is the largest free one, whose length
	 * is no whole number of pages: its placement refuses it as invalid. */
	.out_of_memory = EINVAL,
};

} // namespace

OVX_NAMED_TABLE(Mempool, &pools);
