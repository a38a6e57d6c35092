/*
 * The virtual channel between a 40 GbE VF and its PF: opcodes, events,
 * status values and the layout of every message, as both ends of this
 * driver read and write them. Each message rides in the buffer of one
 * admin descriptor (0x0801 VF to PF, 0x0802 PF to VF): the channel opcode
 * in cookie high, the status in cookie low, at most 4096 bytes.
 *
 * All fields are little-endian and the records below are laid out at the
 * byte offsets the protocol fixes (every offset pinned here); variable
 * parts follow a fixed head, so a receiver checks a message's length
 * against its counts before it looks at an entry. What a VF sends is
 * outside input to the PF (often a guest's).
 */
#ifndef I40E_VIRTCHNL_H
#define I40E_VIRTCHNL_H

#include <stddef.h>
#include <stdint.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the channel's records are little-endian in memory");

/* Channel opcodes. */
enum virtchnl_ops : uint32_t {
	VIRTCHNL_OP_UNKNOWN = 0,
	VIRTCHNL_OP_VERSION = 1,
	VIRTCHNL_OP_RESET_VF = 2,
	VIRTCHNL_OP_GET_VF_RESOURCES = 3,
	VIRTCHNL_OP_CONFIG_VSI_QUEUES = 6,
	VIRTCHNL_OP_CONFIG_IRQ_MAP = 7,
	VIRTCHNL_OP_ENABLE_QUEUES = 8,
	VIRTCHNL_OP_DISABLE_QUEUES = 9,
	VIRTCHNL_OP_ADD_ETHER_ADDRESS = 10,
	VIRTCHNL_OP_DEL_ETHER_ADDRESS = 11,
	VIRTCHNL_OP_ADD_VLAN = 12,
	VIRTCHNL_OP_DEL_VLAN = 13,
	VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE = 14,
	VIRTCHNL_OP_GET_STATS = 15,
	VIRTCHNL_OP_EVENT = 17,
	VIRTCHNL_OP_ENABLE_VLAN_STRIPPING = 27,
	VIRTCHNL_OP_DISABLE_VLAN_STRIPPING = 28,
};

/* Events (PF to VF, opcode VIRTCHNL_OP_EVENT). */
enum virtchnl_event_codes : uint32_t {
	VIRTCHNL_EVENT_UNKNOWN = 0,
	VIRTCHNL_EVENT_LINK_CHANGE = 1,
	VIRTCHNL_EVENT_RESET_IMPENDING = 2,
	VIRTCHNL_EVENT_PF_DRIVER_CLOSE = 3,
};

/* Link speed codes of a link-change event. */
enum virtchnl_link_speed : uint32_t {
	VIRTCHNL_LINK_SPEED_UNKNOWN = 0,
	VIRTCHNL_LINK_SPEED_100MB = 0x02,
	VIRTCHNL_LINK_SPEED_1GB = 0x04,
	VIRTCHNL_LINK_SPEED_10GB = 0x08,
	VIRTCHNL_LINK_SPEED_40GB = 0x10,
	VIRTCHNL_LINK_SPEED_20GB = 0x20,
	VIRTCHNL_LINK_SPEED_25GB = 0x40,
};

/* The version this VF offers; the PF host answers 1.0. */
constexpr uint32_t VIRTCHNL_VERSION_MAJOR = 1, VIRTCHNL_VERSION_MINOR = 1, VIRTCHNL_VERSION_MINOR_NO_VF_CAPS = 0;

/* The capability word a VF sends with its resource request after a 1.1 answer. */
constexpr uint32_t VIRTCHNL_VF_CAPS_REQUEST = 0x00030019;
/* Offload flags of the resources reply. */
constexpr uint32_t VIRTCHNL_VF_OFFLOAD_L2 = 0x00000001, VIRTCHNL_VF_OFFLOAD_IWARP = 0x00000002,
		   VIRTCHNL_VF_OFFLOAD_VLAN = 0x00010000;
/* What this PF host grants. */
constexpr uint32_t VIRTCHNL_VF_OFFLOAD_GRANTED = VIRTCHNL_VF_OFFLOAD_L2 | VIRTCHNL_VF_OFFLOAD_VLAN;

