/*
 * Brings rovan up in the test process over software rings and builds the frames that tests push
 * through it. start() must succeed first, because it fills test_port and pool, which the other rig
 * methods rely on. A frame is copied from a byte vector into a packet from pool, crosses a rig_in
 * ring to rovan, and comes back over a rig_out ring to collect(), which copies it out and frees
 * the packet. The frame builders are independent of the rig and write fixed header offsets in
 * network byte order.
 */
#include "rovan_rig.h"

#include <string.h>

#include "ovx_errno.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_lcore.h"
#include "ovx_mempool.h"
#include "ovx_net_ptype.h"
#include "ovx_test_env.h"
#include "rovan.h"
#include "test_frame.h"

static uint16_t type_as_port(uint16_t, uint16_t, struct ovx_mbuf *pkts[], uint16_t n, uint16_t, void *)
{
	// Overwrites whatever type the packet carried before, and returns n unchanged so that the
	// burst loses no packet.
	for (uint16_t i = 0; i < n; i++)
		pkts[i]->packet_type = ovx_net_get_ptype(pkts[i], nullptr, OVX_PTYPE_ALL_MASK);
	return n;
}

bool rovan_rig::start(const rig_options &opt)
{
	ovx_test::EalArgs eal;
	eal.no_huge().mem_mb(opt.mem_mb);
	for (const std::string &a : opt.eal)
		eal.arg(a);
	if (eal.init() < 0)
		return false;

	struct ovx_ring *in[RIG_PORTS], *out[RIG_PORTS];
	for (unsigned p = 0; p < RIG_PORTS; p++) {
		char n[32];
		snprintf(n, sizeof(n), "rig_in%u", p);
		in[p] = ovx_ring_create(n, 1024, 0, 0);
		snprintf(n, sizeof(n), "rig_out%u", p);
		out[p] = ovx_ring_create(n, opt.out_ring_size[p], 0, 0);
		if (in[p] == nullptr || out[p] == nullptr)
			return false;
	}
	for (unsigned p = 0; p < RIG_PORTS; p++) {
		char n[32];
		snprintf(n, sizeof(n), "rv%u", p);
		// Every transmit queue points at the same ring, so collect() reads one queue and still
		// sees what all lcores sent.
		struct ovx_ring *tx[16];
		for (unsigned q = 0; q < opt.tx_queues && q < 16; q++)
			tx[q] = out[p];
		// The rovan port must get id p, since test code and options name ports 0 to 3. A device
		// made earlier, say through opt.eal, would shift the ids and fail the start here.
		if (ovx_eth_from_rings(n, &in[p], 1, tx, opt.tx_queues, 0) != (int)p)
			return false;
	}
	for (unsigned p = 0; p < RIG_PORTS; p++) {
		char n[32];
		snprintf(n, sizeof(n), "tp%u", p);
		// The rings swap roles: the test port receives from out[p] and transmits into in[p]. These
		// ports come after all rovan ports, so their ids are kept in test_port.
		int id = ovx_eth_from_rings(n, &out[p], 1, &in[p], 1, 0);
		if (id < 0)
			return false;
		test_port[p] = (uint16_t)id;
	}

	pool_size = 2047;
	pool = ovx_pktmbuf_pool_create("rig_pool", pool_size, 0, 0, 2176, 0);
	if (pool == nullptr)
		return false;

	std::vector<std::string> app = {"rovan"};
	app.insert(app.end(), opt.app.begin(), opt.app.end());
	// The pointers refer to the strings in app, so app must neither grow nor go away while argv is
	// in use.
	std::vector<char *> argv;
	for (auto &s : app)
		argv.push_back(s.data());
	// The closing null is not counted: argc comes from app.size().
	argv.push_back(nullptr);

	rovan_init_defaults();
	rovan_parse_args((int)app.size(), argv.data());
	rovan_select_mode();
	rovan_check_config();
	rovan_init_ports();
	rovan_init_ptypes();
	// With port_ptypes false the loop ends before its first pass. Only receive queue 0 gets the
	// callback, the one queue each of these ports has.
	for (unsigned p = 0; opt.port_ptypes && p < RIG_PORTS; p++)
		if (ovx_eth_add_rx_callback((uint16_t)p, 0, type_as_port, nullptr) == nullptr)
			return false;
	return true;
}

