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

// IXGBE_MAC_X550_VF is not matched, so a virtual function of that MAC does not get the extra
// offload bits that depend on this test.
bool is_x550_family(const ixgbe_hw *hw)
{
	return hw->mac.type == IXGBE_MAC_X550 || hw->mac.type == IXGBE_MAC_X550EM_X ||
	       hw->mac.type == IXGBE_MAC_X550EM_A;
}

// Shared by both device information functions, so a change here alters the defaults of physical
// and virtual ports alike. Both configurations are value-initialised first, which leaves the
// members not named below at zero instead of at whatever the caller's record held.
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
// 0x2600 is 9728 bytes, well below the 15872 that the physical function reports as its largest
// frame.
constexpr uint32_t IXGBEVF_MAX_FRAME = 0x2600;

} // namespace

// Fills the record from a base common to the MAC types and then widens or replaces single fields
// by type, so the later blocks rely on the earlier assignments. Part of the answer comes from the
// present configuration and SR-IOV state, so it can differ before and after a configure.
void ixgbe_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *info)
{
	ixgbe_hw *hw = hw_of(dev);
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev->device);
	info->device = dev->device;
	info->max_rx_queues = uint16_t(hw->mac.max_rx_queues);
	info->max_tx_queues = uint16_t(hw->mac.max_tx_queues);
	// The limit drops to 64 transmit queues while neither SR-IOV nor a transmit multi-queue mode
	// is in use. The 82598 keeps its own count from hw->mac.
	if (dev->data->sriov.active == 0 && dev->data->conf.txmode.mq_mode == OVX_ETH_MQ_TX_NONE &&
	    hw->mac.type != IXGBE_MAC_82598)
		info->max_tx_queues = 64;
	info->min_rx_bufsize = IXGBE_MIN_RX_BUF;
	info->max_rx_pktlen = IXGBE_MAX_FRAME;
	info->max_mac_addrs = hw->mac.rar_count;
	info->max_hash_mac_addrs = IXGBE_HASH_MAC_ADDRS;
	info->max_vfs = pci->max_vfs;
	info->max_vmdq_pools = hw->mac.type == IXGBE_MAC_82598 ? 16 : 64;
	// Copies the receive limit set above, so it has to come after that assignment.
	info->vmdq_queue_num = info->max_rx_queues;
	info->rx_offload_capa = 0x800F;
	info->tx_offload_capa = 0x2003F;
	if (hw->mac.type == IXGBE_MAC_82599 || hw->mac.type == IXGBE_MAC_X540) {
		info->rx_offload_capa |= 0x80;
		// This receive offload bit is withheld while SR-IOV is active; the other bits added for
		// these MACs do not depend on it.
		if (dev->data->sriov.active == 0)
			info->rx_offload_capa |= 0x10;
		info->tx_offload_capa |= 0x2000;
	}
	if (is_x550_family(hw)) {
		info->rx_offload_capa |= 0x40;
		info->tx_offload_capa |= 0x80;
	}
	// The redirection-table query and update compare their size argument with this same function's
	// result, so a caller that passes back reta_size meets their exact-size check.
	info->reta_size = uint16_t(ixgbe_reta_size_get(hw->mac.type));
	info->hash_key_size = IXGBE_RSS_KEY_LEN;
	info->flow_type_rss_offloads = IXGBE_RSS_OFFLOAD_ALL;
	default_queue_conf(info);
	// A default that the two tests below replace as a whole, not bit by bit. The X550EM types
	// match neither test and keep 0x120.
	info->speed_capa = 0x120;
	if (hw->mac.type == IXGBE_MAC_X540 || hw->mac.type == IXGBE_MAC_X540_VF ||
	    hw->mac.type == IXGBE_MAC_X550_VF)
		info->speed_capa = 0x130;
	if (hw->mac.type == IXGBE_MAC_X550)
		info->speed_capa = 0x1F0;
}

// Writes fewer fields than the physical-function version: reta_size, hash_key_size,
// flow_type_rss_offloads, vmdq_queue_num and speed_capa are not assigned, so they keep what the
// caller's record held.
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
	// The closing 0 ends the list for the reader, so new types go before it. The array is static
	// because its address is handed to the caller.
	static const uint32_t ptypes[] = {
		OVX_PTYPE_L2_ETHER, 0x10, 0x30, 0x40, 0xC0, 0x400, 0x100, 0x200, 0x1000, 0x300000, 0x500000,
		0x1000000, 0x2000000, 0,
	};
	// The answer follows the receive burst function currently set in dev: the list is returned
	// only for the bursts this test accepts, and nullptr otherwise. It can therefore change when
	// another burst is selected.
	if (ixgbe_rx_burst_is_scalar(dev->rx_burst))
		return ptypes;
	return nullptr;
}

/* ---- flow control --------------------------------------------------------------- */

int ixgbe_flow_ctrl_get(ovx_eth_dev *dev, ovx_eth_fc_conf *fc)
{
	ixgbe_hw *hw = hw_of(dev);
	// The settings come from the driver's copy in hw->fc, and the water marks are those of traffic
	// class 0, the class that ixgbe_flow_ctrl_set writes.
	fc->pause_time = hw->fc.pause_time;
	fc->high_water = hw->fc.high_water[0];
	fc->low_water = hw->fc.low_water[0];
	fc->send_xon = uint16_t(hw->fc.send_xon);
	fc->autoneg = !hw->fc.autoneg_disabled;
	// The mode is worked out from the registers rather than from requested_mode, so it shows what
	// the hardware is doing now, which may differ from what was asked for. Link-wide and
	// per-priority pause both count as on.
	const u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN);
	const u32 rmcs = IXGBE_READ_REG(hw, IXGBE_RMCS);
	const bool rx = mflcn & (IXGBE_MFLCN_HONOUR_PAUSE | IXGBE_MFLCN_PRIORITY_MASK);
	const bool tx = rmcs & (IXGBE_RMCS_TX_PAUSE | IXGBE_RMCS_TX_PRIORITY);
	// Receive gives 1, transmit 2, both 3 and neither 0. The set operations cast the same numbers
	// straight to ixgbe_fc_mode, so the two enumerations have to keep equal values.
	fc->mode = ovx_eth_fc_mode(rx && tx ? 3 : rx ? 1 : tx ? 2 : 0);
	return 0;
}

