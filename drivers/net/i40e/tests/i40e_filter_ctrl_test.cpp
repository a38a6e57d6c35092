/*
 * Ethertype and tunnel filters, UDP tunnel ports, the GRE key length and
 * the legacy filter control, on the controller model: after every
 * sequence the firmware model's filters equal the driver's stores, and
 * what is refused sends no command.
 */
#include <arpa/inet.h>
#include <string.h>

#include <set>
#include <tuple>
#include <vector>

#include "i40e_classify_fixture.h"
#include "log_capture.h"
#include "ovx_ethdev_legacy_filter.h"

namespace {

using namespace ovx::i40e;
using i40e_test::I40eVariant;
namespace R = ovx::model::i40e_regs;

// Drives the driver's filter calls against a modelled controller and compares the result on both
// sides. A test starts with ready(), sends records through ctrl() or the tunnel functions, then
// reads the model's tables through fw() and the driver's own lists through ad_->pf. Command counts
// from aq() are taken before a refused call and compared after it, since the return code alone
// can't show that nothing was sent. The restore tests empty only the model's table, so the
// driver's list is the source from which it is filled again.
class I40eFilterCtrl : public i40e_test::I40eClassify {
protected:
	/* The firmware's control-packet filters against the driver's store. */
	void ethertypes_agree()
	{
		// Sets make the comparison independent of order, but they also merge duplicates. That is
		// why the tests check the size of ctrl_filters separately.
		std::set<std::tuple<uint16_t, uint16_t, uint16_t>> fw_set, sw;
		for (auto &f : fw().ctrl_filters)
			if (f.ethertype != 0x8808) /* the flow-control drop of initialisation */
				fw_set.insert({f.ethertype, f.flags, f.queue});
		i40e_ethertype_filter *e;
		// The flags are rebuilt from the stored record: 0x4 is always there, 0x1 is added when no
		// MAC is compared, 0x2 when the frame is dropped. A plain filter gives 0x5, one with MAC
		// and DROP gives 0x6. The MAC address itself is not part of the comparison.
		TAILQ_FOREACH(e, &ad_->pf.ethertype_list, rules)
		sw.insert({e->input.ether_type,
			   uint16_t(0x4 | ((e->flags & OVX_ETHTYPE_FLAGS_MAC) ? 0 : 0x1) |
				    ((e->flags & OVX_ETHTYPE_FLAGS_DROP) ? 0x2 : 0)),
			   e->queue});
		EXPECT_EQ(fw_set, sw);
	}
	unsigned tunnels()
	{
		unsigned n = 0;
		i40e_tunnel_filter *t;
		TAILQ_FOREACH(t, &ad_->pf.tunnel_list, rules)
		n++;
		return n;
	}
	// Two records made with the same VNI differ at most in their queue, which the conflict test
	// relies on. The remaining fields stay zero.
	ovx_eth_tunnel_filter_conf vxlan(uint32_t vni, uint16_t queue = 1)
	{
		ovx_eth_tunnel_filter_conf c{};
		const uint8_t imac[6] = {0x02, 0, 0, 0, 0x10, 0x01};
		memcpy(c.inner_mac, imac, 6);
		c.filter_type = OVX_TUNNEL_FILTER_IMAC | OVX_TUNNEL_FILTER_TENID;
		c.tunnel_type = OVX_TUNNEL_TYPE_VXLAN;
		c.tenant_id = vni;
		c.queue_id = queue;
		c.ip_addr.ipv4_addr = htonl(0x0A000001);
		return c;
	}
};

TEST_F(I40eFilterCtrl, EthertypeFilters)
{
	// The last argument leaves the port with one receive queue, so queue 1 is out of range while
	// queue 0 is accepted.
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::xl710_api15, false, 1));
	ovx_eth_ethertype_filter f{};
	f.ether_type = 0x0806;
	f.queue = 1;
	// The count is taken after ready(), so commands sent while the port came up don't disturb the
	// comparison.
	const unsigned sent = aq().count(R::opc::add_control_packet_filter);
	LogCapture log;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &f), -EINVAL);
	EXPECT_TRUE(log.has("Invalid queue ID"));
	f.queue = 0;
	// The queue is valid by now, so the refusal comes from the ether types of IPv4 and IPv6
	// themselves.
	for (uint16_t t : {0x0800, 0x86DD}) {
		f.ether_type = t;
		EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &f), -EINVAL);
	}
	EXPECT_EQ(aq().count(R::opc::add_control_packet_filter), sent) << "nothing sent for what is refused";

	f.ether_type = 0x88F7;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &f), 0);
	/* The queue is not part of the key: a second queue for the type is a conflict. */
	dev_->data->nb_rx_queues = 4;
	// With four queues configured, queue 3 passes the range check. Both refusals return -EINVAL,
	// so the log text is what tells a conflict from a bad queue.
	f.queue = 3;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &f), -EINVAL);
	EXPECT_TRUE(log.has("Conflict with existing ethertype rules!"));
	/* The same type for one address, dropped, is another filter. */
	const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 7};
	// f still holds type 0x88F7 and queue 3 from the refused call; only the address and the flags
	// make it a new key.
	memcpy(&f.mac_addr, mac, 6);
	f.flags = OVX_ETHTYPE_FLAGS_MAC | OVX_ETHTYPE_FLAGS_DROP;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &f), 0);
	/* VLAN as ether type: a warning, then taken. */
	ovx_eth_ethertype_filter v{};
	v.ether_type = 0x8100;
	v.queue = 2;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, &v), 0);
	EXPECT_TRUE(log.has("filter vlan ether_type in first tag is not supported."));
	ethertypes_agree();
	// The exact size catches a filter added twice, which the sets would hide: the two for 0x88F7
	// and the one for 0x8100.
	EXPECT_EQ(fw().ctrl_filters.size(), 3u);

	/* Deleting: unknown refused with nothing sent; known ones leave both sides. */
	ovx_eth_ethertype_filter u{};
	u.ether_type = 0x9000;
	const unsigned removed = aq().count(R::opc::remove_control_packet_filter);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_DELETE, &u), -EINVAL);
	EXPECT_EQ(aq().count(R::opc::remove_control_packet_filter), removed);
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_DELETE, &v), 0);
	ethertypes_agree();
	// NOP needs no record, ADD refuses a null one, and GET is answered with -ENOSYS even though a
	// record is given.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_NOP, nullptr), 0);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_ADD, nullptr), -EINVAL);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_ETHERTYPE, OVX_ETH_FILTER_GET, &f), -ENOSYS);

	/* The firmware lost them (a reset of its tables): the restore of a start puts them back. */
	fw().ctrl_filters.clear();
	// The restore walks the driver's list, which the clear above did not touch. Two filters
	// return, not three, because v was deleted from that list before.
	i40e_ethertype_filter_restore(&ad_->pf);
	ethertypes_agree();
	EXPECT_EQ(fw().ctrl_filters.size(), 2u);
}

