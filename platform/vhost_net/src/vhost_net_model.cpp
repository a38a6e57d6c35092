/*
 * The vhost-net stand-in: one instance per open descriptor, each with a
 * receive and a transmit ring and a worker thread that moves frames between
 * those rings and the tap queue attached as their backend.
 */
#include "vhost_net_model.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <linux/if_tun.h>
#include <net/if.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "ovx_devfile.h"
#include "ovx_log.h"

namespace {

#define MODEL_LOG(fmt, ...) ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "vhost_net_model: " fmt "\n", ##__VA_ARGS__)

/* ---- the ring layout, as the model reads it ---------------------------- */

struct desc_rec {
	// Guest address of the buffer, or of an indirect table. Either way it goes through gpa_to_va
	// before use, unlike the ring addresses, which are user addresses already.
	uint64_t addr;
	uint32_t len;
	uint16_t flags;
	uint16_t next;
};
static_assert(sizeof(desc_rec) == 16 && offsetof(desc_rec, flags) == 12, "descriptor layout");
constexpr uint16_t DESC_NEXT = 1;
constexpr uint16_t DESC_WRITE = 2;
constexpr uint16_t DESC_INDIRECT = 4;
// Set by the driver in the avail flags while it wants no signal on the call descriptor;
// publish_used reads it after each batch.
constexpr uint16_t AVAIL_NO_INTERRUPT = 1;
/* avail: u16 flags, u16 idx, u16 ring[num]; used: u16 flags, u16 idx,
 * {u32 id, u32 len}[num]. */
constexpr size_t RING_HDR = 4;
constexpr size_t USED_ELEM = 8;
// SET_VRING_NUM refuses larger rings. With at most 32768 entries, a 16-bit index difference can
// still tell a full ring from an index that ran too far.
constexpr uint32_t MAX_RING = 32768;
/* Offset of num_buffers in the 12-byte virtio-net header. */
constexpr size_t HDR_NUM_BUFFERS = 10;
// A bit number, not a mask: do_rx shifts the feature word right by it.
constexpr unsigned F_MRG_RXBUF = 15;
/* The largest frame a tap hands over, with its header. */
constexpr size_t MAX_FRAME = 65536 + 12;
/* Descriptors one chain may span (an indirect table included). */
constexpr unsigned MAX_CHAIN = 1024;
/* How long the worker sleeps at most before it looks again. */
constexpr int POLL_MS = 50;

// num is the ring size for SET_VRING_NUM, but an avail index for the two VRING_BASE requests.
struct vring_state_arg {
	uint32_t index;
	uint32_t num;
};
// A negative fd detaches whatever descriptor the slot holds.
struct vring_file_arg {
	uint32_t index;
	int fd;
};
struct vring_addr_arg {
	uint32_t index;
	uint32_t flags;
	uint64_t desc_user_addr;
	uint64_t used_user_addr;
	uint64_t avail_user_addr;
	uint64_t log_guest_addr;
};
// Two 32-bit and four 64-bit fields make 40 bytes, the 0x28 size encoded in
// VHOST_NET_MODEL_SET_VRING_ADDR.
static_assert(sizeof(vring_addr_arg) == 40, "ring address argument");
struct mem_region {
	uint64_t guest_phys_addr;
	uint64_t memory_size;
	uint64_t userspace_addr;
	uint64_t flags_padding;
};
// The nregions mem_region records follow directly after this header in the caller's memory.
struct mem_table_hdr {
	uint32_t nregions;
	uint32_t padding;
};

// State of one ring. desc, avail and used are user addresses that set_addr has checked. kick, call
// and backend are duplicates the ring owns and must close.
struct ring {
	uint32_t num = 0;
	uint64_t desc = 0, avail = 0, used = 0;
	// Next avail entry to take and next used slot to fill. Both run freely over 16 bits and are
	// masked only when a slot is addressed.
	uint16_t last_avail = 0;
	uint16_t last_used = 0;
	int kick = -1;
	int call = -1;
	int backend = -1;
	// Once set, neither do_tx nor do_rx touches the ring until a new backend is attached or the
	// instance is reset.
	bool broken = false;
};

// One open descriptor. The worker reads the regions, features and rings without a lock, so ioctl
// code must stop it before changing them.
struct instance {
	vhost_net_model *model;
	int fd; /* what the caller holds */
	bool owned = false;
	uint64_t features = 0;
	std::vector<mem_region> regions;
	ring rings[2];
	// Length of the header in front of each tap frame, replaced by the tap's own value when a
	// backend is attached. Only a length of 12 has the num_buffers field.
	int hdr_size = 10;
	pthread_t worker{};
	bool worker_running = false;
	// Written by stop_worker to wake the worker out of poll and end it.
	int stop_fd = -1;
	/* One ioctl at a time; the worker is stopped while it runs. */
	std::mutex lock;
};

} // namespace

