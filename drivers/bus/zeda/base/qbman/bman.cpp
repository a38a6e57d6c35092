/* The buffer manager's portals and pools (bman.h). */
#include "bman.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "ccsr.h"
#include "fman_hw.h"
#include "of.h"
#include "ovx_devfile.h"
#include "ovx_spinlock.h"
#include "process.h"
#include "qbman_priv.h"
#include "qman.h"

using namespace ovx::zeda_qbman;

// Drives the buffer manager through a process-wide register block and one portal per thread.
// bman_global_init sets the revision and pool count and maps the block, which the threshold and
// free-count calls use. bman_thread_init maps and sets up the calling thread's portal, which must
// exist before that thread releases or acquires. Releases go into the RCR ring; acquires and
// queries run one at a time through mc_run. Portal state is thread-local and needs no lock, unlike
// the shared affine mask.
uint16_t bman_ip_rev;
uint16_t bman_pool_max;

namespace {

constexpr unsigned affine_cpus = 1024;

// Null until map_ccsr succeeds; until then the threshold calls return -ENODEV and the free count
// reads as 0.
uint8_t *bman_ccsr;
int bman_inited;
ovx_spinlock_t affine_lock = OVX_SPINLOCK_INITIALIZER;
uint64_t affine_mask[affine_cpus / 64];

thread_local bman_portal thread_portal;
thread_local bm_portal_config thread_config;
thread_local zeda_ioctl_portal_map thread_map;
thread_local int thread_irq = -1;

inline uint32_t in(const bman_portal *p, uint32_t off) { return reg_in(p->addr_cinh, off); }
inline void out(bman_portal *p, uint32_t off, uint32_t v) { reg_out(p->addr_cinh, off, v); }

inline uint32_t ccsr_in(uint32_t off) { return reg_in(bman_ccsr, off); }
inline void ccsr_out(uint32_t off, uint32_t v) { reg_out(bman_ccsr, off, v); }

// Reports only and changes nothing. It compares the software's ring position with the hardware's
// indexes, so it must run while the portal is still mapped.
void rcr_teardown_checks(bman_portal *p)
{
	// Entries are 64 bytes, so a cursor 192 bytes into the ring is entry 3.
	const unsigned cursor_idx = static_cast<unsigned>(p->rcr.cursor - p->rcr.ring) >> 6;
	if ((in(p, BM_REG_RCR_PI_CINH) & BM_RCR_PI_MASK) != cursor_idx)
		QBMAN_CRIT("losing uncommitted RCR entries\n");
	if ((in(p, BM_REG_RCR_CI_CINH) & BM_RCR_CI_MASK) != p->rcr.ci)
		QBMAN_CRIT("missing existing RCR completions\n");
	if (p->rcr.ci != cursor_idx)
		QBMAN_CRIT("RCR destroyed unquiesced\n");
}

void rcr_update_ci(bman_portal *p, bool invalidate)
{
	uint8_t *line = p->addr_cena + BM_CL_RCR_CI_CENA;
	if (invalidate)
		ovx_cache_line_clean_inval(line);
	const uint8_t ci = static_cast<uint8_t>(get_be32(line) & BM_RCR_CI_MASK);
	// The masked difference counts consumed entries across the wrap: with a mask of 7, moving from
	// 6 to 1 frees (1 - 6) & 7 = 3.
	p->rcr.available = static_cast<uint8_t>(p->rcr.available + ((ci - p->rcr.ci) & BM_RCR_CI_MASK));
	p->rcr.ci = ci;
}

/* A management command: the result line, or null after a message. */
const uint8_t *mc_run(bman_portal *p, uint8_t verb, uint8_t bpid)
{
	uint8_t *cr = p->mc.cr;
	ovx_cache_line_zero(cr);
	cr[1] = bpid;
	// The rest of the command must be visible before the verb, because the valid bit in the verb
	// is what hands the line to the hardware.
	cena_wmb();
	cena_set_verb(cr, static_cast<uint8_t>(verb | p->mc.vbit));
	ovx_cache_line_clean(cr);
	// Results alternate between two 64-byte lines, and rridx picks the one this command will use.
	uint8_t *rr = p->mc.rr + (static_cast<unsigned>(p->mc.rridx) << 6);
	ovx_cache_line_clean_inval(rr);
	ovx_cache_line_prefetch(rr);
	if (!wait_until(
		    [rr] {
			    // Each poll drops the cached copy first, or the CPU could keep reading its old
			    // line.
			    ovx_cache_line_clean_inval(rr);
			    return cena_verb(rr) != 0;
		    },
		    QMAN_WAIT_TIMEOUT_US)) {
		QBMAN_ERR("BMan management command 0x%02x: no result within %u us\n", verb, QMAN_WAIT_TIMEOUT_US);
		return nullptr;
	}
	// Index and valid bit flip together, and only after a result arrived. The opposite bit marks
	// the next command as new.
	p->mc.rridx ^= 1;
	p->mc.vbit ^= BM_VERB_VBIT;
	return rr;
}


/* Maps node's register block; 0, -EINVAL or the failed descriptor, after
 * the step's message. */
int map_ccsr(const of_node *dt)
{
	uint64_t size = 0, pa = 0;
	uint32_t cell0 = 0;
	const int fd = open_ccsr(dt,
				 {"of_get_address cannot return BMan address", "of_translate_address failed",
				  "Can not open /dev/mem for BMan CCSR map"},
				 &pa, &size, &cell0);
	if (fd < 0)
		return fd;
	void *m = ovx_devfile_mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(pa));
	// A mapping outlives its descriptor, so it can be closed before the result is tested.
	ovx_devfile_close(fd);
	if (m == MAP_FAILED) {
		QBMAN_ERR("Can not map BMan CCSR base Bman: 0x%x Phys: 0x%lx size 0x%lu", cell0,
			  static_cast<unsigned long>(pa), static_cast<unsigned long>(size));
		return -EINVAL;
	}
	bman_ccsr = static_cast<uint8_t *>(m);
	return 0;
}

