/*
 * The PF's host of its VFs: VF records, VF resets (queues off, vectors
 * off, VSI released, a new VSI with its queue tables), the answers to the
 * virtual-channel requests and the link notices.
 *
 * Every request is outside input (a VF is often a guest): each handler
 * checks the message's length against the counts it announces, and every
 * queue, vector and address it names against what belongs to the sender,
 * before it touches a register or filter. A refused or malformed request
 * changes nothing and gets its status.
 */
#include <errno.h>
#include <string.h>

#include "i40e_lan_hmc.h"
#include "i40e_pf_host.h"
#include "i40e_port_regs.h"
#include "i40e_register.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_filter.h"
#include "ovx_malloc.h"
#include "ovx_pmd_i40e.h"
#include "virtchnl.h"

namespace ovx::i40e {

namespace {

constexpr unsigned RESET_POLLS = 100, RESET_POLL_US = 10, PCI_POLLS = 100, PCI_POLL_US = 1;
constexpr uint16_t VF_QTABLE_PAIRS = 8;
constexpr uint16_t VF_MAX_QUEUE_BITS = 16;

i40e_hw *hw_of(i40e_pf *pf)
{
	return &pf->adapter->hw;
}

uint16_t abs_vf_id(const i40e_pf_vf *vf)
{
	return uint16_t(vf->pf->adapter->hw.func_caps.vf_base_id + vf->vf_idx);
}

bool hosts_vfs(const i40e_pf *pf)
{
	return pf->adapter->hw.func_caps.sr_iov && pf->vf_num != 0 && pf->vf_nb_qps != 0;
}

/* The low `n` bits, as a queue bitmap of one VSI. */
uint32_t low_bits(unsigned n)
{
	return n >= 32 ? ~0u : (1u << n) - 1;
}

/* Each queue of `map` (bits 0-15) off or on, transmit or receive first as asked. */
int switch_vf_queues(i40e_vsi *vsi, uint32_t rx_map, uint32_t tx_map, bool on)
{
	i40e_hw *hw = hw_of(vsi);
	for (int pass = 0; pass < 2; pass++) {
		const bool rx = on ? pass == 0 : pass == 1;
		const uint32_t map = rx ? rx_map : tx_map;
		for (uint16_t i = 0; i < VF_MAX_QUEUE_BITS; i++) {
			if ((map & (1u << i)) == 0)
				continue;
			const uint16_t q = uint16_t(vsi->base_queue + i);
			const int ret = rx ? i40e_switch_rx_queue(hw, q, on) : i40e_switch_tx_queue(hw, q, on);
			if (ret != 0)
				return ret;
		}
	}
	return 0;
}

/* Step 5 of a reset: the old VSI's queues and vectors off, the VSI gone. */
int vf_reset_release(i40e_pf_vf *vf)
{
	i40e_hw *hw = hw_of(vf->pf);
	i40e_vsi *vsi = vf->vsi;
	const uint32_t map = low_bits(vsi->nb_qps) & 0xFFFF;
	if (map == 0 || switch_vf_queues(vsi, map, map, false) != 0) {
		PMD_DRV_LOG(ERR, "Disable VF queues failed\n");
		return -EFAULT;
	}
	const uint32_t n = hw->func_caps.msix_vf_vectors;
	for (uint32_t k = 0; k < n; k++) {
		if (k == 0)
			wr32(hw, I40E_VFINT_DYN_CTL0(vf->vf_idx), I40E_VFINT_DYN_CTL_CLEARPBA);
		else
			wr32(hw, I40E_VFINT_DYN_CTLN((n - 1) * vf->vf_idx + k - 1), I40E_VFINT_DYN_CTL_CLEARPBA);
	}
	i40e_flush(hw);
	vf->vsi = nullptr;
	if (i40e_vsi_release(vsi) != 0) {
		PMD_DRV_LOG(ERR, "Release VSI failed\n");
		return -EFAULT;
	}
	return 0;
}

/* Steps 8 to 10: the new VSI and its queues in the VF's and the VSI's tables. */
int vf_reset_new_vsi(i40e_pf_vf *vf)
{
	i40e_pf *pf = vf->pf;
	i40e_hw *hw = hw_of(pf);
	i40e_vsi *uplink = pf->main_vsi;
	if (pf->floating_veb && vf->vf_idx < I40E_MAX_VF && pf->floating_veb_list[vf->vf_idx])
		uplink = nullptr;
	vf->vsi = i40e_vsi_setup(pf, I40E_VSI_SRIOV, uplink, vf->vf_idx);
	if (vf->vsi == nullptr) {
		PMD_DRV_LOG(ERR, "Add vsi failed\n");
		return -EFAULT;
	}
	const i40e_vsi *vsi = vf->vsi;
	i40e_write_rx_ctl(hw, I40E_VSILAN_QBASE(vsi->vsi_id), I40E_VSILAN_QBASE_UNUSED);
	wr32(hw, I40E_VPLAN_MAPENA(vf->vf_idx), I40E_VPLAN_MAPENA_TXRX_ENA);
	for (uint16_t i = 0; i < vsi->nb_qps; i++)
		wr32(hw, I40E_VPLAN_QTABLE(i, vf->vf_idx), uint32_t(vsi->base_queue + i) & I40E_QUEUE_END);
	for (uint16_t j = 0; j < 2 * VF_QTABLE_PAIRS; j += 2) {
		const uint32_t lo = j < vsi->nb_qps ? uint32_t(vsi->base_queue + j) : I40E_QUEUE_END;
		const uint32_t hi = j + 1 < vsi->nb_qps ? uint32_t(vsi->base_queue + j + 1) : I40E_QUEUE_END;
		i40e_write_rx_ctl(hw, I40E_VSILAN_QTABLE(j / 2, vsi->vsi_id),
				  hi << I40E_VSILAN_QTABLE_QINDEX_1_SHIFT | lo);
	}
	i40e_flush(hw);
	wr32(hw, I40E_VFGEN_RSTAT1(vf->vf_idx), I40E_VFR_VFACTIVE);
	return 0;
}

} // namespace

int i40e_pf_host_vf_reset(i40e_pf_vf *vf, bool do_hw_reset)
{
	if (vf == nullptr || vf->pf == nullptr)
		return -EINVAL;
	i40e_hw *hw = hw_of(vf->pf);
	const uint16_t idx = vf->vf_idx;
	wr32(hw, I40E_VFGEN_RSTAT1(idx), I40E_VFR_INPROGRESS);
	if (do_hw_reset) {
		vf->state = I40E_VF_HW_RESET;
		wr32(hw, I40E_VPGEN_VFRTRIG(idx), rd32(hw, I40E_VPGEN_VFRTRIG(idx)) | I40E_VPGEN_VFRTRIG_VFSWR);
		i40e_flush(hw);
	}
	unsigned polls = 0;
	for (; polls < RESET_POLLS; polls++) {
		i40e_usec_delay(RESET_POLL_US);
		if (rd32(hw, I40E_VPGEN_VFRSTAT(idx)) & I40E_VPGEN_VFRSTAT_VFRD)
			break;
	}
	if (polls == RESET_POLLS) {
		PMD_DRV_LOG(ERR, "VF reset timeout\n");
		return -ETIMEDOUT;
	}
	if (vf->vsi != nullptr) {
		const int ret = vf_reset_release(vf);
		if (ret != 0)
			return ret;
	}
	wr32(hw, I40E_PF_PCI_CIAA, uint32_t(abs_vf_id(vf)) << I40E_PF_PCI_CIAA_VF_SHIFT | I40E_PF_PCI_CIAA_VF_PEND_OFF);
	for (polls = 0; polls < PCI_POLLS; polls++) {
		i40e_usec_delay(PCI_POLL_US);
		if ((rd32(hw, I40E_PF_PCI_CIAD) & I40E_PF_PCI_CIAD_VF_TRANS_PENDING) == 0)
			break;
	}
	if (polls == PCI_POLLS) {
		PMD_DRV_LOG(ERR, "Wait VF PCI transaction end timeout\n");
		return -ETIMEDOUT;
	}
	wr32(hw, I40E_VFGEN_RSTAT1(idx), I40E_VFR_COMPLETED);
	wr32(hw, I40E_VPGEN_VFRTRIG(idx), rd32(hw, I40E_VPGEN_VFRTRIG(idx)) & ~I40E_VPGEN_VFRTRIG_VFSWR);
	vf->reset_cnt++;
	i40e_flush(hw);
	return vf_reset_new_vsi(vf);
}

int i40e_pf_host_send_msg_to_vf(i40e_pf_vf *vf, uint32_t opcode, int status, const uint8_t *msg, uint16_t len)
{
	i40e_hw *hw = hw_of(vf->pf);
	const int ret = i40e_aq_send_msg_to_vf(hw, abs_vf_id(vf), opcode, uint32_t(status), const_cast<uint8_t *>(msg),
					       len, nullptr);
	if (ret != 0)
		PMD_DRV_LOG(ERR, "Fail to send message to VF, err %u\n", unsigned(hw->aq.asq_last_rc));
	return ret;
}

void i40e_notify_vf_link_status(ovx_eth_dev *dev, i40e_pf_vf *vf)
{
	static const struct {
		uint32_t mbps;
		uint32_t code;
	} speeds[] = {{OVX_ETH_SPEED_NUM_100M, VIRTCHNL_LINK_SPEED_100MB},
		      {OVX_ETH_SPEED_NUM_1G, VIRTCHNL_LINK_SPEED_1GB},
		      {OVX_ETH_SPEED_NUM_10G, VIRTCHNL_LINK_SPEED_10GB},
		      {OVX_ETH_SPEED_NUM_20G, VIRTCHNL_LINK_SPEED_20GB},
		      {OVX_ETH_SPEED_NUM_25G, VIRTCHNL_LINK_SPEED_25GB},
		      {OVX_ETH_SPEED_NUM_40G, VIRTCHNL_LINK_SPEED_40GB}};
	i40e_hw *hw = hw_of(vf->pf);
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	virtchnl_event_msg ev{};
	ev.event = VIRTCHNL_EVENT_LINK_CHANGE;
	ev.link_status = link.link_status != 0 ? 1 : 0;
	for (const auto &s : speeds)
		if (s.mbps == link.link_speed)
			ev.link_speed = s.code;
	/* A VF whose admin queues are both off has nobody to read it. */
	const uint32_t live = I40E_VF_AQLEN_LEN_MASK | I40E_VF_AQLEN_ENABLE;
	if ((rd32(hw, I40E_VF_ATQLEN(vf->vf_idx)) & live) == 0 && (rd32(hw, I40E_VF_ARQLEN(vf->vf_idx)) & live) == 0)
		return;
	(void)i40e_pf_host_send_msg_to_vf(vf, VIRTCHNL_OP_EVENT, 0, reinterpret_cast<const uint8_t *>(&ev),
					  sizeof(ev));
}

void i40e_notify_vf_link_status(ovx_eth_dev *dev)
{
	i40e_pf *pf = &static_cast<i40e_adapter *>(dev->data->dev_private)->pf;
	if (pf->vfs == nullptr)
		return;
	for (uint16_t i = 0; i < pf->vf_num; i++)
		i40e_notify_vf_link_status(dev, &pf->vfs[i]);
}

int i40e_pf_host_init(ovx_eth_dev *dev)
{
	i40e_pf *pf = &static_cast<i40e_adapter *>(dev->data->dev_private)->pf;
	i40e_hw *hw = hw_of(pf);
	PMD_INIT_LOG(DEBUG, " >>\n");
	if (!hosts_vfs(pf))
		return 0;
	pf->vfs = static_cast<i40e_pf_vf *>(ovx_zmalloc("i40e_pf_vf", sizeof(i40e_pf_vf) * pf->vf_num, 0));
	if (pf->vfs == nullptr)
		return -ENOMEM;
	i40e_pf_disable_irq0(hw);
	wr32(hw, I40E_GLLAN_VF_HOST_CTL, rd32(hw, I40E_GLLAN_VF_HOST_CTL) & ~I40E_GLLAN_VF_HOST_CTL_BIT4);
	i40e_flush(hw);
	for (uint16_t i = 0; i < pf->vf_num; i++) {
		pf->vfs[i].pf = pf;
		pf->vfs[i].state = I40E_VF_INACTIVE;
		pf->vfs[i].vf_idx = i;
		const int ret = i40e_pf_host_vf_reset(&pf->vfs[i], false);
		if (ret != 0) {
			for (uint16_t k = 0; k <= i; k++)
				if (pf->vfs[k].vsi != nullptr)
					(void)i40e_vsi_release(pf->vfs[k].vsi);
			ovx_free(pf->vfs);
			pf->vfs = nullptr;
			i40e_pf_enable_irq0(hw);
			return ret;
		}
	}
	dev->data->sriov.active = uint8_t(pf->vf_num);
	i40e_pf_enable_irq0(hw);
	return 0;
}

int i40e_pf_host_vf_mac_filter(i40e_pf *pf, i40e_pf_vf *vf, const ovx_eth_mac_filter *filter, bool add)
{
	i40e_hw *hw = hw_of(pf);
	if (!add) {
		memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
		if (i40e_vsi_delete_mac(vf->vsi, filter->mac_addr) != 0) {
			PMD_DRV_LOG(ERR, "Failed to delete MAC filter.\n");
			return -1;
		}
		if (memcmp(filter->mac_addr, pf->dev_addr, 6) == 0)
			memset(pf->dev_addr, 0, 6);
		return 0;
	}
	if (memcmp(filter->mac_addr, pf->dev_addr, 6) == 0) {
		PMD_DRV_LOG(INFO, "Ignore adding permanent MAC address.\n");
		return -EINVAL;
	}
	memcpy(hw->mac.addr, filter->mac_addr, 6);
	i40e_mac_filter_info info{};
	info.filter_type = filter->filter_type;
	memcpy(info.mac_addr, filter->mac_addr, 6);
	if (i40e_vsi_add_mac(vf->vsi, &info) != 0) {
		PMD_DRV_LOG(ERR, "Failed to add MAC filter.\n");
		return -1;
	}
	memcpy(pf->dev_addr, filter->mac_addr, 6);
	return 0;
}

int i40e_pf_host_uninit(ovx_eth_dev *dev)
{
	i40e_pf *pf = &static_cast<i40e_adapter *>(dev->data->dev_private)->pf;
	i40e_hw *hw = hw_of(pf);
	if (!hosts_vfs(pf))
		return 0;
	/* The VFs' VSIs hang from the main VSI's VEB and go with its release
	 * (the close has done it already when this runs from removal). */
	ovx_free(pf->vfs);
	pf->vfs = nullptr;
	i40e_pf_disable_irq0(hw);
	wr32(hw, I40E_GLLAN_VF_HOST_CTL, rd32(hw, I40E_GLLAN_VF_HOST_CTL) & ~I40E_GLLAN_VF_HOST_CTL_BIT4);
	i40e_flush(hw);
	return 0;
}

} // namespace ovx::i40e
