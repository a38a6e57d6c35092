// The multi-core mode: worker lcores carry bursts to their own slave and
// back, with and without ordering.
#include <errno.h>
#include <time.h>

#include "log_capture.h"
#include "ovx_launch.h"
#include "scheduler_fixture.h"

namespace {

// Polls the scheduler until `n` operations came back or a second passed.
unsigned drain(uint8_t sched, unsigned n, std::vector<ovx_crypto_op *> *order = nullptr)
{
	ovx_crypto_op *out[64];
	unsigned got = 0;
	timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);
	while (got < n) {
		uint16_t k = ovx_cryptodev_dequeue_burst(sched, 0, out, 64);
		for (uint16_t i = 0; i < k && order != nullptr; i++)
			order->push_back(out[i]);
		got += k;
		timespec now;
		clock_gettime(CLOCK_MONOTONIC, &now);
		if (now.tv_sec - start.tv_sec > 5)
			break;
	}
	return got;
}

TEST_F(SchedulerTest, WorkersDriveTheirOwnSlave)
{
	start_runtime("0-2");
	ASSERT_EQ(make_scheduler("slave=crypto_null1,slave=crypto_null0,mode=multi-core,corelist=1:2"), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto v = ops(64);
	// Each burst fits into the ring of the worker whose turn it is.
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 40), 40);
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data() + 40, 24), 24);
	EXPECT_EQ(drain(sched, 64), 64u);
	ovx_cryptodev_stop(sched);
	// Worker 0 (lcore 1) drives slave 0, null0.
	EXPECT_EQ(enqueued(null0), 40u);
	EXPECT_EQ(enqueued(null1), 24u);
	for (auto *op : v)
		EXPECT_EQ(op->status, OVX_CRYPTO_OP_STATUS_SUCCESS);

	// After stop and start, the new workers carry on.
	refill(v);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 64), 64);
	EXPECT_EQ(drain(sched, 64), 64u);
	ovx_cryptodev_stop(sched);
	put(v);
}

TEST_F(SchedulerTest, OrderedWorkersReturnOperationsInArrivalOrder)
{
	start_runtime("0-2");
	ASSERT_EQ(make_scheduler("slave=crypto_null1,slave=crypto_null0,mode=multi-core,corelist=1:2,ordering=enable"),
		  0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto v = ops(96);
	for (unsigned i = 0; i < 96; i += 16)
		ASSERT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data() + i, 16), 16);
	std::vector<ovx_crypto_op *> order;
	EXPECT_EQ(drain(sched, 96, &order), 96u);
	ovx_cryptodev_stop(sched);
	EXPECT_EQ(order, v);
	for (auto *op : v)
		EXPECT_EQ(op->status, OVX_CRYPTO_OP_STATUS_SUCCESS) << "done flag cleared";
	put(v);
}

TEST_F(SchedulerTest, WorkersNeedSlavesAndFreeLcores)
{
	start_runtime("0-2");
	// Two workers, one slave: worker 1 would have no device to drive.
	ASSERT_EQ(make_scheduler("slave=crypto_null0,mode=multi-core,corelist=1:2"), 0);
	EXPECT_EQ(ovx_cryptodev_start(sched), -1);
	ASSERT_EQ(ovx_cryptodev_scheduler_slave_attach(sched, null1), 0);
	ovx_cryptodev_config c = {0, 1};
	ASSERT_EQ(ovx_cryptodev_configure(sched, &c), 0);
	ovx_cryptodev_qp_conf qc = {256};
	ASSERT_EQ(ovx_cryptodev_queue_pair_setup(sched, 0, &qc, 0, sess_mp), 0);

	// A worker lcore that is busy makes the start fail, and the worker
	// already launched is stopped again.
	ASSERT_EQ(ovx_eal_remote_launch([](void *) { return 0; }, nullptr, 2), 0);
	ovx_eal_wait_lcore(2);
	static uint32_t hold;
	__atomic_store_n(&hold, 1, __ATOMIC_RELEASE);
	ASSERT_EQ(ovx_eal_remote_launch(
			  [](void *) {
				  while (__atomic_load_n(&hold, __ATOMIC_ACQUIRE) != 0)
					  ;
				  return 0;
			  },
			  nullptr, 2),
		  0);
	EXPECT_EQ(ovx_cryptodev_start(sched), -1);
	__atomic_store_n(&hold, 0, __ATOMIC_RELEASE);
	ovx_eal_wait_lcore(2);
	EXPECT_EQ(ovx_eal_get_lcore_state(1), OVX_LCORE_WAIT) << "the launched worker was stopped";
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	ovx_cryptodev_stop(sched);
}

TEST_F(SchedulerTest, MultiCoreWithoutWorkersMovesNothing)
{
	start_runtime();
	ASSERT_EQ(make_scheduler("slave=crypto_null1,slave=crypto_null0"), 0);
	ASSERT_EQ(ovx_cryptodev_scheduler_mode_set(sched, CDEV_SCHED_MODE_MULTICORE), 0);
	ovx_cryptodev_qp_conf qc = {256};
	ASSERT_EQ(ovx_cryptodev_queue_pair_setup(sched, 0, &qc, 0, sess_mp), 0);
	ASSERT_EQ(ovx_cryptodev_start(sched), 0);
	auto v = ops(4);
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(sched, 0, v.data(), 4), 0);
	ovx_crypto_op *out[4];
	EXPECT_EQ(ovx_cryptodev_dequeue_burst(sched, 0, out, 4), 0);
	ovx_cryptodev_stop(sched);
	put(v);
}

} // namespace
