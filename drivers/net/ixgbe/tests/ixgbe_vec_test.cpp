/*
 * The 10 GbE vector bursts against the scalar ones on the pre-filled rings
 * of test_ixgbe_rings.h: the fixture writes the same descriptor sequences
 * from its own table to a scalar and a vector queue, and every packet,
 * counter and tail value that comes out is compared field by field. Each
 * vector form runs: the plain lane set on every processor, the bursts the
 * choosers install (NEON on the target, under the emulator here).
 *
 * Where the vector receive gives less by design: packet type 0; no
 * checksum or security flags; the hash word as the descriptor has it (on
 * a flow-director match the scalar receive splits it into id and hash).
 */
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_rxtx.h"
#include "../ixgbe_rxtx_vec.h"
#include "ixgbe_ring_queues.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "test_ixgbe_rings.h"
#include "test_vec_edges.h"
#include "test_vec_play.h"

namespace {

using namespace ovx::ixgbe;
using R = test_ixgbe_rings;
using RxFn = uint16_t (*)(void *, ovx_mbuf **, uint16_t);
using TxFn = uint16_t (*)(ixgbe_tx_queue *, ovx_mbuf **, uint16_t);

constexpr unsigned POOL_SIZE = 2048;
constexpr uint16_t BUF_ROOM = 2048;
constexpr uint64_t FLAGS_BOTH_GIVE = PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED | PKT_RX_RSS_HASH | PKT_RX_FDIR;

const struct VecForm {
	const char *name;
	RxFn rx, rx_scattered;
	TxFn tx;
} vec_forms[] = {
	{"plain lanes", ixgbe_recv_pkts_vec_portable, ixgbe_recv_scattered_pkts_vec_portable,
	 ixgbe_xmit_fixed_burst_vec_portable},
	{"installed", ixgbe_recv_pkts_vec, ixgbe_recv_scattered_pkts_vec, ixgbe_xmit_fixed_burst_vec},
};

/* One packet as the application sees it. */
struct Seen {
	uint32_t pkt_len;
	uint16_t nb_segs, port, vlan;
	std::vector<uint16_t> seg_lens;
	uint64_t flags;
	uint32_t ptype, hash;
};

Seen seen_of(const ovx_mbuf *m)
{
	Seen s{m->pkt_len, m->nb_segs, m->port, m->vlan_tci, {}, m->ol_flags, m->packet_type, m->hash.rss};
	for (const ovx_mbuf *x = m; x != nullptr; x = x->next)
		s.seg_lens.push_back(x->data_len);
	return s;
}

using Trace = test_vec::trace<Seen>;

class IxgbeVec : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge();
		ASSERT_GE(args.init(), 0);
		dev_ = ovx_eth_dev_allocate("ixgbe_vec0");
		ASSERT_NE(dev_, nullptr);
		pool_ = ovx_pktmbuf_pool_create("ixgbe_vec", POOL_SIZE, 0, 0, BUF_ROOM + 128, 0);
		ASSERT_NE(pool_, nullptr);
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
		std::vector<ixgbe_rx_sc_entry> sc;
		ixgbe_rx_queue rxq;
		ixgbe_tx_queue txq;
		bool vec = false;
	};
	/* A started queue pair; `vec` prepares both for the vector bursts. */
	Q &bind(unsigned which, bool vec, uint16_t nb_rx, uint8_t crc, ovx_mempool *pool = nullptr,
		uint16_t nb_tx = 128, uint16_t rs = 32)
	{
		Q &q = q_[which];
		unbind(q);
		pool = pool != nullptr ? pool : pool_;
		q.rings = std::make_unique<R>(pool, nb_rx, nb_tx, sizeof(ixgbe_tx_entry), R::recorded);
		ixgbe_test::bind_rxq(q.rxq, *q.rings, pool, q.sc, 32, crc, dev_->data->port_id);
		ixgbe_test::bind_txq(q.txq, *q.rings, rs, 32, dev_->data->port_id);
		q.vec = vec;
		if (vec) {
			EXPECT_TRUE(ixgbe_test::vec_mode(q.rxq, q.txq));
		}
		dev_->data->rx_mbuf_alloc_failed = 0;
		return q;
	}
	void unbind(Q &q)
	{
		if (q.rings == nullptr)
			return;
		ixgbe_test::release(q.rxq, &q.txq, *q.rings);
		q.rings.reset();
	}
	uint64_t alloc_failed() const { return dev_->data->rx_mbuf_alloc_failed; }

	/* The receive edge cases' view of this fixture (test_vec_edges.h). */
	struct Edges {
		IxgbeVec &f;
		static constexpr const char *dry_pool = "ixgbe_vec_dry";
		Q &bind(uint16_t nb_rx, uint8_t crc, ovx_mempool *pool = nullptr)
		{
			return f.bind(1, true, nb_rx, crc, pool);
		}
		void unbind(Q &q) { f.unbind(q); }
		uint64_t alloc_failed() const { return f.alloc_failed(); }
		uint16_t port_id() const { return f.dev_->data->port_id; }
		static unsigned rx_next(const Q &q) { return q.rxq.rx_tail; }
		static unsigned rearm(const Q &q) { return q.rxq.rearm_pending; }
		static const ovx_mbuf *sw_mbuf(const Q &q, unsigned i) { return q.rxq.sw_ring[i].mbuf; }
	};

	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *pool_ = nullptr;
	Q q_[2];
};

