/*
 * Exact-match mode: the flow of a TCP or UDP packet (protocol, addresses,
 * ports) is looked up in a cuckoo hash table per socket and family; the
 * position found indexes a byte array of output ports.
 */
#include <arpa/inet.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "ovx_debug.h"
#include "ovx_hash.h"
#include "ovx_hash_crc.h"
#include "ovx_hash_crc_chain.h"
#include "ovx_prefetch.h"
#include "rovan.h"
#include "rovan_event.h"
#include "rovan_fwd.h"
#include "rovan_loop.h"

#define ROVAN_HASH_ENTRIES ROVAN_HASH_ENTRY_MAX
#define IPV4_KEY_OFFSET ROVAN_IPV4_FIELD(time_to_live)
#define IPV6_KEY_OFFSET ROVAN_IPV6_FIELD(payload_len)
/* Bytes the keys need: through the two port fields behind the header. */
#define IPV4_KEY_FRAME_LEN (ROVAN_ETHER_HDR_LEN + ROVAN_IPV4_HDR_LEN + 4)
#define IPV6_KEY_FRAME_LEN (ROVAN_ETHER_HDR_LEN + ROVAN_IPV6_HDR_LEN + 4)

struct rovan_em_ipv4_key {
	uint8_t pad0;
	uint8_t proto;
	uint16_t pad1;
	uint32_t ip_src;
	uint32_t ip_dst;
	uint16_t port_src;
	uint16_t port_dst;
};
static_assert(sizeof(struct rovan_em_ipv4_key) == 16, "IPv4 keys are 16 bytes");
static_assert(IPV4_KEY_OFFSET == 22 && IPV6_KEY_OFFSET == 18, "keys start at the time to live and the payload length");

struct rovan_em_ipv6_key {
	uint8_t pad0[2];
	uint8_t proto;
	uint8_t pad1;
	uint8_t ip_src[16];
	uint8_t ip_dst[16];
	uint16_t port_src;
	uint16_t port_dst;
	uint8_t pad2[8];
};
static_assert(sizeof(struct rovan_em_ipv6_key) == 48, "IPv6 keys are 48 bytes");
static_assert(offsetof(struct rovan_em_ipv6_key, port_src) == 36, "ports behind the addresses");

struct __attribute__((packed)) rovan_em_ipv4_route {
	uint32_t ip_dst;
	uint32_t ip_src;
	uint16_t port_dst;
	uint16_t port_src;
	uint8_t proto;
	uint8_t if_out;
};

struct __attribute__((packed)) rovan_em_ipv6_route {
	uint8_t ip_dst[16];
	uint8_t ip_src[16];
	uint16_t port_dst;
	uint16_t port_src;
	uint8_t proto;
	uint8_t if_out;
};

#define IP4(a, b, c, d) ((uint32_t)(a) << 24 | (uint32_t)(b) << 16 | (uint32_t)(c) << 8 | (uint32_t)(d))
static const struct rovan_em_ipv4_route ipv4_rovan_em_route_array[] = {
	{IP4(101, 0, 0, 0), IP4(100, 10, 0, 1), 101, 11, IPPROTO_TCP, 0},
	{IP4(201, 0, 0, 0), IP4(200, 20, 0, 1), 102, 12, IPPROTO_TCP, 1},
	{IP4(111, 0, 0, 0), IP4(100, 30, 0, 1), 101, 11, IPPROTO_TCP, 2},
	{IP4(211, 0, 0, 0), IP4(200, 40, 0, 1), 102, 12, IPPROTO_TCP, 3},
};

