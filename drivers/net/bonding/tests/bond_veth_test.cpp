/* 802.3ad between two processes, each in a network namespace of its own,
 * over two veth pairs with packet-socket slaves: both bonds reach
 * collecting and distributing, data crosses, and a slave that goes down
 * leaves the active list within the polling period. Tap slaves report
 * their kernel interface's link changes as events, and an active-backup
 * bond fails over on them. */
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <net/if.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "bond_test_kit.h"
#include "ovx_bus_vdev.h"
#include "test_netns.h"

using namespace std::chrono_literals;

using namespace bond_test;

namespace {

constexpr uint16_t DATA_TYPE = 0x88B5; /* local experimental EtherType */

struct side {
	int bond = -1;
	uint16_t slaves[2] = {};
	ovx_mempool *mp = nullptr;
};

/* The bond over the packet sockets of <prefix>0 and <prefix>1; false on failure. */
bool make_side(side &s, const std::string &prefix)
{
	s.mp = ovx_pktmbuf_pool_create("veth_mp", 4095, 0, 0, 2176, -1);
	if (s.mp == nullptr)
		return false;
	for (unsigned i = 0; i < 2; i++) {
		std::string name = "net_af_packet_" + prefix + std::to_string(i);
		std::string args = "iface=" + prefix + std::to_string(i);
		if (ovx_vdev_init(name.c_str(), args.c_str()) != 0)
			return false;
		s.slaves[i] = ovx_eth_dev_allocated(name.c_str())->data->port_id;
	}
	s.bond = ovx_eth_bond_create(("net_bonding_" + prefix).c_str(), BOND_MODE_8023AD, 0);
	if (s.bond < 0)
		return false;
	ovx_eth_bond_8023ad_conf c = fast_conf();
	if (ovx_eth_bond_8023ad_setup(uint16_t(s.bond), &c) != 0)
		return false;
	for (uint16_t p : s.slaves)
		if (ovx_eth_bond_slave_add(uint16_t(s.bond), p) != 0)
			return false;
	return start_port(uint16_t(s.bond), s.mp, 256) == 0;
}

uint8_t state_of(const side &s, uint16_t slave, bool partner)
{
	struct ovx_eth_bond_8023ad_slave_info info{};
	if (ovx_eth_bond_8023ad_slave_info(uint16_t(s.bond), slave, &info) != 0)
		return 0;
	return partner ? info.partner_state : info.actor_state;
}

/* Both slaves distributing and their partners too. */
bool synced(const side &s)
{
	for (uint16_t p : s.slaves)
		if ((state_of(s, p, false) & SYNCED) != SYNCED || (state_of(s, p, true) & SYNCED) != SYNCED)
			return false;
	return true;
}

/* One round of the bursts the mode needs; counts received data frames. */
unsigned pump_once(const side &s)
{
	ovx_mbuf *m[32];
	unsigned data = 0;
	uint16_t n = ovx_eth_rx_burst(uint16_t(s.bond), 0, m, 32);
	for (uint16_t i = 0; i < n; i++) {
		const uint8_t *p = ovx_pktmbuf_mtod(m[i], const uint8_t *);
		if (m[i]->data_len >= 14 && (p[12] << 8 | p[13]) == DATA_TYPE)
			data++;
		ovx_pktmbuf_free(m[i]);
	}
	ovx_eth_tx_burst(uint16_t(s.bond), 0, nullptr, 0);
	return data;
}

/* Sends a burst of data frames to `dst`; how many left. */
uint16_t send_data(const side &s, const ovx_ether_addr &dst, unsigned n)
{
	ovx_mbuf *m[16];
	ovx_ether_addr src;
	ovx_eth_macaddr_get(uint16_t(s.bond), &src);
	for (unsigned i = 0; i < n; i++) {
		uint8_t f[64] = {};
		memcpy(f, dst.addr_bytes, 6);
		memcpy(f + 6, src.addr_bytes, 6);
		f[12] = DATA_TYPE >> 8;
		f[13] = DATA_TYPE & 0xFF;
		f[14] = uint8_t(i);
		m[i] = frame_buf(s.mp, f, sizeof(f));
	}
	uint16_t sent = ovx_eth_tx_burst(uint16_t(s.bond), 0, m, uint16_t(n));
	for (unsigned i = sent; i < n; i++)
		ovx_pktmbuf_free(m[i]);
	return sent;
}

/* The far side: its own namespace, given the veth ends by the test.
 * Exit status 0 once it is synced and received 16 data frames. */
int far_side(int ready_fd, int go_fd)
{
	if (unshare(CLONE_NEWNET) != 0)
		return 10;
	char c = 'r';
	if (write(ready_fd, &c, 1) != 1 || read(go_fd, &c, 1) != 1)
		return 11;
	for (const char *ifc : {"kvc0", "kvc1"})
		if (ovx_test::run_program({"ip", "link", "set", ifc, "up"}) != 0)
			return 12;
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128);
	if (args.init() < 0)
		return 13;
	side s;
	if (!make_side(s, "kvc"))
		return 14;
	unsigned data = 0;
	const uint64_t end = now_ms() + 15000;
	bool in_sync = false;
	while (now_ms() < end) {
		data += pump_once(s);
		in_sync = in_sync || synced(s);
		if (in_sync && data >= 16)
			break;
		usleep(1000);
	}
	/* Keep the protocol running a little so the other side sees the end. */
	for (uint64_t t = now_ms() + 300; now_ms() < t; usleep(1000))
		pump_once(s);
	return in_sync ? (data >= 16 ? 0 : 21) : 20;
}

