/* The 82599 EEPROM image and its checksum, the model's own code (ixgbe_model.h). */
#include "ixgbe_model.h"

namespace ovx::model {

namespace {
constexpr unsigned W_CHECKSUM = 0x3F, W_PBA0 = 0x15, W_PBA1 = 0x16, W_FCOE_PTR = 0x17, W_ETS = 0x26,
		   W_ALT_MAC = 0x27, W_SAN_MAC = 0x28, W_CAPS = 0x2C, W_IBA_CAPS = 0x33, W_FW = 0x0F;
constexpr uint16_t SUM_TARGET = 0xBABA;
/* The link-firmware parameters, the patch block, the module init-sequence
 * list (pointer at word 0x2B) and its data. */
constexpr unsigned W_CTRL_2 = 0x01, W_SFP_LIST = 0x2B, W_LESM = 0xA0, W_PATCH = 0xA8, W_SFP_LIST_AT = 0xB8,
		   W_SFP_DATA = 0xC8;
} // namespace

// Adds words 0 to 0x3E, then the data of the blocks whose pointers sit in words 0x03 to 0x0E; a
// block's first word is its length and the block loop leaves it out. The result is the word that
// brings the total to 0xBABA, or -1 when a pointer or a block runs past the image, so callers test
// the sign before narrowing it.
int32_t IxgbeImage::checksum(const std::vector<uint16_t> &w)
{
	uint32_t sum = 0;
	for (unsigned i = 0; i < W_CHECKSUM && i < w.size(); i++)
		sum += w[i];
	for (unsigned p = 0x03; p <= 0x0E && p < w.size(); p++) {
		const unsigned ptr = w[p];
		if (ptr == 0 || ptr == 0xFFFF)
			continue;
		if (ptr >= w.size())
			return -1;
		const unsigned len = w[ptr];
		if (len == 0 || len == 0xFFFF)
			continue;
		// The last word read is w[ptr + len], so a sum equal to the size is already out of range.
		if (ptr + len >= w.size())
			return -1;
		for (unsigned i = 1; i <= len; i++)
			sum += w[ptr + i];
	}
	// The cast to 16 bits keeps the result in 0 to 0xFFFF, distinct from the -1 above: a sum of
	// 0xBABB gives 0xFFFF.
	return int32_t(uint16_t(SUM_TARGET - uint16_t(sum)));
}

void IxgbeImage::fix_checksum()
{
	const int32_t c = checksum(words);
	if (c >= 0)
		words[W_CHECKSUM] = uint16_t(c);
}

IxgbeImage IxgbeImage::build(const IxgbeImageOptions &o)
{
	IxgbeImage img;
	img.words.assign(o.words, 0);
	std::vector<uint16_t> &w = img.words;
	/* Two pointer blocks among 0x03-0x0E, one skipped pointer. */
	w[0x03] = 0x40;
	w[0x40] = 3;
	w[0x41] = 0x1111;
	w[0x42] = 0x2222;
	w[0x43] = 0x3333;
	w[0x04] = 0xFFFF;
	w[0x05] = 0x48;
	w[0x48] = 1;
	w[0x49] = 0x0A0B;
	if (o.runaway_block) {
		// With 256 words the pointer is 254 and the length 64, so the block would end at 318:
		// checksum() returns -1 and fix_checksum() leaves word 0x3F as it was.
		w[0x06] = uint16_t(o.words - 2);
		w[o.words - 2] = 0x40;
	}
	w[W_FW] = o.fw_ptr;
	if (o.fw_ptr < o.words) {
		w[o.fw_ptr] = 2; /* a block the checksum leaves out */
		if (o.fw_ptr + 2u < o.words) {
			w[o.fw_ptr + 1] = 0xDEAD;
			w[o.fw_ptr + 2] = 0xBEEF;
		}
	}
	if (o.pba_block) {
		w[W_PBA0] = 0xFAFA;
		w[W_PBA1] = 0x50;
		w[0x50] = 4; /* "G12345" */
		w[0x51] = uint16_t('G' << 8 | '1');
		w[0x52] = uint16_t('2' << 8 | '3');
		w[0x53] = uint16_t('4' << 8 | '5');
	} else {
		w[W_PBA0] = 0x1234;
		w[W_PBA1] = 0x5678;
	}
	w[W_SAN_MAC] = o.san_ptr;
	if (o.san_ptr + 6u <= o.words) {
		for (unsigned f = 0; f < 2; f++) {
			std::array<uint8_t, 6> m = o.mac;
			m[0] |= 0x02; /* locally administered, apart from the LAN address */
			m[5] = uint8_t(m[5] + 0x10 + f);
			nvm_put_mac(w, o.san_ptr + 3 * f, m);
		}
	}
	w[W_ALT_MAC] = o.wwn_ptr;
	if (o.wwn_ptr + 9u <= o.words) {
		w[o.wwn_ptr] = 0x1; /* alternate world-wide names present */
		w[o.wwn_ptr + 7] = 0x2000;
		w[o.wwn_ptr + 8] = 0x2001;
	}
	w[W_IBA_CAPS] = o.fcoe ? 0x20 : 0;
	w[W_FCOE_PTR] = o.fcoe ? 0x80 : 0;
	if (o.fcoe && 0x80 < o.words)
		w[0x80] = 0x1;
	w[W_CAPS] = o.caps;
	w[W_ETS] = o.thermal_ptr;
	w[W_CTRL_2] = o.ctrl_word_1;
	if (o.fw_ptr + 4u < o.words && W_PATCH + 7 < o.words) {
		if (o.lesm) {
			// Replaces the 0xBEEF stored above, so the order of the two writes matters.
			w[o.fw_ptr + 2] = W_LESM;
			w[W_LESM + 1] = 0x8000;
		}
		w[o.fw_ptr + 4] = W_PATCH;
		w[W_PATCH + 7] = o.patch_version;
	}
	w[W_SFP_LIST] = 0xFFFF;
	if (o.sfp_list && W_SFP_DATA + 2 + o.sfp_words.size() < o.words) {
		w[W_SFP_LIST] = W_SFP_LIST_AT;
		// Four pairs of type and pointer fill 0xB9 to 0xC0 and the end mark lands on 0xC1, short
		// of the data block at 0xC8.
		unsigned at = W_SFP_LIST_AT + 1;
		for (uint16_t type = o.sfp_first_type; type < o.sfp_first_type + 4; type++) {
			w[at++] = type;
			w[at++] = W_SFP_DATA;
		}
		w[at] = 0xFFFF;
		w[W_SFP_DATA] = uint16_t(o.sfp_words.size());
		for (size_t i = 0; i < o.sfp_words.size(); i++)
			w[W_SFP_DATA + 1 + i] = o.sfp_words[i];
		w[W_SFP_DATA + 1 + o.sfp_words.size()] = 0xFFFF;
	}
	// Comes after the last data word, because the sum covers them; the deliberate error below then
	// puts the stored word off by one.
	img.fix_checksum();
	if (o.bad_checksum)
		w[W_CHECKSUM] = uint16_t(w[W_CHECKSUM] + 1);
	return img;
}

} // namespace ovx::model
