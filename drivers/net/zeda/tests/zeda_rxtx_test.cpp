/*
 * The zeda port's data path over the board's queue manager: frames put on
 * a receive queue as the frame manager would (data at offset 128, the
 * parse result at +16, the hash at +56) come out as packet buffers; what
 * the port transmits reaches the interface's transmit channel, where the
 * test takes the frame manager's place and gives the buffers back.
 */
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qm_engine.h"
#include "test_frame.h"
#include "test_pcap.h"
#include "zeda_port.h"

namespace {

using zeda_test::ZedaPortTest;

// The tests drive one port, fm1-mac1, in a loop: inject() or enqueue_table() puts frames on its
// receive queue, a burst turns them into packets, and transmit hands frames to take(), which
// records them in sent and returns their buffers. ready() must come first, since it binds the pool
// and registers take() with the board, and TearDown removes that consumer again. Most tests read
// hw_free() before and after, so that a lost or twice-freed buffer shows as a changed count.
// Receive runs in pull mode unless ready() is given a number of push queues.
void free_all(struct ovx_mbuf **bufs, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		ovx_pktmbuf_free(bufs[i]);
}

// One transmitted frame as take() saw it. The contents are copied, since the buffers go back to
// the pool before the test looks at them.
struct Sent {
	qm_fd fd;
	std::vector<uint8_t> bytes;
	std::vector<uint8_t> head; /* the buffer's first 64 bytes */
};

class ZedaRxTx : public ZedaPortTest {
protected:
	bool ready(const char *push = "0")
	{
		fmc(1);
		env("ZEDA_PUSH_QUEUES_NUMBER", push);
		if (!up())
			return false;
		p = port("fm1-mac1");
		mp = pool("rx", 1024);
		/* The model counts tail drop in bytes: room for every test's frames. */
		if (p == UINT16_MAX || mp == nullptr || setup(p, 1, mp, 65535) != 0 || ovx_eth_dev_start(p) != 0)
			return false;
		// Known only after setup(), which is what binds the pool to the port.
		bpid = uint8_t(zif(p)->bp_info->bpid);
		rxq = &zif(p)->rx_queues[0];
		// The callback holds this fixture's address, so it has to be removed before the fixture
		// goes away; TearDown does that.
		board().qbman().set_dc_consumer(zif(p)->fif->tx_channel_id,
						[this](uint32_t, const uint8_t fd[16]) { return take(fd); });
		return true;
	}
	void TearDown() override
	{
		// p stays UINT16_MAX when start-up failed or the port wasn't found, and then there is no
		// interface to ask for its channel.
		if (p != UINT16_MAX)
			board().qbman().set_dc_consumer(zif(p)->fif->tx_channel_id, nullptr);
		ZedaPortTest::TearDown();
	}
	/* The frame manager's side of transmit: the bytes, then every buffer
	 * not marked 0xFF back to its pool. */
	bool take(const uint8_t ring[16])
	{
		Sent s;
		qm_fd_from_ring(&s.fd, ring);
		auto *buf = static_cast<uint8_t *>(zeda_mem_ptov(qm_fd_addr(&s.fd)));
		// An address that belongs to no known memory translates to null; the frame is turned down
		// instead of being read.
		if (buf == nullptr)
			return false;
		s.head.assign(buf, buf + 64);
		if (qm_fd_format(&s.fd) == QM_FD_SG) {
			auto *sg = reinterpret_cast<const qm_sg_entry *>(buf + qm_fd_offset(&s.fd));
			// A table holds at most 16 entries, so the walk stops there even if no entry carries
			// the final mark.
			for (unsigned i = 0; i < 16; i++) {
				// Swapped in a copy, so the table in the buffer stays as the port wrote it.
				qm_sg_entry e = sg[i];
				qm_sg_entry_swap(&e);
				auto *sb = static_cast<uint8_t *>(zeda_mem_ptov(e.opaque & 0xFFFFFFFFFFULL));
				// The low 30 bits of val are the length and 0x40000000 marks the last entry. The
				// address takes the low 40 bits of opaque, and the data offset the low 13 bits of
				// opaque_offset.
				const uint32_t len = e.val & 0x3FFFFFFF;
				s.bytes.insert(s.bytes.end(), sb + (e.opaque_offset & 0x1FFF), sb + (e.opaque_offset & 0x1FFF) + len);
				give_back(e.bpid, e.opaque & 0xFFFFFFFFFFULL);
				if (e.val & 0x40000000)
					break;
			}
		} else {
			s.bytes.assign(buf + qm_fd_offset(&s.fd), buf + qm_fd_offset(&s.fd) + qm_fd_length20(&s.fd));
		}
		// Last, because the head, the table or the data in this buffer have been read up to here.
		// For a table frame, the segments have already gone back one by one.
		give_back(qm_fd_bpid(&s.fd), qm_fd_addr(&s.fd));
		sent.push_back(s);
		return true;
	}
	void give_back(uint8_t id, uint64_t addr)
	{
		// 0xFF says that someone else still owns the buffer, so releasing it would put a buffer in
		// use into the pool.
		if (id != 0xFF)
			board().qbman().bman_seed(id, &addr, 1);
	}
	/* A frame onto the receive queue in a buffer of the port's pool. */
	void inject(const std::vector<uint8_t> &frame, const uint8_t prs[8] = nullptr, uint32_t hash = 0)
	{
		void *obj = nullptr;
		// Taken raw from the pool and not through ovx_pktmbuf_alloc, as the hardware would take
		// it: the packet header isn't prepared here, so the receive path has to do it.
		ASSERT_EQ(ovx_mempool_get(mp, &obj), 0);
		auto *m = static_cast<struct ovx_mbuf *>(obj);
		auto *buf = static_cast<uint8_t *>(m->buf_addr);
		// Clears what an earlier use left in the head, so a frame injected without a parse result
		// doesn't inherit an old one.
		memset(buf, 0, 64);
		if (prs != nullptr)
			memcpy(buf + 16, prs, 8);
		memcpy(buf + 56, &hash, 4);
		memcpy(buf + 128, frame.data(), frame.size());
		qm_fd fd{};
		qm_fd_addr_set64(&fd, m->buf_iova);
		qm_fd_bpid_set(&fd, bpid);
		qm_fd_format_set(&fd, QM_FD_CONTIG, 128, uint32_t(frame.size()));
		uint8_t ring[16];
		qm_fd_to_ring(ring, &fd);
		// From here the buffer belongs to the queue; it comes back through a receive burst or
		// through the driver dropping the frame.
		ASSERT_EQ(board().qbman().enqueue(rxq->fqid, ring), ovx::qm::RC_OK);
	}
	static std::vector<uint8_t> udp_frame(size_t payload, uint8_t fill = 0x5A)
	{
		const uint8_t mac[6] = {2, 0, 0, 0, 0, 1}, ip1[4] = {10, 0, 0, 1}, ip2[4] = {10, 0, 0, 2};
		test_frame f;
		f.eth(0x0800, mac, mac).ipv4_hdr(17, ip1, ip2).udp_ports(1000, 2000).bytes(payload, fill).finish(true, true);
		return f.b;
	}
	struct ovx_mbuf *packet(const std::vector<uint8_t> &bytes, struct ovx_mempool *from = nullptr, uint16_t off = 128)
	{
		struct ovx_mbuf *m = ovx_pktmbuf_alloc(from != nullptr ? from : mp);
		if (m == nullptr)
			return nullptr;
		// Set before the append, which places the bytes by this offset. The bytes must fit in the
		// room behind it.
		m->data_off = off;
		memcpy(ovx_pktmbuf_append(m, uint16_t(bytes.size())), bytes.data(), bytes.size());
		return m;
	}
	// pool() makes its pools without a per-core cache, so a freed packet returns to the buffer
	// manager at once and these counts can be compared exactly.
	long hw_free() { return board().qbman().bman_free(bpid); }
	/* A scatter-gather frame queued for the port: its table at +128 of
	 * `table`, entry i naming segs[i] with lens[i] bytes at +64. */
	void enqueue_table(const struct ovx_mbuf *table, const struct ovx_mbuf *const *segs, const uint32_t *lens,
			   unsigned n)
	{
		auto *sg = reinterpret_cast<qm_sg_entry *>(static_cast<uint8_t *>(table->buf_addr) + 128);
		uint32_t total = 0;
		for (unsigned i = 0; i < n; i++) {
			memset(&sg[i], 0, sizeof(sg[i]));
			sg[i].opaque = segs[i]->buf_iova;
			// The last entry carries the final mark; without it a reader would go on into whatever
			// lies behind the table.
			sg[i].val = lens[i] | (i == n - 1 ? 0x40000000U : 0);
			sg[i].bpid = bpid;
			sg[i].opaque_offset = 64;
			// After all fields are set, since it turns the entry into the byte order the hardware
			// uses.
			qm_sg_entry_swap(&sg[i]);
			total += lens[i];
		}
		qm_fd fd{};
		qm_fd_addr_set64(&fd, table->buf_iova);
		qm_fd_bpid_set(&fd, bpid);
		// The frame's length is the sum over the entries, while the offset points at the table and
		// not at data.
		qm_fd_format_set(&fd, QM_FD_SG, 128, total);
		uint8_t ring[16];
		qm_fd_to_ring(ring, &fd);
		ASSERT_EQ(board().qbman().enqueue(rxq->fqid, ring), ovx::qm::RC_OK);
	}

