/* The zeda security-engine device, its sessions and its data path on the board. */
#include <arpa/inet.h>
#include <string.h>

#include "sec_desc_rta.h"
#include "zeda_sec_fixture.h"

namespace {

using namespace zeda_sec_test;

// Tests on this fixture call up() themselves and check its result before they touch the device.
class ZedaSecDev : public SecBoard {};

TEST_F(ZedaSecDev, DevicesFollowTheNetworkPortsAndReportTheirInfo)
{
	ASSERT_TRUE(up());
	for (const char *n : {"zeda_sec-4", "zeda_sec-5", "zeda_sec-6", "zeda_sec-7"})
		EXPECT_GE(ovx_cryptodev_get_dev_id(n), 0) << n;
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(id_, &info);
	EXPECT_EQ(info.max_nb_queue_pairs, 2u);
	EXPECT_EQ(info.sym.max_nb_sessions, 1024u);
	EXPECT_EQ(info.sym.max_nb_sessions_per_qp, 512u);
	EXPECT_EQ(info.feature_flags, 0x1285u);
	unsigned caps = 0;
	// The capability list has no count; an entry whose op is 0 ends it.
	while (info.capabilities[caps].op != 0)
		caps++;
	EXPECT_EQ(caps, 10u);
	ovx_cryptodev_qp_conf qc = {512};
	// With two queue pairs the valid numbers are 0 and 1, so 2 is the first one out of range. The
	// call goes through the driver's own operation table, so the result is the driver's and not
	// the library's.
	EXPECT_EQ(dev()->dev_ops->queue_pair_setup(dev(), 2, &qc, 0, nullptr), -EINVAL);
	/* a second configure keeps the pool */
	ovx_mempool *pool = in()->ctx_pool;
	ASSERT_NE(pool, nullptr);
	ovx_cryptodev_config c = {0, 2};
	EXPECT_EQ(dev()->dev_ops->dev_configure(dev(), &c), 0);
	EXPECT_EQ(in()->ctx_pool, pool);
	EXPECT_EQ(ovx::sec_desc::rta_sec_era, ovx::sec_desc::RTA_SEC_ERA_8);
}

/* A cipher-only AES-CBC session over one operation. */
struct Cbc {
	// x.cipher.key points into this array, so a copied Cbc would still refer to the key of the one
	// it was copied from. The object must also outlive each session initialisation that uses x.
	uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
	ovx_crypto_sym_xform x{};
	Cbc()
	{
		x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		x.cipher.op = OVX_CRYPTO_CIPHER_OP_ENCRYPT;
		x.cipher.algo = OVX_CRYPTO_CIPHER_AES_CBC;
		x.cipher.key = {key, 16};
		x.cipher.iv = {ovx_test::kat_iv_offset, 16};
	}
};

TEST_F(ZedaSecDev, SessionsTakeFourQueuesUntilThePoolIsExhausted)
{
	// Each session attaches four queues, so 1024 sessions use up all 4096 and the next one is
	// refused.
	ASSERT_TRUE(up());
	Cbc cbc;
	std::vector<ovx_cryptodev_sym_session *> s;
	for (unsigned i = 0; i < 1024; i++) {
		s.push_back(ovx_cryptodev_sym_session_create(sess_));
		ASSERT_EQ(ovx_cryptodev_sym_session_init(id_, s.back(), &cbc.x, sess_), 0) << i;
	}
	EXPECT_EQ(attached(), 4096u);
	ovx_cryptodev_sym_session *extra = ovx_cryptodev_sym_session_create(sess_);
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id_, extra, &cbc.x, sess_), -EINVAL);
	/* clear gives back all four (none used), and the freed key copy reads zero */
	zeda_sec_session *ses = ses_of(s[0]);
	uint8_t *key = ses->cipher_key.data;
	ASSERT_NE(key, nullptr);
	ovx_cryptodev_sym_session_clear(id_, s[0]);
	// One cleared session returns its four queues: 4096 - 4 = 4092. That is room for exactly one
	// more, so extra now succeeds and s[0], which gave its queues up, is refused in turn.
	EXPECT_EQ(attached(), 4092u);
	const uint8_t zero[16] = {};
	EXPECT_EQ(memcmp(key, zero, 16), 0);
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id_, extra, &cbc.x, sess_), 0);
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id_, s[0], &cbc.x, sess_), -EINVAL);
	ovx_cryptodev_sym_session_clear(id_, extra);
	// s[0] holds no session at this point, so the loop also covers clearing an entry that is
	// already empty.
	for (auto *p : s)
		ovx_cryptodev_sym_session_clear(id_, p);
	EXPECT_EQ(attached(), 0u);
}

