/*
 * The network-interface model's checksums judged by the kernel: the
 * interface sends through a tap into a namespace of the test's own. With
 * the transmit offloads on, a UDP datagram whose checksum field is wrong
 * but not zero, and a TCP SYN with no checksum at all, leave with the sums
 * the model inserted, and the kernel takes them (the datagram reaches the
 * socket, the SYN gets its SYN-ACK, which the interface receives with no
 * checksum error of its own reading). With the offloads off the same
 * datagram is dropped there, so the kernel does judge.
 */
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model_ring.h"
#include "ovx_test_wait.h"
#include "qm_engine.h"
#include "qm_gen2.h"
#include "test_frame.h"
#include "test_netns.h"
#include "zeda2_dpni_model.h"
#include "zeda2_model.h"
#include "zeda2_model_cmds.h"

using namespace std::chrono_literals;
namespace z = ovx::zeda2_model;
namespace qm = ovx::qm;
using ovx::model::Frame;

namespace {

const uint8_t DEV_MAC[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const uint8_t HOST_IP[4] = {198, 18, 7, 1};
const uint8_t DEV_IP[4] = {198, 18, 7, 2};
constexpr uint16_t BPID = 4;
constexpr unsigned NBUF = 32;

void put(uint64_t p[7], unsigned at, unsigned bytes, uint64_t v)
{
	for (unsigned i = 0; i < bytes; i++) {
		const unsigned w = (at + i) / 8, s = ((at + i) % 8) * 8;
		p[w] = (p[w] & ~(0xFFull << s)) | (((v >> (8 * i)) & 0xFF) << s);
	}
}

uint16_t be16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

class Zeda2DpniTap : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root";
		if (!ovx_test::have_ip_tool())
			GTEST_SKIP() << "needs the ip tool";
		ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
		tap = std::make_unique<ovx::model::TapBackend>("z2tap0");
		ASSERT_TRUE(tap->ok());
		ASSERT_EQ(ovx_test::run_program({"ip", "addr", "add", "198.18.7.1/24", "dev", "z2tap0"}), 0);
		ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", "z2tap0", "up"}), 0);
		ASSERT_EQ(ovx_test::run_program({"ip", "neigh", "replace", "198.18.7.2", "lladdr", "02:00:00:00:00:01",
						 "dev", "z2tap0", "nud", "permanent"}),
			  0);
		ASSERT_TRUE(tap->hw_address(host_mac));

		topo.objects = {"dpni.1", "dpbp.3"};
		fw = std::make_unique<z::Firmware>(topo);
		mem.resize(size_t(NBUF) * 4096);
		auto dma = [this](uint64_t iova, size_t len) -> void * {
			const uint64_t base = uint64_t(uintptr_t(mem.data()));
			return iova < base || iova + len > base + mem.size() ? nullptr : reinterpret_cast<void *>(uintptr_t(iova));
		};
		ni = std::make_unique<z::DpniModel>(*fw, engine, 1, topo.svr, dma);
		fw->set_state_hook([this](uint8_t type, uint32_t, bool en, bool reset) {
			if (type == z::T_DPNI)
				ni->firmware_state(en, reset);
		});
		ASSERT_EQ(engine.bp_create(BPID, NBUF), 0);
		for (unsigned i = 0; i < NBUF; i++) {
			const uint64_t b = buf(i);
			ASSERT_EQ(engine.release(BPID, &b, 1), 0);
		}
		uint64_t open[8] = {uint64_t(z::cmd_id(0x801, 1)) << 48 | 0x10000u, 1};
		ASSERT_EQ(fw->execute(open), 0);
		token = uint16_t(open[0] >> 32);
		cmd(0x265, 2, {{0, 1, 0}, {4, 2, 0x3F}, {6, 1, 7}, {10, 2, 64}, {12, 2, 64}});
		cmd(0x200, 2, {{0, 1, 1}, {4, 2, 3}, {36, 2, 2048}});
		for (uint8_t t = 0; t < 4; t++)
			cmd(0x26C, 1, {{3, 1, t}, {4, 4, 1}});
		cmd(0x20B, 1, {{0, 4, 0x25}, {4, 1, 0x11}});
		cmd(0x224, 1, {{2, 6, 0x020000000001ull}});
		cmd(0x002, 1, {});
		ni->attach(tap.get());
	}
	struct F {
		unsigned at, bytes;
		uint64_t v;
	};
	void cmd(uint16_t code, uint8_t ver, std::initializer_list<F> fields)
	{
		uint64_t c[8] = {uint64_t(z::cmd_id(code, ver)) << 48 | uint64_t(token) << 32 | 0x10000u};
		for (const F &f : fields)
			put(c + 1, f.at, f.bytes, f.v);
		ASSERT_EQ(fw->execute(c), 0) << std::hex << code;
	}
	uint64_t buf(unsigned i) const { return uint64_t(uintptr_t(mem.data())) + uint64_t(i) * 4096; }
	/* The driver's side of a send: the frame in a pool buffer at 128, enqueued to class 0. */
	void send(const Frame &f)
	{
		uint64_t b;
		ASSERT_EQ(engine.acquire(BPID, &b, 1), 1);
		memcpy(reinterpret_cast<uint8_t *>(uintptr_t(b)) + 128, f.data(), f.size());
		uint8_t fd[32] = {};
		const uint32_t len = uint32_t(f.size()), bo = BPID | 128u << 16;
		memcpy(fd, &b, 8);
		memcpy(fd + 8, &len, 4);
		memcpy(fd + 12, &bo, 4);
		ASSERT_EQ(engine.enqueue(ni->qd_fqid(0, 0), qm::gen2::frame_from_fd(fd)), qm::RC_OK);
		ni->transmit();
	}
	Frame datagram(uint16_t sum)
	{
		test_frame t;
		t.eth(0x0800, host_mac, DEV_MAC).ipv4_hdr(17, DEV_IP, HOST_IP).udp_ports(5000, 4000).bytes(18, 0x5a).finish(false, false);
		t.b[14 + 20 + 6] = uint8_t(sum >> 8);
		t.b[14 + 20 + 7] = uint8_t(sum);
		return t.b;
	}

