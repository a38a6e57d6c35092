/*
 * The driver's own functions for applications (ovx_pmd_ixgbe.h): VFs'
 * addresses, anti-spoofing, VLANs, enables and rates, queue drops, MACsec
 * and DCB bandwidth. Every one checks the port id, that the port is a
 * 10 GbE physical function, its own arguments, and, where it needs it,
 * that virtualisation is on, in that order.
 */
#include "ovx_pmd_ixgbe.h"

#include <errno.h>
#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_mbx.h"
#include "ixgbe_pf.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_vlan_filter.h"
#include "ovx_bus_pci.h"
#include "ovx_byteorder.h"
#include "ovx_ethdev.h"

namespace ovx::ixgbe {

// The driver name identifies the port type; the null tests cover a port with no device or no
// driver bound.
bool is_ixgbe_supported(const ovx_eth_dev *dev)
{
	return dev->device != nullptr && dev->device->driver != nullptr &&
	       strcmp(dev->device->driver->name, "net_ixgbe") == 0;
}

// Reads the register, not the software state. ixgbe_pf_host_configure sets the bit, so VFs that
// are merely present do not satisfy this before that has run.
int ixgbe_vt_check(ixgbe_hw *hw)
{
	if (!(IXGBE_READ_REG(hw, IXGBE_VT_CONTROL) & IXGBE_VT_CONTROL_ENABLE)) {
		PMD_INIT_LOG(ERR, "VT must be enabled for this setting\n");
		return -1;
	}
	return 0;
}

namespace {

/* The port of an application call, or null with the status in *err. */
ovx_eth_dev *ixgbe_port(uint16_t port, int *err)
{
	// The id must be checked before it indexes the device array.
	if (!ovx_eth_dev_is_valid_port(port)) {
		*err = -ENODEV;
		return nullptr;
	}
	ovx_eth_dev *dev = &ovx_eth_devices[port];
	if (!is_ixgbe_supported(dev)) {
		*err = -ENOTSUP;
		return nullptr;
	}
	return dev;
}

// False for every number on a port without VFs, as max_vfs is then 0.
bool vf_valid(const ovx_eth_dev *dev, uint16_t vf)
{
	return vf < OVX_DEV_TO_PCI(dev->device)->max_vfs;
}

/* The common form of a VF switch: port, VF, a 0/1 flag, virtualisation. */
ovx_eth_dev *vf_switch_port(uint16_t port, uint16_t vf, uint8_t on, bool need_vt, int *err)
{
	ovx_eth_dev *dev = ixgbe_port(port, err);
	if (dev == nullptr)
		return nullptr;
	// Flags are limited to 0 and 1 because some callers pass them on as numbers.
	if (!vf_valid(dev, vf) || on > 1) {
		*err = -EINVAL;
		return nullptr;
	}
	// The helper's -1 is turned into -ENOTSUP, the status the application sees.
	if (need_vt && ixgbe_vt_check(hw_of(dev)) < 0) {
		*err = -ENOTSUP;
		return nullptr;
	}
	return dev;
}

/* Runs `body` on the port of an application call, or gives the port's status. */
template <class Body> int on_port(uint16_t port, Body body)
{
	int err = 0;
	ovx_eth_dev *dev = ixgbe_port(port, &err);
	// The body runs only with a checked port, and its result becomes the call's status.
	return dev == nullptr ? err : body(dev);
}

/* The same for a VF switch (vf_switch_port). */
template <class Body> int on_vf_switch(uint16_t port, uint16_t vf, uint8_t on, bool need_vt, Body body)
{
	int err = 0;
	ovx_eth_dev *dev = vf_switch_port(port, vf, on, need_vt, &err);
	return dev == nullptr ? err : body(dev);
}

/* Key word j: bytes 4j..4j+3, byte 4j lowest. */
u32 key_word(const uint8_t *key, unsigned j)
{
	// Bytes 01 02 03 04 give 0x04030201. Each byte is widened before its shift, so one of 0x80 or
	// more does not run into the sign bit of an int.
	return u32(key[4 * j]) | u32(key[4 * j + 1]) << 8 | u32(key[4 * j + 2]) << 16 | u32(key[4 * j + 3]) << 24;
}

} // namespace

} // namespace ovx::ixgbe

using namespace ovx::ixgbe;

