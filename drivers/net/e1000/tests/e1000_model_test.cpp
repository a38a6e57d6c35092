/*
 * The 1 GbE layer against the models of the 82540EM, 82574L and i350,
 * reached as a driver reaches a controller: the fake PCI tree scanned and
 * probed by the bus, BAR 0 of every function (all four of the i350's)
 * mapped through UIO, every access through the register helpers (the
 * 82574L's view of its BAR is strict: a raw access would fault). Waits run
 * on the virtual clock.
 */
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e1000_82575_nvm.h"
#include "e1000_hw_checks.h"
#include "e1000_model.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "test_pci_driver.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;

// The cards and the PCI driver that all the model tests share. Card state outlives a single test,
// so a test that changes registers, knobs or the NVM image has to put them back before it ends.
struct World : ovx_test::ModelWorld {
	E1000Card *e82540 = nullptr, *e82574 = nullptr, *i350 = nullptr;
	test_pci_driver *drv = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		e82540 = &board.e1000(E1000Variant::i82540em, "0000:05:00.0", 3);
		e82574 = &board.e1000(E1000Variant::i82574l, "0000:06:00.0", 4, {.strict = true});
		i350 = &board.e1000(E1000Variant::i350, "0000:07:00.0", 5);
		// The all-zero entry ends the table; without it a scan of the IDs would run past the
		// array.
		static const ovx_pci_id ids[] = {{OVX_PCI_DEVICE(0x8086, 0x100e)},
						 {OVX_PCI_DEVICE(0x8086, 0x10d3)},
						 {OVX_PCI_DEVICE(0x8086, 0x1521)},
						 {0, 0, 0, 0, 0}};
		// The mapping flag makes the bus map the BARs before the probe, which started() relies on
		// when it looks for an address.
		drv = test_pci_driver_create("net_e1000_model", ids, OVX_PCI_DRV_NEED_MAPPING, 0);
		return true;
	}
	bool started() override
	{
		/* Every function is on UIO: the bus mapped each BAR 0, which attached its model. */
		for (E1000Card *c : {e82540, e82574, i350})
			for (unsigned i = 0; i < c->ports(); i++) {
				// Probing alone is not enough: the model must also be serving the very address the
				// bus mapped, so the two pointers are compared.
				ovx::model::Function &fn = c->port(i).fn();
				ovx_pci_device *dev = test_pci_device_at(fn.desc().addr.c_str());
				if (dev == nullptr || dev->mem_resource[0].addr == nullptr ||
				    fn.driver_view(0) != dev->mem_resource[0].addr) {
					why = "not probed or not attached: " + c->port(i).fn().desc().addr;
					return false;
				}
			}
		return true;
	}
};
// Runs during static initialisation, before main. SetUp therefore tests both that the pointer
// exists and that the world came up, and reports the stored reason if it did not.
World *const g_world = ovx_test::ModelWorld::install<World>();

class E1000Model : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		// A new clock for each test, made only once the checks above have passed. TearDown still
		// runs after a failed check, and resetting an empty pointer then does nothing.
		clock_ = std::make_unique<ovx::model::VirtualClock>();
	}
	void TearDown() override { clock_.reset(); }

	/* A record as a driver fills it before set-up. */
	static e1000_hw record(E1000Card &card, unsigned port)
	{
		e1000_hw hw = e1000_checks::record(card.port(port).fn().driver_view(0), 0x8086, card.device_id());
		// EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
		// this function returns the record.
		EXPECT_EQ(e1000_checks::setup(&hw), E1000_SUCCESS);
		return hw;
	}
	std::unique_ptr<ovx::model::VirtualClock> clock_;
};

