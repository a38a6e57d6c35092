/*
 * The PF's switch objects: VEBs, VSIs (the main VSI adopted from the
 * firmware, VMDq, flow-director and VF VSIs created), the traffic-class
 * queue mapping written into a VSI's properties and the bandwidth read
 * back from the firmware.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

// The property buffers are little-endian. Putting the value together from bytes gives the same
// result on any host and needs no alignment: bytes 0x34, 0x12 read as 0x1234.
uint16_t get16(const uint8_t *p, unsigned off)
{
	return uint16_t(p[off] | p[off + 1] << 8);
}
void put16(uint8_t *p, unsigned off, uint16_t v)
{
	p[off] = uint8_t(v);
	p[off + 1] = uint8_t(v >> 8);
}
// Keeps the bits already set, which the valid-sections word relies on: several steps each add
// their own section to it.
void or16(uint8_t *p, unsigned off, uint16_t v)
{
	put16(p, off, uint16_t(get16(p, off) | v));
}

// An empty map counts as one class, so the queue split that divides by this result cannot divide
// by zero. Map 0x0B gives 3.
unsigned tc_count(uint8_t map)
{
	unsigned n = unsigned(__builtin_popcount(map));
	return n == 0 ? 1 : n;
}

/* Returns what the VSI took and frees the record. */
void vsi_undo(i40e_vsi *vsi, bool queues_taken, bool vectors_taken)
{
	// Only host-side things are undone here. A VSI already created in the switch or linked to a
	// VEB must be deleted and unlinked by the caller first, as the record is gone afterwards.
	i40e_pf *pf = pf_of(vsi);
	// In multi-driver mode the main VSI uses vector 0 without taking it from the pool, so it must
	// not be given back. VF VSIs have no vectors and fail the count test.
	if (vectors_taken && vsi->nb_msix != 0 && !(pf->support_multi_driver && vsi->type == I40E_VSI_MAIN))
		(void)i40e_res_pool_free(&pf->msix_pool, vsi->msix_intr);
	// The flow-director VSI has its queue base set to 0 without an allocation, so freeing it would
	// return queues it never took.
	if (queues_taken && vsi->type != I40E_VSI_FDIR)
		(void)i40e_res_pool_free(&pf->qp_pool, vsi->base_queue);
	while (i40e_mac_filter *f = TAILQ_FIRST(&vsi->mac_list)) {
		TAILQ_REMOVE(&vsi->mac_list, f, next);
		ovx_free(f);
	}
	ovx_free(vsi);
}

bool has_mac(i40e_vsi *vsi, const uint8_t addr[6])
{
	i40e_mac_filter *f;
	TAILQ_FOREACH(f, &vsi->mac_list, next)
	if (memcmp(f->addr, addr, 6) == 0)
		return true;
	return false;
}

// Adds the address to the host's list only, with no command to the firmware and no test for
// duplicates; callers check with has_mac() first. mac_num must stay equal to the list's length, as
// the removal sizes its array by it.
int record_mac(i40e_vsi *vsi, const uint8_t addr[6])
{
	auto *f = static_cast<i40e_mac_filter *>(ovx_zmalloc("macv_filter", sizeof(i40e_mac_filter), 0));
	if (f == nullptr) {
		PMD_DRV_LOG(ERR, "failed to allocate memory\n");
		return -ENOMEM;
	}
	memcpy(f->addr, addr, 6);
	f->filter_type = I40E_MAC_PERFECT_MATCH;
	TAILQ_INSERT_TAIL(&vsi->mac_list, f, next);
	vsi->mac_num++;
	return 0;
}

/* The main VSI's loopback, so VSIs below its new VEB reach each other. */
void enable_pf_lb(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	if (hw->aq.fw_maj_ver < 5) {
		PMD_INIT_LOG(ERR, "FW < v5.0, cannot enable loopback\n");
		return;
	}
	i40e_vsi_context ctxt{};
	ctxt.seid = pf->main_vsi_seid;
	ctxt.pf_num = hw->pf_id;
	// The current properties are read first so that the loopback bit is added to the existing
	// switch id and does not replace it.
	int ret = i40e_aq_get_vsi_params(hw, &ctxt, nullptr);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "cannot get pf vsi config, err %d, aq_err %d\n", ret, hw->aq.asq_last_rc);
		return;
	}
	ctxt.flags = I40E_AQ_VSI_TYPE_PF;
	// The sections word is overwritten, not extended, so the update applies the switch section
	// alone and leaves the other properties as they are.
	put16(ctxt.info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_SWITCH_VALID);
	or16(ctxt.info, I40E_VSI_PROP_SWITCH_ID, I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB);
	ret = i40e_aq_update_vsi_params(hw, &ctxt, nullptr);
	if (ret != 0)
		PMD_DRV_LOG(ERR, "update vsi switch failed, aq_err=%d\n", hw->aq.asq_last_rc);
}

