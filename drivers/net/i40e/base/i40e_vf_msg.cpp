/*
 * The VF's end of the virtual channel in the hardware layer: a message to
 * the PF on the VF's admin send queue (the firmware delivers it to the
 * PF's receive queue), the reset request, and the resources reply read
 * into the hardware record.
 */
#include <string.h>

#include "i40e_prototype.h"
#include "virtchnl.h"

int i40e_aq_send_msg_to_pf(struct i40e_hw *hw, u32 v_opcode, int v_retval, u8 *msg, u16 msglen,
			   struct i40e_aq_cmd_opts *cmd_details)
{
	struct i40e_aq_desc desc;
	i40e_fill_default_direct_cmd_desc(&desc, i40e_aqc_opc_send_msg_to_pf);
	desc.cookie_high = v_opcode;
	desc.cookie_low = u32(v_retval);
	if (msglen != 0) {
		desc.flags |= I40E_AQ_FLAG_BUF | I40E_AQ_FLAG_RD;
		if (msglen > I40E_AQ_LARGE_BUF)
			desc.flags |= I40E_AQ_FLAG_LB;
		desc.datalen = msglen;
	}
	/* The PF answers with a message of its own: nothing to wait for here. */
	struct i40e_aq_cmd_opts async {};
	async.async = true;
	return i40e_asq_send_command(hw, &desc, msglen != 0 ? msg : nullptr, msglen,
				     cmd_details != nullptr ? cmd_details : &async);
}

int i40e_vf_reset(struct i40e_hw *hw)
{
	return i40e_aq_send_msg_to_pf(hw, VIRTCHNL_OP_RESET_VF, 0, nullptr, 0, nullptr);
}

/* Only the entries the reply holds, and only as many as the record keeps:
 * the announced count is the PF's word. */
void i40e_vf_parse_hw_config(struct i40e_hw *hw, const struct virtchnl_vf_res_msg *msg, u16 len)
{
	if (len < VIRTCHNL_VF_RES_HEAD)
		return;
	hw->dev_caps.vsi_count = msg->num_vsis;
	hw->dev_caps.rx_qp = msg->num_queue_pairs;
	hw->dev_caps.tx_qp = msg->num_queue_pairs;
	hw->dev_caps.msix_vf_vectors = msg->max_vectors;
	hw->dev_caps.dcb = (msg->vf_offload_flags & VIRTCHNL_VF_OFFLOAD_L2) != 0;
	hw->dev_caps.iwarp = (msg->vf_offload_flags & VIRTCHNL_VF_OFFLOAD_IWARP) != 0;
	unsigned n = msg->num_vsis;
	const unsigned held = (len - VIRTCHNL_VF_RES_HEAD) / sizeof(virtchnl_vsi_res_entry);
	if (n > held)
		n = held;
	if (n > VIRTCHNL_VF_RES_KEPT_VSIS)
		n = VIRTCHNL_VF_RES_KEPT_VSIS;
	for (unsigned i = 0; i < n; i++) {
		const virtchnl_vsi_res_entry &e = msg->vsi_res[i];
		if (e.vsi_type != VIRTCHNL_VSI_SRIOV)
			continue;
		memcpy(hw->mac.perm_addr, e.default_mac_addr, 6);
		memcpy(hw->mac.addr, e.default_mac_addr, 6);
	}
}
