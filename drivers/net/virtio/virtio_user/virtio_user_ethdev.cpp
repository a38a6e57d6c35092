/*
 * The virtio-user port: the virtual device "net_virtio_user" is an ordinary
 * virtio port whose device-access table is the emulated device below, so
 * the virtio driver's initialisation, operations and bursts run unchanged.
 * The rings live in the process's hugepage memory and are given to the
 * back end by virtual address.
 */
#include <errno.h>
#include <inttypes.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ovx_alarm.h"
#include "ovx_bus_vdev.h"
#include "ovx_cxx.h"
#include "ovx_dev.h"
#include "ovx_eal.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_kvargs.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_pmd_info.h"
#include "virtio_ethdev.h"
#include "virtio_pci.h"
#include "virtio_user_dev.h"

// Turns device arguments into a running virtio port and answers the virtio driver's register-style
// accesses from memory. Probe parses the arguments, creates the port with its two records in the
// primary process, or attaches to them in a secondary, and then hands over to the common virtio
// initialisation. From there the driver works through the operation table: feature and queue calls
// only record values, and the write of DRIVER_OK to the status sends them to the back end.
// Notifications either run the control queue on the spot or kick an event descriptor. Removal
// closes the port first and then undoes the creation.
#define VU_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio_user: " fmt "\n", ##__VA_ARGS__)

