/*
 * The 40 GbE controller model's own reading of the controller's registers
 * and admin-command values, kept apart from the driver's: a test compares
 * the two readings name by name.
 */
#ifndef I40E_MODEL_REGS_H
#define I40E_MODEL_REGS_H

#include <stdint.h>

namespace ovx::model::i40e_regs {

/* Admin queue, PF */
constexpr uint32_t PF_ATQBAL = 0x80000, PF_ATQBAH = 0x80100, PF_ATQLEN = 0x80200, PF_ATQH = 0x80300,
		   PF_ATQT = 0x80400;
constexpr uint32_t PF_ARQBAL = 0x80080, PF_ARQBAH = 0x80180, PF_ARQLEN = 0x80280, PF_ARQH = 0x80380,
		   PF_ARQT = 0x80480;
/* Admin queue, VF */
constexpr uint32_t VF_ATQBAL1 = 0x7C00, VF_ATQBAH1 = 0x7800, VF_ATQLEN1 = 0x6800, VF_ATQH1 = 0x6400,
		   VF_ATQT1 = 0x8400;
constexpr uint32_t VF_ARQBAL1 = 0x6C00, VF_ARQBAH1 = 0x6000, VF_ARQLEN1 = 0x8000, VF_ARQH1 = 0x7400,
		   VF_ARQT1 = 0x7000;

/* Device, reset, identity */
constexpr uint32_t GLGEN_STAT = 0xB612C, PFGEN_PORTNUM = 0x1C0480, GLPCI_CAPSUP = 0xBE4A8,
		   PF_FUNC_RID = 0x9C000, GLGEN_RSTCTL = 0xB8180, GLGEN_RSTAT = 0xB8188, GLNVM_ULD = 0xB6008,
		   PFGEN_CTRL = 0x92400, GLLAN_RCTL_0 = 0x12A500, GLPCI_CNF2 = 0xBE494,
		   PFLAN_QALLOC = 0x1C0400, PF_VT_PFALLOC = 0x1C0500;
constexpr uint32_t ULD_CORE_DONE = 0x08, ULD_GLOBAL_DONE = 0x10;

/* Interrupts and queues */
constexpr uint32_t PFINT_ICR0_ENA = 0x38800, PFINT_DYN_CTLN = 0x34800, PFINT_LNKLST0 = 0x38500,
		   PFINT_LNKLSTN = 0x35000, VPINT_LNKLST0 = 0x2A800, VPINT_LNKLSTN = 0x25000,
		   GLLAN_TXPRE_QDIS = 0xE6500, QINT_TQCTL = 0x3C000, QTX_ENA = 0x100000, QINT_RQCTL = 0x3A000,
		   QRX_ENA = 0x120000;

/* Interrupt 0, vectors, global interrupt control */
constexpr uint32_t PFINT_ICR0 = 0x38780, PFINT_DYN_CTL0 = 0x38480, PFINT_STAT_CTL0 = 0x38400,
		   PFINT_ITR0 = 0x38000, PFINT_ITRN = 0x30000, GLINT_CTL = 0x3F800, GLGEN_VFLRSTAT = 0x92600;
constexpr uint32_t ICR0_INTEVENT = 1u << 0, ICR0_VFLR = 1u << 29, ICR0_ADMINQ = 1u << 30, ICR0_SWINT = 1u << 31;
/* A write with SWINT_TRIG raises a software interrupt (cause ICR0_SWINT,
 * which no cause enable masks); the bit reads back as 0. */
constexpr uint32_t DYN_CTL0_INTENA = 1u << 0, DYN_CTL0_SWINT_TRIG = 1u << 2;

/* A PF's registers of its VFs, 4 bytes apart by VF index within the PF
 * (vector controls and lists beyond vector 0: by (vectors - 1) x VF +
 * vector - 1): the reset status the VF reads at VFGEN_RSTAT, reset trigger
 * and done, vector controls, the PCI configuration window into a VF and its
 * pending-transactions bit, the VF's and the VSI's queue tables (VF table
 * entries 0x400 apart, VSI table pairs 0x800 apart), transmit queue
 * ownership, the VF's admin queue lengths as the PF sees them. */
constexpr uint32_t VFGEN_RSTAT1 = 0x74400, VPGEN_VFRTRIG = 0x91800, VPGEN_VFRSTAT = 0x91C00,
		   VFINT_DYN_CTL0 = 0x2A400, VFINT_DYN_CTLN = 0x24800, PF_PCI_CIAA = 0x9C080, PF_PCI_CIAD = 0x9C100,
		   VPLAN_MAPENA = 0x74000, VPLAN_QTABLE = 0x70000, VPLAN_QTABLE_STRIDE = 0x400,
		   VSILAN_QBASE = 0x20C800, VSILAN_QTABLE = 0x200000, VSILAN_QTABLE_STRIDE = 0x800,
		   VF_ATQLEN = 0x81800, VF_ARQLEN = 0x81C00, GLLAN_VF_HOST_CTL = 0x3F100;
constexpr uint32_t VFRTRIG_VFSWR = 0x1, VFRSTAT_VFRD = 0x1, CIAD_VF_TRANS_PENDING = 0x20, MODEL_VFS = 128;
/* VSI properties the firmware keeps: valid sections (u16 at 0, switch 0x1,
 * security 0x2, VLAN 0x4), switch flags (u16 at 2, allow loop-back
 * 0x2000), security flags (byte 6: VLAN check 0x2, MAC check 0x4), port
 * VLAN (u16 at 8) and its flags (byte 10: tagged 0x1, untagged 0x2,
 * insert 0x4). */
constexpr unsigned VSI_PROP_SWITCH = 2, VSI_PROP_SEC = 6, VSI_PROP_PVID = 8, VSI_PROP_PVLAN_FLAGS = 10;
constexpr uint16_t VSI_VALID_SWITCH = 0x1, VSI_VALID_SECURITY = 0x2, VSI_VALID_VLAN = 0x4, VSI_SW_ALLOW_LB = 0x2000;
constexpr uint8_t VSI_SEC_VLAN_CHK = 0x2, VSI_SEC_MAC_CHK = 0x4, PVLAN_TAGGED = 0x1, PVLAN_UNTAGGED = 0x2,
		  PVLAN_INSERT = 0x4;

/* The port's MAC link status and its 25 Gb/s choice */
constexpr uint32_t PRTMAC_LINKSTA = 0x1E2420, PRTMAC_PCS_LINK_25G = 0x1E24E0;
constexpr uint32_t LINKSTA_UP = 1u << 30 | 1u << 7, LINKSTA_SPEED_SHIFT = 27, PCS_25G_BIT = 1u << 17;

/* Global (device-wide) registers a PF writes unless another driver shares the device */
constexpr uint32_t GLQF_ORT = 0x268900, GLQF_PIT = 0x268C80, GL_L3_MAP = 0x26C7A0;
/* Global hash control, shared by every port: HTOEP set hashes with
 * Toeplitz (the model's receive hash), clear with simple XOR. */
constexpr uint32_t GLQF_CTL = 0x269BA4, GLQF_CTL_HTOEP = 1u << 1;

/* Receive control, flow control, tags and hash regions a PF sets at start-up */
constexpr uint32_t PRTQF_CTL_0 = 0x256E60, PRT_L2TAGSEN = 0x1C0B20, PRTDCB_FCCFG = 0x1E4640,
		   PRTDCB_MFLCN = 0x1E2400, PFQF_HREGION = 0x245400;

/* LEDs, ports */
constexpr uint32_t GLGEN_GPIO_CTL = 0x88100, PRTGEN_CNF = 0xB8120;

/* NVM */
constexpr uint32_t GLNVM_GENS = 0xB6100, GLNVM_FLA = 0xB6108, GLNVM_SRCTL = 0xB6110, GLNVM_SRDATA = 0xB6114,
		   GLVFGEN_TIMER = 0x881BC;
constexpr uint32_t SRCTL_START = 1u << 30, SRCTL_DONE = 1u << 31, SRCTL_ADDR_SHIFT = 14, SRCTL_ADDR_MASK = 0x7FFF;

/* MDIO */
constexpr uint32_t GLGEN_MSCA = 0x8818C, GLGEN_MSRWD = 0x8819C, GLGEN_MDIO_I2C_SEL = 0x881C0;

/* Filters */
constexpr uint32_t PFQF_CTL_0 = 0x1C0AC0, GLHMC_FCOEFMAX = 0xC20D0;
/* Flow director: enable bit 17 of PFQF_CTL_0; the table clear (bit 0,
 * cleared by the device when done); the entry counts (guaranteed 0-12,
 * best effort 16-28); nine flex extraction entries 32 bytes apart; a
 * classifier type's flex words (32 bytes apart) and two bit masks (64
 * bytes apart, the second at +32). */
constexpr uint32_t PFQF_CTL_0_FD_ENA = 1u << 17, PFQF_CTL_1 = 0x245D80, PFQF_CTL_1_CLEARFDTABLE = 0x1,
		   PFQF_FDSTAT = 0x246380, FDSTAT_BEST_SHIFT = 16, FDSTAT_COUNT_MASK = 0x1FFF;
constexpr uint32_t PRTQF_FLX_PIT = 0x255200, FLX_PIT_ENTRIES = 9, FLX_PIT_STRIDE = 0x20,
		   PRTQF_FD_FLXINSET = 0x253800, FD_FLXINSET_STRIDE = 0x20, PRTQF_FD_MSK = 0x252000,
		   FD_MSK_STRIDE = 64, FD_MSK_SECOND = 0x20;

/* Host memory cache: SD commit and data, PD invalidation; object sizes
 * (2^value bytes, 4 bits) and maxima; per-function object bases (512-byte
 * units) and counts, 4 bytes apart by function. */
constexpr uint32_t PFHMC_SDCMD = 0xC0000, PFHMC_SDDATALOW = 0xC0100, PFHMC_SDDATAHIGH = 0xC0200,
		   PFHMC_PDINV = 0xC0300;
constexpr uint32_t SDCMD_WRITE = 1u << 31, SDCMD_INDEX_MASK = 0xFFF, SDDATALOW_VALID = 1u << 0,
		   SDDATALOW_DIRECT = 1u << 1, SDDATALOW_BPCOUNT_SHIFT = 2, SDDATALOW_BPCOUNT_MASK = 0x3FF,
		   SDDATALOW_ADDR_MASK = 0xFFFFF000u, PDINV_PD_SHIFT = 16;
constexpr uint32_t GLHMC_LANTXOBJSZ = 0xC2004, GLHMC_LANQMAX = 0xC2008, GLHMC_LANRXOBJSZ = 0xC200C,
		   GLHMC_FCOEDDPOBJSZ = 0xC2010, GLHMC_FCOEMAX = 0xC2014, GLHMC_FCOEFOBJSZ = 0xC2018,
		   OBJSZ_MASK = 0xF;
constexpr uint32_t GLHMC_LANTXBASE = 0xC6200, GLHMC_LANTXCNT = 0xC6300, GLHMC_LANRXBASE = 0xC6400,
		   GLHMC_LANRXCNT = 0xC6500, GLHMC_FCOEDDPBASE = 0xC6600, GLHMC_FCOEDDPCNT = 0xC6700,
		   GLHMC_FCOEFBASE = 0xC6800, GLHMC_FCOEFCNT = 0xC6900, HMC_FUNCTIONS = 16, HMC_BASE_UNIT = 512;
constexpr uint64_t HMC_SD_BYTES = 2ull << 20, HMC_PD_BYTES = 4096;
constexpr unsigned HMC_PDS_PER_SD = 512;

/* Statistics. The port's counters (GLPRT) repeat every 8 bytes by port
 * number, four ports; the switch's per-VSI counters (GLV) every 8 bytes by
 * statistics index, 384 of them, but for the transmit-error counter, 4
 * bytes apart. The octet and packet-class counters are 48-bit (a low
 * register and 16 bits at +4); the others 32-bit. None clears on read.
 * The per-priority counters repeat every 32 bytes by priority, and the
 * size buckets (64, 65-127, 128-255, 256-511, 512-1023, 1024-1522,
 * 1523 and up) every 32 bytes from their first. */
constexpr uint32_t STAT_PORTS = 4, STAT_PORT_STRIDE = 8, STAT_VSIS = 384, STAT_VSI_STRIDE = 8,
		   STAT_TEPC_STRIDE = 4, STAT_PRIO_STRIDE = 32, STAT_BUCKET_STRIDE = 32, STAT_BUCKETS = 7;
constexpr uint32_t GLPRT_GORCL = 0x300000, GLPRT_MLFC = 0x300020, GLPRT_MRFC = 0x300040, GLPRT_CRCERRS = 0x300080,
		   GLPRT_RLEC = 0x3000A0, GLPRT_ILLERRC = 0x3000E0, GLPRT_RUC = 0x300100, GLPRT_ROC = 0x300120,
		   GLPRT_LXONRXC = 0x300140, GLPRT_LXOFFRXC = 0x300160, GLPRT_PXONRXC = 0x300180,
		   GLPRT_PXOFFRXC = 0x300280, GLPRT_RXON2OFFCNT = 0x300380, GLPRT_PRC64L = 0x300480,
		   GLPRT_PRC9522L = 0x300540, GLPRT_RFC = 0x300560, GLPRT_RJC = 0x300580, GLPRT_UPRCL = 0x3005A0,
		   GLPRT_MPRCL = 0x3005C0, GLPRT_BPRCL = 0x3005E0, GLPRT_RDPC = 0x300600, GLPRT_RUPP = 0x300660,
		   GLPRT_GOTCL = 0x300680, GLPRT_PTC64L = 0x3006A0, GLPRT_PTC9522L = 0x300760,
		   GLPRT_PXONTXC = 0x300780, GLPRT_PXOFFTXC = 0x300880, GLPRT_LXONTXC = 0x300980,
		   GLPRT_LXOFFTXC = 0x3009A0, GLPRT_UPTCL = 0x3009C0, GLPRT_MPTCL = 0x3009E0, GLPRT_BPTCL = 0x300A00,
		   GLPRT_TDOLD = 0x300A20;
constexpr uint32_t GLV_RDPC = 0x310000, GLV_GOTCL = 0x328000, GLV_UPTCL = 0x33C000, GLV_MPTCL = 0x33CC00,
		   GLV_BPTCL = 0x33D800, GLV_TEPC = 0x344000, GLV_GORCL = 0x358000, GLV_UPRCL = 0x36C000,
		   GLV_MPRCL = 0x36CC00, GLV_BPRCL = 0x36D800, GLV_RUPP = 0x36E400;
/* The flow director's match counters, 4 bytes apart. */
constexpr uint32_t GLQF_PCNT = 0x266800, GLQF_PCNT_COUNT = 512;
/* Where the firmware puts a VSI's statistics index in its properties (u16). */
constexpr unsigned VSI_PROP_STAT_INDEX = 120;

/* The admin descriptor's flags the firmware reads and writes. */
constexpr uint16_t AQ_FLAG_DD = 0x0001, AQ_FLAG_CMP = 0x0002, AQ_FLAG_ERR = 0x0004, AQ_FLAG_LB = 0x0200,
		   AQ_FLAG_RD = 0x0400, AQ_FLAG_BUF = 0x1000, AQ_FLAG_SI = 0x2000;

/* Queue registers, 4 bytes apart by queue; the ENA request and status bits. */
constexpr uint32_t QTX_HEAD = 0xE4000, QTX_CTL = 0x104000, QTX_TAIL = 0x108000, QRX_TAIL = 0x128000;
constexpr uint32_t QENA_REQ = 0x1, QENA_STAT = 0x4;
/* Hash: classifier types enabled (two words), lookup table (128 words of
 * four entries, entry 4i + k in byte k of word i), key (13 words). */
constexpr uint32_t PFQF_HENA = 0x245900, PFQF_HLUT = 0x240000, PFQF_HKEY = 0x244800, HASH_STRIDE = 0x80;
constexpr unsigned HLUT_WORDS = 128, HKEY_WORDS = 13;
/* Symmetric hash: the port's bit 0 of PRTQF_CTL_0, and per classifier type
 * (global) bit 0 of GLQF_HSYM, 4 bytes apart. */
constexpr uint32_t GLQF_HSYM = 0x269D00, HSYM_ENA = 0x1, PRTQF_CTL_0_HSYM = 0x1;
/* Input sets by classifier type p: flow director (port, 64 bytes apart,
 * high word at +0x20), hash (two words at 8p) and the mask pairs (8p + 4i). */
/* Field-vector words of the hash input set (64-bit image) the model's
 * hash follows: the addresses (XL710 and X722 positions) and L4 ports. */
constexpr uint64_t INSET_IPV4_SRC = 0x0001800000000000ull, INSET_IPV4_SRC_X722 = 0x0006000000000000ull,
		   INSET_IPV4_DST = 0x0000001800000000ull, INSET_IPV4_DST_X722 = 0x0000060000000000ull,
		   INSET_IPV6_SRC = 0x0007F80000000000ull, INSET_IPV6_DST = 0x000007F800000000ull,
		   INSET_SRC_PORT = 0x0000000400000000ull, INSET_DST_PORT = 0x0000000200000000ull;
constexpr uint32_t PRTQF_FD_INSET = 0x250000, FD_INSET_STRIDE = 64, FD_INSET_HIGH = 0x20,
		   GLQF_HASH_INSET = 0x267600, GLQF_HASH_MSK = 0x267A00, GLQF_FD_MSK = 0x267200,
		   GLQF_FD_PCTYPES = 0x268000;
/* GRE key length of the parser; switch tag ether types; a VSI's double-VLAN
 * registers by its number. */
constexpr uint32_t GL_PRS_FVBM = 0x269760, GL_SWT_L2TAGCTRL = 0x1C0A70, VSI_TSR = 0x50800,
		   VSI_L2TAGSTXVALID = 0x42800;
/* The firmware's promiscuous flags of a VSI. */
constexpr uint16_t PROMISC_UNICAST = 0x1, PROMISC_MULTICAST = 0x2, PROMISC_BROADCAST = 0x4, PROMISC_VLAN = 0x10;
/* A MAC-VLAN element's flags: on add perfect 0x1, hash 0x2, ignore VLAN
 * 0x4; on remove the same but ignore VLAN 0x8. As the firmware keeps them: */
constexpr uint16_t MACVLAN_ADD_PERFECT = 0x1, MACVLAN_ADD_HASH = 0x2, MACVLAN_ADD_IGNORE_VLAN = 0x4,
		   MACVLAN_DEL_IGNORE_VLAN = 0x8;
constexpr uint16_t MACVLAN_PERFECT = 0x1, MACVLAN_HASH = 0x2, MACVLAN_ANY_VLAN = 0x4;
/* Cloud filter elements: 64 bytes, 128 in the big-buffer form (32
 * general-field words from 64); flags' cloud type in bits 0-5. */
constexpr unsigned CLOUD_ELEM = 64, CLOUD_ELEM_BIG = 128, CLOUD_TYPE_MASK = 0x3F;
/* Control-packet filter flags. */
constexpr uint16_t CTRL_IGNORE_MAC = 0x1, CTRL_DROP = 0x2, CTRL_TO_QUEUE = 0x4;

/* Opcodes the firmware answers. */
namespace opc {
constexpr uint16_t get_version = 0x0001, driver_version = 0x0002, queue_shutdown = 0x0003,
		   request_resource = 0x0008, release_resource = 0x0009, list_func_caps = 0x000A,
		   list_dev_caps = 0x000B, mac_address_read = 0x0107, mac_address_write = 0x0108,
		   clear_pxe_mode = 0x0110, nvm_read = 0x0701, nvm_erase = 0x0702, nvm_update = 0x0703,
		   debug_read_reg = 0xFF03, debug_write_reg = 0xFF04;
constexpr uint16_t get_phy_abilities = 0x0600, set_phy_config = 0x0601, set_mac_config = 0x0603,
		   set_link_restart_an = 0x0605, get_link_status = 0x0607, set_phy_int_mask = 0x0613,
		   local_advt = 0x0614, partner_advt = 0x0616, set_lb_modes = 0x0618, set_phy_debug = 0x0622,
		   set_phy_register = 0x0628, get_phy_register = 0x0629;
constexpr uint16_t get_switch_config = 0x0200, add_statistics = 0x0201, remove_statistics = 0x0202,
		   set_port_parameters = 0x0203, get_switch_resource_alloc = 0x0204, set_switch_config = 0x0205,
		   add_vsi = 0x0210, update_vsi = 0x0211, get_vsi = 0x0212, add_pv = 0x0220, add_veb = 0x0230,
		   get_veb = 0x0232, delete_element = 0x0243, add_macvlan = 0x0250, remove_macvlan = 0x0251,
		   add_vlan = 0x0252, remove_vlan = 0x0253, set_promisc = 0x0254, add_tag = 0x0255,
		   remove_tag = 0x0256, add_mcast_etag = 0x0257, remove_mcast_etag = 0x0258, update_tag = 0x0259,
		   add_mirror_rule = 0x0260, delete_mirror_rule = 0x0261, send_msg_to_vf = 0x0802;
constexpr uint16_t dcb_ignore_pfc = 0x0301, dcb_updated = 0x0302, lldp_get_mib = 0x0A00,
		   lldp_mib_change_event = 0x0A01, lldp_add_tlv = 0x0A02, lldp_update_tlv = 0x0A03,
		   lldp_delete_tlv = 0x0A04, lldp_stop = 0x0A05, lldp_start = 0x0A06, get_cee_dcb_cfg = 0x0A07,
		   lldp_set_local_mib = 0x0A08, lldp_start_stop_dcbx = 0x0A09;
constexpr uint16_t alternate_write = 0x0900, alternate_write_indirect = 0x0901, alternate_read = 0x0902,
		   alternate_read_indirect = 0x0903, alternate_write_done = 0x0904, alternate_set_mode = 0x0905,
		   alternate_clear = 0x0906, debug_dump = 0xFF08;
constexpr uint16_t set_arp_proxy = 0x0104, set_ns_proxy = 0x0105, set_wol_filter = 0x0120,
		   get_wake_reason = 0x0121, rx_ctl_read = 0x0206, rx_ctl_write = 0x0207,
		   add_control_packet_filter = 0x025A, remove_control_packet_filter = 0x025B,
		   add_cloud_filters = 0x025C, remove_cloud_filters = 0x025D, clear_wol_filters = 0x025E,
		   replace_cloud_filters = 0x025F, add_udp_tunnel = 0x0B00, del_udp_tunnel = 0x0B01,
		   set_rss_key = 0x0B02, set_rss_lut = 0x0B03, get_rss_key = 0x0B04, get_rss_lut = 0x0B05;
/* Bandwidth and ETS records: configured (to the firmware) and queried. */
constexpr uint16_t bw_to_fw[] = {0x0406, 0x0407, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x041D};
constexpr uint16_t bw_from_fw[] = {0x0408, 0x040A, 0x0418, 0x0419, 0x041A};
constexpr uint16_t bw_direct[] = {0x0400, 0x0410, 0x041C};
} // namespace opc

/* Switch element SEIDs the firmware starts with. */
constexpr uint16_t seid_mac = 2, seid_pf = 16, seid_main_vsi = 390;

/* Firmware return codes. */
namespace rc {
constexpr uint16_t ok = 0, enoent = 2, eio = 5, eagain = 8, enomem = 9, ebusy = 12, eexist = 13,
		   einval = 14, enospc = 16, enosys = 17;
} // namespace rc

/* Shadow-RAM words. */
namespace sr {
constexpr unsigned pba_flags = 0x15, pba_block = 0x16, boot_config = 0x17, dev_starter = 0x18,
		   eetrack_lo = 0x2D, eetrack_hi = 0x2E, module1 = 0x2F, module2 = 0x3E, checksum = 0x3F;
constexpr unsigned module_words = 512, sector_words = 2048;
constexpr uint16_t checksum_base = 0xBABA;
} // namespace sr

} // namespace ovx::model::i40e_regs

#endif /* I40E_MODEL_REGS_H */
