/*
 * The 10 GbE port on the 82599 model, probed as on a machine: the fake PCI
 * tree scanned by the runtime, BAR 0 mapped through UIO with strict mode
 * on function 0 (an access past the register helpers faults), every wait
 * of the hardware layer on the virtual clock. Probe and life cycle, the
 * configure checks, start, stop, link and its interrupts, MTU, device
 * information and access.
 */
#include <errno.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "../ixgbe_rxtx.h"
#include "ixgbe_model.h"
#include "ixgbe_model_module.h"
#include "log_capture.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "ovx_interrupts.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "test_model_world.h"
#include "test_port.h"

namespace {

using namespace ovx::ixgbe;
using ovx::model::Ixgbe82599Card;
namespace m = ovx::model::x82599;

constexpr const char *MAIN = "0000:02:00.0";
constexpr const char *SFP = "0000:03:00.0";
constexpr const char *SFP_SPARE = "0000:03:00.1";
constexpr const char *COPPER = "0000:04:00.0";

struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *main = nullptr, *sfp = nullptr, *copper = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		main = &board.add<Ixgbe82599Card>(MAIN, 40);
		sfp = &board.add<Ixgbe82599Card>(SFP, 42, ovx::model::IxgbeImageOptions(), Ixgbe82599Card::sfp);
		/* No PHY answers on the copper card yet: its probe fails. */
		copper = &board.add<Ixgbe82599Card>(COPPER, 44, ovx::model::IxgbeImageOptions(), Ixgbe82599Card::copper);
		if (!main->ok() || !sfp->ok() || !copper->ok()) {
			why = "the cards' functions were not made";
			return false;
		}
		main->function(0).fn().set_strict(0, true);
		main->knobs.anlp1_ms = 0;
		/* Function 0's cage is empty (init goes on); function 1 holds a
		 * module that answers nothing the layer knows. */
		sfp->function(0).i2c().detach(0xA0);
		return true;
	}
};
World *const g_world = ovx_test::ModelWorld::install<World>();

uint16_t port_of(const char *name)
{
	uint16_t id = 0;
	return ovx_eth_dev_get_port_by_name(name, &id) == 0 ? id : UINT16_MAX;
}

class IxgbePort : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		port_ = port_of(MAIN);
		ASSERT_NE(port_, UINT16_MAX) << "the backplane port was not probed";
		dev_ = &ovx_eth_devices[port_];
	}
	void TearDown() override
	{
		if (mp_ != nullptr) {
			ovx_eth_dev_stop(port_);
			ovx_mempool_free(mp_);
		}
		clock_.reset();
	}

	ovx::model::Ixgbe82599Function &fn(unsigned f = 0) { return g_world->main->function(f); }
	uint32_t reg(uint32_t off) { return fn().regs().get(off); }
	ixgbe_adapter *ad() { return adapter_of(dev_); }

	/* One queue each way, set up with `conf`; the port stays stopped. */
	void configure(const ovx_eth_conf &conf, uint16_t nq = 1)
	{
		if (mp_ == nullptr) {
			mp_ = ovx_pktmbuf_pool_create("ixgbe_port_pool", 1023, 0, 0, 2176, 0);
			ASSERT_NE(mp_, nullptr);
		}
		ASSERT_EQ(ovx_eth_dev_configure(port_, nq, nq, &conf), 0);
		for (uint16_t q = 0; q < nq; q++) {
			ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, 128, 0, nullptr, mp_), 0);
			ASSERT_EQ(ovx_eth_tx_queue_setup(port_, q, 128, 0, nullptr), 0);
		}
	}

	std::unique_ptr<ovx::model::VirtualClock> clock_;
	uint16_t port_ = 0;
	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *mp_ = nullptr;
};

/* ---- probe and life cycle ------------------------------------------------------ */

TEST_F(IxgbePort, ProbeLogsTheHardwareAndTakesTheStationAddress)
{
	ASSERT_EQ(ovx_eal_hotplug_remove("pci", MAIN), 0);
	std::string log;
	{
		LogCapture cap;
		ASSERT_EQ(ovx_eal_hotplug_add("pci", MAIN, ""), 0);
		log = cap.text();
	}
	port_ = port_of(MAIN);
	ASSERT_NE(port_, UINT16_MAX);
	dev_ = &ovx_eth_devices[port_];
	EXPECT_NE(log.find("PMD: eth_ixgbe_dev_init(): MAC: 2, PHY: 1\n"), std::string::npos) << log;
	const std::string ids = "port " + std::to_string(port_) + " vendorID=0x8086 deviceID=0x10f8";
	EXPECT_NE(log.find(ids), std::string::npos) << log;
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(port_, &mac);
	const auto station = fn().station();
	EXPECT_EQ(memcmp(mac.addr_bytes, station.data(), 6), 0);
	/* Driver loaded and PF reset done told to the firmware. */
	EXPECT_EQ(reg(m::CTRL_EXT) & (IXGBE_CTRL_EXT_DRV_LOADED | IXGBE_CTRL_EXT_PFRSTD),
		  IXGBE_CTRL_EXT_DRV_LOADED | IXGBE_CTRL_EXT_PFRSTD);
}

/* Hot-plugs a function under log capture: the result and the log. */
std::pair<int, std::string> plug(const char *addr)
{
	LogCapture cap;
	const int r = ovx_eal_hotplug_add("pci", addr, "");
	return {r, cap.text()};
}