/* TC 0 with credit 1 for the main VSI, keeping the queue-set handles. */
void main_vsi_tc0_bw(i40e_vsi *vsi)
{
	i40e_hw *hw = hw_of(vsi);
	const uint8_t map = 0x1;
	bool ok = false;
	// The failures in this function are only logged: the setup of the main VSI goes on, and the
	// queue-set handles keep their old values.
	if ((hw->func_caps.enabled_tc_map & map) != map) {
		PMD_DRV_LOG(ERR, "Enabled TC map 0x%x not applicable to HW support 0x%x\n", map,
			    hw->func_caps.enabled_tc_map);
	} else if (vsi->seid == 0) {
		PMD_DRV_LOG(ERR, "seid not valid\n");
	} else {
		// The same 32 bytes serve as request and reply. The firmware's queue-set handles are read
		// back from byte 16 on, two bytes per class, so the last of eight ends the buffer.
		uint8_t data[32] = {};
		data[0] = map;         /* valid TCs */
		data[4] = 1;           /* TC 0's credits */
		if (i40e_aq_config_vsi_tc_bw(hw, vsi->seid, data, nullptr) != 0) {
			PMD_DRV_LOG(ERR, "Failed to configure TC BW\n");
		} else {
			for (unsigned i = 0; i < I40E_MAX_TRAFFIC_CLASS; i++)
				vsi->qs_handle[i] = get16(data, 16 + 2 * i);
			ok = true;
		}
	}
	if (!ok)
		PMD_DRV_LOG(ERR, "Failed to update TC bandwidth\n");
}

/* The main VSI's default MAC filter (any VLAN) becomes a perfect match. */
int main_vsi_default_mac(i40e_vsi *vsi)
{
	i40e_hw *hw = hw_of(vsi);
	i40e_aqc_add_macvlan_element_data def{};
	memcpy(def.mac_addr, hw->mac.perm_addr, 6);
	def.flags = 0x9; /* perfect match, ignore VLAN */
	// The outcome picks the way the address gets recorded. If the default filter could not be
	// removed, the address goes into the host's list only; if it was removed, i40e_vsi_add_mac()
	// has to install it anew.
	if (i40e_aq_remove_macvlan(hw, vsi->seid, &def, 1, nullptr) != 0) {
		PMD_DRV_LOG(DEBUG, "Cannot remove the default macvlan filter\n");
		return has_mac(vsi, hw->mac.perm_addr) ? 0 : record_mac(vsi, hw->mac.perm_addr);
	}
	i40e_mac_filter_info info{};
	info.filter_type = I40E_MAC_PERFECT_MATCH;
	memcpy(info.mac_addr, hw->mac.perm_addr, 6);
	return i40e_vsi_add_mac(vsi, &info);
}

