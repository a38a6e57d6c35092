/*
 * The PF port's life on the controller model, reached as on hardware: the
 * fake PCI tree scanned by the bus, BAR 0 through UIO with the model's
 * view strict, the port probed by the driver and then configured, started,
 * stopped and closed through the Ethernet class. The model judges what
 * the driver programmed: the queue contexts its enable handshake reads,
 * the switch's promiscuous flags, the frames on its wire.
 */
#include <errno.h>
#include <string.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "../i40e_rxtx.h"
#include "../i40e_rxtx_vec.h"
#include "i40e_ethdev.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "log_capture.h"
#include "ovx_bus_pci.h"
#include "ovx_byteorder.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_ethdev_legacy_filter.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_frame.h"

namespace {

using namespace ovx::i40e;
using ovx::model::I40eCard;
using ovx::model::I40eConfig;
using ovx::model::I40eVariant;
namespace R = ovx::model::i40e_regs;

constexpr const char *kAddr = "0000:03:00.0";
constexpr unsigned POOL_SIZE = 2048;
/* A 40 Gb/s PHY type (40GBASE-CR4) in the firmware's abilities. */
constexpr uint32_t PHY_40G_CR4 = 1u << 24;

class I40ePort : public testing::Test {
protected:
	void SetUp() override { OVX_TEST_REQUIRE_HUGEPAGES(); }
	void TearDown() override
	{
		if (card_ == nullptr)
			return;
		ovx_pci_device *pci = pci_device();
		if (pci != nullptr && pci->driver != nullptr) {
			EXPECT_EQ(pci->driver->remove(pci), 0);
		}
		for (ovx_mempool *mp : pools_) {
			EXPECT_EQ(ovx_mempool_avail_count(mp), POOL_SIZE) << "every buffer is back";
			ovx_mempool_free(mp);
		}
		EXPECT_TRUE(card_->unknown_opcodes().empty()) << "the firmware model answered ENOSYS";
	}
	/* The runtime with the PCI scan over the card; the probe runs at start-up. */
	void start()
	{
		I40eConfig cfg;
		cfg.uio_no = 0;
		cfg.queue_pairs = 128;
		card_ = std::make_unique<I40eCard>(tree_, I40eVariant::xl710_api15, kAddr, cfg);
		ASSERT_TRUE(card_->ok());
		card_->function(0).phy.phy_types = PHY_40G_CR4;
		card_->function(0).fn().set_strict(0, true);
		tree_.activate();
		ovx_test::EalArgs args;
		args.with_pci().huge().socket_mem_mb(64);
		args.arg("-w").arg(kAddr);
		ASSERT_GE(args.init(), 0);
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(kAddr, &port_), 0);
		dev_ = &ovx_eth_devices[port_];
		ad_ = static_cast<i40e_adapter *>(dev_->data->dev_private);
	}
	ovx_pci_device *pci_device()
	{
		uint16_t id = 0;
		if (ovx_eth_dev_get_port_by_name(kAddr, &id) != 0)
			return nullptr;
		return container_of(ovx_eth_devices[id].device, ovx_pci_device, device);
	}
	ovx_mempool *pool(uint16_t data_room = 2048 + 128)
	{
		const std::string name = "i40e_port_" + std::to_string(pools_.size());
		ovx_mempool *mp = ovx_pktmbuf_pool_create(name.c_str(), POOL_SIZE, 0, 0, data_room, 0);
		EXPECT_NE(mp, nullptr);
		pools_.push_back(mp);
		return mp;
	}
	/* The port started with RSS over IPv4 UDP and TCP on four receive
	 * queues and one transmit queue. */
	void start_rss_over_four(uint16_t rx_desc, uint16_t tx_desc)
	{
		ASSERT_NO_FATAL_FAILURE(start());
		ovx_eth_conf conf{};
		conf.rxmode.mq_mode = OVX_ETH_MQ_RX_RSS;
		conf.rx_adv_conf.rss_conf.rss_hf = OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_NONFRAG_IPV4_TCP;
		ASSERT_EQ(ovx_eth_dev_configure(port_, 4, 1, &conf), 0);
		ovx_mempool *mp = pool();
		for (uint16_t q = 0; q < 4; q++)
			ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, rx_desc, 0, nullptr, mp), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, tx_desc, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	}
	/* One receive and one transmit queue with the driver's defaults. */
	void configure(ovx_eth_conf conf = ovx_eth_conf(), uint16_t rx_desc = 128, uint16_t tx_desc = 512)
	{
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, rx_desc, 0, nullptr, pool()), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, tx_desc, 0, nullptr), 0);
	}
	/* The receive the chooser installs for queues that allow bulk
	 * allocation: the vector one where the processor has a vector unit
	 * and the port's configuration allows it (NEON, under the emulator
	 * of the arm64 lane too), else the scalar one. */
	eth_rx_burst_t expected_rx(bool scattered)
	{
		const bool vec = i40e_rx_vec_dev_conf_condition_check(dev_) == 0;
		if (scattered)
			return vec ? &i40e_recv_scattered_pkts_vec : &i40e_recv_scattered_pkts;
		return vec ? &i40e_recv_pkts_vec : &i40e_recv_pkts_bulk_alloc;
	}
	i40e_rx_queue *rxq(unsigned i = 0) { return static_cast<i40e_rx_queue *>(dev_->data->rx_queues[i]); }
	i40e_tx_queue *txq(unsigned i = 0) { return static_cast<i40e_tx_queue *>(dev_->data->tx_queues[i]); }
	ovx::model::I40eFunction &fn() { return card_->function(0); }
	uint32_t reg(uint32_t off) { return fn().regs().get(off); }
	ovx::model::I40eFunction::Vsi &main_vsi() { return fn().vsis.at(ad_->pf.main_vsi->seid); }

	ovx_platform::FakePciTree tree_;
	std::unique_ptr<I40eCard> card_;
	uint16_t port_ = 0;
	ovx_eth_dev *dev_ = nullptr;
	i40e_adapter *ad_ = nullptr;
	std::vector<ovx_mempool *> pools_;
};

