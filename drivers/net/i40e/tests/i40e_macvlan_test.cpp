/*
 * MAC and VLAN filters of a VSI on the controller model: after every
 * sequence of address and VLAN changes the firmware's MAC-VLAN elements,
 * match flags included, are the product the driver holds; requests go
 * out in admin-buffer chunks; the tag ether types and double-VLAN
 * registers reach the firmware as the port asks.
 */
#include <map>
#include <random>
#include <set>
#include <vector>

#include "i40e_classify_fixture.h"
#include "log_capture.h"

namespace {

using namespace ovx::i40e;
using i40e_test::I40eVariant;
namespace R = ovx::model::i40e_regs;

using Mac = std::array<uint8_t, 6>;
using Set = std::map<std::pair<Mac, uint16_t>, uint16_t>;

class I40eMacVlan : public i40e_test::I40eClassify {
protected:
	/* The product the driver holds, as the firmware should keep it. */
	Set product()
	{
		Set s;
		i40e_vsi *vsi = ad_->pf.main_vsi;
		i40e_mac_filter *f;
		TAILQ_FOREACH(f, &vsi->mac_list, next)
		{
			Mac m;
			memcpy(m.data(), f->addr, 6);
			const bool bound = f->filter_type == 2 || f->filter_type == 4;
			const uint16_t match = uint16_t((f->filter_type >= 3 ? R::MACVLAN_HASH : R::MACVLAN_PERFECT) |
							(bound ? 0 : R::MACVLAN_ANY_VLAN));
			if (!bound) {
				s[{m, 0}] = match; /* one element, every VLAN */
				continue;
			}
			for (unsigned id = 0; id < 4096; id++)
				if (vsi->vfta[id / 32] & (1u << (id % 32)))
					s[{m, uint16_t(id)}] = match;
		}
		return s;
	}
	Set firmware() { return fw().vsis.at(ad_->pf.main_vsi->seid).macvlan; }
	unsigned vlans_set()
	{
		unsigned n = 0;
		for (uint32_t w : ad_->pf.main_vsi->vfta)
			n += unsigned(__builtin_popcount(w));
		return n;
	}
	static i40e_mac_filter_info info(uint8_t last, uint32_t type)
	{
		i40e_mac_filter_info i{};
		i.filter_type = type;
		const uint8_t m[6] = {0x02, 0, 0, 0, 0x20, last};
		memcpy(i.mac_addr, m, 6);
		return i;
	}
};

TEST_F(I40eMacVlan, RandomSequencesKeepTheFirmwareEqualToTheProduct)
{
	for (uint32_t seed = 1; seed <= 30; seed++) {
		ASSERT_NO_FATAL_FAILURE(ready());
		i40e_vsi *vsi = ad_->pf.main_vsi;
		std::mt19937 rng(seed);
		/* VLAN filtering on half the runs: every id also in the VSI's VLAN filter. */
		vsi->vlan_filter_on = seed & 1;
		for (unsigned step = 0; step < 60; step++) {
			const unsigned what = rng() % 5;
			const uint8_t last = uint8_t(rng() % 8);
			const uint16_t vid = uint16_t(rng() % 6 == 0 ? 0 : 1 + rng() % 12);
			if (what == 0 || what == 1) {
				i40e_mac_filter_info i = info(last, 1 + rng() % 4);
				(void)i40e_vsi_add_mac(vsi, &i);
			} else if (what == 2) {
				(void)i40e_vsi_delete_mac(vsi, info(last, 1).mac_addr);
			} else if (what == 3) {
				(void)i40e_vlan_filter_set(dev_, vid, 1);
			} else {
				(void)i40e_vlan_filter_set(dev_, vid, 0);
			}
			ASSERT_EQ(firmware(), product()) << "seed " << seed << " step " << step;
			ASSERT_EQ(vsi->vlan_num, vlans_set()) << "seed " << seed << " step " << step;
			std::set<uint16_t> hw_vlans;
			for (unsigned id = 1; id < 4096 && vsi->vlan_filter_on; id++)
				if (vsi->vfta[id / 32] & (1u << (id % 32)))
					hw_vlans.insert(uint16_t(id));
			if (vsi->vlan_filter_on) {
				ASSERT_EQ(fw().vsis.at(vsi->seid).vlans, hw_vlans) << "seed " << seed;
			}
		}
		/* Re-typing on VLAN filtering keeps the product too. */
		ASSERT_EQ(i40e_vsi_config_vlan_filter(vsi, seed & 2), 0);
		ASSERT_EQ(firmware(), product()) << "seed " << seed;
		/* Release takes every element back out. */
		LogCapture log;
		const uint16_t seid = vsi->seid;
		ASSERT_EQ(i40e_vsi_release(vsi), 0);
		ad_->pf.main_vsi = nullptr;
		EXPECT_TRUE(fw().vsis.at(seid).macvlan.empty()) << "seed " << seed;
		EXPECT_FALSE(log.has("Failed to remove macvlan filter")) << "seed " << seed;
		TearDown();
	}
}

TEST_F(I40eMacVlan, EdgeCases)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	i40e_vsi *vsi = ad_->pf.main_vsi;
	/* The port's address and broadcast are there, any VLAN. */
	ASSERT_EQ(vsi->mac_num, 2);
	EXPECT_EQ(vsi->vlan_num, 0);
	/* A VLAN-bound address without VLANs: one filter on VLAN 0. */
	i40e_mac_filter_info a = info(1, OVX_MACVLAN_PERFECT_MATCH);
	ASSERT_EQ(i40e_vsi_add_mac(vsi, &a), 0);
	EXPECT_EQ(vsi->vlan_num, 1);
	EXPECT_EQ(vsi->vfta[0], 1u);
	Mac am;
	memcpy(am.data(), a.mac_addr, 6);
	EXPECT_EQ(firmware().at({am, 0}), R::MACVLAN_PERFECT);
	/* Already listed, even with another type: 0 and nothing sent. */
	const unsigned adds = aq().count(R::opc::add_macvlan);
	i40e_mac_filter_info again = info(1, OVX_MAC_HASH_MATCH);
	EXPECT_EQ(i40e_vsi_add_mac(vsi, &again), 0);
	EXPECT_EQ(aq().count(R::opc::add_macvlan), adds);
	i40e_mac_filter_info bad = info(2, 7);
	EXPECT_LT(i40e_vsi_add_mac(vsi, &bad), 0);
	EXPECT_EQ(vsi->mac_num, 3);
	/* VLAN 100 with three VLAN-bound addresses: one command of three elements. */
	for (uint8_t last : {3, 4}) {
		i40e_mac_filter_info b = info(last, OVX_MACVLAN_HASH_MATCH);
		ASSERT_EQ(i40e_vsi_add_mac(vsi, &b), 0);
	}
	const unsigned before_vlan = aq().count(R::opc::add_macvlan);
	ASSERT_EQ(i40e_vlan_filter_set(dev_, 100, 1), 0);
	EXPECT_EQ(aq().count(R::opc::add_macvlan), before_vlan + 1);
	EXPECT_EQ(aq().last(R::opc::add_macvlan).u16(16) & 0xFFF, 3);
	/* A plain address added after the VLAN: the VLAN still goes cleanly. */
	i40e_mac_filter_info plain = info(8, OVX_MAC_PERFECT_MATCH);
	ASSERT_EQ(i40e_vsi_add_mac(vsi, &plain), 0);
	EXPECT_EQ(i40e_vlan_filter_set(dev_, 0, 0), I40E_ERR_PARAM) << "VLAN 0 stays";
	EXPECT_EQ(i40e_vlan_filter_set(dev_, 4096, 1), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_vlan_filter_set(dev_, 200, 0), I40E_ERR_PARAM) << "not set";
	/* Removing the last VLAN other than 0 re-adds every address on VLAN 0. */
	ASSERT_EQ(i40e_vlan_filter_set(dev_, 100, 0), 0);
	ASSERT_EQ(i40e_vsi_delete_vlan(vsi, 0), I40E_ERR_PARAM);
	EXPECT_EQ(firmware(), product());
	EXPECT_EQ(firmware().count({am, 0}), 1u);
	EXPECT_EQ(i40e_vsi_delete_mac(vsi, info(9, 1).mac_addr), I40E_ERR_PARAM);
}

