/*
 * The tap port against the real kernel. Every test moves its process into
 * a network namespace of its own (gone when the process ends), so it only
 * ever sees the interfaces it created. Needs root and /dev/net/tun.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ovx_bus_vdev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_netns.h"
#include "test_port.h"
#include "test_port_conformance.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

const uint8_t FIXED0[6] = {0x00, 0x64, 0x74, 0x61, 0x70, 0x00};

class TapPort : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
			GTEST_SKIP() << "needs root and /dev/net/tun (network namespaces, tap interfaces)";
		/* Also turns IPv6 chatter off on new interfaces. */
		int r = ovx_test::enter_net_namespace();
		ASSERT_EQ(r, 0) << strerror(-r);
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0);
		sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
		ASSERT_GE(sock, 0);
	}
	void TearDown() override
	{
		if (sock >= 0)
			close(sock);
	}

	int ifreq_call(const char *ifname, unsigned long req, ifreq *ifr)
	{
		snprintf(ifr->ifr_name, IFNAMSIZ, "%s", ifname);
		return ioctl(sock, req, ifr);
	}
	bool kernel_mac(const char *ifname, uint8_t out[6])
	{
		ifreq ifr{};
		if (ifreq_call(ifname, SIOCGIFHWADDR, &ifr) < 0)
			return false;
		memcpy(out, ifr.ifr_hwaddr.sa_data, 6);
		return true;
	}
	int kernel_mtu(const char *ifname)
	{
		ifreq ifr{};
		return ifreq_call(ifname, SIOCGIFMTU, &ifr) < 0 ? -1 : ifr.ifr_mtu;
	}
	void kernel_flags(const char *ifname, short set, short clear)
	{
		ifreq ifr{};
		ASSERT_EQ(ifreq_call(ifname, SIOCGIFFLAGS, &ifr), 0);
		ifr.ifr_flags = short((ifr.ifr_flags | set) & ~clear);
		ASSERT_EQ(ifreq_call(ifname, SIOCSIFFLAGS, &ifr), 0);
	}

	static uint16_t port_of(const char *name)
	{
		ovx_eth_dev *dev = ovx_eth_dev_allocated(name);
		return dev != nullptr ? dev->data->port_id : uint16_t(0xFFFF);
	}

	/* Configures, sets up and starts one queue pair. */
	static int start_port(uint16_t port, ovx_mempool *mp, const ovx_eth_conf &conf)
	{
		ovx_test::port_options o;
		o.conf = conf;
		return ovx_test::setup_port(port, mp, o);
	}

	/* A packet socket on the interface, seeing what the port writes. */
	static int packet_socket(const char *ifname)
	{
		int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
		if (fd < 0)
			return -1;
		sockaddr_ll sll{};
		sll.sll_family = AF_PACKET;
		sll.sll_protocol = htons(ETH_P_ALL);
		sll.sll_ifindex = int(if_nametoindex(ifname));
		if (bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof(sll)) < 0) {
			close(fd);
			return -1;
		}
		/* Only a wait for a frame that must come: room for a loaded machine. */
		timeval tv{10, 0};
		setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
		return fd;
	}

	int sock = -1;
};

/* Ethernet / IPv4 (with `nop_words` words of options) / UDP, with correct
 * checksums or zeroed ones. */
std::vector<uint8_t> udp_frame(const uint8_t dst[6], uint16_t dport, size_t payload, bool sums = true,
			       uint8_t nop_words = 0)
{
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x22};
	const uint8_t saddr[4] = {10, 0, 0, 1}, daddr[4] = {10, 0, 0, 2};
	test_frame f;
	f.eth(0x0800, dst, src).ipv4_hdr(17, saddr, daddr, nop_words).udp_ports(0x3039, dport);
	for (size_t i = 0; i < payload; i++)
		f.u8(uint8_t(i * 7 + 1));
	f.finish(sums, sums);
	return f.b;
}

/* Offsets in an Ethernet / plain IPv4 / UDP frame. */
constexpr size_t ETH_TYPE = 12;           /* high byte of the EtherType */
constexpr size_t IP_PROTO = 14 + 9;
constexpr size_t UDP_DPORT = 14 + 20 + 2;