// Both chains hash the plaintext: decrypt followed by auth, and auth followed by encrypt. They are
// the two ways to write the order the device does not take.
TEST_F(ZedaSecDev, ChainsOfAuthThenCipherAreRefused)
{
	ASSERT_TRUE(up());
	uint8_t k[20] = {};
	ovx_crypto_sym_xform c{}, a{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.cipher.algo = OVX_CRYPTO_CIPHER_AES_CBC;
	c.cipher.key = {k, 16};
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth.algo = OVX_CRYPTO_AUTH_SHA1_HMAC;
	a.auth.key = {k, 20};
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(sess_);
	c.cipher.op = OVX_CRYPTO_CIPHER_OP_DECRYPT;
	c.next = &a;
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id_, s, &c, sess_), -EINVAL);
	// The link is cut before the transforms are joined the other way round; otherwise a and c
	// would point at each other and the chain would have no end.
	c.next = nullptr;
	c.cipher.op = OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	a.next = &c;
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id_, s, &a, sess_), -EINVAL);
	// A refused session must not keep queues it may have attached on the way.
	EXPECT_EQ(attached(), 0u);
}

// Starts the board in SetUp, so a failed start ends the test before its body runs.
class ZedaSecPath : public SecBoard {
protected:
	void SetUp() override { ASSERT_TRUE(up()); }
	// Makes an operation over a one-segment packet of len octets with a 16-octet IV, and ciphers
	// the whole packet. For AES-CBC len should be a multiple of 16, as the default 64 is.
	ovx_crypto_op *op(ovx_test::kat_runner &k, ovx_cryptodev_sym_session *s, unsigned len = 64)
	{
		ovx_crypto_op *o = k.op(s, k.packet(ovx_test::kat::octets(len, 0xA5), 1), ovx_test::kat::octets(16, 7));
		o->sym->cipher.data = {0, len};
		return o;
	}
	// Polls a bounded number of times and returns what came, so a lost operation shows as a short
	// count and not as a hang. Each burst asks only for what is still missing, which keeps the
	// writes within want entries of out.
	unsigned drain(ovx_crypto_op **out, unsigned want)
	{
		unsigned got = 0;
		for (int i = 0; i < 10000 && got < want; i++)
			got += ovx_cryptodev_dequeue_burst(id_, 0, out + got, uint16_t(want - got));
		return got;
	}
};

TEST_F(ZedaSecPath, BurstsGoInBatchesOfSevenAndStopAtASessionlessOperation)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	ovx_crypto_op *ops[10];
	for (auto &o : ops)
		o = op(k, s);
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, ops, 10), 10);
	ovx_crypto_op *back[10];
	EXPECT_EQ(drain(back, 10), 10u);
	for (unsigned i = 0; i < 10; i++)
		EXPECT_EQ(back[i]->status, OVX_CRYPTO_OP_STATUS_SUCCESS) << i;
	ops[2]->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
	ops[2]->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	// The burst stops at index 2, so only operations 0 and 1 are taken; those behind the
	// sessionless one are not tried, although they are good.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, ops, 10), 2);
	// A refused operation keeps its status, so the caller can tell that it was never processed.
	EXPECT_EQ(ops[2]->status, OVX_CRYPTO_OP_STATUS_NOT_PROCESSED);
	EXPECT_EQ(drain(back, 2), 2u);
	/* queue pair 1 from the same lcore slot is refused */
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 1, ops, 1), 0);
	ops[2]->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
	for (auto &o : ops)
		k.done(o);
}

