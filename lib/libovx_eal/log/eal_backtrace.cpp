/* Call stack dump. */
#include <execinfo.h>
#include <stdlib.h>

#include "ovx_debug.h"
#include "ovx_log.h"

namespace {
constexpr int BACKTRACE_SIZE = 256;
}

extern "C" {

void ovx_dump_stack(void)
{
	void *func[BACKTRACE_SIZE];
	int size = backtrace(func, BACKTRACE_SIZE);
	char **symb = backtrace_symbols(func, size);
	if (symb == nullptr)
		return;
	/* Outermost frame first, numbered down to the innermost, 1. */
	for (int i = size; i > 0; i--)
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "%d: [%s]\n", i, symb[i - 1]);
	free(symb);
}

void ovx_dump_registers(void) {}

} // extern "C"
