/*
 * The 82599 model's own reading of the controller's registers: offsets,
 * reset values, access kinds and bits, kept apart from the driver's
 * register header (a test compares the two, name by name).
 */
#ifndef IXGBE_MODEL_REGS_H
#define IXGBE_MODEL_REGS_H

#include <stdint.h>

#include "model_regs.h"

namespace ovx::model::x82599 {

/* Registers */
constexpr uint32_t CTRL = 0x00000, STATUS = 0x00008, CTRL_EXT = 0x00018, ESDP = 0x00020, LEDCTL = 0x00200,
		   EICR = 0x00800, EIMC = 0x00888, RXCTRL = 0x03000, RXPBSIZE0 = 0x03C00, RMCS = 0x03D00,
		   FCTTV0 = 0x03200, FCRTL0 = 0x03220, FCRTH0 = 0x03260, FCRTV = 0x032A0, TXPBTHRESH0 = 0x04950,
		   PCS1GLCTL = 0x04208, PCS1GLSTA = 0x0420C, PCS1GANA = 0x04218, PCS1GANLP = 0x0421C,
		   HLREG0 = 0x04240, MFLCN = 0x04294, AUTOC = 0x042A0, LINKS = 0x042A4, ANLP1 = 0x042B0,
		   LINKS2 = 0x04324, FCTRL = 0x05080, MCSTCTRL = 0x05090, VT_CTL = 0x051B0, MTA0 = 0x05200,
		   RAL0 = 0x05400, MANC = 0x05820, PFVFSPOOF0 = 0x08200, PFDTXGSWC = 0x08220, SECRXCTRL = 0x08D00,
		   SECRXSTAT = 0x08D04, VFTA0 = 0x0A000, RAL16 = 0x0A280, MPSAR0 = 0x0A600, TXPBSIZE0 = 0x0CC00,
		   VLVF0 = 0x0F100, VLVFB0 = 0x0F200, UTA0 = 0x0F400, EEC = 0x10010, EERD = 0x10014,
		   EEWR = 0x10018, SWSM = 0x10140, FWSM = 0x10148, FACTPS = 0x10150, SW_FW_SYNC = 0x10160,
		   GCR_EXT = 0x11050, FLEX_MNG = 0x15800, HICR = 0x15F00, FWSTS = 0x15F0C;

/* Interrupts: causes, masks, auto-clear and auto-mask, vectors and throttles */
constexpr uint32_t EICS = 0x00808, EIAC = 0x00810, EITR0 = 0x00820, EIMS = 0x00880, EIAM = 0x00890,
		   GPIE = 0x00898, IVAR0 = 0x00900, IVAR_MISC = 0x00A00, EIMS_EX0 = 0x00AA0, EIMC_EX0 = 0x00AB0,
		   EIAM_EX0 = 0x00AD0;
constexpr uint32_t EICR_RTX_QUEUE = 0xFFFF, EICR_LSC = 1u << 20, EICR_MAILBOX = 1u << 19, GPIE_MSIX_MODE = 1u << 4,
		   IVAR_VALID = 0x80;

/* The PHY, module and link side of the 82599 */
constexpr uint32_t I2CCTL = 0x00028, MSCA = 0x0425C, MSRWD = 0x04260, AUTOC2 = 0x042A8, MMNGC = 0x042D0,
		   CORECTL = 0x14F00;

/* The maker's own vendor OUI, as its modules store it. */
constexpr uint32_t SFF_VENDOR_OUI_MAKER = 0x4B4F56;

/* The EMC thermal sensor on the module bus: its address, and per sensor
 * index the temperature and limit registers. */
constexpr uint8_t EMC_ADDR = 0xF8;
constexpr uint8_t EMC_TEMP[4] = {0x00, 0x01, 0x23, 0x2A};
constexpr uint8_t EMC_LIMIT[4] = {0x20, 0x19, 0x1A, 0x30};

/* Bits */
constexpr uint32_t MSCA_BUSY = 1u << 30, MSCA_OP_SHIFT = 26, MSCA_DEV_SHIFT = 16, MSCA_PHY_SHIFT = 21;
constexpr uint32_t MSCA_OP_ADDR = 0, MSCA_OP_WRITE = 1, MSCA_OP_READ = 3;
constexpr uint32_t MMNGC_VETO = 1u << 0;
constexpr uint32_t I2C_CLK_IN = 1u << 0, I2C_CLK_OUT = 1u << 1, I2C_DATA_IN = 1u << 2, I2C_DATA_OUT = 1u << 3;
constexpr uint32_t CTRL_LNK_RST = 1u << 3, CTRL_RST = 1u << 26;
constexpr uint32_t ESDP_SDP0 = 1u << 0, ESDP_SDP1 = 1u << 1, ESDP_SDP3 = 1u << 3, ESDP_SDP5 = 1u << 5,
		   ESDP_SDP0_DIR = 1u << 8, ESDP_SDP5_DIR = 1u << 13;
constexpr uint32_t AUTOC_LMS_SHIFT = 13, AUTOC_LMS_MASK = 7u << 13, AUTOC_KR = 1u << 16, AUTOC_KX = 1u << 30,
		   AUTOC_KX4 = 1u << 31;
constexpr uint32_t AUTOC2_LINK_DISABLE_MASK = 7u << 28, AUTOC2_SERIAL_SHIFT = 16;
constexpr uint32_t ANLP1_AN_STATE_MASK = 0xFu << 16;
constexpr uint32_t CORECTL_READ = 1u << 16;
constexpr uint32_t LINKS_SPEED_10G = 3u << 28, LINKS_SPEED_1G = 2u << 28, LINKS_SPEED_MASK = 3u << 28;
constexpr uint32_t CTRL_GIO_DIS = 1u << 2;
constexpr uint32_t STATUS_LAN_ID_SHIFT = 2, STATUS_GIO = 1u << 19;
constexpr uint32_t CTRL_EXT_DRV_LOAD = 1u << 16;
constexpr uint32_t ESDP_SDP2 = 1u << 2;
constexpr uint32_t EEC_SK = 1u << 0, EEC_CS = 1u << 1, EEC_DI = 1u << 2, EEC_DO = 1u << 3, EEC_REQ = 1u << 6,
		   EEC_GNT = 1u << 7, EEC_PRES = 1u << 8, EEC_ADDR_SIZE = 1u << 10, EEC_SIZE_SHIFT = 11;
constexpr uint32_t EERD_START = 1u << 0, EERD_DONE = 1u << 1, EERD_ADDR_SHIFT = 2, EERD_DATA_SHIFT = 16;
constexpr uint32_t SWSM_SMBI = 1u << 0, SWSM_SWESMBI = 1u << 1;
constexpr uint32_t SW_FW_SYNC_SW_MASK = 0x01F, SW_FW_SYNC_FW_SHIFT = 5, SW_FW_SYNC_MASK = 0x3FF;
constexpr uint32_t FACTPS_MNGCG = 1u << 29, FACTPS_LFS = 1u << 30;
constexpr uint32_t SECRXCTRL_RX_DIS = 1u << 1, SECRXSTAT_RDY = 1u << 0;
constexpr uint32_t LINKS_UP = 1u << 30, LINKS_KX_AN_COMP = 1u << 31, LINKS2_AN_SUPPORTED = 1u << 6;
constexpr uint32_t MFLCN_DPF = 1u << 1, MFLCN_RFCE = 1u << 3, RMCS_TFCE_802_3X = 1u << 3;
constexpr uint32_t PCS1GANA_SYM = 1u << 7, PCS1GANA_ASM = 1u << 8;
constexpr uint32_t AUTOC_FLU = 1u << 0, AUTOC_AN_RESTART = 1u << 12, AUTOC_SYM = 1u << 28, AUTOC_ASM = 1u << 29;
constexpr uint32_t ANLP1_SYM = 1u << 10, ANLP1_ASM = 1u << 11;
constexpr uint32_t FCTRL_UPE = 1u << 9, MCSTCTRL_MFE = 1u << 2, RAH_AV = 1u << 31;
constexpr uint32_t HICR_EN = 1u << 0, HICR_C = 1u << 1, HICR_SV = 1u << 2, FWSTS_FWRI = 1u << 9;

/* The statistics that clear on read, first offset and count (stride 4
 * unless given). */
struct CounterRun {
	uint32_t first, count, stride;
};
constexpr CounterRun COUNTERS[] = {
	{0x04000, 3, 4}, {0x04010, 1, 4}, {0x03FA0, 8, 4}, {0x04034, 2, 4}, {0x04040, 1, 4}, {0x03F60, 1, 4},
	{0x03F68, 1, 4}, {0x041A4, 2, 4}, {0x03F00, 8, 4}, {0x03F20, 8, 4}, {0x04140, 8, 4}, {0x04160, 8, 4},
	{0x03240, 8, 4}, {0x0405C, 10, 4}, {0x04088, 4, 4}, {0x040A4, 6, 4}, {0x0CF90, 1, 4}, {0x040C0, 2, 4},
	{0x040D0, 10, 4}, {0x01030, 16, 0x40}, {0x06030, 16, 0x40}, {0x01034, 16, 0x40}, {0x01038, 16, 0x40},
	{0x08700, 16, 8}, {0x08704, 16, 8}, {0x01430, 16, 0x40},
};

/* The low words of the 36-bit byte counters (good and total octets, the
 * per-queue octets): the high word at +4 holds bits 32-35, and reading it
 * clears both. */
constexpr bool counter36_low(uint32_t off)
{
	return off == 0x04088 || off == 0x04090 || off == 0x040C0 ||
	       (off >= 0x01034 && off < 0x01034 + 16 * 0x40 && (off - 0x01034) % 0x40 == 0) ||
	       (off >= 0x08700 && off < 0x08700 + 16 * 8 && (off - 0x08700) % 8 == 0);
}

/* Statistics registers the data path moves: missed, flow control, octets,
 * and the per-queue counters (QBTC at a stride of its own). */
constexpr uint32_t MPC0 = 0x03FA0, LXONTXC = 0x03F60, LXOFFTXC = 0x03F68, GORCL = 0x04088, GOTCL = 0x04090,
		   ROC = 0x040AC, TORL = 0x040C0, TPR = 0x040D0;
constexpr uint32_t QPRC0 = 0x01030, QBRC0 = 0x01034, QPRDC0 = 0x01430, QPTC0 = 0x06030, QBTC0 = 0x08700;
constexpr uint32_t QRX_STRIDE = 0x40, QBTC_STRIDE = 8;

/* The PF/VF mailbox and the VF function-level-reset events (PF side, per
 * VF n): buffer 0x13000 + 64n, control 0x4B00 + 4n, causes 0x710 + 4(n/16)
 * (write 1 to clear), reset events 0x600 (VFs 0-31) and 0x1C0 (32-63),
 * cleared through 0x700/0x704. VF side: control 0x2FC (a read clears
 * 0xB0), buffer 0x200. */
constexpr uint32_t PFMBMEM0 = 0x13000, PFMAILBOX0 = 0x04B00, PFMBICR0 = 0x00710, VFLRE0 = 0x00600,
		   VFLRE1 = 0x001C0, VFLREC0 = 0x00700, VFLREC1 = 0x00704;
constexpr uint32_t VFCTRL = 0x00000, VFSTATUS = 0x00008, VFLINKS = 0x00010, VTEICR = 0x00100, VTEIMS = 0x00108,
		   VTEIMC = 0x0010C, VTEIAC = 0x00110, VFMBMEM = 0x00200, VFMAILBOX = 0x002FC;
/* The VF's interrupts: VTEIMS sets and reads the mask, VTEIMC clears it,
 * VTEIAC's causes clear when their vector fires; the mailbox cause is the
 * vector VTIVAR_MISC names (bits 0-1) when its valid bit is set. */
constexpr uint32_t VTIVAR_MISC = 0x00140, VTIVAR_VALID = 0x80, VTIVAR_VECTOR_MASK = 0x3;
constexpr uint32_t VFMAILBOX_READ_CLEARS = 0xB0, VFCTRL_RST = 1u << 26, CTRL_EXT_PFRSTD = 1u << 14;
constexpr uint32_t PF_WINDOW = 0x20000, VF_WINDOW = 0x4000;
/* Pools under virtualisation. VT_CTL: enable, default pool (bits 7-12)
 * and its disable; GCR_EXT bits 0-1: 16, 32 or 64 pools (8, 4, 2 queues
 * each); VMVIR per pool: default tag and bits 30-31 (1: always insert);
 * PFVFSPOOF per 8 pools: MAC (bits 0-7) and VLAN (bits 8-15) checks of
 * what a pool sends, the frames refused counted in SSVPC; PFDTXGSWC bit 0:
 * a frame for another pool's address stays inside. A VF's queue q is PF
 * queue v x (queues per pool) + q: its ring registers in the VF window at
 * VF_RXQ0 / VF_TXQ0 + 0x40 q. */
constexpr uint32_t VMVIR0 = 0x08000, SSVPC = 0x08780, VF_RXQ0 = 0x01000, VF_TXQ0 = 0x02000;
constexpr uint32_t VT_CTL_VT_ENABLE = 1u << 0, VT_CTL_DEF_POOL_SHIFT = 7, VT_CTL_DEF_POOL_MASK = 0x3F,
		   VT_CTL_DIS_DEFPL = 1u << 29, GCR_EXT_VT_MODE_MASK = 0x3, VMOLR_AUPE = 1u << 24,
		   VLVF_VIEN = 1u << 31, VLVF_VID_MASK = 0xFFF, VMVIR_VLANA_MASK = 3u << 30,
		   VMVIR_VLANA_DEFAULT = 1u << 30, VMVIR_TAG_MASK = 0xFFFF, PFDTXGSWC_VT_LBEN = 1u << 0,
		   PFVFSPOOF_VLAN_SHIFT = 8, RAL16_FIRST = 16;
constexpr unsigned POOLS_MAX = 64, VLVF_ENTRIES = 64, RAR_ENTRIES = 128, VF_QUEUES_MAX = 8;
/* The VF's free-running counters: packets (32 bits) and octets (36 bits, the high 4 at + 4). */
constexpr uint32_t VFGPRC = 0x0101C, VFGORC_LSB = 0x01020, VFMPRC = 0x01034, VFGPTC = 0x0201C, VFGOTC_LSB = 0x02020;

/* A named register of the comparison with the driver's header. */
struct NamedValue {
	const char *name;
	uint32_t value;
};

} // namespace ovx::model::x82599

