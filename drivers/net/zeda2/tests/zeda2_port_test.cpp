/*
 * A zeda2 port's lifecycle on the board: probe at start-up, configure,
 * queue set-up, start, stop and close as the firmware model receives
 * them; the MAC address probe settles; environment switches; the link
 * interrupt; promiscuity; filter control; refused pools and DPNIs.
 */
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_wait.h"
#include "ovx_zeda2_mempool.h"
#include "model_ring.h"
#include "qm_engine.h"
#include "zeda2_dpni_model.h"
#include "zeda2_board_port.h"

namespace {

/* The firmware's default pool id of "dpbp.3". */
constexpr uint16_t BPID = 3 % 255 + 1;

// Fixture for tests that drive one port through the ethdev calls and then read back what the
// firmware model got. A test edits `topo` or the environment first and calls start() afterwards,
// because the probe inside start() already acts on both. The helpers split by failure style:
// configure() and zeda2_pool() hand a result back, bring_up() asserts by itself.
class Zeda2Port : public zeda2_test::BoardPort {
protected:
	void TearDown() override
	{
		// Environment variables belong to the process, not to the fixture, so a switch left set
		// would leak into any later test of the same run. Clearing them here rather than in the
		// test bodies also covers a test that an ASSERT ended early.
		for (const char *v : {"ZEDA2_RX_TAILDROP_SIZE", "ZEDA2_LOOPBACK", "ZEDA2_NO_PREFETCH_RX", "ZEDA2_TX_CGR_OFF"})
			unsetenv(v);
		BoardPort::TearDown();
	}
	/* A packet pool of the zeda2 handler over dpbp.3. */
	ovx_mempool *zeda2_pool(unsigned n = 64)
	{
		// The queue manager's pool is made first, under the firmware's id for dpbp.3 (3 % 255 + 1
		// = 4) and with the same count `n`, so that the id exists when the packet pool is created.
		// Either step failing gives null, which callers check.
		if (board().qm().bp_create(BPID, n) != 0)
			return nullptr;
		return ovx_pktmbuf_pool_create("zeda2_port", n, 0, 0, 2048, 0);
	}
	// Returns the ethdev code instead of asserting, since one test expects a refusal.
	int configure(uint16_t nrx, uint16_t ntx, bool lsc = false)
	{
		ovx_eth_conf conf{};
		conf.intr_conf.lsc = lsc ? 1 : 0;
		return ovx_eth_dev_configure(port_id(), nrx, ntx, &conf);
	}
	/* Configure, one queue each way on `mp`, start. */
	void bring_up(ovx_mempool *mp, bool lsc = false)
	{
		// The order matters to callers: queues are set up only on a configured port, and receive
		// comes before transmit, which checks on the last queue command rely on. A failed ASSERT
		// returns from this helper only.
		ASSERT_EQ(configure(1, 1, lsc), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_id(), 0, 128, 0, nullptr, mp), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_id(), 0, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_id()), 0);
	}
	bool dpni_enabled()
	{
		int en = -1;
		EXPECT_EQ(dpni_is_enabled(priv()->dpni, 0, priv()->token, &en), 0);
		return en == 1;
	}
};

