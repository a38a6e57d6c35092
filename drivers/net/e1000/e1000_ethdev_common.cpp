/*
 * Port steps the em and igb ports share (e1000_ethdev_common.h).
 */
#include <errno.h>

#include "e1000_api.h"
#include "e1000_ethdev_common.h"
#include "ovx_ethdev_pci.h"

namespace ovx::e1000 {

void promiscuous_enable(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	E1000_WRITE_REG(hw, E1000_RCTL, E1000_READ_REG(hw, E1000_RCTL) | E1000_RCTL_UPE | E1000_RCTL_MPE);
}

// Multicast promiscuity is shared with all-multicast mode, so MPE is put back when that mode is
// on. The value is worked out first and written once, so the receiver never sees MPE drop in
// between. also_clear lets a caller drop further RCTL bits in the same write.
void promiscuous_disable(ovx_eth_dev *dev, uint32_t also_clear)
{
	e1000_hw *hw = hw_of(dev);
	uint32_t rctl = E1000_READ_REG(hw, E1000_RCTL) & ~(E1000_RCTL_UPE | E1000_RCTL_MPE | also_clear);
	if (dev->data->all_multicast)
		rctl |= E1000_RCTL_MPE;
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
}

void allmulticast_enable(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	E1000_WRITE_REG(hw, E1000_RCTL, E1000_READ_REG(hw, E1000_RCTL) | E1000_RCTL_MPE);
}

void allmulticast_disable(ovx_eth_dev *dev)
{
	// Promiscuous mode needs MPE as well, so it stays set; promiscuous_disable later drops it if
	// all-multicast is off by then.
	if (dev->data->promiscuous)
		return;
	e1000_hw *hw = hw_of(dev);
	E1000_WRITE_REG(hw, E1000_RCTL, E1000_READ_REG(hw, E1000_RCTL) & ~E1000_RCTL_MPE);
}

// Applies only the settings selected in mask, taking their new state from the port's rxmode; the
// others keep their register bits.
void vlan_strip_filter_set(ovx_eth_dev *dev, int mask)
{
	using namespace ovx::igb;
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	const ovx_eth_rxmode &rxmode = dev->data->conf.rxmode;
	if (mask & OVX_ETH_VLAN_STRIP_MASK) {
		u32 ctrl = E1000_READ_REG(hw, E1000_CTRL);
		ctrl = rxmode.hw_vlan_strip ? ctrl | E1000_CTRL_VME : ctrl & ~E1000_CTRL_VME;
		E1000_WRITE_REG(hw, E1000_CTRL, ctrl);
	}
	if (mask & OVX_ETH_VLAN_FILTER_MASK) {
		u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
		if (rxmode.hw_vlan_filter) {
			rctl = (rctl & ~E1000_RCTL_CFIEN) | E1000_RCTL_VFE;
			E1000_WRITE_REG(hw, E1000_RCTL, rctl);
			// The table is rewritten from the shadow that vlan_filter_set maintains, so VLANs
			// added earlier apply again once filtering is on.
			for (u32 i = 0; i < VLAN_FILTER_TABLE_WORDS; i++)
				E1000_WRITE_REG(hw, E1000_VFTA + 4 * i, ad->vlan_shadow[i]);
		} else {
			E1000_WRITE_REG(hw, E1000_RCTL, rctl & ~(E1000_RCTL_CFIEN | E1000_RCTL_VFE));
		}
	}
}

// Translates the speed mask into advertisement bits, or into one forced mode. It only fills hw
// fields, so link setup must follow. On -EINVAL those fields are unchanged, because they are
// written after the last check.
int link_speeds_advertise(e1000_hw *hw, uint32_t speeds)
{
	if (speeds == OVX_ETH_LINK_SPEED_AUTONEG) {
		hw->phy.autoneg_advertised = E1000_ADVERTISE_ALL;
		hw->mac.autoneg = 1;
		return 0;
	}
	struct row {
		uint32_t speed;
		u16 adv;
	};
	static constexpr row rows[] = {
		{OVX_ETH_LINK_SPEED_10M_HD, 0x01}, {OVX_ETH_LINK_SPEED_10M, 0x02}, {OVX_ETH_LINK_SPEED_100M_HD, 0x04},
		{OVX_ETH_LINK_SPEED_100M, 0x08},   {OVX_ETH_LINK_SPEED_1G, 0x20},
	};
	const bool fixed = (speeds & OVX_ETH_LINK_SPEED_FIXED) != 0;
	if (speeds & ~uint32_t(0x3F))
		return -EINVAL;
	u16 adv = 0;
	unsigned num = 0;
	for (const row &r : rows)
		if (speeds & r.speed) {
			adv |= r.adv;
			num++;
		}
	// A fixed link needs exactly one speed: 100M with FIXED forces 0x08, while 100M and 1G
	// together advertise 0x28 but are refused with FIXED. FIXED alone matches no row and is
	// refused too.
	if (num == 0 || (fixed && num != 1))
		return -EINVAL;
	hw->phy.autoneg_advertised = adv;
	if (fixed) {
		hw->mac.autoneg = 0;
		hw->mac.forced_speed_duplex = u8(adv);
	} else {
		hw->mac.autoneg = 1;
	}
	return 0;
}

void flow_ctrl_get(const e1000_hw *hw, ovx_eth_fc_conf *fc)
{
	fc->high_water = hw->fc.high_water;
	fc->low_water = hw->fc.low_water;
	fc->pause_time = hw->fc.pause_time;
	fc->send_xon = uint16_t(hw->fc.send_xon);
	fc->autoneg = uint8_t(hw->mac.autoneg);
	// The mode is read from the control register, so it shows the pause directions in force, which
	// may differ from the requested mode.
	const u32 ctrl = E1000_READ_REG(const_cast<e1000_hw *>(hw), E1000_CTRL);
	const bool tx = ctrl & E1000_CTRL_TFCE, rx = ctrl & E1000_CTRL_RFCE;
	fc->mode = tx && rx ? OVX_FC_FULL : tx ? OVX_FC_TX_PAUSE : rx ? OVX_FC_RX_PAUSE : OVX_FC_NONE;
}

// The settings are stored first because link setup works from hw->fc. The mode comes from the
// parameter; fc->mode is not read.
s32 flow_ctrl_apply(e1000_hw *hw, e1000_fc_mode mode, const ovx_eth_fc_conf *fc)
{
	hw->fc.requested_mode = mode;
	hw->fc.pause_time = fc->pause_time;
	hw->fc.high_water = fc->high_water;
	hw->fc.low_water = fc->low_water;
	hw->fc.send_xon = fc->send_xon;
	return e1000_setup_link_generic(hw);
}

void vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	// Each table word covers 32 VLANs: ID 100 is word 3, bit 4, at byte offset 12.
	const u32 idx = (vlan_id >> 5) & 0x7F;
	const u32 bit = 1u << (vlan_id & 0x1F);
	u32 vfta = E1000_READ_REG(hw, E1000_VFTA + 4 * idx);
	vfta = on ? vfta | bit : vfta & ~bit;
	E1000_WRITE_REG(hw, E1000_VFTA + 4 * idx, vfta);
	// Keeps the shadow equal to the register, as vlan_strip_filter_set restores the table from it.
	ad->vlan_shadow[idx] = vfta;
}

