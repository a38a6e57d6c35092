/* The i210's shadow RAM, flash update and iNVM (e1000_variants.h). */
#include "e1000_variants.h"

namespace ovx::model {

namespace {

/* The model's reading of the i210's NVM registers. */
constexpr uint32_t R_EECD = 0x0010, R_SRWR = 0x12018, R_INVM_DATA = 0x12120;
constexpr uint32_t EECD_REQ = 1u << 6, EECD_GNT = 1u << 7, EECD_PRES = 1u << 8, EECD_AUTO_RD = 1u << 9,
		   EECD_FLASH_DETECTED = 1u << 19, EECD_FLUPD = 1u << 23, EECD_FLUDONE = 1u << 26;
constexpr uint32_t EECD_SIZE_EX_SHIFT = 11;
constexpr uint32_t SRWR_START = 1u << 0, SRWR_DONE = 1u << 1;
constexpr unsigned INVM_DWORDS = 64;

} // namespace

void declare_i210(E1000Card &card, RegFile &r)
{
	const uint32_t eecd = EECD_PRES | EECD_AUTO_RD | EECD_FLASH_DETECTED | EECD_FLUDONE |
			      uint32_t(card.nvm_size_field()) << EECD_SIZE_EX_SHIFT;
	/* The flash update request is a command: the update runs at once
	 * (a latency knob on the done bit makes it take its time). */
	r.declare({R_EECD, eecd, RegKind::rw, 1, 4, EECD_REQ},
		  [](RegFile &, uint32_t, uint32_t stored) { return (stored & EECD_REQ) ? stored | EECD_GNT : stored; },
		  [&card](RegFile &, uint32_t, uint32_t v, uint32_t) {
			  if (v & EECD_FLUPD)
				  card.commit_flash();
		  });
	r.declare({R_SRWR, 0, RegKind::rw}, nullptr, [&card](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		if (!(v & SRWR_START))
			return;
		std::vector<uint16_t> &shadow = card.nvm();
		const unsigned addr = (v >> 2) & 0x3fff;
		/* A word outside the shadow RAM is never done. */
		if (addr >= shadow.size()) {
			f.set(off, v & ~(SRWR_START | SRWR_DONE));
			return;
		}
		shadow[addr] = uint16_t(v >> 16);
		f.set(off, (v & ~SRWR_START) | SRWR_DONE);
	});
	r.declare({R_INVM_DATA, 0, RegKind::ro, INVM_DWORDS});
}

} // namespace ovx::model

void ovx::model::E1000Card::commit_flash()
{
	flash_ = nvm_.words;
	flash_updates_++;
}
