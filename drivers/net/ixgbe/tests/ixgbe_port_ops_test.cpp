/*
 * The 10 GbE port's statistics, addresses, receive modes, VLANs and rate
 * limits on the 82599 model, probed through the PCI scan and UIO with
 * strict mode on. The model's counters clear when read, as the
 * controller's do: a test loads them, reads the port's statistics and
 * compares with the values it loaded and the rules it expects.
 */
#include <errno.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "../ixgbe_rxtx.h"
#include "../ixgbe_stats.h"
#include "../ixgbe_vlan_filter.h"
#include "ixgbe_model.h"
#include "log_capture.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "test_model_board.h"

namespace {

using namespace ovx::ixgbe;

// The card is installed at this PCI address and SetUp finds the port by the same string, so the
// two uses have to stay in step.
constexpr const char *MAIN = "0000:02:00.0";

/* Function 0 in strict mode, the link negotiated at once. */
auto *const g_world = ovx_test::CardWorld<ovx::model::Ixgbe82599Card>::install(
	[](auto &c) { c.function(0).fn().set_strict(0, true); c.knobs.anlp1_ms = 0; }, MAIN, 50);

// One card and one port serve all tests of the fixture; they are not probed again between tests.
// SetUp zeroes the statistics, but registers, shadow tables and the MAC type carry over, so a test
// that changes one of those puts it back itself. Only the clock is new for each test, and the mbuf
// pool exists only if the test called configure().
class IxgbeOps : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		ASSERT_EQ(ovx_eth_dev_get_port_by_name(MAIN, &port_), 0);
		dev_ = &ovx_eth_devices[port_];
		/* Every test starts from empty totals and counters. */
		ixgbe_dev_xstats_reset(dev_);
	}
	void TearDown() override
	{
		// A non-null pool also marks that the test configured the port. The stop comes before the
		// free because the receive rings hold buffers of this pool, and the clock goes last so
		// that the stop still runs under it.
		if (mp_ != nullptr) {
			ovx_eth_dev_stop(port_);
			ovx_mempool_free(mp_);
		}
		clock_.reset();
	}

	ovx::model::Ixgbe82599Function &fn() { return g_world->card().function(0); }
	// Looks at the model's stored value without the clearing that a driver read causes: in the
	// statistics test CRCERRS still yields 7 to the driver after reg() has returned 7.
	uint32_t reg(uint32_t off) { return fn().regs().get(off); }
	void set(uint32_t off, uint32_t v) { fn().regs().set(off, v); }
	ixgbe_adapter *ad() { return adapter_of(dev_); }
	// Returns a reference into the adapter, so a test that keeps it sees the totals move with each
	// later statistics read.
	ixgbe_port_counters &totals() { return ad()->counters.pf; }

	// May be called more than once in a test: the pool is made the first time and reused after
	// that. It returns void because the gtest ASSERT macros need that.
	void configure(ovx_eth_conf conf, uint16_t nq = 1)
	{
		if (mp_ == nullptr) {
			// The tests set up at most two receive queues of 128 descriptors, 256 buffers in all,
			// which leaves room in a pool of 511.
			mp_ = ovx_pktmbuf_pool_create("ixgbe_ops_pool", 511, 0, 0, 2176, 0);
			ASSERT_NE(mp_, nullptr);
		}
		ASSERT_EQ(ovx_eth_dev_configure(port_, nq, nq, &conf), 0);
		for (uint16_t q = 0; q < nq; q++) {
			ASSERT_EQ(ovx_eth_rx_queue_setup(port_, q, 128, 0, nullptr, mp_), 0);
			ASSERT_EQ(ovx_eth_tx_queue_setup(port_, q, 128, 0, nullptr), 0);
		}
	}
	void start(ovx_eth_conf conf = ovx_eth_conf{}, uint16_t nq = 1)
	{
		configure(conf, nq);
		ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	}

	/* A frame of `len` bytes (without the check sequence) to `dst`, with
	 * an 802.1Q tag of `vid` when it is not negative. */
	static ovx::model::Frame frame(const uint8_t *dst, size_t len, int vid = -1)
	{
		// `len` covers the whole header, so it must be at least 14, or 18 with a tag. The payload
		// stays zero.
		ovx::model::Frame f(len, 0);
		memcpy(f.data(), dst, 6);
		const uint8_t src[6] = {0x02, 0, 0, 0, 0, 0x99};
		memcpy(f.data() + 6, src, 6);
		size_t at = 12;
		if (vid >= 0) {
			f[at++] = 0x81;
			f[at++] = 0x00;
			// The tag is in network byte order with zero priority bits for ids up to 4095: VLAN
			// 100 becomes 81 00 00 64.
			f[at++] = uint8_t(vid >> 8);
			f[at++] = uint8_t(vid);
		}
		f[at++] = 0x88; /* a local experimental type: no checksums to check */
		f[at] = 0xB5;
		return f;
	}
	const uint8_t *station() const { return dev_->data->mac_addrs[0].addr_bytes; }
	/* How many of `frames` the model delivered into the rings. */
	uint64_t delivered(const std::vector<ovx::model::Frame> &frames)
	{
		// Works by difference. The first read moves whatever the counters already hold into the
		// totals, so only the frames injected here make up the result. Nothing takes the frames
		// out of the ring afterwards, so the deliveries of one start have to fit its 128
		// descriptors.
		ovx_eth_stats st{};
		// EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
		// returns a value.
		EXPECT_EQ(ovx_eth_stats_get(port_, &st), 0);
		const uint64_t before = st.ipackets;
		for (const auto &f : frames)
			fn().data().capture().inject(f);
		fn().data().pump();
		EXPECT_EQ(ovx_eth_stats_get(port_, &st), 0);
		return st.ipackets - before;
	}

	std::unique_ptr<ovx::model::VirtualClock> clock_;
	uint16_t port_ = 0;
	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *mp_ = nullptr;
};

/* ---- statistics ------------------------------------------------------------------ */

