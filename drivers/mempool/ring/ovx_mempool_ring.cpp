// The four ring pool handlers. Their store is a named ring "MP_<pool>"
// whose slots outnumber the pool's objects; they differ only in the
// producer and consumer modes of their enqueue and dequeue slots.
#include <errno.h>
#include <stdio.h>

#include <ovx_errno.h>
#include <ovx_mempool.h>
#include <ovx_ring.h>

extern "C" {

int common_ring_alloc(struct ovx_mempool *mp)
{
	char rg_name[OVX_RING_NAMESIZE];
	int len = snprintf(rg_name, sizeof(rg_name), OVX_MEMPOOL_MZ_FORMAT, mp->name);
	// The ring's zone adds "RG_": 28 characters at most.
	if (len < 0 || len > OVX_RING_NAMESIZE - (int)sizeof(OVX_RING_MZ_PREFIX)) {
		ovx_errno = ENAMETOOLONG;
		return -ENAMETOOLONG;
	}
	unsigned rg_flags = 0;
	if (mp->flags & OVX_POOL_SP_PUT)
		rg_flags |= OVX_RING_F_SP_ENQ;
	if (mp->flags & OVX_POOL_SC_GET)
		rg_flags |= OVX_RING_F_SC_DEQ;
	// A ring of size s holds s - 1: the next power of two above the pool
	// size holds every object.
	struct ovx_ring *r =
		ovx_ring_create(rg_name, ovx_align32pow2(mp->size + 1), mp->socket_id, rg_flags);
	if (r == nullptr)
		return -ovx_errno;
	mp->pool_data = r;
	return 0;
}

void common_ring_free(struct ovx_mempool *mp)
{
	ovx_ring_free(static_cast<struct ovx_ring *>(mp->pool_data));
}

int common_ring_mp_enqueue(struct ovx_mempool *mp, void *const *obj_table, unsigned n)
{
	auto *r = static_cast<struct ovx_ring *>(mp->pool_data);
	return ovx_ring_mp_enqueue_bulk(r, obj_table, n, nullptr) == 0 ? -ENOBUFS : 0;
}

int common_ring_sp_enqueue(struct ovx_mempool *mp, void *const *obj_table, unsigned n)
{
	auto *r = static_cast<struct ovx_ring *>(mp->pool_data);
	return ovx_ring_sp_enqueue_bulk(r, obj_table, n, nullptr) == 0 ? -ENOBUFS : 0;
}

int common_ring_mc_dequeue(struct ovx_mempool *mp, void **obj_table, unsigned n)
{
	auto *r = static_cast<struct ovx_ring *>(mp->pool_data);
	return ovx_ring_mc_dequeue_bulk(r, obj_table, n, nullptr) == 0 ? -ENOBUFS : 0;
}

int common_ring_sc_dequeue(struct ovx_mempool *mp, void **obj_table, unsigned n)
{
	auto *r = static_cast<struct ovx_ring *>(mp->pool_data);
	return ovx_ring_sc_dequeue_bulk(r, obj_table, n, nullptr) == 0 ? -ENOBUFS : 0;
}

unsigned common_ring_get_count(const struct ovx_mempool *mp)
{
	return ovx_ring_count(static_cast<const struct ovx_ring *>(mp->pool_data));
}

} // extern "C"

namespace {

// The handler record of one producer/consumer mode pair: the same store,
// only the enqueue and dequeue slots differ.
template <size_t N>
constexpr struct ovx_mempool_ops ring_ops(const char (&name)[N], ovx_mempool_enqueue_t enqueue,
					  ovx_mempool_dequeue_t dequeue)
{
	static_assert(N <= OVX_MEMPOOL_OPS_NAMESIZE, "handler name too long");
	struct ovx_mempool_ops ops = {};
	for (size_t i = 0; i < sizeof(name); i++)
		ops.name[i] = name[i];
	ops.alloc = common_ring_alloc;
	ops.free = common_ring_free;
	ops.enqueue = enqueue;
	ops.dequeue = dequeue;
	ops.get_count = common_ring_get_count;
	return ops;
}

constexpr struct ovx_mempool_ops ops_mp_mc =
	ring_ops("ring_mp_mc", common_ring_mp_enqueue, common_ring_mc_dequeue);
constexpr struct ovx_mempool_ops ops_sp_sc =
	ring_ops("ring_sp_sc", common_ring_sp_enqueue, common_ring_sc_dequeue);
constexpr struct ovx_mempool_ops ops_mp_sc =
	ring_ops("ring_mp_sc", common_ring_mp_enqueue, common_ring_sc_dequeue);
constexpr struct ovx_mempool_ops ops_sp_mc =
	ring_ops("ring_sp_mc", common_ring_sp_enqueue, common_ring_mc_dequeue);

// Indexes 0 to 3, whatever the link order (see ovx_mempool.h).
OVX_MEMPOOL_REGISTER_OPS_PRIO(ops_mp_mc, OVX_MEMPOOL_OPS_PRIO_RING_MP_MC)
OVX_MEMPOOL_REGISTER_OPS_PRIO(ops_sp_sc, OVX_MEMPOOL_OPS_PRIO_RING_SP_SC)
OVX_MEMPOOL_REGISTER_OPS_PRIO(ops_mp_sc, OVX_MEMPOOL_OPS_PRIO_RING_MP_SC)
OVX_MEMPOOL_REGISTER_OPS_PRIO(ops_sp_mc, OVX_MEMPOOL_OPS_PRIO_RING_SP_MC)

} // namespace
