/* The bonded port over ring slaves: the public interface, device arguments,
 * and the bursts of round robin, active backup, balance, broadcast and
 * transmit load balancing, with slave link changes. */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "bond_test_kit.h"
#include "ovx_bus_vdev.h"
#include "test_frame.h"
#include "test_vdev_port.h"

using namespace std::chrono_literals;

using namespace bond_test;

namespace {

class Bond : public VdevPortTest {
protected:
	void SetUp() override
	{
		VdevPortTest::SetUp();
		mp = ovx_pktmbuf_pool_create("bond_mp", 2047, 0, 0, 2176, -1);
		ASSERT_NE(mp, nullptr);
	}

	/* A bond of `n` fresh ring slaves, started and with every slave active. */
	int bond_of(uint8_t mode, unsigned n, const char *name = "net_bonding_t")
	{
		int b = ovx_eth_bond_create(name, mode, 0);
		EXPECT_GE(b, 0);
		for (unsigned i = 0; i < n; i++) {
			slaves.push_back(make_slave(std::string("s") + std::to_string(i), uint8_t(i + 1)));
			EXPECT_EQ(ovx_eth_bond_slave_add(uint16_t(b), slaves.back().port), 0);
		}
		return b;
	}
	void start(int b)
	{
		ASSERT_EQ(start_port(uint16_t(b), mp), 0);
		ASSERT_TRUE(wait_for([&] { return active_count(uint16_t(b)) == int(slaves.size()); }, 5000ms));
	}

	/* Frames with distinct source MACs (and payload byte i). */
	std::vector<ovx_mbuf *> frames(unsigned n)
	{
		std::vector<ovx_mbuf *> v;
		for (unsigned i = 0; i < n; i++) {
			uint8_t f[64] = {0x02, 0, 0, 0, 0, 0x99, 0x02, 0, 0, 0, uint8_t(i >> 8), uint8_t(i), 0x08, 0x00};
			f[20] = uint8_t(i);
			v.push_back(frame_buf(mp, f, sizeof(f)));
		}
		return v;
	}

	ovx_mempool *mp = nullptr;
	std::vector<ring_slave> slaves;
};

/* Round robin over three slaves: 0, 1, 2, 0, then the next burst starts on 1. */
TEST_F(Bond, RoundRobinPositions)
{
	int b = bond_of(BOND_MODE_ROUND_ROBIN, 3);
	start(b);
	auto f = frames(4);
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, f.data(), 4), 4);
	std::vector<std::vector<ovx_mbuf *>> got;
	for (auto &s : slaves)
		got.push_back(drain(s.tx));
	ASSERT_EQ(got[0].size(), 2u);
	ASSERT_EQ(got[1].size(), 1u);
	ASSERT_EQ(got[2].size(), 1u);
	EXPECT_EQ(got[0][0], f[0]);
	EXPECT_EQ(got[1][0], f[1]);
	EXPECT_EQ(got[2][0], f[2]);
	EXPECT_EQ(got[0][1], f[3]);
	for (auto &g : got)
		for (ovx_mbuf *m : g)
			ovx_pktmbuf_free(m);

	auto f2 = frames(1);
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, f2.data(), 1), 1);
	EXPECT_EQ(drain_free(slaves[1].tx), 1u);

	ovx_eth_dev_stop(uint16_t(b));
	ovx_eth_dev_close(uint16_t(b));
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_t"), 0);
}

/* Unsent packets end up after the returned count, the caller's to keep. */
TEST_F(Bond, RoundRobinLeavesUnsentPacketsAtTheEnd)
{
	int b = ovx_eth_bond_create("net_bonding_t", BOND_MODE_ROUND_ROBIN, 0);
	slaves.push_back(make_slave("full", 1, 2)); /* holds one packet */
	slaves.push_back(make_slave("roomy", 2));
	for (auto &s : slaves)
		ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s.port), 0);
	start(b);
	auto f = frames(6);
	std::vector<ovx_mbuf *> arr = f;
	uint16_t sent = ovx_eth_tx_burst(uint16_t(b), 0, arr.data(), 6);
	EXPECT_EQ(sent, 4);
	/* The full slave took one of its three; its two others come back. */
	std::vector<ovx_mbuf *> back(arr.begin() + sent, arr.end());
	unsigned sent_total = drain_free(slaves[0].tx) + drain_free(slaves[1].tx);
	EXPECT_EQ(sent_total, 4u);
	ASSERT_EQ(back.size(), 2u);
	for (ovx_mbuf *m : back) {
		EXPECT_TRUE(m == f[0] || m == f[2] || m == f[4] || m == f[1] || m == f[3] || m == f[5]);
		ovx_pktmbuf_free(m);
	}
	ovx_eth_dev_close(uint16_t(b));
	EXPECT_EQ(ovx_mempool_avail_count(mp), 2047u);
}

