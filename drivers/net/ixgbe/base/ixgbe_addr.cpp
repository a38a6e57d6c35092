/*
 * Receive-address entries with their pool bits, the secondary unicast list
 * and its overflow into unicast promiscuous mode, the multicast hash table
 * and its shadow, the unicast hash table, the VLAN filter table, the
 * 64-slot VLAN pool table and per-pool anti-spoofing.
 */
#include "ixgbe_api.h"
#include "ixgbe_common.h"

// Programs the address and VLAN filters by register writes, with bookkeeping in hw->addr_filter
// and hw->mac. ixgbe_init_rx_addrs_generic has to run before the unicast list update, because it
// sets rar_used to 1 and so reserves entry 0 for the station. Receive entries and pool bits are
// tied together: setting an entry also sets its pool, and losing the last pool clears a secondary
// entry. Multicast addresses are hashed into a shadow in memory, which is then copied to the
// device. VLAN changes enter through ixgbe_set_vfta_generic, which also updates the pool table
// when virtualisation is on.
s32 ixgbe_validate_mac_addr(u8 *mac_addr)
{
	// Bit 0 of the first byte marks a group address, so multicast and broadcast are both refused
	// as a station address.
	if (mac_addr[0] & 0x01)
		return IXGBE_STATUS_INVALID_MAC_ADDR;
	for (u32 i = 0; i < 6; i++)
		if (mac_addr[i])
			return IXGBE_STATUS_OK;
	return IXGBE_STATUS_INVALID_MAC_ADDR;
}

namespace {

u32 ixgbe_ral_of(const u8 *addr)
{
	// Byte 0 lands in the low bits: 00:1B:21:3C:4D:5E gives 0x3C211B00 here and 0x5E4D from
	// ixgbe_rah_of. The casts come before the shifts so that a top byte of 0x80 or more does not
	// overflow a signed int.
	return (u32)addr[0] | ((u32)addr[1] << 8) | ((u32)addr[2] << 16) | ((u32)addr[3] << 24);
}

u32 ixgbe_rah_of(const u8 *addr) { return (u32)addr[4] | ((u32)addr[5] << 8); }

} // namespace

