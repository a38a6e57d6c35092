/* vhost-user message handling: one message from the front end applied to
 * its device. Every field of a message is the peer's word and is checked
 * before it reaches a mapping, a ring or a table. */
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ovx_cxx.h"
#include "ovx_log.h"
#include "ovx_memory.h"
#include "ovx_vhost_dev.h"

namespace ovx::vhost {

namespace {

// Applies one vhost-user request to a device and answers it. vhost_user_msg_handler receives the
// message, checks its length, creates the ring it names, and runs apply between the two
// notification steps, with the ring locks held for requests that need them. It then replies and
// starts the device once its rings are complete. Handlers share the device's memory table and the
// ring pointers derived from it: whatever changes the table, a ring's size or its addresses drops
// the pointers, and translate_ring_addresses finds them again. Replies are built in the request's
// own buffer, so request fields must be read before that.
#define VC_LOG(level, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_USER1, "VHOST_CONFIG: " __VA_ARGS__)

enum { RESULT_OK = 0, RESULT_ERR = -1 };

// Clearing the lowest set bit leaves nothing for a power of two: 256 & 255 is 0, while 384 & 383
// is 256.
bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A failed lookup yields 0, which makes set_features refuse any non-zero feature set.
uint64_t socket_features(vhost_dev *dev)
{
	uint64_t f = 0;
	if (ovx_vhost_driver_get_features(dev->ifname, &f) < 0)
		return 0;
	return f;
}

/* Index carried by a ring request, or -1 for requests without one. */
int64_t ring_index(const vhost_msg *msg)
{
	// The result is 64 bits wide so that a 32-bit index of 0xffffffff stays a large positive
	// number and fails the range check, instead of turning into -1. GET_VRING_BASE is left to the
	// default: get_vring_base checks its own index, and the request must not create a ring.
	switch (msg->request) {
	case VHOST_USER_SET_VRING_NUM:
	case VHOST_USER_SET_VRING_ADDR:
	case VHOST_USER_SET_VRING_BASE:
	case VHOST_USER_SET_VRING_ENABLE:
		return msg->payload.state.index;
	case VHOST_USER_SET_VRING_KICK:
	case VHOST_USER_SET_VRING_CALL:
	case VHOST_USER_SET_VRING_ERR:
		return int64_t(msg->payload.u64 & VHOST_USER_VRING_IDX_MASK);
	default:
		return -1;
	}
}

/* The payload a request needs, so that no handler reads what the peer did
 * not send. */
uint32_t payload_needed(uint32_t request)
{
	switch (request) {
	case VHOST_USER_SET_FEATURES:
	case VHOST_USER_SET_PROTOCOL_FEATURES:
	case VHOST_USER_SET_VRING_KICK:
	case VHOST_USER_SET_VRING_CALL:
	case VHOST_USER_SET_VRING_ERR:
	case VHOST_USER_SEND_RARP:
	case VHOST_USER_NET_SET_MTU:
		return sizeof(uint64_t);
	case VHOST_USER_SET_VRING_NUM:
	case VHOST_USER_SET_VRING_BASE:
	case VHOST_USER_GET_VRING_BASE:
	case VHOST_USER_SET_VRING_ENABLE:
		return sizeof(vhost_msg_vring_state);
	case VHOST_USER_SET_VRING_ADDR:
		return sizeof(vhost_msg_vring_addr);
	case VHOST_USER_SET_MEM_TABLE:
		// Covers the part before the region array; set_mem_table checks the rest once it knows the
		// region count.
		return 8;
	case VHOST_USER_IOTLB_MSG:
		return sizeof(vhost_msg_iotlb);
	default:
		return 0;
	}
}

// The ranges are request numbers. GET_VRING_BASE (11) is left out because it calls stop_device,
// whose callback may wait for a burst that needs a ring lock. IOTLB_MSG (22) is left out because
// iotlb_msg takes the ring locks one at a time itself. A new request that changes ring or device
// state has to be added here.
bool takes_all_locks(uint32_t r)
{
	return (r >= 2 && r <= 10) || (r >= 12 && r <= 14) || r == 16 || (r >= 18 && r <= 21);
}

/* Takes the first descriptor of the message over: the slot is cleared so
 * the final sweep does not close it. */
int take_fd(vhost_msg *msg, unsigned slot = 0)
{
	// An empty slot yields -1. From here on the caller must store or close the descriptor.
	int fd = msg->fds[slot];
	msg->fds[slot] = -1;
	return fd;
}

// The request number stays as received, which lets the peer match the answer; the version is
// rewritten, the reply bit set and the need-reply bit cleared.
int send_reply(int fd, vhost_msg *msg)
{
	msg->flags &= ~(VHOST_USER_VERSION_MASK | VHOST_USER_NEED_REPLY);
	msg->flags |= VHOST_USER_VERSION | VHOST_USER_REPLY_MASK;
	return vhost_msg_send(fd, msg);
}

// Overwrites the start of the payload, so anything still needed from the request has to be read
// first.
void reply_u64(vhost_msg *msg, uint64_t v)
{
	msg->payload.u64 = v;
	msg->size = sizeof(uint64_t);
}

void for_each_vq(vhost_dev *dev, auto fn)
{
	for (unsigned i = 0; i < VHOST_MAX_VRING; i++)
		if (dev->virtqueue[i] != nullptr)
			fn(i, dev->virtqueue[i]);
}

int set_features(vhost_dev *dev, vhost_msg *msg)
{
	uint64_t features = msg->payload.u64;
	// Any bit that was not offered refuses the whole set: with 0b0110 offered, 0b1010 leaves
	// 0b1000 and the device keeps its old features.
	if (features & ~socket_features(dev)) {
		VC_LOG(ERR, "(%d) received invalid negotiated features.\n", dev->vid);
		return RESULT_OK;
	}
	// Sampled before dev->features is replaced, since the rings and their caches are only touched
	// when this bit flips.
	bool iommu_before = has_feature(dev, VIRTIO_F_IOMMU_PLATFORM);
	dev->features = features;
	// The virtio-net header is 10 bytes; mergeable buffers or virtio 1.0 add the 2-byte
	// num_buffers field, making 12.
	dev->vhost_hlen = (has_feature(dev, VIRTIO_NET_F_MRG_RXBUF) || has_feature(dev, VIRTIO_F_VERSION_1)) ? 12 : 10;
	if (has_feature(dev, VIRTIO_F_IOMMU_PLATFORM) != iommu_before) {
		/* Ring addresses change meaning: drop what was translated, and
		 * give the rings their IOTLB caches only now that they need one. */
		for_each_vq(dev, [&](unsigned i, vhost_vq *vq) {
			vq->desc = nullptr;
			vq->avail = nullptr;
			vq->used = nullptr;
			vq->access_ok = 0;
			if (has_feature(dev, VIRTIO_F_IOMMU_PLATFORM))
				vhost_user_iotlb_init(dev, int(i));
			else
				vhost_user_iotlb_destroy(vq);
		});
	}
	return RESULT_OK;
}

// A non-zero host_user_addr marks a region as mapped. Tables come zeroed from calloc, so a partly
// built one can be passed with its full count, and clearing the mark makes a second call harmless.
void unmap_regions(ovx_vhost_mem_table *mem, uint32_t upto)
{
	for (uint32_t i = 0; i < upto; i++) {
		ovx_vhost_region &r = mem->regions[i];
		if (r.host_user_addr != 0) {
			munmap(r.mmap_addr, r.mmap_size);
			close(r.fd);
			r.host_user_addr = 0;
		}
	}
}

// Records guest-physical to host-physical runs for zero copy. The region is walked in pieces that
// end on guest page boundaries, because physical contiguity is only known within one page.
int add_guest_pages(vhost_dev *dev, const ovx_vhost_region &r, uint64_t page_size)
{
	uint64_t gpa = r.guest_phys_addr, host = r.host_user_addr, left = r.size;
	// The first piece reaches the next page boundary: with 0x1000 pages and gpa 0x1200 it is 0xe00
	// bytes, and later pieces are whole pages. The mask needs page_size to be a power of two.
	uint64_t piece = page_size - (gpa & (page_size - 1));
	while (left > 0) {
		if (piece > left)
			piece = left;
		uint64_t hpa = ovx_mem_virt2iova(reinterpret_cast<void *>(host));
		if (hpa == OVX_BAD_IOVA) {
			/* Unknown here: that piece is always copied. */
			gpa += piece;
			host += piece;
			left -= piece;
			piece = page_size;
			continue;
		}
		guest_page_map *last = dev->nr_guest_pages ? &dev->guest_pages[dev->nr_guest_pages - 1] : nullptr;
		// A piece joins the last entry only if it follows on in both address spaces. After {gpa
		// 0x1000, hpa 0x9000, size 0x1000}, a piece at gpa 0x2000 and hpa 0xa000 grows the entry
		// to 0x2000, while hpa 0xc000 starts a new one.
		if (last != nullptr && last->host_phys_addr + last->size == hpa &&
		    last->guest_phys_addr + last->size == gpa) {
			last->size += piece;
		} else {
			// Doubling relies on the capacity of 8 that set_mem_table starts with. The result goes
			// to a separate pointer so that a failed realloc leaves the old array owned by the
			// device.
			if (dev->nr_guest_pages == dev->max_guest_pages) {
				uint32_t nmax = dev->max_guest_pages * 2;
				void *p = realloc(dev->guest_pages, sizeof(guest_page_map) * nmax);
				if (p == nullptr) {
					VC_LOG(ERR, "cannot realloc guest_pages\n");
					return -1;
				}
				dev->guest_pages = static_cast<guest_page_map *>(p);
				dev->max_guest_pages = nmax;
			}
			dev->guest_pages[dev->nr_guest_pages++] = {gpa, hpa, piece};
		}
		gpa += piece;
		host += piece;
		left -= piece;
		piece = page_size;
	}
	return 0;
}

/* A region file must be a regular file (memfd, shared memory, hugetlbfs)
 * that holds the whole range: mapping past its end would fault on first
 * touch. */
int check_region_file(int fd, uint64_t offset, uint64_t size, struct stat *st)
{
	// A block size of zero or less is refused because set_mem_table divides by it. On success *st
	// is left filled for the caller.
	if (fd < 0 || fstat(fd, st) < 0 || st->st_blksize <= 0) {
		VC_LOG(ERR, "couldn't get hugepage size through fstat\n");
		return -1;
	}
	if (!S_ISREG(st->st_mode)) {
		VC_LOG(ERR, "memory file is not a regular file\n");
		return -1;
	}
	uint64_t end;
	// Without the overflow check, offset 0xfffffffffffff000 plus size 0x2000 would wrap to 0x1000
	// and seem to lie inside the file.
	if (__builtin_add_overflow(offset, size, &end) || end > uint64_t(st->st_size)) {
		VC_LOG(ERR, "memory range 0x%" PRIx64 "+0x%" PRIx64 " runs past its file (0x%" PRIx64 ")\n", offset,
		       size, uint64_t(st->st_size));
		return -1;
	}
	return 0;
}

// Drops the ring pointers and the cached translations together, as both hold host addresses of the
// current memory table.
void invalidate_all_rings(vhost_dev *dev)
{
	for_each_vq(dev, [&](unsigned, vhost_vq *vq) {
		vring_invalidate(dev, vq);
		vhost_user_iotlb_flush_all(vq);
	});
}

// The message is validated in full while the old table is still in place, so a malformed one
// changes nothing. Once the old table is torn down there is no way back: a later failure leaves
// the device without a table until the front end sends another.
int set_mem_table(vhost_dev *dev, vhost_msg *msg)
{
	vhost_msg_mem_table &m = msg->payload.memory;
	uint32_t n = m.nregions;
	// The region count is bounded first; the size test then proves that the peer really sent that
	// many entries.
	if (n > VHOST_MEMORY_MAX_NREGIONS || msg->size < 8 + sizeof(vhost_msg_mem_region) * n) {
		VC_LOG(ERR, "(%d) too many memory regions (%u)\n", dev->vid, n);
		return RESULT_ERR;
	}
	if (vhost_msg_fd_count(msg) < n) {
		VC_LOG(ERR, "(%d) %u memory regions but %u descriptors\n", dev->vid, n, vhost_msg_fd_count(msg));
		return RESULT_ERR;
	}
	uint64_t total = 0;
	for (uint32_t i = 0; i < n; i++) {
		const vhost_msg_mem_region &r = m.regions[i];
		uint64_t end;
		// Each slot is tested although the count was enough, because the count ignores positions.
		// `end` is scratch: the three address sums only have to fit in 64 bits, so that later
		// range arithmetic on the region cannot wrap.
		if (r.memory_size == 0 || msg->fds[i] < 0 || __builtin_add_overflow(total, r.memory_size, &total) ||
		    __builtin_add_overflow(r.guest_phys_addr, r.memory_size, &end) ||
		    __builtin_add_overflow(r.userspace_addr, r.memory_size, &end) ||
		    __builtin_add_overflow(r.mmap_offset, r.memory_size, &end)) {
			VC_LOG(ERR, "(%d) invalid memory region %u\n", dev->vid, i);
			return RESULT_ERR;
		}
	}

	// Zero, or no limits at all, means the total is not capped.
	uint64_t max_mem = dev->limits != nullptr ? __atomic_load_n(&dev->limits->max_mem, __ATOMIC_RELAXED) : 0;
	if (max_mem != 0 && total > max_mem) {
		VC_LOG(ERR, "(%d) memory table of %" PRIu64 " bytes refused: the socket allows %" PRIu64 "\n", dev->vid,
		       total, max_mem);
		return RESULT_ERR;
	}

	// An unchanged table keeps its mappings, and with them the ring pointers. The descriptors sent
	// along are not taken over, so the handler's final sweep closes them.
	if (dev->mem != nullptr && dev->mem->nregions == n) {
		bool same = true;
		for (uint32_t i = 0; i < n && same; i++) {
			const ovx_vhost_region &o = dev->mem->regions[i];
			const vhost_msg_mem_region &r = m.regions[i];
			same = o.guest_phys_addr == r.guest_phys_addr && o.size == r.memory_size &&
			       o.guest_user_addr == r.userspace_addr;
		}
		if (same) {
			VC_LOG(INFO, "(%d) memory regions not changed\n", dev->vid);
			/* A device stopped by a shrunk file runs again once every
			 * file holds its region once more. */
			bool whole = true;
			for (uint32_t i = 0; i < n && whole; i++) {
				const ovx_vhost_region &o = dev->mem->regions[i];
				struct stat st;
				// The file offset is not stored; it is the distance from the start of the mapping
				// to the start of the region, as set when the region was mapped.
				uint64_t off = o.host_user_addr - uint64_t(uintptr_t(o.mmap_addr));
				whole = check_region_file(o.fd, off, o.size, &st) == 0;
			}
			if (whole)
				__atomic_store_n(&dev->broken, 0, __ATOMIC_RELEASE);
			return RESULT_OK;
		}
	}

	/* Rings and cached translations point into the old table. */
	invalidate_all_rings(dev);
	// Unmapping comes after the rings were invalidated, and the handler holds the ring locks, so
	// that no ring keeps a pointer into memory that is about to vanish.
	if (dev->mem != nullptr) {
		unmap_regions(dev->mem, dev->mem->nregions);
		free(dev->mem);
		dev->mem = nullptr;
	}
	// The entries describe the old regions, but the array is kept for reuse.
	dev->nr_guest_pages = 0;
	if (dev->guest_pages == nullptr) {
		dev->max_guest_pages = 8;
		dev->guest_pages = static_cast<guest_page_map *>(calloc(8, sizeof(guest_page_map)));
		if (dev->guest_pages == nullptr) {
			VC_LOG(ERR, "(%d) failed to allocate memory for dev->guest_pages\n", dev->vid);
			return RESULT_ERR;
		}
	}
	// Zeroed memory matters here: host_user_addr 0 tells unmap_regions which regions were never
	// mapped if the loop below stops early.
	auto *mem = static_cast<ovx_vhost_mem_table *>(
		calloc(1, sizeof(ovx_vhost_mem_table) + sizeof(ovx_vhost_region) * n));
	if (mem == nullptr) {
		VC_LOG(ERR, "(%d) failed to allocate memory for dev->mem\n", dev->vid);
		return RESULT_ERR;
	}
	mem->nregions = n;
	for (uint32_t i = 0; i < n; i++) {
		const vhost_msg_mem_region &r = m.regions[i];
		ovx_vhost_region &reg = mem->regions[i];
		struct stat st;
		int fd = msg->fds[i];
		if (check_region_file(fd, r.mmap_offset, r.memory_size, &st) < 0)
			goto fail;
		{
			// On hugetlbfs st_blksize is the huge page size, and munmap there needs a length that
			// is a multiple of it.
			uint64_t align = uint64_t(st.st_blksize);
			uint64_t len = r.mmap_offset + r.memory_size;
			if (len > UINT64_MAX - align) {
				VC_LOG(ERR, "mmap region %u failed.\n", i);
				goto fail;
			}
			// With 2 MiB blocks, offset 0x1000 plus size 0x300000 gives 0x301000, rounded up to
			// 0x400000. The check above keeps the rounding from wrapping.
			len = (len + align - 1) / align * align;
			/* Not populated: a large sparse region costs nothing until the
			 * guest's buffers are touched. Zero copy looks up the
			 * physical address of every page, which needs them present. */
			int populate = dev->dequeue_zero_copy ? MAP_POPULATE : 0;
			// The file is mapped from its start because mmap wants a page-aligned offset and the
			// peer's need not be one. The region then begins mmap_offset bytes into the mapping.
			void *addr = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED | populate, fd, 0);
			if (addr == MAP_FAILED) {
				VC_LOG(ERR, "mmap region %u failed.\n", i);
				goto fail;
			}
			reg.guest_phys_addr = r.guest_phys_addr;
			reg.guest_user_addr = r.userspace_addr;
			reg.size = r.memory_size;
			reg.mmap_addr = addr;
			reg.mmap_size = len;
			reg.host_user_addr = uint64_t(uintptr_t(addr)) + r.mmap_offset;
			// Ownership moves to the table only once the mapping exists; until then the descriptor
			// stays in the message and the sweep closes it.
			reg.fd = take_fd(msg, i);
			// Runs after the region is fully recorded, so that the failure path can unmap it and
			// close its descriptor.
			if (dev->dequeue_zero_copy && add_guest_pages(dev, reg, align) < 0) {
				VC_LOG(ERR, "adding guest pages to region %u failed.\n", i);
				goto fail;
			}
			VC_LOG(INFO,
			       "guest memory region %u, size: 0x%" PRIx64 "\n\t guest physical addr: 0x%" PRIx64
			       "\n\t guest virtual  addr: 0x%" PRIx64 "\n\t host  virtual  addr: 0x%" PRIx64
			       "\n\t mmap addr : 0x%" PRIx64 "\n\t mmap size : 0x%" PRIx64 "\n\t mmap align: 0x%" PRIx64
			       "\n\t mmap off  : 0x%" PRIx64 "\n",
			       i, reg.size, reg.guest_phys_addr, reg.guest_user_addr, reg.host_user_addr,
			       uint64_t(uintptr_t(addr)), len, align, r.mmap_offset);
		}
	}
	/* A file may shrink after this check: guest accesses run guarded
	 * (guest_access), and a new table lets a stopped device run again. */
	guest_guard_install();
	// Published once all regions are mapped, and before the rings are translated, since
	// translation looks addresses up in dev->mem.
	dev->mem = mem;
	__atomic_store_n(&dev->broken, 0, __ATOMIC_RELEASE);
	/* Rings set up before this table are found again in the new one. */
	for (unsigned i = 0; i < VHOST_MAX_VRING; i++)
		if (dev->virtqueue[i] != nullptr && dev->virtqueue[i]->ring_addrs.desc_user_addr != 0)
			translate_ring_addresses(dev, int(i));
	return RESULT_OK;
fail:
	// Handles regions mapped so far and skips the others. Descriptors not yet taken over are still
	// in the message.
	unmap_regions(mem, n);
	free(mem);
	dev->nr_guest_pages = 0;
	return RESULT_ERR;
}

// The log descriptor is never taken over: a mapping outlives the close of its descriptor, so the
// final sweep may close it.
int set_log_base(vhost_dev *dev, vhost_msg *msg)
{
	int fd = msg->fds[0];
	int result = RESULT_ERR;
	if (fd < 0) {
		VC_LOG(ERR, "invalid log fd: %d\n", fd);
	} else if (msg->size != sizeof(vhost_msg_log)) {
		VC_LOG(ERR, "invalid log base msg size: %d != %d\n", int(msg->size), int(sizeof(vhost_msg_log)));
	} else {
		uint64_t size = msg->payload.log.mmap_size, off = msg->payload.log.mmap_offset, len;
		struct stat st;
		VC_LOG(INFO, "log mmap size: %" PRId64 ", offset: %" PRId64 "\n", int64_t(size), int64_t(off));
		// The log must lie wholly inside a regular file, and offset plus size must not wrap.
		if (size == 0 || __builtin_add_overflow(size, off, &len) || fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) ||
		    len > uint64_t(st.st_size)) {
			VC_LOG(ERR, "mmap log base failed!\n");
		} else {
			void *addr = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
			if (addr == MAP_FAILED) {
				VC_LOG(ERR, "mmap log base failed!\n");
			} else {
				// The old log is released only after the new mapping succeeded, so a failed
				// request leaves the previous log in use.
				if (dev->log_addr != 0)
					munmap(reinterpret_cast<void *>(dev->log_addr), dev->log_map_size);
				dev->log_addr = uint64_t(uintptr_t(addr));
				// Two lengths are kept: with offset 0x1000 and size 0x8000, munmap later needs
				// 0x9000, while the usable log is 0x8000 bytes from log_base.
				dev->log_map_size = len;
				dev->log_base = dev->log_addr + off;
				dev->log_size = size;
				result = RESULT_OK;
			}
		}
	}
	/* Answered in every case, with the mapping size it was given. */
	msg->size = sizeof(uint64_t);
	return result;
}

