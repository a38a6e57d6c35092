/*
 * The PF application's VF controls and bandwidth functions, judged by the
 * VSI properties, filters, promiscuous flags, bandwidth records and LLDP
 * state the firmware model holds.
 */
#include <errno.h>
#include <string.h>

#include "i40e_pf_host_fixture.h"
#include "log_capture.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_filter.h"

namespace {

using namespace ovx::i40e;
using i40e_test::I40ePfHost;
namespace R = ovx::model::i40e_regs;
namespace opc = R::opc;

// Checks the PF application's per-VF calls by comparing the driver's own records with what the
// firmware model holds for the same VSI. SetUp() brings up a PF hosting two VFs, so ids 0 and 1
// are valid and 2 is the first one refused. The tests call through port_, then use fw() to reach
// the model's VSI by its seid, or count admin queue commands to show that an unchanged setting
// sends nothing. Tests that blank a VF's VSI pointer or change the driver name put it back,
// because the fixture's later work shares that state.
class I40ePmdVf : public I40ePfHost {
protected:
	void SetUp() override
	{
		I40ePfHost::SetUp();
		// A failed ASSERT in the base SetUp() returns from that function alone, so it has to be
		// checked here before host() builds on a half-made port.
		if (HasFatalFailure())
			return;
		host();
		port_ = dev_->data->port_id;
	}
	ovx::model::I40eFunction::Vsi &fw(const i40e_vsi *vsi) { return card_->function(0).vsis.at(vsi->seid); }
	bool has_filter(const i40e_vsi *vsi, const uint8_t *mac)
	{
		std::array<uint8_t, 6> a;
		memcpy(a.data(), mac, 6);
		// The key's first part is the address; the rest is ignored, so a filter counts whatever
		// VLAN it is bound to.
		for (auto &[key, match] : fw(vsi).macvlan)
			if (key.first == a)
				return true;
		return false;
	}
	uint16_t port_ = 0;
};

TEST_F(I40ePmdVf, CommonChecksInOrder)
{
	LogCapture log;
	// The highest port number has no device behind it, and the port is checked before the VF id.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_mac_anti_spoof(OVX_MAX_ETHPORTS - 1, 0, 1), -ENODEV);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_mac_anti_spoof(port_, 2, 1), -EINVAL);
	EXPECT_TRUE(log.has("Invalid argument."));
	EXPECT_EQ(ovx_pmd_i40e_get_vf_stats(port_, 7, nullptr), -EINVAL);
	EXPECT_TRUE(log.has("Invalid VF ID."));
	EXPECT_EQ(ovx_pmd_i40e_ping_vfs(port_, 2), -EINVAL);
	/* A ping is a link notice, to a VF whose admin queues are up. */
	regs().set(R::VF_ATQLEN, 0x80000020);
	// Messages sent while the VFs came up are dropped, so the size of 1 below counts this ping
	// alone.
	replies_.clear();
	ASSERT_EQ(ovx_pmd_i40e_ping_vfs(port_, 0), 0);
	ASSERT_EQ(replies_.size(), 1u);
	EXPECT_EQ(replies_[0].op, uint32_t(VIRTCHNL_OP_EVENT));
	// Messages carry the device-wide VF number; this PF's VF 0 is base_.
	EXPECT_EQ(replies_[0].abs_vf, base_);
	i40e_vsi *saved = vf(1).vsi;
	vf(1).vsi = nullptr; /* between a failed reset and the next */
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_tag(port_, 1, 1), -EINVAL);
	EXPECT_TRUE(log.has("Invalid VSI."));
	EXPECT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 1, 100), -EINVAL);
	vf(1).vsi = saved;
	// The calls recognise their ports by the driver's name. VF 0 is valid and has its VSI, so the
	// name is the sole reason for the refusal.
	pf_driver_.name = "net_ixgbe";
	EXPECT_EQ(ovx_pmd_i40e_set_vf_mac_anti_spoof(port_, 0, 1), -ENOTSUP);
	EXPECT_EQ(ovx_pmd_i40e_set_tc_strict_prio(port_, 1), -ENOTSUP);
	pf_driver_.name = "net_i40e";
}

