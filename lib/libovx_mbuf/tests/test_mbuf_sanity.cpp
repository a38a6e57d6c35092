/* The sanity check stops the process with the first failing condition.
 * No threads run here, so death tests fork (re-executing the binary would
 * not work under user-mode emulation). */
#include <gtest/gtest.h>

#include "ovx_mbuf.h"
#include "test_mbuf_chain.h"

namespace {

TEST(MbufSanityDeathTest, FirstFailingCondition)
{
	uint8_t data[64] = {};
	test_mbuf_chain chain(data, sizeof(data), {20, 40});
	ovx_mbuf *m = chain.head();
	/* Any non-null pool pointer: the check only looks at it. */
	for (ovx_mbuf *s = m; s != nullptr; s = s->next) {
		s->pool = reinterpret_cast<ovx_mempool *>(&chain);
		s->buf_iova = 0x1000;
	}
	ovx_mbuf_sanity_check(m, 1); /* a sound chain passes */
	ovx_mbuf_sanity_check(m->next, 0);

	EXPECT_DEATH(ovx_mbuf_sanity_check(nullptr, 1), "PANIC in ovx_mbuf_sanity_check\\(\\):\n.*mbuf is NULL");

	struct fault {
		const char *message;
		void (*spoil)(ovx_mbuf *);
		int is_header;
	};
	const fault faults[] = {
		{"bad mbuf pool", [](ovx_mbuf *b) { b->pool = nullptr; }, 0},
		{"bad IO addr", [](ovx_mbuf *b) { b->buf_iova = 0; }, 0},
		{"bad virt addr", [](ovx_mbuf *b) { b->buf_addr = nullptr; }, 0},
		{"bad ref cnt", [](ovx_mbuf *b) { b->refcnt = 0; }, 0},
		{"bad ref cnt", [](ovx_mbuf *b) { b->refcnt = 0xFFFF; }, 0},
		{"bad nb_segs", [](ovx_mbuf *b) { b->nb_segs = 4; }, 1},
		/* The pool is checked before the IO address. */
		{"bad mbuf pool", [](ovx_mbuf *b) { b->buf_iova = 0; b->pool = nullptr; }, 0},
	};
	for (const fault &f : faults) {
		ovx_mbuf copy = *m;
		f.spoil(&copy);
		EXPECT_DEATH(ovx_mbuf_sanity_check(&copy, f.is_header), f.message);
	}
	/* Too many segments counted in nb_segs only matters for a first segment. */
	ovx_mbuf copy = *m;
	copy.nb_segs = 4;
	ovx_mbuf_sanity_check(&copy, 0);
}

} // namespace
