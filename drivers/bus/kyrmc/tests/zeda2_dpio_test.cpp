/*
 * DPIO binding: which DPIO a thread may take, sharing within an lcore, a
 * portal of its own for a thread without one, the stashing cluster, the
 * enqueue-response ring and the interrupt steering through the path seam.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_lcore.h"
#include "ovx_platform.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"

using namespace ovx;

namespace {

class DpioBinding : public ::testing::Test {
protected:
	void SetUp() override
	{
		kyrmc::dpio_forget_for_tests();
		saved_family = zeda2_svr_family;
		zeda2_svr_family = ZEDA2_FAMILY_QV2280;
		zeda2_cluster_sz = 2;
		zeda2_core_cluster_base = 0;
	}
	void TearDown() override
	{
		kyrmc::dpio_forget_for_tests();
		zeda2_svr_family = saved_family;
		OVX_PER_LCORE(_lcore_id) = OVX_LCORE_ID_ANY;
		for (int &c : zeda2_cpu)
			c = -1;
	}
	void add(std::initializer_list<int> ids)
	{
		for (int id : ids) {
			recs.push_back(std::make_unique<zeda2_dpio_dev>());
			zeda2_dpio_dev &d = *recs.back();
			memset(&d, 0, sizeof(d));
			d.hw_id = id;
			d.index = uint16_t(recs.size());
			d.epoll_fd = -1;
			kyrmc::dpio_list_for_tests(&d);
		}
	}
	zeda2_dpio_dev *by_id(int id)
	{
		for (auto &r : recs)
			if (r->hw_id == id)
				return r.get();
		return nullptr;
	}
	uint32_t saved_family = 0;
	std::vector<std::unique_ptr<zeda2_dpio_dev>> recs;
};

} // namespace

TEST_F(DpioBinding, LcoreAbove15IsRefused)
{
	add({20});
	std::thread([] {
		OVX_PER_LCORE(_lcore_id) = 16;
		EXPECT_EQ(zeda2_affine_qbman_swp(), -1);
		EXPECT_EQ(zeda2_affine_qbman_ethrx_swp(), -1);
	}).join();
	EXPECT_EQ(by_id(20)->ref_count, 0);
}

/* QV2280: an lcore on CPU 5 (cluster 2) takes DPIO 20 or one of 26 and
 * above, never 21; its receive portal has an id of 32 or more. */
TEST_F(DpioBinding, Qv2280ClusterTable)
{
	add({21, 22, 25, 26, 27, 31, 33});
	zeda2_cpu[1] = 5;
	std::thread([&] {
		OVX_PER_LCORE(_lcore_id) = 1;
		ASSERT_EQ(zeda2_affine_qbman_swp(), 0);
		EXPECT_EQ(ZEDA2_PER_LCORE_DPIO->hw_id, 26);
		ASSERT_EQ(zeda2_affine_qbman_ethrx_swp(), 0);
		EXPECT_EQ(ZEDA2_PER_LCORE_ETHRX_DPIO->hw_id, 33);
	}).join();
	EXPECT_EQ(by_id(21)->ref_count, 0);
	EXPECT_EQ(zeda2_io_portal[1].dpio, by_id(26));
	for (unsigned cluster = 0; cluster < 8; cluster++)
		EXPECT_TRUE(kyrmc::dpio_allowed_for_cluster(cluster, 40)) << cluster;
	EXPECT_TRUE(kyrmc::dpio_allowed_for_cluster(2, 20));
	EXPECT_FALSE(kyrmc::dpio_allowed_for_cluster(2, 21));
	EXPECT_FALSE(kyrmc::dpio_allowed_for_cluster(2, 25));
	EXPECT_TRUE(kyrmc::dpio_allowed_for_cluster(5, 21));
	EXPECT_TRUE(kyrmc::dpio_allowed_for_cluster(9, 1));
}

/* Threads of one lcore share its DPIO; a thread without an lcore takes one
 * of its own, never the master's, and gives it back when it ends. */
TEST_F(DpioBinding, SharingStaysWithinAnLcore)
{
	zeda2_svr_family = 0;
	add({1, 2});
	zeda2_cpu[0] = 0;
	for (int i = 0; i < 2; i++)
		std::thread([] {
			OVX_PER_LCORE(_lcore_id) = 0;
			ASSERT_EQ(zeda2_affine_qbman_swp(), 0);
		}).join();
	EXPECT_EQ(by_id(1)->ref_count, 2);
	std::thread([&] {
		ASSERT_EQ(OVX_PER_LCORE(_lcore_id), OVX_LCORE_ID_ANY);
		ASSERT_EQ(zeda2_affine_qbman_swp(), 0);
		EXPECT_EQ(ZEDA2_PER_LCORE_DPIO, by_id(2));
		EXPECT_EQ(by_id(2)->ref_count, 1);
	}).join();
	EXPECT_EQ(by_id(2)->ref_count, 0);
	EXPECT_EQ(by_id(1)->ref_count, 2);
}

