/* What the adapter tests' recording event driver reports of itself. */
#ifndef ADAPTER_TEST_DEVICE_H
#define ADAPTER_TEST_DEVICE_H

#include "ovx_eventdev.h"

namespace adapter_test {

/* Room for the ports adapters add: eight of each, shallow queues. */
inline void dev_info(ovx_event_dev_info *i, uint32_t caps = 0)
{
	*i = {};
	i->max_event_queues = 8;
	i->max_event_queue_flows = 1024;
	i->max_event_ports = 8;
	i->max_event_port_dequeue_depth = 32;
	i->max_event_port_enqueue_depth = 32;
	i->max_num_events = 4096;
	i->event_dev_cap = caps;
}

} // namespace adapter_test

#endif /* ADAPTER_TEST_DEVICE_H */
