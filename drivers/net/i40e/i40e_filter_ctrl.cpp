/*
 * Ethertype (control-packet) filters and the legacy filter control: the
 * door through which the Ethernet class reaches every filter kind of the
 * driver by filter type and operation.
 *
 *   filter type 0 global configuration (GRE key length)   6 tunnel filters
 *               1 a VF's MAC filter                       8 hash filter information
 *               2 ethertype filters
 *
 * Every validation failure returns before a command is sent; the
 * ethertype store (list, hash by MAC address and ether type, map of
 * records by hash position) holds exactly the filters the firmware took.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "i40e_flow.h"
#include "i40e_pf_host.h"
#include "i40e_port_regs.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_legacy_filter.h"
#include "ovx_hash.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

// Routes each legacy filter request by type to its handler and keeps the software record of
// ethertype filters. An ethertype request is checked against the port and the store, sent to the
// firmware, and recorded or dropped only after the firmware accepts it. Records live in a list,
// which gives the order for programming them again, and in a hash whose positions index a map of
// pointers, which gives lookup by key. The list and the map share one record, so both have to
// change together. The store helpers take a store number, so other rule kinds can use them.
constexpr uint16_t ETHER_TYPE_IPV4 = 0x0800, ETHER_TYPE_IPV6 = 0x86DD, ETHER_TYPE_VLAN = 0x8100;

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

// The MAC sense is inverted: the caller's flag asks for a match on the address, the firmware's
// flag asks to ignore it. Flags of 0 thus give a queue filter that matches on ether type alone.
// The queue flag stays set for drop filters too.
uint16_t hw_flags(uint16_t flags)
{
	return uint16_t(I40E_AQC_ADD_CONTROL_PACKET_FLAGS_TO_QUEUE |
			((flags & OVX_ETHTYPE_FLAGS_MAC) ? 0 : I40E_AQC_ADD_CONTROL_PACKET_FLAGS_IGNORE_MAC) |
			((flags & OVX_ETHTYPE_FLAGS_DROP) ? I40E_AQC_ADD_CONTROL_PACKET_FLAGS_DROP : 0));
}

int send_ethertype(i40e_pf *pf, const uint8_t *mac, uint16_t type, uint16_t flags, uint16_t queue, bool add)
{
	// Zeroed because the counters are logged even when the command fails.
	i40e_control_filter_stats st{};
	const int ret = i40e_aq_add_rem_control_packet_filter(&pf->adapter->hw, mac, type, hw_flags(flags),
							      pf->main_vsi->seid, queue, add, &st, nullptr);
	ovx_log(OVX_LOG_INFO, uint32_t(i40e_logtype_driver),
		"%s(): add/rem control packet filter, return %d, mac_etype_used = %u, etype_used = %u, "
		"mac_etype_free = %u, etype_free = %u\n",
		"i40e_ethertype_filter_set", ret, st.mac_etype_used, st.etype_used, st.mac_etype_free, st.etype_free);
	// Negative results are folded into -ENOSYS; the firmware layer's own code appears only in the
	// log line.
	return ret < 0 ? -ENOSYS : 0;
}

int ethertype_handle(i40e_pf *pf, uint32_t op, void *arg)
{
	// Answered before the null test, so a caller can probe for support without an argument.
	if (op == OVX_ETH_FILTER_NOP)
		return 0;
	if (arg == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): arg shouldn't be NULL for operation %u\n",
			"i40e_ethertype_filter_handle", op);
		return -EINVAL;
	}
	if (op == OVX_ETH_FILTER_ADD || op == OVX_ETH_FILTER_DELETE)
		return i40e_ethertype_filter_set(pf, static_cast<const ovx_eth_ethertype_filter *>(arg),
						 op == OVX_ETH_FILTER_ADD);
	ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): unsupported operation %u\n",
		"i40e_ethertype_filter_handle", op);
	return -ENOSYS;
}

int tunnel_param_check(i40e_pf *pf, const ovx_eth_tunnel_filter_conf *f)
{
#define TUNNEL_CHECK_LOG(msg) \
	ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): " msg "\n", "i40e_tunnel_filter_param_check")
	static const uint8_t zero[6] = {};
	// Has to come first, as the later tests dereference both pointers.
	if (pf == nullptr || f == nullptr) {
		TUNNEL_CHECK_LOG("Invalid parameter");
		return -EINVAL;
	}
	// The tests do not look at the operation, so a deletion needs a valid queue, VLAN and
	// addresses just as an addition does.
	if (f->queue_id >= pf->dev_data->nb_rx_queues) {
		TUNNEL_CHECK_LOG("Invalid queue ID");
		return -EINVAL;
	}
	// A VLAN ID has 12 bits, hence 4095 as the largest value.
	if (f->inner_vlan > 4095) {
		TUNNEL_CHECK_LOG("Invalid inner VLAN ID");
		return -EINVAL;
	}
	// An address is examined only if the filter type matches on it; an unused one may be all
	// zeroes.
	if ((f->filter_type & OVX_TUNNEL_FILTER_OMAC) && memcmp(f->outer_mac, zero, 6) == 0) {
		TUNNEL_CHECK_LOG("Cannot add NULL outer MAC address");
		return -EINVAL;
	}
	if ((f->filter_type & OVX_TUNNEL_FILTER_IMAC) && memcmp(f->inner_mac, zero, 6) == 0) {
		TUNNEL_CHECK_LOG("Cannot add NULL inner MAC address");
		return -EINVAL;
	}
#undef TUNNEL_CHECK_LOG
	return 0;
}

int tunnel_handle(i40e_pf *pf, uint32_t op, void *arg)
{
	auto *f = static_cast<const ovx_eth_tunnel_filter_conf *>(arg);
	// Runs ahead of the operation switch, so even a no-operation request must carry a valid
	// filter. The check's -EINVAL reaches the caller as -EIO.
	if (tunnel_param_check(pf, f) != 0)
		return -EIO;
	switch (op) {
	case OVX_ETH_FILTER_NOP:
		// Answers whether tunnel filters are available, judged by the VXLAN flag.
		return (pf->flags & I40E_FLAG_VXLAN) ? 0 : I40E_NOT_SUPPORTED;
	case OVX_ETH_FILTER_ADD:
	case OVX_ETH_FILTER_DELETE:
		return i40e_dev_tunnel_filter_set(pf, f, op == OVX_ETH_FILTER_ADD);
	default:
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): unknown operation %u\n",
			"i40e_tunnel_filter_handle", op);
		return -EIO;
	}
}

int mac_filter_handle(ovx_eth_dev *dev, uint32_t op, void *arg)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	switch (op) {
	case OVX_ETH_FILTER_NOP:
		return 0;
	case OVX_ETH_FILTER_ADD:
	case OVX_ETH_FILTER_DELETE: {
		/* Interrupt 0 masked: a VF request in the interrupt thread
		 * changes the same VSI otherwise. */
		wr32(&ad->hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_DISABLE);
		// Pushes the mask out to the device before the filters are touched; a write still on its
		// way would leave the interrupt enabled for a while.
		i40e_flush(&ad->hw);
		auto *f = static_cast<const ovx_eth_mac_filter *>(arg);
		int ret = I40E_NOT_SUPPORTED;
		// A null filter is passed on deliberately, since i40e_vf_mac_filter_set logs it and
		// returns -EINVAL. A filter that is not for a VF keeps the "not supported" result.
		if (f == nullptr || f->is_vf)
			ret = i40e_vf_mac_filter_set(&ad->pf, f, op == OVX_ETH_FILTER_ADD);
		// Every outcome above falls through to here. An early return between the two writes would
		// leave interrupt 0 masked.
		wr32(&ad->hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_ENABLE);
		i40e_flush(&ad->hw);
		return ret;
	}
	default:
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): unknown operation %u\n",
			"i40e_mac_filter_handle", op);
		return -EIO;
	}
}

