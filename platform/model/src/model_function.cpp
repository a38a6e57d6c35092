/* A modelled PCI function on the fake tree and its faces (model_function.h). */
#include "model_function.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/vfio.h>

#include "ovx_devfile.h"
#include "ovx_platform.h"
#include "vfio_model.h"
#include "vfio_model_pci.h"

namespace ovx::model {

/* The VFIO stand-in reports the driver's mappings of the function's regions here. */
struct Function::VfioGlue : vfio_model::DeviceModel {
	explicit VfioGlue(Function &f) : fn(f) {}
	// Regions 0 to 5 are the BARs; mappings of other regions are ignored.
	void region_mapped(vfio_model::Device &, unsigned region, uint64_t offset, void *va, size_t) override
	{
		if (region < 6)
			fn.mapped(region, offset, va);
	}
	Function &fn;
};

namespace {

/* The BAR of a "<dir>/resource<n>" path, or -1 ("resource<n>_wc" and the
 * like are other files). */
int bar_of(const char *path)
{
	// A path ending in "/resource2" gives 2, while "resource2_wc" gives -1 at the '_'. A bare
	// "resource" fails on its terminator before name[9] is read.
	const char *slash = strrchr(path, '/');
	const char *name = slash != nullptr ? slash + 1 : path;
	if (strncmp(name, "resource", 8) != 0 || name[8] < '0' || name[8] > '5' || name[9] != '\0')
		return -1;
	return name[8] - '0';
}

} // namespace

// The tree entry comes first because map_resource_files() opens files in its device directory.
// Later steps run only while ok_ holds, and what an earlier step mapped stays for the destructor
// to release.
Function::Function(ovx::platform::FakePciTree &tree, const ovx::platform::PciFunction &desc)
	: desc_(desc)
{
	if (desc_.kdrv.empty() && desc_.uio_no >= 0)
		desc_.kdrv = "igb_uio";
	// vfio-pci takes precedence over a UIO number.
	face_ = desc_.kdrv == "vfio-pci" ? Face::vfio : desc_.uio_no >= 0 ? Face::uio : Face::none;
	ok_ = tree.add(desc_);
	if (ok_)
		ok_ = face_ == Face::vfio ? join_vfio() : map_resource_files(tree);
	if (ok_ && face_ == Face::uio) {
		has_uio_ = uio_.add(unsigned(desc_.uio_no));
		ok_ = has_uio_;
	}
}

// The hooks that point back at this object go first, then the BAR windows, each detached before
// its memory is unmapped. A nonzero store_len_ marks a mapping to release.
Function::~Function()
{
	if (files_claimed_)
		ovx_devfile_unclaim(files_.c_str());
	if (glue_ != nullptr)
		vfio_model::remove_device(desc_.addr);
	for (unsigned i = 0; i < 6; i++) {
		detach(i);
		if (store_len_[i] != 0)
			munmap(window_store(i), store_len_[i]);
	}
}

// MAP_SHARED puts the model and a driver that maps the same resource file on the same pages, so
// register writes on one side show on the other. I/O and empty BARs get no window.
bool Function::map_resource_files(ovx::platform::FakePciTree &tree)
{
	for (unsigned i = 0; i < 6; i++) {
		const ovx::platform::PciBar &b = desc_.bars[i];
		if (b.len == 0 || b.io)
			continue;
		const std::string path = tree.device_dir(desc_.addr) + "/resource" + std::to_string(i);
		const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
		if (fd < 0)
			return false;
		void *p = mmap(nullptr, b.len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
		// The mapping outlives its descriptor.
		close(fd);
		if (p == MAP_FAILED)
			return false;
		store_len_[i] = b.len;
		add_window(i, WindowDesc{"bar" + std::to_string(i), b.len}, p);
	}
	/* The bus's mapping of a resource file attaches its BAR. */
	static const ovx_devfile_model files = {
		"model-bar", file_open, file_owns, nullptr, file_close, file_mmap, nullptr, nullptr, nullptr, nullptr,
	};
	files_ = "/sys/bus/pci/devices/" + desc_.addr + "/resource*";
	files_claimed_ = ovx_devfile_claim(files_.c_str(), &files, this) == 0;
	return files_claimed_;
}

bool Function::join_vfio()
{
	if (desc_.iommu_group < 0)
		return false;
	const int g = vfio_model::add_group(desc_.iommu_group);
	// -EEXIST is fine: another function may already have created the group.
	if (g != 0 && g != -EEXIST)
		return false;
	glue_ = std::make_unique<VfioGlue>(*this);
	if (vfio_model::add_device(vfio_model::pci_function(desc_, glue_.get())) != 0) {
		// Dropping the glue keeps the destructor from removing a device that was not added.
		glue_.reset();
		return false;
	}
	vfio_model::Device *dev = vfio_model::device(desc_.addr);
	for (unsigned i = 0; i < 6; i++) {
		const ovx::platform::PciBar &b = desc_.bars[i];
		if (b.len == 0 || b.io)
			continue;
		void *p = mmap(nullptr, b.len, PROT_READ | PROT_WRITE, MAP_SHARED, dev->fd(),
			       off_t(vfio_model::region_offset(i)));
		if (p == MAP_FAILED)
			return false;
		store_len_[i] = b.len;
		add_window(i, WindowDesc{"bar" + std::to_string(i), b.len}, p);
	}
	/* What the device reaches by DMA is what the container maps. */
	const int group = desc_.iommu_group;
	// Captures the group number by value, so the lambda does not depend on this object's lifetime.
	dma().set_iommu([group](uint64_t iova, size_t len) { return vfio_model::group_dma_to_virt(group, iova, len); });
	return true;
}

int Function::file_open(void *ctx, const char *path, int flags)
{
	auto *f = static_cast<Function *>(ctx);
	char real[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(real, sizeof(real), "%s", path) < 0)
		return -ENAMETOOLONG;
	const int fd = open(real, flags | O_CLOEXEC);
	if (fd < 0)
		return -errno;
	std::lock_guard<std::mutex> g(f->fds_lock_);
	// Files that are not BARs are kept with -1, so file_owns() recognises them and file_mmap()
	// attaches nothing.
	f->fds_[fd] = bar_of(path);
	return fd;
}

int Function::file_owns(void *ctx, int fd)
{
	auto *f = static_cast<Function *>(ctx);
	std::lock_guard<std::mutex> g(f->fds_lock_);
	return f->fds_.count(fd) != 0 ? 1 : 0;
}

int Function::file_close(void *ctx, int fd)
{
	auto *f = static_cast<Function *>(ctx);
	{
		std::lock_guard<std::mutex> g(f->fds_lock_);
		// Forgotten before close(): afterwards the kernel may give the number to another open,
		// whose entry would then be erased.
		f->fds_.erase(fd);
	}
	return close(fd) == 0 ? 0 : -errno;
}

void *Function::file_mmap(void *ctx, void *addr, size_t len, int prot, int flags, int fd, off_t off)
{
	auto *f = static_cast<Function *>(ctx);
	void *va = mmap(addr, len, prot, flags, fd, off);
	if (va == MAP_FAILED)
		return va;
	int bar;
	{
		std::lock_guard<std::mutex> g(f->fds_lock_);
		bar = f->fds_[fd];
	}
	if (bar >= 0 && off >= 0)
		f->mapped(unsigned(bar), uint64_t(off), va);
	return va;
}

// Takes in the control words queued so far; the last one decides. After 1, 0, 1 the interrupt is
// enabled.
void Function::drain_controls()
{
	uint32_t v;
	while (has_uio_ && uio_.read_control(unsigned(desc_.uio_no), &v, 0))
		irq_enabled_ = v != 0;
}

bool Function::interrupt_enabled()
{
	if (face_ == Face::vfio)
		return vectors() != 0;
	drain_controls();
	return irq_enabled_;
}

unsigned Function::vectors() const
{
	if (face_ != Face::vfio)
		return 0;
	const vfio_model::Device *dev = vfio_model::device(desc_.addr);
	if (dev == nullptr)
		return 0;
	unsigned n = 0;
	// A negative descriptor marks a vector without an eventfd.
	for (int fd : dev->irq_eventfds(VFIO_PCI_MSIX_IRQ_INDEX))
		n += fd >= 0;
	return n;
}

// Returns true only when firing succeeded, and counts just those interrupts. With UIO it is
// one-shot: sending disables the interrupt until the driver writes a nonzero control word, which
// drain_controls() picks up.
bool Function::interrupt(unsigned vector)
{
	if (face_ == Face::vfio) {
		const vfio_model::Device *dev = vfio_model::device(desc_.addr);
		if (dev == nullptr)
			return false;
		/* The index the driver enabled: MSI-X, else MSI, else INTx. */
		for (unsigned index : {VFIO_PCI_MSIX_IRQ_INDEX, VFIO_PCI_MSI_IRQ_INDEX, VFIO_PCI_INTX_IRQ_INDEX}) {
			const std::vector<int> fds = dev->irq_eventfds(index);
			bool any = false;
			for (int fd : fds)
				any = any || fd >= 0;
			if (!any)
				continue;
			// MSI and INTx are fired at vector 0 whatever the caller asked for.
			const unsigned v = index == VFIO_PCI_MSIX_IRQ_INDEX ? vector : 0;
			if (vfio_model::fire_irq(desc_.addr, index, v) != 0)
				return false;
			count_sent();
			return true;
		}
		return false;
	}
	drain_controls();
	if (!has_uio_ || !irq_enabled_)
		return false;
	if (!uio_.fire(unsigned(desc_.uio_no), interrupts_sent() + 1))
		return false;
	count_sent();
	irq_enabled_ = false;
	return true;
}

// "0000:03:00.1" gives 1; an address without a dot gives 0.
unsigned Function::function_number() const
{
	const size_t dot = desc_.addr.rfind('.');
	return dot == std::string::npos ? 0 : unsigned(desc_.addr[dot + 1] - '0');
}

} // namespace ovx::model