int ovx_pmd_ixgbe_set_vf_mac_addr(uint16_t port, uint16_t vf, struct ovx_ether_addr *mac_addr)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		static constexpr u8 zero[OVX_ETHER_ADDR_LEN] = {};
		// The null test must stand before the tests that read the address. Group and all-zero
		// addresses are refused, as they are when a VF asks for them.
		if (!vf_valid(dev, vf) || mac_addr == nullptr || (mac_addr->addr_bytes[0] & 1) ||
		    memcmp(mac_addr->addr_bytes, zero, sizeof(zero)) == 0)
			return -EINVAL;
		ixgbe_adapter *ad = adapter_of(dev);
		if (ad->vf_table == nullptr)
			return -EINVAL;
		ixgbe_hw *hw = &ad->hw;
		// The record is changed as well as the register, because a VF reset clears the register
		// entry and the reset request fills it again from the record.
		memcpy(ad->vf_table[vf].mac_addr, mac_addr->addr_bytes, OVX_ETHER_ADDR_LEN);
		// The entry number must match vf_rar_entry in the PF host, or the VF would end up with two
		// entries.
		return ixgbe_set_rar(hw, hw->mac.rar_count - 1 - vf, mac_addr->addr_bytes, vf, IXGBE_RAH_AV);
	});
}