int global_config(ovx_eth_dev *dev, uint32_t op, void *arg)
{
	if (op != OVX_ETH_FILTER_SET) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): unknown operation %u\n",
			"i40e_filter_ctrl_global_config", op);
		return -EIO;
	}
	// A null argument is passed on as it is; i40e_dev_global_config_set refuses it.
	return i40e_dev_global_config_set(&adapter_of_dev(dev)->hw, static_cast<const ovx_eth_global_cfg *>(arg));
}

} // namespace

/* ---- the rule stores: a hash by key, a map of records by hash position ---- */

int32_t i40e_store_add(i40e_pf *pf, unsigned store, const void *key, void *rec, const char *fn, const char *what)
{
	const int32_t pos = ovx_hash_add_key(pf->stores[store].hash, key);
	if (pos < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to insert %s filter to hash table %d!\n",
			fn, what, pos);
		return pos;
	}
	// Overwrites whatever the slot holds, without freeing it. Callers must therefore make sure
	// first that the key is new, as i40e_ethertype_filter_set does with its lookup.
	pf->stores[store].map[pos] = rec;
	return pos;
}

void *i40e_store_del(i40e_pf *pf, unsigned store, const void *key, int32_t *pos, const char *fn, const char *what)
{
	*pos = ovx_hash_del_key(pf->stores[store].hash, key);
	// The negative position doubles as the error code, which callers return when they get a null
	// record.
	if (*pos < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to delete %s filter to hash table %d!\n",
			fn, what, *pos);
		return nullptr;
	}
	// The record is detached, not freed: it passes to the caller, who still has to take it off its
	// list.
	void *rec = pf->stores[store].map[*pos];
	pf->stores[store].map[*pos] = nullptr;
	return rec;
}

