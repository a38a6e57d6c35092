#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_eal.h"
#include "ovx_ethdev_core.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"
#include "ovx_memzone.h"
#include "virtio_ethdev.h"
#include "virtio_hw.h"
#include "virtio_rx_fixture.h"
#include "virtio_rx_ring.h"
#include "virtio_rxtx.h"

using namespace ovx::virtio;

namespace {

using virtio_test::VirtioRx;

/* A receive queue on ordinary memory, filled from the pool, and the device
 * side: it takes offered buffers in order and writes a header and frame
 * into each. */
struct RxQueue : virtio_test::RxRing {
	uint16_t dev_avail = 0;

	RxQueue(uint32_t n, ovx_mempool *pool, uint16_t hdr_size = 12) : RxRing(n, pool, hdr_size, 3)
	{
		while (pool != nullptr && vq->free_count > 0) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
			EXPECT_NE(m, nullptr);
			EXPECT_EQ(virtqueue_enqueue_recv_refill(vq, m), 0);
		}
		vq_update_avail_idx(vq);
	}
	/* Consumes the next offered buffer; writes `hdr` and `frame` into it
	 * and returns it as used with length `len` (default: what it wrote)
	 * and id `id` (default: the offered head). */
	void fill(const virtio_net_hdr_mrg_rxbuf &hdr, const std::vector<uint8_t> &frame, int64_t len = -1,
		  int64_t id = -1)
	{
		vring &r = vq->vq_ring;
		ASSERT_NE(dev_avail, __atomic_load_n(&r.avail->idx, __ATOMIC_ACQUIRE));
		const uint16_t head = r.avail->ring[dev_avail++ & (r.num - 1)];
		const vring_desc &d = r.desc[head];
		ASSERT_EQ(d.flags, VRING_DESC_F_WRITE);
		ASSERT_GE(d.len, hw.hdr_size + frame.size());
		auto *p = reinterpret_cast<uint8_t *>(d.addr);
		memcpy(p, &hdr, hw.hdr_size);
		memcpy(p + hw.hdr_size, frame.data(), frame.size());
		const uint32_t l = len >= 0 ? (uint32_t)len : (uint32_t)(hw.hdr_size + frame.size());
		r.used->ring[r.used->idx & (r.num - 1)] = {id >= 0 ? (uint32_t)id : head, l};
		__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
	}
	/* Fills a segment that carries no header (a further buffer of a
	 * mergeable packet). */
	void fill_raw(const std::vector<uint8_t> &bytes)
	{
		vring &r = vq->vq_ring;
		const uint16_t head = r.avail->ring[dev_avail++ & (r.num - 1)];
		memcpy(reinterpret_cast<void *>(r.desc[head].addr), bytes.data(), bytes.size());
		r.used->ring[r.used->idx & (r.num - 1)] = {head, (uint32_t)bytes.size()};
		__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
	}
};

std::vector<uint8_t> frame(size_t len, uint8_t fill = 0x5A)
{
	std::vector<uint8_t> f(len, fill);
	for (size_t i = 0; i < 6 && i < len; i++)
		f[i] = 0x02; /* unicast destination */
	return f;
}

void free_all(ovx_mbuf **pkts, uint16_t n)
{
	for (uint16_t i = 0; i < n; i++)
		ovx_pktmbuf_free(pkts[i]);
}

TEST_F(VirtioRx, PlainBurstDeliversFramesAndRefills)
{
	RxQueue q(64, pool_);
	virtio_net_hdr_mrg_rxbuf h{};
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	for (int i = 0; i < 3; i++)
		q.fill(h, frame(60 + i, (uint8_t)i));
	ovx_mbuf *pkts[8];
	ASSERT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 8), 3);
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(pkts[i]->pkt_len, 60u + i);
		EXPECT_EQ(pkts[i]->data_len, 60u + i);
		EXPECT_EQ(pkts[i]->data_off, OVX_PKTMBUF_HEADROOM);
		EXPECT_EQ(pkts[i]->port, 3);
		EXPECT_EQ(ovx_pktmbuf_mtod(pkts[i], uint8_t *)[20], (uint8_t)i);
	}
	EXPECT_EQ(q.vq->rxq.stats.packets, 3u);
	EXPECT_EQ(q.vq->rxq.stats.bytes, 183u);
	/* The ring is full again: three new buffers came from the pool. */
	EXPECT_EQ(q.vq->free_count, 0);
	EXPECT_EQ(q.vq->vq_ring.avail->idx, 67);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before - 3);
	free_all(pkts, 3);
}

