/*
 * The packet-socket port over a veth pair: device arguments, frames both
 * ways over several queue pairs, stop and start, statistics, the transmit
 * limits, MTU and the fanout group of two ports on one interface.
 *
 * Every test process moves into a network namespace of its own and makes
 * the pair "afp0" (the port's side) / "afp1" (the peer, driven through a
 * plain packet socket); the namespace disappears with the process, and the
 * pair is deleted at the end of each test. Needs root.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <errno.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ovx_bus_vdev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "log_capture.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_netns.h"
#include "test_port.h"
#include "test_port_conformance.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

constexpr const char PORT_IF[] = "afp0";
constexpr const char PEER_IF[] = "afp1";
constexpr uint16_t TEST_ETHERTYPE = 0x88B5; /* local experimental */

double now_s()
{
	timespec ts{};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

using Frame = std::vector<uint8_t>;

/* An Ethernet frame of `len` bytes carrying `seq` at bytes 14-17. As IPv4
 * and UDP, so the fanout hash spreads frames of different `flow`s. */
Frame make_frame(const uint8_t dst[6], const uint8_t src[6], uint32_t seq, uint16_t flow, size_t len = 96,
		 bool ip = true)
{
	test_frame f;
	if (!ip) {
		f.eth(TEST_ETHERTYPE, dst, src).put(&seq, 4).pad_to(len);
		return f.b;
	}
	const uint8_t saddr[4] = {10, 9, 0, 1}, daddr[4] = {10, 9, 0, 2};
	f.eth(0x0800, dst, src).ipv4_hdr(17, saddr, daddr).udp_ports(uint16_t(1000 + flow), 2000);
	f.put(&seq, 4).pad_to(len).finish(true, false);
	return f.b;
}

/* The sequence number make_frame() put into a frame. */
uint32_t seq_of(const uint8_t *f)
{
	uint32_t seq;
	bool ip = f[12] == 0x08 && f[13] == 0x00;
	memcpy(&seq, f + (ip ? 42 : 14), 4);
	return seq;
}

/* The far end of the pair: a plain packet socket on the peer interface. */
struct Peer {
	int fd = -1;
	uint8_t mac[6] = {};

	bool open_on(const char *ifname)
	{
		fd = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK, htons(ETH_P_ALL));
		if (fd < 0)
			return false;
		sockaddr_ll sll{};
		sll.sll_family = AF_PACKET;
		sll.sll_protocol = htons(ETH_P_ALL);
		sll.sll_ifindex = int(if_nametoindex(ifname));
		if (bind(fd, reinterpret_cast<sockaddr *>(&sll), sizeof(sll)) != 0)
			return false;
		ifreq ifr{};
		snprintf(ifr.ifr_name, IFNAMSIZ, "%s", ifname);
		if (ioctl(fd, SIOCGIFHWADDR, &ifr) != 0)
			return false;
		memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
		return true;
	}
	~Peer()
	{
		if (fd >= 0)
			close(fd);
	}
	bool send(const Frame &f) const { return ::send(fd, f.data(), f.size(), 0) == ssize_t(f.size()); }

	/* Frames that arrived on the peer interface (not those it sent),
	 * until `want` of our test frames came or `timeout_s` passed. */
	std::vector<Frame> receive(size_t want, double timeout_s = 10.0) const
	{
		std::vector<Frame> got;
		const double end = now_s() + timeout_s;
		uint8_t buf[4096];
		while (got.size() < want && now_s() < end) {
			pollfd pfd = {fd, POLLIN, 0};
			poll(&pfd, 1, 20);
			for (;;) {
				sockaddr_ll from{};
				socklen_t fl = sizeof(from);
				ssize_t n = recvfrom(fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &fl);
				if (n <= 0)
					break;
				if (from.sll_pkttype == PACKET_OUTGOING || n < 14)
					continue;
				got.emplace_back(buf, buf + n);
			}
		}
		return got;
	}
};