/* ---- the receive differential -------------------------------------------------------- */

Trace play(ixgbe_rx_queue &rxq, R &rings, RxFn fn, const std::vector<R::rx_wb> &seq, uint32_t seed, bool vec)
{
	return test_vec::play(rxq, rings, fn, seq, seed, vec, seen_of);
}

/* A random write-back; a few are malformed, a few VLAN, RSS or flow director. */
R::rx_wb random_wb(std::mt19937 &rng, bool scattered, uint8_t crc)
{
	R::rx_wb wb;
	const unsigned k = rng() % 16;
	wb.len = 60 + rng() % 1400;
	if (k == 0)
		wb.len = rng() % (crc + 1u); /* not above the check sequence */
	else if (k == 1)
		wb.len = BUF_ROOM + 1 + rng() % 100; /* past the buffer */
	wb.ptype = rng() % 0x80;
	wb.rss_type = uint8_t(rng() % 16);
	wb.hash = rng();
	wb.vp = rng() % 3 == 0;
	wb.vlan = uint16_t(rng());
	wb.ipe = rng() % 5 == 0;
	wb.l4e = rng() % 5 == 0;
	wb.eop = !scattered || rng() % 3 != 0;
	if (!wb.eop && k >= 2 && rng() % 2)
		wb.len = BUF_ROOM;
	return wb;
}

/* The vector receive drops a last segment that holds nothing but the check
 * sequence even when that is 0 bytes long, the scalar one keeps it: empty
 * segments at a chain's end carry nothing either way. */
Seen without_empty_tail(Seen s)
{
	while (s.seg_lens.size() > 1 && s.seg_lens.back() == 0) {
		s.seg_lens.pop_back();
		s.nb_segs--;
	}
	return s;
}

void expect_same(const Seen &scalar, const Seen &vector, const R::rx_wb *last, size_t i)
{
	SCOPED_TRACE(testing::Message() << "packet " << i);
	const Seen s = without_empty_tail(scalar), v = without_empty_tail(vector);
	EXPECT_EQ(v.pkt_len, s.pkt_len);
	EXPECT_EQ(v.nb_segs, s.nb_segs);
	EXPECT_EQ(v.seg_lens, s.seg_lens);
	EXPECT_EQ(v.port, s.port);
	EXPECT_EQ(v.vlan, s.vlan);
	EXPECT_EQ(v.flags & FLAGS_BOTH_GIVE, s.flags & FLAGS_BOTH_GIVE);
	EXPECT_EQ(v.flags & ~FLAGS_BOTH_GIVE, 0u) << "no checksum or security flags";
	EXPECT_EQ(v.ptype, 0u);
	if (s.flags & PKT_RX_RSS_HASH) {
		EXPECT_EQ(v.hash, s.hash);
	}
	if ((s.flags & PKT_RX_FDIR) && last != nullptr) {
		EXPECT_EQ(v.hash, last->hash) << "the descriptor's word";
		EXPECT_EQ(s.hash & 0xFFFF, (last->hash >> 16) & 0x7FFF);
	}
}

/* The same sequences through the bulk (or scattered bulk) receive and each
 * vector form: same packets in the same order, same drop counts, the
 * same tail values (both move the tail in 32-descriptor blocks, at the
 * start of the call after the block was taken, so the last block may be
 * written by one path and not yet by the other), and rings that
 * still own every buffer (the pool is whole once they are released). */
