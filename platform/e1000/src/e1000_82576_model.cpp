/* The 82576's PF/VF mailbox in function 0's window (e1000_variants.h). */
#include "e1000_variants.h"

namespace ovx::model {

void declare_82576_mailbox(E1000Card &card, RegFile &r)
{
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