namespace {

/* The water-mark checks of both flow-control set operations; strict for
 * priority flow control, where high must lie above low. */
int water_marks_ok(ixgbe_hw *hw, u32 tc, const ovx_eth_fc_conf *fc, bool strict, const char *fn)
{
	// Each traffic class has a receive packet buffer of its own, so the upper bound is taken from
	// the buffer of the class being set. The messages carry fn, the name of the operation that
	// called this helper.
	const u32 pbsize = IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(tc));
	PMD_NAMED_LOG(DEBUG, fn, "Rx packet buffer size = 0x%x\n", pbsize);
	// Leaves room for one full-size frame above the high mark and turns bytes into KB, rounding
	// down. With a 0x80000-byte buffer and a 1518-byte frame, (524288 - 1518) >> 10 gives 510.
	const u32 max_high = (pbsize - OVX_ETHER_MAX_LEN) >> 10;
	// Equal marks tell the two modes apart: 32 and 32, or 0 and 0, pass for link flow control but
	// are refused when strict is set.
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
	// Checked before any field of hw->fc is touched, so a refused request leaves the stored
	// settings and the flow-control registers as they were.
	if (water_marks_ok(hw, 0, fc, false, __func__) != 0)
		return -EINVAL;
	// A plain numeric cast: the port's mode numbers must match those of ixgbe_fc_mode, as
	// ixgbe_flow_ctrl_get also assumes.
	hw->fc.requested_mode = ixgbe_fc_mode(fc->mode);
	hw->fc.pause_time = fc->pause_time;
	hw->fc.high_water[0] = fc->high_water;
	hw->fc.low_water[0] = fc->low_water;
	hw->fc.send_xon = fc->send_xon;
	// The stored flag has the opposite sense of the caller's, and ixgbe_flow_ctrl_get turns it
	// back.
	hw->fc.autoneg_disabled = !fc->autoneg;
	const s32 err = ixgbe_fc_enable(hw);
	// A link partner that did not negotiate flow control is not an error here: the settings stay
	// in hw->fc and the call carries on to success. Other statuses become -EIO.
	if (err != IXGBE_STATUS_OK && err != IXGBE_STATUS_FC_NOT_NEGOTIATED) {
		PMD_INIT_LOG(ERR, "ixgbe_fc_enable = 0x%x\n", unsigned(err));
		return -EIO;
	}
	// Read after ixgbe_fc_enable, so that whatever it left in the register is kept and only the
	// PMCF bit follows mac_ctrl_frame_fwd. A value read earlier could undo the pause bits when
	// written back.
	u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN);
	if (fc->mac_ctrl_frame_fwd)
		mflcn |= IXGBE_MFLCN_PMCF;
	else
		mflcn &= ~IXGBE_MFLCN_PMCF;
	IXGBE_WRITE_REG(hw, IXGBE_MFLCN, mflcn);
	// Pushes the posted register write out to the device before the call returns.
	IXGBE_WRITE_FLUSH(hw);
	return 0;
}

