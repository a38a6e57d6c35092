/*
 * The 82598 and X540 variant models checked with their own code alone: the
 * variant rows, the 82598's analog window, nl PHY bridge and reset values,
 * the X540's semaphores, flash update and checksum on hand-made images.
 */
#include <gtest/gtest.h>

#include "ixgbe_model_module.h"
#include "ixgbe_model_regs.h"
#include "ixgbe_variant_model.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using namespace ovx::model;
namespace m9 = x82599;
namespace m8 = x82598;
namespace mx = x540;

struct Fixture {
	explicit Fixture(uint16_t device) : win(ixgbe_variant(device)->bar_len), m(win.regs(), device) {}
	uint32_t rd(uint32_t off) { return uint32_t(win.regs().read(off, 4)); }
	void wr(uint32_t off, uint32_t v) { win.regs().write(off, v, 4); }
	/* One clause-45 cycle of the MDIO master on PHY 0. */
	uint16_t mdio(unsigned op, unsigned dev, unsigned reg, uint16_t data = 0)
	{
		wr(m9::MSRWD, data);
		wr(m9::MSCA, reg | dev << m9::MSCA_DEV_SHIFT | m9::MSCA_OP_ADDR << m9::MSCA_OP_SHIFT | m9::MSCA_BUSY);
		wr(m9::MSCA, reg | dev << m9::MSCA_DEV_SHIFT | op << m9::MSCA_OP_SHIFT | m9::MSCA_BUSY);
		return uint16_t(rd(m9::MSRWD) >> 16);
	}
	RegWindow win;
	IxgbeVariantModel m;
};

TEST(IxgbeVariantModel, RowsOfEveryModelledId)
{
	struct Case {
		uint16_t device;
		IxgbeMac mac;
		IxgbeMedia media;
		IxgbeNvm nvm;
		IxgbeSync sync;
		IxgbePhyKind phy;
		bool own; /* a register file of its own */
	} cases[] = {
		{0x10F8, IxgbeMac::m82599, IxgbeMedia::backplane, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::none, false},
		{0x10FB, IxgbeMac::m82599, IxgbeMedia::sfp, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::none, false},
		{0x1558, IxgbeMac::m82599, IxgbeMedia::qsfp, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::none, false},
		{0x151C, IxgbeMac::m82599, IxgbeMedia::copper, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::tn, false},
		{0x10C6, IxgbeMac::m82598, IxgbeMedia::sfp, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::nl, true},
		{0x10DD, IxgbeMac::m82598, IxgbeMedia::cx4, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::none, true},
		{0x10C8, IxgbeMac::m82598, IxgbeMedia::copper, IxgbeNvm::spi, IxgbeSync::swsm, IxgbePhyKind::tn, true},
		{0x1528, IxgbeMac::x540, IxgbeMedia::copper, IxgbeNvm::flash, IxgbeSync::regsmp, IxgbePhyKind::internal, true},
		{0x1563, IxgbeMac::x550, IxgbeMedia::copper, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::internal, true},
		{0x15AB, IxgbeMac::x550em_x, IxgbeMedia::backplane, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::none, true},
		{0x15AC, IxgbeMac::x550em_x, IxgbeMedia::sfp, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::none, true},
		{0x15C2, IxgbeMac::x550em_a, IxgbeMedia::backplane, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::none, true},
		{0x15C6, IxgbeMac::x550em_a, IxgbeMedia::backplane, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::none, true},
		{0x15C7, IxgbeMac::x550em_a, IxgbeMedia::backplane, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::none, true},
		{0x15E4, IxgbeMac::x550em_a, IxgbeMedia::copper, IxgbeNvm::shadow_ram, IxgbeSync::regsmp, IxgbePhyKind::none, true},
	};
	for (const Case &c : cases) {
		const IxgbeVariantRow *r = ixgbe_variant(c.device);
		ASSERT_NE(r, nullptr) << std::hex << c.device;
		EXPECT_EQ(r->mac, c.mac) << std::hex << c.device;
		EXPECT_EQ(r->media, c.media) << std::hex << c.device;
		EXPECT_EQ(r->nvm, c.nvm) << std::hex << c.device;
		EXPECT_EQ(r->sync, c.sync) << std::hex << c.device;
		EXPECT_EQ(r->phy, c.phy) << std::hex << c.device;
		EXPECT_EQ(r->declare != nullptr, c.own) << std::hex << c.device;
		EXPECT_EQ(r->functions, 2u);
	}
	EXPECT_EQ(ixgbe_variant(0x1234), nullptr);
	/* An 82599 id is the card's, not a register-window variant. */
	RegWindow win;
	EXPECT_FALSE(IxgbeVariantModel(win.regs(), 0x10F8).ok());
}

