/*
 * zeda2 frames and bursts without a network-interface model: the
 * annotation → packet type table, frame → packet faults, packet → frame,
 * and the receive and transmit bursts over a portal whose queue manager is
 * the test (zeda2_fake_portal.h), on pools of ordinary memory
 * (zeda2_fake_pool.h). Every test ends with every buffer back in its pool,
 * none given back twice.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ovx_eal.h"
#include "ovx_ethdev_core.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "zeda2_ethdev.h"
#include "zeda2_fake_pool.h"
#include "zeda2_fake_portal.h"
#include "zeda2_fd.h"
#include "zeda2_rxtx.h"

using zeda2_test::FakePool;
using zeda2_test::FakePortal;
using zeda2_test::PoolTable;

namespace {

constexpr uint16_t kBpid = 5;
constexpr uint16_t kRoom = 2048 + 128;

class EalEnv : public ::testing::Environment {
public:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge(); /* rings and pools in ordinary memory */
		ASSERT_GE(args.init(), 0);
	}
};
const auto *const g_env = ::testing::AddGlobalTestEnvironment(new EalEnv);

/* Annotation words by the hardware's numbering (word 2 .. word 8). */
struct Annot {
	uint64_t w[9] = {};
};

void write_annot(void *buf, const Annot &a)
{
	auto *p = static_cast<uint64_t *>(buf);
	for (int i = 1; i <= 8; i++)
		p[i - 1] = a.w[i];
}

/* A received frame as the hardware leaves it: annotation at the start of
 * the buffer, data 128 bytes in. */
struct qbman_fd rx_frame(FakePool &pool, const std::vector<uint8_t> &data, const Annot &a, uint32_t frc = 0,
			 uint64_t flc = 0)
{
	struct ovx_mbuf *m = pool.take_raw();
	EXPECT_NE(m, nullptr);
	write_annot(m->buf_addr, a);
	memcpy(static_cast<uint8_t *>(m->buf_addr) + 128, data.data(), data.size());
	struct qbman_fd fd = {};
	fd.addr = uint64_t(uintptr_t(m->buf_addr));
	fd.len = uint32_t(data.size());
	fd.bpid_offset = pool.bpid() | (128u << 16);
	fd.frc = frc;
	fd.flc = flc;
	return fd;
}

struct SvrGuard {
	uint32_t saved = zeda2_svr_family;
	int32_t ts = zeda2_enable_ts;
	explicit SvrGuard(uint32_t svr, int32_t enable_ts = 0)
	{
		zeda2_svr_family = svr;
		zeda2_enable_ts = enable_ts;
	}
	~SvrGuard()
	{
		zeda2_svr_family = saved;
		zeda2_enable_ts = ts;
	}
};

constexpr uint32_t kOther = ZEDA2_FAMILY_QV310X;
constexpr uint32_t kQV2280 = ZEDA2_FAMILY_QV2280;

/* ---- annotation → packet type ------------------------------------------ */

TEST(Zeda2Fd, AnnotationToPacketType)
{
	struct Case {
		const char *name;
		uint32_t svr;
		uint32_t summary;
		uint64_t w3, w4, w5, w8;
		uint32_t ptype;
		uint64_t flags;
		uint16_t tci; /* checked when flags has PKT_RX_VLAN */
	};
	const uint64_t eth = ZEDA2_L2_ETH_MAC;
	const uint64_t tci_at_14 = 14ull << 16;
	const Case cases[] = {
		{"QV2280 summary 0x60", kQV2280, 0x60, 0, 0, 0, 0, 0x1, PKT_RX_RSS_HASH, 0},
		{"QV2280 summary 0x10", kQV2280, 0x10, 0, 0, 0, 0, 0x211, PKT_RX_RSS_HASH, 0},
		{"QV2280 summary 0x21", kQV2280, 0x21, 0, 0, 0, 0, 0xC1, PKT_RX_RSS_HASH, 0},
		{"QV2280 unknown summary: detailed", kQV2280, 0x99, eth, ZEDA2_L3_IPV6_1 | ZEDA2_L4_SCTP, 0, 0, 0x441,
		 PKT_RX_RSS_HASH, 0},
		{"word 4 IPv4 UDP, word 3 clean", kOther, 0, 0, ZEDA2_W4_IPV4_UDP, 0, 0, 0x211, PKT_RX_TIMESTAMP, 0},
		{"word 4 IPv6 TCP", kOther, 0, eth, ZEDA2_W4_IPV6_TCP, 0, 0, 0x141, PKT_RX_TIMESTAMP, 0},
		{"one tag, IPv4, UDP", kOther, 0, eth | ZEDA2_L2_VLAN_1, ZEDA2_L3_IPV4_1 | ZEDA2_L4_UDP, tci_at_14, 0,
		 0x216, PKT_RX_TIMESTAMP | PKT_RX_VLAN, 0x0123},
		{"two tags, IPv4, UDP", kOther, 0, eth | ZEDA2_L2_VLAN_N, ZEDA2_L3_IPV4_1 | ZEDA2_L4_UDP, tci_at_14, 0,
		 0x217, PKT_RX_TIMESTAMP | PKT_RX_VLAN | ZEDA2_PKT_RX_QINQ, 0x0123},
		{"IPv6 fragment", kOther, 0, eth | 1, ZEDA2_L3_IPV6_1 | (1ull << 44) | ZEDA2_L4_UDP, 0, 0, 0x341,
		 PKT_RX_TIMESTAMP, 0},
		{"IPv4 TCP, detailed", kOther, 0, eth, ZEDA2_L3_IPV4_1 | ZEDA2_L4_TCP, 0, 0, 0x111, PKT_RX_TIMESTAMP, 0},
		{"IPv4 without a known L4", kOther, 0, eth, ZEDA2_L3_IPV4_1, 0, 0, 0x611, PKT_RX_TIMESTAMP, 0},
		{"IPv4 options", kOther, 0, eth, ZEDA2_L3_IPV4_N | ZEDA2_L3_OPT_1 | ZEDA2_L4_ICMP, 0, 0, 0x531,
		 PKT_RX_TIMESTAMP, 0},
		{"ARP whatever word 4 says", kOther, 0, eth | ZEDA2_L2_ARP, ZEDA2_W4_IPV4_UDP, 0, 0, 0x3, PKT_RX_TIMESTAMP,
		 0},
		{"tagged ARP keeps the tag's type", kOther, 0, eth | ZEDA2_L2_ARP | ZEDA2_L2_VLAN_1, 0, tci_at_14, 0, 0x6,
		 PKT_RX_TIMESTAMP | PKT_RX_VLAN, 0x0123},
		{"no Ethernet bit: nothing known", kOther, 0, 1, ZEDA2_L3_IPV4_1 | ZEDA2_L4_TCP, 0, 0, 0, PKT_RX_TIMESTAMP,
		 0},
		{"L3 checksum error", kOther, 0, eth | 1, ZEDA2_L3_IPV4_1 | ZEDA2_L4_TCP, 0,
		 ZEDA2_CSUM_L3_ERR | ZEDA2_CSUM_L4_ERR, 0x111, PKT_RX_TIMESTAMP | PKT_RX_IP_CKSUM_BAD, 0},
		{"L4 checksum error", kOther, 0, eth | 1, ZEDA2_L3_IPV4_1 | ZEDA2_L4_TCP, 0, ZEDA2_CSUM_L4_ERR, 0x111,
		 PKT_RX_TIMESTAMP | PKT_RX_L4_CKSUM_BAD, 0},
	};
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	test_frame f;
	f.eth(0x8100).vlan(0x0123, 0x0800).ipv4(17).udp().bytes(20);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		SvrGuard svr(c.svr);
		Annot a;
		a.w[2] = 0x1122334455667788ull;
		a.w[3] = c.w3;
		a.w[4] = c.w4;
		a.w[5] = c.w5;
		a.w[8] = c.w8;
		const struct qbman_fd fd = rx_frame(pool, f.b, a, c.summary << 16, 0xA1B2C3D4ull << 32);
		struct ovx_mbuf *m = eth_fd_to_mbuf(&fd);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->packet_type, c.ptype);
		EXPECT_EQ(m->ol_flags, c.flags);
		EXPECT_EQ(m->pkt_len, f.b.size());
		EXPECT_EQ(m->data_len, f.b.size());
		EXPECT_EQ(m->data_off, 128);
		EXPECT_EQ(m->nb_segs, 1);
		if (c.flags & PKT_RX_VLAN) {
			EXPECT_EQ(m->vlan_tci, c.tci);
		}
		if (c.flags & PKT_RX_RSS_HASH) {
			EXPECT_EQ(m->hash.rss, 0xA1B2C3D4u);
		}
		if (c.flags & PKT_RX_TIMESTAMP) {
			EXPECT_EQ(m->timestamp, 0x1122334455667788ull);
		}
		ovx_pktmbuf_free(m);
	}
	{
		/* The time stamp on QV2280 only when asked for. */
		SvrGuard svr(kQV2280, 1);
		Annot a;
		a.w[2] = 77;
		const struct qbman_fd fd = rx_frame(pool, f.b, a, 0x60u << 16);
		struct ovx_mbuf *m = eth_fd_to_mbuf(&fd);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(m->ol_flags, PKT_RX_RSS_HASH | PKT_RX_TIMESTAMP);
		EXPECT_EQ(m->timestamp, 77u);
		ovx_pktmbuf_free(m);
	}
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(pool.double_puts(), 0u);
}

