// Pool creation, population, release, lookup and inspection. The object
// fast path (caches, get and put) is inline in ovx_mempool.h.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <numeric>

#include <eal_named_table.h>
#include <ovx_cxx.h>
#include <ovx_eal.h>
#include <ovx_eal_memconfig.h>
#include <ovx_errno.h>
#include <ovx_log.h>
#include <ovx_malloc.h>
#include <ovx_memory.h>
#include <ovx_mempool.h>
#include <ovx_memzone.h>
#include <ovx_rwlock.h>
#include <ovx_string_fns.h>
#include <ovx_tailq.h>

namespace {

struct ovx_tailq_elem ovx_mempool_tailq = {.head = nullptr, .next = {}, .name = "OVX_MEMPOOL"};
OVX_REGISTER_TAILQ(ovx_mempool_tailq)

// Zone flags of every pool reservation: 1 GB pages preferred, only a hint.
constexpr unsigned pool_mz_flags = OVX_MZ_PAGE_1G | OVX_MZ_PAGE_HINT;

namespace named_table = ovx::eal::named_table;

struct ovx_mem_config *mcfg()
{
	return ovx_eal_get_configuration()->mem_config;
}

// Every writer of the pool list holds the pool lock as well as the list
// lock, so the pool's readers take the pool lock alone.
ovx_rwlock_t *pool_lock()
{
	return &mcfg()->mplock; // a packed field binds through its address
}

struct ovx_tailq_entry_head *pool_list()
{
	return named_table::entries(ovx_mempool_tailq);
}

template <typename L> void stailq_init(L *l)
{
	l->stqh_first = nullptr;
	l->stqh_last = &l->stqh_first;
}

template <typename L, typename E> void stailq_insert_tail(L *l, E *e)
{
	e->next = nullptr;
	*l->stqh_last = e;
	l->stqh_last = &e->next;
}

template <typename L> auto stailq_remove_head(L *l)
{
	auto *e = l->stqh_first;
	if (e != nullptr) {
		l->stqh_first = e->next;
		if (l->stqh_first == nullptr)
			l->stqh_last = &l->stqh_first;
	}
	return e;
}

uint32_t total_elt_size(const struct ovx_mempool *mp)
{
	return mp->header_size + mp->elt_size + mp->trailer_size;
}

// The page size at whose boundaries no object of the pool may be placed,
// or 0 for none. An IOMMU makes the pages of a segment contiguous in IO
// addresses, but when those are not the physical ones (virtual IO
// addresses, or made-up ones without physical addresses) the pages behind
// a boundary lie anywhere in memory, and a device may read a buffer as one
// range of physical memory: QEMU's NIC models behind their emulated IOMMU
// drop every frame whose buffer does that. Objects larger than a page, and
// handlers that want one contiguous or block-aligned area, keep the packed
// layout.
size_t dma_page_boundary(const struct ovx_mempool *mp, size_t page_sz)
{
	const bool iova_is_phys = ovx_eal_iova_mode() != OVX_IOVA_VA && ovx_eal_using_phys_addrs();
	if (iova_is_phys || (mp->flags & (OVX_POOL_NO_IOVA | OVX_POOL_CAPA_CONTIG |
					 OVX_POOL_CAPA_BLOCK_ALIGNED)) != 0 ||
	    total_elt_size(mp) > page_sz)
		return 0;
	return page_sz;
}

// The smallest page size of the memory segments (2 MB when none is found).
size_t smallest_hugepage()
{
	const struct ovx_memseg *ms = ovx_eal_get_physmem_layout();
	size_t sz = 0;
	for (unsigned i = 0; ms != nullptr && i < OVX_MAX_MEMSEG && ms[i].addr != nullptr; i++)
		if (sz == 0 || ms[i].hugepage_sz < sz)
			sz = ms[i].hugepage_sz;
	return sz != 0 ? sz : (size_t)2 << 20;
}

// Bytes of memory that hold n objects placed with dma_page_boundary(): each
// boundary inside costs at most one object's room.
size_t chunk_size_for(size_t n, size_t total, size_t boundary)
{
	const size_t packed = n * total;
	if (boundary == 0)
		return packed;
	const size_t per_page = boundary / total;
	return packed + ((n + per_page - 1) / per_page + 1) * total;
}

// Places objects in one chunk of memory, none across a multiple of
// `boundary` (0: packed); the number placed or a negative errno value.
int populate_chunk(struct ovx_mempool *mp, char *vaddr, ovx_iova_t iova, size_t len,
		   size_t boundary, ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque);

// The smallest number of lines, at least enough for obj_size, that shares
// no factor with channels x ranks: consecutive objects then start on
// different channels and ranks.
uint64_t optimize_object_size(uint64_t obj_size)
{
	unsigned nchan = ovx_memory_get_nchannel();
	unsigned nrank = ovx_memory_get_nrank();
	if (nchan == 0)
		nchan = 4;
	if (nrank == 0)
		nrank = 1;
	uint64_t k = (uint64_t)nchan * nrank;
	uint64_t lines = (obj_size + OVX_CACHE_LINE_SIZE - 1) / OVX_CACHE_LINE_SIZE;
	while (std::gcd(lines, k) != 1)
		lines++;
	return lines * OVX_CACHE_LINE_SIZE;
}

// Dequeues and discards every placed object, then releases every chunk.
void mempool_free_memchunks(struct ovx_mempool *mp)
{
	while (struct ovx_mempool_objhdr *hdr = stailq_remove_head(&mp->elt_list)) {
		void *obj = hdr + 1;
		ovx_mempool_ops_dequeue_bulk(mp, &obj, 1);
		mp->populated_size--;
	}
	while (struct ovx_mempool_memhdr *memhdr = stailq_remove_head(&mp->mem_list)) {
		if (memhdr->free_cb != nullptr)
			memhdr->free_cb(memhdr, memhdr->opaque);
		ovx_free(memhdr);
		mp->nb_mem_chunks--;
	}
}

// The chunk at a position of the pool's chunk list, or null.
struct ovx_mempool_memhdr *chunk_at(struct ovx_mempool *mp, uint32_t index)
{
	struct ovx_mempool_memhdr *m = mp->mem_list.stqh_first;
	for (uint32_t i = 0; m != nullptr && i < index; i++)
		m = m->next;
	return m;
}

unsigned cache_count(const struct ovx_mempool *mp)
{
	unsigned count = 0;
	if (mp->cache_size == 0)
		return 0;
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++)
		count += ovx_mempool_cache_len(&mp->local_cache[i]);
	return count;
}

