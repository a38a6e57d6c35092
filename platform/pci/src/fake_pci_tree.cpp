/* The fake PCI sysfs tree (fake_pci_tree.h). */
#include "fake_pci_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ovx_platform.h"

namespace fs = std::filesystem;

namespace ovx::platform {

namespace {

// Builds a throwaway directory tree that stands in for the system paths the PCI bus reads, and
// fills it from PciFunction descriptions. The constructor makes the root with its fixed
// directories and CPU topology, add() writes one function's files and links, and activate()
// publishes the paths. The members owner_ and active_ decide what the destructor undoes: a tree
// attached to another process's root or moved from deletes no files. File helpers report failure
// by return value or drop it, so tests check add().
const char devices_rel[] = "/sys/bus/pci/devices";

// The width counts digits after the "0x" and pads with zeros: hex(0x1, 4) gives "0x0001". A longer
// value is printed in full, not cut.
std::string hex(uint64_t v, int width)
{
	char buf[32];
	snprintf(buf, sizeof(buf), "0x%0*llx", width, (unsigned long long)v);
	return buf;
}

// Errors from making the parent directories are not checked here, because a missing parent makes
// the open fail and the stream then tests false.
bool write_text(const std::string &path, const std::string &text)
{
	std::error_code ec;
	fs::create_directories(fs::path(path).parent_path(), ec);
	std::ofstream f(path, std::ios::binary | std::ios::trunc);
	f << text;
	return bool(f);
}

// ftruncate sets the length without writing data, so even a large BAR takes up almost no memory on
// tmpfs until a test or driver writes to it. Unwritten parts read as zeros.
bool sparse_file(const std::string &path, uint64_t len)
{
	const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0)
		return false;
	const bool ok = ftruncate(fd, off_t(len)) == 0;
	close(fd);
	return ok;
}

/* The first 256 bytes of configuration space, as an unprivileged reader
 * of the kernel's file sees them. */
std::string config_space(const PciFunction &fn)
{
	const std::vector<uint8_t> img = pci_config_image(fn);
	return std::string(img.begin(), img.begin() + 256);
}

/*
 * The runtime finds its lcores under the same root, so the tree carries the
 * machine's CPU topology (core_id files) beside the PCI devices.
 */
void mirror_cpu_topology(const std::string &root)
{
	// With an error code the iterator of an unreadable directory equals the end iterator, so the
	// loop body does not run and no topology is copied.
	std::error_code ec;
	for (const auto &e : fs::directory_iterator("/sys/devices/system/cpu", ec)) {
		const std::string name = e.path().filename().string();
		// Keeps names that are "cpu" plus digits: "cpu0" passes, while "cpufreq" fails on its 'f'
		// and a bare "cpu" is too short.
		if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
		    name.find_first_not_of("0123456789", 3) != std::string::npos)
			continue;
		std::ifstream in(e.path() / "topology" / "core_id");
		std::string id;
		// A CPU without a readable core_id gets no entry in the tree at all.
		if (std::getline(in, id))
			write_text(root + "/sys/devices/system/cpu/" + name + "/topology/core_id",
				   id + "\n");
	}
}

} // namespace

FakePciTree::FakePciTree()
{
	// mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
	// pointer to a literal.
	char tmpl[] = "/dev/shm/kova-pci-XXXXXX";
	const char *d = mkdtemp(tmpl);
	root_ = d != nullptr ? d : "";
	std::error_code ec;
	fs::create_directories(root_ + devices_rel, ec);
	fs::create_directories(root_ + "/dev", ec);
	fs::create_directories(root_ + "/sys/module", ec);
	fs::create_directories(root_ + "/proc", ec);
	mirror_cpu_topology(root_);
}

// Clearing owner_ keeps a secondary process from deleting the directory the primary still uses.
FakePciTree::FakePciTree(std::string root) : root_(std::move(root)), owner_(false) {}