void *i40e_store_lookup(i40e_pf *pf, unsigned store, const void *key)
{
	// An absent key and a failed lookup both come back as null.
	const int32_t pos = ovx_hash_lookup(pf->stores[store].hash, key);
	return pos < 0 ? nullptr : pf->stores[store].map[pos];
}

i40e_ethertype_filter *i40e_sw_ethertype_filter_lookup(i40e_pf *pf, const i40e_ethertype_filter_input *input)
{
	return static_cast<i40e_ethertype_filter *>(i40e_store_lookup(pf, I40E_RULE_ETHERTYPE, input));
}

// Takes ownership of the record. If the hash refuses the key the record is freed here, so the
// caller must not touch it after an error.
int i40e_sw_ethertype_filter_insert(i40e_pf *pf, i40e_ethertype_filter *f)
{
	const int32_t pos = i40e_store_add(pf, I40E_RULE_ETHERTYPE, &f->input, f, __func__, "ethertype");
	if (pos < 0) {
		ovx_free(f);
		return pos;
	}
	// Appending keeps the list in creation order, which is the order i40e_ethertype_filter_restore
	// follows.
	TAILQ_INSERT_TAIL(&pf->ethertype_list, f, rules);
	return 0;
}

int i40e_sw_ethertype_filter_del(i40e_pf *pf, const i40e_ethertype_filter_input *input)
{
	int32_t pos = 0;
	auto *f = static_cast<i40e_ethertype_filter *>(i40e_store_del(pf, I40E_RULE_ETHERTYPE, input, &pos, __func__, "ethertype"));
	if (f == nullptr)
		return pos;
	// Unlinked before it is freed, since the list links are inside the record. Pointers from an
	// earlier lookup of this key are invalid from here on.
	TAILQ_REMOVE(&pf->ethertype_list, f, rules);
	ovx_free(f);
	return 0;
}

