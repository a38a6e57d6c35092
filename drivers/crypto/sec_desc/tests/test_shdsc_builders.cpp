/* Shared-descriptor builders: layouts, labels, key placement, refusals. */
#include <errno.h>
#include <string.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "sec_desc_builders.h"
#include "sec_desc_rta.h"
#include "sec_desc_test_util.h"

using namespace ovx::sec_desc;

namespace {

// Builds whole shared descriptors and checks the words that matter: header, parameter block, key
// placement, jump targets and closing commands. alg describes an algorithm whose key lies in
// key_bytes, Desc owns the output buffer, and the builder's return value is the length that the
// checks index from. As positions shift with key sizes and options, tests follow jumps with
// jump_target or search with find where a fixed index would not hold. The short builder names
// produce unswapped words; the last test compares them with the longer forms that take a swap
// flag.
const uint8_t key_bytes[256] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
				0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};

// The key is passed as an address, not copied, so key_bytes must cover the length asked for;
// beyond its first 20 bytes it is zero.
rta_alg_info alg(uint32_t type, uint16_t mode, uint32_t key_len,
		 uint32_t location = RTA_DATA_IMMEDIATE)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.alg_mode = mode;
	a.key_len = key_len;
	a.key = reinterpret_cast<uintptr_t>(key_bytes);
	a.key_location = location;
	return a;
}

/* A 64-word buffer on the heap, exactly: ASan sees any write past it. */
struct Desc {
	std::unique_ptr<uint32_t[]> w{new uint32_t[SEC_DESC_MAX_WORDS]()};
	uint32_t operator[](int i) const { return w[i]; }
};

/* Position of the first word at or after `from` whose top bits match. */
int find(const Desc &d, int len, uint32_t mask, uint32_t value, int from = 0)
{
	for (int i = from; i < len; i++)
		if ((d[i] & mask) == value)
			return i;
	// The result must be checked before it is used as an index.
	return -1;
}

// The low byte of a JUMP is a distance from the JUMP itself, read here as unsigned, so this suits
// forward jumps: a low byte of 6 at position 1 leads to 7.
int jump_target(const Desc &d, int pos) { return pos + (int)(d[pos] & 0xFF); }

// The JUMP at word 1 passes over the key load when the descriptor is shared, and its target must
// be the OPERATION. AES-CBC decryption has two of them: the one at word 7 follows a fresh key
// load, and the one at the target serves later frames.
TEST(SecDescBuilders, CipherLabelsAndIvPlacement)
{
	struct Case {
		uint32_t sel;
		uint16_t mode;
		uint32_t dir, iv_off;
		bool dk;
	} cases[] = {
		{OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, DIR_ENC, 0, false},
		{OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, DIR_DEC, 0, true},
		{OP_ALG_ALGSEL_AES, OP_ALG_AAI_CTR, DIR_DEC, 16, false},
		{OP_ALG_ALGSEL_3DES, OP_ALG_AAI_CBC, DIR_DEC, 0, false},
	};
	for (const Case &c : cases) {
		Desc d;
		int len = cnstr_shdsc_cipher(d.w.get(), alg(c.sel, c.mode, 16), 16, c.dir);
		ASSERT_GT(len, 0);
		EXPECT_EQ(d[0], 0xB8811200u + (uint32_t)len);
		EXPECT_EQ(d[1] & 0xFFFFFF00u, 0xA1004000u); /* JUMP on SHRD */
		EXPECT_EQ(d[2], 0x02800000u | 16);            /* KEY1, immediate */
		EXPECT_EQ(0, memcmp(&d.w[3], key_bytes, 16));
		int k = jump_target(d, 1);
		uint32_t op = d[k];
		EXPECT_EQ(op & 0xFFFF0000u, 0x80000000u | 0x02000000u | c.sel) << std::hex << op;
		if (c.dk) {
			EXPECT_EQ(d[7], 0x8210010Cu); /* first frame: decrypt with the key as loaded */
			// After a fresh key load this JUMP passes over the second OPERATION, so exactly one of
			// the two runs.
			EXPECT_EQ(jump_target(d, 8), k + 1);
			// Differs from word 7 in the bit 0x1000 alone.
			EXPECT_EQ(op, 0x8210110Cu);
		} else {
			EXPECT_EQ(op, 0x82000000u | c.sel | c.mode | 0xC | c.dir);
		}
		// In CTR mode the 16 IV bytes go to offset 16 of CTX1, in CBC mode to offset 0.
		EXPECT_EQ(d[k + 1], 0x18000000u | 0x02200000u | c.iv_off << 8 | 16); /* SEQ LOAD CTX1 */
		EXPECT_EQ(d[len - 2], 0x2B120000u); /* SEQ FIFO LOAD MSG1 VLF LAST1 */
		EXPECT_EQ(d[len - 1], 0x69300000u);
	}
}

