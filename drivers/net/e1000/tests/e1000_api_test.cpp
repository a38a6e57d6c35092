/*
 * The 1 GbE layer without a device model: device id to MAC type, set-up
 * failures, empty-slot answers of the dispatchers, receive addresses and
 * the multicast hash on a plain register window, flow-control resolution,
 * PBA formatting, PHY identifiers and the cable-length tables, the status
 * codes' values and what every software/firmware semaphore acquire returns.
 */
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_80003es2lan.h"
#include "e1000_82575.h"
#include "e1000_82575_nvm.h"
#include "e1000_api.h"
#include "e1000_i210.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"
#include "model_clock.h"

namespace {

/* The ids per MAC type, as the controller list gives them. */
const std::map<e1000_mac_type, std::vector<u16>> kIds = {
	{e1000_82542, {0x1000}},
	{e1000_82543, {0x1001, 0x1004}},
	{e1000_82544, {0x1008, 0x1009, 0x100C, 0x100D}},
	{e1000_82540, {0x100E, 0x1015, 0x1016, 0x1017, 0x101E}},
	{e1000_82545, {0x100F, 0x1011}},
	{e1000_82545_gen2, {0x1026, 0x1027, 0x1028}},
	{e1000_82546, {0x1010, 0x1012, 0x101D}},
	{e1000_82546_gen2, {0x1079, 0x107A, 0x107B, 0x108A, 0x1099, 0x10B5}},
	{e1000_82541, {0x1013, 0x1014, 0x1018}},
	{e1000_82541_gen2, {0x1076, 0x1077, 0x1078, 0x107C}},
	{e1000_82547, {0x1019, 0x101A}},
	{e1000_82547_gen2, {0x1075}},
	{e1000_82571, {0x105E, 0x105F, 0x1060, 0x10A4, 0x10A5, 0x10BC, 0x10D5, 0x10D9, 0x10DA}},
	{e1000_82572, {0x107D, 0x107E, 0x107F, 0x10B9}},
	{e1000_82573, {0x108B, 0x108C, 0x109A}},
	{e1000_82574, {0x10D3, 0x10F6}},
	{e1000_82583, {0x150C}},
	{e1000_80003es2lan, {0x1096, 0x1098, 0x10BA, 0x10BB}},
	{e1000_ich8lan, {0x1049, 0x104A, 0x104B, 0x104C, 0x104D, 0x10C4, 0x10C5, 0x1501}},
	{e1000_ich9lan, {0x10BD, 0x10BF, 0x10C0, 0x10C2, 0x10C3, 0x10CB, 0x10CC, 0x10CD, 0x10CE, 0x10E5, 0x10F5, 0x294C}},
	{e1000_ich10lan, {0x10DE, 0x10DF, 0x1525}},
	{e1000_pchlan, {0x10EA, 0x10EB, 0x10EF, 0x10F0}},
	{e1000_pch2lan, {0x1502, 0x1503}},
	{e1000_pch_lpt, {0x153A, 0x153B, 0x1559, 0x155A, 0x15A0, 0x15A1, 0x15A2, 0x15A3}},
	{e1000_pch_spt, {0x156F, 0x1570, 0x15B7, 0x15B8, 0x15B9, 0x15D6, 0x15D7, 0x15D8, 0x15E3}},
	{e1000_pch_cnp, {0x15BB, 0x15BC, 0x15BD, 0x15BE}},
	{e1000_82575, {0x10A7, 0x10A9, 0x10D6}},
	{e1000_82576, {0x10C9, 0x10E6, 0x10E7, 0x10E8, 0x150A, 0x150D, 0x1518, 0x1526}},
	{e1000_82580, {0x0438, 0x043A, 0x043C, 0x0440, 0x150E, 0x150F, 0x1510, 0x1511, 0x1516, 0x1527}},
	{e1000_i350, {0x1521, 0x1522, 0x1523, 0x1524, 0x1546}},
	{e1000_i354, {0x1F40, 0x1F41, 0x1F45}},
	{e1000_i210, {0x1533, 0x1534, 0x1535, 0x1536, 0x1537, 0x1538, 0x157B, 0x157C}},
	{e1000_i211, {0x1539}},
	{e1000_vfadapt, {0x10CA, 0x152D}},
	{e1000_vfadapt_i350, {0x1520, 0x152F}},
};

TEST(E1000MacType, EveryListedIdAndNoOther)
{
	// kIds turned round, to look up by id. An id listed under two types would overwrite its first
	// entry, and the count of 151 would then fall short.
	std::map<u16, e1000_mac_type> want;
	for (const auto &[type, ids] : kIds)
		for (u16 id : ids)
			want[id] = type;
	ASSERT_EQ(want.size(), 151u);
	// The counter is wider than an id: a u16 would wrap from 0xffff to 0 and the loop would not
	// end. ASSERT stops at the first bad id instead of reporting thousands.
	for (u32 id = 0; id <= 0xffff; id++) {
		e1000_hw hw = {};
		hw.device_id = u16(id);
		hw.mac.type = e1000_num_macs; /* untouched on failure */
		const s32 ret = e1000_set_mac_type(&hw);
		const auto it = want.find(u16(id));
		if (it == want.end()) {
			ASSERT_EQ(ret, E1000_ERR_MAC_INIT) << std::hex << id;
			ASSERT_EQ(hw.mac.type, e1000_num_macs) << std::hex << id;
		} else {
			ASSERT_EQ(ret, E1000_SUCCESS) << std::hex << id;
			ASSERT_EQ(hw.mac.type, it->second) << std::hex << id;
		}
	}
	/* The order is part of the contract: code compares types. */
	EXPECT_EQ(e1000_82540, 4);
	EXPECT_EQ(e1000_82574, 16);
	EXPECT_EQ(e1000_i350, 30);
	EXPECT_EQ(e1000_vfadapt_i350, 35);
}

TEST(E1000Setup, FailuresAndEmptySlots)
{
	e1000_hw hw = {};
	hw.device_id = 0x1234;
	EXPECT_EQ(e1000_setup_init_funcs(&hw, true), E1000_ERR_MAC_INIT);
	EXPECT_EQ(hw.mac.ops.init_params, nullptr) << "no table touched";

	// A known id, but hw_addr is still null. The MAC type is worked out first and stays in the
	// record, so a failed set-up does not leave the record unchanged.
	hw.device_id = 0x10d3;
	EXPECT_EQ(e1000_setup_init_funcs(&hw, false), E1000_ERR_CONFIG) << "no register window";
	EXPECT_EQ(hw.mac.type, e1000_82574) << "stored before the window check";
	EXPECT_EQ(hw.mac.ops.init_params, nullptr);

	/* Empty slots: each dispatcher's own answer. */
	e1000_hw empty = {};
	u16 w = 0, speed, duplex;
	struct Case {
		const char *what;
		s32 got, want;
	};
	// The slots of the zeroed record are null, and the calls run in order while the table is
	// built. The answers differ: a missing read_nvm gives E1000_ERR_CONFIG but a missing write_nvm
	// gives 0, so a 0 from a dispatcher does not prove that anything was done.
	const Case cases[] = {
		{"init_mac_params", e1000_init_mac_params(&empty), E1000_ERR_CONFIG},
		{"init_nvm_params", e1000_init_nvm_params(&empty), E1000_ERR_CONFIG},
		{"init_phy_params", e1000_init_phy_params(&empty), E1000_ERR_CONFIG},
		{"init_mbx_params", e1000_init_mbx_params(&empty), E1000_ERR_CONFIG},
		{"get_bus_info", e1000_get_bus_info(&empty), 0},
		{"check_for_link", e1000_check_for_link(&empty), E1000_ERR_CONFIG},
		{"reset_hw", e1000_reset_hw(&empty), E1000_ERR_CONFIG},
		{"init_hw", e1000_init_hw(&empty), E1000_ERR_CONFIG},
		{"setup_link", e1000_setup_link(&empty), E1000_ERR_CONFIG},
		{"get_speed_and_duplex", e1000_get_speed_and_duplex(&empty, &speed, &duplex), E1000_ERR_CONFIG},
		{"led_on", e1000_led_on(&empty), 0},
		{"check_reset_block", e1000_check_reset_block(&empty), 0},
		{"read_phy_reg", e1000_read_phy_reg(&empty, 1, &w), 0},
		{"phy_hw_reset", e1000_phy_hw_reset(&empty), 0},
		{"validate_nvm_checksum", e1000_validate_nvm_checksum(&empty), E1000_ERR_CONFIG},
		{"update_nvm_checksum", e1000_update_nvm_checksum(&empty), E1000_ERR_CONFIG},
		{"read_nvm", e1000_read_nvm(&empty, 0, 1, &w), E1000_ERR_CONFIG},
		{"write_nvm", e1000_write_nvm(&empty, 0, 1, &w), 0},
		{"check_mng_mode", e1000_check_mng_mode(&empty), false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.got, c.want) << c.what;
	u16 cap = 0;
	EXPECT_EQ(e1000_read_pcie_cap_reg(&empty, 0x12, &cap), E1000_ERR_NOT_IMPLEMENTED) << "positive";
	/* With the capability stub, PCIe speed and width stay unknown. */
	e1000_hw bus = {};
	// Filled by hand because no set-up has run on this record. Speed and width start at other
	// values, so that unknown must have been written and not left over.
	bus.mac.ops.set_lan_id = e1000_set_lan_id_single_port;
	bus.bus.speed = e1000_bus_speed_133;
	bus.bus.width = e1000_bus_width_64;
	EXPECT_EQ(e1000_get_bus_info_pcie_generic(&bus), 0);
	EXPECT_EQ(bus.bus.type, e1000_bus_type_pci_express);
	EXPECT_EQ(bus.bus.speed, e1000_bus_speed_unknown);
	EXPECT_EQ(bus.bus.width, e1000_bus_width_unknown);
}

/* A register window in plain memory: no model answers, the helpers read and write it. */
class E1000Window : public testing::Test {
protected:
	// 128 KiB of zeroed registers and a record with the generic slots, of which a test replaces
	// the ones it needs. hw_ points into regs_, so the vector must not be resized afterwards.
	void SetUp() override
	{
		regs_.assign(0x20000 / 4, 0);
		hw_.hw_addr = reinterpret_cast<u8 *>(regs_.data());
		hw_.device_id = 0x10d3;
		ASSERT_EQ(e1000_set_mac_type(&hw_), 0);
		e1000_init_mac_ops_generic(&hw_);
		e1000_init_phy_ops_generic(&hw_);
		e1000_init_nvm_ops_generic(&hw_);
	}
	u32 &reg(u32 off) { return regs_[off / 4]; }
	std::vector<u32> regs_;
	e1000_hw hw_ = {};
};

TEST_F(E1000Window, ReceiveAddressesAndMulticastHash)
{
	u8 mac[6] = {0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e};
	EXPECT_EQ(e1000_rar_set(&hw_, mac, 0), 0);
	// Bytes 0 to 3 go in the low register, byte 0 lowest. Bytes 4 and 5 make 0x5e4d in the high
	// one, where bit 31 marks the entry valid.
	EXPECT_EQ(reg(0x5400), 0x3c211b00u);
	EXPECT_EQ(reg(0x5404), 0x80005e4du);
	// Entries in the first bank are 8 bytes apart from 0x5400. Carrying on that way would put
	// entry 16 at 0x5400 + 16 * 8 = 0x5480, which must stay 0.
	EXPECT_EQ(e1000_rar_set(&hw_, mac, 16), 0);
	EXPECT_EQ(reg(0x54e0), 0x3c211b00u) << "entry 16 is in the second bank";
	EXPECT_EQ(reg(0x5480), 0u);
	u8 zero[6] = {};
	// All ones first, so that the 0 read back proves a write took place.
	reg(0x5404) = 0xffffffff;
	e1000_rar_set(&hw_, zero, 0);
	EXPECT_EQ(reg(0x5404), 0u) << "an all-zero address is invalid";
	EXPECT_EQ(e1000_read_mac_addr(&hw_), 0);
	mac[0] = 0xaa;
	e1000_rar_set(&hw_, mac, 0);
	e1000_read_mac_addr(&hw_);
	EXPECT_EQ(memcmp(hw_.mac.perm_addr, mac, 6), 0);
	EXPECT_EQ(memcmp(hw_.mac.addr, mac, 6), 0);

	struct Case {
		u16 regs;
		u32 filter;
		u8 b4, b5;
		u32 hash;
	};
	// The hash is a slice of bytes 4 and 5, masked to registers * 32 - 1. With 128 registers and
	// shift 4, 0x4d >> 4 = 0x4 and 0x5e << 4 = 0x5e0 give 0x5e4. With shift 6, 0x1780 is masked to
	// 0x780 and 0x4d >> 2 = 0x13 makes it 0x793. 100 registers make the mask 0xc7f, which all-ones
	// bytes return whole.
	const Case cases[] = {
		{128, 0, 0x4d, 0x5e, 0x5e4}, /* address bits 36-47 */
		{128, 1, 0x4d, 0x5e, 0xbc9}, /* shift 5 */
		{128, 2, 0x4d, 0x5e, 0x793}, /* shift 6 */
		{128, 3, 0x4d, 0x5e, 0xe4d}, /* shift 8 */
		{8, 0, 0x4d, 0x5e, 0x5e},    /* 256 bits: byte 5 alone */
		{100, 0, 0xff, 0xff, 0xc7f}, /* not a power of two: still ends */
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.regs << " registers, filter " << c.filter);
		hw_.mac.mta_reg_count = c.regs;
		hw_.mac.mc_filter_type = c.filter;
		u8 addr[6] = {0x01, 0x00, 0x5e, 0x00, c.b4, c.b5};
		EXPECT_EQ(e1000_hash_mc_addr(&hw_, addr), c.hash);
	}

	hw_.mac.mta_reg_count = 128;
	hw_.mac.mc_filter_type = 0;
	// Junk in all 128 registers shows that an update writes the whole table and not just the
	// registers that get a bit.
	for (u32 n = 0; n < 128; n++)
		reg(0x5200 + 4 * n) = 0xdeadbeef;
	u8 list[12] = {0x01, 0x00, 0x5e, 0x00, 0x4d, 0x5e, 0x01, 0x00, 0x5e, 0x00, 0x00, 0x00};
	e1000_update_mc_addr_list_generic(&hw_, list, 2);
	// The upper bits pick the register and the low five the bit: 0x5e4 >> 5 = 47 and 0x5e4 & 31 =
	// 4, so the register at 0x52bc must read 0x10.
	EXPECT_EQ(reg(0x5200 + 4 * (0x5e4 >> 5)), 1u << (0x5e4 & 31));
	EXPECT_EQ(reg(0x5200), 1u) << "hash 0";
	e1000_update_mc_addr_list_generic(&hw_, list, 0);
	for (u32 n = 0; n < 128; n++)
		ASSERT_EQ(reg(0x5200 + 4 * n), 0u) << "an empty list rewrites every register, " << n;
	hw_.mac.mta_reg_count = 4096; /* beyond the shadow: bounded, no overrun */
	// 0x5200 + 4 * 128 is 0x5400, the low half of receive address 0, which still holds 0x3c211baa
	// from above. A table written too far would destroy that address.
	const u32 next = reg(0x5200 + 4 * 128);
	e1000_update_mc_addr_list_generic(&hw_, list, 2);
	EXPECT_EQ(reg(0x5200 + 4 * 128), next) << "the register after the table is left alone";
}

/* Answers of a fake PHY behind the read_reg slot. */
std::map<u32, u16> g_phy;
// A register the test did not list reads as 0, because operator[] adds a zero entry for it.
s32 fake_phy_read(e1000_hw *, u32 reg, u16 *v)
{
	*v = g_phy[reg];
	return 0;
}

TEST_F(E1000Window, FlowControlResolution)
{
	constexpr u16 P = NWAY_AR_PAUSE, A = NWAY_AR_ASM_DIR;
	struct Case {
		u16 local, partner;
		e1000_fc_mode requested;
		bool full_duplex;
		e1000_fc_mode want;
	};
	// When both sides have PAUSE, the result is full if full was requested and rx_pause otherwise,
	// even for a tx_pause request. ASM_DIR alone against a partner with both bits gives tx_pause,
	// the mirrored pair gives rx_pause, and the remaining pairs give none. Half duplex gives none
	// whatever was negotiated.
	const Case cases[] = {
		{P | A, P, e1000_fc_full, true, e1000_fc_full},
		{P | A, P | A, e1000_fc_rx_pause, true, e1000_fc_rx_pause},
		{P, P, e1000_fc_tx_pause, true, e1000_fc_rx_pause},
		{A, P | A, e1000_fc_tx_pause, true, e1000_fc_tx_pause},
		{A, P, e1000_fc_tx_pause, true, e1000_fc_none},
		{P | A, A, e1000_fc_full, true, e1000_fc_rx_pause},
		{P, A, e1000_fc_full, true, e1000_fc_none},
		{0, P | A, e1000_fc_full, true, e1000_fc_none},
		{P | A, P | A, e1000_fc_full, false, e1000_fc_none}, /* half duplex */
	};
	hw_.phy.ops.read_reg = fake_phy_read;
	hw_.phy.media_type = e1000_media_type_copper;
	hw_.mac.autoneg = true;
	hw_.mac.ops.get_link_up_info = e1000_get_speed_and_duplex_copper_generic;
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << c.local << "/" << c.partner << " full " << c.full_duplex);
		g_phy = {{PHY_STATUS, MII_SR_AUTONEG_COMPLETE}, {PHY_AUTONEG_ADV, c.local}, {PHY_LP_ABILITY, c.partner}};
		reg(DEV_STATUS) = DEV_STATUS_LU | DEV_STATUS_SPEED_1000 | (c.full_duplex ? DEV_STATUS_FD : 0);
		reg(DEV_CTRL) = 0;
		hw_.fc.requested_mode = c.requested;
		hw_.fc.current_mode = e1000_fc_none;
		ASSERT_EQ(e1000_config_fc_after_link_up_generic(&hw_), 0);
		EXPECT_EQ(hw_.fc.current_mode, c.want);
		// Honouring received pause frames takes RFCE and sending them TFCE; full wants both, none
		// neither. DEV_CTRL was cleared above, so no bit of the previous case is counted.
		const u32 want_ctrl = (c.want == e1000_fc_rx_pause || c.want == e1000_fc_full ? DEV_CTRL_RFCE : 0) |
				      (c.want == e1000_fc_tx_pause || c.want == e1000_fc_full ? DEV_CTRL_TFCE : 0);
		EXPECT_EQ(reg(DEV_CTRL), want_ctrl);
	}
	/* The same rule on the PCS pause bits. */
	EXPECT_EQ(ovx::e1000::resolve_fc(PCS_ASM_DIR, PCS_PAUSE | PCS_ASM_DIR, PCS_PAUSE, PCS_ASM_DIR, e1000_fc_full),
		  e1000_fc_tx_pause);
	// Not one of the modes. DEV_CTRL starts as 0x1, so that writing it back as 0 would show as
	// well.
	hw_.fc.current_mode = static_cast<e1000_fc_mode>(7);
	reg(DEV_CTRL) = 0x1;
	EXPECT_EQ(e1000_force_mac_fc(&hw_), E1000_ERR_CONFIG);
	EXPECT_EQ(reg(DEV_CTRL), 0x1u) << "a bad mode writes nothing";
}