/* The extended statistics of a physical-function port, in id order. */
std::vector<std::string> expected_xstat_names()
{
	// The position in the list is the id, so order matters: 58 port statistics take ids 0 to 57,
	// the 19 MACsec ones 58 to 76, and the per-priority ones generated below 77 to 132.
	std::vector<std::string> v = {
		"rx_crc_errors", "rx_illegal_byte_errors", "rx_error_bytes", "mac_local_errors",
		"mac_remote_errors", "rx_length_errors", "tx_xon_packets", "rx_xon_packets", "tx_xoff_packets",
		"rx_xoff_packets", "rx_size_64_packets", "rx_size_65_to_127_packets", "rx_size_128_to_255_packets",
		"rx_size_256_to_511_packets", "rx_size_512_to_1023_packets", "rx_size_1024_to_max_packets",
		"rx_broadcast_packets", "rx_multicast_packets", "rx_fragment_errors", "rx_undersize_errors",
		"rx_oversize_errors", "rx_jabber_errors", "rx_management_packets", "rx_management_dropped",
		"tx_management_packets", "rx_total_packets", "rx_total_bytes", "tx_total_packets",
		"tx_size_64_packets", "tx_size_65_to_127_packets", "tx_size_128_to_255_packets",
		"tx_size_256_to_511_packets", "tx_size_512_to_1023_packets", "tx_size_1024_to_max_packets",
		"tx_multicast_packets", "tx_broadcast_packets", "rx_mac_short_packet_dropped", "rx_l3_l4_xsum_error",
		"flow_director_added_filters", "flow_director_removed_filters", "flow_director_filter_add_errors",
		"flow_director_filter_remove_errors", "flow_director_matched_filters", "flow_director_missed_filters",
		"rx_fcoe_crc_errors", "rx_fcoe_dropped", "rx_fcoe_mbuf_allocation_errors", "rx_fcoe_packets",
		"tx_fcoe_packets", "rx_fcoe_bytes", "tx_fcoe_bytes", "rx_fcoe_no_direct_data_placement",
		"rx_fcoe_no_direct_data_placement_ext_buff", "tx_flow_control_xon_packets",
		"rx_flow_control_xon_packets", "tx_flow_control_xoff_packets", "rx_flow_control_xoff_packets",
		"rx_total_missed_packets",
		/* MACsec */
		"out_pkts_untagged", "out_pkts_encrypted", "out_pkts_protected", "out_octets_encrypted",
		"out_octets_protected", "in_pkts_untagged", "in_pkts_badtag", "in_pkts_nosci", "in_pkts_unknownsci",
		"in_octets_decrypted", "in_octets_validated", "in_pkts_unchecked", "in_pkts_delayed", "in_pkts_late",
		"in_pkts_ok", "in_pkts_invalid", "in_pkts_notvalid", "in_pkts_unusedsa", "in_pkts_notusingsa",
	};
	// The statistic is the outer loop and the priority the inner one, so an id here is 77 + 8 *
	// statistic + priority: rx_priority5_xoff_packets is 77 + 24 + 5 = 106.
	for (const char *s : {"mbuf_allocation_errors", "dropped", "xon_packets", "xoff_packets"})
		for (int p = 0; p < 8; p++)
			v.push_back("rx_priority" + std::to_string(p) + "_" + s);
	// The transmit names start at 109, which puts tx_priority7_xon_to_xoff_packets at 109 + 16 + 7
	// = 132, the last id.
	for (const char *s : {"xon_packets", "xoff_packets", "xon_to_xoff_packets"})
		for (int p = 0; p < 8; p++)
			v.push_back("tx_priority" + std::to_string(p) + "_" + s);
	return v;
}

TEST_F(IxgbeOps, ExtendedStatisticNamesIdsAndCounts)
{
	const std::vector<std::string> want = expected_xstat_names();
	ASSERT_EQ(want.size(), 133u);
	EXPECT_EQ(ixgbe_dev_xstats_get_names(dev_, nullptr, 0), 133);
	std::vector<ovx_eth_xstat_name> names(133);
	ASSERT_EQ(ixgbe_dev_xstats_get_names(dev_, names.data(), 133), 133);
	for (unsigned i = 0; i < 133; i++)
		EXPECT_EQ(names[i].name, want[i]) << "id " << i;

	/* A few counters that feed named statistics, through the model. */
	set(IXGBE_CRCERRS, 7);
	set(IXGBE_LXOFFRXCNT, 3);
	set(IXGBE_PXOFFRXCNT(5), 9);
	set(IXGBE_PXON2OFFCNT(7), 11);

	/* Room for 132: the count, nothing written and nothing read. */
	std::vector<ovx_eth_xstat> xs(133, ovx_eth_xstat{0xAA, 0xBB});
	// One entry short of the full set. The 0xAA and 0xBB fill would reveal a partial write, and
	// the CRC counter still at 7 shows that the size is checked before any clearing read.
	EXPECT_EQ(ixgbe_dev_xstats_get(dev_, xs.data(), 132), 133);
	for (const auto &x : xs)
		ASSERT_TRUE(x.id == 0xAA && x.value == 0xBB);
	EXPECT_EQ(reg(IXGBE_CRCERRS), 7u) << "the counters were not read";

	ASSERT_EQ(ixgbe_dev_xstats_get(dev_, xs.data(), 133), 133);
	for (unsigned i = 0; i < 133; i++)
		ASSERT_EQ(xs[i].id, i);
	// Finds a value by name through the expected list, which the loop above has just matched to
	// the ids. A name that is not in the list gives UINT64_MAX, so a misspelt one fails instead of
	// passing as zero.
	auto value = [&](const std::string &name) {
		for (unsigned i = 0; i < 133; i++)
			if (want[i] == name)
				return xs[i].value;
		return UINT64_MAX;
	};
	EXPECT_EQ(value("rx_crc_errors"), 7u);
	EXPECT_EQ(value("rx_xoff_packets"), 3u);
	EXPECT_EQ(value("rx_flow_control_xoff_packets"), 3u) << "the second name reads the same total";
	EXPECT_EQ(value("rx_priority5_xoff_packets"), 9u);
	EXPECT_EQ(value("tx_priority7_xon_to_xoff_packets"), 11u);
	EXPECT_EQ(reg(IXGBE_CRCERRS), 0u) << "the read cleared the counter";

	/* By id: the values before a bad id are written, then -1. */
	const uint64_t ids[] = {0, 9, 133, 1};
	// 133 is one past the last id. The all-ones fill tells entries that were written from those
	// that were not: ids 0 and 9 come before the bad one, id 1 after it.
	uint64_t vals[4] = {~0ull, ~0ull, ~0ull, ~0ull};
	{
		LogCapture cap;
		EXPECT_EQ(ixgbe_dev_xstats_get_by_id(dev_, ids, vals, 4), -1);
		EXPECT_NE(cap.text().find("PMD: ixgbe_dev_xstats_get_by_id(): id value isn't valid"), std::string::npos)
			<< cap.text();
	}
	// The register was cleared by the earlier read, so this 7 comes from the running total.
	// Reading statistics adds to totals and does not replace them.
	EXPECT_EQ(vals[0], 7u);
	EXPECT_EQ(vals[1], 3u);
	EXPECT_EQ(vals[3], ~0ull) << "nothing after the bad id";
	const uint64_t good[] = {132, 0};
	ASSERT_EQ(ixgbe_dev_xstats_get_by_id(dev_, good, vals, 2), 2);
	EXPECT_EQ(vals[0], 11u);
	EXPECT_EQ(vals[1], 7u);
	// Without an id list the call turns into a query: too little room returns the count needed,
	// and no value array returns 0 even when the size is right.
	EXPECT_EQ(ixgbe_dev_xstats_get_by_id(dev_, nullptr, vals, 4), 133);
	EXPECT_EQ(ixgbe_dev_xstats_get_by_id(dev_, nullptr, nullptr, 133), 0);

	ovx_eth_xstat_name byid[2];
	// The last ids of two groups, 57 for the port and 76 for MACsec, so a group that gains or
	// loses an entry shows up here.
	const uint64_t nids[] = {57, 76};
	ASSERT_EQ(ixgbe_dev_xstats_get_names_by_id(dev_, byid, nids, 2), 2);
	EXPECT_STREQ(byid[0].name, "rx_total_missed_packets");
	EXPECT_STREQ(byid[1].name, "in_pkts_notusingsa");
	const uint64_t bad[] = {133};
	EXPECT_EQ(ixgbe_dev_xstats_get_names_by_id(dev_, byid, bad, 1), -1);
	EXPECT_EQ(ixgbe_dev_xstats_get_names_by_id(dev_, nullptr, nullptr, 0), 133);

	/* xstats_reset zeroes the MACsec totals too; stats_reset keeps them. */
	ad()->macsec_counters.in_pkts_ok = 5;
	ovx_eth_stats_reset(port_);
	EXPECT_EQ(ad()->macsec_counters.in_pkts_ok, 5u);
	EXPECT_EQ(totals().rx_crc_errors, 0u);
	ovx_eth_xstats_reset(port_);
	EXPECT_EQ(ad()->macsec_counters.in_pkts_ok, 0u);
}

