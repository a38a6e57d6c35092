/*
 * Every management-complex command id and the byte position (Pn: byte n of
 * the parameter area, bytes 8-63 of the command) of every field the
 * command functions pack and unpack. Fields are little-endian; a MAC
 * address travels reversed (a[0] in the last byte).
 */
#ifndef MC_CMD_H
#define MC_CMD_H

#include "mc_sys.h"

#define MC_CMD_ID(code, ver) ((uint16_t)(((code) << 4) | (ver)))
#define MC_CMD_FLAGS_MASK 0xFF00FF00u
#define MC_CMD_HDR_PENDING 0x00010000u

/* Header of a new command: id, token, masked flags, status pending. */
static inline uint64_t mc_encode_cmd_header(uint16_t cmd_id, uint32_t cmd_flags, uint16_t token)
{
	return ((uint64_t)cmd_id << 48) | ((uint64_t)token << 32) | (cmd_flags & MC_CMD_FLAGS_MASK) |
	       MC_CMD_HDR_PENDING;
}
static inline uint16_t mc_cmd_hdr_read_token(const struct mc_command *cmd)
{
	return (uint16_t)(cmd->header >> 32);
}
static inline uint16_t mc_cmd_hdr_read_cmdid(const struct mc_command *cmd)
{
	return (uint16_t)(cmd->header >> 48);
}

/* Field access by byte position in the parameter area (0-55). */
static inline void mc_put(struct mc_command *cmd, unsigned p, unsigned bytes, uint64_t v)
{
	for (unsigned i = 0; i < bytes; i++) {
		unsigned w = (p + i) / 8, s = ((p + i) % 8) * 8;
		cmd->params[w] = (cmd->params[w] & ~(0xFFull << s)) | (((v >> (8 * i)) & 0xFF) << s);
	}
}
static inline uint64_t mc_get(const struct mc_command *cmd, unsigned p, unsigned bytes)
{
	uint64_t v = 0;
	for (unsigned i = 0; i < bytes; i++)
		v |= ((cmd->params[(p + i) / 8] >> (((p + i) % 8) * 8)) & 0xFF) << (8 * i);
	return v;
}
/* Bits [bit, bit + n) of byte p. */
static inline void mc_put_bits(struct mc_command *cmd, unsigned p, unsigned bit, unsigned n, uint64_t v)
{
	uint64_t byte = mc_get(cmd, p, 1);
	uint64_t m = ((1ull << n) - 1) << bit;
	mc_put(cmd, p, 1, (byte & ~m) | ((v << bit) & m));
}
static inline uint64_t mc_get_bits(const struct mc_command *cmd, unsigned p, unsigned bit, unsigned n)
{
	return (mc_get(cmd, p, 1) >> bit) & ((1ull << n) - 1);
}
static inline void mc_put_mac(struct mc_command *cmd, unsigned p, const uint8_t mac[6])
{
	for (unsigned i = 0; i < 6; i++)
		mc_put(cmd, p + 5 - i, 1, mac[i]);
}
static inline void mc_get_mac(const struct mc_command *cmd, unsigned p, uint8_t mac[6])
{
	for (unsigned i = 0; i < 6; i++)
		mac[i] = (uint8_t)mc_get(cmd, p + 5 - i, 1);
}

/* ---- The firmware itself (dpmng). */
#define DPMNG_CMDID_GET_VERSION MC_CMD_ID(0x831, 1)
#define DPMNG_CMDID_GET_SOC_VERSION MC_CMD_ID(0x832, 1)
#define DPMNG_P_REVISION 0 /* 32-bit */
#define DPMNG_P_MAJOR 4    /* 32-bit */
#define DPMNG_P_MINOR 8    /* 32-bit */
#define DPMNG_P_SVR 0      /* 32-bit */
#define DPMNG_P_PVR 4      /* 32-bit */

/* ---- Commands every object has; X is the object's type code. */
#define MC_OBJ_DPNI 0x01
#define MC_OBJ_DPIO 0x03
#define MC_OBJ_DPBP 0x04
#define MC_OBJ_DPDMUX 0x06
#define MC_OBJ_DPCI 0x07
#define MC_OBJ_DPCON 0x08
#define MC_OBJ_DPSECI 0x09
#define MC_OBJ_DPDMAI 0x0E