/* ---- frame → packet: what the hardware wrote is checked ----------------- */

TEST(Zeda2Fd, RefusedFramesAreDroppedFreedAndCounted)
{
	SvrGuard svr(kOther);
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	test_frame f;
	f.eth(0x0800).ipv4(17).udp().bytes(10);
	Annot tagged;
	tagged.w[3] = ZEDA2_L2_ETH_MAC | ZEDA2_L2_VLAN_1;
	struct Case {
		const char *name;
		void (*mangle)(struct qbman_fd &);
		const Annot *annot;
		uint64_t zeda2_fd_counters::*counter;
		bool buffer_freed;
	};
	const Case cases[] = {
		{"bpid 256", [](struct qbman_fd &fd) { fd.bpid_offset = (fd.bpid_offset & ~0x3FFFu) | 256; }, nullptr,
		 &zeda2_fd_counters::bad_bpid, false},
		{"bpid 0x3FFF", [](struct qbman_fd &fd) { fd.bpid_offset |= 0x3FFF; }, nullptr,
		 &zeda2_fd_counters::bad_bpid, false},
		{"bpid not configured", [](struct qbman_fd &fd) { fd.bpid_offset = (fd.bpid_offset & ~0x3FFFu) | 9; },
		 nullptr, &zeda2_fd_counters::bad_bpid, false},
		{"length past the buffer", [](struct qbman_fd &fd) { fd.len = kRoom - 127; }, nullptr,
		 &zeda2_fd_counters::bad_length, true},
		{"offset past the buffer", [](struct qbman_fd &fd) { fd.bpid_offset |= 0xFFFu << 16; }, nullptr,
		 &zeda2_fd_counters::bad_length, true},
		/* Offset + length wraps round in 32 bits to a sum inside the buffer. */
		{"length wrapping round the offset", [](struct qbman_fd &fd) { fd.len = 0xFFFFFFFFu - 100; }, nullptr,
		 &zeda2_fd_counters::bad_length, true},
		{"TCI offset past the data", [](struct qbman_fd &) {}, &tagged, &zeda2_fd_counters::bad_tci, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zeda2_fd_counters_reset();
		Annot a;
		if (c.annot != nullptr) {
			a = *c.annot;
			a.w[5] = uint64_t(f.b.size() - 1) << 16; /* the TCI's second byte lies past the data */
		}
		struct qbman_fd fd = rx_frame(pool, f.b, a);
		auto *buf = reinterpret_cast<struct ovx_mbuf *>(uintptr_t(fd.addr) - 128);
		c.mangle(fd);
		EXPECT_EQ(eth_fd_to_mbuf(&fd), nullptr);
		struct zeda2_fd_counters cnt;
		zeda2_fd_counters_get(&cnt);
		EXPECT_EQ(cnt.*c.counter, 1u);
		EXPECT_EQ(pool.free_count(), c.buffer_freed ? pool.size() : pool.size() - 1);
		if (!c.buffer_freed)
			pool.release_raw(buf);
	}
	EXPECT_EQ(pool.double_puts(), 0u);
}

/* A scatter-gather frame as the hardware writes it: the table 128 bytes
 * into its own buffer, whose annotation describes the frame. */
struct SgFrame {
	struct qbman_fd fd = {};
	struct ovx_mbuf *table = nullptr;
	struct qbman_sge *sge = nullptr;
	std::vector<uint8_t> bytes;
};

SgFrame sg_frame(FakePool &pool, const std::vector<uint16_t> &lens, bool final_bit = true)
{
	SgFrame s;
	s.table = pool.take_raw();
	Annot a;
	a.w[4] = ZEDA2_W4_IPV4_UDP;
	write_annot(s.table->buf_addr, a);
	s.sge = reinterpret_cast<struct qbman_sge *>(static_cast<uint8_t *>(s.table->buf_addr) + 128);
	uint32_t total = 0;
	for (size_t i = 0; i < lens.size(); i++) {
		struct ovx_mbuf *m = pool.take_raw();
		for (uint16_t k = 0; k < lens[i]; k++) {
			const uint8_t v = uint8_t(total + k);
			static_cast<uint8_t *>(m->buf_addr)[64 + k] = v;
			s.bytes.push_back(v);
		}
		s.sge[i].addr = uint64_t(uintptr_t(m->buf_addr));
		s.sge[i].length = lens[i];
		s.sge[i].fin_bpid_offset = pool.bpid() | (64u << 16);
		total += lens[i];
	}
	if (final_bit)
		s.sge[lens.size() - 1].fin_bpid_offset |= ZEDA2_SG_FINAL;
	s.fd.addr = uint64_t(uintptr_t(s.table->buf_addr));
	s.fd.len = total;
	s.fd.bpid_offset = pool.bpid() | (128u << 16) | (ZEDA2_FD_SG << ZEDA2_FD_FORMAT_SHIFT);
	return s;
}

TEST(Zeda2Fd, ScatterGatherFrameBecomesAChain)
{
	SvrGuard svr(kOther);
	PoolTable table;
	FakePool pool(&table, kBpid, 16, kRoom);
	SgFrame s = sg_frame(pool, {1000, 2000, 700});
	EXPECT_EQ(pool.free_count(), pool.size() - 4);
	struct ovx_mbuf *m = zeda2_fd_to_mbuf_by_format(&s.fd);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->nb_segs, 3);
	EXPECT_EQ(m->pkt_len, 3700u);
	EXPECT_EQ(m->packet_type, 0x211u);
	std::vector<uint8_t> got;
	unsigned segs = 0;
	for (struct ovx_mbuf *x = m; x != nullptr; x = x->next, segs++)
		got.insert(got.end(), ovx_pktmbuf_mtod(x, uint8_t *), ovx_pktmbuf_mtod(x, uint8_t *) + x->data_len);
	EXPECT_EQ(segs, 3u);
	EXPECT_EQ(got, s.bytes);
	/* The table's buffer went back to its pool. */
	EXPECT_EQ(pool.free_count(), pool.size() - 3);
	ovx_pktmbuf_free(m);
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(pool.double_puts(), 0u);
}

