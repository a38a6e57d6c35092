/*
 * Basic and extended statistics. Extended entries are the generic ones the
 * class derives from the basic record (totals, then per receive queue, then
 * per transmit queue, for at most 16 queues per direction), followed by the
 * driver's own; an entry's id is its position in that combined list.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ethdev_private.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_malloc.h"

namespace {

/* Whether every id names a driver statistic (the generic ones come first). */
bool all_driver_ids(const uint64_t *ids, unsigned size, unsigned gen)
{
	// An empty list passes as well, so both callers require size > 0 before they ask. One generic
	// id among driver ids sends the whole request down the path that fetches the full list.
	for (unsigned i = 0; i < size; i++)
		if (ids[i] < gen)
			return false;
	return true;
}

/* call(ids in the driver's own numbering), or -ENOMEM when there is no room
 * for them. */
template <class Call>
int with_driver_ids(const uint64_t *ids, unsigned size, unsigned gen, Call call)
{
	// The caller's array is const, so the shifted ids go into a scratch copy, freed whatever
	// call() answers. Callers must have passed all_driver_ids() first: an id below gen would wrap
	// round in the unsigned subtraction. With gen 16, ids {16, 19} reach the driver as {0, 3}.
	uint64_t *reduced = static_cast<uint64_t *>(ovx_malloc(nullptr, sizeof(uint64_t) * size, 0));
	if (reduced == nullptr)
		return -ENOMEM;
	for (unsigned i = 0; i < size; i++)
		reduced[i] = ids[i] - gen;
	int ret = call(reduced);
	ovx_free(reduced);
	return ret;
}

/* Rows over ovx_eth_stats; a per-queue row names queue 0's counter. */
using StatName = ovx::ethdev::xstat_field;

// Only name and offset are given; the width keeps xstat_field's default. counter() uses that width
// as the step from one queue's slot to the next, so it has to match the element size of the q_
// arrays.
#define STAT(n, f) {n, uint32_t(offsetof(struct ovx_eth_stats, f))}

// The order of these tables fixes the ids callers see: inserting a row renumbers the entries after
// it, the driver's included.
constexpr StatName ovx_stats_strings[] = {
	STAT("rx_good_packets", ipackets),
	STAT("tx_good_packets", opackets),
	STAT("rx_good_bytes", ibytes),
	STAT("tx_good_bytes", obytes),
	STAT("rx_missed_errors", imissed),
	STAT("rx_errors", ierrors),
	STAT("tx_errors", oerrors),
	STAT("rx_mbuf_allocation_errors", rx_nombuf),
};
constexpr StatName ovx_rxq_stats_strings[] = {
	STAT("packets", q_ipackets),
	STAT("bytes", q_ibytes),
	STAT("errors", q_errors),
};
constexpr StatName ovx_txq_stats_strings[] = {
	STAT("packets", q_opackets),
	STAT("bytes", q_obytes),
};
#undef STAT

constexpr unsigned NB_STATS = sizeof(ovx_stats_strings) / sizeof(ovx_stats_strings[0]);
constexpr unsigned NB_RXQ_STATS = sizeof(ovx_rxq_stats_strings) / sizeof(ovx_rxq_stats_strings[0]);
constexpr unsigned NB_TXQ_STATS = sizeof(ovx_txq_stats_strings) / sizeof(ovx_txq_stats_strings[0]);

// The count and the fill loops must share this cap, or the entries written would no longer match
// the total reported.
unsigned min16(unsigned n) { return n < OVX_ETHDEV_QUEUE_STAT_CNTRS ? n : OVX_ETHDEV_QUEUE_STAT_CNTRS; }

unsigned generic_count(const struct ovx_eth_dev *dev)
{
	// With 2 receive queues and 1 transmit queue this is 8 + 3*2 + 2*1 = 16: ids 0-7 are totals,
	// 8-13 receive, 14-15 transmit, and the driver's first entry is id 16. A change of queue
	// counts therefore moves the driver's ids.
	return NB_STATS + NB_RXQ_STATS * min16(dev->data->nb_rx_queues) +
	       NB_TXQ_STATS * min16(dev->data->nb_tx_queues);
}

