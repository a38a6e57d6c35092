/*
 * What the event adapters share: the zone holding each adapter class's
 * table of adapter pointers, the default configuration that gives an
 * adapter one more port of the event device, and the parts of creating
 * and freeing an adapter record that do not depend on what it adapts.
 *
 * Messages and names stay each adapter's own: they come in as arguments.
 */
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "eventdev_private.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_service_component.h"

namespace ovx::eventdev {

/* Points table at the zone named zone (bytes long), found by name or
 * reserved on this lcore's socket. 0, or the negative errno of the
 * reservation (-ENOMEM when it gives none). */
int table_init(void *&table, const char *zone, size_t bytes);

/* The table of max_adapters pointers in zone, once per process. */
template <typename T>
int table_init(T **&table, const char *zone, unsigned max_adapters)
{
	if (table != nullptr)
		return 0;
	void *p = nullptr;
	const int ret = table_init(p, zone, max_adapters * sizeof(T *));
	if (ret == 0)
		table = static_cast<T **>(p);
	return ret;
}

/* Adds an event port with port_conf to event device dev_id, stopping and
 * restarting a started device around the change. *port_id and *max_nb
 * (set to default_max_nb) are written once the port is set up. 0, or the
 * error of the configure, port set-up or restart. */
int default_conf_cb(uint8_t dev_id, const ovx_event_port_conf *port_conf, uint8_t *port_id, uint32_t *max_nb,
		    uint32_t default_max_nb);

/* A copy of port_conf on the heap, named name, for the default
 * configuration callback; nullptr without memory. */
ovx_event_port_conf *port_conf_copy(const char *name, const ovx_event_port_conf *port_conf);

/* A zeroed adapter record of type T on event device dev_id's socket,
 * named by name_fmt and id, with the fields every adapter has filled in;
 * nullptr without memory. */
template <typename T, typename Cb>
T *adapter_alloc(const char *name_fmt, uint8_t id, uint8_t dev_id, Cb conf_cb, void *conf_arg, Cb default_cb)
{
	const int socket_id = ovx_event_dev_socket_id(dev_id);
	char mem_name[32];
	snprintf(mem_name, sizeof(mem_name), name_fmt, int(id));
	auto *a = static_cast<T *>(ovx_zmalloc_socket(mem_name, sizeof(T), OVX_CACHE_LINE_SIZE, socket_id));
	if (a == nullptr)
		return nullptr;
	static_assert(sizeof(a->mem_name) == sizeof(mem_name));
	a->eventdev_id = dev_id;
	a->conf_cb = conf_cb;
	a->conf_arg = conf_arg;
	a->socket_id = socket_id;
	memcpy(a->mem_name, mem_name, sizeof(mem_name));
	a->default_cb_arg = conf_cb == default_cb;
	return a;
}

/* Stops and unregisters the adapter's service, if it has one, and frees
 * the port configuration the default callback was given. */
template <typename T>
void adapter_release(T *a)
{
	/* The service's argument is this record: no lcore may call it once
	 * the record is gone, and its slot goes back to the pool. */
	if (a->service_inited) {
		ovx_service_component_runstate_set(a->service_id, 0);
		ovx_service_component_unregister(a->service_id);
		a->service_inited = 0;
	}
	if (a->default_cb_arg)
		ovx_free(a->conf_arg);
}

/* The records of one device's queues, allocated at its first queue add for
 * the `n` queues it has then: the device may be reconfigured with more
 * afterwards, and no id at or beyond *nb_records may index them. 0,
 * -EINVAL for a device without queues, or -ENOMEM. */
template <typename Q>
int queue_records_alloc(Q *&records, uint16_t &nb_records, uint16_t n, const char *mem_name, int socket_id)
{
	if (records != nullptr)
		return 0;
	if (n == 0)
		return -EINVAL;
	records = static_cast<Q *>(ovx_zmalloc_socket(mem_name, n * sizeof(Q), 0, socket_id));
	if (records == nullptr)
		return -ENOMEM;
	nb_records = n;
	return 0;
}

/* Frees the records once none of the device's queues is added (`added`
 * is 0); true when they went. */
template <typename Q>
bool queue_records_free(Q *&records, uint16_t &nb_records, unsigned added)
{
	if (added != 0)
		return false;
	ovx_free(records);
	records = nullptr;
	nb_records = 0;
	return true;
}

/* A public call's name and line: the kit logs on that call's behalf, so its
 * messages read as the call's own. */
struct caller {
	const char *func;
	unsigned line;
};

#define EVENTDEV_CALLER (ovx::eventdev::caller{__func__, unsigned(__LINE__)})

#define EVENTDEV_LOG_AT(at, fmt, ...) \
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EVENTDEV, "EVENTDEV: %s() line %u: " fmt, (at).func, (at).line __VA_OPT__(, ) __VA_ARGS__)

