/*
 * The 82599 MAC type against the 82599 model's four variants (backplane,
 * SFP+, QSFP, copper), reached as a driver reaches a controller: the fake
 * PCI tree scanned and probed by the bus, BAR 0 mapped through UIO, the
 * first function of every card strict, every wait on the virtual clock.
 * Initialisation on both functions, reset and link on the backplane, the
 * SFP module set-up from the EEPROM list, the QSFP bus grant and the
 * copper PHY.
 */
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ixgbe_82599.h"
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model.h"
#include "ixgbe_model_module.h"
#include "ixgbe_phy.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "test_pci_driver.h"

namespace {

using ovx::model::Ixgbe82599Card;
namespace m = ovx::model::x82599;

// The simulated machine shared by the tests: build() puts the four cards and the driver on the
// board, and started() then checks that probing attached them. Both report failure by returning
// false with the reason in why, which SetUp prints. The cards are created through the board, and
// cards[] merely points at them.
struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *cards[4] = {};
	test_pci_driver *drv = nullptr;

	bool build(ovx_test::ModelBoard &board) override;
	bool started() override;
};
// The index is the card number used throughout: 0 backplane, 1 SFP+, 2 QSFP, 3 copper. build()
// creates the cards in this order and make() takes the device id from it, so reordering the list
// would point the tests at the wrong cards.
constexpr uint16_t DEVICES[4] = {Ixgbe82599Card::backplane, Ixgbe82599Card::sfp, Ixgbe82599Card::qsfp,
				 Ixgbe82599Card::copper};

bool World::build(ovx_test::ModelBoard &board)
{
	for (unsigned c = 0; c < 4; c++) {
		// One digit is appended to "0000:1", so cards 0 to 3 sit at 0000:10:00.0 to 0000:13:00.0;
		// a tenth card would be the last this scheme can address.
		const std::string addr = "0000:1" + std::to_string(c) + ":00.0";
		cards[c] = &board.add<Ixgbe82599Card>(addr, 20 + 2 * int(c), ovx::model::IxgbeImageOptions(), DEVICES[c]);
		if (!cards[c]->ok()) {
			why = "the card's functions were not made";
			return false;
		}
		cards[c]->function(0).fn().set_strict(0, true);
	}
	// A device id missing here would leave its card unprobed and fail started(). The zero entry
	// ends the table, and static storage keeps it valid after build() returns.
	static const ovx_pci_id ids[] = {{OVX_PCI_DEVICE(0x8086, 0x10F8)}, {OVX_PCI_DEVICE(0x8086, 0x10FB)},
					 {OVX_PCI_DEVICE(0x8086, 0x1558)}, {OVX_PCI_DEVICE(0x8086, 0x151C)},
					 {0, 0, 0, 0, 0}};
	drv = test_pci_driver_create("net_ixgbe_82599_model", ids, OVX_PCI_DRV_NEED_MAPPING, 0);
	return true;
}

bool World::started()
{
	// Eight functions are checked. Beyond being probed, BAR 0 must be mapped at the very address
	// the model gives as the driver's view; otherwise register accesses through hw.reg_base in
	// make() would not be those of the probed device.
	for (unsigned c = 0; c < 4; c++)
		for (unsigned f = 0; f < 2; f++) {
			ovx::model::Function &fn = cards[c]->function(f).fn();
			ovx_pci_device *dev = test_pci_device_at(fn.desc().addr.c_str());
			if (dev == nullptr || dev->mem_resource[0].addr == nullptr ||
			    fn.driver_view(0) != dev->mem_resource[0].addr) {
				why = "not probed or not attached: " + fn.desc().addr;
				return false;
			}
		}
	return true;
}

// Installed during static initialisation, before main. The one world serves the whole process, so
// whatever a test changes on a card stays for the next one unless SetUp, TearDown or the test
// itself puts it back.
World *const g_world = ovx_test::ModelWorld::install<World>();

using ovx::model::QsfpKind;
using ovx::model::SfpKind;
// The vendor id for which optical modules are accepted in the tests below; an SR or LR module with
// another id is refused.
constexpr u32 MAKER = IXGBE_SFF_VENDOR_OUI_MAKER;

