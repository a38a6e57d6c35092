// What the scheduler tests share: a runtime with two null devices, pools,
// a scheduler made from device arguments and burst helpers.
#ifndef SCHEDULER_FIXTURE_H
#define SCHEDULER_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_cryptodev_scheduler.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"

class SchedulerTest : public testing::Test {
protected:
	void start_runtime(const char *lcores = "0")
	{
		ovx_test::EalArgs args;
		args.arg("-l").arg(lcores);
		args.arg("--vdev=crypto_null0").arg("--vdev=crypto_null1");
		ASSERT_GE(args.init(), 0);
		null0 = uint8_t(ovx_cryptodev_get_dev_id("crypto_null0"));
		null1 = uint8_t(ovx_cryptodev_get_dev_id("crypto_null1"));
		ops_mp = ovx_crypto_op_pool_create("sched_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 2048, 0, 16, 0);
		ASSERT_NE(ops_mp, nullptr);
		sess_mp = ovx_mempool_create("sched_sess", 64, 128, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		ASSERT_NE(sess_mp, nullptr);
		null_xform.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		null_xform.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	}
	// A scheduler from device arguments, configured with `nb_qp` pairs of `desc` descriptors.
	int make_scheduler(const std::string &args, uint16_t nb_qp = 1, uint32_t desc = 256)
	{
		int ret = ovx_vdev_init("crypto_scheduler0", args.c_str());
		if (ret != 0)
			return ret;
		sched = uint8_t(ovx_cryptodev_get_dev_id("crypto_scheduler0"));
		ovx_cryptodev_config c = {0, nb_qp};
		ret = ovx_cryptodev_configure(sched, &c);
		if (ret != 0)
			return ret;
		ovx_cryptodev_qp_conf qc = {desc};
		for (uint16_t q = 0; q < nb_qp; q++) {
			ret = ovx_cryptodev_queue_pair_setup(sched, q, &qc, 0, sess_mp);
			if (ret != 0)
				return ret;
		}
		return 0;
	}
	// Sessionless NULL-cipher operations with the given cipher lengths.
	std::vector<ovx_crypto_op *> ops(unsigned n, uint32_t cipher_len = 64)
	{
		std::vector<ovx_crypto_op *> v(n);
		EXPECT_EQ(ovx_mempool_get_bulk(ops_mp, reinterpret_cast<void **>(v.data()), n), 0);
		refill(v, cipher_len);
		return v;
	}
	// Ready to be sent again: the null device takes a sessionless operation's transform away.
	void refill(std::vector<ovx_crypto_op *> &v, uint32_t cipher_len = 64)
	{
		for (auto *op : v) {
			op->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
			op->sess_type = OVX_CRYPTO_OP_SESSIONLESS;
			op->sym->xform = &null_xform;
			op->sym->cipher.data.length = cipher_len;
			op->sym->auth.data.length = 0;
		}
	}
	void put(std::vector<ovx_crypto_op *> &v)
	{
		ovx_mempool_put_bulk(ops_mp, reinterpret_cast<void **>(v.data()), unsigned(v.size()));
		v.clear();
	}
	uint64_t enqueued(uint8_t dev)
	{
		ovx_cryptodev_stats s;
		EXPECT_EQ(ovx_cryptodev_stats_get(dev, &s), 0);
		return s.enqueued_count;
	}
	uint8_t null0 = 0, null1 = 0, sched = 0;
	ovx_mempool *ops_mp = nullptr;
	ovx_mempool *sess_mp = nullptr;
	ovx_crypto_sym_xform null_xform{};
};

#endif // SCHEDULER_FIXTURE_H
