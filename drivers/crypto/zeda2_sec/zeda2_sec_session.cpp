/*
 * Symmetric sessions of the zeda2 security-engine device: the session
 * record, its key copies and the context that holds its flow context and
 * shared descriptor. Key copies and contexts are wiped before they are
 * freed: they hold keys, in hugepage memory that secondaries map.
 */
#include <errno.h>
#include <string.h>

#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "sec_desc_builders.h"
#include "zeda2_sec_priv.h"

using namespace ovx::sec_desc;

namespace ovx::zeda2_sec {

namespace {

/* Bytes left for keys inline in a cipher-with-HMAC descriptor. */
constexpr int CHAIN_KEY_ROOM = 132;

// Wipes with explicit_bzero because a plain memset just before a free may be dropped as a dead
// store. Resetting the pointer and length afterwards makes a second call do nothing. An empty key
// has null data and is passed over.
void free_key(zeda2_sec_key *k)
{
	if (k->data != nullptr) {
		explicit_bzero(k->data, k->length);
		ovx_free(k->data);
	}
	k->data = nullptr;
	k->length = 0;
}

// Describes a key to the descriptor builders by address and length; no key byte is copied here.
// The result borrows k.data, so the key copy must live at least until the builder has run.
rta_alg_info alg(uint32_t sel, uint16_t mode, const zeda2_sec_key &k, bool inline_key)
{
	rta_alg_info a{};
	a.alg_type = sel;
	a.alg_mode = mode;
	a.key_len = uint32_t(k.length);
	a.key = uint64_t(uintptr_t(k.data));
	a.key_location = inline_key ? RTA_DATA_IMMEDIATE : RTA_DATA_PTR;
	return a;
}

// The two AES ciphers share a selector and differ only in the mode, so the pair has to travel
// together.
struct sel_mode {
	uint32_t sel;
	uint16_t mode;
};

/* The cipher of a cipher or chain session: false after logging. */
bool cipher_sel(uint32_t algo, sel_mode *out)
{
	// The output is written only on a match, so a caller must not build a descriptor after false.
	switch (algo) {
	case OVX_CRYPTO_CIPHER_3DES_CBC:
		*out = {OP_ALG_ALGSEL_3DES, OP_ALG_AAI_CBC};
		return true;
	case OVX_CRYPTO_CIPHER_AES_CBC:
		*out = {OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC};
		return true;
	case OVX_CRYPTO_CIPHER_AES_CTR:
		*out = {OP_ALG_ALGSEL_AES, OP_ALG_AAI_CTR};
		return true;
	default:
		break;
	}
	// The range only chooses the wording of the log: an identifier inside it is reported as
	// unsupported, one outside it as undefined. Both end in the same false.
	if (algo >= OVX_CRYPTO_CIPHER_NULL && algo <= 13)
		ZEDA2_SEC_LOG(ERR, "Crypto: Unsupported Cipher alg %u\n", algo);
	else
		ZEDA2_SEC_LOG(ERR, "Crypto: Undefined Cipher specified %u\n", algo);
	return false;
}

/* The HMAC of an auth or chain session: its selector and full digest; false after logging. */
bool hmac_sel(uint32_t algo, uint32_t *sel, uint32_t *full)
{
	// One row ties the session's algorithm to the engine's selector and to the size of the whole
	// digest in bytes, for example SHA-256 HMAC to 32.
	struct row {
		uint32_t algo, sel, full;
	};
	static constexpr row rows[] = {
		{OVX_CRYPTO_AUTH_MD5_HMAC, OP_ALG_ALGSEL_MD5, 16},       {OVX_CRYPTO_AUTH_SHA1_HMAC, OP_ALG_ALGSEL_SHA1, 20},
		{OVX_CRYPTO_AUTH_SHA224_HMAC, OP_ALG_ALGSEL_SHA224, 28}, {OVX_CRYPTO_AUTH_SHA256_HMAC, OP_ALG_ALGSEL_SHA256, 32},
		{OVX_CRYPTO_AUTH_SHA384_HMAC, OP_ALG_ALGSEL_SHA384, 48}, {OVX_CRYPTO_AUTH_SHA512_HMAC, OP_ALG_ALGSEL_SHA512, 64},
	};
	for (const row &r : rows)
		if (r.algo == algo) {
			*sel = r.sel;
			*full = r.full;
			return true;
		}
	if (algo >= 1 && algo <= 20)
		ZEDA2_SEC_LOG(ERR, "Crypto: Unsupported auth alg %u\n", algo);
	else
		ZEDA2_SEC_LOG(ERR, "Crypto: Undefined Auth specified %u\n", algo);
	return false;
}

/* The session's context of `bytes` and its one key: the context, or null
 * (-ENOMEM in `rc`) with what was made left for the session's clear-up. */
zeda2_sec_ctx *session_ctx(ovx_cryptodev *dev, zeda2_sec_session *ses, size_t bytes, uint8_t type, zeda2_sec_key *key,
			   const ovx_crypto_key &from, const char *what, int *rc)
{
	*rc = -ENOMEM;
	// Both null returns below leave rc at -ENOMEM; it becomes 0 only once the key is copied.
	zeda2_sec_ctx *ctx = zeda2_sec_alloc_ctx(dev, bytes, "No Memory for priv CTXT\n");
	if (ctx == nullptr)
		return nullptr;
	// The context and its type go into the session before the key copy can fail.
	// zeda2_sec_free_session then finds the context and derives from the type how many bytes to
	// wipe.
	ses->ctx = ctx;
	ses->ctx_type = type;
	if (zeda2_sec_copy_key(key, from.data, from.length, what) != 0)
		return nullptr;
	*rc = 0;
	return ctx;
}

// The context and key copy come first, because the descriptor is built from the key and IV length
// held in the session. A failure at any step returns non-zero and frees nothing;
// zeda2_sec_session_configure then gives everything back through put_back.
int zeda2_sec_cipher_init(ovx_cryptodev *dev, const ovx_crypto_sym_xform *x, zeda2_sec_session *ses)
{
	ZEDA2_SEC_TRACE();
	int rc;
	zeda2_sec_ctx *ctx = session_ctx(dev, ses, sizeof(zeda2_sec_ctx), ZEDA2_SEC_CIPHER, &ses->cipher_key, x->cipher.key, "cipher", &rc);
	if (ctx == nullptr)
		return rc;
	ses->sym.iv_len = x->cipher.iv.length;
	ses->sym.iv_offset = x->cipher.iv.offset;
	ses->cipher_alg = x->cipher.algo;
	ses->dir = x->cipher.op == OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	sel_mode c{};
	if (!cipher_sel(ses->cipher_alg, &c))
		return -1;
	zeda2_sec_flc_desc *slot = &ctx->fd_desc[0];
	// The key is passed inline, so the descriptor itself carries key bytes and the context needs
	// the same wipe as the key copy.
	const int len = shdsc_build_block_cipher(slot->desc, true, false, alg(c.sel, c.mode, ses->cipher_key, true),
						 ses->sym.iv_len, ses->dir ? DIR_ENC : DIR_DEC);
	// A negative length has to be caught before zeda2_sec_fill_flc, which narrows the length to
	// eight bits: -1 would be stored as 255.
	if (len < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Descriptor build failed\n");
		return -1;
	}
	zeda2_sec_fill_flc(dev, slot, len, false);
	// The mode sits in the upper 16 bits of the word, so the four-byte copy also writes zeros for
	// the lower 16.
	const uint32_t mode = uint32_t(ZEDA2_SEC_FLC_MODE_CIPHER) << 16;
	memcpy(slot->flc + ZEDA2_SEC_FLC_OUT_OFFSET, &mode, 4);
	slot->flc[ZEDA2_SEC_FLC_CIPHER_ONLY] = 1;
	zeda2_sec_log_desc(__func__, slot->desc, len);
	return 0;
}

// The size ZEDA2_SEC_CTX_HMAC_BYTES, the type ZEDA2_SEC_AUTH and the slot ZEDA2_SEC_HMAC_SLOT
// belong together. Change one and the allocation, the slot used below and the wipe in
// zeda2_sec_free_session no longer agree.
int zeda2_sec_auth_init(ovx_cryptodev *dev, const ovx_crypto_sym_xform *x, zeda2_sec_session *ses)
{
	ZEDA2_SEC_TRACE();
	int rc;
	zeda2_sec_ctx *ctx = session_ctx(dev, ses, ZEDA2_SEC_CTX_HMAC_BYTES, ZEDA2_SEC_AUTH, &ses->auth_key, x->auth.key, "auth", &rc);
	if (ctx == nullptr)
		return rc;
	ses->sym.digest_len = x->auth.digest_length;
	ses->auth_alg = x->auth.algo;
	ses->dir = x->auth.op == OVX_CRYPTO_AUTH_OP_GENERATE;
	uint32_t sel = 0, full = 0;
	if (!hmac_sel(ses->auth_alg, &sel, &full))
		return -1;
	const uint32_t dl = uint8_t(ses->sym.digest_len);
	// Zero, or a length not below the full digest, selects the full digest. With SHA-256 a request
	// for 16 stays 16, while 0 and 40 both become 32.
	const uint32_t trunc = dl != 0 && dl < full ? dl : full;
	/* the frames carry the digest the descriptor makes */
	ses->sym.digest_len = uint16_t(trunc);
	zeda2_sec_flc_desc *slot = &ctx->fd_desc[ZEDA2_SEC_HMAC_SLOT];
	// dir is 1 for generate, so dir == 0 asks the builder for a descriptor that verifies.
	const int len = shdsc_build_hmac(slot->desc, true, false, alg(sel, OP_ALG_AAI_HMAC, ses->auth_key, true),
					 ses->dir == 0, trunc);
	if (len < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Invalid buffer length\n");
		return -1;
	}
	zeda2_sec_fill_flc(dev, slot, len, false);
	zeda2_sec_log_desc(__func__, slot->desc, len);
	return 0;
}

// The single AEAD key is kept in cipher_key. auth_key stays empty from the zeroed record, which
// free_key accepts.
int zeda2_sec_aead_init(ovx_cryptodev *dev, const ovx_crypto_sym_xform *x, zeda2_sec_session *ses)
{
	ZEDA2_SEC_TRACE();
	int rc;
	zeda2_sec_ctx *ctx = session_ctx(dev, ses, sizeof(zeda2_sec_ctx), ZEDA2_SEC_AEAD, &ses->cipher_key, x->aead.key, "aead", &rc);
	if (ctx == nullptr)
		return rc;
	ses->sym.iv_len = x->aead.iv.length;
	ses->sym.iv_offset = x->aead.iv.offset;
	ses->sym.digest_len = x->aead.digest_length;
	ses->sym.aad_len = x->aead.aad_length;
	ses->aead_alg = x->aead.algo;
	// CCM is tested apart from the other algorithms only to log it as unsupported and not as
	// undefined. The context and key copy already exist here, so a refusal relies on the caller's
	// clear-up.
	if (ses->aead_alg == OVX_CRYPTO_AEAD_AES_CCM) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Unsupported AEAD alg %u\n", ses->aead_alg);
		return -1;
	}
	if (ses->aead_alg != OVX_CRYPTO_AEAD_AES_GCM) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Undefined AEAD specified %u\n", ses->aead_alg);
		return -1;
	}
	ses->dir = x->aead.op == OVX_CRYPTO_AEAD_OP_ENCRYPT;
	zeda2_sec_flc_desc *slot = &ctx->fd_desc[0];
	const rta_alg_info k = alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, ses->cipher_key, true);
	const int len = ses->dir ? cnstr_shdsc_gcm_encap(slot->desc, true, false, k, ses->sym.iv_len, ses->sym.digest_len)
				 : shdsc_build_gcm_decap(slot->desc, true, false, k, ses->sym.iv_len, ses->sym.digest_len);
	if (len < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Invalid buffer length\n");
		return -1;
	}
	zeda2_sec_fill_flc(dev, slot, len, false);
	zeda2_sec_log_desc(__func__, slot->desc, len);
	return 0;
}