	uint16_t p = UINT16_MAX;
	struct ovx_mempool *mp = nullptr;
	uint8_t bpid = 0;
	// Points into the port's private data, so it is valid only while the port exists.
	struct qman_fq *rxq = nullptr;
	// In transmit order. Tests that transmit in rounds clear it before each one.
	std::vector<Sent> sent;
};

TEST_F(ZedaRxTx, PullReceiveAsksAsManyAsTheBurstHolds)
{
	ASSERT_TRUE(ready());
	ASSERT_EQ(rxq->is_static, 0u);
	const long before = hw_free();
	for (unsigned i = 0; i < 200; i++)
		ASSERT_NO_FATAL_FAILURE(inject(udp_frame(20 + i % 50, uint8_t(i))));
	struct ovx_mbuf *bufs[100];
	EXPECT_EQ(ovx_eth_rx_burst(p, 0, bufs, 3), 3);
	free_all(bufs, 3);
	const uint16_t ten = ovx_eth_rx_burst(p, 0, bufs, 10);
	// Slightly fewer than asked is accepted for bursts above 3, but more is not: a surplus frame
	// would have no slot in the caller's array.
	EXPECT_GE(ten, 8);
	EXPECT_LE(ten, 10);
	free_all(bufs, ten);
	const uint16_t hundred = ovx_eth_rx_burst(p, 0, bufs, 100);
	// At least 187 frames are still queued here, so a result of 63 or less comes from the limit on
	// one burst and not from an empty queue.
	EXPECT_GE(hundred, 61);
	EXPECT_LE(hundred, 63);
	free_all(bufs, hundred);
	// The frames received were freed, so just those still queued are missing. With 10 and 63
	// received, that is 200 - 3 - 10 - 63 = 124.
	EXPECT_EQ(hw_free(), before - (200 - 3 - ten - hundred));
	EXPECT_EQ(board().qbman().violations().dca_unheld, 0u);
}

TEST_F(ZedaRxTx, ReceivedFramesCarryTheirBytesTypeAndHash)
{
	ASSERT_TRUE(ready());
	const std::vector<uint8_t> f = udp_frame(64);
	const uint8_t prs[8] = {0, 0, 0x80, 0, 0x80, 0, 0x40, 0}; /* Ethernet, IPv4, UDP */
	ASSERT_NO_FATAL_FAILURE(inject(f, prs, 0x12345678));
	struct ovx_mbuf *m = nullptr;
	ASSERT_EQ(ovx_eth_rx_burst(p, 0, &m, 1), 1);
	ASSERT_EQ(m->pkt_len, f.size());
	EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(m, const uint8_t *), f.data(), f.size()), 0);
	// The type is a sum of layers: 0x200 for UDP, 0x10 for IPv4 and 0x1 for Ethernet.
	EXPECT_EQ(m->packet_type, 0x211u);
	EXPECT_EQ(m->hash.rss, 0x12345678u);
	// Compared as a whole, so a flag too many fails as well as one missing.
	EXPECT_EQ(m->ol_flags, PKT_RX_RSS_HASH | PKT_RX_IP_CKSUM_GOOD);
	EXPECT_EQ(m->port, zif(p)->ifid);
	EXPECT_EQ(m->data_off, 128u);
	ovx_pktmbuf_free(m);
}

