/* Front ends that attack the data path: guest indexes that change under a
 * burst, endless chains, memory files that shrink, huge sparse regions,
 * IOTLB invalidations racing translation misses, broken rings polled for
 * ever. Each runs a scripted guest against the library; the process must
 * survive with its pool and descriptor counts as they were. */
#include <stdio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ovx_cxx.h"
#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "vhost_frontend.h"

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

constexpr uint64_t F_CSUM = 1ULL << 0;
constexpr uint64_t F_HOST_TSO4 = 1ULL << 11;
constexpr uint64_t F_MRG_RXBUF = 1ULL << 15;
constexpr uint64_t F_VERSION_1 = 1ULL << 32;
constexpr uint64_t F_IOMMU = 1ULL << 33;
constexpr size_t RX_RING = 0, TX_RING = 64 * 1024;
constexpr size_t BUFS = 256 * 1024;

class VhostHostile : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_GE(args_.init(), 0);
		pool_ = ovx_pktmbuf_pool_create(("hp" + std::to_string(getpid())).c_str(), 1024, 0, 0, 2048, 0);
		ASSERT_NE(pool_, nullptr);
		fds_ = open_fd_count();
	}
	void TearDown() override
	{
		fe_.reset();
		if (callfd_ >= 0)
			close(callfd_);
		EXPECT_EQ(ovx_mempool_avail_count(pool_), 1024u) << "every buffer back in its pool";
		ovx_mempool_free(pool_);
		EXPECT_EQ(open_fd_count(), fds_) << "descriptor count";
	}
	void start(uint64_t features, uint32_t n = 256, uint64_t reg_flags = 0)
	{
		fe_ = std::make_unique<FrontEnd>(reg_flags, "hostile");
		fe_->bring_up(mem_, features, n);
		if (callfd_ >= 0)
			close(callfd_);
		callfd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 0), {callfd_}), 0);
		ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 1), {callfd_}), 0);
		rx_ = std::make_unique<HostileRing>(mem_, RX_RING, n);
		tx_ = std::make_unique<HostileRing>(mem_, TX_RING, n);
	}
	ovx_mbuf *packet(uint32_t len)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
		EXPECT_NE(m, nullptr);
		memset(ovx_pktmbuf_append(m, uint16_t(len)), 0x5a, len);
		return m;
	}
	uint16_t enqueue(std::vector<ovx_mbuf *> &pkts)
	{
		return ovx_vhost_enqueue_burst(fe_->vid, 0, pkts.data(), uint16_t(pkts.size()));
	}
	uint16_t dequeue(ovx_mbuf **out, uint16_t n) { return ovx_vhost_dequeue_burst(fe_->vid, 1, pool_, out, n); }
	static void free_all(ovx_mbuf **pkts, unsigned n)
	{
		for (unsigned i = 0; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
	}
	ovx_vhost_vring_errors errors(uint16_t ring)
	{
		ovx_vhost_vring_errors e = {};
		EXPECT_EQ(ovx_vhost_get_vring_errors(fe_->vid, ring, &e), 0);
		return e;
	}

	ovx_test::EalArgs args_;
	ovx_mempool *pool_ = nullptr;
	GuestMem mem_{2 << 20};
	std::unique_ptr<FrontEnd> fe_;
	std::unique_ptr<HostileRing> rx_, tx_;
	int callfd_ = -1;
	int fds_ = 0;
};

/* A 64-entry receive ring of 16-byte buffers whose available index the
 * guest flips between a full ring and 0x4000 entries while frames flow
 * in with mergeable buffers: no burst may take more than the ring holds,
 * whatever it reads when. */
TEST_F(VhostHostile, MergeableReceiveUnderAFlippingAvailableIndex)
{
	constexpr uint32_t N = 64;
	start(F_MRG_RXBUF | F_VERSION_1, N);
	for (uint16_t i = 0; i < N; i++) {
		rx_->set_desc(i, BUFS + i * 16, 16, VRING_DESC_F_WRITE);
		rx_->avail->ring[i] = i;
	}
	rx_->set_avail_idx(N);
	HostileRing *rx = rx_.get();
	HostileThread flipper(4000000, [rx](unsigned) {
		uint16_t u = rx->used_idx();
		rx->set_avail_idx(uint16_t(u + N));
		rx->set_avail_idx(uint16_t(u + 0x4000));
	});
	unsigned placed = 0;
	for (int burst = 0; burst < 3000; burst++) {
		std::vector<ovx_mbuf *> pkts;
		for (int i = 0; i < 32; i++)
			pkts.push_back(packet(64));
		uint16_t before = rx_->used_idx();
		uint16_t n = enqueue(pkts);
		/* 76 bytes with the header take five 16-byte buffers. */
		ASSERT_LE(n, N / 5);
		ASSERT_LE(uint16_t(rx_->used_idx() - before), N);
		placed += n;
		free_all(pkts.data(), unsigned(pkts.size()));
	}
	flipper.join();
	EXPECT_GT(flipper.steps(), 0u);
	EXPECT_GT(placed + errors(0).broken_ring, 0u);
}

