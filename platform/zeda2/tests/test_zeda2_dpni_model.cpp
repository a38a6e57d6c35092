/*
 * The network-interface model on its own: the firmware answers raw
 * commands, the queue-manager core holds the pool and the frame queues,
 * and the tests read the descriptors and buffers the model wrote, against
 * the annotation, descriptor and statistics tables of the interface.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model_offload.h"
#include "model_ring.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "qm_gen2.h"
#include "test_frame.h"
#include "zeda2_dpni_model.h"
#include "zeda2_model.h"
#include "zeda2_model_cmds.h"
#include "zeda2_portal_model.h"
#include "zeda2_qbman_model_regs.h"

namespace z = ovx::zeda2_model;
namespace qm = ovx::qm;
using ovx::model::Frame;

namespace {

constexpr uint16_t BPID = 4; /* dpbp.3's pool */
constexpr unsigned NBUF = 64;

// Copying through memcpy lets p have any alignment, which matters because fields are read at
// arbitrary byte offsets of buffers and descriptors. The value comes out in host byte order, so
// the result is the little-endian one only on a little-endian host.
uint64_t le64(const uint8_t *p)
{
	uint64_t v;
	memcpy(&v, p, 8);
	return v;
}

uint32_t le32(const uint8_t *p)
{
	uint32_t v;
	memcpy(&v, p, 4);
	return v;
}

// Stores the low `bytes` bytes of v, least significant first, at byte offset `at` of the 56-byte
// parameter area and leaves the other bytes alone. Each byte finds its own word, so a field may
// cross a word boundary: at = 7, bytes = 2 fills the top byte of p[0] and the bottom byte of p[1].
// The caller keeps at + bytes within 56.
void put(uint64_t p[7], unsigned at, unsigned bytes, uint64_t v)
{
	for (unsigned i = 0; i < bytes; i++) {
		const unsigned w = (at + i) / 8, s = ((at + i) % 8) * 8;
		p[w] = (p[w] & ~(0xFFull << s)) | (((v >> (8 * i)) & 0xFF) << s);
	}
}

/* The IPv4 total length or IPv6 payload length of a built frame. */
Frame fixed(test_frame t)
{
	Frame f = t.b;
	unsigned off = 12;
	// Starts at the EtherType after the two addresses and steps four bytes for each VLAN tag, so a
	// singly tagged frame ends with off = 16. A frame that is neither IPv4 nor IPv6 comes back
	// unchanged.
	while (off + 4 <= f.size() && (f[off] << 8 | f[off + 1]) != 0x0800 && (f[off] << 8 | f[off + 1]) != 0x86DD &&
	       (f[off] == 0x81 || f[off] == 0x88))
		off += 4;
	const uint16_t type = uint16_t(f[off] << 8 | f[off + 1]);
	off += 2;
	if (type == 0x0800) {
		// The IPv4 total length includes its own header, while the IPv6 payload length below
		// leaves out the 40 fixed header bytes. Ethernet, IPv4, UDP and 50 data bytes make a frame
		// of 92 bytes and a total length of 78.
		const size_t n = f.size() - off;
		f[off + 2] = uint8_t(n >> 8);
		f[off + 3] = uint8_t(n);
	} else if (type == 0x86DD) {
		const size_t n = f.size() - off - 40;
		f[off + 4] = uint8_t(n >> 8);
		f[off + 5] = uint8_t(n);
	}
	return f;
}

/* A firmware with one interface and one pool, a queue-manager core with
 * the pool's buffers, and the interface's model between them. */
struct Rig {
	// The interfaces are declared after the firmware and the engine they are built on, so they are
	// destroyed first. The callbacks set in the constructor capture `this`, so a Rig has to stay
	// at the address where it was built.
	z::Topology topo;
	std::unique_ptr<z::Firmware> fw;
	qm::Engine qm;
	std::unique_ptr<z::DpniModel> ni, ni2; /* dpni.1 and dpni.2 */
	// Backing store of the pool, one 4096-byte slot for each buffer. Its host addresses serve
	// directly as bus addresses, so it must not be resized once the buffers are in the pool.
	std::vector<uint8_t> mem;
	uint16_t token = 0, tokens[2] = {};
	uint16_t bsize;
	ovx::model::CaptureBackend wire;
	// Landing place of the congestion state-change message. The test passes the address of element
	// 0 to the firmware, and the notify callback compares against that same address.
	std::vector<std::array<uint8_t, 64>> cscn = std::vector<std::array<uint8_t, 64>>(1);

	uint16_t pool;

	explicit Rig(uint16_t buffer_size = 2048, uint16_t bpid = BPID) : bsize(buffer_size), pool(bpid)
	{
		topo.objects = {"dpni.1", "dpni.2", "dpbp.3"};
		if (bpid != BPID)
			topo.attributes["dpbp.3"]["bpid"] = bpid;
		fw = std::make_unique<z::Firmware>(topo);
		mem.resize(size_t(NBUF) * 4096);
		// Bus addresses equal host addresses, but only ranges that lie wholly inside mem
		// translate; the rest give null, which keeps a stray address from being dereferenced.
		auto dma = [this](uint64_t iova, size_t len) -> void * {
			const uint64_t base = uint64_t(uintptr_t(mem.data()));
			if (iova < base || iova + len > base + mem.size())
				return nullptr;
			return reinterpret_cast<void *>(uintptr_t(iova));
		};
		fw->set_dma(dma);
		ni = std::make_unique<z::DpniModel>(*fw, qm, 1, topo.svr, dma);
		ni2 = std::make_unique<z::DpniModel>(*fw, qm, 2, topo.svr, dma);
		// Enable, disable and reset commands reach the models through this hook, so a model
		// changes state only when the firmware has executed the command. Any id other than 1 is
		// taken as dpni.2.
		fw->set_state_hook([this](uint8_t type, uint32_t id, bool en, bool reset) {
			if (type == z::T_DPNI)
				(id == 1 ? ni : ni2)->firmware_state(en, reset);
		});
		fw->set_stats(
			[this](uint32_t id, unsigned page, uint64_t out[7]) { return (id == 1 ? ni : ni2)->read_page(page, out); },
			[this](uint32_t id) { (id == 1 ? ni : ni2)->reset_counters(); });
		// A change whose message address is not that of cscn[0] is ignored, so a group set up
		// without that address leaves the array at zero.
		qm.set_cg_notify([this](const qm::CgChange &c) {
			if (c.msg_iova == uint64_t(uintptr_t(cscn[0].data())))
				qm::gen2::write_cscn(cscn[0].data(), c);
		});
		// All NBUF buffers start out free. The tests rely on this when they compare bp_free with
		// NBUF less the buffers still held.
		EXPECT_EQ(qm.bp_create(pool, NBUF), 0);
		for (unsigned i = 0; i < NBUF; i++) {
			const uint64_t b = buf(i);
			EXPECT_EQ(qm.release(pool, &b, 1), 0);
		}
		// Opens dpni.1 and dpni.2 and takes each one's token from bits 32 to 47 of the returned
		// header word. Every later command carries such a token, and that is what selects the
		// interface.
		for (unsigned i = 0; i < 2; i++) {
			uint64_t open[8] = {uint64_t(z::cmd_id(0x801, 1)) << 48 | 0x10000u, i + 1};
			EXPECT_EQ(fw->execute(open), 0);
			tokens[i] = uint16_t(open[0] >> 32);
		}
		token = tokens[0];
	}
	/* Later commands go to dpni.N. */
	void use(unsigned n) { token = tokens[n - 1]; }
	uint64_t buf(unsigned i) const { return uint64_t(uintptr_t(mem.data())) + uint64_t(i) * 4096; }

