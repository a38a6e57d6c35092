/*
 * The 10 GbE transmit bursts, prepare and the transmit chooser on a queue
 * record over ordinary memory: a descriptor ring, its software ring and a
 * tail register in a register window that logs every value written. The
 * test plays the controller from its own table of descriptor fields (it
 * reads the driver's descriptors as raw words, never through the driver's
 * header): a descriptor that asks for status reads done once "sent".
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../ixgbe_rxtx.h"
#include "../ixgbe_rxtx_vec.h"
#include "log_capture.h"
#include "model_script.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_mbuf_chain.h"

namespace {

using namespace ovx::ixgbe;

/* The advanced transmit descriptors as the test reads them: four
 * little-endian 32-bit words each. */
namespace td {
/* data: word 2 command/type/length, word 3 offload/status */
constexpr uint32_t LEN_MASK = 0xFFFF, DTYP_SHIFT = 20, DTYP_MASK = 0xF, DTYP_DATA = 3, DTYP_CTXT = 2;
constexpr uint32_t EOP = 1u << 24, IFCS = 1u << 25, RS = 1u << 27, DEXT = 1u << 29, VLE = 1u << 30, TSE = 1u << 31;
constexpr uint32_t DD = 1u << 0, IDX_SHIFT = 4, IDX_MASK = 7, IXSM = 1u << 8, TXSM = 1u << 9, PAYLEN_SHIFT = 14;
/* context: word 0 IP length 0-8, MAC length 9-15, VLAN 16-31; word 2 type
 * (IPv4 bit 10, L4 type 11-12); word 3 slot 4-6, L4 length 8-15, MSS 16-31 */
constexpr uint32_t CTX_IPV4 = 1u << 10, CTX_L4T_SHIFT = 11;
constexpr uint32_t L4T_UDP = 0, L4T_TCP = 1, L4T_NONE = 3;
} // namespace td

constexpr unsigned POOL_SIZE = 1024;
const uint8_t mac_a[6] = {0x02, 0, 0, 0, 0, 0xA}, mac_b[6] = {0x02, 0, 0, 0, 0, 0xB};
constexpr uint32_t TDT = 0x0; /* the tail register's offset in the test's window */

struct desc_words {
	uint32_t w[4];
	uint32_t dtyp() const { return (w[2] >> td::DTYP_SHIFT) & td::DTYP_MASK; }
	uint64_t addr() const { return uint64_t(w[1]) << 32 | w[0]; }
};

class IxgbeTx : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		args.no_huge(); /* rings and pools in ordinary memory */
		ASSERT_GE(args.init(), 0);
		pool_ = ovx_pktmbuf_pool_create("ixgbe_tx", POOL_SIZE, 0, 0, 2048 + 128, 0);
		ASSERT_NE(pool_, nullptr);
		win_.regs().declare({TDT, 0, ovx::model::RegKind::rw}, nullptr,
				    ovx::model::on_value([this](uint32_t v) { tail_writes_.push_back(v); }));
	}
	void TearDown() override
	{
		drop_queue();
		if (pool_ != nullptr) {
			EXPECT_EQ(ovx_mempool_avail_count(pool_), POOL_SIZE) << "a buffer was lost";
			ovx_mempool_free(pool_);
		}
	}

	/* The queue's buffers back to the pool, its rings freed. */
	void drop_queue()
	{
		if (txq_.sw_ring != nullptr)
			ixgbe_tx_queue_release_mbufs(&txq_);
		free(ring_);
		free(sw_);
		ring_ = sw_ = nullptr;
		txq_.sw_ring = nullptr;
	}
	/* A queue as set-up and reset leave it. */
	void make_queue(uint16_t nb, uint16_t rs, uint16_t free_thresh, uint8_t wthresh = 0)
	{
		ring_ = aligned_alloc(128, size_t(nb) * 16);
		sw_ = calloc(nb, sizeof(ixgbe_tx_entry));
		ASSERT_TRUE(ring_ != nullptr && sw_ != nullptr);
		memset(static_cast<void *>(&txq_), 0, sizeof(txq_));
		txq_.tx_ring = static_cast<ixgbe_tx_desc *>(ring_);
		txq_.sw_ring = static_cast<ixgbe_tx_entry *>(sw_);
		txq_.nb_tx_desc = nb;
		txq_.tx_rs_thresh = rs;
		txq_.tx_free_thresh = free_thresh;
		txq_.wthresh = wthresh;
		txq_.tdt_reg = reinterpret_cast<volatile uint32_t *>(win_.view() + TDT);
		txq_.ops = &def_txq_ops;
		ixgbe_reset_tx_queue(&txq_);
	}

	desc_words desc(unsigned i) const
	{
		desc_words d;
		memcpy(d.w, static_cast<const uint8_t *>(ring_) + size_t(i) * 16, 16);
		return d;
	}
	/* The controller sends up to `max` descriptors of what lies before the
	 * tail: those with report status read done. */
	void device_send(unsigned max = ~0u)
	{
		auto *base = static_cast<uint8_t *>(ring_);
		for (; max != 0 && head_ != txq_.tx_tail; max--) {
			uint32_t w2, w3;
			memcpy(&w2, base + size_t(head_) * 16 + 8, 4);
			if ((w2 & td::RS) && ((w2 >> td::DTYP_SHIFT) & td::DTYP_MASK) == td::DTYP_DATA) {
				w3 = td::DD;
				memcpy(base + size_t(head_) * 16 + 12, &w3, 4);
			}
			head_ = uint16_t(head_ + 1 == txq_.nb_tx_desc ? 0 : head_ + 1);
		}
	}
	ovx_mbuf *packet(unsigned len = 60)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
		EXPECT_NE(m, nullptr);
		if (m != nullptr) {
			EXPECT_NE(ovx_pktmbuf_append(m, uint16_t(len)), nullptr);
		}
		return m;
	}
	std::vector<ovx_mbuf *> packets(unsigned n, unsigned len = 60)
	{
		std::vector<ovx_mbuf *> v;
		for (unsigned i = 0; i < n; i++)
			v.push_back(packet(len));
		return v;
	}
	/* A packet of `frame`'s bytes, cut into segments of `seg` bytes. */
	ovx_mbuf *chain(const std::vector<uint8_t> &frame, unsigned seg)
	{
		ovx_mbuf *m = test_pool_chain(pool_, frame, seg);
		EXPECT_NE(m, nullptr);
		return m;
	}
	static void free_all(std::vector<ovx_mbuf *> &v, size_t from = 0)
	{
		for (size_t i = from; i < v.size(); i++)
			ovx_pktmbuf_free(v[i]);
	}

	ovx_mempool *pool_ = nullptr;
	ovx::model::RegWindow win_{0x1000};
	std::vector<uint32_t> tail_writes_;
	void *ring_ = nullptr, *sw_ = nullptr;
	ixgbe_tx_queue txq_{};
	uint16_t head_ = 0;
};

