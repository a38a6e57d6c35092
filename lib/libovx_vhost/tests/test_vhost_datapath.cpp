/* Enqueue and dequeue against guest rings laid out in a memfd, as a
 * guest's virtio-net driver would fill them. */
#include <sys/eventfd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "vhost_frontend.h"

using namespace ovx::vhost;
using namespace vhost_test;

namespace {

constexpr uint64_t F_CSUM = 1ULL << 0;
constexpr uint64_t F_MRG_RXBUF = 1ULL << 15;
constexpr uint64_t F_VERSION_1 = 1ULL << 32;
// The index arithmetic below wraps at this size, so it must equal the ring size the front end
// gives the device.
constexpr uint32_t RING = 256;
constexpr size_t BUFS = 256 * 1024; /* guest buffers start here */

/* The guest's side of one ring. */
struct GuestRing {
	GuestMem &g;
	vring_desc *desc;
	vring_avail *avail;
	vring_used *used;
	// Runs freely and is reduced modulo RING on use. Nothing checks for reuse: a test that posts
	// more than 256 descriptors writes over its first ones.
	uint16_t next_desc = 0;

	GuestRing(GuestMem &mem, size_t off) : g(mem)
	{
		FrontEnd::Ring r = FrontEnd::ring_at(mem, off, RING);
		desc = reinterpret_cast<vring_desc *>(r.desc);
		avail = reinterpret_cast<vring_avail *>(r.avail);
		used = reinterpret_cast<vring_used *>(r.used);
	}
	/* One chain of (guest offset, length) pieces, published. */
	uint16_t post(const std::vector<std::pair<uint64_t, uint32_t>> &pieces, uint16_t flags = VRING_DESC_F_WRITE)
	{
		uint16_t head = next_desc;
		for (size_t i = 0; i < pieces.size(); i++) {
			uint16_t d = next_desc++ % RING;
			bool more = i + 1 < pieces.size();
			// next_desc has already moved on, so it names the descriptor the following piece will
			// get. Two pieces posted on a fresh ring give desc 0 with NEXT and next 1, then desc 1
			// without NEXT and next 0.
			desc[d] = {g.gpa + pieces[i].first, pieces[i].second, uint16_t(flags | (more ? VRING_DESC_F_NEXT : 0)),
				   uint16_t(more ? (next_desc % RING) : 0)};
		}
		publish(head % RING);
		return head % RING;
	}
	void publish(uint16_t head)
	{
		// The entry goes in before the index moves, and the release store keeps that order:
		// whoever sees the new index also sees the entry and the descriptors behind it.
		avail->ring[avail->idx % RING] = head;
		__atomic_store_n(&avail->idx, uint16_t(avail->idx + 1), __ATOMIC_RELEASE);
	}
	// Takes an offset into the memory, not a guest address; post() adds gpa itself.
	uint8_t *at(uint64_t off) { return g.base + off; }
};

class VhostDataPath : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_GE(args_.init(), 0);
		// The process id in the name keeps test processes that run at the same time apart. Several
		// tests compare the free count with these 512 buffers at their end.
		pool_ = ovx_pktmbuf_pool_create(("dp" + std::to_string(getpid())).c_str(), 512, 0, 0, 2048, 0);
		ASSERT_NE(pool_, nullptr);
	}
	void TearDown() override
	{
		// The device goes before the pool, because a zero-copy device can still hold buffers that
		// came from it.
		fe_.reset();
		ovx_mempool_free(pool_);
	}
	/* A device with rings 0 (guest receive) and 1 (guest transmit). */
	void start(uint64_t features, uint64_t reg_flags = 0)
	{
		fe_ = std::make_unique<FrontEnd>(reg_flags, "dp");
		fe_->bring_up(mem_, features);
		// One eventfd serves both rings, so calls() cannot tell which ring signalled. It is
		// non-blocking so that a read without a signal returns at once. The test keeps ownership
		// and closes it at its end.
		callfd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 0), {callfd_}), 0);
		ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 1), {callfd_}), 0);
		// These offsets must be the ones bring_up() gave the device, or guest and device would
		// work on different rings.
		rx_ = std::make_unique<GuestRing>(mem_, 0);
		tx_ = std::make_unique<GuestRing>(mem_, 64 * 1024);
	}
	void TearDownCall() { close(callfd_); }
	ovx_mbuf *packet(uint32_t len, uint8_t fill)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool_);
		EXPECT_NE(m, nullptr);
		// len has to fit in one buffer, which holds 1920 bytes of data here; a longer packet is
		// built by chaining, as in MergeableSplitAndNoInterrupt.
		memset(ovx_pktmbuf_append(m, uint16_t(len)), fill, len);
		return m;
	}
	uint64_t calls()
	{
		// Reading an eventfd resets its counter, so each call reports the signals since the one
		// before, and 0 when the read fails for lack of any.
		uint64_t v = 0;
		return read(callfd_, &v, sizeof(v)) == sizeof(v) ? v : 0;
	}
	uint16_t enqueue(std::vector<ovx_mbuf *> &pkts)
	{
		return ovx_vhost_enqueue_burst(fe_->vid, 0, pkts.data(), uint16_t(pkts.size()));
	}
	uint16_t dequeue(ovx_mbuf **out, uint16_t n) { return ovx_vhost_dequeue_burst(fe_->vid, 1, pool_, out, n); }
	// The enqueue leaves the packets with the caller, so the tests free the whole vector, whether
	// or not a packet was placed.
	static void free_all(std::vector<ovx_mbuf *> &pkts)
	{
		for (ovx_mbuf *m : pkts)
			ovx_pktmbuf_free(m);
	}

	ovx_test::EalArgs args_;
	ovx_mempool *pool_ = nullptr;
	GuestMem mem_{2 << 20};
	std::unique_ptr<FrontEnd> fe_;
	std::unique_ptr<GuestRing> rx_, tx_;
	int callfd_ = -1;
};

