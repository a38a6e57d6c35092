/*
 * Ring ports as bond slaves: each slave sends into a ring the test reads
 * and receives from a ring the test fills, has its own MAC address, and
 * accepts a new default MAC address (the ring port itself keeps the one
 * it has, so its operation table is extended here).
 */
#ifndef BOND_TEST_KIT_H
#define BOND_TEST_KIT_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_eth_bond.h"
#include "ovx_eth_bond_8023ad.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_ring.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"

namespace bond_test {

using ovx_test::wait_for;

inline eth_dev_ops slave_ops[OVX_MAX_ETHPORTS];

inline void accept_mac(ovx_eth_dev *, ovx_ether_addr *) {}

/* Transmitted bytes a test makes a slave report (ring ports count none):
 * each reading of a slave's statistics finds slave_obytes_per_read[p] more
 * than the last, as a slave that carries a steady load does when it is
 * read at a steady pace. */
inline uint64_t slave_obytes[OVX_MAX_ETHPORTS];
inline uint64_t slave_obytes_per_read[OVX_MAX_ETHPORTS];
inline eth_stats_get_t ring_stats_get[OVX_MAX_ETHPORTS];

inline int stats_with_bytes(ovx_eth_dev *dev, ovx_eth_stats *st)
{
	const uint16_t p = dev->data->port_id;
	int r = ring_stats_get[p](dev, st);
	st->obytes += __atomic_add_fetch(&slave_obytes[p], __atomic_load_n(&slave_obytes_per_read[p], __ATOMIC_RELAXED),
					 __ATOMIC_RELAXED);
	return r;
}

inline void extend_ops(uint16_t p)
{
	ovx_eth_dev *dev = &ovx_eth_devices[p];
	slave_ops[p] = *dev->dev_ops;
	ring_stats_get[p] = slave_ops[p].stats_get;
	slave_ops[p].mac_addr_set = accept_mac;
	slave_ops[p].stats_get = stats_with_bytes;
	slave_ops[p].vlan_filter_set = [](ovx_eth_dev *, uint16_t, int) { return 0; };
	dev->dev_ops = &slave_ops[p];
}

struct ring_slave {
	uint16_t port = 0;
	ovx_ring *rx = nullptr; /* the test fills it, the slave receives from it */
	ovx_ring *tx = nullptr; /* the slave sends into it, the test reads it */
	ovx_ether_addr mac{};
};

inline void set_speed(uint16_t port, uint32_t speed)
{
	ovx_eth_dev *dev = &ovx_eth_devices[port];
	ovx_eth_link l;
	ovx_eth_link_load(dev, &l);
	l.link_speed = speed;
	ovx_eth_link_store(dev, &l);
}

/* A ring port over the given rings (the test fills rx and reads tx, or
 * two slaves share them crossed), MAC 02:00:00:00:10:<n>. */
inline ring_slave make_slave_on(const std::string &name, uint8_t n, ovx_ring *rx, ovx_ring *tx)
{
	ring_slave s;
	s.rx = rx;
	s.tx = tx;
	int p = ovx_eth_from_rings(name.c_str(), &s.rx, 1, &s.tx, 1, 0);
	EXPECT_GE(p, 0);
	s.port = uint16_t(p);
	ovx_eth_dev *dev = &ovx_eth_devices[p];
	extend_ops(uint16_t(p));
	const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x10, n};
	memcpy(s.mac.addr_bytes, mac, 6);
	dev->data->mac_addrs[0] = s.mac;
	return s;
}

/* A ring port with two rings of its own (tx of `size` slots) at `speed` Mb/s. */
inline ring_slave make_slave(const std::string &name, uint8_t n, unsigned size = 1024, unsigned speed = 10000)
{
	ovx_ring *rx = ovx_ring_create((name + "_r").c_str(), 1024, -1, 0);
	ovx_ring *tx = ovx_ring_create((name + "_t").c_str(), size, -1, 0);
	EXPECT_NE(rx, nullptr);
	EXPECT_NE(tx, nullptr);
	ring_slave s = make_slave_on(name, n, rx, tx);
	set_speed(s.port, speed);
	return s;
}

constexpr uint8_t SYNCED = LACP_STATE_COLLECTING | LACP_STATE_DISTRIBUTING;

/* 802.3ad timers short enough for a test: a slave distributes within a second. */
inline ovx_eth_bond_8023ad_conf fast_conf()
{
	ovx_eth_bond_8023ad_conf c{};
	c.fast_periodic_ms = 50;
	c.slow_periodic_ms = 1000;
	c.short_timeout_ms = 300;
	c.long_timeout_ms = 1000;
	c.aggregate_wait_ms = 100;
	c.tx_period_ms = 10;
	c.marker_period_ms = 300;
	c.update_period_ms = 10;
	return c;
}

/* Configures one queue each way on `mp` and starts the port. */
inline int start_port(uint16_t port, ovx_mempool *mp, uint16_t desc = 64)
{
	ovx_eth_conf conf{};
	int r = ovx_eth_dev_configure(port, 1, 1, &conf);
	if (r == 0)
		r = ovx_eth_rx_queue_setup(port, 0, desc, 0, nullptr, mp);
	if (r == 0)
		r = ovx_eth_tx_queue_setup(port, 0, desc, 0, nullptr);
	return r != 0 ? r : ovx_eth_dev_start(port);
}

inline uint64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

inline int active_count(uint16_t bond)
{
	uint16_t s[OVX_MAX_ETHPORTS];
	return ovx_eth_bond_active_slaves_get(bond, s, OVX_MAX_ETHPORTS);
}

/* A buffer holding the bytes. */
inline ovx_mbuf *frame_buf(ovx_mempool *mp, const uint8_t *p, size_t n)
{
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	EXPECT_NE(m, nullptr);
	if (m == nullptr)
		return nullptr;
	char *d = ovx_pktmbuf_append(m, uint16_t(n));
	EXPECT_NE(d, nullptr);
	memcpy(d, p, n);
	return m;
}

/* Takes every buffer out of a ring. */
inline std::vector<ovx_mbuf *> drain(ovx_ring *r)
{
	std::vector<ovx_mbuf *> v;
	void *o;
	while (ovx_ring_dequeue(r, &o) == 0)
		v.push_back(static_cast<ovx_mbuf *>(o));
	return v;
}

inline unsigned drain_free(ovx_ring *r)
{
	auto v = drain(r);
	for (ovx_mbuf *m : v)
		ovx_pktmbuf_free(m);
	return unsigned(v.size());
}

} // namespace bond_test

#endif
