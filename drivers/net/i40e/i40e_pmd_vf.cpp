/*
 * The PF application's controls of its VFs (ovx_pmd_i40e.h): spoof
 * checks, addresses and filters, VLAN tagging, insertion, stripping and
 * filtering, receive modes, loop-back, link notices and statistics, each
 * on the VSI the PF host made for the VF, through its stored properties
 * and the update-VSI command or through MAC-VLAN and VLAN filters.
 */
#include <errno.h>
#include <string.h>

#include "i40e_pf_host.h"
#include "i40e_pmd_api.h"
#include "i40e_register.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_filter.h"
#include "ovx_malloc.h"
#include "ovx_pmd_i40e.h"

namespace ovx::i40e {

// Finds the port, VF and VSI of a request, collects them in an api_ctx, and then changes that VSI.
// Settings kept in the VSI's properties are edited in vsi->info, marked through the valid-sections
// word and sent by api_update_vsi. Address and VLAN settings go through the MAC list, the vfta
// bitmap and the hardware filters built from them. Spoof checks, VLAN filtering and loop-back
// share the same VLAN filters, so vlan_anti_spoof_on and vlan_filter_on together tell whether
// these are loaded. The look-ups have to succeed before other members of the context are used.
constexpr uint16_t VLAN_ID_MAX = 4095;

// The order matters: the port number is checked before it indexes the device array, and the driver
// before dev_private is cast to this driver's adapter. On failure pf and hw are left as they were,
// null in a fresh api_ctx.
int api_port(uint16_t port, api_ctx *c)
{
	if (!ovx_eth_dev_is_valid_port(port))
		return -ENODEV;
	c->dev = &ovx_eth_devices[port];
	if (!is_i40e_supported(c->dev))
		return -ENOTSUP;
	c->ad = static_cast<i40e_adapter *>(c->dev->data->dev_private);
	c->pf = &c->ad->pf;
	c->hw = &c->ad->hw;
	return 0;
}

int api_port_vf(uint16_t port, uint16_t vf_id, api_ctx *c, const char *fn, const char *bad_vf, bool need_vsi)
{
	const int ret = api_port(port, c);
	return ret != 0 ? ret : api_vf(vf_id, c, fn, bad_vf, need_vsi);
}

// Needs c->pf, so api_port has to succeed first. With need_vsi false the call can return 0 with
// c->vsi null, and the caller must test it before use.
int api_vf(uint16_t vf_id, api_ctx *c, const char *fn, const char *bad_vf, bool need_vsi)
{
	if (vf_id >= c->pf->vf_num || c->pf->vfs == nullptr) {
		if (bad_vf != nullptr)
			API_LOG(fn, "%s\n", bad_vf);
		return -EINVAL;
	}
	c->vf = &c->pf->vfs[vf_id];
	c->vsi = c->vf->vsi;
	if (need_vsi && c->vsi == nullptr) {
		API_LOG(fn, "Invalid VSI.\n");
		return -EINVAL;
	}
	return 0;
}

bool sriov_on(const api_ctx *c, const char *fn)
{
	if (c->hw->func_caps.sr_iov && c->pf->vf_num != 0 && c->pf->vf_nb_qps != 0)
		return true;
	if (fn != nullptr)
		API_LOG(fn, "SRIOV is not enabled or no queue.\n");
	return false;
}

// Properties are stored low byte first whatever the host's byte order: bytes 0x34, 0x12 read as
// 0x1234.
uint16_t prop16(const i40e_vsi *vsi, unsigned off)
{
	return uint16_t(vsi->info[off] | vsi->info[off + 1] << 8);
}

// Changes the stored copy alone; the firmware sees it when api_update_vsi runs.
void put_prop16(i40e_vsi *vsi, unsigned off, uint16_t v)
{
	vsi->info[off] = uint8_t(v);
	vsi->info[off + 1] = uint8_t(v >> 8);
}

// Sends the whole stored property block. The valid-sections word in it tells the firmware which
// parts to apply, so callers set that word first.
int api_update_vsi(i40e_vsi *vsi, const char *fn)
{
	i40e_vsi_context ctxt{};
	ctxt.seid = vsi->seid;
	memcpy(ctxt.info, vsi->info, sizeof(ctxt.info));
	if (i40e_aq_update_vsi_params(hw_of(vsi), &ctxt, nullptr) != 0) {
		API_LOG(fn, "Failed to update VSI params\n");
		return -ENOTSUP;
	}
	return 0;
}

/* Every VLAN id but 0 of the VSI's map into (or out of) the hardware. */
int api_vlan_filters(i40e_vsi *vsi, bool add, const char *fn)
{
	for (uint16_t id = 1; id <= VLAN_ID_MAX; id++) {
		// The map holds 32 ids per word: id 100 is bit 4 of vfta[3].
		if ((vsi->vfta[id / 32] & (1u << (id % 32))) == 0)
			continue;
		i40e_aqc_add_remove_vlan_element_data e{};
		e.vlan_tag = id;
		const int ret = add ? i40e_aq_add_vlan(hw_of(vsi), vsi->seid, &e, 1, nullptr)
				    : i40e_aq_remove_vlan(hw_of(vsi), vsi->seid, &e, 1, nullptr);
		// Stops at the first failure; ids handled before it stay added or removed.
		if (ret != 0) {
			API_LOG(fn, "Failed to add/rm vlan filter\n");
			return ret;
		}
	}
	return 0;
}

namespace {

// Bit 0 of word 0 is left out because VLAN 0 may be in the map just to give MAC filters an entry,
// as mac_filters does.
bool has_vlans(const i40e_vsi *vsi)
{
	for (unsigned i = 0; i < 128; i++)
		if ((vsi->vfta[i] & (i == 0 ? ~1u : ~0u)) != 0)
			return true;
	return false;
}

// These types match on address and VLAN together, so such a filter needs one hardware element per
// VLAN of the VSI.
bool vlan_bound(uint32_t type)
{
	return type == OVX_MACVLAN_PERFECT_MATCH || type == OVX_MACVLAN_HASH_MATCH;
}

/* The elements of one listed MAC filter: the address alone, or once per VLAN. */
i40e_macvlan_filter *filter_elements(i40e_vsi *vsi, const i40e_mac_filter *f, int *num, int *err, const char *fn)
{
	*num = vlan_bound(f->filter_type) ? vsi->vlan_num : 1;
	if (*num == 0) {
		API_LOG(fn, "VLAN number shouldn't be 0\n");
		*err = I40E_ERR_PARAM;
		return nullptr;
	}
	// On success the array passes to the caller, who has to free it.
	auto *mv = static_cast<i40e_macvlan_filter *>(ovx_zmalloc("macvlan", sizeof(i40e_macvlan_filter) * *num, 0));
	if (mv == nullptr) {
		API_LOG(fn, "failed to allocate memory\n");
		*err = I40E_ERR_NO_MEMORY;
		return nullptr;
	}
	// *err is written here only for VLAN-bound types; in the other case it keeps the caller's
	// value, which therefore has to be 0 on entry.
	if (vlan_bound(f->filter_type))
		*err = i40e_find_all_vlan_for_mac(vsi, mv, *num, f->addr);
	else
		memcpy(mv[0].macaddr, f->addr, 6);
	for (int i = 0; i < *num; i++)
		mv[i].filter_type = f->filter_type;
	if (*err != 0) {
		ovx_free(mv);
		return nullptr;
	}
	return mv;
}

// Loads or unloads the hardware elements of the listed filters without touching mac_list itself,
// so a removal can be followed by an add that restores the same filters. The first failure ends
// the walk.
int mac_filters(i40e_vsi *vsi, bool add, const char *fn)
{
	i40e_mac_filter *f;
	TAILQ_FOREACH(f, &vsi->mac_list, next)
	{
		// With no VLAN in the map a VLAN-bound filter would expand to no elements, so VLAN 0 is
		// entered first and gives it one.
		if (add && vlan_bound(f->filter_type) && vsi->vlan_num == 0) {
			vsi->vfta[0] |= 1;
			vsi->vlan_num = 1;
		}
		int num = 0, ret = 0;
		i40e_macvlan_filter *mv = filter_elements(vsi, f, &num, &ret, fn);
		if (mv == nullptr)
			return ret;
		ret = add ? i40e_add_macvlan_filters(vsi, mv, num) : i40e_remove_macvlan_filters(vsi, mv, num);
		ovx_free(mv);
		if (ret != 0)
			return ret;
	}
	return 0;
}

/* Loop-back of one VSI: the filters come out while its switch section changes. */
int set_vsi_loopback(i40e_vsi *vsi, bool on, const char *fn)
{
	if (vsi == nullptr)
		return -EINVAL;
	if (hw_of(vsi)->aq.fw_maj_ver < 5) {
		API_LOG(fn, "FW < v5.0, cannot enable loopback\n");
		return -ENOTSUP;
	}
	const uint16_t sw = prop16(vsi, I40E_VSI_PROP_SWITCH_ID);
	// The stored flag counts only while the switch section is marked valid. Another setter, such
	// as a spoof check, puts its own section in that word, and the next loop-back call then runs
	// in full even if the state is the same.
	if ((prop16(vsi, I40E_VSI_PROP_VALID_SECTIONS) & I40E_AQ_VSI_PROP_SWITCH_VALID) &&
	    ((sw & I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB) != 0) == on)
		return 0;
	int ret = mac_filters(vsi, false, fn);
	if (ret != 0) {
		API_LOG(fn, "Failed to remove MAC filters.\n");
		return ret;
	}
	// VLAN filters are in the hardware while either feature is on. The answer is kept so that the
	// filters taken out here are the ones put back at the end.
	const bool vlans = vsi->vlan_anti_spoof_on || vsi->vlan_filter_on;
	if (vlans && (ret = api_vlan_filters(vsi, false, fn)) != 0) {
		API_LOG(fn, "Failed to remove VLAN filters.\n");
		return ret;
	}
	put_prop16(vsi, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_SWITCH_VALID);
	put_prop16(vsi, I40E_VSI_PROP_SWITCH_ID,
		   on ? uint16_t(sw | I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB) : uint16_t(sw & ~I40E_AQ_VSI_SW_ID_FLAG_ALLOW_LB));
	if ((ret = api_update_vsi(vsi, fn)) != 0)
		return ret;
	if ((ret = mac_filters(vsi, true, fn)) != 0)
		return ret;
	if (vlans)
		ret = api_vlan_filters(vsi, true, fn);
	return ret;
}

/* The port, SR-IOV (-ENODEV, logged when asked), then the VF and its VSI. */
int port_sriov_vf(uint16_t port, uint16_t vf_id, api_ctx *c, const char *fn, bool log_sriov)
{
	const int ret = api_port(port, c);
	if (ret != 0)
		return ret;
	// Tested before the VF number, so a port with no VFs gives -ENODEV and not -EINVAL.
	if (!sriov_on(c, log_sriov ? fn : nullptr))
		return -ENODEV;
	return api_vf(vf_id, c, fn, "Invalid VF ID.", true);
}

// The null test comes first and keeps the validation from reading through a null pointer.
int mac_check(const ovx_ether_addr *mac)
{
	return mac == nullptr || i40e_validate_mac_addr(mac->addr_bytes) != 0 ? -EINVAL : 0;
}

} // namespace

} // namespace ovx::i40e

