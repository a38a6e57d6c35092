/*
 * The PF application's bandwidth functions (ovx_pmd_i40e.h): a VF's
 * maximum, its traffic classes' weights and maxima, and strict priority on
 * the PF's VEB. One credit is 50 Mb/s. A stored value changes only once
 * the firmware took it.
 */
#include <errno.h>
#include <string.h>

#include "i40e_pmd_api.h"
#include "ovx_pmd_i40e.h"

namespace ovx::i40e {
namespace {

// Turns bandwidth requests for a VF's VSI or the PF's VEB into firmware commands. The VF setters
// find the VSI through api_port_vf, refuse bad arguments and return 0 early when the request
// equals what bw_info holds. Otherwise they fill a command from enabled_tc and the stored values,
// send it, and store the new value after it succeeds. bw_info is thus both the base for the
// comparison and the source for classes a call leaves alone. Strict priority follows the same path
// on the VEB, and stops or starts LLDP around it.
constexpr uint32_t BW_UNIT = 50, BW_MAX = 40000;
// Lengths and byte offsets of the commands' buffers; a class's entry sits at the offset plus its
// TC number, or plus twice that number for the two-byte credits.
constexpr unsigned TC_BW_LEN = 32, TC_BW_SHARES = 4, ETS_SLA_LEN = 64, ETS_SLA_CREDITS = 16;
constexpr unsigned ETS_LEN = 128, ETS_TC_VALID = 4, ETS_SEEPAGE = 5, ETS_STRICT = 6, ETS_SHARES = 24;

#define API_INFO(fn, fmt, ...) \
	ovx_log(OVX_LOG_INFO, uint32_t(i40e_logtype_driver), "%s(): " fmt, fn __VA_OPT__(, ) __VA_ARGS__)

// Zero passes both tests and means no limit to the callers. The bound keeps the credits at 40000 /
// 50 = 800 or less, so their cast to uint16_t loses nothing. 120 is refused (remainder 20), 150
// becomes 3 credits.
int bw_checks(uint32_t bw, const char *fn)
{
	if (bw > BW_MAX) {
		API_LOG(fn, "Bandwidth should not be larger than %dMbps.\n", int(BW_MAX));
		return -EINVAL;
	}
	if (bw % BW_UNIT != 0) {
		API_LOG(fn, "Bandwidth should be the multiple of %dMbps.\n", int(BW_UNIT));
		return -EINVAL;
	}
	return 0;
}

unsigned tc_count(uint8_t map)
{
	return unsigned(__builtin_popcount(map));
}

} // namespace
} // namespace ovx::i40e

using namespace ovx::i40e;

int ovx_pmd_i40e_set_vf_max_bw(uint16_t port, uint16_t vf_id, uint32_t bw)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid VF ID.", true);
	if (ret == 0)
		ret = bw_checks(bw, __func__);
	if (ret != 0)
		return ret;
	i40e_vsi *vsi = c.vsi;
	const uint16_t credits = uint16_t(bw / BW_UNIT);
	if (credits == vsi->bw_info.bw_limit) {
		API_INFO(__func__, "No change for VF max bandwidth. Nothing to do.\n");
		return 0;
	}
	// A VF limit may not be set over a limit on one of its enabled classes. With zero credits the
	// loop is skipped, so the VF limit can be removed at any time.
	for (unsigned t = 0; credits != 0 && t < I40E_MAX_TRAFFIC_CLASS; t++)
		if ((vsi->enabled_tc & (1u << t)) && vsi->bw_info.bw_ets_credits[t] != 0) {
			API_LOG(__func__, "TC max bandwidth has been set on this VF, please disable it first.\n");
			return -EINVAL;
		}
	ret = i40e_aq_config_vsi_bw_limit(c.hw, vsi->seid, credits, 0, nullptr);
	if (ret != 0) {
		API_LOG(__func__, "Failed to set VF %d bandwidth, err(%d).\n", vf_id, ret);
		return -EINVAL;
	}
	vsi->bw_info.bw_limit = credits;
	vsi->bw_info.bw_max = 0;
	return 0;
}