	// p is both input and output: its seven words go out behind the header and are overwritten
	// with the response, whatever the status. The token in the header is the one use() chose last.
	uint8_t cmd(uint16_t code, uint8_t ver, uint64_t p[7])
	{
		uint64_t c[8] = {uint64_t(z::cmd_id(code, ver)) << 48 | uint64_t(token) << 32 | 0x10000u};
		memcpy(c + 1, p, 56);
		const uint8_t st = fw->execute(c);
		memcpy(p, c + 1, 56);
		return st;
	}
	// Builds the parameters from a list of fields, with zero in every byte not named, and drops
	// the response. Callers that need the response pass an array of seven words to the overload
	// above.
	template <typename... F> uint8_t cmd(uint16_t code, uint8_t ver, F... fields)
	{
		uint64_t p[7] = {};
		(put(p, fields.at, fields.bytes, fields.v), ...);
		// The array fits both overloads equally well and the non-template one wins such a tie, so
		// this reaches the function above and does not recurse.
		return cmd(code, ver, p);
	}
	struct F {
		unsigned at, bytes;
		uint64_t v;
	};

	/* What the driver's probe, queue set-up and start leave. */
	void bring_up(uint32_t errors = 0x25)
	{
		EXPECT_EQ(cmd(0x265, 2, F{0, 1, 0}, F{4, 2, 0x3F}, F{6, 1, 7}, F{10, 2, 64}, F{12, 2, 64}), 0);
		// Attaches pool object 3 with bsize as the buffer size. That size may be smaller than the
		// 4096-byte slot: 512 makes the model split frames that 2048 would hold whole.
		EXPECT_EQ(cmd(0x200, 2, F{0, 1, 1}, F{4, 2, 3}, F{36, 2, bsize}), 0);
		// Switches on offloads 0 to 3. Number 4, which puts the hash in the flow context, stays
		// off until the distribution test asks for it.
		for (uint8_t t = 0; t < 4; t++)
			EXPECT_EQ(cmd(0x26C, 1, F{3, 1, t}, F{4, 4, 1}), 0);
		// The default mask 0x25 contains the bit 0x20 that 0x5 lacks. With it, frames with parse
		// errors are delivered; without it, they are discarded.
		EXPECT_EQ(cmd(0x20B, 1, F{0, 4, errors}, F{4, 1, 0x11}), 0);
		// put() stores the low byte first, so byte 2 of the parameters gets the address's last
		// octet, 01, and byte 7 its first, 02.
		EXPECT_EQ(cmd(0x224, 1, F{2, 6, 0x020000000001ull}), 0); /* primary 02:00:00:00:00:01 */
		EXPECT_EQ(cmd(0x002, 1), 0);
		// The capture back end goes to dpni.1 even after use(2), so a test that wires both
		// interfaces has to attach its own ends after the last bring_up().
		ni->attach(&wire);
	}
	/* The frames of receive queue `flow`. */
	std::vector<qm::Dequeued> rx(unsigned flow = 0, unsigned dpni = 1)
	{
		// Takes up to 64 frames of traffic class 0 off the queue, so a second call returns only
		// what came later. The buffers stay with the caller: until they are released, bp_free
		// stays lower by one for each.
		std::vector<qm::Dequeued> out;
		qm.dequeue_fq(z::DpniModel::rx_fqid(dpni, 0, flow), 64, out);
		return out;
	}
	uint8_t *va(uint64_t iova) { return reinterpret_cast<uint8_t *>(uintptr_t(iova)); }
	// Reads a whole page and picks counter idx, 0 to 6, from it. The page belongs to the interface
	// selected by use(), not necessarily to the one that carried the traffic.
	uint64_t stat(unsigned page, unsigned idx)
	{
		uint64_t p[7] = {};
		put(p, 0, 1, page);
		EXPECT_EQ(cmd(0x25D, 2, p), 0);
		return p[idx];
	}
	/* A frame the driver would send, in buffer `i` at offset 128. */
	qm::Frame tx_fd(unsigned i, const Frame &f, bool keep = false)
	{
		// The descriptor holds the start of the buffer and gives the data offset separately. With
		// pool 4 and offset 128 the word at byte 12 is 0x00800004, and `keep` makes it 0x00804004,
		// which tells the transmitter not to release the buffer. The frame must fit in the 3968
		// bytes behind the offset.
		memcpy(va(buf(i)) + 128, f.data(), f.size());
		qm::Frame fr;
		uint8_t fd[32] = {};
		const uint64_t a = buf(i);
		memcpy(fd, &a, 8);
		const uint32_t len = uint32_t(f.size()), bo = BPID | (keep ? 1u << 14 : 0) | 128u << 16;
		memcpy(fd + 8, &len, 4);
		memcpy(fd + 12, &bo, 4);
		return qm::gen2::frame_from_fd(fd);
	}
};

// dst is written as the address reads, first octet on top: 0x020000000001 becomes
// 02:00:00:00:00:01, the primary address that bring_up() sets. The source is fixed.
test_frame eth_to(uint16_t type, uint64_t dst = 0x020000000001ull)
{
	uint8_t d[6], s[6] = {0x02, 0, 0, 0, 0, 0x99};
	for (unsigned i = 0; i < 6; i++)
		d[i] = uint8_t(dst >> (8 * (5 - i)));
	test_frame t;
	return t.eth(type, d, s);
}

} // namespace

/* Word 4 takes the exact constants for the plain classes; anything else
 * is flagged for the detailed reading, with the summary to match. */
