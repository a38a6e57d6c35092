/* Per-virtqueue IOTLB cache: IOVA -> host address mappings sent by the
 * front end, and the misses asked for but not yet answered. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <map>
#include <new>
#include <utility>

#include "ovx_cxx.h"
#include "ovx_log.h"
#include "ovx_mempool.h"
#include "ovx_vhost_dev.h"

namespace ovx::vhost {

namespace {

/*
 * The cache keeps its mappings disjoint and ordered by IOVA in two forms:
 * the list (walked in order) and an index over it, so that finding,
 * inserting and evicting take O(log n) however many mappings a front end
 * sends. Pending misses are indexed by (IOVA, permission) the same way.
 * Index nodes come from the heap; the list nodes from the ring's pool,
 * which bounds both.
 */
using cache_index = std::map<uint64_t, iotlb_node *>;
using pending_index = std::map<std::pair<uint64_t, uint8_t>, iotlb_node *>;

cache_index *cache_of(vhost_vq *vq) { return static_cast<cache_index *>(vq->iotlb_index); }
pending_index *pending_of(vhost_vq *vq) { return static_cast<pending_index *>(vq->iotlb_pending_index); }

iotlb_node *take_node(vhost_vq *vq)
{
	void *obj = nullptr;
	if (vq->iotlb_pool == nullptr || ovx_mempool_get(vq->iotlb_pool, &obj) < 0)
		return nullptr;
	return static_cast<iotlb_node *>(obj);
}

/* Caller holds the pending write lock. */
void pending_clear(vhost_vq *vq)
{
	iotlb_node *n;
	while ((n = TAILQ_FIRST(&vq->iotlb_pending_list)) != nullptr) {
		TAILQ_REMOVE(&vq->iotlb_pending_list, n, next);
		ovx_mempool_put(vq->iotlb_pool, n);
	}
	pending_of(vq)->clear();
}

/* Caller holds the cache write lock. */
void cache_clear(vhost_vq *vq)
{
	iotlb_node *n;
	while ((n = TAILQ_FIRST(&vq->iotlb_list)) != nullptr) {
		TAILQ_REMOVE(&vq->iotlb_list, n, next);
		ovx_mempool_put(vq->iotlb_pool, n);
	}
	cache_of(vq)->clear();
	vq->iotlb_cache_nr = 0;
}

/* Caller holds the cache write lock. */
cache_index::iterator cache_erase(vhost_vq *vq, cache_index::iterator it)
{
	iotlb_node *n = it->second;
	TAILQ_REMOVE(&vq->iotlb_list, n, next);
	ovx_mempool_put(vq->iotlb_pool, n);
	vq->iotlb_cache_nr--;
	return cache_of(vq)->erase(it);
}

/* The first mapping that ends after iova (it may start before it). */
cache_index::iterator first_ending_after(cache_index &idx, uint64_t iova)
{
	auto it = idx.upper_bound(iova);
	if (it != idx.begin()) {
		auto prev = std::prev(it);
		if (iova - prev->second->iova < prev->second->size)
			return prev;
	}
	return it;
}

/* Removes every mapping overlapping [iova, iova + size); size > 0.
 * Caller holds the cache write lock. */
void cache_remove_range(vhost_vq *vq, uint64_t iova, uint64_t size)
{
	cache_index &idx = *cache_of(vq);
	uint64_t last = size - 1 > UINT64_MAX - iova ? UINT64_MAX : iova + size - 1;
	auto it = first_ending_after(idx, iova);
	while (it != idx.end() && it->first <= last)
		it = cache_erase(vq, it);
}

/* Caller holds the cache write lock: drops a pseudo-random mapping, the
 * one at or after a random IOVA between the first and the last. */
void evict_one(vhost_vq *vq)
{
	cache_index &idx = *cache_of(vq);
	if (idx.empty())
		return;
	uint64_t lo = idx.begin()->first, hi = std::prev(idx.end())->first;
	uint64_t r = (uint64_t(lrand48()) << 32) ^ uint64_t(lrand48());
	uint64_t key = hi == lo ? lo : lo + r % (hi - lo + 1);
	auto it = idx.lower_bound(key);
	cache_erase(vq, it == idx.end() ? idx.begin() : it);
}

} // namespace

