/*
 * The kernel frame-manager driver's interface as the model reads it: the
 * request numbers of type 0xE1 and the offsets of the records they carry
 * (little-endian). Transcribed on its own; the driver's library keeps its
 * reading in its own header, and a test sets the two side by side.
 */
#ifndef ZEDA_FM_MODEL_REGS_H
#define ZEDA_FM_MODEL_REGS_H

#include <stdint.h>

namespace ovx::zeda_model::fm {

/* Requests: direction, size, type 0xE1, number. */
constexpr unsigned long IOC_GET_API_VERSION = 0x8004E107UL;
constexpr unsigned long IOC_PCD_ENABLE = 0xE115UL, IOC_PCD_DISABLE = 0xE116UL;
constexpr unsigned long IOC_NETENV_SET = 0xC3D0E128UL, IOC_NETENV_DELETE = 0x4008E129UL;
constexpr unsigned long IOC_SCHEME_SET = 0xC558E12CUL, IOC_SCHEME_DELETE = 0x4008E12DUL;
constexpr unsigned long IOC_PORT_DISABLE = 0xE147UL, IOC_PORT_ENABLE = 0xE148UL;
constexpr unsigned long IOC_PORT_SET_PCD = 0x4040E15AUL, IOC_PORT_DELETE_PCD = 0xE15BUL;

/* The API version the model answers: 21.1.0. */
constexpr uint8_t API_MAJOR = 21, API_MINOR = 1, API_RESPIN = 0;

/* The network environment (976 bytes). */
constexpr unsigned NETENV_SIZE = 976, NETENV_UNITS = 0, NETENV_UNIT0 = 4, NETENV_UNIT_STEP = 32, NETENV_ID = 968;
constexpr unsigned NETENV_MAX_UNITS = 16;

/* The KeyGen scheme (1368 bytes). */
constexpr unsigned SCH_SIZE = 1368, SCH_MODIFY = 0, SCH_REL_ID = 8, SCH_NETENV = 24, SCH_UNITS = 32,
		   SCH_USE_HASH = 64, SCH_N_EXTRACT = 76, SCH_EXTRACT0 = 80, SCH_EXTRACT_STEP = 24, SCH_NUM_FQS = 1068,
		   SCH_BASE_FQID = 1080, SCH_NEXT_ENGINE = 1320, SCH_NEXT_OBJ = 1328, SCH_ID = 1360;
constexpr unsigned EXT_HDR = 4, EXT_KIND = 16, EXT_FIELD = 20, MAX_EXTRACTS = 41, MAX_REL_ID = 32;
constexpr uint32_t ENGINE_DONE = 1;

/* The port's classification set-up (64 bytes) and its KeyGen record. */
constexpr unsigned PCD_SIZE = 64, PCD_SUPPORT = 0, PCD_NETENV = 8, PCD_PRS = 16, PCD_KG = 32;
constexpr unsigned KG_N_SCHEMES = 0, KG_SCHEME0 = 8, KG_MAX_SCHEMES = 32;
constexpr uint32_t SUPPORT_PRS_KG = 4;

/* Header types and the field bits of the hash extractions. */
constexpr uint32_t HDR_ETH = 2, HDR_IPV4 = 4, HDR_IPV6 = 5, HDR_TCP = 7, HDR_UDP = 8, HDR_SCTP = 11;
constexpr uint16_t ETH_DA = 1, ETH_SA = 2, IPV4_SRC = 0x800, IPV4_DST = 0x1000, IPV6_SRC = 4, IPV6_DST = 8,
		   L4_SRC = 1, L4_DST = 2;

/* Receive ports: devices 0 to 7, the 10 Gb/s ones from 6. */
constexpr unsigned RX_PORTS = 8, TEN_G_PORT0 = 6;

} // namespace ovx::zeda_model::fm

#endif /* ZEDA_FM_MODEL_REGS_H */
