/* The security-engine model's execution of the command words, and the engine that runs jobs. */
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "sec_model.h"
#include "sec_pdcp.h"
#include "sec_run.h"
#include "sec_split_key.h"

namespace ovx::sec_model {

namespace exec {

// Appends to the vector, which lets gather join segments into one buffer; a caller that wants just
// these bytes clears it first, as do_key does. A zero length succeeds without mapping, so the
// address of an empty segment does not matter.
failure Run::read_mem(uint64_t iova, uint32_t len, std::vector<uint8_t> *to, const char *what)
{
	if (len == 0)
		return OK;
	void *va = dma_.map(iova, len, what);
	if (!va)
		return fail(outcome::dma_fault, what);
	const uint8_t *p = static_cast<const uint8_t *>(va);
	to->insert(to->end(), p, p + len);
	return OK;
}

/*
 * The words are read from memory on every frame and compared with those of
 * the descriptors run lately: one whose words are unchanged (it may have
 * rewritten itself, or been rebuilt in place) keeps its decoded form.
 */
failure Run::load_descriptor(seen_descriptor **seen)
{
	// The bound comes before the mapping and also limits the copy into the entry's raw words
	// below.
	if (d_.words == 0 || d_.words > MAX_WORDS)
		return fail(outcome::malformed, "descriptor length out of range");
	void *va = dma_.map(d_.iova, d_.words * 4, "shared descriptor");
	if (!va)
		return fail(outcome::dma_fault, "shared descriptor");
	size_t bytes = d_.words * 4;
	// Ends up at the entry to replace: an unused one if there is one, otherwise the one with the
	// lowest use count.
	seen_descriptor *oldest = &fs_.recent[0];
	for (seen_descriptor &s : fs_.recent) {
		// The pointer size and byte order belong to the match, because the same bytes decode to
		// other values or addresses under another form.
		if (s.valid && s.iova == d_.iova && s.words == d_.words &&
		    s.form.ptr64 == d_.form.ptr64 && s.form.byte_swap == d_.form.byte_swap &&
		    memcmp(s.raw, va, bytes) == 0) {
			s.used = ++fs_.clock;
			// The run gets its own copy, so a descriptor that rewrites its words while running
			// does not change the remembered ones.
			values.assign(s.values, s.values + s.words);
			*seen = &s;
			return OK;
		}
		if (!s.valid || s.used < oldest->used)
			oldest = &s;
	}
	seen_descriptor &s = *oldest;
	// Clearing the entry also drops its link to retained keys. Without this, a new descriptor
	// could resume with the keys of the one it replaces.
	s = seen_descriptor{};
	memcpy(s.raw, va, bytes);
	for (uint32_t i = 0; i < d_.words; i++)
		s.values[i] = d_.form.byte_swap ? __builtin_bswap32(s.raw[i]) : s.raw[i];
	s.valid = true;
	s.iova = d_.iova;
	s.words = d_.words;
	s.form = d_.form;
	s.used = ++fs_.clock;
	values.assign(s.values, s.values + s.words);
	*seen = &s;
	return OK;
}

// Undoes the word decoding to get the bytes as they lie in memory. On a little-endian host with
// byte_swap, the value 0x11223344 gives 11 22 33 44. The range is not checked here, so callers
// first make sure that the data ends within the descriptor.
std::vector<uint8_t> Run::raw_bytes(uint32_t word, uint32_t len) const
{
	std::vector<uint8_t> b(len);
	for (uint32_t i = 0; i < len; i++) {
		uint32_t v = values[word + i / 4];
		uint32_t mem = d_.form.byte_swap ? __builtin_bswap32(v) : v;
		b[i] = reinterpret_cast<const uint8_t *>(&mem)[i % 4];
	}
	return b;
}

// Joins the input segments into one buffer and sizes a zeroed output buffer for the whole output
// sequence. Output segments are mapped here just to test them, so an unmapped one fails the frame
// before a command runs.
failure Run::gather(const std::vector<segment> &in, const std::vector<segment> &out)
{
	for (const segment &s : in) {
		failure f = read_mem(s.iova, s.len, &input, "input");
		if (f.status != outcome::ok)
			return f;
	}
	uint64_t total = 0;
	for (const segment &s : out) {
		if (s.len && !dma_.map(s.iova, s.len, "output"))
			return fail(outcome::dma_fault, "output");
		total += s.len;
	}
	output.assign(total, 0);
	return OK;
}

// Copies the first out_alloc bytes of the output buffer to the segments in order. With two
// segments of 100 bytes and 130 bytes allocated, the first gets 100 and the second 30. run_shared
// calls it after execute has succeeded, so a frame that fails earlier does not get here.
failure Run::scatter(const std::vector<segment> &out)
{
	uint32_t pos = 0;
	for (const segment &s : out) {
		if (pos >= out_alloc)
			break;
		uint32_t n = std::min(s.len, out_alloc - pos);
		if (n == 0)
			continue;
		void *va = dma_.map(s.iova, n, "output");
		if (!va)
			return fail(outcome::dma_fault, "output");
		copy_bytes(va, output.data() + pos, n);
		pos += n;
	}
	return OK;
}

/*
 * Words each command takes, its validity at era 8 and the jumps' targets:
 * all decided before anything runs.
 */
failure Run::check()
{
	uint32_t hdr = values[0];
	if (cmd_of(hdr) != C_SHR_HDR)
		return fail(outcome::malformed, "no shared header");
	// The seven-bit field can hold up to 127, hence the separate test against MAX_WORDS. Once it
	// equals the frame's length, len_ is the bound that the command handlers test their operands
	// against.
	len_ = hdr & 0x7F;
	if (len_ > MAX_WORDS)
		return fail(outcome::malformed, "header length above 64");
	if (len_ != d_.words)
		return fail(outcome::malformed, "header length differs from the frame's");
	share = (hdr >> 8) & 3;
	uint32_t start = (hdr >> 16) & 0x3F;
	start_ = start;
	// Words between the header and the start index are data that execution skips: with start 5,
	// words 1 to 4 are not run as commands. A start equal to the length is accepted and runs
	// nothing.
	if (start == 0 || start > len_)
		return fail(outcome::malformed, "start index out of range");
	return OK;
}

/* The next len bytes of the input, in place. */
failure Run::take_input(uint32_t len, const uint8_t **at)
{
	// in_pos does not pass the input's size, so the subtraction cannot wrap. Comparing this way
	// round also avoids an overflow of in_pos + len.
	if (len > input.size() - in_pos)
		return fail(outcome::bad_length, "input sequence too short");
	*at = input.data() + in_pos;
	in_pos += len;
	return OK;
}

// The copying form, for callers that keep the bytes. A null target just moves the position on.
failure Run::take_input(uint32_t len, std::vector<uint8_t> *to)
{
	if (len > input.size() - in_pos)
		return fail(outcome::bad_length, "input sequence too short");
	if (to)
		to->assign(input.begin() + in_pos, input.begin() + in_pos + len);
	in_pos += len;
	return OK;
}

// Hands the output FIFO's bytes to the reserved output regions in the order they were reserved.
// With regions of 16 and 12 bytes and 20 bytes queued, the first is filled, the second gets 4, and
// the loop stops there so that later regions keep waiting. Calling it with nothing queued is
// harmless, so the handlers call it whenever data or a region may have been added.
void Run::drain()
{
	for (store_region &r : stores_) {
		size_t n = std::min<size_t>(r.len - r.filled, out_fifo_.size());
		out_fifo_.pop(output.data() + r.pos + r.filled, n);
		r.filled += (uint32_t)n;
		if (r.filled < r.len)
			return;
	}
}

// The mode is in bits 8 to 11 of aai, and the key length selects the AES size. Null means that the
// combination is not implemented; it passes through cipher_cache::get and becomes not_modelled in
// class1_setup.
const EVP_CIPHER *pick_cipher(uint32_t alg, uint32_t aai, size_t key_len)
{
	uint32_t mode = aai & 0xF00;
	if (alg == 0x21 && mode == 0x100 && key_len == 24)
		return EVP_des_ede3_cbc();
	if (alg != 0x10)
		return nullptr;
	switch (mode) {
	case 0x100:
		return key_len == 16 ? EVP_aes_128_cbc() : key_len == 24 ? EVP_aes_192_cbc()
			: key_len == 32 ? EVP_aes_256_cbc() : nullptr;
	case 0x000:
		return key_len == 16 ? EVP_aes_128_ctr() : key_len == 24 ? EVP_aes_192_ctr()
			: key_len == 32 ? EVP_aes_256_ctr() : nullptr;
	case 0x900:
		return key_len == 16 ? EVP_aes_128_gcm() : key_len == 24 ? EVP_aes_192_gcm()
			: key_len == 32 ? EVP_aes_256_gcm() : nullptr;
	default:
		return nullptr;
	}
}

bool is_gcm(const class1_state &c) { return c.alg == 0x10 && (c.aai & 0xF00) == 0x900; }
bool is_cmac(const class1_state &c) { return c.alg == 0x10 && (c.aai & 0xF00) == 0x600; }

/* Class 1 starts with what reached its input FIFO before its OPERATION. */
failure Run::class1_start()
{
	// This test also ends the recursion: class1_setup sets started, so the class1_data call below,
	// which comes back here, returns at once.
	if (c1_.started)
		return OK;
	failure f = class1_setup();
	if (f.status != outcome::ok || ififo1_.empty())
		return f;
	std::vector<uint8_t> queued(ififo1_.size());
	ififo1_.pop(queued.data(), queued.size());
	// The queued bytes go in ahead of the data that caused the start, which keeps their order.
	// They are not passed to class 2.
	return class1_data(queued.data(), queued.size(), false);
}

failure Run::class1_setup()
{
	if (!c1_.set)
		return fail(outcome::malformed, "class 1 data without an OPERATION");
	// CMAC is handled before the ciphers because it runs through the MAC interface, and
	// pick_cipher would return null for its mode.
	if (is_cmac(c1_)) {
		size_t kl = key1.size();
		char name[16];
		if (kl != 16 && kl != 24 && kl != 32)
			return fail(outcome::not_modelled, "class 1 algorithm or key length");
		// CMAC takes its AES size from the cipher name: a 16-byte key gives AES-128-CBC. The
		// parameter points at this buffer, so the buffer must live until the set-up call returns.
		snprintf(name, sizeof(name), "AES-%zu-CBC", kl * 8);
		EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
		if (!mac)
			return fail(outcome::not_modelled, "CMAC");
		cmac_.reset();
		cmac_.ctx = EVP_MAC_CTX_new(mac);
		// The context holds its own reference to the algorithm, so the fetched one can be released
		// here.
		EVP_MAC_free(mac);
		OSSL_PARAM params[] = {
			OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, name, 0),
			OSSL_PARAM_construct_end(),
		};
		if (!cmac_.ctx || EVP_MAC_init(cmac_.ctx, key1.data(), kl, params) != 1)
			return fail(outcome::not_modelled, "CMAC set-up refused");
		c1_.started = true;
		return OK;
	}
	const EVP_CIPHER *ciph = ciphers_->get(pick_cipher(c1_.alg, c1_.aai, key1.size()));
	if (!ciph)
		return fail(outcome::not_modelled, "class 1 algorithm or key length");
	int enc = c1_.dir ? 1 : 0;
	const uint8_t *iv = ctx1_;
	bool gcm = is_gcm(c1_);
	// An OPERATION for class 1 empties the GCM IV, so the IV1 load has to come after it and before
	// the first AAD or message data.
	if (gcm && gcm_iv_.empty())
		return fail(outcome::malformed, "GCM without an IV");
	// The context belongs to the cache and is shared by frames with the same cipher, direction and
	// key. c1_ just borrows it and must not free it.
	cipher_cache::keyed_ctx *k = ciphers_->keyed(ciph, enc, key1.data(), key1.size());
	if (!k)
		return fail(outcome::not_modelled, "cipher set-up refused");
	EVP_CIPHER_CTX *c = k->ctx;
	c1_.ctx = c;
	bool ok = true;
	if (gcm) {
		iv = gcm_iv_.data();
		// The length is set again just when it differs from the one the context last had. It is
		// zeroed before the attempt, so that a refused length is not remembered as being in force.
		if (k->iv_len != gcm_iv_.size()) {
			/* the IV length must be set before the IV */
			k->iv_len = 0;
			ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, (int)gcm_iv_.size(),
						 nullptr) == 1;
			if (ok)
				k->iv_len = gcm_iv_.size();
		}
	} else if ((c1_.aai & 0xF00) == 0x000) {
		// CTR takes its counter block from bytes 16 to 31 of the class 1 context, while CBC takes
		// its IV from the first 16.
		iv = ctx1_ + 16; /* the counter block */
	}
	/* the context keeps its key: this starts a new message under it */
	ok = ok && EVP_CipherInit_ex(c, nullptr, nullptr, nullptr, iv, enc) == 1;
	if (!ok)
		return fail(outcome::not_modelled, "cipher set-up refused");
	c1_.started = true;
	return OK;
}

