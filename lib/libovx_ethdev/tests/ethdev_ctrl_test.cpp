// Control operations: the MAC table and its pools, the hash filter, modes,
// VLAN, RSS, flow control and the other argument checks, packet types, and
// the traffic-manager and meter fronts.
#include <string.h>

#include "ethdev_fixture.h"
#include "ovx_mtr.h"
#include "ovx_tm_driver.h"

namespace {

using EthdevCtrl = EthdevTest;

// Counted in the call log to tell a request that reached the driver from one that the class
// settled from its own table.
constexpr unsigned S_ADD = MOCK_ETH_SLOT(mac_addr_add);
constexpr unsigned S_REMOVE = MOCK_ETH_SLOT(mac_addr_remove);

// The default first byte 0x02 marks a locally administered unicast address. Passing 0x03 also sets
// the group bit and makes the address multicast.
struct ovx_ether_addr mac(uint8_t last, uint8_t first = 0x02)
{
	return {{first, 0x11, 0x22, 0x33, 0x44, last}};
}

// The table carries its state from step to step, so each expected index depends on the adds and
// removes before it.
TEST_F(EthdevCtrl, MacPoolRules)
{
	mock_eth_config cfg = mock_eth_default_config();
	// Entry 0 belongs to the default address, which leaves entries 1 to 3 for the adds.
	cfg.max_mac_addrs = 4;
	struct mock_eth_port *m = create("mac", cfg);
	uint16_t p = m->port_id;
	struct ovx_ether_addr a = mac(1), b = mac(2), c = mac(3), d = mac(4);

	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &a, 3), 0);
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &a, 3), 0);
	EXPECT_EQ(mock_eth_count(m, S_ADD), 1u) << "same address and pool: the driver once";
	// A known address in a new pool needs the driver again but no new entry. The pool word of
	// entry 1 then has bits 3 and 5 set, 0x28.
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &a, 5), 0);
	ASSERT_EQ(mock_eth_count(m, S_ADD), 2u);
	EXPECT_EQ(m->calls[mock_eth_find(m, S_ADD, 1)].a, 1u) << "same index for the new pool";
	EXPECT_EQ(m->dev->data->mac_pool_sel[1], (1u << 3) | (1u << 5));

	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &b, 0), 0);
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &c, 0), 0);
	// b and c took entries 2 and 3. The four logged adds are two for a and one each for b and c.
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &d, 0), -ENOSPC) << "table full";
	EXPECT_EQ(mock_eth_count(m, S_ADD), 4u) << "the driver was not called";

	// An all-zero address marks a free entry, so it can't be stored as a real one.
	struct ovx_ether_addr zero = {};
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &zero, 0), -EINVAL);
	// The pools of an entry are bits of a 64-bit word, so 63 is the highest pool number.
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &d, 64), -EINVAL);

	struct ovx_ether_addr def;
	ovx_eth_macaddr_get(p, &def);
	EXPECT_EQ(ovx_eth_dev_mac_addr_remove(p, &def), -98);
	EXPECT_TRUE(ovx_is_same_ether_addr(&m->dev->data->mac_addrs[0], &def)) << "left in place";
	EXPECT_EQ(ovx_eth_dev_mac_addr_remove(p, &d), 0) << "unknown";
	EXPECT_EQ(mock_eth_count(m, S_REMOVE), 0u);
	// One remove drops the address from both its pools: the driver gets a single call with the
	// index, and the address and pool word are cleared.
	EXPECT_EQ(ovx_eth_dev_mac_addr_remove(p, &a), 0);
	EXPECT_EQ(m->calls[mock_eth_find(m, S_REMOVE, 0)].a, 1u);
	EXPECT_EQ(m->dev->data->mac_pool_sel[1], 0u);
	EXPECT_TRUE(ovx_is_zero_ether_addr(&m->dev->data->mac_addrs[1]));
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &d, 0), 0) << "the freed entry is reused";

	// The driver refuses: nothing recorded.
	m->cfg.mac_addr_add_ret = -EIO;
	struct ovx_ether_addr e = mac(5);
	// Frees entry 1 again. Without that the table would be full and the next add would end in
	// -ENOSPC before it could meet the driver's refusal.
	EXPECT_EQ(ovx_eth_dev_mac_addr_remove(p, &d), 0);
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &e, 1), -EIO);
	// The address and its pool are written only after the driver has agreed, so the entry is still
	// free.
	EXPECT_TRUE(ovx_is_zero_ether_addr(&m->dev->data->mac_addrs[1]));
	EXPECT_EQ(m->dev->data->mac_pool_sel[1], 0u);

	EXPECT_EQ(ovx_eth_dev_mac_addr_add(22, &e, 1), -ENODEV);
	mock_eth_config noadd = mock_eth_default_config();
	mock_eth_omit(&noadd, S_ADD);
	mock_eth_omit(&noadd, S_REMOVE);
	struct mock_eth_port *n = create("noadd", noadd);
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(n->port_id, &e, 1), -ENOTSUP);
	EXPECT_EQ(ovx_eth_dev_mac_addr_remove(n->port_id, &e), -ENOTSUP);
}

