/*
 * Reports the counters that the receive and transmit queues keep in their virtio_queue_stats, as
 * port totals and as a list of named values. The basic report adds the queues up; the extended one
 * walks a table of names and offsets, so one loop reads every kind of counter. Values and names
 * come from two separate calls that must walk queues and tables in the same order, since only an
 * entry's position links a value to its name. A null queue pointer is passed over in each report
 * and in the reset.
 */
#include "virtio_stats.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "ovx_ethdev_hw_kit.h"

namespace ovx::virtio {

#define STAT(n, field) {n, offsetof(virtio_queue_stats, field)}
// Bin i lies i x 8 bytes into size_bins, so bin 4 is 32 bytes in. The numbers must agree with
// virtio_update_packet_stats: a packet of 300 bytes gives 32 - 23 - 5 = 4, the bin for 256 to 511.
#define BIN(n, i) {n, offsetof(virtio_queue_stats, size_bins) + (i) * sizeof(uint64_t)}
#define QUEUE_STAT_TABLE                                                                          \
	{                                                                                         \
		STAT("good_packets", packets), STAT("good_bytes", bytes), STAT("errors", errors),  \
			STAT("multicast_packets", multicast), STAT("broadcast_packets", broadcast), \
			BIN("undersize_packets", 0), BIN("size_64_packets", 1),                   \
			BIN("size_65_127_packets", 2), BIN("size_128_255_packets", 3),            \
			BIN("size_256_511_packets", 4), BIN("size_512_1023_packets", 5),          \
			BIN("size_1024_1518_packets", 6), BIN("size_1519_max_packets", 7),        \
	}

// A table with fewer entries than its declared size would still compile and end in null names, so
// change the constant together with the list.
const ethdev::xstat_field ovx_virtio_rxq_stat_strings[VIRTIO_NB_RXQ_XSTATS] = QUEUE_STAT_TABLE;
const ethdev::xstat_field ovx_virtio_txq_stat_strings[VIRTIO_NB_TXQ_XSTATS] = QUEUE_STAT_TABLE;

#undef QUEUE_STAT_TABLE
#undef BIN
#undef STAT

namespace {

virtio_queue_stats *rxq_stats(ovx_eth_dev *dev, unsigned i)
{
	auto *q = static_cast<virtio_rx_queue *>(dev->data->rx_queues[i]);
	return q ? &q->stats : nullptr;
}

virtio_queue_stats *txq_stats(ovx_eth_dev *dev, unsigned i)
{
	auto *q = static_cast<virtio_tx_queue *>(dev->data->tx_queues[i]);
	return q ? &q->stats : nullptr;
}

// Null queues count too, so this is an upper bound: two queues each way give 52, but with one of
// them null only 39 entries are written.
unsigned xstats_count(const ovx_eth_dev *dev)
{
	return dev->data->nb_rx_queues * VIRTIO_NB_RXQ_XSTATS + dev->data->nb_tx_queues * VIRTIO_NB_TXQ_XSTATS;
}

} // namespace

namespace {

/* Adds one queue's counters to a direction's totals of the port. */
void add_queue(const virtio_queue_stats *s, unsigned i, uint64_t &packets, uint64_t &bytes, uint64_t &errors,
	       uint64_t *q_packets, uint64_t *q_bytes)
{
	if (s == nullptr)
		return;
	packets += s->packets;
	bytes += s->bytes;
	errors += s->errors;
	// A queue beyond the per-queue arrays still counts in the port totals.
	if (i < OVX_ETHDEV_QUEUE_STAT_CNTRS) {
		q_packets[i] = s->packets;
		q_bytes[i] = s->bytes;
	}
}

/* Writes one queue's 13 values behind `count`. */
void put_queue_xstats(const virtio_queue_stats *s, const ethdev::xstat_field (&table)[VIRTIO_NB_RXQ_XSTATS],
		      ovx_eth_xstat *xstats, unsigned &count)
{
	if (s == nullptr)
		return;
	for (const ethdev::xstat_field &t : table) {
		// The id is the position in this output; a null queue leaves no gap.
		xstats[count].id = count;
		xstats[count].value = ethdev::xstat_value(t, s);
		count++;
	}
}

} // namespace

int virtio_dev_stats_get(ovx_eth_dev *dev, ovx_eth_stats *stats)
{
	// Sums are added to what *stats already holds, so the caller must pass it zeroed.
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
		add_queue(txq_stats(dev, i), i, stats->opackets, stats->obytes, stats->oerrors, stats->q_opackets,
			  stats->q_obytes);
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++)
		add_queue(rxq_stats(dev, i), i, stats->ipackets, stats->ibytes, stats->ierrors, stats->q_ipackets,
			  stats->q_ibytes);
	stats->rx_nombuf = dev->data->rx_mbuf_alloc_failed;
	return 0;
}

void virtio_dev_stats_reset(ovx_eth_dev *dev)
{
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
		if (virtio_queue_stats *s = txq_stats(dev, i))
			*s = {};
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++)
		if (virtio_queue_stats *s = rxq_stats(dev, i))
			*s = {};
}

int virtio_dev_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	const unsigned nstats = xstats_count(dev);
	if (xstats == nullptr || n < nstats)
		return (int)nstats;
	unsigned count = 0;
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++)
		put_queue_xstats(rxq_stats(dev, i), ovx_virtio_rxq_stat_strings, xstats, count);
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
		put_queue_xstats(txq_stats(dev, i), ovx_virtio_txq_stat_strings, xstats, count);
	return (int)count;
}

int virtio_dev_xstats_get_names(ovx_eth_dev *dev, ovx_eth_xstat_name *names, unsigned limit)
{
	const unsigned nstats = xstats_count(dev);
	/* A caller's array too short for every name gets the count only: the
	 * names are never written past its end. */
	if (names == nullptr || limit < nstats)
		return (int)nstats;
	unsigned count = 0;
	// Receive queues first and null ones skipped, exactly as in virtio_dev_xstats_get; otherwise
	// names would shift against values by 13 per queue.
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++) {
		if (dev->data->rx_queues[i] == nullptr)
			continue;
		for (const ethdev::xstat_field &t : ovx_virtio_rxq_stat_strings)
			snprintf(names[count++].name, sizeof(names[0].name), "rx_q%u_%s", i, t.name);
	}
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++) {
		if (dev->data->tx_queues[i] == nullptr)
			continue;
		for (const ethdev::xstat_field &t : ovx_virtio_txq_stat_strings)
			snprintf(names[count++].name, sizeof(names[0].name), "tx_q%u_%s", i, t.name);
	}
	return (int)count;
}

int virtio_dev_queue_stats_mapping_set(ovx_eth_dev *, uint16_t, uint8_t, uint8_t) { return 0; }

} // namespace ovx::virtio