// Starts the class if needed, then feeds CMAC or the cipher. Cipher output goes to the output FIFO
// and, with to_class2, on to the authentication as well, which is how class 2 can cover the
// ciphertext while encrypting.
failure Run::class1_data(const uint8_t *p, size_t n, bool to_class2)
{
	failure f = class1_start();
	if (f.status != outcome::ok)
		return f;
	if (is_cmac(c1_)) {
		if (n && EVP_MAC_update(cmac_.ctx, p, n) != 1)
			return fail(outcome::malformed, "CMAC update");
		return OK;
	}
	std::vector<uint8_t> &o = fs_.cipher_out;
	// An update may release bytes held back from an earlier one, so the output can be longer than
	// n; the 32 extra bytes leave room for that. The buffer grows as needed and is kept between
	// frames.
	if (o.size() < n + 32)
		o.resize(n + 32);
	int olen = 0;
	if (n && EVP_CipherUpdate(c1_.ctx, o.data(), &olen, p, (int)n) != 1)
		return fail(outcome::malformed, "cipher update");
	out_fifo_.push(o.data(), (size_t)olen);
	// Class 2 gets what the cipher produced, not what it was given: a first CBC update of 20 bytes
	// yields 16 now and holds back 4.
	if (to_class2 && olen)
		return class2_data(o.data(), (size_t)olen);
	return OK;
}

// Finishes class 1 once. An ICV1 load and the LAST1 flag of the same command can both ask for it,
// and done turns the second request into a success without effect.
failure Run::class1_final()
{
	if (c1_.done)
		return OK;
	failure f = class1_start();
	if (f.status != outcome::ok)
		return f;
	if (is_cmac(c1_)) {
		size_t mlen = 0;
		c1_.done = true;
		// The MAC replaces the first 16 bytes of the context, where a later SEQ STORE or an ICV1
		// comparison reads it.
		if (EVP_MAC_final(cmac_.ctx, ctx1_, &mlen, 16) != 1 || mlen != 16)
			return fail(outcome::malformed, "CMAC");
		return OK;
	}
	uint8_t o[32];
	int olen = 0;
	/* a reused context may still hold an earlier frame's expected tag */
	int r = is_gcm(c1_) && !c1_.dir && !c1_.tag_given ? 0
		: EVP_CipherFinal_ex(c1_.ctx, o, &olen);
	c1_.done = true;
	// Padding is off in these contexts, so for CBC a failure here means a partial last block. For
	// GCM decryption it means a wrong tag or one that was not supplied.
	if (r != 1)
		return is_gcm(c1_) && !c1_.dir ? fail(outcome::icv_mismatch, "GCM tag")
					       : fail(outcome::bad_length, "data not in whole blocks");
	out_fifo_.push(o, (size_t)olen);
	// When encrypting, the tag is put at the start of the class 1 context for the descriptor to
	// store.
	if (is_gcm(c1_) && c1_.dir &&
	    EVP_CIPHER_CTX_ctrl(c1_.ctx, EVP_CTRL_GCM_GET_TAG, 16, ctx1_) != 1)
		return fail(outcome::malformed, "GCM tag");
	return OK;
}

