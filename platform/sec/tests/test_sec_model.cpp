/*
 * The builders' descriptors run on the model; every result is checked
 * against published vectors or OpenSSL computed here.
 */
#include <unistd.h>

#include <random>

#include <openssl/core_names.h>
#include <openssl/params.h>
#if OVX_SEC_IPSEC_MB
#include <intel-ipsec-mb.h>
#endif

#include <gtest/gtest.h>

#include "sec_desc_builders.h"
#include "sec_desc_rta.h"
#include "sec_model_fixture.h"
#include "test_pcap.h"

using namespace ovx::sec_desc;
using ovx::sec_model::outcome;

namespace {

// The structure carries an address, not the bytes. With RTA_DATA_PTR the engine itself reads the
// key during a frame, so `where` must then point into a Board buffer; an immediate key is read by
// the builder and may be ordinary memory.
rta_alg_info key_info(uint32_t type, uint16_t mode, const bytes &key,
		      uint32_t location = RTA_DATA_IMMEDIATE, const uint8_t *where = nullptr)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.alg_mode = mode;
	a.key_len = (uint32_t)key.size();
	a.key = reinterpret_cast<uintptr_t>(where ? where : key.data());
	a.key_location = location;
	return a;
}

const bytes nist_key = hex("2b7e151628aed2a6abf7158809cf4f3c");
const bytes nist_pt = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
			  "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// Input is the IV followed by the data, and output is the data alone, which is why out_len is
// from.size() and not the input's length.
TEST(SecModelCipher, AesMatchesTheNistVectorsOnFirstAndSharedFrames)
{
	struct Case {
		const char *what;
		uint16_t mode;
		bytes iv, ct;
	} cases[] = {
		{"CBC", OP_ALG_AAI_CBC, hex("000102030405060708090a0b0c0d0e0f"),
		 hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
		     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7")},
		{"CTR", OP_ALG_AAI_CTR, hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
		 hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
		     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee")},
	};
	for (const Case &c : cases) {
		for (uint32_t dir : {DIR_ENC, DIR_DEC}) {
			// A new engine for each direction, so frame 0 really is a first frame and nothing kept
			// from encryption helps decryption.
			Board b;
			uint32_t w[64];
			int n = cnstr_shdsc_cipher(w, key_info(OP_ALG_ALGSEL_AES, c.mode, nist_key), 16, dir);
			ASSERT_GT(n, 0);
			const uint32_t *d = b.place(w, n);
			// The published pair serves both ways: decryption takes the ciphertext as its input
			// and must return the plaintext.
			const bytes &from = dir == DIR_ENC ? nist_pt : c.ct;
			const bytes &want = dir == DIR_ENC ? c.ct : nist_pt;
			/* the first frame loads the key; the later ones find it kept (SHRD) */
			for (int frame = 0; frame < 3; frame++) {
				bytes out;
				auto r = b.run(d, n, cat({c.iv, from}), from.size(), &out);
				ASSERT_EQ(r.status, outcome::ok) << c.what << " " << r.why;
				EXPECT_EQ(out, want) << c.what << " dir " << dir << " frame " << frame;
			}
		}
	}
}

// 3DES has no table of vectors here, so OpenSSL's ciphertext is the reference. The test covers
// both word forms, then a key that the descriptor refers to by address.
TEST(SecModelCipher, TripleDesAndByteSwappedFormsMatchOpenSsl)
{
	bytes key = pattern(24, 3), iv = pattern(8, 9), pt = pattern(64, 1);
	bytes ct = ossl_cipher(EVP_des_ede3_cbc(), key, iv, pt, true);
	// The same flag goes to the builder and to run(), since the engine has to read the words in
	// the form they were written in.
	for (bool swap : {false, true}) {
		for (uint32_t dir : {DIR_ENC, DIR_DEC}) {
			Board b;
			uint32_t w[64];
			int n = shdsc_build_block_cipher(w, true, swap,
							 key_info(OP_ALG_ALGSEL_3DES, OP_ALG_AAI_CBC, key), 8, dir);
			ASSERT_GT(n, 0);
			const uint32_t *d = b.place(w, n);
			for (int frame = 0; frame < 2; frame++) {
				bytes out;
				// The direction works as a flag: non-zero encrypts, so pt goes in and ct must come
				// out, and zero is the reverse.
				auto r = b.run(d, n, cat({iv, dir ? pt : ct}), pt.size(), &out, 0, swap);
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(out, dir ? ct : pt) << swap << dir << frame;
			}
		}
	}
	/* AES-256-CBC through the swapped names, with the key given by address */
	Board b;
	bytes k256 = pattern(32, 5), iv16 = pattern(16, 2);
	// The key needs its own Board buffer because the descriptor holds only its address, which the
	// engine resolves through the DMA windows.
	const uint8_t *kp = b.copy(k256);
	uint32_t w[64];
	int n = shdsc_build_block_cipher(w, true, true,
					 key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, k256, RTA_DATA_PTR, kp),
					 16, DIR_DEC);
	ASSERT_GT(n, 0);
	// The 64-byte pt is 4 AES blocks as well as 8 DES blocks, so it serves here without padding
	// too.
	bytes ct256 = ossl_cipher(EVP_aes_256_cbc(), k256, iv16, pt, true);
	bytes out;
	const uint32_t *d = b.place(w, n);
	for (int frame = 0; frame < 2; frame++) {
		auto r = b.run(d, n, cat({iv16, ct256}), pt.size(), &out, 0, true);
		ASSERT_EQ(r.status, outcome::ok) << r.why;
		EXPECT_EQ(out, pt);
	}
}

struct HmacVector {
	uint32_t sel;
	const EVP_MD *(*md)();
	// Count of 0x0b bytes in the key: 16 in the MD5 case and 20 in the others.
	size_t key_len;
	const char *tag;
};

/* RFC 2202 and RFC 4231 test case 1: key 0x0b..., data "Hi There". */
const HmacVector hmac_vectors[] = {
	{OP_ALG_ALGSEL_MD5, EVP_md5, 16, "9294727a3638bb1c13f48ef8158bfc9d"},
	{OP_ALG_ALGSEL_SHA1, EVP_sha1, 20, "b617318655057264e28bc0b6fb378c8ef146be00"},
	{OP_ALG_ALGSEL_SHA224, EVP_sha224, 20, "896fb1128abbdf196832107cd49df33f47b4b1169912ba4f53684b22"},
	{OP_ALG_ALGSEL_SHA256, EVP_sha256, 20, "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
	{OP_ALG_ALGSEL_SHA384, EVP_sha384, 20, "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec6"
					       "82aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
	{OP_ALG_ALGSEL_SHA512, EVP_sha512, 20, "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
					       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
};

// One descriptor generates the tag and another verifies it, for the full digest and for a tag cut
// to 12 bytes.
TEST(SecModelHmac, GenerateAndVerifyEveryHash)
{
	const bytes data = {'H', 'i', ' ', 'T', 'h', 'e', 'r', 'e'};
	for (const HmacVector &v : hmac_vectors) {
		bytes key(v.key_len, 0x0b), tag = hex(v.tag);
		// OpenSSL is held to the published tag first, so a mistyped vector stops the test before
		// the model is blamed for it.
		ASSERT_EQ(ossl_hmac(v.md(), key, data), tag);
		// Zero asks for the whole digest. With 12, SHA-256's 32-byte tag is cut to its first 12
		// bytes, and the expected value is cut the same way.
		for (uint32_t trunc : {0u, 12u}) {
			size_t tlen = trunc ? trunc : tag.size();
			bytes want(tag.begin(), tag.begin() + tlen);
			Board b;
			uint32_t gen[64], ver[64];
			// The direction chooses the job: DIR_ENC writes a tag, DIR_DEC compares the one that
			// follows the data.
			int gn = cnstr_shdsc_auth(gen, key_info(v.sel, OP_ALG_AAI_HMAC, key), trunc, DIR_ENC);
			int vn = cnstr_shdsc_auth(ver, key_info(v.sel, OP_ALG_AAI_HMAC, key), trunc, DIR_DEC);
			ASSERT_GT(gn, 0);
			ASSERT_GT(vn, 0);
			const uint32_t *g = b.place(gen, gn), *vd = b.place(ver, vn);
			for (int frame = 0; frame < 2; frame++) {
				bytes out;
				auto r = b.run(g, gn, data, tlen, &out);
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(out, want) << std::hex << v.sel << " frame " << frame;
				// The tag comes right after the data in the input and nothing is written, so the
				// outcome alone carries the result.
				r = b.run(vd, vn, cat({data, want}), 0, &out);
				EXPECT_EQ(r.status, outcome::ok) << r.why;
				bytes bad = want;
				// The first byte is part of the tag at either length, so one flip serves both. In
				// the next frame the good tag must pass again, which shows that a mismatch leaves
				// the descriptor usable.
				bad[0] ^= 1;
				r = b.run(vd, vn, cat({data, bad}), 0, &out);
				EXPECT_EQ(r.status, outcome::icv_mismatch);
			}
		}
	}
}

TEST(SecModelGcm, EncryptAndDecryptWithAndWithoutAad)
{
	/* the all-zero known answer first */
	{
		Board b;
		bytes key(16, 0), iv(12, 0), pt(16, 0);
		uint32_t w[64];
		int n = cnstr_shdsc_aead_gcm_encap(w, key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key), 12, 16);
		ASSERT_GT(n, 0);
		bytes out;
		// The override word's top bit says that it is present and the rest is the AAD length, here
		// 0. The 32 output bytes are 16 of ciphertext and 16 of tag.
		auto r = b.run(b.place(w, n), n, cat({iv, pt}), 32, &out, 0x80000000);
		ASSERT_EQ(r.status, outcome::ok) << r.why;
		EXPECT_EQ(out, hex("0388dace60b6a392f328c2b971b2fe78ab6e47d42cec13bdf53a67b21257bddf"));
	}
	struct Case {
		// Lengths in bytes. The rows cover the three AES key sizes, data that ends inside a block
		// (60), AAD with no data ({24, 16, 0}) and a tag over nothing at all ({16, 0, 0}).
		size_t key, aad, pt;
	} cases[] = {{16, 0, 64}, {16, 20, 60}, {32, 13, 1500}, {24, 16, 0}, {16, 0, 0}};
	for (const Case &c : cases) {
		// Different seeds make a mix-up of IV, AAD and data visible in the result.
		bytes key = pattern(c.key, 1), iv = pattern(12, 2), aad = pattern(c.aad, 3),
		      pt = pattern(c.pt, 4), tag;
		bytes ct = ossl_gcm(key, iv, aad, pt, &tag);
		Board b;
		uint32_t enc[64], dec[64];
		int en = cnstr_shdsc_aead_gcm_encap(enc, key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key), 12, 16);
		int dn = cnstr_shdsc_aead_gcm_decap(dec, key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key), 12, 16);
		ASSERT_GT(en, 0);
		ASSERT_GT(dn, 0);
		const uint32_t *e = b.place(enc, en), *d = b.place(dec, dn);
		// With 20 bytes of AAD this is 0x80000014.
		uint32_t ovr = 0x80000000u | (uint32_t)c.aad;
		for (int frame = 0; frame < 2; frame++) {
			bytes out;
			// For the row {16, 20, 60} the input is 12 + 20 + 60 = 92 bytes and the output 20 + 60
			// + 16 = 96, of which the first 20 are the AAD's place and are left out of the
			// comparison.
			auto r = b.run(e, en, cat({iv, aad, pt}), c.aad + c.pt + 16, &out, ovr);
			ASSERT_EQ(r.status, outcome::ok) << r.why << " " << c.aad << "/" << c.pt;
			/* the AAD's place in the output is skipped, not written */
			EXPECT_EQ(bytes(out.begin() + c.aad, out.end()), cat({ct, tag})) << c.aad << "/" << c.pt;
			// Decryption takes the tag as the last 16 input bytes and gives no room for it in the
			// output.
			r = b.run(d, dn, cat({iv, aad, ct, tag}), c.aad + c.pt, &out, ovr);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			EXPECT_EQ(bytes(out.begin() + c.aad, out.end()), pt);
			bytes bad = tag;
			// Changing the last byte shows that the comparison reaches the end of the 16-byte tag.
			bad[15] ^= 0x80;
			r = b.run(d, dn, cat({iv, aad, ct, bad}), c.aad + c.pt, &out, ovr);
			EXPECT_EQ(r.status, outcome::icv_mismatch);
		}
	}
}

/*
 * One engine over many frames keeps keyed cipher contexts and decoded
 * descriptors: a descriptor rebuilt in place with another key, IV lengths
 * changing under one key, and more keys in turn than it keeps contexts for
 * must each give OpenSSL's answer, on first and shared frames alike.
 */
TEST(SecModelGcm, FramesOfChangingKeysAndIvsOnOneEngine)
{
	Board b;
	// Room for 64 words, the size of the arrays the builders fill here, so any descriptor of this
	// test fits the slot.
	uint8_t *slot = b.buffer(64 * 4);
	const uint32_t *placed = reinterpret_cast<const uint32_t *>(slot);
	// Builds a descriptor into the shared slot and runs it twice. An ASSERT in here returns from
	// the lambda alone, so the frames after a failed one still run.
	auto frame = [&](const bytes &key, size_t iv_len, const char *what) {
		uint32_t w[64];
		int n = cnstr_shdsc_aead_gcm_encap(w, key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key),
						   (uint32_t)iv_len, 16);
		ASSERT_GT(n, 0) << what;
		// The engine remembers descriptors by address together with their words. Overwriting them
		// here checks that it notices the change and does not go on with the old key.
		memcpy(slot, w, n * 4); /* the same address every time */
		// The pattern's first byte is its seed, so key[0] gives each key its own IV, and a result
		// made with the previous key or IV can't match.
		bytes iv = pattern(iv_len, (uint8_t)key[0]), pt = pattern(100, 9), tag;
		bytes want = ossl_gcm(key, iv, {}, pt, &tag);
		for (int shared = 0; shared < 2; shared++) {
			bytes out;
			auto r = b.run(placed, n, cat({iv, pt}), pt.size() + 16, &out, 0x80000000u);
			ASSERT_EQ(r.status, outcome::ok) << what << ": " << r.why;
			EXPECT_EQ(out, cat({want, tag})) << what << " frame " << shared;
		}
	};
	bytes k1 = pattern(16, 1), k2 = pattern(16, 2);
	frame(k1, 12, "first key");
	frame(k2, 12, "the descriptor rebuilt with another key");
	frame(k1, 12, "the first key again");
	// A 12-byte IV forms the GCM counter block directly, while other lengths go through GHASH.
	// Going back to 12 after 16 and after 60 checks that no earlier length sticks to the kept
	// context.
	for (size_t iv_len : {8, 16, 12, 60, 12})
		frame(k1, iv_len, "IV length changed");
	// Twelve keys, seeds 10 to 21; the seeds 12, 15, 18 and 21 give 32-byte keys and the rest
	// 16-byte ones. The second round returns to keys that eleven others have followed.
	for (int round = 0; round < 2; round++)
		for (uint8_t k = 10; k < 22; k++)
			frame(pattern(k % 3 ? 16 : 32, k), 12, "keys in turn");
}

