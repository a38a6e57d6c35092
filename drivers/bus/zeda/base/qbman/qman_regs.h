/*
 * The queue manager's software portal as the driver reads it: the offsets
 * of the two windows, the ring and command verbs, the status and
 * configuration bits, the management-command result codes. Every ring
 * entry, command and register is big-endian.
 */
#ifndef ZEDA_QMAN_REGS_H
#define ZEDA_QMAN_REGS_H

#include <stdint.h>

/* Cache-enabled window (64-byte lines). */
#define QM_CL_EQCR 0x0000          /* 8 entries */
#define QM_CL_DQRR 0x1000          /* 16 entries */
#define QM_CL_MR 0x2000            /* 8 entries */
#define QM_CL_EQCR_CI_CENA 0x3040  /* stashed consumer index, bits 0-2 of word 0 */
#define QM_CL_CR 0x3800            /* management command line */
#define QM_CL_RR0 0x3900           /* result lines: RR0 and RR0 + 64 */
#define QM_CL_RR1 0x3940

/* Cache-inhibited registers. */
#define QM_REG_EQCR_PI_CINH 0x3000
#define QM_REG_EQCR_CI_CINH 0x3040
#define QM_REG_EQCR_ITR 0x3080
#define QM_REG_DQRR_PI_CINH 0x3100
#define QM_REG_DQRR_CI_CINH 0x3140
#define QM_REG_DQRR_ITR 0x3180
#define QM_REG_DQRR_DCAP 0x31C0
#define QM_REG_DQRR_SDQCR 0x3200
#define QM_REG_DQRR_VDQCR 0x3240
#define QM_REG_DQRR_PDQCR 0x3280
#define QM_REG_MR_PI_CINH 0x3300
#define QM_REG_MR_CI_CINH 0x3340
#define QM_REG_MR_ITR 0x3380
#define QM_REG_CFG 0x3500
#define QM_REG_ISR 0x3600
#define QM_REG_IER 0x3640
#define QM_REG_ISDR 0x3680
#define QM_REG_IIR 0x36C0
#define QM_REG_ITPR 0x3740

/* Ring geometry. */
#define QM_EQCR_SIZE 8
#define QM_DQRR_SIZE 16
#define QM_MR_SIZE 8
#define QM_EQCR_CARRYCLEAR 0x200   /* the bit a cursor past the EQCR / MR has */
#define QM_DQRR_CARRYCLEAR 0x400
#define QM_MR_CARRYCLEAR 0x200
#define QM_EQCR_PI_MASK 0x7
#define QM_EQCR_PI_VB 0x8
#define QM_DQRR_PI_MASK 0xF
#define QM_DQRR_PI_VB 0x10
#define QM_MR_PI_MASK 0x7
#define QM_MR_PI_VB 0x8
#define QM_VERB_VBIT 0x80          /* the valid bit of every verb */

/* EQCR verbs and the dca byte. */
#define QM_EQCR_VERB_CMD_ENQUEUE 0x01
#define QM_EQCR_VERB_ORP_ONLY 0x02
#define QM_EQCR_VERB_ORP_ENQUEUE 0x03
#define QM_EQCR_VERB_CALLER_MASK 0x1C /* bits 2-4 copied from the caller's flags */
#define QM_EQCR_DCA_ENABLE 0x80
#define QM_EQCR_DCA_PARK 0x40
#define QM_EQCR_DCA_IDXMASK 0x0F
#define QM_EQCR_SEQNUM_NESN 0x8000  /* ask for the next expected number */
#define QM_EQCR_SEQNUM_NLIS 0x4000  /* not the last of its sequence */
#define QM_EQCR_SEQNUM_SEQMASK 0x3FFF

