/*
 * Rings that live in a zone of their own: the steps shared by every record
 * built around a struct ovx_ring (plain rings, event rings) to create one in
 * the zone "RG_<name>" and list it in its named list, and to free it again.
 * Each kind keeps its own list, its own size rules and its own messages for
 * a refused request; what happens from the zone name on is the same for all.
 * For the framework's own C++ code, not part of the C interface.
 */
#ifndef OVX_RING_ZONE_H
#define OVX_RING_ZONE_H

#include <errno.h>
#include <stddef.h>
#include <stdio.h>

#include "eal_named_table.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_ring.h"
#include "ovx_rwlock.h"
#include "ovx_tailq.h"

namespace ovx::ring {

// The ring's producer and consumer positions each begin on a 128-byte
// boundary of the record, so the record itself starts on one.
constexpr unsigned zone_align = 128;

/*
 * Reserves `bytes` in the zone "RG_<name>" on `socket_id` and lists the
 * record it holds in `list`. `init(rec, mz)` fills the record, the ring's
 * memzone included, before it is listed; zone, init and listing happen
 * under the list's write lock, so a lookup never finds a half-made ring.
 * Null with ovx_errno ENAMETOOLONG (the zone name is too long) or ENOMEM
 * (no list entry); null, logged, when the zone cannot be reserved.
 */
template <class Rec, class Init>
Rec *zone_create(const ovx_tailq_elem &list, const char *name, size_t bytes, int socket_id, Init init)
{
	char mz_name[OVX_MEMZONE_NAMESIZE];
	int len = snprintf(mz_name, sizeof(mz_name), "%s%s", OVX_RING_MZ_PREFIX, name);
	if (len < 0 || size_t(len) >= sizeof(mz_name)) {
		ovx_errno = ENAMETOOLONG;
		return nullptr;
	}
	auto *te = static_cast<ovx_tailq_entry *>(ovx_zmalloc("RING_TAILQ_ENTRY", sizeof(ovx_tailq_entry), 0));
	if (te == nullptr) {
		OVX_LOG(ERR, RING, "Cannot reserve memory for tailq\n");
		ovx_errno = ENOMEM;
		return nullptr;
	}

	Rec *r = nullptr;
	ovx_rwlock_write_lock(ovx::eal::named_table::list_lock());
	const ovx_memzone *mz = ovx_memzone_reserve_aligned(mz_name, bytes, socket_id, 0, zone_align);
	if (mz == nullptr) {
		OVX_LOG(ERR, RING, "Cannot reserve memory\n");
		ovx_free(te);
	} else {
		r = static_cast<Rec *>(mz->addr);
		init(r, mz);
		te->data = r;
		ovx_tailq_insert_tail(ovx::eal::named_table::entries(list), te);
	}
	ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
	return r;
}

/*
 * Frees the zone `mz` of the listed record `r` and unlists it, in one
 * section under the list's write lock: a lookup must never find a ring whose
 * memory went back to the heap (and may already hold another zone). When
 * the zone cannot be freed, the record stays listed and that is logged.
 */
inline void zone_free(const ovx_tailq_elem &list, const void *r, const ovx_memzone *mz)
{
	ovx_tailq_entry_head *entries = ovx::eal::named_table::entries(list);
	ovx_tailq_entry *te;

	ovx_rwlock_write_lock(ovx::eal::named_table::list_lock());
	if (ovx_memzone_free(mz) != 0) {
		ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
		OVX_LOG(ERR, RING, "Cannot free memory\n");
		return;
	}
	OVX_TAILQ_FOREACH(te, entries) {
		if (te->data == r)
			break;
	}
	if (te != nullptr)
		ovx_tailq_remove(entries, te);
	ovx_rwlock_write_unlock(ovx::eal::named_table::list_lock());
	ovx_free(te);
}

} // namespace ovx::ring

#endif /* OVX_RING_ZONE_H */