TEST_F(I40ePmdVf, AntiSpoofChecks)
{
	const i40e_vsi *vsi = vf(0).vsi;
	const unsigned updates = aq().count(opc::update_vsi);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_mac_anti_spoof(port_, 0, 1), 0);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_mac_anti_spoof(port_, 0, 1), 0);
	EXPECT_EQ(aq().count(opc::update_vsi), updates + 1) << "twice on sends one update";
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_SEC] & R::VSI_SEC_MAC_CHK, R::VSI_SEC_MAC_CHK);
	// The valid-sections byte names the security section alone, so the update leaves the VSI's
	// other properties as they are.
	EXPECT_EQ(fw(vsi).info[0], R::VSI_VALID_SECURITY);
	/* VLAN anti-spoof puts the map's VLANs into the hardware. */
	ASSERT_EQ(i40e_vsi_add_vlan(vf(0).vsi, 20), 0);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_anti_spoof(port_, 0, 1), 0);
	EXPECT_TRUE(vsi->vlan_anti_spoof_on);
	EXPECT_EQ(fw(vsi).vlans.count(20), 1u);
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_SEC] & R::VSI_SEC_VLAN_CHK, R::VSI_SEC_VLAN_CHK);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_anti_spoof(port_, 0, 0), 0);
	// With the check off and VLAN filtering not turned on, the hardware holds no entry for VLAN
	// 20.
	EXPECT_EQ(fw(vsi).vlans.count(20), 0u);
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_SEC] & R::VSI_SEC_VLAN_CHK, 0);
	// Both checks share one byte, so clearing the VLAN bit must preserve the MAC bit set earlier.
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_SEC] & R::VSI_SEC_MAC_CHK, R::VSI_SEC_MAC_CHK) << "kept";
}

TEST_F(I40ePmdVf, LoopbackNeedsFirmwareFiveAndKeepsTheFilters)
{
	const unsigned removes = aq().count(opc::remove_macvlan);
	// This changes the version the driver recorded, not the model's firmware.
	ad_->hw.aq.fw_maj_ver = 4;
	LogCapture log;
	EXPECT_EQ(ovx_pmd_i40e_set_tx_loopback(port_, 1), -ENOTSUP);
	EXPECT_TRUE(log.has("FW < v5.0, cannot enable loopback"));
	// The version check has to come before the filters are taken off, or a refused call would
	// leave the VSIs without them.
	EXPECT_EQ(aq().count(opc::remove_macvlan), removes) << "no filter touched";
	ad_->hw.aq.fw_maj_ver = 5;
	/* Off first: the main VSI already allows loop-back once a VEB hangs from it. */
	ASSERT_EQ(ovx_pmd_i40e_set_tx_loopback(port_, 0), 0);
	const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	// The setting covers the PF's main VSI as well as every VF. Filters are removed around the
	// switch update and added again, so a broadcast filter on each VSI shows that the last step
	// ran.
	for (const i40e_vsi *vsi : {ad_->pf.main_vsi, vf(0).vsi, vf(1).vsi}) {
		uint16_t sw;
		memcpy(&sw, fw(vsi).info.data() + R::VSI_PROP_SWITCH, 2);
		EXPECT_EQ(sw & R::VSI_SW_ALLOW_LB, 0);
		EXPECT_TRUE(has_filter(vsi, bcast)) << "the filters came back";
	}
	ASSERT_EQ(ovx_pmd_i40e_set_tx_loopback(port_, 1), 0);
	uint16_t sw;
	memcpy(&sw, fw(vf(1).vsi).info.data() + R::VSI_PROP_SWITCH, 2);
	EXPECT_EQ(sw & R::VSI_SW_ALLOW_LB, R::VSI_SW_ALLOW_LB);
	const unsigned updates = aq().count(opc::update_vsi);
	ASSERT_EQ(ovx_pmd_i40e_set_tx_loopback(port_, 1), 0);
	EXPECT_EQ(aq().count(opc::update_vsi), updates) << "unchanged: nothing sent";
}

