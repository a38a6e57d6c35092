/* HMAC split keys: nettle's HMAC contexts give the states, its hashes resume from them. */
#include "sec_split_key.h"

#include <string.h>

#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <nettle/nettle-meta.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

namespace ovx::sec_model {

namespace {

const nettle_hash *hash_of(uint32_t alg)
{
	switch (alg) {
	case 0x40: return &nettle_md5;
	case 0x41: return &nettle_sha1;
	case 0x42: return &nettle_sha224;
	case 0x43: return &nettle_sha256;
	case 0x44: return &nettle_sha384;
	case 0x45: return &nettle_sha512;
	default: return nullptr;
	}
}

/*
 * Every context these hashes use begins with its state array: 32-bit words
 * for MD5, SHA-1 and SHA-256 (SHA-224 keeps all eight), 64-bit words for
 * SHA-512 (SHA-384 keeps all eight). MD5's words are little-endian in its
 * digest, the others' big-endian; the split key keeps each hash's order.
 */
static_assert(offsetof(md5_ctx, state) == 0 && offsetof(sha1_ctx, state) == 0 &&
	      offsetof(sha256_ctx, state) == 0 && offsetof(sha512_ctx, state) == 0);

void state_out(uint32_t alg, const void *ctx, uint8_t *to)
{
	size_t half = split_half(alg);
	if (alg >= 0x44) {
		const uint64_t *s = static_cast<const uint64_t *>(ctx);
		for (size_t i = 0; i < half / 8; i++)
			for (int b = 0; b < 8; b++)
				to[8 * i + b] = (uint8_t)(s[i] >> (56 - 8 * b));
		return;
	}
	const uint32_t *s = static_cast<const uint32_t *>(ctx);
	for (size_t i = 0; i < half / 4; i++)
		for (int b = 0; b < 4; b++)
			to[4 * i + b] = (uint8_t)(alg == 0x40 ? s[i] >> (8 * b) : s[i] >> (24 - 8 * b));
}

/* A context that has hashed one block (the padded key) and stands at `from`. */
void state_in(uint32_t alg, void *ctx, const uint8_t *from)
{
	hash_of(alg)->init(ctx);
	size_t half = split_half(alg);
	if (alg >= 0x44) {
		auto *c = static_cast<sha512_ctx *>(ctx);
		for (size_t i = 0; i < half / 8; i++) {
			uint64_t v = 0;
			for (int b = 0; b < 8; b++)
				v = v << 8 | from[8 * i + b];
			c->state[i] = v;
		}
		c->count_low = 1;
		c->count_high = 0;
		return;
	}
	auto *s = static_cast<uint32_t *>(ctx);
	for (size_t i = 0; i < half / 4; i++) {
		uint32_t v = 0;
		for (int b = 0; b < 4; b++)
			v |= alg == 0x40 ? (uint32_t)from[4 * i + b] << (8 * b)
					 : (uint32_t)from[4 * i + b] << (24 - 8 * b);
		s[i] = v;
	}
	if (alg == 0x40)
		static_cast<md5_ctx *>(ctx)->count = 1;
	else if (alg == 0x41)
		static_cast<sha1_ctx *>(ctx)->count = 1;
	else
		static_cast<sha256_ctx *>(ctx)->count = 1;
}

} // namespace

bool split_hash_known(uint32_t alg) { return hash_of(alg) != nullptr; }

size_t split_half(uint32_t alg)
{
	static const size_t half[6] = {16, 20, 32, 32, 64, 64};
	return split_hash_known(alg) ? half[alg - 0x40] : 0;
}

size_t split_digest_len(uint32_t alg)
{
	const nettle_hash *h = hash_of(alg);
	return h ? h->digest_size : 0;
}

std::vector<uint8_t> split_key(uint32_t alg, const uint8_t *key, size_t len)
{
	const nettle_hash *h = hash_of(alg);
	if (!h)
		return {};
	static const uint8_t empty = 0;
	alignas(16) uint8_t outer[256], inner[256], state[256];
	static_assert(sizeof(sha512_ctx) <= sizeof(outer));
	hmac_set_key(outer, inner, state, h, len, len ? key : &empty);
	size_t half = split_half(alg);
	std::vector<uint8_t> split(2 * half);
	state_out(alg, inner, split.data());
	state_out(alg, outer, split.data() + half);
	return split;
}

bool split_hmac::start(uint32_t alg, const std::vector<uint8_t> &split)
{
	if (!split_hash_known(alg) || split.size() != 2 * split_half(alg))
		return false;
	alg_ = alg;
	state_in(alg, inner_, split.data());
	outer_state_.assign(split.begin() + (long)split_half(alg), split.end());
	return true;
}

void split_hmac::update(const uint8_t *p, size_t n)
{
	if (n)
		hash_of(alg_)->update(inner_, n, p);
}

size_t split_hmac::final(uint8_t *out)
{
	const nettle_hash *h = hash_of(alg_);
	uint8_t digest[64];
	h->digest(inner_, h->digest_size, digest);
	alignas(16) uint8_t outer[256];
	state_in(alg_, outer, outer_state_.data());
	h->update(outer, h->digest_size, digest);
	h->digest(outer, h->digest_size, out);
	return h->digest_size;
}

} // namespace ovx::sec_model
