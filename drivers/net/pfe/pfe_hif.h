/*
 * The packet-forwarding engine's host interface (HIF) and its clients.
 *
 * Two layers. The HIF layer owns the hardware rings, one block from the
 * heap, 64-byte aligned, below 2 GiB (31-bit addresses):
 *
 *   +------------------------+---------------------------------+
 *   | receive ring: 64 x 16  | transmit ring: 2048 x 16        |
 *   +------------------------+---------------------------------+
 *   descriptor: control | status | data (31-bit) | next (31-bit)
 *
 * and moves each received buffer into the receive queue of the client and
 * queue its 22-byte header names (refilling the ring in place), and
 * acknowledges transmitted buffers into the client's transmit queue. The
 * client library (the ports) takes packets from and posts packets to those
 * software queues, and hears of events through its handler.
 *
 * Who touches what: receive processing, client registration and HIF stop
 * run under the receive lock; transmit-done passes, client requests and
 * transmit posting under the transmit lock (receive lock first when both
 * are held). A client's receive queue is read by the lcore polling that
 * port; its transmit queue is written by the lcore sending on it.
 */
#ifndef PFE_HIF_H
#define PFE_HIF_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_spinlock.h"
#include "pfe_hal.h"

namespace ovx::pfe {

constexpr unsigned HIF_RX_DESC_NT = 64;
constexpr unsigned HIF_TX_DESC_NT = 2048;
constexpr unsigned HIF_CLIENT_QUEUES_MAX = 16;
constexpr unsigned HIF_CLIENTS_MAX = 2;
/* Descriptors of both rings in one block. */
constexpr size_t HIF_DESCR_BLOCK = (HIF_RX_DESC_NT + HIF_TX_DESC_NT) * 16;
/* A client id that names no client: the rest of a dropped frame. */
constexpr uint8_t HIF_CLIENT_NONE = UINT8_MAX;
/* Re-reads of a frame's next descriptor before the call leaves it. */
constexpr unsigned HIF_RX_REREADS = 64;
/* Headroom the receive buffers keep, and how far before the data the
 * hardware starts writing. */
constexpr unsigned PFE_PKT_HEADROOM = 128;
constexpr unsigned PFE_MBUF_HDR_SIZE = 128; /* sizeof(ovx_mbuf) */

/* HIF transmit flags (4 bits per buffer). */
constexpr uint16_t HIF_FIRST_BUFFER = 1u << 0;
constexpr uint16_t HIF_DATA_VALID = 1u << 1;
constexpr uint16_t HIF_LAST_BUFFER = 1u << 3;

/* Events. */
enum { EVENT_HIGH_RX_WM = 0, EVENT_RX_PKT_IND = 1, EVENT_TXDONE_IND = 2, HIF_EVENT_MAX = 3 };
/* Client requests. */
enum { REQUEST_CL_REGISTER = 0, REQUEST_CL_UNREGISTER = 1 };

/* Client queue descriptor control. */
constexpr uint32_t CL_DESC_OWN = 1u << 31; /* the HIF layer's */
constexpr uint32_t CL_DESC_LAST = 1u << 30;
constexpr uint32_t CL_DESC_FIRST = 1u << 29;
/* A buffer of a frame the HIF layer dropped part-way: the client drops the
 * whole packet. */
constexpr uint32_t CL_DESC_DROP = 1u << 28;
constexpr uint32_t CL_DESC_BUF_LEN_MASK = (1u << 14) - 1;
constexpr unsigned CL_DESC_FLAGS_SHIFT = 16;
constexpr uint32_t CL_DESC_FLAGS_MASK = (1u << 4) - 1;
/* Receive client control bit 1: delivered, not counted in the budget. */
constexpr uint32_t HIF_CTRL_RX_NOT_COUNTED = 1u << 1;

/* One hardware buffer descriptor. */
struct bufDesc {
	uint32_t ctrl;
	uint32_t status;
	uint32_t data;
	uint32_t next;
};
static_assert(sizeof(bufDesc) == 16);

/* The HIF's record of a posted transmit buffer. */
struct hif_desc_sw {
	uint16_t len;
	uint8_t client_id;
	uint8_t q_no;
	uint16_t flags;
};

/* One slot of a client queue (16 bytes in the queue memory). */
struct rx_queue_desc {
	void *data;           /* receive: the buffer's header; transmit: the completion token */
	uint32_t ctrl;
	uint32_t client_ctrl; /* receive only */
};
using tx_queue_desc = rx_queue_desc;
static_assert(sizeof(rx_queue_desc) == 16);

struct pfe_eth_priv;
struct pfe_dev;

struct hif_client_queue {
	rx_queue_desc *base;
	uint32_t size;
	uint32_t read_index;
	uint32_t write_index;
	uint16_t queue_id;
	uint16_t port_id;
	pfe_eth_priv *priv; /* statistics of the owning port (receive) */
	uint32_t tx_pending;
};

/* A client's queues as it registered them (bases and sizes). */
struct hif_client_shm {
	uint32_t ctrl; /* receive queues in bits 0-7, transmit queues in bits 8-15 */
	void *rx_qbase;
	uint32_t rx_qsize;
	void *tx_qbase;
	uint32_t tx_qsize;
};

/* The shared client memory (ghif_shm). */
struct hif_shm {
	uint32_t rx_buf_pool_cnt;
	ovx_mempool *pool;
	ovx_mbuf *rx_buf_pool[HIF_RX_DESC_NT];
	uint32_t g_client_status[2];
	hif_client_shm client[HIF_CLIENTS_MAX];
};

using hif_event_handler = int (*)(void *priv, int event, int qno);

struct hif_client {
	int id;
	unsigned tx_qn, rx_qn;
	void *rx_qbase, *tx_qbase;
	unsigned tx_qsize, rx_qsize;
	uint16_t port_id;
	hif_client_queue rx_q[HIF_CLIENT_QUEUES_MAX];
	hif_client_queue tx_q[HIF_CLIENT_QUEUES_MAX];
	hif_event_handler event_handler;
	void *priv;
	pfe_dev *pfe;
	uint32_t queue_mask[HIF_EVENT_MAX];
};

/* The HIF's view of one client's queues. */
struct hif_client_view {
	unsigned rx_qn, tx_qn;
	struct {
		rx_queue_desc *base;
		uint32_t size;
		uint32_t write_idx;
	} rx_q[HIF_CLIENT_QUEUES_MAX];
	struct {
		tx_queue_desc *base;
		uint32_t size;
		uint32_t ack_idx;
	} tx_q[HIF_CLIENT_QUEUES_MAX];
};

struct pfe_hif {
	hif_shm *shm;
	void *descr_baseaddr_v;
	uint64_t descr_baseaddr_p;
	bufDesc *rx_base, *tx_base;
	uint32_t rx_ring_size;
	/* Per receive descriptor: where the buffer's header is, and its usable length. */
	uint8_t *rx_buf_vaddr[HIF_RX_DESC_NT];
	uint64_t rx_buf_addr[HIF_RX_DESC_NT];
	uint32_t rx_buf_len[HIF_RX_DESC_NT];
	uint32_t rxtoclean_index;
	/* The frame in progress. */
	uint32_t started;
	uint8_t client_id;
	uint8_t qno;
	uint32_t client_ctrl;
	uint32_t tx_ring_size;
	hif_desc_sw tx_sw_queue[HIF_TX_DESC_NT];
	uint32_t txtosend, txtoclean, txavail, txtoflush;
	hif_client_view client[HIF_CLIENTS_MAX];
	int setuped;
	int event_fd, epoll_fd, shm_fd;
	ovx_spinlock_t lock;    /* receive */
	ovx_spinlock_t tx_lock; /* transmit */
	/* Receive buffers whose descriptor length was below the header or
	 * beyond the buffer: dropped. */
	uint64_t rx_bad_len;
};

/* One interface as the device tree describes it. */
struct ls1012a_eth_platform_data {
	int gem_id;
	uint8_t mac_addr[6];
	uint32_t bus_id, phy_id, mdio_muxval, phy_flags;
};

struct ls1012a_pfe_platform_data {
	ls1012a_eth_platform_data ls1012a_eth_pdata[HIF_CLIENTS_MAX];
	uint32_t phy_mask;
	uint32_t mdio_muxval[32];
	uint32_t ls1012a_mdio_enable[HIF_CLIENTS_MAX];
};

/* The global record (g_pfe), zeroed heap memory. */
struct pfe_dev {
	uint64_t ddr_phys_baseaddr;
	void *ddr_baseaddr;
	uint64_t ddr_size;
	void *cbus_baseaddr;
	uint64_t cbus_size;
	pfe_hif hif;
	ls1012a_pfe_platform_data platform_data;
	pfe_eth_priv *eth_priv[HIF_CLIENTS_MAX];
	hif_client *clients[HIF_CLIENTS_MAX]; /* the registered client of each id */
	uint8_t nb_devs;
	uint8_t max_intf;
	int cdev_fd;
};

/* The number of transmit queues per port (16 once the library starts). */
extern unsigned emac_txq_cnt;
extern hif_shm ghif_shm;

/* ---- the HIF layer ---------------------------------------------------- */
int pfe_hif_init(pfe_dev *pfe);
void pfe_hif_exit(pfe_dev *pfe);
int pfe_hif_init_buffers(pfe_hif *hif);
int pfe_hif_rx_process(pfe_dev *pfe, int budget);
void pfe_tx_do_cleanup(pfe_dev *pfe);
void hif_xmit_pkt(pfe_hif *hif, unsigned client_id, unsigned q_no, uint64_t data, uint32_t len, uint16_t flags);
void hif_process_client_req(pfe_hif *hif, int req, int client_id);
/* The idle sequence of the receive DMA (128 ms). */
void pfe_hif_rx_idle(pfe_hif *hif);
/* The index after i in a ring or queue of `size` (no division on the data path). */
inline uint32_t ring_next(uint32_t i, uint32_t size)
{
	return i + 1 == size ? 0 : i + 1;
}

/* Free transmit descriptors (under the transmit lock). */
inline uint32_t hif_tx_avail(const pfe_hif *hif)
{
	return hif->txavail;
}

/* ---- the client library ----------------------------------------------- */
int pfe_hif_lib_init(pfe_dev *pfe);
void pfe_hif_lib_exit(pfe_dev *pfe);
int pfe_hif_shm_init(hif_shm *shm, ovx_mempool *pool);
void pfe_hif_shm_clean(hif_shm *shm);
int hif_lib_client_register(hif_client *client);
int hif_lib_client_unregister(hif_client *client);
int hif_lib_receive_pkt(hif_client_queue *queue, ovx_mempool *pool, ovx_mbuf **rx_pkts, uint16_t nb_pkts);
void hif_lib_xmit_pkt(hif_client *client, unsigned qno, uint64_t data, void *vaddr, uint32_t len,
		      uint32_t client_ctrl, uint16_t flags, void *token);
void *hif_lib_tx_get_next_complete(hif_client *client, unsigned qno, unsigned *flags);
void hif_lib_indicate_client(hif_client *client, int event, int qno);
int hif_lib_event_handler_start(hif_client *client, int event, int qno);
int hif_lib_event_dummy(void *priv, int event, int qno);
void dump_parseresults(uint32_t ptype);
/* Free slots of a client transmit queue. */
inline uint32_t hif_lib_tx_free(const hif_client_queue *q)
{
	return q->size - q->tx_pending;
}

} // namespace ovx::pfe

#endif /* PFE_HIF_H */
