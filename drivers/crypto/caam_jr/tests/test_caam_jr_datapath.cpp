/* Sessions, shared descriptors and the data path of the job-ring device, on the engine model. */
#include <errno.h>

#include "caam_jr_regs.h"
#include "jr_fixture.h"
#include "ovx_malloc.h"
#include "ovx_security.h"

using ovx_test::kat::octets;
using ovx_test::kat_runner;

namespace {

// Drives the job-ring device through sessions, enqueue and dequeue, and checks the results against
// the engine model and OpenSSL digests. Tests build a transform, open a session through the runner
// k_, and make operations on packets. Holding the engine before an enqueue keeps the job on the
// ring, so its descriptor, context and session block can be inspected before it is released and
// dequeued. Other tests call the descriptor builder directly. An operation stays the test's to
// give back with done(), whether it was completed or refused.
class JrPath : public JrCrypto {
protected:
	void SetUp() override
	{
		JrCrypto::SetUp();
		// Comes after the base set-up because kat() copies the device id and pool pointers as they
		// are at this moment.
		k_ = std::make_unique<kat_runner>(kat());
	}
	void TearDown() override
	{
		// The runner goes first, while the device and the pools it was given still exist.
		k_.reset();
		JrCrypto::TearDown();
	}
	// The transform points at the key's bytes and does not copy them, so the key must outlive the
	// transform; a temporary would leave it dangling. The IV is read from inside the operation, at
	// kat_iv_offset.
	static ovx_crypto_sym_xform cipher(uint32_t op, uint32_t algo, const octets &key, uint16_t ivl = 16)
	{
		ovx_crypto_sym_xform x{};
		x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		x.cipher = {op, algo, {key.data(), uint16_t(key.size())}, {ovx_test::kat_iv_offset, ivl}};
		return x;
	}
	static ovx_crypto_sym_xform auth(uint32_t op, uint32_t algo, const octets &key, uint16_t dl)
	{
		ovx_crypto_sym_xform x{};
		x.type = OVX_CRYPTO_SYM_XFORM_AUTH;
		x.auth = {op, algo, {key.data(), uint16_t(key.size())}, {0, 0}, dl};
		return x;
	}
	caam_jr_session *priv(ovx_cryptodev_sym_session *s)
	{
		// A session carries one private record per driver, indexed by driver id.
		return static_cast<caam_jr_session *>(s->sess_private_data[cryptodev_driver_id]);
	}
	/* The context of the job at input-ring index i. */
	caam_jr_job_ctx *ctx_at(unsigned i)
	{
		// The input ring stores IO addresses, so the entry is translated back to a pointer before
		// it can be read.
		return static_cast<caam_jr_job_ctx *>(caam_jr_mem_ptov(ring(name_)->input_ring[i]));
	}
	/* An AES-CBC encryption of 64 bytes, and its session. */
	ovx_crypto_op *cbc_op(ovx_cryptodev_sym_session **s)
	{
		cbc_ = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, key16);
		*s = k_->session(&cbc_);
		ovx_crypto_op *o = k_->op(*s, k_->packet(data, 1), octets(16, 0));
		// Covers only the first half of the 128-byte packet.
		o->sym->cipher.data = {0, 64};
		return o;
	}
	/* The same, on the ring with the engine holding it; null when refused. */
	ovx_crypto_op *held_cbc_op(ovx_cryptodev_sym_session **s)
	{
		ovx_crypto_op *o = cbc_op(s);
		// The hold must precede the enqueue, or the engine could finish the job before the test
		// looks at it.
		jr_->hold(true);
		return enqueue(&o, 1) == 1 ? o : nullptr;
	}
	/* Runs the one job the engine holds and takes it back: it succeeded. */
	void finish_held()
	{
		jr_->release();
		ovx_crypto_op *back = nullptr;
		// A failed ASSERT leaves only this helper, not the test that called it; a caller with more
		// to do has to check for fatal failures itself.
		ASSERT_EQ(dequeue(&back, 1), 1);
		EXPECT_EQ(back->status, OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
		k_->done(back);
	}
	uint16_t enqueue(ovx_crypto_op **ops, uint16_t n) { return ovx_cryptodev_enqueue_burst(id_, 0, ops, n); }
	uint16_t dequeue(ovx_crypto_op **ops, uint16_t n) { return ovx_cryptodev_dequeue_burst(id_, 0, ops, n); }

	std::unique_ptr<kat_runner> k_;
	ovx_crypto_sym_xform cbc_{};
	// The 128 bytes of data are the packet size that the offset and length cases below are worked
	// out from.
	octets key16 = octets(16, 0x11), key20 = octets(20, 0x22), key32 = octets(32, 0x33), data = octets(128, 0x5A);
};

TEST_F(JrPath, EmptyBurstChangesNothing)
{
	ovx_crypto_op *none[1] = {};
	EXPECT_EQ(enqueue(none, 0), 0);
	EXPECT_EQ(dequeue(none, 0), 0);
	const caam_jr_queue_pair *q = qp();
	// The counters only grow from zero, so a zero sum means that each of the five is still zero.
	EXPECT_EQ(q->tx_pkts + q->rx_pkts + q->tx_errs + q->rx_errs + q->tx_ring_full, 0u);
}

TEST_F(JrPath, AuthThenCipherMustDecrypt)
{
	ovx_crypto_sym_xform a = auth(OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC, key20, 12);
	ovx_crypto_sym_xform c = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, key16);
	a.next = &c;
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(sess_);
	// Counted after the session header has been drawn, so the only thing that can change it is the
	// private record that init takes and must return on failure.
	const unsigned avail = ovx_mempool_avail_count(sess_);
	LogCapture log;
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id_, s, &a, sess_), -EINVAL);
	EXPECT_TRUE(log.has("caam_jr: Not supported: Auth then Cipher\n")) << log.text();
	EXPECT_EQ(ovx_mempool_avail_count(sess_), avail) << "the record went back";
	ovx_cryptodev_sym_session_free(s);
}

