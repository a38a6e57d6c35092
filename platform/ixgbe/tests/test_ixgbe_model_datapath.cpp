/*
 * The 82599 model's data path driven by a tiny driver-side ring written
 * here (not the driver): descriptors and buffers in ordinary memory, the
 * descriptor fields read and written from this test's own transcription
 * of the controller's layouts, the RSS hash predicted by this test's own
 * Toeplitz, checksums checked by this test's own sums.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "fake_pci_tree.h"
#include "ixgbe_model.h"
#include "ixgbe_model_queue_regs.h"
#include "test_frame.h"
#include "test_pcap.h"

namespace {

using namespace ovx::model::x82599;
using ovx::model::Frame;
using ovx::model::Ixgbe82599Card;
using ovx::model::Ixgbe82599DataPath;
using ovx::model::RegFile;

/* Receive write-back: first word (RSS type 0-3, packet type 4-16, coalescing count 17-20), hash, status. */
constexpr uint32_t WB_DD = 1u << 0, WB_EOP = 1u << 1, WB_VP = 1u << 3, WB_L4E = 1u << 30, WB_IPE = 1u << 31;
/* Transmit data and context descriptors. */
constexpr uint32_t TD_DTYP_DATA = 3u << 20, TD_DTYP_CTX = 2u << 20, TD_EOP = 1u << 24, TD_IFCS = 1u << 25,
		   TD_RS = 1u << 27, TD_DEXT = 1u << 29, TD_VLE = 1u << 30, TD_TSE = 1u << 31;
// TD_IXSM and TD_TXSM go into the fourth word of a data descriptor, while the TC_ bits go into the
// third word of a context descriptor, so the two groups are not interchangeable.
constexpr uint32_t TD_IXSM = 1u << 8, TD_TXSM = 1u << 9, TC_IPV4 = 1u << 10, TC_L4T_TCP = 1u << 11;

// Forty bytes fill ten 32-bit key registers. toeplitz() reads up to key[n + 3], so this key covers
// inputs of up to 36 bytes; the RSS test hashes 12.
constexpr uint8_t DEFAULT_KEY[40] = {0x6D, 0x5A, 0x56, 0xDA, 0x25, 0x5B, 0x0E, 0xC2, 0x41, 0x67,
				     0x25, 0x3D, 0x43, 0xA3, 0x8F, 0xB0, 0xD0, 0xCA, 0x2B, 0xCB,
				     0xAE, 0x7B, 0x30, 0xB4, 0x77, 0xCB, 0x2D, 0xA3, 0x80, 0x30,
				     0xF2, 0x0C, 0x6A, 0x42, 0xB7, 0x3B, 0xBE, 0xAC, 0x01, 0xFA};

// Slides a 32-bit window over the key, one bit per input bit, and XORs the window into the result
// wherever the input bit is set. The key must hold at least n + 4 bytes.
uint32_t toeplitz(const uint8_t *key, const uint8_t *in, size_t n)
{
	uint32_t r = 0, v = uint32_t(key[0]) << 24 | key[1] << 16 | key[2] << 8 | key[3];
	for (size_t i = 0; i < n; i++)
		for (unsigned b = 0; b < 8; b++) {
			if (in[i] & (0x80 >> b))
				r ^= v;
			// The window's next low bit comes four bytes ahead of the input byte. For i = 0 and b
			// = 0 that is the top bit of key[4], and after eight steps the window starts at
			// key[1].
			v = v << 1 | ((key[i + 4] >> (7 - b)) & 1);
		}
	return r;
}

uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
// Adds big-endian 16-bit words without folding, so a pseudo-header sum can be passed in as `acc`.
// The 32-bit total has room for the largest frame here: about 32,800 words of at most 0xFFFF stay
// below 2^32.
uint32_t sum16(const uint8_t *p, size_t n, uint32_t acc = 0)
{
	for (size_t i = 0; i + 1 < n; i += 2)
		acc += be16(p + i);
	// An odd last byte counts as the high half of a word whose low half is zero.
	if (n & 1)
		acc += uint32_t(p[n - 1]) << 8;
	return acc;
}
// Folds carries back in until 16 bits remain. One pass is not enough: 0x1FFFF becomes 0x10000,
// which needs a second pass to become 1.
uint16_t fold(uint32_t acc)
{
	while (acc >> 16)
		acc = (acc & 0xffff) + (acc >> 16);
	return uint16_t(acc);
}
/* IPv4 header at l3 sums to 0xFFFF; TCP/UDP over the pseudo-header too. */
bool ip_ok(const Frame &f, size_t l3) { return fold(sum16(&f[l3], (f[l3] & 0xf) * 4)) == 0xffff; }
// Takes the segment length from the IPv4 total length, not from the frame size, so Ethernet
// padding stays out of the sum. The pseudo-header is the eight address bytes, the protocol byte
// and that length.
bool l4_ok(const Frame &f, size_t l3)
{
	const size_t ihl = (f[l3] & 0xf) * 4, len = be16(&f[l3 + 2]) - ihl;
	const uint32_t pseudo = sum16(&f[l3 + 12], 8) + f[l3 + 9] + uint32_t(len);
	return fold(sum16(&f[l3 + ihl], len, pseudo)) == 0xffff;
}
// Overwrites two bytes in network order; the frame must already reach off + 2 bytes.
void put16(Frame &f, size_t off, uint16_t v)
{
	f[off] = uint8_t(v >> 8);
	f[off + 1] = uint8_t(v);
}

const uint8_t DST[6] = {0x00, 0x1b, 0x21, 0x0c, 0x0d, 0x00}, SRC[6] = {0x02, 0, 0, 0, 0, 2};

