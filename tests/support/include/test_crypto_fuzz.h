/*
 * What the security-engine crypto drivers' fuzz targets run their
 * operations on: an operation pool, a packet pool, a session pool, one
 * AES-CBC session and one ESP security association (AES-CBC with
 * HMAC-SHA256) on a started device. Header only: fuzz builds have no test
 * kit archive.
 */
#ifndef TEST_CRYPTO_FUZZ_H
#define TEST_CRYPTO_FUZZ_H

#include <stdint.h>
#include <string.h>

#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_security.h"

namespace ovx_test {

struct crypto_fuzz_sessions {
	ovx_mempool *ops = nullptr, *mbufs = nullptr, *sess = nullptr;
	ovx_cryptodev_sym_session *cbc = nullptr;
	ovx_security_session *sa = nullptr;
	ovx_crypto_sym_xform c{}, a{};
	uint8_t ckey[16] = {1}, akey[32] = {2};

	/* The pools (sessions of `sess_size` bytes), the session and the SA
	 * of device `dev`; false when one of them could not be made. */
	bool make(uint8_t dev, unsigned sess_size)
	{
		ops = ovx_crypto_op_pool_create("fz_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 64, 0, 64, 0);
		mbufs = ovx_pktmbuf_pool_create("fz_mbufs", 64, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
		sess = ovx_mempool_create("fz_sess", 16, sess_size, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		if (ops == nullptr || mbufs == nullptr || sess == nullptr)
			return false;
		c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {ckey, 16}, {sizeof(ovx_crypto_op), 16}};
		cbc = ovx_cryptodev_sym_session_create(sess);
		if (cbc == nullptr || ovx_cryptodev_sym_session_init(dev, cbc, &c, sess) != 0)
			return false;
		a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
		a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA256_HMAC, {akey, 32}, {0, 0}, 16};
		ovx_crypto_sym_xform chain = c;
		chain.next = &a;
		ovx_security_session_conf sc{};
		sc.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
		sc.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
		sc.ipsec.tunnel.ttl = 64;
		sc.crypto_xform = &chain;
		sa = ovx_security_session_create(ovx_cryptodev_get_sec_ctx(dev), &sc, sess);
		return sa != nullptr;
	}

	/* An operation over a fresh 64-byte packet, on the SA (`ipsec`) or the
	 * session; nullptr when no operation or packet is left. */
	ovx_crypto_op *op(bool ipsec)
	{
		void *obj = nullptr;
		if (ovx_mempool_get(ops, &obj) != 0)
			return nullptr;
		auto *o = static_cast<ovx_crypto_op *>(obj);
		memset(o->sym, 0, sizeof(o->sym[0]));
		o->sym->m_src = ovx_pktmbuf_alloc(mbufs);
		if (o->sym->m_src == nullptr || ovx_pktmbuf_append(o->sym->m_src, 64) == nullptr) {
			ovx_pktmbuf_free(o->sym->m_src);
			ovx_mempool_put(ops, o);
			return nullptr;
		}
		o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
		o->sess_type = ipsec ? OVX_CRYPTO_OP_SECURITY_SESSION : OVX_CRYPTO_OP_WITH_SESSION;
		if (ipsec)
			o->sym->sec_session = sa;
		else
			o->sym->session = cbc;
		o->sym->cipher.data = {0, 64};
		return o;
	}

	void give_back(ovx_crypto_op *o)
	{
		ovx_pktmbuf_free(o->sym->m_src);
		ovx_mempool_put(ops, o);
	}
};

} // namespace ovx_test

#endif