// A driver announcing more MAC entries than the shared record has pool
// words for: the class uses only the first 128.
TEST_F(EthdevCtrl, MacTableClampedToThePoolWords)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.max_mac_addrs = 300;
	struct mock_eth_port *m = create("bigmac", cfg);
	uint16_t p = m->port_id;
	// Fills entries 1 to 127, one address each. Pool 63 is used because it sets the top bit of the
	// pool word, the edge of its range.
	for (unsigned i = 1; i < OVX_ETH_MAC_POOL_SEL_WORDS; i++) {
		struct ovx_ether_addr a = mac((uint8_t)i, (uint8_t)(0x02 | (i >> 8) << 2));
		ASSERT_EQ(ovx_eth_dev_mac_addr_add(p, &a, 63), 0) << i;
	}
	// Taken as a witness: an add that ran past the last pool word must not alter this neighbouring
	// field of the shared record.
	uint64_t after_vlan = m->dev->data->vlan_filter_ids[0];
	struct ovx_ether_addr extra = mac(200, 0x06);
	// The driver announced 300 entries, but with 128 pool words the table counts as full here.
	EXPECT_EQ(ovx_eth_dev_mac_addr_add(p, &extra, 63), -ENOSPC);
	EXPECT_TRUE(ovx_is_zero_ether_addr(&m->dev->data->mac_addrs[128]));
	EXPECT_EQ(m->dev->data->vlan_filter_ids[0], after_vlan);
	EXPECT_EQ(m->dev->data->mac_pool_sel[127], 1ULL << 63);
}

// The default address must be a usable unicast address; the hash filter keeps a small table of its
// own, here with two entries.
TEST_F(EthdevCtrl, DefaultAddressAndHashTable)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.max_hash_mac_addrs = 2;
	struct mock_eth_port *m = create("hash", cfg);
	uint16_t p = m->port_id;
	struct ovx_ether_addr a = mac(1), b = mac(2), c = mac(3), multi = mac(9, 0x03), zero = {};

	EXPECT_EQ(ovx_eth_dev_default_mac_addr_set(p, &multi), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_default_mac_addr_set(p, &zero), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_default_mac_addr_set(p, &a), 0);
	struct ovx_ether_addr got;
	ovx_eth_macaddr_get(p, &got);
	EXPECT_TRUE(ovx_is_same_ether_addr(&got, &a));

	// Switching an address off needs an entry to clear, so one that was never added is an error,
	// unlike removing an unknown address from the MAC table.
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &a, 0), -EINVAL) << "not in the table";
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &a, 1), 0);
	// Already in the table: answered with 0, and the driver isn't called a second time.
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &a, 1), 0);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(uc_hash_table_set)), 1u);
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &b, 1), 0);
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &c, 1), -ENOSPC);
	// Frees entry 0, which is what lets c in after it was turned away with -ENOSPC.
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &a, 0), 0);
	EXPECT_TRUE(ovx_is_zero_ether_addr(&m->dev->data->hash_mac_addrs[0]));
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &c, 1), 0);
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(p, &zero, 1), -EINVAL);

	// A port that announces no hash entries reports a full table, not a missing function.
	struct mock_eth_port *n = create("nohash");
	EXPECT_EQ(ovx_eth_dev_uc_hash_table_set(n->port_id, &a, 1), -ENOSPC) << "no table";
}