#define MC_CMDID_CLOSE MC_CMD_ID(0x800, 1)
#define MC_CMDID_OPEN(x) MC_CMD_ID(0x800 + (x), 1)
#define MC_CMDID_CREATE(x, ver) MC_CMD_ID(0x900 + (x), ver)
#define MC_CMDID_DESTROY(x) MC_CMD_ID(0x980 + (x), 1)
#define MC_CMDID_ENABLE MC_CMD_ID(0x002, 1)
#define MC_CMDID_DISABLE MC_CMD_ID(0x003, 1)
#define MC_CMDID_GET_ATTR(ver) MC_CMD_ID(0x004, ver)
#define MC_CMDID_RESET MC_CMD_ID(0x005, 1)
#define MC_CMDID_IS_ENABLED MC_CMD_ID(0x006, 1)
#define MC_CMDID_GET_API_VERSION(x) MC_CMD_ID(0xA00 + (x), 1)

#define MC_P_OBJ_ID 0        /* open, destroy: request; create: response (32-bit) */
#define MC_P_ENABLED 0       /* is enabled: bit 0 */
#define MC_P_API_MAJOR 0     /* 16-bit */
#define MC_P_API_MINOR 2     /* 16-bit */

/* ---- DPBP. */
#define DPBP_CMDID_GET_ATTR MC_CMD_ID(0x004, 1)
#define DPBP_CMDID_GET_NUM_FREE_BUFS MC_CMD_ID(0x1B2, 1)
#define DPBP_P_ATTR_BPID 2    /* 16-bit */
#define DPBP_P_ATTR_ID 4      /* 32-bit */
#define DPBP_P_NUM_FREE 0     /* 32-bit */

/* ---- DPIO. */
#define DPIO_CMDID_CREATE MC_CMD_ID(0x903, 1)
#define DPIO_CMDID_GET_ATTR MC_CMD_ID(0x004, 1)
#define DPIO_CMDID_SET_STASHING_DEST MC_CMD_ID(0x120, 1)
#define DPIO_CMDID_GET_STASHING_DEST MC_CMD_ID(0x121, 1)
#define DPIO_CMDID_ADD_STATIC_DEQUEUE_CHANNEL MC_CMD_ID(0x122, 1)
#define DPIO_CMDID_REMOVE_STATIC_DEQUEUE_CHANNEL MC_CMD_ID(0x123, 1)
#define DPIO_P_CREATE_CHANNEL_MODE 2 /* bits 0-1 */
#define DPIO_P_CREATE_NUM_PRIORITIES 4
#define DPIO_P_ATTR_ID 0           /* 32-bit */
#define DPIO_P_ATTR_PORTAL_ID 4    /* 16-bit */
#define DPIO_P_ATTR_NUM_PRIORITIES 6
#define DPIO_P_ATTR_CHANNEL_MODE 7 /* bits 0-3 */
#define DPIO_P_ATTR_CE_OFFSET 8    /* 64-bit */
#define DPIO_P_ATTR_CI_OFFSET 16   /* 64-bit */
#define DPIO_P_ATTR_QBMAN_VERSION 24 /* 32-bit */
#define DPIO_P_ATTR_CLK 32         /* 32-bit */
#define DPIO_P_SDEST 0
#define DPIO_P_DPCON_ID 0          /* 32-bit */
#define DPIO_P_CHANNEL_INDEX 0

/* ---- DPCON. */
#define DPCON_CMDID_CREATE MC_CMD_ID(0x908, 1)
#define DPCON_CMDID_GET_ATTR MC_CMD_ID(0x004, 1)
#define DPCON_P_CREATE_NUM_PRIORITIES 0
#define DPCON_P_ATTR_ID 0          /* 32-bit */
#define DPCON_P_ATTR_CHANNEL_ID 4  /* 16-bit */
#define DPCON_P_ATTR_NUM_PRIORITIES 6

/* ---- DPCI. */
#define DPCI_CMDID_CREATE MC_CMD_ID(0x907, 2)
#define DPCI_CMDID_GET_ATTR MC_CMD_ID(0x004, 1)
#define DPCI_CMDID_SET_RX_QUEUE MC_CMD_ID(0x0E0, 1)
#define DPCI_CMDID_GET_RX_QUEUE MC_CMD_ID(0x0E3, 1)
#define DPCI_CMDID_GET_TX_QUEUE MC_CMD_ID(0x0E4, 1)
#define DPCI_P_CREATE_NUM_PRIORITIES 0
#define DPCI_P_ATTR_ID 0           /* 32-bit */
#define DPCI_P_ATTR_NUM_PRIORITIES 6
#define DPCI_P_DEST_ID 0           /* 32-bit */
#define DPCI_P_DEST_PRIORITY 4
#define DPCI_P_PRIORITY 5
#define DPCI_P_DEST_TYPE 6         /* bits 0-3; bit 4 order preservation */
#define DPCI_P_USER_CTX 8          /* 64-bit */
#define DPCI_P_OPTIONS 16          /* 32-bit (set) */
#define DPCI_P_RX_FQID 16          /* 32-bit (get) */
#define DPCI_P_TX_FQID 4           /* 32-bit */

