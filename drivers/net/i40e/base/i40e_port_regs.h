/*
 * Registers, bits and firmware values the 40 GbE port glue programs beyond
 * those of the hardware layer (i40e_register.h, i40e_adminq_cmd.h): queue
 * enable handshake, interrupt control, the PHY abilities and events the
 * link code asks for, and the admin events the interrupt handler takes.
 * They sit in the hardware layer's directory so that the driver side keeps
 * one register vocabulary.
 */
#ifndef I40E_PORT_REGS_H
#define I40E_PORT_REGS_H

#include <stdint.h>

namespace ovx::i40e {

/* QTX_ENA / QRX_ENA: the request and its status */
constexpr uint32_t I40E_QENA_REQ = 0x1, I40E_QENA_STAT = 0x4;

/* Interrupts: a vector's DYN_CTL enabled (enable, clear pending, ITR index
 * 3) and disabled (ITR index 3 only), the misc causes, a queue list's end,
 * a queue cause enabled, the throttling intervals */
constexpr uint32_t I40E_DYN_CTL_ENABLE = 0x1B, I40E_DYN_CTL_DISABLE = 0x18;
constexpr uint32_t I40E_ICR0_CAUSES = 0x75390000;
constexpr uint32_t I40E_QUEUE_END = 0x7FF;
constexpr uint32_t I40E_QINT_CAUSE_ENA = 0x40000000;
constexpr uint32_t I40E_ITR_INTERVAL = 0x10;
constexpr uint32_t I40E_ITR_INTERVAL_MULTI_DRIVER = 0xFF0;

/* PHY: the speeds a link may be set to, the abilities of a link set up and
 * down, the events asked for; the pause bits kept, autonegotiation, every
 * speed */
constexpr uint32_t I40E_LINK_SPEEDS_ALLOWED = 0xF30;
constexpr uint8_t I40E_PHY_ABILITIES_UP = 0x38, I40E_PHY_ABILITIES_DOWN = 0x20;
constexpr uint16_t I40E_PHY_EVENT_MASK = 0xFEF9;
constexpr uint8_t I40E_PHY_PAUSE_MASK = 0x07;
constexpr uint8_t I40E_PHY_AN = 0x10;
constexpr uint8_t I40E_PHY_ALL_SPEEDS = 0x5E;

/* Admin receive-queue events: link status, a message from a VF */
constexpr uint16_t OPC_LINK_STATUS = 0x0607;
constexpr uint16_t OPC_MSG_FROM_VF = 0x0801;

} // namespace ovx::i40e

#endif /* I40E_PORT_REGS_H */
