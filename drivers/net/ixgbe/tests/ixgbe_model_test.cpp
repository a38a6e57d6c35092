/*
 * The generic 10 GbE layer against the 82599 model, reached as a driver
 * reaches a controller: the fake PCI tree scanned and probed by the bus,
 * BAR 0 of both functions mapped through UIO, function 0's view strict (a
 * raw access would fault), every wait on the virtual clock. EEPROM
 * geometry, reads and checksum, part number and storage MAC from the
 * model's image, the semaphores across the two functions, stop with master
 * requests that never drain, the security block, flow control and the host
 * interface with the model's responder.
 */
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ixgbe_82599.h"
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "test_pci_driver.h"

namespace {

using ovx::model::Ixgbe82599Card;

// Builds two modelled cards once for the whole program and runs the shared-code functions on them,
// comparing return values with the state the model holds. World::build places the cards on the
// board and creates the driver that is to claim them; World::started then confirms that the four
// functions were probed and mapped. The fixture IxgbeOnModel gives a test two fresh ixgbe_hw
// structures, one per function of the first card, and a fresh virtual clock, so elapsed times can
// be checked to the microsecond. The cards live on between tests: the fixture restores the first
// card's EEPROM and knobs, while changed registers are put back by the tests themselves.
struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *card = nullptr;
	Ixgbe82599Card *big = nullptr; /* 1024 words, 16 address bits */
	test_pci_driver *drv = nullptr;

	// On false the reason is left in `why`, which the fixture's SetUp prints when the world is not
	// up.
	bool build(ovx_test::ModelBoard &board) override
	{
		// The number is the first UIO number of the card. Its two functions take 8 and 9, so the
		// next card starts at 10.
		card = &board.add<Ixgbe82599Card>("0000:09:00.0", 8);
		ovx::model::IxgbeImageOptions opts;
		// Larger than the first card's 256 words, so that the 300-word write of
		// BitBangWriteLearnsThePageSize fits, and addressed with two bytes instead of one.
		opts.words = 1024;
		opts.addr16 = true;
		big = &board.add<Ixgbe82599Card>("0000:0a:00.0", 10, opts);
		if (!card->ok() || !big->ok()) {
			why = "the card's functions were not made";
			return false;
		}
		card->function(0).fn().set_strict(0, true);
		// The same vendor and device pair that SetUp puts into hw_. The zero entry ends the table,
		// and `static` keeps it alive after build returns.
		static const ovx_pci_id ids[] = {{OVX_PCI_DEVICE(0x8086, 0x10F8)}, {0, 0, 0, 0, 0}};
		drv = test_pci_driver_create("net_ixgbe_model", ids, OVX_PCI_DRV_NEED_MAPPING, 0);
		return true;
	}
	bool started() override
	{
		// Indices 0 and 1 are the functions of card, 2 and 3 those of big: i = 3 gives
		// big->function(1). Comparing addresses proves that the bus mapped the very view the model
		// serves, which the tests later use as reg_base.
		for (unsigned i = 0; i < 4; i++) {
			ovx::model::Function &fn = (i < 2 ? *card : *big).function(i % 2).fn();
			ovx_pci_device *dev = test_pci_device_at(fn.desc().addr.c_str());
			if (dev == nullptr || dev->mem_resource[0].addr == nullptr ||
			    fn.driver_view(0) != dev->mem_resource[0].addr) {
				why = "not probed or not attached: " + fn.desc().addr;
				return false;
			}
		}
		return true;
	}
};
World *const g_world = ovx_test::ModelWorld::install<World>();