namespace ovx::virtio {

namespace {

virtio_user_dev *user_of(virtio_hw *hw) { return hw->user_dev; }

/* ---- the emulated device ---------------------------------------------- */

void virtio_user_read_dev_config(virtio_hw *hw, size_t offset, void *dst, int length)
{
	// The offsets follow the virtio network configuration layout: MAC at 0, link status at 6,
	// maximum queue pairs at 8. The MAC is served only as a whole, a request of exactly 6 bytes.
	// Other offsets or lengths leave `dst` untouched.
	virtio_user_dev *dev = user_of(hw);
	if (offset == 0 && length == 6) {
		memcpy(dst, dev->mac, 6);
	} else if (offset == 6 && length >= (int)sizeof(uint16_t)) {
		const uint16_t status = virtio_user_link_status(hw);
		memcpy(dst, &status, sizeof(status));
	} else if (offset == 8 && length >= (int)sizeof(uint16_t)) {
		const uint16_t pairs = (uint16_t)dev->max_pairs;
		memcpy(dst, &pairs, sizeof(pairs));
	}
}

void virtio_user_write_dev_config(virtio_hw *hw, size_t offset, const void *src, int length)
{
	// Only the MAC can be written, and only whole. It changes the device's own copy; the back end
	// is not told.
	if (offset == 0 && length == 6)
		memcpy(user_of(hw)->mac, src, 6);
}

void virtio_user_reset(virtio_hw *hw)
{
	virtio_user_dev *dev = user_of(hw);
	// Only a started device has something to stop, so a reset during the driver's first
	// initialisation sends nothing to the back end.
	if (dev->status & VIRTIO_CONFIG_STATUS_DRIVER_OK)
		(void)virtio_user_stop_device(dev);
}

uint8_t virtio_user_get_status(virtio_hw *hw) { return __atomic_load_n(&user_of(hw)->status, __ATOMIC_RELAXED); }

// The new value is stored last because the reset path looks at the old status to learn whether the
// device was running. Storing 0 first would hide DRIVER_OK and leave the back end started.
// Features and rings have to be set before the write that carries DRIVER_OK.
void virtio_user_set_status(virtio_hw *hw, uint8_t status)
{
	virtio_user_dev *dev = user_of(hw);
	if (status & VIRTIO_CONFIG_STATUS_DRIVER_OK)
		(void)virtio_user_start_device(dev);
	else if (status == VIRTIO_CONFIG_STATUS_RESET)
		virtio_user_reset(hw);
	__atomic_store_n(&dev->status, status, __ATOMIC_RELAXED);
}

uint64_t virtio_user_get_features(virtio_hw *hw)
{
	// Two limits apply: what the device settled on at initialisation and what this driver can use.
	return user_of(hw)->device_features & VIRTIO_PMD_SUPPORTED_GUEST_FEATURES;
}

void virtio_user_set_features(virtio_hw *hw, uint64_t features)
{
	virtio_user_dev *dev = user_of(hw);
	// Bits that were not offered are dropped. Nothing is sent here; the stored set reaches the
	// back end when the device starts.
	dev->driver_features = features & dev->device_features;
}

/* Nothing else can interrupt: every interrupt is a configuration change. */
uint8_t virtio_user_get_isr(virtio_hw *) { return VIRTIO_PCI_ISR_CONFIG; }

uint16_t virtio_user_set_config_irq(virtio_hw *, uint16_t) { return 0; }

// There is no vector table to program. Handing the same vector back reads as acceptance, since a
// virtio device signals refusal by returning a different value.
uint16_t virtio_user_set_queue_irq(virtio_hw *, virtqueue *, uint16_t vec) { return vec; }

// All queues, the control queue included, report the same size. The cast loses nothing because
// parse_args has already bounded the value.
uint16_t virtio_user_get_queue_num(virtio_hw *hw, uint16_t) { return (uint16_t)user_of(hw)->queue_size; }

// Records where the ring's three parts lie in the queue's memory. The back end learns of them at
// start, which passes over rings whose size is still 0, so queues must be set up before DRIVER_OK.
int virtio_user_setup_queue(virtio_hw *hw, virtqueue *vq)
{
	if (vq->queue_index >= VIRTIO_USER_MAX_VQ)
		return -1;
	vring_init(&user_of(hw)->rings[vq->queue_index], vq->size, vq->ring_virt);
	return 0;
}

// Marking the slots -1 keeps the device's final release from closing them again, and makes a later
// notification of this queue do nothing.
void virtio_user_del_queue(virtio_hw *hw, virtqueue *vq)
{
	virtio_user_dev *dev = user_of(hw);
	if (vq->queue_index >= VIRTIO_USER_MAX_VQ)
		return;
	for (int *fd : {&dev->call_fds[vq->queue_index], &dev->kick_fds[vq->queue_index]}) {
		if (*fd >= 0)
			close(*fd);
		*fd = -1;
	}
}

void virtio_user_notify_queue(virtio_hw *hw, virtqueue *vq)
{
	virtio_user_dev *dev = user_of(hw);
	// A control command is finished when this returns: it runs in the calling thread and the
	// answer is already in the ring. Without a memzone the zone passed is null, so no address from
	// the ring is followed.
	if (hw->ctrl != nullptr && vq == hw->ctrl->vq) {
		const ovx_memzone *mz = hw->ctrl->virtio_net_hdr_mz;
		virtio_user_handle_cq(dev, vq->queue_index, mz != nullptr ? mz->addr : nullptr,
				      mz != nullptr ? mz->len : 0);
		return;
	}
	// An eventfd takes writes of 8 bytes and adds the value to its counter, so a 64-bit 1 is
	// needed; a shorter write would fail with EINVAL.
	const uint64_t one = 1;
	if (vq->queue_index < VIRTIO_USER_MAX_VQ && dev->kick_fds[vq->queue_index] >= 0 &&
	    write(dev->kick_fds[vq->queue_index], &one, sizeof(one)) < 0)
		VU_LOG(ERR, "kick of queue %u failed: %s", vq->queue_index, strerror(errno));
}

} // namespace

const virtio_pci_ops virtio_user_ops = {
	.read_dev_config = virtio_user_read_dev_config,
	.write_dev_config = virtio_user_write_dev_config,
	.reset = virtio_user_reset,
	.get_status = virtio_user_get_status,
	.set_status = virtio_user_set_status,
	.get_features = virtio_user_get_features,
	.set_features = virtio_user_set_features,
	.get_isr = virtio_user_get_isr,
	.set_config_irq = virtio_user_set_config_irq,
	.set_queue_irq = virtio_user_set_queue_irq,
	.get_queue_num = virtio_user_get_queue_num,
	.setup_queue = virtio_user_setup_queue,
	.del_queue = virtio_user_del_queue,
	.notify_queue = virtio_user_notify_queue,
};

} // namespace ovx::virtio

using namespace ovx::virtio;

