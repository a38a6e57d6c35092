/*
 * The skeleton raw device: a simulated device (stopped or running, firmware
 * ready or loaded) with one queue whose buffers are a table of pointers, a
 * table of named attributes and a self-test suite. One instance at a time.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_kvargs.h"
#include "ovx_lcore.h"
#include "ovx_pmd_info.h"
#include "ovx_rawdev.h"
#include "ovx_rawdev_pmd.h"
#include "skeleton_rawdev.h"

namespace ovx::raw_skeleton {

// Simulates a raw device in plain memory, so that the rawdev interface can be exercised without
// hardware. Probing the virtual device parses its arguments, creates the rawdev with an operations
// table, and runs the self-test if asked. Use then follows an order: load firmware before
// starting, configure a queue count before setting up queues, and stop before closing. The device
// state, firmware state, queues and attributes live in the private data, while the buffer table,
// the instance mark and the instance id are process-wide.
int skeleton_pmd_logtype = -1;

namespace {

constexpr const char SKELETON_SELFTEST_ARG[] = "selftest";
// The list of accepted argument keys for ovx_kvargs_parse(), ended by a null pointer.
const char *const valid_args[] = {SKELETON_SELFTEST_ARG, nullptr};

/* One table per queue, process-wide: every instance shares it. */
void *queue_buf[SKELETON_MAX_QUEUES][SKELETON_QUEUE_MAX_DEPTH];

// Set by probe and cleared by a successful remove; while it is set, another probe is refused.
bool skeldev_init_once;
// The rawdev id of the current instance, or -1 when there is none.
int instance_id = -1;

OVX_INIT(skeleton_pmd_init_log)
{
	skeleton_pmd_logtype = ovx_log_register("rawdev.skeleton");
	// A failed registration leaves a negative type, which must not reach the cast to unsigned.
	if (skeleton_pmd_logtype >= 0)
		ovx_log_set_level(uint32_t(skeleton_pmd_logtype), OVX_LOG_INFO);
}

skeleton_rawdev *skeleton_rawdev_get_priv(const ovx_rawdev *dev)
{
	return static_cast<skeleton_rawdev *>(dev->dev_private);
}

// Clears the full row whatever depth the queue has. The pointers are only forgotten, not freed:
// the buffers belong to whoever enqueued them. The queue_id must be below SKELETON_MAX_QUEUES.
void clear_queue_bufs(unsigned queue_id)
{
	for (void *&b : queue_buf[queue_id])
		b = nullptr;
}

void reset_queue(skeleton_rawdev *skeldev, unsigned queue_id)
{
	skeldev->queues[queue_id].state = SKELETON_QUEUE_DETACH;
	skeldev->queues[queue_id].depth = SKELETON_QUEUE_DEF_DEPTH;
}

// The names are copies made by skeleton_rawdev_set_attr(), so they are released here. Setting the
// name to null matters as much as the free: it is what marks an entry as unused, and it keeps a
// second close from freeing the copy twice.
void free_attributes(skeleton_rawdev *skeldev)
{
	for (skeleton_rawdev_attributes &a : skeldev->attr) {
		free(a.name);
		a.name = nullptr;
		a.value = 0;
	}
}

void skeleton_rawdev_info_get(ovx_rawdev *dev, ovx_rawdev_obj_t dev_info)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr || dev_info == nullptr) {
		SKELETON_PMD_LOG(ERR, "Invalid request\n");
		return;
	}
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	auto *conf = static_cast<skeleton_rawdev_conf *>(dev_info);
	conf->num_queues = skeldev->num_queues;
	conf->capabilities = skeldev->capabilities;
	conf->device_state = skeldev->device_state;
	conf->firmware_state = skeldev->fw.firmware_state;
}

int skeleton_rawdev_configure(const ovx_rawdev *dev, ovx_rawdev_obj_t config)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr)
		return -EINVAL;
	if (config == nullptr) {
		SKELETON_PMD_LOG(ERR, "Invalid configuration\n");
		return -EINVAL;
	}
	auto *conf = static_cast<const skeleton_rawdev_conf *>(config);
	// This limit keeps later queue ids inside the queue arrays, since setup and release check ids
	// against num_queues only.
	if (conf->num_queues > SKELETON_MAX_QUEUES)
		return -EINVAL;
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	skeldev->num_queues = conf->num_queues;
	skeldev->capabilities = uint16_t(conf->capabilities);
	return 0;
}

