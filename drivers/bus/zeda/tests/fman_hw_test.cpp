/*
 * The MAC and receive-port accessors on the zeda board's big-endian
 * register file: what each one leaves in the registers (as values and as
 * bytes), the bounded statistics clear, and the driver's offsets against
 * the model's own reading.
 */
#include <errno.h>
#include <string.h>

#include <gtest/gtest.h>

#include "fman.h"
#include "fman_hw.h"
#include "fman_regs.h"
#include "model_clock.h"
#include "model_script.h"
#include "of.h"
#include "ovx_ethdev_types.h"
#include "test_zeda_board.h"
#include "zeda_model_regs.h"

namespace {

using ovx::model::Script;
using ovx::model::ScriptStep;
namespace mr = ovx::zeda_model::regs;

// Calls the interface accessors on the first discovered interface and compares the model's
// registers with literal expected values. SetUp() starts the board, loads the device tree and runs
// discovery, in that order, because discovery reads the tree and maps the board's blocks. The
// helpers m() and b() then read registers relative to that interface's MAC and receive port,
// bypassing the driver. Where the sequence of accesses matters, a Script lists the expected reads
// and writes. A separate test at the end compares the driver's register constants with the
// model's.
class FmanHwTest : public ovx_test::ZedaBoardTest {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(start());
		ASSERT_EQ(of_init_path("/proc/device-tree"), 0);
		ASSERT_EQ(fman_init(), 0);
		ASSERT_NE(fman_if_list, nullptr);
		p = fman_if_list;
		mac = topo.fmans[0].macs[0].reg;
		port = ovx::zeda_model::Board::rx_port_of(topo.fmans[0].macs[0]);
	}
	// The descriptor check skips interfaces already torn down by the test itself. The frame
	// manager goes first, while the tree and the board it was built from still exist.
	void TearDown() override
	{
		if (fman_ccsr_map_fd >= 0)
			fman_finish();
		of_finish();
		ZedaBoardTest::TearDown();
	}
	ovx::model::RegFile &regs() { return board().fman(0); }
	uint32_t m(uint32_t off) { return regs().get(mac + off); }
	uint32_t b(uint32_t off) { return regs().get(port + off); }
	/* The register's bytes as the device holds them. */
	std::vector<uint8_t> bytes(uint32_t off)
	{
		// Reads the backing store directly, with no byte swap, so that the byte order on the bus
		// can be checked and not just the value.
		const uint8_t *s = static_cast<const uint8_t *>(regs().store()) + off;
		return {s, s + 4};
	}
	fman_if *p = nullptr;
	uint32_t mac = 0, port = 0;
};

TEST_F(FmanHwTest, GroupAddressLandsInItsParityBucket)
{
	// The bucket has one bit per address byte, the parity of that byte, with the first byte as bit
	// 0. Here the parities are 1, 0, 1 (0x5E has five bits set), 0, 0, 1, giving 0x25; the
	// remaining 0x100 is the set bit.
	Script script(regs(), {ScriptStep::write(mac + MAC_HASHTABLE_CTRL, 0x125)});
	const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
	EXPECT_EQ(fman_if_add_hash_mac_addr(p, group), 0);
	EXPECT_TRUE(script.done()) << script.report();
}