TEST(SecModelChain, CipherThenHmacWithTheFramesAuthOnlyLength)
{
	/* RFC 4231 keys of 20 and 131 bytes: the tag is the full 32 bytes */
	for (size_t auth_key_len : {20u, 131u}) {
		for (bool override_len : {false, true}) {
			Board b;
			// SHA-256 has a 64-byte block, so HMAC uses the 20-byte key as it is and hashes the
			// 131-byte one first. Both paths of the key setup are covered.
			bytes ckey = pattern(16, 7), akey(auth_key_len, auth_key_len == 20 ? 0x0b : 0xaa);
			bytes iv = pattern(16, 8), aad = pattern(24, 9), pt = pattern(96, 10);
			const uint8_t *ak = b.copy(akey);
			rta_alg_info c = key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, ckey);
			// A 131-byte key would take 33 of the descriptor's 64 words, so it is given by
			// address; the short one goes into the descriptor itself.
			rta_alg_info a = key_info(OP_ALG_ALGSEL_SHA256, OP_ALG_AAI_HMAC, akey,
						  auth_key_len > 64 ? RTA_DATA_PTR : RTA_DATA_IMMEDIATE, ak);
			/* the length comes from the builder, or from each frame's override word */
			uint32_t built_len = override_len ? 0 : (uint32_t)aad.size();
			// For 24 bytes of AAD this is 0x80000018. Zero has the top bit clear and leaves the
			// builder's length in force.
			uint32_t ovr = override_len ? 0x80000000u | (uint32_t)aad.size() : 0;
			uint32_t enc[64], dec[64];
			int en = cnstr_shdsc_cipher_auth(enc, c, a, 16, built_len, 0, DIR_ENC);
			int dn = cnstr_shdsc_cipher_auth(dec, c, a, 16, built_len, 0, DIR_DEC);
			ASSERT_GT(en, 0);
			ASSERT_GT(dn, 0);
			bytes ct = ossl_cipher(EVP_aes_128_cbc(), ckey, iv, pt, true);
			// The order is encrypt, then MAC: the tag covers the AAD and the ciphertext. The IV is
			// not part of it, though it leads the input.
			bytes tag = ossl_hmac(EVP_sha256(), akey, cat({aad, ct}));
			ASSERT_EQ(tag.size(), 32u);
			const uint32_t *e = b.place(enc, en), *d = b.place(dec, dn);
			for (int frame = 0; frame < 2; frame++) {
				bytes out;
				/* gathered from three pieces on the second frame */
				std::vector<size_t> pieces;
				// The encryption input is 16 + 24 + 96 = 136 bytes, so the pieces are 5, 30 and
				// 101. The cuts fall inside the IV (at 5) and inside the AAD (at 35), where a
				// reader that expects each field in one segment would fail.
				if (frame)
					pieces = {5, 30};
				auto r = b.run(e, en, cat({iv, aad, pt}), pt.size() + 32, &out, ovr, false, pieces);
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(out, cat({ct, tag})) << auth_key_len << override_len << frame;
				r = b.run(d, dn, cat({iv, aad, ct, tag}), pt.size(), &out, ovr, false, pieces);
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(out, pt);
				bytes bad = tag;
				// The flip is in byte 31, so a comparison that covered only a shortened tag would
				// miss it.
				bad[31] ^= 1;
				r = b.run(d, dn, cat({iv, aad, ct, bad}), pt.size(), &out, ovr);
				EXPECT_EQ(r.status, outcome::icv_mismatch);
			}
		}
	}
}