int i40e_ethertype_filter_set(i40e_pf *pf, const ovx_eth_ethertype_filter *filter, bool add)
{
	// Applies to deletions and drop filters as well, although a drop filter delivers nothing to
	// its queue.
	if (filter->queue >= pf->dev_data->nb_rx_queues) {
		PMD_DRV_LOG(ERR, "Invalid queue ID\n");
		return -EINVAL;
	}
	if (filter->ether_type == ETHER_TYPE_IPV4 || filter->ether_type == ETHER_TYPE_IPV6) {
		PMD_DRV_LOG(ERR, "unsupported ether_type(0x%04x) in control packet filter.\n",
			    unsigned(filter->ether_type));
		return -EINVAL;
	}
	// Only a warning: the filter is still sent to the firmware.
	if (filter->ether_type == ETHER_TYPE_VLAN)
		PMD_DRV_LOG(WARNING, "filter vlan ether_type in first tag is not supported.\n");
	// The key is MAC address and ether type, and the address counts even if the flags say to
	// ignore it, so a deletion must repeat the address used to add. Queue and flags are outside
	// the key: the same pair with another queue is a conflict, not an update.
	i40e_ethertype_filter_input input{};
	memcpy(input.mac_addr, &filter->mac_addr, 6);
	input.ether_type = filter->ether_type;
	const i40e_ethertype_filter *found = i40e_sw_ethertype_filter_lookup(pf, &input);
	if (add && found != nullptr) {
		PMD_DRV_LOG(ERR, "Conflict with existing ethertype rules!\n");
		return -EINVAL;
	}
	if (!add && found == nullptr) {
		PMD_DRV_LOG(ERR, "There's no corresponding ethertype filter!\n");
		return -EINVAL;
	}
	// The firmware goes first. If it refuses, the store is left as it was, for additions and
	// deletions alike.
	const int ret = send_ethertype(pf, input.mac_addr, filter->ether_type, filter->flags, filter->queue, add);
	if (ret != 0)
		return ret;
	if (!add)
		return i40e_sw_ethertype_filter_del(pf, &input);
	auto *rec = static_cast<i40e_ethertype_filter *>(
		ovx_zmalloc("ethertype_filter", sizeof(i40e_ethertype_filter), 0));
	if (rec == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to alloc memory.\n");
		return -ENOMEM;
	}
	rec->input = input;
	rec->flags = filter->flags;
	rec->queue = filter->queue;
	return i40e_sw_ethertype_filter_insert(pf, rec);
}

void i40e_ethertype_filter_restore(i40e_pf *pf)
{
	i40e_ethertype_filter *f;
	i40e_control_filter_stats st{};
	// A filter that fails does not stop the rest, and its record stays listed. The admin queue is
	// called directly, not through send_ethertype, so that one log line covers the whole list.
	TAILQ_FOREACH(f, &pf->ethertype_list, rules)
	(void)i40e_aq_add_rem_control_packet_filter(&pf->adapter->hw, f->input.mac_addr, f->input.ether_type,
						    hw_flags(f->flags), pf->main_vsi->seid, f->queue, true, &st,
						    nullptr);
	// The counters are those left by the last command, or zeroes when the list is empty.
	ovx_log(OVX_LOG_INFO, uint32_t(i40e_logtype_driver),
		"%s(): Ethertype filter: mac_etype_used = %u, etype_used = %u, mac_etype_free = %u, etype_free = %u\n",
		"i40e_ethertype_filter_restore", st.mac_etype_used, st.etype_used, st.mac_etype_free, st.etype_free);
}

void i40e_filter_lists_free(i40e_pf *pf)
{
	// Takes the head anew each round, because a freed record can no longer lead to its successor.
	// The hash and map entries are not removed, so the stores must not be searched for these
	// records afterwards.
	while (i40e_ethertype_filter *f = TAILQ_FIRST(&pf->ethertype_list)) {
		TAILQ_REMOVE(&pf->ethertype_list, f, rules);
		ovx_free(f);
	}
	while (i40e_tunnel_filter *f = TAILQ_FIRST(&pf->tunnel_list)) {
		TAILQ_REMOVE(&pf->tunnel_list, f, rules);
		ovx_free(f);
	}	i40e_fdir_list_free(pf);
}

/* ---- VF MAC filters, the GRE key length ---- */

int i40e_vf_mac_filter_set(i40e_pf *pf, const ovx_eth_mac_filter *filter, bool add)
{
	static const uint8_t zero[6] = {};
	if (pf == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid PF argument.\n");
		return -EINVAL;
	}
	if (filter == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid mac filter argument.\n");
		return -EINVAL;
	}
	if (memcmp(filter->mac_addr, zero, 6) == 0) {
		PMD_DRV_LOG(ERR, "Invalid ethernet address.\n");
		return -EINVAL;
	}
	/* A VF between a failed reset and the next has no VSI to filter on. */
	if (filter->dst_id >= pf->vf_num || pf->vfs == nullptr || pf->vfs[filter->dst_id].vsi == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid argument.\n");
		return -EINVAL;
	}
	// The tests above ran in an order that matters: the index is held below vf_num and the array
	// is known to exist before the VF's entry is read.
	return i40e_pf_host_vf_mac_filter(pf, &pf->vfs[filter->dst_id], filter, add);
}

