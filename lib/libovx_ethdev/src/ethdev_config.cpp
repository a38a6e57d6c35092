/*
 * Port configuration, queue set-up, start, stop, close, reset, link state
 * and device information.
 */
#include <errno.h>
#include <string.h>

#include "ethdev_private.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace {

// Carries a port through configuration, queue set-up, start, stop and close, working on the shared
// record in dev->data and the driver's dev_ops table. ovx_eth_dev_configure comes first: it stores
// the configuration and sizes the queue arrays. The set-up calls then have the driver build each
// queue, and ovx_eth_dev_start refuses a port with an empty slot. Configuration and queue set-up
// are refused while dev_started is set. Offloads exist in a 64-bit form and a legacy form, and the
// helpers at the top derive one from the other so that the driver is handed both in agreement.
struct RxBit {
	uint16_t bit;
	// May hold several flags: reading the bit sets them all, while one of them is enough to set
	// the bit on the way back.
	uint64_t flags;
};

/* Legacy receive bits and the offload flags each stands for. */
constexpr RxBit rx_bit_table[] = {
	{1u << 0, OVX_ETH_RX_OFFLOAD_HEADER_SPLIT},
	{1u << 1, OVX_ETH_RX_OFFLOAD_CHECKSUM},
	{1u << 2, OVX_ETH_RX_OFFLOAD_VLAN_FILTER},
	{1u << 3, OVX_ETH_RX_OFFLOAD_VLAN_STRIP},
	{1u << 4, OVX_ETH_RX_OFFLOAD_VLAN_EXTEND},
	{1u << 5, OVX_ETH_RX_OFFLOAD_JUMBO_FRAME},
	{1u << 6, OVX_ETH_RX_OFFLOAD_CRC_STRIP},
	{1u << 7, OVX_ETH_RX_OFFLOAD_SCATTER},
	{1u << 8, OVX_ETH_RX_OFFLOAD_TCP_LRO},
	{1u << 9, OVX_ETH_RX_OFFLOAD_TIMESTAMP},
	{1u << 10, OVX_ETH_RX_OFFLOAD_SECURITY},
};
// Covers exactly the bits of rx_bit_table. A new table row needs its bit here too, or
// rx_bits_from_offloads could not clear it.
constexpr uint16_t rx_legacy_mask = 0x07ff; /* bits 0-10 */

/* The legacy bit set lives in bit-fields after `offloads`; read and write it
 * as one 16-bit word. */
constexpr size_t rx_bits_offset = offsetof(struct ovx_eth_rxmode, offloads) + sizeof(uint64_t);
// load_bits and store_bits copy two bytes at this offset; without room for them they would run
// past the structure.
static_assert(sizeof(struct ovx_eth_rxmode) >= rx_bits_offset + 2, "legacy bits follow offloads");

// A bit-field has no address, so the word is copied out by offset; memcpy also keeps clear of
// alignment and aliasing rules. The bit numbers in the table hold only where the compiler puts the
// first bit-field in the lowest bit.
uint16_t load_bits(const struct ovx_eth_rxmode *m)
{
	uint16_t w;
	memcpy(&w, reinterpret_cast<const char *>(m) + rx_bits_offset, sizeof(w));
	return w;
}

void store_bits(struct ovx_eth_rxmode *m, uint16_t w)
{
	memcpy(reinterpret_cast<char *>(m) + rx_bits_offset, &w, sizeof(w));
}