constexpr uint32_t GPTC = 0x04080, PTC64 = 0x040D8, MPTC = 0x040F0;

/* One read's corrections, with CRC stripping on and off. */
TEST_F(IxgbeOps, CorrectionRulesOfOneRead)
{
	struct Case {
		bool strip;
		uint64_t q0_bytes, q1_bytes, good_bytes;
	};
	/* Queue 0: 5 packets, 500 bytes; queue 1: 2 packets, 2^33 + 100
	 * bytes (a 36-bit pair); the port: 600 good bytes. */
	const uint64_t q1 = (uint64_t(2) << 32) + 100;
	// With stripping on, the loaded byte counts are taken as they are. With it off, 4 CRC bytes
	// come off for each packet: queue 0 gives 500 - 20 = 480, queue 1 loses 8, and the port gives
	// 600 - 28 = 572.
	const Case cases[] = {
		{true, 500, q1, 600},
		{false, 500 - 5 * 4, q1 - 2 * 4, 600 - 7 * 4},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.strip ? "CRC stripped" : "CRC kept");
		// The totals accumulate, so without this the second case would add its numbers to those of
		// the first.
		ixgbe_dev_xstats_reset(dev_);
		// Kept so that the loop can restore the register at its end; the CRC setting would
		// otherwise reach later tests on the shared card.
		const uint32_t hl = reg(IXGBE_HLREG0);
		set(IXGBE_HLREG0, c.strip ? hl | IXGBE_HLREG0_RXCRCSTRP : hl & ~IXGBE_HLREG0_RXCRCSTRP);
		set(IXGBE_QPRC(0), 5);
		set(IXGBE_QBRC_L(0), 500);
		set(IXGBE_QPRC(1), 2);
		set(IXGBE_QBRC_L(1), 100);
		set(IXGBE_QBRC_H(1), 2);
		set(IXGBE_GORCL, 600);
		set(IXGBE_TPR, 8);
		set(IXGBE_TORL, 800);
		/* Sent: 20 good frames of which 2 XON and 3 XOFF, 10 of 64 bytes,
		 * 7 multicast, 2000 bytes. */
		set(IXGBE_LXONTXC, 2);
		set(IXGBE_LXOFFTXC, 3);
		set(GPTC, 20);
		set(PTC64, 10);
		set(MPTC, 7);
		set(IXGBE_GOTCL, 2000);
		set(IXGBE_QPTC(3), 4);
		set(IXGBE_QBTC_L(3), 256);
		set(IXGBE_QPRDC(2), 6);
		set(IXGBE_MPC(1), 4);
		set(IXGBE_MPC(6), 1);
		set(IXGBE_RUC, 1);
		set(IXGBE_RLEC, 2);

		ovx_eth_stats st{};
		ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
		const ixgbe_port_counters &t = totals();
		EXPECT_EQ(t.q_rx_bytes[0], c.q0_bytes);
		EXPECT_EQ(t.q_rx_bytes[1], c.q1_bytes);
		EXPECT_EQ(t.rx_good_bytes, c.good_bytes);
		// The total-bytes counter follows its own rule: 800 - 8 * 4 = 768 in both cases, unlike
		// the good bytes above.
		EXPECT_EQ(t.rx_total_bytes, 800u - 8 * 4) << "4 bytes off each packet of the total, either way";
		// The packet count is the sum over the queues, 5 + 2. The port's good packets show the
		// same 7 although only the queue counters were loaded.
		EXPECT_EQ(st.ipackets, 7u);
		EXPECT_EQ(t.rx_good_packets, 7u);
		EXPECT_EQ(st.ibytes, c.q0_bytes + c.q1_bytes);
		EXPECT_EQ(st.q_ipackets[0], 5u);
		EXPECT_EQ(st.q_ibytes[1], c.q1_bytes);

		EXPECT_EQ(t.tx_xon_packets, 2u);
		EXPECT_EQ(t.tx_xoff_packets, 3u);
		// A pause frame is a 64-byte multicast frame, so the loaded counters include the 5 pause
		// frames three times over: 20 - 5 = 15 good frames, 10 - 5 = 5 of 64 bytes, 7 - 5 = 2
		// multicast. Bytes come to 2000 - 60 - 320 = 1620.
		EXPECT_EQ(t.tx_good_packets, 15u);
		EXPECT_EQ(t.tx_size_64_packets, 5u);
		EXPECT_EQ(t.tx_multicast_packets, 2u);
		EXPECT_EQ(t.tx_good_bytes, 2000u - 15 * 4 - 5 * 64) << "CRC off the 15 frames, all of the 5 pause frames";
		EXPECT_EQ(st.opackets, 15u);
		EXPECT_EQ(st.obytes, t.tx_good_bytes);
		EXPECT_EQ(st.q_opackets[3], 4u);
		EXPECT_EQ(st.q_obytes[3], 256u);
		EXPECT_EQ(st.q_errors[2], 6u);
		// Missed packets are summed over the MPC registers, 4 + 1, and stay out of ierrors, which
		// here is one undersized frame plus two length errors.
		EXPECT_EQ(st.imissed, 5u);
		EXPECT_EQ(t.rx_total_missed_packets, 5u);
		EXPECT_EQ(st.ierrors, 3u);
		EXPECT_EQ(st.oerrors, 0u);

		/* The counters cleared: a second read adds nothing. */
		ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
		// `st` is filled from the totals, so it still shows 7 after a read that found empty
		// counters.
		EXPECT_EQ(st.ipackets, 7u);
		EXPECT_EQ(t.tx_good_packets, 15u);
		EXPECT_EQ(ixgbe_dev_stats_get(dev_, nullptr), -EINVAL);
		set(IXGBE_HLREG0, hl);
	}

	/* Three XOFF frames and nothing else sent: no good frame, no byte. */
	ixgbe_dev_xstats_reset(dev_);
	set(IXGBE_LXOFFTXC, 3);
	set(GPTC, 3);
	set(PTC64, 3);
	set(MPTC, 3);
	set(IXGBE_GOTCL, 3 * 64);
	// The lower limit of the pause correction: 3 - 3 frames and 192 - 3 * 64 bytes. The totals are
	// unsigned, so taking off anything more would show as a huge number rather than as a small
	// error.
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.opackets, 0u);
	EXPECT_EQ(st.obytes, 0u);
	EXPECT_EQ(totals().tx_size_64_packets, 0u);
	EXPECT_EQ(totals().tx_multicast_packets, 0u);
	EXPECT_EQ(totals().tx_xoff_packets, 3u);
}

/* Frames through the model: the totals equal what the model counted, the
 * check sequence off the received bytes whether the MAC strips it or not,
 * and the pause frames the MAC sends off the good frames. */