int setup_main(i40e_pf *pf, i40e_vsi *vsi)
{
	i40e_hw *hw = &pf->adapter->hw;
	// The main VSI exists in the switch already, so its ids come from the PF and no add command is
	// sent. The seid must be set before main_vsi_tc0_bw(), which refuses a zero one.
	vsi->seid = pf->main_vsi_seid;
	vsi->uplink_seid = pf->mac_seid;
	i40e_vsi_context ctxt{};
	ctxt.seid = vsi->seid;
	ctxt.pf_num = hw->pf_id;
	if (i40e_aq_get_vsi_params(hw, &ctxt, nullptr) != 0) {
		PMD_DRV_LOG(ERR, "Failed to get VSI params\n");
		return -1;
	}
	memcpy(vsi->info, ctxt.info, sizeof(vsi->info));
	vsi->vsi_id = ctxt.vsi_number;
	main_vsi_tc0_bw(vsi);

	// Starting the sections word afresh limits the update to the VLAN section and the queue-map
	// section, which the mapping call below adds.
	put16(ctxt.info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_VLAN_VALID);
	ctxt.info[I40E_VSI_PROP_PORT_VLAN_FLAGS] = I40E_AQ_VSI_PVLAN_MODE_ALL;
	if (i40e_vsi_config_tc_queue_mapping(vsi, ctxt.info, 0x1) != 0) {
		PMD_DRV_LOG(ERR, "Failed to configure TC queue mapping\n");
		return -1;
	}
	if (i40e_aq_update_vsi_params(hw, &ctxt, nullptr) != 0) {
		PMD_DRV_LOG(ERR, "Failed to update VSI params\n");
		return -1;
	}
	// The host's copy takes the new queue mapping only after the firmware accepted it. The range
	// runs from the mapping flags up to, but not including, the queueing options.
	memcpy(vsi->info + I40E_VSI_PROP_MAPPING_FLAGS, ctxt.info + I40E_VSI_PROP_MAPPING_FLAGS,
	       I40E_VSI_PROP_QUEUEING_OPT - I40E_VSI_PROP_MAPPING_FLAGS);
	vsi->info[I40E_VSI_PROP_PORT_VLAN_FLAGS] = ctxt.info[I40E_VSI_PROP_PORT_VLAN_FLAGS];
	// The permanent address is replaced by the one in use before the default filter is handled,
	// because main_vsi_default_mac() works with perm_addr.
	memcpy(hw->mac.perm_addr, hw->mac.addr, 6);
	memcpy(pf->dev_addr, hw->mac.addr, 6);
	return main_vsi_default_mac(vsi) == 0 ? 0 : -1;
}

/* The context of a created VSI (VMDq, flow director, VF); 0 or -1. */
int setup_context(i40e_pf *pf, i40e_vsi *vsi, i40e_vsi *uplink_vsi, i40e_vsi_context *ctxt)
{
	i40e_hw *hw = &pf->adapter->hw;
	ctxt->pf_num = hw->pf_id;
	ctxt->connection_type = 0x1;
	uint8_t *info = ctxt->info;
	uint8_t tc_map = 0x1;
	switch (vsi->type) {
	case I40E_VSI_VMDQ2:
		// By now i40e_veb_setup() has pointed the uplink VSI's uplink at its new VEB, so the
		// created VSI becomes its sibling under that VEB.
		ctxt->uplink_seid = uplink_vsi->uplink_seid;
		ctxt->flags = I40E_AQ_VSI_TYPE_VMDQ2;
		put16(info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_SWITCH_VALID | I40E_AQ_VSI_PROP_VLAN_VALID);
		// A nonzero user parameter turns loopback on for a VMDq VSI.
		if (vsi->user_param != 0)
			or16(info, I40E_VSI_PROP_SWITCH_ID,
			     I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB | I40E_AQ_VSI_SW_ID_FLAG_LOCAL_LB);
		info[I40E_VSI_PROP_PORT_VLAN_FLAGS] = I40E_AQ_VSI_PVLAN_MODE_ALL;
		break;
	case I40E_VSI_FDIR:
		ctxt->uplink_seid = uplink_vsi->uplink_seid;
		ctxt->flags = I40E_AQ_VSI_TYPE_PF;
		break;
	case I40E_VSI_SRIOV:
	default:
		// Without an uplink VSI the VF hangs below the floating VEB, which i40e_vsi_setup() has
		// made sure exists before it gets here.
		ctxt->uplink_seid = uplink_vsi != nullptr ? uplink_vsi->uplink_seid : pf->main_vsi->floating_veb->seid;
		ctxt->flags = I40E_AQ_VSI_TYPE_VF;
		// The user parameter is the VF's index within this PF and the base makes it a device-wide
		// number: index 3 with a base of 64 gives 67.
		ctxt->vf_num = uint8_t(vsi->user_param + hw->func_caps.vf_base_id);
		// Loopback is requested only from firmware major version 5 on, the same limit that
		// enable_pf_lb() applies to the main VSI.
		if (hw->aq.fw_maj_ver > 4) {
			or16(info, I40E_VSI_PROP_SWITCH_ID, I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB);
			put16(info, I40E_VSI_PROP_VALID_SECTIONS,
			      I40E_AQ_VSI_PROP_SWITCH_VALID | I40E_AQ_VSI_PROP_VLAN_VALID);
		} else {
			put16(info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_VLAN_VALID);
		}
		info[I40E_VSI_PROP_PORT_VLAN_FLAGS] = I40E_AQ_VSI_PVLAN_MODE_ALL;
		tc_map = uint8_t(hw->func_caps.enabled_tc_map);
		break;
	}
	if (i40e_vsi_config_tc_queue_mapping(vsi, info, tc_map) != 0) {
		PMD_DRV_LOG(ERR, "Failed to configure TC queue mapping.\n");
		return -1;
	}
	// The section bit is added with OR because the type's own sections and the queue-map section
	// are already marked valid.
	or16(info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_SCHED_VALID);
	info[I40E_VSI_PROP_UP_ENABLE_BITS] = tc_map;
	return 0;
}

