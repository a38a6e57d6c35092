/* Buffer life cycles: reference counts, indirect buffers and clones, data
 * room operations, chains, VLAN insertion and the dump. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "mbuf_test_env.h"
#include "ovx_mbuf.h"

namespace {

// Two pools of equal size show where each segment goes back to. Tests compare avail() with
// pool_size, so a leaked or wrongly returned buffer shows as a wrong count.
class MbufOps : public testing::Test {
protected:
	static constexpr unsigned pool_size = 63;

	void SetUp() override
	{
		// The macro can leave SetUp early on a failed start or a skip; the pools are then not
		// created and the test body does not run.
		MBUF_TEST_START();
		pool = make_pool("mbo_a", pool_size);
		other = make_pool("mbo_b", pool_size);
	}
	void TearDown() override
	{
		ovx_mempool_free(pool);
		ovx_mempool_free(other);
	}

	static ovx_mempool *make_pool(const char *name, unsigned n, uint16_t room = 2176)
	{
		ovx_mempool *mp = ovx_pktmbuf_pool_create(name, n, 0, 0, room, -1);
		// EXPECT, not ASSERT: a failing ASSERT returns without a value, which a function with a
		// result cannot do.
		EXPECT_NE(mp, nullptr) << name << ": " << ovx_strerror(ovx_errno);
		return mp;
	}

	/* A buffer holding `len` bytes of a recognisable pattern. */
	ovx_mbuf *filled(ovx_mempool *mp, uint16_t len, uint8_t seed = 1)
	{
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		EXPECT_NE(m, nullptr);
		char *p = ovx_pktmbuf_append(m, len);
		EXPECT_NE(p, nullptr);
		// Byte i is seed + i modulo 256, so different seeds tell segments apart.
		for (uint16_t i = 0; i < len; i++)
			p[i] = (char)(seed + i);
		return m;
	}

	// Flattens a chain to one vector, so that packets can be compared whatever their segments.
	static std::vector<uint8_t> bytes_of(const ovx_mbuf *m)
	{
		std::vector<uint8_t> out(m->pkt_len);
		const void *p = ovx_pktmbuf_read(m, 0, m->pkt_len, out.data());
		EXPECT_NE(p, nullptr);
		// The read may give a pointer into the packet itself instead of filling out; only then is
		// a copy needed.
		if (p != nullptr && p != out.data())
			memcpy(out.data(), p, m->pkt_len);
		return out;
	}

	static unsigned avail(const ovx_mempool *mp) { return ovx_mempool_avail_count(mp); }

	// GoogleTest runs TearDown even after SetUp failed or skipped, so these start as null and not
	// as stray pointers.
	ovx_mempool *pool = nullptr;
	ovx_mempool *other = nullptr;
};

TEST_F(MbufOps, SharedBufferReturnsOnTheLastFree)
{
	ovx_mbuf *m = filled(pool, 60);
	EXPECT_EQ(avail(pool), pool_size - 1);
	// Stands for a second owner: two frees are now needed, and the first only lowers the count.
	EXPECT_EQ(ovx_mbuf_refcnt_update(m, 1), 2);
	ovx_pktmbuf_free(m);
	EXPECT_EQ(m->refcnt, 1);
	EXPECT_EQ(avail(pool), pool_size - 1) << "still held by the second owner";
	ovx_pktmbuf_free(m);
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(m->refcnt, 1) << "a buffer in its pool has refcnt 1";

	/* Atomic path both ways, then the single-owner shortcut. */
	m = ovx_pktmbuf_alloc(pool);
	EXPECT_EQ(ovx_mbuf_refcnt_update(m, 2), 3);
	EXPECT_EQ(ovx_mbuf_refcnt_update(m, -1), 2);
	// With two references the call drops one and returns null: the buffer is not the caller's to
	// put back.
	EXPECT_EQ(ovx_pktmbuf_prefree_seg(m), nullptr);
	EXPECT_EQ(ovx_pktmbuf_prefree_seg(m), m);
	EXPECT_EQ(m->refcnt, 1);
	// The prefree call only hands the buffer over with refcnt 1; returning it to the pool is the
	// caller's step.
	ovx_mempool_put(pool, m);
	EXPECT_EQ(avail(pool), pool_size);
}

