/* Fatal stop and orderly exit. */
#include <stdarg.h>
#include <stdlib.h>

#include "ovx_debug.h"
#include "ovx_log.h"

extern "C" {

// Ends the process after logging the caller's message at critical level: a panic adds a stack dump
// and aborts, an exit returns the given code.
void __ovx_panic(const char *funcname, const char *format, ...)
{
	ovx_log(OVX_LOG_CRIT, OVX_LOGTYPE_EAL, "PANIC in %s():\n", funcname);
	va_list ap;
	va_start(ap, format);
	ovx_vlog(OVX_LOG_CRIT, OVX_LOGTYPE_EAL, format, ap);
	va_end(ap);
	ovx_dump_stack();
	abort();
}

void ovx_exit(int exit_code, const char *format, ...)
{
	// With code 0 the heading is left out, but the message is still logged.
	if (exit_code != 0)
		ovx_log(OVX_LOG_CRIT, OVX_LOGTYPE_EAL, "EAL: Error - exiting with code: %d\n  Cause: ", exit_code);
	va_list ap;
	va_start(ap, format);
	ovx_vlog(OVX_LOG_CRIT, OVX_LOGTYPE_EAL, format, ap);
	va_end(ap);
	exit(exit_code);
}

} // extern "C"