// Brings the shared cards to a known state around each test: SetUp clears knobs and event logs and
// plugs in the default modules, TearDown puts the EEPROM images back. Other registers, such as
// AUTOC, FWSM and the sync register, are not restored here, so a test that changes them has to do
// it.
class Ixgbe82599OnModel : public testing::Test {
protected:
	void SetUp() override
	{
		// These checks come first so that a skip or failure leaves saved_ empty and no card
		// touched.
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		for (auto &c : g_world->cards) {
			// Pushed in card order, so saved_[c] is the image of card c; TearDown and
			// SfpModuleSetUp index it that way.
			saved_.push_back(c->eeprom());
			c->knobs = {};
			for (unsigned f = 0; f < 2; f++) {
				auto &fn = c->function(f);
				fn.mdio().clear();
				fn.mdio().cycles.clear();
				// The logs and counters grow with each access, and tests compare them with exact
				// contents, so entries left by an earlier test would break those checks.
				fn.autoc_writes.clear();
				fn.autoc_locked.clear();
				fn.analog_writes.clear();
				fn.analog_locked.clear();
				fn.laser.clear();
				fn.resets = 0;
				fn.i2c().clear_counters();
				// Drops reset bits that a test with reset_stuck may have left standing.
				fn.regs().set(IXGBE_CTRL, 0);
			}
		}
		/* An SR module of the maker in both cages, a passive QSFP cable, a tn PHY at address 0. */
		for (unsigned f = 0; f < 2; f++) {
			ovx::model::sfp_module(*card(1).function(f).module(), SfpKind::sr, MAKER);
			ovx::model::qsfp_module(*card(2).function(f).module(), QsfpKind::cr4, MAKER);
			auto &phy = card(3).function(f).mdio().phy(0);
			// The id selects the tn PHY type. In the standard MDIO layout register 1.11 lists
			// extended abilities: 0x24 is bits 2 and 5, 10GBASE-T and 1000BASE-T, the two layers
			// the initialisation test expects from this port.
			phy.set_id(0x00A19410);
			phy.regs[{1, 4}] = 0x0011;
			phy.regs[{1, 0xB}] = 0x0024;
		}
	}
	void TearDown() override
	{
		/* saved_ is empty when SetUp skipped before taking the images. */
		if (g_world && g_world->up) {
			for (unsigned c = 0; c < saved_.size(); c++) {
				card(c).eeprom() = saved_[c];
				card(c).knobs = {};
			}
		}
		clock_.reset();
	}
	// No range check: c must be 0 to 3, and the world must be up, which SetUp asserts before a
	// test body runs.
	Ixgbe82599Card &card(unsigned c) { return *g_world->cards[c]; }
	/* A fresh hardware record on function f of card c, its shared code set up. */
	ixgbe_hw make(unsigned c, unsigned f)
	{
		ixgbe_hw hw = {};
		hw.reg_base = static_cast<u8 *>(card(c).function(f).fn().driver_view(0));
		hw.vendor_id = 0x8086;
		hw.device_id = DEVICES[c];
		// EXPECT and not ASSERT, because the fatal macros return without a value and cannot be
		// used in a function that returns one. After a failure here the test goes on with an
		// incomplete record.
		EXPECT_EQ(ixgbe_init_shared_code(&hw), 0);
		// Set after the shared code so that nothing in that call can replace the counts.
		hw.mac.max_tx_queues = 8;
		hw.mac.max_rx_queues = 8;
		return hw;
	}
	ovx::model::RegFile &regs(unsigned c, unsigned f) { return card(c).function(f).regs(); }

	// Held by pointer so that it is created after SetUp's skip checks and destroyed in TearDown,
	// giving each test its own clock.
	std::unique_ptr<ovx::model::VirtualClock> clock_;
	std::vector<std::vector<u16>> saved_;
};

