/*
 * Look-aside protocol sessions of the zeda2 security-engine device: IPsec
 * ESP tunnel encapsulation and decapsulation, and PDCP for the control and
 * the user plane, through the security context.
 */
#include <errno.h>
#include <string.h>

#include "ovx_mempool.h"
#include "ovx_security.h"
#include "sec_desc_builders.h"
#include "sec_desc_caps.h"
#include "zeda2_sec_priv.h"

using namespace ovx::sec_desc;

namespace ovx::zeda2_sec {

namespace {

constexpr uint32_t IPSEC_ENCAP_OPTIONS = 0x3004002C; /* next header 4, the outer header inline in the PDB */
constexpr uint32_t IPSEC_DECAP_OPTIONS = 20u << 16;  /* an outer header of 20 bytes */
constexpr uint8_t IPPROTO_ESP_NUM = 50;
// Values for alg_mode in the descriptor builders' algorithm info; algorithms that need neither are
// passed with mode 0.
constexpr uint16_t IPSEC_MODE_CBC = 0x100, IPSEC_MODE_HMAC = 0x10;
constexpr unsigned IP4_HDR_LEN = 20;
constexpr uint32_t PDCP_CPLANE_SN_SIZE = 5;

// Ones' complement checksum over big-endian 16-bit words, so the result does not depend on the
// host's byte order. The caller must have zeroed the checksum field beforehand, because the field
// is summed with the rest.
uint16_t ip4_checksum(const uint8_t *h, size_t len)
{
	uint32_t sum = 0;
	// The bound stops before an incomplete pair: a trailing odd byte would be left out of the sum.
	// The one caller passes 20 bytes.
	for (size_t i = 0; i + 1 < len; i += 2)
		sum += uint32_t(h[i]) << 8 | h[i + 1];
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return uint16_t(~sum);
}

// Describes a key to the descriptor builders by the address of the session's own copy, so copy the
// key first. For a transform that was not given, the zeroed session yields a null address and
// length 0.
rta_alg_info key_info(uint32_t type, uint16_t mode, const zeda2_sec_key &k)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.alg_mode = mode;
	a.key_len = uint32_t(k.length);
	a.key = uint64_t(uintptr_t(k.data));
	// Immediate: the key bytes go into the descriptor itself, which is why zeda2_sec_log_desc
	// prints no descriptor words.
	a.key_location = RTA_DATA_IMMEDIATE;
	return a;
}

/* The IPsec cipher code and mode: false after logging. */
bool ipsec_cipher(uint32_t algo, uint32_t *code, uint16_t *mode)
{
	*mode = 0;
	switch (algo) {
	case OVX_CRYPTO_CIPHER_NULL: *code = OP_PCL_IPSEC_NULL; return true;
	case OVX_CRYPTO_CIPHER_3DES_CBC: *code = OP_PCL_IPSEC_3DES; *mode = IPSEC_MODE_CBC; return true;
	case OVX_CRYPTO_CIPHER_AES_CBC: *code = OP_PCL_IPSEC_AES_CBC; *mode = IPSEC_MODE_CBC; return true;
	case OVX_CRYPTO_CIPHER_AES_CTR: *code = OP_PCL_IPSEC_AES_CTR; return true;
	// Named apart from the default only for the log text; both groups refuse the session.
	case OVX_CRYPTO_CIPHER_3DES_ECB: case OVX_CRYPTO_CIPHER_AES_ECB: case OVX_CRYPTO_CIPHER_KASUMI_F8:
	case OVX_CRYPTO_CIPHER_SNOW3G_UEA2:
		ZEDA2_SEC_LOG(ERR, "Crypto: Unsupported Cipher alg %u\n", algo);
		return false;
	default:
		ZEDA2_SEC_LOG(ERR, "Crypto: Undefined Cipher specified %u\n", algo);
		return false;
	}
}

/* The IPsec authentication code and mode: false after logging. */
bool ipsec_auth(uint32_t algo, uint32_t *code, uint16_t *mode)
{
	*mode = IPSEC_MODE_HMAC;
	switch (algo) {
	case OVX_CRYPTO_AUTH_NULL: *code = OP_PCL_IPSEC_HMAC_NULL; *mode = 0; return true;
	case OVX_CRYPTO_AUTH_AES_CMAC: *code = OP_PCL_IPSEC_AES_CMAC_96; *mode = 0; return true;
	case OVX_CRYPTO_AUTH_MD5_HMAC: *code = OP_PCL_IPSEC_HMAC_MD5_96; return true;
	case OVX_CRYPTO_AUTH_SHA1_HMAC: *code = OP_PCL_IPSEC_HMAC_SHA1_96; return true;
	case OVX_CRYPTO_AUTH_SHA256_HMAC: *code = OP_PCL_IPSEC_HMAC_SHA2_256_128; return true;
	case OVX_CRYPTO_AUTH_SHA384_HMAC: *code = OP_PCL_IPSEC_HMAC_SHA2_384_192; return true;
	case OVX_CRYPTO_AUTH_SHA512_HMAC: *code = OP_PCL_IPSEC_HMAC_SHA2_512_256; return true;
	default:
		break;
	}
	// Only picks the wording: 1 to 20 is logged as unsupported, 0 or 21 and up as undefined. The
	// result is false either way.
	if (algo >= 1 && algo <= 20)
		ZEDA2_SEC_LOG(ERR, "Crypto: Unsupported auth alg %u\n", algo);
	else
		ZEDA2_SEC_LOG(ERR, "Crypto: Undefined Auth specified %u\n", algo);
	return false;
}

/* The cipher and authentication transforms of a chain in either order (either may be missing). */
void split_chain(const ovx_crypto_sym_xform *x, const ovx_crypto_sym_xform **c, const ovx_crypto_sym_xform **a)
{
	*c = *a = nullptr;
	// Looks at two transforms at most and keeps the first of each kind. Auth then cipher gives the
	// same pair as cipher then auth; with two ciphers, the second is ignored.
	for (unsigned i = 0; x != nullptr && i < 2; x = x->next, i++) {
		if (x->type == OVX_CRYPTO_SYM_XFORM_CIPHER && *c == nullptr)
			*c = x;
		else if (x->type == OVX_CRYPTO_SYM_XFORM_AUTH && *a == nullptr)
			*a = x;
	}
}

/* zeda2_sec_ipsec_proto_init: keys, algorithms and their codes. */
int zeda2_sec_ipsec_proto_init(const ovx_crypto_sym_xform *x, zeda2_sec_session *ses, rta_alg_info *ci, rta_alg_info *ai)
{
	const ovx_crypto_sym_xform *c = nullptr, *a = nullptr;
	split_chain(x, &c, &a);
	// A failure from here on leaves the keys copied so far in the session.
	// zeda2_sec_security_session_create releases them, so no return path here frees anything.
	if (c != nullptr && zeda2_sec_copy_key(&ses->cipher_key, c->cipher.key.data, c->cipher.key.length, "cipher") != 0)
		return -ENOMEM;
	if (a != nullptr && zeda2_sec_copy_key(&ses->auth_key, a->auth.key.data, a->auth.key.length, "auth") != 0)
		return -ENOMEM;
	// A missing transform is recorded as the null algorithm, so later tests of cipher_alg, such as
	// the CTR check in build_ipsec, need no separate case.
	ses->cipher_alg = c != nullptr ? c->cipher.algo : OVX_CRYPTO_CIPHER_NULL;
	ses->auth_alg = a != nullptr ? a->auth.algo : OVX_CRYPTO_AUTH_NULL;
	uint32_t ccode = 0, acode = 0;
	uint16_t cmode = 0, amode = 0;
	if (c != nullptr && !ipsec_cipher(ses->cipher_alg, &ccode, &cmode))
		return -1;
	if (a != nullptr && !ipsec_auth(ses->auth_alg, &acode, &amode))
		return -1;
	*ci = key_info(ccode, cmode, ses->cipher_key);
	*ai = key_info(acode, amode, ses->auth_key);
	return 0;
}

// Builds the option-free IPv4 header that encapsulation puts in front of each packet. Its length
// field covers only these 20 bytes, and fields not set here stay 0.
void outer_header(const ovx_security_ipsec_xform &ipsec, uint8_t h[IP4_HDR_LEN])
{
	memset(h, 0, IP4_HDR_LEN);
	// Version 4 and a header of 5 words, 5 * 4 = 20 bytes, which must agree with IP4_HDR_LEN.
	h[0] = 0x45;
	h[1] = ipsec.tunnel.dscp;
	h[3] = IP4_HDR_LEN;
	h[8] = ipsec.tunnel.ttl;
	h[9] = IPPROTO_ESP_NUM;
	// The addresses are copied byte for byte, so the configuration must hold them in network
	// order.
	memcpy(h + 12, &ipsec.tunnel.src_ip, 4);
	memcpy(h + 16, &ipsec.tunnel.dst_ip, 4);
	// Has to come after every other field is set and while bytes 10 and 11 are still zero.
	const uint16_t csum = ip4_checksum(h, IP4_HDR_LEN);
	h[10] = uint8_t(csum >> 8);
	h[11] = uint8_t(csum);
}

/* Steps 5 to 8: the descriptor of the SA's direction, its length or a negative value. */
int build_ipsec(zeda2_sec_flc_desc *slot, zeda2_sec_session *ses, const ovx_security_ipsec_xform &ipsec,
		const rta_alg_info &ci, const rta_alg_info &ai)
{
	const bool ctr = ses->cipher_alg == OVX_CRYPTO_CIPHER_AES_CTR;
	if (ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_EGRESS) {
		// The engine reads this as a signed 16-bit offset: 0xFF8E is 0x10000 - 114, so output
		// starts 114 bytes ahead of the data. The packet needs at least that much headroom.
		const uint16_t out = ZEDA2_SEC_FLC_OUT_ENCAP;
		memcpy(slot->flc + ZEDA2_SEC_FLC_OUT_OFFSET, &out, 2);
		ses->dir = 1;
		// Lives on the stack, so the builder must have taken the header bytes into the descriptor
		// by the time this function returns; only its address is put in the PDB.
		uint8_t hdr[IP4_HDR_LEN];
		outer_header(ipsec, hdr);
		ipsec_encap_pdb pdb{};
		pdb.options = IPSEC_ENCAP_OPTIONS;
		if (ctr) { /* RFC 3686: the SA's nonce, the block counter from 1 */
			memcpy(pdb.ctr.ctr_nonce, &ipsec.salt, 4);
			pdb.ctr.ctr_initial = 1;
		}
		pdb.spi = ipsec.spi;
		pdb.ip_hdr_len = IP4_HDR_LEN;
		pdb.ip_hdr = uint64_t(uintptr_t(hdr));
		return cnstr_shdsc_ipsec_new_encap(slot->desc, true, false, SHARE_SERIAL, pdb, ci, ai);
	}
	if (ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_INGRESS) {
		// Decapsulation leaves the output offset at the zero of the freshly allocated context.
		ses->dir = 0;
		ipsec_decap_pdb pdb{};
		pdb.options = IPSEC_DECAP_OPTIONS;
		if (ctr) {
			memcpy(pdb.ctr.salt, &ipsec.salt, 4);
			pdb.ctr.ctr_initial = 1;
		}
		return cnstr_shdsc_ipsec_new_decap(slot->desc, true, false, SHARE_SERIAL, pdb, ci, ai);
	}
	// Neither direction: the caller recognises this value together with the bad direction and
	// passes it on unchanged.
	return -EINVAL;
}

// Sets up an IPsec session in order: context, keys and algorithm codes, descriptor, and last the
// flow context, which needs the descriptor's length. On failure it returns with whatever it has
// allocated still attached to the session, for the caller to free.
int zeda2_sec_set_ipsec_session(ovx_cryptodev *dev, const ovx_security_session_conf *conf, zeda2_sec_session *ses)
{
	ZEDA2_SEC_TRACE();
	const ovx_crypto_sym_xform *x = conf->crypto_xform;
	if (x == nullptr || (x->type != OVX_CRYPTO_SYM_XFORM_CIPHER && x->type != OVX_CRYPTO_SYM_XFORM_AUTH &&
			     x->type != OVX_CRYPTO_SYM_XFORM_AEAD)) {
		ZEDA2_SEC_LOG(ERR, "XFORM not specified\n");
		return -EINVAL;
	}
	/* The protocol command takes no AEAD code: such an SA would fail at
	 * its first frame, so it is refused here. */
	if (x->type == OVX_CRYPTO_SYM_XFORM_AEAD) {
		ZEDA2_SEC_LOG(ERR, "zeda2_sec_ipsec_aead_init: IPsec with an AEAD transform is not supported\n");
		return -EOPNOTSUPP;
	}
	zeda2_sec_ctx *ctx = zeda2_sec_alloc_ctx(dev, sizeof(zeda2_sec_ctx), "No memory for priv CTXT\n");
	if (ctx == nullptr)
		return -ENOMEM;
	// Attached before anything else can fail, so that zeda2_sec_free_session finds the context on
	// every later error path.
	ses->ctx = ctx;
	ses->ctx_type = ZEDA2_SEC_IPSEC;
	rta_alg_info ci{}, ai{};
	int r = zeda2_sec_ipsec_proto_init(x, ses, &ci, &ai);
	if (r != 0) {
		ZEDA2_SEC_LOG(ERR, "Failed to process xform\n");
		return r;
	}
	zeda2_sec_flc_desc *slot = &ctx->fd_desc[0];
	const int len = build_ipsec(slot, ses, conf->ipsec, ci, ai);
	// Tests the direction as well as the code, since a builder could also return -EINVAL. An
	// unknown direction gives -EINVAL; a builder failure for a known direction is logged and
	// becomes -1.
	if (len == -EINVAL && conf->ipsec.direction > OVX_SECURITY_IPSEC_SA_DIR_INGRESS)
		return -EINVAL;
	if (len < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Invalid buffer length\n");
		return -1;
	}
	zeda2_sec_fill_flc(dev, slot, len, true);
	zeda2_sec_log_desc(__func__, slot->desc, len);
	return 0;
}

// Maps the API's cipher to the PDCP builders' own algorithm index, not to the protocol codes that
// ipsec_cipher yields.
bool pdcp_cipher(uint32_t algo, uint32_t *idx)
{
	switch (algo) {
	case OVX_CRYPTO_CIPHER_NULL: *idx = PDCP_CIPHER_TYPE_NULL; return true;
	case OVX_CRYPTO_CIPHER_SNOW3G_UEA2: *idx = PDCP_CIPHER_TYPE_SNOW; return true;
	case OVX_CRYPTO_CIPHER_AES_CTR: *idx = PDCP_CIPHER_TYPE_AES; return true;
	case OVX_CRYPTO_CIPHER_ZUC_EEA3: *idx = PDCP_CIPHER_TYPE_ZUC; return true;
	default:
		ZEDA2_SEC_LOG(ERR, "Crypto: Undefined Cipher specified %u\n", algo);
		return false;
	}
}

bool pdcp_auth(uint32_t algo, uint32_t *idx)
{
	switch (algo) {
	case OVX_CRYPTO_AUTH_NULL: *idx = PDCP_AUTH_TYPE_NULL; return true;
	case OVX_CRYPTO_AUTH_SNOW3G_UIA2: *idx = PDCP_AUTH_TYPE_SNOW; return true;
	case OVX_CRYPTO_AUTH_AES_CMAC: *idx = PDCP_AUTH_TYPE_AES; return true;
	case OVX_CRYPTO_AUTH_ZUC_EIA3: *idx = PDCP_AUTH_TYPE_ZUC; return true;
	default:
		ZEDA2_SEC_LOG(ERR, "Crypto: Unsupported auth alg %u\n", algo);
		return false;
	}
}

/* The control plane's descriptor (step 5): its length or a negative value. */
int build_cplane(zeda2_sec_flc_desc *slot, zeda2_sec_session *ses, const ovx_crypto_sym_xform *a,
		 const rta_alg_info &ci)
{
	// Checked before the key copy, so a wrong size costs no allocation. The user plane has no such
	// check here and hands its size to the builder.
	if (ses->pdcp.sn_size != PDCP_CPLANE_SN_SIZE) {
		ZEDA2_SEC_LOG(ERR, "PDCP Seq Num size should be 5 bits for cmode\n");
		return -1;
	}
	// Without an authentication transform the control plane runs with null authentication and an
	// empty key.
	uint32_t aidx = PDCP_AUTH_TYPE_NULL;
	ses->auth_alg = OVX_CRYPTO_AUTH_NULL;
	if (a != nullptr) {
		if (zeda2_sec_copy_key(&ses->auth_key, a->auth.key.data, a->auth.key.length, "auth") != 0)
			return -ENOMEM;
		ses->auth_alg = a->auth.algo;
		if (!pdcp_auth(ses->auth_alg, &aidx))
			return -1;
	}
	const rta_alg_info ai = key_info(aidx, 0, ses->auth_key);
	// The builder follows the direction taken from the cipher transform; the authentication
	// transform's operation is not consulted.
	return ses->dir ? shdsc_build_pdcp_cplane_encap(slot->desc, true, false, ses->pdcp.hfn, ses->pdcp.bearer,
							ses->pdcp.pkt_dir, ses->pdcp.hfn_threshold, ci, ai)
			: shdsc_build_pdcp_cplane_decap(slot->desc, true, false, ses->pdcp.hfn, ses->pdcp.bearer,
							ses->pdcp.pkt_dir, ses->pdcp.hfn_threshold, ci, ai);
}

// Sets up a PDCP session the same way as the IPsec one, errors included: what is attached to the
// session stays there for the caller to free.
int zeda2_sec_set_pdcp_session(ovx_cryptodev *dev, const ovx_security_session_conf *conf, zeda2_sec_session *ses)
{
	ZEDA2_SEC_TRACE();
	zeda2_sec_ctx *ctx = zeda2_sec_alloc_ctx(dev, sizeof(zeda2_sec_ctx), "No memory for priv CTXT\n");
	if (ctx == nullptr)
		return -ENOMEM;
	ses->ctx = ctx;
	const ovx_crypto_sym_xform *x = conf->crypto_xform, *c = nullptr, *a = nullptr;
	// A cipher is required, alone or next to an authentication transform in either order.
	// Authentication alone is refused with -EINVAL.
	if (x != nullptr && x->type == OVX_CRYPTO_SYM_XFORM_CIPHER &&
	    (x->next == nullptr || x->next->type == OVX_CRYPTO_SYM_XFORM_AUTH)) {
		c = x;
		a = x->next;
	} else if (x != nullptr && x->type == OVX_CRYPTO_SYM_XFORM_AUTH && x->next != nullptr &&
		   x->next->type == OVX_CRYPTO_SYM_XFORM_CIPHER) {
		a = x;
		c = x->next;
	} else {
		ZEDA2_SEC_LOG(ERR, "Invalid crypto type\n");
		return -EINVAL;
	}
	ses->ctx_type = ZEDA2_SEC_PDCP;
	if (zeda2_sec_copy_key(&ses->cipher_key, c->cipher.key.data, c->cipher.key.length, "cipher") != 0)
		return -ENOMEM;
	// 1 for encryption, 0 otherwise; this alone chooses between the encapsulation and
	// decapsulation builders on both planes.
	ses->dir = c->cipher.op == OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	ses->cipher_alg = c->cipher.algo;
	const ovx_security_pdcp_xform &p = conf->pdcp;
	ses->pdcp.domain = p.domain;
	ses->pdcp.bearer = uint8_t(p.bearer);
	ses->pdcp.pkt_dir = uint8_t(p.pkt_dir);
	ses->pdcp.sn_size = uint8_t(p.sn_size);
	ses->pdcp.hfn_override = 0; /* the configuration carries no per-frame override */
	ses->pdcp.hfn = p.hfn;
	ses->pdcp.hfn_threshold = p.hfn_threshold;
	uint32_t cidx = 0;
	if (!pdcp_cipher(ses->cipher_alg, &cidx))
		return -1;
	const rta_alg_info ci = key_info(cidx, 0, ses->cipher_key);
	zeda2_sec_flc_desc *slot = &ctx->fd_desc[0];
	int len;
	// The user-plane builders take the cipher only, so `a` matters just for the control plane.
	// From build_cplane, -1 and -ENOMEM are returned as they are; any other negative length falls
	// through to the log below and becomes -1.
	if (p.domain != OVX_SECURITY_PDCP_MODE_CONTROL)
		len = ses->dir ? cnstr_shdsc_pdcp_u_plane_encap(slot->desc, true, false, p.sn_size, p.hfn, uint32_t(p.bearer),
								p.pkt_dir, p.hfn_threshold, ci)
			       : cnstr_shdsc_pdcp_u_plane_decap(slot->desc, true, false, p.sn_size, p.hfn, uint32_t(p.bearer),
								p.pkt_dir, p.hfn_threshold, ci);
	else if ((len = build_cplane(slot, ses, a, ci)) == -1 || len == -ENOMEM)
		return len;
	if (len < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Invalid buffer length\n");
		return -1;
	}
	zeda2_sec_fill_flc(dev, slot, len, true);
	zeda2_sec_log_desc(__func__, slot->desc, len);
	return 0;
}

// The empty last entry ends the list for callers that walk it.
const ovx_security_capability zeda2_sec_security_cap[] = {
	caps::ipsec_protocol(OVX_SECURITY_IPSEC_SA_DIR_EGRESS, zeda2_sec_capabilities),
	caps::ipsec_protocol(OVX_SECURITY_IPSEC_SA_DIR_INGRESS, zeda2_sec_capabilities),
	caps::pdcp_protocol(OVX_SECURITY_PDCP_MODE_DATA, sec_engine_pdcp_capabilities),
	caps::pdcp_protocol(OVX_SECURITY_PDCP_MODE_CONTROL, sec_engine_pdcp_capabilities),
	{},
};

} // namespace

