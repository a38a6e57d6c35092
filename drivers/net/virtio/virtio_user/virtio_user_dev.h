/*
 * The virtio-user device: a virtio network device emulated inside the
 * process, whose rings are handed to a vhost back end (a vhost-user server
 * over a UNIX socket, or the kernel's vhost-net with a tap interface).
 *
 * The record is zeroed heap memory allocated with the port, so a secondary
 * process can read it; the descriptors in it belong to the primary. The
 * control path writes every field; the polling lcores only read kick_fds
 * (notify_queue), and the interrupt thread reads vhost_fd and writes bit 0
 * of status (the link read).
 */
#ifndef OVX_VIRTIO_USER_DEV_H
#define OVX_VIRTIO_USER_DEV_H

#include <limits.h>
#include <stdint.h>

#include "virtio_pci.h"
#include "virtio_ring.h"

namespace ovx::virtio {

/* Queue pairs of a device, and virtqueues with the control queue. */
inline constexpr uint32_t VIRTIO_USER_MAX_PAIRS = 8;
inline constexpr uint32_t VIRTIO_USER_MAX_VQ = 2 * VIRTIO_USER_MAX_PAIRS + 1;
inline constexpr uint32_t VIRTIO_USER_DEF_QUEUE_SIZE = 256;

/* CSUM, GUEST_CSUM, MAC, GUEST_TSO4/6, HOST_TSO4/6, MRG_RXBUF, STATUS,
 * CTRL_VQ, CTRL_RX, CTRL_VLAN, MQ, CTRL_MAC_ADDR, RING_INDIRECT_DESC,
 * VERSION_1. */
inline constexpr uint64_t VIRTIO_USER_SUPPORTED_FEATURES = 0x110CF99A3ULL;
inline constexpr unsigned VIRTIO_NET_F_GUEST_ANNOUNCE = 21;

struct virtio_user_dev;

/* How the device reaches its back end. Requests are the vhost-user
 * request numbers, whichever back end carries them. */
struct virtio_user_backend_ops {
	/* Connects or opens the back end: 0 or -1. */
	int (*setup)(virtio_user_dev *dev);
	/* One request with its argument (see the request table of each back
	 * end): 0 or negative. */
	int (*send_request)(virtio_user_dev *dev, uint32_t req, void *arg);
	/* Switches both rings of a queue pair: 0 or -1. */
	int (*enable_queue_pair)(virtio_user_dev *dev, uint16_t pair, int enable);
};

struct virtio_user_dev {
	int vhost_fd;   /* vhost-user socket, -1 with vhost-kernel */
	char *tap_name; /* vhost-kernel: the tap interface, null until known */
	int *vhost_fds; /* vhost-kernel: one vhost-net descriptor per pair */
	int *tap_fds;   /* vhost-kernel: the tap queue of each enabled pair */
	int call_fds[VIRTIO_USER_MAX_VQ];
	int kick_fds[VIRTIO_USER_MAX_VQ];
	int mac_given;
	uint32_t max_pairs;
	uint32_t active_pairs;
	uint32_t queue_size;
	uint64_t driver_features;
	uint64_t device_features;
	uint8_t status;
	uint8_t port_id;
	uint8_t mac[6];
	char path[PATH_MAX];
	vring rings[VIRTIO_USER_MAX_VQ];
	const virtio_user_backend_ops *backend;
};

extern const virtio_pci_ops virtio_user_ops;
extern const virtio_user_backend_ops ops_user;
extern const virtio_user_backend_ops ops_kernel;

/* 1 when `path` exists and is a UNIX socket, else 0. */
int is_vhost_user_by_type(const char *path);

/*
 * Sets the device up for `queues` pairs and connects its back end: event
 * descriptors, interrupt handle of the port (allocated when it has none),
 * owner set, features read. Takes ownership of `ifname` (null for none).
 * 0, or -1 with everything taken released again.
 */
int virtio_user_dev_init(virtio_user_dev *dev, const char *path, uint32_t queues, int cq, uint32_t queue_size,
			 const char *mac, char *ifname);
/* Stops the device and releases every descriptor and string it holds. */
void virtio_user_dev_uninit(virtio_user_dev *dev);

/* Announces the rings to the back end and enables the first pair: 0, or -1
 * when the features or the memory table are refused. */
int virtio_user_start_device(virtio_user_dev *dev);
/* Disables every pair and resets the owner: 0 or -1. */
int virtio_user_stop_device(virtio_user_dev *dev);

/* Executes what the driver put into control virtqueue `queue_idx`. The
 * ring sits in memory the back end is given, so the addresses read from it
 * are used only inside the command zone [zone, zone + zone_len): a command
 * that points elsewhere is answered unread and its status left alone. */
void virtio_user_handle_cq(virtio_user_dev *dev, uint16_t queue_idx, const void *zone, size_t zone_len);

/* Alarm: unregisters the port's interrupt callback once its vhost-user
 * peer went away (run outside that callback). */
void virtio_user_delayed_handler(void *param);

/* The device's link status at configuration offset 6: `status` with bit 0
 * refreshed from the vhost-user socket (peer still there). */
uint16_t virtio_user_link_status(virtio_hw *hw);

} // namespace ovx::virtio

#endif
