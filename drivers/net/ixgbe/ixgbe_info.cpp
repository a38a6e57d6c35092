/*
 * The 10 GbE port's information and tuning operations: device information
 * of both port kinds, the packet types, link and priority flow control,
 * DCB information, LEDs, firmware version, EEPROM access, the register
 * dumps of both port kinds and the redirection table.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ixgbe_common.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_stubs.h"
#include "ovx_bus_pci.h"
#include "ovx_mbuf_flags.h"

namespace ovx::ixgbe {

namespace {

bool is_x550_family(const ixgbe_hw *hw)
{
	return hw->mac.type == IXGBE_MAC_X550 || hw->mac.type == IXGBE_MAC_X550EM_X ||
	       hw->mac.type == IXGBE_MAC_X550EM_A;
}

void default_queue_conf(ovx_eth_dev_info *info)
{
	info->default_rxconf = ovx_eth_rxconf{};
	info->default_rxconf.pthresh = 8;
	info->default_rxconf.hthresh = 8;
	info->default_rxconf.wthresh = 0;
	info->default_rxconf.rx_free_thresh = 32;
	info->default_rxconf.rx_drop_en = 0;
	info->default_txconf = ovx_eth_txconf{};
	info->default_txconf.pthresh = 32;
	info->default_txconf.tx_rs_thresh = 32;
	info->default_txconf.tx_free_thresh = 32;
	info->default_txconf.txq_flags = 0xF01;
	info->rx_desc_lim = {4096, 32, 8, 0, 0};
	info->tx_desc_lim = {4096, 32, 8, 40, 40};
}

constexpr uint32_t IXGBE_MIN_RX_BUF = 1024;
constexpr uint32_t IXGBEVF_MAX_FRAME = 0x2600;

} // namespace

void ixgbe_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	ixgbe_hw *hw = hw_of(dev);
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev->device);
	info->device = dev->device;
	info->max_rx_queues = uint16_t(hw->mac.max_rx_queues);
	info->max_tx_queues = uint16_t(hw->mac.max_tx_queues);
	if (dev->data->sriov.active == 0 && dev->data->conf.txmode.mq_mode == OVX_ETH_MQ_TX_NONE &&
	    hw->mac.type != IXGBE_MAC_82598)
		info->max_tx_queues = 64;
	info->min_rx_bufsize = IXGBE_MIN_RX_BUF;
	info->max_rx_pktlen = IXGBE_MAX_FRAME;
	info->max_mac_addrs = hw->mac.rar_count;
	info->max_hash_mac_addrs = IXGBE_HASH_MAC_ADDRS;
	info->max_vfs = pci->max_vfs;
	info->max_vmdq_pools = hw->mac.type == IXGBE_MAC_82598 ? 16 : 64;
	info->vmdq_queue_num = info->max_rx_queues;
	info->rx_offload_capa = 0x800F;
	info->tx_offload_capa = 0x2003F;
	if (hw->mac.type == IXGBE_MAC_82599 || hw->mac.type == IXGBE_MAC_X540) {
		info->rx_offload_capa |= 0x80;
		if (dev->data->sriov.active == 0)
			info->rx_offload_capa |= 0x10;
		info->tx_offload_capa |= 0x2000;
	}
	if (is_x550_family(hw)) {
		info->rx_offload_capa |= 0x40;
		info->tx_offload_capa |= 0x80;
	}
	info->reta_size = uint16_t(ixgbe_reta_size_get(hw->mac.type));
	info->hash_key_size = IXGBE_RSS_KEY_LEN;
	info->flow_type_rss_offloads = IXGBE_RSS_OFFLOAD_ALL;
	default_queue_conf(info);
	info->speed_capa = 0x120;
	if (hw->mac.type == IXGBE_MAC_X540 || hw->mac.type == IXGBE_MAC_X540_VF ||
	    hw->mac.type == IXGBE_MAC_X550_VF)
		info->speed_capa = 0x130;
	if (hw->mac.type == IXGBE_MAC_X550)
		info->speed_capa = 0x1F0;
}

void ixgbevf_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	ixgbe_hw *hw = hw_of(dev);
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev->device);
	info->device = dev->device;
	info->max_rx_queues = uint16_t(hw->mac.max_rx_queues);
	info->max_tx_queues = uint16_t(hw->mac.max_tx_queues);
	info->min_rx_bufsize = IXGBE_MIN_RX_BUF;
	info->max_rx_pktlen = IXGBEVF_MAX_FRAME;
	info->max_mac_addrs = hw->mac.rar_count;
	info->max_hash_mac_addrs = IXGBE_HASH_MAC_ADDRS;
	info->max_vfs = pci->max_vfs;
	info->max_vmdq_pools = hw->mac.type == IXGBE_MAC_82598 ? 16 : 64;
	info->rx_offload_capa = 0xF;
	info->tx_offload_capa = 0x3F;
	default_queue_conf(info);
}

const uint32_t *ixgbe_dev_supported_ptypes_get(ovx_eth_dev *dev)
{
	static const uint32_t ptypes[] = {
		OVX_PTYPE_L2_ETHER, 0x10, 0x30, 0x40, 0xC0, 0x400, 0x100, 0x200, 0x1000, 0x300000, 0x500000,
		0x1000000, 0x2000000, 0,
	};
	if (ixgbe_rx_burst_is_scalar(dev->rx_burst))
		return ptypes;
	return nullptr;
}

/* ---- flow control --------------------------------------------------------------- */