TEST(Zeda2Fd, CorruptScatterGatherTablesAreBounded)
{
	SvrGuard svr(kOther);
	PoolTable table;
	FakePool pool(&table, kBpid, 160, kRoom);
	struct Case {
		const char *name;
		std::vector<uint16_t> lens;
		bool final_bit;
		void (*mangle)(SgFrame &);
		uint64_t zeda2_fd_counters::*counter;
		unsigned lost; /* buffers whose pool cannot be known */
	};
	const Case cases[] = {
		{"no final bit in the table's buffer", std::vector<uint16_t>(128, 10), false, [](SgFrame &) {},
		 &zeda2_fd_counters::bad_sg, 0},
		{"an entry of an unknown pool", {100, 100, 100},
		 true, [](SgFrame &s) { s.sge[1].fin_bpid_offset = (s.sge[1].fin_bpid_offset & ~0xFFu) | 77; },
		 &zeda2_fd_counters::bad_bpid, 1},
		{"segment lengths not the frame's", {100, 100}, true, [](SgFrame &s) { s.fd.len = 150; },
		 &zeda2_fd_counters::bad_length, 0},
		{"an entry past its buffer", {100, 100}, true, [](SgFrame &s) { s.sge[0].length = kRoom; },
		 &zeda2_fd_counters::bad_length, 0},
		{"table offset past its buffer", {100}, true, [](SgFrame &s) { s.fd.bpid_offset |= 0xFFFu << 16; },
		 &zeda2_fd_counters::bad_length, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zeda2_fd_counters_reset();
		SgFrame s = sg_frame(pool, c.lens, c.final_bit);
		std::vector<struct ovx_mbuf *> segs;
		for (size_t i = 0; i < c.lens.size(); i++)
			segs.push_back(reinterpret_cast<struct ovx_mbuf *>(uintptr_t(s.sge[i].addr) - 128));
		c.mangle(s);
		EXPECT_EQ(eth_sg_fd_to_mbuf(&s.fd), nullptr);
		struct zeda2_fd_counters cnt;
		zeda2_fd_counters_get(&cnt);
		EXPECT_EQ(cnt.*c.counter, 1u);
		EXPECT_EQ(pool.free_count(), pool.size() - c.lost);
		/* What could not be freed goes back by hand. */
		for (struct ovx_mbuf *m : segs)
			if (!pool.is_free(m))
				pool.put_one(m);
		if (!pool.is_free(s.table))
			pool.put_one(s.table);
		EXPECT_EQ(pool.free_count(), pool.size());
	}
	EXPECT_EQ(pool.double_puts(), 0u);
}

/* ---- packet → frame ------------------------------------------------------ */

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; i++)
		v[i] = uint8_t(seed + i * 7);
	return v;
}

/* A chain of segments of the given lengths, from pool `per_seg[i]`. */
struct ovx_mbuf *chain(const std::vector<FakePool *> &per_seg, const std::vector<uint16_t> &lens)
{
	struct ovx_mbuf *head = nullptr, *last = nullptr;
	uint32_t total = 0;
	for (size_t i = 0; i < lens.size(); i++) {
		const auto d = pattern(lens[i], uint8_t(i));
		struct ovx_mbuf *m = per_seg[i]->get(d.data(), lens[i]);
		if (head == nullptr)
			head = m;
		else
			last->next = m;
		last = m;
		total += lens[i];
	}
	head->nb_segs = uint16_t(lens.size());
	head->pkt_len = total;
	return head;
}

