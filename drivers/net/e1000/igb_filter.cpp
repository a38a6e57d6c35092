/*
 * Legacy filters of the igb PF: software state first, registers after, so
 * that a port start can write every filter back from the state alone.
 * Control thread only; a failed add leaves the state as it was.
 */
#include <errno.h>
#include <string.h>

#include "igb_filter.h"
#include "igb_flow.h"
#include "e1000_82575_regs.h"
#include "ovx_malloc.h"

namespace ovx::igb {

namespace {

constexpr uint32_t U32_ALL = 0xFFFFFFFF;
constexpr uint16_t U16_ALL = 0xFFFF;
constexpr uint8_t U8_ALL = 0xFF;
constexpr uint8_t TCP_FLAGS_ALL = 0x3F;
constexpr uint16_t ETHER_TYPE_IPV4 = 0x0800;
constexpr uint16_t ETHER_TYPE_IPV6 = 0x86DD;

e1000_filter_info *info_of(ovx_eth_dev *dev)
{
	return &adapter_of(dev)->filter;
}

bool has_2tuple(const e1000_hw *hw)
{
	return igb_caps(hw).filter_2tuple;
}

bool has_flex(const e1000_hw *hw)
{
	return has_2tuple(hw);
}

bool has_filters(const e1000_hw *hw)
{
	return igb_caps(hw).filters;
}

/* The lowest clear bit of a mask byte; -ENOSYS when all 8 are used. */
int take_slot(uint8_t *used)
{
	for (int i = 0; i < 8; i++)
		if (!(*used & (1u << i))) {
			*used |= uint8_t(1u << i);
			return i;
		}
	return -ENOSYS;
}

/* The listed record with this key, or null. */
template <typename Rec, typename List, typename Key> Rec *find_record(List *list, const Key *key)
{
	Rec *it;
	TAILQ_FOREACH(it, list, entries)
		if (memcmp(&it->filter_info, key, sizeof(*key)) == 0)
			return it;
	return nullptr;
}

/* A new record for key in the lowest free slot, appended to the list;
 * -EEXIST, -ENOMEM or -ENOSYS with the state unchanged. */
template <typename Rec, typename List, typename Key>
int add_record(List *list, uint8_t *used, const char *tag, const Key &key, uint16_t queue, Rec **out)
{
	if (find_record<Rec>(list, &key) != nullptr)
		return -EEXIST;
	auto *f = static_cast<Rec *>(ovx_zmalloc(tag, sizeof(Rec), 0));
	if (f == nullptr)
		return -ENOMEM;
	const int slot = take_slot(used);
	if (slot < 0) {
		ovx_free(f);
		return slot;
	}
	f->index = uint16_t(slot);
	f->filter_info = key;
	f->queue = queue;
	TAILQ_INSERT_TAIL(list, f, entries);
	*out = f;
	return 0;
}

/* An all-ones mask compares, a zero mask ignores; anything else is refused. */
template <typename T> int mask_bit(T mask, T all, uint8_t ignore_bit, uint8_t *bits)
{
	if (mask == all)
		return 0;
	if (mask == 0) {
		*bits |= ignore_bit;
		return 0;
	}
	return -EINVAL;
}

/* IMIREXT: the TCP flags to compare, or the control-bits bypass. */
u32 imir_ext(uint8_t tcp_flags)
{
	if (tcp_flags == 0)
		return E1000_IMIREXT_SIZE_BP | E1000_IMIREXT_CTRL_BP;
	static constexpr struct {
		uint8_t flag;
		u32 bit;
	} map[] = {{0x20, 0x2000}, {0x10, 0x4000}, {0x08, 0x8000}, {0x04, 0x10000}, {0x02, 0x20000}, {0x01, 0x40000}};
	u32 v = E1000_IMIREXT_SIZE_BP;
	for (const auto &m : map)
		if (tcp_flags & m.flag)
			v |= m.bit;
	return v;
}

/* The port goes in as the request holds it, in network order. */
u32 imir(uint16_t dst_port_be, bool port_ignored, uint8_t priority)
{
	return u32(dst_port_be) | (port_ignored ? E1000_IMIR_PORT_BP : 0u) |
	       u32(priority) << E1000_IMIR_PRIORITY_SHIFT;
}

/* ---- 2-tuple ------------------------------------------------------------------------ */

int ntuple_to_2tuple(const ovx_eth_ntuple_filter *f, e1000_2tuple_filter_info *key)
{
	if (f->queue > E1000_MAX_FILTER_QUEUE || f->priority > E1000_MAX_FILTER_PRIORITY ||
	    f->tcp_flags > TCP_FLAGS_ALL)
		return -EINVAL;
	*key = {};
	if (mask_bit<uint16_t>(f->dst_port_mask, U16_ALL, E1000_TUPLE_NO_DST_PORT, &key->mask) != 0 ||
	    mask_bit<uint8_t>(f->proto_mask, U8_ALL, E1000_TUPLE_NO_PROTO, &key->mask) != 0)
		return -EINVAL;
	key->dst_port = f->dst_port;
	key->proto = f->proto;
	key->priority = uint8_t(f->priority);
	key->tcp_flags = (f->flags & OVX_NTUPLE_FLAGS_TCP_FLAG) ? f->tcp_flags : 0;
	return 0;
}

void write_2tuple(e1000_hw *hw, const e1000_2tuple_filter *f)
{
	const e1000_2tuple_filter_info &k = f->filter_info;
	const uint16_t i = f->index;
	E1000_WRITE_REG(hw, E1000_IMIR(i), imir(k.dst_port, k.mask & E1000_TUPLE_NO_DST_PORT, k.priority));
	u32 ttqf = E1000_FTQF_DISABLED | E1000_FTQF_QUEUE_ENABLE | u32(f->queue) << E1000_FTQF_QUEUE_SHIFT | k.proto;
	if (!(k.mask & E1000_TUPLE_NO_PROTO))
		ttqf &= ~E1000_FTQF_MASK_PROTO_BP;
	E1000_WRITE_REG(hw, E1000_TTQF(i), ttqf);
	E1000_WRITE_REG(hw, E1000_IMIREXT(i), imir_ext(k.tcp_flags));
}

int igb_add_2tuple_filter(ovx_eth_dev *dev, const ovx_eth_ntuple_filter *ntuple)
{
	e1000_filter_info *info = info_of(dev);
	e1000_2tuple_filter_info key;
	if (ntuple_to_2tuple(ntuple, &key) != 0)
		return -EINVAL;
	e1000_2tuple_filter *f;
	const int ret = add_record(&info->two_tuple_filters, &info->two_tuple_used, "e1000_2tuple_filter", key,
				   ntuple->queue, &f);
	if (ret == 0)
		write_2tuple(hw_of(dev), f);
	return ret;
}

/* ---- 5-tuple ------------------------------------------------------------------------- */

int ntuple_to_5tuple(const ovx_eth_ntuple_filter *f, e1000_5tuple_filter_info *key)
{
	if (f->queue > E1000_MAX_FILTER_QUEUE_82576 || f->priority > E1000_MAX_FILTER_PRIORITY ||
	    f->tcp_flags > TCP_FLAGS_ALL)
		return -EINVAL;
	*key = {};
	if (mask_bit<uint32_t>(f->dst_ip_mask, U32_ALL, E1000_TUPLE_NO_DST_IP, &key->mask) != 0 ||
	    mask_bit<uint32_t>(f->src_ip_mask, U32_ALL, E1000_TUPLE_NO_SRC_IP, &key->mask) != 0 ||
	    mask_bit<uint16_t>(f->dst_port_mask, U16_ALL, E1000_TUPLE_NO_DST_PORT, &key->mask) != 0 ||
	    mask_bit<uint16_t>(f->src_port_mask, U16_ALL, E1000_TUPLE_NO_SRC_PORT, &key->mask) != 0 ||
	    mask_bit<uint8_t>(f->proto_mask, U8_ALL, E1000_TUPLE_NO_PROTO, &key->mask) != 0)
		return -EINVAL;
	key->dst_ip = f->dst_ip;
	key->src_ip = f->src_ip;
	key->dst_port = f->dst_port;
	key->src_port = f->src_port;
	key->proto = f->proto;
	key->priority = uint8_t(f->priority);
	key->tcp_flags = (f->flags & OVX_NTUPLE_FLAGS_TCP_FLAG) ? f->tcp_flags : 0;
	return 0;
}

void write_5tuple(e1000_hw *hw, const e1000_5tuple_filter *f)
{
	const e1000_5tuple_filter_info &k = f->filter_info;
	const uint16_t i = f->index;
	u32 ftqf = u32(f->queue) << E1000_FTQF_QUEUE_SHIFT | E1000_FTQF_QUEUE_ENABLE | E1000_FTQF_VF_BP | k.proto;
	if (k.mask & E1000_TUPLE_NO_PROTO)
		ftqf |= E1000_FTQF_MASK_PROTO_BP;
	if (k.mask & E1000_TUPLE_NO_SRC_IP)
		ftqf |= E1000_FTQF_MASK_SOURCE_ADDR_BP;
	if (k.mask & E1000_TUPLE_NO_DST_IP)
		ftqf |= E1000_FTQF_MASK_DEST_ADDR_BP;
	if (k.mask & E1000_TUPLE_NO_SRC_PORT)
		ftqf |= E1000_FTQF_MASK_SOURCE_PORT_BP;
	E1000_WRITE_REG(hw, E1000_FTQF(i), ftqf);
	E1000_WRITE_REG(hw, E1000_DAQF(i), k.dst_ip);
	E1000_WRITE_REG(hw, E1000_SAQF(i), k.src_ip);
	E1000_WRITE_REG(hw, E1000_SPQF(i), k.src_port);
	E1000_WRITE_REG(hw, E1000_IMIR(i), imir(k.dst_port, k.mask & E1000_TUPLE_NO_DST_PORT, k.priority));
	E1000_WRITE_REG(hw, E1000_IMIREXT(i), imir_ext(k.tcp_flags));
}

int igb_add_5tuple_filter_82576(ovx_eth_dev *dev, const ovx_eth_ntuple_filter *ntuple)
{
	e1000_filter_info *info = info_of(dev);
	e1000_5tuple_filter_info key;
	if (ntuple_to_5tuple(ntuple, &key) != 0)
		return -EINVAL;
	e1000_5tuple_filter *f;
	const int ret = add_record(&info->five_tuple_filters, &info->five_tuple_used, "e1000_5tuple_filter", key,
				   ntuple->queue, &f);
	if (ret == 0)
		write_5tuple(hw_of(dev), f);
	return ret;
}

bool is_2tuple_request(uint16_t flags)
{
	return flags == OVX_2TUPLE_FLAGS || flags == (OVX_2TUPLE_FLAGS | OVX_NTUPLE_FLAGS_TCP_FLAG);
}

bool is_5tuple_request(uint16_t flags)
{
	return flags == OVX_5TUPLE_FLAGS || flags == (OVX_5TUPLE_FLAGS | OVX_NTUPLE_FLAGS_TCP_FLAG);
}

/* ---- flex ------------------------------------------------------------------------------ */

uint8_t bit_reverse(uint8_t b)
{
	uint8_t r = 0;
	for (int k = 0; k < 8; k++)
		if (b & (1u << k))
			r |= uint8_t(0x80u >> k);
	return r;
}

void flex_key(const ovx_eth_flex_filter *req, e1000_flex_filter_info *key)
{
	*key = {};
	key->len = req->len;
	memcpy(key->dwords, req->bytes, sizeof(key->dwords));
	for (unsigned j = 0; j < E1000_FLEX_FILTERS_MASK_SIZE; j++)
		key->mask[j] = bit_reverse(req->mask[j]);
	key->priority = req->priority;
}

void write_flex(e1000_hw *hw, const e1000_flex_filter *f)
{
	const e1000_flex_filter_info &k = f->filter_info;
	const u32 base = igb_flex_block(f->index);
	E1000_WRITE_REG(hw, E1000_WUFC,
			E1000_READ_REG(hw, E1000_WUFC) | E1000_WUFC_FLEX_HQ | (E1000_WUFC_FLX0 << f->index));
	E1000_WRITE_REG(hw, base + E1000_FHFT_LQP, u32(k.len) | u32(f->queue) << 8 | u32(k.priority) << 16);
	for (u32 r = 0; r < E1000_FLEX_FILTERS_MASK_SIZE; r++) {
		E1000_WRITE_REG(hw, base + 16 * r, k.dwords[2 * r]);
		E1000_WRITE_REG(hw, base + 16 * r + 4, k.dwords[2 * r + 1]);
		E1000_WRITE_REG(hw, base + 16 * r + 8, k.mask[r]);
	}
}

bool flex_request_valid(const ovx_eth_flex_filter *f)
{
	return f->len != 0 && f->len <= E1000_MAX_FLEX_FILTER_LEN && f->len % 8 == 0 &&
	       f->priority <= E1000_MAX_FILTER_PRIORITY;
}

/* ---- ethertype --------------------------------------------------------------------------- */

int find_ethertype(const e1000_filter_info *info, uint16_t ethertype)
{
	for (unsigned i = 0; i < E1000_MAX_ETQF_FILTERS; i++)
		if ((info->ethertype_used & (1u << i)) && info->ethertype_slots[i].ethertype == ethertype)
			return int(i);
	return -1;
}

/* ---- filter control ----------------------------------------------------------------------- */

int ethertype_ctrl(ovx_eth_dev *dev, ovx_filter_op op, ovx_eth_ethertype_filter *f)
{
	switch (op) {
	case OVX_ETH_FILTER_ADD:
	case OVX_ETH_FILTER_DELETE:
		return igb_add_del_ethertype_filter(dev, f, op == OVX_ETH_FILTER_ADD);
	case OVX_ETH_FILTER_GET: {
		const int i = find_ethertype(info_of(dev), f->ether_type);
		if (i < 0)
			return -ENOENT;
		const u32 v = E1000_READ_REG(hw_of(dev), E1000_ETQF(u32(i)));
		if (!(v & E1000_ETQF_FILTER_ENABLE))
			return -ENOENT;
		f->ether_type = uint16_t(v & 0xFFFF);
		f->flags = 0;
		f->queue = uint16_t((v >> E1000_ETQF_QUEUE_SHIFT) & 0x7);
		return 0;
	}
	default:
		return -EINVAL;
	}
}

int flex_ctrl(ovx_eth_dev *dev, ovx_filter_op op, ovx_eth_flex_filter *f)
{
	if (!flex_request_valid(f))
		return -EINVAL;
	switch (op) {
	case OVX_ETH_FILTER_ADD:
	case OVX_ETH_FILTER_DELETE:
		return eth_igb_add_del_flex_filter(dev, f, op == OVX_ETH_FILTER_ADD);
	case OVX_ETH_FILTER_GET: {
		e1000_flex_filter_info key;
		flex_key(f, &key);
		const e1000_flex_filter *it = find_record<e1000_flex_filter>(&info_of(dev)->flex_filters, &key);
		if (it == nullptr)
			return -ENOENT;
		e1000_hw *hw = hw_of(dev);
		const u32 wufc = E1000_READ_REG(hw, E1000_WUFC);
		if (!(wufc & E1000_WUFC_FLEX_HQ) || !(wufc & (E1000_WUFC_FLX0 << it->index)))
			return -ENOENT;
		const u32 lqp = E1000_READ_REG(hw, igb_flex_block(it->index) + E1000_FHFT_LQP);
		f->len = uint16_t(lqp & 0x7F);
		f->priority = uint8_t((lqp >> 16) & 0x7);
		f->queue = uint16_t((lqp >> 8) & 0x7);
		return 0;
	}
	default:
		return -EINVAL;
	}
}

int syn_ctrl(ovx_eth_dev *dev, ovx_filter_op op, ovx_eth_syn_filter *f)
{
	switch (op) {
	case OVX_ETH_FILTER_ADD:
	case OVX_ETH_FILTER_DELETE:
		return eth_igb_syn_filter_set(dev, f, op == OVX_ETH_FILTER_ADD);
	case OVX_ETH_FILTER_GET: {
		e1000_hw *hw = hw_of(dev);
		const u32 v = E1000_READ_REG(hw, E1000_SYNQF(0));
		if (!(v & E1000_SYN_FILTER_ENABLE))
			return -ENOENT;
		f->hig_pri = (E1000_READ_REG(hw, E1000_RFCTL) & E1000_RFCTL_SYNQFP) ? 1 : 0;
		f->queue = uint16_t((v >> E1000_SYN_FILTER_QUEUE_SHIFT) & 0x7);
		return 0;
	}
	default:
		return -EINVAL;
	}
}

int ntuple_get(ovx_eth_dev *dev, ovx_eth_ntuple_filter *f)
{
	const e1000_hw *hw = hw_of(dev);
	if (is_2tuple_request(f->flags)) {
		if (hw->mac.type != e1000_82580 && hw->mac.type != e1000_i350)
			return -ENOTSUP;
		e1000_2tuple_filter_info key;
		if (ntuple_to_2tuple(f, &key) != 0)
			return -EINVAL;
		const e1000_2tuple_filter *it = find_record<e1000_2tuple_filter>(&info_of(dev)->two_tuple_filters, &key);
		if (it == nullptr)
			return -ENOENT;
		f->queue = it->queue;
		return 0;
	}
	if (is_5tuple_request(f->flags)) {
		if (hw->mac.type != e1000_82576)
			return -ENOTSUP;
		e1000_5tuple_filter_info key;
		if (ntuple_to_5tuple(f, &key) != 0)
			return -EINVAL;
		const e1000_5tuple_filter *it = find_record<e1000_5tuple_filter>(&info_of(dev)->five_tuple_filters, &key);
		if (it == nullptr)
			return -ENOENT;
		f->queue = it->queue;
		return 0;
	}
	return 0;
}

int ntuple_ctrl(ovx_eth_dev *dev, ovx_filter_op op, ovx_eth_ntuple_filter *f)
{
	switch (op) {
	case OVX_ETH_FILTER_ADD:
	case OVX_ETH_FILTER_DELETE:
		return igb_add_del_ntuple_filter(dev, f, op == OVX_ETH_FILTER_ADD);
	case OVX_ETH_FILTER_GET:
		return ntuple_get(dev, f);
	default:
		return -EINVAL;
	}
}

} // namespace

int eth_igb_syn_filter_set(ovx_eth_dev *dev, ovx_eth_syn_filter *filter, bool add)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	if (filter->queue > E1000_MAX_FILTER_QUEUE)
		return -EINVAL;
	const u32 synqf = E1000_READ_REG(hw, E1000_SYNQF(0));
	u32 value = 0;
	if (add) {
		if (synqf & E1000_SYN_FILTER_ENABLE)
			return -EINVAL;
		u32 rfctl = E1000_READ_REG(hw, E1000_RFCTL);
		rfctl = filter->hig_pri ? rfctl | E1000_RFCTL_SYNQFP : rfctl & ~E1000_RFCTL_SYNQFP;
		E1000_WRITE_REG(hw, E1000_RFCTL, rfctl);
		value = u32(filter->queue) << E1000_SYN_FILTER_QUEUE_SHIFT | E1000_SYN_FILTER_ENABLE;
	} else if (!(synqf & E1000_SYN_FILTER_ENABLE)) {
		return -ENOENT;
	}
	info->syn_value = value;
	E1000_WRITE_REG(hw, E1000_SYNQF(0), value);
	E1000_WRITE_FLUSH(hw);
	return 0;
}

