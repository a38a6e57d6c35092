/*
 * The virtual function's port operations: configure, start, stop, link,
 * the interrupt handler, VLANs, MAC addresses, MTU, all-multicast and the
 * receive-queue interrupts. Everything that touches the shared port is a
 * request to the PF over the mailbox (ixgbe_vf.h). The interrupt handler
 * runs on the interrupt thread and uses the mailbox as the control
 * operations do; the application must not run both at once.
 */
#include <errno.h>
#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_mbx.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stubs.h"
#include "ixgbe_vf.h"
#include "ixgbe_vlan_filter.h"
#include "ovx_bus_pci.h"
#include "ovx_malloc.h"

namespace ovx::ixgbe {

namespace {

// With an overhead of 18 and a limit of 16128, the largest MTU accepted is 16110. VF_VLAN_ROOM
// counts only in the receive buffer check, not against VF_MAX_FRAME.
constexpr u32 VF_MAX_FRAME = 16128, VF_MIN_MTU = 68, VF_FRAME_OVERHEAD = 18, VF_VLAN_ROOM = 8;
constexpr int XCAST_MULTI = 1, XCAST_ALLMULTI = 2;
constexpr u32 VF_RAR_ENTRIES = 128;
constexpr u32 VF_LINK_REREADS = 5, VF_LINK_REREAD_US = 100;

ovx_intr_handle *vf_intr(const ovx_eth_dev *dev)
{
	return &OVX_DEV_TO_PCI(dev->device)->intr_handle;
}

void vf_mask(ixgbe_hw *hw)
{
	ixgbevf_intr_disable(hw);
}

void vf_unmask(ixgbe_hw *hw)
{
	ixgbevf_intr_enable(hw);
}

/* Every VLAN of the shadow to the PF again (on) or away from it (off). */
void vf_vlans_to_pf(ovx_eth_dev *dev, bool on)
{
	// Bit b of shadow word w stands for VLAN w * 32 + b, so word 3, bit 4 is VLAN 100. The shadow
	// itself is only read here, and a request that fails is passed over so that the rest still go
	// out.
	ixgbe_adapter *ad = adapter_of(dev);
	for (u32 w = 0; w < IXGBE_VFTA_SIZE; w++)
		for (u32 b = 0; b < 32; b++)
			if (ad->vlan_shadow[w] & (1u << b))
				(void)ixgbe_set_vfta(&ad->hw, w * 32 + b, 0, on, false);
}

/* One receive queue's VLAN stripping: the register bit, the record's bit and flags. */
void vf_strip_queue(ovx_eth_dev *dev, uint16_t queue, bool on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	// A queue beyond the hardware's count is ignored without an error, which keeps the register
	// index in range.
	if (queue >= ad->hw.mac.max_rx_queues)
		return;
	IXGBE_RMW_REG(&ad->hw, IXGBE_VFRXDCTL(queue), on ? 0 : IXGBE_VFRXDCTL_VME, on ? IXGBE_VFRXDCTL_VME : 0);
	ixgbe_queue_strip_record(dev, queue, on);
}

/* Steps 7-9 of start: the receive queues' vectors and the other causes on vector 0. */
int vf_start_vectors(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	ovx_intr_handle *intr = vf_intr(dev);
	const uint16_t nb_rx = dev->data->nb_rx_queues;
	if (ovx_intr_cap_multiple(intr) && dev->data->conf.intr_conf.rxq && ovx_intr_efd_enable(intr, 1) != 0)
		return -1;
	// The vector table exists only when queue interrupts are in use. A null pointer means it has
	// yet to be allocated; ixgbevf_dev_stop frees it and sets it to null, so the next start sizes
	// it for the queue count of that time.
	if (ovx_intr_dp_is_en(intr) && intr->intr_vec == nullptr) {
		intr->intr_vec = static_cast<int *>(ovx_zmalloc("intr_vec", nb_rx * sizeof(int), 0));
		if (intr->intr_vec == nullptr) {
			PMD_INIT_LOG(ERR, "Failed to allocate %d rx_queues intr_vec\n", nb_rx);
			return -ENOMEM;
		}
	}
	// Clearing the low byte and setting only the valid bit leaves vector number 0 for the other
	// causes.
	IXGBE_RMW_REG(hw, IXGBE_VTIVAR_MISC, 0xFF, IXGBE_VTIVAR_VALID);
	if (!ovx_intr_dp_is_en(intr))
		return 0;
	// The queues start at vector 1 when the other causes can keep vector 0 to themselves,
	// otherwise they share vector 0. vf_queue_vector_bit makes the same choice, so the two must
	// change together.
	const u32 base = ovx_intr_allow_others(intr) ? 1 : 0;
	u32 vec = base;
	for (uint16_t q = 0; q < nb_rx; q++) {
		// Each register holds two queues, the even one in bits 0-7 and the odd one in bits 16-23.
		// Queue 3, for example, is in VTIVAR(1) at shift 16.
		const u32 shift = (q & 1) ? 16 : 0;
		IXGBE_RMW_REG(hw, IXGBE_VTIVAR(q / 2u), 0xFFu << shift, (vec | IXGBE_VTIVAR_VALID) << shift);
		intr->intr_vec[q] = int(vec);
		// The vector stops at the last one that has an event descriptor. With base 1 and nb_efd 1
		// the test is 1 < 1, so every queue stays on vector 1.
		if (vec < base + intr->nb_efd - 1)
			vec++;
	}
	return 0;
}

} // namespace

int ixgbevf_dev_configure(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	PMD_INIT_LOG(DEBUG, "Configured Virtual Function port id: %d\n", dev->data->port_id);
	// A request to keep the CRC is not refused: the configuration is changed to stripping, in both
	// the old flag and the offload bits, and configure still succeeds.
	if (!rxmode.hw_strip_crc) {
		PMD_INIT_LOG(NOTICE, "VF can't disable HW CRC Strip\n");
		rxmode.hw_strip_crc = 1;
		rxmode.offloads |= OVX_ETH_RX_OFFLOAD_CRC_STRIP;
	}
	ad->rx_bulk_alloc_ok = 1;
	ad->rx_vector_ok = 1;
	return 0;
}

int ixgbevf_dev_start(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const s32 status = hw->mac.ops.reset_hw(hw);
	if (status != IXGBE_STATUS_OK) {
		PMD_INIT_LOG(ERR, "Unable to reset vf hardware (%d)\n", status);
		return status;
	}
	hw->mac.need_link_check = true;
	// Versions are tried from newest to oldest and the first one the PF accepts ends the search.
	// The result of the last try is ignored, so start goes on even if none is agreed.
	if (ixgbevf_negotiate_api_version(hw, IXGBE_MBX_API_3) != 0 &&
	    ixgbevf_negotiate_api_version(hw, IXGBE_MBX_API_2) != 0)
		(void)ixgbevf_negotiate_api_version(hw, IXGBE_MBX_API_0);
	ixgbevf_dev_tx_init(dev);
	const int err = ixgbevf_dev_rx_init(dev);
	if (err != 0) {
		PMD_INIT_LOG(ERR, "Unable to initialize RX hardware (%d)\n", err);
		ixgbe_dev_clear_queues(dev);
		return err;
	}
	vf_vlans_to_pf(dev, true);
	(void)ixgbevf_vlan_offload_set(dev, OVX_ETH_VLAN_STRIP_MASK);
	ixgbevf_dev_rxtx_start(dev);
	const int ret = vf_start_vectors(dev);
	if (ret != 0)
		return ret;
	// The handle is switched off and on after vf_start_vectors, which may have just set up event
	// descriptors. The device's own interrupts are unmasked last, once queues and vectors are
	// ready.
	ovx_intr_disable(vf_intr(dev));
	ovx_intr_enable(vf_intr(dev));
	vf_unmask(hw);
	return 0;
}

void ixgbevf_dev_stop(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	// Interrupts are masked before the adapter is stopped and the queues and vector table are torn
	// down.
	vf_mask(hw);
	hw->adapter_stopped = 1;
	ixgbe_stop_adapter(hw);
	/* The PF forgets the VLANs; the shadow keeps them for the next start. */
	vf_vlans_to_pf(dev, false);
	dev->data->scattered_rx = 0;
	ixgbe_dev_clear_queues(dev);
	ovx_intr_handle *intr = vf_intr(dev);
	ovx_intr_efd_disable(intr);
	ovx_free(intr->intr_vec);
	intr->intr_vec = nullptr;
}

namespace {

enum class VfLink { down, up, error };

/* Steps 3-8 of the link update: the state and the hardware speed. */
VfLink vf_link_state(ixgbe_hw *hw, bool wait, ixgbe_link_speed *speed)
{
	(void)ixgbe_check_for_rst(hw, 0);
	u32 links = IXGBE_READ_REG(hw, IXGBE_VFLINKS);
	if (!(links & IXGBE_VFLINKS_UP))
		return VfLink::down;
	// The link must read up on five more occasions, 100 us apart, before it is believed. This adds
	// up to 500 us, and a single down reading ends it at once.
	if (hw->mac.type == IXGBE_MAC_82599_VF && wait) {
		for (u32 i = 0; i < VF_LINK_REREADS; i++) {
			ovx_delay_us(VF_LINK_REREAD_US);
			links = IXGBE_READ_REG(hw, IXGBE_VFLINKS);
			if (!(links & IXGBE_VFLINKS_UP))
				return VfLink::down;
		}
	}
	*speed = ixgbe_vf_links_speed(hw, links);
	// Without waiting, the mailbox is left alone and the link register decides by itself; an
	// unknown speed counts as down.
	if (!wait)
		return *speed == IXGBE_LINK_SPEED_UNKNOWN ? VfLink::down : VfLink::up;
	u32 word = 0;
	if (ixgbe_read_mbx(hw, &word, 1, 0) != IXGBE_STATUS_OK)
		return VfLink::down;
	// Clear-to-send means up only while the mailbox timeout is nonzero. Without clear-to-send, a
	// NACK is an error and anything else is down.
	if (word & IXGBE_MBX_CLEAR_TO_SEND)
		return hw->mbx.timeout == 0 ? VfLink::error : VfLink::up;
	return (word & IXGBE_MBX_NACK) ? VfLink::error : VfLink::down;
}

} // namespace

int ixgbevf_dev_link_update(ovx_eth_dev *dev, int wait_to_complete)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_eth_link old;
	ovx_eth_link_load(dev, &old);
	hw->mac.need_link_check = true;
	ixgbe_link_config_fiber(ad);
	// Waiting is dropped when link state interrupts are configured, whatever the caller asked for.
	const bool wait = wait_to_complete != 0 && !dev->data->conf.intr_conf.lsc;
	ixgbe_link_speed speed = IXGBE_LINK_SPEED_UNKNOWN;
	ovx_eth_link link{};
	link.link_autoneg = OVX_ETH_LINK_AUTONEG;
	// Only the up case ends the need for a link check. Down and error both leave link_status at
	// zero from the initializer, and error also leaves IXGBE_IRQ_LINK_CONFIG as it was.
	switch (vf_link_state(hw, wait, &speed)) {
	case VfLink::up:
		hw->mac.need_link_check = false;
		ad->irq.flags &= ~IXGBE_IRQ_LINK_CONFIG;
		link = ixgbe_link_word(true, speed);
		break;
	case VfLink::down:
		ad->irq.flags |= IXGBE_IRQ_LINK_CONFIG;
		link.link_duplex = OVX_ETH_LINK_HALF_DUPLEX;
		break;
	case VfLink::error:
		link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
		link.link_speed = OVX_ETH_SPEED_NUM_100M;
		break;
	}
	ovx_eth_link_store(dev, &link);
	// Here -1 means that the status did not change, not that the update failed. A change of speed
	// alone also gives -1, though the new record has been stored.
	return link.link_status != old.link_status ? 0 : -1;
}