// The recorded modes are what start later replays, so they may change only when the driver can
// carry them out.
TEST_F(EthdevCtrl, ModesAreRecordedOnlyWithTheirSlots)
{
	struct mock_eth_port *m = create("modes");
	uint16_t p = m->port_id;
	ovx_eth_promiscuous_enable(p);
	ovx_eth_allmulticast_enable(p);
	EXPECT_EQ(ovx_eth_promiscuous_get(p), 1);
	EXPECT_EQ(ovx_eth_allmulticast_get(p), 1);
	ovx_eth_promiscuous_disable(p);
	EXPECT_EQ(ovx_eth_promiscuous_get(p), 0);
	EXPECT_EQ(ovx_eth_promiscuous_get(27), -EINVAL);

	mock_eth_config cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(promiscuous_enable));
	struct mock_eth_port *n = create("nopromisc", cfg);
	ovx_eth_promiscuous_enable(n->port_id);
	// The enable call returns nothing; reading the mode back is the way to learn that it had no
	// effect.
	EXPECT_EQ(ovx_eth_promiscuous_get(n->port_id), 0);

	uint16_t mtu = 0;
	EXPECT_EQ(ovx_eth_dev_get_mtu(p, &mtu), 0);
	EXPECT_EQ(mtu, 1500);
	EXPECT_EQ(ovx_eth_dev_set_mtu(p, 9000), 0);
	EXPECT_EQ(m->dev->data->mtu, 9000);
	// Makes the mock's slots report a failure from here on. The MTU is recorded only after the
	// driver accepts it, so 9000 stays.
	m->cfg.slot_ret = -EINVAL;
	EXPECT_EQ(ovx_eth_dev_set_mtu(p, 100), -EINVAL);
	EXPECT_EQ(m->dev->data->mtu, 9000) << "unchanged after a refusal";
}