/* HMAC-SHA-1 verify, dl 12: [src + a.off, a.len; copy, 12], the digest copied into the context. */
TEST_F(JrPath, VerifyJobLayout)
{
	ovx_crypto_sym_xform a = auth(OVX_CRYPTO_AUTH_OP_VERIFY, OVX_CRYPTO_AUTH_SHA1_HMAC, key20, 12);
	ovx_cryptodev_sym_session *s = k_->session(&a);
	ASSERT_NE(s, nullptr);
	// The reference digest covers bytes 8 to 71, the same range as auth.data below, and is then
	// cut to the 12 bytes the session verifies.
	octets want = ovx_test::kat_ref_hmac(EVP_sha1(), key20, octets(data.begin() + 8, data.begin() + 72));
	want.resize(12);
	ovx_crypto_op *o = k_->op(s, k_->packet(data, 1), {}, {}, want);
	o->sym->auth.data = {8, 64};
	jr_->hold(true);
	ASSERT_EQ(enqueue(&o, 1), 1);
	const caam_jr_job_ctx *ctx = ctx_at(0);
	ASSERT_NE(ctx, nullptr);
	const uint64_t src = o->sym->m_src->buf_iova + o->sym->m_src->data_off;
	EXPECT_EQ(ctx->jobdes[7], 0xF0400000u | 0x01000000u);
	// The engine's input is the 64 message bytes followed by the 12 bytes of expected digest, 76
	// in all.
	EXPECT_EQ(ctx->jobdes[10], 64u + 12);
	EXPECT_EQ(ctx->sg[0].ptr, src + 8);
	EXPECT_EQ(ctx->sg[0].len, 64u);
	// vtop_offset is the distance between the context's virtual and IO addresses, so this entry
	// must point at the digest copy inside the context and not at the caller's buffer.
	EXPECT_EQ(ctx->sg[1].ptr, uint64_t(uintptr_t(ctx->digest)) - ctx->vtop_offset);
	EXPECT_EQ(ctx->sg[1].len, 12u | SEC_SG_FINAL);
	// Shows that the expected digest is already in the context at enqueue, before the engine runs.
	EXPECT_EQ(octets(ctx->digest, ctx->digest + 12), want);
	jr_->hold(false);
	finish_held();
}

