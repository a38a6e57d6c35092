/*
 * rovan: the layer-3 forwarder's shared records.
 *
 * Everything here is a process global written by the master thread during
 * start-up and only read once the lcores run, except each lcore's transmit
 * buffers, which belong to that lcore alone.
 *
 *   lcore_conf[lcore]
 *   +-------------------------------+
 *   | n_rx_queue, rx_queue_list[16] |  (port, queue) pairs this lcore polls
 *   | n_tx_port, tx_port_id[32]     |  ports it sends on, by port id
 *   | tx_queue_id[32]               |  its own transmit queue on each port
 *   | tx_mbufs[32]                  |  per-port transmit buffer (its own)
 *   | ipv4/ipv6_lookup_struct       |  its socket's route tables
 *   +-------------------------------+
 */
#ifndef ROVAN_H
#define ROVAN_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"

struct ovx_mbuf;
struct ovx_mempool;

#define ROVAN_MAX_PKT_BURST 32
#define ROVAN_MAX_RX_QUEUE_PER_LCORE 16
#define ROVAN_MAX_LCORE 16
#define ROVAN_MAX_PORTS 32
#define ROVAN_MAX_SOCKETS 8
#define ROVAN_MAX_LCORE_PARAMS 1024
#define ROVAN_MAX_RX_QUEUE_PER_PORT 128
#define ROVAN_MAX_TX_QUEUE_PER_PORT 32
#define ROVAN_BAD_PORT ((uint16_t)0xFFFF)
#define ROVAN_MEMPOOL_CACHE_SIZE 256
#define ROVAN_MBUF_DATA_ROOM 2176
#define ROVAN_NB_MBUF_MIN 2048U
#define ROVAN_MAX_EVENTDEV 16
#define ROVAN_MAX_ADAPTER_CONF 16
#define ROVAN_MAX_ADAPTER_QUEUES 16
#define ROVAN_MAX_LINKS 16
#define ROVAN_HASH_ENTRY_MAX 0x400000U
#define ROVAN_DRAIN_US 100

/* ---- (port, queue, lcore) tuples ---------------------------------------- */

struct __ovx_cache_aligned rovan_lcore_params {
	uint16_t port_id;
	uint8_t queue_id;
	uint8_t lcore_id;
};

extern struct rovan_lcore_params lcore_params_array[ROVAN_MAX_LCORE_PARAMS];
extern struct rovan_lcore_params lcore_params_array_default[9];
extern struct rovan_lcore_params *lcore_params;
extern uint16_t nb_lcore_params;

/* ---- per-lcore record --------------------------------------------------- */

struct __ovx_cache_aligned rovan_lcore_rx_queue {
	uint16_t port_id;
	uint8_t queue_id;
};

struct rovan_mbuf_table {
	uint16_t len;
	struct ovx_mbuf *m_table[ROVAN_MAX_PKT_BURST];
};

struct __ovx_cache_aligned rovan_lcore_conf {
	uint16_t n_rx_queue;
	struct rovan_lcore_rx_queue rx_queue_list[ROVAN_MAX_RX_QUEUE_PER_LCORE];
	uint16_t n_tx_port;
	uint16_t tx_port_id[ROVAN_MAX_PORTS];
	uint16_t tx_queue_id[ROVAN_MAX_PORTS];
	struct rovan_mbuf_table tx_mbufs[ROVAN_MAX_PORTS];
	void *ipv4_lookup_struct;
	void *ipv6_lookup_struct;
};
static_assert(sizeof(struct rovan_lcore_conf) % 64 == 0, "lcore records fill whole cache lines");

extern struct rovan_lcore_conf lcore_conf[ROVAN_MAX_LCORE];

/* ---- lookup modes ------------------------------------------------------- */

typedef uint16_t (*rovan_rx_callback_fn)(uint16_t port, uint16_t queue, struct ovx_mbuf *pkts[],
					 uint16_t nb_pkts, uint16_t max_pkts, void *user_param);

struct rovan_lookup_mode {
	void (*setup)(int socketid);
	int (*check_ptype)(int portid);
	rovan_rx_callback_fn cb_parse_ptype;
	int (*main_loop)(void *arg);
	void *(*get_ipv4_lookup_struct)(int socketid);
	void *(*get_ipv6_lookup_struct)(int socketid);
};

