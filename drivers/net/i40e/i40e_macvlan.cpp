/*
 * MAC and VLAN filters of a VSI: the addresses it accepts (its MAC list,
 * in the order they came) and the VLAN ids (its VLAN map), programmed in
 * the switch as their product, one MAC-VLAN element per (address, VLAN)
 * pair for the VLAN-bound types and one per address for the others.
 *
 *   add address A (VLAN-bound), map {0, 100} -> (A, 0), (A, 100)
 *   add VLAN 200, list {A, B}                -> (A, 200), (B, 200)
 *   remove the last VLAN                     -> every address again on VLAN 0
 *
 * The software state changes only once the whole request went through;
 * requests go out in chunks of what one admin buffer holds. Also the port
 * operations on top (addresses, VLAN filter, stripping, port VLAN, tag
 * ether types) and the double-VLAN registers of a VSI.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_filter.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

// The two match flags serve additions and removals alike; only the ignore-VLAN flag has a separate
// value for removal.
constexpr uint16_t MV_PERFECT = I40E_AQC_MACVLAN_ADD_PERFECT_MATCH, MV_HASH = I40E_AQC_MACVLAN_ADD_HASH_MATCH,
		   MV_ADD_IGNORE_VLAN = I40E_AQC_MACVLAN_ADD_IGNORE_VLAN, MV_DEL_IGNORE_VLAN = I40E_AQC_MACVLAN_DEL_IGNORE_VLAN;
// The highest id, itself allowed: ids 0 to 4095 fill 128 words of 32 bits in the VLAN map.
constexpr uint16_t VLAN_MAX = 4095;
// Also inclusive; i40e_config_qinq checks it before the id is used to pick a register.
constexpr unsigned VSI_ID_MAX = 383;
constexpr uint8_t PVLAN_TAGGED = I40E_AQ_VSI_PVLAN_MODE_TAGGED, PVLAN_UNTAGGED = I40E_AQ_VSI_PVLAN_MODE_UNTAGGED,
		  PVLAN_INSERT_PVID = I40E_AQ_VSI_PVLAN_INSERT_PVID, PVLAN_EMOD_MASK = I40E_AQ_VSI_PVLAN_EMOD_MASK,
		  PVLAN_EMOD_NOTHING = I40E_AQ_VSI_PVLAN_EMOD_NOTHING, PVLAN_EMOD_STR_BOTH = I40E_AQ_VSI_PVLAN_EMOD_STR_BOTH;
constexpr uint32_t VSI_TSR_QINQ = I40E_VSI_TSR_QINQ_CONFIG, VSI_L2TAGSTXVALID_QINQ = I40E_VSI_L2TAGSTXVALID_QINQ;
constexpr uint16_t MAC_WRITE_LAA_WOL = I40E_AQC_WRITE_TYPE_LAA_WOL;

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

// Decides how an address expands: one element for each VLAN of the map if true, a single element
// that ignores VLANs if false.
bool vlan_bound(uint32_t type)
{
	return type == OVX_MACVLAN_PERFECT_MATCH || type == OVX_MACVLAN_HASH_MATCH;
}

/* The element flags of a type; 0 for a type unknown. */
uint16_t mv_flags(uint32_t type, bool add)
{
	const uint16_t ignore = add ? MV_ADD_IGNORE_VLAN : MV_DEL_IGNORE_VLAN;
	switch (type) {
	case OVX_MAC_PERFECT_MATCH:
		return uint16_t(MV_PERFECT | ignore);
	case OVX_MACVLAN_PERFECT_MATCH:
		return MV_PERFECT;
	case OVX_MAC_HASH_MATCH:
		return uint16_t(MV_HASH | ignore);
	case OVX_MACVLAN_HASH_MATCH:
		return MV_HASH;
	default:
		// Callers take 0 as the refusal of a type, so a new type needs at least one flag set.
		return 0;
	}
}

// Compares the address alone, not the filter type, so a VSI holds an address once, under one type.
i40e_mac_filter *find_mac(i40e_vsi *vsi, const uint8_t *addr)
{
	i40e_mac_filter *f;
	TAILQ_FOREACH(f, &vsi->mac_list, next)
	if (memcmp(f->addr, addr, 6) == 0)
		return f;
	return nullptr;
}

bool vlan_set(const i40e_vsi *vsi, uint16_t id)
{
	// Id 100 is bit 4 of word 3. The id is not checked here, so callers must keep it within
	// VLAN_MAX.
	return (vsi->vfta[id / 32] >> (id % 32)) & 1;
}

