/* The crypto scheduler over two job-ring devices passes the known answers with the merged capabilities. */
#include "jr_fixture.h"

namespace {

// One scheduler mode: name becomes part of the test's name, arg is the value passed as mode= to
// the scheduler.
struct Mode {
	const char *name;
	const char *arg;
};

void PrintTo(const Mode &m, std::ostream *os)
{
	*os << m.name;
}

// Puts a scheduler on top of two job-ring devices and fills in the kat_device that the shared
// known-answer runners work on.
class JrScheduler : public JrWorld, public ::testing::WithParamInterface<Mode> {
protected:
	void SetUp() override
	{
		JrWorld::SetUp();
		// A fatal failure in the base SetUp returns from that function alone, so it has to be
		// checked here before going on.
		if (HasFatalFailure())
			return;
		add_ring(0, "kyr-jr0");
		add_ring(1, "kyr-jr1");
		ASSERT_EQ(probe("crypto_caam_jr0"), 0);
		ASSERT_EQ(probe("crypto_caam_jr1"), 0);
		// The two job-ring devices are probed first because the scheduler's arguments refer to
		// them by name.
		ASSERT_EQ(probe("crypto_scheduler_jr",
				std::string("slave=crypto_caam_jr0,slave=crypto_caam_jr1,mode=") + GetParam().arg),
			  0);
		id_ = uint8_t(ovx_cryptodev_get_dev_id("crypto_scheduler_jr"));
		ovx_cryptodev_config c = {0, 1};
		ASSERT_EQ(ovx_cryptodev_configure(id_, &c), 0);
		ovx_cryptodev_qp_conf qc = {512};
		ASSERT_EQ(ovx_cryptodev_queue_pair_setup(id_, 0, &qc, 0, nullptr), 0);
		ASSERT_EQ(ovx_cryptodev_start(id_), 0);
		d_.dev_id = id_;
		d_.ops = ovx_crypto_op_pool_create("jrs_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 1024, 0, ovx_test::kat_priv_size, 0);
		d_.mbufs = ovx_pktmbuf_pool_create("jrs_mbufs", 2048, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
		// One pool serves both the session headers and the private session data, so its elements
		// take the larger of the two sizes.
		const unsigned sz = std::max(ovx_cryptodev_get_header_session_size(), ovx_cryptodev_get_private_session_size(id_));
		d_.sess = ovx_mempool_create("jrs_sess", 2048, sz, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		// Tells the runners which status this device gives when a digest does not match.
		d_.digest_failed = OVX_CRYPTO_OP_STATUS_ERROR;
		ASSERT_NE(d_.ops, nullptr);
		ASSERT_NE(d_.mbufs, nullptr);
		ASSERT_NE(d_.sess, nullptr);
	}
	uint8_t id_ = 0;
	ovx_test::kat_device d_;
};

TEST_P(JrScheduler, KnownAnswers)
{
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(id_, &info);
	bool gcm = false;
	// The list ends at an entry with op 0; the null check covers a scheduler that reports no list.
	for (const ovx_cryptodev_capabilities *c = info.capabilities; c != nullptr && c->op != 0; c++)
		gcm = gcm || (c->sym.xform_type == OVX_CRYPTO_SYM_XFORM_AEAD && c->sym.aead.algo == OVX_CRYPTO_AEAD_AES_GCM);
	EXPECT_TRUE(gcm) << "the merged capabilities keep AES-GCM";
	// The result must be above 0, so a vector file that yields no cases fails the test and does
	// not pass unnoticed.
	EXPECT_GT(ovx_test::kat_cipher_file(d_, "ciphers/AES/CBC/CBCMMT128.rsp", OVX_CRYPTO_CIPHER_AES_CBC), 0u);
	EXPECT_GT(ovx_test::kat_cipher_file(d_, "ciphers/AES/CTR/aes-128-ctr.txt", OVX_CRYPTO_CIPHER_AES_CTR), 0u);
	EXPECT_GT(ovx_test::kat_hmac_file(d_, "rfc-4231-sha256.txt", OVX_CRYPTO_AUTH_SHA256_HMAC), 0u);
	EXPECT_GT(ovx_test::kat_gcm_file(d_, "gcmEncryptExtIV128.rsp"), 0u);
	EXPECT_GT(ovx_test::kat_gcm_file(d_, "gcmDecrypt128.rsp"), 0u);
	ovx_test::kat_cipher_hmac(d_, OVX_CRYPTO_AUTH_SHA256_HMAC, EVP_sha256(), 16, 32);
	/* both rings did work */
	if (std::string(GetParam().arg) == "round-robin") {
		// Checked for round-robin alone, which shares the work out; fail-over may leave its second
		// device idle while the first one works.
		EXPECT_GT(ring("crypto_caam_jr0")->qps.rx_pkts, 0u);
		EXPECT_GT(ring("crypto_caam_jr1")->qps.rx_pkts, 0u);
	}
	ovx_cryptodev_stop(id_);
}

INSTANTIATE_TEST_SUITE_P(Modes, JrScheduler,
			 ::testing::Values(Mode{"RoundRobin", "round-robin"}, Mode{"FailOver", "fail-over"}),
			 [](const ::testing::TestParamInfo<Mode> &i) { return std::string(i.param.name); });

} // namespace