TEST_F(I40ePmdVf, VlanInsertTagAndBroadcast)
{
	const i40e_vsi *vsi = vf(1).vsi;
	// A VLAN id has 12 bits, so 4095 is the largest. Id 0 is accepted here and turns insertion
	// off, as the later call shows.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_insert(port_, 1, 4096), -EINVAL);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_insert(port_, 1, 100), 0);
	uint16_t pvid;
	memcpy(&pvid, fw(vsi).info.data() + R::VSI_PROP_PVID, 2);
	EXPECT_EQ(pvid, 100);
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_PVLAN_FLAGS] & R::PVLAN_INSERT, R::PVLAN_INSERT);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_insert(port_, 1, 0), 0);
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_PVLAN_FLAGS] & R::PVLAN_INSERT, 0);

	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_tag(port_, 1, 2), -EINVAL);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_tag(port_, 1, 1), 0);
	// The low two bits hold the tagging mode; the mask keeps the insert and strip settings in the
	// same byte out of the comparison.
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_PVLAN_FLAGS] & 0x3, R::PVLAN_TAGGED);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_tag(port_, 1, 0), 0);
	EXPECT_EQ(fw(vsi).info[R::VSI_PROP_PVLAN_FLAGS] & 0x3, R::PVLAN_UNTAGGED);

	const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	EXPECT_EQ(ovx_pmd_i40e_set_vf_broadcast(port_, 1, 2), -EINVAL);
	// The filter must exist beforehand, or its absence after the next call would prove nothing.
	ASSERT_TRUE(has_filter(vsi, bcast));
	ASSERT_EQ(ovx_pmd_i40e_set_vf_broadcast(port_, 1, 0), 0);
	EXPECT_FALSE(has_filter(vsi, bcast));
	EXPECT_EQ(ovx_pmd_i40e_set_vf_broadcast(port_, 1, 0), 0) << "no filter: the deletion's -5 is success";
	ASSERT_EQ(ovx_pmd_i40e_set_vf_broadcast(port_, 1, 1), 0);
	EXPECT_TRUE(has_filter(vsi, bcast));
}

TEST_F(I40ePmdVf, VlanFilterOverAVfMask)
{
	// Id 0 is refused here, unlike in VLAN insertion: the range is 1 to 4095. An empty VF mask and
	// an on value other than 0 or 1 are refused too.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 0, 1, 1), -EINVAL);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 4096, 1, 1), -EINVAL);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 10, 0, 1), -EINVAL);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 10, 1, 2), -EINVAL);
	const unsigned adds = aq().count(opc::add_vlan);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 10, 1ull << 5 | 1ull << 63, 1), 0);
	EXPECT_EQ(aq().count(opc::add_vlan), adds) << "bits above the VF count select nothing";
	/* A selected VF without a VSI: refused before any VF changes. */
	i40e_vsi *saved = vf(1).vsi;
	vf(1).vsi = nullptr;
	LogCapture log;
	// Mask 0x3 selects both VFs. VF 0 is usable, yet stays untouched, because the whole mask is
	// checked before the first change.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 10, 0x3, 1), -EINVAL);
	EXPECT_TRUE(log.has("Invalid VSI."));
	EXPECT_FALSE(vf(0).vsi->vlan_filter_on);
	vf(1).vsi = saved;
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 10, 0x3, 1), 0);
	for (unsigned i = 0; i < 2; i++) {
		EXPECT_TRUE(vf(i).vsi->vlan_filter_on);
		EXPECT_EQ(fw(vf(i).vsi).vlans.count(10), 1u);
		// VLAN promiscuous must go off with the first filter; otherwise frames of other VLANs
		// would still get through.
		EXPECT_EQ(fw(vf(i).vsi).promisc & R::PROMISC_VLAN, 0);
	}
	/* The last VLAN removed turns VLAN promiscuous back on. */
	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_filter(port_, 10, 0x1, 0), 0);
	EXPECT_FALSE(vf(0).vsi->vlan_filter_on);
	EXPECT_EQ(fw(vf(0).vsi).promisc & R::PROMISC_VLAN, R::PROMISC_VLAN);
	EXPECT_TRUE(vf(1).vsi->vlan_filter_on);
}