/* An NVM image behind the read slot. */
std::vector<u16> g_nvm;
// Fails at the first word past the image, with the words before it already copied. offset + i is
// computed as int, so 0xffff + 1 is refused as 0x10000 and does not wrap to word 0.
s32 image_read(e1000_hw *, u16 offset, u16 words, u16 *data)
{
	for (u16 i = 0; i < words; i++) {
		if (size_t(offset + i) >= g_nvm.size())
			return E1000_ERR_NVM;
		data[i] = g_nvm[offset + i];
	}
	return 0;
}

TEST_F(E1000Window, PbaFormatsAndChecksum)
{
	hw_.nvm.ops.read = image_read;
	g_nvm.assign(64, 0);
	// Without the 0xfafa mark, words 8 and 9 are the number itself in hex digits: 0x1234 and
	// 0x5678 give 123456, a dash, a 0 and the last byte, 78. Ten characters and a NUL fit in 11
	// bytes and not in 10.
	g_nvm[8] = 0x1234;
	g_nvm[9] = 0x5678;
	u8 buf[32];
	EXPECT_EQ(e1000_read_pba_string(&hw_, buf, 11), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(buf), "123456-078");
	EXPECT_EQ(e1000_read_pba_string(&hw_, buf, 10), E1000_ERR_NO_SPACE);
	EXPECT_EQ(e1000_read_pba_string(&hw_, nullptr, 11), E1000_ERR_INVALID_ARG);
	g_nvm[8] = 0xabcd;
	g_nvm[9] = 0xef01;
	e1000_read_pba_string(&hw_, buf, 11);
	EXPECT_STREQ(reinterpret_cast<char *>(buf), "ABCDEF-001");
	u32 n = 0;
	EXPECT_EQ(e1000_read_pba_num(&hw_, &n), 0);
	EXPECT_EQ(n, 0xabcdef01u);
	EXPECT_EQ(e1000_read_pba_length(&hw_, &n), 0);
	EXPECT_EQ(n, 11u);

	/* Block format: word 9 points at a length word and the string words. */
	g_nvm[8] = 0xfafa;
	g_nvm[9] = 0x30;
	// The length counts itself: 4 is one length word and three string words, so 6 characters and a
	// NUL need 7 bytes. A string word holds its first character in the high byte.
	g_nvm[0x30] = 4;
	g_nvm[0x31] = ('G' << 8) | '1';
	g_nvm[0x32] = ('0' << 8) | '2';
	g_nvm[0x33] = ('-' << 8) | 'X';
	EXPECT_EQ(e1000_read_pba_string(&hw_, buf, 7), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(buf), "G102-X");
	EXPECT_EQ(e1000_read_pba_string(&hw_, buf, 6), E1000_ERR_NO_SPACE);
	EXPECT_EQ(e1000_read_pba_length(&hw_, &n), 0);
	EXPECT_EQ(n, 7u);
	// This format has no numeric form. The constant is positive, so the value expected here is
	// -14.
	EXPECT_EQ(e1000_read_pba_num(&hw_, &n), -E1000_ERR_NOT_IMPLEMENTED);
	g_nvm[0x30] = 1;
	EXPECT_EQ(e1000_read_pba_string(&hw_, buf, 1), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(buf), "") << "a block of its length word only";
	// Both lengths are refused: 0 does not even count the length word, and 0xffff is how a blank
	// word reads.
	for (u16 bad : {u16(0), u16(0xffff)}) {
		g_nvm[0x30] = bad;
		EXPECT_EQ(e1000_read_pba_string(&hw_, buf, 32), E1000_ERR_PBA_SECTION);
		EXPECT_EQ(e1000_read_pba_length(&hw_, &n), E1000_ERR_PBA_SECTION);
	}

	/* Checksum: words 0x00..0x3f sum to 0xbaba. */
	g_nvm.assign(64, 0x1111);
	u16 sum = 0;
	for (int i = 0; i < 63; i++)
		sum = u16(sum + g_nvm[i]);
	// 63 words of 0x1111 add up to 0x332f in 16 bits, so the last word becomes 0xbaba - 0x332f =
	// 0x878b. One more than that must already fail.
	g_nvm[63] = u16(0xbaba - sum);
	EXPECT_EQ(e1000_validate_nvm_checksum_generic(&hw_), 0);
	g_nvm[63]++;
	EXPECT_EQ(e1000_validate_nvm_checksum_generic(&hw_), E1000_ERR_NVM);
}

