/* The firmware's side of the host interface (ixgbe_hostif_model.h). */
#include "ixgbe_hostif_model.h"

#include <algorithm>

#include "ixgbe_model_regs.h"

namespace ovx::model {

namespace {
// Plays the firmware end of a command mailbox: the driver fills the FLEX_MNG window, then raises
// HICR_C, and the HICR write hook runs the command before that write completes. The reply
// overwrites the same window, so run() copies the command out first. Handlers supply status and
// payload, which the knobs can override.
constexpr uint32_t WINDOW_BYTES = 1792;
constexpr uint8_t CMD_DRIVER_VERSION = 0xDD;
} // namespace

IxgbeHostIfResponder::IxgbeHostIfResponder()
{
	/* Driver version: port, sub, build, minor, major; nothing to answer but the status. */
	on(CMD_DRIVER_VERSION, [](const std::vector<uint8_t> &, std::vector<uint8_t> &) { return status_ok; });
}

uint8_t IxgbeHostIfResponder::sum(const uint8_t *p, size_t n)
{
	unsigned s = 0;
	for (size_t i = 0; i < n; i++)
		s += p[i];
	return uint8_t(s);
}

void IxgbeHostIfResponder::declare(RegFile &regs)
{
	using namespace x82599;
	regs.declare(named("FLEX_MNG", FLEX_MNG, RegKind::rw, 0, WINDOW_BYTES / 4));
	regs.declare(named("FWSTS", FWSTS, RegKind::w1c, FWSTS_FWRI));
	regs.declare(named("HICR", HICR, RegKind::rw, HICR_EN), nullptr,
		     [this](RegFile &r, uint32_t off, uint32_t v, uint32_t old) {
			     if (knobs.disabled) {
				     r.set(off, v & ~HICR_EN);
				     return;
			     }
			     r.set(off, v | HICR_EN);
			     // Only a 0 to 1 change of HICR_C starts a command; with `never` the bit simply
			     // stays set.
			     if (!(v & HICR_C) || (old & HICR_C) || knobs.never)
				     return;
			     run(r);
		     });
}

void IxgbeHostIfResponder::run(RegFile &r)
{
	using namespace x82599;
	const uint32_t hdr = r.get(FLEX_MNG);
	const uint8_t command = uint8_t(hdr);
	const bool is_long = std::find(long_.begin(), long_.end(), command) != long_.end();
	// A long command has its length's high byte in byte 1 and low byte in byte 2: 0x01, 0x20 give
	// 288.
	const uint32_t len = is_long ? ((hdr >> 8) & 0xFF) << 8 | ((hdr >> 16) & 0xFF) : (hdr >> 8) & 0xFF;
	if (4 + len > WINDOW_BYTES) {
		r.set(FLEX_MNG, uint32_t(command) | uint32_t(status_unknown) << 16);
		r.set(HICR, (r.get(HICR) & ~HICR_C) | HICR_SV | HICR_EN);
		return;
	}
	std::vector<uint8_t> cmd(4 + len);
	for (uint32_t i = 0; i < cmd.size(); i++)
		cmd[i] = uint8_t(r.get(FLEX_MNG + (i & ~3u)) >> (8 * (i & 3)));
	commands_++;
	last_ = cmd;

	std::vector<uint8_t> resp;
	uint8_t status;
	// Unless byte 3 is NO_CHECKSUM, header and payload together must sum to 0 modulo 256.
	if (uint8_t(hdr >> 24) != x550::NO_CHECKSUM && sum(cmd.data(), cmd.size()) != 0) {
		status = status_bad_checksum;
	} else {
		auto it = handlers_.find(command);
		status = it == handlers_.end() ? status_unknown : it->second(cmd, resp);
	}
	if (resp.size() > WINDOW_BYTES - 4)
		resp.resize(WINDOW_BYTES - 4);
	if (knobs.status >= 0)
		status = uint8_t(knobs.status);
	const uint32_t rlen = knobs.response_length >= 0 ? uint32_t(knobs.response_length) & 0xFF : uint32_t(resp.size());
	// Padding follows the rlen calculation, so 5 bytes go out as two words but are reported as 5;
	// unpadded, the loop would read past the end.
	resp.resize((resp.size() + 3) & ~size_t(3));
	for (size_t i = 0; i < resp.size(); i += 4) {
		const uint32_t w = uint32_t(resp[i]) | uint32_t(resp[i + 1]) << 8 | uint32_t(resp[i + 2]) << 16 |
				   uint32_t(resp[i + 3]) << 24;
		r.set(uint32_t(FLEX_MNG + 4 + i), w);
	}
	r.set(FLEX_MNG, uint32_t(command) | rlen << 8 | uint32_t(status) << 16);
	r.set(HICR, (r.get(HICR) & ~HICR_C) | HICR_SV | HICR_EN);
}

} // namespace ovx::model
