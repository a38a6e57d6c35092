/* PDCP ciphering and integrity: OpenSSL for AES, libipsec-mb for SNOW 3G and ZUC. */
#include "sec_pdcp.h"

#include <string.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#if OVX_SEC_IPSEC_MB
#include <intel-ipsec-mb.h>
#endif

namespace ovx::sec_model {

namespace {

/* COUNT, then BEARER and DIRECTION in the top bits of the next byte: EEA1/2/3's and EIA2's first eight bytes. */
void block8(const pdcp_block &b, uint8_t *to)
{
	to[0] = (uint8_t)(b.count >> 24);
	to[1] = (uint8_t)(b.count >> 16);
	to[2] = (uint8_t)(b.count >> 8);
	to[3] = (uint8_t)b.count;
	to[4] = (uint8_t)((b.bearer & 0x1F) << 3 | (b.dir & 1) << 2);
	to[5] = to[6] = to[7] = 0;
}

bool aes_ctr(const std::vector<uint8_t> &key, const pdcp_block &b, uint8_t *p, size_t n)
{
	if (key.size() != 16)
		return false;
	uint8_t iv[16] = {};
	block8(b, iv);
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	bool ok = EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, key.data(), iv) == 1 &&
		  EVP_EncryptUpdate(c, p, &l, p, (int)n) == 1 &&
		  EVP_EncryptFinal_ex(c, p + l, &m) == 1;
	EVP_CIPHER_CTX_free(c);
	return ok;
}

bool aes_cmac(const std::vector<uint8_t> &key, const pdcp_block &b, const uint8_t *p, size_t n,
	      uint8_t mac[4])
{
	if (key.size() != 16)
		return false;
	EVP_MAC *m = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
	if (!m)
		return false;
	EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(m);
	EVP_MAC_free(m);
	char aes[] = "AES-128-CBC";
	OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, aes, 0),
			       OSSL_PARAM_construct_end()};
	uint8_t head[8], out[16];
	size_t len = 0;
	block8(b, head);
	bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
		  EVP_MAC_update(ctx, head, 8) == 1 && (n == 0 || EVP_MAC_update(ctx, p, n) == 1) &&
		  EVP_MAC_final(ctx, out, &len, sizeof(out)) == 1;
	EVP_MAC_CTX_free(ctx);
	if (ok)
		memcpy(mac, out, 4);
	return ok;
}

#if OVX_SEC_IPSEC_MB
/* One manager for the process: the single-buffer calls keep no state in it. */
IMB_MGR *mb()
{
	static IMB_MGR *m = [] {
		IMB_MGR *g = alloc_mb_mgr(0);
		if (g)
			init_mb_mgr_auto(g, nullptr);
		return g;
	}();
	return m;
}

/* EEA1 and EEA3: the first eight bytes twice. */
void iv_cipher(const pdcp_block &b, uint8_t iv[16])
{
	block8(b, iv);
	memcpy(iv + 8, iv, 8);
}

/* EIA1: COUNT, FRESH (BEARER in its top five bits), then both with DIRECTION in bit 31 and bit 15. */
void iv_snow_mac(const pdcp_block &b, uint8_t iv[16])
{
	uint32_t fresh = (b.bearer & 0x1F) << 27;
	uint32_t w[4] = {b.count, fresh, b.count ^ (b.dir & 1) << 31, fresh ^ (b.dir & 1) << 15};
	for (int i = 0; i < 16; i++)
		iv[i] = (uint8_t)(w[i / 4] >> (24 - 8 * (i % 4)));
}

/* EIA3: COUNT, BEARER << 3, zeros; then the same with DIRECTION in bit 7 of bytes 8 and 14. */
void iv_zuc_mac(const pdcp_block &b, uint8_t iv[16])
{
	block8(b, iv);
	iv[4] = (uint8_t)((b.bearer & 0x1F) << 3);
	memcpy(iv + 8, iv, 8);
	iv[8] ^= (uint8_t)((b.dir & 1) << 7);
	iv[14] ^= (uint8_t)((b.dir & 1) << 7);
}
#endif

} // namespace

bool pdcp_cipher(uint32_t alg, const std::vector<uint8_t> &key, const pdcp_block &b, uint8_t *p,
		 size_t n)
{
	if (alg == 0)
		return true;
	if (alg == 2)
		return aes_ctr(key, b, p, n);
#if OVX_SEC_IPSEC_MB
	IMB_MGR *m = mb();
	if (!m || key.size() != 16 || (alg != 1 && alg != 3))
		return false;
	if (n == 0)
		return true;
	uint8_t iv[16];
	iv_cipher(b, iv);
	if (alg == 3) {
		IMB_ZUC_EEA3_1_BUFFER(m, key.data(), iv, p, p, (uint32_t)n);
		return true;
	}
	snow3g_key_schedule_t ks;
	if (IMB_SNOW3G_INIT_KEY_SCHED(m, key.data(), &ks) != 0)
		return false;
	IMB_SNOW3G_F8_1_BUFFER(m, &ks, iv, p, p, (uint32_t)n);
	return true;
#else
	(void)key, (void)b, (void)p, (void)n;
	return false;
#endif
}

bool pdcp_mac(uint32_t alg, const std::vector<uint8_t> &key, const pdcp_block &b,
	      const uint8_t *p, size_t n, uint8_t mac[4])
{
	if (alg == 0) {
		memset(mac, 0, 4);
		return true;
	}
	if (alg == 2)
		return aes_cmac(key, b, p, n, mac);
#if OVX_SEC_IPSEC_MB
	IMB_MGR *m = mb();
	if (!m || key.size() != 16 || (alg != 1 && alg != 3))
		return false;
	uint8_t iv[16];
	static const uint8_t none = 0;
	const uint8_t *src = n ? p : &none;
	if (alg == 3) {
		iv_zuc_mac(b, iv);
		uint32_t tag = 0;
		IMB_ZUC_EIA3_1_BUFFER(m, key.data(), iv, src, (uint32_t)(n * 8), &tag);
		memcpy(mac, &tag, 4);
		return true;
	}
	snow3g_key_schedule_t ks;
	if (IMB_SNOW3G_INIT_KEY_SCHED(m, key.data(), &ks) != 0)
		return false;
	iv_snow_mac(b, iv);
	IMB_SNOW3G_F9_1_BUFFER(m, &ks, iv, src, (uint64_t)n * 8, mac);
	return true;
#else
	(void)key, (void)b, (void)p, (void)n;
	return false;
#endif
}

} // namespace ovx::sec_model