struct rev_name {
	const char *compat;
	uint16_t rev;
	uint16_t pools;
};

const rev_name bman_revs[] = {
	{"kyr,bman-portal-1.0", 0x0100, 64},   {"kyr,bman-portal-1.0.0", 0x0100, 64},
	{"kyr,bman-portal-2.0", 0x0200, 8},    {"kyr,bman-portal-2.0.8", 0x0200, 8},
	{"kyr,bman-portal-2.1.0", 0x0201, 64}, {"kyr,bman-portal-2.1.1", 0x0201, 64},
	{"kyr,bman-portal-2.1.2", 0x0201, 64}, {"kyr,bman-portal-2.1.3", 0x0201, 64},
};

} // namespace

/* ---- Global initialisation and the register block ---- */

int bman_global_init(void)
{
	if (bman_inited)
		return -EBUSY;
	const of_node *dt = of_find_compatible_node(nullptr, nullptr, "kyr,bman-portal");
	if (dt == nullptr) {
		QBMAN_ERR("No bman portals available for any CPU\n");
		return -ENODEV;
	}
	const rev_name *found = nullptr;
	// There is no break, so the last matching row wins: a node listing both 2.0 and 2.1.1 gets
	// revision 0x0201 and 64 pools.
	for (const rev_name &r : bman_revs)
		if (of_device_is_compatible(dt, r.compat))
			found = &r;
	if (found != nullptr) {
		bman_ip_rev = found->rev;
		bman_pool_max = found->pools;
	} else {
		QBMAN_WARN("unknown BMan version in portal node,default to rev1.0\n");
		bman_ip_rev = 0x0100;
		bman_pool_max = 64;
	}
	// Set only once a portal node was found, so a call that returned -ENODEV can be repeated while
	// a later one gets -EBUSY.
	bman_inited = 1;
	/* From here the frame manager's flow-control threshold reaches the
	 * pools through this layer. */
	fman_bm_pool_set_hw_threshold = bm_pool_set_hw_threshold;
	// The register block is optional: without it the call still returns 0, and portals work but
	// thresholds and free counts do not.
	dt = of_find_compatible_node(nullptr, nullptr, "kyr,bman");
	if (dt == nullptr) {
		QBMAN_ERR("No bman device node available");
		QBMAN_ERR("BMan CCSR map failed.");
		return 0;
	}
	if (map_ccsr(dt) != 0)
		QBMAN_ERR("BMan CCSR map failed.");
	return 0;
}

int bman_init_ccsr(const struct of_node *node)
{
	if (node == nullptr)
		return -EINVAL;
	return map_ccsr(node);
}