TEST(IxgbeVariantModel, The82598AnalogWindowResetValuesAndNlBridge)
{
	Fixture f(0x10C6);
	ASSERT_TRUE(f.win.ok() && f.m.ok());
	/* Reset values: LAN id 0, KX4 negotiation with both speeds, the bits the driver clears. */
	EXPECT_EQ(f.rd(m9::STATUS), 0u);
	EXPECT_EQ(f.rd(m9::AUTOC), 6u << 13 | m9::AUTOC_KX | m9::AUTOC_KX4);
	EXPECT_EQ(f.rd(m8::PCIE_CONTROL), m8::PCIE_CONTROL_RESEND);
	EXPECT_EQ(f.rd(m8::DCA_TXCTRL0 + 4 * 15), m8::DCA_TXCTRL_WRO);
	EXPECT_EQ(f.rd(m8::DCA_RXCTRL0), m8::DCA_RXCTRL_RO);
	EXPECT_EQ(f.rd(m9::EEC) & m9::EEC_PRES, m9::EEC_PRES);
	EXPECT_EQ(f.win.regs().name(m8::VLAN_QUEUE_INDEX0 + 0x200 * 3 + 4 * 127), "VLAN_QUEUE_INDEX[511]");

	/* Analog: a write stores the byte, a read command shows it in the low byte. */
	f.wr(m8::ATLASCTL, 0x24u << 8 | 0x10);
	f.wr(m8::ATLASCTL, m8::ATLASCTL_READ | 0x24u << 8);
	EXPECT_EQ(f.rd(m8::ATLASCTL) & 0xFF, 0x10u);
	EXPECT_EQ(f.m.analog[0x24], 0x10);
	EXPECT_EQ(f.m.analog_writes.size(), 2u);

	/* The nl PHY: id, link registers, and the bridge reading the module. */
	sfp_module(*f.m.module(), SfpKind::sr, m9::SFF_VENDOR_OUI_MAKER);
	f.m.module()->mem[0x30] = 0xC3;
	EXPECT_EQ(f.mdio(m9::MSCA_OP_READ, 1, 2), m8::NL_PHY_ID >> 16);
	EXPECT_EQ(f.mdio(m9::MSCA_OP_READ, 1, m8::NL_LINK) & 1, 1);
	f.mdio(m9::MSCA_OP_WRITE, 1, m8::NL_I2C_ADDR, 0xA030 | m8::NL_I2C_READ);
	EXPECT_EQ(f.mdio(m9::MSCA_OP_READ, 1, m8::NL_I2C_STAT), m8::NL_I2C_PASS);
	EXPECT_EQ(f.mdio(m9::MSCA_OP_READ, 1, m8::NL_I2C_DATA), 0xC300);
	f.m.knobs.bridge_status = 2;
	f.mdio(m9::MSCA_OP_WRITE, 1, m8::NL_I2C_ADDR, 0xA030 | m8::NL_I2C_READ);
	EXPECT_EQ(f.mdio(m9::MSCA_OP_READ, 1, m8::NL_I2C_STAT), 2);

	/* A function reset: AUTOC back, RAR 0 the station, counted. */
	f.wr(m9::AUTOC, 0);
	f.wr(m9::CTRL, m9::CTRL_RST);
	EXPECT_EQ(f.rd(m9::CTRL), 0u);
	EXPECT_EQ(f.m.resets, 1u);
	EXPECT_EQ(f.rd(m9::AUTOC), 6u << 13 | m9::AUTOC_KX | m9::AUTOC_KX4);
	EXPECT_EQ(f.rd(m9::RAL0 + 4) & m9::RAH_AV, m9::RAH_AV);

	Fixture cx4(0x10DD);
	EXPECT_EQ(cx4.rd(m9::AUTOC), 1u << 13 | 2u << 7) << "10 Gb/s without negotiation, medium CX4";
}