TEST(Zeda2DpniAnnotation, WordsAndSummaryOfEachClass)
{
	struct Case {
		const char *what;
		Frame f;
		uint64_t w3_bits, w4;
		uint16_t summary;
	};
	const uint64_t ETH = z::annot::L2_ETH;
	// The checks after the loop pick entries 0 and 12 by position, the plain IPv4 UDP frame and
	// the singly tagged one, so new cases belong at the end.
	const Case cases[] = {
		{"IPv4 UDP", fixed(test_frame().eth(0x0800).ipv4(17).udp()), ETH, 0x3000000002000400ull, 0x10},
		{"IPv4 TCP", fixed(test_frame().eth(0x0800).ipv4(6).tcp()), ETH, 0x3000000000A00400ull, 0x0E},
		{"IPv4 GRE", fixed(test_frame().eth(0x0800).ipv4(47).gre(0, 0x0800)), ETH, 0x3000400008000000ull, 0x00},
		{"IPv6 UDP", fixed(test_frame().eth(0x86DD).ipv6(17).udp()), ETH, 0x0030000002000400ull, 0x30},
		{"IPv6 TCP", fixed(test_frame().eth(0x86DD).ipv6(6).tcp()), ETH, 0x0030000000A00400ull, 0x2E},
		{"IPv6 other", fixed(test_frame().eth(0x86DD).ipv6(59).bytes(8)), ETH, 0x0030400008000000ull, 0x20},
		{"IPv4 options", fixed(test_frame().eth(0x0800).ipv4(99, 0x46).bytes(8)), ETH,
		 z::annot::L3_IPV4 | z::annot::L3_IPV4_OPT | z::annot::L4_OTHER, 0x01},
		{"IPv4 ICMP", fixed(test_frame().eth(0x0800).ipv4(1).icmp()), ETH, z::annot::L3_IPV4 | z::annot::L4_ICMP, 0x03},
		{"IPv4 SCTP", fixed(test_frame().eth(0x0800).ipv4(132).sctp()), ETH, z::annot::L3_IPV4 | z::annot::L4_SCTP, 0x0F},
		{"IPv6 ext UDP", fixed(test_frame().eth(0x86DD).ipv6(0).ipv6_ext(17).udp()), ETH,
		 z::annot::L3_IPV6 | z::annot::L3_IPV6_EXT | z::annot::L4_UDP, z::summary::DETAILED},
		{"IPv6 fragment", fixed(test_frame().eth(0x86DD).ipv6(44).ipv6_frag(17, 0x0009).bytes(16)), ETH,
		 z::annot::L3_IPV6 | z::annot::L3_IPV6_EXT | z::annot::L3_IPV6_FRAG, z::summary::DETAILED},
		{"IPv4 fragment", fixed(test_frame().eth(0x0800).ipv4(17, 0x45, 0x2000).udp()), ETH,
		 z::annot::L3_IPV4 | z::annot::L3_IPV4_FRAG, z::summary::DETAILED},
		{"one tag", fixed(test_frame().eth(0x8100).vlan(0x2005, 0x0800).ipv4(17).udp()), ETH | z::annot::L2_VLAN,
		 0x3000000002000400ull, z::summary::DETAILED},
		{"two tags", fixed(test_frame().eth(0x88A8).vlan(7, 0x8100).vlan(5, 0x0800).ipv4(17).udp()),
		 ETH | z::annot::L2_QINQ, 0x3000000002000400ull, z::summary::DETAILED},
		{"ARP", test_frame().eth(0x0806).bytes(28).b, ETH | z::annot::L2_ARP, 0, z::summary::DETAILED},
		{"Ethernet only", test_frame().eth(0x88B5).bytes(46).b, ETH, 0, 0x60},
	};
	for (const Case &c : cases) {
		const z::DpniModel::Parsed p = z::DpniModel::parse(c.f, true, true);
		// Annotation words are numbered from 1 while the array starts at 0, hence the subtraction
		// here and below.
		EXPECT_EQ(p.words[z::annot::WORD_L2 - 1], c.w3_bits) << c.what;
		EXPECT_EQ(p.words[z::annot::WORD_L3L4 - 1], c.w4) << c.what;
		EXPECT_EQ(p.summary, c.summary) << c.what;
		/* The plain classes leave nothing under the detailed-parse mask of word 3. */
		if (c.summary != z::summary::DETAILED) {
			EXPECT_EQ(p.words[z::annot::WORD_L2 - 1] & 0x7FFFFC3FFFFull, 0u) << c.what;
		}
	}
	// The TCI follows twelve address bytes and the two-byte tag type, which gives offset 14.
	const auto tagged = z::DpniModel::parse(cases[12].f, false, false);
	EXPECT_EQ((tagged.words[z::annot::WORD_TCI - 1] >> 16) & 0xFF, 14u) << "byte 34: the TCI's offset";
	// Thirty bytes leave only 16 of the 20 bytes of the IPv4 header after the Ethernet header, so
	// the parse has to end in an error.
	const Frame cut(cases[0].f.begin(), cases[0].f.begin() + 30);
	EXPECT_EQ(z::DpniModel::parse(cut, false, false).errors, z::ERRORS_PARSE);
}

TEST(Zeda2DpniModel, ReceiveWritesAnnotationAndDataAt128)
{
	Rig r;
	r.bring_up();
	const Frame f = fixed(eth_to(0x0800).ipv4(17).udp().bytes(50));
	r.wire.inject(f);
	// inject() only leaves the frame in the back end; pump() is what makes the interface fetch it,
	// write a buffer and enqueue a descriptor.
	r.ni->pump();
	auto got = r.rx();
	ASSERT_EQ(got.size(), 1u);
	const uint8_t *fd = got[0].frame.fd.data();
	const uint32_t bo = le32(fd + 12);
	// The word at byte 12 of a descriptor holds the pool in its low 14 bits, the data offset from
	// bit 16 and the format in bits 28 and 29, where 0 means a single buffer and 2 a table.
	EXPECT_EQ(bo & 0x3FFF, BPID);
	EXPECT_EQ((bo >> 16) & 0xFFF, 128u);
	EXPECT_EQ((bo >> 28) & 3, 0u) << "a single buffer";
	EXPECT_EQ(le32(fd + 8), f.size());
	EXPECT_EQ(le32(fd + 16) >> 16, 0x10u) << "the parse summary of IPv4 UDP";
	// The annotation begins at the start of the buffer, ahead of the data. Word n lies at byte 8 *
	// (n - 1), so word 4 is at 24 and word 2 at 8.
	const uint8_t *b = r.va(le64(fd));
	EXPECT_EQ(Frame(b + 128, b + 128 + f.size()), f);
	EXPECT_EQ(le64(b + 24), 0x3000000002000400ull) << "word 4";
	EXPECT_NE(le64(b + 8), 0u) << "word 2: the time stamp";
	EXPECT_EQ(r.stat(0, z::stat::ALL), 1u);
	EXPECT_EQ(r.stat(0, z::stat::ALL_BYTES), f.size());
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF - 1));
}

