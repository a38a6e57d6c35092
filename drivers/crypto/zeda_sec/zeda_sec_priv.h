/*
 * The zeda security-engine crypto driver's records. The engine is reached
 * through queue-manager frame queues only:
 *
 *   session slot s (lcore id % 4) ─► input FQ (context A: the session's
 *                                    CDB, context B: the output FQID)
 *                                           │ the engine's channel
 *   queue pair ◄── volatile dequeue ── output FQ (parked)
 *
 *   zeda_sec_internals   a device's private data (hugepage heap), written
 *                        by probe and the control calls; the attach flags
 *                        under lock by configuration
 *   zeda_sec_queue_pair  its output FQ and the ring of operations the queue
 *                        manager rejected, drained by the dequeue first
 *   zeda_sec_session     a session (the application's pool); cdb_state
 *                        moves unbuilt -> building -> built by CAS
 *   zeda_sec_job_ctx     one operation in flight: its compound frame
 */
#ifndef ZEDA_SEC_PRIV_H
#define ZEDA_SEC_PRIV_H

#include <stddef.h>
#include <stdint.h>

#include "ovx_common.h"
#include "ovx_cryptodev_pmd.h"
#include "ovx_log.h"
#include "ovx_spinlock.h"
#include "qman.h"

struct ovx_mempool;
struct ovx_ring;
struct ovx_crypto_op;
struct ovx_security_session_conf;
struct ovx_security_session;
struct ovx_zeda_driver;
struct ovx_zeda_device;

