/*
 * The tap port's private records, shared by its control path, its data
 * path and its flow rules.
 *
 *   ovx_eth_dev.data ─► heap copy of ovx_eth_dev_data ─► dev_private
 *                                                          │
 *   tap_port_private ◄──────────────────────────────────────┘
 *     rx[0..15] ─ fd ─┐  one kernel tun queue per queue number:
 *     tx[0..15] ─ fd ─┴─ receive n and transmit n hold duplicates
 *     lsc_intr  ─ fd    link-event netlink socket (interrupt thread)
 *     nl_sock          traffic-control request socket (control thread)
 *
 * Queue counters are written by the queue's lcore and read by the control
 * thread with relaxed atomics; everything else belongs to the control
 * thread, except that the interrupt thread reads interface flags and writes
 * the link word.
 */
#ifndef TAP_PRIVATE_H
#define TAP_PRIVATE_H

#include <net/if.h>
#include <stdint.h>
#include <sys/queue.h>
#include <sys/uio.h>

#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_interrupts.h"

/* Every line the tap port logs. */
#define TAP_LOG(level, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, __VA_ARGS__)

struct ovx_mbuf;
struct ovx_mempool;

#define TAP_MAX_QUEUES 16
#define TAP_NAME_LEN 64

/* Targets of tap_ioctl. */
enum tap_ioctl_target {
	TAP_IOCTL_BOTH = 0,   /* the remote (when there is one), then the tap */
	TAP_IOCTL_LOCAL = 1,  /* the tap interface */
	TAP_IOCTL_REMOTE = 2, /* the remote only; nothing without one */
};

struct tap_queue_stats {
	ovx::ethdev::queue_counter packets;
	ovx::ethdev::queue_counter bytes;
	ovx::ethdev::queue_counter errors;
	ovx::ethdev::queue_counter no_mbuf; /* receive queues only */
};

struct tap_rx_queue {
	struct ovx_mempool *pool;
	uint32_t seen_trigger;           /* tap_trigger when the queue last ran dry */
	uint16_t port_id;
	int fd;                          /* -1 when none */
	struct tap_queue_stats stats;
	uint16_t desc_count;             /* buffers in spare_chain */
	const struct ovx_eth_rxmode *rxmode;
	struct ovx_mbuf *spare_chain;    /* desc_count buffers, linked by next */
	struct iovec *iov;               /* desc_count + 1: header, then the chain */
	uint8_t pi_hdr[4];               /* packet information of the last frame */
};

struct tap_tx_queue {
	int fd;                          /* -1 when none */
	const uint16_t *mtu;             /* the port data's MTU */
	struct tap_queue_stats stats;
};

struct tap_flow_rule;
LIST_HEAD(tap_flows, tap_flow_rule);

struct tap_port_private {
	struct ovx_eth_dev *port;
	char remote_name[TAP_NAME_LEN];  /* empty without remote */
	char tap_name[TAP_NAME_LEN];
	struct ovx_ether_addr mac;       /* the port's one-entry MAC table */
	struct ifreq remote_saved_flags; /* remote's name and flags at probe */
	uint32_t remote_ifindex;         /* 0 without remote */
	uint32_t tap_ifindex;            /* 0 until looked up */
	int ctl_sock;                    /* AF_INET datagram socket for ioctls */
	int nl_sock;                     /* traffic-control requests, -1 none */
	uint32_t isolated;
	struct tap_flows rules;
	struct tap_flows implicit_rules;
	struct tap_rx_queue rx[TAP_MAX_QUEUES];
	struct tap_tx_queue tx[TAP_MAX_QUEUES];
	struct ovx_intr_handle lsc_intr; /* external; fd -1 when off */
	uint32_t owned_ifindex;          /* the interface the first queue made */
};

/* Driver-wide receive trigger, bumped by the SIGIO handler. */
extern volatile uint32_t tap_trigger;

/* One more queue of the kernel interface: a non-blocking descriptor or -1.
 * The port's first queue creates the interface (errno EBUSY when the name
 * is taken); later ones join only that interface (EBUSY otherwise). */
int tun_alloc(struct tap_port_private *pmd);
int tap_ioctl(struct tap_port_private *pmd, unsigned long request, struct ifreq *ifr, int set,
	      enum tap_ioctl_target target);
/* Gives receive or transmit queue qid its descriptor: the descriptor or -1. */
int tap_setup_queue(struct ovx_eth_dev *dev, struct tap_port_private *pmd, uint16_t qid, int is_rx);

uint16_t pmd_rx_burst(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
uint16_t pmd_tx_burst(void *queue, struct ovx_mbuf **bufs, uint16_t nb_pkts);
int tap_rx_queue_setup(struct ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t nb_rx_desc,
		       unsigned int socket_id, const struct ovx_eth_rxconf *rx_conf,
		       struct ovx_mempool *mp);
int tap_tx_queue_setup(struct ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t nb_tx_desc,
		       unsigned int socket_id, const struct ovx_eth_txconf *tx_conf);
void tap_rx_queue_release(void *queue);
void tap_tx_queue_release(void *queue);

/* Shared by the files of the tap driver. */
namespace ovx::net_tap {

/* The link record ports start with (its speed set by the last probe). */
extern ovx_eth_link pmd_link;
/* The port's operations. */
extern const eth_dev_ops ops;

inline tap_port_private *tap_priv(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<tap_port_private>(dev);
}

/* Copies at most cap - 1 characters and always ends the copy. */
void copy_name(char *dst, size_t cap, const char *src);
/* Stops link events (the callback first, then its socket). */
void lsc_off(struct ovx_eth_dev *dev);
/* Closes every queue descriptor and frees the receive queues' buffers. */
void close_queues(struct tap_port_private *pmd);
/* Frees a receive queue's buffers and vector (the descriptor is left alone). */
void rxq_free_buffers(struct tap_rx_queue *rxq);

} // namespace ovx::net_tap

#endif /* TAP_PRIVATE_H */