// Packs a value as mantissa and exponent, halving until the mantissa fits. With a limit of 255,
// 1001 becomes 250 with exponent 2 (1000) rounded down, or 251 with exponent 2 (1004) rounded up.
// A carry that lifts the mantissa past the limit is caught by the loop test.
uint32_t bm_pool_thresh_encode(uint32_t val, int roundup)
{
	uint32_t e = 0;
	while (val > BM_THRESH_MANT_MAX) {
		const uint32_t out = val & 1;
		val >>= 1;
		if (roundup && out)
			val++;
		e++;
	}
	return val | e << BM_THRESH_EXP_SHIFT;
}

int bm_pool_set(uint32_t bpid, const uint32_t *thresholds)
{
	if (bman_ccsr == nullptr)
		return -ENODEV;
	if (bpid >= bman_pool_max)
		return -EINVAL;
	// thresholds holds four values in two pairs. The first of each pair is rounded down and the
	// second up, so encoding does not narrow the gap between a low and a high value.
	ccsr_out(BM_REG_POOL_SWDET(bpid), bm_pool_thresh_encode(thresholds[0], 0));
	ccsr_out(BM_REG_POOL_SWDXT(bpid), bm_pool_thresh_encode(thresholds[1], 1));
	ccsr_out(BM_REG_POOL_HWDET(bpid), bm_pool_thresh_encode(thresholds[2], 0));
	ccsr_out(BM_REG_POOL_HWDXT(bpid), bm_pool_thresh_encode(thresholds[3], 1));
	return 0;
}

int bm_pool_set_hw_threshold(uint32_t bpid, uint32_t low_thresh, uint32_t high_thresh)
{
	if (bman_ccsr == nullptr)
		return -ENODEV;
	if (bpid >= bman_pool_max)
		return -EINVAL;
	// A zero in either argument replaces both, so a caller's value is never paired with a default.
	if (low_thresh == 0 || high_thresh == 0) {
		low_thresh = BM_HW_THRESH_DEFAULT_LOW;
		high_thresh = BM_HW_THRESH_DEFAULT_HIGH;
	}
	ccsr_out(BM_REG_POOL_HWDET(bpid), bm_pool_thresh_encode(low_thresh, 0));
	ccsr_out(BM_REG_POOL_HWDXT(bpid), bm_pool_thresh_encode(high_thresh, 1));
	return 0;
}

uint32_t bm_pool_free_buffers(uint32_t bpid)
{
	// 0 also stands for an unmapped block or a bad id, so it does not prove that the pool is
	// empty.
	if (bman_ccsr == nullptr || bpid >= bman_pool_max)
		return 0;
	return ccsr_in(BM_REG_POOL_CONTENT(bpid));
}

/* ---- Portals ---- */

