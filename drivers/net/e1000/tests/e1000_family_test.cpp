/*
 * Family code of the 8254x and 8257x controllers and the management host
 * interface, on a plain register window with a PHY and an NVM answered
 * from tables: NVM sizing, the reset register of the gen2 parts, PHY
 * identifiers, LED defaults, the flow-control default, the SerDes state
 * machine, the PHY hang check, and the host-interface limits and cookie.
 */
#include <string.h>

#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_82540.h"
#include "e1000_82541.h"
#include "e1000_82571.h"
#include "e1000_api.h"
#include "e1000_manage.h"
#include "model_clock.h"

namespace {

// The driver's hooks are plain function pointers and cannot carry a test's state, so the tables
// they answer from are globals. SetUp() empties them before each test.
std::map<u32, u16> g_phy;
std::vector<u32> g_phy_reads;
std::map<u16, u16> g_nvm;

s32 table_phy_read(e1000_hw *, u32 off, u16 *v)
{
	// Logged so that a test can prove which registers were left alone. The lookup goes through
	// count() because operator[] would insert the register, and the fuse test takes a present key
	// as proof of a write.
	g_phy_reads.push_back(off);
	*v = g_phy.count(off) ? g_phy[off] : 0;
	return E1000_SUCCESS;
}

// Words missing from the table read as 0xffff, where a missing PHY register reads as 0.
s32 table_nvm_read(e1000_hw *, u16 off, u16 words, u16 *data)
{
	for (u16 i = 0; i < words; i++)
		data[i] = g_nvm.count(u16(off + i)) ? g_nvm[u16(off + i)] : 0xffff;
	return E1000_SUCCESS;
}

// The registers are plain memory: no bit clears itself, no read has a side effect and no ready bit
// appears. What the driver writes can thus be inspected afterwards, but a poll runs into its
// time-out unless the test sets the awaited value first.
class E1000Family : public testing::Test {
protected:
	void SetUp() override
	{
		regs_.assign(0x10000 / 4, 0);
		g_phy.clear();
		g_phy_reads.clear();
		g_nvm.clear();
	}
	/* A record of `id` with the family's tables, without its initialisers run. */
	e1000_hw record(u16 id)
	{
		// The record points into regs_, so it is valid only while the fixture lives and regs_ is
		// not resized. Records made in one test share that window, including what earlier ones
		// left in it.
		e1000_hw hw = {};
		hw.hw_addr = reinterpret_cast<u8 *>(regs_.data());
		hw.device_id = id;
		EXPECT_EQ(e1000_setup_init_funcs(&hw, false), E1000_SUCCESS);
		return hw;
	}
	// `off` is a byte offset, a multiple of 4 below 0x10000.
	u32 &reg(u32 off) { return regs_[off / 4]; }
	ovx::model::VirtualClock clock_;
	std::vector<u32> regs_;
};

TEST_F(E1000Family, NvmSizing)
{
	struct Case {
		const char *what;
		u16 id;
		enum e1000_nvm_override override;
		u32 nvm_ctrl;
		enum e1000_nvm_type type;
		u16 words, address_bits;
	};
	// For the SPI parts the size is 64 words shifted left by the field: 2 gives 256, while 9 would
	// give 32768 and is cut to 16384. The last two rows share the same flash bits and differ in
	// the part, which decides whether they count.
	const Case cases[] = {
		{"82540: size bit clear", 0x100e, e1000_nvm_override_none, 0, e1000_nvm_eeprom_microwire, 64, 6},
		{"82540: size bit set", 0x100e, e1000_nvm_override_none, NVM_CTRL_SIZE, e1000_nvm_eeprom_microwire,
		 256, 8},
		{"82540: override small beats the register", 0x100e, e1000_nvm_override_microwire_small, NVM_CTRL_SIZE,
		 e1000_nvm_eeprom_microwire, 64, 6},
		{"82541: override Microwire large beats the register", 0x1013, e1000_nvm_override_microwire_large, 0,
		 e1000_nvm_eeprom_microwire, 256, 8},
		{"82541: no override, type and size bits clear", 0x1013, e1000_nvm_override_none, 0,
		 e1000_nvm_eeprom_microwire, 64, 6},
		{"82572: size field 2", 0x107d, e1000_nvm_override_none, 2u << 11, e1000_nvm_eeprom_spi, 256, 8},
		{"82572: size field 9 is capped at 16384 words", 0x107d, e1000_nvm_override_none,
		 (9u << 11) | NVM_CTRL_ADDR_BITS, e1000_nvm_eeprom_spi, 16384, 16},
		{"82573: flash detected", 0x108b, e1000_nvm_override_none, 0x00018000 | NVM_CTRL_AUPDEN,
		 e1000_nvm_flash_hw, 2048, 8},
		{"82571: the flash bits mean nothing", 0x105e, e1000_nvm_override_none, 0x00018000,
		 e1000_nvm_eeprom_spi, 64, 8},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(c.id);
		// Override and register must both be in place before e1000_init_nvm_params(), which
		// derives type, size and address bits from them.
		hw.nvm.override = c.override;
		reg(NVM_CTRL) = c.nvm_ctrl;
		ASSERT_EQ(e1000_init_nvm_params(&hw), 0);
		EXPECT_EQ(hw.nvm.type, c.type);
		EXPECT_EQ(hw.nvm.word_size, c.words);
		EXPECT_EQ(hw.nvm.address_bits, c.address_bits);
		// The flash case starts with the bit set, so finding it clear shows that the
		// initialisation turned it off.
		if (c.type == e1000_nvm_flash_hw) {
			EXPECT_EQ(reg(NVM_CTRL) & NVM_CTRL_AUPDEN, 0u) << "autonomous flash update off";
		}
	}
}

TEST_F(E1000Family, ResetOfTheGen2PartsGoesThroughTheDuplicate)
{
	for (u16 id : {u16(0x1079), u16(0x100e)}) {
		SCOPED_TRACE(id);
		e1000_hw hw = record(id);
		ASSERT_EQ(e1000_init_mac_params(&hw), 0);
		// Both control registers are cleared after the initialisation, because the window is
		// shared by the two passes: the reset bit the first part leaves in the duplicate would
		// fail the check for the second.
		reg(DEV_CTRL) = 0;
		reg(DEV_CTRL_DUP) = 0;
		reg(MNG_CTRL) = MNG_CTRL_ARP_EN | MNG_CTRL_SMBUS_EN;
		// Hardware would clear the reset bit by itself; in plain memory it stays, which lets the
		// next lines see which register received it.
		EXPECT_EQ(e1000_reset_hw(&hw), 0);
		const bool gen2 = id == 0x1079;
		EXPECT_EQ(reg(gen2 ? DEV_CTRL_DUP : DEV_CTRL) & DEV_CTRL_RST, DEV_CTRL_RST);
		EXPECT_EQ(reg(gen2 ? DEV_CTRL : DEV_CTRL_DUP) & DEV_CTRL_RST, 0u);
		EXPECT_EQ(reg(MNG_CTRL), MNG_CTRL_SMBUS_EN) << "ARP answering off, SMBus kept";
		EXPECT_EQ(reg(TX_CTRL), TX_CTRL_PSP);
	}
}

TEST_F(E1000Family, Igp2PhyIsNotAsked)
{
	e1000_hw hw = record(0x105e);
	ASSERT_EQ(e1000_init_mac_params(&hw), 0);
	/* MDI_CTRL never reads ready here: any PHY access would fail. */
	EXPECT_EQ(e1000_init_phy_params(&hw), 0);
	// With no PHY access able to succeed, the identifier has to come from the driver's own
	// knowledge of the part.
	EXPECT_EQ(hw.phy.id, 0x02a80380u);
	EXPECT_EQ(hw.phy.type, e1000_phy_igp_2);
	// The fiber variant has no PHY to identify, and that counts as success, not as an error.
	e1000_hw fiber = record(0x105f);
	ASSERT_EQ(e1000_init_mac_params(&fiber), 0);
	EXPECT_EQ(e1000_init_phy_params(&fiber), 0);
	EXPECT_EQ(fiber.phy.type, e1000_phy_none);
}

TEST_F(E1000Family, LedDefaultsFlowControlAndHangCheck)
{
	struct Led {
		u16 id, word, want;
	};
	// Which words are replaced depends on the part: 0xffff becomes 0x8911 on 0x107d but passes
	// unchanged on 0x10d3, where 0xf746 is the one replaced.
	for (const Led &c : {Led{0x107d, 0xffff, 0x8911}, Led{0x107d, 0x0000, 0x8911}, Led{0x10d3, 0xf746, 0x1811},
			     Led{0x10d3, 0xffff, 0xffff}}) {
		SCOPED_TRACE(c.id);
		e1000_hw hw = record(c.id);
		hw.nvm.ops.read = table_nvm_read;
		g_nvm = {{0x0004, c.word}};
		u16 v = 0;
		EXPECT_EQ(e1000_valid_led_default_82571(&hw, &v), 0);
		EXPECT_EQ(v, c.want);
	}

	/* The 82574 has no pause default to read: full flow control. */
	e1000_hw hw = record(0x10d3);
	ASSERT_EQ(e1000_init_mac_params(&hw), 0);
	hw.nvm.ops.read = nullptr; /* reading the NVM would crash */
	// Non-zero means PHY resets are blocked, so the link set-up can return success with no working
	// PHY behind the window.
	hw.phy.ops.check_reset_block = [](e1000_hw *) { return s32(1); };
	hw.fc.requested_mode = e1000_fc_default;
	EXPECT_EQ(e1000_setup_link_82571(&hw), 0);
	EXPECT_EQ(hw.fc.requested_mode, e1000_fc_full);

	hw.phy.ops.read_reg = table_phy_read;
	// Register 0x15 is one short of 0xffff while the second register already has its hang value.
	// The check must stop after the first read; raising 0x15 to 0xffff below then completes the
	// hang condition.
	g_phy = {{0x15, 0xfffe}, {PHY_1000T_STATUS, 0x00ff}};
	g_phy_reads.clear();
	EXPECT_FALSE(e1000_check_phy_82574(&hw));
	EXPECT_EQ(g_phy_reads, std::vector<u32>{0x15}) << "register 10 not read";
	g_phy[0x15] = 0xffff;
	EXPECT_TRUE(e1000_check_phy_82574(&hw));
}

TEST_F(E1000Family, SerdesLinkStates)
{
	struct Case {
		const char *what;
		enum e1000_serdes_link_state from;
		u32 rxcw, status;
		enum e1000_serdes_link_state to;
		bool has_link;
	};
	const u32 sync = RXCW_SYNCH, words = RXCW_C;
	// Each row is one step of the state machine, from a state and two register values to the next
	// state. Losing synchronisation or seeing invalid symbols takes the link down even though
	// DEV_STATUS still reports link up.
	const Case cases[] = {
		{"forced up, partner now negotiates", e1000_serdes_link_forced_up, sync | words, 0,
		 e1000_serdes_link_autoneg_progress, false},
		{"forced up, still no words", e1000_serdes_link_forced_up, sync, 0, e1000_serdes_link_forced_up, true},
		{"negotiating, words and link", e1000_serdes_link_autoneg_progress, sync | words, DEV_STATUS_LU,
		 e1000_serdes_link_autoneg_complete, true},
		{"negotiating, words and no link: has_link left as it was", e1000_serdes_link_autoneg_progress,
		 sync | words, 0, e1000_serdes_link_down, true},
		{"complete, link lost", e1000_serdes_link_autoneg_complete, sync, 0, e1000_serdes_link_autoneg_progress,
		 false},
		{"not synchronised", e1000_serdes_link_autoneg_complete, 0, DEV_STATUS_LU, e1000_serdes_link_down, false},
		{"invalid symbols", e1000_serdes_link_autoneg_complete, sync | RXCW_IV, DEV_STATUS_LU,
		 e1000_serdes_link_down, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(0x1060);
		ASSERT_EQ(e1000_init_mac_params(&hw), 0);
		EXPECT_EQ(hw.phy.media_type, e1000_media_type_internal_serdes);
		hw.mac.txcw = TXCW_ANE | TXCW_FD;
		hw.mac.serdes_link_state = c.from;
		const bool untouched = c.from == e1000_serdes_link_autoneg_progress && c.to == e1000_serdes_link_down;
		// The flag starts as the opposite of what is expected, so a match proves the driver wrote
		// it. In the one transition that leaves the flag alone it starts at the expected value
		// instead.
		hw.mac.serdes_has_link = untouched ? c.has_link : !c.has_link;
		reg(RX_CONFIG_WORD) = c.rxcw;
		reg(DEV_STATUS) = c.status;
		reg(DEV_CTRL) = DEV_CTRL_SLU;
		EXPECT_EQ(e1000_check_for_link(&hw), 0);
		EXPECT_EQ(hw.mac.serdes_link_state, c.to);
		EXPECT_EQ(bool(hw.mac.serdes_has_link), c.has_link);
	}
}

TEST_F(E1000Family, NvmWriteBoundsOnTheLaterParts)
{
	e1000_hw hw = record(0x10d3);
	hw.nvm.word_size = 2048;
	u16 w[2] = {1, 2};
	// Serves as a marker: a write to the register would replace it, so finding it unchanged after
	// the three refused calls shows they stopped at the bounds check.
	reg(NVM_WRITE_CTRL) = NVM_RW_DONE;
	// With 2048 words the last valid offset is 2047. Refused are a start past the end, a range
	// that crosses it (2047 + 2) and an empty request.
	EXPECT_EQ(e1000_write_nvm_82571(&hw, 2048, 1, w), E1000_ERR_NVM);
	EXPECT_EQ(e1000_write_nvm_82571(&hw, 2047, 2, w), E1000_ERR_NVM);
	EXPECT_EQ(e1000_write_nvm_82571(&hw, 0, 0, w), E1000_ERR_NVM);
	EXPECT_EQ(reg(NVM_WRITE_CTRL), NVM_RW_DONE) << "nothing written";
	/* A plain window never reports the write done: the first word is
	 * written, then the wait for it fails and ends the loop. */
	EXPECT_EQ(e1000_write_nvm_82571(&hw, 2046, 2, w), E1000_ERR_NVM);
	// Data 1 in the upper half, word offset 2046 from bit 2, and the start bit. Had the loop gone
	// on, the register would hold data 2 and offset 2047.
	EXPECT_EQ(reg(NVM_WRITE_CTRL), (1u << 16) | (2046u << 2) | NVM_RW_START);
}

TEST_F(E1000Family, HostInterface)
{
	e1000_hw hw = record(0x10d3);
	// Without a valid subsystem a command is skipped with success, as checked below, so these
	// flags have to be set for the limits to be reached at all.
	hw.mac.arc_subsystem_valid = true;
	hw.mac.asf_firmware_present = true;
	reg(HOST_IF_CTRL) = HOST_IF_CTRL_EN;
	u8 data[1784] = {};
	/* 8 + 1776 fills the data area; one more byte does not fit. */
	EXPECT_EQ(e1000_mng_write_dhcp_info_generic(&hw, data, 1777), E1000_ERR_PARAM);
	// No firmware clears the command bit here, so it is still set after the call and shows the
	// hand-over.
	EXPECT_EQ(e1000_mng_write_dhcp_info_generic(&hw, data, 1776), 0);
	EXPECT_EQ(reg(HOST_IF_CTRL) & HOST_IF_CTRL_C, HOST_IF_CTRL_C) << "command handed over";

	/* Five bytes at offset 8: words 2 and 3, three zero bytes of padding in the sum. */
	reg(HOST_IF_RAM + 12) = 0xffffffff;
	u8 five[5] = {1, 2, 3, 4, 5};
	u8 sum = 0;
	EXPECT_EQ(e1000_mng_host_if_write_generic(&hw, five, 5, 8, &sum), 0);
	// Bytes are packed with the first in the lowest position. The word after it held all ones, so
	// 0x00000005 proves that the padding is really written as zeros.
	EXPECT_EQ(reg(HOST_IF_RAM + 8), 0x04030201u);
	EXPECT_EQ(reg(HOST_IF_RAM + 12), 0x00000005u);
	EXPECT_EQ(sum, 15);

	u32 cmd[2] = {0x11, 0x22};
	EXPECT_EQ(e1000_host_interface_command(&hw, cmd, 6), E1000_ERR_HOST_IF_CMD) << "not whole words";
	// The same six bytes now succeed: the test for firmware comes before the test of the length.
	hw.mac.arc_subsystem_valid = false;
	EXPECT_EQ(e1000_host_interface_command(&hw, cmd, 6), 0) << "no firmware: nothing to do";
	hw.mac.arc_subsystem_valid = true;
	reg(HOST_IF_CTRL) = HOST_IF_CTRL_EN | HOST_IF_CTRL_C; /* firmware never answers */
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(e1000_host_interface_command(&hw, cmd, 8), E1000_ERR_HOST_IF_CMD);
	// The time-out is half a second on the virtual clock, counted in microseconds.
	EXPECT_EQ(clock_.now_us() - t0, 500000u);
	EXPECT_EQ(cmd[0], 0x11u) << "buffer unchanged on time-out";
}

TEST_F(E1000Family, DhcpCookieDecidesFiltering)
{
	struct Case {
		const char *what;
		u8 status;
		bool good_checksum;
		bool want;
	};
	for (const Case &c : {Case{"valid, firmware does not parse", 0, true, false},
			      Case{"valid, firmware parses", 1, true, true},
			      Case{"wrong checksum: assumed on", 0, false, true}}) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(0x10d3);
		hw.mac.arc_subsystem_valid = true;
		// Replaced so that the management check passes and the outcome depends on the cookie
		// alone.
		hw.mac.ops.check_mng_mode = [](e1000_hw *) { return true; };
		reg(HOST_IF_CTRL) = HOST_IF_CTRL_EN;
		e1000_host_mng_dhcp_cookie cookie = {};
		cookie.signature = E1000_IAMT_SIGNATURE;
		cookie.status = c.status;
		// The sum runs over the whole cookie, its own checksum byte included, so signature and
		// status must be set first and that byte must still be zero.
		cookie.checksum = e1000_calculate_checksum(reinterpret_cast<u8 *>(&cookie), sizeof(cookie));
		// One off is enough to make the cookie invalid. The driver then filters although the
		// status says the firmware does not parse, so an unreadable cookie errs towards filtering.
		if (!c.good_checksum)
			cookie.checksum++;
		memcpy(&reg(HOST_IF_RAM + E1000_MNG_DHCP_COOKIE_OFFSET), &cookie, sizeof(cookie));
		EXPECT_EQ(e1000_enable_tx_pkt_filtering_generic(&hw), c.want);
		EXPECT_EQ(bool(hw.mac.tx_pkt_filtering), c.want);
	}
}

// Writes go into the table that reads answer from, so the driver sees its own values again.
s32 table_phy_write(e1000_hw *, u32 off, u16 v)
{
	g_phy[off] = v;
	return E1000_SUCCESS;
}

TEST_F(E1000Family, Igp82541CableLengthDuplexAndFuse)
{
	e1000_hw hw = record(0x1013);
	hw.phy.ops.read_reg = table_phy_read;
	hw.phy.ops.write_reg = table_phy_write;
	struct Case {
		const char *what;
		u16 gains[4];
		s32 want;
		u16 min, max, len;
	};
	// With gains 40, 40, 40 and 30 the weakest is left out and the average is 40; all four would
	// give 37. The limits lie 10 either side of the length.
	const Case cases[] = {
		{"short cable drops the weakest pair", {40, 40, 40, 30}, 0, 30, 50, 40},
		{"long cable averages all four", {60, 60, 60, 60}, 0, 50, 70, 60},
		{"gain 127 is out of range", {40, 40, 127, 40}, E1000_ERR_PHY, 0, 0, 0},
		{"gain 0 is out of range", {0, 40, 40, 40}, E1000_ERR_PHY, 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// One gain register per wire pair. The gain sits from bit 7 up, so 40 is stored as 0x1400.
		const u32 agc[4] = {0x1172, 0x1272, 0x1472, 0x1872};
		for (int i = 0; i < 4; i++)
			g_phy[agc[i]] = u16(c.gains[i] << 7);
		EXPECT_EQ(e1000_get_cable_length_igp_82541(&hw), c.want);
		// The record is shared by all cases, so after a failure it may still hold the lengths of
		// an earlier success; they are not compared.
		if (c.want == 0) {
			EXPECT_EQ(hw.phy.min_cable_length, c.min);
			EXPECT_EQ(hw.phy.max_cable_length, c.max);
			EXPECT_EQ(hw.phy.cable_length, c.len);
		}
	}

	/* 100 Mb/s full from the MAC, downgraded, partner without 100 full: half. */
	reg(DEV_STATUS) = DEV_STATUS_LU | DEV_STATUS_SPEED_100 | DEV_STATUS_FD;
	// Marks the speed as downgraded. The duplex then has to follow the partner's abilities, since
	// the MAC's status alone would give full duplex.
	hw.phy.speed_downgraded = true;
	g_phy[0x06] = 0x0001;
	g_phy[PHY_LP_ABILITY] = 0x0080;
	u16 speed = 0, duplex = 0;
	EXPECT_EQ(e1000_get_link_up_info_82541(&hw, &speed, &duplex), 0);
	EXPECT_EQ(speed, SPEED_100);
	EXPECT_EQ(duplex, HALF_DUPLEX);

	/* On an 82547 with the spare fuse in use the fuse correction is skipped. */
	for (bool spare : {true, false}) {
		SCOPED_TRACE(spare ? "spare fuse set" : "spare fuse clear");
		e1000_hw h = record(0x1019);
		h.phy.ops.read_reg = table_phy_read;
		h.phy.ops.write_reg = table_phy_write;
		// Set by hand because e1000_init_phy_params() is not run on this record.
		h.phy.type = e1000_phy_igp;
		e1000_init_script_state_82541(&h, true);
		// Replacing the whole table also removes 0x20dc and 0x20de, so their presence afterwards
		// means the script wrote them. The fuse word 0x50d0 splits into 0x5000, kept as it is,
		// fine 0x0080 and coarse 0x50.
		g_phy = {{0x20d1, u16(spare ? 0x0100 : 0)}, {0x20d0, 0x50d0}};
		EXPECT_EQ(e1000_phy_init_script_82541(&h), 0);
		EXPECT_EQ(g_phy.count(0x20dc), spare ? 0u : 1u);
		if (!spare) {
			/* coarse 0x50 > 0x40: coarse 0x40, fine 0x0080 - 0x0080 = 0 */
			EXPECT_EQ(g_phy[0x20dc], 0x5040);
			EXPECT_EQ(g_phy[0x20de], 0x0002);
		}
	}
}

} // namespace
