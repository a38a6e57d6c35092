/*
 * The port's statistics (ixgbe_stats.cpp): the register read that adds the
 * clear-on-read counters to their totals, the basic and extended
 * statistics with their name tables, the queue-to-counter mapping, and the
 * virtual function's statistics over its free-running counters.
 */
#ifndef IXGBE_STATS_H
#define IXGBE_STATS_H

#include <stdint.h>

#include "ixgbe_ethdev.h"
#include "ovx_ethdev_hw_kit.h"

namespace ovx::ixgbe {

constexpr unsigned IXGBE_NB_HW_STATS = 58;
constexpr unsigned IXGBE_NB_MACSEC_STATS = 19;
constexpr unsigned IXGBE_NB_RXQ_PRIO_STATS = 4;
constexpr unsigned IXGBE_NB_TXQ_PRIO_STATS = 3;
constexpr unsigned IXGBE_NB_RXQ_PRIO_VALUES = 8;
constexpr unsigned IXGBE_NB_TXQ_PRIO_VALUES = 8;
/* 58 port, 19 MACsec, 4 x 8 receive and 3 x 8 transmit priority statistics. */
constexpr unsigned IXGBE_NB_XSTATS = IXGBE_NB_HW_STATS + IXGBE_NB_MACSEC_STATS +
				     IXGBE_NB_RXQ_PRIO_STATS * IXGBE_NB_RXQ_PRIO_VALUES +
				     IXGBE_NB_TXQ_PRIO_STATS * IXGBE_NB_TXQ_PRIO_VALUES;
static_assert(IXGBE_NB_XSTATS == 133);

extern const ethdev::xstat_field ovx_ixgbe_stats_strings[IXGBE_NB_HW_STATS];
extern const ethdev::xstat_field ovx_ixgbe_macsec_strings[IXGBE_NB_MACSEC_STATS];
extern const ethdev::xstat_field ovx_ixgbe_rxq_strings[IXGBE_NB_RXQ_PRIO_STATS];
extern const ethdev::xstat_field ovx_ixgbe_txq_strings[IXGBE_NB_TXQ_PRIO_STATS];
extern const ethdev::xstat_field ovx_ixgbevf_stats_strings[1];

/* Adds every counter register to its total. The four sums are added to:
 * the eight missed totals, and the received bytes, packets and drops of
 * the sixteen queue counters. */
void ixgbe_read_stats_registers(ixgbe_hw *hw, ixgbe_port_counters *counters, ixgbe_macsec_counters *macsec,
				uint64_t *total_missed, uint64_t *total_qbrc, uint64_t *total_qprc,
				uint64_t *total_qprdc);

int ixgbe_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats);
void ixgbe_dev_stats_reset(ovx_eth_dev *dev);
void ixgbe_dev_xstats_reset(ovx_eth_dev *dev);
int ixgbe_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n);
int ixgbe_dev_xstats_get_names(ovx_eth_dev *dev, ovx_eth_xstat_name *names, unsigned limit);
int ixgbe_dev_xstats_get_by_id(ovx_eth_dev *dev, const uint64_t *ids, uint64_t *values, unsigned n);
int ixgbe_dev_xstats_get_names_by_id(ovx_eth_dev *dev, ovx_eth_xstat_name *names, const uint64_t *ids, unsigned n);
int ixgbe_dev_queue_stats_mapping_set(ovx_eth_dev *dev, uint16_t queue_id, uint8_t stat_idx, uint8_t is_rx);

/* The virtual function's totals brought up to its counters. */
void ixgbevf_update_stats(ovx_eth_dev *dev);
int ixgbevf_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats);
/* Also the extended reset: the received-multicast total is kept. */
void ixgbevf_dev_stats_reset(ovx_eth_dev *dev);
int ixgbevf_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n);
int ixgbevf_dev_xstats_get_names(ovx_eth_dev *dev, ovx_eth_xstat_name *names, unsigned limit);

} // namespace ovx::ixgbe

#endif /* IXGBE_STATS_H */