TEST_F(MbufOps, FreeingAChainReturnsEverySegmentToItsPool)
{
	ovx_mbuf *a = filled(pool, 100);
	ovx_mbuf *b = filled(other, 50);
	ovx_mbuf *c = filled(pool, 25);
	ASSERT_EQ(ovx_pktmbuf_chain(a, b), 0);
	// Chaining adds to the head's totals: 100 + 50 + 25 = 175 bytes in 3 segments.
	ASSERT_EQ(ovx_pktmbuf_chain(a, c), 0);
	EXPECT_EQ(a->nb_segs, 3);
	EXPECT_EQ(a->pkt_len, 175u);
	ovx_mbuf_refcnt_update(b, 1); /* someone else keeps the middle segment */
	ovx_pktmbuf_free(a);
	// a and c are both back although b, which sat between them, is still held.
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(avail(other), pool_size - 1);
	EXPECT_EQ(b->refcnt, 1);
	ovx_pktmbuf_free_seg(b);
	EXPECT_EQ(avail(other), pool_size);
}

TEST_F(MbufOps, CloneSharesDataAndKeepsTheDirectBufferAlive)
{
	ovx_mbuf *md = filled(pool, 200);
	// Distinct values, so that the clone's copy of the metadata can be checked field by field.
	md->port = 3;
	md->packet_type = 0x111;
	md->ol_flags = PKT_RX_RSS_HASH;
	md->hash.rss = 0xABCD;
	ovx_mbuf *mc = ovx_pktmbuf_clone(md, other);
	ASSERT_NE(mc, nullptr);
	EXPECT_EQ(mc->pool, other);
	// Same address and offset: the clone points at the data and copies no bytes.
	EXPECT_EQ(mc->buf_addr, md->buf_addr);
	EXPECT_EQ(mc->data_off, md->data_off);
	EXPECT_EQ(mc->pkt_len, 200u);
	EXPECT_EQ(mc->ol_flags, PKT_RX_RSS_HASH | OVX_MBUF_INDIRECT);
	EXPECT_EQ(mc->port, 3);
	EXPECT_EQ(mc->packet_type, 0x111u);
	EXPECT_EQ(mc->hash.rss, 0xABCDu);
	EXPECT_EQ(md->refcnt, 2);

	/* A clone of the clone refers to the direct buffer, not to the clone. */
	ovx_mbuf *mcc = ovx_pktmbuf_clone(mc, other);
	ASSERT_NE(mcc, nullptr);
	// The owner and two clones make 3. The count of mc stays 1, so mc can be freed before mcc.
	EXPECT_EQ(md->refcnt, 3);
	EXPECT_EQ(mc->refcnt, 1);

	/* The owner lets go first: the data stays out of the pool. */
	ovx_pktmbuf_free(md);
	EXPECT_EQ(avail(pool), pool_size - 1);
	// The count of md goes from 2 to 1: the mc buffer returns to its pool, while md stays out for
	// mcc.
	ovx_pktmbuf_free(mc);
	EXPECT_EQ(avail(other), pool_size - 1);
	EXPECT_EQ(avail(pool), pool_size - 1);
	EXPECT_EQ(bytes_of(mcc)[199], (uint8_t)(1 + 199)) << "data still readable";
	/* The last reference returns both. */
	ovx_pktmbuf_free(mcc);
	// Freeing mcc drops the last reference to md, so one call fills both pools again.
	EXPECT_EQ(avail(other), pool_size);
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(md->refcnt, 1);
	/* A detached clone owns its own data room again. */
	EXPECT_EQ(mc->buf_addr, (char *)mc + 128);
	// 2176 is the full room: 128 bytes of headroom and 2048 for data.
	EXPECT_EQ(mc->buf_len, 2176);
	EXPECT_EQ(mc->ol_flags, 0u);
}

TEST_F(MbufOps, CloneOfAChain)
{
	// Seeds 1, 7 and 9 make swapped or repeated segments show up in the byte comparison.
	ovx_mbuf *a = filled(pool, 100, 1);
	ASSERT_EQ(ovx_pktmbuf_chain(a, filled(pool, 40, 7)), 0);
	ASSERT_EQ(ovx_pktmbuf_chain(a, filled(pool, 10, 9)), 0);
	const auto want = bytes_of(a);

	ovx_mbuf *mc = ovx_pktmbuf_clone(a, other);
	ASSERT_NE(mc, nullptr);
	EXPECT_EQ(mc->nb_segs, 3);
	EXPECT_EQ(mc->pkt_len, 150u);
	EXPECT_EQ(bytes_of(mc), want);
	// References are held per segment, not only on the head, so each one must have gone from 1 to
	// 2.
	for (ovx_mbuf *s = a; s != nullptr; s = s->next)
		EXPECT_EQ(s->refcnt, 2);
	ovx_pktmbuf_free(a);
	ovx_pktmbuf_free(mc);
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(avail(other), pool_size);
}