/* Receives bursts until a frame to UDP port `dport` arrives (or 2 s). */
ovx_mbuf *rx_until(uint16_t port, uint16_t dport, unsigned burst = 32)
{
	ovx_mbuf *hit = nullptr;
	ovx_test::wait_for([&] {
		ovx_mbuf *pk[32];
		uint16_t n = ovx_eth_rx_burst(port, 0, pk, uint16_t(burst));
		for (uint16_t i = 0; i < n; i++) {
			const uint8_t *d = ovx_pktmbuf_mtod(pk[i], const uint8_t *);
			if (hit == nullptr && pk[i]->data_len >= UDP_DPORT + 2 && d[ETH_TYPE] == 0x08 &&
			    d[IP_PROTO] == IPPROTO_UDP && (d[UDP_DPORT] << 8 | d[UDP_DPORT + 1]) == dport)
				hit = pk[i];
			else
				ovx_pktmbuf_free(pk[i]);
		}
		return hit != nullptr;
	}, 2s);
	return hit;
}

TEST_F(TapPort, InterfaceNamesMacsAndRemoval)
{
	/* A named device still consumes a unit number. */
	ASSERT_EQ(ovx_vdev_init("net_tap0", ""), 0);
	ASSERT_EQ(ovx_vdev_init("net_tap1", "iface=kvtap,mac=FIXED"), 0);
	ASSERT_EQ(ovx_vdev_init("net_tap2", "mac=00:11:22:33:44:55"), 0);
	EXPECT_NE(if_nametoindex("dtap0"), 0u);
	EXPECT_NE(if_nametoindex("kvtap"), 0u);
	EXPECT_NE(if_nametoindex("dtap2"), 0u);

	uint8_t mac[6];
	ASSERT_TRUE(kernel_mac("kvtap", mac));
	EXPECT_EQ(memcmp(mac, FIXED0, 6), 0);
	ovx_ether_addr a;
	ovx_eth_macaddr_get(port_of("net_tap1"), &a);
	EXPECT_EQ(memcmp(a.addr_bytes, FIXED0, 6), 0);
	/* An address value is not "fixed": random, unicast, locally administered. */
	ASSERT_TRUE(kernel_mac("dtap2", mac));
	EXPECT_EQ(mac[0] & 0x03, 0x02);
	ovx_eth_macaddr_get(port_of("net_tap2"), &a);
	EXPECT_EQ(memcmp(a.addr_bytes, mac, 6), 0);
	EXPECT_EQ(kernel_mtu("kvtap"), 1500);

	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_of("net_tap1"), &info);
	EXPECT_EQ(info.if_index, if_nametoindex("kvtap"));
	EXPECT_EQ(info.max_rx_queues, 16);

	/* Removal takes the interface away and gives the port id back. */
	uint16_t id = port_of("net_tap1");
	ASSERT_EQ(ovx_vdev_uninit("net_tap1"), 0);
	EXPECT_EQ(if_nametoindex("kvtap"), 0u);
	ASSERT_EQ(ovx_vdev_init("net_tap3", "iface=kvtap2"), 0);
	EXPECT_EQ(port_of("net_tap3"), id);
	for (const char *n : {"net_tap0", "net_tap2", "net_tap3"})
		EXPECT_EQ(ovx_vdev_uninit(n), 0);
	EXPECT_EQ(if_nametoindex("dtap0"), 0u);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
}