TEST(SecModelPdcp, NullRoundTripsInBothPlanes)
{
	bytes payload = pattern(300, 5);
	rta_alg_info null_alg = key_info(PDCP_CIPHER_TYPE_NULL, 0, bytes(16));
	// The sequence number size also sets the header size: one byte for 7 bits, two for 12 and 15.
	// The first payload bytes serve as that header.
	for (uint32_t sn : {7u, 12u, 15u}) {
		Board b;
		uint32_t e[64], d[64];
		int en = cnstr_shdsc_pdcp_u_plane_encap(e, sn, 0x55, 3, 1, 0xFFF, null_alg);
		int dn = cnstr_shdsc_pdcp_u_plane_decap(d, sn, 0x55, 3, 1, 0xFFF, null_alg);
		ASSERT_GT(en, 0);
		ASSERT_GT(dn, 0);
		bytes out, back;
		/* with and without an HFN override in the frame */
		for (uint32_t ovr : {0u, 0x80000007u}) {
			auto r = b.run(b.place(e, en), en, payload, payload.size(), &out, ovr);
			ASSERT_EQ(r.status, outcome::ok) << r.why << " sn " << sn << " ovr " << ovr;
			// What encapsulation wrote is fed straight back; for the user plane the round trip is
			// the whole check.
			r = b.run(b.place(d, dn), dn, out, payload.size(), &back, ovr);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			EXPECT_EQ(back, payload) << sn;
		}
	}
	Board b;
	uint32_t e[64], d[64];
	int en = cnstr_shdsc_pdcp_cplane(e, 1, 2, 0, 3, null_alg, null_alg, true);
	int dn = cnstr_shdsc_pdcp_cplane(d, 1, 2, 0, 3, null_alg, null_alg, false);
	ASSERT_GT(en, 0);
	ASSERT_GT(dn, 0);
	bytes out, back;
	// The control plane appends a 4-byte MAC-I, so 300 bytes become 304, and decapsulation takes
	// them off again.
	auto r = b.run(b.place(e, en), en, payload, payload.size() + 4, &out);
	ASSERT_EQ(r.status, outcome::ok) << r.why;
	EXPECT_EQ(out, cat({payload, bytes(4, 0)})); /* a zero MAC-I */
	r = b.run(b.place(d, dn), dn, out, payload.size(), &back);
	ASSERT_EQ(r.status, outcome::ok) << r.why;
	EXPECT_EQ(back, payload);
}

/*
 * What 3GPP TS 33.401 asks of each algorithm, computed here: AES with
 * OpenSSL, SNOW 3G and ZUC with libipsec-mb, each from the COUNT, BEARER
 * and DIRECTION block written out as that text gives it.
 */
struct pdcp_ref {
	uint32_t count, bearer, dir;
	// COUNT most significant byte first, then bearer and direction in one byte, then three zeros.
	// Bearer 3 with direction 1 gives 3 << 3 | 1 << 2 = 0x1C.
	bytes head8() const
	{
		return {(uint8_t)(count >> 24), (uint8_t)(count >> 16), (uint8_t)(count >> 8), (uint8_t)count,
			(uint8_t)(bearer << 3 | dir << 2), 0, 0, 0};
	}
#if OVX_SEC_IPSEC_MB
	// The manager is allocated and set up on the first call and shared by later ones; it stays for
	// the life of the process.
	static IMB_MGR *mb()
	{
		static IMB_MGR *m = [] {
			IMB_MGR *g = alloc_mb_mgr(0);
			init_mb_mgr_auto(g, nullptr);
			return g;
		}();
		return m;
	}
#endif
	/* false: the algorithm is not there to compute with */
	bool cipher(uint32_t alg, const bytes &key, bytes *data) const
	{
		// NULL and empty data leave the bytes as they are and still return true, so those
		// comparisons run in a build without libipsec-mb.
		if (alg == 0 || data->empty())
			return true;
		// EEA2 starts its counter block with the 8-byte head, and the other 8 bytes, which count
		// blocks, begin at zero.
		if (alg == 2) {
			*data = ossl_cipher(EVP_aes_128_ctr(), key, cat({head8(), bytes(8)}), *data, true);
			return true;
		}
#if OVX_SEC_IPSEC_MB
		// Both EEA1 and EEA3 repeat the 8-byte head to fill the 16-byte IV. The calls below work
		// in place, with the same buffer as source and destination.
		bytes iv = cat({head8(), head8()});
		if (alg == 3) {
			IMB_ZUC_EEA3_1_BUFFER(mb(), key.data(), iv.data(), data->data(), data->data(), (uint32_t)data->size());
		} else {
			snow3g_key_schedule_t ks;
			IMB_SNOW3G_INIT_KEY_SCHED(mb(), key.data(), &ks);
			IMB_SNOW3G_F8_1_BUFFER(mb(), &ks, iv.data(), data->data(), data->data(), (uint32_t)data->size());
		}
		return true;
#else
		return false;
#endif
	}
	bool mac(uint32_t alg, const bytes &key, const bytes &data, bytes *out) const
	{
		*out = bytes(4);
		// NULL integrity answers with the four zero bytes set just above.
		if (alg == 0)
			return true;
		if (alg == 2) {
			EVP_MAC *m = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
			EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(m);
			// An array and not a literal, because the parameter takes a non-const char pointer;
			// the length 0 lets OpenSSL measure the string.
			char aes[] = "AES-128-CBC";
			OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, aes, 0),
					  OSSL_PARAM_construct_end()};
			// EIA2 is a CMAC over the 8-byte head followed by the message, and only the first 4 of
			// its 16 bytes are the MAC-I.
			bytes msg = cat({head8(), data});
			uint8_t t[16];
			size_t n = 0;
			EVP_MAC_init(ctx, key.data(), key.size(), p);
			EVP_MAC_update(ctx, msg.data(), msg.size());
			EVP_MAC_final(ctx, t, &n, sizeof(t));
			EVP_MAC_CTX_free(ctx);
			EVP_MAC_free(m);
			out->assign(t, t + 4);
			return true;
		}
#if OVX_SEC_IPSEC_MB
		// An empty vector's data() may be null, so a spare byte gives the library a real pointer;
		// the bit length still comes from `data` and stays 0.
		bytes in = data.empty() ? bytes(1) : data;
		if (alg == 3) {
			/* EIA3: BEARER alone in byte 4; DIRECTION in bit 7 of bytes 8 and 14 */
			bytes iv = head8();
			// Drops the direction bit that head8() puts here: bearer 0x13 gives 0x98 in either
			// direction.
			iv[4] = (uint8_t)(bearer << 3);
			iv = cat({iv, iv});
			iv[8] ^= (uint8_t)(dir << 7);
			iv[14] ^= (uint8_t)(dir << 7);
			uint32_t t = 0;
			// The library counts in bits, so a 62-byte PDU is passed as 496.
			IMB_ZUC_EIA3_1_BUFFER(mb(), key.data(), iv.data(), in.data(), (uint32_t)data.size() * 8, &t);
			memcpy(out->data(), &t, 4);
		} else {
			/* EIA1: COUNT, FRESH = BEARER << 27, COUNT ^ DIRECTION << 31, FRESH ^ DIRECTION << 15 */
			uint32_t fresh = bearer << 27;
			// Shifts bind tighter than ^, so each direction bit is shifted before it is mixed in.
			// Bearer 0x13 gives a second word of 0x98000000; direction 1 flips the top bit of the
			// third word and bit 15 of the fourth.
			uint32_t w[4] = {count, fresh, count ^ dir << 31, fresh ^ dir << 15};
			uint8_t iv[16];
			for (int i = 0; i < 16; i++)
				iv[i] = (uint8_t)(w[i / 4] >> (24 - 8 * (i % 4)));
			snow3g_key_schedule_t ks;
			IMB_SNOW3G_INIT_KEY_SCHED(mb(), key.data(), &ks);
			IMB_SNOW3G_F9_1_BUFFER(mb(), &ks, iv, in.data(), (uint64_t)data.size() * 8, out->data());
		}
		return true;
#else
		return false;
#endif
	}
};

// Indexed by the algorithm numbers 0 to 3, so the order of the names must follow them.
const char *pdcp_name[4] = {"NULL", "SNOW", "AES", "ZUC"};