/* ---- DPDMAI. */
#define DPDMAI_CMDID_CREATE MC_CMD_ID(0x90E, 2)
#define DPDMAI_CMDID_GET_ATTR MC_CMD_ID(0x004, 2)
#define DPDMAI_CMDID_SET_RX_QUEUE MC_CMD_ID(0x1A0, 2)
#define DPDMAI_CMDID_GET_RX_QUEUE MC_CMD_ID(0x1A1, 2)
#define DPDMAI_CMDID_GET_TX_QUEUE MC_CMD_ID(0x1A2, 2)
#define DPDMAI_P_CREATE_NUM_QUEUES 0
#define DPDMAI_P_CREATE_PRIORITY0 1
#define DPDMAI_P_CREATE_PRIORITY1 2
#define DPDMAI_P_ATTR_ID 0         /* 32-bit */
#define DPDMAI_P_ATTR_NUM_PRIORITIES 4
#define DPDMAI_P_ATTR_NUM_QUEUES 5
#define DPDMAI_P_DEST_ID 0         /* 32-bit */
#define DPDMAI_P_DEST_PRIORITY 4
#define DPDMAI_P_PRIORITY 5
#define DPDMAI_P_DEST_TYPE 6       /* bits 0-3 (set and get response) */
#define DPDMAI_P_SET_QUEUE_IDX 7
#define DPDMAI_P_GET_QUEUE_IDX 6
#define DPDMAI_P_USER_CTX 8        /* 64-bit */
#define DPDMAI_P_OPTIONS 16        /* 32-bit (set) */
#define DPDMAI_P_RX_FQID 16        /* 32-bit (get) */
#define DPDMAI_P_TX_FQID 8         /* 32-bit */

/* ---- DPNI (the rows the port driver needs first). */
#define DPNI_CMDID_GET_ATTR MC_CMD_ID(0x004, 2)
#define DPNI_CMDID_SET_POOLS MC_CMD_ID(0x200, 2)
#define DPNI_CMDID_SET_IRQ_ENABLE MC_CMD_ID(0x012, 1)
#define DPNI_CMDID_GET_IRQ_ENABLE MC_CMD_ID(0x013, 1)
#define DPNI_CMDID_SET_IRQ_MASK MC_CMD_ID(0x014, 1)
#define DPNI_CMDID_GET_IRQ_MASK MC_CMD_ID(0x015, 1)
#define DPNI_CMDID_GET_IRQ_STATUS MC_CMD_ID(0x016, 1)
#define DPNI_CMDID_GET_QDID MC_CMD_ID(0x210, 1)
#define DPNI_CMDID_GET_TX_DATA_OFFSET MC_CMD_ID(0x212, 1)
#define DPNI_CMDID_GET_LINK_STATE MC_CMD_ID(0x215, 1)
#define DPNI_CMDID_SET_MAX_FRAME_LENGTH MC_CMD_ID(0x216, 1)
#define DPNI_CMDID_GET_MAX_FRAME_LENGTH MC_CMD_ID(0x217, 1)
#define DPNI_CMDID_SET_MCAST_PROMISC MC_CMD_ID(0x220, 1)
#define DPNI_CMDID_GET_MCAST_PROMISC MC_CMD_ID(0x221, 1)
#define DPNI_CMDID_SET_UNICAST_PROMISC MC_CMD_ID(0x222, 1)
#define DPNI_CMDID_GET_UNICAST_PROMISC MC_CMD_ID(0x223, 1)
#define DPNI_CMDID_SET_PRIM_MAC MC_CMD_ID(0x224, 1)
#define DPNI_CMDID_GET_PRIM_MAC MC_CMD_ID(0x225, 1)
#define DPNI_CMDID_ADD_MAC_ADDR MC_CMD_ID(0x226, 1)
#define DPNI_CMDID_REMOVE_MAC_ADDR MC_CMD_ID(0x227, 1)
#define DPNI_CMDID_SET_QUEUE MC_CMD_ID(0x260, 1)
#define DPNI_CMDID_GET_QUEUE MC_CMD_ID(0x25F, 1)
#define DPNI_CMDID_SET_TAILDROP MC_CMD_ID(0x262, 2)
#define DPNI_CMDID_GET_TAILDROP MC_CMD_ID(0x261, 2)
#define DPNI_CMDID_SET_CONGESTION_NOTIFICATION MC_CMD_ID(0x267, 1)
#define DPNI_CMDID_GET_CONGESTION_NOTIFICATION MC_CMD_ID(0x268, 1)
#define DPNI_CMDID_SET_OPR MC_CMD_ID(0x26E, 1)
#define DPNI_CMDID_GET_OPR MC_CMD_ID(0x26F, 1)
#define DPNI_CMDID_GET_STATISTICS MC_CMD_ID(0x25D, 2)
#define DPNI_CMDID_RESET_STATISTICS MC_CMD_ID(0x25E, 1)
#define DPNI_CMDID_SET_RX_TC_DIST MC_CMD_ID(0x235, 3)

