/* The per-era tables and checks of the descriptor library. */
#include <errno.h>

#include "sec_desc_rta.h"
#include "sec_desc_tables.h"

namespace ovx::sec_desc {

// Translates symbolic operands into command-word bits and decides which algorithm, protocol and
// length settings the current era accepts. A lookup scans only the first `valid` rows, so a table
// lists its oldest rows first and a companion count array says how long the usable prefix is. The
// status is returned apart from the bits because zero is a real encoding, as for SKIP in the FIFO
// load table; on a miss `*bits` stays untouched. The algorithm and protocol tables pair a selector
// with a check function, and several of those read the global rta_sec_era themselves. That global
// must therefore be set first, and must lie inside the count arrays.
int rta_map_lookup(const rta_map_row *table, uint32_t valid, uint32_t operand, uint32_t *bits)
{
	for (uint32_t i = 0; i < valid; i++) {
		if (table[i].operand == operand) {
			*bits = table[i].bits;
			return 0;
		}
	}
	return -1;
}

// Row order is part of the data, because an era sees a prefix of this table. A new destination has
// to go behind the rows of every older era, and the matching counts must grow with it. The length
// rule in a row is what load_check_len_offset evaluates.
const rta_load_row load_dst[40] = {
	{KEY1_SZ, 0x02010000, LENOF_4, 0},      {KEY2_SZ, 0x04010000, LENOF_4, 0},
	{DATA1_SZ, 0x02020000, LENOF_448, 0},   {DATA2_SZ, 0x04020000, LENOF_448, 0},
	{ICV1_SZ, 0x02030000, LENOF_4, 0},      {ICV2_SZ, 0x04030000, LENOF_4, 0},
	{CLASS_CTRL, 0x00060000, LENOF_4, 0},   {DECO_CTRL, 0x06860000, DSNM, 3},
	{IRQ_CTRL, 0x00070000, LENOF_4, 0},     {PROTO_OVERRIDE, 0x06070000, LENOF_4, 0},
	{CLEAR_WRITTEN, 0x00080000, LENOF_4, 0}, {AAD1_SZ, 0x020B0000, LENOF_4, 0},
	{IV1_SZ, 0x020C0000, LENOF_4, 0},       {ALT_DATA1_SZ, 0x020F0000, LENOF_448, 0},
	{PKA_SZ, 0x02100000, LENOF_4, 0},       {PKB_SZ, 0x02110000, LENOF_4, 0},
	{PKN_SZ, 0x02120000, LENOF_4, 0},       {PKE_SZ, 0x02130000, LENOF_4, 0},
	{INFO_FIFO, 0x007A0000, LENOF_48, 0},   {IN_FIFO, 0x007C0000, LENOF_18, 0},
	{OUT_FIFO, 0x007E0000, LENOF_18, 0},    {MATH0, 0x06080000, LENOF_32, 1},
	{MATH1, 0x06090000, LENOF_24, 1},       {MATH2, 0x060A0000, LENOF_16, 1},
	{MATH3, 0x060B0000, LENOF_8, 1},        {CTX1, 0x02200000, LENOF_128, 1},
	{CTX2, 0x04200000, LENOF_128, 1},       {KEY1, 0x02400000, LENOF_32, 1},
	{KEY2, 0x04400000, LENOF_32, 1},        {DESC_BUF, 0x06400000, LENOF_256, 2},
	{DECO_PID, 0x06040000, LENOF_448, 0},   {IN_DFNS, 0x00760000, LENOF_18, 0},
	{OUT_DFNS, 0x00770000, LENOF_18, 0},    {ALT_SOURCE, 0x00780000, LENOF_18, 0},
	{NFIFO_SZL, 0x00700000, LENOF_48, 0},   {NFIFO_SZM, 0x00710000, LENOF_03, 0},
	{NFIFO_L, 0x00720000, LENOF_48, 0},     {NFIFO_M, 0x00730000, LENOF_03, 0},
	{SZL, 0x00740000, LENOF_48, 0},         {SZM, 0x00750000, LENOF_03, 0},
};
// 31 rows end at DECO_PID, 34 add IN_DFNS, OUT_DFNS and ALT_SOURCE, and 40 add the six NFIFO and
// SZ rows.
const uint32_t load_dst_sz[RTA_ERAS] = {31, 34, 34, 40, 40, 40, 40, 40};
// Bit 0 is clear in every entry; bit 4 (0x10) joins from the second entry on.
const uint32_t load_len_mask_allowed[RTA_ERAS] = {0xEE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE};
const uint32_t load_off_mask_allowed[RTA_ERAS] = {0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Tests a length l and offset o against the rule of one destination row. A rule without a case
// leaves ok false, so it is refused with -EINVAL.
int load_check_len_offset(const rta_load_row &row, uint32_t l, uint32_t o)
{
	bool ok = false;
	switch (row.len_rule) {
	case LENOF_4: ok = o == 0 && l == 4; break;
	case LENOF_48: ok = o == 0 && (l == 4 || l == 8); break;
	// Either word of an 8-byte register, or both together: l=4 with o=4 passes, l=8 with o=4 does
	// not.
	case LENOF_448: ok = (l == 4 && (o == 0 || o == 4)) || (l == 8 && o == 0); break;
	case LENOF_18: ok = o == 0 && l >= 1 && l <= 8; break;
	// A length of zero is valid here, unlike under LENOF_18, which starts at 1.
	case LENOF_03: ok = o == 0 && l <= 3; break;
	// Length and offset share one limit: l=16 with o=16 just fits, l=20 with o=16 gives 36 and
	// fails. The rules for MATH0 to MATH3 step down by 8, from 32 to 8.
	case LENOF_32: ok = l <= 32 && l + o <= 32; break;
	case LENOF_24: ok = l <= 24 && l + o <= 24; break;
	case LENOF_16: ok = l <= 16 && l + o <= 16; break;
	case LENOF_8: ok = l <= 8 && o <= 8 && l + o <= 8; break;
	case LENOF_128: ok = l <= 128 && l + o <= 128; break;
	// The descriptor buffer is the one windowed destination that refuses an empty load.
	case LENOF_256: ok = l >= 1 && l <= 256 && l + o <= 256; break;
	// No limit is applied for this rule; any length and offset pass.
	case DSNM: ok = true; break;
	}
	return ok ? 0 : -EINVAL;
}

/* ---- algorithms ---- */

int __rta_alg_aai_aes(uint16_t aai)
{
	uint32_t era = rta_sec_era;
	// With bit 0x2000 set, two extra conditions come before the normal mode check. The mask 0xE00
	// leaves out bit 0x100, so 0x2800 and 0x2900 both pass while 0x2A00 fails. Eras up to 4 get -1
	// here instead of -EINVAL, so compare with zero and not with one error code.
	if (aai & 0x2000) {
		if (era <= RTA_SEC_ERA_4)
			return -1;
		if ((aai & 0xE00) != 0x800)
			return -EINVAL;
	}
	// Only the mode nibble counts; the low byte is not looked at. Modes 0xC00 to 0xE00 need era 2,
	// and 0xF00 is the one value that falls to the default.
	switch (aai & 0xF00) {
	case 0x000: case 0x100: case 0x200: case 0x300: case 0x400: case 0x500:
	case 0x600: case 0x700: case 0x800: case 0x900: case 0xA00: case 0xB00:
		return 0;
	case 0xC00: case 0xD00: case 0xE00:
		return era >= RTA_SEC_ERA_2 ? 0 : -EINVAL;
	default:
		return -EINVAL;
	}
}

int __rta_alg_aai_des(uint16_t aai)
{
	// Bit 0x800 is optional and is dropped before the comparison, so 0x900 is judged as 0x100. All
	// remaining bits must match exactly, so a stray low bit is refused.
	uint16_t a = aai & ~0x800;
	return (a == 0x100 || a == 0x200 || a == 0x300 || a == 0x400) ? 0 : -EINVAL;
}

int __rta_alg_aai_md5(uint16_t aai)
{
	// The whole value is compared, so no two of these modes can be combined. 0x20 is accepted here
	// but not by the SHA check.
	if (aai == 0x00 || aai == 0x20 || aai == 0x40)
		return 0;
	if (aai == 0x10 && rta_sec_era >= RTA_SEC_ERA_2)
		return 0;
	return -EINVAL;
}

int __rta_alg_aai_sha(uint16_t aai)
{
	if (aai == 0x00 || aai == 0x40)
		return 0;
	// Mode 0x10 exists from era 2 on; in era 1 it falls through to the error.
	if (aai == 0x10 && rta_sec_era >= RTA_SEC_ERA_2)
		return 0;
	return -EINVAL;
}

int __rta_alg_aai_rng(uint16_t aai)
{
	// Of the four values of this two-bit field only 0x300 is refused.
	uint16_t sk = aai & 0x300;
	if (sk != 0 && sk != 0x100 && sk != 0x200)
		return -EINVAL;
	// Bits 0x1C30 must all be clear up to era 4. This also covers 0x30, so the next test matters
	// only for later eras.
	if (rta_sec_era <= RTA_SEC_ERA_4 && (aai & 0x1C30))
		return -EINVAL;
	// If either of bits 4 and 5 is set, the field must equal 1: 0x10 passes, 0x20 and 0x30 fail.
	if ((aai & 0x30) && ((aai >> 4) & 3) != 1)
		return -EINVAL;
	return 0;
}

int __rta_alg_aai_crc(uint16_t aai)
{
	// Exactly one of the three bits in 0x70 must be set, so 0x30 fails. Bits outside the mask are
	// ignored.
	uint16_t a = aai & 0x70;
	return (a == 0x10 || a == 0x20 || a == 0x40) ? 0 : -EINVAL;
}

int __rta_alg_aai_kasumi(uint16_t aai)
{
	// Complete values are matched, so 0xC80 is a mode of its own and not 0xC00 with a free extra
	// bit.
	return (aai == 0x100 || aai == 0x200 || aai == 0xC00 || aai == 0xC80) ? 0 : -EINVAL;
}

int __rta_alg_aai_snow_f8(uint16_t aai) { return aai == 0xC00 ? 0 : -EINVAL; }
int __rta_alg_aai_snow_f9(uint16_t aai) { return aai == 0xC80 ? 0 : -EINVAL; }
int __rta_alg_aai_zuce(uint16_t aai) { return aai == 0xC00 ? 0 : -EINVAL; }
int __rta_alg_aai_zuca(uint16_t aai) { return aai == 0xC80 ? 0 : -EINVAL; }

// Each row holds the selector, the check for its mode bits and the class bits. The row for
// 0x00300000 has no check, so the pointer must be tested before it is called. The first eleven
// rows, up to the CRC one, have to stay in front because one era uses just those.
const rta_alg_row alg_table[17] = {
	{0x00100000, __rta_alg_aai_aes, 0x02000000},
	{0x00200000, __rta_alg_aai_des, 0x02000000},
	{0x00210000, __rta_alg_aai_des, 0x02000000},
	{0x00400000, __rta_alg_aai_md5, 0x04000000},
	{0x00410000, __rta_alg_aai_md5, 0x04000000},
	{0x00420000, __rta_alg_aai_sha, 0x04000000},
	{0x00430000, __rta_alg_aai_sha, 0x04000000},
	{0x00440000, __rta_alg_aai_sha, 0x04000000},
	{0x00450000, __rta_alg_aai_sha, 0x04000000},
	{0x00500000, __rta_alg_aai_rng, 0x02000000},
	{0x00900000, __rta_alg_aai_crc, 0x04000000},
	{0x00300000, nullptr, 0x02000000},
	{0x00600000, __rta_alg_aai_snow_f8, 0x02000000},
	{0x00700000, __rta_alg_aai_kasumi, 0x02000000},
	{0x00A00000, __rta_alg_aai_snow_f9, 0x04000000},
	{0x00B00000, __rta_alg_aai_zuce, 0x02000000},
	{0x00C00000, __rta_alg_aai_zuca, 0x04000000},
};
// The counts do not only grow: the seventh entry falls back to 11, which drops everything behind
// the CRC row, and the eighth returns to all 17.
const uint32_t alg_table_sz[RTA_ERAS] = {14, 15, 15, 15, 17, 17, 11, 17};

/* ---- protocols ---- */

namespace {

// Both ends are inclusive; a single value is written with lo equal to hi.
struct range {
	uint16_t lo, hi;
};

// Linear scan, so the ranges need no sorting; with n of 0 nothing matches.
bool in_ranges(uint16_t v, const range *r, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		if (v >= r[i].lo && v <= r[i].hi)
			return true;
	return false;
}

constexpr range ssl_all_eras[] = {
	{0x0008, 0x0016}, {0x0019, 0x001B}, {0x001E, 0x001F}, {0x0022, 0x0023},
	{0x0026, 0x0026}, {0x0029, 0x0029}, {0x002F, 0x003A}, {0x003C, 0x0040},
	{0x0067, 0x006D}, {0x008B, 0x008D}, {0x008F, 0x0091}, {0x0093, 0x0095},
	{0x009C, 0x00AF}, {0x00B2, 0x00B3}, {0x00B6, 0x00B7}, {0xC003, 0xC005},
	{0xC008, 0xC00A}, {0xC00D, 0xC00F}, {0xC012, 0xC014}, {0xC017, 0xC032},
	{0xC034, 0xC038}, {0xFF23, 0xFF23}, {0xFF30, 0xFF30}, {0xFF33, 0xFF36},
	{0xFF60, 0xFF60}, {0xFF63, 0xFF66}, {0xFF80, 0xFF80}, {0xFF83, 0xFF86},
	{0xFF90, 0xFF90}, {0xFF93, 0xFF96}, {0xFFFE, 0xFFFF},
};
// These values fill gaps in the list above and do not overlap it. For example 0xC033 sits between
// 0xC017-0xC032 and 0xC034-0xC038.
constexpr range ssl_not_era7[] = {
	{0x0003, 0x0005}, {0x0017, 0x0018}, {0x0020, 0x0020}, {0x0024, 0x0024},
	{0x0028, 0x0028}, {0x002B, 0x002B}, {0x008A, 0x008A}, {0x008E, 0x008E},
	{0x0092, 0x0092}, {0xC002, 0xC002}, {0xC007, 0xC007}, {0xC00C, 0xC00C},
	{0xC011, 0xC011}, {0xC016, 0xC016}, {0xC033, 0xC033},
};

} // namespace

int __rta_ssl_proto(uint16_t info)
{
	if (in_ranges(info, ssl_all_eras, sizeof(ssl_all_eras) / sizeof(ssl_all_eras[0])))
		return 0;
	// The second list is consulted in every era but 7, so 0x0018 is accepted in era 6 and refused
	// in era 7.
	if (rta_sec_era != RTA_SEC_ERA_7 &&
	    in_ranges(info, ssl_not_era7, sizeof(ssl_not_era7) / sizeof(ssl_not_era7[0])))
		return 0;
	return -EINVAL;
}

int __rta_ike_proto(uint16_t info)
{
	// The list has a hole at 0x0300, and any non-zero low byte also fails.
	switch (info) {
	case 0x0100: case 0x0200: case 0x0400: case 0x0500: case 0x0600: case 0x0700:
	case 0x0800:
		return 0;
	default:
		return -EINVAL;
	}
}

int __rta_ipsec_proto(uint16_t info)
{
	// The high byte names the cipher and the low byte the authentication; each half is judged
	// separately. 0x0C02 passes both switches, while 0x0C03 passes the first and fails the second.
	uint16_t cipher = info & 0xFF00, auth = info & 0xFF;
	bool era2 = rta_sec_era >= RTA_SEC_ERA_2;
	switch (cipher) {
	case 0x0100: case 0x0200: case 0x0300: case 0x0C00: case 0x0D00:
		break;
	case 0x0B00:
		if (!era2)
			return -EINVAL;
		break;
	// These ciphers take no separate authentication, so the answer is final here: 0x0E00 passes
	// and 0x0E02 fails. 0x1100 is missing from the run and is refused.
	case 0x0E00: case 0x0F00: case 0x1000: case 0x1200: case 0x1300: case 0x1400:
		return auth == 0 ? 0 : -EINVAL;
	case 0x1500:
		return era2 && auth == 0 ? 0 : -EINVAL;
	default:
		return -EINVAL;
	}
	switch (auth) {
	case 0: case 1: case 2: case 5: case 6: case 7: case 8: case 12: case 13: case 14:
		return 0;
	default:
		return -EINVAL;
	}
}

int __rta_srtp_proto(uint16_t info)
{
	// Both halves are fixed, so 0x0D07 is the only accepted value.
	return ((info >> 8) == 0x0D && (info & 0xFF) == 7) ? 0 : -EINVAL;
}

int __rta_macsec_proto(uint16_t info) { return info == 1 ? 0 : -EINVAL; }
int __rta_wifi_proto(uint16_t info) { return info == 0xAC04 ? 0 : -EINVAL; }
int __rta_wimax_proto(uint16_t info) { return (info == 0x0201 || info == 0x0231) ? 0 : -EINVAL; }

int __rta_blob_proto(uint16_t info)
{
	// Bits outside the era's mask are refused first. With the first mask, 0x007, the nibble tested
	// below can then only be zero.
	if (info & ~proto_blob_flags[rta_sec_era])
		return -EINVAL;
	// The low two bits may be 0, 2 or 3.
	if ((info & 3) == 1)
		return -EINVAL;
	switch ((info >> 4) & 0xF) {
	case 0: case 1: case 3: case 7: case 9:
		return 0;
	// Worked case: 0x52 has low bits 2 and nibble 5, so it passes from era 3 and is refused in era
	// 2, although the era 2 mask 0x3F7 lets it through.
	case 5:
		return rta_sec_era >= RTA_SEC_ERA_3 ? 0 : -EINVAL;
	default:
		return -EINVAL;
	}
}

int __rta_dlc_proto(uint16_t info)
{
	// 0x7E4 includes bits 7 to 9, so in era 1 the field checked next is always zero.
	if (rta_sec_era == RTA_SEC_ERA_1 && (info & 0x7E4))
		return -EINVAL;
	// Bits 7 to 9 hold a number up to 5: 0x280 gives 5 and passes, 0x300 gives 6 and fails.
	return ((info >> 7) & 7) <= 5 ? 0 : -EINVAL;
}

namespace {
// Expects a value already masked with 0x70; the even codes 0x20, 0x40 and 0x60 are the ones
// refused.
bool rsa_enc_fmt_ok(uint16_t v)
{
	return v == 0x00 || v == 0x10 || v == 0x30 || v == 0x50 || v == 0x70;
}
} // namespace

int __rta_rsa_enc_proto(uint16_t info)
{
	// The low two bits choose how strict the format field is. With 0 it must be empty, with 1 it
	// must be a known format: 0x31 passes, 0x30 and 0x21 fail.
	switch (info & 3) {
	case 0: return (info & 0x70) == 0 ? 0 : -EINVAL;
	case 1: return rsa_enc_fmt_ok(info & 0x70) ? 0 : -EINVAL;
	default: return -EINVAL;
	}
}

int __rta_rsa_dec_proto(uint16_t info)
{
	if ((info & 3) > 2)
		return -EINVAL;
	uint16_t k = info & 0x700;
	if (k != 0x000 && k != 0x100 && k != 0x300 && k != 0x500 && k != 0x700)
		return -EINVAL;
	// The format bits count only when 0x1000 is set, so 0x0020 is accepted and 0x1020 is refused.
	if ((info & 0x1000) && !rsa_enc_fmt_ok(info & 0x70))
		return -EINVAL;
	return 0;
}

int __rta_3g_dcrc_proto(uint16_t info)
{
	// The era 7 row count still covers this protocol, so the refusal has to come from the check
	// itself. The RLC and PDCP checks below do the same.
	if (rta_sec_era == RTA_SEC_ERA_7)
		return -EINVAL;
	return (info == 0x0710 || info == 0x0B10) ? 0 : -EINVAL;
}

int __rta_3g_rlc_proto(uint16_t info)
{
	if (rta_sec_era == RTA_SEC_ERA_7)
		return -EINVAL;
	return info <= 2 ? 0 : -EINVAL;
}

int __rta_lte_pdcp_proto(uint16_t info)
{
	if (rta_sec_era == RTA_SEC_ERA_7)
		return -EINVAL;
	if (info <= 2)
		return 0;
	// Value 3 needs era 5 or later; era 7 has already been turned away above.
	if (info == 3 && rta_sec_era >= RTA_SEC_ERA_5)
		return 0;
	return -EINVAL;
}

// Accepts every value. It gives its row a callable check where there is nothing to restrict.
int __rta_lte_pdcp_mixed_proto(uint16_t) { return 0; }

// Indexed by the top four bits of the protocol information: 0x5000 reads entry 5 and passes,
// 0x9000 reads entry 9 and fails. The lower twelve bits are not checked.
const uint8_t key_in_out[16] = {1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1};

int __rta_dkp_proto(uint16_t info)
{
	return key_in_out[(info >> 12) & 0xF] ? 0 : -EINVAL;
}

// The order fits MD5, SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512. SHA-224 and SHA-384 take 32
// and 64 instead of their digest sizes 28 and 48, because they run on the full state of SHA-256
// and SHA-512.
const uint32_t mdpadlen[6] = {16, 20, 32, 32, 64, 64};

constexpr uint32_t DECAP = 0x06000000;
// The protocol number alone is ambiguous: 0x01 is IKE under type 0 and IPsec under DECAP, and 0x02
// is IKE or SRTP. A match therefore needs both of the first two columns.
const rta_proto_row proto_table[39] = {
	{0, 0x08, __rta_ssl_proto},          {0, 0x09, __rta_ssl_proto},
	{0, 0x0A, __rta_ssl_proto},          {0, 0x0B, __rta_ssl_proto},
	{0, 0x0C, __rta_ssl_proto},          {0, 0x01, __rta_ike_proto},
	{0, 0x02, __rta_ike_proto},          {0, 0x14, __rta_dlc_proto},
	{0, 0x15, __rta_dlc_proto},          {0, 0x16, __rta_dlc_proto},
	{DECAP, 0x01, __rta_ipsec_proto},    {DECAP, 0x02, __rta_srtp_proto},
	{DECAP, 0x08, __rta_ssl_proto},      {DECAP, 0x09, __rta_ssl_proto},
	{DECAP, 0x0A, __rta_ssl_proto},      {DECAP, 0x0B, __rta_ssl_proto},
	{DECAP, 0x0C, __rta_ssl_proto},      {DECAP, 0x03, __rta_macsec_proto},
	{DECAP, 0x04, __rta_wifi_proto},     {DECAP, 0x05, __rta_wimax_proto},
	{DECAP, 0x0D, __rta_blob_proto},     {0, 0x17, __rta_dlc_proto},
	{0, 0x18, __rta_rsa_enc_proto},      {0, 0x19, __rta_rsa_dec_proto},
	{DECAP, 0x31, __rta_3g_dcrc_proto},  {DECAP, 0x32, __rta_3g_rlc_proto},
	{DECAP, 0x33, __rta_3g_rlc_proto},   {DECAP, 0x42, __rta_lte_pdcp_proto},
	{DECAP, 0x43, __rta_lte_pdcp_proto}, {0, 0x20, __rta_dkp_proto},
	{0, 0x21, __rta_dkp_proto},          {0, 0x22, __rta_dkp_proto},
	{0, 0x23, __rta_dkp_proto},          {0, 0x24, __rta_dkp_proto},
	{0, 0x25, __rta_dkp_proto},          {DECAP, 0x14, __rta_dlc_proto},
	{DECAP, 0x15, __rta_dlc_proto},      {DECAP, 0x44, __rta_lte_pdcp_mixed_proto},
	{DECAP, 0x11, __rta_ipsec_proto},
};
// 21 rows end at the blob protocol, 29 at 0x43, 35 after the six DKP rows and 37 after the two
// DECAP rows for 0x14 and 0x15; 39 add 0x44 and 0x11.
const uint32_t proto_table_sz[RTA_ERAS] = {21, 29, 29, 29, 29, 35, 37, 39};

/* ---- operand maps ---- */

const rta_map_row store_src_table[35] = {
	{KEY1_SZ, 0x02010000},      {KEY2_SZ, 0x04010000},    {JOB_QUEUE_ADDR, 0x06010000},
	{MODE1, 0x02000000},        {MODE2, 0x04000000},      {JOB_QUEUE_CTRL, 0x06000000},
	{DATA1_SZ, 0x02020000},     {DATA2_SZ, 0x04020000},   {DECO_STATUS, 0x06020000},
	{ICV1_SZ, 0x02030000},      {ICV2_SZ, 0x04030000},    {DECO_PID, 0x06040000},
	{CLASS_CTRL, 0x00060000},   {IRQ_CTRL, 0x00070000},   {CLEAR_WRITTEN, 0x00080000},
	{MATH0, 0x06080000},        {CLASS_STATUS, 0x00090000}, {MATH1, 0x06090000},
	{MATH2, 0x060A0000},        {AAD1_SZ, 0x020B0000},    {MATH3, 0x060B0000},
	{IV1_SZ, 0x020C0000},       {PKA_SZ, 0x02100000},     {PKB_SZ, 0x02110000},
	{PKE_SZ, 0x02130000},       {PKN_SZ, 0x02120000},     {CTX1, 0x02200000},
	{CTX2, 0x04200000},         {DESC_BUF, 0x06400000},   {JOB_DESC_BUF, 0x06410000},
	{SHARED_DESC_BUF, 0x06420000}, {JOB_DESC_BUF_EFF, 0x06450000},
	{SHARED_DESC_BUF_EFF, 0x06460000}, {GTR, 0x06100000}, {STR, 0x06200000},
};
// 29 rows end at DESC_BUF; the later steps add the job and shared buffers, then their _EFF forms,
// then GTR and STR.
const uint32_t store_src_table_sz[RTA_ERAS] = {29, 31, 33, 33, 33, 33, 35, 35};

const rta_map_row fifo_load_table[23] = {
	{PK_A0, 0x02000000}, {PK_A1, 0x02010000}, {PK_A2, 0x02020000}, {PK_A3, 0x02030000},
	{PK_B0, 0x02040000}, {PK_B1, 0x02050000}, {PK_B2, 0x02060000}, {PK_B3, 0x02070000},
	{PK_A, 0x020C0000},  {PK_B, 0x020D0000},  {PK_N, 0x02080000},  {SKIP, 0x00000000},
	{MSG1, 0x02100000},  {MSG2, 0x04100000},  {MSG_OUT_SNOOP, 0x06180000},
	{MSG_IN_SNOOP, 0x06100000}, {IV1, 0x02200000}, {IV2, 0x04200000}, {AAD1, 0x02300000},
	{ICV1, 0x02380000},  {ICV2, 0x04380000},  {BIT_DATA, 0x00280000}, {IN_FIFO, 0x020F0000},
};
// Only the last row, IN_FIFO, depends on the era; it appears from the third entry on.
const uint32_t fifo_load_table_sz[RTA_ERAS] = {22, 22, 23, 23, 23, 23, 23, 23};

const rta_map_row fifo_store_table[23] = {
	{PK_A0, 0x00000000}, {PK_A1, 0x00010000}, {PK_A2, 0x00020000}, {PK_A3, 0x00030000},
	{PK_B0, 0x00040000}, {PK_B1, 0x00050000}, {PK_B2, 0x00060000}, {PK_B3, 0x00070000},
	{PK_A, 0x000C0000},  {PK_B, 0x000D0000},  {PK_N, 0x00080000},  {PK_E, 0x00220000},
	{RNG, 0x00340000},   {RNG_OFIFO, 0x00350000}, {AFHA_SBOX, 0x00200000},
	{MDHA_SPLIT_KEY, 0x04260000}, {MSG, 0x00300000}, {KEY1, 0x02240000},
	{KEY2, 0x04240000},  {OUT_FIFO, 0x00280000}, {SKIP, 0x003F0000}, {METADATA, 0x003E0000},
	{MSG_CKSUM, 0x00310000},
};
// METADATA becomes valid with 22 rows, MSG_CKSUM with 23.
const uint32_t fifo_store_table_sz[RTA_ERAS] = {21, 21, 21, 21, 22, 22, 22, 23};

const rta_map_row move_src_table[14] = {
	{CTX1, 0x00000000},  {CTX2, 0x00100000},  {OUT_FIFO, 0x00200000}, {DESC_BUF, 0x00300000},
	{MATH0, 0x00400000}, {MATH1, 0x00500000}, {MATH2, 0x00600000},   {MATH3, 0x00700000},
	{IFIFO_ABD, 0x00800000}, {IFIFO_AB1, 0x02900000}, {IFIFO_AB2, 0x00900000},
	{ABD, 0x00A00000},   {AB1, 0x02A00000},   {AB2, 0x04A00000},
};
// The steps add IFIFO_AB1 and IFIFO_AB2 first, then ABD, AB1 and AB2.
const uint32_t move_src_table_sz[RTA_ERAS] = {9, 11, 14, 14, 14, 14, 14, 14};

// Destination codes use bits 16 to 19 while source codes start at bit 20, so the two can be
// merged: MATH1 to DESC_BUF gives 0x00500000 | 0x00030000 = 0x00530000.
const rta_map_row move_dst_table[15] = {
	{CTX1, 0x00000000},  {CTX2, 0x00010000},  {OUT_FIFO, 0x00020000}, {DESC_BUF, 0x00030000},
	{MATH0, 0x00040000}, {MATH1, 0x00050000}, {MATH2, 0x00060000},   {MATH3, 0x00070000},
	{IFIFO_AB1, 0x00080000}, {IFIFO_AB2, 0x00090000}, {PK_A, 0x000C0000},
	{KEY1, 0x000D0000},  {KEY2, 0x000E0000},  {IN_FIFO, 0x000A0000}, {ALT_SOURCE, 0x000F0000},
};
const uint32_t move_dst_table_sz[RTA_ERAS] = {13, 14, 14, 15, 15, 15, 15, 15};

// Only four byte offsets can be encoded, as codes 0 to 3 from bit 25 up. Any other offset returns
// -1 and leaves `*bits` alone.
int rta_math_offset_bits(uint32_t offset, uint32_t *bits)
{
	switch (offset) {
	case 0: *bits = 0; return 0;
	case 4: *bits = 0x02000000; return 0;
	case 6: *bits = 0x04000000; return 0;
	case 7: *bits = 0x06000000; return 0;
	default: return -1;
	}
}

const rta_map_row math_op1[12] = {
	{MATH0, 0x00000000}, {MATH1, 0x00010000}, {MATH2, 0x00020000}, {MATH3, 0x00030000},
	{SEQ_IN_SZ, 0x00080000}, {SEQ_OUT_SZ, 0x00090000}, {VSEQ_IN_SZ, 0x000A0000},
	{VSEQ_OUT_SZ, 0x000B0000}, {ZERO, 0x000C0000}, {NONE, 0x00000000},
	{PROTO_OVERRIDE, 0x00070000}, {ONE, 0x000F0000},
};
// NONE and MATH0 share the bits 0, so only the operand tells them apart. PROTO_OVERRIDE and ONE
// arrive with 12 rows.
const uint32_t math_op1_sz[RTA_ERAS] = {10, 10, 12, 12, 12, 12, 12, 12};

// This cannot be the first-operand table shifted down: ZERO and ONE swap codes, with C for ZERO
// and F for ONE there, and the reverse here.
const rta_map_row math_op2[13] = {
	{MATH0, 0x0000}, {MATH1, 0x1000}, {MATH2, 0x2000}, {MATH3, 0x3000}, {ABD, 0xA000},
	{OUT_FIFO, 0xB000}, {ONE, 0xC000}, {NONE, 0x0000}, {JOB_SRC, 0xD000},
	{PROTO_OVERRIDE, 0x7000}, {VSEQ_IN_SZ, 0x8000}, {VSEQ_OUT_SZ, 0x9000}, {ZERO, 0xF000},
};
const uint32_t math_op2_sz[RTA_ERAS] = {8, 9, 13, 13, 13, 13, 13, 13};

// The three math fields do not overlap. SEQ_IN_SZ, MATH2 and VSEQ_IN_SZ give 0x00080000 | 0x2000 |
// 0xA00 = 0x00082A00. NONE is 0xF00 here, since 0 would name MATH0.
const rta_map_row math_result[10] = {
	{MATH0, 0x000}, {MATH1, 0x100}, {MATH2, 0x200}, {MATH3, 0x300}, {SEQ_IN_SZ, 0x800},
	{SEQ_OUT_SZ, 0x900}, {VSEQ_IN_SZ, 0xA00}, {VSEQ_OUT_SZ, 0xB00}, {NONE, 0xF00},
	{PROTO_OVERRIDE, 0x700},
};
const uint32_t math_result_sz[RTA_ERAS] = {9, 9, 10, 10, 10, 10, 10, 10};

// The first eight rows carry 0x01000000, which separates them from math and PK conditions with the
// same low bits: NIFP and MATH_Z both use 0x400. Merging the groups changes the meaning, as MATH_Z
// with NIP yields 0x01000C00, the bits of NIFP and NIP.
const rta_map_row jump_test_cond[18] = {
	{RTA_JMP_NIFP, 0x01000400}, {RTA_JMP_NIP, 0x01000800}, {RTA_JMP_NOP, 0x01000200},
	{RTA_JMP_NCP, 0x01000100},  {RTA_JMP_CALM, 0x01001000}, {RTA_JMP_SELF, 0x01002000},
	{RTA_JMP_SHRD, 0x01004000}, {RTA_JMP_JQP, 0x01008000}, {RTA_JMP_MATH_Z, 0x00000400},
	{RTA_JMP_MATH_N, 0x00000800}, {RTA_JMP_MATH_NV, 0x00000100},
	{RTA_JMP_MATH_C, 0x00000200}, {RTA_JMP_PK_0, 0x00008000},
	{RTA_JMP_PK_GCD_1, 0x00004000}, {RTA_JMP_PK_PRIME, 0x00002000},
	{RTA_CLASS1, 0x02000000},   {RTA_CLASS2, 0x04000000}, {RTA_BOTH, 0x06000000},
};

// Several operands share an encoding, such as PK_A0, AFHA_SBOX and AB1, so the bits cannot be
// mapped back to an operand.
const rta_map_row nfifo_data[27] = {
	{MSG, 0x00F00000},  {MSG1, 0x40F00000}, {MSG2, 0x80F00000}, {IV1, 0x40200000},
	{IV2, 0x80200000},  {ICV1, 0x40A00000}, {ICV2, 0x80A00000}, {SAD1, 0x40300000},
	{AAD1, 0x40100000}, {AAD2, 0x80100000}, {AFHA_SBOX, 0x40000000}, {SKIP, 0x00E00000},
	{PK_E, 0x40900000}, {PK_N, 0x40800000}, {PK_A, 0x40C00000}, {PK_A0, 0x40000000},
	{PK_A1, 0x40100000}, {PK_A2, 0x40200000}, {PK_A3, 0x40300000}, {PK_B, 0x40D00000},
	{PK_B0, 0x40400000}, {PK_B1, 0x40500000}, {PK_B2, 0x40600000}, {PK_B3, 0x40700000},
	{AB1, 0x40000000},  {AB2, 0x80000000},  {ABD, 0x00000000},
};
/* Information-FIFO sources; only the emulated PDCP sequences of old eras use them. */
const rta_map_row nfifo_src[7] = {
	{IFIFO, 0x00000000}, {OFIFO, 0x00400000}, {PAD, 0x00800000}, {MSGOUTSNOOP, 0x00C00000},
	{ALT_SOURCE, 0x00100000}, {ICV1_NFIFO_SRC, 0x00500000}, {ICV2_NFIFO_SRC, 0x00900000},
};
const uint32_t nfifo_src_sz[RTA_ERAS] = {4, 5, 5, 5, 5, 5, 5, 7};
const rta_map_row nfifo_flags[14] = {
	{1u << 1, 0x10000000}, {1u << 2, 0x20000000}, {1u << 0, 0x04000000},
	{1u << 29, 0x00080000}, {1u << 16, 0}, {1u << 17, 0x00010000}, {1u << 18, 0x00020000},
	{1u << 19, 0x00030000}, {1u << 20, 0x00040000}, {1u << 21, 0x00050000},
	{1u << 23, 0x00060000}, {1u << 24, 0x00070000}, {1u << 10, 0x08000000},
	{1u << 25, 0x00008000},
};
// The rows for bits 16 to 21, 23 and 24 are codes 0 to 7 of one field, so at most one may be
// chosen: merging 0x00010000 and 0x00020000 gives the code of bit 19.
const uint32_t nfifo_flags_sz[RTA_ERAS] = {12, 14, 14, 14, 14, 14, 14, 14};

// In this and the next three arrays a later entry keeps all the bits of the earlier ones and may
// add more.
const uint32_t key_enc_flags[RTA_ERAS] = {0x04000, 0x3C000, 0x3C000, 0x3C000,
					  0x3C000, 0x3C000, 0x7C000, 0x7C000};
const uint32_t shr_header_flags[RTA_ERAS] = {0x020A0000, 0x020E0000, 0x020E0000, 0x020F0000,
					     0x020F0000, 0x020F0000, 0x020F0000, 0x020F0000};
const uint32_t seq_in_ptr_flags[RTA_ERAS] = {0x000F0050, 0x001F0050, 0x001F0050, 0x001F0050,
					     0x003F0050, 0x003F0050, 0x003F0050, 0x003F0050};
const uint32_t proto_blob_flags[RTA_ERAS] = {0x007, 0x3F7, 0x3F7, 0x3FF,
					     0x3FF, 0x3FF, 0x3FF, 0x3FF};

} // namespace ovx::sec_desc