// The NO... flags are negative: a clear one means the offload is wanted. So f = 0 yields
// multi-segment, VLAN insertion and the three checksums.
uint64_t tx_offloads_from_flags(uint32_t f)
{
	uint64_t o = 0;
	if (!(f & OVX_ETH_TXQ_FLAGS_NOMULTSEGS))
		o |= OVX_ETH_TX_OFFLOAD_MULTI_SEGS;
	if (!(f & OVX_ETH_TXQ_FLAGS_NOVLANOFFL))
		o |= OVX_ETH_TX_OFFLOAD_VLAN_INSERT;
	if (!(f & OVX_ETH_TXQ_FLAGS_NOXSUMSCTP))
		o |= OVX_ETH_TX_OFFLOAD_SCTP_CKSUM;
	if (!(f & OVX_ETH_TXQ_FLAGS_NOXSUMUDP))
		o |= OVX_ETH_TX_OFFLOAD_UDP_CKSUM;
	if (!(f & OVX_ETH_TXQ_FLAGS_NOXSUMTCP))
		o |= OVX_ETH_TX_OFFLOAD_TCP_CKSUM;
	// Fast free works the other way round and needs both flags set; one alone leaves it off.
	if ((f & OVX_ETH_TXQ_FLAGS_NOREFCOUNT) && (f & OVX_ETH_TXQ_FLAGS_NOMULTMEMP))
		o |= OVX_ETH_TX_OFFLOAD_MBUF_FAST_FREE;
	return o;
}

// Inverse of tx_offloads_from_flags. An offload with no legacy flag is lost here, so the caller
// must keep the 64-bit value beside the result.
uint32_t tx_flags_from_offloads(uint64_t o)
{
	uint32_t f = 0;
	if (!(o & OVX_ETH_TX_OFFLOAD_MULTI_SEGS))
		f |= OVX_ETH_TXQ_FLAGS_NOMULTSEGS;
	if (!(o & OVX_ETH_TX_OFFLOAD_VLAN_INSERT))
		f |= OVX_ETH_TXQ_FLAGS_NOVLANOFFL;
	if (!(o & OVX_ETH_TX_OFFLOAD_SCTP_CKSUM))
		f |= OVX_ETH_TXQ_FLAGS_NOXSUMSCTP;
	if (!(o & OVX_ETH_TX_OFFLOAD_UDP_CKSUM))
		f |= OVX_ETH_TXQ_FLAGS_NOXSUMUDP;
	if (!(o & OVX_ETH_TX_OFFLOAD_TCP_CKSUM))
		f |= OVX_ETH_TXQ_FLAGS_NOXSUMTCP;
	if (o & OVX_ETH_TX_OFFLOAD_MBUF_FAST_FREE)
		f |= OVX_ETH_TXQ_FLAGS_NOREFCOUNT | OVX_ETH_TXQ_FLAGS_NOMULTMEMP;
	return f;
}

/* One direction's queue array in the shared record. */
struct QueueSide {
	// Points at the field in the shared record rather than at the array, so that queues_resize can
	// replace the array itself.
	void ***queues;
	uint16_t *nb;
	eth_queue_release_t release;
	const char *type;
};

// Reads dev_ops without a check; the caller must already have found the table present, as
// ovx_eth_dev_configure does.
QueueSide rx_side(struct ovx_eth_dev *dev)
{
	return {&dev->data->rx_queues, &dev->data->nb_rx_queues, dev->dev_ops->rx_queue_release,
		"ethdev->rx_queues"};
}

QueueSide tx_side(struct ovx_eth_dev *dev)
{
	return {&dev->data->tx_queues, &dev->data->nb_tx_queues, dev->dev_ops->tx_queue_release,
		"ethdev->tx_queues"};
}