TEST_F(I40ePort, StartEnablesEveryQueueFromItsContext)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ovx_eth_conf conf{};
	conf.rxmode.hw_strip_crc = 1;
	ASSERT_NO_FATAL_FAILURE(configure(conf));
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	const unsigned rq = rxq()->reg_index, tq = txq()->reg_index;
	EXPECT_EQ(reg(R::QRX_ENA + 4 * rq) & 0x5, 0x5u);
	EXPECT_EQ(reg(R::QTX_ENA + 4 * tq) & 0x5, 0x5u);
	/* The ring each handshake took from the context the driver wrote. */
	const auto rx = fn().data().rx_ring(rq);
	EXPECT_TRUE(rx.on);
	EXPECT_EQ(rx.iova, rxq()->rx_ring_iova);
	EXPECT_EQ(rx.count, 128u);
	EXPECT_EQ(rx.buf, 2048u);
	EXPECT_TRUE(rx.crc_strip);
	EXPECT_EQ(rx.max_frame, 1518u);
	const auto ctx = fn().hmc().rx_context(rq);
	ASSERT_TRUE(ctx.has_value());
	EXPECT_TRUE(ctx->desc_32byte);
	const auto tx = fn().data().tx_ring(tq);
	EXPECT_TRUE(tx.on);
	EXPECT_EQ(tx.iova, txq()->tx_ring_iova);
	EXPECT_EQ(tx.count, 512u);
	EXPECT_EQ(tx.queue_set, ad_->pf.main_vsi->qs_handle[0]);
	/* Default queue configurations: bulk (or vector) receive, vector transmit. */
	EXPECT_EQ(dev_->rx_burst, expected_rx(false));
	EXPECT_EQ(dev_->tx_burst, &i40e_xmit_pkts_vec);
	/* Broadcast reception on for the main VSI. */
	EXPECT_TRUE(main_vsi().promisc & 0x4);

	ovx_eth_dev_stop(port_);
	EXPECT_EQ(reg(R::QRX_ENA + 4 * rq) & 0x5, 0u);
	EXPECT_EQ(reg(R::QTX_ENA + 4 * tq) & 0x5, 0u);
	EXPECT_FALSE(fn().data().rx_ring(rq).on);
	/* Start again after a stop: the queues come back. */
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_EQ(reg(R::QRX_ENA + 4 * rq) & 0x5, 0x5u);
	ovx_eth_dev_close(port_);
	EXPECT_TRUE(ad_->closed);
	EXPECT_EQ(reg(R::PF_ATQLEN), 0u) << "the admin queue is down";
}

TEST_F(I40ePort, QueueWhoseStatusNeverComesFailsTheStart)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_NO_FATAL_FAILURE(configure());
	fn().data().never_enable(true, rxq()->reg_index);
	LogCapture log;
	EXPECT_EQ(ovx_eth_dev_start(port_), I40E_ERR_TIMEOUT);
	EXPECT_EQ(I40E_ERR_TIMEOUT, -37);
	char want[64];
	snprintf(want, sizeof(want), "Failed to enable rx queue[%u]", rxq()->reg_index);
	EXPECT_TRUE(log.has(want)) << want;
	/* Every queue off and every buffer back after the failed start. */
	EXPECT_EQ(reg(R::QTX_ENA + 4 * txq()->reg_index) & 0x5, 0u);
	EXPECT_EQ(ovx_mempool_avail_count(pools_[0]), POOL_SIZE);
}

TEST_F(I40ePort, LinkSpeedsAreCheckedAtStart)
{
	ASSERT_NO_FATAL_FAILURE(start());
	struct {
		uint32_t speeds;
		int want;
		bool queues_touched;
	} rows[] = {
		{OVX_ETH_LINK_SPEED_40G, 0, true},
		{OVX_ETH_LINK_SPEED_FIXED | OVX_ETH_LINK_SPEED_40G, -EINVAL, false},
		{OVX_ETH_LINK_SPEED_40G | OVX_ETH_LINK_SPEED_100G, -EINVAL, true},
	};
	for (auto &r : rows) {
		ovx_eth_conf conf{};
		conf.link_speeds = r.speeds;
		ASSERT_NO_FATAL_FAILURE(configure(conf));
		const uint64_t enables = fn().regs().writes();
		EXPECT_EQ(ovx_eth_dev_start(port_), r.want) << std::hex << r.speeds;
		if (!r.queues_touched) {
			EXPECT_EQ(fn().regs().writes(), enables) << "refused before any register write";
		}
		const bool on = r.want == 0;
		EXPECT_EQ((reg(R::QRX_ENA + 4 * rxq()->reg_index) & 0x5) != 0, on) << std::hex << r.speeds;
		EXPECT_EQ((reg(R::QTX_ENA + 4 * txq()->reg_index) & 0x5) != 0, on) << std::hex << r.speeds;
		ovx_eth_dev_stop(port_);
	}
	/* A PHY the firmware reports without a type is configured at start:
	 * link up with autonegotiation (abilities 0x38, pause kept). */
	fn().phy.phy_types = 0;
	ovx_eth_conf conf{};
	conf.link_speeds = OVX_ETH_LINK_SPEED_40G;
	ASSERT_NO_FATAL_FAILURE(configure(conf));
	const unsigned configs = fn().phy_configs;
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ASSERT_GT(fn().phy_configs, configs);
	EXPECT_EQ(fn().last_phy_config[5] & ~0x3u, 0x38u);
	EXPECT_EQ(i40e_parse_link_speeds(OVX_ETH_LINK_SPEED_40G), 0x10);
}

TEST_F(I40ePort, MtuAndModes)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_NO_FATAL_FAILURE(configure());
	struct {
		uint16_t mtu;
		int want;
		bool jumbo;
	} rows[] = {{9702, 0, true}, {9703, -EINVAL, true}, {67, -EINVAL, true}, {1492, 0, false}, {1493, 0, true}};
	for (auto &r : rows) {
		EXPECT_EQ(i40e_dev_mtu_set(dev_, r.mtu), r.want) << r.mtu;
		EXPECT_EQ(bool(dev_->data->conf.rxmode.jumbo_frame), r.jumbo) << r.mtu;
		if (r.want == 0) {
			EXPECT_EQ(dev_->data->conf.rxmode.max_rx_pkt_len, r.mtu + 26u);
		}
	}
	ASSERT_EQ(i40e_dev_mtu_set(dev_, 1500), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_EQ(i40e_dev_mtu_set(dev_, 1400), -EBUSY);

	/* The promiscuous flags as the switch model holds them. */
	ovx_eth_promiscuous_enable(port_);
	EXPECT_EQ(main_vsi().promisc & 0x3, 0x3);
	ovx_eth_allmulticast_disable(port_);
	EXPECT_EQ(main_vsi().promisc & 0x3, 0x3) << "a promiscuous port keeps multicast promiscuous";
	ovx_eth_promiscuous_disable(port_);
	EXPECT_EQ(main_vsi().promisc & 0x3, 0);
	ovx_eth_allmulticast_enable(port_);
	EXPECT_EQ(main_vsi().promisc & 0x3, 0x2);
	ovx_eth_allmulticast_disable(port_);
	EXPECT_EQ(main_vsi().promisc & 0x3, 0);
}