/* The VSI type of a VF's LAN VSI in a resources reply. */
constexpr uint32_t VIRTCHNL_VSI_SRIOV = 6;

/* Both ends receive into buffers of this size: the longest message. */
constexpr unsigned VIRTCHNL_MAX_MSG = 4096;

/* Promiscuous flags. */
constexpr uint16_t FLAG_VF_UNICAST_PROMISC = 0x1, FLAG_VF_MULTICAST_PROMISC = 0x2;

struct virtchnl_version_msg {
	uint32_t major;
	uint32_t minor;
};
static_assert(sizeof(virtchnl_version_msg) == 8);

struct virtchnl_vsi_res_entry {
	uint16_t vsi_id;
	uint16_t num_queue_pairs;
	uint32_t vsi_type;
	uint16_t qset_handle;
	uint8_t default_mac_addr[6];
};
static_assert(sizeof(virtchnl_vsi_res_entry) == 16);
static_assert(offsetof(virtchnl_vsi_res_entry, vsi_type) == 4);
static_assert(offsetof(virtchnl_vsi_res_entry, qset_handle) == 8);
static_assert(offsetof(virtchnl_vsi_res_entry, default_mac_addr) == 10);

/* The resources reply as a VF keeps it: the head and room for four entries. */
constexpr unsigned VIRTCHNL_VF_RES_HEAD = 20, VIRTCHNL_VF_RES_KEPT_VSIS = 4;
struct virtchnl_vf_res_msg {
	uint16_t num_vsis;
	uint16_t num_queue_pairs;
	uint16_t max_vectors;
	uint16_t max_mtu;
	uint32_t vf_offload_flags;
	uint32_t rss_key_size;
	uint32_t rss_lut_size;
	virtchnl_vsi_res_entry vsi_res[VIRTCHNL_VF_RES_KEPT_VSIS];
};
static_assert(sizeof(virtchnl_vf_res_msg) == 84);
static_assert(offsetof(virtchnl_vf_res_msg, vf_offload_flags) == 8);
static_assert(offsetof(virtchnl_vf_res_msg, rss_lut_size) == 16);
static_assert(offsetof(virtchnl_vf_res_msg, vsi_res) == VIRTCHNL_VF_RES_HEAD);
/* What this PF host sends: the head, one filled and one zeroed entry. */
constexpr unsigned VIRTCHNL_VF_RES_REPLY_LEN = VIRTCHNL_VF_RES_HEAD + 2 * sizeof(virtchnl_vsi_res_entry);

struct virtchnl_txq_info {
	uint16_t vsi_id;
	uint16_t queue_id;
	uint16_t ring_len;
	uint16_t headwb_enabled;
	uint64_t dma_ring_addr;
	uint64_t dma_headwb_addr;
};
static_assert(sizeof(virtchnl_txq_info) == 24);
static_assert(offsetof(virtchnl_txq_info, dma_ring_addr) == 8);
static_assert(offsetof(virtchnl_txq_info, dma_headwb_addr) == 16);

struct virtchnl_rxq_info {
	uint16_t vsi_id;
	uint16_t queue_id;
	uint32_t ring_len;
	uint16_t hdr_size;
	uint16_t splithdr_enabled;
	uint32_t databuffer_size;
	uint32_t max_pkt_size;
	uint32_t pad1;
	uint64_t dma_ring_addr;
	uint32_t rx_split_pos;
	uint32_t pad2;
};
static_assert(sizeof(virtchnl_rxq_info) == 40);
static_assert(offsetof(virtchnl_rxq_info, hdr_size) == 8);
static_assert(offsetof(virtchnl_rxq_info, databuffer_size) == 12);
static_assert(offsetof(virtchnl_rxq_info, max_pkt_size) == 16);
static_assert(offsetof(virtchnl_rxq_info, dma_ring_addr) == 24);
static_assert(offsetof(virtchnl_rxq_info, rx_split_pos) == 32);

struct virtchnl_queue_pair_info {
	virtchnl_txq_info txq;
	virtchnl_rxq_info rxq;
};
static_assert(sizeof(virtchnl_queue_pair_info) == 64);
static_assert(offsetof(virtchnl_queue_pair_info, rxq) == 24);

