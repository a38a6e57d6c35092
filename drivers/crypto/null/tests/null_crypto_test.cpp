// The null crypto device through the class: transform checks, sessions,
// sessionless operations, ring limits and reuse, statistics, arguments.
#include <gtest/gtest.h>

#include <errno.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_null.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"

namespace {

// Exercises the null device from three sides: the transform check called directly, a device
// created at start-up and driven through the crypto device calls, and devices probed at run time
// with different arguments. Transforms come from xf, which links them by pointer, so a chained one
// must outlive its use. Fixture tests choose the ring size themselves through setup_qp before
// starting the device.
ovx_crypto_sym_xform xf(uint32_t type, uint32_t algo, ovx_crypto_sym_xform *next = nullptr)
{
	ovx_crypto_sym_xform x{};
	x.type = type;
	x.next = next;
	x.cipher.algo = algo; // same place as the auth algorithm
	return x;
}

TEST(NullCryptoChains, Table)
{
	// The two single transforms also serve as tails of the chains below, so they are declared
	// first.
	ovx_crypto_sym_xform cipher = xf(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_NULL);
	ovx_crypto_sym_xform auth = xf(OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_NULL);
	ovx_crypto_sym_xform auth_cipher = xf(OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_NULL, &cipher);
	ovx_crypto_sym_xform cipher_auth = xf(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_NULL, &auth);
	ovx_crypto_sym_xform auth_auth = xf(OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_NULL, &auth);
	ovx_crypto_sym_xform aead = xf(OVX_CRYPTO_SYM_XFORM_AEAD, OVX_CRYPTO_AEAD_AES_GCM);
	ovx_crypto_sym_xform aes = xf(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_AES_CBC);
	struct {
		const char *what;
		const ovx_crypto_sym_xform *x;
		int ret;
	} cases[] = {
		{"null chain", nullptr, -EINVAL}, {"cipher", &cipher, 0},         {"auth", &auth, 0},
		{"auth+cipher", &auth_cipher, 0}, {"cipher+auth", &cipher_auth, 0}, {"auth+auth", &auth_auth, -ENOTSUP},
		{"aead", &aead, -ENOTSUP},        {"aes", &aes, -ENOTSUP},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// The session argument can be null because the check does not look at it.
		EXPECT_EQ(null_crypto_set_session_parameters(nullptr, c.x), c.ret);
	}
}

// Brings up one device with two configured queue pairs, a pool of operations and a pool of
// sessions; no queue pair is set up yet.
class NullCrypto : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.arg("--vdev=crypto_null0,max_nb_queue_pairs=2");
		ASSERT_GE(args.init(), 0);
		int d = ovx_cryptodev_get_dev_id("crypto_null0");
		ASSERT_GE(d, 0);
		id = uint8_t(d);
		ops_mp = ovx_crypto_op_pool_create("null_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 64, 0, 16, 0);
		ASSERT_NE(ops_mp, nullptr);
		// Serves session headers and private data alike, 32 objects of 64 bytes, which is just the
		// size the driver wipes. It is also the pool from which sessionless operations borrow.
		sess_mp = ovx_mempool_create("null_sess", 32, 64, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		ASSERT_NE(sess_mp, nullptr);
		ovx_cryptodev_config c = {0, 2};
		ASSERT_EQ(ovx_cryptodev_configure(id, &c), 0);
	}
	int setup_qp(uint16_t qp, uint32_t desc)
	{
		ovx_cryptodev_qp_conf qc = {desc};
		return ovx_cryptodev_queue_pair_setup(id, qp, &qc, 0, sess_mp);
	}
	std::vector<ovx_crypto_op *> ops(unsigned n)
	{
		std::vector<ovx_crypto_op *> v(n);
		// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
		// returns a value. The tests put the operations back themselves.
		EXPECT_EQ(ovx_mempool_get_bulk(ops_mp, reinterpret_cast<void **>(v.data()), n), 0);
		return v;
	}
	uint8_t id = 0;
	ovx_mempool *ops_mp = nullptr;
	ovx_mempool *sess_mp = nullptr;
};

TEST_F(NullCrypto, SessionsAndBursts)
{
	ovx_cryptodev_info info;
	ovx_cryptodev_info_get(id, &info);
	EXPECT_EQ(info.feature_flags, 0x205u);
	EXPECT_EQ(info.max_nb_queue_pairs, 2u);
	EXPECT_STREQ(info.driver_name, "crypto_null");
	// With a limit of two pairs the valid ids are 0 and 1, so 2 is the first one refused.
	EXPECT_EQ(setup_qp(2, 8), -EINVAL);
	ASSERT_EQ(setup_qp(0, 4), 0);
	ASSERT_EQ(ovx_cryptodev_start(id), 0);

	ovx_crypto_sym_xform cipher = xf(OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_NULL);
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(sess_mp);
	ASSERT_NE(s, nullptr);
	ASSERT_EQ(ovx_cryptodev_sym_session_init(id, s, &cipher, sess_mp), 0);

	// Four descriptors hold three operations; the fourth is refused.
	auto v = ops(5);
	for (auto *op : v) {
		op->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
		op->sym->session = s;
	}
	// The fourth operation meets a full ring, which ends the burst: the result is 3, one error is
	// counted and v[4] is not looked at.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id, 0, v.data(), 5), 3);
	EXPECT_EQ(v[0]->status, OVX_CRYPTO_OP_STATUS_SUCCESS);
	EXPECT_EQ(v[3]->status, OVX_CRYPTO_OP_STATUS_INVALID_ARGS);
	ovx_crypto_op *out[8];
	ASSERT_EQ(ovx_cryptodev_dequeue_burst(id, 0, out, 8), 3);
	EXPECT_EQ(out[0], v[0]);
	EXPECT_EQ(out[2], v[2]);

	// An operation whose session holds nothing for this driver.
	ovx_cryptodev_sym_session *empty = ovx_cryptodev_sym_session_create(sess_mp);
	ASSERT_NE(empty, nullptr);
	v[1]->sym->session = empty;
	// The first burst left SUCCESS here; resetting it shows that the refusal itself writes the new
	// status. v[0] still has a good session, hence the result of 1.
	v[1]->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id, 0, v.data(), 2), 1);
	EXPECT_EQ(v[1]->status, OVX_CRYPTO_OP_STATUS_INVALID_ARGS);
	ASSERT_EQ(ovx_cryptodev_dequeue_burst(id, 0, out, 8), 1);

	// Sessionless: back with neither session nor transform, pool as full as before.
	unsigned before = ovx_mempool_avail_count(sess_mp);
	v[4]->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
	v[4]->sym->xform = &cipher;
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id, 0, &v[4], 1), 1);
	EXPECT_EQ(v[4]->status, OVX_CRYPTO_OP_STATUS_SUCCESS);
	EXPECT_EQ(v[4]->sym->session, nullptr);
	EXPECT_EQ(ovx_mempool_avail_count(sess_mp), before);
	ASSERT_EQ(ovx_cryptodev_dequeue_burst(id, 0, out, 8), 1);

	ovx_cryptodev_stats st;
	ASSERT_EQ(ovx_cryptodev_stats_get(id, &st), 0);
	// The accepted bursts add up to 3 + 1 + 1 = 5, and the same number came back. The two errors
	// are the full ring and the session without private data.
	EXPECT_EQ(st.enqueued_count, 5u);
	EXPECT_EQ(st.dequeued_count, 5u);
	EXPECT_EQ(st.enqueue_err_count, 2u);

	// Saved now because clearing the session sets the slot to null.
	void *priv = s->sess_private_data[info.driver_id];
	ASSERT_EQ(ovx_cryptodev_sym_session_clear(id, s), 0);
	EXPECT_EQ(static_cast<uint8_t *>(priv)[0], 0);
	EXPECT_EQ(ovx_cryptodev_sym_session_free(s), 0);
	EXPECT_EQ(ovx_cryptodev_sym_session_free(empty), 0);
	ovx_mempool_put_bulk(ops_mp, reinterpret_cast<void **>(v.data()), 5);
	ovx_cryptodev_stop(id);
}