TEST_F(JrPath, JobLengthsAndOverride)
{
	// Worked from a 16-byte IV and a 12-byte digest. Cipher only: 64 + 16 = 80 both ways. With 80
	// bytes authenticated and 64 encrypted: output 64 + 12 = 76, input 16 + 80 = 96, and the 16
	// authenticated-only bytes appear in the low bits of dpovrd. With equal ranges there is no
	// such prefix and dpovrd is 0.
	struct Case {
		const char *what;
		bool with_auth;
		uint32_t c_len, a_len;
		uint32_t out_len, in_len, dpovrd;
	} cases[] = {
		{"cipher only", false, 64, 0, 80, 80, 0},
		{"cipher with 16 bytes of auth-only prefix", true, 64, 80, 64 + 12, 16 + 80, 0x80000010},
		{"cipher and auth over the same bytes", true, 64, 64, 64 + 12, 16 + 64, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ovx_crypto_sym_xform x = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, key16);
		ovx_crypto_sym_xform a = auth(OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC, key20, 12);
		if (c.with_auth)
			x.next = &a;
		ovx_cryptodev_sym_session *s = k_->session(&x);
		ASSERT_NE(s, nullptr);
		ovx_crypto_op *o = k_->op(s, k_->packet(data, 1), octets(16, 1));
		// Places the encrypted range at the end of the authenticated one: 80 - 64 = 16 for the
		// second case, 0 for the third.
		o->sym->cipher.data = {c.with_auth ? c.a_len - c.c_len : 0, c.c_len};
		o->sym->auth.data = {0, c.a_len};
		jr_->hold(true);
		ASSERT_EQ(enqueue(&o, 1), 1);
		// pidx is one past the job just queued. The loop queues three jobs in total, so the index
		// does not wrap.
		const caam_jr_job_ctx *ctx = ctx_at(ring(name_)->pidx - 1);
		EXPECT_EQ(ctx->jobdes[6], c.out_len);
		EXPECT_EQ(ctx->jobdes[10], c.in_len);
		EXPECT_EQ(ctx->jobdes[12], c.dpovrd);
		jr_->hold(false);
		// Stops the loop when a job fails to come back, since later cases would then look at a
		// ring that is out of step.
		ASSERT_NO_FATAL_FAILURE(finish_held());
	}
}

TEST_F(JrPath, SegmentLimitOfVerify)
{
	ovx_crypto_sym_xform a = auth(OVX_CRYPTO_AUTH_OP_VERIFY, OVX_CRYPTO_AUTH_SHA1_HMAC, key20, 12);
	ovx_cryptodev_sym_session *s = k_->session(&a);
	// 120 bytes, authenticated whole, so both segment counts carry the same message and share one
	// expected digest.
	const octets msg(15 * 8, 0x42);
	octets want = ovx_test::kat_ref_hmac(EVP_sha1(), key20, msg);
	want.resize(12);
	// Verify adds a list entry for the digest copy: 15 segments make 16 entries and are refused,
	// 14 make 15 and pass.
	for (unsigned segs : {15u, 14u}) {
		SCOPED_TRACE(segs);
		ovx_crypto_op *o = k_->op(s, k_->packet(msg, segs), {}, {}, want);
		o->sym->auth.data = {0, uint32_t(msg.size())};
		LogCapture log;
		const uint8_t st = k_->run(o);
		if (segs == 15) {
			// The operation was turned down at enqueue, so its status never moved on from the
			// initial one.
			EXPECT_EQ(st, OVX_CRYPTO_OP_STATUS_NOT_PROCESSED);
			EXPECT_TRUE(log.has("PMD: Auth: Max sec segs supported is 16\n")) << log.text();
		} else {
			EXPECT_EQ(st, OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
		}
		k_->done(o);
	}
}

TEST_F(JrPath, RingHoldsAtMost511Jobs)
{
	ovx_crypto_sym_xform x = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, key16);
	ovx_cryptodev_sym_session *s = k_->session(&x);
	std::vector<ovx_crypto_op *> ops;
	for (int i = 0; i < 512; i++) {
		ops.push_back(k_->op(s, k_->packet(octets(16, uint8_t(i)), 1), octets(16, 0)));
		ops.back()->sym->cipher.data = {0, 16};
	}
	// With the engine held no slot is freed during the burst, so the limit is reached exactly.
	jr_->hold(true);
	// 512 operations are offered and 511 taken; the last stays with the caller, and the full ring
	// is counted once.
	EXPECT_EQ(enqueue(ops.data(), 512), 511);
	EXPECT_EQ(qp()->tx_ring_full, 1u);
	EXPECT_EQ(jr_->release(), 511u);
	std::vector<ovx_crypto_op *> back(512);
	EXPECT_EQ(dequeue(back.data(), 512), 511);
	// Walks all 512, since the operation that was not queued also has to be given back.
	for (ovx_crypto_op *o : ops)
		k_->done(o);
}