#define DPNI_P_ATTR_OPTIONS 0      /* 32-bit */
#define DPNI_P_ATTR_NUM_QUEUES 4
#define DPNI_P_ATTR_NUM_RX_TCS 5
#define DPNI_P_ATTR_MAC_ENTRIES 6
#define DPNI_P_ATTR_NUM_TX_TCS 7
#define DPNI_P_ATTR_VLAN_ENTRIES 8
#define DPNI_P_ATTR_QOS_ENTRIES 10
#define DPNI_P_ATTR_FS_ENTRIES 12  /* 16-bit */
#define DPNI_P_ATTR_QOS_KEY_SIZE 16
#define DPNI_P_ATTR_FS_KEY_SIZE 17
#define DPNI_P_ATTR_WRIOP_VERSION 18 /* 16-bit */

#define DPNI_P_POOLS_NUM 0
#define DPNI_P_POOLS_BACKUP 1      /* bit i: pool i */
#define DPNI_P_POOL_DPBP_ID(i) (4 + 4 * (i)) /* 16-bit */
#define DPNI_P_POOL_PRIO_MASK(i) (6 + 4 * (i))
#define DPNI_P_POOL_BUF_SIZE(i) (36 + 2 * (i)) /* 16-bit */

#define DPNI_P_IRQ_ENABLE 0        /* bit 0 */
#define DPNI_P_IRQ_MASK 0          /* 32-bit */
#define DPNI_P_IRQ_STATUS 0        /* 32-bit */
#define DPNI_P_IRQ_INDEX 4

#define DPNI_P_QDID_QTYPE 0
#define DPNI_P_QDID 0              /* 16-bit */
#define DPNI_P_TX_DATA_OFFSET 0    /* 16-bit */
#define DPNI_P_LINK_UP 4           /* bit 0 */
#define DPNI_P_LINK_RATE 8         /* 32-bit */
#define DPNI_P_LINK_OPTIONS 16     /* 64-bit */
#define DPNI_P_MAX_FRAME_LENGTH 0  /* 16-bit */
#define DPNI_P_PROMISC 0           /* bit 0 */
#define DPNI_P_MAC 2               /* 6 bytes, reversed */

#define DPNI_P_Q_QTYPE 0
#define DPNI_P_Q_TC 1
#define DPNI_P_Q_INDEX 2
#define DPNI_P_Q_OPTIONS 3
#define DPNI_P_Q_DEST_ID 8         /* 32-bit */
#define DPNI_P_Q_DEST_PRIO 14
#define DPNI_P_Q_FLAGS 15          /* bits 0-3 dest type, bit 6 stash control, bit 7 hold active */
#define DPNI_P_Q_FLC 16            /* 64-bit */
#define DPNI_P_Q_USER_CTX 24       /* 64-bit */
#define DPNI_P_Q_FQID 32           /* 32-bit */
#define DPNI_P_Q_QDBIN 36          /* 16-bit */

#define DPNI_P_TD_CP 0
#define DPNI_P_TD_QTYPE 1
#define DPNI_P_TD_TC 2
#define DPNI_P_TD_INDEX 3
#define DPNI_P_TD_ENABLE_OAL_LO 8  /* bit 0 enable, bits 1-7 overhead bits 0-6 */
#define DPNI_P_TD_OAL_HI 9         /* bits 0-4 overhead bits 7-11 */
#define DPNI_P_TD_UNITS 10
#define DPNI_P_TD_THRESHOLD 12     /* 32-bit */