TEST(Zeda2DpniModel, AFrameLargerThanTheBufferBecomesAScatterGatherTable)
{
	Rig r(512);
	r.bring_up();
	// 14 + 20 + 8 + 1400 bytes make a frame of 1442, well beyond one 512-byte buffer.
	const Frame f = fixed(eth_to(0x0800).ipv4(17).udp().bytes(1400, 0x5A));
	r.wire.inject(f);
	r.ni->pump();
	auto got = r.rx();
	ASSERT_EQ(got.size(), 1u);
	const uint8_t *fd = got[0].frame.fd.data();
	const uint32_t bo = le32(fd + 12);
	EXPECT_EQ((bo >> 28) & 3, 2u);
	EXPECT_EQ((bo >> 16) & 0xFFF, 128u) << "the table 128 bytes into its buffer";
	const uint8_t *table = r.va(le64(fd)) + 128;
	Frame joined;
	unsigned n = 0;
	for (;; n++) {
		// Each entry takes 16 bytes: the buffer address, the length at byte 8, and at byte 12 a
		// word with pool, offset and, in bit 31, the mark of the last entry.
		const uint8_t *e = table + 16 * n;
		const uint32_t ebo = le32(e + 12);
		// The mask keeps 14 bits although a pool id here has only 8, so a stray bit in the six
		// above them fails the check.
		EXPECT_LT(ebo & 0x3FFF, 256u);
		const uint8_t *d = r.va(le64(e)) + ((ebo >> 16) & 0xFFF);
		// Slots are 4096 bytes apart, so a write beyond the attached 512 would damage no neighbour
		// and would go unnoticed without this check.
		EXPECT_LE(((ebo >> 16) & 0xFFF) + le32(e + 8), 512u) << "written only inside the attached size";
		joined.insert(joined.end(), d, d + le32(e + 8));
		if (ebo & (1u << 31))
			break;
		// Ends the walk with a failure if no entry carries the last mark, before it runs far
		// beyond the table.
		ASSERT_LT(n, 8u);
	}
	EXPECT_EQ(joined, f);
	// The loop leaves n at the index of the last entry, so there are n + 1 segments, plus the
	// buffer that holds the table.
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF - (n + 2))) << "the table's buffer and one per segment";
}

/* A receive table's entries have 8 bits of pool id: with a pool above
 * 255 a frame of more than one buffer is discarded, not misnamed. */
TEST(Zeda2DpniModel, ATableCannotNameAPoolAbove255)
{
	// 300 is 0x12C, and its low 8 bits would name pool 44. The descriptor itself has 14 bits for
	// the pool, so the single-buffer frame can still carry 300.
	Rig r(512, 300);
	r.bring_up();
	r.wire.inject(fixed(eth_to(0x0800).ipv4(17).udp().bytes(1000)));
	// 142 bytes of frame behind the 128-byte offset end at byte 270, inside the 512-byte buffer,
	// so this frame needs no table.
	r.wire.inject(fixed(eth_to(0x0800).ipv4(17).udp().bytes(100)));
	r.ni->pump();
	const auto got = r.rx();
	ASSERT_EQ(got.size(), 1u) << "the frame that fits one buffer";
	EXPECT_EQ(le32(got[0].frame.fd.data() + 12) & 0x3FFF, 300u);
	EXPECT_EQ(r.stat(2, z::stat::IN_DISCARDED), 1u);
	EXPECT_EQ(r.qm.bp_free(300), long(NBUF - 1)) << "nothing taken for the discarded frame";
}

/* Each reason a frame does not reach a queue, and the counter it moves. */
TEST(Zeda2DpniModel, FiltersAndDiscardsCountInPageTwo)
{
	struct Case {
		const char *what;
		Frame f;
		unsigned counter; /* page 2 index, or 99: delivered */
	};
	Frame bad_sum = fixed(eth_to(0x0800).ipv4(17).udp());
	// Byte 10 of the IPv4 header is the high byte of its checksum.
	bad_sum[14 + 10] = 0x12; /* a wrong IPv4 header checksum */
	const Case cases[] = {
		{"another station's unicast", fixed(eth_to(0x0800, 0x020000000077ull).ipv4(17).udp()), z::stat::IN_FILTERED},
		{"multicast without its address", fixed(eth_to(0x0800, 0x01005E000001ull).ipv4(17).udp()), z::stat::IN_FILTERED},
		{"broadcast", fixed(eth_to(0x0806, 0xFFFFFFFFFFFFull).bytes(28)), 99},
		{"longer than the maximum frame", fixed(eth_to(0x0800).ipv4(17).udp().bytes(1600)), z::stat::IN_DISCARDED},
		{"a bad checksum, delivered with its error", bad_sum, 99},
		{"a truncated IPv4 header, delivered as parse error", eth_to(0x0800).bytes(10).b, 99},
	};
	Rig r;
	r.bring_up();
	for (const Case &c : cases) {
		// Holds the first three counters of page 2, so a counter named in a case must have an
		// index of 0 to 2.
		const uint64_t before[3] = {r.stat(2, 0), r.stat(2, 1), r.stat(2, 2)};
		r.wire.inject(c.f);
		r.ni->pump();
		const auto got = r.rx();
		if (c.counter == 99) {
			EXPECT_EQ(got.size(), 1u) << c.what;
			for (const auto &d : got) {
				// Gives the buffer back so that the cases do not use up the pool one after
				// another.
				const uint64_t a = d.frame.buf;
				r.qm.release(BPID, &a, 1);
			}
		} else {
			EXPECT_TRUE(got.empty()) << c.what;
			EXPECT_EQ(r.stat(2, c.counter), before[c.counter] + 1) << c.what;
		}
	}
	/* Word 8 of the bad checksum's annotation. */
	r.wire.inject(bad_sum);
	r.ni->pump();
	auto got = r.rx();
	ASSERT_EQ(got.size(), 1u);
	// Word 8 lies at byte 56 of the annotation. The frame is delivered all the same, and this word
	// is where the receiver learns of the bad checksum.
	EXPECT_EQ(le64(r.va(got[0].frame.buf) + 56), z::annot::ERR_L3_CSUM);

	/* Parse errors are dropped once the errors behaviour leaves them out. */
	Rig d;
	// Same truncated frame as in the last case above, but with bit 0x20 missing from the mask it
	// is now discarded.
	d.bring_up(0x5);
	d.wire.inject(eth_to(0x0800).bytes(10).b);
	d.ni->pump();
	EXPECT_TRUE(d.rx().empty());
	EXPECT_EQ(d.stat(2, z::stat::IN_DISCARDED), 1u);
	/* Unicast promiscuity takes every address. */
	EXPECT_EQ(d.cmd(0x222, 1, Rig::F{0, 1, 1}), 0);
	d.wire.inject(fixed(eth_to(0x0800, 0x020000000077ull).ipv4(17).udp()));
	d.ni->pump();
	EXPECT_EQ(d.rx().size(), 1u);
}

TEST(Zeda2DpniModel, NoBufferAndVlanFilter)
{
	Rig r;
	r.bring_up();
	EXPECT_EQ(r.cmd(0x230, 1, Rig::F{0, 1, 1}), 0);
	EXPECT_EQ(r.cmd(0x231, 1, Rig::F{4, 2, 5}), 0);
	r.wire.inject(fixed(eth_to(0x8100).vlan(6, 0x0800).ipv4(17).udp()));
	r.wire.inject(fixed(eth_to(0x8100).vlan(5, 0x0800).ipv4(17).udp()));
	r.ni->pump();
	EXPECT_EQ(r.rx().size(), 1u) << "VID 5 is in the filter, 6 is not";
	EXPECT_EQ(r.stat(2, z::stat::IN_FILTERED), 1u);
	uint64_t all[NBUF];
	unsigned taken = 0;
	// Empties the pool. At most 63 buffers come out, because the frame received above still holds
	// one, so the index stays inside the array.
	while (r.qm.acquire(BPID, &all[taken], 1) == 1)
		taken++;
	// An untagged frame gets past the VLAN filter, so what stops it is the empty pool, and it
	// counts as lacking a buffer, not as filtered.
	r.wire.inject(fixed(eth_to(0x0800).ipv4(17).udp()));
	r.ni->pump();
	EXPECT_EQ(r.stat(2, z::stat::IN_NOBUFFER), 1u);
}

