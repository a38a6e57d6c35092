/*
 * The 82599 model checked with its own code alone: reset values and access
 * kinds of both functions and what they share, the EEPROM image builder
 * against the worked checksum, the SPI EEPROM behind the control register's
 * pins, the host-interface responder, and the link, reset, pin, analog
 * and MDIO side of the variants.
 */
#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ixgbe_model.h"
#include "ixgbe_model_queue_regs.h"
#include "model_clock.h"

namespace {

using namespace ovx::model::x82599;
using ovx::model::Ixgbe82599Card;
using ovx::model::IxgbeImage;
using ovx::model::IxgbeImageOptions;
using ovx::model::RegFile;

// Each test gets a new tree and card, so knobs, semaphores and EEPROM contents do not carry over
// from one test to the next.
class IxgbeModel : public testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(card_.ok()); }
	RegFile &f(unsigned n) { return card_.function(n).regs(); }
	// Goes through the register's read hook and access kind, as a driver's read would; set and
	// count on the register file are the test's way in behind them.
	uint32_t rd(unsigned n, uint32_t off) { return uint32_t(f(n).read(off, 4)); }
	void wr(unsigned n, uint32_t off, uint32_t v) { f(n).write(off, v, 4); }

	// Declared before the card, because members are built in this order and the card's constructor
	// takes the tree.
	ovx_platform::FakePciTree tree_;
	Ixgbe82599Card card_{tree_, "0000:08:00.0", -1};
};

TEST_F(IxgbeModel, ResetValuesAndKinds)
{
	EXPECT_EQ(card_.count(), 2u);
	EXPECT_EQ(card_.function(1).fn().desc().addr, "0000:08:00.1");
	EXPECT_EQ(card_.function(0).fn().desc().device, 0x10F8);
	EXPECT_EQ(card_.function(0).fn().desc().bars[0].len, 512u * 1024);
	for (unsigned n = 0; n < 2; n++) {
		EXPECT_EQ(rd(n, STATUS), n << 2 | STATUS_GIO) << "LAN id of the function";
		EXPECT_EQ(rd(n, EEC), EEC_PRES | 2u << EEC_SIZE_SHIFT | EEC_CS) << "256 words, 8 address bits";
		EXPECT_EQ(rd(n, FWSM) & 0xE, 0u) << "no firmware mode";
		EXPECT_EQ(rd(n, MANC), 0u);
		EXPECT_EQ(rd(n, FACTPS), 0u);
		EXPECT_EQ(rd(n, HICR), HICR_EN);
		EXPECT_EQ(rd(n, FWSTS), FWSTS_FWRI);
		EXPECT_EQ(rd(n, RXPBSIZE0), 512u << 10);
		EXPECT_EQ(f(n).name(EERD), "EERD");
	}
	// The knobs belong to the card and are looked up at the read, so changing them after
	// construction shows in FACTPS.
	card_.knobs.lan_swap = true;
	card_.knobs.mng_clock_gated = true;
	EXPECT_EQ(rd(1, FACTPS), FACTPS_LFS | FACTPS_MNGCG);

	/* Kinds: read-only, write-1-to-clear, clear-on-read statistics. */
	wr(0, PCS1GLSTA, 0xFFFFFFFF);
	EXPECT_EQ(rd(0, PCS1GLSTA), 0u);
	// set gets past the read-only kind, which ignored the write just before.
	f(0).set(PCS1GLSTA, 0x10000);
	EXPECT_EQ(rd(0, PCS1GLSTA), 0x10000u) << "the test sets it";
	wr(0, FWSTS, FWSTS_FWRI);
	EXPECT_EQ(rd(0, FWSTS), 0u);
	for (const CounterRun &c : COUNTERS)
		for (uint32_t i = 0; i < c.count; i++) {
			const uint32_t off = c.first + i * c.stride;
			// When the register 4 bytes lower is the low half of a 36-bit counter, this one is its
			// high half and the two have to be tested together.
			if (off >= 4 && counter36_low(off - 4)) {
				/* A byte pair: the high word holds bits 32-35, its read clears both. */
				f(0).count(off - 4, 0x1300000005ull);
				// Of 0x1300000005 the low word shows 5, and of the upper 0x13 four bits remain,
				// which is 3. Reading the low word first must not clear the pair.
				ASSERT_EQ(rd(0, off - 4), 5u) << std::hex << off;
				ASSERT_EQ(rd(0, off), 3u) << std::hex << off;
				ASSERT_EQ(rd(0, off - 4), 0u) << std::hex << off;
				continue;
			}
			f(0).count(off, 5);
			ASSERT_EQ(rd(0, off), 5u) << std::hex << off;
			// A low half is not cleared by its own read, so the high half is read before the zero
			// is expected.
			if (counter36_low(off)) {
				ASSERT_EQ(rd(0, off + 4), 0u) << std::hex << off;
			}
			ASSERT_EQ(rd(0, off), 0u) << std::hex << off;
		}
	card_.knobs.module_present = false;
	EXPECT_EQ(rd(0, ESDP) & ESDP_SDP2, 0u);
	card_.knobs.module_present = true;
	EXPECT_EQ(rd(0, ESDP) & ESDP_SDP2, ESDP_SDP2);
}

