/* CRC-32C: published check value, both implementations against a bit-wise
 * oracle over every length and tail, and the once-per-process choice. */
#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "hash_crc_impl.h"
#include "ovx_hash_crc_chain.h"
#include "ovx_cpuflags.h"
#include "ovx_hash_crc.h"

using namespace ovx_hash_internal;

namespace {

/* One bit at a time, straight from the reflected polynomial. */
uint32_t crc32c_bitwise(const uint8_t *p, size_t len, uint32_t crc)
{
	for (size_t i = 0; i < len; i++) {
		crc ^= p[i];
		for (int b = 0; b < 8; b++)
			crc = (crc >> 1) ^ (0x82F63B78U & (0U - (crc & 1)));
	}
	return crc;
}

bool have_crc_instructions()
{
	return ovx_cpu_get_flag_enabled(OVX_CPUFLAG_CRC32) == 1;
}

} // namespace

TEST(HashCrc, CheckValueWithoutFinalInversion)
{
	const char *digits = "123456789";
	EXPECT_EQ(crc32c_sw(digits, 9, 0xFFFFFFFF), ~0xE3069283U);
	if (have_crc_instructions()) {
		EXPECT_EQ(crc32c_hw(digits, 9, 0xFFFFFFFF), ~0xE3069283U);
	}
	EXPECT_EQ(ovx_hash_crc(digits, 9, 0xFFFFFFFF), ~0xE3069283U);
}

TEST(HashCrc, BothPathsMatchTheBitwiseOracle)
{
	std::mt19937 rng(7);
	std::vector<uint8_t> buf(80);
	for (auto &b : buf)
		b = (uint8_t)rng();
	for (uint32_t len = 0; len <= 72; len++) {
		/* Unaligned starts too: the 8-byte steps must not assume alignment. */
		for (uint32_t off = 0; off < 3; off++) {
			uint32_t init = rng();
			uint32_t want = crc32c_bitwise(buf.data() + off, len, init);
			ASSERT_EQ(crc32c_sw(buf.data() + off, len, init), want) << len;
			if (have_crc_instructions()) {
				ASSERT_EQ(crc32c_hw(buf.data() + off, len, init), want) << len;
			}
		}
	}
	EXPECT_EQ(crc32c_sw(buf.data(), 0, 0x12345678), 0x12345678U);
}

TEST(HashCrc, FourByteStepIsTheCrcOfTheValuesBytes)
{
	std::mt19937 rng(11);
	for (int i = 0; i < 1000; i++) {
		uint32_t v = rng(), init = rng();
		uint8_t bytes[4];
		memcpy(bytes, &v, 4);
		uint32_t want = crc32c_bitwise(bytes, 4, init);
		ASSERT_EQ(crc32c_sw_4byte(v, init), want);
		if (have_crc_instructions()) {
			ASSERT_EQ(crc32c_hw_4byte(v, init), want);
		}
		ASSERT_EQ(ovx_hash_crc_4byte(v, init), want);
	}
}

/* A chain of steps is the CRC of the words' bytes one after another, on
 * both paths and for chains of 0 words up. */
TEST(HashCrc, FourByteChainIsTheCrcOfTheWordsInTurn)
{
	std::mt19937 rng(13);
	uint32_t words[12];
	for (auto &w : words)
		w = rng();
	for (unsigned n = 0; n <= 12; n++) {
		SCOPED_TRACE(n);
		const uint32_t init = rng();
		const uint32_t want = crc32c_bitwise(reinterpret_cast<const uint8_t *>(words), 4 * n, init);
		EXPECT_EQ(crc32c_sw_4byte_chain(words, n, init), want);
		if (have_crc_instructions()) {
			EXPECT_EQ(crc32c_hw_4byte_chain(words, n, init), want);
		}
		EXPECT_EQ(crc32c_4byte_chain(words, n, init), want);
	}
}

TEST(HashCrc, ChoiceFollowsTheCrcFlag)
{
	EXPECT_EQ(crc32_alg_get(), have_crc_instructions() ? CRC32_HW : CRC32_SW);
	/* The public entry point follows a forced choice as well. */
	uint8_t saved = crc32_alg_get();
	crc32_alg_set(CRC32_SW);
	EXPECT_EQ(ovx_hash_crc("123456789", 9, 0xFFFFFFFF), ~0xE3069283U);
	crc32_alg_set(saved);
}
