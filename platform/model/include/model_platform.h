/*
 * A modelled platform device (a model::Device, model_device.h): no PCI,
 * register windows named by a device description, interrupt lines, bound
 * to vfio-platform and reached through the VFIO stand-in (vfio_model.h).
 *
 *   ovx_platform::FakePciTree tree;                  // the tree's root holds its sysfs entry
 *   model::PlatformDesc d;
 *   d.name = "f0000000.toy"; d.iommu_group = 9;
 *   d.windows = {{"regs", 0x1000}, {"ring", 0x1000, 4, model::Endian::big}};
 *   d.irqs = 1;
 *   model::PlatformDevice dev(tree, d);
 *   dev.regs(dev.window("ring")).declare(...);
 *   ... ovx_vfio_setup_device("/sys/bus/platform/devices", "f0000000.toy", ...),
 *       region n is window n, mapped through the seam: the model is attached
 *   dev.interrupt(0);                               // line 0's eventfd, once set
 *
 * Its sysfs entry, "<root>/sys/bus/platform/devices/<name>", links the
 * driver ("vfio-platform") and the IOMMU group, and carries the device
 * description as the kernel shows a device-tree node: of_node/compatible
 * and of_node/reg-names (the window names, each ended by a NUL, in
 * region order).
 *
 * A device on another bus (the objects of a management-complex container)
 * leaves its sysfs entry to the board that models the bus, and a device
 * whose windows are not a register file (a command slot, a software
 * portal) serves its mappings itself:
 *
 *   struct Slot : model::PlatformDevice {
 *       Slot(tree, desc) : PlatformDevice(tree, desc) {}
 *       void window_mapped(unsigned w, uint64_t off, void *va, size_t len) override;
 *   };
 */
#ifndef MODEL_PLATFORM_H
#define MODEL_PLATFORM_H

#include <memory>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "model_device.h"

namespace ovx::model {

struct PlatformDesc {
	std::string name;                 /* "f0000000.toy" */
	std::string compatible = "kova,toy";
	int iommu_group = -1;
	std::vector<WindowDesc> windows;  /* region n is window n */
	unsigned irqs = 1;                /* one VFIO interrupt index per line */
	bool maskable = true;             /* whether the driver may mask a line */
	/* "platform": the entry above, and a platform device's VFIO flags;
	 * any other bus's board writes the entry itself, the device reports
	 * only that it can be reset. The group may already exist. */
	std::string bus = "platform";
};

class PlatformDevice : public Device {
public:
	PlatformDevice(ovx::platform::FakePciTree &tree, const PlatformDesc &desc);
	~PlatformDevice() override;

	bool ok() const { return ok_; }
	const PlatformDesc &desc() const { return desc_; }
	/* Signals line `line` when the driver gave it an eventfd and has not
	 * masked it; true when sent. */
	bool interrupt(unsigned line = 0) override;

protected:
	/* The driver mapped [off, off + len) of window w at va (a process
	 * maps a window again after a failed set-up): by default the window's
	 * register file serves the mapping. */
	virtual void window_mapped(unsigned w, uint64_t off, void *va, size_t len);

private:
	struct Glue;
	void write_entry(ovx::platform::FakePciTree &tree) const;
	PlatformDesc desc_;
	std::unique_ptr<Glue> glue_;
	std::vector<size_t> lens_;
	bool ok_ = false;
};

} // namespace ovx::model

#endif /* MODEL_PLATFORM_H */