/* Total of generic and driver entries, or a negative errno. */
int xstats_count(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	const struct eth_dev_ops *ops = dev->dev_ops;
	int drv = 0;
	if (ops != nullptr && ops->xstats_get_names_by_id != nullptr) {
		int n = ops->xstats_get_names_by_id(dev, nullptr, nullptr, 0);
		if (n < 0)
			return n;
	}
	if (ops != nullptr && ops->xstats_get_names != nullptr) {
		drv = ops->xstats_get_names(dev, nullptr, 0);
		if (drv < 0)
			return drv;
	}
	return (int)generic_count(dev) + drv;
}

/* The row's counter of queue q (0 for a total). */
uint64_t counter(const struct ovx_eth_stats *s, const StatName &st, unsigned q)
{
	// A copy of the row shifted by q widths, so xstat_value() needs no notion of queues.
	const StatName of_queue = {st.name, uint32_t(st.offset + q * st.width), st.width};
	return ovx::ethdev::xstat_value(of_queue, s);
}

/* Fills the generic names (names != null) or values (values != null). */
void generic_entries(struct ovx_eth_dev *dev, struct ovx_eth_xstat_name *names, struct ovx_eth_xstat *values,
		     const struct ovx_eth_stats *s)
{
	unsigned k = 0;
	// Names and values go through the same walk, so k gives a statistic the same id in both.
	// Totals pass no format because their names are copied plain; a queue row yields, for example,
	// "rx_q1bytes".
	auto put = [&](const char *name_fmt, unsigned q, const StatName &st, bool per_queue) {
		if (names != nullptr) {
			if (per_queue)
				snprintf(names[k].name, sizeof(names[k].name), name_fmt, q, st.name);
			else
				snprintf(names[k].name, sizeof(names[k].name), "%s", st.name);
		}
		if (values != nullptr) {
			values[k].id = k;
			values[k].value = counter(s, st, per_queue ? q : 0);
		}
		k++;
	};
	for (const StatName &st : ovx_stats_strings)
		put(nullptr, 0, st, false);
	for (unsigned q = 0; q < min16(dev->data->nb_rx_queues); q++)
		for (const StatName &st : ovx_rxq_stats_strings)
			put("rx_q%u%s", q, st, true);
	for (unsigned q = 0; q < min16(dev->data->nb_tx_queues); q++)
		for (const StatName &st : ovx_txq_stats_strings)
			put("tx_q%u%s", q, st, true);
}

void basic_stats(struct ovx_eth_dev *dev, struct ovx_eth_stats *s)
{
	// Zeroed first, so a driver without stats_get yields zeros. The extended path drops the
	// driver's result, whereas ovx_eth_stats_get() hands it back.
	memset(s, 0, sizeof(*s));
	if (dev->dev_ops == nullptr || dev->dev_ops->stats_get == nullptr)
		return;
	s->rx_nombuf = dev->data->rx_mbuf_alloc_failed;
	(void)dev->dev_ops->stats_get(dev, s);
}

} // namespace

extern "C" {

int ovx_eth_stats_get(uint16_t port_id, struct ovx_eth_stats *stats)
{
	if (!ovx::ethdev::valid_port(port_id) || stats == nullptr)
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	memset(stats, 0, sizeof(*stats));
	if (dev->dev_ops == nullptr || dev->dev_ops->stats_get == nullptr)
		return -ENOTSUP;
	stats->rx_nombuf = dev->data->rx_mbuf_alloc_failed;
	return dev->dev_ops->stats_get(dev, stats);
}

int ovx_eth_stats_reset(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->stats_reset == nullptr)
		return -ENOTSUP;
	dev->dev_ops->stats_reset(dev);
	// This count lives in the port data and seeds rx_nombuf on each read, so it has to be cleared
	// here beside the driver's own counters.
	dev->data->rx_mbuf_alloc_failed = 0;
	return 0;
}

