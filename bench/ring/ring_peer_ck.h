/* The ck_ring side of the ring benchmark. Its header is C only, so its
 * loops are compiled as C and run whole from here (no call per object). */
#ifndef RING_PEER_CK_H
#define RING_PEER_CK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void *ck_bench_create(unsigned size);
void ck_bench_destroy(void *h);
/* rounds x (n enqueues, then n dequeues) on one thread. */
void ck_bench_one_core(void *h, int mpmc, void **objs, unsigned n, uint64_t rounds);
/* Moves `total` objects in runs of n, spinning while full / empty. */
void ck_bench_produce(void *h, int mpmc, void **objs, unsigned n, uint64_t total);
void ck_bench_consume(void *h, int mpmc, void **out, unsigned n, uint64_t total);

#ifdef __cplusplus
}
#endif

#endif