TEST(SecModelPdcp, UserPlaneCiphersAsTheReferenceLibrariesDo)
{
	const bytes key = pattern(16, 0x31), payload = pattern(77, 9);
	for (uint32_t alg : {PDCP_CIPHER_TYPE_SNOW, PDCP_CIPHER_TYPE_AES, PDCP_CIPHER_TYPE_ZUC}) {
		for (uint32_t sn_size : {7u, 12u, 15u}) {
			SCOPED_TRACE(std::string(pdcp_name[alg]) + " SN " + std::to_string(sn_size));
			Board b;
			uint32_t e[64], d[64];
			const uint32_t hfn = 0x55, bearer = 3, dir = 1;
			int en = cnstr_shdsc_pdcp_u_plane_encap(e, sn_size, hfn, bearer, dir, 0xFFF, key_info(alg, 0, key));
			int dn = cnstr_shdsc_pdcp_u_plane_decap(d, sn_size, hfn, bearer, dir, 0xFFF, key_info(alg, 0, key));
			ASSERT_GT(en, 0);
			ASSERT_GT(dn, 0);
			const uint32_t *ed = b.place(e, en), *dd = b.place(d, dn);
			// The mask keeps as many bits as the size allows: 0x5A for 7 bits, 0xA5A for 12 and
			// 0x5A5A for 15.
			const uint32_t sn = 0x5A5A & ((1u << sn_size) - 1);
			// The top bit of the first byte is set beside the SN. For 12 bits the header is 0x8A
			// 0x5A, for 15 bits 0xDA 0x5A, and for 7 bits the single byte 0xDA.
			bytes hdr = sn_size == 7 ? bytes{(uint8_t)(0x80 | sn)} : bytes{(uint8_t)(0x80 | sn >> 8), (uint8_t)sn};
			bytes pdu = cat({hdr, payload});
			/* the PDB's HFN, then one the frame's override word gives */
			for (uint32_t ovr : {0u, 0x80000007u}) {
				// COUNT is the HFN above the SN. For 12 bits the PDB's HFN gives 0x55A5A and the
				// override's 7 gives 0x7A5A, so using the wrong one changes the whole keystream.
				pdcp_ref ref{(ovr ? 7 : hfn) << sn_size | sn, bearer, dir};
				bytes want = payload;
				bool there = ref.cipher(alg, key, &want);
				bytes out, back;
				auto r = b.run(ed, en, pdu, pdu.size(), &out, ovr);
				// Without the library there is nothing to compare with, and the model has to say
				// so with its own outcome instead of returning bytes.
				if (!there) {
					EXPECT_EQ(r.status, outcome::not_modelled) << r.why;
					continue;
				}
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				// The header passes in clear; only the payload behind it is ciphered.
				EXPECT_EQ(out, cat({hdr, want})) << "override " << ovr;
				r = b.run(dd, dn, out, out.size(), &back, ovr);
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(back, pdu);
			}
		}
	}
}

/*
 * Published test sets (3GPP 128-EEA1 set 1, 128-EEA2 set 1, 128-EEA3 set 1)
 * through a 12-bit user plane whose HFN and SN make their COUNT: the
 * whole bytes of each (the sets end inside a byte) must come out.
 */
TEST(SecModelPdcp, UserPlaneGivesThePublishedCipherTestSets)
{
	struct Set {
		uint32_t alg, count, bearer, dir;
		const char *key, *pt, *ct;
	} sets[] = {
		{PDCP_CIPHER_TYPE_SNOW, 0x398a59b4, 0x15, 1, "d3c5d592327fb11c4035c6680af8c6d1",
		 "981ba6824c1bfb1ab485472029b71d80", "5d5bfe75eb04f68ce0a12377ea00b37d"},
		{PDCP_CIPHER_TYPE_AES, 0x398a59b4, 0x15, 1, "d3c5d592327fb11c4035c6680af8c6d1",
		 "981ba6824c1bfb1ab485472029b71d808ce33e2cc3c0b5fc1f3de8a6dc66b1",
		 "e9fed8a63d155304d71df20bf3e82214b20ed7dad2f233dc3c22d7bdeeed8e"},
		{PDCP_CIPHER_TYPE_ZUC, 0x66035492, 0x0f, 0, "173d14ba5003731d7a60049470f00a29",
		 "6cf65340735552ab0c9752fa6f9025fe0bd675d9005875b2", "a6c85fc66afb8533aafc2518dfe784940ee1e4b030238cc8"},
	};
	for (const Set &t : sets) {
		SCOPED_TRACE(pdcp_name[t.alg]);
		Board b;
		bytes key = hex(t.key);
		uint32_t e[64];
		// A 12-bit SN leaves the upper 20 bits for the HFN: COUNT 0x398a59b4 splits into HFN
		// 0x398a5 and SN 0x9b4. The threshold 0xFFFFF is above the HFN of every set.
		int en = cnstr_shdsc_pdcp_u_plane_encap(e, 12, t.count >> 12, t.bearer, t.dir, 0xFFFFF, key_info(t.alg, 0, key));
		ASSERT_GT(en, 0);
		// The low 12 bits of COUNT go into the header, so 0x9b4 is written as 0x89 0xb4 and the
		// engine puts the published COUNT together again.
		bytes hdr = {(uint8_t)(0x80 | (t.count >> 8 & 0xF)), (uint8_t)t.count};
		bytes out;
		auto r = b.run(b.place(e, en), en, cat({hdr, hex(t.pt)}), 2 + hex(t.pt).size(), &out);
#if !OVX_SEC_IPSEC_MB
		// Only AES runs on OpenSSL alone, so the SNOW 3G and ZUC sets must be refused in this
		// build.
		if (t.alg != PDCP_CIPHER_TYPE_AES) {
			EXPECT_EQ(r.status, outcome::not_modelled);
			continue;
		}
#endif
		ASSERT_EQ(r.status, outcome::ok) << r.why;
		EXPECT_EQ(out, cat({hdr, hex(t.ct)}));
	}
}

TEST(SecModelPdcp, ControlPlaneMacsAndCiphersAsTheReferenceLibrariesDo)
{
	// Separate cipher and integrity keys, so that using one in place of the other gives a
	// different result.
	const bytes ckey = pattern(16, 0x31), akey = pattern(16, 0x47), payload = pattern(45, 3);
	const uint32_t hfn = 0x1234, bearer = 0x11, dir = 0, sn = 0x15;
	const bytes pdu = cat({bytes{(uint8_t)sn}, payload});
	for (uint32_t c : {PDCP_CIPHER_TYPE_SNOW, PDCP_CIPHER_TYPE_AES, PDCP_CIPHER_TYPE_ZUC}) {
		for (uint32_t a : {PDCP_AUTH_TYPE_NULL, PDCP_AUTH_TYPE_SNOW, PDCP_AUTH_TYPE_AES, PDCP_AUTH_TYPE_ZUC}) {
			SCOPED_TRACE(std::string(pdcp_name[c]) + " with " + pdcp_name[a] + " integrity");
			Board b;
			uint32_t e[64], d[64];
			int en = cnstr_shdsc_pdcp_cplane(e, hfn, bearer, dir, 0xFFFFF, key_info(c, 0, ckey), key_info(a, 0, akey), true);
			int dn = cnstr_shdsc_pdcp_cplane(d, hfn, bearer, dir, 0xFFFFF, key_info(c, 0, ckey), key_info(a, 0, akey), false);
			ASSERT_GT(en, 0);
			ASSERT_GT(dn, 0);
			const uint32_t *ed = b.place(e, en), *dd = b.place(d, dn);
			// The control plane has a 5-bit SN in a one-byte header: 0x1234 << 5 | 0x15 makes
			// COUNT 0x24695.
			pdcp_ref ref{hfn << 5 | sn, bearer, dir};
			bytes mac, body;
			// The MAC is taken over the header and payload in clear. It is then appended to the
			// payload and ciphered with it, while the header stays readable.
			bool there = ref.mac(a, akey, pdu, &mac);
			body = cat({payload, mac});
			// A pair can be compared only when both algorithms have a reference, so one missing
			// half is enough to expect not_modelled.
			there = ref.cipher(c, ckey, &body) && there;
			for (int frame = 0; frame < 2; frame++) {
				bytes out, back;
				auto r = b.run(ed, en, pdu, pdu.size() + 4, &out);
				if (!there) {
					EXPECT_EQ(r.status, outcome::not_modelled) << r.why;
					continue;
				}
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(out, cat({bytes{(uint8_t)sn}, body}));
				r = b.run(dd, dn, out, pdu.size(), &back);
				ASSERT_EQ(r.status, outcome::ok) << r.why;
				EXPECT_EQ(back, pdu);
				// NULL integrity puts four zeros in place of a MAC, so a changed payload would not
				// alter the expected value; the tampering check needs a real algorithm.
				if (a != PDCP_AUTH_TYPE_NULL) {
					// Byte 3 lies in the ciphered payload behind the one-byte header. These are
					// stream ciphers, so one plaintext bit changes and the MAC over it no longer
					// agrees.
					out[3] ^= 0x20;
					EXPECT_EQ(b.run(dd, dn, out, pdu.size(), &back).status, outcome::icv_mismatch);
				}
			}
		}
	}
}