TEST_F(ZedaRxTx, PushQueuesDeliverThroughTheirOwnPortal)
{
	ASSERT_TRUE(ready("4"));
	ASSERT_EQ(rxq->is_static, 1u);
	const long before = hw_free();
	std::vector<std::vector<uint8_t>> frames;
	for (unsigned i = 0; i < 40; i++) {
		frames.push_back(udp_frame(30 + i, uint8_t(i)));
		ASSERT_NO_FATAL_FAILURE(inject(frames.back()));
	}
	std::vector<struct ovx_mbuf *> got;
	// One burst takes at most 16 here, so 40 frames need three or more. pump() lets the model move
	// further frames to the portal between bursts, and the bound on tries turns a stall into a
	// failure instead of a hang.
	for (int tries = 0; tries < 1000 && got.size() < 40; tries++) {
		struct ovx_mbuf *bufs[16];
		const uint16_t n = ovx_eth_rx_burst(p, 0, bufs, 16);
		got.insert(got.end(), bufs, bufs + n);
		board().qbman().pump();
	}
	ASSERT_EQ(got.size(), 40u);
	for (unsigned i = 0; i < 40; i++) {
		// Frame i must be packet i: length and fill both vary with i, so a change of order is
		// noticed.
		ASSERT_EQ(got[i]->pkt_len, frames[i].size()) << i;
		EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(got[i], const uint8_t *), frames[i].data(), frames[i].size()), 0) << i;
		ovx_pktmbuf_free(got[i]);
	}
	EXPECT_EQ(hw_free(), before);
}

TEST_F(ZedaRxTx, AThreeEntryTableGivesAThreeSegmentChain)
{
	ASSERT_TRUE(ready());
	const long before = hw_free();
	void *objs[4];
	// One buffer for the table and three for the data.
	ASSERT_EQ(ovx_mempool_get_bulk(mp, objs, 4), 0);
	auto *table = static_cast<struct ovx_mbuf *>(objs[0]);
	const uint32_t lens[3] = {100, 200, 50};
	const struct ovx_mbuf *segs[3];
	for (unsigned i = 0; i < 3; i++) {
		auto *sm = static_cast<struct ovx_mbuf *>(objs[i + 1]);
		// Segment i is filled with i + 1, so the first byte of the third segment read below has to
		// be 3.
		memset(static_cast<uint8_t *>(sm->buf_addr) + 64, int(i + 1), lens[i]);
		segs[i] = sm;
	}
	ASSERT_NO_FATAL_FAILURE(enqueue_table(table, segs, lens, 3));
	struct ovx_mbuf *m = nullptr;
	ASSERT_EQ(ovx_eth_rx_burst(p, 0, &m, 1), 1);
	EXPECT_EQ(m->nb_segs, 3u);
	// 100 + 200 + 50.
	EXPECT_EQ(m->pkt_len, 350u);
	EXPECT_EQ(m->next->data_len, 200u);
	EXPECT_EQ(m->next->next->next, nullptr);
	EXPECT_EQ(ovx_pktmbuf_mtod(m->next->next, uint8_t *)[0], 3);
	ovx_pktmbuf_free(m);
	EXPECT_EQ(hw_free(), before) << "the table's buffer went back too";
}

/* A table naming one buffer twice, or its own buffer, is a corrupt frame:
 * dropped, and every buffer it names goes back once. */