int set_vring_num(vhost_dev *dev, vhost_vq *vq, vhost_msg *msg)
{
	uint32_t num = msg->payload.state.num;
	// Ring positions come from free-running 16-bit indexes reduced by a mask, which works only for
	// powers of two. Zero is refused here too.
	if (!is_power_of_two(num) || num > VHOST_MAX_RING_SIZE) {
		VC_LOG(ERR, "(%d) invalid virtqueue size %u\n", dev->vid, num);
		return RESULT_ERR;
	}
	/* Rings checked for the old size are not valid for the new one. */
	vring_invalidate(dev, vq);
	free_vq_arrays(dev, vq);
	vq->size = num;
	if (dev->dequeue_zero_copy) {
		vq->nr_zmbuf = 0;
		vq->last_zmbuf_idx = 0;
		vq->zmbuf_size = uint16_t(num);
		vq->zmbufs = static_cast<zcopy_slot *>(calloc(num, sizeof(zcopy_slot)));
		if (vq->zmbufs == nullptr) {
			VC_LOG(WARNING, "failed to allocate mem for zero copy; zero copy is force disabled\n");
			// Losing zero copy is not an error: the whole device falls back to copying. The two
			// arrays below have no such fallback, so their failure refuses the request.
			dev->dequeue_zero_copy = 0;
		}
		TAILQ_INIT(&vq->zmbuf_list);
	}
	// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding: with
	// 64-byte lines, 4 elements of 8 bytes take 64 bytes rather than 32.
	vq->shadow_used_ring = static_cast<vring_used_elem *>(
		aligned_alloc(OVX_CACHE_LINE_SIZE, (num * sizeof(vring_used_elem) + OVX_CACHE_LINE_MASK) & ~size_t(OVX_CACHE_LINE_MASK)));
	if (vq->shadow_used_ring == nullptr) {
		VC_LOG(ERR, "failed to allocate memory for shadow used ring.\n");
		return RESULT_ERR;
	}
	vq->batch_copy_elems = static_cast<copy_batch_item *>(
		aligned_alloc(OVX_CACHE_LINE_SIZE, (num * sizeof(copy_batch_item) + OVX_CACHE_LINE_MASK) & ~size_t(OVX_CACHE_LINE_MASK)));
	if (vq->batch_copy_elems == nullptr) {
		VC_LOG(ERR, "failed to allocate memory for batching copy.\n");
		return RESULT_ERR;
	}
	return RESULT_OK;
}

