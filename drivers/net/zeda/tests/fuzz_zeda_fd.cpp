/*
 * Frame descriptors as the queue manager hands them to the receive path:
 * any address (inside the pool's buffers, between them, outside every
 * one), offset and length, format, scatter-gather tables with any flags,
 * and any parse result. Whatever comes out must be a chain of the pool's
 * own buffers whose bytes lie inside them, and every buffer not handed out
 * goes back to the pool exactly once.
 *
 * Input: a 16-byte descriptor, then the table and parse bytes.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "zeda_ethdev.h"

namespace {

constexpr unsigned NBUF = 24, ROOM = 2048, ELT = OVX_MBUF_HDR_SIZE + ROOM;
constexpr uint64_t IOVA = 0x10000000;
constexpr uint8_t BPID = 9;

alignas(64) uint8_t arena[NBUF * ELT];
struct ovx_mempool fake_pool;
std::set<void *> returned;

int put(struct ovx_mempool *, void *const *objs, unsigned n)
{
	for (unsigned i = 0; i < n; i++)
		if (!returned.insert(objs[i]).second)
			abort(); /* a buffer given back twice */
	return 0;
}
int get(struct ovx_mempool *, void **, unsigned) { return -ENOBUFS; }
unsigned count(const struct ovx_mempool *) { return 0; }
int alloc(struct ovx_mempool *) { return 0; }
void release(struct ovx_mempool *) {}

const struct ovx_mempool_ops fuzz_ops = {
	.name = "fuzz_zeda",
	.alloc = alloc,
	.free = release,
	.enqueue = put,
	.dequeue = get,
	.get_count = count,
	.get_capabilities = nullptr,
	.register_memory_area = nullptr,
};

struct ovx_mbuf *buf_mbuf(unsigned i)
{
	return reinterpret_cast<struct ovx_mbuf *>(arena + i * ELT);
}

void reset_arena()
{
	for (unsigned i = 0; i < NBUF; i++) {
		struct ovx_mbuf *m = buf_mbuf(i);
		memset(m, 0, sizeof(*m));
		m->buf_addr = reinterpret_cast<uint8_t *>(m) + OVX_MBUF_HDR_SIZE;
		m->buf_iova = IOVA + uint64_t(i) * ELT + OVX_MBUF_HDR_SIZE;
		m->buf_len = ROOM;
		m->pool = &fake_pool;
		ovx_mbuf_refcnt_set(m, 1);
		m->nb_segs = 1;
	}
	returned.clear();
}

bool is_buffer(const struct ovx_mbuf *m)
{
	const auto *p = reinterpret_cast<const uint8_t *>(m);
	return p >= arena && p < arena + sizeof(arena) && size_t(p - arena) % ELT == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	/* The drops' messages stay quiet; a crash's report still reaches stderr. */
	ovx_log_set_global_level(OVX_LOG_CRIT);
	const int idx = ovx_mempool_register_ops(&fuzz_ops);
	if (idx < 0)
		abort();
	fake_pool.ops_index = idx;
	fake_pool.cache_size = 0;
	struct zeda_bp_info &info = ovx_zeda_bpid_info[BPID];
	info.mp = &fake_pool;
	info.bpid = BPID;
	info.meta_data_size = OVX_MBUF_HDR_SIZE;
	info.ptov_off = int64_t(reinterpret_cast<uintptr_t>(arena)) - int64_t(IOVA);
	ovx_zeda_bp_spans[BPID] = {IOVA, IOVA + sizeof(arena)};
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 16)
		return 0;
	reset_arena();
	/* Bytes after the descriptor fill the first buffers (tables, parse results). */
	const size_t rest = size - 16 < sizeof(arena) / 4 ? size - 16 : sizeof(arena) / 4;
	for (size_t i = 0; i < rest; i++)
		static_cast<uint8_t *>(buf_mbuf(unsigned(i / ROOM))->buf_addr)[i % ROOM] = data[16 + i];
	qm_dqrr_entry dq = {};
	qm_fd_from_ring(&dq.fd, data);
	qm_fd_bpid_set(&dq.fd, BPID);
	struct zeda_if zif = {};
	zif.ifid = 3;
	struct qman_fq fq = {};
	fq.intf = &zif;
	struct qman_fq *fqp = &fq;
	qm_dqrr_entry *dqp = &dq;
	void *out = nullptr;
	zeda_rx_cb(&fqp, &dqp, &out, 1);
	auto *m = static_cast<struct ovx_mbuf *>(out);
	if (m == nullptr)
		return 0;
	uint32_t total = 0;
	unsigned segs = 0;
	for (struct ovx_mbuf *s = m; s != nullptr; s = s->next) {
		if (!is_buffer(s) || uint32_t(s->data_off) + s->data_len > s->buf_len || ++segs > 16)
			abort();
		total += s->data_len;
	}
	if (total != m->pkt_len || segs != m->nb_segs)
		abort();
	ovx_pktmbuf_free(m);
	return 0;
}