TEST_F(IxgbePort, InitOutcomesByHardware)
{
	/* An empty cage (the hardware layer's "not present") is a working port. */
	EXPECT_NE(port_of(SFP), UINT16_MAX);

	/* An unknown module: refused at probe, and again now. */
	ASSERT_EQ(port_of(SFP_SPARE), UINT16_MAX);
	auto [r, log] = plug(SFP_SPARE);
	EXPECT_NE(r, 0);
	EXPECT_NE(log.find("PMD: eth_ixgbe_dev_init(): Unsupported SFP+ Module\n"
			   "PMD: eth_ixgbe_dev_init(): Hardware Initialization Failure: -19\n"),
		  std::string::npos)
		<< log;
	EXPECT_EQ(port_of(SFP_SPARE), UINT16_MAX);

	/* A known module, but pre-production firmware on the card. */
	auto &spare = g_world->sfp->function(1);
	ovx::model::sfp_module(*spare.module(), ovx::model::SfpKind::sr, m::SFF_VENDOR_OUI_MAKER);
	auto &image = g_world->sfp->eeprom();
	const uint16_t patch = image[image[0x0F] + 4];
	const uint16_t version = image[patch + 7];
	image[patch + 7] = 0;
	std::tie(r, log) = plug(SFP_SPARE);
	image[patch + 7] = version;
	EXPECT_NE(r, 0);
	EXPECT_NE(log.find("PMD: eth_ixgbe_dev_init(): This device is a pre-production adapter/LOM.  Please be aware "
			   "there may be issues associated with your hardware.\n"
			   "PMD: eth_ixgbe_dev_init(): If you are experiencing problems please contact your Velto or "
			   "hardware representative who provided you with this hardware.\n"
			   "PMD: eth_ixgbe_dev_init(): Hardware Initialization Failure: -24\n"),
		  std::string::npos)
		<< log;
	EXPECT_EQ(port_of(SFP_SPARE), UINT16_MAX);
	spare.regs().set(m::CTRL, 0);

	/* A fibre port whose reset fails gets no second try. */
	g_world->sfp->knobs.reset_stuck = true;
	const uint64_t t0 = clock_->now_us();
	std::tie(r, log) = plug(SFP_SPARE);
	g_world->sfp->knobs.reset_stuck = false;
	EXPECT_NE(r, 0);
	EXPECT_EQ(port_of(SFP_SPARE), UINT16_MAX);
	EXPECT_NE(log.find("Hardware Initialization Failure: "), std::string::npos) << log;
	EXPECT_LT(clock_->now_us() - t0, 200000u) << "no copper wait before giving up";
	spare.regs().set(m::CTRL, 0);
	std::tie(r, log) = plug(SFP_SPARE);
	EXPECT_EQ(r, 0) << log;
	EXPECT_NE(port_of(SFP_SPARE), UINT16_MAX);
	EXPECT_EQ(ovx_eal_hotplug_remove("pci", SFP_SPARE), 0);

	/* A copper PHY that answers only after the first init failed: the
	 * second try, 200 ms later, brings the port up. */
	ASSERT_EQ(port_of(COPPER), UINT16_MAX);
	auto &copper = g_world->copper->function(0);
	const uint64_t c0 = clock_->now_us();
	clock_->after(100000, [&copper] {
		auto &phy = copper.mdio().phy(0);
		phy.set_id(0x00A19410);
		phy.regs[{1, 4}] = 0x0011;
		phy.regs[{1, 0xB}] = 0x0024;
	});
	std::tie(r, log) = plug(COPPER);
	EXPECT_EQ(r, 0) << log;
	EXPECT_NE(port_of(COPPER), UINT16_MAX);
	EXPECT_GE(clock_->now_us() - c0, 200000u);
	EXPECT_EQ(ovx_eal_hotplug_remove("pci", COPPER), 0);

	/* Remove of a device that has no port. */
	ovx_pci_device stranger{};
	strcpy(stranger.name, "0000:99:00.0");
	stranger.device.name = stranger.name;
	EXPECT_EQ(eth_ixgbe_pci_remove(&stranger), -ENODEV);
	EXPECT_EQ(eth_ixgbe_pci_probe(nullptr, nullptr), -ENOMEM);
}

TEST_F(IxgbePort, CloseWritesTheCurrentAddressBackAndUninitClosesFirst)
{
	/* Never started: uninit closes the port, which resets and stops it. */
	EXPECT_EQ(ad()->hw.adapter_stopped, 0u) << "a probed port has not been closed";
	const uint8_t set[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x42};
	memcpy(ad()->hw.mac.addr, set, 6);
	const unsigned resets = fn().resets;
	ASSERT_EQ(ovx_eal_hotplug_remove("pci", MAIN), 0);
	EXPECT_GT(fn().resets, resets);
	EXPECT_EQ(reg(m::RAL0), 0x00000002u);
	EXPECT_EQ(reg(m::RAL0 + 4), 0x4200u | m::RAH_AV);
	ASSERT_EQ(ovx_eal_hotplug_add("pci", MAIN, ""), 0);
}

/*
 * A port stopped but never closed gives its queues back at remove: with the
 * port removed, the heap holds as many blocks, and the pool as many buffers,
 * as after the remove of a closed port. Both are taken with no port, so
 * what its probe made (or, on a tight heap, failed to make) counts in
 * neither. Blocks are counted, not bytes: a block that lands in a hole 64
 * bytes larger than it keeps those bytes as its pad, so the bytes in use
 * follow the heap's layout while the blocks do not.
 */
TEST_F(IxgbePort, RemoveOfAStoppedPortGivesTheQueuesBack)
{
	ovx_test::leak_snapshot closed;
	for (const bool close : {true, false}) {
		SCOPED_TRACE(close ? "closed" : "stopped only");
		configure(ovx_eth_conf{}, 2);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		ovx_eth_dev_stop(port_);
		if (close)
			ovx_eth_dev_close(port_);
		ASSERT_EQ(ovx_eal_hotplug_remove("pci", MAIN), 0);
		if (close) {
			/* The pool and the rings' zones stay for the next set-up. */
			closed = ovx_test::leak_snapshot::take(mp_);
		} else {
			/* A link interrupt the start raised may still be in the
			 * interrupt thread's hands, which frees its record when it
			 * is done. */
			ovx_test::wait_for([&] { return ovx_test::heap_blocks() == closed.blocks; },
					   std::chrono::seconds(2));
			ovx_test::leak_snapshot::take(mp_).expect_same_as(closed);
		}
		ASSERT_EQ(ovx_eal_hotplug_add("pci", MAIN, ""), 0);
		port_ = port_of(MAIN);
		dev_ = &ovx_eth_devices[port_];
	}
}

