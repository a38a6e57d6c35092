/*
 * The skeleton event device: every operation succeeds and the fast path
 * moves no event, so that an application and the event class can be run
 * without hardware. It comes as a virtual device ("event_skeleton") and as
 * a PCI driver ("event_skeleton_pci") that records its device's BAR 0 and
 * ids.
 */
#include <errno.h>
#include <stdint.h>

#include "ovx_bus_pci.h"
#include "ovx_bus_vdev.h"
#include "ovx_eal.h"
#include "ovx_eventdev_pci.h"
#include "ovx_eventdev_pmd.h"
#include "ovx_lcore.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_pci.h"
#include "ovx_pmd_info.h"

// Builds one operations table and one set of fast-path functions, which both forms of the device
// install through set_fast_path. The PCI probe passes skeleton_eventdev_init to the class helper,
// and that function also fills the private data in the primary process. The virtual probe lets the
// class create the device and then installs the functions itself. Port objects are the only memory
// allocated here: port_setup creates them and stores them in the shared port table, and
// port_release or a repeated port_setup frees them.
#define SKEL_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: %s(): " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

constexpr uint16_t PCI_VENDOR_ID_SKELETON = 0x177D;
constexpr uint16_t PCI_DEVICE_ID_SKELETON = 0x0001;
constexpr size_t port_object_size = 64;

// Only skeleton_eventdev_init writes these fields. The PCI test copies the block into a struct of
// its own with the same field order and widths, so a change to the layout has to be made in both
// places.
struct __ovx_cache_aligned skeleton_eventdev {
	uintptr_t reg_base; /* BAR 0 of the PCI form; 0 for a virtual device */
	uint16_t device_id;
	uint16_t vendor_id;
	uint16_t subsystem_device_id;
	uint16_t subsystem_vendor_id;
};
// With 8-byte pointers the fields take 8 + 4 * 2 = 16 bytes and the alignment pads them to 64. A
// build with larger cache lines stops here.
static_assert(sizeof(skeleton_eventdev) == 64, "64 bytes of private data");

// The id must stay the first byte, since the virtual device's test reads it there. The padding
// keeps two ports from sharing a cache line.
struct __ovx_cache_aligned skeleton_port {
	uint8_t port_id;
};
static_assert(sizeof(skeleton_port) == port_object_size, "a cache line per port");

skeleton_eventdev *skel_priv(const ovx_eventdev *dev)
{
	return static_cast<skeleton_eventdev *>(dev->data->dev_private);
}

/* ---- fast path: nothing accepted, nothing delivered ---------------------- */

uint16_t skeleton_eventdev_enqueue(void *, const ovx_event *)
{
	return 0;
}

// Also installed for new-event and forward bursts, so its signature has to fit all three pointers.
// A return of 0 tells the caller that it still owns every event.
uint16_t skeleton_eventdev_enqueue_burst(void *, const ovx_event[], uint16_t)
{
	return 0;
}

uint16_t skeleton_eventdev_dequeue(void *, ovx_event *, uint64_t)
{
	return 0;
}

// Returns at once whatever the timeout, and leaves the event array as it was.
uint16_t skeleton_eventdev_dequeue_burst(void *, ovx_event[], uint16_t, uint64_t)
{
	return 0;
}

/* ---- operations ---------------------------------------------------------- */

void skeleton_eventdev_info_get(ovx_eventdev *, ovx_event_dev_info *info)
{
	info->min_dequeue_timeout_ns = 1;
	info->max_dequeue_timeout_ns = 10000;
	// Once the device is configured, the class reports the configured timeout to the application
	// in place of this value.
	info->dequeue_timeout_ns = 25;
	info->max_event_queues = 64;
	info->max_event_queue_flows = (1ULL << 20);
	info->max_event_queue_priority_levels = 8;
	info->max_event_priority_levels = 8;
	// The class checks a configuration against these limits: 33 ports are refused with -EINVAL, 32
	// are accepted.
	info->max_event_ports = 32;
	info->max_event_port_dequeue_depth = 16;
	info->max_event_port_enqueue_depth = 16;
	info->max_num_events = (1ULL << 20);
	info->event_dev_cap = OVX_EVENT_DEV_CAP_QUEUE_QOS | OVX_EVENT_DEV_CAP_EVENT_QOS | OVX_EVENT_DEV_CAP_BURST_MODE;
}

int skeleton_eventdev_configure(const ovx_eventdev *)
{
	return 0;
}

int skeleton_eventdev_start(ovx_eventdev *)
{
	return 0;
}

void skeleton_eventdev_stop(ovx_eventdev *) {}