TEST_F(IxgbeVec, ReceiveMatchesScalar)
{
	constexpr unsigned SEQUENCES = 10000;
	for (const bool scattered : {false, true}) {
		for (const auto &form : vec_forms) {
			SCOPED_TRACE(testing::Message() << form.name << (scattered ? ", scattered" : ""));
			std::mt19937 rng(scattered ? 63 : 630);
			for (unsigned s = 0; s < SEQUENCES / 2; s++) {
				const uint8_t crc = rng() % 2 ? 4 : 0;
				const uint64_t vlan_flags = rng() % 2 ? PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED : PKT_RX_VLAN;
				const uint16_t nb = rng() % 2 ? 64 : 128;
				std::vector<R::rx_wb> seq(1 + rng() % 200);
				for (auto &wb : seq)
					wb = random_wb(rng, scattered, crc);
				seq.back().eop = true;
				if (scattered && seq.back().len <= crc)
					seq.back().len = 64;
				const uint32_t seed = rng();
				Q &sq = bind(0, false, nb, crc);
				Q &vq = bind(1, true, nb, crc);
				sq.rxq.vlan_flags = vq.rxq.vlan_flags = vlan_flags;
				const Trace ts = play(sq.rxq, *sq.rings,
						      scattered ? ixgbe_recv_pkts_lro_bulk_alloc : ixgbe_recv_pkts_bulk_alloc,
						      seq, seed, false);
				const Trace tv =
					play(vq.rxq, *vq.rings, scattered ? form.rx_scattered : form.rx, seq, seed, true);
				ASSERT_EQ(tv.pkts.size(), ts.pkts.size()) << "sequence " << s;
				for (size_t i = 0; i < ts.pkts.size(); i++)
					expect_same(ts.pkts[i], tv.pkts[i], nullptr, i);
				EXPECT_EQ(tv.rx_errors, ts.rx_errors) << "sequence " << s;
				const size_t common = std::min(tv.tails.size(), ts.tails.size());
				EXPECT_LE(std::max(tv.tails.size(), ts.tails.size()) - common, 1u) << "sequence " << s;
				EXPECT_TRUE(std::equal(tv.tails.begin(), tv.tails.begin() + common, ts.tails.begin()))
					<< "sequence " << s;
				EXPECT_EQ(vq.rxq.first_seg, nullptr);
				if (testing::Test::HasFailure())
					return;
			}
		}
	}
}

/* The flow-director word, the one field the two receives give in different forms. */
TEST_F(IxgbeVec, FlowDirectorWord)
{
	for (const auto &form : vec_forms) {
		SCOPED_TRACE(form.name);
		const R::rx_wb wb{.len = 64, .rss_type = 15, .hash = 0x80050003};
		Q &sq = bind(0, false, 64, 4);
		Q &vq = bind(1, true, 64, 4);
		for (Q *q : {&sq, &vq})
			ASSERT_EQ(q->rings->complete_rx(4, wb), 4u);
		ovx_mbuf *s[4], *v[4];
		ASSERT_EQ(ixgbe_recv_pkts_bulk_alloc(&sq.rxq, s, 4), 4);
		ASSERT_EQ(form.rx(&vq.rxq, v, 4), 4);
		for (unsigned i = 0; i < 4; i++) {
			expect_same(seen_of(s[i]), seen_of(v[i]), &wb, i);
			ovx_pktmbuf_free(s[i]);
			ovx_pktmbuf_free(v[i]);
		}
	}
}

/* ---- the receive edge cases ---------------------------------------------------------- */

TEST_F(IxgbeVec, ReceiveCounts)
{
	test_vec::receive_counts(Edges{*this}, vec_forms);
}

TEST_F(IxgbeVec, ScatteredChains)
{
	test_vec::scattered_chains(Edges{*this}, vec_forms);
}

TEST_F(IxgbeVec, MalformedWriteBacksDropped)
{
	test_vec::malformed_dropped(Edges{*this}, vec_forms);
}

TEST_F(IxgbeVec, PoolRunsDry)
{
	test_vec::pool_runs_dry(Edges{*this}, vec_forms, BUF_ROOM + 128);
}

/* ---- transmit ------------------------------------------------------------------------ */

uint16_t send_vec(TxFn fn, ixgbe_tx_queue *txq, ovx_mbuf **p, uint16_t n)
{
	uint16_t sent = 0;
	while (sent < n) {
		const uint16_t chunk = uint16_t(n - sent < txq->tx_rs_thresh ? n - sent : txq->tx_rs_thresh);
		const uint16_t k = fn(txq, p + sent, chunk);
		sent = uint16_t(sent + k);
		if (k < chunk)
			break;
	}
	return sent;
}

/* The simple and the vector transmit over the same bursts: the same counts
 * taken, the same descriptor words, the same tails, the same buffers
 * returned (the pool's count after each reclaim). */