/* A legal index with room for 64 entries and 32 frames that each need 14:
 * the burst stops at the frame that no longer fits, the used ring gets 56
 * entries and every frame's buffer count is right. */
TEST_F(VhostHostile, MergeableBurstStopsWhenTheRingIsUsedUp)
{
	constexpr uint32_t N = 64;
	start(F_MRG_RXBUF | F_VERSION_1, N);
	for (uint16_t i = 0; i < N; i++) {
		rx_->set_desc(i, BUFS + i * 16, 16, VRING_DESC_F_WRITE);
		rx_->publish(i);
	}
	std::vector<ovx_mbuf *> pkts;
	for (int i = 0; i < 32; i++)
		pkts.push_back(packet(200));
	EXPECT_EQ(enqueue(pkts), 4);
	EXPECT_EQ(rx_->used_idx(), 56);
	for (int p = 0; p < 4; p++) {
		auto *hdr = reinterpret_cast<virtio_net_hdr_mrg_rxbuf *>(mem_.base + BUFS + p * 14 * 16);
		EXPECT_EQ(hdr->num_buffers, 14);
	}
	free_all(pkts.data(), unsigned(pkts.size()));
}

/* A guest that flips both rings between broken and consistent on every
 * poll: each change into a broken ring is counted, but the log gets at most
 * one line a ring a second, each with the changes it stands for; once the
 * guest stops and the second is over, the next poll writes the changes held
 * back, so the log ends on the state the guest left. */
TEST_F(VhostHostile, FlippingRingIsLoggedOnceASecond)
{
	start(F_VERSION_1);
	char *buf = nullptr;
	size_t len = 0;
	FILE *log = open_memstream(&buf, &len);
	ASSERT_NE(log, nullptr);
	ovx_openlog_stream(log);
	ovx_mbuf *out[32];
	unsigned taken = 0;
	auto poll = [&] {
		taken += dequeue(out, 32);
		std::vector<ovx_mbuf *> pkts = {packet(60)};
		taken += enqueue(pkts);
		free_all(pkts.data(), 1);
	};
	constexpr unsigned FLIPS = 10000;
	const uint64_t t0 = ovx_get_timer_cycles();
	for (unsigned i = 0; i < FLIPS; i++) {
		const uint16_t idx = i % 2 == 0 ? 0x8000 : 0;
		rx_->set_avail_idx(idx);
		tx_->set_avail_idx(idx);
		poll();
	}
	const uint64_t seconds = (ovx_get_timer_cycles() - t0) / ovx_get_timer_hz();
	usleep(1100 * 1000);
	poll();
	ovx_openlog_stream(nullptr);
	fclose(log);
	std::string text(buf, len);
	free(buf);
	EXPECT_EQ(taken, 0u);

	unsigned lines = 0, changes = 0;
	std::string last;
	for (size_t at = 0; at < text.size();) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			end = text.size();
		const std::string line = text.substr(at, end - at);
		at = end + 1;
		if (line.find("broken ring") == std::string::npos && line.find("consistent again") == std::string::npos)
			continue;
		unsigned n = 0;
		const size_t open = line.rfind('(');
		ASSERT_NE(open, std::string::npos) << line;
		ASSERT_EQ(sscanf(line.c_str() + open, "(%u changes since the last report)", &n), 1) << line;
		lines++;
		changes += n;
		last = line;
	}
	/* Lines a second apart over the flipping, and the last one of each ring. */
	EXPECT_LE(lines, 2 * (seconds + 1) + 2) << text.substr(0, 2000);
	EXPECT_EQ(changes, 2 * FLIPS) << text.substr(0, 2000);
	EXPECT_NE(last.find("consistent again"), std::string::npos) << last;
	EXPECT_EQ(errors(0).broken_ring, FLIPS / 2);
	EXPECT_EQ(errors(1).broken_ring, FLIPS / 2);
	EXPECT_EQ(ovx_vhost_rx_queue_count(fe_->vid, 1), 0u);
}