/* Add or remove elements, as many as one admin buffer holds at a time. */
int macvlan_request(i40e_vsi *vsi, const i40e_macvlan_filter *filter, int total, bool add)
{
	// An empty request is an error, so a caller that may end up with no elements has to skip the
	// call.
	if (filter == nullptr || total <= 0)
		return I40E_ERR_PARAM;
	i40e_hw *hw = hw_of(vsi);
	// If the buffer holds 256 elements, a request for 600 goes out as 256, 256 and 88. Removals
	// use the same element layout as additions.
	const int per_cmd = hw->aq.asq_buf_size / int(sizeof(i40e_aqc_add_macvlan_element_data));
	auto *buf = static_cast<i40e_aqc_add_macvlan_element_data *>(
		ovx_zmalloc(add ? "macvlan_add" : "macvlan_remove", hw->aq.asq_buf_size, 0));
	if (buf == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Fail to allocate memory\n",
			add ? "i40e_add_macvlan_filters" : "i40e_remove_macvlan_filters");
		return I40E_ERR_NO_MEMORY;
	}
	int ret = 0;
	for (int done = 0; done < total && ret == 0; done += per_cmd) {
		const int n = OVX_MIN(per_cmd, total - done);
		// The buffer is reused for every chunk, so it is cleared to keep fields of the previous
		// chunk out of this one.
		memset(buf, 0, hw->aq.asq_buf_size);
		for (int i = 0; i < n && ret == 0; i++) {
			const i40e_macvlan_filter &f = filter[done + i];
			memcpy(buf[i].mac_addr, f.macaddr, 6);
			buf[i].vlan_tag = f.vlan_id;
			buf[i].flags = mv_flags(f.filter_type, add);
			// One unknown type holds back its whole chunk, as the command is sent only after the
			// chunk has been filled.
			if (buf[i].flags == 0) {
				ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver),
					add ? "%s(): Invalid MAC match type\n" : "%s(): Invalid MAC filter type\n",
					add ? "i40e_add_macvlan_filters" : "i40e_remove_macvlan_filters");
				ret = I40E_ERR_PARAM;
			}
		}
		if (ret != 0)
			break;
		// The first failing command ends the loop. Chunks accepted before it are not taken back
		// here, so an error does not mean that nothing was programmed.
		ret = add ? i40e_aq_add_macvlan(hw, vsi->seid, buf, uint16_t(n), nullptr)
			  : i40e_aq_remove_macvlan(hw, vsi->seid, buf, uint16_t(n), nullptr);
		if (ret != 0)
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver),
				add ? "%s(): Failed to add macvlan filter\n" : "%s(): Failed to remove macvlan filter\n",
				add ? "i40e_add_macvlan_filters" : "i40e_remove_macvlan_filters");
	}
	ovx_free(buf);
	return ret;
}

/* The elements of one address: one per VLAN of the map, or one. */
i40e_macvlan_filter *address_elements(i40e_vsi *vsi, const uint8_t *addr, uint32_t type, int *num, int *ret)
{
	*num = vlan_bound(type) ? vsi->vlan_num : 1;
	// The caller owns the returned array and frees it. A null return comes with the reason in ret.
	auto *mv = static_cast<i40e_macvlan_filter *>(ovx_zmalloc("macvlan_data", sizeof(i40e_macvlan_filter) * *num, 0));
	if (mv == nullptr) {
		PMD_DRV_LOG(ERR, "failed to allocate memory\n");
		*ret = I40E_ERR_NO_MEMORY;
		return nullptr;
	}
	// i40e_find_all_vlan_for_mac fills in addresses and VLAN ids but no type, so the type has to
	// be set here for every element.
	for (int i = 0; i < *num; i++) {
		memcpy(mv[i].macaddr, addr, 6);
		mv[i].filter_type = type;
	}
	*ret = vlan_bound(type) ? i40e_find_all_vlan_for_mac(vsi, mv, *num, addr) : 0;
	if (*ret != 0) {
		ovx_free(mv);
		return nullptr;
	}
	return mv;
}

/* Add or remove the elements of every VLAN-bound address for one VLAN id.
 * An address that ignores VLANs has its one element, which matches every
 * VLAN already: an element per VLAN for it would be removed with a VLAN it
 * was never added with, when the address came after the VLAN. */
