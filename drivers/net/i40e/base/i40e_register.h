/*
 * Registers of the 40 GbE controller: byte offsets in BAR 0 (32-bit
 * words), under the names of the register-dump tables, with their fields.
 */
#ifndef I40E_REGISTER_H
#define I40E_REGISTER_H

/* Admin queue, PF */
#define I40E_PF_ATQBAL 0x00080000
#define I40E_PF_ATQBAH 0x00080100
#define I40E_PF_ATQLEN 0x00080200
#define I40E_PF_ATQH 0x00080300
#define I40E_PF_ATQT 0x00080400
#define I40E_PF_ARQBAL 0x00080080
#define I40E_PF_ARQBAH 0x00080180
#define I40E_PF_ARQLEN 0x00080280
#define I40E_PF_ARQH 0x00080380
#define I40E_PF_ARQT 0x00080480
/* Admin queue, VF */
#define I40E_VF_ATQBAL1 0x00007C00
#define I40E_VF_ATQBAH1 0x00007800
#define I40E_VF_ATQLEN1 0x00006800
#define I40E_VF_ATQH1 0x00006400
#define I40E_VF_ATQT1 0x00008400
#define I40E_VF_ARQBAL1 0x00006C00
#define I40E_VF_ARQBAH1 0x00006000
#define I40E_VF_ARQLEN1 0x00008000
#define I40E_VF_ARQH1 0x00007400
#define I40E_VF_ARQT1 0x00007000
#define I40E_AQ_LEN_ENABLE 0x80000000u /* bit 31 of a length register */
#define I40E_ARQH_INDEX_MASK 0x3FFu

/* Device, reset and PF identity */
#define I40E_GLGEN_STAT 0x000B612C
#define I40E_PFGEN_PORTNUM 0x001C0480
#define I40E_PFGEN_PORTNUM_MASK 0x3u
#define I40E_GLPCI_CAPSUP 0x000BE4A8
#define I40E_GLPCI_CAPSUP_ARI_EN 0x10u
#define I40E_PF_FUNC_RID 0x0009C000
#define I40E_GLGEN_RSTCTL 0x000B8180
#define I40E_GLGEN_RSTCTL_GRSTDEL_MASK 0x3Fu
#define I40E_GLGEN_RSTAT 0x000B8188
#define I40E_GLGEN_RSTAT_DEVSTATE_MASK 0x3u
#define I40E_GLNVM_ULD 0x000B6008
#define I40E_GLNVM_ULD_CORER_DONE 0x08u
#define I40E_GLNVM_ULD_GLOBR_DONE 0x10u
#define I40E_PFGEN_CTRL 0x00092400
#define I40E_PFGEN_CTRL_PFSWR 0x1u
#define I40E_GLLAN_RCTL_0 0x0012A500
#define I40E_GLPCI_CNF2 0x000BE494
#define I40E_GLPCI_CNF2_MSI_X_PF_N_SHIFT 2
#define I40E_GLPCI_CNF2_MSI_X_PF_N_MASK 0x7FFu
#define I40E_GLPCI_CNF2_MSI_X_VF_N_SHIFT 13
#define I40E_GLPCI_CNF2_MSI_X_VF_N_MASK 0x7FFu
#define I40E_PFLAN_QALLOC 0x001C0400
#define I40E_PFLAN_QALLOC_FIRSTQ_MASK 0x7FFu
#define I40E_PFLAN_QALLOC_LASTQ_SHIFT 16
#define I40E_PFLAN_QALLOC_LASTQ_MASK 0x7FFu
#define I40E_PFLAN_QALLOC_VALID 0x80000000u
#define I40E_PF_VT_PFALLOC 0x001C0500
#define I40E_PF_VT_PFALLOC_FIRSTVF_MASK 0xFFu
#define I40E_PF_VT_PFALLOC_LASTVF_SHIFT 8
#define I40E_PF_VT_PFALLOC_LASTVF_MASK 0xFFu
#define I40E_PF_VT_PFALLOC_VALID 0x80000000u

