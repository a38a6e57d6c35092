// The crypto device class against a recording driver: configuration,
// queue pairs, capabilities, the device table, sessions, operation pools,
// device arguments and callbacks.
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "log_capture.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_mempool.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

namespace {

// Drives the crypto device class through its public calls against a fake driver whose hooks do
// almost nothing but record what they were asked. The hooks write to one shared record, and the
// fixture clears it before creating a new device for each of its tests. A test then calls the
// class and judges it by the return code, the captured log text, the device's shared data and that
// record. Several tests build on state left by their own earlier steps, so the order of statements
// inside a test matters.
ovx_driver mock_driver = {{}, "crypto_mock", nullptr};
ovx_device mock_device = {{}, "crypto_mock", &mock_driver, -1, nullptr};
ovx_cryptodev_driver mock_crypto_drv;
uint8_t mock_driver_id;
OVX_PMD_REGISTER_CRYPTO_DRIVER(mock_crypto_drv, mock_driver, mock_driver_id);

// Builds one cipher entry. The range is given as minimum, maximum and step, and the IV range {16,
// 16, 0} admits exactly 16 bytes.
ovx_cryptodev_capabilities cipher_cap(uint32_t algo, ovx_crypto_param_range key)
{
	ovx_cryptodev_capabilities c{};
	c.op = OVX_CRYPTO_OP_TYPE_SYMMETRIC;
	c.sym.xform_type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.sym.cipher.algo = algo;
	c.sym.cipher.block_size = 16;
	c.sym.cipher.key_size = key;
	c.sym.cipher.iv_size = {16, 16, 0};
	return c;
}

// The info hook hands this table over as a bare pointer with no count, so the zeroed last entry
// has to mark its end. CBC takes keys of 16, 24 or 32 bytes; CTR has step 0 and takes 20 as well.
const ovx_cryptodev_capabilities mock_caps[] = {
	cipher_cap(OVX_CRYPTO_CIPHER_AES_CBC, {16, 32, 8}),
	cipher_cap(OVX_CRYPTO_CIPHER_AES_CTR, {16, 32, 0}),
	{},
};

// Holds both what the hooks report back and what they are told to answer. Tests change
// session_size between calls to steer the class.
struct mock_state {
	std::vector<unsigned> released;
	unsigned configured_sessions = 0;
	unsigned cleared_sessions = 0;
	unsigned session_size = 24;
	int release_ret = 0;
};
mock_state mock;

int m_configure(ovx_cryptodev *, ovx_cryptodev_config *)
{
	return 0;
}
int m_ok(ovx_cryptodev *)
{
	return 0;
}
void m_stop(ovx_cryptodev *) {}
void m_info(ovx_cryptodev *, ovx_cryptodev_info *i)
{
	i->driver_id = mock_driver_id;
	i->capabilities = mock_caps;
	i->max_nb_queue_pairs = 4;
	i->sym.max_nb_sessions = 16;
}
// Fills the slot so that a later check can tell a kept pair from a released one. The hooks never
// read through the stored pointer.
int m_qp_setup(ovx_cryptodev *dev, uint16_t qp, const ovx_cryptodev_qp_conf *, int, ovx_mempool *)
{
	dev->data->queue_pairs[qp] = &mock; // any non-null object
	return 0;
}
// Notes the index before emptying the slot, so the record also shows the order in which pairs were
// released.
int m_qp_release(ovx_cryptodev *dev, uint16_t qp)
{
	mock.released.push_back(qp);
	dev->data->queue_pairs[qp] = nullptr;
	return mock.release_ret;
}
unsigned m_sess_size(ovx_cryptodev *)
{
	return mock.session_size;
}
// Takes the driver's private object from the given pool and hangs it in the session under the
// driver id, not the device id. Two devices of one driver therefore share one slot. Pool objects
// must be at least 16 bytes long for the fill below.
int m_sess_configure(ovx_cryptodev *, ovx_crypto_sym_xform *, ovx_cryptodev_sym_session *s, ovx_mempool *mp)
{
	void *priv = nullptr;
	// An empty pool ends the call before the slot or the counter changes, so the session stays
	// unprepared for this driver.
	if (ovx_mempool_get(mp, &priv) != 0)
		return -ENOMEM;
	memset(priv, 0xA5, 16); // stands for key material
	s->sess_private_data[mock_driver_id] = priv;
	mock.configured_sessions++;
	return 0;
}
void m_sess_clear(ovx_cryptodev *, ovx_cryptodev_sym_session *s)
{
	void *priv = s->sess_private_data[mock_driver_id];
	// An empty slot means nothing was prepared or it was already cleared; returning here keeps an
	// object from going back to the pool twice.
	if (priv == nullptr)
		return;
	// The wipe comes before the put, because once the object is back in the pool another user may
	// receive it.
	memset(priv, 0, 16);
	s->sess_private_data[mock_driver_id] = nullptr;
	ovx_mempool_put(ovx_mempool_from_obj(priv), priv);
	mock.cleared_sessions++;
}

// The null slots matter as much as the filled ones: the tests expect -ENOTSUP from the class for
// stats_get and queue_pair_start.
const ovx_cryptodev_ops mock_ops = {
	.dev_configure = m_configure,
	.dev_start = m_ok,
	.dev_stop = m_stop,
	.dev_close = m_ok,
	.dev_infos_get = m_info,
	.stats_get = nullptr,
	.stats_reset = nullptr,
	.queue_pair_setup = m_qp_setup,
	.queue_pair_release = m_qp_release,
	.queue_pair_start = nullptr,
	.queue_pair_stop = nullptr,
	.queue_pair_count = nullptr,
	.session_get_size = m_sess_size,
	.session_configure = m_sess_configure,
	.session_clear = m_sess_clear,
	.qp_attach_sess = nullptr,
	.qp_detach_sess = nullptr,
};

class CryptoClass : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
		// Reset before the device is made, so counts and released indexes from an earlier test
		// cannot leak into this one.
		mock = mock_state{};
		dev = make("crypto_mock0");
		ASSERT_NE(dev, nullptr);
		id = dev->data->dev_id;
	}
	// Returns null when creation is refused, for example for a name already in use. The ops table
	// and driver id are attached only after creation succeeds, and must be in place before a test
	// calls anything that reaches the driver.
	static ovx_cryptodev *make(const char *name)
	{
		ovx_cryptodev_pmd_init_params p = {"", 64, 0, 4, 16};
		ovx_cryptodev *d = ovx_cryptodev_pmd_create(name, &mock_device, &p);
		if (d != nullptr) {
			d->dev_ops = &mock_ops;
			d->driver_id = mock_driver_id;
		}
		return d;
	}
	int configure(uint16_t nb_qp)
	{
		ovx_cryptodev_config c = {0, nb_qp};
		return ovx_cryptodev_configure(id, &c);
	}
	ovx_cryptodev *dev = nullptr;
	uint8_t id = 0;
};