struct vhost_net_model {
	std::mutex lock;
	std::vector<instance *> instances;
	uint32_t max_regions = VHOST_NET_MODEL_MAX_REGIONS;
	// Atomic because the workers raise the counters without taking the model's lock.
	std::atomic<uint32_t> running{0};
	std::atomic<uint64_t> tx_frames{0}, rx_frames{0}, rx_dropped{0}, ring_errors{0}, features{0};
};

namespace {

vhost_net_model *installed;

/* ---- address translation ---------------------------------------------- */

/* The user address of [gpa, gpa + len), or 0 when no region holds it whole. */
uint8_t *gpa_to_va(const instance &in, uint64_t gpa, uint64_t len)
{
	for (const mem_region &r : in.regions) {
		// Written with subtractions so that a huge gpa or len cannot wrap round. With a region at
		// 0x1000 of size 0x1000, gpa 0x1800 and len 0x900 give 0x800 <= 0x700, so it is refused. A
		// buffer that spans two adjacent regions is refused too.
		if (gpa >= r.guest_phys_addr && len <= r.memory_size && gpa - r.guest_phys_addr <= r.memory_size - len)
			return reinterpret_cast<uint8_t *>(r.userspace_addr + (gpa - r.guest_phys_addr));
	}
	return nullptr;
}

// The same range test as gpa_to_va, on user addresses, which is how SET_VRING_ADDR names the ring
// parts.
bool uva_ok(const instance &in, uint64_t uva, uint64_t len)
{
	for (const mem_region &r : in.regions)
		if (uva >= r.userspace_addr && len <= r.memory_size && uva - r.userspace_addr <= r.memory_size - len)
			return true;
	return false;
}

uint16_t *avail_idx(const ring &r) { return reinterpret_cast<uint16_t *>(r.avail + 2); }
uint16_t *avail_flags(const ring &r) { return reinterpret_cast<uint16_t *>(r.avail); }
uint16_t avail_entry(const ring &r, uint16_t i)
{
	// The mask needs a power-of-two num, which SET_VRING_NUM enforces. With num 256, index 257
	// reads slot 1.
	return reinterpret_cast<const uint16_t *>(r.avail + RING_HDR)[i & (r.num - 1)];
}
uint16_t *used_idx(const ring &r) { return reinterpret_cast<uint16_t *>(r.used + 2); }
const desc_rec *desc_table(const ring &r) { return reinterpret_cast<const desc_rec *>(r.desc); }

// Fills the next used slot but leaves the shared index alone, so the driver does not see the entry
// until that index is stored. do_rx relies on this to take entries back.
void put_used(ring &r, uint16_t head, uint32_t len)
{
	auto *e = reinterpret_cast<uint32_t *>(r.used + RING_HDR + USED_ELEM * (r.last_used & (r.num - 1)));
	e[0] = head;
	e[1] = len;
	r.last_used++;
}

void publish_used(ring &r)
{
	// Release order makes the used entries visible before the index that announces them.
	__atomic_store_n(used_idx(r), r.last_used, __ATOMIC_RELEASE);
	// Keeps the flag load after the index store. Otherwise the driver could re-enable interrupts
	// and check the index just before the store, while the old flag is read here, and the signal
	// would be lost.
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (!(__atomic_load_n(avail_flags(r), __ATOMIC_RELAXED) & AVAIL_NO_INTERRUPT) && r.call >= 0) {
		const uint64_t one = 1;
		(void)!write(r.call, &one, sizeof(one));
	}
}

/* One buffer of a chain, in process memory. */
struct seg {
	uint8_t *p;
	uint32_t len;
	bool write;
};

/* The buffers of the chain at `head`, following an indirect table when the
 * head names one. false for a chain that leaves the memory table, loops or
 * nests tables. */
bool walk_chain(const instance &in, const ring &r, uint16_t head, std::vector<seg> &out)
{
	out.clear();
	const desc_rec *table = desc_table(r);
	uint32_t size = r.num;
	uint16_t i = head;
	if (table[i].flags & DESC_INDIRECT) {
		const desc_rec &d = table[i];
		// The table must be a whole number of 16-byte descriptors: 48 bytes hold three, 40 bytes
		// are refused.
		if (d.len == 0 || d.len % sizeof(desc_rec) != 0 || d.len / sizeof(desc_rec) > MAX_CHAIN)
			return false;
		table = reinterpret_cast<const desc_rec *>(gpa_to_va(in, d.addr, d.len));
		if (table == nullptr)
			return false;
		// From here on, next indexes the indirect table and is bounded by its size, no longer by
		// the ring's.
		size = d.len / sizeof(desc_rec);
		i = 0;
	}
	// The step limit is what ends a chain whose next fields form a loop.
	for (unsigned n = 0; n < MAX_CHAIN; n++) {
		if (i >= size)
			return false;
		// Works on a copy, since the table lies in memory the driver can write.
		const desc_rec d = table[i];
		if (d.flags & DESC_INDIRECT)
			return false;
		uint8_t *p = gpa_to_va(in, d.addr, d.len);
		// An empty buffer may carry an address outside the regions; it is kept with a null p, and
		// the callers copy nothing for it.
		if (p == nullptr && d.len != 0)
			return false;
		out.push_back({p, d.len, (d.flags & DESC_WRITE) != 0});
		if (!(d.flags & DESC_NEXT))
			return true;
		i = d.next;
	}
	return false;
}

// Marks the ring broken and counts the error; the message is logged just when the ring goes from
// working to broken.
void stop_ring(instance &in, ring &r, const char *why)
{
	if (!r.broken)
		MODEL_LOG("ring of instance %d stopped: %s", in.fd, why);
	r.broken = true;
	in.model->ring_errors++;
}

/* Transmit ring: every chain the driver published goes to the tap. */
void do_tx(instance &in)
{
	ring &r = in.rings[1];
	std::vector<seg> segs;
	std::vector<iovec> iov;
	bool moved = false;
	while (!r.broken) {
		// Acquire order pairs with the driver's index update, so the entries and descriptors
		// behind it are read only after they are complete.
		const uint16_t avail = __atomic_load_n(avail_idx(r), __ATOMIC_ACQUIRE);
		if (avail == r.last_avail)
			break;
		// The 16-bit cast keeps the distance right across the wrap: last_avail 65534 and avail 2
		// give 4 pending chains. More than num cannot be genuine, because the ring has no place
		// for them.
		if ((uint16_t)(avail - r.last_avail) > r.num) {
			stop_ring(in, r, "available index ran past the ring");
			break;
		}
		const uint16_t head = avail_entry(r, r.last_avail);
		if (head >= r.num || !walk_chain(in, r, head, segs)) {
			stop_ring(in, r, "bad transmit chain");
			break;
		}
		iov.clear();
		// Buffers marked for device writing are left out. The driver's header stays in front as
		// the first bytes the tap gets.
		for (const seg &s : segs)
			if (!s.write && s.len != 0)
				iov.push_back({s.p, s.len});
		/* A tap that is full or down drops the frame, as vhost-net does. */
		if (writev(r.backend, iov.data(), (int)iov.size()) >= 0)
			in.model->tx_frames++;
		r.last_avail++;
		put_used(r, head, 0);
		/* Each chain is handed back as soon as it is sent, as vhost-net
		 * does: a driver that keeps the ring fed one frame at a time would
		 * otherwise keep this loop going and never see a descriptor back. */
		__atomic_store_n(used_idx(r), r.last_used, __ATOMIC_RELEASE);
		moved = true;
	}
	// The used index is already current here; this call adds the single signal for the whole
	// batch.
	if (moved)
		publish_used(r);
}

/* Receive ring: frames waiting on the tap go into the driver's buffers.
 * false when the ring has no buffer left (the worker then waits for a
 * kick). */
bool do_rx(instance &in, uint8_t *frame)
{
	ring &r = in.rings[0];
	std::vector<seg> segs;
	const bool mergeable = (in.features >> F_MRG_RXBUF) & 1;
	bool moved = false;
	bool room = true;
	while (!r.broken) {
		const uint16_t avail = __atomic_load_n(avail_idx(r), __ATOMIC_ACQUIRE);
		if (avail == r.last_avail) {
			// Nothing is read from the tap without a buffer at hand, so waiting frames stay queued
			// there.
			room = false;
			break;
		}
		/* Never wait on the tap here: its descriptor may block. */
		pollfd q = {r.backend, POLLIN, 0};
		if (poll(&q, 1, 0) <= 0)
			break;
		const ssize_t got = read(r.backend, frame, MAX_FRAME);
		if (got <= 0)
			break;
		size_t left = (size_t)got;
		const uint8_t *src = frame;
		uint16_t heads = 0;
		uint8_t *num_buffers = nullptr;
		bool fits = true;
		// Chains taken for a frame stay unpublished until it fits whole, so going back to these
		// two values undoes them.
		const uint16_t first_avail = r.last_avail;
		const uint16_t first_used = r.last_used;
		// One chain per turn. With mergeable buffers of 1526 bytes, a 3012-byte read fills one
		// chain with 1526 bytes and a second with 1486, so heads ends at 2. Without them, a frame
		// that needs a second chain is dropped.
		while (left != 0) {
			if (__atomic_load_n(avail_idx(r), __ATOMIC_ACQUIRE) == r.last_avail || (heads != 0 && !mergeable)) {
				fits = false;
				break;
			}
			const uint16_t head = avail_entry(r, r.last_avail);
			if (head >= r.num || !walk_chain(in, r, head, segs)) {
				stop_ring(in, r, "bad receive chain");
				return false;
			}
			uint32_t written = 0;
			for (const seg &s : segs) {
				if (!s.write || left == 0)
					continue;
				const size_t n = left < s.len ? left : s.len;
				memcpy(s.p, src, n);
				// Remembers where the header landed, provided the first filled buffer holds all 12
				// bytes of it.
				if (heads == 0 && written == 0 && in.hdr_size == 12 && s.len >= 12)
					num_buffers = s.p + HDR_NUM_BUFFERS;
				src += n;
				left -= n;
				written += (uint32_t)n;
			}
			r.last_avail++;
			put_used(r, head, written);
			heads++;
		}
		if (!fits) {
			/* Give the buffers back untouched: the frame is lost. */
			r.last_avail = first_avail;
			r.last_used = first_used;
			in.model->rx_dropped++;
			if (__atomic_load_n(avail_idx(r), __ATOMIC_ACQUIRE) == r.last_avail) {
				room = false;
				break;
			}
			continue;
		}
		// The count is known only once the last chain is filled, so it is patched into the header
		// already copied.
		if (num_buffers != nullptr) {
			const uint16_t v = heads;
			memcpy(num_buffers, &v, sizeof(v));
		}
		in.model->rx_frames++;
		moved = true;
	}
	if (moved)
		publish_used(r);
	return room && !r.broken;
}

// Reading an eventfd resets its counter, so poll reports it again only after a new write. A
// negative fd is skipped.
void drain(int fd)
{
	uint64_t v;
	if (fd >= 0)
		(void)!read(fd, &v, sizeof(v));
}

void *worker_main(void *arg)
{
	auto *in = static_cast<instance *>(arg);
	std::vector<uint8_t> frame(MAX_FRAME);
	bool rx_room = true;
	for (;;) {
		// poll ignores negative descriptors. The tap is left out while there is no receive room;
		// otherwise a waiting frame would make poll return at once, over and over.
		pollfd p[4] = {{in->stop_fd, POLLIN, 0},
			       {in->rings[1].kick, POLLIN, 0},
			       {in->rings[0].kick, POLLIN, 0},
			       {rx_room ? in->rings[0].backend : -1, POLLIN, 0}};
		// A timeout falls through as well, so both rings are looked at every POLL_MS even without
		// a kick.
		if (poll(p, 4, POLL_MS) < 0 && errno != EINTR)
			break;
		if (p[0].revents)
			break;
		drain(in->rings[1].kick);
		do_tx(*in);
		if (p[2].revents) {
			drain(in->rings[0].kick);
			rx_room = true;
		}
		rx_room = do_rx(*in, frame.data());
	}
	return nullptr;
}

// Returns only when the worker has ended, after which the instance may be changed freely. Does
// nothing when no worker runs.
void stop_worker(instance &in)
{
	if (!in.worker_running)
		return;
	const uint64_t one = 1;
	(void)!write(in.stop_fd, &one, sizeof(one));
	pthread_join(in.worker, nullptr);
	// Clears the stop signal, or the next worker would quit on its first poll.
	drain(in.stop_fd);
	in.worker_running = false;
	in.model->running--;
}

void start_worker(instance &in)
{
	// Both rings need a backend, so the first SET_BACKEND of a pair starts nothing and callers can
	// call this without checking.
	if (in.worker_running || in.rings[0].backend < 0 || in.rings[1].backend < 0)
		return;
	if (pthread_create(&in.worker, nullptr, worker_main, &in) != 0) {
		MODEL_LOG("no worker thread for instance %d", in.fd);
		return;
	}
	in.worker_running = true;
	in.model->running++;
}

void close_fd(int &fd)
{
	if (fd >= 0)
		close(fd);
	// The slot is set to -1, so closing it a second time does nothing.
	fd = -1;
}

void reset_instance(instance &in)
{
	// The worker must end first, because it polls and writes the descriptors closed below.
	stop_worker(in);
	for (ring &r : in.rings) {
		close_fd(r.kick);
		close_fd(r.call);
		close_fd(r.backend);
		r = ring{};
	}
	in.regions.clear();
	in.features = 0;
	in.owned = false;
}

// The caller holds the model's lock.
instance *find(vhost_net_model *m, int fd)
{
	for (instance *in : m->instances)
		if (in->fd == fd)
			return in;
	return nullptr;
}

/* A descriptor the instance keeps (the kernel takes its own reference). */
int take_fd(int fd, int *slot)
{
	int copy = -1;
	if (fd >= 0) {
		// Duplicated before the old descriptor is closed, so a bad fd leaves the slot as it was.
		copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
		if (copy < 0)
			return -EBADF;
	}
	close_fd(*slot);
	*slot = copy;
	return 0;
}

int ring_of(instance &in, uint32_t index, ring **r)
{
	if (index >= 2)
		return -ENOBUFS;
	*r = &in.rings[index];
	return 0;
}

int set_backend(instance &in, const vring_file_arg &f)
{
	ring *r;
	int e = ring_of(in, f.index, &r);
	if (e < 0)
		return e;
	if (f.fd >= 0) {
		/* vhost-net takes tun/tap queues only. */
		ifreq ifr{};
		if (ioctl(f.fd, TUNGETIFF, &ifr) < 0)
			return -ENOTSOCK;
		// The worker will use the ring addresses directly, so size and addresses must be set
		// before a backend.
		if (r->num == 0 || r->desc == 0)
			return -EFAULT;
	}
	// Stopped only after the checks above, so a request they refuse does not interrupt the
	// traffic.
	stop_worker(in);
	e = take_fd(f.fd, &r->backend);
	if (e < 0)
		return e;
	if (r->backend >= 0) {
		int sz = 0;
		if (ioctl(r->backend, TUNGETVNETHDRSZ, &sz) == 0)
			in.hdr_size = sz;
		// Attaching a backend is how a stopped ring is put back to work.
		r->broken = false;
	}
	start_worker(in);
	return 0;
}

int set_mem_table(instance &in, const void *arg)
{
	mem_table_hdr h;
	memcpy(&h, arg, sizeof(h));
	if (h.nregions > in.model->max_regions)
		return -E2BIG;
	const auto *regs = reinterpret_cast<const mem_region *>(static_cast<const uint8_t *>(arg) + sizeof(h));
	std::vector<mem_region> table(regs, regs + h.nregions);
	// Refuses empty regions and ranges that wrap past the top of the address space, such as base
	// 0xFFFFFFFFFFFFF000 with size 0x2000. The check runs on a copy, so a refused table leaves the
	// current one in place.
	for (const mem_region &r : table)
		if (r.memory_size == 0 || r.guest_phys_addr + r.memory_size < r.guest_phys_addr ||
		    r.userspace_addr + r.memory_size < r.userspace_addr)
			return -EFAULT;
	in.regions = std::move(table);
	return 0;
}

int set_addr(instance &in, const vring_addr_arg &a)
{
	ring *r;
	const int e = ring_of(in, a.index, &r);
	if (e < 0)
		return e;
	// Size, base and addresses stay fixed while a backend is attached; detach it with a negative
	// fd first.
	if (r->backend >= 0)
		return -EBUSY;
	if ((a.desc_user_addr & 15) || (a.avail_user_addr & 1) || (a.used_user_addr & 3))
		return -EINVAL;
	const uint64_t n = r->num;
	// Size and memory table must therefore come before the addresses. For num 256 the parts take
	// 4096, 516 and 2052 bytes.
	if (n == 0 || !uva_ok(in, a.desc_user_addr, 16 * n) || !uva_ok(in, a.avail_user_addr, RING_HDR + 2 * n) ||
	    !uva_ok(in, a.used_user_addr, RING_HDR + USED_ELEM * n))
		return -EFAULT;
	r->desc = a.desc_user_addr;
	r->avail = a.avail_user_addr;
	r->used = a.used_user_addr;
	// Used entries go on from the index found in the ring; the avail side starts from
	// SET_VRING_BASE instead.
	r->last_used = __atomic_load_n(used_idx(*r), __ATOMIC_RELAXED);
	return 0;
}

int do_ioctl(instance &in, unsigned long req, void *arg)
{
	// Until SET_OWNER succeeds, the other requests fail, apart from reading the features.
	if (req != VHOST_NET_MODEL_SET_OWNER && req != VHOST_NET_MODEL_GET_FEATURES && !in.owned)
		return -EPERM;
	ring *r;
	int e;
	switch (req) {
	case VHOST_NET_MODEL_SET_OWNER:
		if (in.owned)
			return -EBUSY;
		in.owned = true;
		return 0;
	case VHOST_NET_MODEL_RESET_OWNER:
		reset_instance(in);
		return 0;
	case VHOST_NET_MODEL_GET_FEATURES: {
		const uint64_t f = VHOST_NET_MODEL_FEATURES;
		memcpy(arg, &f, sizeof(f));
		return 0;
	}
	case VHOST_NET_MODEL_SET_FEATURES: {
		uint64_t f;
		memcpy(&f, arg, sizeof(f));
		if (f & ~(uint64_t)VHOST_NET_MODEL_FEATURES)
			return -EOPNOTSUPP;
		in.features = f;
		in.model->features = f;
		return 0;
	}
	case VHOST_NET_MODEL_SET_MEM_TABLE:
		return set_mem_table(in, arg);
	case VHOST_NET_MODEL_SET_VRING_NUM: {
		vring_state_arg s;
		memcpy(&s, arg, sizeof(s));
		if ((e = ring_of(in, s.index, &r)) < 0)
			return e;
		if (r->backend >= 0)
			return -EBUSY;
		// A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 & 299
		// is 296 and is refused.
		if (s.num == 0 || s.num > MAX_RING || (s.num & (s.num - 1)))
			return -EINVAL;
		r->num = s.num;
		return 0;
	}
	case VHOST_NET_MODEL_SET_VRING_BASE: {
		vring_state_arg s;
		memcpy(&s, arg, sizeof(s));
		if ((e = ring_of(in, s.index, &r)) < 0)
			return e;
		if (r->backend >= 0)
			return -EBUSY;
		r->last_avail = (uint16_t)s.num;
		return 0;
	}
	case VHOST_NET_MODEL_GET_VRING_BASE: {
		auto *s = static_cast<vring_state_arg *>(arg);
		if ((e = ring_of(in, s->index, &r)) < 0)
			return e;
		// The next avail entry not yet taken. The worker is stopped during this call, so the value
		// is settled and can be given to SET_VRING_BASE to resume there.
		s->num = r->last_avail;
		return 0;
	}
	case VHOST_NET_MODEL_SET_VRING_ADDR: {
		vring_addr_arg a;
		memcpy(&a, arg, sizeof(a));
		return set_addr(in, a);
	}
	case VHOST_NET_MODEL_SET_VRING_KICK:
	case VHOST_NET_MODEL_SET_VRING_CALL: {
		vring_file_arg f;
		memcpy(&f, arg, sizeof(f));
		if ((e = ring_of(in, f.index, &r)) < 0)
			return e;
		// Allowed with a backend attached, unlike size and addresses; the restarted worker polls
		// the new descriptor.
		return take_fd(f.fd, req == VHOST_NET_MODEL_SET_VRING_KICK ? &r->kick : &r->call);
	}
	default:
		return -ENOTTY;
	}
}

/* ---- the device-file seam ---------------------------------------------- */

int model_open(void *ctx, const char *, int)
{
	auto *m = static_cast<vhost_net_model *>(ctx);
	auto *in = new (std::nothrow) instance();
	if (in == nullptr)
		return -ENOMEM;
	in->model = m;
	// The eventfd serves as a real, unique descriptor number; the model itself never reads or
	// writes it.
	in->fd = eventfd(0, EFD_CLOEXEC);
	in->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (in->fd < 0 || in->stop_fd < 0) {
		close_fd(in->fd);
		close_fd(in->stop_fd);
		delete in;
		return -EMFILE;
	}
	// Listed only when complete, so lookups cannot meet a half-built instance.
	std::lock_guard<std::mutex> g(m->lock);
	m->instances.push_back(in);
	return in->fd;
}

int model_owns(void *ctx, int fd)
{
	auto *m = static_cast<vhost_net_model *>(ctx);
	std::lock_guard<std::mutex> g(m->lock);
	return find(m, fd) != nullptr ? 1 : 0;
}

int model_ioctl(void *ctx, int fd, unsigned long req, void *arg)
{
	auto *m = static_cast<vhost_net_model *>(ctx);
	instance *in;
	{
		std::lock_guard<std::mutex> g(m->lock);
		in = find(m, fd);
	}
	if (in == nullptr)
		return -EBADF;
	// The two owner requests carry no argument; the others read or write through arg.
	if (arg == nullptr && req != VHOST_NET_MODEL_SET_OWNER && req != VHOST_NET_MODEL_RESET_OWNER)
		return -EFAULT;
	std::lock_guard<std::mutex> g(in->lock);
	// Handled apart because set_backend stops and starts the worker itself, once its checks have
	// passed.
	if (req == VHOST_NET_MODEL_NET_SET_BACKEND) {
		vring_file_arg f;
		memcpy(&f, arg, sizeof(f));
		if (!in->owned)
			return -EPERM;
		return set_backend(*in, f);
	}
	/* Nothing the worker reads changes under it. */
	const bool was_running = in->worker_running;
	stop_worker(*in);
	const int r = do_ioctl(*in, req, arg);
	// Restarted even when the request failed, so a refused ioctl does not end the traffic.
	if (was_running && req != VHOST_NET_MODEL_RESET_OWNER)
		start_worker(*in);
	return r;
}

// Frees the instance with its worker and descriptors; the caller must take it off the list or be
// about to free the model.
void destroy_instance(instance *in)
{
	reset_instance(*in);
	close_fd(in->fd);
	close_fd(in->stop_fd);
	delete in;
}

int model_close(void *ctx, int fd)
{
	auto *m = static_cast<vhost_net_model *>(ctx);
	instance *in = nullptr;
	{
		std::lock_guard<std::mutex> g(m->lock);
		for (size_t i = 0; i < m->instances.size(); i++)
			if (m->instances[i]->fd == fd) {
				in = m->instances[i];
				// Unlisted under the lock but destroyed after its release, so joining the worker
				// does not hold up calls on other instances.
				m->instances.erase(m->instances.begin() + (long)i);
				break;
			}
	}
	if (in == nullptr)
		return -EBADF;
	destroy_instance(in);
	return 0;
}

const ovx_devfile_model devfile_model = {
	.name = "vhost_net",
	.open = model_open,
	.owns_fd = model_owns,
	.ioctl = model_ioctl,
	.close = model_close,
	.mmap = nullptr,
	.pread = nullptr,
	.pwrite = nullptr,
	.readlink = nullptr,
	.stat = nullptr,
};

} // namespace

