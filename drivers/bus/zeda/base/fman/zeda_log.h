/* The zeda bus's log type ("bus.zeda") for its hardware layers. */
#ifndef ZEDA_LOG_H
#define ZEDA_LOG_H

#include <stdint.h>

#include "ovx_log.h"

extern int zeda_logtype_bus;
extern int zeda_logtype_mempool;
extern int zeda_logtype_pmd;
extern int zeda_logtype_eventdev;

#define ZEDA_LOG(level, ...) \
	ovx_log(OVX_LOG_##level, static_cast<uint32_t>(zeda_logtype_bus), "zeda: " __VA_ARGS__)

#endif /* ZEDA_LOG_H */
