/* The security engine's protocols: derived keys, IPsec ESP (tunnel, new mode) and PDCP. */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "sec_pdcp.h"
#include "sec_run.h"
#include "sec_split_key.h"

namespace ovx::sec_model::exec {

/* Split-key pad length by DKP id & 7 (MD5 .. SHA-512). */
const uint32_t dkp_pad[6] = {16, 20, 32, 32, 64, 64};

/*
 * The derived-key protocol turns the user key into the split key (the HMAC
 * inner and outer states) in the key register. With the key and its
 * destination immediate it also rewrites its own words as a class-2 KEY
 * of the split key, over the area the builder reserved, so that later
 * frames of the descriptor load the split key instead of deriving one from
 * it. A key by address is derived again on every frame.
 */
failure Run::do_dkp(uint32_t pc, uint32_t w, uint32_t *next)
{
	// The id's offset from 0x20 becomes the class-2 hash selector and its low three bits index
	// dkp_pad: id 0x23 gives selector 0x43, the one esp_pick uses for integrity 12, and a 32-byte
	// pad.
	uint32_t id = (w >> 16) & 0xFF, src = (w >> 14) & 3, dst = (w >> 12) & 3;
	uint32_t klen = w & 0xFFF, alg = 0x40 + (id - 0x20);
	if (src == 0 && dst == 0) {
		// The area holds two pads, one per HMAC state, counted in words: a 32-byte pad gives 16
		// words, so a 20-byte user key (5 words) fits.
		uint32_t key_words = (klen + 3) / 4, area = 2 * dkp_pad[id & 7] / 4;
		if (key_words > area)
			return fail(outcome::malformed, "DKP key larger than its area");
		if (pc + 1 + area > len_)
			return fail(outcome::malformed, "DKP area past the descriptor");
		// The user key has to be copied out first, because the split key is then written over the
		// same words.
		std::vector<uint8_t> user = raw_bytes(pc + 1, klen);
		key2 = split_key(alg, user.data(), user.size());
		// The low bits of the rewritten command carry the split key's length in bytes, so 64 bytes
		// give 0x04800040.
		values[pc] = 0x04800000u | (uint32_t)key2.size();
		for (uint32_t i = 0; i < area; i++) {
			uint32_t mem;
			memcpy(&mem, key2.data() + 4 * i, 4);
			// values holds words as numbers. Swapping here cancels the swap in write_back_word, so
			// the key bytes land in memory in key2's own order for both descriptor forms.
			values[pc + 1 + i] = d_.form.byte_swap ? __builtin_bswap32(mem) : mem;
		}
		// The bound is inclusive because the command word at pc goes back along with the area
		// words.
		for (uint32_t i = 0; i <= area; i++) {
			failure f = write_back_word(pc + i);
			if (f.status != outcome::ok)
				return f;
		}
		*next = pc + 1 + area;
		return OK;
	}
	// With an address, only key2 changes. The command and address words stay as they are, and the
	// next command follows the address.
	if (src == 2 && dst == 2) {
		if (pc + 1 + addr_words() > len_)
			return fail(outcome::malformed, "DKP address past the descriptor");
		std::vector<uint8_t> user;
		*next = pc + 1 + addr_words();
		failure f = read_mem(addr_at(pc + 1), klen, &user, "DKP key");
		if (f.status == outcome::ok)
			key2 = split_key(alg, user.data(), user.size());
		return f;
	}
	return fail(outcome::not_supported, "DKP key source and destination");
}

// The choices esp_pick derives from the protocol info, shared by encapsulation and decapsulation
// so that both compute the same packet layout.
struct esp_alg {
	const EVP_CIPHER *cipher; /* null for the NULL cipher */
	// block is the alignment that the trailer pads to, which need not be the cipher's block size:
	// CTR and the NULL cipher use 4.
	uint32_t iv_len, block;
	bool ctr;
	uint32_t hash; /* class-2 hash selector of the HMAC, 0 for CMAC / no integrity */
	bool cmac;
	uint32_t icv_len;
};

// The high byte of info picks the cipher, the low byte the integrity. With a 16-byte key, 0x0C0C
// gives AES-128-CBC, a 16-byte IV, selector 0x43 and a 16-byte ICV. Returns false for a selector
// not listed or a key length the cipher does not take.
bool esp_pick(uint32_t info, size_t key_len, esp_alg *a)
{
	*a = esp_alg{};
	switch (info & 0xFF00) {
	case 0x0B00: a->cipher = nullptr; a->iv_len = 0; a->block = 4; break;
	case 0x0300:
		if (key_len != 24)
			return false;
		a->cipher = EVP_des_ede3_cbc(); a->iv_len = 8; a->block = 8;
		break;
	case 0x0C00:
		a->cipher = key_len == 16 ? EVP_aes_128_cbc() : key_len == 24 ? EVP_aes_192_cbc()
			    : key_len == 32 ? EVP_aes_256_cbc() : nullptr;
		a->iv_len = 16; a->block = 16;
		break;
	case 0x0D00:
		a->cipher = key_len == 16 ? EVP_aes_128_ctr() : key_len == 24 ? EVP_aes_192_ctr()
			    : key_len == 32 ? EVP_aes_256_ctr() : nullptr;
		a->iv_len = 8; a->block = 4; a->ctr = true;
		break;
	default:
		return false;
	}
	// A null cipher is valid for 0x0B00 alone; for the others it means that no variant matched the
	// key length.
	if ((info & 0xFF00) != 0x0B00 && !a->cipher)
		return false;
	switch (info & 0xFF) {
	case 0: break;
	case 1: a->hash = 0x40; a->icv_len = 12; break;
	case 2: a->hash = 0x41; a->icv_len = 12; break;
	case 8: a->cmac = true; a->icv_len = 12; break;
	case 12: a->hash = 0x43; a->icv_len = 16; break;
	case 13: a->hash = 0x44; a->icv_len = 24; break;
	case 14: a->hash = 0x45; a->icv_len = 32; break;
	default: return false;
	}
	return true;
}

/* HMACs resume from the split key the derived-key protocol left; CMAC takes its key as it is. */
bool esp_icv(const esp_alg &a, const std::vector<uint8_t> &key, const uint8_t *p, size_t n,
	     uint8_t *icv)
{
	// Without integrity the buffer stays untouched, and callers have no ICV bytes to send or
	// compare.
	if (a.icv_len == 0)
		return true;
	// Room for the longest digest, of which the leading icv_len bytes are kept.
	uint8_t out[64];
	if (!a.cmac) {
		split_hmac h;
		if (!h.start(a.hash, key))
			return false;
		h.update(p, n);
		h.final(out);
		memcpy(icv, out, a.icv_len);
		return true;
	}
	size_t len = 0;
	EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
	if (!mac)
		return false;
	EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
	// The context holds its own reference to the method, so the fetched one can be released here.
	EVP_MAC_free(mac);
	char aes[] = "AES-128-CBC";
	OSSL_PARAM params[] = {
		OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, aes, 0),
		OSSL_PARAM_construct_end(),
	};
	bool ok = EVP_MAC_init(ctx, key.data(), key.size(), params) == 1 &&
		  EVP_MAC_update(ctx, p, n) == 1 && EVP_MAC_final(ctx, out, &len, sizeof(out)) == 1 &&
		  len >= a.icv_len;
	EVP_MAC_CTX_free(ctx);
	if (ok)
		memcpy(icv, out, a.icv_len);
	return ok;
}

