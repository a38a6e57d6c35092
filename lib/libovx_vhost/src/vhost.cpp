/* vhost devices and virtqueues: the table, their life, address
 * translation, the dirty log and the application's accessors. */
#include <errno.h>
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ovx_cxx.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_vhost_dev.h"

namespace ovx::vhost {

namespace {

// Indexed by vid. Writers change a slot under vhost_devices_lock, while find_device reads it
// without the lock, so a slot is written with a release store and read with an acquire load.
vhost_dev *vhost_devices[MAX_VHOST_DEVICE];
pthread_mutex_t vhost_devices_lock = PTHREAD_MUTEX_INITIALIZER;

// Brings a ring record to its empty state. The memset also wipes the IOTLB pool, its indexes and
// the array pointers, so on a ring already in use release_vq_state must run first, as reset_device
// does, or those allocations are lost.
void init_vring_queue(vhost_vq *vq, bool keep_call)
{
	// Read before the memset erases it; the value is used only when keep_call is set, which lets
	// the call descriptor outlive a device reset.
	int callfd = vq->callfd;
	memset(vq, 0, sizeof(*vq));
	vq->kickfd = VIRTIO_UNINITIALIZED_EVENTFD;
	vq->callfd = keep_call ? callfd : VIRTIO_UNINITIALIZED_EVENTFD;
	ovx_spinlock_init(&vq->access_lock);
	ovx_rwlock_init(&vq->iotlb_lock);
	ovx_rwlock_init(&vq->iotlb_pending_lock);
	TAILQ_INIT(&vq->iotlb_list);
	TAILQ_INIT(&vq->iotlb_pending_list);
	TAILQ_INIT(&vq->zmbuf_list);
}

/* First region holding [a, ...) by the chosen base address. */
template <uint64_t ovx_vhost_region::*Base> uint64_t region_to_vva(vhost_dev *dev, uint64_t a, uint64_t *len)
{
	if (dev->mem == nullptr) {
		*len = 0;
		return 0;
	}
	// *len is cut to what the region still holds, so a caller that needs the whole range must
	// compare it afterwards. With base 0x1000, size 0x1000, a = 0x1800 and *len = 0x1000, the
	// offset is 0x800, *len becomes 0x800 and the result is host_user_addr + 0x800. Testing a -
	// base < size avoids computing base + size, which could wrap.
	for (uint32_t i = 0; i < dev->mem->nregions; i++) {
		const ovx_vhost_region &r = dev->mem->regions[i];
		uint64_t base = r.*Base;
		if (a >= base && a - base < r.size) {
			uint64_t off = a - base;
			if (*len > r.size - off)
				*len = r.size - off;
			return r.host_user_addr + off;
		}
	}
	*len = 0;
	return 0;
}

/*
 * Guest memory is a file the front end keeps: it may shrink it at any
 * time, and then a load or store in the lost range raises SIGBUS. Refusing
 * files that are not sealed against shrinking would refuse the ordinary
 * monitors (a file-backed guest memory on hugetlbfs or tmpfs cannot be
 * sealed at all, and memfd backends may run without seals), so instead
 * every access to guest memory runs under this guard: the fault is turned
 * into a jump back to the guard, which marks the device broken.
 */
struct guest_guard {
	// Guards live on the stack of guest_access_call and form a per-thread chain through prev, so a
	// guarded call may run inside another and the outer guard is active again when the inner one
	// ends.
	sigjmp_buf jb;
	vhost_dev *dev;
	guest_guard *prev;
};
thread_local guest_guard *active_guard;
struct sigaction prev_sigbus;
pthread_once_t guard_once = PTHREAD_ONCE_INIT;

bool in_range(uintptr_t a, uintptr_t base, uint64_t len) { return a >= base && a - base < len; }

/* Only the device's own mappings: a fault anywhere else is not ours. */
bool in_guest_mapping(const vhost_dev *dev, uintptr_t a)
{
	// The whole mapping is tested, from log_addr over log_map_size, and not just the part in use.
	// The handler calls this, so it must stay limited to plain reads, with no locks or allocation.
	if (dev->log_addr != 0 && in_range(a, uintptr_t(dev->log_addr), dev->log_map_size))
		return true;
	const ovx_vhost_mem_table *mem = dev->mem;
	for (uint32_t i = 0; mem != nullptr && i < mem->nregions; i++)
		if (mem->regions[i].host_user_addr != 0 &&
		    in_range(a, uintptr_t(mem->regions[i].mmap_addr), mem->regions[i].mmap_size))
			return true;
	return false;
}

void sigbus_handler(int sig, siginfo_t *si, void *uc)
{
	// A SIGBUS raised by a memory access is delivered to the thread that made it, so the
	// thread-local guard belongs to the faulting access. Without a guard, or with an address
	// outside the device's mappings, the signal passes to the handler installed before this one.
	guest_guard *g = active_guard;
	if (g != nullptr && in_guest_mapping(g->dev, uintptr_t(si->si_addr)))
		siglongjmp(g->jb, 1);
	// SA_SIGINFO decides which member of the saved action is valid. A previous SIG_IGN is handled
	// like SIG_DFL: returning with nothing changed would only repeat the faulting access forever.
	if (prev_sigbus.sa_flags & SA_SIGINFO) {
		if (prev_sigbus.sa_sigaction != nullptr) {
			prev_sigbus.sa_sigaction(sig, si, uc);
			return;
		}
	} else if (prev_sigbus.sa_handler != SIG_DFL && prev_sigbus.sa_handler != SIG_IGN) {
		prev_sigbus.sa_handler(sig);
		return;
	}
	/* The faulting access runs again and ends the process as it would
	 * have without us. */
	signal(sig, SIG_DFL);
}

void install_sigbus()
{
	struct sigaction sa = {};
	sa.sa_sigaction = sigbus_handler;
	/* Not blocked in the handler: the jump out does not restore a mask. */
	sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
	sigemptyset(&sa.sa_mask);
	if (sigaction(SIGBUS, &sa, &prev_sigbus) < 0)
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: cannot guard guest memory accesses\n");
}

vhost_limits limits_table[1024];
pthread_mutex_t limits_lock = PTHREAD_MUTEX_INITIALIZER;

vhost_dev *find_device(int vid)
{
	// The range check comes first because vid is supplied by the caller and indexes the table
	// directly. Unlike get_device, this lookup logs nothing.
	if (vid < 0 || vid >= MAX_VHOST_DEVICE)
		return nullptr;
	return __atomic_load_n(&vhost_devices[vid], __ATOMIC_ACQUIRE);
}

} // namespace

void guest_guard_install()
{
	// Installing twice would save our own handler in prev_sigbus, and the handler would then call
	// itself for a foreign fault; pthread_once rules that out.
	pthread_once(&guard_once, install_sigbus);
}

// Runs fn(ctx) and returns false if a guest memory fault cut it short. The jump leaves fn in the
// middle: no destructors run and no locks taken inside it are released, so fn must hold neither
// when it touches guest memory. Results it had already written stay as they are.
bool guest_access_call(vhost_dev *dev, void (*fn)(void *), void *ctx)
{
	guest_guard g;
	g.dev = dev;
	g.prev = active_guard;
	// The second argument is 0, so no signal mask is saved; this fits SA_NODEFER, which leaves
	// SIGBUS unblocked in the handler. A non-zero return means the handler jumped here, and the
	// previous guard must be put back because the normal exit below was skipped.
	if (sigsetjmp(g.jb, 0) != 0) {
		active_guard = g.prev;
		__atomic_fetch_add(&dev->nr_guest_faults, 1, __ATOMIC_RELAXED);
		// The exchange lets only the call that first marks the device broken write the message,
		// while nr_guest_faults above counts each fault.
		if (__atomic_exchange_n(&dev->broken, 1, __ATOMIC_ACQ_REL) == 0)
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1,
				"VHOST_DATA: (%d) guest memory fault: the front end shrank its memory; device stopped\n",
				dev->vid);
		return false;
	}
	// Published only after sigsetjmp has filled jb, since the handler may jump as soon as it sees
	// the guard. The signal fences keep the compiler from moving fn's memory accesses outside the
	// span in which the guard is active.
	active_guard = &g;
	__atomic_signal_fence(__ATOMIC_SEQ_CST);
	fn(ctx);
	__atomic_signal_fence(__ATOMIC_SEQ_CST);
	active_guard = g.prev;
	return true;
}