int ovx_pmd_i40e_set_vf_tc_bw_alloc(uint16_t port, uint16_t vf_id, uint8_t tc_num, uint8_t *bw_weight)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid VF ID.", true);
	if (ret != 0)
		return ret;
	i40e_vsi *vsi = c.vsi;
	if (tc_num > I40E_MAX_TRAFFIC_CLASS) {
		API_LOG(__func__, "TCs should be no more than %d.\n", int(I40E_MAX_TRAFFIC_CLASS));
		return -EINVAL;
	}
	// The weights come without TC numbers, so their count has to match the enabled classes
	// exactly.
	if (tc_num != tc_count(vsi->enabled_tc)) {
		API_LOG(__func__, "Weight should be set for all %d enabled TCs.\n", int(tc_count(vsi->enabled_tc)));
		return -EINVAL;
	}
	unsigned sum = 0;
	for (unsigned i = 0; i < tc_num; i++) {
		// A null array is caught on the first pass. With tc_num 0 the loop does not run and the
		// sum of 0 fails the next check.
		if (bw_weight == nullptr || bw_weight[i] < 1) {
			API_LOG(__func__, "The weight should be 1 at least.\n");
			return -EINVAL;
		}
		sum += bw_weight[i];
	}
	if (sum != 100) {
		API_LOG(__func__, "The summary of the TC weight should be 100.\n");
		return -EINVAL;
	}
	uint8_t buf[TC_BW_LEN] = {};
	buf[0] = vsi->enabled_tc;
	bool same = true;
	// i advances on enabled classes only, while t is the TC number. With enabled_tc 0x05 and
	// weights 30 and 70, buf[4] gets 30 and buf[6] gets 70.
	for (unsigned t = 0, i = 0; t < I40E_MAX_TRAFFIC_CLASS; t++) {
		if ((vsi->enabled_tc & (1u << t)) == 0)
			continue;
		buf[TC_BW_SHARES + t] = bw_weight[i++];
		same = same && buf[TC_BW_SHARES + t] == vsi->bw_info.bw_ets_share_credits[t];
	}
	if (same) {
		API_INFO(__func__, "No change for TC allocated bandwidth. Nothing to do.\n");
		return 0;
	}
	ret = i40e_aq_config_vsi_tc_bw(c.hw, vsi->seid, buf, nullptr);
	if (ret != 0) {
		API_LOG(__func__, "Failed to set VF %d TC bandwidth weight, err(%d).\n", vf_id, ret);
		return -EINVAL;
	}
	for (unsigned t = 0; t < I40E_MAX_TRAFFIC_CLASS; t++)
		if (vsi->enabled_tc & (1u << t))
			vsi->bw_info.bw_ets_share_credits[t] = buf[TC_BW_SHARES + t];
	return 0;
}

int ovx_pmd_i40e_set_vf_tc_max_bw(uint16_t port, uint16_t vf_id, uint8_t tc_no, uint32_t bw)
{
	api_ctx c;
	int ret = api_port_vf(port, vf_id, &c, __func__, "Invalid VF ID.", true);
	if (ret == 0)
		ret = bw_checks(bw, __func__);
	if (ret != 0)
		return ret;
	i40e_vsi *vsi = c.vsi;
	// Has to come before tc_no is used as a shift count and as an index below.
	if (tc_no >= I40E_MAX_TRAFFIC_CLASS) {
		API_LOG(__func__, "TC No. should be less than %d.\n", int(I40E_MAX_TRAFFIC_CLASS));
		return -EINVAL;
	}
	if ((vsi->enabled_tc & (1u << tc_no)) == 0) {
		API_LOG(__func__, "VF %d TC %d isn't enabled.\n", vf_id, tc_no);
		return -EINVAL;
	}
	const uint16_t credits = uint16_t(bw / BW_UNIT);
	if (credits == vsi->bw_info.bw_ets_credits[tc_no]) {
		API_INFO(__func__, "No change for TC max bandwidth. Nothing to do.\n");
		return 0;
	}
	// The VF-wide limit is lifted in the firmware before a class limit is sent. Removing a class
	// limit (zero credits) leaves it alone.
	if (credits != 0 && vsi->bw_info.bw_limit != 0) {
		ret = i40e_aq_config_vsi_bw_limit(c.hw, vsi->seid, 0, 0, nullptr);
		if (ret != 0) {
			API_LOG(__func__, "Failed to disable VF(%d) bandwidth limitation, err(%d).\n", vf_id, ret);
			return -EINVAL;
		}
		API_INFO(__func__, "VF max bandwidth is disabled according to TC max bandwidth setting.\n");
	}
	uint8_t buf[ETS_SLA_LEN] = {};
	buf[0] = vsi->enabled_tc;
	for (unsigned t = 0; t < I40E_MAX_TRAFFIC_CLASS; t++) {
		if ((vsi->enabled_tc & (1u << t)) == 0)
			continue;
		// The command carries the credits of all enabled classes, so the others are sent again
		// from the store; left at zero, they would lose their limits.
		const uint16_t v = t == tc_no ? credits : vsi->bw_info.bw_ets_credits[t];
		// Low byte first: 800 credits (0x0320) for TC 2 put 0x20 in buf[20] and 0x03 in buf[21].
		buf[ETS_SLA_CREDITS + 2 * t] = uint8_t(v);
		buf[ETS_SLA_CREDITS + 2 * t + 1] = uint8_t(v >> 8);
	}
	ret = i40e_aq_config_vsi_ets_sla_bw_limit(c.hw, vsi->seid, buf, nullptr);
	if (ret != 0) {
		API_LOG(__func__, "Failed to set VF %d TC %d max bandwidth, err(%d).\n", vf_id, tc_no, ret);
		return -EINVAL;
	}
	vsi->bw_info.bw_ets_credits[tc_no] = credits;
	return 0;
}

