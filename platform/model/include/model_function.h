/*
 * A modelled PCI function: its entry in the fake sysfs tree (ids,
 * configuration space, BAR files), the model's own mapping of each BAR
 * file with a register file on it, and the UIO interrupt channel.
 *
 *   ovx_platform::FakePciTree tree;
 *   ovx_platform::PciFunction d;  d.vendor = 0x8086; d.device = 0x10d3;
 *   d.bars[0] = {0xf0000000, 0x20000}; d.uio_no = 3;
 *   model::Function fn(tree, d);          // kdrv "igb_uio" unless given
 *   fn.regs().declare(...);
 *   tree.activate(); ... the bus maps BAR 0 at va ...
 *   fn.attach(0, va);                     // the driver's accesses reach the model
 *   fn.attach(0, va, true);               // strict: raw accesses fault at once
 *   fn.interrupt();                       // one interrupt, then masked until re-enabled
 *
 * Attaching registers the driver's view of the BAR with the runtime's
 * register seam; every access through the register helpers is then served
 * by the register file on the model's mapping (the same file, so both
 * views agree). In strict mode the driver's view is made inaccessible, so an
 * access that bypasses the helpers raises SIGSEGV where it happens.
 *
 * The interrupt channel keeps UIO's rule: after one interrupt the function
 * masks itself until the driver writes 1 to its device file; a write of 0
 * masks it.
 */
#ifndef MODEL_FUNCTION_H
#define MODEL_FUNCTION_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "fake_uio.h"
#include "model_dma.h"
#include "model_regs.h"
#include "pci_function.h"

namespace ovx::model {

class Card;

class Function {
public:
	/* Adds the function to the tree and claims its UIO device when it has one. */
	Function(ovx::platform::FakePciTree &tree, const ovx::platform::PciFunction &desc);
	~Function();
	Function(const Function &) = delete;
	Function &operator=(const Function &) = delete;

	/* False when a file, mapping or device claim could not be made. */
	bool ok() const { return ok_; }
	const ovx::platform::PciFunction &desc() const { return desc_; }
	/* The register file of a memory BAR (BAR 0 by default). */
	RegFile &regs(unsigned bar = 0) { return *bars_[bar].regs; }
	/* The model's own view of a BAR. */
	void *bar_store(unsigned bar = 0) const { return bars_[bar].store; }

	/* Driver accesses to [va, va + BAR length) go to the model. 0, -EINVAL
	 * (no such BAR), -EBUSY (already attached), or the seam's error. */
	int attach(unsigned bar, void *va, bool strict = false);
	/* Ends the routing (and restores access to a strict view). */
	void detach(unsigned bar = 0);
	/* The driver's view of BAR, null when not attached. */
	void *driver_view(unsigned bar = 0) const { return bars_[bar].driver; }

	/* Sends one interrupt when the channel is enabled; true when sent. */
	bool interrupt();
	/* The interrupts sent and the channel's state, for tests. */
	unsigned interrupts_sent() const { return sent_; }
	bool interrupt_enabled();

	Dma &dma() { return dma_; }
	/* The controller this function belongs to, or null. */
	Card *card() const { return card_; }
	void set_card(Card *c) { card_ = c; }

	/* The function number within its device (the last digit of the address). */
	unsigned function_number() const;

private:
	struct Bar {
		void *store = nullptr; /* the model's mapping */
		size_t len = 0;
		std::unique_ptr<RegFile> regs;
		void *driver = nullptr;
		bool strict = false;
	};
	void drain_controls();
	ovx::platform::PciFunction desc_;
	Bar bars_[6];
	ovx::platform::FakeUio uio_;
	bool has_uio_ = false;
	bool irq_enabled_ = true;
	unsigned sent_ = 0;
	Dma dma_;
	Card *card_ = nullptr;
	bool ok_ = false;
};

/*
 * A controller: the functions that share its NVM, semaphores, mailboxes and
 * firmware. A family's model derives from it and keeps that shared state
 * here, under the card's lock.
 */
class Card {
public:
	virtual ~Card() = default;
	void add(Function &fn)
	{
		fn.set_card(this);
		functions_.push_back(&fn);
	}
	const std::vector<Function *> &functions() const { return functions_; }
	std::recursive_mutex &lock() { return lock_; }

private:
	std::vector<Function *> functions_;
	std::recursive_mutex lock_;
};

} // namespace ovx::model

#endif /* MODEL_FUNCTION_H */
