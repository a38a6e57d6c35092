/*
 * The queue manager's software portals: the frame and ring-entry formats,
 * the portal record, enqueue and the dequeue loops, frame-queue objects and
 * their management commands, congestion groups, portal set-up, interrupts,
 * the message ring and global initialisation.
 *
 *   qman_global_init();                       // once per process
 *   qman_thread_init();                       // the calling thread's portal
 *   struct qman_fq fq = {};
 *   fq.dqrr = my_rx;                          // callbacks first
 *   qman_create_fq(0, QMAN_FQ_DYNAMIC_FQID, &fq);
 *   qman_init_fq(&fq, QMAN_INITFQ_FLAG_SCHED | QMAN_INITFQ_FLAG_LOCAL, NULL);
 *   qman_enqueue(&fq, &fd, 0);
 *   qman_poll_dqrr(8);                        // runs my_rx per frame
 *
 * A portal belongs to one thread and takes no lock; frame queues flagged
 * QMAN_FQ_LOCKED take their own lock around state changes. Every wait on
 * the hardware (a management result, the shutdown drains) is bounded at
 * QMAN_WAIT_TIMEOUT_US and then fails with -ETIMEDOUT and a message.
 * Messages go to standard output, flushed, with the prefixes "ERR:",
 * "WARN:" and "CRIT:".
 */
#ifndef ZEDA_QMAN_H
#define ZEDA_QMAN_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_eventdev.h"
#include "ovx_spinlock.h"
#include "qman_regs.h"

/* ---- Formats ---- */

/* A frame descriptor in processor order: bits 0-23 of opaque_addr hold
 * ring bytes 0-2 unchanged (bpid in bits 8-15), bits 24-63 the 40-bit
 * address; then the format word and the command/status word. */
struct qm_fd {
	uint64_t opaque_addr;
	uint32_t opaque;            /* format, offset, length20 */
	union {
		uint32_t cmd;
		uint32_t status;
	};
};

static inline uint64_t qm_fd_addr(const struct qm_fd *fd) { return fd->opaque_addr >> 24; }
static inline void qm_fd_addr_set64(struct qm_fd *fd, uint64_t addr)
{
	fd->opaque_addr = (fd->opaque_addr & 0xFFFFFFULL) | (addr & 0xFFFFFFFFFFULL) << 24;
}
static inline uint8_t qm_fd_bpid(const struct qm_fd *fd) { return (uint8_t)(fd->opaque_addr >> 8); }
static inline void qm_fd_bpid_set(struct qm_fd *fd, uint8_t bpid)
{
	fd->opaque_addr = (fd->opaque_addr & ~0xFF00ULL) | (uint64_t)bpid << 8;
}
static inline uint32_t qm_fd_format(const struct qm_fd *fd) { return fd->opaque >> QM_FD_FORMAT_SHIFT; }
static inline uint32_t qm_fd_offset(const struct qm_fd *fd) { return (fd->opaque >> QM_FD_OFF_SHIFT) & QM_FD_OFF_MASK; }
static inline uint32_t qm_fd_length20(const struct qm_fd *fd) { return fd->opaque & QM_FD_LEN20_MASK; }
static inline void qm_fd_format_set(struct qm_fd *fd, uint32_t format, uint32_t offset, uint32_t len20)
{
	fd->opaque = format << QM_FD_FORMAT_SHIFT | (offset & QM_FD_OFF_MASK) << QM_FD_OFF_SHIFT |
		     (len20 & QM_FD_LEN20_MASK);
}

/* Ring order (16 bytes at p) to processor order and back. */
void qm_fd_from_ring(struct qm_fd *fd, const void *p);
void qm_fd_to_ring(void *p, const struct qm_fd *fd);

/* A scatter-gather entry in buffer memory; users convert it in place. */
struct qm_sg_entry {
	uint64_t opaque;            /* the address in bits 0-39 */
	uint32_t val;               /* extension, final, length */
	uint8_t reserved;
	uint8_t bpid;
	uint16_t opaque_offset;     /* offset in bits 0-12 */
};
static inline void qm_sg_entry_swap(struct qm_sg_entry *sg)
{
	sg->opaque = __builtin_bswap64(sg->opaque);
	sg->val = __builtin_bswap32(sg->val);
	sg->opaque_offset = __builtin_bswap16(sg->opaque_offset);
}

/* A DQRR entry. Ring and shadow share the layout; a shadow entry has
 * seqnum, fqid and fd in processor order (contextB stays as stored). */
struct qm_dqrr_entry {
	uint8_t verb;
	uint8_t stat;
	uint16_t seqnum;
	uint8_t tok;
	uint8_t reserved[3];
	uint32_t fqid;
	uint32_t contextB;
	struct qm_fd fd;
	uint8_t reserved2[32];
} __attribute__((aligned(64)));

