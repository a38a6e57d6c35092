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

/* The order-restoration query fields: (position, bit or -1 for the whole field, width). */
#define OPR_P_FLAGS 8              /* bit 1 and bit 0 */

#endif /* MC_CMD_H */