TEST_F(I40eMacVlan, RequestsGoInChunksOfTheAdminBuffer)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	i40e_vsi *vsi = ad_->pf.main_vsi;
	for (unsigned n : {200u, 300u}) {
		std::vector<i40e_macvlan_filter> mv(n);
		for (unsigned i = 0; i < n; i++) {
			mv[i].macaddr[0] = 0x02;
			mv[i].macaddr[4] = uint8_t(i >> 8);
			mv[i].macaddr[5] = uint8_t(i);
			mv[i].filter_type = OVX_MACVLAN_PERFECT_MATCH;
			mv[i].vlan_id = 100;
		}
		const unsigned before = aq().count(R::opc::add_macvlan);
		ASSERT_EQ(i40e_add_macvlan_filters(vsi, mv.data(), int(n)), 0);
		EXPECT_EQ(aq().count(R::opc::add_macvlan) - before, n > 256 ? 2u : 1u) << n;
		EXPECT_EQ(aq().last(R::opc::add_macvlan).u16(16) & 0xFFF, n > 256 ? 44 : 200) << n;
		ASSERT_EQ(i40e_remove_macvlan_filters(vsi, mv.data(), int(n)), 0);
	}
	EXPECT_EQ(i40e_add_macvlan_filters(vsi, nullptr, 1), I40E_ERR_PARAM);
	i40e_macvlan_filter one{};
	EXPECT_EQ(i40e_add_macvlan_filters(vsi, &one, 0), I40E_ERR_PARAM);
	one.filter_type = 9;
	LogCapture log;
	EXPECT_EQ(i40e_add_macvlan_filters(vsi, &one, 1), I40E_ERR_PARAM);
	EXPECT_TRUE(log.has("Invalid MAC match type"));
	EXPECT_EQ(i40e_remove_macvlan_filters(vsi, &one, 1), I40E_ERR_PARAM);
	EXPECT_TRUE(log.has("Invalid MAC filter type"));
}