TEST_F(VhostDataPath, EnqueueBurstLimitAndHeader)
{
	start(F_VERSION_1);
	for (int i = 0; i < 100; i++)
		rx_->post({{BUFS + i * 2048, 2048}});
	std::vector<ovx_mbuf *> pkts;
	for (int i = 0; i < 40; i++)
		pkts.push_back(packet(100 + i, uint8_t(i)));
	// 100 chains are posted and 40 packets offered, so neither runs out: the 32 is the burst limit
	// itself.
	ASSERT_EQ(enqueue(pkts), 32);
	EXPECT_EQ(rx_->used->idx, 32);
	for (int i = 0; i < 32; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(rx_->used->ring[i].id, uint32_t(i));
		// The used length counts the 12-byte header that VERSION_1 brings even without mergeable
		// buffers: packet 0 has 100 bytes and reports 112.
		EXPECT_EQ(rx_->used->ring[i].len, uint32_t(100 + i + 12));
		EXPECT_EQ(rx_->at(BUFS + i * 2048 + 12)[0], uint8_t(i));
		// The last byte of the packet: packet i is 100 + i bytes long, so it ends at 99 + i past
		// the header.
		EXPECT_EQ(rx_->at(BUFS + i * 2048 + 12 + 99 + i)[0], uint8_t(i));
	}
	EXPECT_GE(calls(), 1u);
	EXPECT_EQ(fe_->vq(0)->last_avail_idx, 32) << "reported back when the ring stops";
	free_all(pkts);
	close(callfd_);
}

TEST_F(VhostDataPath, EnqueueStopsAtAPacketLongerThanItsChain)
{
	start(F_VERSION_1);
	for (int i = 0; i < 3; i++)
		rx_->post({{BUFS + i * 2048, 1024}});
	std::vector<ovx_mbuf *> pkts = {packet(100, 1), packet(1900, 2), packet(100, 3)};
	// The second packet needs 1912 bytes and its chain has 1024. The burst ends there, so the
	// third packet stays behind although it would fit.
	EXPECT_EQ(enqueue(pkts), 1);
	EXPECT_EQ(rx_->used->idx, 1);
	free_all(pkts);
	close(callfd_);
}

