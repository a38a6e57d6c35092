/*
 * The list every crypto driver runs: configure, start, stop and close;
 * queue-pair limits; statistics reset; removal that gives back every heap
 * block and the device id; and a secondary process that finds the
 * primary's device by name (needs hugepages). One line per driver:
 *
 *   #include "test_crypto_conformance.h"
 *   OVX_CRYPTO_CONFORMANCE(Null, {"crypto_null_conf", "max_nb_queue_pairs=2"});
 *
 * A device over other devices (a scheduler over its slaves) names a `ready`
 * function that makes them once the runtime runs, in each process. A device
 * that takes no sessionless operations names the transform of a session
 * for its round trips (64-byte packets, the IV at the start of the
 * operation's private area); one whose hardware belongs to the primary
 * names the result a secondary's probe must give.
 *
 * A device of another bus (an object of a model board's container) names
 * the bus whose hot plug makes and removes it, the crypto device's name
 * where it is not the bus device's, an environment the primary makes
 * before its runtime starts (the board), a `finish` that undoes `ready`
 * after each test, and why a secondary cannot attach where it cannot.
 *
 * Include it in one source file per test program: it defines the tests.
 */
#ifndef TEST_CRYPTO_CONFORMANCE_H
#define TEST_CRYPTO_CONFORMANCE_H

#include <errno.h>

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_list_runtime.h"
#include "ovx_test_wait.h"
#include "test_port.h"

namespace ovx_test {

struct crypto_conformance {
	const char *name;                         /* device name */
	const char *args = "";                    /* device arguments */
	std::string (*ready)() = nullptr;         /* "" or what failed; each process */
	ovx_crypto_sym_xform *(*session_xform)() = nullptr; /* null: sessionless NULL cipher */
	int secondary_probe = 0;                  /* what a secondary's probe returns */
	const char *bus = nullptr;                /* the bus that plugs it; null: the virtual-device bus */
	const char *dev_name = nullptr;           /* the crypto device's name; null: `name` */
	std::string (*environment)() = nullptr;   /* primary, before the runtime: "" or why to skip */
	void (*finish)() = nullptr;               /* after each test whose `ready` ran */
	const char *no_secondary = nullptr;       /* why a secondary cannot attach; null: it can */
};

/* The round trips' session of a device that takes no sessionless
 * operations: AES-128-CBC encryption, the IV at the start of the private area. */
inline ovx_crypto_sym_xform *conformance_aes_cbc()
{
	static uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
	static ovx_crypto_sym_xform x{};
	x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	x.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {key, 16}, {sizeof(ovx_crypto_op), 16}};
	return &x;
}

inline void PrintTo(const crypto_conformance &c, std::ostream *os)
{
	*os << c.name;
}

} // namespace ovx_test

