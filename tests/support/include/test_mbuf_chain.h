/*
 * Packet buffers on ordinary memory, for code that only reads buffers
 * (parsers, ovx_pktmbuf_read): no runtime, no pool. The bytes of a frame
 * are split at the given cut points into a chain of segments; each
 * segment's data lives in a heap block of exactly its size (plus the
 * headroom), so AddressSanitizer reports any read past a segment.
 *
 * test_pool_chain() makes the same kind of chain from a pool's buffers,
 * for code that sends or frees them (transmit bursts).
 */
#ifndef TEST_MBUF_CHAIN_H
#define TEST_MBUF_CHAIN_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "ovx_mbuf.h"
#include "ovx_mbuf_layout.h"

class test_mbuf_chain {
public:
	/* `cuts`: increasing offsets inside the frame where a new segment
	 * starts; none gives one segment. */
	test_mbuf_chain(const uint8_t *data, size_t len, const std::vector<size_t> &cuts = {},
			uint16_t headroom = 0)
	{
		size_t start = 0;
		for (size_t i = 0; i <= cuts.size(); i++) {
			const size_t end = i < cuts.size() ? cuts[i] : len;
			add(data + start, end - start, headroom);
			start = end;
		}
		for (size_t i = 0; i + 1 < segs_.size(); i++)
			segs_[i]->m.next = &segs_[i + 1]->m;
		head()->nb_segs = (uint16_t)segs_.size();
		head()->pkt_len = (uint32_t)len;
	}

	ovx_mbuf *head() { return &segs_.front()->m; }
	size_t segments() const { return segs_.size(); }

private:
	struct seg {
		ovx_mbuf m;
		std::unique_ptr<uint8_t[]> room;
	};

	void add(const uint8_t *p, size_t n, uint16_t headroom)
	{
		auto s = std::make_unique<seg>();
		memset(&s->m, 0, sizeof(s->m));
		/* One byte more when empty, so even an empty segment has an
		 * address of its own. */
		s->room.reset(new uint8_t[headroom + n + (n == 0)]);
		if (n != 0)
			memcpy(s->room.get() + headroom, p, n);
		s->m.buf_addr = s->room.get();
		s->m.buf_len = (uint16_t)(headroom + n);
		s->m.data_off = headroom;
		s->m.data_len = (uint16_t)n;
		s->m.nb_segs = 1;
		s->m.refcnt = 1;
		s->m.port = OVX_MBUF_NO_PORT;
		segs_.push_back(std::move(s));
	}

	std::vector<std::unique_ptr<seg>> segs_;
};

/* The frame's bytes in buffers from `pool`, `seg` bytes to a segment (the
 * last one shorter); null when the pool runs out (nothing is kept). */
inline ovx_mbuf *test_pool_chain(ovx_mempool *pool, const std::vector<uint8_t> &frame, size_t seg)
{
	ovx_mbuf *head = nullptr, *tail = nullptr;
	for (size_t off = 0; off < frame.size() || head == nullptr; off += seg) {
		const size_t n = frame.size() - off < seg ? frame.size() - off : seg;
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		char *p = m != nullptr ? ovx_pktmbuf_append(m, uint16_t(n)) : nullptr;
		if (p == nullptr) {
			ovx_pktmbuf_free(m);
			ovx_pktmbuf_free(head);
			return nullptr;
		}
		memcpy(p, frame.data() + off, n);
		if (head == nullptr) {
			head = m;
		} else {
			tail->next = m;
			head->nb_segs++;
			head->pkt_len += uint32_t(n);
		}
		tail = m;
	}
	return head;
}

#endif /* TEST_MBUF_CHAIN_H */