// Prepares authentication on first use, in one of two ways: the PDCP algorithms collect their data
// until the end, and the hashes start a running HMAC from the split key.
failure Run::class2_start()
{
	if (c2_.started)
		return OK;
	if (!c2_.set)
		return fail(outcome::malformed, "class 2 data without an OPERATION");
	if (is_pdcp_auth(c2_)) {
		if ((c2_.aai & 0xFFF0) != 0xC80)
			return fail(outcome::not_modelled, "class 2 algorithm");
		// This buffer is shared between frames, so bytes left by an earlier one must go before
		// collecting starts.
		fs_.mac_data.clear();
		c2_.started = true;
		return OK;
	}
	uint32_t mode = c2_.aai & 0xFF;
	if (!split_hash_known(c2_.alg) || (mode != 0x10 && mode != 0x40))
		return fail(outcome::not_modelled, "class 2 algorithm");
	/* A raw key becomes the split key in the key register: later frames of
	 * a shared descriptor resume from it with precomputed keys (0x40). */
	if (mode == 0x10)
		key2 = split_key(c2_.alg, key2.data(), key2.size());
	// At this point key2 is a split key in both modes, either derived just above or loaded as one.
	// The start is refused if its length does not suit the algorithm.
	if (!c2_.mac.start(c2_.alg, key2))
		return fail(outcome::malformed, "split key length");
	c2_.started = true;
	return OK;
}

failure Run::class2_data(const uint8_t *p, size_t n)
{
	failure f = class2_start();
	if (f.status != outcome::ok)
		return f;
	if (is_pdcp_auth(c2_))
		fs_.mac_data.insert(fs_.mac_data.end(), p, p + n);
	else
		c2_.mac.update(p, n);
	return OK;
}

// Finishes class 2 once and leaves the result at the start of its context. An ICV2 load and the
// LAST2 flag may both lead here. A start with no data before it is allowed, which gives the MAC of
// an empty message.
failure Run::class2_final()
{
	if (c2_.done)
		return OK;
	failure f = class2_start();
	if (f.status != outcome::ok)
		return f;
	c2_.done = true;
	if (is_pdcp_auth(c2_)) {
		/*
		 * The context: COUNT, then for SNOW 3G f9 a word with DIRECTION in
		 * bit 26 and FRESH (BEARER in its top five bits), for ZUC BEARER
		 * and DIRECTION in the top bits of the word after COUNT. The
		 * 4-byte MAC ends at the start of the context.
		 */
		const uint8_t *c = ctx2_;
		uint32_t count = (uint32_t)c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3];
		// DIRECTION is bit 26 of the second word, which is bit 2 of byte 4. BEARER is the upper
		// five bits of its byte: 0x28 shifted right by 3 is 5. The algorithms differ in where that
		// byte lies, at 8 for SNOW 3G and at 4 for ZUC.
		pdcp_block b = c2_.alg == 0xA0 ? pdcp_block{count, (uint32_t)c[8] >> 3, (c[4] >> 2) & 1u}
					       : pdcp_block{count, (uint32_t)c[4] >> 3, (c[4] >> 2) & 1u};
		uint8_t mac[4];
		// The whole message is passed in one call, which is why class2_data collects it instead of
		// processing it piece by piece.
		if (!pdcp_mac(c2_.alg == 0xA0 ? 1 : 3, key2, b, fs_.mac_data.data(), fs_.mac_data.size(), mac))
			return fail(outcome::not_modelled, c2_.alg == 0xA0 ? "SNOW 3G f9" : "ZUC authentication");
		memcpy(ctx2_, mac, 4);
		return OK;
	}
	c2_.mac.final(ctx2_);
	return OK;
}

/* Data for class cls: its OPERATION's, or kept in its input FIFO for a MOVE. */
failure Run::class_input(uint32_t cls, const uint8_t *p, size_t n)
{
	// A class without an OPERATION has nothing to process the bytes, so they are queued and a
	// waiting MOVE is given the chance to take them. Callers pass 1 or 2; another value would be
	// treated as class 2.
	if (cls == 1 ? c1_.set : c2_.set)
		return cls == 1 ? class1_data(p, n, false) : class2_data(p, n);
	(cls == 1 ? ififo1_ : ififo2_).push(p, n);
	service_pending();
	return OK;
}

// Moves what has arrived for the waiting MOVE to the output FIFO. If it wants 20 bytes and 16 are
// queued, 16 go now and 4 stay due for the next load. A class of zero means that no MOVE waits.
void Run::service_pending()
{
	if (!pending_.cls)
		return;
	byte_fifo &from = pending_.cls == 1 ? ififo1_ : ififo2_;
	size_t n = std::min<size_t>(pending_.left, from.size());
	if (n == 0)
		return;
	std::vector<uint8_t> &t = fs_.cipher_out;
	if (t.size() < n)
		t.resize(n);
	from.pop(t.data(), n);
	out_fifo_.push(t.data(), n);
	pending_.left -= (uint32_t)n;
	if (pending_.left == 0)
		pending_.cls = 0;
	drain();
}

failure Run::do_key(uint32_t pc, uint32_t w, uint32_t *next)
{
	uint32_t cls = cls_of(w), len = w & 0x3FF;
	if (cmd_of(w) == C_SEQ_KEY)
		return fail(outcome::not_supported, "SEQ KEY");
	// An encrypted key is refused here, since its bytes would otherwise be used as if they were
	// the plain key.
	if (w & 0x00400000)
		return fail(outcome::not_modelled, "encrypted key");
	if (cls != 1 && cls != 2)
		return fail(outcome::malformed, "KEY class");
	std::vector<uint8_t> &k = cls == 1 ? key1 : key2;
	if (w & 0x00800000) {
		// Immediate data fills whole words: a 20-byte key takes 5 and a 21-byte key takes 6. The
		// next command starts after the padding.
		uint32_t n = (len + 3) / 4;
		if (pc + 1 + n > len_)
			return fail(outcome::malformed, "KEY data past the descriptor");
		k = raw_bytes(pc + 1, len);
		*next = pc + 1 + n;
		return OK;
	}
	if (pc + 1 + addr_words() > len_)
		return fail(outcome::malformed, "KEY address past the descriptor");
	// read_mem appends, so a key from an earlier KEY command must be removed first.
	k.clear();
	*next = pc + 1 + addr_words();
	return read_mem(addr_at(pc + 1), len, &k, "key");
}

// Covers the registers held as plain byte arrays, the two contexts. On false, do_load and
// do_seq_store go on to try the registers that need other handling.
bool Run::reg_bytes(uint32_t reg, uint8_t **p, uint32_t *cap)
{
	switch (reg) {
	case 0x120: *p = ctx1_; *cap = sizeof(ctx1_); return true;
	case 0x220: *p = ctx2_; *cap = sizeof(ctx2_); return true;
	default: return false;
	}
}

