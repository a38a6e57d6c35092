/*
 * The 40 GbE vector bursts against the scalar ones on the pre-filled rings
 * of test_i40e_rings.h: the fixture writes the same descriptor sequences
 * from its own table to a scalar and a vector queue, and every packet,
 * counter, tail value and ring entry that comes out is compared field by
 * field. Each vector receive form runs: the plain lane set on every
 * processor, the receives the selection installs (NEON on the target,
 * under the emulator here).
 *
 * Where the vector receive gives less by design:
 *   - no second tag and no QinQ flag (the first tag, Q0 bits 16-31, is the
 *     packet's tag);
 *   - no flow-director id or flex bytes (flags 0x2000, 0x4000), and the
 *     flow-director flag only with filter status 0 or 3;
 *   - the tag and the RSS hash are written whatever the flags say;
 *   - no L4-good flag when the IP or outer IP checksum is bad and the L4
 *     one is not (the checksum table gives IP bad 0x10, outer bad 0x30).
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../i40e_ethdev.h"
#include "../i40e_rxtx.h"
#include "../i40e_rxtx_vec.h"
#include "i40e_ring_queues.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_i40e_rings.h"
#include "test_vec_edges.h"
#include "test_vec_play.h"

namespace {

using namespace ovx::i40e;
using R = test_i40e_rings;
using RxFn = uint16_t (*)(void *, ovx_mbuf **, uint16_t);

constexpr unsigned POOL_SIZE = 2048;
constexpr uint16_t BUF_ROOM = 2048;

const struct VecForm {
	const char *name;
	RxFn rx, rx_scattered;
} vec_forms[] = {
	{"plain lanes", i40e_recv_pkts_vec_portable, i40e_recv_scattered_pkts_vec_portable},
	{"installed", i40e_recv_pkts_vec, i40e_recv_scattered_pkts_vec},
};

/* One packet as the application sees it. */
struct Seen {
	uint32_t pkt_len;
	uint16_t nb_segs, port, vlan, vlan_outer;
	std::vector<uint16_t> seg_lens;
	uint64_t flags;
	uint32_t ptype, hash;
};

Seen seen_of(const ovx_mbuf *m)
{
	Seen s{m->pkt_len, m->nb_segs, m->port, m->vlan_tci, m->vlan_tci_outer, {}, m->ol_flags, m->packet_type,
	       m->hash.rss};
	for (const ovx_mbuf *x = m; x != nullptr; x = x->next)
		s.seg_lens.push_back(x->data_len);
	return s;
}

using Trace = test_vec::trace<Seen>;

/* The vector transmit leaves its entries set after a reclaim: only the
 * span from the oldest unreclaimed block to tx_next still holds buffers. */
void release_vec_tx(i40e_tx_queue &q)
{
	for (unsigned i = unsigned(q.next_dd - (q.tx_rs_thresh - 1)); i != q.tx_next; i = (i + 1) % q.nb_tx_desc) {
		ovx_pktmbuf_free_seg(q.sw_ring[i].mbuf);
		q.sw_ring[i].mbuf = nullptr;
	}
	for (unsigned k = 0; k < q.nb_tx_desc; k++)
		q.sw_ring[k].mbuf = nullptr;
}