void ixgbevf_dev_interrupt_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	vf_mask(hw);
	const u32 eicr = IXGBE_READ_REG(hw, IXGBE_VTEICR);
	ad->irq.flags = (eicr & IXGBE_VF_IRQ_CLEAR_MASK) == 0 ? IXGBE_IRQ_MAILBOX : 0;
	if (ad->irq.flags & IXGBE_IRQ_MAILBOX) {
		u32 word = 0;
		/* A PF reset: the application is expected to reset the port. */
		if (ixgbe_vf_read_pf_message(hw, &word) && word == IXGBE_MBX_PF_PING)
			_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_RESET, nullptr, nullptr);
		ad->irq.flags &= ~IXGBE_IRQ_MAILBOX;
	}
	vf_unmask(hw);
}

int ixgbevf_vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	ixgbe_adapter *ad = adapter_of(dev);
	// The PF is asked first and the shadow changes only if it agrees, so a restart does not replay
	// a VLAN that was refused.
	const s32 status = ixgbe_set_vfta(&ad->hw, vlan_id, 0, on != 0, false);
	if (status != IXGBE_STATUS_OK) {
		PMD_INIT_LOG(ERR, "Unable to set VF vlan\n");
		return status;
	}
	// VLAN 100 gives word 3 and bit 4, the layout vf_vlans_to_pf reads back. The 0x7F mask keeps
	// the word index within 0-127 for any 16-bit id.
	const u32 w = (vlan_id >> 5) & 0x7F, bit = 1u << (vlan_id & 31);
	if (on)
		ad->vlan_shadow[w] |= bit;
	else
		ad->vlan_shadow[w] &= ~bit;
	return 0;
}

