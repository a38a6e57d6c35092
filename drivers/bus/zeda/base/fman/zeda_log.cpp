/* Registers the zeda log types before the bus and its layers log:
 * "bus.zeda", "mempool.zeda", "pmd.net.zeda" and "pmd.event.zeda". */
#include "zeda_log.h"

#include "ovx_init_prio.h"

int zeda_logtype_bus;
int zeda_logtype_mempool;
int zeda_logtype_pmd;
int zeda_logtype_eventdev;

namespace {

void register_type(const char *name, int *type)
{
	const int t = ovx_log_register(name);
	if (t >= 0) {
		*type = t;
		ovx_log_set_level(static_cast<uint32_t>(t), OVX_LOG_NOTICE);
	}
}

} // namespace

OVX_INIT_PRIO(zeda_init_log, OVX_PRIO_LOG + 1)
{
	register_type("bus.zeda", &zeda_logtype_bus);
	register_type("mempool.zeda", &zeda_logtype_mempool);
	register_type("pmd.net.zeda", &zeda_logtype_pmd);
	register_type("pmd.event.zeda", &zeda_logtype_eventdev);
}