// Takes a session element from the pool, lets the protocol's setup fill it, and publishes it in
// sess only on success. This is the one place that undoes a failed setup, whichever step it
// stopped at.
int zeda2_sec_security_session_create(void *dev, ovx_security_session_conf *conf, ovx_security_session *sess,
				      ovx_mempool *mempool)
{
	zeda2_sec_session *ses = zeda2_sec_take_element(mempool);
	if (ses == nullptr)
		return -ENOMEM;
	auto *cdev = static_cast<ovx_cryptodev *>(dev);
	int r;
	switch (conf->protocol) {
	case OVX_SECURITY_PROTOCOL_IPSEC:
		r = zeda2_sec_set_ipsec_session(cdev, conf, ses);
		break;
	case OVX_SECURITY_PROTOCOL_PDCP:
		r = zeda2_sec_set_pdcp_session(cdev, conf, ses);
		break;
	default:
		// No setup has run yet, so the element owns no keys or context and goes straight back to
		// the pool.
		ovx_mempool_put(mempool, ses);
		return conf->protocol == OVX_SECURITY_PROTOCOL_MACSEC ? -EOPNOTSUPP : -EINVAL;
	}
	if (r != 0) {
		ZEDA2_SEC_LOG(ERR, "Failed to configure session parameters\n");
		// Keys and context go first: once the element is back in the pool, another caller may take
		// it and overwrite the pointers.
		zeda2_sec_free_session(ses);
		ovx_mempool_put(mempool, ses);
		return r;
	}
	sess->sess_private_data = ses;
	return 0;
}

int zeda2_sec_security_session_destroy(void *, ovx_security_session *sess)
{
	ZEDA2_SEC_TRACE();
	auto *ses = static_cast<zeda2_sec_session *>(sess->sess_private_data);
	// With no private data there is nothing to do, and since the pointer is cleared below, a
	// repeated destroy also returns 0.
	if (ses != nullptr) {
		zeda2_sec_free_session(ses);
		sess->sess_private_data = nullptr;
		// The pool is found from the element itself, as the session does not record it. This comes
		// last, after the keys are wiped and nothing in sess points at the element.
		ovx_mempool_put(ovx_mempool_from_obj(ses), ses);
	}
	return 0;
}

const ovx_security_capability *zeda2_sec_capabilities_get(void *)
{
	return zeda2_sec_security_cap;
}

} // namespace ovx::zeda2_sec
