/*
 * A software stand-in for the kernel's VFIO interface.
 *
 * The stand-in claims "/dev/vfio" and the vfio module entries under
 * "/sys/module" on the runtime's device-file seam before main, so that a
 * program linking it never reaches the machine's VFIO; until install() it
 * answers as a machine without VFIO. After install() the runtime's VFIO
 * code runs unchanged against:
 *
 *   /dev/vfio/vfio        a new container per open
 *   /dev/vfio/<n>         group n (or /dev/vfio/noiommu-<n>, or no node)
 *   GET_DEVICE_FD(name)   a device of the group
 *
 * Every descriptor handed out is a real descriptor of a sparse memfd named
 * "ovx-vfio-model:<kind>:<name>", so it can be mapped, polled and passed to
 * another process. A device's region n lies at offset n << 40 of its file
 * (configuration space: region 7), so mmap, pread and pwrite of regions
 * need no model at all; only the ioctls are answered here. Each object's
 * state (attachment, IOMMU type, DMA mappings, device layout) lives in a
 * header page of its own file, so a process that received the descriptor
 * over a socket sees, and updates, the same object.
 *
 *   vfio_model::install();
 *   vfio_model::add_group(5);
 *   vfio_model::DeviceDesc d = vfio_model::pci_function("0000:05:00.0", 5);
 *   vfio_model::add_device(d);
 *   ... ovx_eal_init(), ovx_vfio_setup_device() ...
 *   vfio_model::fire_irq("0000:05:00.0", VFIO_PCI_MSIX_IRQ_INDEX, 0);
 *
 * A device's behaviour beyond its memory (reset, interrupt set-up, register
 * side effects) comes from a DeviceModel that the device description carries; PCI
 * functions and the second platform's management-complex objects plug in
 * that way. All calls are for tests and plug-ins, never for fast paths.
 */
#ifndef VFIO_MODEL_H
#define VFIO_MODEL_H

#include <errno.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace ovx::vfio_model {

/* Region n of a device file, and the object headers (past every region). */
constexpr uint64_t REGION_SHIFT = 40;
constexpr uint64_t region_offset(unsigned n) { return uint64_t(n) << REGION_SHIFT; }
constexpr unsigned MAX_REGIONS = 10;
constexpr unsigned MAX_IRQ_INDEXES = 5;
constexpr unsigned MAX_DMA_MAPPINGS = 1024;
constexpr unsigned MAX_GROUP_DEVICES = 96; /* one container holds every object of a topology */

/* How the kernel answers on the container: which IOMMU types CHECK_EXTENSION
 * reports and which SET_IOMMU refuses (bit n for type n), and the sPAPR
 * window. Read when a container is opened. */
struct Options {
	int api_version = 0;
	uint32_t extensions = (1u << 1) | (1u << 7) | (1u << 8);
	uint32_t refuse_iommu = 0;
	int refuse_errno = EINVAL;
	uint64_t spapr_window_start = 0;
	uint32_t spapr_dma32_start = 0;
	/* Address bits of the type 1 IOMMU: map-DMA beyond them is refused
	 * (EINVAL). QEMU's emulated VT-d has 39 unless told otherwise. */
	uint32_t iova_bits = 48;
	/* The module entries: "/sys/module/vfio", "/sys/module/vfio_pci". */
	bool vfio_loaded = true;
	bool vfio_pci_loaded = true;
	bool noiommu_mode = false; /* enable_unsafe_noiommu_mode "Y" */
};

/* Which node a group has under /dev/vfio. */
enum class GroupNode { normal, noiommu, missing };

struct GroupDesc {
	GroupNode node = GroupNode::normal;
	bool viable = true;
};

struct Region {
	uint64_t size = 0;
	uint32_t flags = 0; /* VFIO_REGION_INFO_FLAG_* */
};

struct Irq {
	uint32_t count = 0;
	uint32_t flags = 0; /* VFIO_IRQ_INFO_* */
};

class Device;

/* Behaviour of a device beyond its memory. Callbacks run in the process
 * that issues the request, with no lock of the stand-in held. */
class DeviceModel {
public:
	virtual ~DeviceModel() = default;
	/* The RESET request: 0 or -errno. The default answers the description's reset_result. */
	virtual int reset(Device &dev);
	/* After a SET_IRQS request was accepted. */
	virtual void irqs_set(Device &dev, unsigned index, unsigned start, unsigned count,
			      uint32_t flags);
	/* After this process mapped [offset, offset + len) of region `region`
	 * at va through the device-file seam (a BAR around its MSI-X table
	 * comes in pieces): a model serves the region's registers from here. */
	virtual void region_mapped(Device &dev, unsigned region, uint64_t offset, void *va,
				   size_t len);
};