TEST(Zeda2Fd, SingleSegmentPacketToFrame)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	const auto data = pattern(100, 1);
	{
		SCOPED_TRACE("refcount 2: the hardware must not release, this send gives up its reference");
		struct ovx_mbuf *m = pool.get(data.data(), 100);
		ovx_mbuf_refcnt_set(m, 2);
		struct qbman_fd fd;
		ASSERT_EQ(eth_mbuf_to_fd(&m, &fd, kBpid), 0);
		EXPECT_EQ(fd.addr, uint64_t(uintptr_t(m->buf_addr)));
		EXPECT_EQ(fd.len, 100u);
		EXPECT_EQ(fd.bpid_offset, kBpid | ZEDA2_FD_IVP | (128u << 16));
		EXPECT_EQ(fd.frc | fd.ctrl, 0u);
		EXPECT_EQ(fd.flc, 0u);
		EXPECT_EQ(ovx_mbuf_refcnt_read(m), 1);
		FakePortal::hw_release(&fd); /* releases nothing */
		ovx_pktmbuf_free(m);
	}
	{
		SCOPED_TRACE("indirect over a buffer only it holds: the hardware releases the direct one");
		struct ovx_mbuf *md = pool.get(data.data(), 100);
		struct ovx_mbuf *mi = pool.get();
		ovx_pktmbuf_attach(mi, md);
		ovx_pktmbuf_free(md); /* the indirect one holds the last reference */
		struct qbman_fd fd;
		ASSERT_EQ(eth_mbuf_to_fd(&mi, &fd, kBpid), 0);
		EXPECT_EQ(fd.bpid_offset & ZEDA2_FD_IVP, 0u);
		EXPECT_EQ(fd.addr, uint64_t(uintptr_t(md->buf_addr)));
		EXPECT_EQ(ovx_mbuf_refcnt_read(md), 1);
		EXPECT_TRUE(pool.is_free(mi));
		EXPECT_FALSE(pool.is_free(md));
		FakePortal::hw_release(&fd);
	}
	{
		SCOPED_TRACE("indirect over a buffer another holds: not released by the hardware");
		struct ovx_mbuf *md = pool.get(data.data(), 100);
		struct ovx_mbuf *mi = pool.get();
		ovx_pktmbuf_attach(mi, md);
		struct qbman_fd fd;
		ASSERT_EQ(eth_mbuf_to_fd(&mi, &fd, kBpid), 0);
		EXPECT_NE(fd.bpid_offset & ZEDA2_FD_IVP, 0u);
		EXPECT_EQ(ovx_mbuf_refcnt_read(md), 1);
		EXPECT_TRUE(pool.is_free(mi));
		FakePortal::hw_release(&fd);
		ovx_pktmbuf_free(md);
	}
	{
		SCOPED_TRACE("VLAN insertion on the way");
		struct ovx_mbuf *m = pool.get(data.data(), 100);
		m->ol_flags |= PKT_TX_VLAN_PKT;
		m->vlan_tci = 0x0ABC;
		struct qbman_fd fd;
		ASSERT_EQ(eth_mbuf_to_fd(&m, &fd, kBpid), 0);
		EXPECT_EQ(fd.len, 104u);
		const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
		EXPECT_EQ(p[12], 0x81);
		EXPECT_EQ(p[14], 0x0A);
		EXPECT_EQ(p[15], 0xBC);
		FakePortal::hw_release(&fd);
	}
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(pool.double_puts(), 0u);
}

TEST(Zeda2Fd, MultiSegmentPacketToScatterGatherFrame)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 140, kRoom);
	FakePool other(&table, 6, 4, kRoom);
	FakePool foreign(nullptr, 0, 4, kRoom);
	{
		SCOPED_TRACE("three segments, one of them shared, one of another hardware pool");
		struct ovx_mbuf *m = chain({&pool, &other, &pool}, {300, 200, 100});
		struct ovx_mbuf *shared = m->next->next;
		ovx_mbuf_refcnt_set(shared, 2);
		struct qbman_fd fd;
		ASSERT_EQ(eth_mbuf_to_sg_fd(&m, &fd, kBpid), 0);
		EXPECT_EQ(zeda2_fd_format(&fd), ZEDA2_FD_SG);
		EXPECT_EQ(zeda2_fd_offset(&fd), 128u); /* the table starts 128 bytes into its buffer */
		EXPECT_EQ(zeda2_fd_bpid(&fd), kBpid);
		EXPECT_EQ(fd.len, 600u);
		EXPECT_EQ(fd.ctrl, ZEDA2_FD_CTRL_SG);
		const auto *sge = reinterpret_cast<const struct qbman_sge *>(uintptr_t(fd.addr) + 128);
		const uint32_t want_bpid[3] = {kBpid, 6, ZEDA2_FD_IVP};
		const uint32_t want_len[3] = {300, 200, 100};
		for (int i = 0; i < 3; i++) {
			SCOPED_TRACE(i);
			EXPECT_EQ(sge[i].length, want_len[i]);
			EXPECT_EQ((sge[i].fin_bpid_offset >> 16) & 0xFFF, 128u);
			EXPECT_EQ(sge[i].fin_bpid_offset & (0x3FFFu | ZEDA2_FD_IVP), want_bpid[i]);
			EXPECT_EQ((sge[i].fin_bpid_offset & ZEDA2_SG_FINAL) != 0, i == 2);
		}
		EXPECT_EQ(ovx_mbuf_refcnt_read(shared), 1);
		FakePortal::hw_release(&fd);
		ovx_pktmbuf_free(shared);
	}
	{
		SCOPED_TRACE("a segment of another handler: refused, the packet untouched");
		struct ovx_mbuf *m = chain({&pool, &foreign}, {100, 100});
		struct qbman_fd fd;
		EXPECT_EQ(eth_mbuf_to_sg_fd(&m, &fd, kBpid), -EINVAL);
		EXPECT_EQ(m->nb_segs, 2);
		EXPECT_EQ(ovx_mbuf_refcnt_read(m), 1);
		ovx_pktmbuf_free(m);
	}
	{
		SCOPED_TRACE("more segments than a table buffer holds");
		std::vector<FakePool *> pools(129, &pool);
		struct ovx_mbuf *m = chain(pools, std::vector<uint16_t>(129, 8));
		struct qbman_fd fd;
		EXPECT_EQ(eth_mbuf_to_sg_fd(&m, &fd, kBpid), -EINVAL);
		ovx_pktmbuf_free(m);
	}
	for (FakePool *p : {&pool, &other, &foreign}) {
		EXPECT_EQ(p->free_count(), p->size());
		EXPECT_EQ(p->double_puts(), 0u);
	}
}

