/*
 * ich8lan NVM in flash: geometry, bounds, the shadow RAM over the flash,
 * commits into the other bank, erase sectors, flash-cycle failures and
 * their retries (in virtual time), bank detection, checksum validation and
 * the software flag shared with the firmware (scripted).
 */
#include <string.h>

#include <gtest/gtest.h>

#include "e1000_api.h"
#include "e1000_ich8lan.h"
#include "e1000_ich8lan_regs.h"
#include "ich8lan_fakes.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ich8lan_test::FlashModel;
using ovx::model::ScriptStep;

// The two ids stand for two ways to the flash: make() gives ICH9 a flash window of its own, while
// SPT finds the flash registers in the device window at 0xe000.
constexpr u16 ICH9 = 0x10bd;
constexpr u16 SPT = 0x156f;
constexpr u32 BANK_BYTES = 4096; /* 2048 words */

// Call make() before anything else in a test and again for a fresh port; what it does not reset,
// such as registers in win_, carries over between calls.
class Ich8lanNvm : public testing::Test {
protected:
	// Two banks are the minimum for a commit, which writes the bank that is not in use.
	Ich8lanNvm() : flash_(2 * BANK_BYTES) {}

	/* A port of `id` over a two-bank flash of 2048-word banks, bank `valid` holding an image. */
	void make(u16 id, int valid = 0)
	{
		// Wipes the shadow words, locks and parameters of the previous port, so loops can call
		// make() once per case.
		hw_ = {};
		hw_.hw_addr = win_.view();
		hw_.device_id = id;
		flash_.clear();
		// A failed ASSERT here leaves just make(), not the calling test, because gtest's fatal
		// assertions return from the current function.
		ASSERT_EQ(e1000_setup_init_funcs(&hw_, false), E1000_SUCCESS);
		if (id == SPT) {
			flash_.attach(win_.regs(), 0xe000);
			win_.regs().set(HW_STRAP, 1u << 1); /* (1 + 1) x 4 KB */
		} else {
			hw_.flash_address = flash_.own_window();
			// The low half holds the first sector and the high half the last one, so this is 2 x
			// 4096 bytes shared by two banks.
			flash_.region = 0 | 1u << 16; /* sectors 0-1 */
		}
		// Has to follow the strap or region set-up above, since the bank size checked next is
		// derived from it.
		ASSERT_EQ(e1000_init_nvm_params(&hw_), E1000_SUCCESS);
		// The driver counts a bank in words: 4096 bytes give 2048.
		ASSERT_EQ(hw_.nvm.flash_bank_size, BANK_BYTES / 2);
		// A negative `valid` leaves both banks without an image, for tests of blank flash or of
		// raw writes.
		if (valid >= 0)
			image(u32(valid));
		// Emptied last, so that cycle counts in the tests start at zero after the set-up.
		flash_.cycles.clear();
	}
	/* Words i + 0x100 with a valid signature and checksum in `bank`. */
	void image(u32 bank)
	{
		u16 sum = 0;
		for (u32 i = 0; i < 2048; i++) {
			// Each word tells its own index: word 5 holds 0x105, so a read from a wrong offset
			// shows up in the value.
			u16 w = u16(i + 0x100);
			// Binary 10 in the top two bits marks a bank as valid. The word is patched before it
			// is summed, so the checksum covers the final value.
			if (i == NVM_SIGNATURE_WORD)
				w = u16((w & 0x3fff) | 0x8000);
			// Sets both flags that validation looks for (0x40 and 0x01); with a flag missing,
			// validation would set it and commit, which would disturb tests that just want a good
			// image.
			if (i == NVM_FUTURE_INIT_WORD1 || i == NVM_COMPAT)
				w |= 0x0041;
			if (i < 0x3f)
				sum = u16(sum + w);
			// Makes words 0 to 0x3f add up to 0xbaba modulo 65536; the sum has stopped at word
			// 0x3e by now.
			if (i == 0x3f)
				w = u16(0xbaba - sum);
			flash_.put_word(bank * BANK_BYTES + 2 * i, w);
		}
	}
	// Looks straight into the flash model, past the driver and its shadow RAM. Word 5 of bank 1 is
	// at byte 4096 + 10 = 4106.
	u16 word(u32 bank, u32 i) const { return flash_.word(bank * BANK_BYTES + 2 * i); }
	size_t go_cycles() const { return flash_.cycles.size(); }

