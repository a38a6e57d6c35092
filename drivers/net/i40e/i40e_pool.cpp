/*
 * The PF's two resource pools (queue pairs, MSI-X vectors): contiguous
 * blocks handed out best-fit, the free list kept sorted by offset so a
 * release merges with its neighbours.
 */
#include <errno.h>

#include <initializer_list>

#include "i40e_ethdev.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

// The pool starts as a single free block at offset 0. Entries store offsets relative to `base`,
// which alloc adds back and free subtracts. The entry is allocated before the pool is touched, so
// -ENOMEM leaves the caller's struct unchanged.
int i40e_res_pool_init(i40e_res_pool_info *pool, uint32_t base, uint32_t num)
{
	if (pool == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid parameter\n");
		return -EINVAL;
	}
	auto *entry = static_cast<i40e_res_pool_entry *>(ovx_zmalloc("res_pool", sizeof(i40e_res_pool_entry), 0));
	if (entry == nullptr) {
		PMD_DRV_LOG(ERR, "Failed to allocate memory for resource pool\n");
		return -ENOMEM;
	}
	memset(pool, 0, sizeof(*pool));
	pool->num_free = num;
	pool->base = base;
	LIST_INIT(&pool->alloc_list);
	LIST_INIT(&pool->free_list);
	entry->base = 0;
	entry->len = uint16_t(num);
	LIST_INSERT_HEAD(&pool->free_list, entry, next);
	return 0;
}

void i40e_res_pool_destroy(i40e_res_pool_info *pool)
{
	if (pool == nullptr)
		return;
	for (res_list *l : {&pool->alloc_list, &pool->free_list}) {
		while (i40e_res_pool_entry *e = LIST_FIRST(l)) {
			LIST_REMOVE(e, next);
			ovx_free(e);
		}
	}
	pool->num_alloc = 0;
	pool->num_free = 0;
}

int i40e_res_pool_alloc(i40e_res_pool_info *pool, uint16_t num)
{
	if (pool == nullptr || num == 0) {
		PMD_DRV_LOG(ERR, "Invalid parameter\n");
		return -EINVAL;
	}
	// num_free is the total over the free blocks, so passing here does not promise one large
	// enough: with free blocks of 4 and 4, a request for 6 fails only after the search.
	if (pool->num_free < num) {
		PMD_DRV_LOG(ERR, "No resource. ask:%u, available:%u\n", num, pool->num_free);
		return -ENOMEM;
	}
	i40e_res_pool_entry *valid = nullptr;
	i40e_res_pool_entry *e;
	LIST_FOREACH(e, &pool->free_list, next)
	{
		if (e->len == num) {
			valid = e;
			break;
		}
		if (e->len > num && (valid == nullptr || e->len < valid->len))
			valid = e;
	}
	if (valid == nullptr) {
		PMD_DRV_LOG(ERR, "No valid entry found\n");
		return -ENOMEM;
	}
	if (valid->len == num) {
		LIST_REMOVE(valid, next);
	} else {
		// Allocated before `valid` is changed, so a failure leaves the free list and the counters
		// intact.
		auto *taken = static_cast<i40e_res_pool_entry *>(ovx_zmalloc("res_pool", sizeof(i40e_res_pool_entry), 0));
		if (taken == nullptr) {
			PMD_DRV_LOG(ERR, "Failed to allocate memory for resource pool\n");
			return -ENOMEM;
		}
		taken->base = valid->base;
		taken->len = num;
		// The front is handed out and the rest keeps its place in the list, which stays sorted.
		// Taking 3 from a block at 10 of length 8 leaves one at 13 of length 5.
		valid->base = uint16_t(valid->base + num);
		valid->len = uint16_t(valid->len - num);
		valid = taken;
	}
	LIST_INSERT_HEAD(&pool->alloc_list, valid, next);
	pool->num_alloc += valid->len;
	pool->num_free -= valid->len;
	return int(valid->base + pool->base);
}

// Takes the first index of a block as alloc returned it and releases the whole block; an index
// from its middle is not found.
int i40e_res_pool_free(i40e_res_pool_info *pool, uint32_t base)
{
	if (pool == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid parameter\n");
		return -EINVAL;
	}
	const uint32_t offset = base - pool->base;
	i40e_res_pool_entry *valid = nullptr;
	i40e_res_pool_entry *e;
	LIST_FOREACH(e, &pool->alloc_list, next)
	{
		if (e->base == offset) {
			valid = e;
			break;
		}
	}
	if (valid == nullptr || base < pool->base) {
		PMD_DRV_LOG(ERR, "Failed to find entry\n");
		return -EINVAL;
	}
	LIST_REMOVE(valid, next);
	// Kept for the counters, because a merge below frees `valid` or makes it point at a longer
	// block.
	const uint16_t len = valid->len;

	/* The free block before the released one and the one after it. */
	i40e_res_pool_entry *prev = nullptr, *nextb = nullptr;
	LIST_FOREACH(e, &pool->free_list, next)
	{
		if (e->base > valid->base) {
			nextb = e;
			break;
		}
		prev = e;
	}
	bool inserted = false;
	if (nextb != nullptr && valid->base + valid->len == nextb->base) {
		nextb->base = valid->base;
		nextb->len = uint16_t(nextb->len + valid->len);
		ovx_free(valid);
		valid = nextb;
		inserted = true;
	}
	// After a merge with the following block `valid` is that block, still linked, so it must leave
	// the list before it is freed. With 0-3 and 6-9 free, releasing 4-5 first gives 4-9, then 0-9.
	if (prev != nullptr && prev->base + prev->len == valid->base) {
		prev->len = uint16_t(prev->len + valid->len);
		if (inserted)
			LIST_REMOVE(valid, next);
		ovx_free(valid);
		inserted = true;
	}
	if (!inserted) {
		if (prev != nullptr)
			LIST_INSERT_AFTER(prev, valid, next);
		else
			LIST_INSERT_HEAD(&pool->free_list, valid, next);
	}
	pool->num_alloc -= len;
	pool->num_free += len;
	return 0;
}

} // namespace ovx::i40e