class CryptoConformanceBase : public ::testing::TestWithParam<ovx_test::crypto_conformance> {
protected:
	void start_runtime(bool huge)
	{
		const bool secondary = ovx_test::is_secondary();
		if (!secondary && GetParam().environment != nullptr) {
			const std::string why = GetParam().environment();
			if (!why.empty())
				GTEST_SKIP() << why;
		}
		ASSERT_GE(ovx_test::start_list_runtime(huge), 0);
		if (!secondary) {
			ops_ = ovx_crypto_op_pool_create("conf_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 64, 0, 16, 0);
			sess_ = ovx_mempool_create("conf_sess", 32, 512, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
			if (GetParam().session_xform != nullptr)
				mbufs_ = ovx_pktmbuf_pool_create("conf_mbufs", 64, 0, 0, 256, 0);
		} else {
			ops_ = ovx_mempool_lookup("conf_ops");
			sess_ = ovx_mempool_lookup("conf_sess");
		}
		ASSERT_NE(ops_, nullptr);
		ASSERT_NE(sess_, nullptr);
		if (GetParam().ready != nullptr) {
			ready_ran_ = true;
			std::string failed = GetParam().ready();
			ASSERT_TRUE(failed.empty()) << failed;
		}
		xform_.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		xform_.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	}

	void TearDown() override
	{
		if (ready_ran_ && GetParam().finish != nullptr)
			GetParam().finish();
	}

	static ovx_test::port_options bus_of(const ovx_test::crypto_conformance &p)
	{
		ovx_test::port_options o;
		o.bus = p.bus;
		return o;
	}
	static const char *dev_name() { return GetParam().dev_name != nullptr ? GetParam().dev_name : GetParam().name; }

	/* Creates the device: its id, or -1 after a failure. */
	int create()
	{
		const int want = ovx_test::is_secondary() ? GetParam().secondary_probe : 0;
		EXPECT_EQ(ovx_test::plug_device(GetParam().name, GetParam().args, bus_of(GetParam())), want);
		return ovx_cryptodev_get_dev_id(dev_name());
	}
	/* Removes the device: 0 or a negative errno. */
	static int remove() { return ovx_test::unplug_device(GetParam().name, bus_of(GetParam())); }

	/* The session of the device's round trips: null for sessionless ones. */
	ovx_cryptodev_sym_session *round_trip_session(uint8_t id)
	{
		if (GetParam().session_xform == nullptr)
			return nullptr;
		ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(sess_);
		EXPECT_NE(s, nullptr);
		if (s != nullptr) {
			EXPECT_EQ(ovx_cryptodev_sym_session_init(id, s, GetParam().session_xform(), sess_), 0);
		}
		return s;
	}
	void end_session(uint8_t id, ovx_cryptodev_sym_session *s)
	{
		if (s == nullptr)
			return;
		ovx_cryptodev_sym_session_clear(id, s);
		ovx_cryptodev_sym_session_free(s);
	}

	/* Configures nb queue pairs of 64 descriptors: 0 or the first failure. */
	int configure(uint8_t id, uint16_t nb)
	{
		ovx_cryptodev_config c = {0, nb};
		int r = ovx_cryptodev_configure(id, &c);
		ovx_cryptodev_qp_conf qc = {64};
		for (uint16_t q = 0; r == 0 && q < nb; q++)
			r = ovx_cryptodev_queue_pair_setup(id, q, &qc, 0, sess_);
		return r;
	}

	/* Sends n sessionless NULL-cipher operations through queue pair 0 and
	 * takes back what comes out; how many went in. */
	uint16_t round_trip(uint8_t id, uint16_t n)
	{
		std::vector<ovx_crypto_op *> v(n);
		if (ovx_mempool_get_bulk(ops_, reinterpret_cast<void **>(v.data()), n) != 0)
			return 0;
		ovx_cryptodev_sym_session *sess = round_trip_session(id);
		for (ovx_crypto_op *op : v) {
			op->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
			op->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
			op->sym->xform = &xform_;
			op->sym->m_src = nullptr;
			op->sym->cipher.data.offset = 0;
			op->sym->cipher.data.length = 64;
			op->sym->auth.data.length = 0;
			if (sess != nullptr) {
				op->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
				op->sym->session = sess;
				op->sym->m_src = ovx_pktmbuf_alloc(mbufs_);
				if (op->sym->m_src != nullptr)
					ovx_pktmbuf_append(op->sym->m_src, 64);
			}
		}
		uint16_t in = ovx_cryptodev_enqueue_burst(id, 0, v.data(), n);
		std::vector<ovx_crypto_op *> out(n);
		uint16_t got = 0;
		using namespace std::chrono_literals;
		EXPECT_TRUE(ovx_test::wait_for([&] {
			got += ovx_cryptodev_dequeue_burst(id, 0, out.data() + got, uint16_t(in - got));
			return got == in;
		}, 5s));
		for (ovx_crypto_op *op : v)
			if (sess != nullptr && op->sym->m_src != nullptr)
				ovx_pktmbuf_free(op->sym->m_src);
		end_session(id, sess);
		ovx_mempool_put_bulk(ops_, reinterpret_cast<void **>(v.data()), n);
		return in;
	}

	ovx_mempool *ops_ = nullptr;
	ovx_mempool *sess_ = nullptr;
	ovx_mempool *mbufs_ = nullptr;
	ovx_crypto_sym_xform xform_{};
	bool ready_ran_ = false;
};

class CryptoConformance : public CryptoConformanceBase {
protected:
	void SetUp() override { start_runtime(false); }
};

class CryptoConformanceShared : public CryptoConformanceBase {
protected:
	void SetUp() override
	{
		if (!ovx_test::is_secondary())
			OVX_TEST_REQUIRE_HUGEPAGES();
		start_runtime(true);
	}
};

TEST_P(CryptoConformance, ConfigureStartStopClose)
{
	const uint8_t before = ovx_cryptodev_count();
	int id = create();
	ASSERT_GE(id, 0);
	EXPECT_EQ(ovx_cryptodev_count(), before + 1);
	ASSERT_EQ(configure(uint8_t(id), 1), 0);
	ASSERT_EQ(ovx_cryptodev_start(uint8_t(id)), 0);
	EXPECT_GT(round_trip(uint8_t(id), 4), 0);
	EXPECT_EQ(configure(uint8_t(id), 1), -EBUSY) << "started";
	EXPECT_EQ(ovx_cryptodev_close(uint8_t(id)), -EBUSY) << "started";
	ovx_cryptodev_stop(uint8_t(id));
	/* A stopped device starts again and still works. */
	ASSERT_EQ(ovx_cryptodev_start(uint8_t(id)), 0);
	EXPECT_GT(round_trip(uint8_t(id), 2), 0);
	ovx_cryptodev_stop(uint8_t(id));
	EXPECT_EQ(ovx_cryptodev_close(uint8_t(id)), 0);
	EXPECT_STREQ(ovx_cryptodev_name_get(uint8_t(id)), dev_name()) << "closed, not yet removed";
	EXPECT_EQ(remove(), 0);
	EXPECT_EQ(ovx_cryptodev_get_dev_id(dev_name()), -1);
	EXPECT_EQ(ovx_cryptodev_count(), before);
}

TEST_P(CryptoConformance, QueueLimits)
{
	int id = create();
	ASSERT_GE(id, 0);
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(uint8_t(id), &info);
	ASSERT_GE(info.max_nb_queue_pairs, 1u);
	struct Case {
		uint16_t nb;
		bool ok;
	} cases[] = {{uint16_t(info.max_nb_queue_pairs + 1), false}, {uint16_t(info.max_nb_queue_pairs), true}, {1, true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.nb) + " queue pairs");
		ovx_cryptodev_config conf = {0, c.nb};
		int r = ovx_cryptodev_configure(uint8_t(id), &conf);
		EXPECT_EQ(r == 0, c.ok) << r;
	}
	ovx_cryptodev_qp_conf qc = {64};
	EXPECT_NE(ovx_cryptodev_queue_pair_setup(uint8_t(id), 1, &qc, 0, sess_), 0) << "beyond the configured count";
	EXPECT_EQ(ovx_cryptodev_queue_pair_setup(uint8_t(id), 0, &qc, 0, sess_), 0);
	EXPECT_EQ(ovx_cryptodev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove(), 0);
}

TEST_P(CryptoConformance, StatisticsReset)
{
	int id = create();
	ASSERT_GE(id, 0);
	ASSERT_EQ(configure(uint8_t(id), 1), 0);
	ASSERT_EQ(ovx_cryptodev_start(uint8_t(id)), 0);
	uint16_t in = round_trip(uint8_t(id), 4);
	ASSERT_GT(in, 0);
	ovx_cryptodev_stats st{};
	ASSERT_EQ(ovx_cryptodev_stats_get(uint8_t(id), &st), 0);
	EXPECT_EQ(st.enqueued_count, in);
	EXPECT_EQ(st.dequeued_count, in);
	ovx_cryptodev_stats_reset(uint8_t(id));
	ASSERT_EQ(ovx_cryptodev_stats_get(uint8_t(id), &st), 0);
	EXPECT_EQ(st.enqueued_count + st.dequeued_count + st.enqueue_err_count + st.dequeue_err_count, 0u);
	ovx_cryptodev_stop(uint8_t(id));
	EXPECT_EQ(ovx_cryptodev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove(), 0);
}

/* Each cycle gives back its heap blocks and its id. */
TEST_P(CryptoConformance, RemoveGivesBackEverything)
{
	int first = -1;
	for (int cycle = 0; cycle < 3; cycle++) {
		SCOPED_TRACE(cycle);
		const uint32_t blocks = ovx_test::heap_blocks();
		const unsigned ops = ovx_mempool_avail_count(ops_);
		int id = create();
		ASSERT_GE(id, 0);
		ASSERT_EQ(configure(uint8_t(id), 1), 0);
		ASSERT_EQ(ovx_cryptodev_start(uint8_t(id)), 0);
		round_trip(uint8_t(id), 3);
		ovx_cryptodev_stop(uint8_t(id));
		EXPECT_EQ(ovx_cryptodev_close(uint8_t(id)), 0);
		EXPECT_EQ(remove(), 0);
		if (first < 0)
			first = id;
		EXPECT_EQ(id, first) << "the id is reused";
		/* The class keeps the data zone of an id it handed out once. */
		if (cycle > 0) {
			EXPECT_EQ(ovx_test::heap_blocks(), blocks) << "heap blocks left behind";
		}
		EXPECT_EQ(ovx_mempool_avail_count(ops_), ops) << "operations not back in their pool";
	}
}

/* The secondary's probe of the same device binds to the primary's data:
 * it sees the configuration and the counters. */
TEST_P(CryptoConformanceShared, SecondaryAttach)
{
	const ovx_test::crypto_conformance &p = GetParam();
	if (p.no_secondary != nullptr) {
		RecordProperty("not_applicable", p.no_secondary);
		std::cout << "[ n/a      ] " << p.no_secondary << "\n";
		return;
	}
	if (ovx_test::is_secondary() && p.secondary_probe != 0) {
		/* the device stays the primary's alone */
		EXPECT_LT(create(), 0);
		return;
	}
	if (ovx_test::is_secondary()) {
		int id = create();
		ASSERT_GE(id, 0);
		EXPECT_STREQ(ovx_cryptodev_name_get(uint8_t(id)), dev_name());
		EXPECT_EQ(ovx_cryptodev_queue_pair_count(uint8_t(id)), 1);
		ovx_cryptodev_stats st{};
		EXPECT_EQ(ovx_cryptodev_stats_get(uint8_t(id), &st), 0);
		EXPECT_EQ(remove(), 0);
		return;
	}
	int id = create();
	ASSERT_GE(id, 0);
	ASSERT_EQ(configure(uint8_t(id), 1), 0);
	ovx_test::expect_secondary_passes();
	EXPECT_STREQ(ovx_cryptodev_name_get(uint8_t(id)), dev_name()) << "the secondary's removal left the primary's device";
	EXPECT_EQ(ovx_cryptodev_queue_pair_count(uint8_t(id)), 1);
	EXPECT_EQ(ovx_cryptodev_close(uint8_t(id)), 0);
	EXPECT_EQ(remove(), 0);
}

#define OVX_CRYPTO_CONFORMANCE(Name, ...) \
	INSTANTIATE_TEST_SUITE_P(Name, CryptoConformance, ::testing::Values(ovx_test::crypto_conformance __VA_ARGS__)); \
	INSTANTIATE_TEST_SUITE_P(Name, CryptoConformanceShared, ::testing::Values(ovx_test::crypto_conformance __VA_ARGS__))

#endif /* TEST_CRYPTO_CONFORMANCE_H */