/* The interrupt thread runs this beside the port's handler and holds it
 * until told: the handler's source is busy for that long. */
std::atomic<int> g_hold{0};
void hold_callback(void *)
{
	g_hold = 2;
	while (g_hold == 2)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(IxgbePort, UninitWhileTheHandlerRunsKeepsThePort)
{
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev_->device);
	ASSERT_EQ(ovx_intr_callback_register(&pci->intr_handle, hold_callback, nullptr), 0);
	g_hold = 1;
	fn().raise(0); /* the line fires without a cause */
	fn().fn().interrupt();
	for (int i = 0; i < 2000 && g_hold != 2; i++)
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	ASSERT_EQ(g_hold.load(), 2) << "the callbacks did not run";
	std::string log;
	int r;
	{
		LogCapture cap;
		r = eth_ixgbe_pci_remove(pci);
		log = cap.text();
	}
	EXPECT_EQ(r, -EAGAIN);
	EXPECT_NE(log.find("intr callback unregister failed: -11"), std::string::npos) << log;
	/* Nothing the running callback may use is gone. */
	EXPECT_EQ(port_of(MAIN), port_);
	EXPECT_NE(dev_->data->mac_addrs, nullptr);
	EXPECT_NE(dev_->dev_ops, nullptr);
	g_hold = 0;
	for (int i = 0; i < 100; i++) {
		if (ovx_intr_callback_unregister(&pci->intr_handle, hold_callback, nullptr) >= 0)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	EXPECT_EQ(ovx_eal_hotplug_remove("pci", MAIN), 0);
	EXPECT_EQ(ovx_eal_hotplug_add("pci", MAIN, ""), 0);
}

/* ---- configure ----------------------------------------------------------------- */

TEST_F(IxgbePort, MultiQueueChecks)
{
	struct Row {
		const char *what;
		uint8_t sriov_qpp; /* 0: SR-IOV off */
		ovx_eth_rx_mq_mode rx;
		ovx_eth_tx_mq_mode tx;
		uint16_t nb_rx, nb_tx;
		uint32_t rx_pools, tx_pools, rx_tcs, tx_tcs;
		ixgbe_mac_type mac;
		int result;
		const char *message;
	};
	const Row rows[] = {
		{"SR-IOV, RSS, 1 queue", 4, OVX_ETH_MQ_RX_RSS, OVX_ETH_MQ_TX_NONE, 1, 1, 0, 0, 0, 0,
		 IXGBE_MAC_82599, 0, nullptr},
		{"SR-IOV, RSS, 3 queues", 4, OVX_ETH_MQ_RX_RSS, OVX_ETH_MQ_TX_NONE, 3, 1, 0, 0, 0, 0,
		 IXGBE_MAC_82599, -EINVAL,
		 "SRIOV is active, invalid queue number for VMDQ RSS, allowed value are 1, 2 or 4.\n"},
		{"SR-IOV, mode 7", 4, OVX_ETH_MQ_RX_VMDQ_DCB_RSS, OVX_ETH_MQ_TX_NONE, 1, 1, 0, 0, 0, 0,
		 IXGBE_MAC_82599, -EINVAL, "SRIOV active, unsupported mq_mode rx 7.\n"},
		{"SR-IOV, DCB", 4, OVX_ETH_MQ_RX_DCB, OVX_ETH_MQ_TX_NONE, 1, 1, 0, 0, 0, 0, IXGBE_MAC_82599,
		 -EINVAL, "SRIOV is active, wrong mq_mode rx 2.\n"},
		{"mode 6, 128 queues, 16 pools", 0, OVX_ETH_MQ_RX_VMDQ_DCB, OVX_ETH_MQ_TX_NONE, 128, 1, 16, 0, 0,
		 0, IXGBE_MAC_82599, 0, nullptr},
		{"mode 6, 64 queues", 0, OVX_ETH_MQ_RX_VMDQ_DCB, OVX_ETH_MQ_TX_NONE, 64, 1, 16, 0, 0, 0,
		 IXGBE_MAC_82599, -EINVAL, "VMDQ+DCB, nb_rx_q != 128.\n"},
		{"mode 6, 8 pools", 0, OVX_ETH_MQ_RX_VMDQ_DCB, OVX_ETH_MQ_TX_NONE, 128, 1, 8, 0, 0, 0,
		 IXGBE_MAC_82599, -EINVAL, "VMDQ+DCB selected, nb_queue_pools must be 16 or 32.\n"},
		{"mode 7", 0, OVX_ETH_MQ_RX_VMDQ_DCB_RSS, OVX_ETH_MQ_TX_NONE, 1, 1, 0, 0, 0, 0, IXGBE_MAC_82599,
		 -EINVAL, "VMDQ+DCB+RSS mq_mode is not supported.\n"},
		{"DCB, 4 classes", 0, OVX_ETH_MQ_RX_DCB, OVX_ETH_MQ_TX_NONE, 1, 1, 0, 0, 4, 0, IXGBE_MAC_82599, 0,
		 nullptr},
		{"DCB, 8 classes", 0, OVX_ETH_MQ_RX_DCB, OVX_ETH_MQ_TX_DCB, 1, 1, 0, 0, 8, 8, IXGBE_MAC_82599, 0,
		 nullptr},
		{"DCB, 5 classes", 0, OVX_ETH_MQ_RX_DCB, OVX_ETH_MQ_TX_NONE, 1, 1, 0, 0, 5, 0, IXGBE_MAC_82599,
		 -EINVAL, "DCB selected, nb_tcs != 4 and nb_tcs != 8.\n"},
		{"transmit DCB, 2 classes", 0, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_DCB, 1, 1, 0, 0, 0, 2,
		 IXGBE_MAC_82599, -EINVAL, "DCB selected, nb_tcs != 4 and nb_tcs != 8.\n"},
		{"transmit VMDq+DCB, 64 queues", 0, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_VMDQ_DCB, 1, 64, 0, 16, 0,
		 0, IXGBE_MAC_82599, -EINVAL, "VMDQ+DCB, nb_tx_q != 128\n"},
		{"65 transmit queues, 82599", 0, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_NONE, 1, 65, 0, 0, 0, 0,
		 IXGBE_MAC_82599, -EINVAL, "Neither VT nor DCB are enabled, nb_tx_q > 64.\n"},
		{"65 transmit queues, 82598", 0, OVX_ETH_MQ_RX_NONE, OVX_ETH_MQ_TX_NONE, 1, 65, 0, 0, 0, 0,
		 IXGBE_MAC_82598, 0, nullptr},
	};
	ovx_eth_dev_data *d = dev_->data;
	const ovx_eth_conf saved_conf = d->conf;
	const uint16_t saved_rx = d->nb_rx_queues, saved_tx = d->nb_tx_queues;
	const ixgbe_mac_type saved_mac = ad()->hw.mac.type;
	for (const Row &r : rows) {
		SCOPED_TRACE(r.what);
		d->sriov = {};
		if (r.sriov_qpp != 0) {
			d->sriov.active = 1;
			d->sriov.queues_per_pool = r.sriov_qpp;
		}
		d->conf = ovx_eth_conf{};
		d->conf.rxmode.mq_mode = r.rx;
		d->conf.txmode.mq_mode = r.tx;
		d->conf.rx_adv_conf.vmdq_dcb_conf.nb_queue_pools = ovx_eth_nb_pools(r.rx_pools);
		d->conf.tx_adv_conf.vmdq_dcb_tx_conf.nb_queue_pools = ovx_eth_nb_pools(r.tx_pools);
		d->conf.rx_adv_conf.dcb_rx_conf.nb_tcs = ovx_eth_nb_tcs(r.rx_tcs);
		if (r.tx == OVX_ETH_MQ_TX_DCB)
			d->conf.tx_adv_conf.dcb_tx_conf.nb_tcs = ovx_eth_nb_tcs(r.tx_tcs);
		d->nb_rx_queues = r.nb_rx;
		d->nb_tx_queues = r.nb_tx;
		ad()->hw.mac.type = r.mac;
		ad()->rx_bulk_alloc_ok = 0;
		std::string log;
		int got;
		{
			LogCapture cap;
			got = ixgbe_dev_configure(dev_);
			log = cap.text();
		}
		EXPECT_EQ(got, r.result);
		if (r.message != nullptr) {
			EXPECT_NE(log.find(std::string("PMD: ixgbe_check_mq_mode(): ") + r.message), std::string::npos)
				<< log;
		}
		if (r.result == 0) {
			EXPECT_EQ(ad()->rx_bulk_alloc_ok, 1u);
		}
		if (r.sriov_qpp != 0 && r.result == 0) {
			EXPECT_EQ(d->sriov.active, 64);
			EXPECT_EQ(d->sriov.queues_per_pool, 2);
			EXPECT_EQ(d->conf.rxmode.mq_mode, OVX_ETH_MQ_RX_VMDQ_RSS);
			EXPECT_EQ(d->conf.txmode.mq_mode, OVX_ETH_MQ_TX_VMDQ_ONLY);
		}
	}
	d->sriov = {};
	d->conf = saved_conf;
	d->nb_rx_queues = saved_rx;
	d->nb_tx_queues = saved_tx;
	ad()->hw.mac.type = saved_mac;
}

/* ---- start, stop, link --------------------------------------------------------- */

TEST_F(IxgbePort, StartBringsTheLinkUpAndStopTakesItDown)
{
	configure(ovx_eth_conf{});
	std::string log;
	{
		LogCapture cap;
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		log = cap.text();
	}
	/* The status line of start shows the speed the link came up at. */
	EXPECT_NE(log.find("Port " + std::to_string(port_) + ": Link Up - speed 10000 Mbps - full-duplex"),
		  std::string::npos)
		<< log;
	ovx_eth_link link{};
	ovx_eth_link_get_nowait(port_, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
	EXPECT_EQ(link.link_speed, OVX_ETH_SPEED_NUM_10G);
	EXPECT_EQ(link.link_duplex, OVX_ETH_LINK_FULL_DUPLEX);
	/* No change: -1; the partner gone: 0 and down. */
	EXPECT_EQ(ixgbe_dev_link_update(dev_, 0), -1);
	fn().set_carrier(false);
	EXPECT_EQ(ixgbe_dev_link_update(dev_, 0), 0);
	ovx_eth_link_get_nowait(port_, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
	EXPECT_EQ(link.link_speed, 0u);
	fn().set_carrier(true);
	EXPECT_EQ(ixgbe_dev_link_update(dev_, 0), 0);

	/* A failing check reads down at 100 Mb/s. */
	auto check = ad()->hw.mac.ops.check_link;
	ad()->hw.mac.ops.check_link = [](ixgbe_hw *, ixgbe_link_speed *, bool *, bool) {
		return IXGBE_STATUS_LINK_SETUP;
	};
	EXPECT_EQ(ixgbe_dev_link_update(dev_, 0), 0);
	ad()->hw.mac.ops.check_link = check;
	ovx_eth_link_load(dev_, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
	EXPECT_EQ(link.link_speed, OVX_ETH_SPEED_NUM_100M);

	ovx_eth_dev_stop(port_);
	ovx_eth_link_load(dev_, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
	EXPECT_EQ(link.link_speed, 0u);
	EXPECT_EQ(reg(IXGBE_EIMS) & ~IXGBE_EICR_RTX_QUEUE, 0u) << "stop masks every other cause";
}

TEST_F(IxgbePort, LinkSpeedsOfTheConfiguration)
{
	struct Row {
		uint32_t speeds;
		int result;
		const char *message;
	};
	const Row rows[] = {
		{OVX_ETH_LINK_SPEED_1G | OVX_ETH_LINK_SPEED_10G, 0, nullptr},
		{0x40, -EIO, "Invalid link setting\n"},
		{OVX_ETH_LINK_SPEED_FIXED | OVX_ETH_LINK_SPEED_10G, -EINVAL, "fix speed not supported\n"},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.speeds);
		ovx_eth_conf conf{};
		conf.link_speeds = r.speeds;
		configure(conf);
		fn().autoc_writes.clear();
		const uint64_t writes = fn().regs().writes();
		std::string log;
		int got;
		{
			LogCapture cap;
			got = ovx_eth_dev_start(port_);
			log = cap.text();
		}
		EXPECT_EQ(got, r.result);
		if (r.message != nullptr) {
			EXPECT_NE(log.find(r.message), std::string::npos) << log;
		}
		if (r.result == 0) {
			ASSERT_FALSE(fn().autoc_writes.empty());
			/* 10 Gb/s (KR, KX4) and 1 Gb/s (KX) advertised, nothing else. */
			EXPECT_EQ(fn().autoc_writes.back() & (m::AUTOC_KR | m::AUTOC_KX4 | m::AUTOC_KX),
				  m::AUTOC_KR | m::AUTOC_KX4 | m::AUTOC_KX);
			ovx_eth_dev_stop(port_);
		} else if (r.result == -EINVAL) {
			EXPECT_EQ(fn().regs().writes(), writes) << "refused before any register access";
		} else {
			/* The queues are cleared after the failure. */
			auto *q = static_cast<ixgbe_rx_queue *>(dev_->data->rx_queues[0]);
			ASSERT_NE(q, nullptr);
			EXPECT_EQ(q->sw_ring[0].mbuf, nullptr);
		}
	}
}

TEST_F(IxgbePort, LoopbackStartLeavesLaserAndPhyAlone)
{
	ovx_eth_conf conf{};
	conf.lpbk_mode = IXGBE_LPBK_82599_TX_RX;
	configure(conf);
	fn().laser.clear();
	fn().mdio().cycles.clear();
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_TRUE(reg(m::HLREG0) & IXGBE_HLREG0_LPBK);
	EXPECT_EQ(reg(m::AUTOC) & 0xE001, 0x2001u) << "10 Gb/s without negotiation, link up forced";
	EXPECT_TRUE(fn().laser.empty());
	EXPECT_TRUE(fn().mdio().cycles.empty());
}

TEST_F(IxgbePort, LinkUpAndDownSwitchTheLaserOnFibre)
{
	const uint16_t sfp = port_of(SFP);
	ASSERT_NE(sfp, UINT16_MAX);
	auto &f = g_world->sfp->function(0);
	EXPECT_EQ(ovx_eth_dev_set_link_down(sfp), 0);
	EXPECT_TRUE(f.regs().get(m::ESDP) & m::ESDP_SDP3) << "laser off";
	EXPECT_EQ(ovx_eth_dev_set_link_up(sfp), 0);
	EXPECT_FALSE(f.regs().get(m::ESDP) & m::ESDP_SDP3) << "laser on";
}

TEST_F(IxgbePort, MtuSetsJumboAndTheFrameSize)
{
	struct Row {
		uint16_t mtu;
		int result;
		bool jumbo;
	};
	const Row rows[] = {{1500, 0, false}, {1501, 0, true}, {9000, 0, true}, {67, -EINVAL, false},
			    {15855, -EINVAL, false}, {15854, 0, true}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.mtu);
		EXPECT_EQ(ixgbe_dev_mtu_set(dev_, r.mtu), r.result);
		if (r.result != 0)
			continue;
		EXPECT_EQ(bool(reg(m::HLREG0) & IXGBE_HLREG0_JUMBOEN), r.jumbo);
		EXPECT_EQ(reg(IXGBE_MHADD) >> 16, uint32_t(r.mtu) + 18);
		EXPECT_EQ(dev_->data->conf.rxmode.max_rx_pkt_len, uint32_t(r.mtu) + 18);
	}
	/* Started without scattered receive: a frame + 8 above the data room. */
	configure(ovx_eth_conf{});
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ASSERT_FALSE(dev_->data->scattered_rx);
	const uint32_t room = dev_->data->min_rx_buf_size - OVX_PKTMBUF_HEADROOM;
	std::string log;
	{
		LogCapture cap;
		EXPECT_EQ(ixgbe_dev_mtu_set(dev_, uint16_t(room - 18 - 8 + 1)), -EINVAL);
		log = cap.text();
	}
	EXPECT_NE(log.find("PMD: ixgbe_dev_mtu_set(): Stop port first.\n"), std::string::npos) << log;
	EXPECT_EQ(ixgbe_dev_mtu_set(dev_, uint16_t(room - 18 - 8)), 0);
}

/* ---- link interrupts ------------------------------------------------------------- */

std::atomic<int> g_lsc{0};
std::atomic<int64_t> g_lsc_at{0};
int64_t now_ms()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(
		       std::chrono::steady_clock::now().time_since_epoch())
		.count();
}
int lsc_cb(uint16_t, ovx_eth_event_type, void *, void *)
{
	g_lsc_at = now_ms();
	g_lsc++;
	return 0;
}

TEST_F(IxgbePort, LinkInterruptReachesTheCallbackAfterTheRecheck)
{
	ovx_eth_conf conf{};
	conf.intr_conf.lsc = 1;
	configure(conf);
	/* With link interrupts on, a waiting update does not wait. */
	fn().set_carrier(false);
	const uint64_t delays = clock_->delays();
	EXPECT_EQ(ixgbe_dev_link_update(dev_, 1), -1);
	EXPECT_EQ(clock_->delays(), delays);
	fn().set_carrier(true);

	ASSERT_EQ(ovx_eth_dev_callback_register(port_, OVX_ETH_EVENT_INTR_LSC, lsc_cb, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_TRUE(reg(IXGBE_EIMS) & IXGBE_EICR_LSC);
	ovx_eth_link link{};
	ovx_eth_link_load(dev_, &link);
	ASSERT_EQ(link.link_status, OVX_ETH_LINK_UP);

	struct Row {
		bool carrier;
		int64_t min_ms, max_ms;
	};
	const Row rows[] = {{false, 3900, 5500}, {true, 900, 2500}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.carrier ? "carrier rises" : "carrier drops");
		g_lsc = 0;
		const int64_t t0 = now_ms();
		fn().set_carrier(r.carrier);
		/* While the re-check is pending only the link cause is masked. */
		for (int i = 0; i < 500 && (reg(IXGBE_EIMS) & IXGBE_EICR_LSC); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		EXPECT_FALSE(reg(IXGBE_EIMS) & IXGBE_EICR_LSC);
		EXPECT_TRUE(reg(IXGBE_EIMS) & IXGBE_EICR_MACSEC);
		for (int i = 0; i < 700 && g_lsc == 0; i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		ASSERT_EQ(g_lsc.load(), 1);
		const int64_t took = g_lsc_at - t0;
		EXPECT_GE(took, r.min_ms);
		EXPECT_LE(took, r.max_ms);
		EXPECT_TRUE(reg(IXGBE_EIMS) & IXGBE_EICR_LSC) << "the link cause is unmasked again";
		ovx_eth_link_load(dev_, &link);
		EXPECT_EQ(link.link_status, r.carrier ? OVX_ETH_LINK_UP : OVX_ETH_LINK_DOWN);
	}
	ovx_eth_dev_callback_unregister(port_, OVX_ETH_EVENT_INTR_LSC, lsc_cb, nullptr);
}

/* A link interrupt just before stop, or before remove: the re-check it
 * arms never runs on the stopped or released port, even when the stop
 * comes while the handler is still running. */
TEST_F(IxgbePort, LinkInterruptJustBeforeStopOrRemoveNeverRunsTheRecheck)
{
	/* The handler's read of the causes, once armed, takes 100 ms: it has
	 * masked the causes already and arms the re-check after, so the stop
	 * below meets it in the middle of its run. */
	using ovx::model::RegFile;
	std::atomic<bool> hold{false};
	fn().regs().declare(ovx::model::named("EICR", IXGBE_EICR, ovx::model::RegKind::rc),
			    [&hold](RegFile &, uint32_t, uint32_t stored) {
				    if (hold.exchange(false))
					    std::this_thread::sleep_for(std::chrono::milliseconds(100));
				    return stored;
			    });
	for (const bool remove : {false, true}) {
		SCOPED_TRACE(remove ? "remove" : "stop");
		ovx_eth_conf conf{};
		conf.intr_conf.lsc = 1;
		configure(conf);
		ASSERT_EQ(ovx_eth_dev_callback_register(port_, OVX_ETH_EVENT_INTR_LSC, lsc_cb, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		g_lsc = 0;
		hold = true;
		fn().set_carrier(false);
		/* Stop or remove as soon as the handler has masked the causes,
		 * while it is held before arming the re-check. */
		const int64_t t0 = now_ms();
		while ((reg(IXGBE_EIMS) & IXGBE_EICR_LSC) && now_ms() - t0 < 1000)
			;
		ASSERT_FALSE(reg(IXGBE_EIMS) & IXGBE_EICR_LSC) << "the handler runs";
		if (remove) {
			ASSERT_EQ(ovx_eal_hotplug_remove("pci", MAIN), 0);
		} else {
			ovx_eth_dev_stop(port_);
			EXPECT_EQ(ad()->irq.saved, 0u);
			EXPECT_TRUE(ad()->irq.enabled & IXGBE_EICR_LSC) << "the full set is back";
			ovx_eth_dev_callback_unregister(port_, OVX_ETH_EVENT_INTR_LSC, lsc_cb, nullptr);
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(4300));
		EXPECT_EQ(g_lsc.load(), 0);
		fn().set_carrier(true);
	}
	fn().regs().declare(ovx::model::named("EICR", IXGBE_EICR, ovx::model::RegKind::rc));
	ovx_mempool_free(mp_);
	mp_ = nullptr;
	ASSERT_EQ(ovx_eal_hotplug_add("pci", MAIN, ""), 0);
}

TEST_F(IxgbePort, QueueInterruptSwitches)
{
	struct Row {
		uint16_t q;
		uint32_t reg;
		uint32_t bit;
	};
	const Row rows[] = {{3, IXGBE_EIMS, 1u << 3}, {20, IXGBE_EIMS_EX(0), 1u << 20},
			    {40, IXGBE_EIMS_EX(1), 1u << 8}, {70, 0, 0}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.q);
		const uint64_t writes = fn().regs().writes();
		EXPECT_EQ(ixgbe_dev_rx_queue_intr_enable(dev_, r.q), 0);
		if (r.reg == 0) {
			EXPECT_EQ(fn().regs().writes(), writes) << "no register for queue 70";
			continue;
		}
		EXPECT_TRUE(reg(r.reg) & r.bit);
		EXPECT_EQ(ixgbe_dev_rx_queue_intr_disable(dev_, r.q), 0);
		EXPECT_FALSE(reg(r.reg) & r.bit);
	}
}

/* A UIO line carries the queue interrupt and nothing is left for the
 * other causes: start takes the handler off, stop puts it back. */
TEST_F(IxgbePort, NoSpareVectorMovesTheHandlerOffForTheStart)
{
	ovx_eth_conf conf{};
	conf.intr_conf.rxq = 1;
	configure(conf);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ovx_intr_handle *h = dev_->intr_handle;
	ASSERT_FALSE(ovx_intr_allow_others(h));
	EXPECT_EQ(h->intr_vec[0], 0) << "the queue on the only vector";
	/* Nothing to remove: none of the source's callbacks (0) or no source left (-ENOENT). */
	const int off = ovx_intr_callback_unregister(h, ixgbe_dev_interrupt_handler, dev_);
	EXPECT_TRUE(off == 0 || off == -ENOENT) << "start took it off: " << off;
	ovx_eth_dev_stop(port_);
	EXPECT_EQ(h->intr_vec, nullptr);
	EXPECT_EQ(ovx_intr_callback_unregister(h, ixgbe_dev_interrupt_handler, dev_), 1) << "stop put it back";
	ASSERT_EQ(ovx_intr_callback_register(h, ixgbe_dev_interrupt_handler, dev_), 0);
}

/* ---- device information and access ------------------------------------------------ */

TEST_F(IxgbePort, DeviceInformation)
{
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_, &info);
	EXPECT_EQ(info.max_tx_queues, 64);
	EXPECT_EQ(info.max_rx_queues, 128);
	EXPECT_EQ(info.rx_offload_capa, 0x800Fu | 0x80 | 0x10);
	EXPECT_EQ(info.tx_offload_capa, 0x2003Fu | 0x2000);
	EXPECT_EQ(info.reta_size, 128);
	EXPECT_EQ(info.hash_key_size, 40);
	EXPECT_EQ(info.flow_type_rss_offloads, 0x38D34u);
	EXPECT_EQ(info.speed_capa, 0x120u);
	EXPECT_EQ(info.min_rx_bufsize, 1024u);
	EXPECT_EQ(info.max_rx_pktlen, 15872u);
	EXPECT_EQ(info.max_hash_mac_addrs, 4096u);
	EXPECT_EQ(info.max_vmdq_pools, 64);
	EXPECT_EQ(info.rx_desc_lim.nb_max, 4096);
	EXPECT_EQ(info.rx_desc_lim.nb_min, 32);
	EXPECT_EQ(info.rx_desc_lim.nb_align, 8);
	EXPECT_EQ(info.tx_desc_lim.nb_seg_max, 40);
	EXPECT_EQ(info.default_rxconf.rx_free_thresh, 32);
	EXPECT_EQ(info.default_txconf.tx_rs_thresh, 32);
	EXPECT_EQ(info.default_txconf.txq_flags, 0xF01u);
	const uint32_t *pt = ixgbe_dev_supported_ptypes_get(dev_);
	ASSERT_NE(pt, nullptr);
	unsigned n = 0;
	while (pt[n] != 0)
		n++;
	EXPECT_EQ(n, 13u);
}

TEST_F(IxgbePort, RegisterDump)
{
	ovx_eth_dev_reg_info ri{};
	/* The tables' entries add up to 1007 registers: the length reported is
	 * what the dump writes. */
	ASSERT_EQ(ovx_eth_dev_get_reg_info(port_, &ri), 0);
	EXPECT_EQ(ri.length, 1007u);
	EXPECT_EQ(ri.width, 4u);
	std::vector<uint32_t> words(ri.length + 1, 0xDEADBEEF);
	ri.data = words.data();
	ri.length = 1;
	EXPECT_EQ(ixgbe_get_regs(dev_, &ri), -ENOTSUP);
	ri.length = 0;
	ASSERT_EQ(ixgbe_get_regs(dev_, &ri), 0);
	EXPECT_EQ(ri.version, 2u << 24 | 0x10F8u);
	/* Word 0 is CTRL; the interrupt group starts at word 18 with EICS; the
	 * MAC group's AUTOC and LINKS sit at their places in it. */
	EXPECT_EQ(words[0], reg(m::CTRL));
	EXPECT_EQ(words[2], reg(m::CTRL_EXT));
	EXPECT_EQ(words[5], reg(m::LEDCTL));
	EXPECT_EQ(words[18 + 1], reg(IXGBE_EIMS));
	EXPECT_EQ(words[18 + 5 + 2], reg(IXGBE_EITR(2)));
	EXPECT_EQ(words[18 + 5 + 24 + 3], reg(IXGBE_IVAR(3)));
	EXPECT_EQ(words[1007], 0xDEADBEEFu) << "nothing past the length";
}

TEST_F(IxgbePort, EepromFirmwareVersionAndLeds)
{
	const int len = ovx_eth_dev_get_eeprom_length(port_);
	ASSERT_GT(len, 0);
	std::vector<uint16_t> words(size_t(len) / 2 + 1);
	auto &image = g_world->main->eeprom();
	ovx_eth_eeprom_access e{};
	e.data = words.data();
	e.offset = uint32_t(len) - 8;
	e.length = 8;
	EXPECT_EQ(ixgbe_get_eeprom(dev_, &e), 0);
	EXPECT_EQ(words[0], image[size_t(len) / 2 - 4]);
	EXPECT_EQ(e.magic, 0x10F8u << 16 | 0x8086u);
	e.length = 10;
	EXPECT_EQ(ixgbe_get_eeprom(dev_, &e), -EINVAL);

	char ver[11];
	EXPECT_EQ(ixgbe_fw_version_get(dev_, ver, sizeof(ver)), 0);
	char want[16];
	snprintf(want, sizeof(want), "0x%04x%04x", image[0x2E], image[0x2D]);
	EXPECT_STREQ(ver, want);
	EXPECT_EQ(ixgbe_fw_version_get(dev_, ver, 10), 11);

	EXPECT_EQ(ovx_eth_led_on(port_), 0);
	EXPECT_EQ(reg(m::LEDCTL) & 0xFF, IXGBE_LED_ON);
	EXPECT_EQ(ovx_eth_led_off(port_), 0);
	EXPECT_EQ(reg(m::LEDCTL) & 0xFF, IXGBE_LED_OFF);
}

TEST_F(IxgbePort, RedirectionTable)
{
	ovx_eth_rss_reta_entry64 reta[2]{};
	EXPECT_EQ(ixgbe_dev_rss_reta_update(dev_, reta, 64), -EINVAL);
	const uint32_t reta0 = ixgbe_reta_reg_get(IXGBE_MAC_82599, 0);
	fn().regs().set(reta0, 0x44332211);
	/* A partial group: entries 1 and 3 only. */
	reta[0].mask = 0xA;
	reta[0].reta[1] = 0x05;
	reta[0].reta[3] = 0x07;
	ASSERT_EQ(ixgbe_dev_rss_reta_update(dev_, reta, 128), 0);
	EXPECT_EQ(reg(reta0), 0x07330511u);
	ovx_eth_rss_reta_entry64 q[2]{};
	q[0].mask = 0xF;
	ASSERT_EQ(ixgbe_dev_rss_reta_query(dev_, q, 128), 0);
	EXPECT_EQ(q[0].reta[0], 0x11);
	EXPECT_EQ(q[0].reta[1], 0x05);
	EXPECT_EQ(q[0].reta[3], 0x07);
}

TEST_F(IxgbePort, FlowControl)
{
	ixgbe_hw *hw = &ad()->hw;
	ovx_eth_fc_conf fc{};
	fc.mode = OVX_FC_RX_PAUSE;
	fc.high_water = 0x60;
	fc.low_water = 0x60;
	fc.pause_time = 0x680;
	fc.send_xon = 1;
	fc.autoneg = 0;
	fc.mac_ctrl_frame_fwd = 1;
	/* The layer checks the marks against the mode in force: first make
	 * receive pause the one in force. */
	fc.low_water = 0x40;
	ASSERT_EQ(ixgbe_flow_ctrl_set(dev_, &fc), 0);
	EXPECT_EQ(hw->fc.current_mode, IXGBE_FC_RX_PAUSE);
	fc.low_water = 0x60;
	ASSERT_EQ(ixgbe_flow_ctrl_set(dev_, &fc), 0) << "high equal to low is accepted";
	/* Receive pause only: no thresholds, the buffer less 24 KB; pause honoured. */
	EXPECT_EQ(reg(m::FCRTL0), 0u);
	EXPECT_EQ(reg(m::FCRTH0), reg(m::RXPBSIZE0) - 24576);
	EXPECT_TRUE(reg(m::MFLCN) & m::MFLCN_RFCE);
	EXPECT_FALSE(reg(m::RMCS) & m::RMCS_TFCE_802_3X);
	EXPECT_TRUE(reg(m::MFLCN) & IXGBE_MFLCN_PMCF);
	fc.mode = OVX_FC_FULL;
	fc.low_water = 0x40;
	ASSERT_EQ(ixgbe_flow_ctrl_set(dev_, &fc), 0);
	EXPECT_EQ(reg(m::FCRTH0), 0x60u << 10 | IXGBE_FCRTH_FCEN);
	EXPECT_EQ(reg(m::FCRTL0), 0x40u << 10 | IXGBE_FCRTL_XONE);
	EXPECT_TRUE(reg(m::RMCS) & m::RMCS_TFCE_802_3X);
	fc.mac_ctrl_frame_fwd = 0;
	ASSERT_EQ(ixgbe_flow_ctrl_set(dev_, &fc), 0);
	EXPECT_FALSE(reg(m::MFLCN) & IXGBE_MFLCN_PMCF);
	ovx_eth_fc_conf got{};
	ASSERT_EQ(ixgbe_flow_ctrl_get(dev_, &got), 0);
	EXPECT_EQ(got.high_water, 0x60u);
	EXPECT_EQ(got.pause_time, 0x680);

	/* The hardware layer's "not negotiated" is no failure here. */
	auto fc_enable = hw->mac.ops.fc_enable;
	hw->mac.ops.fc_enable = [](ixgbe_hw *) { return IXGBE_STATUS_FC_NOT_NEGOTIATED; };
	fc.mac_ctrl_frame_fwd = 1;
	EXPECT_EQ(ixgbe_flow_ctrl_set(dev_, &fc), 0);
	EXPECT_TRUE(reg(m::MFLCN) & IXGBE_MFLCN_PMCF);
	hw->mac.ops.fc_enable = fc_enable;

	fc.high_water = 0x2000;
	EXPECT_EQ(ixgbe_flow_ctrl_set(dev_, &fc), -EINVAL);

	ovx_eth_pfc_conf pfc{};
	pfc.fc = fc;
	pfc.fc.high_water = 0x60;
	pfc.fc.low_water = 0x60;
	pfc.priority = 0;
	EXPECT_EQ(ixgbe_priority_flow_ctrl_set(dev_, &pfc), -EINVAL) << "high must lie above low";
	pfc.fc.mode = OVX_FC_RX_PAUSE;
	pfc.fc.low_water = 0x40;
	hw->fc.current_mode = IXGBE_FC_RX_PAUSE;
	ASSERT_EQ(ixgbe_priority_flow_ctrl_set(dev_, &pfc), 0);
	/* No transmit pause: no water marks, the threshold is the buffer less 32. */
	EXPECT_EQ(reg(m::FCRTL0), 0u);
	EXPECT_EQ(reg(m::FCRTH0), reg(m::RXPBSIZE0) - 32);
}

TEST_F(IxgbePort, DcbInformation)
{
	ovx_eth_dev_data *d = dev_->data;
	const ovx_eth_conf saved = d->conf;
	ad()->dcb_cfg.vt_enabled = 0;
	struct Row {
		uint8_t tcs;
		uint8_t rx_base[8], rx_n[8], tx_base[8], tx_n[8];
	};
	const Row rows[] = {
		{4, {0, 32, 64, 96}, {16, 16, 16, 16}, {0, 64, 96, 112}, {64, 32, 16, 16}},
		{8,
		 {0, 16, 32, 48, 64, 80, 96, 112},
		 {16, 16, 16, 16, 16, 16, 16, 16},
		 {0, 32, 64, 80, 96, 104, 112, 120},
		 {32, 32, 16, 16, 8, 8, 8, 8}},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(int(r.tcs));
		d->conf.rxmode.mq_mode = OVX_ETH_MQ_RX_DCB;
		ad()->dcb_cfg.pg_tc_count = r.tcs;
		ovx_eth_dcb_info info{};
		ASSERT_EQ(ixgbe_dev_get_dcb_info(dev_, &info), 0);
		EXPECT_EQ(info.nb_tcs, r.tcs);
		for (unsigned j = 0; j < r.tcs; j++) {
			EXPECT_EQ(info.tc_queue.tc_rxq[0][j].base, r.rx_base[j]);
			EXPECT_EQ(info.tc_queue.tc_rxq[0][j].nb_queue, r.rx_n[j]);
			EXPECT_EQ(info.tc_queue.tc_txq[0][j].base, r.tx_base[j]);
			EXPECT_EQ(info.tc_queue.tc_txq[0][j].nb_queue, r.tx_n[j]);
			EXPECT_EQ(info.tc_bws[j], 12 + (j & 1));
		}
	}
	ad()->dcb_cfg.vt_enabled = 1;
	ad()->dcb_cfg.pg_tc_count = 8;
	d->conf = saved;
}

} // namespace
