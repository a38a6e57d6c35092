/*
 * A fake PCI sysfs tree for tests of the PCI bus.
 *
 *   ovx_platform::FakePciTree tree;                 // temp root on tmpfs
 *   ovx_platform::PciFunction fn;                   // 0000:05:00.0, 177d:0001
 *   fn.bars[0] = {0xe0000000, 0x4000};              // memory BAR of 16 KB
 *   fn.kdrv = "uio_pci_generic"; fn.uio_no = 3;
 *   tree.add(fn);
 *   tree.activate();                                // SYSFS_PCI_DEVICES + path root
 *
 * The tree lives under <root>:
 *   sys/bus/pci/devices/<addr>/{vendor,device,subsystem_vendor,
 *       subsystem_device,class,numa_node,resource,resource0..5,driver,
 *       config (256 bytes of the function's image, pci_function.h),
 *       uio/uio<n>/{dev,device -> <addr>} | uio:uio<n>, iommu_group}
 *   sys/bus/pci/drivers/<kdrv>/, sys/kernel/iommu_groups/<n>/
 *   sys/class/uio/uio<n> -> the function's UIO directory, so that
 *       uio<n>/device/config is the function's configuration space
 *   dev/uio<n>                           (a regular file unless a UIO model claims it)
 * The function is the one description of pci_function.h.
 * BAR files are sparse files truncated to the BAR's length (an I/O BAR to
 * end + 1, as the bus maps it), so a test reads back what a driver wrote.
 * The tree is removed, and the seams restored, when the object goes.
 */
#ifndef FAKE_PCI_TREE_H
#define FAKE_PCI_TREE_H

#include <stdint.h>

#include <string>

#include "pci_function.h"

namespace ovx::platform {

class FakePciTree {
public:
	FakePciTree();
	~FakePciTree();
	FakePciTree(const FakePciTree &) = delete;
	FakePciTree &operator=(const FakePciTree &) = delete;
	FakePciTree(FakePciTree &&other) noexcept;

	const std::string &root() const { return root_; }
	/* <root>/sys/bus/pci/devices */
	std::string devices_dir() const;
	std::string device_dir(const std::string &addr) const;
	/* <root> + an absolute system path ("/dev/uio3"). */
	std::string path(const std::string &system_path) const;

	/* Creates the function's files; false when a file could not be made. */
	bool add(const PciFunction &fn);
	/* Files of a device, for the error cases. */
	void write_file(const std::string &path, const std::string &content);
	void remove_file(const std::string &path);
	void symlink_file(const std::string &target, const std::string &path);
	/* `len` bytes of a file at `offset`. */
	std::string read_file(const std::string &path, size_t offset, size_t len) const;

	/*
	 * In a secondary started by the test: the primary's tree, found through
	 * the inherited SYSFS_PCI_DEVICES; the tree is left in place at the end.
	 */
	static FakePciTree attach_inherited();

	/* Points SYSFS_PCI_DEVICES and the runtime's path root at the tree. */
	void activate();
	void deactivate();

private:
	explicit FakePciTree(std::string root);
	std::string root_;
	bool owner_ = true;
	bool active_ = false;
};

} // namespace ovx::platform

// The name tests and fixtures use.
namespace ovx_platform = ovx::platform;

#endif /* FAKE_PCI_TREE_H */
