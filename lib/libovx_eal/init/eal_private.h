/* What the start-up steps of ovx_eal_init() (the step table in
 * init/eal.cpp) call, in the order they run, and the internal helpers that
 * several parts of the runtime share.
 *
 * Every function returns 0 on success unless its comment says otherwise. A step
 * whose owner has not built it yet has a placeholder that succeeds in
 * init/eal_placeholders.cpp; the owner removes the placeholder when
 * the real function lands. */
#ifndef EAL_PRIVATE_H
#define EAL_PRIVATE_H

#include <stdint.h>
#include <stdio.h>

#include <ovx_bus.h>
#include <ovx_cpuflags.h>
#include <ovx_devargs.h>
#include <ovx_eal.h>
#include <ovx_lcore.h>
#include <ovx_log.h>

#ifdef __cplusplus
extern "C" {
#endif

/* processor check: ovx_cpu_is_supported() (ovx_cpuflags.h) */

/* ---- lcore detection ---- */
int ovx_eal_cpu_init(void);
/* Core id of a CPU from sysfs (0 after an error line when unreadable). */
unsigned eal_cpu_core_id(unsigned lcore_id);
/* Socket of a CPU: always 0 (one NUMA node). */
unsigned eal_cpu_socket_id(unsigned cpu_id);

/* ---- options: see eal_options.h ---- */

/* ---- driver plug-ins ("-d"); 0 or -1 ---- */
int eal_plugins_init(void);

/* ---- device options into device arguments; 0 or the failing result ---- */
int eal_option_device_parse(void);
/* ... each through ovx_eal_devargs_add() (ovx_devargs.h) */

/* bus scan and probe, IOVA vote: ovx_bus_scan(),
 * ovx_bus_probe(), ovx_bus_get_iommu_class() (ovx_bus.h) */

/* ---- hugepage discovery; 0 or -1 ---- */
int eal_hugepage_info_init(void);

/* ---- shared configuration (this component) ---- */
/* The process-local record used until the run-time file is mapped. */
extern struct ovx_mem_config early_mem_config;

/* logging: ovx_eal_log_init() (ovx_log.h) */

/* ---- VFIO ---- */
int ovx_vfio_enable(const char *modname);
int ovx_vfio_is_enabled(const char *modname);
int vfio_mp_sync_setup(void);

/* ---- memory; 0 or -1 ---- */
int ovx_eal_memory_init(void);

/* ---- memory zones and named object lists; 0 or -1 ---- */
int ovx_eal_memzone_init(void);
int ovx_eal_tailqs_init(void);

/* ---- alarms; 0 or -1 with ovx_errno ---- */
int ovx_eal_alarm_init(void);

/* ---- cycle counter; 0 or -1 ---- */
int ovx_eal_timer_init(void);

/* ---- master thread ---- */
void eal_thread_init_master(unsigned lcore_id);
/* The calling thread's CPU set as "1,3"; 0, or -1 when it was cut. */
int eal_thread_dump_affinity(char *str, unsigned size);
/* Socket shared by every CPU of the set; -1 for null, empty or mixed. */
int eal_cpuset_socket_id(ovx_cpuset_t *cpusetp);

/* ---- interrupt thread; 0 or negative with ovx_errno ---- */
int ovx_eal_intr_init(void);

/* ---- worker threads ---- */
void *eal_thread_loop(void *arg);

/* ---- services ---- */
int ovx_service_init(void);
int ovx_service_start_with_defaults(void);

/* ---- shared helpers ---- */

/* Writes "EAL: FATAL: <msg>" on standard error and logs "EAL: <msg>". */
void ovx_eal_init_alert(const char *msg);

/* Reads one unsigned number (decimal, 0x hex or 0 octal) from a sysfs
 * file; 0 or -1 after an error line. */
int eal_parse_sysfs_value(const char *filename, unsigned long *val);

/* Decides primary or secondary from the configuration file's lock. */
enum ovx_proc_type_t eal_proc_type_detect(void);

#ifdef __cplusplus
}
#endif

namespace ovx::eal {

/* Whether ovx_mem_set_made_up_iova() chose made-up IO addresses. */
bool made_up_iova(void);

/* 1 when the CPU exists. */
int eal_cpu_detected(unsigned lcore_id);

/* Root under which the lcore detection reads the CPU topology ("" means
 * the real system). Tests point it at a fake tree. */
void eal_set_sysfs_cpu_root(const char *root);

/* Formats root + "/sys/devices/system/cpu/cpu<n>/topology/core_id". */
int eal_cpu_topology_path(char *buf, size_t len, unsigned lcore_id);

} /* namespace ovx::eal */

#endif
