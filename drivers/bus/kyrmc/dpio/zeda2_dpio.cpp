/*
 * The DPIO objects: one software portal each, bound to the threads that
 * use the hardware, with stashing and the portal interrupt steered to the
 * thread's CPU.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/vfio.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "kyrmc_private.h"
#include "mc_dpio.h"
#include "mc_dpmng.h"
#include "mc_sys.h"
#include "ovx_devfile.h"
#include "ovx_eal.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "ovx_memzone.h"
#include "ovx_platform.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"

using namespace ovx::kyrmc;

extern "C" {
// Bindings by lcore, which a later thread of the same lcore picks up. _zeda2_io below is the
// calling thread's own copy, so using the portal needs no table lookup.
struct zeda2_io_portal_entry zeda2_io_portal[ZEDA2_MAX_LCORES];
OVX_DEFINE_PER_LCORE(struct zeda2_io_portal_entry, _zeda2_io);
OVX_DEFINE_PER_LCORE(struct zeda2_dqrr_held, zeda2_held_bufs);
struct zeda2_dpio_device_list dpio_dev_list = TAILQ_HEAD_INITIALIZER(dpio_dev_list);
// -1 stands for "no CPU known". take_free() then applies no cluster preference, and
// zeda2_configure_stashing() refuses the lcore.
int zeda2_cpu[ZEDA2_MAX_LCORES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// Defaults until zeda2_create_dpio_device() recognises the SoC family. With a size of 2 and a base
// of 4, CPU 5 falls in cluster 4 + 5 / 2 = 6.
unsigned zeda2_cluster_sz = 2;
unsigned zeda2_core_cluster_base = 4;
// Zero means not read yet, and is what makes the next DPIO created ask for it.
uint32_t zeda2_svr_family;
uint8_t zeda2_eqcr_size = 8;
uint8_t zeda2_dqrr_size = 16;
}

namespace ovx::kyrmc {

namespace {

uint16_t io_space_count;
bool cpus_learned;

/* The thread-local binding of a thread without an lcore: its DPIO goes
 * back when the thread ends. */
pthread_key_t own_key;
pthread_once_t own_once = PTHREAD_ONCE_INIT;

// Runs at thread exit with the DPIO stored under own_key. Dropping the count to 0 lets take_free()
// hand the portal to another thread; the process stays its owner in the shared table.
void release_own(void *p)
{
	auto *dpio = static_cast<struct zeda2_dpio_dev *>(p);
	__atomic_sub_fetch(&dpio->ref_count, 1, __ATOMIC_SEQ_CST);
}

void make_own_key()
{
	pthread_key_create(&own_key, release_own);
}

/*
 * Which process owns which DPIO, in shared memory, so that processes of
 * one group never share a portal: a secondary makes records only for the
 * DPIOs no live process owns (and owns them from then on), so it never
 * resets a portal in use; a primary, which made records for every DPIO at
 * its probe, owns a DPIO from the first binding to it, and binds none a
 * secondary owns or has owned (that one was reset under its record).
 */
constexpr const char *OWNERS_ZONE = "zeda2_dpio_owners";
constexpr unsigned OWNER_SLOTS = 128;

struct owner_slot {
	// The offset keeps object 0 apart from a free slot: dpio.0 is stored as 1, dpio.7 as 8.
	int32_t id1; /* the object id + 1; 0: a free slot */
	int32_t pid; /* the owning process; 0: none */
};

owner_slot *owner_table()
{
	static owner_slot *table;
	// Only a table that was found is remembered; after a failure the next call tries the lookup
	// and the reservation again.
	if (table != nullptr)
		return table;
	const struct ovx_memzone *mz = ovx_memzone_lookup(OWNERS_ZONE);
	if (mz == nullptr) {
		mz = ovx_memzone_reserve(OWNERS_ZONE, sizeof(owner_slot) * OWNER_SLOTS, -1 /* any socket */, 0);
		if (mz != nullptr)
			memset(mz->addr, 0, sizeof(owner_slot) * OWNER_SLOTS);
		else
			mz = ovx_memzone_lookup(OWNERS_ZONE); /* another process reserved it meanwhile */
	}
	if (mz == nullptr)
		KYRMC_LOG(WARNING, "DPIO ownership not shared with other processes\n");
	table = mz != nullptr ? static_cast<owner_slot *>(mz->addr) : nullptr;
	return table;
}

