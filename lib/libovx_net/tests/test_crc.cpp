/* Software CRCs: the standard check values and the calculator table. */
#include <gtest/gtest.h>

#include <string.h>

#include "ovx_net_crc.h"

namespace {

const uint8_t digits[] = "123456789";

TEST(NetCrc, CheckValues)
{
	EXPECT_EQ(ovx_crc32_eth_handler(digits, 9), 0xCBF43926u);
	EXPECT_EQ(ovx_crc16_ccitt_handler(digits, 9), 0x906Eu);
	const char fox[] = "The quick brown fox jumps over the lazy dog";
	EXPECT_EQ(ovx_net_crc_calc(fox, (uint32_t)strlen(fox), OVX_NET_CRC32_ETH), 0x414FA339u);

	EXPECT_EQ(ovx_net_crc_calc(digits, 0, OVX_NET_CRC32_ETH), 0u);
	EXPECT_EQ(ovx_net_crc_calc(digits, 0, OVX_NET_CRC16_CCITT), 0u);
}

TEST(NetCrc, CalculatorTable)
{
	for (auto alg : {OVX_NET_CRC_SCALAR, OVX_NET_CRC_NEON}) {
		ovx_net_crc_set_alg(alg);
		EXPECT_EQ(ovx_net_crc_calc(digits, 9, OVX_NET_CRC16_CCITT), 0x906Eu);
		EXPECT_EQ(ovx_net_crc_calc(digits, 9, OVX_NET_CRC32_ETH), 0xCBF43926u);
	}
	/* A type outside the table is refused instead of calling through it. */
	EXPECT_EQ(ovx_net_crc_calc(digits, 9, OVX_NET_CRC_REQS), 0u);
	EXPECT_EQ(ovx_net_crc_calc(digits, 9, (enum ovx_net_crc_type)-1), 0u);
}

} // namespace
