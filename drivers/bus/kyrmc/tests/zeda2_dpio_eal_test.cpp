/*
 * DPIOs of the board through start-up: the handler makes a portal of each,
 * a thread binds one, and frames and buffers move through it to the queue
 * manager behind the board.
 */
#include <chrono>
#include <dirent.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "kyrmc_private.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_malloc.h"
#include "ovx_test_env.h"
#include "ovx_zeda2_dpcon.h"
#include "ovx_zeda2_dpci.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "zeda2_model.h"
#include "zeda2_portal_model.h"
#include "zeda2_qbman_model_regs.h"
#include "mc_dpio.h"
#include "ovx_io.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

/* Start-up with the board's container named: the bus scans and probes it. */
void boot(ovx::platform::FakePciTree &tree, Board &board, const Topology &t, ovx_test::EalArgs &args)
{
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	const int r = args.init();
	unsetenv("DPRC");
	ASSERT_GE(r, 0);
}

TEST(Zeda2DpioEal, ABoundPortalMovesFramesAndBuffers)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpio.31", "dpio.33", "dpmcp.1"};
	Board board(tree, t);
	ovx_test::EalArgs args;
	ASSERT_NO_FATAL_FAILURE(boot(tree, board, t, args));

	unsigned listed = 0;
	struct zeda2_dpio_dev *d;
	TAILQ_FOREACH(d, &dpio_dev_list, next)
	listed++;
	ASSERT_EQ(listed, 2u);
	EXPECT_EQ(zeda2_svr_family, ZEDA2_FAMILY_QV2280);
	EXPECT_EQ(zeda2_eqcr_size, 32);
	ASSERT_NE(board.dpio_portal("dpio.31"), nullptr);

	ASSERT_EQ(zeda2_affine_qbman_swp(), 0);
	ASSERT_EQ(zeda2_affine_qbman_ethrx_swp(), 0);
	EXPECT_EQ(ZEDA2_PER_LCORE_ETHRX_DPIO->hw_id, 33);
	struct qbman_swp *swp = ZEDA2_PER_LCORE_PORTAL;
	ASSERT_NE(swp, nullptr);

	ASSERT_EQ(board.qm().fq_create(0x42, {}), 0);
	qbman_eq_desc ed;
	qbman_eq_desc_clear(&ed);
	qbman_eq_desc_set_no_orp(&ed, 0);
	qbman_eq_desc_set_fq(&ed, 0x42);
	qbman_fd fd{};
	fd.addr = 0x1234000;
	fd.len = 60;
	ASSERT_EQ(qbman_swp_enqueue(swp, &ed, &fd), 0);

	auto *storage = static_cast<qbman_result *>(ovx_zmalloc(nullptr, 16 * sizeof(qbman_result), 64));
	ASSERT_NE(storage, nullptr);
	qbman_pull_desc pd;
	qbman_pull_desc_clear(&pd);
	qbman_pull_desc_set_storage(&pd, storage, ovx_mem_virt2iova(storage), 1);
	qbman_pull_desc_set_numframes(&pd, 16);
	qbman_pull_desc_set_fq(&pd, 0x42);
	ASSERT_EQ(qbman_swp_pull(swp, &pd), 0);
	ASSERT_EQ(qbman_result_has_new_result(swp, &storage[0]), 1);
	EXPECT_EQ(qbman_result_DQ_flags(&storage[0]) & 0x11, 0x11);
	EXPECT_EQ(qbman_result_DQ_fd(&storage[0])->addr, 0x1234000u);
	ovx_free(storage);

	ASSERT_EQ(board.qm().bp_create(9, 7), 0);
	qbman_release_desc rd;
	qbman_release_desc_clear(&rd);
	qbman_release_desc_set_bpid(&rd, 9);
	const uint64_t bufs[3] = {0x1000, 0x2000, 0x3000};
	ASSERT_EQ(qbman_swp_release(swp, &rd, bufs, 3), 0);
	uint64_t got[3] = {};
	ASSERT_EQ(qbman_swp_acquire(swp, 9, got, 3), 3);
	EXPECT_EQ(got[2], 0x3000u);
	EXPECT_EQ(board.dpio_portal("dpio.31")->violations().out_of_phase, 0u);
}

