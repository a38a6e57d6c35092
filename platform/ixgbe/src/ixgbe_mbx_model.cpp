/*
 * Models the mailbox registers between an 82599 physical function and its virtual functions, with
 * the function-reset events that go beside them. One constructor works on register files the
 * caller owns, the other builds its own windows and registers them with the ovx_io layer, which
 * then reaches the register files through two small callbacks. Either way the PF side is declared
 * first, since it creates the Mailboxes object the VFs attach to. A VF's reset write sets its bit
 * in the PF's event register and then calls the signal function.
 */
#include "ixgbe_mbx_model.h"

#include "ovx_io.h"

namespace ovx::model {

namespace {

using namespace x82599;

uint64_t seam_read(void *ctx, uint64_t off, unsigned width)
{
	return static_cast<RegFile *>(ctx)->read(off, width);
}

void seam_write(void *ctx, uint64_t off, uint64_t value, unsigned width)
{
	static_cast<RegFile *>(ctx)->write(off, value, width);
}

} // namespace

MailboxLayout IxgbeMailboxPair::layout()
{
	MailboxLayout l;
	l.pf_mem = PFMBMEM0;
	l.mem_stride = 64;
	l.pf_ctrl = PFMAILBOX0;
	l.pf_cause = PFMBICR0;
	l.vfs_per_cause = 16;
	l.vf_ctrl = VFMAILBOX;
	l.vf_mem = VFMBMEM;
	l.vf_read_clears = VFMAILBOX_READ_CLEARS;
	return l;
}

void IxgbeMailboxPair::open(Window &w, size_t len)
{
	// The register file is given a raw pointer into store, so the buffer must have its final size
	// first.
	w.store.assign(len, 0);
	w.driver.assign(len, 0);
	w.regs = std::make_unique<RegFile>(w.store.data(), len);
}

/* VF n's own registers beside its mailbox: the function reset and the read-to-clear causes. */
void IxgbeMailboxPair::declare_vf(unsigned n, RegFile &vf)
{
	RegFile &pf = *pf_file_;
	// VF 35, for example, lands in VFLRE1 at bit 3.
	const uint32_t events = n < 32 ? VFLRE0 : VFLRE1, bit = 1u << (n % 32);
	vf.declare({VFCTRL, 0, RegKind::rw}, nullptr,
		   [this, &pf, events, bit](RegFile &r, uint32_t off, uint32_t v, uint32_t) {
			   // The reset bit is not kept, so it reads back clear; the other bits are stored as
			   // written.
			   r.set(off, v & ~VFCTRL_RST);
			   if (!(v & VFCTRL_RST))
				   return;
			   pf.set_bits(events, bit);
			   if (!hold_reset_done_ && pf_reset_done_)
				   r.set_bits(VFMAILBOX, Mailboxes::RSTD);
			   if (signal_)
				   signal_();
		   });
	vf.declare({VTEICR, 0, RegKind::rc});
	/* Reads leave the counters; the octet pairs run free over both words
	 * (the model keeps 48 bits, the driver reads 36). */
	for (uint32_t off : {VFGPRC, VFMPRC, VFGPTC})
		vf.declare({off, 0, RegKind::counter32_free});
	for (uint32_t off : {VFGORC_LSB, VFGOTC_LSB})
		vf.declare({off, 0, RegKind::counter48});
	mbx_->attach(n, vf);
}

/* The events read at 0x600/0x1C0 and are cleared by writing their bits to 0x700/0x704. */
void IxgbeMailboxPair::declare_pf()
{
	RegFile &pf = *pf_file_;
	mbx_ = std::make_unique<Mailboxes>(pf, layout());
	pf.declare({VFLRE0, 0, RegKind::ro});
	pf.declare({VFLRE1, 0, RegKind::ro});
	pf.declare({VFLREC0, 0, RegKind::wo}, nullptr, on_value([&pf](uint32_t v) { pf.clear_bits(VFLRE0, v); }));
	pf.declare({VFLREC1, 0, RegKind::wo}, nullptr, on_value([&pf](uint32_t v) { pf.clear_bits(VFLRE1, v); }));
}

IxgbeMailboxPair::IxgbeMailboxPair(RegFile &pf, const std::vector<RegFile *> &vfs) : pf_file_(&pf), vf_files_(vfs)
{
	declare_pf();
	for (unsigned n = 0; n < vf_files_.size(); n++)
		declare_vf(n, *vf_files_[n]);
}

IxgbeMailboxPair::IxgbeMailboxPair(unsigned vfs)
{
	open(pf_, PF_WINDOW);
	pf_file_ = pf_.regs.get();
	declare_pf();
	for (unsigned n = 0; n < vfs; n++) {
		// Windows are held by pointer, so growing vf_ does not move the ones whose addresses were
		// already handed out.
		vf_.push_back(std::make_unique<Window>());
		open(*vf_.back(), VF_WINDOW);
		vf_files_.push_back(vf_.back()->regs.get());
		declare_vf(n, *vf_files_.back());
	}
	// A window is marked as routed when its registration returned 0, and the destructor
	// unregisters just those.
	pf_.routed = ovx_io_model_register(pf_.driver.data(), pf_.driver.size(), seam_read, seam_write, pf_.regs.get()) == 0;
	for (auto &w : vf_)
		w->routed = ovx_io_model_register(w->driver.data(), w->driver.size(), seam_read, seam_write, w->regs.get()) == 0;
}

void IxgbeMailboxPair::on_pf_signal(std::function<void()> fn)
{
	// The VF reset callback tests this copy at call time, so the function may be set after the VFs
	// are declared.
	signal_ = fn;
	mbx_->on_vf_signal = [fn](unsigned) { fn(); };
}

IxgbeMailboxPair::~IxgbeMailboxPair()
{
	if (pf_.routed)
		ovx_io_model_unregister(pf_.driver.data());
	for (auto &w : vf_)
		if (w->routed)
			ovx_io_model_unregister(w->driver.data());
}

} // namespace ovx::model
