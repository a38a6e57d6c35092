/* The 82576's NVM control and PF/VF mailbox (e1000_variants.h). */
#include "e1000_variants.h"

namespace ovx::model {

namespace {

constexpr uint32_t R_EECD = 0x0010;
constexpr uint32_t EECD_FWE_DISABLED = 1u << 4, EECD_REQ = 1u << 6, EECD_GNT = 1u << 7, EECD_PRES = 1u << 8;
constexpr uint32_t EECD_SIZE_EX_SHIFT = 11;

} // namespace

void declare_82576(E1000Card &card, RegFile &r, unsigned index)
{
	/* QEMU's 82576 never reports its auto-read as done (NVM_CTRL reads
	 * 0x00001110 after a reset there): the model follows it. */
	const uint32_t eecd = EECD_PRES | EECD_FWE_DISABLED | uint32_t(card.nvm_size_field()) << EECD_SIZE_EX_SHIFT;
	r.declare({R_EECD, eecd, RegKind::rw, 1, 4, EECD_REQ},
		  [](RegFile &, uint32_t, uint32_t stored) { return (stored & EECD_REQ) ? stored | EECD_GNT : stored; });
	if (index != 0)
		return;
	/* The PF's buffers, per-VF controls and the two event words live in
	 * the mailbox pair, which the VFs' windows share. */
	E1000MailboxPair &mbx = *card.mailbox();
	RegFile &pf = mbx.pf_regs();
	auto alias = [&](uint32_t off) { r.declare({off, 0, RegKind::alias, 1, 4, ~0u, off, &pf}); };
	for (unsigned n = 0; n < E1000Card::vfs; n++) {
		for (unsigned i = 0; i < 16; i++)
			alias(E1000MailboxPair::mem + 64 * n + 4 * i);
		alias(E1000MailboxPair::pf_ctrl + 4 * n);
	}
	alias(E1000MailboxPair::icr);
	alias(E1000MailboxPair::vflre);
}

} // namespace ovx::model