s32 ixgbe_set_rar_generic(struct ixgbe_hw *hw, u32 index, u8 *addr, u32 vmdq, u32 enable_addr)
{
	if (index >= hw->mac.rar_count)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	(void)ixgbe_set_vmdq(hw, index, vmdq);
	u32 rah = IXGBE_READ_REG(hw, IXGBE_RAH(index));
	// The high register also holds bits that are not part of the address. Those in IXGBE_RAH_KEEP
	// survive, and the old address bytes are replaced.
	rah = (rah & IXGBE_RAH_KEEP) | ixgbe_rah_of(addr);
	if (enable_addr)
		rah |= IXGBE_RAH_AV;
	/* The low word first: the entry turns valid with the high one. */
	IXGBE_WRITE_REG(hw, IXGBE_RAL(index), ixgbe_ral_of(addr));
	IXGBE_WRITE_REG(hw, IXGBE_RAH(index), rah);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_clear_rar_generic(struct ixgbe_hw *hw, u32 index)
{
	if (index >= hw->mac.rar_count)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	const u32 rah = IXGBE_READ_REG(hw, IXGBE_RAH(index));
	IXGBE_WRITE_REG(hw, IXGBE_RAL(index), 0);
	IXGBE_WRITE_REG(hw, IXGBE_RAH(index), rah & IXGBE_RAH_KEEP);
	(void)ixgbe_clear_vmdq(hw, index, IXGBE_CLEAR_VMDQ_ALL);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_init_rx_addrs_generic(struct ixgbe_hw *hw)
{
	// A multicast or all-zero hw->mac.addr is not usable, so it is filled in from the device. A
	// valid one is taken as an override and written to entry 0.
	if (ixgbe_validate_mac_addr(hw->mac.addr) != IXGBE_STATUS_OK)
		(void)ixgbe_get_mac_addr(hw, hw->mac.addr);
	else
		(void)ixgbe_set_rar(hw, 0, hw->mac.addr, 0, IXGBE_RAH_AV);
	(void)ixgbe_clear_vmdq(hw, 0, IXGBE_CLEAR_VMDQ_ALL);

	hw->addr_filter.uc_overflow = 0;
	// rar_used is the index of the next free entry, and entry 0 is already taken by the station.
	hw->addr_filter.rar_used = 1;
	for (u32 i = 1; i < hw->mac.rar_count; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_RAL(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_RAH(i), 0);
	}

	hw->addr_filter.mc_hash_count = 0;
	// Written without the MFE bit, so multicast filtering stays off until a list with at least one
	// address is loaded.
	IXGBE_WRITE_REG(hw, IXGBE_MCSTCTRL, (u32)hw->mac.mc_filter_type);
	for (u32 i = 0; i < hw->mac.mc_table_size; i++)
		IXGBE_WRITE_REG(hw, IXGBE_MC_TABLE(i), 0);
	(void)ixgbe_init_uta_tables(hw);
	return IXGBE_STATUS_OK;
}

void ixgbe_add_uc_addr(struct ixgbe_hw *hw, u8 *addr, u32 vmdq)
{
	// When the table is full the address is only counted, not stored. With 128 entries and
	// rar_used starting at 1, 130 addresses fill entries 1 to 127 and leave uc_overflow at 3.
	if (hw->addr_filter.rar_used < hw->mac.rar_count) {
		(void)ixgbe_set_rar(hw, hw->addr_filter.rar_used, addr, vmdq, IXGBE_RAH_AV);
		hw->addr_filter.rar_used++;
	} else {
		hw->addr_filter.uc_overflow++;
	}
}

s32 ixgbe_update_uc_addr_list_generic(struct ixgbe_hw *hw, u8 *addr_list, u32 addr_count, ixgbe_mc_addr_itr next)
{
	const u32 old_promisc = hw->addr_filter.uc_overflow;
	// Leaves out the station's entry. If rar_used were 0 this would wrap to a huge value, and the
	// rar_count test in the loop below is what stops it.
	const u32 uc_addr_in_use = hw->addr_filter.rar_used - 1;
	hw->addr_filter.rar_used = 1;
	hw->addr_filter.uc_overflow = 0;

	/* Never past the table, whatever the bookkeeping says. */
	for (u32 i = 0; i < uc_addr_in_use && 1 + i < hw->mac.rar_count; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_RAL(1 + i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_RAH(1 + i), 0);
	}
	for (u32 i = 0; i < addr_count; i++) {
		u32 vmdq = 0;
		// The iterator gets the address of addr_list, so it moves the cursor itself and also
		// supplies the pool for this address.
		u8 *addr = next(hw, &addr_list, &vmdq);
		ixgbe_add_uc_addr(hw, addr, vmdq);
	}

	if (hw->addr_filter.user_promisc)
		return IXGBE_STATUS_OK;
	// FCTRL is touched only when the overflow state changes between none and some. An update that
	// overflows both before and after leaves it alone.
	if (hw->addr_filter.uc_overflow && !old_promisc)
		IXGBE_WRITE_REG(hw, IXGBE_FCTRL, IXGBE_READ_REG(hw, IXGBE_FCTRL) | IXGBE_FCTRL_UPE);
	else if (!hw->addr_filter.uc_overflow && old_promisc)
		IXGBE_WRITE_REG(hw, IXGBE_FCTRL, IXGBE_READ_REG(hw, IXGBE_FCTRL) & ~IXGBE_FCTRL_UPE);
	return IXGBE_STATUS_OK;
}

// Picks 12 bits out of the last two address bytes, with mc_filter_type choosing which. For bytes
// 0x4D and 0x5E, type 0 gives 0x5E4 and type 3 gives 0xE4D. The type must match the one written to
// MCSTCTRL, or the device would look up different bits.
u32 ixgbe_mta_vector(struct ixgbe_hw *hw, u8 *mc_addr)
{
	u32 vector;
	switch (hw->mac.mc_filter_type) {
	case 0:
		vector = ((u32)mc_addr[4] >> 4) | ((u32)mc_addr[5] << 4);
		break;
	case 1:
		vector = ((u32)mc_addr[4] >> 3) | ((u32)mc_addr[5] << 5);
		break;
	case 2:
		vector = ((u32)mc_addr[4] >> 2) | ((u32)mc_addr[5] << 6);
		break;
	case 3:
		vector = (u32)mc_addr[4] | ((u32)mc_addr[5] << 8);
		break;
	default:
		IXGBE_ASSERT(0);
	}
	// Types 1 to 3 shift bits beyond the twelfth, and the mask drops them.
	return vector & 0xFFF;
}

void ixgbe_set_mta(struct ixgbe_hw *hw, u8 *mc_addr)
{
	const u32 vector = ixgbe_mta_vector(hw, mc_addr);
	hw->addr_filter.mc_hash_count++;
	// The upper 7 bits select the word and the lower 5 the bit: vector 0x5E4 sets bit 4 of word
	// 47. Addresses with the same hash share a bit, yet each one still adds to mc_hash_count.
	hw->mac.mc_table_shadow[(vector >> 5) & 0x7F] |= 1u << (vector & 0x1F);
}

namespace {
/* The shadow holds 128 words: a larger table size would read past it. */
u32 ixgbe_mc_words(struct ixgbe_hw *hw)
{
	const u32 n = hw->mac.mc_table_size;
	const u32 max = sizeof(hw->mac.mc_table_shadow) / sizeof(hw->mac.mc_table_shadow[0]);
	return n < max ? n : max;
}
} // namespace

s32 ixgbe_update_mc_addr_list_generic(struct ixgbe_hw *hw, u8 *mc_addr_list, u32 mc_addr_count,
				      ixgbe_mc_addr_itr next, bool clear)
{
	hw->addr_filter.mc_addr_count = mc_addr_count;
	hw->addr_filter.mc_hash_count = 0;
	// Without clear, the bits of earlier lists stay set and the new addresses are added to them.
	if (clear)
		memset(hw->mac.mc_table_shadow, 0, sizeof(hw->mac.mc_table_shadow));
	for (u32 i = 0; i < mc_addr_count; i++) {
		u32 vmdq = 0;
		ixgbe_set_mta(hw, next(hw, &mc_addr_list, &vmdq));
	}
	for (u32 i = 0; i < ixgbe_mc_words(hw); i++)
		IXGBE_WRITE_REG(hw, IXGBE_MC_TABLE(i), hw->mac.mc_table_shadow[i]);
	if (hw->addr_filter.mc_hash_count)
		IXGBE_WRITE_REG(hw, IXGBE_MCSTCTRL, (u32)hw->mac.mc_filter_type | IXGBE_MCSTCTRL_MFE);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_enable_mc_generic(struct ixgbe_hw *hw)
{
	if (hw->addr_filter.mc_hash_count)
		IXGBE_WRITE_REG(hw, IXGBE_MCSTCTRL, (u32)hw->mac.mc_filter_type | IXGBE_MCSTCTRL_MFE);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_disable_mc_generic(struct ixgbe_hw *hw)
{
	// Only the enable bit is dropped. The hash table and mc_hash_count stay, so
	// ixgbe_enable_mc_generic can turn filtering on again without a new list.
	if (hw->addr_filter.mc_hash_count)
		IXGBE_WRITE_REG(hw, IXGBE_MCSTCTRL, (u32)hw->mac.mc_filter_type);
	return IXGBE_STATUS_OK;
}

// Returns the index of the entry used, not a plain status. An address already present gains the
// new pool: if it sits in entry 3 for pool 1, inserting it for pool 5 returns 3 with both pools
// set.
s32 ixgbe_insert_mac_addr_generic(struct ixgbe_hw *hw, u8 *addr, u32 vmdq)
{
	const u32 want_ral = ixgbe_ral_of(addr);
	const u32 want_rah = ixgbe_rah_of(addr);
	// rar_count is never a valid index, so it stands for no gap found.
	u32 first_empty = hw->mac.rar_count;
	u32 rar = 0;
	// rar_used_top is the upper limit of the entries in use, so the search need not read the whole
	// table.
	for (; rar < hw->mac.rar_used_top; rar++) {
		const u32 rah = IXGBE_READ_REG(hw, IXGBE_RAH(rar));
		if (!(rah & IXGBE_RAH_AV) && first_empty == hw->mac.rar_count)
			first_empty = rar;
		else if ((rah & 0xFFFF) == want_rah && IXGBE_READ_REG(hw, IXGBE_RAL(rar)) == want_ral)
			break;
	}

	if (rar < hw->mac.rar_used_top) {
		(void)ixgbe_set_vmdq(hw, rar, vmdq);
	} else if (first_empty != hw->mac.rar_count) {
		// Gaps are reused before the table grows, which keeps later searches short.
		rar = first_empty;
		(void)ixgbe_set_rar(hw, rar, addr, vmdq, IXGBE_RAH_AV);
	} else if (hw->mac.rar_used_top < hw->mac.rar_count) {
		rar = hw->mac.rar_used_top++;
		(void)ixgbe_set_rar(hw, rar, addr, vmdq, IXGBE_RAH_AV);
	} else {
		return IXGBE_STATUS_INVALID_MAC_ADDR;
	}
	/* Entry 0 belongs to the station: the pool given takes it, not pool 0. */
	if (rar == 0)
		(void)ixgbe_clear_vmdq(hw, 0, 0);
	return (s32)rar;
}

s32 ixgbe_set_vmdq_generic(struct ixgbe_hw *hw, u32 rar, u32 vmdq)
{
	if (rar >= hw->mac.rar_count)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	if (vmdq < 32) {
		// The bit is added to those already set, so one address can serve several pools. Pool 37
		// goes to bit 5 of the high word.
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar), IXGBE_READ_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar)) | (1u << vmdq));
	} else {
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar),
				IXGBE_READ_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar)) | (1u << (vmdq % 32)));
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_clear_vmdq_generic(struct ixgbe_hw *hw, u32 rar, u32 vmdq)
{
	if (rar >= hw->mac.rar_count)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	u32 lo = IXGBE_READ_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar));
	u32 hi = IXGBE_READ_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar));
	// With no pool bits left there is nothing to do. This exit also ends the loop between
	// ixgbe_clear_rar_generic and this function, as each asks for the other's work.
	if (!lo && !hi)
		return IXGBE_STATUS_OK;
	if (vmdq == IXGBE_CLEAR_VMDQ_ALL) {
		if (lo) {
			IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar), 0);
			lo = 0;
		}
		if (hi) {
			IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar), 0);
			hi = 0;
		}
	} else if (vmdq < 32) {
		lo &= ~(1u << vmdq);
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar), lo);
	} else {
		hi &= ~(1u << (vmdq % 32));
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar), hi);
	}
	// lo and hi were kept in step with the writes above, so they show what remains without another
	// read.
	if (lo || hi)
		return IXGBE_STATUS_OK;
	/* No pool takes the address any more: the entry goes, but never the
	 * station's or the storage MAC's. */
	if (rar != 0 && rar != hw->mac.san_rar_index)
		(void)ixgbe_clear_rar(hw, rar);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_set_vmdq_san_mac_generic(struct ixgbe_hw *hw, u32 vmdq)
{
	const u32 rar = hw->mac.san_rar_index;
	if (vmdq < 32) {
		// Both words are written outright, not merged, so the storage MAC belongs to exactly one
		// pool. Pool 40 sets bit 8 of the high word and clears the low one.
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar), 1u << vmdq);
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar), 0);
	} else {
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_LO(rar), 0);
		IXGBE_WRITE_REG(hw, IXGBE_MAC_POOL_SEL_HI(rar), 1u << (vmdq - 32));
	}
	return IXGBE_STATUS_OK;
}