/* Transmit chains against a port whose frames end at 1518 bytes: each is
 * taken or dropped by its length (a segmentation-offload frame may reach
 * 64 KiB), a dropped chain comes back as used with length 0 without a
 * buffer taken, and the frames after it still flow. */
TEST_F(VhostHostile, OversizedTransmitChainsAreDroppedAndCounted)
{
	start(F_VERSION_1 | F_CSUM | F_HOST_TSO4);
	ASSERT_EQ(ovx_vhost_driver_set_max_pkt_len(fe_->path().c_str(), 1518), 0);
	constexpr uint32_t HLEN = 12;
	struct chain_case {
		const char *what;
		uint32_t pieces, piece_len;
		bool gso, taken;
	} cases[] = {
		{"endless chain 256 x 64 KiB", 256, 64 * 1024, false, false},
		{"full frame", 1, HLEN + 1514, false, true},
		{"frame longer than the port takes", 1, HLEN + 1600, false, false},
		{"offload frame of 30000 bytes", 1, HLEN + 30000, true, true},
		{"offload chain of 16 MiB", 256, 64 * 1024, true, false},
	};
	/* An indirect table per chain, each piece pointing at the same
	 * buffer: a guest needs no memory to name a huge frame. */
	constexpr size_t TABLES = BUFS + 512 * 1024, FRAME = BUFS;
	uint16_t d = 0;
	std::vector<uint16_t> heads;
	for (size_t c = 0; c < std::size(cases); c++) {
		auto *hdr = reinterpret_cast<virtio_net_hdr *>(mem_.base + FRAME + c * 96 * 1024);
		*hdr = {};
		hdr->gso_type = cases[c].gso ? VIRTIO_NET_HDR_GSO_TCPV4 : VIRTIO_NET_HDR_GSO_NONE;
		hdr->gso_size = 1448;
		auto *table = reinterpret_cast<vring_desc *>(mem_.base + TABLES + c * 4096);
		for (uint32_t p = 0; p < cases[c].pieces; p++)
			table[p] = {mem_.gpa + FRAME + c * 96 * 1024, cases[c].piece_len,
				    uint16_t(p + 1 < cases[c].pieces ? VRING_DESC_F_NEXT : 0), uint16_t(p + 1)};
		tx_->set_desc(d, TABLES + c * 4096, uint32_t(cases[c].pieces * sizeof(vring_desc)), VRING_DESC_F_INDIRECT);
		heads.push_back(d);
		tx_->publish(d++);
	}
	ovx_mbuf *out[32];
	uint16_t n = dequeue(out, 32);
	unsigned expect_taken = 0;
	for (const chain_case &c : cases)
		expect_taken += c.taken;
	ASSERT_EQ(n, expect_taken);
	unsigned segs = 0;
	for (uint16_t i = 0; i < n; i++)
		segs += out[i]->nb_segs;
	EXPECT_EQ(ovx_mempool_avail_count(pool_), 1024u - segs) << "only the taken frames hold buffers";
	EXPECT_EQ(tx_->used_idx(), std::size(cases));
	for (size_t c = 0, k = 0; c < std::size(cases); c++) {
		vring_used_elem e = tx_->used_elem(uint16_t(c));
		SCOPED_TRACE(cases[c].what);
		EXPECT_EQ(e.id, heads[c]);
		EXPECT_EQ(e.len, 0u);
		if (cases[c].taken) {
			EXPECT_EQ(out[k++]->pkt_len, cases[c].piece_len - HLEN);
		}
	}
	EXPECT_EQ(errors(1).oversized, std::size(cases) - expect_taken);
	free_all(out, n);
}

/* The guest shrinks its memory file under buffers or rings the library
 * is about to touch: the device stops (bursts give 0, every buffer goes
 * back) and the process lives. Growing the file and sending the table
 * again brings the device back. */