/*
 * Integrity only (NULL cipher): the descriptors build the COUNT / BEARER /
 * DIRECTION block themselves (the first PDU byte's SN, the PDB's HFN and
 * bearer words) and feed it, then the PDU, to the MAC; the MAC-I is
 * computed here over the PDCP header and payload, with OpenSSL (AES-CMAC)
 * and libipsec-mb (SNOW 3G f9, ZUC EIA3).
 */
TEST(SecModelPdcp, ControlPlaneIntegrityOnlyMacsAsTheReferenceLibrariesDo)
{
	// The NULL cipher still takes a key structure. It gets a key unlike the integrity key, so a
	// mix-up would show in the MAC.
	const bytes akey = pattern(16, 0x47), none = pattern(16, 0x31);
	// With this SN the COUNT is 0x2B5A3 << 5 | 0x1B = 0x56B47B, and the HFN is wide enough to
	// reach several of its bytes.
	const uint32_t hfn = 0x2B5A3, bearer = 0x13, sn = 0x1B;
	auto ck = key_info(PDCP_CIPHER_TYPE_NULL, 0, none);
	for (uint32_t a : {PDCP_AUTH_TYPE_SNOW, PDCP_AUTH_TYPE_AES, PDCP_AUTH_TYPE_ZUC}) {
		/* both directions, in both word forms */
		for (int form = 0; form < 4; form++) {
			// Bit 0 of form is the direction and bit 1 the word form, so form 3 is direction 1
			// with swapped words.
			const uint32_t dir = form & 1;
			const bool swap = form >> 1;
			SCOPED_TRACE(std::string(pdcp_name[a]) + " direction " + std::to_string(dir) +
				     (swap ? " swapped" : ""));
			Board b;
			uint32_t e[64], d[64];
			auto ak = key_info(a, 0, akey);
			// These builders are called directly because they take the swap flag, which the cnstr_
			// calls in the other PDCP tests do not.
			int en = shdsc_build_pdcp_cplane_encap(e, true, swap, hfn, bearer, dir, 0xFFFFFFF, ck, ak);
			int dn = shdsc_build_pdcp_cplane_decap(d, true, swap, hfn, bearer, dir, 0xFFFFFFF, ck, ak);
			ASSERT_GT(en, 0);
			ASSERT_GT(dn, 0);
			const uint32_t *ed = b.place(e, en), *dd = b.place(d, dn);
			/* a header-only PDU and a longer one; the PDB's HFN, then the override's */
			for (size_t len : {0u, 61u}) {
				for (uint32_t ovr : {0u, 0x80000007u}) {
					// The header is 0xFB. Its top three bits lie outside the 5-bit SN, so the
					// descriptor has to mask them off for COUNT, yet the MAC covers the byte as it
					// stands.
					const bytes pdu = cat({bytes{(uint8_t)(0xE0 | sn)}, pattern(len, 7)});
					pdcp_ref ref{(ovr ? 7 : hfn) << 5 | sn, bearer, dir};
					bytes mac, out, back;
					bool there = ref.mac(a, akey, pdu, &mac);
					/* the first frame, then one that finds the descriptor run before */
					for (int frame = 0; frame < 2; frame++) {
						auto r = b.run(ed, en, pdu, pdu.size() + 4, &out, ovr, swap);
						if (!there) {
							EXPECT_EQ(r.status, outcome::not_modelled) << r.why;
							continue;
						}
						ASSERT_EQ(r.status, outcome::ok) << r.why;
						EXPECT_EQ(out, cat({pdu, mac})) << len << " " << ovr;
						// Decapsulation must rebuild the same block from the received header and
						// drop the 4-byte MAC-I, so the room offered is the PDU's own size.
						r = b.run(dd, dn, out, pdu.size(), &back, ovr, swap);
						ASSERT_EQ(r.status, outcome::ok) << r.why;
						EXPECT_EQ(back, pdu);
						/* the header's SN bit (another COUNT), the MAC-I's last */
						for (size_t bit : {(size_t)0, out.size() * 8 - 1}) {
							bytes bad = out;
							// Bit 0 turns SN 0x1B into 0x1A, which changes both the COUNT and the
							// data under the MAC. The other index is the top bit of the last MAC-I
							// byte, which only a comparison of the full 4 bytes catches.
							bad[bit / 8] ^= (uint8_t)(1u << (bit % 8));
							EXPECT_EQ(b.run(dd, dn, bad, pdu.size(), &back, ovr, swap).status,
								  outcome::icv_mismatch) << "bit " << bit;
						}
					}
				}
			}
		}
	}
}

/*
 * The HFN in use (the PDB's, or the override's) against the PDB's
 * threshold: below it nothing is flagged; at or above it the frame still
 * completes whole, under that HFN, and carries the threshold warning.
 */
TEST(SecModelPdcp, HfnAtTheThresholdCompletesWithTheWarning)
{
	const bytes key = pattern(16, 0x21), akey = pattern(16, 0x63), payload = pattern(40, 1);
	const uint32_t threshold = 0x300, bearer = 5, dir = 1;
	struct Case {
		uint32_t hfn, ovr;
		// The HFN in use decides. With 0x10 in the PDB and an override of 0x300 the frame is
		// flagged; with 0x300 in the PDB and an override of 0x2FF it is not.
		bool flagged;
	} cases[] = {
		{threshold - 1, 0, false},
		{threshold, 0, true},
		{threshold + 1, 0, true},
		{0x10, 0x80000000u | threshold, true},
		{threshold, 0x80000000u | (threshold - 1), false},
	};
	for (bool cplane : {false, true}) {
		// The control plane takes a 5-bit SN in one byte and the user plane 12 bits in two; 0x1B
		// fits in either.
		const uint32_t sn_size = cplane ? 5 : 12, sn = 0x1B;
		bytes hdr = cplane ? bytes{(uint8_t)sn} : bytes{0x80, (uint8_t)sn};
		bytes pdu = cat({hdr, payload});
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(cplane ? "control" : "user") + " plane, HFN " + std::to_string(c.hfn) +
				     " override " + std::to_string(c.ovr));
			Board b;
			uint32_t e[64], d[64];
			auto ak = key_info(PDCP_AUTH_TYPE_AES, 0, akey), ck = key_info(PDCP_CIPHER_TYPE_AES, 0, key);
			int en = cplane ? cnstr_shdsc_pdcp_cplane(e, c.hfn, bearer, dir, threshold, ck, ak, true)
					: cnstr_shdsc_pdcp_u_plane_encap(e, sn_size, c.hfn, bearer, dir, threshold, ck);
			int dn = cplane ? cnstr_shdsc_pdcp_cplane(d, c.hfn, bearer, dir, threshold, ck, ak, false)
					: cnstr_shdsc_pdcp_u_plane_decap(d, sn_size, c.hfn, bearer, dir, threshold, ck);
			ASSERT_GT(en, 0);
			ASSERT_GT(dn, 0);
			// Clears the marker bit: 0x80000300 stands for HFN 0x300. Zero means no override, so
			// the PDB's HFN counts.
			uint32_t hfn_used = c.ovr ? c.ovr & 0x7FFFFFFF : c.hfn;
			pdcp_ref ref{hfn_used << sn_size | sn, bearer, dir};
			bytes body = payload, mac;
			if (cplane) {
				// AES needs nothing beyond OpenSSL, so a missing reference is a failure here and
				// not a reason to skip.
				ASSERT_TRUE(ref.mac(PDCP_AUTH_TYPE_AES, akey, pdu, &mac));
				body = cat({payload, mac});
			}
			ASSERT_TRUE(ref.cipher(PDCP_CIPHER_TYPE_AES, key, &body));
			bytes out, back;
			auto r = b.run(b.place(e, en), en, pdu, pdu.size() + (cplane ? 4 : 0), &out, c.ovr);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			// The warning travels beside the status: the frame is still ok, and the output below
			// must be complete whether or not it is flagged.
			EXPECT_EQ(r.hfn_threshold, c.flagged);
			EXPECT_EQ(out, cat({hdr, body}));
			r = b.run(b.place(d, dn), dn, out, pdu.size(), &back, c.ovr);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			EXPECT_EQ(r.hfn_threshold, c.flagged);
			EXPECT_EQ(back, pdu);
		}
	}
}