int set_vring_addr(vhost_dev *dev, vhost_vq *vq, vhost_msg *msg, unsigned idx)
{
	// Addresses are recorded only when a memory table exists, so the front end has to send the
	// table first.
	if (dev->mem == nullptr)
		return RESULT_OK;
	const vhost_msg_vring_addr &a = msg->payload.addr;
	/* 16- and 32-bit ring fields are accessed atomically: they must be
	 * naturally aligned (exclusive accesses fault on Arm otherwise). */
	if (a.desc_user_addr % 16 != 0 || a.avail_user_addr % 2 != 0 || a.used_user_addr % 4 != 0) {
		VC_LOG(ERR, "(%d) misaligned ring addresses for vring %u\n", dev->vid, idx);
		return RESULT_ERR;
	}
	vq->ring_addrs = a;
	// The old pointers must go first, because translate_ring_addresses returns early when all
	// three are set. A ring that is not enabled yet is translated later, for instance by
	// set_vring_kick.
	vring_invalidate(dev, vq);
	if (vq->enabled && (dev->features & (1ULL << VHOST_USER_F_PROTOCOL_FEATURES)))
		translate_ring_addresses(dev, int(idx));
	return RESULT_OK;
}

int set_vring_kick(vhost_dev *dev, vhost_vq *vq, vhost_msg *msg, unsigned idx)
{
	// VIRTIO_INVALID_EVENTFD records that the peer chose to pass no descriptor. It differs from
	// the uninitialized value, which virtio_is_ready takes as a kick that has not been set up.
	int fd = (msg->payload.u64 & VHOST_USER_VRING_NOFD_MASK) ? VIRTIO_INVALID_EVENTFD : take_fd(msg);
	VC_LOG(INFO, "vring kick idx:%u file:%d\n", idx, fd);
	translate_ring_addresses(dev, int(idx));
	// Without the protocol-features bit the ring does not wait for SET_VRING_ENABLE, so the kick
	// itself enables it.
	if (!(dev->features & (1ULL << VHOST_USER_F_PROTOCOL_FEATURES)))
		vq->enabled = 1;
	if (vq->kickfd >= 0)
		close(vq->kickfd);
	vq->kickfd = fd;
	return RESULT_OK;
}