TEST_F(ZedaSecPath, OffsetsBeyondThePacketAreRefused)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	ovx_crypto_op *o = op(k, s);
	// Offset 32 plus length 64 ends at 96, past the 64 octets of the packet.
	o->sym->cipher.data = {32, 64};
	zeda_sec_counters before{}, after{};
	zeda_sec_counters_get(&before);
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &o, 1), 0);
	zeda_sec_counters_get(&after);
	// Counters are compared as a difference, so whatever was counted earlier does not matter.
	EXPECT_EQ(after.bad_input, before.bad_input + 1);
	k.done(o);
}

TEST_F(ZedaSecPath, AFrameToAnOutOfServiceQueueCompletesWithStatusFive)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	ovx_crypto_op *o = op(k, s);
	// A session's queue is set up at its first use, so one good run is needed before there is a
	// queue in service to take away.
	ASSERT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
	/* the slot's queue taken out of service behind the driver's back */
	zeda_sec_session *ses = ses_of(s);
	const unsigned slot = ovx_lcore_id() & 3;
	uint32_t flags = 0;
	// The queue manager takes a queue out of service only from the retired state, so the order of
	// these two calls matters.
	ASSERT_EQ(qman_retire_fq(ses->inq[slot], &flags), 0);
	ASSERT_EQ(qman_oos_fq(ses->inq[slot]), 0);
	zeda_sec_counters before{}, after{};
	zeda_sec_counters_get(&before);
	// Reset so that the success of the first run cannot be mistaken for the result of the second.
	o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	EXPECT_EQ(k.run(o), SEC_OP_STATUS_ERROR);
	zeda_sec_counters_get(&after);
	EXPECT_EQ(after.rejected, before.rejected + 1);
	k.done(o);
}

TEST_F(ZedaSecPath, EgressEspGetsAnOuterHeaderThatSumsToAllOnes)
{
	uint8_t key[16] = {}, akey[32] = {};
	ovx_crypto_sym_xform c{}, a{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.cipher.op = OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	c.cipher.algo = OVX_CRYPTO_CIPHER_AES_CBC;
	c.cipher.key = {key, 16};
	// Cipher first with encryption makes the engine hash the ciphertext, the order ESP needs.
	c.next = &a;
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth.op = OVX_CRYPTO_AUTH_OP_GENERATE;
	a.auth.algo = OVX_CRYPTO_AUTH_SHA256_HMAC;
	a.auth.key = {akey, 32};
	a.auth.digest_length = 16;
	ovx_security_session_conf conf{};
	conf.action_type = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
	conf.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
	conf.ipsec.spi = 0x1234;
	conf.ipsec.direction = OVX_SECURITY_IPSEC_SA_DIR_EGRESS;
	conf.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
	conf.ipsec.mode = OVX_SECURITY_IPSEC_SA_MODE_TUNNEL;
	conf.ipsec.tunnel.src_ip = htonl(0x0A000001);
	conf.ipsec.tunnel.dst_ip = htonl(0x0A000002);
	conf.ipsec.tunnel.ttl = 64;
	conf.crypto_xform = &c;
	auto *ctx = static_cast<ovx_security_ctx *>(dev()->security_ctx);
	ovx_security_session *ss = ovx_security_session_create(ctx, &conf, sess_);
	ASSERT_NE(ss, nullptr);
	auto *ses = static_cast<zeda_sec_session *>(ss->sess_private_data);
	uint32_t sum = 0;
	for (unsigned i = 0; i < 20; i += 2)
		sum += uint32_t(ses->ipsec.ip4_hdr[i]) << 8 | ses->ipsec.ip4_hdr[i + 1];
	// The ten 16-bit words of a header with a correct checksum add up to a multiple of 0xFFFF, so
	// one fold of the carry is enough. A sum of 0x1FFFE, for example, folds to 0xFFFE + 1 =
	// 0xFFFF.
	sum = (sum & 0xFFFF) + (sum >> 16);
	EXPECT_EQ(sum, 0xFFFFu);
	/* an inner IPv4 packet through the engine: the output length comes back */
	ovx_test::kat_runner k(kat());
	ovx_test::kat::octets inner(60, 0);
	// Just enough of an IPv4 header: version 4 with five header words, total length 60, time to
	// live 64 and protocol 17 (UDP).
	inner[0] = 0x45;
	inner[3] = 60;
	inner[8] = 64;
	inner[9] = 17;
	ovx_crypto_op *o = k.op(nullptr, k.packet(inner, 1), {});
	o->sess_type = OVX_CRYPTO_OP_SECURITY_SESSION;
	o->sym->sec_session = ss;
	o->sym->auth.digest.data = nullptr; /* the protocol places its ICV itself */
	// The 60 inner octets and the two octets of the ESP trailer make 62, which are padded to 64
	// for the 16-octet cipher block.
	ASSERT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS) << sec().last_failure();
	/* outer 20 + ESP 8 + IV 16 + 64 padded + ICV 16 */
	EXPECT_EQ(o->sym->m_src->pkt_len, 124u);
	// Octet 9 of the outer header is its protocol field, and 50 is ESP. It shows that the packet
	// now starts at the outer header.
	EXPECT_EQ(ovx_pktmbuf_mtod(o->sym->m_src, uint8_t *)[9], 50);
	k.done(o);
	/* AH and AES-CMAC are refused at creation, MACsec with -95 */
	conf.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_AH;
	EXPECT_EQ(ovx_security_session_create(ctx, &conf, sess_), nullptr);
	conf.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
	a.auth.algo = OVX_CRYPTO_AUTH_AES_CMAC;
	EXPECT_EQ(ovx_security_session_create(ctx, &conf, sess_), nullptr);
	EXPECT_EQ(ovx_security_session_destroy(ctx, ss), 0);
	// Covers both sides: the destroyed session gave its queues back and the refused creations left
	// none attached.
	EXPECT_EQ(attached(), 0u);
}

} // namespace