TEST(IxgbeVariantModel, TheX540SemaphoresFlashAndChecksum)
{
	VirtualClock clock;
	Fixture f(0x1528);
	ASSERT_TRUE(f.m.ok());
	/* The driver semaphore and the sync word's lock: a read that finds them clear takes them. */
	EXPECT_EQ(f.rd(mx::SW_SEMAPHORE) & 1, 0u);
	EXPECT_EQ(f.rd(mx::SW_SEMAPHORE) & 1, 1u);
	EXPECT_EQ(f.rd(mx::SWFW_SYNC) & mx::SWFW_REGSMP, 0u);
	EXPECT_EQ(f.rd(mx::SWFW_SYNC) & mx::SWFW_REGSMP, mx::SWFW_REGSMP);
	f.wr(mx::SWFW_SYNC, 0x1);
	EXPECT_EQ(f.m.sync(), 0x1u) << "a write stores the bits and gives the lock back";
	f.m.fw_hold(0x20);
	f.wr(mx::SWFW_SYNC, 0);
	EXPECT_EQ(f.m.sync(), 0x20u) << "firmware's bits stay";
	f.m.fw_release(0x20);

	/* The image the model starts with carries its own checksum. */
	EXPECT_EQ(f.m.eeprom()[0x3F], IxgbeVariantModel::checksum(f.m.eeprom(), IxgbeMac::x540));

	/* Flash: done until a request; a request commits the shadow and is done after N reads. */
	f.m.knobs.fludone_reads = 2;
	EXPECT_NE(f.rd(m9::EEC) & mx::EEC_FLUDONE, 0u);
	EXPECT_NE(f.rd(m9::EEC) & mx::EEC_SEC1VAL, 0u);
	f.m.eeprom()[5] = 0x5555;
	f.wr(m9::EEC, f.rd(m9::EEC) | mx::EEC_FLUP);
	EXPECT_EQ(f.m.flash_requests, 1u);
	EXPECT_EQ(f.m.nvm().flash[5], 0x5555);
	EXPECT_EQ(f.rd(m9::EEC) & mx::EEC_FLUDONE, 0u);
	EXPECT_EQ(f.rd(m9::EEC) & mx::EEC_FLUDONE, 0u);
	EXPECT_NE(f.rd(m9::EEC) & mx::EEC_FLUDONE, 0u);
	EXPECT_EQ((f.rd(m9::EEC) >> m9::EEC_SIZE_SHIFT) & 0xF, 5u) << "2048 words";

	/* The X540's checksum on a hand-made image: words 0-0x3E, sections but 4 and 5,
	 * a section reaching the end left out. */
	std::vector<uint16_t> w(0x80, 0);
	w[0x01] = 0x1000;
	w[0x03] = 0x40; /* 2 words: summed */
	w[0x40] = 2;
	w[0x41] = 0x0100;
	w[0x42] = 0x0020;
	w[0x04] = 0x50; /* not summed as a section */
	w[0x50] = 1;
	w[0x51] = 0x7777;
	w[0x06] = 0x7C; /* 0x7C + 3 = 0x7F: inside */
	w[0x7C] = 3;
	w[0x7D] = 0x0003;
	w[0x07] = 0x7D; /* 0x7D + 3 = 0x80: reaches the end, left out */
	const uint16_t sum = uint16_t(0x1000 + 0x40 + 0x50 + 0x7C + 0x7D + 0x0100 + 0x0020 + 0x0003);
	EXPECT_EQ(IxgbeVariantModel::checksum(w, IxgbeMac::x540), uint16_t(0xBABA - sum));
	/* The 82598's reading sums every section of 0x3-0xE. */
	w[0x07] = 0;
	const uint16_t sum8 = uint16_t(sum - 0x7D + 0x7777);
	EXPECT_EQ(IxgbeVariantModel::checksum(w, IxgbeMac::m82598), uint16_t(0xBABA - sum8));
}

} // namespace