FakePciTree::FakePciTree(FakePciTree &&o) noexcept
	: root_(std::move(o.root_)), owner_(o.owner_), active_(o.active_)
{
	// Both flags must be cleared here, or the moved-from object's destructor would unset the
	// variable and delete the tree under the new owner.
	o.owner_ = false;
	o.active_ = false;
	o.root_.clear();
}

FakePciTree FakePciTree::attach_inherited()
{
	const char *env = getenv("SYSFS_PCI_DEVICES");
	std::string root = env != nullptr ? env : "";
	const size_t n = strlen(devices_rel);
	// Cuts the devices suffix off: "/tmp/t/sys/bus/pci/devices" becomes "/tmp/t". The strict
	// comparison makes the plain system path, which has nothing before the suffix, count as no
	// tree, like an unset variable.
	if (root.size() > n && root.compare(root.size() - n, n, devices_rel) == 0)
		root.resize(root.size() - n);
	else
		root.clear();
	return FakePciTree(root);
}

FakePciTree::~FakePciTree()
{
	// Deactivating comes before the removal, so the variable and path root do not point at a tree
	// that is being deleted.
	if (active_)
		deactivate();
	if (owner_ && !root_.empty()) {
		std::error_code ec;
		fs::remove_all(root_, ec);
	}
}

std::string FakePciTree::devices_dir() const
{
	return root_ + devices_rel;
}

std::string FakePciTree::device_dir(const std::string &addr) const
{
	return devices_dir() + "/" + addr;
}

std::string FakePciTree::path(const std::string &system_path) const
{
	return root_ + system_path;
}

