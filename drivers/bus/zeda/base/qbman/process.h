/*
 * The portal device "/dev/kyr-uszeda": identifier ranges (frame queues,
 * buffer pools, pool channels, congestion groups), the mapping of software
 * portals' two windows, the binding of a portal's interrupt through
 * "/dev/kyr-uszeda-irq", raw portals, and the process-wide list of portal
 * interrupt handlers.
 *
 *   uint32_t fqids[3];
 *   int n = qman_alloc_fqid_range(fqids, 3, 0, 0);     // 3: fqids[0..2]
 *   struct zeda_ioctl_portal_map map = {.type = zeda_portal_qman, .index = 0xFFFFFFFF};
 *   process_portal_map(&map);                          // map.addr.cinh/cena
 *
 * The device is opened on the first request (a failed open is tried again
 * by the next) and stays open. Records travel in the machine's byte order.
 * Any thread may call these.
 */
#ifndef ZEDA_PROCESS_H
#define ZEDA_PROCESS_H

#include <stddef.h>
#include <stdint.h>

#include "zeda_ioctl.h"

int process_alloc(enum zeda_id_type id_type, uint32_t *base, uint32_t num, uint32_t align, int partial);
void process_release(enum zeda_id_type id_type, uint32_t base, uint32_t num);
int process_reserve(enum zeda_id_type id_type, uint32_t base, uint32_t num);

int bman_alloc_bpid_range(uint32_t *result, uint32_t count, uint32_t align, int partial);
int qman_alloc_fqid_range(uint32_t *result, uint32_t count, uint32_t align, int partial);
int qman_alloc_pool_range(uint32_t *result, uint32_t count, uint32_t align, int partial);
int qman_alloc_cgrid_range(uint32_t *result, uint32_t count, uint32_t align, int partial);
void bman_release_bpid_range(uint32_t bpid, uint32_t count);
void qman_release_fqid_range(uint32_t fqid, uint32_t count);
void qman_release_pool_range(uint32_t pool, uint32_t count);
void qman_release_cgrid_range(uint32_t cgrid, uint32_t count);
int bman_reserve_bpid_range(uint32_t bpid, uint32_t count);
int qman_reserve_fqid_range(uint32_t fqid, uint32_t count);
int qman_reserve_pool_range(uint32_t pool, uint32_t count);
int qman_reserve_cgrid_range(uint32_t cgrid, uint32_t count);

/* 0, -ENODEV (no device), or the request's -errno after a perror line. */
int process_portal_map(struct zeda_ioctl_portal_map *params);
int process_portal_unmap(struct zeda_portal_map *map);
/* Binds the portal's interrupt to irq_fd (the caller's descriptor of
 * "/dev/kyr-uszeda-irq"); the record carries the portal device's
 * descriptor. Does not open the device. 0 or -errno. */
int process_portal_irq_map(int irq_fd, struct zeda_ioctl_irq_map *irq);
void process_portal_irq_unmap(int irq_fd);

int qman_allocate_raw_portal(struct zeda_raw_portal *portal);
int qman_free_raw_portal(struct zeda_raw_portal *portal);
int bman_allocate_raw_portal(struct zeda_raw_portal *portal);
int bman_free_raw_portal(struct zeda_raw_portal *portal);

typedef int (*qbman_irq_handler_t)(int irq, void *arg);
/* 0 or -ENOMEM. The latest of two handlers of one irq is the one found. */
int qbman_request_irq(int irq, qbman_irq_handler_t handler, unsigned long flags, const char *name, void *arg);
int qbman_free_irq(int irq, void *arg);
/* The handler's result, 0 when none is registered for irq. */
int qbman_invoke_irq(int irq);

#endif /* ZEDA_PROCESS_H */