#define IP6_DST(p) {(p) >> 8, (p) & 0xFF, 0, 0, 0, 0, 0, 0, 0x02, 0x1e, 0x67, 0xff, 0xfe, 0, 0, 0}
#define IP6_SRC(p) {(p) >> 8, (p) & 0xFF, 0, 0, 0, 0, 0, 0, 0x02, 0x1b, 0x21, 0xff, 0xfe, 0x91, 0x38, 0x05}
static const struct rovan_em_ipv6_route ipv6_rovan_em_route_array[] = {
	{IP6_DST(0xfe80), IP6_SRC(0xfe80), 101, 11, IPPROTO_TCP, 0},
	{IP6_DST(0xfe90), IP6_SRC(0xfe90), 102, 12, IPPROTO_TCP, 1},
	{IP6_DST(0xfea0), IP6_SRC(0xfea0), 101, 11, IPPROTO_TCP, 2},
	{IP6_DST(0xfeb0), IP6_SRC(0xfeb0), 102, 12, IPPROTO_TCP, 3},
};
#define NB_EM_ROUTES 4

static struct ovx_hash *ipv4_rovan_em_lookup_struct[ROVAN_MAX_SOCKETS];
static struct ovx_hash *ipv6_rovan_em_lookup_struct[ROVAN_MAX_SOCKETS];
static uint8_t ipv4_rovan_out_if[ROVAN_HASH_ENTRIES];
static uint8_t ipv6_rovan_out_if[ROVAN_HASH_ENTRIES];

/* ---- signatures --------------------------------------------------------- */

static inline uint32_t le32_at(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}

/* Both key kinds sign alike: the protocol byte first (it sits in a word
 * with padding), then every 32-bit word from byte 4 to the key's end, each
 * an ovx_hash_crc_4byte() step; the steps run as one chain, so a packet's
 * signature costs one call rather than one per word. */
template <unsigned ProtoAt, unsigned KeyLen>
static inline uint32_t key_hash_crc(const void *data, uint32_t init_val)
{
	const uint8_t *k = (const uint8_t *)data;
	uint32_t words[KeyLen / 4];
	words[0] = k[ProtoAt];
	for (unsigned off = 4; off < KeyLen; off += 4)
		words[off / 4] = le32_at(k + off);
	return ovx::hash::crc32c_4byte_chain(words, KeyLen / 4, init_val);
}

uint32_t ipv4_hash_crc(const void *data, uint32_t, uint32_t init_val)
{
	return key_hash_crc<1, 16>(data, init_val);
}

uint32_t ipv6_hash_crc(const void *data, uint32_t, uint32_t init_val)
{
	return key_hash_crc<2, 40>(data, init_val);
}

/* ---- keys ---------------------------------------------------------------- */

static void convert_ipv4_route(const struct rovan_em_ipv4_route *r, struct rovan_em_ipv4_key *key)
{
	memset(key, 0, sizeof(*key));
	key->proto = r->proto;
	key->ip_src = htonl(r->ip_src);
	key->ip_dst = htonl(r->ip_dst);
	key->port_src = htons(r->port_src);
	key->port_dst = htons(r->port_dst);
}

static void convert_ipv6_route(const struct rovan_em_ipv6_route *r, struct rovan_em_ipv6_key *key)
{
	memset(key, 0, sizeof(*key));
	key->proto = r->proto;
	memcpy(key->ip_src, r->ip_src, 16);
	memcpy(key->ip_dst, r->ip_dst, 16);
	key->port_src = htons(r->port_src);
	key->port_dst = htons(r->port_dst);
}

/* The 16 bytes from the time-to-live byte, with everything but the
 * protocol, addresses and ports masked out. */
static inline void build_ipv4_key(const struct ovx_mbuf *m, struct rovan_em_ipv4_key *key)
{
	memcpy(key, ovx_pktmbuf_mtod_offset(m, const uint8_t *, IPV4_KEY_OFFSET), sizeof(*key));
	key->pad0 = 0;
	key->pad1 = 0;
}

/* The 40 bytes from the payload-length field up to the ports; the rest of
 * the key stays zero and is not read from the frame. */
