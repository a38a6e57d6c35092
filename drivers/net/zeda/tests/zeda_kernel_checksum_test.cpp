/*
 * The port's software checksums judged by the kernel: what the port
 * transmits goes, as the frame manager would put it on the wire, into a
 * tap in a network namespace of the test's own. A UDP datagram with IPv4
 * options asking for its checksums from a buffer without room for the
 * frame manager's request (data offset 40) has them computed by the
 * driver and reaches the socket bound there; the same datagram without
 * the request keeps its wrong sums and is dropped there, so the kernel
 * does judge. (This kernel has no VLAN interfaces: the tagged datagram is
 * judged by tshark in zeda_rxtx_test.) Root only.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "test_frame.h"
#include "test_netns.h"
#include "zeda_fman_path.h"
#include "zeda_port.h"

namespace {

const uint8_t HOST_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0xbb, 0x01};
const uint8_t PORT_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t HOST_IP[4] = {198, 18, 9, 1}, PORT_IP[4] = {198, 18, 9, 2};
const uint8_t VHOST_IP[4] = {198, 18, 10, 1}, VPORT_IP[4] = {198, 18, 10, 2};
constexpr uint16_t UDP_PORT = 4000;

class ZedaKernelChecksums : public zeda_test::ZedaPortTest {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root";
		if (!ovx_test::have_ip_tool())
			GTEST_SKIP() << "needs the ip tool";
		ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
		tap = std::make_unique<ovx::model::TapBackend>("zck0");
		ASSERT_TRUE(tap->ok());
		for (const std::vector<std::string> &c : std::vector<std::vector<std::string>>{
			     {"ip", "link", "set", "zck0", "address", "02:00:00:00:bb:01"},
			     {"ip", "addr", "add", "198.18.9.1/24", "dev", "zck0"},
			     {"ip", "link", "set", "zck0", "up"}})
			ASSERT_EQ(ovx_test::run_program(c), 0) << c[2] << " " << c[3];
		fmc(1);
		env("ZEDA_PUSH_QUEUES_NUMBER", "0");
		ASSERT_TRUE(up());
		p = port("fm1-mac1");
		mp = pool("ck", 512);
		ASSERT_EQ(setup(p, 1, mp), 0);
		ASSERT_EQ(ovx_eth_dev_start(p), 0);
		channel = zif(p)->fif->tx_channel_id;
		board().qbman().set_dc_consumer(channel, [this](uint32_t, const uint8_t ring[16]) {
			qm_fd fd;
			qm_fd_from_ring(&fd, ring);
			auto *buf = static_cast<uint8_t *>(zeda_mem_ptov(qm_fd_addr(&fd)));
			if (buf == nullptr || qm_fd_format(&fd) != QM_FD_CONTIG)
				return false;
			tap->transmit(ovx::model::Frame(buf + qm_fd_offset(&fd), buf + qm_fd_offset(&fd) + qm_fd_length20(&fd)));
			uint64_t addr = qm_fd_addr(&fd);
			if (qm_fd_bpid(&fd) != 0xFF)
				board().qbman().bman_seed(qm_fd_bpid(&fd), &addr, 1);
			return true;
		});
	}
	void TearDown() override
	{
		if (p != UINT16_MAX)
			board().qbman().set_dc_consumer(channel, nullptr);
		ZedaPortTest::TearDown();
	}
	/* A datagram with both sums wrong: IPv4 options, or a VLAN tag. */
	static test_frame datagram(bool tagged)
	{
		test_frame t;
		if (tagged)
			t.eth(0x8100, HOST_MAC, PORT_MAC).be16(5).be16(0x0800).ipv4_hdr(17, VPORT_IP, VHOST_IP);
		else
			t.eth(0x0800, HOST_MAC, PORT_MAC).ipv4_hdr(17, PORT_IP, HOST_IP, 2);
		t.udp_ports(5000, UDP_PORT).bytes(21, 0x5a).finish(false, false);
		const size_t l3 = tagged ? 18 : 14, l4 = l3 + (tagged ? 20 : 28);
		t.b[l3 + 10] = 0x12;
		t.b[l3 + 11] = 0x34;
		t.b[l4 + 6] = 0x56;
		t.b[l4 + 7] = 0x78;
		return t;
	}
	void send(const test_frame &f, bool request)
	{
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		ASSERT_NE(m, nullptr);
		m->data_off = 40;
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		if (request)
			m->ol_flags = PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
		ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
	}

	std::unique_ptr<ovx::model::TapBackend> tap;
	uint16_t p = UINT16_MAX, channel = 0;
	struct ovx_mempool *mp = nullptr;
};

int bound_socket(const uint8_t ip[4])
{
	const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	if (s < 0)
		return -1;
	sockaddr_in here = {};
	here.sin_family = AF_INET;
	here.sin_port = htons(UDP_PORT);
	memcpy(&here.sin_addr, ip, 4);
	timeval tv = {1, 0};
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	if (bind(s, reinterpret_cast<sockaddr *>(&here), sizeof(here)) != 0) {
		close(s);
		return -1;
	}
	return s;
}

TEST_F(ZedaKernelChecksums, SoftwareSumsReachTheSocketWrongOnesDoNot)
{
	for (bool tagged : {false}) {
		const int s = bound_socket(tagged ? VHOST_IP : HOST_IP);
		ASSERT_GE(s, 0);
		char buf[64];
		ASSERT_NO_FATAL_FAILURE(send(datagram(tagged), false));
		EXPECT_LT(recv(s, buf, sizeof(buf), 0), 0) << "the kernel took a datagram with wrong sums";
		ASSERT_NO_FATAL_FAILURE(send(datagram(tagged), true));
		EXPECT_EQ(recv(s, buf, sizeof(buf), 0), 21) << "the driver's sums were refused";
		close(s);
	}
}

} // namespace

namespace {

/* The frame manager's side: a request prepended in the headroom (data
 * offset 128) is filled in by the board's frame manager on its way to the
 * tap, and the kernel takes the datagram. */
TEST_F(ZedaKernelChecksums, PrependedRequestsFilledByTheFrameManagerReachTheSocket)
{
	ovx::zeda_model::FmanPath path(board());
	path.attach(0, 0, tap.get()); /* fm1-mac1's transmit channel now goes to the tap */
	const int s = bound_socket(HOST_IP);
	ASSERT_GE(s, 0);
	struct ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(m, nullptr);
	const test_frame f = datagram(false);
	memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
	EXPECT_EQ(m->data_off, 128u);
	m->ol_flags = PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
	ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
	char buf[64];
	EXPECT_EQ(recv(s, buf, sizeof(buf), 0), 21) << "the frame manager's sums were refused";
	EXPECT_EQ(path.counters(0, 0).tx, 1u);
	close(s);
	path.attach(0, 0, nullptr);
}

} // namespace