int vlan_elements(i40e_vsi *vsi, uint16_t id, bool add)
{
	// Room for every address of the VSI, although the ones that ignore VLANs are dropped again
	// below. Both callers refuse a VSI without addresses first.
	auto *mv = static_cast<i40e_macvlan_filter *>(
		ovx_zmalloc("macvlan_data", sizeof(i40e_macvlan_filter) * vsi->mac_num, 0));
	if (mv == nullptr) {
		PMD_DRV_LOG(ERR, "failed to allocate memory\n");
		return I40E_ERR_NO_MEMORY;
	}
	int ret = i40e_find_all_mac_for_vlan(vsi, mv, vsi->mac_num, id);
	int n = 0;
	// Moves the VLAN-bound elements to the front in place; n never passes i, so nothing unread is
	// overwritten. With types bound, ignoring, bound, n ends at 2 and the third element sits in
	// slot 1.
	for (int i = 0; ret == 0 && i < vsi->mac_num; i++)
		if (vlan_bound(mv[i].filter_type))
			mv[n++] = mv[i];
	// If every address ignores VLANs there is nothing to program. This counts as success, and the
	// caller still updates its VLAN map.
	if (ret == 0 && n != 0)
		ret = add ? i40e_add_macvlan_filters(vsi, mv, n) : i40e_remove_macvlan_filters(vsi, mv, n);
	ovx_free(mv);
	return ret;
}

} // namespace

/* ---- requests ---- */

int i40e_add_macvlan_filters(i40e_vsi *vsi, const i40e_macvlan_filter *filter, int total)
{
	return macvlan_request(vsi, filter, total, true);
}

int i40e_remove_macvlan_filters(i40e_vsi *vsi, const i40e_macvlan_filter *filter, int total)
{
	return macvlan_request(vsi, filter, total, false);
}

int i40e_find_all_vlan_for_mac(i40e_vsi *vsi, i40e_macvlan_filter *mv, int num, const uint8_t *addr)
{
	// The array must have room for as many entries as the VSI counts VLANs.
	if (num < vsi->vlan_num)
		return I40E_ERR_PARAM;
	int i = 0;
	// Walks the whole map in rising order, so the map {0, 100} gives the elements for VLAN 0 and
	// then VLAN 100.
	for (unsigned id = 0; id <= VLAN_MAX; id++) {
		if (!vlan_set(vsi, uint16_t(id)))
			continue;
		// Reached when the map has more bits set than there are entries, which means that vlan_num
		// and the map disagree.
		if (i > num - 1) {
			PMD_DRV_LOG(ERR, "vlan number doesn't match\n");
			return I40E_ERR_PARAM;
		}
		memcpy(mv[i].macaddr, addr, 6);
		mv[i].vlan_id = uint16_t(id);
		i++;
	}
	return 0;
}

int i40e_find_all_mac_for_vlan(i40e_vsi *vsi, i40e_macvlan_filter *mv, int num, uint16_t vlan)
{
	int i = 0;
	i40e_mac_filter *f;
	TAILQ_FOREACH(f, &vsi->mac_list, next)
	{
		// The same guard for the address list: it must not be longer than the count the caller
		// sized the array with.
		if (i > num - 1) {
			PMD_DRV_LOG(ERR, "buffer number not match\n");
			return I40E_ERR_PARAM;
		}
		memcpy(mv[i].macaddr, f->addr, 6);
		// vlan_elements picks the VLAN-bound entries by this type, so it has to travel with the
		// address.
		mv[i].filter_type = f->filter_type;
		mv[i].vlan_id = vlan;
		i++;
	}
	return 0;
}

/* ---- addresses ---- */

int i40e_vsi_add_mac(i40e_vsi *vsi, const i40e_mac_filter_info *info)
{
	// An address already present is a success and keeps the type it was first added with, even if
	// info asks for another.
	if (find_mac(vsi, info->mac_addr) != nullptr)
		return 0;
	// Checked before VLAN 0 is entered in the map below, so a refused type leaves the VSI as it
	// was.
	if (mv_flags(info->filter_type, true) == 0)
		return I40E_ERR_PARAM; /* refused, nothing changes */
	if (vlan_bound(info->filter_type) && vsi->vlan_num == 0) {
		/* Filtered on VLAN 0 until it has others. */
		vsi->vfta[0] |= 1;
		// The count must match the number of bits set in the map, since address_elements sizes its
		// array by the count and fills it from the map.
		vsi->vlan_num = 1;
	}
	int num = 0, ret = 0;
	i40e_macvlan_filter *mv = address_elements(vsi, info->mac_addr, info->filter_type, &num, &ret);
	if (mv == nullptr)
		return ret;
	// The switch is programmed first; the address joins the list only if that worked.
	ret = i40e_add_macvlan_filters(vsi, mv, num);
	if (ret == 0) {
		auto *f = static_cast<i40e_mac_filter *>(ovx_zmalloc("macv_filter", sizeof(i40e_mac_filter), 0));
		if (f == nullptr) {
			PMD_DRV_LOG(ERR, "failed to allocate memory\n");
			ret = I40E_ERR_NO_MEMORY;
		} else {
			memcpy(f->addr, info->mac_addr, 6);
			f->filter_type = info->filter_type;
			// Added at the tail, which keeps the list in the order the addresses came.
			TAILQ_INSERT_TAIL(&vsi->mac_list, f, next);
			vsi->mac_num++;
		}
	}
	ovx_free(mv);
	return ret;
}