int ixgbe_flow_ctrl_get(ovx_eth_dev *dev, ovx_eth_fc_conf *fc)
{
	ixgbe_hw *hw = hw_of(dev);
	fc->pause_time = hw->fc.pause_time;
	fc->high_water = hw->fc.high_water[0];
	fc->low_water = hw->fc.low_water[0];
	fc->send_xon = uint16_t(hw->fc.send_xon);
	fc->autoneg = !hw->fc.autoneg_disabled;
	const u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN);
	const u32 rmcs = IXGBE_READ_REG(hw, IXGBE_RMCS);
	const bool rx = mflcn & (IXGBE_MFLCN_HONOUR_PAUSE | IXGBE_MFLCN_PRIORITY_MASK);
	const bool tx = rmcs & (IXGBE_RMCS_TX_PAUSE | IXGBE_RMCS_TX_PRIORITY);
	fc->mode = ovx_eth_fc_mode(rx && tx ? 3 : rx ? 1 : tx ? 2 : 0);
	return 0;
}

namespace {

/* The water-mark checks of both flow-control set operations; strict for
 * priority flow control, where high must lie above low. */
int water_marks_ok(ixgbe_hw *hw, u32 tc, const ovx_eth_fc_conf *fc, bool strict, const char *fn)
{
	const u32 pbsize = IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(tc));
	PMD_NAMED_LOG(DEBUG, fn, "Rx packet buffer size = 0x%x\n", pbsize);
	const u32 max_high = (pbsize - OVX_ETHER_MAX_LEN) >> 10;
	const bool bad = fc->high_water > max_high ||
			 (strict ? fc->high_water <= fc->low_water : fc->high_water < fc->low_water);
	if (bad) {
		PMD_NAMED_LOG(ERR, fn, "Invalid high/low water setup value in KB\n");
		PMD_NAMED_LOG(ERR, fn, "High_water must <= 0x%x\n", max_high);
		return -EINVAL;
	}
	return 0;
}

} // namespace

int ixgbe_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_fc_conf *fc)
{
	ixgbe_hw *hw = hw_of(dev);
	if (water_marks_ok(hw, 0, fc, false, __func__) != 0)
		return -EINVAL;
	hw->fc.requested_mode = ixgbe_fc_mode(fc->mode);
	hw->fc.pause_time = fc->pause_time;
	hw->fc.high_water[0] = fc->high_water;
	hw->fc.low_water[0] = fc->low_water;
	hw->fc.send_xon = fc->send_xon;
	hw->fc.autoneg_disabled = !fc->autoneg;
	const s32 err = ixgbe_fc_enable(hw);
	if (err != IXGBE_STATUS_OK && err != IXGBE_STATUS_FC_NOT_NEGOTIATED) {
		PMD_INIT_LOG(ERR, "ixgbe_fc_enable = 0x%x\n", unsigned(err));
		return -EIO;
	}
	u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN);
	if (fc->mac_ctrl_frame_fwd)
		mflcn |= IXGBE_MFLCN_PMCF;
	else
		mflcn &= ~IXGBE_MFLCN_PMCF;
	IXGBE_WRITE_REG(hw, IXGBE_MFLCN, mflcn);
	IXGBE_WRITE_FLUSH(hw);
	return 0;
}