TEST_F(VirtioRx, ShortAndOversizedLengthsAreErrorsAndBuffersGoBack)
{
	RxQueue q(16, pool_);
	virtio_net_hdr_mrg_rxbuf h{};
	q.fill(h, frame(14));                     /* shortest frame: delivered */
	q.fill(h, frame(13));                     /* one byte short */
	q.fill(h, frame(60), 1u << 20);           /* beyond the offered buffer */
	/* A back end that also rewrote the descriptor's length: what was
	 * offered is the buffer's own size, not what the table now says. */
	q.fill(h, frame(60), 4000);
	q.vq->vq_ring.desc[q.vq->vq_ring.avail->ring[(q.dev_avail - 1) & 15]].len = 65535;
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	ovx_mbuf *pkts[8];
	ASSERT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 8), 1);
	EXPECT_EQ(pkts[0]->pkt_len, 14u);
	EXPECT_EQ(q.vq->rxq.stats.errors, 3u);
	/* Dropped buffers went back into the ring, not to the pool. */
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before - 1);
	EXPECT_EQ(q.vq->free_count, 0);
	free_all(pkts, 1);
}

TEST_F(VirtioRx, UsedIdsOutsideTheRingOrWithoutBufferEndTheBurst)
{
	struct Case {
		const char *name;
		int64_t id;
	} cases[] = {{"beyond the ring", 16}, {"huge", 0xFFFFFFFFll}, {"already taken", 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		RxQueue q(16, pool_);
		virtio_net_hdr_mrg_rxbuf h{};
		q.fill(h, frame(60));
		q.fill(h, frame(60), -1, c.id);
		ovx_mbuf *pkts[8];
		ASSERT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 8), 1);
		free_all(pkts, 1);
		/* An id outside the ring stays bad: later bursts take nothing
		 * past it. (A slot emptied in this burst is refilled after it.) */
		if (c.id >= 16) {
			EXPECT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 8), 0);
		}
	}
}

TEST_F(VirtioRx, StoppedPortAndBurstTrimming)
{
	RxQueue q(64, pool_);
	virtio_net_hdr_mrg_rxbuf h{};
	for (int i = 0; i < 7; i++)
		q.fill(h, frame(60));
	ovx_mbuf *pkts[64];
	q.hw.started = 0;
	EXPECT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 64), 0);
	q.hw.started = 1;
	EXPECT_EQ(virtio_dev_rx_queue_done(&q.vq->rxq, 7), 1);
	EXPECT_EQ(virtio_dev_rx_queue_done(&q.vq->rxq, 8), 0);
	/* Seven waiting from used index 0: the burst ends on a group of four. */
	ASSERT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 64), 4);
	free_all(pkts, 4);
	ASSERT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 64), 3);
	free_all(pkts, 3);
}

TEST_F(VirtioRx, VlanTagIsStripped)
{
	RxQueue q(16, pool_);
	q.hw.vlan_strip = 1;
	std::vector<uint8_t> f = frame(64);
	f[12] = 0x81, f[13] = 0x00, f[14] = 0x00, f[15] = 0x2A, f[16] = 0x08, f[17] = 0x00;
	q.fill({}, f);
	ovx_mbuf *pkts[1];
	ASSERT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 1), 1);
	EXPECT_EQ(pkts[0]->pkt_len, 60u);
	EXPECT_EQ(pkts[0]->vlan_tci, 0x2A);
	EXPECT_EQ(pkts[0]->ol_flags, PKT_RX_VLAN | PKT_RX_VLAN_STRIPPED);
	free_all(pkts, 1);
}