int set_vring_call(vhost_vq *vq, vhost_msg *msg, unsigned idx)
{
	int fd = (msg->payload.u64 & VHOST_USER_VRING_NOFD_MASK) ? VIRTIO_INVALID_EVENTFD : take_fd(msg);
	/* The data path writes to it: whatever the peer passed must never
	 * block the lcore. */
	if (fd >= 0) {
		int fl = fcntl(fd, F_GETFL);
		// A descriptor that cannot be made non-blocking is dropped and the ring goes on without
		// one; the request still succeeds.
		if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) {
			close(fd);
			fd = VIRTIO_INVALID_EVENTFD;
		}
	}
	VC_LOG(INFO, "vring call idx:%u file:%d\n", idx, fd);
	if (vq->callfd >= 0)
		close(vq->callfd);
	vq->callfd = fd;
	return RESULT_OK;
}

int get_vring_base(vhost_dev *dev, vhost_msg *msg)
{
	uint32_t idx = msg->payload.state.index;
	// This index was not checked by the handler, because ring_index does not report one for this
	// request.
	if (idx >= VHOST_MAX_VRING || dev->virtqueue[idx] == nullptr) {
		VC_LOG(ERR, "(%d) invalid vring index: %u\n", dev->vid, idx);
		return RESULT_ERR;
	}
	vhost_vq *vq = dev->virtqueue[idx];
	// Stopping comes before last_avail_idx is read, so that the value given to the front end is
	// final. No ring lock is held here, which lets the application's callback wait for its bursts.
	stop_device(dev);
	dev->flags &= ~VIRTIO_DEV_READY;
	msg->payload.state.num = vq->last_avail_idx;
	VC_LOG(INFO, "vring base idx:%u file:%u\n", idx, msg->payload.state.num);
	if (vq->kickfd >= 0)
		close(vq->kickfd);
	if (vq->callfd >= 0)
		close(vq->callfd);
	// Back to uninitialized, so virtio_is_ready stays false until both a new kick and a new call
	// have arrived.
	vq->kickfd = VIRTIO_UNINITIALIZED_EVENTFD;
	vq->callfd = VIRTIO_UNINITIALIZED_EVENTFD;
	/* The arrays go with the ring's size: the ring is unusable until the
	 * front end sizes it again. */
	free_vq_arrays(dev, vq);
	// A zero size also makes translate_ring_addresses leave the ring unmapped.
	vq->size = 0;
	vring_invalidate(dev, vq);
	msg->size = sizeof(vhost_msg_vring_state);
	return RESULT_OK;
}