/* Flow = hash of the key image's fields mod the distribution size; the
 * hash rides in the flow context with offload 4. */
TEST(Zeda2DpniModel, DistributionHashesTheKeyImageFields)
{
	Rig r;
	r.bring_up();
	EXPECT_EQ(r.cmd(0x26C, 1, Rig::F{3, 1, 4}, Rig::F{4, 4, 1}), 0);
	alignas(64) static uint8_t image[256];
	memset(image, 0, sizeof(image));
	image[z::pos::IMG_COUNT] = 1;
	uint8_t *e = image + z::pos::IMG_FIRST;
	e[z::pos::IMG_TYPE] = 1; /* frame data */
	e[z::pos::IMG_SIZE] = 4;
	// 14 bytes of Ethernet plus 16 bytes into the IPv4 header; with size 4 the key is the whole
	// destination address.
	e[z::pos::IMG_OFFSET] = 30; /* the IPv4 destination */
	// The key image lies outside the rig's memory, where the rig's own translation gives null.
	// Only the firmware's translation is replaced; the interface models keep the one they were
	// built with.
	r.fw->set_dma([](uint64_t iova, size_t) { return reinterpret_cast<void *>(uintptr_t(iova)); });
	// Spreads traffic class 0 over 8 flows, with the address of the key image at byte 48. The
	// image has to be filled in before this command is issued.
	EXPECT_EQ(r.cmd(0x235, 3, Rig::F{0, 2, 8}, Rig::F{2, 1, 0}, Rig::F{3, 1, 1},
			Rig::F{48, 8, uint64_t(uintptr_t(image))}),
		  0);
	std::set<unsigned> flows;
	for (uint8_t host = 0; host < 32; host++) {
		Frame f = fixed(eth_to(0x0800).ipv4(17).udp());
		// Byte 33 is the last octet of the destination, so each round changes the key and nothing
		// else that is hashed.
		f[33] = host;
		r.wire.inject(f);
		r.ni->pump();
		const uint32_t h = ovx::model::ether_crc32(&f[30], 4);
		EXPECT_EQ(r.ni->last_hash(), h);
		// Looking only in queue h % 8 checks the choice of flow as well, since a frame placed
		// elsewhere leaves this queue empty.
		const auto got = r.rx(h % 8);
		ASSERT_EQ(got.size(), 1u) << "host " << int(host);
		EXPECT_EQ(le64(got[0].frame.fd.data() + 24) >> 32, h) << "flc bytes 28-31";
		flows.insert(h % 8);
		const uint64_t a = got[0].frame.buf;
		r.qm.release(BPID, &a, 1);
	}
	// The CRC and the 32 addresses are fixed, so the spread is the same on every run and the bound
	// cannot fail by chance.
	EXPECT_GT(flows.size(), 4u);
}

TEST(Zeda2DpniModel, TransmitInsertsChecksumsAndReleasesBuffers)
{
	Rig r;
	r.bring_up();
	const uint32_t fq = r.ni->qd_fqid(0, 0);
	ASSERT_NE(fq, 0u);
	uint64_t held[3];
	// The buffers are taken from the pool first because transmitting releases them; releasing one
	// that is still free would count as a double release, which the last check rules out.
	for (auto &h : held)
		ASSERT_EQ(r.qm.acquire(BPID, &h, 1), 1);
	// tx_fd() wants a slot number, so the address is turned back into one by its distance from the
	// first slot.
	const unsigned idx[3] = {unsigned((held[0] - r.buf(0)) / 4096), unsigned((held[1] - r.buf(0)) / 4096),
				 unsigned((held[2] - r.buf(0)) / 4096)};
	const uint8_t s[4] = {1, 1, 1, 1}, d[4] = {2, 1, 1, 2};
	const uint8_t dst[6] = {2, 0, 0, 0, 0, 9}, src[6] = {2, 0, 0, 0, 0, 1};
	test_frame udp;
	udp.eth(0x0800, dst, src).ipv4_hdr(17, s, d).udp_ports(1, 2).bytes(20, 7).finish(false, false);
	Frame with_sum = udp.b;
	// The UDP checksum starts 6 bytes into its header, at byte 40 of the frame. In IPv4 a zero
	// there means that no checksum is used, so only a non-zero value asks for one.
	with_sum[14 + 20 + 6] = 0xAB; /* a non-zero UDP checksum: recomputed */
	EXPECT_EQ(r.qm.enqueue(fq, r.tx_fd(idx[0], udp.b)), qm::RC_OK);
	EXPECT_EQ(r.qm.enqueue(fq, r.tx_fd(idx[1], with_sum)), qm::RC_OK);
	EXPECT_EQ(r.qm.enqueue(fq, r.tx_fd(idx[2], udp.b, true)), qm::RC_OK);
	// An enqueue made directly on the engine only queues the frame; transmit() takes all three off
	// and sends them.
	EXPECT_EQ(r.ni->transmit(), 3u);
	ASSERT_EQ(r.wire.captured.size(), 3u);
	for (const Frame &out : r.wire.captured) {
		const auto fi = ovx::model::parse_frame(out);
		EXPECT_TRUE(ovx::model::ipv4_checksum_ok(out, fi));
	}
	EXPECT_EQ(r.wire.captured[0][14 + 26], 0) << "a zero UDP checksum stays zero";
	EXPECT_TRUE(ovx::model::l4_checksum_ok(r.wire.captured[1], ovx::model::parse_frame(r.wire.captured[1])));
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF - 1)) << "bit 14 keeps the third buffer";
	EXPECT_EQ(r.stat(1, z::stat::ALL), 3u);
	EXPECT_EQ(r.qm.violations().double_release, 0u);
}

/* The transmit queue's congestion group: entry at 512 frames, exit at 480,
 * each with its state-change message. */
