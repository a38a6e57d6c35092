/*
 * Sessions of the job-ring device and the shared descriptors built for
 * them. Key copies and descriptor blocks are wiped before they are freed:
 * they hold keys.
 */
#include <errno.h>
#include <string.h>

#include "caam_jr_pvt.h"
#include "ovx_byteorder.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_security.h"

using namespace ovx::sec_desc;

namespace ovx::caam_jr {

namespace {

/* Room for keys in a descriptor, and the cost of a key by reference. */
constexpr uint32_t IPSEC_ENCAP_OPTIONS = 0x2004002C; /* next header 4, outer header in the PDB */
// The upper half holds 0x14, which is the 20 bytes of the outer header; it has to agree with the
// size of ip4_hdr.
constexpr uint32_t IPSEC_DECAP_OPTIONS = 0x00140000; /* outer header of 20 bytes */
constexpr uint8_t IPPROTO_ESP_NUM = 50, IPPROTO_AH_NUM = 51;

void free_key(caam_jr_key *k)
{
	if (k->data != nullptr) {
		// explicit_bzero is used because a plain memset just before the free may be optimised
		// away. It needs the old length, so the fields are reset only afterwards; with them reset,
		// a second call does nothing.
		explicit_bzero(k->data, k->length);
		ovx_free(k->data);
	}
	k->data = nullptr;
	k->length = 0;
}

void free_keys(caam_jr_session *ses)
{
	free_key(&ses->cipher_key);
	free_key(&ses->auth_key);
}

/* 0, or -ENOMEM after logging `what`. */
int copy_key(caam_jr_key *k, const ovx_crypto_key &src, const char *what)
{
	// The old data pointer is overwritten without being freed, so the key must be empty on entry,
	// as it is in a fresh record. A zero-length key succeeds with a null pointer.
	k->length = src.length;
	if (src.length == 0)
		return 0;
	k->data = static_cast<uint8_t *>(ovx_zmalloc(nullptr, src.length, 64));
	if (k->data == nullptr) {
		// The length goes back to 0 so that the record never claims key bytes it does not have.
		k->length = 0;
		CAAM_JR_LOG(ERR, "No Memory for %s key\n\n", what);
		return -ENOMEM;
	}
	memcpy(k->data, src.data, src.length);
	return 0;
}

int take_cipher(caam_jr_session *ses, const ovx_crypto_cipher_xform &c)
{
	ses->cipher_alg = c.algo;
	// Only the length and offset of the IV are kept, not any IV bytes.
	ses->iv.length = c.iv.length;
	ses->iv.offset = c.iv.offset;
	return copy_key(&ses->cipher_key, c.key, "cipher");
}

int take_auth(caam_jr_session *ses, const ovx_crypto_auth_xform &a)
{
	ses->auth_alg = a.algo;
	ses->digest_length = a.digest_length;
	return copy_key(&ses->auth_key, a.key, "auth");
}

/* Cipher then auth (the cipher encrypts) or auth then cipher (it decrypts):
 * 0, -EINVAL or -ENOMEM. */
int take_chain(caam_jr_session *ses, const ovx_crypto_sym_xform *first, const ovx_crypto_sym_xform *second)
{
	const bool cipher_first = first->type == OVX_CRYPTO_SYM_XFORM_CIPHER;
	const ovx_crypto_sym_xform *c = cipher_first ? first : second, *a = cipher_first ? second : first;
	// This is tested before any key is copied, so a refused order leaves nothing behind. Cipher
	// first must encrypt and auth first must decrypt; auth followed by an encrypting cipher
	// returns -EINVAL.
	if (c->cipher.op != (cipher_first ? OVX_CRYPTO_CIPHER_OP_ENCRYPT : OVX_CRYPTO_CIPHER_OP_DECRYPT)) {
		CAAM_JR_LOG(ERR, "Not supported: Auth then Cipher\n");
		return -EINVAL;
	}
	// The two halves are taken in chain order and the second is skipped if the first fails. A key
	// already copied stays in the record, and the caller frees it through put_back().
	int ret = cipher_first ? take_cipher(ses, c->cipher) : take_auth(ses, a->auth);
	if (ret == 0)
		ret = cipher_first ? take_auth(ses, a->auth) : take_cipher(ses, c->cipher);
	ses->dir = cipher_first && a->auth.op == OVX_CRYPTO_AUTH_OP_GENERATE;
	return ret;
}

/* Reads the transform chain into the record: 0, -EINVAL or -ENOMEM. */
int caam_jr_set_session_parameters(const ovx_crypto_sym_xform *xform, caam_jr_session *ses)
{
	CAAM_JR_LOG(INFO, "%s():  >>\n", __func__);
	const ovx_crypto_sym_xform *next = xform != nullptr ? xform->next : nullptr;
	// The default result for a chain that matches no branch below, such as one of three transforms
	// or two ciphers. The branches that match replace it.
	int ret = -EINVAL;
	if (xform == nullptr) {
		CAAM_JR_LOG(ERR, "Invalid crypto type\n");
		return -EINVAL;
	}
	if (xform->type == OVX_CRYPTO_SYM_XFORM_CIPHER && next == nullptr) {
		ret = take_cipher(ses, xform->cipher);
		// The half that is absent is set to the NULL algorithm explicitly, so the record does not
		// depend on what a zero in that field would mean.
		ses->auth_alg = OVX_CRYPTO_AUTH_NULL;
		ses->dir = xform->cipher.op == OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	} else if (xform->type == OVX_CRYPTO_SYM_XFORM_AUTH && next == nullptr) {
		ret = take_auth(ses, xform->auth);
		ses->cipher_alg = OVX_CRYPTO_CIPHER_NULL;
		ses->dir = xform->auth.op == OVX_CRYPTO_AUTH_OP_GENERATE;
	} else if (next != nullptr && next->next == nullptr && ((xform->type == OVX_CRYPTO_SYM_XFORM_CIPHER &&
					     next->type == OVX_CRYPTO_SYM_XFORM_AUTH) ||
					    (xform->type == OVX_CRYPTO_SYM_XFORM_AUTH &&
					     next->type == OVX_CRYPTO_SYM_XFORM_CIPHER))) {
		ret = take_chain(ses, xform, next);
	} else if (xform->type == OVX_CRYPTO_SYM_XFORM_AEAD && next == nullptr) {
		// An AEAD key is stored in cipher_key, the auth key stays empty, and cipher_alg and
		// auth_alg keep the zeros of the fresh record. The length of the additional data goes to
		// auth_only_len.
		ses->aead_alg = xform->aead.algo;
		ses->iv.length = xform->aead.iv.length;
		ses->iv.offset = xform->aead.iv.offset;
		ses->auth_only_len = xform->aead.aad_length;
		ses->digest_length = xform->aead.digest_length;
		ses->dir = xform->aead.op == OVX_CRYPTO_AEAD_OP_ENCRYPT;
		ret = copy_key(&ses->cipher_key, xform->aead.key, "aead");
	} else {
		CAAM_JR_LOG(ERR, "Invalid crypto type\n");
	}
	return ret;
}

void put_back(caam_jr_session *ses)
{
	// The order matters: the keys and the descriptor block are reached through pointers in the
	// record, so they go before it is wiped, and the record goes to the pool last because another
	// thread may take it at once. The pool is found from the object, so callers need not pass it.
	// A partly filled record is fine, as null pointers are skipped.
	free_keys(ses);
	caam_jr_cdb_release(ses->cdb);
	explicit_bzero(ses, sizeof(*ses));
	ovx_mempool_put(ovx_mempool_from_obj(ses), ses);
}

caam_jr_job_ring *ring_of_dev(ovx_cryptodev *dev)
{
	return static_cast<caam_jr_job_ring *>(dev->data->dev_private);
}

/* A zeroed record from the session pool, or null after logging. */
caam_jr_session *take_record(ovx_mempool *mempool)
{
	void *obj = nullptr;
	if (mempool == nullptr || ovx_mempool_get(mempool, &obj) != 0) {
		CAAM_JR_LOG(ERR, "Couldn't get object from session mempool\n");
		return nullptr;
	}
	auto *ses = static_cast<caam_jr_session *>(obj);
	// Pool objects can hold old contents. The zeroing gives null key and block pointers, which
	// copy_key() and put_back() rely on when a set-up fails half way.
	memset(ses, 0, sizeof(*ses));
	return ses;
}

} // namespace

void caam_jr_cdb_release(struct caam_jr_cdb *cdb)
{
	if (cdb == nullptr)
		return;
	// Jobs on the ring still point at this block, so it cannot be freed while the count is not 0;
	// it is only marked retired. Either way the caller gives up its pointer and must not use the
	// block again.
	if (__atomic_load_n(&cdb->in_flight, __ATOMIC_ACQUIRE) != 0) {
		cdb->retired = 1; /* the dequeue of its last job frees it */
		return;
	}
	explicit_bzero(cdb, sizeof(*cdb));
	ovx_free(cdb);
}

int caam_jr_session_configure(struct ovx_cryptodev *dev, struct ovx_crypto_sym_xform *xform,
			      struct ovx_cryptodev_sym_session *sess, struct ovx_mempool *mempool)
{
	caam_jr_session *ses = take_record(mempool);
	if (ses == nullptr)
		return -ENOMEM;
	// On failure the record may already own a key copy, so it goes back through put_back() and not
	// straight to the pool. The session's slot is written only after everything has succeeded.
	const int ret = caam_jr_set_session_parameters(xform, ses);
	if (ret != 0) {
		CAAM_JR_LOG(ERR, "failed to configure session parameters\n");
		put_back(ses);
		return ret == -ENOMEM ? -ENOMEM : -EINVAL;
	}
	// The context pool belongs to the device's ring and is only borrowed by the session. The queue
	// pair and the descriptor block are still null here; attaching the session sets the one and
	// prepares the other.
	ses->ctx_pool = ring_of_dev(dev)->ctx_pool;
	sess->sess_private_data[cryptodev_driver_id] = ses;
	return 0;
}

void caam_jr_session_clear(struct ovx_cryptodev *, struct ovx_cryptodev_sym_session *sess)
{
	auto *ses = static_cast<caam_jr_session *>(sess->sess_private_data[cryptodev_driver_id]);
	if (ses == nullptr)
		return;
	// The slot is emptied before the record is given back, so a second clear finds null and
	// returns.
	sess->sess_private_data[cryptodev_driver_id] = nullptr;
	put_back(ses);
}

namespace {

uint16_t ip4_checksum(const uint8_t *h, size_t len)
{
	// Adds the header as big-endian 16-bit words; an odd last byte would be left out. The checksum
	// field itself must be 0 while this runs.
	uint32_t sum = 0;
	for (size_t i = 0; i + 1 < len; i += 2)
		sum += uint32_t(h[i]) << 8 | h[i + 1];
	// One fold may carry again, hence the loop: 0x2FFFE becomes 0x10000, then 0x1, and the
	// complement returned is 0xFFFE.
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return uint16_t(~sum);
}

void fill_outer_header(caam_jr_session *ses, const ovx_security_ipsec_xform &ipsec)
{
	uint8_t *h = ses->ip4_hdr;
	memset(h, 0, sizeof(ses->ip4_hdr));
	// Version 4 and a header of 5 words, which is 20 bytes without options.
	h[0] = 0x45;
	h[1] = ipsec.tunnel.dscp;
	// The length covers the header alone, with no payload; its high byte stays 0 from the memset.
	h[3] = sizeof(ses->ip4_hdr); /* total length 20 */
	h[8] = ipsec.tunnel.ttl;
	h[9] = ipsec.proto == OVX_SECURITY_IPSEC_SA_PROTO_ESP ? IPPROTO_ESP_NUM : IPPROTO_AH_NUM;
	// The addresses are copied byte for byte, so the SA has to supply them in network order
	// already.
	memcpy(h + 12, &ipsec.tunnel.src_ip, 4);
	memcpy(h + 16, &ipsec.tunnel.dst_ip, 4);
	// Computed last, when all other fields are set and bytes 10 and 11 are still 0; a later change
	// to the header would make it wrong. The result is stored high byte first, whatever the
	// processor's order.
	const uint16_t csum = ip4_checksum(h, sizeof(ses->ip4_hdr));
	h[10] = uint8_t(csum >> 8);
	h[11] = uint8_t(csum);
}

/* The algorithms an IPsec session takes: 0, or -1 after logging. */
int check_ipsec_algs(const caam_jr_session *ses)
{
	switch (ses->auth_alg) {
	case OVX_CRYPTO_AUTH_NULL: case OVX_CRYPTO_AUTH_AES_CMAC: case OVX_CRYPTO_AUTH_MD5_HMAC:
	case OVX_CRYPTO_AUTH_SHA1_HMAC: case OVX_CRYPTO_AUTH_SHA256_HMAC: case OVX_CRYPTO_AUTH_SHA384_HMAC:
	case OVX_CRYPTO_AUTH_SHA512_HMAC:
		break;
	default:
		// The range only selects the wording, a known but unsupported algorithm or an undefined
		// one; both are refused.
		if (ses->auth_alg >= 1 && ses->auth_alg <= 20)
			CAAM_JR_LOG(ERR, "Crypto: Unsupported auth alg %u\n\n", ses->auth_alg);
		else
			CAAM_JR_LOG(ERR, "Crypto: Undefined Auth specified %u\n\n", ses->auth_alg);
		return -1;
	}
	// A NULL cipher is refused here although NULL authentication is accepted above, so an IPsec
	// session always encrypts.
	switch (ses->cipher_alg) {
	case OVX_CRYPTO_CIPHER_3DES_CBC: case OVX_CRYPTO_CIPHER_AES_CBC: case OVX_CRYPTO_CIPHER_AES_CTR:
		return 0;
	case OVX_CRYPTO_CIPHER_NULL: case OVX_CRYPTO_CIPHER_3DES_ECB: case OVX_CRYPTO_CIPHER_AES_ECB:
	case OVX_CRYPTO_CIPHER_KASUMI_F8: case OVX_CRYPTO_CIPHER_SNOW3G_UEA2:
		CAAM_JR_LOG(ERR, "Crypto: Unsupported Cipher alg %u\n\n", ses->cipher_alg);
		return -1;
	default:
		CAAM_JR_LOG(ERR, "Crypto: Undefined Cipher specified %u\n\n", ses->cipher_alg);
		return -1;
	}
}

/* The PDBs of the SA: 0, or -1 for a direction that is neither. */
int fill_pdbs(caam_jr_session *ses, const ovx_security_ipsec_xform &ipsec)
{
	const bool ctr = ses->cipher_alg == OVX_CRYPTO_CIPHER_AES_CTR;
	const uint32_t nonce = ipsec.salt; /* RFC 3686: the nonce, as the SA gives its bytes */
	// Only the PDB of the SA's own direction is filled; the other keeps the zeros of the fresh
	// record. The salt matters for AES-CTR alone and is ignored for the CBC ciphers.
	if (ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_EGRESS) {
		memset(&ses->encap_pdb, 0, sizeof(ses->encap_pdb));
		ses->encap_pdb.options = IPSEC_ENCAP_OPTIONS;
		if (ctr) {
			memcpy(ses->encap_pdb.ctr.ctr_nonce, &nonce, 4);
			// RFC 3686 starts the block counter at 1, not 0.
			ses->encap_pdb.ctr.ctr_initial = 1;
		}
		ses->encap_pdb.spi = ipsec.spi;
		ses->encap_pdb.ip_hdr_len = sizeof(ses->ip4_hdr);
		fill_outer_header(ses, ipsec);
		ses->dir = 1;
		return 0;
	}
	if (ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_INGRESS) {
		memset(&ses->decap_pdb, 0, sizeof(ses->decap_pdb));
		ses->decap_pdb.options = IPSEC_DECAP_OPTIONS;
		if (ctr) {
			memcpy(ses->decap_pdb.ctr.salt, &nonce, 4);
			ses->decap_pdb.ctr.ctr_initial = 1;
		}
		ses->dir = 0;
		return 0;
	}
	return -1;
}

/* Steps 4 to 8 of an IPsec session: 0, -EINVAL, -ENOMEM or -1. */
int caam_jr_set_ipsec_session(caam_jr_session *ses, const ovx_security_session_conf *conf)
{
	CAAM_JR_LOG(INFO, "%s():  >>\n", __func__);
	const ovx_crypto_sym_xform *first = conf->crypto_xform;
	const ovx_crypto_sym_xform *second = first != nullptr ? first->next : nullptr;
	const bool egress = conf->ipsec.direction == OVX_SECURITY_IPSEC_SA_DIR_EGRESS;
	// The chain has to follow the order of processing: cipher then auth for egress, auth then
	// cipher for ingress. An ingress chain with the cipher first puts the auth transform in `c`,
	// so the type test returns -EINVAL.
	const ovx_crypto_sym_xform *c = egress ? first : second, *a = egress ? second : first;
	if (c == nullptr || a == nullptr || c->type != OVX_CRYPTO_SYM_XFORM_CIPHER ||
	    a->type != OVX_CRYPTO_SYM_XFORM_AUTH)
		return -EINVAL;
	ses->proto_alg = OVX_SECURITY_PROTOCOL_IPSEC;
	ses->cipher_alg = c->cipher.algo;
	ses->auth_alg = a->auth.algo;
	int ret = copy_key(&ses->cipher_key, c->cipher.key, "cipher");
	if (ret == 0)
		ret = copy_key(&ses->auth_key, a->auth.key, "auth");
	if (ret != 0)
		return ret;
	// The keys are already copied at this point; a refusal leaves them in the record for the
	// caller's put_back() to wipe and free.
	if (check_ipsec_algs(ses) != 0 || fill_pdbs(ses, conf->ipsec) != 0)
		return -1;
	return 0;
}

} // namespace

int caam_jr_security_session_create(void *dev, struct ovx_security_session_conf *conf,
				    struct ovx_security_session *sess, struct ovx_mempool *mempool)
{
	caam_jr_session *ses = take_record(mempool);
	if (ses == nullptr)
		return -ENOMEM;
	// The protocol tests come before anything is copied. The record still holds only zeros, so it
	// can go straight back to the pool without put_back().
	if (conf->protocol != OVX_SECURITY_PROTOCOL_IPSEC) {
		ovx_mempool_put(mempool, ses);
		// MACsec is a known protocol that is not offered here and gets -EOPNOTSUPP; any other
		// value is an invalid argument.
		return conf->protocol == OVX_SECURITY_PROTOCOL_MACSEC ? -EOPNOTSUPP : -EINVAL;
	}
	/* Only ESP is built: an AH SA would send ESP packets under AH's number. */
	if (conf->ipsec.proto != OVX_SECURITY_IPSEC_SA_PROTO_ESP) {
		CAAM_JR_LOG(ERR, "IPsec protocol %u not supported, only ESP\n", conf->ipsec.proto);
		ovx_mempool_put(mempool, ses);
		return -EOPNOTSUPP;
	}
	const int ret = caam_jr_set_ipsec_session(ses, conf);
	if (ret != 0) {
		CAAM_JR_LOG(ERR, "failed to configure session parameters\n");
		put_back(ses);
		// The code is passed on unchanged, so callers can see -1 for a refused algorithm or
		// direction besides -EINVAL and -ENOMEM. Test for non-zero rather than for particular
		// values.
		return ret;
	}
	ses->ctx_pool = ring_of_dev(static_cast<ovx_cryptodev *>(dev))->ctx_pool;
	sess->sess_private_data = ses;
	return 0;
}

int caam_jr_security_session_destroy(void *, struct ovx_security_session *sess)
{
	CAAM_JR_LOG(INFO, "%s():  >>\n", __func__);
	auto *ses = static_cast<caam_jr_session *>(sess->sess_private_data);
	// A session without a record is not an error: nothing is freed and 0 is returned. Clearing the
	// pointer first makes a repeated destroy harmless.
	if (ses != nullptr) {
		sess->sess_private_data = nullptr;
		put_back(ses);
	}
	return 0;
}

int caam_jr_qp_attach_sess(struct ovx_cryptodev *dev, uint16_t qp_id, void *ses)
{
	CAAM_JR_LOG(INFO, "%s():  >>\n", __func__);
	auto *s = static_cast<caam_jr_session *>(ses);
	// qp_id is used as an index without a range test, so the caller must name a queue pair that
	// has been set up.
	s->qp = static_cast<caam_jr_queue_pair *>(dev->data->queue_pairs[qp_id]);
	const int ret = caam_jr_prep_cdb(s);
	if (ret != 0)
		CAAM_JR_LOG(ERR, "error while preparing cdb\n\n");
	return ret;
}

int caam_jr_qp_detach_sess(struct ovx_cryptodev *, uint16_t, void *ses)
{
	CAAM_JR_LOG(INFO, "%s():  >>\n", __func__);
	auto *s = static_cast<caam_jr_session *>(ses);
	// The release may leave the block to jobs still on the ring. The pointer is cleared at once
	// all the same, or the later put_back() would release the block a second time. The keys stay
	// in the record, so the session can be attached again.
	caam_jr_cdb_release(s->cdb);
	s->cdb = nullptr;
	s->qp = nullptr;
	return 0;
}

} // namespace ovx::caam_jr
