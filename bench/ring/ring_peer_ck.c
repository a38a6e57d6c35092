/*
 * Runs a ck_ring behind an opaque handle, either filled and emptied by one thread or shared by a
 * spinning producer and consumer.
 */
#include <ck_ring.h>
#include <stdbool.h>
#include <stdlib.h>

#include "ring_peer_ck.h"

struct ck_bench {
	ck_ring_t ring;
	ck_ring_buffer_t *buf;
};

void *ck_bench_create(unsigned size)
{
	/* aligned_alloc wants a multiple of the alignment, so the size rounds up: 200 bytes would
	   become 256. */
	struct ck_bench *b = aligned_alloc(128, 128 * ((sizeof(*b) + 127) / 128));
	b->buf = aligned_alloc(128, sizeof(ck_ring_buffer_t) * size);
	ck_ring_init(&b->ring, size);
	return b;
}

void ck_bench_destroy(void *h)
{
	struct ck_bench *b = h;
	free(b->buf);
	free(b);
}

/* With mpmc zero, only one thread may enqueue at a time. */
static inline bool enq(struct ck_bench *b, int mpmc, void *o)
{
	return mpmc ? ck_ring_enqueue_mpmc(&b->ring, b->buf, o)
		    : ck_ring_enqueue_spsc(&b->ring, b->buf, o);
}

static inline bool deq(struct ck_bench *b, int mpmc, void **o)
{
	return mpmc ? ck_ring_dequeue_mpmc(&b->ring, b->buf, o)
		    : ck_ring_dequeue_spsc(&b->ring, b->buf, o);
}

/* Results go unchecked, so n must stay below the ring size; FIFO order then puts each object back
   in its own slot. */
void ck_bench_one_core(void *h, int mpmc, void **objs, unsigned n, uint64_t rounds)
{
	struct ck_bench *b = h;
	for (uint64_t r = 0; r < rounds; r++) {
		for (unsigned i = 0; i < n; i++)
			enq(b, mpmc, objs[i]);
		for (unsigned i = 0; i < n; i++)
			deq(b, mpmc, &objs[i]);
	}
}

void ck_bench_produce(void *h, int mpmc, void **objs, unsigned n, uint64_t total)
{
	struct ck_bench *b = h;
	for (uint64_t sent = 0; sent < total;) {
		/* n must not be 0, or sent never advances. */
		for (unsigned i = 0; i < n && sent < total; i++) {
			while (!enq(b, mpmc, objs[i]))
				;
			sent++;
		}
	}
}

void ck_bench_consume(void *h, int mpmc, void **out, unsigned n, uint64_t total)
{
	struct ck_bench *b = h;
	for (uint64_t got = 0; got < total;) {
		/* Each run, cut short by an empty ring, overwrites out from slot 0, so n slots suffice for
		   any total. */
		unsigned i = 0;
		while (i < n && got < total && deq(b, mpmc, &out[i])) {
			i++;
			got++;
		}
	}
}