class I40eVec : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge();
		ASSERT_GE(args.init(), 0);
		dev_ = ovx_eth_dev_allocate("i40e_vec0");
		ASSERT_NE(dev_, nullptr);
		pool_ = ovx_pktmbuf_pool_create("i40e_vec", POOL_SIZE, 0, 0, BUF_ROOM + 128, 0);
		ASSERT_NE(pool_, nullptr);
		i40e_set_default_ptype_table(ptype_map_);
	}
	void TearDown() override
	{
		for (auto &q : q_)
			unbind(q);
		if (pool_ != nullptr) {
			EXPECT_EQ(ovx_mempool_avail_count(pool_), POOL_SIZE) << "a buffer was lost";
			ovx_mempool_free(pool_);
		}
		if (dev_ != nullptr)
			ovx_eth_dev_release_port(dev_);
	}

	struct Q {
		std::unique_ptr<R> rings;
		i40e_rx_queue rxq;
		i40e_tx_queue txq;
		bool vec = false;
	};
	/* A started queue pair; `vec` prepares the receive queue for the
	 * vector receives and marks the transmit queue's entries as the
	 * vector transmit leaves them. */
	Q &bind(unsigned which, bool vec, uint16_t nb_rx, uint8_t crc, ovx_mempool *pool = nullptr,
		uint16_t nb_tx = 128, uint16_t rs = 32)
	{
		Q &q = q_[which];
		unbind(q);
		pool = pool != nullptr ? pool : pool_;
		q.rings = std::make_unique<R>(pool, nb_rx, nb_tx, sizeof(i40e_tx_entry), R::recorded);
		i40e_test::bind_rxq(q.rxq, *q.rings, pool, ptype_map_, 32, crc, dev_->data->port_id);
		i40e_test::bind_txq(q.txq, *q.rings, rs, 32, dev_->data->port_id);
		q.vec = vec;
		if (vec) {
			q.rxq.vector_rx = 1;
			i40e_rxq_vec_prepare(&q.rxq);
		}
		dev_->data->rx_mbuf_alloc_failed = 0;
		return q;
	}
	void unbind(Q &q)
	{
		if (q.rings == nullptr)
			return;
		i40e_rx_queue_release_mbufs(&q.rxq);
		if (q.vec)
			release_vec_tx(q.txq);
		q.rings->release(sizeof(i40e_tx_entry));
		q.rings.reset();
	}
	uint64_t alloc_failed() const { return dev_->data->rx_mbuf_alloc_failed; }

	/* The receive edge cases' view of this fixture (test_vec_edges.h). */
	struct Edges {
		I40eVec &f;
		static constexpr const char *dry_pool = "i40e_vec_dry";
		Q &bind(uint16_t nb_rx, uint8_t crc, ovx_mempool *pool = nullptr)
		{
			return f.bind(1, true, nb_rx, crc, pool);
		}
		void unbind(Q &q) { f.unbind(q); }
		uint64_t alloc_failed() const { return f.alloc_failed(); }
		uint16_t port_id() const { return f.dev_->data->port_id; }
		static unsigned rx_next(const Q &q) { return q.rxq.rx_next; }
		static unsigned rearm(const Q &q) { return q.rxq.rearm_count; }
		static const ovx_mbuf *sw_mbuf(const Q &q, unsigned i) { return q.rxq.sw_ring[i]; }
	};

	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *pool_ = nullptr;
	uint32_t ptype_map_[256];
	Q q_[2];
};

/* ---- the receive differential -------------------------------------------------------- */

Trace play(i40e_rx_queue &rxq, R &rings, RxFn fn, const std::vector<R::rx_wb> &seq, uint32_t seed, bool vec)
{
	return test_vec::play(rxq, rings, fn, seq, seed, vec, seen_of);
}

/* A random write-back: a few malformed, the rest with random tags, filter
 * results, flex bytes, checksum errors and packet types. */
R::rx_wb random_wb(std::mt19937 &rng, bool scattered, uint8_t crc)
{
	R::rx_wb wb;
	const unsigned k = rng() % 16;
	wb.len = 60 + rng() % 1400;
	if (k == 0)
		wb.len = rng() % (crc + 1u); /* not above the check sequence */
	else if (k == 1)
		wb.len = BUF_ROOM + 1 + rng() % 100; /* past the buffer */
	wb.ptype = uint8_t(rng());
	wb.l2tag1p = rng() % 3 == 0;
	wb.l2tag1 = uint16_t(rng());
	wb.l2tag2p = rng() % 5 == 0;
	wb.l2tag2 = uint16_t(rng());
	wb.flm = rng() % 4 == 0;
	wb.fltstat = uint8_t(rng() % 4);
	wb.hash = rng();
	wb.flexbl = uint8_t(rng() % 4);
	wb.flexbh = uint8_t(rng() % 4);
	wb.flex_lo = rng();
	wb.flex_hi = rng();
	wb.ipe = rng() % 5 == 0;
	wb.l4e = rng() % 5 == 0;
	wb.eipe = rng() % 7 == 0;
	if (rng() % 8 == 0)
		wb.status = uint64_t(1 + rng() % 7) << 19; /* the other error bits */
	wb.eop = !scattered || rng() % 3 != 0;
	if (!wb.eop && k >= 2 && rng() % 2)
		wb.len = BUF_ROOM;
	return wb;
}