failure Run::do_load(uint32_t pc, uint32_t w, uint32_t *next)
{
	uint32_t reg = cls_of(w) << 8 | ((w >> 16) & 0x7F);
	uint32_t off = (w >> 8) & 0xFF, len = w & 0xFF;
	bool seq = cmd_of(w) == C_SEQ_LOAD, imm = w & 0x00800000;
	*next = pc + 1;
	// The low byte is not a data length for this register, so the command ends here with next
	// still at the following word.
	if (reg == 0x306) /* DECO_CTRL: the value is in the offset field */
		return OK;
	std::vector<uint8_t> data;
	failure f = OK;
	if (seq) {
		f = take_input(len, &data);
	} else if (imm) {
		uint32_t n = (len + 3) / 4;
		if (pc + 1 + n > len_)
			return fail(outcome::malformed, "LOAD data past the descriptor");
		data = raw_bytes(pc + 1, len);
		*next = pc + 1 + n;
	} else {
		if (pc + 1 + addr_words() > len_)
			return fail(outcome::malformed, "LOAD address past the descriptor");
		f = read_mem(addr_at(pc + 1), len, &data, "load");
		*next = pc + 1 + addr_words();
	}
	if (f.status != outcome::ok)
		return f;
	uint8_t *p;
	uint32_t cap;
	if (reg_bytes(reg, &p, &cap)) {
		if (off + len > cap)
			return fail(outcome::malformed, "LOAD past the register");
		copy_bytes(p + off, data.data(), len);
		return OK;
	}
	if (reg >= 0x308 && reg <= 0x30B) {
		// The four MATH registers count as one run of 32 bytes. A load to MATH1 at offset 4 with
		// length 8 covers bytes 12 to 19 and so reaches into MATH2; just the end of the run is a
		// limit.
		uint32_t base = (reg - 0x308) * 8;
		if (base + off + len > 32)
			return fail(outcome::malformed, "LOAD past the MATH registers");
		for (uint32_t i = 0; i < len; i++)
			set_math_byte(math_data_pos(base + off + i), data[i]);
		return OK;
	}
	// The vector is replaced as a whole, so the length of the load becomes the key length used to
	// pick the cipher.
	if (reg == 0x140 || reg == 0x240) {
		(reg == 0x140 ? key1 : key2) = data;
		return OK;
	}
	if (reg == 0x307 && len == 4) {
		// The first byte is the highest, whatever the host's byte order: 00 00 00 05 gives 5.
		override_ = (uint32_t)data[0] << 24 | data[1] << 16 | data[2] << 8 | data[3];
		return OK;
	}
	return fail(outcome::not_supported, "LOAD destination");
}

/* A FIFO LOAD's data: from the input sequence, the descriptor or memory. */
failure Run::fifo_load_data(uint32_t pc, uint32_t w, const uint8_t **p, size_t *n, uint32_t *next)
{
	bool seq = cmd_of(w) == C_SEQ_FIFO_LOAD;
	bool ext = w & 0x00400000;
	uint32_t len = w & 0xFFFF;
	uint32_t words = 1;
	std::vector<uint8_t> &data = fs_.data;
	data.clear();
	failure f = OK;
	if (seq) {
		if (w & 0x00800000)
			return fail(outcome::malformed, "SEQ FIFO LOAD with immediate data");
		if (ext) {
			if (pc + 1 >= len_)
				return fail(outcome::malformed, "length word past the descriptor");
			len = values[pc + 1];
			words++;
		}
		// A variable-length load takes its length from VSEQ_IN_SZ and uses it up, so a second one
		// reads nothing unless a MATH sets it again. This length wins over an extended one, whose
		// word is still stepped over.
		if (w & 0x01000000) {
			len = (uint32_t)vseq_in_;
			vseq_in_ = 0;
		}
		// Sequence data is used where it lies in the input buffer. The other forms fill fs_.data,
		// which the next FIFO LOAD clears, so their pointer must not be kept beyond this command.
		f = take_input(len, p);
		*n = len;
	} else {
		if (w & 0x00800000) {
			uint32_t nw = (len + 3) / 4;
			if (pc + 1 + nw > len_)
				return fail(outcome::malformed, "FIFO LOAD data past the descriptor");
			data = raw_bytes(pc + 1, len);
			words += nw;
		} else {
			if (pc + 1 + addr_words() + (ext ? 1 : 0) > len_)
				return fail(outcome::malformed, "FIFO LOAD past the descriptor");
			// The extended length word follows the address, so its place depends on the pointer
			// size.
			if (ext)
				len = values[pc + 1 + addr_words()];
			f = read_mem(addr_at(pc + 1), len, &data, "fifo load");
			words += addr_words() + (ext ? 1 : 0);
		}
		*p = data.data();
		*n = data.size();
	}
	*next = pc + words;
	return f;
}

/* What a FIFO LOAD's input type gives its data to. */
failure Run::fifo_load_give(uint32_t type, const uint8_t *p, size_t n)
{
	failure f = OK;
	switch (type) {
	case 0x00: /* SKIP */
		break;
	case 0x12: /* MSG1 */
		f = class_input(1, p, n);
		break;
	case 0x22: /* MSG2 */
		f = class_input(2, p, n);
		break;
	case 0x32: /* MSG_IN_SNOOP: both classes read the input */
		f = class_input(2, p, n);
		if (f.status == outcome::ok)
			f = class_input(1, p, n);
		break;
	case 0x33: /* MSG_OUT_SNOOP: class 2 reads class 1's output */
		f = class1_data(p, n, true);
		break;
	case 0x14: /* IV1 */
		// A GCM IV may have other lengths than 16, so it is kept apart from the context. The
		// choice relies on the OPERATION having been seen already.
		if (is_gcm(c1_))
			gcm_iv_.assign(p, p + n);
		else if (n <= 16)
			copy_bytes(ctx1_, p, n);
		break;
	case 0x16: { /* AAD1 */
		// Starting the cipher fixes the IV, so IV1 must have been loaded before the AAD. The null
		// output pointer in the update below is what marks the bytes as AAD.
		f = class1_start();
		int olen = 0;
		/* only GCM takes AAD: another cipher would write its output to
		 * nowhere, a MAC has no cipher context to give it to */
		if (f.status == outcome::ok && !is_gcm(c1_))
			f = fail(outcome::not_supported, "AAD1 without GCM");
		else if (f.status == outcome::ok && n &&
		    EVP_CipherUpdate(c1_.ctx, nullptr, &olen, p, (int)n) != 1)
			f = fail(outcome::malformed, "AAD");
		break;
	}
	case 0x17: /* ICV1 */
		/* a MAC is checked in either direction the OPERATION names */
		if (is_cmac(c1_) && c1_.icv) {
			f = class1_final();
			// A shortened MAC is compared over the bytes supplied: 8 given bytes are checked
			// against the first 8. Zero bytes count as a mismatch, because an empty comparison
			// would accept every message.
			if (f.status == outcome::ok && (n == 0 || n > 16 || memcmp(ctx1_, p, n) != 0))
				f = fail(outcome::icv_mismatch, "CMAC");
			break;
		}
		if (!is_gcm(c1_) || c1_.dir || !c1_.icv)
			return fail(outcome::not_supported, "ICV1 without a GCM check");
		// The expected tag is just handed to the cipher here. The comparison happens in
		// class1_final, which refuses a frame without tag_given.
		f = class1_start();
		if (f.status == outcome::ok &&
		    EVP_CIPHER_CTX_ctrl(c1_.ctx, EVP_CTRL_GCM_SET_TAG, (int)n,
					const_cast<uint8_t *>(p)) != 1)
			f = fail(outcome::malformed, "ICV length");
		if (f.status == outcome::ok)
			c1_.tag_given = true;
		break;
	case 0x27: /* ICV2 */
		// The MAC is finished even when the OPERATION did not ask for a check, so the context
		// holds it either way. As with ICV1, a shortened value is compared over its own length and
		// an empty one fails.
		f = class2_final();
		if (f.status == outcome::ok && c2_.icv && (n == 0 || memcmp(ctx2_, p, n) != 0))
			f = fail(outcome::icv_mismatch, "HMAC");
		break;
	default:
		return fail(outcome::not_supported, "FIFO LOAD type");
	}
	return f;
}