TEST_F(TapPort, ProbeFailuresLeaveNothingBehind)
{
	/* A remote that does not exist fails the probe. */
	EXPECT_NE(ovx_vdev_init("net_tap0", "iface=kvrem,remote=nosuchif0"), 0);
	EXPECT_EQ(if_nametoindex("kvrem"), 0u);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	/* An unknown key makes every key ignored, not the probe fail. */
	ASSERT_EQ(ovx_vdev_init("net_tap1", "iface=kvbad,bogus=1"), 0);
	EXPECT_EQ(if_nametoindex("kvbad"), 0u);
	EXPECT_NE(if_nametoindex("dtap1"), 0u);
	EXPECT_EQ(ovx_vdev_uninit("net_tap1"), 0);
	/* The kernel holds 15 characters of a name: a longer one would be cut
	 * and could name another port's interface. */
	EXPECT_EQ(ovx_vdev_init("net_tap2", "iface=kvlong6789012345"), -EINVAL);
	EXPECT_EQ(if_nametoindex("kvlong678901234"), 0u);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	ASSERT_EQ(ovx_vdev_init("net_tap3", "iface=kvlong678901234"), 0);
	EXPECT_NE(if_nametoindex("kvlong678901234"), 0u);
	EXPECT_EQ(ovx_vdev_uninit("net_tap3"), 0);
}

/* Sends `flows` UDP flows on packet socket ps (closed here); how many the
 * port's queue 0 receives within 10 s. */
int flows_received(int ps, uint16_t port, int flows, uint16_t base)
{
	if (ps < 0)
		return -1;
	for (int i = 0; i < flows; i++) {
		std::vector<uint8_t> f = udp_frame(FIXED0, uint16_t(base + i), 10);
		f[14 + 20 + 0] = uint8_t(i); /* source port too: flows spread by hash */
		if (send(ps, f.data(), f.size(), 0) != ssize_t(f.size()))
			break;
	}
	close(ps);
	int got = 0;
	ovx_test::wait_for([&] {
		ovx_mbuf *pk[32];
		uint16_t n = ovx_eth_rx_burst(port, 0, pk, 32);
		for (uint16_t i = 0; i < n; i++) {
			const uint8_t *d = ovx_pktmbuf_mtod(pk[i], const uint8_t *);
			if (pk[i]->data_len >= UDP_DPORT + 2 && d[IP_PROTO] == IPPROTO_UDP &&
			    (d[UDP_DPORT] << 8 | d[UDP_DPORT + 1]) >= base)
				got++;
			ovx_pktmbuf_free(pk[i]);
		}
		return got >= flows;
	}, 10s);
	return got;
}