/* The clone pool runs dry part way through a chain: nothing is kept and
 * every reference taken so far is dropped again. */
TEST_F(MbufOps, CloneFailingPartWayLeavesNothingBehind)
{
	ovx_mbuf *a = filled(pool, 100);
	ASSERT_EQ(ovx_pktmbuf_chain(a, filled(pool, 40)), 0);
	ASSERT_EQ(ovx_pktmbuf_chain(a, filled(pool, 10)), 0);
	// Leaves 2 free buffers for a chain of 3 segments, so the clone fails at the last one.
	std::vector<ovx_mbuf *> hold(pool_size - 2);
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(other, hold.data(), (unsigned)hold.size()), 0);

	EXPECT_EQ(ovx_pktmbuf_clone(a, other), nullptr);
	// The buffers taken for the first segments must be back.
	EXPECT_EQ(avail(other), 2u);
	for (ovx_mbuf *s = a; s != nullptr; s = s->next)
		EXPECT_EQ(s->refcnt, 1);

	for (ovx_mbuf *m : hold)
		ovx_pktmbuf_free(m);
	ovx_pktmbuf_free(a);
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(avail(other), pool_size);
}

TEST_F(MbufOps, BulkAllocationIsAllOrNothing)
{
	std::vector<ovx_mbuf *> ms(pool_size + 1);
	// Dirties some buffers before they return, so that the checks below prove a reset at
	// allocation and not just the state from pool creation.
	for (unsigned i = 0; i < 4; i++) {
		ovx_mbuf *m = filled(pool, 10);
		m->ol_flags = ~0ULL;
		m->packet_type = 7;
		ovx_pktmbuf_free(m);
	}
	// 64 are asked for and 63 exist: the call must fail without keeping any.
	EXPECT_LT(ovx_pktmbuf_alloc_bulk(pool, ms.data(), pool_size + 1), 0);
	EXPECT_EQ(avail(pool), pool_size);
	// Takes the whole pool, so the dirtied buffers are surely among them.
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(pool, ms.data(), pool_size), 0);
	EXPECT_EQ(avail(pool), 0u);
	EXPECT_EQ(ovx_pktmbuf_alloc(pool), nullptr);
	for (unsigned i = 0; i < pool_size; i++) {
		EXPECT_EQ(ms[i]->ol_flags, 0u);
		EXPECT_EQ(ms[i]->packet_type, 0u);
		EXPECT_EQ(ms[i]->data_len, 0);
		EXPECT_EQ(ms[i]->data_off, 128);
		ovx_pktmbuf_free(ms[i]);
	}
	EXPECT_EQ(avail(pool), pool_size);
}

TEST_F(MbufOps, DataRoomEdges)
{
	ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
	ASSERT_NE(m, nullptr);
	// One byte more than the 128 of headroom; the append below is one more than the 2176 - 128 =
	// 2048 of tailroom.
	EXPECT_EQ(ovx_pktmbuf_prepend(m, 129), nullptr);
	EXPECT_EQ(ovx_pktmbuf_append(m, 2049), nullptr);
	EXPECT_EQ(m->data_len, 0);
	char *start = ovx_pktmbuf_prepend(m, 128);
	EXPECT_EQ(start, (char *)m->buf_addr);
	// Append returns the start of the added bytes, which is right behind the 128 prepended ones.
	EXPECT_EQ(ovx_pktmbuf_append(m, 2048), start + 128);
	EXPECT_EQ(m->pkt_len, 2176u);
	EXPECT_EQ(ovx_pktmbuf_tailroom(m), 0);
	EXPECT_EQ(ovx_pktmbuf_adj(m, 2177), nullptr);
	// Leaves 2176 - 100 = 2076 bytes, which sets the limit for the two trims that follow.
	EXPECT_EQ(ovx_pktmbuf_adj(m, 100), start + 100);
	EXPECT_EQ(ovx_pktmbuf_trim(m, 2077), -1);
	EXPECT_EQ(ovx_pktmbuf_trim(m, 2076), 0);
	EXPECT_EQ(m->data_len, 0);
	EXPECT_EQ(m->pkt_len, 0u);
	ovx_pktmbuf_free(m);
}

