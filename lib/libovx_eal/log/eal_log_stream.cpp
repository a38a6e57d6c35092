/* The log stream of a started process: standard output plus syslog. */
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <syslog.h>

#include "ovx_log.h"

namespace {

void system_open(const char *identity, int option, int facility) { openlog(identity, option, facility); }

void system_write(int priority, const char *text) { syslog(priority, "%s", text); }

constexpr ovx_log_syslog_sink system_sink = {system_open, system_write};
const ovx_log_syslog_sink *syslog_sink = &system_sink;

const ovx_log_syslog_sink *sink() { return __atomic_load_n(&syslog_sink, __ATOMIC_ACQUIRE); }

constexpr size_t SYSLOG_COPY_MAX = 8192;

/*
 * Framework levels 1..8 are syslog priorities 0..7. A thread that writes to
 * this stream without going through ovx_vlog() (a dump straight to the
 * default stream) has no level of its own: such text goes out as debug
 * rather than as an invalid priority.
 */
int syslog_priority(int level)
{
	int prio = level - 1;
	return (prio < LOG_EMERG || prio > LOG_DEBUG) ? LOG_DEBUG : prio;
}

ssize_t console_log_write(void *, const char *buf, size_t size)
{
	size_t ret = fwrite(buf, 1, size, stdout);
	fflush(stdout);

	char copy[SYSLOG_COPY_MAX + 1];
	size_t n = size < SYSLOG_COPY_MAX ? size : SYSLOG_COPY_MAX;
	memcpy(copy, buf, n);
	copy[n] = '\0';
	sink()->write(syslog_priority(ovx_log_cur_msg_loglevel()), copy);
	return (ssize_t)ret;
}

} // namespace

extern "C" {

void ovx_log_set_syslog_sink(const struct ovx_log_syslog_sink *s)
{
	__atomic_store_n(&syslog_sink, s != nullptr ? s : &system_sink, __ATOMIC_RELEASE);
}

int ovx_eal_log_init(const char *identity, int facility)
{
	cookie_io_functions_t console_log_func = {};
	console_log_func.write = console_log_write;
	FILE *log_stream = fopencookie(nullptr, "w+", console_log_func);
	if (log_stream == nullptr)
		return -1;
	sink()->open(identity, LOG_NDELAY | LOG_PID, facility);
	eal_log_set_default(log_stream);
	return 0;
}

} // extern "C"