TEST_F(Zeda2Port, LifecycleAsTheFirmwareSeesIt)
{
	// Receive queues are classes times queues, 2 x 4 = 8; transmit queues follow the transmit
	// classes alone, 3.
	topo.attributes["dpni.1"] = {{"num_queues", 4}, {"num_rx_tcs", 2}, {"num_tx_tcs", 3}};
	ASSERT_TRUE(start());
	zeda2_dev_priv *p = priv();
	EXPECT_EQ(p->nb_rx_queues, 8);
	EXPECT_EQ(p->nb_tx_queues, 3);
	// Receive queues are numbered class by class: with 4 queues per class, index 5 is class 5 / 4
	// = 1 and flow 5 % 4 = 1.
	EXPECT_EQ(p->rxqs[5]->tc_index, 1);
	EXPECT_EQ(p->rxqs[5]->flow_id, 1);
	EXPECT_EQ(p->txqs[2]->flow_id, 0xFFFF);
	// Index 7 is the highest receive queue, so this shows that the storage was set up through to
	// the last one.
	EXPECT_NE(p->rxqs[7]->q_storage->dq_storage[1], nullptr);
	// last() yields the latest command of that name, so these values also pin the order in which
	// the layouts are sent.
	EXPECT_EQ(last("dpni_set_buffer_layout")["qtype"], 2u) << "transmit confirmation last";
	EXPECT_EQ(last("dpni_set_buffer_layout")["options"], 4u);
	EXPECT_EQ(last("dpni_set_buffer_layout")["pass_frame_status"], 1u);
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_id(), &info);
	EXPECT_EQ(info.max_rx_queues, 8);
	EXPECT_EQ(info.max_tx_queues, 3);
	EXPECT_EQ(info.if_index, 1u);
	EXPECT_EQ(info.max_rx_pktlen, 10240u);
	EXPECT_EQ(info.speed_capa, 0x160u);
	ASSERT_NE(ovx_eth_dev_get_supported_ptypes(port_id(), 0xFFFFFFFF, nullptr, 0), 0);

	ovx_mempool *mp = zeda2_pool();
	ASSERT_NE(mp, nullptr);
	bring_up(mp);
	// The firmware is given the object number, 3, and not the pool id 4 that the queue manager
	// uses.
	EXPECT_EQ(last("dpni_set_pools")["dpbp_id0"], 3u);
	EXPECT_EQ(last("dpni_set_pools")["buffer_size0"] % 64, 0u);
	EXPECT_EQ(last("dpni_set_queue")["qtype"], 1u) << "the transmit queue last";
	// With no environment switch set, the threshold is the default of 65536 bytes.
	EXPECT_EQ(last("dpni_set_taildrop")["threshold"], 65536u);
	EXPECT_EQ(last("dpni_set_taildrop")["enable"], 1u);
	// Congestion is entered at 512 and left at 480, a gap of 32 that keeps the state from flapping
	// around a single level.
	EXPECT_EQ(last("dpni_set_congestion_notification")["threshold_entry"], 512u);
	EXPECT_EQ(last("dpni_set_congestion_notification")["threshold_exit"], 480u);
	EXPECT_EQ(last("dpni_set_errors_behavior")["errors"], 0x25u);
	EXPECT_EQ(last("dpni_set_tx_confirmation_mode")["mode"], 2u);
	EXPECT_TRUE(dpni_enabled());
	auto *q = static_cast<zeda2_queue *>(port()->data->rx_queues[0]);
	EXPECT_EQ(q, p->rxqs[0]);
	EXPECT_NE(q->fqid, 0u) << "learned at start";
	EXPECT_EQ(q->bp_array, ovx_zeda2_bpid_info);
	EXPECT_EQ(zeda2_dev_rx_queue_count(port(), 0), 0u) << "nothing received";
	ovx_eth_link link{};
	ovx_eth_link_get_nowait(port_id(), &link);
	EXPECT_EQ(link.link_status, 1u);
	EXPECT_EQ(port()->tx_burst, zeda2_get_bursts()->tx);

	// Stop has to undo three visible things: the DPNI is disabled, the link record reads down, and
	// the transmit burst is replaced by the dummy so that a late send does not reach the real one.
	ovx_eth_dev_stop(port_id());
	EXPECT_FALSE(dpni_enabled());
	ovx_eth_link_get_nowait(port_id(), &link);
	EXPECT_EQ(link.link_status, 0u);
	EXPECT_EQ(port()->tx_burst, dummy_dev_tx);
	ovx_eth_dev_close(port_id());

	/* Removal closes the DPNI and leaves no open token behind. */
	const size_t open = firmware().open_objects();
	// The loop ends with a null `zdev` when no device on the bus owns this port, hence the check
	// before removal.
	ovx_zeda2_device *zdev = nullptr;
	TAILQ_FOREACH(zdev, &ovx_kyrmc_bus.device_list, next)
		if (zdev->eth_dev == port())
			break;
	ASSERT_NE(zdev, nullptr);
	EXPECT_EQ(ovx_zeda2_remove(zdev), 0);
	EXPECT_EQ(firmware().open_objects(), open - 1);
	uint16_t id;
	EXPECT_NE(ovx_eth_dev_get_port_by_name("dpni.1", &id), 0);
	// Freed last, after the port whose receive queue was set up on it is gone.
	ovx_mempool_free(mp);
}

/* Neither a port nor a primary address: a random locally administered
 * unicast address, which becomes the DPNI's primary one. */
