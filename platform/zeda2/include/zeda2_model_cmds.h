/*
 * The firmware's own reading of the command set: code, version and the
 * byte positions (Pn: byte n of the parameter area) it reads and writes.
 * Transcribed apart from the driver's header; a test compares the two.
 */
#ifndef ZEDA2_MODEL_CMDS_H
#define ZEDA2_MODEL_CMDS_H

#include <stdint.h>

namespace ovx::zeda2_model {

/* Object type codes of the open, create, destroy and API-version commands. */
enum ObjType : uint8_t {
	T_DPNI = 0x01,
	T_DPIO = 0x03,
	T_DPBP = 0x04,
	T_DPDMUX = 0x06,
	T_DPCI = 0x07,
	T_DPCON = 0x08,
	T_DPSECI = 0x09,
	T_DPDMAI = 0x0E,
};

struct CmdRow {
	const char *name;
	uint16_t code;
	uint8_t version;
};

constexpr uint16_t cmd_id(uint16_t code, uint8_t version) { return uint16_t(code << 4 | version); }

/* The rows the firmware answers (open, destroy and API version per type below). */
constexpr CmdRow CMD_ROWS[] = {
	{"mc_get_version", 0x831, 1},
	{"mc_get_soc_version", 0x832, 1},
	{"close", 0x800, 1},
	{"enable", 0x002, 1},
	{"disable", 0x003, 1},
	{"reset", 0x005, 1},
	{"is_enabled", 0x006, 1},
	{"dpbp_get_num_free_bufs", 0x1B2, 1},
	{"dpio_set_stashing_destination", 0x120, 1},
	{"dpio_get_stashing_destination", 0x121, 1},
	{"dpio_add_static_dequeue_channel", 0x122, 1},
	{"dpio_remove_static_dequeue_channel", 0x123, 1},
	{"dpni_get_qdid", 0x210, 1},
	{"dpni_get_irq_status", 0x016, 1},
	{"dpni_clear_irq_status", 0x017, 1},
	{"dpni_get_link_state", 0x215, 1},
	{"dpni_set_max_frame_length", 0x216, 1},
	{"dpni_get_max_frame_length", 0x217, 1},
	{"dpni_set_primary_mac_addr", 0x224, 1},
	{"dpni_get_primary_mac_addr", 0x225, 1},
	{"dpni_set_rx_tc_dist", 0x235, 3},
	{"dpni_set_qos_table", 0x240, 2},
	{"dpni_set_rx_fs_dist", 0x273, 1},
	{"dpni_set_rx_hash_dist", 0x274, 1},
	{"dpdmux_set_custom_key", 0x0B5, 1},
	{"dpdmux_add_custom_cls_entry", 0x0B6, 1},
	{"dpdmux_remove_custom_cls_entry", 0x0B7, 1},
	{"dpdmux_if_set_default", 0x0B8, 1},
	{"dpdmux_if_get_default", 0x0B9, 1},
	{"dpdmux_if_get_counter", 0x0B2, 1},
	{"dpseci_set_rx_queue", 0x194, 1},
	{"dpseci_get_rx_queue", 0x196, 1},
	{"dpseci_get_tx_queue", 0x197, 1},
	{"dpseci_get_sec_attr", 0x198, 2},
	{"dpseci_get_sec_counters", 0x199, 1},
	{"dpci_set_rx_queue", 0x0E0, 1},
	{"dpci_get_rx_queue", 0x0E3, 1},
	{"dpci_get_tx_queue", 0x0E4, 1},
	{"dpdmai_set_rx_queue", 0x1A0, 2},
	{"dpdmai_get_rx_queue", 0x1A1, 2},
	{"dpdmai_get_tx_queue", 0x1A2, 2},
};

/* Attribute answers (code 0x004): the version per type. */
constexpr uint8_t attr_version(uint8_t type) { return type == T_DPNI || type == T_DPDMAI ? 2 : 1; }

/* Positions the firmware writes. */
namespace pos {
constexpr unsigned OBJ_ID = 0;          /* open request, 32-bit */
constexpr unsigned VER_REVISION = 0, VER_MAJOR = 4, VER_MINOR = 8;
constexpr unsigned SOC_SVR = 0, SOC_PVR = 4;
constexpr unsigned API_MAJOR = 0, API_MINOR = 2;
constexpr unsigned ENABLED = 0;
constexpr unsigned DPBP_BPID = 2, DPBP_ID = 4, DPBP_FREE = 0;
constexpr unsigned DPIO_ID = 0, DPIO_PORTAL = 4, DPIO_PRIOS = 6, DPIO_MODE = 7, DPIO_QBMAN_VERSION = 24;
constexpr unsigned DPIO_SDEST = 0, DPIO_DPCON = 0, DPIO_CHANNEL_INDEX = 0;
constexpr unsigned DPCON_ID = 0, DPCON_CHANNEL = 4, DPCON_PRIOS = 6;
constexpr unsigned DPCI_ID = 0, DPCI_PRIOS = 6;
constexpr unsigned DPDMAI_ID = 0, DPDMAI_PRIOS = 4, DPDMAI_QUEUES = 5;
constexpr unsigned DPNI_OPTIONS = 0, DPNI_QUEUES = 4, DPNI_RX_TCS = 5, DPNI_TX_TCS = 7;
constexpr unsigned DPNI_IRQ_STATUS = 0; /* 32-bit */
constexpr unsigned DPNI_QDID = 0, DPNI_LINK_UP = 4, DPNI_LINK_RATE = 8, DPNI_LINK_OPTIONS = 16, DPNI_MFL = 0, DPNI_MAC = 2;
/* rx tc dist: size (16-bit), class, mode (P3 bits 0-3), flags (P5 bit 6
 * keep entries), default flow id (16-bit), key image IO address */
constexpr unsigned TC_DIST_SIZE = 0, TC_DIST_TC = 2, TC_DIST_MODE = 3, TC_DIST_FLAGS = 5, TC_DIST_DEFAULT_FLOW = 6,
		   TC_DIST_KEY = 48;
constexpr uint8_t TC_DIST_KEEP_ENTRIES = 0x40;
/* QoS table: default class, flags (P5 bit 0 discard on miss, bit 1 keep entries), key image IO address */
constexpr unsigned QOS_DEFAULT_TC = 4, QOS_FLAGS = 5, QOS_KEY = 48;
constexpr uint8_t QOS_DISCARD_ON_MISS = 0x01, QOS_KEEP_ENTRIES = 0x02;
/* fs and hash dist: enable (P2 bit 0), class, miss flow id (fs, 16-bit), key */
constexpr unsigned RX_DIST_ENABLE = 2, RX_DIST_TC = 3, RX_DIST_MISS_FLOW = 4, RX_DIST_KEY = 8;
constexpr unsigned DMUX_KEY = 48;                         /* custom key */
constexpr unsigned DMUX_IF = 0;                           /* interface id, 16-bit */
constexpr unsigned DMUX_COUNTER_TYPE = 2, DMUX_COUNTER = 8; /* counter type; the counter, 64-bit */
/* custom classification entry: key size, destination interface (16-bit), key and mask IO addresses */
constexpr unsigned DMUX_CLS_KEY_SIZE = 3, DMUX_CLS_DEST_IF = 6, DMUX_CLS_KEY = 8, DMUX_CLS_MASK = 16;
constexpr unsigned DMUX_ATTR_NUM_IFS = 2;                 /* attributes: interface count, 16-bit */
constexpr unsigned DPSECI_ATTR_ID = 0, DPSECI_ATTR_TX = 8, DPSECI_ATTR_RX = 9;
constexpr unsigned SECI_QUEUE = 5, SECI_RX_FQID = 16, SECI_TX_FQID = 4, SECI_TX_PRIO = 8;
constexpr unsigned SEC_IP_ID = 0, SEC_MAJOR = 2, SEC_MINOR = 3, SEC_ERA = 4;
constexpr unsigned SEC_COUNTERS = 0; /* seven 64-bit counters */
constexpr unsigned QUEUE_DEST_ID = 0, QUEUE_USER_CTX = 8;    /* dpci, dpdmai and dpseci receive queues */
constexpr unsigned DPCI_PRIO = 5, DPCI_RX_FQID = 16, DPCI_TX_FQID = 4;
/* dpci receive queue set-up: destination priority, type (bits 0-3), options (32-bit) */
constexpr unsigned DPCI_DEST_PRIO = 4, DPCI_DEST_TYPE = 6, DPCI_OPTIONS = 16;
constexpr uint32_t DPCI_OPT_USER_CTX = 0x1, DPCI_OPT_DEST = 0x2;
constexpr uint8_t DPCI_ORDER_PRESERVATION = 0x10; /* in the destination type byte */
constexpr unsigned SECI_ORDER_PRESERVATION = 20;  /* bit 0: dpseci receive queue's order preservation */
constexpr unsigned DPDMAI_PRIO = 5, DPDMAI_GET_QUEUE = 6, DPDMAI_SET_QUEUE = 7, DPDMAI_RX_FQID = 16, DPDMAI_TX_FQID = 8;
/* The key image. */
constexpr unsigned IMG_COUNT = 0, IMG_FIRST = 8, IMG_STRIDE = 24, IMG_PROT = 0, IMG_KIND = 1, IMG_SIZE = 2,
		   IMG_OFFSET = 3, IMG_FIELD = 4, IMG_HDR_INDEX = 8, IMG_NUM_MASKS = 11, IMG_TYPE = 12, IMG_MASKS = 16;
} // namespace pos

} // namespace ovx::zeda2_model

#endif /* ZEDA2_MODEL_CMDS_H */