/* Interrupts and queues that i40e_clear_hw quiesces */
#define I40E_PFINT_ICR0_ENA 0x00038800
#define I40E_PFINT_DYN_CTLN(n) (0x00034800 + 4 * (n))
#define I40E_PFINT_LNKLST0 0x00038500
#define I40E_PFINT_LNKLSTN(n) (0x00035000 + 4 * (n))
#define I40E_VPINT_LNKLST0(v) (0x0002A800 + 4 * (v))
#define I40E_VPINT_LNKLSTN(n) (0x00025000 + 4 * (n))
#define I40E_PFINT_DYN_CTLN_CLEARPBA_SWINT 0x18u
#define I40E_LNKLST_EOL 0x7FFu
#define I40E_GLLAN_TXPRE_QDIS(n) (0x000E6500 + 4 * (n))
#define I40E_GLLAN_TXPRE_QDIS_QINDX_MASK 0x7FFu
#define I40E_GLLAN_TXPRE_QDIS_SET_QDIS 0x40000000u
#define I40E_GLLAN_TXPRE_QDIS_CLEAR_QDIS 0x80000000u
#define I40E_QINT_TQCTL(q) (0x0003C000 + 4 * (q))
#define I40E_QTX_ENA(q) (0x00100000 + 4 * (q))
#define I40E_QINT_RQCTL(q) (0x0003A000 + 4 * (q))
#define I40E_QRX_ENA(q) (0x00120000 + 4 * (q))

/* Interrupt 0, vector ITRs, VF resets, global interrupt control */
#define I40E_PFINT_DYN_CTL0 0x00038480
/* Raises interrupt 0 once it is enabled, with cause SWINT (no cause enable masks it). */
#define I40E_PFINT_DYN_CTL0_SWINT_TRIG 0x4u
#define I40E_PFINT_ICR0 0x00038780
#define I40E_PFINT_ICR0_ADMINQ 0x40000000u
#define I40E_PFINT_ICR0_SWINT 0x80000000u
#define I40E_PFINT_STAT_CTL0 0x00038400
#define I40E_PFINT_ITR0(i) (0x00038000 + 0x80 * (i))
#define I40E_PFINT_ITRN(i, n) (0x00030000 + 0x800 * (i) + 4 * (n))
#define I40E_GLGEN_VFLRSTAT(n) (0x00092600 + 4 * (n))
#define I40E_GLINT_CTL 0x0003F800

/* The PF's view of its VFs (v: the VF's index in this PF; n: vectors per
 * VF): reset status the VF reads, reset trigger and done, the VF's vector
 * controls, the PCI configuration window into a VF (address: VF << 12 |
 * offset; data bit 5: transactions pending), the VF and VSI queue tables,
 * transmit queue ownership, the VF's admin queue lengths, and the control
 * whose bit 4 a PF hosting VFs clears. */
#define I40E_VFGEN_RSTAT1(v) (0x00074400 + 4 * (v))
#define I40E_VFR_INPROGRESS 0u
#define I40E_VFR_COMPLETED 1u
#define I40E_VFR_VFACTIVE 2u
#define I40E_VPGEN_VFRTRIG(v) (0x00091800 + 4 * (v))
#define I40E_VPGEN_VFRTRIG_VFSWR 0x1u
#define I40E_VPGEN_VFRSTAT(v) (0x00091C00 + 4 * (v))
#define I40E_VPGEN_VFRSTAT_VFRD 0x1u
#define I40E_VFINT_DYN_CTL0(v) (0x0002A400 + 4 * (v))
#define I40E_VFINT_DYN_CTLN(n) (0x00024800 + 4 * (n))
#define I40E_VFINT_DYN_CTL_CLEARPBA 0x2u
#define I40E_PF_PCI_CIAA 0x0009C080
#define I40E_PF_PCI_CIAA_VF_SHIFT 12
#define I40E_PF_PCI_CIAA_VF_PEND_OFF 0xAAu
#define I40E_PF_PCI_CIAD 0x0009C100
#define I40E_PF_PCI_CIAD_VF_TRANS_PENDING 0x20u
#define I40E_VPLAN_MAPENA(v) (0x00074000 + 4 * (v))
#define I40E_VPLAN_MAPENA_TXRX_ENA 0x1u
#define I40E_VPLAN_QTABLE(i, v) (0x00070000 + 0x400 * (i) + 4 * (v))
#define I40E_VSILAN_QBASE(vsi) (0x0020C800 + 4 * (vsi))
#define I40E_VSILAN_QBASE_UNUSED 0x800u
#define I40E_VSILAN_QTABLE(j, vsi) (0x00200000 + 0x800 * (j) + 4 * (vsi))
#define I40E_VSILAN_QTABLE_QINDEX_1_SHIFT 16
#define I40E_QTX_CTL(q) (0x00104000 + 4 * (q))
#define I40E_QTX_CTL_VF_QUEUE 0x0u
#define I40E_QTX_CTL_PF_INDX_SHIFT 2
#define I40E_QTX_CTL_VFVM_INDX_SHIFT 7
#define I40E_VF_ATQLEN(v) (0x00081800 + 4 * (v))
#define I40E_VF_ARQLEN(v) (0x00081C00 + 4 * (v))
#define I40E_VF_AQLEN_LEN_MASK 0x3FFu
#define I40E_VF_AQLEN_ENABLE 0x80000000u
#define I40E_GLLAN_VF_HOST_CTL 0x0003F100
#define I40E_GLLAN_VF_HOST_CTL_BIT4 0x10u
/* Queue-list links of a VF queue's cause (QINT_RQCTL / QINT_TQCTL): the
 * vector in bits 0-7, ITR index 11-12, next queue 16-26, its type 27-28,
 * cause enable 30; a list head's queue type at bit 11. */
