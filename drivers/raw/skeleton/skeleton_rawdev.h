/*
 * The skeleton raw device's records: its private data and the objects it
 * exchanges through the raw class's opaque pointers.
 */
#ifndef SKELETON_RAWDEV_H
#define SKELETON_RAWDEV_H

#include <stdint.h>

#include "ovx_log.h"

namespace ovx::raw_skeleton {

constexpr uint16_t SKELETON_MAX_QUEUES = 1;
constexpr uint32_t SKELETON_QUEUE_DEF_DEPTH = 10;
constexpr uint32_t SKELETON_QUEUE_MAX_DEPTH = 25;
constexpr unsigned SKELETON_MAX_ATTRIBUTES = 10;
constexpr unsigned SKELETON_ATTRIBUTE_NAME_MAX = 20;
constexpr uint16_t SKELETON_DEVICE_ID = 0x0001;
constexpr uint16_t SKELETON_VENDOR_ID = 0x0010;
constexpr uint16_t SKELETON_DEFAULT_CAPA = 7;
constexpr uint8_t SKELETON_MAJOR_VER = 1;
constexpr uint8_t SKELETON_MINOR_VER = 0;
constexpr uint8_t SKELETON_SUB_VER = 0;
/* What the class allocates for the private record. */
constexpr size_t SKELETON_PRIVATE_SIZE = 200;

enum skeleton_device_state : uint32_t { SKELETON_DEV_RUNNING = 0, SKELETON_DEV_STOPPED = 1 };
enum skeleton_firmware_state : uint32_t { SKELETON_FW_READY = 0, SKELETON_FW_LOADED = 1 };
enum skeleton_queue_state : uint8_t { SKELETON_QUEUE_DETACH = 0, SKELETON_QUEUE_ATTACH = 1 };

struct skeleton_firmware_version_info {
	uint8_t major;
	uint8_t minor;
	uint8_t subrel;
};

struct skeleton_firmware {
	skeleton_firmware_version_info firmware_version;
	skeleton_firmware_state firmware_state;
};

/* Also the queue configuration exchanged with the class. */
struct skeleton_rawdev_queue {
	uint8_t state;
	uint32_t depth;
};

struct skeleton_rawdev_attributes {
	char *name; /* copied with the standard allocator */
	uint64_t value;
};

struct skeleton_rawdev {
	uint16_t device_id;
	uint16_t vendor_id;
	uint16_t num_queues;
	uint16_t capabilities;
	skeleton_device_state device_state;
	skeleton_firmware fw;
	skeleton_rawdev_queue queues[SKELETON_MAX_QUEUES];
	skeleton_rawdev_attributes attr[SKELETON_MAX_ATTRIBUTES];
	struct ovx_device *device;
};
static_assert(sizeof(skeleton_rawdev) <= SKELETON_PRIVATE_SIZE, "fits the private data");

/* Configuration and information: the driver-private object of ovx_rawdev_info. */
struct skeleton_rawdev_conf {
	uint16_t num_queues;
	uint32_t capabilities;
	skeleton_device_state device_state;
	skeleton_firmware_state firmware_state;
};

/* The log type "rawdev.skeleton". */
extern int skeleton_pmd_logtype;

/* The self-test suite; 0 when every test passed. */
int test_rawdev_skeldev(void);
/* The raw device the suite runs against: the skeleton instance, or -1. */
int skeleton_instance_id(void);

} // namespace ovx::raw_skeleton

#define SKELETON_PMD_LOG(level, fmt, ...)                                                          \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::raw_skeleton::skeleton_pmd_logtype), "%s(): " fmt, \
		__func__ __VA_OPT__(, ) __VA_ARGS__)

#endif /* SKELETON_RAWDEV_H */
