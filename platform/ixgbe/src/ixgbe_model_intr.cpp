/*
 * The 82599 model's interrupt block and its link partner (ixgbe_model.h):
 *   - EICR latches causes and clears on read; EICS sets causes.
 *   - EIMS sets mask bits and reads the mask; EIMC clears them. The
 *     extended queue masks EIMS_EX/EIMC_EX (0xAA0-0xAB4) work the same way.
 *   - EIAC, EIAM, EIAM_EX, GPIE, IVAR, IVAR_MISC and EITR are storage the
 *     delivery below reads.
 * Delivery: in MSI-X mode (GPIE bit 4, a face with vectors) a cause that is
 * latched and unmasked goes to its vector: queue causes through IVAR,
 * the others through IVAR_MISC bits 8-15, each when its valid bit is set.
 * Otherwise one interrupt on the function's line when EICR & EIMS is not 0.
 */
#include "ixgbe_model.h"

#include "model_clock.h"

namespace ovx::model {

using namespace x82599;

void Ixgbe82599Function::declare_intr()
{
	RegFile &r = regs();
	r.declare(named("EICR", EICR, RegKind::rc));
	r.declare(named("EICS", EICS, RegKind::wo), nullptr,
		  [this](RegFile &f, uint32_t, uint32_t v, uint32_t) {
			  f.set_bits(EICR, v);
			  deliver();
		  });
	r.declare(named("EIMS", EIMS, RegKind::w1s), nullptr,
		  [this](RegFile &, uint32_t, uint32_t, uint32_t) { deliver(); });
	r.declare(named("EIMC", EIMC, RegKind::wo), nullptr,
		  [](RegFile &f, uint32_t, uint32_t v, uint32_t) { f.set(EIMS, f.get(EIMS) & ~v); });
	for (uint32_t i = 0; i < 2; i++) {
		r.declare(named(i == 0 ? "EIMS_EX[0]" : "EIMS_EX[1]", EIMS_EX0 + 4 * i));
		r.declare(named(i == 0 ? "EIMC_EX[0]" : "EIMC_EX[1]", EIMC_EX0 + 4 * i, RegKind::wo), nullptr,
			  [i](RegFile &f, uint32_t, uint32_t v, uint32_t) {
				  f.set(EIMS_EX0 + 4 * i, f.get(EIMS_EX0 + 4 * i) & ~v);
			  });
	}
	r.declare(named("EIAM_EX", EIAM_EX0, RegKind::rw, 0, 2));
	r.declare(named("EIAC", EIAC));
	r.declare(named("EIAM", EIAM));
	r.declare(named("GPIE", GPIE));
	r.declare(named("EITR", EITR0, RegKind::rw, 0, 24));
	r.declare(named("IVAR", IVAR0, RegKind::rw, 0, 64));
	r.declare(named("IVAR_MISC", IVAR_MISC));
}

void Ixgbe82599Function::raise(uint32_t causes)
{
	regs().set_bits(EICR, causes);
	deliver();
}

void Ixgbe82599Function::deliver()
{
	RegFile &r = regs();
	const uint32_t pending = r.get(EICR) & r.get(EIMS);
	if (pending == 0)
		return;
	if (fn_.vectors() > 0 && (r.get(GPIE) & GPIE_MSIX_MODE)) {
		for (unsigned q = 0; q < 16; q++) {
			if (!(pending & (1u << q)))
				continue;
			const uint32_t entry = (r.get(IVAR0 + 4 * (q / 2)) >> (16 * (q & 1))) & 0xFF;
			if (entry & IVAR_VALID) {
				interrupts++;
				fn_.interrupt(entry & 0x3F);
			}
		}
		if (pending & ~EICR_RTX_QUEUE) {
			const uint32_t entry = (r.get(IVAR_MISC) >> 8) & 0xFF;
			if (entry & IVAR_VALID) {
				interrupts++;
				fn_.interrupt(entry & 0x3F);
			}
		}
		return;
	}
	if (fn_.interrupt())
		interrupts++;
}

void Ixgbe82599Function::set_carrier(bool up)
{
	VirtualClock *clock = VirtualClock::current();
	const bool was = links() & LINKS_UP;
	if (carrier_timer_ != 0 && clock != nullptr)
		clock->cancel(carrier_timer_);
	carrier_timer_ = 0;
	carrier_ = up;
	if (up && negotiation_ms > 0 && clock != nullptr) {
		/* The link shows once negotiation is over. */
		carrier_timer_ = clock->after(uint64_t(negotiation_ms) * 1000, [this] {
			carrier_timer_ = 0;
			if (links() & LINKS_UP)
				raise(EICR_LSC);
		});
		return;
	}
	if (bool(links() & LINKS_UP) != was)
		raise(EICR_LSC);
}

} // namespace ovx::model