bool FakePciTree::add(const PciFunction &fn)
{
	const std::string dir = device_dir(fn.addr);
	// Once ok is false, the && chains skip the later text and BAR files, but directories and links
	// are still attempted. What was already written stays until the tree is removed.
	bool ok = write_text(dir + "/vendor", hex(fn.vendor, 4) + "\n") &&
		  write_text(dir + "/device", hex(fn.device, 4) + "\n") &&
		  write_text(dir + "/subsystem_vendor", hex(fn.subsystem_vendor, 4) + "\n") &&
		  write_text(dir + "/subsystem_device", hex(fn.subsystem_device, 4) + "\n") &&
		  write_text(dir + "/class", hex(fn.class_id, 6) + "\n");
	if (fn.numa_node)
		ok = ok && write_text(dir + "/numa_node", *fn.numa_node + "\n");
	if (fn.vfs != 0)
		ok = ok && write_text(dir + "/sriov_numvfs", std::to_string(fn.vfs) + "\n");

	/* Six BAR lines, then the expansion ROM and bridge windows the kernel lists too. */
	std::string res;
	for (int i = 0; i < 13; i++) {
		const PciBar bar = i < 6 ? fn.bars[size_t(i)] : PciBar{};
		const uint64_t phys = bar.len != 0 ? fn.bar_phys(unsigned(i)) : 0;
		// The end address is inclusive: a BAR at 0xe0000000 of 0x4000 bytes ends at 0xe0003fff. An
		// absent BAR becomes a line of three zeros, which keeps the line number equal to the BAR
		// index.
		const uint64_t end = bar.len != 0 ? phys + bar.len - 1 : 0;
		const uint64_t flags = bar.len == 0 ? 0 : bar.io ? 0x40101 : 0x40200;
		res += hex(phys, 16) + " " + hex(end, 16) + " " + hex(flags, 16) + "\n";
		// An I/O BAR's file must reach its port addresses used as file offsets: at 0xc000 with
		// 0x20 bytes, end is 0xc01f and the file is 0xc020 long. A memory BAR's file starts at
		// offset 0, so its length is enough.
		if (i < 6 && bar.len != 0)
			ok = ok && sparse_file(dir + "/resource" + std::to_string(i),
					       bar.io ? end + 1 : bar.len);
	}
	ok = ok && write_text(dir + "/resource", res);

	std::error_code ec;
	if (!fn.kdrv.empty()) {
		fs::create_directories(root_ + "/sys/bus/pci/drivers/" + fn.kdrv, ec);
		fs::create_symlink("../../../bus/pci/drivers/" + fn.kdrv, dir + "/driver", ec);
		// Each filesystem call resets ec, so this tests the link alone. An existing link is an
		// error, so adding an address with a driver twice returns false.
		ok = ok && !ec;
	}
	// Must be written before the UIO part below, whose final check looks for this file through the
	// links.
	ok = ok && write_text(dir + "/config", config_space(fn));
	if (fn.uio_no >= 0) {
		const std::string n = std::to_string(fn.uio_no);
		// The two layouts differ by one directory level, which is why the "device" link below
		// climbs two levels for "uio:uio<n>" and three for "uio/uio<n>".
		const std::string udir =
			fn.uio_in_device_dir ? dir + "/uio:uio" + n : dir + "/uio/uio" + n;
		fs::create_directories(udir, ec);
		if (!fn.uio_dev.empty())
			ok = ok && write_text(udir + "/dev", fn.uio_dev + "\n");
		/* As the kernel links them: the class entry is the device's UIO
		 * directory, and its "device" is the PCI function itself, so
		 * uio<n>/device/config is the function's configuration space. */
		fs::create_symlink(fn.uio_in_device_dir ? "../../" + fn.addr : "../../../" + fn.addr,
				   udir + "/device", ec);
		fs::create_directories(path("/sys/class/uio"), ec);
		// An earlier class link for this number is dropped first, since creating a link does not
		// replace one; the number then leads to the function added last.
		fs::remove(path("/sys/class/uio/uio" + n), ec);
		fs::create_symlink(fs::relative(udir, path("/sys/class/uio")), path("/sys/class/uio/uio" + n), ec);
		// exists() follows links, so this one test covers the class link, the "device" link and
		// the config file, in place of checking ec after each step.
		ok = ok && fs::exists(path("/sys/class/uio/uio" + n + "/device/config"));
		const std::string node = path("/dev/uio" + n);
		if (!fs::exists(node))
			ok = ok && write_text(node, "");
	}
	if (fn.iommu_group >= 0) {
		const std::string g = std::to_string(fn.iommu_group);
		// An existing group directory is no error, so several functions can share one group
		// number.
		fs::create_directories(root_ + "/sys/kernel/iommu_groups/" + g, ec);
		fs::create_symlink("../../../kernel/iommu_groups/" + g, dir + "/iommu_group", ec);
		ok = ok && !ec;
	}
	return ok;
}

void FakePciTree::write_file(const std::string &p, const std::string &content)
{
	write_text(p, content);
}

void FakePciTree::remove_file(const std::string &p)
{
	// A missing file is silently accepted. For a symlink, the link goes and its target stays.
	std::error_code ec;
	fs::remove(p, ec);
}

void FakePciTree::symlink_file(const std::string &target, const std::string &p)
{
	std::error_code ec;
	fs::remove(p, ec);
	fs::create_symlink(target, p, ec);
}

std::string FakePciTree::read_file(const std::string &p, size_t offset, size_t len) const
{
	std::string out(len, '\0');
	const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return {};
	const ssize_t n = pread(fd, out.data(), len, off_t(offset));
	close(fd);
	// The result shrinks to what was read, so a range past the end of the file gives a shorter or
	// empty string, and a failed read an empty one.
	out.resize(n > 0 ? size_t(n) : 0);
	return out;
}

void FakePciTree::activate()
{
	setenv("SYSFS_PCI_DEVICES", devices_dir().c_str(), 1);
	ovx_platform_set_root(root_.c_str());
	active_ = true;
}

void FakePciTree::deactivate()
{
	unsetenv("SYSFS_PCI_DEVICES");
	ovx_platform_set_root(nullptr);
	active_ = false;
}

} // namespace ovx::platform