void ixgbevf_vlan_strip_queue_set(ovx_eth_dev *dev, uint16_t queue, int on)
{
	vf_strip_queue(dev, queue, on != 0);
}

int ixgbevf_vlan_offload_set(ovx_eth_dev *dev, int mask)
{
	// Stripping is the only offload handled; other mask bits are accepted and have no effect.
	if (!(mask & OVX_ETH_VLAN_STRIP_MASK))
		return 0;
	const bool on = dev->data->conf.rxmode.hw_vlan_strip != 0;
	for (u32 q = 0; q < hw_of(dev)->mac.max_rx_queues; q++)
		vf_strip_queue(dev, uint16_t(q), on);
	return 0;
}

int ixgbevf_add_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac_addr, uint32_t, uint32_t)
{
	ixgbe_hw *hw = hw_of(dev);
	// The permanent address is refused here, and ixgbevf_remove_mac_addr likewise leaves it out
	// when it asks for the others again.
	if (memcmp(hw->mac.perm_addr, mac_addr->addr_bytes, OVX_ETHER_ADDR_LEN) == 0)
		return -1;
	return ixgbevf_set_uc_addr_vf(hw, 2, mac_addr->addr_bytes);
}

void ixgbevf_remove_mac_addr(ovx_eth_dev *dev, uint32_t index)
{
	ixgbe_hw *hw = hw_of(dev);
	/* The PF cannot drop one address: all go, the others are asked for again. */
	(void)ixgbevf_set_uc_addr_vf(hw, 0, nullptr);
	if (dev->data->mac_addrs == nullptr)
		return;
	static constexpr u8 zero[OVX_ETHER_ADDR_LEN] = {};
	for (u32 i = 0; i < VF_RAR_ENTRIES; i++) {
		u8 *a = dev->data->mac_addrs[i].addr_bytes;
		// The removed slot is skipped by its index, so it does not matter whether the caller has
		// already cleared it. Empty slots are all zeros and are not sent.
		if (i == index || memcmp(a, zero, sizeof(zero)) == 0 ||
		    memcmp(a, hw->mac.perm_addr, OVX_ETHER_ADDR_LEN) == 0)
			continue;
		(void)ixgbevf_set_uc_addr_vf(hw, 2, a);
	}
}