TEST_F(E1000Model, HardwareChecksOnEveryFunction)
{
	struct Case {
		const char *what;
		E1000Card *card;
		unsigned port;
	};
	World &w = *g_world;
	const Case cases[] = {
		{"82540EM", w.e82540, 0}, {"82574L", w.e82574, 0}, {"i350 port 0", w.i350, 0},
		{"i350 port 1", w.i350, 1}, {"i350 port 3", w.i350, 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(*c.card, c.port);
		// The callback turns each check into a gtest expectation and passes the result back, so a
		// failure shows up with its own text as well as in the count.
		const int failures = e1000_checks::run(&hw, [](bool ok, const std::string &what) {
			EXPECT_TRUE(ok) << what;
			return ok;
		});
		EXPECT_EQ(failures, 0);
		const auto mac = c.card->mac(c.port);
		EXPECT_EQ(memcmp(hw.mac.perm_addr, mac.data(), 6), 0) << "the image of this function's NVM section";
	}
	// If two functions had the same address, the comparisons above could not tell a read from the
	// wrong NVM section from a right one.
	EXPECT_NE(memcmp(w.i350->mac(0).data(), w.i350->mac(1).data(), 6), 0) << "one address per function";
}

TEST_F(E1000Model, CorruptChecksumIsRefused)
{
	E1000Card &card = *g_world->e82574;
	e1000_hw hw = record(card, 0);
	// Flipping one bit of the checksum word shifts the 16-bit sum by 0x0100, so it can no longer
	// match. The same XOR applied again restores the shared image.
	card.nvm()[0x3f] ^= 0x0100;
	EXPECT_EQ(e1000_validate_nvm_checksum(&hw), E1000_ERR_NVM);
	card.nvm()[0x3f] ^= 0x0100;
	EXPECT_EQ(e1000_validate_nvm_checksum(&hw), E1000_SUCCESS);
}

TEST_F(E1000Model, MicrowireReadBitByBit)
{
	E1000Card &card = *g_world->e82540;
	e1000_hw hw = record(card, 0);
	const unsigned before = card.port(0).eeprom_clocks();
	u16 words[3] = {};
	ASSERT_EQ(e1000_read_nvm(&hw, 0x08, 3, words), E1000_SUCCESS);
	EXPECT_EQ(words[0], card.nvm()[0x08]);
	EXPECT_EQ(words[1], card.nvm()[0x09]);
	EXPECT_EQ(words[2], card.nvm()[0x0a]);
	/* Per word: 3 opcode, 6 address and 16 data clocks while selected
	 * (standby and stop clock with the chip deselected). */
	EXPECT_EQ(card.port(0).eeprom_clocks() - before, 3 * (3 + 6 + 16u));
	// Ten characters and the terminating zero fill the buffer exactly.
	u8 pba[11];
	EXPECT_EQ(e1000_read_pba_string(&hw, pba, sizeof(pba)), E1000_SUCCESS);
	EXPECT_STREQ(reinterpret_cast<char *>(pba), "123456-078");
	const unsigned after = card.port(0).eeprom_clocks();
	// The range check uses the end of the request: 63 + 2 = 65 is over 64, while 63 + 1 = 64 still
	// fits.
	EXPECT_EQ(e1000_read_nvm(&hw, 63, 2, words), E1000_ERR_NVM) << "past the 64 words";
	EXPECT_EQ(card.port(0).eeprom_clocks(), after) << "refused before any access";
	EXPECT_EQ(e1000_read_nvm(&hw, 63, 1, words), E1000_SUCCESS) << "the last word";
	EXPECT_EQ(words[0], card.nvm()[63]);
}

TEST_F(E1000Model, CopperLinkWithTheAdvertisedSpeedAndDuplex)
{
	E1000Card &card = *g_world->e82574;
	ovx::model::E1000Phy &phy = card.port(0).phy();
	struct Case {
		u16 advertised;
		u16 partner_adv, partner_gig;
		u16 speed, duplex;
		e1000_fc_mode fc;
	};
	// Each row expects the best mode both ends offer. In the fourth, the partner's 0x00a1 offers
	// only half duplex at 10 and 100, so the result is 100 half, and pause is dropped although
	// full flow control was requested.
	const Case cases[] = {
		{E1000_ALL_SPEED_DUPLEX, 0x05e1, 0x0c00, SPEED_1000, FULL_DUPLEX, e1000_fc_full},
		{ADVERTISE_100_FULL, 0x05e1, 0x0c00, SPEED_100, FULL_DUPLEX, e1000_fc_full},
		{ADVERTISE_10_HALF | ADVERTISE_10_FULL, 0x05e1, 0x0c00, SPEED_10, FULL_DUPLEX, e1000_fc_full},
		{E1000_ALL_NOT_GIG, 0x00a1, 0x0000, SPEED_100, HALF_DUPLEX, e1000_fc_none}, /* half: no pause */
		{E1000_ALL_SPEED_DUPLEX, 0x09e1, 0x0c00, SPEED_1000, FULL_DUPLEX, e1000_fc_rx_pause}, /* partner asymmetric only */
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << std::hex << "advertised 0x" << c.advertised << " partner 0x"
						<< c.partner_adv);
		// The partner's abilities have to be in place before the link is set up, because that call
		// starts the negotiation and waits for its result.
		phy.partner_adv = c.partner_adv;
		phy.partner_gig = c.partner_gig;
		e1000_hw hw = record(card, 0);
		hw.mac.autoneg = true;
		// Pause is negotiated from what is requested here. The row with the asymmetric-only
		// partner asks for receive pause, since a partner without symmetric pause cannot give full
		// flow control.
		hw.fc.current_mode = hw.fc.requested_mode = c.fc == e1000_fc_rx_pause ? e1000_fc_rx_pause : e1000_fc_full;
		hw.phy.autoneg_advertised = c.advertised;
		hw.phy.autoneg_wait_to_complete = true;
		const uint64_t t0 = clock_->now_us();
		ASSERT_EQ(e1000_setup_copper_link_generic(&hw), E1000_SUCCESS);
		EXPECT_GE(clock_->now_us() - t0, uint64_t(phy.autoneg_us)) << "negotiation takes its time";
		u16 speed = 0, duplex = 0;
		ASSERT_EQ(e1000_get_speed_and_duplex(&hw, &speed, &duplex), E1000_SUCCESS);
		EXPECT_EQ(speed, c.speed);
		EXPECT_EQ(duplex, c.duplex);
		EXPECT_EQ(hw.fc.current_mode, c.fc);
		u16 v = 0;
		e1000_read_phy_reg(&hw, PHY_AUTONEG_ADV, &v);
		// The driver's own advertise mask uses other bit positions than the PHY register, so the
		// expected value is rebuilt bit by bit: 10 half and 10 full together give 0x20 | 0x40 =
		// 0x60.
		EXPECT_EQ(v & 0x01e0, (c.advertised & ADVERTISE_10_HALF ? 0x20 : 0) | (c.advertised & ADVERTISE_10_FULL ? 0x40 : 0) |
					     (c.advertised & ADVERTISE_100_HALF ? 0x80 : 0) |
					     (c.advertised & ADVERTISE_100_FULL ? 0x100 : 0));
	}
	// The card is shared, so without this the last row's asymmetric-only partner would carry over
	// into later tests.
	phy.partner_adv = 0x07e0;
	phy.partner_gig = 0x0c00;
}