/* An IPv4 frame with a UDP or an unknown L4 protocol. */
std::vector<uint8_t> ipv4_frame(uint8_t proto, size_t payload)
{
	std::vector<uint8_t> f = frame(14 + 20 + 8 + payload, 0);
	for (size_t i = 0; i < 6; i++)
		f[i] = 0x02;
	f[12] = 0x08, f[13] = 0x00;
	uint8_t *ip = &f[14];
	ip[0] = 0x45;
	const uint16_t tot = (uint16_t)(20 + 8 + payload);
	ip[2] = (uint8_t)(tot >> 8), ip[3] = (uint8_t)tot;
	ip[8] = 64, ip[9] = proto;
	uint8_t *l4 = ip + 20;
	l4[4] = 0, l4[5] = (uint8_t)(8 + payload);
	for (size_t i = 0; i < payload; i++)
		l4[8 + i] = (uint8_t)(i * 7 + 1);
	return f;
}

TEST_F(VirtioRx, OffloadRequests)
{
	ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
	ASSERT_NE(m, nullptr);
	auto load = [&](const std::vector<uint8_t> &f) {
		ovx_pktmbuf_reset(m);
		memcpy(ovx_pktmbuf_append(m, (uint16_t)f.size()), f.data(), f.size());
	};
	/* NEEDS_CSUM inside the parsed UDP headers: left partial. */
	load(ipv4_frame(17, 16));
	virtio_net_hdr h{};
	h.flags = VIRTIO_NET_HDR_F_NEEDS_CSUM;
	h.csum_start = 34;
	h.csum_offset = 6;
	EXPECT_EQ(virtio_rx_offload(m, &h), 0);
	EXPECT_EQ(m->ol_flags & PKT_RX_L4_CKSUM_MASK, PKT_RX_L4_CKSUM_NONE);

	/* An unknown protocol: completed in software, and the stored value
	 * makes the range sum to 0xFFFF. */
	load(ipv4_frame(99, 16));
	EXPECT_EQ(virtio_rx_offload(m, &h), 0);
	uint16_t sum = 0;
	ASSERT_EQ(ovx_raw_cksum_mbuf(m, 34, m->pkt_len - 34, &sum), 0);
	EXPECT_EQ(sum, 0xFFFF);

	/* csum_start beyond the packet: nothing written, no fault. */
	load(ipv4_frame(99, 16));
	h.csum_start = 2000;
	EXPECT_EQ(virtio_rx_offload(m, &h), 0);

	struct Gso {
		uint8_t type;
		uint16_t size;
		int rc;
	} gso[] = {{VIRTIO_NET_HDR_GSO_TCPV4, 1400, 0},
		   {VIRTIO_NET_HDR_GSO_TCPV6, 1400, 0},
		   {VIRTIO_NET_HDR_GSO_UDP, 1400, -EINVAL},
		   {VIRTIO_NET_HDR_GSO_TCPV4 | VIRTIO_NET_HDR_GSO_ECN, 1400, -EINVAL},
		   {VIRTIO_NET_HDR_GSO_TCPV4, 0, -EINVAL}};
	for (const Gso &g : gso) {
		SCOPED_TRACE(g.type);
		load(ipv4_frame(6, 16));
		virtio_net_hdr gh{};
		gh.gso_type = g.type;
		gh.gso_size = g.size;
		EXPECT_EQ(virtio_rx_offload(m, &gh), g.rc);
		if (g.rc == 0) {
			EXPECT_EQ(m->ol_flags, PKT_RX_LRO | PKT_RX_L4_CKSUM_NONE);
			EXPECT_EQ(ovx_mbuf_tso_segsz(m), g.size);
		}
	}
	ovx_pktmbuf_free(m);
}

TEST_F(VirtioRx, RejectedOffloadIsAnErrorOnTheBurst)
{
	RxQueue q(16, pool_);
	q.hw.features = 1ULL << VIRTIO_NET_F_GUEST_TSO4;
	virtio_net_hdr_mrg_rxbuf h{};
	h.hdr.gso_type = VIRTIO_NET_HDR_GSO_UDP;
	h.hdr.gso_size = 100;
	q.fill(h, ipv4_frame(17, 16));
	ovx_mbuf *pkts[1];
	EXPECT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 1), 0);
	EXPECT_EQ(q.vq->rxq.stats.errors, 1u);
}

