/*
 * Longest-prefix-match mode: one IPv4 and one IPv6 route table per socket
 * with eight fixed routes each, the packet-type check and software parser,
 * and the polling loop.
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "ovx_debug.h"
#include "ovx_lpm.h"
#include "ovx_lpm6.h"
#include "ovx_prefetch.h"
#include "rovan.h"
#include "rovan_event.h"
#include "rovan_fwd.h"
#include "rovan_loop.h"

// The rule limits leave ample room for the eight routes each table gets. A /24 IPv4 route covers
// exactly one entry of tbl24, which is indexed by the top 24 address bits.
#define IPV4_ROVAN_LPM_MAX_RULES 1024
#define IPV4_ROVAN_LPM_NUMBER_TBL8S (1 << 8)
#define IPV6_ROVAN_LPM_MAX_RULES 1024
#define IPV6_ROVAN_LPM_NUMBER_TBL8S (1 << 16)
#define IPV4_DST_OFFSET ROVAN_IPV4_FIELD(dst_addr)
#define IPV6_DST_OFFSET ROVAN_IPV6_FIELD(dst_addr)
static_assert(IPV4_DST_OFFSET == 30 && IPV6_DST_OFFSET == 38, "destinations behind a plain Ethernet header");

// ip is in host byte order, the order ipv4_dst_of() produces; the IPv6 record below keeps its
// address as it appears in the packet.
struct ipv4_rovan_lpm_route {
	uint32_t ip;
	uint8_t depth;
	uint8_t if_out;
};

struct ipv6_rovan_lpm_route {
	uint8_t ip[16];
	uint8_t depth;
	uint8_t if_out;
};
static_assert(sizeof(struct ipv6_rovan_lpm_route) == 18, "IPv6 routes are 18 bytes");

#define IPV4_ROUTE(n) {(uint32_t)(((n) + 1) << 24 | 0x010100), 24, (n)}
static const struct ipv4_rovan_lpm_route ipv4_rovan_lpm_route_array[] = {
	IPV4_ROUTE(0), IPV4_ROUTE(1), IPV4_ROUTE(2), IPV4_ROUTE(3),
	IPV4_ROUTE(4), IPV4_ROUTE(5), IPV4_ROUTE(6), IPV4_ROUTE(7),
};

// Only the first 48 bits, six bytes, take part in the match: IPV6_ROUTE(2) covers
// 0301:0101:0101::/48 and leads to port 2. The remaining ones are ignored.
#define IPV6_ROUTE(n) {{(n) + 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 48, (n)}
static const struct ipv6_rovan_lpm_route ipv6_rovan_lpm_route_array[] = {
	IPV6_ROUTE(0), IPV6_ROUTE(1), IPV6_ROUTE(2), IPV6_ROUTE(3),
	IPV6_ROUTE(4), IPV6_ROUTE(5), IPV6_ROUTE(6), IPV6_ROUTE(7),
};

// Indexed by socket number and null until setup_lpm() has run for that socket. The lookups don't
// read these arrays; they take the tables from the lcore's configuration.
static struct ovx_lpm *ipv4_rovan_lpm_lookup_struct[ROVAN_MAX_SOCKETS];
static struct ovx_lpm6 *ipv6_rovan_lpm_lookup_struct[ROVAN_MAX_SOCKETS];

// Creates and fills both tables of one socket. socketid indexes the arrays directly, so it must
// lie within 0 to ROVAN_MAX_SOCKETS - 1. The enabled ports must be settled beforehand, because
// routes are filtered by them here and are not revisited.
void setup_lpm(int socketid)
{
	char s[64];

	struct ovx_lpm_config config_ipv4 = {};
	config_ipv4.max_rules = IPV4_ROVAN_LPM_MAX_RULES;
	config_ipv4.number_tbl8s = IPV4_ROVAN_LPM_NUMBER_TBL8S;
	config_ipv4.flags = 0;
	snprintf(s, sizeof(s), "IPV4_ROVAN_LPM_%d", socketid);
	ipv4_rovan_lpm_lookup_struct[socketid] = ovx_lpm_create(s, socketid, &config_ipv4);
	if (ipv4_rovan_lpm_lookup_struct[socketid] == nullptr) {
		rovan_explain_table_failure("IPv4 route table", sizeof(struct ovx_lpm), socketid);
		ovx_exit(1, "Unable to create the rovan LPM table on socket %d\n", socketid);
	}

	for (unsigned i = 0; i < sizeof(ipv4_rovan_lpm_route_array) / sizeof(ipv4_rovan_lpm_route_array[0]); i++) {
		const struct ipv4_rovan_lpm_route *r = &ipv4_rovan_lpm_route_array[i];
		if (!rovan_port_enabled(r->if_out))
			continue;
		if (ovx_lpm_add(ipv4_rovan_lpm_lookup_struct[socketid], r->ip, r->depth, r->if_out) < 0)
			ovx_exit(1, "Unable to add entry %u to the rovan LPM table on socket %d\n", i, socketid);
		printf("LPM: Adding route 0x%08x / %d (%d)\n", (unsigned)r->ip, r->depth, r->if_out);
	}

	struct ovx_lpm6_config config = {};
	config.max_rules = IPV6_ROVAN_LPM_MAX_RULES;
	config.number_tbl8s = IPV6_ROVAN_LPM_NUMBER_TBL8S;
	config.flags = 0;
	snprintf(s, sizeof(s), "IPV6_ROVAN_LPM_%d", socketid);
	ipv6_rovan_lpm_lookup_struct[socketid] = ovx_lpm6_create(s, socketid, &config);
	if (ipv6_rovan_lpm_lookup_struct[socketid] == nullptr) {
		/* Its largest block holds the 2^24 first-level entries and every
		 * second-level group, four bytes each. */
		const size_t block = ((size_t)OVX_LPM6_TBL24_NUM_ENTRIES +
				      (size_t)IPV6_ROVAN_LPM_NUMBER_TBL8S * OVX_LPM6_TBL8_GROUP_NUM_ENTRIES) *
				     sizeof(uint32_t);
		rovan_explain_table_failure("IPv6 route table", block, socketid);
		ovx_exit(1, "Unable to create the rovan LPM table on socket %d\n", socketid);
	}

	for (unsigned i = 0; i < sizeof(ipv6_rovan_lpm_route_array) / sizeof(ipv6_rovan_lpm_route_array[0]); i++) {
		const struct ipv6_rovan_lpm_route *r = &ipv6_rovan_lpm_route_array[i];
		if (!rovan_port_enabled(r->if_out))
			continue;
		if (ovx_lpm6_add(ipv6_rovan_lpm_lookup_struct[socketid], r->ip, r->depth, r->if_out) < 0)
			ovx_exit(1, "Unable to add entry %u to the rovan LPM table on socket %d\n", i, socketid);
		printf("LPM: Adding route %s / %d (%d)\n", "IPV6", r->depth, r->if_out);
	}
}