using namespace ovx::i40e;

int ovx_pmd_i40e_ping_vfs(uint16_t port, uint16_t vf)
{
	api_ctx c;
	const int ret = api_port_vf(port, vf, &c, __func__, "Invalid argument.", false);
	// The VSI was not asked for, so c.vsi may be null here; the notice is given the device and the
	// VF instead.
	if (ret == 0)
		i40e_notify_vf_link_status(c.dev, c.vf);
	return ret;
}

int ovx_pmd_i40e_set_vf_mac_anti_spoof(uint16_t port, uint16_t vf_id, uint8_t on)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid argument.", true);
	if (ret != 0)
		return ret;
	// A reference into the stored properties: assigning to sec below changes what api_update_vsi
	// sends.
	uint8_t &sec = c.vsi->info[I40E_VSI_PROP_SEC_FLAGS];
	// Skips the command only if the security section is the one marked valid and the flag already
	// matches.
	if ((prop16(c.vsi, I40E_VSI_PROP_VALID_SECTIONS) & I40E_AQ_VSI_PROP_SECURITY_VALID) &&
	    ((sec & I40E_AQ_VSI_SEC_FLAG_ENABLE_MAC_CHK) != 0) == (on != 0))
		return 0;
	// Replaces the whole word, so the update applies to the security section and no other.
	put_prop16(c.vsi, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_SECURITY_VALID);
	sec = on ? uint8_t(sec | I40E_AQ_VSI_SEC_FLAG_ENABLE_MAC_CHK) : uint8_t(sec & ~I40E_AQ_VSI_SEC_FLAG_ENABLE_MAC_CHK);
	return api_update_vsi(c.vsi, __func__);
}