TEST_F(E1000Model, HandshakesThatNeverCompleteEndWithinTheirBound)
{
	E1000Card &card = *g_world->e82574;
	ovx::model::RegFile &regs = card.port(0).regs();
	struct Case {
		const char *what;
		uint32_t reg, bits;
		// Selects the knob: hold() keeps the bits set as if another owner had them, never() keeps
		// them from becoming set.
		bool hold; /* held by firmware rather than never done */
		std::function<s32(e1000_hw *)> op;
		s32 want;
		// Zero means the semaphore budget, worked out for each record as (word_size + 1) * 50 us.
		// An NVM of 1024 words would give 51250 us.
		uint64_t bound_us;
	};
	const Case cases[] = {
		{"EEPROM read done", 0x14, 0x2, false,
		 [](e1000_hw *hw) { u16 w; return e1000_read_nvm_eerd(hw, 0, 1, &w); }, E1000_ERR_NVM, 500000},
		{"EEPROM grant", 0x10, 0x80, false, [](e1000_hw *hw) { return e1000_acquire_nvm_generic(hw); },
		 E1000_ERR_NVM, 5000},
		{"MDIO ready", 0x20, 1u << 28, false,
		 [](e1000_hw *hw) { u16 v; return e1000_read_phy_reg_mdic(hw, 1, &v); }, E1000_ERR_PHY, 96000},
		{"software semaphore held by another function", 0x5b50, 0x1, true,
		 [](e1000_hw *hw) { return e1000_get_hw_semaphore_generic(hw); }, E1000_ERR_NVM, 0},
		{"firmware holds it: the software bit never latches", 0x5b50, 0x2, false,
		 [](e1000_hw *hw) { return e1000_get_hw_semaphore_generic(hw); }, E1000_ERR_NVM, 0},
		{"auto-read never done", 0x10, 1u << 9, false,
		 [](e1000_hw *hw) { return e1000_get_auto_rd_done_generic(hw); }, E1000_ERR_RESET, 10000},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Set-up runs before the knob is applied, so it meets a responding card and only the
		// operation under test stalls.
		e1000_hw hw = record(card, 0);
		if (c.hold)
			regs.hold(c.reg, c.bits);
		else
			regs.never(c.reg, c.bits);
		/* The semaphore's tries follow the NVM size the controller reports. */
		const uint64_t bound_us = c.bound_us != 0 ? c.bound_us : (hw.nvm.word_size + 1u) * 50u;
		const uint64_t t0 = clock_->now_us();
		EXPECT_EQ(c.op(&hw), c.want);
		const uint64_t spent = clock_->now_us() - t0;
		// The window is 90 to 100 percent of the budget, so for the EEPROM read 450000 to 500000
		// us. Giving up early fails just as overrunning does.
		EXPECT_GE(spent, bound_us * 9 / 10) << "it waited its budget";
		EXPECT_LE(spent, bound_us) << "and no more";
		regs.clear_knobs();
		if (c.hold) { /* nothing of the software's is left taken */
			EXPECT_EQ(regs.get(0x5b50) & 0x3, 0u);
		}
	}
}