void ixgbevf_set_default_mac_addr(ovx_eth_dev *dev, ovx_ether_addr *mac_addr)
{
	ixgbe_hw *hw = hw_of(dev);
	(void)hw->mac.ops.set_rar(hw, 0, mac_addr->addr_bytes, 0, 0);
}

int ixgbevf_dev_set_mtu(ovx_eth_dev *dev, uint16_t mtu)
{
	// The sum is kept in 32 bits, so MTU 65535 becomes 65553 and is refused instead of wrapping to
	// a small frame.
	const u32 frame = u32(mtu) + VF_FRAME_OVERHEAD;
	if (mtu < VF_MIN_MTU || frame > VF_MAX_FRAME)
		return -EINVAL;
	ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	// Without scatter a frame must fit in one buffer. If 2048 bytes remain after the headroom, the
	// largest MTU is 2022, since 2022 + 18 + 8 = 2048.
	if (!rxmode.enable_scatter && frame + VF_VLAN_ROOM > dev->data->min_rx_buf_size - OVX_PKTMBUF_HEADROOM)
		return -EINVAL;
	(void)ixgbevf_rlpml_set_vf(hw_of(dev), uint16_t(frame));
	rxmode.max_rx_pkt_len = frame;
	return 0;
}

void ixgbevf_dev_allmulticast_enable(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	(void)hw->mac.ops.update_xcast_mode(hw, XCAST_ALLMULTI);
}

void ixgbevf_dev_allmulticast_disable(ovx_eth_dev *dev)
{
	// Turning all-multicast off goes back to the XCAST_MULTI mode, not to receiving no multicast.
	ixgbe_hw *hw = hw_of(dev);
	(void)hw->mac.ops.update_xcast_mode(hw, XCAST_MULTI);
}

namespace {

/* All receive queues share one vector: 1 when the other causes have their own. */
u32 vf_queue_vector_bit(const ovx_eth_dev *dev)
{
	return 1u << (ovx_intr_allow_others(vf_intr(dev)) ? 1 : 0);
}

} // namespace

int ixgbevf_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t)
{
	ixgbe_hw *hw = hw_of(dev);
	// The queue argument is unused because the vector is shared: enabling one queue enables them
	// all. The current mask is read first so that the bits of other vectors are kept.
	IXGBE_WRITE_REG(hw, IXGBE_VTEIMS, IXGBE_READ_REG(hw, IXGBE_VTEIMS) | vf_queue_vector_bit(dev));
	ovx_intr_enable(vf_intr(dev));
	return 0;
}

int ixgbevf_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t)
{
	ixgbe_hw *hw = hw_of(dev);
	IXGBE_WRITE_REG(hw, IXGBE_VTEIMS, IXGBE_READ_REG(hw, IXGBE_VTEIMS) & ~vf_queue_vector_bit(dev));
	return 0;
}

} // namespace ovx::ixgbe