	// The driver's waits advance this clock, so a test can measure a timeout of ten seconds with
	// now_us().
	ovx::model::VirtualClock clock_;
	ovx::model::RegWindow win_;
	FlashModel flash_;
	e1000_hw hw_ = {};
};

TEST_F(Ich8lanNvm, Geometry)
{
	struct Case {
		const char *what;
		u16 id;
		u32 region, strap;
		u32 base, bank_words;
	};
	// Region 1 | 2 << 16 is two sectors from sector 1: base 4096, and 8192 bytes in two banks make
	// 2048 words each. Sectors 0-7 give 32768 / 2 / 2 = 8192 words, and strap code 3 gives (3 + 1)
	// x 4096 / 2 / 2 = 4096 words.
	const Case cases[] = {
		{"ich9: sectors 1-2 of the region", ICH9, 1 | 2u << 16, 0, 4096, 2048},
		{"ich9: sectors 0-7", ICH9, 0 | 7u << 16, 0, 0, 8192},
		{"spt: strap size code 3", SPT, 0, 3u << 1, 0, 4096},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		hw_ = {};
		hw_.hw_addr = win_.view();
		hw_.device_id = c.id;
		ASSERT_EQ(e1000_setup_init_funcs(&hw_, false), E1000_SUCCESS);
		u8 dummy[0x20] = {};
		// SPT gets a deliberately wrong address, to prove further down that the driver replaces it
		// with its own.
		hw_.flash_address = c.id == SPT ? dummy : flash_.own_window();
		flash_.region = c.region;
		win_.regs().set(HW_STRAP, c.strap);
		// A dirty shadow word and a held lock are planted so that the checks below can see the
		// initialisation reset them.
		hw_.dev_spec.ich8lan.shadow_words[7] = {0x1234, true};
		hw_.dev_spec.ich8lan.swflag_lock = 1;
		ASSERT_EQ(e1000_init_nvm_params(&hw_), E1000_SUCCESS);
		EXPECT_EQ(hw_.nvm.type, e1000_nvm_flash_sw);
		// Stays 2048 in all three cases, even where the bank holds 4096 or 8192 words: the NVM
		// seen by callers does not grow with the bank.
		EXPECT_EQ(hw_.nvm.word_size, 2048);
		EXPECT_EQ(hw_.nvm.flash_base_addr, c.base);
		EXPECT_EQ(hw_.nvm.flash_bank_size, c.bank_words);
		EXPECT_FALSE(hw_.dev_spec.ich8lan.shadow_words[7].dirty);
		EXPECT_EQ(hw_.dev_spec.ich8lan.shadow_words[7].value, 0xffff);
		EXPECT_EQ(hw_.dev_spec.ich8lan.swflag_lock, 0u);
		if (c.id == SPT) {
			EXPECT_EQ(hw_.flash_address, hw_.hw_addr + 0xe000) << "whatever the driver stored";
		}
	}
	// The cleared structure has a null flash_address, which ICH9 cannot do without.
	hw_ = {};
	hw_.hw_addr = win_.view();
	hw_.device_id = ICH9;
	ASSERT_EQ(e1000_setup_init_funcs(&hw_, false), E1000_SUCCESS);
	EXPECT_EQ(e1000_init_nvm_params(&hw_), E1000_ERR_CONFIG) << "no flash window";
}