// Returns 1 only when the port reports both IPv4 and IPv6 types; a port that reports nothing, or
// an error, gives 0.
int lpm_check_ptype(int portid)
{
	const uint32_t ptype_mask = OVX_PTYPE_L3_MASK;
	// The first call passes no array and only asks for the count, which sizes the vector for the
	// second.
	int ret = ovx_eth_dev_get_supported_ptypes((uint16_t)portid, ptype_mask, nullptr, 0);
	if (ret <= 0)
		return 0;

	std::vector<uint32_t> ptypes((size_t)ret);
	ret = ovx_eth_dev_get_supported_ptypes((uint16_t)portid, ptype_mask, ptypes.data(), ret);
	int ptype_l3_ipv4 = 0, ptype_l3_ipv6 = 0;
	for (int i = 0; i < ret; ++i) {
		// A bit test rather than an equality test, so the variants of a type that share its bit,
		// such as those with extension headers, count as well.
		if (ptypes[i] & OVX_PTYPE_L3_IPV4)
			ptype_l3_ipv4 = 1;
		if (ptypes[i] & OVX_PTYPE_L3_IPV6)
			ptype_l3_ipv6 = 1;
	}
	if (ptype_l3_ipv4 == 0)
		printf("port %d cannot parse OVX_PTYPE_L3_IPV4\n", portid);
	if (ptype_l3_ipv6 == 0)
		printf("port %d cannot parse OVX_PTYPE_L3_IPV6\n", portid);
	return ptype_l3_ipv4 && ptype_l3_ipv6;
}

/* A frame too short for the header its EtherType announces is "other": the
 * classifier must not read addresses that are not there. */
