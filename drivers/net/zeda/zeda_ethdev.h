/*
 * The zeda network driver: one Ethernet port per frame-manager interface
 * the zeda bus found, fed through the queue manager's frame queues.
 *
 *   receive:  FMan -> rx frame queue (FQID from the tree, fixed by the
 *             outside tool's scheme, or dynamic) -> pull (volatile
 *             dequeue) or push (a private portal on a pool channel)
 *   transmit: tx frame queue per lcore -> the interface's transmit
 *             channel (direct-connect portal) -> FMan, which gives the
 *             buffers back to their BMan pool
 *
 * Control operations run on the configuring thread; each queue is polled
 * by one thread at a time.
 */
#ifndef ZEDA_ETHDEV_H
#define ZEDA_ETHDEV_H

#include <stdint.h>

#include "fman.h"
#include "ovx_bus_zeda.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_mbuf.h"
#include "ovx_zeda_mempool.h"
#include "qman.h"
#include "zeda_log.h"

#define ZEDA_PMD_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(zeda_logtype_pmd), "%s(): " fmt, __func__, ##__VA_ARGS__)
#define ZEDA_PMD_TRACE() ZEDA_PMD_LOG(DEBUG, " >>\n")

#define ZEDA_MAX_NUM_PCD_QUEUES 4
#define ZEDA_MAX_PUSH_QUEUES 8
#define ZEDA_DEFAULT_PUSH_QUEUES 4
#define ZEDA_MIN_RX_BUF_SIZE 512
#define ZEDA_MAX_RX_PKT_LEN 10240
#define ZEDA_MIN_MTU 68
#define ZEDA_JUMBO_MTU 1496       /* above it the jumbo flag is set */
#define ZEDA_MAX_MAC_FILTER 8
#define ZEDA_SGT_MAX_ENTRIES 16
#define ZEDA_TX_BURST_SIZE 7
#define ZEDA_FD_OFFSET 128        /* frame data from the buffer's start */
#define ZEDA_PARSE_RESULT_OFF 16  /* the 32-byte parse result */
#define ZEDA_HASH_RESULT_OFF 56
#define ZEDA_PRS_MIN_DATA_OFF 48  /* room for a prepended checksum request */
#define ZEDA_FMC_FQID_BASE 0x400
#define ZEDA_FMC_FQID_PER_MAC 0x100
#define ZEDA_TX_CMD_CSUM 0x50000000U
#define ZEDA_INVALID_BPID 0xFF
#define ZEDA_SVR_FAMILY_LS1046 0x87070000U /* no annotation stashing */
#define ZEDA_SVR_FAMILY_LS1043 0x87920000U /* no push queues, 16-byte aligned data */
#define ZEDA_RX_BURST_WAIT_US 1000000U     /* bound of every wait on QMan */

/* The frame-manager library's objects of one port (classification). */
struct zeda_if {
	uint32_t valid;
	char *name;
	const struct netcfg_port *cfg;
	struct qman_fq *rx_queues;
	struct qman_cgr *cgr_rx;
	struct qman_fq *tx_queues;
	uint16_t nb_rx_queues;
	uint16_t nb_tx_queues;
	uint32_t ifid;
	struct fman_if *fif;
	struct zeda_bp_info *bp_info;
	struct ovx_eth_fc_conf *fc_conf;
	void *port_handle;
	void *netenv_handle;
	void *scheme_handle[2];
	uint32_t scheme_count;
};