TEST_F(VhostDataPath, MergeableSplitAndNoInterrupt)
{
	start(F_VERSION_1 | F_MRG_RXBUF);
	for (int i = 0; i < 4; i++)
		rx_->post({{BUFS + i * 2048, 1536}});
	rx_->avail->flags = VRING_AVAIL_F_NO_INTERRUPT;
	std::vector<ovx_mbuf *> pkts = {ovx_pktmbuf_alloc(pool_)};
	/* 3000 bytes in two segments. */
	memset(ovx_pktmbuf_append(pkts[0], 1500), 0xaa, 1500);
	// Once chained, this segment is freed together with pkts[0] and must not be freed on its own.
	ovx_mbuf *s2 = packet(1500, 0xbb);
	ovx_pktmbuf_chain(pkts[0], s2);
	ASSERT_EQ(enqueue(pkts), 1);
	ASSERT_EQ(rx_->used->idx, 2);
	// 3000 bytes and the 12-byte header make 3012: the first buffer is filled with 1536 and the
	// second takes the remaining 1476. The other two chains stay available.
	EXPECT_EQ(rx_->used->ring[0].len, 1536u);
	EXPECT_EQ(rx_->used->ring[1].len, 3000u + 12 - 1536);
	uint16_t nbuf;
	// The buffer count is the last two bytes of the 12-byte header, and is written in the first
	// buffer of the packet.
	memcpy(&nbuf, rx_->at(BUFS + 10), 2);
	EXPECT_EQ(nbuf, 2);
	// Offset 1535 is packet byte 1523, already in the second segment: the first one covers offsets
	// 12 to 1511.
	EXPECT_EQ(rx_->at(BUFS + 1535)[0], 0xbb);
	EXPECT_EQ(rx_->at(BUFS + 2048)[0], 0xbb) << "the second buffer holds the tail";
	EXPECT_EQ(rx_->at(BUFS + 2048)[1475], 0xbb);
	EXPECT_EQ(rx_->at(BUFS + 2048)[1476], 0);
	EXPECT_EQ(calls(), 0u) << "the guest asked for no interrupt";
	EXPECT_EQ(fe_->vq(0)->last_avail_idx, 2);
	free_all(pkts);
	close(callfd_);
}

TEST_F(VhostDataPath, MergeableChainLengthIsNotCutTo16Bits)
{
	start(F_VERSION_1 | F_MRG_RXBUF);
	/* One chain of 65436 + 1000 bytes: counted in 16 bits it would look
	 * 900 bytes long and the used length would undercount what was
	 * written. */
	rx_->post({{BUFS, 65436}, {BUFS + 65536, 1000}});
	// A spare chain makes a wrong length visible: with only 900 bytes counted in the first, the
	// packet would need this one too and the used index would be 2.
	rx_->post({{BUFS + 131072, 2048}});
	std::vector<ovx_mbuf *> pkts = {packet(1900, 0x77)};
	ASSERT_EQ(enqueue(pkts), 1);
	ASSERT_EQ(rx_->used->idx, 1) << "one chain holds the packet";
	EXPECT_EQ(rx_->used->ring[0].len, 1912u);
	free_all(pkts);
	close(callfd_);
}

TEST_F(VhostDataPath, IndirectTableSpanningTwoRegions)
{
	/* Guest memory as two regions from two files, contiguous in guest
	 * physical addresses. The table's two entries straddle the border. */
	GuestMem second(1 << 20, mem_.size);
	// Brought up by hand instead of through start(), because the memory table needs two regions.
	fe_ = std::make_unique<FrontEnd>(0, "ind");
	ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_FEATURES, F_VERSION_1)), 0);
	for (uint32_t idx : {0u, 1u}) {
		int call = eventfd(0, EFD_CLOEXEC);
		ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, idx), {call}), 0);
		close(call);
	}
	ASSERT_EQ(fe_->acked(FrontEnd::mem_table({FrontEnd::region_of(mem_), FrontEnd::region_of(second)}),
			     {mem_.fd, second.fd}),
		  0);
	fe_->setup_ring(mem_, 0, RING, 0);
	fe_->setup_ring(mem_, 1, RING, 64 * 1024);
	rx_ = std::make_unique<GuestRing>(mem_, 0);
	// A descriptor is 16 bytes, so entry 0 fills the end of the first region and entry 1 opens the
	// second. The value serves as guest address and as offset, which needs mem_ to begin at guest
	// address 0.
	uint64_t table_gpa = mem_.size - 16;
	vring_desc t0 = {BUFS, 12, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, 1};
	vring_desc t1 = {BUFS + 4096, 2048, VRING_DESC_F_WRITE, 0};
	memcpy(mem_.base + table_gpa, &t0, 16);
	memcpy(second.base, &t1, 16);
	rx_->desc[0] = {table_gpa, 32, VRING_DESC_F_INDIRECT, 0};
	rx_->publish(0);
	std::vector<ovx_mbuf *> pkts = {packet(500, 0x5a)};
	ASSERT_EQ(enqueue(pkts), 1);
	// The first entry has room for the header alone, so the 500 bytes of the packet start in the
	// second: 12 + 500 = 512.
	EXPECT_EQ(rx_->used->ring[0].len, 512u);
	EXPECT_EQ(mem_.base[BUFS + 4096], 0x5a);
	EXPECT_EQ(mem_.base[BUFS + 4096 + 499], 0x5a);
	free_all(pkts);
}