TEST_F(Zeda2Port, ZeroAddressesGiveARandomPrimary)
{
	topo.attributes["dpni.1"] = {{"port_mac", 0}};
	ASSERT_TRUE(start());
	const uint8_t *a = port()->data->mac_addrs[0].addr_bytes;
	// Bit 0 of the first byte marks a group address and bit 1 a locally administered one. Masking
	// with 0x03 must leave 0x02: 0x06 would pass, 0x03 (multicast) and 0x04 (not local) would not.
	EXPECT_EQ(a[0] & 0x03, 0x02);
	uint8_t prime[6] = {};
	ASSERT_EQ(dpni_get_primary_mac_addr(priv()->dpni, 0, priv()->token, prime), 0);
	EXPECT_EQ(memcmp(prime, a, 6), 0);
	EXPECT_NE(memcmp(prime, "\0\0\0\0\0\0", 6), 0);
}

/* The physical port's address wins over a different primary one. */
TEST_F(Zeda2Port, PortAddressBecomesThePrimary)
{
	// The attribute holds the address as a number with the first byte on the wire highest, so 0x02
	// lands in byte 0 and 0xEE in byte 5.
	topo.attributes["dpni.1"] = {{"port_mac", 0x02AABBCCDDEEull}};
	ASSERT_TRUE(start());
	const uint8_t want[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
	EXPECT_EQ(memcmp(port()->data->mac_addrs[0].addr_bytes, want, 6), 0);
	uint8_t prime[6] = {};
	ASSERT_EQ(dpni_get_primary_mac_addr(priv()->dpni, 0, priv()->token, prime), 0);
	EXPECT_EQ(memcmp(prime, want, 6), 0);
}

/* A DPNI without a MAC filter still gets the port's address. */
TEST_F(Zeda2Port, NoMacFilterStillHoldsTheDefaultAddress)
{
	topo.attributes["dpni.1"] = {{"mac_filter_entries", 0}, {"port_mac", 0x02AABBCCDDEEull}};
	ASSERT_TRUE(start());
	EXPECT_EQ(priv()->mac_filter_entries, 0);
	ASSERT_NE(port()->data->mac_addrs, nullptr);
	EXPECT_EQ(port()->data->mac_addrs[0].addr_bytes[5], 0xEE);
}

// Zero classes times any queue count is zero queues. The probe still succeeds, and only a later
// request for one receive queue is refused, as it exceeds the reported maximum of 0.
TEST_F(Zeda2Port, NoReceiveClassesGiveNoReceiveQueues)
{
	topo.attributes["dpni.1"] = {{"num_rx_tcs", 0}};
	ASSERT_TRUE(start());
	EXPECT_EQ(priv()->nb_rx_queues, 0);
	EXPECT_EQ(priv()->rxqs[0], nullptr);
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_id(), &info);
	EXPECT_EQ(info.max_rx_queues, 0);
	EXPECT_NE(configure(1, 1), 0);
}

/* Queue attributes beyond the port's records: the port is refused. */
TEST_F(Zeda2Port, AttributesBeyondTheRecordsRefuseThePort)
{
	// Two DPNIs that must be refused, one for 8 x 32 = 256 receive queues and one for 17 transmit
	// classes, come before a plain dpni.3. Starting on dpni.3 shows that a refusal does not stop
	// the probe of the others.
	topo.objects = {"dpmcp.1", "dpni.1", "dpni.2", "dpni.3", "dpbp.3", "dpio.7"};
	topo.attributes["dpni.1"] = {{"num_queues", 32}, {"num_rx_tcs", 8}};
	topo.attributes["dpni.2"] = {{"num_tx_tcs", 17}};
	// Has to exist before start(), because the messages are written during the probe.
	LogCapture log;
	ASSERT_TRUE(start("dpni.3"));
	uint16_t id;
	EXPECT_NE(ovx_eth_dev_get_port_by_name("dpni.1", &id), 0);
	EXPECT_NE(ovx_eth_dev_get_port_by_name("dpni.2", &id), 0);
	EXPECT_NE(log.text().find("zeda2_net: DPNI attributes do not fit the port: 8 rx traffic classes x 32 queues"),
		  std::string::npos);
	// The history holds command ids; (0x800 << 4) | 1 = 0x8001 is the close. One is expected for
	// each refused DPNI, and none from dpni.3, which stays open.
	unsigned closes = 0;
	for (uint16_t id : firmware().history())
		closes += id == ((0x800 << 4) | 1);
	EXPECT_EQ(closes, 2u) << "the refused DPNIs are closed again";
}