TEST(Zeda2Fd, CopyOfAForeignPacketStaysInsideTheNewBuffer)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 4, kRoom);
	FakePool jumbo(nullptr, 0, 4, 9216 + 128);
	const auto data = pattern(1400, 3);
	struct ovx_mbuf *m = jumbo.get(data.data(), 1400);
	m->packet_type = 0x211;
	struct qbman_fd fd;
	ASSERT_EQ(eth_copy_mbuf_to_fd(&m, &fd, kBpid), 0);
	EXPECT_EQ(fd.len, 1400u);
	EXPECT_EQ(zeda2_fd_offset(&fd), 128u);
	auto *copy = reinterpret_cast<struct ovx_mbuf *>(uintptr_t(fd.addr) - 128);
	EXPECT_TRUE(pool.owns(copy));
	EXPECT_EQ(copy->packet_type, 0x211u);
	EXPECT_EQ(0, memcmp(ovx_pktmbuf_mtod(copy, uint8_t *), data.data(), 1400));
	ovx_pktmbuf_free(m);
	FakePortal::hw_release(&fd);

	/* 9000 bytes do not fit a 2048-byte buffer behind the same offset. */
	const auto big = pattern(9000, 5);
	m = jumbo.get(big.data(), 9000);
	EXPECT_EQ(eth_copy_mbuf_to_fd(&m, &fd, kBpid), -1);
	ovx_pktmbuf_free(m);
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(jumbo.free_count(), jumbo.size());
	EXPECT_EQ(pool.double_puts() + jumbo.double_puts(), 0u);
}

/* ---- the bursts ------------------------------------------------------------ */

/* A port as the probe leaves it: one receive queue with its pull storage,
 * one transmit queue with its congestion area. */
struct Port {
	struct ovx_eth_dev_data *data;
	struct zeda2_dev_priv *priv;
	struct zeda2_queue rxq = {}, txq = {};
	struct zeda2_queue_storage st = {};
	struct qbman_result *cscn;

	explicit Port(FakePool &pool)
	{
		data = new struct ovx_eth_dev_data();
		priv = new struct zeda2_dev_priv();
		data->dev_private = priv;
		data->port_id = 3;
		priv->bp_list = pool.bp_list();
		priv->qdid = 0x42;
		priv->txqs[0] = &txq;
		rxq.eth_data = data;
		rxq.fqid = 0x100;
		rxq.q_storage = &st;
		for (auto &a : st.dq_storage) {
			a = static_cast<struct qbman_result *>(aligned_alloc(64, 32 * sizeof(struct qbman_result)));
			memset(a, 0, 32 * sizeof(struct qbman_result));
		}
		cscn = static_cast<struct qbman_result *>(aligned_alloc(64, sizeof(struct qbman_result)));
		memset(cscn, 0, sizeof(*cscn));
		txq.eth_data = data;
		txq.flow_id = 7;
		txq.tc_index = 1;
		txq.cscn = cscn;
		zeda2_rxtx_counters_reset();
	}
	~Port()
	{
		for (auto &e : ovx_global_active_dqs_list)
			e.global_active_dqs = nullptr;
		free(st.dq_storage[0]);
		free(st.dq_storage[1]);
		free(cscn);
		delete priv;
		delete data;
	}
};

/* Gives the frames nobody pulled back to their pools. */
void drop_frames(FakePortal &io)
{
	for (const auto &fd : io.frames)
		FakePortal::hw_release(&fd);
	io.frames.clear();
}

void free_all(struct ovx_mbuf **bufs, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		ovx_pktmbuf_free(bufs[i]);
}

struct zeda2_rxtx_counters counters()
{
	struct zeda2_rxtx_counters c;
	zeda2_rxtx_counters_get(&c);
	return c;
}

TEST(Zeda2Rx, PlainReceivePullsRingSizedSteps)
{
	SvrGuard svr(kQV2280);
	PoolTable table;
	FakePool pool(&table, kBpid, 64, kRoom);
	Port port(pool);
	FakePortal io(1);
	ASSERT_EQ(zeda2_dqrr_size, 16);
	test_frame f;
	f.eth(0x0800).ipv4(17).udp().bytes(18);
	for (int i = 0; i < 45; i++)
		io.frames.push_back(rx_frame(pool, f.b, {}, 0x10u << 16));
	struct ovx_mbuf *bufs[40];
	EXPECT_EQ(zeda2_dev_rx(&port.rxq, bufs, 40), 40);
	EXPECT_EQ(io.pulls, (std::vector<unsigned>{16, 16, 8}));
	EXPECT_EQ(bufs[39]->port, 3);
	EXPECT_EQ(bufs[39]->packet_type, 0x211u);
	free_all(bufs, 40);
	/* 5 left: the first pull comes back short and ends the call. */
	io.pulls.clear();
	EXPECT_EQ(zeda2_dev_rx(&port.rxq, bufs, 40), 5);
	EXPECT_EQ(io.pulls, (std::vector<unsigned>{16}));
	free_all(bufs, 5);
	EXPECT_EQ(zeda2_dev_rx(&port.rxq, bufs, 0), 0);
	EXPECT_EQ(io.pulls.size(), 1u); /* no pull for 0 */
	EXPECT_EQ(port.rxq.rx_pkts, 45u);
	EXPECT_EQ(port.st.active_dqs, nullptr); /* nothing left in flight */
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(counters().rx_stalls, 0u);
}

/* Within one drain the pool of the last good frame is remembered: a frame
 * of any other pool id, first in the burst or between good ones, is still
 * checked against the table and refused. */
