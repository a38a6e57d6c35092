/*
 * Feeds the virtio PCI code hand-built configuration spaces, BARs and registers and checks what it
 * finds there and what it writes. The capability tests start from one valid image, alter it for
 * each case and pass it to vtpci_read_caps through a read callback. The modern operations run
 * against the register model, the legacy ones against an I/O BAR in a fake PCI tree. The
 * operations table of a port sits in a global array, so the tests that use it fill their entry and
 * clear it at the end.
 */
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_io.h"
#include "test_pci_driver.h"
#include "virtio_device_model.h"
#include "virtio_pci.h"

using namespace ovx::virtio;

namespace {

/* Configuration space of a device under construction. */
struct ConfigSpace {
	uint8_t bytes[256] = {};
	// Makes each read fail, as if the configuration space could not be accessed.
	bool fail_reads = false;

	// Writes a full 16-byte capability whatever the id, so bytes patched by hand inside one must
	// be set after this call.
	void add_cap(uint8_t pos, uint8_t id, uint8_t next, uint8_t type = 0, uint8_t bar = 0,
		     uint32_t offset = 0, uint32_t length = 0)
	{
		virtio_pci_cap c{};
		c.cap_vndr = id;
		c.cap_next = next;
		c.cap_len = sizeof(c);
		c.cfg_type = type;
		c.bar = bar;
		c.offset = offset;
		c.length = length;
		memcpy(bytes + pos, &c, sizeof(c));
	}
	static int read(void *ctx, void *buf, size_t len, off_t off)
	{
		auto *cs = static_cast<ConfigSpace *>(ctx);
		// The sign is checked before the cast, since a negative offset would turn into a huge
		// size. A read has to fit completely: 16 bytes at 250 would end at 266, past the 256
		// available, and fails.
		if (cs->fail_reads || off < 0 || (size_t)off + len > sizeof(cs->bytes))
			return -1;
		memcpy(buf, cs->bytes + off, len);
		return (int)len;
	}
};

/* The layout QEMU's modern device uses: one 16 KiB BAR 4 holding the
 * common, ISR, device and notify regions. */
ConfigSpace modern_config()
{
	ConfigSpace cs;
	// Byte 0x34 is the standard pointer to the first capability. The list runs 0x98, 0x84, 0x70,
	// 0x60, 0x4c and ends at a next pointer of 0.
	cs.bytes[0x34] = 0x98;
	cs.add_cap(0x98, PCI_CAP_ID_MSIX, 0x84);
	cs.bytes[0x98 + 3] = 0x80; /* message control bit 15: enabled */
	cs.add_cap(0x84, PCI_CAP_ID_VNDR, 0x70, VIRTIO_PCI_CAP_COMMON_CFG, 4, 0x0000, 0x1000);
	cs.add_cap(0x70, PCI_CAP_ID_VNDR, 0x60, VIRTIO_PCI_CAP_ISR_CFG, 4, 0x1000, 0x1000);
	cs.add_cap(0x60, PCI_CAP_ID_VNDR, 0x4c, VIRTIO_PCI_CAP_DEVICE_CFG, 4, 0x2000, 0x1000);
	cs.add_cap(0x4c, PCI_CAP_ID_VNDR, 0x00, VIRTIO_PCI_CAP_NOTIFY_CFG, 4, 0x3000, 0x1000);
	const uint32_t mult = 4;
	// The multiplier follows the notify capability's 16 bytes, at 0x5c, and ends just before the
	// capability at 0x60.
	memcpy(cs.bytes + 0x4c + 16, &mult, 4);
	return cs;
}

// Memory standing in for the mapped BARs; only BAR 4 is present. res[4] points into the vector's
// storage, so a case changes the object by reference and does not copy it.
struct Bars {
	std::vector<uint8_t> bar4 = std::vector<uint8_t>(0x4000);
	ovx_mem_resource res[PCI_MAX_RESOURCE] = {};
	Bars()
	{
		res[4].len = bar4.size();
		res[4].addr = bar4.data();
	}
};

// The modern interface needs all four regions; with one missing the device cannot be driven that
// way.
bool all_modern(const virtio_pci_caps &c)
{
	return c.common_cfg && c.notify_base && c.isr_reg && c.device_cfg;
}

} // namespace

