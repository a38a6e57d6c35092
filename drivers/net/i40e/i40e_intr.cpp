/*
 * Interrupt 0 of the PF (admin-queue events, VF resets, error causes), its
 * handler in the interrupt thread, and the binding of a VSI's receive
 * queues to the vectors of the MSI-X pool through the per-vector lists.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "i40e_pf_host.h"
#include "i40e_port_regs.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

constexpr uint16_t I40E_AQ_BUF_SZ = 4096;

struct cause {
	uint32_t bit;
	bool error;
	const char *text;
};
constexpr cause icr0_causes[] = {
	{1u << 16, true, "ICR0: unrecoverable ECC error"},
	{1u << 19, true, "ICR0: malicious programming detected"},
	{1u << 20, false, "ICR0: global reset requested"},
	{1u << 21, false, "ICR0: PCI exception activated"},
	{1u << 24, false, "ICR0: a change in the storm control state"},
	{1u << 26, true, "ICR0: HMC error"},
	{1u << 28, true, "ICR0: protocol engine critical error"},
	{1u << 29, false, "ICR0: VF reset detected"},
	{1u << 30, false, "ICR0: adminq event"},
};

uint32_t itr_interval(const i40e_pf *pf)
{
	return pf->support_multi_driver ? I40E_ITR_INTERVAL_MULTI_DRIVER : I40E_ITR_INTERVAL;
}

void handle_vflr(i40e_pf *pf)
{
	if (pf->vfs == nullptr)
		return;
	i40e_hw *hw = &pf->adapter->hw;
	for (uint16_t i = 0; i < pf->vf_num; i++) {
		const uint32_t abs = hw->func_caps.vf_base_id + i;
		const uint32_t off = I40E_GLGEN_VFLRSTAT(abs / 32);
		const uint32_t bit = 1u << (abs % 32);
		if ((rd32(hw, off) & bit) == 0)
			continue;
		wr32(hw, off, bit);
		PMD_DRV_LOG(INFO, "VF %u reset occurred\n", abs);
		if (i40e_pf_host_vf_reset(&pf->vfs[i], false) != 0)
			PMD_DRV_LOG(ERR, "Failed to do VF reset\n");
	}
}

/* Takes at most a ring's worth of events, so that a firmware which keeps
 * the ring full cannot hold the interrupt thread (every port's and the
 * runtime's callbacks wait on it); true when events were left for the
 * next run. */
bool handle_adminq(ovx_eth_dev *dev, i40e_hw *hw)
{
	auto *buf = static_cast<uint8_t *>(ovx_zmalloc("msg_buffer", I40E_AQ_BUF_SZ, 0));
	if (buf == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate mem\n");
		return false;
	}
	u16 pending = 1;
	unsigned taken = 0;
	for (; pending != 0 && taken < hw->aq.num_arq_entries; taken++) {
		i40e_aq_event ev{};
		ev.buf_len = I40E_AQ_BUF_SZ;
		ev.msg_buf = buf;
		if (i40e_clean_arq_element(hw, &ev, &pending) != 0) {
			PMD_DRV_LOG(INFO, "Failed to read msg from AdminQ, aq_err: %u\n", hw->aq.asq_last_rc);
			break;
		}
		const uint16_t opcode = ev.desc.opcode;
		switch (opcode) {
		case OPC_LINK_STATUS:
			if (i40e_dev_link_update(dev, 0) == 0)
				(void)_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
			break;
		case OPC_MSG_FROM_VF:
			i40e_pf_host_handle_vf_msg(dev, ev.desc.retval, ev.desc.cookie_high, ev.desc.cookie_low, buf,
						   ev.msg_len);
			break;
		default:
			PMD_DRV_LOG(DEBUG, "Request %u is not supported yet\n", opcode);
			break;
		}
	}
	ovx_free(buf);
	return pending != 0 && taken == hw->aq.num_arq_entries;
}

} // namespace

void i40e_pf_disable_irq0(i40e_hw *hw)
{
	wr32(hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_DISABLE);
	i40e_flush(hw);
}

void i40e_pf_enable_irq0(i40e_hw *hw)
{
	wr32(hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_ENABLE);
	i40e_flush(hw);
}

