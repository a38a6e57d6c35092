/*
 * Packet pools on ordinary memory that the zeda2 frame conversions take for
 * hardware pools: each has a pool record with no cache, a handler of its
 * own ("zeda2_test", or "zeda2_foreign" for a pool of another handler) that
 * keeps the free objects in a set, and, for a hardware one, its entry in a
 * pool-id table that stands in for the one the pool handler keeps.
 *
 *   zeda2_test::PoolTable table;                    // installs the table
 *   zeda2_test::FakePool pool(table, 5, 64, 2048);  // bpid 5, 64 buffers
 *   ovx_mbuf *m = pool.get();                       // a reset buffer
 *   ... EXPECT_EQ(pool.free_count(), 64u);          // all back, none twice
 *
 * Needs no runtime: the record has no per-lcore cache, so every get and put
 * reaches the handler.
 */
#ifndef ZEDA2_FAKE_POOL_H
#define ZEDA2_FAKE_POOL_H

#include <stdlib.h>
#include <string.h>

#include <set>
#include <vector>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_zeda2_mempool.h"

namespace zeda2_test {

class FakePool;

/* The pool-id table of the process while it lives. */
class PoolTable {
public:
	PoolTable()
	{
		saved_ = ovx_zeda2_bpid_info;
		memset(entries_, 0, sizeof(entries_));
		ovx_zeda2_bpid_info = entries_;
	}
	~PoolTable() { ovx_zeda2_bpid_info = saved_; }
	struct zeda2_bp_info *entries() { return entries_; }

private:
	struct zeda2_bp_info entries_[256];
	struct zeda2_bp_info *saved_;
};

int handler_index(bool foreign);

class FakePool {
public:
	/* A hardware pool of id `bpid` in `table`; with `table` null a pool of
	 * another handler. */
	FakePool(PoolTable *table, uint16_t bpid, unsigned n, uint16_t data_room, uint16_t priv_size = 0)
		: bpid_(bpid)
	{
		rec_ = static_cast<Record *>(aligned_alloc(64, sizeof(Record)));
		memset(rec_, 0, sizeof(*rec_));
		rec_->mp.ops_index = handler_index(table == nullptr);
		rec_->mp.pool_config = this;
		rec_->mp.size = n;
		rec_->mp.elt_size = OVX_MBUF_HDR_SIZE + priv_size + data_room;
		rec_->priv.mbuf_data_room_size = data_room;
		rec_->priv.mbuf_priv_size = priv_size;
		/* Each object behind a 64-byte slot for its pool header, as a
		 * real pool lays them out. */
		elt_ = 64u + ((rec_->mp.elt_size + 63u) & ~63u);
		mem_ = static_cast<uint8_t *>(aligned_alloc(64, size_t(elt_) * n));
		memset(mem_, 0, size_t(elt_) * n);
		for (unsigned i = 0; i < n; i++) {
			auto *m = reinterpret_cast<struct ovx_mbuf *>(mem_ + size_t(i) * elt_ + 64);
			struct ovx_mempool_objhdr *h = ovx_mempool_get_header(m);
			h->mp = &rec_->mp;
			h->iova = uint64_t(uintptr_t(m));
			m->buf_addr = reinterpret_cast<uint8_t *>(m) + OVX_MBUF_HDR_SIZE + priv_size;
			m->buf_iova = uint64_t(uintptr_t(m->buf_addr));
			m->buf_len = data_room;
			m->priv_size = priv_size;
			m->pool = &rec_->mp;
			m->refcnt = 1;
			m->nb_segs = 1;
			m->port = OVX_MBUF_NO_PORT;
			free_.insert(m);
		}
		n_ = n;
		if (table != nullptr) {
			info_.meta_size = OVX_MBUF_HDR_SIZE + priv_size;
			info_.bpid = bpid;
			info_.bp_list = &list_;
			list_.mp = &rec_->mp;
			list_.ops_index = rec_->mp.ops_index;
			list_.bpid = bpid;
			list_.buf_size = data_room;
			rec_->mp.pool_data = &info_;
			table->entries()[bpid] = info_;
			table_ = table;
		}
	}
	~FakePool()
	{
		if (table_ != nullptr)
			table_->entries()[bpid_] = {};
		free(mem_);
		free(rec_);
	}
	FakePool(const FakePool &) = delete;
	FakePool &operator=(const FakePool &) = delete;