/* ---- VLAN insertion ---- */

std::vector<uint8_t> tagged(const std::vector<uint8_t> &frame, uint16_t tci)
{
	std::vector<uint8_t> out(frame.size() + 4);
	// The tag goes on the wire high byte first: 0x2064 becomes 0x20, 0x64.
	const uint8_t tag[4] = {0x81, 0x00, (uint8_t)(tci >> 8), (uint8_t)tci};
	// The tag sits behind the two 6-byte addresses. The frame must have at least 12 bytes, as the
	// size - 12 below is unsigned.
	memcpy(out.data(), frame.data(), 12);
	memcpy(out.data() + 12, tag, 4);
	memcpy(out.data() + 16, frame.data() + 12, frame.size() - 12);
	return out;
}

TEST_F(MbufOps, VlanInsertOwnBuffer)
{
	ovx_mbuf *m = filled(pool, 60);
	const auto before = bytes_of(m);
	m->vlan_tci = 0x2064;
	m->ol_flags = PKT_RX_VLAN_STRIPPED | PKT_RX_VLAN;
	ovx_mbuf *orig = m;
	ASSERT_EQ(ovx_vlan_insert(&m), 0);
	// A sole owner is tagged in place, so the pointer stays the same.
	EXPECT_EQ(m, orig);
	// 128 - 4: the addresses moved into the headroom and the payload stayed where it was.
	EXPECT_EQ(m->data_off, 124);
	EXPECT_EQ(m->pkt_len, 64u);
	// The stripped flag must go, because the tag is in the data again.
	EXPECT_EQ(m->ol_flags, PKT_RX_VLAN);
	EXPECT_EQ(bytes_of(m), tagged(before, 0x2064));
	ovx_pktmbuf_free(m);
}

TEST_F(MbufOps, VlanInsertRefusals)
{
	/* No headroom: -ENOSPC, unchanged. */
	ovx_mbuf *m = filled(pool, 60);
	ASSERT_NE(ovx_pktmbuf_adj(m, 0), nullptr);
	// 3 bytes of headroom are one too few for the 4-byte tag.
	m->data_off = 3;
	const auto before = bytes_of(m);
	EXPECT_EQ(ovx_vlan_insert(&m), -ENOSPC);
	EXPECT_EQ(m->data_off, 3);
	EXPECT_EQ(bytes_of(m), before);
	ovx_pktmbuf_free(m);

	/* Shorter than an Ethernet header: -EINVAL, nothing read or moved. */
	for (uint16_t len : {0, 12, 13}) {
		// An Ethernet header has 14 bytes, so 13 is the longest length that must be refused.
		ovx_mbuf *s = filled(pool, len);
		EXPECT_EQ(ovx_vlan_insert(&s), -EINVAL) << len;
		EXPECT_EQ(s->data_off, 128);
		EXPECT_EQ(s->data_len, len);
		ovx_pktmbuf_free(s);
	}
	EXPECT_EQ(avail(pool), pool_size);
}

/* A buffer someone else also holds gets a private copy; the other holder
 * still sees the untagged frame. */
TEST_F(MbufOps, VlanInsertSharedBufferCopies)
{
	ovx_mbuf *m = filled(pool, 60);
	ovx_pktmbuf_chain(m, filled(other, 300, 50)); /* two segments */
	const auto before = bytes_of(m);
	// Only the head segment gets a second holder; that is enough to force the copy.
	ovx_mbuf_refcnt_update(m, 1);
	ovx_mbuf *kept = m;
	m->vlan_tci = 7;
	m->port = 5;
	m->packet_type = 0x211;

	ASSERT_EQ(ovx_vlan_insert(&m), 0);
	ASSERT_NE(m, kept);
	EXPECT_EQ(bytes_of(kept), before);
	EXPECT_EQ(kept->refcnt, 1) << "the caller's reference moved to the copy";
	// The copy must gather all 360 bytes from both segments, not only those of the shared head.
	EXPECT_EQ(bytes_of(m), tagged(before, 7));
	EXPECT_EQ(m->pool, pool);
	EXPECT_FALSE(ovx_mbuf_is_indirect(m));
	EXPECT_EQ(m->refcnt, 1);
	EXPECT_EQ(m->port, 5);
	EXPECT_EQ(m->packet_type, 0x211u);
	ovx_pktmbuf_free(m);
	// Frees the old head and its second segment, which goes back to the other pool.
	ovx_pktmbuf_free(kept);
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(avail(other), pool_size);
}

