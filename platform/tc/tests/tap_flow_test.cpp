/*
 * Tap flow rules as the filters the driver would have installed: real tap
 * interfaces in a network namespace of the test's own, the requests
 * answered by the traffic-control stand-in.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/pkt_cls.h>
#include <linux/pkt_sched.h>
#include <linux/tc_act/tc_mirred.h>
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "ovx_bus_vdev.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_flow.h"
#include "ovx_test_env.h"
#include "tap_flow.h"
#include "tc_model.h"
#include "test_netns.h"

using ovx::net_tap::tap_flow_handle_of;

namespace {

// Traffic-control handles carry the major number in the upper 16 bits and the minor in the lower,
// so these two are 1:0 and ffff:0. The filters below are told apart by which of the two is their
// parent.
constexpr uint32_t ROOT = 0x00010000u;
constexpr uint32_t INGRESS = 0xFFFF0000u;

/* A kernel tap interface the test owns (the remote of a port). */
int make_tap(const char *name)
{
	// A tap interface made without the persistent flag lives as long as its descriptor is open, so
	// the caller has to keep the returned fd for as long as the interface is needed.
	int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
	if (fd < 0)
		return -1;
	struct ifreq ifr = {};
	snprintf(ifr.ifr_name, IFNAMSIZ, "%s", name);
	// IFF_NO_PI leaves out the packet-information header, so frames pass through the descriptor as
	// bare Ethernet.
	ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
	if (ioctl(fd, TUNSETIFF, &ifr) < 0) {
		close(fd);
		return -1;
	}
	return fd;
}

// Fixture that puts the model in place before a port exists. The order in SetUp matters: the
// namespace comes before the interfaces made in it, and the model before the first probe, because
// the disciplines a probe sets up are looked up in it. Tests add ports through port(), and
// TearDown removes them.
class TapFlow : public ::testing::Test {
protected:
	void SetUp() override
	{
		// GoogleTest does not run the test body after a skip or a fatal failure in SetUp, but it
		// still runs TearDown. That is why model and remote_fd have initial values TearDown can
		// recognise.
		if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
			GTEST_SKIP() << "needs root and /dev/net/tun (network namespace, tap interfaces)";
		ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(128);
		ASSERT_GE(args.init(), 0);
		model = tc_model_create();
		ASSERT_NE(model, nullptr);
		ASSERT_EQ(tc_model_install(model), 0);
	}
	void TearDown() override
	{
		// Ports go first, while the model can still answer the requests their removal causes. The
		// malformed and open-socket counts are read after that, so they cover the removal too, and
		// the remote's descriptor is closed last, so its interface outlives the port that refers
		// to it.
		for (const std::string &n : vdevs)
			ovx_vdev_uninit(n.c_str());
		if (model != nullptr) {
			EXPECT_EQ(tc_model_malformed(model), 0u) << "the driver sent a malformed request";
			EXPECT_EQ(tc_model_open_sockets(model), 0u) << "request sockets left open";
			tc_model_destroy(model);
		}
		if (remote_fd >= 0)
			close(remote_fd);
	}

	/* Probes a tap port and configures it with nb_rx receive queues. */
	uint16_t port(const char *vdev, const char *args, uint16_t nb_rx = 2)
	{
		// The EXPECT form is used because the ASSERT macros return without a value and cannot
		// stand in a function that returns the port id.
		EXPECT_EQ(ovx_vdev_init(vdev, args), 0) << args;
		vdevs.push_back(vdev);
		// Starts outside the valid port range, so a failed lookup does not leave the id of another
		// port behind.
		uint16_t id = OVX_MAX_ETHPORTS;
		EXPECT_EQ(ovx_eth_dev_get_port_by_name(vdev, &id), 0);
		struct ovx_eth_conf conf = {};
		// Receive and transmit queues get the same count. With the default of 2 the queue indexes
		// are 0 and 1, which makes queue 1 in Dns53 the last valid target and queue 2 in
		// RefusedRules the first invalid one.
		EXPECT_EQ(ovx_eth_dev_configure(id, nb_rx, nb_rx, &conf), 0);
		return id;
	}
	// Gives 0 when no interface has the name, which is why tests check the index against 0.
	uint32_t ifindex(const char *name) { return if_nametoindex(name); }

	struct tc_model *model = nullptr;
	std::vector<std::string> vdevs;
	int remote_fd = -1;
};

/* ETH / IPV4 / UDP dst 53 (source port not matched) -> QUEUE 1 */
struct Dns53 {
	// pattern and actions hold pointers to udp, udp_mask and queue of this same object. A copy
	// would still point into the original, so use the object in place and keep it alive during the
	// calls that read it.
	struct ovx_flow_item_udp udp = {}, udp_mask = {};
	struct ovx_flow_item pattern[4];
	struct ovx_flow_action_queue queue = {1};
	struct ovx_flow_action actions[2];
	// The group comes first and the priority second; tests change the priority between creations
	// to get rules with different priority words.
	struct ovx_flow_attr attr = {0, 0, 1, 0, 0};

