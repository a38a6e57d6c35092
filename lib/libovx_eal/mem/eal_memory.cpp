/*
 * Hugepage memory: mapping in the primary, attaching in a secondary, and
 * the physical-address lookups.
 *
 * The primary maps every usable hugepage as a file of its own, learns each
 * page's physical address and socket, sorts the pages by physical address
 * and maps physically contiguous runs again at contiguous virtual addresses.
 * It keeps what was asked for, describes it in the segment table of the
 * shared configuration and in the hugepage table file, from which a
 * secondary maps the same files at the same addresses.
 *
 * Hugetlbfs only maps at addresses aligned to its page size (and under
 * user-mode emulation "any address" is not aligned), so every mapping goes
 * into a reserved address range aligned to the page size, with MAP_FIXED
 * over the reservation.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>

#include "eal_filesystem.h"
#include "eal_hugepages.h"
#include "eal_internal_cfg.h"
#include "eal_private.h"
#include "ovx_cxx.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_memory.h"

using ovx::eal::eal_hugepage_info_path;
using ovx::eal::eal_get_hugefile_path;
using ovx::eal::eal_calc_num_pages;

#define EAL_LOG(level, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_EAL, "EAL: " __VA_ARGS__)

namespace {

int phys_addrs_available = 1;

struct sigaction huge_action_old;
bool huge_need_recover;
sigjmp_buf huge_jmpenv;

uint64_t made_up_phys;    /* next made-up physical address */
bool made_up_asked;       /* ovx_mem_set_made_up_iova() was called */
bool memory_set_up;       /* the segments exist: too late to ask */
uint64_t baseaddr_offset; /* added to --base-virtaddr for each new area */

constexpr size_t pfn_mask = (1ULL << 55) - 1;

size_t sys_page_size()
{
	return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

unsigned to_mb(uint64_t bytes)
{
	return static_cast<unsigned>(bytes >> 20);
}

struct ovx_mem_config *mem_config()
{
	return ovx_eal_get_configuration()->mem_config;
}

/* Clears phys_addrs_available when physical addresses cannot be read. */
void test_phys_addrs_available()
{
	if (made_up_asked) {
		phys_addrs_available = 0;
		return;
	}
	uint64_t tmp = 0;
	if (!internal_config.no_hugetlbfs) {
		if (phys_addrs_available) {
			/* Touch it so that it has a frame. */
			*static_cast<volatile uint64_t *>(&tmp) = 1;
			if (ovx_mem_virt2phy(&tmp) != OVX_BAD_PHYS_ADDR)
				return;
		}
		if (ovx_eal_iova_mode() == OVX_IOVA_PA)
			EAL_LOG(ERR, "Cannot obtain physical addresses: %s. Only vfio will function.\n",
				strerror(errno));
	} else {
		EAL_LOG(DEBUG, "Started without hugepages support, physical addresses not available\n");
	}
	phys_addrs_available = 0;
}

/* ---- address-space reservations ---- */

/* An address range of *size bytes aligned to `align`, reserved (readable,
 * private) so that pages can be mapped over it with MAP_FIXED; *size
 * shrinks when no range that long is free. Null when none is. */
void *reserve_area(void *hint, size_t *size, size_t align)
{
	const int fd = open("/dev/zero", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		EAL_LOG(ERR, "Cannot open /dev/zero\n");
		return nullptr;
	}
	void *addr = MAP_FAILED;
	while (*size > 0) {
		addr = mmap(hint, *size + align, PROT_READ, MAP_PRIVATE | MAP_NORESERVE, fd, 0);
		if (addr != MAP_FAILED)
			break;
		hint = nullptr;
		*size = *size > align ? *size - align : 0;
	}
	const int err = errno;
	close(fd);
	if (addr == MAP_FAILED) {
		EAL_LOG(ERR, "Cannot get a virtual area: %s\n", strerror(err));
		return nullptr;
	}
	/* Keep the aligned part only. */
	const uintptr_t start = reinterpret_cast<uintptr_t>(addr);
	const uintptr_t aligned = OVX_ALIGN_CEIL(start, align);
	const uintptr_t end = start + *size + align;
	if (aligned > start)
		munmap(addr, aligned - start);
	if (end > aligned + *size)
		munmap(reinterpret_cast<void *>(aligned + *size), end - aligned - *size);
	return reinterpret_cast<void *>(aligned);
}

/* The virtual area for a run of pages, honouring --base-virtaddr. */
void *get_virtual_area(size_t *size, size_t hugepage_sz)
{
	void *hint = internal_config.base_virtaddr != 0
			     ? reinterpret_cast<void *>(internal_config.base_virtaddr + baseaddr_offset)
			     : nullptr;
	EAL_LOG(DEBUG, "Ask a virtual area of 0x%zx bytes\n", *size);
	void *addr = reserve_area(hint, size, hugepage_sz);
	if (addr == nullptr)
		return nullptr;
	EAL_LOG(DEBUG, "Virtual area found at %p (size = 0x%zx)\n", addr, *size);
	baseaddr_offset += *size;
	return addr;
}

/* ---- the primary's mapping ---- */

void huge_sigbus_handler(int)
{
	siglongjmp(huge_jmpenv, 1);
}

void huge_register_sigbus()
{
	struct sigaction action;
	memset(&action, 0, sizeof(action));
	sigemptyset(&action.sa_mask);
	sigaddset(&action.sa_mask, SIGBUS);
	action.sa_flags = 0;
	action.sa_handler = huge_sigbus_handler;
	huge_need_recover = sigaction(SIGBUS, &action, &huge_action_old) == 0;
}

void huge_recover_sigbus()
{
	if (huge_need_recover) {
		sigaction(SIGBUS, &huge_action_old, nullptr);
		huge_need_recover = false;
	}
}

/* 0 once the page is backed, -1 when touching it raised a bus error. */
__attribute__((noinline)) int touch_page(void *va)
{
	if (sigsetjmp(huge_jmpenv, 1) != 0)
		return -1;
	*static_cast<volatile int *>(va) = 0;
	return 0;
}

/* Every process of this prefix maps the file and calls through what it
 * holds: a file another user owns or may write hands them our memory. */
bool hugefile_is_ours(int fd, const char *path)
{
	struct stat st;
	if (fstat(fd, &st) < 0) {
		EAL_LOG(ERR, "Cannot check hugepage file %s: %s\n", path, strerror(errno));
		return false;
	}
	if (st.st_uid != geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
		EAL_LOG(ERR, "Refusing hugepage file %s: owned by uid %u with mode %03o\n", path,
			static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 0777));
		return false;
	}
	return true;
}