TEST_F(Ich8lanNvm, BoundsAndShadowOverBothReadVariants)
{
	for (u16 id : {ICH9, SPT}) {
		SCOPED_TRACE(id);
		make(id);
		u16 w[3] = {};
		// Word 2047 is the last one. The refusals below cover a range that runs past the end (2047
		// + 2), a zero count, and a start at 2048.
		EXPECT_EQ(e1000_read_nvm(&hw_, 2047, 1, w), E1000_SUCCESS);
		EXPECT_EQ(w[0], u16(2047 + 0x100));
		EXPECT_EQ(e1000_read_nvm(&hw_, 2047, 2, w), E1000_ERR_NVM);
		EXPECT_EQ(e1000_read_nvm(&hw_, 0, 0, w), E1000_ERR_NVM);
		EXPECT_EQ(e1000_read_nvm(&hw_, 2048, 1, w), E1000_ERR_NVM);
		EXPECT_EQ(e1000_write_nvm(&hw_, 2047, 2, w), E1000_ERR_NVM);
		EXPECT_FALSE(hw_.dev_spec.ich8lan.shadow_words[2047].dirty) << "a refused write stores nothing";

		u16 five = 0xbeef;
		// The cycle count is compared with this value rather than with zero, because the reads
		// above have already run cycles.
		const size_t before = go_cycles();
		ASSERT_EQ(e1000_write_nvm(&hw_, 5, 1, &five), E1000_SUCCESS);
		EXPECT_EQ(go_cycles(), before) << "writes stay in the shadow RAM";
		// One read across words 4 to 6 has to merge the changed word from the shadow RAM with two
		// neighbours from the flash.
		ASSERT_EQ(e1000_read_nvm(&hw_, 4, 3, w), E1000_SUCCESS);
		EXPECT_EQ(w[0], 0x104);
		EXPECT_EQ(w[1], 0xbeef);
		EXPECT_EQ(w[2], 0x106);
		EXPECT_EQ(word(0, 5), 0x105) << "the flash is untouched";
	}
	/* The dword reader: word 4 dirty, word 5 clean comes from the flash. */
	make(SPT);
	// Words 4 and 5 share the dword at byte 8, so the reader has to choose between shadow and
	// flash for each half separately.
	u16 four = 0x4444, w[2] = {};
	ASSERT_EQ(e1000_write_nvm(&hw_, 4, 1, &four), E1000_SUCCESS);
	ASSERT_EQ(e1000_read_nvm(&hw_, 4, 2, w), E1000_SUCCESS);
	EXPECT_EQ(w[0], 0x4444);
	EXPECT_EQ(w[1], 0x105);
	/* An odd single last word is the high half of its dword. */
	ASSERT_EQ(e1000_read_nvm(&hw_, 7, 1, w), E1000_SUCCESS);
	EXPECT_EQ(w[0], 0x107);
	// Word 7 is at byte 14, but the cycle goes to byte 12, the start of the dword that holds words
	// 6 and 7.
	EXPECT_EQ(flash_.cycles.back().addr, 6u * 2);
}

// Two commits in a row bring the data back to bank 0. The second proves that the driver follows
// the valid bank and does not just write bank 1 again.
TEST_F(Ich8lanNvm, CommitAlternatesBanks)
{
	for (u16 id : {ICH9, SPT}) {
		SCOPED_TRACE(id);
		make(id, 0);
		u16 v = 0xbeef;
		ASSERT_EQ(e1000_write_nvm(&hw_, 5, 1, &v), E1000_SUCCESS);
		const uint64_t t0 = clock_.now_us();
		ASSERT_EQ(e1000_update_nvm_checksum(&hw_), E1000_SUCCESS);
		if (id == ICH9) {
			// 4096 bytes at 100 us each are at least 409,600 us. SPT is left out because it does
			// not program single bytes.
			EXPECT_GE(clock_.now_us() - t0, 4096u * 100) << "byte programming waits";
		}
		EXPECT_EQ(word(1, 5), 0xbeef);
		// A word that was not changed must be carried over from the old bank, or the commit would
		// lose it.
		EXPECT_EQ(word(1, 6), 0x106);
		EXPECT_EQ(word(1, NVM_SIGNATURE_WORD) & 0xc000, 0x8000) << "new bank valid";
		// The odd byte is the high half of the signature word. Writing zero there needs no erase,
		// since programming flash only clears bits.
		EXPECT_EQ(flash_.mem[2 * NVM_SIGNATURE_WORD + 1], 0x00) << "old bank invalidated";
		EXPECT_EQ(word(0, 5), 0x105) << "old bank otherwise kept";
		EXPECT_FALSE(hw_.dev_spec.ich8lan.shadow_words[5].dirty);
		// Word 0x3f turned dirty through the checksum update itself and has to be cleaned like the
		// caller's word 5.
		EXPECT_FALSE(hw_.dev_spec.ich8lan.shadow_words[0x3f].dirty);
		EXPECT_EQ(win_.regs().get(DEV_CTRL_EXT) & DEV_CTRL_EXT_EE_RST, DEV_CTRL_EXT_EE_RST) << "reloaded";
		// Starts at an impossible bank, so that a detection that leaves it alone is noticed.
		u32 bank = 9;
		ASSERT_EQ(e1000_valid_nvm_bank_detect_ich8lan(&hw_, &bank), E1000_SUCCESS);
		EXPECT_EQ(bank, 1u);
		EXPECT_EQ(e1000_validate_nvm_checksum(&hw_), E1000_SUCCESS) << "fresh checksum";
		u16 r = 0;
		ASSERT_EQ(e1000_read_nvm(&hw_, 5, 1, &r), E1000_SUCCESS);
		EXPECT_EQ(r, 0xbeef) << "read from the new bank";

		// Changes another word, so bank 0 must end up with 0xbeef from the first commit and 0x1234
		// from this one.
		v = 0x1234;
		ASSERT_EQ(e1000_write_nvm(&hw_, 6, 1, &v), E1000_SUCCESS);
		ASSERT_EQ(e1000_update_nvm_checksum(&hw_), E1000_SUCCESS);
		EXPECT_EQ(word(0, 5), 0xbeef) << "bank 0 rewritten from bank 1";
		EXPECT_EQ(word(0, 6), 0x1234);
		EXPECT_EQ(word(0, NVM_SIGNATURE_WORD) & 0xc000, 0x8000);
		EXPECT_EQ(flash_.mem[BANK_BYTES + 2 * NVM_SIGNATURE_WORD + 1], 0x00);
	}
}