/* Steps 1 and 2 of a chain: its type, algorithms and key copies. */
int chain_take(ovx_cryptodev *dev, const ovx_crypto_sym_xform *c, const ovx_crypto_sym_xform *a, bool cipher_first,
	       zeda2_sec_session *ses)
{
	const bool enc = c->cipher.op == OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	// The type tells the order of work on the data, not the order of the chain. Encrypt with the
	// cipher first (true == true) and decrypt with the auth first (false == false) both hash the
	// ciphertext and give ZEDA2_SEC_CIPHER_HASH. The other two pairings hash the plaintext.
	ses->ctx_type = (cipher_first == enc) ? ZEDA2_SEC_CIPHER_HASH : ZEDA2_SEC_HASH_CIPHER;
	ses->sym.cipher_first = cipher_first;
	ses->sym.iv_len = c->cipher.iv.length;
	ses->sym.iv_offset = c->cipher.iv.offset;
	ses->sym.digest_len = a->auth.digest_length;
	ses->cipher_alg = c->cipher.algo;
	ses->auth_alg = a->auth.algo;
	ses->dir = enc;
	zeda2_sec_ctx *ctx = zeda2_sec_alloc_ctx(dev, sizeof(zeda2_sec_ctx), "No Memory for priv CTXT\n");
	if (ctx == nullptr)
		return -ENOMEM;
	ses->ctx = ctx;
	// If the second copy fails, the first stays in the session, where put_back wipes and frees it.
	if (zeda2_sec_copy_key(&ses->cipher_key, c->cipher.key.data, c->cipher.key.length, "cipher") != 0 ||
	    zeda2_sec_copy_key(&ses->auth_key, a->auth.key.data, a->auth.key.length, "auth") != 0)
		return -ENOMEM;
	return 0;
}

