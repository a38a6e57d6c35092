/* The skeleton raw device through the class's list. */
#include "../skeleton_rawdev.h"
#include "test_raw_conformance.h"

namespace {

using ovx::raw_skeleton::skeleton_rawdev_conf;
using ovx::raw_skeleton::skeleton_rawdev_queue;

int configure(uint16_t id, uint16_t queues)
{
	skeleton_rawdev_conf conf{};
	conf.num_queues = queues;
	ovx_rawdev_info info{};
	info.dev_private = &conf;
	return ovx_rawdev_configure(id, &info);
}

int queue_setup(uint16_t id, uint16_t q)
{
	skeleton_rawdev_queue queue{};
	queue.depth = 8;
	return ovx_rawdev_queue_setup(id, q, &queue);
}

/* The device starts only with its firmware loaded, and a device whose
 * firmware stays loaded cannot be removed. */
int load(uint16_t id)
{
	static int image;
	return ovx_rawdev_firmware_load(id, &image);
}

int unload(uint16_t id)
{
	return ovx_rawdev_firmware_unload(id);
}

const ovx_test::raw_driver skeleton = {
	.max_queues = ovx::raw_skeleton::SKELETON_MAX_QUEUES,
	.configure = configure,
	.queue_setup = queue_setup,
	.before_start = load,
	.after_stop = unload,
	.no_stats = "the skeleton keeps no statistics",
};

} // namespace

OVX_RAW_CONFORMANCE(Skeleton, {"rawdev_skeleton", "", &skeleton});