TEST(Zeda2Rx, EveryPoolIdOfABurstIsChecked)
{
	SvrGuard svr(kQV2280);
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	Port port(pool);
	FakePortal io(1);
	test_frame f;
	f.eth(0x0800).ipv4(17).udp().bytes(18);
	const uint32_t ids[] = {256, kBpid, 9, kBpid, 0x3FFF};
	std::vector<struct ovx_mbuf *> refused;
	for (uint32_t id : ids) {
		struct qbman_fd fd = rx_frame(pool, f.b, {}, 0x10u << 16);
		fd.bpid_offset = (fd.bpid_offset & ~ZEDA2_FD_BPID_MASK) | id;
		/* The first annotation word holds the buffer's own address: read
		 * as a header with no metadata in front, it would pass. */
		memcpy(reinterpret_cast<void *>(uintptr_t(fd.addr)), &fd.addr, sizeof(fd.addr));
		if (id != kBpid)
			refused.push_back(reinterpret_cast<struct ovx_mbuf *>(uintptr_t(fd.addr) - 128));
		io.frames.push_back(fd);
	}
	zeda2_fd_counters_reset();
	struct ovx_mbuf *bufs[16];
	EXPECT_EQ(zeda2_dev_rx(&port.rxq, bufs, 16), 2);
	struct zeda2_fd_counters c;
	zeda2_fd_counters_get(&c);
	EXPECT_EQ(c.bad_bpid, 3u);
	EXPECT_EQ(port.rxq.err_pkts, 3u);
	free_all(bufs, 2);
	for (struct ovx_mbuf *m : refused) /* of no pool the port knows: not freed */
		pool.release_raw(m);
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(pool.double_puts(), 0u);
}

/* A manager that stops writing a pull's results part way: the drain gives
 * up on the missing result after the wait bound, keeps what came before it
 * and counts the stall. */
TEST(Zeda2Rx, AResultNeverWrittenEndsTheDrainAfterTheBound)
{
	SvrGuard svr(kQV2280);
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	Port port(pool);
	FakePortal io(1);
	io.stall_at = 1;
	test_frame f;
	f.eth(0x0800).ipv4(17).udp().bytes(18);
	for (int i = 0; i < 3; i++)
		io.frames.push_back(rx_frame(pool, f.b, {}, 0x10u << 16));
	struct ovx_mbuf *bufs[16];
	EXPECT_EQ(zeda2_dev_rx(&port.rxq, bufs, 16), 1);
	EXPECT_EQ(counters().rx_stalls, 1u);
	EXPECT_EQ(port.rxq.rx_pkts, 1u);
	free_all(bufs, 1);
	EXPECT_EQ(io.frames.size(), 2u); /* never handed over */
	drop_frames(io);
	EXPECT_EQ(pool.free_count(), pool.size());
}

TEST(Zeda2Rx, PrefetchingReceiveKeepsOnePullInFlight)
{
	SvrGuard svr(kQV2280);
	PoolTable table;
	FakePool pool(&table, kBpid, 64, kRoom);
	Port port(pool);
	FakePortal io(1);
	struct ovx_mbuf *bufs[32];
	/* An empty queue: 0, and a new pull left in flight and recorded. */
	EXPECT_EQ(zeda2_dev_prefetch_rx(&port.rxq, bufs, 32), 0);
	ASSERT_NE(port.st.active_dqs, nullptr);
	EXPECT_EQ(ovx_global_active_dqs_list[1].global_active_dqs, port.st.active_dqs);
	EXPECT_EQ(io.pulls.size(), 2u);

	test_frame f;
	f.eth(0x0800).ipv4(6).tcp().bytes(6);
	for (int i = 0; i < 12; i++)
		io.frames.push_back(rx_frame(pool, f.b, {}, 0x0Eu << 16));
	/* The pull in flight was answered before the frames came; the next
	 * one asks for 4 and finds them. */
	EXPECT_EQ(zeda2_dev_prefetch_rx(&port.rxq, bufs, 4), 0);
	EXPECT_EQ(zeda2_dev_prefetch_rx(&port.rxq, bufs, 4), 4);
	free_all(bufs, 4);

	/* Polled from another lcore: its pending pull is found through the
	 * DPIO it was issued on, and the next one goes on the new DPIO. */
	FakePortal other(2, false);
	uint16_t got = 0;
	std::thread t([&] {
		other.bind();
		got = zeda2_dev_prefetch_rx(&port.rxq, bufs, 4);
		other.unbind();
	});
	t.join();
	EXPECT_EQ(got, 4);
	free_all(bufs, got);
	EXPECT_EQ(ovx_global_active_dqs_list[1].global_active_dqs, nullptr);
	EXPECT_EQ(ovx_global_active_dqs_list[2].global_active_dqs, port.st.active_dqs);
	EXPECT_EQ(port.st.active_dpio_id, 2);

	/* A call with less room than the pull in flight asked for: the excess
	 * is freed and counted, never written past the caller's array. */
	for (int i = 0; i < 16; i++)
		io.frames.push_back(rx_frame(pool, f.b, {}, 0x0Eu << 16));
	EXPECT_EQ(zeda2_dev_prefetch_rx(&port.rxq, bufs, 32), 4); /* the 4 the thread asked for */
	free_all(bufs, 4);
	struct ovx_mbuf *two[2];
	EXPECT_EQ(zeda2_dev_prefetch_rx(&port.rxq, two, 2), 2);
	free_all(two, 2);
	EXPECT_EQ(counters().rx_overflow, 14u);
	EXPECT_EQ(port.rxq.err_pkts, 14u);
	drop_frames(io);
	EXPECT_EQ(zeda2_dev_prefetch_rx(&port.rxq, bufs, 2), 0);
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(pool.double_puts(), 0u);
	EXPECT_EQ(counters().rx_stalls, 0u);
}