// Covers the filter bitmap and then the offload switch, which has to keep the offloads word and
// the legacy bits in step, even after a failure.
TEST_F(EthdevCtrl, VlanFilterAndOffloads)
{
	struct ovx_eth_conf conf = {};
	struct mock_eth_port *plain = ready("novlan", 1, 1, mock_eth_default_config(), &conf);
	ASSERT_NE(plain, nullptr);
	// Filter entries are refused while the port isn't configured for VLAN filtering.
	EXPECT_EQ(ovx_eth_dev_vlan_filter(plain->port_id, 100, 1), -ENOSYS);

	conf.rxmode.hw_vlan_filter = 1;
	struct mock_eth_port *m = ready("vlan", 2, 1, mock_eth_default_config(), &conf);
	ASSERT_NE(m, nullptr);
	uint16_t p = m->port_id;
	// VLAN numbers have 12 bits, so 4095 is the last one.
	EXPECT_EQ(ovx_eth_dev_vlan_filter(p, 4096, 1), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_vlan_filter(p, 100, 1), 0);
	// The bitmap has one bit for each VLAN in 64-bit words: 100 / 64 = 1 selects the word and 100
	// % 64 = 36 the bit.
	EXPECT_EQ(m->dev->data->vlan_filter_ids[1], 1ULL << 36);
	EXPECT_EQ(ovx_eth_dev_vlan_filter(p, 100, 0), 0);
	EXPECT_EQ(m->dev->data->vlan_filter_ids[1], 0u);

	EXPECT_EQ(ovx_eth_dev_get_vlan_offload(p), OVX_ETH_VLAN_FILTER_OFFLOAD);
	mock_eth_clear_log(m);
	EXPECT_EQ(ovx_eth_dev_set_vlan_offload(p, OVX_ETH_VLAN_FILTER_OFFLOAD), 0);
	EXPECT_EQ(m->nb_calls, 0u) << "no change: no driver call";
	// The argument is the complete wanted state, not a change to it. Naming strip alone also turns
	// filtering off, so two settings change and the driver's mask names both.
	EXPECT_EQ(ovx_eth_dev_set_vlan_offload(p, OVX_ETH_VLAN_STRIP_OFFLOAD), 0);
	ASSERT_EQ(m->nb_calls, 1u);
	EXPECT_EQ(m->calls[0].a, (uint64_t)(OVX_ETH_VLAN_STRIP_MASK | OVX_ETH_VLAN_FILTER_MASK));
	EXPECT_EQ(ovx_eth_dev_get_vlan_offload(p), OVX_ETH_VLAN_STRIP_OFFLOAD);
	EXPECT_TRUE(m->dev->data->conf.rxmode.hw_vlan_strip) << "legacy bits follow";
	EXPECT_FALSE(m->dev->data->conf.rxmode.hw_vlan_filter);

	// The settings go into the stored configuration before the driver is asked, so a refusal has
	// to put both forms back.
	m->cfg.slot_ret = -EIO;
	EXPECT_EQ(ovx_eth_dev_set_vlan_offload(p, OVX_ETH_VLAN_EXTEND_OFFLOAD), -EIO);
	EXPECT_EQ(ovx_eth_dev_get_vlan_offload(p), OVX_ETH_VLAN_STRIP_OFFLOAD) << "restored";
	EXPECT_TRUE(m->dev->data->conf.rxmode.hw_vlan_strip);
	EXPECT_FALSE(m->dev->data->conf.rxmode.hw_vlan_extend);
	// Back to success, so that the per-queue calls below are judged by their queue index only.
	m->cfg.slot_ret = 0;

	EXPECT_EQ(ovx_eth_dev_set_vlan_strip_on_queue(p, 2, 1), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_set_vlan_strip_on_queue(p, 1, 1), 0);
	m->cfg.slot_ret = -EIO;
	EXPECT_EQ(ovx_eth_dev_set_vlan_pvid(p, 5, 1), 0) << "result ignored";
}

TEST_F(EthdevCtrl, RedirectionTableChecks)
{
	struct mock_eth_port *m = ready("reta", 4, 1);
	ASSERT_NE(m, nullptr);
	uint16_t p = m->port_id;
	// Each group covers 64 table entries with a selection mask, so 128 entries need two groups.
	struct ovx_eth_rss_reta_entry64 g[2] = {};
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, g, 128), -EINVAL) << "all masks 0";
	EXPECT_EQ(ovx_eth_dev_rss_reta_query(p, g, 128), -EINVAL);
	// Entry 70 lies in group 70 / 64 = 1 at position 70 - 64 = 6.
	g[1].mask = 1ULL << (70 - 64);
	g[1].reta[70 - 64] = 4;
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, g, 128), -EINVAL) << "entry 70 names queue 4 of 4";
	g[1].reta[70 - 64] = 3;
	// Queue 9 doesn't exist, but the mask bit of entry 5 is clear, so the value isn't looked at
	// and the update goes through.
	g[0].reta[5] = 9; // not selected
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, g, 128), 0);
	EXPECT_EQ(ovx_eth_dev_rss_reta_query(p, g, 128), 0);
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, nullptr, 128), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(p, g, 0), -EINVAL);

	struct mock_eth_port *n = create("reta0");
	struct ovx_eth_conf conf = {};
	// Without a receive queue no table entry can name a valid one, so even the update accepted
	// above is refused.
	ASSERT_EQ(ovx_eth_dev_configure(n->port_id, 0, 1, &conf), 0);
	EXPECT_EQ(ovx_eth_dev_rss_reta_update(n->port_id, g, 128), -EINVAL) << "no receive queue";
}