int ovx_pmd_i40e_set_vf_vlan_anti_spoof(uint16_t port, uint16_t vf_id, uint8_t on)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid argument.", true);
	if (ret != 0)
		return ret;
	if (c.vsi->vlan_anti_spoof_on == (on != 0))
		return 0;
	c.vsi->vlan_anti_spoof_on = on != 0;
	// While VLAN filtering is on, the filters are already loaded and have to stay, so they are
	// added or removed only when it is off.
	if (!c.vsi->vlan_filter_on && api_vlan_filters(c.vsi, on != 0, __func__) != 0) {
		API_LOG(__func__, "Failed to add/remove VLAN filters.\n");
		return -ENOTSUP;
	}
	uint8_t &sec = c.vsi->info[I40E_VSI_PROP_SEC_FLAGS];
	put_prop16(c.vsi, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_SECURITY_VALID);
	sec = on ? uint8_t(sec | I40E_AQ_VSI_SEC_FLAG_ENABLE_VLAN_CHK)
		 : uint8_t(sec & ~I40E_AQ_VSI_SEC_FLAG_ENABLE_VLAN_CHK);
	return api_update_vsi(c.vsi, __func__);
}

int ovx_pmd_i40e_set_tx_loopback(uint16_t port, uint8_t on)
{
	api_ctx c;
	const int ret = api_port(port, &c);
	if (ret != 0)
		return ret;
	if (set_vsi_loopback(c.pf->main_vsi, on != 0, __func__) != 0)
		return -ENOTSUP;
	// A VF without a VSI makes set_vsi_loopback return -EINVAL, which ends the call with -ENOTSUP.
	// VSIs changed before that keep the new setting.
	for (uint16_t i = 0; c.pf->vfs != nullptr && i < c.pf->vf_num; i++)
		if (set_vsi_loopback(c.pf->vfs[i].vsi, on != 0, __func__) != 0)
			return -ENOTSUP;
	return 0;
}