int igb_delete_2tuple_filter(ovx_eth_dev *dev, e1000_2tuple_filter *filter)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	const uint16_t i = filter->index;
	info->two_tuple_used &= uint8_t(~(1u << i));
	TAILQ_REMOVE(&info->two_tuple_filters, filter, entries);
	E1000_WRITE_REG(hw, E1000_TTQF(i), E1000_FTQF_DISABLED);
	E1000_WRITE_REG(hw, E1000_IMIR(i), 0);
	E1000_WRITE_REG(hw, E1000_IMIREXT(i), 0);
	ovx_free(filter);
	return 0;
}

int igb_delete_5tuple_filter_82576(ovx_eth_dev *dev, e1000_5tuple_filter *filter)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	const uint16_t i = filter->index;
	info->five_tuple_used &= uint8_t(~(1u << i));
	TAILQ_REMOVE(&info->five_tuple_filters, filter, entries);
	E1000_WRITE_REG(hw, E1000_FTQF(i), E1000_FTQF_DISABLED);
	E1000_WRITE_REG(hw, E1000_DAQF(i), 0);
	E1000_WRITE_REG(hw, E1000_SAQF(i), 0);
	E1000_WRITE_REG(hw, E1000_SPQF(i), 0);
	E1000_WRITE_REG(hw, E1000_IMIR(i), 0);
	E1000_WRITE_REG(hw, E1000_IMIREXT(i), 0);
	ovx_free(filter);
	return 0;
}

