/*
 * Frames of the zeda2 security-engine device: the frame-list layouts the
 * engine is given (the model's own table against the driver's), the checks
 * that keep the engine inside each packet, and the dequeue's edges.
 */
#include <string.h>

#include "qbman_portal.h"
#include "zeda2_fd.h"
#include "zeda2_sec_fixture.h"

namespace {

using namespace zeda2_sec_test;
namespace zm = ovx::zeda2_model;

// Checks frames in two ways: some tests build a descriptor with build_sec_fd, read its entries and
// decode it with sec_fd_to_mbuf without running the engine, while others send operations through
// queue pair 0 and look at counters, queue depth or per-lcore state. The fixture class starts the
// device and keeps a kat_runner that makes sessions, packets and operations. Entries have to be
// read before sec_fd_to_mbuf, which gives the frame's block back, and done() comes last.
uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

class Zeda2SecFrames : public SecBoard {
protected:
	void SetUp() override
	{
		SecBoard::SetUp();
		// A fatal failure here makes gtest skip the test body, so the tests can use k_ without
		// checking it.
		ASSERT_TRUE(start());
		k_ = std::make_unique<ovx_test::kat_runner>(kat());
	}
	void TearDown() override
	{
		// The runner works on the device and pools of the fixture, so it goes before the base
		// class stops and closes the device. After a failed SetUp it is empty and reset() does
		// nothing.
		k_.reset();
		SecBoard::TearDown();
	}
	// `op` is read according to `type`. `aad` matters only to AEAD sessions and `dl` only to HMAC
	// ones; a type that is neither cipher nor auth is built as AES-GCM with a 16-byte tag.
	ovx_cryptodev_sym_session *session(uint32_t type, uint32_t op, uint16_t aad = 0, uint16_t dl = 12)
	{
		ovx_crypto_sym_xform x{};
		x.type = type;
		if (type == OVX_CRYPTO_SYM_XFORM_CIPHER)
			x.cipher = {op, OVX_CRYPTO_CIPHER_AES_CBC, {key, 16}, {ovx_test::kat_iv_offset, 16}};
		else if (type == OVX_CRYPTO_SYM_XFORM_AUTH)
			x.auth = {op, OVX_CRYPTO_AUTH_SHA1_HMAC, {key, 20}, {0, 0}, dl};
		else
			x.aead = {op, OVX_CRYPTO_AEAD_AES_GCM, {key, 16}, {ovx_test::kat_iv_offset, 12}, 16, aad};
		return k_->session(&x);
	}
	// The descriptor's address points at entry 1, 32 bytes into the block, so entry 0 lies in
	// front of it. Entry 5, for instance, is at fd.addr + 128, byte 160 of the block.
	static const qbman_fle *entry(const qbman_fd &fd, unsigned i)
	{
		return reinterpret_cast<const qbman_fle *>(uintptr_t(fd.addr) - 32 + 32 * i);
	}
	static const uint8_t *block(const qbman_fd &fd) { return reinterpret_cast<const uint8_t *>(uintptr_t(fd.addr) - 32); }
	std::unique_ptr<ovx_test::kat_runner> k_;
};

// The model has constants of its own, so a layout changed on one side alone fails here by name
// instead of as an engine error in some other test.
TEST_F(Zeda2SecFrames, ModelAndDriverReadTheSameTables)
{
	EXPECT_EQ(zm::fle::BYTES, ZEDA2_SEC_FLE_BYTES);
	EXPECT_EQ(zm::fle::FINAL, ZEDA2_SEC_FLE_FINAL);
	EXPECT_EQ(zm::fle::FORMAT_LIST, ZEDA2_SEC_FLE_SG);
	EXPECT_EQ(zm::fle::OFFSET_SHIFT, ZEDA2_SEC_FLE_OFFSET_SHIFT);
	EXPECT_EQ(zm::fle::OFFSET_MASK, ZEDA2_SEC_FLE_OFFSET_MASK);
	EXPECT_EQ(zm::fle::INVALID_POOL, ZEDA2_SEC_IVP);
	EXPECT_EQ(zm::fle::LEN, offsetof(qbman_fle, length));
	EXPECT_EQ(zm::fle::FLAGS, offsetof(qbman_fle, fin_bpid_offset));
	EXPECT_EQ(zm::fle::FRC, offsetof(qbman_fle, frc));
	EXPECT_EQ(zm::flc::BYTES, ZEDA2_SEC_FLC_BYTES);
	EXPECT_EQ(zm::flc::DESC_LEN, ZEDA2_SEC_FLC_DESC_LEN);
	EXPECT_EQ(zm::flc::RESPONSE, ZEDA2_SEC_FLC_RFLC);
	EXPECT_EQ(zm::flc::OUT_OFFSET, ZEDA2_SEC_FLC_OUT_OFFSET);
	EXPECT_EQ(zm::flc::DESC, offsetof(zeda2_sec_flc_desc, desc));
	EXPECT_EQ(zm::secfd::FORMAT_LIST << zm::secfd::FORMAT_SHIFT, ZEDA2_SEC_FD_LIST);
	EXPECT_EQ(zm::secfd::FRC, offsetof(qbman_fd, frc));
	EXPECT_EQ(zm::secfd::FLC, offsetof(qbman_fd, flc));
	// The output offset is a signed 16-bit value kept in an unsigned one: a headroom of 16, say,
	// would be stored as 0xFFF0. The cast brings the sign back.
	EXPECT_EQ(int16_t(ZEDA2_SEC_FLC_OUT_ENCAP), -ZEDA2_SEC_ENCAP_HEADROOM);
}

/* Pool id 300 marks the descriptor and entries 1 and 2 invalid-pool; such a frame comes back. */
TEST_F(Zeda2SecFrames, PoolIdAboveTheTable)
{
	ovx_cryptodev_sym_session *s = session(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_OP_ENCRYPT);
	ovx_crypto_op *o = k_->op(s, k_->packet(ovx_test::kat::octets(32, 7), 1), ovx_test::kat::octets(16, 1));
	o->sym->cipher.data = {0, 32};
	qbman_fd fd{};
	ASSERT_EQ(build_sec_fd(o, &fd, 300), 0);
	// The right side works out to 0: the low 14 bits must be empty, so no part of id 300 is left
	// in them.
	EXPECT_EQ(fd.bpid_offset & 0x3FFF, 0x4000u & 0x3FFF);
	EXPECT_NE(fd.bpid_offset & ZEDA2_SEC_IVP, 0u);
	EXPECT_NE(entry(fd, 1)->fin_bpid_offset & ZEDA2_SEC_IVP, 0u);
	EXPECT_NE(entry(fd, 2)->fin_bpid_offset & ZEDA2_SEC_IVP, 0u);
	EXPECT_EQ(fd.bpid_offset & ZEDA2_SEC_FD_LIST, ZEDA2_SEC_FD_LIST);
	EXPECT_EQ(entry(fd, 2)->fin_bpid_offset & ZEDA2_SEC_FLE_FINAL, ZEDA2_SEC_FLE_FINAL);
	EXPECT_EQ(sec_fd_to_mbuf(&fd), o) << "a frame this driver built is never lost";
	k_->done(o);
	/* a frame list that is no block of this driver's is skipped */
	uint8_t junk[64] = {};
	qbman_fd bad{};
	// Points 32 bytes into the array, as a real frame points into its block, so stepping back
	// lands on readable memory that the driver's pool never handed out.
	bad.addr = uint64_t(uintptr_t(junk + 32));
	// The same flags a real frame of an out-of-table pool carries, so the flags alone cannot tell
	// the two apart.
	bad.bpid_offset = ZEDA2_SEC_FD_LIST | ZEDA2_SEC_IVP;
	EXPECT_EQ(sec_fd_to_mbuf(&bad), nullptr);
}

TEST_F(Zeda2SecFrames, HmacVerifyCopiesTheDigestToByte192)
{
	ovx_cryptodev_sym_session *s = session(OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_OP_VERIFY);
	const ovx_test::kat::octets dig = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
	ovx_crypto_op *o = k_->op(s, k_->packet(ovx_test::kat::octets(40, 3), 1), {}, {}, dig);
	o->sym->auth.data = {0, 40};
	qbman_fd fd{};
	ASSERT_EQ(build_sec_fd(o, &fd, 4), 0);
	EXPECT_EQ(memcmp(block(fd) + ZEDA2_SEC_HMAC_DIGEST_COPY, dig.data(), dig.size()), 0);
	// Entry 5 takes bytes 160 to 191, and the digest copy follows directly at 192.
	const qbman_fle *last = entry(fd, 5); /* byte 160 */
	EXPECT_EQ(uint64_t(last->addr_hi) << 32 | last->addr_lo, uint64_t(uintptr_t(block(fd) + 192)));
	EXPECT_EQ(last->length, 12u);
	EXPECT_NE(last->fin_bpid_offset & ZEDA2_SEC_FLE_FINAL, 0u);
	// The engine reads the message and then the digest to compare with: 40 + 12 = 52 bytes.
	EXPECT_EQ(fd.len, 40u + 12u);
	EXPECT_EQ(sec_fd_to_mbuf(&fd), o);
	k_->done(o);
}

TEST_F(Zeda2SecFrames, GcmAadOverrideWord)
{
	for (uint16_t aad : {uint16_t(0), uint16_t(16)}) {
		ovx_cryptodev_sym_session *s = session(OVX_CRYPTO_SYM_XFORM_AEAD, OVX_CRYPTO_AEAD_OP_ENCRYPT, aad);
		ovx_crypto_op *o = k_->op(s, k_->packet(ovx_test::kat::octets(48, 9), 1), ovx_test::kat::octets(12, 2),
					  ovx_test::kat::octets(aad, 4));
		ovx_test::kat_runner::as_aead(o, 0, 48);
		qbman_fd fd{};
		ASSERT_EQ(build_sec_fd(o, &fd, 4), 0);
		// With 16 bytes of AAD the word is the top bit plus the length, 0x80000000 | 0x10. Without
		// AAD it stays 0, and the descriptor and entries 1 and 2 must all agree.
		const uint32_t want = aad == 0 ? 0 : 0x80000010u;
		EXPECT_EQ(fd.frc, want);
		EXPECT_EQ(entry(fd, 1)->frc, want);
		EXPECT_EQ(entry(fd, 2)->frc, want);
		EXPECT_EQ(sec_fd_to_mbuf(&fd), o);
		k_->done(o);
	}
	/* a decryption with AAD keeps its digest copy inside the element */
	ovx_cryptodev_sym_session *s = session(OVX_CRYPTO_SYM_XFORM_AEAD, OVX_CRYPTO_AEAD_OP_DECRYPT, 16);
	ovx_crypto_op *o = k_->op(s, k_->packet(ovx_test::kat::octets(48, 9), 1), ovx_test::kat::octets(12, 2),
				  ovx_test::kat::octets(16, 4), ovx_test::kat::octets(16, 0xD1));
	ovx_test::kat_runner::as_aead(o, 0, 48);
	qbman_fd fd{};
	ASSERT_EQ(build_sec_fd(o, &fd, 4), 0);
	bool found = false;
	// The test does not fix where the copy lies: it tries each 32-byte step from byte 96, behind
	// entries 0 to 2. The bound keeps all 16 compared bytes within the pool element.
	for (unsigned off = 96; off + 16 <= ZEDA2_SEC_FLE_POOL_ELT; off += 32)
		found = found || memcmp(block(fd) + off, ovx_test::kat::octets(16, 0xD1).data(), 16) == 0;
	EXPECT_TRUE(found);
	EXPECT_EQ(sec_fd_to_mbuf(&fd), o);
	k_->done(o);
}

/* Offsets, lengths and digests outside the packet are refused, counted, and stop the burst. */
TEST_F(Zeda2SecFrames, BadInputIsRefusedAndCounted)
{
	// The counters are not tied to this test's queue pair, so they are zeroed before exact values
	// are expected.
	zeda2_sec_counters_reset();
	ovx_cryptodev_sym_session *c = session(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_OP_ENCRYPT);
	ovx_cryptodev_sym_session *a = session(OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_OP_GENERATE);
	ovx_crypto_op *ops[3];
	ops[0] = k_->op(c, k_->packet(ovx_test::kat::octets(32, 7), 1), ovx_test::kat::octets(16, 1));
	ops[0]->sym->cipher.data = {0, 32};
	ops[1] = k_->op(c, k_->packet(ovx_test::kat::octets(32, 7), 1), ovx_test::kat::octets(16, 1));
	// 16 + 32 = 48 bytes are asked of a packet that holds 32.
	ops[1]->sym->cipher.data = {16, 32}; /* runs past the packet */
	ops[2] = k_->op(a, k_->packet(ovx_test::kat::octets(32, 7), 1), {});
	// The range fits the packet, which leaves the digest address as the only reason to refuse.
	ops[2]->sym->auth.data = {0, 32};
	uint8_t stack_digest[20];
	ops[2]->sym->auth.digest = {stack_digest, uint64_t(uintptr_t(stack_digest))}; /* not the runtime's memory */
	// The first operation goes out, the second is refused and ends the burst, so the third is not
	// examined yet.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, ops, 3), 1);
	// Sent alone, so that its digest is now really checked.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, ops + 2, 1), 0);
	zeda2_sec_counters cnt{};
	zeda2_sec_counters_get(&cnt);
	// One for the range and one for the digest; the operation left behind in the first burst adds
	// nothing here.
	EXPECT_EQ(cnt.bad_input, 2u);
	// Unlike bad_input this counts what was not sent: 3 - 1 = 2 from the first burst, then 1 from
	// the second.
	EXPECT_EQ(qp(0)->tx_vq.err_pkts, 3u); /* the refused one and the one behind it, then the digest */
	ovx_crypto_op *back = nullptr;
	// The bound turns a lost frame into a failed check instead of an endless loop.
	for (int i = 0; i < 1000 && back == nullptr; i++)
		ovx_cryptodev_dequeue_burst(id_, 0, &back, 1);
	EXPECT_EQ(back, ops[0]);
	// Refused operations still belong to the caller, so all three are handed back.
	for (ovx_crypto_op *o : ops)
		k_->done(o);
}

/* A dequeue of 0 pulls nothing; a pull that finds fewer frames than asked ends at its expired entry. */
TEST_F(Zeda2SecFrames, DequeueEdges)
{
	ovx_cryptodev_sym_session *c = session(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_OP_ENCRYPT);
	ovx_crypto_op *ops[3];
	// A reference to the array's slot, so the new operation is stored in ops.
	for (ovx_crypto_op *&o : ops) {
		o = k_->op(c, k_->packet(ovx_test::kat::octets(32, 7), 1), ovx_test::kat::octets(16, 1));
		o->sym->cipher.data = {0, 32};
	}
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, ops, 3), 3);
	ovx_crypto_op *out[16] = {};
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(id_, 0, out, 0), 0);
	uint32_t frames = 0, bytes = 0;
	// Asks the queue model itself for its depth, since a return of 0 alone would not show whether
	// frames had been pulled and dropped.
	ASSERT_TRUE(board().qm().fq_query(qp(0)->rx_vq.fqid, &frames, &bytes));
	EXPECT_EQ(frames, 3u) << "a dequeue of 0 took frames";
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(id_, 0, out, 16), 3);
	for (unsigned i = 0; i < 3; i++) {
		EXPECT_EQ(out[i], ops[i]);
		EXPECT_EQ(out[i]->status, OVX_CRYPTO_OP_STATUS_SUCCESS);
	}
	// out began as nulls, so this shows nothing was written past the three results.
	EXPECT_EQ(out[3], nullptr);
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(id_, 0, out, 16), 0);
	for (ovx_crypto_op *o : ops)
		k_->done(o);
}

