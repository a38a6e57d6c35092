/*
 * A started job-ring device with a security context: ESP tunnel SAs on it
 * and operations that run packets through them (test_caam_jr_ipsec.cpp,
 * test_caam_jr_xfrm.cpp).
 */
#ifndef JR_IPSEC_H
#define JR_IPSEC_H

#include <arpa/inet.h>

#include "jr_fixture.h"
#include "ovx_security.h"

using ovx_test::kat::octets;
using ovx_test::kat_runner;

class JrIpsec : public JrCrypto {
protected:
	void SetUp() override
	{
		JrCrypto::SetUp();
		if (HasFatalFailure())
			return;
		ctx_ = ovx_cryptodev_get_sec_ctx(id_);
		ASSERT_NE(ctx_, nullptr);
		k_ = std::make_unique<kat_runner>(kat());
	}
	void TearDown() override
	{
		for (ovx_security_session *s : made_)
			EXPECT_EQ(ovx_security_session_destroy(ctx_, s), 0);
		k_.reset();
		JrCrypto::TearDown();
	}
	/* An ESP tunnel SA from 192.0.2.1 to `dst`, or null. */
	ovx_security_session *sa(uint32_t dir, uint32_t cipher_algo, uint32_t auth_algo, uint32_t proto = 2,
				 uint32_t spi = 0x1000, const char *dst = "198.51.100.1")
	{
		c_ = {};
		a_ = {};
		c_.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		c_.cipher = {dir == 0 ? 0u : 1u, cipher_algo, {ckey_.data(), 16}, {0, 0}};
		a_.type = OVX_CRYPTO_SYM_XFORM_AUTH;
		a_.auth = {dir == 0 ? 1u : 0u, auth_algo, {akey_.data(), 32}, {0, 0}, 16};
		(dir == 0 ? c_.next : a_.next) = dir == 0 ? &a_ : &c_;
		ovx_security_session_conf conf{};
		conf.action_type = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
		conf.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
		conf.ipsec.spi = spi;
		conf.ipsec.salt = salt;
		conf.ipsec.direction = dir;
		conf.ipsec.proto = proto;
		conf.ipsec.mode = OVX_SECURITY_IPSEC_SA_MODE_TUNNEL;
		conf.ipsec.tunnel.src_ip = inet_addr("192.0.2.1");
		conf.ipsec.tunnel.dst_ip = inet_addr(dst);
		conf.ipsec.tunnel.ttl = 64;
		conf.crypto_xform = dir == 0 ? &c_ : &a_;
		ovx_security_session *s = ovx_security_session_create(ctx_, &conf, sess_);
		if (s != nullptr)
			made_.push_back(s);
		return s;
	}
	/* The AES-CTR key an SA peer holds: the cipher key, then the RFC 3686
	 * nonce (the session's salt bytes). */
	octets ctr_sa_key() const
	{
		const uint8_t *n = reinterpret_cast<const uint8_t *>(&salt);
		octets k = ckey_;
		k.insert(k.end(), n, n + 4);
		return k;
	}
	static caam_jr_session *priv(ovx_security_session *s) { return static_cast<caam_jr_session *>(s->sess_private_data); }
	ovx_crypto_op *op(ovx_security_session *s, ovx_mbuf *m)
	{
		ovx_crypto_op *o = k_->op(nullptr, m, {});
		o->sess_type = OVX_CRYPTO_OP_SECURITY_SESSION;
		o->sym->sec_session = s;
		return o;
	}
	/* An inner IPv4 UDP packet of n bytes. */
	static octets inner(size_t n)
	{
		octets p(n, 0);
		p[0] = 0x45;
		p[2] = uint8_t(n >> 8);
		p[3] = uint8_t(n);
		p[8] = 64;
		p[9] = 17;
		for (size_t i = 20; i < n; i++)
			p[i] = uint8_t(i);
		return p;
	}

	static constexpr uint32_t salt = 0xA1B2C3D4;
	ovx_security_ctx *ctx_ = nullptr;
	std::unique_ptr<kat_runner> k_;
	std::vector<ovx_security_session *> made_;
	ovx_crypto_sym_xform c_{}, a_{};
	octets ckey_ = octets(16, 0x3C), akey_ = octets(32, 0x4D);
};

#endif /* JR_IPSEC_H */