/* Caller flags of the enqueue calls. */
#define QMAN_ENQUEUE_FLAG_DCA 0x00008000
#define QMAN_ENQUEUE_FLAG_DCA_PARK 0x00004000
#define QMAN_ENQUEUE_FLAG_DCA_IDX_SHIFT 8
#define QMAN_ENQUEUE_FLAG_NLIS 0x01000000
#define QMAN_ENQUEUE_FLAG_HOLE 0x02000000
#define QMAN_ENQUEUE_FLAG_NESN 0x04000000

/* DQRR entry status. */
#define QM_DQRR_STAT_FQ_EMPTY 0x80
#define QM_DQRR_STAT_FD_VALID 0x10
#define QM_DQRR_STAT_UNSCHEDULED 0x02
#define QM_DQRR_STAT_DQCR_EXPIRED 0x01

/* DCAP. */
#define QM_DCAP_PARK 0x40
#define QM_DCAP_IDX_MASK 0xF
#define QM_DCAP_MASK_MODE 0x100     /* with a mask in bits 16-31: bit 31 - i is index i */
#define QM_DCAP_ALL 0xFFFF0100

/* SDQCR. */
#define QM_SDQCR_COUNT_UPTO3 0x20000000
#define QM_SDQCR_DEDICATED_PRECEDENCE 0x10000000
#define QM_SDQCR_TYPE_PRIO_QOS 0x01000000
#define QM_SDQCR_TYPE_ACTIVE 0x03000000 /* the shutdown drain */
#define QM_SDQCR_TOKEN_SHIFT 16
#define QM_SDQCR_TOKEN 0xAB
#define QM_SDQCR_CHANNELS_DEDICATED 0x00008000
#define QM_SDQCR_CHANNELS_POOL_MASK 0x00007FFF
#define QM_SDQCR_DEFAULT 0x31AB8000
#define QM_SDQCR_CHANNELS_POOL(n) (0x8000U >> (n)) /* n: 1 for the first pool channel */
#define QM_SDQCR_POOL_CHANNELS 15

/* VDQCR. */
#define QM_VDQCR_FQID_MASK 0x00FFFFFF
#define QM_VDQCR_NUMFRAMES_SHIFT 24
#define QM_VDQCR_NUMFRAMES_MASK 0x3F
#define QM_VDQCR_FLAGS_MASK 0xFF000000
#define QM_VDQCR_EXACT 0x40000000

/* CFG fields. */
#define QM_CFG_EST_SHIFT 28   /* EQCR consumer-index stash threshold, 4 bits */
#define QM_CFG_EP_SHIFT 26    /* EQCR priority, 2 bits */
#define QM_CFG_EPM_SHIFT 24   /* EQCR production mode, 2 bits */
#define QM_CFG_DQRR_MF_SHIFT 20 /* DQRR maximum fill, 4 bits */
#define QM_CFG_DP_SHIFT 18    /* dequeue mode */
#define QM_CFG_DCM_SHIFT 16   /* DQRR consumption mode, 2 bits */
#define QM_CFG_LOW_MASK 0xFFFF
#define QM_CFG_LOW 0x00A0
#define QM_CFG_MR_MASK 0x0F00 /* cleared: MR consumed by consumer index */
#define QM_CFG_EPM_VALID_BIT 2
#define QM_CFG_DCM_DISCRETE 2
#define QM_DQRR_MAXFILL 15

/* Interrupt sources. */
#define QM_PIRQ_MRI 0x00010000
#define QM_PIRQ_DQRI 0x00020000
#define QM_PIRQ_EQRI 0x00040000
#define QM_PIRQ_EQCI 0x00080000
#define QM_PIRQ_CSCI 0x00100000
#define QM_PIRQ_CCSCI 0x00200000
#define QM_PIRQ_SLOW 0x003D0000
#define QM_PIRQ_VISIBLE 0x003F0000
#define QM_PIRQ_CLEAR_KEEP 0xFFCF0000 /* irq_sources kept in the ISR clear word */
#define QM_PIRQ_HANDLED_SLOW 0x000D0000

