/*
 * The PF's host of its VFs: one record per VF, the VF's VSI with its block
 * of the PF's queues, VF resets, and the answers to the requests VFs send
 * over the virtual channel (virtchnl.h).
 *
 * The VF table is written by the PF's initialisation and removal (with
 * interrupt 0 off) and by the interrupt thread, which handles each VF
 * request and VF reset one at a time; the application's VF controls
 * (ovx_pmd_i40e.h) must not run beside the interrupt handling.
 * Internal to the driver (namespace ovx::i40e).
 */
#ifndef I40E_PF_HOST_H
#define I40E_PF_HOST_H

#include <stdint.h>

#include "i40e_ethdev.h"

namespace ovx::i40e {

/* The PF's record of one VF. */
struct i40e_pf_vf {
	i40e_pf *pf;
	i40e_vsi *vsi;      /* null until a reset completed, and between a reset's release and its new VSI */
	uint32_t state;     /* I40E_VF_* */
	uint16_t vf_idx;    /* index within this PF */
	uint16_t reset_cnt; /* completed resets */
	uint8_t mac_addr[6]; /* the default address a resources reply hands out; zero unless the application set one */
};

constexpr uint32_t I40E_VF_INACTIVE = 0, I40E_VF_HW_RESET = 1;

/* Called by the PF's initialisation and removal: 0, -ENOMEM or the first
 * failing reset's status. */
int i40e_pf_host_init(ovx_eth_dev *dev);
int i40e_pf_host_uninit(ovx_eth_dev *dev);
/* One VF reset; with `do_hw_reset` the PF triggers it. 0, -EINVAL for no
 * record, -ETIMEDOUT, -EFAULT. */
int i40e_pf_host_vf_reset(i40e_pf_vf *vf, bool do_hw_reset);
/* A reply or event to one VF: 0 or the admin send's status. */
int i40e_pf_host_send_msg_to_vf(i40e_pf_vf *vf, uint32_t opcode, int status, const uint8_t *msg, uint16_t len);
/* A link-change event to one VF (nothing while its admin queues are off). */
void i40e_notify_vf_link_status(ovx_eth_dev *dev, i40e_pf_vf *vf);
/* The legacy filter control's MAC filter on a VF's VSI (the VF checked):
 * 0, -EINVAL for the PF's own address, -1 when the filter fails. */
int i40e_pf_host_vf_mac_filter(i40e_pf *pf, i40e_pf_vf *vf, const struct ovx_eth_mac_filter *filter, bool add);
/* The largest queue bitmap (exclusive) a VF may name in an interrupt map. */
inline uint32_t i40e_pf_host_qbitmap_limit(const i40e_pf *pf)
{
	return 1u << pf->vf_nb_qp_max;
}

} // namespace ovx::i40e

#endif /* I40E_PF_HOST_H */