namespace {

TEST_F(ZedaSecPath, DequeueAsksForWhatTheCallerCanTake)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	std::vector<ovx_crypto_op *> ops(100);
	for (auto &o : ops)
		o = op(k, s);
	// All 100 are queued before the first dequeue, so the counts below are limited by what the
	// driver asks for and not by what is waiting.
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, ops.data(), 100), 100);
	ovx_crypto_op *back[100];
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(id_, 0, back, 2), 2);
	/* 30 asked; the manager may give up to two more */
	const uint16_t n32 = ovx_cryptodev_dequeue_burst(id_, 0, back, 32);
	EXPECT_GE(n32, 30);
	EXPECT_LE(n32, 32);
	// Between 66 and 68 operations are still waiting, so a result of 61 to 63 comes from the size
	// of the request and not from an empty queue.
	const uint16_t n100 = ovx_cryptodev_dequeue_burst(id_, 0, back, 100);
	EXPECT_GE(n100, 61);
	EXPECT_LE(n100, 63);
	// Whatever the two large bursts returned, the total must be 100. With 30 and 61 there are 7
	// left, with 32 and 63 only 3.
	EXPECT_EQ(drain(back, 100u - 2 - n32 - n100), 100u - 2 - n32 - n100);
	for (auto &o : ops)
		k.done(o);
}

TEST_F(ZedaSecPath, SixSegmentsFitAndSevenDoNot)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	for (unsigned segs : {6u, 7u}) {
		// Each segment holds 16 octets, so both lengths, 96 and 112, suit AES-CBC and only the
		// number of segments differs.
		ovx_crypto_op *o = k.op(s, k.packet(ovx_test::kat::octets(16 * segs, 3), segs), ovx_test::kat::octets(16, 7));
		o->sym->cipher.data = {0, 16 * segs};
		if (segs == 6)
			EXPECT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
		else
			EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &o, 1), 0);
		k.done(o);
	}
}