TEST_F(IxgbeModel, SemaphoresAreSharedByBothFunctions)
{
	// The bit is set by reading it: this read returns the old 0 and leaves 1 for whoever reads
	// next, on either function.
	EXPECT_EQ(rd(0, SWSM) & SWSM_SMBI, 0u) << "free: the read takes it";
	EXPECT_EQ(rd(1, SWSM) & SWSM_SMBI, SWSM_SMBI) << "the other function sees it taken";
	wr(0, SWSM, SWSM_SMBI | SWSM_SWESMBI);
	EXPECT_EQ(rd(1, SWSM), SWSM_SMBI | SWSM_SWESMBI);
	wr(1, SWSM, 0);
	// Stands for another holder of bit 1. The write below still goes through, but the bit reads
	// back as 0, which is how a driver learns that it did not get it.
	card_.swesmbi_held = true;
	(void)rd(0, SWSM);
	wr(0, SWSM, SWSM_SMBI | SWSM_SWESMBI);
	EXPECT_EQ(rd(0, SWSM) & SWSM_SWESMBI, 0u) << "held: bit 1 does not latch";
	card_.swesmbi_held = false;
	wr(0, SWSM, 0);

	card_.fw_hold(0x1);
	// The firmware's claims sit five bits above the driver's: holding 0x1 shows as 0x20.
	EXPECT_EQ(rd(0, SW_FW_SYNC), 0x20u);
	wr(1, SW_FW_SYNC, 0x20 | 0x4);
	EXPECT_EQ(rd(0, SW_FW_SYNC), 0x24u) << "one word for both";
	wr(0, SW_FW_SYNC, 0xFFFFFFFF);
	EXPECT_EQ(rd(1, SW_FW_SYNC), 0x3FFu) << "ten bits";
}

TEST_F(IxgbeModel, MasterRequestsDrainAfterTheirReads)
{
	// The knob counts the STATUS reads that still show pending requests after the disable bit is
	// written, so the fourth read is the first without the bit.
	card_.knobs.gio_reads = 3;
	wr(0, CTRL, CTRL_GIO_DIS);
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(rd(0, STATUS) & STATUS_GIO) << i;
	EXPECT_FALSE(rd(0, STATUS) & STATUS_GIO);
	EXPECT_TRUE(rd(1, STATUS) & STATUS_GIO) << "per function";
	// A negative count means that the requests do not drain; 1000 reads stand in for a driver's
	// whole timeout.
	card_.knobs.gio_reads = -1;
	wr(1, CTRL, CTRL_GIO_DIS);
	for (int i = 0; i < 1000; i++)
		ASSERT_TRUE(rd(1, STATUS) & STATUS_GIO);

	// The same scheme for the receive security block: two reads not ready, then ready.
	card_.knobs.secrx_reads = 2;
	wr(0, SECRXCTRL, SECRXCTRL_RX_DIS);
	EXPECT_FALSE(rd(0, SECRXSTAT) & SECRXSTAT_RDY);
	EXPECT_FALSE(rd(0, SECRXSTAT) & SECRXSTAT_RDY);
	EXPECT_TRUE(rd(0, SECRXSTAT) & SECRXSTAT_RDY);
	card_.knobs.secrx_reads = -1;
	wr(1, SECRXCTRL, SECRXCTRL_RX_DIS);
	for (int i = 0; i < 100; i++)
		ASSERT_FALSE(rd(1, SECRXSTAT) & SECRXSTAT_RDY);
}

