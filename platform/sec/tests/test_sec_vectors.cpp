/*
 * The builders' descriptors on the model against the published vectors
 * Debian ships in python3-cryptography-vectors: NIST CAVP AES CBC, GCM and
 * TDES CBC, RFC 3686 AES-CTR, RFC 2202 and RFC 4231 HMAC, and AES-CMAC
 * (SP 800-38B; its AES-128 examples are RFC 4493's).
 */
#include <string>

#include <gtest/gtest.h>

#include "sec_desc_builders.h"
#include "sec_desc_rta.h"
#include "sec_model_fixture.h"
#include "test_sec_kat.h"

using namespace ovx::sec_desc;
using ovx::sec_model::outcome;

namespace {

using ovx_test::kat::read_vectors;
using ovx_test::kat::record;
using ovx_test::kat::vectors;

// The key is passed as an address in both cases, and by_address only chooses how the descriptor
// refers to it. A key given by address must stay in place for as long as frames run, not just
// until the builder returns.
rta_alg_info alg(uint32_t type, uint16_t mode, const uint8_t *key, size_t len, bool by_address = false)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.alg_mode = mode;
	a.key_len = (uint32_t)len;
	a.key = reinterpret_cast<uintptr_t>(key);
	a.key_location = by_address ? RTA_DATA_PTR : RTA_DATA_IMMEDIATE;
	return a;
}

/* Runs block-cipher vectors (AES or TDES, CBC or CTR) through the cipher builder; the number run. */
size_t run_cipher_vectors(const std::string &file, uint32_t sel, uint16_t mode)
{
	std::vector<record> recs = read_vectors(file);
	// The function returns a count, so it cannot use ASSERT. With no records the loop is skipped
	// and the result is 0, which the caller's check reports as well.
	EXPECT_FALSE(recs.empty()) << vectors + file << " is missing (scripts/install-packages.sh ci installs it)";
	size_t n = 0;
	for (record &r : recs) {
		/* TDES gives three keys, or one ("KEYs") for all three */
		bytes key = r.count("key")    ? hex(r["key"])
			    : r.count("keys") ? cat({hex(r["keys"]), hex(r["keys"]), hex(r["keys"])})
					      : cat({hex(r["key1"]), hex(r["key2"]), hex(r["key3"])});
		bytes iv = hex(r["iv"]), pt = hex(r["plaintext"]), ct = hex(r["ciphertext"]);
		// Any section other than "encrypt" is run as decryption.
		bool enc = r["section"] == "encrypt";
		// Made anew for every vector: the two frames below share one Board, while different
		// vectors do not.
		Board b;
		uint32_t w[64];
		int len = cnstr_shdsc_cipher(w, alg(sel, mode, key.data(), key.size()), (uint32_t)iv.size(),
					     enc ? DIR_ENC : DIR_DEC);
		EXPECT_GT(len, 0) << file << " " << r["count"];
		// A vector whose descriptor could not be built is reported and left out of the count.
		if (len <= 0)
			continue;
		const uint32_t *d = b.place(w, len);
		/* the first frame loads the key, the second finds it kept */
		for (int frame = 0; frame < 2; frame++) {
			bytes out;
			// The input is the IV followed by the text. CBC over whole blocks and CTR keep the
			// length, so pt.size() is the output length in both directions.
			auto res = b.run(d, len, cat({iv, enc ? pt : ct}), pt.size(), &out);
			EXPECT_EQ(res.status, outcome::ok) << file << " " << r["section"] << " " << r["count"] << ": " << res.why;
			EXPECT_EQ(out, enc ? ct : pt) << file << " " << r["section"] << " " << r["count"];
		}
		n++;
	}
	return n;
}

