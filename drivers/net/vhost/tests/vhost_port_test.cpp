/* The vhost port: device arguments, the connection's life as the port
 * sees it, bursts, statistics and queue events, with a scripted front end
 * on the port's socket. */
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ovx_bus_vdev.h"
#include "ovx_eth_vhost.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "test_port.h"
#include "test_vdev_port.h"
#include "hostile_frontend.h"
#include "vhost_frontend.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

constexpr uint64_t F_PROTOCOL = 1ULL << 30;
constexpr uint32_t RING = 256;
constexpr size_t BUFS = 256 * 1024;

class VhostPort : public VdevPortTest {
protected:
	void SetUp() override
	{
		VdevPortTest::SetUp();
		pool_ = ovx_pktmbuf_pool_create("vhost_port", 1024, 0, 0, 2176, -1);
		ASSERT_NE(pool_, nullptr);
	}
	std::string path(const char *tag) { return socket_path(tag); }
	ovx_mempool *pool_ = nullptr;
};

TEST_F(VhostPort, DeviceArguments)
{
	std::string p = path("args"), long_path = "/tmp/" + std::string(110, 'x');
	struct Case {
		std::string args;
		bool ok;
		uint16_t queues;
	} cases[] = {
		{"", false, 0},
		{"queues=2", false, 0},
		{"iface=" + p + ",iface=" + p, false, 0},
		{"iface=" + p + ",queues=1025", false, 0},
		{"iface=" + p + ",queues=70000", false, 0},
		{"iface=" + p + ",queues=two", false, 0},
		{"iface=" + p + ",client=x", false, 0},
		{"iface=" + p + ",colour=red", false, 0},
		{"iface=" + long_path, false, 0},
		{"iface=" + p, true, 1},
		{"iface=" + p + ",queues=1024", true, 1024},
		{"iface=" + p + ",queues=0x10", true, 16},
		{"iface=" + p + ",guest-mem-max=4096", true, 1},
		{"iface=" + p + ",guest-mem-max=0", true, 1},
		{"iface=" + p + ",guest-mem-max=-1", false, 0},
		{"iface=" + p + ",guest-mem-max=4G", false, 0},
		{"iface=" + p + ",guest-mem-max=5000000000", false, 0},
	};
	ovx_test::prepare_port_zone();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		uint32_t blocks = heap_blocks();
		int r = ovx_vdev_init("net_vhost_args", c.args.c_str());
		EXPECT_EQ(r == 0, c.ok);
		if (r == 0) {
			uint16_t id;
			ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_vhost_args", &id), 0);
			ovx_eth_dev_info info;
			ovx_eth_dev_info_get(id, &info);
			EXPECT_EQ(info.max_rx_queues, c.queues);
			EXPECT_EQ(ovx_vdev_uninit("net_vhost_args"), 0);
		}
		EXPECT_EQ(ovx_eth_dev_count(), 0u);
		EXPECT_EQ(heap_blocks(), blocks) << "nothing left behind";
		EXPECT_NE(access(p.c_str(), F_OK), 0) << "socket file removed";
	}
}

TEST_F(VhostPort, MacAddressAndSharedRecordAfterRemoval)
{
	std::string a = path("mac_a"), b = path("mac_b");
	ASSERT_EQ(ovx_vdev_init("net_vhost_a", ("iface=" + a).c_str()), 0);
	ASSERT_EQ(ovx_vdev_init("eth_vhost_b", ("iface=" + b).c_str()), 0) << "alias";
	uint16_t id;
	ASSERT_EQ(ovx_eth_dev_get_port_by_name("eth_vhost_b", &id), 0);
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(id, &mac);
	const uint8_t want[6] = {0x56, 0x48, 0x4F, 0x53, 0x54, uint8_t(id)};
	EXPECT_EQ(memcmp(mac.addr_bytes, want, 6), 0);
	EXPECT_EQ(ovx_vdev_uninit("eth_vhost_b"), 0);
	/* The port kept a private copy of its data; the shared record of its
	 * id is cleared all the same. */
	const ovx_memzone *mz = ovx_memzone_lookup("ovx_eth_dev_data");
	ASSERT_NE(mz, nullptr);
	const auto *rec = static_cast<const ovx_eth_dev_data *>(mz->addr) + id;
	EXPECT_EQ(rec->name[0], '\0');
	EXPECT_EQ(rec->port_id, 0);
	EXPECT_EQ(ovx_vdev_uninit("net_vhost_a"), 0);
	/* Ids and names are free again, in the shared records too. */
	ASSERT_EQ(ovx_vdev_init("net_vhost_a", ("iface=" + a).c_str()), 0);
	ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_vhost_a", &id), 0);
	EXPECT_EQ(id, 0);
	EXPECT_EQ(ovx_vdev_uninit("net_vhost_a"), 0);
}