// The handler's count; a pool whose store was never created holds nothing
// (its handler has no store to ask).
unsigned store_count(const struct ovx_mempool *mp)
{
	if (!(mp->flags & OVX_POOL_STORE_CREATED))
		return 0;
	return ovx_mempool_ops_get_count(mp);
}

void mempool_audit_cache(const struct ovx_mempool *mp)
{
	if (mp->cache_size == 0)
		return;
	for (unsigned lcore_id = 0; lcore_id < OVX_MAX_LCORE; lcore_id++) {
		const struct ovx_mempool_cache *cache = &mp->local_cache[lcore_id];
		if (ovx_mempool_cache_len(cache) > cache->flushthresh) {
			OVX_LOG(CRIT, MEMPOOL, "badness on cache[%u]\n", lcore_id);
			ovx_panic("MEMPOOL: invalid cache len\n");
		}
	}
}

void mempool_cache_init(struct ovx_mempool_cache *cache, uint32_t size)
{
	cache->size = size;
	cache->flushthresh = size * 3 / 2;
	cache->len = 0;
}

// Munmaps the whole anonymous area; the size travels in opaque.
void mempool_anon_free(struct ovx_mempool_memhdr *memhdr, void *opaque)
{
	munmap(memhdr->addr, (size_t)(uintptr_t)opaque);
}

} // namespace