TEST_F(ZedaSecPath, ADetachedSessionAndAFailedBuildAreRefusedNotSent)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	ovx_crypto_op *o = op(k, s);
	ASSERT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
	// The session has run once and so is attached. After the detach its queues are gone, and the
	// next enqueue must be refused.
	EXPECT_EQ(dev()->dev_ops->qp_detach_sess(dev(), 0, ses_of(s)), 0);
	EXPECT_EQ(attached(), 0u);
	// Taken after the good run, so an unchanged count at the end proves that none of the refused
	// operations reached the engine.
	const uint64_t frames = sec().frames();
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &o, 1), 0);
	/* a cipher the engine has no selector for: configured, then refused at first use, twice */
	cbc.x.cipher.algo = OVX_CRYPTO_CIPHER_AES_ECB;
	ovx_cryptodev_sym_session *bad = k.session(&cbc.x);
	ovx_crypto_op *b = op(k, bad);
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &b, 1), 0);
	// The second try matters: a failed build must not leave the session half attached so that a
	// later enqueue goes through. The null qp below checks the same for this lcore's slot.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &b, 1), 0);
	EXPECT_EQ(ses_of(bad)->qp[ovx_lcore_id() & 3], nullptr);
	EXPECT_EQ(sec().frames(), frames);
	k.done(o);
	k.done(b);
}

TEST_F(ZedaSecPath, AWrongDigestCompletesWithStatusFive)
{
	uint8_t key[20] = {1};
	ovx_crypto_sym_xform a{};
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth.op = OVX_CRYPTO_AUTH_OP_VERIFY;
	a.auth.algo = OVX_CRYPTO_AUTH_SHA512_HMAC;
	a.auth.key = {key, 20};
	a.auth.digest_length = 64; /* the full digest: a copy of 64 bytes */
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&a);
	const ovx_test::kat::octets msg(100, 9);
	// The expected digest comes from OpenSSL and not from the engine, so both sides cannot share
	// one mistake.
	const ovx_test::kat::octets good = ovx_test::kat_ref_hmac(EVP_sha512(), ovx_test::kat::octets(key, key + 20), msg);
	for (bool right : {true, false}) {
		ovx_test::kat::octets d = good;
		if (!right)
			d[63] ^= 1;
		ovx_crypto_op *o = k.op(s, k.packet(msg, 2), {}, {}, d);
		o->sym->auth.data = {0, 100};
		EXPECT_EQ(k.run(o), right ? OVX_CRYPTO_OP_STATUS_SUCCESS : SEC_OP_STATUS_ERROR);
		k.done(o);
	}
}

// Has no SetUp, because the test must change the era and the topology before the board starts.
class ZedaSecEra : public SecBoard {};

TEST_F(ZedaSecEra, TheEraIsReadFromTheTreeOnlyWhileZero)
{
	ovx::sec_desc::rta_sec_era = 0;
	topo.sec_era = 8;
	const bool ok = up(false);
	const uint32_t era = ovx::sec_desc::rta_sec_era;
	// The era is a global shared by all tests in the process. It is restored before the assertion,
	// which would otherwise leave the test early with the changed value in place.
	ovx::sec_desc::rta_sec_era = ovx::sec_desc::RTA_SEC_ERA_8;
	ASSERT_TRUE(ok);
	// The tree counts eras from one and the driver from zero, so 8 in the tree is kept as 7.
	EXPECT_EQ(era, 7u);
}

class ZedaSecTwoPorts : public SecBoard {};

TEST_F(ZedaSecTwoPorts, WithTwoNetworkPortsTheDevicesAreTwoToFive)
{
	// The port list must be cut before up() starts the board. With two ports the device numbers
	// begin at 2, and zeda_sec-6 must not exist.
	topo.fmans[0].macs.resize(2);
	ASSERT_TRUE(up(false, 2, "zeda_sec-2"));
	for (const char *n : {"zeda_sec-2", "zeda_sec-3", "zeda_sec-4", "zeda_sec-5"})
		EXPECT_GE(ovx_cryptodev_get_dev_id(n), 0) << n;
	EXPECT_LT(ovx_cryptodev_get_dev_id("zeda_sec-6"), 0);
	/* configure after close makes a new pool */
	ovx_cryptodev_config c = {0, 2};
	ASSERT_EQ(ovx_cryptodev_configure(id_, &c), 0);
	EXPECT_NE(in()->ctx_pool, nullptr);
	EXPECT_EQ(ovx_cryptodev_close(id_), 0);
	EXPECT_EQ(in()->ctx_pool, nullptr);
	ASSERT_EQ(dev()->dev_ops->dev_configure(dev(), &c), 0);
	EXPECT_NE(in()->ctx_pool, nullptr);
	/* removal shuts every queue down and destroys it */
	const uint32_t tag = in()->inq[0].tag;
	struct ovx_zeda_device *zd = nullptr;
	TAILQ_FOREACH(zd, &ovx_zeda_bus.device_list, next)
	if (zd->crypto_dev == dev())
		break;
	// The loop leaves zd null when no bus device matches, which this assertion catches before the
	// removal uses it.
	ASSERT_NE(zd, nullptr);
	EXPECT_EQ(cryptodev_zeda_sec_remove(zd), 0);
	// A tag of zero would make the lookup below prove nothing.
	EXPECT_NE(tag, 0u);
	EXPECT_EQ(qman_fq_lookup_table_get(tag), nullptr);
}

} // namespace