int i40e_vsi_delete_mac(i40e_vsi *vsi, const uint8_t *addr)
{
	i40e_mac_filter *f = find_mac(vsi, addr);
	if (f == nullptr)
		return I40E_ERR_PARAM;
	// With a count of 0 a VLAN-bound address would expand to no elements at all, and an empty
	// request is refused.
	if (vlan_bound(f->filter_type) && vsi->vlan_num == 0) {
		PMD_DRV_LOG(ERR, "VLAN number shouldn't be 0\n");
		return I40E_ERR_PARAM;
	}
	int num = 0, ret = 0;
	// Uses the type stored with the address, so that the removal names the same kind of elements
	// as the addition did.
	i40e_macvlan_filter *mv = address_elements(vsi, addr, f->filter_type, &num, &ret);
	if (mv == nullptr)
		return ret;
	ret = i40e_remove_macvlan_filters(vsi, mv, num);
	// If the removal fails, the entry stays in the list and the count is unchanged.
	if (ret == 0) {
		TAILQ_REMOVE(&vsi->mac_list, f, next);
		ovx_free(f);
		vsi->mac_num--;
	}
	ovx_free(mv);
	return ret;
}

/* ---- VLAN ids ---- */

void i40e_set_vlan_filter(i40e_vsi *vsi, uint16_t id, bool on)
{
	// An id out of range is dropped without a message.
	if (id > VLAN_MAX)
		return;
	if (on)
		vsi->vfta[id / 32] |= 1u << (id % 32);
	else
		vsi->vfta[id / 32] &= ~(1u << (id % 32));
	// The map is kept in every case, but the firmware hears of an id only while anti-spoofing or
	// VLAN filtering is on for the VSI, and never of VLAN 0.
	if (!(vsi->vlan_anti_spoof_on || vsi->vlan_filter_on) || id == 0)
		return;
	i40e_aqc_add_remove_vlan_element_data e{};
	e.vlan_tag = id;
	i40e_hw *hw = hw_of(vsi);
	// A failed command is only logged. The map keeps the change and callers get no sign of the
	// failure.
	if (on && i40e_aq_add_vlan(hw, vsi->seid, &e, 1, nullptr) != 0)
		PMD_DRV_LOG(ERR, "Failed to add vlan filter\n");
	if (!on && i40e_aq_remove_vlan(hw, vsi->seid, &e, 1, nullptr) != 0)
		PMD_DRV_LOG(ERR, "Failed to remove vlan filter\n");
}

int i40e_vsi_add_vlan(i40e_vsi *vsi, uint16_t id)
{
	if (vsi == nullptr || id > VLAN_MAX)
		return I40E_ERR_PARAM;
	// A repeated id must not reach the count below, or vlan_num would exceed the bits in the map.
	if (vlan_set(vsi, id))
		return 0;
	if (vsi->mac_num == 0) {
		PMD_DRV_LOG(ERR, "Error! VSI doesn't have a mac addr\n");
		return I40E_ERR_PARAM;
	}
	// The elements go first: if they fail, neither the map nor the count has been touched.
	const int ret = vlan_elements(vsi, id, true);
	if (ret != 0)
		return ret;
	i40e_set_vlan_filter(vsi, id, true);
	// i40e_set_vlan_filter changes only the map, so each caller has to adjust the count itself.
	vsi->vlan_num++;
	return 0;
}

int i40e_vsi_delete_vlan(i40e_vsi *vsi, uint16_t id)
{
	// VLAN 0 cannot be removed through here, and an id that was never added is an error, whereas
	// adding one twice is not.
	if (vsi == nullptr || id == 0 || id > VLAN_MAX || !vlan_set(vsi, id))
		return I40E_ERR_PARAM;
	if (vsi->mac_num == 0) {
		PMD_DRV_LOG(ERR, "Error! VSI doesn't have a mac addr\n");
		return I40E_ERR_PARAM;
	}
	int ret = vlan_elements(vsi, id, false);
	if (ret != 0)
		return ret;
	/* The last one goes: every address stays reachable untagged. */
	if (vsi->vlan_num == 1) {
		const int again = vlan_elements(vsi, 0, true);
		if (again != 0)
			return again;
	}
	i40e_set_vlan_filter(vsi, id, false);
	vsi->vlan_num--;
	return ret;
}

