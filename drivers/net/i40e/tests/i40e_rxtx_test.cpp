/*
 * The 40 GbE scalar bursts on queue records built by hand over ordinary
 * memory. The test plays the device with the model's own descriptor
 * codec: receive write-backs are written by it, transmit descriptors are
 * read back through it, so the driver's reading of a field is judged by
 * the model's, never by itself.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../i40e_rxtx.h"
#include "../i40e_rxtx_vec.h"
#include "i40e_ring_queues.h"
#include "test_i40e_rings.h"
#include "i40e_model_desc.h"
#include "model_dma.h"
#include "model_offload.h"
#include "model_ring.h"
#include "ovx_errno.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_frame.h"
#include "test_pcap.h"

namespace {

using namespace ovx::i40e;
namespace D = ovx::model::i40e_desc;

// TearDown compares the pool's free count with this number, so one lost or twice freed buffer
// fails the test that caused it. It also has to cover a full ring plus the packets a test holds.
constexpr unsigned POOL_SIZE = 1024;

// Holds one receive and one transmit queue record over heap memory, with plain words in place of
// the tail registers. A test makes a queue, plays the device with wb() or the transmit codec,
// calls a burst function and looks at the record, the ring and the tail word. TearDown gives back
// what the queues still hold and then counts the pool.
class I40eBurst : public testing::Test {
protected:
	void SetUp() override
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
		dev_ = ovx_eth_dev_allocate("i40e_burst0");
		ASSERT_NE(dev_, nullptr);
		// The data room is 128 bytes of headroom and 2,048 bytes for the packet. make_rxq() relies
		// on both numbers: it posts addresses 128 bytes into the buffer and sets the buffer length
		// to 2,048.
		pool_ = ovx_pktmbuf_pool_create("i40e_burst", POOL_SIZE, 0, 0, 2048 + 128, 0);
		ASSERT_NE(pool_, nullptr);
		i40e_set_default_ptype_table(ptype_map_);
	}

	/* Gives back the receive queue's buffers and memory. */
	void TearDownQueues()
	{
		// A null ring means no queue was made or it was already given back, so this may run more
		// than once.
		if (rxq_.sw_ring != nullptr) {
			// Stops at the real descriptors. The spare slots behind them point to the dummy buffer
			// inside the queue record, which is not from the pool and must not be freed into it.
			for (unsigned i = 0; i < rxq_.nb_rx_desc; i++)
				if (rxq_.sw_ring[i] != nullptr)
					ovx_pktmbuf_free_seg(rxq_.sw_ring[i]);
			// Packets that were scanned but not handed out yet have left the ring and exist in the
			// stage alone.
			for (unsigned i = 0; i < rxq_.stage_count; i++)
				ovx_pktmbuf_free_seg(rxq_.stage[rxq_.stage_next + i]);
			if (rxq_.first_seg != nullptr)
				ovx_pktmbuf_free(rxq_.first_seg);
		}
		// Clearing the record drops its pointers to the memory freed below.
		memset(&rxq_, 0, sizeof(rxq_));
		free(rx_mem_);
		free(rx_sw_);
		rx_mem_ = nullptr;
		rx_sw_ = nullptr;
	}

	void TearDown() override
	{
		TearDownQueues();
		// Each entry owns one segment, so the segments are freed one by one. Freeing whole chains
		// here would free the later segments again at their own entries.
		if (txq_.sw_ring != nullptr)
			for (unsigned i = 0; i < txq_.nb_tx_desc; i++)
				if (txq_.sw_ring[i].mbuf != nullptr)
					ovx_pktmbuf_free_seg(txq_.sw_ring[i].mbuf);
		if (pool_ != nullptr) {
			// Has to come after both queues gave their buffers back and before the pool goes away.
			EXPECT_EQ(ovx_mempool_avail_count(pool_), POOL_SIZE) << "every buffer is back";
			ovx_mempool_free(pool_);
		}
		free(tx_mem_);
		free(tx_sw_);
	}

	/* A started receive queue: every descriptor posted with a fresh buffer. */
	void make_rxq(uint16_t nb, uint16_t free_thresh, uint8_t crc_len)
	{
		memset(&rxq_, 0, sizeof(rxq_));
		// The spare descriptors behind the ring stay zero and so read as not done. A look-ahead
		// that crosses the ring's end stops there instead of reading foreign memory. The size has
		// to be a multiple of the alignment, so the descriptor count must be a multiple of 4.
		rx_mem_ = aligned_alloc(128, size_t(nb + OVX_PMD_I40E_RX_MAX_BURST) * 32);
		memset(rx_mem_, 0, size_t(nb + OVX_PMD_I40E_RX_MAX_BURST) * 32);
		rx_sw_ = static_cast<ovx_mbuf **>(calloc(nb + OVX_PMD_I40E_RX_MAX_BURST, sizeof(ovx_mbuf *)));
		rxq_.pool = pool_;
		rxq_.rx_ring = static_cast<i40e_32byte_rx_desc *>(rx_mem_);
		rxq_.sw_ring = rx_sw_;
		rxq_.nb_rx_desc = nb;
		rxq_.rx_free_thresh = free_thresh;
		// The index of the last descriptor in the first block to refill: 31 for a threshold of 32.
		// It moves on by one block with each refill.
		rxq_.refill_trigger = uint16_t(free_thresh - 1);
		rxq_.port_id = dev_->data->port_id;
		rxq_.crc_len = crc_len;
		rxq_.buf_len = 2048;
		rxq_.tail_reg = &rx_tail_;
		rx_tail_ = uint32_t(nb - 1);
		rxq_.ptype_map = ptype_map_;
		// The scan may touch slots behind the ring's end, so these need a valid buffer to point
		// to.
		for (unsigned i = 0; i < OVX_PMD_I40E_RX_MAX_BURST; i++)
			rx_sw_[nb + i] = &rxq_.dummy_mbuf;
		for (unsigned i = 0; i < nb; i++) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
			ASSERT_NE(m, nullptr);
			rx_sw_[i] = m;
			// The address the device would write to: behind the headroom, where a received
			// buffer's data starts.
			rxq_.rx_ring[i].read.pkt_addr = m->buf_iova + 128;
		}
	}

	void wb(unsigned i, const D::I40eRxWb &w) { D::write_rx(const_cast<i40e_32byte_rx_desc *>(&rxq_.rx_ring[i]), w); }
	// The short form for tests that care about length and end of packet. Type 1 is a plain L2
	// frame.
	void wb(unsigned i, unsigned len, bool eop = true, uint8_t ptype = 1)
	{
		D::I40eRxWb w;
		w.len = len;
		w.eop = eop;
		w.ptype = ptype;
		wb(i, w);
	}
	uint64_t alloc_failed() const { return dev_->data->rx_mbuf_alloc_failed; }

	/* A transmit queue as reset leaves it: every descriptor done, entries in a circle. */
	void make_txq(uint16_t nb, uint16_t rs_thresh, uint16_t free_thresh)
	{
		memset(&txq_, 0, sizeof(txq_));
		tx_mem_ = aligned_alloc(128, size_t(nb) * 16);
		memset(tx_mem_, 0, size_t(nb) * 16);
		tx_sw_ = static_cast<i40e_tx_entry *>(calloc(nb, sizeof(i40e_tx_entry)));
		txq_.tx_ring = static_cast<i40e_tx_desc *>(tx_mem_);
		txq_.sw_ring = tx_sw_;
		txq_.nb_tx_desc = nb;
		txq_.tx_rs_thresh = rs_thresh;
		txq_.tx_free_thresh = free_thresh;
		txq_.tail_reg = &tx_tail_;
		txq_.port_id = dev_->data->port_id;
		for (unsigned i = 0; i < nb; i++) {
			// The simple, vector and full paths look at this mark to decide whether a block can be
			// reclaimed. After a reset it is set on descriptors that were never sent, which is the
			// trap ReclaimWaitsForABlockSentInFull covers.
			txq_.tx_ring[i].cmd_type_offset_bsz = I40E_TX_DESC_DTYPE_DESC_DONE;
			tx_sw_[i].last_id = uint16_t(i);
			tx_sw_[i].next_id = uint16_t(i + 1 == nb ? 0 : i + 1);
		}
		// One descriptor stays unused, so a full ring can be told from an empty one: 64
		// descriptors take 63 packets.
		txq_.last_cleaned = txq_.free_count = uint16_t(nb - 1);
		// The last descriptor of the first block, where the first status request is set and the
		// first completion is looked for.
		txq_.next_dd = txq_.next_rs = uint16_t(rs_thresh - 1);
	}
	void *txd(unsigned i) { return const_cast<i40e_tx_desc *>(&txq_.tx_ring[i]); }

	/* A packet of `segs` segments of `len` bytes each. */
	ovx_mbuf *packet(unsigned segs = 1, uint16_t len = 60)
	{
		ovx_mbuf *head = nullptr, *prev = nullptr;
		// Sets lengths and links but leaves the data as the pool had it, which is enough where a
		// test reads descriptors alone.
		for (unsigned i = 0; i < segs; i++) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
			EXPECT_NE(m, nullptr);
			m->data_len = len;
			if (prev == nullptr)
				head = m;
			else
				prev->next = m;
			prev = m;
		}
		// The counts belong to the head segment. With no segments there is no head, so a caller
		// asks for at least one.
		head->nb_segs = uint16_t(segs);
		head->pkt_len = uint32_t(segs) * len;
		return head;
	}
	/* A packet holding frame `f` in one segment. */
	ovx_mbuf *packet(const std::vector<uint8_t> &f)
	{
		// The frame has to fit one buffer behind its headroom, as the copy does not check the
		// length.
		ovx_mbuf *m = packet(1, uint16_t(f.size()));
		memcpy(ovx_pktmbuf_mtod(m, uint8_t *), f.data(), f.size());
		return m;
	}

	ovx_eth_dev *dev_ = nullptr;
	ovx_mempool *pool_ = nullptr;
	uint32_t ptype_map_[256];
	i40e_rx_queue rxq_{};
	i40e_tx_queue txq_{};
	void *rx_mem_ = nullptr, *tx_mem_ = nullptr;
	ovx_mbuf **rx_sw_ = nullptr;
	i40e_tx_entry *tx_sw_ = nullptr;
	uint32_t rx_tail_ = 0, tx_tail_ = 0;
};

