/*
 * The device table of a device class (crypto, event, raw): records in a
 * fixed process-local array, each either free or attached, and for classes
 * with shared data a data block per index in a named zone that every
 * process of the group finds. The steps every class takes on that table
 * are here once:
 *
 *   ovx::dev_registry::table<ovx_eventdev> t{ovx_eventdevs, OVX_EVENT_MAX_DEVS};
 *   if (!t.valid(dev_id)) ...
 *   ovx_eventdev *dev = t.find_named(name, OVX_EVENTDEV_NAME_MAX_LEN);
 *   int id = t.free_index();
 *   auto *data = ovx::dev_registry::bind_data<ovx_eventdev_data>("ovx_eventdev_data_%u", id, socket, name);
 *
 * Dev is the class's record: an `attached` flag and, for classes with
 * shared data, a `data` pointer whose block has a `char name[N]`; without
 * `data` the record itself carries the name.
 *
 * Internal to the framework; not part of the C interface.
 */
#ifndef OVX_DEV_REGISTRY_H
#define OVX_DEV_REGISTRY_H

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_eal.h"
#include "ovx_memzone.h"

namespace ovx::dev_registry {

inline bool is_primary()
{
	return ovx_eal_process_type() == OVX_PROC_PRIMARY;
}

template <class Dev> constexpr bool has_data = requires(Dev d) { d.data->name; };

template <class Dev> struct table {
	Dev *devs;
	unsigned size;

	/* The id names an attached record (with its data, where the class has any). */
	bool valid(unsigned id) const
	{
		if (id >= size || !devs[id].attached)
			return false;
		if constexpr (has_data<Dev>)
			return devs[id].data != nullptr;
		return true;
	}

	/* The attached record of that name, over the whole table: ids are not
	 * dense once a device was released. Names compare over `width`
	 * characters; a null name names nothing. */
	Dev *find_named(const char *name, size_t width) const
	{
		if (name == nullptr)
			return nullptr;
		for (unsigned i = 0; i < size; i++) {
			if (!valid(i))
				continue;
			if (strncmp(name_of(devs[i]), name, width) == 0)
				return &devs[i];
		}
		return nullptr;
	}

	/* The lowest free index, or -1 when the table is full. */
	int free_index() const
	{
		for (unsigned i = 0; i < size; i++)
			if (!devs[i].attached)
				return int(i);
		return -1;
	}

	static const char *name_of(const Dev &d)
	{
		if constexpr (has_data<Dev>)
			return d.data->name;
		else
			return d.name;
	}
};

/* The zone name of index `id`: `fmt` takes the index (%u). */
inline void zone_name(char (&buf)[OVX_MEMZONE_NAMESIZE], const char *fmt, unsigned id)
{
	snprintf(buf, sizeof(buf), fmt, id);
}

/*
 * The data block of index `id`. The zone may outlive a released device, so
 * a primary takes an existing zone of that index over, zeroed, rather than
 * reserving it again (which would fail and block the index for good). A
 * secondary finds the primary's block, and only under the same name: a
 * secondary whose devices come in another order must not bind one device's
 * record to another's data. Null when there is no block to bind.
 */
template <class Data> Data *bind_data(const char *fmt, unsigned id, int socket_id, const char *name)
{
	char zname[OVX_MEMZONE_NAMESIZE];
	zone_name(zname, fmt, id);
	const struct ovx_memzone *mz = ovx_memzone_lookup(zname);
	if (is_primary()) {
		if (mz == nullptr)
			mz = ovx_memzone_reserve(zname, sizeof(Data), socket_id, 0);
		if (mz == nullptr || mz->len < sizeof(Data))
			return nullptr;
		memset(mz->addr, 0, sizeof(Data));
		return static_cast<Data *>(mz->addr);
	}
	if (mz == nullptr)
		return nullptr;
	auto *data = static_cast<Data *>(mz->addr);
	if (strncmp(data->name, name, sizeof(data->name)) != 0)
		return nullptr;
	return data;
}

/* Frees the data zone of index `id`: 0, -ENOMEM when there is none, or
 * what freeing the zone answers. */
[[nodiscard]] inline int free_data(const char *fmt, unsigned id)
{
	char zname[OVX_MEMZONE_NAMESIZE];
	zone_name(zname, fmt, id);
	const struct ovx_memzone *mz = ovx_memzone_lookup(zname);
	if (mz == nullptr)
		return -ENOMEM;
	return ovx_memzone_free(mz);
}

} // namespace ovx::dev_registry

#endif /* OVX_DEV_REGISTRY_H */