struct ovx_mbuf *rovan_rig::packet(const std::vector<uint8_t> &frame)
{
	// Null when the pool has run dry; otherwise the caller owns the packet.
	struct ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
	if (m == nullptr)
		return nullptr;
	char *d = ovx_pktmbuf_append(m, (uint16_t)frame.size());
	memcpy(d, frame.data(), frame.size());
	return m;
}

unsigned rovan_rig::inject(unsigned p, const std::vector<std::vector<uint8_t>> &frames)
{
	std::vector<struct ovx_mbuf *> pkts;
	for (const auto &f : frames)
		pkts.push_back(packet(f));
	unsigned sent = ovx_eth_tx_burst(test_port[p], 0, pkts.data(), (uint16_t)pkts.size());
	// The burst takes over the first `sent` packets only. With 5 frames and 3 accepted, packets 3
	// and 4 are freed here, or pool_free() would stay short.
	for (unsigned i = sent; i < pkts.size(); i++)
		ovx_pktmbuf_free(pkts[i]);
	return sent;
}

std::vector<std::vector<uint8_t>> rovan_rig::collect(unsigned p)
{
	std::vector<std::vector<uint8_t>> frames;
	struct ovx_mbuf *pkts[32];
	uint16_t n;
	// Reads until a burst comes back empty, so a backlog larger than 32 is drained too.
	while ((n = ovx_eth_rx_burst(test_port[p], 0, pkts, 32)) != 0) {
		for (uint16_t i = 0; i < n; i++) {
			const uint8_t *d = ovx_pktmbuf_mtod(pkts[i], const uint8_t *);
			frames.emplace_back(d, d + pkts[i]->data_len);
			ovx_pktmbuf_free(pkts[i]);
		}
	}
	return frames;
}

unsigned rovan_rig::pending_out()
{
	unsigned n = 0;
	for (unsigned p = 0; p < RIG_PORTS; p++) {
		char name[32];
		// The name must match the one start() gave the ring. Counting leaves the packets in place
		// for collect().
		snprintf(name, sizeof(name), "rig_out%u", p);
		n += ovx_ring_count(ovx_ring_lookup(name));
	}
	return n;
}

unsigned rovan_rig::pool_free() const
{
	return ovx_mempool_avail_count(pool);
}

uint32_t ip4(unsigned a, unsigned b, unsigned c, unsigned d)
{
	// The value is in host order: ip4(2, 1, 1, 1) is 0x02010101, and put32 later writes its high
	// byte first.
	return a << 24 | b << 16 | c << 8 | d;
}

static void put16(std::vector<uint8_t> &f, size_t off, uint16_t v)
{
	f[off] = (uint8_t)(v >> 8);
	f[off + 1] = (uint8_t)v;
}

static void put32(std::vector<uint8_t> &f, size_t off, uint32_t v)
{
	put16(f, off, (uint16_t)(v >> 16));
	put16(f, off + 2, (uint16_t)v);
}

static void eth_header(std::vector<uint8_t> &f, uint16_t ether_type)
{
	const uint8_t macs[12] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
	memcpy(f.data(), macs, 12);
	put16(f, 12, ether_type);
}

uint16_t ipv4_header_sum(const std::vector<uint8_t> &f)
{
	// The low nibble of the first byte counts 4-byte words: 0x45 gives 20 bytes, 0x46 gives 24
	// with options.
	const size_t hl = (size_t)(f[14] & 0xF) * 4;
	uint32_t sum = 0;
	for (size_t i = 0; i < hl; i += 2)
		sum += (uint32_t)(f[14 + i] << 8 | f[15 + i]);
	// Folds the carries back in: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF. The result is not
	// complemented.
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return (uint16_t)sum;
}