// A truncation length of 0 selects the full digest and a length above the digest is cut down to
// it, so 40 with SHA-256 gives 32; shorter lengths are kept.
TEST(SecDescBuilders, HmacDigestLengths)
{
	struct Case {
		uint32_t sel, trunc, stored;
	} cases[] = {
		{OP_ALG_ALGSEL_MD5, 0, 16},     {OP_ALG_ALGSEL_SHA1, 12, 12},
		{OP_ALG_ALGSEL_SHA224, 28, 28}, {OP_ALG_ALGSEL_SHA256, 40, 32},
		{OP_ALG_ALGSEL_SHA384, 24, 24}, {OP_ALG_ALGSEL_SHA512, 0, 64},
	};
	for (const Case &c : cases) {
		for (uint32_t dir : {DIR_ENC, DIR_DEC}) {
			Desc d;
			int len = cnstr_shdsc_auth(d.w.get(), alg(c.sel, OP_ALG_AAI_HMAC, 20), c.trunc, dir);
			ASSERT_GT(len, 0);
			int k = jump_target(d, 1);
			// The shared path uses mode 0x40 where the first-run OPERATION two words earlier has
			// 0x10, so the jump must not land on the earlier one. The low bit means generating;
			// the value 2 asks for the check of a received digest.
			EXPECT_EQ(d[k], 0x84000000u | c.sel | 0x40 | 0xC | (dir ? 1 : 2)) << std::hex << d[k];
			EXPECT_EQ(d[k - 2], 0x84000000u | c.sel | 0x10 | 0xC | (dir ? 1 : 2));
			if (dir == DIR_ENC) {
				EXPECT_EQ(d[len - 1], 0x58000000u | 0x04200000u | c.stored);
			} else {
				EXPECT_EQ(d[len - 1], 0x28000000u | 0x04380000u | 0x40000u | c.stored);
				// This length has to agree with the ICV load that ends the descriptor, or the
				// digest would be looked for in the wrong place.
				EXPECT_EQ(d[k + 2], c.stored); /* the MATH immediate */
			}
		}
	}
}

TEST(SecDescBuilders, GcmKeyPlacementAndLabels)
{
	Desc d;
	int len = cnstr_shdsc_aead_gcm_encap(d.w.get(), alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, 16), 12, 16);
	ASSERT_GT(len, 0);
	EXPECT_EQ(d[1] & 0xFFFFFF00u, 0xA1006000u); /* SELF and SHRD */
	EXPECT_EQ(d[jump_target(d, 1)], 0x8210090Du);
	EXPECT_EQ(d[len - 1], 0x58000000u | 0x02200000u | 16);
	// This jump is taken when there is no further input. Its target loads the 12-byte IV with the
	// flush and last bits (0x30000), as nothing comes after it.
	int noinput = find(d, len, 0xFFFFFF00u, 0xA0000400u);
	ASSERT_GT(noinput, 0);
	EXPECT_EQ(d[jump_target(d, noinput)], 0x28000000u | 0x02200000u | 0x30000u | 12);

	Desc dec;
	len = cnstr_shdsc_aead_gcm_decap(dec.w.get(), alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, 16), 12, 16);
	ASSERT_GT(len, 0);
	EXPECT_EQ(dec[jump_target(dec, 1)], 0x8210090Eu);
	// Decapsulation ends by loading the received 16-byte ICV, where encapsulation ends by storing
	// one.
	EXPECT_EQ(dec[len - 1], 0x28000000u | 0x02380000u | 0x02000000u | 0x20000u | 16);

	// The two lengths lie on either side of the inline limit. 132 bytes take 33 words after KEY,
	// so the jump target is 36; 133 bytes go by address in two words, so it is 5. The builder
	// decides this by length, since alg asks for immediate placement in both cases.
	for (uint32_t key_len : {132u, 133u}) {
		Desc g;
		ASSERT_GT(cnstr_shdsc_aead_gcm_encap(g.w.get(), alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key_len), 12, 16), 0);
		bool inline_key = key_len <= 132;
		EXPECT_EQ(g[2], 0x02000000u | (inline_key ? 0x00800000u : 0) | key_len);
		int k = jump_target(g, 1);
		EXPECT_EQ(k, inline_key ? 3 + 33 : 3 + 2);
		if (!inline_key) {
			// Without byte swap the low half of the address comes first.
			EXPECT_EQ(g[3], (uint32_t)reinterpret_cast<uintptr_t>(key_bytes));
			EXPECT_EQ(g[4], (uint32_t)(reinterpret_cast<uintptr_t>(key_bytes) >> 32));
		}
	}
}