// Brings one direction's array to n slots: allocates it, shrinks or grows it, or releases and
// frees it for n = 0. Going from 8 to 4 releases slots 4 to 7; going from 4 to 8 keeps slots 0 to
// 3 and clears 4 to 7. With no array and n = 0 it just records the zero count.
int queues_resize(QueueSide s, uint16_t n)
{
	void **q = *s.queues;
	uint16_t old = *s.nb;

	if (q == nullptr && n > 0) {
		q = static_cast<void **>(ovx_zmalloc(s.type, sizeof(void *) * n, OVX_CACHE_LINE_SIZE));
		if (q == nullptr) {
			*s.nb = 0;
			return -ENOMEM;
		}
		*s.queues = q;
	} else if (q != nullptr && n > 0) {
		if (s.release == nullptr)
			return -ENOTSUP;
		// Released before the realloc, since pointers beyond n are gone afterwards. Each slot is
		// nulled as well, so that a failed realloc leaves no pointer to a released queue in the
		// array that stays.
		for (unsigned i = n; i < old; i++) {
			if (q[i] != nullptr)
				s.release(q[i]);
			q[i] = nullptr;
		}
		void **nq = static_cast<void **>(ovx_realloc(q, sizeof(void *) * n, OVX_CACHE_LINE_SIZE));
		if (nq == nullptr)
			return -ENOMEM;
		// Added slots must read as null, because set-up and start take a non-null slot for an
		// existing queue.
		if (n > old)
			memset(nq + old, 0, sizeof(void *) * (n - old));
		*s.queues = nq;
	} else if (q != nullptr && n == 0) {
		if (s.release == nullptr)
			return -ENOTSUP;
		for (unsigned i = 0; i < old; i++)
			if (q[i] != nullptr)
				s.release(q[i]);
		ovx_free(q);
		*s.queues = nullptr;
	}
	*s.nb = n;
	return 0;
}

// An nb_align of 0 means no alignment rule, and testing it first avoids a modulo by zero. With
// limits 64 to 4096 and alignment 32, 100 fails (100 % 32 is 4) and 128 passes.
bool desc_ok(const struct ovx_eth_desc_lim *lim, uint16_t nb_desc)
{
	if (nb_desc > lim->nb_max || nb_desc < lim->nb_min)
		return false;
	return lim->nb_align == 0 || nb_desc % lim->nb_align == 0;
}

// Defaults laid down before the driver writes its own values. A driver that leaves the descriptor
// limits alone thus accepts counts from 0 to 65535 in desc_ok.
void info_preset(struct ovx_eth_dev_info *info)
{
	memset(info, 0, sizeof(*info));
	info->rx_desc_lim.nb_max = UINT16_MAX;
	info->rx_desc_lim.nb_align = 1;
	info->tx_desc_lim.nb_max = UINT16_MAX;
	info->tx_desc_lim.nb_align = 1;
}

void link_copy(struct ovx_eth_dev *dev, struct ovx_eth_link *link)
{
	ovx_eth_link_load(dev, link);
}

// With link-change interrupts configured the stored link state is taken as current; otherwise the
// driver refreshes it first. On a bad port or without link_update the caller's structure stays
// untouched, so it should be initialised beforehand.
void link_get(uint16_t port_id, struct ovx_eth_link *link, int wait)
{
	if (!ovx::ethdev::valid_port(port_id) || link == nullptr)
		return;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->data->conf.intr_conf.lsc) {
		link_copy(dev, link);
		return;
	}
	if (dev->dev_ops == nullptr || dev->dev_ops->link_update == nullptr)
		return;
	(void)dev->dev_ops->link_update(dev, wait);
	link_copy(dev, link);
}

// Shared body of the four queue start and stop calls. The state arrays are only read here, never
// written.
int queue_ctl(uint16_t port_id, uint16_t q, bool rx, bool start)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	struct ovx_eth_dev_data *d = dev->data;
	if (!start && !d->dev_started)
		return -EINVAL;
	if (q >= (rx ? d->nb_rx_queues : d->nb_tx_queues))
		return -EINVAL;
	const struct eth_dev_ops *ops = dev->dev_ops;
	eth_queue_start_t fn = rx ? (start ? ops->rx_queue_start : ops->rx_queue_stop)
				  : (start ? ops->tx_queue_start : ops->tx_queue_stop);
	if (fn == nullptr)
		return -ENOTSUP;
	uint8_t state = rx ? d->rx_queue_state[q] : d->tx_queue_state[q];
	// A queue already in the wanted state returns 0 without reaching the driver, so repeated calls
	// do no harm.
	if (start ? state != OVX_ETH_QUEUE_STATE_STOPPED : state == OVX_ETH_QUEUE_STATE_STOPPED)
		return 0;
	return fn(dev, q);
}

