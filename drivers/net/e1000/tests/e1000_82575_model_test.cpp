/*
 * The i210 and 82576 through the 1 GbE layer against their models, in
 * virtual time: the family's reset, init and copper link, the i210's
 * shadow RAM with its flash commit and checksum, its semaphore, and the
 * 82576 PF's mailbox with a VF. The driver views are plain mappings
 * routed to the models by the register seam; no bus is involved.
 */
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_hw_checks.h"
#include "e1000_i210.h"
#include "e1000_mbx.h"
#include "e1000_model.h"
#include "model_clock.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;

constexpr u32 EECD = 0x0010, SRWR = 0x12018, SWSM = 0x5b50;
constexpr u32 EECD_FLUDONE = 1u << 26;

class E1000Models : public testing::Test {
protected:
	// Undoes card(): BAR 0 is detached from its model before the memory is unmapped, so the model
	// is not left with a pointer to unmapped pages. views_ holds raw card pointers, so this loop
	// has to run before cards_ is emptied.
	void TearDown() override
	{
		for (auto &v : views_) {
			v.card->port(v.port).fn().detach(0);
			munmap(v.va, v.len);
		}
		views_.clear();
		cards_.clear();
	}
	/* A card whose functions the driver reaches; it lives until the test ends. */
	E1000Card *card(E1000Variant v, const char *addr)
	{
		// Held through unique_ptr, so a second call that grows the vector moves the pointers and
		// not the cards, and the pointer returned by the first call stays valid.
		cards_.push_back(std::make_unique<E1000Card>(tree_, v, addr, -1));
		E1000Card *c = cards_.back().get();
		EXPECT_TRUE(c->ok());
		// Every port is a function with a BAR 0 of its own, backed by a zero-filled anonymous
		// mapping of the same length. The checks are EXPECT because ASSERT needs a function that
		// returns void.
		for (unsigned i = 0; i < c->ports(); i++) {
			ovx::model::Function &fn = c->port(i).fn();
			const size_t len = fn.desc().bars[0].len;
			void *va = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
			EXPECT_NE(va, MAP_FAILED);
			EXPECT_EQ(fn.attach(0, va), 0);
			views_.push_back({c, i, va, len});
		}
		return c;
	}
	/* A record as a driver fills it before set-up. */
	static e1000_hw record(E1000Card &card, unsigned port)
	{
		e1000_hw hw = e1000_checks::record(card.port(port).fn().driver_view(0), 0x8086, card.device_id());
		EXPECT_EQ(e1000_checks::setup(&hw), E1000_SUCCESS);
		return hw;
	}
	struct View {
		E1000Card *card;
		unsigned port;
		void *va;
		size_t len;
	};
	// Members are destroyed in reverse order of declaration, so the cards go before the tree_ they
	// were built on, and the clock goes last.
	ovx::model::VirtualClock clock_;
	ovx_platform::FakePciTree tree_;
	std::vector<std::unique_ptr<E1000Card>> cards_;
	std::vector<View> views_;
};

