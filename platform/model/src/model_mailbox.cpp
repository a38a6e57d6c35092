/*
 * Links a PF's register file with those of its VFs so that each side reaches the other through
 * ordinary register accesses. attach() wires one VF: message words are aliases of PF memory, while
 * callbacks on the two control registers arbitrate ownership and pass request and acknowledge
 * bits. Signals from a VF go into a PF cause register that several VFs can share; those from the
 * PF wait in the link's atomic word until the VF reads its control register. The signal handlers
 * run after the registers are updated.
 */
#include "model_mailbox.h"

#include <algorithm>

namespace ovx::model {

bool Mailboxes::vf_owns(unsigned n) const
{
	for (const auto &l : links_)
		if (l->n == n)
			return (l->vf->get(layout_.vf_ctrl) & VFU) != 0;
	return false;
}

void Mailboxes::attach(unsigned n, RegFile &vf)
{
	// Heap allocated so the pointers the callbacks keep stay valid as links_ grows.
	links_.push_back(std::make_unique<Link>());
	Link *link = links_.back().get();
	link->n = n;
	link->vf = &vf;
	RegFile &pf = pf_;
	const MailboxLayout l = layout_;
	// With 16 VFs per cause, VF 18 uses the register at pf_cause + 4, request bit 2 and
	// acknowledge bit 18.
	const uint32_t cause = l.pf_cause + 4 * (n / l.vfs_per_cause);
	if (std::find(causes_.begin(), causes_.end(), cause) == causes_.end()) {
		pf.declare({cause, 0, RegKind::w1c});
		causes_.push_back(cause);
	}
	const uint32_t req_bit = 1u << (n % l.vfs_per_cause), ack_bit = 1u << (16 + n % l.vfs_per_cause);
	const uint32_t pf_ctrl = l.pf_ctrl + 4 * n;
	for (unsigned i = 0; i < l.words; i++)
		vf.declare({l.vf_mem + 4 * i, 0, RegKind::alias, 1, 4, ~0u, l.pf_mem + l.mem_stride * n + 4 * i, &pf});
	/* VF side: the stored word holds VFU and the reset bits; the PF's
	 * notifications wait in `notify`, so the PF's callbacks never take the
	 * VF's lock. */
	vf.declare(
		{l.vf_ctrl, 0, RegKind::ro},
		[&pf, pf_ctrl, link, l](RegFile &r, uint32_t off, uint32_t stored) {
			// The bits cleared here still appear in this read, as the result uses `stored`.
			r.set(off, stored & ~l.vf_read_clears);
			// The exchange hands each notification to a single read.
			const uint32_t pending = link->notify.exchange(0, std::memory_order_acq_rel);
			const uint32_t rsti = link->rsti.load(std::memory_order_acquire) ? RSTI : 0u;
			return stored | pending | rsti | ((pf.get(pf_ctrl) & PF_PFU) ? PFU : 0u);
		},
		[this, &pf, pf_ctrl, cause, req_bit, ack_bit, n](RegFile &r, uint32_t off, uint32_t v, uint32_t old) {
			if (v & VF_REQ)
				pf.set_bits(cause, req_bit);
			if (v & VF_ACK)
				pf.set_bits(cause, ack_bit);
			// A PF that holds the mailbox blocks the VF's claim; a write without VFU releases it.
			const bool take = (v & VFU) && !(pf.get(pf_ctrl) & PF_PFU);
			r.set(off, (old & ~VFU) | (take ? VFU : 0u));
			if ((v & (VF_REQ | VF_ACK)) && on_vf_signal)
				on_vf_signal(n);
		});
	/* PF side: the stored word holds PFU only; VFU reads through. */
	RegFile *vfp = &vf;
	pf.declare(
		{pf_ctrl, 0, RegKind::ro},
		[vfp, l](RegFile &, uint32_t, uint32_t stored) {
			return stored | ((vfp->get(l.vf_ctrl) & VFU) ? PF_VFU : 0u);
		},
		[this, vfp, link, l, n](RegFile &r, uint32_t off, uint32_t v, uint32_t) {
			if (v & PF_STS)
				link->notify.fetch_or(PFSTS, std::memory_order_acq_rel);
			if (v & PF_ACK)
				link->notify.fetch_or(PFACK, std::memory_order_acq_rel);
			const bool take = (v & PF_PFU) && !(vfp->get(l.vf_ctrl) & VFU);
			r.set(off, take ? PF_PFU : 0u);
			if ((v & (PF_STS | PF_ACK)) && on_pf_signal)
				on_pf_signal(n);
		});
}

// Writes the reset state into the VF registers, whereas pf_reset_notify() passes it through the
// link's atomics and leaves those registers alone.
void Mailboxes::pf_reset(bool in_progress)
{
	for (auto &link : links_) {
		RegFile &vf = *link->vf;
		const uint32_t v = vf.get(layout_.vf_ctrl);
		vf.set(layout_.vf_ctrl, in_progress ? v | RSTI : (v & ~RSTI) | RSTD);
	}
}

void Mailboxes::pf_reset_notify(bool in_progress)
{
	for (auto &link : links_) {
		link->rsti.store(in_progress, std::memory_order_release);
		if (!in_progress)
			link->notify.fetch_or(RSTD, std::memory_order_acq_rel);
	}
}

} // namespace ovx::model