void replay_mac_addrs(struct ovx_eth_dev *dev)
{
	const struct eth_dev_ops *ops = dev->dev_ops;
	struct ovx_eth_dev_data *d = dev->data;
	if (d->mac_addrs == nullptr)
		return;

	// Entry 0 is the default address. Without mac_addr_set, adding it at index 0 for pool 0 takes
	// that operation's place.
	if (ops->mac_addr_set != nullptr)
		ops->mac_addr_set(dev, &d->mac_addrs[0]);
	else if (ops->mac_addr_add != nullptr)
		(void)ops->mac_addr_add(dev, &d->mac_addrs[0], 0, 0);
	else
		return;
	if (ops->mac_addr_add == nullptr)
		return;

	uint32_t n = ovx::ethdev::mac_table_size(dev);
	for (uint32_t i = 1; i < n; i++) {
		struct ovx_ether_addr *a = &d->mac_addrs[i];
		if (ovx_is_zero_ether_addr(a))
			continue;
		uint64_t pools = d->mac_pool_sel[i];
		// One driver call for each set pool bit, lowest first: a selection of 0x5 adds the address
		// for pools 0 and 2.
		for (uint32_t pool = 0; pools != 0; pool++, pools >>= 1)
			if (pools & 1)
				(void)ops->mac_addr_add(dev, a, i, pool);
	}
}

} // namespace

namespace ovx::ethdev {

// Bits 11 to 15 have no table row and are ignored. A word of 0x0021 gives header split and jumbo
// frame.
uint64_t rx_offloads_from_bits(const struct ovx_eth_rxmode *rxmode)
{
	uint16_t w = load_bits(rxmode);
	uint64_t o = 0;
	for (const RxBit &b : rx_bit_table)
		if (w & b.bit)
			o |= b.flags;
	return o;
}

// The legacy bits are cleared first so that stale offloads do not survive; bits 11 to 15 keep
// their value. A flag without a legacy bit is not represented in the word.
void rx_bits_from_offloads(struct ovx_eth_rxmode *rxmode, uint64_t offloads)
{
	uint16_t w = load_bits(rxmode) & (uint16_t)~rx_legacy_mask;
	for (const RxBit &b : rx_bit_table)
		if (offloads & b.flags)
			w |= b.bit;
	store_bits(rxmode, w);
}

/* The device information as ovx_eth_dev_info_get builds it; false without
 * dev_info_get (the record keeps its presets). */
bool dev_info(struct ovx_eth_dev *dev, struct ovx_eth_dev_info *info)
{
	info_preset(info);
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_info_get == nullptr)
		return false;
	dev->dev_ops->dev_info_get(dev, info);
	// Written after the driver call, so the counts in the shared record win over anything the
	// driver put there.
	info->nb_rx_queues = dev->data->nb_rx_queues;
	info->nb_tx_queues = dev->data->nb_tx_queues;
	info->driver_name = driver_name(dev);
	return true;
}

} // namespace ovx::ethdev