TEST_F(FmanHwTest, HashTableFillAndClearAndUnicastRefused)
{
	// The lowest bit of the first byte is clear, which marks a unicast address. The hash table
	// takes group addresses only, so the call must fail before it writes a register.
	const uint8_t unicast[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	const uint64_t writes = regs().writes();
	EXPECT_EQ(fman_if_add_hash_mac_addr(p, unicast), -1);
	EXPECT_EQ(regs().writes(), writes) << "nothing written";
	// Filling sets all 64 buckets, so every group address passes; the reset empties them again.
	fman_if_set_mcast_filter_table(p);
	EXPECT_EQ(board().mac_hash(0, 0), ~0ULL);
	fman_if_reset_mcast_filter_table(p);
	EXPECT_EQ(board().mac_hash(0, 0), 0u);
	const uint8_t group[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
	fman_if_add_hash_mac_addr(p, group);
	EXPECT_EQ(board().mac_hash(0, 0), 1ULL << 0x25);
}

TEST_F(FmanHwTest, MacAddressesByteLayout)
{
	const uint8_t a[6] = {0x02, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4};
	// The first address byte goes into the least significant byte of the first register: 02 A0 B1
	// C2 becomes 0xC2B1A002, and D3 E4 becomes 0xE4D3 in the second. Entry 1 lives at 0x80 and
	// 0x84, apart from the primary pair.
	EXPECT_EQ(fman_if_add_mac_addr(p, a, 1), 0);
	EXPECT_EQ(m(0x80), 0xC2B1A002u);
	EXPECT_EQ(m(0x84), 0xE4D3u);
	/* Big-endian on the bus: the most significant byte first in the store. */
	EXPECT_EQ(bytes(mac + 0x80), (std::vector<uint8_t>{0xC2, 0xB1, 0xA0, 0x02}));
	EXPECT_EQ(memcmp(p->mac_addr, a, 6), 0) << "the recorded address is replaced";
	EXPECT_EQ(m(MAC_ADDR_0), 0u) << "the primary pair untouched";

	const uint8_t b0[6] = {0x00, 0x04, 0x9F, 0x01, 0x02, 0x03};
	fman_if_add_mac_addr(p, b0, 0);
	EXPECT_EQ(m(MAC_ADDR_0), 0x019F0400u);
	EXPECT_EQ(m(MAC_ADDR_1), 0x0302u);
	uint8_t out[6];
	// Loaded into the registers directly, so the read path is checked without relying on the
	// driver's own write path.
	regs().set(mac + MAC_ADDR_0, 0x44332211);
	regs().set(mac + MAC_ADDR_1, 0x6655);
	EXPECT_EQ(fman_if_get_primary_mac_addr(p, out), 0);
	EXPECT_EQ(memcmp(out, "\x11\x22\x33\x44\x55\x66", 6), 0);
	fman_if_clear_mac_addr(p, 1);
	EXPECT_EQ(m(0x80), 0u);
	EXPECT_EQ(m(0x84), 0u);
	fman_if_clear_mac_addr(p, 0);
	EXPECT_EQ(m(MAC_ADDR_0), 0u);
}

TEST_F(FmanHwTest, MaxFrameHalvesAndCommandBits)
{
	// The upper half is seeded to tell the two setters apart: fman_if_set_maxfrm() replaces the
	// low 16 bits and keeps 0xABCD, while fman_if_conf_max_frame_len() writes the whole register.
	regs().set(mac + MAC_MAXFRM, 0xABCD0600);
	fman_if_set_maxfrm(p, 0x2400);
	EXPECT_EQ(m(MAC_MAXFRM), 0xABCD2400u);
	EXPECT_EQ(fman_if_get_maxfrm(p), 0x2400);
	fman_if_conf_max_frame_len(p, 0x5EE);
	EXPECT_EQ(m(MAC_MAXFRM), 0x5EEu);

	// Bit 31 is a marker that has to survive each read-modify-write below. Enabling sets the two
	// lowest bits; disabling clears only the receive one.
	regs().set(mac + MAC_COMMAND_CONFIG, 0x80000000);
	fman_if_enable_rx(p);
	EXPECT_EQ(m(MAC_COMMAND_CONFIG), 0x80000003u);
	fman_if_disable_rx(p);
	EXPECT_EQ(m(MAC_COMMAND_CONFIG), 0x80000001u) << "the transmitter keeps running";
	fman_if_promiscuous_enable(p);
	fman_if_set_rx_ignore_pause_frames(p, 1);
	fman_if_loopback_enable(p);
	// Promiscuous mode, ignoring pause frames and loopback add 0x510 between them on top of the
	// transmit enable bit.
	EXPECT_EQ(m(MAC_COMMAND_CONFIG), 0x80000511u);
	fman_if_promiscuous_disable(p);
	fman_if_set_rx_ignore_pause_frames(p, 0);
	fman_if_loopback_disable(p);
	EXPECT_EQ(m(MAC_COMMAND_CONFIG), 0x80000001u);
	// On an RGMII interface loopback is selected in the interface mode register, so the command
	// register must stay as it was.
	p->is_rgmii = 1;
	fman_if_loopback_enable(p);
	EXPECT_EQ(m(MAC_IF_MODE), 0x820u);
	EXPECT_EQ(m(MAC_COMMAND_CONFIG), 0x80000001u);
	fman_if_set_fc_quanta(p, 0xFFFF);
	EXPECT_EQ(fman_if_get_fc_quanta(p), 0xFFFF);
}

TEST_F(FmanHwTest, ReceivePortFields)
{
	// The offset field covers bits 16-24, and the bits around it are seeded with ones to expose a
	// mask that is too wide. 0x140 << 16 is 0x01400000, which gives 0xFF40FFFF.
	regs().set(port + FMBM_RFPNE, 0xFE00FFFF);
	fman_if_set_fdoff(p, 0x140);
	EXPECT_EQ(b(FMBM_RFPNE), 0xFF40FFFFu) << "bits 25-31 and 0-15 kept";
	EXPECT_EQ(fman_if_get_fdoff(p), 0x140);
	// Bit 31 has inverted sense: set means scatter/gather is off, and the getter turns it back.
	fman_if_set_sg(p, 0);
	EXPECT_EQ(b(FMBM_RFPNE) & 0x80000000u, 0x80000000u);
	EXPECT_EQ(fman_if_get_sg_enable(p), 0);
	fman_if_set_sg(p, 1);
	EXPECT_EQ(b(FMBM_RFPNE), 0x7F40FFFFu);
	EXPECT_EQ(fman_if_get_sg_enable(p), 1);

	// The call sets the top two bits, puts the pool id in bits 16-21 and the size in bits 0-15;
	// bits 22-29 keep their seeded ones.
	regs().set(port + FMBM_EBMPI_0, 0x3FFFFFFF);
	fman_if_set_bp(p, 0, 7, 2048);
	EXPECT_EQ(b(FMBM_EBMPI_0), 0xFFC00000u | 0xC0000000u | (7u << 16) | 2048u);
	/* Values beyond their fields change no other field. */
	regs().set(port + FMBM_EBMPI_0, 0);
	// Both values are cut to their fields: 0x47 & 0x3F is 7 and 0x12345 & 0xFFFF is 0x2345. Uncut,
	// they would run into the neighbouring bits.
	fman_if_set_bp(p, 0, 0x47, 0x12345);
	EXPECT_EQ(b(FMBM_EBMPI_0), 0xC0000000u | (7u << 16) | 0x2345u);

	// The register counts in units of 16 bytes, so 0x20, 0x10 and 0x30 are stored as 2, 1 and 3
	// and scaled back on reading.
	const fman_if_ic_params in = {0x20, 0x10, 0x30};
	EXPECT_EQ(fman_if_set_ic_params(p, &in), 0);
	EXPECT_EQ(b(FMBM_RICP), (2u << 16) | (1u << 8) | 3u);
	fman_if_ic_params out{};
	EXPECT_EQ(fman_if_get_ic_params(p, &out), 0);
	EXPECT_EQ(out.iceof, 0x20);
	EXPECT_EQ(out.iciof, 0x10);
	EXPECT_EQ(out.icsz, 0x30);

	fman_if_set_err_fqid(p, 0x123456);
	EXPECT_EQ(b(FMBM_REFQID), 0x123456u);
	EXPECT_EQ(bytes(port + FMBM_REFQID), (std::vector<uint8_t>{0x00, 0x12, 0x34, 0x56}));
	regs().set(port + FMBM_RFSEM, 0xFFFFFFFF);
	fman_if_discard_rx_errors(p);
	EXPECT_EQ(b(FMBM_RFSEM), 0u);
	EXPECT_EQ(b(FMBM_RFSDM), 0x010CE3F0u);
	EXPECT_EQ(fman_if_set_fc_threshold(p, 10, 5, 7), -ENOTSUP) << "before the buffer manager is initialised";
	// The depletion register holds its value even though the threshold call above reported
	// failure.
	EXPECT_EQ(b(FMBM_MPD), 0xF00000F0u);
}

TEST_F(FmanHwTest, CountersLowWordFirst)
{
	const struct {
		uint32_t off;
		uint64_t v;
	} c[] = {{0x120, 0x100000002ULL}, {0x220, 3}, {0x108, 0x5000000004ULL}, {0x208, 6}, {0x138, 7}, {0x238, 8}};
	for (const auto &x : c) {
		// A 64-bit counter is two registers, the low word at the lower offset. Values above 32
		// bits in two of the counters show that the high word is used.
		regs().set(mac + x.off, uint32_t(x.v));
		regs().set(mac + x.off + 4, uint32_t(x.v >> 32));
	}
	ovx_eth_stats s{};
	// A non-zero start value shows that the call fills its own fields and does not clear the whole
	// record.
	s.imissed = 99;
	fman_if_stats_get(p, &s);
	EXPECT_EQ(s.ipackets, 0x100000002ULL);
	EXPECT_EQ(s.opackets, 3u);
	EXPECT_EQ(s.ibytes, 0x5000000004ULL);
	EXPECT_EQ(s.obytes, 6u);
	EXPECT_EQ(s.ierrors, 7u);
	EXPECT_EQ(s.oerrors, 8u);
	EXPECT_EQ(s.imissed, 99u) << "left as it was";
	uint64_t all[46];
	fman_if_stats_get_all(p, all, 46);
	// Counter n sits at 0x100 + 8 * n, so index 1 is the one at 0x108 and index 4 the one at
	// 0x120.
	EXPECT_EQ(all[1], 0x5000000004ULL);
	EXPECT_EQ(all[4], 0x100000002ULL);
	// With a count of 0 the null array must not be touched; the test passes by not crashing.
	fman_if_stats_get_all(p, nullptr, 0);
}

TEST_F(FmanHwTest, StatisticsClearSetsTheBitAndWaitsForIt)
{
	regs().set(mac + 0x120, 5);
	// The expected sequence is a read-modify-write that sets bit 2, then polling until the device
	// drops that bit. The model answers two polls with the bit still set, so returning right after
	// the write would leave the script unfinished.
	Script script(regs(), {ScriptStep::read(mac + MAC_STATN_CONFIG, 0),
			       ScriptStep::write(mac + MAC_STATN_CONFIG, 0x4, 0x4),
			       ScriptStep::read(mac + MAC_STATN_CONFIG, 0x4, 0x4, 2),
			       ScriptStep::read(mac + MAC_STATN_CONFIG, 0x0, 0x4)});
	EXPECT_EQ(fman_if_stats_reset(p), 0);
	EXPECT_TRUE(script.done()) << script.report();
}

TEST_F(FmanHwTest, StatisticsClearThatNeverEndsTimesOut)
{
	regs().set(mac + 0x120, 5);
	EXPECT_EQ(fman_if_stats_reset(p), 0) << "the model clears at once";
	EXPECT_EQ(m(0x120), 0u);
	board().stall_stats_clear(0, 0, true);
	// Created after the reset that succeeds, so the measured time belongs to the stalled one
	// alone. The wait has to reach the limit but may overrun it by less than 10000 us.
	ovx::model::VirtualClock clock;
	EXPECT_EQ(fman_if_stats_reset(p), -ETIMEDOUT);
	EXPECT_GE(clock.now_us(), uint64_t(FMAN_STATS_RESET_TIMEOUT_US));
	EXPECT_LT(clock.now_us(), uint64_t(FMAN_STATS_RESET_TIMEOUT_US) + 10000);
}

TEST_F(FmanHwTest, AccessorBeforeDiscoveryStopsTheProgram)
{
	// fman_finish() takes the interface list down, so p no longer points at a usable record. The
	// copy keeps the old contents, and the accessor has to notice that discovery is gone.
	fman_if copy = *p;
	fman_finish();
	EXPECT_DEATH(fman_if_enable_rx(&copy), "discovery");
}

/* The driver's offsets and bits against the model's own transcription. */
TEST(FmanReadings, DriverAndModelAgree)
{
	// The tests above often use the driver's constant both to act and to check, so a wrong offset
	// could cancel itself out there. Comparing with the model's separate definitions closes that
	// gap.
	const std::pair<uint32_t, uint32_t> rows[] = {
		{FMAN_IP_REV_1, mr::fman_ip_rev_1},
		{MAC_COMMAND_CONFIG, mr::mac_command_config},
		{MAC_ADDR_0, mr::mac_addr_0},
		{MAC_ADDR_1, mr::mac_addr_1},
		{MAC_MAXFRM, mr::mac_maxfrm},
		{MAC_HASHTABLE_CTRL, mr::mac_hashtable_ctrl},
		{MAC_PAUSE_QUANTA, mr::mac_pause_quanta},
		{MAC_ADDR_N_0(1), mr::mac_addr_n_0},
		{MAC_STATN_CONFIG, mr::mac_statn_config},
		{MAC_STAT(0), mr::mac_counters},
		{MAC_IF_MODE, mr::mac_if_mode},
		{DTSEC_MACCFG1, mr::dtsec_maccfg1},
		{FMBM_RICP, mr::rx_icp},
		{FMBM_RFPNE, mr::rx_fpne_cfg},
		{FMBM_REFQID, mr::rx_efqid},
		{FMBM_RFSDM, mr::rx_fsdm},
		{FMBM_RFSEM, mr::rx_fsem},
		{FMBM_EBMPI_0, mr::rx_ebmpi_0},
		{FMBM_MPD, mr::rx_mpd},
		{CMD_CFG_TX_EN, mr::cmd_tx_en},
		{CMD_CFG_RX_EN, mr::cmd_rx_en},
		{CMD_CFG_PROMIS_EN, mr::cmd_promis},
		{CMD_CFG_PAUSE_IGNORE, mr::cmd_pause_ignore},
		{CMD_CFG_LOOPBACK_EN, mr::cmd_loopback},
		{HASH_CTRL_SET, mr::hash_set},
		{HASH_CTRL_ADDR_MASK, mr::hash_bucket_mask},
		{STATN_CONFIG_CLR, mr::statn_clear},
		{IF_MODE_RGMII_LOOP, mr::if_mode_rgmii_loop},
	};
	for (const auto &[driver, model] : rows)
		EXPECT_EQ(driver, model);
	// Ties the number of 64-bit counters to the model's count, which the array of 46 in the
	// counter test also relies on.
	EXPECT_EQ(MAC_STAT(46) - MAC_STAT(0), 8u * mr::mac_counter_count);
}

} // namespace
