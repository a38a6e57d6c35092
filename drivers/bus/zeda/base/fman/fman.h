/*
 * Frame-manager interface discovery: one fman_if per Ethernet interface
 * of the device tree, its MAC and receive-port register blocks mapped
 * through "/dev/mem", the FMan revision, and the network configuration
 * table the bus scan hands out (entry k is network device k).
 *
 *   of_init_path("/proc/device-tree");
 *   struct netcfg_table *t = netcfg_acquire();     // fman_init() inside
 *   for (unsigned i = 0; t != nullptr && i < t->num_ethports; i++)
 *           use(t->port_cfg[i].fman_if);
 *
 * Start-up only, on one thread; no locking.
 */
#ifndef ZEDA_FMAN_H
#define ZEDA_FMAN_H

#include <stddef.h>
#include <stdint.h>

#include "of.h"

struct ovx_eth_stats;

#define FMAN_IF_MAC_1G 1
#define FMAN_IF_MAC_10G 2

struct fman_if_pool {
	uint32_t bpid;
	uint64_t count, size, addr;
	struct fman_if_pool *next;
};

struct fman_if {
	uint8_t fman_idx;
	uint32_t mac_type;             /* FMAN_IF_MAC_1G or _10G */
	uint8_t is_memac;
	uint8_t is_rgmii;
	uint8_t mac_idx;               /* 1 to 10 */
	uint8_t mac_addr[6];
	uint16_t tx_channel_id;
	uint32_t fqid_rx_def, fqid_rx_err, fqid_tx_err, fqid_tx_confirm;
	struct fman_if_pool *bpool_list;
	struct fman_if *next;
	char node_path[OF_PATH_SIZE];
	/* Each mapping with its own length: a block goes back as it came. */
	uint64_t regs_size;            /* the receive port's block */
	uint64_t ccsr_size;            /* the MAC block */
	void *ccsr_map;                /* MAC registers */
	void *bmi_map;                 /* receive port registers */
};

struct netcfg_port {
	uint32_t rx_def;
	struct fman_if *fman_if;
};

struct netcfg_table {
	uint8_t num_ethports;
	struct netcfg_port port_cfg[];
};

extern struct fman_if *fman_if_list;
extern int fman_ccsr_map_fd;
extern uint16_t fman_ip_rev;
extern uint32_t fman_dealloc_bufs_mask_hi;
extern uint32_t fman_dealloc_bufs_mask_lo;
extern struct netcfg_table *netcfg;
extern int skfd;

/* 0 or a negative errno; 0 at once when discovery is already done. */
int fman_init(void);
/* Disables every MAC, unmaps its blocks, closes "/dev/mem". */
void fman_finish(void);
/* The table, or null (no socket, discovery failed, no interface, more
 * interfaces than the table's 8-bit count holds). */
struct netcfg_table *netcfg_acquire(void);
void netcfg_release(struct netcfg_table *table);

#endif /* ZEDA_FMAN_H */