namespace {

/* Priority flow control on the traffic class tc of the 82599 family. */
s32 ixgbe_dcb_pfc_enable(ixgbe_hw *hw, u32 tc)
{
	if (hw->mac.type == IXGBE_MAC_82598)
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	if (hw->fc.pause_time == 0)
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;
	if (hw->fc.current_mode & IXGBE_FC_TX_PAUSE) {
		if (hw->fc.low_water[tc] == 0 || hw->fc.high_water[tc] == 0 ||
		    hw->fc.low_water[tc] >= hw->fc.high_water[tc]) {
			PMD_NAMED_LOG(ERR, "ixgbe_dcb_pfc_enable_generic", "Invalid water mark configuration\n");
			return IXGBE_STATUS_INVALID_LINK_SETTINGS;
		}
	}
	ixgbe_fc_autoneg(hw);
	u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN) & ~(IXGBE_MFLCN_HONOUR_PAUSE | IXGBE_MFLCN_PRIORITY_MASK);
	u32 fccfg = IXGBE_READ_REG(hw, IXGBE_RMCS) & ~(IXGBE_RMCS_TX_PAUSE | IXGBE_RMCS_TX_PRIORITY);
	unsigned enabled = 0;
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++)
		if (IXGBE_READ_REG(hw, IXGBE_FCRTH(i)) & IXGBE_FCRTH_FCEN)
			enabled++;
	switch (hw->fc.current_mode) {
	case IXGBE_FC_NONE:
		if (enabled > 1)
			fccfg |= IXGBE_RMCS_TX_PRIORITY;
		break;
	case IXGBE_FC_RX_PAUSE:
		mflcn |= IXGBE_MFLCN_HONOUR_PAUSE;
		if (enabled > 1)
			fccfg |= IXGBE_RMCS_TX_PRIORITY;
		break;
	case IXGBE_FC_TX_PAUSE:
		fccfg |= IXGBE_RMCS_TX_PRIORITY;
		break;
	case IXGBE_FC_FULL:
		mflcn |= IXGBE_MFLCN_HONOUR_PAUSE;
		fccfg |= IXGBE_RMCS_TX_PRIORITY;
		break;
	default:
		return IXGBE_STATUS_CONFIG;
	}
	IXGBE_WRITE_REG(hw, IXGBE_MFLCN, mflcn | IXGBE_MFLCN_DISCARD_PAUSE);
	IXGBE_WRITE_REG(hw, IXGBE_RMCS, fccfg);
	if ((hw->fc.current_mode & IXGBE_FC_TX_PAUSE) && hw->fc.high_water[tc] != 0) {
		IXGBE_WRITE_REG(hw, IXGBE_FCRTL(tc), hw->fc.low_water[tc] << 10 | IXGBE_FCRTL_XONE);
		IXGBE_WRITE_REG(hw, IXGBE_FCRTH(tc), hw->fc.high_water[tc] << 10 | IXGBE_FCRTH_FCEN);
	} else {
		IXGBE_WRITE_REG(hw, IXGBE_FCRTL(tc), 0);
		IXGBE_WRITE_REG(hw, IXGBE_FCRTH(tc), IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(tc)) - 32);
	}
	for (u32 i = 0; i < 4; i++)
		IXGBE_WRITE_REG(hw, IXGBE_FC_TIMER(i), u32(hw->fc.pause_time) * 0x00010001);
	IXGBE_WRITE_REG(hw, IXGBE_FC_REFRESH, hw->fc.pause_time / 2);
	return IXGBE_STATUS_OK;
}

/* The receive direction's user-priority to traffic-class map. */
void unpack_rx_map(const ixgbe_dcb_config &c, u8 map[8])
{
	for (unsigned up = 0; up < 8; up++) {
		map[up] = 0;
		for (unsigned tc = 0; tc < IXGBE_DCB_MAX_TRAFFIC_CLASS; tc++)
			if (c.tc_cfg[tc].dir[IXGBE_DCB_RX_CONFIG].prio_map & (1u << up)) {
				map[up] = u8(tc);
				break;
			}
	}
}

} // namespace

int ixgbe_priority_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_pfc_conf *pfc)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	u8 map[8];
	unpack_rx_map(ad->dcb_cfg, map);
	const u32 tc = map[pfc->priority & 7];
	if (water_marks_ok(hw, tc, &pfc->fc, true, __func__) != 0)
		return -EINVAL;
	hw->fc.requested_mode = ixgbe_fc_mode(pfc->fc.mode);
	hw->fc.pause_time = pfc->fc.pause_time;
	hw->fc.send_xon = pfc->fc.send_xon;
	hw->fc.high_water[tc] = pfc->fc.high_water;
	hw->fc.low_water[tc] = pfc->fc.low_water;
	const s32 err = ixgbe_dcb_pfc_enable(hw, tc);
	if (err != IXGBE_STATUS_OK && err != IXGBE_STATUS_FC_NOT_NEGOTIATED) {
		PMD_INIT_LOG(ERR, "ixgbe_dcb_pfc_enable = 0x%x\n", unsigned(err));
		return -EIO;
	}
	return 0;
}

