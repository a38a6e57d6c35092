/*
 * Random firmware answers through the real admin queue into every command
 * and parser that reads what the firmware wrote: lengths, counts, flags and
 * values drawn by the engine's seeded chaos mode. Nothing may crash, read
 * past a buffer (the asan lane judges that) or wait beyond its bound.
 */
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"

namespace {

using namespace i40e_test;
namespace R = ovx::model::i40e_regs;

using I40eChaos = Model;

TEST_F(I40eChaos, ParsersSurviveRandomAnswers)
{
	bring_up(I40eVariant::xl710_api17);
	std::vector<u8> buf(1024), big(4096);
	for (uint64_t seed = 1; seed <= 150; seed++) {
		aq().chaos(seed);
		u16 need = 0;
		(void)i40e_aq_discover_capabilities(&hw_, buf.data(), u16(buf.size()), &need,
						    i40e_aqc_opc_list_func_capabilities, nullptr);
		(void)i40e_aq_discover_capabilities(&hw_, big.data(), u16(big.size()), &need,
						    i40e_aqc_opc_list_dev_capabilities, nullptr);
		struct i40e_link_status li {};
		(void)i40e_aq_get_link_info(&hw_, true, &li, nullptr);
		bool up = false;
		hw_.phy.get_link_info = true;
		(void)i40e_get_link_status(&hw_, &up);
		u16 seid = 0;
		(void)i40e_aq_get_switch_config(&hw_, buf.data(), u16(buf.size()), &seid, nullptr);
		struct i40e_vsi_context ctx {};
		ctx.seid = R::seid_main_vsi;
		(void)i40e_aq_get_vsi_params(&hw_, &ctx, nullptr);
		u16 words = 12, data[12];
		(void)i40e_read_nvm_buffer_aq(&hw_, 2040, &words, data);
		EXPECT_LE(words, 12);
		u64 v = 0;
		(void)i40e_aq_debug_read_register(&hw_, I40E_PRTGEN_CNF(0), &v, nullptr);
		(void)i40e_read_rx_ctl(&hw_, I40E_PFQF_CTL_0);
		u8 idx = 0;
		(void)i40e_aq_add_udp_tunnel(&hw_, 4789, 0, &idx, nullptr);
		u8 cloud[64] = {};
		struct i40e_aqc_replace_cloud_filters_cmd cmd = {1, 2, 3, 0};
		(void)i40e_aq_replace_cloud_filters(&hw_, &cmd, cloud);
		u64 timeout = 0;
		(void)i40e_aq_request_resource(&hw_, 1, 1, 0, &timeout, nullptr);
		u8 pba[16];
		(void)i40e_read_pba_string(&hw_, pba, sizeof(pba));
		struct i40e_aq_get_phy_abilities_resp ab {};
		(void)i40e_aq_get_phy_capabilities(&hw_, false, true, &ab, nullptr);
		/* Events of random lengths and flags. */
		aq().event_len(int((seed * 977) % 9000));
		std::vector<uint8_t> desc(32, 0);
		desc[0] = uint8_t(seed);
		desc[2] = uint8_t(seed >> 1);
		(void)aq().post_event(desc, big.data(), seed * 13 % 4096);
		struct i40e_aq_event e {};
		e.buf_len = u16(buf.size());
		e.msg_buf = buf.data();
		u16 pending = 0;
		(void)i40e_clean_arq_element(&hw_, &e, &pending);
		EXPECT_LE(e.msg_len, buf.size());
		EXPECT_LE(pending, hw_.aq.num_arq_entries);
		aq().event_len(-1);
	}
	aq().clear_knobs();
	/* The queue still works after all of it. */
	struct i40e_aq_desc d;
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), 0);
	EXPECT_FALSE(card_->function(0).fn().dma().faulted());
	/* Random answers name random opcodes nowhere: every command sent had a handler. */
}

} // namespace