/* ---- simple path ------------------------------------------------------------------ */

TEST_F(IxgbeTx, SimpleTakesFortyAsThirtyTwoAndEight)
{
	make_queue(128, 32, 32);
	auto pkts = packets(40);
	ASSERT_EQ(ixgbe_xmit_pkts_simple(&txq_, pkts.data(), 40), 40);
	EXPECT_EQ(tail_writes_, (std::vector<uint32_t>{32, 40}));
	for (unsigned i = 0; i < 40; i++) {
		const desc_words d = desc(i);
		EXPECT_EQ(d.addr(), pkts[i]->buf_iova + pkts[i]->data_off) << i;
		const uint32_t rs = i == 31 ? td::RS : 0;
		EXPECT_EQ(d.w[2], 0x23300000u | rs | 60) << i;
		EXPECT_EQ(d.w[3], 60u << td::PAYLEN_SHIFT) << i;
	}
}

/* Freed a block of tx_rs_thresh at a time, once its last descriptor is
 * done; a block still in flight is never freed, even though the reset
 * left its descriptors reading done. */
TEST_F(IxgbeTx, SimpleFreesWholeBlocksOnlyWhenSent)
{
	make_queue(64, 32, 60);
	const unsigned avail = ovx_mempool_avail_count(pool_);
	auto first = packets(4);
	ASSERT_EQ(ixgbe_xmit_pkts_simple(&txq_, first.data(), 4), 4);
	/* 59 free now, under the threshold: the block ending at 31 is unsent. */
	auto more = packets(100);
	EXPECT_EQ(ixgbe_xmit_pkts_simple(&txq_, more.data(), 100), 59);
	free_all(more, 59);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail - 63);
	for (unsigned i = 0; i < 4; i++)
		EXPECT_EQ(txq_.sw_ring[i].mbuf, first[i]);

	device_send();
	auto next = packets(8);
	EXPECT_EQ(ixgbe_xmit_pkts_simple(&txq_, next.data(), 8), 8);
	/* One block of 32 went back to the pool, 8 more went out. */
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail - 63 + 32 - 8);
	EXPECT_LE(txq_.nb_free, 63);
}

/* ---- full path ------------------------------------------------------------------------ */

TEST_F(IxgbeTx, FullWithoutOffloadsWritesPlainDataDescriptors)
{
	make_queue(64, 16, 32);
	auto pkts = packets(20, 100);
	ASSERT_EQ(ixgbe_xmit_pkts(&txq_, pkts.data(), 20), 20);
	EXPECT_EQ(tail_writes_, (std::vector<uint32_t>{20}));
	for (unsigned i = 0; i < 20; i++) {
		const desc_words d = desc(i);
		/* RS where 16 descriptors are reached (and on the packet before,
		 * still owing its report), and on the burst's last packet */
		const uint32_t rs = (i == 14 || i == 15 || i == 19) ? td::RS : 0;
		EXPECT_EQ(d.w[2], 0x23300000u | rs | 100) << i;
		EXPECT_EQ(d.w[3], 100u << td::PAYLEN_SHIFT) << i;
	}
}

/* Two offload sets in turn: one context descriptor for each of the first
 * two packets, in different slots, then the packets name their slot. */