void i40e_pf_config_irq0(i40e_hw *hw, bool no_queue)
{
	i40e_pf_disable_irq0(hw);
	wr32(hw, I40E_PFINT_ICR0_ENA, I40E_ICR0_CAUSES);
	wr32(hw, I40E_PFINT_STAT_CTL0, 0x0C);
	if (no_queue)
		wr32(hw, I40E_PFINT_LNKLST0, I40E_QUEUE_END);
	i40e_pf_enable_irq0(hw);
}

void i40e_dev_interrupt_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	auto *ad = static_cast<i40e_adapter *>(dev->data->dev_private);
	i40e_hw *hw = &ad->hw;

	i40e_pf_disable_irq0(hw);
	const uint32_t icr0 = rd32(hw, I40E_PFINT_ICR0);
	bool adminq_left = false;
	if ((icr0 & 0x1) == 0) {
		PMD_DRV_LOG(INFO, "No interrupt event\n");
	} else {
		for (const cause &c : icr0_causes) {
			if ((icr0 & c.bit) == 0)
				continue;
			if (c.error)
				PMD_DRV_LOG(ERR, "%s\n", c.text);
			else
				PMD_DRV_LOG(INFO, "%s\n", c.text);
		}
		if (icr0 & (1u << 29))
			handle_vflr(&ad->pf);
		/* The software interrupt is only ever raised for events left. */
		if (icr0 & (I40E_PFINT_ICR0_ADMINQ | I40E_PFINT_ICR0_SWINT))
			adminq_left = handle_adminq(dev, hw);
	}
	if (adminq_left) {
		PMD_DRV_LOG(DEBUG, "AdminQ events left for the next interrupt\n");
		wr32(hw, I40E_PFINT_DYN_CTL0, I40E_DYN_CTL_ENABLE | I40E_PFINT_DYN_CTL0_SWINT_TRIG);
		i40e_flush(hw);
	} else {
		i40e_pf_enable_irq0(hw);
	}
	if (dev->intr_handle != nullptr)
		(void)ovx_intr_enable(dev->intr_handle);
}

void __vsi_queues_bind_intr(i40e_vsi *vsi, uint16_t msix_vect, int base_queue, int nb_queue, uint16_t itr_idx)
{
	i40e_hw *hw = hw_of(vsi);
	i40e_pf *pf = pf_of(vsi);
	for (int i = 0; i < nb_queue; i++) {
		const uint32_t next = i + 1 < nb_queue ? uint32_t(base_queue + i + 1) : I40E_QUEUE_END;
		wr32(hw, I40E_QINT_RQCTL(unsigned(base_queue + i)),
		     uint32_t(msix_vect) | uint32_t(itr_idx) << 11 | I40E_QINT_CAUSE_ENA | next << 16);
	}
	if (vsi->type == I40E_VSI_SRIOV) {
		const uint32_t vf_vectors = hw->func_caps.msix_vf_vectors;
		if (msix_vect == 0) {
			wr32(hw, I40E_VPINT_LNKLST0(vsi->user_param), uint32_t(base_queue));
		} else {
			const uint32_t idx = vsi->user_param * (vf_vectors - 1) + msix_vect - 1;
			wr32(hw, I40E_VPINT_LNKLSTN(idx), uint32_t(base_queue));
		}
	} else if (msix_vect == 0) {
		wr32(hw, I40E_PFINT_LNKLST0, uint32_t(base_queue));
		wr32(hw, I40E_PFINT_ITR0(0), itr_interval(pf));
	} else {
		wr32(hw, I40E_PFINT_LNKLSTN(msix_vect - 1), uint32_t(base_queue));
		wr32(hw, I40E_PFINT_ITRN(0, msix_vect - 1), itr_interval(pf));
	}
	i40e_flush(hw);
}

