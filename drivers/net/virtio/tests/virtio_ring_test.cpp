#include <stdlib.h>
#include <string.h>

#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "virtio_hw.h"
#include "virtqueue.h"

using namespace ovx::virtio;

namespace {

struct FreeDeleter {
	void operator()(void *p) const { free(p); }
};

/* A virtqueue and its ring block on ordinary memory. */
struct RingFixture {
	std::unique_ptr<void, FreeDeleter> rec;
	std::unique_ptr<void, FreeDeleter> block;
	virtqueue *vq = nullptr;

	explicit RingFixture(uint32_t n)
	{
		const size_t rec_size = sizeof(virtqueue) + sizeof(vq_desc_slot) * n;
		rec.reset(aligned_alloc(64, (rec_size + 63) & ~size_t{63}));
		memset(rec.get(), 0, rec_size);
		vq = static_cast<virtqueue *>(rec.get());
		block.reset(aligned_alloc(4096, vring_size(n)));
		memset(block.get(), 0xA5, vring_size(n));
	}
	int init(uint32_t n) { return vq_ring_init(vq, block.get(), (uintptr_t)block.get(), n); }

	/* Walks the free chain and checks it holds exactly free_count distinct
	 * descriptors ending at free_tail. */
	void expect_free_chain_sound() const
	{
		std::set<uint16_t> seen;
		uint16_t i = vq->free_head, last = VQ_RING_DESC_CHAIN_END;
		while (i != VQ_RING_DESC_CHAIN_END) {
			ASSERT_LT(i, vq->size);
			ASSERT_TRUE(seen.insert(i).second) << "descriptor " << i << " twice on the free chain";
			last = i;
			i = vq_desc_next(vq, i);
		}
		EXPECT_EQ(seen.size(), vq->free_count);
		EXPECT_EQ(last, vq->free_tail);
	}
};

/* Builds a chain of `count` descriptors as a path would: links marked NEXT. */
int take_linked(virtqueue *vq, ovx_mbuf *cookie, uint16_t count, bool indirect = false)
{
	const int head = vq_ring_take_chain(vq, cookie, count);
	if (head < 0)
		return head;
	uint16_t i = (uint16_t)head;
	for (uint16_t k = 0; k < count; k++) {
		vring_desc &d = vq->vq_ring.desc[i];
		d.flags = k + 1 < count ? VRING_DESC_F_NEXT : 0;
		if (indirect)
			d.flags = VRING_DESC_F_INDIRECT;
		vq_desc_link(vq, i);
		i = vq_desc_next(vq, i);
	}
	return head;
}

ovx_mbuf *fake(uintptr_t v) { return reinterpret_cast<ovx_mbuf *>(v); }

} // namespace

TEST(VirtioRingLayout, OffsetsAndBlockSize)
{
	struct Case {
		uint32_t n;
		size_t avail, used, size;
	} cases[] = {
		{1, 16, 4096, 8192},
		{64, 1024, 4096, 8192},
		{256, 4096, 8192, 12288},
		{1024, 16384, 20480, 32768},
		{32768, 524288, 593920, 860160},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.n);
		RingFixture f(c.n);
		ASSERT_EQ(f.init(c.n), 0);
		auto *base = static_cast<uint8_t *>(f.block.get());
		EXPECT_EQ((uint8_t *)f.vq->vq_ring.avail - base, (ptrdiff_t)c.avail);
		EXPECT_EQ((uint8_t *)f.vq->vq_ring.used - base, (ptrdiff_t)c.used);
		EXPECT_EQ(vring_size(c.n), c.size);
		EXPECT_EQ(f.vq->ring_size, c.size);
		/* Zeroed, except the interrupt-suppression flag. */
		EXPECT_EQ(f.vq->vq_ring.avail->flags, VRING_AVAIL_F_NO_INTERRUPT);
		EXPECT_EQ(f.vq->vq_ring.avail->idx, 0);
		EXPECT_EQ(f.vq->vq_ring.used->idx, 0);
		EXPECT_EQ(f.vq->free_count, c.n);
		f.expect_free_chain_sound();
	}
}

TEST(VirtioRingLayout, RefusesSizesThatAreNoPowerOfTwo)
{
	for (uint32_t n : {0u, 3u, 100u, 65536u}) {
		SCOPED_TRACE(n);
		RingFixture f(1);
		EXPECT_EQ(vq_ring_init(f.vq, f.block.get(), 0, n), -EINVAL);
	}
}