// Relies on dispatch having checked that the chain is exactly one cipher and one auth transform,
// so x->next is not null.
int zeda2_sec_aead_chain_init(ovx_cryptodev *dev, const ovx_crypto_sym_xform *x, zeda2_sec_session *ses)
{
	ZEDA2_SEC_TRACE();
	const bool cipher_first = x->type == OVX_CRYPTO_SYM_XFORM_CIPHER;
	const ovx_crypto_sym_xform *c = cipher_first ? x : x->next, *a = cipher_first ? x->next : x;
	int r = chain_take(dev, c, a, cipher_first, ses);
	if (r != 0)
		return r;
	uint32_t asel = 0, full = 0;
	sel_mode cs{};
	if (!hmac_sel(ses->auth_alg, &asel, &full) || !cipher_sel(ses->cipher_alg, &cs))
		return -1;
	// The order here fixes the meaning of the mask bits used below: index 0 and bit 0 are the
	// cipher key, index 1 and bit 1 the HMAC key. Keys of 32 and 64 bytes come to 96, within the
	// 132 of CHAIN_KEY_ROOM.
	const uint32_t lens[2] = {uint32_t(ses->cipher_key.length), uint32_t(ses->auth_key.length)};
	uint32_t mask = 0;
	if (rta_keys_inline_mask(CHAIN_KEY_ROOM, lens, 2, &mask) < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Incorrect key lengths\n");
		return -1;
	}
	// This refusal comes after the algorithm and key-length checks, so a chain that fails several
	// of them logs the earlier reason.
	if (ses->ctx_type == ZEDA2_SEC_HASH_CIPHER) {
		ZEDA2_SEC_LOG(ERR, "Hash before cipher not supported\n");
		return -1;
	}
	zeda2_sec_flc_desc *slot = &static_cast<zeda2_sec_ctx *>(ses->ctx)->fd_desc[0];
	const int len = shdsc_build_cipher_auth(slot->desc, true, false, alg(cs.sel, cs.mode, ses->cipher_key, mask & 1),
						alg(asel, OP_ALG_AAI_HMAC, ses->auth_key, (mask & 2) != 0),
						ses->sym.iv_len, 0, ses->sym.digest_len, ses->dir ? DIR_ENC : DIR_DEC);
	if (len < 0) {
		ZEDA2_SEC_LOG(ERR, "Crypto: Invalid buffer length\n");
		return -1;
	}
	zeda2_sec_fill_flc(dev, slot, len, false);
	zeda2_sec_log_desc(__func__, slot->desc, len);
	return 0;
}

