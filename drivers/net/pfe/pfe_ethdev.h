/*
 * The packet-forwarding engine's Ethernet ports ("PFE_PMD", alias
 * "eth_pfe"): each GEMAC a port, all of them on one global PFE record
 * (g_pfe) that owns the host interface and the mapped CBUS window.
 */
#ifndef PFE_ETHDEV_H
#define PFE_ETHDEV_H

#include <stdint.h>

#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "pfe_hif.h"

#define PFE_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "", level, __VA_ARGS__)

namespace ovx::pfe {

struct pfe_eth_stats {
	uint64_t ipackets;
	uint64_t opackets;
	uint64_t ibytes;
	uint64_t obytes;
};

/* One port, zeroed, on the device's socket. */
struct pfe_eth_priv {
	pfe_dev *pfe;
	ovx_eth_dev *ndev;
	hif_client client;
	pfe_eth_stats stats;
	int id;       /* gem id = HIF client id */
	int link_fd;  /* "/dev/pfe_us_cdev", -1 when unavailable */
	int promisc;
	void *EMAC_baseaddr;
	void *PHY_baseaddr;
	void *GPI_baseaddr;
	ls1012a_eth_platform_data *einfo;
	/* Received packets the host interface cut short: dropped. */
	uint64_t rx_dropped;
};

extern pfe_dev *g_pfe;

/* A port counter: one writer (the lcore of its queue), any reader. */
inline void pfe_count(uint64_t *counter, uint64_t n)
{
	__atomic_store_n(counter, __atomic_load_n(counter, __ATOMIC_RELAXED) + n, __ATOMIC_RELAXED);
}

/* The receive bursts, for tests that drive the rings without a port. */
uint16_t pfe_recv_pkts(void *rxq, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
uint16_t pfe_xmit_pkts(void *tx_queue, ovx_mbuf **tx_pkts, uint16_t nb_pkts);
int pfe_eth_event_handler(void *data, int event, int qno);
/* The device arguments ("intf=<int>"): 0 with *gem_id set when given, or
 * -EINVAL with a message. */
int pfe_parse_vdev_args(const char *args, int *gem_id);

} // namespace ovx::pfe

#endif /* PFE_ETHDEV_H */
