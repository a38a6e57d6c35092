/* The pieces of the model kit on their own: register names and variant
 * reset values, the PHYs and their link partner, the NVM slaves. */
#include <vector>

#include <gtest/gtest.h>

#include "model_clock.h"
#include "model_nvm.h"
#include "model_phy.h"
#include "model_regs.h"
#include "model_script.h"

namespace {

using namespace ovx::model;

TEST(ModelKit, NamesAndAVariantsResetValue)
{
	std::vector<uint8_t> mem(0x1000);
	RegFile r(mem.data(), mem.size());
	unsigned writes = 0;
	// The last argument, 0x40, is the write mask: a driver write changes only that bit. The first
	// callback alters what a read returns, not what is stored.
	r.declare(named("EECD", 0x10, RegKind::rw, 0x100, 1, 4, 0x40),
		  [](RegFile &, uint32_t, uint32_t v) { return (v & 0x40) ? v | 0x80 : v; },
		  [&](RegFile &, uint32_t, uint32_t, uint32_t) { writes++; });
	// Four registers 0x40 apart, so 0x898 lies 0x80 past the base and is described as index 2.
	r.declare(named("RDT", 0x818, RegKind::rw, 0, 4, 0x40));
	EXPECT_EQ(r.describe(0x10), "0x00010 (EECD)");
	EXPECT_EQ(r.describe(0x818 + 0x80), "0x00898 (RDT[2])");
	EXPECT_EQ(r.describe(0x20), "0x00020") << "undeclared";

	r.set_reset(0x10, 0x300);
	EXPECT_EQ(r.get(0x10), 0x300u) << "applied at once";
	// Only bit 0x40 gets through the mask: 0x300 becomes 0x340, and the read callback adds 0x80,
	// giving 0x3c0.
	r.write(0x10, 0x40, 4);
	EXPECT_EQ(r.read(0x10, 4), 0x3c0u) << "the mask and the read callback stay";
	EXPECT_EQ(writes, 1u) << "and the write callback";
	r.reset();
	EXPECT_EQ(r.get(0x10), 0x300u) << "the variant's value at every reset";
	{
		// The step wants bit 0 set, so the write of 0 fails it and the report has to describe the
		// register.
		Script s(r, {ScriptStep::write(0x10, 1, 1)});
		r.write(0x10, 0, 4);
		EXPECT_NE(s.report().find("write 0x00010 (EECD) of"), std::string::npos) << s.report();
	}
	EXPECT_EQ(r.name(0x10), "EECD") << "a script's unnamed declaration keeps the name";
}

TEST(ModelKit, Clause22LinkPartnerOnTheVirtualClockAndCarrier)
{
	VirtualClock clock;
	unsigned changes = 0;
	Clause22Phy phy(0x01410c00, [&] { changes++; });
	EXPECT_FALSE(phy.link()) << "negotiating since the power-on reset";
	// Set before the restart below, which is the negotiation timed at 1000 us: still down at 999,
	// up at 1000.
	phy.autoneg_us = 1000;
	// Bit 12 enables auto-negotiation and bit 9 restarts it.
	phy.write(0, 0x1200);
	clock.advance(999);
	EXPECT_FALSE(phy.link());
	clock.advance(1);
	ASSERT_TRUE(phy.link());
	EXPECT_EQ(phy.speed(), 1000u);
	EXPECT_EQ(phy.read(1) & 0x4, 0) << "the link bit latched low until read once";
	// The second read shows the present state: link up (0x4) and negotiation complete (0x20).
	EXPECT_EQ(phy.read(1) & 0x24, 0x24);

	phy.partner_gig = 0; /* a 10/100 partner */
	// 100BASE-TX full (0x100) and half (0x80) duplex. Register 5 later shows these with the
	// acknowledge bit 0x4000, hence 0x4180.
	phy.partner_adv = 0x0180;
	phy.write(0, 0x1200);
	EXPECT_FALSE(phy.link());
	clock.advance(999);
	EXPECT_FALSE(phy.link());
	clock.advance(1);
	EXPECT_TRUE(phy.link());
	EXPECT_EQ(phy.speed(), 100u);
	EXPECT_TRUE(phy.full_duplex());
	EXPECT_EQ(phy.read(5), 0x4180) << "the partner's page, acknowledged";

	const unsigned before = changes;
	phy.set_carrier(false);
	EXPECT_FALSE(phy.link());
	EXPECT_EQ(changes, before + 1);
	// Five times the negotiation time, so a negotiation still running without carrier would show
	// up as a link.
	clock.advance(5000);
	EXPECT_FALSE(phy.link()) << "no negotiation without a cable";
	phy.set_carrier(true);
	clock.advance(1000);
	EXPECT_TRUE(phy.link());

	phy.pages.scheme = PageScheme::reg31;
	phy.pages.shift = 5;
	// The page number sits above the low five bits of register 31, so the shift here must match
	// pages.shift.
	phy.write(31, 769 << 5);
	phy.write(17, 0x1234);
	EXPECT_EQ(phy.pages.at(769, 17), 0x1234);
	phy.write(31, 0);
	EXPECT_NE(phy.read(17), 0x1234) << "page 0 register 17 is the PHY's own status";
}

TEST(ModelKit, Clause45TenGigabitAndFallback)
{
	Clause45Phy phy(0x03a29440);
	EXPECT_EQ(phy.read(Clause45Phy::PMA, 2), 0x03a2);
	ASSERT_TRUE(phy.link());
	EXPECT_EQ(phy.speed(), 10000u);
	EXPECT_EQ(phy.read(Clause45Phy::AN, 1) & 0x20, 0x20) << "negotiation complete";
	// The link bit latches low, so this read discards any old loss and the next one gives the
	// current state.
	phy.read(Clause45Phy::PCS, 1);
	EXPECT_EQ(phy.read(Clause45Phy::PCS, 1) & 0x4, 0x4);

	phy.partner_10g = 0;
	phy.write(Clause45Phy::AN, 0, 0x1200);
	EXPECT_EQ(phy.speed(), 100u) << "the partner offers no 10GBASE-T";
	phy.set_carrier(false);
	// Read twice again, so that the 0 checked below means the link is down now and not merely that
	// it once dropped.
	phy.read(Clause45Phy::PCS, 1);
	EXPECT_EQ(phy.read(Clause45Phy::PCS, 1) & 0x4, 0);
}

/* The store kind: what the driver writes stays (no restart bit cleared, no
 * status bits), but the IEEE reset bit clears itself unless stuck. */
TEST(ModelKit, Clause45StoreKeepsWhatIsWritten)
{
	Clause45Phy phy(0x00a19410, nullptr, Clause45Phy::Kind::store);
	EXPECT_EQ(phy.read(Clause45Phy::PMA, 3), 0x9410);
	EXPECT_EQ(phy.read(Clause45Phy::AN, 1), 0) << "no link bits of its own";
	phy.write(Clause45Phy::AN, 0, 0x0200);
	EXPECT_EQ(phy.get(Clause45Phy::AN, 0), 0x0200);
	EXPECT_FALSE(phy.link());
	// Bit 15 is the reset and clears itself; 0x0040 written along with it stays.
	phy.write(4, 0, 0x8040);
	EXPECT_EQ(phy.get(4, 0), 0x0040) << "the reset bit clears itself";
	phy.write(0x1E, 0, 0x8000);
	EXPECT_EQ(phy.get(0x1E, 0), 0x8000) << "a vendor device's bit 15 is its own";
	phy.reset_stuck = true;
	phy.write(4, 0, 0x8000);
	EXPECT_EQ(phy.read(4, 0), 0x8000);
	const size_t stored = phy.regs.size();
	EXPECT_EQ(phy.get(7, 0x20), 0);
	EXPECT_EQ(phy.regs.size(), stored) << "a raw read inserts nothing";
}

TEST(ModelKit, MicrowireWordPortsAndShadowRam)
{
	std::vector<uint16_t> words(256);
	for (unsigned i = 0; i < words.size(); i++)
		words[i] = uint16_t(0x1000 + i);
	MicrowireEeprom mw(words, 8);
	// Sends the low n bits, highest first. Each bit is set up with the clock low and taken on the
	// rising edge.
	auto clock_in = [&](unsigned bits, unsigned n) {
		for (int b = int(n) - 1; b >= 0; b--) {
			const bool di = (bits >> b) & 1;
			mw.pins(true, false, di);
			mw.pins(true, true, di);
		}
	};
	// Keeps chip select high throughout, which is what lets a second call carry on with the next
	// word.
	auto clock_out = [&] {
		unsigned v = 0;
		for (unsigned i = 0; i < 16; i++) {
			mw.pins(true, false, false);
			mw.pins(true, true, false);
			v = v << 1 | mw.dout();
		}
		return v;
	};
	// Eleven bits: 1 to start, 10 for read, then eight address bits. Word 0xa5 was filled with
	// 0x1000 + 0xa5.
	clock_in(0x6 << 8 | 0xa5, 11); /* start, read, address 0xa5 */
	EXPECT_EQ(clock_out(), 0x10a5u);
	EXPECT_EQ(clock_out(), 0x10a6u) << "sequential read";
	mw.pins(false, false, false);
	// The 11 command bits and two words of 16; dropping chip select adds no clock.
	EXPECT_EQ(mw.clocks(), 11u + 32u);

	std::vector<uint8_t> mem(0x100);
	RegFile r(mem.data(), mem.size());
	declare_word_read(r, 0x14, "EERD", {8, 0xff, 0x10}, words);
	// Address 3 from bit 8 up, with start in bit 0. The answer has word 3 in the upper half, the
	// address kept, done (0x10) set and start gone.
	r.write(0x14, 0x3 << 8 | 1, 4);
	EXPECT_EQ(r.read(0x14, 4), 0x1003u << 16 | 0x3u << 8 | 0x10);
	ShadowRam sr;
	sr.words = words;
	// Both copies begin equal, so a later difference can only come from the write port.
	sr.flash = words;
	sr.declare_write_port(r, 0x18, "SRWR", {});
	// This port takes the address from bit 2 up, with start in bit 0 and done in bit 1.
	r.write(0x18, 0xbeefu << 16 | 7u << 2 | 1, 4);
	EXPECT_EQ(r.read(0x18, 4) & 0x3, 0x2u) << "done";
	EXPECT_EQ(sr.words[7], 0xbeef);
	EXPECT_EQ(sr.flash[7], 0x1007) << "the flash until an update";
	// The shadow has 256 words, so index 300 has nowhere to go and a driver polling for done would
	// run into its timeout.
	r.write(0x18, 0xbeefu << 16 | 300u << 2 | 1, 4);
	EXPECT_EQ(r.read(0x18, 4) & 0x3, 0u) << "outside the shadow: never done";
	sr.commit();
	EXPECT_EQ(sr.flash[7], 0xbeef);
	EXPECT_EQ(sr.updates, 1u);
}

} // namespace