class AfPacketPort : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root (network namespaces and packet sockets)";
		if (!ovx_test::have_ip_tool())
			GTEST_SKIP() << "needs the ip tool (iproute2)";
		/* Also no router solicitations or other chatter on the pair. */
		if (int r = ovx_test::enter_net_namespace(); r != 0)
			GTEST_SKIP() << "cannot make a network namespace: " << strerror(-r);
		pair_ = std::make_unique<ovx_test::veth_pair>(PORT_IF, PEER_IF);
		ASSERT_TRUE(pair_->ok());
		ASSERT_TRUE(peer_.open_on(PEER_IF));

		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0);
		mp_ = ovx_pktmbuf_pool_create("afp_pool", 2047, 0, 0, 2176, -1);
		ASSERT_NE(mp_, nullptr);
	}


	/* Probes the device and sets up and starts `nq` queue pairs; the port
	 * id, or -1. */
	int make_port(const char *name, const std::string &args, uint16_t nq = 1)
	{
		ovx_test::port_options o;
		o.nb_rx = o.nb_tx = nq;
		o.nb_desc = 128;
		return ovx_test::make_port(name, args.c_str(), mp_, o);
	}

	void drop_port(const char *name, uint16_t port)
	{
		ovx_eth_dev_stop(port);
		ovx_eth_dev_close(port);
		EXPECT_EQ(ovx_vdev_uninit(name), 0);
	}

	static std::array<uint8_t, 6> port_mac(uint16_t port)
	{
		ovx_ether_addr a{};
		ovx_eth_macaddr_get(port, &a);
		std::array<uint8_t, 6> m{};
		memcpy(m.data(), a.addr_bytes, 6);
		return m;
	}

	/* Reads every queue until `want` packets came or 10 s passed; each
	 * packet with the queue it came from. The buffers are freed. */
	std::vector<std::pair<uint16_t, Frame>> receive(uint16_t port, uint16_t nq, size_t want)
	{
		std::vector<std::pair<uint16_t, Frame>> got;
		ovx_test::wait_for([&] {
			for (uint16_t q = 0; q < nq; q++) {
				ovx_mbuf *b[32];
				uint16_t n = ovx_eth_rx_burst(port, q, b, 32);
				for (uint16_t i = 0; i < n; i++) {
					EXPECT_EQ(b[i]->port, port);
					EXPECT_EQ(b[i]->pkt_len, b[i]->data_len);
					const uint8_t *d = ovx_pktmbuf_mtod(b[i], const uint8_t *);
					got.emplace_back(q, Frame(d, d + b[i]->data_len));
					ovx_pktmbuf_free(b[i]);
				}
			}
			return got.size() >= want;
		}, 10s);
		return got;
	}

	/* A buffer holding the frame. */
	ovx_mbuf *mbuf_of(const Frame &f)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp_);
		if (m == nullptr)
			return nullptr;
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		return m;
	}

	/* Sends n frames from the peer to the port and checks each one arrives
	 * once, intact; returns the queues they came on. */
	std::set<uint16_t> peer_to_port(uint16_t port, uint16_t nq, unsigned n, uint32_t seq0 = 0)
	{
		const auto mac = port_mac(port);
		std::map<uint32_t, Frame> sent;
		for (unsigned i = 0; i < n; i++) {
			Frame f = make_frame(mac.data(), peer_.mac, seq0 + i, uint16_t(i));
			EXPECT_TRUE(peer_.send(f));
			sent[seq0 + i] = f;
		}
		auto got = receive(port, nq, n);
		std::set<uint16_t> queues;
		std::set<uint32_t> seen;
		for (auto &[q, f] : got) {
			queues.insert(q);
			uint32_t seq = seq_of(f.data());
			EXPECT_TRUE(seen.insert(seq).second) << "frame " << seq << " twice";
			auto it = sent.find(seq);
			if (it == sent.end()) {
				ADD_FAILURE() << "unexpected frame " << seq;
				continue;
			}
			EXPECT_EQ(f, it->second) << "frame " << seq;
		}
		EXPECT_EQ(seen.size(), size_t(n));
		return queues;
	}

	/* Sends n frames from each queue of the port and checks the peer sees
	 * each one once, intact. */
	void port_to_peer(uint16_t port, uint16_t nq, unsigned n, uint32_t seq0 = 0)
	{
		const auto mac = port_mac(port);
		std::map<uint32_t, Frame> sent;
		for (uint16_t q = 0; q < nq; q++) {
			std::vector<ovx_mbuf *> b;
			for (unsigned i = 0; i < n; i++) {
				uint32_t seq = seq0 + q * n + i;
				Frame f = make_frame(peer_.mac, mac.data(), seq, uint16_t(i));
				sent[seq] = f;
				b.push_back(mbuf_of(f));
				ASSERT_NE(b.back(), nullptr);
			}
			EXPECT_EQ(ovx_eth_tx_burst(port, q, b.data(), uint16_t(n)), n);
		}
		auto got = peer_.receive(sent.size());
		std::set<uint32_t> seen;
		for (const Frame &f : got) {
			uint32_t seq = seq_of(f.data());
			auto it = sent.find(seq);
			if (it == sent.end())
				continue;
			EXPECT_TRUE(seen.insert(seq).second) << "frame " << seq << " twice";
			EXPECT_EQ(f, it->second);
		}
		EXPECT_EQ(seen.size(), sent.size());
	}

	Peer peer_;
	ovx_mempool *mp_ = nullptr;
	std::unique_ptr<ovx_test::veth_pair> pair_;
};

