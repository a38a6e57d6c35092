/*
 * Reorder buffers: packets that left a parallel stage out of order are put
 * back into the order of their sequence numbers (the `seqn` field of the
 * packet buffer, stamped by the application before the stage and compared
 * modulo 2^32).
 *
 * A buffer of `size` entries (a power of two) is a window of `size`
 * sequence numbers starting at `min_seqn`, plus a ring of packets that are
 * already in order and wait to be drained:
 *
 *   order ring:  [min_seqn][min_seqn+1] ... [min_seqn+size-1]   (null = missing)
 *   ready ring:  tail -> packets in order -> head                (size - 1 at most)
 *
 * A packet beyond the window moves it on: packets at its front go to the
 * ready ring and missing ones are skipped for good, so one lost packet
 * cannot stop the flow. Draining takes the ready ring, then the packets at
 * the front of the window up to the first missing one.
 *
 * Buffers made by ovx_reorder_create() are listed in "OVX_REORDER" and
 * found again by name from every process. Insert, drain and reset take no
 * lock: one thread at a time uses a buffer.
 */
#ifndef OVX_REORDER_H
#define OVX_REORDER_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_reorder_buffer;

#define OVX_REORDER_NAMESIZE 32

/* Bytes a buffer of `size` entries needs: the 256-byte record and two
 * arrays of `size` packet pointers. */
#define OVX_REORDER_MEMSIZE(size) (16U * ((size) + 16U))

/* Largest size whose memory size still fits in 32 bits. */
#define OVX_REORDER_MAX_SIZE (1U << 27)

/*
 * A listed buffer of `size` entries in hugepage memory of `socket_id`; the
 * listed buffer of that name when there is one (whatever its size). Null
 * with ovx_errno EINVAL for a null name or a size that is 0, not a power of
 * two or above OVX_REORDER_MAX_SIZE, ENOMEM when memory runs out.
 */
struct ovx_reorder_buffer *ovx_reorder_create(const char *name, int socket_id, unsigned int size);

/*
 * Sets up a buffer of `size` entries in `bufsize` bytes of the caller's
 * memory at `b` (64-byte aligned; at least OVX_REORDER_MEMSIZE(size)) and
 * returns `b`. The buffer is not listed: release its packets with
 * ovx_reorder_reset(), and the memory yourself. Null with ovx_errno EINVAL
 * for a null `b` or name, a bad size (as for create) or too little memory.
 */
struct ovx_reorder_buffer *ovx_reorder_init(struct ovx_reorder_buffer *b, unsigned int bufsize,
					    const char *name, unsigned int size);

/* The first listed buffer of that name (32 characters compared), or null
 * with ovx_errno ENOENT. */
struct ovx_reorder_buffer *ovx_reorder_find_existing(const char *name);

/*
 * Takes `mbuf` into the buffer: 0. -1 when it is refused, the caller then
 * keeps the packet and the buffer stays usable: ovx_errno ERANGE when it
 * lies two windows or more ahead (or its number was skipped already),
 * ENOSPC when the ready ring cannot take enough packets to make room (the
 * window may have moved by the packets that did go), EEXIST when a packet
 * with its number is held already, EINVAL for a null argument.
 */
int ovx_reorder_insert(struct ovx_reorder_buffer *b, struct ovx_mbuf *mbuf);

/* Writes up to `max_mbufs` packets in sequence order to `mbufs` and
 * returns their number; stops at the first missing packet. */
unsigned int ovx_reorder_drain(struct ovx_reorder_buffer *b, struct ovx_mbuf **mbufs,
			       unsigned int max_mbufs);

/* Frees every packet held and starts afresh: the next insert fixes the
 * window again. Null is ignored. */
void ovx_reorder_reset(struct ovx_reorder_buffer *b);

/* Unlists a buffer made by ovx_reorder_create() and frees its packets and
 * memory. Null, and a buffer that is not listed, are left alone. */
void ovx_reorder_free(struct ovx_reorder_buffer *b);

OVX_EXTERN_C_END

#endif /* OVX_REORDER_H */