s32 ixgbe_init_uta_tables_generic(struct ixgbe_hw *hw)
{
	for (u32 i = 0; i < 128; i++)
		IXGBE_WRITE_REG(hw, IXGBE_UC_TABLE(i), 0);
	return IXGBE_STATUS_OK;
}

// Slot 0 is reserved for VLAN 0 and is not searched, which lets 0 mean no free slot in
// first_empty. The search runs downwards, so a new VLAN takes the highest free slot. With
// vlvf_bypass only an existing match is returned.
s32 ixgbe_find_vlvf_slot(struct ixgbe_hw *hw, u32 vlan, bool vlvf_bypass)
{
	if (vlan == 0)
		return 0;
	const u32 want = vlan | IXGBE_VLAN_POOL_FILTER_VALID;
	s32 first_empty = 0;
	for (u32 slot = IXGBE_VLAN_POOL_ENTRIES - 1; slot > 0; slot--) {
		const u32 v = IXGBE_READ_REG(hw, IXGBE_VLAN_POOL_FILTER(slot));
		if (v == want)
			return (s32)slot;
		if (!first_empty && !v && !vlvf_bypass)
			first_empty = (s32)slot;
	}
	return first_empty ? first_empty : IXGBE_STATUS_NO_SPACE;
}

constexpr u32 IXGBE_MAX_VLAN = 4095;
constexpr u32 IXGBE_MAX_POOL = 63;

