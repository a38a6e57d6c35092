/* Fatal stop, orderly exit with a message, and the stack dump. */
#ifndef OVX_DEBUG_H
#define OVX_DEBUG_H

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

/* Prints "PANIC in <function>():", the message and a backtrace, then
 * aborts. Use ovx_panic(), which supplies the function name. */
void __ovx_panic(const char *funcname, const char *format, ...)
	__ovx_format_printf(2, 3) __ovx_noreturn __attribute__((cold));
#define ovx_panic(...) __ovx_panic(__func__, __VA_ARGS__)

/* For a non-zero code prints "EAL: Error - exiting with code: <code>" and
 * "  Cause: " first; then the message; exits through exit(). */
void ovx_exit(int exit_code, const char *format, ...)
	__ovx_format_printf(2, 3) __ovx_noreturn;

/* Logs the calling thread's call stack, outermost frame first. */
void ovx_dump_stack(void);
void ovx_dump_registers(void);

OVX_EXTERN_C_END

#endif /* OVX_DEBUG_H */