TEST_F(VirtioRx, MergeablePacketsAreChained)
{
	RxQueue q(16, pool_);
	virtio_net_hdr_mrg_rxbuf h{};
	h.num_buffers = 3;
	q.fill(h, frame(100, 1));
	q.fill_raw(std::vector<uint8_t>(200, 2));
	q.fill_raw(std::vector<uint8_t>(50, 3));
	h.num_buffers = 0; /* counts as one */
	q.fill(h, frame(70, 4));
	ovx_mbuf *pkts[4];
	ASSERT_EQ(virtio_recv_mergeable_pkts(&q.vq->rxq, pkts, 4), 2);
	ovx_mbuf *m = pkts[0];
	EXPECT_EQ(m->nb_segs, 3);
	EXPECT_EQ(m->pkt_len, 350u);
	EXPECT_EQ(m->data_len, 100);
	ASSERT_NE(m->next, nullptr);
	EXPECT_EQ(m->next->data_len, 200);
	EXPECT_EQ(ovx_pktmbuf_mtod(m->next, uint8_t *)[0], 2);
	EXPECT_EQ(m->next->next->data_len, 50);
	EXPECT_EQ(pkts[1]->nb_segs, 1);
	EXPECT_EQ(pkts[1]->pkt_len, 70u);
	EXPECT_EQ(q.vq->rxq.stats.bytes, 420u);
	EXPECT_EQ(q.vq->free_count, 0);
	free_all(pkts, 2);
}

TEST_F(VirtioRx, IncompleteOrSpoiledMergeablePacketIsDropped)
{
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	{
		RxQueue q(16, pool_);
		virtio_net_hdr_mrg_rxbuf h{};
		h.num_buffers = 3;
		q.fill(h, frame(100));
		q.fill_raw(std::vector<uint8_t>(200, 2)); /* the third is not there yet */
		ovx_mbuf *pkts[4];
		EXPECT_EQ(virtio_recv_mergeable_pkts(&q.vq->rxq, pkts, 4), 0);
		EXPECT_EQ(q.vq->rxq.stats.errors, 1u);
		EXPECT_EQ(q.vq->free_count, 0);
	}
	{
		RxQueue q(16, pool_);
		virtio_net_hdr_mrg_rxbuf h{};
		h.num_buffers = 2;
		q.fill(h, frame(100));
		/* A further buffer claiming more than was offered. */
		vring &r = q.vq->vq_ring;
		const uint16_t head = r.avail->ring[q.dev_avail++ & 15];
		r.used->ring[r.used->idx & 15] = {head, 1u << 20};
		__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
		ovx_mbuf *pkts[4];
		EXPECT_EQ(virtio_recv_mergeable_pkts(&q.vq->rxq, pkts, 4), 0);
		EXPECT_EQ(q.vq->rxq.stats.errors, 1u);
	}
	/* Nothing leaked: every buffer is back in the pool. */
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before);
}

TEST_F(VirtioRx, QueueSetupFillsTheRingAndStartFlushesStaleEntries)
{
	/* An empty queue: setup-finish fills it, at most the size asked. */
	RxQueue q(16, nullptr);
	virtqueue *vqs[4] = {q.vq, nullptr, nullptr, nullptr};
	q.hw.vqs = vqs;
	void *rx_queues[1] = {};
	ovx_eth_dev_data data{};
	data.dev_private = &q.hw;
	data.rx_queues = rx_queues;
	ovx_eth_dev dev{};
	dev.data = &data;

	EXPECT_EQ(virtio_dev_rx_queue_setup(&dev, 0, 8, 0, nullptr, nullptr), -EINVAL);
	/* Buffers no larger than the headroom would give the device a length
	 * that wraps. */
	ovx_mempool *tiny = ovx_pktmbuf_pool_create("vrx_tiny", 15, 0, 0, OVX_PKTMBUF_HEADROOM, 0);
	ASSERT_NE(tiny, nullptr);
	EXPECT_EQ(virtio_dev_rx_queue_setup(&dev, 0, 8, 0, nullptr, tiny), -EINVAL);
	ovx_mempool_free(tiny);
	EXPECT_EQ(virtio_dev_rx_queue_setup(&dev, 1, 8, 0, nullptr, pool_), -EINVAL);
	ASSERT_EQ(virtio_dev_rx_queue_setup(&dev, 0, 8, 0, nullptr, pool_), 0);
	EXPECT_EQ(rx_queues[0], &q.vq->rxq);
	EXPECT_EQ(q.vq->free_count, 8);
	ASSERT_EQ(virtio_dev_rx_queue_setup_finish(&dev, 0), 0);
	EXPECT_EQ(q.vq->free_count, 0);
	EXPECT_EQ(q.vq->vq_ring.avail->idx, 8);

	/* Two frames returned before start, one naming a descriptor outside
	 * the ring: both dropped, the valid one's buffer freed. */
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	q.fill({}, frame(60));
	q.fill({}, frame(60), -1, 99);
	virtqueue_rxvq_flush(q.vq);
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before + 1);
	EXPECT_EQ(q.vq->used_next, 2);
	EXPECT_EQ(q.vq->free_count, 1);
	ovx_mbuf *pkts[4];
	EXPECT_EQ(virtio_recv_pkts(&q.vq->rxq, pkts, 4), 0);
}

