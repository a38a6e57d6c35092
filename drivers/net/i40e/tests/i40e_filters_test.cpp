/*
 * RSS, receive-control, filter-control, control-packet and cloud filter,
 * UDP tunnel and wake-on-LAN commands against the firmware model.
 */
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"

namespace {

using namespace i40e_test;
using ovx::model::Cmd;
namespace R = ovx::model::i40e_regs;

using I40eFilters = Model;

// Sends commands through the base functions and checks three things: the returned code, the bytes
// of the last descriptor and buffer, and what the model then holds. bring_up() has to come first,
// since it gives hw_ a working admin queue; the second test does those steps by hand because it
// changes the API version before them. Offsets given to u8(), u16() and u32() count from the start
// of the descriptor, whose parameters begin at byte 16.
TEST_F(I40eFilters, RxControlThroughTheFirmwareWithRetries)
{
	bring_up();
	regs().set(R::PFQF_CTL_0, 0x00AB0000);
	/* Two EAGAIN answers: the third attempt succeeds 2 ms later. */
	card_->function(0).rx_ctl_eagain = 2;
	uint64_t t0 = clock_.now_us();
	// Each EAGAIN costs a wait of 1 ms on the test's clock, so two of them give exactly 2000 us
	// and three commands.
	EXPECT_EQ(i40e_read_rx_ctl(&hw_, I40E_PFQF_CTL_0), 0x00AB0000u);
	EXPECT_EQ(aq().count(R::opc::rx_ctl_read), 3u);
	EXPECT_EQ(clock_.now_us() - t0, 2000u);
	/* Six: the register is read directly. */
	card_->function(0).rx_ctl_eagain = 6;
	EXPECT_EQ(i40e_read_rx_ctl(&hw_, I40E_PFQF_CTL_0), 0x00AB0000u);
	// One attempt and five retries use up the six EAGAIN answers, which makes 3 + 6 = 9 commands.
	// The value still arrives, by the direct read.
	EXPECT_EQ(aq().count(R::opc::rx_ctl_read), 9u);
	EXPECT_EQ(card_->function(0).rx_ctl_eagain, 0u);
	i40e_write_rx_ctl(&hw_, I40E_PFQF_CTL_0, 0x11);
	EXPECT_EQ(aq().last(R::opc::rx_ctl_write).u32(28), 0x11u);
	EXPECT_EQ(regs().get(R::PFQF_CTL_0), 0x11u);
	u32 v = 0;
	// The lower-level call refuses a null result pointer.
	EXPECT_EQ(i40e_aq_rx_ctl_read_register(&hw_, I40E_PFQF_CTL_0, nullptr, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_rx_ctl_read_register(&hw_, I40E_PFQF_CTL_0, &v, nullptr), 0);
	EXPECT_EQ(v, 0x11u);
}

TEST_F(I40eFilters, RxControlDirectOnOldApiAndX722)
{
	// Either condition alone leads to direct access: an XL710 with API minor 4, or an X722
	// whatever its minor 5 would allow.
	struct Case {
		I40eVariant variant;
		u16 api_minor;
	} cases[] = {{I40eVariant::xl710_api15, 4}, {I40eVariant::x722, 5}};
	for (const Case &c : cases) {
		make(c.variant);
		// The version must be set before i40e_init_adminq(), which asks the firmware for it.
		card_->function(0).api_minor = c.api_minor;
		ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
		ASSERT_EQ(i40e_init_adminq(&hw_), 0);
		regs().set(R::PFQF_CTL_0, 0x77);
		EXPECT_EQ(i40e_read_rx_ctl(&hw_, I40E_PFQF_CTL_0), 0x77u);
		i40e_write_rx_ctl(&hw_, I40E_PFQF_CTL_0, 0x78);
		EXPECT_EQ(regs().get(R::PFQF_CTL_0), 0x78u);
		EXPECT_EQ(aq().count(R::opc::rx_ctl_read) + aq().count(R::opc::rx_ctl_write), 0u);
		// The card is taken down by hand so that the next pass can build another. GoogleTest calls
		// TearDown() once more after the body, so it has to bear a repeated call.
		TearDown();
	}
}

TEST_F(I40eFilters, FilterControl)
{
	bring_up();
	struct i40e_filter_ctl s {};
	s.hash_size_b = 5;
	s.ctx_size_b = 3;
	s.hash_size_a = 10;
	s.ctx_size_a = 9;
	s.hash_lut_size = 1;
	s.enable_fdir = true;
	// Sizes 5 and 3 stand for 1024 << 5 = 32768 hash filters and 512 << 3 = 4096 contexts, 36864
	// together. The limit here is one short of that.
	regs().set(R::GLHMC_FCOEFMAX, 36863);
	EXPECT_EQ(i40e_set_filter_control(&hw_, &s), I40E_ERR_INVALID_SIZE);
	// The high half is filled to show that only the low 16 bits count as the limit.
	regs().set(R::GLHMC_FCOEFMAX, 0xFFFF0000u | 36864);
	// These high bits belong to no field of the settings and must survive the read, change and
	// write of the register.
	regs().set(R::PFQF_CTL_0, 0xFFF80000u);
	ASSERT_EQ(i40e_set_filter_control(&hw_, &s), 0);
	EXPECT_EQ(regs().get(R::PFQF_CTL_0), 0xFFF80000u | 10 | 9 << 5 | 5 << 10 | 3 << 14 | 1 << 16 | 1 << 17);
	struct Bad {
		// Each row puts one field one past its largest value. The largest ones, 10, 9, 5 and 3,
		// are those accepted above.
		u32 ha, ca, hb, cb;
	} bad[] = {{11, 0, 0, 0}, {0, 10, 0, 0}, {0, 0, 6, 0}, {0, 0, 0, 4}};
	for (const Bad &b : bad) {
		struct i40e_filter_ctl x {};
		x.hash_size_a = b.ha;
		x.ctx_size_a = b.ca;
		x.hash_size_b = b.hb;
		x.ctx_size_b = b.cb;
		EXPECT_EQ(i40e_set_filter_control(&hw_, &x), I40E_ERR_PARAM);
	}
	EXPECT_EQ(i40e_set_filter_control(&hw_, nullptr), I40E_ERR_PARAM);
}

TEST_F(I40eFilters, ControlPacketAndCloudFilters)
{
	bring_up();
	const u8 mac[6] = {0x02, 0, 0, 0, 0, 9};
	struct i40e_control_filter_stats st {};
	ASSERT_EQ(i40e_aq_add_rem_control_packet_filter(&hw_, mac, 0x88F7, 0x1, R::seid_main_vsi, 3, true, &st,
							nullptr),
		  0);
	Cmd c = aq().last(R::opc::add_control_packet_filter);
	EXPECT_EQ(c.u8(21), 9);
	EXPECT_EQ(c.u16(22), 0x88F7);
	EXPECT_EQ(c.u16(28), 3);
	/* The firmware's counts after the one filter it holds (no MAC compared). */
	EXPECT_EQ(st.etype_used, 1);
	EXPECT_EQ(st.mac_etype_used, 0);
	EXPECT_EQ(st.etype_free, 511);
	ASSERT_EQ(i40e_aq_add_rem_control_packet_filter(&hw_, nullptr, 0x88F7, 0x1, R::seid_main_vsi, 3, false,
							nullptr, nullptr),
		  0);
	// Queue 3 was passed, but a removal sends 0, as the queue matters only when adding.
	EXPECT_EQ(aq().last(R::opc::remove_control_packet_filter).u16(28), 0);
	// The SEID of 0 is what gets this call refused.
	EXPECT_EQ(i40e_aq_add_rem_control_packet_filter(&hw_, mac, 1, 1, 0, 0, true, nullptr, nullptr),
		  I40E_ERR_PARAM);
	i40e_add_filter_to_drop_tx_flow_control_frames(&hw_, R::seid_main_vsi);
	c = aq().last(R::opc::add_control_packet_filter);
	EXPECT_EQ(c.u16(22), 0x8808);
	EXPECT_EQ(c.u16(24), 0x000B);

	/* Tunnel type 2: the tenant id moves up a byte, in the caller's array too. */
	std::vector<u8> f(2 * 64, 0);
	// Each element is 64 bytes, with its flags at offset 30 and the tenant id at 32. The second
	// has tunnel type 1 and must stay as it is.
	i40e_bufput16(f.data(), 30, 2 << 9);
	i40e_bufput32(f.data(), 32, 0x123456);
	i40e_bufput16(f.data(), 64 + 30, 1 << 9);
	i40e_bufput32(f.data(), 64 + 32, 0x123456);
	ASSERT_EQ(i40e_aq_add_cloud_filters(&hw_, R::seid_main_vsi, f.data(), 2), 0);
	c = aq().last(R::opc::add_cloud_filters);
	EXPECT_EQ(c.buf32(32), 0x12345600u);
	EXPECT_EQ(c.buf32(64 + 32), 0x123456u);
	// The mask covers three descriptor flags: 0x1000 for a buffer, 0x400 for one the firmware
	// reads, and 0x200 for a large one, which 128 bytes don't need.
	EXPECT_EQ(c.flags & 0x1600, 0x1400);
	EXPECT_EQ(c.u8(16), 2);
	// The caller's data is changed in place, so sending the same array again would shift the id a
	// second time.
	EXPECT_EQ(i40e_buf32(f.data(), 32), 0x12345600u);
	std::vector<u8> big(128, 0);
	// One big element takes 128 bytes, and byte 20 tells the firmware about this layout.
	ASSERT_EQ(i40e_aq_add_cloud_filters_big_buffer(&hw_, R::seid_main_vsi, big.data(), 1), 0);
	EXPECT_EQ(aq().last(R::opc::add_cloud_filters).u8(20), 1);
	EXPECT_EQ(card_->function(0).cloud_filters.size(), 3u);

	u8 buf[64];
	for (unsigned i = 0; i < 64; i++)
		buf[i] = u8(i);
	struct i40e_aqc_replace_cloud_filters_cmd cmd = {0x10, 0x11, 0x01, 0};
	ASSERT_EQ(i40e_aq_replace_cloud_filters(&hw_, &cmd, buf), 0);
	c = aq().last(R::opc::replace_cloud_filters);
	EXPECT_EQ(c.buf.size(), 64u);
	// The four command bytes 10 11 01 00 read as one little-endian word.
	EXPECT_EQ(c.u32(16), 0x00011110u);
	// The buffer went in as 0 to 63, so equal halves show that the call leaves changed data in the
	// caller's buffer.
	EXPECT_EQ(memcmp(buf + 32, buf, 32), 0);
}

TEST_F(I40eFilters, UdpTunnelsRssAndWakeUp)
{
	bring_up();
	// 0xFF is no slot number, so a call that failed to write the index would be noticed.
	u8 idx = 0xFF;
	for (unsigned i = 0; i < 16; i++) {
		ASSERT_EQ(i40e_aq_add_udp_tunnel(&hw_, u16(4789 + i), 0, &idx, nullptr), 0);
		EXPECT_EQ(idx, i);
	}
	// At this level nothing counts the slots beforehand: the firmware itself refuses, and its
	// reason is kept in asq_last_rc.
	EXPECT_EQ(i40e_aq_add_udp_tunnel(&hw_, 9999, 0, &idx, nullptr), I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(hw_.aq.asq_last_rc, u32(I40E_AQ_RC_ENOSPC));
	ASSERT_EQ(i40e_aq_del_udp_tunnel(&hw_, 3, nullptr), 0);
	ASSERT_EQ(i40e_aq_add_udp_tunnel(&hw_, 9999, 1, &idx, nullptr), 0);
	EXPECT_EQ(idx, 3);
	EXPECT_EQ(aq().last(R::opc::add_udp_tunnel).u8(21), 1);

	struct i40e_aqc_get_set_rss_key_data key {}, back {};
	for (unsigned i = 0; i < 40; i++)
		key.standard_rss_key[i] = u8(i * 7);
	ASSERT_EQ(i40e_aq_set_rss_key(&hw_, 0x405, &key), 0);
	Cmd c = aq().last(R::opc::set_rss_key);
	// Only the low 10 bits of the SEID are sent, 0x405 becoming 5, together with the valid bit
	// 0x8000. That is why the read below finds the key under 5.
	EXPECT_EQ(c.u16(16), 0x8005);
	EXPECT_EQ(c.flags & 0x1600, 0x1400);
	ASSERT_EQ(i40e_aq_get_rss_key(&hw_, 5, &back), 0);
	EXPECT_EQ(memcmp(&key, &back, sizeof(key)), 0);
	std::vector<u8> lut(512), lut_back(512);
	for (unsigned i = 0; i < 512; i++)
		lut[i] = u8(i % 16);
	ASSERT_EQ(i40e_aq_set_rss_lut(&hw_, 5, true, lut.data(), 512), 0);
	c = aq().last(R::opc::set_rss_lut);
	EXPECT_EQ(c.u16(18), 1);
	// 512 bytes is the largest table still sent without the large buffer flag 0x200.
	EXPECT_EQ(c.flags & 0x1600, 0x1400);
	ASSERT_EQ(i40e_aq_get_rss_lut(&hw_, 5, true, lut_back.data(), 512), 0);
	EXPECT_EQ(lut, lut_back);

	u8 filter[144] = {};
	// Index 8 is one past the last slot, 7, which is used below. A null filter is refused for a
	// set but accepted for a clear.
	EXPECT_EQ(i40e_aq_set_clear_wol_filter(&hw_, 8, filter, true, false, true, false, nullptr), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_aq_set_clear_wol_filter(&hw_, 1, nullptr, true, false, true, false, nullptr), I40E_ERR_PARAM);
	ASSERT_EQ(i40e_aq_set_clear_wol_filter(&hw_, 7, filter, true, true, true, true, nullptr), 0);
	c = aq().last(R::opc::set_wol_filter);
	EXPECT_EQ(c.u16(16), 7);
	EXPECT_EQ(c.u16(18), 0xE000);
	EXPECT_EQ(c.u16(20), 0xC000);
	EXPECT_EQ(c.buf.size(), 144u);
	ASSERT_EQ(i40e_aq_set_clear_wol_filter(&hw_, 2, nullptr, false, false, false, false, nullptr), 0);
	// The buffer flags are set for a clear as well, though no filter was passed.
	EXPECT_EQ(aq().last(R::opc::set_wol_filter).flags & 0x1400, 0x1400);
	u16 reason = 0;
	ASSERT_EQ(i40e_aq_get_wake_event_reason(&hw_, &reason, nullptr), 0);
	EXPECT_EQ(reason, 1);
	ASSERT_EQ(i40e_aq_clear_all_wol_filters(&hw_, nullptr), 0);
	EXPECT_EQ(i40e_aq_set_arp_proxy_config(&hw_, nullptr, nullptr), I40E_ERR_PARAM);
	u8 proxy[60] = {};
	ASSERT_EQ(i40e_aq_set_ns_proxy_table_entry(&hw_, proxy, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::set_ns_proxy).buf.size(), 60u);
}

} // namespace