/* Queues (and vectors) of a VSI by type; 0 or -1 with nothing taken. */
int take_resources(i40e_pf *pf, i40e_vsi *vsi, bool *queues_taken)
{
	*queues_taken = false;
	switch (vsi->type) {
	case I40E_VSI_MAIN:
		vsi->nb_qps = pf->lan_nb_qps;
		break;
	case I40E_VSI_VMDQ2:
		vsi->nb_qps = pf->vmdq_nb_qps;
		break;
	case I40E_VSI_SRIOV:
		vsi->nb_qps = pf->vf_nb_qps;
		break;
	// This VSI's queues lie outside the pool, so the base is fixed at 0 and the allocation below
	// is skipped.
	case I40E_VSI_FDIR:
		vsi->nb_qps = pf->fdir_nb_qps;
		vsi->base_queue = 0;
		break;
	default:
		return -1;
	}
	if (vsi->type != I40E_VSI_FDIR) {
		int ret = i40e_res_pool_alloc(&pf->qp_pool, vsi->nb_qps);
		if (ret < 0) {
			PMD_DRV_LOG(ERR, "VSI %d allocate queue failed %d\n", vsi->seid, ret);
			return -1;
		}
		vsi->base_queue = uint16_t(ret);
		*queues_taken = true;
	}
	// A VF VSI takes queues only. The zero count is also what keeps vsi_undo() from freeing a
	// vector for it.
	if (vsi->type == I40E_VSI_SRIOV) {
		vsi->nb_msix = 0;
		return 0;
	}
	// Vector 0 is used without going through the pool. vsi_undo() and i40e_vsi_release() test for
	// the same case, so the three conditions have to change together.
	if (vsi->type == I40E_VSI_MAIN && pf->support_multi_driver) {
		vsi->msix_intr = 0;
		vsi->nb_msix = 1;
		return 0;
	}
	// The main VSI asks for one vector per queue pair up to the limit; VMDq and flow director get
	// one.
	const uint16_t want = vsi->type == I40E_VSI_MAIN ? OVX_MIN(vsi->nb_qps, I40E_MAX_MSIX_MAIN) : 1;
	int ret = i40e_res_pool_alloc(&pf->msix_pool, want);
	if (ret < 0) {
		PMD_DRV_LOG(ERR, "VSI MAIN %d get heap failed %d\n", vsi->seid, ret);
		// The queues are returned at once, so after a failure the caller has nothing to free but
		// the record.
		if (*queues_taken)
			(void)i40e_res_pool_free(&pf->qp_pool, vsi->base_queue);
		*queues_taken = false;
		return -1;
	}
	vsi->msix_intr = uint16_t(ret);
	vsi->nb_msix = want;
	return 0;
}

} // namespace

i40e_veb *i40e_veb_setup(i40e_pf *pf, i40e_vsi *vsi)
{
	if (pf == nullptr) {
		PMD_DRV_LOG(ERR, "veb setup failed, associated PF shouldn't null\n");
		return nullptr;
	}
	i40e_hw *hw = &pf->adapter->hw;
	auto *veb = static_cast<i40e_veb *>(ovx_zmalloc("i40e_veb", sizeof(i40e_veb), 0));
	if (veb == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate memory for veb\n");
		return nullptr;
	}
	veb->associate_vsi = vsi;
	veb->associate_pf = pf;
	TAILQ_INIT(&veb->head);
	// A null VSI asks for a floating VEB: both the uplink and the downlink are 0 and the floating
	// argument of the add command is true.
	veb->uplink_seid = vsi != nullptr ? vsi->uplink_seid : 0;
	const uint16_t downlink = vsi != nullptr ? vsi->seid : 0;
	int ret = i40e_aq_add_veb(hw, veb->uplink_seid, downlink, 0x1, vsi == nullptr, &veb->seid, false, nullptr);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Add veb failed, aq_err: %d\n", hw->aq.asq_last_rc);
		ovx_free(veb);
		return nullptr;
	}
	veb->enabled_tc = 1;
	ret = i40e_aq_get_veb_parameters(hw, veb->seid, nullptr, nullptr, &veb->stats_idx, nullptr, nullptr,
					 nullptr);
	// The VEB is already in the switch at this point, so it has to be deleted there before its
	// record is freed, or its seid would be lost.
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "Get veb statistics index failed, aq_err: %d\n", hw->aq.asq_last_rc);
		(void)i40e_aq_delete_element(hw, veb->seid, nullptr);
		ovx_free(veb);
		return nullptr;
	}
	// The VSI now sits below the new VEB. Its former uplink survives in veb->uplink_seid, from
	// which i40e_vsi_release() restores it. Storing the returned VEB in the VSI is the caller's
	// part.
	if (vsi != nullptr)
		vsi->uplink_seid = veb->seid;
	return veb;
}