int i40e_dev_set_gre_key_len(i40e_hw *hw, uint8_t len)
{
	// The register is global to the device, so the setting is refused when other drivers may
	// depend on it.
	if (pf_of(hw)->support_multi_driver) {
		PMD_DRV_LOG(ERR, "GRE key length configuration is unsupported\n");
		return -ENOTSUP;
	}
	const uint32_t old = rd32(hw, I40E_GL_PRS_FVBM(2));
	PMD_DRV_LOG(DEBUG, "Read original GL_PRS_FVBM with 0x%08x\n", old);
	uint32_t v = old;
	// The length is a single bit: 3 bytes sets the mask enable, 4 bytes clears it. Other lengths
	// are refused before anything is written.
	if (len == 3) {
		v |= I40E_GL_PRS_FVBM_MSK_ENA;
	} else if (len == 4) {
		v &= ~I40E_GL_PRS_FVBM_MSK_ENA;
	} else {
		PMD_DRV_LOG(ERR, "Unsupported GRE key length of %u\n", unsigned(len));
		return -EINVAL;
	}
	// An unchanged value skips the global write. Asking for 4 while the bit is already clear
	// returns 0 without an admin command.
	if (v != old) {
		const int ret = i40e_aq_debug_write_register(hw, I40E_GL_PRS_FVBM(2), v, nullptr);
		if (ret != 0)
			return ret;
		PMD_DRV_LOG(DEBUG, "Global register 0x%08x is changed with value 0x%08x\n",
			    unsigned(I40E_GL_PRS_FVBM(2)), v);
		PMD_GLOBAL_CHANGE("support GRE key length setting");
	}
	// Reads the register again rather than printing v, so the log shows what the device really
	// holds.
	PMD_DRV_LOG(DEBUG, "Read modified GL_PRS_FVBM with 0x%08x\n", rd32(hw, I40E_GL_PRS_FVBM(2)));
	return 0;
}

int i40e_dev_global_config_set(i40e_hw *hw, const ovx_eth_global_cfg *cfg)
{
	if (hw == nullptr || cfg == nullptr)
		return -EINVAL;
	if (cfg->cfg_type != OVX_ETH_GLOBAL_CFG_TYPE_GRE_KEY_LEN) {
		PMD_DRV_LOG(ERR, "Unknown config type %u\n", cfg->cfg_type);
		return -EINVAL;
	}
	// The key length is read only once the type has been confirmed, since it is the member that
	// belongs to that type.
	return i40e_dev_set_gre_key_len(hw, cfg->cfg.gre_key_len);
}

/* ---- the dispatcher ---- */

int i40e_dev_filter_ctrl(ovx_eth_dev *dev, uint32_t filter_type, uint32_t filter_op, void *arg)
{
	if (dev == nullptr)
		return -EINVAL;
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	// Handlers judge their own arguments, and their error codes differ: an unknown operation gives
	// -EIO from the tunnel and MAC handlers but -ENOSYS from the ethertype one.
	switch (filter_type) {
	case OVX_ETH_FILTER_NONE:
		return global_config(dev, filter_op, arg);
	case OVX_ETH_FILTER_MACVLAN:
		return mac_filter_handle(dev, filter_op, arg);
	case OVX_ETH_FILTER_ETHERTYPE:
		return ethertype_handle(pf, filter_op, arg);
	case OVX_ETH_FILTER_TUNNEL:
		return tunnel_handle(pf, filter_op, arg);
	case OVX_ETH_FILTER_HASH:
		return i40e_hash_filter_ctrl(dev, filter_op, arg);
	case OVX_ETH_FILTER_FDIR:
		return i40e_fdir_ctrl_func(dev, filter_op, arg);
	case OVX_ETH_FILTER_GENERIC:
		// For this type the argument is the address of a pointer, which receives the driver's own
		// flow operations table. The table is shared, so the caller must not free it.
		if (filter_op != OVX_ETH_FILTER_GET || arg == nullptr)
			return -EINVAL;
		*static_cast<const void **>(arg) = &i40e_flow_ops;
		return 0;
	default:
		PMD_DRV_LOG(WARNING, "Filter type (%d) not supported\n", int(filter_type));
		return -EINVAL;
	}
}

} // namespace ovx::i40e
