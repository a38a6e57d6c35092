/*
 * A world for the job-ring driver: the runtime without hugepages, a path
 * root of its own with the UIO class directory, the engine model behind
 * every job ring added, and a virtual clock, so the driver's 10 us polls
 * cost nothing.
 *
 *   class Jr : public JrWorld {};
 *   TEST_F(Jr, Probe) {
 *       add_ring(5, "kyr-jr3");                  // uio5, job ring 3
 *       ASSERT_EQ(ovx_vdev_init("crypto_caam_jr0", ""), 0);
 *   }
 */
#ifndef JR_FIXTURE_H
#define JR_FIXTURE_H

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "caam_jr_pvt.h"
#include "fake_uio.h"
#include "log_capture.h"
#include "model_clock.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_platform.h"
#include "ovx_test_env.h"
#include "sec_desc_rta.h"
#include "sec_job_ring.h"
#include "test_made_up_iova.h"
#include "test_sec_kat.h"

using namespace ovx::caam_jr;

class JrWorld : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_EQ(ovx_test::use_made_up_iova(), 0);
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(256);
		ASSERT_GE(args.init(), 0);
		char tmpl[] = "/tmp/kova-jr-XXXXXX";
		ASSERT_NE(mkdtemp(tmpl), nullptr);
		root_ = tmpl;
		std::filesystem::create_directories(root_ + "/sys/class/uio");
		ASSERT_EQ(ovx_platform_set_root(root_.c_str()), 0);
		clock_ = std::make_unique<ovx::model::VirtualClock>();
	}
	void TearDown() override
	{
		/* the last made first: a scheduler goes before its slaves */
		for (auto it = devices_.rbegin(); it != devices_.rend(); ++it) {
			const std::string &n = *it;
			const int id = ovx_cryptodev_get_dev_id(n.c_str());
			if (id >= 0) {
				ovx_cryptodev_stop(uint8_t(id));
				ovx_cryptodev_close(uint8_t(id));
				EXPECT_EQ(ovx_vdev_uninit(n.c_str()), 0) << n;
			}
		}
		ovx_platform_set_root(nullptr);
		std::error_code ec;
		std::filesystem::remove_all(root_, ec);
		/* the era the engine model checks against, whatever a test set */
		ovx::sec_desc::rta_sec_era = ovx::sec_desc::RTA_SEC_ERA_8;
	}

	/* A job ring behind UIO device uio_no named `name`, map 0 of `size` text. */
	ovx::sec_model::JobRing &add_ring(unsigned uio_no, const std::string &name, const std::string &size = "0x1000")
	{
		rings_.push_back(std::make_unique<ovx::sec_model::JobRing>(dma_, engine_));
		ovx::sec_model::JobRing *jr = rings_.back().get();
		EXPECT_TRUE(uio_.add_platform(uio_no, name, size,
					      {[jr](uint64_t off, size_t len) { return jr->map(off, len); },
					       [jr](void *va, size_t len) { return jr->unmap(va, len); }}));
		return *jr;
	}
	/* A UIO device that is no job ring. */
	void add_other_uio(unsigned uio_no, const std::string &name)
	{
		EXPECT_TRUE(uio_.add_platform(uio_no, name, "0x1000", {}));
	}

	/* Probes a device (removed at the end of the test): the probe's result. */
	int probe(const std::string &name, const std::string &args = "")
	{
		devices_.push_back(name);
		return ovx_vdev_init(name.c_str(), args.c_str());
	}
	ovx_cryptodev *dev(const std::string &name) { return ovx_cryptodev_pmd_get_named_dev(name.c_str()); }
	caam_jr_job_ring *ring(const std::string &name)
	{
		ovx_cryptodev *d = dev(name);
		return d != nullptr ? static_cast<caam_jr_job_ring *>(d->data->dev_private) : nullptr;
	}
	/* Shows the driver's info and debug lines to a LogCapture. */
	static void verbose() { ovx_log_set_level(uint32_t(caam_jr_logtype), OVX_LOG_DEBUG); }

	std::string root_;
	std::unique_ptr<ovx::model::VirtualClock> clock_;
	ovx::model::Dma dma_;
	ovx::sec_model::Engine engine_{dma_};
	std::deque<std::unique_ptr<ovx::sec_model::JobRing>> rings_;
	ovx::platform::FakeUio uio_;
	std::vector<std::string> devices_;
};

/* A started device on one job ring, with operation, packet and session pools. */
class JrCrypto : public JrWorld {
protected:
	void SetUp() override
	{
		JrWorld::SetUp();
		if (HasFatalFailure())
			return;
		jr_ = &add_ring(0, "kyr-jr0");
		ASSERT_EQ(probe(name_), 0);
		id_ = uint8_t(ovx_cryptodev_get_dev_id(name_));
		ovx_cryptodev_config c = {0, 1};
		ASSERT_EQ(ovx_cryptodev_configure(id_, &c), 0);
		ovx_cryptodev_qp_conf qc = {512};
		ASSERT_EQ(ovx_cryptodev_queue_pair_setup(id_, 0, &qc, 0, nullptr), 0);
		ASSERT_EQ(ovx_cryptodev_start(id_), 0);
		ops_ = ovx_crypto_op_pool_create("jr_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 1024, 0, ovx_test::kat_priv_size, 0);
		mbufs_ = ovx_pktmbuf_pool_create("jr_mbufs", 2048, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
		const unsigned sz = std::max(ovx_cryptodev_get_header_session_size(), ovx_cryptodev_get_private_session_size(id_));
		sess_ = ovx_mempool_create("jr_sess", 2048, sz, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		ASSERT_NE(ops_, nullptr);
		ASSERT_NE(mbufs_, nullptr);
		ASSERT_NE(sess_, nullptr);
	}
	ovx_test::kat_device kat()
	{
		ovx_test::kat_device d;
		d.dev_id = id_;
		d.ops = ops_;
		d.mbufs = mbufs_;
		d.sess = sess_;
		d.digest_failed = OVX_CRYPTO_OP_STATUS_ERROR; /* every engine error is status 5 here */
		return d;
	}
	caam_jr_queue_pair *qp() { return &ring(name_)->qps; }

	const char *name_ = "crypto_caam_jr0";
	ovx::sec_model::JobRing *jr_ = nullptr;
	uint8_t id_ = 0;
	ovx_mempool *ops_ = nullptr, *mbufs_ = nullptr, *sess_ = nullptr;
};

#endif