/* An IPv4 TCP frame with `payload` bytes, both checksums right (ports and addresses from `flow`). */
Frame tcp4(size_t payload, uint32_t flow = 0, uint16_t tag = 0, uint32_t seq = 1)
{
	const uint8_t s[4] = {10, 0, uint8_t(flow >> 8), uint8_t(flow)}, d[4] = {10, 1, uint8_t(flow >> 16), 1};
	test_frame t;
	if (tag != 0)
		t.eth(0x8100, DST, SRC).vlan(tag, 0x0800);
	else
		t.eth(0x0800, DST, SRC);
	const size_t l3 = t.size();
	// A 20-byte TCP header without options: 0x50 is a data offset of five words, 0x18 is PSH and
	// ACK. The checksum stays zero here because the sum taken below runs over that field.
	t.ipv4_hdr(6, s, d).be16(uint16_t(1000 + flow)).be16(80).be16(uint16_t(seq >> 16)).be16(uint16_t(seq));
	t.raw({0, 0, 0, 0, 0x50, 0x18}).be16(0xffff).be16(0).be16(0);
	for (size_t i = 0; i < payload; i++)
		t.u8(uint8_t(i * 7));
	t.finish(true, false);
	Frame f(t.b);
	// Six is the TCP protocol number, and the length covers the TCP header and payload. Storing
	// the complement of the folded sum makes a later sum over the whole segment come to 0xFFFF, as
	// l4_ok() expects.
	const uint32_t pseudo = sum16(&f[l3 + 12], 8) + 6 + uint32_t(f.size() - l3 - 20);
	put16(f, l3 + 20 + 16, uint16_t(~fold(sum16(&f[l3 + 20], f.size() - l3 - 20, pseudo))));
	return f;
}
// Its networks, 10.2 and 10.3, differ from those of tcp4(), so the two never share an address
// pair. The headers take 42 bytes, so a payload under 18 bytes gives a frame shorter than the
// 60-byte minimum.
Frame udp4(size_t payload, uint32_t flow = 0)
{
	const uint8_t s[4] = {10, 2, uint8_t(flow >> 8), uint8_t(flow)}, d[4] = {10, 3, 0, 1};
	test_frame t;
	t.eth(0x0800, DST, SRC).ipv4_hdr(17, s, d).udp_ports(uint16_t(2000 + flow), 53).bytes(payload, 0x33);
	t.finish(true, true);
	return Frame(t.b);
}

/* The tiny driver: one ring per queue, buffers of 2 KiB. */
class IxgbeModelDataPath : public testing::Test {
protected:
	static constexpr unsigned N = 64;
	// Offsets into one 2 MiB block. A receive ring takes 1 KiB and its buffers 128 KiB, so the
	// four queues end at 0xA0000, well before TX_BUFS. Transmit buffers have the remaining 0xE0000
	// bytes.
	static constexpr size_t RX_RINGS = 0, TX_RING = 0x10000, RX_BUFS = 0x20000, TX_BUFS = 0x120000,
				MEM = 0x200000, BUF = 2048;

	// One received frame: the descriptor fields come from its end-of-packet descriptor, and `segs`
	// holds one piece per buffer in arrival order.
	struct Rx {
		uint32_t info, hash, status;
		uint16_t len, tag;
		std::vector<Frame> segs;
		Frame data() const
		{
			Frame f;
			for (const Frame &s : segs)
				f.insert(f.end(), s.begin(), s.end());
			return f;
		}
	};