TEST(SecDescBuilders, CipherAuthTagIsBoundByTheDigestSize)
{
	/* RFC 4231 keys: 20 bytes (shorter than the digest) and 131 bytes */
	for (uint32_t key_len : {20u, 131u}) {
		for (uint32_t dir : {DIR_ENC, DIR_DEC}) {
			Desc d;
			rta_alg_info c = alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, 16);
			// The longer key goes by address, because its 33 words would use up half of the
			// descriptor.
			rta_alg_info a = alg(OP_ALG_ALGSEL_SHA256, OP_ALG_AAI_HMAC, key_len,
					     key_len > 64 ? RTA_DATA_PTR : RTA_DATA_IMMEDIATE);
			// A truncation length of 0 means the full 32-byte SHA-256 digest, whichever key length
			// is used.
			int len = cnstr_shdsc_cipher_auth(d.w.get(), c, a, 16, 0, 0, dir);
			ASSERT_GT(len, 0) << key_len;
			if (dir == DIR_ENC)
				EXPECT_EQ(d[len - 1], 0x58000000u | 0x04200000u | 32) << key_len;
			else
				EXPECT_EQ(d[len - 1], 0x28000000u | 0x04380000u | 0x40000u | 32) << key_len;
			/* MATH0 += IV length (+ tag when decrypting), after label P */
			int p = jump_target(d, 5);
			// Decryption has to account for the tag as well: 16 + 32 = 48.
			EXPECT_EQ(d[p + 1], dir == DIR_ENC ? 16u : 48u);
			/* both MOVEs point at the SEQ LOAD of the IV (label L) */
			int l = find(d, len, 0xFFFF0000u, 0x18000000u | 0x02200000u);
			ASSERT_GT(l, 0);
			EXPECT_EQ(d[l + 1], 0x28000000u | 0x04100000u); /* SEQ FIFO LOAD MSG2, 0 */
			// The descriptor rewrites itself at run time. One MOVE reads six bytes from L, the
			// other writes eight back, so the last two bytes come from the register; they form the
			// length field of the SEQ FIFO LOAD that was built with 0. The search mask leaves out
			// the offset byte, which is checked separately.
			int rd = find(d, len, 0xFFFF00FFu, 0x79350006u);
			int wr = find(d, len, 0xFFFF00FFu, 0x79530008u);
			ASSERT_GT(rd, 0);
			ASSERT_GT(wr, 0);
			// MOVE offsets count bytes, hence the factor of 4.
			EXPECT_EQ((d[rd] >> 8) & 0xFF, (uint32_t)l * 4);
			EXPECT_EQ((d[wr] >> 8) & 0xFF, (uint32_t)l * 4);
		}
	}
	/* a given length below the digest size is kept */
	Desc t;
	int len = cnstr_shdsc_cipher_auth(t.w.get(), alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CTR, 16),
					  alg(OP_ALG_ALGSEL_SHA1, OP_ALG_AAI_HMAC, 20), 8, 0, 12, DIR_ENC);
	ASSERT_GT(len, 0);
	EXPECT_EQ(t[len - 1], 0x58000000u | 0x04200000u | 12);
}

