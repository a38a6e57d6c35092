/*
 * Hierarchical QoS scheduler of one output port.
 *
 *   port ─┬─ subport 0 ─┬─ pipe 0 ─┬─ traffic class 0: queues 0..3
 *         │             │          ├─ traffic class 1: queues 0..3
 *         │             │          ├─ ...          (16 queues per pipe)
 *         │             ├─ pipe 1 ...
 *         ├─ subport 1 ...
 *
 * The port, its subports and its pipes are shaped by token buckets, the
 * traffic classes of subports and pipes by credits per period; classes are
 * served in strict priority (class 0 first) and the four queues of a class
 * by weighted round robin. Rates are in bytes per second, periods in
 * milliseconds; time inside the port runs in bytes.
 *
 * Use: ovx_sched_port_config, ovx_sched_subport_config for every subport,
 * ovx_sched_pipe_config for every pipe; then, on one thread, write each
 * packet's place with ovx_sched_port_pkt_write, ovx_sched_port_enqueue it
 * and call ovx_sched_port_dequeue continuously (time only advances with
 * those calls). Enqueue drops only on a full queue (or a place outside the
 * port); no RED is applied and no drop is counted.
 */
#ifndef OVX_SCHED_H
#define OVX_SCHED_H

#include <stdint.h>

#include "ovx_common.h"

OVX_EXTERN_C_BEGIN

struct ovx_mbuf;
struct ovx_sched_port;

#define OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE 4
#define OVX_SCHED_QUEUES_PER_TRAFFIC_CLASS 4
#define OVX_SCHED_QUEUES_PER_PIPE 16
#define OVX_SCHED_PIPE_PROFILES_PER_PORT 256
#define OVX_SCHED_SUBPORTS_MAX 65536U

/* Results of the port parameter check (ovx_sched_port_config logs them;
 * ovx_sched_port_get_memory_footprint gives 0 for any of them). */
#define OVX_SCHED_PORT_ERR_PARAMS (-1)        /* null parameters */
#define OVX_SCHED_PORT_ERR_SOCKET (-3)        /* socket not 0 */
#define OVX_SCHED_PORT_ERR_RATE (-4)          /* rate 0 */
#define OVX_SCHED_PORT_ERR_MTU (-5)           /* mtu 0 */
#define OVX_SCHED_PORT_ERR_SUBPORTS (-6)      /* not a power of two up to 65536 */
#define OVX_SCHED_PORT_ERR_PIPES (-7)         /* not a power of two, or 2^32 queues or more */
#define OVX_SCHED_PORT_ERR_QSIZE (-8)         /* a queue size not a power of two */
#define OVX_SCHED_PORT_ERR_PROFILES (-9)      /* no profiles, or more than 256 */
#define OVX_SCHED_PORT_ERR_PROFILE_RATE (-10) /* profile rate 0, above the port's, or not representable */
#define OVX_SCHED_PORT_ERR_PROFILE_SIZE (-11) /* profile bucket size 0 */
#define OVX_SCHED_PORT_ERR_PROFILE_TC_RATE (-12)   /* class rate 0 or above the profile's */
#define OVX_SCHED_PORT_ERR_PROFILE_TC_PERIOD (-13) /* class period 0 or beyond 2^32 bytes */
#define OVX_SCHED_PORT_ERR_PROFILE_WRR (-15)  /* a weight 0, or a cost above 255 */

/* Results of ovx_sched_subport_config. */
#define OVX_SCHED_SUBPORT_ERR_PARAMS (-1)    /* null port or parameters, id out of range */
#define OVX_SCHED_SUBPORT_ERR_RATE (-2)      /* rate 0, above the port's, or not representable */
#define OVX_SCHED_SUBPORT_ERR_SIZE (-3)      /* bucket size 0 */
#define OVX_SCHED_SUBPORT_ERR_TC_RATE (-4)   /* class rate 0 or above the subport's */
#define OVX_SCHED_SUBPORT_ERR_TC_PERIOD (-5) /* class period 0 or beyond 2^32 bytes */

/* Results of ovx_sched_pipe_config. */
#define OVX_SCHED_PIPE_ERR_PARAMS (-1)  /* null port, id or profile out of range */
#define OVX_SCHED_PIPE_ERR_SUBPORT (-2) /* the subport is not configured */

/* Result of the statistics reads. */
#define OVX_SCHED_STATS_ERR_PARAMS (-1)