TEST(E1000Phy, IdentifiersToTypes)
{
	const std::map<u32, e1000_phy_type> ids = {
		{0x01410C20, e1000_phy_m88}, {0x01410C30, e1000_phy_m88}, {0x01410C50, e1000_phy_m88},
		{0x01410C90, e1000_phy_m88}, {0x01410CC0, e1000_phy_m88}, {0x01410DC0, e1000_phy_m88},
		{0x01410DD0, e1000_phy_m88}, {0x01410DF0, e1000_phy_m88}, {0x01410EA0, e1000_phy_m88},
		{0x02A80380, e1000_phy_igp_2}, {0x01410CA0, e1000_phy_gg82563}, {0x02A80390, e1000_phy_igp_3},
		{0x02A80310, e1000_phy_ife}, {0x02A80320, e1000_phy_ife}, {0x02A80330, e1000_phy_ife},
		{0x01410CB0, e1000_phy_bm}, {0x01410CB1, e1000_phy_bm}, {0x004DD040, e1000_phy_pchlan},
		{0x01540050, e1000_phy_82577}, {0x01540090, e1000_phy_pch2lan}, {0x015400A0, e1000_phy_lpt},
		{0x015403A0, e1000_phy_82580}, {0x01410C00, e1000_phy_i210},
	};
	for (const auto &[id, type] : ids)
		EXPECT_EQ(e1000_get_phy_type_from_id(id), type) << std::hex << id;
	// The whole value is compared: 0x01410c21 is one off a known id and still unknown, so a caller
	// has to mask off the revision bits first.
	for (u32 other : {0u, 0xfffffff0u, 0x01410c21u, 0x01410c10u})
		EXPECT_EQ(e1000_get_phy_type_from_id(other), e1000_phy_unknown) << std::hex << other;
}