struct DeviceDesc {
	std::string name;         /* as GET_DEVICE_FD asks for it: "0000:05:00.0" */
	int group = -1;
	uint32_t flags = 0;       /* VFIO_DEVICE_FLAGS_*: PCI | RESET by default */
	unsigned num_regions = 9;
	Region regions[MAX_REGIONS];
	unsigned num_irqs = 5;
	Irq irqs[MAX_IRQ_INDEXES];
	int reset_result = 0;     /* 0, -EINVAL (cannot reset) or -EIO */
	/* Initial contents of the configuration space (region 7). */
	std::vector<uint8_t> config;
	DeviceModel *model = nullptr; /* owned by the caller; null: the default */
};

/* One recorded DMA mapping of a container. */
struct DmaMapping {
	uint64_t vaddr;
	uint64_t iova;
	uint64_t size;
};

/* A container as its header shows it. */
struct ContainerState {
	int iommu_type = 0;     /* 0 until SET_IOMMU succeeded */
	unsigned set_iommu_ok = 0;
	unsigned set_iommu_tries = 0;
	unsigned groups = 0;    /* attached groups */
	std::vector<DmaMapping> dma;
	std::vector<uint64_t> registered; /* sPAPR register-memory sizes */
	uint64_t spapr_window_size = 0;   /* the last window created */
	uint32_t spapr_page_shift = 0;
	unsigned spapr_removed = 0;       /* default windows removed */
};

struct GroupState {
	int group_no = -1;
	bool viable = false;
	bool attached = false;
	uint64_t container_id = 0; /* inode of the container's file */
};

enum class Kind { none, container, group, device };

/* ---- set-up (creating process) ---- */

/* Starts answering for VFIO (before it, a program that links the stand-in
 * sees a machine without VFIO, never the real one); 0 or -errno. */
int install(const Options &opt = Options());
/* Forgets every object of this process; VFIO is absent again. */
void uninstall();
Options &options();

int add_group(int group_no, const GroupDesc &desc = GroupDesc());
/* 0, -EEXIST, -ENOENT (no such group), -ENOSPC, -errno of the file. */
int add_device(const DeviceDesc &desc);
/* Takes a device of this process out of its group (descriptors already
 * handed out keep the file); its model is no longer called. 0 or -ENOENT. */
int remove_device(const std::string &name);

/* ---- looking at objects (any process, by descriptor) ---- */

/* What a descriptor is (a model descriptor received from another process
 * included). */
Kind kind_of(int fd);
/* Name of the object: the container's sequence, the group number, the
 * device name. */
std::string name_of(int fd);
int container_state(int fd, ContainerState *out);
int group_state(int fd, GroupState *out);

/* The container of this process's group `group_no`, as the group's header
 * names it, or -ENOENT. */
int group_container_state(int group_no, ContainerState *out);
/* The virtual address the container maps iova to, or null. */
void *dma_to_virt(int container_fd, uint64_t iova);
/* The virtual address of [iova, iova + len) in the container of this
 * process's group `group_no`, null when no one mapping holds all of it (as
 * an IOMMU translates a device's DMA). */
void *group_dma_to_virt(int group_no, uint64_t iova, size_t len);

/* ---- devices (creating process, by name) ---- */

class Device {
public:
	const std::string &name() const { return name_; }
	int fd() const { return fd_; }  /* the model's own descriptor of the file */
	const DeviceDesc &desc() const { return desc_; }
	/* Positioned access to the file (a region at region_offset(n)). */
	int read(uint64_t off, void *buf, size_t len) const;
	int write(uint64_t off, const void *buf, size_t len) const;
	/* The eventfds the last SET_IRQS requests of this process left. */
	std::vector<int> irq_eventfds(unsigned index) const;
	/* Writes 1 to the eventfd of `vector` of `index`, under the lock a
	 * SET_IRQS request replaces (and closes) eventfds under: 0, or
	 * -ENOENT when none is set there, or the write's error. */
	int signal_irq(unsigned index, unsigned vector) const;
	bool irq_masked(unsigned index) const;
	unsigned resets() const;

private:
	friend struct Registry;
	std::string name_;
	int fd_ = -1;
	DeviceDesc desc_;
};

/* The device of this process, or null. */
Device *device(const std::string &name);
/* Raises interrupt `vector` of `index`: writes 1 to its eventfd. 0, or
 * -ENOENT when no eventfd is set there. */
int fire_irq(const std::string &name, unsigned index, unsigned vector);

} // namespace ovx::vfio_model

// The name tests and fixtures use.
namespace vfio_model = ovx::vfio_model;

#endif /* VFIO_MODEL_H */