TEST_F(ZedaRxTx, ATableNamingABufferTwiceIsDroppedAndEachBufferGoesBackOnce)
{
	ASSERT_TRUE(ready());
	for (const unsigned twice : {0u, 1u}) {
		SCOPED_TRACE(twice == 0 ? "the table's own buffer as entry 1" : "entries 1 and 2 the same buffer");
		const long before = hw_free();
		void *objs[3];
		ASSERT_EQ(ovx_mempool_get_bulk(mp, objs, 3), 0);
		auto *table = static_cast<struct ovx_mbuf *>(objs[0]);
		// The first round names objs[1], the table and objs[2]; the second names objs[1], objs[2]
		// and objs[2] again. Either way three distinct buffers are involved, so three have to come
		// back.
		const struct ovx_mbuf *named[3] = {static_cast<struct ovx_mbuf *>(objs[1]),
						   twice == 0 ? table : static_cast<struct ovx_mbuf *>(objs[2]),
						   static_cast<struct ovx_mbuf *>(objs[2])};
		const uint32_t lens[3] = {60, 60, 60};
		ASSERT_NO_FATAL_FAILURE(enqueue_table(table, named, lens, 3));
		struct ovx_mbuf *m = nullptr;
		EXPECT_EQ(ovx_eth_rx_burst(p, 0, &m, 1), 0);
		// Checked apart from the count, because a buffer released twice and another one lost would
		// cancel out in it.
		EXPECT_EQ(board().qbman().violations().double_release, 0u);
		EXPECT_EQ(hw_free(), before) << "the three buffers went back once each";
	}
}

TEST_F(ZedaRxTx, FramesThatDoNotTranslateAreDroppedAndNotCounted)
{
	ASSERT_TRUE(ready());
	const long before = hw_free();
	const uint64_t bad_addr = 0x1000; /* in no memory segment */
	struct Case {
		uint32_t format;
		uint64_t addr;
		uint32_t off, len;
	};
	void *obj = nullptr;
	ASSERT_EQ(ovx_mempool_get(mp, &obj), 0);
	const uint64_t good = static_cast<struct ovx_mbuf *>(obj)->buf_iova;
	/* Inside the pool's memory but no buffer's start: its header is no
	 * packet's, and the address never goes back into the pool. */
	const uint64_t inside = good + 64;
	// Both formats are tried with each bad address. The last case has a real buffer but 128 + 4000
	// bytes, more than the 2048 + 128 the pool's buffers hold.
	const Case cases[] = {{QM_FD_SG, bad_addr, 128, 100}, {QM_FD_CONTIG, bad_addr, 128, 60},
			      {QM_FD_CONTIG, inside, 128, 60},  {QM_FD_SG, inside, 128, 100},
			      {QM_FD_CONTIG, good, 128, 4000}};
	for (const Case &c : cases) {
		qm_fd fd{};
		qm_fd_addr_set64(&fd, c.addr);
		qm_fd_bpid_set(&fd, bpid);
		qm_fd_format_set(&fd, c.format, c.off, c.len);
		uint8_t ring[16];
		qm_fd_to_ring(ring, &fd);
		ASSERT_EQ(board().qbman().enqueue(rxq->fqid, ring), ovx::qm::RC_OK);
	}
	// Queued behind the bad ones, so it arrives only if a dropped frame doesn't end the burst.
	ASSERT_NO_FATAL_FAILURE(inject(udp_frame(10)));
	struct ovx_mbuf *bufs[8] = {};
	const uint16_t n = ovx_eth_rx_burst(p, 0, bufs, 8);
	ASSERT_EQ(n, 1) << "only the good frame";
	ASSERT_NE(bufs[0], nullptr);
	ovx_pktmbuf_free(bufs[0]);
	// Of the five bad frames only the overlong one names a real buffer, the one taken above, so it
	// is the only one that may be given back.
	EXPECT_EQ(hw_free(), before) << "the buffer of the overlong frame went back";
}

TEST_F(ZedaRxTx, SharedBufferGoesOutUnreleased)
{
	ASSERT_TRUE(ready());
	struct ovx_mbuf *m = packet(udp_frame(40));
	// A second reference, as if another user still held the packet.
	ovx_mbuf_refcnt_update(m, 1);
	ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
	ASSERT_EQ(sent.size(), 1u);
	// The mark keeps take() from returning the buffer. The port gives up its own reference
	// instead, which takes the count from 2 to 1.
	EXPECT_EQ(qm_fd_bpid(&sent[0].fd), 0xFF);
	EXPECT_EQ(ovx_mbuf_refcnt_read(m), 1u);
	EXPECT_EQ(sent[0].bytes, udp_frame(40));
	ovx_pktmbuf_free(m);
}

TEST_F(ZedaRxTx, SeventeenSegmentsEndTheBurstAfterTheEarlierPackets)
{
	ASSERT_TRUE(ready());
	const long before = hw_free();
	struct ovx_mbuf *a = packet(udp_frame(20)), *b = packet(udp_frame(30));
	struct ovx_mbuf *chain = packet(udp_frame(10));
	// The first packet and 16 more make 17 segments, one beyond the 16 entries a table can hold.
	for (int i = 0; i < 16; i++)
		ASSERT_EQ(ovx_pktmbuf_chain(chain, packet({1, 2, 3, 4})), 0);
	ASSERT_EQ(chain->nb_segs, 17u);
	struct ovx_mbuf *c = packet(udp_frame(40));
	struct ovx_mbuf *burst[4] = {a, b, chain, c};
	// The result counts the packets taken. The chain and c behind it stay the caller's, so the
	// test frees them itself.
	EXPECT_EQ(ovx_eth_tx_burst(p, 0, burst, 4), 2);
	ASSERT_EQ(sent.size(), 2u);
	EXPECT_EQ(sent[1].bytes, udp_frame(30));
	ovx_pktmbuf_free(chain);
	ovx_pktmbuf_free(c);
	EXPECT_EQ(hw_free(), before);
}