failure Run::do_fifo_load(uint32_t pc, uint32_t w, uint32_t *next)
{
	const uint32_t type = cls_of(w) << 4 | ((w >> 19) & 7);
	const uint8_t *p = nullptr; /* the data: in the input, or read into fs_.data */
	size_t n = 0;
	failure f = fifo_load_data(pc, w, &p, &n, next);
	if (f.status != outcome::ok)
		return f;
	// The data is given out before the LAST flags are looked at, because they end a message that
	// includes this command's bytes.
	f = fifo_load_give(type, p, n);
	if (f.status != outcome::ok)
		return f;
	/* LAST1 with no class-1 OPERATION ends data that is only passed on */
	if ((w & 0x20000) && type != 0x22 && type != 0x27 && c1_.set)
		f = class1_final();
	// ICV2 is left out because its load has already finished class 2.
	if (f.status == outcome::ok && (w & 0x40000) && type != 0x27 && c2_.set)
		f = class2_final();
	drain();
	return f;
}

failure Run::do_fifo_store(uint32_t w, uint32_t *next)
{
	uint32_t type = (w >> 16) & 0x3F;
	uint32_t len = w & 0xFFFF;
	// The length comes from VSEQ_OUT_SZ and is used up, in the same way as for variable-length
	// input.
	if (w & 0x01000000) {
		len = (uint32_t)vseq_out_;
		vseq_out_ = 0;
	}
	if (cmd_of(w) != C_SEQ_FIFO_STORE)
		return fail(outcome::not_supported, "FIFO STORE to an address");
	if (w & 0x00400000)
		(*next)++;
	if (len > output.size() - out_alloc)
		return fail(outcome::bad_length, "output sequence too short");
	switch (type) {
	// Reserves the space whether or not its bytes exist yet. A descriptor may place the store
	// before the load that produces the data, and drain fills the region when the bytes come.
	case 0x30:
		stores_.push_back({out_alloc, len, 0});
		break;
	// A skipped region is entered as already full, so drain passes over it and the output buffer
	// keeps its zeros there.
	case 0x3F:
		stores_.push_back({out_alloc, len, len});
		break;
	default:
		return fail(outcome::not_supported, "FIFO STORE type");
	}
	out_alloc += len;
	drain();
	return OK;
}

failure Run::do_seq_store(uint32_t w)
{
	uint32_t reg = cls_of(w) << 8 | ((w >> 16) & 0x7F);
	uint32_t off = (w >> 8) & 0xFF, len = w & 0xFF;
	drain();
	// The region reserved last must be full by now. A MAC or tag stored earlier than that would be
	// read from the context before the message had been processed.
	if (!stores_.empty() && stores_.back().filled < stores_.back().len)
		return fail(outcome::bad_length, "stored before the message was complete");
	if (len > output.size() - out_alloc)
		return fail(outcome::bad_length, "output sequence too short");
	uint8_t *p;
	uint32_t cap;
	if (reg_bytes(reg, &p, &cap)) {
		if (off + len > cap)
			return fail(outcome::malformed, "STORE past the register");
		copy_bytes(output.data() + out_alloc, p + off, len);
	} else if (reg >= 0x308 && reg <= 0x30B) {
		uint32_t base = (reg - 0x308) * 8;
		if (base + off + len > 32)
			return fail(outcome::malformed, "STORE past the MATH registers");
		for (uint32_t i = 0; i < len; i++)
			output[out_alloc + i] = math_byte(math_data_pos(base + off + i));
	} else {
		return fail(outcome::not_supported, "STORE source");
	}
	// Register bytes are copied at once, so the region is entered as full and takes nothing from
	// the output FIFO.
	stores_.push_back({out_alloc, len, len});
	out_alloc += len;
	return OK;
}

failure Run::do_move(uint32_t w)
{
	uint32_t src = (w >> 20) & 0xF, dst = (w >> 16) & 0xF;
	uint32_t off = (w >> 8) & 0xFF;
	uint32_t len;
	if (cmd_of(w) == C_MOVE_LEN) {
		uint64_t l = math_[w & 3];
		/* every MOVE source and destination is far smaller than this */
		if (l > 0xFFFF)
			return fail(outcome::malformed, "MOVE_LEN length");
		len = (uint32_t)l;
	} else {
		len = w & 0xFF;
	}
	/* the MOVE's one offset belongs to the side that is not a MATH register */
	uint32_t src_off = 0, dst_off = 0;
	bool src_math = src >= 4 && src <= 7, dst_math = dst >= 4 && dst <= 7;
	// From the descriptor to a context both sides can have an offset: the usual field gives the
	// source, and the class bits give the destination in steps of 16, so 2 means byte 32.
	if (src == 3 && (dst == 0 || dst == 1)) {
		src_off = off;
		dst_off = ((w >> 25) & 3) * 16;
	} else if (src == 3) {
		src_off = off;
	} else if (src_math || src <= 1) {
		if (dst == 3 || dst == 0xD || dst == 0xE)
			dst_off = off;
		else
			src_off = off;
	}
	/* MOVEB carries bytes: a MATH register is read and written in its data view */
	bool bytewise = cmd_of(w) == C_MOVEB;
	auto math_pos = [bytewise](uint32_t i) { return bytewise ? math_data_pos(i) : i; };
	uint32_t src_cls = cls_of(w);
	if (src == 0xA && (src_cls == 1 || src_cls == 2) && dst == 2) {
		/* AB1, AB2: what class 1 or 2 was given with no OPERATION to take
		 * it, passed on untouched; the rest as the next loads bring it */
		if (pending_.cls)
			return fail(outcome::not_supported, "two MOVEs waiting for input");
		// The MOVE is recorded first and then served with what is already queued. What remains is
		// supplied by class_input, and execute fails the frame if some of it is still due at the
		// end.
		pending_ = {src_cls, len};
		service_pending();
		return OK;
	}
	// The bytes are read into a buffer before being written, so a move whose source and
	// destination overlap, as within the descriptor, copies the old contents.
	std::vector<uint8_t> data(len);
	if (src == 3) {
		if (src_off + len > len_ * 4)
			return fail(outcome::malformed, "MOVE past the descriptor");
		for (uint32_t i = 0; i < len; i++)
			data[i] = desc_byte(src_off + i);
	} else if (src_math) {
		// A move may run over several registers: MATH1 with length 16 covers bytes 8 to 23, which
		// is MATH1 and MATH2.
		uint32_t base = (src - 4) * 8 + src_off;
		if (base + len > 32)
			return fail(outcome::malformed, "MOVE past the MATH registers");
		for (uint32_t i = 0; i < len; i++)
			data[i] = math_byte(math_pos(base + i));
	} else if (src <= 1) {
		const uint8_t *c = src == 0 ? ctx1_ : ctx2_;
		if (src_off + len > 128)
			return fail(outcome::malformed, "MOVE past the context");
		copy_bytes(data.data(), c + src_off, len);
	} else {
		return fail(outcome::not_supported, "MOVE source");
	}
	if (dst == 3) {
		// The target must be within the descriptor's words. A descriptor can use this to change
		// commands that execute has not reached yet, such as their lengths.
		if (dst_off + len > len_ * 4)
			return fail(outcome::malformed, "MOVE past the descriptor");
		for (uint32_t i = 0; i < len; i++)
			set_desc_byte(dst_off + i, data[i]);
	} else if (dst_math) {
		uint32_t base = (dst - 4) * 8 + dst_off;
		if (base + len > 32)
			return fail(outcome::malformed, "MOVE past the MATH registers");
		for (uint32_t i = 0; i < len; i++)
			set_math_byte(math_pos(base + i), data[i]);
	} else if (dst <= 1) {
		uint8_t *c = dst == 0 ? ctx1_ : ctx2_;
		if (dst_off + len > 128)
			return fail(outcome::malformed, "MOVE past the context");
		copy_bytes(c + dst_off, data.data(), len);
	} else if (dst == 2) {
		out_fifo_.push(data.data(), data.size());
		drain();
	} else if (dst == 8 || dst == 9) {
		/* IFIFO_AB1, IFIFO_AB2: data for class 1 or 2, ahead of what the loads bring */
		return class_input(dst == 8 ? 1 : 2, data.data(), data.size());
	} else {
		return fail(outcome::not_supported, "MOVE destination");
	}
	return OK;
}

