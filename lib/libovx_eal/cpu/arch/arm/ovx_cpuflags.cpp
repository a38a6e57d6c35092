/*
 * 64-bit Arm features from the auxiliary vector the kernel hands every
 * process. getauxval() reads the process's own copy: it works without /proc
 * and under user-mode emulation, and cannot fail.
 */
#include <string.h>
#include <sys/auxv.h>

#include "eal_cpuflags.h"

using ovx::eal::eal_cpu_read_feature_words;
using ovx::eal::eal_cpu_required_flags;
using ovx::eal::eal_cpu_required_count;

namespace {
enum : uint32_t { REG_HWCAP = 0, REG_HWCAP2 = 1, REG_PLATFORM = 2 };
}

extern "C" {

const struct ovx_cpu_feature_entry ovx_cpu_feature_table[OVX_CPUFLAG_NUMFLAGS] = {
	[OVX_CPUFLAG_FP] = {"FP", REG_HWCAP, 0},
	[OVX_CPUFLAG_NEON] = {"NEON", REG_HWCAP, 1},
	[OVX_CPUFLAG_EVTSTRM] = {"EVTSTRM", REG_HWCAP, 2},
	[OVX_CPUFLAG_AES] = {"AES", REG_HWCAP, 3},
	[OVX_CPUFLAG_PMULL] = {"PMULL", REG_HWCAP, 4},
	[OVX_CPUFLAG_SHA1] = {"SHA1", REG_HWCAP, 5},
	[OVX_CPUFLAG_SHA2] = {"SHA2", REG_HWCAP, 6},
	[OVX_CPUFLAG_CRC32] = {"CRC32", REG_HWCAP, 7},
	[OVX_CPUFLAG_ATOMICS] = {"ATOMICS", REG_HWCAP, 8},
	[OVX_CPUFLAG_AARCH64] = {"AARCH64", REG_PLATFORM, 0},
};

} // extern "C"

namespace ovx::eal {

void eal_cpu_read_feature_words(struct eal_cpu_feature_words *words)
{
	*words = {};
	words->w[REG_HWCAP] = getauxval(AT_HWCAP);
	words->w[REG_HWCAP2] = getauxval(AT_HWCAP2);
	const char *platform = reinterpret_cast<const char *>(getauxval(AT_PLATFORM));
	words->w[REG_PLATFORM] = (platform != nullptr && strcmp(platform, "aarch64") == 0) ? 1 : 0;
}

const enum ovx_cpu_flag eal_cpu_required_flags[] = {OVX_CPUFLAG_NEON, OVX_CPUFLAG_CRC32};

const unsigned eal_cpu_required_count = sizeof(eal_cpu_required_flags) / sizeof(eal_cpu_required_flags[0]);

} /* namespace ovx::eal */