TEST(BondVeth, TwoProcessesReachDistributingOverVethPairs)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root";
	if (!ovx_test::have_ip_tool())
		GTEST_SKIP() << "needs the ip tool";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	auto p0 = std::make_unique<ovx_test::veth_pair>("kvb0", "kvc0");
	auto p1 = std::make_unique<ovx_test::veth_pair>("kvb1", "kvc1");
	ASSERT_TRUE(p0->ok() && p1->ok());

	int ready[2], go[2];
	ASSERT_EQ(pipe(ready), 0);
	ASSERT_EQ(pipe(go), 0);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(far_side(ready[1], go[0]));
	auto reap = [&] {
		int st = 0;
		for (int i = 0; i < 200; i++) {
			if (waitpid(pid, &st, WNOHANG) == pid)
				return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
			usleep(100 * 1000);
		}
		kill(pid, SIGKILL);
		waitpid(pid, &st, 0);
		return -2;
	};
	char c;
	ASSERT_EQ(read(ready[0], &c, 1), 1);
	for (const char *ifc : {"kvc0", "kvc1"})
		ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", ifc, "netns", std::to_string(pid)}), 0);
	ASSERT_EQ(write(go[1], &c, 1), 1);

	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128);
	ASSERT_GE(args.init(), 0);
	side s;
	ASSERT_TRUE(make_side(s, "kvb"));
	bool in_sync = false;
	int status = -3;
	const uint64_t end = now_ms() + 15000;
	while (now_ms() < end) {
		pump_once(s);
		if (!in_sync && synced(s))
			in_sync = true;
		if (in_sync) {
			/* The far bond's address is that of its first slave, our
			 * first slave's partner system. */
			struct ovx_eth_bond_8023ad_slave_info info{};
			ASSERT_EQ(ovx_eth_bond_8023ad_slave_info(uint16_t(s.bond), s.slaves[0], &info), 0);
			ovx_ether_addr dst;
			memcpy(dst.addr_bytes, info.partner.system, 6);
			send_data(s, dst, 16);
		}
		int st;
		if (waitpid(pid, &st, WNOHANG) == pid) {
			status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
			break;
		}
		usleep(2000);
	}
	if (status == -3)
		status = reap();
	EXPECT_TRUE(in_sync);
	EXPECT_EQ(status, 0) << "the far side: 20 never synced, 21 got no data";

	/* A slave that goes down leaves within the 10 ms polling period. The
	 * period is checked as set; the clock's bound is loose, as it also
	 * counts the time the threads spent descheduled on a loaded machine. */
	EXPECT_EQ(ovx_eth_bond_link_monitoring_get(uint16_t(s.bond)), 10);
	const uint64_t t0 = now_ms();
	ovx_eth_dev_stop(s.slaves[1]);
	EXPECT_TRUE(wait_for([&] { return active_count(uint16_t(s.bond)) == 1; }, 5000ms));
	EXPECT_LT(now_ms() - t0, 1000u);
	ovx_eth_dev_stop(uint16_t(s.bond));
	ovx_eth_dev_close(uint16_t(s.bond));
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_kvb"), 0);
	for (unsigned i = 0; i < 2; i++) {
		ovx_eth_dev_close(s.slaves[i]);
		EXPECT_EQ(ovx_vdev_uninit(("net_af_packet_kvb" + std::to_string(i)).c_str()), 0);
	}
}