/* ---- receive ---- */

TEST_F(I40eBurst, ReceiveTranslatesTheWriteBack)
{
	// The threshold of 4 is below the number of cases, so this one burst also hands descriptors
	// back. With 4 CRC bytes per frame each wanted length is 4 less than the written one.
	make_rxq(64, 4, 4);
	// One write-back and the buffer fields it must lead to. The cases go into descriptors in
	// order, so packet i answers case i.
	struct Case {
		const char *what;
		D::I40eRxWb w;
		uint16_t want_len;
		uint32_t want_type;
		uint64_t want_flags;
		uint16_t want_tci, want_outer;
	};
	auto w = [](unsigned len, uint8_t ptype) {
		D::I40eRxWb r;
		r.len = len;
		r.eop = true;
		r.ptype = ptype;
		return r;
	};
	// 0x180 is the pair of "checksum good" flags. A type number without a meaning gives packet
	// type 0 and the frame is still delivered.
	std::vector<Case> cases = {
		{"L2, CRC kept: 64 gives 60", w(64, 1), 60, 0x1, 0x180, 0, 0},
		{"IPv4 UDP", w(100, 24), 96, 0x291, 0x180, 0, 0},
		{"IPv4 TCP", w(100, 26), 96, 0x191, 0x180, 0, 0},
		{"IPv6 UDP", w(100, 90), 96, 0x2E1, 0x180, 0, 0},
		{"empty slot of a group", w(100, 25), 96, 0, 0x180, 0, 0},
		{"type past the table", w(100, 167), 96, 0, 0x180, 0, 0},
	};
	Case c{"error bit 19 alone: both good", w(100, 26), 96, 0x191, 0x180, 0, 0};
	c.w.rxe = true;
	cases.push_back(c);
	c = {"IP checksum error", w(100, 26), 96, 0x191, PKT_RX_IP_CKSUM_BAD | PKT_RX_L4_CKSUM_GOOD, 0, 0};
	c.w.ipe = true;
	cases.push_back(c);
	c = {"L4 and outer IP errors", w(100, 26), 96, 0x191,
	     PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_BAD | PKT_RX_EIP_CKSUM_BAD, 0, 0};
	c.w.l4e = c.w.eipe = true;
	cases.push_back(c);
	// With two tags the second one goes to vlan_tci and the first to vlan_tci_outer: l2tag2 0x00C8
	// and l2tag1 0x0064.
	c = {"two tags", w(100, 1), 96, 0x1, 0x8041 | 0x180, 0x00C8, 0x0064};
	c.w.tag1 = c.w.tag2 = true;
	c.w.l2tag1 = 0x0064;
	c.w.l2tag2 = 0x00C8;
	cases.push_back(c);
	c = {"RSS hash", w(100, 24), 96, 0x291, PKT_RX_RSS_HASH | 0x180, 0, 0};
	c.w.rss = true;
	c.w.hash = 0x12345678;
	cases.push_back(c);
	c = {"flow director id", w(100, 24), 96, 0x291, PKT_RX_FDIR | PKT_RX_FDIR_ID | 0x180, 0, 0};
	c.w.fd_match = true;
	c.w.flexbh = D::FLEXBH_FD_ID;
	c.w.flex_hi = 77;
	cases.push_back(c);
	for (unsigned i = 0; i < cases.size(); i++)
		wb(i, cases[i].w);

	ovx_mbuf *pkts[32];
	const uint16_t n = i40e_recv_pkts(&rxq_, pkts, 32);
	// The later index arithmetic depends on all 12 cases arriving in one burst.
	ASSERT_EQ(n, cases.size());
	for (unsigned i = 0; i < n; i++) {
		SCOPED_TRACE(cases[i].what);
		EXPECT_EQ(pkts[i]->pkt_len, cases[i].want_len);
		EXPECT_EQ(pkts[i]->data_len, cases[i].want_len);
		EXPECT_EQ(pkts[i]->packet_type, cases[i].want_type);
		EXPECT_EQ(pkts[i]->ol_flags, cases[i].want_flags);
		EXPECT_EQ(pkts[i]->vlan_tci, cases[i].want_tci);
		EXPECT_EQ(pkts[i]->vlan_tci_outer, cases[i].want_outer);
		EXPECT_EQ(pkts[i]->port, rxq_.port_id);
		EXPECT_EQ(pkts[i]->data_off, 128);
		if (cases[i].want_flags & PKT_RX_RSS_HASH) {
			EXPECT_EQ(pkts[i]->hash.rss, 0x12345678u);
		}
		if (cases[i].want_flags & PKT_RX_FDIR_ID) {
			EXPECT_EQ(pkts[i]->hash.fdir.hi, 77u);
		}
		ovx_pktmbuf_free(pkts[i]);
	}
	/* More held than the threshold: handed back one behind the next to examine. */
	EXPECT_EQ(rx_tail_, n - 1u);
	EXPECT_EQ(rxq_.rx_held, 0);
	EXPECT_EQ(rxq_.rx_next, n);
	// A re-posted descriptor must read as not done and carry the new buffer's address. If the done
	// bit survived, the next burst would take the old packet again.
	for (unsigned i = 0; i < n; i++) {
		EXPECT_FALSE(D::RX_DD.test(const_cast<i40e_32byte_rx_desc *>(&rxq_.rx_ring[i]))) << "re-posted " << i;
		EXPECT_EQ(D::RX_PKT_ADDR.get(const_cast<i40e_32byte_rx_desc *>(&rxq_.rx_ring[i])),
			  rx_sw_[i]->buf_iova + 128);
	}
	EXPECT_EQ(i40e_recv_pkts(&rxq_, pkts, 0), 0);
}

// With 4 CRC bytes and 2,048-byte buffers the valid written lengths are 5 to 2,048. Lengths 2, 4
// and 2,049 fall outside; 5 gives a packet of 1 byte and 2,048 one of 2,044.
TEST_F(I40eBurst, ReceiveDropsWriteBacksShorterThanTheCrc)
{
	make_rxq(64, 32, 4);
	wb(0, 2);
	wb(1, 64);
	wb(2, 4);
	wb(3, 5);
	wb(4, 2049);
	wb(5, 2048);
	ovx_mbuf *pkts[8];
	// Dropped frames do not use up the burst or show in the return value: six descriptors are read
	// and three packets returned.
	ASSERT_EQ(i40e_recv_pkts(&rxq_, pkts, 8), 3);
	EXPECT_EQ(pkts[0]->pkt_len, 60u);
	EXPECT_EQ(pkts[1]->pkt_len, 1u);
	EXPECT_EQ(pkts[2]->pkt_len, 2044u);
	EXPECT_EQ(rxq_.rx_errors, 3u) << "less than the CRC, nothing but the CRC, more than the buffer";
	EXPECT_EQ(rxq_.rx_next, 6);
	// The dropped descriptors count as held too, since they have to go back to the device like the
	// others. Six is below the threshold of 32, so the tail is not written yet.
	EXPECT_EQ(rxq_.rx_held, 6);
	ovx_pktmbuf_free(pkts[2]);
	ovx_pktmbuf_free(pkts[0]);
	ovx_pktmbuf_free(pkts[1]);
}