TEST(VirtioFreeChain, TakeAndFreeKeepEveryDescriptorAccounted)
{
	RingFixture f(16);
	ASSERT_EQ(f.init(16), 0);
	const int a = take_linked(f.vq, fake(0x100), 3);
	const int b = take_linked(f.vq, fake(0x200), 1, /*indirect=*/true);
	const int c = take_linked(f.vq, fake(0x300), 12);
	ASSERT_EQ(a, 0);
	ASSERT_EQ(b, 3);
	ASSERT_EQ(c, 4);
	EXPECT_EQ(f.vq->free_count, 0);
	EXPECT_EQ(f.vq->free_head, VQ_RING_DESC_CHAIN_END);
	EXPECT_EQ(f.vq->free_tail, VQ_RING_DESC_CHAIN_END);
	EXPECT_EQ(vq_ring_take_chain(f.vq, fake(0x400), 1), -ENOSPC);

	/* Into an empty free chain: the freed chain becomes the whole chain. */
	ASSERT_EQ(vq_ring_free_chain(f.vq, (uint16_t)b), 0);
	EXPECT_EQ(f.vq->free_head, b);
	EXPECT_EQ(f.vq->free_tail, b);
	EXPECT_EQ(f.vq->free_count, 1);
	ASSERT_EQ(vq_ring_free_chain(f.vq, (uint16_t)c), 0);
	ASSERT_EQ(vq_ring_free_chain(f.vq, (uint16_t)a), 0);
	EXPECT_EQ(f.vq->free_count, 16);
	f.expect_free_chain_sound();
	/* A chain freed twice, or a head out of range, changes nothing. */
	EXPECT_EQ(vq_ring_free_chain(f.vq, (uint16_t)a), -EINVAL);
	EXPECT_EQ(vq_ring_free_chain(f.vq, 16), -EINVAL);
	EXPECT_EQ(f.vq->free_count, 16);
}

TEST(VirtioFreeChain, IndirectHeadIsOneDescriptorWhateverItsTableSays)
{
	RingFixture f(8);
	ASSERT_EQ(f.init(8), 0);
	const int h = take_linked(f.vq, fake(0x10), 1, /*indirect=*/true);
	/* Table length and a stale next must not pull in more descriptors. */
	f.vq->vq_ring.desc[h].flags = VRING_DESC_F_INDIRECT | VRING_DESC_F_NEXT;
	f.vq->vq_ring.desc[h].len = 8 * sizeof(vring_desc);
	ASSERT_EQ(vq_ring_free_chain(f.vq, (uint16_t)h), 0);
	EXPECT_EQ(f.vq->free_count, 8);
	f.expect_free_chain_sound();
}

/* With the back end in another process the descriptor table is writable by
 * it: whatever it writes into the links of a chain in flight, the chain
 * comes back whole and the free chain stays sound. */