// The two sequence sizes are worked out as what is left: with 100 bytes of input and 30 taken,
// SEQ_IN_SZ reads 70. The codes for zero and one are handled by the callers, because the two
// operand fields number them differently.
uint64_t Run::math_src(uint32_t code, bool *ok)
{
	*ok = true;
	switch (code) {
	case 0x0: case 0x1: case 0x2: case 0x3: return math_[code];
	case 0x7: return override_;
	case 0x8: return input.size() - in_pos;
	case 0x9: return output.size() - out_alloc;
	case 0xA: return vseq_in_;
	case 0xB: return vseq_out_;
	default: *ok = false; return 0;
	}
}

// The sequence sizes, 0x8 and 0x9, are refused because they follow from the positions and are not
// stored. Code 0xF accepts the value and drops it, for a MATH that is run for its flags.
bool Run::math_set(uint32_t code, uint64_t v)
{
	switch (code) {
	case 0x0: case 0x1: case 0x2: case 0x3: math_[code] = v; return true;
	case 0x7: override_ = (uint32_t)v; return true;
	case 0xA: vseq_in_ = v; return true;
	case 0xB: vseq_out_ = v; return true;
	case 0xF: return true;
	default: return false;
	}
}

// Both operands are cut to the width first, so high register bits do not affect a 32-bit result.
// In 32 bits, 0xFFFFFFFF + 1 gives 0 with carry, and 3 - 5 gives 0xFFFFFFFE with carry set as the
// borrow.
uint64_t math_fn(uint32_t fn, uint64_t a, uint64_t b, unsigned bits, bool *carry, bool *ok)
{
	uint64_t mask = bits == 64 ? ~0ull : (1ull << bits) - 1;
	a &= mask;
	b &= mask;
	*ok = true;
	*carry = false;
	switch (fn) {
	case 0: { uint64_t r = (a + b) & mask; *carry = r < a; return r; }
	case 2: *carry = b > a; return (a - b) & mask;
	case 4: return a | b;
	case 5: return a & b;
	case 6: return a ^ b;
	// A shift by the full width or more is undefined in C++, so it is given the result zero
	// explicitly.
	case 7: return b >= bits ? 0 : (a << b) & mask;
	case 8: return b >= bits ? 0 : a >> b;
	// Joins the low half of a to the high half of b: in 32 bits, 0x11112222 and 0x33334444 give
	// 0x22223333.
	case 9: return bits == 64 ? (a << 32 | b >> 32) : (a << 16 | b >> 16) & mask;
	default: *ok = false; return 0;
	}
}

failure Run::do_math(uint32_t pc, uint32_t w, uint32_t *next)
{
	uint32_t fn = (w >> 20) & 0xF, s1 = (w >> 16) & 0xF, s2 = (w >> 12) & 0xF;
	uint32_t res = (w >> 8) & 0xF, len = w & 0xF;
	if (len != 4 && len != 8)
		return fail(outcome::malformed, "MATH length");
	bool ok1, ok2 = true;
	uint64_t a = s1 == 0xC ? 0 : s1 == 0xF ? 1 : math_src(s1, &ok1);
	// For the two constants math_src is not called, so ok1 has no value until it is set here.
	if (s1 == 0xC || s1 == 0xF)
		ok1 = true;
	uint64_t b = 0;
	*next = pc + 1;
	if (s2 == 0x4) {
		// An immediate takes one word for 4-byte arithmetic, or when bit 26 says so for 8-byte
		// arithmetic. Otherwise it takes two, and the next command moves accordingly.
		bool one = len == 4 || (w & (1u << 26));
		if (pc + (one ? 2 : 3) > len_)
			return fail(outcome::malformed, "MATH immediate past the descriptor");
		/* two words: the first is the high half, in either word form */
		if (one)
			b = values[pc + 1];
		else
			b = (uint64_t)values[pc + 1] << 32 | values[pc + 2];
		*next = pc + (one ? 2 : 3);
	} else if (s2 == 0xF) {
		// The constants are coded the other way round from operand 1: here 0xF is zero and 0xC is
		// one.
		b = 0;
	} else if (s2 == 0xC) {
		b = 1;
	} else if (s2 <= 3 || s2 == 7 || s2 == 8 || s2 == 9) {
		// In this field 8 and 9 mean the variable sequence sizes, so they are translated to the
		// codes math_src uses for those.
		b = math_src(s2 == 8 ? 0xA : s2 == 9 ? 0xB : s2, &ok2);
	} else {
		return fail(outcome::not_supported, "MATH operand 2");
	}
	if (!ok1)
		return fail(outcome::not_supported, "MATH operand 1");
	unsigned bits = len * 8;
	bool carry, okf;
	uint64_t r = math_fn(fn, a, b, bits, &carry, &okf);
	if (!okf || !ok2)
		return fail(outcome::not_supported, "MATH function");
	z_ = r == 0;
	// The sign is the top bit of the chosen width: bit 31 for 4 bytes, bit 63 for 8. JUMP reads
	// these flags later.
	n_ = (r >> (bits - 1)) & 1;
	c_ = carry;
	nv_ = false;
	if (!math_set(res, r))
		return fail(outcome::not_supported, "MATH result");
	return OK;
}

// The immediate is within the command word, from 0 to 255, so no further word is used and next is
// left alone. A length field of 8 selects 64 bits; other values give 32.
failure Run::do_mathi(uint32_t w)
{
	uint32_t fn = (w >> 20) & 0xF, s = (w >> 16) & 0xF, res = (w >> 12) & 0xF;
	uint64_t imm = (w >> 4) & 0xFF;
	bool ok;
	uint64_t a = s == 0xC ? 0 : s == 0xF ? 1 : math_src(s, &ok);
	if (s == 0xC || s == 0xF)
		ok = true;
	if (!ok)
		return fail(outcome::not_supported, "MATHI operand");
	unsigned bits = (w & 0xF) == 8 ? 64 : 32;
	bool carry, okf;
	uint64_t r = math_fn(fn, a, imm, bits, &carry, &okf);
	if (!okf)
		return fail(outcome::not_supported, "MATHI function");
	z_ = r == 0;
	n_ = (r >> (bits - 1)) & 1;
	c_ = carry;
	if (!math_set(res, r))
		return fail(outcome::not_supported, "MATHI result");
	return OK;
}

failure Run::do_operation(uint32_t pc, uint32_t w, uint32_t *next)
{
	// A protocol command does its work at once, while a class OPERATION below just records what to
	// do with the data that later loads bring.
	if (is_protocol(w)) {
		uint32_t type = (w >> 24) & 7, id = (w >> 16) & 0xFF;
		if (type == 0 && id >= 0x20 && id <= 0x25)
			return do_dkp(pc, w, next);
		if ((type == 6 || type == 7) && id == 0x11)
			return do_esp(w);
		if ((type == 6 || type == 7) && id >= 0x42 && id <= 0x44)
			return do_pdcp(w);
		return fail(outcome::not_supported, "PROTOCOL");
	}
	uint32_t cls = (w >> 24) & 7;
	uint32_t alg = (w >> 16) & 0xFF, aai = w & 0xFFF0, icv = (w >> 1) & 1, dir = w & 1;
	if (!algorithm_known(alg))
		return fail(outcome::not_supported, "OPERATION algorithm");
	// The field holds 2 for class 1 and 4 for class 2. A new OPERATION starts from empty state, so
	// the started and done marks of the previous one are gone, while keys and contexts stay as
	// loaded.
	if (cls == 2) {
		c1_ = class1_state{};
		gcm_iv_.clear();
		c1_.set = true;
		c1_.alg = alg;
		c1_.aai = aai;
		c1_.dir = dir;
		c1_.icv = icv;
		return OK;
	}
	if (cls == 4) {
		c2_ = class2_state{};
		c2_.set = true;
		c2_.alg = alg;
		c2_.aai = aai;
		c2_.icv = icv;
		return OK;
	}
	return fail(outcome::malformed, "OPERATION class");
}