TEST_F(Ixgbe82599OnModel, InitOnEveryVariantAndFunction)
{
	// Rows follow the card index. The SFP type depends on the function: the same SR module is 5 on
	// function 0 and 6 on function 1. A port with no module type reads 0xFFFE on the backplane, as
	// an empty SFP+ cage does further down, and 0xFFFF on copper.
	struct Want {
		u32 phy_type, sfp0, sfp1;
		enum ixgbe_media_type media;
	} want[4] = {
		{IXGBE_PHY_TYPE_NONE, 0xFFFE, 0xFFFE, IXGBE_MEDIA_BACKPLANE},
		{IXGBE_PHY_TYPE_SFP_MAKER, 5, 6, IXGBE_MEDIA_FIBER},
		{IXGBE_PHY_TYPE_QSFP_PASSIVE, 3, 4, IXGBE_MEDIA_FIBER_QSFP},
		{IXGBE_PHY_TYPE_TN, 0xFFFF, 0xFFFF, IXGBE_MEDIA_COPPER},
	};
	for (unsigned c = 0; c < 4; c++) {
		for (unsigned f = 0; f < 2; f++) {
			SCOPED_TRACE("card " + std::to_string(c) + " function " + std::to_string(f));
			ixgbe_hw hw = make(c, f);
			EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, nullptr), 0);
			EXPECT_EQ(ixgbe_init_hw(&hw), 0);
			EXPECT_EQ(hw.phy.type, want[c].phy_type);
			EXPECT_EQ(hw.phy.sfp_type, f ? want[c].sfp1 : want[c].sfp0);
			EXPECT_EQ(hw.phy.media_type, want[c].media);
			const auto station = card(c).function(f).station();
			EXPECT_EQ(memcmp(hw.mac.perm_addr, station.data(), 6), 0);
			// The storage address takes the last of the 128 receive address entries, index 127,
			// which leaves entries 0 to 126 for general use: a count of 127.
			EXPECT_EQ(hw.mac.san_rar_index, 127);
			EXPECT_EQ(hw.mac.rar_count, 127u);
			// The sync state belongs to the card, not the function, so a resource leaked by
			// function 0 would also disturb function 1.
			EXPECT_EQ(card(c).sw_fw_sync(), 0u) << "every resource released";
		}
	}
	/* The SFP module set-up wrote the image's sequence to the analog window. */
	EXPECT_EQ(card(1).function(0).analog_writes, (std::vector<uint32_t>{0x0102, 0x0304, 0x0506}));
	/* The copper set-up put the tn operations in place. */
	ixgbe_hw hw = make(3, 0);
	ASSERT_EQ(ixgbe_init_hw(&hw), 0);
	EXPECT_EQ(hw.phy.ops.check_phy_link, ixgbe_check_phy_link_tnx);
	EXPECT_EQ(hw.mac.ops.setup_link, ixgbe_setup_copper_link_82599);
	EXPECT_EQ(ixgbe_get_supported_physical_layer(&hw),
		  IXGBE_PHYSICAL_LAYER_10GBASE_T | IXGBE_PHYSICAL_LAYER_1000BASE_T);

	/* The backplane links at 10 Gb/s after the AUTOC restart. */
	hw = make(0, 0);
	ASSERT_EQ(ixgbe_init_hw(&hw), 0);
	EXPECT_EQ(hw.mac.ops.setup_link, ixgbe_setup_mac_link_smartspeed);
	// Going to 1 Gb/s first gives the next call a real change to make, since a set-up that finds
	// AUTOC already at the wanted value writes nothing.
	EXPECT_EQ(ixgbe_setup_link(&hw, IXGBE_LINK_SPEED_1GB_FULL, true), 0);
	EXPECT_EQ(ixgbe_setup_link(&hw, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, true), 0);
	ixgbe_link_speed speed = 0;
	bool up = false;
	EXPECT_EQ(ixgbe_check_link(&hw, &speed, &up, false), 0);
	EXPECT_TRUE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_10GB_FULL);
	EXPECT_EQ(IXGBE_READ_REG(&hw, IXGBE_LINKS) & IXGBE_LINKS_SPEED_82599, IXGBE_LINKS_SPEED_10G_82599);
	EXPECT_EQ(ixgbe_get_supported_physical_layer(&hw), IXGBE_PHYSICAL_LAYER_10GBASE_KR |
								   IXGBE_PHYSICAL_LAYER_10GBASE_KX4 |
								   IXGBE_PHYSICAL_LAYER_1000BASE_KX);

	/* No module in the SFP+ cage: identification reports no PHY and the
	 * reset succeeds; with a module set-up asked for (a module that was
	 * pulled) the reset answers -20 and start still runs. */
	card(1).function(0).i2c().detach(0xA0);
	// A new record, so that the module type found earlier cannot hide the empty cage.
	hw = make(1, 0);
	EXPECT_EQ(ixgbe_reset_hw(&hw), 0);
	EXPECT_EQ(hw.phy.sfp_type, 0xFFFEu);
	EXPECT_EQ(hw.phy.type, (u32)IXGBE_PHY_TYPE_NONE);
	hw.phy.sfp_setup_needed = true;
	EXPECT_EQ(ixgbe_reset_hw(&hw), IXGBE_STATUS_SFP_NOT_PRESENT);
	// Raised again so that ixgbe_init_hw meets the same condition whatever the reset above did to
	// the flag. It returns 0 although its reset step answers -20: a missing module does not stop
	// initialisation.
	hw.phy.sfp_setup_needed = true;
	EXPECT_EQ(ixgbe_init_hw(&hw), 0);
	EXPECT_TRUE(hw.mac.laser_flap_pending) << "start ran";
	card(1).function(0).i2c().attach(0xA0, card(1).function(0).module());
}

// Three resets in sequence: the first records AUTOC and AUTOC2 in hw, the second must bring them
// back, and the third runs with reset bits that stay set.
TEST_F(Ixgbe82599OnModel, BackplaneReset)
{
	auto &fn = card(0).function(0);
	ixgbe_hw hw = make(0, 0);
	// The flag makes one call reset the MAC twice, hence the count of 2 from SetUp's zero, and it
	// is cleared so that later calls reset once.
	hw.mac.mac_flags = IXGBE_FLAGS_DOUBLE_RESET_REQUIRED;
	EXPECT_EQ(ixgbe_reset_hw(&hw), 0);
	EXPECT_EQ(fn.resets, 2u);
	EXPECT_EQ(hw.mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED, 0);
	EXPECT_TRUE(hw.mac.autoc_saved);
	// Copied out because hw is replaced below, while the saved AUTOC is still needed to put the
	// register back at the end.
	const u32 saved = hw.mac.saved_autoc, saved2 = hw.mac.saved_autoc2;

	/* The second reset restores AUTOC and AUTOC2 after they were changed. */
	regs(0, 0).set_reset(IXGBE_AUTOC, 0x1234E000);
	// The value lies in the upper 16 bits, the part of AUTOC2 that the check below compares.
	regs(0, 0).set_reset(IXGBE_AUTOC2, 0x00020000);
	fn.autoc_writes.clear();
	EXPECT_EQ(ixgbe_reset_hw(&hw), 0);
	EXPECT_EQ(regs(0, 0).get(IXGBE_AUTOC) & ~IXGBE_AUTOC_AN_RESTART, saved) << "restart bit of the pipeline restart";
	EXPECT_EQ(regs(0, 0).get(IXGBE_AUTOC2) & 0xFFFF0000, saved2 & 0xFFFF0000);
	ASSERT_FALSE(fn.autoc_writes.empty());
	// The first write is the plain restore; the restart bit arrives with the pipeline restart's
	// later writes.
	EXPECT_EQ(fn.autoc_writes.front(), saved);

	/* Reset bits that never clear: -15, and the address steps still ran. */
	card(0).knobs.reset_stuck = true;
	hw = make(0, 0);
	// Zeroed so that a match below proves the failed reset itself read the address.
	memset(hw.mac.perm_addr, 0, 6);
	EXPECT_EQ(ixgbe_reset_hw(&hw), IXGBE_STATUS_RESET_FAILED);
	EXPECT_EQ(memcmp(hw.mac.perm_addr, fn.station().data(), 6), 0);
	EXPECT_EQ(hw.mac.san_rar_index, 127);
	EXPECT_EQ(hw.mac.wwnn_prefix, 0x2000);
	EXPECT_EQ(hw.mac.wwpn_prefix, 0x2001);
	EXPECT_TRUE(regs(0, 0).get(IXGBE_RAH(127)) & IXGBE_RAH_AV) << "the storage address entry";
	card(0).knobs.reset_stuck = false;
	// The knob is cleared first, then the stuck bits by hand. AUTOC and AUTOC2 follow because
	// SetUp does not restore them for the next test.
	regs(0, 0).set(IXGBE_CTRL, 0);
	regs(0, 0).set_reset(IXGBE_AUTOC, saved);
	regs(0, 0).set_reset(IXGBE_AUTOC2, 0);
}

