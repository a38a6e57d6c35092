/* Buffers the model reaches by DMA, and OpenSSL references for its results. */
#ifndef SEC_MODEL_FIXTURE_H
#define SEC_MODEL_FIXTURE_H

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "model_dma.h"
#include "sec_model.h"
#include "test_sec_kat.h"

using bytes = ovx_test::kat::octets;

inline bytes hex(const std::string &s)
{
	return ovx_test::kat::unhex(s);
}

inline bytes cat(std::initializer_list<bytes> parts)
{
	return ovx_test::kat::join(parts);
}

/* The i >> 3 term keeps long patterns from repeating every 256 bytes: byte 0 is the seed and byte
   256 is the seed plus 32. A block read from the wrong offset therefore shows up in a comparison. */
inline bytes pattern(size_t n, uint8_t seed)
{
	bytes b(n);
	for (size_t i = 0; i < n; i++)
		b[i] = (uint8_t)(seed + i * 7 + (i >> 3));
	return b;
}

/* Memory the model reaches through DMA windows at identity addresses. */
class Board {
public:
	Board() { dma.use_memsegs(false); }
	/* Declared before sec, whose initialiser takes a reference to it. */
	ovx::model::Dma dma;
	ovx::sec_model::Engine sec{dma};

	/* Memory starts zeroed and stays allocated as long as the Board does, so an address handed to
	   the engine is not reused by a later buffer of the same Board. An empty request still gets
	   one byte and a window. */
	uint8_t *buffer(size_t n)
	{
		bufs_.emplace_back(new uint8_t[n ? n : 1]());
		uint8_t *p = bufs_.back().get();
		dma.add_window(p, n ? n : 1, reinterpret_cast<uintptr_t>(p));
		return p;
	}
	uint8_t *copy(const bytes &b)
	{
		uint8_t *p = buffer(b.size());
		if (!b.empty()) /* an empty vector's data() may be null */
			memcpy(p, b.data(), b.size());
		return p;
	}
	static uint64_t iova(const void *p) { return reinterpret_cast<uintptr_t>(p); }

	/* A descriptor in memory the model reads; its later frames share its state. */
	const uint32_t *place(const uint32_t *desc, int n)
	{
		/* Each call gives a new address, so the same words placed twice count as two descriptors.
		   The copy is writable, and tests read back through the returned pointer what a frame
		   changed. */
		uint8_t *d = buffer(n * 4);
		memcpy(d, desc, n * 4);
		return reinterpret_cast<const uint32_t *>(d);
	}

	/* Runs the placed descriptor over `in` (gathered from the given pieces) into out_len bytes. */
	ovx::sec_model::result run(const uint32_t *placed, int n, const bytes &in, size_t out_len,
				   bytes *out, uint32_t override_word = 0, bool swap = false,
				   std::vector<size_t> pieces = {})
	{
		/* Both buffers are new on every call, so an output can't be left over from an earlier
		   frame. */
		uint8_t *i = copy(in);
		uint8_t *o = buffer(out_len);
		std::vector<ovx::sec_model::segment> ins;
		size_t at = 0;
		for (size_t p : pieces) {
			ins.push_back({iova(i + at), (uint32_t)p});
			at += p;
		}
		/* The last segment takes what the pieces leave: {5, 30} over 136 bytes gives 5, 30 and
		   101. The pieces must not add up to more than the input. */
		ins.push_back({iova(i + at), (uint32_t)(in.size() - at)});
		auto r = sec.run_shared({iova(placed), (uint32_t)n, {true, swap}}, ins,
					{{iova(o), (uint32_t)out_len}}, override_word);
		/* The length is the one the engine reports, which can be less than the room offered in
		   out_len. */
		out->assign(o, o + r.out_len);
		return r;
	}

private:
	std::vector<std::unique_ptr<uint8_t[]>> bufs_;
};

/* OpenSSL's answers, computed apart from the model. */
inline bytes ossl_cipher(const EVP_CIPHER *c, const bytes &key, const bytes &iv, const bytes &in,
			 bool enc)
{
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	bytes out(in.size() + 32);
	int n = 0, m = 0;
	EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc);
	/* Output is then as long as the input, and a block-mode input has to be whole blocks. */
	EVP_CIPHER_CTX_set_padding(ctx, 0);
	EVP_CipherUpdate(ctx, out.data(), &n, in.data(), (int)in.size());
	EVP_CipherFinal_ex(ctx, out.data() + n, &m);
	EVP_CIPHER_CTX_free(ctx);
	out.resize(n + m);
	return out;
}

inline bytes ossl_hmac(const EVP_MD *md, const bytes &key, const bytes &data)
{
	uint8_t out[EVP_MAX_MD_SIZE];
	unsigned n = 0;
	HMAC(md, key.data(), (int)key.size(), data.data(), data.size(), out, &n);
	return bytes(out, out + n);
}

inline bytes ossl_gcm(const bytes &key, const bytes &iv, const bytes &aad, const bytes &pt,
		      bytes *tag)
{
	/* A key that is neither 16 nor 24 bytes long is taken as an AES-256 key, so callers must pass
	   32 bytes otherwise. */
	const EVP_CIPHER *c = key.size() == 16 ? EVP_aes_128_gcm()
			      : key.size() == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	bytes out(pt.size() + 16);
	int n = 0, m = 0;
	EVP_EncryptInit_ex(ctx, c, nullptr, nullptr, nullptr);
	/* The IV length is set between choosing the cipher and giving the IV, because the second init
	   reads as many IV bytes as the context then expects. */
	EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, (int)iv.size(), nullptr);
	EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), iv.data());
	if (!aad.empty())
		EVP_EncryptUpdate(ctx, nullptr, &n, aad.data(), (int)aad.size());
	EVP_EncryptUpdate(ctx, out.data(), &n, pt.data(), (int)pt.size());
	EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
	tag->resize(16);
	/* GCM has its tag ready only after the final call, so this can't move up. */
	EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag->data());
	EVP_CIPHER_CTX_free(ctx);
	out.resize(n + m);
	return out;
}

#endif