TEST_F(I40ePort, DeviceInformation)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_, &info);
	EXPECT_EQ(info.max_rx_pktlen, 9728u);
	EXPECT_EQ(info.min_rx_bufsize, 1024u);
	EXPECT_EQ(info.rx_offload_capa, 0x2Fu);
	EXPECT_EQ(info.tx_offload_capa, 0x1FBFu);
	EXPECT_EQ(info.hash_key_size, 52);
	EXPECT_EQ(info.reta_size, 512);
	EXPECT_EQ(info.speed_capa, uint32_t(OVX_ETH_LINK_SPEED_40G));
	EXPECT_EQ(info.max_rx_queues, ad_->pf.main_vsi->nb_qps);
	EXPECT_EQ(info.max_mac_addrs, 64u);
	EXPECT_EQ(info.default_rxconf.rx_free_thresh, 32);
	EXPECT_EQ(info.default_txconf.tx_rs_thresh, 32);
	EXPECT_EQ(info.default_txconf.txq_flags, 0xF01u);
	EXPECT_EQ(info.rx_desc_lim.nb_max, 4096);
	EXPECT_EQ(info.rx_desc_lim.nb_min, 64);
	EXPECT_EQ(info.rx_desc_lim.nb_align, 32);
	EXPECT_EQ(info.tx_desc_lim.nb_seg_max, 255);
	EXPECT_EQ(info.tx_desc_lim.nb_mtu_seg_max, 8);
	size_t len = 0;
	const uint8_t *key = i40e_default_rss_key(&len);
	EXPECT_EQ(len, 52u);
	EXPECT_EQ(key[0], 0x6d);
}

/* The set-up checks, row by row, straight into the driver (the class's own
 * limits would answer first for some). */
TEST_F(I40ePort, QueueSetUp)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port_, 2, 2, &conf), 0);
	ovx_mempool *mp = pool();
	ASSERT_EQ(i40e_dev_configure(dev_), 0);
	struct rx_row {
		uint16_t nb, thresh;
		int want;
		bool bulk;
	} rx_rows[] = {
		{4096, 32, 0, true},
		{4000, 32, 0, true}, /* 125 x 32 */
		{4080, 32, -EINVAL, true},
		{64, 63, -EINVAL, true}, /* the held count could never exceed it */
		{64, 62, 0, false},
		{96, 64, 0, false},
	};
	for (auto &r : rx_rows) {
		ASSERT_EQ(i40e_dev_configure(dev_), 0);
		ovx_eth_rxconf rc{};
		rc.rx_free_thresh = r.thresh;
		EXPECT_EQ(i40e_dev_rx_queue_setup(dev_, 0, r.nb, 0, &rc, mp), r.want) << r.nb << "/" << r.thresh;
		if (r.want == 0) {
			EXPECT_EQ(ad_->rx_bulk_alloc_ok, r.bulk) << r.nb << "/" << r.thresh;
		}
	}
	struct tx_row {
		uint16_t nb, rs, fr;
		uint32_t flags;
		int want;
		const char *msg;
	} tx_rows[] = {
		{64, 62, 0, 0xF01, I40E_ERR_PARAM, "tx_rs_thresh must be less than the number of TX descriptors minus 2"},
		{1024, 48, 48, 0xF01, I40E_ERR_PARAM, "tx_rs_thresh must be a divisor of the number of TX descriptors"},
		{1024, 64, 32, 0xF01, I40E_ERR_PARAM, "tx_rs_thresh must be less than or equal to tx_free_thresh"},
		{64, 0, 0, 0xF01, 0, nullptr},
	};
	for (auto &r : tx_rows) {
		ovx_eth_txconf tc{};
		tc.tx_rs_thresh = r.rs;
		tc.tx_free_thresh = r.fr;
		tc.txq_flags = r.flags;
		LogCapture log;
		EXPECT_EQ(i40e_dev_tx_queue_setup(dev_, 0, r.nb, 0, &tc), r.want) << r.nb << "/" << r.rs;
		if (r.msg != nullptr) {
			EXPECT_TRUE(log.has(r.msg)) << r.msg;
		}
	}
	/* Thresholds 0 become 32. */
	ovx_eth_txq_info ti{};
	i40e_txq_info_get(dev_, 0, &ti);
	EXPECT_EQ(ti.conf.tx_rs_thresh, 32);
	EXPECT_EQ(ti.conf.tx_free_thresh, 32);

	/* RS 128 with the simple flags: simple, never vector; a queue without
	 * the flags forces the full path for the whole port. */
	ASSERT_EQ(i40e_dev_configure(dev_), 0);
	ovx_eth_txconf simple{};
	simple.tx_rs_thresh = 128;
	simple.tx_free_thresh = 128;
	simple.txq_flags = 0xF01;
	ASSERT_EQ(i40e_dev_tx_queue_setup(dev_, 0, 1024, 0, &simple), 0);
	EXPECT_TRUE(ad_->tx_simple_ok);
	EXPECT_FALSE(ad_->tx_vector_ok);
	i40e_set_tx_function(dev_);
	EXPECT_EQ(dev_->tx_burst, &i40e_xmit_pkts_simple);
	EXPECT_EQ(dev_->tx_prepare, nullptr);
	ovx_eth_txconf full{};
	ASSERT_EQ(i40e_dev_tx_queue_setup(dev_, 1, 1024, 0, &full), 0);
	EXPECT_FALSE(ad_->tx_simple_ok);
	i40e_set_tx_function(dev_);
	EXPECT_EQ(dev_->tx_burst, &i40e_xmit_pkts);
	EXPECT_EQ(dev_->tx_prepare, &i40e_prep_pkts);

	/* Starting queue n = count: -1; stopping it: 0. */
	EXPECT_EQ(i40e_dev_rx_queue_start(dev_, 2), -1);
	EXPECT_EQ(i40e_dev_rx_queue_stop(dev_, 2), 0);
	EXPECT_EQ(i40e_dev_tx_queue_start(dev_, 2), -1);
	EXPECT_EQ(i40e_dev_tx_queue_stop(dev_, 2), 0);
}