TEST_F(IxgbeOps, StatisticsOfTheModelsTraffic)
{
	const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	const uint8_t mcast[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x05};
	for (const bool strip : {true, false}) {
		SCOPED_TRACE(strip ? "CRC stripped" : "CRC kept");
		ovx_eth_conf conf{};
		conf.rxmode.hw_strip_crc = strip;
		start(conf);
		// The group address is on no filter list, so the multicast frame arrives only in this
		// mode.
		ovx_eth_allmulticast_enable(port_);
		// Comes after the start, so the totals hold nothing but the traffic sent below.
		ixgbe_dev_xstats_reset(dev_);
		std::vector<ovx::model::Frame> frames;
		for (int i = 0; i < 4; i++)
			frames.push_back(frame(station(), 60));
		frames.push_back(frame(station(), 200));
		frames.push_back(frame(station(), 200));
		frames.push_back(frame(bcast, 100));
		frames.push_back(frame(mcast, 60));
		ASSERT_EQ(delivered(frames), 8u) << fn().data().last_drop();
		ovx_eth_allmulticast_disable(port_);

		// True sends XOFF and false XON, as the 3 and 2 expected below show. They are sent after
		// the received frames were counted and touch only the transmit side.
		fn().data().send_pause(true, 3);
		fn().data().send_pause(false, 2);

		std::vector<ovx_eth_xstat> xs(133);
		ASSERT_EQ(ixgbe_dev_xstats_get(dev_, xs.data(), 133), 133);
		const std::vector<std::string> names = expected_xstat_names();
		auto value = [&](const char *name) {
			for (unsigned i = 0; i < 133; i++)
				if (names[i] == name)
					return xs[i].value;
			return UINT64_MAX;
		};
		// Frame lengths leave out the check sequence: 240 + 400 + 100 + 60 = 800 bytes, the same
		// sum in both rounds.
		const uint64_t bytes = 4 * 60 + 2 * 200 + 100 + 60;
		EXPECT_EQ(value("rx_total_packets"), 8u);
		EXPECT_EQ(value("rx_total_bytes"), bytes);
		// The size classes do count the 4 CRC bytes. The four unicast frames and the multicast one
		// of 60 bytes are 64 on the wire, the broadcast of 100 is 104, and the two of 200 are 204.
		EXPECT_EQ(value("rx_size_64_packets"), 5u);
		EXPECT_EQ(value("rx_size_65_to_127_packets"), 1u);
		EXPECT_EQ(value("rx_size_128_to_255_packets"), 2u);
		EXPECT_EQ(value("rx_broadcast_packets"), 1u);
		EXPECT_EQ(value("rx_multicast_packets"), 1u);
		EXPECT_EQ(value("tx_xoff_packets"), 3u);
		EXPECT_EQ(value("tx_flow_control_xon_packets"), 2u);
		// The total keeps the 5 pause frames, while the 64-byte and multicast counts just below
		// have them taken off.
		EXPECT_EQ(value("tx_total_packets"), 5u);
		EXPECT_EQ(value("tx_size_64_packets"), 0u);
		EXPECT_EQ(value("tx_multicast_packets"), 0u);
		const ixgbe_port_counters &t = totals();
		EXPECT_EQ(t.rx_good_bytes, bytes);
		EXPECT_EQ(t.q_rx_bytes[0], bytes);

		ovx_eth_stats st{};
		ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
		EXPECT_EQ(st.ipackets, 8u);
		EXPECT_EQ(st.ibytes, bytes);
		EXPECT_EQ(st.q_ipackets[0], 8u);
		EXPECT_EQ(st.opackets, 0u) << "pause frames are not good frames";
		EXPECT_EQ(st.obytes, 0u);
		// The port is stopped here because the next round configures it again with the other CRC
		// setting.
		ovx_eth_dev_stop(port_);
	}
}

/* Frames sent through the transmit burst: the sent totals equal what the
 * model put on the wire, less its check sequence. */
TEST_F(IxgbeOps, SentStatisticsOfTheModelsTraffic)
{
	start();
	const uint8_t peer[6] = {0x02, 0x77, 0x77, 0x77, 0x77, 0x77};
	const size_t sizes[] = {60, 100, 200};
	ovx_mbuf *pkts[3];
	for (unsigned i = 0; i < 3; i++) {
		const ovx::model::Frame f = frame(peer, sizes[i]);
		pkts[i] = ovx_pktmbuf_alloc(mp_);
		ASSERT_NE(pkts[i], nullptr);
		memcpy(ovx_pktmbuf_append(pkts[i], uint16_t(f.size())), f.data(), f.size());
	}
	// The capture belongs to the shared card and may hold frames of earlier tests; the size check
	// after the burst needs it empty.
	fn().data().capture().captured.clear();
	ASSERT_EQ(ovx_eth_tx_burst(port_, 0, pkts, 3), 3);
	// The frames are on the wire when the burst returns, so the statistics can be read at once
	// with no pump call.
	ASSERT_EQ(fn().data().capture().captured.size(), 3u);

	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.opackets, 3u);
	// 60 + 100 + 200. With its CRC the same traffic is 372 bytes, which is why 12 have to come
	// off.
	EXPECT_EQ(st.obytes, 360u);
	EXPECT_EQ(st.q_opackets[0], 3u);
	EXPECT_EQ(st.q_obytes[0], 360u);
	const ixgbe_port_counters &t = totals();
	EXPECT_EQ(t.tx_total_packets, 3u);
	EXPECT_EQ(t.tx_size_64_packets, 1u);
	EXPECT_EQ(t.tx_size_65_to_127_packets, 1u);
	EXPECT_EQ(t.tx_size_128_to_255_packets, 1u);
	EXPECT_EQ(t.tx_multicast_packets, 0u);
}

