/*
 * The PF's device arguments (multi-driver support, floating VEBs) and the
 * budget that divides the function's queue pairs and VSIs between the flow
 * director, the main VSI, the VFs and the VMDq pools.
 */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "ovx_common.h"

namespace ovx::i40e {

namespace {

/* Every key this driver reads: a parse that knows only some of them
 * refuses the whole string, which would drop a request it did not read. */
const char *const i40e_valid_keys[] = {ETH_I40E_SUPPORT_MULTI_DRIVER, ETH_I40E_FLOATING_VEB_ARG,
				       ETH_I40E_FLOATING_VEB_LIST_ARG, nullptr};

// Frees the parsed list on each return path of the function that holds it. A copy would free the
// same list a second time, so keep it a plain local.
struct kvlist_owner {
	ovx_kvargs *list;
	~kvlist_owner()
	{
		if (list != nullptr)
			ovx_kvargs_free(list);
	}
};

const char *skip_space(const char *p)
{
	// The cast is needed because isspace is undefined for negative values other than EOF, which a
	// plain char may hold. The terminator is not a space, so the loop ends there at the latest.
	while (isspace(static_cast<unsigned char>(*p)))
		p++;
	return p;
}

} // namespace

// Text that is not a number gives -EINVAL. A number above 1 gives a warning and 0, and leaves
// support_multi_driver as it was.
int i40e_parse_multi_drv_handler(const char *key, const char *value, void *opaque)
{
	auto *pf = static_cast<i40e_pf *>(opaque);
	// strtoul would accept "-1" and wrap it to a huge value, so a leading minus is refused
	// beforehand.
	if (value == nullptr || *value == '\0' || *value == '-') {
		PMD_DRV_LOG(WARNING, "Wrong global configuration\n");
		return -EINVAL;
	}
	char *end = nullptr;
	errno = 0;
	unsigned long v = strtoul(value, &end, 10);
	// end == value means there were no digits; a character left at end means trailing text, as in
	// "1x".
	if (errno != 0 || end == value || *end != '\0') {
		PMD_DRV_LOG(WARNING, "Wrong global configuration\n");
		return -EINVAL;
	}
	if (v > 1) {
		PMD_DRV_LOG(WARNING, "%s must be 1 or 0,enable global configuration by default.\n", key);
		return 0;
	}
	pf->support_multi_driver = v == 1;
	return 0;
}

int i40e_check_floating_handler(const char *, const char *value, void *)
{
	return value != nullptr && strcmp(value, "1") == 0 ? 0 : -1;
}

// Reads single indexes and ranges parted by semicolons into the caller's array, which must hold
// I40E_MAX_VF flags. "1;3-5" sets 1, 3, 4 and 5. The old flags are cleared before parsing, and the
// result is 0 only if the text parses to its end and sets at least one flag.
int floating_veb_list_handler(const char *, const char *value, void *opaque)
{
	auto *vf_floating = static_cast<bool *>(opaque);
	if (value == nullptr)
		return -1;
	const char *p = skip_space(value);
	memset(vf_floating, 0, sizeof(bool) * I40E_MAX_VF);
	if (*p == '\0')
		return -1;
	bool any = false;
	long min = -1;
	while (true) {
		p = skip_space(p);
		// Asking for a digit keeps out the signs strtol would accept, so an index can't be
		// negative when it is used below.
		if (!isdigit(static_cast<unsigned char>(*p)))
			return -1;
		char *end = nullptr;
		errno = 0;
		long idx = strtol(p, &end, 10);
		if (errno != 0 || end == p)
			return -1;
		p = skip_space(end);
		// A dash only stores the start of the range; the next turn reads its end. min stays at -1
		// while no range is open.
		if (*p == '-') {
			min = idx;
			p++;
			continue;
		}
		if (*p != ';' && *p != '\0')
			return -1;
		if (min < 0)
			min = idx;
		// The end is clamped to the last VF, so a large index can't write past the array. A
		// reversed range such as "5-3" sets nothing.
		for (long i = min; i <= OVX_MIN(idx, long(I40E_MAX_VF) - 1); i++) {
			vf_floating[i] = true;
			any = true;
		}
		min = -1;
		if (*p == '\0')
			break;
		p++;
	}
	return any ? 0 : -1;
}

void i40e_support_multi_driver(i40e_pf *pf, const char *args)
{
	pf->support_multi_driver = false;
	if (args == nullptr)
		return;
	kvlist_owner kv{ovx_kvargs_parse(args, i40e_valid_keys)};
	if (kv.list == nullptr)
		return;
	if (ovx_kvargs_count(kv.list, ETH_I40E_SUPPORT_MULTI_DRIVER) > 1)
		PMD_DRV_LOG(WARNING,
			    "More than one argument \"%s\" and only the first invalid or last valid one is used !\n",
			    ETH_I40E_SUPPORT_MULTI_DRIVER);
	(void)ovx_kvargs_process(kv.list, ETH_I40E_SUPPORT_MULTI_DRIVER, i40e_parse_multi_drv_handler, pf);
}

void i40e_init_floating_veb(i40e_pf *pf, const char *args)
{
	// Both settings are cleared first, so an early return below leaves floating VEBs off.
	memset(pf->floating_veb_list, 0, sizeof(pf->floating_veb_list));
	pf->floating_veb = false;
	if (pf->adapter->hw.aq.fw_maj_ver < 5 || args == nullptr)
		return;
	kvlist_owner kv{ovx_kvargs_parse(args, nullptr)};
	if (kv.list == nullptr)
		return;
	if (ovx_kvargs_count(kv.list, ETH_I40E_FLOATING_VEB_ARG) == 0 ||
	    ovx_kvargs_process(kv.list, ETH_I40E_FLOATING_VEB_ARG, i40e_check_floating_handler, nullptr) < 0)
		return;
	pf->floating_veb = true;
	// Without a list, all VFs float. When a list is given, its handler clears these flags and sets
	// just the ones it names.
	for (bool &b : pf->floating_veb_list)
		b = true;
	if (ovx_kvargs_count(kv.list, ETH_I40E_FLOATING_VEB_LIST_ARG) > 0)
		(void)ovx_kvargs_process(kv.list, ETH_I40E_FLOATING_VEB_LIST_ARG, floating_veb_list_handler,
					 pf->floating_veb_list);
}

// Lays the queue pairs out in a row: flow director, main VSI, VFs, VMDq. The first three shares
// are fixed by capabilities and max_vfs, and VMDq gets what is left. On -EINVAL from the final
// checks the fields are already written.
int i40e_pf_parameter_init(i40e_pf *pf, uint16_t max_vfs)
{
	i40e_hw *hw = &pf->adapter->hw;
	const i40e_hw_capabilities &caps = hw->func_caps;

	if (!caps.sr_iov && max_vfs != 0) {
		PMD_INIT_LOG(ERR, "HW configuration doesn't support SRIOV\n");
		return -EINVAL;
	}
	pf->fdir_qp_offset = 0;
	pf->fc_conf.pause_time = 0xFFFF;
	pf->fc_conf.high_water[I40E_MAX_TRAFFIC_CLASS] = 968;
	pf->fc_conf.low_water[I40E_MAX_TRAFFIC_CLASS] = 968;
	pf->flags = I40E_FLAG_HEADER_SPLIT_DISABLED;
	pf->lan_nb_qp_max = I40E_MAX_QP_NUM_LAN;
	pf->vmdq_nb_qp_max = I40E_DEFAULT_QP_NUM_VMDQ;
	pf->vf_nb_qp_max = I40E_MAX_QP_NUM_PER_VF;
	pf->max_num_vsi = uint16_t(caps.vsi_count);

	if (caps.fdir) {
		pf->flags |= I40E_FLAG_FDIR;
		pf->fdir_nb_qps = 1;
		pf->lan_qp_offset = 1;
	} else {
		pf->fdir_nb_qps = 0;
		pf->lan_qp_offset = 0;
	}
	if (caps.rss) {
		pf->flags |= I40E_FLAG_RSS;
		if (hw->mac.mac_type == I40E_MAC_X722)
			pf->flags |= I40E_FLAG_RSS_AQ_CAPABLE;
		pf->lan_nb_qps = pf->lan_nb_qp_max;
	} else {
		pf->lan_nb_qps = 1;
	}
	// As an example, with flow director on, 64 main queues and 8 VFs of 4 queues, the VFs start at
	// 1 + 64 = 65 and VMDq at 65 + 32 = 97.
	pf->vf_qp_offset = pf->lan_qp_offset + pf->lan_nb_qps;
	uint32_t qp_count = pf->vf_qp_offset;
	uint32_t vsi_count = 2;

	if (caps.sr_iov && max_vfs != 0) {
		pf->vf_num = max_vfs;
		pf->vf_nb_qps = I40E_DEFAULT_QP_NUM_VF;
		pf->flags |= I40E_FLAG_SRIOV;
		PMD_DRV_LOG(DEBUG, "%u VF VSIs, %u queues per VF VSI, in total %u queues\n", pf->vf_num,
			    pf->vf_nb_qps, pf->vf_num * pf->vf_nb_qps);
		qp_count += uint32_t(pf->vf_num) * pf->vf_nb_qps;
		vsi_count += pf->vf_num;
	} else {
		pf->vf_num = 0;
		pf->vf_nb_qps = 0;
	}
	pf->vmdq_qp_offset = uint16_t(pf->vf_qp_offset + pf->vf_num * pf->vf_nb_qps);
	pf->vmdq_nb_qps = 0;
	pf->max_nb_vmdq_vsi = 0;
	if (caps.vmdq) {
		// These tests keep the unsigned subtractions below from wrapping. With 128 queues, 97 used
		// and 4 per pool, 31 / 4 leaves room for 7 pools, before the VSI limits are applied.
		if (qp_count < caps.tx_qp && vsi_count < caps.vsi_count) {
			uint32_t n = (caps.tx_qp - qp_count) / pf->vmdq_nb_qp_max;
			n = OVX_MIN(n, caps.vsi_count - vsi_count);
			pf->max_nb_vmdq_vsi = uint16_t(OVX_MIN(n, uint32_t(I40E_MAX_VMDQ_VSIS)));
			if (pf->max_nb_vmdq_vsi != 0) {
				pf->flags |= I40E_FLAG_VMDQ;
				pf->vmdq_nb_qps = pf->vmdq_nb_qp_max;
				PMD_DRV_LOG(DEBUG, "%u VMDQ VSIs, %u queues per VMDQ VSI, in total %u queues\n",
					    pf->max_nb_vmdq_vsi, pf->vmdq_nb_qps,
					    pf->vmdq_nb_qps * pf->max_nb_vmdq_vsi);
			} else {
				PMD_DRV_LOG(INFO, "No enough queues left for VMDq\n");
			}
		} else {
			PMD_DRV_LOG(INFO, "No queue or VSI left for VMDq\n");
		}
	}
	qp_count += uint32_t(pf->vmdq_nb_qps) * pf->max_nb_vmdq_vsi;
	vsi_count += pf->max_nb_vmdq_vsi;
	if (caps.dcb)
		pf->flags |= I40E_FLAG_DCB;

	// VMDq was cut to fit, so a failure here comes from the main VSI's and the VFs' shares.
	if (qp_count > caps.tx_qp) {
		PMD_DRV_LOG(ERR, "Failed to allocate %u queues, which exceeds the hardware maximum %u\n", qp_count,
			    caps.tx_qp);
		return -EINVAL;
	}
	if (vsi_count > caps.vsi_count) {
		PMD_DRV_LOG(ERR, "Failed to allocate %u VSIs, which exceeds the hardware maximum %u\n", vsi_count,
			    caps.vsi_count);
		return -EINVAL;
	}
	return 0;
}

} // namespace ovx::i40e