TEST_F(TapPort, AnInterfaceIsNeverShared)
{
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_excl", 256, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(ovx_vdev_init("net_tap0", "iface=kvown,mac=fixed"), 0);
	const uint16_t port = port_of("net_tap0");
	ovx_eth_conf conf{};
	ASSERT_EQ(start_port(port, mp, conf), 0);

	/* A second port naming the interface is refused before it touches it. */
	EXPECT_EQ(ovx_vdev_init("net_tap1", "iface=kvown"), -EBUSY);
	EXPECT_EQ(ovx_eth_dev_allocated("net_tap1"), nullptr);
	ifreq ifr{};
	ASSERT_EQ(ifreq_call("kvown", SIOCGIFFLAGS, &ifr), 0);
	EXPECT_TRUE(ifr.ifr_flags & IFF_UP) << "the first port's link went down";
	ovx_eth_link link{};
	ovx_eth_link_get_nowait(port, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
	/* No foreign queue joined: every flow still reaches the one queue. */
	EXPECT_EQ(flows_received(packet_socket("kvown"), port, 16, 9000), 16);

	/* A further queue joins only the interface the port made: here its
	 * name has gone to another interface meanwhile. */
	if (ovx_test::have_ip_tool()) {
		ASSERT_EQ(ovx_vdev_init("net_tap2", "iface=kvmv"), 0);
		const uint16_t p2 = port_of("net_tap2");
		ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", "kvmv", "name", "kvmoved"}), 0);
		ASSERT_EQ(ovx_test::run_program({"ip", "tuntap", "add", "dev", "kvmv", "mode", "tap",
						  "multi_queue"}),
			  0);
		ASSERT_EQ(ovx_eth_dev_configure(p2, 2, 2, &conf), 0);
		EXPECT_EQ(ovx_eth_rx_queue_setup(p2, 0, 64, 0, nullptr, mp), 0);
		EXPECT_NE(ovx_eth_rx_queue_setup(p2, 1, 64, 0, nullptr, mp), 0);
		EXPECT_NE(ovx_eth_tx_queue_setup(p2, 1, 64, 0, nullptr), 0);
		EXPECT_EQ(ovx_test::run_program({"ip", "tuntap", "del", "dev", "kvmv", "mode", "tap",
						  "multi_queue"}),
			  0);
		EXPECT_EQ(ovx_vdev_uninit("net_tap2"), 0);
	}
	ovx_eth_dev_stop(port);
	ovx_eth_dev_close(port);
	EXPECT_EQ(ovx_vdev_uninit("net_tap0"), 0);
}

TEST_F(TapPort, FramesBothWaysWithChecksumsAndCounters)
{
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_data", 512, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ovx_test::port_options o;
	o.conf.rxmode.hw_ip_checksum = 1;
	ovx_test::test_port tp("net_tap0", "iface=kvdata,mac=fixed", mp, o);
	ASSERT_TRUE(tp.ok()) << tp.error();
	const uint16_t port = tp.id();
	int ps = packet_socket("kvdata");
	ASSERT_GE(ps, 0);

	/* Kernel side to port: a good frame and one with a bad UDP checksum. */
	std::vector<uint8_t> good = udp_frame(FIXED0, 4001, 22);
	std::vector<uint8_t> bad = udp_frame(FIXED0, 4002, 22);
	bad[UDP_DPORT + 4] ^= 0x55; /* the UDP checksum */
	ASSERT_EQ(send(ps, good.data(), good.size(), 0), ssize_t(good.size()));
	ovx_mbuf *m = rx_until(port, 4001);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->pkt_len, good.size());
	EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(m, void *), good.data(), good.size()), 0);
	EXPECT_EQ(m->port, port);
	EXPECT_EQ(m->packet_type & (OVX_PTYPE_L3_MASK | OVX_PTYPE_L4_MASK) & 0xF0u, OVX_PTYPE_L3_IPV4);
	EXPECT_EQ(m->packet_type & OVX_PTYPE_L4_MASK, OVX_PTYPE_L4_UDP);
	EXPECT_EQ(m->ol_flags & PKT_RX_IP_CKSUM_MASK, PKT_RX_IP_CKSUM_GOOD);
	EXPECT_EQ(m->ol_flags & PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_GOOD);
	ovx_pktmbuf_free(m);
	ASSERT_EQ(send(ps, bad.data(), bad.size(), 0), ssize_t(bad.size()));
	m = rx_until(port, 4002);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->ol_flags & PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_BAD);
	ovx_pktmbuf_free(m);

	/* Port to kernel side: plain, and with checksums left to the port. */
	std::vector<uint8_t> plain = udp_frame(FIXED0, 5001, 100);
	std::vector<uint8_t> offl = udp_frame(FIXED0, 5002, 101, false);
	ovx_mbuf *tx[2];
	tx[0] = ovx_pktmbuf_alloc(mp);
	tx[1] = ovx_pktmbuf_alloc(mp);
	ASSERT_TRUE(tx[0] && tx[1]);
	memcpy(ovx_pktmbuf_append(tx[0], uint16_t(plain.size())), plain.data(), plain.size());
	memcpy(ovx_pktmbuf_append(tx[1], uint16_t(offl.size())), offl.data(), offl.size());
	tx[1]->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
	ovx_mbuf_set_l2_len(tx[1], 14);
	ovx_mbuf_set_l3_len(tx[1], 20);
	std::vector<uint8_t> untouched(offl);
	ASSERT_EQ(ovx_eth_tx_burst(port, 0, tx, 2), 2);

	std::vector<uint8_t> want = udp_frame(FIXED0, 5002, 101, true);
	bool seen_plain = false, seen_offl = false;
	for (int i = 0; i < 20 && !(seen_plain && seen_offl); i++) {
		uint8_t buf[2048];
		sockaddr_ll from{};
		socklen_t fl = sizeof(from);
		ssize_t n = recvfrom(ps, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl);
		ASSERT_GT(n, 0) << "frame sent by the port never reached the kernel";
		if (from.sll_pkttype == PACKET_OUTGOING)
			continue;
		if (size_t(n) == plain.size() && memcmp(buf, plain.data(), plain.size()) == 0)
			seen_plain = true;
		if (size_t(n) == want.size() && memcmp(buf, want.data(), want.size()) == 0)
			seen_offl = true;
	}
	EXPECT_TRUE(seen_plain);
	EXPECT_TRUE(seen_offl) << "checksums written by the port are wrong";

	/* Oversized: MTU + 22 goes, MTU + 23 stays with the caller. */
	ovx_mbuf *big[2];
	for (int i = 0; i < 2; i++) {
		big[i] = ovx_pktmbuf_alloc(mp);
		ASSERT_NE(ovx_pktmbuf_append(big[i], uint16_t(1500 + 22 + i)), nullptr);
		memset(ovx_pktmbuf_mtod(big[i], void *), 0xEE, 1522 + i);
	}
	EXPECT_EQ(ovx_eth_tx_burst(port, 0, big, 2), 1);
	ovx_pktmbuf_free(big[1]);

	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port, &st), 0);
	EXPECT_GE(st.ipackets, 2u);
	EXPECT_EQ(st.opackets, 3u);
	EXPECT_EQ(st.obytes, plain.size() + offl.size() + 1522);
	EXPECT_EQ(st.oerrors, 1u);

	/* The kernel counts what the port wrote as received on the tap. */
	ifaddrs *ifa = nullptr;
	ASSERT_EQ(getifaddrs(&ifa), 0);
	bool found = false;
	for (ifaddrs *i = ifa; i != nullptr; i = i->ifa_next) {
		if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET ||
		    strcmp(i->ifa_name, "kvdata") != 0 || i->ifa_data == nullptr)
			continue;
		auto *ks = static_cast<rtnl_link_stats *>(i->ifa_data);
		EXPECT_EQ(ks->rx_packets, st.opackets);
		EXPECT_EQ(ks->rx_bytes, st.obytes);
		found = true;
	}
	freeifaddrs(ifa);
	EXPECT_TRUE(found);

	ovx_eth_stats_reset(port);
	ASSERT_EQ(ovx_eth_stats_get(port, &st), 0);
	EXPECT_EQ(st.opackets + st.ipackets, 0u);
	close(ps);
	tp.close();
	/* Closing gives the receive queue's spare buffers back. */
	EXPECT_EQ(ovx_mempool_in_use_count(mp), 0u);
}