constexpr uint64_t VEC_GIVES = PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED | PKT_RX_RSS_HASH | PKT_RX_FDIR |
			       PKT_RX_IP_CKSUM_GOOD | PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_GOOD | PKT_RX_L4_CKSUM_BAD |
			       PKT_RX_EIP_CKSUM_BAD;

void expect_same(const Seen &s, const Seen &v, size_t i)
{
	SCOPED_TRACE(testing::Message() << "packet " << i);
	EXPECT_EQ(v.pkt_len, s.pkt_len);
	EXPECT_EQ(v.nb_segs, s.nb_segs);
	EXPECT_EQ(v.seg_lens, s.seg_lens);
	EXPECT_EQ(v.port, s.port);
	EXPECT_EQ(v.ptype, s.ptype);
	uint64_t want = s.flags & VEC_GIVES;
	if ((s.flags & (PKT_RX_IP_CKSUM_BAD | PKT_RX_EIP_CKSUM_BAD)) && !(s.flags & PKT_RX_L4_CKSUM_BAD))
		want &= ~PKT_RX_L4_CKSUM_GOOD;
	/* A match with filter status 1 or 2 sets the flag in the scalar
	 * receive only; the scalar flags cannot tell which status it was. */
	const uint64_t unsure = (s.flags & PKT_RX_FDIR) && !(s.flags & PKT_RX_RSS_HASH) ? PKT_RX_FDIR : 0;
	EXPECT_EQ(v.flags & ~unsure, want & ~unsure);
	EXPECT_EQ(v.flags & ~VEC_GIVES, 0u) << "no QinQ, flow-director id or flex flags";
	if (s.flags & PKT_RX_VLAN) {
		EXPECT_EQ(v.vlan, (s.flags & PKT_RX_QINQ_STRIPPED) ? s.vlan_outer : s.vlan) << "the first tag";
	}
	/* The scalar receive writes flow-director words over the hash. */
	if ((s.flags & PKT_RX_RSS_HASH) && !(s.flags & PKT_RX_FDIR)) {
		EXPECT_EQ(v.hash, s.hash);
	}
}

/* A vector queue's ring after a sequence: the armed span (the ring less
 * what waits for the rearm) holds a buffer per entry, each descriptor not
 * yet written back armed with its own entry's address, and no buffer
 * twice. */
void expect_ring_consistent(const i40e_rx_queue &q, const R &rings)
{
	std::vector<const ovx_mbuf *> seen;
	const unsigned armed = q.nb_rx_desc - q.rearm_count;
	for (unsigned k = 0, i = q.rx_next; k < armed; k++, i = (i + 1) % q.nb_rx_desc) {
		const ovx_mbuf *m = q.sw_ring[i];
		ASSERT_NE(m, nullptr) << "descriptor " << i;
		seen.push_back(m);
		if (!R::rx_dd.get(rings.rx_q(i, 1))) {
			EXPECT_EQ(rings.rx_q(i, 0), m->buf_iova + I40E_RX_HEADROOM) << "descriptor " << i;
		}
	}
	std::sort(seen.begin(), seen.end());
	EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a buffer armed twice";
}

/* The same sequences through the bulk (or scattered) receive and each
 * vector form: same packets in the same order, same drop counts, the same
 * tail values as the bulk receive (both move the tail in 32-descriptor
 * blocks, at the start of the call after the block was taken, so the last
 * block may be written by one path and not yet by the other), rings that
 * still own every buffer (the pool is whole once they are released). */