int ovx_pmd_i40e_set_tc_strict_prio(uint16_t port, uint8_t tc_map)
{
	api_ctx c;
	int ret = api_port(port, &c);
	if (ret != 0)
		return ret;
	i40e_vsi *vsi = c.pf->main_vsi;
	if (vsi == nullptr) {
		API_LOG(__func__, "Invalid VSI.\n");
		return -EINVAL;
	}
	i40e_veb *veb = vsi->veb;
	if (veb == nullptr) {
		API_LOG(__func__, "Invalid VEB.\n");
		return -EINVAL;
	}
	// With TCs 0x03 enabled, a map of 0x05 leaves 0x04 and is refused.
	if ((tc_map & ~veb->enabled_tc) != 0) {
		API_LOG(__func__, "TC bitmap isn't the subset of enabled TCs 0x%x.\n", veb->enabled_tc);
		return -EINVAL;
	}
	if (tc_map == veb->strict_prio_tc) {
		API_INFO(__func__, "No change for TC bitmap. Nothing to do.\n");
		return 0;
	}
	// tc_map differs from the stored map here, so a stored 0 means strict priority is being turned
	// on. A failed stop is taken as LLDP being off already and does not end the call.
	if (veb->strict_prio_tc == 0) {
		if (i40e_aq_stop_lldp(c.hw, true, nullptr) == 0)
			API_INFO(__func__, "DCBx is disabled according to strict priority setting.\n");
		else
			API_INFO(__func__, "Failed to disable DCBx as it's already disabled.\n");
	}
	uint8_t buf[ETS_LEN] = {};
	buf[ETS_TC_VALID] = veb->enabled_tc;
	buf[ETS_SEEPAGE] = 1;
	buf[ETS_STRICT] = tc_map;
	// An enabled class with no stored share is sent with 1 instead of 0.
	for (unsigned t = 0; t < I40E_MAX_TRAFFIC_CLASS; t++)
		if (veb->enabled_tc & (1u << t))
			buf[ETS_SHARES + t] = veb->bw_ets_share_credits[t] != 0 ? veb->bw_ets_share_credits[t] : 1;
	// The old and new maps choose the command: 0 to 0x02 enables, 0x02 to 0x03 modifies, 0x03 to 0
	// disables. Equal maps returned earlier.
	const uint16_t opcode = veb->strict_prio_tc == 0 ? i40e_aqc_opc_enable_switching_comp_ets
			      : tc_map != 0		 ? i40e_aqc_opc_modify_switching_comp_ets
							 : i40e_aqc_opc_disable_switching_comp_ets;
	ret = i40e_aq_config_switch_comp_ets(c.hw, veb->seid, buf, opcode, nullptr);
	if (ret != 0) {
		API_LOG(__func__, "Failed to set TCs' strict priority mode. err (%d)\n", ret);
		return -EINVAL;
	}
	veb->strict_prio_tc = tc_map;
	if (tc_map == 0) {
		ret = i40e_aq_start_lldp(c.hw, nullptr);
		if (ret != 0) {
			API_LOG(__func__, "Failed to enable DCBx, err(%d).\n", ret);
			return -EINVAL;
		}
		API_INFO(__func__, "DCBx is enabled again according to strict priority setting.\n");
	}
	return 0;
}
