/*
 * The packet-forwarding engine's registers as the driver reads them: the
 * blocks of the CBUS window, the host interface, the MACs (GEMAC) and the
 * packet interfaces (GPI), the host-interface descriptors and the headers
 * in front of every frame. 32-bit little-endian words.
 */
#ifndef PFE_REGS_H
#define PFE_REGS_H

#include <stdint.h>

namespace ovx::pfe {

/* ---- CBUS blocks ------------------------------------------------------ */
constexpr uint32_t CBUS_SIZE = 0xC00000;
constexpr uint32_t EMAC1_BASE_ADDR = 0x200000;
constexpr uint32_t EGPI1_BASE_ADDR = 0x210000;
constexpr uint32_t EMAC2_BASE_ADDR = 0x220000;
constexpr uint32_t EGPI2_BASE_ADDR = 0x230000;
constexpr uint32_t BMU1_BASE_ADDR = 0x240000;
constexpr uint32_t BMU2_BASE_ADDR = 0x250000;
constexpr uint32_t HIF_BASE_ADDR = 0x280000;
constexpr uint32_t HGPI_BASE_ADDR = 0x290000;
constexpr uint32_t TMU_BASE_ADDR = 0x310000;
constexpr uint32_t CLASS_BASE_ADDR = 0x320000;
constexpr uint32_t HIF_NOCPY_BASE_ADDR = 0x350000;
constexpr uint32_t BLOCK_VERSION = 0x0;
constexpr uint32_t BMU_ALLOC_CTRL = 0x30;
constexpr uint32_t CLASS_INQ_PKTPTR = 0x10;
/* The engine's own address of the CBUS start (and of its local memory). */
constexpr uint32_t CBUS_BASE_ENGINE = 0xC0000000;

/* ---- host interface --------------------------------------------------- */
constexpr uint32_t HIF_TX_CTRL = 0x04;
constexpr uint32_t HIF_TX_BDP_ADDR = 0x10;
constexpr uint32_t HIF_RX_CTRL = 0x20;
constexpr uint32_t HIF_RX_BDP_ADDR = 0x24;
constexpr uint32_t HIF_RX_STATUS = 0x30;
constexpr uint32_t HIF_INT_SRC = 0x34;
constexpr uint32_t HIF_INT_ENABLE = 0x38;
constexpr uint32_t HIF_POLL_CTRL = 0x3C;
constexpr uint32_t HIF_CTRL_DMA_EN = 0x1;
constexpr uint32_t HIF_CTRL_BDP_CH_START_WSTB = 0x4;
constexpr uint32_t HIF_CTRL_WALK = HIF_CTRL_DMA_EN | HIF_CTRL_BDP_CH_START_WSTB; /* 5 */
constexpr uint32_t BDP_CSR_RX_DMA_ACTV = 0x10000;
constexpr uint32_t HIF_INT_REARM = 0x5;
constexpr uint32_t HIF_INT = 0x1;
constexpr uint32_t HIF_RXPKT_INT = 0x4;
constexpr uint32_t HIF_TXPKT_INT = 0x10;
constexpr uint32_t HIF_POLL_VALUE = 0x04000400;

/* ---- MAC -------------------------------------------------------------- */
constexpr uint32_t EMAC_NETWORK_CONTROL = 0x24;
constexpr uint32_t EMAC_UNKNOWN_64 = 0x64;
constexpr uint32_t EMAC_RCNTRL = 0x84;
constexpr uint32_t EMAC_TCNTRL = 0xC4;
constexpr uint32_t EMAC_PHY_ADDR_LOW = 0xE4;
constexpr uint32_t EMAC_PHY_ADDR_HIGH = 0xE8;
constexpr uint32_t EMAC_GAUR = 0x120;
constexpr uint32_t EMAC_GALR = 0x124;
constexpr uint32_t EMAC_TFWR_STR_FWD = 0x144;
constexpr uint32_t EMAC_RX_SECTION_FULL = 0x190;
constexpr uint32_t EMAC_TX_PAUSE = 0x194;
constexpr uint32_t EMAC_TX_SECTION_EMPTY = 0x1A0;
constexpr uint32_t EMAC_TRUNC_FL = 0x1B0;
constexpr uint32_t EMAC_SPEC2_ADD_BOT = 0x500; /* slot n (2..4) at + 8 (n - 2), top word + 4 */

constexpr uint32_t EMAC_ECNTRL_ETHER_EN = 0x2;
constexpr uint32_t EMAC_ECNTRL_MAGIC_ENA = 0xC;
constexpr uint32_t EMAC_ECNTRL_SPEED = 0x20;
constexpr uint32_t EMAC_RCNTRL_LOOP = 0x1;
constexpr uint32_t EMAC_RCNTRL_DRT = 0x2;
constexpr uint32_t EMAC_RCNTRL_PROM = 0x8;
constexpr uint32_t EMAC_RCNTRL_BC_REJ = 0x10;
constexpr uint32_t EMAC_RCNTRL_FCE = 0x20;
constexpr uint32_t EMAC_RCNTRL_RMII_10T = 0x200;
constexpr uint32_t EMAC_RCNTRL_MODE = 0x4024;
constexpr uint32_t EMAC_RCNTRL_MAX_FL_SHIFT = 16;
constexpr uint32_t EMAC_RCNTRL_MAX_FL_MASK = 0x3FFF << EMAC_RCNTRL_MAX_FL_SHIFT;
constexpr uint32_t EMAC_TCNTRL_GTS = 0x1;
constexpr uint32_t EMAC_TCNTRL_FDEN = 0x4;
constexpr uint32_t EMAC_ADDR_TYPE = 0x8808;
constexpr uint32_t EMAC_TX_PAUSE_ON = 0x10006;
constexpr uint32_t EMAC_TFWR_VALUE = 4;
constexpr uint32_t EMAC_RX_SECTION_FULL_VALUE = 5;
constexpr uint32_t EMAC_TX_SECTION_EMPTY_VALUE = 48;
constexpr uint32_t EMAC_TRUNC_REV1 = 1896;
constexpr uint32_t EMAC_TRUNC_DEFAULT = 0x3FFF;

/* Frame lengths the maximum-frame field takes. */
constexpr uint32_t JUMBO_FRAME_SIZE = 10258;
constexpr uint32_t MIN_FRAME_SIZE = 64;
constexpr uint32_t MAX_FRAME_SIZE_REV1 = 1896;
constexpr uint32_t MAX_MTU_REV1 = 1878;
constexpr uint32_t FRAME_1536 = 1536;

/* The SoC's revision-1 version word. */
constexpr uint32_t SVR_LS1012A_REV1 = 0x87040010;

/* ---- packet interface ------------------------------------------------- */
constexpr uint32_t GPI_CTRL = 0x4;
constexpr uint32_t GPI_RX_CONFIG = 0x8;
constexpr uint32_t GPI_HDR_SIZE = 0xC;
constexpr uint32_t GPI_BUF_SIZE = 0x10;
constexpr uint32_t GPI_LMEM_ALLOC_ADDR = 0x14;
constexpr uint32_t GPI_LMEM_FREE_ADDR = 0x18;
constexpr uint32_t GPI_DDR_ALLOC_ADDR = 0x1C;
constexpr uint32_t GPI_DDR_FREE_ADDR = 0x20;
constexpr uint32_t GPI_CLASS_ADDR = 0x24;
constexpr uint32_t GPI_LMEM_SEC_BUF_DATA_OFFSET = 0x34;
constexpr uint32_t GPI_TMLF_TX = 0x38;
constexpr uint32_t GPI_DTX_ASEQ = 0x4C;
constexpr uint32_t GPI_FIFO_STATUS = 0x50;
constexpr uint32_t GPI_TX_PAUSE_TIME = 0x5C;
constexpr uint32_t GPI_LMEM_BUF_EN = 0x60;
constexpr uint32_t GPI_DDR_BUF_EN = 0x64;
constexpr uint32_t GPI_CSR_TOE_CHKSUM_EN = 0x68;
constexpr uint32_t GPI_TX_DDR_DATA_OFFSET = 0x74;
constexpr uint32_t GPI_ENABLE = 1, GPI_DISABLE = 0, GPI_RESET = 2;
constexpr uint32_t GPI_RX_CONFIG_LOW = 3;
constexpr uint32_t GPI_HDR_SIZE_VALUE = 0x01000010;
constexpr uint32_t GPI_BUF_SIZE_VALUE = 0x08000080;
constexpr uint32_t GPI_LMEM_ALLOC_VALUE = 0xC0240030; /* BMU1 allocate, engine address */
constexpr uint32_t GPI_LMEM_FREE_VALUE = 0xC0240034;
constexpr uint32_t GPI_DDR_ALLOC_VALUE = 0xC0250030; /* BMU2 */
constexpr uint32_t GPI_DDR_FREE_VALUE = 0xC0250034;
constexpr uint32_t GPI_CLASS_VALUE = 0xC0320010;     /* classifier input queue */
constexpr uint32_t GPI_LMEM_SEC_BUF_VALUE = 0x100;
constexpr uint32_t GPI_TMLF_TX_VALUE = 0x10;
constexpr uint32_t GPI_TX_PAUSE_TIME_VALUE = 2000;

/* ---- host-interface buffer descriptors -------------------------------- */
/* control, status, data, next: 32-bit words; every address 31 bits. */
constexpr uint32_t BD_CTRL_BUFLEN_MASK = 0x3FFF;
constexpr uint32_t BD_CTRL_DESC_EN = 1u << 31;
constexpr uint32_t BD_CTRL_LIFM = 1u << 18; /* last buffer of a frame */
constexpr uint32_t BD_CTRL_RX_IDLE = 1u << 19;
constexpr uint32_t BD_RX_ARM = 0x80160000;     /* OR the buffer's usable length */
constexpr uint32_t BD_TX_DATA_VALID = 0x8E040000;
constexpr uint32_t BD_TX_NO_DATA = 0x80000000;
constexpr uint32_t HIF_ADDR_MASK = 0x7FFFFFFF;

/* ---- headers ---------------------------------------------------------- */
/* Receive: client id, queue, client control (32-bit), packet type (32-bit), frame at 22. */
constexpr unsigned HIF_RX_HDR_SIZE = 22;
constexpr unsigned HIF_RX_HDR_CLIENT = 0, HIF_RX_HDR_QNO = 1, HIF_RX_HDR_CTRL = 2, HIF_RX_HDR_PTYPE = 6;
/* Transmit: client id, queue, client control (16-bit). */
constexpr unsigned HIF_TX_HDR_SIZE = 6;

/* ---- "/dev/pfe_us_cdev" ------------------------------------------------ */
constexpr unsigned long PFE_CDEV_ETH0_STATE_GET = 0x80045200;
constexpr unsigned long PFE_CDEV_ETH1_STATE_GET = 0x80045201;
constexpr unsigned long PFE_CDEV_HIF_INTR_EN = 0xC0045202;

} // namespace ovx::pfe

#endif /* PFE_REGS_H */