/* Each refused value logs its own line, word for word. */
TEST_F(AfPacketPort, RefusedArgumentsSayWhich)
{
	const std::string iface = std::string("iface=") + PORT_IF;
	struct Case {
		std::string args;
		const char *line;
	} cases[] = {
		{iface + ",qpairs=17", "PMD: net_af_packet0: invalid qpairs value\n"},
		{iface + ",blocksz=0", "PMD: net_af_packet0: invalid blocksize value\n"},
		{iface + ",framesz=x", "PMD: net_af_packet0: invalid framesize value\n"},
		{iface + ",framecnt=-1", "PMD: net_af_packet0: invalid framecount value\n"},
		{iface + ",qdisc_bypass=2", "PMD: net_af_packet0: invalid bypass value\n"},
		{iface + ",framesz=8192", "PMD: net_af_packet0: AF_PACKET MMAP frame size exceeds block size!\n"},
		{"iface=abcdefghijklmnop", "PMD: net_af_packet0: I/F name too long (abcdefghijklmnop)\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		LogCapture log;
		EXPECT_EQ(ovx_vdev_init("net_af_packet0", c.args.c_str()), -1);
		EXPECT_NE(log.text().find(c.line), std::string::npos) << log.text();
		EXPECT_EQ(ovx_eth_dev_count(), 0);
	}
}

TEST_F(AfPacketPort, DeviceArguments)
{
	const std::string iface = std::string("iface=") + PORT_IF;
	struct Case {
		std::string args;
		int probe;        /* ovx_vdev_init result */
		unsigned qpairs;  /* when it succeeds */
	} cases[] = {
		{iface, 0, 1},
		{"", -1, 0},                                 /* no interface */
		{iface + ",iface=" + PORT_IF, -1, 0},        /* given twice */
		{"iface=abcdefghijklmnop", -1, 0},           /* 16 characters */
		{"iface=nosuchif0", -1, 0},
		{iface + ",qpairs=0", -1, 0},
		{iface + ",qpairs=17", -1, 0},
		{iface + ",qpairs=-3", -1, 0},
		{iface + ",qpairs=16", 0, 16},
		{iface + ",qpairs=2,qpairs=3", 0, 3},        /* the later value holds */
		{iface + ",framesz=8192", -1, 0},            /* above the block size */
		{iface + ",framesz=4096", 0, 1},             /* one frame per block */
		{iface + ",framecnt=1", -1, 0},              /* no whole block */
		{iface + ",blocksz=0", -1, 0},
		{iface + ",blocksz=-4096", -1, 0},
		{iface + ",framesz=-2048", -1, 0},
		{iface + ",framecnt=0", -1, 0},
		{iface + ",blocksz=8192,framesz=2048,framecnt=64", 0, 1},
		{iface + ",blocksz=4096,framesz=1000", -1, 0}, /* the kernel wants 16-byte frames */
		{iface + ",qdisc_bypass=0", 0, 1},
		{iface + ",qdisc_bypass=2", -1, 0},
		{iface + ",speed=10", -1, 0},                /* unknown key */
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		const int ret = ovx_vdev_init("net_af_packet0", c.args.c_str());
		EXPECT_EQ(ret, c.probe);
		if (ret != 0) {
			EXPECT_EQ(ovx_eth_dev_count(), 0);
			continue;
		}
		if (c.probe != 0) {
			ovx_vdev_uninit("net_af_packet0");
			continue;
		}
		uint16_t port = 0;
		ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_af_packet0", &port), 0);
		ovx_eth_dev_info info{};
		ovx_eth_dev_info_get(port, &info);
		EXPECT_EQ(info.max_rx_queues, c.qpairs);
		EXPECT_EQ(info.max_tx_queues, c.qpairs);
		EXPECT_EQ(info.if_index, if_nametoindex(PORT_IF));
		EXPECT_EQ(info.max_rx_pktlen, 1514u);
		/* The port's address is the interface's. */
		int s = socket(AF_INET, SOCK_DGRAM, 0);
		ifreq ifr{};
		snprintf(ifr.ifr_name, IFNAMSIZ, "%s", PORT_IF);
		ASSERT_EQ(ioctl(s, SIOCGIFHWADDR, &ifr), 0);
		close(s);
		auto mac = port_mac(port);
		EXPECT_EQ(memcmp(mac.data(), ifr.ifr_hwaddr.sa_data, 6), 0);
		EXPECT_EQ(ovx_vdev_uninit("net_af_packet0"), 0);
	}
	/* Every failed or removed port gave its id back. */
	EXPECT_EQ(ovx_eth_dev_count(), 0);
	EXPECT_NE(ovx_eth_dev_allocate("after_args"), nullptr);
	EXPECT_EQ(ovx_eth_dev_allocated("after_args")->data->port_id, 0);
}

TEST_F(AfPacketPort, FramesBothWaysOverSeveralQueuePairs)
{
	for (uint16_t nq : {1, 4}) {
		SCOPED_TRACE(nq);
		std::string args = std::string("iface=") + PORT_IF + ",qpairs=" + std::to_string(nq);
		int port = make_port("net_af_packet0", args, nq);
		ASSERT_GE(port, 0);
		std::set<uint16_t> queues = peer_to_port(uint16_t(port), nq, 200);
		if (nq > 1) {
			EXPECT_GT(queues.size(), 1u) << "the fanout group spread nothing";
		}
		port_to_peer(uint16_t(port), nq, 40);
		drop_port("net_af_packet0", uint16_t(port));
	}
	EXPECT_EQ(ovx_mempool_avail_count(mp_), 2047u);
}

/* A port with more pairs than receive queues (transmit queues for several
 * lcores, one receive queue) loses none of the frames the kernel would hash
 * to the pairs nobody polls, before and after a restart. */
TEST_F(AfPacketPort, FewerReceiveQueuesThanPairsLoseNothing)
{
	std::string args = std::string("iface=") + PORT_IF + ",qpairs=4";
	ovx_test::port_options o;
	o.nb_rx = 1;
	o.nb_tx = 4;
	o.nb_desc = 128;
	int port = ovx_test::make_port("net_af_packet0", args.c_str(), mp_, o);
	ASSERT_GE(port, 0);
	for (uint32_t round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		EXPECT_EQ(peer_to_port(uint16_t(port), 1, 200, round * 1000), std::set<uint16_t>{0});
		port_to_peer(uint16_t(port), 4, 10, round * 1000);
		ovx_eth_dev_stop(uint16_t(port));
		ASSERT_EQ(ovx_eth_dev_start(uint16_t(port)), 0);
	}
	drop_port("net_af_packet0", uint16_t(port));
	EXPECT_EQ(ovx_mempool_avail_count(mp_), 2047u);
}

/* Two blocks' worth of frames per ring turn round several times; with
 * 1536-byte frames in 4096-byte blocks, frame 2 starts the second block. */
TEST_F(AfPacketPort, RingsWrapWithPartlyFilledBlocks)
{
	std::string args = std::string("iface=") + PORT_IF + ",blocksz=4096,framesz=1536,framecnt=8";
	int port = make_port("net_af_packet0", args);
	ASSERT_GE(port, 0);
	for (uint32_t round = 0; round < 5; round++) {
		peer_to_port(uint16_t(port), 1, 6, round * 100);
		port_to_peer(uint16_t(port), 1, 6, round * 100);
	}
	drop_port("net_af_packet0", uint16_t(port));
}

TEST_F(AfPacketPort, StopAndStartKeepWorking)
{
	const uint16_t nq = 2;
	std::string args = std::string("iface=") + PORT_IF + ",qpairs=2";
	int port = make_port("net_af_packet0", args, nq);
	ASSERT_GE(port, 0);
	ovx_eth_link link{};
	for (int round = 0; round < 3; round++) {
		SCOPED_TRACE(round);
		ovx_eth_link_get_nowait(uint16_t(port), &link);
		EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
		peer_to_port(uint16_t(port), nq, 50, uint32_t(round) * 1000);
		port_to_peer(uint16_t(port), nq, 10, uint32_t(round) * 1000);

		ovx_eth_dev_stop(uint16_t(port));
		ovx_eth_link_get_nowait(uint16_t(port), &link);
		EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
		/* A stopped port neither takes nor gives packets. */
		ovx_mbuf *m = mbuf_of(make_frame(peer_.mac, peer_.mac, 9, 0));
		EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, &m, 1), 0);
		ovx_pktmbuf_free(m);
		EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, &m, 1), 0);
		ASSERT_EQ(ovx_eth_dev_start(uint16_t(port)), 0);
	}
	drop_port("net_af_packet0", uint16_t(port));
	EXPECT_EQ(ovx_mempool_avail_count(mp_), 2047u);
}