// Finds the limits kept for a socket path, or with create claims the first free slot. The table is
// static and slots are not given back here, so the pointer remains valid after the lock is
// dropped. Null means the path is null or too long, is unknown without create, or the table is
// full.
vhost_limits *vhost_limits_of(const char *path, bool create)
{
	if (path == nullptr || strlen(path) >= sizeof(limits_table[0].path))
		return nullptr;
	mutex_guard g(limits_lock);
	vhost_limits *free_slot = nullptr;
	// The scan goes on after a free slot is found, because the path may still be in a later one;
	// stopping early could give one path two entries.
	for (vhost_limits &l : limits_table) {
		if (l.path[0] == '\0') {
			if (free_slot == nullptr)
				free_slot = &l;
		} else if (strcmp(l.path, path) == 0) {
			return &l;
		}
	}
	if (!create || free_slot == nullptr)
		return nullptr;
	snprintf(free_slot->path, sizeof(free_slot->path), "%s", path);
	return free_slot;
}

vhost_dev *get_device(int vid)
{
	vhost_dev *dev = find_device(vid);
	if (dev == nullptr)
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: (%d) device not found.\n", vid);
	return dev;
}

// Takes the lowest free slot as the vid: with 0 and 2 in use the new device is 1. Numbers are
// therefore reused once a device is destroyed. The fields set here are written before the release
// store, so a reader that finds the pointer also sees them.
int vhost_new_device()
{
	auto *dev = static_cast<vhost_dev *>(calloc(1, sizeof(vhost_dev)));
	if (dev == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: Failed to allocate memory for new dev.\n");
		return -1;
	}
	mutex_guard g(vhost_devices_lock);
	for (int i = 0; i < MAX_VHOST_DEVICE; i++) {
		if (vhost_devices[i] != nullptr)
			continue;
		dev->vid = i;
		dev->slave_req_fd = -1;
		__atomic_store_n(&vhost_devices[i], dev, __ATOMIC_RELEASE);
		return i;
	}
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: Failed to find a free slot for new device.\n");
	free(dev);
	return -1;
}

