/*
 * The zeda2 port's tables and settings: distribution profiles, pool buffer
 * sizes, the custom hash, MTU, extended statistics, the firmware version,
 * flow control and filter control. The pure tables run alone; the rest on
 * the port the driver made at start-up, its commands answered by the
 * management-complex firmware model (no data path in the loop).
 */
#include <string.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "ovx_flow_driver.h"
#include "ovx_mempool.h"
#include "ovx_zeda2_dpbp.h"
#include "ovx_zeda2_mempool.h"
#include "zeda2_ethdev.h"
#include "zeda2_board_port.h"
#include "zeda2_model.h"
#include "zeda2_model_cmds.h"

namespace {

using ovx::zeda2_model::KeyProfile;

/* The port of dpni.1 with 8 receive queues in one class. */
class Zeda2Tables : public zeda2_test::BoardPort {
protected:
	void SetUp() override
	{
		BoardPort::SetUp();
		topo.attributes["dpni.1"] = {{"num_queues", 8}, {"num_rx_tcs", 1}, {"num_tx_tcs", 1}};
		ASSERT_TRUE(start());
		dev_ = port();
		priv_ = priv();
		ASSERT_NE(priv_->dpni, nullptr);
		ASSERT_EQ(priv_->nb_rx_queues, 8);
	}
	std::map<std::string, uint64_t> last(const char *row) { return BoardPort::last(row); }
	uint64_t sent() { return firmware().commands(); }

	ovx_eth_dev *dev_ = nullptr;
	zeda2_dev_priv *priv_ = nullptr;
};

/* (protocol, field) of each extract of a profile. */
std::vector<std::pair<uint32_t, uint32_t>> extracts(const dpkg_profile_cfg &k)
{
	std::vector<std::pair<uint32_t, uint32_t>> v;
	for (unsigned i = 0; i < k.num_extracts; i++) {
		EXPECT_EQ(k.extracts[i].type, DPKG_EXTRACT_FROM_HDR);
		EXPECT_EQ(k.extracts[i].extract.from_hdr.type, uint32_t(DPKG_FULL_FIELD));
		v.emplace_back(k.extracts[i].extract.from_hdr.prot, k.extracts[i].extract.from_hdr.field);
	}
	return v;
}

using ExtractList = std::vector<std::pair<uint32_t, uint32_t>>;

/* Each group once, at its lowest bit; any bit of no group refuses the set. */
TEST(Zeda2Distribution, HashSetsBecomeExtractsInBitOrder)
{
	const ExtractList ip = {{6, 0x20}, {6, 0x40}, {6, 0x10}};
	struct Row {
		uint64_t set;
		int result;
		ExtractList want;
	} rows[] = {
		{1u << 2 | 1u << 4 | 1u << 6, 0,
		 {{6, 0x20}, {6, 0x40}, {6, 0x10}, {7, 1}, {7, 2}, {11, 1}, {11, 2}}},
		{1u << 2 | 1u << 3 | 1u << 8, 0, ip},
		{1u << 14, 0, {{2, 8}}},
		{1u << 17 | 1u << 15, 0, {{6, 0x20}, {6, 0x40}, {6, 0x10}, {7, 1}, {7, 2}}},
		{1u << 12 | 1u << 14 | 1u << 2, 0, {{6, 0x20}, {6, 0x40}, {6, 0x10}, {11, 1}, {11, 2}, {2, 8}}},
		{0x3BFFC, 0, {{6, 0x20}, {6, 0x40}, {6, 0x10}, {7, 1}, {7, 2}, {11, 1}, {11, 2}}},
		{1u << 0, -22, {}},
		{1u << 2 | 1u << 18, -22, {}},
		{uint64_t(1) << 40, -22, {}},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.set);
		dpkg_profile_cfg k;
		memset(&k, 0xA5, sizeof(k));
		ASSERT_EQ(zeda2_distset_to_dpkg_profile_cfg(r.set, &k), r.result);
		if (r.result == 0) {
			EXPECT_EQ(extracts(k), r.want);
		}
	}
}

/* The DPNI hashes over what the profile names, read back from the image
 * it was handed; a refused set sends no command. */