// Common body of the two exported setters; they pass their own __func__ so that messages carry the
// name the application called.
static int vf_promisc(uint16_t port, uint16_t vf_id, uint8_t on, bool unicast, const char *fn)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, fn, "Invalid argument.", true);
	if (ret != 0)
		return ret;
	ret = unicast ? i40e_aq_set_vsi_unicast_promiscuous(c.hw, c.vsi->seid, on != 0, nullptr, true)
		      : i40e_aq_set_vsi_multicast_promiscuous(c.hw, c.vsi->seid, on != 0, nullptr);
	if (ret != 0) {
		API_LOG(fn, "Failed to set %s promiscuous mode\n", unicast ? "unicast" : "multicast");
		return -ENOTSUP;
	}
	return 0;
}

int ovx_pmd_i40e_set_vf_unicast_promisc(uint16_t port, uint16_t vf_id, uint8_t on)
{
	return vf_promisc(port, vf_id, on, true, __func__);
}

int ovx_pmd_i40e_set_vf_multicast_promisc(uint16_t port, uint16_t vf_id, uint8_t on)
{
	return vf_promisc(port, vf_id, on, false, __func__);
}

int ovx_pmd_i40e_set_vf_mac_addr(uint16_t port, uint16_t vf_id, ovx_ether_addr *mac_addr)
{
	if (mac_check(mac_addr) != 0)
		return -EINVAL;
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, nullptr, false);
	if (ret != 0)
		return ret;
	// The address is stored on the VF even when it has no VSI, and the call then ends with
	// success.
	memcpy(c.vf->mac_addr, mac_addr->addr_bytes, 6);
	if (c.vsi == nullptr)
		return 0;
	i40e_mac_filter *f, *next;
	for (f = TAILQ_FIRST(&c.vsi->mac_list); f != nullptr; f = next) {
		// The next entry is fetched first because deleting the address can take f off the list.
		next = TAILQ_NEXT(f, next);
		// A failed delete is logged as a warning; the walk goes on and the call still returns 0.
		if (i40e_vsi_delete_mac(c.vsi, f->addr) != 0)
			ovx_log(OVX_LOG_WARNING, uint32_t(i40e_logtype_driver), "%s(): Delete MAC failed\n", __func__);
	}
	return 0;
}