TEST_F(ZedaRxTx, ChainsGoOutAsOneTable)
{
	ASSERT_TRUE(ready());
	const long before = hw_free();
	const std::vector<uint8_t> f = udp_frame(300);
	// The frame is 14 + 20 + 8 + 300 = 342 bytes, cut into 100, 150 and 92.
	struct ovx_mbuf *m = packet(std::vector<uint8_t>(f.begin(), f.begin() + 100));
	ASSERT_EQ(ovx_pktmbuf_chain(m, packet(std::vector<uint8_t>(f.begin() + 100, f.begin() + 250))), 0);
	ASSERT_EQ(ovx_pktmbuf_chain(m, packet(std::vector<uint8_t>(f.begin() + 250, f.end()))), 0);
	ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(qm_fd_format(&sent[0].fd), uint32_t(QM_FD_SG));
	EXPECT_EQ(sent[0].bytes, f);
	EXPECT_EQ(hw_free(), before) << "segments and table back in the pool";
}

TEST_F(ZedaRxTx, AForeignPoolPacketIsCopiedAtOffset128)
{
	ASSERT_TRUE(ready());
	// Its buffers are unknown to the buffer manager, so the hardware couldn't release them after
	// sending; the port has to copy.
	struct ovx_mempool *ring = ovx_mempool_create("ring", 64, 2048 + 256, 0, sizeof(struct ovx_pktmbuf_pool_private),
						      ovx_pktmbuf_pool_init, nullptr, ovx_pktmbuf_init, nullptr, 0, 0);
	ASSERT_NE(ring, nullptr);
	ASSERT_STRNE(ovx_mempool_get_ops(ring->ops_index)->name, "zeda");
	const long before = hw_free();
	// Offset 64 differs from the 128 expected in the sent frame, so a buffer passed on without
	// copying would show.
	struct ovx_mbuf *m = packet(udp_frame(90), ring, 64);
	ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(qm_fd_offset(&sent[0].fd), 128u);
	EXPECT_EQ(qm_fd_bpid(&sent[0].fd), bpid);
	EXPECT_EQ(sent[0].bytes, udp_frame(90));
	// The copy is what travels, so the original can be freed during the burst and its pool is full
	// again.
	EXPECT_EQ(ovx_mempool_avail_count(ring), 64u) << "the original was freed";
	EXPECT_EQ(hw_free(), before);
}

TEST_F(ZedaRxTx, ChecksumRequestsInSoftwareOrPrepended)
{
	ASSERT_TRUE(ready());
	/* IPv4 with options behind a VLAN tag, checksums wrong on purpose. */
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 1}, ip1[4] = {10, 0, 0, 1}, ip2[4] = {10, 0, 0, 2};
	test_frame t;
	// The tag makes layer 2 14 + 4 = 18 bytes and the two option words make the IPv4 header 20 + 8
	// = 28, so layer 4 starts at 46. Fixed offsets of 14 and 34 would be wrong for both.
	t.eth(0x8100, mac, mac).be16(5).be16(0x0800).ipv4_hdr(17, ip1, ip2, 2).udp_ports(1000, 2000).bytes(33, 7).finish(true, true);
	const std::vector<uint8_t> good = t.b;
	std::vector<uint8_t> bad = good;
	bad[18 + 10] ^= 0xFF;           /* IP checksum */
	bad[18 + 28 + 6] ^= 0xFF;       /* UDP checksum */
	// The offset picks the path: 40 bytes in front of the data are too few for a prepended parse
	// result, so the sums are made in software, while 128 leaves room for it.
	for (uint16_t off : {uint16_t(40), uint16_t(128)}) {
		SCOPED_TRACE(off);
		sent.clear();
		struct ovx_mbuf *m = packet(bad, nullptr, off);
		m->ol_flags = PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
		ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
		ASSERT_EQ(sent.size(), 1u);
		if (off == 40) {
			// No command for the frame manager: the bytes are already final.
			EXPECT_EQ(sent[0].fd.cmd, 0u);
			EXPECT_EQ(sent[0].bytes, good) << "both checksums over the options and the tag";
		} else {
			// Here the request goes along with the frame and the sums are left to the frame
			// manager, so the test checks the description in the head and not the bytes.
			EXPECT_EQ(sent[0].fd.cmd, 0x50000000u);
			// The parse result starts at byte 16 of the head, so this is its byte 4, the same byte
			// that receive reads for layer 3.
			EXPECT_EQ(sent[0].head[20], 0x80) << "l3r: IPv4";
			EXPECT_EQ(sent[0].head[22], 0x40) << "l4r: UDP";
			EXPECT_EQ(sent[0].head[43], 18) << "layer-2 length with the tag";
			EXPECT_EQ(sent[0].head[46], 18 + 28) << "to layer 4, options included";
		}
	}
}