TEST_F(I40eVec, ReceiveMatchesScalar)
{
	constexpr unsigned SEQUENCES = 10000;
	for (const bool scattered : {false, true}) {
		for (const auto &form : vec_forms) {
			SCOPED_TRACE(testing::Message() << form.name << (scattered ? ", scattered" : ""));
			std::mt19937 rng(scattered ? 118 : 1180);
			for (unsigned s = 0; s < SEQUENCES / 2; s++) {
				const uint8_t crc = rng() % 2 ? 4 : 0;
				const uint16_t nb = rng() % 2 ? 64 : 128;
				std::vector<R::rx_wb> seq(1 + rng() % 200);
				for (auto &wb : seq)
					wb = random_wb(rng, scattered, crc);
				seq.back().eop = true;
				const uint32_t seed = rng();
				Q &sq = bind(0, false, nb, crc);
				Q &vq = bind(1, true, nb, crc);
				const Trace ts = play(sq.rxq, *sq.rings,
						      scattered ? i40e_recv_scattered_pkts : i40e_recv_pkts_bulk_alloc, seq,
						      seed, false);
				const Trace tv =
					play(vq.rxq, *vq.rings, scattered ? form.rx_scattered : form.rx, seq, seed, true);
				EXPECT_EQ(tv.pkts.size(), ts.pkts.size()) << "sequence " << s;
				for (size_t i = 0; i < std::min(ts.pkts.size(), tv.pkts.size()); i++)
					expect_same(ts.pkts[i], tv.pkts[i], i);
				EXPECT_EQ(tv.rx_errors, ts.rx_errors) << "sequence " << s;
				if (!scattered) {
					const size_t common = std::min(tv.tails.size(), ts.tails.size());
					EXPECT_LE(std::max(tv.tails.size(), ts.tails.size()) - common, 1u) << "sequence " << s;
					EXPECT_TRUE(std::equal(tv.tails.begin(), tv.tails.begin() + common, ts.tails.begin()))
						<< "sequence " << s;
				}
				for (size_t i = 0; i < tv.tails.size(); i++)
					EXPECT_EQ(tv.tails[i], (32 * (i + 1) - 1) % nb) << "32-descriptor blocks in order";
				EXPECT_EQ(vq.rxq.first_seg, nullptr);
				expect_ring_consistent(vq.rxq, *vq.rings);
				if (testing::Test::HasFailure())
					return;
			}
		}
	}
}

/* The three flag tables, from the fixture's own reading of the bits. */
TEST_F(I40eVec, FlagTables)
{
	auto cksum = [](bool ipe, bool l4e, bool eipe) -> uint64_t {
		const unsigned k = unsigned(ipe) | unsigned(l4e) << 1 | unsigned(eipe) << 2;
		const uint64_t t[8] = {0x180, 0x10, 0x88, 0x18, 0xA0, 0x30, 0xA8, 0x38};
		return t[k];
	};
	for (const auto &form : vec_forms) {
		SCOPED_TRACE(form.name);
		for (unsigned bits = 0; bits < 128; bits++) {
			R::rx_wb wb{.len = 64};
			wb.l2tag1p = bits & 1;
			wb.flm = bits & 2;
			wb.fltstat = uint8_t(bits >> 2 & 3);
			wb.ipe = bits & 16;
			wb.l4e = bits & 32;
			wb.eipe = bits & 64;
			wb.l2tag1 = 0x123;
			wb.hash = 0xABCD1234;
			const unsigned flt = unsigned(wb.flm) | unsigned(wb.fltstat) << 1;
			const uint64_t want = (wb.l2tag1p ? 0x41 : 0) | (flt == 1 ? 0x4 : flt == 6 ? 0x2 : flt == 7 ? 0x6 : 0) |
					      cksum(wb.ipe, wb.l4e, wb.eipe);
			Q &q = bind(1, true, 64, 0);
			ASSERT_EQ(q.rings->complete_rx(4, wb), 4u);
			ovx_mbuf *p[4];
			ASSERT_EQ(form.rx(&q.rxq, p, 4), 4);
			for (ovx_mbuf *m : p) {
				EXPECT_EQ(m->ol_flags, want) << "bits " << bits;
				EXPECT_EQ(m->vlan_tci, 0x123) << "whatever the flags say";
				EXPECT_EQ(m->hash.rss, 0xABCD1234u);
				EXPECT_EQ(m->packet_type, ptype_map_[24]);
				ovx_pktmbuf_free(m);
			}
		}
	}
}