/* Tail drop 0 turns tail drop off for every later queue; a second set-up
 * of a transmit queue sends nothing. */
TEST_F(Zeda2Port, TailDropOffAndASecondTxSetupSendsNothing)
{
	// Set before start(), as the threshold is already read by the time start() returns.
	setenv("ZEDA2_RX_TAILDROP_SIZE", "0", 1);
	ASSERT_TRUE(start());
	EXPECT_EQ(td_threshold, 0u);
	ovx_mempool *mp = zeda2_pool();
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(configure(2, 1), 0);
	for (uint16_t q = 0; q < 2; q++) {
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_id(), q, 128, 0, nullptr, mp), 0);
		EXPECT_EQ(last("dpni_set_taildrop")["enable"], 0u) << q;
		// The index proves that the command just read belongs to this queue and is not left over
		// from the previous round.
		EXPECT_EQ(last("dpni_set_taildrop")["index"], q);
	}
	ASSERT_EQ(ovx_eth_tx_queue_setup(port_id(), 0, 128, 0, nullptr), 0);
	const uint64_t before = firmware().commands();
	ASSERT_EQ(ovx_eth_tx_queue_setup(port_id(), 0, 128, 0, nullptr), 0);
	EXPECT_EQ(firmware().commands(), before);
	ovx_mempool_free(mp);
}

/* An operator's tail-drop size: a decimal byte count that fits the
 * hardware's 32-bit threshold, else refused with a line and the default
 * kept; never read as 0 (off) or as 4 GiB. One runtime per process, so
 * one value per test. */
struct TailDropRow {
	const char *name;
	const char *value;
	// The value expected both in `td_threshold` and in the command sent at receive queue set-up.
	uint32_t threshold;
	// Whether the refusal line must appear in the log; when false, it must be absent.
	bool refused;
};

class Zeda2TailDropEnv : public Zeda2Port, public ::testing::WithParamInterface<TailDropRow> {};

TEST_P(Zeda2TailDropEnv, DecimalInRangeOrTheDefault)
{
	const TailDropRow row = GetParam();
	setenv("ZEDA2_RX_TAILDROP_SIZE", row.value, 1);
	LogCapture log;
	ASSERT_TRUE(start());
	EXPECT_EQ(td_threshold, row.threshold);
	const bool logged = log.text().find(std::string("zeda2_net: ZEDA2_RX_TAILDROP_SIZE \"") + row.value +
					    "\" is not a byte count of 0 to 4294967295") != std::string::npos;
	EXPECT_EQ(logged, row.refused) << log.text();
	ovx_mempool *mp = zeda2_pool();
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(configure(1, 1), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port_id(), 0, 128, 0, nullptr, mp), 0);
	// Enabled for each row, since no row ends with a threshold of 0.
	EXPECT_EQ(last("dpni_set_taildrop")["enable"], 1u);
	EXPECT_EQ(last("dpni_set_taildrop")["threshold"], row.threshold);
	ovx_mempool_free(mp);
}

// The refused rows are values a careless parse would accept: 4294967296 is 2^32 and becomes 0 when
// cut to 32 bits, "-1" can wrap to 4294967295, and "64k" can stop at 64. 4294967295 is the largest
// value that fits. The row names become part of the test names, so they must be unique and use
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Values, Zeda2TailDropEnv,
			 ::testing::Values(TailDropRow{"letters", "abc", 65536, true}, TailDropRow{"empty", "", 65536, true},
					   TailDropRow{"negative", "-1", 65536, true},
					   TailDropRow{"above_32_bits", "4294967296", 65536, true},
					   TailDropRow{"suffix", "64k", 65536, true},
					   TailDropRow{"largest", "4294967295", 4294967295u, false},
					   TailDropRow{"plain", "1500", 1500, false}),
			 [](const ::testing::TestParamInfo<TailDropRow> &i) { return std::string(i.param.name); });