TEST_F(TapPort, FramesLargerThanOneBufferNeedScatter)
{
	ASSERT_EQ(ovx_vdev_init("net_tap0", "iface=kvsg,mac=fixed"), 0);
	uint16_t port = port_of("net_tap0");
	/* 256 bytes behind the headroom, 384 in every further buffer. */
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_sg", 256, 0, 0, 384, 0);
	ASSERT_NE(mp, nullptr);
	std::vector<uint8_t> f = udp_frame(FIXED0, 7001, 800 - 42);
	std::vector<uint8_t> fit = udp_frame(FIXED0, 7002, 256 - 42);

	struct {
		bool scatter;
		uint16_t want_segs;
	} cases[] = {{false, 0}, {true, 3}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.scatter ? "scatter" : "no scatter");
		ovx_eth_conf conf{};
		conf.rxmode.enable_scatter = c.scatter;
		ASSERT_EQ(start_port(port, mp, conf), 0);
		/* Opened once the interface is up: a packet socket reports the
		 * interface going down at its next send. */
		int ps = packet_socket("kvsg");
		ASSERT_GE(ps, 0);
		ASSERT_EQ(send(ps, f.data(), f.size(), 0), ssize_t(f.size()));
		ovx_mbuf *m = rx_until(port, 7001);
		if (c.want_segs == 0) {
			EXPECT_EQ(m, nullptr);
			ovx_eth_stats st{};
			ovx_eth_stats_get(port, &st);
			EXPECT_EQ(st.ierrors, 1u) << "a cut frame counts as an error";
		} else {
			ASSERT_NE(m, nullptr);
			EXPECT_EQ(m->nb_segs, c.want_segs);
			EXPECT_EQ(m->pkt_len, f.size());
			std::vector<uint8_t> got;
			for (ovx_mbuf *s = m; s != nullptr; s = s->next) {
				const uint8_t *d = ovx_pktmbuf_mtod(s, const uint8_t *);
				got.insert(got.end(), d, d + s->data_len);
			}
			EXPECT_EQ(got, f);
			ovx_pktmbuf_free(m);
		}
		/* A frame of exactly the first buffer's room stays in one. */
		ASSERT_EQ(send(ps, fit.data(), fit.size(), 0), ssize_t(fit.size()));
		ovx_mbuf *one = rx_until(port, 7002);
		ASSERT_NE(one, nullptr);
		EXPECT_EQ(one->nb_segs, 1);
		ovx_pktmbuf_free(one);
		close(ps);
		ovx_eth_dev_stop(port);
		ovx_eth_stats_reset(port);
	}
	ovx_eth_dev_close(port);
	EXPECT_EQ(ovx_vdev_uninit("net_tap0"), 0);
}

