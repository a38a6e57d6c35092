/*
 * A toy platform device, no PCI: two register windows named by its device
 * description (the second big-endian) and one interrupt line, set up by
 * the runtime's VFIO code through the VFIO stand-in and driven through the
 * register helpers, as a platform driver would: windows found by name,
 * regions mapped through the device-file seam (which attaches the model),
 * an eventfd on the line, DMA through the container's mappings.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <linux/vfio.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "model_platform.h"
#include "ovx_byteorder.h"
#include "ovx_devfile.h"
#include "ovx_io.h"
#include "ovx_vfio.h"
#include "vfio_model.h"

namespace {

using ovx::model::Endian;
using ovx::model::PlatformDesc;
using ovx::model::PlatformDevice;
using ovx::model::RegFile;
using ovx::model::RegKind;

constexpr const char *NAME = "f0000000.toy";
constexpr int GROUP = 21;
/* The toy's registers: "regs" holds an id, a control word and a
 * read-to-clear cause; "ring" (big-endian) a value, a doorbell that raises
 * the line, and the DMA address the doorbell makes the device read. */
constexpr uint32_t ID = 0x0, CTRL = 0x4, CAUSE = 0x8;
constexpr uint32_t VALUE = 0x0, DOORBELL = 0x4, DMA_LO = 0x8, DMA_HI = 0xc;

/* The window names the device description gives, in region order. */
std::vector<std::string> reg_names(const ovx_platform::FakePciTree &tree)
{
	std::ifstream f(tree.path(std::string("/sys/bus/platform/devices/") + NAME + "/of_node/reg-names"),
			std::ios::binary);
	const std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
	std::vector<std::string> out;
	for (size_t at = 0; at < all.size();) {
		const size_t end = all.find('\0', at);
		out.push_back(all.substr(at, end - at));
		at = end == std::string::npos ? all.size() : end + 1;
	}
	return out;
}

/* The container the runtime set the group up in. */
int container_fd()
{
	for (const auto &e : std::filesystem::directory_iterator("/proc/self/fd")) {
		const int fd = atoi(e.path().filename().c_str());
		vfio_model::ContainerState cs;
		if (vfio_model::kind_of(fd) == vfio_model::Kind::container &&
		    vfio_model::container_state(fd, &cs) == 0 && cs.groups > 0)
			return fd;
	}
	return -1;
}

int set_irq(int dev_fd, uint32_t flags, int efd)
{
	alignas(vfio_irq_set) char buf[sizeof(vfio_irq_set) + sizeof(int32_t)] = {};
	auto *s = reinterpret_cast<vfio_irq_set *>(buf);
	s->argsz = sizeof(buf);
	s->flags = flags;
	s->index = 0;
	s->start = 0;
	s->count = 1;
	memcpy(s->data, &efd, sizeof(efd));
	return ovx_devfile_ioctl(dev_fd, VFIO_DEVICE_SET_IRQS, s);
}

bool readable(int fd, int timeout_ms)
{
	pollfd p = {fd, POLLIN, 0};
	uint64_t n;
	return poll(&p, 1, timeout_ms) == 1 && read(fd, &n, sizeof(n)) == sizeof(n);
}

} // namespace