extern "C" {

uint32_t ovx_mempool_calc_obj_size(uint32_t elt_size, uint32_t flags,
				   struct ovx_mempool_objsz *sz)
{
	struct ovx_mempool_objsz lsz;
	if (sz == nullptr)
		sz = &lsz;

	// Sizes are computed wide: an element size near 2^32 must not wrap
	// into a small object.
	uint64_t header = sizeof(struct ovx_mempool_objhdr);
	uint64_t elt = OVX_ALIGN_CEIL((uint64_t)elt_size, (uint64_t)sizeof(uint64_t));
	uint64_t trailer = 0;
	if (!(flags & OVX_POOL_NO_CACHE_ALIGN)) {
		header = OVX_CACHE_LINE_ROUNDUP(header);
		trailer = OVX_CACHE_LINE_ROUNDUP(header + elt) - (header + elt);
	}
	if (!(flags & OVX_POOL_NO_SPREAD))
		trailer = optimize_object_size(header + elt + trailer) - header - elt;
	uint64_t total = header + elt + trailer;
	if (total > UINT32_MAX) {
		*sz = {};
		return 0;
	}
	sz->header_size = (uint32_t)header;
	sz->elt_size = (uint32_t)elt;
	sz->trailer_size = (uint32_t)trailer;
	sz->total_size = (uint32_t)total;
	return sz->total_size;
}

size_t ovx_mempool_xmem_size(uint32_t elt_num, size_t total_elt_sz, uint32_t pg_shift,
			     unsigned int flags)
{
	if (total_elt_sz == 0)
		return 0;
	size_t num = elt_num;
	if ((flags & OVX_POOL_CAPA_CONTIG) && (flags & OVX_POOL_CAPA_BLOCK_ALIGNED))
		num++;
	if (pg_shift == 0)
		return total_elt_sz * num;
	size_t pg_sz = (size_t)1 << pg_shift;
	size_t obj_per_page = pg_sz / total_elt_sz;
	if (obj_per_page == 0)
		return OVX_ALIGN_CEIL(total_elt_sz, pg_sz) * num;
	size_t pg_num = (num + obj_per_page - 1) / obj_per_page;
	return pg_num << pg_shift;
}

ssize_t ovx_mempool_xmem_usage(void *vaddr, uint32_t elt_num, size_t total_elt_sz,
			       const ovx_iova_t iova[], uint32_t pg_num, uint32_t pg_shift,
			       unsigned int flags)
{
	(void)vaddr;
	size_t num = elt_num;
	if ((flags & OVX_POOL_CAPA_CONTIG) && (flags & OVX_POOL_CAPA_BLOCK_ALIGNED))
		num++;
	const size_t pg_sz = (size_t)1 << pg_shift;
	size_t start = 0, end = 0; // current contiguous range, as area offsets
	uint32_t pages = 0;        // pages taken so far
	size_t placed = 0;

	if (iova == nullptr) {
		end = (size_t)pg_num * pg_sz;
		pages = pg_num;
	}
	while (placed < num) {
		if (total_elt_sz <= end - start) {
			start += total_elt_sz;
			placed++;
			continue;
		}
		if (iova == nullptr || pages == pg_num)
			return -(ssize_t)placed;
		if (pages > 0 && end == (size_t)pages * pg_sz &&
		    iova[pages] == iova[pages - 1] + pg_sz) {
			end += pg_sz;
		} else {
			start = (size_t)pages * pg_sz;
			end = start + pg_sz;
		}
		pages++;
	}
	if (iova == nullptr)
		pages = (uint32_t)((start + pg_sz - 1) / pg_sz);
	return (ssize_t)((size_t)pages * pg_sz);
}

struct ovx_mempool *ovx_mempool_create_empty(const char *name, unsigned n, unsigned elt_size,
					     unsigned cache_size, unsigned private_data_size,
					     int socket_id, unsigned flags)
{
	char mz_name[OVX_MEMZONE_NAMESIZE];
	struct ovx_mempool_objsz objsz;

	// A pool of no objects never gets a store: every later get, put or
	// count would call its handler on nothing.
	if (n == 0 || cache_size > OVX_MEMPOOL_CACHE_MAX_SIZE || n < cache_size * 3 / 2) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (flags & OVX_POOL_NO_CACHE_ALIGN)
		flags |= OVX_POOL_NO_SPREAD;
	if (ovx_mempool_calc_obj_size(elt_size, flags, &objsz) == 0) {
		ovx_errno = EINVAL;
		return nullptr;
	}

	// The entry is freed after the pool lock is dropped: declared first,
	// its guard runs last.
	struct ovx_tailq_entry *te = nullptr;
	auto free_te = ovx::scope_exit([&te] { ovx_free(te); });
	ovx::write_guard pools(*pool_lock());
	private_data_size = OVX_ALIGN(private_data_size, OVX_CACHE_LINE_SIZE);

	te = static_cast<struct ovx_tailq_entry *>(
		ovx_zmalloc("MEMPOOL_TAILQ_ENTRY", sizeof(struct ovx_tailq_entry), 0));
	if (te == nullptr) {
		OVX_LOG(ERR, MEMPOOL, "Cannot allocate tailq entry!\n");
		ovx_errno = ENOMEM;
		return nullptr;
	}
	const int len = snprintf(mz_name, sizeof(mz_name), OVX_MEMPOOL_MZ_FORMAT, name);
	if (len < 0 || (size_t)len >= sizeof(mz_name)) {
		ovx_errno = ENAMETOOLONG;
		return nullptr;
	}
	size_t mempool_size = sizeof(struct ovx_mempool) + private_data_size;
	if (cache_size != 0)
		mempool_size += sizeof(struct ovx_mempool_cache) * OVX_MAX_LCORE;
	const struct ovx_memzone *mz =
		ovx_memzone_reserve(mz_name, mempool_size, socket_id, pool_mz_flags);
	if (mz == nullptr)
		return nullptr;

	auto *mp = static_cast<struct ovx_mempool *>(mz->addr);
	memset(mp, 0, mempool_size);
	if (ovx_strlcpy(mp->name, name, sizeof(mp->name)) >= sizeof(mp->name)) {
		ovx_errno = ENAMETOOLONG;
		ovx_memzone_free(mz);
		return nullptr;
	}
	mp->memzone = mz;
	mp->size = n;
	mp->flags = flags;
	mp->socket_id = socket_id;
	mp->elt_size = objsz.elt_size;
	mp->header_size = objsz.header_size;
	mp->trailer_size = objsz.trailer_size;
	mp->cache_size = cache_size;
	mp->private_data_size = private_data_size;
	stailq_init(&mp->elt_list);
	stailq_init(&mp->mem_list);
	mp->local_cache = reinterpret_cast<struct ovx_mempool_cache *>(mp + 1);
	if (cache_size != 0) {
		for (unsigned i = 0; i < OVX_MAX_LCORE; i++)
			mempool_cache_init(&mp->local_cache[i], cache_size);
	}

	te->data = mp;
	{
		ovx::write_guard list(*named_table::list_lock());
		ovx_tailq_insert_tail(pool_list(), te);
	}
	free_te.release();
	return mp;
}

struct ovx_mempool *ovx_mempool_create(const char *name, unsigned n, unsigned elt_size,
				       unsigned cache_size, unsigned private_data_size,
				       ovx_mempool_ctor_t *mp_init, void *mp_init_arg,
				       ovx_mempool_obj_cb_t *obj_init, void *obj_init_arg,
				       int socket_id, unsigned flags)
{
	struct ovx_mempool *mp = ovx_mempool_create_empty(name, n, elt_size, cache_size,
							  private_data_size, socket_id, flags);
	if (mp == nullptr)
		return nullptr;

	const char *ops_name;
	if ((flags & OVX_POOL_SP_PUT) && (flags & OVX_POOL_SC_GET))
		ops_name = "ring_sp_sc";
	else if (flags & OVX_POOL_SP_PUT)
		ops_name = "ring_sp_mc";
	else if (flags & OVX_POOL_SC_GET)
		ops_name = "ring_mp_sc";
	else
		ops_name = "ring_mp_mc";
	int ret = ovx_mempool_set_ops_byname(mp, ops_name, nullptr);
	if (ret == 0) {
		if (mp_init != nullptr)
			mp_init(mp, mp_init_arg);
		ret = ovx_mempool_populate_default(mp);
	}
	if (ret < 0) {
		ovx_errno = -ret;
		ovx_mempool_free(mp);
		return nullptr;
	}
	if (obj_init != nullptr)
		ovx_mempool_obj_iter(mp, obj_init, obj_init_arg);
	return mp;
}

struct ovx_mempool *ovx_mempool_xmem_create(const char *name, unsigned n, unsigned elt_size,
					    unsigned cache_size, unsigned private_data_size,
					    ovx_mempool_ctor_t *mp_init, void *mp_init_arg,
					    ovx_mempool_obj_cb_t *obj_init, void *obj_init_arg,
					    int socket_id, unsigned flags, void *vaddr,
					    const ovx_iova_t iova[], uint32_t pg_num,
					    uint32_t pg_shift)
{
	if (vaddr == nullptr)
		return ovx_mempool_create(name, n, elt_size, cache_size, private_data_size, mp_init,
					  mp_init_arg, obj_init, obj_init_arg, socket_id, flags);
	if (iova == nullptr || pg_shift > 63) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	struct ovx_mempool *mp = ovx_mempool_create_empty(name, n, elt_size, cache_size,
							  private_data_size, socket_id, flags);
	if (mp == nullptr)
		return nullptr;
	if (mp_init != nullptr)
		mp_init(mp, mp_init_arg);
	int ret = ovx_mempool_populate_iova_tab(mp, static_cast<char *>(vaddr), iova, pg_num,
						pg_shift, nullptr, nullptr);
	if (ret < 0 || (unsigned)ret != mp->size) {
		ovx_errno = ret < 0 ? -ret : EINVAL;
		ovx_mempool_free(mp);
		return nullptr;
	}
	if (obj_init != nullptr)
		ovx_mempool_obj_iter(mp, obj_init, obj_init_arg);
	return mp;
}

int ovx_mempool_populate_iova(struct ovx_mempool *mp, char *vaddr, ovx_iova_t iova, size_t len,
			      ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque)
{
	return populate_chunk(mp, vaddr, iova, len, 0, free_cb, opaque);
}

} // extern "C"