/* The first mapping of one size: page i into window + i x size. Returns the
 * number of pages mapped (the first n entries); *refused is set when a file
 * could not be trusted, which fails start-up rather than yielding fewer
 * pages. */
unsigned map_all_hugepages(struct ovx_hugepage_entry *hp, unsigned count,
			   const struct hugepage_info *hpi, char *window, bool *refused)
{
	const size_t sz = hpi->hugepage_sz;
	unsigned i;

	for (i = 0; i < count; i++) {
		struct ovx_hugepage_entry *e = &hp[i];
		e->file_id = static_cast<int32_t>(i);
		e->size = sz;
		eal_get_hugefile_path(e->filepath, sizeof(e->filepath), hpi->hugedir, e->file_id);

		/* The clean-up removed every file of ours no process maps: one
		 * still there is in someone else's hands. */
		const int fd =
			open(e->filepath, O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd < 0) {
			if (errno == EEXIST) {
				EAL_LOG(ERR, "Refusing hugepage file %s: it exists and is in use by another process\n",
					e->filepath);
				*refused = true;
			} else {
				EAL_LOG(DEBUG, "%s(): open failed: %s\n", "map_all_hugepages",
					strerror(errno));
			}
			break;
		}
		if (!hugefile_is_ours(fd, e->filepath)) {
			close(fd);
			*refused = true;
			break;
		}
		void *va = mmap(window + i * sz, sz, PROT_READ | PROT_WRITE,
				MAP_SHARED | MAP_POPULATE | MAP_FIXED, fd, 0);
		if (va == MAP_FAILED) {
			EAL_LOG(DEBUG, "%s(): mmap failed: %s\n", "map_all_hugepages", strerror(errno));
			close(fd);
			break;
		}
		e->orig_va = reinterpret_cast<uintptr_t>(va);

		/* Touching a page the pool cannot back raises a bus error:
		 * the size simply yields fewer pages. */
		if (touch_page(va) < 0) {
			EAL_LOG(DEBUG, "SIGBUS: Cannot mmap more hugepages of size %u MB\n", to_mb(sz));
			munmap(va, sz);
			e->orig_va = 0;
			close(fd);
			unlink(e->filepath);
			break;
		}

		/* The shared lock lives with the mapping and marks the file in use. */
		if (flock(fd, LOCK_SH | LOCK_NB) == -1) {
			EAL_LOG(DEBUG, "%s(): Locking file failed:%s \n", "map_all_hugepages",
				strerror(errno));
			munmap(va, sz);
			e->orig_va = 0;
			close(fd);
			break;
		}
		close(fd);
	}
	return i;
}

/* The second mapping, in sorted order: physically contiguous runs go to
 * contiguous virtual areas. 0 when every page was mapped again. */
