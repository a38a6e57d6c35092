/*
 * The port's transmit checksums judged by the kernel: dpni.1's Ethernet
 * block is a tap in a network namespace of the test's own, and frames go
 * out through the port's transmit burst. With the checksum offloads the
 * port turns on at start, a UDP datagram whose sums are wrong (IPv4 header
 * 0, UDP not 0) reaches the socket bound there, and a TCP SYN with both
 * sums 0 gets its SYN-ACK back through the port's receive burst. With the
 * offloads off, the same frames with a wrong UDP or TCP sum (and a right
 * header sum) are dropped there, so the kernel does judge. Root only.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string.h>

#include <gtest/gtest.h>

#include "mc_dpni.h"
#include "model_ring.h"
#include "ovx_mbuf.h"
#include "ovx_test_wait.h"
#include "qm_engine.h"
#include "test_frame.h"
#include "test_netns.h"
#include "zeda2_dpni_model.h"
#include "zeda2_board_port.h"

using namespace std::chrono_literals;

namespace {

constexpr uint16_t BPID = 3 % 255 + 1; /* the firmware's pool id of "dpbp.3" */
const uint8_t HOST_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0xbb, 0x01};
const uint8_t PORT_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}; /* dpni.1's primary */
const uint8_t HOST_IP[4] = {198, 18, 9, 1};
const uint8_t PORT_IP[4] = {198, 18, 9, 2};
constexpr uint16_t UDP_PORT = 4000, TCP_PORT = 4001;

class Zeda2KernelChecksums : public zeda2_test::BoardPort {
protected:
	void SetUp() override
	{
		BoardPort::SetUp();
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root";
		if (!ovx_test::have_ip_tool())
			GTEST_SKIP() << "needs the ip tool";
		ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
		tap = std::make_unique<ovx::model::TapBackend>("z2ck0");
		ASSERT_TRUE(tap->ok());
		for (const std::vector<std::string> &c : std::vector<std::vector<std::string>>{
			     {"ip", "link", "set", "z2ck0", "address", "02:00:00:00:bb:01"},
			     {"ip", "addr", "add", "198.18.9.1/24", "dev", "z2ck0"},
			     {"ip", "link", "set", "z2ck0", "up"},
			     {"ip", "neigh", "replace", "198.18.9.2", "lladdr", "02:00:00:00:00:01", "dev", "z2ck0", "nud",
			      "permanent"}})
			ASSERT_EQ(ovx_test::run_program(c), 0) << c[3];
		args.no_huge().mem_mb(128).arg("-l").arg("0");
		ASSERT_TRUE(start());
		board().dpni("dpni.1")->attach(tap.get());
		ASSERT_EQ(board().qm().bp_create(BPID, 256), 0);
		pool = ovx_pktmbuf_pool_create("zeda2_ck", 256, 0, 0, 2048, 0);
		ASSERT_NE(pool, nullptr);
		ovx_eth_conf conf{};
		ASSERT_EQ(ovx_eth_dev_configure(port_id(), 1, 1, &conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_id(), 0, 128, 0, nullptr, pool), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_id(), 0, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_id()), 0);
	}
	void TearDown() override
	{
		if (board_started()) {
			ovx_eth_dev_stop(port_id());
			board().dpni("dpni.1")->attach(nullptr);
		}
		BoardPort::TearDown();
	}
	bool board_started() { return pool != nullptr; }

	/* The checksum offloads of the DPNI's transmit side, both on or off. */
	void offloads(uint32_t on)
	{
		ASSERT_EQ(dpni_set_offload(priv()->dpni, 0, priv()->token, ZEDA2_OFL_TX_L3_CSUM, on), 0);
		ASSERT_EQ(dpni_set_offload(priv()->dpni, 0, priv()->token, ZEDA2_OFL_TX_L4_CSUM, on), 0);
	}
	/* Sends one frame through the port's transmit burst, with the
	 * checksum request flags the offloads answer. */
	void send(const test_frame &f, uint64_t l4_flag)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		ASSERT_NE(m, nullptr);
		char *p = ovx_pktmbuf_append(m, uint16_t(f.size()));
		ASSERT_NE(p, nullptr);
		memcpy(p, f.data(), f.size());
		m->tx_offload = uint64_t(14) << OVX_MBUF_L2_LEN_SHIFT | uint64_t(20) << OVX_MBUF_L3_LEN_SHIFT;
		m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | l4_flag;
		ASSERT_EQ(ovx_eth_tx_burst(port_id(), 0, &m, 1), 1);
	}
	/* A datagram to the host's UDP socket: header sum `ip_ok` or 0, UDP sum 0x1234. */
	static test_frame datagram(bool ip_ok)
	{
		test_frame t;
		t.eth(0x0800, HOST_MAC, PORT_MAC).ipv4_hdr(17, PORT_IP, HOST_IP).udp_ports(5000, UDP_PORT).bytes(18, 0x5a);
		t.finish(ip_ok, false);
		t.b[14 + 20 + 6] = 0x12;
		t.b[14 + 20 + 7] = 0x34;
		return t;
	}
	/* A SYN from `sport` to the listening socket, TCP sum `tcp_sum`. */
	static test_frame syn(uint16_t sport, bool ip_ok, uint16_t tcp_sum)
	{
		test_frame t;
		t.eth(0x0800, HOST_MAC, PORT_MAC).ipv4_hdr(6, PORT_IP, HOST_IP).be16(sport).be16(TCP_PORT);
		t.be16(0).be16(1).bytes(4).u8(0x50).u8(0x02).be16(0xFFFF).be16(tcp_sum).be16(0);
		t.finish(ip_ok, false);
		return t;
	}
	/* Whether a SYN-ACK to `sport` came back through the receive burst within `wait`. */
	bool syn_ack(uint16_t sport, std::chrono::milliseconds wait)
	{
		bool seen = false;
		ovx_test::wait_for([&] {
			ovx_mbuf *m[8];
			const uint16_t n = ovx_eth_rx_burst(port_id(), 0, m, 8);
			for (uint16_t i = 0; i < n; i++) {
				const uint8_t *p = ovx_pktmbuf_mtod(m[i], const uint8_t *);
				if (m[i]->data_len >= 54 && p[12] == 0x08 && p[13] == 0 && p[23] == 6 &&
				    (p[36] << 8 | p[37]) == sport && p[47] == 0x12)
					seen = true;
				ovx_pktmbuf_free(m[i]);
			}
			return seen;
		}, wait);
		return seen;
	}

	std::unique_ptr<ovx::model::TapBackend> tap;
	ovx_mempool *pool = nullptr;
};