namespace {

int populate_chunk(struct ovx_mempool *mp, char *vaddr, ovx_iova_t iova, size_t len,
		   size_t boundary, ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque)
{
	int ret;

	if (!(mp->flags & OVX_POOL_STORE_CREATED)) {
		ret = ovx_mempool_ops_alloc(mp);
		if (ret != 0)
			return ret;
		mp->flags |= OVX_POOL_STORE_CREATED;
	}
	ret = ovx_mempool_ops_register_memory_area(mp, vaddr, iova, len);
	if (ret < 0 && ret != -ENOTSUP)
		return ret;
	if (mp->populated_size >= mp->size)
		return -ENOSPC;

	const size_t total = total_elt_size(mp);
	if ((mp->flags & OVX_POOL_CAPA_CONTIG) && len < total * mp->size) {
		OVX_LOG(ERR, MEMPOOL, "pool area %lx not enough\n", (unsigned long)len);
		return -ENOSPC;
	}

	auto *memhdr = static_cast<struct ovx_mempool_memhdr *>(
		ovx_zmalloc("MEMPOOL_MEMHDR", sizeof(struct ovx_mempool_memhdr), 0));
	if (memhdr == nullptr)
		return -ENOMEM;
	memhdr->mp = mp;
	memhdr->addr = vaddr;
	memhdr->iova = iova;
	memhdr->len = len;
	memhdr->free_cb = free_cb;
	memhdr->opaque = opaque;

	size_t off;
	if (mp->flags & OVX_POOL_CAPA_BLOCK_ALIGNED)
		off = total - ((uintptr_t)vaddr % total);
	else if (mp->flags & OVX_POOL_NO_CACHE_ALIGN)
		off = OVX_PTR_DIFF(OVX_PTR_ALIGN_CEIL(vaddr, 8), vaddr);
	else
		off = OVX_PTR_DIFF(OVX_PTR_ALIGN_CEIL(vaddr, OVX_CACHE_LINE_SIZE), vaddr);

	if (iova == OVX_BAD_IOVA)
		boundary = 0;
	int placed = 0;
	while (off + total <= len && mp->populated_size < mp->size) {
		const uintptr_t at = (uintptr_t)vaddr + off;
		if (boundary != 0 && at / boundary != (at + total - 1) / boundary) {
			off = OVX_ALIGN_CEIL(at, boundary) - (uintptr_t)vaddr;
			continue;
		}
		off += mp->header_size;
		void *obj = vaddr + off;
		struct ovx_mempool_objhdr *hdr = ovx_mempool_get_header(obj);
		hdr->mp = mp;
		hdr->iova = (iova == OVX_BAD_IOVA) ? OVX_BAD_IOVA : iova + off;
		stailq_insert_tail(&mp->elt_list, hdr);
		mp->populated_size++;
		ovx_mempool_ops_enqueue_bulk(mp, &obj, 1);
		off += mp->elt_size + mp->trailer_size;
		placed++;
	}
	if (placed == 0) {
		ovx_free(memhdr);
		return -EINVAL;
	}
	stailq_insert_tail(&mp->mem_list, memhdr);
	mp->nb_mem_chunks++;
	return placed;
}

} // namespace