// Changes the filter type of every address by deleting them all and adding them back, as the type
// decides which elements the switch holds for an address.
int i40e_vsi_config_vlan_filter(i40e_vsi *vsi, bool on)
{
	const unsigned n = vsi->mac_num;
	// A VSI without addresses still asks for one entry, so that a null result can only mean that
	// memory ran out.
	auto *saved = static_cast<i40e_mac_filter_info *>(
		ovx_zmalloc("mac_filter_info_data", sizeof(i40e_mac_filter_info) * (n == 0 ? 1 : n), 0));
	if (saved == nullptr) {
		PMD_DRV_LOG(ERR, "failed to allocate memory\n");
		return I40E_ERR_NO_MEMORY;
	}
	unsigned i = 0;
	i40e_mac_filter *f;
	// The deletes below free the list entries, so the addresses are copied out first.
	TAILQ_FOREACH(f, &vsi->mac_list, next)
	{
		saved[i].filter_type = f->filter_type;
		memcpy(saved[i].mac_addr, f->addr, 6);
		i++;
	}
	int ret = 0;
	// All deletes come before the first add. Adding an address still in the list would return at
	// once and leave its old type in place.
	for (i = 0; i < n && ret == 0; i++)
		ret = i40e_vsi_delete_mac(vsi, saved[i].mac_addr);
	for (i = 0; i < n && ret == 0; i++) {
		// The saved type is replaced, so hash-match addresses come back as perfect-match ones.
		// They return in their saved order, which the tail insert preserves.
		saved[i].filter_type = on ? OVX_MACVLAN_PERFECT_MATCH : OVX_MAC_PERFECT_MATCH;
		ret = i40e_vsi_add_mac(vsi, &saved[i]);
	}
	if (ret != 0)
		PMD_DRV_LOG(ERR, "Update VSI failed to %s vlan filter\n", on ? "enable" : "disable");
	ovx_free(saved);
	return ret;
}

namespace {

// Sends the VSI's own copy of its properties. Callers first edit vsi->info and mark in its
// valid-sections field the part that is to take effect.
int update_vsi(i40e_vsi *vsi)
{
	i40e_vsi_context ctxt{};
	ctxt.seid = vsi->seid;
	memcpy(ctxt.info, vsi->info, sizeof(ctxt.info));
	return i40e_aq_update_vsi_params(hw_of(vsi), &ctxt, nullptr);
}

constexpr auto put16 = i40e_bufput16;

} // namespace

int i40e_vsi_config_vlan_stripping(i40e_vsi *vsi, bool on)
{
	const uint8_t mode = on ? PVLAN_EMOD_STR_BOTH : PVLAN_EMOD_NOTHING;
	uint8_t &flags = vsi->info[I40E_VSI_PROP_PORT_VLAN_FLAGS];
	const uint16_t valid = uint16_t(vsi->info[I40E_VSI_PROP_VALID_SECTIONS] | vsi->info[1] << 8);
	// The command is skipped only if the VLAN section is marked valid and already has the wanted
	// mode; without that mark the stored mode is not relied on.
	if ((valid & I40E_AQ_VSI_PROP_VLAN_VALID) && (flags & PVLAN_EMOD_MASK) == mode)
		return 0;
	// Only the mode bits change, so the port VLAN settings in the same byte survive.
	flags = uint8_t((flags & ~PVLAN_EMOD_MASK) | mode);
	// Replaces the whole field, so this update covers the VLAN section and no other.
	put16(vsi->info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_VLAN_VALID);
	const int ret = update_vsi(vsi);
	if (ret != 0)
		PMD_DRV_LOG(INFO, "Update VSI failed to %s vlan stripping\n", on ? "enable" : "disable");
	return ret;
}

int i40e_vsi_vlan_pvid_set(i40e_vsi *vsi, const i40e_vsi_vlan_pvid_info *info)
{
	if (vsi == nullptr || info == nullptr) {
		PMD_DRV_LOG(ERR, "invalid parameters\n");
		return I40E_ERR_PARAM;
	}
	uint8_t &flags = vsi->info[I40E_VSI_PROP_PORT_VLAN_FLAGS];
	uint8_t accept = 0;
	uint16_t pvid = 0;
	// A port VLAN inserts its id and sets the tagged mode. Without one the id goes back to 0 and
	// the reject settings decide.
	if (info->on) {
		pvid = info->config.pvid;
		accept = PVLAN_INSERT_PVID | PVLAN_TAGGED;
	} else {
		// The settings say what to reject while the flags say what to accept, hence the inversion:
		// rejecting only tagged frames leaves just PVLAN_UNTAGGED set.
		accept = uint8_t((info->config.reject.tagged ? 0 : PVLAN_TAGGED) |
				 (info->config.reject.untagged ? 0 : PVLAN_UNTAGGED));
	}
	put16(vsi->info, I40E_VSI_PROP_PVID, pvid);
	// Clears the three port VLAN flags before setting the new ones; the stripping mode in the same
	// byte is kept.
	flags = uint8_t((flags & ~(PVLAN_TAGGED | PVLAN_UNTAGGED | PVLAN_INSERT_PVID)) | accept);
	put16(vsi->info, I40E_VSI_PROP_VALID_SECTIONS, I40E_AQ_VSI_PROP_VLAN_VALID);
	const int ret = update_vsi(vsi);
	if (ret != 0)
		PMD_DRV_LOG(ERR, "Failed to update VSI params\n");
	return ret;
}