/* A started port with a front end whose guest has posted receive buffers
 * on ring 0 and packets on ring 1. */
class VhostPortTraffic : public VhostPort {
protected:
	void SetUp() override
	{
		VhostPort::SetUp();
		path_ = path("traffic");
		ovx_test::port_options o;
		o.nb_rx = o.nb_tx = 2;
		port_ = std::make_unique<ovx_test::test_port>("net_vhost_t", ("iface=" + path_ + ",queues=2").c_str(),
							       pool_, o);
		ASSERT_TRUE(port_->ok()) << port_->error();
		id_ = port_->id();
		ovx_eth_dev_callback_register(id_, OVX_ETH_EVENT_INTR_LSC, on_event, &lsc_);
		fe_ = std::make_unique<FrontEnd>(FrontEnd::remote_tag{}, path_);
	}
	void TearDown() override
	{
		fe_.reset();
		ovx_eth_dev_callback_unregister(id_, OVX_ETH_EVENT_INTR_LSC, on_event, &lsc_);
		port_.reset();
		ovx_mempool_free(pool_);
	}
	static int on_event(uint16_t, ovx_eth_event_type, void *arg, void *)
	{
		__atomic_fetch_add(static_cast<int *>(arg), 1, __ATOMIC_RELAXED);
		return 0;
	}
	bool link_up()
	{
		ovx_eth_link l;
		ovx_eth_link_get_nowait(id_, &l);
		return l.link_status == OVX_ETH_LINK_UP;
	}
	vring_desc *ring_desc(size_t off) { return reinterpret_cast<vring_desc *>(mem_.base + off); }
	vring_avail *ring_avail(size_t off) { return reinterpret_cast<vring_avail *>(mem_.base + off + 16 * RING); }
	vring_used *ring_used(size_t off)
	{
		return reinterpret_cast<vring_used *>(mem_.base + ((off + 16 * RING + 4 + 2 * RING + 4095) & ~size_t(4095)));
	}
	void post(size_t ring_off, uint16_t d, uint64_t addr, uint32_t len, uint16_t flags)
	{
		ring_desc(ring_off)[d] = {addr, len, flags, 0};
		vring_avail *a = ring_avail(ring_off);
		a->ring[a->idx % RING] = d;
		__atomic_store_n(&a->idx, uint16_t(a->idx + 1), __ATOMIC_RELEASE);
	}

	std::string path_;
	std::unique_ptr<ovx_test::test_port> port_;
	std::unique_ptr<FrontEnd> fe_;
	GuestMem mem_{2 << 20};
	uint16_t id_ = 0;
	int lsc_ = 0;
};