#ifdef __cplusplus
extern "C" {
#endif

/* Held dequeue-ring entries of atomic events, per thread
 * (per_lcore_held_bufs). */
struct zeda_dqrr_held {
	struct ovx_mbuf *mbuf[16];
	uint64_t dqrr_held;
	uint8_t dqrr_size;
};
OVX_DECLARE_PER_LCORE(struct zeda_dqrr_held, held_bufs);

/* What the data path could not hand over, per process. */
struct zeda_rxtx_stats {
	uint64_t rx_foreign;      /* pull entries of another queue, given back */
	uint64_t rx_bad_frames;   /* frames that did not translate, dropped */
	uint64_t rx_timeouts;     /* volatile dequeues QMan never ended */
	uint64_t tx_timeouts;     /* transmit rings that never drained */
};
extern struct zeda_rxtx_stats zeda_rxtx_stats;

extern uint32_t zeda_push_mode_max_queue;
extern uint32_t zeda_push_queue_idx;
extern const struct eth_dev_ops zeda_devops;

/* ---- classification (zeda_flow.cpp, over the frame-manager library) ---- */
int zeda_fm_init(void);
int zeda_fm_term(void);
int zeda_fm_config(struct ovx_eth_dev *dev, uint64_t req_dist_set);
int zeda_fm_deconfig(struct zeda_if *zif);
void zeda_write_fm_config_to_file(void);
/* Whether len bytes are a state record the clean-up may use: 0, -ENODATA
 * (not one record's length), -ERANGE (a count or port index past the
 * record's eight slots). */
int zeda_fm_state_check(const void *rec, size_t len);
/* At exit, after a clean-up that failed: the library handles' memory goes
 * back; the kernel objects stay named in the state file for the next run. */
void zeda_fm_forget(struct zeda_if *zif);
void zeda_fm_forget_all(void);
/* The size of the state record. */
#define ZEDA_FM_STATE_SIZE 1168

/* The event device's receive-adapter entry points: receive queue q of the
 * port scheduled to an event channel, and parked again. */
struct ovx_event_eth_rx_adapter_queue_conf;
int zeda_eth_eventq_attach(const struct ovx_eth_dev *dev, int rx_queue_id, uint16_t ch_id,
			   const struct ovx_event_eth_rx_adapter_queue_conf *queue_conf);
int zeda_eth_eventq_detach(const struct ovx_eth_dev *dev, int rx_queue_id);

int ovx_zeda_probe(struct ovx_zeda_driver *drv, struct ovx_zeda_device *zdev);
int ovx_zeda_remove(struct ovx_zeda_device *zdev);

/* ---- data path ---- */
uint16_t zeda_eth_queue_rx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs);
uint16_t zeda_eth_ucode_queue_rx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs);
uint16_t zeda_eth_queue_tx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs);
uint16_t zeda_eth_ucode_queue_tx(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs);
uint16_t zeda_eth_tx_drop_all(void *q, struct ovx_mbuf **bufs, uint16_t nb_bufs);
void zeda_rx_cb(struct qman_fq **fq, struct qm_dqrr_entry **dqrr, void **bufs, int num_bufs);
void zeda_rx_cb_prepare(struct qm_dqrr_entry *dq, void **bufs);
void zeda_rx_cb_no_prefetch(struct qman_fq **fq, struct qm_dqrr_entry **dqrr, void **bufs, int num_bufs);
void zeda_ucode_rx_cb(struct qman_fq *fq, struct qm_dqrr_entry *dqrr, void **bufs);
/* Event receive: parallel consumes its entry, atomic holds it. */
enum qman_cb_dqrr_result zeda_rx_cb_parallel(void *event, struct qman_portal *qm, struct qman_fq *fq,
					      const struct qm_dqrr_entry *dqrr, void **bufs);
enum qman_cb_dqrr_result zeda_rx_cb_atomic(void *event, struct qman_portal *qm, struct qman_fq *fq,
					    const struct qm_dqrr_entry *dqrr, void **bufs);
struct ovx_mbuf *zeda_eth_sg_to_mbuf(const struct qm_fd *fd, uint32_t ifid);
int zeda_eth_mbuf_to_sg_fd(struct ovx_mbuf *mbuf, struct qm_fd *fd, uint32_t bpid);
void zeda_unsegmented_checksum(struct ovx_mbuf *mbuf, struct qm_fd *fd);
/* The packet type of a parse result (its first 8 bytes). */
uint32_t zeda_parse_ptype(const uint8_t *prs);

/* ---- port operations ---- */
void zeda_ops_fill(struct eth_dev_ops *o);
int zeda_fc_set_default(struct zeda_if *zif);

int ovx_pmd_zeda_set_tx_loopback(uint8_t port, uint8_t on);

#ifdef __cplusplus
}
#endif

#endif /* ZEDA_ETHDEV_H */
