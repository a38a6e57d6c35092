/*
 * A zeda2 security-engine device on the board: the management-complex
 * firmware behind the container's objects, a DPSECI whose engine is the
 * security-engine model, the runtime started over them (no hugepages) and
 * the crypto device the driver made of "dpseci.1", started with its queue
 * pairs and pools for operations, packets (a zeda2 pool) and sessions.
 *
 *   class X : public zeda2_sec_test::SecBoard {};
 *   TEST_F(X, Y) {
 *           ASSERT_TRUE(start());
 *           ... dev(), priv(), qp(0), model(), kat() ...
 *   }
 *
 * The runtime starts once per process: one test per process (ctest's way).
 */
#ifndef ZEDA2_SEC_FIXTURE_H
#define ZEDA2_SEC_FIXTURE_H

#include <stdlib.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_security.h"
#include "ovx_test_env.h"
#include "sec_desc_rta.h"
#include "test_sec_kat.h"
#include "zeda2_dpseci_model.h"
#include "zeda2_fault_guard.h"
#include "zeda2_model.h"
#include "zeda2_sec_priv.h"

namespace zeda2_sec_test {

using namespace ovx::zeda2_sec;

class SecBoard : public zeda2_test::FaultGuard {
protected:
	static constexpr uint16_t kBpid = 3 % 255 + 1; /* the firmware's pool id of dpbp.3 */
	static constexpr unsigned kPackets = 2048;
	SecBoard() { topo.objects = {"dpmcp.1", "dpseci.1", "dpbp.3", "dpio.31", "dpio.33"}; }
	void TearDown() override
	{
		if (HasFailure() && board_ != nullptr && board_->dpseci("dpseci.1") != nullptr)
			std::cerr << "engine: " << board_->dpseci("dpseci.1")->last_failure() << "\n";
		if (started_) {
			ovx_cryptodev_stop(id_);
			ovx_cryptodev_close(id_);
		}
		FaultGuard::TearDown();
	}

	/* Builds the board, starts the runtime and finds the device; with
	 * `run`, configures `qps` queue pairs, sets them up and starts it. */
	bool start(bool run = true, unsigned qps = 1)
	{
		board_ = std::make_unique<ovx::zeda2_model::Board>(tree_, topo);
		if (!board_->ok() || board_->qm().bp_create(kBpid, kPackets) != 0)
			return false;
		tree_.activate();
		setenv("DPRC", topo.container.c_str(), 1);
		args.no_huge().mem_mb(512);
		const int r = args.init();
		unsetenv("DPRC");
		if (r < 0)
			return false;
		const int id = ovx_cryptodev_get_dev_id("dpsec-1");
		if (id < 0)
			return false;
		id_ = uint8_t(id);
		ops_ = ovx_crypto_op_pool_create("sec_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 1024, 0, ovx_test::kat_priv_size, 0);
		mbufs_ = ovx_pktmbuf_pool_create("sec_mbufs", kPackets, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
		const unsigned sz = std::max(ovx_cryptodev_get_header_session_size(), ovx_cryptodev_get_private_session_size(id_));
		sess_ = ovx_mempool_create("sec_sess", 2048, sz, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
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
	zeda2_sec_dev_private *priv() { return static_cast<zeda2_sec_dev_private *>(dev()->data->dev_private); }
	zeda2_sec_qp *qp(unsigned i) { return static_cast<zeda2_sec_qp *>(dev()->data->queue_pairs[i]); }
	ovx::zeda2_model::Board &board() { return *board_; }
	ovx::zeda2_model::Firmware &firmware() { return board_->firmware(); }
	ovx::zeda2_model::DpseciModel &model() { return *board_->dpseci("dpseci.1"); }
	/* Shows the driver's debug lines to a LogCapture. */
	static void verbose() { ovx_log_set_level(uint32_t(zeda2_sec_logtype), OVX_LOG_DEBUG); }
	/* The driver's session data of a symmetric session. */
	static zeda2_sec_session *ses_of(ovx_cryptodev_sym_session *s)
	{
		return static_cast<zeda2_sec_session *>(s->sess_private_data[cryptodev_driver_id]);
	}

	ovx::zeda2_model::Topology topo;
	ovx_test::EalArgs args;
	uint8_t id_ = 0;
	ovx_mempool *ops_ = nullptr, *mbufs_ = nullptr, *sess_ = nullptr;

private:
	ovx::platform::FakePciTree tree_;
	std::unique_ptr<ovx::zeda2_model::Board> board_;
	bool started_ = false;
};

} // namespace zeda2_sec_test

#endif /* ZEDA2_SEC_FIXTURE_H */
