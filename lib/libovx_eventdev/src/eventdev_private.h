/* What the class's sources share: the refusal log line and the id check. */
#ifndef EVENTDEV_PRIVATE_H
#define EVENTDEV_PRIVATE_H

#include "ovx_eventdev_pmd.h"
#include "ovx_log.h"

/* Every refusal names the reporting function and line. */
#define EVENTDEV_LOG(fmt, ...)                                                              \
	ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EVENTDEV, "EVENTDEV: %s() line %u: " fmt, __func__, \
		unsigned(__LINE__) __VA_OPT__(, ) __VA_ARGS__)

#define EVENTDEV_VALID_OR_RET(dev_id, retval)                        \
	do {                                                         \
		if (!ovx_event_pmd_is_valid_dev(dev_id)) {           \
			EVENTDEV_LOG("Invalid dev_id=%d\n\n", int(dev_id)); \
			return retval;                               \
		}                                                    \
	} while (0)

namespace ovx::eventdev {

constexpr uint16_t unlinked = OVX_EVENT_QUEUE_SERVICE_PRIORITY_INVALID;
constexpr unsigned max_queues = OVX_EVENT_MAX_QUEUES_PER_DEV;

} // namespace ovx::eventdev

#endif /* EVENTDEV_PRIVATE_H */