namespace {

constexpr const char VIRTIO_USER_ARG_QUEUES_NUM[] = "queues";
constexpr const char VIRTIO_USER_ARG_CQ_NUM[] = "cq";
constexpr const char VIRTIO_USER_ARG_MAC[] = "mac";
constexpr const char VIRTIO_USER_ARG_PATH[] = "path";
constexpr const char VIRTIO_USER_ARG_QUEUE_SIZE[] = "queue_size";
constexpr const char VIRTIO_USER_ARG_INTERFACE_NAME[] = "iface";

// The null entry ends the list.
const char *const valid_args[] = {VIRTIO_USER_ARG_QUEUES_NUM, VIRTIO_USER_ARG_CQ_NUM,
				  VIRTIO_USER_ARG_MAC,        VIRTIO_USER_ARG_PATH,
				  VIRTIO_USER_ARG_QUEUE_SIZE, VIRTIO_USER_ARG_INTERFACE_NAME,
				  nullptr};

/* A copy of the value (freed by the caller): -EINVAL without value,
 * -ENOMEM when it cannot be copied. */
int get_string_arg(const char *, const char *value, void *extra_args)
{
	if (value == nullptr || extra_args == nullptr)
		return -EINVAL;
	char *copy = strdup(value);
	if (copy == nullptr)
		return -ENOMEM;
	*static_cast<char **>(extra_args) = copy;
	return 0;
}

/* A number in any base ("0x" hexadecimal, a leading 0 octal). */
int get_integer_arg(const char *, const char *value, void *extra_args)
{
	// Text without a number gives 0 from strtoull. For queues and queue_size parse_args refuses
	// that 0; for cq it means no control queue.
	if (value == nullptr || extra_args == nullptr)
		return -EINVAL;
	*static_cast<uint64_t *>(extra_args) = strtoull(value, nullptr, 0);
	return 0;
}

/* A key other than "path" counts only when it is given once. */
bool given_once(ovx_kvargs *kvlist, const char *key) { return ovx_kvargs_count(kvlist, key) == 1; }

// Owns the three strings, so leaving probe by whichever return frees them. A string passed on to
// another owner must be set to null here first.
struct user_args {
	char *path = nullptr;
	char *mac = nullptr;
	char *ifname = nullptr;
	uint64_t queues = 1;
	uint64_t cq = 0;
	uint64_t queue_size = VIRTIO_USER_DEF_QUEUE_SIZE;