TEST_F(Zeda2Tables, DistributionReachesTheFirmwareAndARefusedSetSendsNothing)
{
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port_id(), 6, 1, &conf), 0);
	ASSERT_EQ(zeda2_setup_flow_dist(dev_, 1u << 2 | 1u << 4), 0);
	KeyProfile k;
	ASSERT_TRUE(firmware().key_profile(ovx::zeda2_model::T_DPNI, 1, 0, &k));
	ASSERT_EQ(k.count, 5u);
	EXPECT_EQ(k.extracts[3].prot, 7);
	EXPECT_EQ(k.extracts[3].field, 1u);
	EXPECT_EQ(last("dpni_set_rx_tc_dist")["dist_size"], 6u) << "over the configured queues";

	const size_t before = sent();
	LogCapture log;
	EXPECT_EQ(zeda2_setup_flow_dist(dev_, 1), -22);
	EXPECT_EQ(sent(), before) << "the DPNI is not touched";
	EXPECT_NE(log.text().find("zeda2_net: Unsupported flow dist option 1\n"), std::string::npos);
	EXPECT_NE(log.text().find("zeda2_net: Given RSS Hash (1) not supported\n"), std::string::npos);

	/* The RSS update with no hash function removes class 0's distribution. */
	ovx_eth_rss_conf rss{};
	dev_->data->conf.rx_adv_conf.rss_conf.rss_hf = 0x14;
	ASSERT_EQ(zeda2_dev_rss_hash_update(dev_, &rss), 0);
	EXPECT_EQ(last("dpni_set_rx_tc_dist")["dist_size"], 0u);
	EXPECT_EQ(dev_->data->conf.rx_adv_conf.rss_conf.rss_hf, 0u);
	ASSERT_EQ(zeda2_dev_rss_hash_conf_get(dev_, &rss), 0);
	EXPECT_EQ(rss.rss_hf, 0u);
}

/* The custom hash takes bytes of the frame at the low 8 bits of the offset. */
TEST_F(Zeda2Tables, CustomHashOffsetIsItsLowByte)
{
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(port_id(), 4, 1, &conf), 0);
	const int r = ovx_pmd_zeda2_set_custom_hash(port_id(), 300, 4);
	ASSERT_EQ(r, 0);
	KeyProfile k;
	ASSERT_TRUE(firmware().key_profile(ovx::zeda2_model::T_DPNI, 1, 0, &k));
	ASSERT_EQ(k.count, 1u);
	EXPECT_EQ(k.extracts[0].type, 1);
	EXPECT_EQ(k.extracts[0].offset, 44);
	EXPECT_EQ(k.extracts[0].size, 4);
	EXPECT_EQ(last("dpni_set_rx_tc_dist")["dist_size"], 4u);
	EXPECT_EQ(ovx_pmd_zeda2_set_custom_hash(uint16_t(port_id() + 1), 300, 4), -19) << "no zeda2 port there";
}

/* Rounded up to 64 only where the object slot has room, else down. */
TEST(Zeda2Distribution, BufferSizeIsRoundedWithinTheSlot)
{
	struct Row {
		uint32_t size, room;
		uint16_t want;
	} rows[] = {
		{2000, 2048, 2048}, {2000, 2100, 2048}, {2000, 2000, 1984}, {2048, 2048, 2048},
		{2047, 2047, 1984}, {64, 64, 64},       {100, 127, 64},
	};
	for (const Row &r : rows)
		EXPECT_EQ(zeda2_rx_buffer_size(r.size, r.room), r.want) << r.size << " in " << r.room;
}

/* The pool goes to the DPNI with the receive layout and its rounded size. */
TEST_F(Zeda2Tables, PoolAttachmentSendsLayoutAndSize)
{
	zeda2_dpbp_dev dpbp{};
	dpbp.dpbp_id = 3;
	zeda2_bp_list bpl{};
	bpl.buf_size = 2000;
	bpl.dpbp_node = &dpbp;
	ASSERT_EQ(zeda2_attach_bp_list(priv_, &bpl), 0) << "no pool record: no room beyond the size";
	EXPECT_EQ(last("dpni_set_pools")["buffer_size0"], 1984u);
	EXPECT_EQ(priv_->bp_list, &bpl);
	auto layout = last("dpni_set_buffer_layout");
	EXPECT_EQ(layout["qtype"], 0u);
	EXPECT_EQ(layout["options"], 0x3Fu);
	EXPECT_EQ(layout["data_align"], 64u);
	EXPECT_EQ(layout["head_room"], 64u);

	ovx_mempool mp{};
	mp.trailer_size = 48;
	bpl.mp = &mp;
	ASSERT_EQ(zeda2_attach_bp_list(priv_, &bpl), 0);
	EXPECT_EQ(last("dpni_set_pools")["buffer_size0"], 2048u);
	EXPECT_EQ(last("dpni_set_pools")["dpbp_id0"], 3u);
}