// Returns the slot of an object id, or null when it has none and `add` is false, when the table is
// full, or when there is no table.
owner_slot *owner_slot_of(int32_t id, bool add)
{
	owner_slot *t = owner_table();
	if (t == nullptr)
		return nullptr;
	for (unsigned i = 0; i < OWNER_SLOTS; i++)
		if (__atomic_load_n(&t[i].id1, __ATOMIC_ACQUIRE) == id + 1)
			return &t[i];
	// Slots are filled from the lowest index, and the id in a slot is not cleared again. Two
	// processes adding the same id therefore meet at the same free slot: the loser's
	// compare-and-swap leaves the winner's value in `expect`, and when that is id + 1 the slot
	// serves both. This prevents a second slot for one object.
	for (unsigned i = 0; add && i < OWNER_SLOTS; i++) {
		int32_t expect = 0;
		if (__atomic_compare_exchange_n(&t[i].id1, &expect, id + 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE) ||
		    expect == id + 1)
			return &t[i];
	}
	return nullptr;
}

bool process_alive(int32_t pid)
{
	// Signal 0 delivers nothing and just tests that the pid exists. EPERM also means alive: the
	// process is there but belongs to another user.
	return kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

/* True when this process owns the DPIO (now or already). A DPIO whose
 * owner has ended is taken over only with `reclaim` (a new record). */
bool owner_claim(int32_t id, bool reclaim)
{
	if (owner_table() == nullptr)
		return true; /* nothing shared: this process alone */
	owner_slot *s = owner_slot_of(id, true);
	if (s == nullptr) {
		KYRMC_LOG(ERR, "dpio.%d: no room in the DPIO ownership table\n", id);
		return false;
	}
	const int32_t me = int32_t(getpid());
	int32_t cur = __atomic_load_n(&s->pid, __ATOMIC_ACQUIRE);
	// A failed compare-and-swap reloads `cur` with the present owner, so each round judges the
	// current value. If two processes try to take over from an ended owner, one wins and the other
	// then sees a live pid and returns false.
	for (;;) {
		if (cur == me)
			return true;
		if (cur != 0 && (!reclaim || process_alive(cur)))
			return false;
		if (__atomic_compare_exchange_n(&s->pid, &cur, me, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
			return true;
	}
}

void owner_release(int32_t id)
{
	owner_slot *s = owner_table() != nullptr ? owner_slot_of(id, false) : nullptr;
	int32_t me = int32_t(getpid());
	// Swapped only if the pid is still this process's, so releasing a DPIO that another process
	// owns leaves its entry alone.
	if (s != nullptr)
		__atomic_compare_exchange_n(&s->pid, &me, 0, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

uint64_t self_tid()
{
	return uint64_t(pthread_self());
}

// Undoes zeda2_create_dpio_device() from any stage it reached, so it tests what was set up. The
// caller must already have unlinked the record, as its memory is freed here. Both descriptors must
// be -1 or open by then, since 0 would count as a descriptor to close.
void finish_dpio(struct zeda2_dpio_dev *d)
{
	owner_release(d->hw_id);
	// A non-null d->dpio means the object was opened: the create function clears the pointer when
	// the open fails, so nothing is disabled or closed without a token.
	if (d->dpio != nullptr) {
		dpio_disable(d->dpio, 0, d->token);
		dpio_close(d->dpio, 0, d->token);
		ovx_free(d->dpio);
	}
	qbman_swp_finish(d->sw_portal);
	if (d->ce_va != 0)
		munmap(reinterpret_cast<void *>(d->ce_va), d->ce_size);
	if (d->ci_va != 0)
		munmap(reinterpret_cast<void *>(d->ci_va), d->ci_size);
	/* The interrupt's eventfd and the epoll set are the record's own; the
	 * VFIO device descriptor belongs to the bus. */
	if (d->intr_handle.fd >= 0)
		close(d->intr_handle.fd);
	if (d->epoll_fd >= 0)
		close(d->epoll_fd);
	ovx_free(d->eqresp);
	ovx_free(d);
}

/* Learns each lcore's CPU once; an lcore on several CPUs is refused. */
bool learn_cpus()
{
	if (cpus_learned)
		return true;
	bool ok = true;
	for (int i = 0; i < ZEDA2_MAX_LCORES; i++)
		zeda2_cpu[i] = -1;
	for (unsigned lc = 0; lc < ZEDA2_MAX_LCORES && lc < OVX_MAX_LCORE; lc++) {
		// CPUs 0 to 15 are considered. An lcore with none of them in its set keeps -1, which is
		// not an error here.
		for (unsigned cpu = 0; cpu < 16; cpu++) {
			if (!CPU_ISSET(cpu, &lcore_config[lc].cpuset))
				continue;
			KYRMC_LOG(INFO, "Mapping lcore id = %u cpu=%u\n", lc, cpu);
			if (zeda2_cpu[lc] == -1) {
				zeda2_cpu[lc] = int(cpu);
			} else {
				KYRMC_LOG(ERR, "ERR:lcore map to multi-cpu not supported\n");
				ok = false;
			}
		}
	}
	// Remembered only on success, so after a refused mapping the next DPIO created checks again.
	cpus_learned = ok;
	return ok;
}

// Maps one VFIO region of the device for reading and writing. It returns null on failure or for an
// empty region and then leaves *size untouched; on success the caller owns the mapping and needs
// *size to unmap it.
void *map_region(int fd, unsigned index, size_t *size)
{
	struct vfio_region_info reg = {};
	// VFIO requires the caller to state the size of the structure it passes.
	reg.argsz = sizeof(reg);
	reg.index = index;
	if (ovx_devfile_ioctl(fd, VFIO_DEVICE_GET_REGION_INFO, &reg) != 0 || reg.size == 0)
		return nullptr;
	void *va = ovx_devfile_mmap(nullptr, reg.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off_t(reg.offset));
	if (va == MAP_FAILED)
		return nullptr;
	*size = reg.size;
	return va;
}

/* Step 3 of a binding: the first allowed free DPIO, taken by compare-and-swap. */
struct zeda2_dpio_dev *take_free(bool ethrx, int cpu)
{
	const bool qv2280 = zeda2_svr_family == ZEDA2_FAMILY_QV2280;
	// 0xFF is past the eight clusters of dpio_allowed_for_cluster(), so an unknown CPU may take
	// any DPIO there.
	const unsigned cluster = cpu < 0 ? 0xFF : (zeda2_core_cluster_base + unsigned(cpu) / zeda2_cluster_sz) & 0xFF;
	struct zeda2_dpio_dev *d;
	TAILQ_FOREACH(d, &dpio_dev_list, next)
	{
		// This filter applies to QV2280 alone: ethrx bindings take ids from 32 up, the others
		// follow the cluster table. On other families the first free DPIO in list order wins.
		if (qv2280 && (ethrx ? d->hw_id < 32 : !dpio_allowed_for_cluster(cluster, d->hw_id)))
			continue;
		uint16_t expect = 0;
		// Going from 0 to 1 reserves the DPIO among the threads of this process before the table
		// shared between processes is asked. A DPIO in use by another thread fails here and is
		// passed over.
		if (!__atomic_compare_exchange_n(&d->ref_count, &expect, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
			continue;
		// Without reclaim, a DPIO whose recorded owner has ended is skipped as well.
		if (owner_claim(d->hw_id, false))
			return d;
		__atomic_store_n(&d->ref_count, 0, __ATOMIC_SEQ_CST); /* another process's */
	}
	return nullptr;
}

// Binds the calling thread to a portal, for ethrx or for general use, and returns 0 or -1. A
// thread without an lcore gets a DPIO that no other thread holds; an lcore thread reuses its
// lcore's DPIO if there is one and otherwise takes a free one and records it for the lcore.
int affine(bool ethrx)
{
	unsigned lcore = ovx_lcore_id();
	struct zeda2_io_portal_entry &mine = OVX_PER_LCORE(_zeda2_io);
	if (lcore == OVX_LCORE_ID_ANY) {
		/* A control or interrupt thread: a portal of its own, never the
		 * master's, which the master lcore drives meanwhile. */
		if (ethrx ? mine.ethrx_dpio != nullptr : mine.dpio != nullptr)
			return 0;
		// Such a thread has no CPU of its own on record, so the master lcore's CPU chooses the
		// cluster and the stashing target.
		const unsigned master = ovx_get_master_lcore();
		struct zeda2_dpio_dev *d = take_free(ethrx, master < ZEDA2_MAX_LCORES ? zeda2_cpu[master] : -1);
		if (d == nullptr)
			return -1;
		// The key must exist before pthread_setspecific() uses it, and pthread_once() creates it a
		// single time however many threads arrive together.
		pthread_once(&own_once, make_own_key);
		if (!ethrx)
			pthread_setspecific(own_key, d);
		if (zeda2_configure_stashing(d, int(master)) != 0)
			KYRMC_LOG(ERR, "zeda2_configure_stashing failed\n");
		(ethrx ? mine.ethrx_dpio : mine.dpio) = d;
		return 0;
	}
	if (lcore >= ZEDA2_MAX_LCORES)
		return -1;
	struct zeda2_io_portal_entry &entry = zeda2_io_portal[lcore];
	// References into the table, so the assignments below update the lcore's entry for whichever
	// of the two kinds was asked for.
	struct zeda2_dpio_dev *&slot = ethrx ? entry.ethrx_dpio : entry.dpio;
	uint64_t &tid = ethrx ? entry.sec_tid : entry.net_tid;
	if (slot != nullptr) {
		ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD,
			"PMD: ZEDA Portal=%p (%d) is being shared between thread %lu and current %lu\n",
			static_cast<void *>(slot), slot->index, static_cast<unsigned long>(tid),
			static_cast<unsigned long>(self_tid()));
		(ethrx ? mine.ethrx_dpio : mine.dpio) = slot;
		// One more user of the same DPIO: with the count above 0, take_free() cannot give it away.
		// Stashing was set when the lcore first got the portal and is not repeated.
		__atomic_add_fetch(&slot->ref_count, 1, __ATOMIC_SEQ_CST);
		tid = self_tid();
		return 0;
	}
	struct zeda2_dpio_dev *d = take_free(ethrx, zeda2_cpu[lcore]);
	if (d == nullptr) {
		slot = nullptr;
		return -1;
	}
	KYRMC_LOG(DEBUG, "%s(): New Portal %p (%d) affined thread - %lu\n",
		  ethrx ? "zeda2_get_qbman_swp" : "zeda2_get_qbman_swp_specific", static_cast<void *>(d), d->index,
		  static_cast<unsigned long>(self_tid()));
	// A failure is logged and the binding still stands: the thread gets the portal, and the call
	// returns 0.
	if (zeda2_configure_stashing(d, int(lcore)) != 0)
		KYRMC_LOG(ERR, "zeda2_configure_stashing failed\n");
	(ethrx ? mine.ethrx_dpio : mine.dpio) = d;
	slot = d;
	tid = self_tid();
	return 0;
}

/* Steers the DPIO's interrupt to the lcore's CPU, by the interrupt number
 * /proc/interrupts gives for it. */
void affine_irq(struct zeda2_dpio_dev *dpio, int lcore)
{
	// The caller must pass an lcore that has a CPU: zeda2_configure_stashing() checks this before
	// it calls. Failures here are logged and do not undo the binding.
	char path[OVX_SYS_PATH_MAX];
	if (ovx_sys_path(path, sizeof(path), "/proc/interrupts") < 0)
		return;
	FILE *f = fopen(path, "re");
	if (f == nullptr) {
		KYRMC_LOG(WARNING, "Failed to open /proc/interrupts file\n");
		return;
	}
	std::string text;
	char buf[4096];
	size_t n;
	// Read in chunks to the end, because files under /proc do not report their length beforehand.
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		text.append(buf, n);
	fclose(f);
	const int irq = dpio_irq_from_interrupts(text.c_str(), dpio->hw_id);
	if (irq < 0) {
		KYRMC_LOG(WARNING, "Failed to get interrupt id for dpio.%d\n", dpio->hw_id);
		return;
	}
	if (dpio_write_affinity(irq, unsigned(zeda2_cpu[lcore]) & 31) != 0)
		KYRMC_LOG(DEBUG, "%s(): Failed to affine interrupts on respective core\n",
			  "zeda2_affine_dpio_intr_to_respective_core");
	else
		KYRMC_LOG(DEBUG, "%s():  %s command is executed\n", "zeda2_affine_dpio_intr_to_respective_core",
			  "smp_affinity");
}

} // namespace

// Each cluster has one preferred DPIO and a range shared upwards from a limit. A CPU in cluster 2
// may use dpio.20 or any id from 26 up, so dpio.21 is refused and dpio.27 allowed.
bool dpio_allowed_for_cluster(unsigned cluster, int32_t id)
{
	static const int32_t first[8] = {16, 18, 20, 22, 23, 21, 17, 19};
	static const int32_t from[8] = {31, 24, 26, 28, 29, 25, 30, 27};
	if (cluster >= 8)
		return true;
	return id == first[cluster] || id >= from[cluster];
}

// Turns a CPU into its stashing destination. A non-negative host_offset shifts the CPU first,
// wrapping at 16: CPU 15 with offset 2 becomes CPU 1, and with base 4 and size 2 the result is 4 +
// 1 / 2 = 4. `size` must not be 0.
unsigned stash_cluster(int cpu, int host_offset, unsigned base, unsigned size)
{
	unsigned c = unsigned(cpu);
	if (host_offset >= 0)
		c = (c + unsigned(host_offset)) % 16;
	return base + c / size;
}

// Free entries out of 32, given the consumer and producer indexes. Equal indexes mean empty and
// give 32. With ci 3 and pi 10, 7 are in flight and 25 are free; once the producer has wrapped, ci
// 10 and pi 3 give 6.
uint32_t eqresp_free(uint16_t ci, uint16_t pi)
{
	if (ci > pi)
		return uint32_t(ci - pi - 1);
	return uint32_t(ci - pi + 32);
}

// Finds the line naming the object and returns the number before its colon: "  57:  0  0  dpio.3"
// gives 57 for object 3. It returns -1 when no line matches or the number is malformed. The text
// must end in a null byte; the last line need not end in a newline.
int dpio_irq_from_interrupts(const char *text, int obj_id)
{
	char needle[32];
	snprintf(needle, sizeof(needle), "dpio.%d", obj_id);
	for (const char *line = text; line != nullptr && *line != '\0';) {
		const char *end = strchr(line, '\n');
		const std::string l(line, end != nullptr ? size_t(end - line) : strlen(line));
		line = end != nullptr ? end + 1 : nullptr;
		const size_t at = l.find(needle);
		/* "dpio.3" names dpio.3, not dpio.31. */
		if (at == std::string::npos || (at + strlen(needle) < l.size() && l[at + strlen(needle)] >= '0' &&
						 l[at + strlen(needle)] <= '9'))
			continue;
		const size_t colon = l.find(':');
		if (colon == std::string::npos)
			return -1;
		size_t b = 0, e = colon;
		while (b < e && (l[b] == ' ' || l[b] == '\t'))
			b++;
		while (e > b && (l[e - 1] == ' ' || l[e - 1] == '\t'))
			e--;
		/* The number names a file to write: digits only, nothing else. */
		if (b == e || e - b > 9)
			return -1;
		int v = 0;
		for (size_t i = b; i < e; i++) {
			if (l[i] < '0' || l[i] > '9')
				return -1;
			v = v * 10 + (l[i] - '0');
		}
		return v;
	}
	return -1;
}

// Writes a one-bit CPU mask in hexadecimal, as smp_affinity expects: CPU 5 gives 1 << 5, written
// as "20". Returns 0 or a negative errno value; a short write counts as -EIO.
int dpio_write_affinity(int irq, unsigned cpu)
{
	char path[OVX_SYS_PATH_MAX];
	if (irq < 0 || ovx_sys_path(path, sizeof(path), "/proc/irq/%d/smp_affinity", irq) < 0)
		return -EINVAL;
	const int fd = open(path, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
	if (fd < 0)
		return -errno;
	char mask[16];
	const int len = snprintf(mask, sizeof(mask), "%X\n", 1u << (cpu & 31));
	const ssize_t w = write(fd, mask, size_t(len));
	// Worked out before close(), which may change errno.
	const int err = w == len ? 0 : (w < 0 ? -errno : -EIO);
	close(fd);
	return err;
}

void dpio_list_for_tests(struct zeda2_dpio_dev *dpio)
{
	TAILQ_INSERT_TAIL(&dpio_dev_list, dpio, next);
}

// Empties the list and the bindings without freeing the records, which stay with whoever made
// them. dpio_free_for_tests() releases them first and then calls this.
void dpio_forget_for_tests()
{
	TAILQ_INIT(&dpio_dev_list);
	memset(zeda2_io_portal, 0, sizeof(zeda2_io_portal));
	OVX_PER_LCORE(_zeda2_io) = {};
	cpus_learned = false;
	io_space_count = 0;
}

void dpio_free_for_tests()
{
	while (struct zeda2_dpio_dev *d = TAILQ_FIRST(&dpio_dev_list)) {
		// Unlinked before it is finished, because the list links lie inside the record being
		// freed.
		TAILQ_REMOVE(&dpio_dev_list, d, next);
		finish_dpio(d);
	}
	dpio_forget_for_tests();
}

} // namespace ovx::kyrmc

extern "C" {

int zeda2_alloc_dq_storage(struct qbman_result *pair[2])
{
	// Both are cleared first, so that a failure at either buffer can release the pair without
	// meeting an unset pointer. The caller ends up with two buffers or two nulls.
	pair[0] = pair[1] = nullptr;
	for (unsigned i = 0; i < 2; i++) {
		// Each buffer holds as many results as zeda2_dqrr_size says at the time of the call.
		pair[i] = static_cast<struct qbman_result *>(
			ovx_malloc(nullptr, size_t(zeda2_dqrr_size) * sizeof(struct qbman_result), 64));
		if (pair[i] == nullptr) {
			zeda2_free_dq_storage(pair);
			return -1;
		}
	}
	return 0;
}

void zeda2_free_dq_storage(struct qbman_result *pair[2])
{
	for (unsigned i = 0; i < 2; i++) {
		ovx_free(pair[i]);
		// Cleared so that freeing the same pair again finds nulls instead of stale pointers.
		pair[i] = nullptr;
	}
}

// Sets up one DPIO from opening the object to listing its record, with the record kept fit for
// finish_dpio() at each step. Returns 0 with the record listed, 0 without a record when another
// process owns the DPIO, or -1.
int zeda2_create_dpio_device(int vdev_fd, struct vfio_device_info *obj_info, int object_id)
{
	if (obj_info->num_regions < 2) {
		KYRMC_LOG(ERR, "Not sufficient number of DPIO regions\n");
		return -1;
	}
	auto *d = static_cast<struct zeda2_dpio_dev *>(ovx_zmalloc(nullptr, sizeof(struct zeda2_dpio_dev), 64));
	if (d == nullptr) {
		KYRMC_LOG(ERR, "Memory allocation failed for DPIO Device\n");
		return -1;
	}
	d->hw_id = object_id;
	/* A secondary never resets a DPIO another process uses. */
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY && !owner_claim(object_id, true)) {
		KYRMC_LOG(INFO, "dpio.%d is owned by another process: no record\n", object_id);
		// Freed directly: the descriptors are still 0 here, and finish_dpio() would take them for
		// open ones.
		ovx_free(d);
		return 0;
	}
	d->mc_portal = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	// Set before the first use of fail(), so that finish_dpio() does not close descriptor 0.
	d->epoll_fd = -1;
	d->intr_handle.fd = -1;
	// One failure takes down more than this DPIO: the records listed earlier are unlinked and
	// finished too, leaving the list empty.
	auto fail = [&]() {
		finish_dpio(d);
		struct zeda2_dpio_dev *o;
		while ((o = TAILQ_FIRST(&dpio_dev_list)) != nullptr) {
			TAILQ_REMOVE(&dpio_dev_list, o, next);
			finish_dpio(o);
		}
		return -1;
	};
	if (!learn_cpus())
		return fail();
	/* In the heap with the record it belongs to, for the process. */
	d->dpio = static_cast<struct mc_io *>(ovx_zmalloc(nullptr, sizeof(struct mc_io), 0));
	if (d->dpio == nullptr) {
		KYRMC_LOG(ERR, "Memory allocation failure\n");
		return fail();
	}
	d->dpio->regs = d->mc_portal;
	if (dpio_open(d->dpio, 0, object_id, &d->token) != 0) {
		KYRMC_LOG(ERR, "Failed to allocate IO space\n");
		ovx_free(d->dpio);
		// Cleared so that finish_dpio() skips disabling and closing an object that was not opened.
		d->dpio = nullptr;
		return fail();
	}
	if (dpio_reset(d->dpio, 0, d->token) != 0) {
		KYRMC_LOG(ERR, "Failed to reset dpio\n");
		return fail();
	}
	if (dpio_enable(d->dpio, 0, d->token) != 0) {
		KYRMC_LOG(ERR, "Failed to Enable dpio\n");
		return fail();
	}
	struct dpio_attr attr = {};
	if (dpio_get_attributes(d->dpio, 0, d->token, &attr) != 0) {
		KYRMC_LOG(ERR, "DPIO Get attribute failed\n");
		return fail();
	}
	/* The portal id indexes a table of 64: an answer beyond it is refused here. */
	if (attr.qbman_portal_id >= ZEDA2_MAX_PORTAL_ID) {
		KYRMC_LOG(ERR, "dpio.%d: QBMan portal id %u out of range\n", object_id, attr.qbman_portal_id);
		return fail();
	}
	// Asked until one answer is stored. If the command fails, the defaults stay, setup goes on,
	// and the next DPIO asks again.
	if (zeda2_svr_family == 0) {
		struct mc_soc_version_info info = {};
		struct mc_io io = {d->mc_portal};
		if (mc_get_soc_version(&io, 0, &info) != 0) {
			KYRMC_LOG(ERR, "Unable to get SoC version information\n");
		} else {
			// The upper 16 bits identify the family: 0x12340021 and 0x12340010 both become
			// 0x12340000.
			const uint32_t family = info.svr & 0xFFFF0000;
			if (family == ZEDA2_FAMILY_QV310X) {
				zeda2_cluster_sz = 4;
				zeda2_core_cluster_base = 2;
				KYRMC_LOG(DEBUG, "%s(): QV310x (A53) Platform Detected\n", "zeda2_create_dpio_device");
			} else if (family == ZEDA2_FAMILY_QV2280) {
				zeda2_cluster_sz = 2;
				zeda2_core_cluster_base = 0;
				KYRMC_LOG(DEBUG, "%s(): QV2280 Platform Detected\n", "zeda2_create_dpio_device");
			}
			zeda2_svr_family = family;
			zeda2_eqcr_size = family == ZEDA2_FAMILY_QV2280 ? 32 : 8;
			zeda2_dqrr_size = family == ZEDA2_FAMILY_QV2280 ? 32 : 16;
		}
	}
	// The cache-enabled area is region 2 on a QV2280 that has a third region and region 0
	// otherwise; the cache-inhibited area is region 1.
	const unsigned ce_region = zeda2_svr_family == ZEDA2_FAMILY_QV2280 && obj_info->num_regions > 2 ? 2 : 0;
	void *ce = map_region(vdev_fd, ce_region, &d->ce_size);
	// Both addresses go into the record before they are tested, so that if one mapping fails,
	// fail() still unmaps the other.
	d->ce_va = reinterpret_cast<uintptr_t>(ce);
	void *ci = map_region(vdev_fd, 1, &d->ci_size);
	d->ci_va = reinterpret_cast<uintptr_t>(ci);
	if (ce == nullptr || ci == nullptr) {
		KYRMC_LOG(ERR, "vfio: error getting region info\n");
		return fail();
	}
	struct qbman_swp_desc desc = {};
	desc.cena_area = static_cast<uint8_t *>(ce);
	desc.cinh_area = static_cast<uint8_t *>(ci);
	desc.irq = -1;
	desc.idx = attr.qbman_portal_id;
	desc.qman_version = attr.qbman_version;
	desc.eqcr_mode = QBMAN_EQCR_MODE_RING;
	desc.cena_access_mode = QBMAN_CENA_ACCESS_MEMBACK;
	d->sw_portal = qbman_swp_init(&desc);
	if (d->sw_portal == nullptr) {
		KYRMC_LOG(ERR, "QBMan SW Portal Init failed\n");
		return fail();
	}
	// Numbered from 1 in the order of creation, independent of the object id; a DPIO that fails
	// after this line has used up its number.
	d->index = ++io_space_count;
	if (ovx_zeda2_vfio_setup_intr(&d->intr_handle, vdev_fd, 1) != 0) {
		KYRMC_LOG(ERR, "Fail to setup interrupt for %d\n", object_id);
		return fail();
	}
	// One block holds the ring of results followed by one metadata entry for each, so eqresp_meta
	// points into it and freeing eqresp releases both.
	d->eqresp = static_cast<struct qbman_result *>(
		ovx_zmalloc(nullptr, ZEDA2_EQRESP_RING * (sizeof(struct qbman_result) + sizeof(struct zeda2_eqresp_metadata)),
			    64));
	if (d->eqresp == nullptr) {
		KYRMC_LOG(ERR, "Memory allocation failed for eqresp\n");
		return fail();
	}
	d->eqresp_meta = reinterpret_cast<struct zeda2_eqresp_metadata *>(d->eqresp + ZEDA2_EQRESP_RING);
	TAILQ_INSERT_TAIL(&dpio_dev_list, d, next);
	return 0;
}

int zeda2_affine_qbman_swp(void)
{
	return affine(false);
}

int zeda2_affine_qbman_ethrx_swp(void)
{
	return affine(true);
}

// Prepares a bound portal for an lcore: stashing target, portal interrupt, epoll set, then the
// interrupt's CPU. A negative lcoreid stands for the master lcore. It returns 0, or -1 when a step
// other than interrupt steering or thread priority fails.
int zeda2_configure_stashing(struct zeda2_dpio_dev *dpio, int lcoreid)
{
	if (lcoreid < 0)
		lcoreid = int(ovx_get_master_lcore());
	if (lcoreid < 0 || lcoreid >= ZEDA2_MAX_LCORES || zeda2_cpu[lcoreid] < 0) {
		KYRMC_LOG(ERR, "Getting CPU Index failed\n");
		return -1;
	}
	const char *host = getenv("ZEDA2_HOST_START_CPU");
	const int cpu = zeda2_cpu[lcoreid];
	const unsigned sdest = stash_cluster(cpu, host != nullptr ? atoi(host) : -1, zeda2_core_cluster_base,
					     zeda2_cluster_sz);
	KYRMC_LOG(DEBUG, "%s(): Portal= %d  CPU= %u lcore id =%u SDEST= %d\n", "zeda2_configure_stashing", dpio->index,
		  unsigned(cpu), unsigned(lcoreid), int(sdest));
	if (dpio->dpio == nullptr)
		return -1;
	const int r = dpio_set_stashing_destination(dpio->dpio, 0, dpio->token, uint8_t(sdest));
	if (r != 0) {
		KYRMC_LOG(ERR, "%d ERROR in SDEST\n", r);
		return -1;
	}
	// Kept in a local until the descriptor has been added, so a failure leaves the epoll set the
	// record already had.
	const int ep = epoll_create1(EPOLL_CLOEXEC);
	if (ep < 0 || ovx_zeda2_intr_enable(&dpio->intr_handle, 0) != 0) {
		KYRMC_LOG(ERR, "Interrupt registeration failed\n");
		KYRMC_LOG(ERR, "Interrupt registration failed for dpio\n");
		if (ep >= 0)
			close(ep);
		return -1;
	}
	const char *thr = getenv("ZEDA2_PORTAL_INTR_THRESHOLD");
	const char *tmo = getenv("ZEDA2_PORTAL_INTR_TIMEOUT");
	qbman_swp_interrupt_set_trigger(dpio->sw_portal, QBMAN_SWP_INTERRUPT_DQRI);
	// Old status bits are cleared before the inhibit is lifted, so that a stale event does not
	// raise the interrupt at once.
	qbman_swp_interrupt_clear_status(dpio->sw_portal, 0xffffffff);
	qbman_swp_interrupt_set_inhibit(dpio->sw_portal, 0);
	// The two settings are parsed differently: the threshold as decimal, the timeout as
	// hexadecimal. A value of "20" means 20 for the first and 32 for the second.
	qbman_swp_dqrr_thrshld_write(dpio->sw_portal, thr != nullptr ? uint32_t(strtoul(thr, nullptr, 10)) : 3);
	qbman_swp_intr_timeout_write(dpio->sw_portal, tmo != nullptr ? uint32_t(strtoul(tmo, nullptr, 16)) : 0xFF);
	struct epoll_event ev = {};
	// Edge-triggered: a waiter is told when new events arrive, not again for as long as old ones
	// remain unread.
	ev.events = EPOLLIN | EPOLLPRI | EPOLLET;
	ev.data.fd = dpio->intr_handle.fd;
	if (epoll_ctl(ep, EPOLL_CTL_ADD, dpio->intr_handle.fd, &ev) != 0) {
		KYRMC_LOG(ERR, "epoll_ctl failed\n");
		KYRMC_LOG(ERR, "Interrupt registration failed for dpio\n");
		close(ep);
		return -1;
	}
	// A portal may be configured again for another thread; the earlier epoll set is closed here,
	// or its descriptor would leak.
	if (dpio->epoll_fd >= 0)
		close(dpio->epoll_fd);
	dpio->epoll_fd = ep;
	affine_irq(dpio, lcoreid);
	if (getenv("ZVQ_CHRT_PERF_MODE") != nullptr) {
		/* The policy "chrt -p 90" sets, without a shell or PATH choosing a program. */
		struct sched_param sp = {};
		sp.sched_priority = 90;
		// The scheduler call takes the kernel's thread id, which pthread_self() does not give.
		// Only the calling thread's priority changes.
		const pid_t tid = pid_t(syscall(SYS_gettid));
		if (sched_setscheduler(tid, SCHED_RR, &sp) != 0)
			KYRMC_LOG(WARNING, "Failed to change thread priority\n");
		else
			KYRMC_LOG(DEBUG, "%s():  %s command is executed\n", "zeda2_configure_stashing", "sched_setscheduler");
	}
	return 0;
}

// Reclaims finished enqueue responses of the calling thread's portal in ring order and returns how
// many entries are free. It returns 0 when the thread has no portal or the portal has no response
// ring.
uint32_t zeda2_free_eq_descriptors(void)
{
	struct zeda2_dpio_dev *d = ZEDA2_PER_LCORE_DPIO;
	if (d == nullptr || d->eqresp == nullptr)
		return 0;
	while (d->eqresp_ci != d->eqresp_pi) {
		struct qbman_result *r = &d->eqresp[d->eqresp_ci];
		// An id of 0 marks a response that has not arrived. The walk stops there even if later
		// ones are complete, because entries are given back in order.
		if (qbman_result_eqresp_rspid(r) == 0)
			return eqresp_free(d->eqresp_ci, d->eqresp_pi);
		// A non-zero code means the enqueue failed, so the buffer is handed to the callback stored
		// for this entry, if there is one.
		if (qbman_result_eqresp_rc(r) != 0) {
			struct zeda2_eqresp_metadata *m = &d->eqresp_meta[d->eqresp_ci];
			if (m->free_eqresp_buf != nullptr)
				m->free_eqresp_buf(m->queue, d->eqresp_ci);
		}
		// Reset before the entry is reused; otherwise the old id would make the next response look
		// complete before it arrives.
		qbman_result_eqresp_set_rspid(r, 0);
		d->eqresp_ci = uint16_t(d->eqresp_ci + 1 == ZEDA2_EQRESP_RING ? 0 : d->eqresp_ci + 1);
	}
	// The consumer has caught up with the producer, the same result eqresp_free() gives for equal
	// indexes.
	return 32;
}

} /* extern "C" */

namespace {

struct ovx_zeda2_object dpio_obj = {{nullptr, nullptr}, "dpio", ZEDA2_IO, zeda2_create_dpio_device};

OVX_INIT(zeda2_dpio_register)
{
	ovx_kyrmc_object_register(&dpio_obj);
}

} // namespace

OVX_PMD_INFO(dpio);