TEST_F(TapPort, KernelFramesOnlyGoToQueuesThatAreRead)
{
	/* One receive queue, three transmit queues (one per lcore, as the
	 * forwarding application sets them up). */
	ASSERT_EQ(ovx_vdev_init("net_tap0", "iface=kvmq,mac=fixed"), 0);
	uint16_t port = port_of("net_tap0");
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_mq", 256, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port, 1, 3, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 64, 0, nullptr, mp), 0);
	for (uint16_t q = 0; q < 3; q++)
		ASSERT_EQ(ovx_eth_tx_queue_setup(port, q, 64, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(port), 0);
	int ps = packet_socket("kvmq");
	ASSERT_GE(ps, 0);
	/* Many flows: the kernel spreads them by hash over its queues. */
	const int flows = 24;
	for (int i = 0; i < flows; i++) {
		std::vector<uint8_t> f = udp_frame(FIXED0, uint16_t(8000 + i), 10);
		f[14 + 20 + 0] = uint8_t(i); /* source port too */
		ASSERT_EQ(send(ps, f.data(), f.size(), 0), ssize_t(f.size()));
	}
	int got = 0;
	ovx_test::wait_for([&] {
		ovx_mbuf *pk[32];
		uint16_t n = ovx_eth_rx_burst(port, 0, pk, 32);
		for (uint16_t i = 0; i < n; i++) {
			const uint8_t *d = ovx_pktmbuf_mtod(pk[i], const uint8_t *);
			if (pk[i]->data_len >= UDP_DPORT + 2 && d[IP_PROTO] == IPPROTO_UDP &&
			    (d[UDP_DPORT] << 8 | d[UDP_DPORT + 1]) >= 8000)
				got++;
			ovx_pktmbuf_free(pk[i]);
		}
		return got >= flows;
	}, 10s);
	EXPECT_EQ(got, flows) << "frames went to kernel queues without a receiver";
	close(ps);
	ovx_eth_dev_stop(port);
	ovx_eth_dev_close(port);
	EXPECT_EQ(ovx_vdev_uninit("net_tap0"), 0);
}

/* IPv4 with 4 bytes of options: the L4 length is what follows the whole
 * header, on receive and on transmit. */
std::vector<uint8_t> udp_frame_with_options(uint16_t dport, bool sums)
{
	return udp_frame(FIXED0, dport, 30, sums, 1); /* four no-op options */
}

TEST_F(TapPort, ChecksumsOfIpv4WithOptions)
{
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_opt", 256, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ovx_test::port_options o;
	o.conf.rxmode.hw_ip_checksum = 1;
	ovx_test::test_port tp("net_tap0", "iface=kvopt,mac=fixed", mp, o);
	ASSERT_TRUE(tp.ok()) << tp.error();
	const uint16_t port = tp.id();
	int ps = packet_socket("kvopt");
	ASSERT_GE(ps, 0);

	std::vector<uint8_t> want = udp_frame_with_options(9001, true);
	ASSERT_EQ(send(ps, want.data(), want.size(), 0), ssize_t(want.size()));
	/* rx_until matches on the UDP port at a plain header's offset: look
	 * for the frame by its length instead. */
	ovx_mbuf *m = nullptr;
	ovx_test::wait_for([&] {
		ovx_mbuf *pk[32];
		uint16_t n = ovx_eth_rx_burst(port, 0, pk, 32);
		for (uint16_t j = 0; j < n; j++) {
			if (m == nullptr && pk[j]->pkt_len == want.size())
				m = pk[j];
			else
				ovx_pktmbuf_free(pk[j]);
		}
		return m != nullptr;
	}, 1s);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->ol_flags & PKT_RX_IP_CKSUM_MASK, PKT_RX_IP_CKSUM_GOOD);
	EXPECT_EQ(m->ol_flags & PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_GOOD);
	ovx_pktmbuf_free(m);

	std::vector<uint8_t> bare = udp_frame_with_options(9001, false);
	ovx_mbuf *tx = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(tx, nullptr);
	memcpy(ovx_pktmbuf_append(tx, uint16_t(bare.size())), bare.data(), bare.size());
	tx->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
	ovx_mbuf_set_l2_len(tx, 14);
	ovx_mbuf_set_l3_len(tx, 24);
	ASSERT_EQ(ovx_eth_tx_burst(port, 0, &tx, 1), 1);
	bool seen = false;
	for (int i = 0; i < 20 && !seen; i++) {
		uint8_t buf[2048];
		sockaddr_ll from{};
		socklen_t fl = sizeof(from);
		ssize_t n = recvfrom(ps, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl);
		ASSERT_GT(n, 0);
		if (from.sll_pkttype != PACKET_OUTGOING && size_t(n) == want.size())
			seen = memcmp(buf, want.data(), want.size()) == 0;
	}
	EXPECT_TRUE(seen) << "checksums written by the port are wrong";
	close(ps);
}

