/*
 * The logging facility: named log types, each with its own level, under one
 * global level, written to one stream chosen at run time (after start-up:
 * standard output and syslog).
 *
 * A message passes a limit when its level is at most the limit; a limit of
 * 0 lets nothing pass. Callers write their own prefix into the format
 * ("EAL: ", "PMD: ", ...); OVX_LOG() below adds the type's upper-case name.
 */
#ifndef OVX_LOG_H
#define OVX_LOG_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* Levels. */
#define OVX_LOG_EMERG 1U
#define OVX_LOG_ALERT 2U
#define OVX_LOG_CRIT 3U
#define OVX_LOG_ERR 4U
#define OVX_LOG_WARNING 5U
#define OVX_LOG_NOTICE 6U
#define OVX_LOG_INFO 7U
#define OVX_LOG_DEBUG 8U

/* Built-in log types; 20..23 have no name. */
#define OVX_LOGTYPE_EAL 0
#define OVX_LOGTYPE_MALLOC 1
#define OVX_LOGTYPE_RING 2
#define OVX_LOGTYPE_MEMPOOL 3
#define OVX_LOGTYPE_TIMER 4
#define OVX_LOGTYPE_PMD 5
#define OVX_LOGTYPE_HASH 6
#define OVX_LOGTYPE_LPM 7
#define OVX_LOGTYPE_KNI 8
#define OVX_LOGTYPE_ACL 9
#define OVX_LOGTYPE_POWER 10
#define OVX_LOGTYPE_METER 11
#define OVX_LOGTYPE_SCHED 12
#define OVX_LOGTYPE_PORT 13
#define OVX_LOGTYPE_TABLE 14
#define OVX_LOGTYPE_PIPELINE 15
#define OVX_LOGTYPE_MBUF 16
#define OVX_LOGTYPE_CRYPTODEV 17
#define OVX_LOGTYPE_EFD 18
#define OVX_LOGTYPE_EVENTDEV 19
#define OVX_LOGTYPE_USER1 24
#define OVX_LOGTYPE_USER2 25
#define OVX_LOGTYPE_USER3 26
#define OVX_LOGTYPE_USER4 27
#define OVX_LOGTYPE_USER5 28
#define OVX_LOGTYPE_USER6 29
#define OVX_LOGTYPE_USER7 30
#define OVX_LOGTYPE_USER8 31
/* Registered types get ids from here upward, in registration order. */
#define OVX_LOGTYPE_FIRST_EXT_ID 32

/*
 * The type table has a fixed capacity and is never moved: a late
 * registration (plug-in, hot-plugged driver) may run while other threads
 * read the table in ovx_log().
 */
#define OVX_LOG_MAX_TYPES 512

struct ovx_log_dynamic_type {
	const char *name; /* heap copy; null for an id without a type */
	uint32_t loglevel;
};

/* The one log registry of the process. */
struct ovx_logs {
	uint32_t level;     /* global level */
	FILE *file;         /* stream set by ovx_openlog_stream(), or null */
	uint64_t dynamic_types_len; /* number of log types */
	struct ovx_log_dynamic_type *dynamic_types; /* OVX_LOG_MAX_TYPES entries */
};

extern struct ovx_logs ovx_logs;

int ovx_log(uint32_t level, uint32_t logtype, const char *format, ...) __ovx_format_printf(3, 4);
int ovx_vlog(uint32_t level, uint32_t logtype, const char *format, va_list ap)
	__ovx_format_printf(3, 0);

/* Id of the type `name` (existing or new); -ENOMEM when out of memory or space. */
int ovx_log_register(const char *name);
int ovx_log_set_level(uint32_t logtype, uint32_t level);
int ovx_log_get_level(uint32_t logtype);
/* POSIX basic regular expression, matched anywhere in the type names. */
int ovx_log_set_level_regexp(const char *pattern, uint32_t level);
void ovx_log_set_global_level(uint32_t level);
uint32_t ovx_log_get_global_level(void);

/* Level and type of the calling thread's last written message. */
int ovx_log_cur_msg_loglevel(void);
int ovx_log_cur_msg_logtype(void);

/* Null restores the default choice. */
int ovx_openlog_stream(FILE *f);
void ovx_log_dump(FILE *f);

/* Printed name of a level: "disabled", "emerg", ... "debug", "unknown". */
const char *ovx_loglevel_to_string(uint32_t level);

/*
 * Start-up: the stream that writes to standard output and to syslog with
 * `identity` and `facility` (the "--syslog" facility, default LOG_DAEMON).
 * 0, or -1 when the stream cannot be created.
 */
int ovx_eal_log_init(const char *identity, int facility);
void eal_log_set_default(FILE *default_log);

/*
 * Where the log stream's syslog copy goes. The default calls openlog() and
 * syslog(); tests replace it to see what reaches syslog.
 */
struct ovx_log_syslog_sink {
	void (*open)(const char *identity, int option, int facility);
	void (*write)(int priority, const char *text);
};
/* Null restores the system's syslog. */
void ovx_log_set_syslog_sink(const struct ovx_log_syslog_sink *sink);

OVX_EXTERN_C_END

/* ovx_log() with the level and type given by suffix and the type's name as
 * prefix: OVX_LOG(ERR, EAL, "no memory\n") writes "EAL: no memory". */
#define OVX_LOG(l, t, ...) \
	ovx_log(OVX_LOG_##l, OVX_LOGTYPE_##t, #t ": " __VA_ARGS__)

#endif /* OVX_LOG_H */