TEST(VirtioPciCaps, FindsTheModernRegionsAndMsix)
{
	Bars b;
	ConfigSpace cs = modern_config();
	virtio_pci_caps caps;
	ASSERT_EQ(vtpci_read_caps(ConfigSpace::read, &cs, b.res, &caps), 0);
	EXPECT_EQ(caps.msix_state, VIRTIO_MSIX_ENABLED);
	EXPECT_EQ(caps.common_cfg, b.bar4.data());
	EXPECT_EQ(caps.isr_reg, b.bar4.data() + 0x1000);
	EXPECT_EQ(caps.device_cfg, b.bar4.data() + 0x2000);
	EXPECT_EQ(caps.notify_base, b.bar4.data() + 0x3000);
	EXPECT_EQ(caps.notify_multiplier, 4u);
}

// Each case breaks one thing in the valid image. The walk still returns 0, and a region left null
// is what tells the caller to fall back. The msix values are 2 for enabled, 1 for present but
// disabled and 0 for not found, the last when the walk ends before its first capability.
TEST(VirtioPciCaps, UnusableOrBrokenListsFallBackOrEnd)
{
	struct Case {
		const char *what;
		void (*change)(ConfigSpace &, Bars &);
		bool modern;
		uint8_t msix;
	} cases[] = {
		{"no ISR capability", [](ConfigSpace &cs, Bars &) { cs.bytes[0x70] = 0x05; }, false, 2},
		{"BAR 6 named", [](ConfigSpace &cs, Bars &) { cs.bytes[0x60 + 4] = 6; }, false, 2},
		{"region ends past its BAR",
		 [](ConfigSpace &cs, Bars &) {
			 // 0x3000 + 0x1001 = 0x4001, one byte more than the 0x4000-byte BAR.
			 const uint32_t len = 0x1001;
			 memcpy(cs.bytes + 0x4c + 12, &len, 4);
		 },
		 false, 2},
		{"offset and length overflow 32 bits",
		 [](ConfigSpace &cs, Bars &) {
			 // In 32 bits the sum 0xFFFFF000 + 0x2000 wraps to 0x1000 and would seem to fit, so
			 // the bounds check has to use a wider type.
			 const uint32_t off = 0xFFFFF000u, len = 0x2000;
			 memcpy(cs.bytes + 0x84 + 8, &off, 4);
			 memcpy(cs.bytes + 0x84 + 12, &len, 4);
		 },
		 false, 2},
		{"BAR not mapped", [](ConfigSpace &, Bars &b) { b.res[4].addr = nullptr; }, false, 2},
		{"MSI-X present but disabled", [](ConfigSpace &cs, Bars &) { cs.bytes[0x98 + 3] = 0; }, true, 1},
		/* The list loops back to its start before the notify region. */
		{"looping list", [](ConfigSpace &cs, Bars &) { cs.bytes[0x60 + 1] = 0x98; }, false, 2},
		{"list pointer inside the header", [](ConfigSpace &cs, Bars &) { cs.bytes[0x34] = 0x10; }, false, 0},
		{"self-pointing capability", [](ConfigSpace &cs, Bars &) { cs.bytes[0x98 + 1] = 0x98; }, false, 2},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Bars b;
		ConfigSpace cs = modern_config();
		c.change(cs, b);
		virtio_pci_caps caps;
		ASSERT_EQ(vtpci_read_caps(ConfigSpace::read, &cs, b.res, &caps), 0);
		EXPECT_EQ(all_modern(caps), c.modern);
		EXPECT_EQ(caps.msix_state, c.msix);
	}
	ConfigSpace cs = modern_config();
	cs.fail_reads = true;
	virtio_pci_caps caps;
	// Only a failed read gives -1. The null resource table shows that this happens before a BAR is
	// looked up.
	EXPECT_EQ(vtpci_read_caps(ConfigSpace::read, &cs, nullptr, &caps), -1);
}

TEST(VirtioPciRing, AddressLimitOfThePageNumberRegister)
{
	// A 32-bit page number times 4096-byte pages gives the 44-bit limit. A ring ending exactly at
	// 1 << 44 is allowed; one that starts below and ends above is not, and neither is one whose
	// end wraps past 64 bits.
	struct Case {
		uint64_t mem, size;
		bool ok;
	} cases[] = {
		{0x1000, 12288, true},
		{(1ULL << 44) - 12288, 12288, true},
		{(1ULL << 44) - 4096, 12288, false},
		{~0ULL - 100, 12288, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mem);
		EXPECT_EQ(vtpci_ring_addr_ok(c.mem, c.size), c.ok);
	}
}

using ModernModel = virtio_test::Device;