TEST_F(I40eFilterCtrl, TunnelFiltersAndConflicts)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	ovx_eth_tunnel_filter_conf c = vxlan(0x123456);
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &c), 0);
	ASSERT_EQ(fw().cloud_filters.size(), 1u);
	// f refers into the model's container, so it is read only here, before later adds or deletes
	// change that container.
	const auto &f = fw().cloud_filters[0];
	EXPECT_EQ(f.flags, 0x80 | 0x06); /* to the queue, inner MAC and tenant, VXLAN */
	EXPECT_EQ(f.tenant, 0x123456u);
	EXPECT_EQ(f.queue, 1);
	EXPECT_EQ(f.inner_mac[5], 0x01);
	EXPECT_EQ(f.ip[12], 0x01) << "IPv4 in the last 4 bytes, host order";
	EXPECT_EQ(f.ip[15], 0x0A);
	EXPECT_EQ(f.seid, ad_->pf.main_vsi->seid);

	/* The same filter again, or with only another queue: refused before any command. */
	const unsigned sent = aq().count(R::opc::add_cloud_filters);
	LogCapture log;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &c), -EINVAL);
	EXPECT_TRUE(log.has("Conflict with existing tunnel rules!"));
	// Only the queue differs from c, which shows that the queue is not part of a tunnel filter's
	// key. Moving a filter to another queue therefore needs a delete first.
	ovx_eth_tunnel_filter_conf q = vxlan(0x123456, 2);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &q), -EINVAL);
	EXPECT_EQ(aq().count(R::opc::add_cloud_filters), sent);
	/* Deleting one never added: -22, nothing sent. */
	ovx_eth_tunnel_filter_conf other = vxlan(7);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_DELETE, &other), -EINVAL);
	EXPECT_TRUE(log.has("There's no corresponding tunnel filter!"));
	EXPECT_EQ(aq().count(R::opc::remove_cloud_filters), 0u);

	/* NVGRE and IP in GRE, IPv6 outer IP. */
	ovx_eth_tunnel_filter_conf n = vxlan(9);
	n.tunnel_type = OVX_TUNNEL_TYPE_NVGRE;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &n), 0);
	ovx_eth_tunnel_filter_conf g{};
	g.filter_type = OVX_TUNNEL_FILTER_OIP;
	g.tunnel_type = OVX_TUNNEL_TYPE_IP_IN_GRE;
	g.ip_type = OVX_TUNNEL_IPTYPE_IPV6;
	// Memory holds 20 01 0D B8 here. The driver turns each 32-bit word to host order, so the first
	// byte of the element becomes 0xB8.
	g.ip_addr.ipv6_addr[0] = htonl(0x20010DB8);
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &g), 0);
	ASSERT_EQ(fw().cloud_filters.size(), 3u);
	// The tunnel type sits from bit 9 up: VXLAN is 0, NVGRE 1 and IP in GRE 3. The NVGRE filter
	// thus gives 0x286, and the GRE one, with 0x100 for its IPv6 address, gives 0x781.
	EXPECT_EQ(fw().cloud_filters[1].flags, 0x80 | 0x06 | 1 << 9);
	EXPECT_EQ(fw().cloud_filters[2].flags, 0x80 | 0x100 | 0x01 | 3 << 9);
	EXPECT_EQ(fw().cloud_filters[2].ip[0], 0xB8);
	EXPECT_EQ(tunnels(), 3u);

	/* Refused by the parameter check or the type tables. */
	struct {
		// The rows with -EIO fail on a value of the record, the queue, VLAN or MAC; those with
		// -EINVAL fail on a combination or tunnel type that has no entry. VLAN 4096 is one past
		// the largest 12-bit id.
		uint16_t combination, queue, vlan;
		uint32_t tunnel;
		int ret;
	} bad[] = {
		{0x0C, 9, 0, 1, -EIO},	     /* queue beyond the port's */
		{0x1C, 0, 4096, 1, -EIO},    /* inner VLAN */
		{0x01, 0, 0, 1, -EIO},	     /* outer MAC bit, no outer MAC */
		{0x06, 0, 0, 1, -EINVAL},    /* combination not in the table */
		{0x0C, 0, 0, 2, -EINVAL},    /* another UDP tunnel */
	};
	for (auto &b : bad) {
		// VNI 100 is not in the store, so no row can be refused as a duplicate instead of for its
		// own reason.
		ovx_eth_tunnel_filter_conf x = vxlan(100);
		x.filter_type = b.combination;
		x.queue_id = b.queue;
		x.inner_vlan = b.vlan;
		x.tunnel_type = b.tunnel;
		EXPECT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_ADD, &x), b.ret) << b.combination;
	}
	EXPECT_EQ(fw().cloud_filters.size(), 3u);
	// For tunnel filters NOP asks whether they can be used, and the answer depends on a VXLAN port
	// being registered. UdpTunnelPorts gets 0 from the same call once ports exist.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_NOP, &c), I40E_NOT_SUPPORTED) << "no VXLAN port yet";

	ASSERT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_DELETE, &n), 0);
	EXPECT_EQ(fw().cloud_filters.size(), 2u);
	EXPECT_EQ(tunnels(), 2u);
	/* Restore after the firmware lost them: the same elements, the IP too. */
	const auto kept = fw().cloud_filters;
	fw().cloud_filters.clear();
	i40e_tunnel_filter_restore(&ad_->pf);
	ASSERT_EQ(fw().cloud_filters.size(), kept.size());
	// Comparing by index also demands that the restore sends the filters in the order in which
	// they were first added.
	for (size_t i = 0; i < kept.size(); i++)
		EXPECT_TRUE(fw().cloud_filters[i].same_match(kept[i])) << i;
}

