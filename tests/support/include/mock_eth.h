/*
 * A recording mock Ethernet port for tests of the Ethernet class.
 *
 *   mock_eth_config cfg = mock_eth_default_config();
 *   cfg.max_mac_addrs = 4;
 *   mock_eth_omit(&cfg, MOCK_ETH_SLOT(link_update)); // class must answer -95
 *   struct mock_eth_port *m = mock_eth_create("net_mock0", &cfg);
 *   ... ovx_eth_dev_configure(m->port_id, ...) ...
 *   EXPECT_EQ(m->calls[0].slot, MOCK_ETH_SLOT(dev_configure));
 *   mock_eth_destroy(m);
 *
 * Each port gets its own copy of a full operation table with the omitted
 * slots cleared, and a log of the operations the class called, with their
 * arguments. Queue objects are small FIFOs of packet pointers in heap memory:
 * mock_eth_rx_inject() feeds a receive queue, mock_eth_tx_take() drains what
 * the port "sent". Created directly through the driver-side allocate call,
 * so no bus is needed; the runtime must be running.
 *
 * A secondary process attaches with mock_eth_attach_secondary(name): same
 * table, burst functions and log of its own, data from the shared record.
 */
#ifndef MOCK_ETH_H
#define MOCK_ETH_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MOCK_ETH_SLOT(op) ((unsigned)(offsetof(struct eth_dev_ops, op) / sizeof(void *)))
/* As many slots as the driver operation table has (its size is pinned there). */
#define MOCK_ETH_NB_SLOTS (sizeof(struct eth_dev_ops) / sizeof(void *))
#define MOCK_ETH_MAX_PORTS OVX_MAX_ETHPORTS
#define MOCK_ETH_MAX_CALLS 512
#define MOCK_ETH_QUEUE_DEPTH 256

struct mock_eth_config {
	uint64_t omit[(MOCK_ETH_NB_SLOTS + 63) / 64]; /* bit n: slot n stays empty */
	struct ovx_eth_dev_info info; /* what dev_info_get answers */
	uint32_t dev_flags;           /* copied into the port's dev_flags */
	uint32_t max_mac_addrs;       /* size of the MAC table the port allocates (also info) */
	uint32_t max_hash_mac_addrs;  /* size of the hash table, 0 for none */
	struct ovx_eth_link link;     /* what link_update writes */
	int configure_ret;            /* result of dev_configure */
	int start_ret;                /* result of dev_start */
	int mac_addr_add_ret;         /* result of mac_addr_add */
	int slot_ret;                 /* result of every other operation that has one */
	uint32_t nb_xstats;           /* driver entries "mock_x%u", value 1000 + k */
	const uint32_t *ptypes;       /* zero-terminated, for dev_supported_ptypes_get */
	const struct ovx_tm_ops *tm_ops;   /* handed out by tm_ops_get when not null */
	const struct ovx_mtr_ops *mtr_ops; /* handed out by mtr_ops_get when not null */
};

struct mock_eth_call {
	unsigned slot;
	uint64_t a, b, c; /* the operation's arguments after the device, as numbers */
};

struct mock_eth_queue {
	uint16_t port_id;
	uint16_t queue_id;
	uint16_t nb_desc;
	uint16_t head, count;
	int released;
	struct ovx_mbuf *pkts[MOCK_ETH_QUEUE_DEPTH];
};

struct mock_eth_port {
	struct ovx_eth_dev *dev;
	uint16_t port_id;
	struct mock_eth_config cfg;
	struct eth_dev_ops ops;
	struct mock_eth_call calls[MOCK_ETH_MAX_CALLS];
	unsigned nb_calls;
	unsigned released_rx, released_tx; /* queue objects released so far */
};

/* Full table, 16/16 queues, 2048-byte minimum buffer, 9728-byte frames,
 * 8 MAC entries, link up at 10G full duplex. */
struct mock_eth_config mock_eth_default_config(void);
static inline void mock_eth_omit(struct mock_eth_config *cfg, unsigned slot)
{
	cfg->omit[slot / 64] |= 1ULL << (slot % 64);
}

/* Allocates the port, its private data and MAC table; null on failure. */
struct mock_eth_port *mock_eth_create(const char *name, const struct mock_eth_config *cfg);
/* In a secondary: binds to the primary's port of that name. */
struct mock_eth_port *mock_eth_attach_secondary(const char *name, const struct mock_eth_config *cfg);
/* Closes (primary), frees what the mock allocated and releases the port. */
void mock_eth_destroy(struct mock_eth_port *m);
/* The mock of a port id, or null. */
struct mock_eth_port *mock_eth_of(uint16_t port_id);

/* Number of logged calls to `slot`; index of the n-th one (0-based) or -1. */
unsigned mock_eth_count(const struct mock_eth_port *m, unsigned slot);
int mock_eth_find(const struct mock_eth_port *m, unsigned slot, unsigned n);
void mock_eth_clear_log(struct mock_eth_port *m);

/* Queue FIFOs: what rx_burst will return, and what tx_burst accepted. */
int mock_eth_rx_inject(struct mock_eth_port *m, uint16_t queue, struct ovx_mbuf **pkts, uint16_t n);
uint16_t mock_eth_tx_take(struct mock_eth_port *m, uint16_t queue, struct ovx_mbuf **pkts, uint16_t n);

/* The burst functions themselves (for benchmarks calling the driver directly). */
uint16_t mock_eth_rx_burst(void *rxq, struct ovx_mbuf **pkts, uint16_t n);
uint16_t mock_eth_tx_burst(void *txq, struct ovx_mbuf **pkts, uint16_t n);

#ifdef __cplusplus
}
#endif

#endif /* MOCK_ETH_H */