/* Only a zeda2 pool has the buffer-pool record receive set-up reads. */
TEST_F(Zeda2Port, ReceiveSetupRefusesAPoolOfAnotherHandler)
{
	ASSERT_TRUE(start());
	ovx_mempool *ring = ovx_mempool_create("ring_pool", 32, OVX_MBUF_HDR_SIZE + 2048, 0,
					       sizeof(ovx_pktmbuf_pool_private), ovx_pktmbuf_pool_init, nullptr,
					       ovx_pktmbuf_init, nullptr, 0, 0);
	ASSERT_NE(ring, nullptr);
	// Precondition: if the default handler were the zeda2 one, the refusal below would prove
	// nothing.
	ASSERT_STRNE(ovx_mempool_get_ops(ring->ops_index)->name, "zeda2");
	ASSERT_EQ(configure(1, 1), 0);
	LogCapture log;
	// An unchanged command count shows that the pool is checked before anything is sent to the
	// firmware.
	const uint64_t before = firmware().commands();
	EXPECT_EQ(ovx_eth_rx_queue_setup(port_id(), 0, 128, 0, nullptr, ring), -22);
	EXPECT_EQ(firmware().commands(), before);
	EXPECT_NE(log.text().find("zeda2_net: Pool ring_pool of rx queue 0 is not a zeda2 pool\n"), std::string::npos);
	ovx_mempool_free(ring);
}

uint16_t fake_rx(void *, ovx_mbuf **, uint16_t)
{
	return 0;
}
uint16_t fake_loop(void *, ovx_mbuf **, uint16_t)
{
	return 1;
}

TEST_F(Zeda2Port, LoopbackWinsOverNoPrefetch)
{
	// Both ordinary receive slots hold fake_rx, so finding fake_loop on the port can only mean
	// that the loopback slot was chosen. The table must be in place before start(), which picks
	// the burst.
	const zeda2_bursts b = {fake_rx, fake_rx, fake_loop, nullptr, nullptr, nullptr};
	zeda2_set_bursts(&b);
	setenv("ZEDA2_NO_PREFETCH_RX", "1", 1);
	setenv("ZEDA2_LOOPBACK", "1", 1);
	ASSERT_TRUE(start());
	EXPECT_EQ(port()->rx_burst, fake_loop);
	EXPECT_NE(ovx_eth_dev_get_supported_ptypes(port_id(), 0xFFFFFFFF, nullptr, 0), 0);
}

// Written by the callback on the interrupt thread and polled by the test thread, hence atomic.
std::atomic<int> g_lsc_events{0};
std::atomic<bool> g_lsc_on_intr_thread{false};

int on_lsc(uint16_t, enum ovx_eth_event_type, void *, void *)
{
	char name[32] = {};
	// Linux limits thread names to 15 characters and a terminator, and "eal-intr-thread" is
	// exactly 15, so the comparison sees the whole name.
	pthread_getname_np(pthread_self(), name, sizeof(name));
	// Stored before the counter is raised: the test waits on the counter, so once it sees 1 this
	// flag is already valid.
	g_lsc_on_intr_thread = strcmp(name, "eal-intr-thread") == 0;
	g_lsc_events++;
	return 0;
}

/* A link change of the model reaches the port's callback on the
 * interrupt thread, with the link record already updated. */
TEST_F(Zeda2Port, LinkChangeRunsTheCallbackOnTheInterruptThread)
{
	ASSERT_TRUE(start());
	ovx_mempool *mp = zeda2_pool();
	ASSERT_NE(mp, nullptr);
	ASSERT_EQ(ovx_eth_dev_callback_register(port_id(), OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr), 0);
	bring_up(mp, true);
	EXPECT_EQ(last("dpni_set_irq_enable")["enable"], 1u);
	ovx_eth_link link{};
	ovx_eth_link_get_nowait(port_id(), &link);
	// The link must be up first, or the later reading of 0 would not show a change.
	ASSERT_EQ(link.link_status, 1u);
	ASSERT_TRUE(board().link_change("dpni.1", false));
	ASSERT_TRUE(ovx_test::wait_for([] { return g_lsc_events.load() >= 1; }, std::chrono::seconds(5)));
	EXPECT_TRUE(g_lsc_on_intr_thread.load());
	ovx_eth_link_get_nowait(port_id(), &link);
	EXPECT_EQ(link.link_status, 0u);
	// Starts at 1 so that a call which left it unwritten would fail the check below.
	uint32_t status = 1;
	ASSERT_EQ(dpni_get_irq_status(priv()->dpni, 0, priv()->token, 0, &status), 0);
	EXPECT_EQ(status & 1, 0u) << "cleared by the handler";
	ovx_eth_dev_stop(port_id());
	EXPECT_EQ(last("dpni_set_irq_enable")["enable"], 0u);
	ovx_mempool_free(mp);
}

