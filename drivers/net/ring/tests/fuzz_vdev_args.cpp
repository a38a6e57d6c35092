/*
 * The device-argument texts of the ring and null ports, as "--vdev" or a
 * hot-plug request would hand them over: whatever the text, the probe
 * either makes its ports or refuses, and removing the device leaves no
 * port behind. The first byte picks the driver. The runtime is started
 * once, without hugepages.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzvdev" + std::to_string(getpid());
	const char *argv[] = {"fuzz_vdev_args", "--no-pci", "--no-huge", "-m", "128", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	const char *name = (data[0] & 1) ? "net_ring_fz" : "net_null_fz";
	std::string args(reinterpret_cast<const char *>(data + 1), size - 1);
	if (args.find('\0') != std::string::npos)
		return 0; /* a C text ends there anyway */
	if (ovx_vdev_init(name, args.c_str()) == 0 && ovx_vdev_uninit(name) != 0)
		abort();
	if (ovx_eth_dev_count() != 0)
		abort(); /* a port outlived its device */
	return 0;
}