TEST_F(IxgbeTx, TwoAlternatingOffloadSetsUseBothSlots)
{
	make_queue(64, 32, 32);
	std::vector<ovx_mbuf *> pkts;
	for (unsigned i = 0; i < 6; i++) {
		ovx_mbuf *m = packet(80);
		ovx_mbuf_set_l2_len(m, 14);
		ovx_mbuf_set_l3_len(m, 20);
		if (i % 2 == 0) {
			m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
		} else {
			m->ol_flags = PKT_TX_IPV4 | PKT_TX_UDP_CKSUM | PKT_TX_VLAN_PKT;
			m->vlan_tci = 0x0123;
		}
		pkts.push_back(m);
	}
	ASSERT_EQ(ixgbe_xmit_pkts(&txq_, pkts.data(), 6), 6);
	ASSERT_EQ(txq_.tx_tail, 8);
	/* ctx A, A, ctx B, B, A, B, A, B */
	const unsigned ctx_at[] = {0, 2};
	const unsigned data_at[] = {1, 3, 4, 5, 6, 7};
	uint32_t slot_of_set[2];
	for (unsigned k = 0; k < 2; k++) {
		const desc_words c = desc(ctx_at[k]);
		ASSERT_EQ(c.dtyp(), td::DTYP_CTXT) << k;
		slot_of_set[k] = (c.w[3] >> td::IDX_SHIFT) & td::IDX_MASK;
		if (k == 0) {
			EXPECT_EQ(c.w[0], 20u | 14u << 9);
			EXPECT_EQ(c.w[2], 0x20200000u | td::CTX_IPV4 | td::L4T_TCP << td::CTX_L4T_SHIFT);
			EXPECT_EQ(c.w[3] & ~(td::IDX_MASK << td::IDX_SHIFT), 20u << 8);
		} else {
			EXPECT_EQ(c.w[0], 20u | 14u << 9 | 0x0123u << 16);
			EXPECT_EQ(c.w[2], 0x20200000u | td::L4T_UDP << td::CTX_L4T_SHIFT);
			EXPECT_EQ(c.w[3] & ~(td::IDX_MASK << td::IDX_SHIFT), 8u << 8);
		}
	}
	EXPECT_NE(slot_of_set[0], slot_of_set[1]);
	for (unsigned i = 0; i < 6; i++) {
		const desc_words d = desc(data_at[i]);
		ASSERT_EQ(d.dtyp(), td::DTYP_DATA) << i;
		EXPECT_EQ((d.w[3] >> td::IDX_SHIFT) & td::IDX_MASK, slot_of_set[i % 2]) << i;
		EXPECT_EQ(d.w[3] >> td::PAYLEN_SHIFT, 80u) << i;
		if (i % 2 == 0) {
			EXPECT_EQ(d.w[3] & (td::IXSM | td::TXSM), td::IXSM | td::TXSM) << i;
			EXPECT_EQ(d.w[2] & td::VLE, 0u) << i;
		} else {
			EXPECT_EQ(d.w[3] & (td::IXSM | td::TXSM), td::TXSM) << i;
			EXPECT_EQ(d.w[2] & td::VLE, td::VLE) << i;
		}
	}
}

/* Packets that repeat a request with one field changed get a context
 * only when a field the slot compares changed, whether they come in one
 * burst or one per burst: the slot each data descriptor names follows the
 * two slots as they were last written. */
TEST_F(IxgbeTx, RepeatedRequestsReuseOrRewriteTheirSlot)
{
	constexpr uint64_t CSUM = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	constexpr uint64_t VLAN = CSUM | PKT_TX_VLAN_PKT, SEC = PKT_TX_SEC_OFFLOAD | PKT_TX_IPV4;
	const uint64_t l20 = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0), l24 = ovx_mbuf_tx_offload(14, 24, 20, 0, 0, 0);
	const uint64_t mss = ovx_mbuf_tx_offload(14, 20, 20, 1000, 0, 0);
	struct pkt {
		uint64_t flags, lens;
		uint16_t vlan;
		uint64_t udata;
	};
	struct row {
		const char *what;
		uint8_t ipsec_tx;
		std::vector<pkt> pkts;
		const char *ctx;   /* 'C': a context descriptor before the packet */
		const char *slots; /* the slot its data descriptor names; '-' none */
	} rows[] = {
		{"VLAN tag changes with insertion",
		 0,
		 {{VLAN, l20, 1, 0}, {VLAN, l20, 1, 0}, {VLAN, l20, 2, 0}, {VLAN, l20, 2, 0}, {VLAN, l20, 1, 0}},
		 "C-C--",
		 "11001"},
		{"VLAN tag changes without insertion", 0, {{CSUM, l20, 1, 0}, {CSUM, l20, 2, 0}, {CSUM, l20, 3, 0}}, "C--",
		 "111"},
		{"L3 length changes", 0, {{CSUM, l20, 0, 0}, {CSUM, l24, 0, 0}, {CSUM, l20, 0, 0}}, "CC-", "101"},
		{"segment size changes without segmentation", 0, {{CSUM, l20, 0, 0}, {CSUM, mss, 0, 0}}, "C-", "11"},
		{"SA index changes", 1, {{SEC, l20, 0, 1}, {SEC, l20, 0, 1}, {SEC, l20, 0, 2}}, "C-C", "110"},
		{"SA index changes with inline IPsec off", 0, {{SEC, l20, 0, 1}, {SEC, l20, 0, 2}}, "C-", "11"},
		{"a packet without offloads between", 0, {{CSUM, l20, 0, 0}, {0, 0, 0, 0}, {CSUM, l20, 0, 0}}, "C--",
		 "1-1"},
	};
	for (const row &r : rows) {
		for (const bool one_burst : {true, false}) {
			SCOPED_TRACE(std::string(r.what) + (one_burst ? ", one burst" : ", a burst each"));
			make_queue(64, 32, 32);
			txq_.ipsec_tx = r.ipsec_tx;
			std::vector<ovx_mbuf *> v;
			for (const pkt &p : r.pkts) {
				ovx_mbuf *m = packet(80);
				m->ol_flags = p.flags;
				m->tx_offload = p.lens;
				m->vlan_tci = p.vlan;
				m->udata64 = p.udata;
				v.push_back(m);
			}
			if (one_burst) {
				ASSERT_EQ(ixgbe_xmit_pkts(&txq_, v.data(), uint16_t(v.size())), v.size());
			} else {
				for (ovx_mbuf *&m : v)
					ASSERT_EQ(ixgbe_xmit_pkts(&txq_, &m, 1), 1);
			}
			unsigned at = 0;
			for (size_t i = 0; i < v.size(); i++) {
				SCOPED_TRACE(i);
				const uint32_t want_slot = uint32_t(r.slots[i] - '0');
				if (r.ctx[i] == 'C') {
					const desc_words c = desc(at++);
					ASSERT_EQ(c.dtyp(), td::DTYP_CTXT);
					EXPECT_EQ((c.w[3] >> td::IDX_SHIFT) & td::IDX_MASK, want_slot);
				}
				const desc_words d = desc(at++);
				ASSERT_EQ(d.dtyp(), td::DTYP_DATA);
				if (r.slots[i] != '-') {
					EXPECT_EQ((d.w[3] >> td::IDX_SHIFT) & td::IDX_MASK, want_slot);
				}
				EXPECT_EQ(d.w[3] >> td::PAYLEN_SHIFT, 80u);
			}
			EXPECT_EQ(txq_.tx_tail, at);
			drop_queue();
		}
	}
}