TEST_F(Ich8lanNvm, FailedCommitKeepsShadowAndSkipsReload)
{
	make(ICH9, 0);
	u16 v = 0xbeef;
	ASSERT_EQ(e1000_write_nvm(&hw_, 5, 1, &v), E1000_SUCCESS);
	// Limits the injected failures to cycle type 2, the writes; type 3 below is the erase.
	flash_.fail_only = 2;
	// Eleven failures use up one whole byte-write call, and the retry around that call then
	// succeeds.
	flash_.fail_cycles = 11; /* the first byte write fails all its attempts once */
	ASSERT_EQ(e1000_update_nvm_checksum(&hw_), E1000_SUCCESS) << "the byte write retries cover it";
	EXPECT_EQ(word(1, 5), 0xbeef);
	v = 0x5555;
	ASSERT_EQ(e1000_write_nvm(&hw_, 5, 1, &v), E1000_SUCCESS);
	flash_.fail_only = 3;
	flash_.fail_cycles = 10; /* the erase budget is spent */
	// The successful commit above set the reload bit, so it is cleared by hand to make a second
	// reload visible.
	win_.regs().set(DEV_CTRL_EXT, 0);
	EXPECT_EQ(e1000_update_nvm_checksum(&hw_), E1000_ERR_NVM);
	// The word stays dirty, so the value is not lost and a later commit can still write it.
	EXPECT_TRUE(hw_.dev_spec.ich8lan.shadow_words[5].dirty);
	EXPECT_EQ(win_.regs().get(DEV_CTRL_EXT) & DEV_CTRL_EXT_EE_RST, 0u) << "no reload";
	EXPECT_EQ(hw_.dev_spec.ich8lan.nvm_lock, 0u) << "released";
}

TEST_F(Ich8lanNvm, EraseSectors)
{
	struct Case {
		unsigned code;
		u32 bank;
		size_t cycles;
		u32 first, step;
	};
	// With code 0 a 4096-byte bank takes 16 erases of 256 bytes, at 0, 256 and so on to 3840, or
	// from 4096 to 7936 in bank 1. With the other codes one cycle at the start of the bank is
	// enough.
	const Case cases[] = {
		{0, 0, BANK_BYTES / 256, 0, 256},
		{0, 1, BANK_BYTES / 256, BANK_BYTES, 256},
		{1, 1, 1, BANK_BYTES, 0},
		{2, 0, 1, 0, 0},
		{3, 1, 1, BANK_BYTES, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "code " << c.code << " bank " << c.bank);
		make(ICH9);
		// Set after make(), which clears the flash model.
		flash_.erase_code = c.code;
		ASSERT_EQ(e1000_erase_flash_bank_ich8lan(&hw_, c.bank), E1000_SUCCESS);
		ASSERT_EQ(flash_.cycles.size(), c.cycles);
		for (size_t j = 0; j < c.cycles; j++) {
			EXPECT_EQ(flash_.cycles[j].type, 3u);
			EXPECT_EQ(flash_.cycles[j].addr, c.first + u32(j) * c.step);
		}
	}
	make(ICH9);
	// 128 / 256 rounds down to zero sectors, which counts as success without a cycle.
	hw_.nvm.flash_bank_size = 64; /* 128 bytes: no 256-byte sector to erase */
	flash_.erase_code = 0;
	EXPECT_EQ(e1000_erase_flash_bank_ich8lan(&hw_, 0), E1000_SUCCESS);
	EXPECT_TRUE(flash_.cycles.empty());
	/* Failed attempts share one budget of ten across the sectors. */
	make(ICH9);
	flash_.erase_code = 0;
	// The tenth attempt succeeds and the remaining sectors need no retry; one more failure, as in
	// the next block, ends the erase.
	flash_.fail_cycles = 9;
	EXPECT_EQ(e1000_erase_flash_bank_ich8lan(&hw_, 0), E1000_SUCCESS);
	make(ICH9);
	flash_.erase_code = 0;
	flash_.fail_cycles = 10;
	EXPECT_EQ(e1000_erase_flash_bank_ich8lan(&hw_, 0), E1000_ERR_NVM);
	EXPECT_EQ(flash_.cycles.size(), 10u);
	make(ICH9);
	// A cycle that reports nothing is not repeated, unlike one that ends with an error.
	flash_.silent_cycles = 1;
	EXPECT_EQ(e1000_erase_flash_bank_ich8lan(&hw_, 0), E1000_ERR_NVM) << "neither done nor error: at once";
	EXPECT_EQ(flash_.cycles.size(), 1u);
}