struct bman_portal *bman_create_affine_portal(const struct bm_portal_config *c)
{
	bman_portal *p = &thread_portal;
	memset(p, 0, sizeof(*p));
	p->addr_cena = static_cast<uint8_t *>(c->addr_cena);
	p->addr_cinh = static_cast<uint8_t *>(c->addr_cinh);
	p->rcr.ring = p->addr_cena + BM_CL_RCR;
	// The ring position is taken over from the hardware, not reset, so that software and hardware
	// agree on the next entry and its valid bit.
	p->rcr.ci = static_cast<uint8_t>(in(p, BM_REG_RCR_CI_CINH) & BM_RCR_CI_MASK);
	const uint32_t pir = in(p, BM_REG_RCR_PI_CINH);
	const uint8_t pi = static_cast<uint8_t>(pir & BM_RCR_PI_MASK);
	// One entry stays unused so that a full ring differs from an empty one. With 8 entries, pi 2
	// and ci 7 mean 3 in flight and 4 available.
	p->rcr.available = static_cast<uint8_t>(BM_RCR_SIZE - 1 - ((pi - p->rcr.ci) & BM_RCR_PI_MASK));
	p->rcr.vbit = (pir & BM_RCR_PI_VB) ? BM_VERB_VBIT : 0;
	p->rcr.cursor = p->rcr.ring + 64 * pi;
	p->rcr.ithresh = static_cast<uint8_t>(in(p, BM_REG_RCR_ITR));
	// Fits bman_release, which announces entries by the valid bit alone and writes no index
	// register. The other configuration bits are kept.
	out(p, BM_REG_CFG, (in(p, BM_REG_CFG) & ~static_cast<uint32_t>(BM_CFG_RPM_MASK)) | BM_CFG_RPM_VALID_BIT);
	p->mc.cr = p->addr_cena + BM_CL_CR;
	p->mc.rr = p->addr_cena + BM_CL_RR0;
	// The verb left in the command line shows the last valid bit used; the next command must carry
	// the opposite one.
	if (cena_verb(p->mc.cr) & BM_VERB_VBIT) {
		p->mc.rridx = 0;
		p->mc.vbit = 0;
	} else {
		p->mc.rridx = 1;
		p->mc.vbit = BM_VERB_VBIT;
	}
	p->pools = static_cast<uint64_t *>(calloc(2, sizeof(uint64_t)));
	if (p->pools == nullptr) {
		rcr_teardown_checks(p);
		return nullptr;
	}
	p->pools[0] = static_cast<uint64_t>(c->mask[0]) << 32 | c->mask[1];
	// Pool 0 is the top bit of register 0, so pool 33 is bit 0x40000000 of register 1.
	for (unsigned n = 0; n < bman_pool_max && n < 64; n++) {
		const uint32_t r = BM_REG_SCN(n / 32);
		out(p, r, in(p, r) & ~(0x80000000U >> (n % 32)));
	}
	// These are written before the interrupt is requested. ISDR goes back to 0 only once the
	// portal is accepted, so a failed set-up leaves it all ones.
	out(p, BM_REG_ISDR, 0xFFFFFFFF);
	out(p, BM_REG_IER, 0);
	out(p, BM_REG_ISR, 0xFFFFFFFF);
	snprintf(p->irqname, sizeof(p->irqname), "BMan portal %d", c->cpu);
	bool ok = true;
	if (qbman_request_irq(c->irq, nullptr, 0, p->irqname, p) != 0) {
		QBMAN_ERR("request_irq() failed\n");
		ok = false;
	} else if (p->rcr.available != BM_RCR_SIZE - 1) {
		QBMAN_ERR("Bman RCR unclean\n");
		qbman_free_irq(c->irq, p);
		ok = false;
	}
	if (!ok) {
		free(p->pools);
		p->pools = nullptr;
		rcr_teardown_checks(p);
		return nullptr;
	}
	p->config = *c;
	out(p, BM_REG_ISDR, 0);
	out(p, BM_REG_IIR, 0);
	ovx_spinlock_lock(&affine_lock);
	// CPU 70 is bit 6 of word 1. CPUs outside the mask still get a portal, just no bit.
	if (c->cpu >= 0 && static_cast<unsigned>(c->cpu) < affine_cpus)
		affine_mask[c->cpu / 64] |= 1ULL << (c->cpu % 64);
	ovx_spinlock_unlock(&affine_lock);
	return p;
}

const struct bm_portal_config *bman_destroy_affine_portal(void)
{
	bman_portal *p = &thread_portal;
	// Refreshes the consumer index from the hardware so that the teardown checks compare against
	// current values.
	rcr_update_ci(p, true);
	rcr_update_ci(p, true);
	qbman_free_irq(p->config.irq, p);
	free(p->pools);
	p->pools = nullptr;
	rcr_teardown_checks(p);
	// Keeps the configuration for the caller after the portal's copy is cleared. The next call on
	// the same thread overwrites it.
	static thread_local bm_portal_config last;
	last = p->config;
	const int cpu = p->config.cpu;
	memset(&p->config, 0, sizeof(p->config));
	ovx_spinlock_lock(&affine_lock);
	if (cpu >= 0 && static_cast<unsigned>(cpu) < affine_cpus)
		affine_mask[cpu / 64] &= ~(1ULL << (cpu % 64));
	ovx_spinlock_unlock(&affine_lock);
	return &last;
}