bool esp_crypt(const esp_alg &a, const std::vector<uint8_t> &key, const uint8_t *iv, bool enc,
	       const uint8_t *in, size_t n, uint8_t *out)
{
	if (!a.cipher) {
		copy_bytes(out, in, n);
		return true;
	}
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	bool ok = EVP_CipherInit_ex(c, a.cipher, nullptr, key.data(), iv, enc) == 1;
	// The ESP trailer already fills whole blocks. With OpenSSL's padding on, encryption would add
	// a further block and decryption would try to strip one, and the output would no longer be n
	// bytes.
	EVP_CIPHER_CTX_set_padding(c, 0);
	ok = ok && EVP_CipherUpdate(c, out, &l, in, (int)n) == 1 &&
	     EVP_CipherFinal_ex(c, out + l, &m) == 1 && (size_t)(l + m) == n;
	EVP_CIPHER_CTX_free(c);
	return ok;
}

uint16_t ip_checksum(const uint8_t *h, size_t n)
{
	uint32_t sum = 0;
	for (size_t i = 0; i + 1 < n; i += 2)
		sum += (uint32_t)h[i] << 8 | h[i + 1];
	// Carries are folded back into the low 16 bits: words 0xFFFF and 0x0003 sum to 0x10002, fold
	// to 0x0003 and return 0xFFFC.
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return (uint16_t)~sum;
}

void put_be32(uint8_t *p, uint32_t v)
{
	p[0] = (uint8_t)(v >> 24);
	p[1] = (uint8_t)(v >> 16);
	p[2] = (uint8_t)(v >> 8);
	p[3] = (uint8_t)v;
}