TEST_F(E1000Models, InitAndCopperLink)
{
	auto i210 = card(E1000Variant::i210, "0000:08:00.0");
	auto i82576 = card(E1000Variant::i82576, "0000:09:00.0");
	struct Case {
		const char *what;
		E1000Card *card;
		unsigned port;
		e1000_phy_type phy;
	} cases[] = {
		{"i210", i210, 0, e1000_phy_i210},
		{"82576 port 0", i82576, 0, e1000_phy_igp_3},
		{"82576 port 1", i82576, 1, e1000_phy_igp_3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(*c.card, c.port);
		EXPECT_EQ(hw.phy.type, c.phy);
		EXPECT_EQ(hw.phy.media_type, e1000_media_type_copper);
		// Port 0 runs the shared check list, port 1 the same kind of bring-up spelled out; both
		// must end in the address, speed and duplex checked below.
		if (c.port == 0) {
			const int failures = e1000_checks::run(&hw, [](bool ok, const std::string &what) {
				EXPECT_TRUE(ok) << what;
				return ok;
			});
			EXPECT_EQ(failures, 0);
		} else {
			/* The driver's order: address, reset, init, then poll the link. */
			ASSERT_EQ(e1000_read_mac_addr(&hw), E1000_SUCCESS);
			ASSERT_EQ(e1000_reset_hw(&hw), E1000_SUCCESS);
			hw.mac.autoneg = true;
			hw.phy.autoneg_advertised = E1000_ALL_SPEED_DUPLEX;
			ASSERT_EQ(e1000_init_hw(&hw), E1000_SUCCESS);
			// Raised by hand so that the poll has something to wait for; the loop ends when it
			// drops. At most 50 polls 100 ms apart make 5 s of virtual time, and running out is
			// left to the speed checks below.
			hw.mac.get_link_status = true;
			for (int i = 0; i < 50 && hw.mac.get_link_status; i++) {
				ASSERT_EQ(e1000_check_for_link(&hw), E1000_SUCCESS);
				if (hw.mac.get_link_status)
					msec_delay(100);
			}
		}
		const auto mac = c.card->mac(c.port);
		EXPECT_EQ(memcmp(hw.mac.perm_addr, mac.data(), 6), 0);
		u16 speed = 0, duplex = 0;
		EXPECT_EQ(e1000_get_speed_and_duplex(&hw, &speed, &duplex), E1000_SUCCESS);
		EXPECT_EQ(speed, SPEED_1000);
		EXPECT_EQ(duplex, FULL_DUPLEX);
	}
	EXPECT_EQ(i82576->mac(1)[5], i82576->mac(0)[5] ^ 1) << "the second function's address";
}

TEST_F(E1000Models, I210FlashCommitAndChecksum)
{
	auto c = card(E1000Variant::i210, "0000:08:00.0");
	ovx::model::RegFile &regs = c->port(0).regs();
	e1000_hw hw = record(*c, 0);
	ASSERT_EQ(hw.nvm.type, e1000_nvm_flash_hw);
	ASSERT_EQ(e1000_validate_nvm_checksum(&hw), E1000_SUCCESS);
	u8 pba[11];
	EXPECT_EQ(e1000_read_pba_string(&hw, pba, sizeof(pba)), E1000_SUCCESS) << "with flash the PBA is there";
	EXPECT_STREQ(reinterpret_cast<char *>(pba), "123456-078");

	// Word 0x20 lies in the range 0x00 to 0x3f that the checksum covers, so this write alone makes
	// the sum wrong until the checksum word is rewritten.
	u16 w = 0x4242;
	ASSERT_EQ(e1000_write_nvm(&hw, 0x20, 1, &w), E1000_SUCCESS);
	EXPECT_EQ(c->nvm()[0x20], 0x4242) << "the shadow RAM took the word";
	EXPECT_NE(c->flash()[0x20], 0x4242) << "the flash not yet";
	EXPECT_EQ(e1000_validate_nvm_checksum(&hw), E1000_ERR_NVM);

	/* The flash update takes 200 polls of its done bit. */
	regs.latency(EECD, 200, EECD_FLUDONE);
	const uint64_t t0 = clock_.now_us();
	ASSERT_EQ(e1000_update_nvm_checksum(&hw), E1000_SUCCESS);
	// 200 polls of 5 us are 1000 us. This is a lower bound, since the call also rewrites the
	// checksum word.
	EXPECT_GE(clock_.now_us() - t0, 200 * 5u);
	regs.clear_knobs();
	EXPECT_EQ(c->flash_updates(), 1u);
	EXPECT_EQ(c->flash(), c->nvm()) << "the shadow RAM committed, checksum word included";
	EXPECT_EQ(e1000_validate_nvm_checksum(&hw), E1000_SUCCESS);
	// Software's resource bits are the low half and firmware's the high half, so the mask shows
	// just what the driver could have left held.
	EXPECT_EQ(regs.get(0x5b5c) & 0xffff, 0u) << "the NVM resource given back";

	/* A flash that never reports done: bounded at 100 ms, nothing committed. */
	regs.never(EECD, EECD_FLUDONE);
	const uint64_t t1 = clock_.now_us();
	// Called without the checksum update around it, so the time measured is the wait for the done
	// bit alone: 20000 polls of 5 us, exactly 100000 us.
	EXPECT_EQ(e1000_update_flash_i210(&hw), E1000_ERR_NVM);
	EXPECT_EQ(clock_.now_us() - t1, 20000 * 5u);
	EXPECT_EQ(c->flash_updates(), 1u) << "no update requested while one is pending";
	regs.clear_knobs();
}

TEST_F(E1000Models, I210ShadowRamBounds)
{
	auto c = card(E1000Variant::i210, "0000:08:00.0");
	ovx::model::RegFile &regs = c->port(0).regs();
	e1000_hw hw = record(*c, 0);
	const u16 size = hw.nvm.word_size;
	ASSERT_EQ(size, c->nvm().size());
	// Each word gets its own value, so a chunk read from the wrong offset shows. The write below
	// ends at word 699, and word 700 must keep 0x1000 + 600 = 0x1258.
	for (unsigned i = 0; i < 700; i++)
		c->nvm()[100 + i] = u16(0x1000 + i);

	std::vector<u16> got(600);
	ASSERT_EQ(e1000_read_nvm(&hw, 100, 600, got.data()), E1000_SUCCESS) << "two chunks, 512 and 88";
	for (unsigned i = 0; i < 600; i++)
		ASSERT_EQ(got[i], c->nvm()[100 + i]) << i;

	std::vector<u16> words(600, 0x5a5a);
	ASSERT_EQ(e1000_write_nvm(&hw, 100, 600, words.data()), E1000_SUCCESS);
	EXPECT_EQ(c->nvm()[100 + 599], 0x5a5a);
	EXPECT_EQ(c->nvm()[100 + 600], 0x1000 + 600) << "nothing past the range";

	// The 600 words from size - 520 are the telling case: a first chunk of 512 would end at size -
	// 8 and fit, and the second would run over. The whole range has to be checked before the first
	// chunk, or the refusal would come after 512 words had changed.
	struct Case {
		const char *what;
		u16 offset, count;
		s32 want;
	} cases[] = {
		{"the last word", u16(size - 1), 1, E1000_SUCCESS},
		{"one past the end", size, 1, E1000_ERR_NVM},
		{"running past the end", u16(size - 2), 3, E1000_ERR_NVM},
		{"a chunk that runs past the end", u16(size - 520), 600, E1000_ERR_NVM},
		{"no words", 0, 0, E1000_SUCCESS},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		const std::vector<u16> before = c->nvm();
		const u32 srwr = regs.get(SRWR);
		// One word more than asked, so the buffer is not empty in the case of no words.
		std::vector<u16> data(k.count + 1u, 0x1111);
		EXPECT_EQ(e1000_write_nvm(&hw, k.offset, k.count, data.data()), k.want);
		if (k.want != E1000_SUCCESS) {
			EXPECT_EQ(c->nvm(), before) << "a refused write changes nothing";
			EXPECT_EQ(regs.get(SRWR), srwr) << "and never reaches the register";
		}
	}
	EXPECT_EQ(c->nvm()[size - 1], 0x1111);
}

TEST_F(E1000Models, I210SemaphoreClearsAStuckBitOnce)
{
	auto c = card(E1000Variant::i210, "0000:08:00.0");
	ovx::model::RegFile &regs = c->port(0).regs();
	e1000_hw hw = record(*c, 0);
	ASSERT_TRUE(hw.dev_spec._82575.semaphore_clear_once);
	// The wait is word_size + 1 polls of 50 us; a word_size of 2048, for example, would make 2049
	// * 50 = 102450 us.
	const uint64_t per_try = (hw.nvm.word_size + 1u) * 50u;

	regs.set(SWSM, 0x1); /* left set by a driver that went away */
	uint64_t t0 = clock_.now_us();
	ASSERT_EQ(e1000_get_hw_semaphore_i210(&hw), E1000_SUCCESS);
	EXPECT_EQ(clock_.now_us() - t0, per_try) << "one full wait, then the clear";
	EXPECT_FALSE(hw.dev_spec._82575.semaphore_clear_once);
	e1000_put_hw_semaphore_generic(&hw);

	regs.set(SWSM, 0x1);
	t0 = clock_.now_us();
	EXPECT_EQ(e1000_get_hw_semaphore_i210(&hw), E1000_ERR_NVM) << "only once";
	EXPECT_EQ(clock_.now_us() - t0, per_try);
	// The same timeout one level up: the NVM acquire reports the semaphore's E1000_ERR_NVM as
	// E1000_ERR_SWFW_SYNC.
	EXPECT_EQ(e1000_acquire_nvm_i210(&hw), E1000_ERR_SWFW_SYNC);
	regs.set(SWSM, 0);
}

TEST_F(E1000Models, I210PllRestartOnlyOnFlashlessParts)
{
	E1000Card *c = card(E1000Variant::i210, "0000:08:00.0");
	ovx::model::RegFile &regs = c->port(0).regs();
	constexpr u32 FLASH_DETECTED = 1u << 19, AUTOLOAD = 0x12024, MDICNFG = 0x0e04, EXT_MDIO = 1u << 31;
	constexpr u32 PLL_FREQ_REG = 14; /* page 0xfc, which the model's PHY does not tell apart */
	// The first case leaves the PLL unconfigured and still wants success, so it is the flash bit
	// that skips the check. The last wants 0x0a << 4 | 0x202f << 16 = 0x202f00a0 in the autoload
	// register; 0 in the others is the value preset below.
	struct Case {
		const char *what;
		bool flash, pll_unconfigured;
		s32 want;
		u32 autoload;
	} cases[] = {
		{"with flash: no PLL check", true, true, E1000_SUCCESS, 0},
		{"flashless, PLL configured", false, false, E1000_SUCCESS, 0},
		{"flashless, PLL never configured: five resets, the default word back",
		 false, true, E1000_ERR_PHY, 0x0a << 4 | 0x202fu << 16},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.what);
		e1000_hw hw = record(*c, 0);
		const u32 eecd = regs.get(EECD);
		// Just the flash bit changes. The other bits keep the model's state, and the saved value
		// goes back at the end of the round.
		regs.set(EECD, k.flash ? eecd | FLASH_DETECTED : eecd & ~FLASH_DETECTED);
		c->port(0).phy().write(PLL_FREQ_REG, k.pll_unconfigured ? 0x00ff : 0x0010);
		regs.set(AUTOLOAD, 0);
		regs.set(MDICNFG, EXT_MDIO);
		hw.mac.autoneg = true;
		hw.phy.autoneg_advertised = E1000_ALL_SPEED_DUPLEX;
		EXPECT_EQ(e1000_init_hw(&hw), k.want);
		EXPECT_EQ(regs.get(AUTOLOAD), k.autoload);
		EXPECT_EQ(regs.get(MDICNFG), EXT_MDIO) << "the MDIO configuration restored";
		regs.set(EECD, eecd);
	}
}