void vhost_set_ifname(int vid, const char *if_name, unsigned if_len)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return;
	// strncpy adds no terminator when the name fills the buffer, so the last byte is set
	// separately. The limits are looked up by the stored name, which ties the device to values set
	// for its socket path.
	unsigned len = if_len < sizeof(dev->ifname) ? if_len : unsigned(sizeof(dev->ifname));
	strncpy(dev->ifname, if_name, len);
	dev->ifname[sizeof(dev->ifname) - 1] = '\0';
	dev->limits = vhost_limits_of(dev->ifname, true);
}

void vhost_enable_dequeue_zero_copy(int vid)
{
	vhost_dev *dev = get_device(vid);
	if (dev != nullptr)
		dev->dequeue_zero_copy = 1;
}

int alloc_vring_queue(vhost_dev *dev, uint32_t vring_idx)
{
	if (vring_idx >= VHOST_MAX_VRING)
		return -1;
	// aligned_alloc wants a size that is a multiple of the alignment, hence the rounding up: with
	// 64-byte lines, 130 bytes become 192.
	auto *vq = static_cast<vhost_vq *>(aligned_alloc(OVX_CACHE_LINE_SIZE,
							   (sizeof(vhost_vq) + OVX_CACHE_LINE_MASK) & ~size_t(OVX_CACHE_LINE_MASK)));
	if (vq == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: Failed to allocate memory for vring:%u.\n",
			vring_idx);
		return -1;
	}
	init_vring_queue(vq, false);
	/* The node pool exists only once the IOMMU feature is negotiated, so
	 * that a peer naming many rings cannot use up the process's zones. */
	dev->virtqueue[vring_idx] = vq;
	if (has_feature(dev, VIRTIO_F_IOMMU_PLATFORM))
		vhost_user_iotlb_init(dev, int(vring_idx));
	dev->nr_vring++;
	return 0;
}