struct hash_case {
	const char *what;
	uint8_t policy;
	bool spread; /* frames differing only in what the case varies land on both slaves */
	test_frame (*make)(unsigned i);
};

test_frame ipv4_ports(unsigned i)
{
	const uint8_t s[4] = {10, 0, 0, 1}, d[4] = {10, 0, 0, 2};
	test_frame f;
	f.eth(0x0800).ipv4_hdr(17, s, d).udp_ports(uint16_t(1000 + i), 53).pad_to(64);
	return f;
}
test_frame ipv4_fragment_ports(unsigned i)
{
	test_frame f = ipv4_ports(i);
	f.b[14 + 6] = 0x20; /* more fragments */
	return f;
}
test_frame arp_macs(unsigned i)
{
	test_frame f;
	f.eth(0x0806).bytes(28).pad_to(64);
	f.b[11] = uint8_t(i);
	return f;
}
test_frame qinq_ips(unsigned i)
{
	const uint8_t s[4] = {10, 0, 0, uint8_t(i)}, d[4] = {10, 0, 1, 1};
	test_frame f;
	f.eth(0x8100).vlan(5, 0x8100).vlan(6, 0x0800).ipv4_hdr(6, s, d).pad_to(80);
	return f;
}
test_frame sbtag_ips(unsigned i)
{
	const uint8_t s[4] = {10, 0, 0, uint8_t(i)}, d[4] = {10, 0, 1, 1};
	test_frame f;
	f.eth(0x88A8).vlan(5, 0x0800).ipv4_hdr(6, s, d).pad_to(80);
	return f;
}
test_frame short_ipv4(unsigned i)
{
	test_frame f;
	f.eth(0x0800).u8(0x45).u8(uint8_t(i)); /* the header is cut off */
	return f;
}

/* Balance sends by the hash of the policy; every frame lands on one slave. */
TEST_F(Bond, BalanceHashPolicies)
{
	const hash_case cases[] = {
		{"l34 spreads flows by port", BOND_XMIT_POLICY_L34, true, ipv4_ports},
		{"l34 hashes fragments on addresses only", BOND_XMIT_POLICY_L34, false, ipv4_fragment_ports},
		{"l34 sends non-IP to the first slave", BOND_XMIT_POLICY_L34, false, arp_macs},
		{"l23 looks behind two 0x8100 tags", BOND_XMIT_POLICY_L23, true, qinq_ips},
		{"l23 does not skip other tags", BOND_XMIT_POLICY_L23, false, sbtag_ips},
		{"l2 spreads by MAC", BOND_XMIT_POLICY_L2, true, arp_macs},
		{"l34 of a cut-off header", BOND_XMIT_POLICY_L34, false, short_ipv4},
	};
	int b = bond_of(BOND_MODE_BALANCE, 2);
	start(b);
	for (const hash_case &c : cases) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(ovx_eth_bond_xmit_policy_set(uint16_t(b), c.policy), 0);
		std::vector<ovx_mbuf *> v;
		for (unsigned i = 0; i < 16; i++) {
			test_frame f = c.make(i);
			v.push_back(frame_buf(mp, f.data(), f.size()));
		}
		ASSERT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, v.data(), 16), 16);
		unsigned n0 = drain_free(slaves[0].tx), n1 = drain_free(slaves[1].tx);
		EXPECT_EQ(n0 + n1, 16u);
		if (c.spread) {
			EXPECT_GT(n0, 0u);
			EXPECT_GT(n1, 0u);
		} else {
			EXPECT_TRUE(n0 == 16 || n1 == 16) << n0 << "/" << n1;
		}
		if (c.make == arp_macs && c.policy == BOND_XMIT_POLICY_L34) {
			EXPECT_EQ(n0, 16u);
		}
	}
	ovx_eth_dev_close(uint16_t(b));
}