class IxgbeOnModel : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		card_ = g_world->card;
		clock_ = std::make_unique<ovx::model::VirtualClock>();
		// A copy taken before the test can write to the EEPROM; TearDown puts it back.
		saved_ = card_->eeprom();
		card_->knobs = {};
		for (unsigned i = 0; i < 2; i++) {
			// The register base and the identifiers have to be in place before
			// ixgbe_init_shared_code, which chooses the MAC type and the operations from the
			// device id.
			hw_[i] = {};
			hw_[i].reg_base = static_cast<u8 *>(card_->function(i).fn().driver_view(0));
			hw_[i].vendor_id = 0x8086;
			hw_[i].device_id = 0x10F8;
			ASSERT_EQ(ixgbe_init_shared_code(&hw_[i]), 0);
			/* The 82599 reads its EEPROM through the word registers. */
			hw_[i].eeprom.ops.write_eeprom = ixgbe_write_eewr_generic;
			// These slots are set after ixgbe_init_shared_code, since that call fills the
			// operation table itself. The ixgbe_* wrappers called by the tests then end in the
			// generic functions.
			hw_[i].mac.ops.get_san_mac_addr = ixgbe_get_san_mac_addr_generic;
			hw_[i].mac.ops.set_san_mac_addr = ixgbe_set_san_mac_addr_generic;
			hw_[i].mac.ops.check_link = ixgbe_check_mac_link_generic;
			hw_[i].mac.ops.set_fw_drv_ver = ixgbe_set_fw_drv_ver_generic;
			hw_[i].mac.ops.disable_sec_rx_path = ixgbe_disable_sec_rx_path_generic;
			hw_[i].mac.ops.enable_sec_rx_path = ixgbe_enable_sec_rx_path_generic;
			// In KB. Split equally over 8 buffers by the flow control test it gives 64 KB each,
			// the 64 << 10 in that test's expected threshold.
			hw_[i].mac.rx_pb_size = 512;
			hw_[i].mac.max_tx_queues = 8;
			hw_[i].mac.max_rx_queues = 8;
		}
	}
	void TearDown() override
	{
		// gtest runs TearDown even when SetUp stopped early; card_ is then still null and there is
		// nothing to restore.
		if (card_) {
			card_->eeprom() = saved_;
			card_->knobs = {};
			card_->host_if().knobs = {};
		}
		clock_.reset();
	}
	ovx::model::RegFile &regs(unsigned n) { return card_->function(n).regs(); }

	Ixgbe82599Card *card_ = nullptr;
	std::unique_ptr<ovx::model::VirtualClock> clock_;
	std::vector<u16> saved_;
	ixgbe_hw hw_[2] = {};
};

TEST_F(IxgbeOnModel, EepromGeometryChecksumAndBlocks)
{
	ixgbe_hw &hw = hw_[0];
	EXPECT_EQ(ixgbe_init_eeprom_params(&hw), 0);
	EXPECT_EQ(hw.eeprom.word_count, 256);
	EXPECT_EQ(hw.eeprom.address_bits, 8);
	EXPECT_EQ(hw.eeprom.type, IXGBE_EEPROM_SPI) << "the EEPROM is present";
	EXPECT_EQ(hw.eeprom.ops.read_eeprom, ixgbe_read_eeprom_82599);
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, nullptr), 0);
	// Flipping bit 8 changes the word sum by 0x0100, so the stored checksum no longer fits. The
	// update computes a new checksum over the altered image; it does not undo the flip.
	card_->eeprom()[0x42] ^= 0x0100;
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, nullptr), IXGBE_STATUS_EEPROM_CHECKSUM);
	EXPECT_EQ(ixgbe_update_eeprom_checksum(&hw), 0);
	EXPECT_EQ(ixgbe_validate_eeprom_checksum(&hw, nullptr), 0) << "rewritten through EEWR";

	u8 pba[16];
	EXPECT_EQ(ixgbe_read_pba_string(&hw, pba, sizeof(pba)), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(pba), "123456-078");
	u8 mac0[6], mac1[6];
	EXPECT_EQ(ixgbe_get_san_mac_addr(&hw_[0], mac0), 0);
	EXPECT_EQ(ixgbe_get_san_mac_addr(&hw_[1], mac1), 0);
	EXPECT_EQ(mac0[5] + 1, mac1[5]) << "function 1 reads the block 3 words on";
	// hw_ was zeroed in SetUp, so the 1 was learned from the device by the calls made on hw_[1].
	EXPECT_EQ(hw_[1].bus.func, 1);

	// Sampled before two calls with bad arguments: offset 256 is one past the last word, and 0 is
	// no valid word count. Both must be refused before a register is touched.
	const uint64_t reads = regs(0).reads(), writes = regs(0).writes();
	u16 w;
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 256, &w), IXGBE_STATUS_EEPROM);
	u16 buf[4];
	EXPECT_EQ(ixgbe_read_eeprom_buffer(&hw, 0, 0, buf), IXGBE_STATUS_INVALID_ARGUMENT);
	EXPECT_EQ(regs(0).reads(), reads) << "no EERD access";
	EXPECT_EQ(regs(0).writes(), writes);

	/* Bit-bang reads of the same EEPROM through the control pins. */
	hw.eeprom.ops.read_eeprom = ixgbe_read_eeprom_bit_bang_generic;
	card_->eeprom()[200] = 0x5AA5;
	ovx::model::SpiEeprom &spi = card_->function(0).spi();
	// Drops what earlier accesses logged, so that the two commands counted below belong to this
	// one read. Word 200 is byte 400 = 0x190: its bit 8 turns the read opcode 0x03 into 0x0B, and
	// 0x90 goes out as the address byte.
	spi.clear_logs();
	EXPECT_EQ(ixgbe_read_eeprom(&hw, 200, &w), 0);
	EXPECT_EQ(w, 0x5AA5);
	ASSERT_EQ(spi.log().size(), 2u) << "status, then the read";
	EXPECT_EQ(spi.log()[0].opcode, 0x05);
	EXPECT_EQ(spi.log()[1].opcode, 0x0B);
	EXPECT_EQ(spi.log()[1].address, 400u) << "byte address 400: bit 8 in the opcode, 8 bits sent";
	EXPECT_EQ(spi.log()[1].data, 2u);
	EXPECT_TRUE(spi.faults().empty());
	EXPECT_EQ(card_->sw_fw_sync(), 0u) << "released";
	// The two low bits of SWSM are the semaphore that guards the SW_FW_SYNC word; left set, they
	// would hold up the next function that wants a resource.
	EXPECT_EQ(card_->swsm() & 3, 0u);
}

