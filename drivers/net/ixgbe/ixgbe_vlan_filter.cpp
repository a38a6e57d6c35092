/*
 * The physical function's receive addresses and modes, VLAN filtering and
 * stripping, and transmit rate limits. The hardware layer owns the
 * receive-address and multicast tables; the VLAN filter table, the strip
 * bits and the unicast hash table keep shadows in the private record that
 * outlive a hardware reset (start writes the first two back).
 */
#include "ixgbe_vlan_filter.h"

#include <errno.h>
#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_rxtx.h"
#include "ovx_bus_pci.h"

namespace ovx::ixgbe {

namespace {

// A stripped tag no longer sits in the packet, so PKT_RX_VLAN_STRIPPED accompanies PKT_RX_VLAN; a
// queue with stripping off gets PKT_RX_VLAN alone.
constexpr uint64_t RX_VLAN_STRIPPED_FLAGS = PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED;

} // namespace

// Touches software state only; the caller writes the queue's register itself. The bitmap and the
// live queue have separate bounds, so a queue that is not set up yet still gets its strip bit
// recorded. Queue 70, for example, is bit 6 of strip_bits[1].
void ixgbe_queue_strip_record(ovx_eth_dev *dev, uint16_t queue, bool on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	if (queue < IXGBE_MAX_RX_QUEUE_NUM) {
		const uint64_t bit = uint64_t(1) << (queue % 64);
		if (on)
			ad->strip_bits[queue / 64] |= bit;
		else
			ad->strip_bits[queue / 64] &= ~bit;
	}
	if (queue < dev->data->nb_rx_queues && dev->data->rx_queues != nullptr) {
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[queue]);
		if (rxq != nullptr)
			rxq->vlan_flags = on ? RX_VLAN_STRIPPED_FLAGS : PKT_RX_VLAN;
	}
}

namespace {

ovx_pci_device *pci_of(const ovx_eth_dev *dev)
{
	return OVX_DEV_TO_PCI(dev->device);
}

/* A hardware-layer status as the port's result. */
int port_result(s32 status)
{
	return status == IXGBE_STATUS_OK ? 0 : -EIO;
}

bool is_x550_family(const ixgbe_hw *hw)
{
	return hw->mac.type == IXGBE_MAC_X550 || hw->mac.type == IXGBE_MAC_X550EM_X ||
	       hw->mac.type == IXGBE_MAC_X550EM_A;
}

/* Bit 30 of a receive queue's descriptor control, and the record's strip
 * bit and VLAN flags after it. */
void set_queue_strip(ovx_eth_dev *dev, uint16_t queue, u32 reg_index, bool on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	// The third argument of IXGBE_RMW_REG is the mask to clear and the fourth the mask to set, so
	// the other bits of RXDCTL keep their values.
	IXGBE_RMW_REG(&ad->hw, IXGBE_RXDCTL(reg_index), on ? 0 : IXGBE_RXDCTL_VME, on ? IXGBE_RXDCTL_VME : 0);
	ixgbe_queue_strip_record(dev, queue, on);
}

// The 82598 has one strip bit for the whole port, in VLNCTRL. Later MACs have one in each queue's
// RXDCTL, so there the queues are walked and those not set up yet are skipped.
void strip_all(ovx_eth_dev *dev, bool on)
{
	ixgbe_hw *hw = hw_of(dev);
	if (hw->mac.type == IXGBE_MAC_82598) {
		IXGBE_RMW_REG(hw, IXGBE_VLNCTRL, on ? 0 : IXGBE_VLNCTRL_VME, on ? IXGBE_VLNCTRL_VME : 0);
		return;
	}
	for (uint16_t i = 0; i < dev->data->nb_rx_queues; i++) {
		auto *rxq = static_cast<ixgbe_rx_queue *>(dev->data->rx_queues[i]);
		if (rxq != nullptr)
			set_queue_strip(dev, i, rxq->reg_index, on);
	}
}

/* The VLAN ether type of receive and transmit. */
void set_vlan_ether_type(ixgbe_hw *hw, uint16_t tpid)
{
	// Receive takes the ether type from the low half of VLNCTRL, transmit from the high half of
	// DMATXCTL. Both are written so that the two directions recognise the same tag.
	IXGBE_RMW_REG(hw, IXGBE_VLNCTRL, IXGBE_VLNCTRL_VET, tpid);
	IXGBE_RMW_REG(hw, IXGBE_DMATXCTL, 0xFFFFu << IXGBE_DMATXCTL_VT_SHIFT, u32(tpid) << IXGBE_DMATXCTL_VT_SHIFT);
}

/* The 12-bit hash of a unicast address for the unicast table array. */
u32 uta_vector(const ixgbe_hw *hw, const uint8_t *a)
{
	// The filter type picks which 12 bits of the last two address bytes count. With a[4] = 0x12
	// and a[5] = 0x34, type 0 gives 0x341, type 1 0x682, type 2 0xD04 and type 3 0x412, after the
	// final mask drops the bits above 12.
	u32 v;
	switch (hw->mac.mc_filter_type) {
	case 0:
		v = (a[4] >> 4) | (u32(a[5]) << 4);
		break;
	case 1:
		v = (a[4] >> 3) | (u32(a[5]) << 5);
		break;
	case 2:
		v = (a[4] >> 2) | (u32(a[5]) << 6);
		break;
	case 3:
		v = a[4] | (u32(a[5]) << 8);
		break;
	default:
		v = 0;
		break;
	}
	return v & 0xFFF;
}

} // namespace

