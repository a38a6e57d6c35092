/*
 * The two back ends of the virtio-user device and what they share: the
 * request names, the vhost-user front end over the library's message codec
 * and the vhost-kernel driver of vhost-net with its tap queues.
 */
#ifndef OVX_VIRTIO_USER_VHOST_H
#define OVX_VIRTIO_USER_VHOST_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_vhost_msg.h"
#include "virtio_user_dev.h"

struct ovx_memseg;

namespace ovx::virtio {

using vhost::vhost_msg;
using vhost::vhost_msg_vring_addr;
using vhost::vhost_msg_vring_state;

/* Log names of the requests the device sends, by request number. */
inline constexpr unsigned VHOST_MSG_STRINGS = 19;
extern const char *const vhost_msg_strings[VHOST_MSG_STRINGS];

/* Argument of SET_VRING_KICK and SET_VRING_CALL (and of the kernel's
 * backend attachment). */
struct vhost_vring_file {
	uint32_t index;
	int fd;
};

/* ---- vhost-user ------------------------------------------------------ */

int vhost_user_setup(virtio_user_dev *dev);
int vhost_user_sock(virtio_user_dev *dev, uint32_t req, void *arg);
int vhost_user_enable_queue_pair(virtio_user_dev *dev, uint16_t pair, int enable);

/* A hugepage file mapped into the process, as found in its map list. */
struct hugepage_map {
	uint64_t addr;
	uint64_t size;
	char path[PATH_MAX];
};

/* Which address ranges are the runtime's own memory (its segments). */
struct mem_range {
	uint64_t start;
	uint64_t end;
};

/*
 * Reads a map list in the form of /proc/self/maps and keeps the mappings of
 * the runtime's hugepage files (names ending in "map_<n>") that lie inside
 * one of `own` ranges: a mapping of the same file made elsewhere in the
 * process (a vhost back end in this process maps the files it is sent) is
 * not the driver's memory. The count kept (at most VHOST_MEMORY_MAX_NREGIONS),
 * or -1 for a line that does not start with an address range or a ninth
 * mapping.
 */
int vhost_user_find_hugepages(FILE *maps, const mem_range *own, unsigned nown, hugepage_map *out);

/* The memory table of SET_MEM_TABLE in msg (size 8 + 32 x regions) with one
 * opened descriptor per region in fds: 0 or -1 (nothing left open). */
int prepare_vhost_memory_user(vhost_msg *msg, int fds[]);

/* ---- vhost-kernel ---------------------------------------------------- */

/* The Linux vhost ioctls, indexed by vhost-user request number. */
inline constexpr unsigned VHOST_KERNEL_REQS = 14;
extern const unsigned long vhost_req_user_to_kernel[VHOST_KERNEL_REQS];
inline constexpr unsigned long VHOST_NET_SET_BACKEND = 0x4008AF30;

/* Kernel memory regions the back end may send (the vhost module's
 * max_mem_regions, 64 unless it says otherwise). */
extern uint32_t max_regions;

struct vhost_memory_kernel_region {
	uint64_t guest_phys_addr;
	uint64_t memory_size;
	uint64_t userspace_addr;
	uint64_t mmap_offset;
};
struct vhost_memory_kernel {
	uint32_t nregions;
	uint32_t padding;
	vhost_memory_kernel_region regions[];
};

/*
 * Fills `vm` (room for `limit` regions) from the memory segments `segs`
 * (at most `nsegs`, ending at the first without an address), merging
 * segments that touch a region at either end. 0, or -1 when the layout
 * needs `limit` regions or more.
 */
int vhost_kernel_build_mem_table(const ovx_memseg *segs, unsigned nsegs, uint32_t limit, vhost_memory_kernel *vm);

int vhost_kernel_setup(virtio_user_dev *dev);
int vhost_kernel_ioctl(virtio_user_dev *dev, uint32_t req, void *arg);
int vhost_kernel_enable_queue_pair(virtio_user_dev *dev, uint16_t pair, int enable);

/* A tap queue of interface `name` (the kernel picks "tap%d" for null) with
 * a virtio-net header of hdr_size bytes: its descriptor, or -1. Stores the
 * kernel's name in *name when none was given. */
int vhost_kernel_open_tap(char **name, int hdr_size, int multi_queue);

/* IFF_MULTI_QUEUE offered by the tun device ("/dev/net/tun"). */
bool vhost_kernel_tap_multi_queue();

} // namespace ovx::virtio

#endif