// Ready-made parameter blocks for one tunnel. encap.ip_hdr points into this object's own outer
// array, so a copy of the fixture would still refer to the original, and the fixture must outlive
// the builder call.
struct IpsecFixture {
	uint8_t outer[20] = {0x45, 0, 0, 20, 0, 0, 0x40, 0, 64, 50, 0, 0, 10, 0, 0, 1, 10, 0, 0, 2};
	ipsec_encap_pdb encap{};
	ipsec_decap_pdb decap{};
	IpsecFixture()
	{
		encap.options = 0x3004002C;
		encap.spi = 0x1000;
		encap.ip_hdr_len = 20;
		encap.ip_hdr = reinterpret_cast<uintptr_t>(outer);
		decap.options = 20u << 16;
	}
};

TEST(SecDescBuilders, IpsecEncapsulationLayout)
{
	IpsecFixture f;
	Desc d;
	rta_alg_info c = alg(OP_PCL_IPSEC_AES_CBC, 0, 16);
	rta_alg_info a = alg(OP_PCL_IPSEC_HMAC_SHA2_256_128, 0, 20);
	int len = cnstr_shdsc_ipsec_new_encap(d.w.get(), f.encap, c, a);
	ASSERT_GT(len, 0);
	// The start field, 15, is the index of the first command. The parameter block fills words 1 to
	// 14, of which the 20-byte outer header takes the last five, words 10 to 14.
	EXPECT_EQ(d[0], 0xB8800200u | 15u << 16 | (uint32_t)len);
	EXPECT_EQ(d[1], 0x3004002Cu);
	for (int i = 2; i <= 7; i++)
		EXPECT_EQ(d[i], 0u) << i; /* sequence words and the zero IV */
	EXPECT_EQ(d[8], 0x1000u);
	EXPECT_EQ(d[9], 20u);
	EXPECT_EQ(0, memcmp(&d.w[10], f.outer, 20));
	EXPECT_EQ(d[15], 0xA8574F04u); /* NONE = PROTO_OVERRIDE AND imm */
	EXPECT_EQ(d[18], 0xE887B101u);
	int dkp = find(d, len, 0xFFFF0000u, 0x80230000u);
	ASSERT_GT(dkp, 0);
	EXPECT_EQ(d[dkp], 0x80230014u);
	EXPECT_EQ(0, memcmp(&d.w[dkp + 1], key_bytes, 20));
	/* the key area holds the 64-byte split key: 16 words, then KEY1 */
	EXPECT_EQ(d[dkp + 17], 0x02800010u);
	// The closing PROTOCOL command joins the cipher value in the high byte of its info with the
	// authentication value in the low byte.
	EXPECT_EQ(d[len - 1], 0x87110C0Cu);
	int shrd = find(d, len, 0xFFFFFF00u, 0xA1004000u);
	// When the descriptor is shared, the key commands are passed over and just the PROTOCOL
	// command remains.
	EXPECT_EQ(jump_target(d, shrd), len - 1);

	Desc dec;
	len = cnstr_shdsc_ipsec_new_decap(dec.w.get(), f.decap, c, a);
	ASSERT_GT(len, 0);
	// The decapsulation block is shorter: five words, so commands start at 6.
	EXPECT_EQ(dec[0], 0xB8800200u | 6u << 16 | (uint32_t)len);
	EXPECT_EQ(dec[1], 0x00140000u);
	EXPECT_EQ(dec[len - 1], 0x86110C0Cu);
}

