/*
 * Random builder arguments: every builder's result is a length within the
 * 64-word buffer, -EINVAL or -EOPNOTSUPP, and it never writes past the
 * buffer (which is exactly 64 words, so the sanitizer sees any overrun).
 */
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "sec_desc_builders.h"
#include "sec_desc_rta.h"

using namespace ovx::sec_desc;

namespace {

// Turns one fuzzer input into the arguments of a single builder call and aborts when the returned
// length breaks the contract. reader hands out the input bytes, alg makes an algorithm record from
// some of them, and the entry point spends others on the era, the swap flag, the choice of builder
// and its scalar arguments. The era is a process-wide global, so it is saved before the call and
// put back afterwards; otherwise one input would change how the next one behaves.
struct reader {
	const uint8_t *p;
	size_t n;
	// Exhausted input reads as zero, so even an empty input yields a complete set of arguments.
	uint32_t u8() { return n ? (n--, *p++) : 0; }
	uint32_t u16() { return u8() | u8() << 8; }
	uint32_t u32() { return u16() | u16() << 16; }
};

const uint8_t key_bytes[512] = {1, 2, 3};

rta_alg_info alg(reader &r, const uint32_t *types, size_t ntypes)
{
	rta_alg_info a{};
	// ntypes must be non-zero and no larger than the table, because it bounds the index.
	a.alg_type = types[r.u8() % ntypes];
	a.alg_mode = (uint16_t)(r.u8() % 2 ? OP_ALG_AAI_CBC : r.u16() & 0x3FF0);
	// Lengths run from 0 to 299, so a builder that copies the key inline stays inside the 512
	// bytes of key_bytes.
	a.key_len = r.u16() % 300;
	a.key = reinterpret_cast<uintptr_t>(key_bytes);
	a.key_location = r.u8() % 5;
	a.key_flags = r.u8() % 8 == 0 ? r.u32() & 0x7C000 : 0;
	return a;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	reader r{data, size};
	static const uint32_t ciphers[] = {OP_ALG_ALGSEL_AES, OP_ALG_ALGSEL_3DES, OP_ALG_ALGSEL_DES,
					   OP_ALG_ALGSEL_SNOW_F8, 0x00F00000};
	static const uint32_t hashes[] = {OP_ALG_ALGSEL_MD5, OP_ALG_ALGSEL_SHA1, OP_ALG_ALGSEL_SHA224,
					  OP_ALG_ALGSEL_SHA256, OP_ALG_ALGSEL_SHA384,
					  OP_ALG_ALGSEL_SHA512, 0x00470000};
	static const uint32_t ipsec_ciphers[] = {0x0100, 0x0200, 0x0300, 0x0B00, 0x0C00, 0x0D00, 0x0E00, 0x1400, 0x0A00};
	static const uint32_t ipsec_auths[] = {0, 1, 2, 5, 6, 7, 8, 12, 13, 14, 3};
	static const uint32_t pdcp[] = {0, 1, 2, 3, 4};
	uint32_t saved_era = rta_sec_era;
	// About one selector byte in four picks a raw era from 0 to 7; the others keep era 8, which
	// the IPsec builders need to get past their era check.
	rta_sec_era = r.u8() % 4 == 0 ? r.u8() % 8 : RTA_SEC_ERA_8;
	std::unique_ptr<uint32_t[]> buf(new uint32_t[SEC_DESC_MAX_WORDS]);
	uint32_t *w = buf.get();
	bool swap = r.u8() & 1;
	int len;
	switch (r.u8() % 8) {
	case 0:
		len = shdsc_build_block_cipher(w, true, swap, alg(r, ciphers, 5), r.u8() % 40, r.u8() % 2);
		break;
	case 1:
		len = shdsc_build_hmac(w, true, swap, alg(r, hashes, 7), r.u8() & 1, r.u8() % 80);
		break;
	case 2:
		len = r.u8() & 1 ? cnstr_shdsc_gcm_encap(w, true, swap, alg(r, ciphers, 1), r.u8() % 32, r.u8() % 20)
				 : shdsc_build_gcm_decap(w, true, swap, alg(r, ciphers, 1), r.u8() % 32, r.u8() % 20);
		break;
	case 3: {
		rta_alg_info c = alg(r, ciphers, 5), a = alg(r, hashes, 7);
		len = shdsc_build_cipher_auth(w, true, swap, c, a, r.u8() % 32, r.u16(), r.u8() % 80, r.u8() % 2);
		break;
	}
	case 4: {
		static uint8_t outer[64];
		ipsec_encap_pdb pdb{};
		pdb.options = r.u8() & 1 ? 0x3004002C : r.u32();
		pdb.spi = r.u32();
		// At most 63 bytes, so copying the outer header stays within the 64-byte array.
		pdb.ip_hdr_len = r.u8() % 64;
		pdb.ip_hdr = reinterpret_cast<uintptr_t>(outer);
		rta_alg_info c = alg(r, ipsec_ciphers, 9), a = alg(r, ipsec_auths, 11);
		len = cnstr_shdsc_ipsec_new_encap(w, true, swap, r.u8() % 5, pdb, c, a);
		break;
	}
	case 5: {
		ipsec_decap_pdb pdb{};
		pdb.options = r.u32();
		rta_alg_info c = alg(r, ipsec_ciphers, 9), a = alg(r, ipsec_auths, 11);
		len = cnstr_shdsc_ipsec_new_decap(w, true, swap, r.u8() % 5, pdb, c, a);
		break;
	}
	case 6: {
		rta_alg_info c = alg(r, pdcp, 5), a = alg(r, pdcp, 5);
		len = r.u8() & 1 ? shdsc_build_pdcp_cplane_encap(w, true, swap, r.u32(), r.u8() % 32, r.u8() & 1, r.u32(), c, a)
				 : shdsc_build_pdcp_cplane_decap(w, true, swap, r.u32(), r.u8() % 32, r.u8() & 1, r.u32(), c, a);
		break;
	}
	default: {
		rta_alg_info c = alg(r, pdcp, 5);
		uint32_t sn = r.u8() % 20;
		len = r.u8() & 1 ? cnstr_shdsc_pdcp_u_plane_encap(w, true, swap, sn, r.u32(), r.u8() % 32, r.u8() & 1, r.u32(), c)
				 : cnstr_shdsc_pdcp_u_plane_decap(w, true, swap, sn, r.u32(), r.u8() % 32, r.u8() & 1, r.u32(), c);
		break;
	}
	}
	rta_sec_era = saved_era;
	// Zero fails as well, since a built descriptor holds at least its header word.
	if (!(len == -EINVAL || len == -EOPNOTSUPP || (len > 0 && len <= (int)SEC_DESC_MAX_WORDS)))
		abort();
	return 0;
}