int remap_all_hugepages(struct ovx_hugepage_entry *hp, unsigned count, size_t sz)
{
	char *area = nullptr;
	size_t area_left = 0;
	unsigned i;

	for (i = 0; i < count; i++) {
		struct ovx_hugepage_entry *e = &hp[i];
		if (area_left == 0) {
			unsigned j = i + 1;
			while (j < count && hp[j].physaddr == hp[j - 1].physaddr + sz)
				j++;
			area_left = static_cast<size_t>(j - i) * sz;
			area = static_cast<char *>(get_virtual_area(&area_left, sz));
			if (area == nullptr)
				area_left = 0;
		}
		const int fd = open(e->filepath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0) {
			EAL_LOG(DEBUG, "%s(): open failed: %s\n", "map_all_hugepages", strerror(errno));
			break;
		}
		if (!hugefile_is_ours(fd, e->filepath)) {
			close(fd);
			break;
		}
		void *va = mmap(area, sz, PROT_READ | PROT_WRITE,
				MAP_SHARED | MAP_POPULATE | (area != nullptr ? MAP_FIXED : 0), fd, 0);
		if (va == MAP_FAILED) {
			EAL_LOG(DEBUG, "%s(): mmap failed: %s\n", "map_all_hugepages", strerror(errno));
			close(fd);
			break;
		}
		if (flock(fd, LOCK_SH | LOCK_NB) == -1) {
			EAL_LOG(DEBUG, "%s(): Locking file failed:%s \n", "map_all_hugepages",
				strerror(errno));
			munmap(va, sz);
			close(fd);
			break;
		}
		close(fd);
		e->final_va = reinterpret_cast<uintptr_t>(va);
		if (ovx_eal_iova_mode() == OVX_IOVA_VA)
			e->physaddr = e->final_va;
		if (area != nullptr) {
			area += sz;
			area_left -= sz;
		}
	}
	if (area != nullptr && area_left > 0)
		munmap(area, area_left);
	if (i < count) {
		EAL_LOG(ERR, "Failed to remap %u MB pages\n", to_mb(sz));
		return -1;
	}
	return 0;
}

int find_physaddrs(struct ovx_hugepage_entry *hp, unsigned count, size_t sz)
{
	for (unsigned i = 0; i < count; i++) {
		if (phys_addrs_available && ovx_eal_iova_mode() != OVX_IOVA_VA && !made_up_asked) {
			const ovx_phys_addr_t pa =
				ovx_mem_virt2phy(reinterpret_cast<void *>(hp[i].orig_va));
			if (pa == OVX_BAD_PHYS_ADDR) {
				EAL_LOG(DEBUG, "Failed to find phys addr for %u MB pages\n", to_mb(sz));
				return -1;
			}
			hp[i].physaddr = pa;
		} else {
			hp[i].physaddr = made_up_phys;
			made_up_phys += sz;
		}
	}
	return 0;
}

int find_numasocket(struct ovx_hugepage_entry *hp, unsigned count, const struct hugepage_info *hpi)
{
	FILE *f = fopen("/proc/self/numa_maps", "re");
	if (f == nullptr) {
		EAL_LOG(NOTICE, "NUMA support not available consider that all memory is in socket_id 0\n");
		for (unsigned i = 0; i < count; i++)
			hp[i].socket_id = 0;
		return 0;
	}
	char prefix[OVX_PATH_MAX];
	snprintf(prefix, sizeof(prefix), "%s/%s", hpi->hugedir, internal_config.hugefile_prefix);

	unsigned found = 0;
	int ret = 0;
	char *line = nullptr;
	size_t cap = 0;
	while (getline(&line, &cap, f) > 0) {
		if (strstr(line, " huge ") == nullptr && strstr(line, prefix) == nullptr)
			continue;
		char *end = nullptr;
		const unsigned long long addr = strtoull(line, &end, 16);
		char *node = strstr(line, " N");
		char *eq = node != nullptr ? strchr(node + 2, '=') : nullptr;
		char *nend = nullptr;
		unsigned long socket = 0;
		if (end == line || *end != ' ' || eq == nullptr ||
		    (*eq = '\0', socket = strtoul(node + 2, &nend, 0), *nend != '\0')) {
			EAL_LOG(ERR, "%s(): error in numa_maps parsing\n", "find_numasocket");
			ret = -1;
			break;
		}
		for (unsigned i = 0; i < count; i++) {
			if (hp[i].orig_va == addr) {
				hp[i].socket_id = static_cast<int32_t>(socket);
				found++;
			}
		}
	}
	free(line);
	fclose(f);
	if (ret == 0 && found < count)
		ret = -1;
	return ret;
}

} // namespace

