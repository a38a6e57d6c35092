/* The VFIO stand-in on its own: the kernel's rules it keeps, device files
 * that are real memory, interrupts a test can raise, and device models. */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include <linux/vfio.h>

#include <ovx_devfile.h>
#include <ovx_interrupts.h>
#include <vfio_model.h>
#include <vfio_model_pci.h>

namespace {

// Drives an installed VFIO model from both sides. Tests open its nodes and send requests through
// ovx_devfile_open and ovx_devfile_ioctl, use the returned descriptors with ordinary calls such as
// mmap, pread and poll, then look at the result through vfio_model functions such as device,
// container_state and fire_irq. Groups and devices are registered before their nodes are opened,
// and the model is installed before each test body. Descriptors passed to keep stay open until
// TearDown, which closes them before it uninstalls the model.
class VfioModel : public ::testing::Test {
protected:
	void SetUp() override { ASSERT_EQ(vfio_model::install(), 0); }
	void TearDown() override
	{
		for (int fd : fds_)
			close(fd);
		vfio_model::uninstall();
	}
	// Passes a failed open's negative result through unrecorded, so the caller can still assert on
	// it and TearDown closes only real descriptors.
	int keep(int fd)
	{
		if (fd >= 0)
			fds_.push_back(fd);
		return fd;
	}
	/* Container and group 3 attached, IOMMU type 1 set; the device's fd. */
	int open_device(const vfio_model::PciFunction &f, vfio_model::DeviceModel *model = nullptr)
	{
		// EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning
		// void. A failed step is recorded and the helper carries on, so callers check the
		// descriptor they get.
		EXPECT_EQ(vfio_model::add_group(f.iommu_group), 0);
		EXPECT_EQ(vfio_model::add_device(vfio_model::pci_function(f, model)), 0);
		int c = keep(ovx_devfile_open("/dev/vfio/vfio", O_RDWR));
		// The node follows the function's own group number: a function in group 4 opens
		// /dev/vfio/4.
		int g = keep(ovx_devfile_open(("/dev/vfio/" + std::to_string(f.iommu_group)).c_str(), O_RDWR));
		EXPECT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_SET_CONTAINER, &c), 0);
		// The type travels as the argument's value, cast to a pointer; the container request above
		// passes the address of a descriptor instead.
		EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_SET_IOMMU, reinterpret_cast<void *>(VFIO_TYPE1_IOMMU)), 0);
		return keep(ovx_devfile_ioctl(g, VFIO_GROUP_GET_DEVICE_FD, const_cast<char *>(f.addr.c_str())));
	}
	std::vector<int> fds_;
};

vfio_model::PciFunction function(const char *name, int group)
{
	vfio_model::PciFunction f;
	f.addr = name;
	f.iommu_group = group;
	f.bars[0].len = 16384;
	f.bars[2] = {.len = 256, .io = true, .mmap = false}; /* an I/O BAR */
	// The table sits in BAR 0 at 0x2000, inside its 16384 bytes. This also makes pci_function add
	// the capability flag to region 0. The 8 entries read back as 7 from configuration space.
	f.msix = {0, 0x2000, 8};
	return f;
}

} // namespace

/* The order the kernel insists on: a group before the IOMMU type, the type
 * before a device, one type per container. */
