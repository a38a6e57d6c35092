/* The framework's command-line options. */
#ifndef EAL_OPTIONS_H
#define EAL_OPTIONS_H

#include <getopt.h>

#include "eal_internal_cfg.h"

enum {
	OPT_HELP_NUM = 'h',
	OPT_PCI_BLACKLIST_NUM = 'b',
	OPT_PCI_WHITELIST_NUM = 'w',
	OPT_LONG_MIN_NUM = 256,
	OPT_BASE_VIRTADDR_NUM,      /* 257 */
	OPT_CREATE_UIO_DEV_NUM,     /* 258 */
	OPT_FILE_PREFIX_NUM,        /* 259 */
	OPT_HUGE_DIR_NUM,           /* 260 */
	OPT_HUGE_UNLINK_NUM,        /* 261 */
	OPT_LCORES_NUM,             /* 262 */
	OPT_LOG_LEVEL_NUM,          /* 263 */
	OPT_MASTER_LCORE_NUM,       /* 264 */
	OPT_MBUF_POOL_OPS_NAME_NUM, /* 265 */
	OPT_PROC_TYPE_NUM,          /* 266 */
	OPT_NO_HPET_NUM,            /* 267 */
	OPT_NO_HUGE_NUM,            /* 268 */
	OPT_NO_PCI_NUM,             /* 269 */
	OPT_NO_SHCONF_NUM,          /* 270 */
	OPT_SOCKET_MEM_NUM,         /* 271 */
	OPT_SYSLOG_NUM,             /* 272 */
	OPT_VDEV_NUM,               /* 273 */
	OPT_VFIO_INTR_NUM,          /* 274 */
	OPT_VMWARE_TSC_MAP_NUM,     /* 275 */
	OPT_LONG_MAX_NUM
};

#ifdef __cplusplus
extern "C" {
#endif

extern const char eal_short_options[];
extern const struct option eal_long_options[];

/* 0 handled, -1 invalid (after an error line), 1 not a common option. */
int eal_parse_common_option(int opt, const char *argv, struct eal_internal_config *conf);
int eal_adjust_config(struct eal_internal_config *internal_cfg);
int eal_check_common_options(struct eal_internal_config *conf);
void eal_common_usage(void);
void eal_usage(const char *prgname);
/* Fills 16 lcore flags from an lcore/CPU set; characters consumed or -1. */
int eal_parse_set(const char *input, uint16_t set[], unsigned num);

/* Parses the whole framework command line (the Linux loop); the index of
 * the last framework argument, or -1. */
int eal_parse_args(int argc, char **argv);
/* The early "--log-level" pass. */
void eal_log_level_parse(int argc, char **argv);

/* "--file-prefix" and "--huge-dir": heap copies; 0 or -1. */
int eal_set_file_prefix(struct eal_internal_config *conf, const char *prefix);
int eal_set_huge_dir(struct eal_internal_config *conf, const char *dir);

/* Queues one "-d" path (cut at OVX_PATH_MAX - 1 characters); 0 or -1. */
int eal_plugin_add(const char *path);

/* Drops what a failed call queued but did not use (device options, plug-in
 * entries that were not loaded) so that a retry starts clean. */
void eal_options_discard_lists(void);
void eal_plugins_discard_unloaded(void);

/* After a failed start-up: the device arguments added after `before`
 * (null: all of them) are removed, or kept and remembered so that the next
 * call's device options naming the same devices do not add them twice. */
struct ovx_devargs;
void eal_devargs_remove_added(struct ovx_devargs *before);
void eal_devargs_retain_added(struct ovx_devargs *before);

extern ovx_usage_hook_t ovx_application_usage_hook;

#ifdef __cplusplus
}
#endif

#endif