TEST(Zeda2DpniModel, CongestionGroupAt512And480)
{
	Rig r;
	// The group is configured before the interface is enabled: the message address at byte 16, the
	// entry threshold at 32 and the exit threshold at 36.
	EXPECT_EQ(r.cmd(0x267, 1, Rig::F{0, 1, 1}, Rig::F{1, 1, 0}, Rig::F{12, 2, 7}, Rig::F{15, 1, 1u << 4},
			Rig::F{16, 8, uint64_t(uintptr_t(r.cscn[0].data()))}, Rig::F{32, 4, 512}, Rig::F{36, 4, 480}),
		  0);
	r.bring_up();
	// Holding transmission lets the queue grow; otherwise its depth could not reach 512.
	r.ni->hold_tx(true);
	const uint32_t fq = r.ni->qd_fqid(0, 0);
	const Frame f = fixed(eth_to(0x0800).ipv4(17).udp());
	/* The frames carry no pool of their own, so nothing is released. */
	qm::Frame fr = r.tx_fd(0, f, true);
	// Buffer 0 is still free in the pool and the same descriptor is sent 512 times, which works
	// only because its keep bit prevents any release.
	for (unsigned i = 0; i < 511; i++)
		ASSERT_EQ(r.qm.enqueue(fq, fr), qm::RC_OK);
	EXPECT_EQ(r.cscn[0][0], 0) << "no message below the entry threshold";
	ASSERT_EQ(r.qm.enqueue(fq, fr), qm::RC_OK);
	EXPECT_EQ(r.cscn[0][0], qm::gen2::CSCN_VERB);
	EXPECT_EQ(r.cscn[0][2], 1) << "congested";
	// Clearing the verb byte makes the second message visible, since it carries the same verb as
	// the first.
	r.cscn[0][0] = 0;
	// Lifting the hold sends the backlog at once, without a call to transmit(). The depth falls
	// from 512 to 0 and passes 480 on the way, which triggers the exit message.
	r.ni->hold_tx(false);
	EXPECT_EQ(r.cscn[0][0], qm::gen2::CSCN_VERB);
	EXPECT_EQ(r.cscn[0][2], 0) << "left congestion";
	EXPECT_EQ(r.wire.captured.size(), 512u);
}

TEST(Zeda2DpniModel, ADisabledInterfaceDrainsAndCountsInPageTwo)
{
	Rig r;
	r.bring_up();
	// The frame has to be still queued when the disable command arrives, or it would have nothing
	// to drain.
	r.ni->hold_tx(true);
	const uint32_t fq = r.ni->qd_fqid(0, 0);
	uint64_t b;
	ASSERT_EQ(r.qm.acquire(BPID, &b, 1), 1);
	ASSERT_EQ(r.qm.enqueue(fq, r.tx_fd(unsigned((b - r.buf(0)) / 4096), fixed(eth_to(0x0800).ipv4(17).udp()))),
		  qm::RC_OK);
	EXPECT_EQ(r.cmd(0x003, 1), 0);
	EXPECT_TRUE(r.wire.captured.empty());
	EXPECT_EQ(r.stat(2, z::stat::OUT_DISCARDED), 1u);
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF)) << "the buffer is back";
	r.wire.inject(fixed(eth_to(0x0800).ipv4(17).udp()));
	r.ni->pump();
	EXPECT_TRUE(r.rx().empty()) << "no link while disabled";
}

TEST(Zeda2DpniModel, LinkChangeSetsStatusAndRaisesWhenEnabledAndUnmasked)
{
	Rig r;
	unsigned raised = 0;
	// Installed before bring_up(), so that an interrupt raised by the link coming up would be
	// counted.
	r.ni->set_irq([&] { raised++; });
	r.bring_up();
	EXPECT_EQ(raised, 0u) << "the interrupt is not enabled yet";
	uint64_t st[7] = {};
	ASSERT_EQ(r.cmd(0x016, 1, st), 0);
	EXPECT_EQ(st[0] & 1, 1u) << "status bit 0 set all the same";
	EXPECT_EQ(r.cmd(0x014, 1, Rig::F{0, 4, 1}, Rig::F{4, 1, 0}), 0);
	// The status bit from bring-up is still set here. The count of 1 below therefore covers both
	// this enable and the carrier change, and only one of them may raise the interrupt.
	EXPECT_EQ(r.cmd(0x012, 1, Rig::F{0, 1, 1}, Rig::F{4, 1, 0}), 0);
	r.ni->set_carrier(false);
	EXPECT_EQ(raised, 1u);
	uint64_t ls[7] = {};
	ASSERT_EQ(r.cmd(0x215, 1, ls), 0);
	EXPECT_EQ(ls[0] >> 32 & 1, 0u) << "link down";
	r.ni->set_carrier(false);
	EXPECT_EQ(raised, 1u) << "no change, no interrupt";
	r.ni->set_carrier(true);
	EXPECT_EQ(raised, 2u);
	EXPECT_EQ(r.cmd(0x014, 1, Rig::F{0, 4, 0}, Rig::F{4, 1, 0}), 0);
	r.ni->set_carrier(false);
	EXPECT_EQ(raised, 2u) << "masked";
	/* A link forced down from outside stops the interface as well. */
	r.ni->set_carrier(true);
	// The carrier is up at this point, so the forced link state alone keeps pump() from fetching
	// the frame.
	r.fw->set_link(1, false);
	r.wire.inject(fixed(eth_to(0x0800).ipv4(17).udp()));
	r.ni->pump();
	EXPECT_TRUE(r.rx().empty());
	r.fw->set_link(1, true);
	r.ni->pump();
	EXPECT_EQ(r.rx().size(), 1u) << "the frame waited in the back end";
}

TEST(Zeda2DpniModel, TailDropInBytes)
{
	Rig r;
	EXPECT_EQ(r.cmd(0x262, 2, Rig::F{0, 1, 0}, Rig::F{1, 1, 0}, Rig::F{2, 1, 0}, Rig::F{3, 1, 0}, Rig::F{8, 1, 1},
			Rig::F{10, 1, 0}, Rig::F{12, 4, 300}),
		  0);
	r.bring_up();
	const Frame f = fixed(eth_to(0x0800).ipv4(17).udp().bytes(58)); /* 100 bytes */
	// All four frames arrive in one pump() with no dequeue in between, so the queue grows to 100,
	// 200 and 300 bytes, and the fourth would make 400.
	for (int i = 0; i < 4; i++)
		r.wire.inject(f);
	r.ni->pump();
	EXPECT_EQ(r.rx().size(), 3u) << "300 bytes fit, the fourth frame is dropped";
	EXPECT_EQ(r.stat(2, z::stat::IN_DISCARDED), 1u);
}

/* A portal enqueue to the interface's queuing destination (class 0) is
 * sent at once; a destination the board does not know is refused. */