/* Runs of like packets with a chained one between: end of packet on each
 * packet's last descriptor, and report status where the burst's rule puts
 * it (on reaching tx_rs_thresh descriptors, on the still-pending packet
 * before the one that reaches it, and on the pending one at the end), as
 * a model of that rule in the test predicts. */
TEST_F(IxgbeTx, ReportStatusAcrossRunsOfLikePackets)
{
	constexpr uint64_t CSUM = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	struct pkt {
		uint64_t flags;
		unsigned segs;
	};
	std::vector<pkt> seq;
	for (unsigned i = 0; i < 10; i++)
		seq.push_back({CSUM, 1});
	seq.push_back({CSUM, 3});
	for (unsigned i = 0; i < 12; i++)
		seq.push_back({CSUM, 1});
	for (unsigned i = 0; i < 7; i++)
		seq.push_back({0, 1});
	seq.push_back({CSUM, 1});
	for (const uint16_t rs : {uint16_t(4), uint16_t(16), uint16_t(32)}) {
		SCOPED_TRACE(rs);
		make_queue(128, rs, 32);
		std::vector<ovx_mbuf *> v;
		for (const pkt &p : seq) {
			std::vector<uint8_t> bytes(p.segs * 64, 0x5A);
			ovx_mbuf *m = chain(bytes, 64);
			m->ol_flags = p.flags;
			m->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
			v.push_back(m);
		}
		ASSERT_EQ(ixgbe_xmit_pkts(&txq_, v.data(), uint16_t(v.size())), v.size());

		std::vector<bool> rs_at(128), eop_at(128);
		unsigned pos = 0, since = 0;
		int pending = -1;
		for (size_t i = 0; i < seq.size(); i++) {
			const unsigned used = seq[i].segs + (i == 0 ? 1 : 0); /* one context, for the first */
			if (pending >= 0 && used + since >= rs)
				rs_at[pending] = true;
			since += used;
			const unsigned last = pos + used - 1;
			eop_at[last] = true;
			if (since >= rs) {
				rs_at[last] = true;
				since = 0;
				pending = -1;
			} else {
				pending = int(last);
			}
			pos += used;
		}
		if (pending >= 0)
			rs_at[pending] = true;
		ASSERT_EQ(txq_.tx_tail, pos);
		for (unsigned i = 0; i < pos; i++) {
			const desc_words d = desc(i);
			if (d.dtyp() == td::DTYP_CTXT) {
				EXPECT_EQ(i, 0u);
				continue;
			}
			EXPECT_EQ((d.w[2] & td::RS) != 0, rs_at[i]) << "descriptor " << i;
			EXPECT_EQ((d.w[2] & td::EOP) != 0, eop_at[i]) << "descriptor " << i;
			EXPECT_EQ(txq_.sw_ring[i].last_id, [&] {
				unsigned j = i;
				while (!eop_at[j])
					j++;
				return j;
			}()) << "descriptor " << i;
		}
		EXPECT_EQ(txq_.used_since_rs, pending >= 0 ? since : 0u);
		drop_queue();
	}
}

/* The context descriptor and the data descriptor's offload bits for each
 * kind of request, word by word. */
