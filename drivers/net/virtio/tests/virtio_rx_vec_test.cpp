// The vector receive path: fixed ring layout, groups of eight, rearm in
// thirty-twos, and the checks that keep a back end in another process from
// handing the application a buffer it did not fill or a length past it.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "virtio_hw.h"
#include "virtio_rxtx.h"
#include "virtio_rxtx_vec.h"

using namespace ovx::virtio;

namespace {

// Fixture that shares one 255-buffer pool between the tests of the suite. A test must free what a
// burst delivered to it, and the queue's destructor returns the rest, or later tests start with
// fewer buffers.
class VirtioRxVec : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		ASSERT_GE(ovx_test::EalArgs().no_huge().mem_mb(64).init(), 0);
		pool_ = ovx_pktmbuf_pool_create("vvec_pool", 255, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		ASSERT_NE(pool_, nullptr);
	}
	static ovx_mempool *pool_;
};
ovx_mempool *VirtioRxVec::pool_;

/* A vector-path receive queue on ordinary memory, filled as start fills it
 * (at most `fill` buffers), and the device side, which returns offered
 * slots in ring order. */
struct VecQueue {
	virtio_hw hw{};
	// One allocation holds the virtqueue record and its descriptor slots. vq points at the same
	// memory, so only rec is freed.
	void *rec;
	void *block;
	virtqueue *vq;
	// Free-running count of offered buffers the device side has taken. It is masked only when
	// indexing, so it compares directly with avail->idx.
	uint16_t dev_next = 0;

	VecQueue(uint32_t n, ovx_mempool *pool, uint16_t fill = 0xFFFF)
	{
		rec = calloc(1, sizeof(virtqueue) + sizeof(vq_desc_slot) * n);
		block = aligned_alloc(4096, vring_size(n));
		vq = static_cast<virtqueue *>(rec);
		EXPECT_EQ(vq_ring_init(vq, block, (uintptr_t)block, n), 0);
		// The extra entries lie behind the ring's own slots. The fill points them at the queue's
		// dummy buffer, so reading past the last slot still finds a valid pointer.
		vq->rx_buffers = static_cast<ovx_mbuf **>(calloc(n + VIRTIO_RX_BUFFERS_PAD, sizeof(ovx_mbuf *)));
		vq->port_hw = &hw;
		vq->queue_index = 0;
		vq->rxq.vq = vq;
		vq->rxq.mpool = pool;
		vq->rxq.port_id = 5;
		vq->buf_addr_offset = offsetof(ovx_mbuf, buf_addr);
		hw.started = 1;
		hw.hdr_size = 12;
		hw.vector_rx = 1;
		vq->vq_ring.used->flags = VRING_USED_F_NO_NOTIFY;
		// Lowering free_count before the fill caps how many buffers it posts: 16 on a ring of 64
		// offers slots 0-15 only. The fill still leaves free_count at 0, as if the whole ring were
		// held.
		if (fill < vq->free_count)
			vq->free_count = fill;
		virtio_rxq_vec_fill(vq);
	}
	~VecQueue()
	{
		// Buffers still held must be detached first, because the walk needs the record and
		// rx_buffers that are freed below.
		while (ovx_mbuf *m = virtqueue_detatch_unused(vq))
			ovx_pktmbuf_free(m);
		free(vq->rx_buffers);
		free(block);
		free(rec);
	}
	// Lends the pointer without passing ownership. A delivered buffer's pointer stays in its slot
	// until the slot is rearmed, so tests can compare it after a burst.
	ovx_mbuf *buffer(uint16_t slot) const { return vq->rx_buffers[slot]; }
	/* Returns the next offered slot with a header and `frame_len` bytes
	 * (marked with the slot number); `len` and `id` override the element. */
	void ret(uint32_t frame_len, int64_t len = -1, int64_t id = -1)
	{
		vring &r = vq->vq_ring;
		// An offered buffer must be left to take. A failed assertion leaves only this helper, and
		// the calling test runs on.
		ASSERT_NE(dev_next, __atomic_load_n(&r.avail->idx, __ATOMIC_ACQUIRE));
		const uint16_t slot = r.avail->ring[dev_next++ & (r.num - 1)];
		const vring_desc &d = r.desc[slot];
		ASSERT_EQ(d.flags, VRING_DESC_F_WRITE);
		ASSERT_GE(d.len, hw.hdr_size + frame_len);
		auto *p = reinterpret_cast<uint8_t *>(d.addr);
		memset(p, 0, hw.hdr_size);
		memset(p + hw.hdr_size, (uint8_t)slot, frame_len);
		// An override changes only the reported length. The bytes written above still follow
		// frame_len, so a false length does no damage here.
		const uint32_t l = len >= 0 ? (uint32_t)len : hw.hdr_size + frame_len;
		r.used->ring[r.used->idx & (r.num - 1)] = {id >= 0 ? (uint32_t)id : slot, l};
		// The release store publishes the element written above. Moving the index first could show
		// the driver a stale entry.
		__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
	}
	uint16_t burst(ovx_mbuf **pkts, uint16_t n) { return virtio_recv_pkts_vec(&vq->rxq, pkts, n); }
};

