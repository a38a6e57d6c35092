/*
 * The processor layer's feature table. Each flag reads one bit of one of a
 * few feature words the processor layer collects (on 64-bit Arm: the
 * hardware-capability words and the platform word; elsewhere the
 * processor's own identification words).
 */
#ifndef EAL_CPUFLAGS_H
#define EAL_CPUFLAGS_H

#include <stdint.h>

#include "ovx_cpuflags.h"

extern "C" {

#define EAL_CPU_WORDS 4
/* Register index of a flag that this processor family never has. */
#define EAL_CPU_REG_NONE UINT32_MAX

struct ovx_cpu_feature_entry {
	const char *name;
	uint32_t reg; /* index into the feature words, or EAL_CPU_REG_NONE */
	uint32_t bit;
};

struct eal_cpu_feature_words {
	uint64_t w[EAL_CPU_WORDS];
};

/* Processor layer: the table (indexed by flag), the words, and the flags
 * the build relies on, in the order they are checked. */
extern const struct ovx_cpu_feature_entry ovx_cpu_feature_table[OVX_CPUFLAG_NUMFLAGS];

}

namespace ovx::eal {

void eal_cpu_read_feature_words(struct eal_cpu_feature_words *words);
extern const enum ovx_cpu_flag eal_cpu_required_flags[];
extern const unsigned eal_cpu_required_count;

/* Tests: answer every lookup from `words` (null goes back to the processor). */
void eal_cpu_feature_words_override(const struct eal_cpu_feature_words *words);

} /* namespace ovx::eal */

#endif
