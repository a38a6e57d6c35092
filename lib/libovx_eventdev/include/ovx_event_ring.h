/*
 * Event rings: rings whose slots are 16-byte events copied by value. The
 * record is the ring's own (ovx_ring.h: the same header, head/tail rules and
 * modes), followed by size events, all in one memory zone "RG_<name>".
 * Named event rings are listed in "OVX_EVENT_RING", so a secondary finds a
 * primary's ring by name.
 *
 *      0 +-------------------------------+
 *        | struct ovx_ring (384 bytes)   |
 *    384 +-------------------------------+
 *        | struct ovx_event[size]        |
 *        +-------------------------------+
 */
#ifndef OVX_EVENT_RING_H
#define OVX_EVENT_RING_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_eventdev.h"
#include "ovx_ring.h"

OVX_EXTERN_C_BEGIN

struct ovx_event_ring {
	struct ovx_ring r;
};
OVX_STATIC_ASSERT(sizeof(struct ovx_event_ring) == OVX_RING_HEADER_SIZE, "events follow the ring header");

/* Initialises a ring in caller memory (header and size events); 0,
 * -EINVAL invalid count or -ENAMETOOLONG as ovx_ring_init(). */
int ovx_event_ring_init(struct ovx_event_ring *r, const char *name, unsigned count, unsigned flags);

/*
 * A named event ring on `socket_id`. Null with ovx_errno: EINVAL a count
 * that is not a power of two (unless OVX_RING_F_EXACT_SZ) or a null name,
 * ENAMETOOLONG a name of 29 characters or more, ENOMEM, or the zone's error.
 */
struct ovx_event_ring *ovx_event_ring_create(const char *name, unsigned count, int socket_id, unsigned flags);

/* The listed ring of that name, or null with ovx_errno ENOENT (EINVAL for null). */
struct ovx_event_ring *ovx_event_ring_lookup(const char *name);

/* Frees a ring made by ovx_event_ring_create(); null is ignored, a ring in
 * caller memory is only logged. */
void ovx_event_ring_free(struct ovx_event_ring *r);

static inline struct ovx_event *ovx_event_ring_slots_(struct ovx_event_ring *r)
{
	return (struct ovx_event *)(void *)(r + 1);
}

/* Copies in as many of the n events as there is room for; the number taken. */
static inline unsigned ovx_event_ring_enqueue_burst(struct ovx_event_ring *r, const struct ovx_event *events,
						    unsigned n)
{
	return ovx_ring_do_enqueue<struct ovx_event>(&r->r, ovx_event_ring_slots_(r), events, n,
						    OVX_RING_QUEUE_VARIABLE, r->r.prod.single, NULL);
}

/* Copies out up to n events; the number delivered. */
static inline unsigned ovx_event_ring_dequeue_burst(struct ovx_event_ring *r, struct ovx_event *events,
						    unsigned n)
{
	return ovx_ring_do_dequeue<struct ovx_event>(&r->r, ovx_event_ring_slots_(r), events, n,
						    OVX_RING_QUEUE_VARIABLE, r->r.cons.single, NULL);
}

OVX_EXTERN_C_END

#endif /* OVX_EVENT_RING_H */