/* A message-ring entry as handlers receive it: the frame descriptor in
 * processor order, the other fields as stored (big-endian). A retirement
 * built by qman_retire_fq itself has fqid and tag in processor order. */
struct qm_mr_entry {
	uint8_t verb;
	uint8_t fqs;                /* rejection: the DCA byte; retirement: the status */
	uint16_t seqnum;
	uint8_t rc;
	uint8_t reserved[3];
	uint32_t fqid;
	uint32_t tag;
	struct qm_fd fd;
	uint8_t reserved2[32];
} __attribute__((aligned(64)));

/* The frame-queue descriptor, processor order. */
struct qm_fqd {
	uint8_t orpc;
	uint8_t cgid;
	uint16_t fq_ctrl;
	uint16_t dest_wq;           /* channel in bits 3-15, work queue in 0-2 */
	uint16_t ics_cred;
	uint16_t td;
	uint32_t context_b;
	uint64_t context_a;
};

/* The fields after the verb of an initialise-FQ command, processor order. */
struct qm_mcc_initfq {
	uint16_t we_mask;
	uint32_t fqid;
	uint16_t count;
	struct qm_fqd fqd;
};

struct qm_mcr_queryfq_np {
	uint8_t raw[62];            /* result bytes 2-63 as stored */
	uint8_t state;              /* hardware state, bits 0-2; bit 3 retirement pending */
	uint32_t frm_cnt;           /* 24 bits */
};

struct qm_mcr_querywq {
	uint16_t channel_id;        /* channel in bits 3-15 */
	uint32_t wq_len[8];
};

/* The fields after the verb of an initialise or modify CGR command,
 * processor order. */
struct qm_mcc_initcgr {
	uint16_t we_mask;
	uint32_t wr_parm_g, wr_parm_y, wr_parm_r;
	uint8_t wr_en_g, wr_en_y, wr_en_r;
	uint8_t cscn_en;
	uint32_t cscn_targ;
	uint8_t cstd_en;
	uint8_t cs;
	uint16_t cs_thres;          /* mantissa bits 5-12, exponent 0-4 */
	uint8_t mode;
	uint8_t cgid;
};

struct qm_mcr_querycgr {
	struct qm_mcc_initcgr cgr;
	uint8_t raw[62];            /* result bytes 2-63 as stored */
	uint32_t cscn_targ_swp[4];
};

struct qm_mcr_querycongestion {
	uint32_t state[8];          /* word g / 32, bit 31 - g % 32 */
};

struct qm_mcr_cgrtestwrite {
	uint8_t raw[62];
};

/* ---- Callbacks ---- */

enum qman_cb_dqrr_result {
	qman_cb_dqrr_consume = 0,
	qman_cb_dqrr_park = 1,
	qman_cb_dqrr_defer = 2,
	qman_cb_dqrr_stop = 3,
	qman_cb_dqrr_consume_stop = 4,
};

struct qman_portal;
struct qman_fq;
struct qman_cgr;

typedef enum qman_cb_dqrr_result (*qman_cb_dqrr)(struct qman_portal *qm, struct qman_fq *fq,
						  const struct qm_dqrr_entry *dqrr);
/* qman_portal_poll_rx: once per call, for the queue of the last entry. */
typedef void (*qman_cb_dqrr_batch)(struct qman_fq **fq, struct qm_dqrr_entry **dqrr, void **bufs, int n);
/* qman_portal_ucode_poll_rx: per entry. */
typedef void (*qman_cb_dqrr_ucode)(struct qman_fq *fq, struct qm_dqrr_entry *dqrr, void **buf);
/* qman_portal_dequeue: 1 park, 2 defer, other values consume. */
typedef enum qman_cb_dqrr_result (*qman_cb_dqrr_event)(void *event, struct qman_portal *qm, struct qman_fq *fq,
							const struct qm_dqrr_entry *dqrr, void **buf);
typedef void (*qman_cb_dqrr_prepare)(struct qm_dqrr_entry *dq, void **buf);
typedef void (*qman_cb_mr)(struct qman_portal *qm, struct qman_fq *fq, const struct qm_mr_entry *msg);
typedef void (*qman_cb_cgr)(struct qman_portal *qm, struct qman_cgr *cgr, int congested);
typedef void (*qman_cb_dc_ern)(struct qman_portal *qm, const struct qm_mr_entry *msg);

/* ---- Frame queues ---- */