static inline void build_ipv6_key(const struct ovx_mbuf *m, struct rovan_em_ipv6_key *key)
{
	memcpy(key, ovx_pktmbuf_mtod_offset(m, const uint8_t *, IPV6_KEY_OFFSET), 40);
	key->pad0[0] = 0;
	key->pad0[1] = 0;
	key->pad1 = 0;
	memset(key->pad2, 0, sizeof(key->pad2));
}

/* ---- tables ------------------------------------------------------------- */

static void populate_ipv4_few_flow_into_table(const struct ovx_hash *h)
{
	for (uint32_t i = 0; i < NB_EM_ROUTES; i++) {
		struct rovan_em_ipv4_key key;
		convert_ipv4_route(&ipv4_rovan_em_route_array[i], &key);
		int32_t ret = ovx_hash_add_key(h, &key);
		if (ret < 0)
			ovx_exit(1, "Unable to add entry %u to the rovan hash.\n", i);
		ipv4_rovan_out_if[ret] = ipv4_rovan_em_route_array[i].if_out;
	}
	printf("Hash: Adding 0x%lx keys\n", (unsigned long)NB_EM_ROUTES);
}

static void populate_ipv6_few_flow_into_table(const struct ovx_hash *h)
{
	for (uint32_t i = 0; i < NB_EM_ROUTES; i++) {
		struct rovan_em_ipv6_key key;
		convert_ipv6_route(&ipv6_rovan_em_route_array[i], &key);
		int32_t ret = ovx_hash_add_key(h, &key);
		if (ret < 0)
			ovx_exit(1, "Unable to add entry %u to the rovan hash.\n", i);
		ipv6_rovan_out_if[ret] = ipv6_rovan_em_route_array[i].if_out;
	}
	printf("Hash: Adding 0x%lxkeys\n", (unsigned long)NB_EM_ROUTES);
}

static void populate_ipv4_many_flow_into_table(const struct ovx_hash *h, uint32_t nr_flow)
{
	for (uint32_t i = 0; i < nr_flow; i++) {
		struct rovan_em_ipv4_route entry = ipv4_rovan_em_route_array[i % NB_EM_ROUTES];
		const uint32_t k = i / NB_EM_ROUTES;
		entry.ip_dst = (entry.ip_dst & 0xFF000000U) + k;
		struct rovan_em_ipv4_key key;
		convert_ipv4_route(&entry, &key);
		int32_t ret = ovx_hash_add_key(h, &key);
		if (ret < 0)
			ovx_exit(1, "Unable to add entry %u\n", i);
		ipv4_rovan_out_if[ret] = entry.if_out;
	}
	printf("Hash: Adding 0x%x keys\n", nr_flow);
}

static void populate_ipv6_many_flow_into_table(const struct ovx_hash *h, uint32_t nr_flow)
{
	for (uint32_t i = 0; i < nr_flow; i++) {
		struct rovan_em_ipv6_route entry = ipv6_rovan_em_route_array[i % NB_EM_ROUTES];
		entry.ip_dst[13] = (uint8_t)(i >> 18);
		entry.ip_dst[14] = (uint8_t)(i >> 10);
		entry.ip_dst[15] = (uint8_t)(i >> 2);
		struct rovan_em_ipv6_key key;
		convert_ipv6_route(&entry, &key);
		int32_t ret = ovx_hash_add_key(h, &key);
		if (ret < 0)
			ovx_exit(1, "Unable to add entry %u\n", i);
		ipv6_rovan_out_if[ret] = entry.if_out;
	}
	printf("Hash: Adding 0x%x keys\n", nr_flow);
}

/* The largest block of a hash table: its key store, one entry of the key
 * and 16 bytes for every entry and one more. */
static size_t hash_largest_block(const struct ovx_hash_parameters &p)
{
	return ((size_t)p.key_len + 16) * ((size_t)p.entries + 1);
}