int skeleton_rawdev_start(ovx_rawdev *dev)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr)
		return -EINVAL;
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	// Both conditions must hold, so starting a device that is already running fails with -EINVAL,
	// as does starting one without loaded firmware.
	if (skeldev->fw.firmware_state == SKELETON_FW_LOADED && skeldev->device_state == SKELETON_DEV_STOPPED) {
		skeldev->device_state = SKELETON_DEV_RUNNING;
		return 0;
	}
	SKELETON_PMD_LOG(ERR, "Device not ready for starting\n");
	return -EINVAL;
}

// Leaves the firmware state alone, so a stopped device can be started again without another load.
void skeleton_rawdev_stop(ovx_rawdev *dev)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev != nullptr)
		skeleton_rawdev_get_priv(dev)->device_state = SKELETON_DEV_STOPPED;
}

/*
 * A stopped device closes whatever its firmware state: refusing one whose
 * firmware was never loaded would leave it impossible to release.
 */
int skeleton_rawdev_close(ovx_rawdev *dev)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr)
		return -EINVAL;
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	if (skeldev->device_state == SKELETON_DEV_RUNNING) {
		SKELETON_PMD_LOG(ERR, "Cannot close running device\n");
		return -EINVAL;
	}
	// Goes through all possible queues and not just the configured ones, because buffers can be
	// enqueued to any queue below SKELETON_MAX_QUEUES.
	for (unsigned i = 0; i < SKELETON_MAX_QUEUES; i++) {
		reset_queue(skeldev, i);
		clear_queue_bufs(i);
	}
	free_attributes(skeldev);
	skeldev->fw.firmware_state = SKELETON_FW_READY;
	return 0;
}

int skeleton_rawdev_reset(ovx_rawdev *dev)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr)
		return -EINVAL;
	SKELETON_PMD_LOG(DEBUG, "Resetting device\n");
	// Only the firmware state goes back; device_state, queues and attributes are kept. A later
	// start needs a new firmware load.
	skeleton_rawdev_get_priv(dev)->fw.firmware_state = SKELETON_FW_READY;
	return 0;
}

// Hands out the queue's present settings, which are the detached state and default depth until a
// setup changes them. Bad arguments leave queue_conf untouched, and the caller is not told.
void skeleton_rawdev_queue_def_conf(ovx_rawdev *dev, uint16_t queue_id, ovx_rawdev_obj_t queue_conf)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr || queue_conf == nullptr || queue_id >= SKELETON_MAX_QUEUES)
		return;
	*static_cast<skeleton_rawdev_queue *>(queue_conf) = skeleton_rawdev_get_priv(dev)->queues[queue_id];
}

int skeleton_rawdev_queue_setup(ovx_rawdev *dev, uint16_t queue_id, ovx_rawdev_obj_t queue_conf)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr || queue_conf == nullptr)
		return -EINVAL;
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	auto *q = static_cast<const skeleton_rawdev_queue *>(queue_conf);
	/* The new depth is what must fit the queue's table of buffers. */
	if (queue_id < skeldev->num_queues && q->depth <= SKELETON_QUEUE_MAX_DEPTH) {
		// The bound is num_queues, which is 0 after creation, so setup fails until the device has
		// been configured. With num_queues 1, queue 0 is accepted and queue 1 refused.
		skeldev->queues[queue_id] = *q;
		// A newly set up queue starts empty, so pointers from its earlier use cannot be dequeued.
		clear_queue_bufs(queue_id);
		return 0;
	}
	SKELETON_PMD_LOG(ERR, "Invalid queue configuration\n");
	return -EINVAL;
}

int skeleton_rawdev_queue_release(ovx_rawdev *dev, uint16_t queue_id)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr)
		return -EINVAL;
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	if (queue_id < skeldev->num_queues) {
		reset_queue(skeldev, queue_id);
		clear_queue_bufs(queue_id);
		return 0;
	}
	SKELETON_PMD_LOG(ERR, "Invalid queue configuration\n");
	return -EINVAL;
}

/* The queue a context names, or -EINVAL. */
int context_queue(ovx_rawdev_obj_t context)
{
	if (context == nullptr)
		return -EINVAL;
	// The context points to a 32-bit queue number. It is compared while still unsigned, so
	// 0xFFFFFFFF is refused and does not turn into -1.
	uint32_t q = *static_cast<const uint32_t *>(context);
	return q < SKELETON_MAX_QUEUES ? int(q) : -EINVAL;
}