TEST_F(TapPort, MtuAndMacAgreeWithTheKernel)
{
	ASSERT_EQ(ovx_vdev_init("net_tap0", "iface=kvmtu"), 0);
	uint16_t port = port_of("net_tap0");
	EXPECT_EQ(ovx_eth_dev_set_mtu(port, 1400), 0);
	EXPECT_EQ(kernel_mtu("kvmtu"), 1400);
	uint16_t mtu = 0;
	ASSERT_EQ(ovx_eth_dev_get_mtu(port, &mtu), 0);
	EXPECT_EQ(mtu, 1400);
	/* Refused by the kernel: nothing changes. */
	EXPECT_LT(ovx_eth_dev_set_mtu(port, 20), 0);
	EXPECT_EQ(kernel_mtu("kvmtu"), 1400);

	ovx_ether_addr a = {{0x02, 0x12, 0x34, 0x56, 0x78, 0x9A}};
	ASSERT_EQ(ovx_eth_dev_default_mac_addr_set(port, &a), 0);
	uint8_t mac[6];
	ASSERT_TRUE(kernel_mac("kvmtu", mac));
	EXPECT_EQ(memcmp(mac, a.addr_bytes, 6), 0);

	ovx_eth_promiscuous_enable(port);
	ifreq ifr{};
	ASSERT_EQ(ifreq_call("kvmtu", SIOCGIFFLAGS, &ifr), 0);
	EXPECT_TRUE(ifr.ifr_flags & IFF_PROMISC);
	ovx_eth_promiscuous_disable(port);
	ASSERT_EQ(ifreq_call("kvmtu", SIOCGIFFLAGS, &ifr), 0);
	EXPECT_FALSE(ifr.ifr_flags & IFF_PROMISC);
	EXPECT_EQ(ovx_vdev_uninit("net_tap0"), 0);
}

std::atomic<int> lsc_events;

int on_lsc(uint16_t, enum ovx_eth_event_type ev, void *, void *)
{
	if (ev == OVX_ETH_EVENT_INTR_LSC)
		lsc_events++;
	return 0;
}

bool wait_link(uint16_t port, int up, int events)
{
	return ovx_test::wait_for([&] {
		ovx_eth_link l{};
		ovx_eth_link_get_nowait(port, &l);
		return l.link_status == up && lsc_events.load() >= events;
	}, 3s);
}