// Points each segment's buffer back at the room behind its own header and private area. This must
// happen before the mbuf is freed: the pool hands it out again, and the next user would otherwise
// write through the address left by zero copy.
void zcopy_restore_mbuf(ovx_mbuf *m)
{
	for (; m != nullptr; m = m->next) {
		uint32_t hdr = OVX_MBUF_HDR_SIZE + m->priv_size;
		m->buf_addr = reinterpret_cast<char *>(m) + hdr;
		m->buf_iova = ovx_mbuf_data_iova_of(m, hdr);
		m->buf_len = ovx_pktmbuf_data_room_size(m->pool);
	}
}

void free_vq_arrays(vhost_dev *, vhost_vq *vq)
{
	// Slots still on the list hold mbufs, so they are emptied before the zmbufs array that
	// contains them is freed. Pointers and counts are cleared as well, which makes a second call
	// harmless and lets vq_is_usable report the ring as unusable.
	zcopy_slot *s;
	while ((s = TAILQ_FIRST(&vq->zmbuf_list)) != nullptr) {
		TAILQ_REMOVE(&vq->zmbuf_list, s, next);
		zcopy_restore_mbuf(s->mbuf);
		ovx_pktmbuf_free(s->mbuf);
		s->mbuf = nullptr;
		s->in_use = 0;
	}
	vq->nr_zmbuf = 0;
	free(vq->zmbufs);
	vq->zmbufs = nullptr;
	vq->zmbuf_size = 0;
	free(vq->shadow_used_ring);
	vq->shadow_used_ring = nullptr;
	free(vq->batch_copy_elems);
	vq->batch_copy_elems = nullptr;
}

/* What a ring holds besides its record: the arrays of its size and its
 * IOTLB cache. */
void release_vq_state(vhost_dev *dev, vhost_vq *vq)
{
	free_vq_arrays(dev, vq);
	vhost_user_iotlb_destroy(vq);
}

void stop_device(vhost_dev *dev)
{
	if (dev->flags & VIRTIO_DEV_RUNNING) {
		// The flag is cleared before the callback, so a repeated stop does not tell the
		// application twice.
		dev->flags &= ~VIRTIO_DEV_RUNNING;
		dev->notify_ops->destroy_device(dev->vid);
	}
}

void reset_device(vhost_dev *dev)
{
	dev->features = 0;
	dev->protocol_features = 0;
	dev->flags = 0;
	for (unsigned i = 0; i < VHOST_MAX_VRING; i++) {
		vhost_vq *vq = dev->virtqueue[i];
		if (vq == nullptr)
			continue;
		// The order matters: init_vring_queue zeroes the record, including the pointers that
		// release_vq_state needs to free.
		release_vq_state(dev, vq);
		init_vring_queue(vq, true);
	}
}

