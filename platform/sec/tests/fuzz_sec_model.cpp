/*
 * Descriptors from outside into the security-engine model: random words,
 * or a builder's descriptor (GCM, ESP, PDCP with a mixed pair or integrity only)
 * with flipped bits, end in an outcome and never
 * crash; and builder descriptors with random keys and data (AES-CBC, CTR,
 * GCM, HMAC) give what OpenSSL gives.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "model_dma.h"
#include "sec_desc_builders.h"
#include "sec_desc_rta.h"
#include "sec_model.h"

using namespace ovx::sec_desc;
namespace sm = ovx::sec_model;

namespace {

// Reads past the end give zero bytes instead of stopping, so a short fuzz input still drives a
// whole descriptor and both frames.
struct reader {
	const uint8_t *p;
	size_t n;
	uint32_t u8() { return n ? (n--, *p++) : 0; }
	uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | u8() << 24; }
	// The result has k bytes however little input is left; the tail is zero, so callers may copy
	// from it without checking its size.
	std::vector<uint8_t> take(size_t k)
	{
		std::vector<uint8_t> b(k);
		for (auto &x : b)
			x = (uint8_t)u8();
		return b;
	}
};

// Host pointers double as bus addresses; the windows in board are registered at the same values.
uint64_t iova(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The order of members matters: sec is built on a reference to dma, so dma has to be constructed
// before it and destroyed after it.
struct board {
	ovx::model::Dma dma;
	sm::Engine sec{dma};
	uint32_t desc[64];
	std::vector<uint8_t> in, out;
	// An empty vector may have a null data(), so each buffer gets at least one byte and its window
	// covers real memory.
	board(size_t in_len, size_t out_len) : in(in_len ? in_len : 1), out(out_len ? out_len : 1)
	{
		dma.use_memsegs(false);
		dma.add_window(desc, sizeof(desc), iova(desc));
		dma.add_window(in.data(), in.size(), iova(in.data()));
		dma.add_window(out.data(), out.size(), iova(out.data()));
	}
	// The lengths are what the engine is told, not the buffers' sizes; callers keep them within
	// what the constructor was given.
	sm::result run(int n, size_t in_len, size_t out_len, uint32_t ovr)
	{
		return sec.run_shared({iova(desc), (uint32_t)n, {true, false}},
				      {{iova(in.data()), (uint32_t)in_len}},
				      {{iova(out.data()), (uint32_t)out_len}}, ovr);
	}
};

// Only the key's address goes into the structure, so the vector has to live until the builder has
// run.
rta_alg_info info(uint32_t type, uint16_t mode, const std::vector<uint8_t> &key)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.alg_mode = mode;
	a.key = reinterpret_cast<uintptr_t>(key.data());
	a.key_len = (uint32_t)key.size();
	a.key_location = RTA_DATA_IMMEDIATE;
	return a;
}

void differential(reader &r)
{
	std::vector<uint8_t> key = r.take(16), iv = r.take(16);
	// Between 0 and 7 whole blocks, so at most 112 bytes; CBC runs without padding and takes
	// nothing but whole blocks.
	size_t blocks = r.u8() % 8;
	std::vector<uint8_t> pt = r.take(blocks * 16);
	uint32_t kind = r.u8() % 3;
	// Input is the 16-byte IV followed by the data. The 64 spare output bytes hold the 32-byte
	// digest when the data is empty.
	board b(16 + pt.size(), pt.size() + 64);
	memcpy(b.in.data(), iv.data(), 16);
	if (!pt.empty())
		memcpy(b.in.data() + 16, pt.data(), pt.size());
	std::vector<uint8_t> want(pt.size() + 64);
	int wl = 0, fl = 0;
	int n;
	size_t out_len = pt.size();
	if (kind < 2) {
		uint16_t mode = kind ? OP_ALG_AAI_CTR : OP_ALG_AAI_CBC;
		n = cnstr_shdsc_cipher(b.desc, info(OP_ALG_ALGSEL_AES, mode, key), 16, DIR_ENC);
		EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
		EVP_EncryptInit_ex(c, kind ? EVP_aes_128_ctr() : EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
		// With padding on, OpenSSL would add a block to CBC (48 bytes in, 64 out) and the lengths
		// compared below would differ.
		EVP_CIPHER_CTX_set_padding(c, 0);
		EVP_EncryptUpdate(c, want.data(), &wl, pt.data(), (int)pt.size());
		EVP_EncryptFinal_ex(c, want.data() + wl, &fl);
		EVP_CIPHER_CTX_free(c);
	} else {
		/* HMAC-SHA-256 over IV and data */
		n = cnstr_shdsc_auth(b.desc, info(OP_ALG_ALGSEL_SHA256, OP_ALG_AAI_HMAC, key), 0, DIR_ENC);
		unsigned ml = 0;
		HMAC(EVP_sha256(), key.data(), 16, b.in.data(), 16 + pt.size(), want.data(), &ml);
		wl = (int)ml;
		out_len = 32;
	}
	if (n <= 0)
		abort();
	// The second frame finds the descriptor already run and must give the same bytes from what the
	// engine kept.
	for (int frame = 0; frame < 2; frame++) {
		auto res = b.run(n, 16 + pt.size(), out_len, 0);
		// The HMAC branch leaves fl at 0, so the sum is 32 there; for the ciphers it is the data
		// length.
		if (res.status != sm::outcome::ok || res.out_len != (uint32_t)(wl + fl) ||
		    memcmp(b.out.data(), want.data(), res.out_len) != 0)
			abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	reader r{data, size};
	uint32_t mode = r.u8() % 3;
	if (mode == 2) {
		differential(r);
		return 0;
	}
	board b(256, 256);
	int n;
	if (mode == 0) {
		// From 1 to 64 words, which is what desc can hold.
		n = 1 + (int)(r.u8() % 64);
		for (int i = 0; i < n; i++)
			b.desc[i] = r.u32();
	} else {
		/* GCM, ESP with a derived key (rewritten in place), PDCP with a mixed pair
		 * and with integrity only (the descriptor builds its COUNT block) */
		std::vector<uint8_t> key(16, 7), akey(32, 9);
		static const uint8_t outer[20] = {0x45, 0, 0, 0, 0, 0, 0x40, 0, 64, 50, 0, 0,
						  192, 0, 2, 1, 198, 51, 100, 7};
		ipsec_encap_pdb ep{};
		ep.options = 0x3004002C;
		ep.ip_hdr_len = 20;
		ep.ip_hdr = iova(outer);
		switch (r.u8() % 4) {
		case 0:
			n = cnstr_shdsc_aead_gcm_encap(b.desc, info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, key), 12, 16);
			break;
		case 1:
			n = cnstr_shdsc_ipsec_new_encap(b.desc, ep, info(OP_PCL_IPSEC_AES_CBC, 0, key),
							info(OP_PCL_IPSEC_HMAC_SHA2_256_128, 0, akey));
			break;
		case 2:
			n = cnstr_shdsc_pdcp_cplane(b.desc, 1, 2, 1, 3, info(PDCP_CIPHER_TYPE_ZUC, 0, key),
						    info(PDCP_AUTH_TYPE_AES, 0, key), r.u8() & 1);
			break;
		default:
			n = cnstr_shdsc_pdcp_cplane(b.desc, 1, 2, 1, 3, info(PDCP_CIPHER_TYPE_NULL, 0, key),
						    info(1 + r.u8() % 3, 0, key), r.u8() & 1);
			break;
		}
		if (n <= 0)
			abort();
		// Up to 7 single-bit flips, placed only in the n words that will run; two may hit the same
		// bit and cancel.
		for (unsigned k = r.u8() % 8; k > 0; k--)
			b.desc[r.u8() % n] ^= 1u << (r.u8() % 32);
	}
	for (size_t i = 0; i < b.in.size(); i++)
		b.in[i] = (uint8_t)r.u8();
	// A first frame may rewrite its descriptor in place, as the derived-key protocol does, so the
	// second one runs whatever the first left. Lengths come from one byte, at most 255, and stay
	// inside the 256-byte buffers.
	for (int frame = 0; frame < 2; frame++) {
		auto res = b.run(n, r.u8(), r.u8(), r.u32());
		if (res.out_len > 256)
			abort();
	}
	return 0;
}