TEST_F(Zeda2Tables, MtuBoundsAndTheJumboBit)
{
	struct Row {
		uint16_t mtu;
		int result;
		int jumbo;
	} rows[] = {{67, -22, -1}, {10219, -22, -1}, {68, 0, 0}, {1496, 0, 0}, {1497, 0, 1}, {10218, 0, 1}};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.mtu);
		dev_->data->conf.rxmode.jumbo_frame = r.jumbo == 0 ? 1 : 0;
		const size_t before = sent();
		ASSERT_EQ(zeda2_dev_mtu_set(dev_, r.mtu), r.result);
		if (r.result != 0) {
			EXPECT_EQ(sent(), before);
			continue;
		}
		EXPECT_EQ(dev_->data->conf.rxmode.jumbo_frame, unsigned(r.jumbo));
		EXPECT_EQ(dev_->data->conf.rxmode.max_rx_pkt_len, r.mtu + 22u);
		uint16_t mfl = 0;
		ASSERT_EQ(dpni_get_max_frame_length(priv_->dpni, 0, priv_->token, &mfl), 0);
		EXPECT_EQ(mfl, r.mtu + 22u);
	}
	mc_io *io = priv_->dpni;
	priv_->dpni = nullptr;
	EXPECT_EQ(zeda2_dev_mtu_set(dev_, 1500), -22);
	priv_->dpni = io;
}

TEST_F(Zeda2Tables, ExtendedStatisticsByCountAndById)
{
	ovx_eth_xstat xs[13];
	memset(xs, 0xEE, sizeof(xs));
	EXPECT_EQ(zeda2_dev_xstats_get(dev_, xs, 12), 13);
	EXPECT_EQ(xs[0].id, 0xEEEEEEEEEEEEEEEEull) << "nothing written";
	EXPECT_EQ(zeda2_dev_xstats_get(dev_, xs, 13), 13);
	for (unsigned i = 0; i < 13; i++)
		EXPECT_EQ(xs[i].id, i);

	ovx_eth_xstat_name names[13];
	EXPECT_EQ(zeda2_xstats_get_names(dev_, names, 13), 13);
	EXPECT_STREQ(names[10].name, "ingress_nobuffer_discards");
	const uint64_t ids[] = {12, 0};
	EXPECT_EQ(zeda2_xstats_get_names_by_id(dev_, names, ids, 2), 2);
	EXPECT_STREQ(names[0].name, "egress_confirmed_frames");
	EXPECT_STREQ(names[1].name, "ingress_multicast_frames");

	uint64_t values[13];
	EXPECT_EQ(zeda2_xstats_get_by_id(dev_, ids, values, 2), 2);
	EXPECT_EQ(zeda2_xstats_get_by_id(dev_, nullptr, values, 5), 13);
	EXPECT_EQ(zeda2_xstats_get_by_id(dev_, nullptr, values, 13), 13);

	const uint64_t bad[] = {0, 13};
	for (int by_name = 0; by_name < 2; by_name++) {
		LogCapture log;
		EXPECT_EQ(by_name ? zeda2_xstats_get_names_by_id(dev_, names, bad, 2)
				  : zeda2_xstats_get_by_id(dev_, bad, values, 2),
			  -1);
		EXPECT_NE(log.text().find("zeda2_net: xstats id value isn't valid\n"), std::string::npos);
	}
}

/* Per-queue packets come from the queue records; a reset clears them and
 * the DPNI's pages. */
TEST_F(Zeda2Tables, QueueCountersInStatisticsAndTheirReset)
{
	zeda2_rx_counter(priv_->rxqs[3]).add(5);
	zeda2_tx_counter(priv_->txqs[0]).add(7);
	ovx_eth_stats st{};
	ASSERT_EQ(zeda2_dev_stats_get(dev_, &st), 0);
	EXPECT_EQ(st.q_ipackets[3], 5u);
	EXPECT_EQ(st.q_opackets[0], 7u);
	EXPECT_EQ(st.q_ipackets[7], 0u);
	EXPECT_EQ(zeda2_dev_stats_get(dev_, nullptr), -22);
	zeda2_dev_stats_reset(dev_);
	EXPECT_EQ(priv_->rxqs[3]->rx_pkts, 0u);
	EXPECT_EQ(priv_->txqs[0]->tx_pkts, 0u);
	EXPECT_EQ(firmware().history().back(), (0x25E << 4) | 1) << "the DPNI's reset statistics command";
}