TEST(IxgbeModelImage, WorkedChecksumAndBuilderOptions)
{
	std::vector<uint16_t> w(256, 0);
	// Word 3 points to a section of length 2 at 0x40. The sum is 0x40 + 1 + 1 = 0x42, as the
	// length word is left out, and 0xBABA - 0x42 = 0xBA78.
	w[0x03] = 0x40;
	w[0x40] = 2;
	w[0x41] = 1;
	w[0x42] = 1;
	EXPECT_EQ(IxgbeImage::checksum(w), 0xBA78);
	w[0x0F] = 0x50; /* the firmware pointer is never summed */
	w[0x50] = 3;
	w[0x51] = 7;
	// Word 0x0F itself is among the summed words and lowers the result by its value 0x50; the
	// section it points to, with its 3 and 7, adds nothing.
	EXPECT_EQ(IxgbeImage::checksum(w), 0xBA78 - 0x50);

	IxgbeImage good = IxgbeImage::build();
	EXPECT_EQ(IxgbeImage::checksum(good.words), good.words[0x3F]);
	EXPECT_EQ(good.words[0x15], 0x1234);
	EXPECT_EQ(good.words[0x16], 0x5678);
	EXPECT_EQ(good.words[0x28], 0x60);
	IxgbeImageOptions o;
	o.bad_checksum = true;
	o.pba_block = true;
	IxgbeImage bad = IxgbeImage::build(o);
	EXPECT_NE(IxgbeImage::checksum(bad.words), bad.words[0x3F]);
	EXPECT_EQ(bad.words[0x15], 0xFAFA);
	o = IxgbeImageOptions();
	o.runaway_block = true;
	// A section that runs off the image makes the sum impossible, which is reported as -1 and not
	// as a checksum.
	EXPECT_EQ(IxgbeImage::checksum(IxgbeImage::build(o).words), -1);
}

/* The test's own SPI master on the EEC pins. */
struct SpiMaster {
	RegFile &r;
	uint32_t eec() { return uint32_t(r.read(EEC, 4)); }
	void put(uint32_t v) { r.write(EEC, v, 4); }
	// Chip select is active low, so selecting clears EEC_CS. Deselecting also drops the clock, so
	// that the next command starts with it low.
	void select(bool on) { put(on ? (eec() | EEC_REQ) & ~EEC_CS : (eec() | EEC_CS) & ~EEC_SK); }
	uint8_t xfer(uint8_t out)
	{
		uint8_t in = 0;
		for (int b = 7; b >= 0; b--) {
			// Starts from the register's present value, so the request and select bits survive
			// while data and clock are set anew.
			uint32_t v = eec() & ~(EEC_DI | EEC_SK);
			if (out >> b & 1)
				v |= EEC_DI;
			put(v);
			// The bit is set up while the clock is low and clocked in on the rising edge. The
			// answer is sampled while the clock is high, most significant bit first.
			put(v | EEC_SK);
			in = uint8_t(in << 1 | ((eec() & EEC_DO) ? 1 : 0));
			put(v);
		}
		return in;
	}
};

