/*
 * What the PF application's functions (ovx_pmd_i40e.h) share: the port
 * and VF look-ups in the order every function checks them, the VSI
 * properties accessors and their update, and the VLAN filters of a VSI's
 * map. Internal to the driver (namespace ovx::i40e).
 */
#ifndef I40E_PMD_API_H
#define I40E_PMD_API_H

#include <stdint.h>

#include "i40e_ethdev.h"
#include "i40e_pf_host.h"

/* A message under the driver's log type, naming the exported function. */
#define API_LOG(fn, fmt, ...) \
	ovx_log(OVX_LOG_ERR, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, fn __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::i40e {

struct api_ctx {
	ovx_eth_dev *dev = nullptr;
	i40e_adapter *ad = nullptr;
	i40e_pf *pf = nullptr;
	i40e_hw *hw = nullptr;
	i40e_pf_vf *vf = nullptr;
	i40e_vsi *vsi = nullptr;
};

/* The port: -ENODEV for no port, -ENOTSUP for one not of the 40 GbE PF driver. */
int api_port(uint16_t port, api_ctx *c);
/* The VF (-EINVAL, logging `bad_vf` when given) and, when asked, its VSI
 * (-EINVAL, "Invalid VSI."). */
int api_vf(uint16_t vf_id, api_ctx *c, const char *fn, const char *bad_vf, bool need_vsi);
/* Both, in that order. */
int api_port_vf(uint16_t port, uint16_t vf_id, api_ctx *c, const char *fn, const char *bad_vf, bool need_vsi);
/* SR-IOV offered, VFs configured and queues for them; logs under `fn` when given. */
bool sriov_on(const api_ctx *c, const char *fn);
uint16_t prop16(const i40e_vsi *vsi, unsigned off);
void put_prop16(i40e_vsi *vsi, unsigned off, uint16_t v);
/* The VSI's stored properties to the firmware: 0 or -ENOTSUP. */
int api_update_vsi(i40e_vsi *vsi, const char *fn);
/* Every VLAN id but 0 of the VSI's map added to (or removed from) the hardware. */
int api_vlan_filters(i40e_vsi *vsi, bool add, const char *fn);

} // namespace ovx::i40e

#endif /* I40E_PMD_API_H */