int skeleton_eventdev_close(ovx_eventdev *)
{
	return 0;
}

void skeleton_eventdev_queue_def_conf(ovx_eventdev *, uint8_t, ovx_event_queue_conf *conf)
{
	// Equal to the max_event_queue_flows that info_get reports, so the default stays within the
	// device's own limit.
	conf->nb_atomic_flows = (1ULL << 20);
	conf->nb_atomic_order_sequences = (1ULL << 20);
	conf->event_queue_cfg = OVX_EVENT_QUEUE_CFG_ALL_TYPES;
	conf->priority = OVX_EVENT_DEV_PRIORITY_NORMAL;
}

int skeleton_eventdev_queue_setup(ovx_eventdev *, uint8_t, const ovx_event_queue_conf *)
{
	return 0;
}

void skeleton_eventdev_queue_release(ovx_eventdev *, uint8_t) {}

void skeleton_eventdev_port_def_conf(ovx_eventdev *, uint8_t, ovx_event_port_conf *conf)
{
	conf->new_event_threshold = 32 * 1024;
	// Both depths repeat the maxima from info_get; if those are lowered, these have to follow.
	conf->dequeue_depth = 16;
	conf->enqueue_depth = 16;
}

// The configuration is not used. port_id must be a valid index into dev->data->ports.
int skeleton_eventdev_port_setup(ovx_eventdev *dev, uint8_t port_id, const ovx_event_port_conf *)
{
	/* A port set up again gets a fresh object. */
	if (dev->data->ports[port_id] != nullptr) {
		ovx_free(dev->data->ports[port_id]);
		// Cleared before the allocation, so that a failure below leaves an empty slot and not a
		// pointer to freed memory that the next setup would free again.
		dev->data->ports[port_id] = nullptr;
	}
	// Zeroed memory, so nothing of an earlier object of this port shows through, placed on the
	// device's NUMA socket.
	auto *sp = static_cast<skeleton_port *>(
		ovx_zmalloc_socket("eventdev port", sizeof(skeleton_port), OVX_CACHE_LINE_SIZE, dev->data->socket_id));
	if (sp == nullptr) {
		SKEL_LOG(ERR, "Failed to allocate sp port_id=%d\n", int(port_id));
		return -ENOMEM;
	}
	sp->port_id = port_id;
	dev->data->ports[port_id] = sp;
	return 0;
}

void skeleton_eventdev_port_release(void *port)
{
	// This gets the object and not its slot, so it cannot clear the entry in dev->data->ports as
	// port_setup does.
	ovx_free(port);
}

int skeleton_eventdev_port_link(ovx_eventdev *, void *, const uint8_t[], const uint8_t[], uint16_t nb_links)
{
	// Reports every requested link as made and records none. When the application passes no list
	// on a device with 64 queues, the class asks for all of them and the result is 64.
	return int(nb_links);
}

int skeleton_eventdev_port_unlink(ovx_eventdev *, void *, uint8_t[], uint16_t nb_unlinks)
{
	return int(nb_unlinks);
}

// One tick is one nanosecond here: 1234 ns gives 1234 ticks.
int skeleton_eventdev_timeout_ticks(ovx_eventdev *, uint64_t ns, uint64_t *timeout_ticks)
{
	*timeout_ticks = ns;
	return 0;
}

void skeleton_eventdev_dump(ovx_eventdev *, FILE *) {}

// The table starts zeroed, so an operation not assigned below stays null.
const ovx_eventdev_ops skeleton_eventdev_ops = [] {
	ovx_eventdev_ops o{};
	o.dev_info_get = skeleton_eventdev_info_get;
	o.dev_configure = skeleton_eventdev_configure;
	o.dev_start = skeleton_eventdev_start;
	o.dev_stop = skeleton_eventdev_stop;
	o.dev_close = skeleton_eventdev_close;
	o.queue_def_conf = skeleton_eventdev_queue_def_conf;
	o.queue_setup = skeleton_eventdev_queue_setup;
	o.queue_release = skeleton_eventdev_queue_release;
	o.port_def_conf = skeleton_eventdev_port_def_conf;
	o.port_setup = skeleton_eventdev_port_setup;
	o.port_release = skeleton_eventdev_port_release;
	o.port_link = skeleton_eventdev_port_link;
	o.port_unlink = skeleton_eventdev_port_unlink;
	o.timeout_ticks = skeleton_eventdev_timeout_ticks;
	o.dump = skeleton_eventdev_dump;
	return o;
}();

/* The class's new-event and forward bursts of more than one event go to
 * these two as well: left empty they would be null calls. */
