/* Registers "bus.zeda" before the bus and its hardware layers log. */
#include "zeda_log.h"

#include "ovx_init_prio.h"

int zeda_logtype_bus;

OVX_INIT_PRIO(zeda_init_log, OVX_PRIO_LOG + 1)
{
	const int type = ovx_log_register("bus.zeda");
	if (type >= 0) {
		zeda_logtype_bus = type;
		ovx_log_set_level(static_cast<uint32_t>(type), OVX_LOG_NOTICE);
	}
}