TEST(E1000Phy, CableLengthTables)
{
	ASSERT_EQ(sizeof(ovx::e1000::igp_2_cable_length_table) / sizeof(u16), 113u);
	e1000_hw hw = {};
	hw.phy.ops.read_reg = fake_phy_read;
	struct M88 {
		u16 index;
		s32 ret;
		u16 min, max, len;
	};
	// The length is the middle of the range, rounded down: (110 + 140) / 2 = 125 and (140 + 255) /
	// 2 = 197. Indices 6 and 7 are refused, and the three fields keep the 0 set before the call.
	for (const M88 &c : {M88{0, 0, 0, 50, 25}, M88{3, 0, 110, 140, 125}, M88{5, 0, 140, 255, 197},
			     M88{6, E1000_ERR_PHY, 0, 0, 0}, M88{7, E1000_ERR_PHY, 0, 0, 0}}) {
		SCOPED_TRACE(c.index);
		hw.phy.min_cable_length = hw.phy.max_cable_length = hw.phy.cable_length = 0;
		g_phy = {{M88E1000_PHY_SPEC_STATUS, u16(c.index << 7)}};
		EXPECT_EQ(e1000_get_cable_length_m88(&hw), c.ret);
		EXPECT_EQ(hw.phy.min_cable_length, c.min);
		EXPECT_EQ(hw.phy.max_cable_length, c.max);
		EXPECT_EQ(hw.phy.cable_length, c.len);
	}
	/* Indices 10, 20, 30, 40: entries 8, 6, 38, 37. */
	g_phy = {{0x11b1, 0x1400}, {0x12b1, 0x2800}, {0x14b1, 0x3c00}, {0x18b1, 0x5000}};
	// The index is the register value >> 9, so 0x1400 is 10. The smallest and largest of the four
	// entries, 6 and 38, are dropped, and (8 + 37) / 2 = 22. The range is 15 to either side, 7 to
	// 37.
	EXPECT_EQ(e1000_get_cable_length_igp_2(&hw), 0);
	EXPECT_EQ(hw.phy.min_cable_length, 7);
	EXPECT_EQ(hw.phy.max_cable_length, 37);
	EXPECT_EQ(hw.phy.cable_length, 22);
	// The low nine bits are not part of the index, so 0x01ff is index 0, which is not a usable
	// reading. One such channel fails the whole call.
	g_phy[0x12b1] = 0x01ff; /* index 0 */
	EXPECT_EQ(e1000_get_cable_length_igp_2(&hw), E1000_ERR_PHY);
	g_phy = {{0x11b1, 112 << 9}, {0x12b1, 112 << 9}, {0x14b1, 112 << 9}, {0x18b1, 112 << 9}};
	EXPECT_EQ(e1000_get_cable_length_igp_2(&hw), 0) << "the last entry is in the table";
	EXPECT_EQ(hw.phy.cable_length, 124);
	// The length starts at bit 2: 0x03fc >> 2 = 0xff is refused as a length, while 25 << 2 reads
	// as 25.
	g_phy = {{0x1f, 0x03fc}};
	EXPECT_EQ(e1000_get_cable_length_82577(&hw), E1000_ERR_PHY);
	g_phy = {{0x1f, 25 << 2}};
	EXPECT_EQ(e1000_get_cable_length_82577(&hw), 0);
	EXPECT_EQ(hw.phy.cable_length, 25);
}