/* ---- receive addresses ---- */

int ixgbe_add_rar(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t index, uint32_t pool)
{
	return port_result(ixgbe_set_rar(hw_of(dev), index, mac_addr->addr_bytes, pool, 1));
}

void ixgbe_remove_rar(ovx_eth_dev *dev, uint32_t index)
{
	(void)ixgbe_clear_rar(hw_of(dev), index);
}

// Entry 0 holds the port's own address. VFs use pools 0 to max_vfs - 1, so max_vfs is the PF's
// pool; without VFs that is pool 0. Failures of either step are not reported.
void ixgbe_set_default_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac_addr)
{
	ixgbe_hw *hw = hw_of(dev);
	(void)ixgbe_clear_rar(hw, 0);
	(void)ixgbe_set_rar(hw, 0, mac_addr->addr_bytes, pci_of(dev)->max_vfs, 1);
}

// Callback for the hardware layer's multicast update. It advances the caller's pointer by six
// bytes with no end check, so the count given with the list must match its length.
u8 *ixgbe_dev_addr_list_itr(ixgbe_hw *, u8 **mc_addr_ptr, u32 *vmdq)
{
	u8 *addr = *mc_addr_ptr;
	*vmdq = 0;
	*mc_addr_ptr = addr + OVX_ETHER_ADDR_LEN;
	return addr;
}

int ixgbe_dev_set_mc_addr_list(ovx_eth_dev *dev, ovx_ether_addr *mc_addr_set, uint32_t nb_mc_addr)
{
	u8 *list = mc_addr_set != nullptr ? mc_addr_set->addr_bytes : nullptr;
	// A null set goes on as a null list and needs a count of 0, because the iterator does not
	// check the pointer. The final true asks for the old table to be cleared first, so the new
	// list replaces the old one.
	return port_result(ixgbe_update_mc_addr_list(hw_of(dev), list, nb_mc_addr, ixgbe_dev_addr_list_itr, true));
}

/* ---- receive modes ---- */

void ixgbe_dev_promiscuous_enable(ovx_eth_dev *dev)
{
	IXGBE_RMW_REG(hw_of(dev), IXGBE_FCTRL, 0, IXGBE_FCTRL_UPE | IXGBE_FCTRL_MPE);
}

// MPE serves both promiscuous and all-multicast mode. It is put back when all-multicast is still
// on; otherwise leaving promiscuous mode would end that mode too.
void ixgbe_dev_promiscuous_disable(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	u32 fctrl = IXGBE_READ_REG(hw, IXGBE_FCTRL) & ~(IXGBE_FCTRL_UPE | IXGBE_FCTRL_MPE);
	if (dev->data->all_multicast)
		fctrl |= IXGBE_FCTRL_MPE;
	IXGBE_WRITE_REG(hw, IXGBE_FCTRL, fctrl);
}

void ixgbe_dev_allmulticast_enable(ovx_eth_dev *dev)
{
	IXGBE_RMW_REG(hw_of(dev), IXGBE_FCTRL, 0, IXGBE_FCTRL_MPE);
}

void ixgbe_dev_allmulticast_disable(ovx_eth_dev *dev)
{
	// Promiscuous mode still needs MPE, so the bit stays set until ixgbe_dev_promiscuous_disable
	// drops it.
	if (dev->data->promiscuous)
		return;
	IXGBE_RMW_REG(hw_of(dev), IXGBE_FCTRL, IXGBE_FCTRL_MPE, 0);
}