TEST_F(IxgbeOnModel, BitBangWriteLearnsThePageSize)
{
	Ixgbe82599Card &big = *g_world->big;
	// The fixture saves the first card's image, not this one's, so the test keeps its own copy and
	// writes it back at the end.
	const std::vector<u16> before = big.eeprom();
	// A structure of its own because hw_ belongs to the first card. It has no EEWR override as in
	// SetUp, so the writes go out over the SPI pins and appear in the log.
	ixgbe_hw hw = {};
	hw.reg_base = static_cast<u8 *>(big.function(0).fn().driver_view(0));
	hw.vendor_id = 0x8086;
	hw.device_id = 0x10F8;
	ASSERT_EQ(ixgbe_init_shared_code(&hw), 0);
	ASSERT_EQ(ixgbe_init_eeprom_params(&hw), 0);
	EXPECT_EQ(hw.eeprom.word_count, 1024);
	EXPECT_EQ(hw.eeprom.address_bits, 16);

	ovx::model::SpiEeprom &spi = big.function(0).spi();
	spi.clear_logs();
	// More than 128 words, enough to make the write function probe for the page size first. A
	// 32-word page wraps the probe's 128 words onto itself, so its first word ends up holding 96,
	// and 128 - 96 = 32.
	std::vector<u16> data(300);
	for (u16 i = 0; i < 300; i++)
		data[i] = u16(0xC000 + i);
	EXPECT_EQ(ixgbe_write_eeprom_buffer(&hw, 0, 300, data.data()), 0);
	EXPECT_EQ(hw.eeprom.page_words, 32) << "128 - the word a 64-byte page wrapped to";
	for (u16 i = 0; i < 300; i++)
		ASSERT_EQ(big.eeprom()[i], data[i]) << i;

	/* The probe (one command of 128 words), its read back, then pages:
	 * eight of 32 words (the 256-word chunk) and 32 + 12 (the 44). */
	std::vector<unsigned> writes;
	// Opcode 0x02 is the SPI write. The filter leaves out status reads, write enables and the
	// probe's read back; data counts bytes, hence the halving.
	for (const auto &c : spi.log())
		if (c.opcode == 0x02)
			writes.push_back(c.data / 2);
	// After the probe the pages add up to the whole buffer, 8 * 32 + 32 + 12 = 300, and overwrite
	// what the probe left behind.
	std::vector<unsigned> want = {128};
	for (int i = 0; i < 8; i++)
		want.push_back(32);
	want.push_back(32);
	want.push_back(12);
	EXPECT_EQ(writes, want);
	// The message is evaluated only when the check fails, and then faults() has a first element.
	EXPECT_TRUE(spi.faults().empty()) << spi.faults()[0];
	EXPECT_EQ(big.sw_fw_sync(), 0u);
	big.eeprom() = before;
}

