/*
 * The VFIO stand-in's core: objects as sparse memfds, and the device-file
 * model that answers their ioctls.
 *
 * File of every object (container, group, device):
 *
 *   0 .. 10 << 40     device regions (region n at n << 40); unused otherwise
 *   HDR_OFF           obj_hdr: kind, a cross-process lock, the object state
 *   HDR_OFF+HDR_SIZE  end of the file (sparse: only touched pages exist)
 *
 * The header is mapped MAP_SHARED by every process that holds a descriptor
 * of the object and touches it through the model, so attachment, the IOMMU
 * type and the DMA table are the same in a primary and in a secondary that
 * received the descriptor over the sharing socket. Headers are found by the
 * file's inode and stay mapped until uninstall().
 *
 * Process-local: the registry of the objects this process created (groups,
 * devices with their DeviceModel), and the eventfds SET_IRQS handed to this
 * process's devices.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <linux/vfio.h>

#include <map>
#include <memory>

#include <ovx_devfile.h>

#include "vfio_model.h"

namespace ovx::vfio_model {

namespace {

// Regions end at 10 << 40, so no access inside a region can reach the header.
constexpr uint64_t HDR_OFF = uint64_t(15) << REGION_SHIFT;
constexpr size_t HDR_SIZE = 64 * 1024;
constexpr uint32_t HDR_MAGIC = 0x4f564d46; /* "OVMF" */
constexpr const char NAME_PREFIX[] = "ovx-vfio-model:";
// What /proc/self/fd shows for a memfd starts with "/memfd:" and the name given at creation, so
// this must change together with NAME_PREFIX.
constexpr const char FD_LINK_PREFIX[] = "/memfd:ovx-vfio-model:";
constexpr unsigned MAX_REGISTERED = 256;

// Stored in shared headers and used as the index into the kinds table of create_object(), so a new
// value needs an entry there.
enum : uint32_t { K_CONTAINER = 1, K_GROUP = 2, K_DEVICE = 3, K_FILE = 4 };

using dma_rec = DmaMapping;

// The first block is copied from Options when the container is opened, so a process that only
// received the descriptor answers with the same settings. Entries of dma below nb_dma are valid,
// in no particular order.
struct container_hdr {
	int32_t api_version;
	uint32_t extensions;
	uint32_t refuse_iommu;
	int32_t refuse_errno;
	uint64_t spapr_window_start;
	uint32_t spapr_dma32_start;
	int32_t iommu_type;
	uint32_t set_iommu_ok;
	uint32_t set_iommu_tries;
	uint32_t groups;
	uint32_t nb_dma;
	uint32_t nb_registered;
	uint32_t spapr_page_shift;
	uint64_t spapr_window_size;
	uint32_t spapr_removed;
	uint32_t iova_bits;
	dma_rec dma[MAX_DMA_MAPPINGS];
	uint64_t registered[MAX_REGISTERED];
};

struct group_dev {
	char name[64];
	// The pair is what lets a different process reach the file through /proc, so it works only
	// while the creator lives and keeps this descriptor open.
	int32_t pid; /* the creator, whose descriptor of the file is `fd` */
	int32_t fd;
};

struct group_hdr {
	int32_t group_no;
	uint32_t viable;
	uint64_t container_ino; /* 0: no container */
	// A copy of the container's state, kept here so that handing out a device needs no look at the
	// container. It is set when the type is chosen, or on attachment if the type was chosen
	// earlier.
	uint32_t iommu_ready;   /* the container has its IOMMU type */
	uint32_t nb_devices;
	group_dev devices[MAX_GROUP_DEVICES];
};

struct device_hdr {
	char name[64];
	int32_t group_no;
	uint32_t flags;
	uint32_t num_regions;
	uint32_t num_irqs;
	Region regions[MAX_REGIONS];
	Irq irqs[MAX_IRQ_INDEXES];
	int32_t reset_result;
	uint32_t resets;
	uint32_t masked[MAX_IRQ_INDEXES];
	uint32_t enabled[MAX_IRQ_INDEXES]; /* vectors with an eventfd */
};

// Shared between processes, so it holds plain data and no pointers of the model's own. Which union
// member is valid follows from kind, to be checked before touching c, g or d. A new file reads as
// zeros, so the lock starts free and all counts start at 0.
struct obj_hdr {
	uint32_t magic;
	uint32_t kind;
	uint32_t lock;
	uint32_t pad;
	uint64_t seq;
	union {
		container_hdr c;
		group_hdr g;
		device_hdr d;
	};
};
static_assert(sizeof(obj_hdr) <= HDR_SIZE, "object header fits its page run");

/* The header lock may be held by another process: it guards a few stores. */
struct hdr_lock {
	// Spins until the previous value was 0. The lock is not recursive: taking it twice on one
	// header in the same thread never returns.
	explicit hdr_lock(obj_hdr *h) : h_(h)
	{
		while (__atomic_exchange_n(&h_->lock, 1, __ATOMIC_ACQUIRE) != 0)
			sched_yield();
	}
	~hdr_lock() { __atomic_store_n(&h_->lock, 0, __ATOMIC_RELEASE); }
	hdr_lock(const hdr_lock &) = delete;
	hdr_lock &operator=(const hdr_lock &) = delete;

private:
	obj_hdr *h_;
};

struct group_entry {
	GroupDesc desc;
	int fd = -1;
	obj_hdr *hdr = nullptr;
};

struct irq_fds {
	std::vector<int> vec[MAX_IRQ_INDEXES];
};

} // namespace

// State of this process alone. The mutex is not recursive, and where both locks are needed it is
// taken before a header lock; the opposite order could deadlock with groups_ready() or
// group_unset_container().
struct Registry {
	pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
	bool installed = false;
	Options opt;
	// Counts every object created, not only containers: after one add_group() has taken 1, the
	// first container is 2. uninstall() does not restart it.
	uint64_t next_seq = 1;
	std::map<int, group_entry> groups;
	std::map<std::string, std::unique_ptr<Device>> devices;
	std::map<ino_t, obj_hdr *> headers;
	// Keyed by inode because the descriptor an ioctl arrives on is usually a duplicate, with
	// another number but the same file.
	std::map<ino_t, irq_fds> irqs;   /* by device file */
	std::vector<int> param_fds;      /* module parameter files handed out */

	static Registry &get()
	{
		static Registry r;
		return r;
	}