/*
 * Moves buffer addresses between the records and the context's queue
 * table, from entry 0: at most one table per call. The number moved.
 */
template <bool in>
int move_bufs(ovx_rawdev_buf **buffers, unsigned int count, ovx_rawdev_obj_t context)
{
	int q = context_queue(context);
	// A null buffers array is accepted when count is 0, and the call then returns 0.
	if (q < 0 || (buffers == nullptr && count != 0))
		return -EINVAL;
	// Every call begins again at entry 0. After enqueuing 3 buffers, enqueuing 1 more replaces
	// entry 0 and leaves entries 1 and 2 in place. Dequeuing copies the pointers out without
	// clearing them.
	const unsigned n = count < SKELETON_QUEUE_MAX_DEPTH ? count : SKELETON_QUEUE_MAX_DEPTH;
	for (unsigned i = 0; i < n; i++) {
		if constexpr (in)
			queue_buf[q][i] = buffers[i]->buf_addr;
		else
			buffers[i]->buf_addr = queue_buf[q][i];
	}
	return int(n);
}

int skeleton_rawdev_enqueue_bufs(ovx_rawdev *, ovx_rawdev_buf **buffers, unsigned int count,
				 ovx_rawdev_obj_t context)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	return move_bufs<true>(buffers, count, context);
}

int skeleton_rawdev_dequeue_bufs(ovx_rawdev *, ovx_rawdev_buf **buffers, unsigned int count,
				 ovx_rawdev_obj_t context)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	return move_bufs<false>(buffers, count, context);
}

int skeleton_rawdev_dump(ovx_rawdev *, FILE *)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	return 0;
}

// Skips unused entries and compares at most SKELETON_ATTRIBUTE_NAME_MAX characters, so names that
// agree that far count as the same attribute. An unknown name gives -EINVAL and leaves attr_value
// unwritten.
int skeleton_rawdev_get_attr(ovx_rawdev *dev, const char *attr_name, uint64_t *attr_value)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr || attr_name == nullptr || attr_value == nullptr) {
		SKELETON_PMD_LOG(ERR, "Invalid arguments for getting attributes\n");
		return -EINVAL;
	}
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	for (const skeleton_rawdev_attributes &a : skeldev->attr) {
		if (a.name == nullptr)
			continue;
		if (strncmp(a.name, attr_name, SKELETON_ATTRIBUTE_NAME_MAX) == 0) {
			*attr_value = a.value;
			SKELETON_PMD_LOG(DEBUG, "Attribute (%s) Value (%lu)\n", attr_name, (unsigned long)a.value);
			return 0;
		}
	}
	return -EINVAL;
}

// Updates an attribute or adds it in one pass. Entries fill from the front and are only ever
// released all together, so the first unused entry proves that the name is not stored further on.
int skeleton_rawdev_set_attr(ovx_rawdev *dev, const char *attr_name, const uint64_t attr_value)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (dev == nullptr || attr_name == nullptr) {
		SKELETON_PMD_LOG(ERR, "Invalid arguments for setting attributes\n");
		return -EINVAL;
	}
	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(dev);
	for (unsigned i = 0; i < SKELETON_MAX_ATTRIBUTES; i++) {
		skeleton_rawdev_attributes &a = skeldev->attr[i];
		if (a.name == nullptr) {
			/* The last entry is never filled. */
			if (i >= SKELETON_MAX_ATTRIBUTES - 1)
				return -EINVAL;
			// The table keeps its own copy, so the caller's string may go away afterwards.
			// free_attributes() releases it.
			a.name = strdup(attr_name);
			if (a.name == nullptr)
				return -ENOMEM;
			// Written only once the name is in place; when the copy fails the entry stays unused.
			a.value = attr_value;
			return 0;
		}
		if (strncmp(a.name, attr_name, SKELETON_ATTRIBUTE_NAME_MAX) == 0) {
			a.value = attr_value;
			return 0;
		}
	}
	return -EINVAL;
}

int skeleton_rawdev_firmware_status_get(ovx_rawdev *dev, ovx_rawdev_obj_t status_info)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	// A null status_info is accepted and still returns 0, unlike the version query below, which
	// refuses it.
	if (status_info != nullptr)
		*static_cast<uint32_t *>(status_info) = skeleton_rawdev_get_priv(dev)->fw.firmware_state;
	return 0;
}