TEST(DpioSteering, StashingClusterWithHostOffset)
{
	/* ZEDA2_HOST_START_CPU=4 on CPU 14 steers as CPU 2 does. */
	EXPECT_EQ(kyrmc::stash_cluster(14, 4, 0, 2), kyrmc::stash_cluster(2, -1, 0, 2));
	EXPECT_EQ(kyrmc::stash_cluster(2, -1, 0, 2), 1u);
	EXPECT_EQ(kyrmc::stash_cluster(7, -1, 2, 4), 3u);
}

TEST(DpioSteering, InterruptNumberIsAllDigits)
{
	const char *text = "           CPU0       CPU1\n"
			   " 31:          0          0   ITS-MSI 2 Edge      dpio.31\n"
			   "  96:         10          0   ITS-MSI 7 Edge      dpio.3\n";
	EXPECT_EQ(kyrmc::dpio_irq_from_interrupts(text, 3), 96);
	EXPECT_EQ(kyrmc::dpio_irq_from_interrupts(text, 31), 31);
	EXPECT_EQ(kyrmc::dpio_irq_from_interrupts(text, 4), -1);
	/* Text that is not a number never becomes a path or a command. */
	EXPECT_EQ(kyrmc::dpio_irq_from_interrupts(" 9;reboot: 0 dpio.3\n", 3), -1);
	EXPECT_EQ(kyrmc::dpio_irq_from_interrupts(" ../../x: 0 dpio.3\n", 3), -1);
	EXPECT_EQ(kyrmc::dpio_irq_from_interrupts("dpio.3 without a colon\n", 3), -1);
}

TEST(DpioSteering, AffinityIsWrittenUnderThePathRoot)
{
	char tmpl[] = "/tmp/kova-dpio-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const std::string root = tmpl;
	std::filesystem::create_directories(root + "/proc/irq/96");
	{
		std::ofstream(root + "/proc/irq/96/smp_affinity") << "ff\n";
	}
	ASSERT_EQ(ovx_platform_set_root(root.c_str()), 0);
	EXPECT_EQ(kyrmc::dpio_write_affinity(96, 5), 0);
	EXPECT_EQ(kyrmc::dpio_write_affinity(97, 5), -ENOENT);
	EXPECT_EQ(kyrmc::dpio_write_affinity(-1, 5), -EINVAL);
	ovx_platform_set_root(nullptr);
	std::string got;
	std::getline(std::ifstream(root + "/proc/irq/96/smp_affinity"), got);
	EXPECT_EQ(got, "20");
	std::filesystem::remove_all(root);
}

/* Nothing answered: consumer 5 and producer 0 give 4; 0 and 5 give 27.
 * Answered entries are reclaimed, a rejected one handed to its queue. */
TEST_F(DpioBinding, EnqueueResponseRing)
{
	EXPECT_EQ(kyrmc::eqresp_free(5, 0), 4u);
	EXPECT_EQ(kyrmc::eqresp_free(0, 5), 27u);
	add({1});
	zeda2_dpio_dev *d = by_id(1);
	std::vector<qbman_result> ring(ZEDA2_EQRESP_RING);
	std::vector<zeda2_eqresp_metadata> meta(ZEDA2_EQRESP_RING);
	memset(ring.data(), 0, ring.size() * sizeof(qbman_result));
	d->eqresp = ring.data();
	d->eqresp_meta = meta.data();
	static std::vector<uint16_t> freed;
	freed.clear();
	for (unsigned i = 0; i < 3; i++) {
		qbman_result_eqresp_set_rspid(&ring[i], 1);
		ring[i].b[7] = i == 1 ? 0x02 : QBMAN_EQRESP_RC_OK;
		meta[i].free_eqresp_buf = [](void *, uint16_t ci) { freed.push_back(ci); };
	}
	d->eqresp_ci = 0;
	d->eqresp_pi = 5;
	OVX_PER_LCORE(_zeda2_io).dpio = d;
	EXPECT_EQ(zeda2_free_eq_descriptors(), kyrmc::eqresp_free(3, 5));
	EXPECT_EQ(d->eqresp_ci, 3);
	EXPECT_EQ(freed, std::vector<uint16_t>{1});
	EXPECT_EQ(qbman_result_eqresp_rspid(&ring[0]), 0);
	d->eqresp_pi = 3;
	EXPECT_EQ(zeda2_free_eq_descriptors(), 32u);
	OVX_PER_LCORE(_zeda2_io).dpio = nullptr;
}