int igb_add_del_ntuple_filter(ovx_eth_dev *dev, ovx_eth_ntuple_filter *ntuple_filter, bool add)
{
	const e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	if (is_2tuple_request(ntuple_filter->flags)) {
		if (!has_2tuple(hw))
			return -ENOTSUP;
		if (add)
			return igb_add_2tuple_filter(dev, ntuple_filter);
		e1000_2tuple_filter_info key;
		if (ntuple_to_2tuple(ntuple_filter, &key) != 0)
			return -EINVAL;
		e1000_2tuple_filter *f = find_record<e1000_2tuple_filter>(&info->two_tuple_filters, &key);
		return f == nullptr ? -ENOENT : igb_delete_2tuple_filter(dev, f);
	}
	if (is_5tuple_request(ntuple_filter->flags)) {
		if (hw->mac.type != e1000_82576)
			return -ENOTSUP;
		if (add)
			return igb_add_5tuple_filter_82576(dev, ntuple_filter);
		e1000_5tuple_filter_info key;
		if (ntuple_to_5tuple(ntuple_filter, &key) != 0)
			return -EINVAL;
		e1000_5tuple_filter *f = find_record<e1000_5tuple_filter>(&info->five_tuple_filters, &key);
		return f == nullptr ? -ENOENT : igb_delete_5tuple_filter_82576(dev, f);
	}
	return -EINVAL;
}