// Each file must yield more than 0 vectors, so a file that is absent or parses to nothing fails
// instead of passing unnoticed.
TEST(SecModelVectors, AesCbcAndCtrAndTdesCbc)
{
	for (const char *f : {"CBCMMT128.rsp", "CBCMMT192.rsp", "CBCMMT256.rsp", "CBCGFSbox128.rsp",
			      "CBCKeySbox256.rsp", "CBCVarTxt192.rsp"})
		EXPECT_GT(run_cipher_vectors(std::string("ciphers/AES/CBC/") + f, OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC), 0u) << f;
	for (const char *f : {"aes-128-ctr.txt", "aes-192-ctr.txt", "aes-256-ctr.txt"})
		EXPECT_GT(run_cipher_vectors(std::string("ciphers/AES/CTR/") + f, OP_ALG_ALGSEL_AES, OP_ALG_AAI_CTR), 0u) << f;
	for (const char *f : {"TCBCMMT2.rsp", "TCBCMMT3.rsp", "TCBCinvperm.rsp"})
		EXPECT_GT(run_cipher_vectors(std::string("ciphers/3DES/CBC/") + f, OP_ALG_ALGSEL_3DES, OP_ALG_AAI_CBC), 0u) << f;
}

/* GCM with 96-bit IVs, every tag length and AAD; decryption vectors marked FAIL must fail their tag. */
TEST(SecModelVectors, AesGcmEncryptAndDecrypt)
{
	for (const char *f : {"gcmEncryptExtIV128.rsp", "gcmEncryptExtIV256.rsp", "gcmDecrypt128.rsp",
			      "gcmDecrypt192.rsp"}) {
		std::vector<record> recs = read_vectors(std::string("ciphers/AES/GCM/") + f);
		ASSERT_FALSE(recs.empty()) << f << " is missing (scripts/install-packages.sh ci installs it)";
		size_t run = 0;
		for (record &r : recs) {
			// The descriptors below are built for a 12-byte IV (96 / 8), so records with other IV
			// lengths are passed over.
			if (r["ivlen"] != "96")
				continue;
			bytes key = hex(r["key"]), iv = hex(r["iv"]), aad = hex(r["aad"]), ct = hex(r["ct"]),
			      tag = hex(r["tag"]), pt = hex(r["pt"]);
			// The direction comes from the file name here, not from the record's section as in
			// run_cipher_vectors().
			bool decrypt = std::string(f).find("Decrypt") != std::string::npos;
			bool must_fail = r.count("fail") != 0;
			Board b;
			uint32_t w[64];
			auto key_alg = alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key.data(), key.size());
			int len = decrypt ? cnstr_shdsc_aead_gcm_decap(w, key_alg, 12, (uint32_t)tag.size())
					  : cnstr_shdsc_aead_gcm_encap(w, key_alg, 12, (uint32_t)tag.size());
			ASSERT_GT(len, 0) << f << " " << r["count"];
			const uint32_t *d = b.place(w, len);
			// The builders are told the IV and tag lengths but not the AAD length, so that goes
			// along with the frame: 20 bytes of AAD give 0x80000014.
			uint32_t ovr = 0x80000000u | (uint32_t)aad.size();
			bytes out;
			std::string what = std::string(f) + " tag " + r["taglen"] + " aad " + r["aadlen"] +
					   " pt " + r["ptlen"] + " count " + r["count"];
			if (!decrypt) {
				// The output begins with the AAD, so its length counts too: 20 bytes of AAD, 16 of
				// text and a 16-byte tag make 52. The comparison then starts behind the AAD.
				auto res = b.run(d, len, cat({iv, aad, pt}), aad.size() + pt.size() + tag.size(), &out, ovr);
				ASSERT_EQ(res.status, outcome::ok) << what << ": " << res.why;
				EXPECT_EQ(bytes(out.begin() + (long)aad.size(), out.end()), cat({ct, tag})) << what;
			} else {
				// The tag is input only in this direction: the output is the AAD and the
				// plaintext.
				auto res = b.run(d, len, cat({iv, aad, ct, tag}), aad.size() + ct.size(), &out, ovr);
				if (must_fail) {
					// Only the status counts for these vectors; the output is not compared.
					EXPECT_EQ(res.status, outcome::icv_mismatch) << what;
				} else {
					ASSERT_EQ(res.status, outcome::ok) << what << ": " << res.why;
					EXPECT_EQ(bytes(out.begin() + (long)aad.size(), out.end()), pt) << what;
				}
			}
			run++;
		}
		// Guards the IV length filter: if it let almost nothing through, the loop would pass
		// without having tested much.
		EXPECT_GT(run, 100u) << f;
	}
}

