/*
 * zeda ports over the board: start-up with the driver's variables set, the
 * ports by name, a "zeda" packet pool, and the queue set-up a port needs.
 *
 *   class T : public zeda_test::ZedaPortTest {};
 *   TEST_F(T, X) { fmc(4); ASSERT_TRUE(up()); uint16_t p = port("fm1-mac2"); ... }
 */
#ifndef ZEDA_PORT_TEST_H
#define ZEDA_PORT_TEST_H

#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "test_zeda_bus.h"
#include "zeda_ethdev.h"

namespace zeda_test {

class ZedaPortTest : public ovx_test::ZedaBusTest {
protected:
	void TearDown() override
	{
		for (const char *v : vars)
			unsetenv(v);
		ZedaBusTest::TearDown();
	}
	void env(const char *name, const char *value)
	{
		setenv(name, value, 1);
		vars.push_back(name);
	}
	/* The outside tool's mode with n receive queues per port. */
	void fmc(unsigned n)
	{
		env("ZEDA_FMC_MODE", "1");
		env("ZEDA_NUM_RX_QUEUES", std::to_string(n).c_str());
	}
	bool up(const std::vector<std::string> &extra = {}) { return boot(extra, 256); }
	static uint16_t port(const char *name)
	{
		uint16_t id = UINT16_MAX;
		return ovx_eth_dev_get_port_by_name(name, &id) == 0 ? id : UINT16_MAX;
	}
	static struct ovx_eth_dev *dev(uint16_t p) { return &ovx_eth_devices[p]; }
	static struct zeda_if *zif(uint16_t p) { return ovx::ethdev::priv_of<struct zeda_if>(dev(p)); }
	static struct ovx_mempool *pool(const char *name, unsigned n = 512)
	{
		return ovx_pktmbuf_pool_create(name, n, 0, 0, 2048 + 128, 0);
	}
	/* Configure with rx receive queues and one transmit queue, then set
	 * them up from mp. */
	static int setup(uint16_t p, uint16_t rx, struct ovx_mempool *mp, uint16_t nb_desc = 512)
	{
		struct ovx_eth_conf conf = {};
		int r = ovx_eth_dev_configure(p, rx, 1, &conf);
		for (uint16_t q = 0; r == 0 && q < rx; q++)
			r = ovx_eth_rx_queue_setup(p, q, nb_desc, 0, nullptr, mp);
		if (r == 0)
			r = ovx_eth_tx_queue_setup(p, 0, 512, 0, nullptr);
		return r;
	}

	std::vector<const char *> vars;
};

} // namespace zeda_test

#endif /* ZEDA_PORT_TEST_H */