TEST_F(VirtioRx, TransmitQueueSetupThresholds)
{
	struct Case {
		uint32_t n;
		uint16_t thresh;
		int rc;
		uint16_t want;
	} cases[] = {{256, 0, 0, 32}, {64, 0, 0, 16}, {256, 252, 0, 252}, {256, 253, -EINVAL, 0}, {8, 5, -EINVAL, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.n * 1000 + c.thresh);
		RxQueue q(c.n, nullptr);
		virtqueue *vqs[2] = {nullptr, q.vq};
		q.hw.vqs = vqs;
		q.hw.simple_tx = 1;
		void *tx_queues[1] = {};
		ovx_eth_dev_data data{};
		data.dev_private = &q.hw;
		data.tx_queues = tx_queues;
		ovx_eth_dev dev{};
		dev.data = &data;
		ovx_eth_txconf conf{};
		conf.tx_free_thresh = c.thresh;
		conf.txq_flags = VIRTIO_SIMPLE_FLAGS;
		EXPECT_EQ(virtio_dev_tx_queue_setup(&dev, 0, 0, 0, &conf), c.rc);
		if (c.rc == 0) {
			EXPECT_EQ(q.vq->free_thresh, c.want);
			EXPECT_EQ(tx_queues[0], &q.vq->txq);
			EXPECT_EQ(q.hw.simple_tx, 1);
		}
		/* A queue that may carry offloads takes the port off the simple path. */
		conf.txq_flags = 0x0E01;
		conf.tx_free_thresh = 1;
		EXPECT_EQ(virtio_dev_tx_queue_setup(&dev, 0, 0, 0, &conf), 0);
		EXPECT_EQ(q.hw.simple_tx, 0);
	}
}

/* A transmit queue for the full path with its header entries, and the
 * device side that reads each chain back. */
struct TxQueue : RxQueue {
	std::vector<virtio_tx_hdr_entry> entries;
	ovx_memzone mz{};
	struct Seen {
		unsigned ring_descs;
		bool indirect;
		uint32_t indirect_len;
		std::vector<uint32_t> lens;
		virtio_net_hdr hdr;
	};
	std::vector<Seen> seen;

	TxQueue(uint32_t n, uint64_t features) : RxQueue(n, nullptr), entries(n)
	{
		hw.features = features;
		mz.addr = entries.data();
		vq->txq.virtio_net_hdr_mz = &mz;
		vq->txq.virtio_net_hdr_mem = (uintptr_t)entries.data();
		vq->free_thresh = 32;
		for (uint32_t i = 0; i < n; i++)
			entries[i].tx_indir[0] = {(uintptr_t)&entries[i].hdr, hw.hdr_size, VRING_DESC_F_NEXT, 1};
	}
	void complete()
	{
		vring &r = vq->vq_ring;
		while (dev_avail != __atomic_load_n(&r.avail->idx, __ATOMIC_ACQUIRE)) {
			const uint16_t head = r.avail->ring[dev_avail++ & (r.num - 1)];
			Seen s{};
			const vring_desc *table = r.desc;
			uint16_t i = head;
			if (r.desc[head].flags & VRING_DESC_F_INDIRECT) {
				s.indirect = true;
				s.indirect_len = r.desc[head].len;
				table = reinterpret_cast<const vring_desc *>(r.desc[head].addr);
				i = 0;
				s.ring_descs = 1;
			}
			for (unsigned k = 0; k < 64; k++) {
				const vring_desc &d = table[i];
				if (k == 0)
					memcpy(&s.hdr, reinterpret_cast<const void *>(d.addr), sizeof(s.hdr));
				s.lens.push_back(d.len);
				if (!s.indirect)
					s.ring_descs++;
				if (!(d.flags & VRING_DESC_F_NEXT))
					break;
				i = d.next;
			}
			seen.push_back(s);
			r.used->ring[r.used->idx & (r.num - 1)] = {head, 0};
			__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
		}
	}
};