TEST_F(IxgbeModel, SpiEepromBehindTheControlPins)
{
	std::vector<uint16_t> &w = card_.eeprom();
	w[200] = 0xA55A;
	SpiMaster m{f(0)};
	m.select(true);
	EXPECT_TRUE(m.eec() & EEC_GNT) << "request granted";
	// Byte address 400 is 0x190. Its ninth bit does not fit the single address byte, so it travels
	// as bit 3 of the opcode: 0x03 becomes 0x0B, followed by 0x90.
	m.xfer(0x0B); /* read, address bit 8 set */
	m.xfer(uint8_t(400 & 0xFF));
	// The declarators run left to right, so lo gets the first byte. A word is stored low byte
	// first.
	const uint8_t lo = m.xfer(0), hi = m.xfer(0);
	m.select(false);
	EXPECT_EQ(uint16_t(hi << 8 | lo), 0xA55A) << "word 200: byte address 400";

	m.select(true);
	m.xfer(0x06); /* write enable */
	// The enable is a command of its own and has to be ended by a deselect before the write
	// command can begin.
	m.select(false);
	m.select(true);
	m.xfer(0x02);
	m.xfer(20);
	m.xfer(0x34);
	m.xfer(0x12);
	m.select(false);
	EXPECT_EQ(w[10], 0x1234);
	m.select(true);
	m.xfer(0x05);
	EXPECT_EQ(m.xfer(0) & 0x1, 0) << "status: ready";
	m.select(false);

	ovx::model::SpiEeprom &spi = card_.function(0).spi();
	// Four commands so far: the read, the write enable, the write and the status read.
	ASSERT_EQ(spi.log().size(), 4u);
	EXPECT_EQ(spi.log()[0].opcode, 0x0B);
	EXPECT_EQ(spi.log()[0].address, 400u);
	EXPECT_EQ(spi.log()[0].data, 2u);
	EXPECT_EQ(spi.log()[2].opcode, 0x02);
	EXPECT_EQ(spi.log()[2].address, 20u);
	// The streamed text is evaluated just when the check fails, so faults()[0] does not index an
	// empty list on success.
	EXPECT_TRUE(spi.faults().empty()) << spi.faults()[0];

	/* Malformed: a write after the enable was used up, a command cut mid-byte, an unknown opcode. */
	m.select(true);
	m.xfer(0x02);
	m.xfer(22);
	m.xfer(0xFF);
	m.select(false);
	EXPECT_EQ(w[11], 0) << "not enabled: nothing written";
	m.select(true);
	// A single clock pulse leaves the chip with one bit of an opcode when it is deselected.
	m.put(m.eec() | EEC_SK);
	m.put(m.eec() & ~EEC_SK);
	m.select(false);
	m.select(true);
	m.xfer(0x7F);
	m.select(false);
	// One fault for each of the three malformed commands above.
	EXPECT_EQ(spi.faults().size(), 3u);
}

TEST_F(IxgbeModel, SpiPagesWrapAndWritesTakeTheirTime)
{
	// With a virtual clock the write time passes when the test advances it, so the busy state can
	// be observed without waiting.
	ovx::model::VirtualClock clock;
	std::vector<uint16_t> &w = card_.eeprom();
	ovx::model::SpiEeprom &spi = card_.function(1).spi();
	SpiMaster m{f(1)};
	m.select(true);
	m.xfer(0x06);
	m.select(false);
	m.select(true);
	m.xfer(0x02);
	// Byte address 120 is in the page of bytes 64 to 127. Bytes 1 to 8 fill 120 to 127, and bytes
	// 9 and 10 wrap to 64 and 65, which is word 32.
	m.xfer(2 * 60);
	for (int i = 0; i < 10; i++) /* 5 words from word 60: the 64-byte page ends at word 63 */
		m.xfer(uint8_t(i + 1));
	m.select(false);
	EXPECT_EQ(w[63], 0x0807);
	EXPECT_EQ(w[32], 0x0A09) << "the fifth word wrapped to the page's first";
	m.select(true);
	m.xfer(0x05);
	EXPECT_EQ(m.xfer(0) & 0x1, 1) << "busy";
	m.select(false);
	// The clock counts in microseconds, so this is 5 ms.
	clock.advance(5000);
	m.select(true);
	m.xfer(0x05);
	// The mask takes in the write-enable bit next to the busy bit: a finished write has to clear
	// both.
	EXPECT_EQ(m.xfer(0) & 0x3, 0) << "ready, the enable used up";
	m.select(false);
	EXPECT_TRUE(spi.faults().empty()) << spi.faults()[0];
}

