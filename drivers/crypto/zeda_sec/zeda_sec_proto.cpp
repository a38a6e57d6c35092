/*
 * Look-aside protocol sessions of the zeda security-engine device: IPsec
 * ESP tunnel encapsulation and decapsulation, and PDCP for the control and
 * the user plane. Their descriptors are built at first use, like those of
 * symmetric sessions, from what the session keeps here.
 */
#include <errno.h>
#include <string.h>

#include "ovx_mempool.h"
#include "ovx_security.h"
#include "sec_desc_builders.h"
#include "sec_desc_caps.h"
#include "zeda_sec_priv.h"

using namespace ovx::sec_desc;

namespace ovx::zeda_sec {

namespace {

// Turns a security session request into a stored session record, and later turns that record into
// the shared descriptor the engine runs. zeda_sec_security_session_create takes a record from the
// mempool, has the IPsec or PDCP setter check the request and copy its keys and parameters, then
// attaches the input queues. The descriptor functions run later, from build_cdb_once when a queue
// slot is first bound, and work from the record alone, so whatever they need must be stored at
// creation. They return a descriptor length or a negative value. Destroying a session gives back
// its queues, wipes its keys and returns the record.
constexpr uint32_t IPSEC_ENCAP_OPTIONS = 0x3004002C; /* next header 4, the outer header inline in the PDB */
constexpr uint32_t IPSEC_DECAP_OPTIONS = 20u << 16;  /* an outer header of 20 bytes */
constexpr uint8_t IPPROTO_ESP_NUM = 50;
constexpr uint16_t IPSEC_MODE_CBC = 0x100, IPSEC_MODE_HMAC = 0x10;
constexpr unsigned IP4_HDR_LEN = 20;
constexpr uint32_t PDCP_CPLANE_SN_SIZE = 5;
constexpr size_t PDCP_INLINE_KEY_MAX = 132;

/* The one's complement of the one's-complement sum of the words as they lie in memory. */
uint16_t ip4_checksum(const uint8_t *h)
{
	// Ten words add up to at most 10 * 0xFFFF = 0x9FFF6, so 32 bits cannot overflow. The words are
	// loaded with memcpy because h is a byte array with no promised alignment.
	uint32_t sum = 0;
	for (unsigned i = 0; i < IP4_HDR_LEN; i += 2) {
		uint16_t w;
		memcpy(&w, h + i, 2);
		sum += w;
	}
	// The first fold can carry again, hence the second: 0x8FFFF gives 0xFFFF + 8 = 0x10007, which
	// folds to 0x0008.
	sum = (sum & 0xFFFF) + (sum >> 16);
	sum = (sum & 0xFFFF) + (sum >> 16);
	return uint16_t(~sum);
}

// Builds the IPv4 header template used for encapsulation. Fields not written here, such as the
// identification and the fragment bits, stay zero from the memset.
void outer_header(const ovx_security_ipsec_xform &ipsec, uint8_t h[IP4_HDR_LEN])
{
	memset(h, 0, IP4_HDR_LEN);
	// Version 4 and a header length of 5 four-byte words, which is 20 bytes without options.
	h[0] = 0x45;
	h[1] = ipsec.tunnel.dscp;
	// Low byte of the big-endian total length; the template counts the header alone, 0x0014.
	h[3] = IP4_HDR_LEN;
	h[8] = ipsec.tunnel.ttl;
	h[9] = IPPROTO_ESP_NUM;
	memcpy(h + 12, &ipsec.tunnel.src_ip, 4);
	memcpy(h + 16, &ipsec.tunnel.dst_ip, 4);
	// Computed last, because it covers the other fields and its own two bytes must still be zero.
	// No byte swap is needed: a one's-complement sum of swapped words is the swapped sum, so
	// storing it with memcpy gives the right wire order on either endianness.
	const uint16_t csum = ip4_checksum(h);
	memcpy(h + 10, &csum, 2);
}

// Must stay in step with the cipher switch in zeda_sec_prep_ipsec_cdb: an algorithm added here
// alone would pass creation and fail at first use. NULL is not listed because set_ipsec_session
// skips this check for it.
bool ipsec_cipher_ok(uint32_t algo)
{
	return algo == OVX_CRYPTO_CIPHER_3DES_CBC || algo == OVX_CRYPTO_CIPHER_AES_CBC || algo == OVX_CRYPTO_CIPHER_AES_CTR;
}

/* AES-CMAC has no code in the protocol descriptor: an SA would run with no
 * integrity, so it is refused with the other algorithms. */
bool ipsec_auth_ok(uint32_t algo)
{
	return algo == OVX_CRYPTO_AUTH_MD5_HMAC || algo == OVX_CRYPTO_AUTH_SHA1_HMAC ||
	       algo == OVX_CRYPTO_AUTH_SHA256_HMAC || algo == OVX_CRYPTO_AUTH_SHA384_HMAC ||
	       algo == OVX_CRYPTO_AUTH_SHA512_HMAC;
}

/* Step 3: 0, -ENOMEM or -1 after logging. */
int set_ipsec_session(const ovx_security_session_conf *conf, zeda_sec_session *ses)
{
	ZEDA_SEC_TRACE_AS("zeda_sec_set_ipsec_session");
	const ovx_security_ipsec_xform &ipsec = conf->ipsec;
	// Tested before a key is copied, so this return leaves no key material in ses.
	if (ipsec.proto != OVX_SECURITY_IPSEC_SA_PROTO_ESP) {
		ZEDA_SEC_LOG(ERR, "Crypto: only ESP is supported, SA protocol %u\n", ipsec.proto);
		return -EOPNOTSUPP;
	}
	const bool egress = ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_EGRESS;
	const ovx_crypto_sym_xform *x = conf->crypto_xform;
	// The chain is read in processing order: cipher then auth for egress, auth then cipher for
	// ingress. Either pointer may end up null when the chain is short.
	const ovx_crypto_sym_xform *c = egress ? x : (x != nullptr ? x->next : nullptr);
	const ovx_crypto_sym_xform *a = egress ? (x != nullptr ? x->next : nullptr) : x;
	ses->cipher_alg = OVX_CRYPTO_CIPHER_NULL;
	ses->auth_alg = OVX_CRYPTO_AUTH_NULL;
	if (c != nullptr && c->type == OVX_CRYPTO_SYM_XFORM_CIPHER && c->cipher.algo != OVX_CRYPTO_CIPHER_NULL) {
		// The copy comes before the algorithm check, so an error return can leave keys in ses. The
		// caller has to wipe the session on a non-zero result, as zeda_sec_security_session_create
		// does.
		if (zeda_sec_copy_key(&ses->cipher_key, c->cipher.key.data, c->cipher.key.length) != 0) {
			ZEDA_SEC_LOG(ERR, "No Memory for cipher key\n");
			return -ENOMEM;
		}
		ses->cipher_alg = c->cipher.algo;
		if (!ipsec_cipher_ok(ses->cipher_alg)) {
			ZEDA_SEC_LOG(ERR, "Crypto: Unsupported Cipher alg %u\n", ses->cipher_alg);
			return -1;
		}
	}
	if (a != nullptr && a->type == OVX_CRYPTO_SYM_XFORM_AUTH && a->auth.algo != OVX_CRYPTO_AUTH_NULL) {
		if (zeda_sec_copy_key(&ses->auth_key, a->auth.key.data, a->auth.key.length) != 0) {
			ZEDA_SEC_LOG(ERR, "No Memory for auth key\n");
			return -ENOMEM;
		}
		ses->auth_alg = a->auth.algo;
		ses->digest_length = a->auth.digest_length;
		if (!ipsec_auth_ok(ses->auth_alg)) {
			ZEDA_SEC_LOG(ERR, "Crypto: Unsupported auth alg %u\n", ses->auth_alg);
			return -1;
		}
	}
	ses->ipsec.spi = ipsec.spi;
	ses->ipsec.salt = ipsec.salt;
	// dir later selects the encapsulation (1) or decapsulation (0) builder, and the options are
	// stored in the field that builder reads.
	if (egress) {
		ses->ipsec.options = IPSEC_ENCAP_OPTIONS;
		outer_header(ipsec, ses->ipsec.ip4_hdr);
		ses->dir = 1;
	} else if (ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_INGRESS) {
		ses->ipsec.decap_options = IPSEC_DECAP_OPTIONS;
		ses->dir = 0;
	} else {
		return -1;
	}
	return 0;
}

/* Step 4: 0, -EINVAL, -ENOMEM or -1 after logging. */
int set_pdcp_session(const ovx_security_session_conf *conf, zeda_sec_session *ses)
{
	ZEDA_SEC_TRACE_AS("zeda_sec_set_pdcp_session");
	// Either part may come first, and the other may be absent; the order in the chain does not
	// decide the direction.
	const ovx_crypto_sym_xform *x = conf->crypto_xform, *c = nullptr, *a = nullptr;
	if (x != nullptr && x->type == OVX_CRYPTO_SYM_XFORM_CIPHER) {
		c = x;
		a = x->next;
	} else if (x != nullptr && x->type == OVX_CRYPTO_SYM_XFORM_AUTH) {
		a = x;
		c = x->next;
	} else {
		ZEDA_SEC_LOG(ERR, "Invalid crypto type\n");
		return -EINVAL;
	}
	ses->cipher_alg = OVX_CRYPTO_CIPHER_NULL;
	ses->auth_alg = OVX_CRYPTO_AUTH_NULL;
	// Encapsulation is the starting value; a cipher transform replaces it, encrypt giving 1 and
	// decrypt 0.
	ses->dir = 1;
	if (c != nullptr && c->type == OVX_CRYPTO_SYM_XFORM_CIPHER) {
		if (zeda_sec_copy_key(&ses->cipher_key, c->cipher.key.data, c->cipher.key.length) != 0) {
			ZEDA_SEC_LOG(ERR, "No Memory for cipher key\n");
			return -ENOMEM;
		}
		ses->cipher_alg = c->cipher.algo;
		ses->dir = c->cipher.op == OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	}
	const ovx_security_pdcp_xform &p = conf->pdcp;
	// The auth transform is read for the control plane alone. In the user plane auth_alg stays
	// NULL and no auth key is copied, which matches the user-plane builders: they take a single
	// key.
	if (p.domain == OVX_SECURITY_PDCP_MODE_CONTROL) {
		if (p.sn_size != PDCP_CPLANE_SN_SIZE) {
			ZEDA_SEC_LOG(ERR, "PDCP Seq Num size should be 5 bits for cmode\n");
			return -1;
		}
		if (a != nullptr && a->type == OVX_CRYPTO_SYM_XFORM_AUTH) {
			if (zeda_sec_copy_key(&ses->auth_key, a->auth.key.data, a->auth.key.length) != 0) {
				ZEDA_SEC_LOG(ERR, "No Memory for auth key\n");
				return -ENOMEM;
			}
			ses->auth_alg = a->auth.algo;
		}
	}
	ses->pdcp.domain = p.domain;
	ses->pdcp.bearer = uint8_t(p.bearer);
	ses->pdcp.pkt_dir = uint8_t(p.pkt_dir);
	ses->pdcp.sn_size = uint8_t(p.sn_size);
	ses->pdcp.hfn = p.hfn;
	ses->pdcp.hfn_threshold = p.hfn_threshold;
	return 0;
}

// Returns -1 for an algorithm without a PDCP id. Test the result before casting it to unsigned, or
// the descriptor would receive 0xFFFFFFFF as its type.
int pdcp_cipher_id(uint32_t algo)
{
	switch (algo) {
	case OVX_CRYPTO_CIPHER_NULL: return PDCP_CIPHER_TYPE_NULL;
	case OVX_CRYPTO_CIPHER_SNOW3G_UEA2: return PDCP_CIPHER_TYPE_SNOW;
	case OVX_CRYPTO_CIPHER_AES_CTR: return PDCP_CIPHER_TYPE_AES;
	case OVX_CRYPTO_CIPHER_ZUC_EEA3: return PDCP_CIPHER_TYPE_ZUC;
	default: return -1;
	}
}

// Follows the same -1 rule as pdcp_cipher_id. AES-CMAC does have an id here, unlike in the IPsec
// path.
int pdcp_auth_id(uint32_t algo)
{
	switch (algo) {
	case OVX_CRYPTO_AUTH_NULL: return PDCP_AUTH_TYPE_NULL;
	case OVX_CRYPTO_AUTH_SNOW3G_UIA2: return PDCP_AUTH_TYPE_SNOW;
	case OVX_CRYPTO_AUTH_AES_CMAC: return PDCP_AUTH_TYPE_AES;
	case OVX_CRYPTO_AUTH_ZUC_EIA3: return PDCP_AUTH_TYPE_ZUC;
	default: return -1;
	}
}

// Lets the descriptor functions make a filled record in one expression. zeda_sec_alg writes
// through an untyped pointer, so what it is given must be an rta_alg_info.
rta_alg_info alg(uint32_t type, uint16_t mode, const zeda_sec_key &k, bool inline_key)
{
	rta_alg_info a{};
	zeda_sec_alg(type, mode, k, inline_key, &a);
	return a;
}

} // namespace

const ovx_cryptodev_capabilities *const zeda_pdcp_capabilities = sec_desc::sec_engine_pdcp_capabilities;

namespace {
// The empty last entry marks the end: zeda_sec_capabilities_get returns the bare pointer without a
// count, so new entries go before it.
const ovx_security_capability zeda_sec_security_cap[] = {
	caps::ipsec_protocol(OVX_SECURITY_IPSEC_SA_DIR_EGRESS, sec_desc::sec_engine_capabilities),
	caps::ipsec_protocol(OVX_SECURITY_IPSEC_SA_DIR_INGRESS, sec_desc::sec_engine_capabilities),
	caps::pdcp_protocol(OVX_SECURITY_PDCP_MODE_DATA, sec_desc::sec_engine_pdcp_capabilities),
	caps::pdcp_protocol(OVX_SECURITY_PDCP_MODE_CONTROL, sec_desc::sec_engine_pdcp_capabilities),
	{},
};
} // namespace

int zeda_sec_prep_ipsec_cdb(zeda_sec_session *ses)
{
	// The null protocol codes are the defaults, so a NULL algorithm needs no code of its own, and
	// AES-CTR keeps mode 0.
	uint32_t ccode = OP_PCL_IPSEC_NULL, acode = OP_PCL_IPSEC_HMAC_NULL;
	uint16_t cmode = 0, amode = IPSEC_MODE_HMAC;
	switch (ses->cipher_alg) {
	case OVX_CRYPTO_CIPHER_NULL: break;
	case OVX_CRYPTO_CIPHER_3DES_CBC: ccode = OP_PCL_IPSEC_3DES; cmode = IPSEC_MODE_CBC; break;
	case OVX_CRYPTO_CIPHER_AES_CBC: ccode = OP_PCL_IPSEC_AES_CBC; cmode = IPSEC_MODE_CBC; break;
	case OVX_CRYPTO_CIPHER_AES_CTR: ccode = OP_PCL_IPSEC_AES_CTR; break;
	default: ZEDA_SEC_LOG(ERR, "unsupported cipher alg %d\n", int(ses->cipher_alg)); return -1;
	}
	switch (ses->auth_alg) {
	case OVX_CRYPTO_AUTH_NULL: ses->digest_length = 0; amode = 0; break;
	// The code picked here also fixes the length of the truncated tag: 96 bits (12 bytes) for MD5
	// and SHA1, 128 bits (16 bytes) for SHA256. digest_length is not passed to the builder.
	case OVX_CRYPTO_AUTH_MD5_HMAC: acode = OP_PCL_IPSEC_HMAC_MD5_96; break;
	case OVX_CRYPTO_AUTH_SHA1_HMAC: acode = OP_PCL_IPSEC_HMAC_SHA1_96; break;
	case OVX_CRYPTO_AUTH_SHA256_HMAC: acode = OP_PCL_IPSEC_HMAC_SHA2_256_128; break;
	case OVX_CRYPTO_AUTH_SHA384_HMAC: acode = OP_PCL_IPSEC_HMAC_SHA2_384_192; break;
	case OVX_CRYPTO_AUTH_SHA512_HMAC: acode = OP_PCL_IPSEC_HMAC_SHA2_512_256; break;
	default: ZEDA_SEC_LOG(ERR, "unsupported auth alg %u\n", ses->auth_alg); return -1;
	}
	uint32_t mask = 0;
	if (zeda_sec_key_mask(ses, &mask) != 0)
		return -1;
	// Bit 0 of the mask stands for the cipher key and bit 1 for the auth key. A mask of 1 places
	// the cipher key in the descriptor and refers to the auth key by physical address.
	const rta_alg_info ci = alg(ccode, cmode, ses->cipher_key, mask & 1);
	const rta_alg_info ai = alg(acode, amode, ses->auth_key, (mask & 2) != 0);
	const bool ctr = ses->cipher_alg == OVX_CRYPTO_CIPHER_AES_CTR;
	if (ses->dir) {
		ipsec_encap_pdb pdb{};
		pdb.options = ses->ipsec.options;
		if (ctr) { /* RFC 3686: the SA's salt as nonce, the block counter from 1 */
			memcpy(pdb.ctr.ctr_nonce, &ses->ipsec.salt, 4);
			pdb.ctr.ctr_initial = 1;
		}
		pdb.spi = ses->ipsec.spi;
		pdb.ip_hdr_len = IP4_HDR_LEN;
		// A process address, not one from zeda_mem_vtop, because the header bytes go inline into
		// the PDB.
		pdb.ip_hdr = uint64_t(uintptr_t(ses->ipsec.ip4_hdr));
		return cnstr_shdsc_ipsec_new_encap(ses->cdb.sh_desc, true, true, SHARE_SERIAL, pdb, ci, ai);
	}
	ipsec_decap_pdb pdb{};
	pdb.options = ses->ipsec.decap_options;
	// Salt and starting counter must equal those used for encapsulation, or the CTR keystream
	// differs and the payload decrypts to garbage.
	if (ctr) {
		memcpy(pdb.ctr.salt, &ses->ipsec.salt, 4);
		pdb.ctr.ctr_initial = 1;
	}
	return cnstr_shdsc_ipsec_new_decap(ses->cdb.sh_desc, true, true, SHARE_SERIAL, pdb, ci, ai);
}

int zeda_sec_prep_pdcp_cdb(zeda_sec_session *ses)
{
	const int cid = pdcp_cipher_id(ses->cipher_alg);
	if (cid < 0) {
		ZEDA_SEC_LOG(ERR, "Crypto: Undefined Cipher specified %u\n", ses->cipher_alg);
		return -1;
	}
	uint32_t *d = ses->cdb.sh_desc;
	const auto &p = ses->pdcp;
	if (p.domain == OVX_SECURITY_PDCP_MODE_CONTROL) {
		const int aid = pdcp_auth_id(ses->auth_alg);
		if (aid < 0) {
			ZEDA_SEC_LOG(ERR, "Crypto: Unsupported auth alg %u\n", ses->auth_alg);
			return -1;
		}
		// Two keys compete for room in a control-plane descriptor, so their placement is decided
		// together.
		uint32_t mask = 0;
		if (zeda_sec_key_mask(ses, &mask) != 0)
			return -1;
		const rta_alg_info ci = alg(uint32_t(cid), 0, ses->cipher_key, mask & 1);
		const rta_alg_info ai = alg(uint32_t(aid), 0, ses->auth_key, (mask & 2) != 0);
		return ses->dir ? shdsc_build_pdcp_cplane_encap(d, true, true, p.hfn, p.bearer, p.pkt_dir, p.hfn_threshold, ci, ai)
				: shdsc_build_pdcp_cplane_decap(d, true, true, p.hfn, p.bearer, p.pkt_dir, p.hfn_threshold, ci, ai);
	}
	// With one key a plain length test is enough: 16 bytes go inline, 133 bytes would be
	// referenced by physical address.
	const rta_alg_info ci = alg(uint32_t(cid), 0, ses->cipher_key, ses->cipher_key.length <= PDCP_INLINE_KEY_MAX);
	return ses->dir ? cnstr_shdsc_pdcp_u_plane_encap(d, true, true, p.sn_size, p.hfn, p.bearer, p.pkt_dir,
							 p.hfn_threshold, ci)
			: cnstr_shdsc_pdcp_u_plane_decap(d, true, true, p.sn_size, p.hfn, p.bearer, p.pkt_dir,
							 p.hfn_threshold, ci);
}

int zeda_sec_security_session_create(void *dev, ovx_security_session_conf *conf, ovx_security_session *sess,
				     ovx_mempool *mempool)
{
	void *obj = nullptr;
	if (mempool == nullptr || ovx_mempool_get(mempool, &obj) != 0) {
		ZEDA_SEC_LOG(ERR, "Couldn't get object from session mempool\n");
		return -ENOMEM;
	}
	// The record was taken before the protocol was looked at, so it has to go back here. Nothing
	// has been written to it yet, so there is nothing to wipe.
	if (conf->protocol != OVX_SECURITY_PROTOCOL_IPSEC && conf->protocol != OVX_SECURITY_PROTOCOL_PDCP) {
		ovx_mempool_put(mempool, obj);
		return conf->protocol == OVX_SECURITY_PROTOCOL_MACSEC ? -EOPNOTSUPP : -EINVAL;
	}
	auto *ses = static_cast<zeda_sec_session *>(obj);
	// A mempool object still holds bytes from its last use. Without this, a failing setup would
	// make zeda_sec_session_wipe follow stale key and queue pointers.
	memset(ses, 0, sizeof(*ses));
	ses->proto_alg = conf->protocol;
	auto *in = static_cast<zeda_sec_internals *>(static_cast<ovx_cryptodev *>(dev)->data->dev_private);
	int r = conf->protocol == OVX_SECURITY_PROTOCOL_IPSEC ? set_ipsec_session(conf, ses) : set_pdcp_session(conf, ses);
	// Queues are shared by the device's sessions and limited in number, so they are claimed once
	// everything else has succeeded. A failed attach has already given back what it took.
	if (r == 0) {
		ses->ctx_pool = in->ctx_pool;
		r = zeda_sec_attach_queues(in, ses);
	}
	if (r != 0) {
		ZEDA_SEC_LOG(ERR, "failed to configure session parameters\n");
		zeda_sec_session_wipe(in, ses);
		ovx_mempool_put(mempool, obj);
		return r;
	}
	sess->sess_private_data = ses;
	return 0;
}

int zeda_sec_security_session_destroy(void *dev, ovx_security_session *sess)
{
	ZEDA_SEC_TRACE();
	auto *ses = static_cast<zeda_sec_session *>(sess->sess_private_data);
	if (ses != nullptr) {
		// The wipe must precede the put, since the pool may hand the record out again at once. The
		// pool is found from the object itself, not from a field the wipe clears. A null pointer
		// makes a repeated destroy do nothing.
		zeda_sec_session_wipe(static_cast<zeda_sec_internals *>(static_cast<ovx_cryptodev *>(dev)->data->dev_private), ses);
		sess->sess_private_data = nullptr;
		ovx_mempool_put(ovx_mempool_from_obj(ses), ses);
	}
	return 0;
}

const ovx_security_capability *zeda_sec_capabilities_get(void *)
{
	return zeda_sec_security_cap;
}

} // namespace ovx::zeda_sec