/* Only a seqn that names a held entry of this lcore whose buffer is the packet acknowledges that entry. */
TEST_F(Zeda2SecFrames, HeldEntryAcknowledgedOnlyForItsPacket)
{
	ovx_cryptodev_sym_session *c = session(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_OP_ENCRYPT);
	// seqn is the entry's index plus one: 3 names entry 2, the bit 1 << 2 set below. 40 would name
	// entry 39, which is not held, and 0 names none.
	struct Case {
		uint32_t seqn;
		bool own; /* the held buffer is this packet */
		bool acked;
	} cases[] = {{3, true, true}, {3, false, false}, {40, true, false}, {0, true, false}};
	for (const Case &t : cases) {
		SCOPED_TRACE("seqn " + std::to_string(t.seqn) + (t.own ? " own" : " other"));
		ovx_crypto_op *o = k_->op(c, k_->packet(ovx_test::kat::octets(32, 7), 1), ovx_test::kat::octets(16, 1));
		o->sym->cipher.data = {0, 32};
		ovx_mbuf *other = ovx_pktmbuf_alloc(mbufs_);
		// Sets up by hand the state of an lcore that holds entry 2, with either this packet or
		// another one as its buffer.
		ZEDA2_PER_LCORE_DQRR_HELD = 1ull << 2;
		ZEDA2_PER_LCORE_DQRR_SIZE = 1;
		ZEDA2_PER_LCORE_DQRR_MBUF(2) = t.own ? o->sym->m_src : other;
		o->sym->m_src->seqn = t.seqn;
		// The operation succeeds in every case; only the bookkeeping of the held entry differs.
		ASSERT_EQ(k_->run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
		EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_HELD, t.acked ? 0u : 1ull << 2);
		EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, t.acked ? 0 : 1);
		// An acknowledged packet loses its seqn, so it cannot name the entry again; otherwise the
		// value is left as it was.
		EXPECT_EQ(o->sym->m_src->seqn, t.acked ? 0u : t.seqn);
		// This state belongs to the lcore and outlives the loop pass. It is emptied before `other`
		// is freed, as slot 2 may still point at it.
		ZEDA2_PER_LCORE_DQRR_HELD = 0;
		ZEDA2_PER_LCORE_DQRR_SIZE = 0;
		ZEDA2_PER_LCORE_DQRR_MBUF(2) = nullptr;
		ovx_pktmbuf_free(other);
		k_->done(o);
	}
}

} // namespace