// Bad arguments must be stopped by the class, because a driver may rely on them having been
// checked.
TEST_F(EthdevCtrl, ArgumentChecksBeforeTheSlot)
{
	struct mock_eth_port *m = ready("args", 2, 2);
	ASSERT_NE(m, nullptr);
	uint16_t p = m->port_id;
	struct ovx_eth_link link;
	ovx_eth_link_get(p, &link); // the rate limit checks against 10G
	ASSERT_EQ(link.link_speed, 10000u);
	struct ovx_eth_fc_conf fc = {};
	// Only 0 and 1 are accepted for this switch.
	fc.send_xon = 2;
	struct ovx_eth_pfc_conf pfc = {};
	pfc.priority = 8;
	struct ovx_eth_udp_tunnel tun = {4789, 7};
	struct ovx_eth_l2_tunnel_conf l2 = {};
	l2.l2_tunnel_type = OVX_TUNNEL_TYPE_MAX;
	struct ovx_eth_mirror_conf mc = {};
	struct ovx_eth_rxq_info rqi;

	// The calls run while the table is being built, so all of them are over before the loop
	// compares the first result.
	struct Case {
		const char *what;
		int ret;
	} cases[] = {
		{"send_xon 2", ovx_eth_dev_flow_ctrl_set(p, &fc)},
		{"priority 8", ovx_eth_dev_priority_flow_ctrl_set(p, &pfc)},
		{"tunnel type 7", ovx_eth_dev_udp_tunnel_port_add(p, &tun)},
		{"null tunnel", ovx_eth_dev_udp_tunnel_port_delete(p, nullptr)},
		{"l2 type 7", ovx_eth_dev_l2_tunnel_eth_type_conf(p, &l2)},
		{"l2 mask 0", ovx_eth_dev_l2_tunnel_offload_set(p, &l2, 0, 1)},
		{"mirror type 0", ovx_eth_mirror_rule_set(p, &mc, 0, 1)},
		{"rate queue 16", ovx_eth_set_queue_rate_limit(p, 16, 10)},
		{"rate above link", ovx_eth_set_queue_rate_limit(p, 1, 10001)},
		{"rxq info queue 2", ovx_eth_rx_queue_info_get(p, 2, &rqi)},
		{"rxq info null", ovx_eth_rx_queue_info_get(p, 0, nullptr)},
		{"pool null", ovx_eth_dev_pool_ops_supported(p, nullptr)},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.ret, -EINVAL) << c.what;
	// From here the same record is repaired one field at a time, so each refusal has a single
	// cause: first no pools, then no VLANs, then a destination pool beyond 63.
	mc.rule_type = OVX_ETH_MIRROR_VIRTUAL_POOL_UP;
	EXPECT_EQ(ovx_eth_mirror_rule_set(p, &mc, 0, 1), -EINVAL) << "pool rule without pools";
	mc.rule_type = OVX_ETH_MIRROR_VLAN;
	EXPECT_EQ(ovx_eth_mirror_rule_set(p, &mc, 0, 1), -EINVAL) << "VLAN rule without VLANs";
	mc.vlan.vlan_mask = 1;
	mc.dst_pool = 64;
	EXPECT_EQ(ovx_eth_mirror_rule_set(p, &mc, 0, 1), -EINVAL);
	// The four slots on the right come from the set-up and the link read. Any other call in the
	// log makes the sums differ.
	EXPECT_EQ(m->nb_calls, mock_eth_count(m, MOCK_ETH_SLOT(rx_queue_setup)) +
				       mock_eth_count(m, MOCK_ETH_SLOT(tx_queue_setup)) +
				       mock_eth_count(m, MOCK_ETH_SLOT(dev_configure)) +
				       mock_eth_count(m, MOCK_ETH_SLOT(link_update)))
		<< "no refused call reached the driver";

	// Accepted forms reach the driver; records the class zeroes first.
	mc.dst_pool = 1;
	EXPECT_EQ(ovx_eth_mirror_rule_set(p, &mc, 0, 1), 0);
	// The link speed itself is still allowed, so 10000 passes where 10001 failed.
	EXPECT_EQ(ovx_eth_set_queue_rate_limit(p, 1, 10000), 0);
	fc.send_xon = 1;
	EXPECT_EQ(ovx_eth_dev_flow_ctrl_set(p, &fc), 0);
	// Filled with ones so that a 0 read back proves the record was cleared before the driver wrote
	// its part.
	memset(&fc, 0xff, sizeof(fc));
	EXPECT_EQ(ovx_eth_dev_flow_ctrl_get(p, &fc), 0);
	EXPECT_EQ(fc.high_water, 0u);
	EXPECT_EQ(fc.mode, OVX_FC_FULL);
	memset(&rqi, 0xff, sizeof(rqi));
	EXPECT_EQ(ovx_eth_rx_queue_info_get(p, 1, &rqi), 0);
	EXPECT_EQ(rqi.nb_desc, 128);
	EXPECT_EQ(rqi.mp, nullptr);
	struct ovx_eth_dcb_info dcb;
	memset(&dcb, 0xff, sizeof(dcb));
	EXPECT_EQ(ovx_eth_dev_get_dcb_info(p, &dcb), 0);
	EXPECT_EQ(dcb.nb_tcs, 4);
	EXPECT_EQ(dcb.tc_bws[0], 0);
	EXPECT_EQ(ovx_eth_dev_pool_ops_supported(p, "ring_mp_mc"), 1);
	// The question goes to the driver as a filter_ctrl call that does nothing (NOP); its result
	// says whether the filter type is known.
	EXPECT_EQ(ovx_eth_dev_filter_supported(p, OVX_ETH_FILTER_FDIR), 0);
	int k = mock_eth_find(m, MOCK_ETH_SLOT(filter_ctrl), 0);
	EXPECT_EQ(m->calls[k].a, (uint64_t)OVX_ETH_FILTER_FDIR);
	EXPECT_EQ(m->calls[k].b, (uint64_t)OVX_ETH_FILTER_NOP);
	EXPECT_EQ(ovx_eth_tx_done_cleanup(p, 1, 32), 0);
	EXPECT_EQ(ovx_eth_tx_done_cleanup(p, 2, 32), -EINVAL);
}