TEST_F(I40ePort, MaximumLengthAndScatter)
{
	ASSERT_NO_FATAL_FAILURE(start());
	struct {
		uint32_t max_len;
		bool jumbo;
		int want;
		bool scattered;
	} rows[] = {
		{1518, true, I40E_ERR_CONFIG, false},
		{1518, false, 0, false},
		{1912, true, 0, false},
		{1913, true, 0, true},
	};
	for (auto &r : rows) {
		ovx_eth_conf conf{};
		conf.rxmode.max_rx_pkt_len = r.max_len;
		conf.rxmode.jumbo_frame = r.jumbo;
		if (r.jumbo)
			conf.rxmode.offloads |= OVX_ETH_RX_OFFLOAD_JUMBO_FRAME;
		ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf), 0);
		dev_->data->scattered_rx = 0;
		/* A 2048-byte data room: 1920 bytes after the headroom. */
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 128, 0, nullptr, pool(2048)), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, nullptr), 0);
		EXPECT_EQ(ovx_eth_dev_start(port_), r.want) << r.max_len;
		EXPECT_EQ(bool(dev_->data->scattered_rx), r.scattered) << r.max_len;
		if (r.want == 0) {
			EXPECT_EQ(rxq()->buf_len, 1920);
			EXPECT_EQ(dev_->rx_burst, expected_rx(r.scattered));
		}
		ovx_eth_dev_stop(port_);
	}
}

/* Frames through the started port and the model's switch and rings. */
TEST_F(I40ePort, FramesBothWays)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_NO_FATAL_FAILURE(configure());
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	const auto &mac = card_->config().mac;
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 9}, sa[4] = {10, 0, 0, 1}, da[4] = {10, 0, 0, 2};
	uint8_t other[6];
	memcpy(other, mac.data(), 6);
	other[5] ^= 1;
	auto udp = [&](const uint8_t *dst) {
		test_frame f;
		f.eth(0x0800, dst, src).ipv4_hdr(17, sa, da).udp_ports(1000, 2000).bytes(18).finish(true, true);
		return f.b;
	};
	test_frame tcp;
	tcp.eth(0x0800, mac.data(), src).ipv4_hdr(6, sa, da).tcp().bytes(6).finish(true, false);
	auto &wire = fn().data().capture();
	wire.inject(udp(mac.data()));
	wire.inject(tcp.b);
	wire.inject(udp(other)); /* not ours: the switch drops it */
	fn().data().pump();
	ovx_mbuf *pkts[8] = {};
	const uint16_t n = ovx_eth_rx_burst(port_, 0, pkts, 8);
	ASSERT_EQ(n, 2);
	EXPECT_EQ(pkts[0]->packet_type, 0x291u);
	EXPECT_EQ(pkts[1]->packet_type, 0x191u);
	EXPECT_EQ(pkts[0]->ol_flags & (PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD),
		  PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD);
	EXPECT_EQ(fn().data().dropped(), 1u);
	/* Back out: the captured frame is the one received. */
	const std::vector<uint8_t> sent(ovx_pktmbuf_mtod(pkts[0], uint8_t *),
					ovx_pktmbuf_mtod(pkts[0], uint8_t *) + pkts[0]->data_len);
	ovx_pktmbuf_free(pkts[1]);
	ASSERT_EQ(ovx_eth_tx_burst(port_, 0, pkts, 1), 1);
	ASSERT_EQ(wire.captured.size(), 1u);
	EXPECT_EQ(wire.captured.front(), sent);
	ovx_eth_dev_stop(port_);
	ovx_eth_dev_close(port_);
}

} // namespace

namespace {

/* Frames the data-path rows send. */
std::vector<uint8_t> ip_frame(const uint8_t *dst, bool v6, uint8_t proto, size_t payload)
{
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 9}, sa[4] = {10, 0, 0, 1}, da[4] = {10, 0, 0, 2};
	test_frame f;
	if (v6) {
		f.eth(0x86DD, dst, src).ipv6(proto);
		const size_t l4 = f.b.size();
		if (proto == 17)
			f.udp();
		else
			f.tcp();
		f.bytes(payload, 0x5A);
		const uint16_t plen = uint16_t(f.b.size() - l4);
		f.b[18] = uint8_t(plen >> 8);
		f.b[19] = uint8_t(plen);
		if (proto == 17) {
			f.b[l4 + 4] = uint8_t(plen >> 8);
			f.b[l4 + 5] = uint8_t(plen);
		}
		return f.b;
	}
	f.eth(0x0800, dst, src).ipv4_hdr(proto, sa, da);
	if (proto == 17)
		f.udp_ports(1000, 2000);
	else
		f.tcp();
	f.bytes(payload, 0x5A).finish(true, proto == 17);
	return f.b;
}

} // namespace