/*
 * One adapter class's table: the zone of its record pointers (found by name
 * in every process, `slots` being this process's view of it) and the steps
 * of creating and freeing a record that every class takes alike. What a
 * class adds to a record comes in as callbacks; the id checks, with their
 * messages, stay the class's own.
 */
template <typename T, unsigned MaxAdapters>
struct adapter_table {
	const char *zone;
	T **slots;

	int init() { return table_init(slots, zone, MaxAdapters); }

	T *of(uint8_t id) const { return slots != nullptr ? slots[id] : nullptr; }

	/* Lists a new record at id (named by name_fmt and id) for event device
	 * dev_id once `init_record(a)` filled in the class's own fields. 0,
	 * -EEXIST for a taken id, -ENOMEM, or the table zone's error. `what`
	 * names the class in the taken-id message. */
	template <typename Cb, typename Init>
	int create_record(caller at, const char *what, const char *name_fmt, uint8_t id, uint8_t dev_id, Cb conf_cb,
		   void *conf_arg, Cb default_cb, Init init_record)
	{
		const int ret = init();
		if (ret != 0)
			return ret;
		if (slots[id] != nullptr) {
			EVENTDEV_LOG_AT(at, "%s adapter exists id = %u\n", what, unsigned(id));
			return -EEXIST;
		}
		T *a = adapter_alloc<T>(name_fmt, id, dev_id, conf_cb, conf_arg, default_cb);
		if (a == nullptr) {
			EVENTDEV_LOG_AT(at, "failed to get mem for rx adapter\n");
			return -ENOMEM;
		}
		init_record(*a);
		slots[id] = a;
		return 0;
	}

	/* Frees the record at id unless `queues` of it are still added
	 * (-EBUSY); `free_records(a)` frees what the class allocated for it.
	 * -EINVAL for an id without a record. */
	template <typename FreeRecords>
	int free_record(caller at, uint8_t id, uint32_t T::*queues, FreeRecords free_records)
	{
		T *a = of(id);
		if (a == nullptr)
			return -EINVAL;
		if (a->*queues != 0) {
			EVENTDEV_LOG_AT(at, "%u Rx queues not deleted\n", unsigned(a->*queues));
			return -EBUSY;
		}
		adapter_release(a);
		free_records(*a);
		slots[id] = nullptr;
		ovx_free(a);
		return 0;
	}

	/* The service id of the record at id: -EINVAL without a record or a
	 * place for it, -ESRCH when the record runs no service. */
	int service_id_get(uint8_t id, uint32_t *service_id) const
	{
		const T *a = of(id);
		if (a == nullptr || service_id == nullptr)
			return -EINVAL;
		if (!a->service_inited)
			return -ESRCH;
		*service_id = a->service_id;
		return 0;
	}
};

/* The default-configuration create: port_conf copied to the heap (named
 * name) for the default callback, `create_ext(copy)`, and the copy freed
 * again when that fails. */
template <typename CreateExt>
int create_with_port_conf(const char *name, const ovx_event_port_conf *port_conf, CreateExt create_ext)
{
	ovx_event_port_conf *pc = port_conf_copy(name, port_conf);
	if (pc == nullptr)
		return -ENOMEM;
	const int ret = create_ext(pc);
	if (ret != 0)
		ovx_free(pc);
	return ret;
}

} // namespace ovx::eventdev