TEST_F(Ich8lanNvm, FlashCycleFailures)
{
	struct Case {
		const char *what;
		u16 id;
		bool valid;
		unsigned busy_reads;
		unsigned fail_cycles;
		u16 stale;
		s32 ret;
		size_t cycles;
	};
	// A read makes one attempt and up to ten repeats, so ten errors still succeed on cycle 11 and
	// eleven do not. An invalid descriptor stops the read before a cycle starts.
	const Case cases[] = {
		{"descriptor invalid", ICH9, false, 0, 0, 0, E1000_ERR_NVM, 0},
		{"descriptor invalid, dword read", SPT, false, 0, 0, 0, E1000_ERR_NVM, 0},
		{"previous cycle still running for 5 polls", ICH9, true, 5, 0, 0, E1000_SUCCESS, 1},
		{"stale cycle and access errors are cleared", ICH9, true, 0, 0, 0x0006, E1000_SUCCESS, 1},
		{"ten cycle errors, the eleventh attempt reads", ICH9, true, 0, 10, 0, E1000_SUCCESS, 11},
		{"eleven cycle errors", ICH9, true, 0, 11, 0, E1000_ERR_NVM, 11},
		{"eleven cycle errors, dword read", SPT, true, 0, 11, 0, E1000_ERR_NVM, 11},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		make(c.id);
		flash_.valid = c.valid;
		flash_.busy_reads = c.busy_reads;
		flash_.fail_cycles = c.fail_cycles;
		flash_.stale = c.stale;
		u32 v = 0;
		if (c.id == SPT) {
			EXPECT_EQ(e1000_read_flash_data32_ich8lan(&hw_, 8, &v), c.ret);
		} else {
			u16 w = 0;
			EXPECT_EQ(e1000_read_flash_data_ich8lan(&hw_, 8, 2, &w), c.ret);
			v = w;
		}
		EXPECT_EQ(flash_.cycles.size(), c.cycles);
		if (c.ret == E1000_SUCCESS) {
			// Byte address 8 is word 4, hence 0x104. The mask drops word 5, which the dword read
			// returns in the upper half.
			EXPECT_EQ(v & 0xffff, 0x104u);
			EXPECT_EQ(flash_.cycles.back().addr, 8u);
		}
		EXPECT_EQ(flash_.stale, 0) << "stale errors written back";
	}
	/* A byte read: 1-byte count, the low byte only. */
	make(ICH9);
	u16 b = 0;
	// Byte 7 is the high byte of word 3 (0x0103), so the result is 0x01 with a zero upper byte.
	ASSERT_EQ(e1000_read_flash_data_ich8lan(&hw_, 2 * 3 + 1, 1, &b), E1000_SUCCESS);
	EXPECT_EQ(b, 0x01);
	EXPECT_EQ(flash_.cycles.back().bytes, 1u);
	// 0x1000000 is the first address that does not fit in 24 bits.
	EXPECT_EQ(e1000_read_flash_data_ich8lan(&hw_, 0x1000000, 2, &b), E1000_ERR_NVM);
	EXPECT_EQ(e1000_read_flash_data_ich8lan(&hw_, 0, 4, &b), E1000_ERR_NVM) << "words and bytes only";
	u32 d = 0;
	EXPECT_EQ(e1000_read_flash_data32_ich8lan(&hw_, 0, &d), E1000_ERR_NVM) << "dwords from pch_spt on";
}