extern const struct rovan_lookup_mode rovan_lpm_lkp;
extern const struct rovan_lookup_mode rovan_em_lkp;
extern struct rovan_lookup_mode rovan_lkp;

/* ---- configuration ------------------------------------------------------ */

extern struct ovx_eth_conf port_conf;
extern uint16_t nb_rxd;
extern uint16_t nb_txd;
extern uint32_t max_pkt_burst;
extern uint32_t max_rx_burst;
extern uint32_t max_tx_burst;
extern uint32_t enabled_port_mask;
extern int promiscuous_on;
extern int numa_on;
extern int parse_ptype;
extern int per_port_pool;
extern int rovan_lpm_on;
extern int rovan_em_on;
extern int ipv6;
extern uint32_t hash_entry_number;
/* Set by the signal handler, read by every loop once per round. */
extern volatile uint8_t force_quit;

static inline int rovan_quit_requested(void)
{
	return __atomic_load_n(&force_quit, __ATOMIC_RELAXED) != 0;
}

/* True for a port id that may be a destination: below 32 and enabled. */
static inline int rovan_port_enabled(uint32_t port)
{
	return port < ROVAN_MAX_PORTS && ((enabled_port_mask >> port) & 1U);
}

/* ---- MAC tables --------------------------------------------------------- */

extern struct ovx_ether_addr ports_eth_addr[ROVAN_MAX_PORTS];
extern uint64_t dest_eth_addr[ROVAN_MAX_PORTS];
/* Destination MAC in bytes 0-5, source MAC in bytes 6-11 of each entry. */
struct __ovx_aligned(16) rovan_val_eth {
	uint8_t b[16];
};
extern struct rovan_val_eth val_eth[ROVAN_MAX_PORTS];

/* ---- pools and tables --------------------------------------------------- */

extern struct ovx_mempool *pktmbuf_pool[ROVAN_MAX_PORTS][ROVAN_MAX_SOCKETS];
extern uint8_t lkp_per_socket[ROVAN_MAX_SOCKETS];

/* ---- event-mode parameters (parsed and checked; used by event mode) ----- */

struct rovan_eventdev_params {
	uint8_t num_eventqueue;
	uint8_t num_eventport;
	uint8_t eventdev_id;
};

struct rovan_rx_adapter_queue {
	uint8_t eth_port_id;
	uint8_t event_queue_id;
	uint8_t event_prio;
	uint8_t eth_rx_qid;
	uint32_t sched_type;
	uint32_t eventdev_id;
	uint32_t adapter_id;
};
static_assert(sizeof(struct rovan_rx_adapter_queue) == 16, "adapter queue entries are 16 bytes");

struct rovan_rx_adapter_params {
	struct rovan_rx_adapter_queue config[ROVAN_MAX_ADAPTER_QUEUES];
	uint8_t nb_rx_adapter;
};

struct rovan_rx_adapter_config {
	struct rovan_rx_adapter_params rx_adapter[ROVAN_MAX_ADAPTER_CONF];
	uint8_t nb_rx_adapter;
};

struct rovan_link_params {
	uint8_t event_port_id;
	uint8_t eventq_id;
	uint8_t eventdev_id;
	uint8_t lcore_id;
};

struct rovan_link_config {
	struct rovan_link_params links[ROVAN_MAX_LINKS];
	uint8_t nb_links;
};

extern struct rovan_eventdev_params eventdev_config[ROVAN_MAX_EVENTDEV];
extern uint16_t nb_eventdev_params;
extern struct rovan_rx_adapter_config rx_adapter_config;
extern struct rovan_link_config link_config;
extern uint32_t lcore_dequeue_mode[ROVAN_MAX_LCORE];

/* ---- start-up (every failure ends the process with code 1) -------------- */

/* Hexadecimal, non-empty, nothing behind it, no sign, not zero, at most 32
 * bits: the value, else -1. */
int64_t parse_portmask(const char *portmask);
int64_t parse_hash_entry_number(const char *hash_entry_num);

/* Around ovx_eal_init(): notes what drivers log while the runtime probes,
 * then ends the process, naming each device and its driver's reason, when
 * a device named by --vdev did not come up. */
