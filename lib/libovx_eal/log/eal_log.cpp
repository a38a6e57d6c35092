/* The log type registry and the filtering write of every message. */
#include <errno.h>
#include <pthread.h>
#include <regex.h>
#include <stdlib.h>
#include <string.h>

#include "eal_log.h"
#include "ovx_log.h"
#include "ovx_per_lcore.h"

using ovx::eal::eal_log_get_default;

namespace {

// Keeps a table of log types, each with a name and a level, and writes a message only if both the
// global level and its type's level let it through. Registration runs under a lock and publishes
// the new entry by raising the count, while writers and level changes go without the lock and
// check ids against that count. The level and type of the message being written are kept per
// thread, so that the stream's write callback can ask for them.
struct log_cur_msg {
	uint32_t loglevel;
	uint32_t logtype;
};

/*
 * The type table never moves: ovx_log() on any thread may read it while a
 * plug-in registers a type. A new entry is filled in before the count that
 * makes it visible is published (release), and readers load the count with
 * acquire.
 */
ovx_log_dynamic_type log_types[OVX_LOG_MAX_TYPES];
// Serialises changes to the table's names and length; readers do not take it.
pthread_mutex_t register_lock = PTHREAD_MUTEX_INITIALIZER;
bool registry_ready;
FILE *default_log_stream;

struct logtype_string {
	uint32_t id;
	const char *name;
};

// Each id is used directly as an index into log_types.
constexpr logtype_string logtype_strings[] = {
	{OVX_LOGTYPE_EAL, "eal"},	    {OVX_LOGTYPE_MALLOC, "malloc"},
	{OVX_LOGTYPE_RING, "ring"},	    {OVX_LOGTYPE_MEMPOOL, "mempool"},
	{OVX_LOGTYPE_TIMER, "timer"},	    {OVX_LOGTYPE_PMD, "pmd"},
	{OVX_LOGTYPE_HASH, "hash"},	    {OVX_LOGTYPE_LPM, "lpm"},
	{OVX_LOGTYPE_KNI, "kni"},	    {OVX_LOGTYPE_ACL, "acl"},
	{OVX_LOGTYPE_POWER, "power"},	    {OVX_LOGTYPE_METER, "meter"},
	{OVX_LOGTYPE_SCHED, "sched"},	    {OVX_LOGTYPE_PORT, "port"},
	{OVX_LOGTYPE_TABLE, "table"},	    {OVX_LOGTYPE_PIPELINE, "pipeline"},
	{OVX_LOGTYPE_MBUF, "mbuf"},	    {OVX_LOGTYPE_CRYPTODEV, "cryptodev"},
	{OVX_LOGTYPE_EFD, "efd"},	    {OVX_LOGTYPE_EVENTDEV, "eventdev"},
	{OVX_LOGTYPE_USER1, "user1"},	    {OVX_LOGTYPE_USER2, "user2"},
	{OVX_LOGTYPE_USER3, "user3"},	    {OVX_LOGTYPE_USER4, "user4"},
	{OVX_LOGTYPE_USER5, "user5"},	    {OVX_LOGTYPE_USER6, "user6"},
	{OVX_LOGTYPE_USER7, "user7"},	    {OVX_LOGTYPE_USER8, "user8"},
};

uint64_t type_count() { return __atomic_load_n(&ovx_logs.dynamic_types_len, __ATOMIC_ACQUIRE); }

uint32_t global_level() { return __atomic_load_n(&ovx_logs.level, __ATOMIC_RELAXED); }

uint32_t type_level(uint32_t id) { return __atomic_load_n(&log_types[id].loglevel, __ATOMIC_RELAXED); }

void set_type_level(uint32_t id, uint32_t level) { __atomic_store_n(&log_types[id].loglevel, level, __ATOMIC_RELAXED); }

/* Called with register_lock held (or before any other thread exists). */
void registry_start()
{
	// The initialiser and every registration call this, so whichever runs first fills the table
	// and later calls leave changed levels alone.
	if (registry_ready)
		return;
	registry_ready = true;
	__atomic_store_n(&ovx_logs.level, OVX_LOG_INFO, __ATOMIC_RELAXED);
	for (const auto &row : logtype_strings) {
		log_types[row.id].name = strdup(row.name); /* null on failure: no name */
		log_types[row.id].loglevel = OVX_LOG_DEBUG;
	}
	// An id below this count that has no row above stays nameless, and the loops that work by name
	// skip it.
	__atomic_store_n(&ovx_logs.dynamic_types_len, uint64_t{OVX_LOGTYPE_FIRST_EXT_ID}, __ATOMIC_RELEASE);
}

} // namespace

OVX_DEFINE_PER_LCORE(struct log_cur_msg, log_cur_msg);

