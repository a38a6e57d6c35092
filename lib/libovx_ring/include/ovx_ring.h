/*
 * Lock-free first-in first-out rings of pointers.
 *
 * A ring is one record followed by its slots, all in one block of memory
 * (a memory zone for a named ring, so every process of the group can use
 * it):
 *
 *      0 +--------------------------------------------------+
 *        | name[32] flags memzone size mask capacity         |  set at init,
 *    128 +--------------------------------------------------+  read-only after
 *        | prod: head tail single | prod_seen_tail           |  producers write
 *    256 +--------------------------------------------------+
 *        | cons: head tail single | cons_seen_tail           |  consumers write
 *    384 +--------------------------------------------------+
 *        | slot[0] ... slot[size - 1]                        |
 *        +--------------------------------------------------+
 *
 * Positions are free-running 32-bit counters; the slot of position p is
 * p & mask. The entries of a ring are (prod.tail - cons.tail) mod 2^32,
 * never more than capacity.
 *
 * Who writes what:
 *   prod.head  claimed by producers (compare-and-swap with several);
 *   prod.tail  published by producers in claim order with store-release;
 *              consumers read it with load-acquire before reading slots;
 *   cons.head  claimed by consumers;
 *   cons.tail  published by consumers with store-release once their slot
 *              reads are done; producers read it with load-acquire before
 *              overwriting slots.
 *   prod_seen_tail
 *              the consumer tail as a producer last read it: every
 *              producer call that reads cons.tail stores what it read
 *              (relaxed; several producers may store older values, each
 *              still a tail that was reached).
 *   cons_seen_tail
 *              the mirror: the producer tail as a consumer last read it.
 *
 * The other side's tail only moves forward, so a copy read earlier gives
 * a lower bound of the free slots (entries). A single producer (consumer)
 * not asked for the free space (the entries) left, whose copy already
 * shows room for the whole run, skips reading the other side's tail: the
 * run's result is the same, and the line the other side writes stays put
 * instead of crossing between cores on every call. A copy that shows more
 * than the capacity (older than the last capacity's worth of claims, or
 * positions set under it) is not trusted.
 *
 * An operation is three steps (move the head, copy the slots, update the
 * tail). The steps are public so that rings of other slot types (the event
 * ring's 16-byte events) reuse them with their own copy: see
 * ovx_ring_do_enqueue() / ovx_ring_do_dequeue() below.
 */
#ifndef OVX_RING_H
#define OVX_RING_H

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>

#include <ovx_common.h>
#include <ovx_pause.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_memzone;

#define OVX_RING_NAMESIZE 32
#define OVX_RING_MZ_PREFIX "RG_"
/* The largest count the size check accepts; in effect 2^30 slots. */
#define OVX_RING_SZ_MASK 0x7fffffffU
#define OVX_RING_MAX_SIZE (1U << 30)

#define OVX_RING_F_SP_ENQ 0x1   /* one producer thread at a time */
#define OVX_RING_F_SC_DEQ 0x2   /* one consumer thread at a time */
#define OVX_RING_F_EXACT_SZ 0x4 /* capacity = requested count */

#define OVX_RING_HEADER_SIZE 384

enum ovx_ring_queue_behavior {
	OVX_RING_QUEUE_FIXED = 0, /* all n or none */
	OVX_RING_QUEUE_VARIABLE,  /* as many as possible, up to n */
};

/* head and tail are plain counters that every thread reads and writes
 * through __atomic builtins alone, with the orders given above; volatile
 * would order nothing between threads. */
struct ovx_ring_headtail {
	uint32_t head;
	uint32_t tail;
	uint32_t single; /* 1: one thread at a time on this side */
};

struct ovx_ring {
	char name[OVX_RING_NAMESIZE];
	int flags;
	const struct ovx_memzone *memzone; /* null for a ring in caller memory */
	uint32_t size;
	uint32_t mask;
	uint32_t capacity;
	alignas(128) struct ovx_ring_headtail prod;
	uint32_t prod_seen_tail;
	alignas(128) struct ovx_ring_headtail cons;
	uint32_t cons_seen_tail;
};