/* Removing a running port closes its sockets: the kernel then has no
 * packet socket left on the interface. */
TEST_F(AfPacketPort, RemoveClosesSocketsOfARunningPort)
{
	auto packet_sockets = [] {
		FILE *f = fopen("/proc/net/packet", "r");
		int lines = 0;
		char buf[512];
		while (f != nullptr && fgets(buf, sizeof(buf), f) != nullptr)
			lines++;
		if (f != nullptr)
			fclose(f);
		return lines - 1; /* heading */
	};
	const int before = packet_sockets();
	std::string args = std::string("iface=") + PORT_IF + ",qpairs=3";
	int port = make_port("net_af_packet0", args, 3);
	ASSERT_GE(port, 0);
	EXPECT_EQ(packet_sockets(), before + 3);
	EXPECT_EQ(ovx_vdev_uninit("net_af_packet0"), 0);
	EXPECT_EQ(packet_sockets(), before);
	EXPECT_EQ(ovx_eth_dev_count(), 0);
}

TEST_F(AfPacketPort, StatisticsAgree)
{
	const uint16_t nq = 2;
	std::string args = std::string("iface=") + PORT_IF + ",qpairs=2,framesz=2048";
	/* Room on the wire for the largest frame a ring frame holds. */
	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", PORT_IF, "mtu", "2002"}), 0);
	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", PEER_IF, "mtu", "2002"}), 0);
	int port = make_port("net_af_packet0", args, nq);
	ASSERT_GE(port, 0);
	const auto mac = port_mac(uint16_t(port));

	/* Received: 30 frames of 96 bytes, in whatever queues. */
	auto got = [&] {
		for (unsigned i = 0; i < 30; i++)
			EXPECT_TRUE(peer_.send(make_frame(mac.data(), peer_.mac, i, uint16_t(i))));
		return receive(uint16_t(port), nq, 30);
	}();
	ASSERT_EQ(got.size(), 30u);
	std::array<uint64_t, 2> per_q{};
	for (auto &[q, f] : got)
		per_q[q]++;

	/* Sent on queue 1: 5 good frames, one of 2016 bytes (the most a frame
	 * holds), one a byte longer and one that only grows too long with its
	 * VLAN tag (both dropped as errors). */
	std::vector<ovx_mbuf *> b;
	for (unsigned i = 0; i < 5; i++)
		b.push_back(mbuf_of(make_frame(peer_.mac, mac.data(), i, 0)));
	b.push_back(mbuf_of(make_frame(peer_.mac, mac.data(), 100, 0, 2016)));
	b.push_back(mbuf_of(make_frame(peer_.mac, mac.data(), 101, 0, 2017)));
	ovx_mbuf *tagged = mbuf_of(make_frame(peer_.mac, mac.data(), 102, 0, 2016));
	tagged->ol_flags |= PKT_TX_VLAN_PKT;
	tagged->vlan_tci = 7;
	b.push_back(tagged);
	ASSERT_EQ(ovx_eth_tx_burst(uint16_t(port), 1, b.data(), uint16_t(b.size())), b.size());
	auto out = peer_.receive(6);
	std::set<uint32_t> seqs;
	for (const Frame &f : out)
		seqs.insert(seq_of(f.data()));
	EXPECT_EQ(seqs, (std::set<uint32_t>{0, 1, 2, 3, 4, 100}));

	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
	EXPECT_EQ(st.ipackets, 30u);
	EXPECT_EQ(st.ibytes, 30u * 96);
	EXPECT_EQ(st.q_ipackets[0], per_q[0]);
	EXPECT_EQ(st.q_ipackets[1], per_q[1]);
	EXPECT_EQ(st.q_ibytes[0] + st.q_ibytes[1], st.ibytes);
	EXPECT_EQ(st.opackets, 6u);
	EXPECT_EQ(st.obytes, 5u * 96 + 2016);
	EXPECT_EQ(st.oerrors, 2u);
	EXPECT_EQ(st.q_opackets[1], 6u);
	EXPECT_EQ(st.q_errors[1], 2u);
	EXPECT_EQ(st.q_opackets[0], 0u);

	ovx_eth_stats_reset(uint16_t(port));
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
	EXPECT_EQ(st.ipackets + st.opackets + st.ibytes + st.obytes + st.oerrors, 0u);
	drop_port("net_af_packet0", uint16_t(port));
	EXPECT_EQ(ovx_mempool_avail_count(mp_), 2047u);
}