// The single path needs a new buffer for the slot before it may take the old one out. With an
// empty pool it must leave the packet in place and count the failure.
TEST_F(I40eBurst, ReceiveStopsWhenThePoolIsEmpty)
{
	make_rxq(64, 32, 0);
	std::vector<ovx_mbuf *> taken;
	while (ovx_mbuf *m = ovx_pktmbuf_alloc(pool_))
		taken.push_back(m);
	wb(0, 60);
	ovx_mbuf *pkts[4];
	EXPECT_EQ(i40e_recv_pkts(&rxq_, pkts, 4), 0);
	EXPECT_EQ(alloc_failed(), 1u);
	EXPECT_EQ(rxq_.rx_next, 0) << "the packet stays in the ring";
	// One free buffer is enough: it takes the slot of the packet that is handed out.
	ovx_pktmbuf_free(taken.back());
	taken.pop_back();
	ASSERT_EQ(i40e_recv_pkts(&rxq_, pkts, 4), 1);
	ovx_pktmbuf_free(pkts[0]);
	for (ovx_mbuf *m : taken)
		ovx_pktmbuf_free(m);
}

// The bulk path scans done descriptors into a stage, refills the ring by whole blocks and hands
// packets out of the stage. The scan can therefore run ahead of what the caller has received.
TEST_F(I40eBurst, BulkReceiveScansStagesAndRefills)
{
	make_rxq(128, 32, 0);
	for (unsigned i = 0; i < 40; i++)
		wb(i, 100 + i, true, 26);
	ovx_mbuf *pkts[64];
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 40), 40) << "32 then 8";
	for (unsigned i = 0; i < 40; i++) {
		EXPECT_EQ(pkts[i]->pkt_len, 100u + i);
		EXPECT_EQ(pkts[i]->packet_type, 0x191u);
		ovx_pktmbuf_free(pkts[i]);
	}
	EXPECT_EQ(rxq_.rx_next, 40);
	EXPECT_EQ(rx_tail_, 31u) << "one block refilled, the tail at the old trigger";
	// The scan passed the trigger at 31, so block 0 to 31 is refilled, the tail is set to 31 and
	// the trigger moves to 31 + 32 = 63. Descriptors 32 to 39 wait for the next block.
	EXPECT_EQ(rxq_.refill_trigger, 63);
	for (unsigned i = 0; i < 32; i++)
		EXPECT_NE(rx_sw_[i], nullptr);

	/* 5 done: all 5 staged, handed out over calls. */
	for (unsigned i = 40; i < 45; i++)
		wb(i, 70);
	EXPECT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 2), 2);
	// Five were scanned and two asked for, so three wait in the stage while the ring position is
	// already at 45.
	EXPECT_EQ(rxq_.stage_count, 3);
	EXPECT_EQ(rxq_.rx_next, 45);
	EXPECT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts + 2, 8), 3) << "the rest of the stage first";
	EXPECT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts + 5, 8), 0);
	for (unsigned i = 0; i < 5; i++)
		ovx_pktmbuf_free(pkts[i]);
	EXPECT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 0), 0);
}

// Near the ring's end the look-ahead reaches into the spare descriptors. They must end the scan
// without the dummy buffer coming out as a packet.
TEST_F(I40eBurst, BulkReceiveWrapsThroughTheSpareDescriptors)
{
	make_rxq(64, 32, 4);
	ovx_mbuf *pkts[64];
	for (unsigned i = 0; i < 60; i++)
		wb(i, 64);
	// Moves the position to 60 and refills block 0 to 31 on the way, so descriptors 0 to 2 can be
	// written back again below.
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 60), 60);
	for (unsigned i = 0; i < 60; i++)
		ovx_pktmbuf_free(pkts[i]);
	/* 4 at the end, a short one among them, then 3 at the start. */
	for (unsigned i = 60; i < 64; i++)
		wb(i, i == 62 ? 3 : 64);
	for (unsigned i = 0; i < 3; i++)
		wb(i, 64);
	// Four descriptors are left before the end and the one with 3 bytes is shorter than the CRC,
	// which leaves three packets. The position wraps to 0, and the next call goes on from there.
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 32), 3) << "the scan stops at the ring's end";
	EXPECT_EQ(rxq_.rx_next, 0);
	EXPECT_EQ(rxq_.rx_errors, 1u);
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts + 3, 32), 3);
	for (unsigned i = 0; i < 6; i++) {
		EXPECT_EQ(pkts[i]->pkt_len, 60u);
		EXPECT_NE(pkts[i], &rxq_.dummy_mbuf);
		ovx_pktmbuf_free(pkts[i]);
	}
}

// Packets have to come out in ring order. Descriptor 3 is done but lies behind an unfinished one,
// so taking it would deliver out of order or hand out a buffer the device still writes to.
TEST_F(I40eBurst, BulkReceiveTakesOnlyTheRunOfDoneDescriptors)
{
	make_rxq(64, 32, 0);
	/* A device that finished 0, 1 and 3 but not 2 yet. */
	wb(0, 60);
	wb(1, 61);
	wb(3, 63);
	ovx_mbuf *pkts[8];
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 8), 2);
	EXPECT_EQ(pkts[0]->pkt_len, 60u);
	EXPECT_EQ(pkts[1]->pkt_len, 61u);
	EXPECT_EQ(rxq_.rx_next, 2);
	wb(2, 62);
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts + 2, 8), 2);
	EXPECT_EQ(pkts[2]->pkt_len, 62u);
	EXPECT_EQ(pkts[3]->pkt_len, 63u);
	for (unsigned i = 0; i < 4; i++)
		ovx_pktmbuf_free(pkts[i]);
}

// The scan takes buffers out of their slots before the refill is tried. If the refill fails, those
// buffers must go back, or the ring would keep empty slots the device has addresses for.
TEST_F(I40eBurst, BulkRefillFailureUndoesTheScan)
{
	make_rxq(64, 32, 0);
	std::vector<ovx_mbuf *> taken;
	while (ovx_mbuf *m = ovx_pktmbuf_alloc(pool_))
		taken.push_back(m);
	for (unsigned i = 0; i < 40; i++)
		wb(i, 60);
	ovx_mbuf *pkts[32];
	EXPECT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 32), 0);
	// The bulk path asks for a block at once, so one failure counts 32 buffers; the single path
	// counts 1.
	EXPECT_EQ(alloc_failed(), 32u);
	EXPECT_EQ(rxq_.rx_next, 0);
	EXPECT_EQ(rxq_.stage_count, 0);
	for (unsigned i = 0; i < 32; i++)
		EXPECT_NE(rx_sw_[i], nullptr) << "buffer back in slot " << i;
	for (ovx_mbuf *m : taken)
		ovx_pktmbuf_free(m);
	// The undo leaves the write-backs as they were, so the same packets arrive once the pool has
	// buffers.
	ASSERT_EQ(i40e_recv_pkts_bulk_alloc(&rxq_, pkts, 32), 32);
	for (unsigned i = 0; i < 32; i++)
		ovx_pktmbuf_free(pkts[i]);
}

// A frame may be spread over several buffers, and its end may come in a later burst. Until then
// the queue record keeps the chain in first_seg and last_seg.
TEST_F(I40eBurst, ScatteredReceiveChainsAndTrimsTheCrc)
{
	make_rxq(64, 32, 0);
	ovx_mbuf *pkts[8];
	/* A 1,518-byte frame in 1,024-byte buffers, its end arriving in a later call. */
	wb(0, 1024, false);
	EXPECT_EQ(i40e_recv_scattered_pkts(&rxq_, pkts, 8), 0);
	ASSERT_NE(rxq_.first_seg, nullptr);
	wb(1, 494, true, 26);
	ASSERT_EQ(i40e_recv_scattered_pkts(&rxq_, pkts, 8), 1);
	EXPECT_EQ(pkts[0]->nb_segs, 2);
	EXPECT_EQ(pkts[0]->pkt_len, 1518u);
	EXPECT_EQ(pkts[0]->data_len, 1024);
	ASSERT_NE(pkts[0]->next, nullptr);
	EXPECT_EQ(pkts[0]->next->data_len, 494);
	EXPECT_EQ(pkts[0]->next->next, nullptr);
	// The first buffer was written with type 1 and the last with type 26, so the packet type is
	// taken from the write-back that ends the packet.
	EXPECT_EQ(pkts[0]->packet_type, 0x191u);
	EXPECT_EQ(rxq_.first_seg, nullptr);
	ovx_pktmbuf_free(pkts[0]);
}

