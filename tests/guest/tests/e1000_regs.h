/*
 * The few 8254x/82574 registers and descriptor bits the guest tests drive,
 * transcribed for the tests alone (no driver shares this table), so that a
 * misreading in a driver cannot pass here as well.
 */
#ifndef GUEST_E1000_REGS_H
#define GUEST_E1000_REGS_H

#include <stdint.h>

namespace e1000_regs {

/* Register offsets in BAR 0. */
constexpr uint32_t CTRL = 0x0000;
constexpr uint32_t STATUS = 0x0008;
constexpr uint32_t ICR = 0x00c0;  /* read to clear */
constexpr uint32_t ICS = 0x00c8;  /* write one to set a cause */
constexpr uint32_t IMS = 0x00d0;
constexpr uint32_t IMC = 0x00d8;
constexpr uint32_t TCTL = 0x0400;
constexpr uint32_t TIPG = 0x0410;
constexpr uint32_t TDBAL = 0x3800;
constexpr uint32_t TDBAH = 0x3804;
constexpr uint32_t TDLEN = 0x3808;
constexpr uint32_t TDH = 0x3810;
constexpr uint32_t TDT = 0x3818;
constexpr uint32_t GPTC = 0x4080;  /* good frames sent, clears on read */

constexpr uint32_t CTRL_SLU = 1u << 6;
constexpr uint32_t STATUS_LU = 1u << 1;
constexpr uint32_t ICR_LSC = 1u << 2;
constexpr uint32_t IMC_ALL = 0xffffffffu;
constexpr uint32_t TCTL_EN = 1u << 1;
constexpr uint32_t TCTL_PSP = 1u << 3;
constexpr uint32_t TCTL_CT_SHIFT = 4;
constexpr uint32_t TCTL_COLD_SHIFT = 12;
constexpr uint32_t TIPG_DEFAULT = 10 | (8u << 10) | (6u << 20);

/* Legacy transmit descriptor. */
struct tx_desc {
	uint64_t buffer_addr;
	uint16_t length;
	uint8_t cso;
	uint8_t cmd;
	uint8_t status;
	uint8_t css;
	uint16_t special;
};
static_assert(sizeof(tx_desc) == 16, "legacy transmit descriptor");

constexpr uint8_t TXD_CMD_EOP = 1u << 0;
constexpr uint8_t TXD_CMD_IFCS = 1u << 1;
constexpr uint8_t TXD_CMD_RS = 1u << 3;
constexpr uint8_t TXD_STAT_DD = 1u << 0;

/* The ring's byte length must be a multiple of 128. */
constexpr uint32_t TX_RING_ALIGN = 128;

/* Receive queue 0 at its legacy offsets, and the legacy receive descriptor. */
constexpr uint32_t RCTL = 0x0100;
constexpr uint32_t RDBAL = 0x2800;
constexpr uint32_t RDBAH = 0x2804;
constexpr uint32_t RDLEN = 0x2808;
constexpr uint32_t RDH = 0x2810;
constexpr uint32_t RDT = 0x2818;

constexpr uint32_t RCTL_EN = 1u << 1;
constexpr uint32_t RCTL_UPE = 1u << 3;   /* unicast promiscuous */
constexpr uint32_t RCTL_MPE = 1u << 4;   /* multicast promiscuous */
constexpr uint32_t RCTL_BAM = 1u << 15;  /* broadcasts accepted */
constexpr uint32_t RCTL_SECRC = 1u << 26; /* check sequence stripped */
/* Buffer size field 0: 2,048 bytes. */
constexpr uint32_t RX_BUF_SIZE = 2048;

struct rx_desc {
	uint64_t buffer_addr;
	uint16_t length;
	uint16_t csum;
	uint8_t status;
	uint8_t errors;
	uint16_t special;
};
static_assert(sizeof(rx_desc) == 16, "legacy receive descriptor");

constexpr uint8_t RXD_STAT_DD = 1u << 0;
constexpr uint8_t RXD_STAT_EOP = 1u << 1;

} // namespace e1000_regs

#endif /* GUEST_E1000_REGS_H */
