/* The framework's per-thread error number and error texts. */
#ifndef OVX_ERRNO_H
#define OVX_ERRNO_H

#include <stdint.h>

#include "ovx_common.h"
#include "ovx_per_lcore.h"

OVX_EXTERN_C_BEGIN

/* The calling thread's error number (like errno): set by calls that return
 * a null pointer. Use it through ovx_errno. */
OVX_DECLARE_PER_LCORE(int32_t, _ovx_errno);
#define ovx_errno per_lcore__ovx_errno

/* The framework's own error numbers, above the system's. */
enum {
	OVX_MIN_ERRNO = 1000,
	E_OVX_SECONDARY, /* 1001 "Invalid call in secondary process" */
	E_OVX_NO_CONFIG, /* 1002 "Missing ovx_config structure" */
	OVX_MAX_ERRNO
};

/* Text for an error number; may point at a per-thread buffer that the
 * next call on the same thread overwrites. */
const char *ovx_strerror(int errnum);

OVX_EXTERN_C_END

#endif /* OVX_ERRNO_H */