TEST_F(I40ePort, ReceivePathOnTheModel)
{
	ASSERT_NO_FATAL_FAILURE(start());
	/* CRC kept, 1024-byte buffers: the driver takes the check sequence off
	 * and chains what a buffer cannot hold. */
	ovx_eth_conf conf{};
	conf.rxmode.max_rx_pkt_len = 1518;
	ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 128, 0, nullptr, pool(1024 + 128)), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_EQ(rxq()->crc_len, 4);
	EXPECT_EQ(dev_->rx_burst, expected_rx(true));
	EXPECT_FALSE(fn().data().rx_ring(rxq()->reg_index).crc_strip);
	const uint8_t *mac = card_->config().mac.data();
	test_frame arp;
	arp.eth(0x0806, mac, mac).bytes(28);
	struct {
		std::vector<uint8_t> frame;
		uint32_t ptype;
		unsigned segs;
	} rows[] = {
		{ip_frame(mac, false, 17, 18), 0x291, 1}, /* 60 bytes: 64 on the wire */
		{ip_frame(mac, false, 6, 6), 0x191, 1},
		{ip_frame(mac, true, 17, 20), 0x2E1, 1},
		{ip_frame(mac, true, 6, 20), 0x1E1, 1},
		{arp.b, 0x1, 1},
		{ip_frame(mac, false, 17, 1514 - 42), 0x291, 2}, /* 1518 with the check sequence */
	};
	auto &wire = fn().data().capture();
	for (auto &r : rows)
		wire.inject(r.frame);
	fn().data().pump();
	ovx_mbuf *pkts[8] = {};
	ASSERT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 8), std::size(rows));
	for (unsigned i = 0; i < std::size(rows); i++) {
		SCOPED_TRACE(i);
		const size_t want = std::max<size_t>(rows[i].frame.size(), 60);
		EXPECT_EQ(pkts[i]->pkt_len, want);
		EXPECT_EQ(pkts[i]->nb_segs, rows[i].segs);
		EXPECT_EQ(pkts[i]->packet_type, rows[i].ptype);
		std::vector<uint8_t> got;
		for (ovx_mbuf *s = pkts[i]; s != nullptr; s = s->next)
			got.insert(got.end(), ovx_pktmbuf_mtod(s, uint8_t *), ovx_pktmbuf_mtod(s, uint8_t *) + s->data_len);
		EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + rows[i].frame.size()), rows[i].frame);
		ovx_pktmbuf_free(pkts[i]);
	}
	EXPECT_EQ(ovx_eth_rx_burst(port_, 0, pkts, 8), 0);
}

TEST_F(I40ePort, TransmitOffloadsOnTheWire)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port_, 1, 1, &conf), 0);
	ovx_mempool *mp = pool();
	ASSERT_EQ(ovx_eth_rx_queue_setup(port_, 0, 128, 0, nullptr, mp), 0);
	ovx_eth_txconf full{};
	full.txq_flags = 0; /* multi-segment packets and offloads: the full path */
	ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, &full), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ASSERT_EQ(dev_->tx_burst, &i40e_xmit_pkts);
	const uint8_t dst[6] = {0x02, 0, 0, 0, 0, 7};
	auto packet = [&](const std::vector<uint8_t> &f, uint64_t flags) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		m->ol_flags = flags;
		m->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
		return m;
	};
	/* IPv4/TCP checksums and a tag inserted. */
	std::vector<uint8_t> tcp = ip_frame(dst, false, 6, 100);
	tcp[24] = tcp[25] = 0; /* the IPv4 header checksum is the device's */
	ovx_mbuf *m = packet(tcp, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM | PKT_TX_VLAN_PKT);
	m->vlan_tci = 5;
	/* TSO: 1000 payload bytes in segments of 300. */
	ovx_mbuf *big = packet(ip_frame(dst, false, 6, 1000), PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG);
	big->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 300, 0, 0);
	ovx_mbuf *pkts[2] = {m, big};
	ASSERT_EQ(dev_->tx_prepare(txq(), pkts, 2), 2);
	ASSERT_EQ(ovx_eth_tx_burst(port_, 0, pkts, 2), 2);
	auto &wire = fn().data().capture().captured;
	ASSERT_EQ(wire.size(), 5u) << "one tagged frame and four segments";
	const ovx::model::Frame &tagged = wire[0];
	ASSERT_GE(tagged.size(), 18u);
	EXPECT_EQ(tagged[12] << 8 | tagged[13], 0x8100);
	EXPECT_EQ(tagged[14] << 8 | tagged[15], 5);
	size_t payload = 0;
	for (const ovx::model::Frame &f : wire) {
		const ovx::model::FrameInfo fi = ovx::model::parse_frame(f);
		ASSERT_TRUE(fi.ipv4 && fi.tcp);
		EXPECT_TRUE(ovx::model::ipv4_checksum_ok(f, fi));
		EXPECT_TRUE(ovx::model::l4_checksum_ok(f, fi));
		if (&f != &wire[0])
			payload += fi.l4_len - 20;
	}
	EXPECT_EQ(payload, 1000u);
	EXPECT_EQ(wire[1].size(), 14u + 20 + 20 + 300);
}

/* A port stopped but never closed still holds its queues, its VSIs, the
 * cache and the admin queue: removal closes it and gives them back. */
TEST_F(I40ePort, RemovalOfAStoppedPortGivesEverythingBack)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_NO_FATAL_FAILURE(configure());
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ovx_eth_dev_stop(port_);
	ovx_malloc_socket_stats before{}, after{};
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &before), 0);
	ovx_pci_device *pci = pci_device();
	ASSERT_NE(pci, nullptr);
	ASSERT_EQ(pci->driver->remove(pci), 0);
	EXPECT_EQ(reg(R::PF_ATQLEN), 0u) << "the admin queue is down";
	EXPECT_TRUE(fn().hmc().sds().empty()) << "the cache is shut down";
	ASSERT_EQ(ovx_malloc_get_socket_stats(0, &after), 0);
	EXPECT_LT(after.alloc_count, before.alloc_count);
}

TEST_F(I40ePort, FlowDirectorProgrammingQueues)
{
	ASSERT_NO_FATAL_FAILURE(start());
	i40e_pf *pf = &ad_->pf;
	ASSERT_TRUE(pf->flags & I40E_FLAG_FDIR);
	EXPECT_EQ(i40e_fdir_setup_tx_resources(nullptr), I40E_ERR_BAD_PTR);
	EXPECT_EQ(i40e_fdir_setup_rx_resources(nullptr), I40E_ERR_BAD_PTR);
	pf->fdir_vsi = i40e_vsi_setup(pf, I40E_VSI_FDIR, pf->main_vsi, 0);
	ASSERT_NE(pf->fdir_vsi, nullptr);
	ASSERT_EQ(i40e_fdir_setup_tx_resources(pf), 0);
	ASSERT_EQ(i40e_fdir_setup_rx_resources(pf), 0);
	for (auto [n, reg, iova, sw] :
	     {std::tuple{pf->fdir_txq->nb_tx_desc, pf->fdir_txq->reg_index, pf->fdir_txq->tx_ring_iova,
			 static_cast<const void *>(pf->fdir_txq->sw_ring)},
	      std::tuple{pf->fdir_rxq->nb_rx_desc, pf->fdir_rxq->reg_index, pf->fdir_rxq->rx_ring_iova,
			 static_cast<const void *>(pf->fdir_rxq->sw_ring)}}) {
		EXPECT_EQ(n, 64);
		EXPECT_EQ(reg, pf->fdir_vsi->base_queue);
		EXPECT_EQ(iova % 128, 0u);
		EXPECT_EQ(sw, nullptr);
	}
	/* The rings are zones of the port: a second set-up finds them again. */
	const uint64_t tx_iova = pf->fdir_txq->tx_ring_iova;
	ovx_free(pf->fdir_txq);
	ASSERT_EQ(i40e_fdir_setup_tx_resources(pf), 0);
	EXPECT_EQ(pf->fdir_txq->tx_ring_iova, tx_iova);
	ovx_free(pf->fdir_txq);
	ovx_free(pf->fdir_rxq);
	pf->fdir_txq = nullptr;
	pf->fdir_rxq = nullptr;
	EXPECT_EQ(i40e_vsi_release(pf->fdir_vsi), 0);
	pf->fdir_vsi = nullptr;
}