int igb_remove_flex_filter(ovx_eth_dev *dev, e1000_flex_filter *filter)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	const u32 base = igb_flex_block(filter->index);
	for (u32 w = 0; w < 64; w++)
		E1000_WRITE_REG(hw, base + 4 * w, 0);
	E1000_WRITE_REG(hw, E1000_WUFC, E1000_READ_REG(hw, E1000_WUFC) & ~(E1000_WUFC_FLX0 << filter->index));
	info->flex_used &= uint8_t(~(1u << filter->index));
	TAILQ_REMOVE(&info->flex_filters, filter, entries);
	ovx_free(filter);
	return 0;
}

int eth_igb_add_del_flex_filter(ovx_eth_dev *dev, ovx_eth_flex_filter *filter, bool add)
{
	e1000_filter_info *info = info_of(dev);
	e1000_flex_filter_info key;
	flex_key(filter, &key);
	if (!add) {
		e1000_flex_filter *listed = find_record<e1000_flex_filter>(&info->flex_filters, &key);
		return listed == nullptr ? -ENOENT : igb_remove_flex_filter(dev, listed);
	}
	e1000_flex_filter *f;
	const int ret = add_record(&info->flex_filters, &info->flex_used, "e1000_flex_filter", key, filter->queue, &f);
	if (ret == 0)
		write_flex(hw_of(dev), f);
	return ret;
}