TEST_F(I40eFilterCtrl, QinqAndVfTargetsOfTheFlowRules)
{
	// The second argument turns on multi-driver support, in which this driver must not replace the
	// controller's filter types itself.
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::xl710_api15, true));
	/* Another driver of the controller replaced the QinQ types already. */
	fw().replaced_cloud[0x10] = 0x01;
	i40e_tunnel_conf c{};
	c.tunnel_type = I40E_TUNNEL_TYPE_QINQ;
	c.inner_vlan = 20;
	c.outer_vlan = 10;
	c.queue_id = 2;
	LogCapture log;
	// The last argument is true to add and false to remove. The add succeeds without a replacement
	// because the type 0x10 entry set above is found in place.
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), 0);
	EXPECT_TRUE(log.has("Replace cloud filter is not supported."));
	EXPECT_TRUE(log.has("QinQ tunnel filter already created."));
	EXPECT_EQ(aq().count(R::opc::replace_cloud_filters), 0u);
	ASSERT_EQ(fw().cloud_filters.size(), 1u);
	// 0x90 is the to-queue bit 0x80 plus the replaced type 0x10. Such filters go out in the big
	// element form, with the inner VLAN in general[0] and the outer in general[1].
	EXPECT_EQ(fw().cloud_filters[0].flags, 0x90);
	EXPECT_TRUE(fw().cloud_filters[0].big);
	EXPECT_EQ(fw().cloud_filters[0].general[0], 20);
	EXPECT_EQ(fw().cloud_filters[0].general[1], 10);
	EXPECT_TRUE(ad_->pf.qinq_replace_flag);
	// A new inner VLAN avoids a conflict with the first filter. qinq_replace_flag is already set,
	// so this add does not look into the replacement again.
	c.inner_vlan = 21;
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), 0);
	EXPECT_EQ(aq().count(R::opc::replace_cloud_filters), 0u) << "tried once for the PF's life";

	ad_->pf.vf_num = 2;
	c.is_to_vf = 1;
	// With vf_num at 2, id 3 names no VF, and the model keeps just the two QinQ filters.
	c.vf_id = 3;
	EXPECT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), -EINVAL);
	EXPECT_EQ(fw().cloud_filters.size(), 2u);
	// The VF target is taken back first, so the next refusal can only concern the tunnel type.
	c.is_to_vf = 0;
	c.tunnel_type = 12;
	EXPECT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), -EINVAL);
	EXPECT_TRUE(log.has("tunnel type is not supported."));
}