#define DPNI_P_CN_QTYPE 0
#define DPNI_P_CN_TC 1
#define DPNI_P_CN_DEST_ID 8        /* 32-bit */
#define DPNI_P_CN_MODE 12          /* 16-bit */
#define DPNI_P_CN_DEST_PRIO 14
#define DPNI_P_CN_TYPE_UNITS 15    /* bits 0-3 dest type, 4-5 units */
#define DPNI_P_CN_MSG_IOVA 16      /* 64-bit */
#define DPNI_P_CN_MSG_CTX 24       /* 64-bit */
#define DPNI_P_CN_ENTRY 32         /* 32-bit */
#define DPNI_P_CN_EXIT 36          /* 32-bit */

#define DPNI_P_OPR_TC 1
#define DPNI_P_OPR_INDEX 2
#define DPNI_P_OPR_OPTIONS 3
#define DPNI_P_OPR_CFG_LAST 15     /* byte 0 of the configuration; byte 4 at 11 */

#define DPNI_P_STATS_PAGE 0
#define DPNI_P_STATS_PARAM 1
#define DPNI_P_STATS_COUNTERS 0    /* seven 64-bit counters */

#define DPNI_P_DIST_SIZE 0         /* 16-bit */
#define DPNI_P_DIST_TC 2
#define DPNI_P_DIST_MODE_MISS 3    /* bits 0-3 mode, 4-7 miss action */
#define DPNI_P_DIST_KEEP 5         /* bit 6 keep entries, bit 7 keep hash key */
#define DPNI_P_DIST_DEFAULT_FLOW 6 /* 16-bit */
#define DPNI_P_DIST_KEY_IOVA 48    /* 64-bit */

/* The order-restoration query (dpni_get_opr, dpseci_get_opr), in the order of its record. */
#define OPR_P_FLAGS 8           /* bit 1 enabled, bit 0 in progress */
#define OPR_P_NEXT_EXPECTED 20  /* 16-bit */
#define OPR_P_NEXT_DELIVERED 16 /* 16-bit */
#define OPR_P_TAIL_SEQ 28       /* 16-bit */
#define OPR_P_TAIL_LATE 30      /* bit 0 */
#define OPR_P_HEAD_SEQ 24       /* 16-bit */
#define OPR_P_HEAD_LATE 26      /* bit 0 */
#define OPR_P_HEAD_PTR 36       /* 16-bit */
#define OPR_P_TAIL_PTR 32       /* 16-bit */
#define OPR_P_VIRTUAL_ID 44     /* 16-bit */
#define OPR_P_ID 40             /* 16-bit */
#define OPR_P_CFG_LAST 15       /* configuration byte 0; byte 4 at 11 */

/* ---- DPNI: the remaining rows. */
#define DPNI_CMDID_CREATE MC_CMD_ID(0x901, 2)
#define DPNI_CMDID_CLEAR_IRQ_STATUS MC_CMD_ID(0x017, 1)
#define DPNI_CMDID_SET_ERRORS_BEHAVIOR MC_CMD_ID(0x20B, 1)
#define DPNI_CMDID_GET_BUFFER_LAYOUT MC_CMD_ID(0x264, 2)
#define DPNI_CMDID_SET_BUFFER_LAYOUT MC_CMD_ID(0x265, 2)
#define DPNI_CMDID_SET_OFFLOAD MC_CMD_ID(0x26C, 1)
#define DPNI_CMDID_GET_OFFLOAD MC_CMD_ID(0x26B, 1)
#define DPNI_CMDID_SET_LINK_CFG MC_CMD_ID(0x21A, 1)
#define DPNI_CMDID_CLEAR_MAC_FILTERS MC_CMD_ID(0x228, 1)
#define DPNI_CMDID_GET_PORT_MAC_ADDR MC_CMD_ID(0x263, 1)
#define DPNI_CMDID_ENABLE_VLAN_FILTER MC_CMD_ID(0x230, 1)
#define DPNI_CMDID_ADD_VLAN_ID MC_CMD_ID(0x231, 1)
#define DPNI_CMDID_REMOVE_VLAN_ID MC_CMD_ID(0x232, 1)
#define DPNI_CMDID_CLEAR_VLAN_FILTERS MC_CMD_ID(0x233, 1)
#define DPNI_CMDID_SET_TX_CONFIRMATION_MODE MC_CMD_ID(0x266, 1)
#define DPNI_CMDID_GET_TX_CONFIRMATION_MODE MC_CMD_ID(0x26D, 1)
#define DPNI_CMDID_SET_QOS_TBL MC_CMD_ID(0x240, 2)
#define DPNI_CMDID_ADD_QOS_ENT MC_CMD_ID(0x241, 1)
#define DPNI_CMDID_REMOVE_QOS_ENT MC_CMD_ID(0x242, 1)
#define DPNI_CMDID_CLR_QOS_TBL MC_CMD_ID(0x243, 1)
#define DPNI_CMDID_ADD_FS_ENT MC_CMD_ID(0x244, 1)
#define DPNI_CMDID_REMOVE_FS_ENT MC_CMD_ID(0x245, 1)
#define DPNI_CMDID_CLR_FS_ENT MC_CMD_ID(0x246, 1)
#define DPNI_CMDID_LOAD_SW_SEQUENCE MC_CMD_ID(0x270, 1)
#define DPNI_CMDID_ENABLE_SW_SEQUENCE MC_CMD_ID(0x271, 1)
#define DPNI_CMDID_GET_SW_SEQUENCE_LAYOUT MC_CMD_ID(0x272, 1)
#define DPNI_CMDID_SET_RX_FS_DIST MC_CMD_ID(0x273, 1)
#define DPNI_CMDID_SET_RX_HASH_DIST MC_CMD_ID(0x274, 1)