TEST_F(VhostPortTraffic, BurstsOnlyWhileStartedAndAttached)
{
	ovx_mbuf *pkts[100];
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(pool_, pkts, 100), 0);
	for (ovx_mbuf *m : pkts)
		memset(ovx_pktmbuf_append(m, 60), 0xff, 60);
	EXPECT_EQ(ovx_eth_tx_burst(id_, 0, pkts, 100), 0) << "no guest yet";
	EXPECT_EQ(ovx_eth_vhost_get_vid_from_port_id(id_), -1);

	fe_->bring_up(mem_, F_VERSION_1);
	/* The port stores its link before it runs the callbacks, on the
	 * library's thread: a link seen up is not yet an event counted. */
	auto events = [&] { return __atomic_load_n(&lsc_, __ATOMIC_RELAXED); };
	ASSERT_TRUE(ovx_test::wait_for([&] { return link_up() && events() >= 1; }, 10000ms));
	EXPECT_EQ(events(), 1);
	int vid = ovx_eth_vhost_get_vid_from_port_id(id_);
	EXPECT_GE(vid, 0);

	/* 40 guest buffers for 100 packets. */
	for (uint16_t i = 0; i < 40; i++)
		post(0, i, BUFS + i * 2048, 2048, VRING_DESC_F_WRITE);
	EXPECT_EQ(ovx_eth_tx_burst(id_, 0, pkts, 100), 40);
	EXPECT_EQ(ring_used(0)->idx, 40);
	for (uint16_t i = 0; i < 3; i++) {
		memset(mem_.base + BUFS + 0x80000 + i * 2048 + 12, 0x30 + i, 70);
		post(64 * 1024, i, BUFS + 0x80000 + i * 2048, 12 + 70, 0);
	}
	ovx_mbuf *rx[8];
	ASSERT_EQ(ovx_eth_rx_burst(id_, 0, rx, 8), 3);
	EXPECT_EQ(rx[0]->port, id_);
	EXPECT_EQ(rx[2]->pkt_len, 70u);
	EXPECT_EQ(ovx_pktmbuf_mtod(rx[2], uint8_t *)[0], 0x32);
	for (int i = 0; i < 3; i++)
		ovx_pktmbuf_free(rx[i]);

	ovx_eth_stats st;
	ASSERT_EQ(ovx_eth_stats_get(id_, &st), 0);
	EXPECT_EQ(st.opackets, 40u);
	EXPECT_EQ(st.oerrors, 60u);
	EXPECT_EQ(st.obytes, 40u * 60);
	EXPECT_EQ(st.ipackets, 3u);
	EXPECT_EQ(st.ibytes, 210u);
	/* The driver's own entries, behind the class's generic ones. */
	ovx_eth_dev *dev = ovx_eth_dev_allocated("net_vhost_t");
	std::vector<ovx_eth_xstat> xs(33);
	EXPECT_EQ(dev->dev_ops->xstats_get(dev, xs.data(), 32), 33) << "too small: nothing written";
	EXPECT_EQ(xs[0].value, 0u);
	EXPECT_EQ(dev->dev_ops->xstats_get_names(dev, nullptr, 0), 33);
	ASSERT_EQ(dev->dev_ops->xstats_get(dev, xs.data(), 33), 33);
	std::vector<ovx_eth_xstat_name> names(33);
	ASSERT_EQ(dev->dev_ops->xstats_get_names(dev, names.data(), 33), 33);
	EXPECT_STREQ(names[0].name, "rx_good_packets");
	EXPECT_STREQ(names[17].name, "rx_unknown_protos_packets");
	EXPECT_STREQ(names[18].name, "tx_good_packets");
	EXPECT_STREQ(names[32].name, "tx_errors_with_bad_CRC");
	EXPECT_EQ(xs[0].value, 3u);
	EXPECT_EQ(xs[18 + 3].value, 100u) << "tx broadcast counts the packets not sent too";
	EXPECT_EQ(xs[18 + 5].value, 0u) << "tx unicast";
	EXPECT_EQ(xs[18 + 6].value, 40u) << "60-byte frames are undersize";
	EXPECT_EQ(xs[7].value, 0u);
	EXPECT_EQ(xs[8].value, 3u) << "70-byte frames received";

	/* The front end goes away: link down, bursts stop. */
	fe_.reset();
	ASSERT_TRUE(ovx_test::wait_for([&] { return !link_up() && events() >= 2; }, 10000ms));
	EXPECT_EQ(events(), 2);
	EXPECT_EQ(ovx_eth_tx_burst(id_, 0, pkts + 40, 60), 0);
	EXPECT_EQ(ovx_eth_rx_burst(id_, 0, rx, 8), 0);
	for (int i = 40; i < 100; i++)
		ovx_pktmbuf_free(pkts[i]);
}

TEST_F(VhostPortTraffic, AttachBeforeStart)
{
	ovx_eth_dev_stop(id_);
	fe_->bring_up(mem_, F_VERSION_1);
	ASSERT_TRUE(ovx_test::wait_for([&] { return link_up(); }, 10000ms));
	ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
	memset(ovx_pktmbuf_append(m, 64), 1, 64);
	post(0, 0, BUFS, 2048, VRING_DESC_F_WRITE);
	EXPECT_EQ(ovx_eth_tx_burst(id_, 0, &m, 1), 0) << "stopped";
	ASSERT_EQ(ovx_eth_dev_start(id_), 0);
	EXPECT_EQ(ovx_eth_tx_burst(id_, 0, &m, 1), 1);
}