TEST(Zeda2DpniModel, PortalEnqueueToTheQueuingDestinationIsSent)
{
	Rig r;
	r.bring_up();
	struct Area {
		// aligned_alloc needs a size that is a multiple of the alignment, so the length is rounded
		// up to the next 64 KiB. The memory starts at zero for both sides of the portal.
		explicit Area(size_t len) : p(static_cast<uint8_t *>(aligned_alloc(65536, (len + 65535) & ~size_t(65535))))
		{
			memset(p, 0, len);
		}
		~Area() { free(p); }
		uint8_t *p;
	} cena(z::qb::MB_LEN), cinh(z::qb::CI_LEN);
	// The model and the driver below work on the same two memory areas, so the version and the
	// portal index 3 given here have to match those in the driver's descriptor.
	z::PortalModel portal(r.qm, cena.p, cinh.p, z::PortalConfig{0x04010000, 3});
	ASSERT_TRUE(portal.ok());
	// The first callback turns a queuing destination into a frame queue, with 0 for an unknown
	// one; the second sends as soon as a frame is queued, so the test never calls transmit()
	// itself.
	portal.set_qd([&](uint32_t qdid, uint16_t bin, uint8_t prio) { return qdid == 1 ? r.ni->qd_fqid(bin, prio) : 0u; },
		      [&](uint32_t) { r.ni->transmit(); });
	qbman_swp_desc d{};
	d.cena_area = cena.p;
	d.cinh_area = cinh.p;
	d.irq = -1;
	d.idx = 3;
	d.qman_version = 0x04010000;
	d.eqcr_mode = QBMAN_EQCR_MODE_RING;
	d.cena_access_mode = 1;
	qbman_swp *swp = qbman_swp_init(&d);
	ASSERT_NE(swp, nullptr);
	uint64_t b;
	ASSERT_EQ(r.qm.acquire(BPID, &b, 1), 1);
	const Frame f = fixed(eth_to(0x0800).ipv4(17).udp().bytes(30));
	const qm::Frame fr = r.tx_fd(unsigned((b - r.buf(0)) / 4096), f);
	qbman_fd fd;
	memcpy(&fd, fr.fd.data(), sizeof(fd));
	qbman_eq_desc ed;
	qbman_eq_desc_clear(&ed);
	qbman_eq_desc_set_no_orp(&ed, 0);
	qbman_eq_desc_set_qd(&ed, 1, 0, 0);
	ASSERT_EQ(qbman_swp_enqueue(swp, &ed, &fd), 0);
	ASSERT_EQ(r.wire.captured.size(), 1u);
	EXPECT_EQ(r.wire.captured[0].size(), f.size());
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF)) << "released after sending";
	qbman_eq_desc_set_qd(&ed, 9, 0, 0);
	const uint64_t unknown = r.qm.violations().unknown_fq;
	// The driver's call still succeeds, because it only places the command in the ring. The
	// refusal shows in the engine's counter, and since nothing is sent, the buffer that already
	// went back is not released twice.
	ASSERT_EQ(qbman_swp_enqueue(swp, &ed, &fd), 0);
	EXPECT_EQ(r.qm.violations().unknown_fq, unknown + 1);
	EXPECT_EQ(r.wire.captured.size(), 1u);
	EXPECT_EQ(portal.violations().unsupported, 0u);
	qbman_swp_finish(swp);
}

/* The back-end lines of a topology file: one per interface, each kind
 * with what it needs, relative paths from the file's directory. */
/* Loads `text` as a topology file of a directory of its own; the
 * directory's path in `dir`. */
bool load_from_file(const char *text, z::Topology *t, std::string *dir)
{
	// mkdtemp writes the generated name into this array, so it cannot be a string literal.
	char tmpl[] = "/tmp/zeda2_topo_XXXXXX";
	if (mkdtemp(tmpl) == nullptr)
		return false;
	*dir = tmpl;
	const std::string path = *dir + "/zeda2.topology";
	FILE *f = fopen(path.c_str(), "w");
	if (f == nullptr)
		return false;
	fputs(text, f);
	fclose(f);
	std::string err;
	const bool ok = z::load_topology(path, t, &err);
	// The file goes first, because rmdir removes only an empty directory. The path left in `dir`
	// no longer exists when the caller sees it and serves only for comparing names.
	unlink(path.c_str());
	rmdir(tmpl);
	return ok;
}

TEST(Zeda2Topology, BackendLines)
{
	struct Case {
		const char *line;
		bool ok;
	};
	// The refused lines cover a missing kind, a wire to itself, an object that is no network
	// interface, a tap name with a slash or beyond the 15 characters Linux allows, an unknown
	// kind, and an interface taken twice. In the last one dpni.2 is already taken as the far end
	// of the wire.
	const Case cases[] = {
		{"backend = dpni.1 wire=dpni.2", true},
		{"backend = dpni.1 capture", true},
		{"backend = dpni.1 tap=zeda2tap0", true},
		{"backend = dpni.1 pcap-in=in.pcap pcap-out=out.pcap", true},
		{"backend = dpni.1 pcap-out=/tmp/out.pcap", true},
		{"backend = dpni.1", false},
		{"backend = dpni.1 wire=dpni.1", false},
		{"backend = dpbp.1 capture", false},
		{"backend = dpni.1 tap=../x", false},
		{"backend = dpni.1 tap=averyveryverylongname", false},
		{"backend = dpni.1 fifo=x", false},
		{"backend = dpni.1 capture\nbackend = dpni.1 capture", false},
		{"backend = dpni.1 wire=dpni.2\nbackend = dpni.2 capture", false},
	};
	for (const Case &c : cases) {
		// A fresh topology for each case, so a duplicate can come only from the lines of that one
		// text.
		z::Topology t;
		std::string err;
		EXPECT_EQ(z::parse_topology(c.line, &t, &err), c.ok) << c.line;
	}
	z::Topology t;
	std::string dir;
	// The relative name must gain the file's directory, while the absolute one must stay as
	// written.
	ASSERT_TRUE(load_from_file("object = dpni.1\nbackend = dpni.1 pcap-in=in.pcap pcap-out=/tmp/o.pcap\n", &t, &dir));
	ASSERT_EQ(t.backends.size(), 1u);
	EXPECT_EQ(t.backends[0].kind, "pcap");
	EXPECT_EQ(t.backends[0].pcap_in, dir + "/in.pcap");
	EXPECT_EQ(t.backends[0].pcap_out, "/tmp/o.pcap");
}

/* A multiplexer's wiring: an uplink back end and interfaces of network
 * interfaces or back ends, none taken twice; relative files from the
 * file's directory. */
TEST(Zeda2Topology, MuxLines)
{
	// Interface numbers run from 1 to 15, as 0 and 16 are refused. A value may itself contain an
	// equals sign, as in if1=tap=zt0, and uplink may appear twice to name both capture files. An
	// interface used by both a backend and a mux line is refused in either order.
	const struct {
		const char *line;
		bool ok;
	} cases[] = {
		{"mux = dpdmux.0 uplink=capture if1=dpni.1 if2=dpni.2", true},
		{"mux = dpdmux.0 uplink=pcap-in=up.pcap uplink=pcap-out=down.pcap if1=tap=zt0 if2=capture", true},
		{"mux = dpdmux.0 if1=dpni.1", false},
		{"mux = dpni.0 uplink=capture", false},
		{"mux = dpdmux.0 uplink=capture if0=dpni.1", false},
		{"mux = dpdmux.0 uplink=capture if16=dpni.1", false},
		{"mux = dpdmux.0 uplink=capture if1=dpni.1 if1=dpni.2", false},
		{"mux = dpdmux.0 uplink=capture if1=dpni.1 if2=dpni.1", false},
		{"mux = dpdmux.0 uplink=wire=dpni.2", false},
		{"mux = dpdmux.0 uplink=capture iface=dpni.1", false},
		{"backend = dpni.1 capture\nmux = dpdmux.0 uplink=capture if1=dpni.1", false},
		{"mux = dpdmux.0 uplink=capture if1=dpni.1\nbackend = dpni.1 capture", false},
		{"mux = dpdmux.0 uplink=capture\nmux = dpdmux.0 uplink=capture", false},
	};
	for (const auto &c : cases) {
		z::Topology t;
		std::string err;
		EXPECT_EQ(z::parse_topology(c.line, &t, &err), c.ok) << c.line;
	}
	z::Topology t;
	std::string dir;
	ASSERT_TRUE(load_from_file(
		"object = dpdmux.0 num_ifs=2\nmux = dpdmux.0 uplink=pcap-in=up.pcap if1=dpni.1 if2=pcap-out=/tmp/o.pcap\n", &t,
		&dir));
	ASSERT_EQ(t.muxes.size(), 1u);
	EXPECT_EQ(t.attributes["dpdmux.0"]["num_ifs"], 2u);
	EXPECT_EQ(t.muxes[0].uplink.pcap_in, dir + "/up.pcap");
	// ifs is indexed by the interface number of the line, so if1 is found at 1, not at 0.
	EXPECT_EQ(t.muxes[0].ifs[1].kind, "dpni");
	EXPECT_EQ(t.muxes[0].ifs[1].dpni, "dpni.1");
	EXPECT_EQ(t.muxes[0].ifs[2].pcap_out, "/tmp/o.pcap");
}