static_assert(alignof(struct ovx_ring) == 128, "ring alignment");
static_assert(sizeof(struct ovx_ring) == OVX_RING_HEADER_SIZE, "ring header size");
static_assert(offsetof(struct ovx_ring, name) == 0, "ring layout");
static_assert(offsetof(struct ovx_ring, flags) == 32, "ring layout");
static_assert(offsetof(struct ovx_ring, memzone) == 40, "ring layout");
static_assert(offsetof(struct ovx_ring, size) == 48, "ring layout");
static_assert(offsetof(struct ovx_ring, mask) == 52, "ring layout");
static_assert(offsetof(struct ovx_ring, capacity) == 56, "ring layout");
static_assert(offsetof(struct ovx_ring, prod) == 128, "ring layout");
static_assert(offsetof(struct ovx_ring, cons) == 256, "ring layout");
static_assert(offsetof(struct ovx_ring, prod_seen_tail) == 140, "ring layout");
static_assert(offsetof(struct ovx_ring, cons_seen_tail) == 268, "ring layout");
static_assert(offsetof(struct ovx_ring_headtail, head) == 0, "headtail layout");
static_assert(offsetof(struct ovx_ring_headtail, tail) == 4, "headtail layout");
static_assert(offsetof(struct ovx_ring_headtail, single) == 8, "headtail layout");

/* Bytes for a ring of count slots (count a power of two, at most 2^30);
 * -EINVAL with a message otherwise. */
ssize_t ovx_ring_get_memsize(unsigned count);

/* Initialises a ring in caller memory of ovx_ring_get_memsize() bytes.
 * 0; -ENAMETOOLONG for a name of 32 characters or more; -EINVAL for an invalid count. */
int ovx_ring_init(struct ovx_ring *r, const char *name, unsigned count, unsigned flags);

/* A named ring in a new memory zone "RG_<name>", listed in "OVX_RING";
 * null with ovx_errno set. */
struct ovx_ring *ovx_ring_create(const char *name, unsigned count, int socket_id,
				 unsigned flags);

/* Releases a ring made by ovx_ring_create(); null is ignored. */
void ovx_ring_free(struct ovx_ring *r);

/* The listed ring of that name, or null with ovx_errno ENOENT. */
struct ovx_ring *ovx_ring_lookup(const char *name);

void ovx_ring_dump(FILE *f, const struct ovx_ring *r);
void ovx_ring_list_dump(FILE *f);

/* The pointer slots that follow the record. */
static inline void **ovx_ring_slots(struct ovx_ring *r)
{
	return (void **)(void *)(r + 1);
}

/*
 * Claims n slots (or up to n) for a producer. Gives the claimed range
 * [*old_head, *new_head) and the free slots seen before the claim; returns
 * the number claimed, 0 when nothing was claimed (nothing changed).
 *
 * The head is read with acquire so that the read of cons.tail cannot be
 * satisfied before it: a tail older than the head would make the free
 * count wrap and let a producer overwrite unread slots. cons.tail itself
 * is read with acquire so the consumers' slot reads are complete before
 * the claimed slots are overwritten.
 */