TEST(Zeda2Rx, SoftwareVlanStrip)
{
	SvrGuard svr(kQV2280);
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	Port port(pool);
	port.data->conf.rxmode.hw_vlan_strip = 1;
	FakePortal io(1);
	test_frame tagged;
	tagged.eth(0x8100).vlan(0x0123, 0x0800).ipv4(17).udp().bytes(10);
	/* 16 bytes with 0x8100 at 12: no whole tag header, left alone. */
	test_frame runt;
	runt.eth(0x8100).be16(0x0123);
	io.frames.push_back(rx_frame(pool, tagged.b, {}, 0x60u << 16));
	io.frames.push_back(rx_frame(pool, runt.b, {}, 0x60u << 16));
	struct ovx_mbuf *bufs[2];
	ASSERT_EQ(zeda2_dev_rx(&port.rxq, bufs, 2), 2);
	EXPECT_EQ(bufs[0]->pkt_len, tagged.b.size() - 4);
	EXPECT_EQ(bufs[0]->data_len, tagged.b.size() - 4);
	EXPECT_EQ(bufs[0]->data_off, 132);
	EXPECT_EQ(bufs[0]->vlan_tci, 0x0123);
	EXPECT_EQ(bufs[0]->ol_flags & 0x41, 0x41u);
	EXPECT_EQ(0, memcmp(ovx_pktmbuf_mtod(bufs[0], uint8_t *), tagged.b.data(), 12));
	EXPECT_EQ(ovx_pktmbuf_mtod(bufs[0], uint8_t *)[12], 0x08);
	EXPECT_EQ(bufs[1]->pkt_len, 16u);
	EXPECT_EQ(bufs[1]->ol_flags & 0x41, 0u);
	free_all(bufs, 2);
	EXPECT_EQ(pool.free_count(), pool.size());
}

TEST(Zeda2Rx, LoopbackSendsTheFramesBackOut)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 16, kRoom);
	Port port(pool);
	FakePortal io(1);
	test_frame f;
	f.eth(0x0800).ipv4(17).udp().bytes(30);
	for (int i = 0; i < 5; i++)
		io.frames.push_back(rx_frame(pool, f.b, {}));
	struct ovx_mbuf *bufs[32];
	EXPECT_EQ(zeda2_dev_loopback_rx(&port.rxq, bufs, 32), 0);
	EXPECT_EQ(port.rxq.rx_pkts, 5u);
	EXPECT_EQ(port.rxq.tx_pkts, 5u);
	ASSERT_EQ(io.batches.size(), 1u);
	EXPECT_EQ(io.batches[0].fds.size(), 5u);
	EXPECT_EQ(io.batches[0].descs[0].tgtid, 0x42u);
	EXPECT_EQ(io.batches[0].descs[0].qdbin, 7);
	EXPECT_EQ(pool.free_count(), pool.size()); /* the "hardware" sent and released them */
}

/* n packets of `pool` of 60 bytes. */
std::vector<struct ovx_mbuf *> packets(FakePool &pool, unsigned n)
{
	std::vector<struct ovx_mbuf *> v;
	const auto d = pattern(60, 9);
	for (unsigned i = 0; i < n; i++)
		v.push_back(pool.get(d.data(), 60));
	return v;
}

TEST(Zeda2Tx, BatchesOfTheEnqueueRing)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 32, kRoom);
	Port port(pool);
	FakePortal io(1);
	ASSERT_EQ(zeda2_eqcr_size, 8);
	auto v = packets(pool, 20);
	EXPECT_EQ(zeda2_dev_tx(&port.txq, v.data(), 20), 20);
	ASSERT_EQ(io.batches.size(), 3u);
	EXPECT_EQ(io.batches[0].fds.size(), 8u);
	EXPECT_EQ(io.batches[1].fds.size(), 8u);
	EXPECT_EQ(io.batches[2].fds.size(), 4u);
	EXPECT_EQ(io.batches[0].descs[0].tgtid, 0x42u);
	EXPECT_EQ(io.batches[0].descs[0].qdbin, 7);
	EXPECT_EQ(io.batches[0].descs[0].qpri, 1);
	EXPECT_EQ(io.batches[2].fds[3].len, 60u);
	EXPECT_EQ(port.txq.tx_pkts, 20u);
	/* A ring that takes 3 entries a call: still every frame, in order. */
	io.batches.clear();
	io.room = 3;
	v = packets(pool, 8);
	EXPECT_EQ(zeda2_dev_tx(&port.txq, v.data(), 8), 8);
	EXPECT_EQ(io.batches.size(), 3u);
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(counters().tx_stalls, 0u);
}

TEST(Zeda2Tx, LastingCongestionEndsTheCall)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	Port port(pool);
	FakePortal io(1);
	port.cscn->b[2] = 1;
	auto v = packets(pool, 4);
	EXPECT_EQ(zeda2_dev_tx(&port.txq, v.data(), 4), 0);
	EXPECT_EQ(port.txq.tx_pkts, 0u);
	EXPECT_TRUE(io.batches.empty());
	EXPECT_EQ(counters().tx_congested, 1u);
	free_all(v.data(), 4);
	EXPECT_EQ(pool.free_count(), pool.size());
}

TEST(Zeda2Tx, HeldEntriesAreReleasedOnlyForTheirOwnPacket)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	Port port(pool);
	FakePortal io(1);
	io.release_sent = false;
	auto v = packets(pool, 5);
	ZEDA2_PER_LCORE_DQRR_HELD = (1ull << 5) | (1ull << 2);
	ZEDA2_PER_LCORE_DQRR_SIZE = 2;
	ZEDA2_PER_LCORE_DQRR_MBUF(5) = v[0];
	ZEDA2_PER_LCORE_DQRR_MBUF(2) = v[4]; /* held for another packet */
	v[0]->seqn = 6;
	v[2]->seqn = 3;                      /* entry 2 is not this packet's */
	v[3]->seqn = ZEDA2_ENQUEUE_ORP_MARK | (1u << 16) | 6; /* order data, no entry */
	EXPECT_EQ(zeda2_dev_tx(&port.txq, v.data(), 4), 4);
	ASSERT_EQ(io.batches.size(), 1u);
	EXPECT_EQ(io.batches[0].flags, (std::vector<uint32_t>{0x80000005u, 0, 0, 0}));
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_HELD, 1ull << 2);
	EXPECT_EQ(ZEDA2_PER_LCORE_DQRR_SIZE, 1);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(v[i]->seqn, 0u) << i;
	for (const auto &fd : io.batches[0].fds)
		FakePortal::hw_release(&fd);
	ZEDA2_PER_LCORE_DQRR_HELD = 0;
	ZEDA2_PER_LCORE_DQRR_SIZE = 0;
	ZEDA2_PER_LCORE_DQRR_MBUF(2) = nullptr;
	ovx_pktmbuf_free(v[4]);
	EXPECT_EQ(pool.free_count(), pool.size());
}