/* ---- the receive edge cases ---------------------------------------------------------- */

TEST_F(I40eVec, ReceiveCounts)
{
	test_vec::receive_counts(Edges{*this}, vec_forms);
}

TEST_F(I40eVec, ScatteredChains)
{
	test_vec::scattered_chains(Edges{*this}, vec_forms);
}

TEST_F(I40eVec, MalformedWriteBacksDropped)
{
	test_vec::malformed_dropped(Edges{*this}, vec_forms);
}

TEST_F(I40eVec, PoolRunsDry)
{
	test_vec::pool_runs_dry(Edges{*this}, vec_forms, BUF_ROOM + 128);
}

/* The release gives back what the ring owns, whatever the vector receive
 * left: a fresh ring, part handed out, a packet under reassembly. */
TEST_F(I40eVec, ReleaseGivesBackWhatTheRingOwns)
{
	for (const unsigned taken : {0u, 5u, 40u}) {
		SCOPED_TRACE(taken);
		Q &q = bind(1, true, 64, 0);
		std::vector<ovx_mbuf *> held;
		ovx_mbuf *pkts[32];
		ASSERT_EQ(q.rings->complete_rx(taken), taken);
		for (unsigned call = 0; call < 3; call++) {
			const uint16_t n = i40e_recv_pkts_vec_portable(&q.rxq, pkts, 32);
			held.insert(held.end(), pkts, pkts + n);
		}
		ASSERT_EQ(held.size(), taken);
		ASSERT_EQ(q.rings->complete_rx(1, {.len = 100, .eop = false}), 1u);
		ASSERT_EQ(i40e_recv_scattered_pkts_vec_portable(&q.rxq, pkts, 32), 0);
		EXPECT_NE(q.rxq.first_seg, nullptr);
		/* The ring owns all but the descriptors waiting for the rearm
		 * (the chain's among them). */
		const unsigned before = ovx_mempool_avail_count(pool_), owned = 64u - q.rxq.rearm_count + 1;
		i40e_rx_queue_release_mbufs(&q.rxq);
		EXPECT_EQ(ovx_mempool_avail_count(pool_), before + owned) << "the ring's buffers and the chain";
		EXPECT_EQ(q.rxq.rearm_count, 64);
		i40e_rx_queue_release_mbufs(&q.rxq);
		EXPECT_EQ(ovx_mempool_avail_count(pool_), before + owned) << "nothing twice";
		for (ovx_mbuf *m : held)
			ovx_pktmbuf_free(m);
	}
}

/* ---- transmit ------------------------------------------------------------------------ */

/* The simple and the vector transmit over the same bursts: the same counts
 * taken, the same descriptor words, the same tails, the same buffers
 * returned. */