TEST_F(Ich8lanNvm, FlashTimeoutsInVirtualTime)
{
	/* The controller never finishes the earlier cycle: 10,000,000 polls of 1 us. */
	make(ICH9);
	flash_.busy_forever = true;
	uint64_t t0 = clock_.now_us();
	EXPECT_EQ(e1000_flash_cycle_init_ich8lan(&hw_), E1000_ERR_NVM);
	EXPECT_GE(clock_.now_us() - t0, 10000000u);
	EXPECT_TRUE(flash_.cycles.empty());
	/* A cycle that never reports done nor error fails without a repeat. */
	make(ICH9);
	flash_.silent_cycles = 1;
	t0 = clock_.now_us();
	u16 w = 0;
	EXPECT_EQ(e1000_read_flash_data_ich8lan(&hw_, 0, 2, &w), E1000_ERR_NVM);
	// Ten seconds of polling for completion plus a microsecond, which matches the delay(1) that
	// opens the script in SptFlashCycleRegisterForms.
	EXPECT_GE(clock_.now_us() - t0, 10000001u);
	EXPECT_EQ(flash_.cycles.size(), 1u);
}

TEST_F(Ich8lanNvm, ByteAndDwordWrites)
{
	make(ICH9, -1);
	// The first call and 100 retries make 101 calls. With 1100 failing cycles, the first cycle of
	// the last call succeeds.
	flash_.fail_cycles = 100 * 11; /* a hundred failed byte writes of eleven attempts each */
	EXPECT_EQ(e1000_retry_write_flash_byte_ich8lan(&hw_, 0x20, 0x5a), E1000_SUCCESS);
	EXPECT_EQ(flash_.mem[0x20], 0x5a);
	make(ICH9, -1);
	// Now the last call fails too, after 101 x 11 = 1111 cycles.
	flash_.fail_cycles = 101 * 11;
	EXPECT_EQ(e1000_retry_write_flash_byte_ich8lan(&hw_, 0x20, 0x5a), E1000_ERR_NVM);
	EXPECT_EQ(flash_.cycles.size(), 101u * 11);
	EXPECT_EQ(e1000_retry_write_flash_byte_ich8lan(&hw_, 0x1000000, 0), E1000_ERR_NVM);
	make(SPT, -1);
	EXPECT_EQ(e1000_retry_write_flash_byte_ich8lan(&hw_, 0x20, 0), E1000_ERR_NVM) << "no byte writes from pch_spt on";
	EXPECT_TRUE(flash_.cycles.empty());
	EXPECT_EQ(e1000_write_flash_data32_ich8lan(&hw_, 0x1000000, 0), E1000_ERR_NVM);
	ASSERT_EQ(e1000_write_flash_data32_ich8lan(&hw_, 0x40, 0x12345678), E1000_SUCCESS);
	EXPECT_EQ(flash_.cycles.back().bytes, 4u);
	// The low half goes to the lower address: 0x5678 at 0x40 and 0x1234 at 0x42.
	EXPECT_EQ(flash_.word(0x40), 0x5678);
	EXPECT_EQ(flash_.word(0x42), 0x1234);
}