TEST_F(I40eMacVlan, PortAddressOperations)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	dev_->data->conf.rxmode.hw_vlan_filter = 1;
	ovx_ether_addr m{};
	memcpy(&m, info(5, 0).mac_addr, 6);
	EXPECT_EQ(i40e_macaddr_add(dev_, &m, 1, 1), -ENOTSUP) << "no VMDq pools";
	ASSERT_EQ(i40e_macaddr_add(dev_, &m, 1, 0), 0);
	Mac mm;
	memcpy(mm.data(), &m, 6);
	EXPECT_EQ(firmware().at({mm, 0}), R::MACVLAN_PERFECT) << "VLAN-bound with VLAN filtering";
	/* A new default address replaces the old one, keeping its type. */
	ovx_ether_addr d{};
	memcpy(&d, info(6, 0).mac_addr, 6);
	Mac old;
	memcpy(old.data(), ad_->pf.dev_addr, 6);
	i40e_set_default_mac_addr(dev_, &d);
	EXPECT_EQ(memcmp(ad_->pf.dev_addr, &d, 6), 0);
	EXPECT_EQ(firmware().count({old, 0}), 0u);
	Mac dm;
	memcpy(dm.data(), &d, 6);
	EXPECT_EQ(firmware().at({dm, 0}), R::MACVLAN_PERFECT | R::MACVLAN_ANY_VLAN);
	ovx_ether_addr mc{};
	reinterpret_cast<uint8_t *>(&mc)[0] = 0x01;
	LogCapture log;
	i40e_set_default_mac_addr(dev_, &mc);
	EXPECT_TRUE(log.has("Tried to set invalid MAC address."));
	EXPECT_EQ(memcmp(ad_->pf.dev_addr, &d, 6), 0);
	EXPECT_EQ(firmware(), product());
}