namespace {

/* The engine's side of the frame: what it cannot read comes back with its
 * status, and what names no context of the driver is counted and consumed. */
TEST_F(ZedaSecPath, FramesTheEngineOrTheDriverCannotRead)
{
	Cbc cbc;
	ovx_test::kat_runner k(kat());
	ovx_cryptodev_sym_session *s = k.session(&cbc.x);
	ovx_crypto_op *o = op(k, s);
	// Attaches the session by a first use, since the frame made by hand below goes straight to its
	// input queue.
	ASSERT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
	/* a context in flight whose frame is no compound frame */
	zeda_sec_job_ctx *ctx = zeda_sec_alloc_ctx(in()->ctx_pool);
	ASSERT_NE(ctx, nullptr);
	ctx->op = o;
	ctx->qp = &in()->qps[0];
	// The mark combines the context's own address with a constant, so it is valid only for this
	// context at this place. Without it the driver would not accept the returning frame as one of
	// its own.
	ctx->in_flight = uint64_t(reinterpret_cast<uintptr_t>(ctx)) ^ ZEDA_SEC_IN_FLIGHT;
	qm_fd fd{};
	qm_fd_addr_set64(&fd, zeda_mem_vtop(ctx));
	fd.opaque = 0x00000020; /* format 0 */
	const uint64_t bad = sec().bad_frames();
	ASSERT_EQ(qman_enqueue(ses_of(s)->inq[ovx_lcore_id() & 3], &fd, 0), 0);
	ovx_crypto_op *back = nullptr;
	ASSERT_EQ(drain(&back, 1), 1u);
	EXPECT_EQ(back, o);
	EXPECT_EQ(o->status, SEC_OP_STATUS_ERROR);
	EXPECT_EQ(sec().bad_frames(), bad + 1);
	/* frames on the output queue naming no context: outside memory, and
	 * inside it but no context in flight (the same one again) */
	zeda_sec_counters before{}, after{};
	// The snapshot is taken after the first bad frame has been handled, so the difference counts
	// only the two that follow.
	zeda_sec_counters_get(&before);
	const uint64_t addrs[] = {0xFF00000000ull, zeda_mem_vtop(ctx)};
	for (uint64_t a : addrs) {
		uint8_t ring[16] = {};
		// The 40-bit address goes into octets 3 to 7 with the highest first: 0xFF00000000 puts
		// 0xFF in octet 3 and zeros in the next four.
		for (unsigned i = 0; i < 5; i++)
			ring[3 + i] = uint8_t(a >> (32 - 8 * i));
		ring[8] = 0x20;
		ring[11] = 0x20;
		ASSERT_EQ(board().qbman().enqueue(in()->qps[0].outq.fqid, ring), 0x0E);
	}
	// The context was completed once already, so its frame must not bring the operation back a
	// second time.
	EXPECT_EQ(drain(&back, 1), 0u);
	zeda_sec_counters_get(&after);
	EXPECT_EQ(after.bad_frames, before.bad_frames + 2);
	// An empty queue shows that the two frames were consumed and not left to be read again.
	EXPECT_EQ(board().qbman().fq(in()->qps[0].outq.fqid).frames, 0u);
	k.done(o);
}

} // namespace