/* The descriptor in memory keeps the PDB's sequence number from frame to frame. */
failure Run::write_back_word(uint32_t index)
{
	void *va = dma_.map(d_.iova + 4ull * index, 4, "shared descriptor");
	if (!va)
		return fail(outcome::dma_fault, "shared descriptor");
	uint32_t v = d_.form.byte_swap ? __builtin_bswap32(values[index]) : values[index];
	memcpy(va, &v, 4);
	return OK;
}

failure Run::do_esp(uint32_t w)
{
	uint32_t info = w & 0xFFFF;
	drain();
	// The value 7 in bits 24 to 26 selects encapsulation; other values decapsulate.
	return ((w >> 24) & 7) == 7 ? esp_encap(info) : esp_decap(info);
}

failure Run::esp_encap(uint32_t info)
{
	esp_alg a;
	if (!esp_pick(info, key1.size(), &a))
		return fail(outcome::not_modelled, "ESP algorithms");
	/* the encapsulation PDB */
	uint32_t i = 1;
	// The PDB ends at word start_. The lambda captures i by reference, so each check counts from
	// the current position.
	auto need = [&](uint32_t words) { return i + words <= start_; };
	if (!need(3))
		return fail(outcome::malformed, "ESP PDB");
	uint32_t options = values[i];
	uint32_t seq_index = i + 2;
	i += 3;
	std::vector<uint8_t> nonce;
	uint32_t c = info & 0xFF00;
	if (c == 0x0100 || c == 0x0200 || c == 0x0300 || c == 0x0B00 || c == 0x0C00) {
		// These four words are only skipped; the next need() starts after them and so covers them
		// too.
		i += 4;
	} else if (a.ctr) {
		if (!need(4))
			return fail(outcome::malformed, "ESP PDB");
		nonce = raw_bytes(i, 4);
		i += 4;
	}
	if (!need(2))
		return fail(outcome::malformed, "ESP PDB");
	uint32_t spi = values[i], hdr_len = values[i + 1] & 0xFFFF;
	i += 2;
	// Both bits must be set: the outer header is then read from the PDB words right after its
	// length.
	if ((options & 0x0C) != 0x0C)
		return fail(outcome::not_supported, "outer header by reference");
	// 20 bytes is the smallest IPv4 header. The length is rounded up to words, so 22 bytes need 6.
	if (hdr_len < 20 || !need((hdr_len + 3) / 4))
		return fail(outcome::malformed, "outer header");
	std::vector<uint8_t> outer = raw_bytes(i, hdr_len);

	std::vector<uint8_t> payload;
	failure f = take_input((uint32_t)(input.size() - in_pos), &payload);
	if (f.status != outcome::ok)
		return f;
	// The PDB holds the last number used, so a stored 0 sends 1. It is written back before the
	// output length is checked, and a frame that fails there has still consumed its number.
	uint32_t seq = values[seq_index] + 1;
	values[seq_index] = seq;
	f = write_back_word(seq_index);
	if (f.status != outcome::ok)
		return f;

	/* payload, padding 1, 2, 3 ..., pad length, next header 4 (IPv4) */
	std::vector<uint8_t> plain = payload;
	// Payload, padding and the two trailer bytes must fill whole blocks. For 60 bytes and block
	// 16, 62 % 16 is 14, so pad is 2 and the plaintext 64 bytes; the outer modulo turns a full
	// block of padding into none.
	size_t pad = (a.block - (payload.size() + 2) % a.block) % a.block;
	for (size_t k = 1; k <= pad; k++)
		plain.push_back((uint8_t)k);
	plain.push_back((uint8_t)pad);
	plain.push_back(4);
	std::vector<uint8_t> iv(a.iv_len);
	for (auto &b : iv) {
		*iv_state_ ^= *iv_state_ << 13;
		*iv_state_ ^= *iv_state_ >> 7;
		*iv_state_ ^= *iv_state_ << 17;
		b = (uint8_t)*iv_state_;
	}
	// CTR mode runs on nonce, packet IV and a 32-bit big-endian block counter that starts at 1.
	// esp_decap must build the identical block.
	uint8_t ctr_block[16] = {};
	const uint8_t *civ = iv.data();
	if (a.ctr) {
		memcpy(ctr_block, nonce.data(), 4);
		memcpy(ctr_block + 4, iv.data(), 8);
		ctr_block[15] = 1;
		civ = ctr_block;
	}
	// The 8 bytes are SPI and sequence number. The 64-byte plaintext above, with a 16-byte IV and
	// ICV, makes 104, or 124 with a 20-byte outer header.
	size_t esp_len = 8 + a.iv_len + plain.size() + a.icv_len;
	size_t total = hdr_len + esp_len;
	// The IPv4 total length field has 16 bits. The check comes before the first write to the
	// output.
	if (total > 0xFFFF || total > output.size() - out_alloc)
		return fail(outcome::bad_length, "output sequence too short");
	uint8_t *o = output.data() + out_alloc;
	memcpy(o, outer.data(), hdr_len);
	o[2] = (uint8_t)(total >> 8);
	o[3] = (uint8_t)total;
	// The checksum covers its own field, which must be zero while summing, and it depends on the
	// total length just stored.
	o[10] = o[11] = 0;
	uint16_t sum = ip_checksum(o, hdr_len);
	o[10] = (uint8_t)(sum >> 8);
	o[11] = (uint8_t)sum;
	uint8_t *e = o + hdr_len;
	put_be32(e, spi);
	put_be32(e + 4, seq);
	copy_bytes(e + 8, iv.data(), a.iv_len);
	if (!esp_crypt(a, key1, civ, true, plain.data(), plain.size(), e + 8 + a.iv_len))
		return fail(outcome::malformed, "ESP cipher");
	// The ICV covers SPI, sequence number, IV and ciphertext but not the outer header, so it has
	// to follow encryption.
	if (!esp_icv(a, key2, e, 8 + a.iv_len + plain.size(), e + 8 + a.iv_len + plain.size()))
		return fail(outcome::not_modelled, "ESP integrity");
	// The store records the start offset, so it must be pushed before out_alloc moves on.
	stores_.push_back({out_alloc, (uint32_t)total, (uint32_t)total});
	out_alloc += (uint32_t)total;
	return OK;
}