TEST_F(I40ePmdVf, AddressesPromiscuousStrippingAndStatistics)
{
	ovx_ether_addr mac{{0x02, 0x00, 0x00, 0x00, 0x05, 0x01}};
	// The lowest bit of the first byte marks a group address, which cannot be a VF's own.
	ovx_ether_addr mcast{{0x01, 0x00, 0x5e, 0x00, 0x00, 0x01}};
	EXPECT_EQ(ovx_pmd_i40e_set_vf_mac_addr(port_, 1, &mcast), -EINVAL);
	EXPECT_EQ(ovx_pmd_i40e_query_vfid_by_mac(port_, &mac), -EINVAL);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_mac_addr(port_, 1, &mac), 0);
	EXPECT_EQ(memcmp(vf(1).mac_addr, mac.addr_bytes, 6), 0);
	EXPECT_EQ(vf(1).vsi->mac_num, 0) << "its VSI's MAC filters went";
	EXPECT_EQ(ovx_pmd_i40e_query_vfid_by_mac(port_, &mac), 1);
	// Setting the address records it in the VF and clears the VSI's filters; this separate call is
	// what installs a filter for it.
	ASSERT_EQ(ovx_pmd_i40e_add_vf_mac_addr(port_, 1, &mac), 0);
	EXPECT_TRUE(has_filter(vf(1).vsi, mac.addr_bytes));

	ASSERT_EQ(ovx_pmd_i40e_set_vf_unicast_promisc(port_, 0, 1), 0);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_multicast_promisc(port_, 0, 1), 0);
	EXPECT_EQ(fw(vf(0).vsi).promisc & (R::PROMISC_UNICAST | R::PROMISC_MULTICAST),
		  R::PROMISC_UNICAST | R::PROMISC_MULTICAST);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_unicast_promisc(port_, 0, 0), 0);
	EXPECT_EQ(fw(vf(0).vsi).promisc & R::PROMISC_UNICAST, 0);

	ASSERT_EQ(ovx_pmd_i40e_set_vf_vlan_stripq(port_, 0, 0), 0);
	// Both bits of the strip field set means that tags are left in the frame.
	EXPECT_EQ(fw(vf(0).vsi).info[R::VSI_PROP_PVLAN_FLAGS] & 0x18, 0x18);

	const int idx = card_->function(0).stat_index(vf(0).vsi->seid);
	// A negative index would mean that the VSI has no counters in the model, making the counts
	// below meaningless.
	ASSERT_GE(idx, 0);
	std::vector<uint8_t> frame(60, 0);
	memset(frame.data(), 0xFF, 6);
	// The reset makes the present counts the starting point, so traffic from bring-up does not
	// show in the results.
	ASSERT_EQ(ovx_pmd_i40e_reset_vf_stats(port_, 0), 0);
	card_->function(0).count_rx(frame.data(), frame.size(), idx);
	card_->function(0).count_tx(frame.data(), frame.size(), idx);
	ovx_eth_stats st{};
	st.imissed = 77; /* left as the caller gave it */
	ASSERT_EQ(ovx_pmd_i40e_get_vf_stats(port_, 0, &st), 0);
	EXPECT_EQ(st.ipackets, 1u);
	EXPECT_EQ(st.opackets, 1u);
	EXPECT_EQ(st.ibytes, 60u);
	EXPECT_EQ(st.imissed, 77u);
	ASSERT_EQ(ovx_pmd_i40e_reset_vf_stats(port_, 0), 0);
	ASSERT_EQ(ovx_pmd_i40e_get_vf_stats(port_, 0, &st), 0);
	EXPECT_EQ(st.ipackets, 0u);
}

