// Creation, lookup, release and dumps of rings. The data path is inline in
// ovx_ring.h.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <ovx_eal.h>
#include <ovx_eal_memconfig.h>
#include <ovx_errno.h>
#include <ovx_log.h>
#include <ovx_memzone.h>
#include <ovx_ring.h>
#include <ovx_rwlock.h>
#include <ovx_tailq.h>

#include "ovx_ring_zone.h"

namespace {

// Sizes and initialises ring records, and finds, prints and releases the named ones. Creation
// reserves a zone for the record and its slots, then runs the same initialisation that callers can
// use on their own memory. The memzone field tells the two kinds apart: it is null for caller
// memory, and ovx_ring_free refuses such a ring. Lookup and the list dump walk the OVX_RING list
// under the read side of qlock.
struct ovx_tailq_elem ovx_ring_tailq = {.head = nullptr, .next = {}, .name = "OVX_RING"};
OVX_REGISTER_TAILQ(ovx_ring_tailq)

// A created ring's name has at most 28 characters (the zone name adds
// "RG_"), so comparing 29 includes its terminator: the match is exact.
constexpr size_t ring_lookup_cmp_len = OVX_MEMZONE_NAMESIZE - sizeof(OVX_RING_MZ_PREFIX) + 1;
static_assert(ring_lookup_cmp_len == 29, "28 characters and the terminator");

struct ovx_mem_config *mcfg()
{
	return ovx_eal_get_configuration()->mem_config;
}

struct ovx_tailq_entry_head *ring_list()
{
	return OVX_TAILQ_CAST(ovx_ring_tailq.head);
}

// The slot count for a requested count, or 0 when the count is invalid.
uint32_t ring_size_for(unsigned count, unsigned flags)
{
	// 64 bits keep count + 1 from wrapping: 0xffffffff becomes 2^32 and is refused as too large,
	// where 32 bits would give 0.
	uint64_t size;

	// One slot stays empty, so an exact count needs room for count + 1: 1000 gives 1024 slots, but
	// 1024 gives 2048.
	if (flags & OVX_RING_F_EXACT_SZ)
		size = ovx_align64pow2((uint64_t)count + 1);
	else
		size = count;
	if (size == 0 || !OVX_IS_POWER_OF_2(size) || size > OVX_RING_MAX_SIZE)
		return 0;
	return (uint32_t)size;
}

} // namespace