// Compares inclusive ends, so an invalidated range may reach the last byte of the address space. A
// ring part at 0x1000 of length 0x100 overlaps a one-byte range at 0x10ff but not one at 0x1100.
// The caller ensures that size is not zero.
bool ring_overlaps(uint64_t start, uint64_t len, uint64_t iova, uint64_t size)
{
	uint64_t end = iova + size - 1;
	return len != 0 && start <= end && iova <= start + len - 1;
}

int iotlb_msg(vhost_dev *dev, vhost_msg *msg)
{
	const vhost_msg_iotlb &m = msg->payload.iotlb;
	uint64_t end;
	switch (m.type) {
	case VHOST_IOTLB_UPDATE: {
		// An update has to grant at least one access right and none beyond read and write.
		if (m.size == 0 || __builtin_add_overflow(m.iova, m.size, &end) || (m.perm & ~VHOST_ACCESS_RW) ||
		    m.perm == 0)
			return RESULT_ERR;
		uint64_t len = m.size;
		// len may come back shorter than requested when the host mapping ends sooner; the cache
		// entry then covers just that part.
		uint64_t vva = qva_to_vva(dev, m.uaddr, &len);
		if (vva == 0)
			return RESULT_ERR;
		for_each_vq(dev, [&](unsigned i, vhost_vq *vq) {
			// Taken here because this request does not run under the handler's ring locks. Each
			// ring has its own cache, so the entry goes into every one.
			spinlock_guard ring(vq->access_lock);
			vhost_user_iotlb_cache_insert(vq, m.iova, vva, len, m.perm);
			const vhost_msg_vring_addr &a = vq->ring_addrs;
			// Subtracting before comparing avoids computing iova + size. A ring part that starts
			// in the new range may be what an earlier translation lacked, so the ring is tried
			// again.
			auto in = [&](uint64_t x) { return x >= m.iova && x - m.iova < m.size; };
			if (in(a.desc_user_addr) || in(a.avail_user_addr) || in(a.used_user_addr))
				translate_ring_addresses(dev, int(i));
		});
		return RESULT_OK;
	}
	case VHOST_IOTLB_INVALIDATE:
		// size - 1 lets a range end on the very last address: iova 0xfffffffffffff000 with size
		// 0x1000 is accepted.
		if (m.size == 0 || __builtin_add_overflow(m.iova, m.size - 1, &end))
			return RESULT_ERR;
		/* The ring's access lock keeps the invalidation out of a burst:
		 * a burst drops its IOTLB read lock to report a miss, and must
		 * find its rings where they were when it takes it again. */
		for_each_vq(dev, [&](unsigned, vhost_vq *vq) {
			spinlock_guard ring(vq->access_lock);
			vhost_user_iotlb_cache_remove(vq, m.iova, m.size);
			const vhost_msg_vring_addr &a = vq->ring_addrs;
			uint64_t n = vq->size;
			// Lengths follow the split ring layout: for 256 entries the parts take 4096, 516 and
			// 2052 bytes. Touching one part drops all three pointers, and a later update maps the
			// ring again.
			if (ring_overlaps(a.desc_user_addr, 16 * n, m.iova, m.size) ||
			    ring_overlaps(a.avail_user_addr, 4 + 2 * n, m.iova, m.size) ||
			    ring_overlaps(a.used_user_addr, 4 + 8 * n, m.iova, m.size))
				vring_invalidate(dev, vq);
		});
		return RESULT_OK;
	default:
		VC_LOG(ERR, "Invalid IOTLB message type (%d)\n", m.type);
		return RESULT_ERR;
	}
}