TEST_F(CryptoClass, ConfigureAndQueuePairs)
{
	{
		LogCapture log;
		EXPECT_EQ(configure(0), -EINVAL);
		// Both bad counts give -EINVAL, so the log text is what proves which check refused: 0 is
		// an invalid parameter, 5 is above the driver's limit of 4.
		EXPECT_TRUE(log.has("invalid param")) << log.text();
	}
	{
		LogCapture log;
		EXPECT_EQ(configure(5), -EINVAL);
		EXPECT_TRUE(log.has("Invalid num queue_pairs (5) for dev 0")) << log.text();
	}
	ASSERT_EQ(configure(4), 0);
	ovx_cryptodev_qp_conf qc = {64};
	for (uint16_t q = 0; q < 4; q++)
		ASSERT_EQ(ovx_cryptodev_queue_pair_setup(id, q, &qc, 0, nullptr), 0);
	// Pairs 0 to 3 exist after configuring 4, so index 4 is the first one out of range.
	EXPECT_EQ(ovx_cryptodev_queue_pair_setup(id, 4, &qc, 0, nullptr), -EINVAL);
	EXPECT_EQ(ovx_cryptodev_queue_pair_start(id, 0), -ENOTSUP);

	// 4 -> 2 releases pairs 2 and 3 and keeps 0 and 1.
	ASSERT_EQ(configure(2), 0);
	EXPECT_EQ(mock.released, (std::vector<unsigned>{2, 3}));
	EXPECT_NE(dev->data->queue_pairs[0], nullptr);
	EXPECT_NE(dev->data->queue_pairs[1], nullptr);
	EXPECT_EQ(ovx_cryptodev_queue_pair_count(id), 2);
	// Growing again gives empty new entries.
	ASSERT_EQ(configure(3), 0);
	EXPECT_EQ(dev->data->queue_pairs[2], nullptr);

	ASSERT_EQ(ovx_cryptodev_start(id), 0);
	// While the device runs, reconfiguring, setting up a pair and closing are all refused with
	// -EBUSY; the stop below is what lets the final close succeed.
	EXPECT_EQ(configure(2), -EBUSY);
	EXPECT_EQ(ovx_cryptodev_queue_pair_setup(id, 0, &qc, 0, nullptr), -EBUSY);
	EXPECT_EQ(ovx_cryptodev_close(id), -EBUSY);
	ovx_cryptodev_stop(id);
	// A null result pointer gives -EINVAL even though the driver has no stats_get, so the argument
	// check comes before the check for a missing hook.
	EXPECT_EQ(ovx_cryptodev_stats_get(id, nullptr), -EINVAL);
	ovx_cryptodev_stats st;
	EXPECT_EQ(ovx_cryptodev_stats_get(id, &st), -ENOTSUP);
	EXPECT_EQ(ovx_cryptodev_close(id), 0);
}

