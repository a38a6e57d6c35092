/*
 * The layout version: the registry of shared records, its hash, and the
 * runtime's own records.
 */
#include <errno.h>
#include <string.h>

#include "eal_shared_layout.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_log.h"
#include "ovx_shared_layout.h"

namespace ovx::eal {

namespace {

// Head of an intrusive list linked through each record's next. It needs no constructor of its own,
// so records can be added from constructors that run in any order. No lock guards it.
shared_layout *layouts; /* zero-initialised head, filled before main */

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ULL;
constexpr uint64_t FNV_PRIME = 0x100000001b3ULL;

// FNV-1a: the xor comes before the multiply. Passing an earlier result as h continues that hash,
// and n = 0 returns h unchanged.
uint64_t fnv(uint64_t h, const void *p, size_t n)
{
	const auto *b = static_cast<const unsigned char *>(p);
	for (size_t i = 0; i < n; i++)
		h = (h ^ b[i]) * FNV_PRIME;
	return h;
}

// Always feeds eight bytes, lowest first, so the result depends neither on byte order nor on the
// width of the caller's type: 0x0102 goes in as 02 01 and six zero bytes.
uint64_t fnv_u64(uint64_t h, uint64_t v)
{
	unsigned char b[8];
	for (unsigned i = 0; i < 8; i++)
		b[i] = static_cast<unsigned char>(v >> (8 * i));
	return fnv(h, b, sizeof(b));
}

// Offsets are hashed in the order they were listed, so reordering them in a registration changes
// the hash even if the record itself did not move. So does renaming the type.
uint64_t record_hash(const shared_layout &l)
{
	uint64_t h = fnv(FNV_OFFSET, l.record, strlen(l.record));
	h = fnv_u64(h, l.size);
	h = fnv_u64(h, l.count);
	for (unsigned i = 0; i < l.count; i++)
		h = fnv_u64(h, l.offsets[i]);
	return h;
}

} // namespace

// Links the caller's object itself, so it must outlive the list and be registered only once: a
// second call with it would close the list into a loop.
void shared_layout_register(shared_layout *l)
{
	l->next = layouts;
	layouts = l;
}

uint32_t shared_layout_hash()
{
	/* A sum of the records' hashes does not depend on the order in which
	 * the constructors ran. */
	uint64_t sum = 0;
	for (const shared_layout *l = layouts; l != nullptr; l = l->next)
		sum += record_hash(*l);
	uint64_t h = fnv_u64(FNV_OFFSET, sum);
	h = fnv_u64(h, SHARED_LAYOUT_FORMAT);
	// Folds the high half into the low one so that all 64 bits count: 0x1234567800000001 gives
	// 0x12345679.
	return static_cast<uint32_t>(h ^ (h >> 32));
}

unsigned shared_layout_count()
{
	unsigned n = 0;
	for (const shared_layout *l = layouts; l != nullptr; l = l->next)
		n++;
	return n;
}

// The name is the type as spelt in the registration, not its tag: "ovx_memseg" matches, "memseg"
// does not.
shared_layout *shared_layout_find(const char *record)
{
	for (shared_layout *l = layouts; l != nullptr; l = l->next)
		if (strcmp(l->record, record) == 0)
			return l;
	return nullptr;
}

// The hash covers what is registered at this moment; a record added later makes this process's own
// hash differ from the published one.
void shared_layout_publish(struct ovx_mem_config *mcfg)
{
	mcfg->malloc_heaps[0].layout_format = SHARED_LAYOUT_FORMAT;
	mcfg->malloc_heaps[0].layout_hash = shared_layout_hash();
}

int shared_layout_check(const struct ovx_mem_config *mcfg)
{
	const struct ovx_heap &h = mcfg->malloc_heaps[0];
	const uint32_t format = __atomic_load_n(&h.layout_format, __ATOMIC_RELAXED);
	const uint32_t hash = __atomic_load_n(&h.layout_hash, __ATOMIC_RELAXED);
	// Words still zero are refused too, since format 0 is not 1.
	if (format == SHARED_LAYOUT_FORMAT && hash == shared_layout_hash())
		return 0;
	OVX_LOG(ERR, EAL,
		"shared layout of the primary: format %u, hash 0x%08x; of this process: format %u, hash 0x%08x\n",
		format, hash, SHARED_LAYOUT_FORMAT, shared_layout_hash());
	return -EPROTO;
}

} // namespace ovx::eal

/* The runtime's records; every other component registers its own. */
OVX_SHARED_LAYOUT(mem_config, ovx_mem_config, offsetof(ovx_mem_config, magic), offsetof(ovx_mem_config, nchannel),
		  offsetof(ovx_mem_config, nrank), offsetof(ovx_mem_config, mlock), offsetof(ovx_mem_config, qlock),
		  offsetof(ovx_mem_config, mplock), offsetof(ovx_mem_config, memzone_cnt),
		  offsetof(ovx_mem_config, memseg), offsetof(ovx_mem_config, memzone),
		  offsetof(ovx_mem_config, tailq_head), offsetof(ovx_mem_config, malloc_heaps),
		  offsetof(ovx_mem_config, mem_cfg_addr))
OVX_SHARED_LAYOUT(memseg, ovx_memseg, offsetof(ovx_memseg, iova), offsetof(ovx_memseg, addr),
		  offsetof(ovx_memseg, len), offsetof(ovx_memseg, hugepage_sz), offsetof(ovx_memseg, socket_id),
		  offsetof(ovx_memseg, nchannel), offsetof(ovx_memseg, nrank))
OVX_SHARED_LAYOUT(memzone, ovx_memzone, offsetof(ovx_memzone, iova), offsetof(ovx_memzone, addr),
		  offsetof(ovx_memzone, len), offsetof(ovx_memzone, hugepage_sz), offsetof(ovx_memzone, socket_id),
		  offsetof(ovx_memzone, flags), offsetof(ovx_memzone, memseg_id))
OVX_SHARED_LAYOUT(tailq_head, ovx_tailq_head, offsetof(ovx_tailq_head, name))
OVX_SHARED_LAYOUT(heap, ovx_heap, offsetof(ovx_heap, layout_format), offsetof(ovx_heap, free_head),
		  offsetof(ovx_heap, alloc_count), offsetof(ovx_heap, layout_hash), offsetof(ovx_heap, total_size))