void setup_hash(int socketid)
{
	char s[64];
	struct ovx_hash_parameters p4 = {};
	snprintf(s, sizeof(s), "ipv4_rovan_hash_%d", socketid);
	p4.name = s;
	p4.entries = ROVAN_HASH_ENTRIES;
	p4.key_len = sizeof(struct rovan_em_ipv4_key);
	p4.hash_func = ipv4_hash_crc;
	p4.hash_func_init_val = 0;
	p4.socket_id = socketid;
	ipv4_rovan_em_lookup_struct[socketid] = ovx_hash_create(&p4);
	if (ipv4_rovan_em_lookup_struct[socketid] == nullptr) {
		rovan_explain_table_failure("IPv4 exact-match table", hash_largest_block(p4), socketid);
		ovx_exit(1, "Unable to create the rovan hash on socket %d\n", socketid);
	}

	struct ovx_hash_parameters p6 = p4;
	snprintf(s, sizeof(s), "ipv6_rovan_hash_%d", socketid);
	p6.name = s;
	p6.key_len = sizeof(struct rovan_em_ipv6_key);
	p6.hash_func = ipv6_hash_crc;
	ipv6_rovan_em_lookup_struct[socketid] = ovx_hash_create(&p6);
	if (ipv6_rovan_em_lookup_struct[socketid] == nullptr) {
		rovan_explain_table_failure("IPv6 exact-match table", hash_largest_block(p6), socketid);
		ovx_exit(1, "Unable to create the rovan hash on socket %d\n", socketid);
	}

	if (hash_entry_number != 4) {
		if (ipv6)
			populate_ipv6_many_flow_into_table(ipv6_rovan_em_lookup_struct[socketid], hash_entry_number);
		else
			populate_ipv4_many_flow_into_table(ipv4_rovan_em_lookup_struct[socketid], hash_entry_number);
	} else {
		if (ipv6)
			populate_ipv6_few_flow_into_table(ipv6_rovan_em_lookup_struct[socketid]);
		else
			populate_ipv4_few_flow_into_table(ipv4_rovan_em_lookup_struct[socketid]);
	}
}

void *em_get_ipv4_rovan_lookup_struct(int socketid)
{
	return ipv4_rovan_em_lookup_struct[socketid];
}

void *em_get_ipv6_rovan_lookup_struct(int socketid)
{
	return ipv6_rovan_em_lookup_struct[socketid];
}

/* ---- packet types ------------------------------------------------------- */

int em_check_ptype(int portid)
{
	const uint32_t ptype_mask = OVX_PTYPE_L3_MASK | OVX_PTYPE_L4_MASK;
	int ret = ovx_eth_dev_get_supported_ptypes((uint16_t)portid, ptype_mask, nullptr, 0);
	if (ret <= 0)
		return 0;

	std::vector<uint32_t> ptypes((size_t)ret);
	ret = ovx_eth_dev_get_supported_ptypes((uint16_t)portid, ptype_mask, ptypes.data(), ret);
	int l3_ipv4_ext = 0, l3_ipv6_ext = 0, l4_tcp = 0, l4_udp = 0;
	for (int i = 0; i < ret; ++i) {
		switch (ptypes[i]) {
		case OVX_PTYPE_L3_IPV4_EXT:
			l3_ipv4_ext = 1;
			break;
		case OVX_PTYPE_L3_IPV6_EXT:
			l3_ipv6_ext = 1;
			break;
		case OVX_PTYPE_L4_TCP:
			l4_tcp = 1;
			break;
		case OVX_PTYPE_L4_UDP:
			l4_udp = 1;
			break;
		default:
			break;
		}
	}
	if (l3_ipv4_ext == 0)
		printf("port %d cannot parse OVX_PTYPE_L3_IPV4_EXT\n", portid);
	if (l3_ipv6_ext == 0)
		printf("port %d cannot parse OVX_PTYPE_L3_IPV6_EXT\n", portid);
	if (!l3_ipv4_ext || !l3_ipv6_ext)
		return 0;
	if (l4_tcp == 0)
		printf("port %d cannot parse OVX_PTYPE_L4_TCP\n", portid);
	if (l4_udp == 0)
		printf("port %d cannot parse OVX_PTYPE_L4_UDP\n", portid);
	return l4_tcp && l4_udp;
}