#define DPNI_P_IRQ_CLEAR 0          /* 32-bit bits to clear */
#define DPNI_P_ERR_MASK 0           /* 32-bit */
#define DPNI_P_ERR_ACTION 4         /* bits 0-3 action, bit 4 set frame annotation */
#define DPNI_P_BL_QTYPE 0
#define DPNI_P_BL_OPTIONS 4         /* 16-bit */
#define DPNI_P_BL_FLAGS 6           /* bits 0-3: time stamp, parser result, frame status, the fourth */
#define DPNI_P_BL_PRIV_SIZE 8       /* 16-bit */
#define DPNI_P_BL_ALIGN 10          /* 16-bit */
#define DPNI_P_BL_HEAD 12           /* 16-bit */
#define DPNI_P_BL_TAIL 14           /* 16-bit */
#define DPNI_P_OFFLOAD_TYPE 3
#define DPNI_P_OFFLOAD_VALUE 4      /* 32-bit */
#define DPNI_P_LINK_CFG_RATE 8      /* 32-bit */
#define DPNI_P_LINK_CFG_OPTIONS 16  /* 64-bit */
#define DPNI_P_CLEAR_MAC 0          /* bit 0 unicast, bit 1 multicast */
#define DPNI_P_VLAN_FILTER 0        /* bit 0 */
#define DPNI_P_VLAN_ID 4            /* 16-bit */
#define DPNI_P_TX_CONF_MODE 4
#define DPNI_P_QOS_DEFAULT_TC 4
#define DPNI_P_QOS_FLAGS 5          /* bit 0 discard on miss, bit 1 keep entries */
#define DPNI_P_QOS_KEY_IOVA 48      /* 64-bit */
#define DPNI_P_RULE_OPTIONS 0       /* 16-bit (flow steering: the action's options) */
#define DPNI_P_RULE_TC 2
#define DPNI_P_RULE_KEY_SIZE 3
#define DPNI_P_RULE_INDEX 4         /* 16-bit */
#define DPNI_P_RULE_FLOW_ID 6       /* 16-bit */
#define DPNI_P_RULE_KEY 8           /* 64-bit */
#define DPNI_P_RULE_MASK 16         /* 64-bit */
#define DPNI_P_RULE_FLC 24          /* 64-bit */
#define DPNI_P_SS_DEST 0
#define DPNI_P_SS_OFFSET 8          /* 16-bit */
#define DPNI_P_SS_SIZE 12           /* 16-bit (load) */
#define DPNI_P_SS_IOVA 16           /* 64-bit (load) */
#define DPNI_P_SS_HXS 10            /* 16-bit (enable) */
#define DPNI_P_SS_SET_START 12      /* (enable) */
#define DPNI_P_SS_PARAM_OFFSET 16   /* (enable) */
#define DPNI_P_SS_PARAM_SIZE 20     /* (enable) */
#define DPNI_P_SS_PARAM_IOVA 24     /* 64-bit (enable) */
#define DPNI_P_SS_LAYOUT_SRC 0
#define DPNI_P_SS_LAYOUT_IOVA 8     /* 64-bit */
#define DPNI_P_RXD_SIZE 0           /* 16-bit */
#define DPNI_P_RXD_ENABLE 2         /* bit 0 */
#define DPNI_P_RXD_TC 3
#define DPNI_P_RXD_MISS_FLOW 4      /* 16-bit (flow steering) */
#define DPNI_P_RXD_KEY_IOVA 8       /* 64-bit */