extern "C" {

int ovx_mempool_populate_phys(struct ovx_mempool *mp, char *vaddr, ovx_phys_addr_t paddr,
			      size_t len, ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque)
{
	return ovx_mempool_populate_iova(mp, vaddr, paddr, len, free_cb, opaque);
}

int ovx_mempool_populate_iova_tab(struct ovx_mempool *mp, char *vaddr, const ovx_iova_t iova[],
				  uint32_t pg_num, uint32_t pg_shift,
				  ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque)
{
	if (mp->nb_mem_chunks != 0)
		return -EEXIST;
	const size_t pg_sz = (size_t)1 << pg_shift;
	if (mp->flags & OVX_POOL_NO_IOVA)
		return ovx_mempool_populate_iova(mp, vaddr, OVX_BAD_IOVA, pg_num * pg_sz, free_cb,
						 opaque);

	int cnt = 0;
	for (uint32_t i = 0, n; i < pg_num && mp->populated_size < mp->size; i += n) {
		for (n = 1; i + n < pg_num && iova[i + n - 1] + pg_sz == iova[i + n]; n++)
			;
		int ret = ovx_mempool_populate_iova(mp, vaddr + (size_t)i * pg_sz, iova[i],
						    (size_t)n * pg_sz, free_cb, opaque);
		if (ret < 0) {
			mempool_free_memchunks(mp);
			return ret;
		}
		free_cb = nullptr; // only the first chunk releases the area
		opaque = nullptr;
		cnt += ret;
	}
	return cnt;
}

int ovx_mempool_populate_phys_tab(struct ovx_mempool *mp, char *vaddr,
				  const ovx_phys_addr_t paddr[], uint32_t pg_num,
				  uint32_t pg_shift, ovx_mempool_memchunk_free_cb_t *free_cb,
				  void *opaque)
{
	return ovx_mempool_populate_iova_tab(mp, vaddr, paddr, pg_num, pg_shift, free_cb, opaque);
}

int ovx_mempool_populate_virt(struct ovx_mempool *mp, char *addr, size_t len, size_t pg_sz,
			      ovx_mempool_memchunk_free_cb_t *free_cb, void *opaque)
{
	if (pg_sz == 0 || (uintptr_t)addr % pg_sz != 0 || len % pg_sz != 0)
		return -EINVAL;
	if (mp->flags & OVX_POOL_NO_IOVA)
		return ovx_mempool_populate_iova(mp, addr, OVX_BAD_IOVA, len, free_cb, opaque);

	auto undo = ovx::scope_exit([mp] { mempool_free_memchunks(mp); });
	int cnt = 0;
	size_t phys_len;
	for (size_t off = 0; off + pg_sz <= len && mp->populated_size < mp->size;
	     off += phys_len) {
		ovx_iova_t iova = ovx_mem_virt2iova(addr + off);
		if (iova == OVX_BAD_IOVA && ovx_eal_has_hugepages())
			return -EINVAL;
		// Pages whose IO addresses follow each other make one chunk. Pages
		// without a known IO address are never given to a device, so they
		// join up as well: otherwise an object larger than a page could
		// never be placed in such memory.
		for (phys_len = pg_sz; off + phys_len < len; phys_len += pg_sz) {
			ovx_iova_t next = ovx_mem_virt2iova(addr + off + phys_len);
			if (iova == OVX_BAD_IOVA ? next != OVX_BAD_IOVA : next != iova + phys_len)
				break;
		}
		const int ret = populate_chunk(mp, addr + off, iova, phys_len,
					       dma_page_boundary(mp, pg_sz), free_cb, opaque);
		if (ret < 0)
			return ret;
		free_cb = nullptr; // only the first chunk releases the area
		opaque = nullptr;
		cnt += ret;
	}
	undo.release();
	return cnt;
}

void ovx_mempool_memchunk_mz_free(struct ovx_mempool_memhdr *memhdr, void *opaque)
{
	(void)memhdr;
	ovx_memzone_free(static_cast<const struct ovx_memzone *>(opaque));
}

int ovx_mempool_populate_default(struct ovx_mempool *mp)
{
	char mz_name[OVX_MEMZONE_NAMESIZE];
	unsigned mp_flags = 0;
	int ret;

	if (mp->nb_mem_chunks != 0)
		return -EEXIST;
	ret = ovx_mempool_ops_get_capabilities(mp, &mp_flags);
	if (ret < 0 && ret != -ENOTSUP)
		return ret;
	mp->flags |= mp_flags;

	const bool huge = ovx_eal_has_hugepages() != 0;
	size_t pg_sz = 0, align = OVX_CACHE_LINE_SIZE;
	uint32_t pg_shift = 0;
	if (!huge) {
		pg_sz = (size_t)getpagesize();
		pg_shift = ovx_log2_u64(pg_sz);
		align = pg_sz;
	}

	auto undo = ovx::scope_exit([mp] { mempool_free_memchunks(mp); });
	const size_t total = total_elt_size(mp);
	for (unsigned mz_id = 0, n = mp->size; n > 0; mz_id++, n -= (unsigned)ret) {
		// With hugepages the zone's segment decides the page size; the
		// smallest hugepage is the boundary the size allows for.
		const size_t huge_boundary = huge ? dma_page_boundary(mp, smallest_hugepage()) : 0;
		size_t size = huge_boundary != 0 ? chunk_size_for(n, total, huge_boundary)
						 : ovx_mempool_xmem_size(n, total, pg_shift, mp->flags);
		int len = snprintf(mz_name, sizeof(mz_name), OVX_MEMPOOL_MZ_CHUNK_FORMAT, mp->name,
				   (int)mz_id);
		if (len < 0 || (size_t)len >= sizeof(mz_name))
			return -ENAMETOOLONG;
		const struct ovx_memzone *mz = ovx_memzone_reserve_aligned(
			mz_name, size, mp->socket_id, pool_mz_flags, (unsigned)align);
		if (mz == nullptr)
			mz = ovx_memzone_reserve_aligned(mz_name, 0, mp->socket_id, pool_mz_flags,
							 (unsigned)align);
		if (mz == nullptr)
			return -ovx_errno;
		ovx_iova_t iova = (mp->flags & OVX_POOL_NO_IOVA) ? OVX_BAD_IOVA : mz->iova;
		if (huge) {
			ret = populate_chunk(mp, static_cast<char *>(mz->addr), iova, mz->len,
					     dma_page_boundary(mp, mz->hugepage_sz),
					     ovx_mempool_memchunk_mz_free, (void *)(uintptr_t)mz);
		} else {
			// The zone's release is attached only once its chunks are in:
			// a failed population releases the pool's chunks itself, and
			// the zone must then be freed exactly once, here.
			uint32_t first = mp->nb_mem_chunks;
			ret = ovx_mempool_populate_virt(mp, static_cast<char *>(mz->addr), mz->len,
							pg_sz, nullptr, nullptr);
			if (ret > 0) {
				struct ovx_mempool_memhdr *m = chunk_at(mp, first);
				m->free_cb = ovx_mempool_memchunk_mz_free;
				m->opaque = (void *)(uintptr_t)mz;
			}
		}
		if (ret <= 0) {
			ovx_memzone_free(mz);
			return ret == 0 ? -EINVAL : ret;
		}
	}
	undo.release();
	return (int)mp->size;
}

int ovx_mempool_populate_anon(struct ovx_mempool *mp)
{
	if (mp->nb_mem_chunks != 0) {
		ovx_errno = EINVAL;
		return 0;
	}
	const size_t pg_sz = (size_t)getpagesize();
	size_t size = ovx_mempool_xmem_size(mp->size, total_elt_size(mp), ovx_log2_u64(pg_sz),
					    mp->flags);
	void *addr = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (addr == MAP_FAILED) {
		ovx_errno = errno;
		return 0;
	}
	if (mlock(addr, size) < 0) {
		ovx_errno = errno;
		munmap(addr, size);
		return 0;
	}
	// As in the default population: the unmap is attached to the first
	// chunk only once population succeeded, so it runs exactly once.
	int ret = ovx_mempool_populate_virt(mp, static_cast<char *>(addr), size, pg_sz, nullptr,
					    nullptr);
	if (ret <= 0) {
		if (ret < 0)
			ovx_errno = -ret;
		mempool_free_memchunks(mp);
		munmap(addr, size);
		return 0;
	}
	struct ovx_mempool_memhdr *m = chunk_at(mp, 0);
	m->free_cb = mempool_anon_free;
	m->opaque = (void *)(uintptr_t)size;
	return (int)mp->populated_size;
}

void ovx_mempool_free(struct ovx_mempool *mp)
{
	if (mp == nullptr)
		return;

	// Unlink under both locks (every list writer holds both, readers hold
	// the pool lock), then release without them: the ring handler's free
	// takes the list lock itself.
	struct ovx_tailq_entry *te;
	{
		ovx::write_guard pools(*pool_lock());
		te = named_table::unlink(ovx_mempool_tailq, mp);
	}
	ovx_free(te);

	mempool_free_memchunks(mp);
	if (mp->flags & OVX_POOL_STORE_CREATED)
		ovx_mempool_ops_free(mp);
	ovx_memzone_free(mp->memzone);
}

// Names are compared over the whole field: a longer name was refused.
struct ovx_mempool *ovx_mempool_lookup(const char *name)
{
	return named_table::find_existing<struct ovx_mempool, OVX_MEMPOOL_NAMESIZE>(
		ovx_mempool_tailq, name, pool_lock());
}

void ovx_mempool_walk(void (*func)(struct ovx_mempool *, void *arg), void *arg)
{
	ovx_rwlock_read_lock(pool_lock());
	struct ovx_tailq_entry *te = ovx_tailq_first(pool_list());
	while (te != nullptr) {
		struct ovx_tailq_entry *next = ovx_tailq_next(te);
		func(static_cast<struct ovx_mempool *>(te->data), arg);
		te = next;
	}
	ovx_rwlock_read_unlock(pool_lock());
}

uint32_t ovx_mempool_obj_iter(struct ovx_mempool *mp, ovx_mempool_obj_cb_t *obj_cb,
			      void *obj_cb_arg)
{
	uint32_t n = 0;
	for (struct ovx_mempool_objhdr *hdr = mp->elt_list.stqh_first; hdr != nullptr;
	     hdr = hdr->next)
		obj_cb(mp, obj_cb_arg, hdr + 1, n++);
	return n;
}

uint32_t ovx_mempool_mem_iter(struct ovx_mempool *mp, ovx_mempool_mem_cb_t *mem_cb,
			      void *mem_cb_arg)
{
	uint32_t n = 0;
	for (struct ovx_mempool_memhdr *m = mp->mem_list.stqh_first; m != nullptr; m = m->next)
		mem_cb(mp, mem_cb_arg, m, n++);
	return n;
}

unsigned int ovx_mempool_avail_count(const struct ovx_mempool *mp)
{
	unsigned count = store_count(mp) + cache_count(mp);
	return count > mp->size ? mp->size : count;
}

unsigned int ovx_mempool_in_use_count(const struct ovx_mempool *mp)
{
	return mp->size - ovx_mempool_avail_count(mp);
}

void ovx_mempool_audit(struct ovx_mempool *mp)
{
	mempool_audit_cache(mp);
}

void ovx_mempool_check_cookies(const struct ovx_mempool *mp, void *const *obj_table_const,
			       unsigned n, int free)
{
	(void)mp;
	(void)obj_table_const;
	(void)n;
	(void)free;
}

void ovx_mempool_dump(FILE *f, struct ovx_mempool *mp)
{
	fprintf(f, "mempool <%s>@%p\n", mp->name, (void *)mp);
	fprintf(f, "  flags=%x\n", mp->flags);
	fprintf(f, "  pool=%p\n", mp->pool_data);
	fprintf(f, "  iova=0x%lx\n", (unsigned long)mp->memzone->iova);
	fprintf(f, "  nb_mem_chunks=%u\n", mp->nb_mem_chunks);
	fprintf(f, "  size=%u\n", mp->size);
	fprintf(f, "  populated_size=%u\n", mp->populated_size);
	fprintf(f, "  header_size=%u\n", mp->header_size);
	fprintf(f, "  elt_size=%u\n", mp->elt_size);
	fprintf(f, "  trailer_size=%u\n", mp->trailer_size);
	fprintf(f, "  total_obj_size=%u\n", total_elt_size(mp));
	fprintf(f, "  private_data_size=%u\n", mp->private_data_size);

	size_t mem_len = 0;
	for (struct ovx_mempool_memhdr *m = mp->mem_list.stqh_first; m != nullptr; m = m->next)
		mem_len += m->len;
	if (mem_len != 0)
		fprintf(f, "  avg bytes/object=%#Lf\n", (long double)mem_len / mp->size);

	fprintf(f, "  internal cache infos:\n");
	fprintf(f, "    cache_size=%u\n", mp->cache_size);
	unsigned cached = 0;
	if (mp->cache_size != 0) {
		for (unsigned lcore_id = 0; lcore_id < OVX_MAX_LCORE; lcore_id++) {
			unsigned len = ovx_mempool_cache_len(&mp->local_cache[lcore_id]);
			fprintf(f, "    cache_count[%u]=%u\n", lcore_id, len);
			cached += len;
		}
		fprintf(f, "    total_cache_count=%u\n", cached);
	}
	unsigned common = store_count(mp);
	if (cached + common > mp->size)
		common = mp->size - cached;
	fprintf(f, "  common_pool_count=%u\n", common);
	fprintf(f, "  no statistics available\n");
	ovx_mempool_audit(mp);
}

void ovx_mempool_list_dump(FILE *f)
{
	struct ovx_tailq_entry *te;
	ovx::read_guard pools(*pool_lock());
	OVX_TAILQ_FOREACH(te, pool_list())
		ovx_mempool_dump(f, static_cast<struct ovx_mempool *>(te->data));
}

struct ovx_mempool_cache *ovx_mempool_cache_create(uint32_t size, int socket_id)
{
	if (size == 0 || size > OVX_MEMPOOL_CACHE_MAX_SIZE) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	auto *cache = static_cast<struct ovx_mempool_cache *>(ovx_zmalloc_socket(
		"MEMPOOL_CACHE", sizeof(struct ovx_mempool_cache), OVX_CACHE_LINE_SIZE, socket_id));
	if (cache == nullptr) {
		OVX_LOG(ERR, MEMPOOL, "Cannot allocate mempool cache.\n");
		ovx_errno = ENOMEM;
		return nullptr;
	}
	mempool_cache_init(cache, size);
	return cache;
}

void ovx_mempool_cache_free(struct ovx_mempool_cache *cache)
{
	ovx_free(cache);
}

} // extern "C"
