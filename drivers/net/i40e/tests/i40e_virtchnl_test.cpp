/*
 * The virtual channel's message layouts against a table transcribed by
 * hand from the protocol's description (offset and width of every field),
 * and the VF's carriage of a message on its admin send queue as the
 * firmware reads it.
 */
#include <stddef.h>
#include <string.h>

#include <vector>

#include "i40e_fixture.h"
#include "i40e_prototype.h"
#include "virtchnl.h"

namespace {

// Checks the header's layouts and constants at run time against literal numbers, the messages sent
// through a modelled adapter, and the parsing of a resources reply into an i40e_hw. Each Field row
// pairs the offset and width the compiler gives a member with the ones wanted, and one loop
// compares them. The fixture copies each 0x0801 command into seen_, so a test empties seen_ before
// a send and then expects exactly one entry. The parsing test works on local structures and needs
// no adapter.
struct Field {
	const char *name;
	size_t offset, width; /* bytes */
	// Written as literals in the rows; taken from the header's own types they would compare the
	// structure with itself.
	size_t want_offset, want_width;
};
// FIELD(virtchnl_version_msg, minor, 4, 4) becomes the name "virtchnl_version_msg.minor", the
// compiler's offset and size of that member, then the wanted 4 and 4.
#define FIELD(T, m, off, w) {#T "." #m, offsetof(T, m), sizeof(T::m), off, w}

TEST(I40eVirtchnl, LayoutsMatchTheProtocolTable)
{
	// The 64 bytes of vsi_res are four entries of 16 (2 + 2 + 4 + 2 + 6), so a full resources
	// message is 20 + 64 = 84 bytes, the longest length ParseHwConfig uses.
	const Field fields[] = {
		FIELD(virtchnl_version_msg, major, 0, 4),
		FIELD(virtchnl_version_msg, minor, 4, 4),
		FIELD(virtchnl_vf_res_msg, num_vsis, 0, 2),
		FIELD(virtchnl_vf_res_msg, num_queue_pairs, 2, 2),
		FIELD(virtchnl_vf_res_msg, max_vectors, 4, 2),
		FIELD(virtchnl_vf_res_msg, max_mtu, 6, 2),
		FIELD(virtchnl_vf_res_msg, vf_offload_flags, 8, 4),
		FIELD(virtchnl_vf_res_msg, rss_key_size, 12, 4),
		FIELD(virtchnl_vf_res_msg, rss_lut_size, 16, 4),
		FIELD(virtchnl_vf_res_msg, vsi_res, 20, 64),
		FIELD(virtchnl_vsi_res_entry, vsi_id, 0, 2),
		FIELD(virtchnl_vsi_res_entry, num_queue_pairs, 2, 2),
		FIELD(virtchnl_vsi_res_entry, vsi_type, 4, 4),
		FIELD(virtchnl_vsi_res_entry, qset_handle, 8, 2),
		FIELD(virtchnl_vsi_res_entry, default_mac_addr, 10, 6),
		FIELD(virtchnl_vsi_queues_msg, vsi_id, 0, 2),
		FIELD(virtchnl_vsi_queues_msg, num_queue_pairs, 2, 2),
		FIELD(virtchnl_vsi_queues_msg, pad, 4, 4),
		FIELD(virtchnl_queue_pair_info, txq, 0, 24),
		FIELD(virtchnl_queue_pair_info, rxq, 24, 40),
		FIELD(virtchnl_txq_info, vsi_id, 0, 2),
		FIELD(virtchnl_txq_info, queue_id, 2, 2),
		FIELD(virtchnl_txq_info, ring_len, 4, 2),
		FIELD(virtchnl_txq_info, headwb_enabled, 6, 2),
		FIELD(virtchnl_txq_info, dma_ring_addr, 8, 8),
		FIELD(virtchnl_txq_info, dma_headwb_addr, 16, 8),
		FIELD(virtchnl_rxq_info, vsi_id, 0, 2),
		FIELD(virtchnl_rxq_info, queue_id, 2, 2),
		FIELD(virtchnl_rxq_info, ring_len, 4, 4),
		FIELD(virtchnl_rxq_info, hdr_size, 8, 2),
		FIELD(virtchnl_rxq_info, splithdr_enabled, 10, 2),
		FIELD(virtchnl_rxq_info, databuffer_size, 12, 4),
		FIELD(virtchnl_rxq_info, max_pkt_size, 16, 4),
		FIELD(virtchnl_rxq_info, pad1, 20, 4),
		FIELD(virtchnl_rxq_info, dma_ring_addr, 24, 8),
		FIELD(virtchnl_rxq_info, rx_split_pos, 32, 4),
		FIELD(virtchnl_rxq_info, pad2, 36, 4),
		FIELD(virtchnl_irq_map_msg, num_vectors, 0, 2),
		FIELD(virtchnl_vector_entry, vsi_id, 0, 2),
		FIELD(virtchnl_vector_entry, vector_id, 2, 2),
		FIELD(virtchnl_vector_entry, rxq_map, 4, 2),
		FIELD(virtchnl_vector_entry, txq_map, 6, 2),
		FIELD(virtchnl_vector_entry, rxitr_idx, 8, 2),
		FIELD(virtchnl_vector_entry, txitr_idx, 10, 2),
		FIELD(virtchnl_queue_sel_msg, vsi_id, 0, 2),
		FIELD(virtchnl_queue_sel_msg, pad, 2, 2),
		FIELD(virtchnl_queue_sel_msg, rx_queues, 4, 4),
		FIELD(virtchnl_queue_sel_msg, tx_queues, 8, 4),
		FIELD(virtchnl_mac_list_msg, vsi_id, 0, 2),
		FIELD(virtchnl_mac_list_msg, num_elements, 2, 2),
		FIELD(virtchnl_ether_addr, addr, 0, 6),
		FIELD(virtchnl_ether_addr, pad, 6, 2),
		FIELD(virtchnl_vlan_list_msg, vsi_id, 0, 2),
		FIELD(virtchnl_vlan_list_msg, num_elements, 2, 2),
		FIELD(virtchnl_promisc_msg, vsi_id, 0, 2),
		FIELD(virtchnl_promisc_msg, flags, 2, 2),
		FIELD(virtchnl_stats_msg, rx_bytes, 0, 8),
		FIELD(virtchnl_stats_msg, rx_unicast, 8, 8),
		FIELD(virtchnl_stats_msg, rx_multicast, 16, 8),
		FIELD(virtchnl_stats_msg, rx_broadcast, 24, 8),
		FIELD(virtchnl_stats_msg, rx_discards, 32, 8),
		FIELD(virtchnl_stats_msg, rx_unknown_protocol, 40, 8),
		FIELD(virtchnl_stats_msg, tx_bytes, 48, 8),
		FIELD(virtchnl_stats_msg, tx_unicast, 56, 8),
		FIELD(virtchnl_stats_msg, tx_multicast, 64, 8),
		FIELD(virtchnl_stats_msg, tx_broadcast, 72, 8),
		FIELD(virtchnl_stats_msg, tx_discards, 80, 8),
		FIELD(virtchnl_stats_msg, tx_errors, 88, 8),
		FIELD(virtchnl_event_msg, event, 0, 4),
		FIELD(virtchnl_event_msg, link_speed, 4, 4),
		FIELD(virtchnl_event_msg, link_status, 8, 1),
		FIELD(virtchnl_event_msg, pad, 9, 3),
		FIELD(virtchnl_event_msg, severity, 12, 4),
	};
	for (const Field &f : fields) {
		// EXPECT lets the loop go on, so one run lists every row that differs, each by its name.
		EXPECT_EQ(f.offset, f.want_offset) << f.name;
		EXPECT_EQ(f.width, f.want_width) << f.name;
	}
	/* Whole messages as the VF sends them. */
	EXPECT_EQ(virtchnl_vsi_queues_len(1), 136u);
	// A queue pair takes 24 + 40 = 64 bytes and the header 8. The length counts one pair more than
	// asked: 8 + 64 = 72 before the first, so one pair gives 136 and four give 328.
	EXPECT_EQ(virtchnl_vsi_queues_len(4), 72u + 64 * 4);
	// No extra entry here: 2 bytes of count and two vectors of 12 each.
	EXPECT_EQ(virtchnl_irq_map_len(2), 26u);
	// 4 bytes of header and two addresses of 8, padding included.
	EXPECT_EQ(virtchnl_mac_list_len(2), 20u);
	// 4 bytes of header and two tags of 2.
	EXPECT_EQ(virtchnl_vlan_list_len(2), 8u);
	// 20 bytes ahead of the entries and room for two of 16.
	EXPECT_EQ(VIRTCHNL_VF_RES_REPLY_LEN, 52u);
	/* Opcodes, events and speed codes. */
	const std::pair<uint32_t, uint32_t> values[] = {
		{VIRTCHNL_OP_VERSION, 1},	       {VIRTCHNL_OP_RESET_VF, 2},
		{VIRTCHNL_OP_GET_VF_RESOURCES, 3},     {VIRTCHNL_OP_CONFIG_VSI_QUEUES, 6},
		{VIRTCHNL_OP_CONFIG_IRQ_MAP, 7},       {VIRTCHNL_OP_ENABLE_QUEUES, 8},
		{VIRTCHNL_OP_DISABLE_QUEUES, 9},       {VIRTCHNL_OP_ADD_ETHER_ADDRESS, 10},
		{VIRTCHNL_OP_DEL_ETHER_ADDRESS, 11},   {VIRTCHNL_OP_ADD_VLAN, 12},
		{VIRTCHNL_OP_DEL_VLAN, 13},	       {VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE, 14},
		{VIRTCHNL_OP_GET_STATS, 15},	       {VIRTCHNL_OP_EVENT, 17},
		{VIRTCHNL_OP_ENABLE_VLAN_STRIPPING, 27}, {VIRTCHNL_OP_DISABLE_VLAN_STRIPPING, 28},
		{VIRTCHNL_EVENT_LINK_CHANGE, 1},       {VIRTCHNL_EVENT_RESET_IMPENDING, 2},
		{VIRTCHNL_EVENT_PF_DRIVER_CLOSE, 3},   {VIRTCHNL_LINK_SPEED_100MB, 0x02},
		{VIRTCHNL_LINK_SPEED_1GB, 0x04},       {VIRTCHNL_LINK_SPEED_10GB, 0x08},
		{VIRTCHNL_LINK_SPEED_40GB, 0x10},      {VIRTCHNL_LINK_SPEED_20GB, 0x20},
		{VIRTCHNL_LINK_SPEED_25GB, 0x40},      {VIRTCHNL_VF_CAPS_REQUEST, 0x00030019},
		{VIRTCHNL_VF_OFFLOAD_GRANTED, 0x00010001},
	};
	for (auto &[got, want] : values)
		EXPECT_EQ(got, want);
}

/* The VF's send on a function of the model: what the firmware reads. */
class I40eVfCarriage : public i40e_test::Model {
protected:
	// The handler goes in after bring_up, so seen_ starts without anything sent during it.
	void SetUp() override
	{
		Model::SetUp();
		bring_up();
		aq().handle(0x0801, [this](ovx::model::Cmd &c) { seen_.push_back(c); });
	}
	// Copies of the commands in the order they arrived.
	std::vector<ovx::model::Cmd> seen_;
};

// Sends one message per length and checks the flags, the length at byte 4, the opcode at byte 8,
// the zero at byte 12 and the buffer's size. An empty message carries 0x2000 alone; any buffer
// adds 0x1000 and 0x0400.
TEST_F(I40eVfCarriage, FlagsLengthsAndCookies)
{
	// Longer than the largest case, 513, so each send reads inside the vector.
	std::vector<uint8_t> msg(600, 0x5A);
	// 512 and 513 stand on either side of the limit above which 0x0200 is added.
	struct {
		uint16_t len;
		uint16_t flags; /* beyond the done bits the firmware adds */
	} cases[] = {
		{0, 0x2000},
		{8, 0x2000 | 0x1000 | 0x0400},
		{512, 0x2000 | 0x1000 | 0x0400},
		{513, 0x2000 | 0x1000 | 0x0400 | 0x0200},
	};
	for (auto &c : cases) {
		seen_.clear();
		ASSERT_EQ(i40e_aq_send_msg_to_pf(&hw_, VIRTCHNL_OP_ADD_VLAN, 0, msg.data(), c.len, nullptr), 0);
		// ASSERT, since the lines below index seen_[0].
		ASSERT_EQ(seen_.size(), 1u) << c.len;
		EXPECT_EQ(seen_[0].flags, c.flags) << c.len;
		EXPECT_EQ(seen_[0].u16(4), c.len);
		EXPECT_EQ(seen_[0].u32(8), uint32_t(VIRTCHNL_OP_ADD_VLAN));
		EXPECT_EQ(seen_[0].u32(12), 0u);
		EXPECT_EQ(seen_[0].buf.size(), size_t(c.len));
	}
	// A reset request goes the same way but with no buffer, so its flags equal those of the
	// zero-length case.
	seen_.clear();
	ASSERT_EQ(i40e_vf_reset(&hw_), 0);
	ASSERT_EQ(seen_.size(), 1u);
	EXPECT_EQ(seen_[0].u32(8), uint32_t(VIRTCHNL_OP_RESET_VF));
	EXPECT_EQ(seen_[0].flags, 0x2000);
	EXPECT_FALSE(seen_[0].has_buf());
}

/* The resources reply into the hardware record: the last type-6 entry
 * wins, and only entries the reply holds and the record keeps count. */
TEST(I40eVirtchnl, ParseHwConfig)
{
	virtchnl_vf_res_msg res{};
	res.num_vsis = 2;
	res.num_queue_pairs = 4;
	res.max_vectors = 5;
	res.vf_offload_flags = 0x3;
	// Each entry gets its own byte, 0x10 to 0x13, so the address kept tells which entry won.
	for (uint8_t i = 0; i < 4; i++) {
		res.vsi_res[i].vsi_type = VIRTCHNL_VSI_SRIOV;
		memset(res.vsi_res[i].default_mac_addr, 0x10 + i, 6);
	}
	// The entries read are the least of three numbers: those announced, those that fit in the
	// length, and four. Length 36 holds (36 - 20) / 16 = 1, so entry 0 wins though two are
	// announced; 200 announced in 84 bytes stops at four, and entry 3 wins.
	struct {
		uint16_t announced, len;
		uint8_t mac; /* the byte of the address kept */
	} cases[] = {
		{2, 84, 0x11}, /* two entries, the second wins */
		{2, 36, 0x10}, /* the reply holds only the first */
		{200, 84, 0x13}, /* more than the record keeps: four */
		{1, 52, 0x10},
	};
	for (auto &c : cases) {
		// A fresh zeroed record per case, so no address is left from the one before.
		i40e_hw hw{};
		res.num_vsis = c.announced;
		i40e_vf_parse_hw_config(&hw, &res, c.len);
		EXPECT_EQ(hw.mac.addr[0], c.mac) << c.announced << "/" << c.len;
		// The last byte of the second address, so a copy shorter than six bytes shows.
		EXPECT_EQ(hw.mac.perm_addr[5], c.mac);
		EXPECT_EQ(hw.dev_caps.rx_qp, 4u);
		EXPECT_EQ(hw.dev_caps.tx_qp, 4u);
		EXPECT_EQ(hw.dev_caps.msix_vf_vectors, 5u);
		EXPECT_TRUE(hw.dev_caps.dcb);
		EXPECT_TRUE(hw.dev_caps.iwarp);
	}
	i40e_hw hw{};
	res.vsi_res[0].vsi_type = 0;
	// Entries 1 to 3 still have the matching type; announcing one keeps them out, and the address
	// stays the zero that hw started with.
	res.num_vsis = 1;
	i40e_vf_parse_hw_config(&hw, &res, 52);
	EXPECT_EQ(hw.mac.addr[0], 0) << "no LAN VSI: no address";
}

} // namespace