	void SetUp() override
	{
		ASSERT_TRUE(card_.ok());
		mem_ = static_cast<uint8_t *>(aligned_alloc(4096, MEM));
		memset(mem_, 0, MEM);
		// The window maps device addresses one to one onto host pointers, so iova() is just a
		// cast. An address outside this block has no mapping from here.
		card_.function(0).fn().dma().add_window(mem_, MEM, iova(mem_));
		wr(HLREG0, HLREG0_RXCRCSTRP | HLREG0_TXPADEN);
		// Unicast and multicast promiscuous plus broadcast accept, so address filtering cannot
		// hide a frame from tests about something else. The filter test overwrites this register
		// row by row.
		wr(FCTRL, FCTRL_UPE | FCTRL_MPE | FCTRL_BAM);
		wr(RXCTRL, RXCTRL_RXEN);
	}
	void TearDown() override
	{
		// The window goes before the memory is freed, because card_ outlives TearDown() and would
		// otherwise keep a mapping to freed memory.
		card_.function(0).fn().dma().remove_window(mem_);
		free(mem_);
	}
	static uint64_t iova(const void *p) { return uint64_t(uintptr_t(p)); }
	RegFile &r() { return card_.function(0).regs(); }
	Ixgbe82599DataPath &dp() { return card_.function(0).data(); }
	uint32_t rd(uint32_t off) { return uint32_t(r().read(off, 4)); }
	void wr(uint32_t off, uint32_t v) { r().write(off, v, 4); }
	static uint32_t rxq(unsigned q, uint32_t field) { return RX_BANK0 + QUEUE_STRIDE * q + field; }
	static uint32_t txq(unsigned q, uint32_t field) { return TX_BANK + QUEUE_STRIDE * q + field; }
	uint8_t *rx_desc(unsigned q, unsigned i) { return mem_ + RX_RINGS + q * N * 16 + i * 16; }
	uint8_t *rx_buf(unsigned q, unsigned i) { return mem_ + RX_BUFS + (q * N + i) * BUF; }
	uint8_t *tx_desc(unsigned i) { return mem_ + TX_RING + i * 16; }
	// Assembles the value from little-endian bytes, while w32() and w64() copy host order; the two
	// agree on a little-endian host.
	static uint32_t u32(const uint8_t *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
	static void w32(uint8_t *p, uint32_t v) { memcpy(p, &v, 4); }
	static void w64(uint8_t *p, uint64_t v) { memcpy(p, &v, 8); }

	// Both halves must be rewritten for each reuse. The write-back replaces the buffer address
	// with packet information, and a status left over in the second half would make poll() take
	// the descriptor for a finished one.
	void arm(unsigned q, unsigned i)
	{
		w64(rx_desc(q, i), iova(rx_buf(q, i)));
		w64(rx_desc(q, i) + 8, 0);
	}
	/* Queue q with N descriptors, all but one handed over; buffers of `kb` KiB. */
	void rx_setup(unsigned q, unsigned kb = 2, uint32_t srrctl = 0, uint32_t rxdctl = 0, unsigned hand_over = N - 1)
	{
		for (unsigned i = 0; i < N; i++)
			arm(q, i);
		wr(rxq(q, Q_RDBAL), uint32_t(iova(rx_desc(q, 0))));
		wr(rxq(q, Q_RDBAH), uint32_t(iova(rx_desc(q, 0)) >> 32));
		wr(rxq(q, Q_RDLEN), N * 16);
		// The buffer size in KiB is the low field of SRRCTL. The buffers are still spaced 2 KiB
		// apart when `kb` is 1.
		wr(rxq(q, Q_SRRCTL), SRRCTL_DESCTYPE_ONEBUF | srrctl | kb);
		wr(rxq(q, Q_RXDCTL), XDCTL_ENABLE | rxdctl);
		wr(rxq(q, Q_RDH), 0);
		// The tail is the first descriptor the card may not use, so hand_over = 2 gives it
		// descriptors 0 and 1. Equal head and tail mean an empty ring, which is why at most N - 1
		// can be handed over.
		wr(rxq(q, Q_RDT), hand_over);
		next_[q] = 0;
	}
	/* Every finished frame of queue q; the descriptors re-armed and handed back. */
	std::vector<Rx> poll(unsigned q)
	{
		std::vector<Rx> out;
		unsigned i = next_[q];
		Rx cur{};
		// N is not a valid index, so it marks that no descriptor was finished and the tail
		// register is left alone.
		unsigned last = N;
		for (;;) {
			const uint8_t *d = rx_desc(q, i);
			const uint32_t st = u32(d + 8);
			if (!(st & WB_DD))
				break;
			const uint16_t len = uint16_t(d[12] | d[13] << 8);
			// A reported length of 16 KiB or more yields an empty piece instead of a copy of that
			// size.
			cur.segs.emplace_back(rx_buf(q, i), rx_buf(q, i) + (len < BUF * 8 ? len : 0));
			// Hash, status, tag and packet type are taken from the last descriptor of a frame;
			// earlier ones contribute only their data.
			if (st & WB_EOP) {
				cur.info = u32(d);
				cur.hash = u32(d + 4);
				cur.status = st;
				cur.len = len;
				cur.tag = uint16_t(d[14] | d[15] << 8);
				out.push_back(cur);
				cur = Rx{};
			}
			arm(q, i);
			last = i;
			i = (i + 1) % N;
			if (cur.segs.empty())
				next_[q] = i;
		}
		// The tail goes to the last descriptor consumed, not one past it, which keeps one
		// descriptor back. After descriptors 0 to 2, tail 2 lets the card use 3 to 63 and then 0
		// and 1.
		if (last != N)
			wr(rxq(q, Q_RDT), last);
		return out;
	}
	// The model works synchronously: once pump() returns, the write-backs are in memory. An empty
	// result means the frame was refused, is still waiting, or landed on a queue other than `q`.
	std::vector<Rx> receive(const Frame &f, unsigned q = 0)
	{
		dp().capture().inject(f);
		dp().pump();
		return poll(q);
	}

	void tx_setup(bool head_wb = false)
	{
		wr(txq(0, Q_TDBAL), uint32_t(iova(tx_desc(0))));
		wr(txq(0, Q_TDBAH), uint32_t(iova(tx_desc(0)) >> 32));
		wr(txq(0, Q_TDLEN), N * 16);
		wr(txq(0, Q_TDH), 0);
		wr(txq(0, Q_TDT), 0);
		if (head_wb) {
			// Bit 0 of the low address turns head write-back on. The target lies 0x2000 bytes
			// after the ring start, clear of the ring's 1,024 bytes.
			wr(txq(0, Q_TDWBAL), uint32_t(iova(mem_ + TX_RING + 0x2000)) | 1);
			wr(txq(0, Q_TDWBAH), uint32_t(iova(mem_ + TX_RING + 0x2000) >> 32));
		}
		wr(txq(0, Q_TXDCTL), XDCTL_ENABLE);
		wr(DMATXCTL, DMATXCTL_TE);
		// The software tail and the buffer cursor restart together with the hardware head and
		// tail. If they differed, ring() would hand over descriptors that were never filled.
		tail_ = 0;
		txbuf_ = 0;
	}
	// Writes one context descriptor that later data descriptors refer to by slot. With lengths 14,
	// 20 and 20, MSS 1,448 and tag 0x0123, the first word is 0x01231C14 and the last, for slot 0,
	// is 0x05A81400. Nothing is sent until ring().
	void ctx(unsigned slot, unsigned maclen, unsigned iplen, unsigned l4len, unsigned mss, uint16_t vlan = 0)
	{
		uint8_t *d = tx_desc(tail_);
		w32(d, iplen | maclen << 9 | uint32_t(vlan) << 16);
		w32(d + 4, 0);
		w32(d + 8, TC_IPV4 | TC_L4T_TCP | TD_DTYP_CTX | TD_DEXT);
		w32(d + 12, slot << 4 | l4len << 8 | mss << 16);
		tail_ = (tail_ + 1) % N;
	}
	/* One data descriptor per piece of `f`. */
	void data(const Frame &f, uint32_t cmd, uint32_t opts, size_t piece = 0)
	{
		// Zero means the whole frame in one descriptor. Zero also cannot reach the loop as a step,
		// since `off` would never advance.
		if (piece == 0)
			piece = f.size();
		for (size_t off = 0; off < f.size(); off += piece) {
			const size_t n = f.size() - off < piece ? f.size() - off : piece;
			uint8_t *b = mem_ + TX_BUFS + txbuf_;
			memcpy(b, f.data() + off, n);
			// Buffers are packed at 64-byte steps and not reused until tx_setup(), so everything a
			// test sends has to fit in the transmit area.
			txbuf_ += (n + 63) & ~size_t(63);
			uint8_t *d = tx_desc(tail_);
			w64(d, iova(b));
			const bool last = off + n == f.size();
			// End-of-packet and report-status belong on the final piece only; other command bits,
			// such as TD_TSE and TD_VLE, are repeated on each piece.
			w32(d + 8, uint32_t(n) | TD_DTYP_DATA | TD_DEXT | TD_IFCS | (last ? cmd : cmd & ~(TD_EOP | TD_RS)));
			w32(d + 12, opts | uint32_t(f.size()) << 14);
			tail_ = (tail_ + 1) % N;
		}
	}
	// Handing over the tail makes the model send at once: the tests look at the captured frames
	// right after this write, with no pump().
	void ring() { wr(txq(0, Q_TDT), tail_); }

	// Declared before card_ because the card is built from it; members are constructed in
	// declaration order and destroyed in reverse.
	ovx_platform::FakePciTree tree_;
	Ixgbe82599Card card_{tree_, "0000:08:00.0", -1};
	uint8_t *mem_ = nullptr;
	// Next descriptor to examine per queue, which limits the tests to queues 0 to 3.
	unsigned next_[4] = {};
	unsigned tail_ = 0;
	size_t txbuf_ = 0;
};

TEST_F(IxgbeModelDataPath, ReceiveWriteBackFields)
{
	rx_setup(0);
	// Queue 1 differs from queue 0 only in stripping VLAN tags, so the same tagged frame can be
	// checked both ways.
	rx_setup(1, 2, 0, RXDCTL_VME);
	Frame bad_ip = tcp4(10);
	// Byte 10 of the IPv4 header is its own checksum. It is not part of the TCP pseudo-header, so
	// this row expects an IP error and no L4 error.
	bad_ip[14 + 10] ^= 1;
	Frame bad_tcp = tcp4(10);
	bad_tcp.back() ^= 1;
	Frame bad_udp = udp4(20);
	bad_udp.back() ^= 1;
	test_frame v6;
	v6.eth(0x86DD, DST, SRC).ipv6(0).ipv6_ext(17).udp().bytes(10);
	v6.b[18] = 0, v6.b[19] = 8 + 8 + 10; /* payload length */
	{
		Frame &b6 = v6.b;
		// UDP starts at 62, after Ethernet, the IPv6 header and one 8-byte extension. The
		// pseudo-header uses protocol 17, the final header, not the extension's number.
		const size_t l4 = 14 + 40 + 8, ulen = 8 + 10;
		put16(b6, l4 + 4, uint16_t(ulen));
		const uint32_t pseudo = sum16(&b6[14 + 8], 32) + 17 + uint32_t(ulen);
		put16(b6, l4 + 6, uint16_t(~fold(sum16(&b6[l4], ulen, pseudo))));
	}
	test_frame arp;
	arp.eth(0x0806, DST, SRC).bytes(28);
	// The packet type is a set of bits: 0x11 is IPv4 and TCP, 0x21 IPv4 and UDP, 0x2C IPv6 with
	// extension and UDP. `stored` is the length after padding and tag stripping, so the 42-byte
	// ARP frame becomes 60.
	struct Row {
		const char *name;
		Frame f;
		unsigned q;
		uint32_t ptype, errors;
		bool vp;
		uint16_t tag;
		size_t stored;
	} rows[] = {
		{"IPv4/TCP", tcp4(10), 0, 0x11, 0, false, 0, 64},
		{"IP checksum bad", bad_ip, 0, 0x11, WB_IPE, false, 0, 64},
		{"TCP checksum bad", bad_tcp, 0, 0x11, WB_L4E, false, 0, 64},
		{"UDP checksum bad", bad_udp, 0, 0x21, WB_L4E, false, 0, 62},
		{"IPv6 extension/UDP", Frame(v6.b), 0, 0x2C, 0, false, 0, 80},
		{"not IP", Frame(arp.b), 0, 0, 0, false, 0, 60},
		{"tagged, kept", tcp4(10, 0, 0x2005), 0, 0x11, 0, true, 0x2005, 68},
		{"tagged, stripped", tcp4(10, 0, 0x2005), 1, 0x11, 0, true, 0x2005, 64},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// With MRQC zero there is no hashing, so the pool selector alone steers the frame to queue
		// 1. It is removed again right after the receive.
		if (row.q == 1)
			wr(MRQC, 0), dp().set_pool_select([](const Frame &) { return 1; });
		std::vector<Rx> got = receive(row.f, row.q);
		dp().set_pool_select(nullptr);
		ASSERT_EQ(got.size(), 1u);
		const Rx &x = got[0];
		EXPECT_EQ((x.info >> 4) & 0x1fff, row.ptype);
		EXPECT_EQ(x.info & 0xf, 0u) << "no RSS";
		EXPECT_EQ(x.status & (WB_IPE | WB_L4E), row.errors);
		EXPECT_EQ((x.status & WB_VP) != 0, row.vp);
		EXPECT_EQ(x.tag, row.tag);
		EXPECT_EQ(x.len, row.stored);
		Frame want = row.f;
		// Frames under the 60-byte minimum arrive padded with zeros, so the expected copy is
		// padded too.
		if (want.size() < 60)
			want.resize(60, 0);
		// A stripped tag is reported in the descriptor and missing from the data: the four bytes
		// after the two MAC addresses go.
		if (row.q == 1)
			want.erase(want.begin() + 12, want.begin() + 16);
		EXPECT_EQ(x.data(), want);
	}
	EXPECT_FALSE(card_.function(0).fn().dma().faulted());
}

TEST_F(IxgbeModelDataPath, ScatterCheckSequenceAndSizeLimits)
{
	wr(HLREG0, HLREG0_TXPADEN); /* the check sequence kept */
	// With 54 header bytes, tcp4(n - 54) builds a frame of exactly n bytes; the check sequence
	// then adds 4.
	rx_setup(0, 1);
	/* 1,518 bytes with FCS into 1 KiB buffers: 1,024 + 494. */
	Frame f = tcp4(1514 - 54);
	std::vector<Rx> got = receive(f);
	ASSERT_EQ(got.size(), 1u);
	ASSERT_EQ(got[0].segs.size(), 2u);
	EXPECT_EQ(got[0].segs[0].size(), 1024u);
	EXPECT_EQ(got[0].segs[1].size(), 1518u - 1024);
	Frame fcs = f;
	ovx::model::append_fcs(fcs);
	EXPECT_EQ(got[0].data(), fcs);

	/* Longer than 1,518 (with FCS) is refused without jumbo frames, counted. */
	EXPECT_TRUE(receive(tcp4(1515 - 54)).empty());
	EXPECT_EQ(rd(0x040AC), 1u) << "ROC";
	// The limit grows to 1,522 for a tagged frame: 1,514 bytes plus the tag and the check sequence
	// is exactly that.
	EXPECT_EQ(receive(tcp4(1514 - 54, 0, 5)).size(), 1u) << "a tag adds 4";
	/* Jumbo: MHADD's limit. A 2,050-byte frame with FCS: three buffers, the last holding 2 bytes. */
	wr(MHADD, 2050u << 16);
	wr(HLREG0, HLREG0_JUMBOEN | HLREG0_TXPADEN);
	got = receive(tcp4(2046 - 54));
	ASSERT_EQ(got.size(), 1u);
	// 2,050 = 1,024 + 1,024 + 2. The check sequence straddles the last two buffers, so the third
	// holds nothing but its second half.
	ASSERT_EQ(got[0].segs.size(), 3u);
	EXPECT_EQ(got[0].segs[2].size(), 2u);
	EXPECT_TRUE(receive(tcp4(2047 - 54)).empty());
	// One again and not two, because the earlier read cleared the counter.
	EXPECT_EQ(rd(0x040AC), 1u);
}

TEST_F(IxgbeModelDataPath, FullRingHoldsOrDropsBySrrctl)
{
	/* Two descriptors handed over: the third frame waits, then arrives. */
	rx_setup(0, 2, 0, 0, 2);
	for (int i = 0; i < 3; i++)
		dp().capture().inject(udp4(10, i));
	dp().pump();
	EXPECT_EQ(poll(0).size(), 2u);
	// poll() handed descriptors back, so this pump finds room for the frame still waiting.
	dp().pump();
	EXPECT_EQ(poll(0).size(), 1u) << "held at the head of the line, not lost";

	/* With drop enable the frame that finds no descriptor is dropped and counted. */
	wr(0x2300, 0x03); /* queue 0 counts in per-queue counter 3 */
	rx_setup(0, 2, SRRCTL_DROP_EN, 0, 2);
	for (int i = 0; i < 3; i++)
		dp().capture().inject(udp4(10, i));
	dp().pump();
	EXPECT_EQ(poll(0).size(), 2u);
	EXPECT_EQ(rd(0x01430 + 3 * 0x40), 1u) << "QPRDC[3]";
	// Only the two delivered frames count here. The three from the first half arrived before queue
	// 0 was mapped to counter 3.
	EXPECT_EQ(rd(0x01030 + 3 * 0x40), 2u) << "QPRC[3]";
}

TEST_F(IxgbeModelDataPath, AddressAndVlanFilters)
{
	rx_setup(0);
	// The address is stored with its first byte lowest; the high register takes the last two bytes
	// and the valid bit.
	wr(RAL0, uint32_t(DST[0]) | DST[1] << 8 | DST[2] << 16 | uint32_t(DST[3]) << 24);
	wr(RAL0 + 4, uint32_t(DST[4]) | DST[5] << 8 | RAH_AV);
	const uint8_t other[6] = {0x02, 9, 9, 9, 9, 9}, mc[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0x42},
		      bc[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
	auto frame = [](const uint8_t *dst, uint16_t tag = 0) {
		test_frame t;
		if (tag)
			t.eth(0x8100, dst, SRC).vlan(tag, 0x0806).bytes(40);
		else
			t.eth(0x0806, dst, SRC).bytes(46);
		return Frame(t.b);
	};
	/* The multicast-table hash of type 0: bits 47..36 of the address. */
	const unsigned mc_hash = (mc[4] >> 4 | mc[5] << 4) & 0xfff, uc_hash = (other[4] >> 4 | other[5] << 4) & 0xfff;
	// Each row is a complete filter setting, one destination and tag, and whether the frame must
	// arrive. Neighbouring rows mostly differ in a single setting, so a failure points at that
	// filter.
	struct Row {
		const char *name;
		uint32_t fctrl, mcstctrl;
		bool mta_bit, uta_bit, rar_valid, vfe, vfta_bit;
		const uint8_t *dst;
		uint16_t tag;
		bool delivered;
	} rows[] = {
		{"station address", 0, 0, false, false, true, false, false, DST, 0, true},
		{"station address, valid bit clear", 0, 0, false, false, false, false, false, DST, 0, false},
		{"other unicast", 0, 0, false, false, true, false, false, other, 0, false},
		{"other unicast, promiscuous", FCTRL_UPE, 0, false, false, true, false, false, other, 0, true},
		{"other unicast, its hash bit", 0, MCSTCTRL_MFE, false, true, true, false, false, other, 0, true},
		{"multicast, no table", 0, 0, true, false, true, false, false, mc, 0, false},
		{"multicast, its table bit", 0, MCSTCTRL_MFE, true, false, true, false, false, mc, 0, true},
		{"multicast, bit clear", 0, MCSTCTRL_MFE, false, false, true, false, false, mc, 0, false},
		{"multicast promiscuous", FCTRL_MPE, 0, false, false, true, false, false, mc, 0, true},
		{"broadcast refused", 0, 0, false, false, true, false, false, bc, 0, false},
		{"broadcast accepted", FCTRL_BAM, 0, false, false, true, false, false, bc, 0, true},
		{"VLAN filter off", 0, 0, false, false, true, false, false, DST, 7, true},
		{"VLAN not in table", 0, 0, false, false, true, true, false, DST, 7, false},
		{"VLAN in table", 0, 0, false, false, true, true, true, DST, 7, true},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		wr(FCTRL, row.fctrl);
		wr(MCSTCTRL, row.mcstctrl);
		// The upper seven hash bits choose the register and the lower five the bit. The multicast
		// address hashes to 0x420, register 33 bit 0; the unicast one to 0x090, register 4 bit 16.
		// Clear rows write zero, so no bit leaks from the row before.
		wr(MTA0 + 4 * (mc_hash >> 5), row.mta_bit ? 1u << (mc_hash & 31) : 0);
		wr(UTA0 + 4 * (uc_hash >> 5), row.uta_bit ? 1u << (uc_hash & 31) : 0);
		// Only the valid bit changes; the address bytes in the same register are kept.
		wr(RAL0 + 4, (rd(RAL0 + 4) & ~RAH_AV) | (row.rar_valid ? RAH_AV : 0));
		wr(VLNCTRL, 0x8100 | (row.vfe ? VLNCTRL_VFE : 0));
		// VLAN 7 is bit 7 of the first table word, which covers VLANs 0 to 31.
		wr(VFTA0, row.vfta_bit ? 1u << 7 : 0);
		EXPECT_EQ(receive(frame(row.dst, row.tag)).size(), row.delivered ? 1u : 0u);
	}
}

TEST_F(IxgbeModelDataPath, RssLandsEveryFlowWhereTheToeplitzPredicts)
{
	for (unsigned q = 0; q < 4; q++)
		rx_setup(q);
	for (unsigned i = 0; i < 10; i++)
		wr(RSSRK0 + 4 * i, uint32_t(DEFAULT_KEY[4 * i]) | DEFAULT_KEY[4 * i + 1] << 8 |
					   DEFAULT_KEY[4 * i + 2] << 16 | uint32_t(DEFAULT_KEY[4 * i + 3]) << 24);
	// Each table byte names a queue, so the 128 entries repeat 0, 1, 2, 3. That makes the
	// predicted queue simply the low seven hash bits modulo 4.
	for (unsigned n = 0; n < 128; n += 4)
		wr(RETA0 + n, 0x03020100);
	wr(MRQC, MRQC_RSSEN | 0x00010000 | 0x00020000 | 0x00400000);
	unsigned per_queue[4] = {};
	for (uint32_t flow = 0; flow < 10000; flow++) {
		const bool tcp = flow & 1;
		const Frame f = tcp ? tcp4(8, flow) : udp4(8, flow);
		uint8_t in[12];
		// The hash input is source and destination address followed by both ports, 12 bytes in
		// wire order, taken from the frame itself.
		memcpy(in, &f[14 + 12], 8);
		memcpy(in + 8, &f[34], 4);
		const uint32_t h = toeplitz(DEFAULT_KEY, in, 12);
		const unsigned q = (h & 0x7f) % 4;
		dp().capture().inject(f);
		dp().pump();
		std::vector<Rx> got = poll(q);
		// Only the predicted queue is polled, so a frame steered elsewhere shows up here as
		// missing.
		ASSERT_EQ(got.size(), 1u) << "flow " << flow << " not on queue " << q;
		ASSERT_EQ(got[0].hash, h);
		ASSERT_EQ(got[0].info & 0xf, tcp ? 1u : 7u);
		per_queue[q]++;
	}
	// An even spread would be 2,500 flows per queue; 2,000 leaves room for ordinary unevenness.
	for (unsigned q = 0; q < 4; q++)
		EXPECT_GT(per_queue[q], 2000u);
}

TEST_F(IxgbeModelDataPath, TransmitOffloadsContextSlotsAndDone)
{
	tx_setup(true);
	/* TSO of 64 KiB of TCP payload at MSS 1,448, the pseudo-header sum (no length) in the field. */
	Frame big = tcp4(65536);
	put16(big, 14 + 2, 0);
	put16(big, 14 + 10, 0);
	// The length is left out because it differs per segment and has to be added for each one. The
	// total length and IP checksum are zeroed for the same reason.
	put16(big, 34 + 16, fold(sum16(&big[14 + 12], 8) + 6));
	ctx(0, 14, 20, 20, 1448, 0x0123);
	// The frame is 65,590 bytes, so pieces of 16,384 take five data descriptors, the last holding
	// 54 bytes. With the context descriptor the tail ends at 6.
	data(big, TD_EOP | TD_RS | TD_TSE | TD_VLE, TD_IXSM | TD_TXSM, 16384);
	ring();
	std::deque<Frame> &cap = dp().capture().captured;
	// Rounded up this is 46 segments: 45 of 1,448 bytes and one of 376.
	ASSERT_EQ(cap.size(), (65536 + 1447) / 1448);
	uint32_t seq = 1;
	uint16_t id = 0;
	for (size_t i = 0; i < cap.size(); i++) {
		const Frame &s = cap[i];
		SCOPED_TRACE(i);
		ASSERT_EQ(be16(&s[12]), 0x8100);
		EXPECT_EQ(be16(&s[14]), 0x0123);
		Frame g = s;
		// Removing the tag puts the headers back at their untagged offsets, so the checks below
		// can use fixed positions.
		g.erase(g.begin() + 12, g.begin() + 16);
		const size_t pay = i + 1 < cap.size() ? 1448 : 65536 - 1448 * (cap.size() - 1);
		ASSERT_EQ(g.size(), 54 + pay);
		EXPECT_EQ(be16(&g[16]), 40 + pay) << "IPv4 total length";
		// The first segment's id is taken as found; only the step of one per segment is checked,
		// with 16-bit wrap-around.
		if (i == 0)
			id = be16(&g[18]);
		EXPECT_EQ(be16(&g[18]), uint16_t(id + i)) << "IPv4 id";
		EXPECT_EQ(uint32_t(g[38] << 24 | g[39] << 16 | g[40] << 8 | g[41]), seq);
		EXPECT_EQ(g[47] & 0x08, i + 1 < cap.size() ? 0 : 0x08) << "PSH on the last only";
		EXPECT_TRUE(ip_ok(g, 14));
		EXPECT_TRUE(l4_ok(g, 14));
		seq += uint32_t(pay);
	}
	/* The same segments judged by a decoder nobody here wrote: tag, both
	 * checksums good, sequence numbers without a gap. */
	const std::string path = ovx_test::write_pcap(std::vector<Frame>(cap.begin(), cap.end()), "ixgbe_model_tso");
	ASSERT_FALSE(path.empty());
	const std::string out = ovx_test::command_output(
		"tshark -r " + path +
		" -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -o tcp.relative_sequence_numbers:TRUE -T fields"
		" -E separator=, -e vlan.id -e ip.checksum.status -e tcp.checksum.status -e tcp.seq -e tcp.len 2>/dev/null");
	unlink(path.c_str());
	std::string want;
	for (size_t i = 0, rel = 1; i < cap.size(); i++) { /* tshark numbers a stream seen without its SYN from 1 */
		// 58 is Ethernet, tag, IPv4 and TCP headers together. In the expected lines, 291 is tag
		// 0x0123 in decimal and the two ones are tshark's status for a good checksum.
		const size_t pay = cap[i].size() - 58;
		want += "291,1,1," + std::to_string(rel) + "," + std::to_string(pay) + "\n";
		rel += pay;
	}
	EXPECT_EQ(out, want) << "tshark must be installed";
	/* Done only on the report-status descriptor; the head written back. */
	for (unsigned i = 0; i < tail_; i++)
		EXPECT_EQ(u32(tx_desc(i) + 12) & 1, i + 1 == tail_ ? 1u : 0u) << i;
	EXPECT_EQ(u32(mem_ + TX_RING + 0x2000), tail_);
	EXPECT_EQ(rd(txq(0, Q_TDH)), tail_);

	/* Two offload sets in the two slots, alternating; checksums from zero. */
	cap.clear();
	Frame a = tcp4(100), b = tcp4(300, 7);
	for (Frame *f : {&a, &b}) {
		put16(*f, 14 + 10, 0);
		// Without segmentation there is one known length, so here the pseudo-header sum includes
		// it: 120 for the first frame, 20 header bytes and 100 of payload.
		put16(*f, 34 + 16, fold(sum16(&(*f)[14 + 12], 8) + 6 + uint32_t(f->size() - 34)));
	}
	ctx(0, 14, 20, 20, 0);
	ctx(1, 14, 20, 20, 0, 0x0456);
	// The contexts are written once and used four times each, so both slots must survive the
	// switching. Odd frames use slot 1 and must carry its tag, 0x0456.
	for (int k = 0; k < 4; k++) {
		data(a, TD_EOP | TD_RS, TD_IXSM | TD_TXSM | 0u << 4);
		data(b, TD_EOP | TD_RS | TD_VLE, TD_IXSM | TD_TXSM | 1u << 4);
	}
	ring();
	ASSERT_EQ(cap.size(), 8u);
	for (size_t i = 0; i < cap.size(); i++) {
		Frame g = cap[i];
		if (i % 2) {
			EXPECT_EQ(be16(&g[14]), 0x0456);
			g.erase(g.begin() + 12, g.begin() + 16);
		}
		EXPECT_TRUE(ip_ok(g, 14)) << i;
		EXPECT_TRUE(l4_ok(g, 14)) << i;
	}
}

TEST_F(IxgbeModelDataPath, LoopBackReceivesWhatIsSent)
{
	rx_setup(0);
	tx_setup();
	wr(HLREG0, rd(HLREG0) | HLREG0_LPBK);
	// 72 bytes, above the minimum size, so no padding disturbs the comparison below.
	const Frame f = udp4(30);
	data(f, TD_EOP | TD_RS, 0);
	ring();
	// Looped frames must not reach the wire as well. They are already in the receive ring, so
	// poll() follows without a pump().
	EXPECT_TRUE(dp().capture().captured.empty());
	std::vector<Rx> got = poll(0);
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].data(), f);
}