// Undoes esp_encap in reverse: the ICV is checked over the ciphertext first, then the body is
// decrypted, and only the inner packet is output.
failure Run::esp_decap(uint32_t info)
{
	esp_alg a;
	if (!esp_pick(info, key1.size(), &a))
		return fail(outcome::not_modelled, "ESP algorithms");
	if (start_ < 6)
		return fail(outcome::malformed, "ESP PDB");
	uint32_t hdr_len = (values[1] >> 16) & 0xFFF;
	std::vector<uint8_t> nonce = raw_bytes(2, 4);
	std::vector<uint8_t> pkt;
	failure f = take_input((uint32_t)(input.size() - in_pos), &pkt);
	if (f.status != outcome::ok)
		return f;
	// The 2 guarantees a pad length and next header byte, so body - 2 below cannot wrap.
	size_t min = hdr_len + 8 + a.iv_len + 2 + a.icv_len;
	if (hdr_len < 20 || pkt.size() < min)
		return fail(outcome::bad_length, "ESP packet too short");
	const uint8_t *e = pkt.data() + hdr_len;
	size_t body = pkt.size() - hdr_len - 8 - a.iv_len - a.icv_len;
	if (body % a.block)
		return fail(outcome::bad_length, "ESP payload not in whole blocks");
	uint8_t icv[64];
	if (!esp_icv(a, key2, e, 8 + a.iv_len + body, icv))
		return fail(outcome::not_modelled, "ESP integrity");
	if (a.icv_len && memcmp(icv, e + 8 + a.iv_len + body, a.icv_len) != 0)
		return fail(outcome::icv_mismatch, "ESP ICV");
	uint8_t ctr_block[16] = {};
	const uint8_t *civ = e + 8;
	if (a.ctr) {
		memcpy(ctr_block, nonce.data(), 4);
		memcpy(ctr_block + 4, e + 8, 8);
		ctr_block[15] = 1;
		civ = ctr_block;
	}
	std::vector<uint8_t> plain(body);
	if (!esp_crypt(a, key1, civ, false, e + 8 + a.iv_len, body, plain.data()))
		return fail(outcome::malformed, "ESP cipher");
	// The pad length is the second-last byte. For a 64-byte body with pad 2, the bytes before it
	// must be 1, 2, and 60 bytes remain.
	uint8_t pad = plain[body - 2];
	if ((size_t)pad + 2 > body)
		return fail(outcome::malformed, "ESP padding");
	for (size_t k = 0; k < pad; k++)
		if (plain[body - 2 - pad + k] != (uint8_t)(k + 1))
			return fail(outcome::malformed, "ESP padding");
	size_t inner = body - 2 - pad;
	if (inner > output.size() - out_alloc)
		return fail(outcome::bad_length, "output sequence too short");
	copy_bytes(output.data() + out_alloc, plain.data(), inner);
	stores_.push_back({out_alloc, (uint32_t)inner, (uint32_t)inner});
	out_alloc += (uint32_t)inner;
	return OK;
}

