/*
 * The device, its queue pairs and its sessions on the board: what probe
 * reports, what the firmware was asked, what sessions build and what they
 * leave behind when cleared.
 */
#include <string.h>

#include "log_capture.h"
#include "mc_cmd.h"
#include "zeda2_sec_fixture.h"

namespace {

using namespace zeda2_sec_test;

// Starts the device on the modelled board in each test and checks it from two sides: through the
// public cryptodev calls, and through what lies behind them, such as the firmware's command count,
// the engine's counters, the queue-pair structs and a session's private data. start() has to
// succeed first, since the board, the pools and id_ come from it. Where traffic is run, a
// kat_runner makes the session and operation, runs it and takes it back with done(). A LogCapture
// is opened before the calls whose lines are searched.
class Zeda2SecDev : public SecBoard {};

// The bytes count up from 0x10 with no repeats, so a match of even a few of them in memory points
// to this key. Shorter keys are its first 16 or 20 bytes.
uint8_t key32[32] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
		     0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f};

bool holds(const void *hay, size_t n, const uint8_t *needle, size_t k)
{
	const auto *h = static_cast<const uint8_t *>(hay);
	// Written as i + k <= n because n - k would wrap for a needle longer than the memory; that
	// case simply finds nothing.
	for (size_t i = 0; i + k <= n; i++)
		if (memcmp(h + i, needle, k) == 0)
			return true;
	return false;
}

TEST_F(Zeda2SecDev, InfoEraAndCounters)
{
	ASSERT_TRUE(start());
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(id_, &info);
	EXPECT_EQ(info.sym.max_nb_sessions, 2048u);
	EXPECT_EQ(info.feature_flags, 0x1285u);
	EXPECT_EQ(info.max_nb_queue_pairs, 2u); /* the firmware's transmit queues */
	// Compares the pointer: the table reported is the driver's own array.
	EXPECT_EQ(info.capabilities, zeda2_sec_capabilities);
	EXPECT_STREQ(info.driver_name, "crypto_zeda2_sec");
	unsigned n = 0;
	// The table ends at the entry whose op is 0, which is not counted.
	for (const ovx_cryptodev_capabilities *c = info.capabilities; c->op != 0; c++)
		n++;
	EXPECT_EQ(n, 10u);
	EXPECT_EQ(ovx::sec_desc::rta_sec_era, ovx::sec_desc::RTA_SEC_ERA_8);
	/* the counters count what the engine ran */
	ovx_test::kat_runner k(kat());
	ovx_crypto_sym_xform x{};
	x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	x.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {key32, 16}, {ovx_test::kat_iv_offset, 16}};
	ovx_cryptodev_sym_session *s = k.session(&x);
	ASSERT_NE(s, nullptr);
	ovx_crypto_op *o = k.op(s, k.packet(ovx_test::kat::octets(64, 0x5A), 1), ovx_test::kat::octets(16, 1));
	o->sym->cipher.data = {0, 64};
	EXPECT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
	k.done(o);
	uint64_t c[7];
	board().dpseci("dpseci.1")->counters(c);
	EXPECT_EQ(c[0], 1u);
	EXPECT_EQ(c[1], 1u); /* outbound encrypt */
	// 80 bytes: the 64 of payload plus 16, the length of the IV.
	EXPECT_EQ(c[3], 64u + 16u);
	{
		LogCapture log;
		// The counter lines are debug output, so the level is raised before the statistics are
		// read.
		verbose();
		ovx_cryptodev_stats st{};
		EXPECT_EQ(ovx_cryptodev_stats_get(id_, &st), 0);
		EXPECT_EQ(st.enqueued_count, 1u);
		EXPECT_EQ(st.dequeued_count, 1u);
		// Both lines are searched as one string, which also pins their order and that nothing
		// stands between them.
		EXPECT_NE(log.text().find("Num of Requests Dequeued = 1\n\tNum of Outbound Encrypt Requests = 1"),
			  std::string::npos)
			<< log.text();
	}
}