// Every ring that exists must be mapped and have had both its kick and call set, and a device
// without rings is not ready. A ring whose peer passed no descriptor still counts as set up.
bool virtio_is_ready(vhost_dev *dev)
{
	bool any = false;
	for (unsigned i = 0; i < VHOST_MAX_VRING; i++) {
		vhost_vq *vq = dev->virtqueue[i];
		if (vq == nullptr)
			continue;
		any = true;
		if (vq->desc == nullptr || vq->avail == nullptr || vq->used == nullptr ||
		    vq->kickfd == VIRTIO_UNINITIALIZED_EVENTFD || vq->callfd == VIRTIO_UNINITIALIZED_EVENTFD)
			return false;
	}
	return any;
}

int apply(vhost_dev *dev, vhost_msg *msg, int fd, bool *answered)
{
	uint32_t req = msg->request;
	int64_t vidx = ring_index(msg);
	// The handler has already checked the index and created the ring, so ring requests find vq
	// set. For other requests vq is null and idx has no meaning.
	vhost_vq *vq = vidx >= 0 ? dev->virtqueue[vidx] : nullptr;
	unsigned idx = unsigned(vidx);
	int r = RESULT_OK;
	switch (req) {
	case VHOST_USER_GET_FEATURES:
		reply_u64(msg, socket_features(dev));
		*answered = true;
		break;
	case VHOST_USER_SET_FEATURES:
		r = set_features(dev, msg);
		break;
	case VHOST_USER_SET_OWNER:
		break;
	case VHOST_USER_RESET_OWNER:
		/* Stopped before the ring locks were taken. */
		cleanup_device(dev, 0);
		reset_device(dev);
		break;
	case VHOST_USER_SET_MEM_TABLE:
		r = set_mem_table(dev, msg);
		break;
	case VHOST_USER_SET_LOG_BASE:
		r = set_log_base(dev, msg);
		reply_u64(msg, msg->payload.log.mmap_size);
		*answered = true;
		break;
	case VHOST_USER_SET_LOG_FD:
		VC_LOG(INFO, "not implemented.\n");
		break;
	case VHOST_USER_SET_VRING_NUM:
		r = set_vring_num(dev, vq, msg);
		break;
	case VHOST_USER_SET_VRING_ADDR:
		r = set_vring_addr(dev, vq, msg, idx);
		break;
	case VHOST_USER_SET_VRING_BASE:
		// Both indexes restart at the same position, cut to the ring's 16 bits: 65541 becomes 5.
		vq->last_avail_idx = uint16_t(msg->payload.state.num);
		vq->last_used_idx = uint16_t(msg->payload.state.num);
		break;
	case VHOST_USER_GET_VRING_BASE:
		// A refused request is not answered here; the handler sends a plain status instead if the
		// peer asked for one.
		r = get_vring_base(dev, msg);
		*answered = r == RESULT_OK;
		break;
	case VHOST_USER_SET_VRING_KICK:
		r = set_vring_kick(dev, vq, msg, idx);
		break;
	case VHOST_USER_SET_VRING_CALL:
		r = set_vring_call(vq, msg, idx);
		break;
	case VHOST_USER_SET_VRING_ERR:
		VC_LOG(INFO, "not implemented\n");
		break;
	case VHOST_USER_GET_PROTOCOL_FEATURES: {
		uint64_t pf = VHOST_USER_PROTOCOL_FEATURES;
		if (!((socket_features(dev) >> VIRTIO_F_IOMMU_PLATFORM) & 1))
			pf &= ~VHOST_USER_PROTOCOL_F_REPLY_ACK;
		reply_u64(msg, pf);
		*answered = true;
		break;
	}
	case VHOST_USER_SET_PROTOCOL_FEATURES:
		if (!(msg->payload.u64 & ~VHOST_USER_PROTOCOL_FEATURES))
			dev->protocol_features = msg->payload.u64;
		break;
	case VHOST_USER_GET_QUEUE_NUM:
		// The answer counts queue pairs, and each pair uses two rings.
		reply_u64(msg, VHOST_MAX_VRING / 2);
		*answered = true;
		break;
	case VHOST_USER_SET_VRING_ENABLE: {
		int enable = int(msg->payload.state.num);
		VC_LOG(INFO, "set queue enable: %d to qp idx: %u\n", enable, idx);
		/* The application hears of it once the ring locks are released. */
		vq->enabled = enable;
		break;
	}
	case VHOST_USER_SEND_RARP: {
		const uint8_t *mac = msg->payload.bytes;
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_USER1, "VHOST_CONFIG: :: mac: %02x:%02x:%02x:%02x:%02x:%02x\n",
			mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
		// The address is stored before the flag is released, so a thread that reads the flag with
		// acquire also sees the new address.
		memcpy(dev->mac, mac, 6);
		__atomic_store_n(&dev->broadcast_rarp, uint16_t(1), __ATOMIC_RELEASE);
		break;
	}
	case VHOST_USER_NET_SET_MTU:
		// 68 and 65535 are themselves accepted, and the upper bound keeps the value within the
		// 16-bit dev->mtu.
		if (msg->payload.u64 < 68 || msg->payload.u64 > 65535) {
			VC_LOG(ERR, "Invalid MTU size (%" PRIu64 ")\n", msg->payload.u64);
			r = RESULT_ERR;
		} else {
			dev->mtu = uint16_t(msg->payload.u64);
		}
		break;
	case VHOST_USER_SET_SLAVE_REQ_FD: {
		int sfd = msg->fds[0];
		if (sfd < 0) {
			VC_LOG(ERR, "Invalid file descriptor for slave channel (%d)\n", sfd);
			r = RESULT_ERR;
		} else {
			// The old channel is closed only when a usable replacement has arrived.
			if (dev->slave_req_fd >= 0)
				close(dev->slave_req_fd);
			dev->slave_req_fd = take_fd(msg);
		}
		break;
	}
	case VHOST_USER_IOTLB_MSG:
		r = iotlb_msg(dev, msg);
		break;
	default:
		r = RESULT_ERR;
		break;
	}
	(void)fd;
	return r;
}

