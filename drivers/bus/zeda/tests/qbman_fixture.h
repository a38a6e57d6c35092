/*
 * The zeda board with its queue and buffer managers brought up the way a
 * process does: the device tree read, global initialisation, and the
 * calling thread pinned to one CPU with its portals. Waits run on a
 * virtual clock, so a stuck block ends its call at once.
 *
 *   class QmanTest : public QbmanFixture {};
 *   TEST_F(QmanTest, X) { ASSERT_TRUE(up()); qman_enqueue(...); hw().fq(0x100); }
 */
#ifndef ZEDA_QBMAN_FIXTURE_H
#define ZEDA_QBMAN_FIXTURE_H

#include <pthread.h>
#include <sched.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "bman.h"
#include "model_clock.h"
#include "of.h"
#include "qman.h"
#include "test_zeda_board.h"
#include "zeda_qbman_model.h"

namespace zeda_test {

/* Pins the calling thread to the CPU it runs on; the former set is kept. */
inline bool pin_to_one_cpu(cpu_set_t *old = nullptr)
{
	if (old != nullptr && pthread_getaffinity_np(pthread_self(), sizeof(*old), old) != 0)
		return false;
	cpu_set_t one;
	CPU_ZERO(&one);
	const int cpu = sched_getcpu();
	CPU_SET(cpu < 0 ? 0 : cpu, &one);
	return pthread_setaffinity_np(pthread_self(), sizeof(one), &one) == 0;
}

class QbmanFixture : public ovx_test::ZedaBoardTest {
protected:
	/* Board, tree, global initialisation; with portals, this thread's. */
	bool up(bool portals = true)
	{
		if (!start())
			return false;
		if (of_init_path("/proc/device-tree") != 0 || !pin_to_one_cpu(&old_set_))
			return false;
		pinned_ = true;
		if (qman_global_init() != 0 || bman_global_init() != 0)
			return false;
		if (!portals)
			return true;
		if (bman_thread_init() != 0)
			return false;
		bportal_ = true;
		if (qman_thread_init() != 0)
			return false;
		qportal_ = true;
		return true;
	}
	void TearDown() override
	{
		if (qportal_)
			qman_thread_finish();
		if (bportal_)
			bman_thread_finish();
		if (pinned_)
			pthread_setaffinity_np(pthread_self(), sizeof(old_set_), &old_set_);
		of_finish();
		ZedaBoardTest::TearDown();
	}
	ovx::zeda_model::QbmanModel &hw() { return board().qbman(); }
	unsigned qp() const { return qman_get_portal_index(); }
	/* A frame descriptor with an address and a length. */
	static qm_fd fd_of(uint64_t addr, uint32_t len, uint8_t bpid = 0)
	{
		qm_fd fd{};
		qm_fd_addr_set64(&fd, addr);
		qm_fd_bpid_set(&fd, bpid);
		qm_fd_format_set(&fd, QM_FD_CONTIG, 0, len);
		return fd;
	}

	ovx::model::VirtualClock clock;
	bool qportal_ = false, bportal_ = false, pinned_ = false;
	cpu_set_t old_set_{};
};

} // namespace zeda_test

#endif /* ZEDA_QBMAN_FIXTURE_H */