TEST_F(IxgbeModelDataPath, CountersClearOnReadWithByteCountsAndPauseFrames)
{
	wr(HLREG0, HLREG0_TXPADEN); /* the check sequence kept: received octets include it */
	rx_setup(0);
	tx_setup();
	wr(0x2300, 0x05);       /* receive queue 0 counts in per-queue counter 5 */
	wr(0x8600, 0x02);       /* transmit queue 0 in counter 2 */
	for (int i = 0; i < 3; i++)
		receive(udp4(100, i)); /* 142 bytes, 146 with FCS */
	// 242 bytes, counted as 246 in GOTCL with the check sequence but as 242 in QBTC. Each pause
	// frame adds 64 to GOTCL: 60 bytes plus 4.
	data(udp4(200), TD_EOP | TD_RS, 0);
	ring();
	dp().send_pause(false, 1);
	dp().send_pause(true, 2);
	struct Row {
		const char *name;
		uint32_t off;
		uint32_t value;
	} rows[] = {
		{"GPRC", 0x04074, 3},        {"TPR", 0x040D0, 3},       {"GORCL", 0x04088, 3 * 146},
		{"TORL", 0x040C0, 3 * 146}, {"PRC127", 0x04060, 0},    {"PRC255", 0x04064, 3},
		{"QPRC[5]", 0x01030 + 5 * 0x40, 3}, {"QBRC[5]", 0x01034 + 5 * 0x40, 3 * 146},
		{"GPTC", 0x04080, 4},        {"TPT", 0x040D4, 4},       {"GOTCL", 0x04090, 246 + 3 * 64},
		{"PTC64", 0x040D8, 3},       {"MPTC", 0x040F0, 3},      {"LXONTXC", 0x03F60, 1},
		{"LXOFFTXC", 0x03F68, 2},    {"QPTC[2]", 0x06030 + 2 * 0x40, 1}, {"QBTC[2]", 0x08700 + 2 * 8, 242},
	};
	// Row order does not disturb the byte pairs, because reading a low word leaves it in place.
	for (const Row &row : rows)
		EXPECT_EQ(rd(row.off), row.value) << row.name;
	/* Read to clear; a byte pair clears on its high word. */
	EXPECT_EQ(rd(0x04074), 0u);
	// The high word has to be read before the low word is expected to be zero.
	EXPECT_EQ(rd(0x0408C), 0u);
	EXPECT_EQ(rd(0x04088), 0u);
	const std::deque<Frame> &cap = dp().capture().captured;
	// One data frame, then one XON and two XOFF frames, in sending order; index 1 is therefore the
	// XON and index 2 the first XOFF.
	ASSERT_EQ(cap.size(), 4u);
	EXPECT_EQ(cap[1].size(), 60u);
	EXPECT_EQ(be16(&cap[1][12]), 0x8808);
	EXPECT_EQ(be16(&cap[2][16]), 0xffff) << "XOFF: the longest pause";
	EXPECT_EQ(be16(&cap[1][16]), 0u) << "XON";

	/* The 36-bit pair: bits 32-35 in the high word. */
	r().count(0x04088, 0x1200000010ull, ovx::model::RegKind::counter36);
	// The count 0x12_00000010 splits into 0x10 and 0x12, and of the high part only the low four
	// bits survive, giving 2.
	EXPECT_EQ(rd(0x04088), 0x10u);
	EXPECT_EQ(rd(0x0408C), 0x2u);
}

