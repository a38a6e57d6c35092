/* Feature lookup by flag and the start-up check of the build's needs. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "eal_cpuflags.h"

using ovx::eal::eal_cpu_read_feature_words;
using ovx::eal::eal_cpu_required_flags;
using ovx::eal::eal_cpu_required_count;
using ovx::eal::eal_cpu_feature_words_override;

namespace {
// When this is set, ovx_cpu_get_flag_enabled() answers from it, and so does the start-up check
// built on that lookup. Only the pointer is kept, so the record must stay alive until another call
// replaces it.
const eal_cpu_feature_words *override_words;
}

namespace ovx::eal {

void eal_cpu_feature_words_override(const struct eal_cpu_feature_words *words)
{
	override_words = words;
}

} /* namespace ovx::eal */

extern "C" {

int ovx_cpu_get_flag_enabled(enum ovx_cpu_flag feature)
{
	// The cast turns a negative value into a huge one, so a single comparison guards both ends of
	// the table.
	if ((unsigned)feature >= OVX_CPUFLAG_NUMFLAGS)
		return -ENOENT;
	const ovx_cpu_feature_entry &e = ovx_cpu_feature_table[feature];
	// A flag this processor family lacks reads as absent, not as an error. The second test keeps
	// the index inside w[].
	if (e.reg == EAL_CPU_REG_NONE || e.reg >= EAL_CPU_WORDS)
		return 0;
	/* Read afresh each time: the words are cheap to get and never fail. */
	eal_cpu_feature_words words;
	if (override_words != nullptr)
		words = *override_words;
	else
		eal_cpu_read_feature_words(&words);
	// With bit 7, a word of 0x82 shifts down to 1 and the flag reads 1; a word of 0x02 gives 0.
	return (int)((words.w[e.reg] >> e.bit) & 1);
}

const char *ovx_cpu_get_flag_name(enum ovx_cpu_flag feature)
{
	if ((unsigned)feature >= OVX_CPUFLAG_NUMFLAGS)
		return nullptr;
	return ovx_cpu_feature_table[feature].name;
}

int ovx_cpu_is_supported(void)
{
	for (unsigned i = 0; i < eal_cpu_required_count; i++) {
		enum ovx_cpu_flag flag = eal_cpu_required_flags[i];
		int ret = ovx_cpu_get_flag_enabled(flag);
		// A negative result means the lookup itself failed, while 0 means the flag is missing.
		// Either one ends the check as unsupported.
		if (ret < 0) {
			fprintf(stderr, "ERROR: CPU feature flag lookup failed with error %d\n", ret);
			return 0;
		}
		if (ret == 0) {
			fprintf(stderr,
				"ERROR: This system does not support \"%s\".\n"
				"Please check that OVX_MACHINE is set correctly.\n",
				ovx_cpu_get_flag_name(flag));
			return 0;
		}
	}
	return 1;
}

void ovx_cpu_check_supported(void)
{
	if (!ovx_cpu_is_supported())
		exit(1);
}

} // extern "C"
