/*
 * The data path over two DPNIs of the board wired back to back: a mixed
 * corpus (tags, ARP, IPv4 options and fragments, IPv6 extensions and
 * fragments, jumbo frames in several segments, short frames) sent on one
 * port must arrive byte-exact on the other, with the packet type the
 * framework's software parser gives the same bytes; every buffer stays
 * accounted for, the model sees no DMA fault and no double release, and no
 * burst waited out its limit. One test per process (the runtime starts
 * once).
 */
#include <stdlib.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "ovx_net_ptype.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "qm_engine.h"
#include "test_frame.h"
#include "zeda2_dpni_model.h"
#include "zeda2_ethdev.h"
#include "zeda2_fault_guard.h"
#include "zeda2_fd.h"
#include "zeda2_model.h"
#include "zeda2_rxtx.h"

using namespace std::chrono_literals;

namespace {

// Sends built frames from port 0 over two in-memory DPNIs and compares what comes out of port 1.
// The helpers fill in the lengths, IPv4 header checksums and TCP checksums of the corpus;
// to_packet() and bytes_of() turn bytes into mbuf chains and back. In the fixture, start() brings
// up the board, the runtime, the pool and both ports, exchange() moves one batch, and run_corpus()
// repeats that and checks each frame. expect_balanced() comes last, after the test has freed what
// it received, because it reads counters that start() set to zero.
constexpr uint16_t kBpid = 3 % 255 + 1; /* the firmware's pool id of dpbp.3 */
constexpr unsigned kPool = 8191;
constexpr uint16_t kSeg = 2048;
constexpr uint32_t kLayers = OVX_PTYPE_L2_MASK | OVX_PTYPE_L3_MASK | OVX_PTYPE_L4_MASK;

// The name is more than a label: run_corpus() looks up kKnownDifferences by it and groups packet
// type mismatches under it, so names in the corpus must be unique.
struct Sample {
	const char *name;
	std::vector<uint8_t> bytes;
};

const uint8_t kDst[6] = {0x02, 0, 0, 0, 0x2A, 0x02};
const uint8_t kSrc[6] = {0x02, 0, 0, 0, 0x2A, 0x01};

test_frame eth(uint16_t type)
{
	test_frame f;
	f.eth(type, kDst, kSrc);
	return f;
}

void put16(std::vector<uint8_t> &b, size_t off, uint16_t v)
{
	b[off] = uint8_t(v >> 8);
	b[off + 1] = uint8_t(v);
}

// Adds n bytes as big-endian 16-bit words without folding the carries; the caller folds. An odd
// last byte counts as the high half of a word: 01 02 03 gives 0x0102 + 0x0300 = 0x0402. The 32-bit
// sum has ample room for the longest frame here, 9600 bytes.
uint32_t sum16(const std::vector<uint8_t> &b, size_t off, size_t n)
{
	uint32_t acc = 0;
	for (size_t i = 0; i + 1 < n; i += 2)
		acc += uint32_t(b[off + i] << 8 | b[off + i + 1]);
	if (n & 1)
		acc += uint32_t(b[off + n - 1]) << 8;
	return acc;
}

/* The TCP checksum at l4 over the rest of the frame; `addresses` adds the
 * pseudo header's addresses. */
template <typename F> void tcp_checksum(std::vector<uint8_t> &b, size_t l4, F addresses)
{
	// With no room for a full 20-byte TCP header the frame stays as it is, since the checksum
	// field at l4 + 16 could lie past its end.
	if (l4 + 20 > b.size())
		return;
	const size_t len = b.size() - l4;
	// The field must be zero while it is summed, or the old value would end up in the new
	// checksum.
	put16(b, l4 + 16, 0);
	// The 6 is TCP's protocol number and len the TCP length, the rest of the pseudo header; the
	// addresses come from the caller because IPv4 and IPv6 keep them at different places and
	// sizes.
	uint32_t acc = addresses(sum16(b, l4, len)) + 6 + uint32_t(len);
	while (acc >> 16)
		acc = (acc & 0xFFFF) + (acc >> 16);
	put16(b, l4 + 16, uint16_t(~acc));
}

/* The IP and UDP lengths of a frame padded to its size, and the IPv4
 * header checksum, as a sender writes them. */
void fix_lengths(std::vector<uint8_t> &b)
{
	size_t off = 12;
	uint16_t type = uint16_t(b[off] << 8 | b[off + 1]);
	// Each VLAN tag moves the EtherType 4 bytes on. For a frame of 100 bytes with one tag, off
	// goes from 12 to 16 and then, past the type, to 18, so the IPv4 total length becomes 82 and,
	// with a 20-byte header, the UDP length 62. The size test keeps the read of the next type
	// inside the frame.
	while ((type == 0x8100 || type == 0x88A8) && off + 6 <= b.size()) {
		off += 4;
		type = uint16_t(b[off] << 8 | b[off + 1]);
	}
	off += 2;
	if (type == 0x0800 && off + 20 <= b.size()) {
		const size_t ihl = size_t(b[off] & 0xF) * 4;
		put16(b, off + 2, uint16_t(b.size() - off));
		// Only a fragment at offset 0 starts with the L4 header. The mask drops the flag bits, so
		// 0x2000 (more fragments) still counts as first, while 0x0010 does not and its payload is
		// left alone.
		const bool first = (uint16_t(b[off + 6] << 8 | b[off + 7]) & 0x1FFF) == 0;
		if (b[off + 9] == 17 && first && off + ihl + 8 <= b.size())
			put16(b, off + ihl + 4, uint16_t(b.size() - off - ihl));
		// The header checksum goes in after the total length, which it covers, and is summed over
		// ihl bytes so that options are included: a first byte of 0x47 means 28 bytes.
		put16(b, off + 10, 0);
		uint32_t sum = 0;
		for (size_t i = 0; i < ihl; i += 2)
			sum += uint32_t(b[off + i] << 8 | b[off + i + 1]);
		while (sum >> 16)
			sum = (sum & 0xFFFF) + (sum >> 16);
		put16(b, off + 10, uint16_t(~sum));
		if (b[off + 9] == 6 && first)
			tcp_checksum(b, off + ihl, [&](uint32_t acc) { return acc + sum16(b, off + 12, 8); });
	} else if (type == 0x86DD && off + 40 <= b.size()) {
		// Unlike the IPv4 total length, the IPv6 payload length leaves out the fixed 40-byte
		// header but counts extension headers.
		put16(b, off + 4, uint16_t(b.size() - off - 40));
		if (b[off + 6] == 17 && off + 48 <= b.size())
			put16(b, off + 44, uint16_t(b.size() - off - 40));
		size_t l4 = off + 40;
		uint8_t next = b[off + 6];
		// Steps over hop-by-hop (0), routing (43) and destination options (60) headers to find
		// TCP. Their length byte counts 8-byte units beyond the first, so 0 means 8 bytes. A
		// fragment header (44) ends the walk, and no TCP checksum is then written.
		while ((next == 0 || next == 43 || next == 60) && l4 + 8 <= b.size()) {
			next = b[l4];
			l4 += (size_t(b[l4 + 1]) + 1) * 8;
		}
		if (next == 6)
			tcp_checksum(b, l4, [&](uint32_t acc) { return acc + sum16(b, off + 8, 32); });
	}
}

/* The corpus: each case padded to `len` (0: as built). */
std::vector<Sample> corpus()
{
	std::vector<Sample> c;
	auto add = [&](const char *name, test_frame f, size_t len = 0) {
		// Padding goes in before fix_lengths(), which derives the lengths from the final size, so
		// the 0x5A bytes become payload of the IP packet rather than a trailer behind it.
		if (len > f.b.size())
			f.bytes(len - f.b.size(), 0x5A);
		fix_lengths(f.b);
		c.push_back({name, f.b});
	};
	add("IPv4 UDP", eth(0x0800).ipv4(17).udp(), 128);
	add("IPv4 TCP", eth(0x0800).ipv4(6).tcp(), 90);
	add("IPv4 ICMP", eth(0x0800).ipv4(1).icmp(), 64);
	add("IPv4 SCTP", eth(0x0800).ipv4(132).sctp(), 100);
	add("IPv4 options", eth(0x0800).ipv4(17, 0x47).udp(), 110);
	add("IPv4 first fragment", eth(0x0800).ipv4(17, 0x45, 0x2000).udp(), 200);
	add("IPv4 later fragment", eth(0x0800).ipv4(17, 0x45, 0x0010), 200);
	add("IPv4 unknown L4", eth(0x0800).ipv4(99), 80);
	add("IPv6 UDP", eth(0x86DD).ipv6(17).udp(), 120);
	add("IPv6 TCP", eth(0x86DD).ipv6(6).tcp(), 120);
	add("IPv6 hop-by-hop then TCP", eth(0x86DD).ipv6(0).ipv6_ext(6).tcp(), 140);
	add("IPv6 fragment", eth(0x86DD).ipv6(44).ipv6_frag(17, 0x0001).udp(), 150);
	add("VLAN IPv4 UDP", eth(0x8100).vlan(0x0123, 0x0800).ipv4(17).udp(), 100);
	add("QinQ IPv4 TCP", eth(0x88A8).vlan(0x0064, 0x8100).vlan(0x0123, 0x0800).ipv4(6).tcp(), 120);
	add("VLAN IPv6 UDP", eth(0x8100).vlan(0x0FFF, 0x86DD).ipv6(17).udp(), 130);
	add("ARP", eth(0x0806).bytes(28, 1), 60);
	// Carries the IPv4 EtherType but is too short for an IPv4 header, so fix_lengths() changes
	// nothing in it.
	add("runt", eth(0x0800).bytes(10), 0);
	add("Ethernet only", eth(0x88B5).bytes(50), 0);
	// At kSeg bytes a segment this takes five mbufs, four of 2048 and one of 808; the 3000-byte
	// case below takes two, of 2048 and 952.
	add("IPv4 UDP jumbo", eth(0x0800).ipv4(17).udp(), 9000);
	add("IPv6 TCP jumbo", eth(0x86DD).ipv6(6).tcp(), 9600);
	add("IPv4 UDP two buffers", eth(0x0800).ipv4(17).udp(), 3000);
	return c;
}

/* Where the hardware's parse says more than the software parser: the ARP
 * L2 type, and ICMP as an L4 type (the software parser reports neither).
 * Name: {driver, software}. */
const std::map<std::string, std::pair<uint32_t, uint32_t>> kKnownDifferences = {
	{"ARP", {OVX_PTYPE_L2_ETHER_ARP, OVX_PTYPE_L2_ETHER}},
	{"IPv4 ICMP", {OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | OVX_PTYPE_L4_ICMP, OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4}},
};

/* A packet of `s`, in segments of at most kSeg bytes. */
struct ovx_mbuf *to_packet(struct ovx_mempool *mp, const std::vector<uint8_t> &s)
{
	// The bytes must not be empty, as head is set by the first pass of the loop. The caller owns
	// the returned chain until a transmit burst accepts it.
	struct ovx_mbuf *head = nullptr, *last = nullptr;
	uint16_t segs = 0;
	for (size_t at = 0; at < s.size(); at += kSeg) {
		const uint16_t n = uint16_t(std::min<size_t>(kSeg, s.size() - at));
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		if (m == nullptr) {
			// Frees the segments already chained, so a failed build keeps no buffers from the
			// pool.
			ovx_pktmbuf_free(head);
			return nullptr;
		}
		memcpy(ovx_pktmbuf_mtod(m, uint8_t *), s.data() + at, n);
		m->data_len = n;
		if (head == nullptr)
			head = m;
		else
			last->next = m;
		last = m;
		segs++;
	}
	// The segment count and total length of the whole chain live in its first mbuf; data_len is
	// per segment.
	head->nb_segs = segs;
	head->pkt_len = uint32_t(s.size());
	return head;
}

std::vector<uint8_t> bytes_of(const struct ovx_mbuf *m)
{
	std::vector<uint8_t> v;
	for (; m != nullptr; m = m->next)
		v.insert(v.end(), ovx_pktmbuf_mtod(m, const uint8_t *), ovx_pktmbuf_mtod(m, const uint8_t *) + m->data_len);
	return v;
}

class Zeda2Datapath : public zeda2_test::FaultGuard {
protected:
	void start(const char *rx_mode)
	{
		// rx_mode names an environment variable that selects the receive variant; it is set before
		// the runtime starts and the ports are set up. Null keeps the default.
		if (rx_mode != nullptr)
			setenv(rx_mode, "1", 1);
		t_.objects = {"dpmcp.1", "dpni.1", "dpni.2", "dpbp.3", "dpio.31", "dpio.33"};
		board_ = std::make_unique<ovx::zeda2_model::Board>(tree_, t_);
		ASSERT_TRUE(board_->ok());
		// The board's pool, id 4 here, is made before the runtime starts, with room for all the
		// mbufs of dp_pool.
		ASSERT_EQ(board_->qm().bp_create(kBpid, kPool), 0);
		board_->dpni("dpni.1")->attach(&wire_.end(0));
		board_->dpni("dpni.2")->attach(&wire_.end(1));
		tree_.activate();
		setenv("DPRC", t_.container.c_str(), 1);
		eal_.no_huge().mem_mb(256).arg("-l").arg("0");
		ASSERT_GE(eal_.init(), 0);
		unsetenv("DPRC");
		ASSERT_EQ(ovx_eth_dev_count(), 2u);
		pool_ = ovx_pktmbuf_pool_create("dp_pool", kPool, 256, 0, kSeg + 128, 0);
		ASSERT_NE(pool_, nullptr);
		// The buffer accounting in expect_balanced() looks at the board's pool, so it means
		// something only if the mempool really is backed by the driver's own pool operations.
		ASSERT_STREQ(ovx_mempool_get_ops(pool_->ops_index)->name, "zeda2");
		for (uint16_t p = 0; p < 2; p++) {
			ovx_eth_conf conf = {};
			conf.rxmode.jumbo_frame = 1;
			// Above the longest frame of the corpus, 9600 bytes.
			conf.rxmode.max_rx_pkt_len = 10000;
			ASSERT_EQ(ovx_eth_dev_configure(p, 1, 1, &conf), 0);
			ASSERT_EQ(ovx_eth_rx_queue_setup(p, 0, 512, 0, nullptr, pool_), 0);
			ASSERT_EQ(ovx_eth_tx_queue_setup(p, 0, 512, 0, nullptr), 0);
			ASSERT_EQ(ovx_eth_dev_start(p), 0);
			// The frames go to the fixed address kDst, not to an address read from the port, so
			// the port must accept foreign destinations.
			ovx_eth_promiscuous_enable(p);
		}
		// Reset after both ports are up, so that expect_balanced() judges only the test's own
		// traffic.
		zeda2_rxtx_counters_reset();
		zeda2_fd_counters_reset();
	}
	void TearDown() override
	{
		for (uint16_t p = 0; p < 2; p++)
			ovx_eth_dev_stop(p);
		// start() may have failed before the board was made. The back ends are detached because
		// wire_ is declared after board_ and is therefore destroyed first; the DPNIs would
		// otherwise keep pointers to a dead wire.
		if (board_ != nullptr) {
			board_->dpni("dpni.1")->attach(nullptr);
			board_->dpni("dpni.2")->attach(nullptr);
		}
		FaultGuard::TearDown();
	}
	/* Sends `s` on port 0 and receives on port 1 what arrives within 5 s. */
	std::vector<struct ovx_mbuf *> exchange(const std::vector<const Sample *> &s)
	{
		std::vector<struct ovx_mbuf *> out(s.size());
		for (size_t i = 0; i < s.size(); i++)
			out[i] = to_packet(pool_, s[i]->bytes);
		size_t sent = 0;
		// One deadline covers sending and receiving together, so slow sending leaves less time to
		// receive.
		const auto until = std::chrono::steady_clock::now() + 5s;
		// A burst may accept only some of the packets; the next call goes on from the first one
		// not taken.
		while (sent < out.size() && std::chrono::steady_clock::now() < until)
			sent += ovx_eth_tx_burst(0, 0, out.data() + sent, uint16_t(out.size() - sent));
		EXPECT_EQ(sent, out.size());
		// Packets that were not accepted still belong to the caller. Those returned in got belong
		// to the caller of exchange(), which must free them.
		for (size_t i = sent; i < out.size(); i++)
			ovx_pktmbuf_free(out[i]);
		std::vector<struct ovx_mbuf *> got;
		struct ovx_mbuf *b[32];
		while (got.size() < sent && std::chrono::steady_clock::now() < until) {
			const uint16_t n = ovx_eth_rx_burst(1, 0, b, 32);
			got.insert(got.end(), b, b + n);
		}
		return got;
	}
	/* Sends the corpus `rounds` times in bursts of 32 and checks each frame. */
	void run_corpus(unsigned frames)
	{
		// frames is the total number of frames, not of passes over the corpus: 5000 makes 156
		// bursts of 32 and one of 8. The corpus has 21 samples, so the second burst starts at
		// sample 32 % 21 = 11, and over the run each sample meets different neighbours and burst
		// positions.
		const std::vector<Sample> c = corpus();
		std::map<std::string, std::string> ptype_differs;
		unsigned done = 0, exact = 0;
		while (done < frames) {
			std::vector<const Sample *> batch;
			for (unsigned i = 0; i < 32 && done + i < frames; i++)
				batch.push_back(&c[(done + i) % c.size()]);
			std::vector<struct ovx_mbuf *> got = exchange(batch);
			// Must come before the loop, which pairs got[i] with batch[i] by index; the comparison
			// also relies on frames arriving in the order sent.
			ASSERT_EQ(got.size(), batch.size()) << "after " << done << " frames";
			for (size_t i = 0; i < got.size(); i++) {
				const Sample &s = *batch[i];
				const std::vector<uint8_t> b = bytes_of(got[i]);
				if (b == s.bytes)
					exact++;
				else
					ADD_FAILURE() << s.name << ": " << b.size() << " bytes came, " << s.bytes.size() << " went";
				EXPECT_EQ(got[i]->pkt_len, s.bytes.size()) << s.name;
				const uint32_t sw = ovx_net_get_ptype(got[i], nullptr, kLayers);
				const auto known = kKnownDifferences.find(s.name);
				// A known difference passes only if both the driver's and the software parser's
				// values are exactly the listed ones; any other mismatch is still reported.
				const bool expected = known != kKnownDifferences.end() &&
						      known->second.first == (got[i]->packet_type & kLayers) &&
						      known->second.second == sw;
				if ((got[i]->packet_type & kLayers) != sw && !expected) {
					char t[64];
					snprintf(t, sizeof(t), "driver 0x%x, software 0x%x", got[i]->packet_type & kLayers, sw);
					// Kept by sample name, so a wrong type gives one failure at the end instead of
					// one for each of thousands of frames.
					ptype_differs[s.name] = t;
				}
				ovx_pktmbuf_free(got[i]);
			}
			done += unsigned(batch.size());
		}
		EXPECT_EQ(exact, frames);
		for (const auto &[name, what] : ptype_differs)
			ADD_FAILURE() << "packet type of \"" << name << "\": " << what;
	}
	void expect_balanced()
	{
		// Buffers held in the lcore caches are out of the board's pool without being lost, so
		// their number is handed to the accounting.
		uint64_t cached = 0;
		for (unsigned l = 0; l < OVX_MAX_LCORE; l++)
			cached += pool_->local_cache != nullptr ? pool_->local_cache[l].len : 0;
		EXPECT_TRUE(board_->qm().account(kBpid, cached))
			<< "free " << board_->qm().bp_free(kBpid) << " + cached " << cached << " != " << kPool;
		const ovx::qm::Violations v = board_->qm().violations();
		EXPECT_EQ(v.double_release, 0u);
		EXPECT_EQ(v.pool_overflow, 0u);
		for (const char *d : {"dpni.1", "dpni.2"}) {
			EXPECT_EQ(board_->dpni(d)->dma_faults(), 0u) << d;
			EXPECT_EQ(board_->dpni(d)->bad_descriptors(), 0u) << d;
		}
		struct zeda2_rxtx_counters rc;
		zeda2_rxtx_counters_get(&rc);
		// The counters are unsigned, so a zero sum means that each one is zero.
		EXPECT_EQ(rc.rx_stalls + rc.tx_stalls + rc.tx_congested + rc.tx_dropped + rc.rx_overflow, 0u);
		struct zeda2_fd_counters fc;
		zeda2_fd_counters_get(&fc);
		EXPECT_EQ(fc.bad_bpid + fc.bad_length + fc.bad_sg + fc.bad_tci, 0u);
	}

