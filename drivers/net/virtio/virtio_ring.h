/*
 * Split virtqueue memory layout, shared by the driver and the device.
 *
 * One block of ring memory per queue of n entries (n a non-zero power of
 * two), 4096-byte aligned and zeroed before use:
 *
 *   0                         n x vring_desc (16 bytes each)
 *   16n                       vring_avail: flags, idx, ring[n]
 *   align4096(16n + 4 + 2n)   vring_used: flags, idx, n x vring_used_elem
 *
 * Block size: align4096(16n + 4 + 2n) + 4 + 8n, aligned up to 4096. No
 * event-index words are reserved: that feature is never negotiated.
 *
 * Who writes what: the driver writes the descriptor table and the
 * available ring; the device reads them once the available idx has moved.
 * The device writes used elements, then the used idx; the driver reads the
 * idx first, then the elements. Fields are in host byte order
 * (little-endian on every platform this runs on).
 */
#ifndef OVX_VIRTIO_RING_H
#define OVX_VIRTIO_RING_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

namespace ovx::virtio {

inline constexpr uint32_t VIRTIO_PCI_VRING_ALIGN = 4096;

struct vring_desc {
	uint64_t addr; /* IO address (PCI) or process virtual address (virtio-user) */
	uint32_t len;
	uint16_t flags;
	uint16_t next;
};
struct vring_avail {
	uint16_t flags;
	uint16_t idx;
	uint16_t ring[];
};
struct vring_used_elem {
	uint32_t id;  /* head descriptor of the returned chain */
	uint32_t len; /* bytes the device wrote */
};
struct vring_used {
	uint16_t flags;
	uint16_t idx;
	vring_used_elem ring[];
};

inline constexpr uint16_t VRING_DESC_F_NEXT = 1;
inline constexpr uint16_t VRING_DESC_F_WRITE = 2;
inline constexpr uint16_t VRING_DESC_F_INDIRECT = 4;
inline constexpr uint16_t VRING_AVAIL_F_NO_INTERRUPT = 1;
inline constexpr uint16_t VRING_USED_F_NO_NOTIFY = 1;

OVX_STATIC_ASSERT(sizeof(vring_desc) == 16, "descriptor is 16 bytes");
OVX_STATIC_ASSERT(offsetof(vring_desc, flags) == 12, "descriptor flags at 12");
OVX_STATIC_ASSERT(sizeof(vring_used_elem) == 8, "used element is 8 bytes");
OVX_STATIC_ASSERT(offsetof(vring_avail, ring) == 4, "available entries at 4");
OVX_STATIC_ASSERT(offsetof(vring_used, ring) == 4, "used elements at 4");

/* Packet header in front of every frame, both directions. */
struct virtio_net_hdr {
	uint8_t flags;
	uint8_t gso_type;
	uint16_t hdr_len;
	uint16_t gso_size;
	uint16_t csum_start;
	uint16_t csum_offset;
};
struct virtio_net_hdr_mrg_rxbuf {
	virtio_net_hdr hdr;
	uint16_t num_buffers;
};
OVX_STATIC_ASSERT(sizeof(virtio_net_hdr) == 10, "virtio-net header");
OVX_STATIC_ASSERT(sizeof(virtio_net_hdr_mrg_rxbuf) == 12, "mergeable virtio-net header");

inline constexpr uint8_t VIRTIO_NET_HDR_F_NEEDS_CSUM = 1;
inline constexpr uint8_t VIRTIO_NET_HDR_F_DATA_VALID = 2;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_NONE = 0;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_TCPV4 = 1;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_UDP = 3;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_TCPV6 = 4;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_ECN = 0x80;

/* The driver's view of one ring block. */
struct vring {
	uint32_t num;
	vring_desc *desc;
	vring_avail *avail;
	vring_used *used;
};

constexpr size_t vring_align_up(size_t v, size_t align) { return (v + align - 1) & ~(align - 1); }

/* Offset of the used ring in the block of an n-entry queue. */
constexpr size_t vring_used_offset(uint32_t n, size_t align = VIRTIO_PCI_VRING_ALIGN)
{
	return vring_align_up(sizeof(vring_desc) * n + 4 + sizeof(uint16_t) * n, align);
}

/* Bytes of the block of an n-entry queue. */
constexpr size_t vring_size(uint32_t n, size_t align = VIRTIO_PCI_VRING_ALIGN)
{
	return vring_align_up(vring_used_offset(n, align) + 4 + sizeof(vring_used_elem) * n, align);
}

/* Points the view at the parts of the block at `p`. */
inline void vring_init(vring *vr, uint32_t n, void *p, size_t align = VIRTIO_PCI_VRING_ALIGN)
{
	auto *base = static_cast<uint8_t *>(p);
	vr->num = n;
	vr->desc = reinterpret_cast<vring_desc *>(base);
	vr->avail = reinterpret_cast<vring_avail *>(base + sizeof(vring_desc) * n);
	vr->used = reinterpret_cast<vring_used *>(base + vring_used_offset(n, align));
}

} // namespace ovx::virtio

#endif