// Clearing the slot after release makes a second call harmless, and an empty slot never reaches
// the callback.
void release_slot(void **slot, void (*release)(void *))
{
	if (*slot != nullptr) {
		release(*slot);
		*slot = nullptr;
	}
}

// Releases every queue before zeroing its count, since the count bounds the loop. A repeated call
// finds no queues.
void free_queues(ovx_eth_dev *dev, void (*rx_release)(void *), void (*tx_release)(void *))
{
	for (unsigned i = 0; i < dev->data->nb_rx_queues; i++)
		release_slot(&dev->data->rx_queues[i], rx_release);
	dev->data->nb_rx_queues = 0;
	for (unsigned i = 0; i < dev->data->nb_tx_queues; i++)
		release_slot(&dev->data->tx_queues[i], tx_release);
	dev->data->nb_tx_queues = 0;
}

void detach_port(ovx_eth_dev *dev, ovx_intr_handle *intr_handle, ovx_intr_callback_fn handler)
{
	dev->dev_ops = nullptr;
	dev->rx_burst = nullptr;
	dev->tx_burst = nullptr;
	dev->tx_prepare = nullptr;
	ovx_free(dev->data->mac_addrs);
	// Cleared so that later teardown does not free the array twice.
	dev->data->mac_addrs = nullptr;
	// The interrupt is disabled before its handler is removed. The handler and dev pair must match
	// the one registered.
	ovx_intr_disable(intr_handle);
	ovx_intr_callback_unregister(intr_handle, handler, dev);
}

int pci_remove(ovx_pci_device *pci_dev, int (*dev_uninit)(ovx_eth_dev *))
{
	const char *name = pci_dev->device.name != nullptr ? pci_dev->device.name : pci_dev->name;
	// The port is looked up by the device name, or by the PCI name if that is null; with no such
	// port, dev_uninit is not run.
	if (ovx_eth_dev_allocated(name) == nullptr)
		return -ENODEV;
	return ovx_eth_dev_pci_generic_remove(pci_dev, dev_uninit);
}

} // namespace ovx::e1000