int ovx_pmd_i40e_add_vf_mac_addr(uint16_t port, uint16_t vf_id, ovx_ether_addr *mac_addr)
{
	if (mac_check(mac_addr) != 0)
		return -EINVAL;
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, nullptr, true);
	if (ret != 0)
		return ret;
	i40e_mac_filter_info info{};
	// This type is VLAN-bound, so the address is matched together with the VSI's VLANs.
	info.filter_type = OVX_MACVLAN_PERFECT_MATCH;
	memcpy(info.mac_addr, mac_addr->addr_bytes, 6);
	if (i40e_vsi_add_mac(c.vsi, &info) != 0) {
		API_LOG(__func__, "Failed to add MAC filter.\n");
		return -1;
	}
	return 0;
}

int ovx_pmd_i40e_query_vfid_by_mac(uint16_t port, const ovx_ether_addr *vf_mac)
{
	api_ctx c;
	const int ret = api_port(port, &c);
	if (ret != 0)
		return ret;
	if (vf_mac == nullptr || c.pf->vfs == nullptr)
		return -EINVAL;
	// The first match wins, and its index is the VF id. Zero is a valid answer, so callers test
	// for a negative result to see failure.
	for (uint16_t i = 0; i < c.pf->vf_num; i++)
		if (memcmp(c.pf->vfs[i].mac_addr, vf_mac->addr_bytes, 6) == 0)
			return i;
	return -EINVAL;
}

int ovx_pmd_i40e_set_vf_vlan_stripq(uint16_t port, uint16_t vf, uint8_t on)
{
	api_ctx c;
	int ret = api_port_vf(port, vf, &c, __func__, "Invalid argument.", false);
	if (ret != 0)
		return ret;
	// Checked here instead of through need_vsi, so a missing VSI returns -EINVAL without a
	// message.
	if (c.vsi == nullptr)
		return -EINVAL;
	if (i40e_vsi_config_vlan_stripping(c.vsi, on != 0) != 0) {
		API_LOG(__func__, "Failed to set VLAN stripping!\n");
		return -ENOTSUP;
	}
	return 0;
}

