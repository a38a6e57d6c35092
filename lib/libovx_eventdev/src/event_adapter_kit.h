/*
 * What the event adapters share: the zone holding each adapter class's
 * table of adapter pointers, the default configuration that gives an
 * adapter one more port of the event device, and the parts of creating
 * and freeing an adapter record that do not depend on what it adapts.
 *
 * Messages and names stay each adapter's own: they come in as arguments.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "eventdev_private.h"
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

} // namespace ovx::eventdev
