/*
 * The packet-forwarding engine's hardware layer: accessors of the MACs
 * (GEMAC), the packet interfaces (GPI) and the host interface's control
 * registers in the CBUS window, whose base addresses pfe_lib_init() keeps
 * in four globals. No locking: the host-interface registers are used under
 * the host interface's locks, a port's MAC and GPI by its control path.
 *
 *   pfe_lib_init(cbus, ddr_va, ddr_pa, ddr_len);
 *   void *gemac = CBUS_ADDR(EMAC1_BASE_ADDR);
 *   gemac_set_config(gemac, &cfg);                 // 1 Gb/s, full duplex
 *   if (gemac_set_rx(gemac, mtu + 18) < 0) ...     // refused, with its message
 *
 * The layer has no log of its own: its messages go to pfe_hal_log, which
 * the port glue sets (null: silent).
 */
#ifndef PFE_HAL_H
#define PFE_HAL_H

#include <stddef.h>
#include <stdint.h>

#include "pfe_regs.h"

namespace ovx::pfe {

/* The window and the engine's DDR region, set by pfe_lib_init. */
extern void *cbus_base_addr;
extern void *ddr_base_addr;
extern uint64_t ddr_phys_base_addr;
extern uint64_t ddr_size;
/* The SoC's version word (revision 1 until the driver reads it). */
extern uint32_t pfe_svr;

/* Where the layer's messages go: PFE_HAL_PRINT to standard output,
 * PFE_HAL_ERR to the driver's log. */
enum { PFE_HAL_PRINT = 0, PFE_HAL_ERR = 1 };
using pfe_hal_log_fn = void (*)(int level, const char *fmt, ...);
extern pfe_hal_log_fn pfe_hal_log;

void pfe_lib_init(void *cbus_base, void *ddr_base, uint64_t ddr_phys_base, uint64_t size);

inline void *CBUS_ADDR(uint32_t off)
{
	return static_cast<uint8_t *>(cbus_base_addr) + off;
}

/* GEMAC configuration: speed 0 = 10 Mb/s, 1 = 100 Mb/s, 2 = 1 Gb/s; duplex 1 = full. */
enum { SPEED_10M = 0, SPEED_100M = 1, SPEED_1000M = 2 };
enum { DUPLEX_HALF = 0, DUPLEX_FULL = 1 };
struct gemac_cfg {
	uint32_t speed;
	uint32_t duplex;
};

/* GPI configuration: allocation retries, two thresholds, an optional extra value. */
struct gpi_cfg {
	uint32_t lmem_rtry_cnt;
	uint32_t tmlf_txthres;
	uint32_t aseq_len;
	uint32_t mtip_pause_reg;
};

/* ---- host interface --------------------------------------------------- */
void hif_init(void);
void hif_tx_enable(void);
void hif_tx_disable(void);
void hif_rx_enable(void);
void hif_rx_disable(void);

/* ---- packet interfaces ------------------------------------------------ */
void gpi_enable(void *base);
void gpi_disable(void *base);
void gpi_reset(void *base);
void gpi_set_config(void *base, const gpi_cfg *cfg);
void gpi_init(void *base, const gpi_cfg *cfg);

/* ---- MACs ------------------------------------------------------------- */
void gemac_enable(void *base);
void gemac_disable(void *base);
void gemac_set_speed(void *base, uint32_t speed);
void gemac_set_duplex(void *base, uint32_t duplex);
void gemac_set_mode(void *base, int mode);
void gemac_set_config(void *base, const gemac_cfg *cfg);
void gemac_tx_disable(void *base);
void gemac_tx_enable(void *base);
void gemac_set_hash(void *base, const uint32_t hash[2]);
void gemac_set_laddrN(void *base, const uint8_t addr[6], unsigned n);
void gemac_clear_laddrN(void *base, unsigned n);
void gemac_set_loop(void *base);
void gemac_enable_copy_all(void *base);
void gemac_disable_copy_all(void *base);
void gemac_allow_broadcast(void *base);
void gemac_no_broadcast(void *base);
void gemac_enable_1536_rx(void *base);
/* 0, or -1 (with its message) for a length the MAC or the SoC cannot take. */
int gemac_set_rx(void *base, int length);
void gemac_enable_rx_jmb(void *base);
void gemac_enable_pause_rx(void *base);
void gemac_disable_pause_rx(void *base);
void gemac_enable_pause_tx(void *base);
void gemac_disable_pause_tx(void *base);
void gemac_set_wol(void *base, uint32_t on);
void gemac_enable_rx_checksum_offload(void *base);
void gemac_disable_rx_checksum_offload(void *base);
void gemac_enable_stacked_vlan(void *base);
void gemac_set_bus_width(void *base, int width);

/* Copies `len` bytes as 32-bit words, each byte-swapped, into the engine's
 * local memory through the window. */
void copy_to_lmem(volatile uint32_t *dst, const uint32_t *src, size_t len);

} // namespace ovx::pfe

#endif /* PFE_HAL_H */