int vhost_user_iotlb_init(vhost_dev *dev, int vq_index)
{
	vhost_vq *vq = dev->virtqueue[vq_index];
	if (vq->iotlb_pool != nullptr) {
		write_guard g(vq->iotlb_lock);
		cache_clear(vq);
		write_guard p(vq->iotlb_pending_lock);
		pending_clear(vq);
		return 0;
	}
	ovx_rwlock_init(&vq->iotlb_lock);
	ovx_rwlock_init(&vq->iotlb_pending_lock);
	TAILQ_INIT(&vq->iotlb_list);
	TAILQ_INIT(&vq->iotlb_pending_list);
	vq->iotlb_index = new (std::nothrow) cache_index;
	vq->iotlb_pending_index = new (std::nothrow) pending_index;
	if (vq->iotlb_index == nullptr || vq->iotlb_pending_index == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: Failed to allocate the IOTLB cache index\n");
		delete cache_of(vq);
		delete pending_of(vq);
		vq->iotlb_index = vq->iotlb_pending_index = nullptr;
		return -1;
	}
	char name[64];
	snprintf(name, sizeof(name), "iotlb_cache_%d_%d", dev->vid, vq_index);
	if (ovx_mempool *old = ovx_mempool_lookup(name))
		ovx_mempool_free(old);
	/* Multi-producer, multi-consumer: pending misses take nodes on the
	 * data path's lcore while the message thread inserts mappings. */
	vq->iotlb_pool = ovx_mempool_create(name, IOTLB_CACHE_SIZE, sizeof(iotlb_node), 0, 0, nullptr, nullptr,
					    nullptr, nullptr, 0, OVX_POOL_NO_CACHE_ALIGN);
	if (vq->iotlb_pool == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: Failed to create IOTLB cache pool (%s)\n", name);
		delete cache_of(vq);
		delete pending_of(vq);
		vq->iotlb_index = vq->iotlb_pending_index = nullptr;
		return -1;
	}
	vq->iotlb_cache_nr = 0;
	return 0;
}

void vhost_user_iotlb_destroy(vhost_vq *vq)
{
	if (vq->iotlb_pool == nullptr)
		return;
	ovx_mempool_free(vq->iotlb_pool);
	vq->iotlb_pool = nullptr;
	delete cache_of(vq);
	delete pending_of(vq);
	vq->iotlb_index = vq->iotlb_pending_index = nullptr;
	TAILQ_INIT(&vq->iotlb_list);
	TAILQ_INIT(&vq->iotlb_pending_list);
	vq->iotlb_cache_nr = 0;
}

void vhost_user_iotlb_flush_all(vhost_vq *vq)
{
	if (vq->iotlb_pool == nullptr)
		return;
	write_guard g(vq->iotlb_lock);
	cache_clear(vq);
	write_guard p(vq->iotlb_pending_lock);
	pending_clear(vq);
}

void vhost_user_iotlb_cache_insert(vhost_vq *vq, uint64_t iova, uint64_t uaddr, uint64_t size, uint8_t perm)
{
	if (vq->iotlb_pool == nullptr || size == 0)
		return;
	iotlb_node *node = take_node(vq);
	if (node == nullptr) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_USER1, "VHOST_CONFIG: IOTLB pool empty, clear entries\n");
		{
			write_guard g(vq->iotlb_lock);
			if (vq->iotlb_cache_nr > 0)
				evict_one(vq);
		}
		if (TAILQ_EMPTY(&vq->iotlb_list))
			vhost_user_iotlb_pending_remove_all(vq);
		node = take_node(vq);
		if (node == nullptr) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: IOTLB pool still empty, failure\n");
			return;
		}
	}
	if (size - 1 > UINT64_MAX - iova)
		size = UINT64_MAX - iova + 1;
	node->iova = iova;
	node->uaddr = uaddr;
	node->size = size;
	node->perm = perm;
	{
		write_guard g(vq->iotlb_lock);
		cache_index &idx = *cache_of(vq);
		auto same = idx.find(iova);
		if (same != idx.end() && same->second->size >= size) {
			/* The mapping already there stays. */
			ovx_mempool_put(vq->iotlb_pool, node);
		} else {
			/* A wider or overlapping mapping replaces what it covers, so
			 * that the mappings stay disjoint. */
			cache_remove_range(vq, iova, size);
			try {
				auto it = idx.emplace(iova, node).first;
				auto nx = std::next(it);
				if (nx == idx.end())
					TAILQ_INSERT_TAIL(&vq->iotlb_list, node, next);
				else
					TAILQ_INSERT_BEFORE(nx->second, node, next);
				vq->iotlb_cache_nr++;
			} catch (...) {
				ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: no memory for an IOTLB entry\n");
				ovx_mempool_put(vq->iotlb_pool, node);
			}
		}
	}
	vhost_user_iotlb_pending_remove(vq, iova, size, perm);
}

void vhost_user_iotlb_cache_remove(vhost_vq *vq, uint64_t iova, uint64_t size)
{
	if (vq->iotlb_pool == nullptr || size == 0)
		return;
	write_guard g(vq->iotlb_lock);
	cache_remove_range(vq, iova, size);
}

uint64_t vhost_user_iotlb_cache_find(vhost_vq *vq, uint64_t iova, uint64_t *size, uint8_t perm)
{
	if (*size == 0 || vq->iotlb_pool == nullptr) {
		*size = 0;
		return 0;
	}
	cache_index &idx = *cache_of(vq);
	uint64_t want = *size, mapped = 0, vva = 0, cur = iova, next_host = 0;
	for (auto it = first_ending_after(idx, iova); it != idx.end(); ++it) {
		const iotlb_node *n = it->second;
		if (n->iova > cur)
			break;
		if ((n->perm & perm) != perm) {
			vva = 0;
			break;
		}
		uint64_t host = n->uaddr + (cur - n->iova);
		/* A following node extends the range only where both its IOVAs
		 * and its host addresses continue the previous node's, so the
		 * caller's one contiguous host range never crosses mappings. */
		if (mapped == 0)
			vva = host;
		else if (host != next_host)
			break;
		uint64_t take = n->size - (cur - n->iova);
		mapped += take;
		next_host = host + take;
		if (mapped >= want || take > UINT64_MAX - cur)
			break;
		cur += take;
	}
	if (vva == 0)
		mapped = 0;
	if (mapped < want)
		*size = mapped;
	return vva;
}