/* RFC 2202 and RFC 4231, generated and verified; a key longer than 64 bytes goes by address. */
TEST(SecModelVectors, HmacRfcVectors)
{
	struct File {
		const char *name;
		uint32_t sel;
	} files[] = {
		{"rfc-2202-md5.txt", OP_ALG_ALGSEL_MD5},       {"rfc-2202-sha1.txt", OP_ALG_ALGSEL_SHA1},
		{"rfc-4231-sha224.txt", OP_ALG_ALGSEL_SHA224}, {"rfc-4231-sha256.txt", OP_ALG_ALGSEL_SHA256},
		{"rfc-4231-sha384.txt", OP_ALG_ALGSEL_SHA384}, {"rfc-4231-sha512.txt", OP_ALG_ALGSEL_SHA512},
	};
	for (const File &f : files) {
		std::vector<record> recs = read_vectors(std::string("HMAC/") + f.name);
		ASSERT_FALSE(recs.empty()) << f.name << " is missing (scripts/install-packages.sh ci installs it)";
		for (record &r : recs) {
			bytes key = hex(r["key"]), msg = hex(r["msg"]), md = hex(r["md"]);
			std::string what = std::string(f.name) + " len " + r["len"] + " key " + std::to_string(key.size());
			Board b;
			// The key is copied to the Board before alg() takes its address, since a key over 64
			// bytes is read from there by address when the frames run. A 64-byte key is still
			// immediate.
			const uint8_t *k = b.copy(key);
			auto a = alg(f.sel, OP_ALG_AAI_HMAC, k, key.size(), key.size() > 64);
			uint32_t gen[64], ver[64];
			// One key description serves both descriptors: DIR_ENC makes the one that outputs the
			// MAC, DIR_DEC the one that checks it.
			int gn = cnstr_shdsc_auth(gen, a, (uint32_t)md.size(), DIR_ENC);
			int vn = cnstr_shdsc_auth(ver, a, (uint32_t)md.size(), DIR_DEC);
			ASSERT_GT(gn, 0) << what;
			ASSERT_GT(vn, 0) << what;
			const uint32_t *g = b.place(gen, gn), *v = b.place(ver, vn);
			for (int frame = 0; frame < 2; frame++) {
				bytes out;
				auto res = b.run(g, gn, msg, md.size(), &out);
				ASSERT_EQ(res.status, outcome::ok) << what << ": " << res.why;
				EXPECT_EQ(out, md) << what << " frame " << frame;
				// The verifier reads the message with its MAC behind it and has an output length
				// of 0, so its answer is the status alone.
				EXPECT_EQ(b.run(v, vn, cat({msg, md}), 0, &out).status, outcome::ok) << what;
			}
		}
	}
}

/*
 * No builder makes a CMAC-only descriptor: this one is assembled here with
 * the run-time assembler. Generation stores the class-1 context (the MAC);
 * verification loads the expected MAC as ICV1 and lets the engine check it.
 */
