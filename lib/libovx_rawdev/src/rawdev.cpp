/*
 * The raw device table and the front end: every call checks the device and
 * the driver's slot and passes the driver's objects through.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ovx_common.h"
#include "ovx_dev_registry.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_rawdev.h"
#include "ovx_rawdev_pmd.h"

extern "C" {
// Static storage, so the records begin zeroed: detached, stopped and without operations. A record
// is claimed by ovx_rawdev_pmd_allocate, gets its dev_ops from the driver, may then be configured,
// started and stopped, and is given back by ovx_rawdev_pmd_release. The functions below reach the
// table through ovx_rawdevs.
struct ovx_rawdev ovx_rawdevices[OVX_RAWDEV_MAX_DEVS];
struct ovx_rawdev *ovx_rawdevs = ovx_rawdevices;
}

namespace {

struct ovx_rawdev_global rawdev_globals;
// Negative until rawdev_init_log has registered the type, and still negative if registration
// fails.
int rawdev_logtype = -1;

ovx::dev_registry::table<ovx_rawdev> devices()
{
	// A view over the live table, built anew for each use. Validity, name lookup and the search
	// for a free record share its bound of 64.
	return {ovx_rawdevs, OVX_RAWDEV_MAX_DEVS};
}

OVX_INIT(rawdev_init_log)
{
	rawdev_logtype = ovx_log_register("lib.rawdev");
	if (rawdev_logtype >= 0)
		ovx_log_set_level(uint32_t(rawdev_logtype), OVX_LOG_INFO);
}

} // namespace

// A macro so that __func__ names the calling function; __VA_OPT__ drops the comma when a message
// has no arguments.
#define RDEV_LOG(level, fmt, ...)                                                              \
	ovx_log(OVX_LOG_##level, uint32_t(rawdev_logtype), "%s(): " fmt, __func__ __VA_OPT__(, ) \
		__VA_ARGS__)

// Has to be a macro, because it returns from the function that uses it. An empty retval turns into
// a plain return, which ovx_rawdev_stop needs.
#define RAWDEV_VALID_OR_RET(dev_id, retval)                              \
	do {                                                             \
		if (!ovx_rawdev_pmd_is_valid_dev(dev_id)) {              \
			RDEV_LOG(ERR, "Invalid dev_id=%d\n", int(dev_id)); \
			return retval;                                   \
		}                                                        \
	} while (0)

/* The device record of a checked id whose driver has `slot`, else returns. */
#define RAWDEV_WITH_SLOT(dev_id, slot, invalid_ret)            \
	RAWDEV_VALID_OR_RET(dev_id, invalid_ret);              \
	struct ovx_rawdev *dev = &ovx_rawdevs[dev_id];         \
	if (dev->dev_ops == nullptr || dev->dev_ops->slot == nullptr) \
		return -ENOTSUP

extern "C" {

struct ovx_rawdev_global *ovx_rawdev_globals = &rawdev_globals;

// Must pass before an id is used as an index: a 16-bit id can reach 65535, but the table has 64
// records.
int ovx_rawdev_pmd_is_valid_dev(uint16_t dev_id)
{
	return devices().valid(dev_id);
}

uint16_t ovx_rawdev_count(void)
{
	return ovx_rawdev_globals->nb_devs;
}

uint16_t ovx_rawdev_get_dev_id(const char *name)
{
	// The negative codes wrap to 16 bits: -EINVAL, -22 on Linux, becomes 65514. Such values lie
	// far above the last id, 63, so they cannot be mistaken for a device.
	if (name == nullptr)
		return uint16_t(-EINVAL);
	/* Over the whole name: a longer one names no device. */
	const struct ovx_rawdev *dev = devices().find_named(name, OVX_RAWDEV_NAME_MAX_LEN);
	return dev != nullptr ? dev->dev_id : uint16_t(-ENODEV);
}

int ovx_rawdev_socket_id(uint16_t dev_id)
{
	RAWDEV_VALID_OR_RET(dev_id, -EINVAL);
	return ovx_rawdevs[dev_id].socket_id;
}

int ovx_rawdev_info_get(uint16_t dev_id, struct ovx_rawdev_info *dev_info)
{
	RAWDEV_VALID_OR_RET(dev_id, -EINVAL);
	if (dev_info == nullptr)
		return -EINVAL;
	struct ovx_rawdev *dev = &ovx_rawdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_info_get == nullptr)
		return -ENOTSUP;
	// dev_private is input here: the caller must have pointed it at an object of the type this
	// driver fills, as no size goes with it. The other fields are written only after the driver
	// returns.
	dev->dev_ops->dev_info_get(dev, dev_info->dev_private);
	dev_info->driver_name = dev->driver_name;
	dev_info->device = dev->device;
	return 0;
}