TEST_F(NullCrypto, RingsOutliveTheirQueuePairs)
{
	{
		LogCapture log;
		// A ring's size must be a power of two, so 6 descriptors fail. No ring of that name is
		// left behind, and the same pair can be set up with 8 below.
		EXPECT_EQ(setup_qp(0, 6), -1);
		EXPECT_TRUE(log.has("Failed to create unique name for null crypto device")) << log.text();
		EXPECT_EQ(ovx_cryptodev_pmd_get_dev(id)->data->queue_pairs[0], nullptr);
	}
	ASSERT_EQ(setup_qp(0, 8), 0);
	ASSERT_EQ(setup_qp(1, 8), 0);
	ASSERT_EQ(ovx_cryptodev_start(id), 0);
	ovx_crypto_sym_xform auth = xf(OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_NULL);
	auto v = ops(2);
	for (auto *op : v) {
		op->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
		op->sym->xform = &auth;
	}
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(id, 1, v.data(), 2), 2);
	ovx_cryptodev_stop(id);

	// The same set-up finds the ring with what it still holds; a larger one fails.
	ASSERT_EQ(setup_qp(1, 8), 0);
	// The ring of 8 is too small for 16. The failed call has already released the pair, so the
	// pair is set up once more with 8; the ring still holds both operations, which the dequeue
	// below returns.
	EXPECT_EQ(setup_qp(1, 16), -1);
	ASSERT_EQ(setup_qp(1, 8), 0);
	ASSERT_EQ(ovx_cryptodev_start(id), 0);
	ovx_crypto_op *out[4];
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(id, 1, out, 4), 2);
	ovx_cryptodev_stats st;
	ASSERT_EQ(ovx_cryptodev_stats_get(id, &st), 0);
	EXPECT_EQ(st.dequeued_count, 2u) << "set-up zeroed the pair's counters";
	ovx_cryptodev_stop(id);
	ovx_mempool_put_bulk(ops_mp, reinterpret_cast<void **>(v.data()), 2);
	EXPECT_EQ(ovx_vdev_uninit("crypto_null0"), 0);
	EXPECT_EQ(ovx_cryptodev_get_dev_id("crypto_null0"), -1);
}

TEST(NullCryptoProbe, Arguments)
{
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	LogCapture log;
	EXPECT_NE(ovx_vdev_init("crypto_null1", "colour=red"), 0);
	EXPECT_TRUE(log.has("Failed to parse initialisation arguments[colour=red]")) << log.text();
	// The name argument overrides the virtual device's own name. Removal looks up the latter,
	// finds no crypto device and fails.
	ASSERT_EQ(ovx_vdev_init("crypto_null2", "name=crypto_other"), 0);
	EXPECT_GE(ovx_cryptodev_get_dev_id("crypto_other"), 0);
	EXPECT_NE(ovx_vdev_uninit("crypto_null2"), 0) << "no crypto device carries the virtual device's name";
	ASSERT_EQ(ovx_vdev_init("cryptodev_null_pmd", ""), 0) << "the alias";
}

} // namespace