int i40e_vsi_config_tc_queue_mapping(i40e_vsi *vsi, uint8_t *info, uint8_t enabled_tcmap)
{
	i40e_hw *hw = hw_of(vsi);
	if (!hw->func_caps.dcb && enabled_tcmap != 0x1) {
		PMD_INIT_LOG(ERR, "DCB is not enabled, only TC0 is supported\n");
		return -EINVAL;
	}
	if ((enabled_tcmap & ~hw->func_caps.enabled_tc_map) != 0) {
		PMD_INIT_LOG(ERR, "Enabled TC map 0x%x not applicable to HW support 0x%x\n", enabled_tcmap,
			     hw->func_caps.enabled_tc_map);
		return -EINVAL;
	}
	// Both checks come before the first write, so a refused map leaves the VSI and the property
	// buffer untouched.
	const unsigned n = tc_count(enabled_tcmap);
	vsi->enabled_tc = enabled_tcmap;

	unsigned per_tc = OVX_MIN(unsigned(vsi->nb_qps) / n, unsigned(I40E_MAX_Q_PER_TC));
	unsigned bsf = 0;
	// The queue count of a class is cut down to a power of two, as only its exponent is written.
	// With 20 queues and 3 classes, 20 / 3 is 6, bsf is 2 and 4 queues remain. Zero is kept out
	// because __builtin_clz(0) is undefined.
	if (per_tc != 0) {
		bsf = 31u - unsigned(__builtin_clz(per_tc));
		per_tc = 1u << bsf;
	}
	unsigned offset = 0;
	for (unsigned i = 0; i < I40E_MAX_TRAFFIC_CLASS; i++) {
		uint16_t word = 0;
		if (enabled_tcmap & (1u << i)) {
			// The exponent starts at bit 9 and the first queue, counted from the VSI's base, lies
			// below it. For 3 classes of 4 queues the words are 0x400, 0x404 and 0x408; classes
			// not in the map get 0.
			word = per_tc == 0 ? 0x4000 : uint16_t(bsf << 9 | offset);
			offset += per_tc;
		}
		put16(info, I40E_VSI_PROP_TC_MAPPING + 2 * i, word);
	}
	// The count shrinks to the queues really mapped, 12 of 20 in that example. A main VSI with a
	// single class keeps its full count.
	if (vsi->type != I40E_VSI_MAIN || n > 1)
		vsi->nb_qps = uint16_t(per_tc * n);

	// A VF lists its queues one by one, at most 16 entries, while the other types give only the
	// first queue of a contiguous run. The list uses nb_qps as trimmed above, so it must be built
	// after that.
	if (vsi->type == I40E_VSI_SRIOV) {
		put16(info, I40E_VSI_PROP_MAPPING_FLAGS, I40E_AQ_VSI_QUE_MAP_NONCONTIG);
		for (unsigned i = 0; i < vsi->nb_qps && i < 16; i++)
			put16(info, I40E_VSI_PROP_QUEUE_MAPPING + 2 * i, uint16_t(vsi->base_queue + i));
	} else {
		put16(info, I40E_VSI_PROP_MAPPING_FLAGS, I40E_AQ_VSI_QUE_MAP_CONTIG);
		put16(info, I40E_VSI_PROP_QUEUE_MAPPING, vsi->base_queue);
	}
	or16(info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_QUEUE_MAP_VALID);
	return 0;
}