// The 4 CRC bytes are cut from the end of the chain, and they may be split over its last two
// buffers. Descriptors 0 and 1 give 1024 + 2 - 4 = 1022 bytes in one buffer; 2 and 3 give 1024 +
// 10 - 4 = 1030 bytes in two.
TEST_F(I40eBurst, ScatteredCrcAtTheEndsOfBuffers)
{
	make_rxq(64, 32, 4);
	ovx_mbuf *pkts[8];
	/* Last buffer holds 2 CRC bytes: freed, the one before loses 2. */
	wb(0, 1024, false);
	wb(1, 2, true);
	/* Last buffer holds 10 bytes: it loses 4. */
	wb(2, 1024, false);
	wb(3, 10, true);
	/* A lone buffer with only CRC bytes, and chains too short for a CRC: dropped. */
	wb(4, 3, true);
	wb(5, 1, false);
	wb(6, 2, true);
	/* A middle buffer too short to take what the last one lacks. */
	wb(7, 1024, false);
	wb(8, 1, false);
	// The last buffer has 1 of the 4 CRC bytes, so 3 would have to come from the one before, which
	// holds 1. The whole chain is dropped.
	wb(9, 1, true);
	wb(10, 64, true);
	ASSERT_EQ(i40e_recv_scattered_pkts(&rxq_, pkts, 8), 3);
	EXPECT_EQ(pkts[0]->nb_segs, 1);
	EXPECT_EQ(pkts[0]->pkt_len, 1022u);
	EXPECT_EQ(pkts[0]->data_len, 1022);
	EXPECT_EQ(pkts[0]->next, nullptr);
	EXPECT_EQ(pkts[1]->nb_segs, 2);
	EXPECT_EQ(pkts[1]->pkt_len, 1030u);
	EXPECT_EQ(pkts[1]->next->data_len, 6);
	EXPECT_EQ(pkts[2]->pkt_len, 60u);
	EXPECT_EQ(pkts[2]->nb_segs, 1);
	// Counted by frame and not by buffer: descriptor 4, the chain 5 to 6 and the chain 7 to 9.
	EXPECT_EQ(rxq_.rx_errors, 3u);
	for (unsigned i = 0; i < 3; i++)
		ovx_pktmbuf_free(pkts[i]);
}

TEST_F(I40eBurst, ReceiveDescriptorQueries)
{
	make_rxq(64, 32, 0);
	for (unsigned i = 0; i < 9; i++)
		wb(i, 60);
	// The count call finds its queue through the device, so the record is put into the device's
	// array for it. The old array is restored right after, as this one lives on the stack.
	void *queues[1] = {&rxq_};
	void **saved = dev_->data->rx_queues;
	dev_->data->rx_queues = queues;
	// The count looks at descriptors 0, 4, 8 and 12 and stops at the first that is not done. With
	// 9 done it stops at 12, so the result may be up to 3 too high.
	EXPECT_EQ(i40e_dev_rx_queue_count(dev_, 0), 12u) << "counted in steps of 4";
	dev_->data->rx_queues = saved;
	EXPECT_EQ(i40e_dev_rx_descriptor_done(&rxq_, 8), 1);
	EXPECT_EQ(i40e_dev_rx_descriptor_done(&rxq_, 9), 0);
	EXPECT_EQ(i40e_dev_rx_descriptor_done(&rxq_, 64), 0);
	// The 10 held descriptors are the ones just behind the position, offsets 54 to 63. Offset 59
	// is among them and reads 2; offset 0 is done and reads 1; offset 9 is still with the device
	// and reads 0.
	rxq_.rx_held = 10;
	EXPECT_EQ(i40e_dev_rx_descriptor_status(&rxq_, 64 - 5), 2);
	EXPECT_EQ(i40e_dev_rx_descriptor_status(&rxq_, 0), 1);
	EXPECT_EQ(i40e_dev_rx_descriptor_status(&rxq_, 9), 0);
	EXPECT_EQ(i40e_dev_rx_descriptor_status(&rxq_, 64), -EINVAL);

	// The supported types depend on the receive function in use, and without one the answer is
	// null.
	dev_->rx_burst = i40e_recv_pkts_bulk_alloc;
	const uint32_t *types = i40e_dev_supported_ptypes_get(dev_);
	ASSERT_NE(types, nullptr);
	unsigned n = 0;
	while (types[n] != 0)
		EXPECT_NE(types[n++], OVX_PTYPE_L2_ETHER_NSH);
	EXPECT_EQ(n, 24u);
	dev_->rx_burst = nullptr;
	EXPECT_EQ(i40e_dev_supported_ptypes_get(dev_), nullptr);
}

/* A device writing nonsense: any length, end of packet or not, any type,
 * flags and tags. Nothing read or handed out may leave a buffer, and every
 * buffer is back in the pool at the end (the fixture checks). */
/* The receive paths on the pre-filled rings the benchmark uses, each ring
 * and buffer its own heap block (the sanitizer lane sees any access past
 * one); the device's write-backs come from the model's codec or, for the
 * faults, raw. */
class I40eRingChaos : public I40eBurst {
protected:
	void TearDown() override
	{
		// The order matters: the staged and chained packets are found through the record, so they
		// go first, then the rings. The record is cleared last, which keeps the base class from
		// freeing the same buffers through it.
		if (rings_ != nullptr) {
			i40e_test::release_rxq_extras(rxq_);
			rings_->release(sizeof(i40e_tx_entry));
			memset(static_cast<void *>(&rxq_), 0, sizeof(rxq_));
			rings_.reset();
		}
		I40eBurst::TearDown();
	}
	void bind(uint16_t nb, uint8_t crc)
	{
		// A second bind must empty the first ring before building the next one, or its buffers
		// would stay out of the pool.
		if (rings_ != nullptr) {
			i40e_test::release_rxq_extras(rxq_);
			rings_->release(sizeof(i40e_tx_entry));
		}
		rings_.reset();
		rings_ = std::make_unique<test_i40e_rings>(pool_, nb, 64, sizeof(i40e_tx_entry));
		i40e_test::bind_rxq(rxq_, *rings_, pool_, ptype_map_, 32, crc, dev_->data->port_id);
		// The lengths in the fault table and the chaos loop are chosen around this value.
		rxq_.buf_len = 2048;
	}
	/* The device writes back what the codec makes of `w`. */
	bool device(const D::I40eRxWb &w)
	{
		// The four quadwords of a 32-byte descriptor. Quadword 1 holds length, type and the done
		// bit, and is the first argument of the raw call.
		uint64_t d[4] = {};
		D::write_rx(d, w);
		return rings_->complete_rx_raw(d[1], d[0], d[2], d[3]);
	}
	std::unique_ptr<test_i40e_rings> rings_;
};

using Fn = uint16_t (*)(void *, ovx_mbuf **, uint16_t);
// The three receive functions share one signature, so every check runs on each of them.
const struct {
	const char *name;
	Fn fn;
} rx_paths[] = {{"single", i40e_recv_pkts}, {"bulk", i40e_recv_pkts_bulk_alloc}, {"scattered", i40e_recv_scattered_pkts}};

// For random write-backs the test does not predict which packets arrive. It checks what must hold
// for any of them: each segment stays in its buffer, lengths and segment counts add up, and the
// dummy buffer is not handed out.
TEST_F(I40eRingChaos, ChaoticWriteBacksStayInsideBuffers)
{
	for (const auto &path : rx_paths) {
		for (uint8_t crc : {uint8_t(0), uint8_t(4)}) {
			SCOPED_TRACE(testing::Message() << path.name << ", CRC " << unsigned(crc));
			bind(64, crc);
			// A fixed seed makes every run the same, so a failure can be repeated. The low bits of
			// such a generator repeat quickly, which is why they are shifted out.
			uint32_t seed = 12345u + crc;
			auto rnd = [&seed] {
				seed = seed * 1103515245u + 12345u;
				return seed >> 8;
			};
			for (unsigned round = 0; round < 200; round++) {
				const unsigned n = rnd() % 24;
				for (unsigned i = 0; i < n; i++) {
					D::I40eRxWb w;
					// One in four lengths comes from the whole 14-bit range, the others from just
					// around the buffer size, so both wild values and near misses of 2,048 occur.
					w.len = rnd() % 4 == 0 ? rnd() % 0x4000 : rnd() % 2100;
					w.eop = rnd() % 4 != 0;
					w.ptype = uint8_t(rnd());
					w.tag1 = rnd() & 1;
					w.tag2 = rnd() & 1;
					w.rss = rnd() & 1;
					w.fd_match = rnd() & 1;
					w.flexbh = rnd() % 4;
					w.flexbl = rnd() % 4;
					w.ipe = rnd() & 1;
					// The ring has no posted descriptor left; the burst below has to make room
					// first.
					if (!device(w))
						break;
				}
				ovx_mbuf *pkts[32];
				// Asks for 0 to 32 packets, which is as many as the array holds.
				const uint16_t got = path.fn(&rxq_, pkts, uint16_t(rnd() % 33));
				for (uint16_t i = 0; i < got; i++) {
					uint32_t sum = 0;
					unsigned segs = 0;
					for (const ovx_mbuf *s = pkts[i]; s != nullptr; s = s->next, segs++) {
						EXPECT_LE(s->data_off + s->data_len, s->buf_len);
						sum += s->data_len;
					}
					EXPECT_EQ(sum, pkts[i]->pkt_len);
					EXPECT_EQ(segs, pkts[i]->nb_segs);
					EXPECT_NE(pkts[i], &rxq_.dummy_mbuf);
					ovx_pktmbuf_free(pkts[i]);
				}
			}
		}
	}
}

/* A faulty write-back between two good frames: the good ones arrive, the
 * fault is dropped and counted as a receive error (or, for a packet type
 * the table does not know, delivered as an unknown type), and every
 * buffer comes back. */