TEST_F(IxgbeModel, HostInterfaceResponder)
{
	/* The driver-version command for port 1, version 1.2.3.4: checksum 0x13. */
	const uint32_t cmd[3] = {0x130005DD, 0x02030401, 0x00000001};
	// The buffer is filled before HICR_C is written, because that bit starts the command on what
	// the buffer then holds.
	auto send = [&](const uint32_t *c) {
		for (int i = 0; i < 3; i++)
			wr(0, FLEX_MNG + 4 * i, c[i]);
		wr(0, HICR, HICR_EN | HICR_C);
	};
	send(cmd);
	EXPECT_EQ(rd(0, HICR), HICR_EN | HICR_SV) << "done: command bit cleared, status valid";
	EXPECT_EQ((rd(0, FLEX_MNG) >> 16) & 0xFF, 1u) << "status 1";
	EXPECT_EQ((rd(0, FLEX_MNG) >> 8) & 0xFF, 0u);
	EXPECT_EQ(card_.host_if().commands(), 1u);
	// Four header bytes and the five payload bytes that the header's second byte announces. With
	// the checksum 0x13 these nine add up to 0x100, which is 0 in a byte.
	EXPECT_EQ(card_.host_if().last_command().size(), 9u);

	// A checksum one higher makes the nine bytes add up to 0x101, so the low byte is no longer 0.
	const uint32_t bad[3] = {0x140005DD, 0x02030401, 0x00000001};
	send(bad);
	EXPECT_NE((rd(0, FLEX_MNG) >> 16) & 0xFF, 1u) << "a wrong checksum is refused";

	card_.host_if().knobs.never = true;
	send(cmd);
	EXPECT_EQ(rd(0, HICR) & HICR_C, HICR_C) << "never completes";
	card_.host_if().knobs.never = false;
	// Drops the command bit left over from the command that did not complete, before the next case
	// starts.
	wr(0, HICR, HICR_EN);
	card_.host_if().knobs.disabled = true;
	wr(0, HICR, HICR_EN);
	EXPECT_EQ(rd(0, HICR) & HICR_EN, 0u);
}

} // namespace