void vhost_backend_cleanup(vhost_dev *dev)
{
	if (dev->mem != nullptr) {
		for (uint32_t i = 0; i < dev->mem->nregions; i++) {
			ovx_vhost_region &r = dev->mem->regions[i];
			// A zero host_user_addr marks a region that was not mapped. The unmapping uses
			// mmap_addr and mmap_size, the bounds of the mapping itself, rather than the region's
			// translated address.
			if (r.host_user_addr != 0) {
				munmap(r.mmap_addr, r.mmap_size);
				close(r.fd);
			}
		}
		free(dev->mem);
		dev->mem = nullptr;
	}
	free(dev->guest_pages);
	dev->guest_pages = nullptr;
	dev->nr_guest_pages = 0;
	dev->max_guest_pages = 0;
	if (dev->log_addr != 0) {
		munmap(reinterpret_cast<void *>(dev->log_addr), dev->log_map_size);
		// vhost_log_write returns early on a zero log_base, so clearing these fields stops logging
		// into the unmapped area.
		dev->log_addr = 0;
		dev->log_base = 0;
		dev->log_size = 0;
		dev->log_map_size = 0;
	}
	if (dev->slave_req_fd >= 0) {
		close(dev->slave_req_fd);
		dev->slave_req_fd = -1;
	}
}

// With destroy zero the call descriptors stay open, while the kick descriptors are closed in both
// cases.
void cleanup_device(vhost_dev *dev, int destroy)
{
	vhost_backend_cleanup(dev);
	for (unsigned i = 0; i < VHOST_MAX_VRING; i++) {
		vhost_vq *vq = dev->virtqueue[i];
		if (vq == nullptr)
			continue;
		/* The rings pointed into the memory just unmapped. */
		vq->desc = nullptr;
		vq->avail = nullptr;
		vq->used = nullptr;
		vq->access_ok = 0;
		if (vq->kickfd >= 0)
			close(vq->kickfd);
		vq->kickfd = VIRTIO_UNINITIALIZED_EVENTFD;
		if (destroy && vq->callfd >= 0) {
			close(vq->callfd);
			vq->callfd = VIRTIO_UNINITIALIZED_EVENTFD;
		}
	}
}

void vhost_destroy_device(int vid)
{
	vhost_dev *dev = find_device(vid);
	if (dev == nullptr)
		return;
	// The application is told to stop before anything is unmapped or freed, since it may still be
	// working on the rings. The table slot is cleared last, before the record is freed, so the vid
	// cannot be reused while teardown is under way.
	stop_device(dev);
	cleanup_device(dev, 1);
	for (unsigned i = 0; i < VHOST_MAX_VRING; i++) {
		vhost_vq *vq = dev->virtqueue[i];
		if (vq == nullptr)
			continue;
		release_vq_state(dev, vq);
		free(vq);
		dev->virtqueue[i] = nullptr;
	}
	mutex_guard g(vhost_devices_lock);
	__atomic_store_n(&vhost_devices[vid], nullptr, __ATOMIC_RELEASE);
	free(dev);
}

uint64_t qva_to_vva(vhost_dev *dev, uint64_t qva, uint64_t *len)
{
	return region_to_vva<&ovx_vhost_region::guest_user_addr>(dev, qva, len);
}

uint64_t gpa_to_vva(vhost_dev *dev, uint64_t gpa, uint64_t *len)
{
	return region_to_vva<&ovx_vhost_region::guest_phys_addr>(dev, gpa, len);
}

uint64_t gpa_to_hpa(vhost_dev *dev, uint64_t gpa, uint64_t size)
{
	// A match needs the range to lie inside one entry, because neighbouring guest pages need not
	// be neighbours in host physical memory. 0 means no translation was found.
	for (uint32_t i = 0; i < dev->nr_guest_pages; i++) {
		const guest_page_map &p = dev->guest_pages[i];
		if (gpa >= p.guest_phys_addr && gpa - p.guest_phys_addr < p.size &&
		    size < p.size - (gpa - p.guest_phys_addr))
			return p.host_phys_addr + (gpa - p.guest_phys_addr);
	}
	return 0;
}

bool vq_is_usable(const vhost_vq *vq)
{
	// The size alone is not enough: the arrays are allocated separately and free_vq_arrays drops
	// them without touching size.
	return vq != nullptr && vq->size != 0 && vq->shadow_used_ring != nullptr &&
	       vq->batch_copy_elems != nullptr;
}