TEST_F(CryptoClass, CapabilitiesAndNames)
{
	ovx_cryptodev_sym_capability_idx idx = {OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_AES_CBC};
	const ovx_cryptodev_symmetric_capability *step8 = ovx_cryptodev_sym_capability_get(id, &idx);
	idx.algo = OVX_CRYPTO_CIPHER_AES_CTR;
	const ovx_cryptodev_symmetric_capability *step0 = ovx_cryptodev_sym_capability_get(id, &idx);
	ASSERT_NE(step8, nullptr);
	ASSERT_NE(step0, nullptr);
	idx = {OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_CIPHER_AES_CBC};
	EXPECT_EQ(ovx_cryptodev_sym_capability_get(id, &idx), nullptr) << "same number, other transform type";
	EXPECT_EQ(ovx_cryptodev_sym_capability_get(OVX_CRYPTO_MAX_DEVS - 1, &idx), nullptr);

	// With range {16, 32, 8}, 20 falls between the steps 16 and 24, 8 is below the minimum, and 40
	// is on a step but above the maximum. An IV of 12 misses the single allowed size. Step 0
	// accepts 20 because it lies between 16 and 32.
	struct {
		const ovx_cryptodev_symmetric_capability *cap;
		uint16_t key, iv;
		int want;
	} cases[] = {
		{step8, 16, 16, 0}, {step8, 24, 16, 0}, {step8, 32, 16, 0}, {step8, 20, 16, -1},
		{step8, 8, 16, -1}, {step8, 40, 16, -1}, {step8, 16, 12, -1}, {step0, 20, 16, 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.iv));
		EXPECT_EQ(ovx_cryptodev_sym_capability_check_cipher(c.cap, c.key, c.iv), c.want);
	}

	uint32_t algo = 0;
	EXPECT_EQ(ovx_cryptodev_get_auth_algo_enum(&algo, "sha2-256-hmac"), 0);
	// The numbers are written out instead of using the enum names, so renumbering an algorithm
	// fails here.
	EXPECT_EQ(algo, 14u);
	EXPECT_EQ(ovx_cryptodev_get_auth_algo_enum(&algo, "SHA1"), -1);
	EXPECT_EQ(ovx_cryptodev_get_auth_algo_enum(&algo, "zuc-eia3"), 0);
	EXPECT_EQ(algo, 20u);
	EXPECT_EQ(ovx_cryptodev_get_cipher_algo_enum(&algo, "des-docsisbpi"), 0);
	EXPECT_EQ(algo, 16u);
	EXPECT_EQ(ovx_cryptodev_get_aead_algo_enum(&algo, "aes-gcm"), 0);
	EXPECT_EQ(algo, 2u);
	EXPECT_EQ(ovx_cryptodev_get_aead_algo_enum(&algo, ""), -1) << "entry 0 is no name";
	// A name belongs to a single flag bit: 0x800 has one, 0x1000 is a bit without a name, and 0x3
	// has two bits set.
	EXPECT_STREQ(ovx_cryptodev_get_feature_name(0x800), "CPU_ARM_CE");
	EXPECT_EQ(ovx_cryptodev_get_feature_name(0x1000), nullptr);
	EXPECT_EQ(ovx_cryptodev_get_feature_name(0x3), nullptr);

	// The whole driver name must begin the string asked for, so a device name with a suffix finds
	// its driver while the shortened "crypto_moc" does not. The device listing below works the
	// other way round and accepts a shortened "crypto_mo".
	EXPECT_EQ(ovx_cryptodev_driver_id_get("crypto_mock_0"), mock_driver_id);
	EXPECT_EQ(ovx_cryptodev_driver_id_get("crypto_moc"), -1);
	EXPECT_EQ(ovx_cryptodev_driver_id_get(nullptr), -1);
	EXPECT_STREQ(ovx_cryptodev_driver_name_get(mock_driver_id), "crypto_mock");
	ovx_cryptodev_info info;
	ovx_cryptodev_info_get(id, &info);
	EXPECT_STREQ(info.driver_name, "crypto_mock");
	uint8_t ids[4];
	EXPECT_EQ(ovx_cryptodev_devices_get("crypto_mo", ids, 4), 1);
	EXPECT_EQ(ovx_cryptodev_device_count_by_driver(mock_driver_id), 1);
}