#define QMAN_FQ_NO_MODIFY 0x02
#define QMAN_FQ_DC_PORTAL 0x04
#define QMAN_FQ_LOCKED 0x08
#define QMAN_FQ_AS_IS 0x10
#define QMAN_FQ_DYNAMIC_FQID 0x20
#define QMAN_FQ_VDQCR_ACTIVE 0x08000000ULL
#define QMAN_FQ_CGR_ENABLED 0x10000000ULL
#define QMAN_FQ_ORL 0x20000000ULL
#define QMAN_FQ_NOT_EMPTY 0x40000000ULL
#define QMAN_FQ_CHANGING 0x80000000ULL

enum qman_fq_state {
	qman_fq_state_oos = 0,
	qman_fq_state_parked = 1,
	qman_fq_state_sched = 2,
	qman_fq_state_retired = 3,
};

#define QMAN_INITFQ_FLAG_SCHED 0x01
#define QMAN_INITFQ_FLAG_LOCAL 0x04
#define QMAN_CGR_FLAG_USE_INIT 0x01

/* Tags run from 1 to QMAN_FQ_TABLE_SIZE; slot 0 is never used. */
#define QMAN_FQ_TABLE_SIZE 0x8000

struct qman_fq {
	union {
		qman_cb_dqrr dqrr;
		qman_cb_dqrr_batch dqrr_batch;
		qman_cb_dqrr_ucode dqrr_ucode;
		qman_cb_dqrr_event dqrr_event;
	};
	qman_cb_dqrr_prepare dqrr_prepare;
	qman_cb_mr ern;
	qman_cb_mr fqs;
	uint32_t fqid_be;
	uint16_t ch_id;
	uint8_t cgr_groupid;
	uint8_t is_static;
	void *intf;
	struct ovx_event ev;
	struct qman_portal *qp;
	uint64_t flags;
	uint32_t state;             /* enum qman_fq_state */
	uint32_t fqid;
	ovx_spinlock_t fqlock;
	struct qman_fq *node_next, *node_prev; /* the owning portal's retirement list */
	uint32_t tag;
};

struct qman_cgr {
	uint32_t cgrid;
	qman_cb_cgr cb;
	uint16_t chan;
	struct qman_cgr *next, *prev;
};

/* ---- Portals ---- */

struct qm_portal_config {
	void *addr_cena;
	void *addr_cinh;
	int cpu;
	int irq;
	uint32_t index;
	uint16_t channel;
	uint32_t pools;
};

struct qm_ring_state {
	uint8_t *ring, *cursor;
	uint8_t pi, ci, fill, available, ithresh, vbit;
};

struct qman_cgrs {
	uint32_t state[8];
};

struct qman_portal {
	uint8_t *addr_cena;
	uint8_t *addr_cinh;
	struct qm_ring_state eqcr, dqrr, mr;
	struct {
		uint8_t *cr, *rr;
		uint8_t rridx, vbit;
	} mc;
	uint32_t irq_sources;
	uint32_t slowpoll;
	int use_eqcr_ci_stashing;
	struct qman_fq *vdqcr_owned;
	uint32_t sdqcr;
	int dqrr_disable_ref;
	qman_cb_dc_ern cb_dc_ern;
	struct qm_portal_config config;
	struct qman_fq *retire_head, *retire_tail;
	char irqname[16];
	struct qman_cgrs *cgrs;     /* [0] watched, [1] last known state */
	struct qman_cgr *cgr_head, *cgr_tail;
	ovx_spinlock_t cgr_lock;
	int shared;
	/* On a ring-sized boundary: an entry's index is its address / 64 mod 16. */
	struct qm_dqrr_entry shadow_dqrr[QM_DQRR_SIZE] __attribute__((aligned(1024)));
};
#ifdef __cplusplus
static_assert(offsetof(struct qman_portal, shadow_dqrr) % 1024 == 0, "the shadow ring sits on 1024 bytes");
static_assert(sizeof(struct qm_dqrr_entry) * QM_DQRR_SIZE == 1024, "the shadow ring is 16 entries of 64 bytes");
#endif

/* ---- Globals ---- */

extern uint16_t qman_ip_rev;
extern uint16_t qm_channel_pool1;
extern uint16_t qm_channel_caam;
extern uint16_t qm_channel_pme;
extern uint32_t zeda_svr_family;
#define QMAN_SVR_FAMILY_STASH3 0x87920000U
#define QMAN_SHARED_PORTALS 8
/* Bound of every wait on the hardware, spent through the runtime's delay
 * after a short spin. */
#define QMAN_WAIT_TIMEOUT_US 1000000U

/* ---- Data path ---- */

int qman_enqueue(struct qman_fq *fq, const struct qm_fd *fd, uint32_t flags);
int qman_enqueue_orp(struct qman_fq *fq, const struct qm_fd *fd, uint32_t flags, struct qman_fq *orp_fq,
		     uint16_t orp_seqnum);