TEST_F(I40eRingChaos, FaultTableDroppedAndCounted)
{
	using R = test_i40e_rings;
	// One fault: the descriptors to write, the errors it must count and the packets that still
	// come out. The rows marked scattered_only spread a frame over buffers, which the other two
	// paths do not take.
	struct Fault {
		const char *name;
		uint8_t crc;
		std::vector<uint64_t> q1; /* the faulty descriptors, in order */
		uint64_t errors;          /* receive errors counted */
		bool scattered_only;
		unsigned extra; /* packets that still come out of it */
	};
	auto q1 = [](unsigned len, bool eop, uint8_t ptype = 24) {
		return R::rx_len.put(len) | R::rx_eop.put(eop) | R::rx_ptype.put(ptype);
	};
	const std::vector<Fault> faults = {
		{"length below the check sequence", 4, {q1(2, true)}, 1, false, 0},
		{"only the check sequence", 4, {q1(4, true)}, 1, false, 0},
		{"length past the buffer", 0, {q1(4000, true)}, 1, false, 0},
		{"length past the buffer, with the CRC kept", 4, {q1(0x3FFF, true)}, 1, false, 0},
		{"unknown packet type", 0, {q1(60, true, 200)}, 0, false, 1},
		{"chain of check-sequence bytes only", 4, {q1(2, false), q1(2, true)}, 1, true, 0},
		/* The chain goes with the buffer past its room; its end is a frame of its own. */
		{"chain whose middle is past its buffer", 0, {q1(2048, false), q1(3000, false), q1(60, true)}, 1, true, 1},
		/* Past the longest frame (3 buffers here) the chain is dropped; the rest starts anew. */
		{"end of packet never set", 0, std::vector<uint64_t>(8, q1(2048, false)), 2, true, 0},
	};
	for (const auto &path : rx_paths) {
		const bool scattered = path.fn == i40e_recv_scattered_pkts;
		for (const Fault &f : faults) {
			if (f.scattered_only && !scattered)
				continue;
			SCOPED_TRACE(testing::Message() << path.name << ": " << f.name);
			bind(64, f.crc);
			/* The scattered path takes frames up to 4 buffers long here. */
			rxq_.max_pkt_len = 3 * 2048;
			// The frame is written with its CRC length added, so the packet is 60 bytes long with
			// and without the CRC.
			const uint64_t good = q1(60 + f.crc, true, 24);
			ASSERT_TRUE(rings_->complete_rx_raw(good));
			for (uint64_t d : f.q1)
				ASSERT_TRUE(rings_->complete_rx_raw(d));
			ASSERT_TRUE(rings_->complete_rx_raw(good));
			ovx_mbuf *pkts[32];
			uint16_t got = 0;
			// One call need not return everything that is done, so a few calls collect the rest.
			// Each gets the room that is left in the array.
			for (unsigned call = 0; call < 4; call++)
				got = uint16_t(got + path.fn(&rxq_, pkts + got, uint16_t(32 - got)));
			EXPECT_EQ(got, 2 + f.extra);
			for (uint16_t i = 0; i < got; i++)
				EXPECT_EQ(pkts[i]->pkt_len, 60u) << i;
			// With three packets the middle one comes from the fault. A single descriptor means
			// the unknown type, which reads 0; otherwise it is the end of the broken chain, an
			// IPv4 UDP frame of its own.
			if (got == 3) {
				EXPECT_EQ(pkts[1]->packet_type, f.q1.size() == 1 ? 0u : 0x291u);
			}
			// Binding clears the record, so the count belongs to this fault alone. Eight buffers
			// without an end give 2 because the chain passes the limit of 6,144 bytes at every
			// fourth buffer.
			EXPECT_EQ(rxq_.rx_errors, f.errors);
			EXPECT_EQ(rxq_.first_seg, nullptr) << "no chain left half-built";
			for (uint16_t i = 0; i < got; i++)
				ovx_pktmbuf_free(pkts[i]);
		}
	}
}

/* ---- transmit ---- */

TEST_F(I40eBurst, FullTransmitChecksumAndTagWithoutContext)
{
	make_txq(64, 32, 32);
	ovx_mbuf *m = packet(3, 100);
	m->ol_flags = PKT_TX_VLAN_PKT | PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	m->vlan_tci = 0x0123;
	m->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
	ASSERT_EQ(i40e_xmit_pkts(&txq_, &m, 1), 1);
	// One descriptor for each segment. A single tag and plain checksums fit into the data
	// descriptors, so no context is needed.
	EXPECT_EQ(tx_tail_, 3u);
	EXPECT_EQ(txq_.free_count, 63 - 3);
	const ovx_mbuf *seg = m;
	for (unsigned i = 0; i < 3; i++, seg = seg->next) {
		SCOPED_TRACE(i);
		const D::I40eTxData d = D::decode_tx_data(txd(i));
		EXPECT_EQ(d.dtype, D::DTYPE_DATA);
		EXPECT_EQ(d.cmd & ~(D::CMD_EOP | D::CMD_RS), 0x4u | 0x8u | 0x60u | 0x100u);
		EXPECT_EQ((d.cmd & D::CMD_EOP) != 0, i == 2);
		// Three descriptors are below the threshold of 32, so no status is requested yet.
		EXPECT_EQ(d.cmd & D::CMD_RS, 0u);
		// The MAC length is in units of 2 bytes and the others in units of 4: 14 / 2 = 7 and 20 /
		// 4 = 5.
		EXPECT_EQ(d.maclen, 7u);
		EXPECT_EQ(d.iplen, 5u);
		EXPECT_EQ(d.l4len, 5u);
		EXPECT_EQ(d.size, 100u);
		EXPECT_EQ(d.l2tag1, 0x0123);
		EXPECT_EQ(d.addr, seg->buf_iova + seg->data_off);
		// Every entry names the packet's last descriptor, since the packet is finished when that
		// one is.
		EXPECT_EQ(tx_sw_[i].last_id, 2);
	}
}

// Some requests need a context descriptor in front of the data. The four packets take 2 + 2 + 3 +
// 2 = 9 descriptors: QinQ at 0, bare context at 2, segmentation at 4, tunnel at 7.
TEST_F(I40eBurst, FullTransmitContextDescriptors)
{
	make_txq(64, 32, 32);
	struct Case {
		const char *what;
		uint64_t flags;
		uint64_t tx_offload;
		unsigned want_l4t;
	};
	ovx_mbuf *qinq = packet(1, 200);
	qinq->ol_flags = PKT_TX_QINQ_PKT | PKT_TX_IPV4;
	qinq->vlan_tci = 0x0064;
	qinq->vlan_tci_outer = 0x00C8;
	ovx_mbuf *tso0 = packet(1, 200);
	tso0->ol_flags = PKT_TX_TCP_SEG | PKT_TX_IPV4;
	tso0->tx_offload = ovx_mbuf_tx_offload(14, 20, 0, 1000, 0, 0);
	ovx_mbuf *tso = packet(2, 1000);
	tso->ol_flags = PKT_TX_TCP_SEG | PKT_TX_IPV4 | PKT_TX_IP_CKSUM;
	tso->tx_offload = ovx_mbuf_tx_offload(14, 20, 32, 1400, 0, 0);
	ovx_mbuf *vxlan = packet(1, 200);
	vxlan->ol_flags = PKT_TX_TUNNEL_VXLAN | PKT_TX_OUTER_IP_CKSUM | PKT_TX_OUTER_IPV4 | PKT_TX_IPV4 |
			  PKT_TX_UDP_CKSUM;
	// The L2 length of a tunnel packet covers everything between the outer IP header and the inner
	// one: 30 bytes. The last two values are the outer IP and outer Ethernet lengths.
	vxlan->tx_offload = ovx_mbuf_tx_offload(30, 20, 8, 0, 20, 14);
	ovx_mbuf *pkts[] = {qinq, tso0, tso, vxlan};
	ASSERT_EQ(i40e_xmit_pkts(&txq_, pkts, 4), 4);
	EXPECT_EQ(tx_tail_, 9u);

	/* QinQ: context with the outer tag, data with the inner. */
	D::I40eTxCtx c = D::decode_tx_ctx(txd(0));
	EXPECT_EQ(c.dtype, D::DTYPE_CONTEXT);
	EXPECT_TRUE(c.il2tag2);
	EXPECT_FALSE(c.tso);
	EXPECT_EQ(c.l2tag2, 0x00C8);
	D::I40eTxData d = D::decode_tx_data(txd(1));
	EXPECT_EQ(d.l2tag1, 0x0064);
	EXPECT_TRUE(d.cmd & D::CMD_IL2TAG1);
	EXPECT_EQ(tx_sw_[0].mbuf, nullptr) << "a context holds no buffer";
	EXPECT_EQ(tx_sw_[0].last_id, 1);

	/* Segmentation without an L4 length: a bare context. */
	EXPECT_EQ(txq_.tx_ring[2].cmd_type_offset_bsz, D::DTYPE_CONTEXT);
	EXPECT_EQ(txq_.tx_ring[2].buffer_addr, 0u);

	/* Segmentation: payload length and MSS in the context, TCP in the data. */
	c = D::decode_tx_ctx(txd(4));
	EXPECT_TRUE(c.tso);
	// The payload without its headers: 2000 - 14 - 20 - 32 = 1934.
	EXPECT_EQ(c.tso_len, 2000u - 14 - 20 - 32);
	EXPECT_EQ(c.mss, 1400u);
	d = D::decode_tx_data(txd(5));
	EXPECT_EQ(d.l4t(), D::L4T_TCP);
	// 32 bytes of TCP header with options are 8 units of 4.
	EXPECT_EQ(d.l4len, 8u);
	EXPECT_EQ(d.iipt(), D::IIPT_IPV4_CSUM);
	EXPECT_EQ(tx_sw_[4].last_id, 6);

	/* A tunnel: outer IP and tunnel lengths in the context, the outer L2 as MAC length. */
	c = D::decode_tx_ctx(txd(7));
	EXPECT_EQ(c.eipt, D::EIPT_IPV4);
	EXPECT_EQ(c.eiplen, 5u);
	EXPECT_EQ(c.l4tunt, D::TUNT_UDP);
	// The tunnel length is in units of 2 bytes, so 30 gives 15.
	EXPECT_EQ(c.l4tunlen, 15u);
	d = D::decode_tx_data(txd(8));
	EXPECT_EQ(d.maclen, 7u);
	EXPECT_EQ(d.l4t(), D::L4T_UDP);
	EXPECT_EQ(d.l4len, 2u);
	EXPECT_TRUE(d.cmd & D::CMD_EOP);

	/* The device reads the four packets as such: one tunnel among them,
	 * segmentation only where the context asked for it. */
	D::I40eTxCodec dev;
	unsigned frames = 0, segmented = 0;
	// The codec carries a context over to the data descriptors behind it, so the ring has to be
	// decoded in order from the start.
	for (unsigned i = 0; i < 9; i++) {
		ovx::model::TxSlot slot;
		dev.tx_decode(txd(i), &slot);
		ASSERT_NE(slot.kind, ovx::model::TxSlot::not_ready) << i;
		if (slot.kind == ovx::model::TxSlot::data && slot.eop)
			frames++;
		if (slot.kind == ovx::model::TxSlot::data && slot.tso)
			segmented++;
	}
	EXPECT_EQ(frames, 4u);
	EXPECT_EQ(segmented, 2u) << "both data descriptors of the segmented packet, not the bare context's";
	EXPECT_EQ(dev.tunnels(), 1u);
}