int ovx_rawdev_configure(uint16_t dev_id, struct ovx_rawdev_info *dev_conf)
{
	RAWDEV_VALID_OR_RET(dev_id, -EINVAL);
	if (dev_conf == nullptr)
		return -EINVAL;
	struct ovx_rawdev *dev = &ovx_rawdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_configure == nullptr)
		return -ENOTSUP;
	// Tested after the slot, so a started device whose driver cannot configure answers -ENOTSUP,
	// not -EBUSY.
	if (dev->started) {
		RDEV_LOG(ERR, "device %d must be stopped to allow configuration\n", int(dev_id));
		return -EBUSY;
	}
	// Only dev_private is taken from dev_conf; the name, device and socket in it are ignored.
	int ret = dev->dev_ops->dev_configure(dev, dev_conf->dev_private);
	if (ret != 0)
		RDEV_LOG(ERR, "dev%d dev_configure = %d\n", int(dev_id), ret);
	return ret;
}

int ovx_rawdev_queue_conf_get(uint16_t dev_id, uint16_t queue_id, ovx_rawdev_obj_t queue_conf)
{
	// The macro declares dev for the lines after it, so it is not wrapped in a block and can stand
	// only once in a scope.
	RAWDEV_WITH_SLOT(dev_id, queue_def_conf, -EINVAL);
	dev->dev_ops->queue_def_conf(dev, queue_id, queue_conf);
	return 0;
}

int ovx_rawdev_queue_setup(uint16_t dev_id, uint16_t queue_id, ovx_rawdev_obj_t queue_conf)
{
	RAWDEV_WITH_SLOT(dev_id, queue_setup, -EINVAL);
	// The record holds no queue count, so judging queue_id is left to the driver. A started device
	// is not refused here either.
	return dev->dev_ops->queue_setup(dev, queue_id, queue_conf);
}

int ovx_rawdev_queue_release(uint16_t dev_id, uint16_t queue_id)
{
	RAWDEV_WITH_SLOT(dev_id, queue_release, -EINVAL);
	return dev->dev_ops->queue_release(dev, queue_id);
}

int ovx_rawdev_get_attr(uint16_t dev_id, const char *attr_name, uint64_t *attr_value)
{
	RAWDEV_WITH_SLOT(dev_id, get_attr, -EINVAL);
	return dev->dev_ops->get_attr(dev, attr_name, attr_value);
}

int ovx_rawdev_set_attr(uint16_t dev_id, const char *attr_name, const uint64_t attr_value)
{
	RAWDEV_WITH_SLOT(dev_id, set_attr, -EINVAL);
	return dev->dev_ops->set_attr(dev, attr_name, attr_value);
}

int ovx_rawdev_enqueue_buffers(uint16_t dev_id, struct ovx_rawdev_buf **buffers, unsigned int count,
			       ovx_rawdev_obj_t context)
{
	RAWDEV_WITH_SLOT(dev_id, enqueue_bufs, -EINVAL);
	// Neither count nor the started flag is checked on this path. The driver's result may be less
	// than count, and the caller has to deal with the rest.
	return dev->dev_ops->enqueue_bufs(dev, buffers, count, context);
}

int ovx_rawdev_dequeue_buffers(uint16_t dev_id, struct ovx_rawdev_buf **buffers, unsigned int count,
			       ovx_rawdev_obj_t context)
{
	RAWDEV_WITH_SLOT(dev_id, dequeue_bufs, -EINVAL);
	return dev->dev_ops->dequeue_bufs(dev, buffers, count, context);
}

int ovx_rawdev_dump(uint16_t dev_id, FILE *f)
{
	RAWDEV_WITH_SLOT(dev_id, dump, -EINVAL);
	return dev->dev_ops->dump(dev, f);
}

