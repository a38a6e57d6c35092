/*
 * Per-queue statistics of the virtio port and the port operations that
 * report them.
 */
#ifndef OVX_VIRTIO_STATS_H
#define OVX_VIRTIO_STATS_H

#include <stdint.h>

#include "ovx_ethdev_driver.h"
#include "virtqueue.h"

namespace ovx::virtio {

inline constexpr unsigned VIRTIO_NB_RXQ_XSTATS = 13;
inline constexpr unsigned VIRTIO_NB_TXQ_XSTATS = 13;

/* Counts one packet of `len` bytes whose destination address starts at
 * `dst` into the queue's counters. */
static inline void virtio_update_packet_stats(virtio_queue_stats *stats, uint32_t len, const uint8_t *dst)
{
	stats->bytes += len;
	unsigned bin;
	if (len < 64)
		bin = 0;
	else if (len == 64)
		bin = 1;
	else if (len < 1519) {
		/* 65-127 -> 2, ... 512-1023 -> 5, 1024-1518 -> 6 */
		bin = 32 - (unsigned)__builtin_clz(len) - 5;
		if (bin > 6)
			bin = 6;
	} else
		bin = 7;
	stats->size_bins[bin]++;
	if (dst[0] & 1) {
		static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
		if (__builtin_memcmp(dst, bcast, 6) == 0)
			stats->broadcast++;
		else
			stats->multicast++;
	}
}

int virtio_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats);
void virtio_dev_stats_reset(ovx_eth_dev *dev);
/* Fills `n` entries when 13 per queue fit; else writes nothing and gives
 * the number needed. */
int virtio_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n);
/* The number of names; writes them only when `limit` entries hold them all. */
int virtio_dev_xstats_get_names(ovx_eth_dev *dev, ovx_eth_xstat_name *names, unsigned limit);
int virtio_dev_queue_stats_mapping_set(ovx_eth_dev *dev, uint16_t queue_id, uint8_t stat_idx, uint8_t is_rx);

} // namespace ovx::virtio

#endif