extern "C" {

void ovx_eth_convert_rx_offload_bitfield(const struct ovx_eth_rxmode *rxmode, uint64_t *rx_offloads)
{
	*rx_offloads = ovx::ethdev::rx_offloads_from_bits(rxmode);
}

void ovx_eth_convert_rx_offloads(uint64_t rx_offloads, struct ovx_eth_rxmode *rxmode)
{
	ovx::ethdev::rx_bits_from_offloads(rxmode, rx_offloads);
}

// Duplex matters for 10M and 100M alone; from 1G up it is ignored. A speed not listed gives 0,
// which is no flag at all.
uint32_t ovx_eth_speed_bitflag(uint32_t speed, int duplex)
{
	switch (speed) {
	case OVX_ETH_SPEED_NUM_10M:
		return duplex ? OVX_ETH_LINK_SPEED_10M : OVX_ETH_LINK_SPEED_10M_HD;
	case OVX_ETH_SPEED_NUM_100M:
		return duplex ? OVX_ETH_LINK_SPEED_100M : OVX_ETH_LINK_SPEED_100M_HD;
	case OVX_ETH_SPEED_NUM_1G: return OVX_ETH_LINK_SPEED_1G;
	case OVX_ETH_SPEED_NUM_2_5G: return OVX_ETH_LINK_SPEED_2_5G;
	case OVX_ETH_SPEED_NUM_5G: return OVX_ETH_LINK_SPEED_5G;
	case OVX_ETH_SPEED_NUM_10G: return OVX_ETH_LINK_SPEED_10G;
	case OVX_ETH_SPEED_NUM_20G: return OVX_ETH_LINK_SPEED_20G;
	case OVX_ETH_SPEED_NUM_25G: return OVX_ETH_LINK_SPEED_25G;
	case OVX_ETH_SPEED_NUM_40G: return OVX_ETH_LINK_SPEED_40G;
	case OVX_ETH_SPEED_NUM_50G: return OVX_ETH_LINK_SPEED_50G;
	case OVX_ETH_SPEED_NUM_56G: return OVX_ETH_LINK_SPEED_56G;
	case OVX_ETH_SPEED_NUM_100G: return OVX_ETH_LINK_SPEED_100G;
	default: return 0;
	}
}

void ovx_eth_dev_info_get(uint16_t port_id, struct ovx_eth_dev_info *dev_info)
{
	if (!ovx::ethdev::valid_port(port_id) || dev_info == nullptr)
		return;
	(void)ovx::ethdev::dev_info(&ovx_eth_devices[port_id], dev_info);
}

// Checks the request against the driver's limits, resizes both queue arrays, then lets the driver
// configure. A failure after the receive array was sized takes the arrays back to zero queues,
// which releases queues from an earlier configuration too.
int ovx_eth_dev_configure(uint16_t port_id, uint16_t nb_rx_q, uint16_t nb_tx_q, const struct ovx_eth_conf *conf)
{
	if (port_id >= OVX_MAX_ETHPORTS || nb_rx_q > OVX_MAX_QUEUES_PER_PORT ||
	    nb_tx_q > OVX_MAX_QUEUES_PER_PORT || !ovx::ethdev::valid_port(port_id) || conf == nullptr)
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	const struct eth_dev_ops *ops = dev->dev_ops;
	if (ops == nullptr || ops->dev_info_get == nullptr || ops->dev_configure == nullptr)
		return -ENOTSUP;
	struct ovx_eth_dev_data *d = dev->data;
	if (d->dev_started)
		return -EBUSY;

	// ignore_offload_bitfield picks the form that counts. Set, the 64-bit field rewrites the
	// legacy bits; clear, the bits rewrite the field, and what the caller put in offloads is
	// overwritten.
	struct ovx_eth_conf copy = *conf;
	if (copy.rxmode.ignore_offload_bitfield)
		ovx::ethdev::rx_bits_from_offloads(&copy.rxmode, copy.rxmode.offloads);
	else
		copy.rxmode.offloads = ovx::ethdev::rx_offloads_from_bits(&copy.rxmode);
	d->conf = copy;

	struct ovx_eth_dev_info info;
	memset(&info, 0, sizeof(info));
	ops->dev_info_get(dev, &info);

	// A port may have queues in one direction only, but not in neither.
	if (nb_rx_q == 0 && nb_tx_q == 0)
		return -EINVAL;
	if (nb_rx_q > info.max_rx_queues || nb_tx_q > info.max_tx_queues)
		return -EINVAL;
	if ((copy.intr_conf.lsc && !(d->dev_flags & OVX_ETH_DEV_INTR_LSC)) ||
	    (copy.intr_conf.rmv && !(d->dev_flags & OVX_ETH_DEV_INTR_RMV)))
		return -EINVAL;

	uint32_t len = copy.rxmode.max_rx_pkt_len;
	// A jumbo length out of range fails the call. A non-jumbo one is replaced by OVX_ETHER_MAX_LEN
	// instead, so a caller may leave it 0.
	if (copy.rxmode.offloads & OVX_ETH_RX_OFFLOAD_JUMBO_FRAME) {
		if (len < OVX_ETHER_MIN_LEN || len > info.max_rx_pktlen)
			return -EINVAL;
	} else if (len < OVX_ETHER_MIN_LEN || len > OVX_ETHER_MAX_LEN) {
		d->conf.rxmode.max_rx_pkt_len = OVX_ETHER_MAX_LEN;
	}

	int ret = queues_resize(rx_side(dev), nb_rx_q);
	if (ret != 0)
		return ret;
	ret = queues_resize(tx_side(dev), nb_tx_q);
	if (ret != 0) {
		(void)queues_resize(rx_side(dev), 0);
		return ret;
	}
	// Called once the configuration, arrays and counts are in the shared record, where the driver
	// can read them.
	ret = ops->dev_configure(dev);
	if (ret == 0)
		ret = __ovx_eth_profile_rx_init(port_id, dev);
	if (ret != 0) {
		(void)queues_resize(rx_side(dev), 0);
		(void)queues_resize(tx_side(dev), 0);
		return ret;
	}
	return 0;
}

// Sets up one receive queue on a configured, stopped port; a second call for the same q replaces
// the first. The slot is not filled here: unless the driver's rx_queue_setup stores its queue
// there, ovx_eth_dev_start refuses the port.
int ovx_eth_rx_queue_setup(uint16_t port_id, uint16_t q, uint16_t nb_desc, unsigned int socket_id,
			   const struct ovx_eth_rxconf *rx_conf, struct ovx_mempool *mp)
{
	if (port_id >= OVX_MAX_ETHPORTS || !ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	struct ovx_eth_dev_data *d = dev->data;
	/* A driver may leave the queue count set without an array. */
	if (q >= d->nb_rx_queues || d->rx_queues == nullptr || mp == nullptr)
		return -EINVAL;
	if (d->dev_started)
		return -EBUSY;
	const struct eth_dev_ops *ops = dev->dev_ops;
	if (ops == nullptr || ops->dev_info_get == nullptr || ops->rx_queue_setup == nullptr)
		return -ENOTSUP;

	struct ovx_eth_dev_info info;
	ovx::ethdev::dev_info(dev, &info);

	if (mp->private_data_size < sizeof(struct ovx_pktmbuf_pool_private))
		return -ENOSPC;
	uint32_t room = ovx_pktmbuf_data_room_size(mp);
	// The headroom comes off each buffer, and the rest must hold the driver's smallest one. With a
	// headroom of 128 and a min_rx_bufsize of 1024, the room must be at least 1152.
	if (room < OVX_PKTMBUF_HEADROOM + info.min_rx_bufsize)
		return -EINVAL;
	if (!desc_ok(&info.rx_desc_lim, nb_desc))
		return -EINVAL;

	if (d->rx_queues[q] != nullptr) {
		if (ops->rx_queue_release == nullptr)
			return -ENOTSUP;
		ops->rx_queue_release(d->rx_queues[q]);
		// Cleared at once, so that a failing set-up leaves an empty slot and not a pointer to a
		// released queue.
		d->rx_queues[q] = nullptr;
	}

	struct ovx_eth_rxconf conf = rx_conf ? *rx_conf : info.default_rxconf;
	// In legacy mode the port's bits decide for the queue and replace the offloads in rx_conf.
	if (!d->conf.rxmode.ignore_offload_bitfield)
		conf.offloads = ovx::ethdev::rx_offloads_from_bits(&d->conf.rxmode);

	int ret = ops->rx_queue_setup(dev, q, nb_desc, socket_id, &conf, mp);
	if (ret != 0)
		return ret;
	// Tracks the smallest data room seen, with 0 meaning none yet: pools of 2176 and then 1152
	// leave 1152.
	if (d->min_rx_buf_size == 0 || d->min_rx_buf_size > room)
		d->min_rx_buf_size = room;
	return 0;
}

int ovx_eth_tx_queue_setup(uint16_t port_id, uint16_t q, uint16_t nb_desc, unsigned int socket_id,
			   const struct ovx_eth_txconf *tx_conf)
{
	if (port_id >= OVX_MAX_ETHPORTS || !ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	struct ovx_eth_dev_data *d = dev->data;
	if (q >= d->nb_tx_queues || d->tx_queues == nullptr)
		return -EINVAL;
	if (d->dev_started)
		return -EBUSY;
	const struct eth_dev_ops *ops = dev->dev_ops;
	if (ops == nullptr || ops->dev_info_get == nullptr || ops->tx_queue_setup == nullptr)
		return -ENOTSUP;

	struct ovx_eth_dev_info info;
	ovx::ethdev::dev_info(dev, &info);
	if (!desc_ok(&info.tx_desc_lim, nb_desc))
		return -EINVAL;

	if (d->tx_queues[q] != nullptr) {
		if (ops->tx_queue_release == nullptr)
			return -ENOTSUP;
		ops->tx_queue_release(d->tx_queues[q]);
		d->tx_queues[q] = nullptr;
	}

	struct ovx_eth_txconf conf = tx_conf ? *tx_conf : info.default_txconf;
	// The ignore flag makes offloads the form that counts. It is put back because
	// tx_flags_from_offloads does not return it.
	if (conf.txq_flags & OVX_ETH_TXQ_FLAGS_IGNORE)
		conf.txq_flags = tx_flags_from_offloads(conf.offloads) | OVX_ETH_TXQ_FLAGS_IGNORE;
	else
		conf.offloads = tx_offloads_from_flags(conf.txq_flags);
	return ops->tx_queue_setup(dev, q, nb_desc, socket_id, &conf);
}

int ovx_eth_dev_start(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	const struct eth_dev_ops *ops = dev->dev_ops;
	if (ops == nullptr || ops->dev_start == nullptr)
		return -ENOTSUP;
	struct ovx_eth_dev_data *d = dev->data;
	if (d->dev_started)
		return 0;
	/* Drivers take every configured queue as set up: one left out would be
	 * a null queue record in their start. */
	for (uint16_t q = 0; q < d->nb_rx_queues; q++)
		if (d->rx_queues == nullptr || d->rx_queues[q] == nullptr) {
			OVX_LOG(ERR, EAL, "Port %u: receive queue %u is not set up\n", port_id, q);
			return -EINVAL;
		}
	for (uint16_t q = 0; q < d->nb_tx_queues; q++)
		if (d->tx_queues == nullptr || d->tx_queues[q] == nullptr) {
			OVX_LOG(ERR, EAL, "Port %u: transmit queue %u is not set up\n", port_id, q);
			return -EINVAL;
		}

	int ret = ops->dev_start(dev);
	if (ret != 0)
		return ret;
	// Set only after the driver succeeded. Release order makes the writes before it visible to a
	// thread that loads the flag with acquire.
	__atomic_store_n(&d->dev_started, uint8_t(1), __ATOMIC_RELEASE);

	replay_mac_addrs(dev);

	// Both modes are applied when off as well as on, so the device follows the record whatever
	// state the driver's start left.
	if (d->promiscuous) {
		if (ops->promiscuous_enable)
			ops->promiscuous_enable(dev);
	} else if (ops->promiscuous_disable) {
		ops->promiscuous_disable(dev);
	}
	if (d->all_multicast) {
		if (ops->allmulticast_enable)
			ops->allmulticast_enable(dev);
	} else if (ops->allmulticast_disable) {
		ops->allmulticast_disable(dev);
	}

	if (!d->conf.intr_conf.lsc) {
		if (ops->link_update == nullptr)
			return -ENOTSUP;
		(void)ops->link_update(dev, 0);
	}
	return 0;
}

// The flag drops before the driver call, the reverse of start, so the port no longer counts as
// started while it is being stopped. Queue arrays and configuration are left in place here.
void ovx_eth_dev_stop(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_stop == nullptr || !dev->data->dev_started)
		return;
	__atomic_store_n(&dev->data->dev_started, uint8_t(0), __ATOMIC_RELEASE);
	dev->dev_ops->dev_stop(dev);
}

// Unlike stop, this goes ahead on a port that is not started. The driver's close runs while the
// arrays still exist, so it can reach its queues; here only the arrays are freed, with no release
// call for each queue. The port must be configured again before queues can be set up.
void ovx_eth_dev_close(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_close == nullptr)
		return;
	struct ovx_eth_dev_data *d = dev->data;
	__atomic_store_n(&d->dev_started, uint8_t(0), __ATOMIC_RELEASE);
	dev->dev_ops->dev_close(dev);
	d->nb_rx_queues = 0;
	ovx_free(d->rx_queues);
	d->rx_queues = nullptr;
	d->nb_tx_queues = 0;
	ovx_free(d->tx_queues);
	d->tx_queues = nullptr;
}

int ovx_eth_dev_reset(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_reset == nullptr)
		return -ENOTSUP;
	// Does nothing on a port that is not started, so a reset is possible in either state.
	ovx_eth_dev_stop(port_id);
	return dev->dev_ops->dev_reset(dev);
}