TEST_F(CryptoClass, DeviceTableKeepsIdsAndReusesZones)
{
	ovx_cryptodev *second = make("crypto_mock1");
	ASSERT_NE(second, nullptr);
	EXPECT_EQ(second->data->dev_id, 1);
	{
		LogCapture log;
		EXPECT_EQ(make("crypto_mock1"), nullptr);
		EXPECT_TRUE(log.has("Crypto device with name crypto_mock1 already allocated!")) << log.text();
	}

	// Releasing device 0 leaves device 1 reachable through the checked calls.
	ASSERT_EQ(ovx_cryptodev_pmd_destroy(dev), 0);
	EXPECT_EQ(ovx_cryptodev_count(), 1);
	EXPECT_EQ(ovx_cryptodev_get_dev_id("crypto_mock1"), 1);
	EXPECT_EQ(ovx_cryptodev_get_dev_id("crypto_mock0"), -1);
	EXPECT_EQ(ovx_cryptodev_pmd_is_valid_dev(1), 1u);
	EXPECT_EQ(ovx_cryptodev_socket_id(1), 0);
	EXPECT_STREQ(ovx_cryptodev_name_get(1), "crypto_mock1");
	EXPECT_EQ(ovx_cryptodev_name_get(0), nullptr);
	EXPECT_EQ(ovx_cryptodev_name_get(200), nullptr) << "no read past the table";
	EXPECT_EQ(ovx_cryptodev_get_sec_ctx(200), nullptr);
	EXPECT_EQ(ovx_cryptodev_queue_pair_count(0), 0);
	ovx_cryptodev_config c = {0, 1};
	EXPECT_EQ(ovx_cryptodev_configure(1, &c), 0);

	// Destroy left zone 0 behind; re-creating takes index 0 again, marked
	// attached, counted and named anew, with a zeroed block.
	ASSERT_NE(ovx_memzone_lookup("ovx_cryptodev_data_0"), nullptr);
	// The name differs from the released device's, which shows that the index comes from the first
	// free table entry and not from the name.
	ovx_cryptodev *again = make("crypto_again");
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->data->dev_id, 0);
	EXPECT_TRUE(again->attached);
	EXPECT_EQ(ovx_cryptodev_count(), 2);
	EXPECT_EQ(ovx_cryptodev_get_dev_id("crypto_again"), 0);
	EXPECT_EQ(again->data->nb_queue_pairs, 0);
	// And the index after it still comes out right.
	ovx_cryptodev *third = make("crypto_mock2");
	ASSERT_NE(third, nullptr);
	EXPECT_EQ(third->data->dev_id, 2);

	char name[OVX_CRYPTODEV_NAME_MAX_LEN];
	// The suffix is the first number whose name is free: 0 now, then 1 once crypto_mock_0 has been
	// created.
	ASSERT_EQ(ovx_cryptodev_pmd_create_dev_name(name, "crypto_mock"), 0);
	EXPECT_STREQ(name, "crypto_mock_0");
	ASSERT_NE(make("crypto_mock_0"), nullptr);
	ASSERT_EQ(ovx_cryptodev_pmd_create_dev_name(name, "crypto_mock"), 0);
	EXPECT_STREQ(name, "crypto_mock_1");
}