/* Whether the eventfd has fired since the last look (and takes it). */
bool fired(int fd)
{
	struct pollfd p = {fd, POLLIN, 0};
	if (poll(&p, 1, 0) != 1)
		return false;
	uint64_t n;
	return read(fd, &n, sizeof(n)) == sizeof(n);
}

/* A portal bound with threshold 3 and a 200 ms timeout: its DPIO's
 * interrupt fires after 3 dequeue-ring entries at once, or after the
 * timeout with fewer (served by the engine loop, pumped here). The
 * firmware's reset and enable of the DPIO reach the portal. The timeout
 * is long enough for an emulated, loaded run to look before it ends;
 * should it still not, the look before the timeout is not made. */
TEST(Zeda2DpioEal, DqrrThresholdAndTimeoutRaiseTheDpioInterrupt)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpio.31", "dpmcp.1"};
	Board board(tree, t);
	ovx_test::EalArgs args;
	ASSERT_NO_FATAL_FAILURE(boot(tree, board, t, args));
	board.engine().stop();
	setenv("ZEDA2_PORTAL_INTR_TIMEOUT", "30D40", 1); /* 200,000 us, read when the portal is bound */
	const int bound = zeda2_affine_qbman_swp();
	unsetenv("ZEDA2_PORTAL_INTR_TIMEOUT");
	ASSERT_EQ(bound, 0);
	struct zeda2_dpio_dev *d = ZEDA2_PER_LCORE_DPIO;
	ASSERT_GE(d->intr_handle.fd, 0);
	struct qbman_swp *swp = d->sw_portal;

	ASSERT_EQ(board.qm().fq_create(0x50, {2}), 0); /* channel 2 */
	qbman_swp_push_set(swp, 2, 1);
	qbman_eq_desc ed;
	qbman_eq_desc_clear(&ed);
	qbman_eq_desc_set_no_orp(&ed, 0);
	qbman_eq_desc_set_fq(&ed, 0x50);
	qbman_fd fd{};
	auto enqueue = [&](unsigned n) {
		for (unsigned i = 0; i < n; i++)
			ASSERT_EQ(qbman_swp_enqueue(swp, &ed, &fd), 0);
		board.engine().pump(); /* the static dequeue fills the ring */
	};
	const auto first = std::chrono::steady_clock::now();
	enqueue(2);
	const bool early = fired(d->intr_handle.fd);
	if (std::chrono::steady_clock::now() - first < std::chrono::milliseconds(150)) {
		EXPECT_FALSE(early) << "2 entries, below the threshold, within the timeout";
	}
	usleep(250000);
	board.engine().pump();
	EXPECT_TRUE(fired(d->intr_handle.fd)) << "the timeout with fewer";
	enqueue(3);
	EXPECT_TRUE(fired(d->intr_handle.fd)) << "3 entries at once";

	const uint8_t *ci = reinterpret_cast<const uint8_t *>(d->ci_va);
	namespace qb = ovx::zeda2_model::qb;
	EXPECT_NE(ovx_io_read32(ci + qb::CI_DQPI), 0u);
	const uint32_t cfg = ovx_io_read32(ci + qb::CI_CFG);
	EXPECT_NE(cfg, 0u);
	ASSERT_EQ(dpio_disable(d->dpio, 0, d->token), 0);
	EXPECT_EQ(ovx_io_read32(ci + qb::CI_CFG), 0u) << "a disabled DPIO reads its configuration as 0";
	ASSERT_EQ(dpio_enable(d->dpio, 0, d->token), 0);
	EXPECT_EQ(ovx_io_read32(ci + qb::CI_CFG), cfg);
	ASSERT_EQ(dpio_reset(d->dpio, 0, d->token), 0);
	EXPECT_EQ(ovx_io_read32(ci + qb::CI_DQPI), 0u) << "the reset's dequeue-ring producer index";
	EXPECT_EQ(ovx_io_read32(ci + qb::CI_EQCR_PI), 0x80u) << "the direct-access producer valid bit";
	EXPECT_EQ(__atomic_load_n(reinterpret_cast<const uint32_t *>(d->ce_va + qb::CE_EQCR_CI), __ATOMIC_ACQUIRE), 0u)
		<< "the consumer words";
}