int ovx_eth_xstats_get_names(uint16_t port_id, struct ovx_eth_xstat_name *names, unsigned int size)
{
	int total = xstats_count(port_id);
	// A null or short array gets the needed count and no entries, so a caller can ask for the size
	// first and come back with room.
	if (total < 0 || names == nullptr || size < (unsigned)total)
		return total;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	unsigned gen = generic_count(dev);
	generic_entries(dev, names, nullptr, nullptr);
	if (dev->dev_ops != nullptr && dev->dev_ops->xstats_get_names != nullptr) {
		int n = dev->dev_ops->xstats_get_names(dev, names + gen, size - gen);
		if (n < 0)
			return n;
		return (int)gen + n;
	}
	return (int)gen;
}

int ovx_eth_xstats_get(uint16_t port_id, struct ovx_eth_xstat *xstats, unsigned int n)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	unsigned gen = generic_count(dev);
	int drv = 0;
	if (dev->dev_ops != nullptr && dev->dev_ops->xstats_get != nullptr) {
		// The driver writes straight after the generic block. The subtraction is unsigned, so a
		// short array has to be given 0 room explicitly: with gen 16 and n 5 it would otherwise
		// become a huge count.
		drv = dev->dev_ops->xstats_get(dev, xstats ? xstats + gen : nullptr, n > gen ? n - gen : 0);
		if (drv < 0)
			return drv;
	}
	unsigned sum = gen + (unsigned)drv;
	// A size query ends here, before the basic counters are read. The driver may already have
	// written part of a short array, so its contents count only when the return value is at most
	// n.
	if (xstats == nullptr || n < sum)
		return (int)sum;

	struct ovx_eth_stats s;
	basic_stats(dev, &s);
	generic_entries(dev, nullptr, xstats, &s);
	// Turns the driver's numbering from 0 into positions in the combined list: driver id 3 with
	// gen 16 becomes 19.
	for (unsigned i = gen; i < sum; i++)
		xstats[i].id += gen;
	return (int)sum;
}

int ovx_eth_xstats_get_by_id(uint16_t port_id, const uint64_t *ids, uint64_t *values, unsigned int size)
{
	// Checked here although xstats_count() checks too, because that one answers -EINVAL and this
	// function reports -ENODEV.
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	int total = xstats_count(port_id);
	if (total < 0)
		return total;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	unsigned gen = generic_count(dev);

	if (ids == nullptr) {
		if (values == nullptr || size < (unsigned)total)
			return total;
	} else if (values == nullptr) {
		return -EINVAL;
	}

	// Asking for just the wanted ids spares reading the whole list, but it works only when none is
	// generic, since those are derived here and not by the driver.
	if (ids != nullptr && size > 0 && dev->dev_ops != nullptr && dev->dev_ops->xstats_get_by_id != nullptr &&
	    all_driver_ids(ids, size, gen))
		return with_driver_ids(ids, size, gen, [&](const uint64_t *driver_ids) {
			return dev->dev_ops->xstats_get_by_id(dev, driver_ids, values, size);
		});

	auto *all = static_cast<struct ovx_eth_xstat *>(
		ovx_zmalloc(nullptr, sizeof(struct ovx_eth_xstat) * (unsigned)(total ? total : 1), 0));
	if (all == nullptr)
		return -ENOMEM;
	int got = ovx_eth_xstats_get(port_id, all, (unsigned)total);
	// A count above total means the list grew after it was sized, in which case
	// ovx_eth_xstats_get() returned the new size without filling the array.
	if (got < 0 || got > total) {
		ovx_free(all);
		return got < 0 ? got : -1;
	}
	int ret;
	if (ids == nullptr) {
		for (int i = 0; i < total; i++)
			values[i] = all[i].value;
		ret = total;
	} else {
		ret = (int)size;
		for (unsigned i = 0; i < size; i++) {
			// Values before the bad id are already written, so on -1 the caller's array may be
			// partly filled.
			if (ids[i] >= (uint64_t)total) {
				ret = -1;
				break;
			}
			values[i] = all[ids[i]].value;
		}
	}
	ovx_free(all);
	return ret;
}