TEST_F(I40eBurst, FullTransmitReportsStatusEveryThresholdAndReclaims)
{
	make_txq(64, 32, 32);
	std::vector<ovx_mbuf *> first(32);
	for (auto &m : first)
		m = packet();
	ASSERT_EQ(i40e_xmit_pkts(&txq_, first.data(), 32), 32);
	// The request sits on descriptor 31 alone, the one that brings the count since the last
	// request to 32.
	for (unsigned i = 0; i < 32; i++)
		EXPECT_EQ((D::decode_tx_data(txd(i)).cmd & D::CMD_RS) != 0, i == 31) << i;
	EXPECT_EQ(txq_.used_since_rs, 0);
	EXPECT_EQ(txq_.free_count, 31);

	/* The device completes the block; the next burst, below the free
	 * threshold, reclaims it. */
	D::I40eTxCodec dev;
	for (unsigned i = 0; i < 32; i++)
		dev.tx_done(txd(i));
	std::vector<ovx_mbuf *> more(31);
	for (auto &m : more)
		m = packet();
	ASSERT_EQ(i40e_xmit_pkts(&txq_, more.data(), 31), 31);
	EXPECT_EQ(txq_.last_cleaned, 31) << "the block up to the first RS descriptor";
	// 31 were free, the reclaimed block adds 32 and the burst takes 31, which leaves 32.
	EXPECT_EQ(txq_.free_count, 31 + 32 - 31);
	/* A ring full of unfinished work: the next packet stays with the caller. */
	ovx_mbuf *m = packet();
	EXPECT_EQ(i40e_xmit_pkts(&txq_, &m, 1), 1);
	ovx_mbuf *big = packet(64);
	// A packet of 64 descriptors cannot fit where at most 63 are free. The call sends nothing and
	// the caller still owns the packet.
	EXPECT_EQ(i40e_xmit_pkts(&txq_, &big, 1), 0) << "more segments than the ring holds";
	ovx_pktmbuf_free(big);
	EXPECT_EQ(i40e_dev_tx_descriptor_status(&txq_, 64), -EINVAL);
	EXPECT_EQ(i40e_dev_tx_descriptor_status(&txq_, 0), 0) << "the next RS descriptor is not done";
}

TEST_F(I40eBurst, SimpleAndVectorTransmitWrapAndSetStatus)
{
	using Fn = uint16_t (*)(void *, ovx_mbuf **, uint16_t);
	const struct {
		const char *name;
		Fn fn;
	} paths[] = {{"simple", i40e_xmit_pkts_simple}, {"vector", i40e_xmit_pkts_vec}};
	for (const auto &path : paths) {
		SCOPED_TRACE(path.name);
		// The second pass builds a new queue over the same members, so the first pass's buffers
		// and memory are given back by hand. On the first pass there is nothing to free.
		if (txq_.sw_ring != nullptr)
			for (unsigned i = 0; i < txq_.nb_tx_desc; i++)
				if (txq_.sw_ring[i].mbuf != nullptr)
					ovx_pktmbuf_free_seg(txq_.sw_ring[i].mbuf);
		free(tx_mem_);
		free(tx_sw_);
		make_txq(64, 32, 32);
		// Starts two descriptors before the ring's end, so five packets land in 62, 63, 0, 1 and
		// 2.
		txq_.tx_next = 62;
		txq_.next_rs = 63;
		std::vector<ovx_mbuf *> pkts(5);
		for (auto &m : pkts)
			m = packet(1, 60);
		ASSERT_EQ(path.fn(&txq_, pkts.data(), 5), 5);
		EXPECT_EQ(txq_.tx_next, 3);
		EXPECT_EQ(tx_tail_, 3u);
		EXPECT_EQ(txq_.free_count, 63 - 5);
		const unsigned at[5] = {62, 63, 0, 1, 2};
		for (unsigned i = 0; i < 5; i++) {
			const D::I40eTxData d = D::decode_tx_data(txd(at[i]));
			EXPECT_EQ(d.cmd & ~D::CMD_RS, D::CMD_EOP | D::CMD_ICRC);
			EXPECT_EQ((d.cmd & D::CMD_RS) != 0, at[i] == 63) << at[i];
			EXPECT_EQ(d.size, 60u);
			EXPECT_EQ(tx_sw_[at[i]].mbuf, pkts[i]);
		}
		// After the wrap the next request goes back to the end of the first block, 32 - 1 = 31.
		EXPECT_EQ(txq_.next_rs, 31);
	}
}

TEST_F(I40eBurst, SimpleTransmitFreesCompletedBlocks)
{
	make_txq(64, 32, 32);
	std::vector<ovx_mbuf *> pkts(40);
	for (auto &m : pkts)
		m = packet();
	ASSERT_EQ(i40e_xmit_pkts_simple(&txq_, pkts.data(), 40), 40);
	EXPECT_TRUE(D::decode_tx_data(txd(31)).cmd & D::CMD_RS);
	D::I40eTxCodec dev;
	for (unsigned i = 0; i < 40; i++)
		dev.tx_done(txd(i));
	std::vector<ovx_mbuf *> again(8);
	for (auto &m : again)
		m = packet();
	// Taken after the new packets were allocated, so the difference measures the buffers the burst
	// frees and nothing else.
	const unsigned before = ovx_mempool_avail_count(pool_);
	ASSERT_EQ(i40e_xmit_pkts_simple(&txq_, again.data(), 8), 8);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), before + 32) << "one block of buffers back";
	// 23 were free, below the threshold of 32. Of the 40 finished descriptors the block 0 to 31
	// comes back; 32 to 39 belong to a block that is not full yet.
	EXPECT_EQ(txq_.free_count, 63 - 40 + 32 - 8);
	EXPECT_EQ(txq_.next_dd, 63);
	for (unsigned i = 0; i < 32; i++)
		EXPECT_EQ(tx_sw_[i].mbuf, nullptr);
}

/* The vector transmit leaves its entries set after a reclaim: a stopped
 * queue gives back only the span from the oldest unreclaimed block on. */