	uint8_t host_mac[6] = {};
	std::unique_ptr<ovx::model::TapBackend> tap;
	z::Topology topo;
	std::unique_ptr<z::Firmware> fw;
	qm::Engine engine;
	std::unique_ptr<z::DpniModel> ni;
	std::vector<uint8_t> mem;
	uint16_t token = 0;
};

TEST_F(Zeda2DpniTap, KernelTakesTheInsertedChecksums)
{
	const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(s, 0);
	struct sockaddr_in here = {};
	here.sin_family = AF_INET;
	here.sin_port = htons(4000);
	memcpy(&here.sin_addr, HOST_IP, 4);
	ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&here), sizeof(here)), 0);
	struct timeval tv = {1, 0};
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	char b[64];

	/* Offloads off: the wrong sums reach the kernel, which drops the datagram. */
	cmd(0x26C, 1, {{3, 1, z::OFL_TX_L3}, {4, 4, 0}});
	cmd(0x26C, 1, {{3, 1, z::OFL_TX_L4}, {4, 4, 0}});
	send(datagram(0x1234));
	EXPECT_LT(recv(s, b, sizeof(b), 0), 0) << "a wrong checksum must not reach the socket";

	/* Offloads on: the model's sums, which the kernel takes. */
	cmd(0x26C, 1, {{3, 1, z::OFL_TX_L3}, {4, 4, 1}});
	cmd(0x26C, 1, {{3, 1, z::OFL_TX_L4}, {4, 4, 1}});
	tv.tv_sec = 10;
	setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
	send(datagram(0x1234));
	ASSERT_EQ(recv(s, b, sizeof(b), 0), 18);
	EXPECT_EQ(b[0], 0x5a);
	close(s);

	/* A TCP SYN with empty sums: the kernel answers with its SYN-ACK. */
	const int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
	ASSERT_GE(l, 0);
	here.sin_port = htons(4001);
	ASSERT_EQ(bind(l, reinterpret_cast<sockaddr *>(&here), sizeof(here)), 0);
	ASSERT_EQ(listen(l, 4), 0);
	test_frame syn;
	syn.eth(0x0800, host_mac, DEV_MAC).ipv4_hdr(6, DEV_IP, HOST_IP).be16(5001).be16(4001).be16(0).be16(1).bytes(4);
	syn.u8(0x50).u8(0x02).be16(0xFFFF).be16(0).be16(0);
	Frame f = syn.b;
	f[14 + 2] = 0;
	f[14 + 3] = 40; /* total length */
	send(f);
	bool seen = false;
	ovx_test::wait_for([&] {
		ni->pump();
		std::vector<qm::Dequeued> got;
		engine.dequeue_fq(z::DpniModel::rx_fqid(1, 0, 0), 16, got);
		for (const qm::Dequeued &d : got) {
			const uint8_t *a = reinterpret_cast<const uint8_t *>(uintptr_t(d.frame.buf));
			uint32_t len;
			memcpy(&len, d.frame.fd.data() + 8, 4);
			const uint8_t *p = a + 128;
			if (len >= 54 && p[23] == 6 && be16(p + 34) == 4001 && p[47] == 0x12) {
				seen = true;
				uint64_t w8;
				memcpy(&w8, a + 56, 8);
				EXPECT_EQ(w8, 0u) << "the kernel's sums pass the model's checks";
			}
			const uint64_t back = d.frame.buf;
			engine.release(BPID, &back, 1);
		}
		return seen;
	}, 10s);
	EXPECT_TRUE(seen) << "no SYN-ACK";
	close(l);
}

} // namespace