/* Management-command verbs. */
#define QM_MCC_VERB_INITFQ_PARKED 0x40
#define QM_MCC_VERB_INITFQ_SCHED 0x41
#define QM_MCC_VERB_QUERYFQ 0x44
#define QM_MCC_VERB_QUERYFQ_NP 0x45
#define QM_MCC_VERB_QUERYWQ 0x46
#define QM_MCC_VERB_QUERYWQ_DEDICATED 0x47
#define QM_MCC_VERB_ALTER_SCHED 0x48
#define QM_MCC_VERB_ALTER_RETIRE 0x4A
#define QM_MCC_VERB_ALTER_OOS 0x4B
#define QM_MCC_VERB_ALTER_FQXON 0x4D
#define QM_MCC_VERB_ALTER_FQXOFF 0x4E
#define QM_MCC_VERB_INITCGR 0x50
#define QM_MCC_VERB_MODIFYCGR 0x51
#define QM_MCC_VERB_CGRTESTWRITE 0x52
#define QM_MCC_VERB_QUERYCGR 0x58
#define QM_MCC_VERB_QUERYCONGESTION 0x59
#define QM_MCC_VERB_MASK 0x7F

/* Result codes (byte 1 of a result). */
#define QM_MCR_RESULT_NULL 0x00
#define QM_MCR_RESULT_OK 0xF0
#define QM_MCR_RESULT_ERR_FQID 0xF1
#define QM_MCR_RESULT_ERR_FQSTATE 0xF2
#define QM_MCR_RESULT_ERR_NOTEMPTY 0xF3
#define QM_MCR_RESULT_PENDING 0xF8
#define QM_MCR_RESULT_ERR_BADCOMMAND 0xFF

/* Alter-FQ command and retire result. */
#define QM_MCC_ALTERFQ_FQID 4      /* bytes 4-7 */
#define QM_MCC_ALTERFQ_COUNT 9
#define QM_MCR_ALTERFQ_FQS 2       /* byte 2 of the result */
#define QM_MCR_FQS_NOTEMPTY 0x01
#define QM_MCR_FQS_ORLPRESENT 0x02

/* Initialise-FQ command, by position in the command line. */
#define QM_MCC_INITFQ_WE_MASK 2    /* bytes 2-3 */
#define QM_MCC_INITFQ_FQID 4       /* bytes 4-7 */
#define QM_MCC_INITFQ_COUNT 8      /* bytes 8-9 */
#define QM_MCC_INITFQ_FQD 10       /* bytes 10-33 */
#define QM_INITFQ_WE_CONTEXTA 0x0001
#define QM_INITFQ_WE_CONTEXTB 0x0002
#define QM_INITFQ_WE_TDTHRESH 0x0004
#define QM_INITFQ_WE_DESTWQ 0x0010
#define QM_INITFQ_WE_FQCTRL 0x0020
#define QM_INITFQ_WE_CGID 0x0040
#define QM_INITFQ_WE_OAC 0x0100
#define QM_FQCTRL_CGE 0x0400
#define QM_FQCTRL_PREFERINCACHE 0x0080
#define QM_FQCTRL_CTXASTASHING 0x0004
#define QM_FQCTRL_HOLDACTIVE 0x0002
#define QM_FQCTRL_AVOIDBLOCK 0x0001
#define QM_FQD_CHAN_SHIFT 3
#define QM_FQD_WQ_MASK 0x7
#define QM_FQD_CONTEXTA_ADDR_MASK 0x0000FFFFFFFFFFFFULL

