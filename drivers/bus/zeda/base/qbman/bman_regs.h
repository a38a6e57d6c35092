/*
 * The buffer manager as the driver reads it: the register block (pool
 * thresholds and free counts), the software portal's windows, the release
 * ring and command verbs. Every register, entry and command is big-endian.
 */
#ifndef ZEDA_BMAN_REGS_H
#define ZEDA_BMAN_REGS_H

#include <stdint.h>

/* Register block, pool n at + 4n. */
#define BM_REG_POOL_SWDET(n) (0x000 + 4U * (n)) /* software depletion entry */
#define BM_REG_POOL_HWDET(n) (0x100 + 4U * (n)) /* hardware depletion entry */
#define BM_REG_POOL_SWDXT(n) (0x200 + 4U * (n)) /* software depletion exit */
#define BM_REG_POOL_HWDXT(n) (0x300 + 4U * (n)) /* hardware depletion exit */
#define BM_REG_POOL_CONTENT(n) (0x600 + 4U * (n)) /* free buffers */
#define BM_THRESH_EXP_SHIFT 8
#define BM_THRESH_MANT_MAX 0xFF
#define BM_HW_THRESH_DEFAULT_LOW 64
#define BM_HW_THRESH_DEFAULT_HIGH 128

/* Portal, cache-enabled window. */
#define BM_CL_CR 0x0000
#define BM_CL_RR0 0x0100
#define BM_CL_RR1 0x0140
#define BM_CL_RCR 0x1000            /* 8 entries */
#define BM_CL_RCR_CI_CENA 0x3100

/* Portal, cache-inhibited registers. */
#define BM_REG_RCR_PI_CINH 0x3000
#define BM_REG_RCR_CI_CINH 0x3100
#define BM_REG_RCR_ITR 0x3200
#define BM_REG_CFG 0x3300
#define BM_REG_SCN(n) (0x3400 + 0x40U * (n)) /* pools 0-31, 32-63 */
#define BM_REG_ISR 0x3E00
#define BM_REG_IER 0x3E40
#define BM_REG_ISDR 0x3E80
#define BM_REG_IIR 0x3EC0

#define BM_RCR_SIZE 8
#define BM_RCR_CARRYCLEAR 0x200
#define BM_RCR_PI_MASK 0x7
#define BM_RCR_PI_VB 0x8
#define BM_RCR_CI_MASK 0x7
#define BM_CFG_RPM_MASK 0x1F
#define BM_CFG_RPM_VALID_BIT 2
#define BM_VERB_VBIT 0x80

/* Verbs. */
#define BM_RCR_VERB_CMD_BPID_SINGLE 0x20
#define BM_RCR_VERB_BUFCOUNT_MASK 0x0F
#define BM_MCC_VERB_CMD_ACQUIRE 0x10
#define BM_MCC_VERB_CMD_QUERY 0x40
#define BM_MCR_VERB_ACQUIRE_BUFCOUNT 0x0F
#define BM_BUF_MAX 8

/* Query result, by byte. */
#define BM_MCR_QUERY_AVAIL 40       /* two 32-bit words: pools 0-31, 32-63 */
#define BM_MCR_QUERY_DEPLETION 56

/* A buffer word: address in bits 0-47, pool id in bits 48-63. */
#define BM_BUF_ADDR_MASK 0x0000FFFFFFFFFFFFULL
#define BM_BUF_BPID_SHIFT 48

#endif /* ZEDA_BMAN_REGS_H */
