/*
 * Shared-descriptor builders: the programs a security engine runs for every
 * frame of a session. Each writes into a caller buffer of
 * SEC_DESC_MAX_WORDS words and returns the descriptor length in words, or
 * -EINVAL (a refused command, an unknown algorithm) or -EOPNOTSUPP (an era
 * that cannot run the descriptor).
 *
 * Two sets of names share one body: the short forms build 64-bit-pointer,
 * unswapped descriptors with the framework log as sink; the forms that
 * take (ptr64, byte_swap) first serve the engines that read big-endian
 * words and choose their own message sink.
 */
#ifndef SEC_DESC_BUILDERS_H
#define SEC_DESC_BUILDERS_H

#include <stdint.h>

#include "sec_desc_rta.h"

namespace ovx::sec_desc {

/* OPERATION selectors and AAI modes the sessions use. */
constexpr uint32_t OP_ALG_ALGSEL_AES = 0x00100000, OP_ALG_ALGSEL_DES = 0x00200000,
		   OP_ALG_ALGSEL_3DES = 0x00210000, OP_ALG_ALGSEL_MD5 = 0x00400000,
		   OP_ALG_ALGSEL_SHA1 = 0x00410000, OP_ALG_ALGSEL_SHA224 = 0x00420000,
		   OP_ALG_ALGSEL_SHA256 = 0x00430000, OP_ALG_ALGSEL_SHA384 = 0x00440000,
		   OP_ALG_ALGSEL_SHA512 = 0x00450000, OP_ALG_ALGSEL_SNOW_F8 = 0x00600000,
		   OP_ALG_ALGSEL_SNOW_F9 = 0x00A00000, OP_ALG_ALGSEL_ZUCE = 0x00B00000,
		   OP_ALG_ALGSEL_ZUCA = 0x00C00000;
constexpr uint16_t OP_ALG_AAI_CTR = 0x000, OP_ALG_AAI_CBC = 0x100, OP_ALG_AAI_GCM = 0x900,
		   OP_ALG_AAI_HMAC = 0x10, OP_ALG_AAI_HMAC_PRECOMP = 0x40,
		   OP_ALG_AAI_DK = 0x1000;

/* Full digest size in bytes of a hash selector; 0 when not a hash. */
uint32_t rta_digest_size(uint32_t selector);

/* IPsec protocol codes of ciphers (high byte) and integrity (low byte). */
constexpr uint32_t OP_PCL_IPSEC_NULL = 0x0B00, OP_PCL_IPSEC_3DES = 0x0300,
		   OP_PCL_IPSEC_AES_CBC = 0x0C00, OP_PCL_IPSEC_AES_CTR = 0x0D00;
constexpr uint32_t OP_PCL_IPSEC_HMAC_NULL = 0, OP_PCL_IPSEC_HMAC_MD5_96 = 1,
		   OP_PCL_IPSEC_HMAC_SHA1_96 = 2, OP_PCL_IPSEC_AES_XCBC_MAC_96 = 5,
		   OP_PCL_IPSEC_HMAC_MD5_128 = 6, OP_PCL_IPSEC_HMAC_SHA1_160 = 7,
		   OP_PCL_IPSEC_AES_CMAC_96 = 8, OP_PCL_IPSEC_HMAC_SHA2_256_128 = 12,
		   OP_PCL_IPSEC_HMAC_SHA2_384_192 = 13, OP_PCL_IPSEC_HMAC_SHA2_512_256 = 14;

/* PDCP algorithm indexes. */
constexpr uint32_t PDCP_CIPHER_TYPE_NULL = 0, PDCP_CIPHER_TYPE_SNOW = 1,
		   PDCP_CIPHER_TYPE_AES = 2, PDCP_CIPHER_TYPE_ZUC = 3;
constexpr uint32_t PDCP_AUTH_TYPE_NULL = 0, PDCP_AUTH_TYPE_SNOW = 1, PDCP_AUTH_TYPE_AES = 2,
		   PDCP_AUTH_TYPE_ZUC = 3;

/* IPsec encapsulation PDB: the words after the shared header. */
struct ipsec_encap_cbc {
	uint8_t iv[16];
};
struct ipsec_encap_ctr {
	uint8_t ctr_nonce[4];
	uint32_t ctr_initial;
	uint8_t iv[8];
};
struct ipsec_encap_pdb {
	uint32_t options;
	uint32_t seq_num_ext_hi;
	uint32_t seq_num;
	union {
		ipsec_encap_cbc cbc;
		ipsec_encap_ctr ctr;
	};
	uint32_t spi;
	uint32_t ip_hdr_len; /* low 16 bits: outer header length in bytes */
	uint64_t ip_hdr;     /* address of the outer header */
};
/* With both bits set the outer header is copied into the PDB. */
constexpr uint32_t PDBOPTS_ESP_OIHI_PDB_INL = 0x0C;

struct ipsec_decap_cbc {
	uint32_t rsvd[2];
};
struct ipsec_decap_ctr {
	uint8_t salt[4];
	uint32_t ctr_initial;
};
struct ipsec_decap_pdb {
	uint32_t options;
	union {
		ipsec_decap_cbc cbc;
		ipsec_decap_ctr ctr;
	};
	uint32_t seq_num_ext_hi;
	uint32_t seq_num;
};

/* Share type of the PDCP control-plane header, by [cipher][integrity]. */
extern const uint32_t desc_share[4][4];

/* ---- short forms (64-bit pointers, no swap, framework log) ---- */

int cnstr_shdsc_cipher(uint32_t *descbuf, const rta_alg_info &cipher, uint32_t ivlen,
		       uint32_t dir);
int cnstr_shdsc_auth(uint32_t *descbuf, const rta_alg_info &auth, uint32_t trunc_len,
		     uint32_t dir);
int cnstr_shdsc_aead_gcm_encap(uint32_t *descbuf, const rta_alg_info &cipher, uint32_t ivlen,
			       uint32_t icvsize);
int cnstr_shdsc_aead_gcm_decap(uint32_t *descbuf, const rta_alg_info &cipher, uint32_t ivlen,
			       uint32_t icvsize);
int cnstr_shdsc_cipher_auth(uint32_t *descbuf, const rta_alg_info &cipher,
			    const rta_alg_info &auth, uint32_t ivlen, uint32_t auth_only_len,
			    uint32_t trunc_len, uint32_t dir);
int cnstr_shdsc_ipsec_new_encap(uint32_t *descbuf, const ipsec_encap_pdb &pdb,
				const rta_alg_info &cipher, const rta_alg_info &auth);
int cnstr_shdsc_ipsec_new_decap(uint32_t *descbuf, const ipsec_decap_pdb &pdb,
				const rta_alg_info &cipher, const rta_alg_info &auth);
int cnstr_shdsc_pdcp_cplane(uint32_t *descbuf, uint32_t hfn, uint32_t bearer,
			    uint32_t direction, uint32_t hfn_threshold,
			    const rta_alg_info &cipher, const rta_alg_info &auth, bool encap);
int cnstr_shdsc_pdcp_u_plane_encap(uint32_t *descbuf, uint32_t sn_size, uint32_t hfn,
				   uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				   const rta_alg_info &cipher);
int cnstr_shdsc_pdcp_u_plane_decap(uint32_t *descbuf, uint32_t sn_size, uint32_t hfn,
				   uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				   const rta_alg_info &cipher);

/* ---- forms with the word layout first ---- */

int shdsc_build_block_cipher(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			     uint32_t ivlen, uint32_t dir, rta_sink sink = rta_sink::pmd_log);
int shdsc_build_hmac(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &auth,
		     bool verify, uint32_t trunc_len, rta_sink sink = rta_sink::pmd_log);
int cnstr_shdsc_gcm_encap(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			  uint32_t ivlen, uint32_t icvsize, rta_sink sink = rta_sink::pmd_log);
int shdsc_build_gcm_decap(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			  uint32_t ivlen, uint32_t icvsize, rta_sink sink = rta_sink::pmd_log);
int shdsc_build_cipher_auth(uint32_t *descbuf, bool ps, bool swap, const rta_alg_info &cipher,
			    const rta_alg_info &auth, uint32_t ivlen, uint32_t auth_only_len,
			    uint32_t trunc_len, uint32_t dir, rta_sink sink = rta_sink::pmd_log);
int cnstr_shdsc_ipsec_new_encap(uint32_t *descbuf, bool ps, bool swap, uint32_t share,
				const ipsec_encap_pdb &pdb, const rta_alg_info &cipher,
				const rta_alg_info &auth, rta_sink sink = rta_sink::pmd_log);
int cnstr_shdsc_ipsec_new_decap(uint32_t *descbuf, bool ps, bool swap, uint32_t share,
				const ipsec_decap_pdb &pdb, const rta_alg_info &cipher,
				const rta_alg_info &auth, rta_sink sink = rta_sink::pmd_log);
int shdsc_build_pdcp_cplane_encap(uint32_t *descbuf, bool ps, bool swap, uint32_t hfn,
				  uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				  const rta_alg_info &cipher, const rta_alg_info &auth,
				  rta_sink sink = rta_sink::pmd_log);
int shdsc_build_pdcp_cplane_decap(uint32_t *descbuf, bool ps, bool swap, uint32_t hfn,
				  uint32_t bearer, uint32_t direction, uint32_t hfn_threshold,
				  const rta_alg_info &cipher, const rta_alg_info &auth,
				  rta_sink sink = rta_sink::pmd_log);
int cnstr_shdsc_pdcp_u_plane_encap(uint32_t *descbuf, bool ps, bool swap, uint32_t sn_size,
				   uint32_t hfn, uint32_t bearer, uint32_t direction,
				   uint32_t hfn_threshold, const rta_alg_info &cipher,
				   rta_sink sink = rta_sink::pmd_log);
int cnstr_shdsc_pdcp_u_plane_decap(uint32_t *descbuf, bool ps, bool swap, uint32_t sn_size,
				   uint32_t hfn, uint32_t bearer, uint32_t direction,
				   uint32_t hfn_threshold, const rta_alg_info &cipher,
				   rta_sink sink = rta_sink::pmd_log);

/* Fragments the PDCP builders share (exposed for their tests). */
int insert_hfn_ov_op(rta_program *p, uint32_t sn_size, uint32_t pdb_type);
int insert_copy_frame_op(rta_program *p);
int __gen_auth_key(rta_program *p, const rta_alg_info &auth);
int cnstr_pdcp_u_plane_pdb(rta_program *p, uint32_t sn_size, uint32_t hfn, uint32_t bearer,
			   uint32_t direction, uint32_t hfn_threshold);

} // namespace ovx::sec_desc

#endif