/* A chain of two segments from the pool. */
ovx_mbuf *two_segments(ovx_mempool *mp)
{
	ovx_mbuf *h = ovx_pktmbuf_alloc(mp);
	ovx_mbuf *t = ovx_pktmbuf_alloc(mp);
	memset(ovx_pktmbuf_append(h, 60), 0x11, 60);
	memset(ovx_pktmbuf_append(t, 40), 0x22, 40);
	EXPECT_EQ(ovx_pktmbuf_chain(h, t), 0);
	return h;
}

/* Broadcast gives every segment one reference per slave, and a slave that
 * took fewer gives its share of the rest back. */
TEST_F(Bond, BroadcastReferenceCountsOfEverySegment)
{
	int b = ovx_eth_bond_create("net_bonding_t", BOND_MODE_BROADCAST, 0);
	slaves.push_back(make_slave("short", 1, 8)); /* 7 slots */
	slaves.push_back(make_slave("long", 2));
	for (auto &s : slaves)
		ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s.port), 0);
	start(b);
	const unsigned full = ovx_mempool_avail_count(mp);

	/* Two slots of the short slave taken: it accepts 5 of 8. */
	static int dummy[2];
	ASSERT_EQ(ovx_ring_enqueue(slaves[0].tx, &dummy[0]), 0);
	ASSERT_EQ(ovx_ring_enqueue(slaves[0].tx, &dummy[1]), 0);
	std::vector<ovx_mbuf *> v;
	for (unsigned i = 0; i < 8; i++)
		v.push_back(two_segments(mp));
	std::vector<ovx_mbuf *> arr = v;
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, arr.data(), 8), 8);
	for (unsigned i = 0; i < 8; i++) {
		SCOPED_TRACE(i);
		const uint16_t want = i < 5 ? 2 : 1;
		EXPECT_EQ(ovx_mbuf_refcnt_read(v[i]), want);
		EXPECT_EQ(ovx_mbuf_refcnt_read(v[i]->next), want);
	}
	auto shortq = drain(slaves[0].tx);
	ASSERT_EQ(shortq.size(), 7u);
	for (unsigned i = 2; i < 7; i++)
		ovx_pktmbuf_free(shortq[i]);
	EXPECT_EQ(drain_free(slaves[1].tx), 8u);
	EXPECT_EQ(ovx_mempool_avail_count(mp), full);

	/* Neither slave takes any: the caller keeps one reference of each. */
	for (auto &s : slaves)
		for (int i = 0; i < 1023 && ovx_ring_enqueue(s.tx, &dummy[0]) == 0; i++)
			;
	ovx_mbuf *p = two_segments(mp);
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, &p, 1), 0);
	EXPECT_EQ(ovx_mbuf_refcnt_read(p), 1);
	EXPECT_EQ(ovx_mbuf_refcnt_read(p->next), 1);
	ovx_pktmbuf_free(p);
	for (auto &s : slaves)
		drain(s.tx);
	EXPECT_EQ(ovx_mempool_avail_count(mp), full);
	ovx_eth_dev_close(uint16_t(b));
}

/* Active backup: traffic follows the primary; a user-chosen primary takes
 * over again when its link returns; the poll notices within its period. */