TEST_F(Zeda2SecDev, SecondQueuePairSetupSendsNoCommand)
{
	ASSERT_TRUE(start());
	// Read after start(), whose own set-up of queue pair 0 sends commands that must not count
	// here.
	const uint64_t before = firmware().commands();
	ovx_cryptodev_qp_conf qc = {512};
	EXPECT_EQ(dev()->dev_ops->queue_pair_setup(dev(), 0, &qc, 0, nullptr), 0);
	EXPECT_EQ(firmware().commands(), before);
}

TEST_F(Zeda2SecDev, StatisticsSkipAMissingQueuePair)
{
	// The board is built from the topology inside start(), so the queue counts have to be changed
	// before it.
	topo.attributes["dpseci.1"]["num_tx_queues"] = 3;
	topo.attributes["dpseci.1"]["num_rx_queues"] = 3;
	// Without `run` the device stays unconfigured, which lets the test set up pairs 0 and 2 and
	// leave a hole at 1.
	ASSERT_TRUE(start(false));
	ovx_cryptodev_config c = {0, 3};
	ASSERT_EQ(ovx_cryptodev_configure(id_, &c), 0);
	ovx_cryptodev_qp_conf qc = {512};
	ASSERT_EQ(ovx_cryptodev_queue_pair_setup(id_, 0, &qc, 0, nullptr), 0);
	ASSERT_EQ(ovx_cryptodev_queue_pair_setup(id_, 2, &qc, 0, nullptr), 0);
	// Counters are written by hand, no traffic runs. The sums skip pair 1: 5 + 7 = 12 enqueued, 0
	// + 4 = 4 dequeued, 1 + 0 = 1 error.
	qp(0)->tx_vq.tx_pkts = 5;
	qp(0)->rx_vq.err_pkts = 1;
	qp(2)->tx_vq.tx_pkts = 7;
	qp(2)->rx_vq.rx_pkts = 4;
	LogCapture log;
	verbose();
	ovx_cryptodev_stats st{};
	dev()->dev_ops->stats_get(dev(), &st);
	EXPECT_EQ(st.enqueued_count, 12u);
	EXPECT_EQ(st.dequeued_count, 4u);
	EXPECT_EQ(st.dequeue_err_count, 1u);
	const std::string t = log.text();
	const std::string line = "zeda2_sec: zeda2_sec_stats_get(): Uninitialised queue pair\n";
	ASSERT_NE(t.find(line), std::string::npos) << t;
	// Searching again from one character past the first hit shows that the line came once, for the
	// single missing pair.
	EXPECT_EQ(t.find(line, t.find(line) + 1), std::string::npos) << t;
}