int skeleton_rawdev_firmware_version_get(ovx_rawdev *dev, ovx_rawdev_obj_t version_info)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (version_info == nullptr)
		return -EINVAL;
	*static_cast<skeleton_firmware_version_info *>(version_info) =
		skeleton_rawdev_get_priv(dev)->fw.firmware_version;
	return 0;
}

// Simulated: the buffer must not be null, but its contents are not read. Loading is what makes
// skeleton_rawdev_start() possible.
int skeleton_rawdev_firmware_load(ovx_rawdev *dev, ovx_rawdev_obj_t firmware_buf)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	if (firmware_buf == nullptr)
		return -EINVAL;
	skeleton_rawdev_get_priv(dev)->fw.firmware_state = SKELETON_FW_LOADED;
	return 0;
}

int skeleton_rawdev_firmware_unload(ovx_rawdev *dev)
{
	SKELETON_PMD_LOG(DEBUG, ">>\n");
	skeleton_rawdev_get_priv(dev)->fw.firmware_state = SKELETON_FW_READY;
	return 0;
}

int skeleton_rawdev_selftest(void)
{
	return test_rawdev_skeldev();
}

// Built once by a lambda that is called on the spot. Value-initialising the table first leaves any
// operation not assigned here null. It has static storage, as the rawdev keeps a pointer to it.
const ovx_rawdev_ops skeleton_rawdev_ops = [] {
	ovx_rawdev_ops o{};
	o.dev_info_get = skeleton_rawdev_info_get;
	o.dev_configure = skeleton_rawdev_configure;
	o.dev_start = skeleton_rawdev_start;
	o.dev_stop = skeleton_rawdev_stop;
	o.dev_close = skeleton_rawdev_close;
	o.dev_reset = skeleton_rawdev_reset;
	o.queue_def_conf = skeleton_rawdev_queue_def_conf;
	o.queue_setup = skeleton_rawdev_queue_setup;
	o.queue_release = skeleton_rawdev_queue_release;
	o.enqueue_bufs = skeleton_rawdev_enqueue_bufs;
	o.dequeue_bufs = skeleton_rawdev_dequeue_bufs;
	o.dump = skeleton_rawdev_dump;
	o.get_attr = skeleton_rawdev_get_attr;
	o.set_attr = skeleton_rawdev_set_attr;
	o.firmware_status_get = skeleton_rawdev_firmware_status_get;
	o.firmware_version_get = skeleton_rawdev_firmware_version_get;
	o.firmware_load = skeleton_rawdev_firmware_load;
	o.firmware_unload = skeleton_rawdev_firmware_unload;
	o.dev_selftest = skeleton_rawdev_selftest;
	return o;
}();

int skeleton_rawdev_create(const char *name, ovx_vdev_device *vdev, int socket_id)
{
	if (name == nullptr) {
		SKELETON_PMD_LOG(ERR, "Invalid name of the device!\n");
		return -EINVAL;
	}
	ovx_rawdev *rawdev = ovx_rawdev_pmd_allocate(name, SKELETON_PRIVATE_SIZE, socket_id);
	if (rawdev == nullptr) {
		SKELETON_PMD_LOG(ERR, "Unable to allocate rawdevice\n");
		return -EINVAL;
	}
	rawdev->dev_ops = &skeleton_rawdev_ops;
	rawdev->device = &vdev->device;
	// The device may have no driver attached yet, in which case the name stays null.
	rawdev->driver_name = vdev->device.driver != nullptr ? vdev->device.driver->name : nullptr;

	skeleton_rawdev *skeldev = skeleton_rawdev_get_priv(rawdev);
	skeldev->device_id = SKELETON_DEVICE_ID;
	skeldev->vendor_id = SKELETON_VENDOR_ID;
	skeldev->capabilities = SKELETON_DEFAULT_CAPA;
	skeldev->device_state = SKELETON_DEV_STOPPED;
	skeldev->fw.firmware_state = SKELETON_FW_READY;
	skeldev->fw.firmware_version = {SKELETON_MAJOR_VER, SKELETON_MINOR_VER, SKELETON_SUB_VER};
	skeldev->device = &vdev->device;
	// The buffer table is process-wide and can hold pointers from an earlier instance, so it is
	// cleared along with the queue settings.
	for (unsigned i = 0; i < SKELETON_MAX_QUEUES; i++) {
		reset_queue(skeldev, i);
		clear_queue_bufs(i);
	}
	// No queue is usable for setup until skeleton_rawdev_configure() raises this.
	skeldev->num_queues = 0;
	instance_id = rawdev->dev_id;
	return 0;
}