namespace {

TEST(IxgbeModelLink, ResetRestartAndPartner)
{
	// Link changes are timed against this clock; it exists before the card and outlives it.
	ovx::model::VirtualClock clock;
	ovx_platform::FakePciTree tree;
	Ixgbe82599Card card(tree, "0000:09:00.0", -1);
	ASSERT_TRUE(card.ok());
	RegFile &r = card.function(1).regs();
	auto rd = [&](uint32_t off) { return uint32_t(r.read(off, 4)); };

	/* Power-on: backplane negotiation with every ability, RAR 0 the station address. */
	EXPECT_EQ(rd(AUTOC), 4u << AUTOC_LMS_SHIFT | AUTOC_KR | AUTOC_KX4 | AUTOC_KX);
	EXPECT_EQ(rd(LINKS), LINKS_KX_AN_COMP | LINKS_UP | LINKS_SPEED_10G);
	EXPECT_EQ(rd(RAL0), 0x0C211B00u);
	// The low half of the second register is the last two address bytes, with the fifth in the
	// lower one.
	EXPECT_EQ(rd(RAL0 + 4), 0x010Du | RAH_AV) << "function 1: last byte + 1";

	/* A restart (bit 12 and a new link mode): ANLP1 and the link after 8 ms. */
	r.write(AUTOC, (6u << AUTOC_LMS_SHIFT) | AUTOC_AN_RESTART | AUTOC_KX, 4);
	// Right after the restart both the negotiation state and the link have gone; they come back
	// with the clock, not with a number of reads.
	EXPECT_EQ(rd(ANLP1) & ANLP1_AN_STATE_MASK, 0u);
	EXPECT_EQ(rd(LINKS), 0u);
	clock.advance(8000);
	EXPECT_NE(rd(ANLP1) & ANLP1_AN_STATE_MASK, 0u);
	// The partner still offers everything, but the new AUTOC advertises just KX, so 1 Gb/s is the
	// best that both have.
	EXPECT_EQ(rd(LINKS), LINKS_KX_AN_COMP | LINKS_UP | LINKS_SPEED_1G) << "KX in common";
	r.write(AUTOC2, AUTOC2_LINK_DISABLE_MASK, 4);
	EXPECT_EQ(rd(LINKS), 0u) << "the disable bits drop it";
	r.write(AUTOC2, 0, 4);
	// The partner now offers KR alone while AUTOC still advertises KX. The link is worked out at
	// the read, so no restart is needed to lose it.
	card.knobs.partner = AUTOC_KR;
	EXPECT_EQ(rd(LINKS), 0u) << "nothing in common";
	card.knobs.partner_links = false;
	r.write(AUTOC, (4u << AUTOC_LMS_SHIFT) | AUTOC_AN_RESTART | AUTOC_KR, 4);
	clock.advance(8000);
	EXPECT_EQ(rd(LINKS), 0u);
	// Puts all knobs back to their defaults, the partner's abilities included, before the next
	// case.
	card.knobs = {};
	card.knobs.anlp1_ms = -1;
	r.write(AUTOC, (6u << AUTOC_LMS_SHIFT) | AUTOC_AN_RESTART, 4);
	clock.advance(1000000);
	EXPECT_EQ(rd(ANLP1) & ANLP1_AN_STATE_MASK, 0u) << "never";
	// The three restarts above; the writes to AUTOC2 are not counted.
	EXPECT_EQ(card.function(1).autoc_writes.size(), 3u);

	/* The device reset: bits clear, AUTOC back, RAR 0 reloaded; or bits that stay. */
	r.write(RAL0, 0, 4);
	r.write(CTRL, CTRL_RST, 4);
	// RAL0 was zeroed just before the reset so that its reload below is visible.
	EXPECT_EQ(rd(CTRL) & (CTRL_RST | CTRL_LNK_RST), 0u);
	EXPECT_EQ(rd(AUTOC), 4u << AUTOC_LMS_SHIFT | AUTOC_KR | AUTOC_KX4 | AUTOC_KX);
	EXPECT_EQ(rd(RAL0), 0x0C211B00u);
	EXPECT_EQ(rd(RXPBSIZE0), 512u << 10) << "packet-buffer sizes kept";
	card.knobs.reset_stuck = true;
	r.write(CTRL, CTRL_LNK_RST, 4);
	EXPECT_EQ(rd(CTRL) & CTRL_LNK_RST, CTRL_LNK_RST);
	// The stuck reset counts as well: the model saw the request even though the bit stays set.
	EXPECT_EQ(card.function(1).resets, 2u);
	card.knobs.reset_stuck = false;

	/* The analog window, the veto, a PHY on the MDIO table. */
	r.write(CORECTL, 0x2477, 4);
	// The read command names register 0x24 again, and the value 0x77 stored before comes back in
	// the low byte.
	r.write(CORECTL, CORECTL_READ | 0x2400, 4);
	EXPECT_EQ(rd(CORECTL) & 0xFF, 0x77u);
	// The log keeps the raw words, so the read command appears with its flag as 0x12400.
	EXPECT_EQ(card.function(1).analog_writes, (std::vector<uint32_t>{0x2477, 0x12400}));
	EXPECT_EQ(rd(MMNGC), 0u);
	card.knobs.mng_veto = true;
	EXPECT_EQ(rd(MMNGC), MMNGC_VETO);
	card.function(1).mdio().phy(3).set_id(0x00A19410);
	r.write(MSCA, 2u | 1u << MSCA_DEV_SHIFT | 3u << MSCA_PHY_SHIFT | MSCA_BUSY, 4);
	// An MDIO read takes two commands: the write above latches register 2, and this one fetches
	// it. Register 2 holds the upper half of the PHY's id, and the result is in the upper half of
	// MSRWD.
	r.write(MSCA, 2u | 1u << MSCA_DEV_SHIFT | 3u << MSCA_PHY_SHIFT | MSCA_OP_READ << MSCA_OP_SHIFT | MSCA_BUSY, 4);
	EXPECT_EQ(rd(MSCA) & MSCA_BUSY, 0u);
	EXPECT_EQ(rd(MSRWD) >> 16, 0x00A1u);
	r.write(MSCA, 2u | 1u << MSCA_DEV_SHIFT | 4u << MSCA_PHY_SHIFT | MSCA_OP_READ << MSCA_OP_SHIFT | MSCA_BUSY, 4);
	EXPECT_EQ(rd(MSRWD) >> 16, 0xFFFFu) << "no PHY at 4";
}

TEST(IxgbeModelPins, LaserModuleAndSharedBus)
{
	ovx::model::VirtualClock clock;
	ovx_platform::FakePciTree tree;
	Ixgbe82599Card sfp(tree, "0000:0b:00.0", -1, IxgbeImageOptions(), Ixgbe82599Card::sfp);
	Ixgbe82599Card qsfp(tree, "0000:0c:00.0", -1, IxgbeImageOptions(), Ixgbe82599Card::qsfp);
	ASSERT_TRUE(sfp.ok() && qsfp.ok());
	RegFile &r = sfp.function(0).regs();
	EXPECT_EQ(r.read(AUTOC, 4) & AUTOC_LMS_MASK, 3u << AUTOC_LMS_SHIFT) << "10 Gb/s serial";
	EXPECT_EQ(r.read(AUTOC2, 4), 2u << AUTOC2_SERIAL_SHIFT) << "SFI";
	EXPECT_TRUE(r.read(ESDP, 4) & ESDP_SDP2) << "a module in the cage";
	// Pulling the module changes the pin at once and takes the link with it.
	sfp.knobs.module_present = false;
	EXPECT_FALSE(r.read(ESDP, 4) & ESDP_SDP2);
	EXPECT_EQ(r.read(LINKS, 4), 0u);
	r.write(ESDP, ESDP_SDP3, 4);
	clock.advance(100);
	r.write(ESDP, 0, 4);
	// Each entry is a time and a level, so the 100 between the two entries is the length of the
	// pulse on the pin.
	ASSERT_EQ(sfp.function(0).laser.size(), 2u);
	EXPECT_TRUE(sfp.function(0).laser[0].second);
	EXPECT_EQ(sfp.function(0).laser[1].first - sfp.function(0).laser[0].first, 100u);

	RegFile &q = qsfp.function(1).regs();
	EXPECT_FALSE(q.read(ESDP, 4) & ESDP_SDP1) << "no request, no grant";
	// The request needs the pin driven as an output, so the direction bit is written with the
	// value. The grant then shows on the other pin.
	q.write(ESDP, ESDP_SDP0 | ESDP_SDP0_DIR, 4);
	EXPECT_TRUE(q.read(ESDP, 4) & ESDP_SDP1);
	// The grant is withdrawn while another holder has the bus, although the request is still being
	// driven.
	qsfp.knobs.other_holds_grant = true;
	EXPECT_FALSE(q.read(ESDP, 4) & ESDP_SDP1);
}

/* Both receive banks and the transmit bank; the legacy places of queues 0-15;
 * the enable bit's read-back after N reads or never; the device reset. */
TEST_F(IxgbeModel, QueueRegistersAndEnableHandshake)
{
	// The last register set of the second receive bank; its name is numbered within the bank.
	wr(0, RX_BANK1 + QUEUE_STRIDE * 63 + Q_RDT, 0x1FF);
	EXPECT_EQ(f(0).name(RX_BANK1 + QUEUE_STRIDE * 63 + Q_RDT), "RDT[63]");
	wr(0, SRRCTL_LEGACY + 4 * 15, 0x02000002);
	// Written at the legacy offset and read at the bank offset: both places must lead to the same
	// register.
	EXPECT_EQ(rd(0, RX_BANK0 + QUEUE_STRIDE * 15 + Q_SRRCTL), 0x02000002u) << "queue 15's legacy place";
	wr(0, TX_BANK + QUEUE_STRIDE * 127 + Q_TDWBAH, 0x12);
	EXPECT_EQ(rd(0, TX_BANK + QUEUE_STRIDE * 127 + Q_TDWBAH), 0x12u);

	struct Row {
		int reads;
		uint32_t reg;
		unsigned before; /* reads that still show the old bit */
	} rows[] = {
		{0, RX_BANK0 + Q_RXDCTL, 0},
		{3, RX_BANK1 + QUEUE_STRIDE * 2 + Q_RXDCTL, 3},
		{2, TX_BANK + QUEUE_STRIDE * 100 + Q_TXDCTL, 2},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.reg);
		card_.knobs.queue_enable_reads = r.reads;
		for (bool on : {true, false}) {
			// 0x20 stands for the register's other bits, which must read back at once; just the
			// enable bit lags.
			wr(0, r.reg, (on ? XDCTL_ENABLE : 0) | 0x20);
			// With three delayed reads, the first three show the previous enable state and the
			// fourth the new one. Switching off lags in the same way as switching on.
			for (unsigned i = 0; i < r.before; i++)
				EXPECT_EQ(rd(0, r.reg), (on ? 0 : XDCTL_ENABLE) | 0x20) << i;
			EXPECT_EQ(rd(0, r.reg), (on ? XDCTL_ENABLE : 0) | 0x20);
			// A second read makes sure that the new state holds once it has appeared.
			EXPECT_EQ(rd(0, r.reg), (on ? XDCTL_ENABLE : 0) | 0x20);
		}
	}
	card_.knobs.queue_enable_reads = -1;
	wr(1, TX_BANK + Q_TXDCTL, XDCTL_ENABLE);
	for (unsigned i = 0; i < 50; i++)
		ASSERT_EQ(rd(1, TX_BANK + Q_TXDCTL), 0u) << "never";