TEST_F(VhostHostile, ShrunkMemoryFileStopsTheDeviceNotTheProcess)
{
	struct shrink_case {
		const char *what;
		size_t shrink_to;
		bool receive;
	} cases[] = {
		{"transmit buffer past the end", 1 << 20, false},
		{"batched copy past the end after a whole frame", 1 << 20, false},
		{"receive buffer past the end", 1 << 20, true},
		{"transmit ring past the end", 32 * 1024, false},
	};
	constexpr size_t FAR = (1 << 20) + 256 * 1024;
	for (size_t c = 0; c < std::size(cases); c++) {
		SCOPED_TRACE(cases[c].what);
		start(F_VERSION_1);
		if (cases[c].receive) {
			rx_->set_desc(0, FAR, 2048, VRING_DESC_F_WRITE);
			rx_->publish(0);
		} else if (c == 1) {
			/* A frame copied straight away, then one whose small piece
			 * waits for the batch flush at the end of the burst. */
			tx_->set_desc(0, BUFS, 12 + 1000, 0);
			tx_->publish(0);
			tx_->set_desc(1, BUFS + 4096, 12, VRING_DESC_F_NEXT, 2);
			tx_->set_desc(2, FAR, 100, 0);
			tx_->publish(1);
		} else {
			tx_->set_desc(0, FAR, 12 + 1000, 0);
			tx_->publish(0);
		}
		mem_.resize(cases[c].shrink_to);
		if (cases[c].receive) {
			std::vector<ovx_mbuf *> pkts = {packet(1000)};
			EXPECT_EQ(enqueue(pkts), 0);
			free_all(pkts.data(), 1);
		} else {
			ovx_mbuf *out[32];
			EXPECT_EQ(dequeue(out, 32), 0);
		}
		EXPECT_EQ(ovx_mempool_avail_count(pool_), 1024u);
		EXPECT_GE(errors(1).guest_faults, 1u);
		EXPECT_TRUE(fe_->dev()->broken);
		/* Stopped: no burst touches the rings any more. */
		ovx_mbuf *out[32];
		EXPECT_EQ(dequeue(out, 32), 0);
		EXPECT_EQ(errors(1).guest_faults, errors(0).guest_faults);

		mem_.resize(mem_.size);
		EXPECT_EQ(fe_->acked(FrontEnd::mem_table({FrontEnd::region_of(mem_)}), {mem_.fd}), 0);
		EXPECT_FALSE(fe_->dev()->broken);
		if (cases[c].shrink_to < TX_RING) {
			/* The ring's bytes went with the shrink: the guest sets its
			 * rings up again. */
			fe_.reset();
			start(F_VERSION_1);
			tx_->set_desc(0, FAR, 12 + 1000, 0);
			tx_->publish(0);
		}
		/* Nothing the faulting burst took is lost: the same chains are
		 * taken now that their bytes are back. */
		if (cases[c].receive) {
			std::vector<ovx_mbuf *> pkts = {packet(1000)};
			EXPECT_EQ(enqueue(pkts), 1);
			free_all(pkts.data(), 1);
		} else {
			uint16_t n = dequeue(out, 32);
			EXPECT_EQ(n, c == 1 ? 2 : 1);
			EXPECT_EQ(out[n - 1]->pkt_len, c == 1 ? 100u : 1000u);
			free_all(out, n);
		}
		fe_.reset();
		memset(mem_.base, 0, 128 * 1024);
	}
}

uint64_t rss_kib()
{
	std::ifstream f("/proc/self/status");
	std::string line;
	while (std::getline(f, line))
		if (line.rfind("VmRSS:", 0) == 0)
			return std::stoull(line.substr(6));
	return 0;
}

/* A 2 GiB sparse memory file as one region costs no memory when mapped;
 * a socket limited to 1 GiB refuses it with a reply the front end sees. */
TEST_F(VhostHostile, SparseRegionIsNotPopulatedAndTheTotalIsCapped)
{
	fe_ = std::make_unique<FrontEnd>(0, "sparse");
	GuestMem &small = mem_;
	int fd = memfd_create("sparse", MFD_CLOEXEC);
	ASSERT_GE(fd, 0);
	constexpr uint64_t SIZE = 2ULL << 30;
	ASSERT_EQ(ftruncate(fd, off_t(SIZE)), 0);
	uint64_t before = rss_kib();
	vhost_msg_mem_region big = {1ULL << 40, SIZE, 1ULL << 40, 0};
	EXPECT_EQ(fe_->acked(FrontEnd::mem_table({big}), {fd}), 0);
	EXPECT_LT(rss_kib() - before, 64u * 1024) << "KiB resident after mapping 2 GiB";

	ASSERT_EQ(ovx_vhost_driver_set_max_mem(fe_->path().c_str(), 1ULL << 30), 0);
	vhost_msg_mem_region moved = {1ULL << 41, SIZE, 1ULL << 41, 0};
	EXPECT_EQ(fe_->acked(FrontEnd::mem_table({moved}), {fd}), 1);
	/* Two regions that add up past the limit are refused as well. */
	vhost_msg_mem_region half = {1ULL << 42, 512ULL << 20, 1ULL << 42, 0};
	vhost_msg_mem_region rest = {1ULL << 43, 600ULL << 20, 1ULL << 43, 0};
	EXPECT_EQ(fe_->acked(FrontEnd::mem_table({half, rest}), {fd, fd}), 1);
	EXPECT_EQ(fe_->acked(FrontEnd::mem_table({FrontEnd::region_of(small)}), {small.fd}), 0);
	ASSERT_EQ(ovx_vhost_driver_set_max_mem(fe_->path().c_str(), 0), 0);
	close(fd);
}

