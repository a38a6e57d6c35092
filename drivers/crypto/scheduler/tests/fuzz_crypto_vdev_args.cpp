/*
 * The device-argument texts of the null crypto device and the crypto
 * scheduler, as "--vdev" or a hot-plug request would hand them over:
 * whatever the text, the probe either makes its device or refuses, and
 * removing the device leaves no crypto device behind. The first byte picks
 * the driver. Texts that rename the device ("name=") are left out: such a
 * device cannot be removed under its virtual device's name by design. The
 * runtime is started once, without hugepages.
 */
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_eal.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzcrypto" + std::to_string(getpid());
	const char *argv[] = {"fuzz_crypto_vdev_args", "--no-pci", "--no-huge", "-m", "128", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	const char *name = (data[0] & 1) ? "crypto_scheduler_fz" : "crypto_null_fz";
	std::string args(reinterpret_cast<const char *>(data + 1), size - 1);
	if (args.find('\0') != std::string::npos || args.find("name") != std::string::npos)
		return 0;
	if (ovx_vdev_init(name, args.c_str()) == 0 && ovx_vdev_uninit(name) != 0)
		abort();
	if (ovx_cryptodev_count() != 0)
		abort(); /* a crypto device outlived its virtual device */
	return 0;
}
