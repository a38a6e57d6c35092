/*
 * The queue record every zeda2 driver keeps per hardware frame queue it
 * sends to or receives from (network, security-engine, event and
 * command-interface devices), and the pull storage of a receive queue.
 * The bus's object handlers fill the FQIDs and the storage of the queues
 * their records carry; the drivers fill the rest.
 */
#ifndef OVX_ZEDA2_QUEUE_H
#define OVX_ZEDA2_QUEUE_H

#include <stdint.h>

#include "ovx_eventdev.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ovx_mempool;
struct qbman_swp;
struct qbman_fd;
struct qbman_result;
struct zeda2_queue;
struct zeda2_bp_info;

/* Turns a frame dequeued from the queue into an event. */
typedef void (*zeda2_queue_cb_dqrr_t)(struct qbman_swp *swp, const struct qbman_fd *fd,
				      const struct qbman_result *dq, struct zeda2_queue *rxq, struct ovx_event *ev);
/* Frees the packet of a frame the hardware reported rejected, by its
 * enqueue-response index. */
typedef void (*zeda2_free_eqresp_buf_t)(uint16_t eqresp_ci);

/* Per receive queue, heap type "dq_storage", 64-byte aligned, zeroed. */
struct zeda2_queue_storage {
	struct qbman_result *dq_storage[2]; /* zeda2_dqrr_size results each */
	struct qbman_result *active_dqs;    /* the area a pull is in flight into, null: none */
	uint8_t active_dpio_id;             /* the DPIO whose portal issued it */
	uint8_t toggle;                     /* which area comes next */
	uint8_t last_num_pkts;              /* frame count of the first pull */
};

struct zeda2_queue {
	struct ovx_mempool *mb_pool; /* receive: the packet pool of the queue's set-up */
	void *eth_data;              /* the owning port's data (or the driver's device) */
	uint32_t fqid;
	uint16_t flow_id; /* transmit: 0xFFFF until set up */
	uint8_t tc_index;
	uint64_t rx_pkts;
	uint64_t tx_pkts;
	uint64_t err_pkts;
	union {
		struct zeda2_queue_storage *q_storage; /* receive */
		void *cscn; /* transmit: the congestion state-change area the hardware writes */
	};
	struct ovx_event ev; /* copied into every event made from the queue */
	zeda2_queue_cb_dqrr_t process_event;
	zeda2_free_eqresp_buf_t free_eqresp_buf;
	struct zeda2_bp_info *bp_array; /* the buffer-pool table, for a secondary process */
};

#ifdef __cplusplus
}
#endif

#endif /* OVX_ZEDA2_QUEUE_H */
