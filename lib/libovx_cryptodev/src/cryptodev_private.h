/* What the class's sources share: the refusal log line and the id check. */
#ifndef CRYPTODEV_PRIVATE_H
#define CRYPTODEV_PRIVATE_H

#include "ovx_cryptodev_pmd.h"
#include "ovx_log.h"

/* Every refusal names the reporting function and line. */
#define CDEV_LOG_ERR(fmt, ...)                                                                \
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_CRYPTODEV, "CRYPTODEV: %s() line %u: " fmt, __func__, \
		unsigned(__LINE__) __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::cryptodev {

/* The closing steps shared by ovx_cryptodev_close() and the release. */
int close_device(struct ovx_cryptodev *dev);
/* Number of registered drivers. */
unsigned driver_count();

} // namespace ovx::cryptodev

#endif /* CRYPTODEV_PRIVATE_H */