TEST_F(Ixgbe82599OnModel, BackplaneLinkSetUp)
{
	auto &fn = card(0).function(0);
	ixgbe_hw hw = make(0, 0);
	ASSERT_EQ(ixgbe_reset_hw(&hw), 0);

	/* The pipeline restart waits 10 x 4 ms for ANLP1. */
	card(0).knobs.anlp1_ms = -1;
	uint64_t t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_reset_pipeline_82599(&hw), IXGBE_STATUS_RESET_FAILED);
	EXPECT_EQ(clock_->now_us() - t0, 40000u);
	// 8 ms lies within the 40 ms limit, so the restarts in the rest of the test succeed.
	card(0).knobs.anlp1_ms = 8;

	/* The current value: no write, no delay. Speeds the port cannot do: -8, no write. */
	fn.autoc_writes.clear();
	// Virtual time moves only through waits, so an unchanged clock shows that the call did not
	// delay at all.
	t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_setup_mac_link_82599(&hw, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, false), 0);
	EXPECT_EQ(clock_->now_us(), t0);
	EXPECT_EQ(ixgbe_setup_mac_link_82599(&hw, IXGBE_LINK_SPEED_100_FULL, false), IXGBE_STATUS_LINK_SETUP);
	EXPECT_TRUE(fn.autoc_writes.empty());

	/* SmartSpeed with a partner that never links: 3 x 5 polls, one downshift
	 * of 6 polls without KR, a last set-up with KR again. */
	card(0).knobs.partner_links = false;
	// Read before the run as the base for the expected values. KR must be present, or the
	// downshift would have nothing to remove.
	const u32 full = regs(0, 0).get(IXGBE_AUTOC);
	ASSERT_TRUE(full & IXGBE_AUTOC_KR_SUPP);
	t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_setup_mac_link_smartspeed(&hw, IXGBE_LINK_SPEED_10GB_FULL, false), 0);
	EXPECT_FALSE(hw.phy.smart_speed_active);
	/* Each write of a new value is followed by the restart's two writes. */
	std::vector<u32> set_ups;
	// Three set-ups log nine writes, and indices 0, 3 and 6 are the new values.
	for (size_t i = 0; i < fn.autoc_writes.size(); i += 3)
		set_ups.push_back(fn.autoc_writes[i]);
	const u32 tenG = full & ~IXGBE_AUTOC_KX_SUPP;
	// The opening attempts ask for the same value, so they leave one write between them; the
	// downshift without KR and the return to KR add the other two.
	EXPECT_EQ(set_ups, (std::vector<u32>{tenG, tenG & ~IXGBE_AUTOC_KR_SUPP, tenG}));
	// 15 + 6 = 21 polls of 100 ms, or 2,100,000 us. It is a lower bound because the pipeline
	// restarts add their own waits.
	const uint64_t polls = 3 * 5 + 6;
	EXPECT_GE(clock_->now_us() - t0, polls * 100000);
	card(0).knobs.partner_links = true;

	/* The link-establishment firmware: every AUTOC write under sync bit 3. */
	card(0).eeprom()[0x92] = 0xA0;
	// Word 0x92 now points at the block at 0xA0, and the word after its start, 0xA1, holds the
	// enable in bit 15.
	card(0).eeprom()[0xA1] = 0x8000;
	EXPECT_TRUE(ixgbe_verify_lesm_fw_enabled_82599(&hw));
	fn.autoc_writes.clear();
	fn.autoc_locked.clear();
	EXPECT_EQ(ixgbe_setup_mac_link_82599(&hw, IXGBE_LINK_SPEED_1GB_FULL, false), 0);
	EXPECT_EQ(ixgbe_start_mac_link_82599(&hw, true), 0);
	// Without this check an empty log would let the loop below pass with nothing tested.
	ASSERT_FALSE(fn.autoc_locked.empty());
	for (bool locked : fn.autoc_locked)
		EXPECT_TRUE(locked);
	EXPECT_EQ(card(0).sw_fw_sync(), 0u);
	// With the firmware side owning the resource, the start has to give up with an error instead
	// of writing AUTOC without the lock.
	card(0).fw_hold(IXGBE_SWFW_MAC_CSR);
	EXPECT_EQ(ixgbe_start_mac_link_82599(&hw, false), IXGBE_STATUS_SWFW_SYNC);
	card(0).knobs = {};
	// The held bit would otherwise stay in the shared card and block later tests that need this
	// resource.
	regs(0, 0).set(IXGBE_SWFW_SYNC_REG, 0);
}