int ovx_rawdev_xstats_names_get(uint16_t dev_id, struct ovx_rawdev_xstats_name *xstats_names, unsigned int size)
{
	RAWDEV_WITH_SLOT(dev_id, xstats_get_names, -ENODEV);
	// The first call, with no array, asks the driver only for the number of names, so a driver
	// must accept null and 0. If it answers 10 and size is 4, the caller gets 10 and nothing is
	// written; with size 16 the second call fills the array.
	int cnt = dev->dev_ops->xstats_get_names(dev, nullptr, 0);
	if (xstats_names == nullptr || cnt < 0 || size == 0 || int(size) < cnt)
		return cnt;
	return dev->dev_ops->xstats_get_names(dev, xstats_names, size);
}

int ovx_rawdev_xstats_get(uint16_t dev_id, const unsigned int ids[], uint64_t values[], unsigned int n)
{
	RAWDEV_WITH_SLOT(dev_id, xstats_get, -ENODEV);
	return dev->dev_ops->xstats_get(dev, ids, values, n);
}

uint64_t ovx_rawdev_xstats_by_name_get(uint16_t dev_id, const char *name, unsigned int *id)
{
	RAWDEV_VALID_OR_RET(dev_id, 0);
	struct ovx_rawdev *dev = &ovx_rawdevs[dev_id];
	// Takes the place of a null id, so the driver can write through the pointer without testing
	// it.
	unsigned int temp = unsigned(-1);
	if (id == nullptr)
		id = &temp;
	*id = unsigned(-1);
	// The error is sign-extended into the unsigned result and so looks like a huge value. *id, set
	// to 0xffffffff before this test, is what tells the caller that nothing was found.
	if (dev->dev_ops == nullptr || dev->dev_ops->xstats_get_by_name == nullptr)
		return uint64_t(int64_t(-ENOTSUP));
	return dev->dev_ops->xstats_get_by_name(dev, name, id);
}

int ovx_rawdev_xstats_reset(uint16_t dev_id, const uint32_t ids[], uint32_t nb_ids)
{
	RAWDEV_WITH_SLOT(dev_id, xstats_reset, -EINVAL);
	return dev->dev_ops->xstats_reset(dev, ids, nb_ids);
}

int ovx_rawdev_firmware_status_get(uint16_t dev_id, ovx_rawdev_obj_t status_info)
{
	RAWDEV_WITH_SLOT(dev_id, firmware_status_get, -EINVAL);
	return dev->dev_ops->firmware_status_get(dev, status_info);
}

int ovx_rawdev_firmware_version_get(uint16_t dev_id, ovx_rawdev_obj_t version_info)
{
	RAWDEV_WITH_SLOT(dev_id, firmware_version_get, -EINVAL);
	return dev->dev_ops->firmware_version_get(dev, version_info);
}

int ovx_rawdev_firmware_load(uint16_t dev_id, ovx_rawdev_obj_t firmware_image)
{
	RAWDEV_VALID_OR_RET(dev_id, -EINVAL);
	// Comes before the slot test, so a null image gives -EINVAL even when the driver cannot load
	// firmware.
	if (firmware_image == nullptr)
		return -EINVAL;
	struct ovx_rawdev *dev = &ovx_rawdevs[dev_id];
	if (dev->dev_ops == nullptr || dev->dev_ops->firmware_load == nullptr)
		return -ENOTSUP;
	return dev->dev_ops->firmware_load(dev, firmware_image);
}

int ovx_rawdev_firmware_unload(uint16_t dev_id)
{
	RAWDEV_WITH_SLOT(dev_id, firmware_unload, -EINVAL);
	return dev->dev_ops->firmware_unload(dev);
}

int ovx_rawdev_selftest(uint16_t dev_id)
{
	RAWDEV_WITH_SLOT(dev_id, dev_selftest, -EINVAL);
	// The operation takes no device, so dev_id only selects whose driver runs its test.
	return dev->dev_ops->dev_selftest();
}

int ovx_rawdev_reset(uint16_t dev_id)
{
	RAWDEV_WITH_SLOT(dev_id, dev_reset, -EINVAL);
	// The started flag is not touched: a device reset while started still counts as started.
	return dev->dev_ops->dev_reset(dev);
}

int ovx_rawdev_start(uint16_t dev_id)
{
	// Logged before the check, so a call with an invalid id leaves this message too.
	RDEV_LOG(DEBUG, "Start dev_id=%u\n", unsigned(dev_id));
	RAWDEV_WITH_SLOT(dev_id, dev_start, -EINVAL);
	// A second start is logged but succeeds, and the driver is not called again.
	if (dev->started) {
		RDEV_LOG(ERR, "Device with dev_id=%ualready started\n", unsigned(dev_id));
		return 0;
	}
	int ret = dev->dev_ops->dev_start(dev);
	// Set only on success. After a failed start the device still counts as stopped, so it can be
	// configured, closed or started again.
	if (ret == 0)
		dev->started = 1;
	return ret;
}