extern "C" {

// Until registry_start() runs the count is 0, so ovx_vlog() turns down even a valid type with -1.
struct ovx_logs ovx_logs = {OVX_LOG_DEBUG, nullptr, 0, log_types};

OVX_INIT_PRIO(ovx_log_init, OVX_PRIO_LOG)
{
	pthread_mutex_lock(&register_lock);
	registry_start();
	pthread_mutex_unlock(&register_lock);
}

int ovx_log_register(const char *name)
{
	if (name == nullptr)
		return -EINVAL;
	pthread_mutex_lock(&register_lock);
	registry_start();
	int ret = -ENOMEM;
	// A plain read is enough, because the count changes only under register_lock.
	uint64_t n = ovx_logs.dynamic_types_len;
	for (uint64_t i = 0; i < n; i++) {
		// Registering a name again returns its existing id and keeps its current level.
		if (log_types[i].name != nullptr && strcmp(log_types[i].name, name) == 0) {
			ret = (int)i;
			goto out;
		}
	}
	// A full table or a failed strdup() leaves ret at -ENOMEM.
	if (n < OVX_LOG_MAX_TYPES) {
		char *copy = strdup(name);
		if (copy != nullptr) {
			log_types[n].name = copy;
			log_types[n].loglevel = OVX_LOG_DEBUG;
			__atomic_store_n(&ovx_logs.dynamic_types_len, n + 1, __ATOMIC_RELEASE);
			ret = (int)n;
		}
	}
out:
	pthread_mutex_unlock(&register_lock);
	return ret;
}

int ovx_log_set_level(uint32_t logtype, uint32_t level)
{
	if (logtype >= type_count() || level > OVX_LOG_DEBUG)
		return -1;
	set_type_level(logtype, level);
	return 0;
}

int ovx_log_get_level(uint32_t logtype)
{
	if (logtype >= type_count())
		return -1;
	return (int)type_level(logtype);
}

int ovx_log_set_level_regexp(const char *pattern, uint32_t level)
{
	if (level > OVX_LOG_DEBUG || pattern == nullptr)
		return -1;
	regex_t r;
	// With no flags this is a basic regular expression, and it matches anywhere in a name: "user"
	// sets user1 to user8. Types registered later are not affected.
	if (regcomp(&r, pattern, 0) != 0)
		return -1;
	uint64_t n = type_count();
	for (uint64_t i = 0; i < n; i++) {
		const char *name = log_types[i].name;
		if (name != nullptr && regexec(&r, name, 0, nullptr, 0) == 0)
			set_type_level((uint32_t)i, level);
	}
	regfree(&r);
	return 0;
}

void ovx_log_set_global_level(uint32_t level) { __atomic_store_n(&ovx_logs.level, level, __ATOMIC_RELAXED); }

uint32_t ovx_log_get_global_level(void) { return global_level(); }

int ovx_log_cur_msg_loglevel(void) { return (int)OVX_PER_LCORE(log_cur_msg).loglevel; }

int ovx_log_cur_msg_logtype(void) { return (int)OVX_PER_LCORE(log_cur_msg).logtype; }

int ovx_openlog_stream(FILE *f)
{
	__atomic_store_n(&ovx_logs.file, f, __ATOMIC_RELEASE);
	return 0;
}

void eal_log_set_default(FILE *default_log) { __atomic_store_n(&default_log_stream, default_log, __ATOMIC_RELEASE); }

const char *ovx_loglevel_to_string(uint32_t level)
{
	// Indexed by level, from 0 for "disabled" to 8 for "debug"; 9 and above give "unknown".
	static const char *const names[] = {"disabled", "emerg",  "alert", "critical", "error",
					    "warning",	"notice", "info",  "debug"};
	return level < OVX_DIM(names) ? names[level] : "unknown";
}

void ovx_log_dump(FILE *f)
{
	fprintf(f, "global log level is %s\n", ovx_loglevel_to_string(global_level()));
	uint64_t n = type_count();
	for (uint64_t i = 0; i < n; i++) {
		if (log_types[i].name == nullptr)
			continue;
		fprintf(f, "id %zu: %s, level is %s\n", (size_t)i, log_types[i].name,
			ovx_loglevel_to_string(type_level((uint32_t)i)));
	}
}

int ovx_vlog(uint32_t level, uint32_t logtype, const char *format, va_list ap)
{
	// The stream set by ovx_openlog_stream() wins, then the default one, then stderr, so early
	// messages still have somewhere to go.
	FILE *f = __atomic_load_n(&ovx_logs.file, __ATOMIC_ACQUIRE);
	if (f == nullptr)
		f = __atomic_load_n(&default_log_stream, __ATOMIC_ACQUIRE);
	if (f == nullptr)
		f = stderr;

	// Higher numbers are less urgent. After registry_start() a debug message stops here although
	// its type allows debug, since the global level is info.
	if (level > global_level())
		return 0;
	if (logtype >= type_count())
		return -1;
	if (level > type_level(logtype))
		return 0;

	// Must be set before the write, as a callback stream such as the syslog one reads it on this
	// thread to pick a priority.
	OVX_PER_LCORE(log_cur_msg) = {level, logtype};
	int ret = vfprintf(f, format, ap);
	// Pushes the text to the stream's callback while log_cur_msg still describes it.
	fflush(f);
	return ret;
}

int ovx_log(uint32_t level, uint32_t logtype, const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	int ret = ovx_vlog(level, logtype, format, ap);
	va_end(ap);
	return ret;
}

} // extern "C"

namespace ovx::eal {

FILE *eal_log_get_default()
{
	return __atomic_load_n(&default_log_stream, __ATOMIC_ACQUIRE);
}

} /* namespace ovx::eal */