static __ovx_always_inline unsigned ovx_ring_move_prod_head(struct ovx_ring *r, unsigned is_sp, unsigned n,
							    enum ovx_ring_queue_behavior behavior,
							    uint32_t *old_head, uint32_t *new_head,
							    uint32_t *free_entries)
{
	const uint32_t capacity = r->capacity;
	unsigned max = n;
	uint32_t head = __atomic_load_n(&r->prod.head, __ATOMIC_ACQUIRE);

	for (;;) {
		n = max;
		uint32_t cons_tail = __atomic_load_n(&r->cons.tail, __ATOMIC_ACQUIRE);
		uint32_t free = capacity + cons_tail - head;

		if (unlikely(n > free))
			n = (behavior == OVX_RING_QUEUE_FIXED) ? 0 : free;
		*free_entries = free;
		if (n == 0) {
			*old_head = head;
			*new_head = head;
			return 0;
		}
		if (is_sp) {
			__atomic_store_n(&r->prod.head, head + n, __ATOMIC_RELAXED);
			break;
		}
		/* On failure `head` is reloaded (acquire) and the loop reads
		 * cons.tail again after it. */
		if (__atomic_compare_exchange_n(&r->prod.head, &head, head + n, 0,
						__ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
			break;
	}
	*old_head = head;
	*new_head = head + n;
	return n;
}

/* The consumer mirror of ovx_ring_move_prod_head(); *entries receives the
 * entries seen before the claim. prod.tail is read with acquire, so the
 * producers' slot writes are visible before the slots are read. */
static __ovx_always_inline unsigned ovx_ring_move_cons_head(struct ovx_ring *r, unsigned is_sc, unsigned n,
							    enum ovx_ring_queue_behavior behavior,
							    uint32_t *old_head, uint32_t *new_head,
							    uint32_t *entries)
{
	unsigned max = n;
	uint32_t head = __atomic_load_n(&r->cons.head, __ATOMIC_ACQUIRE);

	for (;;) {
		n = max;
		uint32_t prod_tail = __atomic_load_n(&r->prod.tail, __ATOMIC_ACQUIRE);
		uint32_t avail = prod_tail - head;

		if (unlikely(n > avail))
			n = (behavior == OVX_RING_QUEUE_FIXED) ? 0 : avail;
		*entries = avail;
		if (n == 0) {
			*old_head = head;
			*new_head = head;
			return 0;
		}
		if (is_sc) {
			__atomic_store_n(&r->cons.head, head + n, __ATOMIC_RELAXED);
			break;
		}
		if (__atomic_compare_exchange_n(&r->cons.head, &head, head + n, 0,
						__ATOMIC_ACQUIRE, __ATOMIC_ACQUIRE))
			break;
	}
	*old_head = head;
	*new_head = head + n;
	return n;
}

/*
 * Publishes [old_val, new_val) on one side. With several threads on the
 * side, earlier claims publish first: wait until the tail reaches old_val.
 * That wait reads with acquire so the earlier threads' slot accesses are
 * ordered before this release too (the other side's acquire of our tail
 * then covers every slot below it). The release store orders this thread's
 * slot writes (producer) or slot reads (consumer) before the tail moves.
 */
static __ovx_always_inline void ovx_ring_update_tail(struct ovx_ring_headtail *ht, uint32_t old_val,
						     uint32_t new_val, uint32_t single)
{
	if (!single) {
		while (unlikely(__atomic_load_n(&ht->tail, __ATOMIC_ACQUIRE) != old_val))
			ovx_pause();
	}
	__atomic_store_n(&ht->tail, new_val, __ATOMIC_RELEASE);
}

#ifdef __cplusplus
} /* extern "C" */

#include <type_traits>

/* Slot copies and whole operations for any slot type. The event ring uses
 * these with its 16-byte events; the pointer ring below with void *.
 * A long run is one library block copy, which picks the widest vector
 * moves the processor has. A short one (under 16 slots) is copied in
 * 16-byte moves, each load followed by its store, four moves a round:
 * with the other side on another core, runs copied as fixed blocks (all
 * of a block's loads, then all its stores, chosen by the bits of the
 * length) moved about a third fewer objects per second through the ring,
 * while on one core the two cost the same. The empty statement with the
 * index as its operand keeps the compiler from turning the loops back
 * into a block copy.
 * The steps are always inlined: they take the mode and the behaviour as
 * arguments, and only inlined into a call that passes constants do the
 * forms not taken drop out; the compiler otherwise keeps one shared copy
 * that tests every mode at run time. */
constexpr unsigned ovx_ring_copy_block_min = 16;

/* A one-object call (ovx_ring_enqueue) inlines the short copy with a run
 * length the compiler cannot bound, and it warns about a copy that never
 * runs. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
template <typename T>
static __ovx_always_inline void ovx_ring_copy_run(T *dst, const T *src, unsigned n)
{
	unsigned i = 0;

	if constexpr (std::is_trivially_copyable_v<T>) {
		/* Slots per 16-byte move. */
		constexpr unsigned step = sizeof(T) < 16 && 16 % sizeof(T) == 0 ? 16 / sizeof(T) : 1;

		if (n >= ovx_ring_copy_block_min) {
			memcpy(dst, src, n * sizeof(T));
			return;
		}
		for (; i + 4 * step <= n; i += 4 * step) {
			__asm__("" : "+r"(i));
			__builtin_memcpy(&dst[i], &src[i], step * sizeof(T));
			__builtin_memcpy(&dst[i + step], &src[i + step], step * sizeof(T));
			__builtin_memcpy(&dst[i + 2 * step], &src[i + 2 * step], step * sizeof(T));
			__builtin_memcpy(&dst[i + 3 * step], &src[i + 3 * step], step * sizeof(T));
		}
		for (; i + step <= n; i += step) {
			__asm__("" : "+r"(i));
			__builtin_memcpy(&dst[i], &src[i], step * sizeof(T));
		}
		/* What is left is less than one move. */
		if constexpr (step == 2) {
			if (i < n)
				dst[i] = src[i];
			return;
		}
	}
	for (; i < n; i++)
		dst[i] = src[i];
}
#pragma GCC diagnostic pop