void ovx_rawdev_stop(uint16_t dev_id)
{
	RDEV_LOG(DEBUG, "Stop dev_id=%u\n", unsigned(dev_id));
	RAWDEV_VALID_OR_RET(dev_id, );
	struct ovx_rawdev *dev = &ovx_rawdevs[dev_id];
	// A driver that can start needs dev_stop as well: without it the flag stays set, and
	// configure, close and release go on answering -EBUSY.
	if (dev->dev_ops == nullptr || dev->dev_ops->dev_stop == nullptr)
		return;
	if (!dev->started) {
		RDEV_LOG(ERR, "Device with dev_id=%ualready stopped\n", unsigned(dev_id));
		return;
	}
	dev->dev_ops->dev_stop(dev);
	dev->started = 0;
}

int ovx_rawdev_close(uint16_t dev_id)
{
	RAWDEV_WITH_SLOT(dev_id, dev_close, -EINVAL);
	if (dev->started) {
		RDEV_LOG(ERR, "Device %u must be stopped before closing\n", unsigned(dev_id));
		return -EBUSY;
	}
	// Closing leaves the record attached and its private data in place; ovx_rawdev_pmd_release
	// gives those back.
	return dev->dev_ops->dev_close(dev);
}

struct ovx_rawdev *ovx_rawdev_pmd_allocate(const char *name, size_t dev_private_size, int socket_id)
{
	if (name == nullptr)
		return nullptr;
	if (devices().find_named(name, OVX_RAWDEV_NAME_MAX_LEN) != nullptr) {
		RDEV_LOG(ERR, "Event device with name %s already allocated!\n", name);
		return nullptr;
	}
	const int free_id = devices().free_index();
	if (free_id < 0) {
		RDEV_LOG(ERR, "Reached maximum number of raw devices\n");
		return nullptr;
	}
	const unsigned id = unsigned(free_id);
	struct ovx_rawdev *dev = &ovx_rawdevs[id];
	// Allocated before the record is touched, so running out of memory leaves the record free with
	// nothing to undo. Clearing it afterwards removes the name, device and driver_name that a
	// release leaves behind.
	void *priv = ovx_zmalloc_socket("rawdev private", dev_private_size, OVX_CACHE_LINE_SIZE, socket_id);
	if (priv == nullptr) {
		RDEV_LOG(ERR, "Unable to allocate memory to Skeleton dev\n");
		return nullptr;
	}
	*dev = {};
	dev->dev_private = priv;
	dev->socket_id = socket_id;
	dev->dev_id = uint16_t(id);
	snprintf(dev->name, sizeof(dev->name), "%s", name);
	// From here the id is valid, but calls that need a driver slot answer -ENOTSUP until the
	// driver sets dev_ops.
	dev->attached = 1;
	ovx_rawdev_globals->nb_devs++;
	return dev;
}

int ovx_rawdev_pmd_release(struct ovx_rawdev *rawdev)
{
	if (rawdev == nullptr)
		return -EINVAL;
	// Stops a second release of the same record from lowering the count again and from freeing
	// twice.
	if (!rawdev->attached)
		return -EINVAL;
	/* A driver without a close operation has nothing to close: its
	 * device must still be releasable (once stopped). */
	if (rawdev->dev_ops != nullptr && rawdev->dev_ops->dev_close != nullptr) {
		// Must run while the record is still attached and keeps its dev_id, because the call looks
		// the device up by id. The driver may also need its private data to close. Only a negative
		// result ends the release; a positive one goes on.
		int ret = ovx_rawdev_close(rawdev->dev_id);
		if (ret < 0)
			return ret;
	} else if (rawdev->started) {
		RDEV_LOG(ERR, "Device %u must be stopped before closing\n", unsigned(rawdev->dev_id));
		return -EBUSY;
	}
	// Detached first, so the id stops being valid before the operations and the private data go
	// away.
	rawdev->attached = 0;
	ovx_rawdev_globals->nb_devs--;
	rawdev->dev_id = 0;
	rawdev->socket_id = 0;
	rawdev->dev_ops = nullptr;
	ovx_free(rawdev->dev_private);
	rawdev->dev_private = nullptr;
	return 0;
}

} // extern "C"