TEST_F(IxgbeTx, ContextWordsByRequest)
{
	constexpr uint32_t OUTERIPCS = 1u << 17, LINKSEC = 1u << 18, POPTS_IPSEC = 1u << 10;
	struct row {
		const char *what;
		uint64_t flags;
		uint64_t lens; /* tx_offload */
		uint64_t udata;
		uint32_t w0, w1, w2, w3; /* slot bits left out of w3 */
		uint32_t cmd_bits, olinfo_bits;
	} rows[] = {
		{"IPv4 checksum only", PKT_TX_IPV4 | PKT_TX_IP_CKSUM, ovx_mbuf_tx_offload(14, 20, 0, 0, 0, 0), 0,
		 20 | 14u << 9, 0, 0x20201C00, 0, 0, td::IXSM},
		{"SCTP", PKT_TX_IPV4 | PKT_TX_SCTP_CKSUM, ovx_mbuf_tx_offload(14, 20, 0, 0, 0, 0), 0, 20 | 14u << 9, 0,
		 0x20201000, 12u << 8, 0, td::TXSM},
		{"tunnel, outer IPv4 checksum", PKT_TX_OUTER_IP_CKSUM | PKT_TX_OUTER_IPV4 | PKT_TX_IPV4 | PKT_TX_IP_CKSUM |
			 PKT_TX_UDP_CKSUM,
		 ovx_mbuf_tx_offload(30, 20, 8, 0, 20, 14), 0, 20 | 14u << 9, 20u << 16 | 30u << 24, 0x20200400, 8u << 8,
		 OUTERIPCS, td::IXSM | td::TXSM},
		{"inline IPsec, encrypted", PKT_TX_SEC_OFFLOAD | PKT_TX_IPV4, ovx_mbuf_tx_offload(14, 20, 0, 0, 0, 0),
		 0x155 | uint64_t(6) << 32 | uint64_t(1) << 40, 20 | 14u << 9, 0x155, 0x20207806, 0, 0, POPTS_IPSEC},
		{"MACsec", PKT_TX_MACSEC, ovx_mbuf_tx_offload(14, 20, 0, 0, 0, 0), 0, 20 | 14u << 9, 0, 0x20201800, 0,
		 LINKSEC, 0},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		make_queue(64, 32, 32);
		txq_.ipsec_tx = 1;
		ovx_mbuf *m = packet(100);
		m->ol_flags = r.flags;
		m->tx_offload = r.lens;
		m->udata64 = r.udata;
		ASSERT_EQ(ixgbe_xmit_pkts(&txq_, &m, 1), 1);
		const desc_words c = desc(0), d = desc(1);
		ASSERT_EQ(c.dtyp(), td::DTYP_CTXT);
		EXPECT_EQ(c.w[0], r.w0);
		EXPECT_EQ(c.w[1], r.w1);
		EXPECT_EQ(c.w[2], r.w2);
		const uint32_t slot = (c.w[3] >> td::IDX_SHIFT) & td::IDX_MASK;
		EXPECT_EQ(c.w[3], r.w3 | slot << td::IDX_SHIFT);
		EXPECT_EQ(d.w[2] & (OUTERIPCS | LINKSEC), r.cmd_bits);
		EXPECT_EQ(d.w[3], r.olinfo_bits | slot << td::IDX_SHIFT | 100u << td::PAYLEN_SHIFT);
		drop_queue();
	}
}

/* A segmented TCP packet of 64 KB payload over chained buffers: one
 * context with the MSS and header lengths, TSE on every data descriptor,
 * the payload length without the three headers. */
TEST_F(IxgbeTx, TsoContextAndPayloadLength)
{
	make_queue(128, 32, 32);
	test_frame f;
	f.eth(0x0800).ipv4(6).tcp();
	f.b.resize(54 + 65536, 0x5A);
	ovx_mbuf *m = chain(f.b, 2048);
	ASSERT_EQ(m->nb_segs, 33);
	ovx_mbuf_set_l2_len(m, 14);
	ovx_mbuf_set_l3_len(m, 20);
	ovx_mbuf_set_l4_len(m, 20);
	ovx_mbuf_set_tso_segsz(m, 1460);
	m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG;
	ASSERT_EQ(ixgbe_xmit_pkts(&txq_, &m, 1), 1);
	const desc_words c = desc(0);
	ASSERT_EQ(c.dtyp(), td::DTYP_CTXT);
	EXPECT_EQ(c.w[2], 0x20200C00u);
	EXPECT_EQ(c.w[3] & ~(td::IDX_MASK << td::IDX_SHIFT), 1460u << 16 | 20u << 8);
	uint32_t total = 0;
	for (unsigned i = 1; i <= 33; i++) {
		const desc_words d = desc(i);
		EXPECT_EQ(d.w[2] & (td::TSE | td::DEXT | td::IFCS), td::TSE | td::DEXT | td::IFCS) << i;
		EXPECT_EQ(d.w[3] >> td::PAYLEN_SHIFT, 65536u) << i;
		EXPECT_EQ(d.w[3] & (td::TXSM | td::IXSM), td::TXSM | td::IXSM) << i;
		EXPECT_EQ(bool(d.w[2] & td::EOP), i == 33) << i;
		total += d.w[2] & td::LEN_MASK;
	}
	EXPECT_EQ(total, 54u + 65536u);
	EXPECT_EQ(desc(33).w[2] & td::RS, td::RS);
}

/* The ring runs out: what fits is sent and the tail written once; with
 * nothing free and nothing done, 0 and no tail write; once the controller
 * has sent, the burst goes on. */