int bman_thread_init(void)
{
	const int cpu = thread_cpu();
	if (cpu < 0)
		return cpu;
	bm_portal_config *cfg = &thread_config;
	memset(cfg, 0, sizeof(*cfg));
	memset(&thread_map, 0, sizeof(thread_map));
	thread_map.type = zeda_portal_bman;
	// Lets the mapping call choose the portal; the index it settled on is read back below.
	thread_map.index = ZEDA_PORTAL_ANY;
	int r = process_portal_map(&thread_map);
	if (r != 0) {
		fprintf(stderr, "process_portal_map(): %s\n", strerror(-r));
		return r;
	}
	cfg->cpu = cpu;
	cfg->addr_cena = thread_map.addr.cena;
	cfg->addr_cinh = thread_map.addr.cinh;
	cfg->index = thread_map.index;
	cfg->mask[0] = cfg->mask[1] = 0xFFFFFFFF;
	const int irq = ovx_devfile_open("/dev/kyr-uszeda-irq", O_RDONLY | O_CLOEXEC);
	if (irq < 0) {
		QBMAN_ERR("BMan irq init failed\n");
		process_portal_unmap(&thread_map.addr);
		return -EBUSY;
	}
	cfg->irq = irq;
	thread_irq = irq;
	if (bman_create_affine_portal(cfg) == nullptr) {
		QBMAN_ERR("Bman portal initialisation failed (%d)\n", cpu);
		ovx_devfile_close(irq);
		thread_irq = -1;
		process_portal_unmap(&thread_map.addr);
		return -EBUSY;
	}
	// The result is ignored, so a portal whose interrupt could not be mapped still counts as
	// initialised.
	zeda_ioctl_irq_map m{};
	m.type = zeda_portal_bman;
	m.portal_cinh = cfg->addr_cinh;
	(void)process_portal_irq_map(irq, &m);
	return 0;
}

int bman_thread_finish(void)
{
	if (thread_irq >= 0)
		process_portal_irq_unmap(thread_irq);
	thread_irq = -1;
	bman_destroy_affine_portal();
	// Must follow the destroy call, which still reads the portal's registers and ring.
	const int r = process_portal_unmap(&thread_map.addr);
	if (r != 0)
		fprintf(stderr, "process_portal_unmap(): %s\n", strerror(-r));
	return r;
}

int bman_thread_fd(void)
{
	return thread_irq;
}

void bman_thread_irq(void)
{
	qbman_invoke_irq(thread_irq);
	out(&thread_portal, BM_REG_IIR, 0);
}

uint32_t bman_get_portal_index(void)
{
	return thread_portal.config.index;
}

/* ---- Pools ---- */

struct bman_pool *bman_new_pool(const struct bman_pool_params *params)
{
	uint32_t bpid = params->bpid;
	if (params->flags & BMAN_POOL_DYNAMIC_BPID) {
		if (bman_alloc_bpid_range(&bpid, 1, 0, 0) < 0)
			return nullptr;
	} else if (bpid >= bman_pool_max) {
		return nullptr;
	}
	const uint32_t zero[4] = {0, 0, 0, 0};
	if (params->flags & BMAN_POOL_THRESH) {
		// A failed threshold write is undone along with a dynamically allocated id, so a null
		// result leaves the caller nothing to release.
		if (bm_pool_set(bpid, params->thresholds) != 0) {
			bm_pool_set(bpid, zero);
			if (params->flags & BMAN_POOL_DYNAMIC_BPID)
				bman_release_bpid_range(bpid, 1);
			return nullptr;
		}
	}
	auto *pool = static_cast<bman_pool *>(calloc(1, sizeof(bman_pool)));
	if (pool == nullptr) {
		if (params->flags & BMAN_POOL_THRESH)
			bm_pool_set(bpid, zero);
		if (params->flags & BMAN_POOL_DYNAMIC_BPID)
			bman_release_bpid_range(bpid, 1);
		return nullptr;
	}
	pool->params = *params;
	// Overwrites the copied id, because a dynamic pool's real one came from the allocator and not
	// from params.
	pool->params.bpid = bpid;
	return pool;
}

void bman_free_pool(struct bman_pool *pool)
{
	if (pool == nullptr)
		return;
	// Thresholds are cleared while the id is still owned; once released, another pool could be
	// using it. Buffers left in the pool are not drained here.
	if (pool->params.flags & BMAN_POOL_THRESH) {
		const uint32_t zero[4] = {0, 0, 0, 0};
		bm_pool_set(pool->params.bpid, zero);
	}
	if (pool->params.flags & BMAN_POOL_DYNAMIC_BPID)
		bman_release_bpid_range(pool->params.bpid, 1);
	free(pool);
}

const struct bman_pool_params *bman_get_params(const struct bman_pool *pool)
{
	return &pool->params;
}