int igb_ethertype_filter_remove(e1000_filter_info *filter_info, uint8_t idx)
{
	if (idx >= E1000_MAX_ETQF_FILTERS)
		return -1;
	filter_info->ethertype_used &= uint8_t(~(1u << idx));
	filter_info->ethertype_slots[idx] = {};
	return idx;
}

int igb_add_del_ethertype_filter(ovx_eth_dev *dev, ovx_eth_ethertype_filter *filter, bool add)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	if (filter->ether_type == ETHER_TYPE_IPV4 || filter->ether_type == ETHER_TYPE_IPV6 ||
	    (filter->flags & (OVX_ETHTYPE_FLAGS_MAC | OVX_ETHTYPE_FLAGS_DROP)))
		return -EINVAL;
	int slot = find_ethertype(info, filter->ether_type);
	if (slot >= 0 && add)
		return -EEXIST;
	if (slot < 0 && !add)
		return -ENOENT;
	u32 value = 0;
	if (add) {
		slot = take_slot(&info->ethertype_used);
		if (slot < 0)
			return slot;
		value = E1000_ETQF_QUEUE_ENABLE | E1000_ETQF_FILTER_ENABLE |
			u32(filter->queue) << E1000_ETQF_QUEUE_SHIFT | filter->ether_type;
		info->ethertype_slots[slot] = {filter->ether_type, value};
	} else {
		igb_ethertype_filter_remove(info, uint8_t(slot));
	}
	E1000_WRITE_REG(hw, E1000_ETQF(u32(slot)), value);
	E1000_WRITE_FLUSH(hw);
	return 0;
}