/* Head of a queue configuration; n + 1 pair records follow (the last zeroed). */
struct virtchnl_vsi_queues_msg {
	uint16_t vsi_id;
	uint16_t num_queue_pairs;
	uint32_t pad;
};
static_assert(sizeof(virtchnl_vsi_queues_msg) == 8);
constexpr size_t virtchnl_vsi_queues_len(unsigned n)
{
	return sizeof(virtchnl_vsi_queues_msg) + sizeof(virtchnl_queue_pair_info) * (n + 1);
}
/* A VF may configure at most this many pairs in one message. */
constexpr unsigned VIRTCHNL_MAX_QUEUE_PAIRS = 16;

struct virtchnl_vector_entry {
	uint16_t vsi_id;
	uint16_t vector_id;
	uint16_t rxq_map;
	uint16_t txq_map;
	uint16_t rxitr_idx;
	uint16_t txitr_idx;
};
static_assert(sizeof(virtchnl_vector_entry) == 12);

/* Head of an interrupt map; `num_vectors` entries follow at offset 2. */
struct virtchnl_irq_map_msg {
	uint16_t num_vectors;
};
static_assert(sizeof(virtchnl_irq_map_msg) == 2);
constexpr size_t virtchnl_irq_map_len(unsigned n)
{
	return sizeof(virtchnl_irq_map_msg) + sizeof(virtchnl_vector_entry) * n;
}

struct virtchnl_queue_sel_msg {
	uint16_t vsi_id;
	uint16_t pad;
	uint32_t rx_queues;
	uint32_t tx_queues;
};
static_assert(sizeof(virtchnl_queue_sel_msg) == 12);

struct virtchnl_ether_addr {
	uint8_t addr[6];
	uint8_t pad[2];
};
static_assert(sizeof(virtchnl_ether_addr) == 8);

/* Head of an address list; `num_elements` entries follow at offset 4. */
struct virtchnl_mac_list_msg {
	uint16_t vsi_id;
	uint16_t num_elements;
};
static_assert(sizeof(virtchnl_mac_list_msg) == 4);
constexpr size_t virtchnl_mac_list_len(unsigned n)
{
	return sizeof(virtchnl_mac_list_msg) + sizeof(virtchnl_ether_addr) * n;
}

/* Head of a VLAN list; `num_elements` 16-bit ids follow at offset 4. */
struct virtchnl_vlan_list_msg {
	uint16_t vsi_id;
	uint16_t num_elements;
};
static_assert(sizeof(virtchnl_vlan_list_msg) == 4);
constexpr size_t virtchnl_vlan_list_len(unsigned n)
{
	return sizeof(virtchnl_vlan_list_msg) + sizeof(uint16_t) * n;
}

struct virtchnl_promisc_msg {
	uint16_t vsi_id;
	uint16_t flags;
};
static_assert(sizeof(virtchnl_promisc_msg) == 4);

/* The VSI's twelve running counters. */
struct virtchnl_stats_msg {
	uint64_t rx_bytes;
	uint64_t rx_unicast;
	uint64_t rx_multicast;
	uint64_t rx_broadcast;
	uint64_t rx_discards;
	uint64_t rx_unknown_protocol;
	uint64_t tx_bytes;
	uint64_t tx_unicast;
	uint64_t tx_multicast;
	uint64_t tx_broadcast;
	uint64_t tx_discards;
	uint64_t tx_errors;
};
static_assert(sizeof(virtchnl_stats_msg) == 96);
static_assert(offsetof(virtchnl_stats_msg, tx_bytes) == 48);

struct virtchnl_event_msg {
	uint32_t event;
	uint32_t link_speed;
	uint8_t link_status;
	uint8_t pad[3];
	uint32_t severity;
};
static_assert(sizeof(virtchnl_event_msg) == 16);
static_assert(offsetof(virtchnl_event_msg, link_status) == 8);
static_assert(offsetof(virtchnl_event_msg, severity) == 12);

#endif /* I40E_VIRTCHNL_H */