int bman_release(struct bman_pool *pool, const struct bm_buffer *bufs, uint8_t num, uint32_t flags)
{
	(void)flags;
	if (num == 0 || num > BM_BUF_MAX)
		return -EINVAL;
	bman_portal *p = &thread_portal;
	// At one free entry the index line is only prefetched for a later call; at none it is read
	// again. -EBUSY means nothing was queued, so the caller still owns the buffers.
	if (p->rcr.available <= 1) {
		if (p->rcr.available == 0)
			rcr_update_ci(p, true);
		else
			ovx_cache_line_prefetch(p->addr_cena + BM_CL_RCR_CI_CENA);
		if (p->rcr.available == 0)
			return -EBUSY;
	}
	uint8_t *e = p->rcr.cursor;
	ovx_cache_line_zero(e);
	// The first word also carries the pool id, which covers the whole entry; the other words hold
	// addresses alone.
	put_be64(e, (bufs[0].opaque & BM_BUF_ADDR_MASK) | static_cast<uint64_t>(pool->params.bpid) << BM_BUF_BPID_SHIFT);
	for (unsigned i = 1; i < num; i++)
		put_be64(e + 8 * i, bufs[i].opaque & BM_BUF_ADDR_MASK);
	// Addresses must be visible before the verb, or the hardware could take a half-written entry.
	cena_wmb();
	cena_set_verb(e, static_cast<uint8_t>(p->rcr.vbit | BM_RCR_VERB_CMD_BPID_SINGLE | num));
	ovx_cache_line_clean(e);
	e += 64;
	// Flipping the valid bit on each wrap lets the hardware tell new entries from those left by
	// the previous lap.
	if (e == p->rcr.ring + 64 * BM_RCR_SIZE) {
		e = p->rcr.ring;
		p->rcr.vbit ^= BM_VERB_VBIT;
	}
	p->rcr.cursor = e;
	p->rcr.available--;
	return 0;
}

// Returns num or a negative errno, never a smaller count. bufs may be null to discard the
// addresses, as bman_shutdown_pool does.
int bman_acquire(struct bman_pool *pool, struct bm_buffer *bufs, uint8_t num, uint32_t flags)
{
	(void)flags;
	if (num == 0 || num > BM_BUF_MAX)
		return -EINVAL;
	const uint8_t *rr = mc_run(&thread_portal, BM_MCC_VERB_CMD_ACQUIRE | num, static_cast<uint8_t>(pool->params.bpid));
	if (rr == nullptr)
		return -ETIMEDOUT;
	const unsigned got = rr[0] & BM_MCR_VERB_ACQUIRE_BUFCOUNT;
	if (bufs != nullptr) {
		/* Only what the hardware gave is copied; the rest of a short
		 * answer is stale line content. */
		const unsigned n = got < num ? got : num;
		// The top byte is masked off because the verb and count share the first address's word.
		for (unsigned i = 0; i < n; i++)
			bufs[i].opaque = get_be64(rr + 8 * i) & ~(0xFF00000000000000ULL);
	}
	return got == num ? num : -ENOMEM;
}

int bman_query_pools(struct bm_pool_state *state)
{
	const uint8_t *rr = mc_run(&thread_portal, BM_MCC_VERB_CMD_QUERY, 0);
	if (rr == nullptr)
		return -ETIMEDOUT;
	// Copies the raw 64-byte line first; the four words below are then rewritten in host order.
	memcpy(state, rr, 64);
	state->avail[0] = get_be32(rr + BM_MCR_QUERY_AVAIL);
	state->avail[1] = get_be32(rr + BM_MCR_QUERY_AVAIL + 4);
	state->depletion[0] = get_be32(rr + BM_MCR_QUERY_DEPLETION);
	state->depletion[1] = get_be32(rr + BM_MCR_QUERY_DEPLETION + 4);
	return 0;
}

uint32_t bman_query_free_buffers(struct bman_pool *pool)
{
	return bm_pool_free_buffers(pool->params.bpid);
}

int bman_update_pool_thresholds(struct bman_pool *pool, const uint32_t *thresholds)
{
	return bm_pool_set(pool->params.bpid, thresholds);
}

// Takes buffers one by one and drops their addresses until an acquire fails. -ENOMEM then means
// the pool is drained and becomes 0, so only a timeout is reported. It needs the calling thread's
// portal.
int bman_shutdown_pool(uint32_t bpid)
{
	bman_pool pool{};
	pool.params.bpid = bpid;
	int r;
	do
		r = bman_acquire(&pool, nullptr, 1, 0);
	while (r == 1);
	return r == -ETIMEDOUT ? r : 0;
}
