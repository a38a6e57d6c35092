/* The crypto scheduler over two null devices made in each process. */
#include <string>

#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "test_crypto_conformance.h"

namespace {

std::string make_slaves()
{
	for (const char *name : {"crypto_null_cs0", "crypto_null_cs1"}) {
		if (ovx_cryptodev_get_dev_id(name) < 0 && ovx_vdev_init(name, "") != 0)
			return std::string("cannot make the slave ") + name;
	}
	return "";
}

} // namespace

OVX_CRYPTO_CONFORMANCE(Scheduler, {"crypto_scheduler_conf", "slave=crypto_null_cs0,slave=crypto_null_cs1,mode=round-robin",
				   make_slaves});
