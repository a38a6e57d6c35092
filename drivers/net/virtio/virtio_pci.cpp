/*
 * Drives a virtio network device over PCI through one of two operation tables, modern
 * (memory-mapped regions) or legacy (I/O BAR 0). vtpci_init walks the PCI capability list, fills
 * the region pointers in virtio_hw and stores the chosen table in this process's
 * virtio_hw_internal slot for the port. The vtpci_ wrappers then look that table up by port_id, so
 * init has to succeed in a process before they are used there. Per-queue registers in both methods
 * sit behind a select register, so a queue access is a select write followed by the real one, and
 * the two must not interleave with another queue's.
 */
#include "virtio_pci.h"

#include <errno.h>
#include <string.h>

#include "ovx_bus.h"
#include "ovx_devargs.h"
#include "ovx_io.h"
#include "ovx_log.h"

namespace ovx::virtio {

// Kept out of the shared virtio_hw because function addresses and I/O handles may differ between
// processes. Indexed by port_id.
virtio_hw_internal_entry virtio_hw_internal[VIRTIO_MAX_PORTS];

namespace {

#define VIRTIO_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio: " fmt "\n", ##__VA_ARGS__)

/* ---- modern method: memory-mapped regions found through capabilities ---- */

virtio_pci_common_cfg *common(virtio_hw *hw)
{
	return static_cast<virtio_pci_common_cfg *>(hw->common_cfg);
}

// Yields the address of a common configuration register, not its value, so that it can go to the
// ovx_io accessors.
#define CFG(hw, field) (&common(hw)->field)

// Splits a 64-bit address over two 32-bit registers: 0x123456000 goes out as lo 0x23456000 and hi
// 0x1.
void io_write64_twopart(volatile uint32_t *lo, volatile uint32_t *hi, uint64_t v)
{
	ovx_io_write32(lo, (uint32_t)v);
	ovx_io_write32(hi, (uint32_t)(v >> 32));
}

// Multi-byte fields such as the MAC are read byte by byte, so the device could change them midway.
// The generation counter is sampled before and after the copy, and the copy is repeated until both
// samples agree.
void modern_read_dev_config(virtio_hw *hw, size_t offset, void *dst, int len)
{
	auto *p = static_cast<uint8_t *>(dst);
	auto *src = static_cast<volatile uint8_t *>(hw->device_cfg) + offset;
	uint8_t old_gen, new_gen;
	do {
		old_gen = ovx_io_read8(CFG(hw, config_generation));
		for (int i = 0; i < len; i++)
			p[i] = ovx_io_read8(src + i);
		new_gen = ovx_io_read8(CFG(hw, config_generation));
	} while (old_gen != new_gen);
}

void modern_write_dev_config(virtio_hw *hw, size_t offset, const void *src, int len)
{
	auto *p = static_cast<const uint8_t *>(src);
	auto *dst = static_cast<volatile uint8_t *>(hw->device_cfg) + offset;
	for (int i = 0; i < len; i++)
		ovx_io_write8(dst + i, p[i]);
}

// The 64 feature bits are seen through a 32-bit window: select 0 shows bits 0-31, select 1 bits
// 32-63. VIRTIO_F_VERSION_1 (bit 32) is therefore bit 0 of the second half.
uint64_t modern_get_features(virtio_hw *hw)
{
	ovx_io_write32(CFG(hw, device_feature_select), 0);
	const uint32_t lo = ovx_io_read32(CFG(hw, device_feature));
	ovx_io_write32(CFG(hw, device_feature_select), 1);
	const uint32_t hi = ovx_io_read32(CFG(hw, device_feature));
	return ((uint64_t)hi << 32) | lo;
}

void modern_set_features(virtio_hw *hw, uint64_t features)
{
	ovx_io_write32(CFG(hw, guest_feature_select), 0);
	ovx_io_write32(CFG(hw, guest_feature), (uint32_t)features);
	ovx_io_write32(CFG(hw, guest_feature_select), 1);
	ovx_io_write32(CFG(hw, guest_feature), (uint32_t)(features >> 32));
}

uint8_t modern_get_status(virtio_hw *hw) { return ovx_io_read8(CFG(hw, device_status)); }

void modern_set_status(virtio_hw *hw, uint8_t status) { ovx_io_write8(CFG(hw, device_status), status); }

void modern_reset(virtio_hw *hw)
{
	modern_set_status(hw, VIRTIO_CONFIG_STATUS_RESET);
	(void)modern_get_status(hw);
}

uint8_t modern_get_isr(virtio_hw *hw) { return ovx_io_read8(hw->isr_reg); }

// The value read back is the device's answer: the vector if it was accepted, VIRTIO_MSI_NO_VECTOR
// if it could not be assigned.
uint16_t modern_set_config_irq(virtio_hw *hw, uint16_t vec)
{
	ovx_io_write16(CFG(hw, msix_config), vec);
	return ovx_io_read16(CFG(hw, msix_config));
}

uint16_t modern_set_queue_irq(virtio_hw *hw, virtqueue *vq, uint16_t vec)
{
	ovx_io_write16(CFG(hw, queue_select), vq->queue_index);
	ovx_io_write16(CFG(hw, queue_msix_vector), vec);
	return ovx_io_read16(CFG(hw, queue_msix_vector));
}

uint16_t modern_get_queue_num(virtio_hw *hw, uint16_t queue_id)
{
	ovx_io_write16(CFG(hw, queue_select), queue_id);
	return ovx_io_read16(CFG(hw, queue_size));
}

int modern_setup_queue(virtio_hw *hw, virtqueue *vq)
{
	// Checked before any register is touched, so a refused ring leaves the device as it was.
	if (!vtpci_ring_addr_ok(vq->ring_mem, vring_size(vq->size)))
		return -1;
	const uint64_t desc = vq->ring_mem;
	// One block holds the whole ring: descriptors, then the available ring, then the used ring at
	// its aligned offset. With the standard 16-byte descriptors a queue of 256 has its available
	// ring at desc + 4096.
	const uint64_t avail = desc + sizeof(vring_desc) * vq->size;
	const uint64_t used = desc + vring_used_offset(vq->size);
	ovx_io_write16(CFG(hw, queue_select), vq->queue_index);
	io_write64_twopart(CFG(hw, queue_desc_lo), CFG(hw, queue_desc_hi), desc);
	io_write64_twopart(CFG(hw, queue_avail_lo), CFG(hw, queue_avail_hi), avail);
	io_write64_twopart(CFG(hw, queue_used_lo), CFG(hw, queue_used_hi), used);
	const uint16_t notify_off = ovx_io_read16(CFG(hw, queue_notify_off));
	// The doorbell address is worked out once here and cached for modern_notify_queue. With
	// notify_off 3 and multiplier 4 it is notify_base + 12; with multiplier 0 all queues share
	// notify_base.
	vq->doorbell = reinterpret_cast<volatile uint16_t *>(
		hw->notify_base + (size_t)notify_off * hw->notify_multiplier);
	// Enabling comes last, because the device may use the ring addresses as soon as the queue is
	// live.
	ovx_io_write16(CFG(hw, queue_enable), 1);
	return 0;
}

void modern_del_queue(virtio_hw *hw, virtqueue *vq)
{
	ovx_io_write16(CFG(hw, queue_select), vq->queue_index);
	io_write64_twopart(CFG(hw, queue_desc_lo), CFG(hw, queue_desc_hi), 0);
	io_write64_twopart(CFG(hw, queue_avail_lo), CFG(hw, queue_avail_hi), 0);
	io_write64_twopart(CFG(hw, queue_used_lo), CFG(hw, queue_used_hi), 0);
	ovx_io_write16(CFG(hw, queue_enable), 0);
}

// Uses the cached doorbell, so modern_setup_queue must have run for this queue in advance.
void modern_notify_queue(virtio_hw *, virtqueue *vq) { ovx_io_write16(vq->doorbell, vq->queue_index); }

#undef CFG

/* ---- legacy method: I/O BAR 0 ---- */

template <typename T>
T io_rd(virtio_hw *hw, off_t off)
{
	T v{};
	ovx_pci_ioport_read(VTPCI_IO(hw), &v, sizeof(v), off);
	return v;
}

template <typename T>
void io_wr(virtio_hw *hw, off_t off, T v)
{
	ovx_pci_ioport_write(VTPCI_IO(hw), &v, sizeof(v), off);
}

// The two MSI-X vector registers at 20 and 22 exist only while MSI-X is enabled and push the
// device configuration up by 4 bytes. The link status at offset 6 is thus at 30 with MSI-X and at
// 26 without. A wrong msix_state shifts every configuration access.
off_t legacy_config_base(const virtio_hw *hw)
{
	return hw->msix_state == VIRTIO_MSIX_ENABLED ? 24 : 20;
}

void legacy_read_dev_config(virtio_hw *hw, size_t offset, void *dst, int len)
{
	ovx_pci_ioport_read(VTPCI_IO(hw), dst, (size_t)len, legacy_config_base(hw) + (off_t)offset);
}

void legacy_write_dev_config(virtio_hw *hw, size_t offset, const void *src, int len)
{
	ovx_pci_ioport_write(VTPCI_IO(hw), src, (size_t)len, legacy_config_base(hw) + (off_t)offset);
}

// The 32-bit value is zero-extended, so features from bit 32 up, such as VIRTIO_F_VERSION_1, never
// show up on a legacy device.
uint64_t legacy_get_features(virtio_hw *hw) { return io_rd<uint32_t>(hw, VIRTIO_PCI_HOST_FEATURES); }

void legacy_set_features(virtio_hw *hw, uint64_t features)
{
	// The register holds 32 bits. A set with higher bits is refused whole, and nothing is written.
	if ((features >> 32) != 0) {
		VIRTIO_LOG(ERR, "only 32 feature bits are supported by a legacy device");
		return;
	}
	io_wr<uint32_t>(hw, VIRTIO_PCI_GUEST_FEATURES, (uint32_t)features);
}

uint8_t legacy_get_status(virtio_hw *hw) { return io_rd<uint8_t>(hw, VIRTIO_PCI_STATUS); }
void legacy_set_status(virtio_hw *hw, uint8_t status) { io_wr<uint8_t>(hw, VIRTIO_PCI_STATUS, status); }
void legacy_reset(virtio_hw *hw) { legacy_set_status(hw, VIRTIO_CONFIG_STATUS_RESET); }
uint8_t legacy_get_isr(virtio_hw *hw) { return io_rd<uint8_t>(hw, VIRTIO_PCI_ISR); }

/* Without MSI-X enabled a legacy device has no vector registers: offset 20
 * is then the device configuration (the MAC address), which a vector write
 * would overwrite. Configuration changes arrive through the line interrupt
 * then, so the configuration vector is reported as taken; no queue vector
 * can be bound. */
uint16_t legacy_set_config_irq(virtio_hw *hw, uint16_t vec)
{
	if (hw->msix_state != VIRTIO_MSIX_ENABLED)
		return vec;
	io_wr<uint16_t>(hw, VIRTIO_MSI_CONFIG_VECTOR, vec);
	return io_rd<uint16_t>(hw, VIRTIO_MSI_CONFIG_VECTOR);
}

uint16_t legacy_set_queue_irq(virtio_hw *hw, virtqueue *vq, uint16_t vec)
{
	if (hw->msix_state != VIRTIO_MSIX_ENABLED)
		return VIRTIO_MSI_NO_VECTOR;
	io_wr<uint16_t>(hw, VIRTIO_PCI_QUEUE_SEL, vq->queue_index);
	io_wr<uint16_t>(hw, VIRTIO_MSI_QUEUE_VECTOR, vec);
	return io_rd<uint16_t>(hw, VIRTIO_MSI_QUEUE_VECTOR);
}

uint16_t legacy_get_queue_num(virtio_hw *hw, uint16_t queue_id)
{
	io_wr<uint16_t>(hw, VIRTIO_PCI_QUEUE_SEL, queue_id);
	return io_rd<uint16_t>(hw, VIRTIO_PCI_QUEUE_NUM);
}

int legacy_setup_queue(virtio_hw *hw, virtqueue *vq)
{
	if (!vtpci_ring_addr_ok(vq->ring_mem, vring_size(vq->size)))
		return -1;
	io_wr<uint16_t>(hw, VIRTIO_PCI_QUEUE_SEL, vq->queue_index);
	// The legacy device takes a page number, not an address: ring memory at 0x12345000 is written
	// as 0x12345. It derives the positions of the other ring parts itself, so one register is
	// enough.
	io_wr<uint32_t>(hw, VIRTIO_PCI_QUEUE_PFN, (uint32_t)(vq->ring_mem >> VIRTIO_PCI_QUEUE_ADDR_SHIFT));
	return 0;
}

void legacy_del_queue(virtio_hw *hw, virtqueue *vq)
{
	io_wr<uint16_t>(hw, VIRTIO_PCI_QUEUE_SEL, vq->queue_index);
	// Page number 0 tells the device that the queue has no ring.
	io_wr<uint32_t>(hw, VIRTIO_PCI_QUEUE_PFN, 0);
}

void legacy_notify_queue(virtio_hw *hw, virtqueue *vq)
{
	io_wr<uint16_t>(hw, VIRTIO_PCI_QUEUE_NOTIFY, vq->queue_index);
}

/* ---- capability walk ---- */

void *region_of(const virtio_pci_cap &cap, const ovx_mem_resource *bars)
{
	// The BAR number comes from the device and must be checked before it indexes bars.
	if (cap.bar >= PCI_MAX_RESOURCE) {
		VIRTIO_LOG(ERR, "capability names BAR %u", cap.bar);
		return nullptr;
	}
	// Summed in 64 bits so that it cannot wrap: offset 0xFFFFFFF0 plus length 0x20 gives
	// 0x100000010, which the next test rejects, where 32 bits would give 0x10.
	const uint64_t end = (uint64_t)cap.offset + cap.length;
	if (end > UINT32_MAX || end > bars[cap.bar].len || bars[cap.bar].addr == nullptr) {
		VIRTIO_LOG(ERR, "capability region %u+%u outside BAR %u", cap.offset, cap.length, cap.bar);
		return nullptr;
	}
	return static_cast<uint8_t *>(bars[cap.bar].addr) + cap.offset;
}

int dev_cfg_read(void *ctx, void *buf, size_t len, off_t offset)
{
	return ovx_pci_read_config(static_cast<const ovx_pci_device *>(ctx), buf, len, offset);
}

} // namespace

// Initialised by position, so the order must follow virtio_pci_ops. Swapping two entries of the
// same type, such as del_queue and notify_queue, would still compile.
const virtio_pci_ops modern_ops = {
	modern_read_dev_config, modern_write_dev_config, modern_reset,        modern_get_status,
	modern_set_status,      modern_get_features,     modern_set_features, modern_get_isr,
	modern_set_config_irq,  modern_set_queue_irq,    modern_get_queue_num, modern_setup_queue,
	modern_del_queue,       modern_notify_queue,
};

const virtio_pci_ops legacy_ops = {
	legacy_read_dev_config, legacy_write_dev_config, legacy_reset,        legacy_get_status,
	legacy_set_status,      legacy_get_features,     legacy_set_features, legacy_get_isr,
	legacy_set_config_irq,  legacy_set_queue_irq,    legacy_get_queue_num, legacy_setup_queue,
	legacy_del_queue,       legacy_notify_queue,
};

int vtpci_read_caps(vtpci_cfg_read_t read, void *ctx, const ovx_mem_resource *bars,
		    virtio_pci_caps *out)
{
	*out = {};
	uint8_t pos = 0;
	if (read(ctx, &pos, 1, PCI_CAPABILITY_LIST) != 1)
		return -1;
	bool msix_seen = false;
	/* A list pointer inside the standard header or a list longer than the
	 * configuration space can hold is broken: stop instead of looping. */
	for (unsigned step = 0; pos >= VIRTIO_PCI_CAP_MIN_POS && step < VIRTIO_PCI_CAP_MAX_STEPS; step++) {
		virtio_pci_cap cap;
		if (read(ctx, &cap, sizeof(cap), pos) != (int)sizeof(cap))
			break;
		// Only the first MSI-X capability counts. It has its own layout: bytes 2-3, where a vendor
		// capability keeps cap_len and cfg_type, are the message control word, whose top bit is
		// the enable flag.
		if (cap.cap_vndr == PCI_CAP_ID_MSIX && !msix_seen) {
			uint16_t ctrl;
			memcpy(&ctrl, reinterpret_cast<const uint8_t *>(&cap) + 2, sizeof(ctrl));
			out->msix_state = (ctrl & 0x8000) ? VIRTIO_MSIX_ENABLED : VIRTIO_MSIX_DISABLED;
			msix_seen = true;
		} else if (cap.cap_vndr == PCI_CAP_ID_VNDR && bars != nullptr) {
			switch (cap.cfg_type) {
			case VIRTIO_PCI_CAP_COMMON_CFG:
				out->common_cfg = region_of(cap, bars);
				break;
			case VIRTIO_PCI_CAP_NOTIFY_CFG:
				// The multiplier follows directly after the 16-byte header: for a capability at
				// 0x50 it is read from 0x60.
				if (read(ctx, &out->notify_multiplier, 4, pos + (off_t)sizeof(cap)) != 4)
					out->notify_multiplier = 0;
				out->notify_base = region_of(cap, bars);
				break;
			case VIRTIO_PCI_CAP_ISR_CFG:
				out->isr_reg = region_of(cap, bars);
				break;
			case VIRTIO_PCI_CAP_DEVICE_CFG:
				out->device_cfg = region_of(cap, bars);
				break;
			default:
				break;
			}
		}
		pos = cap.cap_next;
	}
	return 0;
}

uint8_t vtpci_msix_detect(ovx_pci_device *dev)
{
	virtio_pci_caps caps;
	// Null bars make the walk skip the vendor capabilities, so this works without mapped BARs.
	if (vtpci_read_caps(dev_cfg_read, dev, nullptr, &caps) != 0)
		return VIRTIO_MSIX_NONE;
	return caps.msix_state;
}

int vtpci_init(ovx_pci_device *dev, virtio_hw *hw)
{
	if (hw->port_id >= VIRTIO_MAX_PORTS)
		return -1;
	virtio_hw_internal_entry &entry = virtio_hw_internal[hw->port_id];
	virtio_pci_caps caps;
	if (ovx_pci_map_device(dev) == 0 && vtpci_read_caps(dev_cfg_read, dev, dev->mem_resource, &caps) == 0) {
		hw->msix_state = caps.msix_state;
		// All four regions are needed. If one is absent or was rejected by region_of, none is
		// stored and legacy access is tried instead.
		if (caps.common_cfg && caps.notify_base && caps.device_cfg && caps.isr_reg) {
			hw->common_cfg = caps.common_cfg;
			hw->notify_base = static_cast<uint8_t *>(caps.notify_base);
			hw->notify_multiplier = caps.notify_multiplier;
			hw->isr_reg = static_cast<uint8_t *>(caps.isr_reg);
			hw->device_cfg = caps.device_cfg;
			entry.ops = &modern_ops;
			hw->modern = 1;
			VIRTIO_LOG(INFO, "%s: modern virtio device", dev->name);
			return 0;
		}
		VIRTIO_LOG(INFO, "%s: no usable modern regions, trying legacy access", dev->name);
	}
	if (ovx_pci_ioport_map(dev, 0, &entry.io) == 0) {
		// The state is still NONE when mapping failed and no walk was made. It has to be known
		// before the first configuration access, since legacy_config_base depends on it.
		if (hw->msix_state == VIRTIO_MSIX_NONE)
			hw->msix_state = vtpci_msix_detect(dev);
		entry.ops = &legacy_ops;
		hw->modern = 0;
		VIRTIO_LOG(INFO, "%s: legacy virtio device", dev->name);
		return 0;
	}
	const bool kdrv_known = dev->kdrv != OVX_KDRV_UNKNOWN && dev->kdrv != OVX_KDRV_NONE;
	const ovx_devargs *da = dev->device.devargs;
	// Without a known kernel driver the device is left alone (1), unless devargs place it on the
	// pci bus. An explicit request or a known driver turns the same situation into a failure (-1).
	if (!kdrv_known && (da == nullptr || da->bus == nullptr || strcmp(da->bus->name, "pci") != 0)) {
		VIRTIO_LOG(INFO, "%s: skipped, not bound to a driver this process can use", dev->name);
		return 1;
	}
	VIRTIO_LOG(ERR, "%s: neither modern nor legacy access works", dev->name);
	return -1;
}

void vtpci_read_dev_config(virtio_hw *hw, size_t offset, void *dst, int len)
{
	VTPCI_OPS(hw)->read_dev_config(hw, offset, dst, len);
}

void vtpci_write_dev_config(virtio_hw *hw, size_t offset, const void *src, int len)
{
	VTPCI_OPS(hw)->write_dev_config(hw, offset, src, len);
}

// Keeps the bits that both sides have: host 0xB and hw->features 0x6 give 0x2. hw->features is not
// changed here; the caller gets the agreed set as the return value.
uint64_t vtpci_negotiate_features(virtio_hw *hw, uint64_t host_features)
{
	const uint64_t features = host_features & hw->features;
	VTPCI_OPS(hw)->set_features(hw, features);
	return features;
}

void vtpci_reset(virtio_hw *hw)
{
	VTPCI_OPS(hw)->set_status(hw, VIRTIO_CONFIG_STATUS_RESET);
	(void)VTPCI_OPS(hw)->get_status(hw);
}

void vtpci_set_status(virtio_hw *hw, uint8_t status)
{
	// Status bits accumulate: adding DRIVER (2) after ACK (1) writes 3. Reset is written bare,
	// because OR-ing 0 into the old bits would leave them all set.
	if (status != VIRTIO_CONFIG_STATUS_RESET)
		status |= VTPCI_OPS(hw)->get_status(hw);
	VTPCI_OPS(hw)->set_status(hw, status);
}

void vtpci_reinit_complete(virtio_hw *hw) { vtpci_set_status(hw, VIRTIO_CONFIG_STATUS_DRIVER_OK); }

uint8_t vtpci_get_status(virtio_hw *hw) { return VTPCI_OPS(hw)->get_status(hw); }

// Reading the interrupt status also clears it in the device, so one caller should read it once per
// interrupt and keep the value.
uint8_t vtpci_isr(virtio_hw *hw) { return VTPCI_OPS(hw)->get_isr(hw); }

} // namespace ovx::virtio
