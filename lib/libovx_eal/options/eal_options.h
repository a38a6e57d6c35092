/* The framework's command-line options.
 *
 * Every option is one row of the registry (eal_options.cpp): its names,
 * its argument, the function that applies it, the message of a refusal,
 * its lines in the usage text and who applies it. The getopt tables, the
 * dispatch and the usage text are all read from those rows. */
#ifndef EAL_OPTIONS_H
#define EAL_OPTIONS_H

#include <getopt.h>

#include <array>
#include <span>

#include "eal_internal_cfg.h"

/* Long options of the getopt table (the value a Part pins). */
inline constexpr size_t eal_long_option_count = 22;

extern "C" {

extern const char eal_short_options[];
/* Sorted by name, ended by an all-zero entry: pass .data() to getopt_long. */
extern const std::array<struct option, eal_long_option_count + 1> eal_long_options;

/* 0 handled, -1 invalid (after an error line), 1 not a common option. */
int eal_parse_common_option(int opt, const char *argv, struct eal_internal_config *conf);
int eal_adjust_config(struct eal_internal_config *internal_cfg);
int eal_check_common_options(struct eal_internal_config *conf);
void eal_common_usage(void);
void eal_usage(const char *prgname);
/* Fills 16 lcore flags from an lcore/CPU set; characters consumed or -1. */
int eal_parse_set(const char *input, uint16_t set[], unsigned num);

extern ovx_usage_hook_t ovx_application_usage_hook;

} /* extern "C" */

struct ovx_devargs;

namespace ovx::eal {

enum class option_arg : unsigned char { none, required };

/* Who applies an option: the common parser (eal_parse_common_option), or
 * the Linux parse loop, which is given what the common parser declines. */
enum class option_scope : unsigned char { common, linux_loop };

/* Where the usage text shows an option. */
enum class usage_section : unsigned char { common, debug, linux_options, hidden };

struct option_call {
	const char *arg;                  /* null for an option without one */
	struct eal_internal_config *conf;
	const char *prgname;              /* null outside the parse loop */
};

struct option_row {
	const char *long_name;  /* null: short form only */
	int short_name;         /* 0: long form only */
	int value;              /* what getopt returns for it */
	option_arg arg;
	/* 0, or negative after any message of its own. */
	int (*apply)(const option_call &call);
	/* Logged at level ERR when apply fails. In the Linux loop a row
	 * without one fails quietly and without the usage text (a copy that
	 * could not be made). */
	const char *error;
	/* Whole lines, each ending in '\n'; "%d" is the lcore limit. */
	const char *help;
	usage_section section;
	option_scope scope;
};

/* The rows in usage order. */
std::span<const option_row> option_registry();
/* The row of a getopt value, or null. */
const option_row *find_option(int value);

/* Parses the whole framework command line (the Linux loop); the index of
 * the last framework argument, or -1. */
int eal_parse_args(int argc, char **argv);
/* The early "--log-level" pass. */
void eal_log_level_parse(int argc, char **argv);

/* "--file-prefix" and "--huge-dir": heap copies; 0 or -ENOMEM. */
int eal_set_file_prefix(struct eal_internal_config *conf, const char *prefix);
int eal_set_huge_dir(struct eal_internal_config *conf, const char *dir);

/* Drops what a failed call queued but did not use (device options, plug-in
 * entries that were not loaded) so that a retry starts clean. */
void eal_options_discard_lists();
void eal_plugins_discard_unloaded();
/* Queues one "-d" path (cut at OVX_PATH_MAX - 1 characters); 0, or -ENOMEM
 * after an error line. */
int eal_plugin_add(const char *path);

/* After a failed start-up: the device arguments added after `before`
 * (null: all of them) are removed, or kept and remembered so that the next
 * call's device options naming the same devices do not add them twice. */
void eal_devargs_remove_added(struct ovx_devargs *before);
void eal_devargs_retain_added(struct ovx_devargs *before);

/* Parse state of one ovx_eal_init() call, reset with the defaults. */
extern int core_parsed;
extern int master_lcore_parsed;
extern int mem_parsed;

/* The lcore options; 0 or -1 (the caller logs the refusal). */
int parse_coremask(const char *coremask);
int parse_corelist(const char *corelist);
int parse_lcores(const char *lcores);
int parse_service_coremask(const char *coremask);
int parse_service_corelist(const char *corelist);
int parse_master_lcore(const char *arg);

} /* namespace ovx::eal */

#endif