TEST_F(IxgbeTx, FullRingOutSendsWhatFits)
{
	make_queue(64, 32, 32);
	auto pkts = packets(70);
	ASSERT_EQ(ixgbe_xmit_pkts(&txq_, pkts.data(), 70), 63);
	EXPECT_EQ(tail_writes_, (std::vector<uint32_t>{63}));
	EXPECT_EQ(ixgbe_xmit_pkts(&txq_, pkts.data() + 63, 7), 0);
	EXPECT_EQ(tail_writes_.size(), 1u);
	device_send();
	EXPECT_EQ(ixgbe_xmit_pkts(&txq_, pkts.data() + 63, 7), 7);
	EXPECT_EQ(tail_writes_, (std::vector<uint32_t>{63, 6}));
}

/* A threshold above what is in flight: the reset's done bits are not
 * taken for sent descriptors, so no descriptor in flight is handed out
 * twice. */
TEST_F(IxgbeTx, FullCleanOnlyCountsDescriptorsInFlight)
{
	make_queue(64, 32, 60);
	auto first = packets(4);
	ASSERT_EQ(ixgbe_xmit_pkts(&txq_, first.data(), 4), 4);
	auto more = packets(100);
	EXPECT_EQ(ixgbe_xmit_pkts(&txq_, more.data(), 100), 59);
	EXPECT_EQ(txq_.nb_free, 0);
	free_all(more, 59);
	for (unsigned i = 0; i < 4; i++)
		EXPECT_EQ(txq_.sw_ring[i].mbuf, first[i]);
}

/* Random traffic, the controller sending in random steps: a burst never
 * writes a descriptor the controller has not read yet, the free count
 * never exceeds the ring, and every buffer comes back. */
TEST_F(IxgbeTx, RandomTrafficKeepsTheRingsConsistent)
{
	struct cfg {
		bool simple;
		uint16_t nb, rs, free_thresh;
	} cfgs[] = {{false, 64, 16, 32}, {false, 64, 32, 60}, {false, 128, 32, 32}, {true, 64, 32, 32}, {true, 128, 32, 100}};
	for (const cfg &c : cfgs) {
		SCOPED_TRACE(testing::Message() << (c.simple ? "simple " : "full ") << c.nb << "/" << c.rs << "/" << c.free_thresh);
		make_queue(c.nb, c.rs, c.free_thresh);
		head_ = 0;
		srand48(51);
		std::vector<ovx_mbuf *> backlog;
		for (unsigned round = 0; round < 400; round++) {
			while (backlog.size() < 48) {
				const unsigned segs = c.simple ? 1 : 1 + unsigned(lrand48() % 6);
				std::vector<uint8_t> bytes(segs * 64, 0x42);
				ovx_mbuf *m = chain(bytes, 64);
				ovx_mbuf_set_l2_len(m, 14);
				ovx_mbuf_set_l3_len(m, 20);
				const long kind = c.simple ? 0 : lrand48() % 3;
				m->ol_flags = kind == 0 ? 0 : kind == 1 ? PKT_TX_IPV4 | PKT_TX_IP_CKSUM : PKT_TX_VLAN_PKT;
				m->vlan_tci = uint16_t(lrand48() % 2);
				backlog.push_back(m);
			}
			/* what the controller still has to read must stay as it is */
			std::vector<uint8_t> before(static_cast<uint8_t *>(ring_), static_cast<uint8_t *>(ring_) + c.nb * 16);
			const uint16_t from = head_, to = txq_.tx_tail;
			const uint16_t want = uint16_t(1 + lrand48() % 40);
			const uint16_t n = c.simple ? ixgbe_xmit_pkts_simple(&txq_, backlog.data(), want)
						    : ixgbe_xmit_pkts(&txq_, backlog.data(), want);
			for (uint16_t i = from; i != to; i = uint16_t(i + 1 == c.nb ? 0 : i + 1))
				ASSERT_EQ(0, memcmp(&before[i * 16u], static_cast<uint8_t *>(ring_) + i * 16u, 16))
					<< "descriptor " << i << " overwritten before it was sent, round " << round;
			ASSERT_LE(txq_.nb_free, c.nb - 1);
			backlog.erase(backlog.begin(), backlog.begin() + n);
			device_send(unsigned(lrand48() % 48));
		}
		free_all(backlog);
		drop_queue();
		EXPECT_EQ(ovx_mempool_avail_count(pool_), POOL_SIZE);
	}
}

/* ---- prepare --------------------------------------------------------------------------- */

uint16_t be16_at(const ovx_mbuf *m, unsigned off)
{
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *) + off;
	return uint16_t(p[0] << 8 | p[1]);
}