/* The version as "svr-major.minor.revision"; a short buffer gets the size needed. */
TEST_F(Zeda2Tables, FirmwareVersionAndTheSizeItNeeds)
{
	firmware().set_version(10, 18, 2);
	char buf[32];
	ASSERT_EQ(zeda2_fw_version_get(dev_, buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "87360000-10.18.2");
	char one[1] = {'x'};
	EXPECT_EQ(zeda2_fw_version_get(dev_, one, 1), int(strlen("87360000-10.18.2")) + 1);
	EXPECT_EQ(one[0], '\0');
}

/* The four modes as pause and asymmetric-pause options of the link, read back. */
TEST_F(Zeda2Tables, FlowControlModesRoundTrip)
{
	for (ovx_eth_fc_mode mode : {OVX_FC_TX_PAUSE, OVX_FC_FULL, OVX_FC_RX_PAUSE, OVX_FC_NONE}) {
		SCOPED_TRACE(int(mode));
		ovx_eth_fc_conf fc{};
		fc.mode = mode;
		ASSERT_EQ(zeda2_flow_ctrl_set(dev_, &fc), 0);
		const uint64_t opts = last("dpni_set_link_cfg")["options"];
		const uint64_t want[] = {0, 0xC, 0x8, 0x4};
		EXPECT_EQ(opts & 0xC, want[mode]);
		ovx_eth_fc_conf back;
		memset(&back, 0xFF, sizeof(back));
		ASSERT_EQ(zeda2_flow_ctrl_get(dev_, &back), 0);
		EXPECT_EQ(back.mode, mode);
		EXPECT_EQ(back.high_water, 0u);
	}
	/* A mode of none of the four is refused before the link goes down. */
	ovx_eth_fc_conf fc{};
	const int seven = 7;
	memcpy(&fc.mode, &seven, sizeof(seven));
	const uint64_t before = sent();
	EXPECT_EQ(zeda2_flow_ctrl_set(dev_, &fc), -1);
	EXPECT_EQ(sent(), before + 1) << "only the link state was read";
	int en = 0;
	ASSERT_EQ(dpni_is_enabled(priv_->dpni, 0, priv_->token, &en), 0);
	EXPECT_EQ(en, 1);
}

/* The generic filter type hands out the flow table for operations 1 to 5
 * and records that the generic type is in use. */
TEST_F(Zeda2Tables, FilterControlHandsOutTheFlowTable)
{
	const ovx_flow_ops *ops = nullptr;
	EXPECT_EQ(zeda2_dev_flow_ctrl(dev_, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_NOP, &ops), -95);
	EXPECT_EQ(ops, nullptr);
	ASSERT_EQ(zeda2_dev_flow_ctrl(dev_, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops), 0);
	ASSERT_NE(ops, nullptr);
	EXPECT_EQ(ops, &zeda2_flow_ops);
	EXPECT_EQ(zeda2_filter_type & OVX_ETH_FILTER_GENERIC, uint32_t(OVX_ETH_FILTER_GENERIC));
	LogCapture log;
	EXPECT_EQ(zeda2_dev_flow_ctrl(dev_, OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_GET, &ops), -95);
	EXPECT_NE(log.text().find("PMD: Filter type (2) not supported"), std::string::npos);
	EXPECT_EQ(zeda2_dev_flow_ctrl(nullptr, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops), -19);
}

/* A refused address is reported, so the class does not list it. */
TEST_F(Zeda2Tables, RefusedMacAddressIsReported)
{
	firmware().inject(ovx::zeda2_model::Firmware::any_cmd, 8 /* no resource */, 1, "dpni.1");
	ovx_ether_addr a = {{0x02, 0, 0, 0, 0, 9}};
	EXPECT_LT(zeda2_dev_add_mac_addr(dev_, &a, 1, 0), 0);
	EXPECT_EQ(zeda2_dev_add_mac_addr(dev_, &a, 1, 0), 0);
	mc_io *io = priv_->dpni;
	priv_->dpni = nullptr;
	EXPECT_EQ(zeda2_dev_add_mac_addr(dev_, &a, 1, 0), -1);
	priv_->dpni = io;
}

} // namespace