TEST(E1000Phy, LinkTestWaitsAndReads)
{
	ovx::model::VirtualClock clock;
	e1000_hw hw = {};
	hw.phy.ops.read_reg = fake_phy_read;
	bool link = true;
	g_phy = {{PHY_STATUS, 0}};
	// 1500 / 1000 drops the half, and all three attempts wait, the last one too, so the clock
	// shows 3000 us and not 2000 or 4500.
	EXPECT_EQ(e1000_phy_has_link_generic(&hw, 3, 1500, &link), 0);
	EXPECT_FALSE(link);
	EXPECT_EQ(clock.now_us(), 3000u) << "1500 us is one whole millisecond per attempt";
	g_phy = {{PHY_STATUS, MII_SR_LINK_STATUS}};
	EXPECT_EQ(e1000_phy_has_link_generic(&hw, 1, 0, &link), 0);
	EXPECT_TRUE(link);
	// link is still true from the call before, so false shows that it is written even when nothing
	// is read. The return value is success, so a caller has to look at link as well.
	EXPECT_EQ(e1000_phy_has_link_generic(&hw, 0, 0, &link), 0);
	EXPECT_FALSE(link) << "no attempts, no link";
}

/* The status table as the layer's contract gives it, transcribed apart
 * from the header: a wrong sign or number in either shows here. */