TEST(VirtioPciModern, FeaturesStatusAndQueueSetUp)
{
	ModernModel m;
	// Bits on both sides of bit 32 show that both 32-bit halves of the feature registers are read.
	m.device_features = 0x130000000ULL | (1ULL << 5);
	ASSERT_EQ(ovx_io_model_register(m.regs, sizeof(m.regs), ModernModel::rd, ModernModel::wr, &m), 0);
	virtio_hw hw{};
	hw.port_id = 0;
	hw.common_cfg = m.regs;
	hw.isr_reg = m.regs + 0x1000;
	hw.device_cfg = m.regs + 0x2000;
	hw.notify_base = m.regs + 0x3000;
	hw.notify_multiplier = 4;
	virtio_hw_internal[0].ops = &modern_ops;

	EXPECT_EQ(VTPCI_OPS(&hw)->get_features(&hw), m.device_features);
	// Bit 17 is wanted but not offered, so it must be missing from the result and from what the
	// device receives.
	hw.features = (1ULL << 32) | (1ULL << 5) | (1ULL << 17);
	EXPECT_EQ(vtpci_negotiate_features(&hw, m.device_features), (1ULL << 32) | (1ULL << 5));
	EXPECT_EQ(m.driver_features, (1ULL << 32) | (1ULL << 5));

	vtpci_set_status(&hw, VIRTIO_CONFIG_STATUS_ACK);
	vtpci_set_status(&hw, VIRTIO_CONFIG_STATUS_DRIVER);
	// Setting a status adds to the bits already there: 1 and then 2 read back as 3.
	EXPECT_EQ(vtpci_get_status(&hw), VIRTIO_CONFIG_STATUS_ACK | VIRTIO_CONFIG_STATUS_DRIVER);
	vtpci_reset(&hw);
	EXPECT_EQ(m.cfg()->device_status, 0);

	const uint8_t mac[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};
	memcpy(m.regs + 0x2000, mac, 6);
	uint8_t got[6];
	vtpci_read_dev_config(&hw, 0, got, 6);
	EXPECT_EQ(memcmp(got, mac, 6), 0);

	/* Queue 3 of 256 entries at 0x10000: three addresses and the doorbell. */
	alignas(64) uint8_t vqmem[sizeof(virtqueue) + 256 * sizeof(vq_desc_slot)] = {};
	// The record is followed by one slot for each descriptor, which is why the buffer has room for
	// 256 of them.
	auto *vq = reinterpret_cast<virtqueue *>(vqmem);
	vq->size = 256;
	vq->queue_index = 3;
	vq->ring_mem = 0x10000;
	m.cfg()->queue_notify_off = 3;
	ASSERT_EQ(VTPCI_OPS(&hw)->setup_queue(&hw, vq), 0);
	EXPECT_EQ(m.cfg()->queue_select, 3);
	EXPECT_EQ(m.cfg()->queue_desc_lo, 0x10000u);
	// The table takes 256 * 16 = 4096 bytes and the available ring follows directly. The used ring
	// starts on the next 4096-byte boundary, at 8192.
	EXPECT_EQ(m.cfg()->queue_avail_lo, 0x10000u + 4096);
	EXPECT_EQ(m.cfg()->queue_used_lo, 0x10000u + 8192);
	EXPECT_EQ(m.cfg()->queue_enable, 1);
	// Notify offset 3 times the multiplier 4 gives byte 12 of the notify region.
	EXPECT_EQ((uint8_t *)vq->doorbell, m.regs + 0x3000 + 12);
	VTPCI_OPS(&hw)->notify_queue(&hw, vq);
	uint16_t rung;
	memcpy(&rung, m.regs + 0x3000 + 12, 2);
	EXPECT_EQ(rung, 3);
	/* Above the 44-bit limit the queue is refused and nothing is written. */
	m.cfg()->queue_select = 0;
	// queue_select was put back to 0 just before, so a refusal that came after selecting queue 3
	// would show.
	vq->ring_mem = 1ULL << 44;
	EXPECT_EQ(VTPCI_OPS(&hw)->setup_queue(&hw, vq), -1);
	EXPECT_EQ(m.cfg()->queue_select, 0);

	virtio_hw_internal[0].ops = nullptr;
	EXPECT_EQ(ovx_io_model_unregister(m.regs), 0);
}

namespace {

/* A legacy device's I/O BAR 0 in a fake PCI tree, reached through the
 * bus's I/O-port calls as the driver reaches it. */
struct LegacyDevice {
	ovx::platform::FakePciTree tree;
	ovx_pci_device *dev = nullptr;
	virtio_hw hw{};