/* A run of one slot never wraps (idx <= mask) and needs none of the run
 * tests: a caller passing one object at a time (a count only known at run
 * time) pays one test instead of five. */
template <typename T>
static __ovx_always_inline void ovx_ring_copy_in(T *slots, uint32_t size, uint32_t idx, const T *obj,
						 unsigned n)
{
	if (n == 1) {
		slots[idx] = obj[0];
		return;
	}
	if (likely(idx + n <= size)) {
		ovx_ring_copy_run(&slots[idx], obj, n);
	} else {
		const unsigned first = size - idx;

		ovx_ring_copy_run(&slots[idx], obj, first);
		ovx_ring_copy_run(slots, obj + first, n - first);
	}
}

template <typename T>
static __ovx_always_inline void ovx_ring_copy_out(const T *slots, uint32_t size, uint32_t idx, T *obj,
						  unsigned n)
{
	if (n == 1) {
		obj[0] = slots[idx];
		return;
	}
	if (likely(idx + n <= size)) {
		ovx_ring_copy_run(obj, &slots[idx], n);
	} else {
		const unsigned first = size - idx;

		ovx_ring_copy_run(obj, &slots[idx], first);
		ovx_ring_copy_run(obj + first, slots, n - first);
	}
}

/*
 * Whether a single side's run of n (at least 1), from its head, fits what
 * its copy of the other side's tail shows: `seen` is the free slots
 * (entries) that copy gives. A copy showing more than the capacity (older
 * than the last capacity's worth of claims, or positions set under it) is
 * not trusted. n = 0 never fits, so it takes the path that counts.
 */
static __ovx_always_inline bool ovx_ring_seen_fits(uint32_t seen, uint32_t capacity, unsigned n)
{
	return n - 1 < seen && seen <= capacity;
}

/* A multi-thread call keeps the copy of the other side's tail for later
 * single calls on the same side; the load spares the line a store when
 * the copy is current (a full ring's pollers). */
static __ovx_always_inline void ovx_ring_seen_store(uint32_t *seen, uint32_t tail)
{
	if (__atomic_load_n(seen, __ATOMIC_RELAXED) != tail)
		__atomic_store_n(seen, tail, __ATOMIC_RELAXED);
}

/*
 * One thread on the side: the head is this thread's own, so nothing needs
 * claiming before the copy, and the head and the tail are stored together
 * after it. Both sit in the line the other side polls for the tail; stored
 * apart (head, then the slots, then the tail) the line is fetched back
 * twice per call whenever the other side reads it in between. Nobody but
 * this side reads its head, and between calls head = tail as always.
 *
 * A single call first asks its copy of the other side's tail (`seen`):
 * when that copy covers the whole run and no count is asked for, the call
 * goes straight to the copy. Only otherwise does ovx_ring_single_recount()
 * read the tail again (acquire: the other side's slot accesses below it
 * are done), keep it in the copy and clip the run; *left, when asked for,
 * receives the free slots (producer: capacity + cons.tail - head) or the
 * entries (consumer: prod.tail - head) less the part taken.
 *
 * The ring's fields are read once at the start into locals: the slot copy
 * goes through memory the compiler cannot tell apart from the record, and
 * a field read after it would be read again from memory, and keep
 * registers live across the copy's library call.
 */