TEST_F(Zeda2SecDev, ChainsAndKeys)
{
	ASSERT_TRUE(start());
	ovx_test::kat_runner k(kat());
	ovx_crypto_sym_xform c{}, a{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	c.cipher = {OVX_CRYPTO_CIPHER_OP_DECRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {key32, 16}, {ovx_test::kat_iv_offset, 16}};
	a.auth = {OVX_CRYPTO_AUTH_OP_VERIFY, OVX_CRYPTO_AUTH_SHA1_HMAC, {key32, 20}, {0, 0}, 12};
	// Decrypt first, then verify: the order the driver refuses.
	c.next = &a;
	{
		LogCapture log;
		ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(sess_);
		ASSERT_NE(s, nullptr);
		EXPECT_NE(ovx_cryptodev_sym_session_init(id_, s, &c, sess_), 0);
		EXPECT_NE(log.text().find("zeda2_sec: Hash before cipher not supported\n"), std::string::npos) << log.text();
		ovx_cryptodev_sym_session_free(s);
	}
	// Cut before the chain is turned round; otherwise a and c would point at each other and a walk
	// along next would not end.
	c.next = nullptr;
	a.next = &c;
	ovx_cryptodev_sym_session *vd = k.session(&a);
	ASSERT_NE(vd, nullptr);
	EXPECT_EQ(ses_of(vd)->ctx_type, ZEDA2_SEC_CIPHER_HASH);
	EXPECT_EQ(ses_of(vd)->dir, 0);
	/* a 32-byte GCM key goes into the descriptor; no key byte reaches the debug log */
	ovx_crypto_sym_xform g{};
	g.type = OVX_CRYPTO_SYM_XFORM_AEAD;
	g.aead = {OVX_CRYPTO_AEAD_OP_ENCRYPT, OVX_CRYPTO_AEAD_AES_GCM, {key32, 32}, {ovx_test::kat_iv_offset, 12}, 16, 0};
	// Opened before the session is initialised, so that whatever is logged while the descriptor is
	// built gets searched too.
	LogCapture log;
	verbose();
	ovx_cryptodev_sym_session *gs = ovx_cryptodev_sym_session_create(sess_);
	ASSERT_EQ(ovx_cryptodev_sym_session_init(id_, gs, &g, sess_), 0);
	zeda2_sec_session *ses = ses_of(gs);
	auto *ctx = static_cast<zeda2_sec_ctx *>(ses->ctx);
	// All 32 key bytes must stand in one piece in the descriptor's words.
	EXPECT_TRUE(holds(ctx->fd_desc[0].desc, sizeof(ctx->fd_desc[0].desc), key32, 32));
	char hex[8];
	snprintf(hex, sizeof(hex), "%x", unsigned(key32[3]) << 24 | key32[2] << 16 | key32[1] << 8 | key32[0]);
	EXPECT_EQ(log.text().find(hex), std::string::npos) << log.text();
	/* cleared: the key copy and the context read zero */
	uint8_t *kc = ses->cipher_key.data;
	ovx_cryptodev_sym_session_clear(id_, gs);
	// Looking for the first 4 key bytes instead of all 32 also catches a copy that was wiped only
	// further on.
	EXPECT_FALSE(holds(kc, 32, key32, 4));
	EXPECT_FALSE(holds(ctx, sizeof(zeda2_sec_ctx), key32, 8));
	ovx_cryptodev_sym_session_free(gs);
}

/* An HMAC session's digest length: 0 means the full digest, 12 on SHA-1 gives 12. */
TEST_F(Zeda2SecDev, HmacDigestLengths)
{
	ASSERT_TRUE(start());
	ovx_test::kat_runner k(kat());
	const ovx_test::kat::octets msg(100, 0x33), akey(20, 0x0B);
	// The expected value is computed in software by OpenSSL's SHA-1 over the same key and message,
	// independent of the engine model.
	const ovx_test::kat::octets full = ovx_test::kat_ref_hmac(EVP_sha1(), akey, msg);
	for (uint16_t dl : {uint16_t(0), uint16_t(12)}) {
		ovx_crypto_sym_xform a{};
		a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
		a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC,
			  {const_cast<uint8_t *>(akey.data()), 20}, {0, 0}, dl};
		ovx_cryptodev_sym_session *s = k.session(&a);
		ASSERT_NE(s, nullptr);
		ovx_crypto_op *o = k.op(s, k.packet(msg, 1), {});
		uint8_t *d = o->sym->auth.digest.data;
		// The fill reaches 4 bytes past a full 20-byte digest, so the byte behind the result is
		// known for both lengths.
		memset(d, 0xEE, 24);
		o->sym->auth.data = {0, 100};
		ASSERT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
		const size_t want = dl == 0 ? 20 : 12;
		// A shortened HMAC is the front of the full one, so 12 bytes are compared with the first
		// 12 of 20.
		EXPECT_EQ(ovx_test::kat::octets(d, d + want), ovx_test::kat::octets(full.begin(), full.begin() + long(want)));
		// With length 12 this is d[12], which a full 20-byte digest would have overwritten.
		EXPECT_EQ(d[want], 0xEE) << "digest length " << dl;
		k.done(o);
	}
}

} // namespace