/* A frame too short for its network header is "other"; an IPv4 or IPv6
 * packet too short for the ports its key reads is typed without a
 * transport layer, so it is never looked up. */
static inline uint32_t em_parse_ptype(const struct ovx_mbuf *m)
{
	const uint8_t *frame = ovx_pktmbuf_mtod(m, const uint8_t *);
	const uint16_t len = m->data_len;
	if (len < ROVAN_ETHER_HDR_LEN)
		return 0;
	const uint16_t ether_type = (uint16_t)(frame[ROVAN_ETHER_TYPE_OFF] << 8 | frame[ROVAN_ETHER_TYPE_OFF + 1]);
	if (ether_type == 0x0800) {
		if (len < ROVAN_ETHER_HDR_LEN + ROVAN_IPV4_HDR_LEN)
			return 0;
		if ((frame[ROVAN_IPV4_FIELD(version_ihl)] & 0x0F) * 4 != ROVAN_IPV4_HDR_LEN)
			return OVX_PTYPE_L3_IPV4_EXT;
		if (len < IPV4_KEY_FRAME_LEN)
			return OVX_PTYPE_L3_IPV4;
		if (frame[ROVAN_IPV4_FIELD(next_proto_id)] == IPPROTO_TCP)
			return OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_TCP;
		if (frame[ROVAN_IPV4_FIELD(next_proto_id)] == IPPROTO_UDP)
			return OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_UDP;
		return OVX_PTYPE_L3_IPV4;
	}
	if (ether_type == 0x86DD) {
		if (len < ROVAN_ETHER_HDR_LEN + ROVAN_IPV6_HDR_LEN)
			return 0;
		if (len >= IPV6_KEY_FRAME_LEN) {
			if (frame[ROVAN_IPV6_FIELD(proto)] == IPPROTO_TCP)
				return OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_TCP;
			if (frame[ROVAN_IPV6_FIELD(proto)] == IPPROTO_UDP)
				return OVX_PTYPE_L3_IPV6 | OVX_PTYPE_L4_UDP;
		}
		return OVX_PTYPE_L3_IPV6_EXT_UNKNOWN;
	}
	return 0;
}

uint16_t em_cb_parse_ptype(uint16_t, uint16_t, struct ovx_mbuf *pkts[], uint16_t nb_pkts, uint16_t,
			   void *)
{
	return rovan_parse_ptype_burst<em_parse_ptype>(pkts, nb_pkts);
}

/* ---- destinations ------------------------------------------------------- */

enum em_table : uint8_t { EM_NONE, EM_IPV4, EM_IPV6 };

/* Which table a packet's flow is looked up in, if any. */
static inline em_table em_table_of(const struct ovx_mbuf *m)
{
	const uint32_t ptype = rovan_routed_ptype(m->packet_type);
	if (!(ptype & (OVX_PTYPE_L4_TCP | OVX_PTYPE_L4_UDP)))
		return EM_NONE;
	const uint32_t l3 = ptype & OVX_PTYPE_L3_MASK;
	if (l3 == OVX_PTYPE_L3_IPV4)
		return EM_IPV4;
	if (l3 == OVX_PTYPE_L3_IPV6)
		return EM_IPV6;
	return EM_NONE;
}

/* A lookup's result as a destination: the stored output port of a hit,
 * unless that port is not enabled; the input port otherwise. */
static inline uint16_t em_port_of(int32_t ret, const uint8_t *out_if, uint16_t portid)
{
	if (ret < 0)
		return portid;
	const uint16_t next_hop = out_if[ret];
	return rovan_port_enabled(next_hop) ? next_hop : portid;
}

