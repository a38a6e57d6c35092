/*
 * The virtio-user device's life: set-up and connection of its back end,
 * the start and stop sequences sent to it, the control queue executed in
 * place, and the link read that notices a vanished vhost-user peer.
 */
#include "virtio_user_dev.h"

#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ovx_alarm.h"
#include "ovx_cxx.h"
#include "ovx_devfile.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "virtio_cvq.h"
#include "virtio_ethdev.h"
#include "vhost.h"

// Brings a vhost back end up and down and plays the device side of the control queue.
// Initialisation picks one of two operation tables, and requests and pair switches then go through
// it, so the sequences are the same for a vhost-user socket and for the kernel. Rings recorded at
// queue set-up are announced only at start, after the features and the memory table; later the
// control queue changes which pairs are enabled. Failed initialisation and teardown share one
// release path, which relies on -1 and null marking what is not held.
#define VU_LOG(level, fmt, ...) OVX_LOG(level, PMD, "virtio_user: " fmt "\n", ##__VA_ARGS__)

namespace ovx::virtio {

using namespace ovx::vhost;

namespace {

constexpr size_t kLinkPeekLen = 128;
constexpr uint64_t kDelayedUs = 1;

constexpr uint64_t bit(unsigned b) { return 1ULL << b; }

/* Features the front end keeps to itself: the back end never sees them. */
constexpr uint64_t kFrontEndOnly = bit(VIRTIO_NET_F_MAC) | bit(VIRTIO_NET_F_STATUS) | bit(VIRTIO_NET_F_CTRL_VQ);
// These features depend on commands sent over the control queue, so they are withdrawn together
// with it when the device is created without one.
constexpr uint64_t kControlFeatures = bit(VIRTIO_NET_F_CTRL_VQ) | bit(VIRTIO_NET_F_CTRL_RX) |
				      bit(VIRTIO_NET_F_CTRL_VLAN) | bit(VIRTIO_NET_F_GUEST_ANNOUNCE) |
				      bit(VIRTIO_NET_F_MQ) | bit(VIRTIO_NET_F_CTRL_MAC_ADDR);

// The trailing %c catches leftover text: "0:1:2:3:4:5x" converts seven items instead of six and is
// refused. %x alone would accept "1ff", hence the range check. `mac` is written only once all six
// values have passed, so a refused string leaves it unchanged.
bool parse_mac(const char *text, uint8_t mac[6])
{
	unsigned b[6];
	char tail;
	if (text == nullptr ||
	    sscanf(text, "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
		return false;
	for (unsigned v : b)
		if (v > 0xFF)
			return false;
	for (int i = 0; i < 6; i++)
		mac[i] = (uint8_t)b[i];
	return true;
}

// Resetting to -1 makes a second close of the same slot do nothing, instead of closing a number
// the process may have reused.
void close_fd(int &fd)
{
	if (fd >= 0)
		close(fd);
	fd = -1;
}

/* Everything the device holds, without a word to the back end. */
void release(virtio_user_dev *dev)
{
	for (uint32_t i = 0; i < VIRTIO_USER_MAX_VQ; i++) {
		close_fd(dev->call_fds[i]);
		close_fd(dev->kick_fds[i]);
	}
	close_fd(dev->vhost_fd);
	// Both arrays must exist before their entries are read: when one of the two allocations
	// failed, the other was never filled with -1 and holds indeterminate values.
	if (dev->vhost_fds != nullptr && dev->tap_fds != nullptr) {
		for (uint32_t i = 0; i < dev->max_pairs; i++) {
			if (dev->tap_fds[i] >= 0)
				ovx_devfile_close(dev->tap_fds[i]);
			if (dev->vhost_fds[i] >= 0)
				ovx_devfile_close(dev->vhost_fds[i]);
		}
	}
	free(dev->vhost_fds);
	free(dev->tap_fds);
	dev->vhost_fds = dev->tap_fds = nullptr;
	free(dev->tap_name);
	dev->tap_name = nullptr;
	ovx_eth_dev *eth_dev = &ovx_eth_devices[dev->port_id];
	if (eth_dev->intr_handle != nullptr) {
		ovx_free(eth_dev->intr_handle);
		eth_dev->intr_handle = nullptr;
	}
}

// Two rings per pair: 8 pairs fill indices 0 to 15. The control queue gets no descriptors because
// its commands are executed in the notifying thread. On failure the ones already created stay in
// the arrays for the caller's release.
int make_event_fds(virtio_user_dev *dev)
{
	for (uint32_t i = 0; i < 2 * dev->max_pairs; i++) {
		dev->call_fds[i] = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		dev->kick_fds[i] = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
		if (dev->call_fds[i] < 0 || dev->kick_fds[i] < 0) {
			VU_LOG(ERR, "eventfd: %s", strerror(errno));
			return -1;
		}
	}
	return 0;
}

/* The port's interrupt sources: the call descriptors of the receive rings,
 * and the vhost-user socket, whose readability says the peer went away. */
int fill_intr_handle(virtio_user_dev *dev)
{
	ovx_eth_dev *eth_dev = &ovx_eth_devices[dev->port_id];
	if (eth_dev->intr_handle == nullptr) {
		eth_dev->intr_handle =
			static_cast<ovx_intr_handle *>(ovx_zmalloc("virtio_user_intr", sizeof(ovx_intr_handle), 0));
		if (eth_dev->intr_handle == nullptr)
			return -1;
	}
	ovx_intr_handle *h = eth_dev->intr_handle;
	// With vhost-kernel there is no socket and fd stays -1, which is also how the port's teardown
	// knows that no callback has to be unregistered.
	h->fd = -1;
	for (uint32_t i = 0; i < dev->max_pairs; i++)
		h->efds[i] = dev->call_fds[i];
	h->nb_efd = dev->max_pairs;
	h->max_intr = dev->max_pairs + 1;
	h->type = OVX_INTR_HANDLE_VDEV;
	h->efd_counter_size = 0;
	if (dev->vhost_fd >= 0)
		h->fd = dev->vhost_fd;
	return 0;
}

int send(virtio_user_dev *dev, uint32_t req, void *arg)
{
	return dev->backend->send_request(dev, req, arg);
}

int announce_queue(virtio_user_dev *dev, uint32_t index)
{
	const vring &vr = dev->rings[index];
	/* A ring the driver did not create is not the back end's business. */
	if (vr.num == 0)
		return 0;
	vhost_msg_vring_state state = {index, vr.num};
	(void)send(dev, VHOST_USER_SET_VRING_NUM, &state);
	// The state record is reused: for this request `num` is the ring index to start from, and the
	// rings begin at 0.
	state.num = 0;
	(void)send(dev, VHOST_USER_SET_VRING_BASE, &state);
	// The field order is index, flags, descriptor table, used ring, available ring, log address;
	// used precedes available. Zero flags and log address mean no dirty-page logging.
	vhost_msg_vring_addr addr = {index,
				     0,
				     (uint64_t)(uintptr_t)vr.desc,
				     (uint64_t)(uintptr_t)vr.used,
				     (uint64_t)(uintptr_t)vr.avail,
				     0};
	(void)send(dev, VHOST_USER_SET_VRING_ADDR, &addr);
	// The kick descriptor goes last, so the back end already knows the size, base and addresses
	// when it can first be woken for this ring.
	vhost_vring_file file = {index, dev->kick_fds[index]};
	(void)send(dev, VHOST_USER_SET_VRING_KICK, &file);
	return 0;
}

} // namespace

// stat follows symbolic links, so a link to a socket counts as one. A path that cannot be examined
// yields 0, and initialisation then takes the vhost-kernel back end.
int is_vhost_user_by_type(const char *path)
{
	struct stat sb;
	if (stat(path, &sb) == -1)
		return 0;
	return S_ISSOCK(sb.st_mode) ? 1 : 0;
}

// The caller must have zeroed the record and set port_id, which indexes the port table both when
// the interrupt handle is made and on release. From entry on `ifname` belongs to the device, so
// failure frees it too.
int virtio_user_dev_init(virtio_user_dev *dev, const char *path, uint32_t queues, int cq, uint32_t queue_size,
			 const char *mac, char *ifname)
{
	snprintf(dev->path, sizeof(dev->path), "%s", path);
	dev->max_pairs = queues;
	dev->active_pairs = 1;
	dev->queue_size = queue_size;
	dev->mac_given = 0;
	if (parse_mac(mac, dev->mac))
		dev->mac_given = 1;
	dev->tap_name = ifname;
	// 0 is a valid descriptor number, so the zeroed record has to be marked with -1 before the
	// release below is armed; otherwise an early failure would close descriptor 0.
	dev->vhost_fd = -1;
	dev->vhost_fds = dev->tap_fds = nullptr;
	for (uint32_t i = 0; i < VIRTIO_USER_MAX_VQ; i++)
		dev->call_fds[i] = dev->kick_fds[i] = -1;

	auto undo = ovx::scope_exit([dev] { release(dev); });
	const bool user = is_vhost_user_by_type(dev->path) != 0;
	if (user) {
		dev->backend = &ops_user;
	} else {
		dev->backend = &ops_kernel;
		dev->vhost_fds = static_cast<int *>(malloc(dev->max_pairs * sizeof(int)));
		dev->tap_fds = static_cast<int *>(malloc(dev->max_pairs * sizeof(int)));
		if (dev->vhost_fds == nullptr || dev->tap_fds == nullptr) {
			VU_LOG(ERR, "no memory for %u vhost-net descriptors", dev->max_pairs);
			return -1;
		}
		for (uint32_t i = 0; i < dev->max_pairs; i++)
			dev->vhost_fds[i] = dev->tap_fds[i] = -1;
	}
	if (dev->backend->setup(dev) < 0) {
		VU_LOG(ERR, "back end %s not set up", dev->path);
		return -1;
	}
	// The interrupt handle copies descriptor numbers, so it is filled after the event descriptors
	// exist and after setup has had its chance to open the socket.
	if (make_event_fds(dev) < 0 || fill_intr_handle(dev) < 0)
		return -1;
	if (send(dev, VHOST_USER_SET_OWNER, nullptr) < 0) {
		VU_LOG(ERR, "%s refused the owner", dev->path);
		return -1;
	}
	if (send(dev, VHOST_USER_GET_FEATURES, &dev->device_features) < 0) {
		VU_LOG(ERR, "no features from %s", dev->path);
		return -1;
	}
	if (dev->mac_given)
		dev->device_features |= bit(VIRTIO_NET_F_MAC);
	if (cq)
		dev->device_features |= bit(VIRTIO_NET_F_CTRL_VQ);
	else
		dev->device_features &= ~kControlFeatures;
	// Link status is offered only with vhost-user, where the socket shows whether the peer is
	// still there.
	if (user)
		dev->device_features |= bit(VIRTIO_NET_F_STATUS);
	dev->device_features &= VIRTIO_USER_SUPPORTED_FEATURES;
	// From here on the resources stay with the device until virtio_user_dev_uninit.
	undo.release();
	return 0;
}

void virtio_user_dev_uninit(virtio_user_dev *dev)
{
	/* A device the driver reset (closing the port does) has no owner any
	 * more: a second reset would only be refused. */
	if (dev->status & VIRTIO_CONFIG_STATUS_DRIVER_OK)
		(void)virtio_user_stop_device(dev);
	release(dev);
}

// Needs driver_features and the rings in place, since both are only read here. The outer loop
// takes the even (receive) rings first, then the odd (transmit) ones: two pairs go out as 0, 2, 1,
// 3.
int virtio_user_start_device(virtio_user_dev *dev)
{
	for (uint32_t k = 0; k < 2; k++) {
		for (uint32_t i = 0; i < dev->max_pairs; i++) {
			vhost_vring_file file = {2 * i + k, dev->call_fds[2 * i + k]};
			(void)send(dev, VHOST_USER_SET_VRING_CALL, &file);
		}
	}
	// The kept-back bits are 5, 16 and 17, a mask of 0x30020; what remains of the negotiated set
	// is sent.
	uint64_t features = dev->driver_features & ~kFrontEndOnly;
	if (send(dev, VHOST_USER_SET_FEATURES, &features) < 0) {
		VU_LOG(ERR, "%s refused the features 0x%" PRIx64, dev->path, features);
		return -1;
	}
	// The memory table precedes the ring addresses because the back end resolves those addresses
	// through it.
	if (send(dev, VHOST_USER_SET_MEM_TABLE, nullptr) < 0) {
		VU_LOG(ERR, "%s refused the memory table", dev->path);
		return -1;
	}
	for (uint32_t k = 0; k < 2; k++)
		for (uint32_t i = 0; i < dev->max_pairs; i++)
			announce_queue(dev, 2 * i + k);
	/* The other pairs follow when the driver asks for them over the
	 * control queue. */
	if (dev->backend->enable_queue_pair(dev, 0, 1) < 0) {
		VU_LOG(ERR, "%s: first queue pair not enabled", dev->path);
		return -1;
	}
	return 0;
}

// Pairs are switched off before ownership is given up. Only the owner reset decides the result;
// failures to disable a pair are passed over.
int virtio_user_stop_device(virtio_user_dev *dev)
{
	for (uint32_t i = 0; i < dev->max_pairs; i++)
		(void)dev->backend->enable_queue_pair(dev, (uint16_t)i, 0);
	if (send(dev, VHOST_USER_RESET_OWNER, nullptr) < 0) {
		VU_LOG(ERR, "%s refused the owner reset", dev->path);
		return -1;
	}
	return 0;
}

namespace {

// With four pairs and a request for two, pairs 0 and 1 are enabled and 2 and 3 disabled. A request
// above max_pairs is refused before a ring is touched. A back end's -1 becomes 0xFF in the
// combined status, so one failure makes the answer non-zero.
uint8_t handle_mq(virtio_user_dev *dev, uint16_t pairs)
{
	if (pairs > dev->max_pairs)
		return 0xFF;
	uint8_t status = 0;
	for (uint32_t i = 0; i < dev->max_pairs; i++)
		status |= (uint8_t)dev->backend->enable_queue_pair(dev, (uint16_t)i, i < pairs ? 1 : 0);
	dev->active_pairs = pairs;
	return status;
}

} // namespace

void virtio_user_handle_cq(virtio_user_dev *dev, uint16_t queue_idx, const void *zone, size_t zone_len)
{
	/* Whether `need` bytes at the descriptor's address lie in the zone. */
	const uint64_t lo = (uint64_t)(uintptr_t)zone, hi = lo + zone_len;
	auto inside = [&](const vring_desc &d, uint32_t need) {
		// Comparing `need` with the distance to the end avoids an overflowing addition. In a zone
		// from 0x1000 to 0x2000, address 0x1FFF passes for one byte and fails for two.
		return zone != nullptr && d.len >= need && d.addr >= lo && d.addr <= hi && need <= hi - d.addr;
	};
	if (queue_idx >= VIRTIO_USER_MAX_VQ)
		return;
	vring *vr = &dev->rings[queue_idx];
	if (vr->num == 0)
		return;
	// Masking works because the ring size is a power of two: with 256 entries, index 257 is slot
	// 1. The free-running 16-bit indices may wrap without special care.
	const uint16_t mask = (uint16_t)(vr->num - 1);
	while (vr->used->idx != __atomic_load_n(&vr->avail->idx, __ATOMIC_ACQUIRE)) {
		const uint16_t slot = vr->used->idx & mask;
		const uint16_t head = vr->avail->ring[slot] & mask;
		/* Class and command, the data segments, then the acknowledgement;
		 * the walk is bounded by the ring, whatever the links say. */
		uint16_t data = 0;
		// A chain 0, 1, 2 of header, data and acknowledgement enters the loop once: data becomes
		// 1, i moves to 2, and n ends as 3. Without a data segment the loop is skipped and n ends
		// as 2, which the n > 2 test below uses to reject the command.
		uint32_t n = 1;
		uint16_t i = vr->desc[head].next & mask;
		while (vr->desc[i].flags == VRING_DESC_F_NEXT && n < vr->num) {
			if (n == 1)
				data = i;
			n++;
			i = vr->desc[i].next & mask;
		}
		const uint16_t ack = i;
		n++;
		/* Each descriptor read once: the back end may rewrite it meanwhile. */
		const vring_desc h = vr->desc[head], dd = vr->desc[data], a = vr->desc[ack];
		// The answer stays 0xFF unless a well-formed queue-pair command succeeds, so other
		// commands are reported as failed.
		uint8_t status = 0xFF;
		virtio_net_ctrl_hdr hdr{};
		if (inside(h, sizeof(hdr)))
			memcpy(&hdr, (const void *)(uintptr_t)h.addr, sizeof(hdr));
		if (inside(h, sizeof(hdr)) && hdr.cls == VIRTIO_NET_CTRL_MQ && hdr.cmd == VIRTIO_NET_CTRL_MQ_VQ_PAIRS_SET &&
		    n > 2 && inside(dd, sizeof(uint16_t))) {
			uint16_t pairs;
			memcpy(&pairs, (const void *)(uintptr_t)dd.addr, sizeof(pairs));
			status = handle_mq(dev, pairs);
		}
		if (inside(a, 1))
			*reinterpret_cast<uint8_t *>((uintptr_t)a.addr) = status;
		vr->used->ring[slot] = {head, n};
		// The release store comes after the status byte and the used entry, so a driver that sees
		// the new index with acquire ordering also sees both.
		__atomic_store_n(&vr->used->idx, (uint16_t)(vr->used->idx + 1), __ATOMIC_RELEASE);
	}
}

uint16_t virtio_user_link_status(virtio_hw *hw)
{
	virtio_user_dev *dev = hw->user_dev;
	if (dev->vhost_fd >= 0) {
		/* A peek that never blocks, so the socket's flags stay as the
		 * control path set them while it may be waiting for an answer. */
		char buf[kLinkPeekLen];
		// The bytes are discarded; only the result matters. Zero means the peer closed, EAGAIN
		// that it is there but silent, and pending data stays queued for the control path because
		// of the peek.
		const ssize_t r = recv(dev->vhost_fd, buf, sizeof(buf), MSG_PEEK | MSG_DONTWAIT);
		if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
			// Only bit 0 is cleared, atomically, as the other bits of this byte hold the device
			// status written by the control path.
			__atomic_fetch_and(&dev->status, (uint8_t)~VIRTIO_NET_S_LINK_UP, __ATOMIC_RELAXED);
			VU_LOG(ERR, "vhost-user peer of %s went away", dev->path);
			if (ovx_eal_alarm_set(kDelayedUs, virtio_user_delayed_handler, hw) < 0)
				VU_LOG(ERR, "interrupt of port %u not released", hw->port_id);
		} else {
			__atomic_fetch_or(&dev->status, (uint8_t)VIRTIO_NET_S_LINK_UP, __ATOMIC_RELAXED);
		}
	}
	return __atomic_load_n(&dev->status, __ATOMIC_RELAXED);
}

// `param` must still be valid when the alarm fires, so the port's teardown cancels the alarm
// before freeing it. The handle may already be gone, hence the null test.
void virtio_user_delayed_handler(void *param)
{
	auto *hw = static_cast<virtio_hw *>(param);
	ovx_eth_dev *eth_dev = &ovx_eth_devices[hw->port_id];
	if (eth_dev->intr_handle != nullptr)
		(void)ovx_intr_callback_unregister(eth_dev->intr_handle, virtio_interrupt_handler, eth_dev);
}

} // namespace ovx::virtio