#define I40E_QINT_ITR_INDX_SHIFT 11
#define I40E_QINT_NEXTQ_INDX_SHIFT 16
#define I40E_QINT_NEXTQ_TYPE_SHIFT 27
#define I40E_LNKLST_FIRSTQ_TYPE_SHIFT 11
/* The security section of the VSI properties (byte 6): its valid-section
 * bit and the VLAN and MAC anti-spoof checks. */
#define I40E_VSI_PROP_SEC_FLAGS 6
#define I40E_AQ_VSI_PROP_SECURITY_VALID 0x0002u
#define I40E_AQ_VSI_SEC_FLAG_ENABLE_VLAN_CHK 0x02u
#define I40E_AQ_VSI_SEC_FLAG_ENABLE_MAC_CHK 0x04u

/* The port's MAC link status; bit 17 of the second word picks 25 Gb/s for speed field 3 */
#define I40E_PRTMAC_LINKSTA 0x001E2420
#define I40E_PRTMAC_LINKSTA_UP 0x40000080u
#define I40E_PRTMAC_LINKSTA_SPEED_SHIFT 27
#define I40E_PRTMAC_LINKSTA_SPEED_MASK 0x7u
#define I40E_PRTMAC_PCS_LINK_25G 0x001E24E0
#define I40E_PRTMAC_PCS_LINK_25G_BIT 0x00020000u

/* Receive control, flow control and tags the PF's start-up sets */
#define I40E_PRTQF_CTL_0 0x00256E60
#define I40E_PRT_L2TAGSEN 0x001C0B20
#define I40E_PRTDCB_FCCFG 0x001E4640
#define I40E_PRTDCB_MFLCN 0x001E2400
#define I40E_PFQF_HREGION(i) (0x00245400 + 0x80 * (i))

/* LEDs and ports */
#define I40E_GLGEN_GPIO_CTL(n) (0x00088100 + 4 * (n))
#define I40E_GLGEN_GPIO_CTL_PRT_NUM_MASK 0x3u
#define I40E_GLGEN_GPIO_CTL_PRT_NUM_NA 0x8u
#define I40E_GLGEN_GPIO_CTL_LED_BLINK 0x800u
#define I40E_GLGEN_GPIO_CTL_LED_MODE_SHIFT 12
#define I40E_GLGEN_GPIO_CTL_LED_MODE_MASK 0x1F000u
#define I40E_PRTGEN_CNF(n) (0x000B8120 + 4 * (n))
#define I40E_PRTGEN_CNF_PORT_DIS 0x1u

