/*
 * The PF/VF mailbox of the 82599 on its own: the PF's register window
 * (buffers, control words, causes, the VFs' function-level-reset events)
 * and each VF's 16 KiB window (mailbox, function reset, link mirror,
 * interrupt causes), on the model library's mailbox piece. A test drives
 * the PF half and the VF half of the hardware layer against each other,
 * or one half against a scripted peer that reads and writes the model's
 * files directly.
 *
 *   ovx::model::IxgbeMailboxPair pair(2);        // PF + 2 VFs
 *   pf.reg_base = pair.pf_view();  vf.reg_base = pair.vf_view(1);
 *   pair.pf_reset(true); pair.pf_reset(false);   // reset in progress, then done
 *
 * Over the register files of a card's functions instead (the PF's BAR 0
 * and each VF's), the pair declares the same registers into them and has
 * no views of its own:
 *
 *   ovx::model::IxgbeMailboxPair pair(pf.regs(), {&vf0.regs(), &vf1.regs()});
 *
 * Resets: a VF's write of VFCTRL bit 26 raises its event bit on the PF
 * (0x600/0x1C0, cleared through 0x700/0x704) and sets the VF's reset-done
 * bit (0x80) unless the PF's reset-done bit is held clear. VTEICR clears
 * on read.
 */
#ifndef IXGBE_MBX_MODEL_H
#define IXGBE_MBX_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "ixgbe_model_regs.h"
#include "model_mailbox.h"
#include "model_regs.h"

namespace ovx::model {

class IxgbeMailboxPair {
public:
	explicit IxgbeMailboxPair(unsigned vfs);
	IxgbeMailboxPair(RegFile &pf, const std::vector<RegFile *> &vfs);
	~IxgbeMailboxPair();
	IxgbeMailboxPair(const IxgbeMailboxPair &) = delete;
	IxgbeMailboxPair &operator=(const IxgbeMailboxPair &) = delete;

	/* The driver views, routed through the register seam (windows of its
	 * own only; over a card's files the functions' BARs are the views). */
	uint8_t *pf_view() { return pf_.driver.data(); }
	uint8_t *vf_view(unsigned n) { return vf_[n]->driver.data(); }
	RegFile &pf_regs() { return *pf_file_; }
	RegFile &vf_regs(unsigned n) { return *vf_files_[n]; }
	Mailboxes &mailboxes() { return *mbx_; }
	unsigned vfs() const { return unsigned(vf_files_.size()); }

	/* Word i of VF n's buffer, model side. */
	uint32_t word(unsigned n, unsigned i) const { return mbx_->word(n, i); }
	bool pf_owns(unsigned n) const { return mbx_->pf_owns(n); }
	bool vf_owns(unsigned n) const { return mbx_->vf_owns(n); }
	/* The PF's reset: in progress (every VF sees 0x40), then done (0x80). */
	void pf_reset(bool in_progress) { mbx_->pf_reset(in_progress); }
	/* The knob that holds the PF's reset-done bit clear: a VF's function
	 * reset then leaves its reset bits clear (by default they follow the
	 * PF's bit, which is set). */
	void hold_reset_done(bool on) { hold_reset_done_ = on; }
	/* The PF's own reset-done bit (CTRL_EXT bit 14 on a card): while it is
	 * clear, a VF's function reset leaves the VF's reset bits clear too. */
	void pf_reset_done(bool on) { pf_reset_done_ = on; }
	/* Called after a VF's request, acknowledgement or function reset: the
	 * PF's mailbox interrupt cause on a card. Set before the VFs run. */
	void on_pf_signal(std::function<void()> fn);

	/* The mailbox layout of the 82599. */
	static MailboxLayout layout();

private:
	struct Window {
		std::vector<uint8_t> store, driver;
		std::unique_ptr<RegFile> regs;
		bool routed = false;
	};
	static void open(Window &w, size_t len);
	void declare_vf(unsigned n, RegFile &vf);
	void declare_pf();
	Window pf_;
	std::vector<std::unique_ptr<Window>> vf_;
	RegFile *pf_file_ = nullptr;
	std::vector<RegFile *> vf_files_;
	std::unique_ptr<Mailboxes> mbx_;
	std::atomic<bool> hold_reset_done_{false};
	std::atomic<bool> pf_reset_done_{true};
	std::function<void()> signal_;
};

} // namespace ovx::model

#endif /* IXGBE_MBX_MODEL_H */