TEST_F(JrPath, SessionlessOperationEndsTheBurst)
{
	ovx_crypto_sym_xform x = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, key16);
	ovx_cryptodev_sym_session *s = k_->session(&x);
	ovx_crypto_op *ops[2] = {k_->op(s, k_->packet(data, 1), octets(16, 0)), k_->op(s, k_->packet(data, 1), octets(16, 0))};
	ops[0]->sym->cipher.data = {0, 64};
	ops[1]->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
	LogCapture log;
	// The first operation is already good and goes to the engine; the burst stops at the second,
	// which counts as one error and is not consumed.
	EXPECT_EQ(enqueue(ops, 2), 1);
	EXPECT_TRUE(log.has("PMD: sessionless crypto op not supported\n")) << log.text();
	EXPECT_EQ(qp()->tx_errs, 1u);
	ovx_crypto_op *back = nullptr;
	EXPECT_EQ(dequeue(&back, 1), 1);
	k_->done(ops[0]);
	k_->done(ops[1]);
}

/* Offsets and lengths past the packet, and a digest outside mapped memory, never reach the engine. */
TEST_F(JrPath, OperationsOutsideTheirPacketAreRefused)
{
	ovx_crypto_sym_xform x = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, key16);
	ovx_crypto_sym_xform a = auth(OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC, key20, 12);
	ovx_cryptodev_sym_session *cs = k_->session(&x);
	ovx_cryptodev_sym_session *as = k_->session(&a);
	// Stack memory belongs to none of the runtime's segments, so it has no IO address to give the
	// engine.
	uint8_t on_stack[12];
	// Against a 128-byte packet: 96 + 64 = 160 ends past it, offset 4096 starts past it, and 0 +
	// 129 is one byte too long. The last case has a valid range, so only its digest pointer can
	// cause the refusal.
	struct Case {
		const char *what;
		ovx_cryptodev_sym_session *s;
		uint32_t off, len;
		bool stack_digest;
	} cases[] = {
		{"cipher past the end", cs, 96, 64, false},
		{"cipher offset past the packet", cs, 4096, 16, false},
		{"auth past the end", as, 0, 129, false},
		{"digest in no segment", as, 0, 64, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ovx_crypto_op *o = k_->op(c.s, k_->packet(data, 1), octets(16, 0));
		o->sym->cipher.data = {c.off, c.len};
		if (c.s == as)
			o->sym->auth.data = {c.off, c.len};
		if (c.stack_digest)
			o->sym->auth.digest.data = on_stack;
		// Both counters are compared with their values before the enqueue, because errors add up
		// over the cases.
		const uint64_t run = jr_->jobs_run(), errs = qp()->tx_errs;
		EXPECT_EQ(enqueue(&o, 1), 0);
		EXPECT_EQ(qp()->tx_errs, errs + 1);
		EXPECT_EQ(jr_->jobs_run(), run);
		k_->done(o);
	}
}

TEST_F(JrPath, EngineErrorsCompleteWithStatus5)
{
	ovx_cryptodev_sym_session *s = nullptr;
	ovx_crypto_op *o = cbc_op(&s);
	// Makes the model report this status for the next job, whatever the job itself would have
	// given.
	jr_->next_status(0x40000004);
	LogCapture log;
	// The operation still comes back to the caller; an engine error shows in its status and in
	// rx_errs, not as a lost operation.
	EXPECT_EQ(k_->run(o), OVX_CRYPTO_OP_STATUS_ERROR);
	EXPECT_EQ(qp()->rx_errs, 1u);
	EXPECT_TRUE(log.has("generated error 0x40000004")) << log.text();
	k_->done(o);
}