TEST_F(I40eVec, TransmitMatchesSimple)
{
	std::mt19937 rng(1181);
	for (unsigned s = 0; s < 200; s++) {
		const uint16_t nb_tx = rng() % 2 ? 64 : 128;
		Q &sq = bind(0, false, 64, 0, nullptr, nb_tx, 32);
		Q &vq = bind(1, true, 64, 0, nullptr, nb_tx, 32);
		for (unsigned round = 0; round < 30; round++) {
			const uint16_t n = uint16_t(rng() % 70);
			std::vector<ovx_mbuf *> a(n), b(n);
			for (uint16_t i = 0; i < n; i++) {
				const uint16_t len = uint16_t(60 + rng() % 1400);
				a[i] = ovx_pktmbuf_alloc(pool_);
				b[i] = ovx_pktmbuf_alloc(pool_);
				ASSERT_NE(a[i], nullptr);
				ASSERT_NE(b[i], nullptr);
				a[i]->data_len = b[i]->data_len = len;
				a[i]->pkt_len = b[i]->pkt_len = len;
			}
			const unsigned pa = ovx_mempool_avail_count(pool_);
			const uint16_t ta = i40e_xmit_pkts_simple(&sq.txq, a.data(), n);
			const unsigned pb = ovx_mempool_avail_count(pool_);
			const uint16_t tb = i40e_xmit_pkts_vec(&vq.txq, b.data(), n);
			const unsigned pc = ovx_mempool_avail_count(pool_);
			ASSERT_EQ(tb, ta) << "round " << round;
			ASSERT_EQ(pc - pb, pb - pa) << "the same buffers returned";
			for (uint16_t i = ta; i < n; i++) {
				ovx_pktmbuf_free(a[i]);
				ovx_pktmbuf_free(b[i]);
			}
			ASSERT_EQ(vq.txq.tx_next, sq.txq.tx_next);
			ASSERT_EQ(vq.txq.free_count, sq.txq.free_count);
			for (unsigned d = 0; d < nb_tx; d++) {
				ASSERT_EQ(vq.rings->tx_q(d, 1), sq.rings->tx_q(d, 1)) << "descriptor " << d;
				const ovx_mbuf *ms = sq.txq.sw_ring[d].mbuf, *mv = vq.txq.sw_ring[d].mbuf;
				if (ms != nullptr && mv != nullptr) {
					EXPECT_EQ(sq.rings->tx_q(d, 0), ms->buf_iova + ms->data_off);
					EXPECT_EQ(vq.rings->tx_q(d, 0), mv->buf_iova + mv->data_off);
				}
			}
			const auto wa = sq.rings->tx_tail_writes(), wb = vq.rings->tx_tail_writes();
			ASSERT_EQ(wa.empty(), wb.empty());
			if (!wa.empty()) {
				ASSERT_EQ(wb.back(), wa.back());
			}
			if (rng() % 2) {
				sq.rings->complete_tx();
				vq.rings->complete_tx();
			}
		}
		/* The simple burst clears what it frees; its release is the scalar one. */
		sq.vec = false;
	}
}

TEST_F(I40eVec, FixedBurstTakesOneThreshold)
{
	Q &q = bind(1, true, 64, 0, nullptr, 128, 32);
	std::vector<ovx_mbuf *> p(64);
	for (auto &m : p) {
		m = ovx_pktmbuf_alloc(pool_);
		ASSERT_NE(m, nullptr);
		m->data_len = m->pkt_len = 60;
	}
	EXPECT_EQ(i40e_xmit_fixed_burst_vec(&q.txq, p.data(), 64), 32) << "one call takes tx_rs_thresh";
	EXPECT_EQ(i40e_xmit_pkts_vec(&q.txq, p.data() + 32, 32), 32) << "the wrapper sends the rest";
	EXPECT_EQ(q.txq.tx_next, 64);
	EXPECT_EQ(q.rings->tx_tail_writes(), (std::vector<uint32_t>{32, 64}));
}

/* ---- choice ------------------------------------------------------------------------- */

class I40eVecChoice : public I40eVec {
protected:
	void SetUp() override
	{
		I40eVec::SetUp();
		ad_ = static_cast<i40e_adapter *>(calloc(1, sizeof(i40e_adapter)));
		ASSERT_NE(ad_, nullptr);
		ad_->eth_dev = dev_;
		dev_->data->dev_private = ad_;
	}
	void TearDown() override
	{
		dev_->data->rx_queues = nullptr;
		dev_->data->tx_queues = nullptr;
		dev_->data->nb_rx_queues = dev_->data->nb_tx_queues = 0;
		dev_->data->conf = ovx_eth_conf{};
		dev_->data->dev_private = nullptr;
		free(ad_);
		for (auto &q : q_)
			q.rxq.vector_rx = 0;
		I40eVec::TearDown();
	}
	i40e_adapter *ad_ = nullptr;
};