/* With the IOMMU feature, the front end invalidates and maps again the
 * used ring in a loop while the data path misses on buffers (and so lets
 * go of its IOTLB lock in the middle of bursts): the bursts must never
 * find their rings gone. */
TEST_F(VhostHostile, IotlbInvalidationRacingTranslationMisses)
{
	fe_ = std::make_unique<FrontEnd>(OVX_VHOST_USER_IOMMU_SUPPORT, "iommu");
	FrontEnd &fe = *fe_;
	ASSERT_EQ(fe.run(FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1 | F_IOMMU)), 0);
	int chan[2];
	ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, chan), 0);
	ASSERT_EQ(fe.run(FrontEnd::make(VHOST_USER_SET_SLAVE_REQ_FD), {chan[1]}), 0);
	close(chan[1]);
	ASSERT_EQ(fe.run(FrontEnd::mem_table({FrontEnd::region_of(mem_)}), {mem_.fd}), 0);
	/* Identity IOVAs: ring addresses are front-end addresses. Rings and
	 * the first buffers are mapped; buffers past BUFS + 64 KiB are not. */
	fe.setup_ring(mem_, 0, 256, RX_RING);
	fe.setup_ring(mem_, 1, 256, TX_RING);
	ASSERT_EQ(fe.run(FrontEnd::iotlb(VHOST_IOTLB_UPDATE, mem_.uaddr(), BUFS + 64 * 1024, mem_.uaddr())), 0);
	HostileRing tx(mem_, TX_RING, 256);
	uint64_t used_iova = uint64_t(uintptr_t(tx.used));
	auto *vq = fe.vq(1);
	ASSERT_NE(vq->iotlb_pool, nullptr);

	HostileThread invalidator(100000, [&](unsigned) {
		fe.run(FrontEnd::iotlb(VHOST_IOTLB_INVALIDATE, used_iova, 4096));
		/* The cache drops the whole mapping the used ring was in: the
		 * front end maps it all again. */
		fe.run(FrontEnd::iotlb(VHOST_IOTLB_UPDATE, mem_.uaddr(), BUFS + 64 * 1024, mem_.uaddr()));
		/* Misses are read and dropped, a bounded number per step: the
		 * data path sends them as fast as it runs. */
		char buf[4096];
		for (int k = 0; k < 16 && recv(chan[0], buf, sizeof(buf), MSG_DONTWAIT) > 0; k++) {
		}
	});
	/* Buffers are given as IOVAs too (identity). */
	auto iova_off = [&](size_t off) { return mem_.uaddr(off) - mem_.gpa; };
	ovx_mbuf *out[32];
	uint16_t d = 0;
	for (int round = 0; round < 100000 && invalidator.steps() < 100000; round++) {
		/* One chain that translates, one that misses; a guest never
		 * makes more available than its ring holds. */
		if (uint16_t(__atomic_load_n(&tx.avail->idx, __ATOMIC_RELAXED) - tx.used_idx()) > 250) {
			uint16_t n = dequeue(out, 32);
			free_all(out, n);
			continue;
		}
		tx.set_desc(d, iova_off(BUFS), 12 + 64, 0);
		tx.publish(d++);
		/* A new IOVA each round, so every miss is reported (and the
		 * lock let go) afresh. */
		tx.set_desc(d, iova_off(BUFS + 1024 * 1024 + (round % 256) * 2048), 12 + 64, 0);
		tx.publish(d++);
		uint16_t n = dequeue(out, 32);
		free_all(out, n);
		/* The missing one is mapped now, as a front end answering the
		 * miss would have it. */
		tx.set_desc(uint16_t(d - 1), iova_off(BUFS + 128), 12 + 64, 0);
		n = dequeue(out, 32);
		free_all(out, n);
	}
	invalidator.join();
	/* The last message mapped everything again: the rings work. */
	tx.set_desc(d, iova_off(BUFS), 12 + 64, 0);
	tx.publish(d++);
	uint16_t n = dequeue(out, 32);
	EXPECT_GE(n, 1);
	free_all(out, n);
	fe_.reset();
	close(chan[0]);
}