/* Chains a guest may hand over that must be refused without touching
 * anything outside their tables. */
struct BadChain {
	const char *what;
	// Writes descriptors directly, since post() can only build well-formed chains. It runs on
	// either ring and expects zeroed memory and a fresh device.
	void (*build)(GuestRing &r);
};
const BadChain bad_chains[] = {
	{"two descriptors in a loop",
	 [](GuestRing &r) {
		 r.desc[0] = {BUFS, 16, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, 1};
		 r.desc[1] = {BUFS + 16, 16, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, 0};
		 r.publish(0);
	 }},
	{"next beyond the ring",
	 [](GuestRing &r) {
		 r.desc[0] = {BUFS, 16, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, 300};
		 r.publish(0);
	 }},
	{"head beyond the ring", [](GuestRing &r) { r.publish(RING + 5); }},
	{"indirect of length 0",
	 [](GuestRing &r) {
		 r.desc[0] = {BUFS, 0, VRING_DESC_F_INDIRECT, 0};
		 r.publish(0);
	 }},
	{"indirect of 17 bytes",
	 [](GuestRing &r) {
		 // One byte more than a descriptor, so the table is not a whole number of entries.
		 r.desc[0] = {BUFS, 17, VRING_DESC_F_INDIRECT, 0};
		 r.publish(0);
	 }},
	{"indirect of 4 GiB",
	 [](GuestRing &r) {
		 // A multiple of 16, so it passes as whole entries; what rules it out is its 268435455
		 // descriptors.
		 r.desc[0] = {BUFS, 0xFFFFFFF0u, VRING_DESC_F_INDIRECT, 0};
		 r.publish(0);
	 }},
	{"indirect inside indirect",
	 [](GuestRing &r) {
		 vring_desc inner = {BUFS, 32, VRING_DESC_F_INDIRECT, 0};
		 memcpy(r.at(BUFS), &inner, 16);
		 r.desc[0] = {BUFS, 16, VRING_DESC_F_INDIRECT, 0};
		 r.publish(0);
	 }},
	{"indirect loop",
	 [](GuestRing &r) {
		 vring_desc t[2] = {{BUFS + 4096, 16, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, 1},
				    {BUFS + 4096, 16, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, 0}};
		 memcpy(r.at(BUFS), t, sizeof(t));
		 r.desc[0] = {BUFS, 32, VRING_DESC_F_INDIRECT, 0};
		 r.publish(0);
	 }},
	{"longer than 256 descriptors",
	 [](GuestRing &r) {
		 for (uint16_t i = 0; i < RING; i++)
			 r.desc[i] = {BUFS, 1, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, uint16_t(i + 1)};
		 r.desc[RING - 1].flags = VRING_DESC_F_WRITE;
		 vring_desc t[300];
		 for (uint16_t i = 0; i < 300; i++)
			 t[i] = {BUFS, 1, VRING_DESC_F_WRITE | VRING_DESC_F_NEXT, uint16_t(i + 1)};
		 t[299].flags = VRING_DESC_F_WRITE;
		 memcpy(r.at(BUFS + 8192), t, sizeof(t));
		 // Descriptor 0 now names the table, so the published chain is the indirect one with 300
		 // entries. Its 300 bytes would hold the 76 of packet and header: the count is what must
		 // be refused.
		 r.desc[0] = {BUFS + 8192, sizeof(t), VRING_DESC_F_INDIRECT, 0};
		 r.publish(0);
	 }},
	{"buffer outside guest memory",
	 [](GuestRing &r) {
		 r.desc[0] = {uint64_t(64) << 30, 2048, VRING_DESC_F_WRITE, 0};
		 r.publish(0);
	 }},
	{"more available than the ring holds",
	 [](GuestRing &r) {
		 r.desc[0] = {BUFS, 2048, VRING_DESC_F_WRITE, 0};
		 // Entry 0 of the zeroed ring names the good descriptor 0, so only the index is wrong: 257
		 // chains on a ring of 256.
		 r.avail->idx = RING + 1;
	 }},
};