	// Device's members are private and only Registry is its friend, so add_device() fills them in
	// through here.
	static void set_device(Device &d, const std::string &name, int fd, const DeviceDesc &s)
	{
		d.name_ = name;
		d.fd_ = fd;
		d.desc_ = s;
	}
};

namespace {

struct reg_lock {
	reg_lock() { pthread_mutex_lock(&Registry::get().lock); }
	~reg_lock() { pthread_mutex_unlock(&Registry::get().lock); }
	reg_lock(const reg_lock &) = delete;
	reg_lock &operator=(const reg_lock &) = delete;
};

/* A new object file with its header mapped; -errno on failure. */
int create_object(uint32_t kind, const std::string &name, obj_hdr **hdr_out)
{
	// The caller holds the registry lock, since the sequence number and the header table change
	// here. The descriptor returned belongs to the caller, while the header mapping belongs to the
	// registry.
	static const char *const kinds[] = {"", "container", "group", "dev", "file"};
	std::string full = std::string(NAME_PREFIX) + kinds[kind] + ":" + name;
	int fd = memfd_create(full.c_str(), MFD_CLOEXEC);
	if (fd < 0)
		return -errno;
	// The size must be set before the header is touched: access to a mapped page beyond the end of
	// the file raises SIGBUS.
	if (ftruncate(fd, static_cast<off_t>(HDR_OFF + HDR_SIZE)) != 0) {
		int e = errno;
		close(fd);
		return -e;
	}
	void *p = mmap(nullptr, HDR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
		       static_cast<off_t>(HDR_OFF));
	if (p == MAP_FAILED) {
		int e = errno;
		close(fd);
		return -e;
	}
	obj_hdr *h = static_cast<obj_hdr *>(p);
	h->magic = HDR_MAGIC;
	h->kind = kind;
	struct stat st;
	fstat(fd, &st);
	Registry &r = Registry::get();
	h->seq = r.next_seq++;
	r.headers[st.st_ino] = h;
	*hdr_out = h;
	return fd;
}

bool is_model_fd(int fd)
{
	if (fd < 0)
		return false;
	char link[64], target[PATH_MAX];
	snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
	ssize_t n = readlink(link, target, sizeof(target) - 1);
	if (n <= 0)
		return false;
	// readlink() does not terminate what it writes, hence also the one byte kept free in the call
	// above.
	target[n] = '\0';
	return strncmp(target, FD_LINK_PREFIX, sizeof(FD_LINK_PREFIX) - 1) == 0;
}

/* The header of a model descriptor (mapped on first use), or null. */
obj_hdr *header_of(int fd)
{
	struct stat st;
	// The name is tested first, so a descriptor that is not the model's is never mapped or looked
	// up.
	if (!is_model_fd(fd) || fstat(fd, &st) != 0)
		return nullptr;
	// Held from lookup to insertion, so two threads cannot both map the same header. It also means
	// that no caller may already hold the registry lock.
	reg_lock g;
	Registry &r = Registry::get();
	auto it = r.headers.find(st.st_ino);
	if (it != r.headers.end())
		return it->second;
	// A file too short for the header would raise SIGBUS on the magic check below.
	if (static_cast<uint64_t>(st.st_size) < HDR_OFF + HDR_SIZE)
		return nullptr;
	void *p = mmap(nullptr, HDR_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
		       static_cast<off_t>(HDR_OFF));
	if (p == MAP_FAILED)
		return nullptr;
	obj_hdr *h = static_cast<obj_hdr *>(p);
	if (h->magic != HDR_MAGIC) {
		munmap(p, HDR_SIZE);
		return nullptr;
	}
	r.headers[st.st_ino] = h;
	return h;
}

// Gives 0 on failure, the value a group header uses for "no container".
ino_t ino_of(int fd)
{
	struct stat st;
	return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

/* ---- containers ---- */

int open_container()
{
	reg_lock g;
	Registry &r = Registry::get();
	obj_hdr *h;
	// The name takes next_seq before create_object() advances it, so the name and the header's seq
	// agree. Fields not set below stay zero, which means no IOMMU type, no groups and no mappings.
	int fd = create_object(K_CONTAINER, std::to_string(r.next_seq), &h);
	if (fd < 0)
		return fd;
	container_hdr &c = h->c;
	c.api_version = r.opt.api_version;
	c.extensions = r.opt.extensions;
	c.refuse_iommu = r.opt.refuse_iommu;
	c.refuse_errno = r.opt.refuse_errno;
	c.spapr_window_start = r.opt.spapr_window_start;
	c.spapr_dma32_start = r.opt.spapr_dma32_start;
	c.iova_bits = r.opt.iova_bits;
	return fd;
}

// Also guards the shifts by its argument: callers test this first, so 1u << value is reached only
// for small type numbers and never for an arbitrary pointer-sized value.
bool known_type(uintptr_t t)
{
	return t == VFIO_TYPE1_IOMMU || t == VFIO_SPAPR_TCE_v2_IOMMU || t == VFIO_NOIOMMU_IOMMU;
}

/* Marks every group of this process attached to the container ready. */
void groups_ready(ino_t container)
{
	reg_lock g;
	// Walks the mapped headers and not the groups table, so a group whose descriptor came from
	// another process is marked too. The kind is tested first because g is a union member.
	for (auto &[ino, h] : Registry::get().headers) {
		if (h->kind != K_GROUP || h->g.container_ino != container)
			continue;
		hdr_lock l(h);
		h->g.iommu_ready = 1;
	}
}

/* The IOMMU's smallest page: mappings are made of whole ones. */
constexpr uint64_t IOMMU_PAGE = 4096;

bool overlaps(const dma_rec &d, uint64_t iova, uint64_t size)
{
	// Both ranges are half-open, so neighbours do not overlap: 0x1000 bytes at 0x1000 and a range
	// starting at 0x2000 may both be mapped.
	return d.iova < iova + size && iova < d.iova + d.size;
}

/* As the kernel's type 1 IOMMU answers: whole pages only, inside the
 * IOMMU's address width, never over a range already mapped. */
int record_dma(obj_hdr *h, const void *arg)
{
	vfio_iommu_type1_dma_map m;
	memcpy(&m, arg, sizeof(m));
	if (m.argsz < sizeof(m) || m.size == 0)
		return -EINVAL;
	// One test for three values: a low bit set in any of them survives the OR. A size of 0x1800
	// leaves 0x800 and is refused.
	if ((m.size | m.iova | m.vaddr) & (IOMMU_PAGE - 1))
		return -EINVAL;
	hdr_lock l(h);
	container_hdr &c = h->c;
	// Without a type there is no IOMMU yet, and the no-IOMMU type translates nothing, so neither
	// can hold a mapping.
	if (c.iommu_type == 0 || c.iommu_type == VFIO_NOIOMMU_IOMMU)
		return -EINVAL;
	// The first comparison catches an end that wraps around 64 bits. With 39 bits the limit is
	// 0x8000000000: a page at 0x7ffffff000 ends exactly there and is accepted, the next page is
	// refused.
	if (c.iommu_type == VFIO_TYPE1_IOMMU && c.iova_bits < 64 &&
	    (m.iova + m.size < m.iova || m.iova + m.size > uint64_t(1) << c.iova_bits))
		return -EINVAL;
	for (uint32_t i = 0; i < c.nb_dma; i++)
		if (overlaps(c.dma[i], m.iova, m.size))
			return -EEXIST;
	if (c.nb_dma == MAX_DMA_MAPPINGS)
		return -ENOSPC;
	c.dma[c.nb_dma++] = dma_rec{m.vaddr, m.iova, m.size};
	return 0;
}

/* Removes every mapping inside the range and reports their bytes in
 * `size` (0 when nothing was mapped there); a range that cuts a mapping
 * is refused. */
int unmap_dma(obj_hdr *h, void *arg)
{
	vfio_iommu_type1_dma_unmap u;
	memcpy(&u, arg, sizeof(u));
	if (u.argsz < sizeof(u) || ((u.iova | u.size) & (IOMMU_PAGE - 1)))
		return -EINVAL;
	hdr_lock l(h);
	container_hdr &c = h->c;
	// A full pass before anything is removed, so a refusal leaves the table as it was. With 0x4000
	// bytes mapped at 0x10000, unmapping 0x2000 at 0x12000 would cut the mapping and fails.
	for (uint32_t i = 0; i < c.nb_dma; i++)
		if (overlaps(c.dma[i], u.iova, u.size) &&
		    (c.dma[i].iova < u.iova || c.dma[i].iova + c.dma[i].size > u.iova + u.size))
			return -EINVAL;
	uint64_t unmapped = 0;
	for (uint32_t i = 0; i < c.nb_dma;) {
		if (overlaps(c.dma[i], u.iova, u.size)) {
			unmapped += c.dma[i].size;
			// The last entry fills the hole, so i stays put and the moved entry is examined next.
			c.dma[i] = c.dma[--c.nb_dma];
		} else {
			i++;
		}
	}
	// The caller reads the number of bytes removed from the same field that carried the requested
	// size.
	u.size = unmapped;
	memcpy(arg, &u, sizeof(u));
	return 0;
}

// Returns a value of 0 or more, or -errno. For CHECK_EXTENSION and SET_IOMMU the argument is the
// type number itself, not a pointer, which is why value exists beside arg.
int container_ioctl(int fd, obj_hdr *h, unsigned long req, void *arg)
{
	container_hdr &c = h->c;
	const uintptr_t value = reinterpret_cast<uintptr_t>(arg);
	switch (req) {
	case VFIO_GET_API_VERSION:
		return c.api_version;
	case VFIO_CHECK_EXTENSION:
		return known_type(value) && (c.extensions & (1u << value)) ? 1 : 0;
	case VFIO_SET_IOMMU: {
		{
			hdr_lock l(h);
			// Counted before the checks, so refused attempts show up in set_iommu_tries as well.
			c.set_iommu_tries++;
			/* The kernel needs a group first, and sets one type per container. */
			if (c.groups == 0 || c.iommu_type != 0)
				return -EINVAL;
			if (!known_type(value) || !(c.extensions & (1u << value)))
				return -EINVAL;
			// A type can be reported by CHECK_EXTENSION and still be refused here: with
			// refuse_iommu = 0x2, type 1 is announced but setting it gives refuse_errno. The
			// container keeps type 0, so another type can be tried.
			if (c.refuse_iommu & (1u << value))
				return -c.refuse_errno;
			c.iommu_type = static_cast<int32_t>(value);
			c.set_iommu_ok++;
		}
		// Called after the header lock is released, because groups_ready() takes the registry
		// lock, which comes first in the lock order.
		groups_ready(ino_of(fd));
		return 0;
	}
	case VFIO_IOMMU_MAP_DMA:
		return arg ? record_dma(h, arg) : -EFAULT;
	case VFIO_IOMMU_UNMAP_DMA:
		return arg ? unmap_dma(h, arg) : -EFAULT;
	case VFIO_IOMMU_SPAPR_TCE_GET_INFO: {
		if (c.iommu_type != VFIO_SPAPR_TCE_v2_IOMMU || arg == nullptr)
			return -EINVAL;
		auto *info = static_cast<vfio_iommu_spapr_tce_info *>(arg);
		info->flags = 0;
		info->dma32_window_start = c.spapr_dma32_start;
		info->dma32_window_size = 1u << 30;
		return 0;
	}
	case VFIO_IOMMU_SPAPR_TCE_REMOVE: {
		if (c.iommu_type != VFIO_SPAPR_TCE_v2_IOMMU || arg == nullptr)
			return -EINVAL;
		auto *rm = static_cast<vfio_iommu_spapr_tce_remove *>(arg);
		// Only the default window can be removed, named by the start address that GET_INFO
		// reported.
		if (rm->start_addr != c.spapr_dma32_start)
			return -EINVAL;
		hdr_lock l(h);
		c.spapr_removed++;
		return 0;
	}
	case VFIO_IOMMU_SPAPR_TCE_CREATE: {
		if (c.iommu_type != VFIO_SPAPR_TCE_v2_IOMMU || arg == nullptr)
			return -EINVAL;
		auto *cr = static_cast<vfio_iommu_spapr_tce_create *>(arg);
		hdr_lock l(h);
		c.spapr_window_size = cr->window_size;
		c.spapr_page_shift = cr->page_shift;
		// The start address is an output: the caller learns here where the window it asked for
		// lies.
		cr->start_addr = c.spapr_window_start;
		return 0;
	}
	case VFIO_IOMMU_SPAPR_REGISTER_MEMORY: {
		if (c.iommu_type != VFIO_SPAPR_TCE_v2_IOMMU || arg == nullptr)
			return -EINVAL;
		auto *reg = static_cast<vfio_iommu_spapr_register_memory *>(arg);
		hdr_lock l(h);
		if (c.nb_registered == MAX_REGISTERED)
			return -ENOSPC;
		c.registered[c.nb_registered++] = reg->size;
		return 0;
	}
	default:
		return -ENOTTY;
	}
}

/* ---- groups ---- */

int group_set_container(obj_hdr *h, const int *container_fd)
{
	if (container_fd == nullptr)
		return -EFAULT;
	// Done before any header lock is taken, because header_of() takes the registry lock.
	obj_hdr *c = header_of(*container_fd);
	if (c == nullptr || c->kind != K_CONTAINER)
		return -EINVAL;
	const ino_t cino = ino_of(*container_fd);
	{
		hdr_lock l(h);
		if (!h->g.viable)
			return -EPERM;
		if (h->g.container_ino != 0)
			return -EINVAL; /* as the kernel refuses a second container */
		h->g.container_ino = cino;
	}
	bool ready;
	{
		hdr_lock l(c);
		c->c.groups++;
		ready = c->c.iommu_type != 0;
	}
	hdr_lock l(h);
	// A group that joins after SET_IOMMU missed the pass of groups_ready(), so it takes its
	// readiness from the container.
	h->g.iommu_ready = ready ? 1 : 0;
	return 0;
}

// Detaches the group first and only then updates the container, so that no header lock is held
// while the registry lock is taken. Without an attached container the answer is -EINVAL.
int group_unset_container(obj_hdr *h)
{
	ino_t cino;
	{
		hdr_lock l(h);
		cino = h->g.container_ino;
		if (cino == 0)
			return -EINVAL;
		h->g.container_ino = 0;
		h->g.iommu_ready = 0;
	}
	reg_lock g;
	auto it = Registry::get().headers.find(cino);
	if (it != Registry::get().headers.end()) {
		hdr_lock lc(it->second);
		container_hdr &c = it->second->c;
		// Only the last group to leave clears the type and the mappings. With two groups attached
		// the first departure just lowers the count to 1; after the second, SET_IOMMU can succeed
		// again.
		if (c.groups > 0 && --c.groups == 0) {
			c.iommu_type = 0; /* an empty container forgets its IOMMU and mappings */
			c.nb_dma = 0;
		}
	}
	return 0;
}

// Finds the device by name under the group's lock, copies its entry, and opens the file after the
// lock is released. The caller owns the descriptor returned.
int group_device_fd(obj_hdr *h, const char *name)
{
	if (name == nullptr)
		return -EFAULT;
	group_dev d;
	{
		hdr_lock l(h);
		if (h->g.container_ino == 0 || !h->g.iommu_ready)
			return -EINVAL; /* the kernel opens devices of a set-up container only */
		uint32_t i = 0;
		for (; i < h->g.nb_devices; i++)
			if (strncmp(h->g.devices[i].name, name, sizeof(d.name)) == 0)
				break;
		if (i == h->g.nb_devices)
			return -ENODEV;
		d = h->g.devices[i];
	}
	// A descriptor number means something only in the process that owns it, so the creator
	// duplicates its own.
	if (d.pid == getpid()) {
		int fd = fcntl(d.fd, F_DUPFD_CLOEXEC, 0);
		return fd < 0 ? -errno : fd;
	}
	/* Another process created the device: open its file anew. */
	char path[64];
	snprintf(path, sizeof(path), "/proc/%d/fd/%d", d.pid, d.fd);
	int fd = open(path, O_RDWR | O_CLOEXEC);
	return fd < 0 ? -errno : fd;
}

int group_ioctl(obj_hdr *h, unsigned long req, void *arg)
{
	switch (req) {
	case VFIO_GROUP_GET_STATUS: {
		auto *st = static_cast<vfio_group_status *>(arg);
		if (st == nullptr || st->argsz < sizeof(*st))
			return -EINVAL;
		hdr_lock l(h);
		st->flags = (h->g.viable ? VFIO_GROUP_FLAGS_VIABLE : 0) |
			    (h->g.container_ino ? VFIO_GROUP_FLAGS_CONTAINER_SET : 0);
		return 0;
	}
	case VFIO_GROUP_SET_CONTAINER:
		return group_set_container(h, static_cast<const int *>(arg));
	case VFIO_GROUP_UNSET_CONTAINER:
		return group_unset_container(h);
	case VFIO_GROUP_GET_DEVICE_FD:
		return group_device_fd(h, static_cast<const char *>(arg));
	default:
		return -ENOTTY;
	}
}

/* ---- devices ---- */

Device *local_device(const char *name)
{
	// Null in a process that only received the descriptor; callers then work from the shared
	// header alone. The lock is released on return, so a model called afterwards may use Device
	// methods that take it. The pointer lives until remove_device() or uninstall().
	reg_lock g;
	auto it = Registry::get().devices.find(name);
	return it == Registry::get().devices.end() ? nullptr : it->second.get();
}

// Checks the request against the layout in the header, updates this process's eventfds or the
// shared mask, and tells the device's model last. Any refusal returns before the model is called.
int device_set_irqs(int fd, obj_hdr *h, vfio_irq_set *req)
{
	if (req == nullptr || req->argsz < sizeof(*req))
		return -EINVAL;
	device_hdr &d = h->d;
	if (req->index >= d.num_irqs || req->index >= MAX_IRQ_INDEXES)
		return -EINVAL;
	const Irq &irq = d.irqs[req->index];
	const uint32_t data = req->flags & VFIO_IRQ_SET_DATA_TYPE_MASK;
	const uint32_t action = req->flags & VFIO_IRQ_SET_ACTION_TYPE_MASK;
	if (action != VFIO_IRQ_SET_ACTION_MASK && action != VFIO_IRQ_SET_ACTION_UNMASK &&
	    action != VFIO_IRQ_SET_ACTION_TRIGGER)
		return -EINVAL;
	// A trigger request with no data and a count of 0 turns the whole index off; in every other
	// form a count of 0 is an error.
	const bool disable_all = data == VFIO_IRQ_SET_DATA_NONE &&
				 action == VFIO_IRQ_SET_ACTION_TRIGGER && req->count == 0;
	// The range must lie inside the index: with 8 vectors, start 6 and count 2 pass, while start 6
	// and count 3 reach 9 and fail.
	if (!disable_all && (req->count == 0 || req->start + req->count > irq.count))
		return -EINVAL;
	const ino_t ino = ino_of(fd);
	if (data == VFIO_IRQ_SET_DATA_EVENTFD) {
		if (action != VFIO_IRQ_SET_ACTION_TRIGGER || !(irq.flags & VFIO_IRQ_INFO_EVENTFD))
			return -EINVAL;
		if (req->argsz < sizeof(*req) + req->count * sizeof(int32_t))
			return -EINVAL;
		// Held while slots are closed and replaced, so signal_irq() on another thread cannot write
		// to a number that was just closed.
		reg_lock g;
		std::vector<int> &vec = Registry::get().irqs[ino].vec[req->index];
		// Grows only, and new slots start at -1, meaning no eventfd.
		if (vec.size() < req->start + req->count)
			vec.resize(req->start + req->count, -1);
		for (uint32_t i = 0; i < req->count; i++) {
			int32_t efd;
			memcpy(&efd, req->data + i * sizeof(int32_t), sizeof(efd));
			int &slot = vec[req->start + i];
			if (slot >= 0)
				close(slot);
			// A duplicate is kept, so the caller may close its own eventfd afterwards. A negative
			// number in the request clears that vector.
			slot = efd >= 0 ? fcntl(efd, F_DUPFD_CLOEXEC, 0) : -1;
		}
		// Counted over the whole index, because the request may have replaced only some of its
		// vectors.
		uint32_t n = 0;
		for (int v : vec)
			n += v >= 0;
		hdr_lock l(h);
		d.enabled[req->index] = n;
	} else if (disable_all) {
		{
			reg_lock g;
			std::vector<int> &vec = Registry::get().irqs[ino].vec[req->index];
			for (int &v : vec)
				if (v >= 0) {
					close(v);
					v = -1;
				}
		}
		hdr_lock l(h);
		d.enabled[req->index] = 0;
	} else if (data == VFIO_IRQ_SET_DATA_NONE) {
		// Masking is kept per index, not per vector, so start and count make no difference to it.
		// A trigger request with no data and a count above 0 changes nothing here and goes on to
		// the model.
		hdr_lock l(h);
		if (action == VFIO_IRQ_SET_ACTION_MASK)
			d.masked[req->index] = 1;
		else if (action == VFIO_IRQ_SET_ACTION_UNMASK)
			d.masked[req->index] = 0;
	} else if (data != VFIO_IRQ_SET_DATA_BOOL) {
		return -EINVAL;
	}
	// Runs with both locks released, so the model's irqs_set() can call signal_irq() or
	// irq_eventfds() without deadlock.
	Device *dev = local_device(d.name);
	if (dev != nullptr && dev->desc().model != nullptr)
		dev->desc().model->irqs_set(*dev, req->index, req->start, req->count, req->flags);
	return 0;
}

int device_ioctl(int fd, obj_hdr *h, unsigned long req, void *arg)
{
	device_hdr &d = h->d;
	switch (req) {
	case VFIO_DEVICE_GET_INFO: {
		auto *info = static_cast<vfio_device_info *>(arg);
		// 16 bytes cover argsz, flags and the two counts. A caller with that shorter structure is
		// served, and cap_offset is written only if its argsz has room for it.
		if (info == nullptr || info->argsz < 16)
			return -EINVAL;
		info->flags = d.flags;
		info->num_regions = d.num_regions;
		info->num_irqs = d.num_irqs;
		if (info->argsz >= sizeof(*info))
			info->cap_offset = 0;
		return 0;
	}
	case VFIO_DEVICE_GET_REGION_INFO: {
		auto *ri = static_cast<vfio_region_info *>(arg);
		if (ri == nullptr || ri->argsz < sizeof(*ri) || ri->index >= d.num_regions ||
		    ri->index >= MAX_REGIONS)
			return -EINVAL;
		ri->flags = d.regions[ri->index].flags;
		ri->cap_offset = 0;
		ri->size = d.regions[ri->index].size;
		// The offset to pass to mmap, pread or pwrite: region 2 lies at 2 << 40 = 0x20000000000.
		ri->offset = region_offset(ri->index);
		/* Like the kernel, one capability after the record says that the
		 * MSI-X table's BAR may be mapped; a caller that left no room for it
		 * learns the size it needs. */
		if (ri->flags & VFIO_REGION_INFO_FLAG_CAPS) {
			// 32 bytes of record and 8 of capability header make 40. A caller that passed 32 gets
			// 40 back in argsz with cap_offset 0, and can ask again with a larger buffer.
			const uint32_t need = sizeof(*ri) + sizeof(vfio_info_cap_header);
			if (ri->argsz < need) {
				ri->argsz = need;
			} else {
				vfio_info_cap_header cap = {VFIO_REGION_INFO_CAP_MSIX_MAPPABLE, 1, 0};
				memcpy(ri + 1, &cap, sizeof(cap));
				ri->cap_offset = sizeof(*ri);
			}
		}
		return 0;
	}
	case VFIO_DEVICE_GET_IRQ_INFO: {
		auto *ii = static_cast<vfio_irq_info *>(arg);
		if (ii == nullptr || ii->argsz < sizeof(*ii) || ii->index >= d.num_irqs ||
		    ii->index >= MAX_IRQ_INDEXES)
			return -EINVAL;
		ii->flags = d.irqs[ii->index].flags;
		ii->count = d.irqs[ii->index].count;
		return 0;
	}
	case VFIO_DEVICE_SET_IRQS:
		return device_set_irqs(fd, h, static_cast<vfio_irq_set *>(arg));
	case VFIO_DEVICE_RESET: {
		{
			// Counted before the result is known, so resets() includes resets that failed.
			hdr_lock l(h);
			d.resets++;
		}
		Device *dev = local_device(d.name);
		if (dev != nullptr && dev->desc().model != nullptr)
			return dev->desc().model->reset(*dev);
		return d.reset_result;
	}
	default:
		return -ENOTTY;
	}
}

/* ---- the device-file model ---- */

int param_file(const char *text)
{
	reg_lock g;
	obj_hdr *h;
	int fd = create_object(K_FILE, "param", &h);
	if (fd < 0)
		return fd;
	// pwrite() leaves the file position at 0, so the first plain read of the descriptor starts at
	// the text.
	if (pwrite(fd, text, strlen(text), 0) < 0) {
		int e = errno;
		close(fd);
		return -e;
	}
	return fd;
}

int model_open(void *, const char *path, int)
{
	Registry &r = Registry::get();
	if (!r.installed)
		return -ENOENT;
	// Tested before the group patterns and before the lock below: open_container() and
	// param_file() take the registry lock themselves.
	if (strcmp(path, "/dev/vfio/vfio") == 0)
		return open_container();
	if (strcmp(path, "/sys/module/vfio/parameters/enable_unsafe_noiommu_mode") == 0)
		return r.opt.vfio_loaded ? param_file(r.opt.noiommu_mode ? "Y\n" : "N\n") : -ENOENT;
	int no;
	char tail;
	bool noiommu = false;
	// The extra %c rejects trailing characters: "/dev/vfio/12" converts one item and matches,
	// "/dev/vfio/12x" converts two and does not.
	if (sscanf(path, "/dev/vfio/noiommu-%d%c", &no, &tail) == 1)
		noiommu = true;
	else if (sscanf(path, "/dev/vfio/%d%c", &no, &tail) != 1)
		return -ENOENT;
	reg_lock g;
	auto it = r.groups.find(no);
	if (it == r.groups.end())
		return -ENOENT;
	// A group answers under one of its two names only; one described as missing matches neither.
	const GroupNode want = noiommu ? GroupNode::noiommu : GroupNode::normal;
	if (it->second.desc.node != want)
		return -ENOENT;
	// A duplicate, so the caller can close it while the registry keeps the group's own descriptor
	// open.
	int fd = fcntl(it->second.fd, F_DUPFD_CLOEXEC, 0);
	return fd < 0 ? -errno : fd;
}

int model_owns_fd(void *, int fd)
{
	return is_model_fd(fd) ? 1 : 0;
}

int model_ioctl(void *, int fd, unsigned long req, void *arg)
{
	obj_hdr *h = header_of(fd);
	if (h == nullptr)
		return -ENOTTY;
	switch (h->kind) {
	case K_CONTAINER: return container_ioctl(fd, h, req, arg);
	case K_GROUP: return group_ioctl(h, req, arg);
	case K_DEVICE: return device_ioctl(fd, h, req, arg);
	default: return -ENOTTY;
	}
}

/* Regions are the file: the system call maps them, and the device's model
 * learns where its registers now are. */
void *model_mmap(void *, void *addr, size_t len, int prot, int flags, int fd, off_t off)
{
	// The mapping is made first, because the model needs its final address. A failure is returned
	// unchanged with errno from the system call.
	void *va = mmap(addr, len, prot, flags, fd, off);
	if (va == MAP_FAILED)
		return va;
	obj_hdr *h = header_of(fd);
	if (h == nullptr || h->kind != K_DEVICE || off < 0)
		return va;
	// The bits above 40 give the region and the rest the offset in it: 0x20000002000 is region 2
	// at 0x2000.
	const unsigned region = unsigned(uint64_t(off) >> REGION_SHIFT);
	Device *dev = local_device(h->d.name);
	if (dev != nullptr && dev->desc().model != nullptr && region < MAX_REGIONS)
		dev->desc().model->region_mapped(*dev, region, uint64_t(off) - region_offset(region), va,
						 len);
	return va;
}

int model_stat(void *, const char *path, struct stat *st)
{
	if (!Registry::get().installed)
		return -ENOENT;
	const Options &o = Registry::get().opt;
	bool exists = false;
	bool dir = true;
	if (strcmp(path, "/sys/module/vfio") == 0 || strcmp(path, "/sys/module/vfio/parameters") == 0)
		exists = o.vfio_loaded;
	else if (strcmp(path, "/sys/module/vfio_pci") == 0)
		exists = o.vfio_pci_loaded;
	else if (strcmp(path, "/sys/module/vfio/parameters/enable_unsafe_noiommu_mode") == 0)
		exists = o.vfio_loaded, dir = false;
	else if (strcmp(path, "/dev/vfio") == 0 || strcmp(path, "/dev/vfio/vfio") == 0)
		exists = true, dir = strcmp(path, "/dev/vfio") == 0;
	if (!exists)
		return -ENOENT;
	// Only the file type and permissions carry meaning; all other fields are zero.
	memset(st, 0, sizeof(*st));
	st->st_mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
	return 0;
}

const ovx_devfile_model devfile_model = {
	"vfio",
	model_open,
	model_owns_fd,
	model_ioctl,
	nullptr, /* close: the system call */
	model_mmap,
	nullptr, /* pread */
	nullptr, /* pwrite */
	nullptr, /* readlink */
	model_stat,
};

// Used both by the constructor and by install(), so the two always claim the same paths.
const char *const claimed[] = {"/dev/vfio", "/sys/module/vfio", "/sys/module/vfio_pci"};

} // namespace

/* ---- DeviceModel defaults ---- */

int DeviceModel::reset(Device &dev)
{
	return dev.desc().reset_result;
}

void DeviceModel::irqs_set(Device &, unsigned, unsigned, unsigned, uint32_t) {}

void DeviceModel::region_mapped(Device &, unsigned, uint64_t, void *, size_t) {}

/* ---- Device ---- */

int Device::read(uint64_t off, void *buf, size_t len) const
{
	// All or nothing: a transfer that stops short counts as -EIO, since errno is not set in that
	// case.
	ssize_t n = pread(fd_, buf, len, static_cast<off_t>(off));
	return n == static_cast<ssize_t>(len) ? 0 : (n < 0 ? -errno : -EIO);
}

int Device::write(uint64_t off, const void *buf, size_t len) const
{
	ssize_t n = pwrite(fd_, buf, len, static_cast<off_t>(off));
	return n == static_cast<ssize_t>(len) ? 0 : (n < 0 ? -errno : -EIO);
}

std::vector<int> Device::irq_eventfds(unsigned index) const
{
	reg_lock g;
	Registry &r = Registry::get();
	auto it = r.irqs.find(ino_of(fd_));
	if (it == r.irqs.end() || index >= MAX_IRQ_INDEXES)
		return {};
	// A copy of the slots, -1 included, so positions still match vector numbers. The descriptors
	// stay the registry's: do not close them, and expect a later SET_IRQS to do so.
	return it->second.vec[index];
}

int Device::signal_irq(unsigned index, unsigned vector) const
{
	reg_lock g;
	Registry &r = Registry::get();
	auto it = r.irqs.find(ino_of(fd_));
	if (it == r.irqs.end() || index >= MAX_IRQ_INDEXES)
		return -ENOENT;
	const std::vector<int> &fds = it->second.vec[index];
	if (vector >= fds.size() || fds[vector] < 0)
		return -ENOENT;
	// An eventfd takes an 8-byte integer and adds it to its counter, so the type here must stay 64
	// bits wide.
	const uint64_t one = 1;
	return ::write(fds[vector], &one, sizeof(one)) == sizeof(one) ? 0 : -errno;
}

bool Device::irq_masked(unsigned index) const
{
	// header_of() takes the registry lock, so this and resets() must not be called with it held.
	obj_hdr *h = header_of(fd_);
	return h != nullptr && index < MAX_IRQ_INDEXES && h->d.masked[index] != 0;
}

unsigned Device::resets() const
{
	obj_hdr *h = header_of(fd_);
	return h != nullptr ? h->d.resets : 0;
}

/* ---- set-up ---- */

/*
 * Programs that link the stand-in (the tests) never reach the machine's
 * VFIO: the paths are claimed before main, and until install() the model
 * answers as a machine without VFIO (no module, no device nodes).
 */
__attribute__((constructor)) static void claim_vfio_paths()
{
	for (const char *p : claimed)
		ovx_devfile_claim(p, &devfile_model, nullptr);
}

int install(const Options &opt)
{
	for (const char *p : claimed) {
		int ret = ovx_devfile_claim(p, &devfile_model, nullptr);
		// The constructor normally claimed the paths already, so -EEXIST is the expected answer
		// and not a failure.
		if (ret != 0 && ret != -EEXIST)
			return ret;
	}
	reg_lock g;
	Registry &r = Registry::get();
	r.opt = opt;
	r.installed = true;
	return 0;
}

void uninstall()
{
	// Closes the eventfds, groups and devices of this process and unmaps every header. Device
	// pointers from device() are invalid afterwards. The paths stay claimed, so opening them gives
	// -ENOENT until the next install().
	reg_lock g;
	Registry &r = Registry::get();
	for (auto &[ino, fds] : r.irqs)
		for (auto &vec : fds.vec)
			for (int v : vec)
				if (v >= 0)
					close(v);
	r.irqs.clear();
	for (auto &[no, e] : r.groups)
		close(e.fd);
	r.groups.clear();
	for (auto &[name, d] : r.devices)
		close(d->fd());
	r.devices.clear();
	for (auto &[ino, h] : r.headers)
		munmap(h, HDR_SIZE);
	r.headers.clear();
	r.installed = false;
	r.opt = Options();
}

// The live settings: a change reaches containers opened later, while those already open keep the
// copy in their header. uninstall() puts the defaults back.
Options &options()
{
	return Registry::get().opt;
}

int add_group(int group_no, const GroupDesc &desc)
{
	if (group_no < 0)
		return -EINVAL;
	reg_lock g;
	Registry &r = Registry::get();
	if (r.groups.count(group_no))
		return -EEXIST;
	group_entry e;
	e.desc = desc;
	e.fd = create_object(K_GROUP, std::to_string(group_no), &e.hdr);
	if (e.fd < 0)
		return e.fd;
	e.hdr->g.group_no = group_no;
	e.hdr->g.viable = desc.viable ? 1 : 0;
	r.groups[group_no] = e;
	return 0;
}

int add_device(const DeviceDesc &desc)
{
	// A name of at most 63 characters fits the 64-byte fields with its terminator, so the copies
	// below are never cut.
	if (desc.name.empty() || desc.name.size() >= sizeof(group_dev::name) ||
	    desc.num_regions > MAX_REGIONS || desc.num_irqs > MAX_IRQ_INDEXES)
		return -EINVAL;
	reg_lock g;
	Registry &r = Registry::get();
	auto git = r.groups.find(desc.group);
	if (git == r.groups.end())
		return -ENOENT;
	if (r.devices.count(desc.name))
		return -EEXIST;
	obj_hdr *gh = git->second.hdr;
	if (gh->g.nb_devices == MAX_GROUP_DEVICES)
		return -ENOSPC;
	obj_hdr *h;
	int fd = create_object(K_DEVICE, desc.name, &h);
	if (fd < 0)
		return fd;
	device_hdr &d = h->d;
	snprintf(d.name, sizeof(d.name), "%s", desc.name.c_str());
	d.group_no = desc.group;
	// Flags of 0 stand for the default, a PCI device that can be reset.
	d.flags = desc.flags ? desc.flags : (VFIO_DEVICE_FLAGS_PCI | VFIO_DEVICE_FLAGS_RESET);
	d.num_regions = desc.num_regions;
	d.num_irqs = desc.num_irqs;
	for (unsigned i = 0; i < MAX_REGIONS; i++)
		d.regions[i] = desc.regions[i];
	for (unsigned i = 0; i < MAX_IRQ_INDEXES; i++)
		d.irqs[i] = desc.irqs[i];
	d.reset_result = desc.reset_result;
	if (!desc.config.empty() &&
	    pwrite(fd, desc.config.data(), desc.config.size(), static_cast<off_t>(region_offset(7))) !=
		    static_cast<ssize_t>(desc.config.size())) {
		int e = errno;
		close(fd);
		return -e;
	}
	{
		// The group entry comes after the device header is filled in, because another process can
		// find the device through the group as soon as the lock is released.
		hdr_lock l(gh);
		group_dev &gd = gh->g.devices[gh->g.nb_devices++];
		snprintf(gd.name, sizeof(gd.name), "%s", desc.name.c_str());
		// From here on the device file's descriptor must stay open: group_device_fd() duplicates
		// or reopens exactly this number.
		gd.pid = getpid();
		gd.fd = fd;
	}
	auto dev = std::make_unique<Device>();
	Registry::set_device(*dev, desc.name, fd, desc);
	r.devices[desc.name] = std::move(dev);
	return 0;
}

// Undoes add_device(): takes the entry out of the group's shared list, closes the eventfds,
// destroys the Device and closes the model's descriptor. The header stays mapped, so descriptors
// handed out earlier still get answers.
int remove_device(const std::string &name)
{
	reg_lock g;
	Registry &r = Registry::get();
	auto it = r.devices.find(name);
	if (it == r.devices.end())
		return -ENOENT;
	// Copied now because erasing the entry below destroys the Device that holds it.
	const int fd = it->second->fd();
	auto git = r.groups.find(it->second->desc().group);
	if (git != r.groups.end()) {
		obj_hdr *gh = git->second.hdr;
		hdr_lock l(gh);
		for (uint32_t i = 0; i < gh->g.nb_devices; i++)
			if (gh->g.devices[i].fd == fd && gh->g.devices[i].pid == getpid()) {
				// The last entry takes the free place, so the order of devices in the group may
				// change. The pid is compared as well, since two processes can use the same
				// descriptor number.
				gh->g.devices[i] = gh->g.devices[--gh->g.nb_devices];
				break;
			}
	}
	auto iit = r.irqs.find(ino_of(fd));
	if (iit != r.irqs.end()) {
		for (auto &vec : iit->second.vec)
			for (int v : vec)
				if (v >= 0)
					close(v);
		r.irqs.erase(iit);
	}
	r.devices.erase(it);
	close(fd);
	return 0;
}

/* ---- looking at objects ---- */

Kind kind_of(int fd)
{
	obj_hdr *h = header_of(fd);
	if (h == nullptr)
		return Kind::none;
	switch (h->kind) {
	case K_CONTAINER: return Kind::container;
	case K_GROUP: return Kind::group;
	case K_DEVICE: return Kind::device;
	default: return Kind::none;
	}
}

std::string name_of(int fd)
{
	obj_hdr *h = header_of(fd);
	if (h == nullptr)
		return {};
	switch (h->kind) {
	case K_CONTAINER: return std::to_string(h->seq);
	case K_GROUP: return std::to_string(h->g.group_no);
	case K_DEVICE: return h->d.name;
	default: return {};
	}
}

namespace {

void fill_container(obj_hdr *h, ContainerState *out)
{
	// All fields are copied under one lock, so the counts and the lists belong to the same moment.
	hdr_lock l(h);
	const container_hdr &c = h->c;
	out->iommu_type = c.iommu_type;
	out->set_iommu_ok = c.set_iommu_ok;
	out->set_iommu_tries = c.set_iommu_tries;
	out->groups = c.groups;
	out->dma.assign(c.dma, c.dma + c.nb_dma);
	out->registered.assign(c.registered, c.registered + c.nb_registered);
	out->spapr_window_size = c.spapr_window_size;
	out->spapr_page_shift = c.spapr_page_shift;
	out->spapr_removed = c.spapr_removed;
}

} // namespace

int container_state(int fd, ContainerState *out)
{
	obj_hdr *h = header_of(fd);
	if (h == nullptr || h->kind != K_CONTAINER)
		return -EINVAL;
	fill_container(h, out);
	return 0;
}

int group_state(int fd, GroupState *out)
{
	obj_hdr *h = header_of(fd);
	if (h == nullptr || h->kind != K_GROUP)
		return -EINVAL;
	hdr_lock l(h);
	out->group_no = h->g.group_no;
	out->viable = h->g.viable != 0;
	out->attached = h->g.container_ino != 0;
	out->container_id = h->g.container_ino;
	return 0;
}

int group_container_state(int group_no, ContainerState *out)
{
	obj_hdr *c = nullptr;
	{
		reg_lock g;
		Registry &r = Registry::get();
		auto it = r.groups.find(group_no);
		if (it == r.groups.end() || it->second.hdr->g.container_ino == 0)
			return -ENOENT;
		// The group header gives only an inode. If this process has never mapped that container's
		// header, the answer is -ENOENT even though the group is attached.
		auto cit = r.headers.find(it->second.hdr->g.container_ino);
		if (cit == r.headers.end())
			return -ENOENT;
		c = cit->second;
	}
	// Called with the registry lock released; the pointer remains valid because headers are
	// unmapped only by uninstall().
	fill_container(c, out);
	return 0;
}

void *dma_to_virt(int container_fd, uint64_t iova)
{
	obj_hdr *h = header_of(container_fd);
	if (h == nullptr || h->kind != K_CONTAINER)
		return nullptr;
	hdr_lock l(h);
	for (uint32_t i = 0; i < h->c.nb_dma; i++) {
		const dma_rec &m = h->c.dma[i];
		// Subtracting avoids an overflow in m.iova + m.size. With 0x2000 bytes at iova 0x100000
		// mapped to 0x7f0000000000, iova 0x101800 gives 0x7f0000001800. The address is meaningful
		// in the process that made the mapping.
		if (iova >= m.iova && iova - m.iova < m.size)
			return reinterpret_cast<void *>(static_cast<uintptr_t>(m.vaddr + (iova - m.iova)));
	}
	return nullptr;
}

void *group_dma_to_virt(int group_no, uint64_t iova, size_t len)
{
	obj_hdr *c = nullptr;
	{
		reg_lock g;
		Registry &r = Registry::get();
		auto it = r.groups.find(group_no);
		if (it == r.groups.end() || it->second.hdr->g.container_ino == 0)
			return nullptr;
		auto cit = r.headers.find(it->second.hdr->g.container_ino);
		if (cit == r.headers.end())
			return nullptr;
		c = cit->second;
	}
	// An empty range, or one that wraps past 2^64, belongs to no mapping.
	if (len == 0 || iova + len < iova)
		return nullptr;
	hdr_lock l(c);
	for (uint32_t i = 0; i < c->c.nb_dma; i++) {
		const dma_rec &m = c->c.dma[i];
		// Recorded mappings never overlap, so the first one holding iova decides. At offset 0x1800
		// of a 0x2000-byte mapping a length of 0x800 just fits; a longer range gives null even if
		// the next mapping continues it.
		if (iova >= m.iova && iova - m.iova < m.size)
			return iova - m.iova + len <= m.size
				       ? reinterpret_cast<void *>(static_cast<uintptr_t>(m.vaddr + (iova - m.iova)))
				       : nullptr;
	}
	return nullptr;
}

Device *device(const std::string &name)
{
	return local_device(name.c_str());
}

int fire_irq(const std::string &name, unsigned index, unsigned vector)
{
	// Looks only in this process's registry, so a device created by another process gives -ENOENT.
	Device *d = device(name);
	if (d == nullptr)
		return -ENOENT;
	/* Not from a copy of the eventfds: a SET_IRQS request on another
	 * thread may close one, and its number be reused, before the write. */
	return d->signal_irq(index, vector);
}

} // namespace ovx::vfio_model
