// The "stack" pool handler: an array used as a stack under a spin lock, in
// the hugepage heap so that secondary processes share it.
#include <errno.h>

#include <ovx_log.h>
#include <ovx_malloc.h>
#include <ovx_mempool.h>
#include <ovx_spinlock.h>

namespace {

// Objects 0 .. len-1 are held; the top is at len - 1.
struct ovx_mempool_stack {
	ovx_spinlock_t sl;
	uint32_t size;
	uint32_t len;
	void *objs[];
};

} // namespace

extern "C" {

int stack_alloc(struct ovx_mempool *mp)
{
	// Room for 16 pointers more than the pool holds.
	size_t size = sizeof(struct ovx_mempool_stack) + (mp->size + 16) * sizeof(void *);
	auto *s = static_cast<struct ovx_mempool_stack *>(
		ovx_zmalloc_socket("mempool-stack", size, OVX_CACHE_LINE_SIZE, mp->socket_id));
	if (s == nullptr) {
		OVX_LOG(ERR, MEMPOOL, "Cannot allocate stack!\n");
		return -ENOMEM;
	}
	ovx_spinlock_init(&s->sl);
	s->size = mp->size;
	s->len = 0;
	mp->pool_data = s;
	return 0;
}

void stack_free(struct ovx_mempool *mp)
{
	ovx_free(mp->pool_data);
}

int stack_enqueue(struct ovx_mempool *mp, void *const *obj_table, unsigned n)
{
	auto *s = static_cast<struct ovx_mempool_stack *>(mp->pool_data);
	ovx_spinlock_lock(&s->sl);
	if ((uint64_t)s->len + n > s->size) {
		ovx_spinlock_unlock(&s->sl);
		return -ENOBUFS;
	}
	void **cache_objs = &s->objs[s->len];
	for (unsigned i = 0; i < n; i++)
		cache_objs[i] = obj_table[i];
	__atomic_store_n(&s->len, s->len + n, __ATOMIC_RELAXED);
	ovx_spinlock_unlock(&s->sl);
	return 0;
}

int stack_dequeue(struct ovx_mempool *mp, void **obj_table, unsigned n)
{
	auto *s = static_cast<struct ovx_mempool_stack *>(mp->pool_data);
	ovx_spinlock_lock(&s->sl);
	if (n > s->len) {
		ovx_spinlock_unlock(&s->sl);
		return -ENOENT;
	}
	void **top = &s->objs[s->len - 1];
	for (unsigned k = 0; k < n; k++)
		obj_table[k] = top[-(ptrdiff_t)k];
	__atomic_store_n(&s->len, s->len - n, __ATOMIC_RELAXED);
	ovx_spinlock_unlock(&s->sl);
	return 0;
}

// Read without the lock: a snapshot.
unsigned stack_get_count(const struct ovx_mempool *mp)
{
	auto *s = static_cast<const struct ovx_mempool_stack *>(mp->pool_data);
	return __atomic_load_n(&s->len, __ATOMIC_RELAXED);
}

} // extern "C"

namespace {

constexpr struct ovx_mempool_ops ops_stack = {
	.name = "stack",
	.alloc = stack_alloc,
	.free = stack_free,
	.enqueue = stack_enqueue,
	.dequeue = stack_dequeue,
	.get_count = stack_get_count,
	.get_capabilities = nullptr,
	.register_memory_area = nullptr,
};

// Index 4, after the four ring handlers (see ovx_mempool.h); the
// constructor is mp_hdlr_init_ops_stack.
OVX_MEMPOOL_REGISTER_OPS_PRIO(ops_stack, OVX_MEMPOOL_OPS_PRIO_STACK)

} // namespace