uint16_t ovx::rovan::em_dst_port(const struct rovan_lcore_conf *qconf, const struct ovx_mbuf *m, uint16_t portid)
{
	switch (em_table_of(m)) {
	case EM_IPV4: {
		struct rovan_em_ipv4_key key;
		build_ipv4_key(m, &key);
		return em_port_of(ovx_hash_lookup((const struct ovx_hash *)qconf->ipv4_lookup_struct, &key),
				  ipv4_rovan_out_if, portid);
	}
	case EM_IPV6: {
		struct rovan_em_ipv6_key key;
		build_ipv6_key(m, &key);
		return em_port_of(ovx_hash_lookup((const struct ovx_hash *)qconf->ipv6_lookup_struct, &key),
				  ipv6_rovan_out_if, portid);
	}
	default:
		return portid;
	}
}

/* The keys of one family in a burst, with the packets they came from. */
template <typename Key>
struct em_key_batch {
	Key keys[ROVAN_MAX_PKT_BURST];
	const void *key_ptr[ROVAN_MAX_PKT_BURST];
	uint32_t sig[ROVAN_MAX_PKT_BURST];
	uint8_t pkt[ROVAN_MAX_PKT_BURST];
	int32_t pos[ROVAN_MAX_PKT_BURST];
	unsigned n = 0;

	Key *next(unsigned j)
	{
		key_ptr[n] = &keys[n];
		pkt[n] = (uint8_t)j;
		return &keys[n++];
	}

	/* Signed and their buckets fetched now, looked up in resolve(): work
	 * done in between hides the buckets' misses. */
	void sign(const void *table)
	{
		const struct ovx_hash *h = (const struct ovx_hash *)table;
		for (unsigned i = 0; i < n; i++)
			sig[i] = ovx_hash_hash(h, &keys[i]);
		if (n != 0)
			ovx_hash_prefetch_buckets(h, sig, n);
	}

	/* The stored keys of the buckets sign() fetched, on their way. */
	void fetch_keys(const void *table) const
	{
		if (n != 0)
			ovx_hash_prefetch_keys((const struct ovx_hash *)table, sig, n);
	}

	/* The table's bulk lookup gives each key the position its single
	 * lookup gives; the reads of the burst's buckets and key slots then
	 * overlap rather than each waiting for the one before. */
	void resolve(const void *table, const uint8_t *out_if, uint16_t portid, uint16_t *dst)
	{
		if (n == 0)
			return;
		ovx_hash_lookup_bulk_with_hash((const struct ovx_hash *)table, key_ptr, sig, n, pos);
		for (unsigned i = 0; i < n; i++)
			if (pos[i] >= 0)
				ovx_prefetch0(&out_if[pos[i]]);
		for (unsigned i = 0; i < n; i++)
			dst[pkt[i]] = em_port_of(pos[i], out_if, portid);
	}
};

/* A received burst between its two stages. */
struct em_burst {
	struct ovx_mbuf *pkts[ROVAN_MAX_PKT_BURST];
	uint16_t dst[ROVAN_MAX_PKT_BURST];
	unsigned n;
	uint16_t portid;
	em_key_batch<struct rovan_em_ipv4_key> v4;
	em_key_batch<struct rovan_em_ipv6_key> v6;
};

/* The burst before b, if any, is looked up next: its buckets were fetched
 * when it was prepared, its stored keys are fetched now, while b is. */
static void em_prepare(const struct rovan_lcore_conf *qconf, struct em_burst *b, const struct em_burst *before)
{
	if (before != nullptr) {
		before->v4.fetch_keys(qconf->ipv4_lookup_struct);
		before->v6.fetch_keys(qconf->ipv6_lookup_struct);
	}
	struct ovx_mbuf **pkts = b->pkts;
	const unsigned n = b->n;

	b->v4.n = 0;
	b->v6.n = 0;
	ovx_prefetch0(ovx_pktmbuf_mtod_offset(pkts[0], const uint8_t *, ROVAN_ETHER_HDR_LEN));
	for (unsigned j = 0; j < n; j++) {
		if (j + 1 < n)
			ovx_prefetch0(ovx_pktmbuf_mtod_offset(pkts[j + 1], const uint8_t *, ROVAN_ETHER_HDR_LEN));
		b->dst[j] = b->portid;
		switch (em_table_of(pkts[j])) {
		case EM_IPV4:
			build_ipv4_key(pkts[j], b->v4.next(j));
			break;
		case EM_IPV6:
			build_ipv6_key(pkts[j], b->v6.next(j));
			break;
		default:
			break;
		}
	}
	b->v4.sign(qconf->ipv4_lookup_struct);
	b->v6.sign(qconf->ipv6_lookup_struct);
}