int eth_igb_filter_ctrl(ovx_eth_dev *dev, ovx_filter_type filter_type, ovx_filter_op filter_op, void *arg)
{
	const e1000_hw *hw = hw_of(dev);
	switch (filter_type) {
	case OVX_ETH_FILTER_ETHERTYPE:
	case OVX_ETH_FILTER_SYN:
	case OVX_ETH_FILTER_NTUPLE:
		if (!has_filters(hw))
			return -ENOTSUP;
		break;
	case OVX_ETH_FILTER_FLEXIBLE:
		if (!has_flex(hw))
			return -ENOTSUP;
		break;
	case OVX_ETH_FILTER_GENERIC:
		if (filter_op != OVX_ETH_FILTER_GET)
			return -EINVAL;
		*static_cast<const ovx_flow_ops **>(arg) = &igb_flow_ops;
		return 0;
	default:
		return 0;
	}
	if (filter_op == OVX_ETH_FILTER_NOP)
		return 0;
	if (arg == nullptr)
		return -EINVAL;
	switch (filter_type) {
	case OVX_ETH_FILTER_ETHERTYPE:
		return ethertype_ctrl(dev, filter_op, static_cast<ovx_eth_ethertype_filter *>(arg));
	case OVX_ETH_FILTER_FLEXIBLE:
		return flex_ctrl(dev, filter_op, static_cast<ovx_eth_flex_filter *>(arg));
	case OVX_ETH_FILTER_SYN:
		return syn_ctrl(dev, filter_op, static_cast<ovx_eth_syn_filter *>(arg));
	default:
		return ntuple_ctrl(dev, filter_op, static_cast<ovx_eth_ntuple_filter *>(arg));
	}
}