/* ---- DPSECI. */
#define DPSECI_CMDID_CREATE MC_CMD_ID(0x909, 3)
#define DPSECI_CMDID_GET_ATTR MC_CMD_ID(0x004, 1)
#define DPSECI_CMDID_SET_RX_QUEUE MC_CMD_ID(0x194, 1)
#define DPSECI_CMDID_GET_RX_QUEUE MC_CMD_ID(0x196, 1)
#define DPSECI_CMDID_GET_TX_QUEUE MC_CMD_ID(0x197, 1)
#define DPSECI_CMDID_GET_SEC_ATTR MC_CMD_ID(0x198, 2)
#define DPSECI_CMDID_GET_SEC_COUNTERS MC_CMD_ID(0x199, 1)
#define DPSECI_CMDID_SET_OPR MC_CMD_ID(0x19A, 1)
#define DPSECI_CMDID_GET_OPR MC_CMD_ID(0x19B, 1)
#define DPSECI_CMDID_SET_CONGESTION_NOTIFICATION MC_CMD_ID(0x170, 1)
#define DPSECI_CMDID_GET_CONGESTION_NOTIFICATION MC_CMD_ID(0x171, 1)
#define DPSECI_P_CREATE_PRIO_LO 0   /* priorities 0-7, one byte each */
#define DPSECI_P_CREATE_NUM_TX 8
#define DPSECI_P_CREATE_NUM_RX 9
#define DPSECI_P_CREATE_OPTIONS 16  /* 32-bit */
#define DPSECI_P_CREATE_PRIO_HI 24  /* priorities 8-15 */
#define DPSECI_P_ATTR_ID 0          /* 32-bit */
#define DPSECI_P_ATTR_NUM_TX 8
#define DPSECI_P_ATTR_NUM_RX 9
#define DPSECI_P_ATTR_OPTIONS 16    /* 32-bit */
#define DPSECI_P_DEST_ID 0          /* 32-bit */
#define DPSECI_P_DEST_PRIO 4
#define DPSECI_P_QUEUE 5
#define DPSECI_P_DEST_TYPE 6        /* bits 0-3 */
#define DPSECI_P_USER_CTX 8         /* 64-bit */
#define DPSECI_P_OPTIONS 16         /* 32-bit (set) */
#define DPSECI_P_RX_FQID 16         /* 32-bit (get) */
#define DPSECI_P_ORDER_PRESERVATION 20 /* bit 0 */
#define DPSECI_P_TX_FQID 4          /* 32-bit */
#define DPSECI_P_TX_PRIO 8
#define DPSECI_P_SEC_IP_ID 0        /* 16-bit */
#define DPSECI_P_SEC_BYTES_LO 2     /* P2-17: sixteen bytes */
#define DPSECI_P_SEC_BYTES_HI 24    /* P24-25: two more */
#define DPSECI_P_COUNTERS 0         /* seven 64-bit counters */
#define DPSECI_P_OPR_QUEUE 2
#define DPSECI_P_OPR_OPTIONS 3
#define DPSECI_P_OPR_CFG_LAST 15    /* byte 0 of the configuration; byte 4 at 11 */
#define DPSECI_P_CN_DEST_ID 0       /* 32-bit */
#define DPSECI_P_CN_MODE 4          /* 16-bit */
#define DPSECI_P_CN_DEST_PRIO 6
#define DPSECI_P_CN_TYPE_UNITS 7    /* bits 0-3 dest type, 4-5 units */
#define DPSECI_P_CN_MSG_IOVA 8      /* 64-bit */
#define DPSECI_P_CN_MSG_CTX 16      /* 64-bit */
#define DPSECI_P_CN_ENTRY 24        /* 32-bit */
#define DPSECI_P_CN_EXIT 28         /* 32-bit */

