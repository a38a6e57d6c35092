/*
 * The MAC and receive-port accessors of one discovered interface: each one
 * read-modify-write or write of big-endian registers. Accessors marked
 * "discovery" stop the program when called before fman_init() succeeded.
 * No locking: one control thread per port.
 */
#ifndef ZEDA_FMAN_HW_H
#define ZEDA_FMAN_HW_H

#include <stdint.h>

#include "fman.h"

struct ovx_eth_stats;

/* Byte counts of the internal-context register, in this order. */
struct fman_if_ic_params {
	uint16_t iceof;  /* external offset */
	uint16_t iciof;  /* internal offset */
	uint16_t icsz;   /* size */
};

/* The bound on the statistics clear: 1 s, through the runtime's delay. */
#define FMAN_STATS_RESET_TIMEOUT_US 1000000

void fman_if_set_mcast_filter_table(struct fman_if *p);
void fman_if_reset_mcast_filter_table(struct fman_if *p);
/* -1 for an address that is not a group address, else 0. */
int fman_if_add_hash_mac_addr(struct fman_if *p, const uint8_t *eth);
int fman_if_get_primary_mac_addr(struct fman_if *p, uint8_t *eth);
void fman_if_clear_mac_addr(struct fman_if *p, uint8_t addr_num);
int fman_if_add_mac_addr(struct fman_if *p, const uint8_t *eth, uint8_t addr_num);
void fman_if_set_rx_ignore_pause_frames(struct fman_if *p, unsigned enable);     /* discovery */
void fman_if_conf_max_frame_len(struct fman_if *p, unsigned max_frame_len);      /* discovery */
void fman_if_set_maxfrm(struct fman_if *p, uint16_t max_frm);                    /* discovery */
uint16_t fman_if_get_maxfrm(struct fman_if *p);                                  /* discovery */
void fman_if_stats_get(struct fman_if *p, struct ovx_eth_stats *stats);
void fman_if_stats_get_all(struct fman_if *p, uint64_t *value, int n);
/* 0, or -ETIMEDOUT when the block never finishes the clear. */
int fman_if_stats_reset(struct fman_if *p);
void fman_if_promiscuous_enable(struct fman_if *p);                              /* discovery */
void fman_if_promiscuous_disable(struct fman_if *p);                             /* discovery */
void fman_if_enable_rx(struct fman_if *p);                                       /* discovery */
void fman_if_disable_rx(struct fman_if *p);                                      /* discovery */
void fman_if_loopback_enable(struct fman_if *p);                                 /* discovery */
void fman_if_loopback_disable(struct fman_if *p);                                /* discovery */
void fman_if_set_bp(struct fman_if *p, unsigned num, int bpid, size_t bufsize);  /* discovery */
int fman_if_get_fc_threshold(struct fman_if *p);                                 /* discovery */
int fman_if_set_fc_threshold(struct fman_if *p, uint32_t high, uint32_t low, uint32_t bpid);
int fman_if_get_fc_quanta(struct fman_if *p);                                    /* discovery */
int fman_if_set_fc_quanta(struct fman_if *p, uint16_t pause_quanta);             /* discovery */
int fman_if_get_fdoff(struct fman_if *p);                                        /* discovery */
void fman_if_set_fdoff(struct fman_if *p, uint32_t fm_opt);                      /* discovery */
int fman_if_get_sg_enable(struct fman_if *p);                                    /* discovery */
void fman_if_set_sg(struct fman_if *p, int enable);                              /* discovery */
int fman_if_get_ic_params(struct fman_if *p, struct fman_if_ic_params *icp);     /* discovery */
int fman_if_set_ic_params(struct fman_if *p, const struct fman_if_ic_params *icp); /* discovery */
void fman_if_set_err_fqid(struct fman_if *p, uint32_t err_fqid);                 /* discovery */
void fman_if_discard_rx_errors(struct fman_if *p);

/* The buffer pool's hardware depletion thresholds, through the buffer
 * manager's layer: bman_global_init() sets the hook; before it (null)
 * fman_if_set_fc_threshold gives -ENOTSUP. */
extern int (*fman_bm_pool_set_hw_threshold)(uint32_t bpid, uint32_t low_thresh, uint32_t high_thresh);

#endif /* ZEDA_FMAN_HW_H */