	LegacyDevice()
	{
		ovx::platform::PciFunction fn;
		fn.addr = "0000:06:00.0";
		fn.kdrv = "uio_pci_generic";
		// An I/O range of 0x40 bytes at port 0x1000, which reg() adds to its offsets.
		fn.bars[0] = {0x1000, 0x40, true};
		EXPECT_TRUE(tree.add(fn));
		// The tree has to be filled and active before the scan, because the scan is what creates
		// the device looked up next.
		tree.activate();
		EXPECT_EQ(ovx_pci_scan(), 0);
		dev = test_pci_device_at("0000:06:00.0");
		hw.port_id = 9;
		if (dev != nullptr) {
			EXPECT_EQ(ovx_pci_ioport_map(dev, 0, VTPCI_IO(&hw)), 0);
		}
		virtio_hw_internal[hw.port_id].ops = &legacy_ops;
	}
	~LegacyDevice()
	{
		virtio_hw_internal[hw.port_id].ops = nullptr;
		ovx_pci_ioport_unmap(VTPCI_IO(&hw));
		// The scan put its devices on the global bus list, which outlives this object. Each is
		// unlinked before it is freed, as unlinking reads its link fields.
		while (ovx_pci_device *d = TAILQ_FIRST(&ovx_pci_bus.device_list)) {
			TAILQ_REMOVE(&ovx_pci_bus.device_list, d, next);
			free(d);
		}
	}
	std::string reg(off_t off, size_t len) const
	{
		// Reads the file behind the BAR instead of asking the driver, so the checks see what was
		// really written.
		return tree.read_file(tree.device_dir("0000:06:00.0") + "/resource0", 0x1000 + (size_t)off, len);
	}
};

TEST(VirtioPciLegacy, VectorRegistersExistOnlyWithMsixEnabled)
{
	LegacyDevice d;
	ASSERT_NE(d.dev, nullptr);
	virtio_hw *hw = &d.hw;
	/* The bytes from offset 20: the configuration without MSI-X starts at
	 * 20, with MSI-X at 24. */
	const uint8_t cfg[10] = {0x52, 0x54, 0x00, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
	// Fills bytes 20 to 29, enough for a 6-byte MAC at either start: cfg itself without MSI-X, cfg
	// + 4 with it.
	ovx_pci_ioport_write(VTPCI_IO(hw), cfg, sizeof(cfg), 20);
	auto *vq = static_cast<virtqueue *>(calloc(1, sizeof(virtqueue)));
	vq->queue_index = 2;

	/* MSI-X off: a vector write would land in the MAC address. */
	hw->msix_state = VIRTIO_MSIX_DISABLED;
	uint8_t mac[6];
	legacy_ops.read_dev_config(hw, 0, mac, 6);
	EXPECT_EQ(memcmp(mac, cfg, 6), 0);
	EXPECT_EQ(legacy_ops.set_config_irq(hw, 0), 0) << "reported taken: the line interrupt carries the change";
	EXPECT_EQ(legacy_ops.set_queue_irq(hw, vq, 1), VIRTIO_MSI_NO_VECTOR);
	EXPECT_EQ(d.reg(20, sizeof(cfg)), std::string(reinterpret_cast<const char *>(cfg), sizeof(cfg)))
		<< "configuration left alone";

	/* MSI-X on: the vector registers at 20 and 22, the configuration at 24. */
	hw->msix_state = VIRTIO_MSIX_ENABLED;
	legacy_ops.read_dev_config(hw, 0, mac, 6);
	EXPECT_EQ(memcmp(mac, cfg + 4, 6), 0);
	EXPECT_EQ(legacy_ops.set_config_irq(hw, 5), 5);
	EXPECT_EQ(legacy_ops.set_queue_irq(hw, vq, 1), 1);
	// The queue vector register acts on the selected queue, so queue 2 must have been written to
	// the selector at offset 14 first.
	EXPECT_EQ(d.reg(14, 2), std::string("\x02\x00", 2)) << "queue selected";

	/* Only 32 feature bits: a request beyond them is not written. */
	uint32_t features = 0x12345678;
	ovx_pci_ioport_write(VTPCI_IO(hw), &features, 4, VIRTIO_PCI_HOST_FEATURES);
	EXPECT_EQ(legacy_ops.get_features(hw), 0x12345678u);
	// Bit 32 does not fit the register, and the whole request is dropped: even bit 0 must not
	// arrive.
	legacy_ops.set_features(hw, (1ULL << 32) | 1);
	EXPECT_EQ(d.reg(VIRTIO_PCI_GUEST_FEATURES, 4), std::string(4, '\0'));
	legacy_ops.set_features(hw, 0x21);
	EXPECT_EQ(d.reg(VIRTIO_PCI_GUEST_FEATURES, 4), std::string("\x21\x00\x00\x00", 4));
	free(vq);
}

} // namespace
