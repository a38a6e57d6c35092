/* The parsed framework options (the one record internal_config).
 *
 * Written by the option parser during ovx_eal_init() (master thread) and by
 * hugepage discovery; read-only afterwards. Other components read it through
 * the accessors of ovx_eal.h, except memory, hugepage and timer code, which
 * reads its fields directly. */
#ifndef EAL_INTERNAL_CFG_H
#define EAL_INTERNAL_CFG_H

#include <stdint.h>

#include <ovx_eal.h>

#define MAX_HUGEPAGE_SIZES 3

/* One hugepage size found by discovery. */
struct hugepage_info {
	uint64_t hugepage_sz;                    /* page size in bytes */
	char *hugedir;                           /* mount point (heap string) */
	uint32_t num_pages[OVX_MAX_NUMA_NODES];  /* usable pages per node */
	int lock_descriptor;                     /* flock'd mount dir, or -1 */
};

struct eal_internal_config {
	uint64_t memory;               /* bytes: "-m" plus the socket memory */
	uint32_t force_nchannel;       /* "-n" */
	uint32_t force_nrank;          /* "-r" */
	uint32_t no_hugetlbfs;         /* "--no-huge" */
	uint32_t hugepage_unlink;      /* "--huge-unlink" */
	uint32_t no_pci;               /* "--no-pci" */
	uint32_t no_hpet;              /* "--no-hpet" (default 1) */
	uint32_t vmware_tsc_map;       /* "--vmware-tsc-map" */
	uint32_t no_shconf;            /* "--no-shconf" */
	uint32_t create_uio_dev;       /* "--create-uio-dev" */
	enum ovx_proc_type_t process_type; /* "--proc-type"; not reset */
	uint32_t force_sockets;        /* "--socket-mem" given */
	uint64_t socket_mem[OVX_MAX_NUMA_NODES]; /* bytes per node */
	uint64_t base_virtaddr;        /* "--base-virtaddr", 16 MB aligned */
	int syslog_facility;           /* "--syslog" (default LOG_DAEMON) */
	enum ovx_intr_mode vfio_intr_mode; /* "--vfio-intr" */
	const char *hugefile_prefix;   /* "--file-prefix" (default "ovx") */
	const char *hugepage_dir;      /* "--huge-dir" (default none) */
	const char *mbuf_pool_ops_name; /* default "ring_mp_mc" */
	uint32_t num_hugepage_sizes;   /* filled by discovery; not reset */
	struct hugepage_info hugepage_info[MAX_HUGEPAGE_SIZES];
};

#ifdef __cplusplus
extern "C" {
#endif

extern struct eal_internal_config internal_config;

/* Writes the defaults (process type and hugepage sizes are kept). */
void eal_reset_internal_config(struct eal_internal_config *internal_cfg);

#ifdef __cplusplus
}
#endif

#endif