TEST_F(E1000Model, LatencyIsWaitedFor)
{
	E1000Card &card = *g_world->e82574;
	ovx::model::RegFile &regs = card.port(0).regs();
	regs.latency(0x14, 50, 0x2); /* done on the 51st poll */
	e1000_hw hw = record(card, 0);
	u16 w = 0;
	// Taken after set-up, so any waiting done there is left out of the measurement.
	const uint64_t t0 = clock_->now_us();
	EXPECT_EQ(e1000_read_nvm_eerd(&hw, 1, 1, &w), E1000_SUCCESS);
	EXPECT_EQ(w, card.nvm()[1]);
	// The first 50 polls each miss and wait 5 us, which makes 250 us; the 51st succeeds without a
	// further wait.
	EXPECT_EQ(clock_->now_us() - t0, 50 * 5u);
	regs.clear_knobs();
}

TEST_F(E1000Model, I350FunctionsShareTheirSemaphore)
{
	E1000Card &card = *g_world->i350;
	// Two functions with separate records and register windows, so anything one sees of the other
	// must come through state the card shares.
	e1000_hw a = record(card, 1), b = record(card, 2);
	ASSERT_EQ(e1000_get_hw_semaphore_generic(&a), E1000_SUCCESS);
	EXPECT_EQ(e1000_get_hw_semaphore_generic(&b), E1000_ERR_NVM) << "another function holds it";
	e1000_put_hw_semaphore_generic(&a);
	EXPECT_EQ(e1000_get_hw_semaphore_generic(&b), E1000_SUCCESS);
	e1000_put_hw_semaphore_generic(&b);
	u32 sync = 0x4;
	E1000_WRITE_REG(&a, 0x5b5c, sync);
	EXPECT_EQ(E1000_READ_REG(&b, 0x5b5c), sync) << "the software/firmware word is the card's";
	// The word belongs to the whole card and would otherwise show up as a taken resource in later
	// tests.
	E1000_WRITE_REG(&a, 0x5b5c, 0);
}

TEST_F(E1000Model, FirmwareHeldResourcesEndWithinTheirBound)
{
	E1000Card &card = *g_world->i350;
	ovx::model::RegFile &regs = card.port(0).regs();
	e1000_hw hw = record(card, 0);

	/* Firmware holds the PHY 0 resource (its bit 17): 200 tries 5 ms apart. */
	regs.hold(0x5b5c, 0x2u << 16);
	// The upper half of the word carries firmware's claims and the lower half software's, with the
	// same layout: 0x2 << 16 is firmware's claim on PHY 0.
	uint64_t t0 = clock_->now_us();
	EXPECT_EQ(e1000_acquire_swfw_sync_82575(&hw, E1000_SWFW_PHY0_SM), E1000_ERR_SWFW_SYNC);
	uint64_t spent = clock_->now_us() - t0;
	// 200 tries of 5000 us make 1000000 us. The extra 100000 us above that leaves room for taking
	// the hardware semaphore on each try.
	EXPECT_GE(spent, E1000_SWFW_SYNC_TRIES * 5000u);
	EXPECT_LT(spent, E1000_SWFW_SYNC_TRIES * 5000u + 100000u) << "no more than the tries and their semaphore";
	EXPECT_EQ(regs.get(0x5b5c) & 0xffff, 0u) << "nothing of ours taken";
	EXPECT_EQ(regs.get(0x5b50) & 0x3, 0u) << "hardware semaphore given back";
	regs.clear_knobs();
	// Clears firmware's half too, because the next check compares the whole word with the single
	// software bit.
	regs.set(0x5b5c, 0);

	/* A free resource is taken and given back. */
	ASSERT_EQ(e1000_acquire_swfw_sync_82575(&hw, E1000_SWFW_EEP_SM), E1000_SUCCESS);
	EXPECT_EQ(regs.get(0x5b5c), u32(E1000_SWFW_EEP_SM));
	e1000_release_swfw_sync_82575(&hw, E1000_SWFW_EEP_SM);
	EXPECT_EQ(regs.get(0x5b5c), 0u);

	/* Release while firmware never lets the hardware semaphore go: bounded,
	 * and our bit is cleared anyway. */
	ASSERT_EQ(e1000_acquire_swfw_sync_82575(&hw, E1000_SWFW_PHY0_SM), E1000_SUCCESS);
	// Applied only after the resource is taken, since acquiring needs the hardware semaphore as
	// well.
	regs.never(0x5b50, 0x2);
	t0 = clock_->now_us();
	e1000_release_swfw_sync_82575(&hw, E1000_SWFW_PHY0_SM);
	spent = clock_->now_us() - t0;
	// The cost of one failed semaphore attempt. Release repeats it for each of its tries, so the
	// total is the product of the two, again with a 10 percent margin below.
	const uint64_t per_try = (hw.nvm.word_size + 1u) * 50u;
	EXPECT_GE(spent, E1000_SWFW_SYNC_TRIES * per_try * 9 / 10);
	EXPECT_LE(spent, E1000_SWFW_SYNC_TRIES * per_try);
	EXPECT_EQ(regs.get(0x5b5c) & E1000_SWFW_PHY0_SM, 0u) << "our bit cleared best-effort";
	regs.clear_knobs();
	// Leaves the semaphore register free for the next user of the shared card.
	regs.set(0x5b50, 0);
}