/* The port's statistics are the frames and bytes the back end carried,
 * as the controller counted them, and a reset brings them back to 0. */
TEST_F(I40ePort, StatisticsAreWhatTheWireCarried)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_NO_FATAL_FAILURE(configure());
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ASSERT_EQ(ovx_eth_stats_reset(port_), 0);
	const auto &mac = card_->config().mac;
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 9}, sa[4] = {10, 0, 0, 1}, da[4] = {10, 0, 0, 2};
	const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	auto &wire = fn().data().capture();
	for (unsigned i = 0; i < 12; i++) {
		test_frame f;
		f.eth(0x0800, i % 4 == 3 ? bcast : mac.data(), src).ipv4_hdr(17, sa, da).udp_ports(1000, 2000);
		f.bytes(18 + 97 * i).finish(true, true);
		wire.inject(f.b);
	}
	fn().data().pump();
	ovx_mbuf *pkts[16] = {};
	const uint16_t n = ovx_eth_rx_burst(port_, 0, pkts, 16);
	ASSERT_GE(n, 9) << "every unicast frame arrives";
	uint64_t rx_bytes = 0;
	for (uint16_t i = 0; i < n; i++)
		rx_bytes += pkts[i]->pkt_len;
	ASSERT_EQ(ovx_eth_tx_burst(port_, 0, pkts, n), n);
	ASSERT_EQ(wire.captured.size(), n);
	uint64_t tx_bytes = 0;
	for (const auto &f : wire.captured)
		tx_bytes += f.size();
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.ipackets, n);
	EXPECT_EQ(st.ibytes, rx_bytes);
	EXPECT_EQ(st.opackets, n);
	EXPECT_EQ(st.obytes, tx_bytes);
	EXPECT_EQ(st.imissed, 0u);
	EXPECT_EQ(st.ierrors, 0u);
	EXPECT_EQ(st.oerrors, 0u);
	ASSERT_EQ(ovx_eth_stats_reset(port_), 0);
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.ipackets + st.opackets + st.ibytes + st.obytes, 0u);
	ovx_eth_dev_stop(port_);
	ovx_eth_dev_close(port_);
}

namespace {

/* An IPv4 TCP or UDP frame to `dst` of the flow given. */
std::vector<uint8_t> flow_frame(const uint8_t *dst, bool tcp, const uint8_t sa[4], const uint8_t da[4], uint16_t sp,
				uint16_t dp)
{
	const uint8_t src[6] = {0x02, 0, 0, 0, 0, 9};
	test_frame f;
	f.eth(0x0800, dst, src).ipv4_hdr(tcp ? 6 : 17, sa, da);
	if (tcp)
		f.be16(sp).be16(dp).bytes(8).u8(0x50).u8(0x02).bytes(6).bytes(6).finish(true, false);
	else
		f.udp_ports(sp, dp).bytes(18).finish(true, true);
	return f.b;
}

} // namespace

/* RSS over four queues: each flow lands on the queue that the Toeplitz
 * hash over the model's key, lookup table and hash enable predicts; a new
 * key and table move the flows as the new values predict. */