namespace {

/* Priority flow control on the traffic class tc of the 82599 family. */
s32 ixgbe_dcb_pfc_enable(ixgbe_hw *hw, u32 tc)
{
	// Nothing has been written yet at this return; ixgbe_priority_flow_ctrl_set reports the status
	// to its caller as -EIO.
	if (hw->mac.type == IXGBE_MAC_82598)
		return IXGBE_STATUS_NOT_IMPLEMENTED;
	// A pause time of zero would ask the partner to pause for no time at all, so it is refused
	// before any register is written.
	if (hw->fc.pause_time == 0)
		return IXGBE_STATUS_INVALID_LINK_SETTINGS;
	// The water marks matter only when this port sends pause frames, since they decide when to
	// send them. A mode without transmit pause therefore passes with marks of zero.
	if (hw->fc.current_mode & IXGBE_FC_TX_PAUSE) {
		if (hw->fc.low_water[tc] == 0 || hw->fc.high_water[tc] == 0 ||
		    hw->fc.low_water[tc] >= hw->fc.high_water[tc]) {
			PMD_NAMED_LOG(ERR, "ixgbe_dcb_pfc_enable_generic", "Invalid water mark configuration\n");
			return IXGBE_STATUS_INVALID_LINK_SETTINGS;
		}
	}
	// May change current_mode, so the switch and the water-mark writes below must stay after it.
	ixgbe_fc_autoneg(hw);
	// Both the link-wide and the per-priority enable bits are cleared and the other bits kept. The
	// switch then sets just what the mode needs, so no enable of an earlier mode survives by
	// accident.
	u32 mflcn = IXGBE_READ_REG(hw, IXGBE_MFLCN) & ~(IXGBE_MFLCN_HONOUR_PAUSE | IXGBE_MFLCN_PRIORITY_MASK);
	u32 fccfg = IXGBE_READ_REG(hw, IXGBE_RMCS) & ~(IXGBE_RMCS_TX_PAUSE | IXGBE_RMCS_TX_PRIORITY);
	// Counts the traffic classes that have transmit flow control on in hardware. The count is
	// taken before this call rewrites the registers of tc, so it includes tc itself if an earlier
	// call enabled it.
	unsigned enabled = 0;
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++)
		if (IXGBE_READ_REG(hw, IXGBE_FCRTH(i)) & IXGBE_FCRTH_FCEN)
			enabled++;
	switch (hw->fc.current_mode) {
	case IXGBE_FC_NONE:
		// The transmit enable is shared by the classes, so turning one off must not stop the rest.
		// If classes 0 and 3 are on and 3 is switched off, the count is 2 and the bit stays set
		// for class 0; if 3 was on alone, the count is 1 and the bit stays clear.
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
	// Leaves before MFLCN and RMCS are written, so the values cleared above never reach the
	// hardware.
	default:
		return IXGBE_STATUS_CONFIG;
	}
	IXGBE_WRITE_REG(hw, IXGBE_MFLCN, mflcn | IXGBE_MFLCN_DISCARD_PAUSE);
	IXGBE_WRITE_REG(hw, IXGBE_RMCS, fccfg);
	// The marks are kept in KB and the registers take bytes, hence the shift: a high mark of 64
	// becomes 0x10000. IXGBE_FCRTH_FCEN enables the class and is also the bit that the counting
	// loop of later calls looks for.
	if ((hw->fc.current_mode & IXGBE_FC_TX_PAUSE) && hw->fc.high_water[tc] != 0) {
		IXGBE_WRITE_REG(hw, IXGBE_FCRTL(tc), hw->fc.low_water[tc] << 10 | IXGBE_FCRTL_XONE);
		IXGBE_WRITE_REG(hw, IXGBE_FCRTH(tc), hw->fc.high_water[tc] << 10 | IXGBE_FCRTH_FCEN);
	} else {
		// Switches transmit flow control off for this class. The high threshold is still set, 32
		// bytes below the buffer size and without adding the enable bit; a 0x80000-byte buffer
		// gives 0x7FFE0.
		IXGBE_WRITE_REG(hw, IXGBE_FCRTL(tc), 0);
		IXGBE_WRITE_REG(hw, IXGBE_FCRTH(tc), IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(tc)) - 32);
	}
	// The multiplication puts the 16-bit pause time in both halves of the register, so 0x0680
	// becomes 0x06800680. Each register serves two traffic classes, and four of them cover eight.
	for (u32 i = 0; i < 4; i++)
		IXGBE_WRITE_REG(hw, IXGBE_FC_TIMER(i), u32(hw->fc.pause_time) * 0x00010001);
	// Half the pause time, so a pause that is still needed is renewed before the partner's timer
	// runs out.
	IXGBE_WRITE_REG(hw, IXGBE_FC_REFRESH, hw->fc.pause_time / 2);
	return IXGBE_STATUS_OK;
}

/* The receive direction's user-priority to traffic-class map. */
void unpack_rx_map(const ixgbe_dcb_config &c, u8 map[8])
{
	// The lowest class that claims a priority wins, and a priority no class claims falls to class
	// 0. With prio_map 0x0F in class 0 and 0xF0 in class 1, priorities 0 to 3 map to 0 and 4 to 7
	// map to 1.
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

// Resolves the user priority to its receive traffic class, checks and stores the settings, then
// has ixgbe_dcb_pfc_enable program that class. Only the water marks are per class: the mode, pause
// time and XON setting in hw->fc are shared, so the last call decides them for the whole port.
int ixgbe_priority_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_pfc_conf *pfc)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	u8 map[8];
	unpack_rx_map(ad->dcb_cfg, map);
	// The mask keeps the index inside the eight-entry map, so a priority of 9 is treated as 1.
	const u32 tc = map[pfc->priority & 7];
	// Must precede the assignments below, so that refused marks never reach hw->fc.
	if (water_marks_ok(hw, tc, &pfc->fc, true, __func__) != 0)
		return -EINVAL;
	hw->fc.requested_mode = ixgbe_fc_mode(pfc->fc.mode);
	hw->fc.pause_time = pfc->fc.pause_time;
	hw->fc.send_xon = pfc->fc.send_xon;
	hw->fc.high_water[tc] = pfc->fc.high_water;
	hw->fc.low_water[tc] = pfc->fc.low_water;
	const s32 err = ixgbe_dcb_pfc_enable(hw, tc);
	// As with link flow control, a failed negotiation counts as success. An 82598 ends here with
	// -EIO, because the enable step does not implement it.
	if (err != IXGBE_STATUS_OK && err != IXGBE_STATUS_FC_NOT_NEGOTIATED) {
		PMD_INIT_LOG(ERR, "ixgbe_dcb_pfc_enable = 0x%x\n", unsigned(err));
		return -EIO;
	}
	return 0;
}