namespace {

namespace m5 = x550;

/* A firmware command written into the window by hand; the status byte of the reply. */
uint8_t command(Fixture &f, const std::vector<uint8_t> &cmd)
{
	for (size_t i = 0; i < cmd.size(); i += 4) {
		uint32_t w = 0;
		for (size_t b = 0; b < 4 && i + b < cmd.size(); b++)
			w |= uint32_t(cmd[i + b]) << (8 * b);
		f.wr(m9::FLEX_MNG + uint32_t(i), w);
	}
	f.wr(m9::HICR, f.rd(m9::HICR) | m9::HICR_C);
	return uint8_t(f.rd(m9::FLEX_MNG) >> 16);
}

TEST(IxgbeVariantModel, X550FirmwareAndSideband)
{
	Fixture f(0x15C6);
	ASSERT_TRUE(f.win.ok() && f.m.ok());
	/* The shadow RAM's checksum as the family computes it: 0xBABA less
	 * words 0-0x41 without 0x3F when every pointer is 0xFFFF. */
	std::vector<uint16_t> w(2048, 0);
	for (unsigned i = 0; i < 0x42; i++)
		w[i] = uint16_t(i + 1);
	for (unsigned p = 0x2; p <= 0xE; p++)
		w[p] = 0xFFFF;
	uint16_t sum = 0;
	for (unsigned i = 0; i < 0x42; i++)
		if (i != 0x3F)
			sum = uint16_t(sum + w[i]);
	EXPECT_EQ(IxgbeVariantModel::checksum(w, IxgbeMac::x550em_a), uint16_t(0xBABA - sum));
	EXPECT_EQ(f.m.eeprom()[0x3F], IxgbeVariantModel::checksum(f.m.eeprom(), IxgbeMac::x550em_a));

	/* A read of two words at word 0x10: the words from the fourth word of the window. */
	f.m.eeprom()[0x10] = 0x1111;
	f.m.eeprom()[0x11] = 0x2222;
	EXPECT_EQ(command(f, {m5::CMD_SR_READ, 0, 6, 0xFF, 0, 0, 0, 0x20, 0, 4}), 1);
	EXPECT_EQ(f.rd(m5::REPLY_DATA), 0x22221111u);
	/* Past the end: 0xFFFF. */
	EXPECT_EQ(command(f, {m5::CMD_SR_READ, 0, 6, 0xFF, 0, 0, 0x10, 0, 0, 2}), 1);
	EXPECT_EQ(f.rd(m5::REPLY_DATA) & 0xFFFF, 0xFFFFu);
	/* The token: two repeats asked, then granted. */
	f.m.knobs.token_retries = 2;
	const std::vector<uint8_t> token = {m5::CMD_TOKEN, 2, 0, 0xFF, 0, 0, 0, 0};
	EXPECT_EQ(command(f, token), m5::TOKEN_RETRY);
	EXPECT_EQ(command(f, token), m5::TOKEN_RETRY);
	EXPECT_EQ(command(f, token), m5::TOKEN_GRANTED);
	EXPECT_TRUE(f.m.token_held);

	/* The register sideband: busy for 2 reads, then the value; error bits on request. */
	f.m.sideband[0x42 | 1u << 28] = 0xDEADBEEF;
	f.m.knobs.sb_busy_reads = 2;
	f.wr(m5::SB_CTRL, 0x42 | 1u << 28);
	EXPECT_NE(f.rd(m5::SB_CTRL) & m5::SB_BUSY, 0u);
	EXPECT_NE(f.rd(m5::SB_CTRL) & m5::SB_BUSY, 0u);
	EXPECT_EQ(f.rd(m5::SB_CTRL) & (m5::SB_BUSY | m5::SB_ERROR), 0u);
	EXPECT_EQ(f.rd(m5::SB_DATA), 0xDEADBEEFu);
	f.m.knobs.sb_busy_reads = 0;
	f.m.knobs.sb_error = true;
	f.wr(m5::SB_CTRL, 0x42);
	EXPECT_EQ(f.rd(m5::SB_CTRL) & m5::SB_ERROR, m5::SB_ERROR);
}


TEST(IxgbeVariantModel, X550FirmwarePhyAndRetimer)
{
	/* Activity 7 on the firmware PHY: the speeds and the id's high half in
	 * word 0, the id's bits 4-15 and the revision in word 1, big-endian
	 * from reply byte 4. */
	Fixture f(0x15E4);
	ASSERT_TRUE(f.win.ok() && f.m.ok());
	f.m.fw_phy.speeds = 0x24;
	f.m.fw_phy.id = 0x12345670;
	f.m.fw_phy.revision = 3;
	std::vector<uint8_t> act(24, 0);
	act[0] = m5::CMD_PHY_ACTIVITY;
	act[1] = 20;
	act[3] = 0xFF;
	act[6] = uint8_t(m5::ACT_GET_PHY_INFO);
	EXPECT_EQ(command(f, act), 1);
	EXPECT_EQ(f.rd(m9::FLEX_MNG + 4), 0x24003412u); /* bytes 12 34 00 24 */
	EXPECT_EQ(f.rd(m9::FLEX_MNG + 8), 0x73560000u); /* bytes 00 00 56 73 */
	/* Busy answers first, then done; activity 3 answers the link word. */
	f.m.knobs.fw_phy_busy = 1;
	f.m.fw_phy.link_info = m5::LINK_INFO_OVERTEMP;
	act[6] = uint8_t(m5::ACT_GET_LINK_INFO);
	EXPECT_EQ(command(f, act), 2);
	EXPECT_EQ(command(f, act), 1);
	EXPECT_EQ(f.rd(m9::FLEX_MNG + 4), 0x00000002u); /* bytes 02 00 00 00: bit 25 */
	const std::vector<uint16_t> seen = {7, 3, 3};
	EXPECT_EQ(f.m.fw_phy.activities, seen);

	/* The retimer of 0x15AC: a pulse of the expander's bit 1 reloads it. */
	Fixture x(0x15AC);
	ASSERT_TRUE(x.m.ok() && x.m.i2c() != nullptr);
	std::shared_ptr<ovx::model::IxgbeRetimer> rt = x.m.retimer();
	rt->dev->regs[m5::RETIMER_SCRATCH] = 0x5AA5;
	rt->dev->regs[m5::RETIMER_ID_MSB] = 0;
	auto pe_write = [&](uint8_t reg, uint8_t v) {
		rt->expander->select(false);
		rt->expander->write(reg);
		rt->expander->write(v);
	};
	pe_write(m5::PE_OUTPUT, m5::PE_RESET_LINE); /* high: no pulse */
	EXPECT_EQ(rt->resets, 0u);
	pe_write(m5::PE_OUTPUT, 0);
	pe_write(m5::PE_OUTPUT, m5::PE_RESET_LINE);
	EXPECT_EQ(rt->resets, 1u);
	EXPECT_EQ(rt->dev->regs[m5::RETIMER_SCRATCH], 0);
	EXPECT_EQ(rt->dev->regs[m5::RETIMER_ID_MSB], 1);
	EXPECT_EQ(rt->dev->regs[m5::RETIMER_EFUSE] & 1, 1);
}

} // namespace
