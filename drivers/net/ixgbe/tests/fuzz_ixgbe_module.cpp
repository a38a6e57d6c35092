/*
 * Module and PHY inputs as the 82599 layer reads them, on the model's
 * SFP+, QSFP and backplane cards: the first byte picks the case, the rest
 * is the input.
 *  0: SFP module bytes (256) through identification and the module layers;
 *  1: QSFP module bytes the same way;
 *  2: an EEPROM tail (init-sequence list at 0x2B with or without its end,
 *     data words, nl script words) through the module set-up and the nl
 *     reset, for a module type taken from the input;
 *  3: PHY id and ability words at chosen MDIO addresses through the scan.
 * After each: no sync bit left taken, virtual time within the longest
 * chain of waits (every loop ended at the image end or its bound).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <vector>

#include "fake_pci_tree.h"
#include "ixgbe_82599.h"
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model.h"
#include "ixgbe_phy.h"
#include "model_clock.h"

namespace {

using ovx::model::Ixgbe82599Card;

struct Bench {
	ovx_platform::FakePciTree tree;
	std::unique_ptr<Ixgbe82599Card> cards[3];
	void *view[3] = {};
	std::vector<uint16_t> images[3];
};
Bench *g;

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "invariant broken: %s\n", what);
	abort();
}

/* 10 attempts of 100 ms for each of ~30 module reads, the nl reset's waits. */
constexpr uint64_t MAX_US = 60000000;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	g = new Bench;
	const uint16_t devices[3] = {Ixgbe82599Card::sfp, Ixgbe82599Card::qsfp, Ixgbe82599Card::backplane};
	const char *addrs[3] = {"0000:0d:00.0", "0000:0e:00.0", "0000:0f:00.0"};
	for (unsigned c = 0; c < 3; c++) {
		g->cards[c] = std::make_unique<Ixgbe82599Card>(g->tree, addrs[c], -1, ovx::model::IxgbeImageOptions(),
							       devices[c]);
		g->view[c] = mmap(nullptr, Ixgbe82599Card::bar_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
				  -1, 0);
		if (g->view[c] == MAP_FAILED || g->cards[c]->function(0).fn().attach(0, g->view[c], true) != 0)
			abort();
		g->images[c] = g->cards[c]->eeprom();
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2 || size > 1 + 512)
		return 0;
	ovx::model::VirtualClock clock;
	const unsigned mode = data[0] & 3;
	const uint8_t *in = data + 1;
	const size_t n = size - 1;
	const unsigned c = mode == 1 ? 1 : mode == 3 ? 2 : 0;
	Ixgbe82599Card &card = *g->cards[c];
	card.eeprom() = g->images[c];
	card.knobs = {};
	auto &fn = card.function(0);
	fn.mdio().clear();
	std::fill(fn.module()->mem.begin(), fn.module()->mem.end(), 0xFF);

	ixgbe_hw hw = {};
	hw.reg_base = static_cast<u8 *>(g->view[c]);
	hw.vendor_id = 0x8086;
	hw.device_id = card.device();
	if (ixgbe_init_shared_code(&hw) != 0)
		fail("set-up");
	hw.allow_unsupported_sfp = in[0] & 1;
	/* The nl script's delay words wait as long as they say (up to 4095 ms
	 * each); the script only moves forward, so each word waits at most once. */
	uint64_t script_us = 0;

	switch (mode) {
	case 0:
	case 1:
		memcpy(fn.module()->mem.data(), in, std::min(n, fn.module()->mem.size()));
		(void)ixgbe_identify_module_generic(&hw);
		(void)ixgbe_get_supported_phy_sfp_layer_generic(&hw);
		if (mode == 1)
			(void)ixgbe_init_phy_ops_82599(&hw);
		break;
	case 2: {
		/* The input replaces the image from word 0x2B on; the list pointer
		 * may point anywhere, its list may run to the image end. */
		std::vector<uint16_t> &img = card.eeprom();
		const size_t words = std::min(n / 2, img.size() - 0x2B);
		memcpy(img.data() + 0x2B, in, words * 2);
		for (uint16_t w : img)
			if ((w >> 12) == 0)
				script_us += uint64_t(w & 0x0FFF) * 1000;
		hw.phy.sfp_type = in[0] % 16;
		(void)ixgbe_setup_sfp_modules_82599(&hw);
		u16 list = 0, data_offset = 0;
		(void)ixgbe_get_sfp_init_sequence_offsets(&hw, &list, &data_offset);
		fn.mdio().phy(0).set_id(0x03429050);
		hw.phy.type = IXGBE_PHY_TYPE_NL;
		hw.phy.semaphore_mask = IXGBE_SWFW_PHY0;
		(void)ixgbe_reset_phy_nl(&hw);
		break;
	}
	default:
		/* Triples: address, id high, id low, extended ability. */
		for (size_t i = 0; i + 7 <= n; i += 7) {
			auto &phy = fn.mdio().phy(in[i] & 0x1F);
			phy.regs[{1, 2}] = uint16_t(in[i + 1] << 8 | in[i + 2]);
			phy.regs[{1, 3}] = uint16_t(in[i + 3] << 8 | in[i + 4]);
			phy.regs[{1, 0xB}] = uint16_t(in[i + 5] << 8 | in[i + 6]);
		}
		hw.phy.interface_select = in[0] & 0x80 ? in[0] : 0;
		(void)ixgbe_identify_phy_82599(&hw);
		(void)ixgbe_get_supported_physical_layer(&hw);
		break;
	}
	if (card.sw_fw_sync() != 0 || (card.swsm() & 0x3) != 0)
		fail("a semaphore left taken");
	if (clock.now_us() > MAX_US + script_us)
		fail("a wait beyond its bound");
	return 0;
}