int cmac_descriptor(uint32_t *w, const bytes &key, size_t mac_len, bool verify)
{
	rta_program p;
	rta_program_init(&p, w, SEC_DESC_MAX_WORDS);
	p.ptr64 = true;
	rta_shr_header(&p, SHARE_SERIAL, 1, RTA_HDR_SC);
	// RTA_IMM | RTA_COPY places the key bytes in the descriptor itself, so no key address is
	// needed when it runs.
	rta_key(&p, KEY1, 0, reinterpret_cast<uintptr_t>(key.data()), (uint32_t)key.size(), RTA_IMM | RTA_COPY);
	rta_operation(&p, OP_ALG_ALGSEL_AES, 0x600, OP_ALG_AS_INITFINAL,
		      verify ? ICV_CHECK_ENABLE : ICV_CHECK_DISABLE, verify ? DIR_DEC : DIR_ENC);
	// VSEQ_IN_SZ sets how much the variable-length load below takes. When verifying, the MAC at
	// the end is left out: 44 bytes of input with a 4-byte MAC leave a message of 40.
	if (verify)
		rta_math(&p, SEQ_IN_SZ, MATH_FUN_SUB, mac_len, VSEQ_IN_SZ, 4, RTA_IMM2);
	else
		rta_math(&p, SEQ_IN_SZ, MATH_FUN_SUB, MATH2, VSEQ_IN_SZ, 4, 0);
	// The length argument is 0 because RTA_VLF takes the length from VSEQ_IN_SZ, so the
	// subtraction has to come first.
	rta_fifo_load(&p, MSG1, 0, 0, RTA_SEQ | RTA_VLF | RTA_LAST1);
	if (verify)
		rta_fifo_load(&p, ICV1, 0, (uint32_t)mac_len, RTA_SEQ | RTA_LAST1);
	else
		rta_store(&p, CTX1, 0, (uint32_t)mac_len, RTA_SEQ);
	return rta_program_finalize(&p);
}

/* Every AES key size, full and truncated MACs, kept keys on the second frame, and a wrong MAC refused. */
TEST(SecModelVectors, AesCmacGenerateAndVerify)
{
	for (const char *f : {"nist-800-38b-aes128.txt", "nist-800-38b-aes192.txt", "nist-800-38b-aes256.txt"}) {
		std::vector<record> recs = read_vectors(std::string("CMAC/") + f);
		ASSERT_FALSE(recs.empty()) << f << " is missing (scripts/install-packages.sh ci installs it)";
		size_t run = 0;
		for (record &r : recs) {
			bytes key = hex(r["key"]), msg = hex(r["message"]), mac = hex(r["output"]);
			// Both MAC lengths are cut from the full 16-byte value, so a shorter one in the file
			// would make the slices below run past its end.
			ASSERT_EQ(mac.size(), 16u) << f << " " << r["count"];
			for (size_t mac_len : {(size_t)16, (size_t)4}) {
				std::string what = std::string(f) + " count " + r["count"] + " mac " + std::to_string(mac_len);
				// A truncated CMAC is the leading bytes of the full one.
				bytes want(mac.begin(), mac.begin() + (long)mac_len);
				Board b;
				uint32_t gen[64], ver[64];
				int gn = cmac_descriptor(gen, key, mac_len, false);
				int vn = cmac_descriptor(ver, key, mac_len, true);
				ASSERT_GT(gn, 0) << what;
				ASSERT_GT(vn, 0) << what;
				const uint32_t *g = b.place(gen, gn), *v = b.place(ver, vn);
				for (int frame = 0; frame < 2; frame++) {
					bytes out;
					auto res = b.run(g, gn, msg, mac_len, &out);
					ASSERT_EQ(res.status, outcome::ok) << what << ": " << res.why;
					EXPECT_EQ(out, want) << what << " frame " << frame;
					EXPECT_EQ(b.run(v, vn, cat({msg, want}), 0, &out).status, outcome::ok) << what;
					bytes wrong = want;
					// The last byte that is checked gets changed, index 3 for a 4-byte MAC, so a
					// comparison that stopped short would miss it.
					wrong[mac_len - 1] ^= 0x01;
					// This refusal ends the first frame's round, so the second round also shows
					// that a correct MAC is accepted after a failed one.
					EXPECT_EQ(b.run(v, vn, cat({msg, wrong}), 0, &out).status, outcome::icv_mismatch) << what;
				}
			}
			run++;
		}
		EXPECT_GE(run, 4u) << f;
	}
}

} // namespace