TEST(ZedaParse, PacketTypesOfTheParseResult)
{
	struct Case {
		// These go to bytes 2, 4, 5 and 6 of the parse result; the other bytes stay zero.
		uint8_t l2, l3h, l3l, l4;
		uint32_t want;
	};
	// The wanted values add up by layer: 0x2C1 is UDP 0x200, IPv6 with extensions 0xC0 and
	// Ethernet 0x1. A fragment gives 0x300 even where a layer 4 bit is set, as in 0x341, and
	// combinations the table doesn't know give 0.
	const Case cases[] = {
		{0x00, 0, 0, 0, 0},          {0x80, 0, 0, 0, 0x001},       {0x80, 0x40, 0, 0, 0x041},
		{0x80, 0x41, 0, 0, 0x0C1},   {0x80, 0x80, 0, 0, 0x011},    {0x80, 0x81, 0, 0, 0x031},
		{0x80, 0x40, 0x40, 0x20, 0x341}, {0x80, 0x80, 0x40, 0, 0x311}, {0x80, 0x80, 0x40, 0x20, 0x311},
		{0x80, 0x80, 0x40, 0x40, 0x311}, {0x80, 0x80, 0x40, 0x80, 0x311}, {0x80, 0x80, 0x40, 0x60, 0},
		{0x80, 0x80, 0x40, 0xA0, 0},  {0x80, 0x40, 0, 0x20, 0x141}, {0x80, 0x41, 0, 0x20, 0x1C1},
		{0x80, 0x80, 0, 0x20, 0x111}, {0x80, 0x81, 0, 0x20, 0x131}, {0x80, 0x40, 0, 0x40, 0x241},
		{0x80, 0x41, 0, 0x40, 0x2C1}, {0x80, 0x80, 0, 0x40, 0x211}, {0x80, 0x81, 0, 0x40, 0x231},
		{0x80, 0x40, 0, 0x80, 0x441}, {0x80, 0x80, 0, 0x80, 0x411}, {0x80, 0x81, 0, 0x80, 0},
		{0x80, 0x12, 0, 0, 0x001},    {0x80, 0x80, 0x04, 0, 0},
	};
	for (const Case &c : cases) {
		const uint8_t prs[8] = {0, 0, c.l2, 0, c.l3h, c.l3l, c.l4, 0};
		EXPECT_EQ(zeda_parse_ptype(prs), c.want)
			<< std::hex << int(c.l2) << " " << int(c.l3h) << " " << int(c.l3l) << " " << int(c.l4);
	}
}

} // namespace

namespace {

TEST_F(ZedaRxTx, OnlyTheHeldPacketItselfConsumesItsEntry)
{
	ASSERT_TRUE(ready());
	struct ovx_mbuf *other = packet(udp_frame(20));
	// State of the current core, not of the port, so the made-up entry has to be taken out again
	// at the end.
	struct zeda_dqrr_held &h = OVX_PER_LCORE(held_bufs);
	// A packet's sequence number is its entry's index plus one, so entry 4 goes with sequence 5.
	h.dqrr_held = 1ULL << 4;
	h.mbuf[4] = other;
	h.dqrr_size = 1;
	/* Sequence 5 names entry 4, but this packet is not the one held there;
	 * sequences beyond the ring name nothing at all. */
	const uint32_t seqs[] = {5, 0xFFFFFFFF, 17, 65};
	for (uint32_t s : seqs) {
		struct ovx_mbuf *m = packet(udp_frame(30));
		m->seqn = s;
		// A number that doesn't match is no error: the packet still goes out, just without
		// consuming an entry.
		ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1) << s;
	}
	EXPECT_EQ(h.dqrr_held, 1ULL << 4);
	EXPECT_EQ(h.dqrr_size, 1u);
	EXPECT_EQ(board().qbman().violations().dca_unheld, 0u) << "no entry consumed for another packet";
	// Cleared before the packet is freed, so that no later transmit on this core finds a pointer
	// to it.
	h = {};
	ovx_pktmbuf_free(other);
}

} // namespace