int i40e_config_qinq(i40e_hw *hw, i40e_vsi *vsi)
{
	const uint16_t id = vsi->vsi_id;
	if (id > VSI_ID_MAX) {
		PMD_DRV_LOG(ERR, "VSI ID exceeds the maximum\n");
		return -EINVAL;
	}
	const uint32_t tsr = rd32(hw, I40E_VSI_TSR(id));
	// Adds the double-VLAN bits to what the register holds, and writes only if one of them is
	// missing, so a repeated call sends no command.
	if ((tsr & VSI_TSR_QINQ) != VSI_TSR_QINQ &&
	    i40e_aq_debug_write_register(hw, I40E_VSI_TSR(id), tsr | VSI_TSR_QINQ, nullptr) != 0) {
		PMD_DRV_LOG(ERR, "Failed to update VSI_TSR[%d]\n", int(id));
		return -EINTR;
	}
	const uint32_t valid = rd32(hw, I40E_VSI_L2TAGSTXVALID(id));
	// Only the low byte is compared, but the write replaces the whole register, unlike the one
	// above.
	if ((valid & 0xFF) != VSI_L2TAGSTXVALID_QINQ &&
	    i40e_aq_debug_write_register(hw, I40E_VSI_L2TAGSTXVALID(id), VSI_L2TAGSTXVALID_QINQ, nullptr) != 0) {
		PMD_DRV_LOG(ERR, "Failed to update VSI_L2TAGSTXVALID[%d]\n", int(id));
		return -EINTR;
	}
	return 0;
}

/* ---- port operations ---- */

int i40e_macaddr_add(ovx_eth_dev *dev, ovx_ether_addr *mac, uint32_t index, uint32_t pool)
{
	(void)index;
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	i40e_vsi *vsi = pf->main_vsi;
	// Pool 0 is the main VSI. Pools from 1 on are VMDQ VSIs, so pool 1 is vmdq[0] and the highest
	// valid pool equals nb_cfg_vmdq_vsi.
	if (pool != 0) {
		if (!(pf->flags & I40E_FLAG_VMDQ) || pf->nb_cfg_vmdq_vsi == 0) {
			PMD_DRV_LOG(ERR, "VMDQ not %s, can't set mac to pool %u\n",
				    (pf->flags & I40E_FLAG_VMDQ) ? "configured" : "enabled", pool);
			return -ENOTSUP;
		}
		if (pool > pf->nb_cfg_vmdq_vsi) {
			PMD_DRV_LOG(ERR, "Pool number %u invalid. Max pool is %u\n", pool, unsigned(pf->nb_cfg_vmdq_vsi));
			return -EINVAL;
		}
		vsi = pf->vmdq[pool - 1].vsi;
	}
	i40e_mac_filter_info info{};
	memcpy(info.mac_addr, mac, 6);
	// The type follows the port's VLAN filter setting at the time of the call;
	// i40e_vsi_config_vlan_filter converts addresses already there when the setting is applied.
	info.filter_type = dev->data->conf.rxmode.hw_vlan_filter ? OVX_MACVLAN_PERFECT_MATCH : OVX_MAC_PERFECT_MATCH;
	if (i40e_vsi_add_mac(vsi, &info) != 0) {
		PMD_DRV_LOG(ERR, "Failed to add MACVLAN filter\n");
		// Every failure of the add, from a bad type to lack of memory, reaches the caller as
		// -ENODEV.
		return -ENODEV;
	}
	return 0;
}