TEST_F(VfioModel, KeepsTheKernelsOrder)
{
	ASSERT_EQ(vfio_model::add_group(3), 0);
	ASSERT_EQ(vfio_model::add_device(vfio_model::pci_function(function("0000:03:00.0", 3))), 0);
	int c = keep(ovx_devfile_open("/dev/vfio/vfio", O_RDWR));
	ASSERT_GE(c, 0);
	EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_GET_API_VERSION, nullptr), VFIO_API_VERSION);
	EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_CHECK_EXTENSION, reinterpret_cast<void *>(8)), 1);
	EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_CHECK_EXTENSION, reinterpret_cast<void *>(3)), 0);
	EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_SET_IOMMU, reinterpret_cast<void *>(1)), -1);
	EXPECT_EQ(errno, EINVAL) << "no group yet";

	EXPECT_EQ(ovx_devfile_open("/dev/vfio/noiommu-3", O_RDWR), -1) << "group 3 has a normal node";
	EXPECT_EQ(errno, ENOENT);
	int g = keep(ovx_devfile_open("/dev/vfio/3", O_RDWR));
	ASSERT_GE(g, 0);
	vfio_group_status st = {sizeof(st), 0};
	ASSERT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_GET_STATUS, &st), 0);
	// Equality, not a bit test: the group is viable but has no container yet, so no other flag may
	// be set.
	EXPECT_EQ(st.flags, static_cast<uint32_t>(VFIO_GROUP_FLAGS_VIABLE));
	ASSERT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_SET_CONTAINER, &c), 0);
	// Repeats the attach that just succeeded; a group that already has a container is refused.
	EXPECT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_SET_CONTAINER, &c), -1);
	EXPECT_EQ(errno, EINVAL);
	char name[] = "0000:03:00.0";
	EXPECT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_GET_DEVICE_FD, name), -1) << "no IOMMU type yet";

	ASSERT_EQ(ovx_devfile_ioctl(c, VFIO_SET_IOMMU, reinterpret_cast<void *>(1)), 0);
	// The extension check above answered 1 for type 8, yet it is refused now that the container
	// has a type.
	EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_SET_IOMMU, reinterpret_cast<void *>(8)), -1);
	EXPECT_EQ(errno, EINVAL);
	int d = keep(ovx_devfile_ioctl(g, VFIO_GROUP_GET_DEVICE_FD, name));
	ASSERT_GE(d, 0);
	// The group is ready by now, so ENODEV comes from the name alone: no such device was added.
	char other[] = "0000:03:00.5";
	EXPECT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_GET_DEVICE_FD, other), -1);
	EXPECT_EQ(errno, ENODEV);

	// Fields in order: record size, read and write flags, process address, device address (iova),
	// length.
	vfio_iommu_type1_dma_map m = {sizeof(m), 3, 0x7f0000000000, 0x1000, 0x200000};
	EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_IOMMU_MAP_DMA, &m), 0);
	vfio_model::ContainerState cs;
	ASSERT_EQ(vfio_model::container_state(c, &cs), 0);
	ASSERT_EQ(cs.dma.size(), 1u);
	EXPECT_EQ(cs.dma[0].iova, 0x1000u);
}

/* Map and unmap requests on a type 1 container, answered as a 6.1 kernel
 * answered them in a QEMU guest (q35, emulated VT-d): whole pages only,
 * inside the IOMMU's address width, no overlap; unmap takes whole
 * mappings and reports the bytes it removed. */
TEST_F(VfioModel, Type1MapsAsTheKernelDoes)
{
	// Puts the limit at 2^39, or 0x8000000000. The table below probes both sides of it.
	vfio_model::options().iova_bits = 39;
	ASSERT_EQ(vfio_model::add_group(3), 0);
	int c = keep(ovx_devfile_open("/dev/vfio/vfio", O_RDWR));
	int g = keep(ovx_devfile_open("/dev/vfio/3", O_RDWR));
	ASSERT_EQ(ovx_devfile_ioctl(g, VFIO_GROUP_SET_CONTAINER, &c), 0);
	ASSERT_EQ(ovx_devfile_ioctl(c, VFIO_SET_IOMMU, reinterpret_cast<void *>(VFIO_TYPE1_IOMMU)), 0);
	const uint64_t va = 0x7f0000000000;
	// Occupies 0x10000000 to 0x10001fff; the overlap cases and the unmap cases are all placed
	// relative to this range.
	vfio_iommu_type1_dma_map first = {sizeof(first), 3, va, 0x10000000, 0x2000};
	ASSERT_EQ(ovx_devfile_ioctl(c, VFIO_IOMMU_MAP_DMA, &first), 0);

	struct MapCase {
		const char *what;
		vfio_iommu_type1_dma_map m;
		int err; /* 0: mapped */
	};
	// The mapping across the start runs from 0x0ffff000 up to 0x10001000, so its second page
	// collides. A record size of 16 ends after the process address, leaving out iova and length.
	// The last case ends exactly at 2^39; its final byte is still addressable, so it is accepted.
	const MapCase maps[] = {
		{"inside a mapping", {sizeof(first), 3, va, 0x10001000, 0x1000}, EEXIST},
		{"across a mapping's start", {sizeof(first), 3, va, 0x0ffff000, 0x2000}, EEXIST},
		{"size not whole pages", {sizeof(first), 3, va, 0x20000000, 100}, EINVAL},
		{"address inside a page", {sizeof(first), 3, va + 8, 0x20000000, 0x1000}, EINVAL},
		{"size 0", {sizeof(first), 3, va, 0x20000000, 0}, EINVAL},
		{"short record", {16, 3, va, 0x30000000, 0x1000}, EINVAL},
		{"past 39 address bits", {sizeof(first), 3, va, va, 0x1000}, EINVAL},
		{"below 39 address bits", {sizeof(first), 3, va, (1ull << 39) - 0x1000, 0x1000}, 0},
	};
	for (const MapCase &mc : maps) {
		vfio_iommu_type1_dma_map m = mc.m;
		// A successful call need not clear errno, so without this a success could be compared with
		// the previous case's error.
		errno = 0;
		EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_IOMMU_MAP_DMA, &m), mc.err ? -1 : 0) << mc.what;
		EXPECT_EQ(errno, mc.err) << mc.what;
	}

	struct UnmapCase {
		const char *what;
		uint64_t iova, size;
		int err;
		uint64_t unmapped;
	};
	// Order matters, as the cases share one container. The refused half must leave the mapping
	// whole, so that the next case can remove all 0x2000 bytes; repeating it then succeeds with 0
	// removed.
	const UnmapCase unmaps[] = {
		{"nothing there", 0x50000000, 0x1000, 0, 0},
		{"half of a mapping", 0x10000000, 0x1000, EINVAL, 0},
		{"the whole mapping", 0x10000000, 0x2000, 0, 0x2000},
		{"it again", 0x10000000, 0x2000, 0, 0},
	};
	for (const UnmapCase &uc : unmaps) {
		// The size field works both ways: the length to unmap going in, the bytes actually removed
		// coming out.
		vfio_iommu_type1_dma_unmap u = {sizeof(u), 0, uc.iova, uc.size};
		errno = 0;
		EXPECT_EQ(ovx_devfile_ioctl(c, VFIO_IOMMU_UNMAP_DMA, &u), uc.err ? -1 : 0) << uc.what;
		EXPECT_EQ(errno, uc.err) << uc.what;
		if (uc.err == 0) {
			EXPECT_EQ(u.size, uc.unmapped) << uc.what;
		}
	}
}