void set_fast_path(ovx_eventdev *dev)
{
	dev->dev_ops = &skeleton_eventdev_ops;
	dev->enqueue = skeleton_eventdev_enqueue;
	dev->enqueue_burst = skeleton_eventdev_enqueue_burst;
	dev->enqueue_new_burst = skeleton_eventdev_enqueue_burst;
	dev->enqueue_forward_burst = skeleton_eventdev_enqueue_burst;
	dev->dequeue = skeleton_eventdev_dequeue;
	dev->dequeue_burst = skeleton_eventdev_dequeue_burst;
}

/* ---- PCI form ------------------------------------------------------------ */

int skeleton_eventdev_init(ovx_eventdev *eventdev)
{
	// Function addresses hold only within one process, so this comes before the process type check
	// and runs in a secondary too. The private data after the check is written by the primary
	// alone.
	set_fast_path(eventdev);
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return 0;
	ovx_pci_device *pci_dev = OVX_DEV_TO_PCI(eventdev->dev);
	skeleton_eventdev *skel = skel_priv(eventdev);
	skel->reg_base = reinterpret_cast<uintptr_t>(pci_dev->mem_resource[0].addr);
	// No mapped BAR 0 means no usable device; the ids are not recorded then.
	if (skel->reg_base == 0) {
		SKEL_LOG(ERR, "Failed to map BAR0\n");
		return -ENODEV;
	}
	skel->device_id = pci_dev->id.device_id;
	skel->vendor_id = pci_dev->id.vendor_id;
	skel->subsystem_device_id = pci_dev->id.subsystem_device_id;
	skel->subsystem_vendor_id = pci_dev->id.subsystem_vendor_id;
	return 0;
}

int event_skeleton_pci_probe(ovx_pci_driver *pci_drv, ovx_pci_device *pci_dev)
{
	return ovx_event_pmd_pci_probe(pci_drv, pci_dev, sizeof(skeleton_eventdev), skeleton_eventdev_init);
}

int event_skeleton_pci_remove(ovx_pci_device *pci_dev)
{
	// No callback is needed, as skeleton_eventdev_init allocates nothing that would have to be
	// undone.
	return ovx_event_pmd_pci_remove(pci_dev, nullptr);
}

// The all-zero entry ends the table, so new ids go before it.
constexpr ovx_pci_id pci_id_skeleton_map[] = {
	{OVX_PCI_DEVICE(PCI_VENDOR_ID_SKELETON, PCI_DEVICE_ID_SKELETON)},
	{0, 0, 0, 0, 0},
};

// The mapping flag has the bus map the BARs before probe. Without it BAR 0 would have no address
// and skeleton_eventdev_init would return -ENODEV.
ovx_pci_driver pci_eventdev_skeleton_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = event_skeleton_pci_probe,
	.remove = event_skeleton_pci_remove,
	.id_table = pci_id_skeleton_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING,
};

/* ---- virtual form -------------------------------------------------------- */

int skeleton_eventdev_create(const char *name, int socket_id)
{
	ovx_eventdev *eventdev = ovx_event_pmd_vdev_init(name, sizeof(skeleton_eventdev), socket_id);
	if (eventdev == nullptr) {
		SKEL_LOG(ERR, "Failed to create eventdev vdev %s\n", name);
		return -EFAULT;
	}
	set_fast_path(eventdev);
	return 0;
}

int skeleton_eventdev_probe(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_PMD, "PMD: Initializing %s on NUMA node %d\n", name, int(ovx_socket_id()));
	// A virtual device has no NUMA node of its own, so it takes that of the calling lcore.
	return skeleton_eventdev_create(name, int(ovx_socket_id()));
}

int skeleton_eventdev_remove(ovx_vdev_device *vdev)
{
	const char *name = ovx_vdev_device_name(vdev);
	if (name == nullptr)
		return -EINVAL;
	// The class finds the device by the name it was created with. A started device is refused with
	// -EBUSY and stays, and that result is passed on unchanged.
	return ovx_event_pmd_vdev_uninit(name);
}

ovx_vdev_driver vdev_eventdev_skeleton_pmd = {
	.next = {},
	.driver = {},
	.probe = skeleton_eventdev_probe,
	.remove = skeleton_eventdev_remove,
};

} // namespace

OVX_PMD_REGISTER_PCI(event_skeleton_pci, pci_eventdev_skeleton_pmd)
OVX_PMD_INFO_PCI_IDS(event_skeleton_pci, pci_id_skeleton_map);
OVX_PMD_REGISTER_VDEV(event_skeleton, vdev_eventdev_skeleton_pmd)
OVX_PMD_INFO(event_skeleton);