void i40e_macaddr_remove(ovx_eth_dev *dev, uint32_t index)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	const uint8_t *addr = reinterpret_cast<const uint8_t *>(&dev->data->mac_addrs[index]);
	// One bit per pool, numbered as in i40e_macaddr_add: the value 0x5 removes the address from
	// the main VSI and from vmdq[1].
	const uint64_t pools = dev->data->mac_pool_sel[index];
	for (unsigned i = 0; i < 64; i++) {
		if (!(pools & (1ull << i)))
			continue;
		i40e_vsi *vsi = pf->main_vsi;
		if (i > 0) {
			if (!(pf->flags & I40E_FLAG_VMDQ) || i > pf->nb_cfg_vmdq_vsi) {
				PMD_DRV_LOG(ERR, "No VMDQ pool enabled/configured\n");
				return;
			}
			vsi = pf->vmdq[i - 1].vsi;
		}
		// The first failure ends the walk, so pools with higher numbers are not visited.
		if (i40e_vsi_delete_mac(vsi, addr) != 0) {
			PMD_DRV_LOG(ERR, "Failed to remove MACVLAN filter\n");
			return;
		}
	}
}

void i40e_set_default_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_vsi *vsi = ad->pf.main_vsi;
	const uint8_t *a = reinterpret_cast<const uint8_t *>(mac);
	static const uint8_t zero[6] = {};
	// The lowest bit of the first byte marks a group address, which cannot be a port's own; an
	// all-zero address is refused as well.
	if ((a[0] & 1) || memcmp(a, zero, 6) == 0) {
		PMD_DRV_LOG(ERR, "Tried to set invalid MAC address.\n");
		return;
	}
	// The entry is looked up by the address in pf.dev_addr, so that field has to name the address
	// currently in the filter list.
	i40e_mac_filter *f = find_mac(vsi, ad->pf.dev_addr);
	if (f == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to find filter for default mac\n");
		return;
	}
	i40e_mac_filter_info info{};
	// Copied out now because the delete below frees f.
	info.filter_type = f->filter_type;
	memcpy(info.mac_addr, a, 6);
	if (i40e_vsi_delete_mac(vsi, ad->pf.dev_addr) != 0) {
		PMD_DRV_LOG(ERR, "Failed to delete mac filter\n");
		return;
	}
	if (i40e_vsi_add_mac(vsi, &info) != 0) {
		PMD_DRV_LOG(ERR, "Failed to add mac filter\n");
		return;
	}
	// Updated only once the filters have been swapped, so that the next change looks up the right
	// entry. The result of the firmware write after it is dropped.
	memcpy(ad->pf.dev_addr, a, 6);
	(void)i40e_aq_mac_address_write(&ad->hw, MAC_WRITE_LAA_WOL, a, nullptr);
}

int i40e_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	PMD_DRV_LOG(DEBUG, " >>\n");
	i40e_vsi *vsi = adapter_of_dev(dev)->pf.main_vsi;
	// Always acts on the main VSI; VMDQ VSIs are not reached through this operation.
	return on ? i40e_vsi_add_vlan(vsi, vlan_id) : i40e_vsi_delete_vlan(vsi, vlan_id);
}

void i40e_vlan_strip_queue_set(ovx_eth_dev *, uint16_t, int)
{
	PMD_DRV_LOG(DEBUG, " >>\n"); /* stripping is the VSI's, not a queue's */
}

int i40e_vlan_pvid_set(ovx_eth_dev *dev, uint16_t pvid, int on)
{
	i40e_vsi_vlan_pvid_info info{};
	info.on = uint16_t(on ? 1 : 0);
	// Just one part of config is filled, the one that i40e_vsi_vlan_pvid_set reads for this value
	// of on.
	if (on) {
		info.config.pvid = pvid;
	} else {
		info.config.reject.tagged = dev->data->conf.txmode.hw_vlan_reject_tagged;
		info.config.reject.untagged = dev->data->conf.txmode.hw_vlan_reject_untagged;
	}
	return i40e_vsi_vlan_pvid_set(adapter_of_dev(dev)->pf.main_vsi, &info);
}

int i40e_vlan_offload_set(ovx_eth_dev *dev, int mask)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_vsi *vsi = ad->pf.main_vsi;
	const ovx_eth_rxmode &rx = dev->data->conf.rxmode;
	// Each mask bit selects a setting to apply, and its new value comes from the port
	// configuration, which has to be updated before the call.
	if (mask & OVX_ETH_VLAN_FILTER_MASK)
		(void)i40e_vsi_config_vlan_filter(vsi, rx.hw_vlan_filter);
	if (mask & OVX_ETH_VLAN_STRIP_MASK)
		(void)i40e_vsi_config_vlan_stripping(vsi, rx.hw_vlan_strip);
	if (mask & OVX_ETH_VLAN_EXTEND_MASK) {
		// The inner type is accepted only while hw_vlan_extend is set, which holds in this branch.
		// Turning the setting off leaves both tag types as they are.
		if (rx.hw_vlan_extend) {
			(void)i40e_aq_set_port_parameters(&ad->hw, vsi->seid, false, true, true, nullptr);
			(void)i40e_vlan_tpid_set(dev, OVX_ETH_VLAN_TYPE_OUTER, 0x8100);
			(void)i40e_vlan_tpid_set(dev, OVX_ETH_VLAN_TYPE_INNER, 0x8100);
		} else {
			(void)i40e_aq_set_port_parameters(&ad->hw, vsi->seid, false, true, false, nullptr);
		}
	}
	// Results of the steps above are dropped, so the caller sees success in every case.
	return 0;
}

