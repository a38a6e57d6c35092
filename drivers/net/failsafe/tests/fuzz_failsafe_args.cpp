/*
 * The fail-safe device string: whatever the text, the probe either makes
 * the port with its sub-devices or refuses, and removing the device leaves
 * no port behind, hidden sub-devices included. Sub-devices are limited to
 * null ports and no exec(...) is run: the target must not start programs
 * or make interfaces. The runtime is started once, without hugepages.
 */
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzfs" + std::to_string(getpid());
	const char *argv[] = {"fuzz_failsafe_args", "--no-pci", "--no-huge", "-m", "128", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	return 0;
}

/* Only dev(net_null...) sub-devices, and no command. */
static bool harmless(const std::string &s)
{
	if (s.find("exec") != std::string::npos)
		return false;
	for (size_t at = s.find('('); at != std::string::npos; at = s.find('(', at + 1))
		if (s.compare(at + 1, 8, "net_null") != 0)
			return false;
	return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4200)
		return 0;
	std::string args(reinterpret_cast<const char *>(data), size);
	if (args.find('\0') != std::string::npos || !harmless(args))
		return 0;
	if (ovx_vdev_init("net_failsafe_fz", args.c_str()) == 0 && ovx_vdev_uninit("net_failsafe_fz") != 0)
		abort();
	for (const ovx_eth_dev &d : ovx_eth_devices)
		if (d.state != OVX_ETH_DEV_UNUSED)
			abort(); /* a port outlived its device */
	return 0;
}