TEST_F(IxgbeOps, QueueStatisticsMappingAndItsShadow)
{
	EXPECT_EQ(ixgbe_dev_queue_stats_mapping_set(dev_, 128, 1, 1), -EIO);
	// Four queues share a register, one byte each. Queue 127 is byte 3 of register 31, so index 1
	// reads back as 0x01000000. The last argument picks the receive (1) or transmit (0) mapping,
	// and queue 128 is already out of range.
	EXPECT_EQ(ixgbe_dev_queue_stats_mapping_set(dev_, 127, 1, 0), 0);
	EXPECT_EQ(reg(IXGBE_TQSM(31)), 0x01000000u);
	{
		LogCapture cap;
		// Queue 5 is byte 1 of register 1. The log reports the index as given, 0x13 = 19, but only
		// its low four bits are stored: 3 << 8 = 0x300.
		ASSERT_EQ(ixgbe_dev_queue_stats_mapping_set(dev_, 5, 0x13, 1), 0);
		const std::string log = cap.text();
		EXPECT_NE(log.find("Setting port " + std::to_string(port_) + ", RX queue_id 5 to stat index 19"),
			  std::string::npos)
			<< log;
		EXPECT_NE(log.find("RQSMR[1] = 0x00000300"), std::string::npos) << log;
		EXPECT_NE(log.find("Write 0x300 to RX IXGBE stat mapping reg:1"), std::string::npos) << log;
	}
	EXPECT_EQ(reg(IXGBE_RQSMR(1)), 0x300u) << "index & 0xF in the queue's byte";
	EXPECT_EQ(ad()->qstat_map.rx_map[1], 0x300u);

	/* Record-level: MAC types without the mapping. */
	const ixgbe_mac_type t = ad()->hw.mac.type;
	// The type is changed in the software record alone, so the refusal is tested without another
	// card. It must go back before anything else uses the port.
	ad()->hw.mac.type = IXGBE_MAC_82598;
	EXPECT_EQ(ixgbe_dev_queue_stats_mapping_set(dev_, 0, 1, 1), -ENOSYS);
	ad()->hw.mac.type = t;

	/* Start resets the controller; the shadow is written back, and the
	 * frames of receive queue 0 land in counter 3. */
	ASSERT_EQ(ovx_eth_dev_set_rx_queue_stats_mapping(port_, 0, 3), 0);
	set(IXGBE_RQSMR(0), 0);
	set(IXGBE_RQSMR(1), 0);
	// Both receive registers were just zeroed by hand, so the values found after the start can
	// only have come from the shadow. Queue 5's entry from the direct call above comes back with
	// queue 0's.
	start();
	EXPECT_EQ(reg(IXGBE_RQSMR(0)), 0x3u);
	EXPECT_EQ(reg(IXGBE_RQSMR(1)), 0x300u);
	EXPECT_EQ(reg(IXGBE_TQSM(31)), 0x01000000u);
	EXPECT_EQ(delivered({frame(station(), 60), frame(station(), 60)}), 2u);
	ovx_eth_stats st{};
	ASSERT_EQ(ovx_eth_stats_get(port_, &st), 0);
	EXPECT_EQ(st.q_ipackets[3], 2u);
	EXPECT_EQ(st.q_ipackets[0], 0u);
	// The shadow outlives the test. Left as it is, the next start would write it back and count
	// queue 0's frames in counter 3, upsetting tests that look at counter 0.
	ad()->qstat_map = ixgbe_qstat_map{};
	for (uint32_t i = 0; i < IXGBE_NB_STAT_MAPPING_REGS; i++) {
		set(IXGBE_RQSMR(i), 0);
		set(IXGBE_TQSM(i), 0);
	}
}

/* The VF's update over free-running counters, on the record level: the
 * PF's register file stands in for the VF's. */
TEST_F(IxgbeOps, VirtualFunctionTotalsGrowByTheDifference)
{
	ixgbevf_port_counters &c = ad()->counters.vf;
	memset(&c, 0, sizeof(c));
	// The previous readings sit just below the wrap points. A 32-bit counter going from 0xFFFFFFF0
	// to 0x10 has advanced by 0x20, and a 36-bit one from 0xFFFFFFFF0 to 0x10 by 0x20 as well.
	// Multicast grows plainly, 110 - 100 = 10.
	c.last_vfgprc = 0xFFFFFFF0;
	c.last_vfgorc = 0xFFFFFFFF0ull;
	c.last_vfmprc = 100;
	set(0x0101C, 0x10);	 /* received packets: wrapped */
	set(0x01020, 0x10); /* received bytes: wrapped at 36 bits */
	set(0x01024, 0);
	set(0x0201C, 3);
	set(0x01034, 110); /* the PF's register there clears when read: loaded before each read */
	ovx_eth_stats st{};
	ASSERT_EQ(ixgbevf_dev_stats_get(dev_, &st), 0);
	EXPECT_EQ(st.ipackets, 0x20u);
	EXPECT_EQ(st.ibytes, 0x20u);
	EXPECT_EQ(st.opackets, 3u);
	EXPECT_EQ(c.vfmprc, 10u);

	set(0x01034, 110);
	// The register again holds 110, the last reading, so the read made by the reset adds nothing.
	// The later 115 then adds 5 to the 10 already counted, which gives 15.
	ixgbevf_dev_stats_reset(dev_);
	EXPECT_EQ(c.vfgprc, 0u);
	EXPECT_EQ(c.vfgptc, 0u);
	set(0x01034, 115);
	ovx_eth_xstat x{};
	EXPECT_EQ(ixgbevf_dev_xstats_get(dev_, &x, 0), 1);
	ASSERT_EQ(ixgbevf_dev_xstats_get(dev_, &x, 1), 1);
	EXPECT_EQ(x.id, 0u);
	EXPECT_EQ(x.value, 15u) << "the reset keeps the multicast total counting";
	ovx_eth_xstat_name n{};
	// With no room the names call fails with -ENOMEM, while the values call above answers the same
	// case with the count.
	EXPECT_EQ(ixgbevf_dev_xstats_get_names(dev_, &n, 0), -ENOMEM);
	EXPECT_EQ(ixgbevf_dev_xstats_get_names(dev_, &n, 1), 1);
	EXPECT_STREQ(n.name, "rx_multicast_packets");
	EXPECT_EQ(ixgbevf_dev_stats_get(dev_, nullptr), -EINVAL);
	// Clears the whole counter record so that no VF reading stays behind in the adapter the other
	// tests share.
	memset(&ad()->counters, 0, sizeof(ad()->counters));
}

/* ---- addresses and receive modes ------------------------------------------------ */

constexpr uint32_t FCTRL_MPE = 0x100, FCTRL_UPE = 0x200;

// Judges the rules by the two filter bits alone, without starting the port. The next test repeats
// them with frames.
TEST_F(IxgbeOps, PromiscuousAndAllMulticastKeepEachOther)
{
	ovx_eth_allmulticast_enable(port_);
	ovx_eth_promiscuous_enable(port_);
	EXPECT_EQ(reg(IXGBE_FCTRL) & (FCTRL_MPE | FCTRL_UPE), FCTRL_MPE | FCTRL_UPE);
	ovx_eth_promiscuous_disable(port_);
	EXPECT_EQ(reg(IXGBE_FCTRL) & (FCTRL_MPE | FCTRL_UPE), FCTRL_MPE) << "all-multicast stays on";

	ovx_eth_promiscuous_enable(port_);
	const uint32_t before = reg(IXGBE_FCTRL);
	ovx_eth_allmulticast_disable(port_);
	EXPECT_EQ(reg(IXGBE_FCTRL), before) << "a promiscuous port keeps multicast";
	// The all-multicast request was already withdrawn while the port was promiscuous, so leaving
	// promiscuous mode now drops both bits.
	ovx_eth_promiscuous_disable(port_);
	EXPECT_EQ(reg(IXGBE_FCTRL) & (FCTRL_MPE | FCTRL_UPE), 0u);
}