/* Query results, by position in the result line. */
#define QM_MCR_QUERYFQ_FQD 10      /* the descriptor in a query-FQ result */
#define QM_MCR_QUERYFQ_NP_STATE 3  /* bits 0-2 the state, bit 3 retirement pending */
#define QM_MCR_QUERYFQ_NP_FRM_CNT 45 /* bytes 45-47, 24-bit */
#define QM_MCR_NP_STATE_MASK 0x07
#define QM_MCR_NP_STATE_R 0x08
#define QM_MCR_NP_STATE_OOS 0
#define QM_MCR_NP_STATE_RETIRED 1
#define QM_MCR_NP_STATE_TEN_SCHED 2
#define QM_MCR_NP_STATE_TRU_SCHED 3
#define QM_MCR_NP_STATE_PARKED 4
#define QM_MCR_NP_STATE_ACTIVE 5
#define QM_MCC_QUERYWQ_CHANNEL 2   /* bytes 2-3 of the command and the result */
#define QM_MCR_QUERYWQ_WQ 32       /* eight 32-bit lengths */
#define QM_MCR_QUERYCONGESTION_STATE 32 /* 256 bits */
#define QM_MCC_CGR_CGID 31

/* Initialise / modify CGR, by position in the command line. */
#define QM_CGR_WE_MASK 2
#define QM_CGR_WR_PARM_G 4
#define QM_CGR_WR_PARM_Y 8
#define QM_CGR_WR_PARM_R 12
#define QM_CGR_CSCN_EN 19
#define QM_CGR_CSCN_TARG 20
#define QM_CGR_CSTD_EN 24
#define QM_CGR_CS 25
#define QM_CGR_CS_THRES 26
#define QM_CGR_MODE 28
#define QM_CGR_WE_CSCN_TARG 0x0008
#define QM_CGR_WE_CSTD_EN 0x0010
#define QM_CGR_WE_CS_THRES 0x0020
#define QM_CGR_WE_MODE 0x0040
#define QM_CGR_MODE_FRAME 1
#define QM_CGR_CS_THRES_MANT_SHIFT 5
#define QM_CGR_CS_THRES_EXP_MASK 0x1F
#define QM_CGR_TARG_UDP_CTRL_WRITE_BIT 0x8000
#define QM_CGR_TARG_UDP_CTRL_DCP 0x4000
#define QM_MCR_QUERYCGR_CSCN_TARG_SWP 48 /* four 32-bit words */
#define QM_CGR_TESTWRITE_I_BCNT 3  /* bytes 3-7, 40-bit */

/* MR verbs. */
#define QM_MR_VERB_TYPE_MASK 0x27
#define QM_MR_VERB_DC_ERN 0x20
#define QM_MR_VERB_FQRN 0x21
#define QM_MR_VERB_FQRNI 0x22
#define QM_MR_VERB_FQRL 0x23
#define QM_MR_VERB_FQPN 0x24
#define QM_MR_VERB_STATE_CHANGE 0x20 /* set: a notification; clear: a rejection */
#define QM_MR_FQRN_FQS 1            /* status byte of a retirement notification */
#define QM_MR_FQID 8                /* bytes 8-11 */
#define QM_MR_TAG 12                /* bytes 12-15: tag, or context B of a park notification */
#define QM_MR_FD 16

/* Entry layouts, by byte. */
#define QM_EQCR_DCA 1
#define QM_EQCR_SEQNUM 2
#define QM_EQCR_ORP 4
#define QM_EQCR_FQID 8
#define QM_EQCR_TAG 12
#define QM_EQCR_FD 16
#define QM_DQRR_STAT 1
#define QM_DQRR_SEQNUM 2
#define QM_DQRR_TOK 4
#define QM_DQRR_FQID 8
#define QM_DQRR_CONTEXTB 12
#define QM_DQRR_FD 16

/* The frame descriptor's format word. */
#define QM_FD_FORMAT_SHIFT 29
#define QM_FD_OFF_SHIFT 20
#define QM_FD_OFF_MASK 0x1FF
#define QM_FD_LEN20_MASK 0xFFFFF
#define QM_FD_CONTIG 0
#define QM_FD_COMPOUND 1
#define QM_FD_SG 4
#define QM_SG_EXTENSION 0x80000000
#define QM_SG_FINAL 0x40000000
#define QM_SG_LEN_MASK 0x3FFFFFFF
#define QM_SG_OFF_MASK 0x1FFF

#endif /* ZEDA_QMAN_REGS_H */