TEST_F(I40eVecChoice, Receive)
{
	const bool unit = i40e_vec_unit_available();
	const struct {
		const char *name;
		bool bulk, hdr_split, vlan_extend, fdir, scattered;
		RxFn vec_fn; /* on a processor with the vector unit */
	} rows[] = {
		{"nothing refuses", true, false, false, false, false, i40e_recv_pkts_vec},
		{"scattered", true, false, false, false, true, i40e_recv_scattered_pkts_vec},
		{"bulk allocation refused", false, false, false, false, false, i40e_recv_pkts},
		{"bulk allocation refused, scattered", false, false, false, false, true, i40e_recv_scattered_pkts},
		{"header split", true, true, false, false, false, i40e_recv_pkts_bulk_alloc},
		{"VLAN extend", true, false, true, false, false, i40e_recv_pkts_bulk_alloc},
		{"flow director", true, false, false, true, false, i40e_recv_pkts_bulk_alloc},
		{"flow director, scattered", true, false, false, true, true, i40e_recv_scattered_pkts},
	};
	Q &q = bind(1, false, 128, 0);
	void *queues[1] = {&q.rxq};
	dev_->data->rx_queues = queues;
	dev_->data->nb_rx_queues = 1;
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		ad_->rx_bulk_alloc_ok = r.bulk;
		ad_->rx_vector_ok = true;
		q.rxq.mbuf_rearm_word = 0;
		dev_->data->scattered_rx = r.scattered;
		dev_->data->conf.rxmode.header_split = r.hdr_split;
		dev_->data->conf.rxmode.hw_vlan_extend = r.vlan_extend;
		dev_->data->conf.fdir_conf.mode = r.fdir ? 1u : 0u;
		i40e_set_rx_function(dev_);
		const bool vec = r.vec_fn == i40e_recv_pkts_vec || r.vec_fn == i40e_recv_scattered_pkts_vec;
		RxFn want = r.vec_fn;
		if (!unit && vec)
			want = r.scattered ? i40e_recv_scattered_pkts : i40e_recv_pkts_bulk_alloc;
		EXPECT_EQ(dev_->rx_burst, want);
		EXPECT_EQ(q.rxq.vector_rx, unit && vec);
		EXPECT_EQ(ad_->rx_vector_ok, unit && vec);
		EXPECT_EQ(i40e_dev_supported_ptypes_get(dev_) != nullptr, true) << "every receive reports packet types";
		if (unit && vec) {
			EXPECT_EQ(q.rxq.mbuf_rearm_word, ovx::ethdev::rearm_word(128, dev_->data->port_id));
		}
	}
	q.rxq.vector_rx = 0;
}

TEST_F(I40eVecChoice, Transmit)
{
	const struct {
		uint32_t flags;
		uint16_t rs;
		eth_tx_burst_t want;
	} rows[] = {
		{0xF01, 32, i40e_xmit_pkts_vec},
		{0xF01, 64, i40e_xmit_pkts_vec},
		{0xF01, 128, i40e_xmit_pkts_simple},
		{0x701, 32, i40e_xmit_pkts},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::Message() << std::hex << r.flags << std::dec << " rs " << r.rs);
		Q &q = bind(1, false, 64, 0, nullptr, 512, r.rs);
		void *queues[1] = {&q.txq};
		dev_->data->tx_queues = queues;
		dev_->data->nb_tx_queues = 1;
		ad_->tx_simple_ok = ad_->tx_vector_ok = true;
		q.txq.txq_flags = r.flags;
		i40e_set_tx_function_flag(dev_, &q.txq);
		i40e_set_tx_function(dev_);
		EXPECT_EQ(dev_->tx_burst, r.want);
		EXPECT_EQ(dev_->tx_prepare, r.want == i40e_xmit_pkts ? i40e_prep_pkts : nullptr);
	}
}

} // namespace