TEST_F(IxgbeOnModel, StartClearsEveryCounterAndLeds)
{
	ixgbe_hw &hw = hw_[0];
	hw.mac.vlan_table_size = 128;
	hw.mac.ops.clear_vfta = ixgbe_clear_vfta_generic;
	hw.mac.ops.get_media_type = [](ixgbe_hw *) { return IXGBE_MEDIA_BACKPLANE; };
	hw.mac.ops.setup_fc = nullptr; /* not implemented: still 0 */
	// The model's own table lists the counters as ranges, entry i at first + i * stride. Any
	// non-zero count will do: a register that the start skips then shows up in the loop below.
	for (const auto &c : ovx::model::x82599::COUNTERS)
		for (u32 i = 0; i < c.count; i++)
			regs(0).count(c.first + i * c.stride, 9);
	for (u32 i = 0; i < 128; i++)
		regs(0).set(IXGBE_VLAN_TABLE(i), 0x1);
	EXPECT_EQ(ixgbe_start_hw(&hw), 0);
	EXPECT_EQ(hw.phy.media_type, IXGBE_MEDIA_BACKPLANE);
	for (const auto &c : ovx::model::x82599::COUNTERS)
		for (u32 i = 0; i < c.count; i++)
			ASSERT_EQ(regs(0).get(c.first + i * c.stride), 0u) << std::hex << c.first + i * c.stride;
	for (u32 i = 0; i < 128; i++)
		ASSERT_EQ(regs(0).get(IXGBE_VLAN_TABLE(i)), 0u) << i;
	EXPECT_TRUE(regs(0).get(IXGBE_CTRL_EXT) & IXGBE_CTRL_EXT_DRV_LOAD);
	EXPECT_TRUE(hw.crosstalk_check) << "the image's caps word has bit 7 clear";

	EXPECT_EQ(ixgbe_init_led_link_act_generic(&hw), 0);
	EXPECT_EQ(hw.mac.led_link_act, 1) << "the model's LED 1 shows link and activity";
	// Kept to show that the refused LED 4 leaves the register alone; valid numbers are 0 to 3.
	const u32 led = regs(0).get(IXGBE_LEDCTL);
	EXPECT_EQ(ixgbe_led_on(&hw, 4), IXGBE_STATUS_PARAM);
	EXPECT_EQ(regs(0).get(IXGBE_LEDCTL), led);
	EXPECT_EQ(ixgbe_led_on(&hw, 2), 0);
	// Each LED has one byte in LEDCTL, so LED 2 starts at bit 16; mode 0xE is "on".
	EXPECT_EQ((regs(0).get(IXGBE_LEDCTL) >> 16) & 0xF, 0xEu);
	// With AUTOC zero and a partner that does not link, the link is down. The LED blinks only with
	// link up, so the function has to force it and restart negotiation.
	regs(0).set(IXGBE_AUTOC, 0);
	card_->knobs.partner_links = false;
	EXPECT_EQ(ixgbe_blink_led_start(&hw, 2), 0);
	EXPECT_EQ(regs(0).get(IXGBE_AUTOC) & (IXGBE_AUTOC_FLU | IXGBE_AUTOC_AN_RESTART),
		  IXGBE_AUTOC_FLU | IXGBE_AUTOC_AN_RESTART) << "link down";
	EXPECT_EQ(ixgbe_blink_led_stop(&hw, 2), 0);
	// The fixture does not restore registers, so later tests would otherwise start from this LED
	// and link set-up.
	regs(0).set(IXGBE_LEDCTL, led);
	regs(0).set(IXGBE_AUTOC, 0);
}