/* A job descriptor in the job's word order, pointing at a swapped shared descriptor. */
TEST(SecModelJob, JobRunsItsSharedDescriptorOverGatheredSequences)
{
	Board b;
	bytes iv = hex("000102030405060708090a0b0c0d0e0f");
	bytes ct = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
		       "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
	uint32_t w[64];
	int n = shdsc_build_block_cipher(w, true, true, key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, nist_key),
					 16, DIR_ENC);
	ASSERT_GT(n, 0);
	const uint32_t *shared = b.place(w, n);
	bytes in = cat({iv, nist_pt});
	uint8_t *src = b.copy(in);
	uint8_t *dst = b.buffer(64);
	/* the input in three pieces through a table the front-end resolves */
	const uint64_t table = 0x5000;
	// Answers for exactly one table and length and refuses others, so a wrong address or length in
	// the job ends the frame. The pieces 10 + 30 + 40 make up the 80 bytes of IV and data, and the
	// first cut is inside the IV.
	auto sg = [&](uint64_t t, uint32_t len, std::vector<ovx::sec_model::segment> *segs) {
		if (t != table || len != in.size())
			return false;
		*segs = {{Board::iova(src), 10}, {Board::iova(src + 10), 30}, {Board::iova(src + 40), 40}};
		return true;
	};
	// Low word first, the order in which 64-bit addresses are read from a descriptor whose words
	// are not swapped.
	auto put64 = [](std::vector<uint32_t> &j, uint64_t a) {
		j.push_back((uint32_t)a);
		j.push_back((uint32_t)(a >> 32));
	};
	// Word 0 is reserved for the header, which holds the word count and can be written only when
	// the job is complete.
	std::vector<uint32_t> job = {0};
	put64(job, Board::iova(shared));
	// The top five bits are 0x1F, the output sequence pointer, and the low bits its length. The
	// address that follows is dst itself.
	job.push_back(0xF8000000u | 64);
	put64(job, Board::iova(dst));
	// Command 0x1E, the input sequence pointer, with 80 as its length. The extra bit goes with an
	// address that names a table, which the output's word does not have.
	job.push_back(0xF0000000u | 0x01000000u | (uint32_t)in.size());
	put64(job, table);
	job.push_back(0x16870004u);
	job.push_back(0);
	// With 11 words in the job this becomes 0xB080100B, whose top five bits (0x16) mark a job
	// header.
	job[0] = 0xB0800000u | 0x1000u | (uint32_t)job.size();
	const uint32_t *jd = b.place(job.data(), (int)job.size());
	for (int frame = 0; frame < 2; frame++) {
		// Clearing the buffer keeps the first frame's ciphertext from passing as the second
		// frame's result.
		memset(dst, 0, 64);
		// The two word forms are given separately: the job's words are plain and those of its
		// shared descriptor are swapped.
		auto r = b.sec.run_job({Board::iova(jd), {true, false}, {true, true}}, sg);
		ASSERT_EQ(r.status, outcome::ok) << r.why;
		EXPECT_EQ(r.out_len, 64u);
		EXPECT_EQ(bytes(dst, dst + 64), ct);
	}
	/* a table that does not add up to the sequence length */
	auto short_sg = [&](uint64_t, uint32_t, std::vector<ovx::sec_model::segment> *segs) {
		*segs = {{Board::iova(src), 10}};
		return true;
	};
	// The callback succeeds but its one segment covers 10 bytes of an 80-byte sequence, so the
	// engine has to compare the sum for itself.
	EXPECT_EQ(b.sec.run_job({Board::iova(jd), {true, false}, {true, true}}, short_sg).status,
		  outcome::bad_length);
	// Nothing is mapped at 0x9000, so the job descriptor itself can't be fetched.
	EXPECT_EQ(b.sec.run_job({0x9000, {true, false}, {true, true}}, sg).status, outcome::dma_fault);
}

/* The integrity value RFC 4303 asks for, computed here with OpenSSL. */
bytes esp_icv(uint32_t auth, const bytes &key, const bytes &data, size_t icv_len)
{
	// Holds the full-length value first; the return cuts it to icv_len, such as 16 of SHA-256's 32
	// bytes.
	bytes full;
	if (auth == OP_PCL_IPSEC_AES_CMAC_96) {
		EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
		EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
		char aes[] = "AES-128-CBC";
		OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, aes, 0),
				  OSSL_PARAM_construct_end()};
		uint8_t out[16];
		size_t n = 0;
		EVP_MAC_init(ctx, key.data(), key.size(), p);
		EVP_MAC_update(ctx, data.data(), data.size());
		EVP_MAC_final(ctx, out, &n, sizeof(out));
		EVP_MAC_CTX_free(ctx);
		EVP_MAC_free(mac);
		full.assign(out, out + n);
	} else {
		// Any selector not named here is taken as SHA-512, so a new algorithm in the test tables
		// needs its own entry.
		const EVP_MD *md = auth == OP_PCL_IPSEC_HMAC_MD5_96 ? EVP_md5()
				   : auth == OP_PCL_IPSEC_HMAC_SHA1_96 ? EVP_sha1()
				   : auth == OP_PCL_IPSEC_HMAC_SHA2_256_128 ? EVP_sha256()
				   : auth == OP_PCL_IPSEC_HMAC_SHA2_384_192 ? EVP_sha384() : EVP_sha512();
		full = ossl_hmac(md, key, data);
	}
	return bytes(full.begin(), full.begin() + icv_len);
}

// One's-complement sum of big-endian 16-bit words, with carries added back in: 0x2FFFD becomes
// 0xFFFD + 2 = 0xFFFF. A header whose checksum is right sums to 0xFFFF. An odd last byte is not
// counted, so n should be even.
uint32_t fold(const uint8_t *h, size_t n)
{
	uint32_t sum = 0;
	for (size_t i = 0; i + 1 < n; i += 2)
		sum += (uint32_t)h[i] << 8 | h[i + 1];
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return sum;
}

uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Each encapsulated packet is taken apart by hand and checked with OpenSSL, then given to the
// decapsulating descriptor, which must return the inner packet.
TEST(SecModelEsp, EncapsulationParsesAndDecapsulationRestores)
{
	struct Case {
		const char *what;
		// Sizes in bytes. `block` is what the ciphered part must be a multiple of; CTR and NULL
		// have no cipher block, but ESP still aligns to 4.
		uint32_t cipher, ckey, auth, akey, icv, iv, block;
		bool akey_by_address = false;
	} cases[] = {
		{"AES-CBC / HMAC-SHA-256-128", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_HMAC_SHA2_256_128, 32, 16, 16, 16},
		{"AES-CTR / HMAC-SHA1-96", OP_PCL_IPSEC_AES_CTR, 16, OP_PCL_IPSEC_HMAC_SHA1_96, 20, 12, 8, 4},
		{"3DES / HMAC-MD5-96", OP_PCL_IPSEC_3DES, 24, OP_PCL_IPSEC_HMAC_MD5_96, 16, 12, 8, 8},
		{"NULL / HMAC-SHA-512-256", OP_PCL_IPSEC_NULL, 0, OP_PCL_IPSEC_HMAC_SHA2_512_256, 64, 32, 0, 4},
		{"AES-256-CBC / HMAC-SHA-256-128", OP_PCL_IPSEC_AES_CBC, 32, OP_PCL_IPSEC_HMAC_SHA2_256_128, 32, 16, 16, 16},
		/* 64 words exactly */
		{"AES-192-CBC / HMAC-SHA-384-192", OP_PCL_IPSEC_AES_CBC, 24, OP_PCL_IPSEC_HMAC_SHA2_384_192, 48, 24, 16, 16},
		{"AES-CBC / AES-CMAC-96", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_AES_CMAC_96, 16, 12, 16, 16},
		/* the split key derived from a key by address on every frame */
		{"AES-CBC / HMAC-SHA-256-128 by address", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_HMAC_SHA2_256_128, 32, 16, 16, 16, true},
		{"AES-CBC / HMAC-SHA1-96 by address", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_HMAC_SHA1_96, 131, 12, 16, 16, true},
		/* a key as long as the split-key area, and one longer than the hash's block */
		{"AES-CBC / HMAC-MD5-96, 32-byte key", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_HMAC_MD5_96, 32, 12, 16, 16},
		{"3DES / HMAC-SHA-512-256, 128-byte key", OP_PCL_IPSEC_3DES, 24, OP_PCL_IPSEC_HMAC_SHA2_512_256, 128, 32, 8, 8},
	};
	// Total length and checksum are zero here, since encapsulation has to fill them in for every
	// packet.
	const uint8_t outer[20] = {0x45, 0, 0, 0, 0x12, 0x34, 0x40, 0, 64, 50, 0, 0,
				   192, 0, 2, 1, 198, 51, 100, 7};
	const bytes nonce = hex("00faac24");
	// A 20-byte IPv4 header and 40 bytes of data, 60 in all, which agrees with the length 0x003c
	// in the header.
	bytes inner = cat({hex("4500003c1c4640004006b1e6ac100a63ac100a0c"), pattern(40, 11)});
	for (const Case &c : cases) {
		Board b;
		bytes ckey = pattern(c.ckey, 21), akey = pattern(c.akey, 33);
		ipsec_encap_pdb ep{};
		ep.options = 0x3004002C;
		ep.spi = 0x00001234;
		ep.ip_hdr_len = 20;
		ep.ip_hdr = Board::iova(outer);
		memcpy(ep.ctr.ctr_nonce, nonce.data(), 4);
		ipsec_decap_pdb dp{};
		// The 20 in the upper half is the length of the outer header, which decapsulation has to
		// step over before the ESP header.
		dp.options = 20u << 16;
		memcpy(dp.ctr.salt, nonce.data(), 4);
		// The key is placed on the Board in every case; when it goes by address the engine must be
		// able to reach it during a frame.
		const uint8_t *akey_mem = b.copy(akey);
		rta_alg_info ci = key_info(c.cipher, 0, ckey),
			     ai = key_info(c.auth, 0, akey, c.akey_by_address ? RTA_DATA_PTR : RTA_DATA_IMMEDIATE,
					   akey_mem);
		uint32_t e[64], d[64];
		int en = cnstr_shdsc_ipsec_new_encap(e, ep, ci, ai);
		int dn = cnstr_shdsc_ipsec_new_decap(d, dp, ci, ai);
		ASSERT_GT(en, 0) << c.what;
		ASSERT_GT(dn, 0) << c.what;
		const uint32_t *ed = b.place(e, en), *dd = b.place(d, dn);
		/* the derived-key command with the key in the descriptor, if any */
		int dkp = -1;
		// Word 0 is the header, so the search starts behind it. The mask leaves the selector's low
		// three bits open, and the second test limits it to 0x20 to 0x25, the six hashes that the
		// table of state sizes below covers.
		for (int k = 1; k < en; k++)
			if ((e[k] & 0xFFF8F000u) == 0x80200000u && ((e[k] >> 16) & 0xFF) <= 0x25)
				dkp = k;
		// CMAC uses its key directly and has no split key, and a key given by address is derived
		// anew per frame, so neither case has the command this looks for.
		EXPECT_EQ(dkp >= 0, c.auth != OP_PCL_IPSEC_AES_CMAC_96 && !c.akey_by_address) << c.what;
		// Counting starts at 1 because the frame number is also the sequence number expected in
		// the packet.
		for (uint32_t frame = 1; frame <= 3; frame++) {
			bytes out;
			// Here 256 is just room; the packet's real size comes back as the length of out.
			auto r = b.run(ed, en, inner, 256, &out);
			/*
			 * The first frame rewrites the derived-key command as a class-2
			 * KEY of the split key (inner and outer states, each the hash's
			 * pad length) over the reserved area; the later frames load it.
			 */
			if (dkp >= 0) {
				static const uint32_t half[6] = {16, 20, 32, 32, 64, 64};
				// Read from e, the builder's own array, which no frame touches; the placed copy at
				// ed has lost the selector by now. SHA-256 is selector 3: two states of 32 bytes
				// make 64, and the word expected below is 0x04800040.
				uint32_t split = 2 * half[(e[dkp] >> 16) & 7];
				EXPECT_EQ(ed[dkp], 0x04800000u | split) << c.what;
			}
			ASSERT_EQ(r.status, outcome::ok) << c.what << ": " << r.why;
			// Outer header, SPI with sequence number, IV and ICV must be there before the offsets
			// below are taken, or the subtraction for `body` would wrap around.
			ASSERT_GE(out.size(), 20u + 8 + c.iv + c.icv);
			/* the outer header: length, protocol 50, a checksum that sums to 0xFFFF */
			EXPECT_EQ(fold(out.data(), 20), 0xFFFFu) << c.what;
			EXPECT_EQ((size_t)(out[2] << 8 | out[3]), out.size());
			EXPECT_EQ(out[9], 50);
			EXPECT_EQ(0, memcmp(out.data() + 12, outer + 12, 8));
			const uint8_t *esp = out.data() + 20;
			EXPECT_EQ(be32(esp), 0x1234u);
			EXPECT_EQ(be32(esp + 4), frame) << c.what; /* sequence numbers grow */
			// For AES-CBC with SHA-256 the packet has 124 bytes: 20 + 8 + 16 in front and 16 of
			// ICV behind, which leaves 64 for the ciphered part.
			size_t body = out.size() - 20 - 8 - c.iv - c.icv;
			ASSERT_EQ(body % c.block, 0u) << c.what;
			bytes iv(esp + 8, esp + 8 + c.iv);
			bytes ct(esp + 8 + c.iv, esp + 8 + c.iv + body);
			bytes plain;
			if (c.cipher == OP_PCL_IPSEC_NULL) {
				plain = ct;
			} else if (c.cipher == OP_PCL_IPSEC_AES_CTR) {
				// The RFC 3686 counter block is the 4-byte nonce, the 8-byte IV from the packet
				// and a counter that starts at 1.
				plain = ossl_cipher(EVP_aes_128_ctr(), ckey, cat({nonce, iv, hex("00000001")}), ct, false);
			} else if (c.cipher == OP_PCL_IPSEC_3DES) {
				plain = ossl_cipher(EVP_des_ede3_cbc(), ckey, iv, ct, false);
			} else {
				plain = ossl_cipher(c.ckey == 16 ? EVP_aes_128_cbc() : c.ckey == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc(),
						    ckey, iv, ct, false);
			}
			ASSERT_EQ(plain.size(), body);
			EXPECT_EQ(plain.back(), 4) << c.what; /* next header: IPv4 */
			// The byte before the last is the pad length. The 60-byte inner packet needs 2 bytes
			// of padding and 2 of trailer to reach 64, a multiple of 16, 8 and 4.
			uint8_t pad = plain[body - 2];
			ASSERT_EQ(body, inner.size() + pad + 2) << c.what;
			// The padding must count up 1, 2, 3 and so on, the default that RFC 4303 gives.
			for (uint8_t k = 0; k < pad; k++)
				EXPECT_EQ(plain[inner.size() + k], k + 1);
			EXPECT_EQ(bytes(plain.begin(), plain.begin() + inner.size()), inner);
			bytes icv(out.end() - c.icv, out.end());
			// Integrity covers everything from the SPI to the end of the ciphertext, so the outer
			// IP header, rewritten for every packet, is left out.
			EXPECT_EQ(icv, esp_icv(c.auth, akey, bytes(esp, esp + 8 + c.iv + body), c.icv)) << c.what;

			bytes back;
			r = b.run(dd, dn, out, 256, &back);
			ASSERT_EQ(r.status, outcome::ok) << c.what << ": " << r.why;
			EXPECT_EQ(back, inner) << c.what;
			// Done last, since it spoils the packet. The next frame's packet must then decapsulate
			// again with the same descriptor, so a failed check can't leave it stuck.
			out[out.size() - 1] ^= 1;
			r = b.run(dd, dn, out, 256, &back);
			EXPECT_EQ(r.status, outcome::icv_mismatch) << c.what;
		}
	}
}

/*
 * tshark's ESP dissector, given the SA's keys, decrypts and authenticates
 * what the model encapsulated, and finds the inner packet.
 */
TEST(SecModelEsp, TsharkDecryptsTheModelsPackets)
{
	struct Case {
		uint32_t cipher, ckey, auth, akey;
		// The spelling has to be the one tshark's SA table uses, because it picks the algorithm by
		// name.
		const char *enc_name, *auth_name;
	} cases[] = {
		{OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_HMAC_SHA2_256_128, 32, "AES-CBC [RFC3602]", "HMAC-SHA-256-128 [RFC4868]"},
		{OP_PCL_IPSEC_AES_CTR, 16, OP_PCL_IPSEC_HMAC_SHA1_96, 20, "AES-CTR [RFC3686]", "HMAC-SHA-1-96 [RFC2404]"},
		{OP_PCL_IPSEC_3DES, 24, OP_PCL_IPSEC_HMAC_MD5_96, 16, "TripleDES-CBC [RFC2451]", "HMAC-MD5-96 [RFC2403]"},
		{OP_PCL_IPSEC_NULL, 0, OP_PCL_IPSEC_HMAC_SHA2_512_256, 64, "NULL", "HMAC-SHA-512-256 [RFC4868]"},
	};
	const uint8_t outer[20] = {0x45, 0, 0, 0, 0x12, 0x34, 0x40, 0, 64, 50, 0, 0,
				   192, 0, 2, 1, 198, 51, 100, 7};
	const bytes nonce = hex("00faac24");
	bytes inner = cat({hex("4500003c1c4640004006b1e6ac100a63ac100a0c"), pattern(40, 11)});
	for (const Case &c : cases) {
		Board b;
		bytes ckey = pattern(c.ckey, 21), akey = pattern(c.akey, 33);
		ipsec_encap_pdb ep{};
		ep.options = 0x3004002C;
		ep.spi = 0x00001234;
		ep.ip_hdr_len = 20;
		ep.ip_hdr = Board::iova(outer);
		memcpy(ep.ctr.ctr_nonce, nonce.data(), 4);
		uint32_t e[64];
		int en = cnstr_shdsc_ipsec_new_encap(e, ep, key_info(c.cipher, 0, ckey), key_info(c.auth, 0, akey));
		ASSERT_GT(en, 0);
		const uint32_t *ed = b.place(e, en);
		std::vector<bytes> frames;
		// The frames share one placed descriptor, so its sequence number runs from 1 to 3, as the
		// lines searched for below expect.
		for (int frame = 0; frame < 3; frame++) {
			bytes out;
			auto r = b.run(ed, en, inner, 256, &out);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			// Fourteen bytes of Ethernet header, two addresses and the type 0x0800 for IPv4, so
			// that the dissector starts from a link layer.
			frames.push_back(cat({hex("0200000000010200000000020800"), out}));
		}
		std::string path = ovx_test::write_pcap(frames, "sec_esp");
		ASSERT_FALSE(path.empty());
		/* the AES-CTR key of an SA carries the RFC 3686 nonce after it */
		bytes sa_key = c.cipher == OP_PCL_IPSEC_AES_CTR ? cat({ckey, nonce}) : ckey;
		// One record of tshark's SA table: protocol, source, destination, SPI, cipher and key,
		// integrity and key. Addresses and SPI repeat those in the packet, by which tshark finds
		// the record.
		std::string sa = "\"IPv4\",\"192.0.2.1\",\"198.51.100.7\",\"0x00001234\",\"" +
				 std::string(c.enc_name) + "\",\"" + (c.ckey ? ovx_test::hex_text(sa_key) : "") + "\",\"" +
				 c.auth_name + "\",\"" + ovx_test::hex_text(akey) + "\"";
		// The single quotes around the record protect its double quotes from the shell. Error
		// output is merged in, so a failed check prints tshark's own message.
		std::string cmd = "tshark -n -r " + path +
				  " -o esp.enable_encryption_decode:TRUE -o esp.enable_authentication_check:TRUE"
				  " -o 'uat:esp_sa:" + sa + "'"
				  " -T fields -E separator=, -e esp.sequence -e ip.dst -e esp.pad_len -e esp.protocol"
				  " -e esp.icv_good -e _ws.malformed 2>&1";
		std::string text = ovx_test::command_output(cmd);
		unlink(path.c_str());
		/* sequence, outer and inner destination, pad length, next header, ICV good */
		for (int seq = 1; seq <= 3; seq++) {
			std::string line = std::to_string(seq) + ",198.51.100.7,172.16.10.12,2,0x04,1,";
			EXPECT_NE(text.find(line), std::string::npos) << c.enc_name << "\n" << text;
		}
		// Without its first letter the search matches the word in either case.
		EXPECT_EQ(text.find("alformed"), std::string::npos) << text;
	}
}