TEST_F(VhostPortTraffic, QueueEvents)
{
	fe_->bring_up(mem_, F_VERSION_1 | F_PROTOCOL);
	for (uint32_t r : {0u, 1u})
		ASSERT_EQ(fe_->run(FrontEnd::state(VHOST_USER_SET_VRING_ENABLE, r, 1)), 0);
	for (uint32_t r : {2u, 3u}) {
		fe_->setup_ring(mem_, r, RING, (r + 1) * 256 * 1024);
		ASSERT_EQ(fe_->run(FrontEnd::state(VHOST_USER_SET_VRING_ENABLE, r, 1)), 0);
	}
	ovx_eth_vhost_qstate_event ev;
	struct {
		uint16_t q;
		uint8_t rx;
	} want[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
	for (auto &w : want) {
		ASSERT_EQ(ovx_eth_vhost_get_queue_event(id_, &ev), 0);
		EXPECT_EQ(ev.queue_id, w.q);
		EXPECT_EQ(ev.rx, w.rx);
		EXPECT_EQ(ev.enable, 1);
	}
	EXPECT_EQ(ovx_eth_vhost_get_queue_event(id_, &ev), -1);
	EXPECT_EQ(ovx_eth_vhost_get_queue_event(32, &ev), -1);
	EXPECT_EQ(ovx_eth_vhost_get_queue_event(id_ + 1, &ev), -1) << "unused port";
}

/* A started port whose frames an lcore of the test bounces back into the
 * guest, as a forwarder does, with a hostile guest on the socket. */
class VhostPortHostile : public VhostPort {
protected:
	void SetUp() override
	{
		VhostPort::SetUp();
		fds_before_ = open_fd_count();
		path_ = path("hostile");
		port_ = std::make_unique<ovx_test::test_port>("net_vhost_h", ("iface=" + path_).c_str(), pool_);
		ASSERT_TRUE(port_->ok()) << port_->error();
		id_ = port_->id();
		ovx_eth_dev_callback_register(id_, OVX_ETH_EVENT_INTR_LSC, on_event, &lsc_);
		forwarder_ = std::thread([this] { forward(); });
	}
	void TearDown() override
	{
		stop_ = true;
		if (forwarder_.joinable())
			forwarder_.join();
		ovx_eth_dev_callback_unregister(id_, OVX_ETH_EVENT_INTR_LSC, on_event, &lsc_);
		/* Closes the socket and checks that every buffer is back. */
		port_.reset();
		EXPECT_EQ(open_fd_count(), fds_before_) << "descriptors left open";
		ovx_mempool_free(pool_);
	}
	static int on_event(uint16_t, ovx_eth_event_type, void *arg, void *)
	{
		__atomic_fetch_add(static_cast<int *>(arg), 1, __ATOMIC_RELAXED);
		return 0;
	}
	/* Whatever comes in goes back out, plus one fresh frame a pass, so
	 * that a transmit into the guest is nearly always in flight. */
	void forward()
	{
		ovx_mbuf *pkts[32];
		while (!stop_) {
			uint16_t n = ovx_eth_rx_burst(id_, 0, pkts, 31);
			if (ovx_mbuf *m = ovx_pktmbuf_alloc(pool_)) {
				memset(ovx_pktmbuf_append(m, 60), 0xff, 60);
				pkts[n++] = m;
			}
			uint16_t sent = ovx_eth_tx_burst(id_, 0, pkts, n);
			for (uint16_t i = sent; i < n; i++)
				ovx_pktmbuf_free(pkts[i]);
		}
	}
	int events() { return __atomic_load_n(&lsc_, __ATOMIC_RELAXED); }

	std::string path_;
	std::unique_ptr<ovx_test::test_port> port_;
	uint16_t id_ = 0;
	int lsc_ = 0;
	int fds_before_ = 0;
	std::atomic<bool> stop_{false};
	std::thread forwarder_;
};

/* RESET_OWNER takes every ring lock and stops the device: with a transmit
 * into the guest in flight, the handler must answer and the burst end. */
TEST_F(VhostPortHostile, ResetOwnerWhileTransmitting)
{
	HostileGuest g(path_);
	for (int round = 0; round < 20; round++) {
		SCOPED_TRACE(round);
		ASSERT_TRUE(g.bring_up());
		g.start_traffic();
		ASSERT_TRUE(g.frames_flow(64));
		if (g.fe().acked(FrontEnd::make(VHOST_USER_RESET_OWNER)) != 0) {
			/* The forwarder spins on a ring lock for good: nothing
			 * would end this process otherwise. */
			ADD_FAILURE() << "RESET_OWNER not answered: handler and transmit deadlocked";
			fflush(nullptr);
			_exit(1);
		}
		g.stop_traffic();
		EXPECT_TRUE(ovx_test::wait_for([&] { return events() == 2 * (round + 1); }, 10000ms)) << "link down once per reset";
	}
}

/* A second front end while one is served is refused; the first keeps the
 * port, and its link never drops. Once it leaves, another is served. */
TEST_F(VhostPortHostile, SecondFrontEndRefused)
{
	{
		HostileGuest first(path_);
		ASSERT_TRUE(first.bring_up());
		first.start_traffic();
		ASSERT_TRUE(first.frames_flow(64));
		int vid = ovx_eth_vhost_get_vid_from_port_id(id_);
		for (int i = 0; i < 3; i++) {
			FrontEnd second(FrontEnd::remote_tag{}, path_);
			EXPECT_TRUE(peer_closed(second.fe, 10000)) << "the second connection was kept";
		}
		EXPECT_TRUE(first.frames_flow(64)) << "the first guest lost the port";
		EXPECT_EQ(events(), 1) << "the link never went down";
		EXPECT_EQ(ovx_eth_vhost_get_vid_from_port_id(id_), vid);
	}
	ASSERT_TRUE(ovx_test::wait_for([&] { return events() == 2; }, 10000ms));
	HostileGuest next(path_);
	ASSERT_TRUE(next.bring_up());
	next.start_traffic();
	EXPECT_TRUE(next.frames_flow(64));
}

/* A hostile guest against the running port while frames flow toward it:
 * a frame longer than the port receives is dropped and counted, a memory
 * file shrunk under a transmit buffer stops the device instead of the
 * process, and every buffer the port took goes back. */
TEST_F(VhostPortTraffic, HostileGuestWhileFramesFlow)
{
	fe_->bring_up(mem_, F_VERSION_1);
	ASSERT_TRUE(ovx_test::wait_for([&] { return link_up(); }, 10000ms));
	int vid = ovx_eth_vhost_get_vid_from_port_id(id_);
	ASSERT_GE(vid, 0);
	unsigned pool_before = ovx_mempool_avail_count(pool_);
	auto send_some = [&] {
		ovx_mbuf *pkts[8];
		ASSERT_EQ(ovx_pktmbuf_alloc_bulk(pool_, pkts, 8), 0);
		for (ovx_mbuf *m : pkts)
			memset(ovx_pktmbuf_append(m, 60), 0xff, 60);
		uint16_t n = ovx_eth_tx_burst(id_, 0, pkts, 8);
		for (uint16_t i = n; i < 8; i++)
			ovx_pktmbuf_free(pkts[i]);
	};
	for (uint16_t i = 0; i < 64; i++)
		post(0, i, BUFS + i * 2048, 2048, VRING_DESC_F_WRITE);
	send_some();

	/* The port was configured for 1518-byte frames. */
	post(64 * 1024, 0, BUFS + 0x80000, 12 + 1600, 0);
	post(64 * 1024, 1, BUFS + 0x81000, 12 + 70, 0);
	ovx_mbuf *rx[8];
	ASSERT_EQ(ovx_eth_rx_burst(id_, 0, rx, 8), 1);
	EXPECT_EQ(rx[0]->pkt_len, 70u);
	ovx_pktmbuf_free(rx[0]);
	EXPECT_EQ(ring_used(64 * 1024)->idx, 2);
	EXPECT_EQ(ring_used(64 * 1024)->ring[0].len, 0u);
	ovx_vhost_vring_errors e;
	ASSERT_EQ(ovx_vhost_get_vring_errors(vid, 1, &e), 0);
	EXPECT_EQ(e.oversized, 1u);
	send_some();

	post(64 * 1024, 2, (1 << 20) + 4096, 12 + 70, 0);
	mem_.resize(1 << 20);
	EXPECT_EQ(ovx_eth_rx_burst(id_, 0, rx, 8), 0);
	send_some();
	ASSERT_EQ(ovx_vhost_get_vring_errors(vid, 1, &e), 0);
	EXPECT_GE(e.guest_faults, 1u);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), pool_before);
	/* A burst after the reads orders them before the device's release
	 * (the port's in-burst flag is what the teardown waits on). */
	EXPECT_EQ(ovx_eth_rx_burst(id_, 0, rx, 8), 0);
	mem_.resize(mem_.size);
	fe_.reset();
	ASSERT_TRUE(ovx_test::wait_for([&] { return !link_up(); }, 10000ms));
}

/* A port limited to 1 MiB of guest memory refuses a 2 MiB table, and the
 * front end hears it. */
TEST_F(VhostPort, GuestMemoryLimit)
{
	std::string p = path("memcap");
	ASSERT_EQ(ovx_vdev_init("net_vhost_cap", ("iface=" + p + ",guest-mem-max=1").c_str()), 0);
	{
		FrontEnd fe(FrontEnd::remote_tag{}, p);
		GuestMem big(2 << 20), small(1 << 20);
		EXPECT_EQ(fe.acked(FrontEnd::mem_table({FrontEnd::region_of(big)}), {big.fd}), 1);
		EXPECT_EQ(fe.acked(FrontEnd::mem_table({FrontEnd::region_of(small)}), {small.fd}), 0);
	}
	EXPECT_EQ(ovx_vdev_uninit("net_vhost_cap"), 0);
}

} // namespace