void release_vec_entries(i40e_tx_queue &q)
{
	// next_dd is the end of the oldest block not reclaimed, so its start is rs_thresh - 1 before
	// it: 63 - 31 = 32. The entries before that still point to buffers the pool has back, and
	// freeing those would be a double free.
	unsigned i = unsigned(q.next_dd - (q.tx_rs_thresh - 1));
	for (; i != q.tx_next; i = (i + 1) % q.nb_tx_desc) {
		ovx_pktmbuf_free_seg(q.sw_ring[i].mbuf);
		q.sw_ring[i].mbuf = nullptr;
	}
	// Also clears the stale pointers, so TearDown finds no entry to free.
	for (unsigned k = 0; k < q.nb_tx_desc; k++)
		q.sw_ring[k].mbuf = nullptr;
}

TEST_F(I40eBurst, VectorTransmitCutsPiecesWrapsAndReclaims)
{
	make_txq(128, 32, 32);
	std::vector<ovx_mbuf *> pkts(70);
	for (auto &m : pkts)
		m = packet(1, 60);
	EXPECT_EQ(i40e_xmit_pkts_vec(&txq_, pkts.data(), 0), 0);
	ASSERT_EQ(i40e_xmit_pkts_vec(&txq_, pkts.data(), 70), 70) << "pieces of 32, 32 and 6";
	EXPECT_EQ(txq_.tx_next, 70);
	EXPECT_EQ(tx_tail_, 70u);
	for (unsigned i = 0; i < 70; i++) {
		const D::I40eTxData d = D::decode_tx_data(txd(i));
		EXPECT_EQ(d.cmd & ~D::CMD_RS, D::CMD_EOP | D::CMD_ICRC);
		// The pieces are cut at the block ends, so a request lands on the last descriptor of each
		// full block, and the last 6 packets carry none.
		EXPECT_EQ((d.cmd & D::CMD_RS) != 0, i == 31 || i == 63) << i;
		EXPECT_EQ(d.size, 60u);
		EXPECT_EQ(d.addr, pkts[i]->buf_iova + pkts[i]->data_off);
	}
	/* The device finishes the first 64; the next piece, below the free
	 * threshold, gives one block back and keeps the entries. */
	D::I40eTxCodec dev;
	for (unsigned i = 0; i < 64; i++)
		dev.tx_done(txd(i));
	// Round 0 starts with 127 - 70 = 57 free, so it does not reclaim, and leaves 31. Round 1
	// starts below the threshold of 32 and takes one block back.
	for (unsigned round = 0; round < 2; round++) {
		std::vector<ovx_mbuf *> more(26);
		for (auto &m : more)
			m = packet();
		const unsigned before = ovx_mempool_avail_count(pool_);
		ASSERT_EQ(i40e_xmit_fixed_burst_vec(&txq_, more.data(), 26), 26);
		if (round == 0) {
			EXPECT_EQ(ovx_mempool_avail_count(pool_), before) << "31 free, threshold 32: not yet";
		} else {
			EXPECT_EQ(ovx_mempool_avail_count(pool_), before + 32) << "one block back to the pool";
			EXPECT_EQ(txq_.next_dd, 63);
			EXPECT_EQ(tx_sw_[0].mbuf, pkts[0]) << "entries are not cleared";
		}
	}
	// The two rounds send 52 packets, so 127 - 70 - 52 + 32 = 37 are free.
	EXPECT_EQ(txq_.free_count, 127 - 70 - 52 + 32);
	release_vec_entries(txq_);
}

/* After the reset every descriptor reads done. With a free threshold close
 * to the ring size, a reclaim would come before the first block was sent
 * in full and count its unsent descriptors free a second time: the ring
 * would then take more packets than it holds. */
TEST_F(I40eBurst, ReclaimWaitsForABlockSentInFull)
{
	using Fn = uint16_t (*)(void *, ovx_mbuf **, uint16_t);
	const struct {
		const char *name;
		Fn fn;
	} paths[] = {{"full", i40e_xmit_pkts}, {"simple", i40e_xmit_pkts_simple}, {"vector", i40e_xmit_pkts_vec}};
	for (const auto &path : paths) {
		SCOPED_TRACE(path.name);
		// With 63 free and a threshold of 60, the fourth packet leaves 59 free. The fifth call is
		// then the first that wants to reclaim, with 4 of the 32 descriptors in the block sent.
		make_txq(64, 32, 60);
		std::vector<ovx_mbuf *> pkts(70);
		for (auto &m : pkts)
			m = packet();
		const unsigned before = ovx_mempool_avail_count(pool_);
		uint16_t sent = 0;
		for (unsigned i = 0; i < 70; i++)
			sent = uint16_t(sent + path.fn(&txq_, &pkts[i], 1));
		EXPECT_EQ(sent, 63) << "one descriptor stays free: the ring holds 63 at most";
		EXPECT_LE(txq_.free_count, 63);
		EXPECT_EQ(ovx_mempool_avail_count(pool_), before) << "nothing the device has not sent is freed";
		for (unsigned i = sent; i < 70; i++)
			ovx_pktmbuf_free(pkts[i]);
		// Nothing was reclaimed, so each pointer in the ring is a live buffer on all three paths,
		// and a plain walk is right for the vector path too.
		for (unsigned k = 0; k < 64; k++) {
			if (tx_sw_[k].mbuf != nullptr)
				ovx_pktmbuf_free_seg(tx_sw_[k].mbuf);
			tx_sw_[k].mbuf = nullptr;
		}
		free(tx_mem_);
		free(tx_sw_);
		tx_mem_ = nullptr;
		tx_sw_ = nullptr;
		// The record must not keep pointers into the freed memory for TearDown to follow.
		memset(&txq_, 0, sizeof(txq_));
	}
}

// The prepare call returns the number of leading packets that may be sent and sets the error for
// the one behind them. For checksum offload it also writes the pseudo header's sum into the
// packet, which the device completes.
TEST_F(I40eBurst, PrepareRefusesAndSeedsThePseudoHeader)
{
	make_txq(64, 32, 32);
	ovx_mbuf *pkts[3] = {packet(), packet(), packet(9, 60)};
	ovx_errno = 0;
	// The third packet has 9 segments without segmentation and is refused, so the first two count
	// as ready.
	EXPECT_EQ(i40e_prep_pkts(&txq_, pkts, 3), 2);
	EXPECT_EQ(ovx_errno, -EINVAL);
	pkts[1]->ol_flags = PKT_TX_IEEE1588_TMST;
	EXPECT_EQ(i40e_prep_pkts(&txq_, pkts, 3), 1);
	EXPECT_EQ(ovx_errno, -ENOTSUP);
	pkts[1]->ol_flags = PKT_TX_TCP_SEG | PKT_TX_IPV4;
	pkts[1]->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 255, 0, 0);
	EXPECT_EQ(i40e_prep_pkts(&txq_, pkts, 3), 1) << "MSS below 256";
	for (ovx_mbuf *m : pkts)
		ovx_pktmbuf_free(m);

	/* IPv4 UDP, with and without options: the header checksum zeroed and
	 * the seed such that the model's checksum insertion completes a valid
	 * UDP checksum. */
	const uint8_t a[4] = {10, 0, 0, 1}, b[4] = {192, 168, 7, 9};
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 1};
	for (uint8_t opts : {uint8_t(0), uint8_t(2)}) {
		SCOPED_TRACE(testing::Message() << unsigned(opts) << " option words");
		test_frame f;
		f.eth(0x0800, mac, mac).ipv4_hdr(17, a, b, opts).udp_ports(1234, 4321).bytes(37, 0xA5).finish(true, false);
		// Two option words make the IP header 28 bytes, so the UDP header has to be found through
		// the given length and not at a fixed place.
		const unsigned l3 = 20u + 4u * opts;
		ovx_mbuf *m = packet(f.b);
		m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
		m->tx_offload = ovx_mbuf_tx_offload(14, l3, 8, 0, 0, 0);
		ASSERT_EQ(i40e_prep_pkts(&txq_, &m, 1), 1);
		uint8_t *p = ovx_pktmbuf_mtod(m, uint8_t *);
		// Bytes 10 and 11 of the IP header are its checksum. The device sums over them, so they
		// have to be 0.
		EXPECT_EQ(p[14 + 10], 0);
		EXPECT_EQ(p[14 + 11], 0);
		ovx::model::Frame out(p, p + m->data_len);
		// Plays the device: sums from the UDP header to the end and stores the result in the
		// checksum field, 6 bytes into it. The result is right only if the seed was.
		ASSERT_TRUE(ovx::model::insert_checksum(out, 14 + l3, 14 + l3 + 6, 0));
		const auto fi = ovx::model::parse_frame(out);
		ASSERT_TRUE(fi.udp);
		EXPECT_TRUE(ovx::model::l4_checksum_ok(out, fi));
		ovx_pktmbuf_free(m);
	}

	/* Headers that leave the first segment are refused, not read past. */
	ovx_mbuf *shortm = packet(1, 30);
	shortm->ol_flags = PKT_TX_IPV4 | PKT_TX_TCP_CKSUM;
	// The lengths add up to 54 bytes of headers while the segment holds 30.
	shortm->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
	EXPECT_EQ(i40e_prep_pkts(&txq_, &shortm, 1), 0);
	EXPECT_EQ(ovx_errno, -EINVAL);
	ovx_pktmbuf_free(shortm);
}

