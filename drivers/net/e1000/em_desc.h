/*
 * The legacy descriptors the em port's queues use (16 bytes each,
 * little-endian) and their bits. The burst code needs nothing else of the
 * controller to read and write them.
 */
#ifndef EM_DESC_H
#define EM_DESC_H

#include <stddef.h>
#include <stdint.h>

#include "e1000_osdep.h"

namespace ovx::em {

/* Legacy receive descriptor (16 bytes, little-endian). */
struct e1000_rx_desc {
	u64 buffer_addr;
	u16 length;
	u16 csum;
	u8 status;  /* bit 0 done, bit 1 end of packet, bit 3 tag present */
	u8 errors;  /* bit 5 TCP/UDP checksum, bit 6 IP checksum */
	u16 special; /* tag */
};
static_assert(sizeof(e1000_rx_desc) == 16, "legacy receive descriptor");
static_assert(offsetof(e1000_rx_desc, status) == 12, "status byte");

/* Legacy transmit data descriptor. */
struct e1000_data_desc {
	u64 buffer_addr;
	u32 lower; /* length, type, command */
	u32 upper; /* status (byte 12), options (byte 13), tag */
};
static_assert(sizeof(e1000_data_desc) == 16, "legacy transmit descriptor");

/* Legacy transmit context descriptor. */
struct e1000_context_desc {
	u8 ipcss, ipcso;
	u16 ipcse;
	u8 tucss, tucso;
	u16 tucse;
	u32 cmd_and_length;
	u32 fields;
};
static_assert(sizeof(e1000_context_desc) == 16, "legacy context descriptor");

constexpr u8 E1000_RXD_STAT_DD = 0x01, E1000_RXD_STAT_EOP = 0x02, E1000_RXD_STAT_VP = 0x08;
constexpr u8 E1000_RXD_ERR_TCPE = 0x20, E1000_RXD_ERR_IPE = 0x40;
constexpr u32 E1000_TXD_CMD_DEXT = 0x20000000, E1000_TXD_CMD_IFCS = 0x02000000, E1000_TXD_DTYP_D = 0x00100000,
	      E1000_TXD_CMD_VLE = 0x40000000, E1000_TXD_CMD_EOP = 0x01000000, E1000_TXD_CMD_RS = 0x08000000,
	      E1000_TXD_CMD_IP = 0x02000000, E1000_TXD_CMD_TCP = 0x01000000;
constexpr u32 E1000_TXD_POPTS_IXSM = 0x100, E1000_TXD_POPTS_TXSM = 0x200;
constexpr u32 E1000_TXD_STAT_DD = 0x01;

} // namespace ovx::em

#endif /* EM_DESC_H */