int ixgbe_dev_get_dcb_info(ovx_eth_dev *dev, ovx_eth_dcb_info *info)
{
	ixgbe_adapter *ad = adapter_of(dev);
	const ixgbe_dcb_config &c = ad->dcb_cfg;
	const ovx_eth_conf &conf = dev->data->conf;
	info->nb_tcs = (conf.rxmode.mq_mode & OVX_ETH_MQ_RX_DCB_FLAG) ? c.pg_tc_count : 1;
	auto set = [&](unsigned pool, unsigned tc, unsigned rb, unsigned rn, unsigned tb, unsigned tn) {
		info->tc_queue.tc_rxq[pool][tc].base = uint8_t(rb);
		info->tc_queue.tc_rxq[pool][tc].nb_queue = uint8_t(rn);
		info->tc_queue.tc_txq[pool][tc].base = uint8_t(tb);
		info->tc_queue.tc_txq[pool][tc].nb_queue = uint8_t(tn);
	};
	if (c.vt_enabled) {
		const ovx_eth_vmdq_dcb_conf &v = conf.rx_adv_conf.vmdq_dcb_conf;
		memcpy(info->prio_tc, v.dcb_tc, sizeof(info->prio_tc));
		if (dev->data->sriov.active != 0) {
			for (unsigned j = 0; j < info->nb_tcs; j++)
				set(0, j, j, 1, j, 1);
		} else {
			for (unsigned i = 0; i < unsigned(v.nb_queue_pools) && i < OVX_ETH_MAX_VMDQ_POOL_DCB; i++)
				for (unsigned j = 0; j < info->nb_tcs; j++)
					set(i, j, i * info->nb_tcs + j, 1, i * info->nb_tcs + j, 1);
		}
	} else {
		memcpy(info->prio_tc, conf.rx_adv_conf.dcb_rx_conf.dcb_tc, sizeof(info->prio_tc));
		if (info->nb_tcs == 4) {
			static constexpr uint8_t rx[4] = {0, 32, 64, 96};
			static constexpr uint8_t tb[4] = {0, 64, 96, 112}, tn[4] = {64, 32, 16, 16};
			for (unsigned j = 0; j < 4; j++)
				set(0, j, rx[j], 16, tb[j], tn[j]);
		} else if (info->nb_tcs == 8) {
			static constexpr uint8_t tb[8] = {0, 32, 64, 80, 96, 104, 112, 120};
			static constexpr uint8_t tn[8] = {32, 32, 16, 16, 8, 8, 8, 8};
			for (unsigned j = 0; j < 8; j++)
				set(0, j, 16 * j, 16, tb[j], tn[j]);
		}
	}
	for (unsigned j = 0; j < info->nb_tcs && j < IXGBE_DCB_MAX_TRAFFIC_CLASS; j++)
		info->tc_bws[j] = c.tc_cfg[j].dir[IXGBE_DCB_TX_CONFIG].group_share;
	return 0;
}

/* ---- LEDs, firmware, EEPROM ---------------------------------------------------------- */

int ixgbe_dev_led_on(ovx_eth_dev *dev)
{
	return ixgbe_led_on(hw_of(dev), 0) == IXGBE_STATUS_OK ? 0 : -ENOTSUP;
}

int ixgbe_dev_led_off(ovx_eth_dev *dev)
{
	return ixgbe_led_off(hw_of(dev), 0) == IXGBE_STATUS_OK ? 0 : -ENOTSUP;
}

int ixgbe_fw_version_get(ovx_eth_dev *dev, char *fw_version, size_t fw_size)
{
	ixgbe_hw *hw = hw_of(dev);
	u16 hi = 0, lo = 0;
	ixgbe_read_eeprom(hw, 0x2E, &hi);
	ixgbe_read_eeprom(hw, 0x2D, &lo);
	constexpr size_t needed = 11; /* "0x" with eight digits and the terminator */
	if (fw_size < needed)
		return int(needed);
	snprintf(fw_version, fw_size, "0x%08x", u32(hi) << 16 | lo);
	return 0;
}

int ixgbe_get_eeprom_length(ovx_eth_dev *dev)
{
	return 2 * int(hw_of(dev)->eeprom.word_count);
}

namespace {

int eeprom_range(ixgbe_hw *hw, const ovx_eth_eeprom_access *e, u32 *first, u32 *count)
{
	*first = e->offset / 2;
	*count = e->length / 2;
	if (*first > hw->eeprom.word_count || *first + *count > hw->eeprom.word_count)
		return -EINVAL;
	return 0;
}

} // namespace

int ixgbe_get_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *e)
{
	ixgbe_hw *hw = hw_of(dev);
	u32 first, count;
	if (eeprom_range(hw, e, &first, &count) != 0)
		return -EINVAL;
	e->magic = u32(hw->device_id) << 16 | hw->vendor_id;
	return ixgbe_read_eeprom_buffer(hw, first, count, static_cast<u16 *>(e->data));
}

int ixgbe_set_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *e)
{
	ixgbe_hw *hw = hw_of(dev);
	u32 first, count;
	if (eeprom_range(hw, e, &first, &count) != 0)
		return -EINVAL;
	e->magic = u32(hw->device_id) << 16 | hw->vendor_id;
	return ixgbe_write_eeprom_buffer(hw, first, count, static_cast<u16 *>(e->data));
}

/* ---- register dumps ---------------------------------------------------------------- */