TEST_F(IxgbeOnModel, FirmwareHeldEepromAcrossFunctions)
{
	card_->fw_hold(IXGBE_SWFW_EEPROM);
	const uint64_t t0 = clock_->now_us();
	// The attempt fails, yet it also clears the bit the firmware left set, which is why hw_[0] can
	// take the EEPROM further down. The wait is 1 s of virtual time, with 10 ms allowed on top.
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw_[0], IXGBE_SWFW_EEPROM), IXGBE_STATUS_SWFW_SYNC);
	const uint64_t took = clock_->now_us() - t0;
	EXPECT_GE(took, 1000000u);
	EXPECT_LE(took, 1010000u);
	EXPECT_EQ(card_->sw_fw_sync(), 0u) << "the firmware's bit was cleared";
	/* The other function sees the same, consistent word and can take a resource. */
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw_[1], IXGBE_SWFW_PHY1), 0);
	EXPECT_EQ(card_->sw_fw_sync(), IXGBE_SWFW_PHY1);
	EXPECT_EQ(ixgbe_acquire_swfw_semaphore(&hw_[0], IXGBE_SWFW_EEPROM), 0);
	EXPECT_EQ(card_->sw_fw_sync(), IXGBE_SWFW_PHY1 | IXGBE_SWFW_EEPROM);
	// Released one at a time: a release must drop its own bit and leave the other function's
	// alone.
	ixgbe_release_swfw_semaphore(&hw_[1], IXGBE_SWFW_PHY1);
	ixgbe_release_swfw_semaphore(&hw_[0], IXGBE_SWFW_EEPROM);
	EXPECT_EQ(card_->sw_fw_sync(), 0u);
	EXPECT_EQ(card_->swsm() & 3, 0u);
}

TEST_F(IxgbeOnModel, StopAndSecurityBlockThatNeverSettle)
{
	card_->knobs.gio_reads = -1;
	uint64_t t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_stop_adapter(&hw_[0]), 0);
	// 82,100 us in all: 2 ms, then 800 polls 100 us apart, then one more 100 us delay. The call
	// still returns 0, so the double-reset flag is what tells the caller that requests were left
	// pending.
	EXPECT_EQ(clock_->now_us() - t0, 2000u + 800 * 100 + 100);
	EXPECT_TRUE(hw_[0].mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED);
	// A few busy reads and then idle: the wait ends in time and the flag, cleared here, must stay
	// clear.
	card_->knobs.gio_reads = 3;
	hw_[1].mac.mac_flags = 0;
	EXPECT_EQ(ixgbe_stop_adapter(&hw_[1]), 0);
	EXPECT_FALSE(hw_[1].mac.mac_flags & IXGBE_FLAGS_DOUBLE_RESET_REQUIRED);

	card_->knobs.secrx_reads = -1;
	t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_disable_sec_rx_path(&hw_[0]), 0);
	// The wait gives up after 40 ms and the call still reports success.
	EXPECT_EQ(clock_->now_us() - t0, 40000u);
	EXPECT_EQ(ixgbe_enable_sec_rx_path(&hw_[0]), 0);
}