/* NVM */
#define I40E_GLNVM_GENS 0x000B6100
#define I40E_GLNVM_GENS_SR_SIZE_SHIFT 5
#define I40E_GLNVM_GENS_SR_SIZE_MASK 0xE0u
#define I40E_GLNVM_FLA 0x000B6108
#define I40E_GLNVM_FLA_LOCKED 0x40u
#define I40E_GLNVM_SRCTL 0x000B6110
#define I40E_GLNVM_SRCTL_ADDR_SHIFT 14
#define I40E_GLNVM_SRCTL_START 0x40000000u
#define I40E_GLNVM_SRCTL_DONE 0x80000000u
#define I40E_GLNVM_SRDATA 0x000B6114
#define I40E_GLNVM_SRDATA_RDDATA_SHIFT 16
#define I40E_GLVFGEN_TIMER 0x000881BC

/* Host memory cache: segment descriptors, object sizes and maxima, and the
 * per-function object bases (512-byte units) and counts (fn = PF number) */
#define I40E_PFHMC_SDCMD 0x000C0000
#define I40E_PFHMC_SDCMD_PMSDIDX_MASK 0xFFFu
#define I40E_PFHMC_SDCMD_PMSDWR 0x80000000u
#define I40E_PFHMC_SDDATALOW 0x000C0100
#define I40E_PFHMC_SDDATALOW_PMSDVALID 0x1u
#define I40E_PFHMC_SDDATALOW_PMSDTYPE 0x2u /* 1 direct, 0 paged */
#define I40E_PFHMC_SDDATALOW_PMSDBPCOUNT_SHIFT 2
#define I40E_PFHMC_SDDATALOW_PMSDBPCOUNT_MASK 0xFFCu
#define I40E_PFHMC_SDDATAHIGH 0x000C0200
#define I40E_PFHMC_PDINV 0x000C0300
#define I40E_PFHMC_PDINV_PMPDIDX_SHIFT 16
#define I40E_GLHMC_LANTXOBJSZ 0x000C2004
#define I40E_GLHMC_LANQMAX 0x000C2008
#define I40E_GLHMC_LANRXOBJSZ 0x000C200C
#define I40E_GLHMC_FCOEDDPOBJSZ 0x000C2010
#define I40E_GLHMC_FCOEMAX 0x000C2014
#define I40E_GLHMC_FCOEFOBJSZ 0x000C2018
#define I40E_GLHMC_OBJSZ_MASK 0xFu /* the size exponent of every object-size register */
#define I40E_GLHMC_FCOEFMAX_MASK 0xFFFFu
#define I40E_GLHMC_LANTXBASE(fn) (0x000C6200 + 4 * (fn))
#define I40E_GLHMC_LANTXCNT(fn) (0x000C6300 + 4 * (fn))
#define I40E_GLHMC_LANRXBASE(fn) (0x000C6400 + 4 * (fn))
#define I40E_GLHMC_LANRXCNT(fn) (0x000C6500 + 4 * (fn))
#define I40E_GLHMC_FCOEDDPBASE(fn) (0x000C6600 + 4 * (fn))
#define I40E_GLHMC_FCOEDDPCNT(fn) (0x000C6700 + 4 * (fn))
#define I40E_GLHMC_FCOEFBASE(fn) (0x000C6800 + 4 * (fn))
#define I40E_GLHMC_FCOEFCNT(fn) (0x000C6900 + 4 * (fn))
#define I40E_GLHMC_BASE_MASK 0xFFFFFFull /* FPM bits 9-23 reach a base register */
#define I40E_GLHMC_BASE_UNIT 512

/* External PHY over MDIO, n = the MDIO port */
#define I40E_GLGEN_MSCA(n) (0x0008818C + 4 * (n))
#define I40E_GLGEN_MSCA_MDIINPROGEN 0x80000000u
#define I40E_GLGEN_MSCA_MDICMD 0x40000000u
#define I40E_GLGEN_MSRWD(n) (0x0008819C + 4 * (n))
#define I40E_GLGEN_MSRWD_MDIRDDATA_SHIFT 16
#define I40E_GLGEN_MDIO_I2C_SEL(n) (0x000881C0 + 4 * (n))

/* Receive filters */
#define I40E_PFQF_CTL_0 0x001C0AC0
/* The flow director: enable (PFQF_CTL_0, rx-control), the table clear
 * (self-clearing), the guaranteed and best-effort entry counts, the nine
 * flexible-payload extraction entries (source word 0-4, size 5-9, field
 * vector word 10-15; 63 unused), the flexible words of a classifier type's
 * input set and its two bit masks (mask 0-15, field-vector word 16-21). */