/* Three DPCONs listed with their channels; two taken, the third comes
 * next, a fourth request gets none; a second give-back changes nothing,
 * and a record that is not listed is left alone. */
TEST(Zeda2DpioEal, DpconsAreHandedOutOneUserAtATime)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpcon.4", "dpcon.5", "dpcon.6", "dpmcp.1"};
	Board board(tree, t);
	ovx_test::EalArgs args;
	ASSERT_NO_FATAL_FAILURE(boot(tree, board, t, args));

	zeda2_dpcon_dev *a = ovx_zeda2_alloc_dpcon_dev();
	zeda2_dpcon_dev *b = ovx_zeda2_alloc_dpcon_dev();
	zeda2_dpcon_dev *c = ovx_zeda2_alloc_dpcon_dev();
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(a->dpcon_id, 4u);
	EXPECT_EQ(c->dpcon_id, 6u);
	EXPECT_EQ(c->qbman_ch_id, 0x100 + 6);
	EXPECT_EQ(c->num_priorities, 2);
	EXPECT_EQ(ovx_zeda2_alloc_dpcon_dev(), nullptr);

	ovx_zeda2_free_dpcon_dev(b);
	ovx_zeda2_free_dpcon_dev(b);
	EXPECT_EQ(ovx_atomic16_read(&b->in_use), 0);
	EXPECT_EQ(ovx_zeda2_alloc_dpcon_dev(), b);
	EXPECT_EQ(ovx_zeda2_alloc_dpcon_dev(), nullptr);

	zeda2_dpcon_dev stranger{};
	ovx_atomic16_set(&stranger.in_use, 1);
	ovx_zeda2_free_dpcon_dev(&stranger);
	EXPECT_EQ(ovx_atomic16_read(&stranger.in_use), 1);
}

/* Three DPCIs with their queues; two taken, the third comes next, a fourth
 * request gets none, and a second give-back changes nothing. */
TEST(Zeda2DpioEal, DpcisAreHandedOutOneUserAtATime)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpci.1", "dpci.2", "dpci.3", "dpmcp.1"};
	Board board(tree, t);
	ovx_test::EalArgs args;
	ASSERT_NO_FATAL_FAILURE(boot(tree, board, t, args));

	zeda2_dpci_dev *a = ovx_zeda2_alloc_dpci_dev();
	zeda2_dpci_dev *b = ovx_zeda2_alloc_dpci_dev();
	zeda2_dpci_dev *c = ovx_zeda2_alloc_dpci_dev();
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	ASSERT_NE(c, nullptr);
	EXPECT_EQ(a->dpci_id, 1u);
	EXPECT_EQ(c->dpci_id, 3u);
	EXPECT_EQ(ovx_zeda2_alloc_dpci_dev(), nullptr);
	for (unsigned i = 0; i < ZEDA2_DPCI_QUEUES; i++) {
		/* The firmware's queue ids: receive by priority, transmit 0x40 above. */
		EXPECT_NE(c->rx_queue[i].fqid, 0u);
		EXPECT_EQ(c->tx_queue[i].fqid, c->rx_queue[i].fqid | 0x40);
		ASSERT_NE(c->rx_queue[i].q_storage, nullptr);
		for (qbman_result *area : c->rx_queue[i].q_storage->dq_storage) {
			ASSERT_NE(area, nullptr);
			EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % 64, 0u);
		}
		EXPECT_EQ(c->tx_queue[i].cscn, nullptr) << "transmit queues: the FQID only";
	}
	EXPECT_NE(c->rx_queue[0].fqid, c->rx_queue[1].fqid);

	ovx_zeda2_free_dpci_dev(b);
	ovx_zeda2_free_dpci_dev(b);
	EXPECT_EQ(ovx_atomic16_read(&b->in_use), 0);
	EXPECT_EQ(ovx_zeda2_alloc_dpci_dev(), b);
	EXPECT_EQ(ovx_zeda2_alloc_dpci_dev(), nullptr);

	zeda2_dpci_dev stranger{};
	ovx_atomic16_set(&stranger.in_use, 1);
	ovx_zeda2_free_dpci_dev(&stranger);
	EXPECT_EQ(ovx_atomic16_read(&stranger.in_use), 1);
}

