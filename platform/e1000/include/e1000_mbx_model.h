/*
 * The PF/VF mailbox of an SR-IOV 1 GbE controller (82576, i350): the PF's
 * register window with one 16-word buffer and one control register per VF,
 * and each VF's own window onto its buffer. The VF's buffer words are the
 * PF's (an alias into the PF's register file), so both ends share one
 * memory as on the card.
 *
 *   ovx::model::E1000MailboxPair pair(2);          // PF + 2 VFs
 *   pf.hw_addr = pair.pf_view();  vf.hw_addr = pair.vf_view(1);
 *   pair.vf_function_reset(1);                     // VF 1's reset event on the PF
 *   pair.pf_reset(true); pair.pf_reset(false);     // reset in progress, then done
 *
 * Ownership: a side's "take" (PF 0x8, VF 0x4) is granted only while the
 * other side does not hold the buffer; a write without the bit releases it.
 * Reading the VF's control register clears its PF-message, PF-ack and
 * reset-done bits, as the hardware does.
 */
#ifndef E1000_MBX_MODEL_H
#define E1000_MBX_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <vector>

#include "e1000_model_regs.h"
#include "model_regs.h"

namespace ovx::model {

class E1000MailboxPair {
public:
	static constexpr uint32_t mem = e1000_regs::R_MBX_MEM, pf_ctrl = e1000_regs::R_MBX_PF_CTRL,
				  vf_ctrl = e1000_regs::R_MBX_VF_CTRL, icr = e1000_regs::R_MBX_ICR,
				  vflre = e1000_regs::R_MBX_VFLRE;
	/* Window sizes in bytes: the mailbox alone needs the default; a model
	 * with more registers behind the same windows asks for more. */
	explicit E1000MailboxPair(unsigned vfs, size_t pf_window = 0x1000, size_t vf_window = 0x1000);
	~E1000MailboxPair();
	E1000MailboxPair(const E1000MailboxPair &) = delete;
	E1000MailboxPair &operator=(const E1000MailboxPair &) = delete;

	/* The driver views, routed through the register seam. */
	uint8_t *pf_view() { return pf_.driver.data(); }
	uint8_t *vf_view(unsigned n) { return vf_[n]->driver.data(); }
	RegFile &pf_regs() { return *pf_.regs; }
	RegFile &vf_regs(unsigned n) { return *vf_[n]->regs; }
	/* Word i of VF n's buffer, model side. */
	uint32_t word(unsigned n, unsigned i) const { return pf_.regs->get(mem + 64 * n + 4 * i); }
	bool pf_owns(unsigned n) const { return (pf_.regs->get(pf_ctrl + 4 * n) & 0x8) != 0; }
	bool vf_owns(unsigned n) const { return (vf_[n]->regs->get(vf_ctrl) & 0x4) != 0; }

	/* A function-level reset of VF n, as the PF sees it. */
	void vf_function_reset(unsigned n);
	/* The PF's reset: in progress (every VF sees 0x40), then done (0x80). */
	void pf_reset(bool in_progress);

private:
	struct Window {
		std::vector<uint8_t> store, driver;
		std::unique_ptr<RegFile> regs;
		bool routed = false;
		std::atomic<uint32_t> notify{0}; /* VF side: PF-message and PF-ack bits not yet read */
	};
	void open(Window &w, size_t len);
	Window pf_;
	std::vector<std::unique_ptr<Window>> vf_;
};

} // namespace ovx::model

#endif /* E1000_MBX_MODEL_H */
