/*
 * The PF/VF mailbox of an SR-IOV controller, declared into two register
 * files that already exist: the PF's (one buffer, one control word and a
 * cause bit pair per VF) and each VF's own (its control word and a window
 * onto the same buffer, as alias registers into the PF's file). The family
 * gives the offsets; the bits are those every family here shares:
 *
 *   VF control:  0x1 VF message   0x2 VF read the PF's   0x4 VF takes/holds
 *                0x8 PF holds     0x10 PF message        0x20 PF read the VF's
 *                0x40 PF reset in progress              0x80 PF reset done
 *   PF control:  0x1 PF message   0x2 PF read the VF's   0x4 VF holds
 *                0x8 PF takes/holds
 *   PF causes:   bit (n mod g) VF n's message, bit 16 + (n mod g) its ack,
 *                in word n / g (write 1 to clear)
 *
 *   ovx::model::Mailboxes mbx(pf_regs, layout);
 *   mbx.attach(0, vf0_regs); mbx.attach(1, vf1_regs);
 *   mbx.pf_reset(true); mbx.pf_reset(false);    // every VF sees 0x40, then 0x80
 *
 * Ownership: a side's take is granted only while the other side does not
 * hold the buffer; a write without the bit releases it. Reading the VF's
 * control word clears the layout's read-to-clear bits. Lock order: a VF
 * file's callbacks take the PF file's lock, never the other way round.
 */
#ifndef MODEL_MAILBOX_H
#define MODEL_MAILBOX_H

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "model_regs.h"

namespace ovx::model {

struct MailboxLayout {
	uint32_t pf_mem = 0;          /* VF n's buffer at pf_mem + mem_stride * n */
	uint32_t mem_stride = 64;
	uint32_t pf_ctrl = 0;         /* VF n's PF-side control word at pf_ctrl + 4n */
	uint32_t pf_cause = 0;        /* cause word of VFs g*k..g*k+g-1 at pf_cause + 4k */
	uint32_t vfs_per_cause = 16;
	uint32_t vf_ctrl = 0;         /* in the VF's file */
	uint32_t vf_mem = 0;
	uint32_t vf_read_clears = 0;  /* VF control bits a read clears */
	unsigned words = 16;
};

class Mailboxes {
public:
	static constexpr uint32_t VF_REQ = 0x1, VF_ACK = 0x2, VFU = 0x4, PFU = 0x8, PFSTS = 0x10, PFACK = 0x20,
				  RSTI = 0x40, RSTD = 0x80;
	static constexpr uint32_t PF_STS = 0x1, PF_ACK = 0x2, PF_VFU = 0x4, PF_PFU = 0x8;

	Mailboxes(RegFile &pf, const MailboxLayout &layout) : pf_(pf), layout_(layout) {}
	Mailboxes(const Mailboxes &) = delete;
	Mailboxes &operator=(const Mailboxes &) = delete;

	/* Declares VF n's buffer, both control words and its cause word. */
	void attach(unsigned n, RegFile &vf);
	/* The PF's reset: in progress (every VF sees RSTI), then done (RSTD). */
	void pf_reset(bool in_progress);
	/* The same from the PF's own register callbacks: kept here and shown
	 * at each VF's next read, so no PF callback takes a VF's lock. */
	void pf_reset_notify(bool in_progress);

	uint32_t word(unsigned n, unsigned i) const { return pf_.get(layout_.pf_mem + layout_.mem_stride * n + 4 * i); }
	bool pf_owns(unsigned n) const { return (pf_.get(layout_.pf_ctrl + 4 * n) & PF_PFU) != 0; }
	bool vf_owns(unsigned n) const;
	const MailboxLayout &layout() const { return layout_; }
	/* Called with VF n's number after it raised a request or an
	 * acknowledgement in the PF's cause word (the family's interrupt);
	 * set before the VFs run. It runs under the VF's register lock. */
	std::function<void(unsigned)> on_vf_signal;
	/* Called with VF n's number after the PF raised a message or an
	 * acknowledgement for it (the VF's interrupt); set before the PF
	 * runs. It runs under the PF's register lock, so it must not take a
	 * VF's (RegFile::after_unlock defers such work). */
	std::function<void(unsigned)> on_pf_signal;

private:
	struct Link {
		unsigned n = 0;
		RegFile *vf = nullptr;
		std::atomic<uint32_t> notify{0}; /* PF message and ack bits the VF has not read yet */
		std::atomic<bool> rsti{false};   /* the PF's reset in progress, from pf_reset_notify() */
	};
	RegFile &pf_;
	MailboxLayout layout_;
	std::vector<std::unique_ptr<Link>> links_;
	std::vector<uint32_t> causes_; /* cause words declared so far */
};

} // namespace ovx::model

#endif /* MODEL_MAILBOX_H */
