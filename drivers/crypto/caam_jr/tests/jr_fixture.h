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

class JrWorld : public ::testing::Test {
protected:
	void SetUp() override
	{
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
		for (const std::string &n : devices_) {
			if (ovx_cryptodev_get_dev_id(n.c_str()) >= 0) {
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

#endif