// Reports how priorities map to traffic classes and which queues serve each class. There are three
// layouts: one queue per class in pool 0 under SR-IOV, one queue per class in each pool with
// virtualisation alone, and fixed blocks of queues for plain DCB.
int ixgbe_dev_get_dcb_info(ovx_eth_dev *dev, ovx_eth_dcb_info *info)
{
	ixgbe_adapter *ad = adapter_of(dev);
	const ixgbe_dcb_config &c = ad->dcb_cfg;
	const ovx_eth_conf &conf = dev->data->conf;
	// Without the DCB receive flag the port counts as having a single class, whatever dcb_cfg
	// holds.
	info->nb_tcs = (conf.rxmode.mq_mode & OVX_ETH_MQ_RX_DCB_FLAG) ? c.pg_tc_count : 1;
	// Arguments are the pool, the class, then base and count for receive and for transmit. The
	// values are narrowed to 8 bits, so a queue number must stay below 256.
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
			// Pools take consecutive runs of nb_tcs queues: with 4 classes, class 3 of pool 2 uses
			// queue 2 * 4 + 3 = 11. The second bound keeps the pool index within the table,
			// whatever the configuration asks for.
			for (unsigned i = 0; i < unsigned(v.nb_queue_pools) && i < OVX_ETH_MAX_VMDQ_POOL_DCB; i++)
				for (unsigned j = 0; j < info->nb_tcs; j++)
					set(i, j, i * info->nb_tcs + j, 1, i * info->nb_tcs + j, 1);
		}
	} else {
		memcpy(info->prio_tc, conf.rx_adv_conf.dcb_rx_conf.dcb_tc, sizeof(info->prio_tc));
		// Only 4 and 8 classes have a fixed layout; with another count, such as 1, no queue entry
		// is written.
		if (info->nb_tcs == 4) {
			static constexpr uint8_t rx[4] = {0, 32, 64, 96};
			// Transmit queues are shared out unevenly, with more for the lower classes. Each base
			// is the sum of the counts before it, and 64 + 32 + 16 + 16 uses up 128 queues, so
			// both arrays must be changed together.
			static constexpr uint8_t tb[4] = {0, 64, 96, 112}, tn[4] = {64, 32, 16, 16};
			for (unsigned j = 0; j < 4; j++)
				set(0, j, rx[j], 16, tb[j], tn[j]);
		} else if (info->nb_tcs == 8) {
			// The same rule for eight classes: the counts again add up to 128 and each base
			// continues where the previous block ends.
			static constexpr uint8_t tb[8] = {0, 32, 64, 80, 96, 104, 112, 120};
			static constexpr uint8_t tn[8] = {32, 32, 16, 16, 8, 8, 8, 8};
			for (unsigned j = 0; j < 8; j++)
				set(0, j, 16 * j, 16, tb[j], tn[j]);
		}
	}
	// The bandwidth figures are the transmit direction's shares; the receive shares are not
	// reported.
	for (unsigned j = 0; j < info->nb_tcs && j < IXGBE_DCB_MAX_TRAFFIC_CLASS; j++)
		info->tc_bws[j] = c.tc_cfg[j].dir[IXGBE_DCB_TX_CONFIG].group_share;
	return 0;
}

/* ---- LEDs, firmware, EEPROM ---------------------------------------------------------- */

int ixgbe_dev_led_on(ovx_eth_dev *dev)
{
	// Works on LED index 0. Every status other than success becomes -ENOTSUP, so the caller cannot
	// tell one failure from another.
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
	// Too small a buffer is left untouched and the needed size is returned, so a positive result
	// means "call again with this many bytes" and 0 means the string was written.
	if (fw_size < needed)
		return int(needed);
	// The word at 0x2E forms the upper half: 0x8000 there and 0x0208 at 0x2D print as 0x80000208.
	snprintf(fw_version, fw_size, "0x%08x", u32(hi) << 16 | lo);
	return 0;
}

int ixgbe_get_eeprom_length(ovx_eth_dev *dev)
{
	// The word count is in 16-bit words, while the EEPROM operations take offset and length in
	// bytes.
	return 2 * int(hw_of(dev)->eeprom.word_count);
}

namespace {

// Turns the caller's byte offset and length into 16-bit words for both EEPROM operations: offset 6
// and length 4 give first word 3 and a count of 2.
int eeprom_range(ixgbe_hw *hw, const ovx_eth_eeprom_access *e, u32 *first, u32 *count)
{
	*first = e->offset / 2;
	*count = e->length / 2;
	// A range may end exactly at the last word. With 8192 words, a start of 8190 accepts a count
	// of 2 and refuses 3.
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
	// Device id in the upper half, vendor id in the lower: 0x10FB and 0x8086 give 0x10FB8086.
	e->magic = u32(hw->device_id) << 16 | hw->vendor_id;
	// The data buffer must have room for count 16-bit words. The status of the read is returned as
	// it is.
	return ixgbe_read_eeprom_buffer(hw, first, count, static_cast<u16 *>(e->data));
}

int ixgbe_set_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *e)
{
	ixgbe_hw *hw = hw_of(dev);
	u32 first, count;
	if (eeprom_range(hw, e, &first, &count) != 0)
		return -EINVAL;
	// The magic is an output here as well: it is overwritten, not compared with what the caller
	// supplied.
	e->magic = u32(hw->device_id) << 16 | hw->vendor_id;
	return ixgbe_write_eeprom_buffer(hw, first, count, static_cast<u16 *>(e->data));
}

/* ---- register dumps ---------------------------------------------------------------- */

