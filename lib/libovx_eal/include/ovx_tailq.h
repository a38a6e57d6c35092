/*
 * Named shared object lists. Each library registers one list name before
 * main (OVX_REGISTER_TAILQ); at start-up the primary creates a head for every
 * registered name in the shared configuration and a secondary finds the
 * primary's head by name. Libraries then link ovx_tailq_entry records
 * (allocated from the hugepage heap) into their head, under the list lock
 * ovx_mem_config.qlock (write to change, read to search).
 *
 * A head sits at a 4-byte aligned offset of the shared configuration, so the
 * "next" links are ovx_tailq_link words of 4-byte alignment; use the helpers
 * below rather than touching the links by hand.
 *
 *   head: [first | last]     entry A: [next | prev | data]   entry B: [next=0 | prev | data]
 *           first -> A,  A.next -> B,  B.prev -> &A.next,  A.prev -> &head.first,
 *           last -> &B.next  (an empty list: first = 0, last -> &head.first)
 */
#ifndef OVX_TAILQ_H
#define OVX_TAILQ_H

#include <stdint.h>
#include <stddef.h>
#include <stdio.h>

#include "ovx_common.h"
#include "ovx_debug.h"

OVX_EXTERN_C_BEGIN

#define OVX_MAX_TAILQ 32
#define OVX_TAILQ_NAMESIZE 32

struct ovx_tailq_entry;

/* A "next" field: the only kind of word a list's "prev"/"last" points at. */
struct __attribute__((packed, aligned(4))) ovx_tailq_link {
	struct ovx_tailq_entry *next;
};

/* 24-byte list element from the heap: next, address of the previous next
 * field, the library's object. */
struct ovx_tailq_entry {
	struct ovx_tailq_link next;
	struct ovx_tailq_link *prev;
	void *data;
};

struct __attribute__((packed, aligned(4))) ovx_tailq_entry_head {
	struct ovx_tailq_link first;
	struct ovx_tailq_link *last; /* &first when the list is empty */
};

/* One of the 32 heads of the shared configuration (48 bytes). */
struct __attribute__((packed, aligned(4))) ovx_tailq_head {
	struct ovx_tailq_entry_head tailq_head;
	char name[OVX_TAILQ_NAMESIZE];
};

OVX_STATIC_ASSERT(sizeof(struct ovx_tailq_link) == 8, "tailq link");
OVX_STATIC_ASSERT(sizeof(struct ovx_tailq_entry) == 24, "ovx_tailq_entry is 24 bytes");
OVX_STATIC_ASSERT(sizeof(struct ovx_tailq_head) == 48, "ovx_tailq_head is 48 bytes");
OVX_STATIC_ASSERT(offsetof(struct ovx_tailq_head, name) == 16, "tailq head name");

/* One static record per library list, in process memory. */
struct ovx_tailq_elem {
	struct ovx_tailq_head *head; /* shared head, null until start-up */
	struct {
		struct ovx_tailq_elem *tqe_next;
		struct ovx_tailq_elem **tqe_prev;
	} next;
	char name[OVX_TAILQ_NAMESIZE];
};

#define OVX_TAILQ_CAST(head_ptr) (&(head_ptr)->tailq_head)

static inline void ovx_tailq_init(struct ovx_tailq_entry_head *h)
{
	h->first.next = NULL;
	h->last = &h->first;
}

static inline struct ovx_tailq_entry *ovx_tailq_first(const struct ovx_tailq_entry_head *h)
{
	return h->first.next;
}

static inline struct ovx_tailq_entry *ovx_tailq_next(const struct ovx_tailq_entry *e)
{
	return e->next.next;
}

static inline void ovx_tailq_insert_tail(struct ovx_tailq_entry_head *h,
					 struct ovx_tailq_entry *e)
{
	e->next.next = NULL;
	e->prev = h->last;
	h->last->next = e;
	h->last = &e->next;
}

static inline void ovx_tailq_remove(struct ovx_tailq_entry_head *h, struct ovx_tailq_entry *e)
{
	if (e->next.next != NULL)
		e->next.next->prev = e->prev;
	else
		h->last = e->prev;
	e->prev->next = e->next.next;
}

#define OVX_TAILQ_FOREACH(var, head) \
	for ((var) = ovx_tailq_first(head); (var) != NULL; (var) = ovx_tailq_next(var))

/* 0, or -1 for a duplicate name (or, after start-up, no head). */
int ovx_eal_tailq_register(struct ovx_tailq_elem *t);
/* The shared head with that name, or null. */
struct ovx_tailq_head *ovx_eal_tailq_lookup(const char *name);
/* Start-up: create (primary) or find (secondary) every registered head. */
int ovx_eal_tailqs_init(void);
void ovx_dump_tailq(FILE *f);

/*
 * Registers a list before main; a failure is fatal:
 *
 *     static struct ovx_tailq_elem ovx_ring_tailq = { .name = "OVX_RING" };
 *     OVX_REGISTER_TAILQ(ovx_ring_tailq)
 */
#define OVX_REGISTER_TAILQ(t) \
	OVX_INIT(tailqinitfn_##t) \
	{ \
		if (ovx_eal_tailq_register(&(t)) < 0) \
			__ovx_panic(__func__, "Cannot initialize tailq: %s\n", (t).name); \
	}

OVX_EXTERN_C_END

#endif /* OVX_TAILQ_H */
