/*
 * For scheduler tests: the runtime (once per process), a packet pool whose
 * free count shows every drop and leak, a simulated clock, and a port of
 * a few pipes whose parameters a test adjusts before creating it.
 */
#ifndef SCHED_FIXTURE_H
#define SCHED_FIXTURE_H

#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_sched.h"
#include "ovx_sched_clock.h"
#include "ovx_test_env.h"
#include "sched_private.h"

class SchedTest : public ::testing::Test {
protected:
	static constexpr uint64_t hz = 1000000000; /* simulated 1 GHz counter */
	static constexpr uint32_t rate = 1250000000; /* 10 GbE */
	static constexpr unsigned pool_size = 2047;

	static void SetUpTestSuite()
	{
		if (pool_ != nullptr)
			return;
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(256);
		ASSERT_GE(args.init(), 0);
		pool_ = ovx_pktmbuf_pool_create("sched_test", pool_size, 0, 0, 2176, 0);
		ASSERT_NE(pool_, nullptr);
	}

	void SetUp() override
	{
		now_ = 1000;
		ovx::sched::set_clock([] { return now_; }, hz);
		profile_ = {};
		profile_.tb_rate = rate;
		profile_.tb_size = 1000000;
		for (auto &r : profile_.tc_rate)
			r = rate;
		profile_.tc_period = 10;
		memset(profile_.wrr_weights, 1, sizeof(profile_.wrr_weights));
		params_ = {};
		params_.name = "port";
		params_.rate = rate;
		params_.mtu = 1522;
		params_.frame_overhead = 24;
		params_.n_subports = 1;
		params_.n_pipes_per_subport = 16;
		for (auto &q : params_.qsize)
			q = 64;
		params_.pipe_profiles = &profile_;
		params_.n_pipe_profiles = 1;
		subport_ = {};
		subport_.tb_rate = rate;
		subport_.tb_size = 1000000;
		for (auto &r : subport_.tc_rate)
			r = rate;
		subport_.tc_period = 10;
	}

	void TearDown() override
	{
		ovx_sched_port_free(port_);
		port_ = nullptr;
		ovx::sched::set_clock(nullptr, 0);
		EXPECT_EQ(ovx_mempool_avail_count(pool_), pool_size) << "packets leaked";
	}

	/* The port of params_, every subport and pipe configured with
	 * subport_ and profile 0. */
	struct ovx_sched_port *make_port(bool configure_pipes = true)
	{
		port_ = ovx_sched_port_config(&params_);
		if (port_ == nullptr)
			return nullptr;
		for (uint32_t s = 0; s < params_.n_subports; s++) {
			EXPECT_EQ(ovx_sched_subport_config(port_, s, &subport_), 0);
			for (uint32_t p = 0; configure_pipes && p < params_.n_pipes_per_subport; p++)
				EXPECT_EQ(ovx_sched_pipe_config(port_, s, p, 0), 0);
		}
		return port_;
	}

	/* A packet of `len` bytes with its place written and `id` in seqn. */
	static struct ovx_mbuf *packet(uint32_t len, uint32_t subport, uint32_t pipe, uint32_t tc,
				       uint32_t q, uint32_t id = 0)
	{
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
		EXPECT_NE(m, nullptr);
		m->pkt_len = len;
		m->data_len = (uint16_t)len;
		m->seqn = id;
		ovx_sched_port_pkt_write(m, subport, pipe, tc, q, 0);
		return m;
	}

	int enqueue(std::vector<struct ovx_mbuf *> pkts)
	{
		return ovx_sched_port_enqueue(port_, pkts.data(), (uint32_t)pkts.size());
	}

	/* Dequeues up to n packets, returns them and frees them. */
	std::vector<struct ovx_mbuf *> dequeue(uint32_t n)
	{
		std::vector<struct ovx_mbuf *> out(n + 1);
		int got = ovx_sched_port_dequeue(port_, out.data(), n);
		EXPECT_GE(got, 0);
		EXPECT_LE(got, (int)n);
		out.resize(got);
		return out;
	}

	static void free_all(const std::vector<struct ovx_mbuf *> &pkts)
	{
		for (auto *m : pkts)
			ovx_pktmbuf_free(m);
	}

	static uint64_t now_;
	static struct ovx_mempool *pool_;
	struct ovx_sched_pipe_params profile_;
	struct ovx_sched_port_params params_;
	struct ovx_sched_subport_params subport_;
	struct ovx_sched_port *port_ = nullptr;
};

inline uint64_t SchedTest::now_;
inline struct ovx_mempool *SchedTest::pool_;

#endif