namespace {

using namespace dump;

// One run of equally spaced registers: count of them from base_addr on, stride bytes apart. An
// entry with count 0 ends a table, so a real entry needs at least 1. The dump does not read the
// name.
struct reg_info {
	u32 base_addr;
	u32 count;
	u32 stride;
	const char *name;
};

// Each entry here is a single register, so its stride is never applied. The order of entries fixes
// the position of each value in the dump, here and in the tables below; inserting one shifts
// everything after it.
const reg_info ixgbe_regs_general[] = {
	{IXGBE_CTRL, 1, 1, "IXGBE_CTRL"}, {IXGBE_STATUS, 1, 1, "IXGBE_STATUS"}, {IXGBE_CTRL_EXT, 1, 1, "IXGBE_CTRL_EXT"},
	{IXGBE_ESDP, 1, 1, "IXGBE_ESDP"}, {IXGBE_EODSDP, 1, 1, "IXGBE_EODSDP"}, {IXGBE_LEDCTL, 1, 1, "IXGBE_LEDCTL"},
	{IXGBE_FRTIMER, 1, 1, "IXGBE_FRTIMER"}, {IXGBE_TCPTIMER, 1, 1, "IXGBE_TCPTIMER"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_nvm[] = {
	{IXGBE_EEC, 1, 1, "IXGBE_EEC"}, {IXGBE_EERD, 1, 1, "IXGBE_EERD"}, {IXGBE_FLA, 1, 1, "IXGBE_FLA"},
	{IXGBE_EEMNGCTL, 1, 1, "IXGBE_EEMNGCTL"}, {IXGBE_EEMNGDATA, 1, 1, "IXGBE_EEMNGDATA"}, {IXGBE_FLMNGCTL, 1, 1, "IXGBE_FLMNGCTL"},
	{IXGBE_FLMNGDATA, 1, 1, "IXGBE_FLMNGDATA"}, {IXGBE_FLMNGCNT, 1, 1, "IXGBE_FLMNGCNT"}, {IXGBE_FLOP, 1, 1, "IXGBE_FLOP"},
	{IXGBE_GRC, 1, 1, "IXGBE_GRC"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_interrupt[] = {
	{IXGBE_EICS, 1, 4, "IXGBE_EICS"}, {IXGBE_EIMS, 1, 4, "IXGBE_EIMS"}, {IXGBE_EIMC, 1, 4, "IXGBE_EIMC"},
	{IXGBE_EIAC, 1, 4, "IXGBE_EIAC"}, {IXGBE_EIAM, 1, 4, "IXGBE_EIAM"}, {IXGBE_EITR(0), 24, 4, "IXGBE_EITR"},
	{IXGBE_IVAR(0), 24, 4, "IXGBE_IVAR"}, {IXGBE_MSIXT, 1, 4, "IXGBE_MSIXT"}, {IXGBE_MSIXPBA, 1, 4, "IXGBE_MSIXPBA"},
	{IXGBE_PBACL, 1, 4, "IXGBE_PBACL"}, {IXGBE_GPIE, 1, 4, ""}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_fctl_others[] = {
	{IXGBE_DUMP_FC_3008, 1, 4, ""}, {IXGBE_FC_TIMER(0), 4, 4, ""}, {IXGBE_FC_REFRESH, 1, 4, ""}, {IXGBE_DUMP_FC_CE00, 1, 4, ""},
	{IXGBE_FCRTL(0), 8, 4, "IXGBE_FCRTL"}, {IXGBE_FCRTH(0), 8, 4, "IXGBE_FCRTH"}, {0, 0, 0, ""},
};
// Differs from the table above only in the stride of the two water-mark arrays, 8 bytes instead of
// 4. The counts are the same, so both physical-function dumps have equal length and layout.
const reg_info ixgbe_regs_fctl_mac_82598EB[] = {
	{IXGBE_DUMP_FC_3008, 1, 4, ""}, {IXGBE_FC_TIMER(0), 4, 4, ""}, {IXGBE_FC_REFRESH, 1, 4, ""}, {IXGBE_DUMP_FC_CE00, 1, 4, ""},
	{IXGBE_FCRTL(0), 8, 8, "IXGBE_FCRTL"}, {IXGBE_FCRTH(0), 8, 8, "IXGBE_FCRTH"}, {0, 0, 0, ""},
};
// The per-queue ring registers cover 64 queues, 0x40 bytes apart, while SRRCTL and DCA_RXCTRL are
// listed for 16, 4 bytes apart.
const reg_info ixgbe_regs_rxdma[] = {
	{IXGBE_RDBAL(0), 64, 0x40, "IXGBE_RDBAL"}, {IXGBE_RDBAH(0), 64, 0x40, "IXGBE_RDBAH"}, {IXGBE_RDLEN(0), 64, 0x40, "IXGBE_RDLEN"},
	{IXGBE_RDH(0), 64, 0x40, "IXGBE_RDH"}, {IXGBE_RDT(0), 64, 0x40, "IXGBE_RDT"}, {IXGBE_RXDCTL(0), 64, 0x40, "IXGBE_RXDCTL"},
	{IXGBE_SRRCTL(0), 16, 4, "IXGBE_SRRCTL"}, {IXGBE_DCA_RXCTRL(0), 16, 4, "IXGBE_DCA_RXCTRL"}, {IXGBE_RDRXCTL, 1, 4, "IXGBE_RDRXCTL"},
	{IXGBE_RXPBSIZE(0), 8, 4, "IXGBE_RXPBSIZE"}, {IXGBE_RXCTRL, 1, 4, "IXGBE_RXCTRL"}, {IXGBE_DROPEN, 1, 4, "IXGBE_DROPEN"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_rx[] = {
	{IXGBE_RXCSUM, 1, 4, "IXGBE_RXCSUM"}, {IXGBE_RFCTL, 1, 4, "IXGBE_RFCTL"}, {IXGBE_RAL(0), 16, 8, "IXGBE_RAL"},
	{IXGBE_RAH(0), 16, 8, "IXGBE_RAH"}, {IXGBE_PSRTYPE, 1, 4, "IXGBE_PSRTYPE"}, {IXGBE_FCTRL, 1, 4, "IXGBE_FCTRL"},
	{IXGBE_VLNCTRL, 1, 4, "IXGBE_VLNCTRL"}, {IXGBE_MCSTCTRL, 1, 4, "IXGBE_MCSTCTRL"}, {IXGBE_MRQC, 1, 4, "IXGBE_MRQC"},
	{IXGBE_VMD_CTL, 1, 4, "IXGBE_VMD_CTL"}, {IXGBE_IMIR(0), 8, 4, "IXGBE_IMIR"}, {IXGBE_IMIREXT(0), 8, 4, "IXGBE_IMIREXT"},
	{IXGBE_IMIRVP, 1, 4, "IXGBE_IMIRVP"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_tx[] = {
	{IXGBE_TDBAL(0), 32, 0x40, "IXGBE_TDBAL"}, {IXGBE_TDBAH(0), 32, 0x40, "IXGBE_TDBAH"}, {IXGBE_TDLEN(0), 32, 0x40, "IXGBE_TDLEN"},
	{IXGBE_TDH(0), 32, 0x40, "IXGBE_TDH"}, {IXGBE_TDT(0), 32, 0x40, "IXGBE_TDT"}, {IXGBE_TXDCTL(0), 32, 0x40, "IXGBE_TXDCTL"},
	{IXGBE_TDWBAL(0), 32, 0x40, "IXGBE_TDWBAL"}, {IXGBE_TDWBAH(0), 32, 0x40, "IXGBE_TDWBAH"}, {IXGBE_DTXCTL, 1, 4, "IXGBE_DTXCTL"},
	{IXGBE_DCA_TXCTRL(0), 16, 4, "IXGBE_DCA_TXCTRL"}, {IXGBE_TXPBSIZE(0), 8, 4, "IXGBE_TXPBSIZE"}, {IXGBE_MNGTXMAP, 1, 4, "IXGBE_MNGTXMAP"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_wakeup[] = {
	{IXGBE_WUC, 1, 4, "IXGBE_WUC"}, {IXGBE_WUFC, 1, 4, "IXGBE_WUFC"}, {IXGBE_WUS, 1, 4, "IXGBE_WUS"},
	{IXGBE_IPAV, 1, 4, "IXGBE_IPAV"}, {IXGBE_IP4AT, 1, 4, "IXGBE_IP4AT"}, {IXGBE_IP6AT, 1, 4, "IXGBE_IP6AT"},
	{IXGBE_WUPL, 1, 4, "IXGBE_WUPL"}, {IXGBE_WUPM, 1, 4, "IXGBE_WUPM"}, {IXGBE_FHFT, 1, 4, "IXGBE_FHFT"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_dcb[] = {
	{IXGBE_RMCS, 1, 4, "IXGBE_RMCS"}, {IXGBE_DPMCS, 1, 4, "IXGBE_DPMCS"}, {IXGBE_PDPMCS, 1, 4, "IXGBE_PDPMCS"},
	{IXGBE_RUPPBMR, 1, 4, "IXGBE_RUPPBMR"}, {IXGBE_RT2CR(0), 8, 4, "IXGBE_RT2CR"}, {IXGBE_RT2SR(0), 8, 4, "IXGBE_RT2SR"},
	{IXGBE_TDTQ2TCCR(0), 8, 0x40, "IXGBE_TDTQ2TCCR"}, {IXGBE_TDTQ2TCSR(0), 8, 0x40, "IXGBE_TDTQ2TCSR"},
	{IXGBE_TDPT2TCCR(0), 8, 4, "IXGBE_TDPT2TCCR"}, {IXGBE_TDPT2TCSR(0), 8, 4, "IXGBE_TDPT2TCSR"}, {0, 0, 0, ""},
};
const reg_info ixgbe_regs_mac[] = {
	{IXGBE_PCS1GCFIG, 1, 4, "IXGBE_PCS1GCFIG"}, {IXGBE_PCS1GLCTL, 1, 4, "IXGBE_PCS1GLCTL"}, {IXGBE_PCS1GLSTA, 1, 4, "IXGBE_PCS1GLSTA"},
	{IXGBE_PCS1GDBG0, 1, 4, "IXGBE_PCS1GDBG0"}, {IXGBE_PCS1GDBG1, 1, 4, "IXGBE_PCS1GDBG1"}, {IXGBE_PCS1GANA, 1, 4, "IXGBE_PCS1GANA"},
	{IXGBE_PCS1GANLP, 1, 4, "IXGBE_PCS1GANLP"}, {IXGBE_PCS1GANNP, 1, 4, "IXGBE_PCS1GANNP"}, {IXGBE_PCS1GANLPNP, 1, 4, "IXGBE_PCS1GANLPNP"},
	{IXGBE_HLREG0, 1, 4, "IXGBE_HLREG0"}, {IXGBE_HLREG1, 1, 4, "IXGBE_HLREG1"}, {IXGBE_PAP, 1, 4, "IXGBE_PAP"},
	{IXGBE_MACA, 1, 4, "IXGBE_MACA"}, {IXGBE_APAE, 1, 4, "IXGBE_APAE"}, {IXGBE_ARD, 1, 4, "IXGBE_ARD"},
	{IXGBE_AIS, 1, 4, "IXGBE_AIS"}, {IXGBE_MSCA, 1, 4, "IXGBE_MSCA"}, {IXGBE_MSRWD, 1, 4, "IXGBE_MSRWD"},
	{IXGBE_MLADD, 1, 4, "IXGBE_MLADD"}, {IXGBE_MHADD, 1, 4, "IXGBE_MHADD"}, {IXGBE_TREG, 1, 4, "IXGBE_TREG"},
	{IXGBE_PCSS1, 1, 4, "IXGBE_PCSS1"}, {IXGBE_PCSS2, 1, 4, "IXGBE_PCSS2"}, {IXGBE_XPCSS, 1, 4, "IXGBE_XPCSS"},
	{IXGBE_SERDESC, 1, 4, "IXGBE_SERDESC"}, {IXGBE_MACS, 1, 4, "IXGBE_MACS"}, {IXGBE_AUTOC, 1, 4, "IXGBE_AUTOC"},
	{IXGBE_LINKS, 1, 4, "IXGBE_LINKS"}, {IXGBE_AUTOC2, 1, 4, "IXGBE_AUTOC2"}, {IXGBE_AUTOC3, 1, 4, "IXGBE_AUTOC3"},
	{IXGBE_ANLP1, 1, 4, "IXGBE_ANLP1"}, {IXGBE_ANLP2, 1, 4, "IXGBE_ANLP2"}, {IXGBE_ATLASCTL, 1, 4, "IXGBE_ATLASCTL"},
	{0, 0, 0, ""},
};
const reg_info ixgbe_regs_diagnostic[] = {
	{IXGBE_RDSTATCTL, 1, 4, "IXGBE_RDSTATCTL"}, {IXGBE_RDSTAT(0), 8, 4, "IXGBE_RDSTAT"}, {IXGBE_RDHMPN, 1, 4, "IXGBE_RDHMPN"},
	{IXGBE_RIC_DW(0), 4, 4, "IXGBE_RIC_DW"}, {IXGBE_RDPROBE, 1, 4, "IXGBE_RDPROBE"}, {IXGBE_TDHMPN, 1, 4, "IXGBE_TDHMPN"},
	{IXGBE_TIC_DW(0), 4, 4, "IXGBE_TIC_DW"}, {IXGBE_TDPROBE, 1, 4, "IXGBE_TDPROBE"}, {IXGBE_TXBUFCTRL, 1, 4, "IXGBE_TXBUFCTRL"},
	{IXGBE_TXBUFDATA0, 1, 4, "IXGBE_TXBUFDATA0"}, {IXGBE_TXBUFDATA1, 1, 4, "IXGBE_TXBUFDATA1"}, {IXGBE_TXBUFDATA2, 1, 4, "IXGBE_TXBUFDATA2"},
	{IXGBE_TXBUFDATA3, 1, 4, "IXGBE_TXBUFDATA3"}, {IXGBE_RXBUFCTRL, 1, 4, "IXGBE_RXBUFCTRL"}, {IXGBE_RXBUFDATA0, 1, 4, "IXGBE_RXBUFDATA0"},
	{IXGBE_RXBUFDATA1, 1, 4, "IXGBE_RXBUFDATA1"}, {IXGBE_RXBUFDATA2, 1, 4, "IXGBE_RXBUFDATA2"}, {IXGBE_RXBUFDATA3, 1, 4, "IXGBE_RXBUFDATA3"},
	{IXGBE_DUMP_DIAG_11090(0), 8, 4, ""}, {IXGBE_RFVAL, 1, 4, "IXGBE_RFVAL"}, {IXGBE_MDFTC1, 1, 4, "IXGBE_MDFTC1"},
	{IXGBE_MDFTC2, 1, 4, "IXGBE_MDFTC2"}, {IXGBE_MDFTFIFO1, 1, 4, "IXGBE_MDFTFIFO1"}, {IXGBE_MDFTFIFO2, 1, 4, "IXGBE_MDFTFIFO2"},
	{IXGBE_MDFTS, 1, 4, "IXGBE_MDFTS"}, {IXGBE_PCIEECCCTL, 1, 4, "IXGBE_PCIEECCCTL"}, {IXGBE_PBTXECC, 1, 4, "IXGBE_PBTXECC"},
	{IXGBE_PBRXECC, 1, 4, "IXGBE_PBRXECC"}, {IXGBE_MFLCN, 1, 4, "IXGBE_MFLCN"}, {0, 0, 0, ""},
};

// The dump follows this order, table by table, and the closing nullptr ends it. A table added here
// must be added to the 82598 set too if the two layouts are to stay alike.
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
	{IXGBE_VFCTRL, 1, 4, "IXGBE_VFCTRL"}, {IXGBE_VFSTATUS, 1, 4, "IXGBE_VFSTATUS"}, {IXGBE_VFLINKS, 1, 4, "IXGBE_VFLINKS"},
	{IXGBE_VFFRTIMER, 1, 4, "IXGBE_VFFRTIMER"}, {IXGBE_VFMAILBOX, 1, 4, "IXGBE_VFMAILBOX"}, {IXGBE_VFMBMEM(0), 16, 4, "IXGBE_VFMBMEM"},
	{IXGBE_VFRXMEMWRAP, 1, 4, "IXGBE_VFRXMEMWRAP"}, {0, 0, 0, ""},
};
const reg_info ixgbevf_regs_interrupt[] = {
	{IXGBE_VTEICR, 1, 4, "IXGBE_VTEICR"}, {IXGBE_VTEICS, 1, 4, "IXGBE_VTEICS"}, {IXGBE_VTEIMS, 1, 4, "IXGBE_VTEIMS"},
	{IXGBE_VTEIMC, 1, 4, "IXGBE_VTEIMC"}, {IXGBE_VTEIAM, 1, 4, "IXGBE_VTEIAM"}, {IXGBE_VTEITR(0), 2, 4, "IXGBE_VTEITR"},
	{IXGBE_VTIVAR(0), 4, 4, "IXGBE_VTIVAR"}, {IXGBE_VTIVAR_MISC, 1, 4, "IXGBE_VTIVAR_MISC"}, {IXGBE_VTRSCINT(0), 2, 4, "IXGBE_VTRSCINT"},
	{0, 0, 0, ""},
};
const reg_info ixgbevf_regs_rxdma[] = {
	{IXGBE_VFRDBAL(0), 8, 0x40, "IXGBE_VFRDBAL"}, {IXGBE_VFRDBAH(0), 8, 0x40, "IXGBE_VFRDBAH"}, {IXGBE_VFRDLEN(0), 8, 0x40, "IXGBE_VFRDLEN"},
	{IXGBE_VFRDH(0), 8, 0x40, "IXGBE_VFRDH"}, {IXGBE_VFRDT(0), 8, 0x40, "IXGBE_VFRDT"}, {IXGBE_VFRXDCTL(0), 8, 0x40, "IXGBE_VFRXDCTL"},
	{IXGBE_VFSRRCTL(0), 8, 0x40, "IXGBE_VFSRRCTL"}, {IXGBE_VFPSRTYPE, 1, 4, "IXGBE_VFPSRTYPE"}, {IXGBE_VFRSCCTL(0), 8, 0x40, "IXGBE_VFRSCCTL"},
	{IXGBE_VFDCA_RXCTRL(0), 8, 0x40, "IXGBE_VFDCA_RXCTRL"}, {IXGBE_VFDCA_TXCTRL(0), 8, 0x40, "IXGBE_VFDCA_TXCTRL"}, {0, 0, 0, ""},
};
const reg_info ixgbevf_regs_tx[] = {
	{IXGBE_VFTDBAL(0), 4, 0x40, "IXGBE_VFTDBAL"}, {IXGBE_VFTDBAH(0), 4, 0x40, "IXGBE_VFTDBAH"}, {IXGBE_VFTDLEN(0), 4, 0x40, "IXGBE_VFTDLEN"},
	{IXGBE_VFTDH(0), 4, 0x40, "IXGBE_VFTDH"}, {IXGBE_VFTDT(0), 4, 0x40, "IXGBE_VFTDT"}, {IXGBE_VFTXDCTL(0), 4, 0x40, "IXGBE_VFTXDCTL"},
	{IXGBE_VFTDWBAL(0), 4, 0x40, "IXGBE_VFTDWBAL"}, {IXGBE_VFTDWBAH(0), 4, 0x40, "IXGBE_VFTDWBAH"}, {0, 0, 0, ""},
};
const reg_info *const ixgbevf_regs[] = {
	ixgbevf_regs_general, ixgbevf_regs_interrupt, ixgbevf_regs_rxdma, ixgbevf_regs_tx, nullptr,
};

u32 regs_count(const reg_info *const *set)
{
	// Walks the set exactly as the copy loop in dump_regs does, table by table up to count 0, so
	// the total equals the number of words written there.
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
	// A first call without a buffer only asks for the size: length is in registers, width is the
	// bytes of each, and no register is read. The caller then allocates length * width bytes and
	// calls again.
	if (regs->data == nullptr) {
		regs->length = total;
		regs->width = sizeof(u32);
		return 0;
	}
	// Partial dumps are refused. A length of 0 stands for the full dump, so the buffer must hold
	// all the registers in that case too.
	if (regs->length != 0 && regs->length != total)
		return -ENOTSUP;
	// Lets a reader tell which layout the values follow: MAC type 2, revision 1 and device 0x10FB
	// give 0x020110FB.
	regs->version = u32(hw->mac.type) << 24 | u32(hw->revision_id) << 16 | hw->device_id;
	u32 *out = static_cast<u32 *>(regs->data);
	// Values are packed without gaps, whatever the spacing of the registers. The fourth RDH value,
	// with i = 3 and stride 0x40, is read at the base plus 0xC0.
	for (; *set != nullptr; set++)
		for (const reg_info *r = *set; r->count != 0; r++)
			for (u32 i = 0; i < r->count; i++)
				*out++ = IXGBE_READ_REG(hw, r->base_addr + i * r->stride);
	return 0;
}

} // namespace

int ixgbe_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs)
{
	// The 82598 spaces its water-mark registers differently, so the set must match the MAC or the
	// dump would read the wrong addresses.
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
	// Only the full table size of this MAC is accepted; single entries are chosen through the
	// masks. The caller's array must hold enough groups to cover that size.
	if (reta_size != size)
		return -EINVAL;
	// One register holds four entries of 8 bits, so the loop advances by four and handles a
	// register at a time.
	for (u32 i = 0; i < size; i += 4) {
		// With groups of 64, i = 68 falls in group 1 at shift 4, so bits 4 to 7 of that group's
		// mask select the entries.
		const u32 idx = i / OVX_ETH_RETA_GROUP_SIZE, shift = i % OVX_ETH_RETA_GROUP_SIZE;
		const u64 mask = (reta_conf[idx].mask >> shift) & 0xF;
		// A register with no selected entry is not read, and unselected entries of reta_conf keep
		// their old values.
		if (mask == 0)
			continue;
		const u32 reg = IXGBE_READ_REG(hw, ixgbe_reta_reg_get(hw->mac.type, uint16_t(i)));
		// Entry j sits in byte j, lowest first: from 0x03020100, j = 2 yields 2.
		for (u32 j = 0; j < 4; j++)
			if (mask & (1u << j))
				reta_conf[idx].reta[shift + j] = uint16_t((reg >> (8 * j)) & 0xFF);
	}
	return 0;
}

int ixgbe_dev_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size)
{
	ixgbe_hw *hw = hw_of(dev);
	// These two virtual-function types are turned away before any size check or register access,
	// although the query accepts them.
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
		// The old value is needed only when some of the four entries must survive. With all four
		// selected every byte is replaced, so the read is saved and 0 serves as the start.
		u32 reg = mask == 0xF ? 0 : IXGBE_READ_REG(hw, off);
		for (u32 j = 0; j < 4; j++) {
			if (!(mask & (1u << j)))
				continue;
			// Clears byte j and puts in the new queue number, cut to 8 bits: storing 7 for j = 1
			// turns 0x03020100 into 0x03020700.
			reg = (reg & ~(0xFFu << (8 * j))) | u32(reta_conf[idx].reta[shift + j] & 0xFF) << (8 * j);
		}
		IXGBE_WRITE_REG(hw, off, reg);
	}
	return 0;
}

} // namespace ovx::ixgbe