extern "C" {

ssize_t ovx_ring_get_memsize(unsigned count)
{
	if (!OVX_IS_POWER_OF_2(count) || count > OVX_RING_SZ_MASK) {
		OVX_LOG(ERR, RING,
			"Requested size is invalid, must be power of 2, and do not exceed the size limit %u\n",
			OVX_RING_SZ_MASK);
		return -EINVAL;
	}
	// The product is taken in ssize_t because 2^30 slots of 8 bytes are 8 GiB, beyond 32 bits.
	ssize_t sz = (ssize_t)sizeof(struct ovx_ring) + (ssize_t)count * (ssize_t)sizeof(void *);
	return OVX_ALIGN(sz, OVX_CACHE_LINE_SIZE);
}

int ovx_ring_init(struct ovx_ring *r, const char *name, unsigned count, unsigned flags)
{
	uint32_t size = ring_size_for(count, flags);

	if (size == 0) {
		OVX_LOG(ERR, RING,
			"Requested size is invalid, must be power of 2, and not exceed the size limit %u\n",
			OVX_RING_SZ_MASK);
		return -EINVAL;
	}
	// Clearing the record also empties both positions and sets memzone to null. It comes before
	// the name check, so a name that is too long leaves a zeroed record behind.
	memset(r, 0, sizeof(*r));
	if (strnlen(name, OVX_RING_NAMESIZE) >= OVX_RING_NAMESIZE)
		return -ENAMETOOLONG;
	memcpy(r->name, name, strlen(name) + 1);
	r->flags = (int)flags;
	r->prod.single = (flags & OVX_RING_F_SP_ENQ) ? 1 : 0;
	r->cons.single = (flags & OVX_RING_F_SC_DEQ) ? 1 : 0;
	r->size = size;
	r->mask = size - 1;
	// An exact ring holds the requested count even when more slots are free: 1000 of 1024.
	// Otherwise it is size - 1, so a count of 1 is accepted with capacity 0.
	r->capacity = (flags & OVX_RING_F_EXACT_SZ) ? count : size - 1;
	return 0;
}

struct ovx_ring *ovx_ring_create(const char *name, unsigned count, int socket_id, unsigned flags)
{
	// The zone must be sized from the rounded slot count, since ovx_ring_get_memsize refuses a
	// count such as 1000.
	uint32_t size = ring_size_for(count, flags);

	if (size == 0) {
		OVX_LOG(ERR, RING,
			"Requested size is invalid, must be power of 2, and do not exceed the size limit %u\n",
			OVX_RING_SZ_MASK);
		ovx_errno = EINVAL;
		return nullptr;
	}
	return ovx::ring::zone_create<struct ovx_ring>(
		ovx_ring_tailq, name, (size_t)ovx_ring_get_memsize(size), socket_id,
		[&](struct ovx_ring *r, const struct ovx_memzone *mz) {
			// Takes the requested count, not size, so that capacity comes out as asked.
			ovx_ring_init(r, name, count, flags);
			// Must follow ovx_ring_init, which zeroes this field.
			r->memzone = mz;
		});
}

void ovx_ring_free(struct ovx_ring *r)
{
	if (r == nullptr)
		return;
	if (r->memzone == nullptr) {
		OVX_LOG(ERR, RING, "Cannot free ring (not created with ovx_ring_create()");
		return;
	}

	ovx::ring::zone_free(ovx_ring_tailq, r, r->memzone);
}

struct ovx_ring *ovx_ring_lookup(const char *name)
{
	struct ovx_tailq_entry *te;
	struct ovx_ring *r = nullptr;

	ovx_rwlock_read_lock(&mcfg()->qlock);
	OVX_TAILQ_FOREACH(te, ring_list()) {
		auto *cand = static_cast<struct ovx_ring *>(te->data);
		if (strncmp(name, cand->name, ring_lookup_cmp_len) == 0) {
			r = cand;
			break;
		}
	}
	ovx_rwlock_read_unlock(&mcfg()->qlock);
	// Set only on a miss; a successful lookup leaves ovx_errno as it was.
	if (r == nullptr)
		ovx_errno = ENOENT;
	return r;
}

void ovx_ring_dump(FILE *f, const struct ovx_ring *r)
{
	fprintf(f, "ring <%s>@%p\n", r->name, (const void *)r);
	fprintf(f, "  flags=%x\n", (unsigned)r->flags);
	fprintf(f, "  size=%u\n", r->size);
	fprintf(f, "  capacity=%u\n", r->capacity);
	// Each position is a separate relaxed load, and the counts below read them again, so the lines
	// for a ring in use may not agree with each other.
	fprintf(f, "  ct=%u\n", __atomic_load_n(&r->cons.tail, __ATOMIC_RELAXED));
	fprintf(f, "  ch=%u\n", __atomic_load_n(&r->cons.head, __ATOMIC_RELAXED));
	fprintf(f, "  pt=%u\n", __atomic_load_n(&r->prod.tail, __ATOMIC_RELAXED));
	fprintf(f, "  ph=%u\n", __atomic_load_n(&r->prod.head, __ATOMIC_RELAXED));
	fprintf(f, "  used=%u\n", ovx_ring_count(r));
	fprintf(f, "  avail=%u\n", ovx_ring_free_count(r));
}

void ovx_ring_list_dump(FILE *f)
{
	struct ovx_tailq_entry *te;

	ovx_rwlock_read_lock(&mcfg()->qlock);
	OVX_TAILQ_FOREACH(te, ring_list())
		ovx_ring_dump(f, static_cast<const struct ovx_ring *>(te->data));
	ovx_rwlock_read_unlock(&mcfg()->qlock);
}

} // extern "C"