int qman_enqueue_multi(struct qman_fq *fq, const struct qm_fd *fd, uint32_t *flags, int frames_to_send);
int qman_enqueue_multi_fq(struct qman_fq *fq[], const struct qm_fd *fd, int frames_to_send);
int qman_eqcr_is_empty(void);
void qman_set_dc_ern(qman_cb_dc_ern handler, int affine);

struct qm_dqrr_entry *qman_dequeue(struct qman_fq *fq);
void qman_dqrr_consume(struct qman_fq *fq, struct qm_dqrr_entry *dq);
int qman_poll_dqrr(unsigned int limit);
int qman_portal_poll_rx(unsigned int poll_limit, void **bufs, struct qman_portal *p);
int qman_portal_ucode_poll_rx(unsigned int poll_limit, void **bufs, struct qman_portal *p);
int qman_portal_dequeue(struct ovx_event ev[], unsigned int poll_limit, void **bufs);
void qman_static_dequeue_add(uint32_t pools, struct qman_portal *qp);
void qman_static_dequeue_del(uint32_t pools, struct qman_portal *qp);
uint32_t qman_static_dequeue_get(struct qman_portal *qp);
int qman_set_vdq(struct qman_fq *fq, uint16_t num, uint32_t vdqcr_flags);
int qman_volatile_dequeue(struct qman_fq *fq, uint32_t flags, uint32_t vdqcr);
void qman_dca(const struct qm_dqrr_entry *dq, int park_request);
void qman_dca_index(uint8_t index, int park_request);

/* ---- Frame queues and congestion groups ---- */

int qman_create_fq(uint32_t fqid, uint32_t flags, struct qman_fq *fq);
void qman_destroy_fq(struct qman_fq *fq);
uint32_t qman_fq_fqid(struct qman_fq *fq);
void qman_fq_state(struct qman_fq *fq, enum qman_fq_state *state, uint32_t *flags);
int qman_init_fq(struct qman_fq *fq, uint32_t flags, struct qm_mcc_initfq *opts);
int qman_schedule_fq(struct qman_fq *fq);
int qman_retire_fq(struct qman_fq *fq, uint32_t *flags);
int qman_oos_fq(struct qman_fq *fq);
int qman_fq_flow_control(struct qman_fq *fq, int xon);
int qman_query_fq(struct qman_fq *fq, struct qm_fqd *fqd);
int qman_query_fq_np(struct qman_fq *fq, struct qm_mcr_queryfq_np *np);
int qman_query_fq_has_pkts(struct qman_fq *fq);
int qman_query_fq_frm_cnt(struct qman_fq *fq, uint32_t *frm_cnt);
int qman_query_wq(uint8_t query_dedicated, struct qm_mcr_querywq *wq);
int qman_query_cgr(struct qman_cgr *cgr, struct qm_mcr_querycgr *result);
int qman_query_congestion(struct qm_mcr_querycongestion *congestion);
int qman_testwrite_cgr(struct qman_cgr *cgr, uint64_t i_bcnt, struct qm_mcr_cgrtestwrite *result);
int qman_shutdown_fq(uint32_t fqid);
int qman_create_cgr(struct qman_cgr *cgr, uint32_t flags, struct qm_mcc_initcgr *opts);
int qman_create_cgr_to_dcp(struct qman_cgr *cgr, uint32_t flags, uint16_t dcp_portal, struct qm_mcc_initcgr *opts);
int qman_modify_cgr(struct qman_cgr *cgr, uint32_t flags, struct qm_mcc_initcgr *opts);
int qman_delete_cgr(struct qman_cgr *cgr);
/* The queue at tag, or null when tag is out of range or the slot empty. */
struct qman_fq *qman_fq_lookup_table_get(uint32_t tag);
/* Entries the poll loops consumed without a queue to give them to. */
uint64_t qman_dropped_entries(void);

/* ---- Portal set-up ---- */

int qman_global_init(void);
int qman_setup_fq_lookup_table(size_t num_entries);
int qman_thread_init(void);
int qman_thread_finish(void);
int qman_thread_fd(void);
void qman_thread_irq(void);
struct qman_portal *kyr_qman_portal_create(void);
int kyr_qman_portal_destroy(struct qman_portal *qp);
struct qman_portal *qman_create_affine_portal(const struct qm_portal_config *c, const struct qman_cgrs *cgrs,
					     int shared);
const struct qm_portal_config *qman_destroy_affine_portal(struct qman_portal *qp);
uint32_t qman_get_portal_index(void);
uint16_t qman_affine_channel(int cpu);
struct qman_portal *qman_get_affine_portal(void);
void qman_irqsource_add(uint32_t bits);
void qman_irqsource_remove(uint32_t bits);
void qman_clear_irq(void);
int qman_poll(void);
void qman_stop_dequeues(void);
void qman_start_dequeues(void);

#endif /* ZEDA_QMAN_H */