int ovx_pmd_ixgbe_ping_vf(uint16_t port, uint16_t vf)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		ixgbe_adapter *ad = adapter_of(dev);
		if (!vf_valid(dev, vf) || ad->vf_table == nullptr)
			return -EINVAL;
		u32 ping = IXGBE_MBX_PF_PING;
		// A VF that has not completed its reset request gets the ping without clear-to-send.
		if (ad->vf_table[vf].reset_done)
			ping |= IXGBE_MBX_CLEAR_TO_SEND;
		(void)ixgbe_write_mbx(&ad->hw, &ping, 1, vf);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_vlan_anti_spoof(uint16_t port, uint16_t vf, uint8_t on)
{
	return on_vf_switch(port, vf, on, false, [&](ovx_eth_dev *dev) {
		ixgbe_hw *hw = hw_of(dev);
		// A MAC without this operation is left as it is, and the call still returns 0.
		if (hw->mac.ops.set_vlan_anti_spoofing != nullptr)
			hw->mac.ops.set_vlan_anti_spoofing(hw, on != 0, vf);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_mac_anti_spoof(uint16_t port, uint16_t vf, uint8_t on)
{
	return on_vf_switch(port, vf, on, false, [&](ovx_eth_dev *dev) {
		ixgbe_hw *hw = hw_of(dev);
		if (hw->mac.ops.set_mac_anti_spoofing != nullptr)
			hw->mac.ops.set_mac_anti_spoofing(hw, on != 0, vf);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_vlan_insert(uint16_t port, uint16_t vf, uint16_t vlan_id)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		if (vlan_id > 4095 || !vf_valid(dev, vf))
			return -EINVAL;
		// Id 0 clears the whole register and so ends the insertion; id 100 is written together
		// with the default-insert mode. A reset of the VF also clears this register, so the
		// setting has to be made again afterwards.
		IXGBE_WRITE_REG(hw_of(dev), IXGBE_VF_VLAN_INSERT(vf), vlan_id == 0 ? 0 : vlan_id | IXGBE_VF_VLAN_INSERT_DEFAULT);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_tx_loopback(uint16_t port, uint8_t on)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		if (on > 1)
			return -EINVAL;
		// ixgbe_pf_host_configure switches loopback on, so a setting of 0 made earlier does not
		// outlast it.
		IXGBE_RMW_REG(hw_of(dev), IXGBE_TX_SWITCH_CTL, on ? 0 : IXGBE_TX_SWITCH_CTL_LOOPBACK,
			      on ? IXGBE_TX_SWITCH_CTL_LOOPBACK : 0);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_all_queues_drop_en(uint16_t port, uint8_t on)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		if (on > 1)
			return -EINVAL;
		// One register serves all queues: each write carries the queue index, the write bit and
		// the flag in bit 0, which is why the flag may not exceed 1. A VF's reset request turns
		// dropping on again for that VF's queues.
		for (u32 q = 0; q < IXGBE_MAX_RX_QUEUE_NUM; q++)
			IXGBE_WRITE_REG(hw_of(dev), IXGBE_QUEUE_DROP_EN,
					IXGBE_QUEUE_DROP_EN_WRITE | (q << IXGBE_QUEUE_DROP_EN_IDX_SHIFT) | on);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_split_drop_en(uint16_t port, uint16_t vf, uint8_t on)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		if (vf >= 64 || !vf_valid(dev, vf) || on > 1)
			return -EINVAL;
		IXGBE_RMW_REG(hw_of(dev), IXGBE_SRRCTL(vf), on ? 0 : IXGBE_SRRCTL_DROP_EN, on ? IXGBE_SRRCTL_DROP_EN : 0);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_vlan_stripq(uint16_t port, uint16_t vf, uint8_t on)
{
	return on_vf_switch(port, vf, on, false, [&](ovx_eth_dev *dev) {
		// The per-queue work goes through the port's own operation table, so a port without that
		// operation cannot do it.
		if (dev->dev_ops == nullptr || dev->dev_ops->vlan_strip_queue_set == nullptr)
			return -ENOTSUP;
		const ixgbe_hw *hw = hw_of(dev);
		const u32 q = hw->mac.max_rx_queues / (hw->mac.type == IXGBE_MAC_82598 ? 16 : 64);
		for (u32 i = 0; i < q; i++)
			dev->dev_ops->vlan_strip_queue_set(dev, uint16_t(q * vf + i), on);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_rxmode(uint16_t port, uint16_t vf, uint16_t rx_mask, uint8_t on)
{
	// The virtualisation check is not left to the helper, so that the older MAC is turned away
	// first with its own message.
	return on_vf_switch(port, vf, on, false, [&](ovx_eth_dev *dev) {
		ixgbe_hw *hw = hw_of(dev);
		if (hw->mac.type == IXGBE_MAC_82598) {
			PMD_INIT_LOG(ERR, "setting VF receive mode set should be done on 82599 hardware and newer\n");
			return -ENOTSUP;
		}
		if (ixgbe_vt_check(hw) < 0)
			return -ENOTSUP;
		const u32 bits = ixgbe_convert_vm_rx_mask_to_val(rx_mask, 0);
		// Only the bits named by the mask change. A later VF reset sets its default receive bits
		// again, even if they were turned off here.
		IXGBE_RMW_REG(hw, IXGBE_POOL_RX_MODE(vf), on ? 0 : bits, on ? bits : 0);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_rx(uint16_t port, uint16_t vf, uint8_t on)
{
	return on_vf_switch(port, vf, on, true, [&](ovx_eth_dev *dev) {
		// The bit sits in one of two 32-pool registers: VF 40 is bit 8 of the second. Switching a
		// VF off lasts until its next reset request, which enables the pool again.
		ixgbe_pool_bit(hw_of(dev), IXGBE_POOL_RX_EN(0), vf, on);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_tx(uint16_t port, uint16_t vf, uint8_t on)
{
	return on_vf_switch(port, vf, on, true, [&](ovx_eth_dev *dev) {
		// As for receive, the VF's reset request sets this bit again.
		ixgbe_pool_bit(hw_of(dev), IXGBE_POOL_TX_EN(0), vf, on);
		return 0;
	});
}

int ovx_pmd_ixgbe_set_vf_vlan_filter(uint16_t port, uint16_t vlan, uint64_t vf_mask, uint8_t vlan_on)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		// An empty mask is an error, not a call that does nothing.
		if (vlan > 4095 || vf_mask == 0)
			return -EINVAL;
		ixgbe_hw *hw = hw_of(dev);
		if (ixgbe_vt_check(hw) < 0)
			return -ENOTSUP;
		int ret = 0;
		for (u32 vf = 0; vf < 64; vf++) {
			if (!(vf_mask & (1ULL << vf)))
				continue;
			// The loop ends at the first failure, and VFs handled before it keep their new
			// setting.
			ret = ixgbe_set_vfta(hw, vlan, vf, vlan_on != 0, false);
			if (ret < 0)
				return ret;
		}
		return ret;
	});
}

int ovx_pmd_ixgbe_set_vf_rate_limit(uint16_t port, uint16_t vf, uint16_t tx_rate, uint64_t q_msk)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		// No VF or rate is checked here; the called function gets the arguments as they came.
		return ixgbe_set_vf_rate_limit(dev, vf, tx_rate, q_msk);
	});
}

namespace {

/* A MACsec change between the security paths' stop and restart; -ENOTSUP
 * when the receive path cannot be stopped. */
template <class Change> int macsec_change(uint16_t port, Change change)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		ixgbe_hw *hw = hw_of(dev);
		// The receive path is stopped first because that step can fail; the transmit path and the
		// MACsec registers are then still untouched. The change itself runs with both paths
		// stopped.
		if (ixgbe_disable_sec_rx_path(hw) != IXGBE_STATUS_OK)
			return -ENOTSUP;
		ixgbe_disable_sec_tx_path_generic(hw);
		change(hw);
		ixgbe_enable_sec_rx_path(hw);
		ixgbe_enable_sec_tx_path_generic(hw);
		return 0;
	});
}

} // namespace

int ovx_pmd_ixgbe_macsec_enable(uint16_t port, uint8_t en, uint8_t rp)
{
	return macsec_change(port, [en, rp](ixgbe_hw *hw) {
		// MACsec alters the frame in hardware, so the checksum has to be added after it on
		// transmit; on receive it is stripped.
		IXGBE_RMW_REG(hw, IXGBE_HLREG0, 0, IXGBE_HLREG0_TXCRCEN | IXGBE_HLREG0_RXCRCSTRP);
		IXGBE_RMW_REG(hw, IXGBE_SEC_TX_CTRL, IXGBE_SEC_TX_CTRL_SECTX_DIS, 0);
		IXGBE_RMW_REG(hw, IXGBE_SEC_RX_CTRL, IXGBE_SEC_RX_CTRL_SECRX_DIS, 0);
		IXGBE_RMW_REG(hw, IXGBE_SEC_TX_MIN_IFG, 0xF, 3);
		const u32 tx = IXGBE_READ_REG(hw, IXGBE_MACSEC_TX_CTRL);
		// Bits 2 to 7 are kept, the low two bits become 2 with en set or 1 without, and the
		// constant adds bit 5 and bits 9 to 31. From 0 with en set the result is 0xFFFFFE22.
		IXGBE_WRITE_REG(hw, IXGBE_MACSEC_TX_CTRL, (tx & 0xFC) | (en ? 2u : 1u) | 0xFFFFFE20u);
		const u32 rx = IXGBE_READ_REG(hw, IXGBE_MACSEC_RX_CTRL);
		// Bits 2, 3 and 6 are cleared and bit 3 is set in both cases; rp decides bit 7. From 0
		// this gives 0x88 with rp and 0x08 without.
		IXGBE_WRITE_REG(hw, IXGBE_MACSEC_RX_CTRL, rp ? (rx & 0xFFFFFFB3u) | 0x88u : (rx & 0xFFFFFF33u) | 0x08u);
	});
}

int ovx_pmd_ixgbe_macsec_disable(uint16_t port)
{
	return macsec_change(port, [](ixgbe_hw *hw) {
		IXGBE_RMW_REG(hw, IXGBE_SEC_TX_CTRL, 0, IXGBE_SEC_TX_CTRL_SECTX_DIS);
		IXGBE_RMW_REG(hw, IXGBE_SEC_RX_CTRL, 0, IXGBE_SEC_RX_CTRL_SECRX_DIS);
		// These masks clear the two-bit fields that enabling filled; the other bits of both
		// registers stay.
		IXGBE_RMW_REG(hw, IXGBE_MACSEC_TX_CTRL, 0x3, 0);
		IXGBE_RMW_REG(hw, IXGBE_MACSEC_RX_CTRL, 0xC, 0);
	});
}

int ovx_pmd_ixgbe_macsec_config_txsc(uint16_t port, uint8_t *mac)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		ixgbe_hw *hw = hw_of(dev);
		// Address bytes 0 to 3 go into the low register, byte 0 lowest, and bytes 4 and 5 into the
		// high one.
		IXGBE_WRITE_REG(hw, IXGBE_MACSEC_TX_SCI_LOW, key_word(mac, 0));
		IXGBE_WRITE_REG(hw, IXGBE_MACSEC_TX_SCI_HIGH, u32(mac[4]) | u32(mac[5]) << 8);
		return 0;
	});
}

int ovx_pmd_ixgbe_macsec_config_rxsc(uint16_t port, uint8_t *mac, uint16_t pi)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		ixgbe_hw *hw = hw_of(dev);
		IXGBE_WRITE_REG(hw, IXGBE_MACSEC_RX_SCI_LOW, key_word(mac, 0));
		// The port identifier is swapped so that its high byte comes right after the address, in
		// network order: address bytes 4 and 5 of 0x44 and 0x55 with pi 1 give 0x01005544.
		IXGBE_WRITE_REG(hw, IXGBE_MACSEC_RX_SCI_HIGH,
				u32(mac[4]) | u32(mac[5]) << 8 | u32(ovx_bswap16(pi)) << 16);
		return 0;
	});
}