void free_all(ovx_mbuf **pkts, uint16_t n)
{
	for (uint16_t i = 0; i < n; i++)
		ovx_pktmbuf_free(pkts[i]);
}

TEST_F(VirtioRxVec, StartLaysOutTheRingAndFillsIt)
{
	VecQueue q(64, pool_);
	EXPECT_EQ(q.vq->free_count, 0);
	EXPECT_EQ(q.vq->vq_ring.avail->idx, 64);
	for (uint16_t i : {0, 1, 63}) {
		SCOPED_TRACE(i);
		EXPECT_EQ(q.vq->vq_ring.avail->ring[i], i);
		ovx_mbuf *m = q.buffer(i);
		ASSERT_NE(m, nullptr);
		// The 12-byte header goes into the end of the 128-byte headroom, so the frame itself
		// starts at data_off 128. The offered length grows by the same 12 bytes.
		EXPECT_EQ(q.vq->vq_ring.desc[i].addr, (uint64_t)(uintptr_t)m->buf_addr + 128 - 12);
		EXPECT_EQ(q.vq->vq_ring.desc[i].len, (uint32_t)m->buf_len - 128 + 12);
		EXPECT_EQ(m->port, 5);
	}
	/* The entries behind the ring lead to the zeroed dummy buffer. */
	EXPECT_EQ(q.vq->rx_buffers[64], reinterpret_cast<ovx_mbuf *>(q.vq->rxq.fake_mbuf));
	EXPECT_EQ(q.vq->rx_buffers[127], reinterpret_cast<ovx_mbuf *>(q.vq->rxq.fake_mbuf));
	ovx_mbuf tmpl{};
	// The initializer is a single 8-byte word laid over four 16-bit fields starting at data_off,
	// so one store can reset them all.
	memcpy(&tmpl.data_off, &q.vq->rxq.mbuf_initializer, 8);
	EXPECT_EQ(tmpl.data_off, 128);
	EXPECT_EQ(tmpl.refcnt, 1);
	EXPECT_EQ(tmpl.nb_segs, 1);
	EXPECT_EQ(tmpl.port, 5);
}

TEST_F(VirtioRxVec, BurstsTakeGroupsOfEightAndStopAtTheRingEnd)
{
	VecQueue q(64, pool_);
	for (int i = 0; i < 20; i++)
		q.ret(60 + i);
	ovx_mbuf *pkts[64];
	EXPECT_EQ(q.burst(pkts, 7), 0) << "fewer than a group asked";
	// A request is rounded down to whole groups: 20 becomes 16. The four left over come out of the
	// next call, which asks for a full group and gets a partial one.
	ASSERT_EQ(q.burst(pkts, 20), 16);
	for (uint16_t i = 0; i < 16; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(pkts[i], q.buffer(i));
		EXPECT_EQ(pkts[i]->pkt_len, 60u + i);
		EXPECT_EQ(pkts[i]->data_len, 60u + i);
		EXPECT_EQ(pkts[i]->data_off, 128);
		EXPECT_EQ(pkts[i]->packet_type, 0u);
		EXPECT_EQ(pkts[i]->vlan_tci, 0);
		EXPECT_EQ(ovx_pktmbuf_mtod(pkts[i], uint8_t *)[0], (uint8_t)i);
	}
	ASSERT_EQ(q.burst(pkts + 16, 8), 4);
	EXPECT_EQ(q.vq->rxq.stats.packets, 20u);
	EXPECT_EQ(q.vq->free_count, 20);
	free_all(pkts, 20);

}