	ovx::platform::FakePciTree tree_;
	ovx::zeda2_model::Topology t_;
	std::unique_ptr<ovx::zeda2_model::Board> board_;
	ovx::model::Wire wire_;
	ovx_test::EalArgs eal_;
	struct ovx_mempool *pool_ = nullptr;
};

TEST_F(Zeda2Datapath, PrefetchingReceiveCarriesTheCorpusExactly)
{
	start(nullptr);
	run_corpus(100000);
	expect_balanced();
}

TEST_F(Zeda2Datapath, PlainReceiveCarriesTheCorpusExactly)
{
	start("ZEDA2_NO_PREFETCH_RX");
	run_corpus(5000);
	expect_balanced();
}

TEST_F(Zeda2Datapath, VlanStripOnTheWire)
{
	start(nullptr);
	// The port is stopped to be configured anew, and its queues are set up again with stripping
	// on. Port 0 keeps the settings from start() and sends the tag as ordinary frame bytes.
	ovx_eth_dev_stop(1);
	ovx_eth_conf conf = {};
	conf.rxmode.hw_vlan_strip = 1;
	ASSERT_EQ(ovx_eth_dev_configure(1, 1, 1, &conf), 0);
	ASSERT_EQ(ovx_eth_rx_queue_setup(1, 0, 512, 0, nullptr, pool_), 0);
	ASSERT_EQ(ovx_eth_tx_queue_setup(1, 0, 512, 0, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_start(1), 0);
	ovx_eth_promiscuous_enable(1);
	const Sample tagged = {"tagged", eth(0x8100).vlan(0x0123, 0x0800).ipv4(17).udp().bytes(40).b};
	std::vector<struct ovx_mbuf *> got = exchange({&tagged});
	ASSERT_EQ(got.size(), 1u);
	// The 4-byte tag has left the data, and its value must turn up in vlan_tci instead.
	EXPECT_EQ(got[0]->pkt_len, tagged.bytes.size() - 4);
	EXPECT_EQ(got[0]->vlan_tci, 0x0123);
	EXPECT_EQ(got[0]->ol_flags & 0x41, 0x41u);
	ovx_pktmbuf_free(got[0]);
	expect_balanced();
}

TEST_F(Zeda2Datapath, LoopbackSendsBackOutOfTheSamePort)
{
	start("ZEDA2_LOOPBACK");
	/* Port 1 loops what it receives back to port 0's wire. */
	const Sample s = {"IPv4 UDP", eth(0x0800).ipv4(17).udp().bytes(60).b};
	std::vector<struct ovx_mbuf *> v = {to_packet(pool_, s.bytes), to_packet(pool_, s.bytes)};
	ASSERT_EQ(ovx_eth_tx_burst(0, 0, v.data(), 2), 2);
	struct zeda2_queue *q = zeda2_priv(&ovx_eth_devices[1])->rxqs[0];
	const auto until = std::chrono::steady_clock::now() + 5s;
	struct ovx_mbuf *b[32];
	// Polling drives the loopback: the receive call sends the frames out again itself and hands
	// none to the caller, hence the expected 0. Progress shows only in the queue's own counters.
	while (std::chrono::steady_clock::now() < until && q->tx_pkts < 2)
		EXPECT_EQ(ovx_eth_rx_burst(1, 0, b, 32), 0);
	EXPECT_EQ(q->rx_pkts, 2u);
	EXPECT_EQ(q->tx_pkts, 2u);
	/* Back on port 0's wire: they wait in its receive queue. */
	const uint32_t fq = ovx::zeda2_model::DpniModel::rx_fqid(1, 0, 0);
	// Port 0 is never polled here, so the frames stay queued and can be counted in the model. The
	// wait allows for delivery that completes after the driver has counted the frames as sent.
	EXPECT_TRUE(ovx_test::wait_for([&] {
		uint32_t frames = 0, bytes = 0;
		return board_->qm().fq_query(fq, &frames, &bytes) && frames == 2;
	}, 5s));
	expect_balanced();
}

} // namespace