TEST(VirtioFreeChain, RewrittenTableLinksChangeNothing)
{
	struct Case {
		const char *what;
		void (*damage)(vring_desc *d, uint16_t head);
	} cases[] = {
		{"link loops to the head",
		 [](vring_desc *d, uint16_t h) {
			 d[d[h].next].next = h;
			 d[d[h].next].flags = VRING_DESC_F_NEXT;
		 }},
		{"link out of range", [](vring_desc *d, uint16_t h) { d[h].next = 0x7fff; }},
		{"NEXT cleared early", [](vring_desc *d, uint16_t h) { d[h].flags = 0; }},
		{"every link of the table rewritten",
		 [](vring_desc *d, uint16_t) {
			 for (uint16_t i = 0; i < 8; i++)
				 d[i] = {0, 0, VRING_DESC_F_NEXT | VRING_DESC_F_INDIRECT, (uint16_t)(0xFFFF - i * 0x1111)};
		 }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RingFixture f(8);
		ASSERT_EQ(f.init(8), 0);
		const int h = take_linked(f.vq, fake(0x10), 4);
		const int g = take_linked(f.vq, fake(0x20), 3);
		ASSERT_GE(h, 0);
		ASSERT_GE(g, 0);
		c.damage(f.vq->vq_ring.desc, (uint16_t)h);
		ASSERT_EQ(vq_ring_free_chain(f.vq, (uint16_t)h), 0);
		ASSERT_EQ(vq_ring_free_chain(f.vq, (uint16_t)g), 0);
		EXPECT_EQ(f.vq->free_count, 8);
		f.expect_free_chain_sound();
		/* Every descriptor can be taken again, each once. */
		std::set<int> taken;
		for (int k = 0; k < 8; k++) {
			const int d = vq_ring_take_chain(f.vq, fake(0x30), 1);
			ASSERT_GE(d, 0);
			EXPECT_LT(d, 8);
			EXPECT_TRUE(taken.insert(d).second);
		}
		EXPECT_EQ(vq_ring_take_chain(f.vq, fake(0x30), 1), -ENOSPC);
	}
}

TEST(VirtioUsedRing, WaitingCountAcrossIndexWrap)
{
	RingFixture f(256);
	ASSERT_EQ(f.init(256), 0);
	struct Case {
		uint16_t used_next, idx, expect;
	} cases[] = {{0, 0, 0}, {0, 32, 32}, {65530, 65535, 5}, {65533, 3, 6}, {65535, 0, 1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.idx);
		f.vq->used_next = c.used_next;
		f.vq->vq_ring.used->idx = c.idx;
		EXPECT_EQ(virtqueue_nused(f.vq), c.expect);
	}
}

TEST(VirtioAvailRing, PublishWritesEntriesAndIndexAndHonoursNoNotify)
{
	RingFixture f(4);
	ASSERT_EQ(f.init(4), 0);
	f.vq->avail_next = 65534;
	for (uint16_t head : {3, 1, 2})
		vq_publish_head(f.vq, head);
	EXPECT_EQ(f.vq->vq_ring.avail->idx, 0) << "idx moves only when published";
	vq_update_avail_idx(f.vq);
	EXPECT_EQ(f.vq->vq_ring.avail->idx, 1);
	EXPECT_EQ(f.vq->vq_ring.avail->ring[2], 3);
	EXPECT_EQ(f.vq->vq_ring.avail->ring[3], 1);
	EXPECT_EQ(f.vq->vq_ring.avail->ring[0], 2);
	EXPECT_TRUE(virtqueue_kick_prepare(f.vq));
	f.vq->vq_ring.used->flags = VRING_USED_F_NO_NOTIFY;
	EXPECT_FALSE(virtqueue_kick_prepare(f.vq));
	virtqueue_enable_intr(f.vq);
	EXPECT_EQ(f.vq->vq_ring.avail->flags, 0);
	virtqueue_disable_intr(f.vq);
	EXPECT_EQ(f.vq->vq_ring.avail->flags, VRING_AVAIL_F_NO_INTERRUPT);
}

TEST(VirtioDetach, HandsBackEachOwnedBufferOnce)
{
	/* Slots path: every chain head's buffer, then none. */
	{
		RingFixture f(8);
		ASSERT_EQ(f.init(8), 0);
		take_linked(f.vq, fake(0x10), 2);
		take_linked(f.vq, fake(0x20), 1);
		std::set<uintptr_t> got;
		while (ovx_mbuf *m = virtqueue_detatch_unused(f.vq))
			got.insert((uintptr_t)m);
		EXPECT_EQ(got, (std::set<uintptr_t>{0x10, 0x20}));
	}
	/* Vector receive path: the buffers sit in rx_buffers, the free range is
	 * skipped even where it holds stale pointers. */
	{
		RingFixture f(8);
		ASSERT_EQ(f.init(8), 0);
		virtio_hw hw{};
		hw.vector_rx = 1;
		hw.queue_pairs = 1;
		ovx_mbuf *bufs[8 + VIRTIO_RX_BUFFERS_PAD] = {};
		f.vq->port_hw = &hw;
		f.vq->queue_index = 0;
		f.vq->rx_buffers = bufs;
		/* Six buffers outstanding at entries 6, 7, 0, 1, 2, 3; free 4, 5. */
		f.vq->avail_next = 12;
		f.vq->free_count = 2;
		for (int i : {6, 7, 0, 1, 2, 3})
			bufs[i] = fake(0x100 + i);
		bufs[4] = fake(0xdead);
		std::set<uintptr_t> got;
		while (ovx_mbuf *m = virtqueue_detatch_unused(f.vq))
			got.insert((uintptr_t)m);
		EXPECT_EQ(got.size(), 6u);
		EXPECT_EQ(got.count(0xdead), 0u);
		EXPECT_EQ(virtqueue_detatch_unused(nullptr), nullptr);
	}
}