void rovan_watch_device_probes(void);
void rovan_check_named_devices(void);
/* Fills the default MAC tables and clears the quit flag. */
void rovan_init_defaults(void);
/* Parses the application's options (program name first). */
int rovan_parse_args(int argc, char **argv);
/* Chooses the lookup mode (-L / -E) and copies its table into rovan_lkp. */
void rovan_select_mode(void);
/* The tuple, rx-queue and port checks; drops ports that are not present
 * from the mask. */
void rovan_check_config(void);
/* Configures the enabled ports, their queues, pools and route tables, then
 * starts them. */
void rovan_init_ports(void);
void rovan_init_ptypes(void);
void rovan_install_mux_rule(void);
void rovan_check_all_ports_link_status(uint32_t port_mask);
/* Runs the chosen loop on every lcore, the master last; 0 or -1. */
int rovan_run(void);
void rovan_close_ports(void);
int init_mem(uint16_t portid, unsigned int nb_mbuf);
/* Before a route or hash table's failure ends start-up: the one block of
 * `block_bytes` the table could not get on the socket, and the largest
 * free one there. */
void rovan_explain_table_failure(const char *table, size_t block_bytes, int socketid);
void signal_handler(int signum);
void rovan_install_signal_handlers(void);
/* Start-up, the loops and the stop, as main runs them. */
int rovan_main(int argc, char **argv);

/* ---- polling loops ------------------------------------------------------ */

struct rovan_loop_state {
	uint64_t prev_tsc;
	uint64_t drain_tsc;
	unsigned idle_rounds;
	unsigned lcore_id;
};

void rovan_loop_state_init(struct rovan_loop_state *st, unsigned lcore_id);

namespace ovx::rovan {
/* One round of a polling loop over the lcore's rx queues (with the drain
 * and the idle back-off); the number of packets received. */
unsigned lpm_poll_round(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st);
unsigned em_poll_round(struct rovan_lcore_conf *qconf, struct rovan_loop_state *st);
/* Classifies a burst by longest-prefix match and sends it. */
void lpm_send_burst(struct rovan_lcore_conf *qconf, struct ovx_mbuf **pkts, unsigned n, uint16_t portid);
/* The exact-match destination of one typed packet received on portid. */
uint16_t em_dst_port(const struct rovan_lcore_conf *qconf, const struct ovx_mbuf *m, uint16_t portid);
/* The same destinations for a burst of 1 to ROVAN_MAX_PKT_BURST packets,
 * with the burst's lookups made together. */
void em_dst_ports(const struct rovan_lcore_conf *qconf, struct ovx_mbuf **pkts, unsigned n, uint16_t portid,
		  uint16_t *dst);
} // namespace ovx::rovan
using ovx::rovan::em_poll_round;
using ovx::rovan::lpm_poll_round;
using ovx::rovan::lpm_send_burst;

/* LPM mode. */
void setup_lpm(int socketid);
int lpm_check_ptype(int portid);
uint16_t lpm_cb_parse_ptype(uint16_t port, uint16_t queue, struct ovx_mbuf *pkts[], uint16_t nb_pkts,
			    uint16_t max_pkts, void *user_param);
int lpm_main_loop(void *arg);
void *lpm_get_ipv4_rovan_lookup_struct(int socketid);
void *lpm_get_ipv6_rovan_lookup_struct(int socketid);

/* EM mode. */
void setup_hash(int socketid);
int em_check_ptype(int portid);
uint16_t em_cb_parse_ptype(uint16_t port, uint16_t queue, struct ovx_mbuf *pkts[], uint16_t nb_pkts,
			   uint16_t max_pkts, void *user_param);
int em_main_loop(void *arg);
void *em_get_ipv4_rovan_lookup_struct(int socketid);
void *em_get_ipv6_rovan_lookup_struct(int socketid);
void rovan_em_send_packets(int nb_rx, struct ovx_mbuf **pkts_burst, uint16_t portid,
			   struct rovan_lcore_conf *qconf);
uint32_t ipv4_hash_crc(const void *data, uint32_t data_len, uint32_t init_val);
uint32_t ipv6_hash_crc(const void *data, uint32_t data_len, uint32_t init_val);

#endif /* ROVAN_H */