TEST_F(I40eFilterCtrl, ReplacementsRunOnceAndMakeTheTypesUsable)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	i40e_tunnel_conf c{};
	c.tunnel_type = I40E_TUNNEL_TYPE_MPLSoUDP;
	c.tenant_id = 0x12345; /* the label */
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), 0);
	EXPECT_EQ(fw().replaced_cloud.count(0x11), 1u);
	EXPECT_EQ(fw().replaced_l1.count(0x11), 1u);
	ASSERT_EQ(fw().cloud_filters.size(), 1u);
	// 0x1091 is made of the to-queue bit 0x80, the replaced type 0x11 and 0x1000, which is 8 in
	// the tunnel type field from bit 9.
	EXPECT_EQ(fw().cloud_filters[0].flags, 0x1091);
	// The 20-bit label is split over two words: 0x12345 shifted right by 4 gives 0x1234, and its
	// low 4 bits, 5, move to the top of the next word as 0x5000.
	EXPECT_EQ(fw().cloud_filters[0].general[3], 0x1234);
	EXPECT_EQ(fw().cloud_filters[0].general[4], 0x5000);
	EXPECT_EQ(fw().cloud_filters[0].general[5], 0x40);
	c.tunnel_type = I40E_TUNNEL_TYPE_GTPU;
	c.tenant_id = 0xABCD0123;
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), 0);
	EXPECT_EQ(fw().cloud_filters[1].flags, 0x92);
	// The 32-bit tunnel id is split in halves, the high 16 bits in general[9] and the low 16 in
	// general[10].
	EXPECT_EQ(fw().cloud_filters[1].general[9], 0xABCD);
	EXPECT_EQ(fw().cloud_filters[1].general[10], 0x0123);
	c.tunnel_type = I40E_TUNNEL_TYPE_QINQ;
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), 0);
	const unsigned replaced = aq().count(R::opc::replace_cloud_filters);
	// Nine commands serve the three tunnel types used so far. A change to how a type is replaced
	// has to change this sum.
	EXPECT_EQ(replaced, 1u + 2 + 2 + 2 + 2);
	c.tunnel_type = I40E_TUNNEL_TYPE_MPLSoGRE;
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, true), 0);
	// MPLSoGRE adds no command, because it uses the replacement already made for MPLSoUDP.
	EXPECT_EQ(aq().count(R::opc::replace_cloud_filters), replaced);
	// c is unchanged since its add, so the delete finds that filter, and those for MPLSoUDP, GTPU
	// and QinQ remain.
	ASSERT_EQ(i40e_dev_consistent_tunnel_filter_set(&ad_->pf, &c, false), 0);
	EXPECT_EQ(fw().cloud_filters.size(), 3u);
	EXPECT_EQ(tunnels(), 3u);
}

