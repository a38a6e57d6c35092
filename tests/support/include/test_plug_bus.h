/*
 * A bus of a test's own, for a bus without hot plug (its devices come and
 * go with the board): the conformance lists plug and unplug a device by
 * name through it. It scans and probes nothing, finds and parses over the
 * real bus's device list, and plugs and unplugs with the test's calls (the
 * driver's probe and remove).
 *
 *   ovx_bus g_bus = ovx_test::plug_bus("zeda2net", ovx_kyrmc_find_device, plug, unplug, ovx_kyrmc_parse);
 *   after the runtime's own probe went: ovx_test::register_plug_bus_first(&g_bus);
 *   finish: ovx_bus_unregister(&g_bus);
 */
#ifndef TEST_PLUG_BUS_H
#define TEST_PLUG_BUS_H

#include <sys/queue.h>

#include "ovx_bus.h"

namespace ovx_test {

inline int plug_bus_nothing_to_do()
{
	return 0;
}

inline ovx_bus plug_bus(const char *name, ovx_bus_find_device_t find, ovx_bus_plug_t plug, ovx_bus_unplug_t unplug,
			ovx_bus_parse_t parse)
{
	return ovx_bus{
		.next = {},
		.name = name,
		.scan = plug_bus_nothing_to_do,
		.probe = plug_bus_nothing_to_do,
		.find_device = find,
		.plug = plug,
		.unplug = unplug,
		.parse = parse,
		.conf = {},
		.get_iommu_class = nullptr,
	};
}

/* First in the bus list, so that a device's name finds this bus before its own. */
inline void register_plug_bus_first(ovx_bus *bus)
{
	ovx_bus_register(bus);
	TAILQ_REMOVE(&ovx_bus_list, bus, next);
	TAILQ_INSERT_HEAD(&ovx_bus_list, bus, next);
}

} // namespace ovx_test

#endif /* TEST_PLUG_BUS_H */
