/*
 * Sessions of the zeda security-engine device: the record, its key copies,
 * its four input frame queues, the first-use binding of an lcore slot to a
 * queue pair and the shared descriptors of symmetric sessions. Key copies
 * and the CDB are wiped before they are freed: they hold keys, in hugepage
 * memory that secondaries map.
 */
#include <errno.h>
#include <string.h>

#include "ovx_bus_zeda.h"
#include "ovx_byteorder.h"
#include "ovx_security.h"
#include "ovx_cycles.h"
#include "ovx_malloc.h"
#include "ovx_mempool.h"
#include "ovx_pause.h"
#include "sec_desc_builders.h"
#include "zeda_sec_priv.h"

using namespace ovx::sec_desc;

namespace ovx::zeda_sec {

namespace {

// Fills a session record from a chain of crypto transforms, reserves its input queues, and readies
// a queue when its slot is first used. zeda_sec_session_configure does the first two steps through
// take_chain and zeda_sec_attach_queues. zeda_sec_bind does the last: build_cdb_once builds the
// descriptor with the IPsec, PDCP or symmetric builder, and init_rx points the slot's queue at it.
// Queue flags belong to the device and are claimed under its lock, while the CDB state is an
// atomic shared by the lcores using the session. zeda_sec_session_wipe undoes this, queues before
// memory.
constexpr int KEY_ROOM = 132;
constexpr uint16_t MODE_HMAC = OP_ALG_AAI_HMAC;
/* A first use waits this long for another lcore's build of the CDB. */
constexpr uint64_t BUILD_WAIT_US = 1000000;

// Clears the bytes while the length is still known, then frees them. Resetting both fields makes a
// second call harmless.
void free_key(zeda_sec_key *k)
{
	if (k->data != nullptr) {
		explicit_bzero(k->data, k->length);
		ovx_free(k->data);
	}
	k->data = nullptr;
	k->length = 0;
}

// A sel of 0 means the cipher is unsupported; prep_sym_cdb tests for it before using the pair.
struct sel_mode {
	uint32_t sel;
	uint16_t mode;
};

sel_mode cipher_sel(uint32_t algo)
{
	switch (algo) {
	case OVX_CRYPTO_CIPHER_AES_CBC: return {OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC};
	case OVX_CRYPTO_CIPHER_AES_CTR: return {OP_ALG_ALGSEL_AES, OP_ALG_AAI_CTR};
	case OVX_CRYPTO_CIPHER_3DES_CBC: return {OP_ALG_ALGSEL_3DES, OP_ALG_AAI_CBC};
	default:
		ZEDA_SEC_LOG(ERR, "unsupported cipher alg %d\n", int(algo));
		return {0, 0};
	}
}

/* caam_auth_alg: the HMAC selector and its full digest (0, 0: none). */
void caam_auth_alg(uint32_t algo, uint32_t *sel, uint32_t *full)
{
	struct row {
		uint32_t algo, sel, full;
	};
	// The last column is the untruncated digest in bytes, for example 20 for SHA1.
	static constexpr row rows[] = {
		{OVX_CRYPTO_AUTH_MD5_HMAC, OP_ALG_ALGSEL_MD5, 16},       {OVX_CRYPTO_AUTH_SHA1_HMAC, OP_ALG_ALGSEL_SHA1, 20},
		{OVX_CRYPTO_AUTH_SHA224_HMAC, OP_ALG_ALGSEL_SHA224, 28}, {OVX_CRYPTO_AUTH_SHA256_HMAC, OP_ALG_ALGSEL_SHA256, 32},
		{OVX_CRYPTO_AUTH_SHA384_HMAC, OP_ALG_ALGSEL_SHA384, 48}, {OVX_CRYPTO_AUTH_SHA512_HMAC, OP_ALG_ALGSEL_SHA512, 64},
	};
	*sel = *full = 0;
	for (const row &r : rows)
		if (r.algo == algo) {
			*sel = r.sel;
			*full = r.full;
			return;
		}
	// On a miss both outputs stay 0, which the callers take as a refusal. NULL is a valid choice
	// of no authentication, so it is not logged.
	if (algo != OVX_CRYPTO_AUTH_NULL)
		ZEDA_SEC_LOG(ERR, "unsupported auth alg %u\n", algo);
}

rta_alg_info alg(uint32_t type, uint16_t mode, const zeda_sec_key &k, bool inline_key)
{
	rta_alg_info a{};
	zeda_sec_alg(type, mode, k, inline_key, &a);
	return a;
}

/* The shared descriptor of a symmetric session: its length or a negative value. */
int prep_sym_cdb(zeda_sec_session *ses)
{
	uint32_t *d = ses->cdb.sh_desc;
	const uint32_t dir = ses->dir ? DIR_ENC : DIR_DEC;
	// take_chain leaves both algorithms at the zero of the cleared record for an AEAD session but
	// writes the NULL values explicitly for the others, and this test tells them apart by that.
	if (ses->aead_alg != 0 && ses->cipher_alg == 0 && ses->auth_alg == 0) {
		if (ses->aead_alg != OVX_CRYPTO_AEAD_AES_GCM) {
			ZEDA_SEC_LOG(ERR, "unsupported AEAD alg %d\n", int(ses->aead_alg));
			return -1;
		}
		// The AEAD key is kept in cipher_key. A lone key is passed inline without asking
		// zeda_sec_key_mask; build_cdb_once refuses a result longer than ZEDA_SEC_DESC_WORDS.
		const rta_alg_info k = alg(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, ses->cipher_key, true);
		return ses->dir ? cnstr_shdsc_gcm_encap(d, true, true, k, ses->iv.length, ses->digest_length)
				: shdsc_build_gcm_decap(d, true, true, k, ses->iv.length, ses->digest_length);
	}
	const bool no_cipher = ses->cipher_alg == OVX_CRYPTO_CIPHER_NULL, no_auth = ses->auth_alg == OVX_CRYPTO_AUTH_NULL;
	if (no_cipher && !no_auth) {
		uint32_t sel = 0, full = 0;
		caam_auth_alg(ses->auth_alg, &sel, &full);
		if (sel == 0)
			return -1;
		const uint32_t dl = uint8_t(ses->digest_length);
		// A requested length is used when it is shorter than the full digest. For SHA1, 12 gives
		// 12, while 0 or 64 gives 20. The result is written back so that the session agrees with
		// its descriptor.
		const uint32_t trunc = dl != 0 && dl < full ? dl : full;
		ses->digest_length = trunc;
		// dir is 0 for a verifying session, so the fifth argument asks the descriptor to check the
		// digest instead of producing it.
		return shdsc_build_hmac(d, true, true, alg(sel, MODE_HMAC, ses->auth_key, true), ses->dir == 0, trunc);
	}
	if (no_auth && !no_cipher) {
		const sel_mode c = cipher_sel(ses->cipher_alg);
		if (c.sel == 0)
			return -1;
		return shdsc_build_block_cipher(d, true, true, alg(c.sel, c.mode, ses->cipher_key, true), ses->iv.length, dir);
	}
	if (no_cipher && no_auth) /* refused at enqueue; the descriptor only has to exist */
		return shdsc_build_cipher_auth(d, true, true, alg(0, 0, ses->cipher_key, true),
					       alg(0, MODE_HMAC, ses->auth_key, true), ses->iv.length, 0, 0, dir);
	const sel_mode c = cipher_sel(ses->cipher_alg);
	uint32_t asel = 0, full = 0;
	caam_auth_alg(ses->auth_alg, &asel, &full);
	if (c.sel == 0 || asel == 0)
		return -1;
	// Both keys share one descriptor here, so the mask decides for each whether it goes inline or
	// by address.
	uint32_t mask = 0;
	if (zeda_sec_key_mask(ses, &mask) != 0)
		return -1;
	return shdsc_build_cipher_auth(d, true, true, alg(c.sel, c.mode, ses->cipher_key, mask & 1),
				       alg(asel, MODE_HMAC, ses->auth_key, (mask & 2) != 0), ses->iv.length, 0,
				       ses->digest_length, dir);
}

/* Builds the CDB once: 0, or -1 after logging (the session stays refused). */
int build_cdb_once(zeda_sec_session *ses)
{
	// Acquire pairs with the release stores below: a thread that sees CDB_BUILT also sees the
	// finished descriptor and header.
	uint32_t st = __atomic_load_n(&ses->cdb_state, __ATOMIC_ACQUIRE);
	if (st == CDB_UNBUILT) {
		uint32_t expect = CDB_UNBUILT;
		// One thread wins the move from CDB_UNBUILT to CDB_BUILDING and is then the sole writer of
		// the CDB. The losers get the state they found in expect and go on to wait.
		if (__atomic_compare_exchange_n(&ses->cdb_state, &expect, CDB_BUILDING, false, __ATOMIC_ACQ_REL,
						__ATOMIC_ACQUIRE)) {
			memset(&ses->cdb, 0, sizeof(ses->cdb));
			int len;
			if (ses->proto_alg == OVX_SECURITY_PROTOCOL_IPSEC)
				len = zeda_sec_prep_ipsec_cdb(ses);
			else if (ses->proto_alg == OVX_SECURITY_PROTOCOL_PDCP)
				len = zeda_sec_prep_pdcp_cdb(ses);
			else
				len = prep_sym_cdb(ses);
			if (len < 0 || len > int(ZEDA_SEC_DESC_WORDS)) {
				ZEDA_SEC_LOG(ERR, "error in preparing command block\n");
				// The unfinished descriptor may already contain inline keys. CDB_FAILED is final
				// in this function: later calls return -1 without building again.
				explicit_bzero(&ses->cdb, sizeof(ses->cdb));
				__atomic_store_n(&ses->cdb_state, CDB_FAILED, __ATOMIC_RELEASE);
				return -1;
			}
			// The engine reads the header big-endian. The length is known to lie between 0 and
			// ZEDA_SEC_DESC_WORDS at this point.
			ses->cdb.hdr[0] = ovx_cpu_to_be_32((uint32_t(len) & ZEDA_SEC_CDB_LEN_MASK) << ZEDA_SEC_CDB_LEN_SHIFT);
			ses->cdb.hdr[1] = 0;
			__atomic_store_n(&ses->cdb_state, CDB_BUILT, __ATOMIC_RELEASE);
			return 0;
		}
		st = expect;
	}
	// Cycles per microsecond times the wait: a 25 MHz timer gives 25 * 1000000 cycles, one second.
	// A timeout does not change the state, so a later call can still find the CDB built.
	const uint64_t end = ovx_get_timer_cycles() + ovx_get_timer_hz() / 1000000 * BUILD_WAIT_US;
	while (st == CDB_BUILDING && ovx_get_timer_cycles() < end) {
		ovx_pause();
		st = __atomic_load_n(&ses->cdb_state, __ATOMIC_ACQUIRE);
	}
	if (st == CDB_BUILT)
		return 0;
	ZEDA_SEC_LOG(ERR, "Unable to prepare sec cdb\n");
	return -1;
}

/* The slot's input queue to the engine with the session's CDB: 0 or -1 after logging. */
int init_rx(zeda_sec_queue_pair *qp, zeda_sec_session *ses, qman_fq *fq)
{
	fq->ern = ern_sec_fq_handler;
	ZEDA_SEC_LOG(DEBUG, "%s(): in-%x out-%x\n", "zeda_sec_init_rx", unsigned(fq->fqid), unsigned(qp->outq.fqid));
	qm_mcc_initfq opts{};
	opts.we_mask = ZEDA_SEC_IN_WE_MASK;
	opts.fqd.dest_wq = uint16_t(qm_channel_caam << QM_FQD_CHAN_SHIFT);
	/* the queue manager stores context B as given; the engine reads it big-endian */
	opts.fqd.context_b = ovx_cpu_to_be_32(qp->outq.fqid);
	// The engine fetches the CDB by physical address through this queue, so the session record
	// must stay in place while the queue is in use. Context B names the queue pair's output queue,
	// where results arrive.
	opts.fqd.context_a = zeda_mem_vtop(&ses->cdb);
	const int r = qman_init_fq(fq, QMAN_INITFQ_FLAG_SCHED, &opts);
	if (r != 0) {
		ZEDA_SEC_LOG(ERR, "qman_init_fq failed %d\n", r);
		ZEDA_SEC_LOG(ERR, "Unable to init sec queue\n");
		return -1;
	}
	return 0;
}

void return_queue(zeda_sec_internals *in, qman_fq *fq)
{
	// A pointer from outside this device's array has no attach flag, so it is ignored.
	if (fq < &in->inq[0] || fq >= &in->inq[ZEDA_SEC_INPUT_FQS])
		return;
	const size_t i = size_t(fq - &in->inq[0]);
	// The queue manager takes a queue out of service from the retired state, so retiring comes
	// first.
	uint32_t flags = 0;
	(void)qman_retire_fq(fq, &flags);
	(void)qman_oos_fq(fq);
	// Cleared last: from here on zeda_sec_attach_queues may give the queue to another session.
	__atomic_store_n(&in->inq_attach[i], 0, __ATOMIC_RELEASE);
}

int take_chain(const ovx_crypto_sym_xform *x, zeda_sec_session *ses);

} // namespace

// Describes one key to the descriptor builders. An inline key is given by process address, since
// its bytes are copied into the descriptor; otherwise the engine fetches it itself and needs the
// physical address. The key must then outlive the descriptor.
void zeda_sec_alg(uint32_t type, uint16_t mode, const zeda_sec_key &k, bool inline_key, void *out)
{
	auto *a = static_cast<rta_alg_info *>(out);
	*a = {};
	a->alg_type = type;
	a->alg_mode = mode;
	a->key_len = uint32_t(k.length);
	a->key = inline_key ? uint64_t(uintptr_t(k.data)) : zeda_mem_vtop(k.data);
	a->key_location = inline_key ? RTA_DATA_IMMEDIATE : RTA_DATA_PTR;
}

int zeda_sec_key_mask(const zeda_sec_session *ses, uint32_t *mask)
{
	// The order here defines the mask bits: cipher key is bit 0, auth key is bit 1. The callers in
	// both the symmetric and the protocol path rely on it.
	const uint32_t lens[2] = {uint32_t(ses->cipher_key.length), uint32_t(ses->auth_key.length)};
	*mask = 0;
	if (desc_inline_query(KEY_ROOM, mask, lens, 2) < 0) {
		ZEDA_SEC_LOG(ERR, "Crypto: Incorrect key lengths\n");
		return -1;
	}
	return 0;
}

// Makes a private copy in ovx_zmalloc memory, which zeda_sec_alg can translate to a physical
// address. k must not own a key on entry, because its pointer is overwritten without being freed.
// An empty key succeeds with null data, and a failed allocation leaves k empty.
int zeda_sec_copy_key(zeda_sec_key *k, const uint8_t *data, size_t len)
{
	k->data = nullptr;
	k->length = 0;
	if (len == 0)
		return 0;
	k->data = static_cast<uint8_t *>(ovx_zmalloc(nullptr, len, OVX_CACHE_LINE_SIZE));
	if (k->data == nullptr)
		return -ENOMEM;
	memcpy(k->data, data, len);
	k->length = len;
	return 0;
}

// Reserves one input queue per slot, all or nothing. The lock keeps two sessions from picking the
// same free flag. The queues are merely reserved here; init_rx sets them up when a slot is bound.
int zeda_sec_attach_queues(zeda_sec_internals *in, zeda_sec_session *ses)
{
	ovx_spinlock_lock(&in->lock);
	for (unsigned s = 0; s < ZEDA_SEC_SLOTS; s++) {
		unsigned i = 0;
		while (i < ZEDA_SEC_INPUT_FQS && in->inq_attach[i] != 0)
			i++;
		if (i == ZEDA_SEC_INPUT_FQS) {
			ZEDA_SEC_LOG(NOTICE, "All ses session in use %x\n", i);
			ZEDA_SEC_LOG(ERR, "unable to attach sec queue\n");
			// If the fourth slot finds no free queue, slots 0 to 2 are given back. They were not
			// initialised yet, so clearing the flags is enough, and the null pointers keep a later
			// wipe from returning them again.
			for (unsigned t = 0; t < s; t++) {
				in->inq_attach[ses->inq[t] - &in->inq[0]] = 0;
				ses->inq[t] = nullptr;
			}
			ovx_spinlock_unlock(&in->lock);
			return -1;
		}
		in->inq_attach[i] = 1;
		ses->inq[s] = &in->inq[i];
	}
	ovx_spinlock_unlock(&in->lock);
	return 0;
}

// Queues go first, because through them the engine reads the CDB and any key not stored inline.
// The record must have been zeroed before it was filled, since non-null pointers are taken as
// owned. A null in skips the queues.
void zeda_sec_session_wipe(zeda_sec_internals *in, zeda_sec_session *ses)
{
	for (unsigned s = 0; s < ZEDA_SEC_SLOTS; s++)
		if (ses->inq[s] != nullptr && in != nullptr)
			return_queue(in, ses->inq[s]);
	free_key(&ses->cipher_key);
	free_key(&ses->auth_key);
	explicit_bzero(ses, sizeof(*ses));
}

// Ties a slot to a queue pair at first use and costs one atomic load afterwards. slot must be
// below ZEDA_SEC_SLOTS, as it indexes the session's arrays directly.
int zeda_sec_bind(zeda_sec_queue_pair *qp, zeda_sec_session *ses, unsigned slot)
{
	zeda_sec_queue_pair *bound = __atomic_load_n(&ses->qp[slot], __ATOMIC_ACQUIRE);
	if (bound == qp)
		return 0;
	// A slot stays with its first queue pair: context B of its input queue already names that
	// pair's output queue.
	if (bound != nullptr) {
		ZEDA_SEC_PMD(ERR, "Old:sess->qp = %p New qp = %p\n", static_cast<void *>(bound), static_cast<void *>(qp));
		return -1;
	}
	// zeda_sec_qp_detach_sess clears both the queue and the binding, so a detached session reaches
	// this test instead of the early return.
	if (ses->inq[slot] == nullptr) {
		ZEDA_SEC_LOG(ERR, "session detached: its operations are refused\n");
		zeda_sec_count(&zeda_sec_counters::detached);
		return -1;
	}
	if (build_cdb_once(ses) != 0)
		return -1;
	// Queue manager commands go through a portal owned by the calling lcore, so it has to exist
	// before init_rx.
	if (per_lcore_zeda_io == 0 && ovx_zeda_portal_init(0) != 0) {
		ZEDA_SEC_LOG(ERR, "Failure in affining portal\n");
		return -1;
	}
	if (init_rx(qp, ses, ses->inq[slot]) != 0)
		return -1;
	/* set only once the queue is ready: a failed binding is tried again */
	__atomic_store_n(&ses->qp[slot], qp, __ATOMIC_RELEASE);
	return 0;
}

namespace {

void cipher_part(const ovx_crypto_sym_xform *x, zeda_sec_session *ses)
{
	ses->cipher_alg = x->cipher.algo;
	ses->iv.length = x->cipher.iv.length;
	ses->iv.offset = x->cipher.iv.offset;
	ses->dir = x->cipher.op == OVX_CRYPTO_CIPHER_OP_ENCRYPT;
}

void auth_part(const ovx_crypto_sym_xform *x, zeda_sec_session *ses)
{
	ses->auth_alg = x->auth.algo;
	ses->digest_length = x->auth.digest_length;
	ses->dir = x->auth.op == OVX_CRYPTO_AUTH_OP_GENERATE;
	// A NULL algorithm produces no digest, whatever length the transform asked for.
	if (ses->auth_alg == OVX_CRYPTO_AUTH_NULL)
		ses->digest_length = 0;
}

/* Step 3 and 4: 0, -EINVAL after logging, or -ENOMEM after logging. */
int take_chain(const ovx_crypto_sym_xform *x, zeda_sec_session *ses)
{
	const ovx_crypto_sym_xform *n = x != nullptr ? x->next : nullptr;
	const ovx_crypto_sym_xform *c = nullptr, *a = nullptr, *e = nullptr;
	// One or two transforms are accepted; an empty chain or a third link is refused.
	if (x == nullptr || (n != nullptr && n->next != nullptr)) {
		ZEDA_SEC_LOG(ERR, "Invalid crypto type\n");
		return -EINVAL;
	}
	if (x->type == OVX_CRYPTO_SYM_XFORM_CIPHER && (n == nullptr || n->type == OVX_CRYPTO_SYM_XFORM_AUTH)) {
		c = x;
		a = n;
		// Two-part chains are taken in encrypt-then-authenticate order, so cipher first requires
		// encryption. The mirrored branch below requires decryption after auth. A lone cipher may
		// go either way.
		if (a != nullptr && c->cipher.op != OVX_CRYPTO_CIPHER_OP_ENCRYPT) {
			ZEDA_SEC_LOG(ERR, "Not supported: Auth then Cipher\n");
			return -EINVAL;
		}
	} else if (x->type == OVX_CRYPTO_SYM_XFORM_AUTH && (n == nullptr || n->type == OVX_CRYPTO_SYM_XFORM_CIPHER)) {
		a = x;
		c = n;
		if (c != nullptr && c->cipher.op != OVX_CRYPTO_CIPHER_OP_DECRYPT) {
			ZEDA_SEC_LOG(ERR, "Not supported: Auth then Cipher\n");
			return -EINVAL;
		}
	} else if (x->type == OVX_CRYPTO_SYM_XFORM_AEAD && n == nullptr) {
		e = x;
	} else {
		ZEDA_SEC_LOG(ERR, "Invalid crypto type\n");
		return -EINVAL;
	}
	// cipher_alg and auth_alg are left at zero on this path, which is how prep_sym_cdb recognises
	// AEAD. The algorithm is not checked here; an unsupported one fails when the CDB is built.
	if (e != nullptr) {
		ses->aead_alg = e->aead.algo;
		ses->iv.length = e->aead.iv.length;
		ses->iv.offset = e->aead.iv.offset;
		ses->auth_only_len = e->aead.aad_length;
		ses->digest_length = e->aead.digest_length;
		ses->dir = e->aead.op == OVX_CRYPTO_AEAD_OP_ENCRYPT;
		if (zeda_sec_copy_key(&ses->cipher_key, e->aead.key.data, e->aead.key.length) != 0) {
			ZEDA_SEC_LOG(ERR, "No Memory for aead key\n\n");
			return -ENOMEM;
		}
		return 0;
	}
	ses->cipher_alg = OVX_CRYPTO_CIPHER_NULL;
	ses->auth_alg = OVX_CRYPTO_AUTH_NULL;
	/* the second part's direction is the one kept */
	const ovx_crypto_sym_xform *order[2] = {x, n};
	// Walks the chain in its given order because cipher_part and auth_part both write dir. For
	// auth followed by decrypt, the cipher comes last and leaves dir at 0.
	for (const ovx_crypto_sym_xform *t : order) {
		if (t == nullptr)
			continue;
		if (t == c) {
			cipher_part(c, ses);
			if (zeda_sec_copy_key(&ses->cipher_key, c->cipher.key.data, c->cipher.key.length) != 0) {
				ZEDA_SEC_LOG(ERR, "No Memory for cipher key\n");
				return -ENOMEM;
			}
		} else {
			auth_part(a, ses);
			if (zeda_sec_copy_key(&ses->auth_key, a->auth.key.data, a->auth.key.length) != 0) {
				ZEDA_SEC_LOG(ERR, "No Memory for auth key\n");
				return -ENOMEM;
			}
		}
	}
	return 0;
}

} // namespace

int zeda_sec_session_configure(ovx_cryptodev *dev, ovx_crypto_sym_xform *xform, ovx_cryptodev_sym_session *sess,
			       ovx_mempool *mempool)
{
	void *obj = nullptr;
	if (mempool == nullptr || ovx_mempool_get(mempool, &obj) != 0) {
		ZEDA_SEC_LOG(ERR, "Couldn't get object from session mempool\n");
		return -ENOMEM;
	}
	ZEDA_SEC_TRACE_AS("zeda_sec_set_session_parameters");
	auto *ses = static_cast<zeda_sec_session *>(obj);
	// Clears leftovers of the record's previous use, so the wipe on the error path meets null
	// pointers and not stale ones.
	memset(ses, 0, sizeof(*ses));
	auto *in = static_cast<zeda_sec_internals *>(dev->data->dev_private);
	int r = take_chain(xform, ses);
	if (r == 0) {
		ses->ctx_pool = in->ctx_pool;
		r = zeda_sec_attach_queues(in, ses) == 0 ? 0 : -EINVAL;
	}
	if (r != 0) {
		ZEDA_SEC_LOG(ERR, "failed to configure session parameters\n");
		// No queue is held on this path: take_chain attaches none, and a failed
		// zeda_sec_attach_queues has given its own back. That is why nullptr is enough.
		zeda_sec_session_wipe(nullptr, ses);
		ovx_mempool_put(mempool, obj);
		return r == -ENOMEM ? -ENOMEM : -EINVAL;
	}
	// Set after everything has succeeded, so a failed configure leaves the caller's session
	// untouched.
	sess->sess_private_data[cryptodev_driver_id] = ses;
	return 0;
}

void zeda_sec_session_clear(ovx_cryptodev *dev, ovx_cryptodev_sym_session *sess)
{
	ZEDA_SEC_TRACE();
	auto *ses = static_cast<zeda_sec_session *>(sess->sess_private_data[cryptodev_driver_id]);
	if (ses == nullptr)
		return;
	// Wiped before the put, as the pool may reuse the record immediately.
	zeda_sec_session_wipe(static_cast<zeda_sec_internals *>(dev->data->dev_private), ses);
	sess->sess_private_data[cryptodev_driver_id] = nullptr;
	ovx_mempool_put(ovx_mempool_from_obj(ses), ses);
}

// Releases the queues of all slots, whatever queue pair id is passed, but keeps the keys and the
// CDB until the session is cleared. A null session is accepted and does nothing.
int zeda_sec_qp_detach_sess(ovx_cryptodev *dev, uint16_t, void *p)
{
	ZEDA_SEC_TRACE();
	auto *ses = static_cast<zeda_sec_session *>(p);
	auto *in = static_cast<zeda_sec_internals *>(dev->data->dev_private);
	for (unsigned s = 0; s < ZEDA_SEC_SLOTS && ses != nullptr; s++) {
		if (ses->inq[s] != nullptr)
			return_queue(in, ses->inq[s]);
		// The queue may already belong to another session, so the pointer must go; otherwise a
		// later wipe would retire that session's queue.
		ses->inq[s] = nullptr;
		ses->qp[s] = nullptr;
	}
	return 0;
}

} // namespace ovx::zeda_sec
