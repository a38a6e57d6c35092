/* Per-virtqueue IOTLB cache: IOVA -> host address mappings sent by the
 * front end, and the misses asked for but not yet answered. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_cxx.h"
#include "ovx_log.h"
#include "ovx_mempool.h"
#include "ovx_vhost_dev.h"

namespace ovx::vhost {

namespace {

iotlb_node *take_node(vhost_vq *vq)
{
	void *obj = nullptr;
	if (vq->iotlb_pool == nullptr || ovx_mempool_get(vq->iotlb_pool, &obj) < 0)
		return nullptr;
	return static_cast<iotlb_node *>(obj);
}

void pending_clear(vhost_vq *vq)
{
	iotlb_node *n;
	while ((n = TAILQ_FIRST(&vq->iotlb_pending_list)) != nullptr) {
		TAILQ_REMOVE(&vq->iotlb_pending_list, n, next);
		ovx_mempool_put(vq->iotlb_pool, n);
	}
}

/* Caller holds the cache write lock. */
void cache_clear(vhost_vq *vq)
{
	iotlb_node *n;
	while ((n = TAILQ_FIRST(&vq->iotlb_list)) != nullptr) {
		TAILQ_REMOVE(&vq->iotlb_list, n, next);
		ovx_mempool_put(vq->iotlb_pool, n);
	}
	vq->iotlb_cache_nr = 0;
}

/* Caller holds the cache write lock. */
void evict_one(vhost_vq *vq)
{
	if (vq->iotlb_cache_nr == 0)
		return;
	uint64_t r = (uint64_t(lrand48()) << 32) + uint64_t(lrand48());
	uint64_t pos = r % uint64_t(vq->iotlb_cache_nr);
	iotlb_node *n = TAILQ_FIRST(&vq->iotlb_list);
	while (pos-- > 0)
		n = TAILQ_NEXT(n, next);
	TAILQ_REMOVE(&vq->iotlb_list, n, next);
	ovx_mempool_put(vq->iotlb_pool, n);
	vq->iotlb_cache_nr--;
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
	node->iova = iova;
	node->uaddr = uaddr;
	node->size = size;
	node->perm = perm;
	write_guard g(vq->iotlb_lock);
	iotlb_node *n;
	TAILQ_FOREACH(n, &vq->iotlb_list, next)
	{
		if (n->iova == iova) {
			ovx_mempool_put(vq->iotlb_pool, node);
			goto unlock;
		}
		if (n->iova > iova) {
			TAILQ_INSERT_BEFORE(n, node, next);
			vq->iotlb_cache_nr++;
			goto unlock;
		}
	}
	TAILQ_INSERT_TAIL(&vq->iotlb_list, node, next);
	vq->iotlb_cache_nr++;
unlock:
	vhost_user_iotlb_pending_remove(vq, iova, size, perm);
}

void vhost_user_iotlb_cache_remove(vhost_vq *vq, uint64_t iova, uint64_t size)
{
	if (vq->iotlb_pool == nullptr || size == 0)
		return;
	write_guard g(vq->iotlb_lock);
	iotlb_node *n = TAILQ_FIRST(&vq->iotlb_list);
	while (n != nullptr) {
		iotlb_node *nx = TAILQ_NEXT(n, next);
		if (n->iova - iova > size && n->iova > iova)
			break;
		if (iova < n->iova + n->size) {
			TAILQ_REMOVE(&vq->iotlb_list, n, next);
			ovx_mempool_put(vq->iotlb_pool, n);
			vq->iotlb_cache_nr--;
		}
		n = nx;
	}
}

uint64_t vhost_user_iotlb_cache_find(vhost_vq *vq, uint64_t iova, uint64_t *size, uint8_t perm)
{
	if (*size == 0 || vq->iotlb_pool == nullptr) {
		*size = 0;
		return 0;
	}
	uint64_t want = *size, mapped = 0, vva = 0, cur = iova, next_host = 0;
	iotlb_node *n;
	TAILQ_FOREACH(n, &vq->iotlb_list, next)
	{
		if (n->iova > cur)
			break;
		if (cur >= n->iova + n->size)
			continue;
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
		uint64_t take = n->iova + n->size - cur;
		mapped += take;
		cur += take;
		next_host = host + take;
		if (mapped >= want)
			break;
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
	TAILQ_INSERT_TAIL(&vq->iotlb_pending_list, node, next);
}

bool vhost_user_iotlb_pending_miss(vhost_vq *vq, uint64_t iova, uint8_t perm)
{
	if (vq->iotlb_pool == nullptr)
		return false;
	read_guard g(vq->iotlb_pending_lock);
	iotlb_node *n;
	TAILQ_FOREACH(n, &vq->iotlb_pending_list, next)
	{
		if (n->iova == iova && n->perm == perm)
			return true;
	}
	return false;
}

void vhost_user_iotlb_pending_remove(vhost_vq *vq, uint64_t iova, uint64_t size, uint8_t perm)
{
	if (vq->iotlb_pool == nullptr)
		return;
	write_guard g(vq->iotlb_pending_lock);
	iotlb_node *n = TAILQ_FIRST(&vq->iotlb_pending_list);
	while (n != nullptr) {
		iotlb_node *nx = TAILQ_NEXT(n, next);
		if (n->iova >= iova && n->iova - iova < size && (n->perm & perm) == n->perm) {
			TAILQ_REMOVE(&vq->iotlb_pending_list, n, next);
			ovx_mempool_put(vq->iotlb_pool, n);
		}
		n = nx;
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