/* ---- unicast hash table ---- */

int ixgbe_uc_hash_table_set(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint8_t on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	if (hw->mac.type < IXGBE_MAC_82599)
		return -ENOTSUP;
	const u32 vector = uta_vector(hw, mac_addr->addr_bytes);
	// The upper seven bits of the vector pick the word and the lower five the bit: 0x341 is bit 1
	// of word 26.
	const u32 idx = (vector >> 5) & 0x7F;
	const u32 bit = 1u << (vector & 0x1F);
	const bool set = on != 0;
	// Repeating a request must not move in_use, which counts set bits and not addresses; two
	// addresses with the same vector share one bit.
	if (((ad->uta.shadow[idx] & bit) != 0) == set)
		return 0;
	u32 word = IXGBE_READ_REG(hw, IXGBE_UC_TABLE(idx));
	if (set) {
		word |= bit;
		ad->uta.shadow[idx] |= bit;
		ad->uta.in_use++;
	} else {
		word &= ~bit;
		ad->uta.shadow[idx] &= ~bit;
		ad->uta.in_use--;
	}
	IXGBE_WRITE_REG(hw, IXGBE_UC_TABLE(idx), word);
	u32 mcstctrl = u32(hw->mac.mc_filter_type) & IXGBE_MCSTCTRL_MO_MASK;
	// The hash filter is enabled only while at least one bit is counted in in_use, so this follows
	// the count update above.
	if (ad->uta.in_use != 0)
		mcstctrl |= IXGBE_MCSTCTRL_MFE;
	IXGBE_WRITE_REG(hw, IXGBE_MCSTCTRL, mcstctrl);
	return 0;
}

int ixgbe_uc_all_hash_table_set(ovx_eth_dev *dev, uint8_t on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	if (hw->mac.type < IXGBE_MAC_82599)
		return -ENOTSUP;
	const u32 v = on ? 0xFFFFFFFFu : 0;
	for (u32 i = 0; i < IXGBE_MAX_UTA; i++) {
		ad->uta.shadow[i] = v;
		IXGBE_WRITE_REG(hw, IXGBE_UC_TABLE(i), v);
	}
	return 0;
}

/* ---- VLANs ---- */

int ixgbe_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	// 4096 VLAN ids fill 128 words of 32 bits. VLAN 100 is bit 4 of word 3; id bits above the
	// twelfth are dropped by the mask.
	const u32 idx = (vlan_id >> 5) & 0x7F;
	const u32 bit = 1u << (vlan_id & 0x1F);
	u32 vfta = IXGBE_READ_REG(hw, IXGBE_VLAN_TABLE(idx));
	if (on)
		vfta |= bit;
	else
		vfta &= ~bit;
	IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(idx), vfta);
	// The shadow takes the whole word just written, which ixgbe_vlan_hw_filter_enable later writes
	// back.
	ad->vlan_shadow[idx] = vfta;
	return 0;
}

int ixgbe_vlan_tpid_set(ovx_eth_dev *dev, ovx_vlan_type vlan_type, uint16_t tpid)
{
	ixgbe_hw *hw = hw_of(dev);
	// The mode is read from the hardware, so it follows what ixgbe_vlan_offload_set last
	// programmed. With double VLAN on, the outer type goes to EXVET and the inner one to the
	// normal ether type registers. With it off there is a single tag, which counts as the outer
	// one, and setting an inner type is refused.
	const bool double_vlan = (IXGBE_READ_REG(hw, IXGBE_DMATXCTL) & IXGBE_DMATXCTL_GDV) != 0;
	switch (vlan_type) {
	case OVX_ETH_VLAN_TYPE_INNER:
		if (!double_vlan)
			return -ENOTSUP;
		set_vlan_ether_type(hw, tpid);
		return 0;
	case OVX_ETH_VLAN_TYPE_OUTER:
		if (double_vlan)
			IXGBE_WRITE_REG(hw, IXGBE_EXVET, u32(tpid) << IXGBE_EXVET_VET_EXT_SHIFT);
		else
			set_vlan_ether_type(hw, tpid);
		return 0;
	default:
		return -EINVAL;
	}
}