TEST_F(IxgbeOnModel, FlowControlAndBackplaneResolution)
{
	ixgbe_hw &hw = hw_[0];
	ixgbe_set_rxpba_generic(&hw, 8, 0, PBA_STRATEGY_EQUAL);
	hw.fc.requested_mode = IXGBE_FC_NONE;
	hw.fc.pause_time = 0x680;
	EXPECT_EQ(ixgbe_fc_enable(&hw), 0);
	// 65536 - 24576 = 40960 for every buffer, programmed even though flow control is off.
	for (u32 i = 0; i < 8; i++)
		EXPECT_EQ(regs(0).get(IXGBE_FCRTH(i)), (64u << 10) - 24576) << i;
	// The pause time 0x680 stands in both halves of the timer register, one per traffic class; the
	// refresh value is half of it, 0x340.
	EXPECT_EQ(regs(0).get(IXGBE_FC_TIMER(0)), 0x06800680u);
	EXPECT_EQ(regs(0).get(IXGBE_FC_REFRESH), 0x340u);

	hw.phy.media_type = IXGBE_MEDIA_BACKPLANE;
	/* Backplane negotiation with a partner of every ability. */
	regs(0).set(IXGBE_AUTOC, (IXGBE_AUTOC_LMS_KX4_KX_KR << IXGBE_AUTOC_LMS_SHIFT) | IXGBE_AUTOC_KX4_SUPP |
					 IXGBE_AUTOC_KX_SUPP | IXGBE_AUTOC_KR_SUPP);
	hw.fc.requested_mode = IXGBE_FC_FULL;
	EXPECT_EQ(ixgbe_setup_fc(&hw), 0);
	EXPECT_EQ(regs(0).get(IXGBE_AUTOC) & (IXGBE_AUTOC_SYM_PAUSE | IXGBE_AUTOC_ASM_PAUSE),
		  IXGBE_AUTOC_SYM_PAUSE | IXGBE_AUTOC_ASM_PAUSE);
	clock_->advance(10000); /* the negotiation the AUTOC write restarted */
	// The partner offers asymmetric pause alone while this side offers both bits, a pair that
	// resolves to receive pause, but only once LINKS2 says that the partner negotiates.
	regs(0).set(IXGBE_ANLP1, IXGBE_ANLP1_ASM_PAUSE);
	ixgbe_fc_autoneg(&hw);
	EXPECT_EQ(hw.fc.current_mode, IXGBE_FC_FULL) << "LINKS2 bit 6 clear: the requested mode";
	regs(0).set(IXGBE_LINK_STATUS2, IXGBE_LINK_STATUS2_AN_SUPPORTED);
	ixgbe_fc_autoneg(&hw);
	EXPECT_EQ(hw.fc.current_mode, IXGBE_FC_RX_PAUSE);
	EXPECT_TRUE(hw.fc.autonegotiated);
	regs(0).set(IXGBE_LINKS, 0);
	regs(0).set(IXGBE_LINK_STATUS2, 0);
}

TEST_F(IxgbeOnModel, HostInterfaceWithTheModelsResponder)
{
	hw_[1].bus.func = 1;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw_[1], 1, 2, 3, 4, 0, ""), 0);
	const std::vector<uint8_t> &cmd = card_->host_if().last_command();
	ASSERT_EQ(cmd.size(), 9u);
	// Byte 3 is the checksum that brings the sum of the command to zero modulo 256: 0xDD + length
	// 5 + port 1 + 1 + 2 + 3 + 4 = 0xED, and 0xED + 0x13 = 0x100.
	EXPECT_EQ(cmd[3], 0x13);
	EXPECT_EQ(card_->sw_fw_sync(), 0u) << "mask 0x400 released";

	card_->host_if().knobs.status = 7;
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw_[1], 1, 2, 3, 4, 0, ""), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	card_->host_if().knobs.status = -1;
	// A 4-byte header and 9 bytes of response need 13 bytes, more than the 12 of buf, so the reply
	// must be refused.
	card_->host_if().knobs.response_length = 9;
	u32 buf[3] = {0x000400DD, 0, 0};
	// The checksum is computed while its own byte, the top one of word 0, is still zero.
	buf[0] |= u32(ixgbe_calculate_checksum(reinterpret_cast<u8 *>(buf), 8)) << 24;
	EXPECT_EQ(ixgbe_host_interface_command(&hw_[0], buf, 12, 500, true), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	card_->host_if().knobs.response_length = -1;

	card_->host_if().knobs.never = true;
	const uint64_t t0 = clock_->now_us();
	EXPECT_EQ(ixgbe_host_interface_command(&hw_[0], buf, 12, 500, true), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	// The full 500 ms limit passed in. The semaphore must be free afterwards although the command
	// failed.
	EXPECT_EQ(clock_->now_us() - t0, 500000u);
	EXPECT_EQ(card_->sw_fw_sync(), 0u);
	card_->host_if().knobs.never = false;
	regs(0).set(IXGBE_HOST_IF_CONTROL, IXGBE_HOST_IF_ENABLED);

	card_->host_if().knobs.disabled = true;
	regs(1).set(IXGBE_HOST_IF_CONTROL, 0);
	const unsigned before = card_->host_if().commands();
	EXPECT_EQ(ixgbe_set_fw_drv_ver(&hw_[1], 1, 2, 3, 4, 0, ""), IXGBE_STATUS_HOST_INTERFACE_COMMAND);
	EXPECT_EQ(card_->host_if().commands(), before) << "four attempts, none reached the firmware";
	card_->host_if().knobs.disabled = false;
	regs(1).set(IXGBE_HOST_IF_CONTROL, IXGBE_HOST_IF_ENABLED);
}

} // namespace