/* The same rules judged by what the model delivers. */
TEST_F(IxgbeOps, ReceiveModesByWhatArrives)
{
	start();
	const uint8_t other[6] = {0x02, 0x55, 0x55, 0x55, 0x55, 0x55};
	const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03};
	const std::vector<ovx::model::Frame> uc = {frame(other, 60)}, mc = {frame(group, 60)};
	// The baseline: neither address belongs to the port, so the deliveries below are due to the
	// modes and not to an address match.
	EXPECT_EQ(delivered(uc), 0u);
	EXPECT_EQ(delivered(mc), 0u);

	ovx_eth_allmulticast_enable(port_);
	ovx_eth_promiscuous_enable(port_);
	EXPECT_EQ(delivered(uc), 1u);
	ovx_eth_promiscuous_disable(port_);
	EXPECT_EQ(delivered(uc), 0u);
	EXPECT_EQ(delivered(mc), 1u) << "all-multicast outlives promiscuous";

	ovx_eth_promiscuous_enable(port_);
	ovx_eth_allmulticast_disable(port_);
	EXPECT_EQ(delivered(mc), 1u) << "a promiscuous port keeps multicast";
	EXPECT_EQ(delivered(uc), 1u);
	ovx_eth_promiscuous_disable(port_);
	EXPECT_EQ(delivered(mc), 0u);

	/* A unicast hash address arrives while its bit is set. */
	ovx_ether_addr a;
	// The hash uses only bits of the last two address bytes, so the table admits every address
	// that shares them, not this one alone.
	memcpy(a.addr_bytes, other, 6);
	ASSERT_EQ(ovx_eth_dev_uc_hash_table_set(port_, &a, 1), 0);
	EXPECT_EQ(delivered(uc), 1u);
	ASSERT_EQ(ovx_eth_dev_uc_hash_table_set(port_, &a, 0), 0);
	EXPECT_EQ(delivered(uc), 0u);
}

TEST_F(IxgbeOps, AddressesDefaultAndMulticastList)
{
	ovx_ether_addr a = {{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
	ASSERT_EQ(ixgbe_add_rar(dev_, &a, 3, 0), 0);
	// The address is packed with its first byte lowest: 02 11 22 33 fills the low register as
	// 0x33221102, and 44 55 goes into the low half of the high register as 0x5544 beside the valid
	// bit.
	EXPECT_EQ(reg(IXGBE_RAL(3)), 0x33221102u);
	EXPECT_EQ(reg(IXGBE_RAH(3)), IXGBE_RAH_AV | 0x5544u);
	EXPECT_EQ(ixgbe_add_rar(dev_, &a, 128, 0), -EIO) << "the hardware layer's refusal, as the port's result";
	ixgbe_remove_rar(dev_, 3);
	EXPECT_EQ(reg(IXGBE_RAH(3)) & IXGBE_RAH_AV, 0u);

	// Entry 0 holds the port's own address. The pair is saved and put back because later tests
	// send frames to station() and expect them to match.
	const uint32_t ral0 = reg(IXGBE_RAL(0)), rah0 = reg(IXGBE_RAH(0));
	ovx_ether_addr d = {{0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}};
	ixgbe_set_default_mac_addr(dev_, &d);
	EXPECT_EQ(reg(IXGBE_RAL(0)), 0xCCBBAA02u);
	EXPECT_EQ(reg(IXGBE_RAH(0)), IXGBE_RAH_AV | 0xEEDDu);
	set(IXGBE_RAL(0), ral0);
	set(IXGBE_RAH(0), rah0);

	/* Two groups: two hash bits, the table enabled; an empty list clears. */
	ovx_ether_addr mc[2] = {{{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}}, {{0x01, 0x00, 0x5E, 0x7F, 0xFF, 0xFA}}};
	ASSERT_EQ(ovx_eth_dev_set_mc_addr_list(port_, mc, 2), 0);
	// Counts the set bits over the whole table, so two addresses give 2 only if they hash apart.
	// By the filter type 0 rule these do: vector 0x010 is word 0, bit 16, and 0xFAF is word 125,
	// bit 15.
	auto mta_bits = [&] {
		unsigned n = 0;
		for (uint32_t i = 0; i < 128; i++)
			n += unsigned(__builtin_popcount(reg(IXGBE_MC_TABLE(i))));
		return n;
	};
	EXPECT_EQ(mta_bits(), 2u);
	EXPECT_NE(reg(IXGBE_MCSTCTRL) & IXGBE_MCSTCTRL_MFE, 0u);
	ASSERT_EQ(ovx_eth_dev_set_mc_addr_list(port_, nullptr, 0), 0);
	EXPECT_EQ(mta_bits(), 0u);
}

TEST_F(IxgbeOps, UnicastHashTable)
{
	/* Filter type 0: vector (0x12 >> 4) | 0x34 << 4 = 0x341: word 26, bit 1. */
	ovx_ether_addr a = {{0x02, 0, 0, 0, 0x12, 0x34}};
	// The word and bit worked out above hold for filter type 0 only; another type takes different
	// address bits.
	ASSERT_EQ(ad()->hw.mac.mc_filter_type, 0);
	ASSERT_EQ(ovx_eth_dev_uc_hash_table_set(port_, &a, 1), 0);
	EXPECT_EQ(reg(IXGBE_UC_TABLE(26)), 0x2u);
	EXPECT_EQ(ad()->uta.in_use, 1u);
	// The mask covers three bits and the comparison is exact, so besides the enable being set, the
	// other low bits must be clear.
	EXPECT_EQ(reg(IXGBE_MCSTCTRL) & 0x7, IXGBE_MCSTCTRL_MFE);

	/* The second time changes nothing: the register the model lost stays lost. */
	set(IXGBE_UC_TABLE(26), 0);
	// The repeated add is answered from the software copy and writes no register, which also keeps
	// the address from being counted twice. The word is then restored by hand so that the removal
	// starts from a matching table.
	ASSERT_EQ(ovx_eth_dev_uc_hash_table_set(port_, &a, 1), 0);
	EXPECT_EQ(reg(IXGBE_UC_TABLE(26)), 0u);
	EXPECT_EQ(ad()->uta.in_use, 1u);
	set(IXGBE_UC_TABLE(26), 0x2);

	ASSERT_EQ(ovx_eth_dev_uc_hash_table_set(port_, &a, 0), 0);
	EXPECT_EQ(reg(IXGBE_UC_TABLE(26)), 0u);
	EXPECT_EQ(ad()->uta.in_use, 0u);
	EXPECT_EQ(reg(IXGBE_MCSTCTRL) & IXGBE_MCSTCTRL_MFE, 0u) << "the last one gone drops the enable";

	// Filling the table is kept apart from single addresses: all 4096 bits are set while the
	// in-use count stays 0.
	ASSERT_EQ(ovx_eth_dev_uc_all_hash_table_set(port_, 1), 0);
	for (uint32_t i = 0; i < 128; i++)
		ASSERT_EQ(reg(IXGBE_UC_TABLE(i)), 0xFFFFFFFFu);
	EXPECT_EQ(ad()->uta.in_use, 0u);
	ASSERT_EQ(ovx_eth_dev_uc_all_hash_table_set(port_, 0), 0);
	for (uint32_t i = 0; i < 128; i++)
		ASSERT_EQ(reg(IXGBE_UC_TABLE(i)), 0u);

	const ixgbe_mac_type t = ad()->hw.mac.type;
	ad()->hw.mac.type = IXGBE_MAC_82598;
	EXPECT_EQ(ixgbe_uc_hash_table_set(dev_, &a, 1), -ENOTSUP);
	EXPECT_EQ(ixgbe_uc_all_hash_table_set(dev_, 1), -ENOTSUP);
	ad()->hw.mac.type = t;
}

/* ---- VLANs ----------------------------------------------------------------------- */

constexpr uint32_t DMATXCTL = 0x04A80, EXVET = 0x05078, VLNCTRL_VFE = 0x40000000, VLNCTRL_CFIEN = 0x20000000;
constexpr uint32_t RXDCTL_VME = 0x40000000, CTRL_EXT_EXTENDED_VLAN = 0x04000000;

TEST_F(IxgbeOps, StripQueueHundredAndPortWideStripping)
{
	// Queue 100 lies in the second block of 64 receive queues, as entry 100 - 64 = 36, at 0x0D028
	// + 0x900 = 0x0D928. The shadow splits the same way, so its bit is bit 36 of word 1.
	ixgbe_vlan_strip_queue_set(dev_, 100, 1);
	EXPECT_EQ(IXGBE_RXDCTL(100), 0x0D028u + 0x40 * 36);
	EXPECT_NE(reg(0x0D028 + 0x40 * 36) & RXDCTL_VME, 0u);
	EXPECT_EQ(ad()->strip_bits[1], uint64_t(1) << 36);
	ixgbe_vlan_strip_queue_set(dev_, 100, 0);
	EXPECT_EQ(reg(0x0D028 + 0x40 * 36) & RXDCTL_VME, 0u);
	EXPECT_EQ(ad()->strip_bits[1], 0u);

	/* The queue records' flags follow. */
	configure(ovx_eth_conf{}, 2);
	auto *q1 = static_cast<ixgbe_rx_queue *>(dev_->data->rx_queues[1]);
	ASSERT_EQ(ovx_eth_dev_set_vlan_strip_on_queue(port_, 1, 1), 0);
	// The 0x40 bit follows stripping on and off, while 0x1 stays in both states.
	EXPECT_EQ(q1->vlan_flags, 0x41u);
	EXPECT_NE(reg(IXGBE_RXDCTL(q1->reg_index)) & RXDCTL_VME, 0u);
	ASSERT_EQ(ovx_eth_dev_set_vlan_strip_on_queue(port_, 1, 0), 0);
	EXPECT_EQ(q1->vlan_flags, 0x1u);

	ovx_eth_conf conf{};
	conf.rxmode.hw_vlan_strip = 1;
	conf.rxmode.offloads = OVX_ETH_RX_OFFLOAD_VLAN_STRIP;
	start(conf, 2);
	for (uint16_t q = 0; q < 2; q++) {
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev_->data->rx_queues[q]);
		EXPECT_NE(reg(IXGBE_RXDCTL(rxq->reg_index)) & RXDCTL_VME, 0u) << q;
		EXPECT_EQ(rxq->vlan_flags, 0x41u);
	}
	// One bit for each of the two queues, 0x1 | 0x2: the port-wide setting passes through the same
	// shadow as the per-queue call.
	EXPECT_EQ(ad()->strip_bits[0], 0x3u);
	ASSERT_EQ(ovx_eth_dev_set_vlan_offload(port_, 0), 0);
	EXPECT_EQ(reg(IXGBE_RXDCTL(0)) & RXDCTL_VME, 0u);
	EXPECT_EQ(ad()->strip_bits[0], 0u);
	EXPECT_EQ(q1->vlan_flags, 0x1u);
}

TEST_F(IxgbeOps, VlanFilterShadowOutlivesStopAndStart)
{
	ovx_eth_conf conf{};
	conf.rxmode.hw_vlan_filter = 1;
	conf.rxmode.offloads = OVX_ETH_RX_OFFLOAD_VLAN_FILTER;
	start(conf);
	EXPECT_EQ(reg(IXGBE_VLNCTRL) & (VLNCTRL_VFE | VLNCTRL_CFIEN), VLNCTRL_VFE);
	ASSERT_EQ(ovx_eth_dev_vlan_filter(port_, 100, 1), 0);
	ASSERT_EQ(ovx_eth_dev_vlan_filter(port_, 4095, 1), 0);
	// The id splits into a word, id >> 5, and a bit, id & 31: 100 is word 3, bit 4, and 4095, the
	// highest id, is word 127, bit 31.
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(3)), 1u << 4);
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(127)), 1u << 31);
	EXPECT_EQ(ad()->vlan_shadow[3], 1u << 4);

	// The table is wiped while the port is stopped, so the entries checked after the start cannot
	// be left over from before.
	ovx_eth_dev_stop(port_);
	for (uint32_t i = 0; i < 128; i++)
		set(IXGBE_VLAN_TABLE(i), 0);
	ASSERT_EQ(ovx_eth_dev_start(port_), 0);
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(3)), 1u << 4) << "start writes the shadow back";
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(127)), 1u << 31);

	/* What arrives: the added VLAN, not another. */
	EXPECT_EQ(delivered({frame(station(), 64, 100)}), 1u) << fn().data().last_drop();
	EXPECT_EQ(delivered({frame(station(), 64, 200)}), 0u);

	ASSERT_EQ(ovx_eth_dev_vlan_filter(port_, 100, 0), 0);
	EXPECT_EQ(reg(IXGBE_VLAN_TABLE(3)), 0u);
	EXPECT_EQ(delivered({frame(station(), 64, 100)}), 0u);
	// Both ids are removed, not just the one that was tried with frames, because whatever stays in
	// the shadow is written back at the next start of the shared port.
	ASSERT_EQ(ovx_eth_dev_vlan_filter(port_, 4095, 0), 0);
	ASSERT_EQ(ovx_eth_dev_set_vlan_offload(port_, 0), 0);
	EXPECT_EQ(reg(IXGBE_VLNCTRL) & VLNCTRL_VFE, 0u);
}

