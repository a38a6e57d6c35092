// Creation, lookup and release of named event rings. The data path is
// inline in ovx_event_ring.h.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_event_ring.h"
#include "ovx_log.h"
#include "ovx_memzone.h"
#include "ovx_rwlock.h"
#include "ovx_ring_zone.h"
#include "ovx_tailq.h"

namespace {

struct ovx_tailq_elem ovx_event_ring_tailq = {.head = nullptr, .next = {}, .name = "OVX_EVENT_RING"};
OVX_REGISTER_TAILQ(ovx_event_ring_tailq)

// A created ring's name has at most 28 characters (the zone name adds
// "RG_"), so comparing 29 bytes takes in its terminator.
constexpr size_t lookup_cmp_len = OVX_MEMZONE_NAMESIZE - sizeof(OVX_RING_MZ_PREFIX) + 1;

struct ovx_mem_config *mcfg()
{
	return ovx_eal_get_configuration()->mem_config;
}

struct ovx_tailq_entry_head *ring_list()
{
	return OVX_TAILQ_CAST(ovx_event_ring_tailq.head);
}

// The slot count for a requested count, or 0 when the count is invalid.
uint32_t size_for(unsigned count, unsigned flags)
{
	uint64_t size = (flags & OVX_RING_F_EXACT_SZ) ? ovx_align64pow2(uint64_t(count) + 1) : count;
	if (size == 0 || !OVX_IS_POWER_OF_2(size) || size > OVX_RING_MAX_SIZE)
		return 0;
	return uint32_t(size);
}

} // namespace

extern "C" {

int ovx_event_ring_init(struct ovx_event_ring *r, const char *name, unsigned count, unsigned flags)
{
	if (r == nullptr || name == nullptr)
		return -EINVAL;
	return ovx_ring_init(&r->r, name, count, flags);
}

struct ovx_event_ring *ovx_event_ring_create(const char *name, unsigned count, int socket_id, unsigned flags)
{
	if (name == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	const uint32_t size = size_for(count, flags);
	if (size == 0) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	const size_t bytes = sizeof(struct ovx_event_ring) + size_t(size) * sizeof(struct ovx_event);
	return ovx::ring::zone_create<struct ovx_event_ring>(
		ovx_event_ring_tailq, name, bytes, socket_id,
		[&](struct ovx_event_ring *r, const struct ovx_memzone *mz) {
			ovx_ring_init(&r->r, name, count, flags);
			r->r.memzone = mz;
		});
}

struct ovx_event_ring *ovx_event_ring_lookup(const char *name)
{
	if (name == nullptr) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	struct ovx_event_ring *r = nullptr;
	struct ovx_tailq_entry *te;
	ovx_rwlock_read_lock(&mcfg()->qlock);
	OVX_TAILQ_FOREACH(te, ring_list()) {
		auto *cand = static_cast<struct ovx_event_ring *>(te->data);
		if (strncmp(name, cand->r.name, lookup_cmp_len) == 0) {
			r = cand;
			break;
		}
	}
	ovx_rwlock_read_unlock(&mcfg()->qlock);
	if (r == nullptr)
		ovx_errno = ENOENT;
	return r;
}

void ovx_event_ring_free(struct ovx_event_ring *r)
{
	if (r == nullptr)
		return;
	if (r->r.memzone == nullptr) {
		OVX_LOG(ERR, RING, "Cannot free ring (not created with ovx_event_ring_create()");
		return;
	}
	ovx::ring::zone_free(ovx_event_ring_tailq, r, r->r.memzone);
}

} // extern "C"