TEST_F(E1000Models, I82576MailboxWithAVf)
{
	auto c = card(E1000Variant::i82576, "0000:09:00.0");
	e1000_hw pf = record(*c, 0);
	// The VF side needs no full set-up: a zeroed record with a MAC type, its own register view and
	// the generic mailbox slots is enough for init_mbx_params_vf.
	e1000_hw vf = {};
	vf.mac.type = e1000_vfadapt;
	vf.hw_addr = c->mailbox()->vf_view(1);
	e1000_init_mbx_ops_generic(&vf);
	ASSERT_EQ(e1000_init_mbx_params_vf(&vf), E1000_SUCCESS);

	// The last argument picks the mailbox: the VF passes 0, while the PF passes the VF's number,
	// 1, the same as in vf_view(1).
	u32 req[2] = {0x3, 0xfeedc0de};
	ASSERT_EQ(e1000_write_mbx(&vf, req, 2, 0), E1000_SUCCESS);
	ASSERT_EQ(e1000_check_for_msg(&pf, 1), E1000_SUCCESS) << "the PF sees it through its own window";
	u32 got[2] = {};
	ASSERT_EQ(e1000_read_mbx(&pf, got, 2, 1), E1000_SUCCESS);
	EXPECT_EQ(got[1], 0xfeedc0deu);
	// The reply is one word, the request's 0x3 with the top bit set. got[1] still holds the
	// request's second word, so got[0] alone is checked.
	u32 reply[1] = {0x80000003};
	ASSERT_EQ(e1000_write_mbx(&pf, reply, 1, 1), E1000_SUCCESS);
	ASSERT_EQ(e1000_check_for_msg(&vf, 0), E1000_SUCCESS);
	ASSERT_EQ(e1000_read_mbx(&vf, got, 1, 0), E1000_SUCCESS);
	EXPECT_EQ(got[0], 0x80000003u);
	c->mailbox()->vf_function_reset(1);
	EXPECT_EQ(e1000_check_for_rst(&pf, 1), E1000_SUCCESS);
}

} // namespace
