/* The indexes and ids that the fixed constructor priorities give: a pool or
 * a crypto device in shared memory stores them, so they must not depend on
 * the link order of the program. */
#include <gtest/gtest.h>

#include <string.h>

#include "ovx_cryptodev.h"
#include "ovx_mempool.h"

namespace {

int handler_index(const char *name)
{
	for (unsigned i = 0; i < ovx_mempool_ops_table.num_ops; i++)
		if (strcmp(ovx_mempool_ops_table.ops[i].name, name) == 0)
			return int(i);
	return -1;
}

TEST(RegistrationOrder, PoolHandlerIndexesAndCryptoDriverIds)
{
	const struct {
		const char *name;
		int index;
	} handlers[] = {{"ring_mp_mc", 0}, {"ring_sp_sc", 1}, {"ring_mp_sc", 2}, {"ring_sp_mc", 3}, {"stack", 4}};
	for (const auto &h : handlers)
		EXPECT_EQ(handler_index(h.name), h.index) << h.name;

	EXPECT_EQ(ovx_cryptodev_driver_id_get("crypto_null"), 0);
	EXPECT_EQ(ovx_cryptodev_driver_id_get("crypto_scheduler"), 1);
	EXPECT_STREQ(ovx_cryptodev_driver_name_get(0), "crypto_null");
}

} // namespace