TEST_F(VirtioRxVec, ABurstEndsAtTheRingEndAndTheNextStartsAtSlotZero)
{
	VecQueue q(64, pool_);
	ovx_mbuf *pkts[64];
	for (int i = 0; i < 60; i++)
		q.ret(60);
	ASSERT_EQ(q.burst(pkts, 64), 60);
	free_all(pkts, 60);
	/* Slots 60-63 and, after a rearm, 0-7 wait: 12 in all. */
	for (int i = 0; i < 4; i++)
		q.ret(60);
	// The device can only return offered slots. This rearm offers slots 0-31 again, without which
	// the next eight returns would find nothing to take.
	ASSERT_TRUE(virtio_rxq_rearm_vec(&q.vq->rxq));
	for (int i = 0; i < 8; i++)
		q.ret(70);
	EXPECT_EQ(q.burst(pkts, 64), 4);
	EXPECT_EQ(pkts[3], q.buffer(63));
	free_all(pkts, 4);
	ASSERT_EQ(q.burst(pkts, 64), 8);
	EXPECT_EQ(pkts[0], q.buffer(0));
	EXPECT_EQ(pkts[0]->pkt_len, 70u);
	// The index keeps counting past the ring size: 60 + 4 + 8 = 72, which is slot 8.
	EXPECT_EQ(q.vq->used_next, 72);
	free_all(pkts, 8);
}

TEST_F(VirtioRxVec, ElementsTheDeviceCannotHaveWrittenAreDroppedAsErrors)
{
	struct Case {
		const char *what;
		int64_t len, id;
	} cases[] = {
		{"id of another slot", -1, 5},
		{"id beyond the ring", -1, 64},
		{"length beyond the buffer", 12 + 2048 + 1, -1},
		{"length below the header", 11, -1},
	};
	for (const Case &c : cases) {
		// First, middle and last place in the group. Slot 5 must stay out of this list, since the
		// id 5 case would then be a correct element.
		for (const uint16_t bad : {0, 3, 7}) {
			SCOPED_TRACE(c.what);
			SCOPED_TRACE(bad);
			VecQueue q(64, pool_);
			// Counted after the queue is filled, so the dropped buffer is the only change the
			// burst can make.
			const unsigned avail_before = ovx_mempool_avail_count(pool_);
			for (uint16_t i = 0; i < 8; i++) {
				if (i == bad)
					q.ret(60, c.len, c.id);
				else
					q.ret(60);
			}
			// Read before the burst, because dropping the buffer empties its slot.
			ovx_mbuf *dropped = q.buffer(bad);
			ovx_mbuf *pkts[8];
			ASSERT_EQ(q.burst(pkts, 8), 7);
			for (uint16_t i = 0; i < 7; i++) {
				EXPECT_NE(pkts[i], dropped);
				EXPECT_EQ(pkts[i]->pkt_len, 60u);
			}
			EXPECT_EQ(q.vq->rxq.stats.errors, 1u);
			EXPECT_EQ(q.vq->rxq.stats.packets, 7u);
			/* The dropped buffer went back to the pool, its slot is free. */
			EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before + 1);
			EXPECT_EQ(q.vq->free_count, 8);
			free_all(pkts, 7);
		}
	}
}

TEST_F(VirtioRxVec, UsedIndexBeyondWhatTheQueueHoldsIsNotBelieved)
{
	VecQueue q(64, pool_, 16);
	for (int i = 0; i < 16; i++)
		q.ret(60);
	/* The device moves its index 200 further than it has elements. */
	__atomic_store_n(&q.vq->vq_ring.used->idx, (uint16_t)(16 + 200), __ATOMIC_RELEASE);
	ovx_mbuf *pkts[64];
	EXPECT_EQ(q.burst(pkts, 64), 16);
	// free_count was 0 after the capped fill, so 64 means the burst also consumed the 48 slots
	// that had no buffer, delivering nothing for them.
	EXPECT_EQ(q.vq->free_count, 64);
	free_all(pkts, 16);
}

TEST_F(VirtioRxVec, RearmWrapsAtTheRingEndAndClearsStaleFlags)
{
	/* A first fill of 40: the rearm that follows starts at slot 40 and must
	 * wrap to slot 0 rather than run into the dummy entries. */
	VecQueue q(64, pool_, 40);
	for (int i = 0; i < 40; i++)
		q.ret(60);
	ovx_mbuf *pkts[64];
	ASSERT_EQ(q.burst(pkts, 64), 40);
	/* Buffers whose last user left offload flags behind. */
	for (uint16_t i = 0; i < 40; i++)
		pkts[i]->ol_flags = PKT_TX_TCP_CKSUM | PKT_RX_VLAN;
	free_all(pkts, 40);

	ASSERT_TRUE(virtio_rxq_rearm_vec(&q.vq->rxq));
	// 40 filled plus 32 rearmed. The rearm covers slots 40-63 and then 0-7, and 40 - 32 leaves 8
	// slots free.
	EXPECT_EQ(q.vq->avail_next, 72);
	EXPECT_EQ(q.vq->vq_ring.avail->idx, 72);
	EXPECT_EQ(q.vq->free_count, 8);
	for (uint16_t i = 0; i < VIRTIO_RX_BUFFERS_PAD; i++)
		ASSERT_EQ(q.vq->rx_buffers[64 + i], reinterpret_cast<ovx_mbuf *>(q.vq->rxq.fake_mbuf)) << i;
	for (uint16_t k = 0; k < 32; k++) {
		const uint16_t slot = (uint16_t)((40 + k) & 63);
		SCOPED_TRACE(slot);
		ovx_mbuf *m = q.buffer(slot);
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(q.vq->vq_ring.desc[slot].addr, (uint64_t)(uintptr_t)m->buf_addr + 128 - 12);
		EXPECT_EQ(m->ol_flags, 0u);
		EXPECT_EQ(m->data_off, 128);
		EXPECT_EQ(m->port, 5);
	}
}

