/*
 * The kernel NIC interface port over the kernel-module stand-in. In a
 * network namespace of the test's own the stand-in makes each interface a
 * tap, so the kernel's stack is the peer: `ping` from the kernel side is
 * answered by this test acting as the application behind the port.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "kni_model.h"
#include "ovx_bus_vdev.h"
#include "ovx_ethdev.h"
#include "ovx_kni.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_netns.h"

namespace {

class KniPort : public ::testing::Test {
protected:
	void start_runtime(int mode)
	{
		model_ = kni_model_create(mode);
		ASSERT_EQ(kni_model_install(model_), 0);
		ovx_test::EalArgs args;
		args.huge().socket_mem_mb(64);
		ASSERT_GE(args.init(), 0);
		mp_ = ovx_pktmbuf_pool_create("kni_port_pool", 1023, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
		ASSERT_NE(mp_, nullptr);
	}

	/* Creates, configures and starts the port; its id. */
	uint16_t make_port(const char *name, const char *args)
	{
		EXPECT_EQ(ovx_vdev_init(name, args), 0);
		uint16_t port = 0;
		EXPECT_EQ(ovx_eth_dev_get_port_by_name(name, &port), 0);
		ovx_eth_conf conf{};
		EXPECT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
		EXPECT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp_), 0);
		EXPECT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
		EXPECT_EQ(ovx_eth_dev_start(port), 0);
		return port;
	}

	void TearDown() override
	{
		if (model_ != nullptr) {
			kni_model_uninstall();
			kni_model_destroy(model_);
		}
	}

	/* An MTU request from the kernel side; its call result. */
	int mtu_request(const char *ifname, unsigned timeout_ms)
	{
		uint32_t mtu = 1400;
		int32_t result = 0;
		return kni_model_request(model_, ifname, OVX_KNI_REQ_CHANGE_MTU, &mtu, sizeof(mtu), timeout_ms, &result);
	}

	kni_model *model_ = nullptr;
	ovx_mempool *mp_ = nullptr;
};

TEST_F(KniPort, InterfaceLivesFromFirstStartToRemoveAndRequestsFollowTheThread)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	start_runtime(KNI_MODEL_MEMORY);
	/* Given twice, the key counts as absent: the request thread runs. */
	uint16_t port = make_port("net_kni0", "no_request_thread=1,no_request_thread=1");
	EXPECT_EQ(kni_model_iface_count(model_), 1U);
	EXPECT_EQ(mtu_request("kni0", 5000), 0);

	ovx_eth_dev_stop(port);
	/* Stop joins the thread: nobody answers now. */
	EXPECT_EQ(mtu_request("kni0", 700), -ETIMEDOUT);
	ASSERT_EQ(ovx_eth_dev_start(port), 0);
	EXPECT_EQ(kni_model_iface_count(model_), 1U); /* the same interface */
	/* The stale request is answered first, then the new one. */
	EXPECT_EQ(mtu_request("kni0", 5000), 0);

	/* A burst of 32 that finds 5 returns 5; the shortfall is not an error
	 * the statistics report. */
	const uint8_t frame[60] = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2, 0x88, 0xb5};
	for (int i = 0; i < 5; i++)
		ASSERT_EQ(kni_model_inject(model_, "kni0", frame, sizeof(frame)), 0);
	ovx_mbuf *got[32];
	ASSERT_EQ(ovx_eth_rx_burst(port, 0, got, 32), 5);
	ovx_eth_stats st;
	ASSERT_EQ(ovx_eth_stats_get(port, &st), 0);
	EXPECT_EQ(st.ipackets, 5U);
	EXPECT_EQ(st.ierrors, 0U);
	/* Back to the kernel side. */
	EXPECT_EQ(ovx_eth_tx_burst(port, 0, got, 5), 5);
	uint8_t out[128];
	ASSERT_EQ(kni_model_take(model_, "kni0", out, sizeof(out)), int(sizeof(frame)));
	EXPECT_EQ(memcmp(out, frame, sizeof(frame)), 0);

	/* A second port leaves the library to the first. */
	uint16_t second = make_port("net_kni1", "no_request_thread=1");
	EXPECT_EQ(kni_model_iface_count(model_), 2U);
	EXPECT_EQ(mtu_request("kni1", 700), -ETIMEDOUT);
	ASSERT_EQ(ovx_vdev_uninit("net_kni0"), 0);
	EXPECT_EQ(kni_model_iface_count(model_), 1U);
	ovx_eth_dev_stop(second);
	ASSERT_EQ(ovx_eth_dev_start(second), 0); /* "/dev/kni" still open */
	ASSERT_EQ(ovx_vdev_uninit("net_kni1"), 0);
	EXPECT_EQ(kni_model_iface_count(model_), 0U);
	/* Every buffer back in the pool. */
	EXPECT_EQ(ovx_mempool_avail_count(mp_), 1023U);
}