#define I40E_PFQF_CTL_0_FD_ENA 0x00020000u
#define I40E_PFQF_CTL_1 0x00245D80
#define I40E_PFQF_CTL_1_CLEARFDTABLE 0x1u
#define I40E_PFQF_FDSTAT 0x00246380
#define I40E_PFQF_FDSTAT_GUARANT_CNT_MASK 0x00001FFFu
#define I40E_PFQF_FDSTAT_BEST_CNT_SHIFT 16
#define I40E_PFQF_FDSTAT_BEST_CNT_MASK 0x1FFF0000u
#define I40E_PRTQF_FLX_PIT(n) (0x00255200 + 0x20 * (n))
#define I40E_PRTQF_FLX_PIT_FSIZE_SHIFT 5
#define I40E_PRTQF_FLX_PIT_DEST_OFF_SHIFT 10
/* The default layout of a layer: eight words from word 0 into field-vector
 * word 50, and its two unused entries. */
#define I40E_PRTQF_FLX_PIT_DEFAULT 0xC900u
#define I40E_PRTQF_FLX_PIT_UNUSED_1 0xFC29u
#define I40E_PRTQF_FLX_PIT_UNUSED_2 0xFC2Au
#define I40E_PRTQF_FD_FLXINSET(p) (0x00253800 + 0x20 * (p))
#define I40E_PRTQF_FD_MSK(p, m) (0x00252000 + 64 * (p) + 0x20 * (m))
#define I40E_PRTQF_FD_MSK_OFFSET_SHIFT 16
/* The flow director's status queue tail (absolute queue number). */
#define I40E_QRX_TAIL(q) (0x00128000 + 4 * (q))
#define I40E_GLHMC_FCOEFMAX 0x000C20D0

/* Statistics, free-running: the port's by port number (8 bytes apart), the
 * switch's per VSI by statistics index (8 bytes apart; the transmit-error
 * counter 4). Octet and packet-class counters are 48 bits, low register
 * first and 16 bits at +4; per-priority counters 32 bytes apart. */