namespace {

#define TPID_REG_LOG(level, fmt, ...)                                                     \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, \
		"i40e_vlan_tpid_set_by_registers" __VA_OPT__(, ) __VA_ARGS__)

/* The tag ether type in GL_SWT_L2TAGCTRL through the firmware's debug access. */
int tpid_by_registers(i40e_hw *hw, bool outer, bool qinq, uint16_t tpid)
{
	// Register 2 takes the outer tag in double-VLAN mode. Register 3 takes the inner tag, or the
	// only tag when that mode is off.
	const unsigned idx = qinq && outer ? 2 : 3;
	uint64_t old = 0;
	if (i40e_aq_debug_read_register(hw, I40E_GL_SWT_L2TAGCTRL(idx), &old, nullptr) != 0) {
		TPID_REG_LOG(ERR, "Fail to debug read from I40E_GL_SWT_L2TAGCTRL[%d]\n", int(idx));
		return -EIO;
	}
	TPID_REG_LOG(DEBUG, "Debug read from I40E_GL_SWT_L2TAGCTRL[%d]: 0x%08lx\n", int(idx), (unsigned long)old);
	// Only the ether type is replaced; the low 16 bits are carried over from the value just read.
	const uint64_t v = uint64_t(tpid) << I40E_GL_SWT_L2TAGCTRL_ETHERTYPE_SHIFT | (old & 0xFFFF);
	// Skipping an equal value spares a write to a register that all ports share.
	if (v == old) {
		TPID_REG_LOG(DEBUG, "No need to write\n");
		return 0;
	}
	if (i40e_aq_debug_write_register(hw, I40E_GL_SWT_L2TAGCTRL(idx), v, nullptr) != 0) {
		TPID_REG_LOG(ERR, "Fail to debug write to I40E_GL_SWT_L2TAGCTRL[%d]\n", int(idx));
		return -EIO;
	}
	TPID_REG_LOG(DEBUG, "Global register 0x%08x is changed with value 0x%08x\n",
		     unsigned(I40E_GL_SWT_L2TAGCTRL(idx)), uint32_t(v));
	return 0;
}

} // namespace

int i40e_vlan_tpid_set(ovx_eth_dev *dev, ovx_vlan_type type, uint16_t tpid)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	const bool qinq = dev->data->conf.rxmode.hw_vlan_extend;
	const bool outer = type == OVX_ETH_VLAN_TYPE_OUTER;
	// The outer type is always accepted, the inner one only in double-VLAN mode, since a single
	// tag counts as outer.
	if (!outer && !(type == OVX_ETH_VLAN_TYPE_INNER && qinq)) {
		PMD_DRV_LOG(ERR, "Unsupported vlan type.\n");
		return -EINVAL;
	}
	// The setting reaches beyond this port, so it is refused when the device may be shared with
	// other drivers.
	if (ad->pf.support_multi_driver) {
		PMD_DRV_LOG(ERR, "Setting TPID is not supported.\n");
		return -ENOTSUP;
	}
	int ret = 0;
	if (hw->flags & I40E_HW_FLAG_802_1AD_CAPABLE) {
		// The same split as in tpid_by_registers: first_tag is for the outer tag in double-VLAN
		// mode, second_tag for the inner or single one.
		if (qinq && outer)
			hw->first_tag = tpid;
		else
			hw->second_tag = tpid;
		// The tag types are not arguments; they are set in hw beforehand, so the assignment has to
		// come before this call.
		ret = i40e_aq_set_switch_config(hw, 0, 0, nullptr);
		if (ret != 0) {
			PMD_DRV_LOG(ERR, "Set switch config failed aq_err: %d\n", int(hw->aq.asq_last_rc));
			ret = -EIO;
		}
	} else {
		ret = tpid_by_registers(hw, outer, qinq, tpid);
	}
	/* The register is every port's. */
	PMD_GLOBAL_CHANGE("support TPID configuration");
	return ret;
}

} // namespace ovx::i40e