/* An indirect buffer with refcnt 1 still shares its data with the direct
 * buffer: tagging it in place would move bytes 8..11 (the source address)
 * under every other holder. */
TEST_F(MbufOps, VlanInsertIndirectBufferCopies)
{
	ovx_mbuf *md = filled(pool, 60);
	const auto before = bytes_of(md);
	ovx_mbuf *mc = ovx_pktmbuf_clone(md, other);
	ASSERT_NE(mc, nullptr);
	ASSERT_EQ(mc->refcnt, 1);
	mc->vlan_tci = 0x0FFF;

	ASSERT_EQ(ovx_vlan_insert(&mc), 0);
	EXPECT_EQ(bytes_of(md), before);
	EXPECT_EQ(bytes_of(mc), tagged(before, 0x0FFF));
	EXPECT_FALSE(ovx_mbuf_is_indirect(mc));
	// The copy comes from the pool of the buffer passed in, not from that of the data's owner.
	EXPECT_EQ(mc->pool, other);
	EXPECT_EQ(md->refcnt, 1) << "the clone was released";
	// The copy took the clone's place, so just one buffer is out.
	EXPECT_EQ(avail(other), pool_size - 1);
	ovx_pktmbuf_free(mc);
	ovx_pktmbuf_free(md);
	EXPECT_EQ(avail(pool), pool_size);
	EXPECT_EQ(avail(other), pool_size);
}

TEST_F(MbufOps, VlanInsertCopyFailsWhenThePoolIsEmpty)
{
	ovx_mbuf *m = filled(pool, 60);
	ovx_mbuf_refcnt_update(m, 1);
	// These 62 and m make up all 63 buffers, so the copy finds none left.
	std::vector<ovx_mbuf *> hold(pool_size - 1);
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(pool, hold.data(), (unsigned)hold.size()), 0);
	ovx_mbuf *orig = m;
	EXPECT_EQ(ovx_vlan_insert(&m), -ENOMEM);
	EXPECT_EQ(m, orig);
	// On failure the caller keeps its reference and m still points to the old buffer.
	EXPECT_EQ(m->refcnt, 2);
	EXPECT_EQ(m->data_off, 128);
	for (ovx_mbuf *h : hold)
		ovx_pktmbuf_free(h);
	// Two references are still held, so two frees are needed.
	ovx_pktmbuf_free(m);
	ovx_pktmbuf_free(m);
	EXPECT_EQ(avail(pool), pool_size);
}

TEST_F(MbufOps, Dump)
{
	ovx_mbuf *m = filled(pool, 14);
	ASSERT_EQ(ovx_pktmbuf_chain(m, filled(pool, 30)), 0);
	m->port = 2;
	char *text = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&text, &len);
	ovx_pktmbuf_dump(f, m, 20);
	// text and len are sure to be complete only once the stream is flushed or closed.
	fclose(f);
	const std::string out(text, len);
	free(text);

	char head[160];
	snprintf(head, sizeof(head),
		 "dump mbuf at %p, iova=%lx, buf_len=2176\n"
		 "  pkt_len=44, ol_flags=0, nb_segs=2, in_port=2\n"
		 "  segment at %p, data=%p, data_len=14\n",
		 (void *)m, (unsigned long)m->buf_iova, (void *)m, ovx_pktmbuf_mtod(m, void *));
	// rfind with position 0 matches only at the start, so this checks that the dump begins with
	// head.
	EXPECT_EQ(out.rfind(head, 0), 0u) << out;
	EXPECT_NE(out.find("], len=14\n"), std::string::npos) << out;
	EXPECT_NE(out.find("data_len=30\n"), std::string::npos) << out;
	// Of the 20 bytes asked for, the first segment gives 14, so 6 come from the second.
	EXPECT_NE(out.find("], len=6\n"), std::string::npos) << "the dump length spans segments\n"
						    << out;
	ovx_pktmbuf_free(m);
}

} // namespace