std::vector<uint8_t> ipv4_frame(uint32_t src, uint32_t dst, uint8_t proto, uint8_t ttl, uint16_t sport,
				uint16_t dport, uint8_t ver_ihl, size_t len)
{
	const size_t hl = (size_t)(ver_ihl & 0xF) * 4;
	// Short requests grow to hold the header and 8 bytes after it, 42 bytes in all for ver_ihl
	// 0x45.
	if (len < 14 + hl + 8)
		len = 14 + hl + 8;
	std::vector<uint8_t> f(len, 0x5A);
	eth_header(f, 0x0800);
	memset(&f[14], 0, hl);
	f[14] = ver_ihl;
	put16(f, 16, (uint16_t)(len - 14));
	put16(f, 18, 0x1234);
	f[22] = ttl;
	f[23] = proto;
	put32(f, 26, src);
	put32(f, 30, dst);
	// The ports follow the real header length, so options move them: offset 34 for 0x45, 38 for
	// 0x46.
	put16(f, 14 + hl, sport);
	put16(f, 16 + hl, dport);
	// The checksum field has to be zero while the header is summed; storing the complement then
	// brings the whole sum to 0xFFFF.
	put16(f, 24, 0);
	put16(f, 24, (uint16_t)~ipv4_header_sum(f));
	return f;
}

std::vector<uint8_t> ipv6_frame(const uint8_t src[16], const uint8_t dst[16], uint8_t next_hdr, uint16_t sport,
				uint16_t dport, size_t len)
{
	std::vector<uint8_t> f(len, 0x5A);
	eth_header(f, 0x86DD);
	f[14] = 0x60;
	f[15] = f[16] = f[17] = 0;
	// The payload length leaves out 14 bytes of Ethernet and 40 of IPv6, so 78 gives 24. Unlike
	// ipv4_frame, len is not raised here, and the ports need at least 58.
	put16(f, 18, (uint16_t)(len - 54));
	f[20] = next_hdr;
	f[21] = 64;
	memcpy(&f[22], src, 16);
	memcpy(&f[38], dst, 16);
	put16(f, 54, sport);
	put16(f, 56, dport);
	return f;
}

std::vector<std::vector<uint8_t>> tagged_ip_frames()
{
	const uint8_t dmac[6] = {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}, smac[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
	const uint8_t saddr[4] = {3, 1, 1, 7}, daddr[4] = {2, 1, 1, 1};
	std::vector<std::vector<uint8_t>> frames;
	// Two tag depths, two control words and two families make 8 frames, with the family changing
	// fastest.
	for (unsigned tags = 1; tags <= 2; tags++) {
		for (uint16_t tci : {0x0064, 0x4501}) {
			for (uint16_t family : {0x0800, 0x86DD}) {
				test_frame f;
				if (tags == 1) {
					f.eth(0x8100, dmac, smac).vlan(tci, family);
				} else {
					// The varying control word goes in the outer tag, at offset 14, where an
					// untagged frame has its IP header. 0x4501 puts 0x45 there.
					f.eth(0x88A8, dmac, smac).vlan(tci, 0x8100).vlan(0x0007, family);
				}
				const size_t ip = f.size();
				if (family == 0x0800) {
					f.ipv4_hdr(17, saddr, daddr).udp_ports(1000, 2000).bytes(18);
					// Behind one tag the header starts at 18, so these bytes sit at 22 and 23,
					// where an untagged frame has its TTL and protocol. The source address
					// likewise falls on the untagged destination at 30.
					f.b[ip + 4] = 0x12; /* identification */
					f.b[ip + 5] = 0x34;
					f.finish(true, false);
				} else {
					// The loop below rewrites parts of both real addresses: behind one tag, the
					// last 4 source bytes and the first 12 destination bytes; behind two, 8 of
					// each.
					f.ipv6(17).udp().bytes(10);
					/* 201:101:...: where an untagged frame has its destination */
					for (size_t i = 38; i < 54; i++)
						f.b[i] = i == 38 ? 0x02 : 0x01;
				}
				frames.push_back(f.b);
			}
		}
	}
	return frames;
}

std::vector<uint8_t> ipv6_to(uint8_t first, uint8_t fill)
{
	static const uint8_t src[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
	uint8_t dst[16];
	memset(dst, fill, sizeof(dst));
	// Set after the fill, which covers all 16 bytes: first 0x02 and fill 0x01 give 201:101:101 and
	// so on.
	dst[0] = first;
	return ipv6_frame(src, dst);
}
