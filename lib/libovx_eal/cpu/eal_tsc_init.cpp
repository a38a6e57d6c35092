/* Start-up of the cycle counter. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "eal_timer.h"
#include "ovx_cycles.h"
#include "ovx_log.h"

using ovx::eal::eal_tsc_freq_find;
using ovx::eal::eal_timer_check_cpuinfo;

extern "C" {

// Sets the frequency first, then checks the processor's flags. That check only logs, so start-up
// goes on and 0 is returned whatever it finds.
int ovx_eal_timer_init(void)
{
	eal_timer_source = EAL_TIMER_TSC;
	// On x86 the argument is 0, so this call measures and blocks for about 100 ms.
	eal_tsc_freq_find(ovx_arch_counter_freq());
	eal_timer_check_cpuinfo("/proc/cpuinfo");
	return 0;
}

} // extern "C"

namespace ovx::eal {

void eal_timer_check_cpuinfo(const char *path)
{
	FILE *f = fopen(path, "r");
	if (f == nullptr) {
		ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_EAL, "EAL: WARNING: Unable to open /proc/cpuinfo\n");
		return;
	}
	/* Whole lines: a processor's flag list is longer than any small buffer. */
	char *line = nullptr;
	// getline() allocates and grows one buffer and reuses it for each line, so a single free()
	// after the loop is enough.
	size_t cap = 0;
	while (getline(&line, &cap, f) != -1) {
		if (strncmp(line, "flags", 5) != 0)
			continue;
		bool constant = strstr(line, "constant_tsc") != nullptr;
		bool nonstop = strstr(line, "nonstop_tsc") != nullptr;
		if (!constant || !nonstop)
			ovx_log(OVX_LOG_WARNING, OVX_LOGTYPE_EAL,
				"EAL: WARNING: cpu flags constant_tsc=%s nonstop_tsc=%s -> using unreliable clock cycles !\n",
				constant ? "yes" : "no", nonstop ? "yes" : "no");
		// The first "flags" line stands for all processors. A file without such a line gives no
		// warning.
		break;
	}
	free(line);
	fclose(f);
}

} /* namespace ovx::eal */