TEST_F(IxgbeModelDataPath, CoalescingMergesOneFlowOverLinkedDescriptors)
{
	rx_setup(0);
	wr(rxq(0, Q_RSC_CTL), RSC_CTL_RSCEN | 3u << 2); /* up to 16 descriptors a packet */
	std::vector<Frame> in;
	for (uint32_t k = 0; k < 5; k++)
		in.push_back(tcp4(1000, 0, 0, 1 + 1000 * k));
	in.push_back(tcp4(100, 0, 0, 1 + 1000 * 6)); /* a gap: a packet of its own */
	in.push_back(tcp4(100, 9));                  /* another flow */
	// All frames are queued before a single pump, so the model sees the in-sequence ones together
	// and can merge them.
	for (const Frame &f : in)
		dp().capture().inject(f);
	dp().pump();
	/* 54 + 5 x 1,000 bytes over three 2 KiB buffers, linked by next index and counted. */
	for (unsigned i = 0; i < 3; i++) {
		// The raw descriptors are inspected before poll(), which re-arms them and erases these
		// fields. The 5,054 bytes split into 2,048, 2,048 and 958.
		const uint8_t *d = rx_desc(0, i);
		const uint32_t st = u32(d + 8);
		SCOPED_TRACE(i);
		EXPECT_EQ((u32(d) >> 17) & 0xf, 5u) << "coalescing count";
		if (i < 2) {
			EXPECT_FALSE(st & WB_EOP);
			EXPECT_EQ((st >> 4) & 0xffff, i + 1) << "next index";
		}
	}
	std::vector<Rx> got = poll(0);
	ASSERT_EQ(got.size(), 3u);
	Frame want = in[0];
	for (unsigned k = 1; k < 5; k++)
		want.insert(want.end(), in[k].begin() + 54, in[k].end());
	// The merged packet keeps the first frame's headers except the IPv4 total length, 5,040, and
	// its checksum. The TCP checksum stays that of the first frame, so only the IP checksum is
	// verified below.
	put16(want, 14 + 2, uint16_t(want.size() - 14));
	put16(want, 14 + 10, 0);
	put16(want, 14 + 10, uint16_t(~fold(sum16(&want[14], 20))));
	EXPECT_EQ(got[0].data(), want);
	EXPECT_EQ(got[0].segs.size(), 3u);
	EXPECT_TRUE(ip_ok(got[0].data(), 14));
	EXPECT_EQ(got[1].data(), in[5]);
	EXPECT_EQ(got[2].data(), in[6]);
	EXPECT_EQ(rd(0x04074), 7u) << "every frame counted";

	/* Coalescing off: one packet per frame. */
	wr(rxq(0, Q_RSC_CTL), 0);
	// The same in-sequence frames that merged above now have to arrive separately.
	for (unsigned k = 0; k < 3; k++)
		dp().capture().inject(in[k]);
	dp().pump();
	EXPECT_EQ(poll(0).size(), 3u);
}