/* Regions are the device file itself: a BAR mapped at its region offset and
 * configuration space read at region 7 need no model. */
TEST_F(VfioModel, DeviceFileIsItsRegions)
{
	int d = open_device(function("0000:03:00.0", 3));
	ASSERT_GE(d, 0);
	vfio_device_info info = {};
	info.argsz = sizeof(info);
	ASSERT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_GET_INFO, &info), 0);
	EXPECT_EQ(info.num_regions, VFIO_PCI_NUM_REGIONS);
	EXPECT_EQ(info.num_irqs, VFIO_PCI_NUM_IRQS);

	struct Region {
		unsigned index;
		uint64_t size;
		uint32_t flags;
	} regions[] = {
		{0, 16384, VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE | VFIO_REGION_INFO_FLAG_MMAP |
				   VFIO_REGION_INFO_FLAG_CAPS},
		{1, 0, 0},
		{2, 256, VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE},
		{7, 4096, VFIO_REGION_INFO_FLAG_READ | VFIO_REGION_INFO_FLAG_WRITE},
	};
	// Region 0 is mappable and holds the MSI-X table, region 1 has no length and so no flags, and
	// region 2 is I/O space and so not mappable.
	for (const Region &r : regions) {
		vfio_region_info ri = {};
		ri.argsz = sizeof(ri);
		ri.index = r.index;
		ASSERT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_GET_REGION_INFO, &ri), 0) << r.index;
		EXPECT_EQ(ri.size, r.size) << r.index;
		EXPECT_EQ(ri.flags, r.flags) << r.index;
		// Each region gets a 2^40-byte window in the device file: region 2 starts at
		// 0x20000000000, region 7 at 0x70000000000.
		EXPECT_EQ(ri.offset, uint64_t(r.index) << 40) << r.index;
	}

	/* As the kernel answered for e1000e's MSI-X BAR and interrupts: the
	 * BAR's capability needs room after the record, and a caller that left
	 * none learns the size. */
	vfio_region_info small = {};
	small.argsz = sizeof(small);
	ASSERT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_GET_REGION_INFO, &small), 0);
	// The call succeeds even without room: argsz grows from 32 to 32 + 8 = 40, and a zero
	// cap_offset says that no capability was written.
	EXPECT_EQ(small.argsz, sizeof(small) + sizeof(vfio_info_cap_header));
	EXPECT_EQ(small.cap_offset, 0u);
	// Leaves room for the header straight after the record, which is where cap_offset must point.
	struct {
		vfio_region_info ri;
		vfio_info_cap_header cap;
	} big = {};
	big.ri.argsz = sizeof(big);
	ASSERT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_GET_REGION_INFO, &big), 0);
	EXPECT_EQ(big.ri.cap_offset, sizeof(big.ri));
	EXPECT_EQ(big.cap.id, VFIO_REGION_INFO_CAP_MSIX_MAPPABLE);
	const std::pair<unsigned, uint32_t> irq_flags[] = {
		{VFIO_PCI_INTX_IRQ_INDEX,
		 VFIO_IRQ_INFO_EVENTFD | VFIO_IRQ_INFO_MASKABLE | VFIO_IRQ_INFO_AUTOMASKED},
		{VFIO_PCI_MSIX_IRQ_INDEX, VFIO_IRQ_INFO_EVENTFD | VFIO_IRQ_INFO_NORESIZE},
	};
	for (const auto &[index, flags] : irq_flags) {
		vfio_irq_info ii = {};
		ii.argsz = sizeof(ii);
		ii.index = index;
		ASSERT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_GET_IRQ_INFO, &ii), 0) << index;
		EXPECT_EQ(ii.flags, flags) << index;
	}

	void *bar = mmap(nullptr, 16384, PROT_READ | PROT_WRITE, MAP_SHARED, d, 0);
	ASSERT_NE(bar, MAP_FAILED);
	// Element 16 of a 32-bit array is byte 64, the offset the model reads back below.
	static_cast<volatile uint32_t *>(bar)[16] = 0xcafe;
	uint32_t seen = 0;
	ASSERT_EQ(vfio_model::device("0000:03:00.0")->read(64, &seen, 4), 0);
	EXPECT_EQ(seen, 0xcafeu) << "the model sees what the driver wrote";
	munmap(bar, 16384);

	uint8_t cfg[256];
	ASSERT_EQ(pread(d, cfg, sizeof(cfg), vfio_model::region_offset(7)), 256);
	// The vendor ID is little-endian in the first two bytes.
	EXPECT_EQ(cfg[0] | cfg[1] << 8, 0x177d);
	// BAR registers are 4 bytes each, so BAR 2 is 8 bytes after BAR 0; bit 0 set marks I/O space.
	EXPECT_EQ(cfg[vfio_model::PCI_CFG_BAR0 + 8] & 1, 1) << "BAR2 is I/O space";
	// Capabilities form a linked list: this byte holds the first one's offset, and the second byte
	// of each entry holds the next one's.
	const unsigned msi = cfg[vfio_model::PCI_CFG_CAP_PTR];
	const unsigned msix = cfg[msi + 1];
	EXPECT_EQ(cfg[msix], vfio_model::PCI_CAP_ID_MSIX);
	uint16_t ctl;
	uint32_t table;
	memcpy(&ctl, cfg + msix + 2, 2);
	memcpy(&table, cfg + msix + 4, 4);
	// The low 11 bits hold the table size minus one, so 8 vectors read as 7.
	EXPECT_EQ(ctl & 0x7ff, 7);
	// The low three bits name the BAR and the rest is the offset, so BAR 0 leaves 0x2000
	// unchanged.
	EXPECT_EQ(table, 0x2000u) << "BAR 0, offset 0x2000";

	/* The looping list of a buggy device never reaches MSI-X nor 0. */
	vfio_model::PciFunction loop = function("0000:04:00.0", 4);
	loop.looping_capabilities = true;
	int l = open_device(loop);
	ASSERT_GE(l, 0);
	ASSERT_EQ(pread(l, cfg, sizeof(cfg), vfio_model::region_offset(7)), 256);
	unsigned p = cfg[vfio_model::PCI_CFG_CAP_PTR];
	// At most 48 four-byte-aligned entries fit between the 64-byte header and byte 256, so 100
	// steps without a 0 must have revisited one.
	for (int step = 0; step < 100; step++) {
		ASSERT_NE(p, 0u);
		ASSERT_NE(cfg[p], vfio_model::PCI_CAP_ID_MSIX);
		p = cfg[p + 1];
	}
}