namespace ovx::zeda_sec {

#define ZEDA_SEC_LOG(level, fmt, ...) \
	ovx_log(OVX_LOG_##level, zeda_logtype_sec, "zeda_sec: " fmt __VA_OPT__(, ) __VA_ARGS__)
#define ZEDA_SEC_TRACE_AS(name) ZEDA_SEC_LOG(DEBUG, "%s():  >>\n", name)
#define ZEDA_SEC_TRACE() ZEDA_SEC_TRACE_AS(__func__)
#define ZEDA_SEC_PMD(level, fmt, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_PMD, "PMD: " fmt __VA_OPT__(, ) __VA_ARGS__)

extern int zeda_logtype_sec;
extern uint8_t cryptodev_driver_id;

constexpr unsigned ZEDA_SEC_MAX_NB_QUEUE_PAIRS = 2;
constexpr unsigned ZEDA_SEC_MAX_NB_SESSIONS = 1024;
constexpr unsigned ZEDA_SEC_SLOTS = 4;
constexpr unsigned ZEDA_SEC_INPUT_FQS = ZEDA_SEC_SLOTS * ZEDA_SEC_MAX_NB_SESSIONS;
constexpr unsigned ZEDA_SEC_CTX_POOL_NUM = 32000, ZEDA_SEC_CTX_POOL_CACHE = 512;
constexpr unsigned ZEDA_SEC_BATCH = 7;
constexpr unsigned ZEDA_SEC_MAX_SG = 16;
constexpr unsigned ZEDA_SEC_MAX_DEQUEUE = 61;
constexpr unsigned ZEDA_SEC_DESC_WORDS = 64;
constexpr unsigned ZEDA_SEC_DIGEST_COPY = 64;
constexpr uint8_t SEC_OP_STATUS_ERROR = 5;
/* The compound frame: format 1, length 32 (two entries). */
constexpr uint32_t ZEDA_SEC_FD_COMPOUND = 0x20000020u;
constexpr uint32_t ZEDA_SEC_FD_CMD_OVERRIDE = 0x80000000u;
constexpr uint32_t ZEDA_SEC_CDB_LEN_SHIFT = 24, ZEDA_SEC_CDB_LEN_MASK = 0x7F;
/* A compound-frame entry as the driver fills it (CPU order, then swapped). */
constexpr uint64_t ZEDA_SEC_SG_ADDR_MASK = 0xFFFFFFFFFFull;
constexpr uint32_t ZEDA_SEC_SG_EXT = 0x80000000u, ZEDA_SEC_SG_FINAL = 0x40000000u, ZEDA_SEC_SG_LEN = 0x3FFFFFFFu;
constexpr uint16_t ZEDA_SEC_SG_OFFSET = 0x1FFF;
/* Flags of the queues (qman.h), plus the queue manager's one of 0x1. */
constexpr uint32_t ZEDA_SEC_OUT_FQ_FLAGS = QMAN_FQ_DYNAMIC_FQID | QMAN_FQ_LOCKED | 0x1;
constexpr uint32_t ZEDA_SEC_IN_FQ_FLAGS = QMAN_FQ_DYNAMIC_FQID | QMAN_FQ_LOCKED | QMAN_FQ_DC_PORTAL;
constexpr uint16_t ZEDA_SEC_OUT_WE_MASK = 0x33, ZEDA_SEC_IN_WE_MASK = 0x13;
/* The volatile dequeue's flags (qman_regs.h). */
constexpr uint32_t ZEDA_SEC_VDQ_EXACT = QM_VDQCR_EXACT;

struct zeda_sec_internals;

struct zeda_sec_queue_pair {
	struct zeda_sec_internals *internals;
	struct qman_fq outq;
	struct ovx_ring *rejected; /* operations completed by the rejection handler */
	uint64_t rx_pkts, tx_pkts, rx_errs;
};

struct zeda_sec_internals {
	struct ovx_mempool *ctx_pool;
	struct zeda_sec_queue_pair qps[ZEDA_SEC_MAX_NB_QUEUE_PAIRS];
	struct qman_fq inq[ZEDA_SEC_INPUT_FQS];
	uint8_t inq_attach[ZEDA_SEC_INPUT_FQS];
	uint32_t max_nb_queue_pairs;
	uint32_t max_nb_sessions;
	ovx_spinlock_t lock;
	uint8_t created_out; /* output queues created (destroyed at removal) */
	uint16_t created_in; /* input queues created */
};

struct zeda_sec_key {
	uint8_t *data;
	uint64_t length;
};

struct zeda_sec_cdb {
	uint32_t hdr[2];
	uint32_t sh_desc[ZEDA_SEC_DESC_WORDS];
};

enum zeda_sec_cdb_state : uint32_t { CDB_UNBUILT = 0, CDB_BUILDING = 1, CDB_BUILT = 2, CDB_FAILED = 3 };

struct zeda_sec_session {
	uint8_t dir;
	uint32_t cipher_alg;
	uint32_t auth_alg;
	uint32_t aead_alg;
	uint32_t proto_alg;
	struct zeda_sec_key cipher_key;
	struct zeda_sec_key auth_key;
	struct {
		uint16_t length;
		uint16_t offset;
	} iv;
	uint16_t auth_only_len;
	uint32_t digest_length;
	union {
		struct {
			uint32_t domain;
			uint8_t bearer;
			uint8_t pkt_dir;
			uint32_t hfn;
			uint32_t hfn_threshold;
			uint8_t sn_size;
		} pdcp;
		struct {
			uint32_t options;
			uint32_t spi;
			uint32_t salt;
			uint8_t ip4_hdr[20];
			uint32_t decap_options;
		} ipsec;
	};
	uint32_t cdb_state; /* zeda_sec_cdb_state, by CAS */
	struct zeda_sec_queue_pair *qp[ZEDA_SEC_SLOTS];
	struct qman_fq *inq[ZEDA_SEC_SLOTS];
	struct zeda_sec_cdb cdb __attribute__((aligned(64)));
	struct ovx_mempool *ctx_pool;
};
OVX_STATIC_ASSERT(sizeof(struct zeda_sec_session) <= 512, "a session fits its pool element");

struct zeda_sec_job_ctx {
	struct qm_sg_entry sg[ZEDA_SEC_MAX_SG];
	struct ovx_crypto_op *op;
	struct ovx_mempool *ctx_pool;
	struct zeda_sec_queue_pair *qp;
	uint32_t fd_status;
	int64_t vtop_offset;
	uint8_t digest[ZEDA_SEC_DIGEST_COPY];
	uint64_t in_flight; /* its own address ^ ZEDA_SEC_IN_FLIGHT while the engine has it */
};
constexpr uint64_t ZEDA_SEC_IN_FLIGHT = 0x5EC0F1A9C7D2B3E1ull;
OVX_STATIC_ASSERT(sizeof(struct zeda_sec_job_ctx) <= 384, "a context fits its pool element");
constexpr unsigned ZEDA_SEC_CTX_SIZE = 384;

/* ---- device (zeda_sec.cpp) ---- */
int cryptodev_zeda_sec_probe(struct ovx_zeda_driver *drv, struct ovx_zeda_device *zdev);
int cryptodev_zeda_sec_remove(struct ovx_zeda_device *zdev);
extern const struct ovx_cryptodev_capabilities *const zeda_sec_capabilities;
extern const struct ovx_cryptodev_capabilities *const zeda_pdcp_capabilities;
/* The physical address of va over the memory segments; 0 when none holds it. */
uint64_t zeda_mem_vtop(const void *va);
/* The virtual address of pa over the same table; null when none holds it. */
void *zeda_mem_ptov(uint64_t pa);

/* ---- sessions (zeda_sec_session.cpp, zeda_sec_proto.cpp) ---- */
int zeda_sec_session_configure(struct ovx_cryptodev *dev, struct ovx_crypto_sym_xform *xform,
			       struct ovx_cryptodev_sym_session *sess, struct ovx_mempool *mempool);
void zeda_sec_session_clear(struct ovx_cryptodev *dev, struct ovx_cryptodev_sym_session *sess);
int zeda_sec_qp_detach_sess(struct ovx_cryptodev *dev, uint16_t qp_id, void *ses);
int zeda_sec_security_session_create(void *dev, struct ovx_security_session_conf *conf,
				     struct ovx_security_session *sess, struct ovx_mempool *mempool);
int zeda_sec_security_session_destroy(void *dev, struct ovx_security_session *sess);
const struct ovx_security_capability *zeda_sec_capabilities_get(void *dev);
/* Key copies: 0, or -ENOMEM (an empty key copies nothing). */
int zeda_sec_copy_key(struct zeda_sec_key *k, const uint8_t *data, size_t len);
/* Takes the session's four input queues: 0 or -1 after logging. */
int zeda_sec_attach_queues(struct zeda_sec_internals *in, struct zeda_sec_session *ses);
/* Gives back its queues, wipes its keys and CDB and the record. */
void zeda_sec_session_wipe(struct zeda_sec_internals *in, struct zeda_sec_session *ses);
/* The session's slot bound to qp with a built CDB and a scheduled input queue: 0, or -1 after logging. */
int zeda_sec_bind(struct zeda_sec_queue_pair *qp, struct zeda_sec_session *ses, unsigned slot);
int zeda_sec_prep_ipsec_cdb(struct zeda_sec_session *ses);
int zeda_sec_prep_pdcp_cdb(struct zeda_sec_session *ses);
/* Whether a key of len bytes goes inline (mask bit) in 132 bytes; -1 after logging. */
int zeda_sec_key_mask(const struct zeda_sec_session *ses, uint32_t *mask);
/* The descriptor library's data of a key, inline or by physical address. */
void zeda_sec_alg(uint32_t type, uint16_t mode, const struct zeda_sec_key &k, bool inline_key, void *out);

/* ---- frames (zeda_sec_datapath.cpp) ---- */
uint16_t zeda_sec_enqueue_burst(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
uint16_t zeda_sec_dequeue_burst(void *qp, struct ovx_crypto_op **ops, uint16_t nb_ops);
enum qman_cb_dqrr_result dqrr_out_fq_cb_rx(struct qman_portal *qm, struct qman_fq *fq,
					   const struct qm_dqrr_entry *dqrr);
void ern_sec_fq_handler(struct qman_portal *qm, struct qman_fq *fq, const struct qm_mr_entry *msg);
struct zeda_sec_job_ctx *zeda_sec_alloc_ctx(struct ovx_mempool *pool);

/* What the data path refused or met, over the process. */
struct zeda_sec_counters {
	uint64_t bad_input;   /* operations refused at enqueue (offsets, lengths, digests) */
	uint64_t bad_frames;  /* returned frames with no context (address outside memory) */
	uint64_t foreign;     /* dequeue entries of another queue, consumed */
	uint64_t rejected;    /* frames the queue manager rejected, completed with status 5 */
	uint64_t detached;    /* operations of a detached session, refused */
};
void zeda_sec_counters_get(struct zeda_sec_counters *out);
void zeda_sec_count(uint64_t zeda_sec_counters::*field);

} // namespace ovx::zeda_sec

#endif /* ZEDA_SEC_PRIV_H */