// Every slot-forwarding call on a port without the slot answers -ENOTSUP, and
// -ENODEV on an invalid port.
TEST_F(EthdevCtrl, EmptySlotsAnswerNotSupported)
{
	mock_eth_config cfg = mock_eth_default_config();
	// The mask has one bit for each slot in two 64-bit words. Setting them all empties the whole
	// table of driver functions.
	cfg.omit[0] = ~0ULL;
	cfg.omit[1] = ~0ULL;
	// Takes dev_info_get out of the mask again, with word and bit found by dividing the slot
	// number by 64.
	cfg.omit[MOCK_ETH_SLOT(dev_info_get) / 64] &= ~(1ULL << (MOCK_ETH_SLOT(dev_info_get) % 64));
	struct mock_eth_port *m = create("empty", cfg);
	// Runs the same calls on the real port and on the unused number 30, where the port check has
	// to come before the slot check.
	for (uint16_t p : {m->port_id, (uint16_t)30}) {
		int want = p == m->port_id ? -ENOTSUP : -ENODEV;
		struct ovx_ether_addr a = mac(1);
		struct ovx_eth_fc_conf fc = {};
		struct ovx_eth_pfc_conf pfc = {};
		struct ovx_eth_rss_conf rss = {};
		struct ovx_eth_udp_tunnel tun = {};
		struct ovx_eth_l2_tunnel_conf l2 = {};
		struct ovx_eth_dev_reg_info regs = {};
		struct ovx_eth_eeprom_access ee = {};
		struct timespec ts = {};
		struct ovx_eth_dcb_info dcb;
		char fw[16];
		// Arguments that the class checks first are given acceptable values, such as a tunnel mask
		// of 1, since a mask of 0 would end in -EINVAL instead.
		const int rets[] = {
			ovx_eth_dev_set_mc_addr_list(p, &a, 1), ovx_eth_dev_uc_all_hash_table_set(p, 1),
			ovx_eth_dev_set_vlan_ether_type(p, OVX_ETH_VLAN_TYPE_OUTER, 0x88a8),
			ovx_eth_dev_set_vlan_pvid(p, 1, 1), ovx_eth_dev_flow_ctrl_get(p, &fc),
			ovx_eth_dev_flow_ctrl_set(p, &fc), ovx_eth_dev_priority_flow_ctrl_set(p, &pfc),
			ovx_eth_dev_rss_hash_update(p, &rss), ovx_eth_dev_rss_hash_conf_get(p, &rss),
			ovx_eth_dev_udp_tunnel_port_add(p, &tun), ovx_eth_dev_udp_tunnel_port_delete(p, &tun),
			ovx_eth_dev_l2_tunnel_eth_type_conf(p, &l2), ovx_eth_dev_l2_tunnel_offload_set(p, &l2, 1, 1),
			ovx_eth_mirror_rule_reset(p, 0), ovx_eth_led_on(p), ovx_eth_led_off(p),
			ovx_eth_dev_get_reg_info(p, &regs), ovx_eth_dev_get_eeprom_length(p),
			ovx_eth_dev_get_eeprom(p, &ee), ovx_eth_dev_set_eeprom(p, &ee), ovx_eth_timesync_enable(p),
			ovx_eth_timesync_disable(p), ovx_eth_timesync_read_rx_timestamp(p, &ts, 0),
			ovx_eth_timesync_read_tx_timestamp(p, &ts), ovx_eth_timesync_adjust_time(p, 5),
			ovx_eth_timesync_read_time(p, &ts), ovx_eth_timesync_write_time(p, &ts),
			ovx_eth_dev_get_dcb_info(p, &dcb), ovx_eth_dev_filter_ctrl(p, OVX_ETH_FILTER_GENERIC,
										      OVX_ETH_FILTER_GET, nullptr),
			ovx_eth_dev_fw_version_get(p, fw, sizeof(fw)), ovx_eth_dev_rx_intr_enable(p, 0),
			ovx_eth_dev_rx_intr_disable(p, 0), ovx_eth_dev_set_mtu(p, 1000),
			ovx_eth_dev_default_mac_addr_set(p, &a), ovx_eth_dev_set_rx_queue_stats_mapping(p, 0, 0),
		};
		for (unsigned i = 0; i < sizeof(rets) / sizeof(rets[0]); i++)
			EXPECT_EQ(rets[i], want) << "call " << i << " port " << p;
	}
	// These two don't report a missing slot: any pool type counts as supported, and the list of
	// packet types is empty.
	EXPECT_EQ(ovx_eth_dev_pool_ops_supported(m->port_id, "stack"), 1);
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(m->port_id, ~0u, nullptr, 0), 0);
	EXPECT_EQ(ovx_eth_dev_rx_intr_ctl(m->port_id, 3, 1, nullptr), -ENOTSUP) << "no interrupt handle";
	EXPECT_EQ(ovx_eth_dev_rx_intr_ctl_q(m->port_id, 0, 3, 1, nullptr), -EINVAL) << "no queue 0";
}

