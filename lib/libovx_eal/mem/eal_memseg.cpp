/* The memory segment table as the rest of the system reads it. */
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_memory.h"

namespace {

// Answers questions about physical memory from the segment table in the configuration, which
// mem_config() fetches again on each call. The size and dump loops stop at the first entry with a
// zero address, so used entries must sit side by side from index 0. Page locking does not touch
// the table and asks the kernel directly.
const struct ovx_mem_config *mem_config()
{
	return ovx_eal_get_configuration()->mem_config;
}

} // namespace

const struct ovx_memseg *ovx_eal_get_physmem_layout(void)
{
	return mem_config()->memseg;
}

uint64_t ovx_eal_get_physmem_size(void)
{
	const struct ovx_mem_config *mcfg = mem_config();
	uint64_t total = 0;
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && mcfg->memseg[i].addr_64 != 0; i++)
		total += mcfg->memseg[i].len;
	return total;
}

void ovx_dump_physmem_layout(FILE *f)
{
	const struct ovx_mem_config *mcfg = mem_config();
	for (unsigned i = 0; i < OVX_MAX_MEMSEG && mcfg->memseg[i].addr_64 != 0; i++) {
		const struct ovx_memseg *ms = &mcfg->memseg[i];
		fprintf(f,
			"Segment %u: IOVA:0x%lx, len:%zu, virt:%p, socket_id:%d, hugepage_sz:%lu, nchannel:%x, nrank:%x\n",
			i, static_cast<unsigned long>(ms->iova), static_cast<size_t>(ms->len), ms->addr,
			ms->socket_id, static_cast<unsigned long>(ms->hugepage_sz), ms->nchannel, ms->nrank);
	}
}

unsigned ovx_memory_get_nchannel(void)
{
	return mem_config()->nchannel;
}

unsigned ovx_memory_get_nrank(void)
{
	return mem_config()->nrank;
}

int ovx_mem_lock_page(const void *virt)
{
	const uintptr_t page_size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
	// Clearing the low bits relies on a power-of-two page size: with 4096-byte pages, 0x12345
	// becomes 0x12000. Just this one page is locked, even if the caller's object runs on into the
	// next.
	const uintptr_t aligned = reinterpret_cast<uintptr_t>(virt) & ~(page_size - 1);
	return mlock(reinterpret_cast<void *>(aligned), page_size) == 0 ? 0 : -1;
}