namespace {

/* A mixed corpus round trip: frames onto the receive queue (some as
 * three-entry tables), out of the receive burst byte for byte, back out
 * through transmit byte for byte, every buffer back in its pool. */
class ZedaCorpus : public ZedaRxTx, public testing::WithParamInterface<const char *> {
protected:
	// Five shapes that make parsing uneven: a VLAN tag, IPv4 options, an IPv6 extension header, a
	// first IPv4 fragment and an IPv6 fragment. They are built once and reused by index.
	static std::vector<std::vector<uint8_t>> corpus()
	{
		const uint8_t mac[6] = {2, 0, 0, 0, 0, 1}, ip1[4] = {10, 0, 0, 1}, ip2[4] = {10, 0, 0, 2};
		std::vector<std::vector<uint8_t>> c;
		test_frame a;
		a.eth(0x8100, mac, mac).be16(7).be16(0x0800).ipv4_hdr(6, ip1, ip2).tcp().bytes(100, 1);
		c.push_back(a.b);
		test_frame b;
		b.eth(0x0800, mac, mac).ipv4_hdr(17, ip1, ip2, 3).udp_ports(5, 6).bytes(700, 2).finish(true, true);
		c.push_back(b.b);
		test_frame d;
		d.eth(0x86DD).ipv6(0).ipv6_ext(17).udp().bytes(1200, 3);
		c.push_back(d.b);
		test_frame e;
		e.eth(0x0800).ipv4(17, 0x45, 0x2000).udp().bytes(64, 4);
		c.push_back(e.b);
		test_frame f;
		f.eth(0x86DD).ipv6(44).ipv6_frag(6, 0x0001).tcp().bytes(300, 5);
		c.push_back(f.b);
		return c;
	}
	/* Frame i of the round as a three-entry table of buffers of the pool. */
	void inject_sg(const std::vector<uint8_t> &frame)
	{
		void *objs[4];
		ASSERT_EQ(ovx_mempool_get_bulk(mp, objs, 4), 0);
		auto *table = static_cast<struct ovx_mbuf *>(objs[0]);
		auto *tb = static_cast<uint8_t *>(table->buf_addr);
		memset(tb, 0, 64);
		auto *sg = reinterpret_cast<qm_sg_entry *>(tb + 128);
		// Cut by position and not by a fixed piece length, so rounding loses no byte: a frame of
		// 100 gives 33, 33 and 34.
		const size_t cut[4] = {0, frame.size() / 3, 2 * frame.size() / 3, frame.size()};
		for (unsigned k = 0; k < 3; k++) {
			auto *s = static_cast<struct ovx_mbuf *>(objs[k + 1]);
			memcpy(static_cast<uint8_t *>(s->buf_addr) + 128, frame.data() + cut[k], cut[k + 1] - cut[k]);
			memset(&sg[k], 0, sizeof(sg[k]));
			sg[k].opaque = s->buf_iova;
			sg[k].val = uint32_t(cut[k + 1] - cut[k]) | (k == 2 ? 0x40000000U : 0);
			sg[k].bpid = bpid;
			// The data lies at 128 here and not at 64 as in enqueue_table(), so the receive path
			// has to follow the entry's own offset.
			sg[k].opaque_offset = 128;
			qm_sg_entry_swap(&sg[k]);
		}
		qm_fd fd{};
		qm_fd_addr_set64(&fd, table->buf_iova);
		qm_fd_bpid_set(&fd, bpid);
		qm_fd_format_set(&fd, QM_FD_SG, 128, uint32_t(frame.size()));
		uint8_t ring[16];
		qm_fd_to_ring(ring, &fd);
		ASSERT_EQ(board().qbman().enqueue(rxq->fqid, ring), ovx::qm::RC_OK);
	}
	// Joins all segments, so a frame received as a table can be compared with the flat original.
	static std::vector<uint8_t> bytes_of(const struct ovx_mbuf *m)
	{
		std::vector<uint8_t> v;
		for (const struct ovx_mbuf *s = m; s != nullptr; s = s->next)
			v.insert(v.end(), ovx_pktmbuf_mtod(s, const uint8_t *), ovx_pktmbuf_mtod(s, const uint8_t *) + s->data_len);
		return v;
	}
};

TEST_P(ZedaCorpus, HundredThousandFramesRoundTripByteForByte)
{
	ASSERT_TRUE(ready(GetParam()));
	const long before = hw_free();
	const auto frames = corpus();
	// The batch is a constant because it sizes an array below. The last round may be shorter: 5000
	// frames are 156 full batches and one of 8.
	const unsigned total = ovx_test::under_emulation() ? 5000 : 100000, batch = 32;
	unsigned received = 0, in_flight = 0;
	for (unsigned i = 0; i < total; i += batch) {
		std::vector<const std::vector<uint8_t> *> want;
		for (unsigned k = 0; k < batch && i + k < total; k++) {
			const auto &f = frames[(i + k) % frames.size()];
			// The five shapes repeat every 5 frames and the tables every 7, so over 35 frames each
			// shape passes both as one buffer and as a table.
			if ((i + k) % 7 == 3)
				ASSERT_NO_FATAL_FAILURE(inject_sg(f));
			else
				ASSERT_NO_FATAL_FAILURE(inject(f));
			// Pointers into frames, which doesn't change for the length of the test.
			want.push_back(&f);
		}
		std::vector<struct ovx_mbuf *> got;
		for (int tries = 0; tries < 1000 && got.size() < want.size(); tries++) {
			struct ovx_mbuf *bufs[batch];
			// Asks for no more than is missing, so got can't grow beyond want and the comparison
			// by index holds.
			const uint16_t n = ovx_eth_rx_burst(p, 0, bufs, uint16_t(want.size() - got.size()));
			got.insert(got.end(), bufs, bufs + n);
		}
		ASSERT_EQ(got.size(), want.size()) << "at frame " << i;
		for (size_t k = 0; k < got.size(); k++)
			ASSERT_EQ(bytes_of(got[k]), *want[k]) << "frame " << i + k;
		received += unsigned(got.size());
		sent.clear();
		// The packets now belong to the port, so got mustn't be read after this. sent was cleared
		// just before, so its index matches this batch.
		in_flight = ovx_eth_tx_burst(p, 0, got.data(), uint16_t(got.size()));
		ASSERT_EQ(in_flight, got.size());
		ASSERT_EQ(sent.size(), want.size());
		for (size_t k = 0; k < sent.size(); k++)
			ASSERT_EQ(sent[k].bytes, *want[k]) << "sent frame " << i + k;
	}
	EXPECT_EQ(received, total);
	// Over the whole run a single buffer lost in one batch would show here.
	EXPECT_EQ(hw_free(), before) << "every buffer back in its pool";
	const auto v = board().qbman().violations();
	EXPECT_EQ(v.dca_unheld + v.double_release + v.unknown_bpid + v.unknown_fq, 0u) << board().qbman().last_violation();
}

// The names tell the two runs apart in the results: no push queues, or up to four.
INSTANTIATE_TEST_SUITE_P(Modes, ZedaCorpus, testing::Values("0", "4"), [](const testing::TestParamInfo<const char *> &i) {
	return std::string(i.param) == "0" ? std::string("pull") : std::string("push");
});

} // namespace