ovx_mbuf *segmented(ovx_mempool *pool, unsigned segs, uint16_t seg_len)
{
	ovx_mbuf *head = nullptr, *prev = nullptr;
	for (unsigned i = 0; i < segs; i++) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		memset(ovx_pktmbuf_append(m, seg_len), (int)i, seg_len);
		if (head == nullptr) {
			head = m;
		} else {
			prev->next = m;
			head->nb_segs++;
			head->pkt_len += seg_len;
		}
		prev = m;
	}
	return head;
}

TEST_F(VirtioRx, FullTransmitPlacesPacketsAndReclaims)
{
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	{
		TxQueue q(64, 1ULL << VIRTIO_F_VERSION_1 | 1ULL << VIRTIO_RING_F_INDIRECT_DESC);
		ovx_mbuf *pkts[3] = {segmented(pool_, 1, 60), segmented(pool_, 7, 100), segmented(pool_, 8, 100)};
		ASSERT_EQ(virtio_xmit_pkts(&q.vq->txq, pkts, 3), 3);
		EXPECT_EQ(q.vq->free_count, 64 - 1 - 1 - 9);
		q.complete();
		ASSERT_EQ(q.seen.size(), 3u);
		/* Pushed into the headroom: one descriptor, header and frame. */
		EXPECT_EQ(q.seen[0].ring_descs, 1u);
		EXPECT_FALSE(q.seen[0].indirect);
		EXPECT_EQ(q.seen[0].lens, std::vector<uint32_t>({72}));
		EXPECT_EQ(pkts[0]->pkt_len, 60u);
		/* Seven segments: one indirect descriptor, table of 8. */
		EXPECT_TRUE(q.seen[1].indirect);
		EXPECT_EQ(q.seen[1].indirect_len, 128u);
		EXPECT_EQ(q.seen[1].lens.size(), 8u);
		/* Eight segments: a plain chain of nine. */
		EXPECT_FALSE(q.seen[2].indirect);
		EXPECT_EQ(q.seen[2].ring_descs, 9u);
		EXPECT_EQ(q.seen[2].lens[0], 12u);
		EXPECT_EQ(q.vq->txq.stats.packets, 3u);

		/* A full ring reclaims what completed; a bogus used id is skipped. */
		vring &r = q.vq->vq_ring;
		r.used->ring[r.used->idx & 63] = {999, 0};
		__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
		std::vector<ovx_mbuf *> more;
		for (int i = 0; i < 60; i++)
			more.push_back(segmented(pool_, 1, 60));
		const uint16_t sent = virtio_xmit_pkts(&q.vq->txq, more.data(), (uint16_t)more.size());
		EXPECT_EQ(sent, 60);
		for (size_t i = sent; i < more.size(); i++)
			ovx_pktmbuf_free(more[i]);
	}
	/* The queue's destructor hands back what is still in the ring. */
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before);
}