TEST_F(Ich8lanNvm, BankDetection)
{
	struct Case {
		const char *what;
		u16 id;
		u32 nvm_ctrl;
		int image_bank; /* -1: none */
		s32 ret;
		u32 bank;
	};
	// The first two rows put the image in the bank that NVM_CTRL does not name, to show that the
	// register wins over the signature. The third has an incomplete valid field, so the signature
	// decides.
	const Case cases[] = {
		{"ich9: NVM_CTRL says bank 1", ICH9, NVM_CTRL_SEC1VAL_VALID | NVM_CTRL_SEC1VAL, 0, E1000_SUCCESS, 1},
		{"ich9: NVM_CTRL says bank 0", ICH9, NVM_CTRL_SEC1VAL_VALID, 1, E1000_SUCCESS, 0},
		{"ich9: one valid bit only, signature in bank 1", ICH9, 0x100, 1, E1000_SUCCESS, 1},
		{"ich9: no signature", ICH9, 0, -1, E1000_ERR_NVM, 0},
		{"spt: signature in bank 1", SPT, 0, 1, E1000_SUCCESS, 1},
		{"spt: no signature", SPT, 0, -1, E1000_ERR_NVM, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		make(c.id, c.image_bank);
		win_.regs().set(NVM_CTRL, c.nvm_ctrl);
		// The value 7 shows that the bank is set to 0 even when detection returns an error.
		u32 bank = 7;
		EXPECT_EQ(e1000_valid_nvm_bank_detect_ich8lan(&hw_, &bank), c.ret);
		EXPECT_EQ(bank, c.bank);
	}
	/* Without a valid bank reads fall back to bank 0. */
	make(ICH9, -1);
	// Written without a signature, so the read succeeds just because of the fallback.
	flash_.put_word(2 * 9, 0x0909);
	u16 w = 0;
	EXPECT_EQ(e1000_read_nvm(&hw_, 9, 1, &w), E1000_SUCCESS);
	EXPECT_EQ(w, 0x0909);
}

TEST_F(Ich8lanNvm, ValidationSetsTheFlagAndCommits)
{
	struct Case {
		u16 id;
		u16 word, bit;
	};
	for (const Case &c : {Case{ICH9, NVM_FUTURE_INIT_WORD1, 0x40}, Case{SPT, NVM_COMPAT, 0x01}}) {
		SCOPED_TRACE(c.id);
		make(c.id, 0);
		// Clearing the flag behind the driver's back also breaks the stored checksum; validation
		// repairs both through a commit to bank 1.
		flash_.put_word(2 * c.word, u16(word(0, c.word) & ~c.bit));
		EXPECT_EQ(e1000_validate_nvm_checksum(&hw_), E1000_SUCCESS);
		EXPECT_EQ(word(1, c.word) & c.bit, c.bit) << "committed with the flag";
		u32 bank = 0;
		ASSERT_EQ(e1000_valid_nvm_bank_detect_ich8lan(&hw_, &bank), E1000_SUCCESS);
		EXPECT_EQ(bank, 1u);
	}
	/* A bad checksum with the flag already set: no commit. */
	make(ICH9, 0);
	flash_.put_word(2 * 0x3f, 0);
	EXPECT_EQ(e1000_validate_nvm_checksum(&hw_), E1000_ERR_NVM);
	// Bank 1 is still erased, so nothing was committed over the bad image.
	EXPECT_EQ(word(1, 0), 0xffff);
}

TEST_F(Ich8lanNvm, LedDefault)
{
	// 0x0000 and 0xffff count as unprogrammed and give the default; another value such as 0x1234
	// is passed on as stored.
	for (u16 stored : {u16(0x0000), u16(0xffff), u16(0x1234)}) {
		SCOPED_TRACE(stored);
		make(ICH9, 0);
		flash_.put_word(2 * NVM_ID_LED_SETTINGS, stored);
		u16 led = 0;
		ASSERT_EQ(e1000_valid_led_default_ich8lan(&hw_, &led), E1000_SUCCESS);
		EXPECT_EQ(led, stored == 0x1234 ? 0x1234 : ID_LED_DEFAULT_ICH8LAN);
	}
}

/* EXT_CONFIG_CTRL bit 5 between this driver and the firmware. */
TEST_F(Ich8lanNvm, SoftwareFlagSequences)
{
	constexpr u32 FLAG = EXT_CONFIG_CTRL_SWFLAG;
	struct Case {
		const char *what;
		std::vector<ScriptStep> steps;
		s32 ret;
		uint64_t min_us;
	};
	// The last argument is the repeat count: 100 reads a millisecond apart find the flag taken,
	// and the driver must give up without writing.
	std::vector<ScriptStep> held(1, ScriptStep::read(EXT_CONFIG_CTRL, FLAG, FLAG, 100));
	// The flag is free and gets written, but 1000 reads do not see it stick. The final write
	// clears it, so that a late latch does not leave the flag taken.
	std::vector<ScriptStep> never = {ScriptStep::read(EXT_CONFIG_CTRL, 0, FLAG),
					 ScriptStep::write(EXT_CONFIG_CTRL, FLAG, FLAG),
					 ScriptStep::read(EXT_CONFIG_CTRL, 0, FLAG, 1000),
					 ScriptStep::write(EXT_CONFIG_CTRL, 0, FLAG)};
	// 99 busy reads, one free read, the write, three reads without the flag and one with it: 99 ms
	// + 3 ms.
	std::vector<ScriptStep> late = {ScriptStep::read(EXT_CONFIG_CTRL, FLAG, FLAG, 99),
					ScriptStep::read(EXT_CONFIG_CTRL, 0, FLAG),
					ScriptStep::write(EXT_CONFIG_CTRL, FLAG, FLAG),
					ScriptStep::read(EXT_CONFIG_CTRL, 0, FLAG, 3),
					ScriptStep::read(EXT_CONFIG_CTRL, FLAG, FLAG)};
	const Case cases[] = {
		{"held by the firmware for 100 ms: no write", held, E1000_ERR_CONFIG, 100000},
		{"never latches: written back clear", never, E1000_ERR_CONFIG, 1000000},
		{"freed after 99 ms, latched on the fourth read", late, E1000_SUCCESS, 99000 + 3000},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		make(ICH9);
		const uint64_t t0 = clock_.now_us();
		// Created after make(), so that the register accesses of the set-up are not held against
		// the script.
		ovx::model::Script script(win_.regs(), c.steps);
		EXPECT_EQ(e1000_acquire_swflag_ich8lan(&hw_), c.ret);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_GE(clock_.now_us() - t0, c.min_us);
		EXPECT_EQ(hw_.dev_spec.ich8lan.swflag_lock, c.ret == E1000_SUCCESS ? 1u : 0u);
	}
	make(ICH9);
	{
		// The full mask checks that a release clears the flag and keeps the other bits, here 0x80.
		ovx::model::Script script(win_.regs(), {ScriptStep::read(EXT_CONFIG_CTRL, FLAG | 0x80, ~0u),
							ScriptStep::write(EXT_CONFIG_CTRL, 0x80, ~0u)});
		hw_.dev_spec.ich8lan.swflag_lock = 1;
		e1000_release_swflag_ich8lan(&hw_);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_EQ(hw_.dev_spec.ich8lan.swflag_lock, 0u);
	}
	/* A release after a failed acquisition leaves the firmware's flag alone. */
	make(ICH9);
	win_.regs().set(EXT_CONFIG_CTRL, FLAG);
	ASSERT_EQ(e1000_acquire_swflag_ich8lan(&hw_), E1000_ERR_CONFIG);
	e1000_release_swflag_ich8lan(&hw_);
	EXPECT_EQ(win_.regs().get(EXT_CONFIG_CTRL), FLAG);
}

/* From pch_spt on, status and control are one 32-bit word, always written whole. */
TEST_F(Ich8lanNvm, SptFlashCycleRegisterForms)
{
	make(SPT, -1);
	constexpr u32 ST = 0xe000 + ICH_FLASH_STATUS;
	// Status is the low half and control the high half. The count field holds the size less one,
	// so 4 bytes appear as 0x03000000, and the go bit then makes it 0x03010000. Completion is bit
	// 0 of the status, and the result is read after it.
	ovx::model::Script script(
		win_.regs(), {ScriptStep::delay(1),
			      ScriptStep::read(ST, 0x4000, 0xffff),          /* descriptor valid, idle */
			      ScriptStep::write(ST, 0x00004006),              /* stale errors cleared, control half 0 */
			      ScriptStep::write(ST, 0x00004007),              /* and cycle done */
			      ScriptStep::read(ST, 0x00004000),               /* control = high half */
			      ScriptStep::write(ST, 0x03000000),              /* read of 4 bytes, status half 0 */
			      ScriptStep::write(0xe000 + ICH_FLASH_ADDR, 0x8),
			      ScriptStep::read(ST, 0x03004000),
			      ScriptStep::write(ST, 0x03010000),              /* go */
			      ScriptStep::read(ST, 0x4001, 0xffff),           /* done */
			      ScriptStep::read(0xe000 + ICH_FLASH_DATA0, 0x12345678)});
	u32 d = 0;
	ASSERT_EQ(e1000_read_flash_data32_ich8lan(&hw_, 8, &d), E1000_SUCCESS);
	EXPECT_TRUE(script.done()) << script.report();
	EXPECT_EQ(d, 0x12345678u);
}

} // namespace