void igb_filter_restore(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	e1000_filter_info *info = info_of(dev);
	e1000_5tuple_filter *f5;
	TAILQ_FOREACH(f5, &info->five_tuple_filters, entries)
		write_5tuple(hw, f5);
	e1000_2tuple_filter *f2;
	TAILQ_FOREACH(f2, &info->two_tuple_filters, entries)
		write_2tuple(hw, f2);
	for (unsigned i = 0; i < E1000_MAX_ETQF_FILTERS; i++)
		if (info->ethertype_used & (1u << i))
			E1000_WRITE_REG(hw, E1000_ETQF(i), info->ethertype_slots[i].reg_value);
	if (info->syn_value & E1000_SYN_FILTER_ENABLE)
		E1000_WRITE_REG(hw, E1000_SYNQF(0), info->syn_value);
	e1000_flex_filter *fx;
	TAILQ_FOREACH(fx, &info->flex_filters, entries)
		write_flex(hw, fx);
	E1000_WRITE_FLUSH(hw);
}

void igb_filter_init(e1000_filter_info *info)
{
	memset(info, 0, sizeof(*info));
	TAILQ_INIT(&info->flex_filters);
	TAILQ_INIT(&info->five_tuple_filters);
	TAILQ_INIT(&info->two_tuple_filters);
}

void igb_filter_uninit(ovx_eth_dev *dev)
{
	e1000_filter_info *info = info_of(dev);
	info->syn_value = 0;
	info->ethertype_used = 0;
	memset(info->ethertype_slots, 0, sizeof(info->ethertype_slots));
	while (e1000_5tuple_filter *f = TAILQ_FIRST(&info->five_tuple_filters)) {
		TAILQ_REMOVE(&info->five_tuple_filters, f, entries);
		ovx_free(f);
	}
	info->five_tuple_used = 0;
	while (e1000_2tuple_filter *f = TAILQ_FIRST(&info->two_tuple_filters)) {
		TAILQ_REMOVE(&info->two_tuple_filters, f, entries);
		ovx_free(f);
	}
	info->two_tuple_used = 0;
	while (e1000_flex_filter *f = TAILQ_FIRST(&info->flex_filters)) {
		TAILQ_REMOVE(&info->flex_filters, f, entries);
		ovx_free(f);
	}
	info->flex_used = 0;
}

} // namespace ovx::igb
