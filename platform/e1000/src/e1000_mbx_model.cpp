/*
 * Models the mailbox between a PF and its VFs as one register window for the PF and one for each
 * VF. The message words live in the PF's window and the VFs reach them through aliases, while
 * control writes on one side become pending bits or cause bits on the other. Driver accesses to
 * the registered buffers arrive through the two seam functions.
 */
#include "e1000_mbx_model.h"
#include "e1000_model_regs.h"

#include "ovx_io.h"

namespace ovx::model {

namespace {

using namespace e1000_regs;


uint64_t seam_read(void *ctx, uint64_t off, unsigned width)
{
	return static_cast<RegFile *>(ctx)->read(off, width);
}

void seam_write(void *ctx, uint64_t off, uint64_t value, unsigned width)
{
	static_cast<RegFile *>(ctx)->write(off, value, width);
}

} // namespace

void E1000MailboxPair::open(Window &w, size_t len)
{
	// The RegFile works on `store` through a raw pointer, so `store` must not be resized
	// afterwards; `driver` only supplies the addresses that are registered for routing.
	w.store.assign(len, 0);
	w.driver.assign(len, 0);
	w.regs = std::make_unique<RegFile>(w.store.data(), len);
}

E1000MailboxPair::E1000MailboxPair(unsigned vfs, size_t pf_window, size_t vf_window)
{
	open(pf_, pf_window);
	RegFile &pf = *pf_.regs;
	pf.declare({icr, 0, RegKind::w1c});
	pf.declare({vflre, 0, RegKind::w1c});
	for (unsigned n = 0; n < vfs; n++) {
		// Windows are allocated one by one because the callbacks keep pointers to their `notify`
		// and registers, which must survive growth of `vf_`.
		vf_.push_back(std::make_unique<Window>());
		Window &w = *vf_.back();
		open(w, vf_window);
		RegFile *vf = w.regs.get();
		// Each VF owns 64 bytes of the PF's memory: word 3 of VF 2 is at mem + 140.
		for (unsigned i = 0; i < 16; i++)
			vf->declare({mem + 4 * i, 0, RegKind::alias, 1, 4, ~0u, mem + 64 * n + 4 * i, &pf});
		/* VF side: the stored word holds VFU and the reset bits; the PF's
		 * notifications wait in `notify`, so the PF's callbacks never take
		 * the VF's lock (the VF's take the PF's: one order for both). */
		std::atomic<uint32_t> *notify = &w.notify;
		vf->declare(
			{vf_ctrl, 0, RegKind::ro},
			[&pf, n, notify](RegFile &r, uint32_t off, uint32_t stored) {
				// The read returns the old bits but drops READ_CLEARS from the store; the exchange
				// likewise reports each pending notification once.
				r.set(off, stored & ~READ_CLEARS);
				const uint32_t pending = notify->exchange(0, std::memory_order_acq_rel);
				return stored | pending | ((pf.get(pf_ctrl + 4 * n) & PF_PFU) ? PFU : 0u);
			},
			[&pf, n](RegFile &r, uint32_t off, uint32_t v, uint32_t old) {
				if (v & VF_REQ)
					pf.set_bits(icr, 1u << n);
				// Requests use the low half of icr and acks the high half: VF 3 raises bits 3 and
				// 19.
				if (v & VF_ACK)
					pf.set_bits(icr, 1u << (16 + n));
				// Ownership is granted only while the other side does not hold it, so a VF must
				// read back to learn whether it got VFU; writing without VFU releases it.
				const bool take = (v & VFU) && !(pf.get(pf_ctrl + 4 * n) & PF_PFU);
				r.set(off, (old & ~VFU) | (take ? VFU : 0u));
			});
		/* PF side: the stored word holds PFU only. */
		pf.declare({pf_ctrl + 4 * n, 0, RegKind::ro}, nullptr,
			   [vf, notify](RegFile &r, uint32_t off, uint32_t v, uint32_t) {
				   if (v & PF_STS)
					   notify->fetch_or(PFSTS, std::memory_order_acq_rel);
				   if (v & PF_ACK)
					   notify->fetch_or(PFACK, std::memory_order_acq_rel);
				   const bool take = (v & PF_PFU) && !(vf->get(vf_ctrl) & VFU);
				   r.set(off, take ? PF_PFU : 0u);
			   });
	}
	pf_.routed = ovx_io_model_register(pf_.driver.data(), pf_.driver.size(), seam_read, seam_write, pf_.regs.get()) == 0;
	for (auto &w : vf_)
		w->routed = ovx_io_model_register(w->driver.data(), w->driver.size(), seam_read, seam_write, w->regs.get()) == 0;
}

E1000MailboxPair::~E1000MailboxPair()
{
	// Only windows whose registration succeeded are withdrawn, and this happens before the members
	// behind them are destroyed.
	if (pf_.routed)
		ovx_io_model_unregister(pf_.driver.data());
	for (auto &w : vf_)
		if (w->routed)
			ovx_io_model_unregister(w->driver.data());
}

void E1000MailboxPair::vf_function_reset(unsigned n)
{
	pf_.regs->set_bits(vflre, 1u << n);
}

void E1000MailboxPair::pf_reset(bool in_progress)
{
	for (auto &w : vf_) {
		const uint32_t v = w->regs->get(vf_ctrl);
		w->regs->set(vf_ctrl, in_progress ? v | RSTI : (v & ~RSTI) | RSTD);
	}
}

} // namespace ovx::model