int bound_socket(int type, uint16_t port)
{
	const int s = socket(AF_INET, type | SOCK_CLOEXEC, 0);
	if (s < 0)
		return -1;
	sockaddr_in here = {};
	here.sin_family = AF_INET;
	here.sin_port = htons(port);
	memcpy(&here.sin_addr, HOST_IP, 4);
	if (bind(s, reinterpret_cast<sockaddr *>(&here), sizeof(here)) != 0 || (type == SOCK_STREAM && listen(s, 4) != 0)) {
		close(s);
		return -1;
	}
	return s;
}

void receive_timeout(int s, int seconds)
{
	timeval tv = {seconds, 0};
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

TEST_F(Zeda2KernelChecksums, OffloadedSumsReachTheSocketsWrongOnesDoNot)
{
	const int u = bound_socket(SOCK_DGRAM, UDP_PORT);
	ASSERT_GE(u, 0);
	const int l = bound_socket(SOCK_STREAM, TCP_PORT);
	ASSERT_GE(l, 0);
	char b[64];

	/* Offloads off: the wrong sums reach the kernel as they are. */
	offloads(0);
	receive_timeout(u, 1);
	send(datagram(true), PKT_TX_UDP_CKSUM);
	EXPECT_LT(recv(u, b, sizeof(b), 0), 0) << "a wrong UDP sum must not reach the socket";
	send(syn(5001, true, 0x1234), PKT_TX_TCP_CKSUM);
	EXPECT_FALSE(syn_ack(5001, 1000ms)) << "a SYN with a wrong sum must get no answer";

	/* Offloads on (as the port starts): the sums the DPNI inserts. */
	offloads(1);
	receive_timeout(u, 10);
	send(datagram(false), PKT_TX_UDP_CKSUM);
	ASSERT_EQ(recv(u, b, sizeof(b), 0), 18);
	EXPECT_EQ(b[0], 0x5a);
	send(syn(5002, false, 0), PKT_TX_TCP_CKSUM);
	EXPECT_TRUE(syn_ack(5002, 10000ms)) << "no SYN-ACK";
	close(u);
	close(l);
}

} // namespace