/* A tagged frame arrives with its tag in the buffer's VLAN fields. */
TEST_F(AfPacketPort, ReceivedVlanTagIsStripped)
{
	int port = make_port("net_af_packet0", std::string("iface=") + PORT_IF);
	ASSERT_GE(port, 0);
	const auto mac = port_mac(uint16_t(port));
	Frame plain = make_frame(mac.data(), peer_.mac, 5, 0, 80, false);
	Frame tagged(plain.begin(), plain.begin() + 12);
	const uint8_t tag[4] = {0x81, 0x00, 0x20, 0x2A}; /* priority 1, VLAN 42 */
	tagged.insert(tagged.end(), tag, tag + 4);
	tagged.insert(tagged.end(), plain.begin() + 12, plain.end());
	ASSERT_TRUE(peer_.send(tagged));

	ovx_mbuf *m = nullptr;
	ovx_test::wait_for([&] { return ovx_eth_rx_burst(uint16_t(port), 0, &m, 1) != 0; }, 10s);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->vlan_tci, 0x202A);
	EXPECT_EQ(m->ol_flags & (PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED), PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED);
	const uint8_t *d = ovx_pktmbuf_mtod(m, const uint8_t *);
	EXPECT_EQ(Frame(d, d + m->data_len), plain);
	ovx_pktmbuf_free(m);
	drop_port("net_af_packet0", uint16_t(port));
}