/* D3 link stop: AUTOC2 bits 28 and 30 only with EEPROM word 1 bit 1 and
 * neither manageability (pass-through firmware mode) nor wake-on-LAN. */
TEST_F(Ixgbe82599OnModel, D3LinkStop)
{
	constexpr u32 PT = IXGBE_FW_STATUS_MODE_PASS_THROUGH;
	// Some rows test the masks: 0xFFFD sets every bit of word 1 but the one that matters, 0x2 is a
	// firmware mode other than pass-through, and PT | 0x1 adds a bit outside the mode field that
	// must not hide the mode.
	struct Case {
		u16 word1;
		u32 fwsm; /* firmware mode bits 1-3: manageability only in pass-through */
		bool wol, stops;
	} cases[] = {
		{0x0000, 0, false, false},  {0x0002, 0, false, true},       {0x0002, PT, false, false},
		{0x0002, 0, true, false},   {0x0002, PT, true, false},      {0x0000, PT, false, false},
		{0x0000, 0, true, false},   {0xFFFD, 0, false, false},      {0xFFFF, 0, false, true},
		{0x0002, 0x2, false, true}, {0x0002, PT | 0x1, false, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE("word 1 " + std::to_string(c.word1) + " FWSM " + std::to_string(c.fwsm) +
			     (c.wol ? " wake-on-LAN" : ""));
		ixgbe_hw hw = make(0, 0);
		card(0).eeprom()[IXGBE_EEPROM_CTRL_2] = c.word1;
		regs(0, 0).set(m::FWSM, c.fwsm);
		hw.wol_enabled = c.wol;
		// Rewritten for each case, since bits 28 and 30 set by an earlier case would still be
		// there. With a stop the expected result is 0x50020000, without one 0x00020000.
		regs(0, 0).set(IXGBE_AUTOC2, 0x00020000);
		ixgbe_stop_mac_link_on_d3_82599(&hw);
		EXPECT_EQ(regs(0, 0).get(IXGBE_AUTOC2), 0x00020000u | (c.stops ? 0x50000000u : 0u))
			<< "bits 28 and 30 only, bit 29 and the rest kept";
	}
	// FWSM and AUTOC2 are put back by hand; the EEPROM word comes back with the image in TearDown.
	regs(0, 0).set(m::FWSM, 0);
	regs(0, 0).set(IXGBE_AUTOC2, 0);
}

TEST_F(Ixgbe82599OnModel, SfpModuleSetUp)
{
	auto &fn = card(1).function(0);
	ixgbe_hw hw = make(1, 0);
	ASSERT_EQ(ixgbe_init_hw(&hw), 0);
	EXPECT_EQ(hw.phy.sfp_type, 5u);
	ASSERT_EQ(fn.analog_writes.size(), 3u);
	for (bool locked : fn.analog_locked)
		EXPECT_TRUE(locked) << "the sequence goes under sync bit 3";
	EXPECT_EQ(regs(1, 0).get(IXGBE_AUTOC) & IXGBE_AUTOC_LMS_MASK, 3u << IXGBE_AUTOC_LMS_SHIFT);
	EXPECT_EQ(card(1).sw_fw_sync(), 0u);

	/* A sequence of only 0xFFFF: nothing to the window, AUTOC still rewritten. */
	std::vector<u16> &e = card(1).eeprom();
	const u16 data = 0xC8;
	// The sequence's words start one past data and 0xFFFF ends them, so an end mark in the first
	// place makes the sequence empty.
	e[data + 1] = 0xFFFF;
	fn.analog_writes.clear();
	fn.autoc_writes.clear();
	EXPECT_EQ(ixgbe_setup_sfp_modules_82599(&hw), 0);
	EXPECT_TRUE(fn.analog_writes.empty());
	ASSERT_FALSE(fn.autoc_writes.empty());
	EXPECT_EQ(fn.autoc_writes[0] & IXGBE_AUTOC_LMS_MASK, 3u << IXGBE_AUTOC_LMS_SHIFT);

	/* A sequence that runs off the image: -3, the sync released. */
	for (size_t i = data + 1; i < e.size(); i++)
		e[i] = 0x0101;
	EXPECT_EQ(ixgbe_setup_sfp_modules_82599(&hw), IXGBE_STATUS_PHY);
	EXPECT_EQ(card(1).sw_fw_sync(), 0u);

	/* The list pointer, the first id, a module without an entry. */
	e[0x2B] = 0xFFFF;
	// Word 0x2B points to the module list, and 0xFFFF there means that the image has no list.
	EXPECT_EQ(ixgbe_setup_sfp_modules_82599(&hw), IXGBE_STATUS_SFP_NO_INIT_SEQ);
	e[0x2B] = 0xB8;
	// The pointer is good again, but the first id, one word past it, is now the end mark, so the
	// search finishes without a match: a different error from a missing list.
	e[0xB9] = 0xFFFF;
	EXPECT_EQ(ixgbe_setup_sfp_modules_82599(&hw), IXGBE_STATUS_SFP_NOT_SUPPORTED);
	hw.phy.sfp_type = IXGBE_SFP_TYPE_UNKNOWN;
	// The list is still broken here, so a result of 0 shows that an unknown module type returns
	// before looking at it.
	EXPECT_EQ(ixgbe_setup_sfp_modules_82599(&hw), 0) << "nothing to set up";
	// e refers to the card's own image, so this repairs the words overwritten from 0xC9 to the end
	// before the start is tested.
	e = saved_[1];

	/* Start on fibre with a patch version of 5. */
	e[0xA8 + 7] = 5;
	EXPECT_EQ(ixgbe_start_hw(&hw), IXGBE_STATUS_EEPROM_VERSION);
	e[0xA8 + 7] = 6;
	// Patch version 5 is refused and 6 accepted, so 6 is the lowest version that fibre start
	// takes.
	EXPECT_EQ(ixgbe_start_hw(&hw), 0);
	EXPECT_TRUE(hw.mac.laser_flap_pending);

	/* An unknown vendor's SR module is refused by the reset. */
	ovx::model::sfp_module(*fn.module(), SfpKind::sr, 0x123456);
	// The module has changed, so it must be identified again into a new record.
	hw = make(1, 0);
	EXPECT_EQ(ixgbe_reset_hw(&hw), IXGBE_STATUS_SFP_NOT_SUPPORTED);
	EXPECT_EQ(hw.phy.type, (u32)IXGBE_PHY_TYPE_SFP_UNSUPPORTED);
	/* 1000BASE-LX on function 1: type 14, looked up under 6. */
	ovx::model::sfp_module(*card(1).function(1).module(), SfpKind::base_lx, 0x123456);
	hw = make(1, 1);
	EXPECT_EQ(ixgbe_init_hw(&hw), 0);
	EXPECT_EQ(hw.phy.sfp_type, 14u);
	ixgbe_link_speed speed = 0;
	bool an = false;
	EXPECT_EQ(ixgbe_get_link_capabilities(&hw, &speed, &an), 0);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_1GB_FULL);
	EXPECT_TRUE(an);
}