TEST_F(VhostDataPath, BadChainsAreRefusedBothWays)
{
	for (uint64_t features : {F_VERSION_1, F_VERSION_1 | F_MRG_RXBUF}) {
		for (const BadChain &c : bad_chains) {
			SCOPED_TRACE(c.what);
			SCOPED_TRACE(features);
			// Clears what the last case left in both rings, so that the indexes start from 0 again
			// as the new device expects.
			memset(mem_.base, 0, mem_.size);
			start(features);
			c.build(*rx_);
			std::vector<ovx_mbuf *> pkts = {packet(64, 1)};
			EXPECT_EQ(enqueue(pkts), 0);
			// A refused chain is not handed back to the guest either, so the used index must stay
			// where it was.
			EXPECT_EQ(rx_->used->idx, 0);
			free_all(pkts);
			c.build(*tx_);
			ovx_mbuf *out[4];
			EXPECT_EQ(dequeue(out, 4), 0);
			EXPECT_EQ(tx_->used->idx, 0);
			close(callfd_);
			// The old device has to go before the next round: start() builds the new one before it
			// lets go of the old, and the memory is cleared in between.
			fe_.reset();
		}
	}
	EXPECT_EQ(ovx_mempool_avail_count(pool_), 512u) << "no buffer lost";
}

TEST_F(VhostDataPath, DequeueHeaderAloneAndLongPackets)
{
	start(F_VERSION_1);
	memset(tx_->at(BUFS + 12), 0x11, 60);
	tx_->post({{BUFS, 12}, {BUFS + 12, 60}}, 0);
	for (int i = 0; i < 5; i++)
		memset(tx_->at(BUFS + 8192 + i * 2000), 0x20 + i, 2000);
	// The header sits in the 12 bytes before the pattern, so the frame begins exactly at BUFS +
	// 8192.
	tx_->post({{BUFS + 8192 - 12, 12 + 9000}}, 0);
	ovx_mbuf *out[4];
	ASSERT_EQ(dequeue(out, 4), 2);
	EXPECT_EQ(out[0]->pkt_len, 60u);
	EXPECT_EQ(out[0]->nb_segs, 1);
	EXPECT_EQ(ovx_pktmbuf_mtod(out[0], uint8_t *)[0], 0x11);
	EXPECT_EQ(out[1]->pkt_len, 9000u);
	EXPECT_EQ(out[1]->nb_segs, 5);
	EXPECT_EQ(out[1]->data_len, 1920);
	// Four full segments carry 7680 bytes, which leaves 1320 for the fifth.
	EXPECT_EQ(ovx_pktmbuf_lastseg(out[1])->data_len, 9000 - 4 * 1920);
	EXPECT_EQ(tx_->used->idx, 2);
	ovx_pktmbuf_free(out[0]);
	ovx_pktmbuf_free(out[1]);
	close(callfd_);
}

/* A frame in guest memory with the header in front of it. */
void put_frame(GuestRing &r, uint64_t off, const uint8_t *hdr, const std::vector<uint8_t> &frame)
{
	memcpy(r.at(off), hdr, 12);
	memcpy(r.at(off + 12), frame.data(), frame.size());
	r.post({{off, uint32_t(12 + frame.size())}}, 0);
}