using init_fn = int (*)(ovx_cryptodev *, const ovx_crypto_sym_xform *, zeda2_sec_session *);

/* The initialisation of the chain's kind, or null for a chain the device does not take. */
init_fn dispatch(const ovx_crypto_sym_xform *x)
{
	if (x == nullptr)
		return nullptr;
	const ovx_crypto_sym_xform *n = x->next;
	// Two transforms are the most a session takes; a longer chain is refused even when its first
	// two would do.
	if (n != nullptr && n->next != nullptr)
		return nullptr;
	switch (x->type) {
	case OVX_CRYPTO_SYM_XFORM_CIPHER:
		// A cipher and an auth transform reach the same initialiser in either order, and it works
		// out the order itself. Two transforms of the same kind give null.
		return n == nullptr ? zeda2_sec_cipher_init : n->type == OVX_CRYPTO_SYM_XFORM_AUTH ? zeda2_sec_aead_chain_init : nullptr;
	case OVX_CRYPTO_SYM_XFORM_AUTH:
		return n == nullptr ? zeda2_sec_auth_init : n->type == OVX_CRYPTO_SYM_XFORM_CIPHER ? zeda2_sec_aead_chain_init : nullptr;
	case OVX_CRYPTO_SYM_XFORM_AEAD:
		return n == nullptr ? zeda2_sec_aead_init : nullptr;
	default:
		return nullptr;
	}
}