namespace {

TEST_F(ZedaRxTx, AClonedChainLendsItsBuffersAndItsTableComesFromTheirPool)
{
	ASSERT_TRUE(ready());
	// The elements have room for little more than a packet header: a clone holds no data of its
	// own and points to the original's buffers.
	struct ovx_mempool *clones = ovx_mempool_create("clones", 64, 128 + 64, 0, sizeof(struct ovx_pktmbuf_pool_private),
							ovx_pktmbuf_pool_init, nullptr, ovx_pktmbuf_init, nullptr, 0, 0);
	ASSERT_NE(clones, nullptr);
	ASSERT_STRNE(ovx_mempool_get_ops(clones->ops_index)->name, "zeda");
	const long before = hw_free();
	const std::vector<uint8_t> f = udp_frame(200);
	struct ovx_mbuf *m = packet(std::vector<uint8_t>(f.begin(), f.begin() + 120));
	ASSERT_EQ(ovx_pktmbuf_chain(m, packet(std::vector<uint8_t>(f.begin() + 120, f.end()))), 0);
	// Each segment of m now has a second reference, so transmit may lend the buffers out but not
	// have them released.
	struct ovx_mbuf *c = ovx_pktmbuf_clone(m, clones);
	ASSERT_NE(c, nullptr);
	ASSERT_EQ(ovx_eth_tx_burst(p, 0, &c, 1), 1);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0].bytes, f);
	// The clones' own pool can't supply the table, since the hardware has to be able to release it
	// after sending.
	EXPECT_EQ(qm_fd_bpid(&sent[0].fd), bpid) << "the table is a buffer of the zeda pool";
	EXPECT_EQ(ovx_mempool_avail_count(clones), 64u) << "the clones went back to their pool";
	EXPECT_EQ(ovx_mbuf_refcnt_read(m), 1u);
	// Transmit dropped just the clones' references, so this is the last one and brings the buffers
	// of m back.
	ovx_pktmbuf_free(m);
	EXPECT_EQ(hw_free(), before);
}

} // namespace

namespace {

/* tshark's checksum verdicts ("1" good, "0" bad) of each frame's IPv4
 * header and UDP datagram. */
std::vector<std::string> tshark_verdicts(const std::vector<std::vector<uint8_t>> &frames)
{
	const std::string path = ovx_test::write_pcap(frames, "zeda_csum");
	if (path.empty())
		return {};
	// Both checksum preferences are switched on for this run, so the verdicts don't depend on the
	// user's settings. The output has one line per frame, with the two fields split by a tab.
	std::string out = ovx_test::command_output("tshark -r " + path +
						   " -o ip.check_checksum:TRUE -o udp.check_checksum:TRUE -T fields"
						   " -e ip.checksum.status -e udp.checksum.status 2>/dev/null");
	unlink(path.c_str());
	std::vector<std::string> lines;
	size_t at = 0;
	while (at < out.size()) {
		const size_t nl = out.find('\n', at);
		// A last line without a newline is kept too; at then moves to the end of the output and
		// the loop stops.
		lines.push_back(out.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
		at = nl == std::string::npos ? out.size() : nl + 1;
	}
	return lines;
}

TEST_F(ZedaRxTx, SoftwareChecksumsJudgedByTshark)
{
	if (system("tshark -v >/dev/null 2>&1") != 0)
		GTEST_SKIP() << "needs tshark";
	ASSERT_TRUE(ready());
	const uint8_t mac[6] = {2, 0, 0, 0, 0, 1}, ip1[4] = {10, 0, 0, 1}, ip2[4] = {10, 0, 0, 2};
	std::vector<std::vector<uint8_t>> wrong;
	test_frame a;
	a.eth(0x8100, mac, mac).be16(5).be16(0x0800).ipv4_hdr(17, ip1, ip2).udp_ports(1, 2).bytes(40, 3).finish(false, false);
	test_frame b;
	// 41 bytes of payload make the UDP length odd, so the sum has to deal with a last single byte;
	// the first frame's length is even.
	b.eth(0x0800, mac, mac).ipv4_hdr(17, ip1, ip2, 3).udp_ports(1, 2).bytes(41, 4).finish(false, false);
	for (test_frame *t : {&a, &b}) {
		// The tagged frame has its IPv4 header at 18 and UDP at 18 + 20 = 38; the other has them
		// at 14 and 14 + 32 = 46, with three option words.
		const size_t l3 = t == &a ? 18 : 14, l4 = l3 + (t == &a ? 20 : 32);
		t->b[l3 + 10] = 0x12;
		// Wrong but not zero: a zero UDP checksum over IPv4 means that none was made, and would
		// not be judged bad.
		t->b[l4 + 6] = 0x34;
		wrong.push_back(t->b);
	}
	// The round without a request is the control: it shows that tshark does report these frames as
	// bad and that the port leaves the sums alone unless asked.
	for (bool request : {false, true}) {
		sent.clear();
		for (const auto &f : wrong) {
			// Offset 40 leaves no room for a prepended parse result, which forces the software
			// path.
			struct ovx_mbuf *m = packet(f, nullptr, 40);
			if (request)
				m->ol_flags = PKT_TX_IP_CKSUM | PKT_TX_UDP_CKSUM;
			ASSERT_EQ(ovx_eth_tx_burst(p, 0, &m, 1), 1);
		}
		ASSERT_EQ(sent.size(), 2u);
		const auto v = tshark_verdicts({sent[0].bytes, sent[1].bytes});
		ASSERT_GE(v.size(), 2u);
		for (unsigned i = 0; i < 2; i++)
			EXPECT_EQ(v[i], request ? "1\t1" : "0\t0") << (i == 0 ? "VLAN-tagged" : "IPv4 with options");
	}
}

} // namespace
