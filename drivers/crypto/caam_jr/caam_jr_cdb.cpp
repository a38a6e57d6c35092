/* The shared descriptor of a session, built into its context descriptor block. */
#include <errno.h>
#include <string.h>

#include "caam_jr_pvt.h"
#include "ovx_malloc.h"
#include "ovx_security.h"

using namespace ovx::sec_desc;

namespace ovx::caam_jr {

namespace {

// Turns a session's algorithms, keys and direction into the shared descriptor that its jobs run.
// caam_jr_prep_cdb() replaces the session's block, has the two lookup functions translate the
// cipher and auth algorithms, and passes the results to build(), which picks a descriptor
// constructor by the kind of session. The resulting length goes into the block's header byte,
// where the datapath reads it for the job header. On failure the session is left without a block,
// which the datapath takes as a reason to try again.
constexpr int CAAM_DESC_KEY_ROOM = 132;
constexpr uint8_t CDB_LEN_MASK = 0x7F;

// sel holds an algorithm selector for a plain session and an IPsec protocol code for an IPsec one,
// where mode stays 0. ok is needed because sel 0 is also the valid answer for "no algorithm".
struct alg_sel {
	uint32_t sel;
	uint16_t mode;
	bool ok;
};

alg_sel caam_cipher_alg(const caam_jr_session *ses)
{
	const bool ipsec = ses->proto_alg == OVX_SECURITY_PROTOCOL_IPSEC;
	switch (ses->cipher_alg) {
	case OVX_CRYPTO_CIPHER_3DES_CBC:
		return ipsec ? alg_sel{OP_PCL_IPSEC_3DES, 0, true} : alg_sel{OP_ALG_ALGSEL_3DES, OP_ALG_AAI_CBC, true};
	case OVX_CRYPTO_CIPHER_AES_CBC:
		return ipsec ? alg_sel{OP_PCL_IPSEC_AES_CBC, 0, true} : alg_sel{OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, true};
	case OVX_CRYPTO_CIPHER_AES_CTR:
		return ipsec ? alg_sel{OP_PCL_IPSEC_AES_CTR, 0, true} : alg_sel{OP_ALG_ALGSEL_AES, OP_ALG_AAI_CTR, true};
	case OVX_CRYPTO_CIPHER_NULL:
	case 0: /* an AEAD session */
		return {0, 0, true};
	default:
		CAAM_JR_LOG(INFO, "%s(): unsupported cipher alg %d\n", __func__, int(ses->cipher_alg));
		return {0, 0, false};
	}
}

alg_sel caam_auth_alg(const caam_jr_session *ses)
{
	const bool ipsec = ses->proto_alg == OVX_SECURITY_PROTOCOL_IPSEC;
	struct row {
		uint32_t algo, sel, pcl;
	};
	static const row rows[] = {
		{OVX_CRYPTO_AUTH_MD5_HMAC, OP_ALG_ALGSEL_MD5, OP_PCL_IPSEC_HMAC_MD5_96},
		{OVX_CRYPTO_AUTH_SHA1_HMAC, OP_ALG_ALGSEL_SHA1, OP_PCL_IPSEC_HMAC_SHA1_96},
		{OVX_CRYPTO_AUTH_SHA224_HMAC, OP_ALG_ALGSEL_SHA224, OP_PCL_IPSEC_HMAC_SHA1_160},
		{OVX_CRYPTO_AUTH_SHA256_HMAC, OP_ALG_ALGSEL_SHA256, OP_PCL_IPSEC_HMAC_SHA2_256_128},
		{OVX_CRYPTO_AUTH_SHA384_HMAC, OP_ALG_ALGSEL_SHA384, OP_PCL_IPSEC_HMAC_SHA2_384_192},
		{OVX_CRYPTO_AUTH_SHA512_HMAC, OP_ALG_ALGSEL_SHA512, OP_PCL_IPSEC_HMAC_SHA2_512_256},
	};
	// These two values have no row in the table, so without this test a cipher-only or AEAD
	// session would be refused as unsupported.
	if (ses->auth_alg == OVX_CRYPTO_AUTH_NULL || ses->auth_alg == 0)
		return {0, 0, true};
	for (const row &r : rows)
		if (r.algo == ses->auth_alg)
			return ipsec ? alg_sel{r.pcl, 0, true} : alg_sel{r.sel, OP_ALG_AAI_HMAC, true};
	CAAM_JR_LOG(INFO, "%s(): unsupported auth alg %u\n", __func__, ses->auth_alg);
	return {0, 0, false};
}

// An inline key is given by its virtual address, because the descriptor builder copies the bytes
// on the CPU. A referenced key is given by its IO address, because the engine fetches it when the
// job runs, so that key memory must stay in place as long as the descriptor is used.
rta_alg_info key_of(const alg_sel &a, const caam_jr_key &k, bool inline_key)
{
	rta_alg_info info{};
	info.alg_type = a.sel;
	info.alg_mode = a.mode;
	info.key_len = uint32_t(k.length);
	info.key = inline_key ? uint64_t(uintptr_t(k.data)) : caam_jr_mem_vtop(k.data);
	info.key_location = inline_key ? RTA_DATA_IMMEDIATE : RTA_DATA_PTR;
	return info;
}

/* Which of the two keys go inline: bit 0 the cipher key, bit 1 the auth key. */
uint32_t place_keys(caam_jr_cdb *cdb, const caam_jr_session *ses)
{
	/* the descriptor area holds the lengths and the mask while the query runs */
	cdb->sh_desc[0] = uint32_t(ses->cipher_key.length);
	cdb->sh_desc[1] = uint32_t(ses->auth_key.length);
	cdb->sh_desc[2] = 0;
	// The lengths go in as cipher first, auth second, and that order decides which mask bit
	// belongs to which key.
	desc_inline_query(CAAM_DESC_KEY_ROOM, &cdb->sh_desc[2], &cdb->sh_desc[0], 2);
	const uint32_t mask = cdb->sh_desc[2];
	// The scratch words are cleared so that the builder starts from an empty descriptor area.
	cdb->sh_desc[0] = cdb->sh_desc[1] = cdb->sh_desc[2] = 0;
	return mask;
}

uint32_t digest_size(uint32_t sel)
{
	return rta_digest_size(sel);
}

/* Builds the descriptor for the session's kind: its length or a negative value. */
int build(caam_jr_cdb *cdb, caam_jr_session *ses, const alg_sel &c, const alg_sel &a)
{
	uint32_t *d = cdb->sh_desc;
	const uint32_t dir = ses->dir ? DIR_ENC : DIR_DEC;
	const bool ipsec = ses->proto_alg == OVX_SECURITY_PROTOCOL_IPSEC;
	// The order of these tests matters: the single-algorithm and AEAD kinds return early, and what
	// is left goes on to the two-key descriptors at the end.
	if (ses->cipher_alg == OVX_CRYPTO_CIPHER_NULL && ses->auth_alg != OVX_CRYPTO_AUTH_NULL) {
		if (ipsec)
			return -EINVAL;
		const uint32_t full = digest_size(a.sel);
		const uint32_t dl = uint8_t(ses->digest_length);
		// A requested length counts only when it is shorter than the full digest. With SHA-1,
		// whose digest is 20 bytes, 12 gives 12, while 0 or 20 gives 20.
		const uint32_t trunc = dl > 0 && dl < full ? dl : full;
		return shdsc_build_hmac(d, true, true, key_of(a, ses->auth_key, true), ses->dir == 0, trunc);
	}
	if (ses->auth_alg == OVX_CRYPTO_AUTH_NULL && ses->cipher_alg != OVX_CRYPTO_CIPHER_NULL)
		return shdsc_build_block_cipher(d, true, true, key_of(c, ses->cipher_key, true), ses->iv.length, dir);
	if (ses->cipher_alg == 0 && ses->auth_alg == 0 && ses->aead_alg != 0) {
		if (ses->aead_alg != OVX_CRYPTO_AEAD_AES_GCM)
			CAAM_JR_LOG(INFO, "%s(): unsupported AEAD alg %d\n", "caam_aead_alg", int(ses->aead_alg));
		const alg_sel g = {ses->aead_alg == OVX_CRYPTO_AEAD_AES_GCM ? OP_ALG_ALGSEL_AES : 0, OP_ALG_AAI_GCM, true};
		const rta_alg_info k = key_of(g, ses->cipher_key, true);
		return ses->dir ? cnstr_shdsc_gcm_encap(d, true, true, k, ses->iv.length, ses->digest_length)
				: shdsc_build_gcm_decap(d, true, true, k, ses->iv.length, ses->digest_length);
	}
	// Only the two-key descriptors ask where their keys fit; the single-key ones above put their
	// key inline without asking.
	const uint32_t mask = place_keys(cdb, ses);
	// With a mask of 2, for example, the cipher key is referenced by address and the auth key is
	// placed inline.
	const rta_alg_info ck = key_of(c, ses->cipher_key, mask & 1), ak = key_of(a, ses->auth_key, mask & 2);
	if (ipsec) {
		if (ses->dir) {
			ses->encap_pdb.ip_hdr = uint64_t(uintptr_t(ses->ip4_hdr));
			return cnstr_shdsc_ipsec_new_encap(d, true, true, SHARE_SERIAL, ses->encap_pdb, ck, ak);
		}
		return cnstr_shdsc_ipsec_new_decap(d, true, true, SHARE_SERIAL, ses->decap_pdb, ck, ak);
	}
	return shdsc_build_cipher_auth(d, true, true, ck, ak, ses->iv.length, 0, ses->digest_length, dir);
}

} // namespace

// Returns 0 with a fresh block in ses->cdb, or a negative value with ses->cdb null. build_job()
// calls it when a session has no block or arrives on another queue pair.
int caam_jr_prep_cdb(struct caam_jr_session *ses)
{
	caam_jr_cdb_release(ses->cdb);
	ses->cdb = static_cast<caam_jr_cdb *>(ovx_zmalloc("mem_alloc", sizeof(caam_jr_cdb), 64));
	if (ses->cdb == nullptr) {
		CAAM_JR_LOG(ERR, "failed to allocate memory for cdb\n\n");
		return -1;
	}
	// write_job() adds the offset of sh_desc to this address to point a job at the shared
	// descriptor.
	ses->cdb->iova = caam_jr_mem_vtop(ses->cdb);
	const alg_sel c = caam_cipher_alg(ses), a = caam_auth_alg(ses);
	if (!c.ok || !a.ok) {
		if (!c.ok)
			CAAM_JR_LOG(ERR, "not supported cipher alg\n");
		else
			CAAM_JR_LOG(ERR, "not supported auth alg\n");
		caam_jr_cdb_release(ses->cdb);
		ses->cdb = nullptr;
		return -EOPNOTSUPP;
	}
	const int len = build(ses->cdb, ses, c, a);
	if (len < 0) {
		CAAM_JR_LOG(ERR, "error in preparing command block\n");
		/* a block the builder refused must never reach the engine */
		caam_jr_cdb_release(ses->cdb);
		ses->cdb = nullptr;
		return len;
	}
	// Only the low seven bits take the length; the top bit of the byte is kept. A length of 30 in
	// a newly zeroed block gives 0x1E.
	ses->cdb->sh_hdr[0] = uint8_t((ses->cdb->sh_hdr[0] & ~CDB_LEN_MASK) | (uint32_t(len) & CDB_LEN_MASK));
	return 0;
}

} // namespace ovx::caam_jr