// The wipe must come before the put, since another caller may take the element as soon as it is in
// the pool. The pool is found from the object, so the session need not remember it.
void put_back(zeda2_sec_session *ses)
{
	zeda2_sec_free_session(ses);
	ovx_mempool_put(ovx_mempool_from_obj(ses), ses);
}

} // namespace

int zeda2_sec_copy_key(zeda2_sec_key *k, const uint8_t *data, size_t len, const char *what)
{
	// Cleared first, so that an empty key and a failed allocation both leave a key that free_key
	// accepts.
	k->data = nullptr;
	k->length = 0;
	if (len == 0)
		return 0;
	k->data = static_cast<uint8_t *>(ovx_zmalloc(nullptr, len, 64));
	if (k->data == nullptr) {
		ZEDA2_SEC_LOG(ERR, "No Memory for %s key\n", what);
		return -ENOMEM;
	}
	memcpy(k->data, data, len);
	k->length = len;
	return 0;
}

// Also handles a half-made session: zeda2_sec_take_element zeroes the record, so whatever an
// initialiser did not reach is null and skipped.
void zeda2_sec_free_session(zeda2_sec_session *ses)
{
	free_key(&ses->cipher_key);
	free_key(&ses->auth_key);
	if (ses->ctx != nullptr) {
		// ctx_type is still needed here, which is why the record itself is wiped last.
		const size_t bytes = ses->ctx_type == ZEDA2_SEC_AUTH ? ZEDA2_SEC_CTX_HMAC_BYTES : sizeof(zeda2_sec_ctx);
		explicit_bzero(ses->ctx, bytes);
		ovx_free(ses->ctx);
	}
	explicit_bzero(ses, sizeof(*ses));
}

zeda2_sec_session *zeda2_sec_take_element(ovx_mempool *mempool)
{
	void *obj = nullptr;
	if (mempool == nullptr || ovx_mempool_get(mempool, &obj) != 0) {
		ZEDA2_SEC_LOG(ERR, "Couldn't get object from session mempool\n");
		return nullptr;
	}
	// Pool elements keep old contents, and the clear-up depends on null pointers for what was
	// never made. Elements must hold at least a zeda2_sec_session; the size is not checked here.
	memset(obj, 0, sizeof(zeda2_sec_session));
	return static_cast<zeda2_sec_session *>(obj);
}

