/*
 * Frame descriptors as a faulty or hostile queue manager could write them,
 * into the conversion to packet buffers, over two pools of ordinary memory
 * with different header sizes in a pool table of their own.
 *
 * Input: a mode byte (bit 0 QV2280, bit 1 time stamps, bit 2 the buffer of
 * the frame from the second pool), the descriptor's length, pool and
 * offset word, frame context and flow context, the eight annotation
 * words, then scatter-gather entries of one pool byte, a length and a
 * final/pool/offset word each. Addresses are always starts of buffers
 * (each buffer used once; a table is never laid over the annotation):
 * what the input controls is every other field, pool ids of 256 and above
 * among them.
 *
 * Checked: whatever comes out is a well-formed chain whose bytes can all
 * be read, and no buffer goes back to a pool twice or to the wrong pool.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_zeda2_dpio.h"
#include "zeda2_ethdev.h"
#include "zeda2_fake_pool.h"
#include "zeda2_fd.h"

namespace {

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "fuzz_zeda2_fd: %s\n", what);
	abort();
}

struct Reader {
	const uint8_t *p;
	size_t n;
	template <typename T> T get()
	{
		T v{};
		const size_t k = n < sizeof(T) ? n : sizeof(T);
		memcpy(&v, p, k);
		p += k;
		n -= k;
		return v;
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	Reader r{data, size};
	const uint8_t mode = r.get<uint8_t>();
	zeda2_svr_family = (mode & 1) ? ZEDA2_FAMILY_QV2280 : ZEDA2_FAMILY_QV310X;
	zeda2_enable_ts = (mode >> 1) & 1;
	zeda2_test::PoolTable table;
	zeda2_test::FakePool a(&table, 3, 160, 2048 + 128);
	zeda2_test::FakePool b(&table, 200, 8, 1024, 64);
	zeda2_test::FakePool *pools[2] = {&a, &b};

	struct qbman_fd fd = {};
	fd.len = r.get<uint32_t>();
	fd.bpid_offset = r.get<uint32_t>();
	fd.frc = r.get<uint32_t>();
	fd.flc = r.get<uint64_t>();
	zeda2_test::FakePool *fp = pools[(mode >> 2) & 1];
	struct ovx_mbuf *fb = fp->take_raw();
	fd.addr = uint64_t(uintptr_t(fb->buf_addr));
	auto *buf = static_cast<uint8_t *>(fb->buf_addr);
	for (int i = 0; i < 8; i++) {
		const uint64_t w = r.get<uint64_t>();
		memcpy(buf + 8 * i, &w, 8);
	}
	/* The table, written only where it fits the frame's buffer, and never
	 * over the annotation: the annotation words are the input's, and
	 * entry addresses are what the hardware takes from the pools, so they
	 * are always starts of buffers here. */
	if (zeda2_fd_format(&fd) == ZEDA2_FD_SG && zeda2_fd_offset(&fd) < 64)
		fd.bpid_offset |= 64u << ZEDA2_FD_OFFSET_SHIFT;
	const uint32_t off = zeda2_fd_offset(&fd);
	for (unsigned i = 0; r.n >= 9; i++) {
		zeda2_test::FakePool *sp = pools[r.get<uint8_t>() & 1];
		struct qbman_sge e = {};
		e.length = r.get<uint32_t>();
		e.fin_bpid_offset = r.get<uint32_t>();
		struct ovx_mbuf *s = sp->take_raw();
		if (s == nullptr)
			break;
		e.addr = uint64_t(uintptr_t(s->buf_addr));
		if (off + (i + 1) * sizeof(e) > fb->buf_len) {
			sp->release_raw(s);
			break;
		}
		memcpy(buf + off + i * sizeof(e), &e, sizeof(e));
	}

	struct ovx_mbuf *m = zeda2_fd_to_mbuf_by_format(&fd);
	if (m != nullptr) {
		uint32_t total = 0;
		unsigned segs = 0;
		volatile uint8_t sink = 0;
		for (struct ovx_mbuf *x = m; x != nullptr; x = x->next, segs++) {
			if (uint32_t(x->data_off) + x->data_len > x->buf_len)
				fail("segment data outside its buffer");
			const uint8_t *d = ovx_pktmbuf_mtod(x, const uint8_t *);
			for (uint16_t k = 0; k < x->data_len; k++)
				sink = uint8_t(sink + d[k]);
			total += x->data_len;
			if (segs > 256)
				fail("chain without an end");
		}
		if (total != m->pkt_len || segs != m->nb_segs)
			fail("chain lengths");
		if ((m->ol_flags & PKT_RX_VLAN) && m->data_len < 2)
			fail("TCI from outside the data");
		ovx_pktmbuf_free(m);
	}
	for (zeda2_test::FakePool *p : pools)
		if (p->double_puts() != 0 || p->foreign_puts() != 0)
			fail("a buffer given back twice or to another pool");
	return 0;
}