// Sets the three ring pointers, or returns -1 if one cannot be translated yet. With the IOMMU
// feature the caller must hold iotlb_lock for reading: on a miss __vhost_iova_to_vva releases it,
// asks the front end and takes it again, so a later attempt can succeed.
int vring_translate(vhost_dev *dev, vhost_vq *vq)
{
	uint32_t size = vq->size;
	if (!has_feature(dev, VIRTIO_F_IOMMU_PLATFORM)) {
		/* The pointers may have been dropped by a new ring address or
		 * memory table since the message handler last translated. */
		for (unsigned i = 0; i < VHOST_MAX_VRING; i++) {
			if (dev->virtqueue[i] == vq) {
				translate_ring_addresses(dev, int(i));
				break;
			}
		}
		if (vq->desc == nullptr || vq->avail == nullptr || vq->used == nullptr)
			return -1;
		vq->access_ok = 1;
		return 0;
	}
	// Lengths follow the split ring layout; for 256 entries they are 4096, 516 and 2052 bytes.
	struct {
		uint64_t addr;
		uint64_t len;
		uint64_t align;
	} ring[3] = {
		{vq->ring_addrs.desc_user_addr, uint64_t(16) * size, 16},
		{vq->ring_addrs.avail_user_addr, 4 + uint64_t(2) * size, 2},
		{vq->ring_addrs.used_user_addr, 4 + uint64_t(8) * size, 4},
	};
	// Host addresses are collected first and stored only when all three have passed, so a failure
	// on the last ring does not leave a mix of new and old pointers.
	uint64_t host[3];
	for (int i = 0; i < 3; i++) {
		uint64_t len = ring[i].len;
		host[i] = __vhost_iova_to_vva(dev, vq, ring[i].addr, &len, VHOST_ACCESS_RW);
		if (host[i] == 0 || len != ring[i].len || host[i] % ring[i].align != 0)
			return -1;
	}
	vq->desc = reinterpret_cast<vring_desc *>(host[0]);
	vq->avail = reinterpret_cast<vring_avail *>(host[1]);
	vq->used = reinterpret_cast<vring_used *>(host[2]);
	vq->access_ok = 1;
	return 0;
}

void vring_invalidate(vhost_dev *dev, vhost_vq *vq)
{
	// Read once, so that taking and releasing the lock rest on the same answer. The write lock
	// waits for threads using the ring pointers under the read lock; a thread already holding
	// iotlb_lock must not call this.
	bool iommu = has_feature(dev, VIRTIO_F_IOMMU_PLATFORM);
	if (iommu)
		ovx_rwlock_write_lock(&vq->iotlb_lock);
	vq->desc = nullptr;
	vq->avail = nullptr;
	vq->used = nullptr;
	vq->access_ok = 0;
	if (iommu)
		ovx_rwlock_write_unlock(&vq->iotlb_lock);
}

void vhost_log_write(vhost_dev *dev, uint64_t addr, uint64_t len)
{
	if (!has_feature(dev, VHOST_F_LOG_ALL) || dev->log_base == 0 || len == 0)
		return;
	// One log byte covers 8 pages, or 32768 bytes. With log_size 1, a last address of 32767 is
	// accepted and 32768 is refused. A range that wraps past the top of the address space gives
	// last < addr and is dropped whole.
	uint64_t last = addr + len - 1;
	if (last < addr || dev->log_size <= last / (4096 * 8))
		return;
	auto *log = reinterpret_cast<uint8_t *>(dev->log_base);
	// The data written to guest memory must be visible before its dirty bit, or the reader of the
	// log could copy the old page and clear the bit. Page 9 sets bit 1 of byte 1; the atomic OR
	// keeps bits set by others in the same byte.
	__atomic_thread_fence(__ATOMIC_RELEASE);
	for (uint64_t page = addr / 4096; page <= last / 4096; page++)
		__atomic_fetch_or(&log[page / 8], uint8_t(1u << (page % 8)), __ATOMIC_SEQ_CST);
}