TEST_F(I40ePort, RssSpreadsFlowsAsTheHashPredicts)
{
	ASSERT_NO_FATAL_FAILURE(start_rss_over_four(256, 512));
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port_, &info);
	EXPECT_EQ(info.flow_type_rss_offloads, 0x7EF8u) << "the hashed flow types";
	EXPECT_EQ(uint64_t(reg(R::PFQF_HENA)) | uint64_t(reg(R::PFQF_HENA + R::HASH_STRIDE)) << 32,
		  1ull << 31 | 1ull << 33);

	const auto &mac = card_->config().mac;
	auto &wire = fn().data().capture();
	/* A published Toeplitz vector: 66.9.149.187:2794 -> 161.142.100.80:1766
	 * under the standard key (the first 40 bytes of the port's) hashes to
	 * 0x51ccc178. */
	const uint8_t vs[4] = {66, 9, 149, 187}, vd[4] = {161, 142, 100, 80};
	wire.inject(flow_frame(mac.data(), true, vs, vd, 2794, 1766));
	fn().data().pump();
	ovx_mbuf *pkts[32] = {};
	unsigned got = 0;
	for (uint16_t q = 0; q < 4; q++) {
		const uint16_t n = ovx_eth_rx_burst(port_, q, pkts, 32);
		for (uint16_t i = 0; i < n; i++) {
			EXPECT_EQ(pkts[i]->hash.rss, 0x51ccc178u);
			EXPECT_TRUE(pkts[i]->ol_flags & PKT_RX_RSS_HASH);
			ovx_pktmbuf_free(pkts[i]);
		}
		got += n;
	}
	EXPECT_EQ(got, 1u);

	/* 10,000 flows, UDP and TCP, against the prediction from the model's registers. */
	auto run = [&](uint32_t seed) {
		uint8_t key[52];
		for (unsigned i = 0; i < 13; i++)
			for (unsigned b = 0; b < 4; b++)
				key[4 * i + b] = uint8_t(reg(R::PFQF_HKEY + R::HASH_STRIDE * i) >> (8 * b));
		std::mt19937 rng(seed);
		std::vector<unsigned> per_queue(4, 0);
		unsigned wrong = 0, received = 0;
		for (unsigned batch = 0; batch < 40; batch++) {
			std::map<uint32_t, unsigned> want; /* hash -> queue */
			for (unsigned i = 0; i < 250; i++) {
				uint8_t sa[4], da[4] = {10, 0, 0, 1};
				const uint32_t a = rng();
				memcpy(sa, &a, 4);
				const uint16_t sp = uint16_t(rng()), dp = uint16_t(rng());
				const bool tcp = i & 1;
				wire.inject(flow_frame(mac.data(), tcp, sa, da, sp, dp));
				uint8_t in[12];
				memcpy(in, sa, 4);
				memcpy(in + 4, da, 4);
				in[8] = uint8_t(sp >> 8), in[9] = uint8_t(sp), in[10] = uint8_t(dp >> 8), in[11] = uint8_t(dp);
				const uint32_t h = ovx::ethdev::toeplitz_hash(key, 40, in, sizeof(in));
				const unsigned e = h % 512;
				want[h] = (reg(R::PFQF_HLUT + R::HASH_STRIDE * (e / 4)) >> (8 * (e % 4))) & 0x3F;
			}
			fn().data().pump();
			for (uint16_t q = 0; q < 4; q++)
				for (uint16_t n; (n = ovx_eth_rx_burst(port_, q, pkts, 32)) != 0;)
					for (uint16_t i = 0; i < n; i++) {
						auto it = want.find(pkts[i]->hash.rss);
						wrong += it == want.end() || it->second != q;
						per_queue[q]++;
						received++;
						ovx_pktmbuf_free(pkts[i]);
					}
		}
		EXPECT_EQ(received, 10000u);
		EXPECT_EQ(wrong, 0u);
		return per_queue;
	};
	const auto spread = run(1);
	for (unsigned q = 0; q < 4; q++)
		EXPECT_GT(spread[q], 2000u) << q; /* the start's table: i mod 4 */

	/* A new key and a table that sends three quarters to queue 3. */
	uint8_t key[52];
	for (unsigned i = 0; i < 52; i++)
		key[i] = uint8_t(i * 37 + 11);
	ovx_eth_rss_conf rc{key, 52, OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_NONFRAG_IPV4_TCP};
	ASSERT_EQ(ovx_eth_dev_rss_hash_update(port_, &rc), 0);
	std::vector<ovx_eth_rss_reta_entry64> g(8);
	for (unsigned i = 0; i < 512; i++) {
		g[i / 64].mask |= 1ull << (i % 64);
		g[i / 64].reta[i % 64] = uint16_t(i % 4 == 0 ? 0 : 3);
	}
	ASSERT_EQ(ovx_eth_dev_rss_reta_update(port_, g.data(), 512), 0);
	const auto moved = run(2);
	EXPECT_EQ(moved[1] + moved[2], 0u);
	EXPECT_GT(moved[3], 6500u);
	ovx_eth_dev_stop(port_);
}

/* MAC and VLAN filters on the wire: a frame to an added address on an added
 * VLAN is delivered, on another VLAN or once the VLAN is gone it is not. */
TEST_F(I40ePort, MacVlanFiltersDecideWhatIsDelivered)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ovx_eth_conf conf{};
	conf.rxmode.hw_vlan_filter = 1;
	ASSERT_NO_FATAL_FAILURE(configure(conf));
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ovx_ether_addr extra{{0x02, 0, 0, 0, 0x33, 0x01}};
	ASSERT_EQ(ovx_eth_dev_mac_addr_add(port_, &extra, 0), 0);
	ASSERT_EQ(ovx_eth_dev_vlan_filter(port_, 100, 1), 0);
	auto frame = [&](int vid) {
		const uint8_t src[6] = {0x02, 0, 0, 0, 0, 9}, sa[4] = {10, 0, 0, 1}, da[4] = {10, 0, 0, 2};
		test_frame f;
		if (vid < 0) {
			f.eth(0x0800, extra.addr_bytes, src);
		} else {
			f.eth(0x8100, extra.addr_bytes, src);
			f.be16(uint16_t(vid)).be16(0x0800);
		}
		f.ipv4_hdr(17, sa, da).udp_ports(1000, 2000).bytes(18).finish(true, true);
		return f.b;
	};
	auto delivered = [&](int vid) {
		fn().data().capture().inject(frame(vid));
		fn().data().pump();
		ovx_mbuf *pkts[4] = {};
		const uint16_t n = ovx_eth_rx_burst(port_, 0, pkts, 4);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
		return n;
	};
	EXPECT_EQ(delivered(100), 1);
	EXPECT_EQ(delivered(200), 0);
	EXPECT_EQ(delivered(-1), 1) << "VLAN 0: untagged";
	ASSERT_EQ(ovx_eth_dev_vlan_filter(port_, 100, 0), 0);
	EXPECT_EQ(delivered(100), 0);
	EXPECT_EQ(delivered(-1), 1);
	ASSERT_EQ(ovx_eth_dev_mac_addr_remove(port_, &extra), 0);
	EXPECT_EQ(delivered(-1), 0);
	/* The firmware's elements are the driver's product. */
	const auto &mv = main_vsi().macvlan;
	for (auto &[key, match] : mv)
		EXPECT_EQ(match & R::MACVLAN_ANY_VLAN, 0) << "every address VLAN-bound with VLAN filtering";
	ovx_eth_dev_stop(port_);
}

/* The ethertype and tunnel rules outlive a stop: the start puts them into
 * the firmware again (here after it lost them). */
TEST_F(I40ePort, StartRestoresEthertypeAndTunnelFilters)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ASSERT_NO_FATAL_FAILURE(configure());
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	ovx_eth_ethertype_filter et{};
	et.ether_type = 0x88F7;
	ASSERT_EQ(ovx_eth_dev_filter_ctrl(port_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &et), 0);
	ovx_eth_tunnel_filter_conf tc{};
	tc.inner_mac[0] = 0x02;
	tc.inner_mac[5] = 0x44;
	tc.filter_type = OVX_TUNNEL_FILTER_IMAC;
	tc.tunnel_type = OVX_TUNNEL_TYPE_VXLAN;
	ASSERT_EQ(ovx_eth_dev_filter_ctrl(port_, OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &tc), 0);
	const auto ctrl = fn().ctrl_filters.size();
	const auto clouds = fn().cloud_filters;
	ASSERT_EQ(clouds.size(), 1u);
	ovx_eth_dev_stop(port_);
	fn().ctrl_filters.clear();
	fn().cloud_filters.clear();
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_EQ(fn().ctrl_filters.size(), ctrl - 1) << "the rule, not the flow-control drop of the probe";
	ASSERT_EQ(fn().cloud_filters.size(), 1u);
	EXPECT_TRUE(fn().cloud_filters[0].same_match(clouds[0]));
	EXPECT_EQ(fn().ctrl_filters[0].ethertype, 0x88F7);
	ovx_eth_dev_stop(port_);
}