TEST_F(Ixgbe82599OnModel, ModuleImagesOfTheCages)
{
	// Expected values for function 1, hence the even types. The refused LR row still has type 6,
	// as the type is settled before the vendor is judged. Cables and 1 Gb/s modules from other
	// vendors pass, and the linear active cable gets a PHY type although its SFP type is 0xFFFF.
	struct Sfp {
		SfpKind kind;
		u32 oui;
		s32 status;
		u32 sfp1, phy_type;
	} sfps[] = {
		{SfpKind::sr, MAKER, 0, 6, IXGBE_PHY_TYPE_SFP_MAKER},
		{SfpKind::lr, 0x00176A, -19, 6, IXGBE_PHY_TYPE_SFP_UNSUPPORTED},
		{SfpKind::passive, 0x004076, 0, 4, IXGBE_PHY_TYPE_SFP_PASSIVE_OUI_004076},
		{SfpKind::passive, 0x123456, 0, 4, IXGBE_PHY_TYPE_SFP_PASSIVE_OTHER},
		{SfpKind::active_limiting, 0x009065, 0, 8, IXGBE_PHY_TYPE_SFP_ACTIVE_OUI_009065},
		{SfpKind::active_linear, 0x123456, 0, 0xFFFF, IXGBE_PHY_TYPE_SFP_ACTIVE_OTHER},
		{SfpKind::base_sx, 0x009065, 0, 12, IXGBE_PHY_TYPE_SFP_OUI_009065},
		{SfpKind::base_lx, 0x123456, 0, 14, IXGBE_PHY_TYPE_SFP_OTHER},
		{SfpKind::base_t, 0x00176A, 0, 10, IXGBE_PHY_TYPE_SFP_OUI_00176A},
		{SfpKind::sx_sr, MAKER, 0, 6, IXGBE_PHY_TYPE_SFP_MAKER},
	};
	for (const Sfp &c : sfps) {
		ovx::model::sfp_module(*card(1).function(1).module(), c.kind, c.oui);
		ixgbe_hw hw = make(1, 1);
		EXPECT_EQ(ixgbe_identify_module_generic(&hw), c.status) << int(c.kind);
		EXPECT_EQ(hw.phy.sfp_type, c.sfp1) << int(c.kind);
		EXPECT_EQ(hw.phy.type, c.phy_type) << int(c.kind);
		EXPECT_EQ(bool(hw.phy.multispeed_fiber), c.kind == SfpKind::sx_sr);
	}
	// The same for function 0 of the QSFP card, hence the odd types: an active cable is 7 here,
	// where an active limiting one is 8 on function 1 above.
	struct Qsfp {
		QsfpKind kind;
		u32 oui;
		s32 status;
		u32 sfp0, phy_type;
	} qsfps[] = {
		{QsfpKind::cr4, 0x123456, 0, 3, IXGBE_PHY_TYPE_QSFP_PASSIVE},
		{QsfpKind::sr, MAKER, 0, 5, IXGBE_PHY_TYPE_QSFP_MAKER},
		{QsfpKind::lr, 0x123456, -19, 5, IXGBE_PHY_TYPE_SFP_UNSUPPORTED},
		{QsfpKind::active, 0x123456, 0, 7, IXGBE_PHY_TYPE_QSFP_ACTIVE},
		{QsfpKind::active_optical, 0x123456, 0, 7, IXGBE_PHY_TYPE_QSFP_ACTIVE},
		{QsfpKind::sx_sr, MAKER, 0, 5, IXGBE_PHY_TYPE_QSFP_MAKER},
	};
	for (const Qsfp &c : qsfps) {
		ovx::model::qsfp_module(*card(2).function(0).module(), c.kind, c.oui);
		ixgbe_hw hw = make(2, 0);
		// This call both prepares the shared bus and identifies the module, so its status is the
		// module's: -19 for the LR row.
		ASSERT_EQ(ixgbe_init_phy_ops_82599(&hw), c.status) << "through the shared bus, " << int(c.kind);
		EXPECT_EQ(hw.phy.sfp_type, c.sfp0) << int(c.kind);
		EXPECT_EQ(hw.phy.type, c.phy_type) << int(c.kind);
		EXPECT_EQ(bool(hw.phy.multispeed_fiber), c.kind == QsfpKind::sx_sr);
		EXPECT_EQ(regs(2, 0).get(IXGBE_ESDP) & IXGBE_ESDP_SDP0, 0u) << "the bus given back";
	}
}