s32 ixgbe_set_vfta_generic(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass)
{
	if (vlan > IXGBE_MAX_VLAN || vind > IXGBE_MAX_POOL)
		return IXGBE_STATUS_PARAM;
	const u32 regidx = vlan / 32;
	u32 vfta_delta = 1u << (vlan % 32);
	const u32 vfta = IXGBE_READ_REG(hw, IXGBE_VLAN_TABLE(regidx));
	/* Flip the bit only if it does not already say what is asked. */
	vfta_delta &= vlan_on ? ~vfta : vfta;
	const u32 new_vfta = vfta ^ vfta_delta;

	if (IXGBE_READ_REG(hw, IXGBE_VT_CONTROL) & IXGBE_VT_CONTROL_ENABLE) {
		// vfta_delta goes by pointer because the callee zeroes it when other pools still need the
		// VLAN, which then suppresses the table write below.
		const s32 ret = ixgbe_set_vlvf_generic(hw, vlan, vind, vlan_on, &vfta_delta, new_vfta, vlvf_bypass);
		if (ret != IXGBE_STATUS_OK && !vlvf_bypass)
			return ret;
	}
	if (vfta_delta)
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(regidx), new_vfta);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_set_vlvf_generic(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, u32 *vfta_delta, u32 vfta,
			   bool vlvf_bypass)
{
	if (vlan > IXGBE_MAX_VLAN || vind > IXGBE_MAX_POOL)
		return IXGBE_STATUS_PARAM;
	if (!(IXGBE_READ_REG(hw, IXGBE_VT_CONTROL) & IXGBE_VT_CONTROL_ENABLE))
		return IXGBE_STATUS_OK;

	const s32 slot = ixgbe_find_vlvf_slot(hw, vlan, vlvf_bypass);
	if (slot < 0)
		return slot;
	// Each slot has two bitmap words, one per 32 pools. Slot 5 and pool 40 give word 11, bit 8,
	// and word ^ 1 is the other half, word 10.
	const u32 word = 2 * (u32)slot + vind / 32;
	u32 bits = IXGBE_READ_REG(hw, IXGBE_VLAN_POOL_BITMAP(word));
	bits |= 1u << (vind % 32);

	if (!vlan_on) {
		// The bit was set just above, so this XOR surely clears it, whatever the register held
		// before.
		bits ^= 1u << (vind % 32);
		const u32 other = IXGBE_READ_REG(hw, IXGBE_VLAN_POOL_BITMAP(word ^ 1));
		if (!bits && !other) {
			/* The last pool: the VLAN table first, then the slot. */
			if (*vfta_delta)
				IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(vlan / 32), vfta);
			IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_FILTER(slot), 0);
			IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_BITMAP(word), 0);
			return IXGBE_STATUS_OK;
		}
		/* Other pools still take the VLAN: it stays in the table. */
		*vfta_delta = 0;
	}
	// The pools are written before the filter, so a new slot does not become valid with an empty
	// bitmap.
	IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_BITMAP(word), bits);
	IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_FILTER(slot), IXGBE_VLAN_POOL_FILTER_VALID | vlan);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_clear_vfta_generic(struct ixgbe_hw *hw)
{
	for (u32 i = 0; i < hw->mac.vlan_table_size; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(i), 0);
	for (u32 s = 0; s < IXGBE_VLAN_POOL_ENTRIES; s++) {
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_FILTER(s), 0);
		// Both halves of the slot's pool bitmap are cleared, so a VLAN placed here later does not
		// inherit old pools.
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_BITMAP(2 * s), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_POOL_BITMAP(2 * s + 1), 0);
	}
	return IXGBE_STATUS_OK;
}

void ixgbe_set_mac_anti_spoofing(struct ixgbe_hw *hw, bool enable, int vf)
{
	if (hw->mac.type == IXGBE_MAC_82598)
		return;
	// Eight pools share one register: vf 10 is bit 2 of register 1.
	const u32 reg = IXGBE_PF_VF_SPOOF((u32)vf / 8);
	const u32 bit = 1u << ((u32)vf % 8);
	const u32 v = IXGBE_READ_REG(hw, reg);
	IXGBE_WRITE_REG(hw, reg, enable ? v | bit : v & ~bit);
}

void ixgbe_set_vlan_anti_spoofing(struct ixgbe_hw *hw, bool enable, int vf)
{
	if (hw->mac.type == IXGBE_MAC_82598)
		return;
	const u32 reg = IXGBE_PF_VF_SPOOF((u32)vf / 8);
	// The VLAN bits sit in the same register as the MAC bits, moved up by the shift, so the read
	// and merge below keep the MAC setting intact.
	const u32 bit = 1u << (IXGBE_SPOOF_VLANAS_SHIFT + (u32)vf % 8);
	const u32 v = IXGBE_READ_REG(hw, reg);
	IXGBE_WRITE_REG(hw, reg, enable ? v | bit : v & ~bit);
}