struct ovx_sched_subport_params {
	uint32_t tb_rate;
	uint32_t tb_size;
	uint32_t tc_rate[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t tc_period; /* milliseconds */
};

struct ovx_sched_pipe_params {
	uint32_t tb_rate;
	uint32_t tb_size;
	uint32_t tc_rate[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t tc_period; /* milliseconds */
	uint8_t wrr_weights[OVX_SCHED_QUEUES_PER_PIPE]; /* queue q of class c at 4c + q */
};

struct ovx_sched_port_params {
	const char *name; /* not stored */
	int socket;       /* must be 0 */
	uint32_t rate;
	uint32_t mtu;
	uint32_t frame_overhead; /* bytes charged on top of every packet */
	uint32_t n_subports;
	uint32_t n_pipes_per_subport;
	uint16_t qsize[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE]; /* packets, powers of two */
	const struct ovx_sched_pipe_params *pipe_profiles;
	uint32_t n_pipe_profiles;
};

struct ovx_sched_subport_stats {
	uint32_t n_pkts_tc[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t n_pkts_tc_dropped[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t n_bytes_tc[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
	uint32_t n_bytes_tc_dropped[OVX_SCHED_TRAFFIC_CLASSES_PER_PIPE];
};

struct ovx_sched_queue_stats {
	uint32_t n_pkts;
	uint32_t n_pkts_dropped;
	uint32_t n_bytes;
	uint32_t n_bytes_dropped;
};

/* Bytes of the port block for these parameters; 0 when they fail the check. */
uint64_t ovx_sched_port_get_memory_footprint(const struct ovx_sched_port_params *params);

/* A configured port (no subport or pipe configured yet), or null when the
 * parameters fail the check (logged with its code), memory runs out, or
 * the cycle counter's frequency cannot express the rate. */
struct ovx_sched_port *ovx_sched_port_config(const struct ovx_sched_port_params *params);

/* Frees every packet still queued and the port; null is ignored. */
void ovx_sched_port_free(struct ovx_sched_port *port);

/* 0 or one of OVX_SCHED_SUBPORT_ERR_*. Reconfiguring keeps the statistics. */
int ovx_sched_subport_config(struct ovx_sched_port *port, uint32_t subport_id,
			     const struct ovx_sched_subport_params *params);

/* Gives a pipe a profile, with fresh credits and round-robin state; a
 * negative profile removes its configuration (its packets then wait).
 * 0 or one of OVX_SCHED_PIPE_ERR_*. */
int ovx_sched_pipe_config(struct ovx_sched_port *port, uint32_t subport_id, uint32_t pipe_id,
			  int32_t pipe_profile);

/* Writes a packet's place into its 8-byte hash field: queue and class keep
 * 2 bits, colour 2 bits, subport 16 bits; bits 6-15 are left as they are. */
void ovx_sched_port_pkt_write(struct ovx_mbuf *pkt, uint32_t subport, uint32_t pipe,
			      uint32_t traffic_class, uint32_t queue, uint32_t color);

void ovx_sched_port_pkt_read_tree_path(const struct ovx_mbuf *pkt, uint32_t *subport,
				       uint32_t *pipe, uint32_t *traffic_class, uint32_t *queue);

uint32_t ovx_sched_port_pkt_read_color(const struct ovx_mbuf *pkt);

/* Copies the subport's counters out and clears them; 0 or
 * OVX_SCHED_STATS_ERR_PARAMS (null pointer, id not below the subports). */
int ovx_sched_subport_read_stats(struct ovx_sched_port *port, uint32_t subport_id,
				 struct ovx_sched_subport_stats *stats, uint32_t *tc_ov);

/* Copies a queue's counters out (then clears them) and its live length;
 * 0 or OVX_SCHED_STATS_ERR_PARAMS (null pointer, index not below the
 * port's queues). */
int ovx_sched_queue_read_stats(struct ovx_sched_port *port, uint32_t queue_id,
			       struct ovx_sched_queue_stats *stats, uint16_t *qlen);

/* Appends each packet to its queue: the number stored. Every other packet
 * (queue full, or a subport or pipe outside the port) is freed; the caller
 * owns none of the n packets afterwards. */
int ovx_sched_port_enqueue(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n_pkts);

/* Up to n_pkts packets in hierarchical order, as far as the credits allow:
 * the number written to pkts, which the caller then owns. */
int ovx_sched_port_dequeue(struct ovx_sched_port *port, struct ovx_mbuf **pkts, uint32_t n_pkts);

OVX_EXTERN_C_END

#endif /* OVX_SCHED_H */
