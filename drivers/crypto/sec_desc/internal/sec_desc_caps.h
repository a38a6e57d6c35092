/*
 * The algorithms the security engine offers through the crypto class, the
 * same whichever front end reaches it (a job ring, a queue-manager
 * portal): one table that every driver of the engine hands out.
 */
#ifndef SEC_DESC_CAPS_H
#define SEC_DESC_CAPS_H

#include <stdint.h>

#include "ovx_cryptodev.h"
#include "ovx_security.h"

namespace ovx::sec_desc {

namespace caps {

constexpr ovx_crypto_param_range range(uint16_t min, uint16_t max, uint16_t inc)
{
	return {min, max, inc};
}

constexpr ovx_cryptodev_capabilities auth(uint32_t algo, uint16_t block, uint16_t key_max, uint16_t digest_max)
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_AUTH;
	c.sym.auth = {algo, block, range(1, key_max, 1), range(1, digest_max, 1), {}, {}};
	return c;
}

constexpr ovx_cryptodev_capabilities cipher(uint32_t algo, uint16_t block, ovx_crypto_param_range key, uint16_t iv)
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.sym.cipher = {algo, block, key, range(iv, iv, 0)};
	return c;
}

constexpr ovx_cryptodev_capabilities gcm()
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_AEAD;
	c.sym.aead = {OVX_CRYPTO_AEAD_AES_GCM, 16, range(16, 32, 8), range(8, 16, 4), range(0, 240, 1), range(12, 12, 0)};
	return c;
}

constexpr ovx_cryptodev_capabilities pdcp_auth(uint32_t algo, uint16_t block, uint16_t key, uint16_t digest, uint16_t iv)
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_AUTH;
	c.sym.auth = {algo, block, range(key, key, 0), range(digest, digest, 0), {}, range(iv, iv, 0)};
	return c;
}

/* A look-aside IPsec ESP tunnel row of a security capability array. */
inline ovx_security_capability ipsec_protocol(uint32_t direction, const ovx_cryptodev_capabilities *crypto)
{
	ovx_security_capability c{};
	c.action = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
	c.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
	c.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
	c.ipsec.mode = OVX_SECURITY_IPSEC_SA_MODE_TUNNEL;
	c.ipsec.direction = direction;
	c.crypto_capabilities = crypto;
	return c;
}

/* A look-aside PDCP row of a security capability array. */
inline ovx_security_capability pdcp_protocol(uint32_t domain, const ovx_cryptodev_capabilities *crypto)
{
	ovx_security_capability c{};
	c.action = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
	c.protocol = OVX_SECURITY_PROTOCOL_PDCP;
	c.pdcp.domain = domain;
	c.crypto_capabilities = crypto;
	return c;
}

} // namespace caps

/* The algorithms of the engine's PDCP sessions; the last entry ends the table. */
inline constexpr ovx_cryptodev_capabilities sec_engine_pdcp_capabilities[] = {
	caps::pdcp_auth(OVX_CRYPTO_AUTH_SNOW3G_UIA2, 16, 16, 4, 16),
	caps::cipher(OVX_CRYPTO_CIPHER_SNOW3G_UEA2, 16, caps::range(16, 16, 0), 16),
	caps::cipher(OVX_CRYPTO_CIPHER_AES_CTR, 16, caps::range(16, 32, 8), 16),
	caps::pdcp_auth(OVX_CRYPTO_AUTH_NULL, 1, 0, 0, 0),
	caps::cipher(OVX_CRYPTO_CIPHER_NULL, 1, caps::range(0, 0, 0), 0),
	caps::cipher(OVX_CRYPTO_CIPHER_ZUC_EEA3, 16, caps::range(16, 16, 0), 16),
	caps::pdcp_auth(OVX_CRYPTO_AUTH_ZUC_EIA3, 16, 16, 4, 16),
	{},
};

/* The six HMACs, AES-GCM, AES-CBC, AES-CTR and 3DES-CBC; the last entry ends the table. */
inline constexpr ovx_cryptodev_capabilities sec_engine_capabilities[] = {
	caps::auth(OVX_CRYPTO_AUTH_MD5_HMAC, 64, 64, 16),
	caps::auth(OVX_CRYPTO_AUTH_SHA1_HMAC, 64, 64, 20),
	caps::auth(OVX_CRYPTO_AUTH_SHA224_HMAC, 64, 64, 28),
	caps::auth(OVX_CRYPTO_AUTH_SHA256_HMAC, 64, 64, 32),
	caps::auth(OVX_CRYPTO_AUTH_SHA384_HMAC, 128, 128, 48),
	caps::auth(OVX_CRYPTO_AUTH_SHA512_HMAC, 128, 128, 64),
	caps::gcm(),
	caps::cipher(OVX_CRYPTO_CIPHER_AES_CBC, 16, caps::range(16, 32, 8), 16),
	caps::cipher(OVX_CRYPTO_CIPHER_AES_CTR, 16, caps::range(16, 32, 8), 16),
	caps::cipher(OVX_CRYPTO_CIPHER_3DES_CBC, 8, caps::range(16, 24, 8), 8),
	{},
};

} // namespace ovx::sec_desc

#endif /* SEC_DESC_CAPS_H */