TEST_F(VirtioRxVec, RingsBelowThirtyTwoNeverRearm)
{
	VecQueue q(16, pool_);
	ovx_mbuf *pkts[16];
	for (int round = 0; round < 2; round++) {
		for (int i = 0; i < 16 && round == 0; i++)
			q.ret(60);
		// The first burst frees all 16 slots, which is still short of the 32 a rearm needs. The
		// second burst therefore finds nothing and the available index stays at 16.
		EXPECT_EQ(q.burst(pkts, 16), round == 0 ? 16 : 0);
	}
	EXPECT_EQ(q.vq->vq_ring.avail->idx, 16);
	EXPECT_EQ(q.vq->free_count, 16);
	free_all(pkts, 16);
}

TEST_F(VirtioRxVec, StartFlushDropsReturnedBuffersAndRearms)
{
	VecQueue q(64, pool_);
	for (int i = 0; i < 40; i++)
		q.ret(60);
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	virtqueue_rxvq_flush(q.vq);
	EXPECT_EQ(q.vq->used_next, 40);
	EXPECT_EQ(q.vq->free_count, 8) << "40 dropped, 32 rearmed";
	// Flushing returns 40 buffers to the pool and the rearm takes 32 out again, a net gain of 8.
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before + 40 - 32);
}

TEST_F(VirtioRxVec, NeonGroupWritesWhatThePortableFormWrites)
{
	if (!virtio_rx_vec_neon_available())
		GTEST_SKIP() << "no NEON on this processor: the portable form runs";
	ovx_mbuf *bufs[8];
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(pool_, bufs, 8), 0);
	vring_used_elem used[8];
	for (uint32_t k = 0; k < 8; k++) {
		used[k] = {16 + k, 12 + 100 * k + 14};
		// Junk values make the zeros the group has to write visible.
		bufs[k]->packet_type = 0xFFFFFFFF;
		bufs[k]->vlan_tci = 0xFFFF;
		bufs[k]->hash.rss = 0xFFFFFFFF;
	}
	// The group starts at slot 16, so element k must carry id 16 + k. Lengths include the 12-byte
	// header and may reach 2060; element 0 reports 26 and yields a 14-byte packet.
	EXPECT_TRUE(virtio_rx_vec_group_neon(used, bufs, 16, 12, 2048 + 12));
	for (uint32_t k = 0; k < 8; k++) {
		SCOPED_TRACE(k);
		EXPECT_EQ(bufs[k]->packet_type, 0u);
		EXPECT_EQ(bufs[k]->pkt_len, 100 * k + 14);
		EXPECT_EQ(bufs[k]->data_len, 100 * k + 14);
		EXPECT_EQ(bufs[k]->vlan_tci, 0);
		EXPECT_EQ(bufs[k]->hash.rss, 0u);
	}
	/* One element out of place: nothing is written. */
	used[6].id = 3;
	// The accepted group left 14 here, so a surviving 1 shows that the refused group stored
	// nothing, even for a valid element ahead of the bad one.
	bufs[0]->pkt_len = 1;
	EXPECT_FALSE(virtio_rx_vec_group_neon(used, bufs, 16, 12, 2048 + 12));
	EXPECT_EQ(bufs[0]->pkt_len, 1u);
	// Restores the right id (16 + 6), so that only the length, one byte over the limit, can cause
	// the next refusal.
	used[6].id = 22;
	used[2].len = 2048 + 13;
	EXPECT_FALSE(virtio_rx_vec_group_neon(used, bufs, 16, 12, 2048 + 12));
	free_all(bufs, 8);
}

} // namespace
