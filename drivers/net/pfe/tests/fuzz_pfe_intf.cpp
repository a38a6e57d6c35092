/*
 * "intf" device arguments as a user could write them, into the port's
 * argument parser: it gives a gem id from 0 to 255 or -EINVAL, never
 * anything else, whatever the string.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "pfe_ethdev.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	std::string args = "intf=";
	if (size > 0 && data[0] & 1)
		args.clear();
	args.append(reinterpret_cast<const char *>(data), size);
	args = args.c_str(); /* up to the first NUL, as a device argument */
	int id = -1;
	const int ret = ovx::pfe::pfe_parse_vdev_args(args.c_str(), &id);
	if (ret != 0 && ret != -EINVAL) {
		fprintf(stderr, "fuzz_pfe_intf: result %d\n", ret);
		abort();
	}
	if (ret == 0 && (id < -1 || id > 255)) {
		fprintf(stderr, "fuzz_pfe_intf: gem id %d accepted\n", id);
		abort();
	}
	return 0;
}