TEST_F(EthdevCtrl, SupportedPacketTypes)
{
	// The list ends at the 0 entry. It is static because the port keeps only a pointer to it,
	// which must stay valid until the fixture removes the port.
	static const uint32_t types[] = {0x1, 0x10, 0x11, 0x100, 0};
	mock_eth_config cfg = mock_eth_default_config();
	cfg.ptypes = types;
	struct mock_eth_port *m = create("ptypes", cfg);
	// A type counts when it shares a bit with the mask: 0x10 matches 0x10 and 0x11.
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(m->port_id, 0x10, nullptr, 0), 2) << "capacity 0 counts";
	uint32_t out[2] = {};
	// Returns all four matches although only two fit and are written. A caller can compare the
	// result with its capacity and ask again with more room.
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(m->port_id, 0x111, out, 2), 4);
	EXPECT_EQ(out[0], 0x1u);
	EXPECT_EQ(out[1], 0x10u);
	EXPECT_EQ(ovx_eth_dev_get_supported_ptypes(26, 0x1, out, 2), -ENODEV);
}

// Fails with -ENOENT, a code the class doesn't use for an empty slot, so the test can tell the
// driver's own answer from the front's -ENOSYS.
int tm_node_delete(struct ovx_eth_dev *, uint32_t node_id, struct ovx_tm_error *)
{
	return node_id == 7 ? 0 : -ENOENT;
}