TEST_F(IxgbeVec, TransmitMatchesSimple)
{
	for (const auto &form : vec_forms) {
		SCOPED_TRACE(form.name);
		std::mt19937 rng(6300);
		for (unsigned s = 0; s < 200; s++) {
			const uint16_t nb_tx = rng() % 2 ? 64 : 128;
			const uint16_t rs = 32; /* both bursts then reclaim at the same points */
			Q &sq = bind(0, false, 64, 0, nullptr, nb_tx, rs);
			Q &vq = bind(1, true, 64, 0, nullptr, nb_tx, rs);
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
				const uint16_t ta = ixgbe_xmit_pkts_simple(&sq.txq, a.data(), n);
				const uint16_t tb = form.tx == ixgbe_xmit_fixed_burst_vec
							    ? ixgbe_xmit_pkts_vec(&vq.txq, b.data(), n)
							    : send_vec(form.tx, &vq.txq, b.data(), n);
				ASSERT_EQ(tb, ta) << "round " << round;
				for (uint16_t i = ta; i < n; i++) {
					ovx_pktmbuf_free(a[i]);
					ovx_pktmbuf_free(b[i]);
				}
				ASSERT_EQ(vq.txq.tx_tail, sq.txq.tx_tail);
				ASSERT_EQ(vq.txq.nb_free, sq.txq.nb_free);
				for (unsigned d = 0; d < nb_tx; d++) {
					const uint64_t hs = sq.rings->tx_q(d, 1), hv = vq.rings->tx_q(d, 1);
					ASSERT_EQ(hv, hs) << "descriptor " << d << " round " << round;
					/* The simple burst clears an entry when it frees its
					 * buffer, the vector one leaves it: compare the
					 * addresses of the entries both hold. */
					const ovx_mbuf *ms = sq.txq.sw_ring[d].mbuf, *mv = vq.txq.sw_ring_v[d].mbuf;
					if (ms != nullptr && mv != nullptr) {
						EXPECT_EQ(sq.rings->tx_q(d, 0), ms->buf_iova + ms->data_off);
						EXPECT_EQ(vq.rings->tx_q(d, 0), mv->buf_iova + mv->data_off);
					}
				}
				/* The vector burst writes the tail once per tx_rs_thresh, the
				 * simple one once per 32: the device sees the same tail. */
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
		}
	}
}

TEST_F(IxgbeVec, TransmitEdges)
{
	for (const auto &form : vec_forms) {
		SCOPED_TRACE(form.name);
		Q &q = bind(1, true, 64, 0, nullptr, 128, 32);
		std::vector<ovx_mbuf *> p(64);
		for (auto &m : p) {
			m = ovx_pktmbuf_alloc(pool_);
			ASSERT_NE(m, nullptr);
			m->data_len = 60;
			m->pkt_len = 60;
		}
		EXPECT_EQ(form.tx(&q.txq, p.data(), 64), 32) << "one call takes tx_rs_thresh";
		EXPECT_EQ(send_vec(form.tx, &q.txq, p.data() + 32, 32), 32) << "the rest in a second call";
		EXPECT_EQ(q.txq.tx_tail, 64);
		unbind(q);

		/* Up to two before the ring's end, then five: the ring's last
		 * descriptor asks for status and the tail ends at 3. */
		Q &w = bind(1, true, 64, 0, nullptr, 64, 32);
		for (uint16_t sent = 0; sent < 62;) {
			std::vector<ovx_mbuf *> b(31);
			for (auto &m : b) {
				m = ovx_pktmbuf_alloc(pool_);
				m->data_len = m->pkt_len = 60;
			}
			ASSERT_EQ(send_vec(form.tx, &w.txq, b.data(), 31), 31);
			sent = uint16_t(sent + 31);
			w.rings->complete_tx();
		}
		ASSERT_EQ(w.txq.tx_tail, 62);
		std::vector<ovx_mbuf *> five(5);
		for (auto &m : five) {
			m = ovx_pktmbuf_alloc(pool_);
			m->data_len = m->pkt_len = 60;
		}
		ASSERT_EQ(send_vec(form.tx, &w.txq, five.data(), 5), 5);
		EXPECT_TRUE(R::tx_rs.get(w.rings->tx_q(63, 1))) << "the ring's last descriptor";
		EXPECT_EQ(w.txq.tx_tail, 3);
		EXPECT_EQ(w.rings->tx_tail_writes().back(), 3u);
	}
}

/* ---- choice ------------------------------------------------------------------------- */