/* Leaving promiscuous mode keeps multicast promiscuity while all-multicast is on. */
TEST_F(Zeda2Port, PromiscuityAndAllMulticast)
{
	ASSERT_TRUE(start());
	auto promisc = [&](bool multicast) {
		// Neither 0 nor 1, so a flag the command did not fill in matches no expectation.
		int en = -1;
		EXPECT_EQ(multicast ? dpni_get_multicast_promisc(priv()->dpni, 0, priv()->token, &en)
				    : dpni_get_unicast_promisc(priv()->dpni, 0, priv()->token, &en),
			  0);
		return en;
	};
	// All-multicast goes on first, so that leaving promiscuous mode has a multicast setting to
	// preserve.
	ovx_eth_allmulticast_enable(port_id());
	ovx_eth_promiscuous_enable(port_id());
	EXPECT_EQ(promisc(false), 1);
	EXPECT_EQ(promisc(true), 1);
	ovx_eth_promiscuous_disable(port_id());
	EXPECT_EQ(promisc(false), 0);
	EXPECT_EQ(promisc(true), 1);
	ovx_eth_allmulticast_disable(port_id());
	EXPECT_EQ(promisc(true), 0);

	// The opposite case: switching all-multicast off must not take multicast away from a port that
	// is still promiscuous.
	ovx_eth_promiscuous_enable(port_id());
	ovx_eth_allmulticast_disable(port_id());
	EXPECT_EQ(promisc(true), 1) << "promiscuous mode keeps it";
}

TEST_F(Zeda2Port, FilterControlGenericWithOperationZeroIsNotSupported)
{
	ASSERT_TRUE(start());
	const void *ops = nullptr;
	// -95 is -EOPNOTSUPP on Linux; the output pointer must stay as it was.
	EXPECT_EQ(ovx_eth_dev_filter_ctrl(port_id(), OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_NOP, &ops), -95);
	EXPECT_EQ(ops, nullptr);
}

} // namespace

namespace {

/* A frame on the wire reaches the port's receive queue and its receive
 * burst; a frame sent leaves on the wire. */
TEST_F(Zeda2Port, FramesCrossTheDpniBothWays)
{
	ovx::model::CaptureBackend wire;
	ASSERT_TRUE(start());
	ASSERT_NE(board().dpni("dpni.1"), nullptr);
	board().dpni("dpni.1")->attach(&wire);
	ovx_mempool *mp = zeda2_pool();
	ASSERT_NE(mp, nullptr);
	bring_up(mp);
	ovx::model::Frame f(60, 0x5A);
	// A broadcast destination, so reception does not depend on the port's own address.
	memset(f.data(), 0xFF, 6);
	wire.inject(f);
	ovx_mbuf *m[4] = {};
	uint16_t n = 0;
	// The model delivers asynchronously, so the burst is polled; the round that returns frames
	// leaves them in `m` and their count in `n` for the checks below.
	ASSERT_TRUE(ovx_test::wait_for([&] {
		n = ovx_eth_rx_burst(port_id(), 0, m, 4);
		return n > 0;
	}, std::chrono::seconds(2))) << "frames waiting in the queue: " << zeda2_dev_rx_queue_count(port(), 0);
	EXPECT_EQ(n, 1);
	EXPECT_EQ(m[0]->pkt_len, 60u);
	// The received buffer itself is sent back; an accepted send passes it to the driver, so the
	// test does not free it.
	EXPECT_EQ(ovx_eth_tx_burst(port_id(), 0, m, n), n);
	EXPECT_TRUE(ovx_test::wait_for([&] { return wire.captured.size() == 1; }, std::chrono::seconds(2)));
	ovx_eth_dev_stop(port_id());
	// `wire` is a local that dies at the end of this body, before TearDown runs, so the DPNI must
	// let go of it here.
	board().dpni("dpni.1")->attach(nullptr);
}

} // namespace