int i40e_vsi_queues_bind_intr(i40e_vsi *vsi, uint16_t itr_idx)
{
	i40e_hw *hw = hw_of(vsi);
	i40e_pf *pf = pf_of(vsi);
	ovx_intr_handle *h = vsi->adapter->eth_dev->intr_handle;
	for (unsigned i = 0; i < vsi->nb_qps; i++) {
		wr32(hw, I40E_QINT_TQCTL(vsi->base_queue + i), 0);
		wr32(hw, I40E_QINT_RQCTL(vsi->base_queue + i), 0);
	}
	if (vsi->type == I40E_VSI_SRIOV) {
		__vsi_queues_bind_intr(vsi, vsi->msix_intr, vsi->base_queue, vsi->nb_qps, itr_idx);
		return 0;
	}
	int record = -1;
	if (h->intr_vec != nullptr && ovx_intr_dp_is_en(h)) {
		if (vsi->type == I40E_VSI_MAIN)
			record = 0;
		else if (vsi->type == I40E_VSI_VMDQ2)
			record = vsi->base_queue - pf->main_vsi->nb_qps;
	}
	if (vsi->nb_qps == 0)
		return 0;
	const unsigned n = OVX_MIN(h->nb_efd, unsigned(vsi->nb_msix));
	uint16_t vect = vsi->msix_intr;
	unsigned q = 0;
	if (n >= 2) {
		for (; q + 1 < n && q < vsi->nb_qps; q++, vect++) {
			const unsigned queue = vsi->base_queue + q;
			wr32(hw, I40E_QINT_RQCTL(queue),
			     uint32_t(vect) | uint32_t(itr_idx) << 11 | I40E_QUEUE_END << 16 | I40E_QINT_CAUSE_ENA);
			if (vect == 0) {
				wr32(hw, I40E_PFINT_LNKLST0, queue);
				wr32(hw, I40E_PFINT_ITR0(0), itr_interval(pf));
			} else {
				wr32(hw, I40E_PFINT_LNKLSTN(vect - 1), queue);
				wr32(hw, I40E_PFINT_ITRN(0, vect - 1), itr_interval(pf));
			}
			i40e_flush(hw);
			if (record >= 0)
				h->intr_vec[record + int(q)] = vect;
		}
	}
	if (q < vsi->nb_qps) {
		const uint16_t last = ovx_intr_allow_others(h) ? vect : 0;
		__vsi_queues_bind_intr(vsi, last, vsi->base_queue + int(q), int(vsi->nb_qps - q), itr_idx);
		if (record >= 0)
			for (unsigned k = q; k < vsi->nb_qps; k++)
				h->intr_vec[record + int(k)] = last;
	}
	return 0;
}

void i40e_vsi_queues_unbind_intr(i40e_vsi *vsi)
{
	i40e_hw *hw = hw_of(vsi);
	ovx_intr_handle *h = vsi->adapter->eth_dev->intr_handle;
	for (unsigned i = 0; i < vsi->nb_qps; i++) {
		wr32(hw, I40E_QINT_TQCTL(vsi->base_queue + i), 0);
		wr32(hw, I40E_QINT_RQCTL(vsi->base_queue + i), 0);
	}
	if (vsi->type == I40E_VSI_SRIOV) {
		const uint32_t vf_vectors = hw->func_caps.msix_vf_vectors;
		if (vsi->msix_intr != 0)
			wr32(hw, I40E_VPINT_LNKLSTN(vsi->user_param * (vf_vectors - 1) + vsi->msix_intr - 1),
			     I40E_QUEUE_END);
	} else if (ovx_intr_allow_others(h) && vsi->msix_intr != 0) {
		wr32(hw, I40E_PFINT_LNKLSTN(vsi->msix_intr - 1), I40E_QUEUE_END);
		wr32(hw, I40E_PFINT_ITRN(0, vsi->msix_intr - 1), 0);
	} else {
		wr32(hw, I40E_PFINT_LNKLST0, I40E_QUEUE_END);
		wr32(hw, I40E_PFINT_ITR0(0), 0);
	}
	i40e_flush(hw);
}

int i40e_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id)
{
	auto *ad = static_cast<i40e_adapter *>(dev->data->dev_private);
	i40e_hw *hw = &ad->hw;
	const int vect = dev->intr_handle->intr_vec[queue_id];
	wr32(hw, vect == 0 ? I40E_PFINT_DYN_CTL0 : I40E_PFINT_DYN_CTLN(vect - 1), I40E_DYN_CTL_ENABLE);
	i40e_flush(hw);
	(void)ovx_intr_enable(dev->intr_handle);
	return 0;
}

int i40e_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id)
{
	auto *ad = static_cast<i40e_adapter *>(dev->data->dev_private);
	i40e_hw *hw = &ad->hw;
	const int vect = dev->intr_handle->intr_vec[queue_id];
	wr32(hw, vect == 0 ? I40E_PFINT_DYN_CTL0 : I40E_PFINT_DYN_CTLN(vect - 1), I40E_DYN_CTL_DISABLE);
	i40e_flush(hw);
	return 0;
}

} // namespace ovx::i40e
