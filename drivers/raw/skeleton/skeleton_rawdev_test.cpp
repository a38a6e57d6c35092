/*
 * The skeleton raw device's self-test suite: every class call against the
 * skeleton instance, with its totals in the log. Run at probe with
 * "selftest=1" and on demand through ovx_rawdev_selftest().
 */
#include <errno.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_malloc.h"
#include "ovx_rawdev.h"
#include "ovx_rawdev_pmd.h"
#include "skeleton_rawdev.h"

namespace ovx::raw_skeleton {

namespace {

// Exercises the skeleton driver by calling the raw class the way an application would, then
// reading the result back through a second class call. The entry point finds or creates the
// instance, stores its id in the shared test_dev_id and passes small int functions to a runner
// that tallies their outcomes. A test returns 0 or, through the assertion macro, -1. Some tests
// double as setup for others. The tests share one device and leave state on it, so their order
// matters.
constexpr const char TEST_DEV_NAME[] = "rawdev_skeleton";

/* The device under test: the skeleton instance, never a fixed id, which
 * may belong to another driver's device. */
uint16_t test_dev_id;

/* The suite's own lines carry no function prefix. */
#define SKELDEV_TEST_LOG(level, ...) \
	ovx_log(OVX_LOG_##level, uint32_t(skeleton_pmd_logtype), __VA_ARGS__)

// A failed check returns -1 from the enclosing function, so the macro fits only functions where
// that value means failure. Nothing after it runs, which is why tests that allocate memory free it
// before asserting on results.
#define TEST_ASSERT(cond, msg, ...)                                                                     \
	do {                                                                                            \
		if (!(cond)) {                                                                          \
			ovx_log(OVX_LOG_DEBUG, OVX_LOGTYPE_EAL, "EAL: Test assert %s line %d failed: " msg, \
				__func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__);                         \
			return -1;                                                                      \
		}                                                                                       \
	} while (0)

int test_rawdev_count(void)
{
	unsigned count = ovx_rawdev_count();
	TEST_ASSERT(count > 0, "Invalid rawdev count %u\n", count);
	return 0;
}

int test_rawdev_get_dev_id(void)
{
	int ret = int(ovx_rawdev_get_dev_id("invalid_rawdev_device"));
	TEST_ASSERT(ret != 0, "Expected <0 for invalid dev name ret=%d\n", ret);
	return 0;
}

// Any answer but -EINVAL passes for the real device, so a socket number of -1 is accepted.
// OVX_RAWDEV_MAX_DEVS is one past the highest id and must be refused.
int test_rawdev_socket_id(void)
{
	int socket_id = ovx_rawdev_socket_id(test_dev_id);
	TEST_ASSERT(socket_id != -EINVAL, "Failed to get socket_id %d\n", socket_id);
	socket_id = ovx_rawdev_socket_id(OVX_RAWDEV_MAX_DEVS);
	TEST_ASSERT(socket_id == -EINVAL, "Expected -EINVAL %d\n", socket_id);
	return 0;
}

int test_rawdev_info_get(void)
{
	int ret = ovx_rawdev_info_get(test_dev_id, nullptr);
	TEST_ASSERT(ret == -EINVAL, "Expected -EINVAL, %d\n", ret);
	skeleton_rawdev_conf conf{};
	ovx_rawdev_info info{};
	// The class passes this pointer on as an opaque one, so it must address the driver's own
	// record type.
	info.dev_private = &conf;
	ret = ovx_rawdev_info_get(test_dev_id, &info);
	TEST_ASSERT(ret == 0, "Failed to get raw dev info\n");
	return 0;
}

int test_rawdev_configure(void)
{
	int ret = ovx_rawdev_configure(test_dev_id, nullptr);
	TEST_ASSERT(ret == -EINVAL, "Null configure; Expected -EINVAL, got %d\n", ret);

	skeleton_rawdev_conf set{};
	set.num_queues = 1;
	// 3 differs from SKELETON_DEFAULT_CAPA, which is 7, so reading 3 back shows that the request
	// was stored.
	set.capabilities = 3;
	ovx_rawdev_info info{};
	info.dev_private = &set;
	ret = ovx_rawdev_configure(test_dev_id, &info);
	TEST_ASSERT(ret == 0, "Failed to configure rawdev (%d)\n", ret);

	// A separate zeroed record receives the answer, so the comparison below cannot succeed on
	// values left over from the request.
	skeleton_rawdev_conf get{};
	info.dev_private = &get;
	ret = ovx_rawdev_info_get(test_dev_id, &info);
	TEST_ASSERT(ret == 0, "Failed to obtain rawdev configuration (%d)\n", ret);
	TEST_ASSERT(get.num_queues == set.num_queues, "Configuration test failed; num_queues (%d)(%d)\n",
		    int(set.num_queues), int(get.num_queues));
	TEST_ASSERT(get.capabilities == set.capabilities, "Configuration test failed; capabilities\n");
	return 0;
}

/* The configured queue count, or -1. */
int configured_queues(void)
{
	skeleton_rawdev_conf get{};
	ovx_rawdev_info info{};
	info.dev_private = &get;
	if (ovx_rawdev_info_get(test_dev_id, &info) != 0)
		return -1;
	// The 16-bit count widens to int, so no count can be mistaken for the -1 of a failed query.
	return get.num_queues;
}

int test_rawdev_queue_default_conf_get(void)
{
	int nb = configured_queues();
	TEST_ASSERT(nb >= 0, "Failed to obtain rawdev configuration (%d)\n", nb);
	TEST_ASSERT(nb != 0, "Invalid number of queues (%d). Expected 1\n", nb);
	for (uint16_t i = 0; i < nb; i++) {
		// Zeroed for each queue: if the call wrote nothing, depth 0 would fail the check against
		// the default of 10.
		skeleton_rawdev_queue q{};
		ovx_rawdev_queue_conf_get(test_dev_id, i, &q);
		TEST_ASSERT(q.depth == SKELETON_QUEUE_DEF_DEPTH, "Invalid default depth of queue (%d)\n", int(q.depth));
		TEST_ASSERT(q.state == SKELETON_QUEUE_DETACH, "Invalid default state of queue (%d)\n", int(q.state));
	}
	return 0;
}

int test_rawdev_queue_setup(void)
{
	int nb = configured_queues();
	TEST_ASSERT(nb > 0, "Invalid number of queues (%d). Expected 1\n", nb);
	skeleton_rawdev_queue q{};
	q.state = SKELETON_QUEUE_ATTACH;
	// 15 lies between the default depth of 10 and the maximum of 25, so it is accepted and cannot
	// be confused with the default when read back.
	q.depth = 15;
	int ret = ovx_rawdev_queue_setup(test_dev_id, 0, &q);
	TEST_ASSERT(ret == 0, "Failed to setup queue (%d)\n", ret);
	skeleton_rawdev_queue got{};
	ret = ovx_rawdev_queue_conf_get(test_dev_id, 0, &got);
	TEST_ASSERT(ret == 0, "Failed to get queue config (%d)\n", ret);
	TEST_ASSERT(got.depth == q.depth, "Failed to set queue depth: Need(%d), has(%d)\n", int(q.depth),
		    int(got.depth));
	return 0;
}

// Runs with test_rawdev_queue_setup as its setup, so the queue enters attached at depth 15. Seeing
// depth 10 and the detached state afterwards therefore proves a reset.
int test_rawdev_queue_release(void)
{
	int ret = ovx_rawdev_queue_release(test_dev_id, 0);
	TEST_ASSERT(ret == 0, "Failed to release queue 0; (%d)\n", ret);
	skeleton_rawdev_queue got{};
	ovx_rawdev_queue_conf_get(test_dev_id, 0, &got);
	TEST_ASSERT(got.depth == SKELETON_QUEUE_DEF_DEPTH, "Release of Queue 0 failed; (depth)\n");
	TEST_ASSERT(got.state == SKELETON_QUEUE_DETACH, "Release of Queue 0 failed; (state)\n");
	return 0;
}

int test_rawdev_attr_set_get(void)
{
	int ret = ovx_rawdev_set_attr(test_dev_id, "Test1", 100);
	TEST_ASSERT(ret == 0, "Unable to set an attribute (Test1)\n");
	auto *dummy = static_cast<int *>(ovx_zmalloc("dummy_value", sizeof(int), 0));
	TEST_ASSERT(dummy != nullptr, "Unable to set an attribute (Test2)\n");
	*dummy = 200;
	// An attribute value is a plain 64-bit integer, so a pointer travels as its address and the
	// driver needs no knowledge of what it points to.
	ret = ovx_rawdev_set_attr(test_dev_id, "Test2", uint64_t(uintptr_t(dummy)));
	uint64_t v1 = 0, v2 = 0;
	int r1 = ovx_rawdev_get_attr(test_dev_id, "Test1", &v1);
	int r2 = ovx_rawdev_get_attr(test_dev_id, "Test2", &v2);
	// The memory is read only if the same address came back, and before it is freed. Otherwise -1
	// stands in and fails the check for 200.
	const int got = (r2 == 0 && v2 == uint64_t(uintptr_t(dummy))) ? *dummy : -1;
	ovx_free(dummy);
	TEST_ASSERT(ret == 0, "Unable to set an attribute (Test2)\n");
	TEST_ASSERT(r1 == 0 && v1 == 100, "Attribute (Test1) not set correctly (%lu)\n", (unsigned long)v1);
	TEST_ASSERT(got == 200, "Attribute (Test2) not set correctly (%lu)\n", (unsigned long)v2);
	return 0;
}

int device_state(void)
{
	skeleton_rawdev_conf get{};
	ovx_rawdev_info info{};
	info.dev_private = &get;
	ovx_rawdev_info_get(test_dev_id, &info);
	return int(get.device_state);
}

// Follows the order the driver demands: load firmware, start, stop, unload. Starting without
// firmware is refused, and firmware left loaded would block removal of the device.
int test_rawdev_start_stop(void)
{
	void *image = ovx_zmalloc("RAWDEV SKELETON", 40, 0);
	TEST_ASSERT(image != nullptr, "Failed to create firmware memory backing\n");
	int ret = ovx_rawdev_firmware_load(test_dev_id, image);
	// Freed before the result is checked, so a failed load does not leak it. This relies on the
	// driver not using the image after the load call returns.
	ovx_free(image);
	TEST_ASSERT(ret == 0, "Firmware loading failed (%d)\n", ret);
	ovx_rawdev_start(test_dev_id);
	int state = device_state();
	TEST_ASSERT(state == SKELETON_DEV_RUNNING, "Device start failed. State is (%d)\n", state);
	ovx_rawdev_stop(test_dev_id);
	state = device_state();
	TEST_ASSERT(state == SKELETON_DEV_STOPPED, "Device stop failed. State is (%d)\n", state);
	ret = ovx_rawdev_firmware_unload(test_dev_id);
	TEST_ASSERT(ret == 0, "Failed to unload firmware (%d)\n", ret);
	return 0;
}

int test_rawdev_enqdeq(void)
{
	auto *buf = static_cast<char *>(ovx_zmalloc("dummy_buffer", 18, 0));
	TEST_ASSERT(buf != nullptr, "Unable to enqueue buffers\n");
	// The text takes 16 bytes with its terminator and fits the 18 allocated.
	memcpy(buf, "rawdev_skeleton", sizeof("rawdev_skeleton"));
	ovx_rawdev_buf b{buf};
	ovx_rawdev_buf *bufs[1] = {&b};
	uint32_t queue_id = 0;
	int ret = ovx_rawdev_enqueue_buffers(test_dev_id, bufs, 1, &queue_id);
	ovx_rawdev_buf out{nullptr};
	// The slot now points to an empty record, so the dequeued address lands there and not in the
	// record that was enqueued.
	bufs[0] = &out;
	// Dequeues only after one buffer went in; the queue number is passed by address as the call's
	// context.
	int ret2 = ret == 1 ? ovx_rawdev_dequeue_buffers(test_dev_id, bufs, 1, &queue_id) : -1;
	ovx_free(buf);
	TEST_ASSERT(ret == 1, "Unable to enqueue buffers\n");
	TEST_ASSERT(ret2 == 1, "Unable to dequeue buffers\n");
	return 0;
}

struct totals {
	int total = 0, passed = 0, failed = 0, unsupported = 0;
};

// Each call adds one to the total and one to exactly one other counter. A negative setup result
// skips the test and counts it as unsupported, not failed.
void run_test(totals &t, const char *name, int (*setup)(void), int (*test)(void))
{
	t.total++;
	if (setup != nullptr && setup() < 0) {
		SKELDEV_TEST_LOG(INFO, "Error setting up test %s\n", name);
		t.unsupported++;
		return;
	}
	if (test() < 0) {
		SKELDEV_TEST_LOG(INFO, "%s Failed\n", name);
		t.failed++;
	} else {
		SKELDEV_TEST_LOG(DEBUG, "%s Passed\n", name);
		t.passed++;
	}
}

// Expects a local totals object named t at the point of use, and logs the test under its function
// name.
#define SKELDEV_TEST_RUN(setup, test) run_test(t, #test, setup, test)

} // namespace

int test_rawdev_skeldev(void)
{
	/* The suite removes at the end only a device it made itself: the
	 * device under test may be probing right now, or the user's own. */
	bool created = false;
	if (skeleton_instance_id() < 0) {
		SKELDEV_TEST_LOG(INFO, "\tNo existing rawdev; Creating 'skeldev_rawdev'\n");
		if (ovx_vdev_init(TEST_DEV_NAME, nullptr) == 0)
			created = true;
	}
	// Asked again because creation may have failed; past this point the id is known to be
	// non-negative and can be narrowed.
	if (skeleton_instance_id() < 0) {
		SKELETON_PMD_LOG(ERR, "No skeleton raw device to test\n");
		return -1;
	}
	test_dev_id = uint16_t(skeleton_instance_id());

	totals t;
	SKELDEV_TEST_RUN(nullptr, test_rawdev_count);
	SKELDEV_TEST_RUN(nullptr, test_rawdev_get_dev_id);
	SKELDEV_TEST_RUN(nullptr, test_rawdev_socket_id);
	SKELDEV_TEST_RUN(nullptr, test_rawdev_info_get);
	SKELDEV_TEST_RUN(nullptr, test_rawdev_configure);
	// Must come before the queue setup test, which leaves queue 0 at depth 15 where this one
	// expects 10.
	SKELDEV_TEST_RUN(test_rawdev_configure, test_rawdev_queue_default_conf_get);
	SKELDEV_TEST_RUN(test_rawdev_configure, test_rawdev_queue_setup);
	SKELDEV_TEST_RUN(test_rawdev_queue_setup, test_rawdev_queue_release);
	SKELDEV_TEST_RUN(nullptr, test_rawdev_attr_set_get);
	SKELDEV_TEST_RUN(nullptr, test_rawdev_start_stop);
	// The release test detached the queue, so it is set up again here.
	SKELDEV_TEST_RUN(test_rawdev_queue_setup, test_rawdev_enqdeq);

	/* The queue goes back to its default, so the suite can run again on
	 * the same device. */
	if (configured_queues() > 0)
		ovx_rawdev_queue_release(test_dev_id, 0);
	if (created)
		ovx_vdev_uninit(TEST_DEV_NAME);

	// raw_skeleton_test.cpp matches these four lines literally, spacing included, and expects a
	// total of 11, so adding a test or changing a label means updating it too.
	SKELDEV_TEST_LOG(INFO, "Total tests   : %d\n", t.total);
	SKELDEV_TEST_LOG(INFO, "Passed        : %d\n", t.passed);
	SKELDEV_TEST_LOG(INFO, "Failed        : %d\n", t.failed);
	SKELDEV_TEST_LOG(INFO, "Not supported : %d\n", t.unsupported);
	// Unsupported tests do not affect the result. Both setup functions also run as tests
	// themselves, so one that keeps failing still shows up as a failure.
	return t.failed != 0 ? -1 : 0;
}

} // namespace ovx::raw_skeleton
