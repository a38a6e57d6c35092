/*
 * Tables that secondaries find by name: the steps every library takes to
 * create, find and free such a table in its named list (ovx_tailq.h), under
 * the named-list lock. For the framework's own C++ code, not part of the C
 * interface.
 *
 * T is the table record; its `char name[N]` field names it, and two names
 * that agree in their first N - 1 characters are the same name, unless the
 * table compares over all N characters (Width = N: a longer name, stored
 * cut, then never finds its table again).
 */
#ifndef EAL_NAMED_TABLE_H
#define EAL_NAMED_TABLE_H

#include <errno.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_rwlock.h"
#include "ovx_tailq.h"

namespace ovx::eal::named_table {

inline ovx_rwlock_t *list_lock()
{
	return &ovx_eal_get_configuration()->mem_config->qlock;
}

inline ovx_tailq_entry_head *entries(const ovx_tailq_elem &list)
{
	return OVX_TAILQ_CAST(list.head);
}

/* The entry of the first table with that name; the caller holds the lock. */
template <class T, size_t Width = sizeof(T::name) - 1>
ovx_tailq_entry *find_entry(const ovx_tailq_elem &list, const char *name)
{
	ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, entries(list))
		if (strncmp(name, static_cast<T *>(te->data)->name, Width) == 0)
			return te;
	return nullptr;
}

/* The table with that name, or null with ovx_errno ENOENT (a null name
 * names nothing). A list whose every writer also holds a lock of its own
 * may be read under that one instead (`lock`). */
template <class T, size_t Width = sizeof(T::name) - 1>
T *find_existing(const ovx_tailq_elem &list, const char *name, ovx_rwlock_t *lock = list_lock())
{
	if (name == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	ovx_rwlock_read_lock(lock);
	ovx_tailq_entry *te = find_entry<T, Width>(list, name);
	ovx_rwlock_read_unlock(lock);
	if (te == nullptr) {
		ovx_errno = ENOENT;
		return nullptr;
	}
	return static_cast<T *>(te->data);
}

/*
 * Creates a table under the write lock: ovx_errno EEXIST when the name is
 * taken; else the list entry is allocated under the heap type `entry_type`
 * (its failure logs `no_entry` under `logtype`), then `build()` makes the
 * table, or logs, frees what it allocated and returns null. Either failure
 * leaves ovx_errno ENOMEM. The lock is held throughout, so `build` must not
 * take it (no named rings or zones of other lists).
 */
template <class T, class Build>
T *create(const ovx_tailq_elem &list, const char *name, const char *entry_type, uint32_t logtype,
	  const char *no_entry, Build build)
{
	ovx_rwlock_write_lock(list_lock());
	if (find_entry<T>(list, name) != nullptr) {
		ovx_rwlock_write_unlock(list_lock());
		ovx_errno = EEXIST;
		return nullptr;
	}
	T *table = nullptr;
	auto *te = static_cast<ovx_tailq_entry *>(ovx_zmalloc(entry_type, sizeof(ovx_tailq_entry), 0));
	if (te == nullptr)
		ovx_log(OVX_LOG_ERR, logtype, "%s", no_entry);
	else
		table = build();
	if (table == nullptr) {
		ovx_free(te);
		ovx_rwlock_write_unlock(list_lock());
		ovx_errno = ENOMEM;
		return nullptr;
	}
	te->data = table;
	ovx_tailq_insert_tail(entries(list), te);
	ovx_rwlock_write_unlock(list_lock());
	return table;
}

/* Takes the table's entry out of the list, under the write lock, for the
 * caller to free with the table; null when the table is not listed. */
inline ovx_tailq_entry *unlink(const ovx_tailq_elem &list, const void *table)
{
	ovx_rwlock_write_lock(list_lock());
	ovx_tailq_entry *te;
	OVX_TAILQ_FOREACH(te, entries(list))
		if (te->data == table)
			break;
	if (te != nullptr)
		ovx_tailq_remove(entries(list), te);
	ovx_rwlock_write_unlock(list_lock());
	return te;
}

} // namespace ovx::eal::named_table

#endif /* EAL_NAMED_TABLE_H */