TEST(ModelPlatform, ToyWithABigEndianWindowProbedThroughVfio)
{
	ASSERT_EQ(vfio_model::install(), 0);
	struct Uninstall {
		~Uninstall() { vfio_model::uninstall(); }
	} uninstall;
	ovx_platform::FakePciTree tree;
	PlatformDesc d;
	d.name = NAME;
	d.iommu_group = GROUP;
	d.windows = {{"regs", 0x1000}, {"ring", 0x1000, 4, Endian::big}};
	d.irqs = 1;
	PlatformDevice dev(tree, d);
	ASSERT_TRUE(dev.ok());
	const int regs_w = dev.window("regs"), ring_w = dev.window("ring");
	ASSERT_EQ(regs_w, 0);
	ASSERT_EQ(ring_w, 1);
	RegFile &regs = dev.regs(unsigned(regs_w));
	RegFile &ring = dev.regs(unsigned(ring_w));
	regs.declare({ID, 0x70790001, RegKind::ro});
	regs.declare({CTRL, 0, RegKind::rw, 1, 4, 0xff});
	regs.declare({CAUSE, 0, RegKind::rc});
	ring.declare({VALUE, 0x11223344, RegKind::rw});
	uint32_t dma_word = 0;
	ring.declare({DOORBELL, 0, RegKind::wo}, nullptr, [&](RegFile &r, uint32_t, uint32_t v, uint32_t) {
		const uint64_t iova = uint64_t(r.get(DMA_HI)) << 32 | r.get(DMA_LO);
		if (const auto *p = static_cast<const uint32_t *>(dev.dma().map(iova, 4, "toy descriptor")))
			dma_word = *p;
		regs.set_bits(CAUSE, v);
		dev.interrupt(0);
	});
	tree.activate();

	/* Probe: the description names the windows; region n is window n. */
	EXPECT_EQ(reg_names(tree), (std::vector<std::string>{"regs", "ring"}));
	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	int fd = -1;
	vfio_device_info info = {};
	info.argsz = sizeof(info);
	ASSERT_EQ(ovx_vfio_setup_device("/sys/bus/platform/devices", NAME, &fd, &info), 0);
	EXPECT_TRUE(info.flags & VFIO_DEVICE_FLAGS_PLATFORM);
	EXPECT_FALSE(info.flags & VFIO_DEVICE_FLAGS_PCI);
	ASSERT_EQ(info.num_regions, 2u);
	ASSERT_EQ(info.num_irqs, 1u);
	uint8_t *win[2];
	for (unsigned i = 0; i < 2; i++) {
		vfio_region_info ri = {};
		ri.argsz = sizeof(ri);
		ri.index = i;
		ASSERT_EQ(ovx_devfile_ioctl(fd, VFIO_DEVICE_GET_REGION_INFO, &ri), 0);
		ASSERT_EQ(ri.size, 0x1000u);
		ASSERT_TRUE(ri.flags & VFIO_REGION_INFO_FLAG_MMAP);
		void *va = ovx_devfile_mmap(nullptr, ri.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(ri.offset));
		ASSERT_NE(va, MAP_FAILED);
		win[i] = static_cast<uint8_t *>(va);
		EXPECT_EQ(dev.driver_view(i), va) << "mapping the region attached window " << i;
	}

	/* The little-endian window: values as they are, register kinds apply. */
	EXPECT_EQ(ovx_io_read32(win[0] + ID), 0x70790001u);
	ovx_io_write32(win[0] + ID, 0);
	EXPECT_EQ(regs.get(ID), 0x70790001u) << "read-only";
	ovx_io_write32(win[0] + CTRL, 0x1234);
	EXPECT_EQ(regs.get(CTRL), 0x34u) << "only the writable bits";

	/* The big-endian window: the bus carries the bytes most significant
	 * first, so the driver converts; narrow accesses see those bytes. */
	EXPECT_EQ(ovx_be_to_cpu_32(ovx_io_read32(win[1] + VALUE)), 0x11223344u);
	EXPECT_EQ(ovx_be_to_cpu_16(ovx_io_read16(win[1] + VALUE)), 0x1122u);
	EXPECT_EQ(ovx_io_read8(win[1] + VALUE + 3), 0x44u);
	const auto *store = static_cast<const uint8_t *>(dev.window_store(1));
	EXPECT_EQ(store[VALUE], 0x11) << "the device's memory holds big-endian bytes";
	ovx_io_write32(win[1] + VALUE, ovx_cpu_to_be_32(0xa0b0c0d0));
	EXPECT_EQ(ring.get(VALUE), 0xa0b0c0d0u);
	ovx_io_write8(win[1] + VALUE + 3, 0x55);
	EXPECT_EQ(ring.get(VALUE), 0xa0b0c055u) << "a byte write changes the byte at its address";

	/* The line: an eventfd for index 0; the doorbell raises it; masked, it stays quiet. */
	const int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
	ASSERT_GE(efd, 0);
	ASSERT_EQ(set_irq(fd, VFIO_IRQ_SET_DATA_EVENTFD | VFIO_IRQ_SET_ACTION_TRIGGER, efd), 0);

	/* DMA: what the container maps is what the device reaches. */
	const int container = container_fd();
	ASSERT_GE(container, 0);
	void *buf = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(buf, MAP_FAILED);
	*static_cast<uint32_t *>(buf) = 0xfeedf00d;
	vfio_iommu_type1_dma_map m = {};
	m.argsz = sizeof(m);
	m.flags = VFIO_DMA_MAP_FLAG_READ | VFIO_DMA_MAP_FLAG_WRITE;
	m.vaddr = reinterpret_cast<uintptr_t>(buf);
	m.iova = 0x100000;
	m.size = 4096;
	ASSERT_EQ(ovx_devfile_ioctl(container, VFIO_IOMMU_MAP_DMA, &m), 0);
	ovx_io_write32(win[1] + DMA_LO, ovx_cpu_to_be_32(0x100000));
	ovx_io_write32(win[1] + DMA_HI, 0);
	ovx_io_write32(win[1] + DOORBELL, ovx_cpu_to_be_32(0x1));
	EXPECT_TRUE(readable(efd, 5000)) << "the doorbell raised the line";
	EXPECT_EQ(dma_word, 0xfeedf00du) << "read through the container's mapping";
	EXPECT_EQ(ovx_io_read32(win[0] + CAUSE), 1u);
	EXPECT_EQ(ovx_io_read32(win[0] + CAUSE), 0u) << "read to clear";
	EXPECT_EQ(dev.interrupts_sent(), 1u);

	/* An address the container does not map faults, as the IOMMU would. */
	ovx_io_write32(win[1] + DMA_LO, ovx_cpu_to_be_32(0x200000));
	ovx_io_write32(win[1] + DOORBELL, ovx_cpu_to_be_32(0x2));
	EXPECT_TRUE(dev.dma().faulted());
	EXPECT_NE(dev.dma().last_fault().find("not mapped in the IOMMU"), std::string::npos) << dev.dma().last_fault();
	EXPECT_TRUE(readable(efd, 5000));

	ASSERT_EQ(set_irq(fd, VFIO_IRQ_SET_DATA_NONE | VFIO_IRQ_SET_ACTION_MASK, -1), 0);
	EXPECT_FALSE(dev.interrupt(0)) << "a masked line is not signalled";
	EXPECT_FALSE(readable(efd, 0));

	close(efd);
	munmap(buf, 4096);
	munmap(win[0], 0x1000);
	munmap(win[1], 0x1000);
	ovx_vfio_release_device("/sys/bus/platform/devices", NAME, fd);
}