TEST(SecDescBuilders, IpsecThatDoesNotFitFailsCleanly)
{
	IpsecFixture f;
	LogCapture log;
	Desc d;
	rta_alg_info c = alg(OP_PCL_IPSEC_AES_CBC, 0, 32);
	rta_alg_info a = alg(OP_PCL_IPSEC_HMAC_SHA2_512_256, 0, 128);
	/* 66 words are needed: refused, and nothing past the 64-word buffer */
	EXPECT_EQ(cnstr_shdsc_ipsec_new_encap(d.w.get(), f.encap, c, a), -EINVAL);
	EXPECT_TRUE(log.has("does not fit"));
	EXPECT_TRUE(log.has("Descriptor creation error"));

	/* with AES-128 the same authentication key fits */
	Desc ok;
	// A cipher key 16 bytes shorter saves four words, which brings 66 down to 62.
	c.key_len = 16;
	int len = cnstr_shdsc_ipsec_new_encap(ok.w.get(), f.encap, c, a);
	EXPECT_GT(len, 0);
	EXPECT_LE(len, 64);
}

TEST(SecDescBuilders, IpsecNeedsEraEight)
{
	IpsecFixture f;
	EraScope era(RTA_SEC_ERA_7);
	LogCapture log;
	Desc d;
	rta_alg_info c = alg(OP_PCL_IPSEC_AES_CBC, 0, 16);
	rta_alg_info a = alg(OP_PCL_IPSEC_HMAC_SHA1_96, 0, 20);
	// An unsuitable era is reported as -EOPNOTSUPP, which callers can tell from the -EINVAL of bad
	// arguments.
	EXPECT_EQ(cnstr_shdsc_ipsec_new_encap(d.w.get(), f.encap, c, a), -EOPNOTSUPP);
	EXPECT_EQ(cnstr_shdsc_ipsec_new_decap(d.w.get(), true, true, SHARE_SERIAL, f.decap, c, a),
		  -EOPNOTSUPP);
	EXPECT_TRUE(log.has("PMD: cnstr_shdsc_ipsec_new_encap(): IPsec new mode encap: available "
			    "only for Era 8 or above\n\n"));
	EXPECT_TRUE(log.has("IPsec new mode decap: available only for Era 8 or above"));
}

// The share type depends on the pair of algorithms, so each row names the one expected. The
// parameter block is words 1 to 4, and the commands start at 5.
TEST(SecDescBuilders, PdcpControlPlane)
{
	struct Case {
		uint32_t cipher, auth, share;
	} cases[] = {
		{PDCP_CIPHER_TYPE_SNOW, PDCP_AUTH_TYPE_AES, SHARE_WAIT},
		{PDCP_CIPHER_TYPE_ZUC, PDCP_AUTH_TYPE_ZUC, SHARE_ALWAYS},
		{PDCP_CIPHER_TYPE_AES, PDCP_AUTH_TYPE_AES, SHARE_ALWAYS},
		{PDCP_CIPHER_TYPE_NULL, PDCP_AUTH_TYPE_NULL, SHARE_WAIT},
		{PDCP_CIPHER_TYPE_NULL, PDCP_AUTH_TYPE_AES, SHARE_ALWAYS},
		{PDCP_CIPHER_TYPE_NULL, PDCP_AUTH_TYPE_SNOW, SHARE_ALWAYS},
		{PDCP_CIPHER_TYPE_AES, PDCP_AUTH_TYPE_NULL, SHARE_ALWAYS},
	};
	for (const Case &c : cases) {
		for (bool encap : {true, false}) {
			Desc d;
			int len = cnstr_shdsc_pdcp_cplane(d.w.get(), 0x1234, 3, 1, 0xFF00,
							  alg(c.cipher, 0, 16), alg(c.auth, 0, 16), encap);
			ASSERT_GT(len, 0) << c.cipher << c.auth;
			EXPECT_EQ(d[0], 0xB8800000u | 5u << 16 | c.share << 8 | (uint32_t)len);
			EXPECT_EQ(d[1], 2u);
			// The HFN sits above the 5-bit sequence number, so 0x1234 is stored as 0x24680; the
			// threshold is shifted the same way.
			EXPECT_EQ(d[2], 0x1234u << 5);
			// The bearer starts at bit 27 and the direction is bit 26.
			EXPECT_EQ(d[3], 3u << 27 | 1u << 26);
			EXPECT_EQ(d[4], 0xFF00u << 5);
			/* the HFN-override fragment jumps 6 words over itself */
			EXPECT_EQ(d[5] & (1u << 26), 1u << 26);
			EXPECT_EQ(d[6], 0x80000000u);
			EXPECT_EQ(d[7], 0xA0000406u);
			// From word 7 the distance 6 leads to 13, past the words that replace the HFN.
			EXPECT_EQ(d[10], 0xA8900008u);               /* MATH0 SHLD MATH0 */
			EXPECT_EQ(d[11], 0x78430000u | 8u << 8 | 4); /* MOVE MATH0 -> HFN word */
			// Byte offset 8 is word 2, the HFN word of the parameter block, so this position must
			// stay in step with the block's layout.
			uint32_t type = encap ? 0x87000000u : 0x86000000u;
			// The closing PROTOCOL word is compared when neither algorithm is null. Equal
			// algorithms use protocol 0x43 with one value; different ones use 0x44 with the cipher
			// in the high byte and the authentication in the low byte.
			if (c.cipher && c.auth) {
				uint32_t proto = c.cipher == c.auth ? (0x43u << 16 | c.cipher)
								    : (0x44u << 16 | c.auth | c.cipher << 8);
				EXPECT_EQ(d[len - 1], type | proto);
			}
		}
	}
	LogCapture log;
	Desc z;
	EraScope era(RTA_SEC_ERA_4);
	EXPECT_EQ(cnstr_shdsc_pdcp_cplane(z.w.get(), 0, 0, 0, 0, alg(PDCP_CIPHER_TYPE_SNOW, 0, 16),
					  alg(PDCP_AUTH_TYPE_ZUC, 0, 16), true), -EOPNOTSUPP);
	EXPECT_TRUE(log.has("Invalid era for selected algorithm"));
	// The pair without ZUC is refused in this era too.
	EXPECT_EQ(cnstr_shdsc_pdcp_cplane(z.w.get(), 0, 0, 0, 0, alg(PDCP_CIPHER_TYPE_SNOW, 0, 16),
					  alg(PDCP_AUTH_TYPE_AES, 0, 16), true), -EOPNOTSUPP);
}