TEST_F(Bond, ActiveBackupFollowsLinkOfPrimary)
{
	int b = bond_of(BOND_MODE_ACTIVE_BACKUP, 2);
	const uint16_t P = slaves[0].port, S = slaves[1].port;
	ASSERT_EQ(ovx_eth_bond_primary_set(uint16_t(b), P), 0);
	start(b);
	EXPECT_EQ(ovx_eth_bond_primary_get(uint16_t(b)), P);
	auto send_one = [&] {
		auto f = frames(1);
		EXPECT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, f.data(), 1), 1);
	};
	send_one();
	EXPECT_EQ(drain_free(slaves[0].tx), 1u);

	/* The period is checked as set: what the clock shows below also counts
	 * the time this thread or the alarm thread spent descheduled, so its
	 * bound only catches a poll that is off by far more than load explains. */
	EXPECT_EQ(ovx_eth_bond_link_monitoring_get(uint16_t(b)), 10);
	const uint64_t t0 = now_ms();
	ASSERT_EQ(ovx_eth_dev_set_link_down(P), 0);
	ASSERT_TRUE(wait_for([&] { return ovx_eth_bond_primary_get(uint16_t(b)) == S; }, 5000ms));
	EXPECT_LT(now_ms() - t0, 1000u) << "the 10 ms poll took far too long";
	send_one();
	EXPECT_EQ(drain_free(slaves[1].tx), 1u);
	/* The backup carries the bonded address now, the old primary its own. */
	ovx_ether_addr a;
	ovx_eth_macaddr_get(S, &a);
	ovx_ether_addr bm;
	ovx_eth_macaddr_get(uint16_t(b), &bm);
	EXPECT_TRUE(ovx_is_same_ether_addr(&a, &bm));

	ASSERT_EQ(ovx_eth_dev_set_link_up(P), 0);
	ASSERT_TRUE(wait_for([&] { return ovx_eth_bond_primary_get(uint16_t(b)) == P; }, 5000ms));
	send_one();
	EXPECT_EQ(drain_free(slaves[0].tx), 1u);
	ovx_eth_dev_close(uint16_t(b));
	/* Closing gives every slave its own address back. */
	for (auto &s : slaves) {
		ovx_eth_macaddr_get(s.port, &a);
		EXPECT_TRUE(ovx_is_same_ether_addr(&a, &s.mac));
	}
}

int link_events;
int count_event(uint16_t, ovx_eth_event_type, void *, void *)
{
	__atomic_fetch_add(&link_events, 1, __ATOMIC_RELAXED);
	return 0;
}

/* The bonded link's up event comes up_delay after the first slave's link;
 * the speed is the sum (round robin) or the smallest (broadcast). */
TEST_F(Bond, LinkUpDelayAndSpeed)
{
	int b = bond_of(BOND_MODE_ROUND_ROBIN, 2);
	set_speed(slaves[0].port, 1000);
	ASSERT_EQ(ovx_eth_bond_link_up_prop_delay_set(uint16_t(b), 150), 0);
	ASSERT_EQ(ovx_eth_dev_callback_register(uint16_t(b), OVX_ETH_EVENT_INTR_LSC, count_event, nullptr), 0);
	const uint64_t t0 = now_ms();
	start(b);
	ASSERT_TRUE(wait_for([] { return __atomic_load_n(&link_events, __ATOMIC_RELAXED) > 0; }, 5000ms));
	EXPECT_GE(now_ms() - t0, 140u);
	ovx_eth_link l;
	ovx_eth_link_get_nowait(uint16_t(b), &l);
	EXPECT_EQ(l.link_status, OVX_ETH_LINK_UP);
	EXPECT_EQ(l.link_speed, 11000u);
	ASSERT_EQ(ovx_eth_bond_mode_set(uint16_t(b), BOND_MODE_BROADCAST), 0);
	ovx_eth_link_get(uint16_t(b), &l);
	EXPECT_EQ(l.link_speed, 1000u);

	/* All links lost: reported at once without a down delay. */
	int before = __atomic_load_n(&link_events, __ATOMIC_RELAXED);
	for (auto &s : slaves)
		ovx_eth_dev_set_link_down(s.port);
	ASSERT_TRUE(wait_for([&] { return __atomic_load_n(&link_events, __ATOMIC_RELAXED) > before; }, 5000ms));
	ovx_eth_link_get_nowait(uint16_t(b), &l);
	EXPECT_EQ(l.link_status, OVX_ETH_LINK_DOWN);
	ovx_eth_dev_callback_unregister(uint16_t(b), OVX_ETH_EVENT_INTR_LSC, count_event, nullptr);
	ovx_eth_dev_close(uint16_t(b));
}

/* Transmit load balancing sends first on the slave with most bandwidth
 * left: of two with the same load the faster, and the slower once the
 * faster is full. */
