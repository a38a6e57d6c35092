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
#include "test_frame.h"
#include "test_zeda_bus.h"
#include "zeda_ethdev.h"

namespace zeda_test {

/* Frame i of the mixed corpus: IPv4 and IPv6 with TCP or UDP, an IPv4
 * fragment past its first, and ARP; addresses and ports vary with i. */
inline std::vector<uint8_t> mixed_frame(unsigned i, const uint8_t *dst)
{
	const uint8_t src_mac[6] = {2, 0, 0, 0, 0, 0x33};
	const uint8_t s4[4] = {10, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)}, d4[4] = {192, 168, uint8_t(i % 7), 1};
	const uint16_t sport = uint16_t(1024 + i % 50000), dport = uint16_t(80 + i % 13);
	test_frame t;
	switch (i % 6) {
	case 0:
	case 1:
	case 4:
		t.eth(0x0800, dst, src_mac).ipv4_hdr(i % 6 == 0 ? 6 : 17, s4, d4);
		if (i % 6 == 0)
			t.be16(sport).be16(dport).bytes(8).u8(0x50).u8(0x02).bytes(6).bytes(20 + i % 40, uint8_t(i));
		else
			t.udp_ports(sport, dport).bytes(20 + i % 40, uint8_t(i));
		if (i % 6 == 4)
			t.b[14 + 6] = 0x20, t.b[14 + 7] = 0x01; /* more fragments, offset 8 */
		t.finish(true, false);
		break;
	case 2:
	case 3: {
		t.eth(0x86DD, dst, src_mac);
		const size_t plen = (i % 6 == 2 ? 20 : 8) + 16 + i % 30;
		t.u8(0x60).bytes(3).be16(uint16_t(plen)).u8(i % 6 == 2 ? 6 : 17).u8(64);
		for (unsigned k = 0; k < 16; k++)
			t.u8(uint8_t(k == 15 ? i : 0x20 + k));
		for (unsigned k = 0; k < 16; k++)
			t.u8(uint8_t(k == 14 ? i >> 8 : 0x30 + k));
		t.be16(sport).be16(dport);
		if (i % 6 == 2)
			t.bytes(8).u8(0x50).u8(0x02).bytes(6).bytes(plen - 20, uint8_t(i));
		else
			t.be16(uint16_t(plen)).be16(0).bytes(plen - 8, uint8_t(i));
		break;
	}
	default:
		t.eth(0x0806, dst, src_mac).bytes(28, uint8_t(i)).pad_to(60);
	}
	return t.b;
}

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
