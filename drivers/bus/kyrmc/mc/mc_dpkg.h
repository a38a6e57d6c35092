/*
 * The key-generation profile and its 256-byte image, which the
 * distribution, QoS, flow-steering and mux commands hand to the firmware
 * by IO address.
 *
 *   profile: num_extracts at 0, extracts[10] from byte 4, 32 bytes each
 *   extract: type at 0, the union at 4, num_of_byte_masks at 20, masks at 21
 *   image:   byte 0 the count, extract i in bytes 8 + 24 i to 31 + 24 i
 */
#ifndef MC_DPKG_H
#define MC_DPKG_H

#include "mc_sys.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DPKG_MAX_NUM_OF_EXTRACTS 10
#define DPKG_NUM_OF_MASKS 4
#define DPKG_KEY_IMAGE_SIZE 256

enum dpkg_extract_type {
	DPKG_EXTRACT_FROM_HDR = 0,
	DPKG_EXTRACT_FROM_DATA = 1,
	DPKG_EXTRACT_FROM_PARSE = 3,
};

/* The whole field of a header. */
#define DPKG_FULL_FIELD 2

struct dpkg_mask {
	uint8_t mask;
	uint8_t offset;
};

struct dpkg_extract {
	uint32_t type;
	union {
		struct {
			uint32_t prot;
			uint32_t type;
			uint32_t field;
			uint8_t size;
			uint8_t offset;
			uint8_t hdr_index;
		} from_hdr;
		struct {
			uint8_t size;
			uint8_t offset;
		} from_data;
		struct {
			uint8_t size;
			uint8_t offset;
		} from_parse;
	} extract;
	uint8_t num_of_byte_masks;
	struct dpkg_mask masks[DPKG_NUM_OF_MASKS];
};

struct dpkg_profile_cfg {
	uint8_t num_extracts;
	struct dpkg_extract extracts[DPKG_MAX_NUM_OF_EXTRACTS];
};

/*
 * Writes the image of `cfg` into `key_cfg_buf` (256 bytes, zeroed by the
 * caller). 0, or -EINVAL: more than 10 extracts (nothing written) or an
 * unknown extract type (the image keeps what was written before it).
 */
int dpkg_prepare_key_cfg(const struct dpkg_profile_cfg *cfg, uint8_t *key_cfg_buf);

#ifdef __cplusplus
}
#endif

#endif /* MC_DPKG_H */