namespace {

struct reg_info {
	u32 base_addr;
	u32 count;
	u32 stride;
	const char *name;
};

const reg_info ixgbe_regs_general[] = {
	{0x0, 1, 1, "IXGBE_CTRL"}, {0x8, 1, 1, "IXGBE_STATUS"}, {0x18, 1, 1, "IXGBE_CTRL_EXT"},
	{0x20, 1, 1, "IXGBE_ESDP"}, {0x28, 1, 1, "IXGBE_EODSDP"}, {0x200, 1, 1, "IXGBE_LEDCTL"},
	{0x48, 1, 1, "IXGBE_FRTIMER"}, {0x4C, 1, 1, "IXGBE_TCPTIMER"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_nvm[] = {
	{0x10010, 1, 1, "IXGBE_EEC"}, {0x10014, 1, 1, "IXGBE_EERD"}, {0x1001C, 1, 1, "IXGBE_FLA"},
	{0x10110, 1, 1, "IXGBE_EEMNGCTL"}, {0x10114, 1, 1, "IXGBE_EEMNGDATA"}, {0x10118, 1, 1, "IXGBE_FLMNGCTL"},
	{0x1011C, 1, 1, "IXGBE_FLMNGDATA"}, {0x10120, 1, 1, "IXGBE_FLMNGCNT"}, {0x1013C, 1, 1, "IXGBE_FLOP"},
	{0x10200, 1, 1, "IXGBE_GRC"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_interrupt[] = {
	{0x808, 1, 4, "IXGBE_EICS"}, {0x880, 1, 4, "IXGBE_EIMS"}, {0x888, 1, 4, "IXGBE_EIMC"},
	{0x810, 1, 4, "IXGBE_EIAC"}, {0x890, 1, 4, "IXGBE_EIAM"}, {0x820, 24, 4, "IXGBE_EITR"},
	{0x900, 24, 4, "IXGBE_IVAR"}, {0x0, 1, 4, "IXGBE_MSIXT"}, {0x2000, 1, 4, "IXGBE_MSIXPBA"},
	{0x11068, 1, 4, "IXGBE_PBACL"}, {0x898, 1, 4, ""}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_fctl_others[] = {
	{0x3008, 1, 4, ""}, {0x3200, 4, 4, ""}, {0x32A0, 1, 4, ""}, {0xCE00, 1, 4, ""},
	{0x3220, 8, 4, "IXGBE_FCRTL"}, {0x3260, 8, 4, "IXGBE_FCRTH"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_fctl_mac_82598EB[] = {
	{0x3008, 1, 4, ""}, {0x3200, 4, 4, ""}, {0x32A0, 1, 4, ""}, {0xCE00, 1, 4, ""},
	{0x3220, 8, 8, "IXGBE_FCRTL"}, {0x3260, 8, 8, "IXGBE_FCRTH"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_rxdma[] = {
	{0x1000, 64, 0x40, "IXGBE_RDBAL"}, {0x1004, 64, 0x40, "IXGBE_RDBAH"}, {0x1008, 64, 0x40, "IXGBE_RDLEN"},
	{0x1010, 64, 0x40, "IXGBE_RDH"}, {0x1018, 64, 0x40, "IXGBE_RDT"}, {0x1028, 64, 0x40, "IXGBE_RXDCTL"},
	{0x2100, 16, 4, "IXGBE_SRRCTL"}, {0x2200, 16, 4, "IXGBE_DCA_RXCTRL"}, {0x2F00, 1, 4, "IXGBE_RDRXCTL"},
	{0x3C00, 8, 4, "IXGBE_RXPBSIZE"}, {0x3000, 1, 4, "IXGBE_RXCTRL"}, {0x3D04, 1, 4, "IXGBE_DROPEN"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_rx[] = {
	{0x5000, 1, 4, "IXGBE_RXCSUM"}, {0x5008, 1, 4, "IXGBE_RFCTL"}, {0x5400, 16, 8, "IXGBE_RAL"},
	{0x5404, 16, 8, "IXGBE_RAH"}, {0x5480, 1, 4, "IXGBE_PSRTYPE"}, {0x5080, 1, 4, "IXGBE_FCTRL"},
	{0x5088, 1, 4, "IXGBE_VLNCTRL"}, {0x5090, 1, 4, "IXGBE_MCSTCTRL"}, {0x5818, 1, 4, "IXGBE_MRQC"},
	{0x581C, 1, 4, "IXGBE_VMD_CTL"}, {0x5A80, 8, 4, "IXGBE_IMIR"}, {0x5AA0, 8, 4, "IXGBE_IMIREXT"},
	{0x5AC0, 1, 4, "IXGBE_IMIRVP"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_tx[] = {
	{0x6000, 32, 0x40, "IXGBE_TDBAL"}, {0x6004, 32, 0x40, "IXGBE_TDBAH"}, {0x6008, 32, 0x40, "IXGBE_TDLEN"},
	{0x6010, 32, 0x40, "IXGBE_TDH"}, {0x6018, 32, 0x40, "IXGBE_TDT"}, {0x6028, 32, 0x40, "IXGBE_TXDCTL"},
	{0x6038, 32, 0x40, "IXGBE_TDWBAL"}, {0x603C, 32, 0x40, "IXGBE_TDWBAH"}, {0x7E00, 1, 4, "IXGBE_DTXCTL"},
	{0x7200, 16, 4, "IXGBE_DCA_TXCTRL"}, {0xCC00, 8, 4, "IXGBE_TXPBSIZE"}, {0xCD10, 1, 4, "IXGBE_MNGTXMAP"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_wakeup[] = {
	{0x5800, 1, 4, "IXGBE_WUC"}, {0x5808, 1, 4, "IXGBE_WUFC"}, {0x5810, 1, 4, "IXGBE_WUS"},
	{0x5838, 1, 4, "IXGBE_IPAV"}, {0x5840, 1, 4, "IXGBE_IP4AT"}, {0x5880, 1, 4, "IXGBE_IP6AT"},
	{0x5900, 1, 4, "IXGBE_WUPL"}, {0x5A00, 1, 4, "IXGBE_WUPM"}, {0x9000, 1, 4, "IXGBE_FHFT"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_dcb[] = {
	{0x3D00, 1, 4, "IXGBE_RMCS"}, {0x7F40, 1, 4, "IXGBE_DPMCS"}, {0xCD00, 1, 4, "IXGBE_PDPMCS"},
	{0x50A0, 1, 4, "IXGBE_RUPPBMR"}, {0x3C20, 8, 4, "IXGBE_RT2CR"}, {0x3C40, 8, 4, "IXGBE_RT2SR"},
	{0x602C, 8, 0x40, "IXGBE_TDTQ2TCCR"}, {0x622C, 8, 0x40, "IXGBE_TDTQ2TCSR"},
	{0xCD20, 8, 4, "IXGBE_TDPT2TCCR"}, {0xCD40, 8, 4, "IXGBE_TDPT2TCSR"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_mac[] = {
	{0x4200, 1, 4, "IXGBE_PCS1GCFIG"}, {0x4208, 1, 4, "IXGBE_PCS1GLCTL"}, {0x420C, 1, 4, "IXGBE_PCS1GLSTA"},
	{0x4210, 1, 4, "IXGBE_PCS1GDBG0"}, {0x4214, 1, 4, "IXGBE_PCS1GDBG1"}, {0x4218, 1, 4, "IXGBE_PCS1GANA"},
	{0x421C, 1, 4, "IXGBE_PCS1GANLP"}, {0x4220, 1, 4, "IXGBE_PCS1GANNP"}, {0x4224, 1, 4, "IXGBE_PCS1GANLPNP"},
	{0x4240, 1, 4, "IXGBE_HLREG0"}, {0x4244, 1, 4, "IXGBE_HLREG1"}, {0x4248, 1, 4, "IXGBE_PAP"},
	{0x424C, 1, 4, "IXGBE_MACA"}, {0x4250, 1, 4, "IXGBE_APAE"}, {0x4254, 1, 4, "IXGBE_ARD"},
	{0x4258, 1, 4, "IXGBE_AIS"}, {0x425C, 1, 4, "IXGBE_MSCA"}, {0x4260, 1, 4, "IXGBE_MSRWD"},
	{0x4264, 1, 4, "IXGBE_MLADD"}, {0x4268, 1, 4, "IXGBE_MHADD"}, {0x426C, 1, 4, "IXGBE_TREG"},
	{0x4288, 1, 4, "IXGBE_PCSS1"}, {0x428C, 1, 4, "IXGBE_PCSS2"}, {0x4290, 1, 4, "IXGBE_XPCSS"},
	{0x4298, 1, 4, "IXGBE_SERDESC"}, {0x429C, 1, 4, "IXGBE_MACS"}, {0x42A0, 1, 4, "IXGBE_AUTOC"},
	{0x42A4, 1, 4, "IXGBE_LINKS"}, {0x42A8, 1, 4, "IXGBE_AUTOC2"}, {0x42AC, 1, 4, "IXGBE_AUTOC3"},
	{0x42B0, 1, 4, "IXGBE_ANLP1"}, {0x42B4, 1, 4, "IXGBE_ANLP2"}, {0x4800, 1, 4, "IXGBE_ATLASCTL"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_diagnostic[] = {
	{0x2C20, 1, 4, "IXGBE_RDSTATCTL"}, {0x2C00, 8, 4, "IXGBE_RDSTAT"}, {0x2F08, 1, 4, "IXGBE_RDHMPN"},
	{0x2F10, 4, 4, "IXGBE_RIC_DW"}, {0x2F20, 1, 4, "IXGBE_RDPROBE"}, {0x7F08, 1, 4, "IXGBE_TDHMPN"},
	{0x7F10, 4, 4, "IXGBE_TIC_DW"}, {0x7F20, 1, 4, "IXGBE_TDPROBE"}, {0xC600, 1, 4, "IXGBE_TXBUFCTRL"},
	{0xC610, 1, 4, "IXGBE_TXBUFDATA0"}, {0xC614, 1, 4, "IXGBE_TXBUFDATA1"}, {0xC618, 1, 4, "IXGBE_TXBUFDATA2"},
	{0xC61C, 1, 4, "IXGBE_TXBUFDATA3"}, {0x3600, 1, 4, "IXGBE_RXBUFCTRL"}, {0x3610, 1, 4, "IXGBE_RXBUFDATA0"},
	{0x3614, 1, 4, "IXGBE_RXBUFDATA1"}, {0x3618, 1, 4, "IXGBE_RXBUFDATA2"}, {0x361C, 1, 4, "IXGBE_RXBUFDATA3"},
	{0x11090, 8, 4, ""}, {0x50A4, 1, 4, "IXGBE_RFVAL"}, {0x42B8, 1, 4, "IXGBE_MDFTC1"},
	{0x42C0, 1, 4, "IXGBE_MDFTC2"}, {0x42C4, 1, 4, "IXGBE_MDFTFIFO1"}, {0x42C8, 1, 4, "IXGBE_MDFTFIFO2"},
	{0x42CC, 1, 4, "IXGBE_MDFTS"}, {0x1106C, 1, 4, "IXGBE_PCIEECCCTL"}, {0xC300, 1, 4, "IXGBE_PBTXECC"},
	{0x3300, 1, 4, "IXGBE_PBRXECC"}, {0x4294, 1, 4, "IXGBE_MFLCN"}, {0, 0, 0, ""},
};

const reg_info *const ixgbe_regs_others[] = {
	ixgbe_regs_general, ixgbe_regs_nvm, ixgbe_regs_interrupt, ixgbe_regs_fctl_others, ixgbe_regs_rxdma,
	ixgbe_regs_rx, ixgbe_regs_tx, ixgbe_regs_wakeup, ixgbe_regs_dcb, ixgbe_regs_mac, ixgbe_regs_diagnostic,
	nullptr,
};
const reg_info *const ixgbe_regs_mac_82598EB[] = {
	ixgbe_regs_general, ixgbe_regs_nvm, ixgbe_regs_interrupt, ixgbe_regs_fctl_mac_82598EB, ixgbe_regs_rxdma,
	ixgbe_regs_rx, ixgbe_regs_tx, ixgbe_regs_wakeup, ixgbe_regs_dcb, ixgbe_regs_mac, ixgbe_regs_diagnostic,
	nullptr,
};

const reg_info ixgbevf_regs_general[] = {
	{0x0, 1, 4, "IXGBE_VFCTRL"}, {0x8, 1, 4, "IXGBE_VFSTATUS"}, {0x10, 1, 4, "IXGBE_VFLINKS"},
	{0x48, 1, 4, "IXGBE_VFFRTIMER"}, {0x2FC, 1, 4, "IXGBE_VFMAILBOX"}, {0x200, 16, 4, "IXGBE_VFMBMEM"},
	{0x3190, 1, 4, "IXGBE_VFRXMEMWRAP"}, {0, 0, 0, ""},
};
const reg_info ixgbevf_regs_interrupt[] = {
	{0x100, 1, 4, "IXGBE_VTEICR"}, {0x104, 1, 4, "IXGBE_VTEICS"}, {0x108, 1, 4, "IXGBE_VTEIMS"},
	{0x10C, 1, 4, "IXGBE_VTEIMC"}, {0x114, 1, 4, "IXGBE_VTEIAM"}, {0x820, 2, 4, "IXGBE_VTEITR"},
	{0x120, 4, 4, "IXGBE_VTIVAR"}, {0x140, 1, 4, "IXGBE_VTIVAR_MISC"}, {0x180, 2, 4, "IXGBE_VTRSCINT"},
	{0, 0, 0, ""},
};
const reg_info ixgbevf_regs_rxdma[] = {
	{0x1000, 8, 0x40, "IXGBE_VFRDBAL"}, {0x1004, 8, 0x40, "IXGBE_VFRDBAH"}, {0x1008, 8, 0x40, "IXGBE_VFRDLEN"},
	{0x1010, 8, 0x40, "IXGBE_VFRDH"}, {0x1018, 8, 0x40, "IXGBE_VFRDT"}, {0x1028, 8, 0x40, "IXGBE_VFRXDCTL"},
	{0x1014, 8, 0x40, "IXGBE_VFSRRCTL"}, {0x300, 1, 4, "IXGBE_VFPSRTYPE"}, {0x102C, 8, 0x40, "IXGBE_VFRSCCTL"},
	{0x100C, 8, 0x40, "IXGBE_VFDCA_RXCTRL"}, {0x200C, 8, 0x40, "IXGBE_VFDCA_TXCTRL"}, {0, 0, 0, ""},
};
const reg_info ixgbevf_regs_tx[] = {
	{0x2000, 4, 0x40, "IXGBE_VFTDBAL"}, {0x2004, 4, 0x40, "IXGBE_VFTDBAH"}, {0x2008, 4, 0x40, "IXGBE_VFTDLEN"},
	{0x2010, 4, 0x40, "IXGBE_VFTDH"}, {0x2018, 4, 0x40, "IXGBE_VFTDT"}, {0x2028, 4, 0x40, "IXGBE_VFTXDCTL"},
	{0x2038, 4, 0x40, "IXGBE_VFTDWBAL"}, {0x203C, 4, 0x40, "IXGBE_VFTDWBAH"}, {0, 0, 0, ""},
};
const reg_info *const ixgbevf_regs[] = {
	ixgbevf_regs_general, ixgbevf_regs_interrupt, ixgbevf_regs_rxdma, ixgbevf_regs_tx, nullptr,
};

u32 regs_count(const reg_info *const *set)
{
	u32 n = 0;
	for (; *set != nullptr; set++)
		for (const reg_info *r = *set; r->count != 0; r++)
			n += r->count;
	return n;
}

/* The length a dump reports is counted from its tables (1007 registers for
 * a physical function, 149 for a virtual one), so a buffer sized from it
 * always holds what the dump writes. */
int dump_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs, const reg_info *const *set)
{
	ixgbe_hw *hw = hw_of(dev);
	const u32 total = regs_count(set);
	if (regs->data == nullptr) {
		regs->length = total;
		regs->width = sizeof(u32);
		return 0;
	}
	if (regs->length != 0 && regs->length != total)
		return -ENOTSUP;
	regs->version = u32(hw->mac.type) << 24 | u32(hw->revision_id) << 16 | hw->device_id;
	u32 *out = static_cast<u32 *>(regs->data);
	for (; *set != nullptr; set++)
		for (const reg_info *r = *set; r->count != 0; r++)
			for (u32 i = 0; i < r->count; i++)
				*out++ = IXGBE_READ_REG(hw, r->base_addr + i * r->stride);
	return 0;
}

} // namespace

int ixgbe_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs)
{
	const bool m82598 = hw_of(dev)->mac.type == IXGBE_MAC_82598;
	return dump_regs(dev, regs, m82598 ? ixgbe_regs_mac_82598EB : ixgbe_regs_others);
}

int ixgbevf_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs)
{
	return dump_regs(dev, regs, ixgbevf_regs);
}

/* ---- redirection table -------------------------------------------------------------- */

int ixgbe_dev_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	ixgbe_hw *hw = hw_of(dev);
	const u32 size = ixgbe_reta_size_get(hw->mac.type);
	if (reta_size != size)
		return -EINVAL;
	for (u32 i = 0; i < size; i += 4) {
		const u32 idx = i / OVX_ETH_RETA_GROUP_SIZE, shift = i % OVX_ETH_RETA_GROUP_SIZE;
		const u64 mask = (reta_conf[idx].mask >> shift) & 0xF;
		if (mask == 0)
			continue;
		const u32 reg = IXGBE_READ_REG(hw, ixgbe_reta_reg_get(hw->mac.type, uint16_t(i)));
		for (u32 j = 0; j < 4; j++)
			if (mask & (1u << j))
				reta_conf[idx].reta[shift + j] = uint16_t((reg >> (8 * j)) & 0xFF);
	}
	return 0;
}

int ixgbe_dev_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	ixgbe_hw *hw = hw_of(dev);
	if (hw->mac.type == IXGBE_MAC_82599_VF || hw->mac.type == IXGBE_MAC_X540_VF)
		return -ENOTSUP;
	const u32 size = ixgbe_reta_size_get(hw->mac.type);
	if (reta_size != size)
		return -EINVAL;
	for (u32 i = 0; i < size; i += 4) {
		const u32 idx = i / OVX_ETH_RETA_GROUP_SIZE, shift = i % OVX_ETH_RETA_GROUP_SIZE;
		const u64 mask = (reta_conf[idx].mask >> shift) & 0xF;
		if (mask == 0)
			continue;
		const u32 off = ixgbe_reta_reg_get(hw->mac.type, uint16_t(i));
		u32 reg = mask == 0xF ? 0 : IXGBE_READ_REG(hw, off);
		for (u32 j = 0; j < 4; j++) {
			if (!(mask & (1u << j)))
				continue;
			reg = (reg & ~(0xFFu << (8 * j))) | u32(reta_conf[idx].reta[shift + j] & 0xFF) << (8 * j);
		}
		IXGBE_WRITE_REG(hw, off, reg);
	}
	return 0;
}

} // namespace ovx::ixgbe