/* ---- DPDMUX. */
#define DPDMUX_CMDID_CREATE MC_CMD_ID(0x906, 1)
#define DPDMUX_CMDID_GET_ATTR MC_CMD_ID(0x004, 1)
#define DPDMUX_CMDID_IF_ENABLE MC_CMD_ID(0x0A9, 1)
#define DPDMUX_CMDID_IF_DISABLE MC_CMD_ID(0x0AA, 1)
#define DPDMUX_CMDID_SET_MAX_FRAME_LENGTH MC_CMD_ID(0x0A1, 1)
#define DPDMUX_CMDID_UL_RESET_COUNTERS MC_CMD_ID(0x0A3, 1)
#define DPDMUX_CMDID_IF_SET_ACCEPTED_FRAMES MC_CMD_ID(0x0A7, 1)
#define DPDMUX_CMDID_IF_GET_ATTR MC_CMD_ID(0x0A8, 1)
#define DPDMUX_CMDID_IF_ADD_L2_RULE MC_CMD_ID(0x0B0, 1)
#define DPDMUX_CMDID_IF_REMOVE_L2_RULE MC_CMD_ID(0x0B1, 1)
#define DPDMUX_CMDID_IF_GET_COUNTER MC_CMD_ID(0x0B2, 1)
#define DPDMUX_CMDID_IF_SET_LINK_CFG MC_CMD_ID(0x0B3, 2)
#define DPDMUX_CMDID_IF_GET_LINK_STATE MC_CMD_ID(0x0B4, 2)
#define DPDMUX_CMDID_SET_CUSTOM_KEY MC_CMD_ID(0x0B5, 1)
#define DPDMUX_CMDID_ADD_CUSTOM_CLS_ENTRY MC_CMD_ID(0x0B6, 1)
#define DPDMUX_CMDID_REMOVE_CUSTOM_CLS_ENTRY MC_CMD_ID(0x0B7, 1)
#define DPDMUX_CMDID_IF_SET_DEFAULT MC_CMD_ID(0x0B8, 1)
#define DPDMUX_CMDID_IF_GET_DEFAULT MC_CMD_ID(0x0B9, 1)
#define DPDMUX_P_METHOD 0
#define DPDMUX_P_MANIP 1
#define DPDMUX_P_NUM_IFS 2          /* 16-bit */
#define DPDMUX_P_CREATE_MAX_DMACS 8 /* 16-bit */
#define DPDMUX_P_CREATE_MAX_VLANS 10 /* 16-bit */
#define DPDMUX_P_CREATE_MEM_SIZE 12 /* 16-bit */
#define DPDMUX_P_CREATE_OPTIONS 16  /* 64-bit */
#define DPDMUX_P_ATTR_MEM_SIZE 4    /* 16-bit */
#define DPDMUX_P_ATTR_ID 16         /* 32-bit */
#define DPDMUX_P_ATTR_OPTIONS 24    /* 64-bit */
#define DPDMUX_P_IF_ID 0            /* 16-bit */
#define DPDMUX_P_MAX_FRAME_LENGTH 0 /* 16-bit */
#define DPDMUX_P_ACCEPTED_FRAMES 2  /* bits 0-3 type, 4-7 action for frames not accepted */
#define DPDMUX_P_IF_FLAGS 3         /* bit 0 enabled, bit 1 default */
#define DPDMUX_P_IF_FRAME_TYPE 7    /* bits 0-3 */
#define DPDMUX_P_IF_RATE 8          /* 32-bit */
#define DPDMUX_P_L2_MAC 2           /* 6 bytes, reversed */
#define DPDMUX_P_L2_VLAN 12         /* 16-bit */
#define DPDMUX_P_COUNTER_TYPE 2
#define DPDMUX_P_COUNTER 8          /* 64-bit */
#define DPDMUX_P_LINK_RATE 8        /* 32-bit */
#define DPDMUX_P_LINK_OPTIONS 16    /* 64-bit */
#define DPDMUX_P_LINK_ADVERTISING 24 /* 64-bit (set) */
#define DPDMUX_P_LINK_STATE 4       /* bit 0 up, bit 1 state valid */
#define DPDMUX_P_LINK_SUPPORTED 24  /* 64-bit (get) */
#define DPDMUX_P_LINK_ADVERTISED 32 /* 64-bit (get) */
#define DPDMUX_P_KEY_IOVA 48        /* 64-bit */
#define DPDMUX_P_CLS_KEY_SIZE 3
#define DPDMUX_P_CLS_DEST_IF 6      /* 16-bit */
#define DPDMUX_P_CLS_KEY 8          /* 64-bit */
#define DPDMUX_P_CLS_MASK 16        /* 64-bit */


#endif /* MC_CMD_H */