/* With the interface down the kernel sends nothing: once the ring is full
 * a burst gives up after a short wait and leaves the packets with the
 * caller; when the interface comes back the queued frames leave. */
TEST_F(AfPacketPort, FullTransmitRingDoesNotHold)
{
	std::string args = std::string("iface=") + PORT_IF + ",framecnt=8";
	int port = make_port("net_af_packet0", args);
	ASSERT_GE(port, 0);
	const auto mac = port_mac(uint16_t(port));
	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", PORT_IF, "down"}), 0);

	std::vector<ovx_mbuf *> b;
	for (unsigned i = 0; i < 8; i++)
		b.push_back(mbuf_of(make_frame(peer_.mac, mac.data(), i, 0)));
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, b.data(), 8), 8); /* the ring holds them */

	ovx_mbuf *more[4];
	for (unsigned i = 0; i < 4; i++)
		more[i] = mbuf_of(make_frame(peer_.mac, mac.data(), 50 + i, 0));
	more[0]->ol_flags |= PKT_TX_VLAN_PKT; /* handed back untagged */
	more[0]->vlan_tci = 3;
	const double t0 = now_s();
	EXPECT_EQ(ovx_eth_tx_burst(uint16_t(port), 0, more, 4), 0);
	EXPECT_LT(now_s() - t0, 1.0) << "the burst waited for the kernel";
	EXPECT_EQ(more[0]->data_len, 96);
	for (ovx_mbuf *m : more)
		ovx_pktmbuf_free(m);

	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", PORT_IF, "up"}), 0);
	usleep(200 * 1000); /* carrier */
	ovx_mbuf *last = mbuf_of(make_frame(peer_.mac, mac.data(), 99, 0));
	uint16_t n = 0;
	ovx_test::wait_for([&] { return (n = ovx_eth_tx_burst(uint16_t(port), 0, &last, 1)) != 0; }, 10s);
	ASSERT_EQ(n, 1);
	auto out = peer_.receive(9);
	std::set<uint32_t> seqs;
	for (const Frame &f : out)
		seqs.insert(seq_of(f.data()));
	EXPECT_EQ(seqs, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 99}));
	drop_port("net_af_packet0", uint16_t(port));
	EXPECT_EQ(ovx_mempool_avail_count(mp_), 2047u);
}

