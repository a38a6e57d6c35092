/* A modelled platform device behind the VFIO stand-in (model_platform.h). */
#include "model_platform.h"

#include <errno.h>
#include <sys/mman.h>

#include <linux/vfio.h>

#include "vfio_model.h"

namespace ovx::model {

// Passes region mappings on to the device. The device owns this object through glue_, so the
// reference stays valid.
struct PlatformDevice::Glue : vfio_model::DeviceModel {
	explicit Glue(PlatformDevice &d) : dev(d) {}
	void region_mapped(vfio_model::Device &, unsigned region, uint64_t offset, void *va, size_t len) override
	{
		dev.window_mapped(region, offset, va, len);
	}
	PlatformDevice &dev;
};

// Registers the device with the VFIO model, maps each of its windows and connects DMA. ok_ is set
// only at the very end, so every early return leaves the device not ready.
PlatformDevice::PlatformDevice(ovx::platform::FakePciTree &tree, const PlatformDesc &desc) : desc_(desc)
{
	if (desc_.name.empty() || desc_.iommu_group < 0 || desc_.windows.empty() ||
	    desc_.windows.size() > vfio_model::MAX_REGIONS || desc_.irqs > vfio_model::MAX_IRQ_INDEXES)
		return;
	const bool platform_bus = desc_.bus == "platform";
	if (platform_bus)
		write_entry(tree);

	// An existing group is fine: several devices may share one.
	const int rc = vfio_model::add_group(desc_.iommu_group);
	if (rc != 0 && rc != -EEXIST)
		return;
	vfio_model::DeviceDesc d;
	d.name = desc_.name;
	d.group = desc_.iommu_group;
	d.flags = platform_bus ? VFIO_DEVICE_FLAGS_PLATFORM | VFIO_DEVICE_FLAGS_RESET : VFIO_DEVICE_FLAGS_RESET;
	d.num_regions = unsigned(desc_.windows.size());
	for (unsigned i = 0; i < d.num_regions; i++)
		d.regions[i] = vfio_model::Region{
			desc_.windows[i].len,
			VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE | VFIO_REGION_INFO_FLAG_MMAP};
	d.num_irqs = desc_.irqs;
	// Each interrupt index has a single vector, which is why interrupt() fires vector 0.
	for (unsigned i = 0; i < desc_.irqs; i++)
		d.irqs[i] = vfio_model::Irq{1, VFIO_IRQ_INFO_EVENTFD | (desc_.maskable ? VFIO_IRQ_INFO_MASKABLE : 0u)};
	// The glue must exist before add_device(), which is handed a raw pointer to it. If adding
	// fails it is dropped again, and a null glue_ tells the destructor that there is no device to
	// remove.
	glue_ = std::make_unique<Glue>(*this);
	d.model = glue_.get();
	if (vfio_model::add_device(d) != 0) {
		glue_.reset();
		return;
	}
	const vfio_model::Device *dev = vfio_model::device(desc_.name);
	for (unsigned i = 0; i < d.num_regions; i++) {
		const size_t len = size_t(desc_.windows[i].len);
		// A shared mapping of the region through the device's own descriptor, so that the model
		// works on the region itself and not on a private copy.
		void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, dev->fd(),
			       off_t(vfio_model::region_offset(i)));
		if (p == MAP_FAILED)
			return;
		// Windows are mapped in order, so lens_ has one entry per mapped window and the same
		// index. After a failed mmap the destructor thus unmaps exactly those that succeeded.
		lens_.push_back(len);
		add_window(i, desc_.windows[i], p);
	}
	const int group = desc_.iommu_group;
	// Captures the group number by value, so the translation does not depend on this object.
	dma().set_iommu([group](uint64_t iova, size_t len) { return vfio_model::group_dma_to_virt(group, iova, len); });
	ok_ = true;
}

void PlatformDevice::write_entry(ovx::platform::FakePciTree &tree) const
{
	const std::string dir = "/sys/bus/platform/devices/" + desc_.name;
	const std::string g = std::to_string(desc_.iommu_group);
	std::string names;
	// Each name keeps its own terminating NUL: windows "a" and "b" give the four bytes a, NUL, b,
	// NUL.
	for (const WindowDesc &w : desc_.windows)
		names += w.name + '\0';
	tree.write_file(tree.path(dir + "/of_node/compatible"), desc_.compatible + '\0');
	tree.write_file(tree.path(dir + "/of_node/reg-names"), names);
	tree.write_file(tree.path("/sys/kernel/iommu_groups/" + g + "/type"), "DMA\n");
	// The target is relative: four levels up from the device directory is sys, so the link
	// resolves inside the tree wherever its root lies.
	tree.symlink_file("../../../../kernel/iommu_groups/" + g, tree.path(dir + "/iommu_group"));
	tree.write_file(tree.path("/sys/bus/platform/drivers/vfio-platform/bind"), "");
	tree.symlink_file("../../../../bus/platform/drivers/vfio-platform", tree.path(dir + "/driver"));
}

void PlatformDevice::window_mapped(unsigned w, uint64_t off, void *va, size_t)
{
	mapped(w, off, va);
}

PlatformDevice::~PlatformDevice()
{
	// The device is removed while the glue it points to and the mappings are still there.
	if (glue_ != nullptr)
		vfio_model::remove_device(desc_.name);
	for (unsigned i = 0; i < lens_.size(); i++) {
		detach(i);
		munmap(window_store(i), lens_[i]);
	}
}

// Returns true only when the interrupt was delivered, and only then counts it. One raised on a
// masked line is refused and not kept for later.
bool PlatformDevice::interrupt(unsigned line)
{
	const vfio_model::Device *dev = vfio_model::device(desc_.name);
	if (dev == nullptr || line >= desc_.irqs || dev->irq_masked(line))
		return false;
	if (vfio_model::fire_irq(desc_.name, line, 0) != 0)
		return false;
	count_sent();
	return true;
}

} // namespace ovx::model
