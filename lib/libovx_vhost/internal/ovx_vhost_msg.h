/*
 * The vhost-user wire format and its codec, shared by the back end (the
 * vhost library) and any front end of this framework.
 *
 * One message on the UNIX stream socket:
 *
 *   0        4        8        12                       12 + size
 *   +--------+--------+--------+------------------------+
 *   |request | flags  |  size  | payload (0..264 bytes) |   + up to 8 fds
 *   +--------+--------+--------+------------------------+     (SCM_RIGHTS)
 *
 * All integers in host byte order. flags: bits 0-1 version (1 in replies),
 * bit 2 reply, bit 3 need-reply.
 *
 * The peer is not trusted: vhost_msg_recv() reads a whole message within a
 * time bound however the stream is split, refuses oversized payloads, and
 * closes every descriptor beyond the eight slots. The caller owns the
 * descriptors left in the slots and closes whatever it did not take over
 * with vhost_msg_close_fds().
 */
#ifndef OVX_VHOST_MSG_H
#define OVX_VHOST_MSG_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

namespace ovx::vhost {

enum vhost_user_request : uint32_t {
	VHOST_USER_NONE = 0,
	VHOST_USER_GET_FEATURES = 1,
	VHOST_USER_SET_FEATURES = 2,
	VHOST_USER_SET_OWNER = 3,
	VHOST_USER_RESET_OWNER = 4,
	VHOST_USER_SET_MEM_TABLE = 5,
	VHOST_USER_SET_LOG_BASE = 6,
	VHOST_USER_SET_LOG_FD = 7,
	VHOST_USER_SET_VRING_NUM = 8,
	VHOST_USER_SET_VRING_ADDR = 9,
	VHOST_USER_SET_VRING_BASE = 10,
	VHOST_USER_GET_VRING_BASE = 11,
	VHOST_USER_SET_VRING_KICK = 12,
	VHOST_USER_SET_VRING_CALL = 13,
	VHOST_USER_SET_VRING_ERR = 14,
	VHOST_USER_GET_PROTOCOL_FEATURES = 15,
	VHOST_USER_SET_PROTOCOL_FEATURES = 16,
	VHOST_USER_GET_QUEUE_NUM = 17,
	VHOST_USER_SET_VRING_ENABLE = 18,
	VHOST_USER_SEND_RARP = 19,
	VHOST_USER_NET_SET_MTU = 20,
	VHOST_USER_SET_SLAVE_REQ_FD = 21,
	VHOST_USER_IOTLB_MSG = 22,
	VHOST_USER_MAX = 23,
};

/* Request numbers of the back-end request channel. */
enum vhost_user_slave_request : uint32_t {
	VHOST_USER_SLAVE_IOTLB_MSG = 1,
};

extern const char *const vhost_message_str[VHOST_USER_MAX];

inline constexpr uint32_t VHOST_USER_VERSION = 0x1;
inline constexpr uint32_t VHOST_USER_VERSION_MASK = 0x3;
inline constexpr uint32_t VHOST_USER_REPLY_MASK = 0x4;
inline constexpr uint32_t VHOST_USER_NEED_REPLY = 0x8;

inline constexpr size_t VHOST_USER_HDR_SIZE = 12;
inline constexpr size_t VHOST_USER_PAYLOAD_MAX = 264;
inline constexpr unsigned VHOST_MEMORY_MAX_NREGIONS = 8;
inline constexpr unsigned VHOST_MAX_FDS = 8;

/* Bits of the u64 payload of SET_VRING_KICK / CALL / ERR. */
inline constexpr uint64_t VHOST_USER_VRING_IDX_MASK = 0xff;
inline constexpr uint64_t VHOST_USER_VRING_NOFD_MASK = 0x100;

/* IOTLB message types and permissions. */
inline constexpr uint8_t VHOST_IOTLB_MISS = 1;
inline constexpr uint8_t VHOST_IOTLB_UPDATE = 2;
inline constexpr uint8_t VHOST_IOTLB_INVALIDATE = 3;
inline constexpr uint8_t VHOST_ACCESS_RO = 1;
inline constexpr uint8_t VHOST_ACCESS_WO = 2;
inline constexpr uint8_t VHOST_ACCESS_RW = 3;

struct vhost_msg_vring_state {
	uint32_t index;
	uint32_t num;
};

struct vhost_msg_vring_addr {
	uint32_t index;
	uint32_t flags;
	uint64_t desc_user_addr;
	uint64_t used_user_addr;
	uint64_t avail_user_addr;
	uint64_t log_guest_addr;
};

struct vhost_msg_mem_region {
	uint64_t guest_phys_addr;
	uint64_t memory_size;
	uint64_t userspace_addr;
	uint64_t mmap_offset;
};

struct vhost_msg_mem_table {
	uint32_t nregions;
	uint32_t padding;
	vhost_msg_mem_region regions[VHOST_MEMORY_MAX_NREGIONS];
};

struct vhost_msg_log {
	uint64_t mmap_size;
	uint64_t mmap_offset;
};

struct vhost_msg_iotlb {
	uint64_t iova;
	uint64_t size;
	uint64_t uaddr;
	uint8_t perm;
	uint8_t type;
	uint8_t padding[6];
};

/* The 12-byte header as it is on the wire. */
struct vhost_msg_hdr {
	uint32_t request;
	uint32_t flags;
	uint32_t size;
};

/* One message in memory: header, payload area (aligned here; on the wire
 * it follows the 12-byte header directly), descriptor slots (-1 when the
 * message carried none in that slot). */
struct vhost_msg {
	uint32_t request;
	uint32_t flags;
	uint32_t size;
	union {
		uint64_t u64;
		vhost_msg_vring_state state;
		vhost_msg_vring_addr addr;
		vhost_msg_mem_table memory;
		vhost_msg_log log;
		vhost_msg_iotlb iotlb;
		uint8_t bytes[VHOST_USER_PAYLOAD_MAX];
	} payload;
	int fds[VHOST_MAX_FDS];
};

OVX_STATIC_ASSERT(sizeof(vhost_msg_hdr) == VHOST_USER_HDR_SIZE, "vhost-user header is 12 bytes");
OVX_STATIC_ASSERT(sizeof(vhost_msg_vring_state) == 8, "vring state payload");
OVX_STATIC_ASSERT(sizeof(vhost_msg_vring_addr) == 40, "vring address payload");
OVX_STATIC_ASSERT(offsetof(vhost_msg_vring_addr, desc_user_addr) == 8, "vring address layout");
OVX_STATIC_ASSERT(offsetof(vhost_msg_vring_addr, used_user_addr) == 16, "vring address layout");
OVX_STATIC_ASSERT(offsetof(vhost_msg_vring_addr, avail_user_addr) == 24, "vring address layout");
OVX_STATIC_ASSERT(offsetof(vhost_msg_vring_addr, log_guest_addr) == 32, "vring address layout");
OVX_STATIC_ASSERT(sizeof(vhost_msg_mem_region) == 32, "memory region record");
OVX_STATIC_ASSERT(sizeof(vhost_msg_mem_table) == VHOST_USER_PAYLOAD_MAX, "memory table is the largest payload");
OVX_STATIC_ASSERT(offsetof(vhost_msg_mem_table, regions) == 8, "regions follow count and padding");
OVX_STATIC_ASSERT(sizeof(vhost_msg_log) == 16, "log payload");
OVX_STATIC_ASSERT(sizeof(vhost_msg_iotlb) == 32, "IOTLB payload");
OVX_STATIC_ASSERT(offsetof(vhost_msg_iotlb, perm) == 24 && offsetof(vhost_msg_iotlb, type) == 25,
		  "IOTLB payload layout");

/* Socket primitives. read_fd_message: one recvmsg of at most len bytes;
 * descriptors beyond `limit` (or a truncated control part) are closed.
 * Result: bytes received, 0 when the peer closed, -1 on error (errno), also
 * for MSG_CTRUNC/MSG_TRUNC. send_fd_message: one sendmsg (retried on EINTR)
 * carrying `count` descriptors when fds is given; bytes sent or -1. Neither
 * raises SIGPIPE. */
[[nodiscard]] int read_fd_message(int sockfd, char *buf, int len, int *fds, int limit);
[[nodiscard]] int send_fd_message(int sockfd, const char *buf, int len, const int *fds, int count);

/* Default bound on receiving or sending the rest of a started message. */
inline constexpr int VHOST_MSG_TIMEOUT_MS = 1000;

/*
 * Receives one whole message into msg: all 8 slots -1 first, the header
 * and exactly `size` payload bytes however the peer splits them, each wait
 * bounded by timeout_ms. Descriptors may arrive with any part; at most 8 are
 * kept, the rest closed. Result: 1 message read; 0 peer closed before a
 * header byte; -EPROTO truncated control data; -EMSGSIZE payload above 264;
 * -ECONNRESET peer closed inside a message; -ETIMEDOUT message incomplete
 * in time; another negative errno on a socket error. On every failure the
 * received descriptors are closed and the slots are -1.
 */
[[nodiscard]] int vhost_msg_recv(int sockfd, vhost_msg *msg, int timeout_ms = VHOST_MSG_TIMEOUT_MS);

/* Sends header + size payload bytes with `count` descriptors from fds; a
 * peer that does not read within timeout_ms fails the send (-ETIMEDOUT);
 * timeout 0 never waits (-EAGAIN). 0 or a negative errno. */
[[nodiscard]] int vhost_msg_send(int sockfd, const vhost_msg *msg, const int *fds = nullptr, int count = 0,
				  int timeout_ms = VHOST_MSG_TIMEOUT_MS);

/* Closes every descriptor still in msg's slots and sets them to -1. */
void vhost_msg_close_fds(vhost_msg *msg);

/* Number of descriptors in msg's slots. */
unsigned vhost_msg_fd_count(const vhost_msg *msg);

} // namespace ovx::vhost

#endif