void ixgbe_vlan_strip_queue_set(ovx_eth_dev *dev, uint16_t queue, int on)
{
	if (hw_of(dev)->mac.type == IXGBE_MAC_82598) {
		PMD_NAMED_LOG(NOTICE, on ? "ixgbe_vlan_hw_strip_enable" : "ixgbe_vlan_hw_strip_disable",
			      "82598EB not support queue level hw strip\n");
		return;
	}
	/* The class passes configured queues only; a queue the driver has
	 * no record of yet is mapped to its own register. */
	u32 reg_index = queue;
	if (queue < dev->data->nb_rx_queues && dev->data->rx_queues != nullptr) {
		const auto *rxq = static_cast<const ixgbe_rx_queue *>(dev->data->rx_queues[queue]);
		if (rxq != nullptr)
			reg_index = rxq->reg_index;
	}
	set_queue_strip(dev, queue, reg_index, on != 0);
}

void ixgbe_vlan_hw_strip_enable_all(ovx_eth_dev *dev)
{
	strip_all(dev, true);
}

void ixgbe_vlan_hw_strip_disable_all(ovx_eth_dev *dev)
{
	strip_all(dev, false);
}

void ixgbe_vlan_hw_filter_enable(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	// Clearing CFIEN keeps the CFI bit out of the filter decision. The table is then rewritten
	// from the shadow.
	IXGBE_RMW_REG(hw, IXGBE_VLNCTRL, IXGBE_VLNCTRL_CFIEN, IXGBE_VLNCTRL_VFE);
	for (u32 i = 0; i < IXGBE_VFTA_SIZE; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(i), ad->vlan_shadow[i]);
}

void ixgbe_vlan_hw_filter_disable(ovx_eth_dev *dev)
{
	IXGBE_RMW_REG(hw_of(dev), IXGBE_VLNCTRL, IXGBE_VLNCTRL_VFE, 0);
}

// The mask names the settings to apply, while their new values come from the port's configuration,
// which must be updated before the call. Settings outside the mask are left alone.
int ixgbe_vlan_offload_set(ovx_eth_dev *dev, int mask)
{
	ixgbe_hw *hw = hw_of(dev);
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	if (mask & OVX_ETH_VLAN_STRIP_MASK)
		strip_all(dev, rxmode.hw_vlan_strip != 0);
	if (mask & OVX_ETH_VLAN_FILTER_MASK) {
		if (rxmode.hw_vlan_filter)
			ixgbe_vlan_hw_filter_enable(dev);
		else
			ixgbe_vlan_hw_filter_disable(dev);
	}
	if (mask & OVX_ETH_VLAN_EXTEND_MASK) {
		if (rxmode.hw_vlan_extend) {
			IXGBE_RMW_REG(hw, IXGBE_DMATXCTL, 0, IXGBE_DMATXCTL_GDV);
			IXGBE_RMW_REG(hw, IXGBE_CTRL_EXT, 0, IXGBE_CTRL_EXT_EXTENDED_VLAN);
			// The X550 family also needs the pooling mode in VT_CTL cleared for extended VLAN. The
			// branch that turns it off leaves VT_CTL as it is.
			if (is_x550_family(hw))
				IXGBE_RMW_REG(hw, IXGBE_VT_CTL, IXGBE_VT_CTL_POOLING_MODE_MASK, 0);
		} else {
			IXGBE_RMW_REG(hw, IXGBE_DMATXCTL, IXGBE_DMATXCTL_GDV, 0);
			IXGBE_RMW_REG(hw, IXGBE_CTRL_EXT, IXGBE_CTRL_EXT_EXTENDED_VLAN, 0);
		}
	}
	return 0;
}

/* ---- transmit rate limits ---- */