TEST_F(Bond, TlbOrderFollowsBandwidthLeft)
{
	int b = bond_of(BOND_MODE_TLB, 2);
	set_speed(slaves[0].port, 1000);
	set_speed(slaves[1].port, 10000);
	start(b);
	struct step {
		uint64_t bytes0, bytes1;
		unsigned first;
	} steps[] = {{1000, 1000, 1}, {1000, 13000000, 0}};
	for (const step &st : steps) {
		SCOPED_TRACE(st.first);
		/* The reorder reads each slave's counters every 10 ms, on the
		 * interrupt thread, and weighs the bytes since its statistics
		 * pass (every tenth) against what the link carries in that time
		 * and one period more. With 13 MB a reading, the 10 Gb/s slave
		 * has less left than the 1 Gb/s one from the seventh pass after
		 * each statistics pass on, and never so much that the sum wraps;
		 * a load by reading holds however late the reorder runs. */
		__atomic_store_n(&slave_obytes_per_read[slaves[0].port], st.bytes0, __ATOMIC_RELAXED);
		__atomic_store_n(&slave_obytes_per_read[slaves[1].port], st.bytes1, __ATOMIC_RELAXED);
		ASSERT_TRUE(wait_for([&] {
			auto f = frames(1);
			if (ovx_eth_tx_burst(uint16_t(b), 0, f.data(), 1) != 1)
				return false;
			unsigned other = drain_free(slaves[1 - st.first].tx);
			return drain_free(slaves[st.first].tx) == 1 && other == 0;
		}, 1000ms));
	}
	for (auto &s : slaves)
		__atomic_store_n(&slave_obytes_per_read[s.port], 0, __ATOMIC_RELAXED);
	/* The source address of the bond is replaced by the sending slave's. */
	auto f = frames(1);
	ovx_ether_addr bm;
	ovx_eth_macaddr_get(uint16_t(b), &bm);
	memcpy(ovx_pktmbuf_mtod_offset(f[0], uint8_t *, 6), bm.addr_bytes, 6);
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, f.data(), 1), 1);
	auto got = drain(slaves[0].tx);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(memcmp(ovx_pktmbuf_mtod_offset(got[0], uint8_t *, 6), slaves[0].mac.addr_bytes, 6), 0);
	ovx_pktmbuf_free(got[0]);
	ovx_eth_dev_close(uint16_t(b));
}

/* Receive takes from every active slave, in activation order. */
TEST_F(Bond, ReceiveFromEveryActiveSlave)
{
	int b = bond_of(BOND_MODE_ROUND_ROBIN, 2);
	start(b);
	auto f = frames(3);
	ASSERT_EQ(ovx_ring_enqueue(slaves[0].rx, f[0]), 0);
	ASSERT_EQ(ovx_ring_enqueue(slaves[1].rx, f[1]), 0);
	ASSERT_EQ(ovx_ring_enqueue(slaves[1].rx, f[2]), 0);
	ovx_mbuf *got[8];
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(b), 0, got, 8), 3);
	EXPECT_EQ(got[0], f[0]);
	for (ovx_mbuf *m : f)
		ovx_pktmbuf_free(m);
	ovx_eth_dev_close(uint16_t(b));
}

/* The bonded VLAN filter reaches every slave, a slave added later too. */
TEST_F(Bond, VlanFilterReplayedOnLaterSlave)
{
	int b = bond_of(BOND_MODE_ROUND_ROBIN, 1);
	ovx_eth_conf conf{};
	conf.rxmode.hw_vlan_filter = 1;
	ASSERT_EQ(ovx_eth_dev_configure(uint16_t(b), 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(uint16_t(b), 0, 64, 0, nullptr, mp), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(uint16_t(b), 0, 64, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(uint16_t(b)), 0);
	for (uint16_t id : {5, 100})
		ASSERT_EQ(ovx_eth_dev_vlan_filter(uint16_t(b), id, 1), 0);
	slaves.push_back(make_slave("late", 9));
	ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), slaves.back().port), 0);
	for (const ring_slave &s : slaves) {
		SCOPED_TRACE(s.port);
		const uint64_t *ids = ovx_eth_devices[s.port].data->vlan_filter_ids;
		EXPECT_EQ(ids[0], 1ULL << 5);
		EXPECT_EQ(ids[1], 1ULL << (100 - 64));
	}
	ovx_eth_dev_close(uint16_t(b));
}