namespace {

/* A security association: its packet number byte-reversed, its key in word order, then its SA word. */
int macsec_select_sa(uint16_t port, uint8_t idx, uint8_t an, uint32_t pn, const uint8_t *key, bool tx)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		// There are two association slots and four association numbers; the range test also keeps
		// the register offsets and the shifts below in bounds.
		if (idx > 1 || an > 3)
			return -EINVAL;
		ixgbe_hw *hw = hw_of(dev);
		// Packet number 1 is written as 0x01000000.
		IXGBE_WRITE_REG(hw, tx ? IXGBE_MACSEC_TX_PN(idx) : IXGBE_MACSEC_RX_PN(idx), ovx_bswap32(pn));
		for (u32 j = 0; j < 4; j++)
			IXGBE_WRITE_REG(hw, tx ? IXGBE_MACSEC_TX_KEY(idx, j) : IXGBE_MACSEC_RX_KEY(idx, j), key_word(key, j));
		// The SA word goes last, so the packet number and key are in place when the association is
		// selected. Transmit has one register for both slots, with two bits of number per slot and
		// the slot in bit 4: slot 1 with number 2 gives 0x18. Receive has a register per slot with
		// a valid bit.
		if (tx)
			IXGBE_WRITE_REG(hw, IXGBE_MACSEC_TX_SA, (u32(an) << (2 * idx)) | (u32(idx) << 4));
		else
			IXGBE_WRITE_REG(hw, IXGBE_MACSEC_RX_SA(idx), u32(an) | IXGBE_MACSEC_RX_SA_VALID);
		return 0;
	});
}

} // namespace