/* The 82598's own registers and bits, and its nl PHY's (device 1) */
namespace ovx::model::x82598 {
constexpr uint32_t ATLASCTL = 0x04800, VLAN_QUEUE_INDEX0 = 0x0A200, PCIE_CONTROL = 0x11000,
		   HW_ECC_CTRL = 0x110B0, DCA_RXCTRL0 = 0x02200, DCA_TXCTRL0 = 0x07200, FCRTL0 = 0x03220,
		   FCRTH0 = 0x03260, FC_STRIDE = 8, VLAN_QUEUE_ARRAY_STRIDE = 0x200;
constexpr uint32_t ATLASCTL_READ = 1u << 16;
constexpr uint8_t ATLAS_LPBK = 0x24, ATLAS_10G = 0x0B, ATLAS_1G = 0x0C, ATLAS_AN = 0x0D, ATLAS_TX_PDN = 1u << 4,
		  ATLAS_LANES_PDN = 0xF0;
constexpr uint32_t FCTRL_DPF = 1u << 13, FCTRL_RPFCE = 1u << 14, FCTRL_RFCE = 1u << 15;
constexpr uint32_t RAH_VIND_SHIFT = 18, RAH_VIND_MASK = 0xFu << 18;
constexpr uint32_t LINKS_SPEED_10G = 1u << 29;
constexpr uint32_t AUTOC_10G_PMA_SHIFT = 7, AUTOC_1G_KX = 1u << 9;
constexpr uint32_t PCIE_CONTROL_TIMEOUT_MASK = 0xFu << 12, PCIE_CONTROL_RESEND = 1u << 16,
		   PCIE_CONTROL_CAP_VER2 = 1u << 18, HW_ECC_CTRL_CLEARED = 0x00240240;
constexpr uint32_t DCA_RXCTRL_RO = (1u << 13) | (1u << 15), DCA_TXCTRL_WRO = 1u << 11;
constexpr unsigned NL_LINK = 0xC79F, NL_LANES = 0xC00C, NL_I2C_ADDR = 0xC30A, NL_I2C_DATA = 0xC30B,
		   NL_I2C_STAT = 0xC30C;
constexpr uint16_t NL_I2C_READ = 0x100, NL_I2C_PASS = 1, NL_I2C_BUSY = 3; /* status: passed, in progress */
constexpr uint32_t NL_PHY_ID = 0x03429050, TN_PHY_ID = 0x00A19410;
} // namespace ovx::model::x82598