namespace {

int no_huge_init(struct ovx_mem_config *mcfg)
{
	void *addr = mmap(nullptr, internal_config.memory, PROT_READ | PROT_WRITE,
			  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (addr == MAP_FAILED) {
		EAL_LOG(ERR, "%s: mmap() failed: %s\n", "ovx_eal_hugepage_init", strerror(errno));
		return -1;
	}
	struct ovx_memseg *ms = &mcfg->memseg[0];
	ms->iova = ovx_eal_iova_mode() == OVX_IOVA_VA ? reinterpret_cast<uintptr_t>(addr) : OVX_BAD_IOVA;
	if (made_up_asked) {
		ms->iova = made_up_phys;
		made_up_phys += internal_config.memory;
	}
	ms->addr = addr;
	ms->len = internal_config.memory;
	/* Anonymous memory of the system page size: secondaries refuse it. */
	ms->hugepage_sz = sys_page_size();
	ms->socket_id = 0;
	return 0;
}

/* Segment table from the kept records; 0 or -1 (more than 256 segments). */
int build_memsegs(struct ovx_mem_config *mcfg, struct ovx_hugepage_entry *tbl, unsigned nrec)
{
	int j = -1;
	unsigned i;
	for (i = 0; i < nrec && tbl[i].final_va != 0; i++) {
		const struct ovx_hugepage_entry *prev = i > 0 ? &tbl[i - 1] : nullptr;
		const bool fresh = prev == nullptr || tbl[i].socket_id != prev->socket_id ||
				   tbl[i].size != prev->size ||
				   tbl[i].physaddr != prev->physaddr + prev->size ||
				   tbl[i].final_va != prev->final_va + prev->size;
		if (fresh) {
			if (++j == OVX_MAX_MEMSEG)
				break;
			struct ovx_memseg *ms = &mcfg->memseg[j];
			ms->iova = tbl[i].physaddr;
			ms->addr_64 = tbl[i].final_va;
			ms->len = tbl[i].size;
			ms->hugepage_sz = tbl[i].size;
			ms->socket_id = tbl[i].socket_id;
		} else {
			mcfg->memseg[j].len += tbl[i].size;
		}
		tbl[i].memseg_id = j;
	}
	if (j == OVX_MAX_MEMSEG) {
		EAL_LOG(ERR, "Can only reserve %d pages from %d requested\nCurrent %s=%d is not enough\nPlease either increase it or request less amount of memory.\n",
			i, nrec, "CONFIG_OVX_MAX_MEMSEG", OVX_MAX_MEMSEG);
		return -1;
	}
	/* The zero records form the entry that ends the table. */
	for (; i < nrec; i++)
		tbl[i].memseg_id = j + 1;
	return 0;
}

/* Working state of ovx_eal_hugepage_init, released on every path. */
struct init_state {
	struct ovx_hugepage_entry *tmp = nullptr;
	struct ovx_hugepage_entry *tbl = nullptr;
	size_t tbl_len = 0;
	~init_state()
	{
		huge_recover_sigbus();
		free(tmp);
		if (tbl != nullptr)
			munmap(tbl, tbl_len);
	}
};

struct ovx_hugepage_entry *create_table_file(size_t len)
{
	const char *path = eal_hugepage_info_path();
	/* Secondaries (usually root) map every path the table names: only
	 * its owner may write it. */
	const int fd = open(path, O_CREAT | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd < 0)
		return nullptr;
	void *p = MAP_FAILED;
	/* Blocks reserved before the mapping is written: a sparse file on a
	 * full file system would answer the first store with SIGBUS. */
	int err = 0;
	if (fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0 &&
	    ftruncate(fd, static_cast<off_t>(len)) == 0 &&
	    (err = posix_fallocate(fd, 0, static_cast<off_t>(len))) == 0)
		p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	close(fd);
	if (err != 0)
		EAL_LOG(ERR, "Cannot reserve %zu bytes for %s: %s\n", len, path, strerror(err));
	if (p == MAP_FAILED)
		return nullptr;
	memset(p, 0, len);
	return static_cast<struct ovx_hugepage_entry *>(p);
}

} // namespace

int ovx_eal_using_phys_addrs(void)
{
	return phys_addrs_available;
}

ovx_phys_addr_t ovx_mem_virt2phy(const void *virtaddr)
{
	if (!phys_addrs_available)
		return OVX_BAD_PHYS_ADDR;
	const size_t page_size = sys_page_size();
	const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
	if (fd < 0) {
		EAL_LOG(ERR, "%s(): cannot open /proc/self/pagemap: %s\n", "ovx_mem_virt2phy",
			strerror(errno));
		return OVX_BAD_PHYS_ADDR;
	}
	const uintptr_t va = reinterpret_cast<uintptr_t>(virtaddr);
	const off_t offset = static_cast<off_t>(va / page_size * sizeof(uint64_t));
	if (lseek(fd, offset, SEEK_SET) == static_cast<off_t>(-1)) {
		EAL_LOG(ERR, "%s(): seek error in /proc/self/pagemap: %s\n", "ovx_mem_virt2phy",
			strerror(errno));
		close(fd);
		return OVX_BAD_PHYS_ADDR;
	}
	uint64_t entry = 0;
	const ssize_t n = read(fd, &entry, sizeof(entry));
	const int err = errno;
	close(fd);
	if (n < 0) {
		EAL_LOG(ERR, "%s(): cannot read /proc/self/pagemap: %s\n", "ovx_mem_virt2phy",
			strerror(err));
		return OVX_BAD_PHYS_ADDR;
	}
	if (n != static_cast<ssize_t>(sizeof(entry))) {
		EAL_LOG(ERR, "%s(): read %d bytes from /proc/self/pagemap but expected %d:\n",
			"ovx_mem_virt2phy", static_cast<int>(n), static_cast<int>(sizeof(entry)));
		return OVX_BAD_PHYS_ADDR;
	}
	const uint64_t pfn = entry & pfn_mask;
	if (pfn == 0)
		return OVX_BAD_PHYS_ADDR;
	return pfn * page_size + va % page_size;
}

int ovx_mem_set_made_up_iova(uint64_t base)
{
	if (base % sys_page_size() != 0)
		return -EINVAL;
	if (memory_set_up)
		return -EBUSY;
	made_up_asked = true;
	made_up_phys = base;
	return 0;
}

ovx_iova_t ovx_mem_virt2iova(const void *virtaddr)
{
	if (made_up_asked) {
		const uintptr_t va = reinterpret_cast<uintptr_t>(virtaddr);
		const ovx_memseg *ms = mem_config()->memseg;
		for (unsigned i = 0; i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
			if (va >= ms[i].addr_64 && va - ms[i].addr_64 < ms[i].len)
				return ms[i].iova + (va - ms[i].addr_64);
		return OVX_BAD_IOVA;
	}
	if (ovx_eal_iova_mode() == OVX_IOVA_VA)
		return reinterpret_cast<uintptr_t>(virtaddr);
	return ovx_mem_virt2phy(virtaddr);
}

int ovx_eal_hugepage_init(void)
{
	struct ovx_mem_config *mcfg = mem_config();

	memory_set_up = true;
	test_phys_addrs_available();
	memset(mcfg->memseg, 0, sizeof(mcfg->memseg));
	if (internal_config.no_hugetlbfs)
		return no_huge_init(mcfg);

	const unsigned nsizes = internal_config.num_hugepage_sizes;
	unsigned nr_hugepages = 0;
	for (unsigned s = 0; s < nsizes; s++)
		nr_hugepages += internal_config.hugepage_info[s].num_pages[0];

	init_state st;
	st.tmp = static_cast<struct ovx_hugepage_entry *>(
		calloc(nr_hugepages ? nr_hugepages : 1, sizeof(struct ovx_hugepage_entry)));
	if (st.tmp == nullptr)
		return -1;

	huge_register_sigbus();

	unsigned avail[MAX_HUGEPAGE_SIZES] = {};
	unsigned first = 0; /* where the entries of the next size start */
	for (unsigned s = 0; s < nsizes; s++) {
		struct hugepage_info *hpi = &internal_config.hugepage_info[s];
		const size_t sz = hpi->hugepage_sz;
		const unsigned expected = hpi->num_pages[0];
		if (expected == 0 || hpi->hugedir == nullptr)
			continue;
		struct ovx_hugepage_entry *hp = &st.tmp[first];
		first += expected;

		size_t window_len = static_cast<size_t>(expected) * sz;
		char *window = static_cast<char *>(reserve_area(nullptr, &window_len, sz));
		const unsigned room = window != nullptr ? static_cast<unsigned>(window_len / sz) : 0;
		bool refused = false;
		const unsigned mapped = map_all_hugepages(hp, room, hpi, window, &refused);
		if (refused) {
			for (unsigned i = 0; i < mapped; i++)
				unlink(hp[i].filepath);
			munmap(window, window_len);
			return -1;
		}
		if (mapped < expected) {
			EAL_LOG(DEBUG, "%d not %d hugepages of size %u MB allocated\n", mapped, expected,
				to_mb(sz));
			/* The unused records of the size are left for nothing. */
			memset(static_cast<void *>(&hp[mapped]), 0,
			       (expected - mapped) * sizeof(struct ovx_hugepage_entry));
			hpi->num_pages[0] = mapped;
		}
		if (mapped == 0) {
			if (window != nullptr)
				munmap(window, window_len);
			continue;
		}
		int ret = find_physaddrs(hp, mapped, sz);
		if (ret == 0 && find_numasocket(hp, mapped, hpi) < 0) {
			EAL_LOG(DEBUG, "Failed to find NUMA socket for %u MB pages\n", to_mb(sz));
			ret = -1;
		}
		if (ret == 0) {
			std::sort(hp, hp + mapped,
				  [](const ovx_hugepage_entry &a, const ovx_hugepage_entry &b) {
					  return a.physaddr < b.physaddr;
				  });
			ret = remap_all_hugepages(hp, mapped, sz);
		}
		/* The first mappings (and what is left of their window) go. */
		munmap(window, window_len);
		for (unsigned i = 0; i < mapped; i++)
			hp[i].orig_va = 0;
		if (ret < 0)
			return -1;
		avail[s] = mapped;
	}
	huge_recover_sigbus();

	/* Compact: sizes whose pages came short left holes. */
	unsigned nr_mapped = 0;
	for (unsigned i = 0; i < nr_hugepages; i++) {
		if (st.tmp[i].final_va == 0)
			continue;
		if (i != nr_mapped)
			memcpy(static_cast<void *>(&st.tmp[nr_mapped]), &st.tmp[i], sizeof(st.tmp[i]));
		nr_mapped++;
	}
	if (nr_mapped < nr_hugepages)
		memset(static_cast<void *>(&st.tmp[nr_mapped]), 0,
		       (nr_hugepages - nr_mapped) * sizeof(st.tmp[0]));

	if (internal_config.memory == 0 && !internal_config.force_sockets) {
		for (unsigned s = 0; s < nsizes; s++)
			internal_config.memory +=
				static_cast<uint64_t>(avail[s]) * internal_config.hugepage_info[s].hugepage_sz;
	}

	unsigned take[MAX_HUGEPAGE_SIZES] = {};
	if (eal_calc_num_pages(avail, take) < 0)
		return -1;

	st.tbl_len = static_cast<size_t>(nr_mapped ? nr_mapped : 1) * sizeof(struct ovx_hugepage_entry);
	st.tbl = create_table_file(st.tbl_len);
	if (st.tbl == nullptr) {
		EAL_LOG(ERR, "Failed to create shared memory!\n");
		return -1;
	}

	/* Release what is not kept: the first pages of each size (sorted
	 * order) up to the number taken stay. */
	unsigned kept_of[MAX_HUGEPAGE_SIZES] = {};
	for (unsigned i = 0; i < nr_mapped; i++) {
		struct ovx_hugepage_entry *e = &st.tmp[i];
		unsigned s = 0;
		while (s < nsizes && internal_config.hugepage_info[s].hugepage_sz != e->size)
			s++;
		if (s < nsizes && kept_of[s] < take[s]) {
			kept_of[s]++;
			continue;
		}
		munmap(reinterpret_cast<void *>(e->final_va), e->size);
		e->final_va = 0;
		if (unlink(e->filepath) < 0) {
			EAL_LOG(ERR, "%s(): Removing %s failed: %s\n", "unmap_unneeded_hugepages",
				e->filepath, strerror(errno));
			EAL_LOG(ERR, "Unmapping and locking hugepages failed!\n");
			return -1;
		}
	}

	unsigned nkept = 0;
	for (unsigned i = 0; i < nr_mapped; i++)
		if (st.tmp[i].final_va != 0)
			memcpy(static_cast<void *>(&st.tbl[nkept++]), &st.tmp[i], sizeof(st.tmp[i]));

	if (internal_config.hugepage_unlink) {
		for (unsigned i = 0; i < nkept; i++)
			if (unlink(st.tbl[i].filepath) < 0)
				EAL_LOG(WARNING, "%s(): Removing %s failed: %s\n", "unlink_hugepage_files",
					st.tbl[i].filepath, strerror(errno));
	}

	return build_memsegs(mcfg, st.tbl, nr_mapped);
}

namespace {

/* Releases every reservation (and whatever was mapped into it). */
void release_segments(const struct ovx_mem_config *mcfg, unsigned upto)
{
	for (unsigned s = 0; s < upto; s++)
		munmap(mcfg->memseg[s].addr, mcfg->memseg[s].len);
}

bool aslr_enabled()
{
	FILE *f = fopen("/proc/sys/kernel/randomize_va_space", "re");
	if (f == nullptr)
		return false;
	const int c = fgetc(f);
	fclose(f);
	return c == '1' || c == '2';
}

/* Maps segment s's pages from the table into its reservation; the records
 * must name hugetlbfs files of the segment's page size that together cover
 * the whole segment. */
int attach_segment(const struct ovx_memseg *ms, unsigned s, const struct ovx_hugepage_entry *tbl,
		   unsigned nrec)
{
	uint64_t mapped = 0;
	for (unsigned i = 0; i < nrec && mapped < ms->len; i++) {
		const struct ovx_hugepage_entry *e = &tbl[i];
		if (e->memseg_id != static_cast<int32_t>(s))
			continue;
		if (e->size != ms->hugepage_sz || e->final_va != ms->addr_64 + mapped ||
		    memchr(e->filepath, '\0', sizeof(e->filepath)) == nullptr) {
			EAL_LOG(ERR, "Hugepage table does not match segment %u\n", s);
			return -1;
		}
		const int fd = open(e->filepath, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
		if (fd < 0) {
			EAL_LOG(ERR, "Could not open %s\n", e->filepath);
			return -1;
		}
		struct statfs sfs;
		struct stat sb;
		if (fstatfs(fd, &sfs) < 0 || sfs.f_type != HUGETLBFS_MAGIC || fstat(fd, &sb) < 0 ||
		    !S_ISREG(sb.st_mode)) {
			EAL_LOG(ERR, "%s is not a hugepage file\n", e->filepath);
			close(fd);
			return -1;
		}
		void *want = reinterpret_cast<void *>(ms->addr_64 + mapped);
		void *va = mmap(want, e->size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
		close(fd);
		if (va != want) {
			EAL_LOG(ERR, "Could not mmap %s\n", e->filepath);
			return -1;
		}
		mapped += e->size;
	}
	if (mapped != ms->len) {
		EAL_LOG(ERR, "Hugepage table covers 0x%llx of 0x%llx bytes of segment %u\n",
			static_cast<unsigned long long>(mapped), static_cast<unsigned long long>(ms->len), s);
		return -1;
	}
	EAL_LOG(DEBUG, "Mapped segment %u of size 0x%llx\n", s,
		static_cast<unsigned long long>(ms->len));
	return 0;
}

} // namespace

int ovx_eal_hugepage_attach(void)
{
	const struct ovx_mem_config *mcfg = mem_config();
	const bool aslr = aslr_enabled();

	if (aslr) {
		EAL_LOG(WARNING, "WARNING: Address Space Layout Randomization (ASLR) is enabled in the kernel.\n");
		EAL_LOG(WARNING, "   This may cause issues with mapping memory into secondary processes\n");
	}
	test_phys_addrs_available();

	unsigned nseg = 0;
	while (nseg < OVX_MAX_MEMSEG && mcfg->memseg[nseg].addr_64 != 0)
		nseg++;
	/* Anonymous memory of a primary without hugepages is private to it:
	 * a hugepage table found now can only be stale. */
	for (unsigned s = 0; s < nseg; s++) {
		if (mcfg->memseg[s].hugepage_sz <= sys_page_size()) {
			EAL_LOG(ERR, "secondary processes need hugepages in the primary\n");
			return -1;
		}
	}

	ovx::unique_fd fd_zero(open("/dev/zero", O_RDONLY | O_CLOEXEC));
	if (!fd_zero) {
		EAL_LOG(ERR, "Could not open /dev/zero\n");
		return -1;
	}
	const char *path = eal_hugepage_info_path();
	ovx::unique_fd fd_hp(open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
	if (!fd_hp) {
		EAL_LOG(ERR, "Could not open %s\n", path);
		return -1;
	}

	/* Until every segment is attached, a failure gives back the
	 * reservations made so far. */
	unsigned reserved = 0;
	auto release = ovx::scope_exit([&] { release_segments(mcfg, reserved); });
	for (; reserved < nseg; reserved++) {
		const struct ovx_memseg *ms = &mcfg->memseg[reserved];
		void *base = mmap(ms->addr, ms->len, PROT_READ, MAP_PRIVATE | MAP_NORESERVE,
				  fd_zero.get(), 0);
		if (base == MAP_FAILED) {
			EAL_LOG(ERR, "Could not mmap %llu bytes in /dev/zero at [%p]: '%s'\n",
				static_cast<unsigned long long>(ms->len), ms->addr, strerror(errno));
		} else if (base != ms->addr) {
			EAL_LOG(ERR, "Could not mmap %llu bytes in /dev/zero at [%p], got [%p] - please use '--base-virtaddr' option\n",
				static_cast<unsigned long long>(ms->len), ms->addr, base);
			munmap(base, ms->len);
		} else {
			continue;
		}
		if (aslr)
			EAL_LOG(ERR, "It is recommended to disable ASLR in the kernel and retry running both primary and secondary processes\n");
		return -1;
	}

	ovx::unique_map tbl;
	struct stat sb;
	if (fstat(fd_hp.get(), &sb) == 0 && sb.st_size > 0) {
		const size_t tbl_size = static_cast<size_t>(sb.st_size);
		tbl = ovx::unique_map(mmap(nullptr, tbl_size, PROT_READ, MAP_PRIVATE, fd_hp.get(), 0),
				      tbl_size);
	}
	if (!tbl) {
		EAL_LOG(ERR, "Could not mmap %s\n", path);
		return -1;
	}
	const unsigned nrec = static_cast<unsigned>(tbl.size() / sizeof(struct ovx_hugepage_entry));
	EAL_LOG(DEBUG, "Analysing %u files\n", nrec);
	for (unsigned s = 0; s < nseg; s++)
		if (attach_segment(&mcfg->memseg[s], s,
				   static_cast<const struct ovx_hugepage_entry *>(tbl.get()), nrec) < 0)
			return -1;
	release.release();
	return 0;
}

int ovx_eal_memory_init(void)
{
	EAL_LOG(DEBUG, "Setting up physically contiguous memory...\n");
	const bool primary = ovx_eal_process_type() == OVX_PROC_PRIMARY;
	const int ret = primary ? ovx_eal_hugepage_init() : ovx_eal_hugepage_attach();
	if (ret < 0)
		return -1;
	if (primary && !internal_config.no_shconf) {
		struct ovx_mem_config *mcfg = mem_config();
		mcfg->nchannel = internal_config.force_nchannel;
		mcfg->nrank = internal_config.force_nrank;
	}
	return 0;
}

namespace ovx::eal {

bool made_up_iova(void)
{
	return made_up_asked;
}

int eal_calc_num_pages(const unsigned *avail, unsigned *take)
{
	const unsigned nsizes = internal_config.num_hugepage_sizes;
	for (unsigned s = 0; s < MAX_HUGEPAGE_SIZES; s++)
		take[s] = 0;
	uint64_t socket_avail = 0;
	for (unsigned s = 0; s < nsizes; s++)
		socket_avail += static_cast<uint64_t>(avail[s]) * internal_config.hugepage_info[s].hugepage_sz;

	uint64_t want;
	if (internal_config.force_sockets) {
		want = internal_config.socket_mem[0];
	} else {
		unsigned on_socket = 0, total = 0;
		for (unsigned l = 0; l < OVX_MAX_LCORE; l++) {
			if (!ovx_lcore_is_enabled(l))
				continue;
			total++;
			on_socket += ovx_lcore_to_socket_id(l) == 0;
		}
		want = total != 0 ? internal_config.memory / total * on_socket : internal_config.memory;
		want = std::min(want, socket_avail);
		/* One NUMA node: whatever is still missing comes from socket 0. */
		if (want < internal_config.memory)
			want = std::min(internal_config.memory, socket_avail);
	}
	const uint64_t asked = want;

	uint64_t total_taken = 0;
	for (unsigned s = 0; s < nsizes && want > 0; s++) {
		const uint64_t sz = internal_config.hugepage_info[s].hugepage_sz;
		take[s] = static_cast<unsigned>(std::min<uint64_t>(want / sz, avail[s]));
		want -= static_cast<uint64_t>(take[s]) * sz;
		if (want == 0)
			break;
		if (take[s] == avail[s])
			continue;
		uint64_t smaller = 0;
		for (unsigned t = s + 1; t < nsizes; t++)
			smaller += static_cast<uint64_t>(avail[t]) * internal_config.hugepage_info[t].hugepage_sz;
		if (smaller < want) {
			take[s]++;
			want = 0;
			break;
		}
	}
	for (unsigned s = 0; s < nsizes; s++)
		total_taken += static_cast<uint64_t>(take[s]) * internal_config.hugepage_info[s].hugepage_sz;

	if (want > 0 && internal_config.force_sockets) {
		EAL_LOG(ERR, "Not enough memory available on socket %u! Requested: %uMB, available: %uMB\n",
			0U, to_mb(asked), to_mb(asked - want));
		return -1;
	}
	if (total_taken < internal_config.memory) {
		EAL_LOG(ERR, "Not enough memory available! Requested: %uMB, available: %uMB\n",
			to_mb(internal_config.memory), to_mb(total_taken));
		return -1;
	}
	for (unsigned s = 0; s < nsizes; s++)
		if (take[s] > 0)
			EAL_LOG(DEBUG, "Requesting %u pages of size %uMB from socket %i\n", take[s],
				to_mb(internal_config.hugepage_info[s].hugepage_sz), 0);
	return 0;
}

} /* namespace ovx::eal */
