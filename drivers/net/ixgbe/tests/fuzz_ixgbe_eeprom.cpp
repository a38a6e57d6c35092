/*
 * EEPROM images as the 10 GbE layer reads them, on the 82599 model: the
 * input is the image (pointer words, block lengths, the part-number block,
 * the storage-MAC and world-wide-name pointers), then a byte of sizes.
 * Checksum validation, the part number as text, number and raw block, the
 * storage MAC, world-wide names and FCoE boot status run on it through
 * function 0 or 1 (strict: a raw access would fault). After each:
 *  - the text fits the buffer given and ends with its NUL, the guard
 *    behind the buffer is intact;
 *  - a raw block copy stays inside the caller's block and image;
 *  - no semaphore or sync bit is left taken;
 *  - virtual time stays within the longest wait of the operations.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <vector>

#include "fake_pci_tree.h"
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model.h"
#include "model_clock.h"

namespace {

using ovx::model::Ixgbe82599Card;

struct Bench {
	ovx_platform::FakePciTree tree;
	std::unique_ptr<Ixgbe82599Card> card;
	void *view[2] = {};
};
Bench *g;

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "invariant broken: %s\n", what);
	abort();
}

constexpr size_t GUARD = 16;
constexpr uint64_t MAX_US = 4000000; /* a few semaphore timeouts at most */

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	g = new Bench;
	g->card = std::make_unique<Ixgbe82599Card>(g->tree, "0000:0b:00.0", -1);
	for (unsigned i = 0; i < 2; i++) {
		g->view[i] = mmap(nullptr, Ixgbe82599Card::bar_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
				  -1, 0);
		if (g->view[i] == MAP_FAILED || g->card->function(i).fn().attach(0, g->view[i], true) != 0)
			abort();
	}
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 2 * 256 + 8)
		return 0;
	ovx::model::VirtualClock clock;
	std::vector<uint16_t> &img = g->card->eeprom();
	const uint8_t sizes = data[size - 1];
	std::fill(img.begin(), img.end(), 0);
	memcpy(img.data(), data, std::min(size - 1, img.size() * 2));

	ixgbe_hw hw = {};
	const unsigned fn = sizes & 1;
	hw.reg_base = static_cast<u8 *>(g->view[fn]);
	hw.vendor_id = 0x8086;
	hw.device_id = Ixgbe82599Card::device_id;
	if (ixgbe_init_shared_code(&hw) != 0)
		fail("set-up");
	hw.mac.ops.get_san_mac_addr = ixgbe_get_san_mac_addr_generic;
	if (sizes & 2)
		hw.eeprom.ops.read_eeprom = ixgbe_read_eeprom_bit_bang_generic;

	u16 sum = 0;
	(void)ixgbe_validate_eeprom_checksum(&hw, &sum);

	const u32 text_size = (sizes >> 2) & 0x3F;
	std::vector<u8> text(text_size + GUARD, 0xA5);
	if (ixgbe_read_pba_string(&hw, text.data(), text_size) == 0) {
		if (memchr(text.data(), 0, text_size) == nullptr)
			fail("part number without its NUL inside the buffer");
	}
	for (size_t i = text_size; i < text.size(); i++)
		if (text[i] != 0xA5)
			fail("part number written past the buffer");
	u32 num;
	(void)ixgbe_read_pba_num(&hw, &num);

	std::vector<u16> image(img.begin(), img.end());
	const u32 image_words = u32(image.size()) - (sizes & 0x80 ? 200 : 0);
	const u16 max_block = u16(sizes & 0x40 ? 8 : 64);
	std::vector<u16> block(max_block + GUARD, 0x5A5A);
	ixgbe_pba_info pba = {};
	pba.pba_block = block.data();
	(void)ixgbe_read_pba_raw(&hw, image.data(), image_words, max_block, &pba);
	(void)ixgbe_read_pba_raw(&hw, nullptr, 0, max_block, &pba);
	for (size_t i = max_block; i < block.size(); i++)
		if (block[i] != 0x5A5A)
			fail("raw part-number block past the caller's limit");
	u16 block_size;
	(void)ixgbe_get_pba_block_size(&hw, image.data(), image_words, &block_size);

	u8 mac[6];
	(void)ixgbe_get_san_mac_addr(&hw, mac);
	u16 wwnn, wwpn, bs;
	(void)ixgbe_get_wwn_prefix_generic(&hw, &wwnn, &wwpn);
	(void)ixgbe_get_fcoe_boot_status_generic(&hw, &bs);

	if (g->card->sw_fw_sync() != 0 || (g->card->swsm() & 0x3) != 0)
		fail("a semaphore left taken");
	if (clock.now_us() > MAX_US)
		fail("a wait beyond its bound");
	return 0;
}