template <bool Prod>
static __ovx_always_inline unsigned ovx_ring_single_recount(struct ovx_ring *r, uint32_t head,
							    uint32_t capacity, unsigned n,
							    enum ovx_ring_queue_behavior behavior,
							    unsigned *left)
{
	const uint32_t tail = __atomic_load_n(Prod ? &r->cons.tail : &r->prod.tail, __ATOMIC_ACQUIRE);

	__atomic_store_n(Prod ? &r->prod_seen_tail : &r->cons_seen_tail, tail, __ATOMIC_RELAXED);
	const uint32_t room = (Prod ? capacity : 0) + tail - head;

	if (unlikely(n > room))
		n = (behavior == OVX_RING_QUEUE_FIXED) ? 0 : room;
	if (left != nullptr)
		*left = room - n;
	return n;
}

/* The release orders the slot copy (writes or reads) before the tail. */
static __ovx_always_inline void ovx_ring_single_publish(struct ovx_ring_headtail *ht, uint32_t pos)
{
	__atomic_store_n(&ht->head, pos, __ATOMIC_RELAXED);
	__atomic_store_n(&ht->tail, pos, __ATOMIC_RELEASE);
}

template <typename T>
static __ovx_always_inline unsigned ovx_ring_sp_do_enqueue(struct ovx_ring *r, T *slots, const T *obj,
							   unsigned n, enum ovx_ring_queue_behavior behavior,
							   unsigned *free_space)
{
	/* The single producer is the only writer of its head. */
	const uint32_t head = __atomic_load_n(&r->prod.head, __ATOMIC_RELAXED);
	const uint32_t capacity = r->capacity, size = r->size, mask = r->mask;
	const uint32_t seen = __atomic_load_n(&r->prod_seen_tail, __ATOMIC_RELAXED);

	if (free_space != nullptr || !ovx_ring_seen_fits(capacity + seen - head, capacity, n)) {
		n = ovx_ring_single_recount<true>(r, head, capacity, n, behavior, free_space);
		if (n == 0)
			return 0;
	}
	ovx_ring_copy_in(slots, size, head & mask, obj, n);
	ovx_ring_single_publish(&r->prod, head + n);
	return n;
}

template <typename T>
static __ovx_always_inline unsigned ovx_ring_sc_do_dequeue(struct ovx_ring *r, const T *slots, T *obj,
							   unsigned n, enum ovx_ring_queue_behavior behavior,
							   unsigned *available)
{
	const uint32_t head = __atomic_load_n(&r->cons.head, __ATOMIC_RELAXED);
	const uint32_t capacity = r->capacity, size = r->size, mask = r->mask;
	const uint32_t seen = __atomic_load_n(&r->cons_seen_tail, __ATOMIC_RELAXED);

	if (available != nullptr || !ovx_ring_seen_fits(seen - head, capacity, n)) {
		n = ovx_ring_single_recount<false>(r, head, capacity, n, behavior, available);
		if (n == 0)
			return 0;
	}
	ovx_ring_copy_out(slots, size, head & mask, obj, n);
	ovx_ring_single_publish(&r->cons, head + n);
	return n;
}

/* One enqueue on a ring whose slots (of type T) follow its record. */
template <typename T>
static __ovx_always_inline unsigned ovx_ring_do_enqueue(struct ovx_ring *r, T *slots, const T *obj,
							unsigned n, enum ovx_ring_queue_behavior behavior,
							unsigned is_sp, unsigned *free_space)
{
	uint32_t prod_head, prod_next, free_entries;

	if (is_sp)
		return ovx_ring_sp_do_enqueue(r, slots, obj, n, behavior, free_space);
	n = ovx_ring_move_prod_head(r, 0, n, behavior, &prod_head, &prod_next, &free_entries);
	/* free = capacity + cons.tail - head, so this is the tail read. */
	ovx_ring_seen_store(&r->prod_seen_tail, free_entries - r->capacity + prod_head);
	if (n != 0) {
		ovx_ring_copy_in(slots, r->size, prod_head & r->mask, obj, n);
		ovx_ring_update_tail(&r->prod, prod_head, prod_next, 0);
	}
	if (free_space != nullptr)
		*free_space = free_entries - n;
	return n;
}

