/*
 * A modelled PCI function (a model::Device, model_device.h): its entry in
 * the fake sysfs tree (ids, configuration space, BAR files), a register
 * file on each memory BAR, and the face its kernel driver gives it:
 *
 *   UIO (kdrv "igb_uio" or "uio_pci_generic", or none): BAR n is the tree's
 *     resource<n> file; one interrupt line on "/dev/uio<n>" (fake_uio.h).
 *   VFIO (kdrv "vfio-pci", an IOMMU group): BAR n is region n of the VFIO
 *     stand-in's device (vfio_model_pci.h), interrupts are its MSI-X
 *     vectors (or MSI, INTx) on the eventfds the driver set, and DMA is
 *     translated by the group's container mappings.
 *
 *   ovx_platform::FakePciTree tree;
 *   ovx_platform::PciFunction d;  d.vendor = 0x8086; d.device = 0x10d3;
 *   d.bars[0] = {0xf0000000, 0x20000}; d.uio_no = 3;
 *   model::Function fn(tree, d);          // kdrv "igb_uio" unless given
 *   fn.regs().declare(...);
 *   fn.set_strict(0, true);               // raw accesses to BAR 0 fault at once
 *   tree.activate(); ... the bus maps BAR 0: the driver's accesses reach the model
 *   fn.interrupt();                       // UIO: one, then masked until re-enabled
 *
 * The function attaches a BAR when the bus maps its file through the
 * runtime's device-file seam (the function claims its own
 * "resource*" files, and the VFIO stand-in reports its region mappings),
 * so a driver probed during start-up already talks to its model. A test
 * that maps a BAR itself attaches it with attach().
 *
 * The UIO channel keeps UIO's rule: after one interrupt the function
 * masks itself until the driver writes 1 to its device file; a write of 0
 * masks it.
 */
#ifndef MODEL_FUNCTION_H
#define MODEL_FUNCTION_H

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "fake_uio.h"
#include "model_device.h"
#include "model_dma.h"
#include "model_regs.h"
#include "pci_function.h"

namespace ovx::model {

class Card;

class Function : public Device {
public:
	enum class Face { none, uio, vfio };

	/* Adds the function to the tree and to its face (the UIO device, the
	 * VFIO stand-in's group, created when missing). */
	Function(ovx::platform::FakePciTree &tree, const ovx::platform::PciFunction &desc);
	~Function() override;

	/* False when a file, mapping or device claim could not be made. */
	bool ok() const { return ok_; }
	const ovx::platform::PciFunction &desc() const { return desc_; }
	Face face() const { return face_; }
	/* The model's own view of a BAR. */
	void *bar_store(unsigned bar = 0) const { return window_store(bar); }

	/* UIO: sends one interrupt when the channel is enabled. VFIO: signals
	 * MSI-X vector `vector` (MSI or INTx when the driver set no MSI-X
	 * vectors) when the driver gave it an eventfd. True when sent. */
	bool interrupt(unsigned vector = 0) override;
	bool interrupt_enabled();
	/* VFIO: the MSI-X vectors the driver gave an eventfd; 0 otherwise. */
	unsigned vectors() const;

	/* The controller this function belongs to, or null. */
	Card *card() const { return card_; }
	void set_card(Card *c) { card_ = c; }

	/* The function number within its device (the last digit of the address). */
	unsigned function_number() const;

private:
	struct VfioGlue;
	bool map_resource_files(ovx::platform::FakePciTree &tree);
	bool join_vfio();
	void drain_controls();
	static int file_open(void *ctx, const char *path, int flags);
	static int file_owns(void *ctx, int fd);
	static int file_close(void *ctx, int fd);
	static void *file_mmap(void *ctx, void *addr, size_t len, int prot, int flags, int fd, off_t off);

	ovx::platform::PciFunction desc_;
	Face face_ = Face::none;
	size_t store_len_[6] = {};
	ovx::platform::FakeUio uio_;
	bool has_uio_ = false;
	bool irq_enabled_ = true;
	/* The BAR files the bus opened through the seam: descriptor -> BAR. */
	std::string files_;
	bool files_claimed_ = false;
	std::mutex fds_lock_;
	std::map<int, int> fds_;
	std::unique_ptr<VfioGlue> glue_;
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
