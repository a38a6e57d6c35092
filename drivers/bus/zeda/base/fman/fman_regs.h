/*
 * The frame manager's registers as this layer reads them: the revision in
 * the CCSR block, the MAC block (multi-rate layout, with the 1 Gb/s MAC's
 * configuration register) and a receive port's buffer-manager interface.
 * Every register is 32-bit and big-endian.
 */
#ifndef ZEDA_FMAN_REGS_H
#define ZEDA_FMAN_REGS_H

#include <stdint.h>

/* CCSR block of the frame manager */
#define FMAN_IP_REV_1 0xC30C4           /* major revision in bits 8-15 */
#define FMAN_IP_REV_1_MAJOR_SHIFT 8
#define FMAN_IP_REV_1_MAJOR_MASK 0xFF
#define FMAN_V3_DEALLOC_REV 6           /* from this revision the FMan frees buffers */
#define FMAN_DEALLOC_BUFS_MASK_HI 0x12000000
#define FMAN_DEALLOC_BUFS_MASK_LO 0x80000000

/* MAC register addresses in the FMan: 0xE0000 (index 1) to 0xF2000 (10) */
#define FMAN_MAC_BASE 0xE0000
#define FMAN_MAC_STEP 0x2000
#define FMAN_MAC_MAX_INDEX 10

/* MAC block */
#define MAC_COMMAND_CONFIG 0x008
#define MAC_ADDR_0 0x00C                /* address bytes 0-3 */
#define MAC_ADDR_1 0x010                /* address bytes 4-5 */
#define MAC_MAXFRM 0x014
#define MAC_HASHTABLE_CTRL 0x02C
#define MAC_PAUSE_QUANTA 0x054
#define MAC_ADDR_N_0(n) (0x080 + 8 * ((n)-1))
#define MAC_ADDR_N_1(n) (0x084 + 8 * ((n)-1))
#define MAC_STATN_CONFIG 0x0E0
#define MAC_STAT(i) (0x100 + 8 * (i))   /* 64-bit, low word first */
#define MAC_STAT_RX_BYTES 0x108
#define MAC_STAT_RX_FRAMES 0x120
#define MAC_STAT_RX_ERRORS 0x138
#define MAC_STAT_TX_BYTES 0x208
#define MAC_STAT_TX_FRAMES 0x220
#define MAC_STAT_TX_ERRORS 0x238
#define MAC_IF_MODE 0x300
#define DTSEC_MACCFG1 0x100             /* the 1 Gb/s MAC's configuration */

#define CMD_CFG_TX_EN 0x00000001
#define CMD_CFG_RX_EN 0x00000002
#define CMD_CFG_PROMIS_EN 0x00000010
#define CMD_CFG_PAUSE_IGNORE 0x00000100
#define CMD_CFG_LOOPBACK_EN 0x00000400
#define DTSEC_MACCFG1_DISABLE 0x00000005 /* bits 0 and 2 */
#define MEMAC_CMD_DISABLE (CMD_CFG_TX_EN | CMD_CFG_RX_EN)
#define MAXFRM_MASK 0x0000FFFF
#define HASH_CTRL_ADDR_MASK 0x0000003F
#define HASH_CTRL_SET 0x00000100
#define HASH_BUCKETS 64
#define STATN_CONFIG_CLR 0x00000004
#define IF_MODE_RGMII_LOOP (0x800 | 0x20)

/* Receive port's buffer-manager interface */
#define FMBM_RICP 0x014                 /* internal context */
#define FMBM_RFPNE 0x01C                /* frame configuration */
#define FMBM_REFQID 0x064
#define FMBM_RFSDM 0x068
#define FMBM_RFSEM 0x06C
#define FMBM_EBMPI_0 0x100
#define FMBM_MPD 0x180

#define RICP_EXT_SHIFT 16               /* bits 16-20: external offset / 16 */
#define RICP_INT_SHIFT 8                /* bits 8-11: internal offset / 16 */
#define RICP_SIZE_SHIFT 0               /* bits 0-4: size / 16 */
#define RICP_EXT_MASK 0x1F
#define RICP_INT_MASK 0x0F
#define RICP_SIZE_MASK 0x1F
#define RFPNE_FDOFF_SHIFT 16
#define RFPNE_FDOFF_MASK 0x01FF0000     /* bits 16-24 */
#define RFPNE_SG_DIS 0x80000000
#define EBMPI_VALID_BITS 0xC0000000     /* bits 30-31 */
#define EBMPI_KEEP_MASK 0xFFC00000      /* bits 22-31 kept */
#define EBMPI_BPID_SHIFT 16
#define EBMPI_BPID_MASK 0x3F            /* bits 16-21 */
#define EBMPI_SIZE_MASK 0xFFFF          /* bits 0-15 */
#define MPD_DEPLETION_CFG 0xF00000F0
#define FSDM_DISCARD_ERRORS 0x010CE3F0

#endif /* ZEDA_FMAN_REGS_H */
