/* Event rings through the named-table list. */
#include "ovx_event_ring.h"
#include "test_named_table.h"

namespace {

const ovx_test::named_table rings = {
	.what = "event_ring",
	.create = [](const char *name) -> void * { return ovx_event_ring_create(name, 64, -1, 0); },
	.create_huge = [](const char *name) -> void * { return ovx_event_ring_create(name, 1U << 28, -1, 0); },
	.lookup = [](const char *name) -> void * { return ovx_event_ring_lookup(name); },
	.destroy = [](void *r) { ovx_event_ring_free(static_cast<ovx_event_ring *>(r)); },
	.name_limit = 28, /* "RG_" and the name fill the zone's name */
	.too_long = ENAMETOOLONG,
};

} // namespace

OVX_NAMED_TABLE(EventRing, &rings);