void vhost_user_iotlb_cache_random_evict(vhost_vq *vq)
{
	if (vq->iotlb_pool == nullptr)
		return;
	write_guard g(vq->iotlb_lock);
	evict_one(vq);
}

void vhost_user_iotlb_pending_insert(vhost_vq *vq, uint64_t iova, uint8_t perm)
{
	iotlb_node *node = take_node(vq);
	if (node == nullptr && vq->iotlb_pool != nullptr) {
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_USER1, "VHOST_CONFIG: IOTLB pool empty, clear entries\n");
		if (!TAILQ_EMPTY(&vq->iotlb_pending_list))
			vhost_user_iotlb_pending_remove_all(vq);
		else
			vhost_user_iotlb_cache_random_evict(vq);
		node = take_node(vq);
	}
	if (node == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: IOTLB pool still empty, failure\n");
		return;
	}
	node->iova = iova;
	node->perm = perm;
	node->size = 0;
	node->uaddr = 0;
	write_guard g(vq->iotlb_pending_lock);
	try {
		if (pending_of(vq)->emplace(std::make_pair(iova, perm), node).second) {
			TAILQ_INSERT_TAIL(&vq->iotlb_pending_list, node, next);
			return;
		}
	} catch (...) {
	}
	/* Already pending (another lcore asked first), or no memory. */
	ovx_mempool_put(vq->iotlb_pool, node);
}

bool vhost_user_iotlb_pending_miss(vhost_vq *vq, uint64_t iova, uint8_t perm)
{
	if (vq->iotlb_pool == nullptr)
		return false;
	read_guard g(vq->iotlb_pending_lock);
	return pending_of(vq)->count(std::make_pair(iova, perm)) != 0;
}

void vhost_user_iotlb_pending_remove(vhost_vq *vq, uint64_t iova, uint64_t size, uint8_t perm)
{
	if (vq->iotlb_pool == nullptr || size == 0)
		return;
	write_guard g(vq->iotlb_pending_lock);
	pending_index &idx = *pending_of(vq);
	for (auto it = idx.lower_bound(std::make_pair(iova, uint8_t(0))); it != idx.end() && it->first.first - iova < size;) {
		iotlb_node *n = it->second;
		if ((n->perm & perm) == n->perm) {
			TAILQ_REMOVE(&vq->iotlb_pending_list, n, next);
			ovx_mempool_put(vq->iotlb_pool, n);
			it = idx.erase(it);
		} else {
			++it;
		}
	}
}

void vhost_user_iotlb_pending_remove_all(vhost_vq *vq)
{
	if (vq->iotlb_pool == nullptr)
		return;
	write_guard g(vq->iotlb_pending_lock);
	pending_clear(vq);
}

int vhost_user_iotlb_miss(vhost_dev *dev, uint64_t iova, uint8_t perm)
{
	vhost_msg msg = {};
	msg.request = VHOST_USER_SLAVE_IOTLB_MSG;
	msg.flags = VHOST_USER_VERSION;
	msg.size = sizeof(vhost_msg_iotlb);
	msg.payload.iotlb.iova = iova;
	msg.payload.iotlb.perm = perm;
	msg.payload.iotlb.type = VHOST_IOTLB_MISS;
	/* Sent from the data path: a front end that does not read its channel
	 * must not hold the lcore, so the send never waits. */
	int r = dev->slave_req_fd < 0 ? -ENOTCONN : vhost_msg_send(dev->slave_req_fd, &msg, nullptr, 0, 0);
	if (r < 0) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: Failed to send IOTLB miss message (%d)\n", r);
		return r;
	}
	return 0;
}

uint64_t __vhost_iova_to_vva(vhost_dev *dev, vhost_vq *vq, uint64_t iova, uint64_t *size, uint8_t perm)
{
	if (*size == 0)
		return 0;
	uint64_t tmp = *size;
	uint64_t vva = vhost_user_iotlb_cache_find(vq, iova, &tmp, perm);
	if (vva != 0 && tmp == *size)
		return vva;
	uint64_t miss = iova + tmp;
	if (!vhost_user_iotlb_pending_miss(vq, miss, perm)) {
		ovx_rwlock_read_unlock(&vq->iotlb_lock);
		vhost_user_iotlb_pending_insert(vq, miss, perm);
		if (vhost_user_iotlb_miss(dev, miss, perm) < 0) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "VHOST_CONFIG: IOTLB miss req failed for IOVA 0x%lx\n",
				(unsigned long)miss);
			vhost_user_iotlb_pending_remove(vq, miss, 1, perm);
		}
		ovx_rwlock_read_lock(&vq->iotlb_lock);
	}
	return 0;
}

} // namespace ovx::vhost