extern "C" {

struct vhost_net_model *vhost_net_model_create(void)
{
	return new (std::nothrow) vhost_net_model();
}

void vhost_net_model_destroy(struct vhost_net_model *m)
{
	if (m == nullptr)
		return;
	// The claim is withdrawn before m is freed, because the seam was given m as its context.
	if (installed == m)
		vhost_net_model_uninstall();
	for (instance *in : m->instances)
		destroy_instance(in);
	delete m;
}

int vhost_net_model_install(struct vhost_net_model *m)
{
	// m comes back as ctx in the callbacks of devfile_model, so it must outlive the claim.
	const int r = ovx_devfile_claim("/dev/vhost-net", &devfile_model, m);
	if (r == 0)
		installed = m;
	return r;
}

void vhost_net_model_uninstall(void)
{
	ovx_devfile_unclaim("/dev/vhost-net");
	installed = nullptr;
}

void vhost_net_model_set_max_regions(struct vhost_net_model *m, uint32_t n)
{
	// Applies to later SET_MEM_TABLE requests; tables already accepted stay in use.
	m->max_regions = n;
}

void vhost_net_model_get_stats(struct vhost_net_model *m, struct vhost_net_model_stats *st)
{
	// The lock covers the instance list. The counters are read one after another while workers may
	// run, so they need not all belong to the same moment.
	std::lock_guard<std::mutex> g(m->lock);
	st->open = (uint32_t)m->instances.size();
	st->running = m->running;
	st->tx_frames = m->tx_frames;
	st->rx_frames = m->rx_frames;
	st->rx_dropped = m->rx_dropped;
	st->ring_errors = m->ring_errors;
	st->features = m->features;
}

} // extern "C"
