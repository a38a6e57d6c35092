/* Runtime environment start-up and the per-process runtime configuration.
 *
 * An application calls ovx_eal_init() once, first thing in main(), and then
 * asks the accessors below how the environment was started. */
#ifndef OVX_EAL_H
#define OVX_EAL_H

#include <stdint.h>

#include <ovx_per_lcore.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_MAX_LCORE 16
#define OVX_MAX_NUMA_NODES 1

/* Magic written at offset 0 of the shared configuration once the primary has
 * finished start-up. */
#define OVX_MAGIC 19820526 /* 0x12E6FEE */

/* Role of an lcore: normal ones run framework work (and get a worker thread
 * unless they are the master), service ones run services. */
enum ovx_lcore_role_t {
	OVX_LCORE_ROLE_NORMAL = 0,
	OVX_LCORE_ROLE_OFF = 1,
	OVX_LCORE_ROLE_SERVICE = 2,
};

/* Process type. AUTO is resolved while the options are completed; INVALID
 * records an unrecognised "--proc-type" value, which the checks refuse. */
enum ovx_proc_type_t {
	OVX_PROC_AUTO = -1,
	OVX_PROC_PRIMARY = 0,
	OVX_PROC_SECONDARY = 1,
	OVX_PROC_INVALID = 2,
};

/* What device IO addresses are. */
enum ovx_iova_mode {
	OVX_IOVA_DC = 0, /* don't care */
	OVX_IOVA_PA = 1, /* physical addresses */
	OVX_IOVA_VA = 2, /* virtual addresses */
};

/* VFIO interrupt mode chosen with "--vfio-intr". */
enum ovx_intr_mode {
	OVX_INTR_MODE_NONE = 0,
	OVX_INTR_MODE_LEGACY = 1,
	OVX_INTR_MODE_MSI = 2,
	OVX_INTR_MODE_MSIX = 3,
};

struct ovx_mem_config;

/* The per-process runtime configuration (the one record ovx_config).
 * Written by ovx_eal_init() on the master thread; read-only afterwards,
 * except the service-core library, which changes lcore roles. */
struct ovx_runtime_config {
	uint32_t master_lcore;
	uint32_t lcore_count;          /* lcores whose role is normal */
	uint32_t service_lcore_count;
	enum ovx_lcore_role_t lcore_role[OVX_MAX_LCORE];
	enum ovx_proc_type_t process_type;
	enum ovx_iova_mode iova_mode;
	/* The shared configuration in use: the process-local early record
	 * until the run-time file is mapped (for good with "--no-shconf"). */
	struct ovx_mem_config *mem_config;
};

#ifdef __cplusplus
static_assert(sizeof(enum ovx_lcore_role_t) == 4, "roles are 32-bit");
static_assert(sizeof(enum ovx_proc_type_t) == 4, "process type is 32-bit");
static_assert(sizeof(enum ovx_iova_mode) == 4, "IOVA mode is 32-bit");
#endif

/* Starts the runtime environment. Returns the number of arguments the
 * framework consumed (the index of the "--" separator when there is one,
 * which now holds the program name), or -1 with ovx_errno set. */
int ovx_eal_init(int argc, char **argv);

struct ovx_runtime_config *ovx_eal_get_configuration(void);
enum ovx_proc_type_t ovx_eal_process_type(void);
enum ovx_iova_mode ovx_eal_iova_mode(void);
/* The caller keeps lcore_id below OVX_MAX_LCORE. */
enum ovx_lcore_role_t ovx_eal_lcore_role(unsigned lcore_id);

int ovx_eal_has_hugepages(void);
int ovx_eal_has_pci(void);
int ovx_eal_create_uio_dev(void);
enum ovx_intr_mode ovx_eal_vfio_intr_mode(void);
const char *ovx_eal_mbuf_default_mempool_ops(void);
/* No I/O-port privilege exists here: always 0. */
int ovx_eal_iopl_init(void);

/* Called with the program name after the framework's usage text. */
typedef void (*ovx_usage_hook_t)(const char *prgname);
ovx_usage_hook_t ovx_set_application_usage_hook(ovx_usage_hook_t usage_func);

/* 1 when /sys/module/<name> exists, 0 when not, -1 on error. */
int ovx_eal_check_module(const char *module_name);

/* 1 when a primary holds the lock of the configuration file at
 * config_file_path (null: this process's default path), else 0. */
int ovx_eal_primary_proc_alive(const char *config_file_path);

#ifdef __cplusplus
}
#endif

#endif
