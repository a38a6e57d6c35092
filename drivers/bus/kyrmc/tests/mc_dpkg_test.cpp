/* The key-generation profile's image. */
#include <string.h>

#include <gtest/gtest.h>

#include "mc_dpkg.h"

namespace {

TEST(McDpkg, OneHeaderExtract)
{
	// The value-initialised config leaves every member the test does not set at zero, so the
	// expected bytes come from the assignments below alone.
	dpkg_profile_cfg cfg{};
	cfg.num_extracts = 1;
	cfg.extracts[0].type = DPKG_EXTRACT_FROM_HDR;
	cfg.extracts[0].extract.from_hdr.prot = 6;
	cfg.extracts[0].extract.from_hdr.type = DPKG_FULL_FIELD;
	cfg.extracts[0].extract.from_hdr.field = 16;
	uint8_t img[DPKG_KEY_IMAGE_SIZE] = {};
	ASSERT_EQ(dpkg_prepare_key_cfg(&cfg, img), 0);
	EXPECT_EQ(img[0], 1);
	EXPECT_EQ(img[8], 6);
	EXPECT_EQ(img[9], 2);
	// The field id is stored little-endian in bytes 12 to 15: 16 gives 0x10, 0, 0, 0. The cast on
	// the top byte keeps its shift out of the sign bit of int.
	EXPECT_EQ(img[12] | img[13] << 8 | img[14] << 16 | uint32_t(img[15]) << 24, 16u);
	EXPECT_EQ(img[20], 0) << "type 0 ORed into extract byte 12";
}

TEST(McDpkg, DataAndParseExtractsWithMasks)
{
	dpkg_profile_cfg cfg{};
	cfg.num_extracts = 2;
	cfg.extracts[0].type = DPKG_EXTRACT_FROM_DATA;
	cfg.extracts[0].extract.from_data = {4, 12};
	cfg.extracts[0].num_of_byte_masks = 2;
	cfg.extracts[0].masks[0] = {0xF0, 1};
	cfg.extracts[0].masks[1] = {0x0F, 3};
	cfg.extracts[1].type = DPKG_EXTRACT_FROM_PARSE;
	cfg.extracts[1].extract.from_parse = {2, 30};
	uint8_t img[DPKG_KEY_IMAGE_SIZE] = {};
	ASSERT_EQ(dpkg_prepare_key_cfg(&cfg, img), 0);
	// An 8-byte head is followed by extracts of 24 bytes each, so the first starts at 8, the
	// second at 32, and everything from 56 on must stay zero.
	const uint8_t *e0 = img + 8, *e1 = img + 32;
	EXPECT_EQ(e0[2], 4);
	EXPECT_EQ(e0[3], 12);
	EXPECT_EQ(e0[11], 2);
	EXPECT_EQ(e0[12], 1);
	// Each mask takes two bytes, the mask and then its offset; the two unused pairs stay zero.
	const uint8_t masks[8] = {0xF0, 1, 0x0F, 3, 0, 0, 0, 0};
	EXPECT_EQ(memcmp(e0 + 16, masks, 8), 0);
	EXPECT_EQ(e1[2], 2);
	EXPECT_EQ(e1[3], 30);
	EXPECT_EQ(e1[12], 3);
	for (unsigned i = 56; i < DPKG_KEY_IMAGE_SIZE; i++)
		EXPECT_EQ(img[i], 0) << "byte " << i;
}

TEST(McDpkg, RefusedProfiles)
{
	dpkg_profile_cfg cfg{};
	uint8_t img[DPKG_KEY_IMAGE_SIZE];
	// A non-zero filler shows up any write, even one that only clears the image.
	memset(img, 0xAB, sizeof(img));
	cfg.num_extracts = 11;
	EXPECT_EQ(dpkg_prepare_key_cfg(&cfg, img), -EINVAL);
	for (unsigned i = 0; i < sizeof(img); i++)
		ASSERT_EQ(img[i], 0xAB) << "untouched, byte " << i;

	memset(img, 0, sizeof(img));
	cfg.num_extracts = 2;
	cfg.extracts[0].type = DPKG_EXTRACT_FROM_DATA;
	cfg.extracts[0].extract.from_data = {1, 2};
	cfg.extracts[1].type = 2; /* no such type */
	EXPECT_EQ(dpkg_prepare_key_cfg(&cfg, img), -EINVAL);
	// The count is written before the extracts are checked, so a non-zero image does not mean the
	// call succeeded.
	EXPECT_EQ(img[0], 2);
	EXPECT_EQ(img[8 + 2], 1) << "the extract before the bad one stays written";

	// An empty profile is valid. The bad type is still in extracts[1], so success also shows that
	// entries past the count are not looked at.
	cfg.num_extracts = 0;
	EXPECT_EQ(dpkg_prepare_key_cfg(&cfg, img), 0);
	EXPECT_EQ(img[0], 0);
}

} // namespace