TEST_F(Ixgbe82599OnModel, MultispeedFibreLaserAndRateSelect)
{
	auto &fn = card(1).function(0);
	// The module must be in the cage before make() and ixgbe_init_hw, because the multispeed
	// operations checked below are chosen from its identification.
	ovx::model::sfp_module(*fn.module(), SfpKind::sx_sr, MAKER);
	ixgbe_hw hw = make(1, 0);
	ASSERT_EQ(ixgbe_init_hw(&hw), 0);
	EXPECT_TRUE(hw.phy.multispeed_fiber);
	EXPECT_EQ(hw.mac.ops.setup_link, ixgbe_setup_mac_link_multispeed_fiber);
	EXPECT_EQ(hw.mac.ops.set_rate_select_speed, ixgbe_set_hard_rate_select_speed);
	ASSERT_NE(hw.mac.ops.flap_tx_laser, nullptr);

	// Drops laser events from initialisation, so that entries 0 and 1 belong to the flap below.
	fn.laser.clear();
	ixgbe_flap_tx_laser(&hw);
	ASSERT_EQ(fn.laser.size(), 2u);
	EXPECT_TRUE(fn.laser[0].second) << "off first";
	EXPECT_FALSE(fn.laser[1].second);
	EXPECT_EQ(fn.laser[1].first - fn.laser[0].first, 100u);
	// The start left one flap pending and the first call used it up, so this one must leave the
	// laser alone.
	ixgbe_flap_tx_laser(&hw);
	EXPECT_EQ(fn.laser.size(), 2u) << "one flap per start";

	// SDP5 is the rate select pin: low for 1 Gb/s, high for 10 Gb/s, with its direction bit set to
	// output in both cases.
	ixgbe_set_rate_select_speed(&hw, IXGBE_LINK_SPEED_1GB_FULL);
	EXPECT_EQ(regs(1, 0).get(IXGBE_ESDP) & (IXGBE_ESDP_SDP5 | IXGBE_ESDP_SDP5_DIR), IXGBE_ESDP_SDP5_DIR);
	ixgbe_set_rate_select_speed(&hw, IXGBE_LINK_SPEED_10GB_FULL);
	EXPECT_EQ(regs(1, 0).get(IXGBE_ESDP) & (IXGBE_ESDP_SDP5 | IXGBE_ESDP_SDP5_DIR),
		  IXGBE_ESDP_SDP5 | IXGBE_ESDP_SDP5_DIR);

	EXPECT_EQ(ixgbe_setup_link(&hw, IXGBE_LINK_SPEED_10GB_FULL | IXGBE_LINK_SPEED_1GB_FULL, false), 0);
	ixgbe_link_speed speed = 0;
	bool up = false;
	EXPECT_EQ(ixgbe_check_link(&hw, &speed, &up, false), 0);
	EXPECT_TRUE(up);
	EXPECT_EQ(speed, IXGBE_LINK_SPEED_10GB_FULL);
}