/* The application's callbacks may wait for the bursts on the device (the
 * port's destroy_device does), and a burst in flight may wait for a ring
 * lock: so no callback runs while the handler holds the ring locks. What a
 * request tells the application is told before the locks are taken or
 * after they are released. */
void notify_before_locks(vhost_dev *dev, const vhost_msg *msg)
{
	switch (msg->request) {
	case VHOST_USER_RESET_OWNER:
		stop_device(dev);
		break;
	case VHOST_USER_SET_FEATURES: {
		uint64_t features = msg->payload.u64;
		// Repeats the check in set_features because that has not run yet: dev->features still
		// holds the old set, and the application should not hear of features about to be refused
		// or already in force.
		if (!(features & ~socket_features(dev)) && (dev->flags & VIRTIO_DEV_RUNNING) &&
		    dev->features != features && dev->notify_ops->features_update)
			dev->notify_ops->features_update(dev->vid, features);
		break;
	}
	default:
		break;
	}
}

void notify_after_locks(vhost_dev *dev, const vhost_msg *msg, int result)
{
	// Reads the index and state from the request payload, so it has to run before the handler
	// writes a status into it.
	if (msg->request == VHOST_USER_SET_VRING_ENABLE && result == RESULT_OK && dev->notify_ops->vring_state_changed)
		dev->notify_ops->vring_state_changed(dev->vid, uint16_t(msg->payload.state.index),
						     int(msg->payload.state.num));
}

} // namespace

// Maps all three parts of a ring or none. It returns dev either way, so callers see failure by the
// ring pointers staying null, and repeated calls on a mapped ring do nothing.
vhost_dev *translate_ring_addresses(vhost_dev *dev, int vq_index)
{
	vhost_vq *vq = dev->virtqueue[vq_index];
	if (vq->desc != nullptr && vq->avail != nullptr && vq->used != nullptr)
		return dev;
	/* Without a size the ring lengths below are meaningless. */
	if (vq->size == 0)
		return dev;
	const vhost_msg_vring_addr &a = vq->ring_addrs;
	uint64_t n = vq->size;
	struct {
		uint64_t addr, len, align;
		const char *what;
	} ring[3] = {
		{a.desc_user_addr, 16 * n, 16, "desc"},
		{a.avail_user_addr, 4 + 2 * n, 2, "avail"},
		{a.used_user_addr, 4 + 8 * n, 4, "used"},
	};
	uint64_t host[3] = {};
	bool iommu = has_feature(dev, VIRTIO_F_IOMMU_PLATFORM);
	for (int i = 0; i < 3; i++) {
		uint64_t len = ring[i].len;
		if (iommu) {
			read_guard g(vq->iotlb_lock);
			host[i] = vhost_user_iotlb_cache_find(vq, ring[i].addr, &len, VHOST_ACCESS_RW);
			if (host[i] == 0)
				vhost_user_iotlb_miss(dev, ring[i].addr + len, VHOST_ACCESS_RW);
		} else {
			host[i] = qva_to_vva(dev, ring[i].addr, &len);
		}
		// A part that is only partly mapped counts as a failure, since the ring is used as one
		// contiguous block. Alignment is checked again on the host address because the region's
		// file offset can shift it.
		if (host[i] == 0 || len != ring[i].len || host[i] % ring[i].align != 0) {
			ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_USER1, "VHOST_CONFIG: (%d) failed to map %s ring.\n", dev->vid,
				ring[i].what);
			return dev;
		}
	}
	// Set only after all three lookups succeeded, so a failed attempt never leaves a mix of old
	// and new pointers.
	vq->desc = reinterpret_cast<vring_desc *>(host[0]);
	vq->avail = reinterpret_cast<vring_avail *>(host[1]);
	vq->used = reinterpret_cast<vring_used *>(host[2]);
	// Starts from the current value so that, if the guarded read does not complete, the comparison
	// below finds no difference and the indexes stay.
	uint16_t used_idx = vq->last_used_idx;
	guest_access(dev, [&] { used_idx = __atomic_load_n(&vq->used->idx, __ATOMIC_ACQUIRE); });
	if (vq->last_used_idx != used_idx) {
		VC_LOG(WARNING,
		       "last_used_idx (%u) and vq->used->idx (%u) mismatches; some packets maybe resent for Tx and "
		       "dropped for Rx\n",
		       vq->last_used_idx, used_idx);
		// The index in guest memory wins: with last_used_idx 0 and used->idx 37, both local
		// indexes become 37 and entries before that are not processed again.
		vq->last_used_idx = used_idx;
		vq->last_avail_idx = used_idx;
	}
	vq->log_guest_addr = a.log_guest_addr;
	return dev;
}

