/* The network-interface model of the board. */
#include "zeda2_dpni_model.h"

#include <string.h>
#include <time.h>

namespace ovx::zeda2_model {

namespace {

using lock_t = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t QV2280_FAMILY = 0x87360000;
// Only the upper 16 bits of the SVR are compared, so parts that differ in the lower half count as
// one family.
constexpr uint32_t FAMILY_MASK = 0xFFFF0000;
/* The longest scatter-gather table the interface walks on transmit when
 * the pool's buffer size does not bound it. */
constexpr unsigned SG_MAX_ENTRIES = 64;

// memcpy because descriptor fields may lie at any alignment. The bytes are taken in host order, so
// the value is little-endian on a little-endian host.
uint32_t le32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}

uint64_t le64(const uint8_t *p)
{
	uint64_t v;
	memcpy(&v, p, 8);
	return v;
}

void put32(uint8_t *p, uint32_t v)
{
	memcpy(p, &v, 4);
}

void put64(uint8_t *p, uint64_t v)
{
	memcpy(p, &v, 8);
}

uint16_t be16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

uint64_t now_ns()
{
	timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

bool is_broadcast(const model::Frame &f)
{
	for (unsigned i = 0; i < 6; i++)
		if (f[i] != 0xFF)
			return false;
	return true;
}

// Packs the address with its first byte highest, the form the MAC table is looked up by:
// 02:00:00:00:00:01 becomes 0x020000000001.
uint64_t mac_of(const uint8_t *a)
{
	uint64_t v = 0;
	for (unsigned i = 0; i < 6; i++)
		v = v << 8 | a[i];
	return v;
}

} // namespace

DpniModel::DpniModel(Firmware &fw, qm::Engine &qm, uint32_t id, uint32_t svr, DmaTranslate dma)
	: fw_(fw), qm_(qm), id_(id), qv2280_((svr & FAMILY_MASK) == QV2280_FAMILY), dma_(std::move(dma))
{
}

// Interface, class and index are packed into one id: dpni 3, class 2, index 5 gives 0xC205 + 1 =
// 0xC206. The + 1 keeps 0 free to mean "no queue", and stamp_sequence() takes it off again.
uint32_t DpniModel::rx_fqid(uint32_t dpni, unsigned tc, unsigned index)
{
	return ((dpni & 0x1FF) << 14 | 0u << 12 | (tc & 0xF) << 8 | (index & 0xFF)) + 1;
}

// Bit 12 sets transmit queues apart from receive queues: dpni 3, class 2 gives 0xD201.
uint32_t DpniModel::tx_fqid(uint32_t dpni, unsigned tc)
{
	return ((dpni & 0x1FF) << 14 | 1u << 12 | (tc & 0xF) << 8) + 1;
}

// Reads the firmware's state again only when its generation has moved. Callers hold lock_, as st_
// and gen_ are shared by all paths.
void DpniModel::refresh()
{
	const uint64_t g = fw_.generation();
	if (g == gen_)
		return;
	fw_.dpni_state(id_, &st_);
	gen_ = g;
}

/* Without a back end the interface is on an idle wire: its link follows
 * the carrier, what it sends goes nowhere (but is counted as sent, as it
 * left the interface) and nothing arrives. */
bool DpniModel::link_now() const
{
	return st_.enabled && st_.link_up;
}

void DpniModel::attach(model::Backend *b)
{
	lock_t g(lock_);
	backend_ = b;
}

void DpniModel::set_carrier(bool up)
{
	bool raise = false;
	{
		lock_t g(lock_);
		refresh();
		// The link is compared before and after the change, so setting the carrier to what it
		// already was, or on a disabled interface, raises nothing.
		const bool was = link_now();
		fw_.set_carrier(id_, up);
		refresh();
		raise = was != link_now() && fw_.link_event(id_);
	}
	// Called after the lock is dropped, so that whatever the interrupt sets off on another thread
	// can enter the model.
	if (raise && raise_irq_)
		raise_irq_();
}

/* A receive queue's settings as the firmware holds them: parked (pulls)
 * unless its destination is a DPCON, whose channel it then feeds. */
qm::FqConfig DpniModel::rx_config(uint32_t key) const
{
	qm::FqConfig c;
	auto it = st_.queues.find(key);
	if (it == st_.queues.end())
		return c;
	c.ctx = it->second.ctx;
	c.hold_active = it->second.hold_active;
	if (it->second.dest_type == 2) {
		// A DPCON with id 5 is channel 0x105; the priority is cut to 3 bits, giving work queues 0
		// to 7. For other destination types the channel keeps its default.
		c.channel = 0x100 + it->second.dest_id;
		c.wq = uint8_t(it->second.dest_priority & 7);
	}
	return c;
}

/* The queues the interface serves, made at its first enable with what the
 * firmware holds then; every later dpni_set_queue reaches them through
 * queues_changed(). */
void DpniModel::make_queues()
{
	if (queues_made_)
		return;
	queues_made_ = true;
	for (unsigned tc = 0; tc < st_.rx_tcs; tc++)
		for (unsigned q = 0; q < st_.num_queues; q++)
			(void)qm_.fq_create(rx_fqid(id_, tc, q), rx_config(tc << 8 | q));
	for (unsigned tc = 0; tc < st_.tx_tcs; tc++) {
		qm::FqConfig c;
		auto cn = st_.cn.find(1u << 8 | tc);
		// A congestion group is made only for a non-zero entry threshold. It borrows the transmit
		// queue's own id as group id, and if it cannot be created the queue is still made, without
		// a group.
		if (cn != st_.cn.end() && cn->second.entry != 0) {
			qm::CgConfig cg;
			cg.bytes = cn->second.units == 0;
			cg.entry = cn->second.entry;
			cg.exit = cn->second.exit;
			cg.msg_iova = cn->second.message_iova;
			cg.ctx = cn->second.message_ctx;
			const uint32_t cgid = tx_fqid(id_, tc);
			if (qm_.cg_create(cgid, cg) == 0)
				c.cgid = cgid;
		}
		(void)qm_.fq_create(tx_fqid(id_, tc), c);
	}
}

/* A receive queue with an order restoration point numbers its frames:
 * the point's id and the queue's next sequence number. */
void DpniModel::stamp_sequence(uint32_t fqid, qm::Frame *fr)
{
	// Undoes rx_fqid(): 0xC206 less 1 is 0xC205, which yields class 2 and index 5, so key 0x205.
	// This is the same class << 8 | index key that the queue settings use.
	const uint32_t key = ((fqid - 1) >> 8 & 0xF) << 8 | ((fqid - 1) & 0xFF);
	auto it = st_.oprs.find(key);
	if (it == st_.oprs.end())
		return;
	uint16_t &next = next_seq_[key];
	fr->odpid = it->second;
	fr->seqnum = next;
	// Sequence numbers have 14 bits, so 0x3FFF is followed by 0.
	next = uint16_t((next + 1) & 0x3FFF);
}

void DpniModel::queues_changed()
{
	lock_t g(lock_);
	// Before the first enable there is nothing to update: make_queues() will read the settings
	// current at that time.
	if (!queues_made_)
		return;
	refresh();
	for (unsigned tc = 0; tc < st_.rx_tcs; tc++)
		for (unsigned q = 0; q < st_.num_queues; q++) {
			const qm::FqConfig c = rx_config(tc << 8 | q);
			const uint32_t fqid = rx_fqid(id_, tc, q);
			qm_.fq_set_ctx(fqid, c.ctx, c.hold_active);
			qm_.fq_set_dest(fqid, c.channel, c.wq);
		}
}

void DpniModel::firmware_state(bool enabled, bool reset)
{
	bool raise = false;
	{
		lock_t g(lock_);
		// Must come before refresh(): link_now() works on the cached state, and afterwards the old
		// link state would be lost.
		const bool was = link_now();
		refresh();
		if (enabled && !reset)
			make_queues();
		if (!st_.enabled)
			drain_tx(false); /* a disabled interface sends nothing: its frames are counted and dropped */
		/* Enable and disable move the link too. */
		raise = was != link_now() && fw_.link_event(id_);
	}
	if (raise && raise_irq_)
		raise_irq_();
}

// Returns 0, which is no valid queue id, until the queues are made and for a priority beyond the
// transmit classes.
uint32_t DpniModel::qd_fqid(uint16_t bin, uint8_t prio)
{
	(void)bin; /* one transmit queue per class */
	lock_t g(lock_);
	refresh();
	if (!queues_made_ || prio >= st_.tx_tcs)
		return 0;
	return tx_fqid(id_, prio);
}

void DpniModel::hold_tx(bool on)
{
	{
		lock_t g(lock_);
		hold_ = on;
	}
	// Lifting the hold sends at once what gathered in the queues meanwhile.
	if (!on)
		transmit();
}

// The counters are atomics, so they are read without lock_. Page 0 is received traffic, page 1
// sent traffic and page 2 the drops; an index out of range reads as 0.
uint64_t DpniModel::counter(unsigned page, unsigned index) const
{
	return page < 3 && index < 7 ? pages_[page][index].load(std::memory_order_relaxed) : 0;
}

bool DpniModel::read_page(unsigned page, uint64_t out[7]) const
{
	if (page > 2)
		return false;
	for (unsigned i = 0; i < 7; i++)
		out[i] = pages_[page][i].load(std::memory_order_relaxed);
	return true;
}

void DpniModel::reset_counters()
{
	for (auto &p : pages_)
		for (auto &c : p)
			c.store(0, std::memory_order_relaxed);
}

void DpniModel::count_traffic(unsigned page, const model::Frame &f)
{
	count(page, stat::ALL);
	count(page, stat::ALL_BYTES, f.size());
	// Broadcast is tested first because its first byte also has the group bit set, and would
	// otherwise count as multicast.
	if (is_broadcast(f)) {
		count(page, stat::BCAST);
		count(page, stat::BCAST_BYTES, f.size());
	} else if (f[0] & 1) {
		count(page, stat::MCAST);
		count(page, stat::MCAST_BYTES, f.size());
	}
}

// Fills the annotation words, the error bits and the summary code in one pass. A failed checksum
// is recorded twice: in the error word the driver sees and in r.errors, on which receive() decides
// whether to drop the frame.
DpniModel::Parsed DpniModel::parse(const model::Frame &f, bool l3_check, bool l4_check)
{
	Parsed r;
	model::FrameInfo &fi = r.fi;
	fi = model::parse_frame(f);
	// The WORD_ constants count from 1, the array from 0. The words are references, so the lines
	// below write straight into the result.
	uint64_t &w3 = r.words[annot::WORD_L2 - 1];
	uint64_t &w4 = r.words[annot::WORD_L3L4 - 1];
	uint64_t &w5 = r.words[annot::WORD_TCI - 1];
	uint64_t &w8 = r.words[annot::WORD_ERRORS - 1];
	if (f.size() >= 14)
		w3 |= annot::L2_ETH;
	if (fi.tags == 1)
		w3 |= annot::L2_VLAN;
	else if (fi.tags > 1)
		w3 |= annot::L2_QINQ;
	// The offset of the tag goes into bits 16 to 23: a tag control field at byte 14 gives 0xE0000.
	if (fi.tags != 0)
		w5 |= uint64_t(fi.tci_off & 0xFF) << 16;
	if (fi.arp)
		w3 |= annot::L2_ARP;
	if (fi.bad)
		r.errors |= ERRORS_PARSE;
	if (fi.ipv4) {
		w4 |= annot::L3_IPV4;
		if (fi.ip_options)
			w4 |= annot::L3_IPV4_OPT;
		if (fi.fragment)
			w4 |= annot::L3_IPV4_FRAG;
		if (l3_check && !model::ipv4_checksum_ok(f, fi)) {
			w8 |= annot::ERR_L3_CSUM;
			r.errors |= ERRORS_L3_CSUM;
		}
	} else if (fi.ipv6) {
		w4 |= annot::L3_IPV6;
		if (fi.ip_options)
			w4 |= annot::L3_IPV6_EXT;
		if (fi.fragment)
			w4 |= annot::L3_IPV6_FRAG;
	}
	const bool l3 = fi.ipv4 || fi.ipv6;
	// A fragment gets no layer 4 type and no layer 4 check, as its payload may be a middle piece
	// without a header, and a checksum covers the whole datagram.
	if (l3 && !fi.fragment) {
		if (fi.udp)
			w4 |= annot::L4_UDP;
		else if (fi.tcp)
			w4 |= annot::L4_TCP;
		else if (fi.sctp)
			w4 |= annot::L4_SCTP;
		else if (fi.icmp)
			w4 |= annot::L4_ICMP;
		else
			w4 |= annot::L4_OTHER;
		if (l4_check && (fi.tcp || fi.udp) && !model::l4_checksum_ok(f, fi)) {
			w8 |= annot::ERR_L4_CSUM;
			r.errors |= ERRORS_L4_CSUM;
		}
	}
	/* The summary names the plain cases only: untagged, well formed,
	 * not a fragment; the IPv6 codes are the IPv4 ones + 0x20. */
	if (f.size() >= 14 && fi.tags == 0 && !fi.bad && !fi.fragment && !fi.arp) {
		const bool l4 = fi.udp || fi.tcp || fi.sctp || fi.icmp;
		const uint16_t v6 = fi.ipv6 ? summary::IPV6 - summary::IPV4 : 0;
		// IP with options or extensions gets a code of its own, or DETAILED when a known layer 4
		// follows. A frame with an IP EtherType that did not parse as IP matches no branch and
		// keeps the initial summary.
		if ((fi.ipv4 || fi.ipv6) && !fi.ip_options)
			r.summary = uint16_t(v6 + (fi.udp ? summary::IPV4_UDP
						   : fi.tcp ? summary::IPV4_TCP
						   : fi.sctp ? summary::IPV4_SCTP
						   : fi.icmp ? summary::IPV4_ICMP
							     : summary::IPV4));
		else if (fi.ipv4 || fi.ipv6)
			r.summary = l4 ? summary::DETAILED : uint16_t(v6 + summary::IPV4_OPT);
		else if (fi.ethertype != 0x0800 && fi.ethertype != 0x86dd)
			r.summary = summary::ETH_ONLY;
	}
	return r;
}

// Builds a packed key: each extract appends its bytes, and one the frame lacks appends nothing, so
// later fields move forward. That suits hashing; rule_key() has fixed places instead. At most 10
// extracts are used.
std::vector<uint8_t> DpniModel::extract_key(const KeyProfile &k, const model::Frame &f, const model::FrameInfo &fi)
{
	std::vector<uint8_t> key;
	auto take = [&](size_t at, size_t n) {
		if (at + n <= f.size())
			key.insert(key.end(), f.begin() + long(at), f.begin() + long(at + n));
	};
	const bool l4_ports = (fi.tcp || fi.udp || fi.sctp) && !fi.fragment;
	for (unsigned i = 0; i < k.count && i < 10; i++) {
		const KeyProfile::Extract &e = k.extracts[i];
		if (e.type == 1) { /* frame data */
			take(e.offset, e.size);
			continue;
		}
		if (e.type != 0)
			continue; /* parse-result extracts carry nothing here */
		switch (e.prot) {
		case 2: /* Ethernet */
			// The EtherType stands behind the tags: at byte 12 untagged, at byte 16 with one tag.
			if (e.field == 8 && fi.tags * 4u + 14 <= f.size())
				take(12 + fi.tags * 4u, 2);
			break;
		case 6: /* IP */
			if (!fi.ipv4 && !fi.ipv6)
				break;
			// Source and destination lie at bytes 12 and 16 of an IPv4 header, 4 bytes each, and
			// at bytes 8 and 24 of an IPv6 header, 16 bytes each.
			if (e.field == 0x20)
				take(fi.l3 + (fi.ipv4 ? 12 : 8), fi.ipv4 ? 4 : 16);
			else if (e.field == 0x40)
				take(fi.l3 + (fi.ipv4 ? 16 : 24), fi.ipv4 ? 4 : 16);
			else if (e.field == 0x10)
				key.push_back(fi.proto);
			break;
		case 7:  /* TCP, and the UDP ports at the same place */
		case 11: /* SCTP */
			// TCP and UDP share code 7, so the test only keeps SCTP frames out of it and other
			// frames out of code 11.
			if (!l4_ports || (e.prot == 11) != fi.sctp)
				break;
			if (e.field == 1)
				take(fi.l4, 2);
			else if (e.field == 2)
				take(fi.l4 + 2, 2);
			break;
		default:
			break;
		}
	}
	return key;
}

// Builds the key that steering rules are compared with. Each field has a fixed place and the key
// has a fixed length; a field that is absent from the frame or not in the profile stays zero, so
// the others never shift.
std::vector<uint8_t> DpniModel::rule_key(const KeyProfile &k, const model::Frame &f, const model::FrameInfo &fi)
{
	using namespace rkey;
	std::vector<uint8_t> key(BYTES, 0);
	auto take = [&](unsigned to, size_t at, size_t n) {
		if (at + n <= f.size())
			memcpy(key.data() + to, f.data() + at, n);
	};
	const bool ip = fi.ipv4 || fi.ipv6;
	const bool l4 = ip && !fi.fragment && fi.l4 != 0;
	for (unsigned i = 0; i < k.count && i < 10; i++) {
		const KeyProfile::Extract &e = k.extracts[i];
		if (e.type != 0)
			continue; /* frame-data and parse-result extracts carry nothing here */
		const bool src = e.field == F_L4_SRC, dst = e.field == F_L4_DST;
		switch (e.prot) {
		case P_ETH:
			if (e.field == F_ETH_SRC)
				take(ETH_SRC, 6, 6);
			else if (e.field == F_ETH_DST)
				take(ETH_DST, 0, 6);
			else if (e.field == F_ETH_TYPE)
				take(ETH_TYPE, 12 + fi.tags * 4u, 2);
			break;
		case P_VLAN:
			if (e.field == F_VLAN_TCI && fi.tags != 0)
				take(VLAN_TCI, fi.tci_off, 2);
			break;
		case P_IP:
			if (e.field == F_IP_PROTO && ip)
				key[IP_PROTO] = fi.proto;
			else if (e.field == F_IP_SRC && ip)
				take(fi.ipv4 ? IP4_SRC : IP6_SRC, fi.l3 + (fi.ipv4 ? 12 : 8), fi.ipv4 ? 4 : 16);
			else if (e.field == F_IP_DST && ip)
				take(fi.ipv4 ? IP4_DST : IP6_DST, fi.l3 + (fi.ipv4 ? 16 : 24), fi.ipv4 ? 4 : 16);
			break;
		case P_UDP:
		case P_TCP:
		case P_SCTP: {
			const bool mine = e.prot == P_UDP ? fi.udp : e.prot == P_TCP ? fi.tcp : fi.sctp;
			const unsigned at = e.prot == P_UDP ? UDP_PORTS : e.prot == P_TCP ? TCP_PORTS : SCTP_PORTS;
			// The destination port follows the source port by 2 bytes in the key as in the header,
			// and a protocol's slot is filled only by frames of that protocol.
			if (l4 && mine && (src || dst))
				take(at + (dst ? 2 : 0), fi.l4 + (dst ? 2 : 0), 2);
			break;
		}
		case P_ICMP:
			if (l4 && fi.icmp && (e.field == F_ICMP_TYPE || e.field == F_ICMP_CODE))
				take(e.field == F_ICMP_TYPE ? ICMP_TYPE : ICMP_CODE, fi.l4 + (e.field == F_ICMP_TYPE ? 0 : 1), 1);
			break;
		case P_GRE:
			if (l4 && fi.gre && e.field == F_GRE_TYPE)
				take(GRE_PROTO, fi.l4 + 2, 2);
			break;
		default:
			break;
		}
	}
	return key;
}

// Bits outside the mask are ignored, so a zero mask byte accepts any value. An entry shorter than
// the key is compared with its beginning only; one that is longer, or whose mask differs in
// length, never matches.
bool DpniModel::entry_matches(const DpniState::Entry &e, const std::vector<uint8_t> &key)
{
	if (e.key.size() > key.size() || e.mask.size() != e.key.size())
		return false;
	for (size_t i = 0; i < e.key.size(); i++)
		if ((key[i] & e.mask[i]) != (e.key[i] & e.mask[i]))
			return false;
	return true;
}

// Picks the class from the QoS table first, then the flow by that class's distribution: mode 2
// looks up rules, mode 1 hashes. Without either the flow keeps its initial value. False means the
// frame is to be dropped, and *out is then left untouched.
bool DpniModel::classify(const DpniState &st, const model::Frame &f, const model::FrameInfo &fi, Steer *out)
{
	Steer r;
	if (st.qos_set) {
		const std::vector<uint8_t> key = rule_key(st.qos_key, f, fi);
		bool hit = false;
		for (const auto &kv : st.qos) /* by index: the first that matches */
			if (entry_matches(kv.second, key)) {
				r.tc = kv.second.tc;
				hit = true;
				break;
			}
		if (!hit && st.qos_discard)
			return false;
		if (!hit)
			r.tc = st.qos_default_tc;
	}
	// A class the interface does not have is moved to its last one, so the queue id built later
	// names an existing queue. The flow is clamped likewise below.
	if (r.tc >= st.rx_tcs)
		r.tc = st.rx_tcs - 1;
	auto d = st.dist.find(uint8_t(r.tc));
	if (d != st.dist.end() && d->second.mode == 2) {
		// The default flow stands unless a rule below matches; the first match ends the search.
		r.flow = d->second.default_flow;
		const std::vector<uint8_t> key = rule_key(d->second.key, f, fi);
		auto fs = st.fs.find(uint8_t(r.tc));
		if (fs != st.fs.end())
			for (const auto &kv : fs->second)
				if (entry_matches(kv.second, key)) {
					r.flow = kv.second.flow;
					break;
				}
	} else if (d != st.dist.end() && d->second.mode == 1 && d->second.size != 0) {
		const std::vector<uint8_t> key = extract_key(d->second.key, f, fi);
		r.hash = model::ether_crc32(key.data(), key.size());
		// The remainder spreads the hash over the configured queues: hash 4660 with size 8 gives
		// flow 4.
		r.flow = r.hash % d->second.size;
	}
	if (r.flow >= st.num_queues)
		r.flow = st.num_queues - 1;
	*out = r;
	return true;
}

void DpniModel::release(uint16_t bpid, uint64_t addr)
{
	(void)qm_.release(bpid, &addr, 1);
}

// Takes one frame from the wire through the filters, steering and tail drop, copies it into pool
// buffers and enqueues its descriptor. Except with the link down, each refusal adds to one page 2
// counter before returning false.
bool DpniModel::receive(const model::Frame &f)
{
	lock_t g(lock_);
	refresh();
	if (!link_now())
		return false; /* no link: the frame never reaches the interface */
	// The 4 bytes stand for the frame check sequence, which the frame does not carry here: a limit
	// of 1518 admits frames up to 1514 bytes.
	if (f.size() < 14 || f.size() + 4 > st_.mfl) {
		count(2, stat::IN_DISCARDED);
		return false;
	}
	/* MAC filter. */
	const bool bcast = is_broadcast(f);
	const bool mcast = !bcast && (f[0] & 1) != 0;
	const uint64_t dst = mac_of(f.data());
	bool pass = bcast || st_.uc_promisc || (mcast && st_.mc_promisc) || dst == mac_of(st_.mac) ||
		    st_.macs.count(dst) != 0;
	// Parsed before the MAC verdict is acted on, because the VLAN filter needs the tag.
	const Parsed pr = parse(f, st_.offloads[OFL_RX_L3] != 0, st_.offloads[OFL_RX_L4] != 0);
	/* VLAN filter: a tagged frame's VID must be in the table. */
	if (pass && st_.vlan_filter && pr.fi.tags != 0)
		pass = st_.vlans.count(uint16_t(pr.fi.tci & 0xFFF)) != 0;
	if (!pass) {
		count(2, stat::IN_FILTERED);
		return false;
	}
	/* Errors: delivered with the annotation when the behaviour says continue, else discarded. */
	if (pr.errors != 0) {
		// Every error found must be among those configured to continue; a single other one
		// discards the frame.
		const bool cont = st_.errors_set && st_.error_action == 1 && (st_.errors & pr.errors) == pr.errors;
		if (!cont) {
			count(2, stat::IN_DISCARDED);
			return false;
		}
	}
	/* Classification: the class and the flow. */
	Steer steer;
	if (!classify(st_, f, pr.fi, &steer)) {
		count(2, stat::IN_DISCARDED);
		return false;
	}
	const unsigned flow = steer.flow;
	const uint32_t hash = steer.hash;
	last_hash_.store(hash);
	last_flow_.store(flow);
	last_tc_.store(steer.tc);
	const uint32_t fqid = rx_fqid(id_, steer.tc, flow);
	/* Tail drop. */
	auto td = st_.taildrop.find(steer.tc << 8 | flow);
	if (td != st_.taildrop.end() && td->second.enable && td->second.threshold != 0) {
		uint32_t frames = 0, bytes = 0;
		qm_.fq_query(fqid, &frames, &bytes);
		// The level includes the arriving frame, so a queue may reach the threshold exactly but
		// not pass it: with a threshold of 64 frames, the 65th is dropped.
		const uint64_t level = td->second.units == 0 ? uint64_t(bytes) + f.size() : uint64_t(frames) + 1;
		if (level > td->second.threshold) {
			count(2, stat::IN_DISCARDED);
			return false;
		}
	}
	/* Buffers. */
	if (st_.pools.empty() || st_.pools[0].buffer_size == 0) {
		count(2, stat::IN_NOBUFFER);
		return false;
	}
	const uint16_t bpid = st_.pools[0].bpid;
	const unsigned bsize = st_.pools[0].buffer_size;
	// Data starts behind the private area, the annotation and the head room, rounded up to the
	// alignment: 100 with alignment 64 becomes 128.
	unsigned off = st_.rx_private_size + (st_.rx_layout_set ? annot::BYTES : 0) + st_.rx_head_room;
	if (st_.rx_data_align > 1)
		off = (off + st_.rx_data_align - 1) / st_.rx_data_align * st_.rx_data_align;
	// The first buffer must have room for at least one table entry after the offset, and the
	// offset must fit its descriptor field.
	if (off + fdesc::SGE_BYTES > bsize || off > fdesc::OFFSET_MASK) {
		count(2, stat::IN_NOBUFFER);
		return false;
	}
	const bool sg = off + f.size() > bsize;
	/* A receive table's entries carry 8 bits of pool id: a pool above
	 * them cannot take a frame of more than one buffer. */
	if (sg && bpid > 0xFF) {
		count(2, stat::IN_DISCARDED);
		return false;
	}
	/* Scatter-gather: the first segment's data at the layout's offset, the others from 0. */
	std::vector<std::pair<size_t, size_t>> segs; /* frame offset, length */
	// With 2048-byte buffers and offset 128, a 3000-byte frame gives segments of 1920 and 1080
	// bytes.
	if (sg) {
		size_t done = 0;
		unsigned seg_off = off;
		while (done < f.size()) {
			const size_t n = std::min<size_t>(bsize - seg_off, f.size() - done);
			segs.push_back({done, n});
			done += n;
			seg_off = 0;
		}
		// The table sits at the offset in its own buffer, which limits the number of segments.
		if (segs.size() > (bsize - off) / fdesc::SGE_BYTES) {
			count(2, stat::IN_DISCARDED);
			return false;
		}
	}
	// A scattered frame needs one buffer more, for the table: bufs[0] holds it and segment i lies
	// in bufs[i + 1].
	const size_t nbufs = sg ? segs.size() + 1 : 1;
	std::vector<uint64_t> bufs;
	for (size_t i = 0; i < nbufs; i++) {
		uint64_t b;
		if (qm_.acquire(bpid, &b, 1) != 1)
			break;
		bufs.push_back(b);
	}
	// Until the enqueue succeeds the buffers belong to this method, so each failing exit after
	// this point has to call it or the pool runs dry.
	auto give_back = [&] {
		for (uint64_t b : bufs)
			release(bpid, b);
	};
	if (bufs.size() != nbufs) {
		give_back();
		count(2, stat::IN_NOBUFFER);
		return false;
	}
	uint8_t *head = static_cast<uint8_t *>(dma_(bufs[0], bsize));
	if (head == nullptr) {
		dma_faults_++;
		give_back();
		count(2, stat::IN_DISCARDED);
		return false;
	}
	Parsed words = pr;
	words.words[annot::WORD_TIMESTAMP - 1] = now_ns();
	// The annotation goes to the start of the first buffer, which for a scattered frame is the
	// table's.
	if (st_.rx_layout_set)
		for (unsigned w = 0; w < 8; w++)
			put64(head + 8 * w, words.words[w]);
	if (!sg) {
		memcpy(head + off, f.data(), f.size());
	} else {
		uint8_t *table = head + off;
		for (size_t i = 0; i < segs.size(); i++) {
			const unsigned seg_off = i == 0 ? off : 0;
			uint8_t *b = static_cast<uint8_t *>(dma_(bufs[i + 1], bsize));
			if (b == nullptr) {
				dma_faults_++;
				give_back();
				count(2, stat::IN_DISCARDED);
				return false;
			}
			memcpy(b + seg_off, f.data() + segs[i].first, segs[i].second);
			uint8_t *e = table + i * fdesc::SGE_BYTES;
			put64(e + fdesc::SGE_ADDR, bufs[i + 1]);
			put32(e + fdesc::SGE_LEN, uint32_t(segs[i].second));
			put32(e + fdesc::SGE_BPID_OFFSET, uint32_t(bpid) | seg_off << fdesc::OFFSET_SHIFT |
								  (i + 1 == segs.size() ? fdesc::SGE_FINAL : 0));
		}
	}
	uint8_t fd[32] = {};
	put64(fd + fdesc::ADDR, bufs[0]);
	put32(fd + fdesc::LEN, uint32_t(f.size()));
	put32(fd + fdesc::BPID_OFFSET, bpid | off << fdesc::OFFSET_SHIFT |
					       (sg ? fdesc::FORMAT_SG : fdesc::FORMAT_SINGLE) << fdesc::FORMAT_SHIFT);
	// Only this family gets the summary, in the upper half of FRC, and, if switched on, the hash
	// in the upper half of FLC.
	if (qv2280_) {
		put32(fd + fdesc::FRC, uint32_t(pr.summary) << 16);
		if (st_.offloads[OFL_FLC_HASH] != 0)
			put64(fd + fdesc::FLC, uint64_t(hash) << 32);
	}
	qm::Frame fr;
	memcpy(fr.fd.data(), fd, 32);
	fr.buf = bufs[0];
	fr.bytes = uint32_t(f.size());
	fr.bpid = bpid;
	stamp_sequence(fqid, &fr);
	if (qm_.enqueue(fqid, fr) != qm::RC_OK) {
		give_back();
		count(2, stat::IN_DISCARDED);
		return false;
	}
	// Counted only now, so page 0 holds just the frames that reached a queue.
	count_traffic(0, f);
	return true;
}

// Copies the frame out of the driver's buffers, fills in checksums, passes it on and gives the
// buffers back. With send false the frame is still read, as its buffers must be found and
// released, but it counts as discarded.
void DpniModel::send_one(const qm::Frame &fr, bool send)
{
	const uint8_t *fd = fr.fd.data();
	const uint64_t addr = le64(fd + fdesc::ADDR);
	const uint32_t len = le32(fd + fdesc::LEN);
	const uint32_t bo = le32(fd + fdesc::BPID_OFFSET);
	const uint16_t bpid = uint16_t(bo & fdesc::BPID_MASK);
	// With this bit set the driver keeps the buffer, so it must not go back to a pool.
	const bool keep = (bo & fdesc::INVALID_POOL) != 0;
	const unsigned off = (bo >> fdesc::OFFSET_SHIFT) & fdesc::OFFSET_MASK;
	const uint32_t format = (bo >> fdesc::FORMAT_SHIFT) & 3;
	/* Buffers to give back once the frame is read: (pool, address). */
	std::vector<std::pair<uint16_t, uint64_t>> back;
	if (!keep)
		back.push_back({bpid, addr});
	model::Frame f;
	bool ok = true;
	if (format == fdesc::FORMAT_SINGLE) {
		const uint8_t *p = static_cast<const uint8_t *>(dma_(addr + off, len));
		if (p == nullptr && len != 0) {
			dma_faults_++;
			ok = false;
		} else if (p != nullptr) {
			f.assign(p, p + len);
		}
	} else if (format == fdesc::FORMAT_SG) {
		/* The segments are given back only once the table proved whole:
		 * a table without its final entry names buffers nobody can
		 * vouch for (only the table's own buffer goes back). */
		std::vector<std::pair<uint16_t, uint64_t>> segs;
		// The walk is bounded by what fits in the table's buffer, so a table lacking its final
		// entry cannot lead it beyond.
		unsigned max = SG_MAX_ENTRIES;
		for (const auto &pool : st_.pools)
			if (pool.bpid == bpid && pool.buffer_size > off)
				max = std::min<unsigned>(max, (pool.buffer_size - off) / fdesc::SGE_BYTES);
		bool final = false;
		for (unsigned i = 0; i < max && !final; i++) {
			const uint8_t *e = static_cast<const uint8_t *>(dma_(addr + off + i * fdesc::SGE_BYTES, fdesc::SGE_BYTES));
			if (e == nullptr) {
				dma_faults_++;
				ok = false;
				break;
			}
			const uint64_t sa = le64(e + fdesc::SGE_ADDR);
			const uint32_t sl = le32(e + fdesc::SGE_LEN);
			const uint32_t sbo = le32(e + fdesc::SGE_BPID_OFFSET);
			final = (sbo & fdesc::SGE_FINAL) != 0;
			if ((sbo & fdesc::INVALID_POOL) == 0)
				segs.push_back({uint16_t(sbo & fdesc::BPID_MASK), sa});
			// After an error the walk goes on without copying, to collect the remaining segments'
			// buffers for release.
			if (!ok)
				continue;
			const unsigned so = (sbo >> fdesc::OFFSET_SHIFT) & fdesc::OFFSET_MASK;
			const uint8_t *p = sl == 0 ? nullptr : static_cast<const uint8_t *>(dma_(sa + so, sl));
			if (sl != 0 && p == nullptr) {
				dma_faults_++;
				ok = false;
				continue;
			}
			if (f.size() + sl > len) {
				ok = false; /* more data than the descriptor says */
				continue;
			}
			if (p != nullptr)
				f.insert(f.end(), p, p + sl);
		}
		if (!final) {
			bad_fds_++;
			ok = false;
		} else {
			back.insert(back.end(), segs.begin(), segs.end());
		}
		if (ok && f.size() != len) {
			bad_fds_++;
			ok = false;
		}
	} else {
		bad_fds_++;
		ok = false;
	}
	// Frames shorter than an Ethernet header are discarded too, as are all frames while the link
	// is down.
	if (ok && send && link_now() && f.size() >= 14) {
		model::FrameInfo fi = model::parse_frame(f);
		if (st_.offloads[OFL_TX_L3] != 0 && fi.ipv4) {
			// The header length is counted in 4-byte words: a first byte of 0x45 gives 20. The
			// checksum field is zeroed first because it lies within the range summed.
			const unsigned ihl = (f[fi.l3] & 0xF) * 4u;
			f[fi.l3 + 10] = f[fi.l3 + 11] = 0;
			model::insert_checksum(f, fi.l3, fi.l3 + 10, fi.l3 + ihl - 1);
		}
		// A zero UDP checksum means the sender uses none, so such a frame is left alone.
		if (st_.offloads[OFL_TX_L4] != 0 && !fi.fragment && (fi.tcp || (fi.udp && be16(&f[fi.l4 + 6]) != 0))) {
			const unsigned at = fi.l4 + (fi.tcp ? 16 : 6);
			f[at] = f[at + 1] = 0;
			uint32_t sum = 0;
			// The pseudo header comes first: both addresses (8 bytes for IPv4, 32 for IPv6), the
			// protocol and the length, split into 16-bit halves.
			if (fi.ipv4)
				sum = model::csum_add(&f[fi.l3 + 12], 8);
			else
				sum = model::csum_add(&f[fi.l3 + 8], 32);
			sum += fi.proto;
			sum += fi.l4_len >> 16;
			sum += fi.l4_len & 0xFFFF;
			sum = model::csum_add(&f[fi.l4], fi.l4_len, sum);
			uint16_t c = uint16_t(~model::csum_fold(sum));
			// A computed 0 is sent as 0xFFFF, which is equal in one's complement, since 0 would
			// say there is no checksum.
			if (fi.udp && c == 0)
				c = 0xFFFF;
			f[at] = uint8_t(c >> 8);
			f[at + 1] = uint8_t(c);
		}
		if (backend_ != nullptr)
			backend_->transmit(f);
		count_traffic(1, f);
	} else {
		count(2, stat::OUT_DISCARDED);
	}
	for (const auto &b : back)
		release(b.first, b.second);
}

// Empties the classes in rising order, up to 32 frames at a time, each until its queue has no
// more. The caller holds lock_.
void DpniModel::drain_tx(bool send)
{
	if (!queues_made_)
		return;
	std::vector<qm::Dequeued> out;
	for (unsigned tc = 0; tc < st_.tx_tcs; tc++) {
		for (;;) {
			out.clear();
			if (qm_.dequeue_fq(tx_fqid(id_, tc), 32, out) == 0)
				break;
			for (const qm::Dequeued &d : out)
				send_one(d.frame, send);
		}
	}
}

unsigned DpniModel::transmit()
{
	lock_t g(lock_);
	refresh();
	// A hold applies only while the interface is enabled; a disabled one still drains its queues,
	// and the frames count as discarded.
	if (hold_ && st_.enabled)
		return 0;
	const uint64_t before = counter(1, stat::ALL);
	drain_tx(st_.enabled);
	// The number sent is the growth of the page 1 frame counter, so discarded frames are not
	// included.
	return unsigned(counter(1, stat::ALL) - before);
}

void DpniModel::pump(unsigned budget)
{
	model::Backend *b;
	{
		lock_t g(lock_);
		refresh();
		/* Without a link the interface takes nothing: what the back end
		 * holds waits for it. The firmware reports the interface enabled
		 * a moment before its state hook has made the receive queues;
		 * frames are taken only once they exist, so a capture file read
		 * in loses none of its first frames. */
		b = link_now() && queues_made_ ? backend_ : nullptr;
	}
	model::Frame f;
	// The back end is polled without lock_; receive() takes it for each frame. A refused frame
	// uses up budget as well.
	for (unsigned i = 0; b != nullptr && i < budget && b->receive(&f); i++)
		receive(f);
	transmit();
}

} // namespace ovx::zeda2_model