/* An input set without the ports for IPv4 UDP: the hash over the
 * addresses alone, whatever the ports; TCP keeps its ports. */
TEST_F(I40ePort, HashInputSetDecidesTheHashedFields)
{
	ASSERT_NO_FATAL_FAILURE(start_rss_over_four(128, 128));
	ovx_eth_hash_filter_info info{};
	info.info_type = OVX_ETH_HASH_FILTER_INPUT_SET_SELECT;
	info.info.input_set_conf.flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
	info.info.input_set_conf.inset_size = 2;
	info.info.input_set_conf.field[0] = OVX_INSET_L3_SRC_IP4;
	info.info.input_set_conf.field[1] = OVX_INSET_L3_DST_IP4;
	info.info.input_set_conf.op = OVX_ETH_INPUT_SET_SELECT;
	ASSERT_EQ(ovx_eth_dev_filter_ctrl(port_, OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, &info), 0);
	uint8_t key[52];
	for (unsigned i = 0; i < 13; i++)
		for (unsigned b = 0; b < 4; b++)
			key[4 * i + b] = uint8_t(reg(R::PFQF_HKEY + R::HASH_STRIDE * i) >> (8 * b));
	const uint8_t sa[4] = {192, 0, 2, 7}, da[4] = {198, 51, 100, 9};
	const uint8_t addrs[8] = {192, 0, 2, 7, 198, 51, 100, 9};
	const uint32_t by_addr = ovx::ethdev::toeplitz_hash(key, 40, addrs, 8);
	const auto &mac = card_->config().mac;
	std::set<uint32_t> udp_hashes, tcp_hashes;
	for (uint16_t p = 0; p < 16; p++) {
		fn().data().capture().inject(flow_frame(mac.data(), false, sa, da, uint16_t(1000 + p), 53));
		fn().data().capture().inject(flow_frame(mac.data(), true, sa, da, uint16_t(1000 + p), 80));
	}
	fn().data().pump();
	ovx_mbuf *pkts[32] = {};
	for (uint16_t q = 0; q < 4; q++) {
		const uint16_t n = ovx_eth_rx_burst(port_, q, pkts, 32);
		for (uint16_t i = 0; i < n; i++) {
			(pkts[i]->packet_type & OVX_PTYPE_L4_MASK) == OVX_PTYPE_L4_UDP ? udp_hashes.insert(pkts[i]->hash.rss)
							  : tcp_hashes.insert(pkts[i]->hash.rss);
			ovx_pktmbuf_free(pkts[i]);
		}
	}
	EXPECT_EQ(udp_hashes, std::set<uint32_t>{by_addr});
	EXPECT_EQ(tcp_hashes.size(), 16u) << "the ports still count for TCP";
	ovx_eth_dev_stop(port_);
}

/* A perfect UDP/IPv4 rule steers its flow to its queue with its id in the
 * buffer; other flows keep the port's own queue; after a stop and a start
 * (the hardware table emptied meanwhile) the listed rules steer again. */
TEST_F(I40ePort, FlowDirectorSteersMatchingFramesToTheRuleQueue)
{
	ASSERT_NO_FATAL_FAILURE(start());
	ovx_eth_conf conf{};
	conf.fdir_conf.mode = OVX_FDIR_MODE_PERFECT;
	ASSERT_EQ(ovx_eth_dev_configure(port_, 4, 1, &conf), 0);
	ovx_mempool *mp = pool();
	for (uint16_t q = 0; q < 4; q++)
		ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, 256, 0, nullptr, mp), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(port_, 0, 512, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	const uint8_t sa[4] = {192, 168, 1, 1}, da[4] = {192, 168, 1, 2};
	i40e_fdir_rule r{};
	r.soft_id = 0xC0FFEE;
	r.input.pctype = I40E_FILTER_PCTYPE_NONF_IPV4_UDP;
	memcpy(&r.input.flow.l4v4.ip.src_ip, sa, 4);
	memcpy(&r.input.flow.l4v4.ip.dst_ip, da, 4);
	r.input.flow.l4v4.src_port = ovx_cpu_to_be_16(5000);
	r.input.flow.l4v4.dst_port = ovx_cpu_to_be_16(6000);
	r.action.rx_queue = 2;
	r.action.report_status = I40E_FDIR_REPORT_ID;
	ASSERT_EQ(i40e_flow_add_del_fdir_filter(dev_, &r, true), 0);
	const auto &mac = card_->config().mac;
	auto &wire = fn().data().capture();
	auto deliver = [&](uint16_t sport) {
		wire.inject(flow_frame(mac.data(), false, sa, da, sport, 6000));
		fn().data().pump();
		ovx_mbuf *pkts[32] = {};
		for (uint16_t q = 0; q < 4; q++) {
			const uint16_t n = ovx_eth_rx_burst(port_, q, pkts, 32);
			EXPECT_LE(n, 1u);
			if (n == 0)
				continue;
			const ovx_mbuf m = *pkts[0];
			ovx_pktmbuf_free(pkts[0]);
			return std::tuple{int(q), m.ol_flags, m.hash.fdir.hi};
		}
		return std::tuple{-1, uint64_t(0), 0u};
	};
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round);
		auto [q, flags, id] = deliver(5000);
		EXPECT_EQ(q, 2);
		EXPECT_TRUE(flags & PKT_RX_FDIR);
		EXPECT_TRUE(flags & PKT_RX_FDIR_ID);
		EXPECT_EQ(id, 0xC0FFEEu);
		auto [q2, flags2, id2] = deliver(5001);
		EXPECT_EQ(q2, 0);
		EXPECT_FALSE(flags2 & PKT_RX_FDIR);
		(void)id2;
		ovx_eth_dev_stop(port_);
		wr32(&ad_->hw, I40E_PFQF_CTL_1, I40E_PFQF_CTL_1_CLEARFDTABLE);
		EXPECT_TRUE(fn().data().fdir().rules().empty());
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
		EXPECT_EQ(fn().data().fdir().rules().size(), 1u);
	}
	ovx_eth_dev_stop(port_);
}