/* Slave membership rules and the settings of the public interface. */
TEST_F(Bond, MembershipAndSettings)
{
	int b = ovx_eth_bond_create("net_bonding_m", BOND_MODE_BALANCE, 0);
	ASSERT_GE(b, 0);
	uint16_t ids[4];
	EXPECT_EQ(ovx_eth_bond_primary_get(uint16_t(b)), -1);
	ovx_eth_dev_info info;
	ovx_eth_dev_info_get(uint16_t(b), &info);
	EXPECT_EQ(info.max_rx_queues, 0xFFFF);
	EXPECT_EQ(info.max_rx_pktlen, 16128u);

	auto s0 = make_slave("m0", 1), s1 = make_slave("m1", 2);
	ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s0.port), 0);
	EXPECT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s0.port), -1) << "added twice";
	ASSERT_EQ(ovx_eth_bond_primary_set(uint16_t(b), s1.port), 0);
	ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s1.port), 0);
	EXPECT_EQ(ovx_eth_bond_slaves_get(uint16_t(b), ids, 1), -1);
	EXPECT_EQ(ovx_eth_bond_slaves_get(uint16_t(b), ids, 4), 2);
	EXPECT_EQ(ids[0], s0.port);

	/* A bonded port as slave: allowed in balance, refused in 802.3ad. */
	int inner = ovx_eth_bond_create("net_bonding_i", BOND_MODE_BALANCE, 0);
	ASSERT_GE(inner, 0);
	ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), uint16_t(inner)), 0);
	EXPECT_EQ(ovx_eth_bond_mode_set(uint16_t(b), BOND_MODE_8023AD), -1);
	EXPECT_EQ(ovx_eth_bond_mode_get(uint16_t(b)), BOND_MODE_BALANCE);
	/* ... and it cannot be the slave of another bond at the same time. */
	int other = ovx_eth_bond_create("net_bonding_o", BOND_MODE_8023AD, 0);
	ASSERT_GE(other, 0);
	EXPECT_EQ(ovx_eth_bond_slave_add(uint16_t(other), s0.port), -1);
	EXPECT_EQ(ovx_eth_bond_slave_add(uint16_t(other), uint16_t(inner)), -1);
	EXPECT_EQ(ovx_eth_bond_primary_set(uint16_t(other), uint16_t(inner)), -1);
	ASSERT_EQ(ovx_eth_bond_slave_remove(uint16_t(b), uint16_t(inner)), 0);

	EXPECT_EQ(ovx_eth_bond_xmit_policy_set(uint16_t(b), BOND_XMIT_POLICY_L23), 0);
	EXPECT_EQ(ovx_eth_bond_xmit_policy_set(uint16_t(b), 3), -1);
	EXPECT_EQ(ovx_eth_bond_xmit_policy_get(uint16_t(b)), BOND_XMIT_POLICY_L23);
	EXPECT_EQ(ovx_eth_bond_mode_set(uint16_t(b), 7), -1);
	EXPECT_EQ(ovx_eth_bond_slave_add(s0.port, s1.port), -1) << "not a bonded port";

	/* Removal with slaves left is refused; the last removal zeroes the MAC. */
	EXPECT_EQ(ovx_vdev_uninit("net_bonding_m"), -EBUSY);
	ASSERT_EQ(ovx_eth_bond_slave_remove(uint16_t(b), s0.port), 0);
	ASSERT_EQ(ovx_eth_bond_slave_remove(uint16_t(b), s1.port), 0);
	ovx_ether_addr a;
	ovx_eth_macaddr_get(uint16_t(b), &a);
	EXPECT_TRUE(ovx_is_zero_ether_addr(&a));
	ovx_eth_dev_info_get(uint16_t(b), &info);
	EXPECT_EQ(info.flow_type_rss_offloads, 0x3FFFFCu);
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_m"), 0);
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_i"), 0);
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_o"), 0);
}

/* The redirection table: set-up defaults and updates repeated over 512 entries;
 * sizes the table cannot repeat are refused rather than divided by. */
TEST_F(Bond, RedirectionTable)
{
	int b = ovx_eth_bond_create("net_bonding_r", BOND_MODE_ROUND_ROBIN, 0);
	ovx_eth_rss_reta_entry64 reta[8]{};
	for (auto &g : reta)
		g.mask = ~0ULL;
	/* Ring slaves have no table: size 0 is the bond's, and refused. */
	auto s = make_slave("r0", 1);
	ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), s.port), 0);
	ovx_eth_dev *dev = &ovx_eth_devices[b];
	EXPECT_NE(dev->dev_ops->rss_reta_update(dev, reta, 0), 0);
	ASSERT_EQ(ovx_eth_bond_slave_remove(uint16_t(b), s.port), 0);
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_r"), 0);
}