TEST_F(IxgbeModelDataPath, ChaosSpoilsWriteBacksAsSeeded)
{
	wr(HLREG0, HLREG0_TXPADEN);
	rx_setup(0);
	struct Row {
		unsigned kind;
		const char *name;
	} rows[] = {
		{Ixgbe82599DataPath::chaos_short, "short"}, {Ixgbe82599DataPath::chaos_long, "long"},
		{Ixgbe82599DataPath::chaos_next, "next"},   {Ixgbe82599DataPath::chaos_no_eop, "no eop"},
		{Ixgbe82599DataPath::chaos_type, "type"},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		// Each kind starts on a freshly armed ring, so descriptors 0 to 7 hold exactly this row's
		// eight frames.
		rx_setup(0);
		dp().set_chaos(42, 100, row.kind);
		for (int i = 0; i < 8; i++)
			dp().capture().inject(udp4(10, i));
		dp().pump();
		const auto counts = dp().chaos_counts();
		// `kind` is a single-bit mask, and the position of its bit is the index of its counter. At
		// a setting of 100 all eight write-backs are spoiled.
		EXPECT_EQ(counts[__builtin_ctz(row.kind)], 8u);
		for (unsigned i = 0; i < 8; i++) {
			const uint8_t *d = rx_desc(0, i);
			const uint32_t info = u32(d), st = u32(d + 8);
			const unsigned len = d[12] | d[13] << 8;
			ASSERT_TRUE(st & WB_DD);
			switch (row.kind) {
			case Ixgbe82599DataPath::chaos_short:
				// An intact write-back would report 64 bytes: 52 padded to 60, plus the check
				// sequence.
				EXPECT_LE(len, 4u);
				break;
			case Ixgbe82599DataPath::chaos_long:
				EXPECT_GT(len, 2048u);
				break;
			case Ixgbe82599DataPath::chaos_next:
				EXPECT_FALSE(st & WB_EOP);
				// The descriptor poses as part of a coalesced chain, with a nonzero count and a
				// next index beyond the 64-entry ring.
				EXPECT_NE((info >> 17) & 0xf, 0u);
				EXPECT_GE((st >> 4) & 0xffff, N);
				break;
			case Ixgbe82599DataPath::chaos_no_eop:
				EXPECT_FALSE(st & WB_EOP);
				break;
			default:
				EXPECT_NE(info, 0x21u << 4) << "the fields no longer say IPv4/UDP";
				break;
			}
		}
		/* The same seed spoils the same way. */
		std::vector<uint8_t> first(rx_desc(0, 0), rx_desc(0, 8));
		// Re-arming wipes the first run's results, so the comparison of all 128 descriptor bytes
		// depends on the second run alone.
		rx_setup(0);
		dp().set_chaos(42, 100, row.kind);
		for (int i = 0; i < 8; i++)
			dp().capture().inject(udp4(10, i));
		dp().pump();
		EXPECT_EQ(std::vector<uint8_t>(rx_desc(0, 0), rx_desc(0, 8)), first);
	}
	dp().set_chaos(0, 0, 0);
	rx_setup(0);
	// With chaos switched off and a fresh ring, ordinary reception has to work again.
	EXPECT_EQ(receive(udp4(10)).size(), 1u);
	EXPECT_FALSE(card_.function(0).fn().dma().faulted());
}

} // namespace
