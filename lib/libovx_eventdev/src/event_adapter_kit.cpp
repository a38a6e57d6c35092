/*
 * Carries the steps the receive and crypto adapters share that need no template: finding or
 * reserving the zone for a pointer table, growing an event device by one port, and copying a port
 * configuration to the heap. The heap copy later reaches default_conf_cb() as port_conf, through
 * the callback argument kept in the adapter record.
 */
#include "event_adapter_kit.h"

#include <errno.h>

#include "ovx_errno.h"
#include "ovx_lcore.h"
#include "ovx_memzone.h"

namespace ovx::eventdev {

int table_init(void *&table, const char *zone, size_t bytes)
{
	const ovx_memzone *mz = ovx_memzone_lookup(zone);
	if (mz == nullptr) {
		mz = ovx_memzone_reserve_aligned(zone, bytes, int(ovx_socket_id()), 0, OVX_CACHE_LINE_SIZE);
		if (mz == nullptr) {
			EVENTDEV_LOG("failed to reserve memzone err = %d\n", int(ovx_errno));
			return ovx_errno != 0 ? -int(ovx_errno) : -ENOMEM;
		}
	}
	table = mz->addr;
	return 0;
}

int default_conf_cb(uint8_t dev_id, const ovx_event_port_conf *port_conf, uint8_t *port_id, uint32_t *max_nb,
		    uint32_t default_max_nb)
{
	struct ovx_eventdev *dev = &ovx_eventdevs[dev_id];
	// A copy, so that the raised port count reaches the device only through configure.
	ovx_event_dev_config dev_conf = dev->data->dev_conf;
	const bool started = dev->data->dev_started;
	if (started)
		ovx_event_dev_stop(dev_id);
	// The old count is the new port's id: with 4 ports, ids 0 to 3 exist, so the count becomes 5
	// and port 4 is set up.
	const uint8_t port = dev_conf.nb_event_ports;
	dev_conf.nb_event_ports++;
	int ret = ovx_event_dev_configure(dev_id, &dev_conf);
	if (ret != 0) {
		EVENTDEV_LOG("failed to configure event dev %u\n\n", unsigned(dev_id));
		if (started)
			ovx_event_dev_start(dev_id);
		return ret;
	}
	ret = ovx_event_port_setup(dev_id, port, port_conf);
	if (ret != 0) {
		EVENTDEV_LOG("failed to setup event port %u\n\n", unsigned(port));
		return ret;
	}
	*port_id = port;
	*max_nb = default_max_nb;
	if (started)
		ret = ovx_event_dev_start(dev_id);
	return ret;
}

ovx_event_port_conf *port_conf_copy(const char *name, const ovx_event_port_conf *port_conf)
{
	auto *pc = static_cast<ovx_event_port_conf *>(ovx_malloc(name, sizeof(ovx_event_port_conf), 0));
	if (pc != nullptr)
		*pc = *port_conf;
	return pc;
}

} // namespace ovx::eventdev