uint16_t folded(uint32_t s)
{
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

/* The pseudo-header sum over an IPv4 header at `l3`, with `len` as the L4 length. */
uint16_t ipv4_pseudo(const ovx_mbuf *m, unsigned l3, uint32_t len)
{
	uint32_t s = 0;
	for (unsigned i = 12; i < 20; i += 2)
		s += be16_at(m, l3 + i);
	return folded(s + ovx_pktmbuf_mtod(m, const uint8_t *)[l3 + 9] + len);
}

TEST_F(IxgbeTx, PrepareRefusals)
{
	struct row {
		const char *what;
		unsigned segs;
		uint8_t wthresh;
		uint64_t flags;
		int err; /* 0: accepted */
		uint16_t ring = 64;
	} rows[] = {
		{"41 segments, WTHRESH 0", 41, 0, 0, -EINVAL},
		{"40 segments, WTHRESH 1", 40, 1, 0, -EINVAL},
		{"40 segments, WTHRESH 0", 40, 0, 0, 0},
		{"time stamp", 1, 0, PKT_TX_IEEE1588_TMST, -ENOTSUP},
		{"tunnel type", 1, 0, PKT_TX_TUNNEL_VXLAN, -ENOTSUP},
		{"double VLAN", 1, 0, PKT_TX_QINQ_PKT, -ENOTSUP},
		/* what a ring of 32 can never have free, with a context or without */
		{"31 segments on 32 descriptors", 31, 0, 0, 0, 32},
		{"31 segments and a context on 32 descriptors", 31, 0, PKT_TX_VLAN_PKT, -EINVAL, 32},
		{"32 segments on 32 descriptors", 32, 0, 0, -EINVAL, 32},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		make_queue(r.ring, 32, 32, r.wthresh);
		std::vector<uint8_t> bytes(r.segs * 8, 0x11);
		ovx_mbuf *ok = packet(60);
		ovx_mbuf *m = chain(bytes, 8);
		m->ol_flags = r.flags;
		ovx_mbuf *pk[2] = {ok, m};
		ovx_errno = 0;
		EXPECT_EQ(ixgbe_prep_pkts(&txq_, pk, 2), r.err == 0 ? 2 : 1);
		EXPECT_EQ(ovx_errno, r.err);
		ovx_pktmbuf_free(ok);
		ovx_pktmbuf_free(m);
		drop_queue();
	}
}

/* The sums prepare leaves in the L4 checksum field: IPv4 length is the
 * total length less the header's own length (options included), 0 under
 * segmentation; IPv6 uses the payload-length field; the IPv4 checksum is
 * zeroed when the controller is to fill it; SCTP is left alone. */
TEST_F(IxgbeTx, PreparePseudoHeaderSums)
{
	make_queue(64, 32, 32);
	const uint8_t sa[4] = {192, 0, 2, 1}, da[4] = {198, 51, 100, 7};
	struct row {
		const char *what;
		uint8_t nop_words; /* IPv4 options */
		uint8_t proto;
		uint64_t flags;
	} rows[] = {
		{"UDP", 0, 17, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM},
		{"TCP", 0, 6, PKT_TX_IPV4 | PKT_TX_TCP_CKSUM},
		{"TCP, options", 2, 6, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM},
		{"UDP, options", 1, 17, PKT_TX_IPV4 | PKT_TX_UDP_CKSUM},
		{"TSO", 0, 6, PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG},
		{"TSO, options", 1, 6, PKT_TX_IPV4 | PKT_TX_TCP_SEG},
	};
	for (const row &r : rows) {
		SCOPED_TRACE(r.what);
		test_frame f;
		f.eth(0x0800, mac_a, mac_b).ipv4_hdr(r.proto, sa, da, r.nop_words);
		if (r.proto == 17)
			f.udp_ports(1000, 2000);
		else
			f.bytes(20).b[f.size() - 8] = 0x50; /* a TCP header, data offset 5 */
		f.bytes(100, 0x33).finish(true, false);
		ovx_mbuf *m = chain(f.b, 2048);
		const unsigned l3 = 14, ihl = 20 + 4u * r.nop_words;
		ovx_mbuf_set_l2_len(m, l3);
		ovx_mbuf_set_l3_len(m, ihl);
		ovx_mbuf_set_l4_len(m, r.proto == 17 ? 8 : 20);
		m->ol_flags = r.flags;
		const uint16_t ip_csum = be16_at(m, l3 + 10);
		ASSERT_EQ(ixgbe_prep_pkts(&txq_, &m, 1), 1);
		const uint32_t total = be16_at(m, l3 + 2);
		const bool tso = (r.flags & PKT_TX_TCP_SEG) != 0;
		const unsigned field = l3 + ihl + (r.proto == 17 ? 6 : 16);
		EXPECT_EQ(be16_at(m, field), ipv4_pseudo(m, l3, tso ? 0 : total - ihl));
		EXPECT_EQ(be16_at(m, l3 + 10), (r.flags & PKT_TX_IP_CKSUM) ? 0 : ip_csum);
		ovx_pktmbuf_free(m);
	}

	/* IPv6 and UDP: the payload-length field */
	test_frame f6;
	f6.eth(0x86DD).ipv6(17).udp().bytes(40, 0x44);
	f6.b[14 + 4] = 0;
	f6.b[14 + 5] = 48;
	ovx_mbuf *m = chain(f6.b, 2048);
	ovx_mbuf_set_l2_len(m, 14);
	ovx_mbuf_set_l3_len(m, 40);
	m->ol_flags = PKT_TX_IPV6 | PKT_TX_UDP_CKSUM;
	ASSERT_EQ(ixgbe_prep_pkts(&txq_, &m, 1), 1);
	uint32_t s = 0;
	for (unsigned i = 8; i < 40; i += 2)
		s += be16_at(m, 14 + i);
	EXPECT_EQ(be16_at(m, 14 + 40 + 6), folded(s + 17 + 48));
	ovx_pktmbuf_free(m);

	/* SCTP: nothing written */
	test_frame fs;
	fs.eth(0x0800).ipv4(132).sctp().bytes(20);
	m = chain(fs.b, 2048);
	ovx_mbuf_set_l2_len(m, 14);
	ovx_mbuf_set_l3_len(m, 20);
	m->ol_flags = PKT_TX_IPV4 | PKT_TX_SCTP_CKSUM;
	const std::vector<uint8_t> before(ovx_pktmbuf_mtod(m, uint8_t *), ovx_pktmbuf_mtod(m, uint8_t *) + m->data_len);
	ASSERT_EQ(ixgbe_prep_pkts(&txq_, &m, 1), 1);
	EXPECT_EQ(0, memcmp(before.data(), ovx_pktmbuf_mtod(m, uint8_t *), before.size()));
	ovx_pktmbuf_free(m);
}

/* Headers that run past the first segment are refused with -EINVAL at
 * their index, and nothing in the packet is written. */
TEST_F(IxgbeTx, PrepareRefusesHeadersPastTheFirstSegment)
{
	make_queue(64, 32, 32);
	const uint8_t sa[4] = {10, 0, 0, 1}, da[4] = {10, 0, 0, 2};
	test_frame f;
	f.eth(0x0800, mac_a, mac_b).ipv4_hdr(6, sa, da).bytes(20).bytes(64, 0x77).finish(true, false);
	ovx_mbuf *good = chain(f.b, 2048);
	ovx_mbuf *split = chain(f.b, 40); /* IPv4 header ends at 34, the TCP checksum at 52 */
	for (ovx_mbuf *m : {good, split}) {
		ovx_mbuf_set_l2_len(m, 14);
		ovx_mbuf_set_l3_len(m, 20);
		ovx_mbuf_set_l4_len(m, 20);
		m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	}
	const std::vector<uint8_t> first(ovx_pktmbuf_mtod(split, uint8_t *), ovx_pktmbuf_mtod(split, uint8_t *) + 40);
	ovx_mbuf *pk[2] = {good, split};
	ovx_errno = 0;
	EXPECT_EQ(ixgbe_prep_pkts(&txq_, pk, 2), 1);
	EXPECT_EQ(ovx_errno, -EINVAL);
	EXPECT_EQ(0, memcmp(first.data(), ovx_pktmbuf_mtod(split, uint8_t *), first.size()));
	ovx_pktmbuf_free(good);
	ovx_pktmbuf_free(split);
}

/* ---- path choice ------------------------------------------------------------------------- */

TEST_F(IxgbeTx, TransmitPathChoice)
{
	ovx_eth_dev *dev = ovx_eth_dev_allocate("ixgbe_tx_choice");
	ASSERT_NE(dev, nullptr);
	make_queue(128, 32, 32);
	struct row {
		uint32_t txq_flags;
		uint16_t rs;
		uint8_t ipsec;
		bool simple;
		std::vector<std::string> lines;
	} rows[] = {
		{0xF01, 32, 0, true, {"PMD: ixgbe_set_tx_function(): Using simple tx code path\n"}},
		{0xF01, 16, 0, false,
		 {"PMD: ixgbe_set_tx_function(): Using full-featured tx code path\n",
		  "PMD: ixgbe_set_tx_function():  - txq_flags = f01 [IXGBE_SIMPLE_FLAGS=f01]\n",
		  "PMD: ixgbe_set_tx_function():  - tx_rs_thresh = 16 [OVX_PMD_IXGBE_TX_MAX_BURST=32]\n"}},
		{0xE01, 32, 0, false,
		 {"PMD: ixgbe_set_tx_function(): Using full-featured tx code path\n",
		  "PMD: ixgbe_set_tx_function():  - txq_flags = e01 [IXGBE_SIMPLE_FLAGS=f01]\n"}},
		{0xF01, 32, 1, false, {"PMD: ixgbe_set_tx_function(): Using full-featured tx code path\n"}},
	};
	const uint32_t saved = ovx_log_get_level(OVX_LOGTYPE_PMD);
	ovx_log_set_level(OVX_LOGTYPE_PMD, OVX_LOG_DEBUG);
	for (const row &r : rows) {
		SCOPED_TRACE(testing::Message() << std::hex << r.txq_flags << " rs " << std::dec << r.rs);
		txq_.txq_flags = r.txq_flags;
		txq_.tx_rs_thresh = r.rs;
		txq_.ipsec_tx = r.ipsec;
		LogCapture log;
		ixgbe_set_tx_function(dev, &txq_);
		for (const std::string &l : r.lines)
			EXPECT_TRUE(log.has(l)) << l << "\n---\n" << log.text();
		/* On a processor with the vector unit the simple family's queue
		 * takes the vector burst (the vector tests cover it); the queue
		 * goes back to its own layout for the next row. */
		const bool vec = r.simple && ixgbe_vec_unit_available();
		EXPECT_EQ(log.has("Vector tx enabled"), vec);
		EXPECT_EQ(log.has("Using simple tx code path"), r.simple);
		if (vec) {
			EXPECT_EQ(dev->tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_vec));
			ASSERT_EQ(txq_.ops, &vec_txq_ops);
			txq_.sw_ring_v = txq_.sw_ring_v - 1;
			txq_.ops = &def_txq_ops;
		} else if (r.simple) {
			EXPECT_EQ(dev->tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts_simple));
			EXPECT_EQ(dev->tx_prepare, nullptr);
		} else {
			EXPECT_EQ(dev->tx_burst, eth_tx_burst_t(ixgbe_xmit_pkts));
			EXPECT_EQ(dev->tx_prepare, eth_tx_prep_t(ixgbe_prep_pkts));
		}
	}
	ovx_log_set_level(OVX_LOGTYPE_PMD, saved);
	ovx_eth_dev_release_port(dev);
}

} // namespace