TEST_F(AfPacketPort, MtuAndReceiveBufferLimits)
{
	int port = make_port("net_af_packet0", std::string("iface=") + PORT_IF);
	ASSERT_GE(port, 0);
	EXPECT_EQ(ovx_eth_dev_set_mtu(uint16_t(port), 2048 - 72), 0);
	EXPECT_EQ(if_nametoindex(PORT_IF) > 0, true);
	int s = socket(AF_INET, SOCK_DGRAM, 0);
	ifreq ifr{};
	snprintf(ifr.ifr_name, IFNAMSIZ, "%s", PORT_IF);
	ASSERT_EQ(ioctl(s, SIOCGIFMTU, &ifr), 0);
	EXPECT_EQ(ifr.ifr_mtu, 2048 - 72);
	EXPECT_EQ(ovx_eth_dev_set_mtu(uint16_t(port), 2048 - 71), -EINVAL);
	ASSERT_EQ(ioctl(s, SIOCGIFMTU, &ifr), 0);
	EXPECT_EQ(ifr.ifr_mtu, 2048 - 72);
	close(s);
	drop_port("net_af_packet0", uint16_t(port));

	/* 2048 bytes behind the headroom hold a 2080-byte frame's data, not a
	 * 2096-byte one's. */
	for (auto [framesz, want] : {std::pair{2080, 0}, std::pair{2096, -ENOMEM}}) {
		SCOPED_TRACE(framesz);
		std::string args = std::string("iface=") + PORT_IF + ",framesz=" + std::to_string(framesz);
		ASSERT_EQ(ovx_vdev_init("net_af_packet0", args.c_str()), 0);
		uint16_t p = 0;
		ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_af_packet0", &p), 0);
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(p, 1, 1, &conf), 0);
		EXPECT_EQ(ovx_eth_rx_queue_setup(p, 0, 128, 0, nullptr, mp_), want);
		ovx_eth_dev_close(p);
		EXPECT_EQ(ovx_vdev_uninit("net_af_packet0"), 0);
	}
}