	// Array registers are touched at a far index, so a reset that stops short of the end would
	// leave 0xA5 behind.
	for (uint32_t off : {MRQC, RETA0 + 4 * 31, RSSRK0 + 36, PSRTYPE16 + 4 * 47, VMOLR0 + 4 * 63, MTQC, RDRXCTL})
		wr(0, off, 0xA5);
	wr(0, CTRL, CTRL_RST);
	for (uint32_t off : {MRQC, RETA0 + 4 * 31, RSSRK0 + 36, PSRTYPE16 + 4 * 47, VMOLR0 + 4 * 63, MTQC, RDRXCTL,
			     RX_BANK1 + QUEUE_STRIDE * 63 + Q_RDT, RX_BANK0 + QUEUE_STRIDE * 15 + Q_SRRCTL})
		EXPECT_EQ(rd(0, off), 0u) << off;
	EXPECT_EQ(rd(1, TX_BANK + Q_TXDCTL), 0u) << "function 1 was not reset";
}

} // namespace

namespace {

/* The interrupt block: EICR latches and clears on read, EIMS sets and
 * EIMC clears the mask (the extended queue masks alike), a cause reaches
 * the line only while unmasked, and the link partner's carrier latches
 * cause 20 when the link the driver reads changes, after the negotiation
 * delay when the carrier comes back. */
TEST(IxgbeModelInterrupts, CausesMasksAndTheLinkPartner)
{
	ovx::model::VirtualClock clock;
	ovx_platform::FakePciTree tree;
	Ixgbe82599Card card(tree, "0000:0a:00.0", -1);
	ASSERT_TRUE(card.ok());
	auto &fn = card.function(0);
	RegFile &r = fn.regs();
	auto rd = [&](uint32_t off) { return uint32_t(r.read(off, 4)); };
	auto wr = [&](uint32_t off, uint32_t v) { r.write(off, v, 4); };

	// Writing EICS raises causes by software, which latches them in EICR whether they are masked
	// or not.
	wr(EICS, 0x5);
	EXPECT_EQ(rd(EICR), 0x5u);
	EXPECT_EQ(rd(EICR), 0u) << "read to clear";
	wr(EIMS, 0x00100003);
	wr(EIMS, 0x4);
	EXPECT_EQ(rd(EIMS), 0x00100007u) << "mask bits add up";
	wr(EIMC, 0x2);
	EXPECT_EQ(rd(EIMS), 0x00100005u);
	// The extended masks set and clear separately from EIMS: 0xF0 without 0x30 leaves 0xC0.
	wr(EIMS_EX0 + 4, 0xF0);
	wr(EIMC_EX0 + 4, 0x30);
	EXPECT_EQ(rd(EIMS_EX0 + 4), 0xC0u);
	EXPECT_EQ(rd(EIMC), 0u) << "write-only";

	/* No line without a face: what was raised is still latched. */
	const unsigned before = fn.interrupts;
	// The mask is 0x00100005 by now, so bit 1 is latched but not signalled.
	fn.raise(1u << 1);
	EXPECT_EQ(fn.interrupts, before) << "cause 1 is masked";
	EXPECT_EQ(rd(EICR), 0x2u);

	EXPECT_EQ(rd(LINKS) & LINKS_UP, LINKS_UP);
	fn.set_carrier(false);
	EXPECT_EQ(rd(LINKS), 0u);
	// Losing the carrier takes effect with no delay and latches the link cause straight away.
	EXPECT_EQ(rd(EICR), EICR_LSC);
	// From here on a returning carrier needs 50 ms before the link is up, and the cause is latched
	// at that moment and not when the carrier returns.
	fn.negotiation_ms = 50;
	fn.set_carrier(true);
	EXPECT_EQ(rd(LINKS), 0u) << "negotiating";
	EXPECT_EQ(rd(EICR), 0u);
	clock.advance(50000);
	EXPECT_EQ(rd(LINKS) & LINKS_UP, LINKS_UP);
	EXPECT_EQ(rd(EICR), EICR_LSC);
	// The carrier is already on, so the link the driver reads stays the same and no cause may be
	// latched.
	fn.set_carrier(true);
	EXPECT_EQ(rd(EICR), 0u) << "no change, no cause";
}

} // namespace
