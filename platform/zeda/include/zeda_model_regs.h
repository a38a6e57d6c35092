/*
 * The zeda model's own reading of the blocks it serves: the frame
 * manager's MAC and receive-port registers, the revision register and the
 * portal device's requests. Transcribed apart from the drivers' headers; a
 * test compares the two.
 */
#ifndef ZEDA_MODEL_REGS_H
#define ZEDA_MODEL_REGS_H

#include <stdint.h>

namespace ovx::zeda_model::regs {

/* The frame manager's register block. */
constexpr uint64_t fman_ccsr_len = 0x100000;
constexpr uint32_t fman_ip_rev_1 = 0xC30C4; /* major revision in bits 8-15 */

/* A MAC block (multi-rate layout; the 1 Gb/s MAC's configuration at 0x100). */
constexpr uint32_t mac_block_len = 0x2000; /* the step between MACs */
constexpr uint32_t mac_command_config = 0x008;
constexpr uint32_t mac_addr_0 = 0x00C;
constexpr uint32_t mac_addr_1 = 0x010;
constexpr uint32_t mac_maxfrm = 0x014;
constexpr uint32_t mac_hashtable_ctrl = 0x02C;
constexpr uint32_t mac_pause_quanta = 0x054;
constexpr uint32_t mac_addr_n_0 = 0x080; /* + 8 * (n - 1); high word at + 4 */
constexpr unsigned mac_addr_n_count = 7;
constexpr uint32_t mac_statn_config = 0x0E0;
constexpr uint32_t mac_counters = 0x100; /* 64-bit counter i at + 8 * i, low word first */
constexpr unsigned mac_counter_count = 46;
/* The counters the port's statistics read. */
constexpr uint32_t mac_rx_bytes = 0x108, mac_rx_frames = 0x120, mac_tx_bytes = 0x208, mac_tx_frames = 0x220;
constexpr uint32_t mac_if_mode = 0x300;
constexpr uint32_t dtsec_maccfg1 = 0x100;

constexpr uint32_t cmd_tx_en = 0x1, cmd_rx_en = 0x2, cmd_promis = 0x10, cmd_pause_ignore = 0x100,
		   cmd_loopback = 0x400;
constexpr uint32_t hash_set = 0x100, hash_bucket_mask = 0x3F;
constexpr uint32_t statn_clear = 0x4;
constexpr uint32_t if_mode_rgmii_loop = 0x800 | 0x20;

/* A receive port's buffer-manager interface. */
constexpr uint32_t port_block_len = 0x1000;
constexpr uint32_t rx_icp = 0x14;
constexpr uint32_t rx_fpne_cfg = 0x1C; /* fdoff bits 16-24, bit 31 scatter-gather off */
constexpr uint32_t rx_efqid = 0x64;
constexpr uint32_t rx_fsdm = 0x68;
constexpr uint32_t rx_fsem = 0x6C;
constexpr uint32_t rx_ebmpi_0 = 0x100;
constexpr uint32_t rx_mpd = 0x180;

/* Queue and buffer manager register blocks (their engines are elsewhere). */
constexpr uint64_t qman_ccsr_len = 0x2000;
constexpr uint64_t bman_ccsr_len = 0x1000;
/* One portal's windows. */
constexpr uint64_t portal_ci_len = 0x4000;
constexpr uint64_t portal_ce_len = 0x4000;

/* The portal device "/dev/kyr-uszeda": ioctl type 'u'. */
constexpr unsigned long ioc(unsigned dir, unsigned nr, unsigned size)
{
	return (static_cast<unsigned long>(dir) << 30) | (static_cast<unsigned long>(size) << 16) | (0x75UL << 8) | nr;
}
constexpr unsigned ioc_w = 1, ioc_r = 2, ioc_rw = 3;
constexpr unsigned long id_alloc = ioc(ioc_rw, 1, 20);
constexpr unsigned long id_release = ioc(ioc_w, 2, 12);
constexpr unsigned long portal_map = ioc(ioc_rw, 7, 32);
constexpr unsigned long portal_unmap = ioc(ioc_w, 8, 16);
constexpr unsigned long portal_irq_map = ioc(ioc_w, 9, 16);
constexpr unsigned long id_reserve = ioc(ioc_w, 10, 12);
constexpr unsigned long alloc_raw_portal = ioc(ioc_rw, 12, 48);
constexpr unsigned long free_raw_portal = ioc(ioc_r, 13, 48);
static_assert(id_alloc == 0xC0147501 && id_release == 0x400C7502 && portal_map == 0xC0207507 &&
	      portal_unmap == 0x40107508 && portal_irq_map == 0x40107509 && id_reserve == 0x400C750A &&
	      alloc_raw_portal == 0xC030750C && free_raw_portal == 0x8030750D);

enum id_kind : uint32_t { id_fqid = 0, id_bpid = 1, id_qpool = 2, id_cgrid = 3 };

/* The records, in the device's native layout. */
struct id_alloc_rec {
	uint32_t base, id_type, num, align;
	int32_t partial;
};
struct id_range_rec {
	uint32_t id_type, base, num;
};
struct portal_map_rec {
	uint32_t type, index;
	void *cinh, *cena;
	uint16_t channel;
	uint32_t pools;
};
struct portal_addr_rec {
	void *cinh, *cena;
};
struct irq_map_rec {
	uint32_t type, fd;
	void *portal_cinh;
};
struct raw_portal_rec {
	uint32_t type;
	uint8_t enable_stash;
	uint32_t cpu, cache, window;
	uint8_t sdest;
	uint32_t index;
	void *cinh, *cena;
};
static_assert(sizeof(id_alloc_rec) == 20 && sizeof(id_range_rec) == 12 && sizeof(portal_map_rec) == 32 &&
	      sizeof(portal_addr_rec) == 16 && sizeof(irq_map_rec) == 16 && sizeof(raw_portal_rec) == 48);

} // namespace ovx::zeda_model::regs

#endif /* ZEDA_MODEL_REGS_H */