static inline uint32_t lpm_parse_ptype(const struct ovx_mbuf *m)
{
	const uint8_t *frame = ovx_pktmbuf_mtod(m, const uint8_t *);
	// The EtherType occupies bytes 12 and 13, so the length has to be checked before they are
	// read.
	if (m->data_len < ROVAN_ETHER_HDR_LEN)
		return 0;
	const uint16_t ether_type = (uint16_t)(frame[ROVAN_ETHER_TYPE_OFF] << 8 | frame[ROVAN_ETHER_TYPE_OFF + 1]);
	// IPv4 needs 14 + 20 = 34 bytes and IPv6 14 + 40 = 54. A 33-byte frame marked 0x0800 falls
	// through to 0, as does a VLAN-tagged one, whose EtherType here is 0x8100.
	if (ether_type == 0x0800 && m->data_len >= ROVAN_ETHER_HDR_LEN + ROVAN_IPV4_HDR_LEN)
		return OVX_PTYPE_L3_IPV4_EXT_UNKNOWN;
	if (ether_type == 0x86DD && m->data_len >= ROVAN_ETHER_HDR_LEN + ROVAN_IPV6_HDR_LEN)
		return OVX_PTYPE_L3_IPV6_EXT_UNKNOWN;
	return 0;
}

uint16_t lpm_cb_parse_ptype(uint16_t, uint16_t, struct ovx_mbuf *pkts[], uint16_t nb_pkts, uint16_t,
			    void *)
{
	return rovan_parse_ptype_burst<lpm_parse_ptype>(pkts, nb_pkts);
}

void *lpm_get_ipv4_rovan_lookup_struct(int socketid)
{
	return ipv4_rovan_lpm_lookup_struct[socketid];
}

void *lpm_get_ipv6_rovan_lookup_struct(int socketid)
{
	return ipv6_rovan_lpm_lookup_struct[socketid];
}

static inline uint32_t ipv4_dst_of(const struct ovx_mbuf *m)
{
	// Copied bytewise because offset 30 need not be aligned for a 32-bit load. Bytes 2, 1, 1, 5
	// become 0x02010105, which matches the route 0x02010100 / 24.
	uint32_t a;
	memcpy(&a, ovx_pktmbuf_mtod_offset(m, const uint8_t *, IPV4_DST_OFFSET), 4);
	return ntohl(a);
}

// The destination of a single packet. A lookup miss or a non-IP type yields portid, and next_hop
// is read only after a hit, since nothing else sets it. No length is checked here: the packet type
// must already vouch for a complete header.
static inline uint16_t lpm_get_dst_port(const struct rovan_lcore_conf *qconf, const struct ovx_mbuf *m,
					uint16_t portid)
{
	uint32_t next_hop;
	const uint32_t ptype = rovan_routed_ptype(m->packet_type);
	if (ptype & OVX_PTYPE_L3_IPV4) {
		const struct ovx_lpm *lpm = (const struct ovx_lpm *)qconf->ipv4_lookup_struct;
		return ovx_lpm_lookup(lpm, ipv4_dst_of(m), &next_hop) == 0 ? (uint16_t)next_hop : portid;
	}
	if (ptype & OVX_PTYPE_L3_IPV6) {
		const struct ovx_lpm6 *lpm6 = (const struct ovx_lpm6 *)qconf->ipv6_lookup_struct;
		const uint8_t *dst = ovx_pktmbuf_mtod_offset(m, const uint8_t *, IPV6_DST_OFFSET);
		return ovx_lpm6_lookup(lpm6, dst, &next_hop) == 0 ? (uint16_t)next_hop : portid;
	}
	return portid;
}

static inline void prefetch_ip_hdr(const struct ovx_mbuf *m)
{
	ovx_prefetch0(ovx_pktmbuf_mtod_offset(m, const uint8_t *, ROVAN_ETHER_HDR_LEN));
}

/*
 * Two passes over the burst: the first reads every IPv4 destination (the
 * headers fetched four packets ahead) and fetches its first-level entry,
 * the second looks them up. In a table of many routes each entry is a
 * cache miss of its own; fetched together they overlap instead of each
 * waiting right behind its header.
 */
