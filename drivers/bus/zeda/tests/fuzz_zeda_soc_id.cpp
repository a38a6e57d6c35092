/*
 * The SoC identity text the bus probe and the port's firmware text read:
 * any bytes in "/sys/devices/soc0/soc_id" under a root of the target's
 * own. A version is taken only from "svr:" and hexadecimal digits that
 * fit 32 bits.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "ovx_bus_zeda.h"
#include "ovx_platform.h"

namespace {

std::string root, file;

/* The target's root goes with the process. */
void remove_root()
{
	remove(file.c_str());
	for (const char *d : {"/sys/devices/soc0", "/sys/devices", "/sys", ""})
		rmdir((root + d).c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	char dir[] = "/tmp/fuzz_zeda_soc_XXXXXX";
	if (mkdtemp(dir) == nullptr || ovx_platform_set_root(dir) != 0)
		abort();
	root = dir;
	for (const char *d : {"/sys", "/sys/devices", "/sys/devices/soc0"})
		mkdir((root + d).c_str(), 0755);
	file = root + "/sys/devices/soc0/soc_id";
	atexit(remove_root);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FILE *f = fopen(file.c_str(), "we");
	if (f == nullptr)
		return 0;
	fwrite(data, 1, size, f);
	fclose(f);
	uint32_t svr = 0xDEADBEEF;
	const int r = ovx_zeda_read_svr(&svr);
	if (r == 0 && (size < 5 || memcmp(data, "svr:", 4) != 0))
		abort();
	if (r != 0 && r != -EINVAL)
		abort();
	if (r != 0 && svr != 0xDEADBEEF)
		abort(); /* nothing written on failure */
	return 0;
}