int i40e_vsi_get_bw_config(i40e_vsi *vsi)
{
	i40e_hw *hw = hw_of(vsi);
	uint8_t bw[64] = {};
	int ret = i40e_aq_query_vsi_bw_config(hw, vsi->seid, bw, nullptr);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "VSI failed to get bandwidth configuration %u\n", hw->aq.asq_last_rc);
		return ret;
	}
	// Both queries finish before bw_info is written, so an error from either leaves the earlier
	// values in place.
	uint8_t ets[32] = {};
	ret = i40e_aq_query_vsi_ets_sla_config(hw, vsi->seid, ets, nullptr);
	if (ret != 0) {
		PMD_DRV_LOG(ERR, "VSI failed to get TC bandwdith configuration %u\n", hw->aq.asq_last_rc);
		return ret;
	}
	vsi->bw_info.bw_limit = get16(bw, 36);
	vsi->bw_info.bw_max = bw[40];
	PMD_DRV_LOG(DEBUG, "VSI bw limit:%u\n", vsi->bw_info.bw_limit);
	PMD_DRV_LOG(DEBUG, "VSI max_bw:%u\n", vsi->bw_info.bw_max);
	// The maxima are packed four bits per class, of which the lowest three are used. A word of
	// 0x52 gives 2 for class 0 and 5 for class 1.
	const uint32_t max_word = uint32_t(get16(ets, 28)) | uint32_t(get16(ets, 30)) << 16;
	for (unsigned i = 0; i < I40E_MAX_TRAFFIC_CLASS; i++) {
		vsi->bw_info.bw_ets_share_credits[i] = ets[4 + i];
		vsi->bw_info.bw_ets_credits[i] = get16(ets, 12 + 2 * i);
		vsi->bw_info.bw_ets_max[i] = uint8_t((max_word >> (4 * i)) & 0x7);
		PMD_DRV_LOG(DEBUG, "\tVSI TC%u:share credits %u\n", i, vsi->bw_info.bw_ets_share_credits[i]);
		PMD_DRV_LOG(DEBUG, "\tVSI TC%u:credits %u\n", i, vsi->bw_info.bw_ets_credits[i]);
		PMD_DRV_LOG(DEBUG, "\tVSI TC%u: max credits: %u\n", i, vsi->bw_info.bw_ets_max[i]);
	}
	return 0;
}