void vhost_log_used_vring(vhost_dev *dev, vhost_vq *vq, uint64_t offset, uint64_t len)
{
	vhost_log_write(dev, vq->log_guest_addr + offset, len);
}

} // namespace ovx::vhost

using namespace ovx::vhost;

extern "C" {

int ovx_vhost_get_mtu(int vid, uint16_t *mtu)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return -ENODEV;
	if (!(dev->flags & VIRTIO_DEV_READY))
		return -EAGAIN;
	if (!has_feature(dev, VIRTIO_NET_F_MTU))
		return -ENOTSUP;
	*mtu = dev->mtu;
	return 0;
}

int ovx_vhost_get_numa_node(int)
{
	return -1;
}

uint32_t ovx_vhost_get_queue_num(int vid)
{
	vhost_dev *dev = get_device(vid);
	// Two rings make a queue pair, and an odd ring is not counted: 5 rings give 2.
	return dev == nullptr ? 0 : dev->nr_vring / 2;
}

uint16_t ovx_vhost_get_vring_num(int vid)
{
	vhost_dev *dev = get_device(vid);
	return dev == nullptr ? 0 : uint16_t(dev->nr_vring);
}

int ovx_vhost_get_ifname(int vid, char *buf, size_t len)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || buf == nullptr || len == 0)
		return -1;
	if (len > sizeof(dev->ifname))
		len = sizeof(dev->ifname);
	strncpy(buf, dev->ifname, len);
	buf[len - 1] = '\0';
	return 0;
}

int ovx_vhost_get_negotiated_features(int vid, uint64_t *features)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return -1;
	*features = dev->features;
	return 0;
}

int ovx_vhost_get_mem_table(int vid, struct ovx_vhost_mem_table **mem)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || dev->mem == nullptr)
		return -1;
	// The copy is one block, header and regions together, which the caller frees. Only the table
	// is copied: its addresses and descriptors still belong to the device and end with its
	// mappings.
	size_t size = sizeof(ovx_vhost_mem_table) + sizeof(ovx_vhost_region) * dev->mem->nregions;
	auto *m = static_cast<ovx_vhost_mem_table *>(malloc(size));
	if (m == nullptr)
		return -1;
	memcpy(m, dev->mem, size);
	*mem = m;
	return 0;
}

int ovx_vhost_get_vhost_vring(int vid, uint16_t vring_idx, struct ovx_vhost_vring_view *vring)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || vring_idx >= VHOST_MAX_VRING || dev->virtqueue[vring_idx] == nullptr)
		return -1;
	vhost_vq *vq = dev->virtqueue[vring_idx];
	// A snapshot of the current values: the ring pointers are null while the ring is not
	// translated and go stale when it is invalidated.
	vring->desc = vq->desc;
	vring->avail = vq->avail;
	vring->used = vq->used;
	vring->log_guest_addr = vq->log_guest_addr;
	vring->callfd = vq->callfd;
	vring->kickfd = vq->kickfd;
	vring->size = uint16_t(vq->size);
	return 0;
}

uint16_t ovx_vhost_avail_entries(int vid, uint16_t queue_id)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || queue_id >= VHOST_MAX_VRING)
		return 0;
	vhost_vq *vq = dev->virtqueue[queue_id];
	if (vq == nullptr || !vq->enabled || vq->avail == nullptr || dev->broken)
		return 0;
	uint16_t n = 0;
	// The indexes run freely over 16 bits, so the cast makes the difference right across a wrap:
	// idx 2 with last_used_idx 65534 gives 4. If the access faults, n keeps its 0.
	guest_access(dev, [&] { n = uint16_t(__atomic_load_n(&vq->avail->idx, __ATOMIC_ACQUIRE) - vq->last_used_idx); });
	return n <= vq->size ? n : 0;
}