int ovx_pmd_i40e_set_vf_vlan_insert(uint16_t port, uint16_t vf_id, uint16_t vlan_id)
{
	// Comes before the argument check so that a bad port gives -ENODEV even when the VLAN id is
	// bad too.
	if (!ovx_eth_dev_is_valid_port(port))
		return -ENODEV;
	if (vlan_id > VLAN_ID_MAX) {
		API_LOG(__func__, "Invalid VLAN ID.\n");
		return -EINVAL;
	}
	api_ctx c;
	const int ret = port_sriov_vf(port, vf_id, &c, __func__, false);
	if (ret != 0)
		return ret;
	put_prop16(c.vsi, I40E_VSI_PROP_PVID, vlan_id);
	put_prop16(c.vsi, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_VLAN_VALID);
	uint8_t &fl = c.vsi->info[I40E_VSI_PROP_PORT_VLAN_FLAGS];
	// VLAN 0 turns insertion off: the stored PVID becomes 0 and the insert flag is cleared. Other
	// flags in the byte are kept.
	fl = vlan_id != 0 ? uint8_t(fl | I40E_AQ_VSI_PVLAN_INSERT_PVID) : uint8_t(fl & ~I40E_AQ_VSI_PVLAN_INSERT_PVID);
	return api_update_vsi(c.vsi, __func__);
}

int ovx_pmd_i40e_set_vf_broadcast(uint16_t port, uint16_t vf_id, uint8_t on)
{
	if (!ovx_eth_dev_is_valid_port(port))
		return -ENODEV;
	if (on > 1) {
		API_LOG(__func__, "on should be 0 or 1.\n");
		return -EINVAL;
	}
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid VF ID.", false);
	if (ret != 0)
		return ret;
	// Here the VF number is checked before SR-IOV, so on a port with no VFs the answer is -EINVAL.
	if (!sriov_on(&c, __func__))
		return -ENODEV;
	if (c.vsi == nullptr) {
		API_LOG(__func__, "Invalid VSI.\n");
		return -EINVAL;
	}
	static const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	if (on) {
		i40e_mac_filter_info info{};
		info.filter_type = OVX_MACVLAN_PERFECT_MATCH;
		memcpy(info.mac_addr, bcast, 6);
		ret = i40e_vsi_add_mac(c.vsi, &info);
	} else {
		ret = i40e_vsi_delete_mac(c.vsi, bcast);
	}
	// I40E_ERR_PARAM from the add or delete is accepted and the call reports success.
	if (ret != 0 && ret != I40E_ERR_PARAM) {
		API_LOG(__func__, "Failed to set VSI broadcast\n");
		return -ENOTSUP;
	}
	return 0;
}

int ovx_pmd_i40e_set_vf_vlan_tag(uint16_t port, uint16_t vf_id, uint8_t on)
{
	if (!ovx_eth_dev_is_valid_port(port))
		return -ENODEV;
	if (on > 1) {
		API_LOG(__func__, "on should be 0 or 1.\n");
		return -EINVAL;
	}
	api_ctx c;
	const int ret = port_sriov_vf(port, vf_id, &c, __func__, true);
	if (ret != 0)
		return ret;
	put_prop16(c.vsi, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_VLAN_VALID);
	uint8_t &fl = c.vsi->info[I40E_VSI_PROP_PORT_VLAN_FLAGS];
	// Both mode bits are cleared before one is set, so the earlier mode does not stay in the byte
	// next to the new one.
	fl = uint8_t((fl & ~(I40E_AQ_VSI_PVLAN_MODE_TAGGED | I40E_AQ_VSI_PVLAN_MODE_UNTAGGED)) |
		     (on ? I40E_AQ_VSI_PVLAN_MODE_TAGGED : I40E_AQ_VSI_PVLAN_MODE_UNTAGGED));
	return api_update_vsi(c.vsi, __func__);
}

