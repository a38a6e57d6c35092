/*
 * Firmware answers as the X550 layer takes them, on the X550 variant rows'
 * responder: the input picks a device (X550, X550EM_a KR by firmware
 * sideband, X550EM_a with the firmware PHY) and is then a tape from which
 * every answer draws its status byte, its data length and its data: the
 * shadow-RAM reads, the sideband, the PHY token and the PHY activities.
 * After each input:
 *  - no access fell outside the register window (the window's guard);
 *  - every synchronisation bit and the PHY token are given back;
 *  - no stored shadow-RAM word changed without a write being asked for;
 *  - virtual time stays within the retry bounds (999 token requests, 50
 *    activities, 4 driver-version sends, each within its time-out).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_model_regs.h"
#include "ixgbe_phy.h"
#include "ixgbe_variant_model.h"
#include "ixgbe_x550.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace mx5 = ovx::model::x550;

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "invariant broken: %s\n", what);
	abort();
}

/* The answers, drawn in order; past the end every draw is 0. */
struct Tape {
	const uint8_t *p;
	size_t n, at = 0;
	uint8_t byte() { return at < n ? p[at++] : 0; }
};

/* A status (1 more often than not), a data length up to 24 bytes past
 * what the command expects, and the data. */
uint8_t answer(Tape &t, size_t expect, Bytes &resp)
{
	const uint8_t s = t.byte();
	const uint8_t status = s < 0x80 ? 1 : uint8_t(s & 0x8F);
	const size_t draw = size_t(t.byte()) << 8 | t.byte();
	const size_t len = draw % (expect + 25);
	resp.resize(len);
	for (size_t i = 0; i < len; i++)
		resp[i] = t.byte();
	return status;
}

constexpr uint16_t DEVICES[] = {0x1563, 0x15C2, 0x15E4};
/* Each command is answered at once here: the bound is the retries' count
 * times the driver's delays between them, with room for the polls. */
constexpr uint64_t BOUND_US = 999ull * 1000 + 50 * 100 + 4 * 1000 + 100000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	ovx::model::VirtualClock clock;
	const uint16_t device = DEVICES[data[0] % 3];
	ovx::model::RegWindow win(ovx::model::ixgbe_variant(device)->bar_len);
	ovx::model::IxgbeVariantModel model(win.regs(), device, data[0] >> 7);
	if (!win.ok() || !model.ok())
		fail("the model");
	Tape tape{data + 1, size - 1};
	ovx::model::IxgbeHostIfResponder &hi = model.hostif();
	const std::vector<uint16_t> image = model.eeprom();
	hi.on_long(mx5::CMD_SR_READ, [&](const Bytes &c, Bytes &resp) {
		const size_t words = c.size() >= 10 ? size_t(c[8] << 8 | c[9]) / 2 : 0;
		return answer(tape, 8 + 2 * words, resp);
	});
	hi.on(mx5::CMD_SB, [&](const Bytes &, Bytes &resp) { return answer(tape, 4, resp); });
	hi.on(mx5::CMD_TOKEN, [&](const Bytes &c, Bytes &resp) {
		const uint8_t s = answer(tape, 0, resp);
		/* Mostly grants and retries, now and then something else. */
		if (c.size() > 5 && c[5] == 0 && s == 1)
			model.token_held = true;
		if (c.size() > 5 && c[5] == 1)
			model.token_held = false;
		return s == 1 || s == 0x80 ? s : uint8_t(s & 1 ? 0x80 : s);
	});
	hi.on(mx5::CMD_PHY_ACTIVITY, [&](const Bytes &, Bytes &resp) { return answer(tape, 16, resp); });
	hi.on(0xDD, [&](const Bytes &, Bytes &resp) { return answer(tape, 0, resp); });

	ixgbe_hw hw = {};
	hw.reg_base = win.view();
	hw.vendor_id = IXGBE_INTEL_VENDOR_ID;
	hw.device_id = device;
	hw.bus.lan_id = data[0] >> 7;
	if (ixgbe_init_shared_code(&hw) != 0)
		fail("set-up");

	std::vector<u16> words(600 + 8, 0xA5A5);
	const u16 offset = u16(tape.byte() << 3);
	(void)ixgbe_read_eeprom_buffer(&hw, offset, 600, words.data());
	for (size_t i = 600; i < words.size(); i++)
		if (words[i] != 0xA5A5)
			fail("a shadow-RAM read past the caller's buffer");
	u16 sum = 0;
	(void)ixgbe_validate_eeprom_checksum(&hw, &sum);
	(void)ixgbe_set_fw_drv_ver(&hw, 1, 2, 3, 4, 5, "kova1");
	if (device != 0x1563) {
		u32 v = 0;
		(void)hw.mac.ops.read_iosf_sb_reg(&hw, 0x420C, 0, &v);
		(void)ixgbe_setup_kr_x550em(&hw);
		u16 reg = 0;
		hw.phy.ops.read_phy_reg_mdi = ixgbe_read_phy_reg_mdi_22;
		(void)ixgbe_read_phy_reg_x550a(&hw, 1, 0, &reg);
	}
	if (device == 0x15E4) {
		(void)ixgbe_identify_phy_fw(&hw);
		hw.fc.requested_mode = ixgbe_fc_mode(tape.byte() % 5);
		(void)ixgbe_setup_fw_link(&hw);
		(void)ixgbe_check_overtemp_fw(&hw);
		hw.mac.ops.fc_autoneg(&hw);
		if (hw.fc.current_mode > IXGBE_FC_DEFAULT)
			fail("a flow-control mode out of range");
	}
	if ((model.sync() & 0x1C0F) != 0 || model.token_held)
		fail("a synchronisation bit or the token left held");
	if (model.eeprom() != image)
		fail("a shadow-RAM word changed by reads");
	if (clock.now_us() > BOUND_US * 8)
		fail("a retry loop beyond its bound");
	return 0;
}