/* A JUMP: its conditions against the flags, then a local jump or a halt. */
failure Run::do_jump(uint32_t pc, uint32_t w, uint32_t *next, uint8_t *user_status)
{
	uint32_t type = (w >> 22) & 3, test = (w >> 16) & 3;
	uint32_t conds = (w >> 8) & 0xFF;
	bool special = w & 0x01000000;
	unsigned present = 0, hold = 0;
	for (unsigned bit = 0; bit < 8; bit++) {
		if (!(conds & (1u << bit)))
			continue;
		present++;
		bool v;
		if (special)
			/* SELF, SHRD: the descriptor ran before; the rest: quiet engine */
			v = (bit == 5 || bit == 6) ? shrd : bit == 7 ? false : true;
		else
			v = bit == 2 ? z_ : bit == 3 ? n_ : bit == 0 ? nv_ : bit == 1 ? c_ : false;
		hold += v;
	}
	// The tests are, in order: all conditions hold, not all hold, at least one holds, none holds.
	// With no condition named both counts are zero, so tests 0 and 3 jump and tests 1 and 2 do
	// not.
	bool take = test == 0 ? hold == present : test == 1 ? hold != present
		  : test == 2 ? hold > 0 : hold == 0;
	if (type == 3) {
		if (take) {
			*user_status = (uint8_t)w;
			// A halt is passed up as a failure, which ends execution at once and keeps run_shared
			// from writing the output.
			return fail(outcome::halted, "halt with user status");
		}
	} else if (type == 0) {
		if (take) {
			// The offset is signed and counts from the JUMP itself: 0xFE at word 10 leads to word
			// 8.
			int target = (int)pc + (int8_t)(w & 0xFF);
			if (target <= (int)pc && (w & 0xFF) == 0)
				return fail(outcome::malformed, "jump to itself");
			// The lower limit keeps a jump off the header. A target equal to the length is allowed
			// and ends the descriptor normally.
			if (target < 1 || target > (int)len_)
				return fail(outcome::malformed, "jump out of range");
			*next = (uint32_t)target;
		}
	} else {
		return fail(outcome::not_supported, "JUMP type");
	}
	return OK;
}

failure Run::execute(uint8_t *user_status)
{
	uint32_t pc = (values[0] >> 16) & 0x3F;
	for (unsigned steps = 0; pc < len_; steps++) {
		// Backward jumps make loops possible, and this limit stops one that does not end.
		if (steps >= MAX_STEPS)
			return fail(outcome::malformed, "descriptor does not end");
		// The word is fetched at each step, not decoded beforehand, so changes a MOVE made to
		// later commands take effect.
		uint32_t w = values[pc];
		uint32_t next = pc + 1;
		failure f = OK;
		switch (cmd_of(w)) {
		case C_KEY:
		case C_SEQ_KEY:
			f = do_key(pc, w, &next);
			break;
		case C_LOAD:
		case C_SEQ_LOAD:
			f = do_load(pc, w, &next);
			break;
		case C_FIFO_LOAD:
		case C_SEQ_FIFO_LOAD:
			f = do_fifo_load(pc, w, &next);
			break;
		case C_FIFO_STORE:
		case C_SEQ_FIFO_STORE:
			f = do_fifo_store(w, &next);
			break;
		case C_SEQ_STORE:
			f = do_seq_store(w);
			break;
		case C_MOVE:
		case C_MOVEB:
		case C_MOVE_LEN:
			f = do_move(w);
			break;
		case C_MATH:
			f = do_math(pc, w, &next);
			break;
		case C_MATHI:
			f = do_mathi(w);
			break;
		case C_OPERATION:
			f = do_operation(pc, w, &next);
			break;
		case C_JUMP:
			f = do_jump(pc, w, &next, user_status);
			break;
		case C_SEQ_IN_PTR:
			/* inside a shared descriptor only the return to the sequence's start */
			if ((w & 0x07FF0000) != 0x00200000)
				return fail(outcome::not_supported, "SEQ IN PTR");
			in_pos = 0;
			break;
		case C_SHR_HDR:
			return fail(outcome::malformed, "header inside the descriptor");
		default:
			return fail(outcome::not_supported, "command");
		}
		if (f.status != outcome::ok)
			return f;
		pc = next;
	}
	// A command whose operand words reach past the end leaves pc beyond the length. Just an exact
	// stop counts as a proper end.
	if (pc != len_)
		return fail(outcome::malformed, "command past the descriptor");
	if (pending_.cls)
		return fail(outcome::bad_length, "MOVE waits for input that never came");
	drain();
	// The end must balance: each reserved region has its bytes and the FIFO holds nothing more. A
	// descriptor that stores less or more than it produces fails here instead of returning
	// shortened output.
	for (const store_region &r : stores_)
		if (r.filled < r.len)
			return fail(outcome::bad_length, "output not produced");
	if (!out_fifo_.empty())
		return fail(outcome::bad_length, "output left unstored");
	return OK;
}

} // namespace exec

using namespace exec;

/* Set-up with the legacy object would look the implementation up for every frame. */
const evp_cipher_st *cipher_cache::get(const evp_cipher_st *legacy)
{
	if (!legacy)
		return nullptr;
	for (const auto &[l, f] : fetched_)
		if (l == legacy)
			return f ? f : legacy;
	EVP_CIPHER *f = EVP_CIPHER_fetch(nullptr, EVP_CIPHER_get0_name(legacy), nullptr);
	// A failed fetch is remembered as null too, so it is not tried again for each frame, and the
	// legacy object is returned in its place.
	fetched_.emplace_back(legacy, f);
	return f ? f : legacy;
}

// Returns a context with the key already set up, making one if no entry matches. The entry stays
// the cache's property. Until the limit is reached a new entry is added; after that the least
// recently used one is replaced.
cipher_cache::keyed_ctx *cipher_cache::keyed(const evp_cipher_st *cipher, int enc,
					      const uint8_t *key, size_t key_len)
{
	/* AES-CBC decrypts with another key schedule: the direction is part of the key */
	keyed_ctx *slot = nullptr;
	for (keyed_ctx &k : contexts_) {
		if (k.cipher == cipher && k.enc == enc && k.key.size() == key_len &&
		    (key_len == 0 || memcmp(k.key.data(), key, key_len) == 0)) {
			k.used = ++clock_;
			return &k;
		}
		if (!slot || k.used < slot->used)
			slot = &k;
	}
	if (contexts_.size() < max_contexts) {
		contexts_.emplace_back();
		slot = &contexts_.back();
	}
	// The old context is freed and the entry emptied before the new set-up is tried, so a refused
	// set-up does not leave a dangling pointer behind.
	EVP_CIPHER_CTX_free(slot->ctx);
	*slot = keyed_ctx{};
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	// Cipher and key are set without an IV, which class1_setup supplies for each message. With
	// padding off, output has the input's length and a partial block is an error.
	if (!c || EVP_CipherInit_ex(c, cipher, nullptr, key, nullptr, enc) != 1 ||
	    EVP_CIPHER_CTX_set_padding(c, 0) != 1) {
		EVP_CIPHER_CTX_free(c);
		return nullptr;
	}
	slot->cipher = cipher;
	slot->enc = enc;
	slot->key.assign(key, key + key_len);
	slot->ctx = c;
	// Records the cipher's default IV length, 12 bytes for GCM, so class1_setup can tell whether
	// it has to change it.
	slot->iv_len = (size_t)EVP_CIPHER_CTX_get_iv_length(c);
	slot->used = ++clock_;
	return slot;
}