int ovx_vhost_enable_guest_notification(int vid, uint16_t queue_id, int enable)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || queue_id >= VHOST_MAX_VRING)
		return -1;
	// Only switching notifications off is supported. That call returns 0 even when the used ring
	// is absent and no flag was written.
	if (enable) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: guest notification isn't supported.\n");
		return -1;
	}
	vhost_vq *vq = dev->virtqueue[queue_id];
	if (vq == nullptr)
		return -1;
	/* The used ring may not be translated yet; the flag is a hint. */
	if (vq->used != nullptr && !dev->broken)
		guest_access(dev, [&] { __atomic_store_n(&vq->used->flags, VRING_USED_F_NO_NOTIFY, __ATOMIC_RELAXED); });
	return 0;
}

void ovx_vhost_log_write(int vid, uint64_t addr, uint64_t len)
{
	vhost_dev *dev = get_device(vid);
	if (dev != nullptr)
		vhost_log_write(dev, addr, len);
}

void ovx_vhost_log_used_vring(int vid, uint16_t vring_idx, uint64_t offset, uint64_t len)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || vring_idx >= VHOST_MAX_VRING || dev->virtqueue[vring_idx] == nullptr)
		return;
	vhost_log_used_vring(dev, dev->virtqueue[vring_idx], offset, len);
}

uint32_t ovx_vhost_rx_queue_count(int vid, uint16_t qid)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return 0;
	// Odd rings are the ones the guest transmits on, so they are what the host receives from; even
	// ones are refused.
	if ((qid & 1) == 0 || qid >= VHOST_MAX_VRING || dev->virtqueue[qid] == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_DATA: (%d) %s: invalid virtqueue idx %d.\n", dev->vid,
			"ovx_vhost_rx_queue_count", qid);
		return 0;
	}
	vhost_vq *vq = dev->virtqueue[qid];
	if (!vq->enabled || vq->avail == nullptr || dev->broken)
		return 0;
	uint16_t n = 0;
	// Counts from last_avail_idx, whereas ovx_vhost_avail_entries counts from last_used_idx.
	guest_access(dev, [&] { n = uint16_t(__atomic_load_n(&vq->avail->idx, __ATOMIC_ACQUIRE) - vq->last_avail_idx); });
	/* A count beyond the ring is a broken ring, not packets. */
	return n <= vq->size ? n : 0;
}

int ovx_vhost_driver_set_max_mem(const char *path, uint64_t bytes)
{
	// Limits are keyed by path and not by device, so they can be set before any connection exists.
	vhost_limits *l = vhost_limits_of(path, true);
	if (l == nullptr)
		return -EINVAL;
	__atomic_store_n(&l->max_mem, bytes, __ATOMIC_RELAXED);
	return 0;
}

int ovx_vhost_driver_set_max_pkt_len(const char *path, uint32_t len)
{
	vhost_limits *l = vhost_limits_of(path, true);
	if (l == nullptr)
		return -EINVAL;
	__atomic_store_n(&l->max_pkt_len, len, __ATOMIC_RELAXED);
	return 0;
}

int ovx_vhost_get_vring_errors(int vid, uint16_t vring_idx, struct ovx_vhost_vring_errors *out)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr || out == nullptr || vring_idx >= VHOST_MAX_VRING || dev->virtqueue[vring_idx] == nullptr)
		return -EINVAL;
	const vhost_vq *vq = dev->virtqueue[vring_idx];
	out->oversized = __atomic_load_n(&vq->nr_oversized, __ATOMIC_RELAXED);
	out->broken_ring = __atomic_load_n(&vq->nr_broken_ring, __ATOMIC_RELAXED);
	// Faults are counted per device, so each of its rings reports the same number here, while the
	// other two counters are the ring's own.
	out->guest_faults = __atomic_load_n(&dev->nr_guest_faults, __ATOMIC_RELAXED);
	return 0;
}

} // extern "C"
