/* The crypto scheduler over two zeda2 security-engine devices passes the known answers with the merged capabilities. */
#include "ovx_bus_vdev.h"
#include "zeda2_sec_fixture.h"

namespace {

using namespace zeda2_sec_test;

// One scheduler mode: name becomes the test's suffix, and arg is the text passed in the device
// arguments.
struct Mode {
	const char *name;
	const char *arg;
};

// GoogleTest finds this by argument-dependent lookup and prints the mode's name in place of its
// raw bytes.
void PrintTo(const Mode &m, std::ostream *os)
{
	*os << m.name;
}

class Zeda2SecScheduler : public SecBoard, public ::testing::WithParamInterface<Mode> {
protected:
	// The second engine object must be in the topology before SetUp brings the board up, hence the
	// constructor.
	Zeda2SecScheduler() { topo.objects.push_back("dpseci.2"); }
	void SetUp() override
	{
		SecBoard::SetUp();
		ASSERT_TRUE(start(false));
		ASSERT_GE(ovx_cryptodev_get_dev_id("dpsec-2"), 0);
		ASSERT_EQ(ovx_vdev_init("crypto_scheduler_z", (std::string("slave=dpsec-1,slave=dpsec-2,mode=") + GetParam().arg).c_str()),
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
		// The scheduler is removed before the base class takes down the two devices beneath it.
		ovx_cryptodev_stop(sched_);
		ovx_cryptodev_close(sched_);
		EXPECT_EQ(ovx_vdev_uninit("crypto_scheduler_z"), 0);
		SecBoard::TearDown();
	}
	uint8_t sched_ = 0;
};

TEST_P(Zeda2SecScheduler, KnownAnswers)
{
	ovx_test::kat_device d = kat();
	// The board's test description is kept and just the device id replaced, so the vectors run
	// through the scheduler.
	d.dev_id = sched_;
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(sched_, &info);
	bool gcm = false;
	// An entry whose op is 0 ends the capability list.
	for (const ovx_cryptodev_capabilities *c = info.capabilities; c != nullptr && c->op != 0; c++)
		gcm = gcm || (c->sym.xform_type == OVX_CRYPTO_SYM_XFORM_AEAD && c->sym.aead.algo == OVX_CRYPTO_AEAD_AES_GCM);
	EXPECT_TRUE(gcm) << "the merged capabilities keep AES-GCM";
	// Requiring a result above zero keeps a vector file that yields no cases from passing
	// unnoticed.
	EXPECT_GT(ovx_test::kat_cipher_file(d, "ciphers/AES/CBC/CBCMMT128.rsp", OVX_CRYPTO_CIPHER_AES_CBC), 0u);
	EXPECT_GT(ovx_test::kat_hmac_file(d, "rfc-4231-sha256.txt", OVX_CRYPTO_AUTH_SHA256_HMAC), 0u);
	EXPECT_GT(ovx_test::kat_gcm_file(d, "gcmDecrypt128.rsp"), 0u);
	ovx_test::kat_cipher_hmac(d, OVX_CRYPTO_AUTH_SHA256_HMAC, EVP_sha256(), 16, 32);
	// Counted on the two engine devices themselves, which shows where the scheduler sent the work.
	uint64_t ran[2];
	for (unsigned i = 0; i < 2; i++) {
		ovx_cryptodev_stats st{};
		ovx_cryptodev_stats_get(uint8_t(ovx_cryptodev_get_dev_id(i == 0 ? "dpsec-1" : "dpsec-2")), &st);
		ran[i] = st.dequeued_count;
	}
	if (std::string(GetParam().arg) == "round-robin") {
		EXPECT_GT(ran[0], 0u);
		EXPECT_GT(ran[1], 0u);
	} else {
		// Together these mean exactly one device worked: counts of 0 and 0 fail the first check, 5
		// and 3 the second.
		EXPECT_GT(ran[0] + ran[1], 0u);
		EXPECT_TRUE(ran[0] == 0 || ran[1] == 0) << "fail-over sends to its primary while it takes the work";
	}
}

INSTANTIATE_TEST_SUITE_P(Modes, Zeda2SecScheduler,
			 ::testing::Values(Mode{"RoundRobin", "round-robin"}, Mode{"FailOver", "fail-over"}),
			 [](const ::testing::TestParamInfo<Mode> &i) { return std::string(i.param.name); });

} // namespace
