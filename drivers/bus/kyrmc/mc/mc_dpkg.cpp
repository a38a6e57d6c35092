/*
 * Packs a key-generation profile into the byte image that the firmware reads. The assertions pin
 * the layout of the input structures, the IMG_ constants give the layout of the output, and
 * dpkg_prepare_key_cfg copies between the two one extract at a time.
 */
#include "mc_dpkg.h"

static_assert(offsetof(struct dpkg_profile_cfg, extracts) == 4, "extracts start at profile byte 4");
// 4 bytes of type, 16 of union (15 used, padded to a multiple of 4), the count and 8 mask bytes
// make 29, which alignment rounds up to 32.
static_assert(sizeof(struct dpkg_extract) == 32, "an extract is 32 bytes");
static_assert(offsetof(struct dpkg_extract, num_of_byte_masks) == 20, "mask count at extract byte 20");
static_assert(offsetof(struct dpkg_extract, masks) == 21, "masks at extract bytes 21-28");

namespace {

/* Positions within one extract's 24 bytes of the image. */
constexpr unsigned IMG_HEADER = 8;
// Extract 2 starts at 8 + 24 * 2 = 56; the last possible one, 9, covers bytes 224 to 247 and so
// stays inside the 256-byte image.
constexpr unsigned IMG_STRIDE = 24;
constexpr unsigned IMG_PROT = 0;
constexpr unsigned IMG_KIND = 1;
constexpr unsigned IMG_SIZE = 2;
constexpr unsigned IMG_OFFSET = 3;
constexpr unsigned IMG_FIELD = 4;
constexpr unsigned IMG_HDR_INDEX = 8;
constexpr unsigned IMG_NUM_MASKS = 11;
constexpr unsigned IMG_TYPE = 12;
constexpr unsigned IMG_MASKS = 16;

// Stores the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void put32(uint8_t *p, uint32_t v)
{
	for (unsigned i = 0; i < 4; i++)
		p[i] = (uint8_t)(v >> (8 * i));
}

} // namespace

extern "C" int dpkg_prepare_key_cfg(const struct dpkg_profile_cfg *cfg, uint8_t *key_cfg_buf)
{
	if (cfg->num_extracts > DPKG_MAX_NUM_OF_EXTRACTS)
		return -EINVAL;
	key_cfg_buf[0] = cfg->num_extracts;
	for (unsigned i = 0; i < cfg->num_extracts; i++) {
		const struct dpkg_extract *e = &cfg->extracts[i];
		uint8_t *img = key_cfg_buf + IMG_HEADER + IMG_STRIDE * i;
		switch (e->type) {
		case DPKG_EXTRACT_FROM_HDR:
			img[IMG_PROT] = (uint8_t)e->extract.from_hdr.prot;
			// Only the low four bits are ORed in, so stale bits in the buffer would survive; this
			// is why the caller must zero it. The type byte below depends on the same.
			img[IMG_KIND] |= (uint8_t)(e->extract.from_hdr.type & 0x0F);
			img[IMG_SIZE] = e->extract.from_hdr.size;
			img[IMG_OFFSET] = e->extract.from_hdr.offset;
			put32(img + IMG_FIELD, e->extract.from_hdr.field);
			img[IMG_HDR_INDEX] = e->extract.from_hdr.hdr_index;
			break;
		case DPKG_EXTRACT_FROM_DATA:
			img[IMG_SIZE] = e->extract.from_data.size;
			img[IMG_OFFSET] = e->extract.from_data.offset;
			break;
		case DPKG_EXTRACT_FROM_PARSE:
			img[IMG_SIZE] = e->extract.from_parse.size;
			img[IMG_OFFSET] = e->extract.from_parse.offset;
			break;
		default:
			return -EINVAL;
		}
		img[IMG_NUM_MASKS] = e->num_of_byte_masks;
		img[IMG_TYPE] |= (uint8_t)(e->type & 0x0F);
		// Copies all four mask pairs whatever num_of_byte_masks says, so unused entries of the
		// profile should be zeroed too.
		for (unsigned m = 0; m < DPKG_NUM_OF_MASKS; m++) {
			img[IMG_MASKS + 2 * m] = e->masks[m].mask;
			img[IMG_MASKS + 2 * m + 1] = e->masks[m].offset;
		}
	}
	return 0;
}
