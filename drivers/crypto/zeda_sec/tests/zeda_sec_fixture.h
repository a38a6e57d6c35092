/*
 * A zeda security-engine device on the board: start-up over the zeda
 * board's tree (its four engine devices follow the four network ports, so
 * they are zeda_sec-4 to zeda_sec-7), the engine model on the queue
 * manager's engine channel, and the first device configured and started
 * with its queue pairs and pools for operations, packets and sessions.
 *
 *   class X : public zeda_sec_test::SecBoard {};
 *   TEST_F(X, Y) { ASSERT_TRUE(up()); ... dev(), in(), sec(), kat() ... }
 *
 * The runtime starts once per process: one test per process (ctest's way).
 */
#ifndef ZEDA_SEC_FIXTURE_H
#define ZEDA_SEC_FIXTURE_H

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_security.h"
#include "test_sec_kat.h"
#include "test_zeda_bus.h"
#include "zeda_sec_engine.h"
#include "zeda_sec_priv.h"

namespace zeda_sec_test {

using namespace ovx::zeda_sec;

class SecBoard : public ovx_test::ZedaBusTest {
protected:
	void TearDown() override
	{
		if (HasFailure() && sec_ != nullptr)
			std::cerr << "engine: " << sec_->last_failure() << "\n";
		if (started_) {
			ovx_cryptodev_stop(id_);
			ovx_cryptodev_close(id_);
		}
		sec_.reset();
		ZedaBusTest::TearDown();
	}

	/* Boots the board and finds `name`; with `run`, configures and starts
	 * it with `qps` queue pairs. */
	bool up(bool run = true, unsigned qps = 2, const char *name = "zeda_sec-4")
	{
		if (!boot({}, 256))
			return false;
		sec_ = std::make_unique<ovx::zeda_model::SecEngine>(board());
		const int id = ovx_cryptodev_get_dev_id(name);
		if (id < 0)
			return false;
		id_ = uint8_t(id);
		ops_ = ovx_crypto_op_pool_create("sec_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 1024, 0, ovx_test::kat_priv_size, 0);
		mbufs_ = ovx_pktmbuf_pool_create("sec_mbufs", 1024, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
		const unsigned sz = std::max(ovx_cryptodev_get_header_session_size(), ovx_cryptodev_get_private_session_size(id_));
		sess_ = ovx_mempool_create("sec_sess", 4096, sz, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		if (ops_ == nullptr || mbufs_ == nullptr || sess_ == nullptr)
			return false;
		if (!run)
			return true;
		ovx_cryptodev_config c = {0, uint16_t(qps)};
		if (ovx_cryptodev_configure(id_, &c) != 0)
			return false;
		ovx_cryptodev_qp_conf qc = {512};
		for (unsigned q = 0; q < qps; q++)
			if (ovx_cryptodev_queue_pair_setup(id_, uint16_t(q), &qc, 0, nullptr) != 0)
				return false;
		started_ = ovx_cryptodev_start(id_) == 0;
		return started_;
	}

	ovx_test::kat_device kat()
	{
		ovx_test::kat_device d;
		d.dev_id = id_;
		d.ops = ops_;
		d.mbufs = mbufs_;
		d.sess = sess_;
		d.digest_failed = SEC_OP_STATUS_ERROR; /* every engine error is status 5 */
		return d;
	}
	ovx_cryptodev *dev() { return ovx_cryptodev_pmd_get_dev(id_); }
	zeda_sec_internals *in() { return static_cast<zeda_sec_internals *>(dev()->data->dev_private); }
	ovx::zeda_model::SecEngine &sec() { return *sec_; }
	static zeda_sec_session *ses_of(ovx_cryptodev_sym_session *s)
	{
		return static_cast<zeda_sec_session *>(s->sess_private_data[cryptodev_driver_id]);
	}
	unsigned attached() { return unsigned(std::count(in()->inq_attach, in()->inq_attach + ZEDA_SEC_INPUT_FQS, 1)); }

	uint8_t id_ = 0;
	ovx_mempool *ops_ = nullptr, *mbufs_ = nullptr, *sess_ = nullptr;

private:
	std::unique_ptr<ovx::zeda_model::SecEngine> sec_;
	bool started_ = false;
};

} // namespace zeda_sec_test

#endif /* ZEDA_SEC_FIXTURE_H */
