// The handler table: registration before main, selection by name, and the
// slot wrappers that are not on the fast path.
#include <errno.h>
#include <string.h>

#include <ovx_errno.h>
#include <ovx_log.h>
#include <ovx_mempool.h>

extern "C" {

// Keeps a process-wide array of mempool handlers and sends pool operations through it.
// Registration copies a handler's callbacks into the next slot under the spinlock, then raises the
// count. A pool holds only a slot index, set by the name lookup, and the wrappers turn that index
// back into callbacks on each call. The table is an ordinary global, so processes sharing a pool
// must register handlers in the same order for the index to mean the same thing.
struct ovx_mempool_ops_table ovx_mempool_ops_table = {
	.sl = OVX_SPINLOCK_INITIALIZER,
	.num_ops = 0,
	.ops = {},
};

int ovx_mempool_register_ops(const struct ovx_mempool_ops *h)
{
	ovx_spinlock_lock(&ovx_mempool_ops_table.sl);
	if (ovx_mempool_ops_table.num_ops >= OVX_MEMPOOL_MAX_OPS_IDX) {
		ovx_spinlock_unlock(&ovx_mempool_ops_table.sl);
		OVX_LOG(ERR, MEMPOOL, "Maximum number of mempool ops structs exceeded\n");
		return -ENOSPC;
	}
	if (h->alloc == nullptr || h->enqueue == nullptr || h->dequeue == nullptr ||
	    h->get_count == nullptr) {
		ovx_spinlock_unlock(&ovx_mempool_ops_table.sl);
		OVX_LOG(ERR, MEMPOOL, "Missing callback while registering mempool ops\n");
		return -EINVAL;
	}
	// Longer names are refused so that the copied array still holds its terminator, which the
	// strcmp() in the lookup relies on; a 32-byte array would take up to 30 characters.
	if (strnlen(h->name, sizeof(h->name)) > sizeof(h->name) - 2) {
		ovx_spinlock_unlock(&ovx_mempool_ops_table.sl);
		ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: %s(): mempool_ops <%.*s>: name too long\n",
			__func__, (int)sizeof(h->name), h->name);
		ovx_errno = EEXIST;
		return -EEXIST;
	}

	int ops_index = (int)ovx_mempool_ops_table.num_ops;
	struct ovx_mempool_ops *ops = &ovx_mempool_ops_table.ops[ops_index];
	memcpy(ops->name, h->name, sizeof(ops->name));
	ops->alloc = h->alloc;
	ops->free = h->free;
	ops->enqueue = h->enqueue;
	ops->dequeue = h->dequeue;
	ops->get_count = h->get_count;
	ops->get_capabilities = h->get_capabilities;
	ops->register_memory_area = h->register_memory_area;
	// Publish the count last: the lookup takes no lock, and its acquire load pairs with this
	// release store, so a slot it can count is already filled.
	__atomic_store_n(&ovx_mempool_ops_table.num_ops, ops_index + 1, __ATOMIC_RELEASE);
	ovx_spinlock_unlock(&ovx_mempool_ops_table.sl);
	return ops_index;
}

int ovx_mempool_ops_alloc(struct ovx_mempool *mp)
{
	return ovx_mempool_get_ops(mp->ops_index)->alloc(mp);
}

void ovx_mempool_ops_free(struct ovx_mempool *mp)
{
	struct ovx_mempool_ops *ops = ovx_mempool_get_ops(mp->ops_index);
	// Registration does not insist on this callback, so it may be null.
	if (ops->free != nullptr)
		ops->free(mp);
}

unsigned ovx_mempool_ops_get_count(const struct ovx_mempool *mp)
{
	return ovx_mempool_get_ops(mp->ops_index)->get_count(mp);
}

int ovx_mempool_ops_get_capabilities(const struct ovx_mempool *mp, unsigned int *flags)
{
	struct ovx_mempool_ops *ops = ovx_mempool_get_ops(mp->ops_index);
	if (ops->get_capabilities == nullptr)
		return -ENOTSUP;
	return ops->get_capabilities(mp, flags);
}

int ovx_mempool_ops_register_memory_area(const struct ovx_mempool *mp, char *vaddr,
					 ovx_iova_t iova, size_t len)
{
	struct ovx_mempool_ops *ops = ovx_mempool_get_ops(mp->ops_index);
	if (ops->register_memory_area == nullptr)
		return -ENOTSUP;
	return ops->register_memory_area(mp, vaddr, iova, len);
}

int ovx_mempool_set_ops_byname(struct ovx_mempool *mp, const char *name, void *pool_config)
{
	// Once the store exists, its handler must stay, or later calls would reach another handler's
	// callbacks.
	if (mp->flags & OVX_POOL_STORE_CREATED)
		return -EEXIST;
	unsigned num = __atomic_load_n(&ovx_mempool_ops_table.num_ops, __ATOMIC_ACQUIRE);
	for (unsigned i = 0; i < num; i++) {
		if (strcmp(name, ovx_mempool_ops_table.ops[i].name) == 0) {
			mp->ops_index = (int32_t)i;
			mp->pool_config = pool_config;
			return 0;
		}
	}
	return -EINVAL;
}

} // extern "C"
