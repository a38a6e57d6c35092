/*
 * Switch commands against the firmware model's switch: VSIs, VEBs,
 * filters, promiscuous modes, mirror rules and messages to VFs.
 */
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"

namespace {

using namespace i40e_test;
using ovx::model::Cmd;
namespace R = ovx::model::i40e_regs;

using I40eSwitch = Model;

TEST_F(I40eSwitch, VsiRoundTripAndSwitchConfig)
{
	bring_up();
	struct i40e_vsi_context ctx {};
	ctx.uplink_seid = R::seid_pf;
	ctx.connection_type = 1;
	ctx.flags = 0x2;
	// Every byte differs, so a shifted or shortened copy shows up in the comparison of the 128
	// bytes read back.
	for (unsigned i = 0; i < 128; i++)
		ctx.info[i] = u8(i);
	ASSERT_EQ(i40e_aq_add_vsi(&hw_, &ctx, nullptr), 0);
	EXPECT_NE(ctx.seid, 0);
	Cmd c = aq().last(R::opc::add_vsi);
	// These two bits go with commands that carry a buffer from the driver; the offsets in the
	// checks below count bytes from the start of the descriptor.
	EXPECT_EQ(c.flags & 0x1400, 0x1400);
	EXPECT_EQ(c.u16(16), R::seid_pf);
	EXPECT_EQ(c.u8(18), 1);
	EXPECT_EQ(c.u16(22), 0x2);
	// Only the seid is filled in, so the matching info and VSI number must come from the
	// firmware's answer.
	struct i40e_vsi_context got {};
	got.seid = ctx.seid;
	ASSERT_EQ(i40e_aq_get_vsi_params(&hw_, &got, nullptr), 0);
	EXPECT_EQ(memcmp(got.info, ctx.info, 128), 0);
	EXPECT_EQ(got.vsi_number, ctx.vsi_number);
	ctx.info[5] = 0xEE;
	ASSERT_EQ(i40e_aq_update_vsi_params(&hw_, &ctx, nullptr), 0);
	EXPECT_EQ(card_->function(0).vsis[ctx.seid].info[5], 0xEE);
	/* An update that fails still writes the counts back. */
	struct i40e_vsi_context bad = ctx;
	// No VSI has this seid, so the firmware refuses the command. The count is zeroed first, so the
	// 2 checked below can only have come back with the failed command.
	bad.seid = 7;
	bad.vsis_allocated = 0;
	EXPECT_EQ(i40e_aq_update_vsi_params(&hw_, &bad, nullptr), I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(bad.vsis_allocated, 2);

	// Room for the 16-byte header and two 16-byte elements, while the switch has four, so the
	// listing takes two calls. next is both input and output: 0 starts the listing, the returned
	// seid resumes it, and 0 on return means it is complete.
	std::vector<u8> buf(16 + 2 * 16);
	u16 next = 0;
	ASSERT_EQ(i40e_aq_get_switch_config(&hw_, buf.data(), u16(buf.size()), &next, nullptr), 0);
	EXPECT_EQ(i40e_buf16(buf.data(), 0), 2);
	EXPECT_EQ(i40e_buf16(buf.data(), 2), 4);
	EXPECT_EQ(next, R::seid_main_vsi);
	ASSERT_EQ(i40e_aq_get_switch_config(&hw_, buf.data(), u16(buf.size()), &next, nullptr), 0);
	EXPECT_EQ(i40e_buf16(buf.data(), 16), R::seid_main_vsi);
	EXPECT_EQ(next, 0);
}

TEST_F(I40eSwitch, MacVlanSizesFlagsAndMulticast)
{
	bring_up();
	// Elements are 16 bytes, so 33 make 528 and 32 make exactly 512. The extra 0x0200 appears only
	// above 512 bytes, and the pair checks both sides of that limit.
	struct Case {
		u16 count, bytes, flags;
	} cases[] = {{33, 528, 0x1600}, {32, 512, 0x1400}};
	for (const Case &k : cases) {
		std::vector<i40e_aqc_add_macvlan_element_data> list(k.count);
		for (unsigned i = 0; i < k.count; i++) {
			list[i] = {};
			// An odd first octet makes the first address multicast. The driver sets flag 0x0010
			// for it in the caller's own list, which is why list[0] is examined after the call.
			list[i].mac_addr[0] = u8(i == 0 ? 0x01 : 0x02);
			list[i].mac_addr[5] = u8(i);
			list[i].vlan_tag = 10;
		}
		ASSERT_EQ(i40e_aq_add_macvlan(&hw_, R::seid_main_vsi, list.data(), k.count, nullptr), 0);
		Cmd c = aq().last(R::opc::add_macvlan);
		EXPECT_EQ(c.buf.size(), k.bytes);
		EXPECT_EQ(c.flags & 0x1600, k.flags);
		EXPECT_EQ(c.u16(16), k.count);
		EXPECT_EQ(c.u16(18), R::seid_main_vsi | 0x8000);
		EXPECT_EQ(list[0].flags & 0x0010, 0x0010);
		EXPECT_EQ(list[1].flags & 0x0010, 0);
		// Offset 8 is the first element's flags, after 6 bytes of address and 2 of VLAN tag.
		EXPECT_EQ(c.buf16(8), 0x0010);
	}
	/* The 33 beside the firmware's own filter for the port's address. */
	EXPECT_EQ(card_->function(0).vsis[R::seid_main_vsi].macvlan.size(), 34u);
	// A null list or a count of zero is refused with a parameter error.
	EXPECT_EQ(i40e_aq_add_macvlan(&hw_, R::seid_main_vsi, nullptr, 1, nullptr), I40E_ERR_PARAM);
	i40e_aqc_add_macvlan_element_data one {};
	EXPECT_EQ(i40e_aq_remove_macvlan(&hw_, R::seid_main_vsi, &one, 0, nullptr), I40E_ERR_PARAM);

	// At 8 bytes each, 65 entries make 520, again just above 512. Tag 164 is the last of them, so
	// finding it shows the whole buffer arrived.
	std::vector<i40e_aqc_add_remove_vlan_element_data> v(65);
	for (unsigned i = 0; i < 65; i++)
		v[i] = {u16(100 + i), {}};
	ASSERT_EQ(i40e_aq_add_vlan(&hw_, R::seid_main_vsi, v.data(), 65, nullptr), 0);
	Cmd c = aq().last(R::opc::add_vlan);
	EXPECT_EQ(c.buf.size(), 520u);
	EXPECT_EQ(c.flags & 0x0200, 0x0200);
	EXPECT_EQ(card_->function(0).vsis[R::seid_main_vsi].vlans.count(164), 1u);
}

TEST_F(I40eSwitch, VebsAndParameterChecks)
{
	bring_up();
	u16 veb = 0;
	// With both seids 0 the VEB hangs on no uplink and is reported as floating below. The
	// connected one added after it carries 0x4 alone.
	ASSERT_EQ(i40e_aq_add_veb(&hw_, 0, 0, 1, true, &veb, false, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::add_veb).u16(20), 0x1 | 0x2 | 0x10);
	bool floating = false;
	u16 used = 0, free_ = 0;
	ASSERT_EQ(i40e_aq_get_veb_parameters(&hw_, veb, nullptr, &floating, nullptr, &used, &free_, nullptr), 0);
	EXPECT_TRUE(floating);
	EXPECT_EQ(used, 1);
	ASSERT_EQ(i40e_aq_add_veb(&hw_, R::seid_mac, R::seid_main_vsi, 1, false, &veb, true, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::add_veb).u16(20), 0x4);
	// The calls that follow must be refused by the driver itself; the unchanged command count
	// afterwards proves none reached the firmware.
	const unsigned before = aq().commands();
	// A VEB needs both seids or neither, so each half-connected form is an error.
	EXPECT_EQ(i40e_aq_add_veb(&hw_, R::seid_mac, 0, 1, false, &veb, true, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_add_veb(&hw_, 0, R::seid_main_vsi, 1, false, &veb, true, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_delete_element(&hw_, 0, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_add_statistics(&hw_, R::seid_main_vsi, 0, nullptr, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_add_tag(&hw_, false, 0, 1, 0, nullptr, nullptr, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_add_mcast_etag(&hw_, 5, 1, 0, &used, nullptr, nullptr, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_add_pvirt(&hw_, 0, R::seid_mac, 0, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(aq().commands(), before);
	// The refused adds were given veb too; had they zeroed it, this delete would return
	// I40E_ERR_PARAM.
	ASSERT_EQ(i40e_aq_delete_element(&hw_, veb, nullptr), 0);
	u16 tags_used = 0, tags_free = 0;
	ASSERT_EQ(i40e_aq_add_tag(&hw_, true, R::seid_main_vsi, 0x33, 4, &tags_used, &tags_free, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::add_tag).u16(22), 4);
	EXPECT_EQ(tags_free, 255);
	// Starts at a value other than the expected 0, so the check sees that the call wrote it.
	u16 idx = 99;
	ASSERT_EQ(i40e_aq_add_statistics(&hw_, R::seid_main_vsi, 7, &idx, nullptr), 0);
	EXPECT_EQ(idx, 0);
	// With the 802.1ad capability on, the command carries hw_.first_tag, here the 802.1ad tag
	// type.
	hw_.flags |= I40E_HW_FLAG_802_1AD_CAPABLE;
	hw_.first_tag = 0x88A8;
	ASSERT_EQ(i40e_aq_set_switch_config(&hw_, 0x1, 0x1, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::set_switch_config).u16(22), 0x88A8);
}

TEST_F(I40eSwitch, PromiscuousFlagsByApiVersion)
{
	// The second word names the bits to change and the first gives their new values. Bit 0x8000 is
	// used only from API minor 5, and it is set only when both set and option are true; with set
	// false both bits are named and cleared.
	struct Case {
		u16 api_minor;
		bool set, option;
		u16 flags, valid;
	} cases[] = {
		{4, true, true, 0x0001, 0x0001},
		{5, true, true, 0x8001, 0x8001},
		{5, true, false, 0x0001, 0x8001},
		{5, false, true, 0x0000, 0x8001},
	};
	for (const Case &k : cases) {
		// Done step by step instead of with bring_up(), because the model's API version has to be
		// changed before the admin queue is initialised.
		make();
		card_->function(0).api_minor = k.api_minor;
		ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
		ASSERT_EQ(i40e_init_adminq(&hw_), 0);
		ASSERT_EQ(i40e_aq_set_vsi_unicast_promiscuous(&hw_, R::seid_main_vsi, k.set, nullptr, k.option), 0);
		Cmd c = aq().last(R::opc::set_promisc);
		EXPECT_EQ(c.u16(16), k.flags) << k.api_minor << k.set << k.option;
		EXPECT_EQ(c.u16(18), k.valid) << k.api_minor << k.set << k.option;
		EXPECT_EQ(c.u16(20), R::seid_main_vsi);
		// Called by hand so the next round builds a fresh model; the bring_up() after the loop
		// leaves one for the framework's own TearDown.
		TearDown();
	}
	bring_up();
	ASSERT_EQ(i40e_aq_set_vsi_mc_promisc_on_vlan(&hw_, R::seid_main_vsi, true, 12, nullptr), 0);
	Cmd c = aq().last(R::opc::set_promisc);
	EXPECT_EQ(c.u16(22), 12 | 0x8000);
	ASSERT_EQ(i40e_aq_set_vsi_full_promiscuous(&hw_, R::seid_main_vsi, true, nullptr), 0);
	ASSERT_EQ(i40e_aq_set_default_vsi(&hw_, R::seid_main_vsi, nullptr), 0);
	ASSERT_EQ(i40e_aq_set_vsi_broadcast(&hw_, R::seid_main_vsi, false, nullptr), 0);
	// The calls accumulate in the VSI, since each changes only the bits it names: turning
	// broadcast off last leaves 0x0003 and 0x0008 standing.
	EXPECT_EQ(card_->function(0).vsis[R::seid_main_vsi].promisc, 0x0008 | 0x0003);
}

TEST_F(I40eSwitch, MirrorRulesAndVfMessages)
{
	bring_up();
	// Room for a single rule, so the first add fills the table and the second finds it full.
	card_->function(0).mirror_limit = 1;
	u16 list[2] = {R::seid_main_vsi, 3};
	u16 id = 0, used = 0, free_ = 9;
	ASSERT_EQ(i40e_aq_add_mirrorrule(&hw_, 2, 1, R::seid_main_vsi, 2, list, nullptr, &id, &used, &free_), 0);
	EXPECT_EQ(aq().last(R::opc::add_mirror_rule).flags & 0x1400, 0x1400);
	// Two list entries of 2 bytes each.
	EXPECT_EQ(aq().last(R::opc::add_mirror_rule).buf.size(), 4u);
	/* Full: ENOSPC, and the counts still come back. */
	used = 0;
	// Preset to wrong values, so the used 1 and free 0 must come from the refused command's
	// response.
	free_ = 9;
	EXPECT_EQ(i40e_aq_add_mirrorrule(&hw_, 2, 4, R::seid_main_vsi, 0, nullptr, nullptr, &id, &used, &free_),
		  I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(hw_.aq.asq_last_rc, u32(I40E_AQ_RC_ENOSPC));
	EXPECT_EQ(used, 1);
	EXPECT_EQ(free_, 0);
	// Rule type 1 needs at least one entry and is refused without one, whereas type 4 above went
	// to the firmware with an empty list.
	EXPECT_EQ(i40e_aq_add_mirrorrule(&hw_, 2, 1, R::seid_main_vsi, 0, list, nullptr, &id, &used, &free_),
		  I40E_ERR_PARAM);
	// Deleting type 3 requires a list, while type 1 is deleted by its rule id alone, as the next
	// call shows.
	EXPECT_EQ(i40e_aq_delete_mirrorrule(&hw_, 2, 3, id, 0, nullptr, nullptr, &used, &free_), I40E_ERR_PARAM);
	ASSERT_EQ(i40e_aq_delete_mirrorrule(&hw_, 2, 1, id, 0, nullptr, nullptr, &used, &free_), 0);
	EXPECT_EQ(free_, 1);

	ASSERT_EQ(i40e_aq_send_msg_to_vf(&hw_, 3, 0x11, 0x22, nullptr, 0, nullptr), 0);
	Cmd c = aq().last(R::opc::send_msg_to_vf);
	// The whole flag word is compared: a message without a body carries none of the buffer bits.
	EXPECT_EQ(c.flags, 0x2000);
	EXPECT_EQ(c.u32(8), 0x11u);
	EXPECT_EQ(c.u32(12), 0x22u);
	EXPECT_EQ(c.u32(16), 3u);
	// A 600-byte body is above 512, so 0x0200 joins the two buffer bits.
	std::vector<u8> msg(600, 0x5C);
	ASSERT_EQ(i40e_aq_send_msg_to_vf(&hw_, 3, 0x11, 0, msg.data(), 600, nullptr), 0);
	c = aq().last(R::opc::send_msg_to_vf);
	EXPECT_EQ(c.flags, 0x2000 | 0x1000 | 0x0400 | 0x0200);
	EXPECT_EQ(card_->function(0).vf_messages.back().size(), 600u);
}

} // namespace