TEST_F(IxgbeOps, TagProtocolIdsAndDoubleVlan)
{
	const uint32_t vln = reg(IXGBE_VLNCTRL), dma = reg(DMATXCTL);
	// Bit 3 is the double-VLAN enable. The checks that follow expect single tagging, where an
	// inner type is refused with -ENOTSUP.
	ASSERT_EQ(dma & 0x8, 0u);
	EXPECT_EQ(ovx_eth_dev_set_vlan_ether_type(port_, OVX_ETH_VLAN_TYPE_INNER, 0x9100), -ENOTSUP);
	EXPECT_EQ(ixgbe_vlan_tpid_set(dev_, ovx_vlan_type(3), 0x9100), -EINVAL);
	ASSERT_EQ(ovx_eth_dev_set_vlan_ether_type(port_, OVX_ETH_VLAN_TYPE_OUTER, 0x88A8), 0);
	// With single tagging the outer type goes to two places: the low half of VLNCTRL for receive
	// and the high half of DMATXCTL for transmit. The other halves must be left as they were.
	EXPECT_EQ(reg(IXGBE_VLNCTRL), (vln & 0xFFFF0000) | 0x88A8);
	EXPECT_EQ(reg(DMATXCTL), (dma & 0xFFFF) | 0x88A80000);

	/* Double VLAN on: the outer type goes to the extended register alone. */
	dev_->data->conf.rxmode.hw_vlan_extend = 1;
	// The mask only says which setting to apply again; on or off is read from the port
	// configuration, so the field is changed first.
	ASSERT_EQ(ixgbe_vlan_offload_set(dev_, OVX_ETH_VLAN_EXTEND_MASK), 0);
	EXPECT_NE(reg(DMATXCTL) & 0x8, 0u);
	EXPECT_NE(reg(IXGBE_CTRL_EXT) & CTRL_EXT_EXTENDED_VLAN, 0u);
	const uint32_t vln2 = reg(IXGBE_VLNCTRL), dma2 = reg(DMATXCTL);
	ASSERT_EQ(ovx_eth_dev_set_vlan_ether_type(port_, OVX_ETH_VLAN_TYPE_OUTER, 0x9100), 0);
	EXPECT_EQ(reg(EXVET), 0x91000000u);
	EXPECT_EQ(reg(IXGBE_VLNCTRL), vln2);
	EXPECT_EQ(reg(DMATXCTL), dma2);
	// In double-VLAN mode the inner type takes over the two places that the outer type used
	// before. Writing 0x8100 also restores the type that the tagged frames of other tests carry.
	ASSERT_EQ(ovx_eth_dev_set_vlan_ether_type(port_, OVX_ETH_VLAN_TYPE_INNER, 0x8100), 0);
	EXPECT_EQ(reg(IXGBE_VLNCTRL) & 0xFFFF, 0x8100u);
	EXPECT_EQ(reg(DMATXCTL) >> 16, 0x8100u);

	dev_->data->conf.rxmode.hw_vlan_extend = 0;
	ASSERT_EQ(ixgbe_vlan_offload_set(dev_, OVX_ETH_VLAN_EXTEND_MASK), 0);
	EXPECT_EQ(reg(DMATXCTL) & 0x8, 0u);
	EXPECT_EQ(reg(IXGBE_CTRL_EXT) & CTRL_EXT_EXTENDED_VLAN, 0u);
	set(EXVET, 0);
}

