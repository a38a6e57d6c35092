/*
 * The hugepage table file "%s/.%s_hugepage_info": one record per hugepage
 * the primary kept, in segment order, followed by zero records. Written
 * once by the primary during start-up; secondaries read it to map the same
 * files at the same addresses.
 */
#ifndef EAL_HUGEPAGES_H
#define EAL_HUGEPAGES_H

#include <stddef.h>
#include <stdint.h>

#define HUGEPAGE_FILE_PATH_LEN 4096

struct ovx_hugepage_entry {
	uint64_t orig_va;       /* first mapping (0 once released) */
	uint64_t final_va;      /* final mapping (0 for a released page) */
	uint64_t physaddr;      /* physical (or made-up) address */
	uint64_t size;          /* page size */
	int32_t socket_id;
	int32_t file_id;        /* index within its page size */
	int32_t memseg_id;      /* segment holding the page */
	char filepath[HUGEPAGE_FILE_PATH_LEN];
	uint8_t reserved[4];
};

static_assert(sizeof(struct ovx_hugepage_entry) == 4144, "hugepage table record is 4,144 bytes");
static_assert(offsetof(struct ovx_hugepage_entry, socket_id) == 32, "hugepage record socket");
static_assert(offsetof(struct ovx_hugepage_entry, memseg_id) == 40, "hugepage record segment");
static_assert(offsetof(struct ovx_hugepage_entry, filepath) == 44, "hugepage record path");

#ifdef __cplusplus
extern "C" {
#endif

/* Mapping in the primary and attaching in a secondary; 0 or -1. */
int ovx_eal_hugepage_init(void);
int ovx_eal_hugepage_attach(void);

/* Hugetlbfs mount point serving pages of that size (heap string), or null. */
char *get_hugepage_dir(uint64_t hugepage_sz);

#ifdef __cplusplus
}
#endif

namespace ovx::eal {

/* Pages to keep of each size (indexes as internal_config.hugepage_info,
 * avail: pages mapped), all on socket 0, for the memory amount or
 * --socket-mem; 0, or -1 after the "Not enough memory" lines. */
int eal_calc_num_pages(const unsigned *avail, unsigned *take);

/* Size text as in sysfs and /proc ("2048kB", "1G", "16M"). */
uint64_t eal_parse_size(const char *str);

/* The system's default hugepage size from /proc/meminfo (read once). */
uint64_t eal_default_hugepage_size(void);

/* Roots of /proc/mounts, /sys/kernel/mm/hugepages and /proc/meminfo, for
 * tests that give discovery a fake tree; null restores the real files. */
void eal_hugepage_info_set_paths(const char *proc_mounts, const char *sys_hugepages,
				 const char *proc_meminfo);

} /* namespace ovx::eal */

#endif /* EAL_HUGEPAGES_H */