/* The IOTLB cache against a plain model: mappings stay disjoint and in
 * order whatever overlaps a front end sends, a mapping at the same IOVA
 * that is no wider leaves the first in place, and lookups agree. */
TEST_F(VhostHostile, IotlbCacheStaysOrderedAndDisjoint)
{
	fe_ = std::make_unique<FrontEnd>(OVX_VHOST_USER_IOMMU_SUPPORT, "iotlbmodel");
	ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1 | F_IOMMU)), 0);
	ASSERT_EQ(fe_->run(FrontEnd::state(VHOST_USER_SET_VRING_NUM, 0, 256)), 0);
	vhost_vq *vq = fe_->vq(0);
	struct entry {
		uint64_t size, uaddr;
	};
	std::map<uint64_t, entry> model;
	std::mt19937_64 rng(38);
	constexpr uint64_t PAGE = 4096;
	for (int op = 0; op < 20000; op++) {
		uint64_t iova = (rng() % 600) * PAGE, size = (1 + rng() % 8) * PAGE, uaddr = (rng() % 1000 + 1) << 24;
		if (rng() % 4 == 0) {
			vhost_user_iotlb_cache_remove(vq, iova, size);
			for (auto it = model.begin(); it != model.end();)
				it = (it->first < iova + size && iova < it->first + it->second.size) ? model.erase(it) : std::next(it);
			continue;
		}
		vhost_user_iotlb_cache_insert(vq, iova, uaddr, size, VHOST_ACCESS_RW);
		auto same = model.find(iova);
		if (same != model.end() && same->second.size >= size)
			continue;
		for (auto it = model.begin(); it != model.end();)
			it = (it->first < iova + size && iova < it->first + it->second.size) ? model.erase(it) : std::next(it);
		model[iova] = {size, uaddr};
		ASSERT_LE(model.size(), IOTLB_CACHE_SIZE) << "the model never fills the pool";
	}
	ASSERT_EQ(size_t(vq->iotlb_cache_nr), model.size());
	auto m = model.begin();
	iotlb_node *n;
	TAILQ_FOREACH(n, &vq->iotlb_list, next)
	{
		ASSERT_NE(m, model.end());
		EXPECT_EQ(n->iova, m->first);
		EXPECT_EQ(n->size, m->second.size);
		EXPECT_EQ(n->uaddr, m->second.uaddr);
		++m;
	}
	for (int probe = 0; probe < 2000; probe++) {
		uint64_t iova = rng() % (610 * PAGE), want = 1 + rng() % 100;
		uint64_t expect = 0;
		auto it = model.upper_bound(iova);
		if (it != model.begin() && iova < std::prev(it)->first + std::prev(it)->second.size)
			expect = std::prev(it)->second.uaddr + (iova - std::prev(it)->first);
		uint64_t size = want, got;
		{
			ovx::read_guard g(vq->iotlb_lock);
			got = vhost_user_iotlb_cache_find(vq, iova, &size, VHOST_ACCESS_RO);
		}
		EXPECT_EQ(got, expect) << std::hex << iova;
	}
	/* A full pool still takes new mappings: one goes for each. */
	vhost_user_iotlb_flush_all(vq);
	for (unsigned i = 0; i < IOTLB_CACHE_SIZE + 500; i++)
		vhost_user_iotlb_cache_insert(vq, uint64_t(i) * PAGE, 0x100000000 + uint64_t(i) * PAGE, PAGE, 3);
	EXPECT_EQ(vq->iotlb_cache_nr, int(IOTLB_CACHE_SIZE));
	uint64_t size = PAGE;
	ovx::read_guard g(vq->iotlb_lock);
	EXPECT_NE(vhost_user_iotlb_cache_find(vq, uint64_t(IOTLB_CACHE_SIZE + 499) * PAGE, &size, VHOST_ACCESS_RO), 0u);
}

} // namespace
