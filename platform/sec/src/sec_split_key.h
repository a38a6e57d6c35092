/*
 * HMAC split keys on nettle: the inner and outer hash states after the
 * padded key block, which the derived-key protocol writes into a
 * descriptor and an OPERATION with precomputed keys resumes from. nettle's
 * hash contexts expose their state words (OpenSSL 3 keeps them behind
 * deprecated calls), and a second library computing them is what lets the
 * tests, which compute HMACs with OpenSSL, judge this path.
 */
#ifndef SEC_SPLIT_KEY_H
#define SEC_SPLIT_KEY_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace ovx::sec_model {

/* Hash selectors of class 2: 0x40 MD5, 0x41 SHA-1, 0x42 SHA-224, 0x43 SHA-256, 0x44 SHA-384, 0x45 SHA-512. */
bool split_hash_known(uint32_t alg);
/* Bytes of one state in the split key (16, 20, 32, 32, 64, 64); the split key is twice that. */
size_t split_half(uint32_t alg);
/* Full digest length of the hash. */
size_t split_digest_len(uint32_t alg);

/* The split key of a raw HMAC key: inner state, then outer state, each in the hash's byte order. */
std::vector<uint8_t> split_key(uint32_t alg, const uint8_t *key, size_t len);

/* An HMAC resumed from a split key, fed in pieces. */
class split_hmac {
public:
	/* False when the hash or the split key's length is not one this knows. */
	bool start(uint32_t alg, const std::vector<uint8_t> &split);
	void update(const uint8_t *p, size_t n);
	/* Writes the full digest; its length. */
	size_t final(uint8_t *out);

private:
	uint32_t alg_ = 0;
	alignas(16) uint8_t inner_[256] = {};
	std::vector<uint8_t> outer_state_;
};

} // namespace ovx::sec_model

#endif
