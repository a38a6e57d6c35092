/* The job-ring crypto device: probe, information, configure, queue pairs and removal. */
#include <errno.h>

#include "caam_jr_regs.h"
#include "jr_fixture.h"
#include "ovx_mempool.h"
#include "ovx_security.h"

namespace {

// Fixture for the device tests. JrWorld supplies add_ring, probe, dev and ring; the two helpers
// here wrap library calls that take a device id.
class JrDevice : public JrWorld {
protected:
	// Narrows the lookup's result to the id type, so call it for a name whose probe has succeeded.
	uint8_t id(const std::string &name) { return uint8_t(ovx_cryptodev_get_dev_id(name.c_str())); }
	int configure(uint8_t dev_id)
	{
		ovx_cryptodev_config c = {0, 1};
		return ovx_cryptodev_configure(dev_id, &c);
	}
};

TEST_F(JrDevice, OneDevicePerRing)
{
	add_ring(0, "kyr-jr0");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	// Capturing starts after the first probe, so the text belongs to the refused one. The max=1 in
	// it is the single ring the scan found.
	LogCapture log;
	EXPECT_EQ(probe("crypto_caam_jr1"), -1);
	EXPECT_TRUE(log.has("caam_jr: No more job rings available max=1!!!!\n")) << log.text();
}

/* The scan runs on the first probe and again once every device is gone. */
TEST_F(JrDevice, ScanAgainAfterEveryDeviceIsRemoved)
{
	add_ring(0, "kyr-jr0");
	add_ring(1, "kyr-jr1");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	ASSERT_EQ(probe("crypto_caam_jr1"), 0);
	// This ring appears after the scan, so the driver's tables still hold two rings, both taken,
	// and the third probe is refused.
	add_ring(2, "kyr-jr2");
	EXPECT_EQ(probe("crypto_caam_jr2"), -1) << "no scan while devices exist";
	EXPECT_EQ(ovx_vdev_uninit("crypto_caam_jr0"), 0);
	EXPECT_EQ(ovx_vdev_uninit("crypto_caam_jr1"), 0);
	// Removing the last device puts the driver state back to 0, which is what makes the next probe
	// scan again.
	EXPECT_EQ(g_driver_state, 0);
	// The number in a device name does not pick the ring: jr3 is probed while the rings are 0, 1
	// and 2.
	EXPECT_EQ(probe("crypto_caam_jr3"), 0);
	EXPECT_EQ(g_job_rings_max, 3);
}

TEST_F(JrDevice, InformationIsFixedWhateverTheArguments)
{
	add_ring(0, "kyr-jr0");
	// The arguments ask for 4 queue pairs and 10 sessions; the device must still report 1 and
	// 2048.
	ASSERT_EQ(probe("crypto_caam_jr0", "max_nb_queue_pairs=4,max_nb_sessions=10"), 0);
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(id("crypto_caam_jr0"), &info);
	EXPECT_EQ(info.max_nb_queue_pairs, 1u);
	EXPECT_EQ(info.sym.max_nb_sessions, 2048u);
	EXPECT_EQ(info.feature_flags, 0x1285u);
	EXPECT_EQ(info.sym.max_nb_sessions_per_qp, 0u);
	// Expected capabilities in the driver's order. The loop compares position by position, so
	// reordering the driver's table means reordering this one.
	struct Cap {
		uint32_t type, algo;
	} want[] = {{OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_MD5_HMAC},   {OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_SHA1_HMAC},
		    {OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_SHA224_HMAC}, {OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_SHA256_HMAC},
		    {OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_SHA384_HMAC}, {OVX_CRYPTO_SYM_XFORM_AUTH, OVX_CRYPTO_AUTH_SHA512_HMAC},
		    {OVX_CRYPTO_SYM_XFORM_AEAD, OVX_CRYPTO_AEAD_AES_GCM},     {OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_AES_CBC},
		    {OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_AES_CTR}, {OVX_CRYPTO_SYM_XFORM_CIPHER, OVX_CRYPTO_CIPHER_3DES_CBC}};
	size_t n = 0;
	for (const ovx_cryptodev_capabilities *c = info.capabilities; c->op != OVX_CRYPTO_OP_TYPE_END; c++, n++) {
		// Stops before want is read past its end if the driver lists more entries; the count after
		// the loop catches a shorter list.
		ASSERT_LT(n, std::size(want));
		EXPECT_EQ(c->sym.xform_type, want[n].type) << n;
		// The algorithm is read through the auth member for AEAD and cipher entries too, so this
		// relies on algo having the same place in all three.
		EXPECT_EQ(c->sym.auth.algo, want[n].algo) << n;
	}
	EXPECT_EQ(n, 10u);
	// Index 4 is SHA-384, whose digest is 48 bytes, and index 6 is AES-GCM. Both indexes follow
	// the order of want.
	EXPECT_EQ(info.capabilities[4].sym.auth.digest_size.max, 48);
	EXPECT_EQ(info.capabilities[6].sym.aead.aad_size.max, 240);
	ovx_security_ctx *ctx = ovx_cryptodev_get_sec_ctx(id("crypto_caam_jr0"));
	ASSERT_NE(ctx, nullptr);
	const ovx_security_capability *sc = ovx_security_capabilities_get(ctx);
	ASSERT_NE(sc, nullptr);
	// Two entries, one for each direction, then an entry with action 0 that ends the list.
	EXPECT_EQ(sc[0].ipsec.direction, 0u);
	EXPECT_EQ(sc[1].ipsec.direction, 1u);
	EXPECT_EQ(sc[2].action, 0u);
}

TEST_F(JrDevice, QueuePairsConfigureAndStatistics)
{
	verbose();
	add_ring(0, "kyr-jr0");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	ovx_cryptodev *d = dev("crypto_caam_jr0");
	ASSERT_EQ(configure(d->data->dev_id), 0);
	// Kept so that the second configure can be shown to leave the same pool in place and not build
	// another.
	ovx_mempool *pool = ring("crypto_caam_jr0")->ctx_pool;
	ASSERT_NE(pool, nullptr);
	{
		LogCapture log;
		EXPECT_EQ(configure(d->data->dev_id), 0);
		EXPECT_EQ(ring("crypto_caam_jr0")->ctx_pool, pool) << "a second configure keeps the pool";
		EXPECT_TRUE(log.has("caam_jr: mempool already created for dev_id : ")) << log.text();
	}
	ovx_cryptodev_qp_conf qc = {512};
	{
		LogCapture log;
		// Going through dev_ops reaches the driver's own range check directly. With one queue pair
		// the valid id is 0, so 1 is the first one out of range.
		EXPECT_EQ(d->dev_ops->queue_pair_setup(d, 1, &qc, 0, nullptr), -EINVAL);
		EXPECT_TRUE(log.has("caam_jr: Max supported qpid 1\n")) << log.text();
	}
	ASSERT_EQ(ovx_cryptodev_queue_pair_setup(d->data->dev_id, 0, &qc, 0, nullptr), 0);
	// Written by hand to stand for five sent packets: the statistics take enqueued_count from this
	// counter, so no job has to run.
	ring("crypto_caam_jr0")->qps.tx_pkts = 5;
	ovx_cryptodev_stats st{};
	ASSERT_EQ(ovx_cryptodev_stats_get(d->data->dev_id, &st), 0);
	EXPECT_EQ(st.enqueued_count, 5u);
	// After the release the device has no queue pair to read. The statistics call still returns 0,
	// but it logs the fact and adds nothing, so the zeroed record does not show the earlier 5.
	ASSERT_EQ(d->dev_ops->queue_pair_release(d, 0), 0);
	{
		LogCapture log;
		ovx_cryptodev_stats after{};
		ASSERT_EQ(ovx_cryptodev_stats_get(d->data->dev_id, &after), 0);
		EXPECT_EQ(after.enqueued_count, 0u) << "the record is left as it was";
		EXPECT_TRUE(log.has("caam_jr: Uninitialised queue pair\n")) << log.text();
	}
	EXPECT_EQ(ovx_cryptodev_close(d->data->dev_id), 0);
	// Close drops the pool in both places: the ring's pointer is cleared and the pool's name,
	// built from the device id, can no longer be looked up.
	EXPECT_EQ(ring("crypto_caam_jr0")->ctx_pool, nullptr);
	EXPECT_EQ(ovx_mempool_lookup(("ctx_pool_" + std::to_string(d->data->dev_id)).c_str()), nullptr);
}

/* The record lives in the class's private area: removal hands back what
 * the class allocated, and the ring is free for the next probe. */
TEST_F(JrDevice, RemoveThenProbeAgain)
{
	add_ring(0, "kyr-jr0");
	// Repeating the cycle makes anything left by one removal, such as a taken ring or a pool name
	// still in use, fail the next probe or configure.
	for (int cycle = 0; cycle < 3; cycle++) {
		SCOPED_TRACE(cycle);
		ASSERT_EQ(probe("crypto_caam_jr0"), 0);
		ASSERT_EQ(configure(id("crypto_caam_jr0")), 0);
		EXPECT_EQ(g_job_rings_no, 1);
		// No close comes first, so the removal itself has to release the pool that configure made.
		EXPECT_EQ(ovx_vdev_uninit("crypto_caam_jr0"), 0);
		EXPECT_EQ(g_job_rings_no, 0);
		EXPECT_EQ(uio_.open_count(0), 0);
		// The fixed name relies on the device getting id 0 in each cycle, which holds as no other
		// device exists here.
		EXPECT_EQ(ovx_mempool_lookup("ctx_pool_0"), nullptr);
		for (caam_jr_job_ring *r : g_job_rings)
			EXPECT_EQ(r, nullptr);
	}
}

/* A halted ring that reports none of its jobs does not hang the removal. */
TEST_F(JrDevice, RemovalDiscardsJobsTheRingNeverReports)
{
	add_ring(0, "kyr-jr0");
	ASSERT_EQ(probe("crypto_caam_jr0"), 0);
	caam_jr_job_ring *r = ring("crypto_caam_jr0");
	// Moving the producer index ahead of the consumer index makes the driver count three
	// outstanding jobs, though none was given to the engine.
	r->pidx = 3; /* three jobs the engine never finished */
	LogCapture log;
	const uint64_t t0 = clock_->now_us();
	EXPECT_EQ(ovx_vdev_uninit("crypto_caam_jr0"), 0);
	EXPECT_TRUE(log.has("no finished job reported, 3 descs dropped")) << log.text();
	// The removal has to wait out SEC_TIMEOUT polls of SEC_POLL_US each before it gives the jobs
	// up, so less elapsed time would mean it dropped them early.
	EXPECT_GE(clock_->now_us() - t0, uint64_t(SEC_TIMEOUT) * SEC_POLL_US) << "bounded by the polls";
	// There is one ring, so this probe works only if the removal gave it back despite the dropped
	// jobs.
	EXPECT_EQ(probe("crypto_caam_jr1"), 0);
}

TEST_F(JrDevice, EraComesFromTheTreeOnlyWhileUnset)
{
	add_ring(0, "kyr-jr0");
	add_ring(1, "kyr-jr1");
	// The era is a global that outlives a probe. Being non-zero it counts as set, so the first
	// probe must keep 5 and log no complaint.
	ovx::sec_desc::rta_sec_era = ovx::sec_desc::RTA_SEC_ERA_5;
	{
		LogCapture log;
		ASSERT_EQ(probe("crypto_caam_jr0"), 0);
		EXPECT_EQ(ovx::sec_desc::rta_sec_era, ovx::sec_desc::RTA_SEC_ERA_5);
		EXPECT_FALSE(log.has("Unsupported SEC ERA")) << log.text();
	}
	/* no tree here: an unset era falls back to era 8 */
	ovx::sec_desc::rta_sec_era = 0;
	// A second capture, so that the fallback message is known to come from the probe made with the
	// era at 0.
	LogCapture log;
	ASSERT_EQ(probe("crypto_caam_jr1"), 0);
	EXPECT_EQ(ovx::sec_desc::rta_sec_era, ovx::sec_desc::RTA_SEC_ERA_8);
	EXPECT_TRUE(log.has("PMD: rta_set_sec_era(): Unsupported SEC ERA. Defaulting to ERA 8\n\n")) << log.text();
}

} // namespace
