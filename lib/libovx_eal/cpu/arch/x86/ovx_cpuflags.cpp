/*
 * x86-64 answers for the framework's (64-bit Arm) feature flags, from the
 * processor's identification words: CRC32 is the SSE4.2 CRC32 instruction,
 * PMULL carry-less multiplication, SHA1 and SHA2 the SHA extensions,
 * ATOMICS the 16-byte compare-and-swap. NEON, EVTSTRM and AARCH64 do not
 * exist here and read 0, so every user takes its portable path.
 */
#include <cpuid.h>

#include "eal_cpuflags.h"

using ovx::eal::eal_cpu_read_feature_words;
using ovx::eal::eal_cpu_required_flags;
using ovx::eal::eal_cpu_required_count;

namespace {
enum : uint32_t { REG_LEAF1_ECX = 0, REG_LEAF1_EDX = 1, REG_LEAF7_EBX = 2 };
}

extern "C" {

const struct ovx_cpu_feature_entry ovx_cpu_feature_table[OVX_CPUFLAG_NUMFLAGS] = {
	[OVX_CPUFLAG_FP] = {"FP", REG_LEAF1_EDX, 0},
	[OVX_CPUFLAG_NEON] = {"NEON", EAL_CPU_REG_NONE, 0},
	[OVX_CPUFLAG_EVTSTRM] = {"EVTSTRM", EAL_CPU_REG_NONE, 0},
	[OVX_CPUFLAG_AES] = {"AES", REG_LEAF1_ECX, 25},
	[OVX_CPUFLAG_PMULL] = {"PMULL", REG_LEAF1_ECX, 1},
	[OVX_CPUFLAG_SHA1] = {"SHA1", REG_LEAF7_EBX, 29},
	[OVX_CPUFLAG_SHA2] = {"SHA2", REG_LEAF7_EBX, 29},
	[OVX_CPUFLAG_CRC32] = {"CRC32", REG_LEAF1_ECX, 20},
	[OVX_CPUFLAG_ATOMICS] = {"ATOMICS", REG_LEAF1_ECX, 13},
	[OVX_CPUFLAG_AARCH64] = {"AARCH64", EAL_CPU_REG_NONE, 0},
};

} // extern "C"

namespace ovx::eal {

void eal_cpu_read_feature_words(struct eal_cpu_feature_words *words)
{
	*words = {};
	unsigned a, b, c, d;
	if (__get_cpuid(1, &a, &b, &c, &d)) {
		words->w[REG_LEAF1_ECX] = c;
		words->w[REG_LEAF1_EDX] = d;
	}
	if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
		words->w[REG_LEAF7_EBX] = b;
}

/* The build relies on no vector extension here; CRC32 is checked so the
 * start-up check runs the same way as on Arm. */
const enum ovx_cpu_flag eal_cpu_required_flags[] = {OVX_CPUFLAG_CRC32};

const unsigned eal_cpu_required_count = sizeof(eal_cpu_required_flags) / sizeof(eal_cpu_required_flags[0]);

} /* namespace ovx::eal */
