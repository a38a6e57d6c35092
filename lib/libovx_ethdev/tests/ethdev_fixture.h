/* Start the runtime once per test process and clean up the mock ports. */
#ifndef ETHDEV_FIXTURE_H
#define ETHDEV_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mock_eth.h"
#include "ovx_errno.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"

/* Ports made through create() or ready() are kept in ports_, and TearDown destroys whatever is
   still there, so a test that stops at a failed ASSERT leaves no port behind. A test that ends a
   port early must use destroy(), or TearDown destroys it a second time. */
class EthdevTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
	}
	void TearDown() override
	{
		for (struct mock_eth_port *m : ports_)
			mock_eth_destroy(m);
	}

	struct mock_eth_port *create(const char *name, const struct mock_eth_config &cfg = mock_eth_default_config())
	{
		struct mock_eth_port *m = mock_eth_create(name, &cfg);
		if (m != nullptr)
			ports_.push_back(m);
		return m;
	}
	void destroy(struct mock_eth_port *m)
	{
		/* The erase invalidates the iterator, so the loop has to stop there. */
		for (auto it = ports_.begin(); it != ports_.end(); ++it)
			if (*it == m) {
				ports_.erase(it);
				break;
			}
		mock_eth_destroy(m);
	}

	/* A configured port with nb_rx / nb_tx queues set up. */
	struct mock_eth_port *ready(const char *name, uint16_t nb_rx, uint16_t nb_tx,
				    const struct mock_eth_config &cfg = mock_eth_default_config(),
				    const struct ovx_eth_conf *conf = nullptr)
	{
		/* A failed step below returns null, but the port is already in ports_ and TearDown still
		   destroys it. */
		struct mock_eth_port *m = create(name, cfg);
		if (m == nullptr)
			return nullptr;
		struct ovx_eth_conf c = {};
		if (conf != nullptr)
			c = *conf;
		if (ovx_eth_dev_configure(m->port_id, nb_rx, nb_tx, &c) != 0)
			return nullptr;
		for (uint16_t q = 0; q < nb_rx; q++)
			if (ovx_eth_rx_queue_setup(m->port_id, q, 128, 0, nullptr, pool()) != 0)
				return nullptr;
		for (uint16_t q = 0; q < nb_tx; q++)
			if (ovx_eth_tx_queue_setup(m->port_id, q, 128, 0, nullptr) != 0)
				return nullptr;
		return m;
	}

	struct ovx_mempool *pool(uint16_t data_room = OVX_MBUF_DEFAULT_BUF_SIZE)
	{
		/* The room size is in the name, so 512 gives "ethp512" and a later call with 512 finds
		   that pool instead of creating a second one. */
		std::string name = "ethp" + std::to_string(data_room);
		struct ovx_mempool *mp = ovx_mempool_lookup(name.c_str());
		if (mp == nullptr)
			mp = ovx_pktmbuf_pool_create(name.c_str(), 63, 0, 0, data_room, 0);
		return mp;
	}

	std::vector<struct mock_eth_port *> ports_;
};

#endif