// Accepts just 0 or 1 as a whole decimal number: "2" is out of range, "1x" leaves text behind the
// number, and an empty string has no digits. Any of these returns -1 and leaves opaque unwritten.
int skeldev_get_selftest(const char *, const char *value, void *opaque)
{
	char *end = nullptr;
	// strtol() reports overflow through errno but does not clear it on success, so an old value
	// would look like a failure.
	errno = 0;
	long v = strtol(value, &end, 10);
	if (errno != 0 || end == value || *end != '\0' || v < 0 || v > 1)
		return -1;
	*static_cast<int *>(opaque) = int(v);
	return 0;
}

/* 1 when the device arguments ask for the self-test. */
int skeldev_parse_vdev_args(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	const char *params = ovx_vdev_device_args(vdev);
	if (params == nullptr || params[0] == '\0')
		return 0;
	ovx_kvargs *kvlist = ovx_kvargs_parse(params, valid_args);
	// Bad arguments do not stop the device from being created; they just mean no self-test.
	if (kvlist == nullptr) {
		SKELETON_PMD_LOG(INFO, "Ignoring unsupported params supplied '%s'\n", name);
		return 0;
	}
	// Frees the list on both of the returns that follow.
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
	int selftest = 0;
	if (ovx_kvargs_process(kvlist, SKELETON_SELFTEST_ARG, skeldev_get_selftest, &selftest) < 0) {
		SKELETON_PMD_LOG(ERR, "%s: Error in parsing args\n", name);
		return 0;
	}
	return selftest;
}

int skeleton_rawdev_probe(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	// Checked before anything is created, since the buffer table and instance id have room for one
	// device only.
	if (skeldev_init_once) {
		SKELETON_PMD_LOG(ERR, "Multiple instance not supported for %s\n", name);
		return -EINVAL;
	}
	SKELETON_PMD_LOG(INFO, "Init %s on NUMA node %d\n", name, int(ovx_socket_id()));
	const int selftest = skeldev_parse_vdev_args(vdev);
	int ret = skeleton_rawdev_create(name, vdev, int(ovx_socket_id()));
	// The self-test needs the created device, so it runs last. Its result is not passed on, and a
	// failing test does not make the probe fail.
	if (ret == 0 && selftest == 1)
		test_rawdev_skeldev();
	/* Taken even when creation failed: the bus keeps no record of it. */
	skeldev_init_once = true;
	return ret;
}

int skeleton_rawdev_remove(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	SKELETON_PMD_LOG(INFO, "Closing %s on NUMA node %d\n", name != nullptr ? name : "", int(ovx_socket_id()));
	if (name == nullptr) {
		SKELETON_PMD_LOG(ERR, "Invalid device name\n");
		return -EINVAL;
	}
	uint16_t id = ovx_rawdev_get_dev_id(name);
	// An id outside the device table means that no rawdev has this name; the check must come
	// before the table is indexed.
	if (id >= OVX_RAWDEV_MAX_DEVS) {
		SKELETON_PMD_LOG(ERR, "Invalid device name (%s)\n", name);
		return -EINVAL;
	}
	/* A device that cannot be released stays, and so does its instance
	 * mark: freeing the mark would let a second instance in. */
	int ret = ovx_rawdev_pmd_release(&ovx_rawdevs[id]);
	if (ret != 0) {
		SKELETON_PMD_LOG(DEBUG, "Device cleanup failed\n");
		return ret;
	}
	// Both marks are cleared only after the release succeeded, which lets a new instance be
	// probed.
	instance_id = -1;
	skeldev_init_once = false;
	return 0;
}

ovx_vdev_driver skeleton_pmd_drv = {
	.next = {},
	.driver = {},
	.probe = skeleton_rawdev_probe,
	.remove = skeleton_rawdev_remove,
};

OVX_PMD_REGISTER_VDEV(rawdev_skeleton, skeleton_pmd_drv)

} // namespace

// Lets code outside this namespace's private part find the device, such as a test that needs its
// id. Returns -1 before a successful creation and after removal.
int skeleton_instance_id(void)
{
	return instance_id;
}

} // namespace ovx::raw_skeleton

OVX_PMD_INFO(rawdev_skeleton);