TEST(Zeda2Tx, UnpreparablePacketEndsTheBatch)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 16, kRoom);
	FakePool foreign(nullptr, 0, 8, kRoom);
	Port port(pool);
	FakePortal io(1);
	auto v = packets(pool, 3);
	v.push_back(chain({&foreign, &foreign}, {60, 60}));
	v.push_back(pool.get());
	/* 8 earlier packets make a full batch first. */
	auto all = packets(pool, 8);
	all.insert(all.end(), v.begin(), v.end());
	EXPECT_EQ(zeda2_dev_tx(&port.txq, all.data(), uint16_t(all.size())), 11);
	EXPECT_EQ(port.txq.tx_pkts, 11u);
	/* A single-segment foreign packet is copied and its own buffer freed. */
	std::vector<struct ovx_mbuf *> one = {foreign.get(pattern(60, 1).data(), 60)};
	EXPECT_EQ(zeda2_dev_tx(&port.txq, one.data(), 1), 1);
	/* No pool attached to the port. */
	port.priv->bp_list = nullptr;
	EXPECT_EQ(zeda2_dev_tx(&port.txq, &all[12], 1), 0);
	free_all(&all[11], 2);
	EXPECT_EQ(pool.free_count(), pool.size());
	EXPECT_EQ(foreign.free_count(), foreign.size());
}

TEST(Zeda2Tx, StrictOrderingCountsEveryOrderedPacket)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 32, kRoom);
	Port port(pool);
	FakePortal io(1);
	io.release_sent = false;
	/* 27 responses outstanding, none answered: 5 entries free. */
	io.dpio.eqresp_ci = 0;
	io.dpio.eqresp_pi = 27;
	ASSERT_EQ(zeda2_free_eq_descriptors(), 5u);
	auto ordered = [](std::vector<struct ovx_mbuf *> &v, size_t from) {
		for (size_t i = from; i < v.size(); i++)
			v[i]->seqn = ZEDA2_ENQUEUE_ORP_MARK | (3u << 16) | uint32_t(i);
	};
	auto v = packets(pool, 8);
	ordered(v, 0);
	EXPECT_EQ(zeda2_dev_tx_ordered(&port.txq, v.data(), 8), 5);
	ASSERT_EQ(io.batches.size(), 1u);
	for (unsigned i = 0; i < 5; i++) {
		const struct qbman_eq_desc &d = io.batches[0].descs[i];
		EXPECT_EQ(d.orpid, 3);
		EXPECT_EQ(d.rsp_addr, uint64_t(uintptr_t(&io.dpio.eqresp[27 + i])));
		EXPECT_EQ(d.rspid, 1);
	}
	EXPECT_EQ(io.dpio.eqresp_pi, 32);
	EXPECT_EQ(io.dpio.eqresp_meta[27].free_eqresp_buf != nullptr, true);
	for (size_t i = 5; i < 8; i++)
		EXPECT_NE(v[i]->seqn, 0u); /* not taken: still ordered */

	/* A plain packet first does not let the ordered ones behind it take
	 * more entries than are free. */
	io.batches.clear();
	io.dpio.eqresp_pi = 27;
	auto w = packets(pool, 8);
	ordered(w, 1);
	EXPECT_EQ(zeda2_dev_tx_ordered(&port.txq, w.data(), 8), 6);
	ASSERT_EQ(io.batches.size(), 1u);
	EXPECT_EQ(io.batches[0].fds.size(), 6u);
	/* No free entry at all: the call ends at once rather than waiting. */
	io.batches.clear();
	io.dpio.eqresp_pi = 32; /* ci 0: the ring is full */
	EXPECT_EQ(zeda2_dev_tx_ordered(&port.txq, &w[6], 2), 0);
	/* A packet that cannot be sent takes no response entry: the reclaim
	 * would otherwise stop for ever at an entry no response fills. */
	io.dpio.eqresp_pi = 27;
	struct zeda2_bp_list *bp = port.priv->bp_list;
	port.priv->bp_list = nullptr;
	EXPECT_EQ(zeda2_dev_tx_ordered(&port.txq, &w[6], 2), 0);
	EXPECT_EQ(io.dpio.eqresp_pi, 27);
	EXPECT_NE(w[6]->seqn, 0u); /* still ordered */
	port.priv->bp_list = bp;
	/* Loose ordering takes no response entry. */
	io.batches.clear();
	port.priv->en_loose_ordered = 1;
	EXPECT_EQ(zeda2_dev_tx_ordered(&port.txq, &w[6], 2), 2);
	for (auto &b : io.batches)
		for (const auto &fd : b.fds)
			FakePortal::hw_release(&fd);
	io.batches.clear();
	for (size_t i = 5; i < 8; i++)
		ovx_pktmbuf_free(v[i]);
	io.dpio.eqresp_pi = 0;
	EXPECT_EQ(pool.free_count(), pool.size() - 11); /* the first 11 enqueued, never "released" */
}

TEST(Zeda2Tx, RejectedOrderedFrameIsFreed)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 4, kRoom);
	FakePortal io(1);
	struct ovx_mbuf *m = pool.get(pattern(60, 2).data(), 60);
	struct qbman_fd *fd = qbman_result_eqresp_fd(&io.dpio.eqresp[4]);
	zeda2_mbuf_to_contig_fd(m, fd, kBpid);
	zeda2_dev_free_eqresp_buf(4);
	EXPECT_EQ(pool.free_count(), pool.size());
	zeda2_dev_free_eqresp_buf(33); /* outside the ring: nothing */
	EXPECT_EQ(pool.double_puts(), 0u);
}

TEST(Zeda2Tx, EnqueueRingWithoutRoomIsBounded)
{
	PoolTable table;
	FakePool pool(&table, kBpid, 8, kRoom);
	Port port(pool);
	FakePortal io(1);
	io.room = 0;
	auto v = packets(pool, 3);
	/* The frames were the hardware's once prepared: they are freed, not
	 * handed back to the caller, and counted. */
	EXPECT_EQ(zeda2_dev_tx(&port.txq, v.data(), 3), 3);
	EXPECT_EQ(counters().tx_stalls, 1u);
	EXPECT_EQ(counters().tx_dropped, 3u);
	EXPECT_EQ(port.txq.err_pkts, 3u);
	EXPECT_EQ(pool.free_count(), pool.size());
}

} // namespace