	Dns53()
	{
		udp.hdr.dst_port = htons(53);
		// All bits set reads the same in either byte order, so no htons is needed. The source port
		// mask stays zero, which keeps the source port out of the filter.
		udp_mask.hdr.dst_port = 0xffff;
		// The ETH and IPV4 items carry no values of their own. They still matter: the filter's
		// Ethernet type and IP protocol keys come from the kinds of item in the chain.
		pattern[0] = {OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr};
		pattern[1] = {OVX_FLOW_ITEM_TYPE_IPV4, nullptr, nullptr, nullptr};
		pattern[2] = {OVX_FLOW_ITEM_TYPE_UDP, &udp, nullptr, &udp_mask};
		pattern[3] = {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr};
		actions[0] = {OVX_FLOW_ACTION_TYPE_QUEUE, &queue};
		actions[1] = {OVX_FLOW_ACTION_TYPE_END, nullptr};
	}
};

// Follows two rules from the flow API to the filters the model holds, a queue rule and a drop
// rule, then removes them, one of them after its filter has already gone.
TEST_F(TapFlow, QueueRuleBecomesFlowerFilter)
{
	uint16_t p = port("net_tap_fq", "iface=ftapq");
	uint32_t tap = ifindex("ftapq");
	ASSERT_NE(tap, 0u);
	// The lookup is asserted before its result is dereferenced on the next line; the same pattern
	// guards the filter and action lookups further down.
	ASSERT_NE(tc_model_qdisc_find(model, tap, ROOT), nullptr) << "multiq root discipline";
	EXPECT_STREQ(tc_model_qdisc_find(model, tap, ROOT)->kind, "multiq");
	ASSERT_NE(tc_model_qdisc_find(model, tap, INGRESS), nullptr);

	Dns53 r;
	struct ovx_flow_error err = {};
	EXPECT_EQ(ovx_flow_validate(p, &r.attr, r.pattern, r.actions, &err), 0);
	struct ovx_flow *f = ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err);
	ASSERT_NE(f, nullptr) << (err.message ? err.message : "");
	ASSERT_EQ(tc_model_filter_count(model, tap), 1u);
	const tc_model_filter *flt = tc_model_filter_at(model, tap, 0);
	EXPECT_STREQ(flt->kind, "flower");
	EXPECT_EQ(flt->parent, ROOT);
	// For priority 0 in group 0 the word is (0 + 1) | 0 << 12 = 1. The added one keeps it from
	// being 0, which the kernel takes as a request to choose a priority itself.
	EXPECT_EQ(flt->prio, 1u) << "(priority + 1) | group << 12";
	// 0x0003 is ETH_P_ALL. The ETH item names no type, so the filter is offered all protocols and
	// the narrowing to IPv4 is left to the eth_type key below.
	EXPECT_EQ(flt->protocol, 0x0003);
	EXPECT_EQ(flt->handle, tap_flow_handle_of(f));
	const tc_model_flower_key &k = flt->key;
	// Compared for equality, not as a subset, so a key the rule did not ask for, such as a source
	// port or an address, would fail here.
	EXPECT_EQ(k.present, unsigned(TC_MODEL_KEY_ETH_TYPE | TC_MODEL_KEY_IP_PROTO | TC_MODEL_KEY_UDP_DST));
	EXPECT_EQ(k.eth_type, 0x0800);
	EXPECT_EQ(k.ip_proto, 17);
	EXPECT_EQ(k.l4_dst, 53);
	ASSERT_EQ(flt->nb_actions, 1u);
	EXPECT_STREQ(flt->actions[0].kind, "skbedit");
	// skbedit writes the queue number into the packet's queue mapping, which the multiq root
	// discipline uses to pick the band. PIPE passes the packet on to whatever action follows
	// instead of ending with a verdict.
	EXPECT_EQ(flt->actions[0].code, TC_ACT_PIPE);
	ASSERT_TRUE(flt->actions[0].has_queue_mapping);
	EXPECT_EQ(flt->actions[0].queue_mapping, 1);

	// A second rule in group 2, priority 7, IPv4 addresses, TCP source, drop.
	struct ovx_flow_item_ipv4 ip = {};
	ip.hdr.src_addr = htonl(0x0a000001);
	ip.hdr.dst_addr = htonl(0x0a000002);
	// Starts from the default mask and narrows the destination to its upper 24 bits; the source
	// keeps its full 32-bit mask, as the checks below show.
	struct ovx_flow_item_ipv4 ipmask = ovx_flow_item_ipv4_mask;
	ipmask.hdr.dst_addr = htonl(0xffffff00);
	struct ovx_flow_item_tcp tcp = {};
	tcp.hdr.src_port = htons(8080);
	// The VOID item must be skipped without breaking the ETH, IPV4, TCP chain. TCP has no mask of
	// its own, so the default mask applies and the destination port takes part although it was
	// left at zero.
	struct ovx_flow_item pat[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
				      {OVX_FLOW_ITEM_TYPE_VOID, nullptr, nullptr, nullptr},
				      {OVX_FLOW_ITEM_TYPE_IPV4, &ip, nullptr, &ipmask},
				      {OVX_FLOW_ITEM_TYPE_TCP, &tcp, nullptr, nullptr},
				      {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	struct ovx_flow_action drop[] = {{OVX_FLOW_ACTION_TYPE_DROP, nullptr}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	struct ovx_flow_attr attr2 = {2, 7, 1, 0, 0};
	struct ovx_flow *f2 = ovx_flow_create(p, &attr2, pat, drop, &err);
	ASSERT_NE(f2, nullptr) << (err.message ? err.message : "");
	// Group 2 with priority 7 gives (7 + 1) | 2 << 12 = 0x2008. The lookup uses word and handle
	// together because the first rule's filter has the same parent.
	flt = tc_model_filter_find(model, tap, ROOT, 8 | (2 << 12), tap_flow_handle_of(f2));
	ASSERT_NE(flt, nullptr);
	EXPECT_EQ(flt->key.ipv4_src, 0x0a000001u);
	EXPECT_EQ(flt->key.ipv4_src_mask, 0xffffffffu);
	// The destination is kept as given, with its last byte not cleared by the mask; value and mask
	// are separate keys.
	EXPECT_EQ(flt->key.ipv4_dst, 0x0a000002u);
	EXPECT_EQ(flt->key.ipv4_dst_mask, 0xffffff00u);
	EXPECT_EQ(flt->key.ip_proto, 6);
	EXPECT_TRUE(flt->key.present & TC_MODEL_KEY_TCP_SRC);
	EXPECT_EQ(flt->key.l4_src, 8080);
	EXPECT_TRUE(flt->key.present & TC_MODEL_KEY_TCP_DST) << "the default mask matches the zero port exactly";
	EXPECT_EQ(flt->key.l4_dst, 0);
	ASSERT_EQ(flt->nb_actions, 1u);
	EXPECT_STREQ(flt->actions[0].kind, "gact");
	EXPECT_EQ(flt->actions[0].code, TC_ACT_SHOT);

	EXPECT_EQ(ovx_flow_destroy(p, f, &err), 0);
	EXPECT_EQ(tc_model_filter_count(model, tap), 1u);
	// The kernel dropped the other filter already: removing the rule still works.
	ASSERT_EQ(tc_model_filter_drop(model, tap, ROOT, 8 | (2 << 12), tap_flow_handle_of(f2)), 0);
	EXPECT_EQ(ovx_flow_destroy(p, f2, &err), 0);
	EXPECT_EQ(ovx_flow_flush(p, &err), 0) << "nothing left";
}

// Splits a VLAN tag into the keys a filter has for it. The top three bits are the priority and the
// low twelve the VLAN id: 0x2064 gives priority 1 and id 0x064, while 0x0FFF gives priority 0 and
// id 0xFFF. A zero priority leaves its key out altogether, so the second case expects the id key
// alone.
TEST_F(TapFlow, VlanKeys)
{
	uint16_t p = port("net_tap_fv", "iface=ftapv");
	uint32_t tap = ifindex("ftapv");
	struct Case {
		uint16_t tci;
		uint32_t present;
		uint8_t prio;
		uint16_t vid;
	} cases[] = {
		{0x2064, TC_MODEL_KEY_VLAN_PRIO | TC_MODEL_KEY_VLAN_ID, 1, 0x064},
		{0x0FFF, TC_MODEL_KEY_VLAN_ID, 0, 0xFFF},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.tci);
		struct ovx_flow_item_vlan vlan = {0, htons(c.tci)};
		struct ovx_flow_item pat[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
					      {OVX_FLOW_ITEM_TYPE_VLAN, &vlan, nullptr, nullptr},
					      {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
		struct ovx_flow_attr attr = {0, 3, 1, 0, 0};
		struct ovx_flow_error err = {};
		// A null action list is accepted here, unlike an unsupported action, and yields a filter
		// without actions.
		struct ovx_flow *f = ovx_flow_create(p, &attr, pat, nullptr, &err);
		ASSERT_NE(f, nullptr) << (err.message ? err.message : "");
		// Priority 3 in group 0 becomes word 4.
		const tc_model_filter *flt = tc_model_filter_find(model, tap, ROOT, 4, tap_flow_handle_of(f));
		ASSERT_NE(flt, nullptr);
		// With a VLAN item the filter's protocol is the VLAN type, not the catch-all value seen
		// for the plain Ethernet pattern.
		EXPECT_EQ(flt->protocol, 0x8100);
		EXPECT_EQ(flt->key.eth_type, 0x8100);
		EXPECT_EQ(flt->key.vlan_eth_type, 0x0003) << "no inner type known";
		EXPECT_EQ(flt->key.present & (TC_MODEL_KEY_VLAN_PRIO | TC_MODEL_KEY_VLAN_ID), c.present);
		EXPECT_EQ(flt->key.vlan_prio, c.prio);
		EXPECT_EQ(flt->key.vlan_id, c.vid);
		EXPECT_EQ(flt->nb_actions, 0u) << "a rule without actions is a filter without action";
		// Both cases use the same priority, so the first rule is removed before the second is
		// made.
		EXPECT_EQ(ovx_flow_destroy(p, f, &err), 0);
	}
}

// Sorts refusals by where they happen: those validate already reports, and those that pass
// validate and fail at create. In both groups create returns null, and the filter count at the end
// shows that nothing was left installed.
TEST_F(TapFlow, RefusedRules)
{
	uint16_t p = port("net_tap_fr", "iface=ftapr");
	uint32_t tap = ifindex("ftapr");
	Dns53 base;
	struct ovx_flow_action_queue q2 = {2};
	struct ovx_flow_action queue2[] = {{OVX_FLOW_ACTION_TYPE_QUEUE, &q2}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	// Either action is fine alone; it is the second one that makes the list unacceptable.
	struct ovx_flow_action two[] = {{OVX_FLOW_ACTION_TYPE_DROP, nullptr},
					{OVX_FLOW_ACTION_TYPE_QUEUE, &base.queue},
					{OVX_FLOW_ACTION_TYPE_END, nullptr}};
	struct ovx_flow_action mark[] = {{OVX_FLOW_ACTION_TYPE_MARK, nullptr}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	struct ovx_flow_item ipv4_first[] = {{OVX_FLOW_ITEM_TYPE_IPV4, nullptr, nullptr, nullptr},
					     {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	struct ovx_flow_item eth_tcp[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
					  {OVX_FLOW_ITEM_TYPE_TCP, nullptr, nullptr, nullptr},
					  {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	struct ovx_flow_item_ipv4 ttl = {};
	// The value sits in a field no filter key is made for. It has to be refused, since dropping it
	// silently would make the rule match more packets than asked.
	ttl.hdr.time_to_live = 9;
	struct ovx_flow_item ttl_match[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
					    {OVX_FLOW_ITEM_TYPE_IPV4, &ttl, nullptr, nullptr},
					    {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	// These become the lower and upper end of a range, ports 10 to 20, through the item's third
	// member. The exact-match keys cannot express that.
	struct ovx_flow_item_udp lo = {}, hi = {};
	lo.hdr.dst_port = htons(10);
	hi.hdr.dst_port = htons(20);
	struct ovx_flow_item range[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
					{OVX_FLOW_ITEM_TYPE_IPV4, nullptr, nullptr, nullptr},
					{OVX_FLOW_ITEM_TYPE_UDP, &lo, &hi, nullptr},
					{OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	// One step past the limits. The group has the four bits above bit 12, so 15 is the largest.
	// Priority 4095 would become 4096 = 0x1000 after the added one and spill into the group's
	// bits.
	struct ovx_flow_attr g16 = {16, 0, 1, 0, 0}, p4095 = {0, 4095, 1, 0, 0};

	// code is a positive errno: validate returns it negated, while create returns null and puts it
	// in ovx_errno.
	struct Case {
		const char *name;
		const struct ovx_flow_attr *attr;
		const struct ovx_flow_item *pattern;
		const struct ovx_flow_action *actions;
		int code;
		uint32_t type;
		const char *message;
	} cases[] = {
		{"queue beyond rx queues", &base.attr, base.pattern, queue2, 95, OVX_FLOW_ERROR_TYPE_ACTION,
		 "action not supported"},
		{"two actions", &base.attr, base.pattern, two, 95, OVX_FLOW_ERROR_TYPE_ACTION, "action not supported"},
		{"unknown action", &base.attr, base.pattern, mark, 95, OVX_FLOW_ERROR_TYPE_ACTION,
		 "action not supported"},
		{"ipv4 first", &base.attr, ipv4_first, base.actions, 95, OVX_FLOW_ERROR_TYPE_ITEM,
		 "item not supported"},
		{"eth then tcp", &base.attr, eth_tcp, base.actions, 95, OVX_FLOW_ERROR_TYPE_ITEM,
		 "item not supported"},
		{"unmatchable field", &base.attr, ttl_match, base.actions, 95, OVX_FLOW_ERROR_TYPE_ITEM,
		 "item not supported"},
		{"port range", &base.attr, range, base.actions, 95, OVX_FLOW_ERROR_TYPE_ITEM, "item not supported"},
		{"group 16", &g16, base.pattern, base.actions, 22, OVX_FLOW_ERROR_TYPE_ATTR_GROUP,
		 "group value too big: cannot exceed 15"},
		{"priority 4095", &p4095, base.pattern, base.actions, 22, OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY,
		 "priority value too big"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		struct ovx_flow_error err = {};
		EXPECT_EQ(ovx_flow_validate(p, c.attr, c.pattern, c.actions, &err), -c.code);
		EXPECT_EQ(err.type, c.type);
		EXPECT_STREQ(err.message, c.message);
		// Cleared so that the checks after create see what create reported and not what validate
		// left behind.
		err = {};
		ovx_errno = 0;
		EXPECT_EQ(ovx_flow_create(p, c.attr, c.pattern, c.actions, &err), nullptr);
		EXPECT_EQ(ovx_errno, c.code);
		EXPECT_STREQ(err.message, c.message);
	}

	// Accepted by validate (the mask is one a filter can hold), refused by
	// the conversion at create.
	struct ovx_flow_item_udp half = {};
	// A mask over half of the source port. The filter matches a port in full or not at all.
	half.hdr.src_port = htons(0x00FF);
	struct ovx_flow_item_udp any_udp = {};
	struct ovx_flow_item half_mask[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
					    {OVX_FLOW_ITEM_TYPE_IPV4, nullptr, nullptr, nullptr},
					    {OVX_FLOW_ITEM_TYPE_UDP, &any_udp, nullptr, &half},
					    {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	struct ovx_flow_item_eth v6 = {}, full = ovx_flow_item_eth_mask;
	// The Ethernet item demands the IPv6 type with a full mask, and the IPV4 item after it demands
	// another one. Each item is valid alone; the conflict shows when the chain is converted.
	v6.type = htons(0x86DD);
	full.type = 0xffff;
	struct ovx_flow_item v6_then_v4[] = {{OVX_FLOW_ITEM_TYPE_ETH, &v6, nullptr, &full},
					     {OVX_FLOW_ITEM_TYPE_IPV4, nullptr, nullptr, nullptr},
					     {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	// The word would be (4088 + 1) | 15 << 12 = 0xFFF9. Group and priority are each within their
	// limits, so validate accepts them and the refusal comes at create.
	struct ovx_flow_attr g15 = {15, 4088, 1, 0, 0};
	for (const struct ovx_flow_item *pat : {half_mask, v6_then_v4}) {
		struct ovx_flow_error err = {};
		EXPECT_EQ(ovx_flow_validate(p, &base.attr, pat, base.actions, &err), 0);
		EXPECT_EQ(ovx_flow_create(p, &base.attr, pat, base.actions, &err), nullptr);
		EXPECT_EQ(err.type, unsigned(OVX_FLOW_ERROR_TYPE_ITEM));
		// The error must point at the very item in the caller's array: index 2 is the UDP item
		// with the half mask, index 1 the IPV4 item that contradicts the type before it.
		EXPECT_EQ(err.cause, &pat[pat == half_mask ? 2 : 1]);
	}
	struct ovx_flow_error err = {};
	EXPECT_EQ(ovx_flow_validate(p, &g15, base.pattern, base.actions, &err), 0);
	EXPECT_EQ(ovx_flow_create(p, &g15, base.pattern, base.actions, &err), nullptr) << "implicit rules' range";
	EXPECT_EQ(ovx_errno, 95);
	EXPECT_EQ(err.type, unsigned(OVX_FLOW_ERROR_TYPE_ATTR_PRIORITY));
	// A port without a remote has no implicit filters at this point, so the expected count is
	// exactly zero.
	EXPECT_EQ(tc_model_filter_count(model, tap), 0u) << "no refused rule reached the kernel";

	struct ovx_flow_error qerr = {};
	EXPECT_EQ(ovx_flow_query(p, nullptr, OVX_FLOW_ACTION_TYPE_COUNT, nullptr, &qerr), -ENOSYS) << "no query slot";
	EXPECT_EQ(ovx_eth_dev_filter_ctrl(p, OVX_ETH_FILTER_FDIR, OVX_ETH_FILTER_GET, nullptr), -EINVAL);
	EXPECT_EQ(ovx_eth_dev_filter_ctrl(p, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_ADD, nullptr), -EINVAL);
}

// Injects a kernel refusal first on adding a filter and then on deleting one, and checks both the
// reported error and what the port still keeps.
TEST_F(TapFlow, KernelWithoutFlowerRefusesAndKeepsNothing)
{
	uint16_t p = port("net_tap_fk", "iface=ftapk");
	uint32_t tap = ifindex("ftapk");
	Dns53 r;
	// Armed after the port is set up, so it hits the rule's own filter, and for one request, so
	// the second creation below succeeds.
	tc_model_fail_next(model, RTM_NEWTFILTER, EOPNOTSUPP, 1);
	struct ovx_flow_error err = {};
	ovx_errno = 0;
	EXPECT_EQ(ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err), nullptr);
	// 17 is EEXIST. The driver reports this for a refused filter whatever the kernel answered;
	// here the answer was EOPNOTSUPP.
	EXPECT_EQ(ovx_errno, 17);
	EXPECT_EQ(err.type, unsigned(OVX_FLOW_ERROR_TYPE_HANDLE));
	EXPECT_STREQ(err.message, "overlapping rules or Kernel too old for flower support");
	EXPECT_EQ(tc_model_filter_count(model, tap), 0u);
	EXPECT_EQ(ovx_flow_flush(p, &err), 0) << "the refused rule is in no list";

	// A deletion the kernel refuses (not ENOENT) is reported with its errno.
	struct ovx_flow *f = ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err);
	ASSERT_NE(f, nullptr);
	tc_model_fail_next(model, RTM_DELTFILTER, EPERM, 1);
	// The injected EPERM has the value 1, so passing it through would look like a bare -1. The
	// flush returns ENOTSUP instead.
	EXPECT_EQ(ovx_flow_flush(p, &err), -ENOTSUP) << "an errno, not -1";
	EXPECT_STREQ(err.message, "couldn't receive kernel ack to our request");
}

// Shows that rules belong to the port they were made on, for flushing and for destroying a single
// rule.
TEST_F(TapFlow, FlushRemovesOnlyThePortsOwn)
{
	uint16_t a = port("net_tap_fa", "iface=ftapa");
	uint16_t b = port("net_tap_fb", "iface=ftapb");
	uint32_t ta = ifindex("ftapa"), tb = ifindex("ftapb");
	Dns53 r;
	struct ovx_flow_error err = {};
	ASSERT_NE(ovx_flow_create(a, &r.attr, r.pattern, r.actions, &err), nullptr);
	// Changing the priority of the shared description gives a second rule, with word 6 beside word
	// 1. The last value also applies to the rule made on the other port.
	r.attr.priority = 5;
	ASSERT_NE(ovx_flow_create(a, &r.attr, r.pattern, r.actions, &err), nullptr);
	ASSERT_NE(ovx_flow_create(b, &r.attr, r.pattern, r.actions, &err), nullptr);
	ASSERT_EQ(tc_model_filter_count(model, ta), 2u);
	EXPECT_EQ(ovx_flow_flush(a, &err), 0);
	EXPECT_EQ(tc_model_filter_count(model, ta), 0u);
	EXPECT_EQ(tc_model_filter_count(model, tb), 1u) << "the other port's rule stays";

	// A rule handle of another port is not this port's to remove.
	r.attr.priority = 6;
	struct ovx_flow *fb = ovx_flow_create(b, &r.attr, r.pattern, r.actions, &err);
	ASSERT_NE(fb, nullptr);
	EXPECT_EQ(ovx_flow_destroy(a, fb, &err), -EINVAL);
	// The two rules are the one that survived the flush and the one whose removal through the
	// wrong port was just refused.
	EXPECT_EQ(tc_model_filter_count(model, tb), 2u);
}

// Extends the fixture with a port that has a remote interface. The remote must exist and hold its
// old discipline before the probe, because the probe is what clears that discipline and installs
// the implicit filters the tests examine.
class TapFlowRemote : public TapFlow {
protected:
	void SetUp() override
	{
		TapFlow::SetUp();
		// A skip or failed assertion in the base SetUp returns from that function alone, so it has
		// to be checked here before going on without a model.
		if (IsSkipped() || HasFatalFailure())
			return;
		remote_fd = make_tap("frem0");
		ASSERT_GE(remote_fd, 0) << strerror(errno);
		remote = ifindex("frem0");
		// The remote has a discipline of its own (flushed at probe), and
		// another interface has one that must survive the flush.
		ASSERT_EQ(tc_model_add_qdisc(model, remote, ROOT, TC_H_ROOT, "multiq"), 0);
		// Index 999 is just a number to the model; no interface is created for it here. It catches
		// a flush that ignores which interface a dumped discipline belongs to.
		ASSERT_EQ(tc_model_add_qdisc(model, 999, ROOT, TC_H_ROOT, "multiq"), 0);
		// Set before the probe, since that is when the driver reads the existing disciplines back.
		tc_model_split_dumps(model, 1);
		p = port("net_tap_fm", "iface=ftapm,remote=frem0");
		tap = ifindex("ftapm");
	}

	/* The filter of the implicit rule with priority word P, or null. */
	const tc_model_filter *implicit(uint32_t ifx, uint16_t prio) const
	{
		// The loop ends when the model returns null past the last filter. The first match wins,
		// and the parent is not compared.
		for (size_t i = 0; const tc_model_filter *f = tc_model_filter_at(model, ifx, i); i++)
			if (f->prio == prio)
				return f;
		return nullptr;
	}
	// Counts duplicates that implicit() would hide. On the tap, word 1 covers both the TX mirror
	// on ingress and a group 0, priority 0 rule on the root, so tests expect different counts
	// depending on whether such a rule exists.
	size_t count_prio(uint32_t ifx, uint16_t prio) const
	{
		size_t n = 0;
		for (size_t i = 0; const tc_model_filter *f = tc_model_filter_at(model, ifx, i); i++)
			n += f->prio == prio;
		return n;
	}

	uint16_t p = 0;
	uint32_t tap = 0, remote = 0;
};

// Checks what the probe installed on both interfaces, then that a user rule gets a second filter
// on the remote and loses it again on destroy.
TEST_F(TapFlowRemote, ImplicitRulesAndRemoteDuplicate)
{
	ASSERT_NE(tap, 0u);
	EXPECT_NE(tc_model_qdisc_find(model, 999, ROOT), nullptr) << "another interface's discipline";
	EXPECT_EQ(tc_model_qdisc_find(model, remote, ROOT), nullptr) << "the remote's old discipline went";
	ASSERT_NE(tc_model_qdisc_find(model, remote, INGRESS), nullptr);

	// Frames written to a tap's descriptor enter the kernel as received on that interface. A
	// mirror on the tap's ingress therefore carries the port's transmitted packets out to the
	// remote.
	const tc_model_filter *tx = implicit(tap, 0x0001);
	ASSERT_NE(tx, nullptr) << "TX mirror";
	EXPECT_EQ(tx->parent, INGRESS);
	ASSERT_EQ(tx->nb_actions, 1u);
	EXPECT_STREQ(tx->actions[0].kind, "mirred");
	EXPECT_EQ(tx->actions[0].eaction, TCA_EGRESS_MIRROR);
	EXPECT_EQ(tx->actions[0].code, TC_ACT_PIPE);
	EXPECT_EQ(tx->actions[0].target_ifindex, remote);

	// What the remote hands over to the tap: frames for the port's MAC are redirected, while
	// broadcast (first byte 0xff) and IPv6 multicast (first byte 0x33) are mirrored. The zero in
	// the first entry is not compared, since the MAC is read from the port.
	struct Expect {
		uint16_t prio;
		int eaction;
		uint8_t dst0;
	} remote_rules[] = {{0xFFFA, TCA_EGRESS_REDIR, 0}, {0xFFFD, TCA_EGRESS_MIRROR, 0xff},
			    {0xFFFE, TCA_EGRESS_MIRROR, 0x33}};
	struct ovx_ether_addr mac;
	ovx_eth_macaddr_get(p, &mac);
	for (const Expect &e : remote_rules) {
		SCOPED_TRACE(e.prio);
		const tc_model_filter *f = implicit(remote, e.prio);
		ASSERT_NE(f, nullptr);
		EXPECT_EQ(f->parent, INGRESS);
		ASSERT_EQ(f->nb_actions, 1u);
		EXPECT_EQ(f->actions[0].eaction, e.eaction);
		// A redirected packet is consumed, hence STOLEN. A mirrored one is a copy, so the original
		// goes on with PIPE.
		EXPECT_EQ(f->actions[0].code, e.eaction == TCA_EGRESS_REDIR ? TC_ACT_STOLEN : TC_ACT_PIPE);
		EXPECT_EQ(f->actions[0].target_ifindex, tap);
		ASSERT_TRUE(f->key.present & TC_MODEL_KEY_ETH_DST);
		EXPECT_EQ(f->key.eth_dst[0], e.prio == 0xFFFA ? mac.addr_bytes[0] : e.dst0);
		if (e.prio == 0xFFFA) {
			EXPECT_EQ(memcmp(f->key.eth_dst, mac.addr_bytes, 6), 0) << "the port's (the remote's) MAC";
		}
	}

	Dns53 r;
	struct ovx_flow_error err = {};
	struct ovx_flow *f = ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err);
	ASSERT_NE(f, nullptr) << (err.message ? err.message : "");
	// The implicit filters on the remote use words from 0xFFFA up, so word 1 there can be nothing
	// but the duplicate of the priority 0 rule.
	const tc_model_filter *dup = implicit(remote, 1);
	ASSERT_NE(dup, nullptr) << "duplicate on the remote's ingress";
	EXPECT_EQ(dup->parent, INGRESS);
	EXPECT_EQ(dup->key.l4_dst, 53);
	EXPECT_EQ(dup->key.eth_type, 0x0800);
	ASSERT_EQ(dup->nb_actions, 1u);
	EXPECT_STREQ(dup->actions[0].kind, "mirred") << "given actions are ignored";
	EXPECT_EQ(dup->actions[0].eaction, TCA_EGRESS_REDIR);
	EXPECT_EQ(dup->actions[0].target_ifindex, tap);
	EXPECT_NE(implicit(tap, 1), nullptr) << "and the rule itself on the tap";

	EXPECT_EQ(ovx_flow_destroy(p, f, &err), 0);
	EXPECT_EQ(implicit(remote, 1), nullptr) << "the duplicate goes with it";
	EXPECT_EQ(count_prio(tap, 1), 1u) << "only the TX mirror (priority word 1, ingress) is left";
}

// Covers the two halfway states of a rule that needs a filter on each interface: the second
// insertion fails, and later the first deletion fails.
TEST_F(TapFlowRemote, RemoteDuplicateRefusedUndoesTheRule)
{
	Dns53 r;
	struct ovx_flow_error err = {};
	// Taken after the probe, so the implicit filters are part of the baseline the later counts are
	// compared with.
	size_t on_tap = tc_model_filter_count(model, tap), on_remote = tc_model_filter_count(model, remote);
	tc_model_fail_nth(model, RTM_NEWTFILTER, EEXIST, 2); // the local filter goes in, the duplicate does not
	ovx_errno = 0;
	EXPECT_EQ(ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err), nullptr);
	// 12 is ENOMEM, not the 17 reported when the local filter itself is refused; the message is
	// the same for both.
	EXPECT_EQ(ovx_errno, 12);
	EXPECT_EQ(err.type, unsigned(OVX_FLOW_ERROR_TYPE_HANDLE));
	EXPECT_STREQ(err.message, "overlapping rules or Kernel too old for flower support");
	EXPECT_EQ(tc_model_filter_count(model, tap), on_tap) << "the local filter was taken out again";
	EXPECT_EQ(tc_model_filter_count(model, remote), on_remote);
	EXPECT_EQ(ovx_flow_flush(p, &err), 0);

	// The kernel refuses to delete the local filter: the duplicate on the
	// remote must still go, its record being freed with the rule's.
	struct ovx_flow *f = ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err);
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(tc_model_filter_count(model, remote), on_remote + 1);
	// The first deletion request is the local filter's, so the duplicate's request comes second
	// and is answered normally.
	tc_model_fail_nth(model, RTM_DELTFILTER, EPERM, 1);
	EXPECT_EQ(ovx_flow_destroy(p, f, &err), -ENOTSUP);
	EXPECT_STREQ(err.message, "couldn't receive kernel ack to our request");
	EXPECT_EQ(tc_model_filter_count(model, remote), on_remote) << "no redirection left behind";
}

// Isolation takes away the filters that feed the remote's traffic to the tap and changes the
// verdict of the catch-all on the tap; switching it off must bring back exactly one of each.
TEST_F(TapFlowRemote, IsolateSwapsImplicitRules)
{
	// Adds a fourth filter on the remote, word 0xFFFB, so that the switch also has a
	// mode-dependent rule to remove and restore.
	ovx_eth_promiscuous_enable(p);
	ASSERT_NE(implicit(remote, 0xFFFB), nullptr) << "promiscuous mirror";
	struct ovx_flow_error err = {};
	ASSERT_EQ(ovx_flow_isolate(p, 1, &err), 0);
	for (uint16_t prio : {0xFFFBu, 0xFFFEu, 0xFFFDu, 0xFFFAu})
		EXPECT_EQ(implicit(remote, prio), nullptr) << std::hex << prio;
	EXPECT_NE(implicit(tap, 0x0001), nullptr) << "the TX mirror stays";
	// Lower priority words are tried first, so at 0xFFFF this filter sees a packet after the
	// user's rules had their chance. While isolated, it drops whatever they left.
	const tc_model_filter *iso = implicit(tap, 0xFFFF);
	ASSERT_NE(iso, nullptr);
	EXPECT_EQ(iso->handle, 1u);
	EXPECT_EQ(iso->parent, ROOT);
	ASSERT_EQ(iso->nb_actions, 1u);
	EXPECT_EQ(iso->actions[0].code, TC_ACT_SHOT);

	ASSERT_EQ(ovx_flow_isolate(p, 0, &err), 0);
	iso = implicit(tap, 0xFFFF);
	ASSERT_NE(iso, nullptr);
	// UNSPEC gives no verdict of its own, so the packet is handled as if the filter had not
	// matched.
	EXPECT_EQ(iso->actions[0].code, TC_ACT_UNSPEC) << "replaced by the passing one";
	EXPECT_EQ(count_prio(tap, 0xFFFF), 1u);
	EXPECT_EQ(count_prio(tap, 0x0001), 1u) << "one TX mirror, not two";
	for (uint16_t prio : {0xFFFBu, 0xFFFEu, 0xFFFDu, 0xFFFAu})
		EXPECT_EQ(count_prio(remote, prio), 1u) << std::hex << prio;

	// Toggling again leaves no stale records: close flushes both lists and
	// every filter the port made goes.
	ASSERT_EQ(ovx_flow_isolate(p, 1, &err), 0);
	ASSERT_EQ(ovx_flow_isolate(p, 0, &err), 0);
	// Closed here and not left to TearDown, because the counts have to be read while the model
	// still exists.
	ovx_eth_dev_close(p);
	EXPECT_EQ(tc_model_filter_count(model, tap), 0u);
	EXPECT_EQ(tc_model_filter_count(model, remote), 0u);
}

} // namespace

namespace {

/* The same port against the machine's own kernel, which lacks the root
 * discipline and the classifier the rules need: creation is refused with
 * the driver's message and nothing stays in the port's lists. */
TEST(TapFlowKernel, RuleRefusedWithoutFlowerSupport)
{
	// The fixture is not used, since it would install the model; the namespace and environment
	// setup is therefore repeated here, and the requests go to the running kernel.
	if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
		GTEST_SKIP() << "needs root and /dev/net/tun (network namespace, tap interfaces)";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128);
	ASSERT_GE(args.init(), 0);
	ASSERT_EQ(ovx_vdev_init("net_tap_fz", "iface=ftapz"), 0);
	uint16_t p = OVX_MAX_ETHPORTS;
	ASSERT_EQ(ovx_eth_dev_get_port_by_name("net_tap_fz", &p), 0);
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(p, 2, 2, &conf), 0);

	Dns53 r;
	struct ovx_flow_error err = {};
	EXPECT_EQ(ovx_flow_validate(p, &r.attr, r.pattern, r.actions, &err), 0) << "checking needs no kernel";
	struct ovx_flow *f = ovx_flow_create(p, &r.attr, r.pattern, r.actions, &err);
	// Which branch runs depends on the kernel's modules, so both outcomes are accepted, but a
	// refusal has to carry the same errno, message and type as in the model test.
	if (f != nullptr) {
		EXPECT_EQ(ovx_flow_destroy(p, f, &err), 0) << "this kernel has the modules after all";
	} else {
		EXPECT_EQ(ovx_errno, 17);
		EXPECT_STREQ(err.message, "overlapping rules or Kernel too old for flower support");
		EXPECT_EQ(err.type, unsigned(OVX_FLOW_ERROR_TYPE_HANDLE));
	}
	EXPECT_EQ(ovx_flow_flush(p, &err), 0);
	// No TearDown removes this port, so the test does it itself, after the flush has shown that
	// its rule list can be emptied without error.
	EXPECT_EQ(ovx_vdev_uninit("net_tap_fz"), 0);
}

} // namespace