/*
 * LTE PDCP on the full PDB (options, HFN << SN size, bearer << 27 |
 * direction << 26, HFN threshold): the user plane (0x42) ciphers what
 * follows the header; the control plane (0x43 one algorithm, 0x44 a
 * cipher << 8 | integrity pair; 5-bit SN) appends the 4-byte MAC-I over
 * header and payload and ciphers payload and MAC-I together. An HFN (the
 * PDB's, or the one the override put there) at or above the threshold does
 * not stop the frame: it completes whole and carries the warning, so the
 * session can rekey before COUNT repeats.
 */
failure Run::do_pdcp(uint32_t w)
{
	uint32_t id = (w >> 16) & 0xFF, info = w & 0xFFFF;
	bool encap = ((w >> 24) & 7) == 7, cplane = id != 0x42;
	// For id 0x44, info 0x0201 means cipher 2 with integrity 1; for 0x43 the one number serves as
	// both.
	uint32_t cipher = id == 0x44 ? (info >> 8) & 0xFF : info & 0xFF;
	uint32_t integrity = id == 0x43 ? cipher : id == 0x44 ? info & 0xFF : 0;
	drain();
	if (start_ < 5)
		return fail(outcome::malformed, "PDCP PDB");
	if (cipher > 3 || integrity > 3)
		return fail(outcome::malformed, "PDCP algorithm");
	uint32_t sn_bits = 5;
	if (!cplane) {
		switch (values[1]) {
		case 0: sn_bits = 12; break;
		case 4: sn_bits = 15; break;
		case 2: sn_bits = 7; break;
		default: return fail(outcome::malformed, "PDCP PDB options");
		}
	}
	// Sequence numbers of 5 and 7 bits fit a one-byte header; 12 and 15 bits take two.
	uint32_t hdr = sn_bits <= 7 ? 1 : 2, mac_len = cplane ? 4 : 0;
	std::vector<uint8_t> pdu;
	failure f = take_input((uint32_t)(input.size() - in_pos), &pdu);
	if (f.status != outcome::ok)
		return f;
	if (pdu.size() < hdr + (encap ? 0 : mac_len))
		return fail(outcome::bad_length, "PDCP PDU too short");
	// The mask drops the other header bits: with 12 bits, bytes 0x81 0x23 give 0x123.
	uint32_t sn = (hdr == 1 ? pdu[0] : (uint32_t)pdu[0] << 8 | pdu[1]) & ((1u << sn_bits) - 1);
	// The shifts clear the low bits of the HFN word to make room for the sequence number: 0x5000
	// with 0x123 gives COUNT 0x5123.
	pdcp_block blk{values[2] >> sn_bits << sn_bits | sn, values[3] >> 27, (values[3] >> 26) & 1};
	// The MAC-I is computed over plaintext and appended before ciphering, which then covers it.
	// Decapsulation therefore deciphers first and verifies after.
	if (encap && cplane) {
		uint8_t mac[4];
		if (!pdcp_mac(integrity, key2, blk, pdu.data(), pdu.size(), mac))
			return fail(outcome::not_modelled, "PDCP integrity algorithm");
		pdu.insert(pdu.end(), mac, mac + 4);
	}
	if (!pdcp_cipher(cipher, key1, blk, pdu.data() + hdr, pdu.size() - hdr))
		return fail(outcome::not_modelled, "PDCP cipher algorithm");
	if (!encap && cplane) {
		uint8_t mac[4];
		size_t body = pdu.size() - 4;
		if (!pdcp_mac(integrity, key2, blk, pdu.data(), body, mac))
			return fail(outcome::not_modelled, "PDCP integrity algorithm");
		// With integrity 0 the four bytes are not compared, but they are still removed below.
		if (integrity && memcmp(mac, pdu.data() + body, 4) != 0)
			return fail(outcome::icv_mismatch, "PDCP MAC-I");
		pdu.resize(body);
	}
	if (pdu.size() > output.size() - out_alloc)
		return fail(outcome::bad_length, "output sequence too short");
	copy_bytes(output.data() + out_alloc, pdu.data(), pdu.size());
	stores_.push_back({out_alloc, (uint32_t)pdu.size(), (uint32_t)pdu.size()});
	out_alloc += (uint32_t)pdu.size();
	// Shifting both words compares HFNs alone: with 12 bits, 0x5000 against threshold 0x5000 is 5
	// >= 5 and sets the flag.
	hfn_threshold = values[2] >> sn_bits >= values[4] >> sn_bits;
	return OK;
}

} // namespace ovx::sec_model::exec
