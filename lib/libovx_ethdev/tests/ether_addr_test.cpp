/* Random addresses: always unicast and locally administered, and drawn from
 * the process's lrand48 stream as documented (a seed gives the same address). */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "ovx_ether.h"

namespace {

TEST(EtherAddr, RandomAddressIsLocalUnicastFromTwoDraws)
{
	srand48(7);
	const uint64_t first = uint64_t(lrand48());
	const uint64_t want = (first << 32) + uint64_t(lrand48());
	srand48(7);
	uint8_t a[6];
	eth_random_addr(a);
	for (int i = 1; i < 6; i++)
		EXPECT_EQ(a[i], uint8_t(want >> (8 * i))) << "byte " << i;
	EXPECT_EQ(a[0], uint8_t((uint8_t(want) & 0xFE) | 0x02));
	for (int round = 0; round < 64; round++) {
		eth_random_addr(a);
		EXPECT_EQ(a[0] & 0x03, 0x02) << "unicast, locally administered";
	}
}

} // namespace