	~user_args()
	{
		free(path);
		free(mac);
		free(ifname);
	}
};

// Keys are handled in an order that matters: iface is checked against the path, and cq against the
// number of queues. Optional keys that are absent keep the defaults of user_args, as do repeated
// ones: queues=2,queues=4 leaves one pair.
int parse_args(ovx_kvargs *kvlist, user_args &a)
{
	if (ovx_kvargs_count(kvlist, VIRTIO_USER_ARG_PATH) != 1) {
		VU_LOG(ERR, "arg %s is mandatory and given once", VIRTIO_USER_ARG_PATH);
		return -1;
	}
	if (ovx_kvargs_process(kvlist, VIRTIO_USER_ARG_PATH, get_string_arg, &a.path) < 0)
		return -1;
	if (given_once(kvlist, VIRTIO_USER_ARG_INTERFACE_NAME)) {
		if (is_vhost_user_by_type(a.path)) {
			VU_LOG(ERR, "arg %s applies only to vhost-kernel back ends", VIRTIO_USER_ARG_INTERFACE_NAME);
			return -1;
		}
		if (ovx_kvargs_process(kvlist, VIRTIO_USER_ARG_INTERFACE_NAME, get_string_arg, &a.ifname) < 0)
			return -1;
	}
	const struct {
		const char *key;
		ovx_arg_handler_t handler;
		void *field;
	} rest[] = {
		{VIRTIO_USER_ARG_MAC, get_string_arg, &a.mac},
		{VIRTIO_USER_ARG_QUEUE_SIZE, get_integer_arg, &a.queue_size},
		{VIRTIO_USER_ARG_QUEUES_NUM, get_integer_arg, &a.queues},
	};
	for (const auto &r : rest)
		if (given_once(kvlist, r.key) && ovx_kvargs_process(kvlist, r.key, r.handler, r.field) < 0) {
			VU_LOG(ERR, "error to parse %s", r.key);
			return -1;
		}
	if (given_once(kvlist, VIRTIO_USER_ARG_CQ_NUM)) {
		if (ovx_kvargs_process(kvlist, VIRTIO_USER_ARG_CQ_NUM, get_integer_arg, &a.cq) < 0)
			return -1;
		// More than one pair needs the control queue, which carries the command enabling the
		// others. So queues=4,cq=0 is refused, while queues=4 alone turns the control queue on
		// below.
		if (a.queues > 1 && a.cq == 0) {
			VU_LOG(ERR, "multi-q requires ctrl-q");
			return -1;
		}
	} else if (a.queues > 1) {
		a.cq = 1;
	}
	/* No pair leaves the port without queues. */
	if (a.queues == 0 || a.queues > VIRTIO_USER_MAX_PAIRS) {
		VU_LOG(ERR, "%" PRIu64 " queue pairs: 1 to %u are supported", a.queues, VIRTIO_USER_MAX_PAIRS);
		return -1;
	}
	/* A size the 16-bit queue-size read would cut is refused here rather
	 * than silently becoming another size. */
	if (a.queue_size == 0 || a.queue_size > VIRTQUEUE_MAX_SIZE || (a.queue_size & (a.queue_size - 1)) != 0) {
		// The power-of-two test clears the lowest set bit: 256 & 255 is 0, but 300 & 299 is 296.
		// Ring code depends on it, as it masks indices with size - 1.
		VU_LOG(ERR, "queue size %" PRIu64 " is not a power of two up to %u", a.queue_size,
		       VIRTQUEUE_MAX_SIZE);
		return -1;
	}
	return 0;
}

/* Creates the port, its virtio_hw and its device, and connects the back
 * end: the port, or null with everything released. */
ovx_eth_dev *virtio_user_eth_dev_alloc(ovx_vdev_device *vdev, user_args &a)
{
	const char *name = ovx_vdev_device_name(vdev);
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocate(name);
	if (eth_dev == nullptr) {
		VU_LOG(ERR, "cannot alloc port %s", name);
		return nullptr;
	}
	const int numa = vdev->device.numa_node;
	// Both records come zeroed and on the device's NUMA node. The device initialisation counts on
	// the zeros, for instance in rings that are never set up.
	auto *hw = static_cast<virtio_hw *>(ovx_zmalloc_socket(name, sizeof(virtio_hw), OVX_CACHE_LINE_SIZE, numa));
	auto *dev = static_cast<virtio_user_dev *>(ovx_zmalloc_socket(name, sizeof(virtio_user_dev), 0, numa));
	if (hw == nullptr || dev == nullptr) {
		VU_LOG(ERR, "no memory for port %s", name);
		ovx_free(dev);
		ovx_free(hw);
		ovx_eth_dev_release_port(eth_dev);
		return nullptr;
	}
	ovx_eth_dev_data *data = eth_dev->data;
	data->dev_private = hw;
	data->kdrv = OVX_KDRV_NONE;
	data->numa_node = numa;
	eth_dev->device = &vdev->device;
	eth_dev->intr_handle = nullptr;
	hw->port_id = data->port_id;
	// Must precede virtio_user_dev_init, which finds the port's interrupt handle through this
	// number.
	dev->port_id = (uint8_t)data->port_id;
	virtio_hw_internal[hw->port_id].ops = &virtio_user_ops;
	/* Lets the link-state flag follow the STATUS feature. */
	hw->msix_state = VIRTIO_MSIX_DISABLED;
	hw->modern = 0;
	hw->vector_rx = 0;
	hw->simple_tx = 0;
	hw->user_dev = dev;
	// Ownership of the name moves before the call. The device frees it on failure as well as at
	// teardown, so leaving the pointer in `a` would free it twice.
	char *ifname = a.ifname;
	a.ifname = nullptr;
	if (virtio_user_dev_init(dev, a.path, (uint32_t)a.queues, a.cq != 0, (uint32_t)a.queue_size, a.mac, ifname) <
	    0) {
		VU_LOG(ERR, "virtio_user_dev_init fails");
		// The failed initialisation has already released its descriptors, strings and interrupt
		// handle; only the two records and the port are left to undo.
		ovx_free(dev);
		ovx_free(hw);
		data->dev_private = nullptr;
		virtio_hw_internal[data->port_id].ops = nullptr;
		ovx_eth_dev_release_port(eth_dev);
		return nullptr;
	}
	return eth_dev;
}

/* Undoes virtio_user_eth_dev_alloc (primary). */
void virtio_user_eth_dev_free(ovx_eth_dev *eth_dev)
{
	auto *hw = static_cast<virtio_hw *>(eth_dev->data->dev_private);
	// Copied first because it is still needed to clear the operation table slot after the private
	// data is gone.
	const uint16_t port_id = eth_dev->data->port_id;
	if (hw != nullptr) {
		/* The link read may have armed the release of the interrupt. */
		ovx_eal_alarm_cancel(virtio_user_delayed_handler, hw);
		// Unregistering comes before the uninit below, which closes the socket and frees the
		// handle this call uses. An fd of -1 means vhost-kernel, with no socket to watch.
		if (eth_dev->intr_handle != nullptr && eth_dev->intr_handle->fd >= 0)
			(void)ovx_intr_callback_unregister(eth_dev->intr_handle, virtio_interrupt_handler, eth_dev);
		virtio_user_dev_uninit(hw->user_dev);
		ovx_free(hw->user_dev);
		ovx_free(hw);
	}
	ovx_free(eth_dev->data->mac_addrs);
	eth_dev->data->mac_addrs = nullptr;
	eth_dev->data->dev_private = nullptr;
	virtio_hw_internal[port_id].ops = nullptr;
	ovx_eth_dev_release_port(eth_dev);
}

int virtio_user_pmd_probe(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -1;
	ovx_kvargs *kvlist = ovx_kvargs_parse(ovx_vdev_device_args(vdev), valid_args);
	if (kvlist == nullptr) {
		VU_LOG(ERR, "error when parsing param");
		return -1;
	}
	// Runs on every return from here on; the strings in `a` are copies and do not depend on the
	// list.
	auto free_list = ovx::scope_exit([&] { ovx_kvargs_free(kvlist); });
	user_args a;
	if (parse_args(kvlist, a) < 0)
		return -1;

	ovx_eth_dev *eth_dev;
	if (ovx_eal_process_type() == OVX_PROC_PRIMARY) {
		eth_dev = virtio_user_eth_dev_alloc(vdev, a);
		if (eth_dev == nullptr)
			return -1;
	} else {
		eth_dev = ovx_eth_dev_attach_secondary(ovx_vdev_device_name(vdev));
		if (eth_dev == nullptr)
			return -1;
		auto *hw = static_cast<virtio_hw *>(eth_dev->data->dev_private);
		// The number comes from shared memory and indexes the table in the next step, so it is
		// checked against the table size first.
		if (hw == nullptr || hw->port_id >= VIRTIO_MAX_PORTS)
			return -1;
		// Function addresses can differ between processes, so a secondary enters its own table
		// rather than relying on the primary's.
		virtio_hw_internal[hw->port_id].ops = &virtio_user_ops;
		eth_dev->device = &vdev->device;
	}
	if (eth_virtio_dev_init(eth_dev) < 0) {
		VU_LOG(ERR, "eth_virtio_dev_init fails");
		// Only the primary owns the device, its descriptors and the back end connection. A
		// secondary gives up its port and leaves the shared records alone.
		if (ovx_eal_process_type() == OVX_PROC_PRIMARY)
			virtio_user_eth_dev_free(eth_dev);
		else
			ovx_eth_dev_release_port(eth_dev);
		return -1;
	}
	return 0;
}

int virtio_user_pmd_remove(ovx_vdev_device *vdev)
{
	if (vdev == nullptr)
		return -EINVAL;
	const char *name = ovx_vdev_device_name(vdev);
	ovx_eth_dev *eth_dev = ovx_eth_dev_allocated(name);
	if (eth_dev == nullptr)
		return -ENODEV;
	// As in probe, a secondary only detaches; closing the port here would stop a device the
	// primary still uses.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		ovx_eth_dev_release_port(eth_dev);
		return 0;
	}
	// Closing first lets the driver reset the device while its records still exist. The free that
	// follows then finds DRIVER_OK cleared and does not reset the owner a second time.
	ovx_eth_dev_close(eth_dev->data->port_id);
	virtio_user_eth_dev_free(eth_dev);
	return 0;
}

ovx_vdev_driver virtio_user_driver = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = "virtio_user"},
	.probe = virtio_user_pmd_probe,
	.remove = virtio_user_pmd_remove,
};

} // namespace

OVX_PMD_REGISTER_VDEV(net_virtio_user, virtio_user_driver)
OVX_PMD_INFO_PARAMS(net_virtio_user,
		    "path=<path> mac=<mac addr> cq=<int> queue_size=<int> queues=<int> iface=<string>");