#define I40E_GLPRT_GORCL(p) (0x00300000 + 8 * (p))
#define I40E_GLPRT_MLFC(p) (0x00300020 + 8 * (p))
#define I40E_GLPRT_MRFC(p) (0x00300040 + 8 * (p))
#define I40E_GLPRT_CRCERRS(p) (0x00300080 + 8 * (p))
#define I40E_GLPRT_RLEC(p) (0x003000A0 + 8 * (p))
#define I40E_GLPRT_ILLERRC(p) (0x003000E0 + 8 * (p))
#define I40E_GLPRT_RUC(p) (0x00300100 + 8 * (p))
#define I40E_GLPRT_ROC(p) (0x00300120 + 8 * (p))
#define I40E_GLPRT_LXONRXC(p) (0x00300140 + 8 * (p))
#define I40E_GLPRT_LXOFFRXC(p) (0x00300160 + 8 * (p))
#define I40E_GLPRT_PXONRXC(p, i) (0x00300180 + 8 * (p) + 32 * (i))
#define I40E_GLPRT_PXOFFRXC(p, i) (0x00300280 + 8 * (p) + 32 * (i))
#define I40E_GLPRT_RXON2OFFCNT(p, i) (0x00300380 + 8 * (p) + 32 * (i))
#define I40E_GLPRT_PRC64L(p) (0x00300480 + 8 * (p))
#define I40E_GLPRT_PRC127L(p) (0x003004A0 + 8 * (p))
#define I40E_GLPRT_PRC255L(p) (0x003004C0 + 8 * (p))
#define I40E_GLPRT_PRC511L(p) (0x003004E0 + 8 * (p))
#define I40E_GLPRT_PRC1023L(p) (0x00300500 + 8 * (p))
#define I40E_GLPRT_PRC1522L(p) (0x00300520 + 8 * (p))
#define I40E_GLPRT_PRC9522L(p) (0x00300540 + 8 * (p))
#define I40E_GLPRT_RFC(p) (0x00300560 + 8 * (p))
#define I40E_GLPRT_RJC(p) (0x00300580 + 8 * (p))
#define I40E_GLPRT_UPRCL(p) (0x003005A0 + 8 * (p))
#define I40E_GLPRT_MPRCL(p) (0x003005C0 + 8 * (p))
#define I40E_GLPRT_BPRCL(p) (0x003005E0 + 8 * (p))
#define I40E_GLPRT_RDPC(p) (0x00300600 + 8 * (p))
#define I40E_GLPRT_RUPP(p) (0x00300660 + 8 * (p))
#define I40E_GLPRT_GOTCL(p) (0x00300680 + 8 * (p))
#define I40E_GLPRT_PTC64L(p) (0x003006A0 + 8 * (p))
#define I40E_GLPRT_PTC127L(p) (0x003006C0 + 8 * (p))
#define I40E_GLPRT_PTC255L(p) (0x003006E0 + 8 * (p))
#define I40E_GLPRT_PTC511L(p) (0x00300700 + 8 * (p))
#define I40E_GLPRT_PTC1023L(p) (0x00300720 + 8 * (p))
#define I40E_GLPRT_PTC1522L(p) (0x00300740 + 8 * (p))
#define I40E_GLPRT_PTC9522L(p) (0x00300760 + 8 * (p))
#define I40E_GLPRT_PXONTXC(p, i) (0x00300780 + 8 * (p) + 32 * (i))
#define I40E_GLPRT_PXOFFTXC(p, i) (0x00300880 + 8 * (p) + 32 * (i))
#define I40E_GLPRT_LXONTXC(p) (0x00300980 + 8 * (p))
#define I40E_GLPRT_LXOFFTXC(p) (0x003009A0 + 8 * (p))
#define I40E_GLPRT_UPTCL(p) (0x003009C0 + 8 * (p))
#define I40E_GLPRT_MPTCL(p) (0x003009E0 + 8 * (p))
#define I40E_GLPRT_BPTCL(p) (0x00300A00 + 8 * (p))
#define I40E_GLPRT_TDOLD(p) (0x00300A20 + 8 * (p))
#define I40E_GLV_RDPC(i) (0x00310000 + 8 * (i))
#define I40E_GLV_GOTCL(i) (0x00328000 + 8 * (i))
#define I40E_GLV_UPTCL(i) (0x0033C000 + 8 * (i))
#define I40E_GLV_MPTCL(i) (0x0033CC00 + 8 * (i))
#define I40E_GLV_BPTCL(i) (0x0033D800 + 8 * (i))
#define I40E_GLV_TEPC(i) (0x00344000 + 4 * (i))
#define I40E_GLV_GORCL(i) (0x00358000 + 8 * (i))
#define I40E_GLV_UPRCL(i) (0x0036C000 + 8 * (i))
#define I40E_GLV_MPRCL(i) (0x0036CC00 + 8 * (i))
#define I40E_GLV_BPRCL(i) (0x0036D800 + 8 * (i))
#define I40E_GLV_RUPP(i) (0x0036E400 + 8 * (i))
#define I40E_GLQF_PCNT(i) (0x00266800 + 4 * (i))

/* Global hash control, shared by every port: HTOEP set hashes with
 * Toeplitz, clear with simple XOR. */
#define I40E_GLQF_CTL 0x00269BA4
#define I40E_GLQF_CTL_HTOEP 0x2u

/* RSS of the PF: key (13 words), classifier types hashed (two words),
 * lookup table (four 8-bit entries a word, entry 4i in bits 0-7). */
#define I40E_PFQF_HKEY(i) (0x00244800 + 0x80 * (i))
#define I40E_PFQF_HKEY_MAX_INDEX 12
#define I40E_PFQF_HENA(i) (0x00245900 + 0x80 * (i))
#define I40E_PFQF_HLUT(i) (0x00240000 + 0x80 * (i))
/* Symmetric hash: the port's (bit 0 of PRTQF_CTL_0) and, shared by every
 * port, one register per classifier type. */
#define I40E_PRTQF_CTL_0_HSYM_ENA 0x1u
#define I40E_GLQF_HSYM(p) (0x00269D00 + 4 * (p))
#define I40E_GLQF_HSYM_SYMH_ENA 0x1u