TEST(E1000Status, EveryNameHasItsTableValue)
{
	// value comes from the header and want is typed in here. Three codes are positive, 12, 14 and
	// 19, so a caller that tests for a negative result does not catch them.
	const struct {
		const char *name;
		s32 value, want;
	} table[] = {
		{"E1000_SUCCESS", E1000_SUCCESS, 0},
		{"E1000_ERR_NVM", E1000_ERR_NVM, -1},
		{"E1000_ERR_PHY", E1000_ERR_PHY, -2},
		{"E1000_ERR_CONFIG", E1000_ERR_CONFIG, -3},
		{"E1000_ERR_PARAM", E1000_ERR_PARAM, -4},
		{"E1000_ERR_MAC_INIT", E1000_ERR_MAC_INIT, -5},
		{"E1000_ERR_PHY_TYPE", E1000_ERR_PHY_TYPE, -6},
		{"E1000_ERR_RESET", E1000_ERR_RESET, -9},
		{"E1000_ERR_MASTER_PENDING", E1000_ERR_MASTER_PENDING, -10},
		{"E1000_ERR_HOST_IF_CMD", E1000_ERR_HOST_IF_CMD, -11},
		{"E1000_PHY_RESET_BLOCKED", E1000_PHY_RESET_BLOCKED, 12},
		{"E1000_ERR_SWFW_SYNC", E1000_ERR_SWFW_SYNC, -13},
		{"E1000_ERR_NOT_IMPLEMENTED", E1000_ERR_NOT_IMPLEMENTED, 14},
		{"E1000_ERR_MBX", E1000_ERR_MBX, -15},
		{"E1000_ERR_INVALID_ARG", E1000_ERR_INVALID_ARG, -16},
		{"E1000_ERR_NO_SPACE", E1000_ERR_NO_SPACE, -17},
		{"E1000_ERR_PBA_SECTION", E1000_ERR_PBA_SECTION, -18},
		{"E1000_ERR_I2C", E1000_ERR_I2C, 19},
		{"E1000_ERR_INVM_NOT_FOUND", E1000_ERR_INVM_NOT_FOUND, -20},
	};
	for (const auto &t : table)
		EXPECT_EQ(t.value, t.want) << t.name;
}