int ovx_eth_dev_set_link_up(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_set_link_up == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->dev_set_link_up(dev);
}

int ovx_eth_dev_set_link_down(uint16_t port_id)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -EINVAL;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_set_link_down == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->dev_set_link_down(dev);
}

void ovx_eth_link_get(uint16_t port_id, struct ovx_eth_link *link)
{
	link_get(port_id, link, 1);
}

void ovx_eth_link_get_nowait(uint16_t port_id, struct ovx_eth_link *link)
{
	link_get(port_id, link, 0);
}

int ovx_eth_dev_rx_queue_start(uint16_t port_id, uint16_t q) { return queue_ctl(port_id, q, true, true); }
int ovx_eth_dev_rx_queue_stop(uint16_t port_id, uint16_t q) { return queue_ctl(port_id, q, true, false); }
int ovx_eth_dev_tx_queue_start(uint16_t port_id, uint16_t q) { return queue_ctl(port_id, q, false, true); }
int ovx_eth_dev_tx_queue_stop(uint16_t port_id, uint16_t q) { return queue_ctl(port_id, q, false, false); }

// Changes the counts in place to values the driver's limits allow; either pointer may be null.
int ovx_eth_dev_adjust_nb_rx_tx_desc(uint16_t port_id, uint16_t *nb_rx_desc, uint16_t *nb_tx_desc)
{
	if (!ovx::ethdev::valid_port(port_id))
		return -ENODEV;
	struct ovx_eth_dev *dev = &ovx_eth_devices[port_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_info_get == nullptr)
		return -ENOTSUP;
	struct ovx_eth_dev_info info;
	ovx::ethdev::dev_info(dev, &info);

	auto adjust = [](uint16_t *n, const struct ovx_eth_desc_lim *lim) {
		if (n == nullptr)
			return;
		// Widened to 32 bits so that rounding up near 65535 cannot wrap. The mask needs a
		// power-of-two alignment: 1000 with alignment 32 becomes 1031, then 1024.
		uint32_t v = *n;
		if (lim->nb_align != 0)
			v = (v + lim->nb_align - 1) & ~(uint32_t)(lim->nb_align - 1);
		// Clamped after rounding, so the limits win over the alignment.
		if (lim->nb_max != 0 && v >= lim->nb_max)
			v = lim->nb_max;
		if (v < lim->nb_min)
			v = lim->nb_min;
		*n = (uint16_t)v;
	};
	adjust(nb_rx_desc, &info.rx_desc_lim);
	adjust(nb_tx_desc, &info.tx_desc_lim);
	return 0;
}

// Called by ovx_eth_dev_configure after the driver's own step; a nonzero result would undo the
// queue arrays.
int __ovx_eth_profile_rx_init(uint16_t port_id, struct ovx_eth_dev *dev)
{
	(void)port_id;
	(void)dev;
	return 0;
}

} // extern "C"