template <typename T>
static __ovx_always_inline unsigned ovx_ring_do_dequeue(struct ovx_ring *r, const T *slots, T *obj,
							unsigned n, enum ovx_ring_queue_behavior behavior,
							unsigned is_sc, unsigned *available)
{
	uint32_t cons_head, cons_next, entries;

	if (is_sc)
		return ovx_ring_sc_do_dequeue(r, slots, obj, n, behavior, available);
	n = ovx_ring_move_cons_head(r, 0, n, behavior, &cons_head, &cons_next, &entries);
	/* entries = prod.tail - head. */
	ovx_ring_seen_store(&r->cons_seen_tail, entries + cons_head);
	if (n != 0) {
		ovx_ring_copy_out(slots, r->size, cons_head & r->mask, obj, n);
		ovx_ring_update_tail(&r->cons, cons_head, cons_next, 0);
	}
	if (available != nullptr)
		*available = entries - n;
	return n;
}

extern "C" {
#endif /* __cplusplus */

#define OVX_RING_ENQ_(r, t, n, b, sp, f) \
	ovx_ring_do_enqueue<void *>((r), ovx_ring_slots(r), (void *const *)(t), (n), (b), (sp), (f))
#define OVX_RING_DEQ_(r, t, n, b, sc, a) \
	ovx_ring_do_dequeue<void *>((r), ovx_ring_slots(r), (t), (n), (b), (sc), (a))

static inline unsigned ovx_ring_mp_enqueue_bulk(struct ovx_ring *r, void *const *obj_table,
						unsigned n, unsigned *free_space)
{
	return OVX_RING_ENQ_(r, obj_table, n, OVX_RING_QUEUE_FIXED, 0, free_space);
}

static inline unsigned ovx_ring_sp_enqueue_bulk(struct ovx_ring *r, void *const *obj_table,
						unsigned n, unsigned *free_space)
{
	return OVX_RING_ENQ_(r, obj_table, n, OVX_RING_QUEUE_FIXED, 1, free_space);
}

static inline unsigned ovx_ring_enqueue_bulk(struct ovx_ring *r, void *const *obj_table,
					     unsigned n, unsigned *free_space)
{
	return OVX_RING_ENQ_(r, obj_table, n, OVX_RING_QUEUE_FIXED, r->prod.single, free_space);
}

static inline unsigned ovx_ring_mp_enqueue_burst(struct ovx_ring *r, void *const *obj_table,
						 unsigned n, unsigned *free_space)
{
	return OVX_RING_ENQ_(r, obj_table, n, OVX_RING_QUEUE_VARIABLE, 0, free_space);
}

static inline unsigned ovx_ring_sp_enqueue_burst(struct ovx_ring *r, void *const *obj_table,
						 unsigned n, unsigned *free_space)
{
	return OVX_RING_ENQ_(r, obj_table, n, OVX_RING_QUEUE_VARIABLE, 1, free_space);
}

static inline unsigned ovx_ring_enqueue_burst(struct ovx_ring *r, void *const *obj_table,
					      unsigned n, unsigned *free_space)
{
	return OVX_RING_ENQ_(r, obj_table, n, OVX_RING_QUEUE_VARIABLE, r->prod.single,
			     free_space);
}

static inline unsigned ovx_ring_mc_dequeue_bulk(struct ovx_ring *r, void **obj_table,
						unsigned n, unsigned *available)
{
	return OVX_RING_DEQ_(r, obj_table, n, OVX_RING_QUEUE_FIXED, 0, available);
}

static inline unsigned ovx_ring_sc_dequeue_bulk(struct ovx_ring *r, void **obj_table,
						unsigned n, unsigned *available)
{
	return OVX_RING_DEQ_(r, obj_table, n, OVX_RING_QUEUE_FIXED, 1, available);
}

static inline unsigned ovx_ring_dequeue_bulk(struct ovx_ring *r, void **obj_table, unsigned n,
					     unsigned *available)
{
	return OVX_RING_DEQ_(r, obj_table, n, OVX_RING_QUEUE_FIXED, r->cons.single, available);
}

static inline unsigned ovx_ring_mc_dequeue_burst(struct ovx_ring *r, void **obj_table,
						 unsigned n, unsigned *available)
{
	return OVX_RING_DEQ_(r, obj_table, n, OVX_RING_QUEUE_VARIABLE, 0, available);
}

static inline unsigned ovx_ring_sc_dequeue_burst(struct ovx_ring *r, void **obj_table,
						 unsigned n, unsigned *available)
{
	return OVX_RING_DEQ_(r, obj_table, n, OVX_RING_QUEUE_VARIABLE, 1, available);
}

static inline unsigned ovx_ring_dequeue_burst(struct ovx_ring *r, void **obj_table, unsigned n,
					      unsigned *available)
{
	return OVX_RING_DEQ_(r, obj_table, n, OVX_RING_QUEUE_VARIABLE, r->cons.single,
			     available);
}

/* One pointer, honouring the ring's modes: 0, or -ENOBUFS when full. */
static inline int ovx_ring_enqueue(struct ovx_ring *r, void *obj)
{
	return ovx_ring_enqueue_bulk(r, &obj, 1, nullptr) ? 0 : -ENOBUFS;
}

/* One pointer, honouring the ring's modes: 0, or -ENOENT when empty. */
static inline int ovx_ring_dequeue(struct ovx_ring *r, void **obj_p)
{
	return ovx_ring_dequeue_bulk(r, obj_p, 1, nullptr) ? 0 : -ENOENT;
}

/*
 * The entries at one moment while both sides run. The consumer tail is
 * read first and read again after the producer tail: when it has not moved,
 * both values held at the moment the producer tail was read. Reading the
 * producer tail first would let consumers overtake the snapshot, and the
 * negative difference reads as a full ring. Acquire keeps the three loads
 * in program order on a weakly ordered processor. Tails that keep moving
 * give up after many rounds with the consumer tail read first, which can
 * only overstate (clamped to the capacity).
 */
static inline unsigned ovx_ring_count(const struct ovx_ring *r)
{
	uint32_t cons_tail = __atomic_load_n(&r->cons.tail, __ATOMIC_ACQUIRE);
	uint32_t prod_tail;

	for (unsigned tries = 0;; tries++) {
		prod_tail = __atomic_load_n(&r->prod.tail, __ATOMIC_ACQUIRE);
		uint32_t again = __atomic_load_n(&r->cons.tail, __ATOMIC_ACQUIRE);
		if (likely(again == cons_tail) || tries == 1024)
			break;
		cons_tail = again;
	}
	uint32_t count = (prod_tail - cons_tail) & r->mask;

	return count > r->capacity ? r->capacity : count;
}

static inline unsigned ovx_ring_free_count(const struct ovx_ring *r)
{
	return r->capacity - ovx_ring_count(r);
}

static inline int ovx_ring_full(const struct ovx_ring *r)
{
	return ovx_ring_free_count(r) == 0;
}

static inline int ovx_ring_empty(const struct ovx_ring *r)
{
	return ovx_ring_count(r) == 0;
}

/* The slot count (a power of two) and the most entries the ring holds. */
static inline unsigned ovx_ring_get_size(const struct ovx_ring *r)
{
	return r->size;
}

static inline unsigned ovx_ring_get_capacity(const struct ovx_ring *r)
{
	return r->capacity;
}

/*
 * The entry k places after the consumer head, without removing it; 0, or
 * -ENOENT when the ring holds k entries or fewer. For the single consumer only:
 * with several, another consumer may take the entry meanwhile.
 */
static inline int ovx_ring_sc_peek(struct ovx_ring *r, unsigned k, void **obj_p)
{
	uint32_t head = __atomic_load_n(&r->cons.head, __ATOMIC_RELAXED);
	uint32_t prod_tail = __atomic_load_n(&r->prod.tail, __ATOMIC_ACQUIRE);

	if (k >= prod_tail - head)
		return -ENOENT;
	*obj_p = ovx_ring_slots(r)[(head + k) & r->mask];
	return 0;
}

/*
 * Copies up to n entries from the consumer head into objs without removing
 * them, with one read of the producer's tail; returns how many it copied.
 * For the single consumer only, as ovx_ring_sc_peek().
 */
static inline unsigned ovx_ring_sc_peek_burst(struct ovx_ring *r, void **objs, unsigned n)
{
	const uint32_t head = __atomic_load_n(&r->cons.head, __ATOMIC_RELAXED);
	const uint32_t entries = __atomic_load_n(&r->prod.tail, __ATOMIC_ACQUIRE) - head;

	if (n > entries)
		n = entries;
	if (n != 0)
		ovx_ring_copy_out<void *>(ovx_ring_slots(r), r->size, head & r->mask, objs, n);
	return n;
}

#ifdef __cplusplus
}
#endif

#endif /* OVX_RING_H */