TEST_F(AfPacketPort, PromiscuousModeReachesTheInterface)
{
	int port = make_port("net_af_packet0", std::string("iface=") + PORT_IF);
	ASSERT_GE(port, 0);
	auto promisc = [] {
		int s = socket(AF_INET, SOCK_DGRAM, 0);
		ifreq ifr{};
		snprintf(ifr.ifr_name, IFNAMSIZ, "%s", PORT_IF);
		ioctl(s, SIOCGIFFLAGS, &ifr);
		close(s);
		return (ifr.ifr_flags & IFF_PROMISC) != 0;
	};
	ovx_eth_promiscuous_enable(uint16_t(port));
	EXPECT_TRUE(promisc());
	ovx_eth_promiscuous_disable(uint16_t(port));
	EXPECT_FALSE(promisc());
	drop_port("net_af_packet0", uint16_t(port));
}

/* Two ports of one process on one interface are two fanout groups: each
 * sees every frame instead of half of them. */
TEST_F(AfPacketPort, TwoPortsOnOneInterfaceEachSeeEverything)
{
	std::string args = std::string("iface=") + PORT_IF + ",qpairs=2";
	int a = make_port("net_af_packet0", args, 2);
	int b = make_port("eth_af_packet1", args, 2); /* by the alias */
	ASSERT_GE(a, 0);
	ASSERT_GE(b, 0);
	const auto mac = port_mac(uint16_t(a));
	for (unsigned i = 0; i < 64; i++)
		ASSERT_TRUE(peer_.send(make_frame(mac.data(), peer_.mac, i, uint16_t(i))));
	EXPECT_EQ(receive(uint16_t(a), 2, 64).size(), 64u);
	EXPECT_EQ(receive(uint16_t(b), 2, 64).size(), 64u);
	drop_port("eth_af_packet1", uint16_t(b));
	drop_port("net_af_packet0", uint16_t(a));
}

} // namespace

extern "C" const char net_af_packet_pmd_info[];

TEST(AfPacketDriver, InformationRecord)
{
	EXPECT_STREQ(net_af_packet_pmd_info,
		     "PMD_INFO_STRING= {\"name\" : \"net_af_packet\", \"params\" : \"iface=<string> qpairs=<int> "
		     "blocksz=<int> framesz=<int> framecnt=<int> qdisc_bypass=<0|1>\", \"pci_ids\" : []}");
}

/* The packet-socket port against the conformance list of every Ethernet port, over a veth pair in a namespace of its own. */
OVX_PORT_CONFORMANCE(AfPacket, {"net_af_packet_conf", "iface=kconf0", nullptr, ovx_test::veth_environment});