TEST_F(I40eFilterCtrl, UdpTunnelPorts)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	ovx_eth_udp_tunnel t{4789, OVX_TUNNEL_TYPE_VXLAN};
	ASSERT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &t), 0);
	EXPECT_TRUE(ad_->pf.flags & I40E_FLAG_VXLAN);
	EXPECT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &t), -EINVAL) << "already offloaded";
	// Port 4789 holds slot 0, and 5001 to 5015 fill slots 1 to 15, so the table is full after the
	// loop.
	for (uint16_t p = 1; p < 16; p++) {
		ovx_eth_udp_tunnel x{uint16_t(5000 + p), OVX_TUNNEL_TYPE_VXLAN};
		ASSERT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &x), 0) << p;
	}
	ovx_eth_udp_tunnel x17{6000, OVX_TUNNEL_TYPE_VXLAN};
	const unsigned sent = aq().count(R::opc::add_udp_tunnel);
	// The driver sees from its own table that no slot is free and refuses without asking the
	// firmware.
	EXPECT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &x17), -ENOSPC);
	EXPECT_EQ(aq().count(R::opc::add_udp_tunnel), sent);
	ASSERT_EQ(i40e_dev_udp_tunnel_port_del(dev_, &t), 0);
	EXPECT_EQ(fw().udp_tunnels[0].first, 0);
	/* Port 0 names no port, though a free slot holds 0: nothing is sent for it. */
	ovx_eth_udp_tunnel zero{0, OVX_TUNNEL_TYPE_VXLAN};
	const unsigned dels = aq().count(R::opc::del_udp_tunnel);
	EXPECT_EQ(i40e_dev_udp_tunnel_port_del(dev_, &zero), -EINVAL);
	EXPECT_EQ(aq().count(R::opc::del_udp_tunnel), dels);
	// The delete of 4789 left slot 0 as the only free one, so 6000 must land there on both sides.
	ASSERT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &x17), 0);
	EXPECT_EQ(ad_->pf.vxlan_ports[0], 6000);
	EXPECT_EQ(fw().udp_tunnels[0].first, 6000) << "slot 0 again";
	for (unsigned i = 0; i < 16; i++)
		EXPECT_EQ(fw().udp_tunnels[i].first, ad_->pf.vxlan_ports[i]) << i;
	// One bit stands for each slot, so sixteen ports in use give 0xFFFF.
	EXPECT_EQ(ad_->pf.vxlan_bitmap, 0xFFFF);

	ovx_eth_udp_tunnel geneve{6081, OVX_TUNNEL_TYPE_GENEVE}, bad{1, 9}, none{4789, OVX_TUNNEL_TYPE_VXLAN};
	// A tunnel type that can't be offloaded gives -1, unlike a null record or an unregistered
	// port, which give -EINVAL. 4789 counts as unregistered here because it was deleted above.
	EXPECT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &geneve), -1);
	EXPECT_EQ(i40e_dev_udp_tunnel_port_add(dev_, &bad), -1);
	EXPECT_EQ(i40e_dev_udp_tunnel_port_add(dev_, nullptr), -EINVAL);
	EXPECT_EQ(i40e_dev_udp_tunnel_port_del(dev_, &none), -EINVAL);
	ovx_eth_tunnel_filter_conf c = vxlan(5);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_TUNNEL, OVX_ETH_FILTER_NOP, &c), 0) << "VXLAN ports in use";
	for (unsigned i = 0; i < 16; i++) {
		// The port is read from the slot before the delete, which frees that slot.
		ovx_eth_udp_tunnel d{ad_->pf.vxlan_ports[i], OVX_TUNNEL_TYPE_VXLAN};
		ASSERT_EQ(i40e_dev_udp_tunnel_port_del(dev_, &d), 0);
	}
	// With no port left the flag goes too, and a further delete on the empty table is refused.
	EXPECT_FALSE(ad_->pf.flags & I40E_FLAG_VXLAN);
	EXPECT_EQ(i40e_dev_udp_tunnel_port_del(dev_, &none), -EINVAL);
}