TEST_F(E1000Model, BlockedPhyResetIsSkipped)
{
	E1000Card &card = *g_world->e82574;
	e1000_hw hw = record(card, 0);
	hw.phy.ops.acquire = e1000_null_ops_generic;
	hw.phy.ops.release = e1000_null_phy_generic;
	hw.phy.ops.get_cfg_done = e1000_get_cfg_done_generic;
	card.port(0).regs().set(0x5820, 1u << 18);
	EXPECT_EQ(e1000_check_reset_block(&hw), E1000_PHY_RESET_BLOCKED);
	const uint64_t writes = card.port(0).regs().writes();
	// A blocked reset still reports success, so the write count is the only sign that no reset
	// took place.
	EXPECT_EQ(e1000_phy_hw_reset_generic(&hw), E1000_SUCCESS);
	EXPECT_EQ(card.port(0).regs().writes(), writes) << "no reset pulse while firmware blocks it";
	card.port(0).regs().set(0x5820, 0);
	EXPECT_EQ(e1000_phy_hw_reset_generic(&hw), E1000_SUCCESS);
	EXPECT_GT(card.port(0).regs().writes(), writes);
}

} // namespace

namespace {

TEST_F(E1000Model, PagedAccessChoosesThePhyAddress)
{
	/* The modelled PHY answers at address 1 only. */
	e1000_hw hw = record(*g_world->e82574, 0);
	hw.phy.ops.acquire = e1000_null_ops_generic;
	hw.phy.ops.release = e1000_null_phy_generic;
	u16 v = 0;
	// The call selects the PHY address from the page and register and leaves it in the record even
	// when the access fails. The next call must therefore choose again, and address 1 shows that
	// it did.
	EXPECT_EQ(e1000_read_phy_reg_bm(&hw, PHY_ID1, &v), E1000_ERR_PHY) << "page 0 register 2 is at address 2";
	EXPECT_EQ(hw.phy.addr, 2u);
	EXPECT_EQ(e1000_read_phy_reg_bm(&hw, 25, &v), E1000_SUCCESS) << "register 25 is at address 1";
	EXPECT_EQ(hw.phy.addr, 1u);
	EXPECT_EQ(e1000_read_phy_reg_bm2(&hw, PHY_ID1, &v), E1000_SUCCESS);
	EXPECT_EQ(v, 0x0141);
	// The offset packs the page above five register bits: 768 * 32 + 3 = 24579.
	EXPECT_EQ(e1000_read_phy_reg_hv(&hw, (768u << 5) | PHY_ID2, &v), E1000_SUCCESS) << "page 768 is at address 1";
	EXPECT_EQ(v, 0x0cb1);
	EXPECT_EQ(e1000_enable_phy_wakeup_reg_access_bm(&hw, nullptr), E1000_ERR_PARAM);
	hw.phy.ops.acquire = nullptr;
	// A marker: the call returns success without a read when there is no acquire operation, so the
	// caller's value must come back unchanged.
	v = 0x5555;
	EXPECT_EQ(e1000_read_phy_reg_bm(&hw, PHY_ID1, &v), E1000_SUCCESS) << "no semaphore slot: nothing to do";
	EXPECT_EQ(v, 0x5555);
}

} // namespace