/* SET_IRQS through the runtime's interrupt code keeps the eventfds, so a
 * test raises the device's interrupt by writing one. */
TEST_F(VfioModel, InterruptsCanBeRaised)
{
	int d = open_device(function("0000:03:00.0", 3));
	ASSERT_GE(d, 0);
	ovx_intr_handle h = {};
	h.vfio_dev_fd = d;
	h.fd = keep(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
	h.type = OVX_INTR_HANDLE_VFIO_MSIX;
	h.max_intr = 1;
	ASSERT_EQ(ovx_intr_enable(&h), 0);
	vfio_model::Device *dev = vfio_model::device("0000:03:00.0");
	ASSERT_EQ(dev->irq_eventfds(VFIO_PCI_MSIX_IRQ_INDEX).size(), 1u);
	ASSERT_EQ(vfio_model::fire_irq("0000:03:00.0", VFIO_PCI_MSIX_IRQ_INDEX, 0), 0);
	pollfd pfd = {h.fd, POLLIN, 0};
	// The wait is bounded, so a lost interrupt fails the test after five seconds instead of
	// hanging it.
	ASSERT_EQ(poll(&pfd, 1, 5000), 1);
	uint64_t n = 0;
	// Reading an eventfd returns its 8-byte counter and resets it; 1 means a single firing
	// arrived.
	EXPECT_EQ(read(h.fd, &n, sizeof(n)), 8);
	EXPECT_EQ(n, 1u);

	ASSERT_EQ(ovx_intr_disable(&h), 0);
	// Disabling drops the eventfd, leaving nothing to signal. The error comes back as a negative
	// return value, not through errno.
	EXPECT_EQ(vfio_model::fire_irq("0000:03:00.0", VFIO_PCI_MSIX_IRQ_INDEX, 0), -ENOENT);

	/* INTx: enable unmasks, disable masks first. */
	h.type = OVX_INTR_HANDLE_VFIO_LEGACY;
	ASSERT_EQ(ovx_intr_enable(&h), 0);
	EXPECT_FALSE(dev->irq_masked(VFIO_PCI_INTX_IRQ_INDEX));
	EXPECT_EQ(vfio_model::fire_irq("0000:03:00.0", VFIO_PCI_INTX_IRQ_INDEX, 0), 0);
	ASSERT_EQ(ovx_intr_disable(&h), 0);
	EXPECT_TRUE(dev->irq_masked(VFIO_PCI_INTX_IRQ_INDEX));

	/* An index without eventfd support refuses them. */
	vfio_model::PciFunction f = function("0000:04:00.0", 4);
	// pci_function then leaves the eventfd flag off the MSI index, and enabling must fail.
	f.msi_eventfd = false;
	h.vfio_dev_fd = open_device(f);
	h.type = OVX_INTR_HANDLE_VFIO_MSI;
	EXPECT_EQ(ovx_intr_enable(&h), -1);
}

/* Behaviour comes from a plugged device model; without one, the description's
 * configured answer. */
TEST_F(VfioModel, DeviceModelsPlugIn)
{
	struct Counting : vfio_model::DeviceModel {
		int resets = 0;
		// Starts at a value that is no PCI interrupt index, so the later match proves irqs_set was
		// called.
		unsigned last_index = 99;
		// Succeeds once, then fails, which shows that every reset request reaches the model and
		// that -EIO becomes -1 with errno EIO.
		int reset(vfio_model::Device &) override { return ++resets == 1 ? 0 : -EIO; }
		void irqs_set(vfio_model::Device &, unsigned index, unsigned, unsigned, uint32_t) override
		{
			last_index = index;
		}
	} model;
	vfio_model::PciFunction f = function("0000:03:00.0", 3);
	int d = open_device(f, &model);
	EXPECT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_RESET, nullptr), 0);
	EXPECT_EQ(ovx_devfile_ioctl(d, VFIO_DEVICE_RESET, nullptr), -1);
	EXPECT_EQ(errno, EIO);
	ovx_intr_handle h = {};
	h.vfio_dev_fd = d;
	h.fd = keep(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
	h.type = OVX_INTR_HANDLE_VFIO_MSI;
	ASSERT_EQ(ovx_intr_enable(&h), 0);
	EXPECT_EQ(model.last_index, static_cast<unsigned>(VFIO_PCI_MSI_IRQ_INDEX));

	vfio_model::PciFunction g = function("0000:04:00.0", 4);
	// With no model plugged in, this configured result answers the reset request.
	g.reset_result = -EINVAL;
	int e = open_device(g);
	EXPECT_EQ(ovx_devfile_ioctl(e, VFIO_DEVICE_RESET, nullptr), -1);
	EXPECT_EQ(errno, EINVAL) << "the device cannot be reset";
	// A refused reset is counted too.
	EXPECT_EQ(vfio_model::device("0000:04:00.0")->resets(), 1u);
}