// Each sequence number size has its own option value, and the HFN and threshold are shifted by
// that size: HFN 5 with 7 bits becomes 640.
TEST(SecDescBuilders, PdcpUserPlane)
{
	struct Case {
		uint32_t sn, opt;
	} cases[] = {{7, 2}, {12, 0}, {15, 4}};
	for (const Case &c : cases) {
		for (uint32_t cipher : {PDCP_CIPHER_TYPE_NULL, PDCP_CIPHER_TYPE_AES, PDCP_CIPHER_TYPE_ZUC}) {
			Desc d;
			int len = cnstr_shdsc_pdcp_u_plane_encap(d.w.get(), c.sn, 5, 2, 0, 9, alg(cipher, 0, 16));
			ASSERT_GT(len, 0);
			EXPECT_EQ(d[0], 0xB8850300u + (uint32_t)len);
			EXPECT_EQ(d[1], c.opt);
			EXPECT_EQ(d[2], 5u << c.sn);
			EXPECT_EQ(d[4], 9u << c.sn);
			// With a null cipher there is no PROTOCOL command. The payload is loaded, moved to the
			// output FIFO and stored, so the test searches for those whole words.
			if (cipher == PDCP_CIPHER_TYPE_NULL) {
				EXPECT_NE(find(d, len, ~0u, 0xA0C108F1u), -1);
				EXPECT_NE(find(d, len, ~0u, 0x2B130000u), -1);
				EXPECT_NE(find(d, len, ~0u, 0x72A20000u), -1);
				EXPECT_EQ(d[len - 1], 0x69300000u);
			} else {
				EXPECT_EQ(d[len - 1], 0x87420000u | cipher);
			}
		}
	}
	LogCapture log;
	Desc d;
	// The 5-bit size used by the control plane is not valid here; the block helper and the builder
	// each log a message.
	EXPECT_EQ(cnstr_shdsc_pdcp_u_plane_decap(d.w.get(), 5, 0, 0, 0, 0, alg(PDCP_CIPHER_TYPE_AES, 0, 16)), -EINVAL);
	EXPECT_TRUE(log.has("PMD: cnstr_pdcp_u_plane_pdb(): Invalid Sequence Number Size setting in PDB\n\n"));
	EXPECT_TRUE(log.has("Error creating PDCP UPlane PDB\n\n"));
	// The sequence number size is valid this time, so the refusal is due to the cipher value.
	EXPECT_EQ(cnstr_shdsc_pdcp_u_plane_decap(d.w.get(), 12, 0, 0, 0, 0, alg(4, 0, 16)), -EINVAL);
	EXPECT_TRUE(log.has("cnstr_pcl_shdsc_pdcp_u_plane_decap: Invalid encrypt algorithm selected: 4"));
}