/* Answers ARP and ICMP echo for `ip` on the port until told to stop. */
void responder(uint16_t port, const uint8_t ip[4], std::atomic<bool> *stop, std::atomic<int> *echoes)
{
	ovx_ether_addr own;
	ovx_eth_macaddr_get(port, &own);
	while (!stop->load()) {
		ovx_mbuf *pkts[32];
		uint16_t n = ovx_eth_rx_burst(port, 0, pkts, 32);
		if (n == 0) {
			usleep(200);
			continue;
		}
		for (uint16_t i = 0; i < n; i++) {
			ovx_mbuf *m = pkts[i];
			uint8_t *f = ovx_pktmbuf_mtod(m, uint8_t *);
			bool answer = false;
			uint16_t type = uint16_t(f[12] << 8 | f[13]);
			if (type == 0x0806 && m->data_len >= 42 && f[21] == 1 && memcmp(f + 38, ip, 4) == 0) {
				memcpy(f, f + 6, 6);
				memcpy(f + 6, own.addr_bytes, 6);
				f[21] = 2;
				uint8_t sender[10];
				memcpy(sender, f + 22, 10);
				memcpy(f + 22, own.addr_bytes, 6);
				memcpy(f + 28, ip, 4);
				memcpy(f + 32, sender, 10);
				answer = true;
			} else if (type == 0x0800 && m->data_len >= 42 && f[23] == 1 && memcmp(f + 30, ip, 4) == 0) {
				unsigned ihl = (f[14] & 0x0f) * 4u;
				unsigned total = unsigned(f[16] << 8 | f[17]);
				uint8_t *icmp = f + 14 + ihl;
				if (icmp[0] == 8 && total >= ihl + 8 && 14 + total <= m->data_len) {
					memcpy(f, f + 6, 6);
					memcpy(f + 6, own.addr_bytes, 6);
					uint8_t a[4];
					memcpy(a, f + 26, 4);
					memcpy(f + 26, f + 30, 4);
					memcpy(f + 30, a, 4);
					icmp[0] = 0;
					icmp[2] = icmp[3] = 0;
					uint32_t sum = 0;
					for (unsigned k = 0; k + 1 < total - ihl; k += 2)
						sum += unsigned(icmp[k] << 8 | icmp[k + 1]);
					if ((total - ihl) & 1)
						sum += unsigned(icmp[total - ihl - 1] << 8);
					while (sum >> 16)
						sum = (sum & 0xffff) + (sum >> 16);
					uint16_t c = uint16_t(~sum);
					icmp[2] = uint8_t(c >> 8);
					icmp[3] = uint8_t(c);
					answer = true;
					echoes->fetch_add(1);
				}
			}
			if (!answer || ovx_eth_tx_burst(port, 0, &m, 1) != 1)
				ovx_pktmbuf_free(m);
		}
	}
}

TEST_F(KniPort, KernelPingReachesThePortAndBack)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root";
	OVX_TEST_REQUIRE_HUGEPAGES();
	if (!ovx_test::have_ip_tool() || access("/usr/bin/ping", X_OK) != 0)
		GTEST_SKIP() << "needs ip and ping";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	start_runtime(KNI_MODEL_TAP);
	uint16_t port = make_port("net_kni0", nullptr);
	ASSERT_EQ(kni_model_iface_count(model_), 1U);
	ASSERT_EQ(ovx_test::run_program({"ip", "addr", "add", "198.18.0.1/24", "dev", "kni0"}), 0);
	ASSERT_EQ(ovx_test::run_program({"ip", "link", "set", "kni0", "up"}), 0);

	const uint8_t port_ip[4] = {198, 18, 0, 2};
	std::atomic<bool> stop{false};
	std::atomic<int> echoes{0};
	std::thread lcore(responder, port, port_ip, &stop, &echoes);
	/* The wait for a reply only runs out when one is late: room for a
	 * responder thread that a loaded machine holds off. */
	int status = ovx_test::run_program({"ping", "-c", "3", "-i", "0.2", "-W", "10", "198.18.0.2"});
	stop = true;
	lcore.join();
	EXPECT_EQ(status, 0);
	EXPECT_GE(echoes.load(), 3);

	ovx_eth_stats st;
	ASSERT_EQ(ovx_eth_stats_get(port, &st), 0);
	EXPECT_GE(st.ipackets, 4U); /* the ARP request and the echoes */
	EXPECT_GE(st.opackets, 4U);
	ASSERT_EQ(ovx_vdev_uninit("net_kni0"), 0);
}

} // namespace
