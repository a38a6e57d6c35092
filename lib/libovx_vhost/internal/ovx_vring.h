/*
 * Split virtqueue memory layout and the virtio-net packet header, as both
 * ends of a ring see them: the virtio port (driver side) and the vhost
 * library (device side).
 *
 * One block of ring memory per queue of n entries (n a non-zero power of
 * two), 4096-byte aligned and zeroed before use:
 *
 *   0 +-----------------------------------------------+
 *     | desc[0] ... desc[n - 1]     (16 bytes each)    |  driver writes
 * 16n +-----------------------------------------------+
 *     | avail: flags idx ring[0] ... ring[n - 1]       |  driver writes
 *     +-----------------------------------------------+
 *     | (pad to the next 4096 boundary)                |
 *   U +-----------------------------------------------+  U = align4096(16n + 4 + 2n)
 *     | used: flags idx elem[0] ... elem[n - 1]        |  device writes
 *     +-----------------------------------------------+  (8 bytes each)
 *
 * Block size: align4096(U + 4 + 8n). No event-index words are reserved:
 * that feature is never negotiated.
 *
 * Who writes, who reads:
 *   desc, avail.ring  written by the driver while it owns the entries;
 *                     the device reads them once avail.idx has moved past.
 *   avail.idx         published by the driver after a store barrier; the
 *                     device reads it, then (after a load barrier) the
 *                     entries.
 *   avail.flags       bit 0: the driver asks for no interrupt.
 *   used.ring         written by the device for returned chains; the
 *                     driver reads them after reading used.idx.
 *   used.idx          published by the device after a store barrier.
 *   used.flags        bit 0: the device needs no notification.
 * The other side is another process (a vhost back end) or a device: what
 * it writes (used ids, lengths, descriptor contents) is checked before use.
 * All fields are in host byte order (little-endian on every target).
 */
#ifndef OVX_VRING_H
#define OVX_VRING_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

namespace ovx::vring_layout {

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

inline constexpr uint8_t VIRTIO_NET_HDR_F_NEEDS_CSUM = 1;
inline constexpr uint8_t VIRTIO_NET_HDR_F_DATA_VALID = 2;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_NONE = 0;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_TCPV4 = 1;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_UDP = 3;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_TCPV6 = 4;
inline constexpr uint8_t VIRTIO_NET_HDR_GSO_ECN = 0x80;

#if defined(__x86_64__) || defined(__aarch64__)
OVX_STATIC_ASSERT(sizeof(vring_desc) == 16, "descriptor is 16 bytes");
OVX_STATIC_ASSERT(offsetof(vring_desc, addr) == 0, "descriptor address at 0");
OVX_STATIC_ASSERT(offsetof(vring_desc, len) == 8, "descriptor length at 8");
OVX_STATIC_ASSERT(offsetof(vring_desc, flags) == 12, "descriptor flags at 12");
OVX_STATIC_ASSERT(offsetof(vring_desc, next) == 14, "descriptor next at 14");
OVX_STATIC_ASSERT(offsetof(vring_avail, idx) == 2, "available idx at 2");
OVX_STATIC_ASSERT(offsetof(vring_avail, ring) == 4, "available entries at 4");
OVX_STATIC_ASSERT(sizeof(vring_used_elem) == 8, "used element is 8 bytes");
OVX_STATIC_ASSERT(offsetof(vring_used_elem, len) == 4, "used length at 4");
OVX_STATIC_ASSERT(offsetof(vring_used, idx) == 2, "used idx at 2");
OVX_STATIC_ASSERT(offsetof(vring_used, ring) == 4, "used elements at 4");
OVX_STATIC_ASSERT(sizeof(virtio_net_hdr) == 10, "virtio-net header");
OVX_STATIC_ASSERT(offsetof(virtio_net_hdr, hdr_len) == 2, "header length at 2");
OVX_STATIC_ASSERT(offsetof(virtio_net_hdr, gso_size) == 4, "segment size at 4");
OVX_STATIC_ASSERT(offsetof(virtio_net_hdr, csum_start) == 6, "checksum start at 6");
OVX_STATIC_ASSERT(offsetof(virtio_net_hdr, csum_offset) == 8, "checksum offset at 8");
OVX_STATIC_ASSERT(sizeof(virtio_net_hdr_mrg_rxbuf) == 12, "mergeable virtio-net header");
OVX_STATIC_ASSERT(offsetof(virtio_net_hdr_mrg_rxbuf, num_buffers) == 10, "buffer count at 10");
#endif

/* One side's view of a ring block (process-local pointers). */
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

OVX_STATIC_ASSERT(vring_used_offset(256) == 8192, "256 entries: used ring at 8192");
OVX_STATIC_ASSERT(vring_size(256) == 12288, "256 entries: 12288-byte block");

/* Points the view at the parts of the block at `p`. */
inline void vring_init(vring *vr, uint32_t n, void *p, size_t align = VIRTIO_PCI_VRING_ALIGN)
{
	auto *base = static_cast<uint8_t *>(p);
	vr->num = n;
	vr->desc = reinterpret_cast<vring_desc *>(base);
	vr->avail = reinterpret_cast<vring_avail *>(base + sizeof(vring_desc) * n);
	vr->used = reinterpret_cast<vring_used *>(base + vring_used_offset(n, align));
}

} // namespace ovx::vring_layout

#endif