/* A tap interface taken down by the kernel side moves the traffic to the
 * backup at once (link events, no polling); back up, it is active again. */
TEST(BondTap, KernelLinkDownFailsOver)
{
	if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
		GTEST_SKIP() << "needs root and /dev/net/tun";
	if (!ovx_test::have_ip_tool())
		GTEST_SKIP() << "needs the ip tool";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128);
	ASSERT_GE(args.init(), 0);
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_mp", 1023, 0, 0, 2176, -1);
	ASSERT_NE(mp, nullptr);
	uint16_t taps[2];
	for (unsigned i = 0; i < 2; i++) {
		std::string name = "net_tap_bt" + std::to_string(i);
		ASSERT_EQ(ovx_vdev_init(name.c_str(), ("iface=kvbt" + std::to_string(i)).c_str()), 0);
		taps[i] = ovx_eth_dev_allocated(name.c_str())->data->port_id;
	}
	int b = ovx_eth_bond_create("net_bonding_tap", BOND_MODE_ACTIVE_BACKUP, 0);
	ASSERT_GE(b, 0);
	for (uint16_t t : taps)
		ASSERT_EQ(ovx_eth_bond_slave_add(uint16_t(b), t), 0);
	ASSERT_EQ(start_port(uint16_t(b), mp), 0);
	ASSERT_TRUE(wait_for([&] { return active_count(uint16_t(b)) == 2; }, 5000ms));
	ASSERT_EQ(ovx_eth_bond_primary_get(uint16_t(b)), taps[0]);

	const uint64_t t0 = now_ms();
	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", "kvbt0", "down"}), 0);
	ASSERT_TRUE(wait_for([&] { return ovx_eth_bond_primary_get(uint16_t(b)) == taps[1]; }, 5000ms));
	/* Loose: a link event, not a poll, moves it; the clock also counts
	 * the threads' time descheduled on a loaded machine. */
	EXPECT_LT(now_ms() - t0, 1000u);
	EXPECT_EQ(active_count(uint16_t(b)), 1);
	ovx_eth_stats before{}, after{};
	ovx_eth_stats_get(taps[1], &before);
	uint8_t f[64] = {0x02, 0, 0, 0, 0, 0x42, 0x02, 0, 0, 0, 0, 0x43, 0x88, 0xB5};
	ovx_mbuf *m = frame_buf(mp, f, sizeof(f));
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(b), 0, &m, 1), 1);
	ovx_eth_stats_get(taps[1], &after);
	EXPECT_EQ(after.opackets, before.opackets + 1) << "the frame left by the backup";

	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", "kvbt0", "up"}), 0);
	EXPECT_TRUE(wait_for([&] { return active_count(uint16_t(b)) == 2; }, 5000ms));
	EXPECT_EQ(ovx_eth_bond_primary_get(uint16_t(b)), taps[1]) << "no user-chosen primary to return to";

	ovx_eth_dev_stop(uint16_t(b));
	ovx_eth_dev_close(uint16_t(b));
	EXPECT_EQ(ovx_eth_bond_free("net_bonding_tap"), 0);
	for (unsigned i = 0; i < 2; i++) {
		ovx_eth_dev_close(taps[i]);
		EXPECT_EQ(ovx_vdev_uninit(("net_tap_bt" + std::to_string(i)).c_str()), 0);
	}
}

} // namespace