/*
 * The word-layout-first names with byte swap: the same descriptor read as
 * big-endian words (keys by address, so every word is a value).
 */
TEST(SecDescBuilders, SwappedFormsMatchTheShortForms)
{
	// The halves differ, so a wrong word order shows up. No key lies at this address, so it may be
	// stored but must not be read, which is why the keys go by pointer.
	const uint64_t addr = 0x0000001200345678ull;
	auto by_ref = [&](uint32_t type, uint16_t mode, uint32_t len) {
		rta_alg_info a = alg(type, mode, len, RTA_DATA_PTR);
		a.key = addr;
		return a;
	};
	struct Pair {
		const char *what;
		int (*plain)(uint32_t *, const rta_alg_info &, const rta_alg_info &);
		int (*swapped)(uint32_t *, const rta_alg_info &, const rta_alg_info &);
	} pairs[] = {
		{"cipher",
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &) { return cnstr_shdsc_cipher(b, c, 16, DIR_DEC); },
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &) { return shdsc_build_block_cipher(b, true, true, c, 16, DIR_DEC); }},
		{"hmac",
		 [](uint32_t *b, const rta_alg_info &, const rta_alg_info &a) { return cnstr_shdsc_auth(b, a, 16, DIR_DEC); },
		 [](uint32_t *b, const rta_alg_info &, const rta_alg_info &a) { return shdsc_build_hmac(b, true, true, a, true, 16); }},
		{"gcm encap",
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &) { return cnstr_shdsc_aead_gcm_encap(b, c, 12, 16); },
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &) { return cnstr_shdsc_gcm_encap(b, true, true, c, 12, 16); }},
		{"gcm decap",
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &) { return cnstr_shdsc_aead_gcm_decap(b, c, 12, 16); },
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &) { return shdsc_build_gcm_decap(b, true, true, c, 12, 16); }},
		{"cipher auth",
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &a) { return cnstr_shdsc_cipher_auth(b, c, a, 16, 0, 0, DIR_ENC); },
		 [](uint32_t *b, const rta_alg_info &c, const rta_alg_info &a) { return shdsc_build_cipher_auth(b, true, true, c, a, 16, 0, 0, DIR_ENC); }},
	};
	rta_alg_info c = by_ref(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, 16);
	rta_alg_info a = by_ref(OP_ALG_ALGSEL_SHA256, OP_ALG_AAI_HMAC, 32);
	for (const Pair &p : pairs) {
		Desc plain, swapped;
		int n = p.plain(plain.w.get(), c, a);
		ASSERT_GT(n, 0) << p.what;
		// Equal lengths are needed before words can be compared index by index.
		ASSERT_EQ(p.swapped(swapped.w.get(), c, a), n) << p.what;
		for (int i = 0; i < n; i++) {
			// An address is recognised by its low word followed by its high word; the bound on i +
			// 1 keeps the look-ahead inside the descriptor.
			bool addr_lo = plain[i] == (uint32_t)addr && i + 1 < n &&
				       plain[i + 1] == (uint32_t)(addr >> 32);
			if (addr_lo) {
				/* the address's eight bytes in big-endian order */
				EXPECT_EQ(word_at(swapped.w.get(), true, i), (uint32_t)(addr >> 32)) << p.what;
				EXPECT_EQ(word_at(swapped.w.get(), true, i + 1), (uint32_t)addr) << p.what;
				// The address took two words, so the second must not be compared again as an
				// ordinary word.
				i++;
				continue;
			}
			EXPECT_EQ(word_at(swapped.w.get(), true, i), plain[i]) << p.what << " word " << i;
		}
	}
}

} // namespace