TEST_F(VirtioRx, TransmitOffloadHeaders)
{
	TxQueue q(16, 1ULL << VIRTIO_NET_F_CSUM | 1ULL << VIRTIO_NET_F_HOST_TSO6 | 1ULL << VIRTIO_RING_F_INDIRECT_DESC);
	/* TCP segmentation over IPv6: 14 + 40 + 20 bytes of headers. */
	ovx_mbuf *m = segmented(pool_, 1, 200);
	uint8_t *f = ovx_pktmbuf_mtod(m, uint8_t *);
	f[14] = 0x60;
	f[18] = 0, f[19] = 146;
	m->ol_flags = PKT_TX_TCP_SEG | PKT_TX_IPV6;
	ovx_mbuf_set_l2_len(m, 14);
	ovx_mbuf_set_l3_len(m, 40);
	ovx_mbuf_set_l4_len(m, 20);
	ovx_mbuf_set_tso_segsz(m, 1000);
	ovx_mbuf *udp = segmented(pool_, 1, 100);
	udp->ol_flags = PKT_TX_UDP_CKSUM;
	ovx_mbuf_set_l2_len(udp, 14);
	ovx_mbuf_set_l3_len(udp, 20);
	ovx_mbuf *pkts[2] = {m, udp};
	ASSERT_EQ(virtio_xmit_pkts(&q.vq->txq, pkts, 2), 2);
	q.complete();
	ASSERT_EQ(q.seen.size(), 2u);
	const virtio_net_hdr &h = q.seen[0].hdr;
	EXPECT_EQ(h.gso_type, VIRTIO_NET_HDR_GSO_TCPV6);
	EXPECT_EQ(h.flags, VIRTIO_NET_HDR_F_NEEDS_CSUM);
	EXPECT_EQ(h.csum_start, 54);
	EXPECT_EQ(h.csum_offset, 16);
	EXPECT_EQ(h.hdr_len, 74);
	EXPECT_EQ(h.gso_size, 1000);
	/* The payload length went into the TCP checksum field. */
	EXPECT_EQ(f[54 + 16] << 8 | f[54 + 17], 146);
	EXPECT_EQ(q.seen[1].hdr.csum_offset, 6);
	EXPECT_EQ(q.seen[1].hdr.gso_type, 0);
}

/* A back end that shares the ring block may write any descriptor's next
 * field while the driver transmits chains. Each round the device reads the
 * chains just published (the links the driver wrote must describe them),
 * then overwrites every next field of the table with values in and out of
 * range and completes a random part of what is in flight. Every frame must
 * be sent or counted, and every buffer come back. */
TEST_F(VirtioRx, TransmitChainsSurviveADeviceRewritingLinks)
{
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	std::mt19937 rng(38);
	uint64_t offered = 0, accepted = 0;
	{
		/* No feature for headroom or indirect tables: every frame a chain. */
		TxQueue q(64, 0);
		vring &r = q.vq->vq_ring;
		std::vector<uint16_t> in_flight;
		for (int round = 0; round < 3000; round++) {
			ovx_mbuf *pkts[8];
			unsigned segs[8];
			const uint16_t n = (uint16_t)(1 + rng() % 8);
			for (uint16_t i = 0; i < n; i++) {
				segs[i] = 1 + rng() % 4;
				pkts[i] = segmented(pool_, segs[i], 60);
			}
			const uint16_t sent = virtio_xmit_pkts(&q.vq->txq, pkts, n);
			offered += n;
			accepted += sent;
			for (uint16_t i = sent; i < n; i++)
				ovx_pktmbuf_free(pkts[i]);
			/* What was just published, read as the device reads it. */
			for (uint16_t k = 0; k < sent; k++) {
				const uint16_t head = r.avail->ring[q.dev_avail++ & (r.num - 1)];
				ASSERT_LT(head, 64);
				uint16_t i = head;
				unsigned descs = 1;
				while ((r.desc[i].flags & VRING_DESC_F_NEXT) && descs <= 64) {
					i = r.desc[i].next;
					ASSERT_LT(i, 64) << "a link the driver wrote leaves the table";
					descs++;
				}
				/* Until made-up used ids come in (a chain freed early
				 * is the device's own doing), each chain is whole. */
				if (round < 1500) {
					ASSERT_EQ(descs, segs[k] + 1) << "round " << round;
				}
				in_flight.push_back(head);
			}
			for (uint16_t i = 0; i < 64; i++) {
				const uint32_t v = rng();
				r.desc[i].next = (v & 1) ? (uint16_t)(v >> 16) : (uint16_t)((v >> 16) & 63);
			}
			std::shuffle(in_flight.begin(), in_flight.end(), rng);
			const size_t done = in_flight.empty() ? 0 : rng() % (in_flight.size() + 1);
			auto put_used = [&](uint32_t id) {
				r.used->ring[r.used->idx & (r.num - 1)] = {id, 0};
				__atomic_store_n(&r.used->idx, (uint16_t)(r.used->idx + 1), __ATOMIC_RELEASE);
			};
			for (size_t k = 0; k < done; k++) {
				/* In the second half, now and then an id out of range,
				 * or any id of the table (a chain not yet done, one done
				 * already, or no chain's head at all). */
				if (round >= 1500 && rng() % 16 == 0)
					put_used(rng() % 2 ? 0xFFFF : rng() % 64);
				put_used(in_flight[k]);
			}
			in_flight.erase(in_flight.begin(), in_flight.begin() + (ptrdiff_t)done);
			/* The driver never holds more than the ring. */
			ASSERT_LE(q.vq->free_count, 64);
		}
		EXPECT_EQ(q.vq->txq.stats.packets, accepted);
		EXPECT_GT(accepted, offered / 2) << "the queue must not shrink away";
	}
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before) << "buffers lost";
}