// Returns -1 when the message cannot be read, names an unknown request or an unusable ring, or
// cannot be answered. A request that a handler refuses still returns 0; the refusal travels in the
// reply if one was asked for.
int vhost_user_msg_handler(int vid, int fd)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return -1;
	// Fetched on first use and required from here on, because the notification steps dereference
	// it without a check.
	if (dev->notify_ops == nullptr) {
		dev->notify_ops = vhost_driver_callback_get(dev->ifname);
		if (dev->notify_ops == nullptr) {
			VC_LOG(ERR, "failed to get callback ops for driver %s\n", dev->ifname);
			return -1;
		}
	}
	vhost_msg msg;
	// A failed receive has already closed its descriptors, so the sweep can be armed after these
	// early returns.
	int ret = vhost_msg_recv(fd, &msg);
	if (ret == 0) {
		VC_LOG(INFO, "vhost peer closed\n");
		return -1;
	}
	if (ret < 0) {
		VC_LOG(ERR, "vhost read message failed\n");
		return -1;
	}
	/* Whatever descriptors the request does not take over are closed. */
	auto sweep = scope_exit([&] { vhost_msg_close_fds(&msg); });
	// Has to come before the name table is indexed with the request.
	if (msg.request >= VHOST_USER_MAX) {
		VC_LOG(ERR, "vhost read incorrect message\n");
		return -1;
	}
	ovx_log(msg.request == VHOST_USER_IOTLB_MSG ? OVX_LOG_DEBUG : OVX_LOG_INFO, OVX_LOGTYPE_USER1,
		"VHOST_CONFIG: read message %s\n", vhost_message_str[msg.request]);

	int64_t vidx = ring_index(&msg);
	bool answered = false;
	int result;
	// The message was consumed whole, so the stream is still in step, and a short payload is
	// refused with a status instead of dropping the connection.
	if (msg.size < payload_needed(msg.request)) {
		VC_LOG(ERR, "(%d) %s: payload of %u bytes is too short\n", vid, vhost_message_str[msg.request],
		       msg.size);
		result = RESULT_ERR;
	} else {
		// ring_index read the payload before its length was checked, so its result is used only
		// once the length is known to suffice.
		if (vidx >= 0 && msg.size >= payload_needed(msg.request)) {
			if (vidx >= int64_t(VHOST_MAX_VRING)) {
				VC_LOG(ERR, "invalid vring index: %u\n", unsigned(vidx));
				VC_LOG(ERR, "failed to alloc queue\n");
				return -1;
			}
			// A ring is created by the first request that names it. This has to happen before the
			// locks are taken, since lock and unlock must walk the same set of rings.
			if (dev->virtqueue[vidx] == nullptr && alloc_vring_queue(dev, uint32_t(vidx)) < 0) {
				VC_LOG(ERR, "failed to alloc queue\n");
				return -1;
			}
		}
		bool lock = takes_all_locks(msg.request);
		notify_before_locks(dev, &msg);
		if (lock)
			for_each_vq(dev, [](unsigned, vhost_vq *vq) { ovx_spinlock_lock(&vq->access_lock); });
		result = msg.request == VHOST_USER_NONE ? RESULT_ERR : apply(dev, &msg, fd, &answered);
		if (lock)
			for_each_vq(dev, [](unsigned, vhost_vq *vq) { ovx_spinlock_unlock(&vq->access_lock); });
		notify_after_locks(dev, &msg, result);
	}
	// Requests with an answer of their own send it whether or not the peer set the need-reply
	// flag. The rest send 0 for success or 1 for failure, and only on demand.
	if (answered) {
		if (send_reply(fd, &msg) < 0)
			return -1;
	} else if (msg.flags & VHOST_USER_NEED_REPLY) {
		reply_u64(&msg, result == RESULT_OK ? 0 : 1);
		if (send_reply(fd, &msg) < 0)
			return -1;
	}

	// Any message can supply the last missing piece, so readiness is tested after each one. If
	// new_device refuses, RUNNING stays clear and the next message tries again, while READY keeps
	// the log line from repeating.
	if (!(dev->flags & VIRTIO_DEV_RUNNING) && virtio_is_ready(dev)) {
		if (!(dev->flags & VIRTIO_DEV_READY)) {
			VC_LOG(INFO, "virtio is now ready for processing.\n");
			if (dev->dequeue_zero_copy)
				VC_LOG(INFO, "dequeue zero copy is enabled\n");
		}
		dev->flags |= VIRTIO_DEV_READY;
		if (dev->notify_ops->new_device(dev->vid) == 0)
			dev->flags |= VIRTIO_DEV_RUNNING;
	}
	return 0;
}

} // namespace ovx::vhost