static void em_resolve(const struct rovan_lcore_conf *qconf, struct em_burst *b)
{
	b->v4.resolve(qconf->ipv4_lookup_struct, ipv4_rovan_out_if, b->portid, b->dst);
	b->v6.resolve(qconf->ipv6_lookup_struct, ipv6_rovan_out_if, b->portid, b->dst);
}

static void em_finish(struct rovan_lcore_conf *qconf, struct em_burst *b)
{
	em_resolve(qconf, b);
	rovan_send_packets(qconf, b->pkts, b->dst, (uint32_t)b->n);
}

void ovx::rovan::em_dst_ports(const struct rovan_lcore_conf *qconf, struct ovx_mbuf **pkts, unsigned n,
			      uint16_t portid, uint16_t *dst)
{
	struct em_burst b;
	memcpy(b.pkts, pkts, n * sizeof(*pkts));
	b.n = n;
	b.portid = portid;
	em_prepare(qconf, &b, nullptr);
	em_resolve(qconf, &b);
	memcpy(dst, b.dst, n * sizeof(*dst));
}

/* A burst of one (an event's packet) takes the single lookup: nothing to
 * overlap it with. */
void rovan_em_send_packets(int nb_rx, struct ovx_mbuf **pkts_burst, uint16_t portid,
			   struct rovan_lcore_conf *qconf)
{
	uint16_t dst_port[ROVAN_MAX_PKT_BURST];

	if (nb_rx == 1)
		dst_port[0] = ovx::rovan::em_dst_port(qconf, pkts_burst[0], portid);
	else
		ovx::rovan::em_dst_ports(qconf, pkts_burst, (unsigned)nb_rx, portid, dst_port);
	rovan_send_packets(qconf, pkts_burst, dst_port, (uint32_t)nb_rx);
}

unsigned ovx::rovan::em_poll_round(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st)
{
	return rovan_poll_round_staged_tpl<struct em_burst, em_prepare, em_finish>(qconf, st);
}

/* An event's packet, classified alone with the flow id's port as its
 * input port; rovan_send_packets frees it when that port is not enabled. */
void ovx::rovan::em_forward_event(struct rovan_lcore_conf *qconf, struct ovx_mbuf *m, uint16_t portid)
{
	rovan_em_send_packets(1, &m, portid, qconf);
}

unsigned ovx::rovan::em_event_round(struct rovan_lcore_conf *qconf, struct rovan_event_loop_state *st)
{
	return rovan_event_round_tpl<ovx::rovan::em_forward_event>(qconf, st);
}

/* No dequeue timeout: a dequeue returns at once when nothing waits. */
int em_eventdev_main_loop(void *)
{
	return rovan_event_main_loop_tpl<ovx::rovan::em_forward_event>(false);
}

int em_main_loop(void *)
{
	return rovan_main_loop_tpl<em_poll_round, em_eventdev_main_loop>();
}

const struct rovan_lookup_mode rovan_em_lkp = {
	.setup = setup_hash,
	.check_ptype = em_check_ptype,
	.cb_parse_ptype = em_cb_parse_ptype,
	.main_loop = em_main_loop,
	.get_ipv4_lookup_struct = em_get_ipv4_rovan_lookup_struct,
	.get_ipv6_lookup_struct = em_get_ipv6_rovan_lookup_struct,
};