/* The X540's own registers and bits */
namespace ovx::model::x540 {
constexpr uint32_t SW_SEMAPHORE = 0x10140, SWFW_SYNC = 0x10160, FW_STATUS = 0x10148, MAC_FORCE_LINK = 0x04330;
constexpr uint32_t EEC_FLUP = 1u << 23, EEC_SEC1VAL = 1u << 25, EEC_FLUDONE = 1u << 26;
constexpr uint32_t SWFW_REGSMP = 1u << 31, SWFW_SW_BITS = 0x1C0F, SWFW_HW_FLASH = 1u << 4, SWFW_FW_SHIFT = 5,
		   SWFW_I2C_FW_SHIFT = 2;
constexpr uint32_t FORCE_LINK_BITS = 0x00070001;
constexpr uint32_t RXPB0_AFTER_RESET = 0x60000;
constexpr uint32_t PHY_ID = 0x01540200;
} // namespace ovx::model::x540

/* The X550 family's own registers, bits and firmware commands */
namespace ovx::model::x550 {
/* The semaphore, sync word, firmware status and EEC of X550EM_a (the
 * others keep the X540's offsets). */
constexpr uint32_t A_EEC = 0x15FF8, A_SW_SEMAPHORE = 0x15F70, A_SWFW_SYNC = 0x15F78, A_FW_STATUS = 0x15F74;
constexpr uint32_t EEC = 0x10010, EEC_SIZE_SHIFT = 11;
constexpr uint32_t SB_CTRL = 0x11144, SB_DATA = 0x11148, SB_BUSY = 1u << 31, SB_ERROR = 3u << 18,
		   SB_TARGET_SHIFT = 28;
constexpr uint32_t REPLY_DATA = 0x1580C, TX_SWITCH_CTL = 0x08220, RXCTRL = 0x03000;
constexpr uint8_t CMD_SR_READ = 0x31, CMD_SR_WRITE = 0x33, CMD_SR_DUMP = 0x36, CMD_SB = 0x0B, CMD_TOKEN = 0x0A,
		  CMD_DISABLE_RX = 0xDE, NO_CHECKSUM = 0xFF, TOKEN_GRANTED = 1, TOKEN_RETRY = 0x80;
constexpr uint32_t SWFW_EEPROM_SW = 0x0401, SWFW_PHYS = 0x0006, PHY_TOKEN = 1u << 30;
constexpr uint32_t MSCA_C22_READ = 0x58000000, MSCA_C22_WRITE = 0x54000000, MSCA_C22_REG_SHIFT = 16;
constexpr uint8_t RETIMER_ADDR = 0xBE;
constexpr unsigned SUMMED_WORDS = 0x42; /* the checksum covers words 0-0x41 but 0x3F */
/* The link: interface selection, fuses, the I2C pins of the embedded
 * MACs, the SFP retimer and the port expander carrying its reset line,
 * and the firmware's PHY activity command */
constexpr uint32_t NW_MNG_IF_SEL = 0x11178, FUSES0 = 0x11158, I2CCTL = 0x15F5C;
constexpr uint32_t I2C_CLK_IN = 0x4000, I2C_CLK_OUT = 0x0200, I2C_DATA_IN = 0x1000, I2C_DATA_OUT = 0x0400,
		   I2C_DATA_OE_N = 0x0800, I2C_BB_EN = 0x0100, I2C_CLK_OE_N = 0x2000;
constexpr uint8_t PORT_EXPANDER_ADDR = 0xE0, PE_OUTPUT = 1, PE_CONFIG = 3, PE_RESET_LINE = 0x02;
constexpr uint16_t RETIMER_SCRATCH = 2, RETIMER_ID_MSB = 0x0181, RETIMER_EFUSE = 0x5001;
constexpr uint32_t X550_PHY_ID = 0x01540201; /* the X550's internal copper PHY: id 0x01540200, revision 1 */
constexpr uint8_t CMD_PHY_ACTIVITY = 0x05;
constexpr uint16_t ACT_INIT_PHY = 1, ACT_SETUP_LINK = 2, ACT_GET_LINK_INFO = 3, ACT_FORCE_LINK_DOWN = 4,
		   ACT_PHY_SW_RESET = 5, ACT_GET_PHY_INFO = 7;
constexpr uint32_t LINK_INFO_OVERTEMP = 1u << 25, SETUP_LINK_DOWN_FOR_TEMP = 1;
} // namespace ovx::model::x550

#endif /* IXGBE_MODEL_REGS_H */