TEST_F(VhostDataPath, DequeueOffloadFlags)
{
	start(F_VERSION_1 | F_CSUM);
	std::vector<uint8_t> tcp4(54, 0);
	// The least a parser needs: EtherType IPv4 at 12, version 4 with a 20-byte header at 14,
	// protocol TCP at 23 (14 + 9), and a 20-byte TCP header length at 46 (14 + 20 + 12).
	tcp4[12] = 0x08;
	tcp4[14] = 0x45;
	tcp4[23] = 6;
	tcp4[46] = 0x50;
	struct Case {
		const char *what;
		uint8_t flags, gso;
		uint16_t csum_start, csum_offset;
		size_t frame_len;
		uint64_t want;
	} cases[] = {
		{"TCP checksum", 1, 0, 34, 16, 54, PKT_TX_TCP_CKSUM | PKT_TX_IPV4},
		{"TCP segmentation", 1, 1, 34, 16, 54, PKT_TX_TCP_CKSUM | PKT_TX_IPV4 | PKT_TX_TCP_SEG},
		{"UDP segmentation is not offered", 0, 3, 0, 0, 54, PKT_TX_IPV4},
		{"checksum start elsewhere", 1, 0, 30, 16, 54, PKT_TX_IPV4},
		/* A frame that ends inside its headers: nothing past it is read. */
		{"frame of 20 bytes", 1, 1, 34, 16, 20, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// Little-endian fields: bytes 4 and 5 give a segment size of 0x540. The checksum start and
		// offset fit in their low bytes, as no case exceeds 34.
		uint8_t hdr[12] = {c.flags, c.gso, 0, 0, 0x40, 0x05, uint8_t(c.csum_start), 0, uint8_t(c.csum_offset), 0, 0, 0};
		std::vector<uint8_t> f(tcp4.begin(), tcp4.begin() + long(c.frame_len));
		put_frame(*tx_, BUFS, hdr, f);
		ovx_mbuf *out[1];
		ASSERT_EQ(dequeue(out, 1), 1);
		EXPECT_EQ(out[0]->ol_flags, c.want);
		if (c.want & PKT_TX_TCP_SEG) {
			EXPECT_EQ(ovx_mbuf_tso_segsz(out[0]), 0x540u);
			EXPECT_EQ(ovx_mbuf_l4_len(out[0]), 20u);
		}
		if (c.want & PKT_TX_IPV4) {
			EXPECT_EQ(ovx_mbuf_l2_len(out[0]), 14u);
			EXPECT_EQ(ovx_mbuf_l3_len(out[0]), 20u);
		}
		ovx_pktmbuf_free(out[0]);
	}
	close(callfd_);
}

TEST_F(VhostDataPath, EnqueueOffloadHeader)
{
	start(F_VERSION_1);
	rx_->post({{BUFS, 2048}});
	std::vector<ovx_mbuf *> pkts = {packet(74, 0)};
	pkts[0]->ol_flags = PKT_TX_TCP_SEG | PKT_TX_IPV6;
	// Header lengths of 14, 40 and 20 with segments of 1400 bytes. The checksum then starts at 14
	// + 40 = 54 and the headers end at 74, as checked below.
	pkts[0]->tx_offload = ovx_mbuf_tx_offload(14, 40, 20, 1400, 0, 0);
	ASSERT_EQ(enqueue(pkts), 1);
	virtio_net_hdr h;
	memcpy(&h, rx_->at(BUFS), sizeof(h));
	EXPECT_EQ(h.gso_type, 4);
	EXPECT_EQ(h.flags, 1);
	EXPECT_EQ(h.csum_start, 54);
	EXPECT_EQ(h.csum_offset, 16);
	EXPECT_EQ(h.gso_size, 1400);
	EXPECT_EQ(h.hdr_len, 74);
	free_all(pkts);
	close(callfd_);
}

TEST_F(VhostDataPath, RarpFirstThenNone)
{
	start(F_VERSION_1);
	for (int i = 0; i < 40; i++)
		tx_->post({{BUFS + i * 128, 12 + 60}}, 0);
	vhost_msg m = FrontEnd::make(VHOST_USER_SEND_RARP, 8);
	uint8_t mac[6] = {0x52, 0x54, 0, 1, 2, 3};
	memcpy(m.payload.bytes, mac, 6);
	ASSERT_EQ(fe_->run(m), 0);
	ovx_mbuf *out[32];
	// The announcement takes one of the 32 places, so only 31 guest chains are used; the next
	// burst finds the other 9 of 40.
	ASSERT_EQ(dequeue(out, 32), 32);
	const uint8_t *f = ovx_pktmbuf_mtod(out[0], const uint8_t *);
	EXPECT_EQ(out[0]->pkt_len, 64u);
	// EtherType 0x8035 is RARP, and the source address at byte 6 is the one from the message.
	EXPECT_EQ(f[12], 0x80);
	EXPECT_EQ(f[13], 0x35);
	EXPECT_EQ(memcmp(f + 6, mac, 6), 0);
	EXPECT_EQ(tx_->used->idx, 31);
	for (ovx_mbuf *p : out)
		ovx_pktmbuf_free(p);
	ASSERT_EQ(dequeue(out, 32), 9);
	EXPECT_EQ(out[0]->pkt_len, 60u) << "no second announcement";
	for (int i = 0; i < 9; i++)
		ovx_pktmbuf_free(out[i]);
	close(callfd_);
}

TEST_F(VhostDataPath, ZeroCopyReturnsBuffersWhenFreed)
{
	start(F_VERSION_1, OVX_VHOST_USER_DEQUEUE_ZERO_COPY);
	for (int i = 0; i < 4; i++)
		tx_->post({{BUFS + i * 4096, 12 + 1000}}, 0);
	ovx_mbuf *out[4];
	ASSERT_EQ(dequeue(out, 4), 4);
	EXPECT_EQ(tx_->used->idx, 0) << "the guest's buffers are still in use";
	for (ovx_mbuf *m : out) {
		EXPECT_EQ(m->pkt_len, 1000u);
		// An attached buffer points into guest memory instead of the room behind its own header. A
		// copied one is accepted too, and skips the length check.
		bool attached = m->buf_addr != reinterpret_cast<char *>(m) + OVX_MBUF_HDR_SIZE + m->priv_size;
		if (attached) {
			EXPECT_EQ(m->buf_len, m->data_len) << "no room beyond the guest's piece";
		}
	}
	ovx_pktmbuf_free(out[0]);
	ovx_pktmbuf_free(out[2]);
	// There is nothing new to take, but the call collects the freed buffers and returns their
	// chains, here the first and third, without waiting for the second.
	EXPECT_EQ(dequeue(out, 4), 0);
	EXPECT_EQ(tx_->used->idx, 2);
	ovx_pktmbuf_free(out[1]);
	ovx_pktmbuf_free(out[3]);
	/* Stopping the ring gives back what is in flight. */
	EXPECT_EQ(fe_->run(FrontEnd::state(VHOST_USER_GET_VRING_BASE, 1, 0)), 0);
	close(callfd_);
	fe_.reset();
	// Checked after the device is gone, so a buffer it kept would show up as missing.
	EXPECT_EQ(ovx_mempool_avail_count(pool_), 512u);
}

TEST_F(VhostDataPath, QueueIndexesThatNameNoUsableRing)
{
	start(F_VERSION_1);
	/* Ring 5 named by a call descriptor only: no size, no arrays. */
	ASSERT_EQ(fe_->run(FrontEnd::u64(VHOST_USER_SET_VRING_CALL, 5 | VHOST_USER_VRING_NOFD_MASK)), 0);
	std::vector<ovx_mbuf *> pkts = {packet(64, 1)};
	ovx_mbuf *out[1];
	// Ring 1 here and ring 0 below are live but face the other way. Rings 2 and 3 were not set up,
	// and 300 and 301 lie far beyond them.
	for (uint16_t q : {1, 2, 3, 300})
		EXPECT_EQ(ovx_vhost_enqueue_burst(fe_->vid, q, pkts.data(), 1), 0) << q;
	for (uint16_t q : {0, 3, 5, 301})
		EXPECT_EQ(ovx_vhost_dequeue_burst(fe_->vid, q, pool_, out, 1), 0) << q;
	free_all(pkts);
	close(callfd_);
}

TEST_F(VhostDataPath, DequeueBacksOffWhileTheHandlerHoldsTheRing)
{
	start(F_VERSION_1);
	tx_->post({{BUFS, 12 + 60}}, 0);
	ovx_spinlock_lock(&fe_->vq(1)->access_lock);
	ovx_mbuf *out[1];
	// The burst must give up instead of waiting: this same thread holds the lock, so a wait would
	// not end. The chain stays available and is taken after the unlock.
	EXPECT_EQ(dequeue(out, 1), 0);
	ovx_spinlock_unlock(&fe_->vq(1)->access_lock);
	ASSERT_EQ(dequeue(out, 1), 1);
	ovx_pktmbuf_free(out[0]);
	close(callfd_);
}

} // namespace