/* ---- through the model's packet engines ---- */

/* Rings and every buffer the pool hands out, reachable by the model's DMA. */
class I40eEngine : public I40eBurst {
protected:
	/* Without hugepages a buffer has no IO address: give it its own. */
	void window(ovx_mbuf *m)
	{
		// The buffer's own address serves as its IO address, so the model's DMA resolves what the
		// descriptors carry back to this memory.
		m->buf_iova = uint64_t(uintptr_t(m->buf_addr));
		dma_.add_window(m->buf_addr, m->buf_len, m->buf_iova);
	}
	/* An IPv4 TCP frame with `payload` bytes, checksums not yet filled. */
	static std::vector<uint8_t> tcp_frame(size_t payload)
	{
		const uint8_t a[4] = {10, 1, 0, 1}, b[4] = {10, 2, 0, 2};
		const uint8_t dst[6] = {2, 0, 0, 0, 0, 2}, src[6] = {2, 0, 0, 0, 0, 1};
		test_frame f;
		f.eth(0x0800, dst, src).ipv4_hdr(6, a, b).tcp().finish(false, false);
		// A counting pattern makes a misplaced or missing piece show in a comparison.
		for (size_t i = 0; i < payload; i++)
			f.u8(uint8_t(i * 7));
		f.finish(false, false);
		return f.b;
	}
	/* Frame `f` cut into segments of at most `seg` bytes, each reachable by DMA. */
	ovx_mbuf *chain(const std::vector<uint8_t> &f, size_t seg)
	{
		ovx_mbuf *head = nullptr, *prev = nullptr;
		unsigned n = 0;
		for (size_t off = 0; off < f.size(); off += seg, n++) {
			const size_t len = f.size() - off < seg ? f.size() - off : seg;
			ovx_mbuf *m = packet(std::vector<uint8_t>(f.begin() + off, f.begin() + off + len));
			window(m);
			if (prev == nullptr)
				head = m;
			else
				prev->next = m;
			prev = m;
		}
		// Each piece was built as a packet of its own, so the head still says one segment and has
		// to be given the totals.
		head->nb_segs = uint16_t(n);
		head->pkt_len = uint32_t(f.size());
		return head;
	}
	ovx::model::Dma dma_;
	ovx::model::CaptureBackend wire_;
};

TEST_F(I40eEngine, CapturedFramesCarryChecksumsTagsAndSegments)
{
	make_txq(64, 32, 32);
	// The DMA sees the windows added here and nothing else, so an address outside the ring and the
	// buffers is reported as a fault.
	dma_.use_memsegs(false);
	dma_.add_window(tx_mem_, 64 * 16, uint64_t(uintptr_t(tx_mem_)));
	D::I40eTxCodec codec;
	ovx::model::TxPacketEngine engine(dma_, codec);
	engine.set_ring(uint64_t(uintptr_t(tx_mem_)), 64);

	/* Checksums and a tag, the frame split over two segments. */
	const std::vector<uint8_t> f = tcp_frame(300);
	// The frame has 354 bytes, so the cut at 350 leaves a second segment of 4.
	ovx_mbuf *m = chain(f, 100 + 250);
	EXPECT_EQ(m->nb_segs, 2);
	m->ol_flags = PKT_TX_VLAN_PKT | PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_CKSUM;
	m->vlan_tci = 0x0123;
	m->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 0, 0, 0);
	/* Segmentation of a 3,000-byte payload by 1,000. */
	ovx_mbuf *big = chain(tcp_frame(3000), 1054);
	big->ol_flags = PKT_TX_TCP_SEG | PKT_TX_IPV4 | PKT_TX_IP_CKSUM;
	big->tx_offload = ovx_mbuf_tx_offload(14, 20, 20, 1000, 0, 0);
	ovx_mbuf *pkts[2] = {m, big};
	// Has to run before the transmit: it writes the seeds the engine completes the TCP checksums
	// from.
	ASSERT_EQ(i40e_prep_pkts(&txq_, pkts, 2), 2);
	ASSERT_EQ(i40e_xmit_pkts(&txq_, pkts, 2), 2);
	ovx::model::QueueTraffic t;
	EXPECT_EQ(engine.transmit(0, tx_tail_, wire_, &t), tx_tail_);
	EXPECT_FALSE(dma_.faulted()) << dma_.last_fault();
	EXPECT_EQ(engine.malformed(), 0u);
	// One tagged frame and three segments of 1,000 bytes.
	ASSERT_EQ(wire_.captured.size(), 4u);

	const ovx::model::Frame &tagged = wire_.captured[0];
	// The tag is in the descriptor, not in the buffer, so the frame on the wire is 4 bytes longer.
	EXPECT_EQ(tagged.size(), f.size() + 4);
	auto fi = ovx::model::parse_frame(tagged);
	EXPECT_TRUE(fi.vlan);
	EXPECT_EQ(fi.tci, 0x0123);
	ASSERT_TRUE(fi.tcp);
	EXPECT_TRUE(ovx::model::ipv4_checksum_ok(tagged, fi));
	EXPECT_TRUE(ovx::model::l4_checksum_ok(tagged, fi));
	size_t carried = 0;
	for (unsigned i = 1; i < 4; i++) {
		SCOPED_TRACE(i);
		const ovx::model::Frame &s = wire_.captured[i];
		fi = ovx::model::parse_frame(s);
		ASSERT_TRUE(fi.tcp);
		EXPECT_EQ(fi.l4_len, 20u + 1000u);
		EXPECT_TRUE(ovx::model::ipv4_checksum_ok(s, fi));
		EXPECT_TRUE(ovx::model::l4_checksum_ok(s, fi));
		carried += fi.l4_len - 20;
	}
	EXPECT_EQ(carried, 3000u);
	EXPECT_EQ(t.tso_contexts, 1u);

	/* The same frames judged by a decoder nobody here wrote. */
	const std::string path = ovx_test::write_pcap(
		std::vector<std::vector<uint8_t>>(wire_.captured.begin(), wire_.captured.end()), "i40e_tx");
	ASSERT_FALSE(path.empty());
	const std::string out = ovx_test::command_output(
		"tshark -r " + path +
		" -o ip.check_checksum:TRUE -o tcp.check_checksum:TRUE -T fields -E separator=, -e vlan.id"
		" -e ip.checksum.status -e tcp.checksum.status -e tcp.len 2>/dev/null");
	unlink(path.c_str());
	// One line for each frame: the tag 0x0123 in decimal, the two checksum states and the TCP
	// payload length.
	EXPECT_EQ(out, "291,1,1,300\n,1,1,1000\n,1,1,1000\n,1,1,1000\n") << "tshark must be installed";
}

TEST_F(I40eEngine, LongFramesArriveScatteredFromTheEngine)
{
	make_rxq(64, 32, 0);
	dma_.use_memsegs(false);
	dma_.add_window(rx_mem_, 64 * 32, uint64_t(uintptr_t(rx_mem_)));
	for (unsigned i = 0; i < 64; i++) {
		window(rx_sw_[i]);
		// The buffers got new IO addresses after make_rxq() had posted the old ones, so every
		// descriptor is posted again.
		rxq_.rx_ring[i].read.pkt_addr = rx_sw_[i]->buf_iova + 128;
	}
	D::I40eRxCodec codec;
	ovx::model::RxPacketEngine engine(dma_, codec);
	engine.set_ring(uint64_t(uintptr_t(rx_mem_)), 64);

	const std::vector<uint8_t> f = tcp_frame(1518 - 54);
	ovx::model::RxWriteback wb;
	wb.ptype = D::hw_ptype(ovx::model::parse_frame(f));
	unsigned head = 0;
	// With 1,024 bytes used of each buffer the 1,518-byte frame takes two descriptors, 1024 + 494,
	// which moves the head to 2.
	ASSERT_TRUE(engine.receive(f, wb, &head, 63, 1024));
	EXPECT_EQ(head, 2u);
	EXPECT_FALSE(dma_.faulted()) << dma_.last_fault();

	ovx_mbuf *pkts[4];
	ASSERT_EQ(i40e_recv_scattered_pkts(&rxq_, pkts, 4), 1);
	ovx_mbuf *m = pkts[0];
	EXPECT_EQ(m->pkt_len, 1518u);
	EXPECT_EQ(m->nb_segs, 2);
	EXPECT_EQ(m->data_len, 1024);
	EXPECT_EQ(m->packet_type, 0x191u);
	std::vector<uint8_t> got(m->pkt_len);
	// The data lies in two segments, so the read copies it into `got` and returns that buffer.
	ASSERT_NE(ovx_pktmbuf_read(m, 0, m->pkt_len, got.data()), nullptr);
	EXPECT_EQ(memcmp(ovx_pktmbuf_read(m, 0, m->pkt_len, got.data()), f.data(), f.size()), 0);
	ovx_pktmbuf_free(m);
}

} // namespace