/* ---- rate limits ----------------------------------------------------------------- */

constexpr uint32_t RTTDQSEL = 0x04904, RTTBCNRC = 0x04984, RTTBCNRM = 0x04980;

TEST_F(IxgbeOps, QueueRateLimit)
{
	start();
	// The limit is programmed as a ratio to the link speed, so the expected register values hold
	// only at 10,000 Mb/s.
	ASSERT_EQ(dev_->data->link.link_speed, 10000u);
	ASSERT_EQ(ovx_eth_set_queue_rate_limit(port_, 0, 3000), 0);
	EXPECT_EQ(reg(RTTDQSEL), 0u);
	// 10000 / 3000 is 3 with 1000 left over, and 1000 * 16384 / 3000 rounds down to 5461. Together
	// with the enable bit the register reads 0x8000D555.
	EXPECT_EQ(reg(RTTBCNRC), 0x80000000u | 3u << 14 | 5461u) << "factor 3, fraction 1000 * 2^14 / 3000";
	EXPECT_EQ(reg(RTTBCNRM), 0x4u);
	ASSERT_EQ(ixgbe_set_queue_rate_limit(dev_, 7, 0), 0);
	// The selector names the queue that the rate registers act on and keeps the last one written,
	// so checking it tells which queue the rate was meant for.
	EXPECT_EQ(reg(RTTDQSEL), 7u);
	EXPECT_EQ(reg(RTTBCNRC), 0u) << "rate 0 clears the limit";
	EXPECT_EQ(ixgbe_set_queue_rate_limit(dev_, 128, 100), -EINVAL);
	/* Jumbo frames of 9728 bytes and more: the larger compensation. */
	ovx_eth_rxmode &rx = dev_->data->conf.rxmode;
	// The reference edits the live configuration without a restart, so a copy is kept to undo it.
	// 9728 is the lowest length that takes the larger value.
	const ovx_eth_rxmode saved = rx;
	rx.jumbo_frame = 1;
	rx.max_rx_pkt_len = 9728;
	ASSERT_EQ(ixgbe_set_queue_rate_limit(dev_, 1, 1000), 0);
	EXPECT_EQ(reg(RTTBCNRM), 0x14u);
	// 10000 / 1000 divides evenly, so the factor is 10 and the fraction is 0.
	EXPECT_EQ(reg(RTTBCNRC), 0x80000000u | 10u << 14);
	rx = saved;
}

/* The VF rates with two VFs of two queues each (64 pools), on a record of
 * the test's own. */
TEST_F(IxgbeOps, VfRateLimitsSumInThirtyTwoBits)
{
	start();
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev_->device);
	const uint16_t max_vfs = pci->max_vfs;
	const ovx_eth_dev_sriov sriov = dev_->data->sriov;
	// This table lives on the test's stack, so the adapter's pointer to it has to be cleared
	// before the test returns.
	ixgbe_vf_info vfs[2] = {};
	ad()->vf_table = vfs;
	pci->max_vfs = 2;
	dev_->data->sriov.active = 64;
	dev_->data->sriov.queues_per_pool = 2;

	EXPECT_EQ(ixgbe_set_vf_rate_limit(dev_, 2, 100, 1), -EINVAL) << "no such VF";
	EXPECT_EQ(ixgbe_set_vf_rate_limit(dev_, 0, 10001, 1), -EINVAL) << "above the link";
	// An empty queue mask succeeds and has nothing to program.
	EXPECT_EQ(ixgbe_set_vf_rate_limit(dev_, 0, 100, 0), 0);

	/* VF 1's queues at 2,000 and 2,000; VF 0's two at 3,000: 10,000 in all. */
	ASSERT_EQ(ixgbe_set_vf_rate_limit(dev_, 1, 2000, 0x3), 0);
	// A VF's queues start at its number times the queues per pool. VF 1 owns queues 2 and 3, and
	// mask 0x3 programs both in order, which leaves the selector at 3.
	EXPECT_EQ(reg(RTTDQSEL), 3u) << "VF 1's last queue";
	ASSERT_EQ(ixgbe_set_vf_rate_limit(dev_, 0, 3000, 0x3), 0);
	EXPECT_EQ(reg(RTTDQSEL), 1u);
	EXPECT_EQ(reg(RTTBCNRC), 0x80000000u | 3u << 14 | 5461u);
	EXPECT_EQ(vfs[0].queue_tx_rate[1], 3000u);
	/* One more Mb/s oversubscribes: VF 0's eight rates are cleared. */
	EXPECT_EQ(ixgbe_set_vf_rate_limit(dev_, 0, 3001, 0x1), -EINVAL);
	for (uint16_t r : vfs[0].queue_tx_rate)
		EXPECT_EQ(r, 0u);

	/* Eight stored rates of 8,192 sum to 65,536: an oversubscription that
	 * a 16-bit sum would read as 0. */
	for (uint16_t &r : vfs[1].queue_tx_rate)
		r = 8192;
	// Slot 5 is outside the mask and beyond the two queues in use, so finding it zero shows that a
	// refusal clears all eight entries of the VF.
	vfs[0].queue_tx_rate[5] = 77;
	EXPECT_EQ(ixgbe_set_vf_rate_limit(dev_, 0, 1000, 0x1), -EINVAL);
	for (uint16_t r : vfs[0].queue_tx_rate)
		EXPECT_EQ(r, 0u);

	// Drops the pointer to the local array and sets up the refusal checked next. The PCI and
	// SR-IOV fields then get back their saved values, since the port outlives the test.
	ad()->vf_table = nullptr;
	EXPECT_EQ(ixgbe_set_vf_rate_limit(dev_, 0, 100, 1), -EINVAL) << "no VF table";
	pci->max_vfs = max_vfs;
	dev_->data->sriov = sriov;
}

} // namespace