/* A device of another bus (a container's object): the bus's board writes
 * its entry, the device reports no platform flag and lines the driver
 * cannot mask, and a window that is no register file (a command slot)
 * serves each mapping itself. */
TEST(ModelPlatform, ObjectOfAnotherBusServesItsOwnMappings)
{
	ASSERT_EQ(vfio_model::install(), 0);
	struct Uninstall {
		~Uninstall() { vfio_model::uninstall(); }
	} uninstall;
	ovx_platform::FakePciTree tree;
	constexpr int OBJ_GROUP = 22;
	const std::string base = tree.path("/sys/bus/toy-bus/devices");
	const std::string group = tree.path("/sys/kernel/iommu_groups/" + std::to_string(OBJ_GROUP));
	std::filesystem::create_directories(group);
	std::filesystem::create_directories(base + "/slot.1");
	tree.symlink_file(group, base + "/slot.1/iommu_group");

	struct Slot : PlatformDevice {
		using PlatformDevice::PlatformDevice;
		void window_mapped(unsigned w, uint64_t off, void *va, size_t len) override
		{
			seen.push_back({w, off, va, len});
		}
		struct Mapping {
			unsigned w;
			uint64_t off;
			void *va;
			size_t len;
		};
		std::vector<Mapping> seen;
	};
	PlatformDesc d;
	d.name = "slot.1";
	d.bus = "toy-bus";
	d.iommu_group = OBJ_GROUP;
	d.windows = {{"slot", 0x1000}};
	d.irqs = 1;
	d.maskable = false;
	Slot slot(tree, d);
	ASSERT_TRUE(slot.ok());
	tree.activate();
	EXPECT_FALSE(std::filesystem::exists(tree.path("/sys/bus/platform/devices/slot.1")))
		<< "the platform bus holds no entry of it";

	ASSERT_EQ(ovx_vfio_enable("vfio"), 0);
	int fd = -1;
	vfio_device_info info = {};
	info.argsz = sizeof(info);
	ASSERT_EQ(ovx_vfio_setup_device("/sys/bus/toy-bus/devices", "slot.1", &fd, &info), 0);
	EXPECT_FALSE(info.flags & VFIO_DEVICE_FLAGS_PLATFORM);
	EXPECT_TRUE(info.flags & VFIO_DEVICE_FLAGS_RESET);
	vfio_irq_info irq = {};
	irq.argsz = sizeof(irq);
	ASSERT_EQ(ovx_devfile_ioctl(fd, VFIO_DEVICE_GET_IRQ_INFO, &irq), 0);
	EXPECT_TRUE(irq.flags & VFIO_IRQ_INFO_EVENTFD);
	EXPECT_FALSE(irq.flags & VFIO_IRQ_INFO_MASKABLE);

	vfio_region_info ri = {};
	ri.argsz = sizeof(ri);
	ASSERT_EQ(ovx_devfile_ioctl(fd, VFIO_DEVICE_GET_REGION_INFO, &ri), 0);
	void *va = ovx_devfile_mmap(nullptr, ri.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(ri.offset));
	ASSERT_NE(va, MAP_FAILED);
	ASSERT_EQ(slot.seen.size(), 1u);
	EXPECT_EQ(slot.seen[0].w, 0u);
	EXPECT_EQ(slot.seen[0].off, 0u);
	EXPECT_EQ(slot.seen[0].va, va);
	EXPECT_EQ(slot.seen[0].len, size_t(0x1000));
	EXPECT_EQ(slot.driver_view(0), nullptr) << "no register file took the mapping";
	static_cast<uint8_t *>(va)[8] = 0x5a;
	EXPECT_EQ(static_cast<const uint8_t *>(slot.window_store(0))[8], 0x5a) << "the device's own view is the same memory";

	munmap(va, ri.size);
	ovx_vfio_release_device("/sys/bus/toy-bus/devices", "slot.1", fd);
}
