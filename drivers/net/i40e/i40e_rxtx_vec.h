/*
 * The 40 GbE port's vector paths as the burst selection sees them: the
 * condition check and queue set-ups (0 when the path may be used, -1
 * when not) and the vector transmit.
 */
#ifndef I40E_RXTX_VEC_H
#define I40E_RXTX_VEC_H

#include <stdint.h>

#include "i40e_rxtx.h"

struct ovx_eth_dev;

namespace ovx::i40e {

/* The port's configuration allows a vector receive: -1 (no vector receive is built). */
int i40e_rx_vec_dev_conf_condition_check(ovx_eth_dev *dev);
/* Prepares a receive queue for the vector receive: -1 (none is built). */
int i40e_rxq_vec_setup(i40e_rx_queue *rxq);
/* Prepares a transmit queue for the vector transmit: nothing to do, 0. */
int i40e_txq_vec_setup(i40e_tx_queue *txq);

/* Up to min(n, tx_rs_thresh) single-segment packets without offloads. */
uint16_t i40e_xmit_fixed_burst_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
/* A burst cut into pieces of at most tx_rs_thresh for the fixed burst. */
uint16_t i40e_xmit_pkts_vec(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);

} // namespace ovx::i40e

#endif /* I40E_RXTX_VEC_H */
