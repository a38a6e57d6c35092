/*
 * Processor features. The flag numbers and names are those of 64-bit Arm on
 * every processor; elsewhere each flag reads the nearest equivalent
 * (CRC32 means the CRC32 instruction; a flag with no equivalent reads 0).
 */
#ifndef OVX_CPUFLAGS_H
#define OVX_CPUFLAGS_H

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

enum ovx_cpu_flag {
	OVX_CPUFLAG_FP = 0,
	OVX_CPUFLAG_NEON,
	OVX_CPUFLAG_EVTSTRM,
	OVX_CPUFLAG_AES,
	OVX_CPUFLAG_PMULL,
	OVX_CPUFLAG_SHA1,
	OVX_CPUFLAG_SHA2,
	OVX_CPUFLAG_CRC32,
	OVX_CPUFLAG_ATOMICS,
	OVX_CPUFLAG_AARCH64,
	OVX_CPUFLAG_NUMFLAGS /* not a flag */
};
typedef enum ovx_cpu_flag ovx_cpu_flag_t;

/* 1 present, 0 absent, -ENOENT for an unknown flag. */
int ovx_cpu_get_flag_enabled(enum ovx_cpu_flag feature);
/* The flag's name, or null for an unknown flag. */
const char *ovx_cpu_get_flag_name(enum ovx_cpu_flag feature);

/* 1 when every feature the build requires is present; otherwise prints why
 * on standard error and returns 0 (start-up's first step). */
int ovx_cpu_is_supported(void);
/* The same check; ends the process with exit code 1 on failure. */
void ovx_cpu_check_supported(void);

OVX_EXTERN_C_END

#endif /* OVX_CPUFLAGS_H */