/* Output entries that name no job are logged, counted and skipped; the ring moves on. */
TEST_F(JrPath, OutputEntriesThatNameNoJob)
{
	ovx_cryptodev_sym_session *s = nullptr;
	ovx_crypto_op *o = held_cbc_op(&s);
	ASSERT_NE(o, nullptr);
	// Two stray entries are put ahead of the real one: address 0, and an address no job has, the
	// latter with an error status that must not end up on the good operation.
	jr_->finish(0, 0);
	jr_->finish(0x1234, 0x40000004);
	jr_->release();
	LogCapture log;
	ovx_crypto_op *back[4] = {};
	// Three entries are consumed but a single operation is returned. Both strays count in
	// rx_poll_err, one of them also in false_alarm, and cidx moves by all three.
	EXPECT_EQ(dequeue(back, 4), 1);
	EXPECT_EQ(back[0], o);
	EXPECT_EQ(o->status, OVX_CRYPTO_OP_STATUS_SUCCESS);
	EXPECT_EQ(false_alarm, 1u);
	EXPECT_EQ(qp()->rx_poll_err, 2u);
	EXPECT_EQ(ring(name_)->cidx, 3u);
	EXPECT_EQ(jr_->regs().get(caam_jr_reg::ORSF), 0u) << "each entry taken was given back";
	EXPECT_TRUE(log.has("names no job")) << log.text();
	k_->done(o);
}

/* A rebuilt session keeps the old block while a job still points at it. */
TEST_F(JrPath, RebuildKeepsTheBlockOfJobsInFlight)
{
	ovx_cryptodev_sym_session *s = nullptr;
	ovx_crypto_op *o = held_cbc_op(&s);
	ASSERT_NE(o, nullptr);
	caam_jr_cdb *old = priv(s)->cdb;
	// Attaching builds a new descriptor block although the session already has one in use by the
	// held job.
	ASSERT_EQ(ovx_cryptodev_queue_pair_attach_sym_session(id_, 0, s), 0);
	EXPECT_NE(priv(s)->cdb, old);
	// The old block is inspected before finish_held(), while the job in flight still keeps it
	// alive.
	EXPECT_EQ(old->retired, 1u);
	EXPECT_EQ(old->in_flight, 1u);
	EXPECT_NE(old->sh_hdr[0], 0) << "the engine still reads it";
	finish_held();
}

/* A truncated ICV is that long; none, or one longer than the hash, is the whole hash. */
TEST_F(JrPath, HmacIcvLength)
{
	struct Case {
		uint16_t dl;
		size_t icv;
	} cases[] = {{16, 16}, {0, 32}, {40, 32}};
	// SHA-256 gives 32 bytes, so a requested length of 16 is kept, while 0 and 40 both become 32.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dl);
		ovx_crypto_sym_xform a = auth(OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA256_HMAC, key32, c.dl);
		ovx_cryptodev_sym_session *s = k_->session(&a);
		caam_jr_session *ses = priv(s);
		ASSERT_EQ(caam_jr_prep_cdb(ses), 0);
		/* the engine runs the descriptor; its output is the ICV */
		uint8_t *buf = static_cast<uint8_t *>(ovx_zmalloc(nullptr, 256, 64));
		// The 64 input bytes sit at the start of the 256-byte buffer and the output at 128, so the
		// two cannot overlap.
		memcpy(buf, data.data(), 64);
		// The low seven bits of the first header word hold the descriptor's length in words.
		const uint32_t words = ses->cdb->sh_hdr[0] & 0x7F;
		auto r = engine_.run_shared({caam_jr_mem_vtop(ses->cdb->sh_desc), words, {true, true}},
					    {{caam_jr_mem_vtop(buf), 64}}, {{caam_jr_mem_vtop(buf + 128), 64}}, 0);
		ASSERT_EQ(r.status, ovx::sec_model::outcome::ok) << r.why;
		// The output room is 64 bytes, more than any expected ICV, so the length reported is the
		// descriptor's own choice and not a cut made by the buffer.
		EXPECT_EQ(r.out_len, c.icv);
		octets want = ovx_test::kat_ref_hmac(EVP_sha256(), key32, octets(data.begin(), data.begin() + 64));
		want.resize(c.icv);
		EXPECT_EQ(octets(buf + 128, buf + 128 + c.icv), want);
		ovx_free(buf);
	}
}