i40e_vsi *i40e_vsi_setup(i40e_pf *pf, i40e_vsi_type type, i40e_vsi *uplink_vsi, uint16_t user_param)
{
	i40e_hw *hw = &pf->adapter->hw;
	if (type == I40E_VSI_MAIN && uplink_vsi != nullptr) {
		PMD_DRV_LOG(ERR, "VSI setup failed, MAIN VSI uplink VSI should be NULL\n");
		return nullptr;
	}
	// A VF VSI is the one created type that may come without an uplink; it then goes below the
	// main VSI's floating VEB, so the main VSI must already be set up.
	if (type != I40E_VSI_MAIN && type != I40E_VSI_SRIOV && uplink_vsi == nullptr) {
		PMD_DRV_LOG(ERR, "VSI setup failed, VSI link shouldn't be NULL\n");
		return nullptr;
	}
	if (type == I40E_VSI_SRIOV && uplink_vsi == nullptr && pf->main_vsi->floating_veb == nullptr) {
		pf->main_vsi->floating_veb = i40e_veb_setup(pf, nullptr);
		if (pf->main_vsi->floating_veb == nullptr) {
			PMD_DRV_LOG(ERR, "VEB setup failed\n");
			return nullptr;
		}
	}
	// The first VSI created below an uplink brings the VEB into being and later ones share it. It
	// stays attached to the uplink even if a later step here fails, and the next setup finds it.
	if (uplink_vsi != nullptr && uplink_vsi->veb == nullptr) {
		uplink_vsi->veb = i40e_veb_setup(pf, uplink_vsi);
		if (uplink_vsi->veb == nullptr) {
			PMD_DRV_LOG(ERR, "VEB setup failed\n");
			return nullptr;
		}
		enable_pf_lb(pf);
	}

	auto *vsi = static_cast<i40e_vsi *>(ovx_zmalloc("i40e_vsi", sizeof(i40e_vsi), 0));
	if (vsi == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate memory for vsi\n");
		return nullptr;
	}
	TAILQ_INIT(&vsi->mac_list);
	vsi->type = type;
	vsi->adapter = pf->adapter;
	vsi->max_macaddrs = I40E_NUM_MACADDR_MAX;
	vsi->user_param = user_param;
	vsi->parent_vsi = uplink_vsi != nullptr ? uplink_vsi : pf->main_vsi;
	// The list node points back to its VSI, because release_children() walks the VEB's list and
	// needs the VSI from the node.
	vsi->sib_vsi_list.vsi = vsi;
	if (type != I40E_VSI_MAIN && type != I40E_VSI_VMDQ2 && type != I40E_VSI_SRIOV && type != I40E_VSI_FDIR) {
		PMD_DRV_LOG(ERR, "VSI: Not support other type VSI yet\n");
		ovx_free(vsi);
		return nullptr;
	}
	bool queues_taken = false;
	if (take_resources(pf, vsi, &queues_taken) != 0) {
		ovx_free(vsi);
		return nullptr;
	}
	if (type == I40E_VSI_MAIN) {
		if (setup_main(pf, vsi) != 0) {
			vsi_undo(vsi, queues_taken, true);
			return nullptr;
		}
	} else {
		i40e_vsi_context ctxt{};
		if (setup_context(pf, vsi, uplink_vsi, &ctxt) != 0) {
			vsi_undo(vsi, queues_taken, true);
			return nullptr;
		}
		if (i40e_aq_add_vsi(hw, &ctxt, nullptr) != 0) {
			PMD_DRV_LOG(ERR, "add vsi failed, aq_err=%d\n", hw->aq.asq_last_rc);
			vsi_undo(vsi, queues_taken, true);
			return nullptr;
		}
		// The add command fills in the seid and the VSI number, so the record takes its ids from
		// the context only after it succeeded.
		memcpy(vsi->info, ctxt.info, sizeof(vsi->info));
		vsi->vsi_id = ctxt.vsi_number;
		vsi->uplink_seid = uplink_vsi != nullptr ? uplink_vsi->uplink_seid : pf->main_vsi->floating_veb->seid;
		vsi->seid = ctxt.seid;
		i40e_veb *veb = uplink_vsi != nullptr ? uplink_vsi->veb : pf->main_vsi->floating_veb;
		TAILQ_INSERT_TAIL(&veb->head, &vsi->sib_vsi_list, list);
	}
	const i40e_mac_filter_info broadcast = {I40E_MAC_PERFECT_MATCH, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
	if (i40e_vsi_add_mac(vsi, &broadcast) != 0) {
		PMD_DRV_LOG(ERR, "Failed to add MACVLAN filter\n");
		// The undo runs in reverse: off the VEB's list, out of the switch, then the host's
		// resources. The main VSI skips the first two, since it was adopted and is on no list.
		if (type != I40E_VSI_MAIN) {
			i40e_veb *veb = uplink_vsi != nullptr ? uplink_vsi->veb : pf->main_vsi->floating_veb;
			TAILQ_REMOVE(&veb->head, &vsi->sib_vsi_list, list);
			(void)i40e_aq_delete_element(hw, vsi->seid, nullptr);
		}
		vsi_undo(vsi, queues_taken, true);
		return nullptr;
	}
	(void)i40e_vsi_get_bw_config(vsi);
	return vsi;
}

namespace {

/* Removes the VSI's MAC-VLAN filters from the firmware and frees its list. */
void remove_all_macvlan(i40e_vsi *vsi)
{
	unsigned vlans = 0;
	for (uint32_t w : vsi->vfta)
		vlans += unsigned(__builtin_popcount(w));
	// With no VLAN set an address still has one element, so the factor is at least 1. The product
	// is an upper bound: 3 addresses and 2 VLANs give room for 6.
	const unsigned per_mac = vsi->vlan_num == 0 ? 1 : vsi->vlan_num;
	const unsigned n = vsi->mac_num * per_mac;
	if (vlans > vsi->vlan_num) {
		PMD_DRV_LOG(ERR, "vlan number doesn't match\n");
	} else if (n != 0) {
		auto *mv = static_cast<i40e_macvlan_filter *>(ovx_zmalloc("macvlan_data", sizeof(i40e_macvlan_filter) * n, 0));
		if (mv == nullptr) {
			PMD_DRV_LOG(ERR, "failed to allocate memory\n");
		} else {
			unsigned k = 0;
			i40e_mac_filter *f;
			/* An address that ignores VLANs has one element; the others
			 * one per VLAN of the map. */
			TAILQ_FOREACH(f, &vsi->mac_list, next)
			for (unsigned id = 0; id < 4096 && k < n; id++) {
				const bool set = vsi->vfta[id / 32] & (1u << (id % 32));
				const bool bound = f->filter_type == 2 || f->filter_type == 4;
				// The condition reads as: for an address not bound to VLANs, or with no VLAN set,
				// take id 0 alone; otherwise take the ids whose bit is set. With VLANs 5 and 9, a
				// bound address yields two elements and an unbound one a single element.
				if (!bound || vsi->vlan_num == 0 ? id != 0 : !set)
					continue;
				memcpy(mv[k].macaddr, f->addr, 6);
				mv[k].filter_type = f->filter_type;
				mv[k++].vlan_id = uint16_t(id);
			}
			(void)i40e_remove_macvlan_filters(vsi, mv, int(k));
			ovx_free(mv);
		}
	}
	// The host's list is emptied whether or not the firmware part above ran.
	while (i40e_mac_filter *f = TAILQ_FIRST(&vsi->mac_list)) {
		TAILQ_REMOVE(&vsi->mac_list, f, next);
		ovx_free(f);
	}
	vsi->mac_num = 0;
}

int release_children(i40e_veb *veb)
{
	// A successful release takes the child off this list, so the head moves on by itself. A
	// failure must end the loop, because the same child could still be at the head.
	while (i40e_vsi_list *l = TAILQ_FIRST(&veb->head))
		if (i40e_vsi_release(l->vsi) != 0)
			return -1;
	return 0;
}

} // namespace

int i40e_vsi_release(i40e_vsi *vsi)
{
	if (vsi == nullptr)
		return 0;
	if (vsi->adapter == nullptr)
		return -EFAULT;
	i40e_pf *pf = pf_of(vsi);
	i40e_hw *hw = hw_of(vsi);

	// Children go before their VEB, and this recurses through VEBs below them. A child that fails
	// stops the release here, with this VSI's own filters and resources still in place.
	if (vsi->veb != nullptr) {
		if (release_children(vsi->veb) != 0)
			return -1;
		if (!TAILQ_EMPTY(&vsi->veb->head)) {
			PMD_DRV_LOG(ERR, "VEB still has VSI attached, can't remove\n");
		} else {
			i40e_veb *veb = vsi->veb;
			// The VSI gets back the uplink it had before i40e_veb_setup() put the VEB in between.
			vsi->uplink_seid = veb->uplink_seid;
			vsi->veb = nullptr;
			(void)i40e_aq_delete_element(hw, veb->seid, nullptr);
			ovx_free(veb);
		}
	}
	if (vsi->floating_veb != nullptr) {
		if (release_children(vsi->floating_veb) != 0)
			return -1;
		i40e_veb *veb = vsi->floating_veb;
		vsi->floating_veb = nullptr;
		(void)i40e_aq_delete_element(hw, veb->seid, nullptr);
		ovx_free(veb);
	}
	// The filters are removed by the VSI's seid, so this has to come before the element is deleted
	// from the switch.
	remove_all_macvlan(vsi);

	if (vsi->type != I40E_VSI_MAIN) {
		i40e_veb *veb = nullptr;
		// The range test must stand before the lookup, as the user parameter indexes the floating
		// list directly.
		if (vsi->type == I40E_VSI_SRIOV && pf->floating_veb && vsi->user_param < I40E_MAX_VF &&
		    pf->floating_veb_list[vsi->user_param])
			veb = pf->main_vsi != nullptr ? pf->main_vsi->floating_veb : nullptr;
		else if (vsi->parent_vsi != nullptr)
			veb = vsi->parent_vsi->veb;
		if (vsi->parent_vsi == nullptr || veb == nullptr) {
			PMD_DRV_LOG(ERR, "VSI's parent VSI is NULL\n");
			return -EIO;
		}
		// The list node is part of the VSI record, so it must be unlinked before the record is
		// freed. A delete command that fails is only logged and the host side is released
		// regardless.
		TAILQ_REMOVE(&veb->head, &vsi->sib_vsi_list, list);
		if (i40e_aq_delete_element(hw, vsi->seid, nullptr) != 0)
			PMD_DRV_LOG(ERR, "Failed to delete element\n");
	}
	// Mirrors take_resources(): flow director took no queues from the pool, VFs took no vectors,
	// and the main VSI in multi-driver mode uses vector 0 outside the pool.
	if (vsi->type != I40E_VSI_FDIR)
		(void)i40e_res_pool_free(&pf->qp_pool, vsi->base_queue);
	if (vsi->type != I40E_VSI_SRIOV && vsi->nb_msix != 0 &&
	    !(vsi->type == I40E_VSI_MAIN && pf->support_multi_driver))
		(void)i40e_res_pool_free(&pf->msix_pool, vsi->msix_intr);
	ovx_free(vsi);
	return 0;
}

} // namespace ovx::i40e
