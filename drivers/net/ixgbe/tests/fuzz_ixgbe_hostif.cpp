/*
 * Firmware answers as the 10 GbE host-interface command reads them, on the
 * 82599 model's responder: the input gives the response's data length and
 * status byte, how the command ends (answered, never, interface
 * disabled), the command's length and its words. After each command:
 *  - nothing is read into the buffer past the length the caller gave, and
 *    the guard behind it is intact;
 *  - the software/firmware sync is released;
 *  - virtual time stays within the command's time-out (and the driver
 *    version's four attempts).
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
	void *view = nullptr;
};
Bench *g;

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "invariant broken: %s\n", what);
	abort();
}

constexpr u32 GUARD_WORDS = 8;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	g = new Bench;
	g->card = std::make_unique<Ixgbe82599Card>(g->tree, "0000:0c:00.0", -1);
	g->view = mmap(nullptr, Ixgbe82599Card::bar_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (g->view == MAP_FAILED || g->card->function(0).fn().attach(0, g->view, true) != 0)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 5 || size > 5 + 1800)
		return 0;
	ovx::model::VirtualClock clock;
	ovx::model::IxgbeHostIfResponder &hi = g->card->host_if();
	hi.knobs.response_length = data[0];
	hi.knobs.status = data[1];
	hi.knobs.never = data[2] & 1;
	hi.knobs.disabled = data[2] & 2;
	ovx::model::RegFile &r = g->card->function(0).regs();
	r.set(0x15F00, hi.knobs.disabled ? 0 : 1);
	const u32 length = u32(data[3] | data[4] << 8) & 0x7FF;
	const u32 words = (length + 3) / 4;
	std::vector<u32> buf(words + GUARD_WORDS, 0xC3C3C3C3);
	memcpy(buf.data(), data + 5, std::min<size_t>(size - 5, size_t(words) * 4));
	const std::vector<u32> sent = buf;

	ixgbe_hw hw = {};
	hw.reg_base = static_cast<u8 *>(g->view);
	hw.vendor_id = 0x8086;
	hw.device_id = Ixgbe82599Card::device_id;
	if (ixgbe_init_shared_code(&hw) != 0)
		fail("set-up");
	(void)ixgbe_host_interface_command(&hw, buf.data(), length, data[2] & 4 ? 0 : 500, true);
	/* Words past the length (rounded up) are never written. */
	for (u32 i = (length + 3) / 4; i < buf.size(); i++)
		if (buf[i] != sent[i])
			fail("response read past the caller's length");
	if (g->card->sw_fw_sync() != 0 || (g->card->swsm() & 0x3) != 0)
		fail("the sync left taken");
	if (clock.now_us() > 500000 + 1100000)
		fail("a command beyond its time-out");

	const uint64_t t0 = clock.now_us();
	hw.mac.ops.set_fw_drv_ver = ixgbe_set_fw_drv_ver_generic;
	const s32 ret = ixgbe_set_fw_drv_ver(&hw, data[0], data[1], data[2], data[3], 0, "");
	if (ret == 0 && hi.knobs.status != 1)
		fail("driver version accepted with a failing status");
	if (clock.now_us() - t0 > 4 * (500000 + 1100000))
		fail("the driver version beyond four time-outs");
	if (g->card->sw_fw_sync() != 0)
		fail("the sync left taken by the driver version");
	hi.knobs = {};
	return 0;
}
