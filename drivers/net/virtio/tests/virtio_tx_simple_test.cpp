#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "virtio_hw.h"
#include "virtio_rxtx.h"

using namespace ovx::virtio;

namespace {

class VirtioTxSimple : public ::testing::Test {
protected:
	static void SetUpTestSuite()
	{
		ASSERT_GE(ovx_test::EalArgs().no_huge().mem_mb(64).init(), 0);
		pool_ = ovx_pktmbuf_pool_create("vtx_simple", 511, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
		ASSERT_NE(pool_, nullptr);
	}
	static ovx_mempool *pool_;
};
ovx_mempool *VirtioTxSimple::pool_;

/* A transmit queue laid out for the simple path, on ordinary memory, and
 * a device that completes what it reads in ring order. */
struct SimpleQueue {
	virtio_hw hw{};
	void *rec;
	void *block;
	uint8_t header[12] = {};
	virtqueue *vq;
	uint16_t dev_avail = 0;
	std::vector<uint32_t> lens; /* lengths the device saw, in order */
	std::vector<uint8_t> first_bytes;

	explicit SimpleQueue(uint32_t n)
	{
		rec = calloc(1, sizeof(virtqueue) + sizeof(vq_desc_slot) * n);
		block = aligned_alloc(4096, vring_size(n));
		vq = static_cast<virtqueue *>(rec);
		EXPECT_EQ(vq_ring_init(vq, block, (uintptr_t)block, n), 0);
		vq->port_hw = &hw;
		vq->txq.vq = vq;
		vq->buf_addr_offset = offsetof(ovx_mbuf, buf_addr);
		hw.started = 1;
		hw.hdr_size = sizeof(header);
		/* This device never wants a doorbell. */
		vq->vq_ring.used->flags = VRING_USED_F_NO_NOTIFY;
		virtio_tx_simple_ring_init(vq, (uintptr_t)header, hw.hdr_size);
	}
	~SimpleQueue()
	{
		free(block);
		free(rec);
	}
	/* Completes up to `max` published chains. */
	void complete(unsigned max = ~0u)
	{
		vring &r = vq->vq_ring;
		const uint16_t half = (uint16_t)(r.num / 2);
		while (max-- != 0 && dev_avail != __atomic_load_n(&r.avail->idx, __ATOMIC_ACQUIRE)) {
			const uint16_t head = r.avail->ring[dev_avail++ & (r.num - 1)];
			ASSERT_GE(head, half);
			const vring_desc &h = r.desc[head];
			ASSERT_EQ(h.addr, (uintptr_t)header);
			ASSERT_EQ(h.flags, VRING_DESC_F_NEXT);
			const vring_desc &d = r.desc[h.next];
			lens.push_back(d.len);
			first_bytes.push_back(*reinterpret_cast<const uint8_t *>(d.addr));
			r.used->ring[r.used->idx & (r.num - 1)] = {head, 0};
			__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
		}
	}
};

std::vector<ovx_mbuf *> frames(ovx_mempool *mp, unsigned count, unsigned first)
{
	std::vector<ovx_mbuf *> v;
	for (unsigned i = 0; i < count; i++) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		if (m == nullptr)
			break;
		char *p = ovx_pktmbuf_append(m, (uint16_t)(60 + (first + i) % 64));
		memset(p, (int)((first + i) & 0xFF), m->data_len);
		v.push_back(m);
	}
	return v;
}

} // namespace

TEST_F(VirtioTxSimple, FramesFlowAndEveryBufferComesBack)
{
	/* 64 entries: groups of 32; 32 entries: groups of 16, which a ring
	 * holding only 16 packets must still reach. */
	for (uint32_t n : {256u, 64u, 32u, 8u}) {
		SCOPED_TRACE(n);
		const unsigned in_use = ovx_mempool_in_use_count(pool_);
		SimpleQueue q(n);
		unsigned sent = 0;
		for (int round = 0; round < 40; round++) {
			std::vector<ovx_mbuf *> burst = frames(pool_, 24, sent);
			const uint16_t took = virtio_xmit_pkts_simple(&q.vq->txq, burst.data(), (uint16_t)burst.size());
			for (size_t k = took; k < burst.size(); k++)
				ovx_pktmbuf_free(burst[k]);
			sent += took;
			q.complete();
		}
		/* Completions come back a group at a time, so a round may send
		 * less than a burst; a stalled queue sends nothing after its first
		 * half ring. */
		ASSERT_GE(sent, 40u * std::min(24u, n / 2) / 3) << "the queue stalled";
		ASSERT_EQ(q.lens.size(), sent);
		for (unsigned i = 0; i < sent; i++) {
			ASSERT_EQ(q.lens[i], 60 + i % 64) << i;
			ASSERT_EQ(q.first_bytes[i], (uint8_t)i) << i;
		}
		EXPECT_EQ(q.vq->txq.stats.packets, sent);
		/* What the ring still holds is at most one group short of a full ring. */
		EXPECT_LE(ovx_mempool_in_use_count(pool_) - in_use, n / 2);
		while (ovx_mbuf *m = virtqueue_detatch_unused(q.vq))
			ovx_pktmbuf_free(m);
		EXPECT_EQ(ovx_mempool_in_use_count(pool_), in_use);
	}
}

TEST_F(VirtioTxSimple, FullRingTakesNothingAndStoppedPortSendsNothing)
{
	SimpleQueue q(8);
	std::vector<ovx_mbuf *> burst = frames(pool_, 6, 0);
	EXPECT_EQ(virtio_xmit_pkts_simple(&q.vq->txq, burst.data(), 6), 4);
	EXPECT_EQ(virtio_xmit_pkts_simple(&q.vq->txq, burst.data() + 4, 2), 0) << "no completions yet";
	q.hw.started = 0;
	q.complete();
	EXPECT_EQ(virtio_xmit_pkts_simple(&q.vq->txq, burst.data() + 4, 2), 0);
	q.hw.started = 1;
	EXPECT_EQ(virtio_xmit_pkts_simple(&q.vq->txq, burst.data() + 4, 2), 2);
	q.complete();
	while (ovx_mbuf *m = virtqueue_detatch_unused(q.vq))
		ovx_pktmbuf_free(m);
}

TEST_F(VirtioTxSimple, UsedIndexAheadOfWhatWasSentReclaimsNothing)
{
	const unsigned in_use = ovx_mempool_in_use_count(pool_);
	SimpleQueue q(64);
	std::vector<ovx_mbuf *> burst = frames(pool_, 8, 0);
	ASSERT_EQ(virtio_xmit_pkts_simple(&q.vq->txq, burst.data(), 8), 8);
	/* The device claims 32 completions for 8 packets. */
	__atomic_store_n(&q.vq->vq_ring.used->idx, (uint16_t)32, __ATOMIC_RELEASE);
	burst = frames(pool_, 8, 8);
	ASSERT_EQ(virtio_xmit_pkts_simple(&q.vq->txq, burst.data(), 8), 8);
	EXPECT_EQ(q.vq->free_count, 64 - 2 * 16) << "never more free than the ring holds";
	/* Every packet handed over is still owned by the ring. */
	EXPECT_EQ(ovx_mempool_in_use_count(pool_) - in_use, 16u);
	while (ovx_mbuf *m = virtqueue_detatch_unused(q.vq))
		ovx_pktmbuf_free(m);
	EXPECT_EQ(ovx_mempool_in_use_count(pool_), in_use);
}