TEST_F(CryptoClass, SessionsAndClose)
{
	unsigned header = ovx_cryptodev_get_header_session_size();
	unsigned drivers = 0;
	// Driver ids run from 0 without gaps, so the first id without a name gives the count. The
	// session header holds one pointer per driver, hence the product checked below.
	while (ovx_cryptodev_driver_name_get(uint8_t(drivers)) != nullptr)
		drivers++;
	EXPECT_GE(drivers, 3u) << "null, scheduler and this test's driver";
	EXPECT_EQ(header, drivers * sizeof(void *));
	mock.session_size = 1;
	EXPECT_EQ(ovx_cryptodev_get_private_session_size(id), header) << "raised to the header size";
	mock.session_size = 200;
	EXPECT_EQ(ovx_cryptodev_get_private_session_size(id), 200u);
	EXPECT_EQ(ovx_cryptodev_get_private_session_size(63), 0u);

	// One pool serves both the session and its private data, so a prepared session uses two of the
	// 16 objects. The 256 bytes leave room for the 200 reported above.
	ovx_mempool *mp = ovx_mempool_create("sess_mp", 16, 256, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	ASSERT_NE(mp, nullptr);
	// Close looks at this pool for objects still taken out, which is what makes it refuse below
	// while the session lives.
	dev->data->session_pool = mp;
	ovx_cryptodev *twin = make("crypto_mock1"); // same driver
	ASSERT_NE(twin, nullptr);

	ovx_crypto_sym_xform x{};
	x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(mp);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(ovx_cryptodev_sym_session_init(id, s, nullptr, mp), -EINVAL);
	EXPECT_EQ(ovx_cryptodev_sym_session_init(200, s, &x, mp), -EINVAL);
	ASSERT_EQ(ovx_cryptodev_sym_session_init(id, s, &x, mp), 0);
	// The second device has the same driver, so its slot is already filled and the driver is not
	// asked again.
	ASSERT_EQ(ovx_cryptodev_sym_session_init(twin->data->dev_id, s, &x, mp), 0);
	EXPECT_EQ(mock.configured_sessions, 1u) << "one driver, prepared once";

	{
		LogCapture log;
		EXPECT_EQ(ovx_cryptodev_close(id), -EBUSY);
		EXPECT_TRUE(log.has("session mempool has sessions still in use")) << log.text();
	}
	EXPECT_EQ(ovx_cryptodev_sym_session_free(s), -EBUSY);
	// Saved first because clearing empties the slot. The object's memory still belongs to the pool
	// afterwards, so the wiped bytes can be read.
	void *priv = s->sess_private_data[mock_driver_id];
	ASSERT_EQ(ovx_cryptodev_sym_session_clear(id, s), 0);
	EXPECT_EQ(static_cast<uint8_t *>(priv)[0], 0) << "key material wiped";
	EXPECT_EQ(ovx_cryptodev_sym_session_clear(200, s), -EINVAL);
	ASSERT_EQ(ovx_cryptodev_sym_session_free(s), 0);
	// All 16 objects are back, session and private data alike, so the close below now succeeds.
	EXPECT_EQ(ovx_mempool_avail_count(mp), 16u);
	EXPECT_EQ(ovx_cryptodev_close(id), 0);

	// A driver without session slots is refused, not called.
	static const ovx_cryptodev_ops bare = {};
	twin->dev_ops = &bare;
	s = ovx_cryptodev_sym_session_create(mp);
	ASSERT_NE(s, nullptr);
	// Free answers -EBUSY for a filled slot, so the slot is emptied by hand here, as no driver
	// hook will do it.
	s->sess_private_data[mock_driver_id] = nullptr;
	EXPECT_EQ(ovx_cryptodev_sym_session_init(twin->data->dev_id, s, &x, mp), -ENOTSUP);
	EXPECT_EQ(ovx_cryptodev_sym_session_clear(twin->data->dev_id, s), -ENOTSUP);
	EXPECT_EQ(ovx_cryptodev_sym_session_free(s), 0);
}

TEST_F(CryptoClass, OperationPools)
{
	ovx_mempool *mp = ovx_crypto_op_pool_create("ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 32, 4, 16, 0);
	ASSERT_NE(mp, nullptr);
	// 88 bytes for the operation with its symmetric part, plus the 16 private bytes asked for.
	EXPECT_EQ(mp->elt_size, 88u + 16u);
	// An existing pool is returned when it is large enough for the request: 16 operations fit in
	// 32. Asking for 32 private bytes where there are 16 is refused below.
	EXPECT_EQ(ovx_crypto_op_pool_create("ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 16, 2, 16, 0), mp);
	{
		LogCapture log;
		EXPECT_EQ(ovx_crypto_op_pool_create("ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 32, 4, 32, 0), nullptr);
		EXPECT_TRUE(log.has("Mempool ops already exists but with incompatible parameters")) << log.text();
	}
	void *obj = nullptr;
	ASSERT_EQ(ovx_mempool_get(mp, &obj), 0);
	auto *op = static_cast<ovx_crypto_op *>(obj);
	// The object comes straight from the pool with no reset in between, so these values must have
	// been written when the pool was created.
	EXPECT_EQ(op->type, OVX_CRYPTO_OP_TYPE_SYMMETRIC);
	EXPECT_EQ(op->status, OVX_CRYPTO_OP_STATUS_NOT_PROCESSED);
	EXPECT_EQ(op->sess_type, OVX_CRYPTO_OP_SESSIONLESS);
	EXPECT_EQ(op->mempool, mp);
	EXPECT_EQ(op->sym->m_src, nullptr);
	auto *priv = static_cast<ovx_crypto_op_pool_private *>(ovx_mempool_get_priv(mp));
	EXPECT_EQ(priv->priv_size, 16);
	ovx_mempool_put(mp, obj);
}

TEST(CryptoArgs, VirtualDeviceArguments)
{
	// Keys absent from the string keep the defaults set in the loop, 8 pairs and socket 0. The two
	// long names have 64 and 63 characters; 63 is the longest accepted. For refused rows only the
	// return code is compared.
	struct {
		const char *args;
		int ret;
		unsigned qps;
		int socket;
		const char *name;
	} cases[] = {
		{nullptr, 0, 8, 0, ""},
		{"max_nb_queue_pairs=2,socket_id=1", 0, 2, 1, ""},
		{"max_nb_queue_pairs=-1", -EINVAL, 8, 0, ""},
		{"socket_id=1abc", -EINVAL, 8, 0, ""},
		{"max_nb_sessions=99999999999", -EINVAL, 8, 0, ""},
		{"colour=red", -EINVAL, 8, 0, ""},
		{"name=crypto_x", 0, 8, 0, "crypto_x"},
		{"name=" "0123456789012345678901234567890123456789012345678901234567890123", -EINVAL, 8, 0, ""},
		{"name=" "012345678901234567890123456789012345678901234567890123456789012", 0, 8, 0,
		 "012345678901234567890123456789012345678901234567890123456789012"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.args != nullptr ? c.args : "(null)");
		ovx_cryptodev_pmd_init_params p = {"", 0, 0, 8, 2048};
		EXPECT_EQ(ovx_cryptodev_pmd_parse_input_args(&p, c.args), c.ret);
		if (c.ret == 0) {
			EXPECT_EQ(p.max_nb_queue_pairs, c.qps);
			EXPECT_EQ(p.socket_id, c.socket);
			EXPECT_STREQ(p.name, c.name);
		}
	}
	EXPECT_EQ(ovx_cryptodev_pmd_parse_input_args(nullptr, ""), -EINVAL);
}

unsigned cb_calls;
// Treats the argument as a number and adds it, so the total tells which registrations ran.
void count_cb(uint8_t, uint32_t, void *arg)
{
	cb_calls += unsigned(reinterpret_cast<uintptr_t>(arg));
}

TEST_F(CryptoClass, Callbacks)
{
	cb_calls = 0;
	EXPECT_EQ(ovx_cryptodev_callback_register(id, OVX_CRYPTODEV_EVENT_ERROR, nullptr, nullptr), -EINVAL);
	EXPECT_EQ(ovx_cryptodev_callback_register(200, OVX_CRYPTODEV_EVENT_ERROR, count_cb, nullptr), -EINVAL);
	auto *one = reinterpret_cast<void *>(uintptr_t(1));
	auto *ten = reinterpret_cast<void *>(uintptr_t(10));
	ASSERT_EQ(ovx_cryptodev_callback_register(id, OVX_CRYPTODEV_EVENT_ERROR, count_cb, one), 0);
	ASSERT_EQ(ovx_cryptodev_callback_register(id, OVX_CRYPTODEV_EVENT_ERROR, count_cb, one), 0); // no twin
	ASSERT_EQ(ovx_cryptodev_callback_register(id, OVX_CRYPTODEV_EVENT_ERROR, count_cb, ten), 0);
	ovx_cryptodev_pmd_callback_process(dev, OVX_CRYPTODEV_EVENT_ERROR);
	ovx_cryptodev_pmd_callback_process(dev, OVX_CRYPTODEV_EVENT_UNKNOWN);
	// 1 + 10 = 11. A second entry for the repeated registration would give 12, and running the
	// callbacks for the other event would add another 11.
	EXPECT_EQ(cb_calls, 11u);
	// An argument of -1 matches any registered argument, so this one call removes both entries and
	// the total stays at 11.
	ASSERT_EQ(ovx_cryptodev_callback_unregister(id, OVX_CRYPTODEV_EVENT_ERROR, count_cb,
						    reinterpret_cast<void *>(-1)),
		  0);
	ovx_cryptodev_pmd_callback_process(dev, OVX_CRYPTODEV_EVENT_ERROR);
	EXPECT_EQ(cb_calls, 11u);
}

} // namespace