/* Input sets by classifier type: the flow director's (port), the hash's
 * and both mask pairs (global), X722's flow-director type translation. */
#define I40E_PRTQF_FD_INSET(p, i) (0x00250000 + 64 * (p) + 0x20 * (i))
#define I40E_GLQF_HASH_INSET(i, p) (0x00267600 + 8 * (p) + 4 * (i))
#define I40E_GLQF_HASH_MSK(i, p) (0x00267A00 + 8 * (p) + 4 * (i))
#define I40E_GLQF_FD_MSK(i, p) (0x00267200 + 8 * (p) + 4 * (i))
#define I40E_GLQF_FD_PCTYPES(p) (0x00268000 + 4 * (p))
#define I40E_GLQF_FD_PCTYPES_MASK 0x3Fu
/* The field-vector words of the flexible payload in a flow-director input set. */
#define I40E_PRTQF_FD_INSET_FLEX_WORDS 0x3FC0ull

/* Control-packet filter flags of the add and remove commands. */
#define I40E_AQC_ADD_CONTROL_PACKET_FLAGS_IGNORE_MAC 0x0001u
#define I40E_AQC_ADD_CONTROL_PACKET_FLAGS_DROP 0x0002u
#define I40E_AQC_ADD_CONTROL_PACKET_FLAGS_TO_QUEUE 0x0004u
/* Cloud filter element flags: cloud type bits 0-5, to the queue, IPv6,
 * tunnel type from bit 9. */
#define I40E_AQC_ADD_CLOUD_FLAGS_TO_QUEUE 0x0080u
#define I40E_AQC_ADD_CLOUD_FLAGS_IPV6 0x0100u
#define I40E_AQC_ADD_CLOUD_TNL_TYPE_SHIFT 9

/* The parser's GRE key length (bit 31 of GL_PRS_FVBM(2): a 3-byte key). */
#define I40E_GL_PRS_FVBM(i) (0x00269760 + 4 * (i))
#define I40E_GL_PRS_FVBM_MSK_ENA 0x80000000u

/* Switch tag ether types (bits 16-31), shared by every port, and the
 * double-VLAN registers of a VSI by its number. */
#define I40E_GL_SWT_L2TAGCTRL(i) (0x001C0A70 + 4 * (i))
#define I40E_GL_SWT_L2TAGCTRL_ETHERTYPE_SHIFT 16
#define I40E_VSI_TSR(v) (0x00050800 + 4 * (v))
#define I40E_VSI_TSR_QINQ_CONFIG 0xC030u
#define I40E_VSI_L2TAGSTXVALID(v) (0x00042800 + 4 * (v))
#define I40E_VSI_L2TAGSTXVALID_QINQ 0xABu

/* MAC-VLAN element flags: on add perfect, hash, ignore VLAN; on remove
 * ignore VLAN is bit 3. */
#define I40E_AQC_MACVLAN_ADD_PERFECT_MATCH 0x0001u
#define I40E_AQC_MACVLAN_ADD_HASH_MATCH 0x0002u
#define I40E_AQC_MACVLAN_ADD_IGNORE_VLAN 0x0004u
#define I40E_AQC_MACVLAN_DEL_IGNORE_VLAN 0x0008u
/* Port VLAN flags of the VSI properties: accept tagged, untagged, insert
 * the PVID, and the stripping mode in bits 3-4 (0: strip, 3: leave). */
#define I40E_AQ_VSI_PVLAN_MODE_TAGGED 0x01u
#define I40E_AQ_VSI_PVLAN_MODE_UNTAGGED 0x02u
#define I40E_AQ_VSI_PVLAN_INSERT_PVID 0x04u
#define I40E_AQ_VSI_PVLAN_EMOD_MASK 0x18u
#define I40E_AQ_VSI_PVLAN_EMOD_STR_BOTH 0x00u
#define I40E_AQ_VSI_PVLAN_EMOD_NOTHING 0x18u
/* The MAC address write that also serves wake-on-LAN. */
#define I40E_AQC_WRITE_TYPE_LAA_WOL 0x4000u

#endif /* I40E_REGISTER_H */