TEST_F(IxgbeVec, ReceiveChoice)
{
	auto *ad = static_cast<ixgbe_adapter *>(calloc(1, sizeof(ixgbe_adapter)));
	ASSERT_NE(ad, nullptr);
	dev_->data->dev_private = ad;
	const bool unit = ixgbe_vec_unit_available();
	const struct {
		const char *name;
		bool bulk, ip_csum, hdr_split, fdir, scattered;
		RxFn vec_fn; /* on a processor with the vector unit */
	} rows[] = {
		{"nothing refuses", true, false, false, false, false, ixgbe_recv_pkts_vec},
		{"scattered", true, false, false, false, true, ixgbe_recv_scattered_pkts_vec},
		{"bulk allocation refused", false, false, false, false, false, ixgbe_recv_pkts},
		{"IP checksum", true, true, false, false, false, ixgbe_recv_pkts_bulk_alloc},
		{"header split", true, false, true, false, false, ixgbe_recv_pkts_bulk_alloc},
		{"flow director", true, false, false, true, false, ixgbe_recv_pkts_bulk_alloc},
		{"flow director, scattered", true, false, false, true, true, ixgbe_recv_pkts_lro_bulk_alloc},
	};
	Q &q = bind(1, false, 64, 0);
	void *queues[1] = {&q.rxq};
	void **saved = dev_->data->rx_queues;
	dev_->data->rx_queues = queues;
	dev_->data->nb_rx_queues = 1;
	for (const auto &r : rows) {
		SCOPED_TRACE(r.name);
		ad->rx_bulk_alloc_ok = r.bulk;
		ad->rx_vector_ok = 1;
		dev_->data->scattered_rx = r.scattered;
		dev_->data->lro = 0;
		dev_->data->conf.rxmode.hw_ip_checksum = r.ip_csum;
		dev_->data->conf.rxmode.header_split = r.hdr_split;
		dev_->data->conf.fdir_conf.mode = r.fdir ? 1 : 0;
		ixgbe_set_rx_function(dev_);
		const bool vec = r.vec_fn == ixgbe_recv_pkts_vec || r.vec_fn == ixgbe_recv_scattered_pkts_vec;
		RxFn want = r.vec_fn;
		if (!unit && vec)
			want = r.scattered ? ixgbe_recv_pkts_lro_bulk_alloc : ixgbe_recv_pkts_bulk_alloc;
		EXPECT_EQ(dev_->rx_burst, want);
		EXPECT_EQ(q.rxq.vector_rx, unit && vec);
		EXPECT_EQ(ad->rx_vector_ok, unsigned(unit && vec));
	}
	q.rxq.vector_rx = 0;
	dev_->data->rx_queues = saved;
	dev_->data->nb_rx_queues = 0;
	dev_->data->conf.fdir_conf.mode = 0;
	dev_->data->dev_private = nullptr;
	free(ad);
}

TEST_F(IxgbeVec, TransmitChoice)
{
	const bool unit = ixgbe_vec_unit_available();
	const struct {
		uint32_t flags;
		uint16_t rs;
		bool vec; /* with the vector unit */
	} rows[] = {
		{0xF01, 32, true},
		{0xF01, 64, true},
		{0xF01, 128, false},
		{0x701, 32, false},
	};
	for (const auto &r : rows) {
		SCOPED_TRACE(testing::Message() << std::hex << r.flags << std::dec << " rs " << r.rs);
		Q &q = bind(1, false, 64, 0, nullptr, 256, 32);
		q.txq.txq_flags = r.flags;
		q.txq.tx_rs_thresh = r.rs;
		ixgbe_tx_entry *const ring = q.txq.sw_ring;
		ixgbe_set_tx_function(dev_, &q.txq);
		const bool vec = unit && r.vec;
		const eth_tx_burst_t want = vec ? eth_tx_burst_t(ixgbe_xmit_pkts_vec)
					  : (r.flags == 0xF01 ? eth_tx_burst_t(ixgbe_xmit_pkts_simple)
							      : eth_tx_burst_t(ixgbe_xmit_pkts));
		EXPECT_EQ(dev_->tx_burst, want);
		EXPECT_EQ(q.txq.ops, vec ? &vec_txq_ops : &def_txq_ops) << "only a vector queue changes its layout";
		EXPECT_EQ(static_cast<void *>(q.txq.sw_ring_v),
			  static_cast<void *>(vec ? reinterpret_cast<ixgbe_tx_vec_entry *>(ring) + 1
						  : reinterpret_cast<ixgbe_tx_vec_entry *>(ring)));
		q.txq.tx_rs_thresh = 32;
	}
}

} // namespace