// The cache owns the contexts and the fetched ciphers. Fetched entries can be null, which the free
// call accepts; the legacy objects are library constants and are not freed.
cipher_cache::~cipher_cache()
{
	for (const keyed_ctx &k : contexts_)
		EVP_CIPHER_CTX_free(k.ctx);
	for (const auto &e : fetched_)
		EVP_CIPHER_free(e.second);
}

Engine::Engine(model::Dma &dma) : dma_(dma), frame_(std::make_unique<frame_state>()) {}

Engine::~Engine() = default;

void Engine::forget()
{
	// Both must be cleared together: the remembered descriptors hold pointers into the retained
	// keys, and these would dangle if just the keys went.
	shared_.clear();
	for (seen_descriptor &s : frame_->recent)
		s = seen_descriptor{};
}

// Runs one frame through loading, checking, gathering, execution and scattering, each step
// depending on the success of the one before. The cipher contexts, IV state and retained keys
// belong to the engine and outlive the frame; the Run object holds the rest.
result Engine::run_shared(const descriptor &d, const std::vector<segment> &in,
			  const std::vector<segment> &out, uint32_t override_word)
{
	result r;
	Run run(dma_, d, override_word, *frame_);
	run.set_iv_state(&iv_state_);
	run.set_ciphers(&ciphers_);
	seen_descriptor *seen = nullptr;
	failure f = run.load_descriptor(&seen);
	if (f.status == outcome::ok)
		f = run.check();
	if (f.status == outcome::ok) {
		/* keyed by the address and the words the frame started with */
		if (!seen->kept_known) {
			auto it = shared_.find({d.iova, run.values});
			seen->kept = it == shared_.end() ? nullptr : &it->second;
			seen->kept_known = true;
		}
		// With sharing on and an earlier success, the frame starts with the retained keys. shrd
		// makes the matching JUMP conditions true, which lets the descriptor skip its key loading.
		if (run.share != 0 && seen->kept) {
			run.shrd = true;
			run.key1 = seen->kept->key1;
			run.key2 = seen->kept->key2;
		}
		f = run.gather(in, out);
	}
	if (f.status == outcome::ok)
		f = run.execute(&r.user_status);
	if (f.status == outcome::ok)
		f = run.scatter(out);
	if (f.status == outcome::ok && run.share != 0) {
		// The remembered words are used as the key, not run.values, because the frame may have
		// rewritten its own copy and the next frame would then not find the entry.
		if (!seen->kept)
			seen->kept = &shared_[{d.iova, std::vector<uint32_t>(seen->values, seen->values + seen->words)}];
		retained &keep = *seen->kept;
		if (keep.key1 != run.key1 || keep.key2 != run.key2) {
			// What is retained is the state at the end of the frame, so a split key derived during
			// the run is available to the next one.
			keep.key1 = run.key1;
			keep.key2 = run.key2;
		}
	}
	r.status = f.status;
	r.why = f.why;
	r.out_len = f.status == outcome::ok ? run.out_alloc : 0;
	r.hfn_threshold = f.status == outcome::ok && run.hfn_threshold;
	return r;
}

namespace {

// Copies through memcpy, so the pointer needs no alignment.
uint32_t word_of(const uint8_t *p, bool swap)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return swap ? __builtin_bswap32(v) : v;
}

} // namespace

result Engine::run_job(const job &j, const sg_resolver &sg)
{
	result r;
	auto fail_with = [&](outcome o, const char *why) {
		r.status = o;
		r.why = why;
		return r;
	};
	// The job's length is in its first word, so that word is mapped alone first and the whole
	// descriptor once the length is known and checked.
	const uint8_t *hp = static_cast<const uint8_t *>(dma_.map(j.iova, 4, "job descriptor"));
	if (!hp)
		return fail_with(outcome::dma_fault, "job descriptor");
	uint32_t hdr = word_of(hp, j.form.byte_swap);
	uint32_t len = hdr & 0x7F;
	if (cmd_of(hdr) != C_JOB_HDR || len == 0 || len > MAX_WORDS)
		return fail_with(outcome::malformed, "job header");
	const uint8_t *jp = static_cast<const uint8_t *>(dma_.map(j.iova, len * 4, "job descriptor"));
	if (!jp)
		return fail_with(outcome::dma_fault, "job descriptor");
	std::vector<uint32_t> v(len);
	for (uint32_t i = 0; i < len; i++)
		v[i] = word_of(jp + 4 * i, j.form.byte_swap);
	uint32_t aw = j.form.ptr64 ? 2 : 1;
	// Joins an address from the job's words. With byte_swap the high half comes first, so the
	// words 1 and 0x2000 give 0x100002000; otherwise the low half comes first. Callers check
	// beforehand that the words lie within the job.
	auto addr = [&](uint32_t i) -> uint64_t {
		if (!j.form.ptr64)
			return v[i];
		return j.form.byte_swap ? (uint64_t)v[i] << 32 | v[i + 1]
					: (uint64_t)v[i + 1] << 32 | v[i];
	};
	uint32_t pc = 1;
	uint64_t shared = 0;
	bool have_shared = false;
	// This header bit says that the shared descriptor's address follows directly, ahead of the
	// job's commands.
	if (hdr & 0x1000) {
		if (pc + aw > len)
			return fail_with(outcome::malformed, "shared pointer past the job");
		shared = addr(pc);
		have_shared = true;
		pc += aw;
	}
	std::vector<segment> in, out;
	bool have_in = false, have_out = false;
	uint32_t ovr = 0;
	while (pc < len) {
		uint32_t w = v[pc];
		if (cmd_of(w) == C_SEQ_IN_PTR || cmd_of(w) == C_SEQ_OUT_PTR) {
			bool is_in = cmd_of(w) == C_SEQ_IN_PTR;
			bool sgf = w & 0x01000000, ext = w & 0x00400000;
			if (pc + 1 + aw + (ext ? 1 : 0) > len)
				return fail_with(outcome::malformed, "sequence pointer past the job");
			uint64_t a = addr(pc + 1);
			uint32_t l = ext ? v[pc + 1 + aw] : (w & 0xFFFF);
			std::vector<segment> &segs = is_in ? in : out;
			// A second pointer for the same direction replaces the first instead of adding to it.
			segs.clear();
			if (sgf) {
				if (!sg || !sg(a, l, &segs))
					return fail_with(outcome::malformed, "scatter-gather table");
				uint64_t total = 0;
				for (const segment &s : segs)
					total += s.len;
				// The table must describe exactly the length in the command: segments of 1000 and
				// 400 bytes for a length of 1500 fail here.
				if (total != l)
					return fail_with(outcome::bad_length, "scatter-gather table length");
			} else {
				segs.push_back({a, l});
			}
			(is_in ? have_in : have_out) = true;
			pc += 1 + aw + (ext ? 1 : 0);
		} else if (w == 0x16870004) {
			if (pc + 2 > len)
				return fail_with(outcome::malformed, "override past the job");
			ovr = v[pc + 1];
			pc += 2;
		} else {
			return fail_with(outcome::not_supported, "job command");
		}
	}
	if (!have_shared || !have_in || !have_out)
		return fail_with(outcome::malformed, "job without shared descriptor or sequences");
	const uint8_t *sp = static_cast<const uint8_t *>(dma_.map(shared, 4, "shared descriptor"));
	if (!sp)
		return fail_with(outcome::dma_fault, "shared descriptor");
	// The shared descriptor may have another byte order than the job, so its header is read with
	// its own form. Its length comes from that header, and run_shared maps and checks the full
	// descriptor.
	uint32_t shdr = word_of(sp, j.shared_form.byte_swap);
	return run_shared({shared, shdr & 0x7F, j.shared_form}, in, out, ovr);
}

} // namespace ovx::sec_model