zeda2_sec_ctx *zeda2_sec_alloc_ctx(ovx_cryptodev *dev, size_t bytes, const char *msg)
{
	auto *ctx = static_cast<zeda2_sec_ctx *>(ovx_zmalloc(nullptr, bytes, OVX_CACHE_LINE_SIZE));
	if (ctx == nullptr) {
		ZEDA2_SEC_LOG(ERR, "%s", msg);
		return nullptr;
	}
	// The size asked for must cover fle_pool, which is written here for all kinds of context.
	ctx->fle_pool = static_cast<zeda2_sec_dev_private *>(dev->data->dev_private)->fle_pool;
	return ctx;
}

void zeda2_sec_fill_flc(ovx_cryptodev *dev, zeda2_sec_flc_desc *slot, int len, bool proto)
{
	slot->flc[ZEDA2_SEC_FLC_DESC_LEN] = uint8_t(len);
	// Without a queue-pair array the word starts at 0, which avoids reading element 0 through a
	// null pointer.
	uint64_t rflc = dev->data->queue_pairs != nullptr ? uint64_t(uintptr_t(dev->data->queue_pairs[0])) : 0;
	if (proto) {
		// The protocol flags share the 64-bit word with the queue-pair address, so they are ORed
		// in before the one copy at the end. The initialisers above pass proto as false and skip
		// this block.
		rflc |= ZEDA2_SEC_FLC_RFLC_PROTO;
		slot->flc[ZEDA2_SEC_FLC_PROTO_A] |= 1;
		slot->flc[ZEDA2_SEC_FLC_PROTO_B] |= 1;
		const uint16_t mode = ZEDA2_SEC_FLC_MODE_PROTO;
		memcpy(slot->flc + ZEDA2_SEC_FLC_MODE, &mode, 2);
	}
	memcpy(slot->flc + ZEDA2_SEC_FLC_RFLC, &rflc, 8);
}

void zeda2_sec_log_desc(const char *fn, const uint32_t *desc, int len)
{
	/* only the header: the words behind it carry the keys */
	ZEDA2_SEC_LOG(DEBUG, "%s(): DESC header 0x%x, %d words\n", fn, desc[0], len);
}

int zeda2_sec_session_configure(ovx_cryptodev *dev, ovx_crypto_sym_xform *xform, ovx_cryptodev_sym_session *sess,
				ovx_mempool *mempool)
{
	ZEDA2_SEC_LOG(DEBUG, "%s(): >>\n", "zeda2_sec_set_session_parameters");
	zeda2_sec_session *ses = zeda2_sec_take_element(mempool);
	if (ses == nullptr)
		return -ENOMEM;
	const init_fn init = dispatch(xform);
	if (init == nullptr) {
		ZEDA2_SEC_LOG(ERR, "Invalid crypto type\n");
		ZEDA2_SEC_LOG(ERR, "Failed to configure session parameters\n");
		put_back(ses);
		return -EINVAL;
	}
	// The initialiser's own code is not passed on: any non-zero result, -ENOMEM included, reaches
	// the caller as -1.
	if (init(dev, xform, ses) != 0) {
		ZEDA2_SEC_LOG(ERR, "Failed to configure session parameters\n");
		put_back(ses);
		return -1;
	}
	// Stored only after full success, so a failed configure leaves the caller's slot as it was.
	sess->sess_private_data[cryptodev_driver_id] = ses;
	return 0;
}

void zeda2_sec_session_clear(ovx_cryptodev *, ovx_cryptodev_sym_session *sess)
{
	ZEDA2_SEC_TRACE();
	auto *ses = static_cast<zeda2_sec_session *>(sess->sess_private_data[cryptodev_driver_id]);
	if (ses == nullptr)
		return;
	// Emptied before the record goes back, so a repeated clear finds null and does not put the
	// same element into the pool twice.
	sess->sess_private_data[cryptodev_driver_id] = nullptr;
	put_back(ses);
}

} // namespace ovx::zeda2_sec