TEST_F(Ixgbe82599OnModel, ThermalSensorsOnFunctionZero)
{
	auto &fn = card(1).function(0);
	ASSERT_NE(fn.thermal(), nullptr);
	std::vector<u16> &e = card(1).eeprom();
	// Word 0x26 points to the sensor table at 0xE0: a header, then one word per sensor with its
	// location, its index and its limit in the low byte.
	e[0x26] = 0xE0;
	e[0xE0] = 2 | (3u << IXGBE_ETS_LTHRES_DELTA_SHIFT); /* EMC, two sensors, delta 3 */
	e[0xE1] = (1u << IXGBE_ETS_DATA_LOC_SHIFT) | (0u << IXGBE_ETS_DATA_INDEX_SHIFT) | 0x50;
	e[0xE2] = (2u << IXGBE_ETS_DATA_LOC_SHIFT) | (1u << IXGBE_ETS_DATA_INDEX_SHIFT) | 0x55;
	ixgbe_hw hw = make(1, 0);
	EXPECT_EQ(ixgbe_init_thermal_sensor_thresh(&hw), 0);
	EXPECT_EQ(fn.thermal()->mem[m::EMC_LIMIT[0]], 0x50);
	EXPECT_EQ(fn.thermal()->mem[m::EMC_LIMIT[1]], 0x55);
	EXPECT_EQ(hw.mac.thermal_sensors[1].caution_thresh, 0x55);
	// The caution limit less the header's delta: 0x55 - 3 = 0x52.
	EXPECT_EQ(hw.mac.thermal_sensors[1].max_op_thresh, 0x52);
	// The readings differ so that a mix-up of the two sensors would show.
	fn.thermal()->mem[m::EMC_TEMP[0]] = 41;
	fn.thermal()->mem[m::EMC_TEMP[1]] = 57;
	EXPECT_EQ(ixgbe_get_thermal_sensor_data(&hw), 0);
	EXPECT_EQ(hw.mac.thermal_sensors[0].temp, 41);
	EXPECT_EQ(hw.mac.thermal_sensors[1].temp, 57);
	EXPECT_EQ(card(1).sw_fw_sync(), 0u);
	/* Function 1 has no sensor block. */
	ixgbe_hw hw1 = make(1, 1);
	EXPECT_EQ(ixgbe_get_thermal_sensor_data(&hw1), IXGBE_STATUS_NOT_IMPLEMENTED);
}

TEST_F(Ixgbe82599OnModel, QsfpBusGrant)
{
	auto &fn = card(2).function(0);
	ixgbe_hw hw = make(2, 0);
	ASSERT_EQ(ixgbe_init_phy_ops_82599(&hw), 0);
	EXPECT_TRUE(hw.phy.qsfp_shared_i2c);
	// SDP0 is the bus request: driven as an output but low, so the bus is not being claimed while
	// idle.
	EXPECT_EQ(regs(2, 0).get(IXGBE_ESDP) & (IXGBE_ESDP_SDP0 | IXGBE_ESDP_SDP0_DIR), IXGBE_ESDP_SDP0_DIR);
	u8 v = 0;
	EXPECT_EQ(ixgbe_read_i2c_eeprom(&hw, 0x83, &v), 0);
	// Byte 0x83 of a QSFP module holds its Ethernet compliance codes, and 0x08 marks the
	// 40GBASE-CR4 cable that SetUp plugged in.
	EXPECT_EQ(v, 0x08);

	card(2).knobs.other_holds_grant = true;
	fn.i2c().clear_counters();
	const uint64_t t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_read_i2c_eeprom(&hw, 0x83, &v), IXGBE_STATUS_I2C);
	// 200 tries 5000 us apart: the driver gives up after exactly one second of virtual time.
	EXPECT_EQ(clock_->now_us() - t0, 200 * 5000u);
	EXPECT_EQ(fn.i2c().starts, 0u) << "no bus transfer";
	EXPECT_EQ(regs(2, 0).get(IXGBE_ESDP) & IXGBE_ESDP_SDP0, 0u) << "the request withdrawn";
	EXPECT_EQ(ixgbe_write_i2c_eeprom(&hw, 0x10, 1), IXGBE_STATUS_I2C);
	card(2).knobs.other_holds_grant = false;
}

TEST_F(Ixgbe82599OnModel, AnalogWindowAndReceiveDma)
{
	auto &fn = card(0).function(0);
	ixgbe_hw hw = make(0, 0);
	EXPECT_EQ(ixgbe_write_analog_reg8(&hw, 0x24, 0x5A), 0);
	u8 v = 0;
	EXPECT_EQ(ixgbe_read_analog_reg8(&hw, 0x24, &v), 0);
	EXPECT_EQ(v, 0x5A);
	// The write puts the register in bits 8-15 and the value below it: 0x24 and 0x5A make 0x245A.
	// The read also writes the window first, with bit 16 set, the register and no data: 0x12400.
	EXPECT_EQ(fn.analog_writes, (std::vector<uint32_t>{0x245A, 0x12400}));

	EXPECT_EQ(ixgbe_enable_rx_dma(&hw, IXGBE_RXCTRL_RXEN), 0);
	EXPECT_TRUE(regs(0, 0).get(IXGBE_RXCTRL) & IXGBE_RXCTRL_RXEN);
	// Receive is switched with the security block's receive path stopped, so leaving it disabled
	// would block traffic even with RXEN set.
	EXPECT_FALSE(regs(0, 0).get(IXGBE_SEC_RX_CTRL) & IXGBE_SEC_RX_CTRL_DISABLE) << "the security block back on";
	EXPECT_EQ(ixgbe_enable_rx_dma(&hw, 0), 0);
	EXPECT_FALSE(regs(0, 0).get(IXGBE_RXCTRL) & IXGBE_RXCTRL_RXEN);
}

} // namespace