// Both fronts look up a table of functions from the driver. The first port has none, the second a
// traffic-manager table with a single entry.
TEST_F(EthdevCtrl, TrafficManagerAndMeterFronts)
{
	struct mock_eth_port *none = ready("notm", 1, 8);
	ASSERT_NE(none, nullptr);
	struct ovx_tm_error err = {};
	// A marker that shows the output is left alone when the call fails.
	uint32_t leaves = 99;
	EXPECT_EQ(ovx_tm_get_number_of_leaf_nodes(none->port_id, &leaves, &err), -ENOSYS);
	EXPECT_EQ(leaves, 99u);
	EXPECT_EQ(err.type, (uint32_t)OVX_TM_ERROR_TYPE_UNSPECIFIED);
	// 38 is ENOSYS on Linux. The front reports it three ways: as the negative result, in ovx_errno
	// and as text in the error record.
	EXPECT_STREQ(err.message, ovx_strerror(38));
	EXPECT_EQ(ovx_errno, 38);
	EXPECT_EQ(ovx_tm_node_delete(none->port_id, 1, &err), -ENOSYS);
	// The error record is optional; without one the result is the same.
	EXPECT_EQ(ovx_tm_hierarchy_commit(none->port_id, 1, nullptr), -ENOSYS) << "no error record";
	EXPECT_EQ(ovx_tm_ops_get(none->port_id, &err), nullptr);
	EXPECT_EQ(ovx_tm_node_suspend(28, 1, &err), -ENODEV);
	EXPECT_EQ(ovx_errno, 19);

	struct ovx_mtr_error merr = {};
	EXPECT_EQ(ovx_mtr_meter_enable(none->port_id, 1, &merr), -ENOSYS);
	EXPECT_STREQ(merr.message, ovx_strerror(38));
	EXPECT_EQ(ovx_mtr_stats_update(28, 1, 0, &merr), -ENODEV);
	EXPECT_EQ(ovx_mtr_ops_get(none->port_id, nullptr), nullptr);

	// A driver table with one slot: forwarded, result unchanged; the others -ENOSYS.
	static struct ovx_tm_ops tm = {};
	tm.node_delete = tm_node_delete;
	mock_eth_config cfg = mock_eth_default_config();
	cfg.tm_ops = &tm;
	struct mock_eth_port *m = ready("tm", 1, 8, cfg);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(ovx_tm_ops_get(m->port_id, &err), &tm);
	// Answered by the class itself from the 8 transmit queues. It needs the driver to have a table
	// but no function in it.
	EXPECT_EQ(ovx_tm_get_number_of_leaf_nodes(m->port_id, &leaves, &err), 0);
	EXPECT_EQ(leaves, 8u);
	EXPECT_EQ(ovx_tm_get_number_of_leaf_nodes(m->port_id, nullptr, &err), -EINVAL);
	EXPECT_EQ(ovx_tm_node_delete(m->port_id, 7, &err), 0);
	EXPECT_EQ(ovx_tm_node_delete(m->port_id, 8, &err), -ENOENT);
	// The table exists but this entry is empty, which gives the same answer as having no table.
	EXPECT_EQ(ovx_tm_mark_ip_dscp(m->port_id, 1, 1, 1, &err), -ENOSYS);
}

} // namespace