/* The legacy filter control's MAC filter aimed at a VF lands on its VSI. */
TEST_F(I40ePmdVf, FilterControlMacFilterOnAVf)
{
	ovx_eth_mac_filter m{};
	m.is_vf = 1;
	m.dst_id = 1;
	m.filter_type = OVX_MAC_PERFECT_MATCH;
	// The address contains zero bytes, so it is copied by length and not as a string.
	memcpy(m.mac_addr, "\x02\x00\x00\x00\x07\x01", 6);
	ASSERT_EQ(i40e_vf_mac_filter_set(&ad_->pf, &m, true), 0);
	EXPECT_TRUE(has_filter(vf(1).vsi, m.mac_addr));
	EXPECT_FALSE(has_filter(vf(0).vsi, m.mac_addr));
	// Adding the filter also makes this the PF's current address, which is why the same request is
	// refused next.
	EXPECT_EQ(memcmp(ad_->pf.dev_addr, m.mac_addr, 6), 0);
	EXPECT_EQ(i40e_vf_mac_filter_set(&ad_->pf, &m, true), -EINVAL) << "the PF's default address now";
	ASSERT_EQ(i40e_vf_mac_filter_set(&ad_->pf, &m, false), 0);
	EXPECT_FALSE(has_filter(vf(1).vsi, m.mac_addr));
	EXPECT_EQ(memcmp(ad_->hw.mac.addr, ad_->hw.mac.perm_addr, 6), 0);
	m.dst_id = 2;
	EXPECT_EQ(i40e_vf_mac_filter_set(&ad_->pf, &m, true), -EINVAL);
	m.dst_id = 0;
	i40e_vsi *saved = vf(0).vsi;
	vf(0).vsi = nullptr;
	EXPECT_EQ(i40e_vf_mac_filter_set(&ad_->pf, &m, true), -EINVAL) << "no VSI between resets";
	vf(0).vsi = saved;
}

/* ---- bandwidth ---- */

TEST_F(I40ePmdVf, VfMaximumBandwidth)
{
	EXPECT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 49), -EINVAL);
	// 40050 is a multiple of 50 (801 steps), so it fails on the 40000 Mb/s ceiling and not on the
	// step size.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 40050), -EINVAL);
	const unsigned sent = aq().count(0x0400);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 1000), 0);
	EXPECT_EQ(aq().count(0x0400), sent + 1);
	EXPECT_EQ(aq().last(0x0400).u16(16), vf(0).vsi->seid);
	// The limit is sent in steps: 1000 / 50 = 20.
	EXPECT_EQ(aq().last(0x0400).u16(20), 20) << "credits of 50 Mb/s";
	EXPECT_EQ(vf(0).vsi->bw_info.bw_limit, 20);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 1000), 0);
	EXPECT_EQ(aq().count(0x0400), sent + 1) << "no change, nothing sent";
	// A maximum of 0 takes the limit off.
	ASSERT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 0), 0);
	EXPECT_EQ(vf(0).vsi->bw_info.bw_limit, 0);
}

