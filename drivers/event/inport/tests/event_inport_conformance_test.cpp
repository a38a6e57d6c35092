/* The event device over receive queues through the class's list. */
#include "test_event_conformance.h"

OVX_EVENT_CONFORMANCE(Inport, {"event_inport_conf", "", "it takes no enqueued events and keeps no counters"});