int ovx_pmd_ixgbe_macsec_select_txsa(uint16_t port, uint8_t idx, uint8_t an, uint32_t pn, uint8_t *key)
{
	return macsec_select_sa(port, idx, an, pn, key, true);
}

int ovx_pmd_ixgbe_macsec_select_rxsa(uint16_t port, uint8_t idx, uint8_t an, uint32_t pn, uint8_t *key)
{
	return macsec_select_sa(port, idx, an, pn, key, false);
}

int ovx_pmd_ixgbe_set_tc_bw_alloc(uint16_t port, uint8_t tc_num, uint8_t *bw_weight)
{
	return on_port(port, [&](ovx_eth_dev *dev) {
		// The upper bound also protects the table of shares, which has one entry per traffic
		// class.
		if (tc_num > IXGBE_DCB_MAX_TRAFFIC_CLASS || bw_weight == nullptr)
			return -EINVAL;
		const ovx_eth_conf &conf = dev->data->conf;
		// A port without a DCB transmit mode counts as having a single class, so it accepts one
		// weight, which must be 100.
		unsigned classes = 1;
		if (conf.txmode.mq_mode == OVX_ETH_MQ_TX_DCB) {
			classes = unsigned(conf.tx_adv_conf.dcb_tx_conf.nb_tcs);
			if (classes == 0)
				return -EINVAL;
		} else if (conf.txmode.mq_mode == OVX_ETH_MQ_TX_VMDQ_DCB) {
			// With 32 pools 4 classes remain for each pool, otherwise 8.
			classes = conf.tx_adv_conf.vmdq_dcb_tx_conf.nb_queue_pools == OVX_ETH_32_POOLS ? 4 : 8;
		}
		if (tc_num != classes)
			return -EINVAL;
		unsigned sum = 0;
		for (unsigned i = 0; i < tc_num; i++)
			sum += bw_weight[i];
		// The weights are percentages of the link and must use it up exactly: 40, 30, 20 and 10
		// pass for four classes.
		if (sum != 100)
			return -EINVAL;
		ixgbe_adapter *ad = adapter_of(dev);
		// Classes past tc_num get 0, so shares from an earlier call with more classes do not
		// remain. Only the stored configuration changes; no register is written here.
		for (unsigned i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++)
			ad->dcb_cfg.tc_cfg[i].dir[IXGBE_DCB_TX_CONFIG].group_share = i < tc_num ? bw_weight[i] : 0;
		ad->tc_bw.tc_count = tc_num;
		return 0;
	});
}