TEST_F(I40eFilterCtrl, DispatchAndGlobalConfiguration)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	LogCapture log;
	// These types are refused with the same -EINVAL as a null record, so the log line, which
	// carries the type's number, shows that the dispatcher was the one to refuse.
	for (uint32_t type : {3u, 4u, 5u, 9u, 11u}) {
		EXPECT_EQ(ctrl(type, OVX_ETH_FILTER_ADD, nullptr), -EINVAL) << type;
		EXPECT_TRUE(log.has("Filter type (" + std::to_string(type) + ") not supported")) << type;
	}
	/* The flow director's control refuses a missing record. */
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_ADD, nullptr), -EINVAL);
	// NOP accepts a missing record, but not a missing device.
	EXPECT_EQ(i40e_dev_filter_ctrl(nullptr, OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_NOP, nullptr), -EINVAL);

	/* The GRE key length: 3 sets bit 31 of GL_PRS_FVBM(2) through the firmware. */
	ovx_eth_global_cfg g{};
	g.cfg_type = OVX_ETH_GLOBAL_CFG_TYPE_GRE_KEY_LEN;
	g.cfg.gre_key_len = 3;
	const unsigned writes = aq().count(R::opc::debug_write_reg);
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, &g), 0);
	// The registers are 4 bytes apart, so index 2 lies at offset 8.
	EXPECT_EQ(reg(R::GL_PRS_FVBM + 8), 0x80000000u);
	EXPECT_EQ(aq().count(R::opc::debug_write_reg), writes + 1);
	EXPECT_TRUE(log.has("support GRE key length setting"));
	/* Again: the register holds it already, nothing written, no warning. */
	LogCapture again;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, &g), 0);
	EXPECT_EQ(aq().count(R::opc::debug_write_reg), writes + 1);
	// A fresh capture is needed, as the first one still holds the messages of the real write.
	EXPECT_FALSE(again.has("Global register is changed"));
	// Length 4 clears bit 31 again, so 3 and 4 are told apart by that single bit.
	g.cfg.gre_key_len = 4;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, &g), 0);
	EXPECT_EQ(reg(R::GL_PRS_FVBM + 8), 0u);
	g.cfg.gre_key_len = 5;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, &g), -EINVAL);
	g.cfg_type = 2;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, &g), -EINVAL);
	// g is still unusable here, yet the code is -EIO and not -EINVAL: the operation is judged
	// before the record.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_ADD, &g), -EIO);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, nullptr), -EINVAL);

	/* A VF's MAC filter: no VF records on this PF. */
	ovx_eth_mac_filter m{};
	m.is_vf = 1;
	m.dst_id = 0;
	m.filter_type = OVX_MAC_PERFECT_MATCH;
	m.mac_addr[0] = 0x02;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_MACVLAN, OVX_ETH_FILTER_ADD, &m), -EINVAL);
	// Without is_vf the same record gets another code, I40E_NOT_SUPPORTED, as this control serves
	// only the filters of VFs.
	m.is_vf = 0;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_MACVLAN, OVX_ETH_FILTER_ADD, &m), I40E_NOT_SUPPORTED);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_MACVLAN, OVX_ETH_FILTER_NOP, nullptr), 0);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_MACVLAN, OVX_ETH_FILTER_GET, &m), -EIO);
	// The calls above ended in errors too, so this also checks that a failed request does not
	// leave the interrupt masked.
	EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu) << "interrupt 0 unmasked again";
}

TEST_F(I40eFilterCtrl, GreKeyLengthRefusedWithMultiDriver)
{
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::xl710_api15, true));
	ovx_eth_global_cfg g{};
	g.cfg_type = OVX_ETH_GLOBAL_CFG_TYPE_GRE_KEY_LEN;
	g.cfg.gre_key_len = 3;
	// The register is global to the controller, so with several drivers on it the change is
	// refused, and the register must keep its 0.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_NONE, OVX_ETH_FILTER_SET, &g), -ENOTSUP);
	EXPECT_EQ(reg(R::GL_PRS_FVBM + 8), 0u);
}

} // namespace