int ovx_eth_xstats_get_names_by_id(uint16_t port_id, struct ovx_eth_xstat_name *names, unsigned int size,
				   const uint64_t *ids)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	int total = xstats_count(port_id);
	if (total < 0)
		return total;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	unsigned gen = generic_count(dev);

	if (ids == nullptr) {
		if (names == nullptr || size < (unsigned)total)
			return total;
		int n = ovx_eth_xstats_get_names(port_id, names, size);
		return n < 0 || n > total ? n : total;
	}
	if (names == nullptr)
		return -EINVAL;

	if (size > 0 && dev->dev_ops != nullptr && dev->dev_ops->xstats_get_names_by_id != nullptr &&
	    all_driver_ids(ids, size, gen))
		return with_driver_ids(ids, size, gen, [&](const uint64_t *driver_ids) {
			return dev->dev_ops->xstats_get_names_by_id(dev, names, driver_ids, size);
		});
	if (size == 0)
		return 0;

	auto *all = static_cast<struct ovx_eth_xstat_name *>(
		ovx_zmalloc(nullptr, sizeof(struct ovx_eth_xstat_name) * (unsigned)(total ? total : 1), 0));
	if (all == nullptr)
		return -ENOMEM;
	int got = ovx_eth_xstats_get_names(port_id, all, (unsigned)total);
	int ret = (int)size;
	// Stricter than the value lookup: a list that came back shorter is refused as well as a longer
	// one.
	if (got != total)
		ret = got < 0 ? got : -1;
	// Testing ret keeps the loop from running after a failed fetch; size is above 0 here, so
	// success is positive.
	for (unsigned i = 0; ret > 0 && i < size; i++) {
		if (ids[i] >= (uint64_t)total) {
			ret = -1;
			break;
		}
		names[i] = all[ids[i]];
	}
	ovx_free(all);
	return ret;
}

int ovx_eth_xstats_get_id_by_name(uint16_t port_id, const char *xstat_name, uint64_t *id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	if (xstat_name == nullptr || id == nullptr)
		return -ENOMEM;
	int total = ovx_eth_xstats_get_names_by_id(port_id, nullptr, 0, nullptr);
	if (total < 0)
		return -ENODEV;
	auto *all = static_cast<struct ovx_eth_xstat_name *>(
		ovx_zmalloc(nullptr, sizeof(struct ovx_eth_xstat_name) * (unsigned)(total ? total : 1), 0));
	if (all == nullptr)
		return -ENOMEM;
	// Stays the answer when no name matches, and *id is then left untouched. With duplicate names
	// the lowest id wins, because the loop stops at the first match.
	int ret = -EINVAL;
	if (ovx_eth_xstats_get_names_by_id(port_id, all, (unsigned)total, nullptr) != total) {
		ret = -1;
	} else {
		for (int i = 0; i < total; i++) {
			if (strcmp(all[i].name, xstat_name) == 0) {
				*id = (uint64_t)i;
				ret = 0;
				break;
			}
		}
	}
	ovx_free(all);
	return ret;
}

void ovx_eth_xstats_reset(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	// The driver's extended reset replaces the basic one; the basic reset is only the fallback.
	if (dev->dev_ops != nullptr && dev->dev_ops->xstats_reset != nullptr) {
		dev->dev_ops->xstats_reset(dev);
		return;
	}
	(void)ovx_eth_stats_reset(port_id);
}

int ovx_eth_dev_set_rx_queue_stats_mapping(uint16_t port_id, uint16_t rx_queue_id, uint8_t stat_idx)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->queue_stats_mapping_set == nullptr)
		return -ENOTSUP;
	// One driver operation serves both directions, told apart by the last argument: 1 for receive
	// here, 0 for transmit below.
	return dev->dev_ops->queue_stats_mapping_set(dev, rx_queue_id, stat_idx, 1);
}

int ovx_eth_dev_set_tx_queue_stats_mapping(uint16_t port_id, uint16_t tx_queue_id, uint8_t stat_idx)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->queue_stats_mapping_set == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->queue_stats_mapping_set(dev, tx_queue_id, stat_idx, 0);
}

} // extern "C"