/* A DPCI of one priority: its second receive queue is refused by the
 * firmware. It is not listed, the storage made for its first queue is
 * freed and the object is closed again; once the firmware gives it two
 * priorities the same object is listed. */
TEST(Zeda2DpioEal, ADpciFailingPartWayIsClosedAndLeavesNothing)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpci.2", "dpmcp.1"};
	t.attributes = {{"dpci.2", {{"num_of_priorities", 1}}}};
	Board board(tree, t);
	ovx_test::EalArgs args;
	ASSERT_NO_FATAL_FAILURE(boot(tree, board, t, args));
	EXPECT_TRUE(TAILQ_EMPTY(&dpci_dev_list)) << "refused at the probe";
	EXPECT_EQ(board.firmware().open_objects(), 0u) << "and closed again";

	ovx_malloc_socket_stats before{}, after{};
	ovx_malloc_get_socket_stats(0, &before);
	const int r = ovx_zeda2_create_dpci_device(-1, nullptr, 2);
	ovx_malloc_get_socket_stats(0, &after);
	EXPECT_LT(r, 0) << "the failing command's result";
	EXPECT_EQ(after.heap_allocsz_bytes, before.heap_allocsz_bytes) << "the first queue's storage freed";
	EXPECT_EQ(board.firmware().open_objects(), 0u);
	EXPECT_TRUE(TAILQ_EMPTY(&dpci_dev_list));

	ASSERT_TRUE(board.firmware().set_attribute("dpci.2", "num_of_priorities", 2));
	EXPECT_EQ(ovx_zeda2_create_dpci_device(-1, nullptr, 2), 0);
	EXPECT_EQ(ovx_zeda2_alloc_dpci_dev()->dpci_id, 2u);
}

/* Event descriptors (eventfd and epoll) the process holds. */
unsigned event_fds()
{
	unsigned n = 0;
	DIR *d = opendir("/proc/self/fd");
	if (d == nullptr)
		return 0;
	while (struct dirent *e = readdir(d)) {
		char link[64] = {};
		const std::string path = std::string("/proc/self/fd/") + e->d_name;
		if (readlink(path.c_str(), link, sizeof(link) - 1) > 0 &&
		    (strcmp(link, "anon_inode:[eventfd]") == 0 || strcmp(link, "anon_inode:[eventpoll]") == 0))
			n++;
	}
	closedir(d);
	return n;
}

TEST(Zeda2DpioEal, AFailedDpioGivesBackTheRecordsWithTheirInterrupts)
{
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpio.31", "dpio.33", "dpmcp.1"};
	/* Beyond the portals' table of 64: dpio.33 is refused after dpio.31 was made. */
	t.attributes = {{"dpio.33", {{"qbman_portal_id", 64}}}};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	unsetenv("DPRC");
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);

	ovx::kyrmc::reset_for_tests();
	setenv("DPRC", t.container.c_str(), 1);
	const unsigned before = event_fds();
	ASSERT_EQ(ovx_kyrmc_scan(), 0);
	ASSERT_EQ(ovx_kyrmc_probe(), 0);
	unsetenv("DPRC");
	EXPECT_TRUE(TAILQ_EMPTY(&dpio_dev_list));
	EXPECT_EQ(event_fds(), before) << "dpio.31's interrupt eventfd went with its record";
	EXPECT_EQ(board.firmware().open_objects(), 0u) << "both DPIOs closed again";
}

} // namespace
