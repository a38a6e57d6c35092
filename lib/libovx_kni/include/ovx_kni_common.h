/*
 * The records the kernel NIC interface shares with its kernel side: the
 * FIFOs of buffer addresses, the request record and the device record of
 * the create and release requests on "/dev/kni". Every offset is part of
 * the contract with the kernel module and is pinned below.
 *
 * FIFO (one memory zone of 8208 bytes each):
 *
 *   0  write      next slot the producer writes   (producer only)
 *   4  read       next slot the consumer reads    (consumer only)
 *   8  len        number of slots, 1024
 *   12 elem_size  8
 *   16 buffer     len 64-bit slots
 *
 * Empty when read == write, full when (write + 1) & (len - 1) == read: at
 * most len - 1 entries. The producer fills the slots before it publishes
 * `write` (release), the consumer reads them before it publishes `read`
 * (release); each reads the other's index with acquire order.
 */
#ifndef OVX_KNI_COMMON_H
#define OVX_KNI_COMMON_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

#define OVX_KNI_NAMESIZE 32
#define OVX_KNI_FIFO_COUNT_MAX 1024
#define OVX_KNI_FIFO_SIZE (OVX_KNI_FIFO_COUNT_MAX * sizeof(void *) + 16)

struct ovx_kni_fifo {
	uint32_t write;
	uint32_t read;
	uint32_t len;
	uint32_t elem_size;
	void *buffer[];
};
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_fifo, buffer) == 16, "fifo slots after the four indices");

/* Request identifiers. */
enum ovx_kni_req_id {
	OVX_KNI_REQ_UNKNOWN = 0,
	OVX_KNI_REQ_CHANGE_MTU = 1,
	OVX_KNI_REQ_CFG_NETWORK_IF = 2,
	OVX_KNI_REQ_CHANGE_MAC_ADDR = 3,
	OVX_KNI_REQ_CHANGE_PROMISC = 4,
	OVX_KNI_REQ_MAX,
};

/* The request record in the zone "kni_sync_<slot>"; the kernel writes the
 * request, the library the result. */
struct __attribute__((packed)) ovx_kni_request {
	uint32_t req_id;
	union {
		uint32_t new_mtu;
		uint8_t if_up;
		uint8_t mac_addr[6];
		uint8_t promiscusity;
	};
	int32_t result;
};
OVX_STATIC_ASSERT(sizeof(struct ovx_kni_request) == 16, "request record");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_request, result) == 12, "request result");

/* The record passed with the create and release requests. */
struct ovx_kni_device_info {
	char name[OVX_KNI_NAMESIZE];
	uint64_t tx_phys;
	uint64_t rx_phys;
	uint64_t alloc_phys;
	uint64_t free_phys;
	uint64_t req_phys;
	uint64_t resp_phys;
	uint64_t sync_phys;
	uint64_t sync_va;
	uint64_t mbuf_va;
	uint64_t mbuf_phys;
	uint16_t vendor_id;
	uint16_t device_id;
	uint8_t bus;
	uint8_t devid;
	uint8_t function;
	uint16_t group_id;
	uint32_t core_id;
	uint8_t force_bind : 1;
	uint32_t mbuf_size;
	uint32_t mtu;
	uint8_t mac_addr[6];
	uint8_t reserved[6];
};
OVX_STATIC_ASSERT(sizeof(struct ovx_kni_device_info) == 152, "device record");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, sync_va) == 88, "sync address");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, vendor_id) == 112, "pci ids");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, group_id) == 120, "group id");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, core_id) == 124, "core id");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, mbuf_size) == 132, "buffer size");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, mtu) == 136, "mtu");
OVX_STATIC_ASSERT(offsetof(struct ovx_kni_device_info, mac_addr) == 140, "mac address");

/* Requests on "/dev/kni": read-write, the 152-byte record, numbers 2 and 3. */
#define OVX_KNI_IOCTL_CREATE 0xC0980002UL
#define OVX_KNI_IOCTL_RELEASE 0xC0980003UL

#define OVX_KNI_DEVICE "kni"

OVX_EXTERN_C_END

#endif /* OVX_KNI_COMMON_H */