/* Every way of taking the software/firmware semaphore fails with -13,
 * whether firmware holds the resource bit or the hardware semaphore in
 * front of it never comes free. */
TEST_F(E1000Window, EverySemaphoreAcquireFailsWithMinus13)
{
	ovx::model::VirtualClock clock;
	// word_size also sets how long the hardware semaphore is waited for: on the i210 path, 64
	// gives 65 polls of 50 us.
	hw_.nvm.word_size = 64;
	auto i2c_read = [](e1000_hw *hw) {
		u8 v;
		return e1000_read_i2c_byte_generic(hw, 6, 0xa0, &v);
	};
	auto i2c_write = [](e1000_hw *hw) { return e1000_write_i2c_byte_generic(hw, 6, 0xa0, 1); };
	// acquire is the function under test; mac_sync goes into the MAC slot, for the paths that
	// reach their semaphore through it.
	const struct {
		const char *what;
		s32 (*mac_sync)(e1000_hw *, u16);
		s32 (*acquire)(e1000_hw *);
	} paths[] = {
		{"82575 resource", e1000_acquire_swfw_sync_82575,
		 [](e1000_hw *hw) { return e1000_acquire_swfw_sync_82575(hw, E1000_SWFW_PHY0_SM); }},
		{"82575 NVM", e1000_acquire_swfw_sync_82575, e1000_acquire_nvm_82575},
		{"82575 PHY", e1000_acquire_swfw_sync_82575, e1000_acquire_phy_82575},
		{"82575 I2C read", e1000_acquire_swfw_sync_82575, i2c_read},
		{"82575 I2C write", e1000_acquire_swfw_sync_82575, i2c_write},
		{"i210 resource", e1000_acquire_swfw_sync_i210,
		 [](e1000_hw *hw) { return e1000_acquire_swfw_sync_i210(hw, E1000_SWFW_EEP_SM); }},
		{"i210 NVM", e1000_acquire_swfw_sync_i210, e1000_acquire_nvm_i210},
		{"80003es2lan resource", e1000_acquire_swfw_sync_80003es2lan,
		 [](e1000_hw *hw) { return e1000_acquire_swfw_sync_80003es2lan(hw, E1000_SWFW_PHY0_SM); }},
		{"80003es2lan NVM", e1000_acquire_swfw_sync_80003es2lan, e1000_acquire_nvm_80003es2lan},
		{"80003es2lan PHY", e1000_acquire_swfw_sync_80003es2lan, e1000_acquire_phy_80003es2lan},
	};
	for (const auto &p : paths) {
		hw_.mac.ops.acquire_swfw_sync = p.mac_sync;
		hw_.mac.ops.release_swfw_sync = nullptr;
		/* Firmware holds every resource. */
		reg(SW_SEMAPHORE) = 0;
		// Firmware's claims are the high 16 bits. The hardware semaphore is free here, so the
		// acquire gets past it and fails on the resource; the unchanged value shows that no
		// software bit was set in the low half.
		reg(SWFW_SYNC) = 0xffffu << 16;
		EXPECT_EQ(p.acquire(&hw_), -13) << p.what << ": firmware holds the resource";
		EXPECT_EQ(reg(SWFW_SYNC), 0xffffu << 16) << p.what << ": nothing taken";
		/* The hardware semaphore stays taken. */
		reg(SWFW_SYNC) = 0;
		// Nothing clears this bit in plain memory, so the wait runs out. semaphore_clear_once has
		// to be false, because with it set the i210 path would clear the bit once and succeed.
		reg(SW_SEMAPHORE) = SW_SEMAPHORE_SMBI;
		hw_.dev_spec._82575.semaphore_clear_once = false;
		EXPECT_EQ(p.acquire(&hw_), -13) << p.what << ": semaphore never free";
		EXPECT_EQ(reg(SWFW_SYNC), 0u) << p.what << ": nothing taken";
	}
}

} // namespace