void ovx::rovan::lpm_send_burst(struct rovan_lcore_conf *qconf, struct ovx_mbuf **pkts, unsigned n, uint16_t portid)
{
	// These arrays bound the burst: n must not exceed ROVAN_MAX_PKT_BURST.
	uint16_t dst_port[ROVAN_MAX_PKT_BURST];
	uint32_t ip[ROVAN_MAX_PKT_BURST];
	// The part of the burst handled in fours: n = 11 gives k = 8, and packets 8 to 10 go through
	// the single-packet loop at the end.
	const unsigned k = n & ~3U;
	const struct ovx_lpm *lpm = (const struct ovx_lpm *)qconf->ipv4_lookup_struct;

	for (unsigned j = 0; j < 4 && j < n; j++)
		prefetch_ip_hdr(pkts[j]);
	for (unsigned j = 0; j < n; j++) {
		if (j + 4 < n)
			prefetch_ip_hdr(pkts[j + 4]);
		if (rovan_routed_ptype(pkts[j]->packet_type) & OVX_PTYPE_L3_IPV4) {
			ip[j] = ipv4_dst_of(pkts[j]);
			ovx_prefetch0(&lpm->tbl24[ip[j] >> 8]);
		} else {
			// Only a filler: a group containing this packet fails the type test below and is
			// resolved packet by packet from the frames.
			ip[j] = 0;
		}
	}
	for (unsigned j = 0; j < k; j += 4) {
		// The AND keeps the IPv4 bit only if all four packets have it. One tagged frame
		// contributes 0 and sends its whole group down the slower path, which gives the same
		// destinations.
		const uint32_t all_types =
			rovan_routed_ptype(pkts[j]->packet_type) & rovan_routed_ptype(pkts[j + 1]->packet_type) &
			rovan_routed_ptype(pkts[j + 2]->packet_type) & rovan_routed_ptype(pkts[j + 3]->packet_type);
		if (all_types & OVX_PTYPE_L3_IPV4) {
			uint32_t hop[4];
			// portid is the result for addresses without a route, matching the fallback of
			// lpm_get_dst_port().
			ovx_lpm_lookup_x4(lpm, &ip[j], hop, portid);
			for (unsigned i = 0; i < 4; i++)
				dst_port[j + i] = (uint16_t)hop[i];
		} else {
			for (unsigned i = 0; i < 4; i++)
				dst_port[j + i] = lpm_get_dst_port(qconf, pkts[j + i], portid);
		}
	}
	for (unsigned j = k; j < n; j++)
		dst_port[j] = lpm_get_dst_port(qconf, pkts[j], portid);
	// From here the packets belong to the send step, which transmits, buffers or frees each one;
	// they must not be touched afterwards.
	rovan_send_packets(qconf, pkts, dst_port, n);
}

unsigned ovx::rovan::lpm_poll_round(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st)
{
	return rovan_poll_round_tpl<lpm_send_burst>(qconf, st);
}

/* An event's packet: the flow id's port unless the route says otherwise;
 * a port that is not enabled (a flow id from outside) frees the packet. */
void ovx::rovan::lpm_forward_event(struct rovan_lcore_conf *qconf, struct ovx_mbuf *m, uint16_t portid)
{
	prefetch_ip_hdr(m);
	// A local variable, because the send step takes an array of destinations and may overwrite
	// this one with ROVAN_BAD_PORT.
	uint16_t dst = lpm_get_dst_port(qconf, m, portid);
	rovan_send_packets(qconf, &m, &dst, 1);
}

unsigned ovx::rovan::lpm_event_round(struct rovan_lcore_conf *qconf, struct rovan_event_loop_state *st)
{
	return rovan_event_round_tpl<ovx::rovan::lpm_forward_event>(qconf, st);
}

int lpm_eventdev_main_loop(void *)
{
	// Instantiated with the same forward function as lpm_event_round(), so a change to
	// lpm_forward_event() reaches both.
	return rovan_event_main_loop_tpl<ovx::rovan::lpm_forward_event>(true);
}

int lpm_main_loop(void *)
{
	return rovan_main_loop_tpl<lpm_poll_round, lpm_eventdev_main_loop>();
}

// The mode's entry points. setup has to run for a socket before the two getters are asked for its
// tables; until then they return null.
const struct rovan_lookup_mode rovan_lpm_lkp = {
	.setup = setup_lpm,
	.check_ptype = lpm_check_ptype,
	.cb_parse_ptype = lpm_cb_parse_ptype,
	.main_loop = lpm_main_loop,
	.get_ipv4_lookup_struct = lpm_get_ipv4_rovan_lookup_struct,
	.get_ipv6_lookup_struct = lpm_get_ipv6_rovan_lookup_struct,
};