TEST(SecModelChecks, FramesTheModelRefuses)
{
	Board b;
	uint32_t w[64];
	int n = cnstr_shdsc_cipher(w, key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, nist_key), 16, DIR_ENC);
	ASSERT_GT(n, 0);
	const uint32_t *d = b.place(w, n);
	bytes out;
	/* a length other than the header's */
	auto r = b.run(d, n - 1, cat({bytes(16), nist_pt}), 64, &out);
	EXPECT_EQ(r.status, outcome::malformed);
	/* data not in whole blocks */
	r = b.run(d, n, bytes(16 + 20), 20, &out);
	// Twenty bytes are one AES block and 4 more; CBC can't finish them and the engine must not pad
	// on its own.
	EXPECT_EQ(r.status, outcome::bad_length);
	/* input shorter than the IV */
	r = b.run(d, n, bytes(8), 0, &out);
	// Eight of the IV's 16 bytes are there, so the frame already fails while loading the IV.
	EXPECT_EQ(r.status, outcome::bad_length);
	/* an output buffer outside every window */
	auto f = b.sec.run_shared({Board::iova(d), (uint32_t)n, {true, false}},
				  {{Board::iova(b.copy(bytes(48))), 48}}, {{0x1000, 32}}, 0);
	EXPECT_EQ(f.status, outcome::dma_fault);
	/* the copy-frame fragment halts frames of 0x2FFF bytes or more with status 0xF1 */
	uint32_t up[64];
	int un = cnstr_shdsc_pdcp_u_plane_encap(up, 12, 0, 0, 0, 0, key_info(0, 0, bytes(16)));
	ASSERT_GT(un, 0);
	// 0x3000 is just above the limit of 0x2FFF. The HALT is the descriptor's own decision, so its
	// status byte must reach the caller.
	r = b.run(b.place(up, un), un, bytes(0x3000), 0x3000, &out);
	EXPECT_EQ(r.status, outcome::halted);
	EXPECT_EQ(r.user_status, 0xF1);
	/* a PDCP PDU shorter than its header and MAC-I */
	uint32_t pd[64];
	int pn = cnstr_shdsc_pdcp_cplane(pd, 1, 2, 0, 3, key_info(PDCP_CIPHER_TYPE_AES, 0, bytes(16)),
					 key_info(PDCP_AUTH_TYPE_AES, 0, bytes(16)), false);
	ASSERT_GT(pn, 0);
	// The header and MAC-I take 1 + 4 = 5 bytes, one more than this input has.
	r = b.run(b.place(pd, pn), pn, bytes(4), 4, &out);
	EXPECT_EQ(r.status, outcome::bad_length);
	/* AAD for class 1 other than GCM: AES-CMAC (AAI 0x600), AES-CBC (0x100) */
	for (uint32_t aai : {0x600u, 0x100u}) {
		// Written out by hand: a 9-word shared header, a class 1 KEY with 16 bytes in the next
		// four words, an OPERATION with the AAI under test, and a FIFO LOAD that hands class 1 the
		// 4 bytes of the last word as AAD.
		const uint32_t aad[] = {0xB8810009, 0x02800010, 1, 2, 3, 4, 0x82100001 | aai, 0x22B00004, 5};
		r = b.run(b.place(aad, 9), 9, bytes(16), 16, &out);
		EXPECT_EQ(r.status, outcome::not_supported) << r.why;
	}
}

TEST(SecModelChecks, RandomDescriptorsEndInAnOutcome)
{
	// A fixed seed, so a failure comes back with the same descriptors on the next run.
	std::mt19937 rng(44);
	Board b;
	uint8_t *in = b.copy(pattern(256, 1));
	uint8_t *out = b.buffer(256);
	/* real descriptors: GCM, ESP with a derived key, PDCP with a mixed pair and
	 * with integrity only (AES-CMAC: runs everywhere) */
	uint32_t base[4][64];
	int bn[4];
	bytes k16 = pattern(16, 3), k32 = pattern(32, 4);
	const uint8_t outer[20] = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 50, 0, 0, 192, 0, 2, 1, 198, 51, 100, 7};
	ipsec_encap_pdb ep{};
	ep.options = 0x3004002C;
	ep.ip_hdr_len = 20;
	ep.ip_hdr = Board::iova(outer);
	bn[0] = cnstr_shdsc_aead_gcm_encap(base[0], key_info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, bytes(16)), 12, 16);
	bn[1] = cnstr_shdsc_ipsec_new_encap(base[1], ep, key_info(OP_PCL_IPSEC_AES_CBC, 0, k16),
					    key_info(OP_PCL_IPSEC_HMAC_SHA2_256_128, 0, k32));
	bn[2] = cnstr_shdsc_pdcp_cplane(base[2], 1, 2, 1, 3, key_info(PDCP_CIPHER_TYPE_ZUC, 0, k16),
					key_info(PDCP_AUTH_TYPE_AES, 0, k16), true);
	bn[3] = cnstr_shdsc_pdcp_cplane(base[3], 1, 2, 1, 3, key_info(PDCP_CIPHER_TYPE_NULL, 0, k16),
					key_info(PDCP_AUTH_TYPE_AES, 0, k16), false);
	for (int i : bn)
		ASSERT_GT(i, 0);
	// One slot for all 4000 descriptors. As their address stays the same, the engine must go by
	// the words and not by what it decoded there before.
	uint8_t *d = b.buffer(64 * 4);
	unsigned ok = 0;
	for (int iter = 0; iter < 4000; iter++) {
		uint32_t w[64];
		int n = 1 + (int)(rng() % 64);
		// Odd rounds damage a built descriptor and even ones are random throughout. Taking iter /
		// 2 modulo 4 lets the four built ones follow in turn.
		if (iter % 2) {
			/* a real descriptor with some words flipped */
			int which = (iter / 2) % 4;
			n = bn[which];
			memcpy(w, base[which], sizeof(w));
			// Word 0 is spared, so the header and its length stay valid and the damage is met
			// further in. Two flips can fall on the same bit and cancel out.
			for (int k = 0; k < 3; k++)
				w[1 + rng() % (n - 1)] ^= 1u << (rng() % 32);
		} else {
			for (int i = 0; i < n; i++)
				w[i] = rng();
			// A fully random first word would nearly always be refused as a header. This one has
			// the shared header's command 0x17, the true length n and a start index from 1 to n,
			// so that the random words behind it get to run.
			w[0] = 0xB8800000u | (1 + rng() % n) << 16 | (rng() % 4) << 8 | (uint32_t)n;
		}
		memcpy(d, w, n * 4);
		// Input lengths run from 28 to 227 bytes and so stay inside the 256-byte buffer.
		auto r = b.sec.run_shared({Board::iova(d), (uint32_t)n, {true, false}},
					  {{Board::iova(in), (uint32_t)(28 + rng() % 200)}},
					  {{Board::iova(out), 256}}, (uint32_t)rng());
		ok += r.status == outcome::ok;
		// Holds for refused frames too: the length reported must not exceed the room that was
		// offered.
		EXPECT_LE(r.out_len, 256u);
	}
	// At least one of the frames has to be refused; a model that called everything ok would pass
	// the check above but not this one.
	EXPECT_LT(ok, 4000u);
}

} // namespace