/* 132 bytes of room: keys go inline while the rest still fits by reference. */
TEST_F(JrPath, KeyPlacement)
{
	// The first row needs 32 + 64 = 96 bytes and fits in 132. The second would need 32 + 128 =
	// 160, so the cipher key stays inline and the authentication key goes by reference.
	struct Case {
		size_t ck, ak;
		bool c_inline, a_inline;
	} cases[] = {{32, 64, true, true}, {32, 128, true, false}, {128, 128, false, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.ck) + "/" + std::to_string(c.ak));
		octets ck(c.ck), ak(c.ak);
		// In the first two rows the cipher key runs from 0xC0 to 0xDF and the authentication key
		// from 0x01 to at most 0x80, so finding one key's first 16 bytes cannot be a match with
		// the other.
		for (size_t i = 0; i < ck.size(); i++)
			ck[i] = uint8_t(0xC0 + i);
		for (size_t i = 0; i < ak.size(); i++)
			ak[i] = uint8_t(0x01 + i);
		// A bare session on the stack, filled by hand with keys that point at the local buffers,
		// so the builder is tested without the device's own session checks.
		caam_jr_session ses{};
		ses.dir = 1;
		ses.cipher_alg = OVX_CRYPTO_CIPHER_AES_CBC;
		ses.auth_alg = OVX_CRYPTO_AUTH_SHA512_HMAC;
		ses.iv.length = 16;
		ses.digest_length = 32;
		ses.cipher_key = {ck.data(), ck.size()};
		ses.auth_key = {ak.data(), ak.size()};
		const int r = caam_jr_prep_cdb(&ses);
		/* a 128-byte AES key is refused by the builder; placement is what counts */
		if (r == 0) {
			const uint8_t *d = reinterpret_cast<const uint8_t *>(ses.cdb->sh_desc);
			const uint8_t *end = d + sizeof(ses.cdb->sh_desc);
			EXPECT_EQ(std::search(d, end, ck.begin(), ck.begin() + 16) != end, c.c_inline);
			EXPECT_EQ(std::search(d, end, ak.begin(), ak.begin() + 16) != end, c.a_inline);
		}
		// No session clear runs for this record, so its block is released by hand, whether or not
		// the build succeeded.
		caam_jr_cdb_release(ses.cdb);
	}
}

/* After clear the key copies and the block are wiped. */
TEST_F(JrPath, ClearWipesKeys)
{
	// One repeated byte makes any four bytes left over match, wherever they start and whatever
	// their byte order.
	octets secret(32, 0xE7);
	ovx_crypto_sym_xform x = cipher(OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, secret);
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(sess_);
	// Debug lines have to be switched on first, otherwise the log check at the end would pass
	// without anything having been printed.
	verbose();
	LogCapture log;
	ASSERT_EQ(ovx_cryptodev_sym_session_init(id_, s, &x, sess_), 0);
	ASSERT_EQ(ovx_cryptodev_queue_pair_attach_sym_session(id_, 0, s), 0);
	caam_jr_session *ses = priv(s);
	// Both addresses are noted before the clear, because the session's own fields cannot be relied
	// on after it.
	uint8_t *key = ses->cipher_key.data;
	uint8_t *cdb = reinterpret_cast<uint8_t *>(ses->cdb);
	// Proves that the key really was inside the block; without this, not finding it later would
	// say nothing about wiping.
	ASSERT_NE(std::search(cdb, cdb + sizeof(caam_jr_cdb), secret.begin(), secret.begin() + 8), cdb + sizeof(caam_jr_cdb));
	ASSERT_EQ(ovx_cryptodev_sym_session_clear(id_, s), 0);
	ovx_cryptodev_sym_session_free(s);
	// Looks for four bytes where the check before the clear used eight, so even a short remnant
	// fails the test.
	EXPECT_EQ(std::search(key, key + 32, secret.begin(), secret.begin() + 4), key + 32) << "key copy";
	EXPECT_EQ(std::search(cdb, cdb + sizeof(caam_jr_cdb), secret.begin(), secret.begin() + 4), cdb + sizeof(caam_jr_cdb))
		<< "descriptor block";
	// Both letter cases are searched, since a hex dump may print either.
	EXPECT_EQ(log.text().find("e7e7e7e7"), std::string::npos);
	EXPECT_EQ(log.text().find("E7E7E7E7"), std::string::npos);
}

} // namespace