TEST_F(I40ePmdVf, TrafficClassWeightsAndMaxima)
{
	i40e_vsi *vsi = vf(0).vsi;
	// The enabled classes are set by hand because the number of weights must equal the number of
	// enabled classes.
	vsi->enabled_tc = 0x1;
	uint8_t w[2] = {50, 50};
	EXPECT_EQ(ovx_pmd_i40e_set_vf_tc_bw_alloc(port_, 0, 2, w), -EINVAL) << "one enabled TC";
	vsi->enabled_tc = 0x3;
	// Weights are percentages: each at least 1, together exactly 100. The zero row sums to 100 and
	// still fails; 30 + 30 fails on the sum.
	uint8_t ok[2] = {60, 40}, zero[2] = {100, 0}, short_sum[2] = {30, 30};
	EXPECT_EQ(ovx_pmd_i40e_set_vf_tc_bw_alloc(port_, 0, 2, zero), -EINVAL);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_tc_bw_alloc(port_, 0, 2, short_sum), -EINVAL);
	// Nine exceeds the eight traffic classes and must be refused before the weights are read, as
	// the array holds two.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_tc_bw_alloc(port_, 0, 9, ok), -EINVAL);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_tc_bw_alloc(port_, 0, 2, ok), 0);
	const auto &rec = card_->function(0).bw_records.at(0x0407);
	// Byte 0 is the mask of classes the command applies to; the weights follow from byte 4, one
	// byte per class.
	EXPECT_EQ(rec[0], 0x3);
	EXPECT_EQ(rec[4], 60);
	EXPECT_EQ(rec[5], 40);

	/* A TC maximum switches the VF maximum off, and then excludes it. */
	ASSERT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 500), 0);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_tc_max_bw(port_, 0, 8, 100), -EINVAL);
	EXPECT_EQ(ovx_pmd_i40e_set_vf_tc_max_bw(port_, 0, 2, 100), -EINVAL) << "TC 2 not enabled";
	ASSERT_EQ(ovx_pmd_i40e_set_vf_tc_max_bw(port_, 0, 1, 100), 0);
	EXPECT_EQ(aq().last(0x0400).u16(20), 0) << "the VF limit off in the hardware";
	const auto &sla = card_->function(0).bw_records.at(0x0406);
	EXPECT_EQ(sla[0], 0x3);
	// Credits are 16-bit values starting at byte 16, so TC 1 sits at byte 18, and 100 / 50 = 2.
	EXPECT_EQ(sla[16 + 2], 2) << "TC 1: 100 Mb/s";
	const unsigned sent = aq().count(0x0406);
	ASSERT_EQ(ovx_pmd_i40e_set_vf_tc_max_bw(port_, 0, 1, 100), 0);
	EXPECT_EQ(aq().count(0x0406), sent) << "the same maximum twice sends one command";
	// While a class maximum is in force, a nonzero VF maximum is refused; the two limits exclude
	// each other.
	EXPECT_EQ(ovx_pmd_i40e_set_vf_max_bw(port_, 0, 1000), -EINVAL);
}

TEST_F(I40ePmdVf, StrictPriorityStopsAndRestartsLldp)
{
	i40e_veb *veb = ad_->pf.main_vsi->veb;
	ASSERT_NE(veb, nullptr);
	// With TC 0 and TC 1 enabled, mask 0x04 names a class that is off and is refused while LLDP
	// still runs.
	veb->enabled_tc = 0x03;
	EXPECT_EQ(ovx_pmd_i40e_set_tc_strict_prio(port_, 0x04), -EINVAL);
	ASSERT_TRUE(card_->function(0).lldp_running);
	// The first nonzero mask stops LLDP and sends the enabling command 0x0413. Changing the mask
	// later sends 0x0414, and mask 0 sends 0x0415 and starts LLDP again.
	ASSERT_EQ(ovx_pmd_i40e_set_tc_strict_prio(port_, 0x01), 0);
	EXPECT_FALSE(card_->function(0).lldp_running);
	const auto &on = card_->function(0).bw_records.at(0x0413);
	// Byte 4 lists the enabled classes and byte 6 the strict ones; from byte 24 each enabled class
	// gets a share of 1.
	EXPECT_EQ(on[4], 0x03);
	EXPECT_EQ(on[5], 1);
	EXPECT_EQ(on[6], 0x01);
	EXPECT_EQ(on[24], 1);
	EXPECT_EQ(on[25], 1);
	ASSERT_EQ(ovx_pmd_i40e_set_tc_strict_prio(port_, 0x03), 0);
	EXPECT_EQ(card_->function(0).bw_records.at(0x0414)[6], 0x03);
	ASSERT_EQ(ovx_pmd_i40e_set_tc_strict_prio(port_, 0x00), 0);
	EXPECT_EQ(card_->function(0).bw_records.count(0x0415), 1u);
	EXPECT_TRUE(card_->function(0).lldp_running);
	EXPECT_EQ(veb->strict_prio_tc, 0);
}

} // namespace