int ixgbe_set_queue_rate_limit(ovx_eth_dev *dev, uint16_t queue_idx, uint16_t tx_rate)
{
	ixgbe_hw *hw = hw_of(dev);
	if (queue_idx >= hw->mac.max_tx_queues)
		return -EINVAL;
	ovx_eth_link link;
	// One atomic load takes the whole link record, so a concurrent link update cannot mix old and
	// new fields.
	__atomic_load(&dev->data->link, &link, __ATOMIC_RELAXED);
	const u32 speed = link.link_speed & 0xFFFF;
	u32 value = 0;
	// The limiter takes the ratio of link speed to rate as a fixed-point number. At 10000 Mb/s and
	// a rate of 3000, the integer part is 3 and the fraction is 1000/3000, scaled by the integer
	// field's shift. A rate of 0 leaves the enable bit clear, which lifts the limit.
	if (tx_rate != 0) {
		value = IXGBE_RTTBCNRC_RS_ENA;
		value |= ((speed / tx_rate) & IXGBE_RTTBCNRC_RF_INT_MASK) << IXGBE_RTTBCNRC_RF_INT_SHIFT;
		value |= (((speed % tx_rate) << IXGBE_RTTBCNRC_RF_INT_SHIFT) / tx_rate) & IXGBE_RTTBCNRC_RF_DEC_MASK;
	}
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	if (rxmode.jumbo_frame && rxmode.max_rx_pkt_len >= IXGBE_MAX_JUMBO_FRAME_SIZE)
		IXGBE_WRITE_REG(hw, IXGBE_RTTBCNRM, IXGBE_MMW_SIZE_JUMBO_FRAME);
	else
		IXGBE_WRITE_REG(hw, IXGBE_RTTBCNRM, IXGBE_MMW_SIZE_DEFAULT);
	// RTTDQSEL selects the queue that the next RTTBCNRC write applies to, so this order must hold
	// and no other queue's selection may come between the two.
	IXGBE_WRITE_REG(hw, IXGBE_RTTDQSEL, queue_idx);
	IXGBE_WRITE_REG(hw, IXGBE_RTTBCNRC, value);
	IXGBE_WRITE_FLUSH(hw);
	return 0;
}

int ixgbe_set_vf_rate_limit(ovx_eth_dev *dev, uint16_t vf, uint16_t tx_rate, uint64_t q_msk)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_eth_link link;
	ovx_eth_link_get_nowait(dev->data->port_id, &link);

	const uint16_t nb_vfs = pci_of(dev)->max_vfs;
	// With the link down and its speed 0, only a rate of 0 passes this check.
	if (vf >= nb_vfs || tx_rate > link.link_speed)
		return -EINVAL;
	if (q_msk == 0)
		return 0;

	const ovx_eth_dev_sriov &sriov = dev->data->sriov;
	// The 128 queues are divided evenly among the active pools. With 32 pools the stride is 4, so
	// VF 3 starts at queue 12 and, with four queues per pool, ends at 15.
	const u32 stride = sriov.active != 0 ? 128u / sriov.active : 0;
	const u32 nb_q_per_pool = sriov.queues_per_pool;
	const u32 first = u32(vf) * stride;
	const u32 last = first + nb_q_per_pool - 1;
	// An empty pool has to be refused explicitly: with first at 0, last would wrap around instead
	// of marking an empty range.
	if (ad->vf_table == nullptr || nb_q_per_pool == 0 || last >= hw->mac.max_tx_queues)
		return -EINVAL;

	/* The sum of eight rates of many VFs passes 65,535 Mb/s: it is kept
	 * in 32 bits, or an oversubscribed set would wrap and be taken. The
	 * rates this VF keeps on the queues outside the mask stay programmed,
	 * so they count as well. */
	uint32_t total = 0;
	for (uint16_t other = 0; other < nb_vfs; other++) {
		if (other == vf)
			continue;
		for (unsigned i = 0; i < 8; i++)
			total += ad->vf_table[other].queue_tx_rate[i];
	}
	uint16_t *rates = ad->vf_table[vf].queue_tx_rate;
	// The record holds eight rates per VF, so mask bits from 8 up, or beyond the pool's queues,
	// change no recorded rate.
	const u32 nb_rates = nb_q_per_pool < 8 ? nb_q_per_pool : 8;
	for (u32 i = 0; i < 8; i++) {
		if (i < nb_rates && (q_msk & (uint64_t(1) << i)))
			rates[i] = tx_rate;
		total += rates[i];
	}
	// The check comes before any register write. On a 10000 Mb/s link, with 7000 held by other VFs
	// and 1000 kept on this VF's queue 1, asking 2500 for queue 0 totals 10500 and is refused.
	if (total > link.link_speed) {
		memset(rates, 0, sizeof(ad->vf_table[vf].queue_tx_rate));
		return -EINVAL;
	}
	// Bit 0 of the mask stands for the VF's first queue, and the mask shifts along with q. From
	// queue 12, a mask of 0x5 programs queues 12 and 14; bits past the pool's last queue are never
	// reached.
	for (u32 q = first; q <= last; q++) {
		if (q_msk & 1)
			(void)ixgbe_set_queue_rate_limit(dev, uint16_t(q), tx_rate);
		q_msk >>= 1;
	}
	return 0;
}

} // namespace ovx::ixgbe
