/*
 * The crypto scheduler over two zeda security-engine devices passes the
 * known answers with the merged capabilities. Fail-over only: a session's
 * lcore slot is bound to the first queue pair that uses it, so round-robin
 * from one lcore over two devices of this driver is refused at its second
 * device ("Old:sess->qp"), as the binding test shows.
 */
#include "ovx_bus_vdev.h"
#include "zeda_sec_fixture.h"

namespace {

using namespace zeda_sec_test;

struct Mode {
	const char *name;
	const char *arg;
};

void PrintTo(const Mode &m, std::ostream *os)
{
	*os << m.name;
}

class ZedaSecScheduler : public SecBoard, public ::testing::WithParamInterface<Mode> {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(up(false));
		ASSERT_EQ(ovx_vdev_init("crypto_scheduler_z",
					(std::string("slave=zeda_sec-4,slave=zeda_sec-5,mode=") + GetParam().arg).c_str()),
			  0);
		sched_ = uint8_t(ovx_cryptodev_get_dev_id("crypto_scheduler_z"));
		ovx_cryptodev_config c = {0, 1};
		ASSERT_EQ(ovx_cryptodev_configure(sched_, &c), 0);
		ovx_cryptodev_qp_conf qc = {512};
		ASSERT_EQ(ovx_cryptodev_queue_pair_setup(sched_, 0, &qc, 0, nullptr), 0);
		ASSERT_EQ(ovx_cryptodev_start(sched_), 0);
	}
	void TearDown() override
	{
		ovx_cryptodev_stop(sched_);
		ovx_cryptodev_close(sched_);
		EXPECT_EQ(ovx_vdev_uninit("crypto_scheduler_z"), 0);
		SecBoard::TearDown();
	}
	static uint64_t ran(const char *name)
	{
		ovx_cryptodev *d = ovx_cryptodev_pmd_get_dev(uint8_t(ovx_cryptodev_get_dev_id(name)));
		auto *in = static_cast<zeda_sec_internals *>(d->data->dev_private);
		return in->qps[0].rx_pkts + in->qps[1].rx_pkts;
	}
	uint8_t sched_ = 0;
};

TEST_P(ZedaSecScheduler, KnownAnswers)
{
	ovx_test::kat_device d = kat();
	d.dev_id = sched_;
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(sched_, &info);
	bool gcm = false;
	for (const ovx_cryptodev_capabilities *c = info.capabilities; c != nullptr && c->op != 0; c++)
		gcm = gcm || (c->sym.xform_type == OVX_CRYPTO_SYM_XFORM_AEAD && c->sym.aead.algo == OVX_CRYPTO_AEAD_AES_GCM);
	EXPECT_TRUE(gcm) << "the merged capabilities keep AES-GCM";
	EXPECT_GT(ovx_test::kat_cipher_file(d, "ciphers/AES/CBC/CBCMMT128.rsp", OVX_CRYPTO_CIPHER_AES_CBC), 0u);
	EXPECT_GT(ovx_test::kat_hmac_file(d, "rfc-4231-sha256.txt", OVX_CRYPTO_AUTH_SHA256_HMAC), 0u);
	EXPECT_GT(ovx_test::kat_gcm_file(d, "gcmDecrypt128.rsp"), 0u);
	ovx_test::kat_cipher_hmac(d, OVX_CRYPTO_AUTH_SHA256_HMAC, EVP_sha256(), 16, 32);
	const uint64_t a = ran("zeda_sec-4"), b = ran("zeda_sec-5");
	EXPECT_GT(a + b, 0u);
	EXPECT_TRUE(a == 0 || b == 0) << "fail-over sends to its primary while it takes the work";
}

INSTANTIATE_TEST_SUITE_P(Modes, ZedaSecScheduler,
			 ::testing::Values(Mode{"FailOver", "fail-over"}),
			 [](const ::testing::TestParamInfo<Mode> &i) { return std::string(i.param.name); });

} // namespace
