/*
 * The packet-forwarding engine as the model reads its documentation: the
 * blocks of the CBUS window, the host interface, MAC and packet-interface
 * registers, and the descriptor and header fields. Little-endian words.
 * The driver keeps its own reading (drivers/net/pfe/base/pfe_regs.h); a
 * test sets the two side by side.
 */
#ifndef PFE_MODEL_REGS_H
#define PFE_MODEL_REGS_H

#include <stdint.h>

namespace ovx::zeda_model::pfe_regs {

/* The CBUS window, and the engine's own address of its start. */
constexpr uint32_t cbus_len = 0xC00000;
constexpr uint32_t engine_base = 0xC0000000;

/* Blocks (offsets in the window); each block's first word is its version. */
constexpr uint32_t emac1 = 0x200000;
constexpr uint32_t egpi1 = 0x210000;
constexpr uint32_t emac2 = 0x220000;
constexpr uint32_t egpi2 = 0x230000;
constexpr uint32_t bmu1 = 0x240000;
constexpr uint32_t bmu2 = 0x250000;
constexpr uint32_t hif = 0x280000;
constexpr uint32_t hgpi = 0x290000;
constexpr uint32_t tmu = 0x310000;
constexpr uint32_t classifier = 0x320000;
constexpr uint32_t hif_nocpy = 0x350000;
constexpr uint32_t block_version = 0x0;
constexpr uint32_t bmu_alloc = 0x30;
constexpr uint32_t class_inq_pktptr = 0x10;

/* Host interface. */
constexpr uint32_t hif_tx_ctrl = 0x04;
constexpr uint32_t hif_tx_bdp_addr = 0x10;
constexpr uint32_t hif_rx_ctrl = 0x20;
constexpr uint32_t hif_rx_bdp_addr = 0x24;
constexpr uint32_t hif_rx_status = 0x30;
constexpr uint32_t hif_int_src = 0x34;
constexpr uint32_t hif_int_enable = 0x38;
constexpr uint32_t hif_poll_ctrl = 0x3C;
constexpr uint32_t hif_ctrl_enable = 0x1;
constexpr uint32_t hif_ctrl_walk = 0x5;   /* enable and start the walk */
constexpr uint32_t hif_rx_dma_active = 0x10000;
constexpr uint32_t hif_rearm = 0x5;
constexpr uint32_t hif_int_rxpkt = 0x4;

/* MAC. */
constexpr uint32_t gemac_ctrl = 0x24;
constexpr uint32_t gemac_rx_ctrl = 0x84;
constexpr uint32_t gemac_tx_ctrl = 0xC4;
constexpr uint32_t gemac_laddr1_lo = 0xE4;
constexpr uint32_t gemac_laddr1_hi = 0xE8;
constexpr uint32_t gemac_hash_high = 0x120;
constexpr uint32_t gemac_hash_low = 0x124;
constexpr uint32_t gemac_tx_fifo = 0x144;
constexpr uint32_t gemac_pause = 0x194;
constexpr uint32_t gemac_trunc = 0x1B0;
constexpr uint32_t gemac_laddr2_lo = 0x500;  /* slot n at + 8 (n - 2) */
constexpr uint32_t gemac_ctrl_enable = 0x2;
constexpr uint32_t gemac_rx_copy_all = 0x8;
constexpr uint32_t gemac_rx_no_bcast = 0x10;
constexpr uint32_t gemac_rx_pause = 0x20;
constexpr uint32_t gemac_rx_maxfrm_shift = 16;
constexpr uint32_t gemac_rx_maxfrm_mask = 0x3FFF;
constexpr uint16_t gemac_laddr_tag = 0x8808;  /* low half of a slot's high word */

/* Packet interface. */
constexpr uint32_t gpi_ctrl = 0x4;
constexpr uint32_t gpi_enable = 0x1;

/* Host-interface buffer descriptor: control, status, data, next. */
constexpr uint32_t bd_size = 16;
constexpr uint32_t bd_ctrl = 0, bd_status = 4, bd_data = 8, bd_next = 12;
constexpr uint32_t bd_len_mask = 0x3FFF;
constexpr uint32_t bd_enabled = 1u << 31;
constexpr uint32_t bd_last = 1u << 18;
constexpr uint32_t bd_rx_idle = 1u << 19;
constexpr uint32_t addr_mask = 0x7FFFFFFF;

/* The receive header in front of every received frame. */
constexpr unsigned rx_hdr_len = 22;
constexpr unsigned rx_hdr_client = 0, rx_hdr_queue = 1, rx_hdr_ctrl = 2, rx_hdr_ptype = 6;
/* The transmit header in front of every sent frame. */
constexpr unsigned tx_hdr_len = 6;
constexpr unsigned tx_hdr_client = 0;

/* The character device's requests. */
constexpr unsigned long cdev_link_gem0 = 0x80045200;
constexpr unsigned long cdev_link_gem1 = 0x80045201;
constexpr unsigned long cdev_intr_fd = 0xC0045202;

/* The packet types the engine writes into the receive header (the
 * framework's shared table: layer 2, 3 and 4 fields). */
constexpr uint32_t pt_ether = 0x1, pt_vlan = 0x6;
constexpr uint32_t pt_ipv4 = 0x10, pt_ipv4_opt = 0x30, pt_ipv6 = 0x40, pt_ipv6_ext = 0xC0;
constexpr uint32_t pt_tcp = 0x100, pt_udp = 0x200, pt_frag = 0x300, pt_sctp = 0x400, pt_icmp = 0x500,
		   pt_nonfrag = 0x600;

} // namespace ovx::zeda_model::pfe_regs

#endif /* PFE_MODEL_REGS_H */