	struct ovx_mempool *mp() { return &rec_->mp; }
	uint16_t bpid() const { return bpid_; }
	struct zeda2_bp_list *bp_list() { return &list_; }
	unsigned free_count() const { return unsigned(free_.size()); }
	unsigned size() const { return n_; }
	uint64_t double_puts() const { return double_puts_; }
	uint64_t foreign_puts() const { return foreign_puts_; }
	/* A reset buffer, or null when the pool is empty. */
	struct ovx_mbuf *get() { return ovx_pktmbuf_alloc(mp()); }
	/* A buffer of n bytes copied from `data`, at the default head room. */
	struct ovx_mbuf *get(const void *data, uint16_t n)
	{
		struct ovx_mbuf *m = get();
		if (m != nullptr) {
			memcpy(ovx_pktmbuf_mtod(m, uint8_t *), data, n);
			m->data_len = n;
			m->pkt_len = n;
		}
		return m;
	}
	/* Takes one buffer as the hardware would before writing a frame into
	 * it (no reset). */
	struct ovx_mbuf *take_raw()
	{
		if (free_.empty())
			return nullptr;
		auto *m = static_cast<struct ovx_mbuf *>(*free_.begin());
		free_.erase(free_.begin());
		return m;
	}
	/* What the hardware does after sending: the buffer back to its pool. */
	void release_raw(struct ovx_mbuf *m) { put_one(m); }
	bool is_free(const void *p) const { return free_.count(const_cast<void *>(p)) != 0; }
	bool owns(const void *p) const
	{
		return p >= mem_ && p < mem_ + size_t(elt_) * n_ &&
		       (static_cast<const uint8_t *>(p) - mem_) % elt_ == 64;
	}

	int dequeue(void **objs, unsigned n)
	{
		if (free_.size() < n)
			return -ENOENT;
		for (unsigned i = 0; i < n; i++) {
			objs[i] = *free_.begin();
			free_.erase(free_.begin());
		}
		return 0;
	}
	void put_one(void *o)
	{
		if (!owns(o)) {
			foreign_puts_++;
			return;
		}
		if (!free_.insert(o).second)
			double_puts_++;
	}

private:
	struct Record {
		struct ovx_mempool mp;
		struct ovx_pktmbuf_pool_private priv;
	};
	Record *rec_;
	uint8_t *mem_;
	unsigned elt_ = 0, n_ = 0;
	uint16_t bpid_;
	std::set<void *> free_;
	uint64_t double_puts_ = 0, foreign_puts_ = 0;
	struct zeda2_bp_info info_ = {};
	struct zeda2_bp_list list_ = {};
	PoolTable *table_ = nullptr;
};

namespace detail {
inline int enqueue(struct ovx_mempool *mp, void *const *objs, unsigned n)
{
	auto *p = static_cast<FakePool *>(mp->pool_config);
	for (unsigned i = 0; i < n; i++)
		p->put_one(objs[i]);
	return 0;
}
inline int dequeue(struct ovx_mempool *mp, void **objs, unsigned n)
{
	return static_cast<FakePool *>(mp->pool_config)->dequeue(objs, n);
}
inline unsigned count(const struct ovx_mempool *mp)
{
	return static_cast<const FakePool *>(mp->pool_config)->free_count();
}
inline int alloc(struct ovx_mempool *) { return 0; }
inline void release(struct ovx_mempool *) {}
} // namespace detail

/* The two handlers, registered at first use. */
inline int handler_index(bool foreign)
{
	auto reg = [](const char *name) {
		struct ovx_mempool_ops o = {};
		strcpy(o.name, name);
		o.alloc = detail::alloc;
		o.free = detail::release;
		o.enqueue = detail::enqueue;
		o.dequeue = detail::dequeue;
		o.get_count = detail::count;
		return ovx_mempool_register_ops(&o);
	};
	static const int idx[2] = {reg("zeda2_test"), reg("zeda2_foreign")};
	return idx[foreign ? 1 : 0];
}

} // namespace zeda2_test

#endif /* ZEDA2_FAKE_POOL_H */