/* Receive takes each refill from the driver's own free chain: a device
 * that rewrites next fields while descriptors wait on it (the pool ran dry
 * for a moment) cannot starve the ring or point a refill outside it. */
TEST_F(VirtioRx, ReceiveRefillsWhileTheDeviceRewritesLinks)
{
	const unsigned avail_before = ovx_mempool_avail_count(pool_);
	std::mt19937 rng(8);
	{
		RxQueue q(64, pool_);
		vring &r = q.vq->vq_ring;
		virtio_net_hdr_mrg_rxbuf h{};
		uint64_t got = 0;
		for (int round = 0; round < 500; round++) {
			const uint16_t offered = (uint16_t)(r.avail->idx - q.dev_avail);
			const unsigned n = offered < 8 ? offered : 1 + rng() % 8;
			for (unsigned k = 0; k < n; k++)
				q.fill(h, frame(60));
			const bool starve = rng() % 3 == 0;
			std::vector<ovx_mbuf *> held;
			for (ovx_mbuf *m; starve && (m = ovx_pktmbuf_alloc(pool_)) != nullptr;)
				held.push_back(m);
			ovx_mbuf *pkts[8];
			const uint16_t rx = virtio_recv_pkts(&q.vq->rxq, pkts, 8);
			got += rx;
			for (uint16_t i = 0; i < 64; i++)
				r.desc[i].next = (uint16_t)rng();
			free_all(pkts, rx);
			for (ovx_mbuf *m : held)
				ovx_pktmbuf_free(m);
			if (!starve) {
				ASSERT_EQ(q.vq->free_count, 0) << "a buffer was not put back in round " << round;
			}
			ASSERT_EQ((uint16_t)(r.avail->idx - q.dev_avail) + q.vq->free_count, 64 - virtqueue_nused(q.vq));
		}
		EXPECT_GT(got, 0u);
	}
	EXPECT_EQ(ovx_mempool_avail_count(pool_), avail_before);
}

TEST_F(VirtioRx, MtuLimits)
{
	virtio_hw hw{};
	hw.hdr_size = 12;
	ovx_eth_dev_data data{};
	data.dev_private = &hw;
	ovx_eth_dev dev{};
	dev.data = &data;
	/* Without a device limit every MTU is refused. */
	EXPECT_EQ(virtio_mtu_set(&dev, 1500), -EINVAL);
	hw.mtu_limit = 9000;
	struct {
		uint16_t mtu;
		int rc;
	} cases[] = {{67, -EINVAL}, {68, 0}, {9000, 0}, {9001, -EINVAL}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.mtu);
		EXPECT_EQ(virtio_mtu_set(&dev, c.mtu), c.rc);
	}
	/* The frame never exceeds 9728 bytes, whatever the device allows. */
	hw.mtu_limit = 65535;
	EXPECT_EQ(virtio_mtu_set(&dev, 9728 - 30), 0);
	EXPECT_EQ(virtio_mtu_set(&dev, 9728 - 29), -EINVAL);
}

} // namespace