TEST_F(TapPort, LinkChangesReachTheCallback)
{
	ASSERT_EQ(ovx_vdev_init("net_tap0", "iface=kvlsc"), 0);
	uint16_t port = port_of("net_tap0");
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_lsc", 256, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(ovx_eth_dev_callback_register(port, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr), 0);
	ovx_eth_conf conf{};
	conf.intr_conf.lsc = 1;
	ASSERT_EQ(start_port(port, mp, conf), 0);
	ASSERT_TRUE(wait_link(port, 1, 0));
	int base = lsc_events.load();

	kernel_flags("kvlsc", 0, IFF_UP);
	EXPECT_TRUE(wait_link(port, 0, base + 1)) << "link down was not reported";
	kernel_flags("kvlsc", IFF_UP, 0);
	EXPECT_TRUE(wait_link(port, 1, base + 2)) << "link up was not reported";

	/* A change that leaves the link as it was raises no event. */
	int now = lsc_events.load();
	kernel_flags("kvlsc", IFF_PROMISC, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	EXPECT_EQ(lsc_events.load(), now);

	ovx_eth_dev_stop(port);
	kernel_flags("kvlsc", IFF_UP, 0);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(lsc_events.load(), now) << "events after stop";
	ovx_eth_dev_close(port);
	EXPECT_EQ(ovx_vdev_uninit("net_tap0"), 0);
}

TEST_F(TapPort, FramesLeftAfterAFullBurstAreStillRead)
{
	ovx_mempool *mp = ovx_pktmbuf_pool_create("tap_sig", 256, 0, 0, 2176, 0);
	ASSERT_NE(mp, nullptr);
	ovx_test::test_port tp("net_tap0", "iface=kvsig,mac=fixed", mp);
	ASSERT_TRUE(tp.ok()) << tp.error();
	const uint16_t port = tp.id();
	int ps = packet_socket("kvsig");
	ASSERT_GE(ps, 0);
	/* Past the queueing discipline, each send hands its frame to the tap
	 * before it returns; through it, a send on a busy machine may leave the
	 * frame to a softirq that runs after the bursts below. */
	const int one = 1;
	ASSERT_EQ(setsockopt(ps, SOL_PACKET, PACKET_QDISC_BYPASS, &one, sizeof(one)), 0);
	/* Drain whatever the kernel sent while the interface came up. */
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	ovx_mbuf *pk[32];
	for (uint16_t n; (n = ovx_eth_rx_burst(port, 0, pk, 32)) != 0;)
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(pk[i]);

	for (uint16_t d = 0; d < 4; d++) {
		std::vector<uint8_t> f = udp_frame(FIXED0, uint16_t(6000 + d), 10);
		ASSERT_EQ(send(ps, f.data(), f.size(), 0), ssize_t(f.size()));
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(100)); /* one SIGIO for all */
	/* Bursts of one, with no new frame in between: every frame comes out. */
	int got = 0;
	for (int i = 0; i < 4; i++) {
		uint16_t n = ovx_eth_rx_burst(port, 0, pk, 1);
		got += n;
		for (uint16_t j = 0; j < n; j++)
			ovx_pktmbuf_free(pk[j]);
	}
	EXPECT_EQ(got, 4);
	close(ps);
}

TEST_F(TapPort, TooManyQueuesAreRefused)
{
	ASSERT_EQ(ovx_vdev_init("net_tap0", "iface=kvq"), 0);
	uint16_t port = port_of("net_tap0");
	ovx_eth_conf conf{};
	EXPECT_NE(ovx_eth_dev_configure(port, 17, 1, &conf), 0);
	EXPECT_EQ(ovx_eth_dev_configure(port, 16, 16, &conf), 0);
	EXPECT_EQ(ovx_vdev_uninit("net_tap0"), 0);
}

} // namespace

/* The tap port against the conformance list of every Ethernet port, in a namespace of its own. */
OVX_PORT_CONFORMANCE(Tap, {"net_tap_conf", "iface=kconf0", "iface=kconf1", ovx_test::tap_environment});