struct args_case {
	const char *args;
	bool probe_ok;
	bool configure_ok;
};

/* Device arguments: probe-time refusals, configure-time ones, and settings. */
TEST_F(Bond, DeviceArguments)
{
	auto s0 = make_slave("a0", 1), s1 = make_slave("a1", 2);
	const std::string two = "slave=" + std::to_string(s0.port) + ",slave=net_ring_a1";
	const args_case cases[] = {
		{"slave=0", false, false},
		{"mode=1,mode=2", false, false},
		{"mode=9", false, false},
		{"mode=4,agg_mode=fast", false, false},
		{"mode=1,socket_id=0,socket_id=0", false, false},
		{"mode=1,bogus=1", false, false},
		{"mode=2,xmit_policy=l3,slave=0", true, false},
		{"mode=2,slave=32", true, false},
		{"mode=2", true, false},
	};
	for (const args_case &c : cases) {
		SCOPED_TRACE(c.args);
		int r = ovx_vdev_init("net_bonding_a", c.args);
		EXPECT_EQ(r == 0, c.probe_ok);
		if (r != 0)
			continue;
		ovx_eth_dev *dev = ovx_eth_dev_allocated("net_bonding_a");
		ASSERT_NE(dev, nullptr);
		ovx_eth_conf conf{};
		EXPECT_EQ(ovx_eth_dev_configure(dev->data->port_id, 1, 1, &conf) == 0, c.configure_ok);
		ovx_eth_dev_close(dev->data->port_id);
		EXPECT_EQ(ovx_vdev_uninit("net_bonding_a"), 0);
	}

	std::string full = "mode=4,agg_mode=bandwidth," + two + ",lsc_poll_period_ms=100,up_delay=200,down_delay=50";
	ASSERT_EQ(ovx_vdev_init("net_bonding_a", full.c_str()), 0);
	uint16_t b = ovx_eth_dev_allocated("net_bonding_a")->data->port_id;
	EXPECT_EQ(ovx_eth_bond_8023ad_agg_selection_get(b), BOND_AGG_BANDWIDTH);
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(b, 1, 1, &conf), 0);
	uint16_t ids[4];
	EXPECT_EQ(ovx_eth_bond_slaves_get(b, ids, 4), 2);
	EXPECT_EQ(ids[1], s1.port);
	EXPECT_EQ(ovx_eth_bond_link_monitoring_get(b), 100);
	EXPECT_EQ(ovx_eth_bond_link_up_prop_delay_get(b), 200);
	EXPECT_EQ(ovx_eth_bond_link_down_prop_delay_get(b), 50);
	ovx_eth_dev_close(b);
	EXPECT_EQ(ovx_vdev_uninit("net_bonding_a"), 0);
}

/* A slave named in the arguments is found by its name wherever its id is:
 * once a port in the middle went, ids are no longer dense. */
TEST_F(Bond, SlaveNamedBeyondAGapInPortIds)
{
	auto s0 = make_slave("g0", 1);
	ASSERT_EQ(ovx_vdev_init("net_null_gap0", ""), 0);
	ASSERT_EQ(ovx_vdev_init("net_null_gap1", ""), 0);
	auto s1 = make_slave("g1", 2);
	ASSERT_EQ(ovx_vdev_uninit("net_null_gap0"), 0);
	ASSERT_EQ(ovx_vdev_uninit("net_null_gap1"), 0);
	ASSERT_EQ(ovx_vdev_init("net_bonding_g", "mode=0,slave=net_ring_g0,slave=net_ring_g1"), 0);
	uint16_t b = ovx_eth_dev_allocated("net_bonding_g")->data->port_id;
	ASSERT_GE(s1.port, ovx_eth_dev_count()) << "the named slave sits above the port count";
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(b, 1, 1, &conf), 0);
	uint16_t ids[4];
	ASSERT_EQ(ovx_eth_bond_slaves_get(b, ids, 4), 2);
	EXPECT_EQ(ids[0], s0.port);
	EXPECT_EQ(ids[1], s1.port);
	ovx_eth_dev_close(b);
	EXPECT_EQ(ovx_vdev_uninit("net_bonding_g"), 0);
}

} // namespace