TEST_F(I40eMacVlan, TagEtherTypes)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	LogCapture log;
	EXPECT_EQ(i40e_vlan_tpid_set(dev_, OVX_ETH_VLAN_TYPE_INNER, 0x88A8), -EINVAL) << "no double VLAN";
	/* By the debug registers: the TPID in bits 16-31 of L2TAGCTRL[3]. */
	ASSERT_EQ(i40e_vlan_tpid_set(dev_, OVX_ETH_VLAN_TYPE_OUTER, 0x88A8), 0);
	EXPECT_EQ(reg(R::GL_SWT_L2TAGCTRL + 12) >> 16, 0x88A8u);
	EXPECT_EQ(fw().outer_tpid(), 0x88A8);
	/* The same again: nothing written, the warning all the same. */
	const unsigned writes = aq().count(R::opc::debug_write_reg);
	LogCapture again;
	ASSERT_EQ(i40e_vlan_tpid_set(dev_, OVX_ETH_VLAN_TYPE_OUTER, 0x88A8), 0);
	EXPECT_EQ(aq().count(R::opc::debug_write_reg), writes);
	EXPECT_TRUE(again.has("No need to write"));
	EXPECT_TRUE(again.has("PMD: Global register is changed during support TPID configuration"));
	/* Double VLAN: the outer tag is index 2, the inner index 3. */
	dev_->data->conf.rxmode.hw_vlan_extend = 1;
	ASSERT_EQ(i40e_vlan_tpid_set(dev_, OVX_ETH_VLAN_TYPE_OUTER, 0x9100), 0);
	EXPECT_EQ(reg(R::GL_SWT_L2TAGCTRL + 8) >> 16, 0x9100u);
	/* With the switch tags of API 1.7, through the switch configuration. */
	ad_->hw.flags |= I40E_HW_FLAG_802_1AD_CAPABLE;
	dev_->data->conf.rxmode.hw_vlan_extend = 0;
	ASSERT_EQ(i40e_vlan_tpid_set(dev_, OVX_ETH_VLAN_TYPE_OUTER, 0x8100), 0);
	EXPECT_EQ(fw().second_tag, 0x8100);
	EXPECT_EQ(aq().last(R::opc::set_switch_config).u16(24), 0x8100);
	EXPECT_EQ(i40e_config_qinq(&ad_->hw, ad_->pf.main_vsi), 0);
	const unsigned id = ad_->pf.main_vsi->vsi_id;
	EXPECT_EQ(reg(R::VSI_TSR + 4 * id) & 0xC030, 0xC030u);
	EXPECT_EQ(reg(R::VSI_L2TAGSTXVALID + 4 * id) & 0xFF, 0xABu);
	const unsigned w = aq().count(R::opc::debug_write_reg);
	EXPECT_EQ(i40e_config_qinq(&ad_->hw, ad_->pf.main_vsi), 0);
	EXPECT_EQ(aq().count(R::opc::debug_write_reg), w) << "already set: nothing written";
	i40e_vsi far{};
	far.vsi_id = 384;
	EXPECT_EQ(i40e_config_qinq(&ad_->hw, &far), -EINVAL);
}

TEST_F(I40eMacVlan, TpidRefusedWithMultiDriver)
{
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::xl710_api15, true));
	EXPECT_EQ(i40e_vlan_tpid_set(dev_, OVX_ETH_VLAN_TYPE_OUTER, 0x88A8), -ENOTSUP);
	EXPECT_EQ(reg(R::GL_SWT_L2TAGCTRL + 12) >> 16, 0x8100u);
}

TEST_F(I40eMacVlan, StrippingAndPortVlan)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	i40e_vsi *vsi = ad_->pf.main_vsi;
	const auto &props = [&]() -> const std::array<uint8_t, 128> & { return fw().vsis.at(vsi->seid).info; };
	ASSERT_EQ(i40e_vsi_config_vlan_stripping(vsi, true), 0);
	EXPECT_EQ(props()[I40E_VSI_PROP_PORT_VLAN_FLAGS] & 0x18, 0);
	const unsigned updates = aq().count(R::opc::update_vsi);
	ASSERT_EQ(i40e_vsi_config_vlan_stripping(vsi, true), 0);
	EXPECT_EQ(aq().count(R::opc::update_vsi), updates) << "already so: nothing sent";
	ASSERT_EQ(i40e_vlan_pvid_set(dev_, 300, 1), 0);
	EXPECT_EQ(props()[I40E_VSI_PROP_PVID] | props()[I40E_VSI_PROP_PVID + 1] << 8, 300);
	EXPECT_EQ(props()[I40E_VSI_PROP_PORT_VLAN_FLAGS] & 0x7, 5);
	dev_->data->conf.txmode.hw_vlan_reject_tagged = 1;
	ASSERT_EQ(i40e_vlan_pvid_set(dev_, 0, 0), 0);
	EXPECT_EQ(props()[I40E_VSI_PROP_PORT_VLAN_FLAGS] & 0x7, 2) << "untagged only";
	EXPECT_EQ(props()[I40E_VSI_PROP_PVID], 0);
	EXPECT_EQ(i40e_vsi_vlan_pvid_set(vsi, nullptr), I40E_ERR_PARAM);
}

} // namespace