static int vf_vlan_one(i40e_vsi *vsi, uint16_t vlan_id, bool on, const char *fn)
{
	i40e_hw *hw = hw_of(vsi);
	if (on) {
		// The first VLAN turns filtering on: VLAN promiscuous mode goes off, and ids already in
		// the map are loaded unless the anti-spoof check has loaded them. Later VLANs skip this.
		if (!vsi->vlan_filter_on) {
			vsi->vlan_filter_on = true;
			(void)i40e_aq_set_vsi_vlan_promisc(hw, vsi->seid, false, nullptr);
			if (!vsi->vlan_anti_spoof_on)
				(void)api_vlan_filters(vsi, true, fn);
		}
		return i40e_vsi_add_vlan(vsi, vlan_id);
	}
	const int ret = i40e_vsi_delete_vlan(vsi, vlan_id);
	// Once the last id other than 0 is gone, filtering goes off and VLAN promiscuous mode comes
	// back, so the VF receives tagged frames again.
	if (ret == 0 && !has_vlans(vsi)) {
		vsi->vlan_filter_on = false;
		(void)i40e_aq_set_vsi_vlan_promisc(hw, vsi->seid, true, nullptr);
	}
	return ret;
}

int ovx_pmd_i40e_set_vf_vlan_filter(uint16_t port, uint16_t vlan_id, uint64_t vf_mask, uint8_t on)
{
	api_ctx c;
	int ret = api_port(port, &c);
	if (ret != 0)
		return ret;
	if (vlan_id == 0 || vlan_id > VLAN_ID_MAX) {
		API_LOG(__func__, "Invalid VLAN ID.\n");
		return -EINVAL;
	}
	if (vf_mask == 0) {
		API_LOG(__func__, "No VF.\n");
		return -EINVAL;
	}
	if (on > 1) {
		API_LOG(__func__, "on is should be 0 or 1.\n");
		return -EINVAL;
	}
	if (!sriov_on(&c, __func__))
		return -ENODEV;
	// The mask has 64 bits, and shifting 1ull by 64 or more is undefined, so the loops stop there.
	// Bits for VFs the port doesn't have are ignored: with 4 VFs, mask 0x15 selects VFs 0 and 2.
	const uint16_t n = c.pf->vf_num < 64 ? c.pf->vf_num : 64;
	/* Every selected VF first: one between resets has no VSI to change. */
	for (uint16_t i = 0; i < n; i++)
		if ((vf_mask & (1ull << i)) && (c.pf->vfs == nullptr || c.pf->vfs[i].vsi == nullptr)) {
			API_LOG(__func__, "Invalid VSI.\n");
			return -EINVAL;
		}
	for (uint16_t i = 0; i < n; i++) {
		if ((vf_mask & (1ull << i)) == 0)
			continue;
		// The first failure ends the call; VFs handled before it keep their change.
		if (vf_vlan_one(c.pf->vfs[i].vsi, vlan_id, on != 0, __func__) != 0) {
			API_LOG(__func__, "Failed to set VF VLAN filter, on = %d\n", on);
			return -ENOTSUP;
		}
	}
	return 0;
}

int ovx_pmd_i40e_get_vf_stats(uint16_t port, uint16_t vf_id, ovx_eth_stats *stats)
{
	api_ctx c;
	const int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid VF ID.", true);
	// A look-up error takes precedence over a null stats pointer, which gives -EINVAL.
	if (ret != 0 || stats == nullptr)
		return ret != 0 ? ret : -EINVAL;
	// Refreshes the counters first, as the sums below read the VSI's stored set. Members of stats
	// not assigned here keep the caller's values.
	i40e_update_vsi_stats(c.vsi);
	const i40e_eth_stat_set &s = c.vsi->eth_stats;
	stats->ipackets = s.rx_unicast + s.rx_multicast + s.rx_broadcast;
	stats->opackets = s.tx_unicast + s.tx_multicast + s.tx_broadcast;
	stats->ibytes = s.rx_bytes;
	stats->obytes = s.tx_bytes;
	stats->ierrors = s.rx_discards;
	stats->oerrors = s.tx_errors + s.tx_discards;
	return 0;
}

int ovx_pmd_i40e_reset_vf_stats(uint16_t port, uint16_t vf_id)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid VF ID.", true);
	if (ret != 0)
		return ret;
	// The reset works through the base of the counters: with offset_loaded cleared, the update run
	// right after takes the present hardware values as the new starting point.
	c.vsi->offset_loaded = false;
	i40e_update_vsi_stats(c.vsi);
	return 0;
}