/* Two interfaces on the wire: a scatter-gather frame one sends arrives
 * at the other byte for byte, in one buffer. */
TEST(Zeda2DpniModel, TwoInterfacesOnAWire)
{
	Rig r;
	r.bring_up();
	r.use(2);
	r.bring_up();
	ovx::model::Wire wire;
	r.ni->attach(&wire.end(0));
	r.ni2->attach(&wire.end(1));
	r.use(1);
	// The frame below has 1842 bytes, and a shorter one of 1642 is already over the default
	// maximum. Only the receiving side is raised here.
	EXPECT_EQ(r.cmd(0x216, 1, Rig::F{0, 2, 9600}), 0); /* dpni.1 takes jumbo frames */
	const uint32_t fq = r.ni2->qd_fqid(0, 0);
	uint64_t b;
	ASSERT_EQ(r.qm.acquire(BPID, &b, 1), 1);
	const uint8_t s[4] = {1, 1, 1, 1}, d[4] = {2, 1, 1, 2};
	const uint8_t dst[6] = {2, 0, 0, 0, 0, 1}, src[6] = {2, 0, 0, 0, 0, 2};
	test_frame t;
	// The received bytes are compared with t.b, so the checksums have to be right already; any
	// that the sender inserts must then change nothing.
	t.eth(0x0800, dst, src).ipv4_hdr(17, s, d).udp_ports(7, 9).bytes(1800, 0x3C).finish(true, true);
	/* A frame of two segments: 1000 bytes in one buffer, the rest in another. */
	uint64_t seg[2];
	ASSERT_EQ(r.qm.acquire(BPID, &seg[0], 1), 1);
	ASSERT_EQ(r.qm.acquire(BPID, &seg[1], 1), 1);
	// The segments begin at different offsets, 64 and 0, so the sender has to honour the offset of
	// each entry. They carry 1000 and 842 bytes.
	memcpy(r.va(seg[0]) + 64, t.b.data(), 1000);
	memcpy(r.va(seg[1]), t.b.data() + 1000, t.b.size() - 1000);
	uint8_t *table = r.va(b) + 128;
	memset(table, 0, 32);
	// f0 is 0x00400004, pool 4 at offset 64; f1 has offset 0 and bit 31, which marks the last
	// entry.
	const uint32_t l0 = 1000, l1 = uint32_t(t.b.size() - 1000), f0 = BPID | 64u << 16, f1 = BPID | 1u << 31;
	memcpy(table, &seg[0], 8);
	memcpy(table + 8, &l0, 4);
	memcpy(table + 12, &f0, 4);
	memcpy(table + 16, &seg[1], 8);
	memcpy(table + 24, &l1, 4);
	memcpy(table + 28, &f1, 4);
	uint8_t fd[32] = {};
	memcpy(fd, &b, 8);
	// Pool 4, table offset 128 and format 2 give 0x20800004.
	const uint32_t len = uint32_t(t.b.size()), bo = BPID | 128u << 16 | 2u << 28;
	memcpy(fd + 8, &len, 4);
	memcpy(fd + 12, &bo, 4);
	ASSERT_EQ(r.qm.enqueue(fq, qm::gen2::frame_from_fd(fd)), qm::RC_OK);
	EXPECT_EQ(r.ni2->transmit(), 1u);
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF)) << "the table and both segments back in the pool";
	r.ni->pump();
	auto got = r.rx(0, 1);
	ASSERT_EQ(got.size(), 1u);
	const uint8_t *rfd = got[0].frame.fd.data();
	EXPECT_EQ((le32(rfd + 12) >> 28) & 3, 0u) << "fits one 2048-byte buffer";
	const uint8_t *data = r.va(le64(rfd)) + 128;
	EXPECT_EQ(Frame(data, data + le32(rfd + 8)), t.b);
	EXPECT_EQ(r.ni2->bad_descriptors(), 0u);
	EXPECT_EQ(r.ni2->dma_faults(), 0u);
	const uint64_t rb = le64(rfd);
	// Returns the receive buffer so that the pool is full again for the count in the second half.
	ASSERT_EQ(r.qm.release(BPID, &rb, 1), 0);

	/* A table without a final entry is refused, and its buffers go back. */
	ASSERT_EQ(r.qm.acquire(BPID, &b, 1), 1);
	ASSERT_EQ(r.qm.acquire(BPID, &seg[0], 1), 1);
	table = r.va(b) + 128;
	// Clears the rest of the 2048 bytes, since a reused buffer may still hold an entry with the
	// last mark, which would end the table after all.
	memset(table, 0, 2048 - 128);
	const uint32_t only = BPID;
	memcpy(table, &seg[0], 8);
	memcpy(table + 8, &l0, 4);
	memcpy(table + 12, &only, 4);
	// Only the address changes; length, pool, offset and format stay as set for the first frame.
	memcpy(fd, &b, 8);
	ASSERT_EQ(r.qm.enqueue(fq, qm::gen2::frame_from_fd(fd)), qm::RC_OK);
	r.ni2->transmit();
	EXPECT_EQ(r.ni2->bad_descriptors(), 1u);
	// One buffer remains out: seg[0], which the first entry names.
	EXPECT_EQ(r.qm.bp_free(BPID), long(NBUF - 1)) << "the table's buffer back; the segments of a broken table are not trusted";
	EXPECT_EQ(r.qm.violations().unknown_bpid, 0u) << "no release of what the empty entries name";
	EXPECT_EQ(r.stat(2, z::stat::OUT_DISCARDED), 0u) << "dpni.1's page";
	// The commands still carried dpni.1's token, so the discard counted by the sender shows only
	// after this switch.
	r.use(2);
	EXPECT_EQ(r.stat(2, z::stat::OUT_DISCARDED), 1u);
	EXPECT_EQ(r.qm.violations().double_release, 0u);
}
