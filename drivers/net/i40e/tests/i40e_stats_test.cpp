/*
 * The PF's statistics over the controller model's free-running counters:
 * the extended entries by name and id, read from the registers the model
 * declares; wrap-around of 48- and 32-bit counters across the offset;
 * reset; and the basic statistics as the frames the model counted.
 */
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "i40e_ethdev.h"
#include "i40e_model_regs.h"
#include "i40e_pf_fixture.h"
#include "i40e_rxtx.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"

namespace {

using namespace ovx::i40e;
namespace R = ovx::model::i40e_regs;

// Fixture that brings the PF up with its main VSI and points the device at an ops table of its
// own, so both the direct driver calls and the port-id calls of the ethdev layer reach the same
// functions. The register values present at the end of SetUp become the offsets, so each test
// counts from zero.
class I40eStats : public i40e_test::I40ePf {
protected:
	void SetUp() override
	{
		I40ePf::SetUp();
		// The link to the PF and then the main VSI must exist before the reset below, which reads
		// that VSI's counters. A fatal failure in either helper ends SetUp here rather than
		// running on with null pointers.
		ASSERT_NO_FATAL_FAILURE(up());
		ASSERT_NO_FATAL_FAILURE(main_vsi());
		ops_.stats_get = i40e_dev_stats_get;
		ops_.stats_reset = i40e_dev_stats_reset;
		ops_.xstats_get = i40e_dev_xstats_get;
		ops_.xstats_get_names = i40e_dev_xstats_get_names;
		ops_.xstats_reset = i40e_dev_stats_reset;
		dev_->dev_ops = &ops_;
		i40e_dev_stats_reset(dev_);
	}
	void TearDown() override
	{
		// SetUp may have stopped before the device existed. The pointer is cleared because ops_ is
		// a member of this fixture and must not be reachable through the device after it is
		// destroyed.
		if (dev_ != nullptr)
			dev_->dev_ops = nullptr;
		I40ePf::TearDown();
	}
	ovx::model::I40eFunction &fn() { return card_->function(0); }
	unsigned port() { return ad_->hw.port; }
	// The VSI's statistics index comes from its seid and is a different number from the port; it
	// selects the per-VSI registers, while the port selects the per-port ones.
	int vsi_index() { return fn().stat_index(ad_->pf.main_vsi->seid); }
	std::vector<ovx_eth_xstat> xstats()
	{
		// Exactly full size: with one entry fewer the get would write nothing and only return the
		// count.
		std::vector<ovx_eth_xstat> v(I40E_NB_XSTATS);
		EXPECT_EQ(i40e_dev_xstats_get(dev_, v.data(), unsigned(v.size())), int(I40E_NB_XSTATS));
		return v;
	}
	ovx_eth_stats basic()
	{
		ovx_eth_stats s{};
		EXPECT_EQ(i40e_dev_stats_get(dev_, &s), 0);
		return s;
	}
	/* A 48-bit counter pair set to v (with noise in the high register's unused bits). */
	void set48(uint32_t lo, uint64_t v)
	{
		// For 2^48 - 10 the low register gets 0xFFFFFFF6 and the high one 0xBEEFFFFF; a reader
		// that keeps more than the low 16 bits of the high register gets a wrong value.
		regs().set(lo, uint32_t(v));
		regs().set(lo + 4, uint32_t(v >> 32) | 0xBEEF0000u);
	}
	eth_dev_ops ops_{};
};

TEST_F(I40eStats, ExtendedNamesAndIds)
{
	// A null array of size 0 asks only for the number of entries, which a caller uses to size its
	// array.
	EXPECT_EQ(i40e_dev_xstats_get_names(dev_, nullptr, 0), int(I40E_NB_XSTATS));
	std::vector<ovx_eth_xstat_name> names(I40E_NB_XSTATS);
	ASSERT_EQ(i40e_dev_xstats_get_names(dev_, names.data(), unsigned(names.size())), int(I40E_NB_XSTATS));
	// The rows pin the edges of the per-priority blocks, eight ids each: received XON runs from 45
	// to 52, and the XON to XOFF transitions from 77 to 84. An entry added in the middle shifts
	// the later ids and fails here.
	const struct {
		unsigned id;
		const char *name;
	} rows[] = {
		{0, "rx_unicast_packets"},
		{3, "rx_dropped"},
		{8, "tx_dropped"},
		{9, "tx_link_down_dropped"},
		{12, "rx_error_bytes"},
		{16, "tx_xon_packets"},
		{17, "rx_xon_packets"},
		{26, "rx_size_1523_to_max_packets"},
		{29, "rx_mac_short_dropped"},
		{40, "rx_flow_director_sb_match_packets"},
		{44, "rx_low_power_idle_count"},
		{45, "rx_priority0_xon_packets"},
		{52, "rx_priority7_xon_packets"},
		{53, "rx_priority0_xoff_packets"},
		{61, "tx_priority0_xon_packets"},
		{69, "tx_priority0_xoff_packets"},
		{77, "tx_priority0_xon_to_xoff_packets"},
		{84, "tx_priority7_xon_to_xoff_packets"},
	};
	for (const auto &r : rows)
		EXPECT_STREQ(names[r.id].name, r.name) << "id " << r.id;
	std::set<std::string> unique;
	for (const auto &n : names)
		unique.insert(n.name);
	EXPECT_EQ(unique.size(), size_t(I40E_NB_XSTATS)) << "every name once";

	/* Each entry reads its own register: a count there shows at that id
	 * alone. */
	const uint32_t p = port() * R::STAT_PORT_STRIDE;
	// In the repeated registers the id is the block's first id plus the index: size bucket 5 is 20
	// + 5 = 25, priority 3 of received XON is 45 + 3 = 48. GLQF_PCNT is addressed by pf_id, not by
	// port, so it takes no p.
	const struct {
		uint32_t reg;
		unsigned id;
	} regs_ids[] = {
		{R::GLPRT_UPRCL + p, 0},
		{R::GLPRT_RDPC + p, 3},
		{R::GLPRT_BPTCL + p, 7},
		{R::GLPRT_TDOLD + p, 9},
		{R::GLPRT_CRCERRS + p, 10},
		{R::GLPRT_ILLERRC + p, 11},
		{R::GLPRT_MRFC + p, 14},
		{R::GLPRT_LXONTXC + p, 16},
		{R::GLPRT_LXOFFRXC + p, 19},
		{R::GLPRT_PRC64L + 5 * R::STAT_BUCKET_STRIDE + p, 25},
		{R::GLPRT_RUC + p, 27},
		{R::GLPRT_RJC + p, 31},
		{R::GLPRT_PTC64L + 6 * R::STAT_BUCKET_STRIDE + p, 38},
		{R::GLQF_PCNT + 4 * 2 * ad_->hw.pf_id, 40},
		{R::GLPRT_PXONRXC + 3 * R::STAT_PRIO_STRIDE + p, 48},
		{R::GLPRT_PXOFFRXC + 7 * R::STAT_PRIO_STRIDE + p, 60},
		{R::GLPRT_PXOFFTXC + 2 * R::STAT_PRIO_STRIDE + p, 71},
		{R::GLPRT_RXON2OFFCNT + 7 * R::STAT_PRIO_STRIDE + p, 84},
	};
	for (const auto &r : regs_ids) {
		SCOPED_TRACE(names[r.id].name);
		// Without a reset per row the earlier rows' 7 would still show at their ids and break the
		// check that all others are 0.
		i40e_dev_stats_reset(dev_);
		regs().count(r.reg, 7);
		const auto v = xstats();
		for (unsigned id = 0; id < I40E_NB_XSTATS; id++) {
			EXPECT_EQ(v[id].id, id);
			EXPECT_EQ(v[id].value, id == r.id ? 7u : 0u) << "id " << id;
		}
	}
}

TEST_F(I40eStats, CountersWrapAcrossTheirOffsets)
{
	const uint32_t p = port() * R::STAT_PORT_STRIDE;
	/* 48 bits: the pair near its top at the reset, then 30 more. */
	set48(R::GLPRT_PRC64L + p, (uint64_t(1) << 48) - 10);
	/* 32 bits: the register below its offset after the wrap. */
	regs().set(R::GLPRT_CRCERRS + p, 0xFFFFFFF0u);
	// The reset takes the values just set as offsets, so it has to come after them and before the
	// counts.
	i40e_dev_stats_reset(dev_);
	// The pair passes 2^48 and ends at 20; 20 - (2^48 - 10) modulo 2^48 gives 30.
	regs().count(R::GLPRT_PRC64L + p, 30);
	regs().count(R::GLPRT_CRCERRS + p, 0x20);
	// Proves the register really wrapped, from 0xFFFFFFF0 to 0x10; otherwise the expectation of
	// 0x20 would pass without exercising the wrap.
	ASSERT_LT(regs().get(R::GLPRT_CRCERRS + p), 0xFFFFFFF0u);
	const auto v = xstats();
	EXPECT_EQ(v[20].value, 30u) << "rx_size_64_packets, modulo 2^48";
	EXPECT_EQ(v[10].value, 0x20u) << "rx_crc_errors, value - offset + 2^32";
	EXPECT_EQ(basic().ierrors, 0x20u);
}

TEST_F(I40eStats, ResetZeroesEveryStatistic)
{
	const uint8_t uni[64] = {0x02, 0, 0, 0, 0, 1};
	for (unsigned i = 0; i < 5; i++) {
		fn().count_rx(uni, 60, vsi_index());
		fn().count_tx(uni, 60, vsi_index());
	}
	fn().count_rx_discard(vsi_index());
	const uint32_t p = port() * R::STAT_PORT_STRIDE;
	regs().count(R::GLPRT_ROC + p, 2);
	regs().count(R::GLV_TEPC + uint32_t(vsi_index()) * R::STAT_TEPC_STRIDE, 3);
	// Non-zero values first, so that the zeros after the reset mean something. Five frames
	// received less one discarded leaves 4 packets.
	const ovx_eth_stats before = basic();
	EXPECT_EQ(before.ipackets, 4u);
	EXPECT_EQ(before.oerrors, 3u);
	EXPECT_EQ(ovx_eth_stats_reset(dev_->data->port_id), 0);
	const ovx_eth_stats s = basic();
	const uint64_t fields[] = {s.ipackets, s.opackets, s.ibytes, s.obytes, s.imissed, s.ierrors, s.oerrors};
	for (uint64_t f : fields)
		EXPECT_EQ(f, 0u);
	// The extended entries share the offsets of the basic statistics, so the one reset must clear
	// them too.
	for (const auto &x : xstats())
		EXPECT_EQ(x.value, 0u) << "id " << x.id;
}

TEST_F(I40eStats, ExtendedGetWithoutRoomWritesNothing)
{
	regs().count(R::GLPRT_CRCERRS + port() * R::STAT_PORT_STRIDE, 1);
	// One entry short and filled with a pattern, so a partial write would show. The return value
	// is still the full count, which tells the caller how much room is needed.
	std::vector<ovx_eth_xstat> v(I40E_NB_XSTATS - 1, ovx_eth_xstat{0xA5A5, 0x5A5A});
	EXPECT_EQ(i40e_dev_xstats_get(dev_, v.data(), unsigned(v.size())), int(I40E_NB_XSTATS));
	for (const auto &x : v) {
		EXPECT_EQ(x.id, 0xA5A5u);
		EXPECT_EQ(x.value, 0x5A5Au);
	}
	// The names start zeroed, so an empty first character means the entry was left alone.
	std::vector<ovx_eth_xstat_name> names(I40E_NB_XSTATS - 1);
	EXPECT_EQ(i40e_dev_xstats_get_names(dev_, names.data(), unsigned(names.size())), int(I40E_NB_XSTATS));
	for (const auto &n : names)
		EXPECT_EQ(n.name[0], '\0') << "names written only with room for every one";
}

TEST_F(I40eStats, BasicStatisticsAreWhatTheControllerCounted)
{
	/* The frames the back end carried, as the controller counts them. */
	uint8_t uni[128] = {0x02, 0, 0, 0, 0, 1}, multi[128] = {0x01, 0, 0x5e, 0, 0, 1};
	uint8_t bcast[128];
	memset(bcast, 0xff, 6);
	const int vsi = vsi_index();
	// A negative index would turn into a huge register offset in the uint32_t casts below.
	ASSERT_GE(vsi, 0);
	ASSERT_NE(unsigned(vsi), port()) << "the main VSI's counters are not the internal switch's";
	// Received in all: 5 + 2 + 1 = 8 frames and 300 + 200 + 64 = 564 bytes. The discard takes one
	// off the packets, giving 7, but nothing off the bytes.
	for (unsigned i = 0; i < 5; i++)
		fn().count_rx(uni, 60, vsi);
	fn().count_rx(multi, 100, vsi);
	fn().count_rx(multi, 100, vsi);
	fn().count_rx(bcast, 64, vsi);
	fn().count_rx_discard(vsi); /* one of them found no descriptor */
	fn().count_tx(uni, 64, vsi);
	fn().count_tx(bcast, 128, vsi);
	fn().count_tx(uni, 1514, vsi);
	/* Transmit errors of the VSI, 4 bytes apart by statistics index. */
	regs().count(R::GLV_TEPC + uint32_t(vsi) * R::STAT_TEPC_STRIDE, 2);
	regs().count(R::GLV_TEPC + uint32_t(vsi) * R::STAT_VSI_STRIDE, 50); /* another VSI's at the 8-byte place */

	ovx_eth_stats s{};
	ASSERT_EQ(ovx_eth_stats_get(dev_->data->port_id, &s), 0);
	EXPECT_EQ(s.ipackets, 7u);
	EXPECT_EQ(s.ibytes, 5u * 60 + 2 * 100 + 64) << "octets without the frame check sequence";
	EXPECT_EQ(s.imissed, 1u);
	EXPECT_EQ(s.opackets, 3u);
	EXPECT_EQ(s.obytes, 64u + 128 + 1514);
	EXPECT_EQ(s.oerrors, 2u);
	EXPECT_EQ(s.ierrors, 0u);
	// The size entries add 4 bytes to each length: 60 becomes 64 and falls in the first bucket,
	// 1514 becomes 1518 and falls in the last one checked.
	const auto v = xstats();
	EXPECT_EQ(v[0].value, 5u);
	EXPECT_EQ(v[1].value, 2u);
	EXPECT_EQ(v[2].value, 1u);
	EXPECT_EQ(v[7].value, 1u) << "tx broadcast";
	/* Sizes by the length on the wire, with the check sequence. */
	EXPECT_EQ(v[20].value, 5u) << "rx 64";
	EXPECT_EQ(v[21].value, 3u) << "rx 65 to 127: 104 and 68 bytes";
	EXPECT_EQ(v[33].value, 1u) << "tx 65 to 127";
	EXPECT_EQ(v[34].value, 1u) << "tx 128 to 255";
	EXPECT_EQ(v[37].value, 1u) << "tx 1024 to 1522";
	const i40e_eth_stat_set &es = ad_->pf.main_vsi->eth_stats;
	// The VSI's own set keeps all 8 frames with the discard counted apart; the subtraction is made
	// only for the basic ipackets.
	EXPECT_EQ(es.rx_unicast + es.rx_multicast + es.rx_broadcast, 8u);
	EXPECT_EQ(es.rx_bytes, 564u);
	EXPECT_EQ(es.rx_discards, 1u);
	EXPECT_EQ(es.tx_errors, 2u);
}

TEST_F(I40eStats, QueueDroppedDescriptorsAreReceiveErrors)
{
	// A queue on the stack, put straight into the device data, is enough because only its software
	// error count matters here.
	i40e_rx_queue rxq{};
	void *queues[1] = {&rxq};
	void **saved = dev_->data->rx_queues;
	dev_->data->rx_queues = queues;
	dev_->data->nb_rx_queues = 1;
	rxq.rx_errors = 3;
	EXPECT_EQ(basic().ierrors, 3u);
	i40e_dev_stats_reset(dev_);
	EXPECT_EQ(basic().ierrors, 0u);
	// Added to rather than assigned, so the test holds whether the reset zeroes the queue's count
	// or remembers it as an offset.
	rxq.rx_errors += 2;
	regs().count(R::GLPRT_RJC + port() * R::STAT_PORT_STRIDE, 1);
	EXPECT_EQ(basic().ierrors, 3u) << "2 dropped descriptors and a jabber";
	// The queue array is a local, so it is taken out of the device before it goes out of scope and
	// before TearDown runs.
	dev_->data->nb_rx_queues = 0;
	dev_->data->rx_queues = saved;
}

} // namespace
